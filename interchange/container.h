#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dawp {

// An allocator that leaves the elements a vector grows by uninitialised (value-initialisation
// becomes default-initialisation), for a block that data is about to overwrite anyway.
template <class T>
struct NoFillAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = NoFillAllocator<U>;
    };
    NoFillAllocator() = default;
    template <class U>
    NoFillAllocator(const NoFillAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The bytes of an entry read whole: the block is not zeroed before the entry's data fills it.
using EntryBytes = std::vector<uint8_t, NoFillAllocator<uint8_t>>;

// Why an entry could not be read whole into memory.
enum class EntryFault {
    kNone,
    kMissing,          // no such entry
    kTooLarge,         // its recorded size is over DawProjectContainer::kMaxReadEntrySize
    kCompressionBomb,  // a document that inflates further than real documents do (ReadDocument)
    kDamaged,          // its data does not inflate, or does not match its recorded size or CRC-32
    kUnreadable,       // anything else the reader refuses: a method it lacks, encryption, a read
};

// What ReadEntry and ReadDocument found, with the recorded sizes once the entry was found.
struct EntryReadResult {
    EntryFault fault = EntryFault::kNone;
    uint64_t size = 0;            // recorded uncompressed size
    uint64_t compressedSize = 0;  // recorded compressed size
    std::string error;            // as ReadEntry's error gives it, the entry's name included
    std::string cause;            // kDamaged, kUnreadable: what is wrong, without the name
};

// Read-only access to one DAWproject archive (a ZIP file).
//
// Calling order: construct, Open once, then any number of lookups, then destroy. Every lookup on a
// container that is not open answers as for a missing entry (-1 or false, no file created).
//
// Entry names are outside input. The container never turns an entry name into a file-system
// path: ExtractEntry writes exactly to the destination its caller names, and the caller builds
// that destination from the entry name with its own rules (dropping "..", "." and empty pieces).
// EntryName below is a lookup key, not a safe path: it keeps "..".
class DawProjectContainer {
public:
    // ReadEntry refuses entries whose recorded size is larger than this, without allocating:
    // whole entries in memory are for XML documents and plug-in states, not media.
    static constexpr int64_t kMaxReadEntrySize = int64_t(256) * 1024 * 1024;

    // An XML document inflates by a few times to a few tens of times its compressed size; past
    // kBombGraceSize, ReadDocument refuses one that inflates more than kMaxDocumentRatio times
    // (the rule of Apache POI's ZipSecureFile for XML in ZIP).
    static constexpr int64_t kBombGraceSize = int64_t(16) * 1024 * 1024;
    static constexpr int64_t kMaxDocumentRatio = 100;

    DawProjectContainer();
    ~DawProjectContainer();
    DawProjectContainer(const DawProjectContainer&) = delete;
    DawProjectContainer& operator=(const DawProjectContainer&) = delete;

    // Opens the archive at `path` (UTF-8). On failure `error` is replaced by one of
    // "File not found: ", "Cannot open file: " or "Not a valid DAWproject (ZIP) file: ",
    // each followed by the path as given. `error` is not touched on success.
    // An archive is refused as not valid when a record, name or data range lies outside the
    // file, two entries share bytes or a name, or a local header disagrees with its central
    // record in name, method, CRC-32 or sizes (the last three unless a data descriptor follows
    // the data). Other differences between the two records (times, versions, extra fields), in
    // which writers vary, are accepted.
    bool Open(const std::string& path, std::string& error);

    // The normalised form under which entries are looked up first: every '\' becomes '/', then
    // leading "./" pairs are removed, then leading '/' characters. /./a therefore becomes ./a.
    static std::string EntryName(const std::string& name);

    // Index of the entry, -1 when the container is not open or the entry is absent. A stored name
    // equal to EntryName(name) wins. Otherwise names are matched by their key: split at '/' and
    // '\', empty and "." pieces dropped (".." pieces stay), so audio//b.wav and audio/./b.wav find
    // audio/b.wav, and audio/c.wav finds an entry stored as audio\c.wav. A name stored as its own
    // key comes first, then the first in the archive; last, keys are compared ignoring ASCII
    // letter case. A stored name that EntryName never spells (with '\' or a leading separator) is
    // found by its key only when it is relative and holds no drive and no ".." piece.
    int Locate(const std::string& name) const;
    bool HasEntry(const std::string& name) const;

    // Recorded uncompressed size in bytes; 0 for an empty entry; -1 when not open, absent, or the
    // directory record cannot be read.
    int64_t EntrySize(const std::string& name) const;

    // The whole entry into memory. On success `bytes` is replaced by exactly the entry's data;
    // on failure `bytes` is left as it was. Fails when the data does not match the recorded size
    // or CRC-32, and for entries over kMaxReadEntrySize. The overload with `error` says why.
    bool ReadEntry(const std::string& name, std::vector<uint8_t>& bytes) const;
    bool ReadEntry(const std::string& name, std::vector<uint8_t>& bytes, std::string& error) const;
    bool ReadEntry(const std::string& name, EntryBytes& bytes) const;

    // ReadEntry for an XML document (project.xml, metadata.xml), with the reason of a failure in
    // `result`. Also refuses, before inflating anything, an entry whose recorded size is over
    // kBombGraceSize and over kMaxDocumentRatio times its recorded compressed size: a compression
    // bomb. The recorded size holds, since the data must match it.
    bool ReadDocument(const std::string& name, EntryBytes& bytes, EntryReadResult& result) const;
    bool ReadDocument(const std::string& name, std::vector<uint8_t>& bytes,
                      EntryReadResult& result) const;

    // Streams the entry into the file `destination` without holding it in memory. The data goes
    // to a temporary file beside the destination, which replaces the destination only when the
    // whole entry was written and checked (size and CRC-32). On failure the destination is as it
    // was before and no temporary file is left. No folders are created. The overload with
    // `error` says why it failed.
    bool ExtractEntry(const std::string& name, const std::string& destination) const;
    bool ExtractEntry(const std::string& name, const std::string& destination,
                      std::string& error) const;

    // True when the file at `path` holds the entry's data: its size equals the entry's recorded
    // size and its CRC-32, computed while streaming the file, equals the entry's recorded CRC-32.
    // False when the container is not open, the entry is absent, or the file cannot be read.
    // Lets a caller reuse an earlier extraction without keeping a stale file of the same length.
    bool FileMatchesEntry(const std::string& name, const std::string& path) const;

private:
    struct State;
    std::unique_ptr<State> state;
    std::string path;  // as given to Open, stored before any test
};

// CRC-32 (the ZIP and zlib polynomial, 0xEDB88320 reflected) of `size` bytes, continuing from
// `crc` (0 to start), so a file can be checked block by block.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

}  // namespace dawp
