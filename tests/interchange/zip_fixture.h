#pragma once
// Test helpers for real ZIP archives: a temporary folder that cleans up after itself, archives
// written with libzip, and the record layout of an archive, so that a test can make a hostile
// archive by patching header fields of a small well-formed one.

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace vbtest {

// A new, empty folder in the system's temporary folder; removed with everything in it when the
// object goes out of scope.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag = "vbtest") {
        static std::atomic<unsigned> counter{0};
        std::random_device rd;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path p =
                base / (tag + "-" + std::to_string(rd()) + "-" + std::to_string(counter++));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec)) {
                path_ = p.string();
                return;
            }
        }
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when no folder could be made.
    const std::string& Path() const { return path_; }
    // `relative` (with '/') below the folder.
    std::string File(const std::string& relative) const {
        return (std::filesystem::path(path_) / std::filesystem::path(relative)).string();
    }
    // Every file and folder below the folder, as sorted relative paths with '/'.
    std::vector<std::string> Listing() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            out.push_back(std::filesystem::relative(it->path(), path_).generic_string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

inline bool WriteBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}
inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    return WriteBytes(path, bytes.data(), bytes.size());
}
inline bool WriteBytes(const std::string& path, const std::string& text) {
    return WriteBytes(path, text.data(), text.size());
}

struct ZipEntrySpec {
    std::string name;  // stored exactly as given
    std::string data;
    bool deflate = true;  // false: stored uncompressed
};

// Writes `entries`, in order, into a new archive at `path` with libzip (sizes in the local
// headers, no data descriptors). An empty list gives the 22-byte end record alone, since libzip
// removes an archive it would leave empty. Returns "" on success, else what went wrong.
inline std::string WriteZip(const std::string& path, const std::vector<ZipEntrySpec>& entries) {
    if (entries.empty()) {
        const uint8_t end[22] = {'P', 'K', 5, 6};
        return WriteBytes(path, end, sizeof end) ? "" : "cannot write " + path;
    }
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) return "zip_open failed with code " + std::to_string(code);
    for (const ZipEntrySpec& e : entries) {
        zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        zip_int64_t index = src ? zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW) : -1;
        if (index < 0) {
            std::string err = zip_strerror(za);
            if (src) zip_source_free(src);
            zip_discard(za);
            return "cannot add " + e.name + ": " + err;
        }
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index),
                                 e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    if (zip_close(za) != 0) {
        std::string err = zip_strerror(za);
        zip_discard(za);
        return "zip_close failed: " + err;
    }
    return "";
}

// ---- Record layout, for patching ---------------------------------------------------------------

inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Field offsets inside a local header ("PK\3\4") and a central record ("PK\1\2").
namespace zipfield {
constexpr size_t kLocalCrc = 14;
constexpr size_t kLocalCompSize = 18;
constexpr size_t kLocalSize = 22;
constexpr size_t kLocalNameLength = 26;
constexpr size_t kLocalExtraLength = 28;
constexpr size_t kLocalName = 30;
constexpr size_t kCentralCrc = 16;
constexpr size_t kCentralCompSize = 20;
constexpr size_t kCentralSize = 24;
constexpr size_t kCentralNameLength = 28;
constexpr size_t kCentralExtraLength = 30;
constexpr size_t kCentralCommentLength = 32;
constexpr size_t kCentralLocalOffset = 42;
constexpr size_t kCentralName = 46;
constexpr size_t kEndEntriesOnDisk = 8;
constexpr size_t kEndEntries = 10;
constexpr size_t kEndCentralSize = 12;
constexpr size_t kEndCentralOffset = 16;
}  // namespace zipfield

// Where one entry's records sit in the archive's bytes.
struct ZipRecord {
    std::string name;  // from the central record
    size_t central = 0;  // offset of the central record
    size_t local = 0;    // offset of the local header
    size_t data = 0;     // offset of the entry's data, after the local header
    uint32_t compSize = 0;
};

// Offset of the end record, or SIZE_MAX when there is none.
inline size_t ZipEndRecord(const std::vector<uint8_t>& zip) {
    if (zip.size() < 22) return SIZE_MAX;
    for (size_t at = zip.size() - 22 + 1; at-- > 0;) {
        if (zip[at] == 'P' && zip[at + 1] == 'K' && zip[at + 2] == 5 && zip[at + 3] == 6) return at;
    }
    return SIZE_MAX;
}

// The entries of a small, well-formed archive (no ZIP64), in central-directory order; empty when
// the layout cannot be followed.
inline std::vector<ZipRecord> ZipRecords(const std::vector<uint8_t>& zip) {
    using namespace zipfield;
    std::vector<ZipRecord> out;
    const size_t end = ZipEndRecord(zip);
    if (end == SIZE_MAX) return out;
    size_t at = Get32(zip, end + kEndCentralOffset);
    const size_t count = Get16(zip, end + kEndEntries);
    for (size_t i = 0; i < count; ++i) {
        if (at + kCentralName > zip.size() || Get32(zip, at) != 0x02014b50u) return {};
        ZipRecord r;
        r.central = at;
        const size_t nameLength = Get16(zip, at + kCentralNameLength);
        r.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + kCentralName),
                      zip.begin() + static_cast<std::ptrdiff_t>(at + kCentralName + nameLength));
        r.local = Get32(zip, at + kCentralLocalOffset);
        r.compSize = Get32(zip, at + kCentralCompSize);
        if (r.local + kLocalName > zip.size()) return {};
        r.data = r.local + kLocalName + Get16(zip, r.local + kLocalNameLength) +
                 Get16(zip, r.local + kLocalExtraLength);
        at += kCentralName + nameLength + Get16(zip, at + kCentralExtraLength) +
              Get16(zip, at + kCentralCommentLength);
        out.push_back(r);
    }
    return out;
}

// Sets the uncompressed size of entry `r` in its central record, its local header, or both.
inline void PatchSize(std::vector<uint8_t>& zip, const ZipRecord& r, uint32_t size, bool central,
                      bool local) {
    if (central) Put32(zip, r.central + zipfield::kCentralSize, size);
    if (local) Put32(zip, r.local + zipfield::kLocalSize, size);
}

// Sets the compressed size of entry `r` in its central record, its local header, or both.
inline void PatchCompSize(std::vector<uint8_t>& zip, const ZipRecord& r, uint32_t size,
                          bool central, bool local) {
    if (central) Put32(zip, r.central + zipfield::kCentralCompSize, size);
    if (local) Put32(zip, r.local + zipfield::kLocalCompSize, size);
}

// Sets the CRC-32 of entry `r` in both its records.
inline void PatchCrc(std::vector<uint8_t>& zip, const ZipRecord& r, uint32_t crc) {
    Put32(zip, r.central + zipfield::kCentralCrc, crc);
    Put32(zip, r.local + zipfield::kLocalCrc, crc);
}

// Renames entry `r` in both its records; the new name must have the old name's length.
inline bool PatchName(std::vector<uint8_t>& zip, const ZipRecord& r, const std::string& name) {
    if (name.size() != r.name.size()) return false;
    std::copy(name.begin(), name.end(),
              zip.begin() + static_cast<std::ptrdiff_t>(r.central + zipfield::kCentralName));
    std::copy(name.begin(), name.end(),
              zip.begin() + static_cast<std::ptrdiff_t>(r.local + zipfield::kLocalName));
    return true;
}

}  // namespace vbtest
