// Automation lanes: each Points lane follows its target to an envelope of the right kind and
// scale, inside and outside clips, with the counted warnings for lanes that cannot be converted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "import/convert.h"
#include "import/converter.h"
#include "import/converter_fixture.h"
#include "support/test_support.h"

namespace dawp {
namespace {

// Builds a small DAWproject document around a string of lanes, converts it in memory and compares
// the resulting envelopes and warnings with expected text. Project supplies the fixed tracks and
// parameter ids, Lane writes a Points element aimed at one of those ids, and Check runs a table of
// rows through conversion, Envelopes and NewWarnings. Later tests follow automation further, into
// the written project lines and the post-load envelopes, and through archives of the corpus.
// Expected times are in seconds while lanes are in beats, so at 120 bpm a point at beat 4 is
// expected at 2.
const char kUnknownParameter[] = "Automation of an unknown parameter was skipped";
const char kUnconvertedTarget[] =
    "Automation of device on/off switches and of devices that were not converted was skipped";
const char kMasterMute[] = "Master mute automation is not converted";

const char kClass[] = "000102030405060708090A0B0C0D0E0F";

// 120 bpm; a master, track A with devices, a send to B and its own volume, pan and mute, and
// track B. `lanes` goes inside the arrangement's lanes (in beats).
std::string Project(const std::string& lanes, const std::string& application = "Test") {
    // The ids given here are what the lanes target, and the device order fixes the fx numbers in
    // the expected text: the VST2 plug-in is fx0, the VST3 plug-in fx1 and the compressor fx2.
    // Inserting a device or parameter before these shifts the numbers in the rows below. The
    // application name is a parameter because the scale of send levels depends on it.
    return "<Project version='1.0'><Application name='" + application +
           "' version='1.0'/>"
           "<Transport><Tempo unit='bpm' value='120' id='tempo'/>"
           "<TimeSignature numerator='4' denominator='4' id='sig'/></Transport><Structure>"
           "<Track id='tm' name='Master'><Channel id='m' role='master'>"
           "<Volume id='mv' unit='linear' value='1'/><Pan id='mp' unit='normalized' value='0.5'/>"
           "<Mute id='mm' value='false'/></Channel></Track>"
           "<Track id='ta' name='A'><Channel id='a'><Devices>"
           "<Vst2Plugin deviceName='V2' deviceID='1234'><Parameters>"
           "<RealParameter id='v2p' parameterID='5' unit='decibel' min='-60' max='6'/>"
           "</Parameters></Vst2Plugin>"
           "<Vst3Plugin deviceName='V3' deviceID='" +
           kClass +
           "'><Parameters>"
           "<RealParameter id='v3p' parameterID='42' min='0' max='10'/>"
           "<BoolParameter id='v3b' parameterID='43'/>"
           "<IntegerParameter id='v3i' parameterID='44' count='5'/>"
           "<RealParameter id='v3pc' parameterID='45' unit='percent'/>"
           "<RealParameter id='v3h' parameterID='46' min='-1e308' max='1e308'/>"
           "</Parameters></Vst3Plugin>"
           "<Compressor deviceName='C'><Threshold id='th' value='-30' unit='decibel'/></Compressor>"
           "<SomeDevice deviceName='Own'><Parameters><RealParameter id='own'/></Parameters>"
           "</SomeDevice>"
           "</Devices><Sends><Send destination='b'><Volume id='sv' unit='linear' max='1' "
           "value='0.5'/>"
           "<Pan id='sp' unit='normalized' value='0.5'/></Send></Sends>"
           "<Volume id='av' unit='linear' min='0' max='2' value='1'/>"
           "<Pan id='ap' unit='normalized' min='0' max='1' value='0.5'/>"
           "<Mute id='am' value='false'/></Channel></Track>"
           "<Track id='tb' name='B'><Channel id='b'><Volume id='bv' unit='decibel' value='0'/>"
           "</Channel></Track>"
           "</Structure><Arrangement><Lanes timeUnit='beats'>" +
           lanes + "</Lanes></Arrangement></Project>";
}

// A lane on `target` holding `points`; `attributes` go on the Points element.
std::string Lane(const std::string& target, const std::string& points,
                 const std::string& attributes = "") {
    // Both strings are pasted in unescaped, so attribute values must use single quotes and hold no
    // markup. An empty target still writes a Target element, with an empty parameter; a lane with
    // no Target at all has to be written out by hand.
    return "<Points " + attributes + "><Target parameter='" + target + "'/>" + points + "</Points>";
}

// Rounding to four decimals keeps the expected text short and free of floating-point noise: -6 dB
// is a gain of 0.501187..., which prints as 0.5012.
std::string Num(double x) { return FormatDouble(std::round(x * 1e4) / 1e4); }

std::string Points(const std::vector<EnvPoint>& points) {
    std::string text;
    // One point reads time:value:shape. In the rows below, shape 0 belongs to linear points and
    // shape 1 to points that hold their value.
    for (const EnvPoint& p : points)
        text += " " + Num(p.time) + ":" + Num(p.value) + ":" + std::to_string(p.shape);
    return text;
}

// Every envelope that holds points, one line each, points in stored order.
std::string Envelopes(const Converter& c) {
    std::string text;
    auto add = [&](const std::string& name, const std::vector<EnvPoint>& points) {
        // Envelopes without points leave no line, so an empty expected string states that no
        // envelope at all received a point, not just the targeted one.
        if (!points.empty()) text += name + Points(points) + "\n";
    };
    auto track = [&](const std::string& name, const Track& t) {
        add(name + ".vol", t.volumeEnvelope.points);
        add(name + ".pan", t.panEnvelope.points);
        add(name + ".mute", t.muteEnvelope.points);
        // A send is recorded on the track that receives it, so automation of A's send to B shows
        // up as B.recv0, not under A.
        for (size_t r = 0; r < t.receives.size(); ++r) {
            add(name + ".recv" + std::to_string(r) + ".vol", t.receives[r].volumeEnvelope.points);
            add(name + ".recv" + std::to_string(r) + ".pan", t.receives[r].panEnvelope.points);
        }
        // The parameter number is its place in the fx record, counting parameters that have no
        // points. A lane on v3h alone therefore prints as A.fx1.4.
        for (size_t f = 0; f < t.fx.size(); ++f)
            for (size_t p = 0; p < t.fx[f].params.size(); ++p)
                add(name + ".fx" + std::to_string(f) + "." + std::to_string(p),
                    t.fx[f].params[p].points);
    };
    // The master is kept apart from the track list, so it needs its own call; its line comes
    // first.
    track(c.master.name, c.master);
    for (const Track& t : c.tracks) track(t.name, t);
    return text;
}

// The warnings of a conversion less those the project itself gives without any lane.
std::string NewWarnings(const ConvertReport& report, const std::set<std::string>& base) {
    std::string text;
    // Whole strings are compared, count suffix included. If a lane raised the count of a warning
    // the bare project already gives, the text would differ from the base and be listed as new.
    for (const std::string& w : report.warnings)
        if (!base.count(w)) text += w + "\n";
    return text;
}

std::set<std::string> BaseWarnings() {
    Imported base(Project(""), true);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns a set.
    EXPECT_TRUE(base.ok) << base.error;
    return std::set<std::string>(base.report.warnings.begin(), base.report.warnings.end());
}

struct Row {
    const char* name;
    std::string lanes;
    std::string envelopes;
    std::string warnings;
};

// The base warnings come from a project with no lanes and the default application name, even when
// the rows use another one. A warning that depends on the application would therefore appear as
// new in every row.
void Check(const std::vector<Row>& rows, const std::string& application = "Test") {
    const std::set<std::string> base = BaseWarnings();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Imported imported(Project(row.lanes, application), true);
        // A failed conversion returns from Check, so the rows after it are not run; a mismatch in
        // envelopes or warnings lets the loop go on.
        ASSERT_TRUE(imported.ok) << imported.error;
        EXPECT_EQ(Envelopes(imported.converter), row.envelopes);
        EXPECT_EQ(NewWarnings(imported.report, base), row.warnings);
    }
}

TEST(ImportAutomation, TrackLanes) {
    // Pan changes sign and range: normalized 1 (right) becomes -1, 0.5 becomes 0 and 0 (left)
    // becomes 1. Mute is inverted, with true stored as 0 and false as 1, and holds whatever
    // interpolation the point asks for. A gain of 10000 dB is 10^500, beyond a double, so that
    // point vanishes and its neighbour stays. Warnings count lanes, not points: the two master
    // mute lanes hold three points and give (2x).
    Check({
        {"volume in decibel", Lane("av", "<RealPoint time='0' value='-6'/>", "unit='decibel'"),
         "A.vol 0:0.5012:0\n", ""},
        {"volume in linear, as real writers put it, linear and hold",
         Lane("av",
              "<RealPoint time='0' value='0.25' interpolation='linear'/>"
              "<RealPoint time='2' value='0.5' interpolation='hold'/>",
              "unit='linear'"),
         "A.vol 0:0.25:0 1:0.5:1\n", ""},
        {"pan in normalized: right, centre, left",
         Lane("ap",
              "<RealPoint time='0' value='1'/><RealPoint time='1' value='0.5'/>"
              "<RealPoint time='2' value='0'/>",
              "unit='normalized'"),
         "A.pan 0:-1:0 0.5:0:0 1:1:0\n", ""},
        {"mute as BoolPoints",
         Lane("am", "<BoolPoint time='0' value='true'/><BoolPoint time='4' value='false'/>"),
         "A.mute 0:0:1 2:1:1\n", ""},
        {"mute from a linear RealPoint still holds",
         Lane("am", "<RealPoint time='0' value='0.7' interpolation='linear'/>"), "A.mute 0:0:1\n",
         ""},
        {"integer and enumeration points hold their value",
         Lane("av", "<IntegerPoint time='0' value='2'/><EnumPoint time='2' value='1'/>",
              "unit='linear'"),
         "A.vol 0:2:1 1:1:1\n", ""},
        {"a point before the start outside any clip is at 0",
         Lane("av", "<RealPoint time='-1' value='1'/>"), "A.vol 0:1:0\n", ""},
        {"malformed points are skipped silently",
         Lane("av",
              "<RealPoint value='1'/><RealPoint time='x' value='1'/><RealPoint time='1'/>"
              "<RealPoint time='2' value='y'/><RealPoint time='nan' value='1'/>"
              "<RealPoint time='4' value='inf'/><RealPoint time='6' value='0.5'/>"),
         "A.vol 3:0.5:0\n", ""},
        {"values that overflow count as absent",
         Lane("av", "<RealPoint time='0' value='10000'/><RealPoint time='2' value='-6'/>",
              "unit='decibel'"),
         "A.vol 1:0.5012:0\n", ""},
        {"times that overflow count as absent",
         "<Clips><Clip time='10'><Lanes>" +
             Lane("av", "<RealPoint time='1.7e308' value='1'/><RealPoint time='0' value='1'/>") +
             "</Lanes></Clip></Clips>",
         "A.vol 5:1:0\n", ""},
        {"the master's volume", Lane("mv", "<RealPoint time='0' value='0.5'/>"),
         "Master.vol 0:0.5:0\n", ""},
        {"the master's mute, once per lane",
         Lane("mm", "<BoolPoint time='0' value='true'/><BoolPoint time='2' value='false'/>") +
             Lane("mm", "<BoolPoint time='0' value='true'/>"),
         "", std::string(kMasterMute) + " (2x)\n"},
        {"an unknown parameter, once per lane",
         Lane("nowhere", "<RealPoint time='0' value='1'/><RealPoint time='1' value='1'/>") +
             Lane("", "<RealPoint time='0' value='1'/>") +
             "<Points><RealPoint time='0' value='1'/></Points>",
         "", std::string(kUnknownParameter) + " (3x)\n"},
        {"tempo and signature lanes are passed over",
         Lane("tempo", "<RealPoint time='0' value='120'/>") +
             Lane("sig", "<RealPoint time='0' value='3'/>"),
         "", ""},
    });
}

TEST(ImportAutomation, SendAndDeviceLanes) {
    // Plug-in values are scaled to 0..1 over the parameter's range and clamped. For v2p, 0 dB in
    // -60..6 is 60/66 = 0.9091; for v3p, 20 in 0..10 becomes 1; for v3i, 2 with a count of 5 is
    // 2/4 = 0.5. A unit on the lane overrides the parameter's own, and two lanes on one parameter
    // join in one envelope. The range of v3h, 2e308, overflows to infinity, so its first value
    // yields no number. The compressor's threshold stays in decibels.
    Check({
        {"send volume and pan",
         Lane("sv", "<RealPoint time='0' value='0.5'/>") +
             Lane("sp", "<RealPoint time='0' value='1'/>"),
         "B.recv0.vol 0:0.5:0\nB.recv0.pan 0:-1:0\n", ""},
        {"a VST2 parameter in its own unit", Lane("v2p", "<RealPoint time='0' value='0'/>"),
         "A.fx0.0 0:0.9091:0\n", ""},
        {"plug-in parameters: range, bool, count, percent, lane unit, BoolPoint",
         Lane("v3p", "<RealPoint time='0' value='5'/><RealPoint time='2' value='20'/>") +
             Lane("v3b", "<RealPoint time='0' value='0.4'/><RealPoint time='2' value='0.6'/>") +
             Lane("v3i", "<RealPoint time='0' value='2'/>") +
             Lane("v3pc", "<RealPoint time='0' value='50'/>") +
             Lane("v3pc", "<RealPoint time='2' value='0.25'/>", "unit='normalized'") +
             Lane("v3p", "<BoolPoint time='4' value='true'/>"),
         "A.fx1.0 0:0.5:0 1:1:0 2:1:1\nA.fx1.1 0:0:0 1:1:0\nA.fx1.2 0:0.5:0\n"
         "A.fx1.3 0:0.5:0 1:0.25:0\n",
         ""},
        {"a plug-in value that is no number is absent",
         Lane("v3h", "<RealPoint time='0' value='1e308'/><RealPoint time='2' value='0'/>"),
         "A.fx1.4 1:0:0\n", ""},
        {"a built-in device parameter", Lane("th", "<RealPoint time='0' value='-20'/>"),
         "A.fx2.0 0:-20:0\n", ""},
        {"a device that was not converted", Lane("own", "<RealPoint time='0' value='1'/>"), "",
         std::string(kUnconvertedTarget) + "\n"},
    });
}

// Bitwig's send levels are scaled by the routing; every point of the lane gets the same factor.
TEST(ImportAutomation, SendVolumeLanesGetTheSendScale) {
    // Both results are the input times 3.9811, so 0.5 gives 1.9905. The same lane start under the
    // application name "Test" stays at 0.5 in the table above, which shows that the name selects
    // the scale.
    Check({{"Bitwig's send scale",
            Lane("sv", "<RealPoint time='0' value='0.5'/><RealPoint time='2' value='1'/>"),
            "B.recv0.vol 0:1.9905:0 1:3.9811:0\n", ""}},
          "Bitwig Studio");
}

TEST(ImportAutomation, LanesInsideClips) {
    // Point times count from the clip's start. In the first row the clip covers beats 4 to 8, so
    // its points at 0 and 4 land on 2 s and 4 s, while -0.5 is dropped instead of being moved to
    // the start as it would be outside a clip. The loop of two beats plays twice in four, putting
    // beat 1 at beats 1 and 3. With content in seconds the clip's own time remains in beats: beat
    // 2 is 1 s, plus 0.5 gives 1.5.
    Check({
        {"a clip's window keeps points on its edges and drops the rest",
         "<Clips><Clip time='4' duration='4'><Lanes>" +
             Lane("av",
                  "<RealPoint time='-0.5' value='0.1'/><RealPoint time='0' value='0.2'/>"
                  "<RealPoint time='4' value='0.3'/><RealPoint time='4.2' value='0.4'/>",
                  "unit='linear'") +
             "</Lanes></Clip></Clips>",
         "A.vol 2:0.2:0 4:0.3:0\n", ""},
        {"a looping clip adds its points once per pass",
         "<Clips><Clip time='0' duration='4' loopStart='0' loopEnd='2'><Lanes>" +
             Lane("av", "<RealPoint time='1' value='0.5'/>") + "</Lanes></Clip></Clips>",
         "A.vol 0.5:0.5:0 1.5:0.5:0\n", ""},
        {"a clip whose content is in seconds",
         "<Clips><Clip time='2' duration='4' contentTimeUnit='seconds'><Lanes>" +
             Lane("ap", "<RealPoint time='0.5' value='0'/>", "unit='normalized'") +
             "</Lanes></Clip></Clips>",
         "A.pan 1.5:1:0\n", ""},
        {"mute BoolPoints in a lane of a track's lanes",
         "<Lanes track='ta'><Clips><Clip time='0' duration='8'><Lanes>" +
             Lane("am", "<BoolPoint time='2' value='true'/>") + "</Lanes></Clip></Clips></Lanes>",
         "A.mute 1:0:1\n", ""},
    });
}

// The whole path: VST2 and built-in automation into the project text, VST3 automation into the
// post-load work, or a warning per parameter when the caller cannot apply it.
TEST(ImportAutomation, PluginAutomationReachesTextOrPostLoadWork) {
    // Both lanes list the later point first, so the checks below also prove that points come out
    // sorted by time.
    const std::string lanes =
        Lane("v2p", "<RealPoint time='4' value='6'/><RealPoint time='0' value='-60'/>") +
        Lane("v3p", "<RealPoint time='4' value='10'/><RealPoint time='2' value='0'/>");
    Imported withHost(Project(lanes), true);
    ASSERT_TRUE(withHost.ok) << withHost.error;
    const std::vector<std::string>& lines = withHost.sink.lines;
    // The opening line carries the VST2 parameterID 5 and the range 0 to 1, matching the scaled
    // values.
    auto at = std::find(lines.begin(), lines.end(), "<PARMENV 5 0 1 1");
    ASSERT_NE(at, lines.end());
    // Offsets 6 and 7 step over the opening line and five lines of envelope settings. Writing one
    // setting more or fewer moves the points and breaks these checks.
    EXPECT_EQ(*(at + 6), "PT 0 0 0");
    EXPECT_EQ(*(at + 7), "PT 2 1 0");
    ASSERT_EQ(withHost.report.postLoadEnvelopes.size(), 1u);
    const PostLoadEnvelope& e = withHost.report.postLoadEnvelopes[0];
    // Track numbers leave out the master, so A is 0.
    EXPECT_EQ(e.track, 0);
    EXPECT_EQ(e.fx, 1);
    EXPECT_EQ(e.paramId, "42");
    EXPECT_EQ(e.label, "V3");
    ASSERT_EQ(e.points.size(), 2u);
    EXPECT_EQ(e.points[0].time, 1);
    EXPECT_EQ(e.points[0].value, 0);
    EXPECT_EQ(e.points[1].time, 2);
    EXPECT_EQ(e.points[1].value, 1);

    // The same lanes with post-load work switched off: the VST3 points must not be queued for a
    // caller that cannot apply them, and the loss must be reported. The text carries no count
    // because a single parameter is affected.
    Imported withoutHost(Project(lanes), false);
    ASSERT_TRUE(withoutHost.ok);
    EXPECT_TRUE(withoutHost.report.postLoadEnvelopes.empty());
    EXPECT_NE(std::find(withoutHost.report.warnings.begin(), withoutHost.report.warnings.end(),
                        "VST3/CLAP parameter automation needs the REAPER extension (parameter ids "
                        "are matched after loading)"),
              withoutHost.report.warnings.end());
}

// Real files: the reference library's volume lane among a track's clips and its two markers;
// openDAW's tempo automation, which is no lane of this leaf; Bitwig files with launcher scenes
// beside an arrangement, which are not laid out.
TEST(ImportAutomation, CorpusArchives) {
    // This local Row hides the one used by Check. Empty lists are expectations too: those files
    // must yield no volume points and no markers.
    const struct Row {
        const char* file;
        std::vector<std::string> volumePoints;  // the PT lines of every VOLENV2 block
        std::vector<std::string> markers;       // the MARKER lines
    } rows[] = {
        {"reference-library/test-complex.dawproject",
         {"PT 0 0 0", "PT 4 1 0"},
         {"MARKER 1 0 \"Verse\" 0 0", "MARKER 2 12 \"Chorus\" 0 0"}},
        {"opendaw-0.1_tape-tempo-automation-float-wav.dawproject", {}, {}},
        {"bitwig-5.1.6_canon.dawproject", {}, {}},
        {"bitwig-5.3.12_audio-regions.dawproject", {}, {}},
    };
    // Embedded media go here, never beside the corpus files.
    const vbtest::TempFolder media("vb_automation_media");
    // With no folder there would be nowhere to extract media to, so the test stops before
    // converting anything.
    ASSERT_FALSE(media.Path().empty());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        ConvertOptions options;
        options.postLoad = true;
        options.mediaDir = media.Path();
        ConvertReport report;
        vbtest::VectorSink sink;
        std::string error;
        ASSERT_TRUE(ConvertDawProject(std::string(VB_CORPUS_DIR "/dawproject/") + row.file, sink,
                                      options, report, error))
            << error;
        std::vector<std::string> volumePoints, markers;
        // PT lines occur in other envelopes as well, so they count only between the opening of a
        // VOLENV2 block and the next closing line. This flat scan relies on that block holding no
        // nested block.
        bool inVolume = false;
        for (const std::string& line : sink.lines) {
            if (line == "<VOLENV2") inVolume = true;
            if (line == ">") inVolume = false;
            if (inVolume && line.rfind("PT ", 0) == 0) volumePoints.push_back(line);
            if (line.rfind("MARKER ", 0) == 0) markers.push_back(line);
        }
        EXPECT_EQ(volumePoints, row.volumePoints);
        EXPECT_EQ(markers, row.markers);
        for (const std::string& w : report.warnings) {
            // The search is case-sensitive. It catches the texts that begin with "Automation", for
            // unknown parameters and unconverted targets, but not the master mute text, where the
            // word is in lower case.
            EXPECT_EQ(w.find("Automation"), std::string::npos) << w;
            EXPECT_EQ(w.find("clip launcher scenes"), std::string::npos) << w;
        }
    }
}

}  // namespace
}  // namespace dawp
