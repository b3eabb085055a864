// POSIX bodies of the file functions that the Windows build replaces (platform/windows/), and the
// two that exist only here (SeekFile, ListDirectory).
#include "core/files.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace dawp {

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The length of DirName(path.substr(0, length)): a path's folder is always a prefix of it, so
// walking up a path needs no copies.
size_t DirNameLength(const std::string& path, size_t length) {
    if (length == 0) return 0;
    const size_t pos = path.find_last_of("/\\", length - 1);
    if (pos == std::string::npos) return 0;
    if (pos == 0) return 1;                    // "/a" -> "/"
    if (pos == 2 && path[1] == ':') return 3;  // "C:\x" -> "C:\"
    return pos;
}

}  // namespace

FILE* OpenFile(const std::string& path, const char* mode) { return fopen(path.c_str(), mode); }

bool SeekFile(FILE* f, int64_t offset) {
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t FileSize(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool FileExists(const std::string& path) { return FileSize(path) >= 0; }

bool CreateDirectories(const std::string& path) {
    // Walk up to the first level that exists, remembering the missing ones (by length: each parent
    // is a prefix of its child), then make them top down. A loop, not recursion: the path may come
    // from an archive entry name with tens of thousands of levels.
    std::vector<size_t> missing;  // deepest first
    std::string level = path;
    while (!level.empty() && !IsDirectory(level)) {
        missing.push_back(level.size());
        const size_t parent = DirNameLength(level, level.size());
        if (parent == 0 || parent == level.size()) break;  // no parent, or a root
        level.resize(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const std::string dir = path.substr(0, *it);
        // mkdir also fails when someone made the folder in the meantime; that is success. A regular
        // file of that name is not.
        if (mkdir(dir.c_str(), 0777) != 0 && !IsDirectory(dir)) return false;
    }
    return true;
}

bool ListDirectory(const std::string& folder, std::vector<std::string>& names,
                   std::vector<bool>& isDir) {
    names.clear();
    isDir.clear();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        isDir.push_back(IsDirectory(JoinPath(folder, name)));
        names.push_back(name);
    }
    closedir(dir);
    return true;
}

bool RemoveFile(const std::string& path) { return remove(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

namespace {

// What stands at `name` in the folder `dir` (AT_FDCWD: the current one), links not followed.
PathKind KindAt(int dir, const char* name) {
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Unknown;
    }
    if (S_ISLNK(st.st_mode)) return PathKind::Link;
    if (S_ISDIR(st.st_mode)) return PathKind::Directory;
    if (S_ISREG(st.st_mode)) return PathKind::File;
    return PathKind::Other;
}

// The flags that open a folder to work from: O_NOFOLLOW, where given, refuses a link at the name
// itself, and O_DIRECTORY anything but a folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

#if defined(__linux__)
// "/proc/self/fd/<fd>", which the system resolves from the descriptor, not from the folder's
// names; "" when /proc does not show this process's descriptors (it may not be mounted in a
// container). That is checked once, on the root folder, by comparing what the path leads to with
// what the descriptor holds.
std::string DescriptorPath(int fd) {
    static const bool usable = [] {
        const int root = open("/", kFolderFlags);
        if (root < 0) return false;
        struct stat byPath;
        struct stat byDescriptor;
        const bool same = stat(("/proc/self/fd/" + std::to_string(root)).c_str(), &byPath) == 0 &&
                          fstat(root, &byDescriptor) == 0 && byPath.st_dev == byDescriptor.st_dev &&
                          byPath.st_ino == byDescriptor.st_ino;
        close(root);
        return same;
    }();
    return usable ? "/proc/self/fd/" + std::to_string(fd) : std::string();
}
#endif

}  // namespace

PathKind PathKindNoFollow(const std::string& path) { return KindAt(AT_FDCWD, path.c_str()); }

HeldFolder::HeldFolder(intptr_t handle, std::string path)
    : handle_(handle), path_(std::move(path)) {
#if defined(__linux__)
    reach_ = DescriptorPath(static_cast<int>(handle_));
#endif
    if (reach_.empty()) reach_ = path_;
}

void HeldFolder::Close() {
    if (handle_ != -1) close(static_cast<int>(handle_));
    handle_ = -1;
    path_.clear();
    reach_.clear();
}

HeldFolder HeldFolder::Open(const std::string& path) {
    const int fd = open(path.empty() ? "." : path.c_str(), kFolderFlags);
    return fd < 0 ? HeldFolder() : HeldFolder(fd, path);
}

HeldFolder HeldFolder::MakeFolder(const std::string& name, bool* made) const {
    if (made) *made = false;
    if (!IsOpen() || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos) {
        return HeldFolder();
    }
    const int parent = static_cast<int>(handle_);
    // mkdirat never follows a link at the name: it fails with EEXIST, and the open refuses it.
    const bool created = mkdirat(parent, name.c_str(), 0777) == 0;
    const int fd = openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0) {
        if (created) unlinkat(parent, name.c_str(), AT_REMOVEDIR);
        return HeldFolder();
    }
    if (made) *made = created;
    return HeldFolder(fd, JoinSystemPath(path_, name));
}

PathKind HeldFolder::KindOf(const std::string& name) const {
    return IsOpen() ? KindAt(static_cast<int>(handle_), name.c_str()) : PathKind::Unknown;
}

bool HeldFolder::RemoveEmptyFolder(const std::string& name) const {
    return IsOpen() && unlinkat(static_cast<int>(handle_), name.c_str(), AT_REMOVEDIR) == 0;
}

bool MakePrivateDirectories(const std::string& base, const std::vector<std::string>& names,
                            HeldFolder* last) {
    // Each level is reached from the open folder above it, so what is checked is what the next
    // level is made in: a link swapped in between a check and the next step is never followed.
    int dir = open(base.c_str(), kFolderFlags);
    if (dir < 0) return false;
    std::string path = base;
    bool ok = true;
    for (const std::string& name : names) {
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of("/\\") != std::string::npos) {
            ok = false;
            break;
        }
        // Fails when anything stands there already (a link included); the checks below decide.
        mkdirat(dir, name.c_str(), 0700);
        const int next = openat(dir, name.c_str(), kFolderFlags | O_NOFOLLOW);
        close(dir);
        dir = next;
        path = JoinSystemPath(path, name);
        struct stat st;
        if (dir < 0 || fstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
            ok = false;
            break;
        }
        // A folder of this user's that others may enter (made by an older version, or under a loose
        // umask) is narrowed rather than refused.
        if ((st.st_mode & 07777) != 0700 && fchmod(dir, 0700) != 0) {
            ok = false;
            break;
        }
    }
    if (ok && last) {
        *last = HeldFolder(dir, path);
        return true;
    }
    if (dir >= 0) close(dir);
    return ok;
}

bool RenameFileNoReplace(const std::string& from, const std::string& to, bool* taken) {
    if (taken) *taken = false;
    // A hard link fails when anything stands at `to` and never follows a link there.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return true;
    }
    bool renamed = false;
    if (errno != EEXIST) {
        // File systems without hard links: the system's own exclusive rename where there is one.
#if defined(__linux__) && defined(RENAME_NOREPLACE)
        renamed = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
        renamed = renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0;
#else
        errno = ENOSYS;
#endif
    }
    if (taken && !renamed) *taken = errno == EEXIST;
    return renamed;
}

bool PathWithinSystemLimit(const std::string& path) { return path.size() < PATH_MAX; }

int64_t FreeDiskSpace(const std::string& folder, int64_t* total) {
    if (total) *total = -1;
    struct statvfs st;
    if (statvfs(folder.c_str(), &st) != 0) return -1;
    const auto bytes = [&st](fsblkcnt_t blocks) {
        const long double count = static_cast<long double>(blocks) * st.f_frsize;
        return count >= 9.2e18L ? INT64_MAX : static_cast<int64_t>(count);
    };
    if (total) *total = bytes(st.f_blocks);
    return bytes(st.f_bavail);
}

bool GetFileIdentity(const std::string& path, FileIdentity& identity) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    identity.volume = static_cast<uint64_t>(st.st_dev);
    identity.index = static_cast<uint64_t>(st.st_ino);
    return true;
}

std::string TempDirectory() {
    const char* dir = getenv("TMPDIR");
    if (dir != nullptr && dir[0] != '\0') return dir;
    return "/tmp";
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

const char kNativeSeparator = '/';

}  // namespace dawp
