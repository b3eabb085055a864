#include "interchange/container.h"

#include <zip.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <unordered_map>

#include "core/files.h"

namespace dawp {

namespace {

// Block size for streaming entries and files.
constexpr size_t kChunk = 64 * 1024;

// ReadEntry trusts a recorded size only this far before the data has shown up: a record may
// claim 200 MiB for an entry of 34 bytes.
constexpr uint64_t kInitialReserve = 8 * 1024 * 1024;

// Bytes a ZIP needs at least, beyond the entries' data: a local header of 30 bytes plus the name,
// a central record of 46 bytes plus the name, and the 22-byte end record.
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint64_t kCentralRecordSize = 46;
constexpr uint64_t kEndRecordSize = 22;

std::string FoldCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

struct ZipFileCloser {
    void operator()(zip_file_t* f) const {
        if (f) zip_fclose(f);
    }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

struct Crc32Tables {
    uint32_t t[8][256];
    Crc32Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i) {
            for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
        }
    }
};

const Crc32Tables& CrcTables() {
    static const Crc32Tables tables;
    return tables;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
    const auto& t = CrcTables().t;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
    // Eight bytes per step (slicing-by-8); the bytes are assembled one by one, so the result does
    // not depend on the machine's byte order.
    while (size >= 8) {
        const uint32_t a = c ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
        const uint32_t b =
            uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
        c = t[7][a & 0xFFu] ^ t[6][(a >> 8) & 0xFFu] ^ t[5][(a >> 16) & 0xFFu] ^ t[4][a >> 24] ^
            t[3][b & 0xFFu] ^ t[2][(b >> 8) & 0xFFu] ^ t[1][(b >> 16) & 0xFFu] ^ t[0][b >> 24];
        p += 8;
        size -= 8;
    }
    while (size--) c = t[0][(c ^ *p++) & 0xFFu] ^ (c >> 8);
    return ~c;
}

struct DawProjectContainer::State {
    zip_t* zip = nullptr;
    // The archive's handle until it is handed to libzip, whose source then owns and closes it.
    FILE* file = nullptr;
    bool open = false;
    // Built once at open: stored name to index, and ASCII-lowered stored name to the first index
    // with that spelling, so lookups cost one hash each however many entries there are.
    std::unordered_map<std::string, int> exactNames;
    std::unordered_map<std::string, int> foldedNames;

    void Release() {
        open = false;
        if (zip) zip_discard(zip);  // read-only: nothing to write back; also closes the FILE*
        zip = nullptr;
        if (file) std::fclose(file);
        file = nullptr;
        exactNames.clear();
        foldedNames.clear();
    }

    ~State() { Release(); }

    // Hands `file` to libzip and reads the central directory. False when the bytes are no ZIP
    // that can be trusted.
    bool OpenArchive(int64_t size);
    bool IndexEntries(uint64_t size);
    bool StatEntry(int index, zip_stat_t& st) const {
        zip_stat_init(&st);
        return zip_stat_index(zip, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW, &st) == 0;
    }
    // Index of the entry under `name` (normalised by EntryName), -1 when the archive is not
    // open or holds no such entry.
    int Find(const std::string& name) const;
    // What reading an entry's data starts with: find the entry, take its recorded size into
    // `declared` and open its data. Null, with `error` saying which step failed, otherwise.
    ZipFilePtr OpenEntry(const std::string& name, uint64_t& declared, std::string& error) const;
};

bool DawProjectContainer::State::OpenArchive(int64_t size) {
    // A zero-byte file is no archive (some libzip versions open it as an empty one).
    if (size <= 0) return false;
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* source = zip_source_filep_create(file, 0, size, &zerr);
    zip_error_fini(&zerr);
    if (!source) return false;
    file = nullptr;  // owned by the source from here on, closed when it is freed

    // ZIP_CHECKCONS compares every central record with its local header (sizes, CRC, name) and
    // rejects duplicate names, so two records can neither share one local header nor one name.
    zip_error_init(&zerr);
    zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
    zip_error_fini(&zerr);
    if (!zip) {
        zip_source_free(source);
        return false;
    }
    if (!IndexEntries(static_cast<uint64_t>(size))) {
        zip_discard(zip);
        zip = nullptr;
        return false;
    }
    return true;
}

bool DawProjectContainer::State::IndexEntries(uint64_t size) {
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0 || count > INT_MAX) return false;
    exactNames.reserve(static_cast<size_t>(count));
    foldedNames.reserve(static_cast<size_t>(count));

    // Entries whose data overlap (the classic ZIP bomb: many records that expand one shared
    // stream) get past ZIP_CHECKCONS in libzip 1.7.3 as long as each record has a local header of
    // its own. Every entry needs its own header, name and data, so the sum of those must fit in
    // the file; overlapping entries that could expand beyond what the file holds do not.
    uint64_t needed = kEndRecordSize;
    for (int i = 0; i < static_cast<int>(count); ++i) {
        zip_stat_t st;
        if (!StatEntry(i, st) || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
            return false;
        }
        const std::string name(st.name);
        if (st.comp_size > size) return false;
        needed += kLocalHeaderSize + kCentralRecordSize + 2 * uint64_t(name.size()) + st.comp_size;
        if (needed > size) return false;
        exactNames.emplace(name, i);
        foldedNames.emplace(FoldCase(name), i);
    }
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
    const std::string key = EntryName(name);
    // An exact spelling wins, so of two entries that differ only in letter case each can be
    // reached; otherwise ASCII letter case is ignored.
    auto exact = exactNames.find(key);
    if (exact != exactNames.end()) return exact->second;
    auto folded = foldedNames.find(FoldCase(key));
    return folded == foldedNames.end() ? -1 : folded->second;
}

ZipFilePtr DawProjectContainer::State::OpenEntry(const std::string& name, uint64_t& declared,
                                                 std::string& error) const {
    const int index = Find(name);
    if (index < 0) {
        error = "Entry not found in the archive: " + name;
        return nullptr;
    }
    zip_stat_t st;
    if (!StatEntry(index, st) || !(st.valid & ZIP_STAT_SIZE)) {
        error = "Cannot read the directory record of archive entry: " + name;
        return nullptr;
    }
    declared = st.size;
    // libzip hands out an entry without compressed data as an empty stream and checks no CRC-32
    // for it. Empty data has the CRC-32 0, so any other recorded value means a damaged entry.
    if ((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size == 0 && (st.valid & ZIP_STAT_CRC) &&
        st.crc != 0) {
        error = "Cannot read archive entry: " + name + ": CRC error";
        return nullptr;
    }
    ZipFilePtr file(zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
    if (!file) error = "Cannot read archive entry: " + name + ": " + zip_strerror(zip);
    return file;
}

int DawProjectContainer::Locate(const std::string& name) const { return state->Find(name); }

bool DawProjectContainer::HasEntry(const std::string& name) const {
    return Locate(name) >= 0;
}

int64_t DawProjectContainer::EntrySize(const std::string& name) const {
    const int index = Locate(name);
    if (index < 0) return -1;
    zip_stat_t st;
    if (!state->StatEntry(index, st) || !(st.valid & ZIP_STAT_SIZE) || st.size > INT64_MAX) {
        return -1;
    }
    return static_cast<int64_t>(st.size);
}

bool DawProjectContainer::ReadEntry(const std::string& name, std::vector<uint8_t>& bytes) const {
    std::string ignored;
    return ReadEntry(name, bytes, ignored);
}

bool DawProjectContainer::ReadEntry(const std::string& name, std::vector<uint8_t>& bytes,
                                    std::string& error) const {
    uint64_t declared = 0;
    ZipFilePtr file = state->OpenEntry(name, declared, error);
    if (!file) return false;
    // Refused before anything is allocated for the data.
    if (declared > static_cast<uint64_t>(kMaxReadEntrySize)) {
        error = "Archive entry too large to read into memory (" + std::to_string(declared) +
                " bytes): " + name;
        return false;
    }

    // libzip does not hold the data to the recorded size, so the bytes are counted here; and
    // the entry is read to its end, where libzip checks the CRC-32.
    std::vector<uint8_t> data;
    data.reserve(static_cast<size_t>(std::min(declared, kInitialReserve)) + kChunk);
    uint64_t got = 0;
    for (;;) {
        if (data.capacity() < got + kChunk) data.reserve(static_cast<size_t>(declared) + kChunk);
        data.resize(static_cast<size_t>(got) + kChunk);
        const zip_int64_t n = zip_fread(file.get(), data.data() + got, kChunk);
        if (n < 0) {
            error = "Cannot read archive entry: " + name + ": " + zip_file_strerror(file.get());
            return false;
        }
        if (n == 0) break;
        got += static_cast<uint64_t>(n);
        if (got > declared) {
            error = "Archive entry holds more data than its recorded size: " + name;
            return false;
        }
    }
    if (got != declared) {
        error = "Archive entry holds less data than its recorded size: " + name;
        return false;
    }
    data.resize(static_cast<size_t>(got));
    bytes.swap(data);
    return true;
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
