// Windows bodies of the file functions (core/files_posix.cpp holds the POSIX ones). Paths stay
// UTF-8 everywhere else; they become UTF-16 right before each wide-character system call, so
// folders and files with non-ASCII names work. SeekFile and ListDirectory have no Windows body:
// nothing in this build calls them.
#include "core/files.h"

#include "platform/windows/wide_text.h"

#include <cstdint>
#include <cstdio>

namespace dawp {

namespace {

bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

FILE* OpenFile(const std::string& path, const char* mode) {
    const std::wstring widePath = WideText(path);
    const std::wstring wideMode = WideText(mode != nullptr ? mode : "");
    if (widePath.empty() || wideMode.empty()) return nullptr;
    return _wfopen(widePath.c_str(), wideMode.c_str());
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
    // Walk up to the first level that exists, remembering the missing ones, then make them top
    // down: the same levels in the same order as making each parent first, without recursing
    // once per level of a path that may come from an archive entry name.
    std::vector<std::string> missing;  // deepest first
    std::string level = path;
    while (!level.empty() && !IsDirectory(WideText(level))) {
        std::string parent = DirName(level);
        missing.push_back(std::move(level));
        if (parent.empty() || parent.size() >= missing.back().size()) break;  // none, or a root
        level = std::move(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const std::wstring dir = WideText(*it);
        // Also fails when someone made the folder in the meantime, which is success; a regular
        // file of that name is not.
        if (!CreateDirectoryW(dir.c_str(), nullptr) && !IsDirectory(dir)) return false;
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
