// Markers and regions from the arrangement and from inside clips, and clip-launcher scenes laid
// out one after another when the arrangement holds no clip.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "import/convert.h"
#include "import/converter.h"
#include "import/converter_fixture.h"
#include "support/test_support.h"

namespace dawp {
namespace {

// The tests compare the joined warnings as one text, so this must match the importer's wording to
// the letter.
const char kScenesLaidOut[] =
    "The arrangement was empty, so clip launcher scenes were laid out one after another";
const char kTooDeep[] = "Timeline nesting too deep (circular clip references?)";

// 120 bpm, tracks A and B; `arrangement` is the Arrangement's content, `scenes` the Scenes'.
std::string Project(const std::string& arrangement, const std::string& scenes = "") {
    // At 120 bpm a beat lasts 0.5 s, so a clip of 8 beats is expected to be 4 s long. Clips name
    // the track ids ta and tb, while the expected texts show the names A and B.
    return "<Project version='1.0'><Application name='Test' version='1.0'/>"
           "<Transport><Tempo unit='bpm' value='120' id='tempo'/></Transport><Structure>"
           "<Track id='ta' name='A'><Channel id='a'/></Track>"
           "<Track id='tb' name='B'><Channel id='b'/></Track></Structure>"
           "<Arrangement>" +
           arrangement + "</Arrangement><Scenes>" + scenes + "</Scenes></Project>";
}

// Rounding to six decimals keeps tiny differences out of the comparison: 8.0000000005 scales to
// 8000000.0005, rounds to 8000000 and prints as 8.
std::string Num(double x) { return FormatDouble(std::round(x * 1e6) / 1e6); }

// The markers as found: "time name" for a marker, "time-end name" for a region, then the colour
// when there is one.
std::string Markers(const Converter& c) {
    std::string text;
    for (const Marker& m : c.markers) {
        text += Num(m.time);
        // A negative end marks a plain marker; an end of 0 or more is printed as a region's.
        if (m.end >= 0) text += "-" + Num(m.end);
        // The space is written even when the name is empty, so an unnamed marker at 1 s reads "1 "
        // with a trailing blank.
        text += " " + m.name;
        // Colour 0 means none. The expected numbers have red in the lowest byte and 2^24 added:
        // #ff0000 gives 16777216 + 255 = 16777471, and #00ff00 gives 16777216 + 65280 = 16842496.
        if (m.color) text += " #" + std::to_string(m.color);
        text += "\n";
    }
    return text;
}

// The items of every track: "track:position+length".
std::string Items(const Converter& c) {
    std::string text;
    // Items are grouped by track, not by time: with two scenes, A's item at 4 s is listed before
    // B's item at 0 s. A track without items adds nothing.
    for (size_t t = 0; t < c.tracks.size(); ++t)
        for (const Item& item : c.tracks[t].items)
            text += c.tracks[t].name + ":" + Num(item.position) + "+" + Num(item.length) + " ";
    return text;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    // Every warning ends with a line break, so no warnings give an empty text, and two warnings
    // can't be mistaken for one.
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(ImportMarkers, MarkersAndRegions) {
    // A marker's time follows the timeline's unit, but xDuration counts in seconds even there:
    // time 4 in beats is 2 s, and xDuration 3 ends the region at 5 s, not at 3.5 s. Inside the
    // clip at beat 4, a marker at beat 2 lies at beat 6, which is 3 s, and its xDuration of 1 ends
    // it at 4 s.
    const struct Row {
        const char* name;
        std::string arrangement;
        // Expected text from Markers(), in the order the markers are stored. In the clip row
        // 8.0000000005 still counts as inside the window ending at 8 s, while 8.1 and -0.1 do not.
        // In the last row 1.7e308 + 1.7e308 exceeds the largest double, so no marker is left.
        std::string markers;
    } rows[] = {
        {"beats at 120 bpm: a marker and a region",
         "<Lanes timeUnit='beats'/><Markers><Marker time='4' name='M'/>"
         "<Marker time='4' xDuration='3' name='R'/></Markers>",
         "2 M\n2-5 R\n"},
        {"before the start in seconds: at 0, the region's end from the unclamped start",
         "<Lanes timeUnit='seconds'/><Markers><Marker time='-1' name='M'/>"
         "<Marker time='-1' xDuration='3' name='R'/></Markers>",
         "0 M\n0-2 R\n"},
        {"a duration of 0 or below is a plain marker; no time, no marker",
         "<Lanes timeUnit='seconds'/><Markers><Marker time='1' xDuration='0'/>"
         "<Marker time='2' xDuration='-1'/><Marker name='none'/><Marker time='x'/>"
         "<Marker time='nan'/><Other time='3'/></Markers>",
         "1 \n2 \n"},
        {"the Markers element's own unit",
         "<Lanes timeUnit='beats'/><Markers timeUnit='seconds'><Marker time='3'/></Markers>",
         "3 \n"},
        {"name and colour",
         "<Lanes timeUnit='seconds'/><Markers><Marker time='1' name='Verse' color='#ff0000'/>"
         "</Markers>",
         "1 Verse #16777471\n"},
        {"inside a clip whose window ends at 8 s",
         "<Lanes timeUnit='seconds'><Clips><Clip time='0' duration='8'><Markers>"
         "<Marker time='8.0000000005' name='in'/><Marker time='8.1' name='out'/>"
         "<Marker time='-0.1' name='before'/></Markers></Clip></Clips></Lanes>",
         "8 in\n"},
        {"inside a clip in beats, lower case 'markers', with a region",
         "<Lanes timeUnit='beats'><Clips><Clip time='4' duration='8'><markers>"
         "<Marker time='2' xDuration='1' name='r'/></markers></Clip></Clips></Lanes>",
         "3-4 r\n"},
        {"a position that overflows is no position",
         "<Lanes timeUnit='seconds'><Clips><Clip time='1.7e308'><Markers>"
         "<Marker time='1.7e308' name='far'/></Markers></Clip></Clips></Lanes>",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Imported imported(Project(row.arrangement));
        ASSERT_TRUE(imported.ok) << imported.error;
        EXPECT_EQ(Markers(imported.converter), row.markers);
        // Markers that are dropped for a missing, unreadable or outside time are dropped silently.
        EXPECT_EQ(Joined(imported.report.warnings), "");
    }
}

// One launcher clip with a note, `attributes` on the Clip; in a ClipSlot on `track`.
std::string Slot(const std::string& track, const std::string& attributes) {
    // The note gives the clip content, but the item's length comes from the clip's attributes:
    // duration='4' in beats gives 2 s although the note lasts only half a beat.
    return "<ClipSlot track='" + track + "'><Clip " + attributes +
           "><Notes><Note time='0' duration='0.5' channel='0' key='60' vel='0.8'/></Notes>"
           "</Clip></ClipSlot>";
}

TEST(ImportScenes, LaidOutWhenTheArrangementIsEmpty) {
    // The scenes that state no unit are measured in beats; a scene whose Lanes say seconds keeps
    // its own unit.
    const std::string emptyArrangement = "<Lanes timeUnit='beats'/>";
    const struct Row {
        const char* name;
        std::string arrangement;
        std::string scenes;
        // A scene's region is as long as its longest clip, and the next scene starts where it
        // ends: clips of 4 and 8 beats give 0-4, then a clip of 2 beats gives 4-5. Scenes passed
        // over take no time but keep their number, so the first region can be called Scene 2.
        std::string regions;
        std::string items;
        // The notice about laid out scenes depends on items, not on regions: clips on an unknown
        // track still leave a region, but only the warning about skipped clips.
        std::string warnings;
    } rows[] = {
        {"two unnamed scenes one after another", emptyArrangement,
         "<Scene><Lanes>" + Slot("ta", "duration='4'") + Slot("tb", "duration='8'") +
             "</Lanes></Scene><Scene><Lanes>" + Slot("ta", "duration='2'") + "</Lanes></Scene>",
         "0-4 Scene 1\n4-5 Scene 2\n", "A:0+2 A:4+1 B:0+4 ", std::string(kScenesLaidOut) + "\n"},
        {"a scene without clips is passed over but counted", emptyArrangement,
         "<Scene name='empty'><Lanes><ClipSlot track='ta'/></Lanes></Scene>"
         "<Scene><Lanes>" +
             Slot("ta", "duration='2'") + "</Lanes></Scene>",
         "0-1 Scene 2\n", "A:0+1 ", std::string(kScenesLaidOut) + "\n"},
        {"named and coloured", emptyArrangement,
         "<Scene name='Intro' color='#00ff00'><Lanes>" + Slot("ta", "duration='2'") +
             "</Lanes></Scene>",
         "0-1 Intro #16842496\n", "A:0+1 ", std::string(kScenesLaidOut) + "\n"},
        {"an arrangement with an item lays out no scene",
         "<Lanes timeUnit='beats'><Lanes track='ta'><Clips><Clip time='0' duration='4'><Notes>"
         "<Note time='0' duration='1' channel='0' key='60' vel='0.8'/></Notes></Clip></Clips>"
         "</Lanes></Lanes>",
         "<Scene><Lanes>" + Slot("tb", "duration='2'") + "</Lanes></Scene>", "", "A:0+2 ", ""},
        {"a looping clip fills its scene; another keeps its own length", emptyArrangement,
         "<Scene><Lanes>" + Slot("ta", "duration='8'") +
             Slot("tb", "duration='2' loopStart='0' loopEnd='2' playStart='0'") +
             Slot("tb", "duration='2'") + "</Lanes></Scene>",
         "0-4 Scene 1\n", "A:0+4 B:0+4 B:0+1 ", std::string(kScenesLaidOut) + "\n"},
        {"a scene in seconds: its clips and its region in seconds", emptyArrangement,
         "<Scene><Lanes timeUnit='seconds'>" + Slot("ta", "duration='2'") +
             "</Lanes></Scene><Scene><Lanes>" + Slot("tb", "duration='2'") + "</Lanes></Scene>",
         "0-2 Scene 1\n2-3 Scene 2\n", "A:0+2 B:2+1 ", std::string(kScenesLaidOut) + "\n"},
        {"a clip's own content unit for its play range", emptyArrangement,
         "<Scene><Lanes>" + Slot("ta", "playStart='0' playStop='3' contentTimeUnit='seconds'") +
             "</Lanes></Scene>",
         "0-3 Scene 1\n", "A:0+3 ", std::string(kScenesLaidOut) + "\n"},
        {"clips on unknown tracks: regions without items and without the notice", emptyArrangement,
         "<Scene><Lanes>" + Slot("nowhere", "duration='2'") + "</Lanes></Scene>", "0-1 Scene 1\n",
         "", "Some clips are not assigned to a track and were skipped\n"},
        {"a scene of no length is passed over", emptyArrangement,
         "<Scene><Lanes>" + Slot("ta", "duration='0'") + "</Lanes></Scene><Scene><Lanes>" +
             Slot("ta", "duration='2'") + "</Lanes></Scene>",
         "0-1 Scene 2\n", "A:0+1 ", std::string(kScenesLaidOut) + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Imported imported(Project(row.arrangement, row.scenes));
        ASSERT_TRUE(imported.ok) << imported.error;
        EXPECT_EQ(Markers(imported.converter), row.regions);
        EXPECT_EQ(Items(imported.converter), row.items);
        EXPECT_EQ(Joined(imported.report.warnings), row.warnings);
    }
}

// Lanes nested 100,000 deep, in a scene and around the arrangement's markers, on a thread with a
// 1 MB stack: the scene's clip is still found, the walk stops at its depth limit with a warning.
TEST(ImportScenes, DeepNestingOnASmallStack) {
    // A 1 MB stack leaves about 10 bytes for each of the 100,000 levels, less than a call needs,
    // so code that recurses once per level would overflow it.
    const int depth = 100000;
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<Lanes>";
        close += "</Lanes>";
    }
    const std::string scenes = "<Scene>" + open + Slot("ta", "duration='2'") + close + "</Scene>";
    const std::string arrangement = "<Lanes timeUnit='beats'>" + open +
                                    "<Markers><Marker time='0'/></Markers>" + close + "</Lanes>";
    std::string regions, items, warnings;
    // The results are copied into strings outside the lambda because the converter is gone when
    // the lambda returns. If the import fails, they stay empty and the comparisons below fail.
    ASSERT_TRUE(vbtest::RunOnSmallStack([&] {
        Imported imported(Project(arrangement, scenes));
        if (!imported.ok) return;
        regions = Markers(imported.converter);
        items = Items(imported.converter);
        warnings = Joined(imported.report.warnings);
    }));
    // Only the scene's region is expected: the marker nested just as deep in the arrangement lies
    // past the depth limit and is not found.
    EXPECT_EQ(regions, "0-1 Scene 1\n");
    EXPECT_EQ(items, "A:0+1 ");
    // The order matters too: the scenes' notice comes before the depth warning, and the depth
    // warning appears once.
    EXPECT_EQ(warnings, std::string(kScenesLaidOut) + "\n" + kTooDeep + "\n");
}

}  // namespace
}  // namespace dawp
