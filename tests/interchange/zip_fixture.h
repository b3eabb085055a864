#pragma once
// Test helpers for real ZIP archives: archives written with libzip or byte by byte, and the
// record layout of an archive, so that a test can make a hostile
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

#include "support/test_support.h"

namespace vbtest {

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
    std::string name;    // from the central record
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

// ---- Archives written byte by byte ------------------------------------------------------------

// One entry for RawZip: its data exactly as it goes into the archive, and the fields in which
// writers differ or local header and central record may disagree.
struct RawZipEntry {
    std::string name;
    uint16_t method = 0;  // 0 stored, 8 deflated
    uint32_t crc = 0;
    uint32_t size = 0;
    std::string data;  // as stored: the deflate stream for a deflated entry
    // Java's ZipOutputStream: general purpose bit 3, CRC-32 and sizes 0 in the local header, and a
    // data descriptor ("PK\7\8", CRC-32, sizes) after the data.
    bool dataDescriptor = false;
    uint16_t localVersion = 20, centralVersion = 20;
    uint16_t localTime = 0x6000, centralTime = 0x6000;  // 12:00:00
    uint16_t date = 0x5A21;                             // 2025-01-01
    std::string localExtra, centralExtra;
};

// The entries of a small, well-formed archive (see ZipRecords) with their data as stored.
inline std::vector<RawZipEntry> RawZipEntries(const std::vector<uint8_t>& zip) {
    std::vector<RawZipEntry> out;
    for (const ZipRecord& r : ZipRecords(zip)) {
        RawZipEntry e;
        e.name = r.name;
        e.method = Get16(zip, r.central + 10);
        e.crc = Get32(zip, r.central + zipfield::kCentralCrc);
        e.size = Get32(zip, r.central + zipfield::kCentralSize);
        e.data.assign(zip.begin() + static_cast<std::ptrdiff_t>(r.data),
                      zip.begin() + static_cast<std::ptrdiff_t>(r.data + r.compSize));
        out.push_back(e);
    }
    return out;
}

// An archive of `entries`, in order: local headers with their data, the central directory, the
// end record.
inline std::vector<uint8_t> RawZip(const std::vector<RawZipEntry>& entries) {
    std::vector<uint8_t> z;
    auto put16 = [&z](uint32_t v) {
        z.push_back(static_cast<uint8_t>(v));
        z.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFFu);
        put16(v >> 16);
    };
    auto putText = [&z](const std::string& t) { z.insert(z.end(), t.begin(), t.end()); };
    std::vector<uint32_t> offsets;
    for (const RawZipEntry& e : entries) {
        offsets.push_back(static_cast<uint32_t>(z.size()));
        const bool dd = e.dataDescriptor;
        const uint32_t compSize = static_cast<uint32_t>(e.data.size());
        put32(0x04034b50u);
        put16(e.localVersion);
        put16(dd ? 0x0008 : 0);
        put16(e.method);
        put16(e.localTime);
        put16(e.date);
        put32(dd ? 0 : e.crc);
        put32(dd ? 0 : compSize);
        put32(dd ? 0 : e.size);
        put16(static_cast<uint32_t>(e.name.size()));
        put16(static_cast<uint32_t>(e.localExtra.size()));
        putText(e.name);
        putText(e.localExtra);
        putText(e.data);
        if (dd) {
            put32(0x08074b50u);
            put32(e.crc);
            put32(compSize);
            put32(e.size);
        }
    }
    const uint32_t directory = static_cast<uint32_t>(z.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const RawZipEntry& e = entries[i];
        put32(0x02014b50u);
        put16(0x0314);  // made by: Unix, 2.0
        put16(e.centralVersion);
        put16(e.dataDescriptor ? 0x0008 : 0);
        put16(e.method);
        put16(e.centralTime);
        put16(e.date);
        put32(e.crc);
        put32(static_cast<uint32_t>(e.data.size()));
        put32(e.size);
        put16(static_cast<uint32_t>(e.name.size()));
        put16(static_cast<uint32_t>(e.centralExtra.size()));
        put16(0);            // comment
        put16(0);            // disk
        put16(0);            // internal attributes
        put32(0x81A40000u);  // -rw-r--r--
        put32(offsets[i]);
        putText(e.name);
        putText(e.centralExtra);
    }
    const uint32_t directorySize = static_cast<uint32_t>(z.size()) - directory;
    put32(0x06054b50u);
    put16(0);
    put16(0);
    put16(static_cast<uint32_t>(entries.size()));
    put16(static_cast<uint32_t>(entries.size()));
    put32(directorySize);
    put32(directory);
    put16(0);
    return z;
}

}  // namespace vbtest
