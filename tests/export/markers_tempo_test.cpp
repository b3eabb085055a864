// Tempo, time signature and markers on export: the Transport's values, the tempo map, tempo and
// time-signature automation, markers and regions, unusable numbers, and the facts of real songs.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "export/automation_test_support.h"
#include "export/export_test_support.h"
#include "export/exporter.h"
#include "export/structure_test_support.h"

namespace {

using automationtest::Arrangement;
using automationtest::Envelope;
using automationtest::RunAutomation;
using automationtest::Warnings;
using structuretest::Attributes;
using structuretest::ChildNames;
using structuretest::ElementText;

using Strings = std::vector<std::string>;

const char kRegions[] =
    "Regions were exported as markers at their start (DAWproject has no regions)";
const char kCurvedTempo[] = "Curved tempo changes were exported as linear";
const char kBadTempoPoint[] = "Tempo points with a non-finite or out-of-range number were skipped";
const char kBadMarker[] = "Markers with a non-finite or out-of-range number were skipped";
const char kBadSignature[] =
    "Time signature changes with an out-of-range numerator or denominator were skipped";

pugi::xml_node Transport(const structuretest::Built& built) {
    return built.output.project.child("Project").child("Transport");
}

// "time name [color]" of every Marker.
Strings MarkerTexts(const structuretest::Built& built) {
    Strings out;
    for (pugi::xml_node m : Arrangement(built).child("Markers").children()) {
        std::string text = std::string(m.name()) + " " + m.attribute("time").value() + " '" +
                           m.attribute("name").value() + "'";
        if (m.attribute("color")) text += std::string(" ") + m.attribute("color").value();
        out.push_back(text);
    }
    return out;
}

// A TimeSignature element's "numerator/denominator".
std::string SignatureText(pugi::xml_node signature) {
    return std::string(signature.attribute("numerator").value()) + "/" +
           signature.attribute("denominator").value();
}

TEST(ExportTempo, TransportValuesFromTheTempoLine) {
    struct Row {
        const char* body;
        const char* tempo;
        const char* signature;  // "numerator/denominator"
    };
    const Row rows[] = {
        {"", "120", "4/4"},
        {"TEMPO 98.5 7 8\n", "98.5", "7/8"},
        {"TEMPO 0 4 4\n", "120", "4/4"},
        {"TEMPO -5 3 4\n", "120", "3/4"},
        {"TEMPO 0.5 4 4\n", "120", "4/4"},  // the tempo map holds it as 120 too
        {"TEMPO 1 4 4\n", "1", "4/4"},
        {"TEMPO nan 0 -2\n", "120", "4/4"},
        {"TEMPO 120.000000 4.000000\n", "120", "4/4"},                    // an old project's line
        {"TEMPO 1000 4294967299 99999999999999999999\n", "1000", "4/4"},  // no wrapped 3 or -1
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        const auto built = RunAutomation(row.body);
        const pugi::xml_node transport = Transport(*built);
        EXPECT_EQ(Attributes(transport.child("Tempo")),
                  std::string("unit=\"bpm\" min=\"20\" max=\"960\" value=\"") + row.tempo +
                      "\" id=\"id1\"");
        const pugi::xml_node signature = transport.child("TimeSignature");
        EXPECT_EQ(SignatureText(signature), row.signature);
        EXPECT_EQ(std::string(signature.attribute("id").value()), "id2");
        EXPECT_EQ(ChildNames(Arrangement(*built)), (Strings{"Lanes"}));
        EXPECT_TRUE(Warnings(*built).empty());
        // The beats are counted at the tempo the Transport states.
        EXPECT_DOUBLE_EQ(built->exporter.tempoMap.ToBeats(60), std::stod(row.tempo));
    }
}

// REAPER's signature code holds any numerator and denominator up to 65535, the format's and the
// import's up to 255: above that a Transport value is written as 4, and a change is skipped, both
// counted (REAPER text with 99999/7 would come back from the import as 4/7 without a word).
TEST(ExportTempo, SignaturesAbove255AreCounted) {
    const std::string kTooLarge =
        "A time signature numerator or denominator above 255 was written as 4";
    struct Row {
        std::string body;
        const char* signature;  // the Transport's "numerator/denominator"
        Strings warnings;
    };
    const Row rows[] = {
        {"TEMPO 120 255 255\n", "255/255", {}},
        {"TEMPO 120 99999 7\n", "4/7", {kTooLarge}},
        {"TEMPO 120 3 256\n", "3/4", {kTooLarge}},
        {"TEMPO 120 4 4\n" + Envelope("TEMPOENVEX", {"PT 0 120 1 16777472", "PT 2 90 1 262400"}),
         "4/4",
         {std::string(kBadSignature) + " (2x)"}},  // 256/256 at the start, 256/4 later
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        const auto built = RunAutomation(row.body);
        const pugi::xml_node signature = Transport(*built).child("TimeSignature");
        EXPECT_EQ(SignatureText(signature), row.signature);
        EXPECT_FALSE(Arrangement(*built).child("TimeSignatureAutomation"));
        EXPECT_EQ(Warnings(*built), row.warnings);
    }
}

TEST(ExportTempo, OnePointAtTheStartIsTheTransportTempoOnly) {
    const auto built =
        RunAutomation("TEMPO 120 4 4\n" + Envelope("TEMPOENVEX", {"ACT 0 -1", "PT 0 90 1"}));
    EXPECT_EQ(std::string(Transport(*built).child("Tempo").attribute("value").value()), "90");
    EXPECT_EQ(ChildNames(Arrangement(*built)), (Strings{"Lanes"}));
    EXPECT_DOUBLE_EQ(built->exporter.tempoMap.ToBeats(60), 90);
}

TEST(ExportTempo, OneLaterPointIsAutomation) {
    // The tempo map holds the first point's tempo from the start: 2 s at 90 bpm is 3 beats.
    const auto built = RunAutomation("TEMPO 120 4 4\n" + Envelope("TEMPOENVEX", {"PT 2 90 1"}));
    EXPECT_EQ(std::string(Transport(*built).child("Tempo").attribute("value").value()), "120");
    EXPECT_EQ(ElementText(Arrangement(*built).child("TempoAutomation")),
              "<TempoAutomation id=\"id10\" unit=\"bpm\"><Target parameter=\"id1\"/>"
              "<RealPoint time=\"3\" value=\"90\" interpolation=\"hold\"/></TempoAutomation>");
}

TEST(ExportTempo, ShapesGiveInterpolationsRampsAndOneCurveWarning) {
    // 60 ramping to 120 over 2 s, linearly in beats: 2 / ln 2 beats. Then a curve, treated as a
    // ramp from 120 down to 60 over the next 2 s: as many beats again. Then 60 held.
    const auto built =
        RunAutomation(Envelope("TEMPOENVEX", {"PT 0 60 0", "PT 2 120 2", "PT 4 60 1"}));
    const dawp::TempoMap& map = built->exporter.tempoMap;
    const double ramp = 2 / std::log(2.0);
    EXPECT_NEAR(map.ToBeats(2), ramp, 1e-9);
    EXPECT_NEAR(map.ToBeats(4), 2 * ramp, 1e-9);
    EXPECT_NEAR(map.ToBeats(5), 2 * ramp + 1, 1e-9);
    Strings interpolations;
    std::vector<double> times;
    for (pugi::xml_node p : Arrangement(*built).child("TempoAutomation").children("RealPoint")) {
        interpolations.push_back(std::string(p.attribute("value").value()) + " " +
                                 p.attribute("interpolation").value());
        times.push_back(p.attribute("time").as_double());
    }
    EXPECT_EQ(interpolations, (Strings{"60 linear", "120 linear", "60 hold"}));
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[0], 0);
    EXPECT_NEAR(times[1], ramp, 1e-12);
    EXPECT_NEAR(times[2], 2 * ramp, 1e-12);
    EXPECT_EQ(std::string(Transport(*built).child("Tempo").attribute("value").value()), "60");
    EXPECT_EQ(Warnings(*built), (Strings{kCurvedTempo}));
}

TEST(ExportTempo, TimeSignatureChanges) {
    struct Row {
        const char* name;
        std::string body;
        const char* transport;  // "n/d"
        Strings points;         // "time n/d"
    };
    const Row rows[] = {
        {"3/4 at the start", Envelope("TEMPOENVEX", {"PT 0 120 1 262147"}), "3/4", {"0 3/4"}},
        {"change at 4 s in 4/4",
         "TEMPO 120 4 4\n" + Envelope("TEMPOENVEX", {"PT 4 120 1 458760"}),
         "4/4",
         {"0 4/4", "8 8/7"}},
        {"transport from the line when the first change is later",
         "TEMPO 120 6 8\n" + Envelope("TEMPOENVEX", {"PT 0 120 1", "PT 2 120 1 196613"}),
         "6/8",
         {"0 6/8", "4 5/3"}},
        {"no code, or a code of 0 or below",
         Envelope("TEMPOENVEX", {"PT 0 120 1 0", "PT 2 120 1 -5"}),
         "4/4",
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto built = RunAutomation(row.body);
        const pugi::xml_node signature = Transport(*built).child("TimeSignature");
        EXPECT_EQ(SignatureText(signature), row.transport);
        const pugi::xml_node lane = Arrangement(*built).child("TimeSignatureAutomation");
        EXPECT_EQ(static_cast<bool>(lane), !row.points.empty());
        if (!lane) continue;
        EXPECT_EQ(std::string(lane.child("Target").attribute("parameter").value()), "id2");
        EXPECT_EQ(lane.attribute("unit").empty(), true);
        Strings points;
        for (pugi::xml_node p : lane.children("TimeSignaturePoint")) {
            points.push_back(std::string(p.attribute("time").value()) + " " +
                             p.attribute("numerator").value() + "/" +
                             p.attribute("denominator").value());
        }
        EXPECT_EQ(points, row.points);
    }
}

TEST(ExportMarkers, RegionsBecomeMarkersAtTheirStart) {
    const auto built = RunAutomation(
        "MARKER 1 10 Verse 1 0 1 R\n"
        "MARKER 1 20 \"\" 1 0 1 R\n"
        "MARKER 1 20 Chorus 1 0 1 R\n"  // the same number again, after the first region ended
        "MARKER 1 30 \"\" 1\n"
        "MARKER 2 4 \"\" 0\n"           // a plain marker without a name
        "MARKER 3 4 Same 0 20128273\n"  // at the same time, colour bits set
        "MARKER 4 1 Early 0 1122867\n"  // colour without the flag bit: no colour
        "MARKER 5 40 \"\" 1 0\n");      // a region opened by a nameless line, never closed
    EXPECT_EQ(MarkerTexts(*built),
              (Strings{"Marker 2 'Early'", "Marker 8 ''", "Marker 8 'Same' #112233",
                       "Marker 20 'Verse'", "Marker 40 'Chorus'", "Marker 80 ''"}));
    EXPECT_EQ(Warnings(*built), (Strings{kRegions}));
    EXPECT_EQ(std::string(Arrangement(*built).child("Markers").attribute("id").value()), "id10");
}

TEST(ExportMarkers, OrderOfArrangementChildrenAndIds) {
    const auto built =
        RunAutomation("MARKER 1 2 A 0\n" +
                      Envelope("TEMPOENVEX", {"PT 0 120 1 262148", "PT 4 100 1"}) + "<TRACK\n>\n");
    const pugi::xml_node arrangement = Arrangement(*built);
    EXPECT_EQ(ChildNames(arrangement),
              (Strings{"Lanes", "Markers", "TempoAutomation", "TimeSignatureAutomation"}));
    // The track's structure ids (Track, Channel, Mute, Pan, Volume) come first: id10 to id14.
    EXPECT_EQ(std::string(arrangement.child("Markers").attribute("id").value()), "id15");
    EXPECT_EQ(std::string(arrangement.child("TempoAutomation").attribute("id").value()), "id16");
    EXPECT_EQ(std::string(arrangement.child("TimeSignatureAutomation").attribute("id").value()),
              "id17");
}

TEST(ExportMarkers, NoMarkerLinesNoMarkersElement) {
    const auto built = RunAutomation("MARKERS_FOLLOW 1\n");
    EXPECT_FALSE(Arrangement(*built).child("Markers"));
    EXPECT_TRUE(Warnings(*built).empty());
}

TEST(ExportMarkers, NamesEnterTheXmlAsText) {
    const auto built = RunAutomation("MARKER 1 0 \"a<b>&\x1b\xff\" 0\n");
    EXPECT_EQ(MarkerTexts(*built), (Strings{"Marker 0 'a<b>&\xef\xbf\xbd'"}));
}

// Lines from any program: numbers that are no finite values or do not fit their type skip the
// marker or tempo point with a counted warning instead of placing it with a made-up value.
TEST(ExportMarkers, UnusableNumbersSkipTheMarker) {
    struct Row {
        const char* line;
        bool skipped;
    };
    const Row rows[] = {
        {"MARKER 7 inf Bad 0", true},
        {"MARKER 7 nan Bad 0", true},
        {"MARKER 7 1e999 Bad 0", true},
        {"MARKER 7 1e308 Bad 0", true},  // no finite number of beats
        {"MARKER 7 3 Bad 4294967296", true},
        {"MARKER 7 3 Bad 0 99999999999", true},
        {"MARKER 99999999999 3 Bad 1", true},     // a region's number too wide for an int
        {"MARKER 99999999999 3 Fine 0", false},   // a marker's number is not used
        {"MARKER 7 3 Fine 0 4294967295", false},  // a colour written unsigned
        {"MARKER 7 3 Fine 4294967294", false},    // flags written unsigned, bit 0 clear
        {"MARKER 7 x Fine 0", false},             // no number: time 0
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const auto built = RunAutomation(std::string(row.line) + "\nMARKER 8 1 Kept 0\n");
        const Strings markers = MarkerTexts(*built);
        ASSERT_EQ(markers.size(), row.skipped ? 1u : 2u);
        EXPECT_NE(std::find(markers.begin(), markers.end(), "Marker 2 'Kept'"), markers.end());
        if (row.skipped) {
            EXPECT_EQ(Warnings(*built), (Strings{kBadMarker}));
        } else {
            EXPECT_TRUE(Warnings(*built).empty());
        }
    }

    // Every marker unusable: no Markers element, and no region warning either.
    const auto built = RunAutomation("MARKER 1 nan Verse 1\n");
    EXPECT_FALSE(Arrangement(*built).child("Markers"));
    EXPECT_EQ(Warnings(*built), (Strings{kBadMarker}));
}

TEST(ExportTempo, UnusableNumbersSkipTheTempoPointOrItsSignature) {
    struct Row {
        const char* line;
        Strings tempoPoints;  // "time value"
        Strings signaturePoints;
        Strings warnings;
    };
    const Row rows[] = {
        {"PT inf 90 1", {"0 120"}, {}, {kBadTempoPoint}},
        {"PT 2 nan 1", {"0 120"}, {}, {kBadTempoPoint}},
        {"PT 2 1e999 1 262148", {"0 120"}, {}, {kBadTempoPoint}},
        {"PT 2 90 4294967297", {"0 120"}, {}, {kBadTempoPoint}},
        {"PT 1e308 90 1", {"0 120"}, {}, {kBadTempoPoint}},
        // The tempo change stays; only the signature is dropped.
        {"PT 2 90 1 99999999999", {"0 120", "4 90"}, {}, {kBadSignature}},
        {"PT 2 90 1 65536", {"0 120", "4 90"}, {}, {kBadSignature}},  // 0/1
        {"PT 2 90 1 7", {"0 120", "4 90"}, {}, {kBadSignature}},      // 7/0
        {"PT 2 90 1 196613", {"0 120", "4 90"}, {"0 4/4", "4 5/3"}, {}},
        // Tempos the tempo map would hold as 120: writing them would state another tempo than
        // the one every beat was placed with.
        {"PT 2 0 1", {"0 120"}, {}, {kBadTempoPoint}},
        {"PT 2 -5 1 262148", {"0 120"}, {}, {kBadTempoPoint}},
        {"PT 2 0.5 0", {"0 120"}, {}, {kBadTempoPoint}},
        {"PT 2 1 1", {"0 120", "4 1"}, {}, {}},
        {"PT 2 x 1", {"0 120", "4 120"}, {}, {}},  // no number: the current tempo
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const auto built = RunAutomation(Envelope("TEMPOENVEX", {"PT 0 120 1", row.line}));
        Strings tempo;
        for (pugi::xml_node p :
             Arrangement(*built).child("TempoAutomation").children("RealPoint")) {
            tempo.push_back(std::string(p.attribute("time").value()) + " " +
                            p.attribute("value").value());
        }
        Strings signature;
        for (pugi::xml_node p :
             Arrangement(*built).child("TimeSignatureAutomation").children("TimeSignaturePoint")) {
            signature.push_back(std::string(p.attribute("time").value()) + " " +
                                p.attribute("numerator").value() + "/" +
                                p.attribute("denominator").value());
        }
        // One point left at the start writes no automation.
        if (tempo.empty()) tempo.push_back("0 120");
        EXPECT_EQ(tempo, row.tempoPoints);
        EXPECT_EQ(signature, row.signaturePoints);
        EXPECT_EQ(Warnings(*built), row.warnings);
    }
}

TEST(ExportTempo, AStartPointWithoutAUsableTempoLeavesTheTransportToTheNextOne) {
    // Written as it stands, the first point would give the Transport a tempo of 0 while every
    // beat is counted at 90.
    const auto built =
        RunAutomation("TEMPO 100 4 4\n" + Envelope("TEMPOENVEX", {"PT 0 0 1", "PT 0 90 1"}));
    EXPECT_EQ(std::string(Transport(*built).child("Tempo").attribute("value").value()), "90");
    EXPECT_DOUBLE_EQ(built->exporter.tempoMap.ToBeats(60), 90);
    EXPECT_EQ(ChildNames(Arrangement(*built)), (Strings{"Lanes"}));
    EXPECT_EQ(Warnings(*built), (Strings{kBadTempoPoint}));
}

// Real songs saved by REAPER.
TEST(ExportMarkers, FactsOfRealSongs) {
    struct Row {
        const char* file;
        const char* tempo;
        Strings markers;
        bool regions;
    };
    const Row rows[] = {
        // Five regions at 64 bpm: 3.75 s is 4 beats.
        {"rpp/exvertus_test_track.rpp",
         "64",
         {"Marker 0 'Pickup'", "Marker 4 'A Loop'", "Marker 48 'A2 Loop'", "Marker 68 'B Loop'",
          "Marker 96 'Fadeout'"},
         true},
        // A nameless marker, then a nameless region from 4 s to 6 s.
        {"rpp/owlplug_advanced.rpp", "120", {"Marker 4 ''", "Marker 8 ''"}, true},
        {"rpp/griffin_with-external-files.rpp", "205", {}, false},
        {"rpp/rppp_vst-line-endings.RPP", "91", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string text = exporttest::ReadText(exporttest::CorpusPath(row.file));
        ASSERT_FALSE(text.empty());
        dawp::ExportReport report;
        const std::string xml = automationtest::ExportProjectXml(text, report);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(xml.c_str()));
        const pugi::xml_node project = doc.child("Project");
        EXPECT_EQ(std::string(project.child("Transport").child("Tempo").attribute("value").value()),
                  row.tempo);
        Strings markers;
        for (pugi::xml_node m : project.child("Arrangement").child("Markers").children()) {
            markers.push_back(std::string(m.name()) + " " + m.attribute("time").value() + " '" +
                              m.attribute("name").value() + "'");
        }
        EXPECT_EQ(markers, row.markers);
        EXPECT_EQ(std::find(report.warnings.begin(), report.warnings.end(), kRegions) !=
                      report.warnings.end(),
                  row.regions);
        // These songs keep their tempo envelope empty: no tempo automation.
        EXPECT_FALSE(project.child("Arrangement").child("TempoAutomation"));
    }
}

TEST(ExportEnvelopes, RealSongEnvelopes) {
    // The master volume of exvertus_test_track: four points, the first of a curved shape.
    dawp::ExportReport report;
    const std::string xml = automationtest::ExportProjectXml(
        exporttest::ReadText(exporttest::CorpusPath("rpp/exvertus_test_track.rpp")), report);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    const pugi::xml_node project = doc.child("Project");
    const std::string masterVolume = project.child("Structure")
                                         .child("Track")
                                         .child("Channel")
                                         .child("Volume")
                                         .attribute("id")
                                         .value();
    const std::string masterTrack =
        project.child("Structure").child("Track").attribute("id").value();
    const pugi::xml_node masterLanes =
        project.child("Arrangement")
            .child("Lanes")
            .find_child_by_attribute("Lanes", "track", masterTrack.c_str());
    const pugi::xml_node lane = masterLanes.child("Points");
    EXPECT_EQ(std::string(lane.child("Target").attribute("parameter").value()), masterVolume);
    Strings points;
    for (pugi::xml_node p : lane.children("RealPoint")) {
        points.push_back(std::string(p.attribute("time").value()) + " " +
                         p.attribute("value").value());
    }
    // 64 bpm: 3.75 s = 4 beats, 93.75 s = 100 beats, 106.875 s = 114 beats.
    EXPECT_EQ(points, (Strings{"0 0", "4 1", "100 1", "114 0"}));
    EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(),
                        "Curved envelope segments were exported as linear"),
              report.warnings.end());
}

}  // namespace
