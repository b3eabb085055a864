// Tempo and time signature: the Transport's values, tempo automation lanes,
// signature points and the tempo and signature parameter targets.

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/convert.h"
#include "import/converter.h"
#include "support/test_support.h"
#include "import/converter_fixture.h"

namespace dawp {
namespace {

using vbtest::RunOnSmallStack;
using vbtest::VectorSink;

// A project with the given Transport contents and Arrangement contents.
std::string Project(const std::string& transport, const std::string& arrangement,
                    const std::string& lanesUnit = "beats") {
    // The arguments are pasted in as raw XML, so callers must pass well-formed text. Attributes
    // here use single or escaped double quotes; both are valid XML, and single quotes keep the
    // literals in the tests readable.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Project version=\"1.0\"><Application name=\"Test\" version=\"1.0\"/>"
           "<Transport>" +
           transport +
           "</Transport><Structure/><Arrangement>"
           "<Lanes timeUnit='" +
           lanesUnit + "'>" + arrangement + "</Lanes></Arrangement></Project>";
}

// Project() with the arrangement's dedicated lanes before its Lanes.
std::string ProjectWithLanes(const std::string& transport, const std::string& dedicated,
                             const std::string& lanes, const std::string& lanesUnit = "beats") {
    // The dedicated lanes stand beside the Lanes element, not inside it. Without a unit of their
    // own they still follow lanesUnit, so the importer has to take the unit from the sibling that
    // comes after them.
    return "<Project version=\"1.0\"><Transport>" + transport + "</Transport><Arrangement>" +
           dedicated + "<Lanes timeUnit='" + lanesUnit + "'>" + lanes +
           "</Lanes></Arrangement></Project>";
}

// The ids matter as much as the values: lanes in the tests below name 'tempo' or 'sig' in a
// Target's parameter attribute to be matched to these elements. At 120 BPM a beat lasts 0.5 s,
// which the expected times and beats are worked out from.
const char kTransport[] =
    "<Tempo id='tempo' value='120'/><TimeSignature id='sig' numerator='4' denominator='4'/>";

// Compared as a whole string, so it must match the importer's wording exactly. When the same
// warning occurs more than once, the report holds it once with a count such as " (2x)" at the end.
const char kSignatureOutOfRange[] =
    "A time signature change with a numerator or denominator outside 1 to 255 was skipped";

// Returning the tempos as one vector lets a single comparison check the number of segments, their
// order and their values.
std::vector<double> Bpms(const TempoMap& map) {
    std::vector<double> out;
    for (const TempoMap::Segment& s : map.segments) out.push_back(s.bpm);
    return out;
}

// ---- Transport ----

TEST(ImportTempo, TransportTempoAndSignature) {
    // One Transport and the values expected from it. A field that is missing or unusable is
    // expected to come out as its default, 120 BPM or 4.
    struct Row {
        const char* transport;
        double bpm;
        int numerator;
        int denominator;
    };
    // Numerator and denominator fall back separately: 3/0 gives 3/4, and 0.5/255 gives 4/255. The
    // fraction is dropped before the range check, so 255.9 becomes 255 and is kept, while 0.5
    // becomes 0 and is replaced by 4. 65537 must give 4, not the 1 that its low 16 bits hold.
    const Row rows[] = {
        {"", 120, 4, 4},
        {"<Tempo value='95.5'/>", 95.5, 4, 4},
        {"<Tempo value='0'/>", 120, 4, 4},
        {"<Tempo value='-5'/>", 120, 4, 4},
        {"<Tempo value='fast'/>", 120, 4, 4},
        {"<Tempo value='nan'/>", 120, 4, 4},
        {"<TimeSignature numerator='7' denominator='8'/>", 120, 7, 8},
        {"<TimeSignature numerator='300' denominator='4'/>", 120, 4, 4},
        {"<TimeSignature numerator='3' denominator='0'/>", 120, 3, 4},
        {"<TimeSignature numerator='2.9' denominator='4'/>", 120, 2, 4},
        {"<TimeSignature numerator='0.5' denominator='255'/>", 120, 4, 255},
        {"<TimeSignature numerator='255.9' denominator='256'/>", 120, 255, 4},
        {"<TimeSignature numerator='65537' denominator='4'/>", 120, 4, 4},
        {"<TimeSignature numerator='1e300' denominator='-1e300'/>", 120, 4, 4},
        {"<TimeSignature numerator='nan' denominator='inf'/>", 120, 4, 4},
        {"<TimeSignature numerator='x' denominator='2'/>", 120, 4, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.transport);
        Imported im(Project(row.transport, ""));
        ASSERT_TRUE(im.ok) << im.error;
        Converter& c = im.converter;
        EXPECT_DOUBLE_EQ(c.baseBpm, row.bpm);
        // With no tempo automation the map is not left empty: it holds one segment at the
        // Transport's tempo, so times can still be converted between beats and seconds.
        ASSERT_EQ(c.tempoMap.segments.size(), 1u);
        EXPECT_DOUBLE_EQ(c.tempoMap.segments[0].bpm, row.bpm);
        EXPECT_EQ(c.sigNumerator, row.numerator);
        EXPECT_EQ(c.sigDenominator, row.denominator);
        EXPECT_TRUE(c.sigPoints.empty());
        EXPECT_TRUE(c.targets.Sealed().empty());  // no ids given
        // Unusable Transport values are replaced without a warning, unlike signature points in a
        // lane, which are skipped and counted.
        EXPECT_TRUE(im.report.warnings.empty());
    }
}

// REAPER holds tempos from 1 to 960 BPM: the Transport's tempo and every tempo point outside that
// are kept within it, each counted. (A point below 1 BPM reads as 120, as the tempo map does.)
TEST(ImportTempo, TemposAreKeptWithinOneTo960Bpm) {
    // Held as a std::string so that the rows can append the repeat count to it.
    const std::string kOutOfRange = "A tempo outside 1 to 960 BPM was kept within that range";
    struct Row {
        const char* transport;
        const char* points;        // RealPoints of the TempoAutomation lane
        std::vector<double> bpms;  // the tempo map's segments
        std::vector<std::string> warnings;
    };
    // The limits themselves pass without a warning: 960 and 1 are kept as they are, 961 and 0.5
    // are not. In the row with three points only 22530 and 1e300 are counted, hence 2x. The same
    // 0.5 becomes 1 in the Transport but 120 in a point, and is counted once in both places. Where
    // a point lies at time 0, the Transport's 150 does not appear in the map.
    const Row rows[] = {
        {"<Tempo value='960'/>", "", {960}, {}},
        {"<Tempo value='961'/>", "", {960}, {kOutOfRange}},
        {"<Tempo value='1e308'/>", "", {960}, {kOutOfRange}},
        {"<Tempo value='1'/>", "", {1}, {}},
        {"<Tempo value='0.5'/>", "", {1}, {kOutOfRange}},
        {"<Tempo value='150'/>",
         "<RealPoint time='0' value='22530' interpolation='hold'/>"
         "<RealPoint time='4' value='960' interpolation='hold'/>"
         "<RealPoint time='8' value='1e300' interpolation='hold'/>",
         {960, 960, 960},
         {kOutOfRange + " (2x)"}},
        {"<Tempo value='150'/>",
         "<RealPoint time='0' value='0.5' interpolation='hold'/>"
         "<RealPoint time='4' value='90' interpolation='hold'/>",
         {120, 90},
         {kOutOfRange}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.transport) + row.points);
        // The lane element is written even when a row has no points. Such an empty lane must leave
        // the Transport's tempo in force, as the rows that expect one segment show.
        Imported im(ProjectWithLanes(
            row.transport,
            std::string("<TempoAutomation unit='bpm'>") + row.points + "</TempoAutomation>", ""));
        ASSERT_TRUE(im.ok) << im.error;
        // Exact comparison of doubles is sound here, because the expected tempos are whole numbers
        // that a double holds without rounding.
        EXPECT_EQ(Bpms(im.converter.tempoMap), row.bpms);
        EXPECT_EQ(im.report.warnings, row.warnings);
    }
}

// A target is what automation can be pointed at, so one is registered just for an element that
// carries an id. The pair of targets is looked up by id and not by position, which leaves their
// order in Sealed() open.
TEST(ImportTempo, TempoAndSignatureBecomeTargetsOnlyWithAnId) {
    Imported im(Project(kTransport, ""));
    ASSERT_TRUE(im.ok) << im.error;
    Converter& c = im.converter;
    EXPECT_EQ(c.tempoId, "tempo");
    EXPECT_EQ(c.signatureId, "sig");
    ASSERT_EQ(c.targets.Sealed().size(), 2u);
    const ParamTarget* tempo = FindId(c.targets.Sealed(), "tempo");
    const ParamTarget* sig = FindId(c.targets.Sealed(), "sig");
    // Stops the test before the pointers are dereferenced below, should either lookup find
    // nothing.
    ASSERT_TRUE(tempo && sig);
    EXPECT_EQ(tempo->kind, kTargetTempo);
    EXPECT_EQ(sig->kind, kTargetTimeSignature);
    // The tempo belongs to no track, device or node: track and index hold negative markers and
    // node is unset. Code that uses a target's track as an index must therefore look at its kind
    // first.
    EXPECT_EQ(tempo->track, -2);
    EXPECT_EQ(tempo->index, -1);
    EXPECT_FALSE(tempo->node);

    Imported empty(Project("<Tempo id='' value='100'/><TimeSignature id=''/>", ""));
    ASSERT_TRUE(empty.ok);
    EXPECT_TRUE(empty.converter.targets.Sealed().empty());
}

// ---- Tempo lanes ----

TEST(ImportTempo, NormalizedLaneUsesTheTransportRange) {
    // The values 0 and 1 are the two ends of the parameter's range, so they show directly which
    // range was applied.
    const std::string lane =
        "<TempoAutomation unit='normalized'><RealPoint time='0' value='0'/>"
        "<RealPoint time='8' value='1'/></TempoAutomation>";
    Imported ranged(ProjectWithLanes("<Tempo id='t' value='100' min='60' max='180'/>", lane, ""));
    ASSERT_TRUE(ranged.ok);
    // With min 60 and max 180, the value 0 gives 60 and 1 gives 180. The Transport's own value of
    // 100 plays no part, as the lane starts at time 0.
    EXPECT_EQ(Bpms(ranged.converter.tempoMap), (std::vector<double>{60, 180}));
    Imported unranged(ProjectWithLanes("<Tempo id='t' value='100'/>", lane, ""));
    ASSERT_TRUE(unranged.ok);
    // Without min and max on the Tempo element the range falls back to 20 to 666. Both ends lie
    // within 1 to 960, so the limit on tempos does not alter them.
    EXPECT_EQ(Bpms(unranged.converter.tempoMap), (std::vector<double>{20, 666}));
}

// The match on 'hold' is case-sensitive: 'Hold' makes a ramp, as 'linear' does. The last two
// points, one with an unreadable time and one with no value, are dropped, so six points leave four
// segments.
TEST(ImportTempo, HoldMakesAConstantSegmentAnythingElseARamp) {
    Imported im(
        ProjectWithLanes(kTransport,
                         "<TempoAutomation><RealPoint time='0' value='100' interpolation='hold'/>"
                         "<RealPoint time='4' value='140' interpolation='linear'/>"
                         "<RealPoint time='8' value='90' interpolation='Hold'/>"
                         "<RealPoint time='12' value='80'/>"
                         "<RealPoint time='x' value='70'/><RealPoint time='14'/></TempoAutomation>",
                         ""));
    ASSERT_TRUE(im.ok);
    const auto& s = im.converter.tempoMap.segments;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(Bpms(im.converter.tempoMap), (std::vector<double>{100, 140, 90, 80}));
    EXPECT_FALSE(s[0].linear);
    EXPECT_TRUE(s[1].linear);
    EXPECT_TRUE(s[2].linear);
    // The first segment is constant, so its length is 4 * 60 / 100 = 2.4 s. Had it been read as a
    // ramp from 100 to 140, the second segment would start earlier.
    EXPECT_DOUBLE_EQ(s[1].sec, 2.4);  // 4 beats at 100 BPM
}

// Points lanes anywhere below the arrangement's Lanes that target the tempo
// count, except inside clips; all points take the unit of the last lane.
TEST(ImportTempo, LanesFoundByTargetOutsideClipsInTheLastLanesUnit) {
    // The point at 300 BPM sits in a clip and must not reach the map, though its Target names the
    // tempo. The other lane is nested in a Lanes with its own unit, and being the last tempo lane
    // it sets the unit for the dedicated lane as well.
    Imported im(ProjectWithLanes(
        kTransport,
        "<TempoAutomation><RealPoint time='0' value='100' interpolation='hold'/>"
        "</TempoAutomation>",
        "<Lanes><Clips><Clip time='0'><Lanes>"
        "  <Points><Target parameter='tempo'/><RealPoint time='1' value='300'/></Points>"
        "</Lanes></Clip></Clips>"
        "<Lanes timeUnit='seconds'>"
        "  <Points><Target parameter='tempo'/>"
        "    <RealPoint time='3' value='60' interpolation='hold'/></Points>"
        "</Lanes></Lanes>"));
    ASSERT_TRUE(im.ok);
    const auto& s = im.converter.tempoMap.segments;
    // Two segments show that the clip's point was left out and that the points of both remaining
    // lanes were merged into one map.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_DOUBLE_EQ(s[0].bpm, 100);
    EXPECT_DOUBLE_EQ(s[1].bpm, 60);
    EXPECT_DOUBLE_EQ(s[1].sec, 3);  // the first lane's point was read in seconds too
    // Three seconds at a constant 100 BPM are 3 * 100 / 60 = 5 beats. Read in beats, the point
    // would have been at beat 3 and 1.8 s.
    EXPECT_DOUBLE_EQ(s[1].beat, 5);
}

// ---- Signature points ----

TEST(ImportSignature, PointsSortedInBeatsAndTheFirstSetsTheBase) {
    // The points are given out of order on purpose. The one with an unreadable time is dropped,
    // and so is the RealPoint, because a signature lane takes its changes from TimeSignaturePoint
    // elements. That leaves three of the five.
    Imported im(ProjectWithLanes(kTransport,
                                 "<TimeSignatureAutomation>"
                                 "<TimeSignaturePoint time='8' numerator='3' denominator='4'/>"
                                 "<TimeSignaturePoint time='0' numerator='6' denominator='8'/>"
                                 "<TimeSignaturePoint time='x' numerator='5' denominator='4'/>"
                                 "<TimeSignaturePoint time='12'/>"
                                 "<RealPoint time='16' numerator='2' denominator='4'/>"
                                 "</TimeSignatureAutomation>",
                                 ""));
    ASSERT_TRUE(im.ok);
    const auto& p = im.converter.sigPoints;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_DOUBLE_EQ(p[0].beat, 0);
    EXPECT_EQ(p[0].numerator, 6);
    EXPECT_EQ(p[0].denominator, 8);
    EXPECT_DOUBLE_EQ(p[1].beat, 8);
    EXPECT_EQ(p[1].numerator, 3);
    EXPECT_DOUBLE_EQ(p[2].beat, 12);  // absent fields read as 4/4
    EXPECT_EQ(p[2].numerator, 4);
    // The point at beat 0 replaces the Transport's 4/4 as the project's starting signature. A
    // first point later than the start does not do this, as the test on skipped points shows.
    EXPECT_EQ(im.converter.sigNumerator, 6);
    EXPECT_EQ(im.converter.sigDenominator, 8);
}

TEST(ImportSignature, LaneInSecondsIsPlacedThroughTheTempoMap) {
    // Unlike tempo lanes, signature lanes each keep their own unit. The dedicated lane follows the
    // outer Lanes in seconds and the Points lane follows the inner Lanes in beats, so the same
    // time='2' means two different places.
    Imported im(ProjectWithLanes(
        kTransport,
        "<TimeSignatureAutomation><TimeSignaturePoint time='2' numerator='3' denominator='4'/>"
        "</TimeSignatureAutomation>",
        "<Lanes timeUnit='beats'><Points><Target parameter='sig'/>"
        "<TimeSignaturePoint time='2' numerator='5' denominator='4'/></Points></Lanes>",
        "seconds"));
    ASSERT_TRUE(im.ok);
    const auto& p = im.converter.sigPoints;
    ASSERT_EQ(p.size(), 2u);
    EXPECT_DOUBLE_EQ(p[0].beat, 2);  // its own Lanes are in beats
    EXPECT_EQ(p[0].numerator, 5);
    // Turning seconds into beats needs the finished tempo map: 2 * 120 / 60 = 4. The order is
    // settled after this conversion, so the dedicated lane's point comes second although its lane
    // is read first.
    EXPECT_DOUBLE_EQ(p[1].beat, 4);  // 2 s at 120 BPM
    EXPECT_EQ(p[1].numerator, 3);
}

// The host stores a signature in 16-bit halves and takes 1 to 255 for each:
// anything else is skipped and counted, never cut to int or wrapped.
TEST(ImportSignature, ValuesOutsideOneTo255AreSkippedWithAWarning) {
    // One signature point as written in the file. The expected n and d are read just for rows that
    // are kept; the others fill them with 0.
    struct Row {
        const char* numerator;
        const char* denominator;
        bool kept;
        int n;
        int d;
    };
    // Text that gives no finite number, such as x, nan or the overflowing 1e999, reads as 4 and
    // the point is kept. A finite number out of range, even 1e300, drops the whole point instead
    // of falling back for one half. Fractions are cut first: 1.9 becomes 1 and is kept, 0.9
    // becomes 0 and is skipped. 2147483648 is one more than a 32-bit int can hold, so the range
    // has to be checked before the conversion.
    const Row rows[] = {
        {"3", "4", true, 3, 4},       {"255", "255", true, 255, 255},
        {"1.9", "2", true, 1, 2},     {"x", "8", true, 4, 8},
        {"nan", "8", true, 4, 8},     {"1e999", "2", true, 4, 2},
        {"0", "4", false, 0, 0},      {"0.9", "4", false, 0, 0},
        {"-3", "4", false, 0, 0},     {"500", "4", false, 0, 0},
        {"65537", "4", false, 0, 0},  {"3", "0", false, 0, 0},
        {"3", "256", false, 0, 0},    {"1e300", "4", false, 0, 0},
        {"4", "-1e300", false, 0, 0}, {"2147483648", "4", false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.numerator) + "/" + row.denominator);
        Imported im(ProjectWithLanes(
            kTransport,
            std::string("<TimeSignatureAutomation><TimeSignaturePoint time='4' numerator='") +
                row.numerator + "' denominator='" + row.denominator +
                "'/></TimeSignatureAutomation>",
            ""));
        ASSERT_TRUE(im.ok);
        const auto& p = im.converter.sigPoints;
        // A kept point must raise no warning, including where a half was filled in with 4. A
        // skipped one must leave both an empty list and exactly one warning.
        if (row.kept) {
            ASSERT_EQ(p.size(), 1u);
            EXPECT_EQ(p[0].numerator, row.n);
            EXPECT_EQ(p[0].denominator, row.d);
            EXPECT_TRUE(im.report.warnings.empty());
        } else {
            EXPECT_TRUE(p.empty());
            EXPECT_EQ(im.report.warnings, std::vector<std::string>{kSignatureOutOfRange});
        }
    }
}

// One point fails by its numerator and the other by its denominator, yet both count towards the
// same warning. The valid point between them must survive.
TEST(ImportSignature, SkippedPointsAreCountedAndOthersKept) {
    Imported im(ProjectWithLanes(kTransport,
                                 "<TimeSignatureAutomation>"
                                 "<TimeSignaturePoint time='0' numerator='65537' denominator='4'/>"
                                 "<TimeSignaturePoint time='4' numerator='7' denominator='8'/>"
                                 "<TimeSignaturePoint time='8' numerator='3' denominator='0'/>"
                                 "</TimeSignatureAutomation>",
                                 ""));
    ASSERT_TRUE(im.ok);
    ASSERT_EQ(im.converter.sigPoints.size(), 1u);
    EXPECT_EQ(im.converter.sigPoints[0].numerator, 7);
    // The point at the start was skipped: the base signature stays the Transport's.
    EXPECT_EQ(im.converter.sigNumerator, 4);
    EXPECT_EQ(im.report.warnings,
              std::vector<std::string>{std::string(kSignatureOutOfRange) + " (2x)"});
}

// REAPER's tempo envelope begins at the project start: a change before it would be written at a
// negative time. It is skipped and counted; the change at the start still sets the base.
TEST(ImportSignature, ChangesBeforeTheStartAreSkippedWithAWarning) {
    // The limit is the project start itself: -0.5 is skipped just as the far earlier point is, and
    // 0 is kept. Neither skipped point may set the base signature, although both sort ahead of the
    // one at 0.
    Imported im(
        ProjectWithLanes(kTransport,
                         "<TimeSignatureAutomation>"
                         "<TimeSignaturePoint time='-63072000' numerator='3' denominator='4'/>"
                         "<TimeSignaturePoint time='-0.5' numerator='5' denominator='4'/>"
                         "<TimeSignaturePoint time='0' numerator='6' denominator='8'/>"
                         "</TimeSignatureAutomation>",
                         ""));
    ASSERT_TRUE(im.ok);
    ASSERT_EQ(im.converter.sigPoints.size(), 1u);
    EXPECT_EQ(im.converter.sigNumerator, 6);
    EXPECT_EQ(im.converter.sigDenominator, 8);
    EXPECT_EQ(im.report.warnings,
              std::vector<std::string>{
                  "A time signature change before the project start was skipped (2x)"});
}

// Lanes are read in document pre-order: an enclosing lane before the lanes
// inside it, and those before the lane that follows. Points at one beat keep
// that order.
TEST(ImportSignature, LanesInDocumentPreOrder) {
    // The four points share beat 0, so only the reading order can separate them, and sorting by
    // beat must not disturb it. Lane b lies inside a and must come before c; a search level by
    // level would give 2, 5, 3 instead of 2, 3, 5. The last lane targets another id and adds
    // nothing.
    Imported im(ProjectWithLanes(
        kTransport, "",
        "<Points id='a'><Target parameter='sig'/>"
        "  <TimeSignaturePoint time='0' numerator='2' denominator='4'/>"
        "  <Lanes><Points id='b'><Target parameter='sig'/>"
        "    <TimeSignaturePoint time='0' numerator='3' denominator='4'/></Points></Lanes>"
        "</Points>"
        "<Points id='c'><Target parameter='sig'/>"
        "  <TimeSignaturePoint time='0' numerator='5' denominator='4'/></Points>"
        "<Points><Target parameter='other'/>"
        "  <TimeSignaturePoint time='0' numerator='6' denominator='4'/></Points>"));
    ASSERT_TRUE(im.ok);
    const auto& p = im.converter.sigPoints;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].numerator, 2);
    EXPECT_EQ(p[1].numerator, 3);
    EXPECT_EQ(p[2].numerator, 5);
    // Among several points at the start, the first in reading order sets the base signature, which
    // makes that order visible in the result.
    EXPECT_EQ(im.converter.sigNumerator, 2);
}

TEST(ImportSignature, ALaneTargetingTheSharedTempoAndSignatureIdIsATempoLane) {
    // Both elements carry the id 'same', so the lane's target alone cannot tell which is meant.
    // The lane holds a point of each kind to show that the tempo wins: its RealPoint is used, its
    // TimeSignaturePoint is ignored, and the signature stays at the Transport's 3/4.
    Imported im(ProjectWithLanes(
        "<Tempo id='same' value='120'/><TimeSignature id='same' numerator='3' denominator='4'/>",
        "",
        "<Points><Target parameter='same'/><RealPoint time='0' value='90'/>"
        "<TimeSignaturePoint time='0' numerator='7' denominator='8'/></Points>"));
    ASSERT_TRUE(im.ok);
    EXPECT_DOUBLE_EQ(im.converter.tempoMap.segments[0].bpm, 90);
    EXPECT_TRUE(im.converter.sigPoints.empty());
    EXPECT_EQ(im.converter.sigNumerator, 3);
}

// The written tempo envelope carries the signature changes that REAPER can
// hold; 65537/4 would have been written as the code of 1/5.
TEST(ImportSignature, WrittenTempoEnvelope) {
    // The change at beat 8 is written in seconds: 8 * 60 / 120 = 4, which gives the line "PT 4".
    // Its last field packs the signature as denominator * 65536 + numerator, here 4 * 65536 + 3 =
    // 262147. The change at beat 16 is skipped and must leave no line.
    Imported im(ProjectWithLanes(kTransport,
                                 "<TimeSignatureAutomation>"
                                 "<TimeSignaturePoint time='8' numerator='3' denominator='4'/>"
                                 "<TimeSignaturePoint time='16' numerator='65537' denominator='4'/>"
                                 "</TimeSignatureAutomation>",
                                 ""));
    ASSERT_TRUE(im.ok);
    const auto& lines = im.sink.lines;
    // The search for the closing line starts at the opening one, so it finds the end of this block
    // and not that of an earlier one. Both iterators are checked before use, since end + 1 would
    // be invalid if nothing was found.
    const auto begin = std::find(lines.begin(), lines.end(), "<TEMPOENVEX");
    ASSERT_NE(begin, lines.end());
    const auto end = std::find(begin, lines.end(), ">");
    ASSERT_NE(end, lines.end());
    const std::vector<std::string> block(begin, end + 1);
    const std::vector<std::string> expected = {"<TEMPOENVEX",
                                               "ACT 1 -1",
                                               "VIS 1 0 1",
                                               "LANEHEIGHT 0 0",
                                               "ARM 0",
                                               "DEFSHAPE 1 -1 -1",
                                               "PT 0 120 1",
                                               "PT 4 120 1 262147",
                                               ">"};
    EXPECT_EQ(block, expected);
    // The starting tempo and signature go to the project's TEMPO line. The change to 3/4 comes
    // later and must not alter it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TEMPO 120 4 4"), lines.end());
}

// 100,000 lanes, each inside the one before and none with a unit of its own,
// on a 1 MB stack: every lane is found, in its inherited unit, without the
// search climbing the whole nesting again for each.
TEST(ImportSignature, DeeplyNestedLanesOnASmallStack) {
    const int kDepth = 100000;
    std::string lanes;
    // Room for the whole text at once: a level takes at most 97 characters to open, with a
    // five-digit time, and 9 to close, so 110 is enough and leaves space for the tempo lane.
    lanes.reserve(size_t(kDepth) * 110);
    for (int i = 0; i < kDepth; ++i) {
        lanes += "<Points><Target parameter='sig'/><TimeSignaturePoint time='" + std::to_string(i) +
                 "' numerator='3' denominator='4'/>";
    }
    // The only tempo lane is the innermost one. The signature lanes around it come earlier in the
    // document but need its tempo, so tempo lanes must be gathered and the map built before
    // signature points are placed.
    lanes += "<Points><Target parameter='tempo'/><RealPoint time='0' value='60'/></Points>";
    for (int i = 0; i < kDepth; ++i) lanes += "</Points>";
    const std::string xml = ProjectWithLanes(kTransport, "", lanes, "seconds");

    // The text is built beforehand, so that the import alone is put to the test. Because im is
    // local to the lambda, destroying the imported project also takes place on the small stack,
    // and recursion over the nesting there would overflow it just as it would while reading.
    RunOnSmallStack([&] {
        Imported im(xml);
        ASSERT_TRUE(im.ok) << im.error;
        const Converter& c = im.converter;
        EXPECT_DOUBLE_EQ(c.tempoMap.segments[0].bpm, 60);
        // The count is asserted first because the lines below access elements that would not exist
        // in a shorter list.
        ASSERT_EQ(c.sigPoints.size(), size_t(kDepth));
        EXPECT_DOUBLE_EQ(c.sigPoints[1].beat, 1);  // 1 s at 60 BPM
        // At 60 BPM a second is one beat, so the point written at time i lands on beat i, up to
        // 99999. Had the innermost tempo lane been missed, the Transport's 120 BPM would have put
        // it at beat 2 * i.
        EXPECT_DOUBLE_EQ(c.sigPoints.back().beat, kDepth - 1);
    });
}

}  // namespace
}  // namespace dawp
