#include "core/files.h"
#include "platform/links.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace dawp;

// ---- Path text
// -----------------------------------------------------------------------------------

struct PathRow {
    std::function<std::string(const std::string&)> fn;
    const char* name;
    const char* input;
    const char* expected;
};

std::string JoinX(const std::string& a) { return JoinPath(a, "x"); }
std::string JoinSystemX(const std::string& a) { return JoinSystemPath(a, "x"); }
std::string Bool(bool b) { return b ? "true" : "false"; }

const PathRow kPathRows[] = {
    {DirName, "DirName", "/a/b", "/a"},
    {DirName, "DirName", "/a", "/"},
    {DirName, "DirName", "/", "/"},
    {DirName, "DirName", "a/b", "a"},
    {DirName, "DirName", "ab/c", "ab"},
    {DirName, "DirName", "C:\\x", "C:\\"},
    {DirName, "DirName", "C:/", "C:/"},
    {DirName, "DirName", "x", ""},
    {DirName, "DirName", "", ""},
    {DirName, "DirName", "a/", "a"},
    {DirName, "DirName", "\\a\\b", "\\a"},
    {DirName, "DirName", "\\a", "\\"},
    {DirName, "DirName", "a\\b/c\\d", "a\\b/c"},
    {DirName, "DirName", "C:\\dir\\file.wav", "C:\\dir"},
    {FileName, "FileName", "dir\\sub/file.WAV", "file.WAV"},
    {FileName, "FileName", "dir/", ""},
    {FileName, "FileName", "name", "name"},
    {FileName, "FileName", "C:\\x\\y.txt", "y.txt"},
    {FileStem, "FileStem", "a/b.c.d", "b.c"},
    {FileStem, "FileStem", ".bashrc", ".bashrc"},
    {FileStem, "FileStem", "name.", "name"},
    {FileStem, "FileStem", ".a.b", ".a"},
    {FileStem, "FileStem", "dir.x/file", "file"},
    {FileStem, "FileStem", "C:\\Songs\\Mix.rpp", "Mix"},
    {LowerExtension, "LowerExtension", "a/B.WaV", "wav"},
    {LowerExtension, "LowerExtension", ".wav", "wav"},
    {LowerExtension, "LowerExtension", "a/b", ""},
    {LowerExtension, "LowerExtension", "name.", ""},
    {LowerExtension, "LowerExtension", "dir.x/file", ""},
    {LowerExtension, "LowerExtension", "x\\Song.DAWproject", "dawproject"},
    {JoinX, "JoinPath(_, x)", "", "x"},
    {JoinX, "JoinPath(_, x)", "a/", "a/x"},
    {JoinX, "JoinPath(_, x)", "a\\", "a\\x"},
#if defined(_WIN32)  // the separator the build inserts
    {JoinX, "JoinPath(_, x)", "a", "a\\x"},
    {[](const std::string& a) { return JoinPath(a, "/abs"); }, "JoinPath(_, /abs)", "a", "a\\/abs"},
    {NativeSeparators, "NativeSeparators", "C:\\x\\y/z", "C:\\x\\y\\z"},
#else
    {JoinX, "JoinPath(_, x)", "a", "a/x"},
    {[](const std::string& a) { return JoinPath(a, "/abs"); }, "JoinPath(_, /abs)", "a", "a//abs"},
    {NativeSeparators, "NativeSeparators", "C:\\x\\y/z", "C:/x/y/z"},
#endif
    {[](const std::string& p) { return Bool(IsAbsolutePath(p)); }, "IsAbsolutePath", "/x", "true"},
    {[](const std::string& p) { return Bool(IsAbsolutePath(p)); }, "IsAbsolutePath", "\\x", "true"},
    {[](const std::string& p) { return Bool(IsAbsolutePath(p)); }, "IsAbsolutePath", "c:", "true"},
    {[](const std::string& p) { return Bool(IsAbsolutePath(p)); }, "IsAbsolutePath", "Z:\\y",
     "true"},
    {[](const std::string& p) { return Bool(IsAbsolutePath(p)); }, "IsAbsolutePath", "", "false"},
    {[](const std::string& p) { return Bool(IsAbsolutePath(p)); }, "IsAbsolutePath", "x", "false"},
    {[](const std::string& p) { return Bool(IsAbsolutePath(p)); }, "IsAbsolutePath", "1:", "false"},
    {[](const std::string& p) { return Bool(IsAbsolutePath(p)); }, "IsAbsolutePath",
     "\xC3\xA9:", "false"},
    {[](const std::string& p) { return Bool(IsAbsolutePath(p)); }, "IsAbsolutePath",
     "\xC3:", "false"},
    {[](const std::string& p) { return Bool(IsAbsolutePath(p)); }, "IsAbsolutePath", "a/b",
     "false"},
    {ToLower, "ToLower", "AbC-Z\xC3\x89@[", "abc-z\xC3\x89@["},
    // Control characters written out for a message; everything else as it was.
    {PrintableName, "PrintableName", "a\nb\r\t\x1f\x7f.wav", "a\\x0ab\\x0d\\x09\\x1f\\x7f.wav"},
    {PrintableName, "PrintableName", "\x01", "\\x01"},
    {PrintableName, "PrintableName", "C:\\x0a \"q\" \xC3\xA9 ~", "C:\\x0a \"q\" \xC3\xA9 ~"},
    {PrintableName, "PrintableName", "", ""},
    // A path the system gave us: '\\' is a separator on Windows alone.
    {SystemDirName, "SystemDirName", "/a/b", "/a"},
    {SystemDirName, "SystemDirName", "/a", "/"},
    {SystemDirName, "SystemDirName", "x", ""},
    {SystemFileName, "SystemFileName", "d/", ""},
    {JoinSystemX, "JoinSystemPath(_, x)", "", "x"},
    {JoinSystemX, "JoinSystemPath(_, x)", "a/", "a/x"},
#if defined(_WIN32)
    {SystemDirName, "SystemDirName", "C:\\d\\a\\b.dawproject", "C:\\d\\a"},
    {SystemDirName, "SystemDirName", "C:\\x", "C:\\"},
    {SystemDirName, "SystemDirName", "C:/d/a\\b", "C:/d/a"},
    {SystemFileName, "SystemFileName", "C:/d\\a.b", "a.b"},
    {SystemFileStem, "SystemFileStem", "C:/d\\x\\..\\evil.dawproject", "evil"},
    {JoinSystemX, "JoinSystemPath(_, x)", "a", "a\\x"},
    {JoinSystemX, "JoinSystemPath(_, x)", "a\\", "a\\x"},
    {SystemSeparators, "SystemSeparators", "C:/x\\y/z", "C:\\x\\y\\z"},
#else
    {SystemDirName, "SystemDirName", "/d/a\\b.dawproject", "/d"},
    {SystemDirName, "SystemDirName", "/d/x\\..\\..\\evil.dawproject", "/d"},
    {SystemDirName, "SystemDirName", "a\\b", ""},
    {SystemDirName, "SystemDirName", "\\a", ""},
    {SystemDirName, "SystemDirName", "/d\\/a", "/d\\"},
    {SystemFileName, "SystemFileName", "/d/a\\b.c", "a\\b.c"},
    {SystemFileStem, "SystemFileStem", "/d/x\\..\\..\\evil.dawproject", "x\\..\\..\\evil"},
    {SystemFileStem, "SystemFileStem", "a\\.b", "a\\"},
    {JoinSystemX, "JoinSystemPath(_, x)", "a", "a/x"},
    {JoinSystemX, "JoinSystemPath(_, x)", "a\\", "a\\/x"},
    {SystemSeparators, "SystemSeparators", "C:/x\\y/z", "C:/x\\y/z"},
#endif
};

TEST(Paths, Table) {
    for (const PathRow& row : kPathRows) {
        SCOPED_TRACE(std::string(row.name) + "(\"" + row.input + "\")");
        EXPECT_EQ(row.fn(row.input), row.expected);
    }
}

// The Windows body reads GetTempPathW: its rows are in platform/windows_bodies_test.cpp.
#if !defined(_WIN32)
TEST(Paths, TempDirectoryFollowsTmpdir) {
    {
        vbtest::ScopedEnv tmp("TMPDIR", "/var/folders/xy/T/");
        EXPECT_EQ(TempDirectory(), "/var/folders/xy/T/");  // unchanged, trailing separator kept
    }
    {
        vbtest::ScopedEnv tmp("TMPDIR", "");
        EXPECT_EQ(TempDirectory(), "/tmp");
    }
    vbtest::ScopedEnv tmp("TMPDIR", nullptr);
    EXPECT_EQ(TempDirectory(), "/tmp");
}
#endif

// ---- File access
// ---------------------------------------------------------------------------------

// A fresh folder for each test, removed afterwards.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = folder_.Path();
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        std::error_code ec;
        // Give back write permission that a test took away, so everything can be removed.
        for (auto it = fs::recursive_directory_iterator(dir_, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    }

    std::string Path(const std::string& name) const { return JoinPath(dir_, name); }

    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream f(path, std::ios::binary);
        f << bytes;
    }
    static std::string Get(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // Names in the folder, sorted.
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    vbtest::TempFolder folder_{"vbfiles"};
    std::string dir_;
};

TEST_F(FilesTest, SizeAndExistence) {
    Put(Path("f"), "12345");
    fs::create_directory(Path("d"));
    EXPECT_EQ(FileSize(Path("f")), 5);
    EXPECT_TRUE(FileExists(Path("f")));
    EXPECT_EQ(FileSize(Path("d")), -1);
    EXPECT_FALSE(FileExists(Path("d")));
    EXPECT_EQ(FileSize(Path("missing")), -1);
    EXPECT_FALSE(FileExists(Path("missing")));
    EXPECT_EQ(OpenFile(Path("missing"), "rb"), nullptr);
}

TEST_F(FilesTest, ReadFileBytesReadsWholeFile) {
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    Put(Path("big"), bytes);
    std::vector<uint8_t> out = {9, 9, 9};
    ASSERT_TRUE(ReadFileBytes(Path("big"), out));
    EXPECT_EQ(std::string(out.begin(), out.end()), bytes);

    Put(Path("empty"), "");
    ASSERT_TRUE(ReadFileBytes(Path("empty"), out));
    EXPECT_TRUE(out.empty());
}

// A failed read must neither report success nor touch the caller's bytes.
TEST_F(FilesTest, ReadFileBytesFailuresLeaveOutUntouched) {
    fs::create_directory(Path("d"));
    const std::vector<uint8_t> before = {1, 2, 3};
    std::vector<uint8_t> out = before;
    EXPECT_FALSE(ReadFileBytes(Path("missing"), out));
    EXPECT_EQ(out, before);
    // fopen of a directory succeeds on Linux (the read fails) and fails on Windows.
    EXPECT_FALSE(ReadFileBytes(Path("d"), out));
    EXPECT_EQ(out, before);
}

TEST_F(FilesTest, WriteFileBytesCreatesAndReplaces) {
    ASSERT_TRUE(WriteFileBytes(Path("f"), nullptr, 0));
    EXPECT_EQ(FileSize(Path("f")), 0);
    ASSERT_TRUE(WriteFileBytes(Path("f"), "longer contents", 15));
    EXPECT_EQ(Get(Path("f")), "longer contents");
    ASSERT_TRUE(WriteFileBytes(Path("f"), "short", 5));
    EXPECT_EQ(Get(Path("f")), "short");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"f"}) << "a temporary file was left behind";

    // A name near the file-system limit still works: the temporary name then is a short one.
    const std::string longName(250, 'n');
    ASSERT_TRUE(WriteFileBytes(Path(longName), "x", 1));
    EXPECT_EQ(Get(Path(longName)), "x");
    EXPECT_EQ(Names(dir_).size(), 2u);
}

// Each failure leaves what was there as it was, and no partial or temporary file behind.
TEST_F(FilesTest, WriteFileBytesFailuresKeepOldContents) {
    fs::create_directory(Path("d"));
    Put(Path("d/inside"), "keep");
    EXPECT_FALSE(WriteFileBytes(Path("missing/f"), "x", 1));
    EXPECT_FALSE(fs::exists(Path("missing")));
    EXPECT_FALSE(WriteFileBytes(Path("d"), "x", 1));  // the target is a directory
    EXPECT_TRUE(fs::is_directory(Path("d")));
    EXPECT_EQ(Names(Path("d")), std::vector<std::string>{"inside"});
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"d"});
    EXPECT_FALSE(WriteFileBytes(Path("d/"), "x", 1));  // a path that names a folder
    EXPECT_EQ(Names(Path("d")), std::vector<std::string>{"inside"});
}

// File modes and a process's file-size limit are POSIX's.
#if !defined(_WIN32)
// Root reads and writes past file modes: these failures are made as an unprivileged user then.
TEST_F(FilesTest, ReadFileBytesOfUnreadableFileFails) {
    Put(Path("secret"), "x");
    chmod(Path("secret").c_str(), 0);
    EXPECT_EQ(vbtest::RunWhereModesHold({dir_, Path("secret")},
                                        [&] {
                                            std::vector<uint8_t> out = {7};
                                            return !ReadFileBytes(Path("secret"), out) &&
                                                   out == std::vector<uint8_t>{7};
                                        }),
              "");
}

TEST_F(FilesTest, WriteFileBytesIntoReadOnlyFolderKeepsOldFile) {
    fs::create_directory(Path("ro"));
    Put(Path("ro/f"), "old");
    chmod(Path("ro").c_str(), 0555);
    // The file itself is writable by its owner: only the folder's mode stops the write.
    EXPECT_EQ(vbtest::RunWhereModesHold({dir_, Path("ro"), Path("ro/f")},
                                        [&] { return !WriteFileBytes(Path("ro/f"), "new", 3); }),
              "");
    EXPECT_EQ(Get(Path("ro/f")), "old");
    EXPECT_EQ(Names(Path("ro")), std::vector<std::string>{"f"});
}

// A full disk, simulated by a file-size limit in a child process: the write fails, the old file
// stays whole and the partial temporary file is removed.
TEST_F(FilesTest, WriteFileBytesOnFullDiskKeepsOldFile) {
    Put(Path("f"), "old contents");
    const std::string big(1 << 20, 'b');
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(WriteFileBytes(Path("f"), big.data(), big.size()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
    EXPECT_EQ(Get(Path("f")), "old contents");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"f"});
}
#endif

TEST_F(FilesTest, TempFileBesideCommitsOrDiscards) {
    Put(Path("target"), "old");
    std::string temp;
    FILE* f = OpenTempFileBeside(Path("target"), temp);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(DirName(temp), dir_);
    fputs("piece one, ", f);
    fputs("piece two", f);
    EXPECT_EQ(Get(Path("target")), "old") << "the target changed before the commit";
    ASSERT_TRUE(CommitTempFile(f, temp, Path("target")));
    EXPECT_EQ(Get(Path("target")), "piece one, piece two");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"target"});

    f = OpenTempFileBeside(Path("target"), temp);
    ASSERT_NE(f, nullptr);
    fputs("half", f);
    DiscardTempFile(f, temp);
    EXPECT_EQ(Get(Path("target")), "piece one, piece two");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"target"});

    // Two open at once get different names.
    std::string temp2;
    f = OpenTempFileBeside(Path("target"), temp);
    FILE* f2 = OpenTempFileBeside(Path("target"), temp2);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f2, nullptr);
    EXPECT_NE(temp, temp2);
    DiscardTempFile(f, temp);
    DiscardTempFile(f2, temp2);

    // A commit that cannot rename (the target is a folder) fails and cleans up.
    fs::create_directory(Path("d"));
    f = OpenTempFileBeside(Path("d"), temp);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(CommitTempFile(f, temp, Path("d")));
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"d", "target"}));

    EXPECT_EQ(OpenTempFileBeside(Path("missing/x"), temp), nullptr);
}

// Temporary names are predictable (the process id and a count), so another local user can plant
// a file or a link at the next one: such a name is skipped, and what stands there is untouched.
TEST_F(FilesTest, TempFileBesideSkipsNamesThatAreTaken) {
    std::string temp;
    FILE* f = OpenTempFileBeside(Path("target"), temp);
    ASSERT_NE(f, nullptr);
    DiscardTempFile(f, temp);
    // "<target>.<pid>-<n>.tmp": the next calls take n + 1, n + 2, ...
    const size_t dash = temp.rfind('-');
    ASSERT_NE(dash, std::string::npos);
    const unsigned long long n = std::stoull(temp.substr(dash + 1));
    const auto nth = [&](unsigned long long k) {
        return temp.substr(0, dash + 1) + std::to_string(n + k) + ".tmp";
    };
    Put(nth(1), "planted");
#if !defined(_WIN32)
    Put(Path("victim"), "victim");
    ASSERT_EQ(symlink(Path("victim").c_str(), nth(2).c_str()), 0);
#else
    Put(nth(2), "planted");
#endif
    f = OpenTempFileBeside(Path("target"), temp);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(temp, nth(3));
    fputs("new", f);
    ASSERT_TRUE(CommitTempFile(f, temp, Path("target")));
    EXPECT_EQ(Get(Path("target")), "new");
    EXPECT_EQ(Get(nth(1)), "planted");
#if !defined(_WIN32)
    EXPECT_EQ(Get(Path("victim")), "victim");
#endif
}

TEST_F(FilesTest, CreateDirectories) {
    fs::create_directory(Path("a"));
    EXPECT_TRUE(CreateDirectories(Path("a/b/c")));
    EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
    EXPECT_TRUE(CreateDirectories(Path("a/b/c")));  // twice: still true
    EXPECT_TRUE(CreateDirectories(""));
    EXPECT_TRUE(CreateDirectories(Path("trailing/")));
    EXPECT_TRUE(fs::is_directory(Path("trailing")));

    Put(Path("file"), "x");
    EXPECT_FALSE(CreateDirectories(Path("file")));
    EXPECT_FALSE(CreateDirectories(Path("file/sub")));
    EXPECT_EQ(Get(Path("file")), "x");
}

// A path with 100,000 levels (from a hostile archive entry, say) is walked without recursion, on
// a 1 MB stack, and in linear time.
TEST_F(FilesTest, CreateDirectoriesOnHugeDepthNeedsNoDeepStack) {
    Put(Path("file"), "x");
    std::string deep = Path("file");
    for (int i = 0; i < 100000; ++i) deep += "/a";
    bool result = true;
    ASSERT_TRUE(vbtest::RunOnSmallStack([&] { result = CreateDirectories(deep); }));
    EXPECT_FALSE(result);
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"file"});

    // A deep path that fits the system's limits is made completely.
#if defined(_WIN32)
    const int fitting = 60;  // a path of up to 260 units, the limit without the long-path prefix
#else
    const int fitting = 500;
#endif
    std::string ok = Path("d");
    for (int i = 0; i < fitting; ++i) ok += "/b";
    EXPECT_TRUE(CreateDirectories(ok));
    EXPECT_TRUE(fs::is_directory(ok));
}

// SeekFile and ListDirectory have no Windows body.
#if !defined(_WIN32)
TEST_F(FilesTest, ListDirectory) {
    Put(Path("f"), "x");
    fs::create_directory(Path("sub"));
    fs::create_directory_symlink(Path("sub"), Path("link"));
    std::vector<std::string> names = {"stale"};
    std::vector<bool> isDir = {true};
    ASSERT_TRUE(ListDirectory(dir_, names, isDir));
    ASSERT_EQ(names.size(), isDir.size());
    std::vector<std::pair<std::string, bool>> entries;
    for (size_t i = 0; i < names.size(); ++i) entries.emplace_back(names[i], isDir[i]);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, bool>>{
                           {"f", false}, {"link", true}, {"sub", true}}));

    EXPECT_FALSE(ListDirectory(Path("missing"), names, isDir));
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(isDir.empty());
}

TEST_F(FilesTest, Seek) {
    Put(Path("b"), "0123456789");
    FILE* f = OpenFile(Path("b"), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(SeekFile(f, 7));
    EXPECT_EQ(fgetc(f), '7');
    EXPECT_FALSE(SeekFile(f, -1));
    fclose(f);
}
#endif

// The pieces that media extraction from an archive is built from: folders made and looked at from
// the folder above, held open.
TEST_F(FilesTest, HeldFoldersMakeLookAndRemoveFromTheFolderAbove) {
    Put(Path("file"), "x");
    EXPECT_EQ(PathKindNoFollow(Path("file")), PathKind::File);
    EXPECT_EQ(PathKindNoFollow(Path("missing")), PathKind::Missing);
    EXPECT_EQ(PathKindNoFollow(Path("missing/below")), PathKind::Missing);
    EXPECT_FALSE(HeldFolder::Open(Path("missing")).IsOpen());
    EXPECT_FALSE(HeldFolder::Open(Path("file")).IsOpen());
    const HeldFolder top = HeldFolder::Open(dir_);
    ASSERT_TRUE(top.IsOpen());
    EXPECT_EQ(top.Path(), dir_);
    EXPECT_EQ(top.KindOf("file"), PathKind::File);
    EXPECT_EQ(top.KindOf("missing"), PathKind::Missing);
#if !defined(_WIN32)  // wine says "not found" for it; Windows refuses the name as invalid
    // A name piece longer than the file system takes can be neither free nor taken.
    EXPECT_EQ(PathKindNoFollow(Path(std::string(300, 'n'))), PathKind::Unknown);
    EXPECT_EQ(top.KindOf(std::string(300, 'n')), PathKind::Unknown);
#endif

    bool made = false;
    HeldFolder d = top.MakeFolder("d", &made);
    ASSERT_TRUE(d.IsOpen());
    EXPECT_TRUE(made);
    EXPECT_EQ(d.Path(), JoinSystemPath(dir_, "d"));
    EXPECT_TRUE(top.MakeFolder("d", &made).IsOpen());  // already there
    EXPECT_FALSE(made);
    EXPECT_FALSE(top.MakeFolder("file", &made).IsOpen());
    EXPECT_FALSE(made);
    EXPECT_EQ(top.KindOf("d"), PathKind::Directory);
    for (const char* name : {"", ".", "..", "x/y"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(top.MakeFolder(name).IsOpen());
    }
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"d", "file"}));

    // A level below, made from the one above; a file made through Reach() is the file at Path().
    HeldFolder e = d.MakeFolder("e", &made);
    ASSERT_TRUE(e.IsOpen());
    EXPECT_EQ(e.Path(), JoinSystemPath(JoinSystemPath(dir_, "d"), "e"));
    Put(JoinSystemPath(e.Reach(), "inside"), "y");
    EXPECT_EQ(Get(JoinSystemPath(e.Path(), "inside")), "y");
    EXPECT_EQ(e.KindOf("inside"), PathKind::File);
    int64_t total = 0;
    EXPECT_GT(FreeDiskSpace(e.Reach(), &total), 0);

    // Only an empty folder goes, and (on Windows) only one that is not held.
    EXPECT_FALSE(top.RemoveEmptyFolder("file"));
    e.Close();
    EXPECT_FALSE(e.IsOpen());
    EXPECT_FALSE(d.RemoveEmptyFolder("e"));
    EXPECT_TRUE(RemoveFile(JoinSystemPath(JoinSystemPath(Path("d"), "e"), "inside")));
    EXPECT_TRUE(d.RemoveEmptyFolder("e"));
    EXPECT_EQ(d.KindOf("e"), PathKind::Missing);
    EXPECT_EQ(Get(Path("file")), "x");
}

// A link is never followed: not at a level made or taken, nor at a name a file is moved to. Under
// wine the links are Unix links, which it shows in its own ways (tests/platform/links.h).
TEST_F(FilesTest, HeldFoldersAndRenamesNeverFollowALink) {
    ASSERT_TRUE(CreateDirectories(Path("outside")));
    vbtest::Links links;
    if (!links.Make(Path("outside"), Path("link")) || !links.Make(Path("gone"), Path("dangling")) ||
        !links.Make(Path("gone.wav"), Path("dangling.wav"), false)) {
        GTEST_SKIP() << "this system makes no symbolic links here";
    }
    const HeldFolder top = HeldFolder::Open(dir_);
    ASSERT_TRUE(top.IsOpen());
    for (const char* name : {"link", "dangling"}) {
        SCOPED_TRACE(name);
        bool made = true;
        EXPECT_FALSE(top.MakeFolder(name, &made).IsOpen());
        EXPECT_FALSE(made);
        EXPECT_NE(top.KindOf(name), PathKind::Directory);
    }
    EXPECT_TRUE(fs::is_empty(Path("outside")));
    EXPECT_FALSE(fs::exists(Path("gone")));

    // Nothing replaces a name that something holds, a dangling link included; a missing folder
    // is no such name.
    Put(Path("data"), "d");
    bool taken = false;
    EXPECT_FALSE(RenameFileNoReplace(Path("data"), Path("dangling.wav"), &taken));
    EXPECT_TRUE(taken);
    EXPECT_FALSE(FileExists(Path("gone.wav")));
    EXPECT_FALSE(RenameFileNoReplace(Path("data"), Path("missing/x"), &taken));
    EXPECT_FALSE(taken);
    EXPECT_TRUE(RenameFileNoReplace(Path("data"), Path("moved"), &taken));
    EXPECT_EQ(Get(Path("moved")), "d");
    EXPECT_FALSE(FileExists(Path("data")));

    // A level held open stays the folder that was checked. On Linux a link put in its place
    // afterwards does not lead what is made from it elsewhere; on Windows it cannot be renamed
    // while it is held.
    HeldFolder real = top.MakeFolder("real");
    HeldFolder inner = real.MakeFolder("inner");
    ASSERT_TRUE(inner.IsOpen());
#if defined(_WIN32)
    // (Wine's MoveFileW does not come back from a held folder.)
    if (!vbtest::UnderWine()) {
        EXPECT_FALSE(MoveFileW(vbtest::WideText(Path("real")).c_str(),
                               vbtest::WideText(Path("moved-real")).c_str()));
    }
#elif defined(__linux__)
    EXPECT_EQ(inner.Reach().rfind("/proc/self/fd/", 0), 0u);
    fs::rename(Path("real"), Path("moved-real"));
    ASSERT_TRUE(links.Make(Path("outside"), Path("real")));
    ASSERT_TRUE(CreateDirectories(Path("outside/inner")));
    Put(JoinSystemPath(inner.Reach(), "x"), "z");
    EXPECT_EQ(Get(Path("moved-real/inner/x")), "z");
    EXPECT_TRUE(fs::is_empty(Path("outside/inner")));
#endif
}

// Names that stand for themselves on every system: what becomes of a piece of an entry's name.
TEST(FileNames, SafeFileNamesAndPathLimits) {
    for (const char* name : {"a.wav", "console.wav", "con-media", ".hidden", "a.", "a b", "...x",
                             "caf\xc3\xa9", "com10", "lpt"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsSafeFileName(name));
    }
    for (const char* name :
         {"",        ".",          "..",        "...",  ". ",          ".. ",     " ",
          "a:b",     "a/b",        "a\\b",      "a\nb", "tab\t",       "del\x7f", "CON",
          "aux.wav", "nul.tar.gz", "COM1 .txt", "lpt9", "com\xc2\xb9", "conin$",  "CONOUT$.x",
          "prn  "}) {
        SCOPED_TRACE(PrintableName(name));
        EXPECT_FALSE(IsSafeFileName(name));
    }
#if !defined(_WIN32)
    EXPECT_TRUE(PathWithinSystemLimit(std::string(PATH_MAX - 1, 'a')));
    EXPECT_FALSE(PathWithinSystemLimit(std::string(PATH_MAX, 'a')));
#else
    EXPECT_TRUE(PathWithinSystemLimit(std::string(259, 'a')));
    EXPECT_FALSE(PathWithinSystemLimit(std::string(260, 'a')));
#endif
}

TEST_F(FilesTest, MakePrivateDirectories) {
    HeldFolder last;
    EXPECT_TRUE(MakePrivateDirectories(dir_, {"a", "b"}, &last));
    EXPECT_TRUE(fs::is_directory(Path("a/b")));
    // The last level held open, named as the levels were joined.
    ASSERT_TRUE(last.IsOpen());
    EXPECT_EQ(last.Path(), JoinSystemPath(JoinSystemPath(dir_, "a"), "b"));
    EXPECT_EQ(last.KindOf("c"), PathKind::Missing);
    EXPECT_TRUE(MakePrivateDirectories(dir_, {"a", "b"}));  // twice: still true
    EXPECT_TRUE(MakePrivateDirectories(dir_, {}));
    Put(Path("a/file"), "x");
    struct Row {
        const char* what;
        std::vector<std::string> names;
    };
    const std::vector<Row> refused = {
        {"a file at a level", {"a", "file"}},
        {"below a file", {"a", "file", "c"}},
        {"empty name", {"a", ""}},
        {"dot", {"a", "."}},
        {"dot dot", {"a", ".."}},
        {"separator", {"a", "b/c"}},
        {"backslash", {"a", "x\\y"}},
#if defined(_WIN32)
        // Names the system reads as others: ". " is ".", ".. " is "..", "con" a device.
        {"dot blank", {"a", ". "}},
        {"dot dot blank", {"a", ".. "}},
        {"device", {"a", "con"}},
#endif
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(MakePrivateDirectories(dir_, row.names));
    }
    EXPECT_FALSE(MakePrivateDirectories(Path("missing"), {"a"}));
    EXPECT_FALSE(fs::exists(Path("missing")));
    EXPECT_EQ(Names(Path("a")), (std::vector<std::string>{"b", "file"}));
#if !defined(_WIN32)
    // Owner only, also for a folder of this user's that was open to others.
    for (const char* level : {"a", "a/b"}) {
        struct stat st;
        ASSERT_EQ(lstat(Path(level).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << level;
    }
    ASSERT_EQ(chmod(Path("a/b").c_str(), 02777), 0);
    EXPECT_TRUE(MakePrivateDirectories(dir_, {"a", "b"}));
    struct stat st;
    ASSERT_EQ(lstat(Path("a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // A link is refused at any level, and nothing is made through it.
    fs::create_directory(Path("target"));
    ASSERT_EQ(symlink(Path("target").c_str(), Path("link").c_str()), 0);
    ASSERT_EQ(symlink(Path("target").c_str(), Path("a/b/link").c_str()), 0);
    EXPECT_FALSE(MakePrivateDirectories(dir_, {"link"}));
    EXPECT_FALSE(MakePrivateDirectories(dir_, {"link", "c"}));
    EXPECT_FALSE(MakePrivateDirectories(dir_, {"a", "b", "link"}));
    EXPECT_TRUE(fs::is_empty(Path("target")));
    // The folder given as the base may be reached through a link.
    EXPECT_TRUE(MakePrivateDirectories(Path("link"), {"c"}));
    EXPECT_TRUE(fs::is_directory(Path("target/c")));
#endif
}

TEST_F(FilesTest, FreeDiskSpaceTellsTheFileSystemsSize) {
    int64_t total = 0;
    const int64_t available = FreeDiskSpace(dir_, &total);
    EXPECT_GT(available, 0);
    EXPECT_GE(total, available);
    EXPECT_EQ(FreeDiskSpace(Path("missing"), &total), -1);
    EXPECT_EQ(total, -1);
}

// The margin a write leaves free is a tenth of the file system, at most 1 GiB; a write fits when
// it leaves that much, or when the system cannot tell how much is free.
TEST(FreeSpace, AWriteLeavesATenthOfTheDiskAndAtMost1GiB) {
    const int64_t kGiB = int64_t(1) << 30;
    EXPECT_EQ(FreeSpaceMargin(1000), 100);
    EXPECT_EQ(FreeSpaceMargin(100 * kGiB), kGiB);
    EXPECT_EQ(FreeSpaceMargin(0), 0);
    EXPECT_EQ(FreeSpaceMargin(-1), 0);
    EXPECT_TRUE(LeavesFreeSpaceMargin(400, 500, 1000));
    EXPECT_FALSE(LeavesFreeSpaceMargin(401, 500, 1000));
    EXPECT_TRUE(LeavesFreeSpaceMargin(1000, 1000 + kGiB, 100 * kGiB));
    EXPECT_FALSE(LeavesFreeSpaceMargin(1001, 1000 + kGiB, 100 * kGiB));
    EXPECT_TRUE(LeavesFreeSpaceMargin(INT64_MAX, -1, -1));
}

// One file has one identity whatever path names it (dotted and doubled separators, "..", a hard
// link, a symbolic link to it or to a folder above it, letter case on Windows); another file, even
// a copy with the same bytes, has another; a missing path has none.
TEST_F(FilesTest, AFileHasOneIdentityWhateverPathNamesIt) {
    Put(Path("a.wav"), "bytes");
    Put(Path("copy.wav"), "bytes");
    ASSERT_TRUE(CreateDirectories(Path("sub")));
    std::error_code ec;
    fs::create_hard_link(Path("a.wav"), Path("sub/hard.wav"), ec);
    ASSERT_FALSE(ec) << ec.message();
    FileIdentity a;
    ASSERT_TRUE(GetFileIdentity(Path("a.wav"), a));
    std::vector<std::string> spellings = {dir_ + "/./a.wav", dir_ + "//a.wav", dir_ + "/.//a.wav",
                                          Path("sub/../a.wav"), Path("sub/hard.wav")};
#if defined(_WIN32)
    spellings.push_back(Path("A.WAV"));
    spellings.push_back(Path("SUB\\..\\a.Wav"));
#else
    ASSERT_EQ(symlink("../a.wav", Path("sub/link.wav").c_str()), 0);
    ASSERT_EQ(symlink("..", Path("sub/up").c_str()), 0);
    spellings.push_back(Path("sub/link.wav"));
    spellings.push_back(Path("sub/up/sub/up/a.wav"));
#endif
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        FileIdentity other;
        ASSERT_TRUE(GetFileIdentity(spelling, other));
        EXPECT_TRUE(other == a);
    }
    FileIdentity copy;
    ASSERT_TRUE(GetFileIdentity(Path("copy.wav"), copy));
    EXPECT_FALSE(copy == a);
    FileIdentity missing;
    EXPECT_FALSE(GetFileIdentity(Path("missing.wav"), missing));
}

TEST_F(FilesTest, RenameRemove) {
    Put(Path("a"), "0123456789");
    Put(Path("b"), "old");
    EXPECT_TRUE(RenameFile(Path("a"), Path("b")));  // replaces b
    EXPECT_EQ(Get(Path("b")), "0123456789");
    EXPECT_FALSE(FileExists(Path("a")));
    EXPECT_FALSE(RenameFile(Path("a"), Path("c")));
    EXPECT_TRUE(RemoveFile(Path("b")));
    EXPECT_FALSE(RemoveFile(Path("b")));
}

}  // namespace
