// Automation lanes on export: volume, pan and mute envelopes of tracks and the master as Points
// lanes, the envelopes DAWproject cannot hold, track lanes and clips lanes made on first use,
// and points whose numbers are unusable.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "export/automation_test_support.h"
#include "export/exporter.h"
#include "export/structure_test_support.h"

namespace {

using automationtest::Envelope;
using automationtest::RunAutomation;
using automationtest::Warnings;
using structuretest::ChildNames;
using structuretest::ElementText;
using structuretest::TrackBlock;

using Strings = std::vector<std::string>;

// The exact text of the warning for a segment whose shape is neither linear nor hold. Several of
// them are merged into one line with a count, so a test that expects two appends " (2x)" to this
// constant.
const char kCurved[] = "Curved envelope segments were exported as linear";
// Covers a bad time, value or shape as well as a result that stops being finite after conversion.
// The point is dropped while its neighbours stay in the lane.
const char kBadPoint[] = "Envelope points with a non-finite or out-of-range number were skipped";

// A project with one track holding the given envelope block.
std::string OneTrack(const std::string& envelope) { return "<TRACK\n" + envelope + ">\n"; }

// The (time, value, interpolation) texts of a lane's points.
Strings PointTexts(const pugi::xml_node& lane) {
    Strings out;
    for (pugi::xml_node p : lane.children()) {
        // Target is a sibling of the points inside the lane, so it has to be passed over or it
        // would show up as a point without time and value.
        if (std::string(p.name()) == "Target") continue;
        std::string text = std::string(p.name()) + " " + p.attribute("time").value() + " " +
                           p.attribute("value").value();
        // BoolPoint elements carry no interpolation, so their text ends after the value, as in
        // "BoolPoint 0 true", while a RealPoint gives "RealPoint 0 1 linear".
        if (p.attribute("interpolation"))
            text += std::string(" ") + p.attribute("interpolation").value();
        out.push_back(text);
    }
    return out;
}

TEST(ExportEnvelopes, VolumeEnvelopeIsAPointsLaneInTheTracksLanes) {
    // Without a tempo in the project the expected times follow 120 bpm, two beats per second: the
    // point at 1 s lands on beat 2. Shape 0 becomes linear and shape 1 becomes hold.
    const auto built = RunAutomation(
        OneTrack(Envelope("VOLENV2", {"ACT 1 -1", "VIS 1 1 1", "PT 0 1 0", "PT 1 0.5 1"})));
    const dawp::TrackOut& track = built->Track(0);
    // Skeleton id1-id4, the master's Track, Channel, Mute, Pan, Volume id5-id9, then the track's.
    ASSERT_EQ(track.trackId, "id10");
    // The track draws its ids in the same order as the master: Track id10, Channel id11, Mute
    // id12, Pan id13, Volume id14. The lanes come later, so they continue with id15 and id16. A
    // change in the order of drawing ids breaks the literal text below.
    ASSERT_EQ(track.volumeId, "id14");
    EXPECT_EQ(ElementText(built->exporter.arrangementLanes),
              "<Lanes timeUnit=\"beats\" id=\"id4\">"
              "<Lanes track=\"id10\" id=\"id15\">"
              "<Points id=\"id16\" unit=\"linear\"><Target parameter=\"id14\"/>"
              "<RealPoint time=\"0\" value=\"1\" interpolation=\"linear\"/>"
              "<RealPoint time=\"2\" value=\"0.5\" interpolation=\"hold\"/>"
              "</Points></Lanes></Lanes>");
    // Compares node handles, not contents: the track must keep a handle to the very element in the
    // document, because later steps add their lanes through it.
    EXPECT_EQ(track.lanesElement, built->exporter.arrangementLanes.first_child());
    EXPECT_TRUE(Warnings(*built).empty());
}

TEST(ExportEnvelopes, PointsAreSortedStablyAndShapesSetTheInterpolation) {
    // Two points share the time 1 s, and their values 0.11 and 0.12 must stay in file order after
    // sorting, since that order sets the direction of the jump. The shapes 2 and 5 are written as
    // linear with a warning; -1 also becomes linear, but without one.
    const auto built = RunAutomation(OneTrack(Envelope(
        "VOLENV2", {"PT 2 0.2 0", "PT 1 0.11 2", "PT 1 0.12 1", "PT 3 0.3 5", "PT 4 0.4 -1"})));
    EXPECT_EQ(PointTexts(built->Track(0).lanesElement.child("Points")),
              (Strings{"RealPoint 2 0.11 linear", "RealPoint 2 0.12 hold", "RealPoint 4 0.2 linear",
                       "RealPoint 6 0.3 linear", "RealPoint 8 0.4 linear"}));
    // Shapes 2 and 5 make the count of two. The shapes 0, 1 and -1 add nothing to it.
    EXPECT_EQ(Warnings(*built), (Strings{std::string(kCurved) + " (2x)"}));
}

// Pan is mapped as (1 - value) / 2 after limiting the value to -1..1: 0.5 gives 0.25, while 2
// counts as 1 and gives 0. Mute is a threshold at 0.5 with the sense reversed, so 0.5 still plays
// (false) and 0.49 is muted (true).
TEST(ExportEnvelopes, PanAndMuteValuesAreConverted) {
    struct Row {
        const char* envelope;
        std::vector<double> values;
        Strings expected;
    };
    const Row rows[] = {
        // REAPER's pan envelope is +1 at the left; the lane is normalized with 0 at the left.
        {"PANENV2",
         {1, -1, 0, 2, -3, 0.5},
         {"RealPoint 0 0 linear", "RealPoint 2 1 linear", "RealPoint 4 0.5 linear",
          "RealPoint 6 0 linear", "RealPoint 8 1 linear", "RealPoint 10 0.25 linear"}},
        // REAPER's mute envelope is 1 where the track plays; the lane says where it is muted.
        {"MUTEENV",
         {0, 1, 0.5, 0.49},
         {"BoolPoint 0 true", "BoolPoint 2 false", "BoolPoint 4 false", "BoolPoint 6 true"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.envelope);
        Strings lines;
        for (size_t i = 0; i < row.values.size(); ++i) {
            // The index serves as the time in seconds, so consecutive points lie two beats apart.
            // std::to_string writes six decimals, enough to keep 0.49 below the mute threshold.
            lines.push_back("PT " + std::to_string(i) + " " + std::to_string(row.values[i]) + " 0");
        }
        const auto built = RunAutomation(OneTrack(Envelope(row.envelope, lines)));
        const dawp::TrackOut& track = built->Track(0);
        const pugi::xml_node lane = track.lanesElement.child("Points");
        EXPECT_EQ(PointTexts(lane), row.expected);
        const bool pan = std::string(row.envelope) == "PANENV2";
        // The lane must point at the parameter of its own kind; swapped ids would still give a
        // well-formed document but automate the wrong control.
        EXPECT_EQ(std::string(lane.child("Target").attribute("parameter").value()),
                  pan ? track.panId : track.muteId);
        EXPECT_EQ(std::string(lane.attribute("unit").value()), pan ? "normalized" : "");
        // The text compared above is "" both for a missing attribute and for an empty one. This
        // check tells them apart: a mute lane has no unit attribute at all.
        EXPECT_EQ(lane.attribute("unit").empty(), !pan);
    }
}

TEST(ExportEnvelopes, LanesOfOneTrackComeInVolumePanMuteOrder) {
    // The blocks stand in the reverse of the expected order, so lanes written simply in file order
    // would fail here.
    const auto built = RunAutomation(OneTrack(Envelope("MUTEENV", {"PT 0 1 0"}) +
                                              Envelope("PANENV2", {"PT 0 0 0"}) +
                                              Envelope("VOLENV2", {"PT 0 1 0"})));
    const dawp::TrackOut& track = built->Track(0);
    Strings targets;
    for (pugi::xml_node lane : track.lanesElement.children("Points")) {
        targets.push_back(lane.child("Target").attribute("parameter").value());
    }
    EXPECT_EQ(targets, (Strings{track.volumeId, track.panId, track.muteId}));
}

// Envelopes that give no lane: bypassed ones say nothing, the ones DAWproject cannot hold say so
// when they have points.
TEST(ExportEnvelopes, InactiveAndUnsupportedEnvelopes) {
    struct Row {
        const char* name;
        std::string track;
        Strings warnings;
    };
    const std::string points = "PT 0 1 0\nPT 1 0.5 0\n";
    // An inactive envelope is dropped before its contents are looked at: the rows with ACT 0 hold
    // an automation item and a curved point, yet expect no warning. An active pre-FX envelope is
    // read first and refused afterwards, so its curved segment is reported too. Two automation
    // items in one envelope give a single warning without a count.
    const Row rows[] = {
        {"inactive volume",
         Envelope("VOLENV2", {"ACT 0 -1", "PT 0 1 0", "POOLEDENVINST 1 0 1"}),
         {}},
        {"inactive pre-FX pan", Envelope("PANENV", {"ACT 0", "PT 0 1 2"}), {}},
        {"pre-FX volume",
         Envelope("VOLENV", {"ACT 1 -1", "PT 0 1 0"}),
         {"Pre-FX volume envelopes were not exported"}},
        {"pre-FX pan",
         Envelope("PANENV", {"PT 0 1 0", "PT 1 0 2"}),
         {kCurved, "Pre-FX pan envelopes were not exported"}},
        {"width", Envelope("WIDTHENV2", {"PT 0 1 0"}), {"Width envelopes were not exported"}},
        {"pre-FX volume without points", Envelope("VOLENV", {"ACT 1 -1"}), {}},
        {"automation items only",
         Envelope("VOLENV2", {"ACT 1 -1", "POOLEDENVINST 1 0 1"}),
         {"Automation items were not exported"}},
        {"automation items of a pre-FX envelope",
         Envelope("VOLENV", {"POOLEDENVINST 1 0 1", "POOLEDENVINST 2 4 1", "PT 0 1 0"}),
         {"Automation items were not exported", "Pre-FX volume envelopes were not exported"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto built = RunAutomation(OneTrack(row.track));
        // No automation lane, so the track has no Lanes element at all.
        EXPECT_FALSE(built->Track(0).lanesElement);
        // The master has no envelopes here either, so the arrangement's lanes stay completely
        // empty.
        EXPECT_FALSE(built->exporter.arrangementLanes.first_child());
        EXPECT_EQ(Warnings(*built), row.warnings);
    }
}

TEST(ExportEnvelopes, MasterEnvelopesComeFromTheRootAndPrecedeTheTracks) {
    const auto built = RunAutomation(
        Envelope("MASTERVOLENV2", {"PT 0 0.5 0"}) + Envelope("MASTERPANENV2", {"PT 0 -1 0"}) +
        Envelope("MUTEENV", {"PT 0 0 0"}) + Envelope("MASTERWIDTHENV2", {"PT 0 1 0"}) +
        OneTrack(Envelope("VOLENV2", {"PT 0 1 0"})));
    const dawp::TrackOut& master = built->exporter.master;
    // Stops here if the master got no lanes, since the checks below all read from this element.
    ASSERT_TRUE(master.lanesElement);
    EXPECT_EQ(std::string(master.lanesElement.attribute("track").value()), master.trackId);
    EXPECT_EQ(ChildNames(built->exporter.arrangementLanes), (Strings{"Lanes", "Lanes"}));
    // Children are compared by handle to prove the order, as both elements have the same name.
    EXPECT_EQ(built->exporter.arrangementLanes.first_child(), master.lanesElement);
    EXPECT_EQ(built->exporter.arrangementLanes.last_child(), built->Track(0).lanesElement);
    // Volume and pan only: a MUTEENV at the root is no master envelope.
    Strings targets;
    for (pugi::xml_node lane : master.lanesElement.children("Points")) {
        targets.push_back(lane.child("Target").attribute("parameter").value());
    }
    EXPECT_EQ(targets, (Strings{master.volumeId, master.panId}));
    // The last lane is the pan lane: REAPER's -1 becomes 1 on the normalized scale.
    EXPECT_EQ(PointTexts(master.lanesElement.last_child()), (Strings{"RealPoint 0 1 linear"}));
    // The root's MUTEENV is ignored without a warning; the width envelope is the one thing
    // reported.
    EXPECT_EQ(Warnings(*built), (Strings{"Width envelopes were not exported"}));
}

TEST(ExportEnvelopes, ClipsLaneIsAlwaysFirstAndDrawsItsIdWhenMade) {
    {
        SCOPED_TRACE("track with a Points lane");
        auto built = RunAutomation(OneTrack(Envelope("VOLENV2", {"PT 0 1 0"})));
        dawp::TrackOut& track = built->exporter.tracks.at(0);
        // The expected ids are counted from the current last id, so this test does not depend on
        // how many ids the skeleton and tracks use.
        const int before = built->exporter.lastId;
        // The clips lane is put in front of the Points lane that already exists, although its id
        // is the higher one. Position in the document and order of ids are independent.
        const pugi::xml_node clips = built->exporter.TrackClips(track);
        EXPECT_EQ(ChildNames(track.lanesElement), (Strings{"Clips", "Points"}));
        EXPECT_EQ(std::string(clips.attribute("id").value()), "id" + std::to_string(before + 1));
        EXPECT_EQ(built->exporter.TrackClips(track), clips);  // made once
        EXPECT_EQ(built->exporter.lastId, before + 1);
    }
    {
        SCOPED_TRACE("track without lanes");
        auto built = RunAutomation(OneTrack(""));
        dawp::TrackOut& track = built->exporter.tracks.at(0);
        const int before = built->exporter.lastId;
        // With no lanes yet, this one call makes two elements and draws two ids: first the track's
        // Lanes element, then the Clips inside it.
        const pugi::xml_node clips = built->exporter.TrackClips(track);
        EXPECT_EQ(std::string(track.lanesElement.attribute("id").value()),
                  "id" + std::to_string(before + 1));
        EXPECT_EQ(std::string(clips.attribute("id").value()), "id" + std::to_string(before + 2));
        // Later automation goes after the clips.
        std::vector<dawp::EnvPoint> points{{0, 1, 0}};
        // Calls the lane writer directly with a conversion that leaves values as they are. It must
        // append at the end, so that the clips lane keeps its first place.
        built->exporter.AddPoints(
            track, track.volumeId, "linear", points, [](double v) { return v; }, false);
        EXPECT_EQ(ChildNames(track.lanesElement), (Strings{"Clips", "Points"}));
    }
}

TEST(ExportEnvelopes, PointTimesAreBeatsUnderTheTempoMap) {
    // 60 bpm for the first 2 s (2 beats), then 120 bpm: 3 s is beat 4.
    const auto built =
        RunAutomation("TEMPO 60 4 4\n" + Envelope("TEMPOENVEX", {"PT 0 60 1", "PT 2 120 1"}) +
                      OneTrack(Envelope("VOLENV2", {"PT 1 1 0", "PT 3 1 0"})));
    // One point lies on each side of the tempo change. A constant 120 bpm would give beats 2 and
    // 6, a constant 60 bpm beats 1 and 3, so the pair 1 and 4 proves that both segments are used.
    EXPECT_EQ(PointTexts(built->Track(0).lanesElement.child("Points")),
              (Strings{"RealPoint 1 1 linear", "RealPoint 4 1 linear"}));
}

TEST(ExportEnvelopes, AnEmptyListStillWritesTheLaneWithItsTarget) {
    auto built = RunAutomation(OneTrack(""));
    dawp::TrackOut& track = built->exporter.tracks.at(0);
    // AddPoints does not check for an empty list; leaving out a lane without points is decided
    // before it is called, as the pan envelope with unusable points shows further down. A null
    // unit leaves out the attribute.
    built->exporter.AddPoints(
        track, track.muteId, nullptr, {}, [](double v) { return v; }, true);
    // The Points element is the last to draw an id, after the Lanes element that this call also
    // had to make, so its id equals lastId.
    EXPECT_EQ(ElementText(track.lanesElement.child("Points")),
              "<Points id=\"id" + std::to_string(built->exporter.lastId) +
                  "\"><Target parameter=\"" + track.muteId + "\"/></Points>");
}

// Project text from any program: numbers that are no finite values or do not fit an int must not
// become points (written as "0", or with a wrapped shape); the point is skipped and counted.
// Text that is no number at all keeps the reader's default, as for a missing token.
TEST(ExportEnvelopes, PointsWithUnusableNumbersAreSkippedAndCounted) {
    struct Row {
        const char* line;
        bool skipped;
    };
    // The shape 4294967297 is 2^32 + 1, which would wrap to 1 in 32 bits. The time 1e308 is a
    // finite double, but at two beats per second it becomes 2e308, above the largest double of
    // about 1.8e308, so the check has to cover the converted time as well.
    const Row rows[] = {
        {"PT inf 0.3 0", true},
        {"PT -INF 0.3 0", true},
        {"PT nan 0.3 0", true},
        {"PT 1e999 0.3 0", true},
        {"PT 1 NaN 0", true},
        {"PT 1 -1e400 0", true},
        {"PT 1 0.3 4294967297", true},            // would read as shape 1 (hold)
        {"PT 1 0.3 99999999999999999999", true},  // would read as shape -1
        {"PT 1 0.3 -2147483649", true},
        {"PT 1e308 0.3 0", true},  // finite seconds, but no finite number of beats
        {"PT 1 0.3 2147483647", false},
        {"PT 1 0.3", false},
        {"PT abc 0.3 0", false},  // no number: time 0, as when missing
        {"PT 1 0.3 x", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // The line under test stands between two good points, so a lane exists in either case and
        // the number of points shows whether the line was skipped.
        const auto built =
            RunAutomation(OneTrack(Envelope("VOLENV2", {"PT 5 0.5 0", row.line, "PT 6 0.6 0"})));
        const pugi::xml_node lane = built->Track(0).lanesElement.child("Points");
        const Strings points = PointTexts(lane);
        EXPECT_EQ(points.size(), row.skipped ? 2u : 3u);
        for (const std::string& p : points) EXPECT_EQ(p.find("inf"), std::string::npos);
        const Strings warnings = Warnings(*built);
        if (row.skipped) {
            EXPECT_EQ(warnings, (Strings{kBadPoint}));
        } else {
            // The largest int is a valid number but no known shape, so that row may add the
            // warning about curves. The check allows it and still rules out the warning about bad
            // points.
            EXPECT_TRUE(warnings.empty() || warnings == Strings{kCurved});
        }
    }

    // Only unusable points: no lane, since the envelope has no point left.
    const auto built = RunAutomation(OneTrack(Envelope("PANENV2", {"PT nan 1 0", "PT 1 inf 0"})));
    EXPECT_FALSE(built->Track(0).lanesElement);
    EXPECT_EQ(Warnings(*built), (Strings{std::string(kBadPoint) + " (2x)"}));
}

TEST(ExportEnvelopes, ConversionThatGivesNoNumberSkipsThePoint) {
    auto built = RunAutomation(OneTrack(""));
    dawp::TrackOut& track = built->exporter.tracks.at(0);
    // These inputs are finite and pass as read; the conversion is what fails. The logarithm of -1
    // is not a number, while 1 gives 0 and 4 gives about 12.04 at 2 s, which is beat 4.
    const std::vector<dawp::EnvPoint> points{{0, 1, 0}, {1, -1, 0}, {2, 4, 0}};
    built->exporter.AddPoints(
        track, track.volumeId, "linear", points, [](double v) { return 20 * std::log10(v); },
        false);
    EXPECT_EQ(PointTexts(track.lanesElement.child("Points")),
              (Strings{"RealPoint 0 0 linear", "RealPoint 4 12.041199826559248 linear"}));
    EXPECT_EQ(Warnings(*built), (Strings{kBadPoint}));
}

TEST(ExportEnvelopes, WholeExportCarriesLanesAndWarnings) {
    dawp::ExportReport report;
    const std::string xml = automationtest::ExportProjectXml(
        automationtest::Project(Envelope("MASTERVOLENV2", {"PT 0 1 0", "PT 1 0.5 2"}) +
                                OneTrack(Envelope("MUTEENV", {"PT 0 0 0", "PT 1 1 0"}) +
                                         Envelope("WIDTHENV2", {"PT 0 1 0"}))),
        report);
    // The saved document is indented text with a blank before "/>", unlike the raw element text
    // compared in the tests above. The mute point at 1 s with value 1 is a track that plays, hence
    // false at beat 2.
    EXPECT_NE(xml.find("<BoolPoint time=\"2\" value=\"false\" />"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<RealPoint time=\"2\" value=\"0.5\" interpolation=\"linear\" />"),
              std::string::npos)
        << xml;
    // The curve comes from the master and the width envelope from the track; both end up in the
    // one report of the export, in byte order.
    EXPECT_EQ(report.warnings, (Strings{kCurved, "Width envelopes were not exported"}));
}

}  // namespace
