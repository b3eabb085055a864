// The Windows bodies of the file, path, number and UTF-16 functions, run under Windows (or wine).
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/number_text.h"
#include "interchange/audio_probe.h"
#include "platform/links.h"

namespace {

using namespace dawp;

// A fresh folder under the system's temporary folder, removed with everything in it afterwards.
class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string base = TempDirectory();
        ASSERT_NE(base, ".");
        dir_ = JoinPath(base, "vb-windows-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(CreateDirectories(dir_));
    }
    void TearDown() override {
        // Deepest first: the names were recorded as they were made.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            RemoveDirectoryW(Wide(*it).c_str());
            DeleteFileW(Wide(*it).c_str());
        }
        RemoveDirectoryW(Wide(dir_).c_str());
    }
    std::string Path(const std::string& name) {
        made_.push_back(JoinPath(dir_, name));
        return made_.back();
    }
    static std::wstring Wide(const std::string& s) {
        const std::u16string u = Utf8ToUtf16(s);
        return std::wstring(u.begin(), u.end());
    }
    static void Write(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(WriteFileBytes(path, bytes.data(), bytes.size())) << path;
    }
    static std::string Read(const std::string& path) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(ReadFileBytes(path, bytes)) << path;
        return std::string(bytes.begin(), bytes.end());
    }

    std::string dir_;
    std::vector<std::string> made_;
};

TEST(WindowsPaths, JoinAndSeparators) {
    EXPECT_EQ(JoinPath("C:\\a", "b"), "C:\\a\\b");
    EXPECT_EQ(JoinPath("C:/a/", "b"), "C:/a/b");
    EXPECT_EQ(JoinPath("C:\\a\\", "b"), "C:\\a\\b");
    EXPECT_EQ(JoinPath("", "b"), "b");
    EXPECT_EQ(NativeSeparators("C:/x/y"), "C:\\x\\y");
    EXPECT_EQ(NativeSeparators("a\\b/c"), "a\\b\\c");
}

// GetTempPathW reads the process's TMP; each row sets it and the old value comes back after.
TEST(WindowsPaths, TempDirectoryDropsTrailingSeparators) {
    wchar_t saved[32768];
    const DWORD savedLength = GetEnvironmentVariableW(L"TMP", saved, 32768);
    struct Row {
        const wchar_t* tmp;
        const char* expected;
    };
    const std::wstring tooLong = L"C:\\" + std::wstring(300, L'x');
    const Row rows[] = {
        {L"C:\\Temp\\", "C:\\Temp"},
        {L"C:\\Temp", "C:\\Temp"},
        {L"C:\\Temp\\\u00e9t\u00e9\\", "C:\\Temp\\\xc3\xa9t\xc3\xa9"},
        {tooLong.c_str(), "."},  // does not fit in 261 units
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", row.tmp));
        EXPECT_EQ(TempDirectory(), row.expected);
    }
    SetEnvironmentVariableW(L"TMP", savedLength > 0 && savedLength < 32768 ? saved : nullptr);
}

TEST_F(WindowsFiles, NonAsciiNamesGoThroughTheWideCalls) {
    const std::string path = Path("caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5.txt");  // café ♫ 🎵
    Write(path, "hello");
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(FileSize(path), 5);
    EXPECT_TRUE(IsRegularFile(path));
    EXPECT_EQ(Read(path), "hello");
    // The file really has the UTF-16 name: the wide call sees it.
    EXPECT_NE(GetFileAttributesW(Wide(path).c_str()), INVALID_FILE_ATTRIBUTES);
    FILE* f = OpenFile(path, "rb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_TRUE(RemoveFile(path));
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(FileSize(path), -1);
}

TEST_F(WindowsFiles, DirectoriesAreNoFiles) {
    EXPECT_FALSE(FileExists(dir_));
    EXPECT_EQ(FileSize(dir_), -1);
    EXPECT_FALSE(IsRegularFile(dir_));
    EXPECT_FALSE(RemoveFile(dir_));  // DeleteFileW removes files only
}

TEST_F(WindowsFiles, CreateDirectoriesMakesEveryMissingLevel) {
    const std::string a = Path("a");
    ASSERT_TRUE(CreateDirectories(a));
    const std::string b = Path("a\\b");
    const std::string c = Path("a\\b\\c");
    EXPECT_TRUE(CreateDirectories(c));
    EXPECT_NE(GetFileAttributesW(Wide(b).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(GetFileAttributesW(Wide(c).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_TRUE(CreateDirectories(c));             // already there
    EXPECT_TRUE(CreateDirectories(Path("d/e/")));  // forward slashes, trailing separator
    Path("d");
    EXPECT_TRUE(CreateDirectories(""));
}

TEST_F(WindowsFiles, CreateDirectoriesRefusesARegularFile) {
    const std::string file = Path("file");
    Write(file, "x");
    EXPECT_FALSE(CreateDirectories(file));
    EXPECT_FALSE(CreateDirectories(JoinPath(file, "below")));
    EXPECT_EQ(Read(file), "x");
}

TEST_F(WindowsFiles, RenameReplacesAnExistingFile) {
    const std::string from = Path("from");
    const std::string to = Path("to");
    Write(from, "new");
    Write(to, "old contents");
    EXPECT_TRUE(RenameFile(from, to));
    EXPECT_FALSE(FileExists(from));
    EXPECT_EQ(Read(to), "new");
    EXPECT_FALSE(RenameFile(Path("missing"), to));
    EXPECT_EQ(Read(to), "new");
}

// The pieces the import's media extraction uses on names from an archive.
TEST_F(WindowsFiles, NoFollowPiecesNeverReplace) {
    const std::string file = Path("file");
    const std::string other = Path("other");
    const std::string folder = Path("folder");
    Write(file, "1");
    Write(other, "2");
    EXPECT_EQ(PathKindNoFollow(file), PathKind::File);
    EXPECT_EQ(PathKindNoFollow(Path("missing")), PathKind::Missing);
    EXPECT_EQ(PathKindNoFollow(Path("missing\\below")), PathKind::Missing);
    ASSERT_TRUE(CreateDirectories(folder));
    EXPECT_EQ(PathKindNoFollow(folder), PathKind::Directory);
    EXPECT_FALSE(RenameFileNoReplace(file, other));
    EXPECT_FALSE(RenameFileNoReplace(file, folder));
    EXPECT_EQ(Read(other), "2");
    const std::string moved = Path("moved");
    EXPECT_TRUE(RenameFileNoReplace(file, moved));
    EXPECT_EQ(Read(moved), "1");
    EXPECT_FALSE(FileExists(file));
    EXPECT_GT(FreeDiskSpace(dir_), 0);
    EXPECT_EQ(FreeDiskSpace(Path("missing")), -1);
}

// The fallback media folder below the shared temporary folder: each level this user's own real
// folder, its access list protected from inheritance and naming this user alone.
TEST_F(WindowsFiles, PrivateDirectoriesNarrowAccess) {
    const std::string a = Path("a");
    const std::string b = Path("a\\b");
    ASSERT_TRUE(MakePrivateDirectories(dir_, {"a", "b"}));
    EXPECT_EQ(PathKindNoFollow(b), PathKind::Directory);
    EXPECT_TRUE(MakePrivateDirectories(dir_, {"a", "b"}));  // twice: still true
    // Wine keeps no access list it is given (it derives one from the Unix file modes).
    if (vbtest::UnderWine()) GTEST_SKIP() << "wine keeps no access lists";
    for (const std::string& level : {a, b}) {
        SCOPED_TRACE(level);
        std::vector<uint8_t> descriptor(65536);
        DWORD needed = 0;
        ASSERT_TRUE(GetFileSecurityW(Wide(level).c_str(), DACL_SECURITY_INFORMATION,
                                     descriptor.data(), DWORD(descriptor.size()), &needed));
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(GetSecurityDescriptorControl(descriptor.data(), &control, &revision));
        EXPECT_NE(control & SE_DACL_PROTECTED, 0);
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL acl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted));
        ASSERT_TRUE(present && acl != nullptr);
        EXPECT_EQ(acl->AceCount, 1);
    }
}

// A link at either level is refused, and nothing is made through it: under wine a Unix link, whose
// handle is its target's (with no reparse point), while the attributes of its name show one.
TEST_F(WindowsFiles, PrivateDirectoriesRefuseLinks) {
    const std::string target = Path("target");
    ASSERT_TRUE(CreateDirectories(target));
    vbtest::Links links;
    if (!links.Make(target, Path("link")) || !links.Make(Path("gone"), Path("dangling"))) {
        GTEST_SKIP() << "this system makes no symbolic links here";
    }
    ASSERT_TRUE(CreateDirectories(Path("real")));
    ASSERT_TRUE(links.Make(target, Path("real\\link")));
    made_.push_back(Path("target\\c"));
    EXPECT_EQ(PathKindNoFollow(Path("link")), PathKind::Link);
    HeldFolder last;
    EXPECT_FALSE(MakePrivateDirectories(dir_, {"link"}, &last));
    EXPECT_FALSE(MakePrivateDirectories(dir_, {"link", "c"}));
    EXPECT_FALSE(MakePrivateDirectories(dir_, {"real", "link"}));
    EXPECT_FALSE(MakePrivateDirectories(dir_, {"dangling"}));
    EXPECT_FALSE(last.IsOpen());
    EXPECT_EQ(PathKindNoFollow(Path("target\\c")), PathKind::Missing);
    EXPECT_EQ(PathKindNoFollow(Path("gone")), PathKind::Missing);
}

// mingw's fseeko and ftello are 32-bit unless the build makes off_t 64 bits wide; the archive
// writer and the audio probe seek with them.
TEST_F(WindowsFiles, SeeksBeyondFourGigabytes) {
    const std::string path = Path("seek");
    FILE* f = OpenFile(path, "wb");
    ASSERT_NE(f, nullptr);
    const int64_t beyond = (int64_t(5) << 30) + 7;
    static_assert(sizeof(off_t) == 8, "off_t must be 64 bits wide");
    EXPECT_EQ(fseeko(f, static_cast<off_t>(beyond), SEEK_SET), 0);
    EXPECT_EQ(static_cast<int64_t>(ftello(f)), beyond);
    EXPECT_EQ(_fseeki64(f, 0, SEEK_SET), 0);
    fclose(f);
}

// ---- Numbers ------------------------------------------------------------------------------------

TEST(WindowsNumbers, FormatDoubleWritesTheShortestForm) {
    struct Row {
        double value;
        const char* text;
    };
    const Row rows[] = {
        {100000, "1e+05"},
        {0.0001, "1e-04"},
        {10000, "10000"},
        {0.001, "0.001"},
        {1e15, "1e+15"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {-0.0, "0"},
        {HUGE_VAL, "0"},
        {std::nan(""), "0"},
        {123456789, "123456789"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(FormatDouble(row.value), row.text);
    }
}

TEST(WindowsNumbers, ParseDoubleTable) {
    struct Row {
        const char* text;
        bool ok;
        double value;
    };
    const Row rows[] = {
        {"1e+05", true, 100000},
        {"100000", true, 100000},
        {"  +\t+1.5", true, 1.5},
        {"12abc", true, 12},
        {"0x1A", true, 0},  // the conversion stops at the 'x'
        {"-0.25", true, -0.25},
        {".5", true, 0.5},
        {"1e999", false, 0},
        {"", false, 0},
        {"  ", false, 0},
        {"abc", false, 0},
        {"-", false, 0},
        // The conversion reads these words; a non-finite number is refused as in the POSIX build,
        // since it would poison every position and gain computed from it.
        {"inf", false, 0},
        {"-NaN", false, 0},
        {"Infinity", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        double out = -7;
        EXPECT_EQ(ParseDouble(row.text, out), row.ok);
        EXPECT_EQ(out, row.ok ? row.value : -7);
    }
    double out = -7;
    EXPECT_FALSE(ParseDouble(nullptr, out));
}

// ---- UTF-16 -------------------------------------------------------------------------------------

TEST(WindowsUtf16, SystemConversions) {
    const std::string text = "a\xc3\xa9\xe2\x99\xab\xf0\x9f\x8e\xb5";  // a é ♫ 🎵
    const std::u16string units = u"a\u00e9\u266b\U0001F3B5";
    EXPECT_EQ(Utf8ToUtf16(text), units);
    EXPECT_EQ(Utf16ToUtf8(units), text);
    EXPECT_EQ(Utf8ToUtf16(""), u"");
    EXPECT_EQ(Utf16ToUtf8(u""), "");
    // An unpaired surrogate becomes U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xef\xbf\xbdx");
    // Invalid UTF-8 becomes U+FFFD by the system's rules. How many U+FFFD a broken sequence gives
    // differs between Windows and wine's MultiByteToWideChar, so only their presence is checked.
    const std::u16string broken = Utf8ToUtf16(
        "a\xe2\x99"
        "b\xff");
    EXPECT_EQ(broken.front(), u'a');
    EXPECT_NE(broken.find(u'b'), std::u16string::npos);
    EXPECT_NE(broken.find(char16_t(0xFFFD)), std::u16string::npos);
}

}  // namespace
