// Tracks, folders, the master and VCAs from the Structure element; channel
// settings; and the shared readers of volume, pan, flags, content types,
// colours and track ids.

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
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

// Wraps a Structure fragment in the smallest project the tests import. The fragment is inserted
// unescaped, so it must be well-formed XML, but it may hold several siblings because Structure is
// their common parent.
std::string Project(const std::string& structure) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Project version=\"1.0\"><Application name=\"Test\" version=\"1.0\"/>"
           "<Structure>" +
           structure + "</Structure></Project>";
}

// ---- Structure ----

// Nested folders, a folder whose master channel sits in a child Track, master
// channels at the top, inside a folder and twice, bare VCA and master
// Channels, an unloaded track and an empty folder.
const char kStructure[] =
    "<Track id='t1' name='Drums' contentType='tracks' color='#ff0000'>"
    "  <Channel id='c1' role='regular'/>"
    "  <Track id='t2' name='Kick' contentType='audio'><Channel id='c2'/></Track>"
    "  <Track id='t3' name='Sub' contentType='tracks'>"
    "    <Track id='t4' name='Low' contentType='audio'><Channel id='c4'/></Track>"
    "  </Track>"
    "  <Track id='t5' name='Snare'><Channel id='c5'/></Track>"
    "  <Track id='t6' name='InnerMaster'><Channel id='c6' role='master'/></Track>"
    "</Track>"
    "<Track id='t7' name='Bus'>"
    "  <Track id='t8' name='BusMaster' contentType='audio'>"
    "    <Channel id='c8' role='master'><Volume id='v8' value='0.5'/></Channel></Track>"
    "  <Track id='t9' name='Gtr'><Channel id='c9'/></Track>"
    "</Track>"
    "<Track id='t10' name='Main' loaded='false' color='#00ff00'>"
    "  <Channel id='c10' role='master'/></Track>"
    "<Channel id='c11' role='vca' name='VCA 1' color='#0000ff'/>"
    "<Channel id='c12' role='master' name='Second'/>"
    "<Track id='t13' name='Off' loaded='false'><Channel id='c13'/></Track>"
    "<Track id='t14' name='Empty' contentType='tracks'/>";

// Twelve Track elements go in and twelve tracks come out, but not the same twelve. The Track t8 is
// merged into its folder t7 and t10 becomes the master, while the bare Channels c11 and c12 each
// add a track of their own.
TEST(ImportStructure, TracksInDocumentPreOrderWithDepthParentAndChannel) {
    Imported im(Project(kStructure));
    ASSERT_TRUE(im.ok) << im.error;
    Converter& c = im.converter;

    struct Row {
        const char* name;
        int depth;
        // Index into the converter's track list, which is also the index into this table; -2 marks
        // a track at the top level.
        int parent;
        const char* channel;  // id of the Channel applied to the track; "" = none
        bool isVca;
        bool inactive;
    };
    // Order matters, because parents are given as row indexes: "Low" has parent 2, which is "Sub".
    // "Drums" has its own channel c1, so "InnerMaster" stays an ordinary child. "Bus" has none and
    // takes c8 from "BusMaster", which gets no row, so "Gtr" follows directly with parent 6.
    // "Second" is a master Channel that comes after the first top-level master, and it ends up as
    // a plain track.
    const Row rows[] = {
        {"Drums", 0, -2, "c1", false, false}, {"Kick", 1, 0, "c2", false, false},
        {"Sub", 1, 0, "", false, false},      {"Low", 2, 2, "c4", false, false},
        {"Snare", 1, 0, "c5", false, false},  {"InnerMaster", 1, 0, "c6", false, false},
        {"Bus", 0, -2, "c8", false, false},   {"Gtr", 1, 6, "c9", false, false},
        {"VCA 1", 0, -2, "c11", true, false}, {"Second", 0, -2, "c12", false, false},
        {"Off", 0, -2, "c13", false, true},   {"Empty", 0, -2, "", false, false},
    };
    // This has to be fatal, since the loop below indexes the converted tracks by row number.
    ASSERT_EQ(c.tracks.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Track& t = c.tracks[i];
        EXPECT_EQ(t.name, rows[i].name);
        EXPECT_EQ(t.depth, rows[i].depth);
        EXPECT_EQ(t.parent, rows[i].parent);
        EXPECT_STREQ(t.channel.attribute("id").value(), rows[i].channel);
        EXPECT_EQ(t.isVca, rows[i].isVca);
        EXPECT_EQ(t.inactive, rows[i].inactive);
    }
    // Colours carry a marker bit above the 24 colour bits, and red sits in the lowest byte:
    // #ff0000 becomes 0xff plus 0x1000000.
    EXPECT_EQ(c.tracks[0].color, 0x10000ffu);
    EXPECT_EQ(c.tracks[8].color, 0x1ff0000u);  // a bare Channel's own colour
    // The folder took its master child's channel and settings.
    EXPECT_DOUBLE_EQ(c.tracks[6].volume, 0.5);

    // The first top-level master, with its Track's name and colour; an unloaded
    // master Track does not make the master inactive.
    EXPECT_TRUE(c.hasMaster);
    EXPECT_EQ(c.master.name, "Main");
    EXPECT_EQ(c.master.color, 0x100ff00u);
    EXPECT_STREQ(c.master.channel.attribute("id").value(), "c10");
    EXPECT_FALSE(c.master.inactive);

    // Expected result of looking up a Track or Channel id: a track index, -1 for the master, or -2
    // when nothing is found.
    struct Id {
        const char* id;
        int track;
    };
    // Both ids of a merged pair must lead to the same place. The ids t8 and c8 resolve to 6, the
    // folder that absorbed them, and t10 and c10 both resolve to the master. References to an
    // element that got no track of its own therefore still find their destination.
    const Id ids[] = {{"t1", 0},  {"c1", 0},   {"t4", 3},    {"c6", 5},   {"t7", 6},
                      {"t8", 6},  {"c8", 6},   {"t10", -1},  {"c10", -1}, {"c11", 8},
                      {"c12", 9}, {"t14", 11}, {"nope", -2}, {"", -2}};
    for (const Id& id : ids) {
        SCOPED_TRACE(id.id);
        EXPECT_EQ(c.TrackFromId(id.id), id.track);
    }
    // A null id is answered like an unknown one.
    EXPECT_EQ(c.TrackFromId(nullptr), -2);
    // The reported number equals the number of rows above, so the master is not counted.
    EXPECT_EQ(im.report.tracks, 12);
}

// The written folder markers follow the depths: a folder opens with "1 1",
// the last track of a nest closes as many levels as end with it.
TEST(ImportStructure, WrittenNamesAndFolderMarkers) {
    // "A" holds "a1" and the nested folder "B", whose only child "b1" is also the last track in
    // "A". That makes two levels end at the same track.
    Imported im(
        Project("<Track name='A' contentType='tracks'><Channel audioChannels='6'/>"
                "  <Track name='a1'><Channel/></Track>"
                "  <Track name='B' contentType='tracks'><Track name='b1'><Channel/></Track></Track>"
                "</Track>"
                "<Track name='C'><Channel audioChannels='1'/></Track>"
                "<Track name='Main'><Channel role='master' audioChannels='4'/></Track>"));
    ASSERT_TRUE(im.ok) << im.error;
    std::vector<std::string> written;
    for (const std::string& line : im.sink.lines) {
        // A find that starts and must match at position 0 is a prefix test. The space after each
        // keyword keeps longer keywords with the same beginning out of the list.
        if (line.rfind("NAME ", 0) == 0 || line.rfind("ISBUS ", 0) == 0 ||
            line.rfind("NCHAN ", 0) == 0 || line.rfind("MASTER_NCH ", 0) == 0) {
            written.push_back(line);
        }
    }
    // "b1" is at depth 2 and the next track "C" is at depth 0, so it closes both "B" and "A" with
    // "2 -2". "B" has no Channel and gets 2 channels, and the single channel of "C" is rounded up
    // to 2. The master's line comes first, and its name "Main" yields no NAME line.
    const std::vector<std::string> expected = {
        "MASTER_NCH 4 2", "NAME \"A\"", "ISBUS 1 1", "NCHAN 6", "NAME \"a1\"", "ISBUS 0 0",
        "NCHAN 2",        "NAME \"B\"", "ISBUS 1 1", "NCHAN 2", "NAME \"b1\"", "ISBUS 2 -2",
        "NCHAN 2",        "NAME \"C\"", "ISBUS 0 0", "NCHAN 2",
    };
    EXPECT_EQ(written, expected);
}

// A project without a Structure element is still a successful import. It gives no tracks and a
// master with 2 channels at unity gain.
TEST(ImportStructure, NoStructureLeavesTheMasterAtItsDefaults) {
    Imported im("<Project version='1.0'><Application name='Test' version='1.0'/></Project>");
    ASSERT_TRUE(im.ok) << im.error;
    const Converter& c = im.converter;
    EXPECT_TRUE(c.tracks.empty());
    EXPECT_FALSE(c.hasMaster);
    EXPECT_EQ(c.master.channels, 2);
    EXPECT_DOUBLE_EQ(c.master.volume, 1.0);
    // Zero means no colour. Black would be 0x1000000, so the two cannot be confused.
    EXPECT_EQ(c.master.color, 0u);
}

// Elements without an id, or with an empty one, are registered nowhere: an
// empty reference elsewhere must not find them. Their settings still apply.
TEST(ImportStructure, ElementsWithoutIdAreNotRegistered) {
    // The input mixes missing ids with ids that are present but empty, on Track, Channel and
    // Volume, because both forms must be treated alike.
    Imported im(Project(
        "<Track name='NoId'><Channel><Volume value='0.25'/><Pan value='1'/>"
        "<Mute value='true'/></Channel></Track>"
        "<Track id='' name='EmptyId'><Channel id=''><Volume id='' value='0.5'/></Channel></Track>"
        "<Channel role='vca' name='Bare'/>"
        "<Track name='M'><Channel role='master'><Volume value='2'/></Channel></Track>"));
    ASSERT_TRUE(im.ok) << im.error;
    Converter& c = im.converter;
    // "NoId", "EmptyId" and the bare VCA are the three tracks; "M" holds the master channel and is
    // not among them.
    ASSERT_EQ(c.tracks.size(), 3u);
    EXPECT_TRUE(c.trackIds.empty());
    EXPECT_TRUE(c.channelIds.empty());
    EXPECT_TRUE(c.targets.Sealed().empty());
    // One Track and one Channel above really do carry an empty id, and this lookup must still miss
    // them.
    EXPECT_EQ(c.TrackFromId(""), -2);
    EXPECT_DOUBLE_EQ(c.tracks[0].volume, 0.25);
    EXPECT_DOUBLE_EQ(c.tracks[0].pan, 1.0);
    EXPECT_TRUE(c.tracks[0].mute);
    EXPECT_DOUBLE_EQ(c.tracks[1].volume, 0.5);
    EXPECT_TRUE(c.hasMaster);
    EXPECT_DOUBLE_EQ(c.master.volume, 2.0);
}

// 100,000 folders, each inside the one before, read on a 1 MB stack.
TEST(ImportStructure, DeeplyNestedFoldersOnASmallStack) {
    const int kDepth = 100000;
    std::string structure;
    // One level takes at most 48 characters, 40 to open with a five-digit number and 8 to close,
    // so 60 per level avoids regrowing the string.
    structure.reserve(size_t(kDepth) * 60);
    for (int i = 0; i < kDepth; ++i) {
        structure += "<Track contentType='tracks' id='f" + std::to_string(i) + "'>";
    }
    structure += "<Track name='leaf'><Channel id='leafc' audioChannels='4'/></Track>";
    for (int i = 0; i < kDepth; ++i) structure += "</Track>";
    const std::string xml = Project(structure);

    // With 1 MB for 100,000 levels there are only about 10 bytes of stack per level, so any step
    // that recurses once per folder would overflow. The import object is created inside the lambda
    // so that its destruction is held to the same limit. A failed ASSERT leaves only the lambda,
    // not the test function.
    RunOnSmallStack([&] {
        Imported im(xml);
        ASSERT_TRUE(im.ok) << im.error;
        Converter& c = im.converter;
        // One track per folder, plus the leaf.
        ASSERT_EQ(c.tracks.size(), size_t(kDepth) + 1);
        // Samples every 9999th folder, from 0 to 99990. The leaf at index 100,000 is not hit by
        // this step and is checked separately below.
        for (int i = 0; i <= kDepth; i += 9999) {
            EXPECT_EQ(c.tracks[size_t(i)].depth, i);
            // The folders form a single chain, so each one's parent is the track just before it;
            // the outermost has -2.
            EXPECT_EQ(c.tracks[size_t(i)].parent, i - 1 < 0 ? -2 : i - 1);
        }
        EXPECT_EQ(c.tracks.back().name, "leaf");
        EXPECT_EQ(c.tracks.back().depth, kDepth);
        EXPECT_EQ(c.tracks.back().channels, 4);
        // Folder ids count from 0, so the innermost folder is f99999 at index 99,999 and the leaf
        // comes right after it.
        EXPECT_EQ(c.TrackFromId("f99999"), kDepth - 1);
        EXPECT_EQ(c.TrackFromId("leafc"), kDepth);
    });
}

// ---- Channels ----

TEST(ImportChannel, ChannelCountIsEvenAndWithinTheHostsRange) {
    // The text is compared word for word, so a change to the converter's message must be repeated
    // here.
    const char kTooMany[] =
        "Tracks with more than 128 audio channels were reduced to 128 (REAPER's limit)";
    struct Row {
        const char* audioChannels;  // nullptr = absent
        int channels;
        bool warned;
    };
    // The fraction is dropped first and the count is then rounded up to even: 5.9 becomes 5 and
    // then 6, and 128.9 becomes 128 without a warning. Values below 1 and unreadable text give 2.
    // 1e300 is a finite number and is reduced to 128 with a warning, but 1e999 is beyond the range
    // of a double and is read as if it were no number, giving 2 silently.
    const Row rows[] = {
        {nullptr, 2, false},  {"1", 2, false},       {"2", 2, false},     {"3", 4, false},
        {"5.9", 6, false},    {"6", 6, false},       {"0", 2, false},     {"-3", 2, false},
        {"x", 2, false},      {"", 2, false},        {"nan", 2, false},   {"127", 128, false},
        {"128", 128, false},  {"128.9", 128, false}, {"129", 128, true},  {"65536", 128, true},
        {"1e300", 128, true}, {"-1e300", 2, false},  {"1e999", 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.audioChannels ? row.audioChannels : "(absent)");
        // A null entry leaves the attribute out entirely, which is a different case from the row
        // where it is present but empty.
        const std::string attr =
            row.audioChannels ? std::string(" audioChannels='") + row.audioChannels + "'" : "";
        // The same attribute goes on an ordinary track and on a bare master Channel, so one row
        // checks both paths.
        Imported im(Project("<Track id='t'><Channel id='c'" + attr +
                            "/></Track>"
                            "<Channel role='master'" +
                            attr + "/>"));
        ASSERT_TRUE(im.ok) << im.error;
        ASSERT_EQ(im.converter.tracks.size(), 1u);
        EXPECT_EQ(im.converter.tracks[0].channels, row.channels);
        EXPECT_EQ(im.converter.master.channels, row.channels);
        if (row.warned) {
            // Track and master each trigger the warning once; equal warnings are merged into one
            // entry with a count, hence the "(2x)".
            EXPECT_EQ(im.report.warnings,
                      std::vector<std::string>{std::string(kTooMany) + " (2x)"});
        } else {
            EXPECT_TRUE(im.report.warnings.empty());
        }
    }
}

// A level REAPER cannot hold: above +24 dB (the top of its largest fader range) it is kept at
// +24 dB, and a result that is no finite number counts as the value absent; both are counted.
// The same rule holds for send levels (routing tests).
TEST(ImportChannel, LevelsAreKeptWithinTheFaderRange) {
    const std::string tooHigh = "A track or send level above +24 dB was reduced to +24 dB";
    const std::string notFinite =
        "A track or send level too large to compute was read as if it were absent";
    struct Row {
        const char* volume;  // attributes of the Volume element
        double gain;
        std::string warning;  // "" = none
    };
    // The limit is 10^(24/20) = 15.8489, and a level exactly on it passes without a warning. A
    // linear 16 is just above and is reduced, while 15.8 is kept. 400 dB is a gain of 10^20, which
    // is huge but finite, so it is reduced and not discarded. At the other end -7000 dB underflows
    // to a plain 0, which is silence and needs no warning.
    const Row rows[] = {
        {"unit='decibel' value='24'", 15.848931924611133, ""},
        {"unit='decibel' value='400'", 15.848931924611133, tooHigh},
        {"unit='linear' value='1e308'", 15.848931924611133, tooHigh},
        {"unit='linear' value='16'", 15.848931924611133, tooHigh},
        {"unit='linear' value='15.8'", 15.8, ""},
        // 10^350 overflows: read as if the value were absent, 1 in the element's unit.
        {"unit='decibel' value='7000'", std::pow(10.0, 1 / 20.0), notFinite},
        {"unit='linear' value='1'", 1.0, ""},
        {"unit='decibel' value='-7000'", 0.0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.volume);
        Imported im(Project(std::string("<Track id='t'><Channel id='c'><Volume ") + row.volume +
                            "/></Channel></Track><Channel role='master'><Volume " + row.volume +
                            "/></Channel>"));
        ASSERT_TRUE(im.ok) << im.error;
        // The comparison is exact on purpose: a reduced level must be the limit itself, not a
        // value close to it.
        EXPECT_EQ(im.converter.tracks[0].volume, row.gain);
        EXPECT_EQ(im.converter.master.volume, row.gain);
        // The whole list is compared, so a row without a warning also proves that no other message
        // was added.
        EXPECT_EQ(im.report.warnings, row.warning.empty()
                                          ? std::vector<std::string>{}
                                          : std::vector<std::string>{row.warning + " (2x)"});
    }
}

TEST(ImportChannel, SettingsAndTargetsOfTracksAndMaster) {
    // The first track has readable settings, the second has settings that cannot be parsed or lack
    // a value, and the master has only a volume.
    Imported im(
        Project("<Track id='t' name='A' loaded='false'>"
                "  <Channel id='c' solo='TRUE'>"
                "    <Volume id='vol' unit='decibel' value='-6'/>"
                "    <Pan id='pan' unit='normalized' value='0'/>"
                "    <Mute id='mute' value='1'/></Channel></Track>"
                "<Track id='u' name='B'><Channel id='d' solo='yes'><Volume id='vol2' value='abc'/>"
                "  <Pan id='pan2' value='zz'/><Mute id='mute2'/></Channel></Track>"
                "<Channel id='m' role='master'><Volume id='mvol' value='0.8'/></Channel>"));
    ASSERT_TRUE(im.ok) << im.error;
    Converter& c = im.converter;
    ASSERT_EQ(c.tracks.size(), 2u);
    const Track& a = c.tracks[0];
    // -6 dB is a gain of 10^(-6/20), about 0.501187.
    EXPECT_NEAR(a.volume, 0.501187, 1e-6);
    // A normalized pan runs from 0 to 1 and is stretched to -1 to 1, so 0 is hard left.
    EXPECT_DOUBLE_EQ(a.pan, -1.0);
    EXPECT_TRUE(a.mute);
    EXPECT_TRUE(a.solo);
    // This comes from loaded='false' on the Track and does not stop its channel settings from
    // being read.
    EXPECT_TRUE(a.inactive);
    // Unparsable values fall back to volume 1.0 and pan 0.5 (a value without a
    // unit or range, so 0.5 itself); a Mute without value is off.
    const Track& b = c.tracks[1];
    EXPECT_DOUBLE_EQ(b.volume, 1.0);
    EXPECT_DOUBLE_EQ(b.pan, 0.5);
    EXPECT_FALSE(b.mute);
    // The text "yes" does not count as true; only "true" in any letter case and "1" do.
    EXPECT_FALSE(b.solo);
    EXPECT_DOUBLE_EQ(c.master.volume, 0.8);

    struct Target {
        const char* id;
        int kind;
        int track;
    };
    // Each Volume, Pan and Mute is registered under its own id with the track it belongs to, -1
    // being the master. The elements of track "B" are included although their values were
    // unreadable or missing, so a reference to them can still be resolved.
    const Target rows[] = {{"vol", kTargetTrackVolume, 0},  {"pan", kTargetTrackPan, 0},
                           {"mute", kTargetTrackMute, 0},   {"vol2", kTargetTrackVolume, 1},
                           {"pan2", kTargetTrackPan, 1},    {"mute2", kTargetTrackMute, 1},
                           {"mvol", kTargetTrackVolume, -1}};
    // The exact size shows that Track and Channel ids do not end up among the parameter targets.
    EXPECT_EQ(c.targets.Sealed().size(), std::size(rows));
    for (const Target& row : rows) {
        SCOPED_TRACE(row.id);
        const ParamTarget* t = FindId(c.targets.Sealed(), row.id);
        // Fatal, because the lines below dereference the result.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->kind, row.kind);
        EXPECT_EQ(t->track, row.track);
        EXPECT_STREQ(t->node.attribute("id").value(), row.id);
        // Neither field applies to a channel's own volume, pan or mute, so both stay at -1.
        EXPECT_EQ(t->index, -1);
        EXPECT_EQ(t->fx, -1);
    }
}

// ---- Value readers ----

class ValueReaders : public ::testing::Test {
protected:
    // The attributes of one element, e.g. "unit='decibel' min='-10'".
    pugi::xml_node Element(const std::string& attributes) {
        // A pugixml node is only a handle into its document, so the document must outlive the
        // returned node. Each one is allocated separately and kept until the fixture is destroyed;
        // when the vector grows it moves the pointers and not the documents, so nodes returned
        // earlier stay valid.
        docs.emplace_back(new pugi::xml_document);
        const std::string xml = "<E " + attributes + "/>";
        EXPECT_TRUE(docs.back()->load_string(xml.c_str()));
        return docs.back()->child("E");
    }
    // Members are initialised in the order of declaration, so the options and the report must stay
    // above the converter that is built from them.
    ConvertOptions options;
    ConvertReport report;
    Converter converter{options, report};
    std::vector<std::unique_ptr<pugi::xml_document>> docs;
};

TEST_F(ValueReaders, Volume) {
    struct Row {
        const char* attributes;
        double value;
        // Unit handed in by the caller. When empty, the element's own unit attribute decides.
        const char* unit;
        double expected;
    };
    // Results are linear gains. A normalized input is spread over the element's range: with 0.5 to
    // 1.5, an input of 0.5 gives 0.5 + 0.5 * 1 = 1.0, and with -60 to 0 dB it gives -30 dB.
    // Without min and max a linear element runs from 0 to 2, and the top of a decibel element is
    // +6 dB. A negative linear gain is raised to 0.
    const Row rows[] = {
        {"unit='decibel'", -6, "", std::pow(10.0, -6 / 20.0)},
        {"unit='decibel'", 0, "", 1.0},
        {"unit='normalized'", 0.3, "", 0.3},
        {"unit='normalized'", 0.3, "normalized", 0.3},
        {"unit='linear'", -2, "", 0.0},
        {"unit='linear'", 0.7, "", 0.7},
        {"", 0.7, "", 0.7},
        {"unit='linear'", 0.5, "normalized", 1.0},                      // 0..2
        {"unit='linear' min='0.5' max='1.5'", 0.5, "normalized", 1.0},  // own range
        {"unit='decibel'", 1, "normalized", std::pow(10.0, 6 / 20.0)},
        {"unit='decibel' min='-60' max='0'", 0.5, "normalized", std::pow(10.0, -30 / 20.0)},
        {"unit='linear'", -6, "decibel", std::pow(10.0, -6 / 20.0)},  // unit overrides
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.attributes) + " / " + row.unit);
        EXPECT_NEAR(converter.VolumeValue(Element(row.attributes), row.value, row.unit),
                    row.expected, 1e-12);
    }
}

TEST_F(ValueReaders, Pan) {
    struct Row {
        const char* attributes;
        double value;
        const char* unit;
        double expected;
    };
    // Results lie between -1 and 1, and values beyond are clamped, as -150 percent and 7 show.
    // With a range of -50 to 50, 25 lies at 0.75 of the way, which gives 2 * 0.75 - 1 = 0.5. A
    // reversed or half-given range is ignored, and the value is then taken as the pan itself.
    const Row rows[] = {
        {"unit='normalized'", 0, "", -1},
        {"unit='normalized'", 0.75, "", 0.5},
        {"unit='percent'", 50, "", 0.5},
        {"unit='percent'", -150, "", -1},
        {"min='-50' max='50'", 25, "", 0.5},
        {"min='50' max='-50'", 0.25, "", 0.25},
        {"min='-50'", 0.25, "", 0.25},
        {"", 7, "", 1},
        {"", -0.3, "", -0.3},
        {"unit='percent'", 0.75, "normalized", 0.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.attributes) + " / " + row.unit);
        EXPECT_NEAR(converter.PanValue(Element(row.attributes), row.value, row.unit), row.expected,
                    1e-12);
    }
}

TEST_F(ValueReaders, FlagsAndContentTypes) {
    struct Flag {
        const char* attributes;
        bool def;
        bool expected;
    };
    // In each row that has the attribute, the default is the opposite of the expected result, so
    // falling back to the default cannot pass by accident. The match covers the whole text:
    // "truex", "10" and "true" with a blank on either side are all false. Only a missing attribute
    // gives the default.
    const Flag flags[] = {
        {"v='TRUE'", false, true},  {"v='True'", false, true},  {"v='1'", false, true},
        {"v='yes'", true, false},   {"v=''", true, false},      {"v='0'", true, false},
        {"", true, true},           {"", false, false},         {"v='tru'", true, false},
        {"v='truex'", true, false}, {"v='true '", true, false}, {"v=' true'", true, false},
        {"v='10'", true, false},    {"v='tRuE'", false, true}};
    for (const Flag& row : flags) {
        SCOPED_TRACE(row.attributes);
        EXPECT_EQ(AttrBool(Element(row.attributes), "v", row.def), row.expected);
    }
    // A null node has no attributes, so it also yields the default.
    EXPECT_TRUE(AttrBool(pugi::xml_node(), "v", true));

    struct Content {
        const char* contentType;
        bool tracks;
    };
    // The attribute is a list separated by blanks or commas, and a whole entry has to match,
    // including letter case. "trackss" therefore fails, and a list of nothing but separators has
    // no entries.
    const Content contents[] = {
        {"tracks", true},  {"audio tracks", true}, {"audio,tracks", true}, {"notes, tracks ", true},
        {" tracks", true}, {"Tracks", false},      {"trackss", false},     {"audio notes", false},
        {"", false},       {",, ,", false}};
    for (const Content& row : contents) {
        SCOPED_TRACE(row.contentType);
        EXPECT_EQ(
            HasContentType(Element(std::string("contentType='") + row.contentType + "'"), "tracks"),
            row.tracks);
    }
    EXPECT_FALSE(HasContentType(Element(""), "tracks"));
    // The two blanks leave an empty piece between "a" and "b", which must not match an empty name.
    EXPECT_FALSE(HasContentType(Element("contentType='a  b'"), ""));
}

TEST(ImportColor, HexDigitsOnly) {
    struct Row {
        const char* text;
        uint32_t color;
    };
    // The bytes are stored in reverse order below the marker bit, so AbCdEf becomes 0x1efcdab. One
    // leading # is optional, and of eight digits the last two are ignored. The rows with a sign, a
    // blank or "0x" guard against parsing with the standard number functions, which would accept
    // some of them. Rejected text gives 0, which differs from black at 0x1000000.
    const Row rows[] = {
        {"#ff0000", 0x10000ffu},
        {"ff0000", 0x10000ffu},
        {"#00FF00", 0x100ff00u},
        {"#AbCdEf", 0x1efcdabu},
        {"#0000ffcc", 0x1ff0000u},
        {"#000000", 0x1000000u},
        {"#ff00", 0u},
        {"#ff00g0", 0u},
        {"#-10000", 0u},
        {"#+10000", 0u},
        {"# 10000", 0u},
        {"#1 2 3 ", 0u},
        {"#0x1000", 0u},
        {"##ff0000", 0u},
        {"#", 0u},
        {"", 0u},
        {"ff00 00", 0u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ReaperColor(row.text), row.color);
    }
    // A null pointer reads as no colour, like an empty string.
    EXPECT_EQ(ReaperColor(nullptr), 0u);
}

}  // namespace
}  // namespace dawp
