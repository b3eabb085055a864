// Media files in the archive: one file is embedded once however its path is spelled, numbered
// names for files that share a name are found without searching from the start each time, and an
// archive that would fill the disk is refused before anything is written.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/files.h"
#include "export/export.h"
#include "export/export_test_support.h"
#include "export/exporter.h"
#include "export/structure_test_support.h"

namespace {

using exporttest::Exists;
using exporttest::MakeWav;
using exporttest::ReadText;
using exporttest::TempDir;
using exporttest::WriteText;
using Strings = std::vector<std::string>;

const char kHeader[] = "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n";

// A project of one track with one short audio item per FILE text, in order.
std::string ItemsProject(const Strings& files) {
    std::string text = std::string(kHeader) + "<TRACK\n";
    for (const std::string& file : files) {
        text += "<ITEM\nPOSITION 0\nLENGTH 0.1\n<SOURCE WAVE\nFILE \"" + file + "\"\n>\n>\n";
    }
    return text + ">\n>\n";
}

// The archive's entry names and every File element's path (" (external)" added when it says so).
struct Written {
    Strings names;
    Strings paths;
    std::vector<exporttest::ZipItem> items;
};

Written ReadBack(const std::string& archive) {
    Written w;
    EXPECT_TRUE(exporttest::ReadZip(archive, w.items));
    for (const auto& item : w.items) w.names.push_back(item.name);
    if (w.items.empty()) return w;
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(w.items[0].data.c_str()));
    for (pugi::xpath_node file : doc.select_nodes("//File")) {
        std::string text = file.node().attribute("path").value();
        if (file.node().attribute("external")) text += " (external)";
        w.paths.push_back(text);
    }
    return w;
}

// Every spelling of one file's path leads to one archive entry: doubled and dotted separators,
// "..", relative and absolute paths, hard links and symbolic links (to the file and to a folder
// above it), and on Windows letter case and mixed separators. A copy of the file is another file.
TEST(MediaFiles, EverySpellingOfOneFileIsEmbeddedOnce) {
    TempDir dir;
    const std::string wav = MakeWav(8000, 1, 800);
    ASSERT_TRUE(WriteText(dir / "kick.wav", wav));
    ASSERT_TRUE(dawp::CreateDirectories(dir / "sub"));
    ASSERT_TRUE(WriteText(dir / "sub/copy.wav", wav));
    std::error_code ec;
    std::filesystem::create_hard_link(dir / "kick.wav", dir / "sub/hard.wav", ec);
    ASSERT_FALSE(ec) << ec.message();
    const std::string d = dir.path();
    Strings spellings = {
        "kick.wav",         d + "/kick.wav",        d + "//kick.wav",           d + "/./kick.wav",
        d + "/.//kick.wav", d + "/sub/../kick.wav", d + "/sub//..//./kick.wav", "./sub/../kick.wav",
        ".//kick.wav",      "sub/hard.wav",
    };
#if defined(_WIN32)
    spellings.push_back(d + "\\KICK.WAV");
    spellings.push_back(d + "/Sub\\..//Kick.Wav");
#else
    std::filesystem::create_symlink("../kick.wav", dir / "sub/link.wav", ec);
    ASSERT_FALSE(ec) << ec.message();
    std::filesystem::create_directory_symlink(d, dir / "sub/up", ec);
    ASSERT_FALSE(ec) << ec.message();
    spellings.push_back(d + "/sub/link.wav");
    spellings.push_back("sub/up/sub/up/kick.wav");
#endif
    Strings files = spellings;
    files.push_back(d + "/sub/copy.wav");
    files.push_back(d + "/sub/./copy.wav");

    dawp::ExportOptions options;
    options.mediaDirs = {d};
    dawp::ExportReport report;
    std::string error;
    const std::string dest = dir / "out.dawproject";
    ASSERT_TRUE(dawp::ExportDawProject(ItemsProject(files), dest, options, report, error)) << error;
    EXPECT_EQ(report.mediaFiles, 2);
    EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();

    const Written w = ReadBack(dest);
    EXPECT_EQ(w.names,
              (Strings{"project.xml", "metadata.xml", "audio/kick.wav", "audio/copy.wav"}));
    ASSERT_EQ(w.items.size(), 4u);
    EXPECT_EQ(w.items[2].data, wav);
    Strings expected(spellings.size(), "audio/kick.wav");
    expected.push_back("audio/copy.wav");
    expected.push_back("audio/copy.wav");
    EXPECT_EQ(w.paths, expected);

    // Referenced by path, each item keeps its own spelling of the path.
    options.embedMedia = false;
    ASSERT_TRUE(dawp::ExportDawProject(ItemsProject(files), dest, options, report, error)) << error;
    const Written referenced = ReadBack(dest);
    ASSERT_EQ(referenced.paths.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        const std::string resolved = dawp::IsAbsolutePath(file) ? file : d + "/" + file;
        EXPECT_EQ(referenced.paths[i], dawp::NativeSeparators(resolved) + " (external)");
    }
}

// Files that share a name get the lowest free number, whatever came before: a file that already
// holds a numbered name, names differing in letter case, and numbered names of numbered names.
TEST(MediaFiles, FilesSharingANameGetTheLowestFreeNumber) {
    TempDir dir;
    const std::string wav = MakeWav(8000, 1, 80);
    const Strings files = {"x/kick-3.wav", "a/kick.wav", "b/kick.wav",   "c/KICK.WAV",
                           "y/kick-2.wav", "d/kick.wav", "z/kick-5.wav", "e/Kick.wav",
                           "f/noext",      "g/noext.",   "h/noext"};
    for (const std::string& file : files) {
        ASSERT_TRUE(dawp::CreateDirectories(dir / dawp::DirName(file)));
        ASSERT_TRUE(WriteText(dir / file, wav));
    }
    dawp::ExportOptions options;
    options.mediaDirs = {dir.path()};
    dawp::ExportReport report;
    std::string error;
    const std::string dest = dir / "out.dawproject";
    ASSERT_TRUE(dawp::ExportDawProject(ItemsProject(files), dest, options, report, error)) << error;
    const Strings expected = {"audio/kick-3.wav",   "audio/kick.wav",     "audio/kick-2.wav",
                              "audio/KICK-4.wav",   "audio/kick-2-2.wav", "audio/kick-5.wav",
                              "audio/kick-5-2.wav", "audio/Kick-6.wav",   "audio/noext",
                              "audio/noext.",       "audio/noext-2."};
    EXPECT_EQ(ReadBack(dest).paths, expected);
}

// Many files of one name take about as long as as many files of different names: each numbered
// name is tried once, not searched again from 2 for every file. (The names are chosen without
// touching the disk, so the files need not exist.)
TEST(MediaFiles, ManyFilesOfOneNameCostAboutWhatDistinctNamesDo) {
    constexpr int count = 6000;
    const auto time = [&](bool sameName) {
        structuretest::Built built(std::string(kHeader) + ">\n");
        built.options.embedMedia = true;
        dawp::MediaFacts facts;
        facts.exists = facts.regular = facts.probed = facts.media = true;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            dawp::MediaSource media;
            media.path = "/media/f" + std::to_string(i) + "/kick" +
                         (sameName ? std::string() : std::to_string(i)) + ".wav";
            media.key = "p" + media.path;
            built.exporter.MediaPathText(media, facts);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(built.output.entries.size(), size_t{count});
        EXPECT_EQ(built.output.entries.back().name,
                  sameName ? "audio/kick-" + std::to_string(count) + ".wav"
                           : "audio/kick" + std::to_string(count - 1) + ".wav");
        return took.count();
    };
    const double distinct = time(false);
    const double same = time(true);
    EXPECT_LT(same, 10 * distinct + 0.1) << "distinct names " << distinct << " s";
}

// ---- Free space
// ----------------------------------------------------------------------------------

// The disk that the injected query reports, and the folder it was asked about.
int64_t gAvailable = 0;
int64_t gTotal = 0;
std::string gAskedFolder;

int64_t FakeFreeSpace(const std::string& folder, int64_t* total) {
    gAskedFolder = folder;
    if (total) *total = gTotal;
    return gAvailable;
}

// Before the archive is written, its largest size must fit in the free space beyond the margin an
// import keeps (a tenth of the file system, at most 1 GiB). Otherwise the export fails and leaves
// no partial file, and an archive already at the destination is kept.
TEST(MediaFiles, AnArchiveThatWouldFillTheDiskIsRefusedBeforeWriting) {
    TempDir dir;
    const std::string wav = MakeWav(48000, 2, 48000);  // 192 KB
    ASSERT_TRUE(WriteText(dir / "kick.wav", wav));
    const int64_t size = static_cast<int64_t>(wav.size());
    const int64_t kGiB = int64_t(1) << 30;
    const int64_t kLarge = 100 * kGiB;  // margin 1 GiB
    const int64_t kSmall = 10000000;    // margin 1 MB
    struct Row {
        const char* what;
        int64_t available;
        int64_t total;
        bool written;
    };
    const Row rows[] = {
        {"ample room", 10 * kGiB, kLarge, true},
        {"the file fits, but not with the 1 GiB margin", kGiB + size, kLarge, false},
        {"the file and the 1 GiB margin fit", kGiB + 2 * size, kLarge, true},
        {"a small disk keeps a tenth free", kSmall / 10 + size / 2, kSmall, false},
        {"a tenth of a small disk and the file fit", kSmall / 10 + 2 * size, kSmall, true},
        {"no room at all", 0, kLarge, false},
        {"the system cannot tell", -1, -1, true},
    };
    const std::string dest = dir / "out.dawproject";
    const std::string project = ItemsProject({"kick.wav"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(WriteText(dest, "the earlier archive"));
        gAvailable = row.available;
        gTotal = row.total;
        gAskedFolder.clear();
        dawp::ExportOptions options;
        options.mediaDirs = {dir.path()};
        dawp::ExportReport report;
        dawp::ExportOutput output;
        output.freeSpace = FakeFreeSpace;
        dawp::Exporter(options, report, structuretest::ParsedProject(project), output).Run();
        std::string error;
        const bool written = dawp::WriteExport(output, dest, report, error);
        EXPECT_EQ(written, row.written) << error;
        EXPECT_EQ(gAskedFolder, dir.path());
        EXPECT_FALSE(Exists(dest + ".part"));
        if (row.written) {
            EXPECT_EQ(ReadBack(dest).names.size(), 3u);
        } else {
            const std::string prefix = "Not enough free disk space to write " + dest + " (";
            EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
            EXPECT_EQ(ReadText(dest), "the earlier archive");
            EXPECT_TRUE(report.warnings.empty());
        }
    }
}

}  // namespace
