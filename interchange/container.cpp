#include "interchange/container.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <unordered_map>

#include "core/files.h"
#include "core/keyed_hash.h"

namespace dawp {

namespace {

// Block size for streaming entries and files.
constexpr size_t kChunk = 64 * 1024;

// ReadEntry trusts a recorded size only this far before the data has shown up: a record may
// claim 200 MiB for an entry of 34 bytes.
constexpr uint64_t kInitialReserve = 8 * 1024 * 1024;
// Beyond that, as far as the entry's compressed bytes, which the layout check has found inside
// the file, can reach: deflate makes at most 1,032 bytes of each byte it reads (a run of 258
// bytes from two bits), stored data is its own size. An honest large entry is then read into one
// block, without a copy when it outgrows the first.
constexpr uint64_t kMaxDeflateRatio = 1032;

// ---- The archive's layout, checked before libzip reads it ---------------------------------------
//
// libzip's own consistency check (ZIP_CHECKCONS) also refuses archives that other readers open,
// for example a local header whose modification time or "version needed" differs from its central
// record. The archive is therefore opened without it, and what matters for safety is checked here
// from the raw records: every record, name and data range lies inside the file, no two entries
// share bytes, no name appears twice, and each local header agrees with its central record in
// name, method, and (unless a data descriptor follows the data) CRC-32 and sizes. Fields that
// only describe an entry (times, versions, extra fields, attributes) may differ.

constexpr uint32_t kEndSignature = 0x06054b50u;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50u;
constexpr uint32_t kEnd64Signature = 0x06064b50u;
constexpr uint32_t kCentralSignature = 0x02014b50u;
constexpr uint32_t kLocalSignature = 0x04034b50u;
constexpr uint64_t kEndSize = 22;
constexpr uint64_t kEnd64LocatorSize = 20;
constexpr uint64_t kEnd64Size = 56;
constexpr uint64_t kCentralSize = 46;
constexpr uint64_t kLocalSize = 30;
constexpr uint64_t kMaxComment = 0xFFFF;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kZip64ExtraId = 0x0001;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

// One entry as its central record describes it.
struct RawEntry {
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compSize = 0;
    uint64_t size = 0;
    uint64_t local = 0;  // offset of the local header
    uint64_t end = 0;    // end of the entry's data, filled in from the local header
    const uint8_t* name = nullptr;
    uint16_t nameLength = 0;
};

// Reads exactly `length` bytes at `offset` of the file.
bool ReadAt(FILE* f, uint64_t offset, void* out, size_t length) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
#if defined(_WIN32)
    if (_fseeki64(f, static_cast<__int64>(offset), SEEK_SET) != 0) return false;
#else
    if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
#endif
    return std::fread(out, 1, length, f) == length;
}

// Values that a record marks with all bits set stand in its ZIP64 extra field, in the order
// uncompressed size, compressed size, local header offset, each 8 bytes. False when a marked value
// is missing there.
bool ReadZip64Extra(const uint8_t* extra, size_t extraLength, uint64_t* const* fields, int count) {
    size_t at = 0;
    while (at + 4 <= extraLength) {
        const uint16_t id = Get16(extra + at);
        const size_t length = Get16(extra + at + 2);
        if (at + 4 + length > extraLength) break;
        if (id == kZip64ExtraId) {
            size_t pos = at + 4;
            for (int i = 0; i < count; ++i) {
                if (*fields[i] != 0xFFFFFFFFu) continue;
                if (pos + 8 > at + 4 + length) return false;
                *fields[i] = Get64(extra + pos);
                pos += 8;
            }
            return true;
        }
        at += 4 + length;
    }
    for (int i = 0; i < count; ++i) {
        if (*fields[i] == 0xFFFFFFFFu) return false;
    }
    return true;
}

// The central directory: where it is and how many records it holds, from the end record (and its
// ZIP64 form when a locator stands before it). Like most readers, the last end-record signature
// whose comment fits in the file is the one; libzip's reading is compared with this afterwards.
bool FindDirectory(FILE* f, uint64_t fileSize, uint64_t& offset, uint64_t& length, uint64_t& count,
                   uint64_t& directoryLimit) {
    if (fileSize < kEndSize) return false;
    const uint64_t tail = std::min<uint64_t>(fileSize, kEndSize + kMaxComment + kEnd64LocatorSize);
    std::vector<uint8_t> bytes(static_cast<size_t>(tail));
    if (!ReadAt(f, fileSize - tail, bytes.data(), bytes.size())) return false;
    size_t end = SIZE_MAX;
    for (size_t at = bytes.size() - kEndSize + 1; at-- > 0;) {
        if (Get32(&bytes[at]) == kEndSignature &&
            at + kEndSize + Get16(&bytes[at + 20]) <= bytes.size()) {
            end = at;
            break;
        }
    }
    if (end == SIZE_MAX) return false;
    const uint8_t* e = &bytes[end];
    count = Get16(e + 10);
    if (Get16(e + 8) != count) return false;
    length = Get32(e + 12);
    offset = Get32(e + 16);
    directoryLimit = fileSize - tail + end;
    if (end >= kEnd64LocatorSize &&
        Get32(&bytes[end - kEnd64LocatorSize]) == kEnd64LocatorSignature) {
        const uint64_t record = Get64(&bytes[end - kEnd64LocatorSize + 8]);
        uint8_t r[kEnd64Size];
        const uint64_t locator = directoryLimit - kEnd64LocatorSize;
        if (record > locator || locator - record < kEnd64Size || !ReadAt(f, record, r, sizeof r) ||
            Get32(r) != kEnd64Signature) {
            return false;
        }
        count = Get64(r + 32);
        if (Get64(r + 24) != count) return false;
        length = Get64(r + 40);
        offset = Get64(r + 48);
        directoryLimit = record;
    }
    return offset <= directoryLimit && length <= directoryLimit - offset &&
           count <= length / kCentralSize && count <= static_cast<uint64_t>(INT_MAX);
}

// The checks described above. On success `entries` holds every entry in directory order; the
// names point into `directory`.
bool CheckLayout(FILE* f, uint64_t fileSize, std::vector<uint8_t>& directory,
                 std::vector<RawEntry>& entries) {
    uint64_t offset = 0, length = 0, count = 0, limit = 0;
    if (!FindDirectory(f, fileSize, offset, length, count, limit)) return false;
    directory.resize(static_cast<size_t>(length));
    if (length > 0 && !ReadAt(f, offset, directory.data(), directory.size())) return false;

    entries.clear();
    entries.reserve(static_cast<size_t>(count));
    size_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (directory.size() - at < kCentralSize) return false;
        const uint8_t* c = &directory[at];
        if (Get32(c) != kCentralSignature) return false;
        RawEntry e;
        e.method = Get16(c + 10);
        e.crc = Get32(c + 16);
        e.compSize = Get32(c + 20);
        e.size = Get32(c + 24);
        e.nameLength = Get16(c + 28);
        const size_t extraLength = Get16(c + 30);
        const size_t record = kCentralSize + e.nameLength + extraLength + Get16(c + 32);
        e.local = Get32(c + 42);
        if (directory.size() - at < record) return false;
        e.name = c + kCentralSize;
        uint64_t* zip64[] = {&e.size, &e.compSize, &e.local};
        if (!ReadZip64Extra(e.name + e.nameLength, extraLength, zip64, 3)) return false;
        entries.push_back(e);
        at += record;
    }

    // Each local header: inside the file, the same name and method, and the same CRC-32 and sizes
    // unless they follow the data. Its data must end before the central directory.
    std::vector<uint8_t> header;
    for (RawEntry& e : entries) {
        if (e.local > offset || offset - e.local < kLocalSize) return false;
        uint8_t fixed[kLocalSize];
        if (!ReadAt(f, e.local, fixed, sizeof fixed) || Get32(fixed) != kLocalSignature) {
            return false;
        }
        const uint16_t flags = Get16(fixed + 6);
        const size_t nameLength = Get16(fixed + 26);
        const size_t extraLength = Get16(fixed + 28);
        const uint64_t data = e.local + kLocalSize + nameLength + extraLength;
        if (data > offset || e.compSize > offset - data) return false;
        e.end = data + e.compSize;
        header.resize(nameLength + extraLength);
        if (!header.empty() && !ReadAt(f, e.local + kLocalSize, header.data(), header.size())) {
            return false;
        }
        if (nameLength != e.nameLength ||
            !std::equal(header.begin(), header.begin() + nameLength, e.name)) {
            return false;
        }
        if (Get16(fixed + 8) != e.method) return false;
        if (!(flags & kFlagDataDescriptor)) {
            uint64_t compSize = Get32(fixed + 18);
            uint64_t size = Get32(fixed + 22);
            uint64_t* zip64[] = {&size, &compSize};
            if (!ReadZip64Extra(header.data() + nameLength, extraLength, zip64, 2)) return false;
            if (Get32(fixed + 14) != e.crc || compSize != e.compSize || size != e.size) {
                return false;
            }
        }
    }

    // No two entries share a byte: each header and its data end before the next one begins
    // (two records pointing at one local header included).
    std::vector<const RawEntry*> byOffset;
    byOffset.reserve(entries.size());
    for (const RawEntry& e : entries) byOffset.push_back(&e);
    std::sort(byOffset.begin(), byOffset.end(),
              [](const RawEntry* a, const RawEntry* b) { return a->local < b->local; });
    for (size_t i = 1; i < byOffset.size(); ++i) {
        if (byOffset[i - 1]->end > byOffset[i]->local) return false;
    }
    return true;
}

std::string FoldCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The form in which a name is matched against the stored names: split at '/' and '\', empty and
// "." pieces dropped, the rest joined with '/'. A name that ends with a separator (a folder entry)
// keeps one at its end, so that a folder and a file of the same name stay apart. ".." pieces stay:
// this is a key, not a path.
std::string MatchKey(const std::string& name) {
    std::string key;
    key.reserve(name.size());
    size_t at = 0;
    while (at < name.size()) {
        size_t end = at;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        const size_t length = end - at;
        if (length > 0 && !(length == 1 && name[at] == '.')) {
            if (!key.empty()) key += '/';
            key.append(name, at, length);
        }
        at = end + 1;
    }
    if (!key.empty() && IsSeparator(name.back())) key += '/';
    return key;
}

// True when `name` is its own key (MatchKey(name) == name), found without building the key: the
// common case of a stored name, which then needs nothing but its exact and ASCII-lowered forms.
bool IsOwnKey(const std::string& name) {
    if (name.empty() || name.find('\\') != std::string::npos) return false;
    for (size_t at = 0;;) {
        size_t end = name.find('/', at);
        if (end == std::string::npos) end = name.size();
        const size_t length = end - at;
        // An empty piece, except the one after a final '/', and a "." piece are dropped.
        if (length == 0 && (at == 0 || end < name.size())) return false;
        if (length == 1 && name[at] == '.') return false;
        if (end == name.size()) return true;
        at = end + 1;
    }
}

// Whether the stored name `name`, whose key is `key`, may be found under its key. A name that
// EntryName can spell (no '\', no leading '/') may: it is found under that spelling anyway. One
// that EntryName never spells (written with '\', or beginning with '/' or '\') may only when it
// is a plain relative name: not rooted, no drive ("C:"), no ".." piece. Matching by key thus
// never reaches an absolute or climbing name that EntryName's spellings do not reach.
bool MayMatchByKey(const std::string& name, const std::string& key) {
    if (key.empty() || IsSeparator(name[0])) return false;
    if (name.find('\\') == std::string::npos) return true;
    const char first = static_cast<char>(key[0] | 0x20);
    if (key.size() >= 2 && key[1] == ':' && first >= 'a' && first <= 'z') return false;
    for (size_t at = 0; at < key.size();) {
        size_t end = key.find('/', at);
        if (end == std::string::npos) end = key.size();
        if (key.compare(at, end - at, "..") == 0) return false;
        at = end + 1;
    }
    return true;
}

struct ZipFileCloser {
    void operator()(zip_file_t* f) const {
        if (f) zip_fclose(f);
    }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Records a failure in `result`.
void Fail(EntryReadResult& result, EntryFault fault, std::string error, std::string cause) {
    result.fault = fault;
    result.error = std::move(error);
    result.cause = std::move(cause);
}

// The fault that a libzip error code stands for.
EntryFault FaultOf(int code) {
    switch (code) {
        case ZIP_ER_CRC:
        case ZIP_ER_ZLIB:
        case ZIP_ER_EOF:
        case ZIP_ER_INCONS:
        case ZIP_ER_COMPRESSED_DATA:
            return EntryFault::kDamaged;
        default:
            return EntryFault::kUnreadable;
    }
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
    // zlib's; crc32_z takes the whole length, however large.
    return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), size));
}

struct DawProjectContainer::State {
    zip_t* zip = nullptr;
    // The archive's handle until it is handed to libzip, whose source then owns and closes it.
    FILE* file = nullptr;
    bool open = false;
    // Built once at open, so that a lookup costs a few hashes however many entries there are:
    // stored name to index; the key (MatchKey) of each stored name that differs from its key to
    // the first such index in the archive; and the ASCII-lowered key to an index, names stored as
    // their key before the others, then the first in the archive.
    std::unordered_map<std::string, int, TextHasher> exactNames;
    std::unordered_map<std::string, int, TextHasher> keyNames;
    std::unordered_map<std::string, int, TextHasher> foldedNames;

    void Release() {
        open = false;
        if (zip) zip_discard(zip);  // read-only: nothing to write back; also closes the FILE*
        zip = nullptr;
        if (file) std::fclose(file);
        file = nullptr;
        exactNames.clear();
        keyNames.clear();
        foldedNames.clear();
    }

    ~State() { Release(); }

    // Checks the archive's layout, then hands `file` to libzip, which reads the central
    // directory. False when the bytes are no ZIP that can be trusted.
    bool OpenArchive(int64_t size);
    bool IndexEntries(const std::vector<RawEntry>& entries);
    bool StatEntry(int index, zip_stat_t& st) const {
        zip_stat_init(&st);
        return zip_stat_index(zip, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW, &st) == 0;
    }
    // Index of the entry under `name` (normalised by EntryName), -1 when the archive is not
    // open or holds no such entry.
    int Find(const std::string& name) const;
    // What reading an entry's data starts with: find the entry, take its recorded size into
    // `declared` and open its data. Null, with `error` saying which step failed, otherwise.
    // `reachable`, when given, receives how many bytes the entry's compressed data can make at
    // most (0 for a method whose bound is not known here).
    ZipFilePtr OpenEntry(const std::string& name, uint64_t& declared, std::string& error,
                         uint64_t* reachable = nullptr) const {
        EntryReadResult result;
        ZipFilePtr file = OpenEntry(name, result, reachable);
        declared = result.size;
        if (!file) error = result.error;
        return file;
    }
    // The same, with the reason of a failure and the recorded sizes in `result`.
    ZipFilePtr OpenEntry(const std::string& name, EntryReadResult& result,
                         uint64_t* reachable) const;
    // ReadEntry into either kind of byte vector; `document` adds ReadDocument's rule.
    template <class Bytes>
    bool ReadWhole(const std::string& name, Bytes& bytes, EntryReadResult& result,
                   bool document) const;
};

bool DawProjectContainer::State::OpenArchive(int64_t size) {
    // A zero-byte file is no archive (some libzip versions open it as an empty one).
    if (size <= 0) return false;
    std::vector<uint8_t> directory;
    std::vector<RawEntry> entries;
    if (!CheckLayout(file, static_cast<uint64_t>(size), directory, entries)) return false;

    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* source = zip_source_filep_create(file, 0, size, &zerr);
    zip_error_fini(&zerr);
    if (!source) return false;
    file = nullptr;  // owned by the source from here on, closed when it is freed

    zip_error_init(&zerr);
    zip = zip_open_from_source(source, ZIP_RDONLY, &zerr);
    zip_error_fini(&zerr);
    if (!zip) {
        zip_source_free(source);
        return false;
    }
    if (!IndexEntries(entries)) {
        zip_discard(zip);
        zip = nullptr;
        return false;
    }
    return true;
}

bool DawProjectContainer::State::IndexEntries(const std::vector<RawEntry>& entries) {
    // libzip must have read the directory that was checked: the same entries with the same
    // method, CRC-32 and sizes, in the same order.
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0 || static_cast<uint64_t>(count) != entries.size()) return false;
    exactNames.reserve(entries.size());
    foldedNames.reserve(entries.size());
    // The entries stored otherwise than as their key, with the key, for the ASCII-lowered keys
    // after those of the names stored as their key.
    std::vector<std::pair<std::string, int>> spelled;
    for (int i = 0; i < static_cast<int>(count); ++i) {
        zip_stat_t st;
        const uint64_t wanted = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                                ZIP_STAT_COMP_METHOD;
        if (!StatEntry(i, st) || (st.valid & wanted) != wanted) return false;
        const RawEntry& e = entries[static_cast<size_t>(i)];
        if (st.size != e.size || st.comp_size != e.compSize || st.crc != e.crc ||
            st.comp_method != e.method) {
            return false;
        }
        const std::string name(st.name);
        // Two entries of one name: which of them a reader gets is up to the reader.
        if (!exactNames.emplace(name, i).second) return false;
        if (IsOwnKey(name)) {
            foldedNames.emplace(FoldCase(name), i);
            continue;
        }
        std::string key = MatchKey(name);
        if (!MayMatchByKey(name, key)) continue;
        keyNames.emplace(key, i);
        spelled.emplace_back(FoldCase(key), i);
    }
    // Of two names that differ in more than letter case, the one stored as its key wins whatever
    // their order; then archive order.
    for (auto& entry : spelled) foldedNames.emplace(std::move(entry.first), entry.second);
    return true;
}

DawProjectContainer::DawProjectContainer() : state(new State()) {}

DawProjectContainer::~DawProjectContainer() = default;

bool DawProjectContainer::Open(const std::string& archivePath, std::string& error) {
    path = archivePath;
    State& s = *state;
    s.Release();  // Open is meant to be called once; a second call starts from scratch

    const int64_t size = FileSize(path);
    if (size < 0) {
        error = "File not found: " + path;
        return false;
    }
    s.file = OpenFile(path, "rb");
    if (!s.file) {
        error = "Cannot open file: " + path;
        return false;
    }
    if (!s.OpenArchive(size)) {
        error = "Not a valid DAWproject (ZIP) file: " + path;
        return false;
    }
    s.open = true;
    return true;
}

std::string DawProjectContainer::EntryName(const std::string& name) {
    std::string text = name;
    std::replace(text.begin(), text.end(), '\\', '/');
    size_t start = 0;
    while (text.compare(start, 2, "./") == 0) start += 2;
    while (start < text.size() && text[start] == '/') ++start;
    return text.substr(start);
}

int DawProjectContainer::State::Find(const std::string& name) const {
    if (!open) return -1;
    // A name stored exactly as EntryName spells the name wins, so of two entries that differ only
    // in letter case each can be reached.
    const std::string normalised = EntryName(name);
    auto exact = exactNames.find(normalised);
    if (exact != exactNames.end()) return exact->second;
    // Then the names whose key is the name's key: one stored as the key itself first, then one
    // spelled otherwise ("audio\b.wav", "audio/./b.wav"), the first in the archive.
    const std::string key = MatchKey(normalised);
    if (key.empty()) return -1;
    if (key != normalised) {
        exact = exactNames.find(key);
        if (exact != exactNames.end()) return exact->second;
    }
    auto spelled = keyNames.find(key);
    if (spelled != keyNames.end()) return spelled->second;
    // Otherwise ASCII letter case is ignored.
    auto folded = foldedNames.find(FoldCase(key));
    return folded == foldedNames.end() ? -1 : folded->second;
}

ZipFilePtr DawProjectContainer::State::OpenEntry(const std::string& name, EntryReadResult& result,
                                                 uint64_t* reachable) const {
    const int index = Find(name);
    if (index < 0) {
        Fail(result, EntryFault::kMissing, "Entry not found in the archive: " + name, "");
        return nullptr;
    }
    zip_stat_t st;
    if (!StatEntry(index, st) || !(st.valid & ZIP_STAT_SIZE)) {
        Fail(result, EntryFault::kUnreadable,
             "Cannot read the directory record of archive entry: " + name,
             "its directory record cannot be read");
        return nullptr;
    }
    result.size = st.size;
    if (st.valid & ZIP_STAT_COMP_SIZE) result.compressedSize = st.comp_size;
    if (reachable) {
        *reachable = 0;
        if ((st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_COMP_METHOD)) {
            if (st.comp_method == ZIP_CM_STORE) *reachable = st.comp_size;
            // No overflow: the compressed size lies inside the file.
            if (st.comp_method == ZIP_CM_DEFLATE) *reachable = st.comp_size * kMaxDeflateRatio;
        }
    }
    // libzip hands out an entry without compressed data as an empty stream and checks no CRC-32
    // for it. Empty data has the CRC-32 0, so any other recorded value means a damaged entry.
    if ((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size == 0 && (st.valid & ZIP_STAT_CRC) &&
        st.crc != 0) {
        Fail(result, EntryFault::kDamaged, "Cannot read archive entry: " + name + ": CRC error",
             "CRC error");
        return nullptr;
    }
    ZipFilePtr file(zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
    if (!file) {
        const std::string cause = zip_strerror(zip);
        Fail(result, FaultOf(zip_error_code_zip(zip_get_error(zip))),
             "Cannot read archive entry: " + name + ": " + cause, cause);
    }
    return file;
}

int DawProjectContainer::Locate(const std::string& name) const { return state->Find(name); }

bool DawProjectContainer::HasEntry(const std::string& name) const { return Locate(name) >= 0; }

int64_t DawProjectContainer::EntrySize(const std::string& name) const {
    const int index = Locate(name);
    if (index < 0) return -1;
    zip_stat_t st;
    if (!state->StatEntry(index, st) || !(st.valid & ZIP_STAT_SIZE) || st.size > INT64_MAX) {
        return -1;
    }
    return static_cast<int64_t>(st.size);
}

template <class Bytes>
bool DawProjectContainer::State::ReadWhole(const std::string& name, Bytes& bytes,
                                           EntryReadResult& result, bool document) const {
    uint64_t reachable = 0;
    ZipFilePtr file = OpenEntry(name, result, &reachable);
    if (!file) return false;
    const uint64_t declared = result.size;
    // Refused before anything is allocated for the data. An entry without compressed data that
    // claims some fails below as damaged.
    // (size - 1) / ratio >= compressed size is size > ratio * compressed size, without overflow.
    if (document && declared > static_cast<uint64_t>(kBombGraceSize) && result.compressedSize > 0 &&
        result.compressedSize <= (declared - 1) / static_cast<uint64_t>(kMaxDocumentRatio)) {
        Fail(result, EntryFault::kCompressionBomb,
             "Archive entry inflates more than " + std::to_string(kMaxDocumentRatio) +
                 " times its compressed size: " + name,
             "");
        return false;
    }
    if (declared > static_cast<uint64_t>(kMaxReadEntrySize)) {
        Fail(result, EntryFault::kTooLarge,
             "Archive entry too large to read into memory (" + std::to_string(declared) +
                 " bytes): " + name,
             "");
        return false;
    }

    // libzip does not hold the data to the recorded size, so the bytes are counted here; and
    // the entry is read to its end, where libzip checks the CRC-32.
    Bytes data;
    data.reserve(static_cast<size_t>(std::min(declared, std::max(kInitialReserve, reachable))) +
                 kChunk);
    uint64_t got = 0;
    for (;;) {
        if (data.capacity() < got + kChunk) data.reserve(static_cast<size_t>(declared) + kChunk);
        data.resize(static_cast<size_t>(got) + kChunk);
        const zip_int64_t n = zip_fread(file.get(), data.data() + got, kChunk);
        if (n < 0) {
            const std::string cause = zip_file_strerror(file.get());
            Fail(result, FaultOf(zip_error_code_zip(zip_file_get_error(file.get()))),
                 "Cannot read archive entry: " + name + ": " + cause, cause);
            return false;
        }
        if (n == 0) break;
        got += static_cast<uint64_t>(n);
        if (got > declared) {
            Fail(result, EntryFault::kDamaged,
                 "Archive entry holds more data than its recorded size: " + name,
                 "it holds more data than its recorded size");
            return false;
        }
    }
    if (got != declared) {
        Fail(result, EntryFault::kDamaged,
             "Archive entry holds less data than its recorded size: " + name,
             "it holds less data than its recorded size");
        return false;
    }
    data.resize(static_cast<size_t>(got));
    bytes.swap(data);
    return true;
}

bool DawProjectContainer::ReadEntry(const std::string& name, std::vector<uint8_t>& bytes) const {
    std::string ignored;
    return ReadEntry(name, bytes, ignored);
}

bool DawProjectContainer::ReadEntry(const std::string& name, std::vector<uint8_t>& bytes,
                                    std::string& error) const {
    EntryReadResult result;
    if (state->ReadWhole(name, bytes, result, false)) return true;
    error = result.error;
    return false;
}

bool DawProjectContainer::ReadEntry(const std::string& name, EntryBytes& bytes) const {
    EntryReadResult ignored;
    return state->ReadWhole(name, bytes, ignored, false);
}

bool DawProjectContainer::ReadDocument(const std::string& name, EntryBytes& bytes,
                                       EntryReadResult& result) const {
    return state->ReadWhole(name, bytes, result, true);
}

bool DawProjectContainer::ReadDocument(const std::string& name, std::vector<uint8_t>& bytes,
                                       EntryReadResult& result) const {
    return state->ReadWhole(name, bytes, result, true);
}

bool DawProjectContainer::ExtractEntry(const std::string& name,
                                       const std::string& destination) const {
    std::string ignored;
    return ExtractEntry(name, destination, ignored);
}

bool DawProjectContainer::ExtractEntry(const std::string& name, const std::string& destination,
                                       std::string& error) const {
    uint64_t declared = 0;
    ZipFilePtr file = state->OpenEntry(name, declared, error);
    if (!file) return false;

    // The data goes to a file of its own beside the destination and replaces the destination
    // only once it is complete and checked, so a failure never leaves a truncated file under the
    // destination's name, nor destroys what was there.
    std::string tempPath;
    FILE* out = OpenTempFileBeside(destination, tempPath);
    if (!out) {
        error = "Cannot create file: " + destination;
        return false;
    }
    std::vector<uint8_t> buffer(kChunk);
    uint64_t got = 0;
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), kChunk);
        if (n < 0) {
            error = "Cannot read archive entry: " + name + ": " + zip_file_strerror(file.get());
            ok = false;
            break;
        }
        if (n == 0) break;
        got += static_cast<uint64_t>(n);
        if (got > declared) {
            error = "Archive entry holds more data than its recorded size: " + name;
            ok = false;
            break;
        }
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            error = "Cannot write file: " + destination;
            ok = false;
            break;
        }
    }
    if (ok && got != declared) {
        error = "Archive entry holds less data than its recorded size: " + name;
        ok = false;
    }
    if (!ok) {
        DiscardTempFile(out, tempPath);
        return false;
    }
    if (!CommitTempFile(out, tempPath, destination)) {
        error = "Cannot write file: " + destination;
        return false;
    }
    return true;
}

bool DawProjectContainer::FileMatchesEntry(const std::string& name,
                                           const std::string& filePath) const {
    const int index = Locate(name);
    if (index < 0) return false;
    zip_stat_t st;
    if (!state->StatEntry(index, st) || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_CRC)) {
        return false;
    }
    const int64_t size = FileSize(filePath);
    if (size < 0 || static_cast<uint64_t>(size) != st.size) return false;

    FILE* in = OpenFile(filePath, "rb");
    if (!in) return false;
    std::vector<uint8_t> buffer(kChunk);
    uint32_t crc = 0;
    uint64_t total = 0;
    for (;;) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        if (n == 0) break;
        crc = Crc32(crc, buffer.data(), n);
        total += n;
    }
    const bool readError = std::ferror(in) != 0;
    std::fclose(in);
    return !readError && total == st.size && crc == st.crc;
}

}  // namespace dawp
