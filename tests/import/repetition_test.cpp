// The bound on repetition: content the file states once converts in full however large, ramps
// included, while what loops and references add to it pays from a fixed budget per kind for the
// bytes it writes and the records it replays (it reads nothing of the file again), and the
// warning names what was cut, once per kind.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/converter.h"
#include "import/repetition_generator.h"
#include "import/timeline_fixture.h"

namespace dawp {
namespace {

// One conversion of `xml` with a budget of `budget` bytes for repetition (by default the real
// one).
struct Bounded : CountedImport {
    explicit Bounded(const std::string& xml, long long budget = kRepeatBudgetBytes)
        : CountedImport(xml, [budget](Converter& c) { c.repeatBudget = budget; }) {}
};

const char* const kCuts[] = {kLoopPassesCut, kReferencesCut};

// The kind of repetition whose warning is `cut`.
Converter::Repeat KindOf(const char* cut) {
    return cut == kLoopPassesCut ? Converter::Repeat::kLoopPasses : Converter::Repeat::kReferences;
}

// The budget the tests below give repetition: small enough to reach quickly, large enough that
// each file below asks for far more.
constexpr long long kTestBudget = 4000000;

// The small files that asked for unbounded work or text, at their own size but against
// kTestBudget: what repetition adds to the text (beyond what the file writes with no budget at
// all) stays within the budget and, where repetition writes, takes a good part of it (lines of
// numbers are charged at their length at full precision, records for the growth of their lists,
// and every record replayed pays too); the budget is spent, and the cut is said once, by its kind.
TEST(ImportRepetition, SmallFilesThatRepeatStayWithinTheBudget) {
    struct Row {
        const char* what;
        std::string xml;
        const char* cut;
        double written;  // at least this part of the budget becomes text
    };
    const std::vector<Row> rows = {
        {"a loop of 100,000 passes over a lane of 1,000 points",
         vbtest::LoopedPointsProject(1000, 100000), kLoopPassesCut, 0.15},
        {"a loop of 100,000 passes over 100 markers", vbtest::LoopedMarkersProject(100, 100000),
         kLoopPassesCut, 0.08},
        {"twelve levels of three clips referring to the next, ten points at the bottom",
         vbtest::ReferenceChainProject(12, 3, 10), kReferencesCut, 0.1},
        {"three nested loops around an external audio clip", vbtest::NestedLoopsAudioProject(100),
         kLoopPassesCut, 0.15},
        {"2,000 one-note clips each looping 100,000 times",
         vbtest::OneNoteClipsProject(2000, 100000), kLoopPassesCut, 0.2},
        {"a marker named with 64 KiB in a loop of 16,000 passes",
         vbtest::LongMarkerNameProject(65536, 16000), kLoopPassesCut, 0.8},
        {"a clip named with 64 KiB looping 16,000 times over a clip",
         vbtest::LongClipNameProject(65536, 16000), kLoopPassesCut, 0.6},
        {"two nested loops of 100,000 passes around 10,000 empty children",
         vbtest::JunkInNestedLoopsProject(10000, 0), kLoopPassesCut, 0},
        {"the same with a 128 KB track id on the lanes",
         vbtest::JunkInNestedLoopsProject(10, 131072), kLoopPassesCut, 0},
        {"a loop of 100,000 passes over an item with a gain envelope of 2,000 points",
         vbtest::GainEnvelopeLoopProject(2000, 100000), kLoopPassesCut, 0.15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bounded once(row.xml, 0);
        Bounded im(row.xml, kTestBudget);
        ASSERT_TRUE(im.ok) << im.error;
        const long long added = im.sink.bytes - once.sink.bytes;
        EXPECT_LE(added, kTestBudget);
        EXPECT_GE(added, static_cast<long long>(row.written * kTestBudget));
        EXPECT_EQ(im.c.RepeatLeft(KindOf(row.cut)), 0);
        for (const char* cut : kCuts) EXPECT_EQ(WarningCount(im.c, cut), cut == row.cut ? 1 : 0);
    }
}

// What bytes that produce nothing add to a file buys nothing: a comment of blanks, empty elements
// outside the arrangement, long unused attributes. The looped lane converts exactly as far as
// without them.
TEST(ImportRepetition, PaddingBuysNoRepetition) {
    const std::string xml = vbtest::LoopedPointsProject(1000, 100000);
    std::string junk;
    for (int i = 0; i < 100000; ++i) junk += "<x/>";
    std::string attributes = xml;
    attributes.insert(attributes.find("<Project ") + 9,
                      "xPad=\"" + std::string(1 << 20, 'p') + "\" ");
    const std::vector<std::pair<const char*, std::string>> padded = {
        {"2 MiB of blanks in a comment", vbtest::WithBlankComment(xml, 2 << 20)},
        {"8 MiB of blanks in a comment", vbtest::WithBlankComment(xml, 8 << 20)},
        {"100,000 empty elements outside the arrangement",
         xml.substr(0, xml.rfind("</Project>")) + "<xSpare>" + junk + "</xSpare></Project>\n"},
        {"a 1 MiB attribute on the project", attributes},
    };
    Bounded plain(xml, kTestBudget);
    ASSERT_TRUE(plain.ok) << plain.error;
    for (const auto& [what, text] : padded) {
        SCOPED_TRACE(what);
        Bounded im(text, kTestBudget);
        ASSERT_TRUE(im.ok) << im.error;
        EXPECT_EQ(im.sink.lines, plain.sink.lines);
        EXPECT_EQ(im.sink.bytes, plain.sink.bytes);
        EXPECT_EQ(WarningCount(im.c, kLoopPassesCut), 1);
    }
}

// The live set: 64 tracks, each looping a bar of 16 notes and 64 controller points over an hour.
// Every track holds its pattern in all 1,800 bars, under the real budget, with no warning.
TEST(ImportRepetition, AnHourLongLiveSetConvertsInFull) {
    const int bars = 1800;
    Bounded im(vbtest::LiveSetProject(64, bars));
    ASSERT_TRUE(im.ok) << im.error;
    EXPECT_TRUE(im.report.warnings.empty()) << im.report.warnings.front();
    ASSERT_EQ(im.c.tracks.size(), 64u);
    for (const Track& track : im.c.tracks) {
        ASSERT_EQ(track.items.size(), 1u);
        // HASDATA, 32 note lines and 64 controller lines a bar, the closing all-notes-off.
        EXPECT_EQ(track.items[0].midiLines.size(), size_t(1 + 96 * bars + 1));
    }
    // Some 11 million lines; what repetition paid leaves room for more.
    EXPECT_GT(im.sink.lines, 11000000);
    EXPECT_GT(im.c.RepeatLeft(Converter::Repeat::kLoopPasses), kRepeatBudgetBytes / 10);
}

// The large projects that the old budget cut, scaled down: every item, note and controller
// event converts, ramp steps included, and none of it takes anything from the budget, so the
// budget (here none) cannot cut them at any size.
TEST(ImportRepetition, ContentStatedOnceConvertsInFull) {
    {
        SCOPED_TRACE("50 tracks of one note and three linear controller lanes");
        const int beats = 200;
        Bounded im(vbtest::ControllerTracksProject(50, beats), 0);
        ASSERT_TRUE(im.ok) << im.error;
        EXPECT_TRUE(im.report.warnings.empty()) << im.report.warnings.front();
        for (int t = 0; t < 50; ++t) {
            ASSERT_EQ(im.c.tracks[size_t(t)].items.size(), 1u) << t;
            // HASDATA, the note's on and off, each lane's points and 31 steps between each two,
            // and the closing all-notes-off.
            EXPECT_EQ(im.c.tracks[size_t(t)].items[0].midiLines.size(),
                      size_t(4 + 3 * (beats + 31 * (beats - 1))));
        }
    }
    {
        SCOPED_TRACE("10 tracks of 30 clips of 100 notes");
        Bounded im(vbtest::ManyNotesProject(10, 30, 100), 0);
        ASSERT_TRUE(im.ok) << im.error;
        EXPECT_TRUE(im.report.warnings.empty()) << im.report.warnings.front();
        EXPECT_EQ(im.report.items, 300);
        for (const Track& track : im.c.tracks)
            for (const Item& item : track.items) EXPECT_EQ(item.midiLines.size(), 202u);
    }
}

// A note list of four notes that three clips use. Only its further uses pay, whichever use comes
// first: each the step into the list and four notes, each its record and its two lines.
TEST(ImportRepetition, FurtherUsesOfAnElementPayAndTheFirstIsFree) {
    const std::string notes =
        "<Notes id='n'><Note time='0' duration='0.5' key='60'/><Note time='1' duration='0.5' "
        "key='61'/><Note time='2' duration='0.5' key='62'/><Note time='3' duration='0.5' "
        "key='63'/></Notes>";
    const std::string ref =
        "<Clip time='8' duration='4' reference='n'/>"
        "<Clip time='16' duration='4' reference='n'/>";
    const long long note = kReplayBytes + kNoteBytes;
    const long long use = kReplayBytes + 4 * note;
    struct Row {
        const char* what;
        std::string arrangement;
        bool hidden;  // the list stands outside the arrangement
    };
    const std::vector<Row> rows = {
        {"in place first, then two references",
         "<Clips><Clip time='0' duration='4'>" + notes + "</Clip>" + ref + "</Clips>", false},
        {"outside the arrangement: the first reference is its first use",
         "<Clips><Clip time='0' duration='4' reference='n'/>" + ref + "</Clips>", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string xml = OnTrack(row.arrangement);
        if (row.hidden) xml.insert(xml.rfind("</Project>"), "<xHidden>" + notes + "</xHidden>");
        for (const long long budget : {use, use + 2 * note, 2 * use}) {
            SCOPED_TRACE(budget);
            Bounded im(xml, budget);
            ASSERT_TRUE(im.ok) << im.error;
            // The second further use gets its notes as far as what is left after its walk into
            // the list pays for them.
            long long second = (budget - use - kReplayBytes) / note;
            second = second < 0 ? 0 : second > 4 ? 4 : second;
            ASSERT_EQ(im.report.items, second > 0 ? 3 : 2);
            EXPECT_EQ(im.c.tracks[0].items.back().midiLines.size(),
                      size_t(2 + 2 * (second > 0 ? second : 4)));
            EXPECT_EQ(im.c.RepeatLeft(Converter::Repeat::kReferences), 0);
            EXPECT_EQ(WarningCount(im.c, kReferencesCut), budget >= 2 * use ? 0 : 1);
        }
    }
}

// Four passes of one note: the first is free, each further one pays for its record, the step into
// the list and the note (its record and its lines). (A clip of eight notes before it leaves its
// list of events room for all four passes: a list that grows inside repetition pays for its copy
// as well.)
TEST(ImportRepetition, LoopPassesAfterTheFirstPay) {
    const long long pass = kReplayBytes + kReplayBytes + kReplayBytes + kNoteBytes;
    std::string eight;
    for (int i = 0; i < 8; ++i)
        eight += "<Note time='" + std::to_string(i) + "' duration='0.5' key='60'/>";
    Bounded im(
        OnTrack("<Clips><Clip time='0' duration='8'><Notes>" + eight +
                "</Notes></Clip><Clip time='8' duration='4' loopStart='0' loopEnd='1'><Notes>"
                "<Note time='0' duration='0.5' key='60'/></Notes></Clip></Clips>"),
        2 * pass);
    ASSERT_TRUE(im.ok) << im.error;
    ASSERT_EQ(im.c.tracks[0].items.size(), 2u);
    EXPECT_EQ(im.c.tracks[0].items[1].midiLines.size(), 2u + 3 * 2);
    EXPECT_EQ(WarningCount(im.c, kLoopPassesCut), 1);
    EXPECT_EQ(WarningCount(im.c,
                           "A looped clip repeats more than 100000 times; the passes after "
                           "that were skipped"),
              0);
}

// What a repeated step writes pays by its length: a marker or clip name ten times as long, copied
// into every record, lets a tenth of the passes through. What a step only reads pays nothing more
// by its length, since repetition reads it once: ten times as many empty children, an id or a
// target element ten times as long let as many passes through.
TEST(ImportRepetition, LongerNamesCostMoreAndWhatIsReadCostsNothingMore) {
    struct Row {
        const char* what;
        std::string shorter;
        std::string longer;
        double ratio;  // of the passes walked, the longer to the shorter
    };
    const auto marker = [](size_t name) { return vbtest::LongMarkerNameProject(name, 100000); };
    const auto clip = [](size_t name) { return vbtest::LongClipNameProject(name, 100000); };
    const auto junk = [](int children) { return vbtest::JunkInNestedLoopsProject(children, 1); };
    const auto id = [](size_t bytes) { return vbtest::JunkInNestedLoopsProject(0, bytes); };
    // A lane of one point whose target, the track's Volume, carries a long attribute: the lane
    // uses the target's element for its unit and range on every pass.
    const auto target = [](size_t bytes) {
        std::string xml = vbtest::LoopedPointsProject(1, 100000);
        xml.insert(xml.find("<Volume id=\"v0\"") + 15, " xPad=\"" + std::string(bytes, 'p') + "\"");
        return xml;
    };
    const std::vector<Row> rows = {
        {"markers", marker(6400), marker(64000), 0.1},
        {"clip names", clip(6400), clip(64000), 0.1},
        {"empty children", junk(1000), junk(10000), 1},
        {"track ids", id(64000), id(640000), 1},
        {"target elements", target(64000), target(640000), 1},
    };
    // The passes walked: markers, items or volume points made, or for the loops around lanes that
    // make nothing, the warnings of their unknown track (one per walk of the lanes).
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bounded shorter(row.shorter, kTestBudget);
        Bounded longer(row.longer, kTestBudget);
        ASSERT_TRUE(shorter.ok && longer.ok);
        const auto passes = [](const Bounded& im) {
            return static_cast<double>(im.c.markers.size()) + im.report.items +
                   im.c.tracks[0].volumeEnvelope.points.size() +
                   WarningCount(im.c, "Lanes refer to an unknown track");
        };
        EXPECT_GT(passes(longer), 10);
        EXPECT_NEAR(passes(longer) / passes(shorter), row.ratio, 0.03);
        EXPECT_EQ(WarningCount(longer.c, kLoopPassesCut), 1);
    }
}

// One clip that collects its notes over 100,000 passes: besides each event's line, its list of
// events pays for the copies it makes of itself as it grows, so that its events take at most
// half of the budget.
TEST(ImportRepetition, AGrowingListOfRepeatedEventsPaysForItsCopies) {
    Bounded im(vbtest::LoopedNotesProject(100, 100000), kTestBudget);
    ASSERT_TRUE(im.ok) << im.error;
    ASSERT_EQ(im.c.tracks[0].items.size(), 1u);
    const long long events = static_cast<long long>(im.c.tracks[0].items[0].midiLines.size());
    EXPECT_LE(events * 2 * kEventBytes, kTestBudget);
    EXPECT_GE(events * 4 * kEventBytes, kTestBudget);
    EXPECT_EQ(WarningCount(im.c, kLoopPassesCut), 1);
}

// Ramps stated once are sampled in full with no budget at all: a pitch-bend ramp over 32 beats
// writes its 1,023 steps, each a value of its own, and a lane of 100 points 16 beats apart writes
// its 511 steps between each two.
TEST(ImportRepetition, RampsStatedOnceAreSampledInFull) {
    {
        Bounded im(OnTrack("<Clips><Clip time='0' duration='64'><Points><Target "
                           "expression='pitchBend'/><RealPoint time='0' value='0' "
                           "interpolation='linear'/><RealPoint time='32' value='1'/></Points>"
                           "</Clip></Clips>"),
                   0);
        ASSERT_TRUE(im.ok) << im.error;
        ASSERT_EQ(im.c.tracks[0].items.size(), 1u);
        const MidiLines& lines = im.c.tracks[0].items[0].midiLines;
        // HASDATA, the first point, the steps, the last point, all-notes-off.
        EXPECT_EQ(lines.size(), size_t(1 + 1 + 1023 + 1 + 1));
        // The last step lies at 1023 / 32 beats, the point at 32.
        EXPECT_EQ(lines[lines.size() - 2], "E 30 e0 7f 7f");
        EXPECT_TRUE(im.report.warnings.empty());
    }
    {
        Bounded im(vbtest::SpacedRampsProject(100), 0);
        ASSERT_TRUE(im.ok) << im.error;
        ASSERT_EQ(im.c.tracks[0].items.size(), 1u);
        EXPECT_EQ(im.c.tracks[0].items[0].midiLines.size(), size_t(1 + 100 + 99 * 511 + 1));
        EXPECT_TRUE(im.report.warnings.empty());
    }
}

// Linear swells a bar apart on four controllers, stated once: every ramp is sampled, each of a
// 7-bit controller's values written once between its ends (126 a ramp), with no warning and no
// budget at all. An hour of them on 16 tracks (14.6 million events) converts in full too.
TEST(ImportRepetition, SwellsConvertInFull) {
    struct Row {
        int tracks;
        int bars;
    };
    for (const Row& row : {Row{2, 20}, Row{16, 1800}}) {
        SCOPED_TRACE(row.tracks);
        Bounded im(vbtest::SwellTracksProject(row.tracks, row.bars), 0);
        ASSERT_TRUE(im.ok) << im.error;
        EXPECT_TRUE(im.report.warnings.empty()) << im.report.warnings.front();
        ASSERT_EQ(im.c.tracks.size(), size_t(row.tracks));
        for (const Track& track : im.c.tracks) {
            ASSERT_EQ(track.items.size(), 1u);
            // HASDATA, each lane's first point and 127 events a bar, all-notes-off.
            EXPECT_EQ(track.items[0].midiLines.size(), size_t(1 + 4 * (1 + 127 * row.bars) + 1));
        }
    }
    // The first ramp of controller 1: up from 0 over a bar, every value once, then the point.
    Bounded im(vbtest::SwellTracksProject(1, 2), 0);
    const MidiLines& lines = im.c.tracks[0].items[0].midiLines;
    std::vector<std::string> values;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = lines[i];
        if (line.find(" b0 01 ") != std::string::npos)
            values.push_back(line.substr(line.size() - 2));
    }
    ASSERT_EQ(values.size(), size_t(1 + 127 * 2));
    for (int n = 0; n <= 127; ++n) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", n);
        EXPECT_EQ(values[size_t(n)], hex);
    }
}

// The steps that a pass once read again, each inside two nested loops of 100,000 passes: a marker
// with 10,000 junk attributes, a lane whose target's expression is 1 MB (a warning is built from
// it), an empty Lanes with 100,000 junk attributes, a marker whose time has a million digits.
// Repetition reads each element once, so that each spends the budget in about the time a plain
// marker in the same loops takes.
TEST(ImportRepetition, RepeatedStepsReadNothingAgain) {
    constexpr long long budget = kRepeatBudgetBytes / 1000;
    const auto seconds = [](const std::string& xml, int& markers) {
        const auto start = std::chrono::steady_clock::now();
        Bounded im(xml, budget);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(im.ok) << im.error;
        EXPECT_EQ(WarningCount(im.c, kLoopPassesCut), 1);
        EXPECT_EQ(im.c.RepeatLeft(Converter::Repeat::kLoopPasses), 0);
        markers = static_cast<int>(im.c.markers.size());
        return took.count();
    };
    int plainMarkers = 0;
    const double plain =
        seconds(vbtest::NestedLoopsProject("<Markers><Marker time=\"0.5\" name=\"m\"/></Markers>"),
                plainMarkers);
    struct Row {
        const char* what;
        std::string xml;
        bool markers;  // it makes as many markers as the plain one
    };
    const std::vector<Row> rows = {
        {"junk attributes on a marker", vbtest::JunkMarkerProject(10000), true},
        {"a 1 MB expression", vbtest::LongExpressionProject(1 << 20), false},
        {"junk attributes on a Lanes", vbtest::JunkLanesProject(100000), false},
        {"a time of a million digits", vbtest::LongTimeMarkerProject(1000000), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int markers = 0;
        const double took = seconds(row.xml, markers);
        EXPECT_LT(took, 3 * plain + 0.3);
        EXPECT_EQ(markers, row.markers ? plainMarkers : 0);
    }
}

// A clip's gain envelope goes to each item below it; the second item repeats it and pays for
// its three points (their lines and tags), the third finds the budget spent and keeps its item
// without the envelope.
TEST(ImportRepetition, AGainEnvelopeOverSeveralItemsPaysForTheFurtherOnes) {
    const std::string audio = "<Audio duration='1'><File path='a.wav' external='true'/></Audio>";
    // Each point replayed pays for its record and its line.
    const long long envelope = 3 * (kReplayBytes + kPointBytes);
    Bounded im(OnTrack("<Clips><Clip time='0' duration='4'><xGainEnvelope><Point time='0' "
                       "value='1'/><Point time='1' value='0.5'/><Point time='2' value='1'/>"
                       "</xGainEnvelope><Lanes>" +
                       audio + audio + audio + "</Lanes></Clip></Clips>"),
               envelope + 1);
    ASSERT_TRUE(im.ok) << im.error;
    const std::vector<Item>& items = im.c.tracks[0].items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].gainEnvelope.size(), 3u);
    EXPECT_EQ(items[1].gainEnvelope.size(), 3u);
    EXPECT_TRUE(items[2].gainEnvelope.empty());
    EXPECT_EQ(WarningCount(im.c, kReferencesCut), 1);
}

// Inside repetition an item whose gain envelope the budget cannot pay for is not made, and the
// envelope is not built: the budget is spent at the first refusal, so no later pass builds it
// again only to have its item refused.
TEST(ImportRepetition, ARefusedGainEnvelopeEndsThePasses) {
    const int points = 1000;
    const std::string xml = vbtest::GainEnvelopeLoopProject(points, 100000);
    Bounded im(xml, 10 * (kItemBytes + points * (kReplayBytes + kPointBytes)));
    ASSERT_TRUE(im.ok) << im.error;
    const std::vector<Item>& items = im.c.tracks[0].items;
    ASSERT_GE(items.size(), 5u);
    ASSERT_LE(items.size(), 11u);
    for (const Item& item : items) EXPECT_EQ(item.gainEnvelope.size(), size_t(points));
    EXPECT_EQ(im.c.RepeatLeft(Converter::Repeat::kLoopPasses), 0);
    EXPECT_EQ(WarningCount(im.c, kLoopPassesCut), 1);
}

// Each kind spends from its own budget and warns once, however often it is refused; a refusal
// spends what was left of its kind, so that a smaller request after it is refused too, and leaves
// the other kinds whole; a shared state's refusal leaves the warning to its caller.
TEST(ImportRepetition, RefusalsSpendTheirOwnKindAndWarnOncePerKind) {
    using Repeat = Converter::Repeat;
    ConvertOptions options;
    ConvertReport report;
    Converter c(options, report);
    c.repeatBudget = 5;
    c.sharedStateBudget = 7;
    c.BoundRepetition();
    EXPECT_TRUE(c.SpendRepeated(2, Repeat::kReferences));
    EXPECT_EQ(c.RepeatLeft(Repeat::kReferences), 3);
    EXPECT_FALSE(c.SpendRepeated(8, Repeat::kSharedState));
    EXPECT_TRUE(c.warningCounts.empty());
    EXPECT_EQ(c.RepeatLeft(Repeat::kSharedState), 0);
    EXPECT_FALSE(c.SpendRepeated(1, Repeat::kSharedState));
    EXPECT_EQ(c.RepeatLeft(Repeat::kReferences), 3);
    EXPECT_EQ(c.RepeatLeft(Repeat::kLoopPasses), 5);
    EXPECT_FALSE(c.SpendRepeated(6, Repeat::kLoopPasses));
    EXPECT_FALSE(c.SpendRepeated(1, Repeat::kLoopPasses));
    EXPECT_TRUE(c.SpendRepeated(3, Repeat::kReferences));
    EXPECT_FALSE(c.SpendRepeated(1, Repeat::kReferences));
    EXPECT_EQ(c.warningCounts, WarningTally({{kLoopPassesCut, 1}, {kReferencesCut, 1}}));
}

}  // namespace
}  // namespace dawp
