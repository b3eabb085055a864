// Tracks and folders on export: the scan (names, main send, content kinds, instrument, receives)
// and the nested Track elements of the Structure with their attributes and ids.

#include <algorithm>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "export/export.h"
#include "export/export_test_support.h"
#include "export/exporter.h"
#include "export/structure_test_support.h"
#include "import/convert.h"
#include "support/test_support.h"

namespace {

using structuretest::Attributes;
using structuretest::BuildStructure;
using structuretest::ChildNames;
using structuretest::TrackBlock;

// The argument is the text after ISBUS. A first number of 1 opens a folder, and 2 with a negative
// second number closes that many open folders once the track itself has been placed. So "1 1"
// opens a folder, "2 -1" closes one level and "0 0" is a plain track.
std::string Folder(const std::string& isBus) { return TrackBlock({"ISBUS " + isBus}); }

// Every track's Track element sits in its parent folder's Track element (or in Structure at the
// top level), after that parent's Channel, in track order.
void ExpectNestingMatchesParents(const structuretest::Built& built) {
    const auto& tracks = built.exporter.tracks;
    for (const dawp::TrackOut& t : tracks) {
        SCOPED_TRACE("track " + std::to_string(t.index));
        // `parent` is an index into this same list, and a negative one (-2 in these tests) means
        // top level. `at` throws on an index past the end instead of reading stray memory.
        const pugi::xml_node expected =
            t.parent < 0 ? built.Structure() : tracks.at(t.parent).trackElement;
        // pugixml compares node handles by identity, not by content, so two Track elements with
        // equal attributes still count as different parents.
        EXPECT_EQ(t.trackElement.parent(), expected);
    }
}

// Track 2 carries the closing ISBUS line and is still a child of track 0, because a level ends
// after the track that closes it. Track 3 is the first one back at the top.
TEST(ExportStructure, FoldersNestTracksAndTheClosingTrackStaysInside) {
    // The folder edge case: folder, child, child that closes, then a top-level track.
    const auto built = BuildStructure(Folder("1 1") + Folder("0 0") + Folder("2 -1") +
                                      TrackBlock({"NAME Fourth"}));
    const pugi::xml_node structure = built->Structure();
    // The three elements are the master, track 0 and track 3; tracks 1 and 2 must not appear here,
    // since they sit inside track 0.
    EXPECT_EQ(ChildNames(structure), (std::vector<std::string>{"Track", "Track", "Track"}));
    EXPECT_EQ(structure.first_child(), built->exporter.master.trackElement);
    EXPECT_EQ(structure.first_child().next_sibling(), built->Track(0).trackElement);
    EXPECT_EQ(structure.last_child(), built->Track(3).trackElement);

    const pugi::xml_node folder = built->Track(0).trackElement;
    EXPECT_EQ(ChildNames(folder), (std::vector<std::string>{"Channel", "Track", "Track"}));
    // The Channel comes before the nested tracks. The walk in
    // NestedFoldersGiveAProjectXmlLinearInTheirDepth steps from a Channel to its next Track
    // sibling and depends on this order.
    EXPECT_EQ(folder.child("Channel").next_sibling(), built->Track(1).trackElement);
    EXPECT_EQ(folder.last_child(), built->Track(2).trackElement);

    std::vector<int> parents;
    std::vector<bool> folders;
    for (const dawp::TrackOut& t : built->exporter.tracks) {
        parents.push_back(t.parent);
        folders.push_back(t.isFolder);
    }
    // -2 stands for "no parent". It is kept apart from -1, which is the index of the master, so a
    // top-level track does not read as a child of the master.
    EXPECT_EQ(parents, (std::vector<int>{-2, 0, 0, -2}));
    EXPECT_EQ(folders, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(built->exporter.master.parent, -2);
}

TEST(ExportStructure, ClosingLevels) {
    struct Case {
        const char* what;
        std::vector<std::string> isBus;  // one ISBUS line per track; "" for no line
        // The expected parent index of each track in project order; the master is not in `tracks`
        // and has no entry.
        std::vector<int> parents;
    };
    // The last track of a row shows what the close did. With "1 1", "1 1", "2 -2", "0 0", track 2
    // still has parent 1, then both folders close and track 3 gets -2; with "2 -1" folder 0 stays
    // open and track 3 gets 0. In the last row, 4294967297 is 2^32 + 1, so wrapping to 32 bits
    // would give 1 and open a folder.
    const Case cases[] = {
        {"2 -2 closes both open folders", {"1 1", "1 1", "2 -2", "0 0"}, {-2, 0, 1, -2}},
        {"2 -3 with two open closes two", {"1 1", "1 1", "2 -3", "0 0"}, {-2, 0, 1, -2}},
        {"2 -1 closes the inner one", {"1 1", "1 1", "2 -1", "0 0"}, {-2, 0, 1, 0}},
        {"a close with no folder open is ignored", {"2 -1", "1 1", "0 0"}, {-2, -2, 1}},
        {"a folder start never closes", {"1 1", "1 -5", "0 0"}, {-2, 0, 1}},
        {"2 with b >= 0 closes nothing", {"1 1", "2 0", "2 3", "0 0"}, {-2, 0, 0, 0}},
        {"no ISBUS line is a plain track", {"1 1", "", "0 0"}, {-2, 0, 0}},
        {"a folder left open ends with the list", {"1 1", "1 1", "0 0"}, {-2, 0, 1}},
        {"the smallest int closes one level",
         {"1 1", "1 1", "2 -2147483648", "0 0"},
         {-2, 0, 1, 0}},
        // Beyond the int range the depth reads as missing: no level is closed (wrapping the
        // low 32 bits of -4294967297 would have given -1 and closed one).
        {"a depth beyond the int range closes nothing",
         {"1 1", "1 1", "2 -4294967297", "0 0"},
         {-2, 0, 1, 1}},
        {"a folder flag beyond the int range is no folder", {"4294967297 1", "0 0"}, {-2, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string body;
        for (const std::string& isBus : c.isBus) {
            // An empty string leaves the ISBUS line out altogether. Passing it to Folder would
            // write an ISBUS line without numbers, which is a different input.
            body += isBus.empty() ? TrackBlock({}) : Folder(isBus);
        }
        const auto built = BuildStructure(body);
        std::vector<int> parents;
        for (const dawp::TrackOut& t : built->exporter.tracks) parents.push_back(t.parent);
        EXPECT_EQ(parents, c.parents);
        // The list above checks the parents found by the scan; this checks that the written
        // elements follow them, so a fault in either step shows up separately.
        ExpectNestingMatchesParents(*built);
    }
}

TEST(ExportStructure, ContentTypeAndRole) {
    const std::string audioItem = "<ITEM\n POSITION 0\n <SOURCE WAVE\n FILE \"a.wav\"\n >\n>";
    const std::string midiItem = "<ITEM\n POSITION 0\n <SOURCE MIDI\n HASDATA 1 960 QN\n >\n>";
    // The source index 0 names the one track each of these projects has, so no second track is
    // needed to give it a receive.
    const std::string receive = "AUXRECV 0 0 1 0 0 0 0 0 0 -1:U 0 -1 ''";
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        const char* contentType;
        const char* role;
    };
    // "audio" is also the fallback for a track without content, so contentType alone cannot tell
    // whether an item was counted. Rows about doubtful items therefore add a receive: a counted
    // item gives the role "regular", as with the FILE block, and an ignored one leaves "effect",
    // as with the EMPTY source. A folder is "submix" whether or not it has a receive, and its
    // content type begins with "tracks".
    const Case cases[] = {
        {"nothing", {}, "audio", "regular"},
        {"one receive, no items", {receive}, "audio", "effect"},
        {"audio and MIDI items", {audioItem, midiItem}, "audio notes", "regular"},
        {"MIDI item and a receive", {midiItem, receive}, "notes", "regular"},
        {"folder with MIDI", {"ISBUS 1 1", midiItem}, "tracks notes", "submix"},
        {"empty folder", {"ISBUS 1 1"}, "tracks", "submix"},
        {"folder with a receive", {"ISBUS 1 1", receive}, "tracks", "submix"},
        {"instrument first",
         {"<FXCHAIN\n <VST \"VSTi: Synth (Vendor)\" synth.so 0\n >\n>"},
         "notes",
         "regular"},
        {"VST3 and CLAP instruments",
         {"<FXCHAIN\n <CLAP \"CLAPi: Surge XT (Surge)\" org.surge\n >\n>"},
         "notes",
         "regular"},
        {"effect first, instrument second",
         {"<FXCHAIN\n <VST \"VST: Reverb (Vendor)\" r.so 0\n >\n"
          " <VST \"VSTi: Synth (Vendor)\" s.so 0\n >\n>"},
         "audio",
         "regular"},
        {"a JS effect before the instrument does not count",
         {"<FXCHAIN\n <JS \"utility/volume\" \"\"\n >\n <AU \"AUi: Piano (Apple)\" x\n >\n>"},
         "notes",
         "regular"},
        {"a colon at the start is no instrument",
         {"<FXCHAIN\n <VST \":i\" s.so 0\n >\n>"},
         "audio",
         "regular"},
        {"a name without a colon is no instrument",
         {"<FXCHAIN\n <VST VSTi s.so 0\n >\n>"},
         "audio",
         "regular"},
        {"an instrument with audio items is audio",
         {audioItem, "<FXCHAIN\n <VST \"VSTi: Synth (Vendor)\" synth.so 0\n >\n>"},
         "audio",
         "regular"},
        {"SECTION wrapping MIDI",
         {"<ITEM\n <SOURCE SECTION\n LENGTH 2\n <SOURCE MIDI\n HASDATA 1 960 QN\n >\n >\n>"},
         "notes",
         "regular"},
        {"SECTION wrapping SECTION wrapping WAVE",
         {"<ITEM\n <SOURCE SECTION\n <SOURCE SECTION\n <SOURCE WAVE\n FILE a.wav\n >\n >\n >\n>"},
         "audio",
         "regular"},
        {"VIDEO source with a FILE line",
         {"<ITEM\n <SOURCE VIDEO\n FILE \"v.mp4\"\n >\n>"},
         "audio",
         "regular"},
        {"a FILE block is a FILE child too",
         {"<ITEM\n <SOURCE WAVE\n <FILE a.wav\n >\n >\n>", receive},
         "audio",
         "regular"},
        {"EMPTY source", {"<ITEM\n <SOURCE EMPTY\n >\n>", receive}, "audio", "effect"},
        {"SECTION without inner source or FILE",
         {"<ITEM\n <SOURCE SECTION\n LENGTH 1\n >\n>"},
         "audio",
         "regular"},
        {"item without a source", {"<ITEM\n POSITION 1\n>", receive}, "audio", "effect"},
        // Takes: the item's own first take has no TAKE line; the first take marked SEL wins.
        {"second TAKE line selected: the third take decides",
         {"<ITEM\n <SOURCE WAVE\n FILE a.wav\n >\n TAKE\n <SOURCE WAVE\n FILE b.wav\n >\n"
          " TAKE SEL\n <SOURCE MIDI\n >\n>"},
         "notes",
         "regular"},
        {"no take selected: the first take decides",
         {"<ITEM\n <SOURCE MIDI\n >\n TAKE\n <SOURCE WAVE\n FILE b.wav\n >\n>"},
         "notes",
         "regular"},
        {"two selected takes: the first of them decides",
         {"<ITEM\n <SOURCE EMPTY\n >\n TAKE SEL\n <SOURCE MIDI\n >\n"
          " TAKE SEL\n <SOURCE WAVE\n FILE b.wav\n >\n>"},
         "notes",
         "regular"},
        {"a second SOURCE in one take replaces the first",
         {"<ITEM\n <SOURCE MIDI\n >\n <SOURCE WAVE\n FILE b.wav\n >\n>"},
         "audio",
         "regular"},
        {"TAKE with another token is not selected",
         {"<ITEM\n <SOURCE MIDI\n >\n TAKE sel\n <SOURCE WAVE\n FILE b.wav\n >\n>"},
         "notes",
         "regular"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto built = BuildStructure(TrackBlock(c.lines));
        const dawp::TrackOut& t = built->Track(0);
        // pugixml returns "" for a missing attribute, so an element written without contentType
        // fails here instead of crashing the comparison.
        EXPECT_STREQ(t.trackElement.attribute("contentType").value(), c.contentType);
        // The role belongs to the Channel element, while contentType belongs to the Track around
        // it.
        EXPECT_STREQ(t.channelElement.attribute("role").value(), c.role);
    }
}

// PEAKCOL 20120067 is 0x1330203. Bit 0x1000000 marks the colour as set, and the three low bytes
// are read from the lowest up as red 03, green 02 and blue 33, which gives #030233. The master's
// 16576 lacks that bit, so it gets no color attribute. The expected texts hold bare quotes and
// angle brackets because the Attributes helper prints decoded values, not XML source.
TEST(ExportStructure, TrackAttributesAndIds) {
    const auto built =
        BuildStructure("  MASTERPEAKCOL 16576\n" +
                       TrackBlock({"NAME 'Lead <Vox> & \"more\"'", "PEAKCOL 20120067"}) +
                       TrackBlock({"PEAKCOL 0"}));
    const dawp::TrackOut& master = built->exporter.master;
    EXPECT_EQ(master.name, "Master");
    EXPECT_EQ(Attributes(master.trackElement),
              "contentType=\"audio\" loaded=\"true\" id=\"id5\" name=\"Master\"");
    EXPECT_EQ(master.trackId, "id5");
    // The master has no TRACK block in the project text, hence the index outside the list and the
    // null node. Code that follows `trackNode` has to allow for this.
    EXPECT_EQ(master.index, -1);
    EXPECT_EQ(master.trackNode, nullptr);
    // The master's channel draws id6 to id9 (channel, mute, pan, volume); the first track
    // follows.
    EXPECT_EQ(Attributes(built->Track(0).trackElement),
              "contentType=\"audio\" loaded=\"true\" id=\"id10\" name=\"Lead <Vox> & \"more\"\""
              " color=\"#030233\"");
    EXPECT_EQ(built->Track(0).trackId, "id10");
    // No NAME line: an empty name attribute, not a missing one.
    EXPECT_EQ(Attributes(built->Track(1).trackElement),
              "contentType=\"audio\" loaded=\"true\" id=\"id15\" name=\"\"");
    EXPECT_EQ(built->Track(1).name, "");
    // A track here takes five ids: its own and four for its channel. The master has 5 to 9, the
    // first track 10 to 14 and the second 15 to 19. An extra id drawn anywhere before or between
    // them shifts these numbers.
    EXPECT_EQ(built->exporter.lastId, 19);
}

TEST(ExportStructure, ColourText) {
    struct Case {
        const char* value;
        const char* color;  // "" for no attribute
    };
    // Both the signed and the unsigned spelling of a 32-bit value are accepted, and values outside
    // those ranges give no colour. The row -2147483649 guards the lower end: wrapped to 32 bits it
    // would be 0x7FFFFFFF, which has the flag bit set and would come out as #ffffff.
    const Case cases[] = {
        {"16777216", "#000000"},  // only the flag bit
        {"0", ""},
        {"16576", ""},              // a colour value without the flag bit
        {"20128273", "#112233"},    // 0x1332211: low byte first
        {"33554431", "#ffffff"},    // 0x1FFFFFF
        {"4294967295", "#ffffff"},  // written unsigned: all 32 bits set
        {"-1", "#ffffff"},          // the same bits written signed
        {"-16777217", ""},          // 0xFEFFFFFF: flag bit clear
        {"4294967296", ""},         // beyond 32 bits: no colour rather than a wrapped one
        {"99999999999999999999999", ""},
        {"-2147483649", ""},
        {"red", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The same text goes into the master's line and the track's line, which holds both to one
        // reading rule. The empty row gives a line with the keyword and no value.
        const auto built = BuildStructure("  MASTERPEAKCOL " + std::string(c.value) + "\n" +
                                          TrackBlock({"PEAKCOL " + std::string(c.value)}));
        // A missing attribute reads as "", so the rows with an empty colour pass when no color
        // attribute was written.
        EXPECT_STREQ(built->Track(0).trackElement.attribute("color").value(), c.color);
        EXPECT_STREQ(built->exporter.master.trackElement.attribute("color").value(), c.color);
    }
}

// The NAME line outside a block and the TRACKS block, whose name merely starts with TRACK, must
// not yield tracks, which leaves five.
TEST(ExportTrackScan, NamesMainSendAndOnlyTrackBlocks) {
    const auto built = BuildStructure(
        "  NAME NotATrack\n" + TrackBlock({"NAME One", "NAME Two", "MAINSEND 0 0"}) +
        "  <TRACKS\n  >\n" + TrackBlock({"MAINSEND 1 0"}) + TrackBlock({"MAINSEND"}) +
        TrackBlock({"MAINSEND 4294967296"}) + TrackBlock({}));
    // Fatal on purpose: the lines below index the list, and `at` would throw if tracks were
    // missing.
    ASSERT_EQ(built->exporter.tracks.size(), 5u);
    EXPECT_EQ(built->Track(0).name, "One");  // the first NAME line counts
    // The main send is on unless the first value reads as 0. A missing line, a missing value and a
    // value that does not fit an int keep it on; 4294967296 wrapped to 32 bits would be 0 and
    // would turn it off.
    const bool mainSends[] = {false, true, true, true, true};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(built->Track(i).index, static_cast<int>(i));
        EXPECT_EQ(built->Track(i).mainSend, mainSends[i]);
    }
}

// An envelope block belongs to the latest AUXRECV line before it. Other lines in between, such as
// VOLPAN, do not break that link, and the next AUXRECV starts afresh.
TEST(ExportTrackScan, Receives) {
    const auto built = BuildStructure(
        TrackBlock({}) + TrackBlock({}) +
        TrackBlock({"<AUXVOLENV\n  PT 0 1\n>",  // before any AUXRECV: belongs to nothing
                    "AUXRECV 1 3 0.5 -0.25 1 0 0 2 4 -1:U 0 -1 ''", "<AUXPANENV\n  PT 0 0\n>",
                    "VOLPAN 1 0", "<AUXMUTEENV\n  PT 0 1\n>",
                    "<AUXPANENV\n  PT 0 0.5\n>",  // replaces the first pan envelope
                    "AUXRECV 0", "<AUXVOLENV\n  PT 0 1\n>", "AUXRECV 4294967296 0 nan inf 0",
                    "AUXRECV"}));
    const std::vector<dawp::Receive>& r = built->Track(2).receives;
    ASSERT_EQ(r.size(), 4u);
    // The envelope pointers are compared by address with the children of this block, counted from
    // 0 with lines and nested blocks alike: the AUXRECV lines are children 1, 6, 8 and 9. Adding a
    // line to the text above shifts the indices used below.
    const dawp::RppNode& block = *built->Track(2).trackNode;

    EXPECT_EQ(r[0].src, 1);
    EXPECT_EQ(r[0].mode, 3);
    EXPECT_EQ(r[0].volume, 0.5);
    EXPECT_EQ(r[0].pan, -0.25);
    EXPECT_TRUE(r[0].mute);
    EXPECT_EQ(r[0].srcChan, 2);
    EXPECT_EQ(r[0].dstChan, 4);
    EXPECT_EQ(r[0].volEnv, nullptr);
    // Child 2 was the first pan envelope of this receive; child 5 comes later and takes its place.
    EXPECT_EQ(r[0].panEnv, &block.children[5]);
    EXPECT_EQ(r[0].muteEnv, &block.children[4]);
    EXPECT_FALSE(r[0].isMainOutput);

    EXPECT_EQ(r[1].src, 0);
    // The line holds nothing but the source index, so the remaining values are the defaults: mode
    // 0, volume 1, pan 0 and not muted.
    EXPECT_EQ(r[1].mode, 0);
    EXPECT_EQ(r[1].volume, 1);
    EXPECT_EQ(r[1].pan, 0);
    EXPECT_FALSE(r[1].mute);
    EXPECT_EQ(r[1].volEnv, &block.children[7]);
    // The pan envelope of the first receive does not carry over to the second.
    EXPECT_EQ(r[1].panEnv, nullptr);

    // A source index beyond the int range names no track (the routing skips it) rather than
    // the track that its low 32 bits would name; numbers that do not parse keep their defaults.
    EXPECT_EQ(r[2].src, -1);
    // The texts "nan" and "inf" are refused as numbers, so neither can reach the written volume or
    // pan.
    EXPECT_EQ(r[2].volume, 1);
    EXPECT_EQ(r[2].pan, 0);
    EXPECT_EQ(r[3].src, 0);  // a missing index keeps the default
}

// A step that called itself once per folder level would run out of stack at this depth, so
// scanning, writing and saving must walk the nesting with loops or their own stack.
TEST(ExportStructure, HundredThousandNestedFoldersOnASmallStack) {
    const int depth = 100000;
    std::string body;
    body.reserve(static_cast<size_t>(depth) * 24);
    for (int i = 0; i < depth; ++i) body += "<TRACK\nISBUS 1 1\n>\n";
    // The closing track asks for far more levels than are open. It sits in the innermost folder
    // itself, and the track after it must land at the top level.
    body += TrackBlock({"ISBUS 2 -" + std::to_string(INT_MAX)}) + TrackBlock({"NAME Top"});
    // A failing ASSERT inside the lambda returns from the lambda alone, so the flag is what tells
    // the test that its last line was reached.
    bool done = false;
    ASSERT_TRUE(exporttest::RunOnSmallStack([&] {
        // Building and destroying the exporter both happen inside the lambda, so teardown of the
        // deep tree is put to the same test as building it.
        const auto built = BuildStructure(body);
        const auto& tracks = built->exporter.tracks;
        ASSERT_EQ(tracks.size(), static_cast<size_t>(depth) + 2);
        EXPECT_EQ(tracks[depth].parent, depth - 1);
        EXPECT_EQ(tracks[depth + 1].parent, -2);  // the closing track closed every level
        EXPECT_EQ(tracks[depth + 1].trackElement.parent(), built->Structure());
        // Saved without indentation, which keeps the check quick (the indented text of nested
        // folders: NestedFoldersGiveAProjectXmlLinearInTheirDepth).
        std::ostringstream text;
        built->output.project.save(text, "", pugi::format_raw);
        EXPECT_NE(text.str().find("name=\"Top\""), std::string::npos);
        done = true;
    }));
    EXPECT_TRUE(done);
}

// Folders nest Track elements, and each folder adds seven lines one level deeper: project.xml
// grows linearly with the nesting only because indentation stops at kMaxIndentLevels (two blanks
// per level all the way down gave 14 blanks per line per folder, 177 MB for 5,000 folders, and
// past about 6,000 an archive the import refuses for its size). The folder names, leading blanks
// included, come through, and the archive imports back.
TEST(ExportStructure, NestedFoldersGiveAProjectXmlLinearInTheirDepth) {
    // One size per depth, for the ratio at the end. Text that grew with the square of the depth
    // would come out near 4 times as large for twice the folders, instead of near 2.
    std::vector<size_t> sizes;
    for (const int depth : {1500, 3000}) {
        SCOPED_TRACE(depth);
        std::string text = "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n";
        for (int i = 0; i < depth; ++i) {
            // The folders are never closed; the end of the list ends them. The name is quoted so
            // that its two leading blanks are part of the value.
            text += "<TRACK\nNAME \"  Folder " + std::to_string(i) + "\"\nISBUS 1 1\n>\n";
        }
        text += ">\n";
        exporttest::TempDir dir;
        const std::string dest = dir / "deep.dawproject";
        dawp::ExportReport report;
        std::string error;
        ASSERT_TRUE(dawp::ExportDawProject(text, dest, dawp::ExportOptions(), report, error))
            << error;
        std::vector<exporttest::ZipItem> items;
        ASSERT_TRUE(exporttest::ReadZip(dest, items));
        ASSERT_FALSE(items.empty());
        const std::string& xml = items[0].data;
        sizes.push_back(xml.size());

        // A folder's seven lines hold about 350 bytes besides their blanks, and at most 128
        // blanks each.
        EXPECT_LE(xml.size(), static_cast<size_t>(depth) * 1300);
        size_t mostBlanks = 0;
        for (size_t start = 0; start < xml.size();) {
            mostBlanks = std::max(mostBlanks, xml.find_first_not_of(' ', start) - start);
            // After the last line break `find` returns npos, and adding 1 wraps it to 0, which the
            // next line takes as the end. Without that check the loop would start over from the
            // beginning.
            start = xml.find('\n', start) + 1;
            if (start == 0) break;
        }
        // Equality rather than an upper bound: both depths go far beyond the cap, so the
        // indentation has to reach it as well as stop there.
        EXPECT_EQ(mostBlanks, 2 * dawp::kMaxIndentLevels);

        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size()));
        // The walk starts at the master, the first Track in Structure, so that the first step to
        // the next sibling lands on folder 0.
        pugi::xml_node folder = doc.child("Project").child("Structure").child("Track");
        for (int i = 0; i < depth; ++i) {
            // The first folder follows the master, each other one its parent's Channel.
            folder = folder.next_sibling("Track");
            // Fatal, because pugixml answers calls on a null node with further null nodes, and the
            // walk would report a failure for each remaining level.
            ASSERT_TRUE(folder) << i;
            ASSERT_STREQ(folder.attribute("name").value(),
                         ("  Folder " + std::to_string(i)).c_str());
            folder = folder.child("Channel");
        }

        vbtest::VectorSink sink;
        dawp::ConvertOptions importOptions;
        // Placed inside the temporary directory, so that media written by the import stay with the
        // rest of the test's output.
        importOptions.mediaDir = dir / "media";
        dawp::ConvertReport importReport;
        EXPECT_TRUE(dawp::ConvertDawProject(dest, sink, importOptions, importReport, error))
            << error;
        // The count equals the folders alone, which also shows that the master does not come back
        // as a TRACK block of its own.
        EXPECT_EQ(std::count(sink.lines.begin(), sink.lines.end(), "<TRACK"), depth);
    }
    // Twice the folders, twice the text (within the few levels above the cap).
    EXPECT_LT(static_cast<double>(sizes[1]) / static_cast<double>(sizes[0]), 2.05);
}

// ---- Real projects --------------------------------------------------------------------------

// project.xml of a corpus file exported end to end.
bool ExportCorpusFile(const std::string& name, pugi::xml_document& doc,
                      dawp::ExportReport& report) {
    exporttest::TempDir dir;
    const std::string dest = dir / "out.dawproject";
    dawp::ExportOptions options;
    options.mediaDirs = {exporttest::CorpusPath("rpp")};
    std::string error;
    const std::string text = exporttest::ReadText(exporttest::CorpusPath("rpp/" + name));
    // The function returns a value, so the ASSERT macros, which return nothing, cannot be used
    // here. The error text is recorded as a failure and the caller stops on the false result.
    if (!dawp::ExportDawProject(text, dest, options, report, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    std::vector<exporttest::ZipItem> items;
    if (!exporttest::ReadZip(dest, items) || items.empty()) return false;
    // load_string parses a copy of the text, so the document stays valid after `items` is gone.
    return static_cast<bool>(doc.load_string(items[0].data.c_str()));
}

// The names of the Track elements directly inside `node`.
std::vector<std::string> TrackNames(const pugi::xml_node& node) {
    std::vector<std::string> names;
    // children("Track") looks one level down, so tracks in nested folders are left out, and an
    // element without a name yields "".
    for (pugi::xml_node t : node.children("Track")) names.push_back(t.attribute("name").value());
    return names;
}

TEST(ExportStructureCorpus, FoldersOfARealSong) {
    pugi::xml_document doc;
    dawp::ExportReport report;
    ASSERT_TRUE(ExportCorpusFile("griffin_with-external-files.rpp", doc, report));
    // The master is not counted. The names below add up to the same figure: 4 tracks at the top
    // level, 3 in Drums, 6 in the unnamed folder and 6 in Vocals map.
    EXPECT_EQ(report.tracks, 19);
    const pugi::xml_node structure = doc.child("Project").child("Structure");
    EXPECT_EQ(TrackNames(structure),
              (std::vector<std::string>{"Master", "Drums", "", "Bass", "Vocals map"}));
    const pugi::xml_node drums = structure.find_child_by_attribute("Track", "name", "Drums");
    EXPECT_EQ(TrackNames(drums),
              (std::vector<std::string>{"MT-PowerDrumKit", "Kick+Snare+Toms", "Cymbals"}));
    EXPECT_STREQ(drums.attribute("contentType").value(), "tracks notes");  // MIDI on the folder
    EXPECT_STREQ(drums.attribute("color").value(), "#00ece6");
    EXPECT_STREQ(drums.child("Channel").attribute("role").value(), "submix");
    // Reached by position, right after Drums, since this folder has no name to search for.
    const pugi::xml_node unnamed = drums.next_sibling("Track");
    EXPECT_EQ(TrackNames(unnamed),
              (std::vector<std::string>{"Left", "Left", "Left", "Right", "Left", "Right"}));
    const pugi::xml_node vocals = structure.last_child();
    EXPECT_EQ(TrackNames(vocals),
              (std::vector<std::string>{"Lead", "Lead", "Lead", "Backing", "Backing", "Backing"}));
    // The drum machine plays MIDI through a 6-channel instrument.
    const pugi::xml_node kit = drums.child("Track");
    EXPECT_STREQ(kit.attribute("contentType").value(), "notes");
    EXPECT_STREQ(kit.child("Channel").attribute("audioChannels").value(), "6");
    // Master: MASTER_VOLUME 0.84084642809367, MASTERPEAKCOL without the flag bit.
    const pugi::xml_node master = structure.child("Track");
    // A default-made attribute is pugixml's null handle, so this demands that color is absent,
    // where comparing its value with "" would also accept an empty attribute.
    EXPECT_EQ(master.attribute("color"), pugi::xml_attribute());
    // Compared as text, so the volume has to keep the digits of the project file without rounding
    // or added ones.
    EXPECT_STREQ(master.child("Channel").child("Volume").attribute("value").value(),
                 "0.84084642809367");
}

TEST(ExportStructureCorpus, NamesOfRealProjectsSurviveEveryQuotingForm) {
    struct Case {
        const char* file;
        // Counts tracks at any level, while `topLevel` lists those outside folders. In
        // owlplug_advanced.rpp nine names stand at the top and the tenth track is inside "|Beep
        // Boop", as FolderInOwlplug checks.
        int tracks;
        std::vector<std::string> topLevel;  // after "Master"
    };
    const Case cases[] = {
        {"owlplug_advanced.rpp",
         10,
         {"5.50", "Synth", "|Beep Boop",
          "0123456789 abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!\"#$%&'()*+,-./:;<=>?@"
          "[\\]^_'{|}~",
          "\"hey", "hey\"", "<", ">", "<>"}},
        {"exvertus_test_track.rpp", 4, {"NB loop", "Kick", "Sidechained Bus", "Scratch"}},
        {"rppp_empty.RPP", 0, {}},
        {"grim_sample_project.rpp",
         5,
         {"click track", "drum track", "bass", "phaserd guitar", "distorted guitar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        pugi::xml_document doc;
        dawp::ExportReport report;
        ASSERT_TRUE(ExportCorpusFile(c.file, doc, report));
        EXPECT_EQ(report.tracks, c.tracks);
        std::vector<std::string> expected{"Master"};
        expected.insert(expected.end(), c.topLevel.begin(), c.topLevel.end());
        const pugi::xml_node structure = doc.child("Project").child("Structure");
        // Comparing whole lists also catches a wrong order or a surplus track; the empty project
        // must still give the master by itself.
        EXPECT_EQ(TrackNames(structure), expected);
    }
}

TEST(ExportStructureCorpus, FolderInOwlplug) {
    pugi::xml_document doc;
    dawp::ExportReport report;
    ASSERT_TRUE(ExportCorpusFile("owlplug_advanced.rpp", doc, report));
    const pugi::xml_node folder = doc.child("Project")
                                      .child("Structure")
                                      .find_child_by_attribute("Track", "name", "|Beep Boop");
    EXPECT_EQ(TrackNames(folder), (std::vector<std::string>{"Boop"}));
    // The same layout as in the small hand-written projects: the folder's own Channel first, then
    // the nested track.
    EXPECT_EQ(ChildNames(folder), (std::vector<std::string>{"Channel", "Track"}));
}

}  // namespace
