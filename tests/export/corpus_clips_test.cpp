// Clips from real REAPER projects: every item becomes a clip, the archive holds the media that
// can be found (byte for byte, stored), the probed facts agree with ffprobe, every note-on of
// the project becomes one Note, and project.xml validates against the format's schema.

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/files.h"
#include "core/rpp.h"
#include "export/export.h"
#include "export/export_test_support.h"

namespace {

using exporttest::CorpusPath;
using exporttest::ReadText;
using exporttest::TempDir;
using exporttest::ZipItem;

using Strings = std::vector<std::string>;

struct CorpusRow {
    const char* file;  // in the corpus's rpp folder
    Strings media;     // archive entries expected under audio/
    int clips;         // Clip elements expected
};

void PrintTo(const CorpusRow& row, std::ostream* out) { *out << row.file; }

// Note-ons counted straight from the text: "E" or "e" lines (not muted) whose status is 9n and
// whose velocity is not 0, in MIDI sources that hold their own data.
int NoteOnsInText(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        const std::vector<std::string> t = dawp::RppTokenize(line);
        if (t.size() < 5 || (t[0] != "E" && t[0] != "e")) continue;
        if (t[2].size() == 2 && t[2][0] == '9' && t[4] != "00") ++count;
    }
    return count;
}

int CountElements(const pugi::xml_node& root, const char* name) {
    int n = 0;
    for (pugi::xpath_node hit : root.select_nodes((std::string("//") + name).c_str())) {
        (void)hit;
        ++n;
    }
    return n;
}

class CorpusClips : public testing::TestWithParam<CorpusRow> {};

TEST_P(CorpusClips, ExportWithMediaNotesAndSchema) {
    const CorpusRow& row = GetParam();
    const std::string text = ReadText(CorpusPath(std::string("rpp/") + row.file));
    ASSERT_FALSE(text.empty());

    // The project's folder as REAPER would have it: the kick in its media folder beside it.
    TempDir dir;
    const std::string project = dir / "project";
    ASSERT_TRUE(dawp::CreateDirectories(project + "/media"));
    ASSERT_TRUE(dawp::CreateDirectories(dir / "tmp"));
    const std::string kick = ReadText(CorpusPath("rpp/rppp_909-kick.wav"));
    ASSERT_TRUE(exporttest::WriteText(project + "/media/909-kick.wav", kick));

    dawp::ExportOptions options;
    options.embedMedia = true;
    options.mediaDirs = {dir / "tmp", project};
    dawp::ExportReport report;
    std::string error;
    const std::string dest = dir / "out.dawproject";
    ASSERT_TRUE(dawp::ExportDawProject(text, dest, options, report, error)) << error;

    std::vector<ZipItem> items;
    ASSERT_TRUE(exporttest::ReadZip(dest, items));
    ASSERT_GE(items.size(), 2u);
    Strings media;
    for (const ZipItem& item : items) {
        if (item.name.compare(0, 6, "audio/") != 0) continue;
        media.push_back(item.name);
        EXPECT_EQ(item.method, ZIP_CM_STORE);
        EXPECT_TRUE(item.data == kick) << item.name;
    }
    EXPECT_EQ(media, row.media);
    EXPECT_EQ(report.mediaFiles, static_cast<int>(row.media.size()));

    const std::string xmlPath = dir / "project.xml";
    ASSERT_TRUE(exporttest::WriteText(xmlPath, items[0].data));
    std::string output;
    EXPECT_TRUE(exporttest::XmllintAccepts(xmlPath, "Project.xsd", output)) << output;

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(items[0].data.c_str()));
    EXPECT_EQ(CountElements(doc, "Clip"), row.clips);
    EXPECT_EQ(report.clips, row.clips);
    EXPECT_EQ(CountElements(doc, "Note"), NoteOnsInText(text));

#if !defined(_WIN32)  // ffprobe, run through a shell
    // The kick as the probe read it, against ffprobe's reading.
    if (!row.media.empty()) {
        std::string probe;
        ASSERT_EQ(exporttest::RunCommand(
                      "ffprobe -v error -show_entries stream=sample_rate,channels,duration "
                      "-of csv=p=0 " +
                          exporttest::ShellQuote(project + "/media/909-kick.wav"),
                      probe),
                  0);
        int rate = 0;
        int channels = 0;
        double duration = 0;
        ASSERT_EQ(std::sscanf(probe.c_str(), "%d,%d,%lf", &rate, &channels, &duration), 3) << probe;
        for (pugi::xpath_node hit : doc.select_nodes("//Audio")) {
            const pugi::xml_node audio = hit.node();
            EXPECT_EQ(audio.attribute("sampleRate").as_int(), rate);
            EXPECT_EQ(audio.attribute("channels").as_int(), channels);
            EXPECT_NEAR(audio.attribute("duration").as_double(), duration, 1.5e-6);
            EXPECT_STREQ(audio.child("File").attribute("path").value(), "audio/909-kick.wav");
        }
    }
#endif
}

// REAPER's empty items, here three text notes, have no take: none becomes a clip, and each is
// counted.
TEST(CorpusEmptyItems, AreCountedNotConverted) {
    const std::string text = ReadText(CorpusPath("rpp/rppp_tricky-strings.RPP"));
    ASSERT_FALSE(text.empty());
    TempDir dir;
    dawp::ExportOptions options;
    options.mediaDirs = {dir.path()};
    dawp::ExportReport report;
    std::string error;
    ASSERT_TRUE(dawp::ExportDawProject(text, dir / "out.dawproject", options, report, error))
        << error;
    EXPECT_EQ(report.tracks, 17);
    EXPECT_EQ(report.clips, 0);
    EXPECT_EQ(report.warnings, Strings{"Empty items (without a take) were not exported (3x)"});
}

const CorpusRow kRows[] = {
    {"rppp_audio-file-x4.RPP", {"audio/909-kick.wav"}, 4},
    {"rppp_audio-file-with-take-fx.RPP", {"audio/909-kick.wav"}, 1},
    {"rppp_midi-item.RPP", {}, 1},
    {"griffin_with-external-files.rpp", {}, 88},
    {"exvertus_test_track.rpp", {}, 101},
    {"kubawolanin_test-file.rpp", {}, 2},
};

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusClips, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<CorpusRow>& param) {
                             return exporttest::TestName(param.param.file);
                         });

}  // namespace
