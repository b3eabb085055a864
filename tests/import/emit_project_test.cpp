// The project text frame: header, notes, time base, tempo, render metadata,
// master, tempo envelope and markers; and whole imports through
// ConvertProjectXml.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/number_text.h"
#include "import/convert.h"
#include "import/converter.h"
#include "support/test_support.h"

namespace dawp {
namespace {

using vbtest::VectorSink;

using Lines = std::vector<std::string>;
using TempoPoint = Converter::TempoPoint;

// Compares the prefix literally, so its trailing blank counts: "TEMPO " finds the tempo line but
// not TEMPOENVLOCKMODE. A line shorter than the prefix compares unequal and is left out.
Lines Starting(const Lines& lines, const std::string& prefix) {
    Lines out;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

// The lines of the first block opened by `open`, both ends included; empty
// when there is none.
Lines Block(const Lines& lines, const std::string& open) {
    auto first = std::find(lines.begin(), lines.end(), open);
    if (first == lines.end()) return {};
    int depth = 0;
    for (auto it = first; it != lines.end(); ++it) {
        // Any line starting with "<" goes one level deeper and a lone ">" comes back up, so nested
        // blocks stay inside the result. Note text cannot upset the count, because its lines start
        // with "|".
        if (!it->empty() && (*it)[0] == '<') ++depth;
        if (*it == ">" && --depth == 0) return Lines(first, it + 1);
    }
    // Reached when the block is not closed. The rest of the text is returned, which cannot equal
    // an expected block that ends with its own closer.
    return Lines(first, lines.end());
}

// The tempo envelope has its own header: VIS 1 0 1 and DEFSHAPE 1, where the master's volume and
// pan envelopes have VIS 1 1 1 and DEFSHAPE 0.
const Lines kTempoHeader = {"<TEMPOENVEX",    "ACT 1 -1", "VIS 1 0 1",
                            "LANEHEIGHT 0 0", "ARM 0",    "DEFSHAPE 1 -1 -1"};

// Wraps the expected PT lines in header and closer, so that a test compares the complete envelope.
// It gives a block even for no points, so tests that expect no envelope check for an empty list
// instead.
Lines TempoBlock(const Lines& points) {
    Lines out = kTempoHeader;
    out.insert(out.end(), points.begin(), points.end());
    out.push_back(">");
    return out;
}

// Tests set the converter's public fields and read the resulting text back: Emit runs the whole
// project writer, TempoLines only the tempo envelope. Both use a new sink for each call while the
// converter keeps its state, so a test can change one field, emit again and see only the lines of
// that run. As the converter is constructed from options and report, these are declared before it.
class EmitProjectTest : public ::testing::Test {
protected:
    EmitProjectTest() : converter(options, report) {}

    // Emits with metadata parsed from `xml` (a MetaData element), or none.
    Lines Emit(const char* xml = nullptr) {
        // The document owns the nodes and `metadata` is only a handle into it, so `doc` has to
        // live until the converter is done. Without xml the handle stays null, which is how the
        // converter learns that there is no metadata.
        pugi::xml_document doc;
        pugi::xml_node metadata;
        if (xml) {
            // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not
            // compile in a function that returns Lines.
            EXPECT_TRUE(doc.load_string(xml));
            metadata = doc.child("MetaData");
        }
        VectorSink sink;
        converter.Emit(sink, metadata);
        return sink.lines;
    }

    Lines TempoLines() {
        VectorSink sink;
        converter.EmitTempo(sink);
        return sink.lines;
    }

    // Each point gives a beat, a tempo and whether the tempo ramps linearly to the next point. The
    // list is taken by value and moved on, so a caller's table row keeps its own.
    void SetTempo(std::vector<TempoMap::Point> points) {
        converter.tempoMap.Build(std::move(points), false);
    }

    ConvertOptions options;
    ConvertReport report;
    Converter converter;
};

// ---- Frame ----

TEST_F(EmitProjectTest, DefaultProjectIsExactlyTheFrame) {
    // Pins the defaults: 120 bpm, 4/4, beats as time base, two master channels, volume 1 and pan
    // 0. The optional parts, such as PROJOFFS, notes, colour and tracks, leave no line at all.
    EXPECT_EQ(Emit(), (Lines{"<REAPER_PROJECT 0.1 \"7.0/win64\" 0", "TIMELOCKMODE 1",
                             "TEMPOENVLOCKMODE 1", "TEMPO 120 4 4", "MASTERMUTESOLO 0",
                             "MASTER_NCH 2 2", "MASTER_VOLUME 1 0 -1 -1 1", ">"}));
}

TEST_F(EmitProjectTest, TimeBaseOffsetAndTempoLine) {
    // This one flag drives both lock lines: they are 1 for an arrangement in beats and 0 for one
    // in seconds.
    converter.arrangementInBeats = false;
    converter.timeOffset = 2.5;
    converter.tempoMap = TempoMap(97.5);
    converter.sigNumerator = 7;
    converter.sigDenominator = 8;
    EXPECT_EQ(Emit(),
              (Lines{"<REAPER_PROJECT 0.1 \"7.0/win64\" 0", "PROJOFFS 2.5 0 0", "TIMELOCKMODE 0",
                     "TEMPOENVLOCKMODE 0", "TEMPO 97.5 7 8", "MASTERMUTESOLO 0", "MASTER_NCH 2 2",
                     "MASTER_VOLUME 1 0 -1 -1 1", ">"}));

    // An offset that is not a number compares unequal to 0 and reads as 0.
    converter.timeOffset = std::nan("");
    EXPECT_EQ(Starting(Emit(), "PROJOFFS"), (Lines{"PROJOFFS 0 0 0"}));
    // Minus zero compares equal to 0, so in contrast to NaN it drops the PROJOFFS line altogether.
    converter.timeOffset = -0.0;
    EXPECT_TRUE(Starting(Emit(), "PROJOFFS").empty());
}

TEST_F(EmitProjectTest, TempoLineTakesTheFirstSegmentNotTheTransport) {
    // The transport's tempo differs from the first segment's 100, so the expected line tells which
    // of the two was read.
    converter.baseBpm = 90;
    SetTempo({{0, 100, true}, {8, 140, false}});
    EXPECT_EQ(Starting(Emit(), "TEMPO "), (Lines{"TEMPO 100 4 4"}));
}

// ---- Notes and render metadata ----

TEST_F(EmitProjectTest, NotesSplitAtLineFeeds) {
    struct Row {
        const char* what;
        std::string comment;
        Lines notes;
    };
    // Each line feed begins a new note line, so a text that ends in one gets a final bare "|". One
    // CR directly before a break, or at the end of the text, is dropped: "a\rb\r\r\nc" splits into
    // "a\rb\r\r" and "c", and the first part then loses one CR to give "a\rb\r".
    const Row rows[] = {
        {"CR LF and a final LF",
         "Line one\r\nLine two\n",
         {"<NOTES 0 2", "|Line one", "|Line two", "|", ">"}},
        {"one line feed", "\n", {"<NOTES 0 2", "|", "|", ">"}},
        {"one line", "abc", {"<NOTES 0 2", "|abc", ">"}},
        {"CR elsewhere stays, only one CR per break goes",
         "a\rb\r\r\nc",
         {"<NOTES 0 2", "|a\rb\r", "|c", ">"}},
        {"empty lines", "x\n\n\ny", {"<NOTES 0 2", "|x", "|", "|", "|y", ">"}},
        {"blank only", " ", {"<NOTES 0 2", "| ", ">"}},
        {"a CR at the very end goes too", "a\r", {"<NOTES 0 2", "|a", ">"}},
        {"a lone CR LF", "\r\n", {"<NOTES 0 2", "|", "|", ">"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        pugi::xml_document doc;
        // The comment is set on a node and not parsed from XML text, because the parser would turn
        // CR LF into LF and drop a text of one blank before the converter saw them.
        doc.append_child("MetaData").append_child("Comment").text().set(row.comment.c_str());
        VectorSink sink;
        converter.Emit(sink, doc.child("MetaData"));
        EXPECT_EQ(Block(sink.lines, "<NOTES 0 2"), row.notes);
        // The notes come right after the header.
        ASSERT_GE(sink.lines.size(), 2u);
        EXPECT_EQ(sink.lines[1], "<NOTES 0 2");
    }
}

TEST_F(EmitProjectTest, RenderTagsInTableOrderWithAuthorAndNotes) {
    // The XML has its elements in a different order from the expected tags: OriginalArtist comes
    // first here but TOPE last in the block. Artist is used twice, for AUTHOR and TPE1. Comment is
    // used twice as well, split at the line feed for the notes but with a blank in its place for
    // COMM. A text with a double quote is put between single quotes.
    const Lines lines = Emit(
        "<MetaData>"
        "<OriginalArtist>Orig</OriginalArtist><Comment>Two\nlines</Comment>"
        "<Copyright>(c) 2024</Copyright><Year>2024</Year><Genre>Jazz</Genre>"
        "<Composer>Comp</Composer><Album>LP</Album><Artist>The Band</Artist>"
        "<Title>Say \"hi\"</Title><Title>second title is not read</Title>"
        "</MetaData>");
    EXPECT_EQ(lines, (Lines{"<REAPER_PROJECT 0.1 \"7.0/win64\" 0",
                            "<NOTES 0 2",
                            "|Two",
                            "|lines",
                            ">",
                            "TIMELOCKMODE 1",
                            "TEMPOENVLOCKMODE 1",
                            "TEMPO 120 4 4",
                            "AUTHOR \"The Band\"",
                            "<RENDER_METADATA",
                            "TAG ID3:TIT2 'Say \"hi\"'",
                            "TAG ID3:TPE1 \"The Band\"",
                            "TAG ID3:TALB \"LP\"",
                            "TAG ID3:TCOM \"Comp\"",
                            "TAG ID3:TCON \"Jazz\"",
                            "TAG ID3:TYER \"2024\"",
                            "TAG ID3:TCOP \"(c) 2024\"",
                            "TAG ID3:COMM \"Two lines\"",
                            "TAG ID3:TOPE \"Orig\"",
                            ">",
                            "MASTERMUTESOLO 0",
                            "MASTER_NCH 2 2",
                            "MASTER_VOLUME 1 0 -1 -1 1",
                            ">"}));
}

TEST_F(EmitProjectTest, MetadataTextSources) {
    struct Row {
        const char* what;
        const char* xml;
        Lines tags;
    };
    // In the nested row neither tag appears: Album has no text of its own, and the inner Title is
    // not a direct child of MetaData. In the Genre row the empty first element hides the filled
    // second one.
    const Row rows[] = {
        {"only empty elements", "<MetaData><Year/><Title></Title></MetaData>", {}},
        {"CDATA",
         "<MetaData><Album><![CDATA[a <b>]]></Album></MetaData>",
         {"TAG ID3:TALB \"a <b>\""}},
        {"first element of the name, even if empty",
         "<MetaData><Genre/><Genre>Rock</Genre></MetaData>",
         {}},
        {"nested elements are not read",
         "<MetaData><Album><Title>x</Title></Album></MetaData>",
         {}},
        // The parser keeps no text that is only white space.
        {"a lone blank", "<MetaData><Title> </Title><Album>\n</Album></MetaData>", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Lines lines = Emit(row.xml);
        EXPECT_EQ(Starting(lines, "TAG "), row.tags);
        // The block has to vanish together with its last tag, so the number of openers is 0 or 1
        // and depends on whether the row expects tags.
        EXPECT_EQ(Starting(lines, "<RENDER_METADATA").size(), row.tags.empty() ? 0u : 1u);
    }
}

// ---- Master ----

TEST_F(EmitProjectTest, MasterLines) {
    struct Row {
        bool mute, solo;
        const char* line;
    };
    // One number holds both switches: mute counts 1 and solo counts 2, so a master with both gets
    // 3. Tracks write the two in separate places of their MUTESOLO line.
    const Row rows[] = {{false, false, "MASTERMUTESOLO 0"},
                        {true, false, "MASTERMUTESOLO 1"},
                        {false, true, "MASTERMUTESOLO 2"},
                        {true, true, "MASTERMUTESOLO 3"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        converter.master.mute = row.mute;
        converter.master.solo = row.solo;
        EXPECT_EQ(Starting(Emit(), "MASTERMUTESOLO"), (Lines{row.line}));
    }
}

TEST_F(EmitProjectTest, MasterWithColourChainAndEnvelopes) {
    Track& master = converter.master;
    // Written in decimal with the high byte kept: 0x10000ff is 16777216 + 255 = 16777471.
    master.color = 0x10000ffu;
    master.channels = 6;
    master.volume = 0.25;
    master.pan = 0.5;
    Fx fx;
    fx.lines = {"BYPASS 0 0 0", "<JS \"DAWproject/dawproject_limiter.jsfx\" \"\"", ">"};
    master.fx = {fx};
    // The three numbers are time, value and shape, in the order in which the PT line writes them.
    master.volumeEnvelope.points = {{1, 0.5, 0}};
    master.panEnvelope.points = {{2, -0.5, 1}};
    master.muteEnvelope.points = {{3, 1, 1}};  // the master has no mute envelope
    // The setting lines are the same for both master envelopes, so they are inserted after each
    // opener below.
    const Lines env = {"ACT 1 -1", "VIS 1 1 1", "LANEHEIGHT 0 0", "ARM 0", "DEFSHAPE 0 -1 -1"};
    Lines expected = {"<REAPER_PROJECT 0.1 \"7.0/win64\" 0",
                      "TIMELOCKMODE 1",
                      "TEMPOENVLOCKMODE 1",
                      "TEMPO 120 4 4",
                      "MASTERPEAKCOL 16777471",
                      "MASTERMUTESOLO 0",
                      "MASTER_NCH 6 2",
                      "MASTER_VOLUME 0.25 0.5 -1 -1 1",
                      "<MASTERFXLIST",
                      "SHOW 0",
                      "LASTSEL 0",
                      "DOCKED 0",
                      "BYPASS 0 0 0",
                      "<JS \"DAWproject/dawproject_limiter.jsfx\" \"\"",
                      ">",
                      "WAK 0 0",
                      ">",
                      "<MASTERVOLENV2"};
    expected.insert(expected.end(), env.begin(), env.end());
    expected.insert(expected.end(), {"PT 1 0.5 0", ">", "<MASTERPANENV2"});
    expected.insert(expected.end(), env.begin(), env.end());
    // The first closer ends the pan envelope and the second the project itself: with no tempo
    // change, marker or track nothing comes between them.
    expected.insert(expected.end(), {"PT 2 -0.5 1", ">", ">"});
    EXPECT_EQ(Emit(), expected);
}

// ---- Markers, and the order of the project's parts ----

TEST_F(EmitProjectTest, MarkersAndRegionsInTimeOrderNumberedApart) {
    // The fields are start, end, name and colour. The end decides the kind: 0 or more makes a
    // region, even if it lies before the start, while -1 and NaN make a plain marker.
    converter.markers = {{5, 9, "Chorus", 0x1000000u},
                         {2, -1, "Intro", 0},
                         {5, -1, "Drop", 0},
                         {7, std::nan(""), "not a number", 0},
                         {1, 0, "ends at 0", 0}};
    // A region takes two lines with the same number, its start with the name and its end with an
    // empty one. The end follows its start at once, so 9 comes before the marker at 5. Regions
    // count 1, 2 and markers 1, 2, 3 separately. Chorus and Drop share time 5 and keep their
    // stored order.
    const Lines markers = Starting(Emit(), "MARKER ");
    EXPECT_EQ(markers, (Lines{"MARKER 1 1 \"ends at 0\" 1 0", "MARKER 1 0 \"\" 1",
                              "MARKER 1 2 \"Intro\" 0 0", "MARKER 2 5 \"Chorus\" 1 16777216",
                              "MARKER 2 9 \"\" 1", "MARKER 2 5 \"Drop\" 0 0",
                              "MARKER 3 7 \"not a number\" 0 0"}));
    // The records are left in time order.
    EXPECT_EQ(converter.markers.front().name, "ends at 0");
}

TEST_F(EmitProjectTest, BlocksComeInProjectOrder) {
    // A signature point unlike the base 4/4 is enough to bring out the tempo envelope, even though
    // the tempo itself is constant.
    converter.sigPoints = {{8, 3, 4}};
    converter.markers = {{1, -1, "m", 0}};
    Track track;
    track.name = "t";
    converter.tracks = {track};
    converter.master.volumeEnvelope.points = {{0, 1, 0}};
    const Lines lines = Emit("<MetaData><Comment>c</Comment><Artist>a</Artist></MetaData>");
    Lines openers;
    for (const std::string& line : lines) {
        // Keeps the first word of each block opener and of the two kinds of one-line parts;
        // setting lines, note text and closers fall away. A line without a blank, such as
        // "<TRACK", is kept whole, because find then gives npos and substr runs to the end.
        if (line[0] == '<' || line.compare(0, 6, "MARKER") == 0 ||
            line.compare(0, 6, "AUTHOR") == 0)
            openers.push_back(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(openers, (Lines{"<REAPER_PROJECT", "<NOTES", "AUTHOR", "<RENDER_METADATA",
                              "<MASTERVOLENV2", "<TEMPOENVEX", "MARKER", "<TRACK"}));
    EXPECT_EQ(lines.back(), ">");
    EXPECT_EQ(lines[lines.size() - 2], ">");  // the track's end
}

// ---- Tempo envelope ----

TEST_F(EmitProjectTest, NoTempoEnvelopeWhenNothingChanges) {
    EXPECT_TRUE(TempoLines().empty());
    // A signature point at the start equal to the base signature.
    converter.sigPoints = {{0, 4, 4}};
    EXPECT_TRUE(TempoLines().empty());
    // The base signature moves to 6/8 along with the point, which shows that the point is compared
    // with the project's own signature and not with a fixed 4/4.
    converter.sigNumerator = 6;
    converter.sigDenominator = 8;
    converter.sigPoints = {{0, 6, 8}};
    EXPECT_TRUE(TempoLines().empty());
}

TEST_F(EmitProjectTest, TempoEnvelopeCases) {
    struct Row {
        const char* what;
        std::vector<TempoMap::Point> tempo;  // empty: constant 120
        std::vector<SigPoint> sigs;
        // Each PT line holds the time in seconds, the tempo, 0 for a ramp or 1 for a held tempo,
        // and then the signature code if the point has one. At a constant 120 bpm beat 8 is 4 s.
        Lines points;
    };
    // The code is the denominator shifted up 16 bits, combined with the numerator: 6/8 gives 8 *
    // 65536 + 6 = 524294. In the ramp row the tempo climbs 15 bpm per beat from 60, so beat 2 has
    // 90 bpm and lies at 60 / 15 * ln(90 / 60), about 1.62 s. The numerator 65537 has bit 16 set,
    // which combines with 4 << 16 to 5 << 16, and its low bit leaves 327681.
    const Row rows[] = {
        {"a start signature unlike the base", {}, {{0, 6, 8}}, {"PT 0 120 1 524294"}},
        {"a signature change under a constant tempo",
         {},
         {{8, 3, 4}},
         {"PT 0 120 1", "PT 4 120 1 262147"}},
        {"two signature points 1e-7 apart: the first point takes the later code",
         {},
         {{3, 3, 4}, {3.0000001, 5, 4}},
         {"PT 0 120 1", "PT 1.5 120 1 262149"}},
        {"a signature point 0.5e-6 beats from a segment start joins it",
         {{0, 120, false}, {8, 60, false}},
         {{8.0000005, 3, 4}},
         {"PT 0 120 1", "PT 4 60 1 262147"}},
        {"exactly 1e-6 away is not close",
         {},
         {{1e-6, 3, 4}},
         {"PT 0 120 1", "PT 5e-07 120 1 262147"}},
        {"inside a ramp the tempo is interpolated and the point ramps on",
         {{0, 60, true}, {4, 120, false}},
         {{2, 7, 8}},
         {"PT 0 60 0", "PT " + FormatDouble(std::log(1.5) * 60.0 / 15.0) + " 90 0 524295",
          "PT " + FormatDouble(std::log(2.0) * 60.0 / 15.0) + " 120 1"}},
        {"a numerator above 65535 runs into the denominator's bits",
         {},
         {{4, 65537, 4}},
         {"PT 0 120 1", "PT 2 120 1 327681"}},
        {"a large denominator gives a negative code",
         {},
         {{4, 3, 40000}},
         {"PT 0 120 1", "PT 2 120 1 " + std::to_string(int32_t(uint32_t(40000) << 16 | 3u))}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Reset for each row, because a row without tempo points would otherwise run on the map of
        // the row before it.
        converter.tempoMap = TempoMap(120);
        if (!row.tempo.empty()) SetTempo(row.tempo);
        converter.sigPoints = row.sigs;
        EXPECT_EQ(TempoLines(), TempoBlock(row.points));
    }
}

TEST_F(EmitProjectTest, RampingTempoWritesEverySegment) {
    SetTempo({{0, 100, true}, {8, 140, false}});
    const double end = converter.tempoMap.ToSeconds(8);
    // The tempo rises 5 bpm per beat from 100 to 140, so beat 8 lies at 60 / 5 * ln(140 / 100) =
    // 12 * ln(1.4), about 4.04 s. The text check below formats the map's own value, so a
    // difference in the last digits of this formula cannot break it.
    EXPECT_NEAR(end, 12 * std::log(1.4), 1e-12);
    EXPECT_EQ(TempoLines(), TempoBlock({"PT 0 100 0", "PT " + FormatDouble(end) + " 140 1"}));
}

// The merge as written out: every signature point searches the whole list
// from its start. Quadratic, and the standard the writer must equal.
std::vector<TempoPoint> ReferenceTempoPoints(const TempoMap& map,
                                             const std::vector<SigPoint>& sigs) {
    std::vector<TempoPoint> list;
    for (const TempoMap::Segment& s : map.segments)
        list.push_back(TempoPoint{s.beat, s.bpm, s.linear ? 0 : 1, 0});
    // Points added for earlier signatures are part of the list being searched, so a later
    // signature close to one of them replaces its code instead of adding a point. The first match
    // in list order wins, not the nearest, and segments come first.
    for (const SigPoint& sig : sigs) {
        // The shift is done unsigned because a denominator of 32768 or more reaches the top bit;
        // the conversion back then gives a negative code.
        const int code = int32_t(uint32_t(sig.denominator) << 16 | uint32_t(sig.numerator));
        bool merged = false;
        for (TempoPoint& tp : list) {
            // Strictly less, so a distance of exactly 1e-6 stays apart. Two beats at the same
            // infinity differ by NaN, which fails this test too, so they are not merged.
            if (std::fabs(tp.beat - sig.beat) < 1e-6) {
                tp.sig = code;
                merged = true;
                break;
            }
        }
        if (!merged) {
            // The new point takes the tempo that the map has at this beat and goes on ramping or
            // holding as its segment does, so adding it leaves the tempo curve as it was.
            list.push_back(TempoPoint{sig.beat, map.BpmAtBeat(sig.beat),
                                      map.IsLinearAtBeat(sig.beat) ? 0 : 1, code});
        }
    }
    // Appended points stand behind all segments until this sort. It must be stable, since unmerged
    // points at the same infinity have equal beats and have to keep the order in which they were
    // added.
    std::stable_sort(list.begin(), list.end(),
                     [](const TempoPoint& a, const TempoPoint& b) { return a.beat < b.beat; });
    return list;
}

TEST_F(EmitProjectTest, SignatureMergeEqualsTheFullSearchOnRandomPoints) {
    // The fixed seed makes a failing trial repeatable with the same standard library. The engine's
    // sequence is fixed by the standard, but that of uniform_real_distribution is not, so the
    // beats may differ between libraries.
    std::mt19937_64 random(20240611);
    // Offsets around the merge distance, both sides of it, and far from it.
    const double kOffsets[] = {0,     1e-7,  -1e-7,   4.9e-7,   5e-7,   -5e-7,   9.99e-7,  -9.99e-7,
                               1e-6,  -1e-6, 1.01e-6, -1.01e-6, 1.5e-6, -1.5e-6, 1.999e-6, 2e-6,
                               -2e-6, 3e-6,  1e-12,   -1e-12,   0.25,   0.5,     1e-9,     -1e-9};
    // The large scales bring in rounding: near 1e12 neighbouring doubles are about 1.2e-4 apart,
    // so adding an offset of 1e-7 changes nothing there.
    const double kScales[] = {1, 1e-5, 1e6, 1e12};
    auto pick = [&](size_t n) { return size_t(random() % n); };
    const double inf = std::numeric_limits<double>::infinity();
    int trials = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const double scale = kScales[pick(4)];
        std::vector<TempoMap::Point> tempo;
        const size_t segments = pick(8);
        double pos = 0;
        for (size_t i = 0; i < segments; ++i) {
            // Segments can lie closer together than the merge distance.
            pos +=
                pick(3) == 0 ? std::fabs(kOffsets[pick(24)]) + 1e-11 : scale * double(1 + pick(4));
            // `pos` has already moved when i is 0, yet the first segment is put at beat 0, so the
            // gap to the second one is made of two steps.
            tempo.push_back({i == 0 ? 0 : pos, double(40 + pick(200)), pick(2) == 0});
        }
        converter.tempoMap = TempoMap(120);
        // Without tempo points the constant map of the line above stays in place.
        if (!tempo.empty()) converter.tempoMap.Build(tempo, false);

        std::vector<SigPoint> sigs;
        const size_t count = pick(12);
        for (size_t i = 0; i < count; ++i) {
            double beat;
            // The beats fall on a segment start, on an earlier signature point, on a grid of half
            // steps, anywhere from -1 to 20 times the scale, or on the last segment position. In
            // that last case about one in forty becomes an infinity instead.
            switch (pick(5)) {
                case 0:
                    // pick(0) would divide by zero, so this relies on the map having at least one
                    // segment, which the constant map also provides.
                    beat =
                        converter.tempoMap.segments[pick(converter.tempoMap.segments.size())].beat;
                    break;
                case 1:
                    beat = sigs.empty() ? 0 : sigs[pick(sigs.size())].beat;
                    break;
                case 2:
                    beat = scale * double(pick(20)) * 0.5;
                    break;
                case 3:
                    beat = std::uniform_real_distribution<double>(-1, 20)(random) * scale;
                    break;
                default:
                    beat = pick(40) == 0 ? (pick(2) ? inf : -inf) : pos;
                    break;
            }
            // One offset in four grows with the scale. At 1e12 this turns 1e-7 into 100000, enough
            // to move the beat where the plain offset would be lost in rounding.
            if (std::isfinite(beat)) beat += kOffsets[pick(24)] * (pick(4) == 0 ? scale : 1);
            sigs.push_back({beat, int(1 + pick(16)), int(1 << pick(5))});
        }
        // Usually sorted, as the tempo step leaves them; sometimes not.
        if (pick(3) != 0)
            std::stable_sort(sigs.begin(), sigs.end(),
                             [](const SigPoint& a, const SigPoint& b) { return a.beat < b.beat; });
        converter.sigPoints = sigs;

        const std::vector<TempoPoint> expected = ReferenceTempoPoints(converter.tempoMap, sigs);
        const std::vector<TempoPoint> actual = converter.TempoEnvelopePoints();
        // Fatal, because the loop below indexes both lists by the size of the first.
        ASSERT_EQ(actual.size(), expected.size()) << "trial " << trial;
        for (size_t i = 0; i < actual.size(); ++i) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " point " + std::to_string(i));
            // Compared exactly and not within a tolerance. Equal infinities pass this way, whereas
            // their difference would be NaN.
            EXPECT_EQ(actual[i].beat, expected[i].beat);
            EXPECT_EQ(actual[i].bpm, expected[i].bpm);
            EXPECT_EQ(actual[i].shape, expected[i].shape);
            // The first wrong code ends the test, while a mismatch in the other three fields is
            // reported and the comparison goes on.
            ASSERT_EQ(actual[i].sig, expected[i].sig);
        }
        ++trials;
    }
    EXPECT_EQ(trials, 3000);
}

TEST_F(EmitProjectTest, SignatureMergeScalesToManyPoints) {
    // 50,000 tempo segments and 100,000 signature points, half on segment
    // starts and half between them: a search from the start of the list for
    // every signature point would take billions of steps.
    std::vector<TempoMap::Point> tempo;
    for (int i = 0; i < 50000; ++i) tempo.push_back({double(i), 100.0 + i % 50, i % 2 == 0});
    SetTempo(tempo);
    for (int i = 0; i < 50000; ++i) {
        // 1e-7 after a segment start is within the merge distance, so this point only adds its
        // code to the segment, while the one half a beat on becomes a point of its own.
        converter.sigPoints.push_back({double(i) + 1e-7, 3, 4});
        converter.sigPoints.push_back({double(i) + 0.5, 5, 8});
    }
    const std::vector<TempoPoint> points = converter.TempoEnvelopePoints();
    // 50,000 segments and 50,000 points between them remain, so segment i stands at index 2 * i.
    // The codes are 4 * 65536 + 3 = 262147 and 8 * 65536 + 5 = 524293.
    ASSERT_EQ(points.size(), 100000u);
    EXPECT_EQ(points[0].sig, 262147);
    EXPECT_EQ(points[1].beat, 0.5);
    EXPECT_EQ(points[1].sig, 524293);
    // The merged point keeps the segment's beat, 49999, and does not take over the signature's
    // 49999.0000001.
    EXPECT_EQ(points[99998].beat, 49999);
    EXPECT_EQ(points[99999].beat, 49999.5);
}

// ---- Whole imports ----

TEST(ImportProjectText, SmallProjectEndToEnd) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Project version="1.0">
  <Application name="Test" version="1.0"/>
  <Transport>
    <Tempo unit="bpm" value="90" id="tempo"/>
    <TimeSignature numerator="3" denominator="4" id="sig"/>
  </Transport>
  <Structure>
    <Channel role="master" id="m" audioChannels="2" solo="true">
      <Volume unit="linear" value="0.5"/><Pan unit="normalized" value="0.75"/>
      <Mute value="true"/>
    </Channel>
    <Track contentType="tracks" id="f" name="Folder" color="#ff8000">
      <Track contentType="audio" id="a" name="Lead &quot;Vox&quot;">
        <Channel role="regular" audioChannels="1"><Volume unit="decibel" value="0"/>
          <Mute value="true"/></Channel>
      </Track>
      <Track contentType="notes" id="b" name="Keys">
        <Channel role="regular" audioChannels="6" solo="true"><Pan unit="normalized" value="0"/>
        </Channel>
      </Track>
    </Track>
    <Track contentType="audio" id="c" name=""/>
  </Structure>
  <Arrangement><Lanes timeUnit="seconds"/></Arrangement>
  <xMetaData><Title>Song</Title><Comment>Hi&#13;&#10;there</Comment></xMetaData>
</Project>)";
    VectorSink sink;
    ConvertOptions options;
    ConvertReport report;
    // Starts non-empty so that the check after the import can tell an untouched string from one
    // that was cleared.
    std::string error = "untouched";
    ASSERT_TRUE(ConvertProjectXml(xml, "/tmp/song.dawproject", sink, options, report, error));
    EXPECT_EQ(error, "untouched");
    // The folder, its two children and the unnamed track count; the master channel does not.
    EXPECT_EQ(report.tracks, 4);
    auto track = [](const char* name, const char* volpan, const char* mutesolo, const char* isbus,
                    const char* nchan, const char* color) {
        Lines out = {"<TRACK", name};
        // An empty string means a track without a colour, which has no PEAKCOL line at all.
        if (*color) out.push_back(color);
        out.insert(out.end(), {volpan, mutesolo, isbus, nchan, "MAINSEND 1 0", ">"});
        return out;
    };
    // The line break in the comment is given as character references, so CR LF reaches the
    // converter: the notes drop the CR, while COMM gets one blank for each of the two characters.
    // Normalized pan goes from 0 to 1 and is written from -1 to 1, so the master's 0.75 becomes 2
    // * 0.75 - 1 = 0.5.
    Lines expected = {"<REAPER_PROJECT 0.1 \"7.0/win64\" 0",
                      "<NOTES 0 2",
                      "|Hi",
                      "|there",
                      ">",
                      "TIMELOCKMODE 0",
                      "TEMPOENVLOCKMODE 0",
                      "TEMPO 90 3 4",
                      "<RENDER_METADATA",
                      "TAG ID3:TIT2 \"Song\"",
                      "TAG ID3:COMM \"Hi  there\"",
                      ">",
                      "MASTERMUTESOLO 3",
                      "MASTER_NCH 2 2",
                      "MASTER_VOLUME 0.5 0.5 -1 -1 1"};
    // The folder's #ff8000 is written with red in the low byte and 0x1000000 added: 0x10080ff =
    // 16810239. One audio channel still gives NCHAN 2. Keys is the last child, so it closes the
    // folder with ISBUS 2 -1.
    for (const Lines& block :
         {track("NAME \"Folder\"", "VOLPAN 1 0 -1 -1 1", "MUTESOLO 0 0 0", "ISBUS 1 1", "NCHAN 2",
                "PEAKCOL 16810239"),
          track("NAME 'Lead \"Vox\"'", "VOLPAN 1 0 -1 -1 1", "MUTESOLO 1 0 0", "ISBUS 0 0",
                "NCHAN 2", ""),
          track("NAME \"Keys\"", "VOLPAN 1 -1 -1 -1 1", "MUTESOLO 0 2 0", "ISBUS 2 -1", "NCHAN 6",
                ""),
          track("NAME \"\"", "VOLPAN 1 0 -1 -1 1", "MUTESOLO 0 0 0", "ISBUS 0 0", "NCHAN 2", "")})
        expected.insert(expected.end(), block.begin(), block.end());
    expected.push_back(">");
    EXPECT_EQ(sink.lines, expected);
}

TEST(ImportProjectText, SignatureAutomationGivesTheTempoEnvelope) {
    const std::string xml = R"(<Project version="1.0">
  <Transport><Tempo unit="bpm" value="120" id="t"/>
    <TimeSignature numerator="4" denominator="4" id="s"/></Transport>
  <Arrangement>
    <TimeSignatureAutomation>
      <TimeSignaturePoint time="8" numerator="3" denominator="4"/>
    </TimeSignatureAutomation>
    <Lanes timeUnit="beats"/>
  </Arrangement>
</Project>)";
    VectorSink sink;
    ConvertOptions options;
    ConvertReport report;
    std::string error;
    ASSERT_TRUE(ConvertProjectXml(xml, "/tmp/x.dawproject", sink, options, report, error));
    // Beat 8 lies at 4 s at 120 bpm. The envelope starts with a point at 0 that has no code,
    // because the first signature equals the base.
    EXPECT_EQ(Block(sink.lines, "<TEMPOENVEX"), TempoBlock({"PT 0 120 1", "PT 4 120 1 262147"}));
    // The later 3/4 shows up only in the envelope; this line keeps the transport's signature.
    EXPECT_EQ(Starting(sink.lines, "TEMPO "), (Lines{"TEMPO 120 4 4"}));
    EXPECT_EQ(sink.lines.front(), "<REAPER_PROJECT 0.1 \"7.0/win64\" 0");
    EXPECT_EQ(sink.lines.back(), ">");
}

}  // namespace
}  // namespace dawp
