// File and path functions that are the same in every build. The platform bodies live in
// files_posix.cpp (platform/windows/ on Windows).
#include "core/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace dawp {

namespace {

// The separators of a path read from a document, and of a path the system gave us.
const char kAnySeparator[] = "/\\";
const char* SystemSeparatorSet() { return kNativeSeparator == '\\' ? kAnySeparator : "/"; }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
bool IsSystemSeparator(char c) { return c == '/' || c == kNativeSeparator; }

// DirName, FileName and FileStem with the separators in `separators`.
std::string DirNameAt(const std::string& path, const char* separators) {
    const size_t pos = path.find_last_of(separators);
    if (pos == std::string::npos) return std::string();
    if (pos == 0) return path.substr(0, 1);                    // "/a" -> "/"
    if (pos == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\x" -> "C:\"
    return path.substr(0, pos);
}

std::string FileNameAt(const std::string& path, const char* separators) {
    const size_t pos = path.find_last_of(separators);
    if (pos == std::string::npos) return path;
    return path.substr(pos + 1);
}

std::string FileStemAt(const std::string& path, const char* separators) {
    std::string name = FileNameAt(path, separators);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;  // ".bashrc" stays whole
    name.resize(dot);
    return name;
}

std::string JoinAt(const std::string& a, const std::string& b, bool (*isSeparator)(char)) {
    if (a.empty()) return b;
    if (isSeparator(a.back())) return a + b;
    std::string out;
    out.reserve(a.size() + 1 + b.size());
    out += a;
    out += kNativeSeparator;
    out += b;
    return out;
}

// The part of a temporary file's name that tells it from others in the same folder: this
// process's id and a count of the names it has made. Nothing in them comes from the clock, so a
// process that does the same work makes the same files (fuzzing with a fixed seed repeats
// itself); what keeps predictable names safe is that the file is created exclusively, and a name
// that is taken is skipped. The id is written as eight hex digits by a loop that does not look at
// its value, so that no branch or comparison depends on it (a fuzzer steers by both).
std::string TempNameSuffix() {
    static std::atomic<uint64_t> counter{0};
    static const char kHex[] = "0123456789abcdef";
    std::string s(8, '0');
    uint32_t id = static_cast<uint32_t>(ProcessId());
    for (int i = 7; i >= 0; --i, id >>= 4) s[static_cast<size_t>(i)] = kHex[id & 15];
    return s + "-" + std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

}  // namespace

// ---- File access -------------------------------------------------------------------------------

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = OpenFile(path, "rb");
    if (f == nullptr) return false;
    // Read into a vector of our own so that a failed read leaves the caller's bytes alone. No size
    // query beforehand: the blocks are appended until a read returns nothing.
    std::vector<uint8_t> data;
    unsigned char block[65536];
    for (;;) {
        const size_t got = fread(block, 1, sizeof(block), f);
        if (got == 0) break;
        data.insert(data.end(), block, block + got);
    }
    // A read error (a directory, an I/O error, a file truncated under us on some systems) ends the
    // loop just like the end of the file; only the error flag tells them apart. Truncated bytes
    // handed on as the whole file would be written back as if complete.
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) return false;
    out.swap(data);
    return true;
}

FILE* OpenTempFileBeside(const std::string& target, std::string& tempPath) {
    // The temporary file must be in the target's folder: a rename is only atomic (and only
    // possible without copying) within one file system. Its name is the target's with a unique
    // suffix, so a file left behind by a crash says what it was; a name too long for that takes a
    // short one in the same folder. The target is a path on this system, so only its own
    // separators end the folder part.
    const std::string name = SystemFileName(target);
    const std::string folderPart = target.substr(0, target.size() - name.size());
    const std::string base = folderPart + (name.size() <= 200 ? name : std::string());
    // Names left behind by an earlier process with the same id are skipped; any other failure (a
    // missing or read-only folder) would fail for every name.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        tempPath = base + "." + TempNameSuffix() + ".tmp";
        // "x": create a new file or fail; never write through an existing file or link.
        errno = 0;
        FILE* f = OpenFile(tempPath, "wbx");
        if (f != nullptr) return f;
        if (errno != EEXIST) break;
    }
    tempPath.clear();
    return nullptr;
}

bool CommitTempFile(FILE* f, const std::string& tempPath, const std::string& target) {
    bool ok = fflush(f) == 0;
    ok = fclose(f) == 0 && ok;  // a delayed write error shows up only at the close
    ok = ok && RenameFile(tempPath, target);
    if (!ok) RemoveFile(tempPath);
    return ok;
}

void DiscardTempFile(FILE* f, const std::string& tempPath) {
    fclose(f);
    RemoveFile(tempPath);
}

bool WriteFileBytes(const std::string& path, const void* data, size_t size) {
    // Writing in place would leave a partial file after a failed write (a full disk) and would
    // already have destroyed the previous contents when opening with truncation.
    std::string tempPath;
    FILE* f = OpenTempFileBeside(path, tempPath);
    if (f == nullptr) return false;
    if (size > 0 && fwrite(data, 1, size, f) != size) {
        DiscardTempFile(f, tempPath);
        return false;
    }
    return CommitTempFile(f, tempPath, path);
}

int64_t FreeSpaceMargin(int64_t total) {
    constexpr int64_t kMaxMargin = int64_t(1) << 30;
    return total > 0 ? std::min(total / 10, kMaxMargin) : 0;
}

bool LeavesFreeSpaceMargin(int64_t bytes, int64_t available, int64_t total) {
    return available < 0 || bytes <= available - FreeSpaceMargin(total);
}

// ---- Folders held open --------------------------------------------------------------------------

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), reach_(std::move(other.reach_)) {
    other.handle_ = -1;
    other.path_.clear();
    other.reach_.clear();
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        reach_ = std::move(other.reach_);
        other.handle_ = -1;
        other.path_.clear();
        other.reach_.clear();
    }
    return *this;
}

// ---- Path text ---------------------------------------------------------------------------------

std::string DirName(const std::string& path) { return DirNameAt(path, kAnySeparator); }

std::string FileName(const std::string& path) { return FileNameAt(path, kAnySeparator); }

std::string FileStem(const std::string& path) { return FileStemAt(path, kAnySeparator); }

std::string LowerExtension(const std::string& path) {
    const std::string name = FileName(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return std::string();
    return ToLower(name.substr(dot + 1));
}

std::string JoinPath(const std::string& a, const std::string& b) {
    return JoinAt(a, b, IsSeparator);
}

bool IsAbsolutePath(const std::string& path) {
    if (path.empty()) return false;
    if (IsSeparator(path[0])) return true;
    const char c = path[0];
    return path.size() >= 2 && path[1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

std::string ToLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string NativeSeparators(std::string path) {
    for (char& c : path) {
        if (IsSeparator(c)) c = kNativeSeparator;
    }
    return path;
}

namespace {

// True for a name that Windows reserves for a device, with or without an extension and trailing
// blanks ("CON", "aux.wav", "COM1 .txt"), in any case.
bool IsDeviceName(const std::string& piece) {
    std::string base = ToLower(piece.substr(0, piece.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static const char* const kNames[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (const char* name : kNames)
        if (base == name) return true;
    if (base.size() >= 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0)) {
        const std::string digit = base.substr(3);
        // 0-9 and the superscripts 1, 2 and 3 (UTF-8), which Windows also takes.
        if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
        if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return true;
    }
    return false;
}

// Length of the UTF-8 sequence at `p` (at most `left` bytes) when it is well formed (shortest
// form, no surrogate, at most U+10FFFF), with its code point in `code`; 0 when it is not.
size_t Utf8Sequence(const unsigned char* p, size_t left, uint32_t& code) {
    const unsigned char b = p[0];
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        code = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        code = b & 0x0Fu;
        if (b == 0xE0) low = 0xA0;   // shorter forms
        if (b == 0xED) high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        code = b & 0x07u;
        if (b == 0xF0) low = 0x90;   // shorter forms
        if (b == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    if (left < length || p[1] < low || p[1] > high) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (p[i] & 0x3Fu);
    }
    return length;
}

// Code points that a console or terminal takes as a command or as layout rather than as a
// character: the C1 controls (U+0085 is a line break, U+009B starts a terminal command), the
// bidirectional embeddings, overrides and isolates, and the line and paragraph separators.
bool IsLayoutControl(uint32_t code) {
    return code <= 0x9F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0x2028 || code == 0x2029;
}

}  // namespace

bool IsSafeFileName(const std::string& piece) {
    if (piece.find_first_of(":/\\") != std::string::npos) return false;
    for (const char c : piece) {
        // A control character (a line feed) would end or break the line of project text that
        // names the file, or be written as another byte.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    if (piece.find_first_not_of(". ") == std::string::npos) return false;
    return !IsDeviceName(piece);
}

std::string PrintableName(const std::string& name) {
    // Bytes in lower-case hexadecimal, as control characters always were; code points in upper
    // case, as Unicode writes them.
    static const char kLower[] = "0123456789abcdef";
    static const char kUpper[] = "0123456789ABCDEF";
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    const size_t size = name.size();
    std::string out;
    size_t copied = 0;  // bytes before this are in `out`, or need no change when nothing did
    size_t i = 0;
    while (i < size) {
        const unsigned char b = bytes[i];
        if (b >= 0x20 && b < 0x7F) {
            ++i;
            continue;
        }
        uint32_t code = 0;
        const size_t length = b < 0x80 ? 0 : Utf8Sequence(bytes + i, size - i, code);
        if (length > 0 && !IsLayoutControl(code)) {
            i += length;
            continue;
        }
        if (out.empty()) out.reserve(size + 16);
        out.append(name, copied, i - copied);
        if (length == 0) {
            // A control character, or a byte that starts no well-formed sequence: the byte alone
            // goes, and whatever follows it is looked at afresh.
            out += "\\x";
            out += kLower[b >> 4];
            out += kLower[b & 15];
            ++i;
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kUpper[(code >> shift) & 15];
            i += length;
        }
        copied = i;
    }
    if (copied == 0) return name;
    out.append(name, copied, std::string::npos);
    return out;
}

// ---- Paths the system gave us -------------------------------------------------------------------

std::string SystemDirName(const std::string& path) { return DirNameAt(path, SystemSeparatorSet()); }

std::string SystemFileName(const std::string& path) {
    return FileNameAt(path, SystemSeparatorSet());
}

std::string SystemFileStem(const std::string& path) {
    return FileStemAt(path, SystemSeparatorSet());
}

std::string JoinSystemPath(const std::string& a, const std::string& b) {
    return JoinAt(a, b, IsSystemSeparator);
}

std::string SystemSeparators(std::string path) {
    for (char& c : path) {
        if (IsSystemSeparator(c)) c = kNativeSeparator;
    }
    return path;
}

}  // namespace dawp
