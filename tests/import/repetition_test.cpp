// The bound on repetition: content the file states once converts in full however large, while
// what loops, references and long ramps add to it pays for its lines from a bound that grows
// with the file, and the warning names what was cut, once per kind.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/converter.h"
#include "import/repetition_generator.h"
#include "import/timeline_fixture.h"

namespace dawp {
namespace {

using Lines = std::vector<std::string>;

// Counts the lines of the project text instead of keeping them.
class CountingSink : public RppSink {
public:
    void Line(const std::string&) override { ++lines; }
    long long lines = 0;
};

// One conversion of `xml` whose bound on repetition is `bound` lines (by default what the file
// earns: the floor and its lines per byte). External media are looked for in a folder that
// does not exist.
struct Bounded {
    explicit Bounded(const std::string& xml, long long bound = -1) {
        const long long earned = kRepeatLinesPerByte * static_cast<long long>(xml.size());
        c.repeatFloor = bound < 0 ? kRepeatFloorLines : bound - earned;
        c.sourcePath = "/nonexistent-vellumbridge-test/project.dawproject";
        ok = c.Convert(EntryBytes(xml.begin(), xml.end()), {}, sink, error);
    }
    ConvertOptions options;
    ConvertReport report;
    Converter c{options, report};
    CountingSink sink;
    std::string error;
    bool ok = false;
};

const char* const kCuts[] = {kLoopPassesCut, kReferencesCut, kRampSamplingCut};

// The small files that asked for tens of millions of lines (or, the ramp, 32 million steps), at
// their own size: each stays under two million lines, uses its bound nearly in full and says
// once what it cut.
TEST(ImportRepetition, SmallFilesThatRepeatStayWithinTheBound) {
    struct Row {
        const char* what;
        std::string xml;
        const char* cut;
        long long lines;  // at least
    };
    const std::vector<Row> rows = {
        {"a loop of 100,000 passes over a lane of 1,000 points",
         vbtest::LoopedPointsProject(1000, 100000), kLoopPassesCut, kRepeatFloorLines},
        {"a loop of 100,000 passes over 100 markers", vbtest::LoopedMarkersProject(100, 100000),
         kLoopPassesCut, kRepeatFloorLines * 9 / 10},
        {"twelve levels of three clips referring to the next, ten points at the bottom",
         vbtest::ReferenceChainProject(12, 3, 10), kReferencesCut, kRepeatFloorLines / 2},
        {"three nested loops around an external audio clip", vbtest::NestedLoopsAudioProject(100),
         kLoopPassesCut, kRepeatFloorLines * 9 / 10},
        // A controller's steps repeat the value sent before, which is not written again.
        {"a lone ramp over 10^6 beats", vbtest::LoneRampProject(1e6), kRampSamplingCut, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bounded im(row.xml);
        ASSERT_TRUE(im.ok) << im.error;
        EXPECT_LT(im.sink.lines, 2000000);
        EXPECT_GE(im.sink.lines, row.lines);
        // Refused only when not even one more item block fitted.
        EXPECT_LT(im.c.repeatLeft, kItemLines);
        for (const char* cut : kCuts) EXPECT_EQ(WarningCount(im.c, cut), cut == row.cut ? 1 : 0);
    }
}

// The large projects that the old budget cut, scaled down: every item, note and controller
// event converts, ramp steps included, and none of it takes anything from the bound, so the
// bound (here without its floor) cannot cut them at any size.
TEST(ImportRepetition, ContentStatedOnceConvertsInFull) {
    {
        SCOPED_TRACE("50 tracks of one note and three linear controller lanes");
        const int beats = 200;
        Bounded im(vbtest::ControllerTracksProject(50, beats), 0);
        ASSERT_TRUE(im.ok) << im.error;
        EXPECT_TRUE(im.report.warnings.empty()) << im.report.warnings.front();
        EXPECT_EQ(im.c.repeatLeft, 0);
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
        EXPECT_EQ(im.c.repeatLeft, 0);
        EXPECT_EQ(im.report.items, 300);
        for (const Track& track : im.c.tracks)
            for (const Item& item : track.items) EXPECT_EQ(item.midiLines.size(), 202u);
    }
}

// A note list of four notes that three clips use. Only its further uses pay: nine lines each
// (the walk into the list and two lines a note), whichever use comes first.
TEST(ImportRepetition, FurtherUsesOfAnElementPayAndTheFirstIsFree) {
    const std::string notes =
        "<Notes id='n'><Note time='0' duration='0.5' key='60'/><Note time='1' duration='0.5' "
        "key='61'/><Note time='2' duration='0.5' key='62'/><Note time='3' duration='0.5' "
        "key='63'/></Notes>";
    const std::string ref =
        "<Clip time='8' duration='4' reference='n'/>"
        "<Clip time='16' duration='4' reference='n'/>";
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
        Bounded im(xml, 9);
        ASSERT_TRUE(im.ok) << im.error;
        EXPECT_EQ(im.report.items, 2);
        EXPECT_EQ(im.c.repeatLeft, 0);
        EXPECT_EQ(WarningCount(im.c, kReferencesCut), 1);
    }
}

// Four passes of one note: the first is free, each further one pays four lines (the pass, the
// walk into the list, the note's two); a bound of eight keeps three passes.
TEST(ImportRepetition, LoopPassesAfterTheFirstPay) {
    Bounded im(OnTrack("<Clips><Clip time='8' duration='4' loopStart='0' loopEnd='1'><Notes>"
                       "<Note time='0' duration='0.5' key='60'/></Notes></Clip></Clips>"),
               8);
    ASSERT_TRUE(im.ok) << im.error;
    ASSERT_EQ(im.c.tracks[0].items.size(), 1u);
    EXPECT_EQ(im.c.tracks[0].items[0].midiLines.size(), 2u + 3 * 2);
    EXPECT_EQ(WarningCount(im.c, kLoopPassesCut), 1);
    EXPECT_EQ(WarningCount(im.c,
                           "A looped clip repeats more than 100000 times; the passes after "
                           "that were skipped"),
              0);
}

// A pitch-bend ramp over 32 beats has 1,023 steps: the first kFreeRampSteps are the file's, the
// rest pay a line each; the point after the ramp is still written.
TEST(ImportRepetition, RampStepsBeyondTheFreeOnesPay) {
    Bounded im(OnTrack("<Clips><Clip time='0' duration='64'><Points><Target expression='pitchBend'"
                       "/><RealPoint time='0' value='0' interpolation='linear'/><RealPoint "
                       "time='32' value='1'/></Points></Clip></Clips>"),
               100);
    ASSERT_TRUE(im.ok) << im.error;
    ASSERT_EQ(im.c.tracks[0].items.size(), 1u);
    const MidiLines& lines = im.c.tracks[0].items[0].midiLines;
    // HASDATA, the first point, the steps, the last point, all-notes-off.
    EXPECT_EQ(lines.size(), size_t(1 + 1 + kFreeRampSteps + 100 + 1 + 1));
    // The last step lies at (512 + 100) / 32 beats, the point at 32.
    EXPECT_EQ(lines[lines.size() - 2], "E 12360 e0 7f 7f");
    EXPECT_EQ(WarningCount(im.c, kRampSamplingCut), 1);
}

// A clip's gain envelope goes to each item below it; the second item repeats it and pays for
// its three points, the third finds the bound used up and keeps its item without the envelope.
TEST(ImportRepetition, AGainEnvelopeOverSeveralItemsPaysForTheFurtherOnes) {
    const std::string audio = "<Audio duration='1'><File path='a.wav' external='true'/></Audio>";
    Bounded im(OnTrack("<Clips><Clip time='0' duration='4'><xGainEnvelope><Point time='0' "
                       "value='1'/><Point time='1' value='0.5'/><Point time='2' value='1'/>"
                       "</xGainEnvelope><Lanes>" +
                       audio + audio + audio + "</Lanes></Clip></Clips>"),
               3);
    ASSERT_TRUE(im.ok) << im.error;
    const std::vector<Item>& items = im.c.tracks[0].items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].gainEnvelope.size(), 3u);
    EXPECT_EQ(items[1].gainEnvelope.size(), 3u);
    EXPECT_TRUE(items[2].gainEnvelope.empty());
    EXPECT_EQ(WarningCount(im.c, kReferencesCut), 1);
}

// Each kind warns once, however often it is refused; a refusal takes nothing, and a shared
// state's refusal leaves the warning to its caller.
TEST(ImportRepetition, RefusalsWarnOncePerKind) {
    ConvertOptions options;
    ConvertReport report;
    Converter c(options, report);
    c.repeatLeft = 5;
    EXPECT_FALSE(c.SpendRepeated(6, Converter::Repeat::kSharedState));
    EXPECT_TRUE(c.warningCounts.empty());
    EXPECT_FALSE(c.SpendRepeated(6, Converter::Repeat::kLoopPasses));
    EXPECT_FALSE(c.SpendRepeated(7, Converter::Repeat::kLoopPasses));
    EXPECT_TRUE(c.SpendRepeated(5, Converter::Repeat::kReferences));
    EXPECT_FALSE(c.SpendRepeated(1, Converter::Repeat::kRampSampling));
    EXPECT_EQ(c.warningCounts, WarningTally({{kLoopPassesCut, 1}, {kRampSamplingCut, 1}}));
}

}  // namespace
}  // namespace dawp
