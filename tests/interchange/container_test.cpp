#include "interchange/container.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "core/files.h"
#include "tests/interchange/zip_fixture.h"

namespace {

using dawp::DawProjectContainer;
using vbtest::TempFolder;
using vbtest::ZipEntrySpec;
using vbtest::ZipRecord;

const char kNotZip[] = "Not a valid DAWproject (ZIP) file: ";

// Bytes that deflate does not shrink to nothing, so sizes and chunk boundaries stay honest.
std::string Noise(size_t n, uint32_t seed = 12345) {
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

std::string ProjectXml() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project version=\"1.0\">\n";
    for (int i = 0; i < 40; ++i) xml += "  <Track id=\"t" + std::to_string(i) + "\"/>\n";
    return xml + "</Project>\n";
}

// project.xml deflated, audio/a.wav stored (3000 bytes), metadata.xml deflated. The first two
// names have the same length, so one can be renamed to the other in place.
std::vector<ZipEntrySpec> BaseEntries() {
    return {{"project.xml", ProjectXml(), true},
            {"audio/a.wav", Noise(3000), false},
            {"metadata.xml", "<MetaData><Title>x</Title></MetaData>", true}};
}

std::vector<uint8_t> BaseArchiveBytes(const TempFolder& dir) {
    const std::string p = dir.File("base.zip");
    EXPECT_EQ(vbtest::WriteZip(p, BaseEntries()), "");
    return vbtest::ReadBytes(p);
}

std::string WriteArchive(const TempFolder& dir, const std::string& name,
                         const std::vector<ZipEntrySpec>& entries) {
    const std::string p = dir.File(name);
    EXPECT_EQ(vbtest::WriteZip(p, entries), "");
    return p;
}

std::string AsText(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// ---- Opening -----------------------------------------------------------------------------------

TEST(ContainerOpen, FailuresReplaceTheErrorWithOneOfThreeTexts) {
    TempFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::vector<uint8_t> good = BaseArchiveBytes(dir);

    struct Row {
        const char* what;
        std::function<std::string()> make;  // returns the path to open
        std::string prefix;
    };
    const std::vector<Row> rows = {
        {"missing file", [&] { return dir.File("nothing-here.dawproject"); }, "File not found: "},
        {"directory", [&] { return dir.Path(); }, "File not found: "},
        {"empty file",
         [&] {
             vbtest::WriteBytes(dir.File("empty.dawproject"), std::string());
             return dir.File("empty.dawproject");
         },
         kNotZip},
        {"text file",
         [&] {
             vbtest::WriteBytes(dir.File("text.dawproject"), std::string("just some text\n"));
             return dir.File("text.dawproject");
         },
         kNotZip},
        {"truncated to half",
         [&] {
             std::vector<uint8_t> b(good.begin(), good.begin() + good.size() / 2);
             vbtest::WriteBytes(dir.File("half.dawproject"), b);
             return dir.File("half.dawproject");
         },
         kNotZip},
        {"last byte cut off",
         [&] {
             std::vector<uint8_t> b(good.begin(), good.end() - 1);
             vbtest::WriteBytes(dir.File("cut.dawproject"), b);
             return dir.File("cut.dawproject");
         },
         kNotZip},
        {"central directory cut off",
         [&] {
             const auto recs = vbtest::ZipRecords(good);
             std::vector<uint8_t> b(good.begin(),
                                    good.begin() + static_cast<std::ptrdiff_t>(recs.at(0).central));
             vbtest::WriteBytes(dir.File("nocd.dawproject"), b);
             return dir.File("nocd.dawproject");
         },
         kNotZip},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = row.make();
        DawProjectContainer c;
        std::string error = "earlier text";
        EXPECT_FALSE(c.Open(path, error));
        EXPECT_EQ(error, row.prefix + path);
        // Every lookup of a container that did not open finds nothing and creates nothing.
        EXPECT_EQ(c.Locate("project.xml"), -1);
        EXPECT_FALSE(c.HasEntry("project.xml"));
        EXPECT_EQ(c.EntrySize("project.xml"), -1);
        std::vector<uint8_t> bytes = {7};
        EXPECT_FALSE(c.ReadEntry("project.xml", bytes));
        EXPECT_EQ(bytes, std::vector<uint8_t>{7});
        EXPECT_FALSE(c.ExtractEntry("project.xml", dir.File("out.xml")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.xml")));
        EXPECT_FALSE(c.FileMatchesEntry("project.xml", path));
    }
}

#if !defined(_WIN32)
// A path that exists and is no folder but cannot be opened for reading: a file without read
// permission (which does not stop root), and a socket (which stops everyone).
TEST(ContainerOpen, UnopenableFileGivesCannotOpen) {
    TempFolder dir;
    std::vector<std::string> paths;
    if (geteuid() != 0) {
        const std::string p = WriteArchive(dir, "locked.dawproject", BaseEntries());
        std::filesystem::permissions(p, std::filesystem::perms::none);
        paths.push_back(p);
    }
    const std::string sock = dir.File("s.dawproject");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (fd >= 0 && sock.size() < sizeof addr.sun_path) {
        std::copy(sock.begin(), sock.end(), addr.sun_path);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            paths.push_back(sock);
        }
    }
    ASSERT_FALSE(paths.empty());
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        DawProjectContainer c;
        std::string error;
        EXPECT_FALSE(c.Open(p, error));
        EXPECT_EQ(error, "Cannot open file: " + p);
        EXPECT_EQ(c.Locate("project.xml"), -1);
    }
    if (fd >= 0) close(fd);
}
#endif

TEST(ContainerOpen, NeverOpenedContainerFindsNothing) {
    TempFolder dir;
    DawProjectContainer c;
    EXPECT_EQ(c.Locate("project.xml"), -1);
    EXPECT_FALSE(c.HasEntry("project.xml"));
    EXPECT_EQ(c.EntrySize("project.xml"), -1);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(c.ReadEntry("project.xml", bytes, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(c.ExtractEntry("project.xml", dir.File("out.xml")));
    EXPECT_TRUE(dir.Listing().empty());
}

TEST(ContainerOpen, SuccessLeavesTheErrorAlone) {
    TempFolder dir;
    const std::string p = WriteArchive(dir, "ok.dawproject", BaseEntries());
    DawProjectContainer c;
    std::string error = "untouched";
    ASSERT_TRUE(c.Open(p, error));
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(c.HasEntry("project.xml"));
}

TEST(ContainerOpen, ArchiveWithoutEntriesOpens) {
    TempFolder dir;
    const std::string p = WriteArchive(dir, "none.dawproject", {});
    DawProjectContainer c;
    std::string error;
    EXPECT_TRUE(c.Open(p, error)) << error;
    EXPECT_FALSE(c.HasEntry("project.xml"));
}

TEST(ContainerOpen, EveryCorpusArchiveYieldsItsProjectXml) {
    const std::filesystem::path root = std::filesystem::path(VB_CORPUS_DIR) / "dawproject";
    int archives = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.path().extension() != ".dawproject") continue;
        ++archives;
        const std::string path = e.path().string();
        SCOPED_TRACE(path);
        DawProjectContainer c;
        std::string error;
        ASSERT_TRUE(c.Open(path, error)) << error;
        // Read as the import reads its documents, under the compression-bomb rule.
        std::vector<uint8_t> xml;
        dawp::EntryReadResult read;
        ASSERT_TRUE(c.ReadDocument("project.xml", xml, read)) << read.error;
        EXPECT_EQ(static_cast<int64_t>(xml.size()), c.EntrySize("project.xml"));
        EXPECT_NE(AsText(xml).find("<Project"), std::string::npos);
        if (c.HasEntry("metadata.xml")) {
            EXPECT_TRUE(c.ReadDocument("metadata.xml", xml, read)) << read.error;
        }

        // Every entry streams out whole and checks out against its recorded size and CRC-32.
        int code = 0;
        zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
        ASSERT_NE(za, nullptr);
        TempFolder out;
        for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
            const std::string name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            SCOPED_TRACE(name);
            EXPECT_EQ(c.Locate(name), i);
            const std::string dest = out.File("entry" + std::to_string(i));
            ASSERT_TRUE(c.ExtractEntry(name, dest, error)) << error;
            EXPECT_EQ(dawp::FileSize(dest), c.EntrySize(name));
            EXPECT_TRUE(c.FileMatchesEntry(name, dest));
        }
        zip_discard(za);
    }
    EXPECT_GE(archives, 10);
}

// ---- Names and lookups -------------------------------------------------------------------------

TEST(ContainerNames, EntryNameNormalisation) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"audio/a.wav", "audio/a.wav"},
        {"./audio/a.wav", "audio/a.wav"},
        {"audio\\a.wav", "audio/a.wav"},
        {".\\audio\\a.wav", "audio/a.wav"},
        {"/audio/a.wav", "audio/a.wav"},
        {"//audio/a.wav", "audio/a.wav"},
        {"././audio/a.wav", "audio/a.wav"},
        {".//audio/a.wav", "audio/a.wav"},
        {"/./audio/a.wav", "./audio/a.wav"},  // the steps run once each, in order
        {"audio/./a.wav", "audio/./a.wav"},
        {"AUDIO/A.WAV", "AUDIO/A.WAV"},
        // A lookup key, not a path: ".." and drive letters stay for the caller to drop.
        {"../evil.wav", "../evil.wav"},
        {"..\\evil.wav", "../evil.wav"},
        {"C:\\x.wav", "C:/x.wav"},
        {"", ""},
        {"./", ""},
        {"/", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(DawProjectContainer::EntryName(row.in), row.out);
    }
}

TEST(ContainerNames, SpellingsOfOneEntryAllFindIt) {
    TempFolder dir;
    const std::string p = WriteArchive(dir, "x.dawproject",
                                       {{"project.xml", "<Project/>", true},
                                        {"audio/a.wav", "RIFFdata", false},
                                        {"empty.bin", "", true}});
    DawProjectContainer c;
    std::string error;
    ASSERT_TRUE(c.Open(p, error)) << error;
    const struct {
        const char* name;
        int index;
    } rows[] = {
        {"audio/a.wav", 1},    {"./audio/a.wav", 1}, {"audio\\a.wav", 1},
        {"/audio/a.wav", 1},   {"//audio/a.wav", 1}, {"AUDIO/A.WAV", 1},
        {"Audio\\A.wav", 1},   {"project.xml", 0},   {"PROJECT.XML", 0},
        {"/./audio/a.wav", 1}, {"a.wav", -1},        {"audio", -1},
        {"audio/a.wa", -1},    {"audio/a.wav ", -1}, {"", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(c.Locate(row.name), row.index);
        EXPECT_EQ(c.HasEntry(row.name), row.index >= 0);
        EXPECT_EQ(c.EntrySize(row.name), row.index == 1 ? 8 : row.index == 0 ? 10 : -1);
    }
    EXPECT_EQ(c.EntrySize("empty.bin"), 0);
    std::vector<uint8_t> bytes = {1, 2, 3};
    EXPECT_TRUE(c.ReadEntry("empty.bin", bytes));
    EXPECT_TRUE(bytes.empty());
}

// Two entries that differ only in letter case: each exact spelling reaches its own entry, and only
// a spelling that matches neither falls back to the first of them in the archive.
TEST(ContainerNames, ExactSpellingWinsOverCaseTwin) {
    TempFolder dir;
    for (bool upperFirst : {true, false}) {
        SCOPED_TRACE(upperFirst ? "upper first" : "lower first");
        std::vector<ZipEntrySpec> entries = {{"audio/Take.wav", "upper", false},
                                             {"audio/take.wav", "lower", true}};
        if (!upperFirst) std::swap(entries[0], entries[1]);
        const std::string p = WriteArchive(dir, upperFirst ? "u.zip" : "l.zip", entries);
        DawProjectContainer c;
        std::string error;
        ASSERT_TRUE(c.Open(p, error)) << error;
        const struct {
            const char* name;
            const char* data;
        } rows[] = {
            {"audio/Take.wav", "upper"},
            {"audio/take.wav", "lower"},
            {"./audio\\take.wav", "lower"},
            {"/audio/Take.wav", "upper"},
            {"AUDIO/TAKE.WAV", upperFirst ? "upper" : "lower"},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(c.ReadEntry(row.name, bytes));
            EXPECT_EQ(AsText(bytes), row.data);
            const std::string dest = dir.File("take.out");
            ASSERT_TRUE(c.ExtractEntry(row.name, dest));
            EXPECT_EQ(vbtest::ReadText(dest), row.data);
            EXPECT_TRUE(c.FileMatchesEntry(row.name, dest));
        }
    }
}

// Entry names come from outside. Whatever they say, the data goes to the destination the caller
// names and nowhere else.
TEST(ContainerNames, HostileNamesExtractOnlyToTheGivenDestination) {
    TempFolder dir;
    const std::vector<ZipEntrySpec> entries = {{"../evil.txt", "evil", true},
                                               {"audio/../../up.txt", "up", true},
                                               {"C:/drive.txt", "drive", false},
                                               {"../../../../../../tmp/abs.txt", "abs", true}};
    std::filesystem::create_directories(dir.File("in/out"));
    const std::string p = WriteArchive(dir, "in/x.dawproject", entries);
    DawProjectContainer c;
    std::string error;
    ASSERT_TRUE(c.Open(p, error)) << error;
    for (const ZipEntrySpec& e : entries) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(c.HasEntry(e.name));
        const std::string dest = dir.File("in/out/extracted.bin");
        ASSERT_TRUE(c.ExtractEntry(e.name, dest, error)) << error;
        EXPECT_EQ(vbtest::ReadText(dest), e.data);
    }
    EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"in", "in/out", "in/out/extracted.bin",
                                                       "in/x.dawproject"}));
}

// A name reaches an entry under every spelling that differs only in separators, empty and "."
// pieces (and ASCII letter case), on both sides: "audio/./b.wav" used to miss audio/b.wav, and an
// entry stored as audio\c.wav could not be reached at all. ".." pieces are matched as they stand,
// and a rooted, drive or climbing name written with '\' stays out of reach, so no spelling reaches
// an entry that no spelling reached before.
TEST(ContainerNames, OtherSpellingsReachTheSameEntry) {
    TempFolder dir;
    const std::vector<ZipEntrySpec> entries = {
        {"project.xml", "<Project/>", true},
        {"audio/b.wav", "b", false},
        {"audio\\c.wav", "c", true},
        {"x.wav", "x", false},
        {"sub/", "", false},
        {"../fwd.wav", "fwd", false},  // reached by its own spelling before, as it is now
        {"..\\up.wav", "up", false},
        {"audio\\..\\..\\climb.wav", "climb", false},
        {"/abs.wav", "abs", false},
        {"\\root.wav", "root", false},
        {"C:\\drive.wav", "drive", false},
    };
    const std::string p = WriteArchive(dir, "x.dawproject", entries);
    DawProjectContainer c;
    std::string error;
    ASSERT_TRUE(c.Open(p, error)) << error;
    const struct {
        const char* name;
        const char* data;  // nullptr: not found
    } rows[] = {
        {"audio/b.wav", "b"},
        {"audio/./b.wav", "b"},
        {"audio//b.wav", "b"},
        {"AUDIO/B.WAV", "b"},
        {"./audio/b.wav", "b"},
        {"/./audio/b.wav", "b"},
        {".//audio///./b.wav", "b"},
        {"audio\\.\\b.wav", "b"},
        {"Audio\\\\B.wav", "b"},
        {"audio/c.wav", "c"},
        {"audio\\c.wav", "c"},
        {"./AUDIO//C.WAV", "c"},
        {"audio/./c.wav", "c"},
        {"sub", nullptr},  // a folder entry and a file of its name stay apart
        {"sub//", ""},
        {"audio/b.wav/", nullptr},
        {"audio/x.wav", nullptr},
        {"../fwd.wav", "fwd"},
        {"..//./fwd.wav", "fwd"},
        {"fwd.wav", nullptr},
        // ".." is not resolved: it neither climbs to x.wav nor is dropped.
        {"../x.wav", nullptr},
        {"audio/../x.wav", nullptr},
        {"audio/../../x.wav", nullptr},
        {"../up.wav", nullptr},
        {"..\\up.wav", nullptr},
        {"up.wav", nullptr},
        {"audio/../../climb.wav", nullptr},
        {"audio\\..\\..\\climb.wav", nullptr},
        {"climb.wav", nullptr},
        {"/abs.wav", nullptr},
        {"\\abs.wav", nullptr},
        {"abs.wav", nullptr},
        {"\\root.wav", nullptr},
        {"root.wav", nullptr},
        {"C:/drive.wav", nullptr},
        {"C:\\drive.wav", nullptr},
        {"c:/DRIVE.wav", nullptr},
        {"drive.wav", nullptr},
        {"", nullptr},
        {"./", nullptr},
        {"/.", nullptr},
    };
    const std::string dest = dir.File("out.bin");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(c.HasEntry(row.name), row.data != nullptr);
        std::vector<uint8_t> bytes = {'?'};
        EXPECT_EQ(c.ReadEntry(row.name, bytes), row.data != nullptr);
        EXPECT_EQ(AsText(bytes), row.data ? row.data : "?");
        EXPECT_EQ(c.EntrySize(row.name),
                  row.data ? static_cast<int64_t>(std::string(row.data).size()) : -1);
        dawp::RemoveFile(dest);
        EXPECT_EQ(c.ExtractEntry(row.name, dest), row.data != nullptr);
        EXPECT_EQ(dawp::FileExists(dest), row.data != nullptr);
        if (row.data) {
            EXPECT_EQ(vbtest::ReadText(dest), row.data);
            EXPECT_TRUE(c.FileMatchesEntry(row.name, dest));
        }
    }
}

// Several entries may share one key. The choice does not depend on hash order: the name stored
// exactly as asked for wins, then one stored as the key itself (whatever the archive order), then
// the first in the archive; letter case is ignored only when no key matches with it.
TEST(ContainerNames, EntriesSharingAKeyAreChosenByOneOrder) {
    TempFolder dir;
    const struct {
        std::vector<ZipEntrySpec> entries;  // data: what a lookup that chooses it reads
        std::vector<std::pair<const char*, const char*>> names;  // name, data found
    } rows[] = {
        {{{"audio\\b.wav", "back"}, {"audio/b.wav", "plain"}},
         {{"audio/b.wav", "plain"},
          {"audio\\b.wav", "plain"},
          {"audio//b.wav", "plain"},
          {"AUDIO/B.WAV", "plain"}}},
        {{{"audio/b.wav", "plain"}, {"audio\\b.wav", "back"}},
         {{"audio/b.wav", "plain"},
          {"audio\\b.wav", "plain"},
          {"audio//b.wav", "plain"},
          {"AUDIO/B.WAV", "plain"}}},
        {{{"audio\\b.wav", "back"}, {"audio/./b.wav", "dot"}},
         {{"audio/./b.wav", "dot"},
          {"audio\\.\\b.wav", "dot"},
          {"audio/b.wav", "back"},
          {"audio\\b.wav", "back"},
          {"AUDIO/B.WAV", "back"}}},
        {{{"audio/./b.wav", "dot"}, {"audio\\b.wav", "back"}},
         {{"audio/./b.wav", "dot"}, {"audio/b.wav", "dot"}, {"AUDIO/B.WAV", "dot"}}},
        {{{"audio\\b.wav", "back"}, {"Audio/B.wav", "case"}},
         {{"audio/b.wav", "back"},
          {"Audio/B.wav", "case"},
          {"Audio\\B.wav", "case"},
          {"AUDIO/B.WAV", "case"}}},
        {{{"Audio/B.wav", "case"}, {"audio\\b.wav", "back"}},
         {{"audio/b.wav", "back"}, {"audio//B.WAV", "case"}}},
    };
    int archive = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entries[0].name + " before " + row.entries[1].name);
        std::vector<ZipEntrySpec> entries = row.entries;
        for (ZipEntrySpec& e : entries) e.deflate = false;
        const std::string p =
            WriteArchive(dir, "twins" + std::to_string(archive++) + ".zip", entries);
        DawProjectContainer c;
        std::string error;
        ASSERT_TRUE(c.Open(p, error)) << error;
        for (const auto& name : row.names) {
            SCOPED_TRACE(name.first);
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(c.ReadEntry(name.first, bytes));
            EXPECT_EQ(AsText(bytes), name.second);
            EXPECT_EQ(c.EntrySize(name.first), static_cast<int64_t>(bytes.size()));
        }
    }
}

// ---- Reading and extracting --------------------------------------------------------------------

// Sizes around the 64 KiB streaming block and beyond the 8 MiB that a read first sets aside,
// stored and deflated.
TEST(ContainerData, EntriesRoundTripThroughMemoryAndFiles) {
    TempFolder dir;
    std::vector<ZipEntrySpec> entries;
    for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537),
                        size_t(1000003), size_t(8 * 1024 * 1024 + 65537)}) {
        for (bool deflate : {false, true}) {
            entries.push_back({"d/" + std::to_string(size) + (deflate ? ".z" : ".s"),
                               Noise(size, static_cast<uint32_t>(size)), deflate});
        }
    }
    const std::string p = WriteArchive(dir, "sizes.zip", entries);
    DawProjectContainer c;
    std::string error;
    ASSERT_TRUE(c.Open(p, error)) << error;
    for (const ZipEntrySpec& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(c.EntrySize(e.name), static_cast<int64_t>(e.data.size()));
        std::vector<uint8_t> bytes(5, 9);  // earlier contents are replaced, not appended to
        ASSERT_TRUE(c.ReadEntry(e.name, bytes, error)) << error;
        EXPECT_TRUE(AsText(bytes) == e.data);
        // The same bytes into a block that is not zeroed first.
        dawp::EntryBytes raw(3, 7);
        ASSERT_TRUE(c.ReadEntry(e.name, raw));
        EXPECT_TRUE(std::vector<uint8_t>(raw.begin(), raw.end()) == bytes);
        const std::string dest = dir.File("out.bin");
        ASSERT_TRUE(c.ExtractEntry(e.name, dest, error)) << error;
        EXPECT_TRUE(vbtest::ReadText(dest) == e.data);
        EXPECT_TRUE(c.FileMatchesEntry(e.name, dest));
    }
}

TEST(ContainerData, MissingEntryLeavesVectorAndCreatesNoFile) {
    TempFolder dir;
    const std::string p = WriteArchive(dir, "x.zip", BaseEntries());
    DawProjectContainer c;
    std::string error;
    ASSERT_TRUE(c.Open(p, error));
    std::vector<uint8_t> bytes = {1, 2, 3};
    EXPECT_FALSE(c.ReadEntry("audio/missing.wav", bytes, error));
    EXPECT_EQ(error, "Entry not found in the archive: audio/missing.wav");
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(c.ExtractEntry("audio/missing.wav", dir.File("m.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("m.wav")));
}

TEST(ContainerData, ExtractReplacesAnExistingFileAndLeavesNoTemporary) {
    TempFolder dir;
    const std::string p = WriteArchive(dir, "x.zip", BaseEntries());
    const std::string dest = dir.File("a.wav");
    vbtest::WriteBytes(dest, std::string("OLD CONTENTS"));
    DawProjectContainer c;
    std::string error;
    ASSERT_TRUE(c.Open(p, error));
    ASSERT_TRUE(c.ExtractEntry("audio/a.wav", dest, error)) << error;
    EXPECT_EQ(vbtest::ReadText(dest), BaseEntries()[1].data);
    EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"a.wav", "x.zip"}));
}

TEST(ContainerData, UnwritableDestinationsFailWithoutTouchingAnything) {
    TempFolder dir;
    const std::string p = WriteArchive(dir, "x.zip", BaseEntries());
    std::filesystem::create_directory(dir.File("taken"));
    vbtest::WriteBytes(dir.File("taken/keep.txt"), std::string("keep"));
    DawProjectContainer c;
    std::string error;
    ASSERT_TRUE(c.Open(p, error));
    // A folder that does not exist: ExtractEntry makes no folders.
    EXPECT_FALSE(c.ExtractEntry("audio/a.wav", dir.File("nofolder/a.wav"), error));
    // A folder under the destination's name is not replaced.
    EXPECT_FALSE(c.ExtractEntry("audio/a.wav", dir.File("taken"), error));
    EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"taken", "taken/keep.txt", "x.zip"}));
    EXPECT_EQ(vbtest::ReadText(dir.File("taken/keep.txt")), "keep");
}

#if !defined(_WIN32)
// Runs in a death-test child: extracts with files limited to `limit` bytes. Exits with 0 when the
// archive opened and the extraction reported failure.
void ExtractUnderFileSizeLimit(const std::string& archive, const std::string& entry,
                               const std::string& dest, rlim_t cap) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing the process
    struct rlimit limit = {cap, cap};
    setrlimit(RLIMIT_FSIZE, &limit);
    DawProjectContainer c;
    std::string error;
    const bool opened = c.Open(archive, error);
    const bool extracted = c.ExtractEntry(entry, dest, error);
    std::_Exit(opened && !extracted ? 0 : 1);
}

// A full disk, shown by a file-size limit in a child process: the write fails half-way, and the
// earlier file of that name must survive with no partial file beside it.
TEST(ContainerData, FullDiskKeepsTheOldFile) {
    TempFolder dir;
    const std::string p = WriteArchive(dir, "x.zip", {{"audio/big.wav", Noise(300000), false}});
    const std::string dest = dir.File("big.wav");
    vbtest::WriteBytes(dest, std::string("OLD"));
    EXPECT_EXIT(ExtractUnderFileSizeLimit(p, "audio/big.wav", dest, 100000),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(vbtest::ReadText(dest), "OLD");
    EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"big.wav", "x.zip"}));
}
#endif

// ---- Archives from other writers ---------------------------------------------------------------

// What every writer below packs: a deflatable project.xml, 70,000 bytes of noise as media (more
// than one streaming block) and metadata.xml.
std::vector<ZipEntrySpec> WriterEntries() {
    return {{"project.xml", ProjectXml(), true},
            {"audio/a.wav", Noise(70000, 99), false},
            {"metadata.xml", "<MetaData><Title>x</Title></MetaData>", true}};
}

// Writes an archive with Python's zipfile: plain, forced ZIP64 records, or streamed to a pipe
// (which cannot seek, so every entry gets a data descriptor).
const char kPythonWriter[] = R"(import sys, zipfile
mode = sys.argv[1]
def write(out):
    with zipfile.ZipFile(out, 'w') as z:
        for n in ['project.xml', 'audio/a.wav', 'metadata.xml']:
            ct = zipfile.ZIP_STORED if n.startswith('audio/') else zipfile.ZIP_DEFLATED
            data = open(n, 'rb').read()
            info = zipfile.ZipInfo(n, (2025, 1, 1, 12, 0, 0))
            info.compress_type = ct
            with z.open(info, 'w', force_zip64=(mode == 'zip64')) as w:
                w.write(data)
write(sys.stdout.buffer if mode == 'stream' else 'python-' + mode + '.zip')
)";

// Archives that other programs write open, and every entry reads back whole.
TEST(ContainerWriters, ArchivesOfOtherWritersOpenAndReadBack) {
    TempFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::vector<ZipEntrySpec> entries = WriterEntries();
    std::filesystem::create_directories(dir.File("audio"));
    for (const ZipEntrySpec& e : entries) ASSERT_TRUE(vbtest::WriteBytes(dir.File(e.name), e.data));
    ASSERT_TRUE(vbtest::WriteBytes(dir.File("writer.py"), std::string(kPythonWriter)));

    struct Writer {
        const char* what;
        std::vector<std::string> command;  // run in the folder; empty: written here
        const char* archive;
    };
    const std::string files = "project.xml audio/a.wav metadata.xml";
    const Writer writers[] = {
        {"libzip", {}, "libzip.zip"},
        {"Java style, data descriptors", {}, "java.zip"},
#if !defined(_WIN32)  // programs run by fork and exec
        {"Info-ZIP zip",
         {"zip", "-q", "info.zip", "project.xml", "audio/a.wav", "metadata.xml"},
         "info.zip"},
        {"Info-ZIP zip, ZIP64 forced",
         {"zip", "-q", "-fz", "info64.zip", "project.xml", "audio/a.wav", "metadata.xml"},
         "info64.zip"},
        {"Info-ZIP zip, streamed",
         {"sh", "-c", "zip -q - " + files + " | cat > info-stream.zip"},
         "info-stream.zip"},
        {"Python zipfile", {"python3", "writer.py", "plain"}, "python-plain.zip"},
        {"Python zipfile, ZIP64 forced", {"python3", "writer.py", "zip64"}, "python-zip64.zip"},
        {"Python zipfile, streamed",
         {"sh", "-c", "python3 writer.py stream | cat > python-stream.zip"},
         "python-stream.zip"},
#endif
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        const std::string path = dir.File(w.archive);
        if (std::string(w.archive) == "libzip.zip") {
            ASSERT_EQ(vbtest::WriteZip(path, entries), "");
        } else if (std::string(w.archive) == "java.zip") {
            // libzip's entries (the row above), laid out as Java's ZipOutputStream does.
            std::vector<vbtest::RawZipEntry> raw =
                vbtest::RawZipEntries(vbtest::ReadBytes(dir.File("libzip.zip")));
            ASSERT_EQ(raw.size(), 3u);
            for (auto& e : raw) {
                e.dataDescriptor = e.method == 8;  // Java stores only with sizes known up front
                e.localVersion = e.centralVersion = e.method == 8 ? 20 : 10;
            }
            ASSERT_TRUE(vbtest::WriteBytes(path, vbtest::RawZip(raw)));
        } else {
#if !defined(_WIN32)
            std::string output;
            ASSERT_EQ(vbtest::RunProgram(w.command, dir.Path(), output), 0) << output;
#endif
        }
        DawProjectContainer c;
        std::string error;
        ASSERT_TRUE(c.Open(path, error)) << error;
        for (const ZipEntrySpec& e : entries) {
            SCOPED_TRACE(e.name);
            std::vector<uint8_t> bytes;
            EXPECT_TRUE(c.ReadEntry(e.name, bytes, error)) << error;
            EXPECT_EQ(AsText(bytes), e.data);
            EXPECT_EQ(c.EntrySize(e.name), static_cast<int64_t>(e.data.size()));
            const std::string out = dir.File("extracted.bin");
            EXPECT_TRUE(c.ExtractEntry(e.name, out, error)) << error;
            EXPECT_EQ(vbtest::ReadText(out), e.data);
        }
    }
}

// A local header may describe its entry differently from the central record where the difference
// is harmless: other readers open these, and so does the container. Differences that change what
// the entry is (name, method, CRC-32, sizes) are refused in the hostile table below.
TEST(ContainerWriters, HarmlessLocalAndCentralDifferencesOpen) {
    TempFolder dir;
    const std::vector<vbtest::RawZipEntry> base = vbtest::RawZipEntries(BaseArchiveBytes(dir));
    ASSERT_EQ(base.size(), 3u);
    // Info-ZIP's extended timestamp: modification and access time in the local header, only the
    // modification time in the central record.
    const std::string utLocal("UT\x09\x00\x03\x10\x20\x30\x40\x11\x21\x31\x41", 13);
    const std::string utCentral("UT\x05\x00\x03\x10\x20\x30\x40", 9);
    struct Row {
        const char* what;
        std::function<void(vbtest::RawZipEntry&)> change;
    };
    const Row rows[] = {
        {"modification time", [](auto& e) { e.localTime = 0x6001; }},
        {"version needed higher in the local header", [](auto& e) { e.localVersion = 45; }},
        {"version needed lower in the local header", [](auto& e) { e.centralVersion = 45; }},
        {"extra field in the local header only", [&](auto& e) { e.localExtra = utLocal; }},
        {"extra field in the central record only", [&](auto& e) { e.centralExtra = utCentral; }},
        {"extra fields of different lengths",
         [&](auto& e) {
             e.localExtra = utLocal;
             e.centralExtra = utCentral;
         }},
        {"data descriptor", [](auto& e) { e.dataDescriptor = true; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<vbtest::RawZipEntry> raw = base;
        for (auto& e : raw) row.change(e);
        const std::string path = dir.File("m.dawproject");
        ASSERT_TRUE(vbtest::WriteBytes(path, vbtest::RawZip(raw)));
        DawProjectContainer c;
        std::string error;
        ASSERT_TRUE(c.Open(path, error)) << error;
        for (const ZipEntrySpec& e : BaseEntries()) {
            std::vector<uint8_t> bytes;
            EXPECT_TRUE(c.ReadEntry(e.name, bytes, error)) << error;
            EXPECT_EQ(AsText(bytes), e.data);
        }
    }
}

// ---- Hostile archives --------------------------------------------------------------------------

struct HostileCase {
    const char* what;
    // Patches the base archive (records: project.xml deflated, audio/a.wav stored 3000 bytes,
    // metadata.xml deflated).
    std::function<void(std::vector<uint8_t>&, const std::vector<ZipRecord>&)> patch;
    bool opens;
    const char* entry;      // when it opens: the entry that must not be delivered
    const char* readError;  // ...and a piece of ReadEntry's error
};

uint32_t Size(const std::vector<uint8_t>& zip, const ZipRecord& r) {
    return vbtest::Get32(zip, r.central + vbtest::zipfield::kCentralSize);
}

std::vector<HostileCase> HostileCases() {
    using vbtest::PatchCompSize;
    using vbtest::PatchSize;
    const uint32_t kHuge = 300u * 1024 * 1024;
    return {
        {"deflated, recorded size smaller in both headers",
         [](auto& z, auto& r) { PatchSize(z, r[0], Size(z, r[0]) - 10, true, true); }, true,
         "project.xml", "more data than its recorded size"},
        {"deflated, recorded size larger in both headers",
         [](auto& z, auto& r) { PatchSize(z, r[0], Size(z, r[0]) + 10, true, true); }, true,
         "project.xml", "less data than its recorded size"},
        {"stored, recorded size smaller in both headers",
         [](auto& z, auto& r) { PatchSize(z, r[1], 2000, true, true); }, true, "audio/a.wav",
         "more data than its recorded size"},
        {"stored, recorded size larger in both headers",
         [](auto& z, auto& r) { PatchSize(z, r[1], 4000, true, true); }, true, "audio/a.wav",
         "Cannot read archive entry"},  // libzip refuses stored data of another size itself
        {"recorded size smaller in the central record only",
         [](auto& z, auto& r) { PatchSize(z, r[0], Size(z, r[0]) - 10, true, false); }, false,
         nullptr, nullptr},
        {"recorded size smaller in the local header only",
         [](auto& z, auto& r) { PatchSize(z, r[0], Size(z, r[0]) - 10, false, true); }, false,
         nullptr, nullptr},
        {"recorded size larger in the central record only",
         [](auto& z, auto& r) { PatchSize(z, r[1], 4000, true, false); }, false, nullptr, nullptr},
        {"recorded size larger in the local header only",
         [](auto& z, auto& r) { PatchSize(z, r[1], 4000, false, true); }, false, nullptr, nullptr},
        {"compressed size runs into the next record",
         [](auto& z, auto& r) {
             PatchCompSize(z, r[1], 3040, true, true);
             PatchSize(z, r[1], 3040, true, true);
         },
         false, nullptr, nullptr},
        {"damaged data", [](auto& z, auto& r) { z[r[1].data + 100] ^= 0x55; }, true, "audio/a.wav",
         "CRC"},
        {"damaged deflate stream", [](auto& z, auto& r) { z[r[0].data + 20] ^= 0x55; }, true,
         "project.xml", "Cannot read archive entry"},
        {"wrong recorded CRC-32",
         [](auto& z, auto& r) {
             vbtest::PatchCrc(z, r[1], vbtest::Get32(z, r[1].central + 16) ^ 1u);
         },
         true, "audio/a.wav", "CRC"},
        {"no data at all, but the recorded CRC-32 of some",
         [](auto& z, auto& r) {
             PatchCompSize(z, r[0], 0, true, true);
             PatchSize(z, r[0], 0, true, true);
         },
         true, "project.xml", "CRC"},
        {"huge recorded size (300 MiB) for little data",
         [kHuge](auto& z, auto& r) { PatchSize(z, r[0], kHuge, true, true); }, true, "project.xml",
         "too large to read into memory"},
        {"huge recorded size (4 GiB) for little data",
         [](auto& z, auto& r) { PatchSize(z, r[1], 0xFFFFFFFEu, true, true); }, true, "audio/a.wav",
         "too large to read into memory"},
        {"overlapping entries: one entry's data spans the next entry",
         [](auto& z, auto& r) {
             const uint32_t span = static_cast<uint32_t>(r[0].central - r[1].data);
             PatchCompSize(z, r[1], span, true, true);
             PatchSize(z, r[1], span, true, true);
             vbtest::PatchCrc(z, r[1], dawp::Crc32(0, z.data() + r[1].data, span));
         },
         false, nullptr, nullptr},
        {"two records share one local header",
         [](auto& z, auto& r) {
             vbtest::Put32(z, r[2].central + vbtest::zipfield::kCentralLocalOffset,
                           static_cast<uint32_t>(r[1].local));
         },
         false, nullptr, nullptr},
        {"duplicate names",
         [](auto& z, auto& r) { EXPECT_TRUE(vbtest::PatchName(z, r[1], "project.xml")); }, false,
         nullptr, nullptr},
        {"local header names another entry",
         [](auto& z, auto& r) { z[r[1].local + vbtest::zipfield::kLocalName] = 'b'; }, false,
         nullptr, nullptr},
        {"local header with another method",
         [](auto& z, auto& r) { vbtest::Put16(z, r[1].local + 8, 8); }, false, nullptr, nullptr},
        {"local CRC-32 differs from the central one",
         [](auto& z, auto& r) { z[r[1].local + vbtest::zipfield::kLocalCrc] ^= 1; }, false, nullptr,
         nullptr},
        {"no local header where the central record points",
         [](auto& z, auto& r) { vbtest::Put32(z, r[1].local, 0); }, false, nullptr, nullptr},
        {"local header offset beyond the directory",
         [](auto& z, auto& r) {
             vbtest::Put32(z, r[1].central + vbtest::zipfield::kCentralLocalOffset,
                           static_cast<uint32_t>(r[0].central + 4));
         },
         false, nullptr, nullptr},
        {"ZIP64 size marker without a ZIP64 field",
         [](auto& z, auto& r) { PatchCompSize(z, r[1], 0xFFFFFFFFu, true, false); }, false, nullptr,
         nullptr},
        {"entry count larger than the directory",
         [](auto& z, auto&) {
             const size_t end = vbtest::ZipEndRecord(z);
             vbtest::Put16(z, end + vbtest::zipfield::kEndEntries, 4);
             vbtest::Put16(z, end + vbtest::zipfield::kEndEntriesOnDisk, 4);
         },
         false, nullptr, nullptr},
        {"directory offset beyond the file",
         [](auto& z, auto&) {
             const size_t end = vbtest::ZipEndRecord(z);
             vbtest::Put32(z, end + vbtest::zipfield::kEndCentralOffset, 0x7FFFFFF0u);
         },
         false, nullptr, nullptr},
    };
}

// Writes `base` with `patch` applied to h.dawproject in `dir` and gives its path.
std::string WritePatched(
    const TempFolder& dir, std::vector<uint8_t> base, const std::vector<ZipRecord>& records,
    const std::function<void(std::vector<uint8_t>&, const std::vector<ZipRecord>&)>& patch) {
    patch(base, records);
    const std::string path = dir.File("h.dawproject");
    vbtest::WriteBytes(path, base);
    return path;
}

TEST(ContainerHostile, PatchedArchivesAreRefusedOrDeliverNothing) {
    TempFolder dir;
    const std::vector<uint8_t> base = BaseArchiveBytes(dir);
    const std::vector<ZipRecord> records = vbtest::ZipRecords(base);
    ASSERT_EQ(records.size(), 3u);
    ASSERT_EQ(records[1].compSize, 3000u);  // stored

    // The unpatched archive reads back whole.
    {
        vbtest::WriteBytes(dir.File("h.dawproject"), base);
        DawProjectContainer c;
        std::string error;
        ASSERT_TRUE(c.Open(dir.File("h.dawproject"), error)) << error;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(c.ReadEntry("project.xml", bytes));
        EXPECT_TRUE(c.ReadEntry("audio/a.wav", bytes));
        EXPECT_TRUE(c.ReadEntry("metadata.xml", bytes));
    }

    for (const HostileCase& row : HostileCases()) {
        SCOPED_TRACE(row.what);
        const std::string path = WritePatched(dir, base, records, row.patch);
        DawProjectContainer c;
        std::string error;
        const bool opened = c.Open(path, error);
        EXPECT_EQ(opened, row.opens) << error;
        if (opened != row.opens) continue;
        if (!opened) {
            EXPECT_EQ(error, kNotZip + path);
            continue;
        }
        std::vector<uint8_t> bytes = {42};
        EXPECT_FALSE(c.ReadEntry(row.entry, bytes, error));
        EXPECT_NE(error.find(row.readError), std::string::npos) << error;
        EXPECT_EQ(bytes, std::vector<uint8_t>{42});
        dawp::EntryBytes raw(1, 42);
        EXPECT_FALSE(c.ReadEntry(row.entry, raw));
        EXPECT_EQ(raw, dawp::EntryBytes(1, 42));

        // The extraction fails too, keeps the earlier file and leaves no temporary beside it.
        const std::string dest = dir.File("out/dest.bin");
        std::filesystem::create_directories(dir.File("out"));
        vbtest::WriteBytes(dest, std::string("OLD"));
        EXPECT_FALSE(c.ExtractEntry(row.entry, dest, error));
        EXPECT_EQ(vbtest::ReadText(dest), "OLD");
        EXPECT_EQ(dir.Listing(),
                  (std::vector<std::string>{"base.zip", "h.dawproject", "out", "out/dest.bin"}));
        EXPECT_FALSE(c.FileMatchesEntry(row.entry, dest));
    }
}

// Each way reading a document can fail has its own fault, and the recorded sizes come with it.
TEST(ContainerHostile, EachReadFailureHasItsOwnFault) {
    using dawp::EntryFault;
    TempFolder dir;
    // The base archive and a fourth entry of 4 MiB, stored.
    std::vector<ZipEntrySpec> entries = BaseEntries();
    entries.push_back({"big.xml", Noise(4u << 20), false});
    const std::vector<uint8_t> base = vbtest::ReadBytes(WriteArchive(dir, "base.zip", entries));
    const std::vector<ZipRecord> records = vbtest::ZipRecords(base);
    ASSERT_EQ(records.size(), 4u);
    // Bit 0 of the flags: the entry is encrypted; libzip has no password for it.
    const auto encrypt = [](std::vector<uint8_t>& z, const ZipRecord& r) {
        vbtest::Put16(z, r.local + 6, vbtest::Get16(z, r.local + 6) | 1);
        vbtest::Put16(z, r.central + 8, vbtest::Get16(z, r.central + 8) | 1);
    };
    // Method 14 (LZMA), which this build of libzip does not read.
    const auto lzma = [](std::vector<uint8_t>& z, const ZipRecord& r) {
        vbtest::Put16(z, r.local + 8, 14);
        vbtest::Put16(z, r.central + 10, 14);
    };
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&, const std::vector<ZipRecord>&)> patch;
        const char* entry;
        EntryFault fault;
        const char* cause;
    } rows[] = {
        {"no such entry", [](auto&, auto&) {}, "absent.xml", EntryFault::kMissing, ""},
        {"stored data changed", [](auto& z, auto& r) { z[r[1].data + 100] ^= 0x55; }, "audio/a.wav",
         EntryFault::kDamaged, "CRC error"},
        {"deflate stream changed", [](auto& z, auto& r) { z[r[0].data + 20] ^= 0x55; },
         "project.xml", EntryFault::kDamaged, "Zlib error"},
        {"no data, recorded CRC-32 of some",
         [](auto& z, auto& r) {
             vbtest::PatchCompSize(z, r[0], 0, true, true);
             vbtest::PatchSize(z, r[0], 0, true, true);
         },
         "project.xml", EntryFault::kDamaged, "CRC error"},
        {"more data than recorded",
         [](auto& z, auto& r) { vbtest::PatchSize(z, r[0], Size(z, r[0]) - 10, true, true); },
         "project.xml", EntryFault::kDamaged, "it holds more data than its recorded size"},
        {"less data than recorded",
         [](auto& z, auto& r) { vbtest::PatchSize(z, r[0], Size(z, r[0]) + 10, true, true); },
         "project.xml", EntryFault::kDamaged, "it holds less data than its recorded size"},
        {"recorded size over the limit, at 75:1",
         [](auto& z, auto& r) { vbtest::PatchSize(z, r[3], 300u * 1024 * 1024, true, true); },
         "big.xml", EntryFault::kTooLarge, ""},
        {"encrypted", [&](auto& z, auto& r) { encrypt(z, r[0]); }, "project.xml",
         EntryFault::kUnreadable, "No password provided"},
        {"unknown method", [&](auto& z, auto& r) { lzma(z, r[0]); }, "project.xml",
         EntryFault::kUnreadable, "Compression method not supported"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = WritePatched(dir, base, records, row.patch);
        DawProjectContainer c;
        std::string error;
        ASSERT_TRUE(c.Open(path, error)) << error;
        dawp::EntryBytes bytes(1, 42);
        dawp::EntryReadResult read;
        EXPECT_FALSE(c.ReadDocument(row.entry, bytes, read));
        EXPECT_EQ(bytes, dawp::EntryBytes(1, 42));
        EXPECT_EQ(read.fault, row.fault) << read.error;
        EXPECT_EQ(read.cause.compare(0, std::strlen(row.cause), row.cause), 0) << read.cause;
        // ReadEntry says the same in its own words.
        std::vector<uint8_t> plain;
        EXPECT_FALSE(c.ReadEntry(row.entry, plain, error));
        EXPECT_EQ(error, read.error);
        if (row.fault != EntryFault::kMissing) {
            EXPECT_EQ(static_cast<int64_t>(read.size), c.EntrySize(row.entry));
        }
    }
}

// Writes an archive whose project.xml is `size` bytes that deflate about `ratio` times: noise,
// which deflate cannot shrink, then blanks, which it shrinks about a thousand times. Gives the
// ratio the archive has.
double WriteInflatingArchive(const std::string& path, size_t size, double ratio) {
    // Blanks deflate about 1030 times; the noise a little, found from the round before.
    const double blanks = static_cast<double>(size) / 1030;
    const double wanted = static_cast<double>(size) / ratio;
    double noise = std::max(0.0, wanted - blanks);
    double got = 0;
    for (int round = 0; round < 6; ++round) {
        std::string data = Noise(static_cast<size_t>(noise));
        data.resize(size, ' ');
        EXPECT_EQ(vbtest::WriteZip(path, {{"project.xml", data, true}}), "");
        const std::vector<uint8_t> z = vbtest::ReadBytes(path);
        const double compressed = static_cast<double>(vbtest::ZipRecords(z).at(0).compSize);
        got = static_cast<double>(size) / compressed;
        if (std::fabs(got / ratio - 1) < 0.002 || noise < 1) break;
        noise = std::max(0.0, (wanted - blanks) * noise / std::max(1.0, compressed - blanks));
    }
    return got;
}

// A document that inflates past 16 MiB at more than 100:1 is refused before anything is inflated;
// at 100:1 or less, or below 16 MiB at any ratio, it reads whole. ReadEntry (plug-in states) has
// no such rule.
TEST(ContainerHostile, CompressionBombsAreRefusedPastTheGraceSize) {
    const size_t kGrace = static_cast<size_t>(DawProjectContainer::kBombGraceSize);
    const struct {
        size_t size;
        double ratio;
        bool refused;
    } rows[] = {
        {kGrace + (1 << 20), 100.4, true},
        {kGrace + (1 << 20), 99.6, false},
        {kGrace, 1000, false},  // not past the grace size: deflate's blanks, about 1000:1
    };
    TempFolder dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.size) + " bytes at " + std::to_string(row.ratio));
        const std::string path = dir.File("bomb.dawproject");
        const double ratio = WriteInflatingArchive(path, row.size, row.ratio);
        ASSERT_EQ(ratio > 100 && row.size > kGrace, row.refused) << ratio;
        DawProjectContainer c;
        std::string error;
        ASSERT_TRUE(c.Open(path, error)) << error;
        dawp::EntryBytes bytes;
        dawp::EntryReadResult read;
        EXPECT_EQ(c.ReadDocument("project.xml", bytes, read), !row.refused) << read.error;
        EXPECT_EQ(read.fault,
                  row.refused ? dawp::EntryFault::kCompressionBomb : dawp::EntryFault::kNone);
        EXPECT_EQ(read.size, row.size);
        EXPECT_NEAR(static_cast<double>(read.size) / static_cast<double>(read.compressedSize),
                    ratio, 1e-9);
        EXPECT_EQ(bytes.size(), row.refused ? 0u : row.size);
        std::vector<uint8_t> plain;
        EXPECT_TRUE(c.ReadEntry("project.xml", plain, error)) << error;
    }
}

#if defined(__linux__) && !defined(VB_UNDER_ASAN)
size_t VirtualMemoryBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Runs in a death-test child: reads each entry with the address space limited to what the
// process uses plus 64 MiB. Exits with 0 when the archive opened and every read failed cleanly; an
// allocation the limit refuses ends the child with an uncaught std::bad_alloc instead.
void ReadUnderAddressSpaceLimit(const std::string& archive, const std::vector<std::string>& names) {
    DawProjectContainer c;
    std::string error;
    if (!c.Open(archive, error)) std::_Exit(2);
    const rlim_t cap = VirtualMemoryBytes() + 64u * 1024 * 1024;
    struct rlimit limit = {cap, cap};
    setrlimit(RLIMIT_AS, &limit);
    for (const std::string& name : names) {
        std::vector<uint8_t> bytes;
        if (c.ReadEntry(name, bytes, error)) std::_Exit(1);
    }
    std::_Exit(0);
}

// Recorded sizes are not trusted with memory: an entry that claims 200 MiB (under the limit) or
// 4 GiB (over it) while holding a few kilobytes is read with the memory its data needs, under an
// address-space limit that leaves 64 MiB to spare.
TEST(ContainerHostile, RecordedSizesDoNotDriveAllocation) {
    TempFolder dir;
    std::vector<uint8_t> z = BaseArchiveBytes(dir);
    const std::vector<ZipRecord> r = vbtest::ZipRecords(z);
    ASSERT_EQ(r.size(), 3u);
    vbtest::PatchSize(z, r[0], 200u * 1024 * 1024, true, true);
    vbtest::PatchSize(z, r[1], 0xFFFFFFFEu, true, true);
    const std::string path = dir.File("h.dawproject");
    vbtest::WriteBytes(path, z);
    EXPECT_EXIT(ReadUnderAddressSpaceLimit(path, {"project.xml", "audio/a.wav"}),
                ::testing::ExitedWithCode(0), "");
}
#endif

// ---- Matching an extracted file ----------------------------------------------------------------

TEST(ContainerMatch, FileMatchesOnlyWithEqualSizeAndCrc) {
    TempFolder dir;
    const std::string take = Noise(100001, 7);
    const std::string p = WriteArchive(dir, "x.zip", {{"audio/take.wav", take, true}});
    DawProjectContainer c;
    std::string error;
    ASSERT_TRUE(c.Open(p, error));
    std::string sameLength = take;
    sameLength[50000] ^= 1;  // a re-exported take of the same length
    const struct {
        const char* what;
        const std::string* contents;  // null: no file
        const char* entry;
        bool matches;
    } rows[] = {
        {"identical file", &take, "audio/take.wav", true},
        {"identical file, other spelling", &take, "AUDIO\\TAKE.WAV", true},
        {"same length, one bit differs", &sameLength, "audio/take.wav", false},
        {"shorter", nullptr, "audio/take.wav", false},
        {"no file", nullptr, "audio/take.wav", false},
        {"no such entry", &take, "audio/other.wav", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string f = dir.File("check.wav");
        std::filesystem::remove(f);
        if (row.contents) vbtest::WriteBytes(f, *row.contents);
        if (std::string(row.what) == "shorter") vbtest::WriteBytes(f, take.substr(0, 1000));
        EXPECT_EQ(c.FileMatchesEntry(row.entry, f), row.matches);
    }
    EXPECT_FALSE(c.FileMatchesEntry("audio/take.wav", dir.Path()));  // a folder
}

TEST(ContainerMatch, Crc32KnownValuesAndContinuation) {
    EXPECT_EQ(dawp::Crc32(0, "", 0), 0u);
    EXPECT_EQ(dawp::Crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(dawp::Crc32(0, "The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
    const std::string data = Noise(1000, 3);
    const uint32_t whole = dawp::Crc32(0, data.data(), data.size());
    for (size_t cut : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(999)}) {
        SCOPED_TRACE(cut);
        uint32_t crc = dawp::Crc32(0, data.data(), cut);
        crc = dawp::Crc32(crc, data.data() + cut, data.size() - cut);
        EXPECT_EQ(crc, whole);
    }
}

}  // namespace
