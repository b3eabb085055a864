#pragma once
// Files and paths. Every file-system access and every path manipulation goes through these.
//
// Paths are UTF-8. Both '/' and '\' count as separators when a path read from a document is taken
// apart, so paths from either platform work on both; a separator this code inserts is '/' (POSIX)
// or '\' (Windows). A path the system gave us (the imported archive's own path) names real files:
// the System... functions take it apart at this system's separators alone.
// Failure is a plain result (false, -1, null, the empty string): nothing here throws (other than
// std::bad_alloc), prints or keeps the system error code; callers make the messages.
//
// OpenFile, FileSize, FileExists, CreateDirectories, RemoveFile, RenameFile, TempDirectory and
// ProcessId have one body per platform, and kNativeSeparator one value (files_posix.cpp here,
// platform/windows/ on Windows). SeekFile and ListDirectory exist only in the POSIX build.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace dawp {

// ---- File access -------------------------------------------------------------------------------

// fopen with the path and the C mode unchanged; null on failure. The caller closes the file. A
// mode with "x" ("wbx") creates a new file or fails (errno EEXIST when anything, a link included,
// stands at the name), on Windows as well.
FILE* OpenFile(const std::string& path, const char* mode);

#if !defined(_WIN32)
// Seeks to an absolute offset from the start; true on success.
bool SeekFile(FILE* f, int64_t offset);
#endif

// Reads the whole file into `out` (replacing its contents). Fails on a file that cannot be opened,
// on a directory and on a read error; `out` is then left exactly as it was.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out);

// Writes `size` bytes as the complete new contents of `path` (creating or replacing it). The bytes
// go to a temporary file beside the target, which is renamed over the target only once everything
// was written and closed; on any failure the temporary is removed and an existing target is left
// untouched. A count of 0 makes an empty file.
bool WriteFileBytes(const std::string& path, const void* data, size_t size);

// The same write-then-rename for files produced piece by piece (an extracted archive entry, a
// streamed export). OpenTempFileBeside creates a new, empty temporary file in the folder of
// `target` (never reusing an existing file or following a link: a name that is taken is skipped),
// opened "wb", and returns it with its name in `tempPath`: "<target>.<process id>-<n>.tmp", the
// id in eight hex digits and n counting the process's temporary names; null on failure. Then
// exactly one of:
//  - CommitTempFile: flushes and closes `f`, and renames `tempPath` over `target`. True only when
//    all of that succeeded; otherwise the temporary is removed and `target` is untouched.
//  - DiscardTempFile: closes `f` and removes `tempPath` (after a failed write, for example).
FILE* OpenTempFileBeside(const std::string& target, std::string& tempPath);
bool CommitTempFile(FILE* f, const std::string& tempPath, const std::string& target);
void DiscardTempFile(FILE* f, const std::string& tempPath);

// Size in bytes; -1 for a missing path or a directory.
int64_t FileSize(const std::string& path);

// True for an existing file (or other non-directory); false for a directory or a missing path.
bool FileExists(const std::string& path);

// Makes a folder and its missing parents. True when the folder exists afterwards (also when it
// already did, and for the empty path); false when a level cannot be made, for example because a
// regular file holds its name. Parents made before such a failure stay.
bool CreateDirectories(const std::string& path);

#if !defined(_WIN32)
// The entries of a folder in the system's order, without "." and "..": their names, and whether
// each is a directory (links followed; an entry that cannot be examined counts as no directory).
// Both vectors are cleared first. False when the folder cannot be opened.
bool ListDirectory(const std::string& folder, std::vector<std::string>& names,
                   std::vector<bool>& isDir);
#endif

// Removes a file; true on success.
bool RemoveFile(const std::string& path);

// Renames `from` to `to`, replacing an existing file `to`; true on success.
bool RenameFile(const std::string& from, const std::string& to);

// The folder for temporary files: $TMPDIR when set and not empty (unchanged, it may end in a
// separator), else "/tmp". On Windows, the system's temporary path without trailing separators.
std::string TempDirectory();

// The id of the calling process.
unsigned long ProcessId();

// ---- Files in a folder that outside input names (extracted media) -------------------------------

// What stands at `path` itself, symbolic links not followed (POSIX lstat). Unknown when the system
// cannot tell (a name piece too long, no permission to look): neither free nor taken.
enum class PathKind { Missing, File, Directory, Link, Other, Unknown };
PathKind PathKindNoFollow(const std::string& path);

// A folder held open by this process (a descriptor on POSIX, a handle on Windows), for making and
// looking at what is inside it without walking the path above it again: each step starts from
// the folder that was checked, so a link put in anywhere above cannot lead it elsewhere, and the
// cost of a step does not grow with the depth. On Windows a held folder cannot be renamed or
// removed until it is closed (it is opened without delete sharing).
class HeldFolder {
public:
    HeldFolder() = default;
    ~HeldFolder() { Close(); }
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // Opens the existing folder `path` (links on the way and at `path` itself are followed: the
    // caller chose it). The empty path is the current folder. Not open on failure.
    static HeldFolder Open(const std::string& path);

    bool IsOpen() const { return handle_ != -1; }
    void Close();

    // Makes the folder `name` inside this one, or takes the real folder that stands there
    // already; never a link, nor a folder reached through one (on Windows a level is refused when
    // either its handle or the attributes of its name show a reparse point, since wine opens a
    // link's target whatever it is asked). `name` must be one piece: not empty, "." or "..", and
    // without '/' (on Windows: IsSafeFileName, and its trailing dots and blanks are dropped, as a
    // path drops them).
    // The result is not open on failure; `made`, when given, says whether this call made it.
    HeldFolder MakeFolder(const std::string& name, bool* made = nullptr) const;

    // What stands at `name` inside this folder, links not followed (as PathKindNoFollow).
    PathKind KindOf(const std::string& name) const;

    // Removes the folder `name` inside this one when it is empty; true on success. On Windows it
    // must not be held open.
    bool RemoveEmptyFolder(const std::string& name) const;

    // The folder's path: as opened, and then each folder's name joined to its parent's
    // (JoinSystemPath). Empty for a folder that is not open.
    const std::string& Path() const { return path_; }

    // A path to this folder for the calls that take one (OpenTempFileBeside, RenameFileNoReplace,
    // FreeDiskSpace, ...). On Linux "/proc/self/fd/<descriptor>", which the system resolves from
    // the descriptor itself, so a name joined to it reaches a file of this very folder however
    // deep it is; elsewhere Path() (on Windows the held levels cannot be replaced meanwhile).
    const std::string& Reach() const { return reach_; }

private:
    friend bool MakePrivateDirectories(const std::string& base,
                                       const std::vector<std::string>& names, HeldFolder* last);
    HeldFolder(intptr_t handle, std::string path);

    intptr_t handle_ = -1;  // the descriptor, or the HANDLE's value; -1 when not open
    std::string path_;
    std::string reach_;
};

// Makes the folders `names` one inside the other below the existing folder `base` (which may be
// reached through links, as the system's temporary folder often is), each private to this user:
// made with access for its owner alone, or, when it already stands, taken only when it is a real
// folder (not a link) that this user owns, and then narrowed to its owner alone. Each name must be
// one plain piece (not empty, ".", ".." or holding a separator; on Windows also IsSafeFileName,
// since the system reads ". " as "." there). Levels are checked without following links at them.
// True when every level is such a folder afterwards; `last`, when given, then holds the last one
// open (the folder `base` itself when `names` is empty).
bool MakePrivateDirectories(const std::string& base, const std::vector<std::string>& names,
                            HeldFolder* last = nullptr);

// Gives the file `from` the name `to` only when nothing stands at `to` (no file, folder or link,
// not even a dangling one); never replaces anything. True on success; on failure `taken`, when
// given, says whether it failed because something stands at `to`.
bool RenameFileNoReplace(const std::string& from, const std::string& to, bool* taken = nullptr);

// True for a path that this system's calls take whole: shorter than PATH_MAX bytes on POSIX, than
// MAX_PATH (260) UTF-16 units on Windows. Folders made from a HeldFolder may lie deeper than that; a file
// there could not be named by its path.
bool PathWithinSystemLimit(const std::string& path);

// True for a name that may become a file or folder name on every system this code runs on: one
// piece (no '/' or '\'), not only dots and blanks ("..", ". " which Windows reads as "."), no ':',
// no control character, and
// not a name that Windows reserves for a device, with or without an extension and trailing
// blanks ("CON", "aux.wav", "COM1 .txt"), in any case.
bool IsSafeFileName(const std::string& piece);

// Bytes that an unprivileged writer may still store in the file system holding `folder`; -1 when
// the system cannot tell. `total`, when given, receives the size of that file system in bytes (-1
// when the system cannot tell).
int64_t FreeDiskSpace(const std::string& folder, int64_t* total = nullptr);

// What a write into a file system of `total` bytes (as FreeDiskSpace gives it) must leave free: a
// tenth of it, and no more than 1 GiB; 0 when the size is not known.
int64_t FreeSpaceMargin(int64_t total);

// Whether `bytes` more can be written where FreeDiskSpace gave `available` and `total` and still
// leave FreeSpaceMargin(total) free. True when the system could not tell (`available` below 0).
bool LeavesFreeSpaceMargin(int64_t bytes, int64_t available, int64_t total);

// ---- Which file a path names --------------------------------------------------------------------

// What tells one file from every other, however a path spells its name: the device and inode
// number on POSIX, the volume serial number and file index on Windows. Two paths name one file
// (through links, "..", doubled or dotted separators, or letter case where the file system ignores
// it) exactly when their identities are equal.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.index == b.index;
}

// The identity of what `path` names, links followed; false when the system cannot tell (a missing
// path, no permission to look). Nothing is read from the file: on Windows it is opened for its
// attributes only.
bool GetFileIdentity(const std::string& path, FileIdentity& identity);

// ---- Path text (no file-system access) ----------------------------------------------------------

// The text before the last separator: "/a/b" -> "/a", "a/b" -> "a", "x" -> "". A root stays whole:
// "/a" -> "/", "C:\x" -> "C:\"; "ab/c" -> "ab".
std::string DirName(const std::string& path);

// The text after the last separator; the whole path when it has none; "" when it ends in one.
std::string FileName(const std::string& path);

// FileName without its extension: cut before the last '.', unless that '.' is the name's first
// byte ("a/b.c.d" -> "b.c", ".bashrc" -> ".bashrc", "name." -> "name").
std::string FileStem(const std::string& path);

// The text after the last '.' of FileName, ASCII-lowered; "" when the name has no '.' or ends in
// one. A leading '.' counts: ".wav" -> "wav".
std::string LowerExtension(const std::string& path);

// The separator this code inserts: '/' (POSIX) or '\' (Windows).
extern const char kNativeSeparator;

// b when a is empty; a + b when a ends in a separator; else a, the native separator and b. No other
// normalisation: an absolute b is still appended.
std::string JoinPath(const std::string& a, const std::string& b);

// True for a path beginning with '/' or '\', or with an ASCII letter followed by ':'.
bool IsAbsolutePath(const std::string& path);

// A-Z become a-z; every other byte (UTF-8 sequences included) is unchanged.
std::string ToLower(std::string text);

// Every separator turned into the native one ('\' -> '/' here, '/' -> '\' on Windows).
std::string NativeSeparators(std::string path);

// Text from a file or from the file system as a console line shows it, so that it cannot end,
// break, reorder or command the line it is printed on: every control character (a byte below
// 0x20, and 0x7F) and every byte that starts no well-formed UTF-8 sequence is written as "\x" and
// two lowercase hex digits ("a\nb" -> "a\x0ab", a lone 0xFF -> "\xff"); the C1 controls
// U+0080-U+009F, the bidirectional controls U+202A-U+202E and U+2066-U+2069 and the separators
// U+2028 and U+2029 as "\u" and four uppercase hex digits ("\u202E"). Everything else is
// unchanged, so text without these comes back byte for byte.
std::string PrintableName(const std::string& name);

// ---- Paths the system gave us (no file-system access) -------------------------------------------

// The same as DirName, FileName, FileStem, JoinPath and NativeSeparators, for a path that the
// system handed over, such as the imported file's own path: only this system's separators count.
// On POSIX that is '/' alone, since '\' is an ordinary byte of a file name there ("x\..\a.b" is
// one name in the current folder); on Windows both '/' and '\' are, as for the functions above.
std::string SystemDirName(const std::string& path);
std::string SystemFileName(const std::string& path);
std::string SystemFileStem(const std::string& path);
std::string JoinSystemPath(const std::string& a, const std::string& b);
// Every separator of this system turned into the native one (no change on POSIX; '/' -> '\' on
// Windows).
std::string SystemSeparators(std::string path);

}  // namespace dawp
