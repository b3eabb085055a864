// Track and item blocks of the imported project text.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/converter.h"
#include "import/converter_fixture.h"
#include "support/test_support.h"

namespace dawp {
namespace {

using vbtest::VectorSink;

using Lines = std::vector<std::string>;

// The lines that start with `prefix`, in order.
Lines Starting(const Lines& lines, const std::string& prefix) {
    // Only the start of a line counts, and a line shorter than the prefix compares unequal. An
    // empty result therefore shows that the block has no such line, which the tests use for
    // optional settings.
    Lines out;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

// The sink gathers the lines of all calls in a test, so tests that loop over rows or emit twice
// clear it in between. The converter is constructed from options and report, which is why they are
// declared first.
class EmitTracksTest : public ::testing::Test {
protected:
    EmitTracksTest() : converter(options, report) {}
    ConvertOptions options;
    ConvertReport report;
    Converter converter;
    VectorSink sink;
};

TEST_F(EmitTracksTest, FolderMarkersFromDepths) {
    struct Row {
        std::vector<int> depths;
        Lines isbus;
    };
    // Each track is compared with the next one, and the end of the list counts as depth 0. A
    // deeper next track gives "1 1", a shallower one gives 2 and minus the number of levels
    // closed, and an equal one gives "0 0". In the last row depth 3 is followed by depth 1, hence
    // "2 -2".
    const Row rows[] = {
        {{0, 1, 1, 0}, {"ISBUS 1 1", "ISBUS 0 0", "ISBUS 2 -1", "ISBUS 0 0"}},
        {{0, 1, 2}, {"ISBUS 1 1", "ISBUS 1 1", "ISBUS 2 -2"}},
        {{0, 1}, {"ISBUS 1 1", "ISBUS 2 -1"}},
        {{0}, {"ISBUS 0 0"}},
        // A step of two levels still opens one; closing says how many end.
        {{0, 2, 0}, {"ISBUS 1 1", "ISBUS 2 -2", "ISBUS 0 0"}},
        {{0, 1, 2, 3, 1, 0},
         {"ISBUS 1 1", "ISBUS 1 1", "ISBUS 1 1", "ISBUS 2 -2", "ISBUS 2 -1", "ISBUS 0 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.depths));
        // A track's folder line depends on its neighbour, so tracks left over from the row before
        // would change the result.
        converter.tracks.clear();
        sink.lines.clear();
        for (int depth : row.depths) {
            Track track;
            track.depth = depth;
            converter.tracks.push_back(track);
        }
        converter.EmitTracks(sink);
        EXPECT_EQ(Starting(sink.lines, "ISBUS"), row.isbus);
        EXPECT_EQ(Starting(sink.lines, "<TRACK").size(), row.depths.size());
    }
}

TEST_F(EmitTracksTest, PlainTrackBlock) {
    Track track;
    track.name = "Bass";
    track.volume = 0.5;
    track.pan = -0.25;
    track.channels = 4;
    // The last argument is the folder change after this track: 0 gives ISBUS 0 0, and the -1
    // passed in a later test gives ISBUS 2 -1.
    converter.EmitTrack(sink, track, 0);
    EXPECT_EQ(sink.lines, (Lines{"<TRACK", "NAME \"Bass\"", "VOLPAN 0.5 -0.25 -1 -1 1",
                                 "MUTESOLO 0 0 0", "ISBUS 0 0", "NCHAN 4", "MAINSEND 1 0", ">"}));
}

TEST_F(EmitTracksTest, TrackSettingLines) {
    struct Row {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Each one changes a single aspect of a default track.
        void (*set)(Track&);
        const char* prefix;
        Lines expected;
    };
    const Row rows[] = {
        {"muted", [](Track& t) { t.mute = true; }, "MUTESOLO", {"MUTESOLO 1 0 0"}},
        {"soloed", [](Track& t) { t.solo = true; }, "MUTESOLO", {"MUTESOLO 0 2 0"}},
        {"both",
         [](Track& t) {
             t.mute = true;
             t.solo = true;
         },
         "MUTESOLO",
         {"MUTESOLO 1 2 0"}},
        {"empty name", [](Track& t) { t.name.clear(); }, "NAME", {"NAME \"\""}},
        {"name with blank", [](Track& t) { t.name = "Lead Vox"; }, "NAME", {"NAME \"Lead Vox\""}},
        {"name with double quote",
         [](Track& t) { t.name = "12\" mix"; },
         "NAME",
         {"NAME '12\" mix'"}},
        {"no colour", [](Track&) {}, "PEAKCOL", {}},
        // A colour is written as an unsigned number, whatever its top bit.
        {"colour", [](Track& t) { t.color = 0x1ff8040u; }, "PEAKCOL", {"PEAKCOL 33521728"}},
        {"top bit colour",
         [](Track& t) { t.color = 0x80000001u; },
         "PEAKCOL",
         {"PEAKCOL 2147483649"}},
        {"main send off", [](Track& t) { t.mainSend = false; }, "MAINSEND", {"MAINSEND 0 0"}},
        {"channels", [](Track& t) { t.channels = 64; }, "NCHAN", {"NCHAN 64"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sink.lines.clear();
        // A new track for each row, so that settings do not add up from row to row.
        Track track;
        row.set(track);
        converter.EmitTrack(sink, track, 0);
        EXPECT_EQ(Starting(sink.lines, row.prefix), row.expected);
        // The setting lines keep their places in the block.
        ASSERT_GE(sink.lines.size(), 8u);
        EXPECT_EQ(sink.lines[0], "<TRACK");
        EXPECT_EQ(sink.lines[1].substr(0, 5), "NAME ");
        EXPECT_EQ(sink.lines.back(), ">");
    }
}

TEST_F(EmitTracksTest, ReceivesEnvelopesChainAndItemsInOrder) {
    Track track;
    track.name = "Bus";
    track.color = 0x1000000u;
    // The first receive has both envelopes and the second has none, so the expected lines show
    // that the envelopes come directly after their own AUXRECV line and before the next receive.
    Receive first;
    first.source = 0;
    first.mode = 3;
    first.volume = 0.5;
    first.pan = -0.25;
    first.mute = true;
    first.volumeEnvelope.points = {Pt(1, 0.5)};
    first.panEnvelope.points = {Pt(2, 0.1)};
    Receive second;
    second.source = 2;
    track.receives = {first, second};
    track.volumeEnvelope.points = {Pt(0, 1)};
    track.panEnvelope.points = {Pt(0, -1)};
    // Stored late to early, so this block also shows the sort by time. The mute envelope is the
    // one written with default shape 1; volume and pan use 0.
    track.muteEnvelope.points = {Pt(3, 1, 1), Pt(0, 0, 1)};
    Fx fx;
    fx.lines = {"BYPASS 0 0 0", "<VST \"x\" x.so 0 \"\" 0<00>", "AAAA", ">"};
    track.fx = {fx};
    Item item;
    item.position = 1;
    item.length = 2;
    item.sourceType = "MIDI";
    item.midiLines.Add(0, 0, 0x90, 0x3c, 0x60);
    // Add takes absolute ticks while the E lines hold the distance from the event before: 0 for
    // the first, then 960 - 0 = 960.
    item.midiLines.Add(960, 0, 0x80, 0x3c, 0x00);
    track.items = {item};

    converter.EmitTrack(sink, track, -1);
    // DEFSHAPE is left out of the shared lines because its first number depends on the envelope;
    // the lambda below adds it.
    const Lines env = {"ACT 1 -1", "VIS 1 1 1", "LANEHEIGHT 0 0", "ARM 0"};
    Lines expected = {"<TRACK",
                      "NAME \"Bus\"",
                      "PEAKCOL 16777216",
                      "VOLPAN 1 0 -1 -1 1",
                      "MUTESOLO 0 0 0",
                      "ISBUS 2 -1",
                      "NCHAN 2",
                      "MAINSEND 1 0",
                      "AUXRECV 0 3 0.5 -0.25 1 0 0 0 0 -1:U 0 -1 ''",
                      "<AUXVOLENV"};
    // Appends one expected envelope block. An empty `open` skips the opener, which the first call
    // needs because "<AUXVOLENV" already ends the list above.
    auto block = [&](const std::string& open, int shape, const Lines& points) {
        if (!open.empty()) expected.push_back(open);
        expected.insert(expected.end(), env.begin(), env.end());
        expected.push_back("DEFSHAPE " + std::to_string(shape) + " -1 -1");
        expected.insert(expected.end(), points.begin(), points.end());
        expected.push_back(">");
    };
    block("", 0, {"PT 1 0.5 0"});
    block("<AUXPANENV", 0, {"PT 2 0.1 0"});
    expected.push_back("AUXRECV 2 0 1 0 0 0 0 0 0 -1:U 0 -1 ''");
    block("<VOLENV2", 0, {"PT 0 1 0"});
    block("<PANENV2", 0, {"PT 0 -1 0"});
    block("<MUTEENV", 1, {"PT 0 0 1", "PT 3 1 1"});
    expected.insert(expected.end(), {"<FXCHAIN", "SHOW 0", "LASTSEL 0", "DOCKED 0", "BYPASS 0 0 0",
                                     "<VST \"x\" x.so 0 \"\" 0<00>", "AAAA", ">", "WAK 0 0", ">"});
    expected.insert(expected.end(),
                    {"<ITEM", "POSITION 1", "LENGTH 2", "LOOP 0", "MUTE 0 0",
                     "FADEIN 0 0 0 0 0 0 0", "FADEOUT 0 0 0 0 0 0 0", "<SOURCE MIDI",
                     "HASDATA 1 960 QN", "E 0 90 3c 60", "E 960 80 3c 00", ">", ">"});
    expected.push_back(">");
    EXPECT_EQ(sink.lines, expected);
}

// Sets only what a media item needs and leaves the rest at its defaults, so each test shows just
// the settings it changes. The blank in the path makes the quotes of the FILE line visible.
Item AudioItem() {
    Item item;
    item.position = 1.5;
    item.length = 4;
    item.sourceType = "WAVE";
    item.file = "/media/a b.wav";
    return item;
}

TEST_F(EmitTracksTest, PlainAudioItem) {
    // With the defaults there is no VOLPAN, NAME or CHANMODE line and no take envelope, whereas
    // the fades, SOFFS and PLAYRATE are written even when they change nothing.
    converter.EmitItem(sink, AudioItem());
    EXPECT_EQ(sink.lines, (Lines{"<ITEM", "POSITION 1.5", "LENGTH 4", "LOOP 0", "MUTE 0 0",
                                 "FADEIN 0 0 0 0 0 0 0", "FADEOUT 0 0 0 0 0 0 0", "SOFFS 0",
                                 "PLAYRATE 1 1 0 -1 0 0.0025", "<SOURCE WAVE",
                                 "FILE \"/media/a b.wav\"", ">", ">"}));
}

TEST_F(EmitTracksTest, AudioItemWithEverySetting) {
    Item item = AudioItem();
    item.sourceOffset = -0.5;  // written as held, never clamped
    item.playRate = 0;
    // Turns the second number of PLAYRATE from 1 to 0; the first is the rate itself, here also 0.
    item.preservePitch = false;
    item.muted = true;
    item.fadeIn = 0.25;
    // The shape appears twice in the fade line, in first and fourth place, with the length second:
    // FADEIN 2 0.25 0 2.
    item.fadeInShape = 2;
    item.fadeOut = 10;  // longer than the item
    item.fadeOutShape = 5;
    item.gain = 0.5;
    item.channelMode = 3;
    item.name = "Take \"1\"";
    item.sourceType = "FLAC";
    // Stored late to early and written by time, like the track envelopes. The block comes after
    // the source has been closed but still inside the item.
    item.gainEnvelope = {Pt(1, 0.25), Pt(0, 1)};
    converter.EmitItem(sink, item);
    EXPECT_EQ(sink.lines, (Lines{"<ITEM",
                                 "POSITION 1.5",
                                 "LENGTH 4",
                                 "LOOP 0",
                                 "MUTE 1 0",
                                 "FADEIN 2 0.25 0 2 0 0 0",
                                 "FADEOUT 5 10 0 5 0 0 0",
                                 "VOLPAN 0.5 0 1 -1",
                                 "NAME 'Take \"1\"'",
                                 "SOFFS -0.5",
                                 "PLAYRATE 0 0 0 -1 0 0.0025",
                                 "CHANMODE 3",
                                 "<SOURCE FLAC",
                                 "FILE \"/media/a b.wav\"",
                                 ">",
                                 "<VOLENV",
                                 "ACT 1 -1",
                                 "VIS 1 1 1",
                                 "LANEHEIGHT 0 0",
                                 "ARM 0",
                                 "DEFSHAPE 0 -1 -1",
                                 "PT 0 1 0",
                                 "PT 1 0.25 0",
                                 ">",
                                 ">"}));
}

TEST_F(EmitTracksTest, GainLineOnlyWhenNotExactlyOne) {
    struct Row {
        double gain;
        Lines volpan;
    };
    // The gain is compared with 1 exactly: 1.0000000000000002 is the next double above 1 and
    // already gets its line. NaN is unequal to 1, so it gets a line too, with its value written as
    // 0.
    const Row rows[] = {
        {1, {}},
        {0.5, {"VOLPAN 0.5 0 1 -1"}},
        {0, {"VOLPAN 0 0 1 -1"}},
        {1.0000000000000002, {"VOLPAN 1.0000000000000002 0 1 -1"}},
        {std::nan(""), {"VOLPAN 0 0 1 -1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.gain);
        sink.lines.clear();
        Item item = AudioItem();
        item.gain = row.gain;
        converter.EmitItem(sink, item);
        EXPECT_EQ(Starting(sink.lines, "VOLPAN"), row.volpan);
    }
}

// A MIDI item's event lines: in order of tick, then rank, then as added; the
// delta in decimal, up to the largest tick the reader keeps, and each byte as
// two lowercase hex digits.
TEST_F(EmitTracksTest, MidiEventLines) {
    struct Event {
        long long tick;
        int rank;
        unsigned char status, data1, data2;
    };
    // Added out of order. At tick 0 the two events of rank 1 move ahead of the one of rank 2 and
    // keep their own order, 10 before 11. The last tick is 2^62 - 1, so its delta is
    // 4611686018427387903 - 960 = 4611686018427386943.
    const Event added[] = {
        {960, 0, 0x80, 0x0a, 0x00},
        {0, 2, 0x90, 0x3c, 0x60},
        {0, 1, 0xb0, 0x07, 0x10},
        {0, 1, 0xb0, 0x07, 0x11},
        {4611686018427387903LL, 0, 0xff, 0xab, 0x7f},
    };
    Item item;
    item.position = 0;
    item.length = 1;
    item.sourceType = "MIDI";
    // Without events there is not even a HASDATA line. The five events added next bring the size
    // to 6, because that line is counted as well.
    EXPECT_EQ(item.midiLines.size(), 0u);
    for (const Event& e : added) item.midiLines.Add(e.tick, e.rank, e.status, e.data1, e.data2);
    // Called once all events are in, since a delta depends on the event that ends up before it.
    item.midiLines.Order();
    const Lines expected = {"<SOURCE MIDI",
                            "HASDATA 1 960 QN",
                            "E 0 b0 07 10",
                            "E 0 b0 07 11",
                            "E 0 90 3c 60",
                            "E 960 80 0a 00",
                            "E 4611686018427386943 ff ab 7f",
                            ">"};
    ASSERT_EQ(item.midiLines.size(), std::size(added) + 1);
    EXPECT_EQ(item.midiLines[0], "HASDATA 1 960 QN");
    // `expected` begins with the source opener, which is not part of midiLines, so the indexes
    // differ by one.
    EXPECT_EQ(item.midiLines[5], expected[6]);
    converter.EmitItem(sink, item);
    const auto source = std::find(sink.lines.begin(), sink.lines.end(), "<SOURCE MIDI");
    // Stops one line before the end, because the last closer belongs to the item and not to the
    // source.
    EXPECT_EQ(Lines(source, sink.lines.end() - 1), expected);
}

TEST_F(EmitTracksTest, MidiSourceOnlyForExactlyMidi) {
    Item midi;
    midi.position = 0;
    midi.length = 1;
    midi.sourceType = "MIDI";
    midi.midiLines.Add(0, 0, 0xb0, 0x7b, 0x00);
    // Not made by the MIDI reader, but a MIDI item never gets media lines or a
    // take envelope.
    midi.gainEnvelope = {Pt(0, 0.5)};
    // Channel mode and file are filled in as well, so the exact list below also proves that a MIDI
    // item drops CHANMODE and FILE.
    midi.channelMode = 2;
    midi.file = "ignored.mid";
    converter.EmitItem(sink, midi);
    EXPECT_EQ(sink.lines, (Lines{"<ITEM", "POSITION 0", "LENGTH 1", "LOOP 0", "MUTE 0 0",
                                 "FADEIN 0 0 0 0 0 0 0", "FADEOUT 0 0 0 0 0 0 0", "<SOURCE MIDI",
                                 "HASDATA 1 960 QN", "E 0 b0 7b 00", ">", ">"}));

    sink.lines.clear();
    // The type is compared with its case, so "midi" counts as a media source: the same record now
    // gets SOFFS, FILE and a take envelope, and its events are not written.
    midi.sourceType = "midi";
    midi.channelMode = 0;
    converter.EmitItem(sink, midi);
    EXPECT_EQ(Starting(sink.lines, "<SOURCE"), (Lines{"<SOURCE midi"}));
    EXPECT_EQ(Starting(sink.lines, "SOFFS").size(), 1u);
    EXPECT_EQ(Starting(sink.lines, "FILE"), (Lines{"FILE \"ignored.mid\""}));
    EXPECT_EQ(Starting(sink.lines, "<VOLENV").size(), 1u);
    EXPECT_EQ(Starting(sink.lines, "HASDATA").size(), 0u);
}

}  // namespace
}  // namespace dawp
