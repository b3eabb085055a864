// The timeline walk: lanes and their units, clip windows, play and loop bounds, fades that move
// a clip's start, mute and name handed down, nested clips, references, and the bounds on work
// that hostile files ask for (cycles, fan-out, nested loops, deep nesting).

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/converter.h"
#include "import/timeline_fixture.h"
#include "support/test_support.h"

namespace dawp {
namespace {

using vbtest::RunOnSmallStack;
using Lines = std::vector<std::string>;

const char kNote[] = "<Notes><Note time='0' duration='1' key='60'/></Notes>";
const char kNestingTooDeep[] = "Timeline nesting too deep (circular clip references?)";
const char kLoopCut[] =
    "A looped clip repeats more than 100000 times; the passes after that were skipped";

// Every row is one arrangement; the items of track t1 must be written exactly so.
TEST(ImportTimeline, ClipsBecomeItemsWithTheirWindows) {
    const std::string note = kNote;
    struct Row {
        const char* what;
        std::string xml;
        std::vector<Lines> items;
    };
    const Lines oneNoteIn2s = {"E 0 90 3c 66", "E 960 80 3c 40", "E 2880 b0 7b 00"};
    const std::vector<Row> rows = {
        {"clip in beats",
         OnTrack("<Clips><Clip time='4' duration='4'>" + note + "</Clip></Clips>"),
         {MidiItem("2", "2", oneNoteIn2s)}},
        {"clip in seconds",
         OnTrack("<Clips><Clip time='2' duration='2'><Notes>"
                 "<Note time='0' duration='0.5' key='60'/></Notes></Clip></Clips>",
                 "seconds"),
         {MidiItem("2", "2", oneNoteIn2s)}},
        {"a lane switches to beats inside seconds",
         TimelineProject("<Lanes timeUnit='seconds'><Lanes track='t1' timeUnit='beats'><Clips>"
                         "<Clip time='4' duration='4'>" +
                         note + "</Clip></Clips></Lanes></Lanes>"),
         {MidiItem("2", "2", oneNoteIn2s)}},
        {"content in seconds inside a beats lane; play start in seconds",
         OnTrack("<Clips><Clip time='4' duration='4' contentTimeUnit='seconds' playStart='0.5'>"
                 "<Notes><Note time='0.25' duration='0.1' key='61'/>"
                 "<Note time='0.5' duration='0.5' key='60'/></Notes></Clip></Clips>"),
         {MidiItem("2", "2", oneNoteIn2s)}},
        {"play start in beats",
         OnTrack("<Clips><Clip time='4' duration='4' playStart='1'><Notes>"
                 "<Note time='0.5' duration='1' key='61'/><Note time='1.5' duration='1' key='60'/>"
                 "</Notes></Clip></Clips>"),
         {MidiItem("2", "2", {"E 480 90 3c 66", "E 960 80 3c 40", "E 2400 b0 7b 00"})}},
        {"play stop ends a clip without duration",
         OnTrack("<Clips><Clip time='4' playStop='2'><Notes>"
                 "<Note time='0' duration='4' key='60'/></Notes></Clip></Clips>"),
         {MidiItem("2", "1", {"E 0 90 3c 66", "E 1920 80 3c 40", "E 0 b0 7b 00"})}},
        {"muted and named",
         OnTrack("<Clips><Clip time='0' duration='2' enable='false' name='Verse'>" + note +
                 "</Clip></Clips>"),
         {MidiItem("0", "1", {"E 0 90 3c 66", "E 960 80 3c 40", "E 960 b0 7b 00"}, true, "Verse")}},
        {"an outer clip's mute wins; an empty name clears the outer one",
         OnTrack("<Clips><Clip time='0' duration='4' enable='false' name='Outer'><Clips>"
                 "<Clip time='0' duration='2' enable='true' name=''>" +
                 note + "</Clip></Clips></Clip></Clips>"),
         {MidiItem("0", "1", {"E 0 90 3c 66", "E 960 80 3c 40", "E 960 b0 7b 00"}, true)}},
        {"a nested clip is cut by its parent and takes its name",
         OnTrack("<Clips><Clip time='0' duration='2' name='Outer'><Clips>"
                 "<Clip time='1' duration='4'><Notes><Note time='0' duration='4' key='60'/>"
                 "</Notes></Clip></Clips></Clip></Clips>"),
         {MidiItem("0.5", "0.5", {"E 0 90 3c 66", "E 960 80 3c 40", "E 0 b0 7b 00"}, false,
                   "Outer")}},
        {"a clip refers to notes by id",
         OnTrack("<Clips><Clip time='0' duration='1'><Notes id='n1'>"
                 "<Note time='0' duration='0.5' key='60'/></Notes></Clip>"
                 "<Clip time='4' duration='1' reference='n1'/></Clips>"),
         {MidiItem("0", "0.5", {"E 0 90 3c 66", "E 480 80 3c 40", "E 480 b0 7b 00"}),
          MidiItem("2", "0.5", {"E 0 90 3c 66", "E 480 80 3c 40", "E 480 b0 7b 00"})}},
        {"a loop of one beat plays four passes",
         OnTrack("<Clips><Clip time='8' duration='4' loopStart='0' loopEnd='1'><Notes>"
                 "<Note time='0' duration='0.5' key='60'/></Notes></Clip></Clips>"),
         {MidiItem("4", "2",
                   {"E 0 90 3c 66", "E 480 80 3c 40", "E 480 90 3c 66", "E 480 80 3c 40",
                    "E 480 90 3c 66", "E 480 80 3c 40", "E 480 90 3c 66", "E 480 80 3c 40",
                    "E 480 b0 7b 00"})}},
        {"first and last pass cut to the window; offs before ons at one tick",
         OnTrack("<Clips><Clip time='0' duration='2.5' playStart='0.5' loopStart='0' loopEnd='1'>"
                 "<Notes><Note time='0' duration='0.25' key='60'/>"
                 "<Note time='0.75' duration='0.5' key='62'/></Notes></Clip></Clips>"),
         {MidiItem("0", "1.25",
                   {"E 240 90 3e 66", "E 240 80 3e 40", "E 0 90 3c 66", "E 240 80 3c 40",
                    "E 480 90 3e 66", "E 240 80 3e 40", "E 0 90 3c 66", "E 240 80 3c 40",
                    "E 480 90 3e 66", "E 240 80 3e 40", "E 0 b0 7b 00"})}},
        {"a looped clip inside a parent with length fills the parent",
         OnTrack("<Clips><Clip time='0' duration='2'><Clips><Clip time='0' loopStart='0' "
                 "loopEnd='1'><Notes><Note time='0' duration='0.5' key='60'/></Notes></Clip>"
                 "</Clips></Clip></Clips>"),
         {MidiItem("0", "1",
                   {"E 0 90 3c 66", "E 480 80 3c 40", "E 480 90 3c 66", "E 480 80 3c 40",
                    "E 480 b0 7b 00"})}},
        {"loop end not after play start: no loop",
         OnTrack("<Clips><Clip time='0' duration='4' playStart='2' loopStart='0' loopEnd='1'>"
                 "<Notes><Note time='2' duration='1' key='60'/></Notes></Clip></Clips>"),
         {MidiItem("0", "2", oneNoteIn2s)}},
        {"negative fade-in in seconds starts the clip earlier",
         OnTrack("<Clips><Clip time='10' duration='2' fadeTimeUnit='seconds' fadeInTime='-1'>"
                 "<Notes><Note time='-0.5' duration='0.25' key='60'/></Notes></Clip></Clips>",
                 "seconds"),
         {MidiItem("9", "3", {"E 960 90 3c 66", "E 480 80 3c 40", "E 4320 b0 7b 00"})}},
        {"negative fade-in in beats starts the clip earlier",
         OnTrack("<Clips><Clip time='4' duration='4' fadeInTime='-2'><Notes>"
                 "<Note time='-1' duration='1' key='60'/></Notes></Clip></Clips>"),
         {MidiItem("1", "3", {"E 960 90 3c 66", "E 960 80 3c 40", "E 3840 b0 7b 00"})}},
        {"a Timeline element as content gives nothing",
         OnTrack("<Clips><Clip time='0' duration='2'><Timeline/>" + note + "</Clip></Clips>"),
         {}},
        {"a clip with an empty window gives nothing",
         OnTrack("<Clips><Clip time='0' duration='0'>" + note + "</Clip></Clips>"),
         {}},
        {"a note list outside any clip spans its notes",
         OnTrack("<Notes><Note time='2' duration='1' key='60'/>"
                 "<Note time='4' duration='2' key='62'/></Notes>"),
         {MidiItem("1", "2",
                   {"E 0 90 3c 66", "E 960 80 3c 40", "E 960 90 3e 66", "E 1920 80 3e 40",
                    "E 0 b0 7b 00"})}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Imported im(row.xml);
        ASSERT_TRUE(im.ok) << im.error;
        EXPECT_EQ(ItemLines(im.converter, 0), row.items);
        EXPECT_TRUE(im.converter.tracks[1].items.empty());
        EXPECT_EQ(im.report.items, int(row.items.size()));
        EXPECT_TRUE(im.report.warnings.empty()) << im.report.warnings.front();
    }
}

// Each row counts exactly the given warnings (text, count) and stores `items` items on t1.
TEST(ImportTimeline, WarningsOfTheWalk) {
    const std::string note = kNote;
    struct Row {
        const char* what;
        std::string xml;
        std::vector<std::pair<std::string, int>> warnings;
        int items;
    };
    const std::vector<Row> rows = {
        {"unknown track keeps the track around it",
         OnTrack("<Lanes track='nope'><Clips><Clip time='0' duration='1'>" + note +
                 "</Clip></Clips></Lanes>"),
         {{"Lanes refer to an unknown track", 1}},
         1},
        {"clips on the master",
         TimelineProject("<Lanes><Lanes track='mc'><Clips><Clip time='0' duration='1'>" + note +
                         "</Clip><Clip time='2' duration='1'>" + note +
                         "</Clip></Clips>"
                         "</Lanes></Lanes>"),
         {{"Clips on the master track were skipped (REAPER's master track cannot hold items)", 2}},
         0},
        {"clips outside any track",
         TimelineProject("<Lanes><Clips><Clip time='0' duration='1'>" + note +
                         "</Clip></Clips></Lanes>"),
         {{"Some clips are not assigned to a track and were skipped", 1}},
         0},
        {"clip slots in the arrangement",
         OnTrack("<ClipSlot><Clip time='0' duration='1'>" + note + "</Clip></ClipSlot>"),
         {{"Clip launcher slots inside the arrangement were skipped", 1}},
         0},
        {"a reference to nothing",
         OnTrack("<Clips><Clip time='0' duration='1' reference='missing'/></Clips>"),
         {{"A linked clip refers to missing content", 1}},
         0},
        {"a reference to the clip itself gives nothing",
         OnTrack("<Clips><Clip id='self' time='0' duration='1' reference='self'/></Clips>"),
         {},
         0},
        {"a looped clip without length plays once",
         OnTrack(
             "<Clips><Clip time='0' loopStart='0' loopEnd='1'><Notes>"
             "<Note time='0' duration='0.5' key='60'/><Note time='1.5' duration='0.5' key='61'/>"
             "</Notes></Clip></Clips>"),
         {{"A looped clip without length was played only once", 1}},
         1},
        {"a reference to the lane around the clip is a cycle",
         OnTrack("<Lanes id='L'><Clips><Clip time='0' duration='4' reference='L'/></Clips>" + note +
                 "</Lanes>"),
         {{kNestingTooDeep, 1}},
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Imported im(row.xml);
        ASSERT_TRUE(im.ok) << im.error;
        EXPECT_EQ(im.converter.warningCounts,
                  WarningTally(row.warnings.begin(), row.warnings.end()));
        EXPECT_EQ(int(im.converter.tracks[0].items.size()), row.items);
        EXPECT_EQ(im.report.items, row.items);
    }
}

TEST(ImportTimeline, AddItemDropsShortItemsSilentlyAndWarnsWithoutTrack) {
    Imported im(OnTrack(""));
    ASSERT_TRUE(im.ok);
    Converter& c = im.converter;
    Item item;
    item.length = 1e-9;
    c.AddItem(0, item);
    EXPECT_TRUE(c.warningCounts.empty());
    c.AddItem(-2, item);
    c.AddItem(7, item);  // no such track
    EXPECT_EQ(WarningCount(c, "Some clips are not assigned to a track and were skipped"), 2);
    item.length = 2e-9;
    c.AddItem(0, item);
    EXPECT_EQ(c.tracks[0].items.size(), 1u);
    EXPECT_EQ(c.itemCount, 1);
}

// The example of the walk: a one-beat loop from beat 8 in a clip of four beats keeps the
// fade-in on the first pass only and the fade-out on the last one.
TEST(ImportTimeline, PassesAndFadesOfALoop) {
    Imported im(OnTrack(""));
    ASSERT_TRUE(im.ok);
    Converter& c = im.converter;
    pugi::xml_document doc;
    doc.load_string(
        "<Clip time='8' duration='4' loopStart='0' loopEnd='1' fadeInTime='0.5' fadeOutTime='0.25'>"
        "<Notes><Note time='0' duration='0.5' key='60'/></Notes></Clip>");
    View view;
    c.ProcessClip(doc.child("Clip"), 0, view, 1, std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ(c.tracks[0].items.size(), 1u);
    const Item& item = c.tracks[0].items[0];
    EXPECT_DOUBLE_EQ(item.position, 4);
    EXPECT_DOUBLE_EQ(item.length, 2);
    // MIDI items carry no fades and no gain.
    EXPECT_EQ(item.fadeIn, 0);
    EXPECT_EQ(item.fadeOut, 0);
    EXPECT_EQ(item.gain, 1);
    // A length from the caller replaces the duration: two passes.
    c.ProcessClip(doc.child("Clip"), 1, view, 1, 2);
    ASSERT_EQ(c.tracks[1].items.size(), 1u);
    EXPECT_DOUBLE_EQ(c.tracks[1].items[0].length, 1);
}

// ---- Bounds on work ----

// Three clips in a lane that each refer back to the lane: without the reference path every
// expansion would walk the lane three times more, down to the depth limit (about 3^21 walks).
TEST(ImportTimeline, FanOutOfCyclicReferencesIsBounded) {
    const std::string xml = OnTrack(
        "<Lanes id='L'><Clips><Clip time='0' duration='4' reference='L'/>"
        "<Clip time='0' duration='4' reference='L'/><Clip time='0' duration='4' reference='L'/>"
        "</Clips>" +
        std::string(kNote) + "</Lanes>");
    Imported im(xml);
    ASSERT_TRUE(im.ok) << im.error;
    EXPECT_EQ(WarningCount(im.converter, kNestingTooDeep), 9);
    // The lane's own note list, and one item per clip that expanded the lane once.
    EXPECT_EQ(im.report.items, 4);
}

// A chain of lanes without a cycle, each referring three times to the next: 3^18 expansions.
// The bound on repetition stops the further uses with one warning.
TEST(ImportTimeline, FanOutWithoutCycleStopsAtTheRepetitionBound) {
    std::string lanes;
    for (int i = 0; i < 18; ++i) {
        const std::string next = "'L" + std::to_string(i + 1) + "'";
        lanes += "<Lanes id='L" + std::to_string(i) + "'><Clips>";
        for (int k = 0; k < 3; ++k) lanes += "<Clip time='0' duration='4' reference=" + next + "/>";
        lanes += "</Clips></Lanes>";
    }
    lanes += "<Lanes id='L18'><Notes/></Lanes>";
    // Only L0 lies in the arrangement; the others are reached by reference.
    const std::string xml = TimelineProject(
        "<Lanes><Lanes track='t1'><Clips><Clip time='0' duration='4' reference='L0'/></Clips>"
        "</Lanes></Lanes><Hidden>" +
        lanes + "</Hidden>");
    Imported im(xml);
    ASSERT_TRUE(im.ok) << im.error;
    EXPECT_EQ(WarningCount(im.converter, kReferencesCut), 1);
    EXPECT_EQ(WarningCount(im.converter, kNestingTooDeep), 0);
    EXPECT_EQ(im.converter.RepeatLeft(Converter::Repeat::kReferences), 0);
}

// A loop of 1,000 beats repeated over 10^12 beats, holding a loop of one beat: the caps of both
// multiply to 10^10 passes. The bound on repetition ends the passes with one warning; the note
// beside the inner loop has reached the outer clip's one item from every pass walked until then.
TEST(ImportTimeline, NestedLoopsStopAtTheRepetitionBound) {
    const std::string xml = OnTrack(
        "<Clips><Clip time='0' duration='1e12' loopStart='0' loopEnd='1000'><Lanes><Clips>"
        "<Clip time='0' duration='1000' loopStart='0' loopEnd='1'><Notes/></Clip></Clips>"
        "<Notes><Note time='0' duration='0.5' key='60'/></Notes></Lanes></Clip></Clips>");
    Imported im(xml);
    ASSERT_TRUE(im.ok) << im.error;
    EXPECT_EQ(WarningCount(im.converter, kLoopPassesCut), 1);
    EXPECT_EQ(WarningCount(im.converter, kLoopCut), 0);
    ASSERT_EQ(im.report.items, 1);
    const size_t lines = im.converter.tracks[0].items[0].midiLines.size();
    EXPECT_GT(lines, 1000u);
    EXPECT_LT(static_cast<long long>(lines) * kEventBytes, kRepeatBudgetBytes / 10);
}

// The pass cap cuts a loop that the window would let go on, and says so.
TEST(ImportTimeline, PassCapCutsALoopWithAWarning) {
    Imported im(
        OnTrack("<Clips><Clip time='0' duration='300000' loopStart='0' loopEnd='1'><Notes>"
                "<Note time='0' duration='0.5' key='60'/></Notes></Clip></Clips>"));
    ASSERT_TRUE(im.ok) << im.error;
    EXPECT_EQ(WarningCount(im.converter, kLoopCut), 1);
    ASSERT_EQ(im.converter.tracks[0].items.size(), 1u);
    // Two lines per pass besides the header and the final line.
    EXPECT_EQ(im.converter.tracks[0].items[0].midiLines.size(), 2u * 100000 + 2);
}

// Passes so far out that the next one no longer moves on (1e17 + 1 is 1e17) end the loop
// as the pass cap does, with its warning, instead of walking the same pass again.
TEST(ImportTimeline, LoopPassesThatStopMovingAreCutWithAWarning) {
    Imported im(
        OnTrack("<Clips><Clip time='1e17' duration='1e6' loopStart='0' loopEnd='1'><Notes>"
                "<Note time='0' duration='0.5' key='60'/></Notes></Clip></Clips>"));
    ASSERT_TRUE(im.ok) << im.error;
    EXPECT_EQ(WarningCount(im.converter, kLoopCut), 1);
    EXPECT_TRUE(im.converter.tracks[0].items.empty());
}

// A loop that begins 10^9 beats before its parent's window starts at the first pass that
// reaches the window, instead of stepping through (and capping at) the empty ones.
TEST(ImportTimeline, LoopStartsAtTheFirstPassInTheWindow) {
    for (const char* unit : {"beats", "seconds"}) {
        SCOPED_TRACE(unit);
        Imported im(OnTrack(
            std::string("<Clips><Clip time='0' duration='4'><Clips>"
                        "<Clip time='-1000000000' duration='2000000000' loopStart='0' loopEnd='1' "
                        "contentTimeUnit='") +
            unit +
            "'><Notes><Note time='0' duration='0.25' key='60'/></Notes></Clip></Clips></Clip>"
            "</Clips>"));
        ASSERT_TRUE(im.ok) << im.error;
        EXPECT_TRUE(im.report.warnings.empty()) << im.report.warnings.front();
        const Lines beats = {"E 0 90 3c 66",   "E 240 80 3c 40", "E 720 90 3c 66",
                             "E 240 80 3c 40", "E 720 90 3c 66", "E 240 80 3c 40",
                             "E 720 90 3c 66", "E 240 80 3c 40", "E 720 b0 7b 00"};
        // In seconds the passes are 1 s = 2 beats apart, the note lasts 0.25 s.
        const Lines seconds = {"E 0 90 3c 66", "E 480 80 3c 40", "E 1440 90 3c 66",
                               "E 480 80 3c 40", "E 1440 b0 7b 00"};
        EXPECT_EQ(
            ItemLines(im.converter, 0),
            std::vector<Lines>{MidiItem("0", "2", unit == std::string("beats") ? beats : seconds)});
    }
}

// 100,000 nested lanes (about 1.5 MB of XML) on a 1 MB stack: the walk stops at its depth
// limit with a warning.
TEST(ImportTimeline, DeeplyNestedLanesOnASmallStack) {
    constexpr int kDepth = 100000;
    std::string lanes;
    lanes.reserve(kDepth * 16 + 100);
    for (int i = 0; i < kDepth; ++i) lanes += "<Lanes>";
    lanes += kNote;
    for (int i = 0; i < kDepth; ++i) lanes += "</Lanes>";
    const std::string xml = OnTrack(lanes);
    bool ran = false;
    ASSERT_TRUE(RunOnSmallStack([&] {
        Imported im(xml);
        ASSERT_TRUE(im.ok) << im.error;
        EXPECT_EQ(WarningCount(im.converter, kNestingTooDeep), 1);
        EXPECT_EQ(im.report.items, 0);
        ran = true;
    }));
    EXPECT_TRUE(ran);
}

// The same clips nested 30 deep within the limit: every level's window and name reach the
// notes at the bottom.
TEST(ImportTimeline, NestedClipsWithinTheDepthLimit) {
    std::string xml;
    for (int i = 0; i < 30; ++i) xml += "<Clips><Clip time='0' duration='8' name='c'>";
    xml += kNote;
    for (int i = 0; i < 30; ++i) xml += "</Clip></Clips>";
    Imported im(OnTrack(xml));
    ASSERT_TRUE(im.ok);
    EXPECT_TRUE(im.report.warnings.empty());
    EXPECT_EQ(ItemLines(im.converter, 0),
              std::vector<Lines>{MidiItem(
                  "0", "4", {"E 0 90 3c 66", "E 960 80 3c 40", "E 6720 b0 7b 00"}, false, "c")});
}

}  // namespace
}  // namespace dawp
