// The .dawproject files in the shared corpus, written by Bitwig Studio and by
// the format's reference library, import with their tracks, master, names,
// colours, levels and tempo.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/convert.h"
#include "import/converter.h"
#include "support/test_support.h"

namespace dawp {
namespace {

using vbtest::VectorSink;

struct CorpusFile {
  const char* path;  // below the corpus folder
  double bpm;
  bool inBeats;
  std::vector<std::string> tracks;  // names in written order; all at the top level
  const char* master;
  uint32_t firstColor;  // colour of the first track
  double firstVolume;   // linear gain of the first track
};

const std::vector<CorpusFile>& Files() {
  static const std::vector<CorpusFile> files = {
      {"dawproject/bitwig-5.1.6_canon.dawproject", 150, true,
       {"Acoustic Piano (Nektar)", "canon_guitar_150bpm", "FX 1"}, "Master",
       0x95u | 0x49u << 8 | 0xcbu << 16 | 0x1000000u, 0.316228},
      {"dawproject/bitwig-5.3.12_audio-regions.dawproject", 110, true, {"cw_154_Hash"},
       "Master", 0, 0},
      {"dawproject/bitwig-5.3.12_eq.dawproject", 110, true, {"Inst 1", "EQ+"}, "Master", 0, 0},
      {"dawproject/bitwig-5.3.12_note-regions.dawproject", 110, true,
       {"Inst 1", "Inst 2", "Inst 3", "FX 1"}, "Master", 0, 0},
      {"dawproject/bitwig-6.0.11_virtualcx-vst2-fxb.dawproject", 110, true,
       {"VirtualCZ", "Audio 2", "FX 1"}, "Master", 0, 0},
      {"dawproject/reference-library/AudioFILE_WITH_RELATIVE_PATH.dawproject", 155, true,
       {"Audio"}, "Master", 0, 0},
      {"dawproject/reference-library/AudioRAW_SECONDSWithFades.dawproject", 155, false,
       {"Audio"}, "Master", 0, 0},
      {"dawproject/reference-library/AudioWARPEDWithFades.dawproject", 155, true, {"Audio"},
       "Master", 0, 0},
      {"dawproject/reference-library/MIDI-CC1-AutomationInClips.dawproject", 123, true,
       {"Notes"}, "Master", 0, 0},
      {"dawproject/reference-library/MIDI-CC1-AutomationOnTrack.dawproject", 123, true,
       {"Notes"}, "Master", 0, 0},
      {"dawproject/reference-library/MIDI-PitchBend-AutomationInClips.dawproject", 123, true,
       {"Notes"}, "Master", 0, 0},
      {"dawproject/reference-library/MIDI-PitchBend-AutomationOnTrack.dawproject", 123, true,
       {"Notes"}, "Master", 0, 0},
      {"dawproject/reference-library/test-complex.dawproject", 120, true,
       {"Track 1", "Track 2", "Track 3"}, "Master", 0x1000000u, 1.0},
  };
  return files;
}

// Opens the archive the way ConvertDawProject does, but keeps the converter
// so that its records can be checked.
bool ConvertKeepingRecords(const std::string& path, Converter& converter, RppSink& sink,
                           std::string& error) {
  if (!converter.container.Open(path, error)) return false;
  converter.fromContainer = true;
  converter.sourcePath = path;
  std::vector<uint8_t> projectXml;
  std::vector<uint8_t> metadataXml;
  if (!converter.container.ReadEntry("project.xml", projectXml)) {
    error = "no project.xml";
    return false;
  }
  converter.container.ReadEntry("metadata.xml", metadataXml);
  return converter.Convert(projectXml, metadataXml, sink, error);
}

TEST(ImportCorpus, TracksMasterAndTempo) {
  for (const CorpusFile& file : Files()) {
    SCOPED_TRACE(file.path);
    ConvertOptions options;
    ConvertReport report;
    Converter c(options, report);
    VectorSink sink;
    std::string error;
    ASSERT_TRUE(ConvertKeepingRecords(std::string(VB_CORPUS_DIR) + "/" + file.path, c, sink,
                                      error))
        << error;

    EXPECT_DOUBLE_EQ(c.baseBpm, file.bpm);
    ASSERT_EQ(c.tempoMap.segments.size(), 1u);
    EXPECT_DOUBLE_EQ(c.tempoMap.segments[0].bpm, file.bpm);
    EXPECT_EQ(c.sigNumerator, 4);
    EXPECT_EQ(c.sigDenominator, 4);
    EXPECT_TRUE(c.sigPoints.empty());
    EXPECT_EQ(c.arrangementInBeats, file.inBeats);

    EXPECT_TRUE(c.hasMaster);
    EXPECT_EQ(c.master.name, file.master);
    EXPECT_EQ(c.master.channels, 2);
    EXPECT_DOUBLE_EQ(c.master.volume, 1.0);
    EXPECT_DOUBLE_EQ(c.master.pan, 0.0);

    ASSERT_EQ(c.tracks.size(), file.tracks.size());
    EXPECT_EQ(report.tracks, int(file.tracks.size()));
    for (size_t i = 0; i < c.tracks.size(); ++i) {
      const Track& t = c.tracks[i];
      SCOPED_TRACE(t.name);
      EXPECT_EQ(t.name, file.tracks[i]);
      EXPECT_EQ(t.depth, 0);
      EXPECT_EQ(t.parent, -2);
      EXPECT_TRUE(t.channel);
      EXPECT_EQ(t.channels, 2);
      EXPECT_FALSE(t.inactive);
      EXPECT_DOUBLE_EQ(t.pan, 0.0);
      // Every Track and its Channel resolve to the track.
      pugi::xml_node element = t.channel.parent();
      EXPECT_EQ(c.TrackFromId(element.attribute("id").value()), int(i));
      EXPECT_EQ(c.TrackFromId(t.channel.attribute("id").value()), int(i));
    }
    if (file.firstVolume != 0) {
      EXPECT_DOUBLE_EQ(c.tracks[0].volume, file.firstVolume);
    }
    if (file.firstColor != 0) {
      EXPECT_EQ(c.tracks[0].color, file.firstColor);
    }
    EXPECT_EQ(c.TrackFromId(c.master.channel.attribute("id").value()), -1);

    // The written project: tempo and signature, the master's channels, one
    // track block per track with its name, all at the top level, and no tempo
    // envelope for a constant tempo.
    char tempoLine[64];
    std::snprintf(tempoLine, sizeof(tempoLine), "TEMPO %g 4 4", file.bpm);
    std::vector<std::string> names;
    std::vector<std::string> folders;
    int tempoLines = 0;
    for (size_t i = 0; i < sink.lines.size(); ++i) {
      const std::string& line = sink.lines[i];
      // A track's name follows its opening line; items have names too.
      if (line == "<TRACK" && i + 1 < sink.lines.size()) names.push_back(sink.lines[i + 1]);
      if (line.rfind("ISBUS ", 0) == 0) folders.push_back(line);
      if (line == tempoLine) ++tempoLines;
      EXPECT_NE(line, "<TEMPOENVEX");
    }
    EXPECT_EQ(tempoLines, 1);
    EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(), "MASTER_NCH 2 2"),
              sink.lines.end());
    std::vector<std::string> expectedNames;
    for (const std::string& name : file.tracks) expectedNames.push_back("NAME " + RppQuote(name));
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(folders, std::vector<std::string>(file.tracks.size(), "ISBUS 0 0"));
    ASSERT_FALSE(sink.lines.empty());
    EXPECT_EQ(sink.lines.front().rfind("<REAPER_PROJECT", 0), 0u);
    EXPECT_EQ(sink.lines.back(), ">");
  }
}

// The public entry writes the same project as the converter kept above.
TEST(ImportCorpus, EntryWritesTheSameLines) {
  const std::string path =
      std::string(VB_CORPUS_DIR) + "/dawproject/bitwig-5.3.12_note-regions.dawproject";
  ConvertOptions options;
  ConvertReport report;
  Converter c(options, report);
  VectorSink kept;
  std::string error;
  ASSERT_TRUE(ConvertKeepingRecords(path, c, kept, error)) << error;
  ConvertReport entryReport;
  VectorSink entry;
  ASSERT_TRUE(ConvertDawProject(path, entry, options, entryReport, error)) << error;
  EXPECT_EQ(entry.lines, kept.lines);
  EXPECT_EQ(entryReport.tracks, 4);
  EXPECT_EQ(entryReport.application, "Bitwig Studio 5.3.12");
}

// The Bitwig files mark their effect tracks by the channel role and keep the
// tempo and signature ids, which automation can target.
TEST(ImportCorpus, BitwigTargetsAndRoles) {
  ConvertOptions options;
  ConvertReport report;
  Converter c(options, report);
  VectorSink sink;
  std::string error;
  ASSERT_TRUE(ConvertKeepingRecords(
      std::string(VB_CORPUS_DIR) + "/dawproject/bitwig-5.1.6_canon.dawproject", c, sink, error))
      << error;
  EXPECT_TRUE(c.fromBitwig);
  const ParamTarget* tempo = FindId(c.targets, "id0");
  const ParamTarget* signature = FindId(c.targets, "id1");
  ASSERT_TRUE(tempo && signature);
  EXPECT_EQ(tempo->kind, kTargetTempo);
  EXPECT_EQ(signature->kind, kTargetTimeSignature);
  struct Row {
    const char* id;
    int kind;
    int track;
  };
  const Row rows[] = {{"id4", kTargetTrackVolume, 0}, {"id5", kTargetTrackPan, 0},
                      {"id6", kTargetTrackMute, 0},   {"id16", kTargetTrackVolume, 2},
                      {"id21", kTargetTrackVolume, -1}, {"id23", kTargetTrackMute, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const ParamTarget* t = FindId(c.targets, row.id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, row.kind);
    EXPECT_EQ(t->track, row.track);
  }
  EXPECT_STREQ(c.tracks[2].channel.attribute("role").value(), "effect");
  EXPECT_FALSE(c.tracks[2].isVca);
}

}  // namespace
}  // namespace dawp
