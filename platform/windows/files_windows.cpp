// Windows bodies of the file functions (core/files_posix.cpp holds the POSIX ones). Paths stay
// UTF-8 everywhere else; they become UTF-16 right before each wide-character system call, so
// folders and files with non-ASCII names work. SeekFile and ListDirectory have no Windows body:
// nothing in this build calls them.
#include "core/files.h"

#include "platform/windows/wide_text.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <sys/stat.h>
#include <winternl.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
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
    if (pos == 0) return 1;                     // "/a" -> "/"
    if (pos == 2 && path[1] == L':') return 3;  // "C:\x" -> "C:\"
    return pos;
}

// A held folder's handle: it may list, pass through and read attributes, and it shares reading and
// writing but not deletion, so the folder cannot be renamed or removed while it is held.
constexpr DWORD kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The attributes of the file object behind `handle`; INVALID_FILE_ATTRIBUTES when unknown.
DWORD HandleAttributes(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(handle, &info) ? info.dwFileAttributes
                                                     : INVALID_FILE_ATTRIBUTES;
}

// True for attributes of a real folder: a folder and no reparse point (link or junction).
bool IsRealFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// What attributes show, without following a link: a symbolic link or junction is a reparse point,
// and its own attributes are reported, not its target's.
PathKind KindOfAttributes(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::Link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Directory;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::Other;
    return PathKind::File;
}

// The system calls that work on a name relative to a folder's handle (the native layer's
// NtCreateFile, which the wide-character calls use inside, and NtQueryDirectoryFile). ntdll is
// loaded in every process; its functions are looked up by name, so that the plug-in's import
// table keeps to KERNEL32, the C runtime and USER32.
class RelativeCalls {
public:
    static const RelativeCalls& Get() {
        static const RelativeCalls calls;
        return calls;
    }

    bool ready = false;
    decltype(&NtCreateFile) create = nullptr;
    NTSTATUS(NTAPI* queryDirectory)
    (HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS, BOOLEAN,
     PUNICODE_STRING, BOOLEAN) = nullptr;

private:
    RelativeCalls() {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll == nullptr) return;
        create = reinterpret_cast<decltype(create)>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
        queryDirectory = reinterpret_cast<decltype(queryDirectory)>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryDirectoryFile")));
        ready = create != nullptr && queryDirectory != nullptr;
    }
};

// A name inside the folder `root`, as the native calls take it: compared ignoring letter case, as
// the wide-character calls compare names; the empty name is the folder itself. Refers to `name`,
// which must outlive it.
class RelativeName {
public:
    RelativeName(HANDLE root, const std::wstring& name) {
        text_.Length = text_.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
        text_.Buffer = const_cast<PWSTR>(name.c_str());
        InitializeObjectAttributes(&attributes_, &text_, OBJ_CASE_INSENSITIVE, root, nullptr);
    }
    RelativeName(const RelativeName&) = delete;
    RelativeName& operator=(const RelativeName&) = delete;
    POBJECT_ATTRIBUTES get() { return &attributes_; }

private:
    UNICODE_STRING text_;
    OBJECT_ATTRIBUTES attributes_;
};

// `name` as a path names it: a path drops the trailing dots and blanks of its last piece, so a
// folder made relative to its parent under the same name must be made without them too.
std::string PathPiece(std::string name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    return name;
}

// The longest name the native calls take, in UTF-16 units (the length is kept in 16 bits of bytes).
constexpr size_t kLongestName = 32767;

// What stands at `name` inside the folder `root`, links not followed: the folder's own entry for
// the name, read from a new handle of the folder (a handle keeps the name it was first asked
// for). Wine reports a Unix link to a folder there as a reparse point, which the handle of the
// link does not show (it is its target's), a link to a file as a file and a dangling link as no
// entry. A name with a wildcard would match other entries: no such name is a file's.
PathKind KindAt(HANDLE root, const std::wstring& name) {
    const RelativeCalls& nt = RelativeCalls::Get();
    if (!nt.ready || name.empty() || name.size() > kLongestName ||
        name.find_first_of(L"*?<>\"") != std::wstring::npos) {
        return PathKind::Unknown;
    }
    const std::wstring none;
    RelativeName self(root, none);
    HANDLE folder = nullptr;
    IO_STATUS_BLOCK io;
    if (nt.create(&folder, FILE_LIST_DIRECTORY | SYNCHRONIZE, self.get(), &io, nullptr, 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                  FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0) < 0) {
        return PathKind::Unknown;
    }
    UNICODE_STRING mask;
    mask.Length = mask.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    mask.Buffer = const_cast<PWSTR>(name.c_str());
    // Room for the entry and its name, which differs from `name` in letter case at most.
    std::vector<LONGLONG> found(
        (sizeof(FILE_DIRECTORY_INFORMATION) + mask.Length + sizeof(LONGLONG)) / sizeof(LONGLONG));
    const NTSTATUS status = nt.queryDirectory(folder, nullptr, nullptr, nullptr, &io, found.data(),
                                              static_cast<ULONG>(found.size() * sizeof(LONGLONG)),
                                              FileDirectoryInformation, TRUE, &mask, TRUE);
    CloseHandle(folder);
    if (status == static_cast<NTSTATUS>(0xC000000FL) ||  // no such file
        status == static_cast<NTSTATUS>(0x80000006L)) {  // no more files
        return PathKind::Missing;
    }
    if (status < 0) return PathKind::Unknown;
    return KindOfAttributes(
        reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(found.data())->FileAttributes);
}

// What a private folder needs from the system's security functions. They live in ADVAPI32, which
// the plug-in does not import (it may import KERNEL32, the C runtime and USER32 alone): the
// library is taken from the system folder when first needed. Without any of it, no folder can be
// made private and none is.
class PrivateFolderSecurity {
public:
    static const PrivateFolderSecurity& Get() {
        static const PrivateFolderSecurity security;
        return security;
    }

    // True when every function was found and the descriptor below was built.
    bool ready = false;
    // Protected from inheritance, one entry: full access for this user, passed on to everything
    // inside.
    PSECURITY_DESCRIPTOR descriptor = nullptr;

    // True when the owner of the object behind `handle` is this user, or the default owner of
    // what this process makes (an elevated administrator's objects belong to the Administrators
    // group).
    bool OwnedByThisUser(HANDLE handle) const {
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR held = nullptr;
        if (getSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                            nullptr, nullptr, &held) != ERROR_SUCCESS) {
            return false;
        }
        const std::string ownerBytes = SidBytes(owner);
        LocalFree(held);
        return !ownerBytes.empty() && (ownerBytes == user || ownerBytes == defaultOwner);
    }

    // Gives the object behind `handle` the private descriptor.
    bool MakePrivate(HANDLE handle) const {
        return setKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, descriptor) != 0;
    }

private:
    PrivateFolderSecurity() {
        HMODULE library = GetModuleHandleW(L"advapi32.dll");
        if (library == nullptr) {
            library = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        }
        if (library == nullptr) return;
        const bool found = Find(library, "OpenProcessToken", openProcessToken) &&
                           Find(library, "GetTokenInformation", getTokenInformation) &&
                           Find(library, "ConvertSidToStringSidW", convertSidToStringSid) &&
                           Find(library, "ConvertStringSecurityDescriptorToSecurityDescriptorW",
                                convertStringSecurityDescriptor) &&
                           Find(library, "GetSecurityInfo", getSecurityInfo) &&
                           Find(library, "SetKernelObjectSecurity", setKernelObjectSecurity);
        if (!found) return;
        HANDLE token = nullptr;
        if (!openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        const std::vector<uint8_t> userInfo = TokenInformation(token, TokenUser);
        const std::vector<uint8_t> ownerInfo = TokenInformation(token, TokenOwner);
        CloseHandle(token);
        if (userInfo.empty() || ownerInfo.empty()) return;
        const PSID userSid = reinterpret_cast<const TOKEN_USER*>(userInfo.data())->User.Sid;
        user = SidBytes(userSid);
        defaultOwner = SidBytes(reinterpret_cast<const TOKEN_OWNER*>(ownerInfo.data())->Owner);
        LPWSTR userText = nullptr;
        if (user.empty() || !convertSidToStringSid(userSid, &userText)) return;
        // D: the access list, P: protected, A;OICI;FA: full access allowed, inherited by files
        // and folders inside.
        const std::wstring text = std::wstring(L"D:P(A;OICI;FA;;;") + userText + L")";
        LocalFree(userText);
        // The descriptor lives as long as the process.
        ready = convertStringSecurityDescriptor(text.c_str(), SDDL_REVISION_1, &descriptor,
                                                nullptr) != 0;
    }

    template <class Function>
    static bool Find(HMODULE library, const char* name, Function& function) {
        const FARPROC address = GetProcAddress(library, name);
        function = reinterpret_cast<Function>(reinterpret_cast<void*>(address));
        return address != nullptr;
    }

    std::vector<uint8_t> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) const {
        DWORD size = 0;
        getTokenInformation(token, kind, nullptr, 0, &size);
        std::vector<uint8_t> bytes(size);
        if (size == 0 || !getTokenInformation(token, kind, bytes.data(), size, &size)) return {};
        return bytes;
    }

    // A SID's bytes, for comparing: its revision, its count of sub-authorities, six bytes of
    // authority and four bytes per sub-authority.
    static std::string SidBytes(PSID sid) {
        if (sid == nullptr) return std::string();
        const auto* bytes = static_cast<const char*>(sid);
        return std::string(bytes, 8 + 4 * static_cast<size_t>(static_cast<uint8_t>(bytes[1])));
    }

    decltype(&OpenProcessToken) openProcessToken = nullptr;
    decltype(&GetTokenInformation) getTokenInformation = nullptr;
    decltype(&ConvertSidToStringSidW) convertSidToStringSid = nullptr;
    decltype(&ConvertStringSecurityDescriptorToSecurityDescriptorW)
        convertStringSecurityDescriptor = nullptr;
    decltype(&GetSecurityInfo) getSecurityInfo = nullptr;
    decltype(&SetKernelObjectSecurity) setKernelObjectSecurity = nullptr;
    std::string user;          // this user's SID, as SidBytes
    std::string defaultOwner;  // the owner given to what this process makes, as SidBytes
};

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
                                                                              : PathKind::Unknown;
    }
    return KindOfAttributes(attributes);
}

HeldFolder::HeldFolder(intptr_t handle, std::string path)
    : handle_(handle), path_(std::move(path)), reach_(path_) {}

void HeldFolder::Close() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
    path_.clear();
    reach_.clear();
}

HeldFolder HeldFolder::Open(const std::string& path) {
    const HANDLE handle =
        CreateFileW(WideText(path.empty() ? "." : path).c_str(), kFolderAccess, kFolderShare,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return HeldFolder();
    if ((HandleAttributes(handle) & FILE_ATTRIBUTE_DIRECTORY) == 0) {  // also when unknown
        CloseHandle(handle);
        return HeldFolder();
    }
    return HeldFolder(reinterpret_cast<intptr_t>(handle), path);
}

HeldFolder HeldFolder::MakeFolder(const std::string& name, bool* made) const {
    if (made) *made = false;
    const RelativeCalls& nt = RelativeCalls::Get();
    if (!IsOpen() || !nt.ready || !IsSafeFileName(name)) return HeldFolder();
    const std::string piece = PathPiece(name);
    const std::wstring wide = WideText(piece);
    if (wide.empty() || wide.size() > kLongestName) return HeldFolder();
    const HANDLE parent = reinterpret_cast<HANDLE>(handle_);
    // The level itself, not what a reparse point at it leads to (on Windows: wine opens the
    // target of a Unix link whatever it is asked).
    const ULONG options =
        FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT;
    HANDLE child = nullptr;
    IO_STATUS_BLOCK io;
    RelativeName at(parent, wide);
    // Fails when anything stands there already, a link (dangling or not) included.
    NTSTATUS status =
        nt.create(&child, kFolderAccess, at.get(), &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                  kFolderShare, FILE_CREATE, options, nullptr, 0);
    const bool created = status >= 0;
    if (!created) {
        if (status != static_cast<NTSTATUS>(0xC0000035L)) return HeldFolder();  // not a collision
        // Taken only when the name shows a real folder before and after it is opened, and the
        // handle does too: wine's handle of a link is its target's, with no reparse point, while
        // the attributes of the name show one.
        if (KindAt(parent, wide) != PathKind::Directory) return HeldFolder();
        status = nt.create(&child, kFolderAccess, at.get(), &io, nullptr, 0, kFolderShare,
                           FILE_OPEN, options, nullptr, 0);
        if (status < 0) return HeldFolder();
        if (!IsRealFolder(HandleAttributes(child)) || KindAt(parent, wide) != PathKind::Directory) {
            CloseHandle(child);
            return HeldFolder();
        }
    }
    if (made) *made = created;
    return HeldFolder(reinterpret_cast<intptr_t>(child), JoinSystemPath(path_, piece));
}

PathKind HeldFolder::KindOf(const std::string& name) const {
    if (!IsOpen()) return PathKind::Unknown;
    return KindAt(reinterpret_cast<HANDLE>(handle_), WideText(PathPiece(name)));
}

bool HeldFolder::RemoveEmptyFolder(const std::string& name) const {
    // By path: the held levels above cannot be replaced meanwhile.
    return IsOpen() && RemoveDirectoryW(WideText(JoinSystemPath(path_, name)).c_str()) != 0;
}

bool MakePrivateDirectories(const std::string& base, const std::vector<std::string>& names,
                            HeldFolder* last) {
    const PrivateFolderSecurity& security = PrivateFolderSecurity::Get();
    if (!security.ready) return false;
    std::string path = base;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (const std::string& name : names) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        // The system reads some names as others (". " as ".", "CON" as a device): only names
        // that stand for themselves.
        if (!IsSafeFileName(name)) return false;
        path = JoinPath(path, name);
        const std::wstring wide = WideText(path);
        SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), security.descriptor, FALSE};
        // Fails when anything stands there already (a link or junction included); the checks
        // below decide.
        if (!CreateDirectoryW(wide.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
        // The level itself, not what a reparse point at it leads to. Under wine the handle is the
        // target of a Unix link at the name, with no reparse point; the name's attributes show
        // one, so they are checked too, before the level is opened and after.
        if (!IsRealFolder(GetFileAttributesW(wide.c_str()))) return false;
        handle = CreateFileW(wide.c_str(), kFolderAccess | READ_CONTROL | WRITE_DAC, kFolderShare,
                             nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        const bool ok = IsRealFolder(HandleAttributes(handle)) &&
                        IsRealFolder(GetFileAttributesW(wide.c_str())) &&
                        security.OwnedByThisUser(handle) && security.MakePrivate(handle);
        if (!ok) {
            CloseHandle(handle);
            return false;
        }
    }
    if (last == nullptr) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        return true;
    }
    *last = handle != INVALID_HANDLE_VALUE ? HeldFolder(reinterpret_cast<intptr_t>(handle), path)
                                           : HeldFolder::Open(base);
    return last->IsOpen();
}

bool RenameFileNoReplace(const std::string& from, const std::string& to, bool* taken) {
    if (taken) *taken = false;
    const std::wstring wideFrom = WideText(from);
    const std::wstring wideTo = WideText(to);
    // A new name by a hard link fails when anything stands at `to`. MoveFileExW without the
    // replace flag would do on Windows, but wine takes a dangling link for a free name there and
    // replaces it.
    if (CreateHardLinkW(wideTo.c_str(), wideFrom.c_str(), nullptr)) {
        DeleteFileW(wideFrom.c_str());
        return true;
    }
    DWORD error = GetLastError();
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
        // A file system without hard links (FAT): MoveFileExW without the replace flag fails when
        // anything stands at `to`.
        if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), 0)) return true;
        error = GetLastError();
    }
    if (taken) *taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    return false;
}

bool PathWithinSystemLimit(const std::string& path) {
    // The wide-character calls take longer paths only in a process that opted in to them.
    return Utf8ToUtf16(path).size() < MAX_PATH;
}

int64_t FreeDiskSpace(const std::string& folder, int64_t* total) {
    if (total) *total = -1;
    ULARGE_INTEGER available;
    ULARGE_INTEGER size;  // what this user may fill (quotas apply)
    if (!GetDiskFreeSpaceExW(WideText(folder).c_str(), &available, &size, nullptr)) return -1;
    const auto bytes = [](ULARGE_INTEGER count) {
        return count.QuadPart > static_cast<ULONGLONG>(INT64_MAX)
                   ? INT64_MAX
                   : static_cast<int64_t>(count.QuadPart);
    };
    if (total) *total = bytes(size);
    return bytes(available);
}

bool GetFileIdentity(const std::string& path, FileIdentity& identity) {
    // Opened for its attributes alone, with every kind of sharing, so that a file another program
    // holds open is looked at too; a folder needs the backup-semantics flag to be opened at all.
    const HANDLE handle = CreateFileW(WideText(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!ok) return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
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

const char kNativeSeparator = '\\';

}  // namespace dawp
