// Channel elements on export: mixer settings of tracks and of the master, the element order and
// the ids that routing and automation refer to, and the Devices element of a chain without
// exported devices.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "export/exporter.h"
#include "export/structure_test_support.h"

namespace {

using structuretest::Attributes;
using structuretest::BuildStructure;
using structuretest::ChildNames;
using structuretest::ElementText;
using structuretest::TrackBlock;

TEST(ExportChannel, TrackChannelElementAndIds) {
    const auto built =
        BuildStructure(TrackBlock({"NAME Bass", "VOLPAN 0.5 -0.5 -1 -1 1", "MUTESOLO 1 0 0"}));
    const dawp::TrackOut& t = built->Track(0);
    // Master: Track id5, channel id6 .. volume id9; the track: Track id10, channel id11, and
    // without devices the mute id follows the channel id directly.
    EXPECT_EQ(ElementText(t.channelElement),
              "<Channel audioChannels=\"2\" role=\"regular\" id=\"id11\">"
              "<Mute value=\"true\" id=\"id12\"/>"
              "<Pan unit=\"normalized\" min=\"0\" max=\"1\" value=\"0.25\" id=\"id13\"/>"
              "<Volume unit=\"linear\" min=\"0\" max=\"2\" value=\"0.5\" id=\"id14\"/>"
              "</Channel>");
    EXPECT_EQ(t.channelId, "id11");
    EXPECT_EQ(t.muteId, "id12");
    EXPECT_EQ(t.panId, "id13");
    EXPECT_EQ(t.volumeId, "id14");
    EXPECT_EQ(t.trackElement.first_child(), t.channelElement);
    EXPECT_EQ(t.volumeElement, t.channelElement.child("Volume"));
    EXPECT_FALSE(t.devicesElement);
}

TEST(ExportChannel, MixerSettingsOfATrack) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        const char* channel;  // the Channel's attributes without its id
        const char* mute;
        const char* pan;
        const char* volumeMax;
        const char* volume;
    };
    const Case cases[] = {
        {"no mixer lines", {}, "audioChannels=\"2\" role=\"regular\"", "false", "0.5", "2", "1"},
        {"loud", {"VOLPAN 4 0"}, "audioChannels=\"2\" role=\"regular\"", "false", "0.5", "4", "4"},
        {"quiet",
         {"VOLPAN 0.25 0"},
         "audioChannels=\"2\" role=\"regular\"",
         "false",
         "0.5",
         "2",
         "0.25"},
        {"hard left",
         {"VOLPAN 1 -1"},
         "audioChannels=\"2\" role=\"regular\"",
         "false",
         "0",
         "2",
         "1"},
        {"hard right",
         {"VOLPAN 1 1"},
         "audioChannels=\"2\" role=\"regular\"",
         "false",
         "1",
         "2",
         "1"},
        {"pan beyond right is clamped",
         {"VOLPAN 1 3"},
         "audioChannels=\"2\" role=\"regular\"",
         "false",
         "1",
         "2",
         "1"},
        {"pan beyond left is clamped",
         {"VOLPAN 1 -7.5"},
         "audioChannels=\"2\" role=\"regular\"",
         "false",
         "0",
         "2",
         "1"},
        {"VOLPAN without pan",
         {"VOLPAN 0.75"},
         "audioChannels=\"2\" role=\"regular\"",
         "false",
         "0.5",
         "2",
         "0.75"},
        {"mono", {"NCHAN 1"}, "audioChannels=\"1\" role=\"regular\"", "false", "0.5", "2", "1"},
        {"no channels",
         {"NCHAN 0"},
         "audioChannels=\"1\" role=\"regular\"",
         "false",
         "0.5",
         "2",
         "1"},
        {"negative channels",
         {"NCHAN -4"},
         "audioChannels=\"1\" role=\"regular\"",
         "false",
         "0.5",
         "2",
         "1"},
        {"six channels",
         {"NCHAN 6"},
         "audioChannels=\"6\" role=\"regular\"",
         "false",
         "0.5",
         "2",
         "1"},
        {"muted",
         {"MUTESOLO 1 0"},
         "audioChannels=\"2\" role=\"regular\"",
         "true",
         "0.5",
         "2",
         "1"},
        {"soloed",
         {"MUTESOLO 0 2"},
         "audioChannels=\"2\" role=\"regular\" solo=\"true\"",
         "false",
         "0.5",
         "2",
         "1"},
        // Text no REAPER writes: numbers that do not parse or do not fit keep the defaults
        // rather than wrapping into other values.
        {"channel count beyond the int range",
         {"NCHAN 4294967302"},
         "audioChannels=\"2\" role=\"regular\"",
         "false",
         "0.5",
         "2",
         "1"},
        {"mute beyond the int range",
         {"MUTESOLO 4294967296 -99999999999"},
         "audioChannels=\"2\" role=\"regular\"",
         "false",
         "0.5",
         "2",
         "1"},
        {"infinite and NaN volume and pan",
         {"VOLPAN inf nan"},
         "audioChannels=\"2\" role=\"regular\"",
         "false",
         "0.5",
         "2",
         "1"},
        {"volume beyond double range",
         {"VOLPAN 1e999 -1e999"},
         "audioChannels=\"2\" role=\"regular\"",
         "false",
         "0.5",
         "2",
         "1"},
        // The element's range starts at 0: a negative gain, silence anyway, is written as 0.
        {"negative volume",
         {"VOLPAN -0.5 0"},
         "audioChannels=\"2\" role=\"regular\"",
         "false",
         "0.5",
         "2",
         "0"},
        {"huge but finite volume",
         {"VOLPAN 1e300 1e300"},
         "audioChannels=\"2\" role=\"regular\"",
         "false",
         "1",
         "1e+300",
         "1e+300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto built = BuildStructure(TrackBlock(c.lines));
        const dawp::TrackOut& t = built->Track(0);
        EXPECT_EQ(Attributes(t.channelElement), std::string(c.channel) + " id=\"id11\"");
        EXPECT_EQ(ChildNames(t.channelElement),
                  (std::vector<std::string>{"Mute", "Pan", "Volume"}));
        EXPECT_STREQ(t.channelElement.child("Mute").attribute("value").value(), c.mute);
        EXPECT_STREQ(t.channelElement.child("Pan").attribute("value").value(), c.pan);
        EXPECT_STREQ(t.volumeElement.attribute("max").value(), c.volumeMax);
        EXPECT_STREQ(t.volumeElement.attribute("value").value(), c.volume);
    }
}

TEST(ExportChannel, MasterReadsTheRootLines) {
    struct Case {
        const char* what;
        std::string lines;
        const char* channel;
        const char* mute;
        const char* pan;
        const char* volume;
    };
    const Case cases[] = {
        {"no master lines", "", "audioChannels=\"2\" role=\"master\" id=\"id6\"", "false", "0.5",
         "1"},
        {"volume and pan", "  MASTER_VOLUME 0.5 0.5 -1 -1 1\n",
         "audioChannels=\"2\" role=\"master\" id=\"id6\"", "false", "0.75", "0.5"},
        {"only bit 0 mutes", "  MASTERMUTESOLO 2\n",
         "audioChannels=\"2\" role=\"master\" id=\"id6\"", "false", "0.5", "1"},
        {"bit 0 set", "  MASTERMUTESOLO 1\n", "audioChannels=\"2\" role=\"master\" id=\"id6\"",
         "true", "0.5", "1"},
        {"mute and the other bits", "  MASTERMUTESOLO 3\n",
         "audioChannels=\"2\" role=\"master\" id=\"id6\"", "true", "0.5", "1"},
        {"master channel count", "  MASTER_NCH 4 2\n",
         "audioChannels=\"4\" role=\"master\" id=\"id6\"", "false", "0.5", "1"},
        {"mute flags beyond the int range", "  MASTERMUTESOLO 4294967297\n",
         "audioChannels=\"2\" role=\"master\" id=\"id6\"", "false", "0.5", "1"},
        // A flag word is its low 32 bits, written unsigned or signed: every bit set mutes.
        {"all flags unsigned", "  MASTERMUTESOLO 4294967295\n",
         "audioChannels=\"2\" role=\"master\" id=\"id6\"", "true", "0.5", "1"},
        {"all flags signed", "  MASTERMUTESOLO -1\n",
         "audioChannels=\"2\" role=\"master\" id=\"id6\"", "true", "0.5", "1"},
        {"negative master volume is silence", "  MASTER_VOLUME -0.5 0\n",
         "audioChannels=\"2\" role=\"master\" id=\"id6\"", "false", "0.5", "0"},
        // Track lines at the root and root lines in a track are not the master's.
        {"track lines at the root are ignored", "  VOLPAN 0.1 1\n  MUTESOLO 1 1\n  NCHAN 8\n",
         "audioChannels=\"2\" role=\"master\" id=\"id6\"", "false", "0.5", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto built = BuildStructure(c.lines + TrackBlock({"MASTER_VOLUME 0.1 -1"}));
        const dawp::TrackOut& m = built->exporter.master;
        EXPECT_EQ(Attributes(m.channelElement), c.channel);
        EXPECT_STREQ(m.channelElement.child("Mute").attribute("value").value(), c.mute);
        EXPECT_STREQ(m.channelElement.child("Pan").attribute("value").value(), c.pan);
        EXPECT_STREQ(m.volumeElement.attribute("value").value(), c.volume);
        EXPECT_EQ(m.trackElement, built->Structure().first_child());
        EXPECT_EQ(m.channelId, "id6");
        EXPECT_EQ(m.muteId, "id7");
        EXPECT_EQ(m.panId, "id8");
        EXPECT_EQ(m.volumeId, "id9");
        // The track's own MASTER_VOLUME line is no track setting either.
        EXPECT_STREQ(built->Track(0).volumeElement.attribute("value").value(), "1");
    }
}

TEST(ExportChannel, AChainWithoutExportedDevicesLeavesNoDevicesElementOrHandle) {
    // JSFX other than the four built-in effects have no DAWproject device, so this chain leaves
    // the Devices element empty; it is removed, and the handle to it is cleared, since pugixml
    // frees a removed node.
    const auto built = BuildStructure("  <MASTERFXLIST\n    <JS utility/volume \"\"\n    >\n  >\n" +
                                      TrackBlock({"<FXCHAIN\n  <JS utility/volume \"\"\n  >\n>"}) +
                                      TrackBlock({}));
    for (const dawp::TrackOut* t : std::vector<const dawp::TrackOut*>{
             &built->exporter.master, &built->Track(0), &built->Track(1)}) {
        SCOPED_TRACE(t->index);
        EXPECT_FALSE(t->channelElement.child("Devices"));
        EXPECT_FALSE(t->devicesElement);
        EXPECT_EQ(ChildNames(t->channelElement),
                  (std::vector<std::string>{"Mute", "Pan", "Volume"}));
        // Appending to a cleared handle is harmless: it appends nothing anywhere.
        pugi::xml_node handle = t->devicesElement;
        EXPECT_FALSE(handle.append_child("Vst3Plugin"));
    }
}

TEST(ExportChannel, FolderChannelComesBeforeItsTracksAndIdsFollowTrackOrder) {
    const auto built =
        BuildStructure(TrackBlock({"ISBUS 1 1"}) + TrackBlock({"ISBUS 2 -1"}) + TrackBlock({}));
    const dawp::TrackOut& folder = built->Track(0);
    EXPECT_EQ(ChildNames(folder.trackElement), (std::vector<std::string>{"Channel", "Track"}));
    EXPECT_STREQ(folder.channelElement.attribute("role").value(), "submix");
    // Five ids per track (Track, Channel, Mute, Pan, Volume), after the skeleton's four and the
    // master's five.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const dawp::TrackOut& t = built->Track(static_cast<size_t>(i));
        const int first = 10 + 5 * i;
        EXPECT_EQ(t.trackId, "id" + std::to_string(first));
        EXPECT_EQ(t.channelId, "id" + std::to_string(first + 1));
        EXPECT_EQ(t.muteId, "id" + std::to_string(first + 2));
        EXPECT_EQ(t.panId, "id" + std::to_string(first + 3));
        EXPECT_EQ(t.volumeId, "id" + std::to_string(first + 4));
        EXPECT_STREQ(t.channelElement.attribute("id").value(), t.channelId.c_str());
        EXPECT_STREQ(t.volumeElement.attribute("id").value(), t.volumeId.c_str());
    }
}

}  // namespace
