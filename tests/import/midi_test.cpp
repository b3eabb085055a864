// Notes and MIDI expressions: velocities, channels and keys, the order of events at one tick,
// the scaling of each expression, start values and ramps, per-note pressure, and numbers from
// the file that no integer can hold.

#include <cmath>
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

// A clip of two beats (1 s) on t1 holding `content`.
std::string InClip(const std::string& content,
                   const std::string& clipAttributes = "time='0' duration='2'") {
    // At 960 ticks to the beat the default clip is 1920 ticks long, so the ticks of a default
    // clip's event lines add up to 1920, the closing line included.
    return OnTrack("<Clips><Clip " + clipAttributes + ">" + content + "</Clip></Clips>");
}

// The target's text holds the expression and its controller, key or channel, while the attributes
// go on Points itself, such as the unit of the values.
std::string Lane(const std::string& target, const std::string& points,
                 const std::string& attributes = "") {
    return "<Points " + attributes + "><Target " + target + "/>" + points + "</Points>";
}

// The value is passed as text and so reaches the file exactly as the test states it. The time is
// printed with 17 significant digits, enough for a double to read back unchanged.
std::string Point(double time, const std::string& value, const char* interpolation = "hold") {
    char text[160];
    // The fixed text and two numbers of full length need about 100 characters; snprintf would cut
    // anything beyond the buffer without a word.
    std::snprintf(text, sizeof(text), "<RealPoint time='%.17g' value='%s' interpolation='%s'/>",
                  time, value.c_str(), interpolation);
    return text;
}

// A value with all its digits.
std::string FormatValue(double value) {
    // A sign, 17 digits, the point and a three-digit exponent take 24 characters at most, so the
    // buffer holds any finite double.
    char text[40];
    std::snprintf(text, sizeof(text), "%.17g", value);
    return text;
}

// The event lines of t1's only item, HASDATA excluded; empty when t1 has no item.
Lines EventsOfTheItem(const Converter& c) {
    const std::vector<Item>& items = c.tracks.at(0).items;
    if (items.empty()) return {};
    // More than one item fails the test here, but the first one is still compared.
    EXPECT_EQ(items.size(), 1u);
    // The lines are indexed below, so an item without any must stop here. A fatal assertion can't
    // be used in a function that returns a value, hence the recorded failure and the return.
    if (items[0].midiLines.empty()) {
        ADD_FAILURE() << "the item has no MIDI lines";
        return {};
    }
    // The header fixes 960 ticks to a quarter note. Each event line then states its distance in
    // ticks from the line before, not its position.
    EXPECT_EQ(items[0].midiLines[0], "HASDATA 1 960 QN");
    Lines lines;
    for (size_t i = 1; i < items[0].midiLines.size(); ++i) lines.push_back(items[0].midiLines[i]);
    return lines;
}

struct Row {
    const char* what;
    std::string xml;
    Lines events;  // the item's event lines; empty = no item
};

// Runs one import per row and also requires that it gives no warnings, so a case that should warn
// needs a test of its own.
void Check(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Imported im(row.xml);
        // A failed import returns from the whole function, so the rows after it are not run.
        ASSERT_TRUE(im.ok) << im.error;
        EXPECT_EQ(EventsOfTheItem(im.converter), row.events);
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(im.report.warnings.empty()) << im.report.warnings.front();
    }
}

TEST(ImportMidi, NoteVelocityChannelAndKey) {
    const auto note = [](const std::string& attributes) {
        return InClip("<Notes><Note time='0' duration='1' " + attributes + "/></Notes>");
    };
    // The closing line, controller 123 (all notes off), marks the item's end and stays on channel
    // 0 whatever channel the note has. The note ends at tick 960 and the clip at 1920, which
    // leaves 960.
    const std::string end = "E 960 b0 7b 00";
    // Velocities scale by 127: 0.5 gives 63.5, rounded to 64 (hex 40). Without a velocity the note
    // gets 102 (hex 66), as 0.8 would give, and without a release 64. Velocity 0 is raised to 1
    // because MIDI reads a note-on with velocity 0 as a note-off. A channel outside 0 to 15 is
    // limited, but a key outside 0 to 127 drops the note, since limiting it would sound another
    // pitch.
    Check({
        {"defaults", note("key='60'"), {"E 0 90 3c 66", "E 960 80 3c 40", end}},
        {"velocity 0 is 1, release 0 stays",
         note("key='60' vel='0' rel='0'"),
         {"E 0 90 3c 01", "E 960 80 3c 00", end}},
        {"velocity and release 1",
         note("key='60' vel='1' rel='1'"),
         {"E 0 90 3c 7f", "E 960 80 3c 7f", end}},
        {"half rounds away from zero",
         note("key='60' vel='0.5'"),
         {"E 0 90 3c 40", "E 960 80 3c 40", end}},
        {"channel", note("key='60' channel='3'"), {"E 0 93 3c 66", "E 960 83 3c 40", end}},
        {"channel limited to 15",
         note("key='60' channel='20'"),
         {"E 0 9f 3c 66", "E 960 8f 3c 40", end}},
        {"channel limited to 0",
         note("key='60' channel='-2'"),
         {"E 0 90 3c 66", "E 960 80 3c 40", end}},
        {"key truncated", note("key='127.9'"), {"E 0 90 7f 66", "E 960 80 7f 40", end}},
        {"key outside 0..127", note("key='128'"), {}},
        {"no key", note(""), {}},
        {"no time", InClip("<Notes><Note duration='1' key='60'/></Notes>"), {}},
        {"no duration", InClip("<Notes><Note time='0' key='60'/></Notes>"), {}},
        {"starts at the window end",
         InClip("<Notes><Note time='2' duration='1' key='60'/></Notes>"),
         {}},
    });
}

// A note's own off comes at least one tick after its on; between different notes the offs
// still come before the ons at one tick.
TEST(ImportMidi, NoteOffAtLeastOneTickAfterItsOn) {
    const auto note = [](const std::string& duration) {
        return InClip("<Notes><Note time='0' duration='" + duration + "' key='60'/></Notes>");
    };
    // The off is moved to tick 1, which leaves 1919 of the clip's 1920 ticks. A duration of 0.0001
    // beats is 0.096 ticks and would otherwise round to the note's own start.
    const Lines shortNote = {"E 0 90 3c 66", "E 1 80 3c 40", "E 1919 b0 7b 00"};
    // In the fourth row the second note starts at 0.00104166... beats, which is tick 1, where the
    // first note's off has been moved: off, then on, then an off at 961, and 959 ticks remain. The
    // last row states the later note first, so its expected lines also show that events are sorted
    // by time.
    Check({
        {"zero", note("0"), shortNote},
        {"negative", note("-1"), shortNote},
        {"shorter than half a tick", note("0.0001"), shortNote},
        {"one tick after: the next note's on follows the off",
         InClip("<Notes><Note time='0' duration='0' key='60'/>"
                "<Note time='0.00104166666666666667' duration='1' key='60'/></Notes>"),
         {"E 0 90 3c 66", "E 1 80 3c 40", "E 0 90 3c 66", "E 960 80 3c 40", "E 959 b0 7b 00"}},
        {"two notes on one key meeting at a tick",
         InClip("<Notes><Note time='1' duration='1' key='60'/><Note time='0' duration='1' "
                "key='60'/></Notes>"),
         {"E 0 90 3c 66", "E 960 80 3c 40", "E 0 90 3c 66", "E 960 80 3c 40", "E 0 b0 7b 00"}},
    });
}

// At one tick: note-offs, channel expressions, note-ons, per-note pressure.
TEST(ImportMidi, OrderOfEventsAtOneTick) {
    // Everything meets at tick 960. The off goes first so that it can't end a note starting there,
    // and the controller precedes the on so that the note starts with its value. Points inside a
    // note count from the note's start: 0 is beat 1 of the clip, and 1.5 lies past the note's one
    // beat and is left out.
    Check({{"off, controller, on, pressure",
            InClip("<Lanes>" +
                   Lane("expression='channelController' controller='7'", Point(1, "0.5")) +
                   "<Notes><Note time='0' duration='1' key='60'/>"
                   "<Note time='1' duration='1' key='62'><Lanes>" +
                   Lane("expression='pressure'", Point(0, "0.5") + Point(1.5, "1")) +
                   "</Lanes></Note></Notes></Lanes>"),
            {"E 0 90 3c 66", "E 960 80 3c 40", "E 0 b0 07 40", "E 0 90 3e 66", "E 0 a0 3e 40",
             "E 960 80 3e 40", "E 0 b0 7b 00"}}});
}

// How a lane is scaled depends on all its values: one negative value makes a pitch bend bipolar,
// and one above 1 makes controller values raw. So 0 in a bend from -1 to 1 is the centre, 8192,
// written low seven bits first as 00 40; in a bend from 0 to 1 the centre is 0.5.
TEST(ImportMidi, ExpressionScalingAndStartValues) {
    const std::string cc = "expression='channelController' controller='11'";
    const auto lane = [](const std::string& target, const std::string& points,
                         const std::string& attributes = "") {
        return InClip(Lane(target, points, attributes), "time='0' duration='4'");
    };
    // The value just below a half catches rounding done by adding 0.5 and cutting off, which would
    // turn 0.49999999999999994 into 1. In the last rows the points lie before the clip, and the
    // value in force at its start is written at tick 0: 0.25 held gives 31.75, rounded to 32 (hex
    // 20), and halfway along the ramp from -1e9 to 1e9 the value is 0.5, which gives 64.
    Check({
        {"pitch bend with negative values is bipolar",
         lane("expression='pitchBend'", Point(0, "-1") + Point(1, "0") + Point(2, "1")),
         {"E 0 e0 00 00", "E 960 e0 00 40", "E 960 e0 7f 7f", "E 1920 b0 7b 00"}},
        {"pitch bend from 0 to 1",
         lane("expression='pitchBend' channel='2'", Point(0, "0.5")),
         {"E 0 e2 00 40", "E 3840 b0 7b 00"}},
        {"controller values above 1 are raw",
         lane(cc, Point(0, "0") + Point(1, "64") + Point(2, "127")),
         {"E 0 b0 0b 00", "E 960 b0 0b 40", "E 960 b0 0b 7f", "E 1920 b0 7b 00"}},
        {"raw halves round away from zero, the double just below a half down",
         lane(cc, Point(0, "2.5") + Point(1, "0.49999999999999994") + Point(2, "126.5")),
         {"E 0 b0 0b 03", "E 960 b0 0b 00", "E 960 b0 0b 7f", "E 1920 b0 7b 00"}},
        {"percent",
         lane(cc, Point(0, "0") + Point(1, "50") + Point(2, "100"), "unit='percent'"),
         {"E 0 b0 0b 00", "E 960 b0 0b 40", "E 960 b0 0b 7f", "E 1920 b0 7b 00"}},
        {"repeated values add nothing",
         lane(cc, Point(0, "0.5") + Point(1, "0.5")),
         {"E 0 b0 0b 40", "E 3840 b0 7b 00"}},
        {"channel pressure",
         lane("expression='channelPressure'", Point(0, "0.5")),
         {"E 0 d0 40 00", "E 3840 b0 7b 00"}},
        {"polyphonic pressure on a key",
         lane("expression='polyPressure' key='64'", Point(0, "1")),
         {"E 0 a0 40 7f", "E 3840 b0 7b 00"}},
        {"program changes never ramp",
         lane("expression='programChange'", Point(0, "0", "linear") + Point(2, "1", "linear")),
         {"E 0 c0 00 00", "E 1920 c0 7f 00", "E 1920 b0 7b 00"}},
        {"bool points",
         lane("expression='channelController' controller='64'",
              "<BoolPoint time='0' value='true'/><BoolPoint time='1' value='false'/>"),
         {"E 0 b0 40 7f", "E 960 b0 40 00", "E 2880 b0 7b 00"}},
        {"points without time or value are skipped",
         lane(cc, "<RealPoint value='1'/><RealPoint time='1'/>" + Point(2, "1")),
         {"E 1920 b0 0b 7f", "E 1920 b0 7b 00"}},
        {"a controller outside 0..127 skips the lane",
         lane("expression='channelController' controller='128'", Point(0, "1")),
         {}},
        {"a key outside 0..127 skips the lane",
         lane("expression='polyPressure' key='-1'", Point(0, "1")),
         {}},
        {"start value of a single point before the window",
         InClip(Lane(cc, Point(-2, "0.5")), "time='4' duration='4'"),
         {"E 0 b0 0b 40", "E 3840 b0 7b 00"}},
        {"start value held from the point before",
         InClip(Lane(cc, Point(-4, "0.25") + Point(4, "1")), "time='4' duration='4'"),
         {"E 0 b0 0b 20", "E 3840 b0 7b 00"}},
        {"start value past the last point",
         InClip(Lane(cc, Point(-4, "0.25") + Point(-3, "1")), "time='4' duration='4'"),
         {"E 0 b0 0b 7f", "E 3840 b0 7b 00"}},
        {"start value interpolated; the ramp is sampled in the window only",
         InClip(Lane(cc, Point(-1e9, "0", "linear") + Point(1e9, "1")), "time='0' duration='2'"),
         {"E 0 b0 0b 40", "E 1920 b0 7b 00"}},
    });
}

TEST(ImportMidi, UnknownExpressionWarns) {
    Imported im(InClip(Lane("expression='timbre'", Point(0, "1"))));
    ASSERT_TRUE(im.ok);
    EXPECT_EQ(im.report.warnings, Lines{"Note expression automation (timbre) is not converted"});
    // The lane was the clip's only content, so no item is made for it.
    EXPECT_EQ(im.report.items, 0);
}

// A linear ramp over one beat gives a value every 1/32 beat (30 ticks), the last step before
// the next point.
TEST(ImportMidi, LinearRampIsSampledEvery32ndBeat) {
    // The hold on the second point doesn't matter: the interpolation of a point governs the
    // stretch that follows it.
    Imported im(InClip(Lane("expression='channelController' controller='7'",
                            Point(0, "0", "linear") + Point(1, "1"))));
    ASSERT_TRUE(im.ok);
    Lines expected = {"E 0 b0 07 00"};
    char line[32];
    // Each step adds 127/32, about 3.97, so no two neighbouring steps round to the same value and
    // none is left out as a repeat. Step 1 gives 4 and step 16 gives 63.5, rounded to 64.
    for (int i = 1; i < 32; ++i) {
        std::snprintf(line, sizeof(line), "E 30 b0 07 %02x", int(std::lround(i * 127 / 32.0)));
        expected.push_back(line);
    }
    // The 32nd step is the second point itself, written once at tick 960.
    expected.push_back("E 30 b0 07 7f");
    expected.push_back("E 960 b0 7b 00");
    EXPECT_EQ(EventsOfTheItem(im.converter), expected);
}

// Where a step no longer moves the beat, the ramp stops instead of running forever.
TEST(ImportMidi, RampStopsWhereTheBeatNoLongerGrows) {
    // Doubles near 3e14 are 0.0625 apart, so adding a step of 1/32 = 0.03125 rounds back to the
    // same number. A loop that waits for the beat to reach the next point would not end.
    Imported im(OnTrack(Lane("expression='channelController' controller='7'",
                             Point(3e14, "0", "linear") + Point(3e14 + 1000, "1"))));
    ASSERT_TRUE(im.ok);
    // Only the two stated points remain, 1000 beats or 960000 ticks apart. Without a clip the item
    // starts at the first event and ends at the last.
    EXPECT_EQ(EventsOfTheItem(im.converter),
              (Lines{"E 0 b0 07 00", "E 960000 b0 07 7f", "E 0 b0 7b 00"}));
}

// A ramp writes exactly what its steps, every 1/32 beat, would write stated as points that hold:
// the values at the steps are exact here (their fractions have powers of two below), so the two
// lanes must agree event for event, whichever way the ramp runs, however it is scaled, and where
// a clip's window cuts it at either end.
TEST(ImportMidi, ARampWritesWhatItsStepsWouldAsPoints) {
    // Hides the file's other Row inside this test; these rows describe a ramp, not expected lines.
    struct Row {
        const char* what;
        const char* target;
        double from, to;  // values over the ramp
        double beats;     // its length
        const char* clip;
        const char* unit;  // the lane's unit, "" for none
    };
    // In the last row the clip plays from beat 3.0625, which is exactly step 98, to beat 12.0625,
    // so the window cuts a ramp of 16 beats at both ends. Starting between two steps would make
    // the ramp's value at the start differ from the held one.
    const Row rows[] = {
        {"controller up", "expression='channelController' controller='1'", 0, 1, 4,
         "time='0' duration='8'", ""},
        {"controller down", "expression='channelController' controller='1'", 1, 0, 8,
         "time='0' duration='16'", ""},
        {"raw values", "expression='channelPressure'", 0, 96, 2, "time='0' duration='4'", ""},
        {"percent", "expression='channelController' controller='7'", 100, 25, 4,
         "time='0' duration='8'", "unit='percent'"},
        {"bipolar pitch bend", "expression='pitchBend'", -1, 1, 16, "time='0' duration='32'", ""},
        {"cut at both ends", "expression='pitchBend'", 0, 1, 16,
         "time='0' duration='9' playStart='3.0625'", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The lengths are powers of two, so the step counts are as well (64 to 512) and the
        // division below is exact. Lengths such as 3 beats would bring in rounding, and the two
        // lanes could then differ.
        const int steps = static_cast<int>(row.beats * 32);
        std::string held;
        // Stops one step short of the end: the last point is added separately and is the same in
        // both lanes.
        for (int i = 0; i < steps; ++i) {
            const double value = row.from + (row.to - row.from) * i / steps;
            held += Point(i / 32.0, FormatValue(value));
        }
        const std::string end = Point(row.beats, FormatValue(row.to));
        Imported ramp(InClip(
            Lane(row.target, Point(0, FormatValue(row.from), "linear") + end, row.unit), row.clip));
        Imported points(InClip(Lane(row.target, held + end, row.unit), row.clip));
        ASSERT_TRUE(ramp.ok && points.ok);
        const Lines events = EventsOfTheItem(ramp.converter);
        // Without this, two imports that both produced nothing would count as agreeing.
        EXPECT_GT(events.size(), 10u);
        EXPECT_EQ(events, EventsOfTheItem(points.converter));
    }
}

// A ramp over 10^9 beats outside any clip, stated once, is sampled in full: a controller's steps
// take each of its 128 values once, and finding them costs no more than writing them.
TEST(ImportMidi, ARampWithoutWindowWritesEachValueOnce) {
    // Sampled one by one, this ramp would take 3.2e10 steps of 1/32 beat, so the importer has to
    // find the steps where the value changes without visiting each.
    Imported im(OnTrack(Lane("expression='channelController' controller='7'",
                             Point(0, "0", "linear") + Point(1e9, "1"))));
    ASSERT_TRUE(im.ok);
    EXPECT_TRUE(im.report.warnings.empty());
    const Lines events = EventsOfTheItem(im.converter);
    // 128 controller values and the closing line.
    ASSERT_EQ(events.size(), 128u + 1);
    EXPECT_EQ(events.front(), "E 0 b0 07 00");
    // Only the nine characters of the message are compared, because the tick where the value
    // reaches 127 is not what is tested here.
    EXPECT_EQ(events[127].substr(events[127].size() - 9), " b0 07 7f");
}

TEST(ImportMidi, PerNoteExpressions) {
    // Pressure becomes polyphonic aftertouch inside the note; anything else warns.
    Imported im(InClip("<Notes><Note time='0' duration='1' key='60'><Lanes>" +
                       Lane("expression='polyPressure'", Point(0.5, "1") + Point(1.5, "0.5")) +
                       Lane("expression='timbre'", Point(0, "1")) + "</Lanes></Note></Notes>"));
    ASSERT_TRUE(im.ok);
    // The point at 0.5 beats falls on tick 480, inside the note. The one at 1.5 beats lies past
    // the note's end at beat 1 and is dropped.
    EXPECT_EQ(EventsOfTheItem(im.converter),
              (Lines{"E 0 90 3c 66", "E 480 a0 3c 7f", "E 480 80 3c 40", "E 960 b0 7b 00"}));
    // The timbre lane warns without stopping the pressure lane beside it.
    EXPECT_EQ(im.report.warnings,
              Lines{"Per-note timbre expressions are not converted (REAPER has no per-note "
                    "expressions; per-note pressure becomes polyphonic aftertouch)"});
}

// 100,000 lanes nested inside a note, on a 1 MB stack.
TEST(ImportMidi, DeeplyNestedNoteLanesOnASmallStack) {
    constexpr int kDepth = 100000;
    std::string lanes;
    // An opening and a closing tag take 15 characters together, so 16 for each level and 200 for
    // the inner lane avoid growing the string again and again.
    lanes.reserve(kDepth * 16 + 200);
    for (int i = 0; i < kDepth; ++i) lanes += "<Lanes>";
    lanes += Lane("expression='pressure'", Point(0, "1"));
    for (int i = 0; i < kDepth; ++i) lanes += "</Lanes>";
    const std::string xml =
        InClip("<Notes><Note time='0' duration='1' key='60'>" + lanes + "</Note></Notes>");
    // A fatal assertion inside the lambda returns only from the lambda. The flag shows that its
    // body ran to the end.
    bool ran = false;
    ASSERT_TRUE(RunOnSmallStack([&] {
        Imported im(xml);
        ASSERT_TRUE(im.ok) << im.error;
        EXPECT_EQ(EventsOfTheItem(im.converter),
                  (Lines{"E 0 90 3c 66", "E 0 a0 3c 7f", "E 960 80 3c 40", "E 960 b0 7b 00"}));
        ran = true;
    }));
    EXPECT_TRUE(ran);
}

// Numbers that are not finite count as absent; numbers too large for an integer are limited
// or skip what they belong to, and no tick beyond what can be written is made.
TEST(ImportMidi, NumbersOutOfRange) {
    const auto note = [](const std::string& attributes,
                         const std::string& clip = "time='0' duration='2'") {
        return InClip("<Notes><Note " + attributes + "/></Notes>", clip);
    };
    const std::string base = "time='0' duration='1' key='60' ";
    // The result when the number under test is ignored: one note of a beat in a clip of two.
    const Lines plain = {"E 0 90 3c 66", "E 960 80 3c 40", "E 960 b0 7b 00"};
    // The note is cut at the window's end, tick 1920, so the closing line follows at distance 0.
    const Lines toEnd = {"E 0 90 3c 66", "E 1920 80 3c 40", "E 0 b0 7b 00"};
    const std::string cc = "expression='channelController' ";
    std::vector<Row> rows;
    // What an absent number means depends on the field: a note without time, duration or key is
    // dropped, a channel or controller falls back to 0, a velocity to its default, and a loop
    // without an end doesn't repeat.
    for (const char* bad : {"-nan", "nan", "inf", "-inf"}) {
        const std::string v = std::string("'") + bad + "'";
        rows.push_back({"time not finite", note("time=" + v + " duration='1' key='60'"), {}});
        rows.push_back({"duration not finite", note("time='0' duration=" + v + " key='60'"), {}});
        rows.push_back({"key not finite", note("time='0' duration='1' key=" + v), {}});
        rows.push_back({"channel not finite", note(base + "channel=" + v), plain});
        rows.push_back({"velocity not finite", note(base + "vel=" + v + " rel=" + v), plain});
        rows.push_back({"loop end not finite",
                        note(base, "time='0' duration='2' loopStart='0' loopEnd=" + v), plain});
        rows.push_back({"controller not finite",
                        InClip(Lane(cc + "controller=" + v, Point(0, "1"))),
                        {"E 0 b0 00 7f", "E 1920 b0 7b 00"}});
    }
    // 3e9 is past the range of a 32-bit integer and 1e300 past that of a 64-bit one, so each must
    // be checked before it is converted; converting a double that doesn't fit is undefined
    // behaviour in C++.
    for (const char* big : {"1e300", "3e9", "-3e9", "-1e300"}) {
        const std::string v = std::string("'") + big + "'";
        const bool negative = big[0] == '-';
        rows.push_back({"time far out", note("time=" + v + " duration='1' key='60'"), {}});
        // A negative duration gets the one-tick minimum, as in the test of short notes; a huge one
        // runs to the window's end.
        rows.push_back(
            {"duration far out", note("time='0' duration=" + v + " key='60'"),
             negative ? Lines{"E 0 90 3c 66", "E 1 80 3c 40", "E 1919 b0 7b 00"} : toEnd});
        rows.push_back({"key far out", note("time='0' duration='1' key=" + v), {}});
        rows.push_back(
            {"channel far out", note(base + "channel=" + v),
             negative ? plain : Lines{"E 0 9f 3c 66", "E 960 8f 3c 40", "E 960 b0 7b 00"}});
        // Limited at both ends: a huge velocity becomes 127, while a negative one becomes 1 for
        // the on and 0 for the release.
        rows.push_back({"velocity far out", note(base + "vel=" + v + " rel=" + v),
                        negative ? Lines{"E 0 90 3c 01", "E 960 80 3c 00", "E 960 b0 7b 00"}
                                 : Lines{"E 0 90 3c 7f", "E 960 80 3c 7f", "E 960 b0 7b 00"}});
        // A controller out of range skips its lane, unlike one that isn't finite, which counts as
        // absent and becomes 0.
        rows.push_back(
            {"controller far out", InClip(Lane(cc + "controller=" + v, Point(0, "1"))), {}});
        rows.push_back({"expression channel far out",
                        InClip(Lane(cc + "controller='1' channel=" + v, Point(0, "1"))),
                        {negative ? "E 0 b0 01 7f" : "E 0 bf 01 7f", "E 1920 b0 7b 00"}});
        rows.push_back(
            {"point time far out",
             InClip(Lane(cc + "controller='1'", "<RealPoint time=" + v + " value='1'/>")),
             // Long before the window, the point's value holds at its start.
             negative ? Lines{"E 0 b0 01 7f", "E 1920 b0 7b 00"} : Lines{}});
        rows.push_back({"loop start far out",
                        note(base, "time='0' duration='2' loopStart=" + v + " loopEnd='1'"),
                        plain});
        // Neither end makes the note repeat: the clip stops long before a loop end of 3e9, and an
        // end before the loop's start gives no loop.
        rows.push_back({"loop end far out",
                        note(base, "time='0' duration='2' loopStart='0' loopEnd=" + v), plain});
        rows.push_back(
            {"play start far out", note(base, "time='0' duration='2' playStart=" + v), {}});
        // A play stop before the start leaves an empty window and no item; one far out leaves the
        // clip's own duration in charge.
        rows.push_back({"play stop far out", note(base, "time='0' duration='2' playStop=" + v),
                        negative ? Lines{} : plain});
    }
    // Ticks count from the item's start, so a clip far out has the same lines as one at 0.
    rows.push_back({"a clip 3e9 beats out", note(base, "time='3e9' duration='2'"), plain});
    rows.push_back({"a clip 1e300 beats out", note(base, "time='1e300' duration='2'"), {}});
    // The item lasts 5e299 s; its last tick is limited to what can be written.
    rows.push_back({"a clip 1e300 beats long",
                    note(base, "time='0' duration='1e300'"),
                    {"E 0 90 3c 66", "E 960 80 3c 40", "E 4611686018427386944 b0 7b 00"}});
    // Check also requires that none of these numbers brings up a warning.
    Check(rows);
}

// The same bounds for notes outside any clip, where the window is unbounded: the tick of a
// note 1e300 beats out cannot be written and is dropped.
TEST(ImportMidi, TicksThatCannotBeWrittenAreDropped) {
    Imported im(
        OnTrack("<Notes><Note time='0' duration='1' key='60'/>"
                "<Note time='1e300' duration='1' key='61'/></Notes>"));
    ASSERT_TRUE(im.ok);
    // The closing line falls on tick 2^62, 4611686018427387904: the distance written is that
    // number less the 960 ticks already passed.
    EXPECT_EQ(EventsOfTheItem(im.converter),
              (Lines{"E 0 90 3c 66", "E 960 80 3c 40", "E 4611686018427386944 b0 7b 00"}));
}

}  // namespace
}  // namespace dawp
