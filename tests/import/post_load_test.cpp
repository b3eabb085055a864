// Post-load work: plug-in parameter envelopes known only by identifier and VCA groups, collected
// into the report for the host glue, or counted as warnings when the caller cannot apply them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/converter.h"
#include "import/converter_fixture.h"

namespace dawp {
namespace {

// The tests compare warnings as whole strings, so these constants must change together with the
// converter's wording.
const char kParamsNeedHost[] =
    "VST3/CLAP parameter automation needs the REAPER extension (parameter ids are matched after "
    "loading)";
const char kVcaNeedsHost[] =
    "VCA assignments need the REAPER extension (they are applied as REAPER VCA groups after "
    "loading)";
const char kTooManyVcas[] = "Only 32 VCA groups are supported; further VCAs became ordinary tracks";
const char kEmptyVca[] = "A VCA channel without assigned channels became an empty track";

// Ends each line with a newline, so one comparison checks the number, order and text of the
// warnings, and no warnings give an empty string.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// ---- Parameter envelopes, from records filled by hand ----

FxParamEnv Param(int index, const std::string& id, std::vector<EnvPoint> points) {
    // An index of -1 stands for a parameter known by its id alone; FillPlugins pairs a real index
    // with an empty id for the opposite case.
    FxParamEnv param;
    param.index = index;
    param.paramId = id;
    param.points = std::move(points);
    return param;
}

Fx Plugin(const std::string& name, std::vector<FxParamEnv> params) {
    Fx fx;
    fx.name = name;
    fx.params = std::move(params);
    return fx;
}

// Writes one line per envelope as track/plug-in, id and label, then time=value/shape for each
// point. Track -1 is the master.
std::string Describe(const std::vector<PostLoadEnvelope>& envelopes) {
    std::string text;
    for (const PostLoadEnvelope& e : envelopes) {
        text += std::to_string(e.track) + "/" + std::to_string(e.fx) + " " + e.paramId + " '" +
                e.label + "':";
        for (const PostLoadEnvelope::Point& p : e.points) {
            // Keeps the first three characters, which cuts rather than rounds: 0.25 prints as
            // "0.2", the same as 0.2. Test values that differ only further on need a check of
            // their own.
            text += " " + std::to_string(p.time).substr(0, 3) + "=" +
                    std::to_string(p.value).substr(0, 3) + "/" + std::to_string(p.shape);
        }
        text += "\n";
    }
    return text;
}

// The converter is built from the two members above it, so they must stay declared first. It works
// on them directly: a test may set options after construction and read the report afterwards.
struct Collected {
    ConvertOptions options;
    ConvertReport report;
    Converter converter{options, report};
};

// Master with one plug-in; three tracks, the third with an instrument (index 0) and a VST3 effect
// (index 1). Only parameters known by id alone and with points are taken.
void FillPlugins(Converter& c) {
    c.hasMaster = true;
    c.master.fx.push_back(Plugin("Master Comp", {Param(-1, "7", {Pt(1, 0.5, 0)})}));
    c.tracks.resize(3);
    // Has an index and no id, so it gives neither an envelope nor a warning.
    c.tracks[2].fx.push_back(Plugin("Synth", {Param(4, "", {Pt(0, 0.1)})}));
    // The first parameter's points are out of order, with two at time 2, to exercise sorting. The
    // second has an id but no points and is skipped. The third id is negative and too large for 32
    // bits, and must come through unchanged as text.
    c.tracks[2].fx.push_back(
        Plugin("Delay", {Param(-1, "101", {Pt(3, 0.3), Pt(1, 0.1, 1), Pt(2, 0.2), Pt(2, 0.25, 1)}),
                         Param(-1, "102", {}), Param(-1, "-4611686018427387904", {Pt(0, 1, 1)})}));
}

TEST(ImportPostLoad, IdentifierOnlyParametersBecomePostLoadEnvelopes) {
    Collected c;
    c.options.postLoad = true;
    FillPlugins(c.converter);
    c.converter.CollectPostLoad();
    // Sorted by time; the two points at 2 s keep their stored order.
    EXPECT_EQ(Describe(c.report.postLoadEnvelopes),
              "-1/0 7 'Master Comp': 1.0=0.5/0\n"
              "2/1 101 'Delay': 1.0=0.1/1 2.0=0.2/0 2.0=0.2/1 3.0=0.3/0\n"
              "2/1 -4611686018427387904 'Delay': 0.0=1.0/1\n");
    ASSERT_EQ(c.report.postLoadEnvelopes.size(), 3u);
    // Describe shows both points at 2 s as 0.2, so the exact value is checked here to prove that
    // the later stored one comes second.
    EXPECT_EQ(c.report.postLoadEnvelopes[1].points[2].value, 0.25);
    EXPECT_TRUE(c.report.warnings.empty());
    // The converter's own records stay as they were read.
    EXPECT_EQ(c.converter.tracks[2].fx[1].params[0].points[0].time, 3);
}

TEST(ImportPostLoad, WithoutTheHostEachAutomatedParameterIsAWarning) {
    Collected c;
    FillPlugins(c.converter);
    c.converter.CollectPostLoad();
    // CollectPostLoad only counts the warnings; this call turns the counts into report lines.
    AppendWarnings(c.converter.warningCounts, c.report.warnings);
    EXPECT_TRUE(c.report.postLoadEnvelopes.empty());
    // The three are ids 7, 101 and the large negative one; the parameter with an index and the one
    // without points are not counted.
    EXPECT_EQ(Joined(c.report.warnings), std::string(kParamsNeedHost) + " (3x)\n");
}

// ---- VCA groups, from routing in project.xml ----

std::string Project(const std::string& structure) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Project version=\"1.0\"><Application name=\"Test\" version=\"1.0\"/><Structure>" +
           structure + "</Structure></Project>";
}

// A top-level track named <id> whose channel <id> has the role and output given.
std::string Tr(const std::string& id, const std::string& role, const std::string& destination) {
    // An empty role or destination leaves the attribute out altogether. The destination names a
    // channel id, which is the bare id, while the track's own id carries a "t" in front.
    return "<Track id='t" + id + "' name='" + id + "'><Channel id='" + id + "'" +
           (role.empty() ? "" : " role='" + role + "'") +
           (destination.empty() ? "" : " destination='" + destination + "'") + "/></Track>";
}

// Group numbers start at 1, track indexes at 0.
std::string Rows(const std::vector<PostLoadGroup>& groups) {
    std::string text;
    for (const PostLoadGroup& g : groups) {
        text += std::to_string(g.group) + ":" + std::to_string(g.track) + " " + g.flagName + " " +
                g.groupName + "\n";
    }
    return text;
}

TEST(ImportPostLoad, VcaGroupsAreNumberedInTrackOrderEachLedByItsVca) {
    // VCAs at indexes 2 and 5; members {0, 1} of the VCA at 5 and {3} of the one at 2.
    Imported imported(Project(Tr("a", "", "e") + Tr("b", "", "e") + Tr("c", "vca", "") +
                              Tr("d", "", "c") + Tr("x", "", "") + Tr("e", "vca", "")),
                      true);
    ASSERT_TRUE(imported.ok) << imported.error;
    // Each leader comes before its followers, even where these are earlier tracks: a and b name e
    // before it appears. Track x has no output and gets no row.
    EXPECT_EQ(Rows(imported.report.postLoadGroups),
              "1:2 VOLUME_VCA_LEAD c\n"
              "1:3 VOLUME_VCA_FOLLOW c\n"
              "2:5 VOLUME_VCA_LEAD e\n"
              "2:0 VOLUME_VCA_FOLLOW e\n"
              "2:1 VOLUME_VCA_FOLLOW e\n");
    EXPECT_TRUE(imported.report.warnings.empty());
    EXPECT_TRUE(imported.report.postLoadEnvelopes.empty());
}

TEST(ImportPostLoad, VcaCases) {
    std::string manyVcas;
    // One VCA over the limit: 32 groups of a leader and a follower make the 64 rows expected, and
    // the last pair adds none.
    for (int i = 0; i < 33; ++i) {
        manyVcas += Tr("v" + std::to_string(i), "vca", "") +
                    Tr("m" + std::to_string(i), "", "v" + std::to_string(i));
    }
    const struct Row {
        const char* name;
        std::string structure;
        bool postLoad;
        size_t rows;
        std::string warnings;
    } rows[] = {
        {"33 VCAs with one member each", manyVcas, true, 64, std::string(kTooManyVcas) + "\n"},
        {"33 VCAs without the host", manyVcas, false, 0, std::string(kVcaNeedsHost) + "\n"},
        {"a VCA nothing is routed to", Tr("v", "vca", "") + Tr("a", "", ""), true, 0,
         std::string(kEmptyVca) + "\n"},
        {"a VCA nothing is routed to, without the host", Tr("v", "vca", ""), false, 0,
         std::string(kEmptyVca) + "\n"},
        {"two empty VCAs", Tr("v", "vca", "") + Tr("w", "vca", ""), true, 0,
         std::string(kEmptyVca) + " (2x)\n"},
        {"two VCAs with members, without the host",
         Tr("v", "vca", "") + Tr("w", "vca", "") + Tr("a", "", "v") + Tr("b", "", "w"), false, 0,
         std::string(kVcaNeedsHost) + "\n"},
        {"a VCA routed to a VCA leads nothing", Tr("v", "vca", "") + Tr("w", "vca", "v"), true, 0,
         "A VCA channel whose output is another VCA channel was not made a member of that VCA\n" +
             std::string(kEmptyVca) + " (2x)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Imported imported(Project(row.structure), row.postLoad);
        ASSERT_TRUE(imported.ok) << imported.error;
        EXPECT_EQ(imported.report.postLoadGroups.size(), row.rows);
        // Missing host support is reported once however many VCAs there are, while empty VCAs are
        // counted. In the last case w is refused as a member of v, so both end up empty, hence
        // "(2x)".
        EXPECT_EQ(Joined(imported.report.warnings), row.warnings);
        // The row count alone would not reveal a group number outside 1 to 32.
        for (const PostLoadGroup& g : imported.report.postLoadGroups) {
            EXPECT_GE(g.group, 1);
            EXPECT_LE(g.group, 32);
        }
    }
}

}  // namespace
}  // namespace dawp
