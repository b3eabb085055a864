// Every archive the exporter writes, for every fixture: it is written, libzip and unzip read it,
// "project.xml" and "metadata.xml" come first, and both validate against the format's published
// schemas with xmllint (an independent, strict reader).
//
// The fixtures are every REAPER project in the shared corpus, the import of every DAWproject file
// in it (what another program wrote, exported again), plus the hand-written projects of
// kInlineFixtures, which cover what the corpus lacks. Add a row there for every new kind of
// content the export learns to write.

#include <algorithm>
#include <cctype>
#include <iterator>
#include <ostream>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "export/export.h"
#include "export/export_test_support.h"
#include "import/convert.h"
#include "support/test_support.h"

namespace {

using exporttest::TempDir;
using exporttest::ZipItem;

struct Fixture {
    std::string name;       // test name: letters, digits and '_' only
    std::string text;       // the project text; empty for a corpus file
    std::string path;       // the corpus file; empty for an inline fixture
    bool imported = false;  // `path` is a DAWproject file (or a bare project.xml) to import first
};

void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.name; }

// `depth` folders, each inside the one before: deeper than the indentation of the text goes.
std::string NestedFolders(int depth) {
    std::string text = "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n";
    for (int i = 0; i < depth; ++i) {
        text += "  <TRACK\n    NAME \"  Folder " + std::to_string(i) + "\"\n    ISBUS 1 1\n  >\n";
    }
    return text + ">\n";
}

const Fixture kInlineFixtures[] = {
    {"no_tracks",
     "<REAPER_PROJECT 0.1 \"7.27/macOS-arm64\" 1700000000\n"
     "  TEMPO 120 4 4\n"
     ">\n",
     ""},
    // Text that XML forbids or that is no UTF-8, everywhere the project carries text.
    {"hostile_text",
     "<REAPER_PROJECT 0.1 \"7.0\x1b\xff/x\" 1700000000\n"
     "  <NOTES 0 2\n"
     "    |Line \x01one \xc3\n"
     "    |\xef\xbf\xbf\n"
     "  >\n"
     "  AUTHOR \"Me\x1b[1m \xe2\x82\"\n"
     "  <RENDER_METADATA\n"
     "    TAG ID3:TIT2 \"Title\x07 \xed\xa0\x80\"\n"
     "  >\n"
     "  MARKER 1 2 \"Verse\x02\xfe\" 0 0 1\n"
     "  <TRACK\n"
     "    NAME \"Drums\x1b\xc0\xaf\"\n"
     "  >\n"
     ">\n",
     ""},
    // Every metadata field, from render tags and from the author and notes fallbacks.
    {"metadata_every_field",
     "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n"
     "  <NOTES 0 2\n    |First & <second>\n    |\n    |third\n  >\n"
     "  AUTHOR \"J. Doe\"\n"
     "  <RENDER_METADATA\n"
     "    TAG ID3:TIT2 Song\n    TAG ID3:TALB Album\n    TAG ID3:TOPE Orig\n"
     "    TAG ID3:TCOM Bach\n    TAG ID3:TEXT Writer\n    TAG ID3:TDRC 2024-05-01\n"
     "    TAG ID3:TCON Jazz\n    TAG ID3:TCOP \"(c) 2024\"\n    TAG ID3:WXXX https://example.org\n"
     "  >\n"
     ">\n",
     ""},
    // Every device kind: the four built-in effects, VST2, VST3 and CLAP plug-ins with state
    // files, bypassed and offline FX, and lanes on built-in and plug-in parameters (one with an
    // identifier of 2^31 or more, written as a negative 32-bit number).
    {"devices_and_plugin_states",
     "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n"
     "  TEMPO 120 4 4\n"
     "  <MASTERFXLIST\n    BYPASS 0 1 0\n"
     "    <JS DAWproject/dawproject_limiter.jsfx \"\"\n      -3 0 0 1 50\n    >\n  >\n"
     "  <TRACK\n    NAME \"FX & more\"\n    <FXCHAIN\n"
     "      BYPASS 1 0 0\n"
     "      <JS DAWproject/dawproject_eq.jsfx \"\"\n        0 0 1 3 100 0 0.7 4 - -\n      >\n"
     "      <PARMENV 4 0 1 0.5\n        ACT 1 -1\n        PT 0 440 0\n        PT 1 880 0\n      >\n"
     "      BYPASS 0 0 0\n"
     "      <JS DAWproject/dawproject_compressor.jsfx \"\"\n      >\n"
     "      <PARMENV 6 0 1 0\n        PT 0 1 1\n      >\n"
     "      <JS DAWproject/dawproject_gate.jsfx \"\"\n      >\n"
     "      <VST \"VST3i: D\xc3\xa9lay (Co) (mono)\" x.vst3 0 \"\" "
     "1997878177{5653545344656C237473746572656F20} \"\"\n"
     "        oTMVd+5e7f4CAAAAAQAAAAAAAAACAAAAAAAAAAIAAAABAAAAAAAAAAIAAAAAAAAAIwAAAAEAAAAAAAAA\n"
     "        CQAAAAEAAABjb21wb25lbnQKAAAAAAAAAGNvbnRyb2xsZXI=\n        AAAQAAAA\n      >\n"
     "      <PARMENV 0 0 1 0.5\n        PT 0 0.5 0\n      >\n"
     "      <VST \"VST: Comp (Maker)\" x.so 0 \"\" 1234<56535400000004D2726576657262000000> \"\"\n"
     "        0gQAAO5e7f4CAAAAAQAAAAAAAAACAAAAAAAAAAIAAAABAAAAAAAAAAIAAAAAAAAABQAAAAEAAAAAAAAA\n"
     "        AQIDBAU=\n        AAAQAAAA\n      >\n"
     "      <PARMENV 3000000000 0 1 0.5\n        PT 0 0.5 0\n      >\n"
     "      <PARMENV 2 0 1 0.5\n        PT 0 0.5 0\n        PT 1 0.7 0\n      >\n"
     "      <CLAP \"CLAPi: Synth (Maker)\" com.maker.synth \"\"\n"
     "        <STATE\n          AQID\n        >\n      >\n"
     "      <AU \"AU: Verb\" \"\" 0\n      >\n"
     "    >\n  >\n"
     ">\n",
     ""},
    {"folders_sends_and_envelopes",
     "<REAPER_PROJECT 0.1 \"7.10/win64\" 1700000000\n"
     "  TEMPO 98 3 4\n"
     "  MASTER_VOLUME 0.5 0 -1 -1 1\n"
     "  MASTERPEAKCOL 16576\n"
     "  <TRACK\n    NAME Bus\n    PEAKCOL 16777471\n    ISBUS 1 1\n  >\n"
     "  <TRACK\n    NAME Kick\n    VOLPAN 0.8 -0.2 -1 -1 1\n    ISBUS 2 -1\n"
     "    <VOLENV2\n      ACT 1 -1\n      PT 0 1 0\n      PT 2 0.5 1\n    >\n  >\n"
     "  <TRACK\n    NAME \"Reverb return\"\n    MAINSEND 1 0\n"
     "    AUXRECV 1 0 0.5 0 0 0 0 0 0 -1:U 0 -1 ''\n"
     "    <AUXVOLENV\n      ACT 1 -1\n      PT 0 0.5 0\n      PT 4 1 0\n    >\n  >\n"
     ">\n",
     ""},
    // Main outputs chosen from unity receives, a ring of outputs and a folder sending into its
    // child (both cut), pre-fader and muted sends with pan and mute automation, and source
    // indexes and levels that are no usable numbers.
    {"routing_outputs_rings_and_odd_sends",
     "<REAPER_PROJECT 0.1 \"7.10/win64\" 1700000000\n"
     "  <TRACK\n    NAME A\n    MAINSEND 0 0\n    AUXRECV 1 0 1 0 0 0 0 0 0 -1:U 0 -1 ''\n  >\n"
     "  <TRACK\n    NAME B\n    MAINSEND 0 0\n    AUXRECV 0 0 1 0 0 0 0 0 0 -1:U 0 -1 ''\n  >\n"
     "  <TRACK\n    NAME F\n    ISBUS 1 1\n  >\n"
     "  <TRACK\n    NAME \"Drum Bus\"\n    ISBUS 2 -1\n"
     "    AUXRECV 2 0 0.5 0 0 0 0 0 0 -1:U 0 -1 ''\n"
     "    AUXRECV 0 3 nan 1e999 1 0 0 2 0 -1:U 0 -1 ''\n"
     "    <AUXPANENV\n      ACT 1 -1\n      PT 0 1 0\n      PT 1 3 0\n    >\n"
     "    <AUXMUTEENV\n      ACT 1 -1\n      PT 0 1 1\n      PT 1 0 1\n    >\n"
     "    AUXRECV 99 1 1e308 -1e308 0 0 0 0 0\n"
     "    AUXRECV 18446744073709551617 0 1 0 0 0 0 0 0\n  >\n"
     ">\n",
     ""},
    {"pooled_midi_and_audio",
     "<REAPER_PROJECT 0.1 \"6.83/linux64\" 1700000000\n"
     "  <TRACK\n    NAME Keys\n"
     "    <ITEM\n      POSITION 2\n      LENGTH 4\n"
     "      <SOURCE MIDIPOOL\n        HASDATA 1 960 QN\n        POOLEDEVTS {11111111-2222}\n"
     "        E 0 90 3c 60\n        E 480 80 3c 00\n        E 480 b0 01 40\n        E 960 b0 7b "
     "00\n"
     "      >\n    >\n"
     "    <ITEM\n      POSITION 8\n      LENGTH 4\n"
     "      <SOURCE MIDIPOOL\n        POOLEDEVTS {11111111-2222}\n      >\n    >\n"
     "  >\n"
     "  <TRACK\n    NAME Kick\n"
     "    <ITEM\n      POSITION 0\n      LENGTH 0.2\n      NAME rppp_909-kick.wav\n"
     "      <SOURCE WAVE\n        FILE \"rppp_909-kick.wav\"\n      >\n    >\n"
     "  >\n"
     ">\n",
     ""},
    {"tempo_and_signature_changes",
     "<REAPER_PROJECT 0.1 \"7.0/x64\" 1700000000\n"
     "  TEMPO 120 4 4\n"
     "  <TEMPOENVEX\n    ACT 1 -1\n    PT 0 120 0 262148 1\n    PT 4 140 1\n"
     "    PT 8 90 0 196612 1\n  >\n"
     "  MARKER 1 0 Intro 0 0 1\n  MARKER 2 4 Chorus 1 0 1\n  MARKER 2 8 \"\" 1\n"
     ">\n",
     ""},
    // Every envelope kind on the master and a track (lanes, bool and real points), regions,
    // coloured and nameless markers, a later first signature change, and numbers that are no
    // finite values or do not fit (skipped points, markers and signatures).
    {"envelopes_markers_and_unusable_numbers",
     "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n"
     "  TEMPO 90 7 8\n"
     "  <TEMPOENVEX\n    PT 0 90 1\n    PT 2 120 0\n    PT 4 100 5 196613\n"
     "    PT inf 80 1\n    PT 6 100 1 65536\n    PT 1e308 100 1\n  >\n"
     "  MARKER 3 6 \"\" 0 20128273\n  MARKER 1 1 \"A <region> & more\" 1 0 1 R\n"
     "  MARKER 1 3 \"\" 1\n  MARKER 4 nan Bad 0\n  MARKER 5 2 Bad 0 99999999999\n"
     "  <MASTERVOLENV2\n    PT 0 1 0\n    PT 1 0.25 2\n  >\n"
     "  <MASTERPANENV2\n    ACT 1 -1\n    PT 0 -1 1\n  >\n"
     "  <MASTERWIDTHENV2\n    PT 0 1 0\n  >\n"
     "  <TRACK\n    NAME Lead\n"
     "    <VOLENV2\n      PT 2 1 0\n      PT 1 2 1\n      PT nan 1 0\n      PT 1 1 4294967297\n    "
     ">\n"
     "    <PANENV2\n      ACT 0 -1\n      PT 0 1 0\n    >\n"
     "    <MUTEENV\n      PT 0 0 1\n      PT 1e308 1 1\n      PT 2 1 1\n    >\n"
     "    <VOLENV\n      POOLEDENVINST 1 0 1\n      PT 0 1 0\n    >\n"
     "  >\n"
     "  <TRACK\n    NAME Pad\n    <PANENV2\n      PT 0 0.5 0\n    >\n  >\n"
     ">\n",
     ""},
    // Clips of every shape: colour and name, fades, muted, loops, a reversed section, play rates
    // with and without pitch preservation (warps), video, a missing file, several takes; MIDI
    // with notes, every expression lane, a loop, an offset and a pooled copy.
    {"audio_and_midi_clips",
     "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n"
     "  TEMPO 100 4 4\n"
     "  <TRACK\n    NAME Audio\n"
     "    <ITEM\n      POSITION 1\n      LENGTH 2\n      LOOP 1\n      FADEIN 1 0.1 0\n"
     "      FADEOUT 1 0.2 0\n      COLOR 33521728 B\n      NAME \"Kick & <more>\"\n"
     "      <SOURCE WAVE\n        FILE rppp_909-kick.wav\n      >\n    >\n"
     "    <ITEM\n      POSITION 4\n      LENGTH 1\n      MUTE 1\n      PLAYRATE 1.5 0\n"
     "      <SOURCE SECTION\n        LENGTH 0.05\n        STARTPOS 0.02\n        MODE 2\n"
     "        <SOURCE WAVE\n          FILE rppp_909-kick.wav\n        >\n      >\n    >\n"
     "    <ITEM\n      POSITION 6\n      LENGTH 1\n      SOFFS 0.01\n      PLAYRATE 0.5 1\n"
     "      <SOURCE WAVE\n        FILE rppp_909-kick.wav\n      >\n"
     "      TAKE SEL\n      <SOURCE VIDEO\n        FILE missing/film.mp4\n      >\n    >\n"
     "  >\n"
     "  <TRACK\n    NAME Keys\n"
     "    <ITEM\n      POSITION 0\n      LENGTH 4\n      LOOP 1\n      SOFFS 0.5\n"
     "      <SOURCE MIDI\n        HASDATA 1 960 QN\n        POOLEDEVTS {POOL-1}\n"
     "        E 0 90 3c 60\n        E 0 a0 3c 20\n        E 0 b0 01 40\n        E 0 c0 05 00\n"
     "        E 0 d0 30 00\n        E 0 e0 00 40\n        E 480 80 3c 00\n        E 480 b0 7b 00\n"
     "      >\n    >\n"
     "    <ITEM\n      POSITION 4\n      LENGTH 1\n"
     "      <SOURCE MIDI\n        POOLEDEVTS {POOL-1}\n      >\n    >\n"
     "    <ITEM\n      POSITION 6\n      LENGTH 1\n"
     "      <SOURCE MIDI\n        HASDATA 1 960 QN\n        E 0 b0 07 40\n      >\n    >\n"
     "  >\n"
     ">\n",
     ""},
    // Nested folders with every content-type combination, solo, mono and odd mixer numbers.
    {"nested_folders_and_mixer_settings",
     "<REAPER_PROJECT 0.1 \"7.27/macOS-arm64\" 1700000000\n"
     "  MASTER_VOLUME 1e300 9 -1 -1 1\n  MASTERMUTESOLO 3\n  MASTER_NCH 0 2\n"
     "  MASTERPEAKCOL 4294967295\n"
     "  <TRACK\n    NAME Outer\n    ISBUS 1 1\n    MUTESOLO 0 1 0\n"
     "    <ITEM\n      <SOURCE WAVE\n        FILE a.wav\n      >\n    >\n"
     "    <ITEM\n      <SOURCE MIDI\n        HASDATA 1 960 QN\n      >\n    >\n  >\n"
     "  <TRACK\n    NAME Inner\n    ISBUS 1 1\n    NCHAN 1\n    VOLPAN 0 -3\n  >\n"
     "  <TRACK\n    NAME Synth\n    ISBUS 2 -5\n    NCHAN 4294967302\n"
     "    <FXCHAIN\n      <VST \"VSTi: Synth (Vendor)\" synth.so 0\n      >\n    >\n  >\n"
     "  <TRACK\n    NAME Return\n    PEAKCOL 16777216\n"
     "    AUXRECV 0 0 0.5 0 0 0 0 0 0 -1:U 0 -1 ''\n  >\n"
     ">\n",
     ""},
    // Lines past the depth where indentation stops growing (xmllint reads 256 levels).
    {"folders_nested_past_the_indentation_cap", NestedFolders(100), ""},
};

std::vector<Fixture> AllFixtures() {
    std::vector<Fixture> fixtures(std::begin(kInlineFixtures), std::end(kInlineFixtures));
    std::vector<Fixture> corpus;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(exporttest::CorpusPath("rpp"), ec)) {
        const std::string path = entry.path().string();
        if (dawp::LowerExtension(path) != "rpp") continue;
        std::string name = "corpus_" + entry.path().stem().string();
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        corpus.push_back({name, "", path});
    }
    for (std::filesystem::recursive_directory_iterator it(exporttest::CorpusPath("dawproject"), ec),
         end;
         !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().string();
        const std::string ext = dawp::LowerExtension(path);
        if (!it->is_regular_file() || (ext != "dawproject" && ext != "xml")) continue;
        std::string name = "imported_" + it->path().filename().string();
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        corpus.push_back({name, "", path, true});
    }
    std::sort(corpus.begin(), corpus.end(),
              [](const Fixture& a, const Fixture& b) { return a.name < b.name; });
    fixtures.insert(fixtures.end(), corpus.begin(), corpus.end());
    return fixtures;
}

TEST(ExportSchema, TheCorpusHasReaperProjects) {
    const std::vector<Fixture> fixtures = AllFixtures();
    const auto corpusCount = std::count_if(fixtures.begin(), fixtures.end(),
                                           [](const Fixture& f) { return !f.path.empty(); });
    EXPECT_GE(corpusCount, 19);
}

class ExportEveryFixture : public testing::TestWithParam<Fixture> {};

TEST_P(ExportEveryFixture, ArchiveIsReadableAndXmlValidates) {
    const Fixture& fixture = GetParam();
    TempDir dir;
    std::string text = fixture.path.empty() ? fixture.text : exporttest::ReadText(fixture.path);
    if (fixture.imported) {
        vbtest::VectorSink sink;
        dawp::ConvertOptions importOptions;
        importOptions.mediaDir = dir / "media";
        dawp::ConvertReport importReport;
        std::string error;
        const bool bare = dawp::LowerExtension(fixture.path) == "xml";
        ASSERT_TRUE(
            bare ? dawp::ConvertProjectXml(text, fixture.path, sink, importOptions, importReport,
                                           error)
                 : dawp::ConvertDawProject(fixture.path, sink, importOptions, importReport, error))
            << error;
        text.clear();
        for (const std::string& line : sink.lines) text += line + "\n";
    }
    ASSERT_FALSE(text.empty());

    const std::string dest = dir / "export.dawproject";
    dawp::ExportOptions options;
    options.embedMedia = true;
    options.mediaDirs = {exporttest::CorpusPath("rpp")};
    dawp::ExportReport report;
    std::string error;
    ASSERT_TRUE(dawp::ExportDawProject(text, dest, options, report, error)) << error;
    EXPECT_FALSE(exporttest::Exists(dest + ".part"));

    std::string output;
    EXPECT_TRUE(exporttest::UnzipAccepts(dest, output)) << output;

    std::vector<ZipItem> items;
    ASSERT_TRUE(exporttest::ReadZip(dest, items));
    ASSERT_GE(items.size(), 2u);
    ASSERT_EQ(items[0].name, "project.xml");
    ASSERT_EQ(items[1].name, "metadata.xml");

    const std::string projectPath = dir / "project.xml";
    ASSERT_TRUE(exporttest::WriteText(projectPath, items[0].data));
    EXPECT_TRUE(exporttest::XmllintAccepts(projectPath, "Project.xsd", output))
        << output << "\n"
        << items[0].data.substr(0, 4000);

    const std::string metadataPath = dir / "metadata.xml";
    ASSERT_TRUE(exporttest::WriteText(metadataPath, items[1].data));
    EXPECT_TRUE(exporttest::XmllintAccepts(metadataPath, "MetaData.xsd", output)) << output << "\n"
                                                                                  << items[1].data;
}

INSTANTIATE_TEST_SUITE_P(All, ExportEveryFixture, testing::ValuesIn(AllFixtures()),
                         [](const testing::TestParamInfo<Fixture>& row) { return row.param.name; });

}  // namespace
