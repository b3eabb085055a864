// The archive writer: entry order and methods, read-back by libzip, by a raw header walk and by
// unzip, and the failures that must leave the destination untouched and no partial file behind.

#include "export/archive.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/export_test_support.h"

namespace {

using dawp::WriteDawProjectArchive;
using dawp::ZipEntry;
using exporttest::CentralRecord;
using exporttest::Exists;
using exporttest::ReadText;
using exporttest::TempDir;
using exporttest::WriteText;
using exporttest::ZipItem;

const char kProjectXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project version=\"1.0\">\n</Project>\n";
const char kMetadataXml[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MetaData />\n";
// Compared with the whole error text, so a change to the writer's wording must be made here too.
const char kDiskFull[] = "Writing the DAWproject file failed (disk full?)";

// An entry whose bytes are held in memory; sourcePath stays empty. The tests expect such entries
// to be deflated.
ZipEntry StateEntry(const std::string& name, const std::string& bytes) {
    ZipEntry e;
    e.name = name;
    e.data.assign(bytes.begin(), bytes.end());
    return e;
}

// An entry that names a file on disk and leaves data empty. Nothing is opened here, so a path that
// doesn't exist is noticed when the archive is written, which the failure tests rely on.
ZipEntry MediaEntry(const std::string& name, const std::string& path) {
    ZipEntry e;
    e.name = name;
    e.sourcePath = path;
    return e;
}

TEST(ArchiveWriter, EntriesInOrderXmlAndStatesDeflatedMediaStored) {
    TempDir dir;
    const std::string kick = exporttest::MakeWav(44100, 1, 4000);
    const std::string pad = exporttest::MakeWav(48000, 2, 3000);
    ASSERT_TRUE(WriteText(dir / "kick.wav", kick));
    ASSERT_TRUE(WriteText(dir / "pad.wav", pad));
    // Equal bytes compress to almost nothing, which lets the size check below tell real deflating
    // from a mere method label.
    const std::string state1(5000, 'a');
    const std::string state2 = "VST3 state";

    std::vector<ZipEntry> entries;
    entries.push_back(StateEntry("plugins/Reverb.vstpreset", state1));
    entries.push_back(StateEntry("plugins/Synth.fxp", state2));
    entries.push_back(MediaEntry("audio/kick.wav", dir / "kick.wav"));
    entries.push_back(MediaEntry("audio/pad.wav", dir / "pad.wav"));

    const std::string dest = dir / "song.dawproject";
    std::string error;
    ASSERT_TRUE(WriteDawProjectArchive(dest, kProjectXml, kMetadataXml, entries, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_FALSE(Exists(dest + ".part"));

    struct Expected {
        const char* name;
        std::string data;
        uint16_t method;
    };
    // The two XML files come first although they are separate arguments, then the entries in the
    // order of the list.
    const Expected expected[] = {
        {"project.xml", kProjectXml, ZIP_CM_DEFLATE},
        {"metadata.xml", kMetadataXml, ZIP_CM_DEFLATE},
        {"plugins/Reverb.vstpreset", state1, ZIP_CM_DEFLATE},
        {"plugins/Synth.fxp", state2, ZIP_CM_DEFLATE},
        {"audio/kick.wav", kick, ZIP_CM_STORE},
        {"audio/pad.wav", pad, ZIP_CM_STORE},
    };
    const size_t count = sizeof expected / sizeof expected[0];

    std::vector<ZipItem> items;
    ASSERT_TRUE(exporttest::ReadZip(dest, items));
    ASSERT_EQ(items.size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(items[i].name, expected[i].name);
        EXPECT_EQ(items[i].method, expected[i].method);
        EXPECT_EQ(items[i].data, expected[i].data);
        // Stored data takes exactly its own size in the archive; a difference would mean the bytes
        // were transformed.
        if (expected[i].method == ZIP_CM_STORE) {
            EXPECT_EQ(items[i].compressedSize, items[i].size);
        }
    }
    // Index 2 is the first plug-in state, after the two XML files.
    EXPECT_LT(items[2].compressedSize, 100u);  // 5000 equal bytes really were deflated

    // The same seen in the raw central directory. Deflate records its level class in general
    // purpose bits 1-2: 0 for the normal levels (3 to 7), bit 1 for the maximum levels 8 and 9.
    std::vector<CentralRecord> records;
    ASSERT_TRUE(exporttest::ReadCentralDirectory(dest, records));
    ASSERT_EQ(records.size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(records[i].name, expected[i].name);
        EXPECT_EQ(records[i].method, expected[i].method);
        if (expected[i].method == ZIP_CM_DEFLATE) {
            EXPECT_EQ(records[i].flags & 0x6, 0);
        }
        if (expected[i].method == ZIP_CM_STORE) {
            // The size in the raw directory is compared with the source bytes themselves, not with
            // another value read from the archive.
            EXPECT_EQ(records[i].compressedSize, expected[i].data.size());
        }
    }

    std::string output;
    EXPECT_TRUE(exporttest::UnzipAccepts(dest, output)) << output;
}

TEST(ArchiveWriter, WithoutFurtherEntriesHoldsExactlyTheTwoXmlFiles) {
    TempDir dir;
    const std::string dest = dir / "a.dawproject";
    std::string error;
    ASSERT_TRUE(WriteDawProjectArchive(dest, kProjectXml, kMetadataXml, {}, error)) << error;
    std::vector<ZipItem> items;
    ASSERT_TRUE(exporttest::ReadZip(dest, items));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "project.xml");
    EXPECT_EQ(items[1].name, "metadata.xml");
}

TEST(ArchiveWriter, ReplacesAnExistingArchiveWhenComplete) {
    TempDir dir;
    const std::string dest = dir / "a.dawproject";
    // This text is no zip archive, so the successful read-back below proves that the old content
    // is gone.
    ASSERT_TRUE(WriteText(dest, "the old archive"));
    std::string error;
    ASSERT_TRUE(WriteDawProjectArchive(dest, kProjectXml, kMetadataXml, {}, error)) << error;
    std::vector<ZipItem> items;
    ASSERT_TRUE(exporttest::ReadZip(dest, items));
    EXPECT_EQ(items.size(), 2u);
    EXPECT_FALSE(Exists(dest + ".part"));
}

TEST(ArchiveWriter, FailuresLeaveTheDestinationAndNoPartialFile) {
    TempDir dir;
    ASSERT_TRUE(WriteText(dir / "kick.wav", exporttest::MakeWav(44100, 1, 100)));
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_directory(dir / "busy.dawproject");
    // The file inside keeps the folder from being empty. std::filesystem::remove deletes an empty
    // folder without complaint, so this one both blocks the replacement and shows at the end
    // whether its content survived.
    ASSERT_TRUE(WriteText(dir / "busy.dawproject/inside", "x"));

    struct Case {
        const char* what;
        std::string dest;
        std::vector<ZipEntry> entries;
        std::string error;
    };
    std::vector<Case> cases;
    cases.push_back({"folder missing",
                     dir / "missing/a.dawproject",
                     {},
                     "Cannot write " + (dir / "missing/a.dawproject")});
    // The missing file comes last, after a state and a readable media file, so good entries stand
    // before the one that fails.
    cases.push_back({"media missing",
                     dir / "old.dawproject",
                     {StateEntry("plugins/x.fxp", "s"), MediaEntry("audio/a.wav", dir / "kick.wav"),
                      MediaEntry("audio/gone.wav", dir / "gone.wav")},
                     "Cannot read " + (dir / "gone.wav")});
    // On Linux a folder can be opened for reading and fails at the first read, so a successful
    // open alone does not make a usable media file.
    cases.push_back({"media is a folder",
                     dir / "old.dawproject",
                     {MediaEntry("audio/folder.wav", dir / "folder")},
                     "Cannot read " + (dir / "folder")});
    // The text says replace, not write: here the partial file can be created beside the folder,
    // and it is putting it in place that fails.
    cases.push_back({"destination is a folder",
                     dir / "busy.dawproject",
                     {},
                     "Cannot replace " + (dir / "busy.dawproject")});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so one case can't hide damage done by another. The check
        // after the export also runs for cases whose destination lies elsewhere.
        ASSERT_TRUE(WriteText(dir / "old.dawproject", "the old archive"));
        std::string error;
        EXPECT_FALSE(WriteDawProjectArchive(c.dest, kProjectXml, kMetadataXml, c.entries, error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(Exists(c.dest + ".part"));
        EXPECT_EQ(ReadText(dir / "old.dawproject"), "the old archive");
    }
    // The writer must report a missing folder, not create it.
    EXPECT_FALSE(Exists(dir / "missing"));
    EXPECT_EQ(ReadText(dir / "busy.dawproject/inside"), "x");
}

// Something already standing at the partial file's name: a link (planted, or left by another
// program) must not carry the archive to its target, and a stale partial file is replaced. Both
// when the export succeeds and when it fails half-way.
TEST(ArchiveWriter, StalePartialFileOrLinkIsRemovedNeverFollowed) {
    TempDir dir;
    ASSERT_TRUE(WriteText(dir / "kick.wav", exporttest::MakeWav(44100, 1, 100)));
    std::filesystem::create_directory(dir / "elsewhere");
    // The target lies in another folder, so anything written through the link would land outside
    // the destination's folder.
    const std::string target = dir / "elsewhere/victim.txt";
    const std::string dest = dir / "song.dawproject";

    struct Case {
        const char* what;
        bool link;  // a link to `target`, else a stale file
        bool targetExists;
        std::vector<ZipEntry> entries;
        std::string error;  // empty: the export succeeds
    };
    const Case cases[] = {
#if !defined(_WIN32)  // symbolic links
        {"link to a file, export succeeds",
         true,
         true,
         {MediaEntry("audio/kick.wav", dir / "kick.wav")},
         ""},
        {"link to a file, export fails",
         true,
         true,
         {MediaEntry("audio/kick.wav", dir / "kick.wav"),
          MediaEntry("audio/gone.wav", dir / "gone.wav")},
         "Cannot read " + (dir / "gone.wav")},
        {"dangling link, export succeeds", true, false, {}, ""},
        {"dangling link, export fails",
         true,
         false,
         {MediaEntry("audio/gone.wav", dir / "gone.wav")},
         "Cannot read " + (dir / "gone.wav")},
#endif
        {"stale partial file, export succeeds", false, false, {}, ""},
        {"stale partial file, export fails",
         false,
         false,
         {MediaEntry("audio/gone.wav", dir / "gone.wav")},
         "Cannot read " + (dir / "gone.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        std::filesystem::remove(target, ignored);
        // Removes the archive a successful case left behind; otherwise the check that a failed
        // export creates no destination would find the earlier one. The error_code overload keeps
        // a failed removal from throwing.
        std::filesystem::remove(dest, ignored);
        if (c.targetExists) {
            ASSERT_TRUE(WriteText(target, "keep me"));
        }
        if (c.link) {
            // Creating a link doesn't need its target, so with targetExists false this makes a
            // dangling one.
            std::filesystem::create_symlink(target, dest + ".part");
        } else {
            ASSERT_TRUE(WriteText(dest + ".part", "left by a crash"));
        }
        std::string error;
        const bool ok = WriteDawProjectArchive(dest, kProjectXml, kMetadataXml, c.entries, error);
        // The empty error text doubles as the expected result: empty means success.
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(error, c.error);
        // symlink_status looks at the link itself. A plain exists follows it and would report a
        // dangling link as absent, although the link is still there.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dest + ".part")));
        if (c.targetExists) {
            EXPECT_EQ(ReadText(target), "keep me");
        } else {
            // Opening a dangling link for writing can create its target, so a file here would show
            // that the link was followed.
            EXPECT_FALSE(Exists(target));
        }
        // Renaming a link moves the link, not the file it points to. If the planted one had been
        // renamed into place, the destination would now be a link.
        EXPECT_FALSE(std::filesystem::is_symlink(dest));
        if (ok) {
            std::vector<ZipItem> items;
            ASSERT_TRUE(exporttest::ReadZip(dest, items));
            EXPECT_EQ(items.size(), 2 + c.entries.size());
        } else {
            // No old archive stood here, so a failed export must leave nothing at the destination.
            EXPECT_FALSE(Exists(dest));
        }
    }
}

// Process limits set in a child process are POSIX's.
#if !defined(_WIN32)
// Bytes that deflate cannot shrink.
std::string Noise(size_t size) {
    std::string s(size, '\0');
    // A fixed seed gives the same bytes on each run. It must not be zero: the shifts and XORs
    // below turn 0 into 0, and the result would be all zero bytes, which deflate very well.
    uint32_t x = 0x12345678u;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return s;
}

// A full disk, shown by a file-size limit in a child process: every write beyond the limit fails
// (SIGXFSZ ignored, so the write returns EFBIG instead of killing the process).
TEST(ArchiveWriter, FullDiskKeepsTheOldArchiveAndRemovesThePartialFile) {
    TempDir dir;
    // 256 KiB is four times the limit set below. Since the bytes don't shrink, the deflated entry
    // crosses the limit just as the stored one does.
    const std::string big = Noise(256 * 1024);
    ASSERT_TRUE(WriteText(dir / "big.wav", big));

    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
    };
    // One case for each way bytes reach the archive: deflated from memory and copied from a file.
    const Case cases[] = {
        {"deflated state file", {StateEntry("plugins/big.fxb", big)}},
        {"stored media file", {MediaEntry("audio/big.wav", dir / "big.wav")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dest = dir / "song.dawproject";
        ASSERT_TRUE(WriteText(dest, "the old archive"));
        std::string message;
        // A lowered hard limit can't be raised again without privileges, so it is set in a child
        // and the test process keeps its own.
        const int code = exporttest::RunInChild(
            [&](int fd) {
                signal(SIGXFSZ, SIG_IGN);
                // Soft and hard limit, both 65536 bytes.
                struct rlimit limit = {64 * 1024, 64 * 1024};
                // Code 2 means the limit could not be set, so a broken setup isn't mistaken for
                // the expected failure, code 1.
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
                std::string error;
                const bool ok =
                    WriteDawProjectArchive(dest, kProjectXml, kMetadataXml, c.entries, error);
                // The child's variables are not shared with the parent, so the error text goes
                // back through the descriptor and arrives in message.
                exporttest::WriteAll(fd, error);
                return ok ? 0 : 1;
            },
            message);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(message, kDiskFull);
        EXPECT_EQ(ReadText(dest), "the old archive");
        EXPECT_FALSE(Exists(dest + ".part"));
    }
}

// Media files are opened one at a time while the archive is written: with far more media files
// than the process may hold open at once, the archive is still written.
TEST(ArchiveWriter, OpensOneMediaFileAtATime) {
    TempDir dir;
    // Far above the 32 descriptors allowed below, so a writer that held all media files open until
    // the end would fail.
    const int kFiles = 200;
    std::vector<ZipEntry> entries;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "take" + std::to_string(i) + ".wav";
        // The files are made before the limit applies, and the last argument differs for each, so
        // a mix-up between them can show in the content.
        ASSERT_TRUE(WriteText(dir / name, exporttest::MakeWav(8000, 1, 10 + i)));
        entries.push_back(MediaEntry("audio/" + name, dir / name));
    }
    const std::string dest = dir / "many.dawproject";
    std::string message;
    const int code = exporttest::RunInChild(
        [&](int fd) {
            // The 32 include descriptors the child already has, such as standard input, output and
            // error, so fewer are left for the writer.
            struct rlimit limit = {32, 32};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
            std::string error;
            const bool ok = WriteDawProjectArchive(dest, kProjectXml, kMetadataXml, entries, error);
            exporttest::WriteAll(fd, error);
            return ok ? 0 : 1;
        },
        message);
    // Fatal, because after a failure there is no archive worth reading; the child's error text is
    // printed with it.
    ASSERT_EQ(code, 0) << message;
    std::vector<ZipItem> items;
    ASSERT_TRUE(exporttest::ReadZip(dest, items));
    // 200 media files and the two XML files make 202. Reading back happens in the parent, where
    // the limit doesn't apply.
    ASSERT_EQ(items.size(), static_cast<size_t>(kFiles + 2));
    EXPECT_EQ(items.back().name, "audio/take199.wav");
    // The last file is the one most likely to suffer if descriptors ran out on the way, so its
    // content is compared as well as its name.
    EXPECT_EQ(items.back().data, ReadText(dir / "take199.wav"));
}
#endif

}  // namespace
