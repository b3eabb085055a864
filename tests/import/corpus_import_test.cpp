// The .dawproject files in the shared corpus, written by Bitwig Studio and by
// the format's reference library, import with their tracks, master, names,
// colours, levels and tempo.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/convert.h"
#include "core/files.h"
#include "import/archive_fixture.h"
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
        {"dawproject/bitwig-5.1.6_canon.dawproject",
         150,
         true,
         {"Acoustic Piano (Nektar)", "canon_guitar_150bpm", "FX 1"},
         "Master",
         0x95u | 0x49u << 8 | 0xcbu << 16 | 0x1000000u,
         0.316228},
        {"dawproject/bitwig-5.3.12_audio-regions.dawproject",
         110,
         true,
         {"cw_154_Hash"},
         "Master",
         0,
         0},
        {"dawproject/bitwig-5.3.12_eq.dawproject", 110, true, {"Inst 1", "EQ+"}, "Master", 0, 0},
        {"dawproject/bitwig-5.3.12_note-regions.dawproject",
         110,
         true,
         {"Inst 1", "Inst 2", "Inst 3", "FX 1"},
         "Master",
         0,
         0},
        {"dawproject/bitwig-6.0.11_virtualcx-vst2-fxb.dawproject",
         110,
         true,
         {"VirtualCZ", "Audio 2", "FX 1"},
         "Master",
         0,
         0},
        {"dawproject/reference-library/AudioFILE_WITH_RELATIVE_PATH.dawproject",
         155,
         true,
         {"Audio"},
         "Master",
         0,
         0},
        {"dawproject/reference-library/AudioRAW_SECONDSWithFades.dawproject",
         155,
         false,
         {"Audio"},
         "Master",
         0,
         0},
        {"dawproject/reference-library/AudioWARPEDWithFades.dawproject",
         155,
         true,
         {"Audio"},
         "Master",
         0,
         0},
        {"dawproject/reference-library/MIDI-CC1-AutomationInClips.dawproject",
         123,
         true,
         {"Notes"},
         "Master",
         0,
         0},
        {"dawproject/reference-library/MIDI-CC1-AutomationOnTrack.dawproject",
         123,
         true,
         {"Notes"},
         "Master",
         0,
         0},
        {"dawproject/reference-library/MIDI-PitchBend-AutomationInClips.dawproject",
         123,
         true,
         {"Notes"},
         "Master",
         0,
         0},
        {"dawproject/reference-library/MIDI-PitchBend-AutomationOnTrack.dawproject",
         123,
         true,
         {"Notes"},
         "Master",
         0,
         0},
        {"dawproject/reference-library/test-complex.dawproject",
         120,
         true,
         {"Track 1", "Track 2", "Track 3"},
         "Master",
         0x1000000u,
         1.0},
    };
    return files;
}

// Embedded media of the corpus archives are extracted here, never beside the
// corpus files.
ConvertOptions CorpusOptions() {
    static const testing::TempFolder media;
    EXPECT_FALSE(media.path.empty());
    ConvertOptions options;
    options.mediaDir = media.path;
    return options;
}

// Opens the archive the way ConvertDawProject does, but keeps the converter
// so that its records can be checked.
bool ConvertKeepingRecords(const std::string& path, Converter& converter, RppSink& sink,
                           std::string& error) {
    if (!converter.container.Open(path, error)) return false;
    converter.fromContainer = true;
    converter.sourcePath = path;
    EntryBytes projectXml;
    std::vector<uint8_t> metadataXml;
    if (!converter.container.ReadEntry("project.xml", projectXml)) {
        error = "no project.xml";
        return false;
    }
    converter.container.ReadEntry("metadata.xml", metadataXml);
    return converter.Convert(std::move(projectXml), metadataXml, sink, error);
}

// One corpus file (a path below the corpus folder) imported with the converter's records kept.
struct KeptImport {
    explicit KeptImport(const std::string& file) {
        ok = ConvertKeepingRecords(std::string(VB_CORPUS_DIR) + "/" + file, c, sink, error);
    }
    ConvertOptions options = CorpusOptions();
    ConvertReport report;
    Converter c{options, report};
    VectorSink sink;
    std::string error;
    bool ok = false;
};

TEST(ImportCorpus, TracksMasterAndTempo) {
    for (const CorpusFile& file : Files()) {
        SCOPED_TRACE(file.path);
        ConvertOptions options = CorpusOptions();
        ConvertReport report;
        Converter c(options, report);
        VectorSink sink;
        std::string error;
        ASSERT_TRUE(
            ConvertKeepingRecords(std::string(VB_CORPUS_DIR) + "/" + file.path, c, sink, error))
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
        for (const std::string& name : file.tracks)
            expectedNames.push_back("NAME " + RppQuote(name));
        EXPECT_EQ(names, expectedNames);
        EXPECT_EQ(folders, std::vector<std::string>(file.tracks.size(), "ISBUS 0 0"));
        ASSERT_FALSE(sink.lines.empty());
        EXPECT_EQ(sink.lines.front().rfind("<REAPER_PROJECT", 0), 0u);
        EXPECT_EQ(sink.lines.back(), ">");
    }
}

// Files from other writers break the schema in ways real programs do; each still imports
// whole, with what it carries read and what it loses counted.
struct OtherWriterFile {
    const char* path;  // below the corpus folder
    const char* application;
    double bpm;                       // the Transport's tempo
    size_t tempoSegments;             // 1 for a constant tempo
    std::vector<std::string> tracks;  // all at the top level, in written order
    const char* master;
    std::vector<std::string> warnings;
};

TEST(ImportCorpus, OtherWritersFiles) {
    const OtherWriterFile files[] = {
        // Channel and instrument device share ids; Volume stands before Pan; no XML declaration.
        // openDAW's own devices are BuiltinDevice elements, which no other program reads; its
        // audio is warped in beats.
        {"dawproject/opendaw-0.1_sunset-25-builtin-devices.dawproject",
         "openDAW 0.1",
         85,
         1,
         {"Drums", "Bass", "Arp1", "Chords"},
         "Output",
         {"Audio warped in beats is not converted (4x)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Arp1' / BuiltinDevice)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Bass' / BuiltinDevice)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Chords' / BuiltinDevice)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Compressor' / "
          "BuiltinDevice) (5x)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Crusher' / "
          "BuiltinDevice) "
          "(3x)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Dattorro Reverb' / "
          "BuiltinDevice) (2x)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Delay' / BuiltinDevice) "
          "(3x)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Drums' / BuiltinDevice)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Output' / BuiltinDevice)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Revamp' / BuiltinDevice) "
          "(5x)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Stereo Tool' / "
          "BuiltinDevice) (2x)"}},
        // The tempo points are 22530, 9030, 18030, 14730 BPM (openDAW maps BPM values as if they
        // were 0..1): REAPER's top of 960 BPM is kept, once per point above it. TempoAutomation
        // stands before Lanes, out of the schema's order, and is read all the same.
        {"dawproject/opendaw-0.1_tape-tempo-automation-float-wav.dawproject",
         "openDAW 0.1",
         150,
         7,
         {"Tape"},
         "Output",
         {"A tempo outside 1 to 960 BPM was kept within that range (6x)",
          "Audio warped in beats is not converted (3x)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Master Maximizer' / "
          "BuiltinDevice)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Output' / BuiltinDevice)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Tape' / BuiltinDevice)"}},
        {"dawproject/opendaw-0.1_value-region-as-empty-clip.dawproject",
         "openDAW 0.1",
         120,
         1,
         {"Vaporisateur"},
         "Output",
         {"Devices specific to the exporting DAW are not converted (e.g. 'Master Maximizer' / "
          "BuiltinDevice)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Output' / BuiltinDevice)",
          "Devices specific to the exporting DAW are not converted (e.g. 'Vaporisateur' / "
          "BuiltinDevice)"}},
        // solo="False"; the two return tracks each send to themselves twice; one tempo point at
        // time -63072000 (Ableton's "before the song") holds the Transport's 120 BPM; the master
        // Track comes last.
        {"dawproject/dawvert-36419bb_from-ableton11-vst2-fxp-sends.dawproject",
         "DawVert ",
         120,
         1,
         {"1-Audio", "2-Audio", "3-Vital", "4-Tunefish4", "A-Reverb", "B-Delay"},
         "Master",
         {"A send from a channel to itself was skipped (4x)"}},
        // A bare project.xml: the master Channel stands in the Structure without a Track, and an
        // empty folder has no tracks inside.
        {"dawproject/fl2cu-574dcd8_claims-cubase-14.0.5_seconds-warps.project.xml",
         "Cubase 14.0.5",
         130,
         1,
         {"Input/Output", "Track 3", "Track 7", "Track 9", "Track 12", "Track 13"},
         "Stereo Out",
         {}},
    };
    for (const OtherWriterFile& file : files) {
        SCOPED_TRACE(file.path);
        const std::string path = std::string(VB_CORPUS_DIR) + "/" + file.path;
        ConvertOptions options = CorpusOptions();
        ConvertReport report;
        Converter c(options, report);
        VectorSink sink;
        std::string error;
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".xml") == 0) {
            std::vector<uint8_t> projectXml;
            ASSERT_TRUE(ReadFileBytes(path, projectXml));
            c.sourcePath = path;
            ASSERT_TRUE(
                c.Convert(EntryBytes(projectXml.begin(), projectXml.end()), {}, sink, error))
                << error;
        } else {
            ASSERT_TRUE(ConvertKeepingRecords(path, c, sink, error)) << error;
        }
        EXPECT_EQ(report.application, file.application);
        EXPECT_DOUBLE_EQ(c.baseBpm, file.bpm);
        EXPECT_EQ(c.tempoMap.segments.size(), file.tempoSegments);
        EXPECT_TRUE(c.hasMaster);
        EXPECT_EQ(c.master.name, file.master);
        ASSERT_EQ(c.tracks.size(), file.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            const Track& t = c.tracks[i];
            EXPECT_EQ(t.name, file.tracks[i]);
            EXPECT_EQ(t.depth, 0);
            EXPECT_FALSE(t.solo) << t.name;
            EXPECT_TRUE(t.mainSend) << t.name;
            // The Channel resolves to its track, whatever else shares its id. (The empty folder of
            // the bare project.xml has no Channel.)
            if (t.channel) {
                EXPECT_EQ(c.TrackFromId(t.channel.attribute("id").value()), int(i)) << t.name;
            }
        }
        EXPECT_EQ(report.warnings, file.warnings);
    }
}

// What the odd places of these files hold is read all the same.
TEST(ImportCorpus, OtherWritersValuesOutOfSchemaOrder) {
    {
        KeptImport im("dawproject/opendaw-0.1_sunset-25-builtin-devices.dawproject");
        ASSERT_TRUE(im.ok) << im.error;
        Converter& c = im.c;
        // Volume written before Pan: both are read, and both stay automation targets of the
        // channel.
        EXPECT_DOUBLE_EQ(c.tracks[1].volume, 0.9991720983436079);
        const ParamTarget* volume = FindId(c.targets.Sealed(), "id25");
        const ParamTarget* pan = FindId(c.targets.Sealed(), "id26");
        ASSERT_TRUE(volume && pan);
        EXPECT_EQ(volume->kind, kTargetTrackVolume);
        EXPECT_EQ(pan->kind, kTargetTrackPan);
        EXPECT_EQ(volume->track, 1);
        EXPECT_EQ(pan->track, 1);
    }
    {
        KeptImport im("dawproject/dawvert-36419bb_from-ableton11-vst2-fxp-sends.dawproject");
        ASSERT_TRUE(im.ok) << im.error;
        const Converter& c = im.c;
        // Each of the four tracks sends to both returns at -70 dB.
        for (int ret : {4, 5}) {
            const Track& t = c.tracks[size_t(ret)];
            ASSERT_EQ(t.receives.size(), 4u) << t.name;
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(t.receives[size_t(i)].source, i);
                EXPECT_DOUBLE_EQ(t.receives[size_t(i)].volume, 0.000316);
                EXPECT_EQ(t.receives[size_t(i)].mode, 0);
            }
        }
        // The tempo point before the start holds the Transport's tempo: nothing changes.
        EXPECT_DOUBLE_EQ(c.tempoMap.segments[0].bpm, 120);
    }
}

// The public entry writes the same project as the converter kept above.
TEST(ImportCorpus, EntryWritesTheSameLines) {
    const std::string path =
        std::string(VB_CORPUS_DIR) + "/dawproject/bitwig-5.3.12_note-regions.dawproject";
    ConvertOptions options = CorpusOptions();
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
    KeptImport im("dawproject/bitwig-5.1.6_canon.dawproject");
    ASSERT_TRUE(im.ok) << im.error;
    Converter& c = im.c;
    EXPECT_TRUE(c.fromBitwig);
    const ParamTarget* tempo = FindId(c.targets.Sealed(), "id0");
    const ParamTarget* signature = FindId(c.targets.Sealed(), "id1");
    ASSERT_TRUE(tempo && signature);
    EXPECT_EQ(tempo->kind, kTargetTempo);
    EXPECT_EQ(signature->kind, kTargetTimeSignature);
    struct Row {
        const char* id;
        int kind;
        int track;
    };
    const Row rows[] = {{"id4", kTargetTrackVolume, 0},   {"id5", kTargetTrackPan, 0},
                        {"id6", kTargetTrackMute, 0},     {"id16", kTargetTrackVolume, 2},
                        {"id21", kTargetTrackVolume, -1}, {"id23", kTargetTrackMute, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const ParamTarget* t = FindId(c.targets.Sealed(), row.id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->kind, row.kind);
        EXPECT_EQ(t->track, row.track);
    }
    EXPECT_STREQ(c.tracks[2].channel.attribute("role").value(), "effect");
    EXPECT_FALSE(c.tracks[2].isVca);
}

// ---- The timeline of the corpus files ----

// The absolute tick and the bytes after "E <delta>" of every event line of a MIDI item, the
// final all-notes-off included.
std::vector<std::pair<long long, std::string>> Events(const Item& item) {
    std::vector<std::pair<long long, std::string>> events;
    long long tick = 0;
    for (size_t i = 1; i < item.midiLines.size(); ++i) {
        const std::string line = item.midiLines[i];
        const size_t blank = line.find(' ', 2);
        tick += std::stoll(line.substr(2, blank - 2));
        events.emplace_back(tick, line.substr(blank + 1));
    }
    return events;
}

// Bitwig's looped note clips: two passes of eight notes from beat 0; a clip starting one beat
// into its content at beat 1; a loop of one beat played from its middle.
TEST(ImportCorpus, BitwigNoteRegions) {
    KeptImport im("dawproject/bitwig-5.3.12_note-regions.dawproject");
    ASSERT_TRUE(im.ok) << im.error;
    const Converter& c = im.c;
    EXPECT_EQ(im.report.items, 3);
    const double beat = 60.0 / 110;
    struct Row {
        double position;        // beats
        double length;          // beats
        std::vector<int> keys;  // note-ons in written order
    };
    const Row rows[] = {
        {0, 4, {60, 63, 67, 69, 72, 68, 65, 62, 60, 63, 67, 69, 72, 68, 65, 62}},
        {1, 3, {72, 68, 65, 62, 60, 63, 67, 69, 72, 68, 65, 62}},
        {1, 3, {67, 69, 72, 60, 63, 67, 69, 72, 60, 63, 67, 69, 72, 60, 63}},
    };
    for (size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(c.tracks[t].items.size(), 1u);
        const Item& item = c.tracks[t].items[0];
        EXPECT_NEAR(item.position, rows[t].position * beat, 1e-12);
        EXPECT_NEAR(item.length, rows[t].length * beat, 1e-12);
        EXPECT_FALSE(item.muted);
        std::vector<int> keys;
        std::map<int, long long> onTick;
        for (const auto& [tick, bytes] : Events(item)) {
            const int status = std::stoi(bytes.substr(0, 2), nullptr, 16);
            const int key = std::stoi(bytes.substr(3, 2), nullptr, 16);
            if (status == 0x90) {
                keys.push_back(key);
                onTick[key] = tick;
                EXPECT_EQ(bytes.substr(6), "64");  // velocity 0.787402
                EXPECT_EQ(tick % 240, 0);          // sixteenths
            } else if (status == 0x80) {
                EXPECT_EQ(tick - onTick[key], 240);  // every note lasts a sixteenth
            }
        }
        EXPECT_EQ(keys, rows[t].keys);
        EXPECT_EQ(Events(item).back(), std::make_pair(static_cast<long long>(rows[t].length * 960),
                                                      std::string("b0 7b 00")));
    }
    EXPECT_TRUE(c.tracks[3].items.empty());
}

// The reference library's controller 1 and pitch bend lanes, in a clip of eight beats and on
// the track: ramps from beat 1 to 2, 3 to 4, 5 to 6 and 6 to 7, holds elsewhere. The clip ends
// at beat 8, so its last point (0.5 at beat 8) lies outside it; on the track it is written.
TEST(ImportCorpus, ReferenceLibraryExpressions) {
    struct Row {
        const char* file;
        const char* status;  // "b0 01" or "e0"
        int largest;
        bool onTrack;
    };
    const Row rows[] = {
        {"MIDI-CC1-AutomationInClips", "b0 01", 127, false},
        {"MIDI-CC1-AutomationOnTrack", "b0 01", 127, true},
        {"MIDI-PitchBend-AutomationInClips", "e0", 16383, false},
        {"MIDI-PitchBend-AutomationOnTrack", "e0", 16383, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        KeptImport im(std::string("dawproject/reference-library/") + row.file + ".dawproject");
        ASSERT_TRUE(im.ok) << im.error;
        const Converter& c = im.c;
        EXPECT_TRUE(im.report.warnings.empty());
        ASSERT_EQ(c.tracks.size(), 1u);
        ASSERT_EQ(c.tracks[0].items.size(), 1u);
        const Item& item = c.tracks[0].items[0];
        EXPECT_EQ(item.position, 0);
        EXPECT_NEAR(item.length, 8 * 60.0 / 123, 1e-12);
        // Tick -> value.
        std::map<long long, int> values;
        const std::vector<std::pair<long long, std::string>> events = Events(item);
        for (size_t i = 0; i + 1 < events.size(); ++i) {
            const std::string& bytes = events[i].second;
            ASSERT_EQ(bytes.rfind(row.status, 0), 0u) << bytes;
            const int a = std::stoi(bytes.substr(3, 2), nullptr, 16);
            const int b = std::stoi(bytes.substr(6, 2), nullptr, 16);
            values[events[i].first] = row.largest == 127 ? b : a | b << 7;
            EXPECT_EQ(events[i].first % 30, 0);  // on points and 1/32-beat ramp steps
        }
        const int half = (row.largest + 1) / 2;
        const std::map<long long, int> anchors = {
            {0, 0}, {1920, half}, {3840, row.largest}, {5760, half}, {6720, row.largest}};
        for (const auto& [tick, value] : anchors) {
            SCOPED_TRACE(tick);
            ASSERT_EQ(values.count(tick), 1u);
            EXPECT_EQ(values[tick], value);
        }
        // Flat stretches add nothing; the first ramp's first step follows the flat beat.
        EXPECT_EQ(values.count(960), 0u);
        EXPECT_EQ(values.begin()->first, 0);
        EXPECT_EQ(std::next(values.begin())->first, 990);
        EXPECT_EQ(values.count(7680), row.onTrack ? 1u : 0u);
        if (row.onTrack) {
            EXPECT_EQ(values[7680], half);
        }
        EXPECT_EQ(events.back(), std::make_pair(7680LL, std::string("b0 7b 00")));
    }
}

// Every DAWproject file of the corpus, archives and bare project.xml files, other writers'
// habits included (empty clips, several lanes for one track, an automation region exported as
// an empty clip), imports with balanced blocks and items only inside tracks.
TEST(ImportCorpus, EveryFileWritesBalancedItems) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::string(VB_CORPUS_DIR) + "/dawproject")) {
        const std::string path = entry.path().string();
        const std::string ext = entry.path().extension().string();
        if (ext == ".dawproject" || ext == ".xml") files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 30u);
    std::map<std::string, int> items;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        VectorSink sink;
        ConvertReport report;
        std::string error;
        bool ok;
        if (file.size() > 11 && file.compare(file.size() - 11, 11, ".dawproject") == 0) {
            ok = ConvertDawProject(file, sink, CorpusOptions(), report, error);
        } else {
            std::ifstream in(file, std::ios::binary);
            const std::string xml((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
            ok = ConvertProjectXml(xml, file, sink, CorpusOptions(), report, error);
        }
        ASSERT_TRUE(ok) << error;
        std::vector<std::string> open;
        int itemBlocks = 0;
        for (const std::string& line : sink.lines) {
            if (line == ">") {
                ASSERT_FALSE(open.empty());
                open.pop_back();
            } else if (!line.empty() && line[0] == '<') {
                const std::string name = line.substr(1, line.find(' ') - 1);
                if (name == "ITEM") {
                    ++itemBlocks;
                    EXPECT_EQ(open.back(), "TRACK");
                }
                open.push_back(name);
            }
        }
        EXPECT_TRUE(open.empty());
        EXPECT_EQ(itemBlocks, report.items);
        items[std::filesystem::path(file).filename().string()] = report.items;
    }
    // Notes, and the audio of canon beside its notes.
    EXPECT_EQ(items["opendaw-0.1_sunset-25-builtin-devices.dawproject"], 6);
    EXPECT_EQ(items["opendaw-0.1_value-region-as-empty-clip.dawproject"], 0);
    EXPECT_EQ(items["test-complex.dawproject"], 6);
    EXPECT_EQ(items["bitwig-5.1.6_canon.dawproject"], 2);
}

}  // namespace
}  // namespace dawp
