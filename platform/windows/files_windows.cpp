// Windows bodies of the file functions (core/files_posix.cpp holds the POSIX ones). Paths stay
// UTF-8 everywhere else; they become UTF-16 right before each wide-character system call, so
// folders and files with non-ASCII names work. SeekFile and ListDirectory have no Windows body:
// nothing in this build calls them.
#include "core/files.h"

#include "platform/windows/wide_text.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace dawp {

namespace {

// Reads up to the first zero unit, so a caller may hand over a prefix of a longer text.
bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The longest path, in UTF-16 units, that the wide-character calls take.
constexpr size_t kLongestPath = 32767;

// The length of DirName(path.substr(0, length)), on the UTF-16 text: a path's folder is always a
// prefix of it, so walking up a path needs no copies.
size_t DirNameLength(const std::wstring& path, size_t length) {
    if (length == 0) return 0;
    const size_t pos = path.find_last_of(L"/\\", length - 1);
    if (pos == std::wstring::npos) return 0;
    if (pos == 0) return 1;                      // "/a" -> "/"
    if (pos == 2 && path[1] == L':') return 3;  // "C:\x" -> "C:\"
    return pos;
}

}  // namespace

FILE* OpenFile(const std::string& path, const char* mode) {
    const std::wstring widePath = WideText(path);
    const std::wstring wideMode = WideText(mode != nullptr ? mode : "");
    if (widePath.empty() || wideMode.empty()) return nullptr;
    const size_t x = wideMode.find(L'x');
    if (x == std::wstring::npos) return _wfopen(widePath.c_str(), wideMode.c_str());
    // The C runtime that MinGW links (msvcrt) does not know the "x" of C11: it opens and
    // truncates a file that stands at the name. "x" is what keeps a write from going through a
    // file or link planted at a predictable name, so it is made here from an exclusive create
    // (which fails with EEXIST when anything stands there) and a stream on that descriptor.
    std::wstring streamMode = wideMode;
    streamMode.erase(x, 1);
    if (streamMode.empty() || streamMode[0] != L'w') return nullptr;
    int flags = _O_CREAT | _O_EXCL;
    flags |= streamMode.find(L'+') != std::wstring::npos ? _O_RDWR : _O_WRONLY;
    flags |= streamMode.find(L'b') != std::wstring::npos ? _O_BINARY : _O_TEXT;
    const int fd = _wopen(widePath.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    FILE* f = _wfdopen(fd, streamMode.c_str());
    if (f == nullptr) {
        _close(fd);
        _wremove(widePath.c_str());  // made just now by this call
    }
    return f;
}

int64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(WideText(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                data.nFileSizeLow);
}

bool FileExists(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExW(WideText(path).c_str(), GetFileExInfoStandard, &data) &&
           (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CreateDirectories(const std::string& path) {
    // The path is converted once. Walk up to the first level that exists, remembering the
    // missing ones by length (each parent is a prefix of its child), then make them top down: the
    // same levels in the same order as making each parent first. Each level goes to the system by
    // ending the text there for the call, so a path from an archive entry name with tens of
    // thousands of levels takes time and memory in proportion to its length, without recursion.
    if (path.empty()) return true;
    std::wstring wide = WideText(path);
    if (wide.empty()) return false;
    // Runs `call` on the level of `length` units: the text ends there for the call.
    auto onLevel = [&wide](size_t length, auto call) {
        if (length == wide.size()) return call();
        const wchar_t kept = wide[length];
        wide[length] = L'\0';
        const bool result = call();
        wide[length] = kept;
        return result;
    };
    auto isDirectory = [&](size_t length) {
        // No longer path exists: the system refuses it without looking.
        return length <= kLongestPath && onLevel(length, [&] { return IsDirectory(wide); });
    };
    std::vector<size_t> missing;  // deepest first
    size_t level = wide.size();
    while (level > 0 && !isDirectory(level)) {
        missing.push_back(level);
        const size_t parent = DirNameLength(wide, level);
        if (parent == 0 || parent >= level) break;  // no parent, or a root
        level = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Also fails when someone made the folder in the meantime, which is success; a regular
        // file of that name is not.
        const bool made = *it <= kLongestPath && onLevel(*it, [&] {
            return CreateDirectoryW(wide.c_str(), nullptr) || IsDirectory(wide);
        });
        if (!made) return false;
    }
    return true;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(WideText(path).c_str()) != 0; }

bool RenameFile(const std::string& from, const std::string& to) {
    return MoveFileExW(WideText(from).c_str(), WideText(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

PathKind PathKindNoFollow(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WideText(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Missing
                                                                              : PathKind::Other;
    }
    // A symbolic link or junction is a reparse point; its own attributes are reported, not its
    // target's.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::Link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Directory;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::Other;
    return PathKind::File;
}

bool MakeDirectoryNoFollow(const std::string& path) {
    // CreateDirectoryW fails on anything standing at `path`, a link included; the check refuses
    // a link to a folder.
    CreateDirectoryW(WideText(path).c_str(), nullptr);
    return PathKindNoFollow(path) == PathKind::Directory;
}

bool RenameFileNoReplace(const std::string& from, const std::string& to) {
    // Without the replace flag MoveFileExW fails when anything stands at `to`.
    return MoveFileExW(WideText(from).c_str(), WideText(to).c_str(), 0) != 0;
}

int64_t FreeDiskSpace(const std::string& folder) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(WideText(folder).c_str(), &available, nullptr, nullptr)) return -1;
    if (available.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return INT64_MAX;
    return static_cast<int64_t>(available.QuadPart);
}

std::string TempDirectory() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // On success the length leaves out the terminator; a buffer too small gives the size needed.
    if (length == 0 || length > MAX_PATH) return ".";
    std::string dir = Utf16ToUtf8(std::u16string(buffer, buffer + length));
    while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

std::string JoinPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    const char last = a.back();
    if (last == '/' || last == '\\') return a + b;
    std::string out;
    out.reserve(a.size() + 1 + b.size());
    out += a;
    out += '\\';
    out += b;
    return out;
}

std::string NativeSeparators(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

}  // namespace dawp
