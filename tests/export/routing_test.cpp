// Main outputs and sends on export: which unity receive becomes a track's destination, where the
// tracks with a main send go, the Send elements with their automation, what cannot be expressed,
// and routing rings that must not become outputs feeding each other.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "export/export.h"
#include "export/export_test_support.h"
#include "export/exporter.h"
#include "export/structure_test_support.h"

namespace {

using structuretest::Attributes;
using structuretest::BuildStructure;
using structuretest::Built;
using structuretest::ChildNames;
using structuretest::ElementText;
using structuretest::TrackBlock;

const char kLoopSend[] = "A send that would form a feedback loop was skipped";
const char kUnknown[] = "A send from an unknown track was skipped";
const char kPreFx[] = "Pre-FX sends were exported as pre-fader sends";
const char kOtherChannels[] =
    "Sends from other channels than 1/2 (multi-output instruments, MIDI-only sends) were "
    "exported as sends of the whole track";

std::string NoOutput(const std::string& name) {
    return "'" + name +
           "' has its master/parent send off and no unity post-fader send, so it has no main "
           "output";
}
std::string Tie(const std::string& name, const std::string& chosen) {
    return "'" + name + "' sends at 0 dB to several tracks that look alike; its output is '" +
           chosen + "', the others are sends";
}
std::string LoopOutput(const std::string& name, const std::string& to) {
    return "'" + name + "' has its master/parent send off, but its unity send to '" + to +
           "' would form a feedback loop; its output is the master/parent";
}

// One AUXRECV line; the defaults make a plain (unity, post-fader, stereo) receive.
std::string Recv(const std::string& src, const std::string& mode = "0",
                 const std::string& volume = "1", const std::string& pan = "0",
                 const std::string& mute = "0", const std::string& srcChan = "0",
                 const std::string& dstChan = "0") {
    return "AUXRECV " + src + " " + mode + " " + volume + " " + pan + " " + mute + " 0 0 " +
           srcChan + " " + dstChan + " -1:U 0 -1 ''";
}

// A TRACK block named `name` with the given lines after its NAME line.
std::string Track(const std::string& name, std::vector<std::string> lines = {}) {
    lines.insert(lines.begin(), "NAME \"" + name + "\"");
    return TrackBlock(lines);
}
const char kOff[] = "MAINSEND 0 0";

// The structure of `body` written, then routed, as the export runs those steps.
std::unique_ptr<Built> Route(const std::string& body) {
    auto built = BuildStructure(body);
    built->exporter.BuildRouting();
    return built;
}

// Channel id -> the name of its track ("Master" for the master).
std::map<std::string, std::string> ChannelNames(const Built& built) {
    std::map<std::string, std::string> names{{built.exporter.master.channelId, "Master"}};
    for (const dawp::TrackOut& t : built.exporter.tracks) names[t.channelId] = t.name;
    return names;
}

// Per track: the name of its destination, or "-" when its channel has none.
std::vector<std::string> Destinations(const Built& built) {
    const auto names = ChannelNames(built);
    std::vector<std::string> out;
    for (const dawp::TrackOut& t : built.exporter.tracks) {
        const pugi::xml_attribute d = t.channelElement.attribute("destination");
        if (!d) {
            out.push_back("-");
        } else {
            const auto found = names.find(d.value());
            out.push_back(found != names.end() ? found->second : "?" + std::string(d.value()));
        }
    }
    return out;
}

std::vector<std::string> Roles(const Built& built) {
    std::vector<std::string> out;
    for (const dawp::TrackOut& t : built.exporter.tracks) {
        out.push_back(t.channelElement.attribute("role").value());
    }
    return out;
}

// Every Send of every track: "sender > receiver type", in track order and Send order.
std::vector<std::string> Sends(const Built& built) {
    const auto names = ChannelNames(built);
    std::vector<std::string> out;
    for (const dawp::TrackOut& t : built.exporter.tracks) {
        for (pugi::xml_node send : t.channelElement.child("Sends").children("Send")) {
            out.push_back(t.name + " > " + names.at(send.attribute("destination").value()) + " " +
                          send.attribute("type").value());
        }
    }
    return out;
}

std::vector<std::string> Warnings(const Built& built) {
    std::vector<std::string> out;
    dawp::AppendWarnings(built.output.warnings, out);
    return out;
}

struct RoutingCase {
    const char* name;
    std::string body;
    std::vector<std::string> destinations;
    std::vector<std::string> roles;  // empty: not checked
    std::vector<std::string> sends;
    std::vector<std::string> warnings;
};

std::vector<RoutingCase> RoutingCases() {
    return {
        {"main send on: the master, or the folder",
         Track("Folder", {"ISBUS 1 1"}) + Track("Child", {"ISBUS 2 -1"}) + Track("Top"),
         {"Master", "Folder", "Master"},
         {"submix", "regular", "regular"},
         {},
         {}},
        {"one unity receive becomes the output, the other receive a send",
         Track("A", {kOff}) + Track("Bus", {Recv("0")}) + Track("Fx", {Recv("0", "0", "0.5")}),
         {"Bus", "Master", "Master"},
         {"regular", "submix", "effect"},
         {"A > Fx post"},
         {}},
        {"a bus is preferred to an effect return",
         Track("A", {kOff}) + Track("Reverb", {Recv("0")}) + Track("Drum Bus", {Recv("0")}),
         {"Drum Bus", "Master", "Master"},
         {},
         {"A > Reverb post"},
         {}},
        {"an exact tie goes to the first candidate",
         Track("A", {kOff}) + Track("Bus 1", {Recv("0")}) + Track("Bus 2", {Recv("0")}),
         {"Bus 1", "Master", "Master"},
         {"regular", "submix", "effect"},
         {"A > Bus 2 post"},
         {Tie("A", "Bus 1")}},
        {"a destination fed by another candidate wins before unity input counts",
         // A sends at unity to X, Bus1 and Bus2. X (no main send) feeds Bus1, which gives Bus1
         // the first score part, although Bus2 has more unity inputs.
         Track("A", {kOff}) + Track("X", {kOff, Recv("0")}) + Track("C", {kOff}) +
             Track("D", {kOff}) + Track("Bus1", {Recv("0"), Recv("1")}) +
             Track("Bus2", {Recv("0"), Recv("2"), Recv("3")}),
         {"Bus1", "Bus1", "Bus2", "Bus2", "Master", "Master"},
         {},
         {"A > X post", "A > Bus2 post"},
         {}},
        {"the same, scored from the destination's side",
         // Bus1 has as many unity inputs as A has candidate destinations.
         Track("A", {kOff}) + Track("X", {kOff, Recv("0")}) + Track("C", {kOff}) +
             Track("D", {kOff}) + Track("E", {kOff}) +
             Track("Bus1", {Recv("0"), Recv("1"), Recv("2")}) +
             Track("Bus2", {Recv("0"), Recv("2"), Recv("3"), Recv("4")}),
         {"Bus1", "Bus1", "Bus2", "Bus2", "Bus2", "Master", "Master"},
         {},
         {"A > X post", "A > Bus2 post", "C > Bus1 post"},
         {}},
        {"fewer other inputs win",
         Track("A", {kOff}) + Track("Src") + Track("Bus 1", {Recv("0"), Recv("1", "0", "0.5")}) +
             Track("Bus 2", {Recv("0")}),
         {"Bus 2", "Master", "Master", "Master"},
         {},
         {"A > Bus 1 post", "Src > Bus 1 post"},
         {}},
        {"only a -6 dB receive: no output, a send",
         Track("A", {kOff}) + Track("Bus", {Recv("0", "0", "0.5")}),
         {"-", "Master"},
         {"regular", "effect"},
         {"A > Bus post"},
         {NoOutput("A")}},
        {"receives that are not plain are sends",
         Track("A", {kOff}) +
             Track("Bus", {Recv("0", "3"), Recv("0", "1"), Recv("0", "0", "1", "0.5"),
                           Recv("0", "0", "1", "0", "1"), Recv("0", "0", "1", "0", "0", "2"),
                           Recv("0", "0", "1", "0", "0", "0", "2")}),
         {"-", "Master"},
         {},
         {"A > Bus pre", "A > Bus pre", "A > Bus post", "A > Bus post", "A > Bus post",
          "A > Bus post"},
         {NoOutput("A"), kPreFx, kOtherChannels}},
        {"a receive with an envelope is no main output",
         Track("A", {kOff}) + Track("Bus", {Recv("0"), "<AUXVOLENV", "ACT 1 -1", "PT 0 1 0", ">"}),
         {"-", "Master"},
         {},
         {"A > Bus post"},
         {NoOutput("A")}},
        {"unknown and own sources are skipped",
         Track("A", {Recv("99"), Recv("0"), Recv("-1")}) +
             Track("B", {Recv("99999999999999999999"), Recv("-2147483648")}),
         {"Master", "Master"},
         {},
         {},
         {std::string(kUnknown) + " (5x)"}},
        {"a track without a main send and only an unknown source",
         Track("A", {kOff}) + Track("B", {Recv("7")}),
         {"-", "Master"},
         {},
         {},
         {NoOutput("A"), kUnknown}},
        {"two tracks that are each other's only output",
         Track("A", {kOff, Recv("1")}) + Track("B", {kOff, Recv("0")}),
         {"B", "Master"},
         {"effect", "submix"},
         {},
         {LoopOutput("B", "A"), kLoopSend}},
        {"a ring of three outputs",
         Track("A", {kOff, Recv("2")}) + Track("B", {kOff, Recv("0")}) +
             Track("C", {kOff, Recv("1")}),
         {"B", "C", "Master"},
         {},
         {},
         {LoopOutput("C", "A"), kLoopSend}},
        {"a chain without a ring",
         Track("A", {kOff}) + Track("B", {kOff, Recv("0")}) + Track("C", {Recv("1")}),
         {"B", "C", "Master"},
         {"regular", "submix", "submix"},
         {},
         {}},
        {"a folder whose unity send goes to its own child",
         Track("F", {"ISBUS 1 1", kOff}) + Track("C", {"ISBUS 2 -1", Recv("0")}),
         {"Master", "F"},
         {},
         {},
         {LoopOutput("F", "C"), kLoopSend}},
        {"a child whose parent folder already leads back to it",
         // F's output becomes its child S; S's own candidate is F, and so is its parent.
         Track("F", {"ISBUS 1 1", kOff, Recv("1")}) + Track("S", {"ISBUS 2 -1", kOff, Recv("0")}),
         {"S", "Master"},
         {},
         {},
         {LoopOutput("S", "F"), kLoopSend}},
        {"a folder sending into its own child",
         Track("F", {"ISBUS 1 1"}) + Track("C", {"ISBUS 2 -1", Recv("0", "0", "0.5")}),
         {"Master", "F"},
         {},
         {},
         {kLoopSend}},
        {"a ring of sends keeps all but the send that closes it",
         Track("A", {Recv("1", "0", "0.5")}) + Track("B", {Recv("2", "0", "0.5")}) +
             Track("C", {Recv("0", "0", "0.5")}),
         {"Master", "Master", "Master"},
         {},
         {"B > A post", "C > B post"},
         {kLoopSend}},
        {"two sends from one track, no ring",
         Track("A", {Recv("1", "0", "0.5")}) + Track("B") + Track("C", {Recv("1", "0", "0.5")}),
         {"Master", "Master", "Master"},
         {},
         {"B > A post", "B > C post"},
         {}},
    };
}

TEST(ExportRouting, OutputsSendsAndWarnings) {
    for (const RoutingCase& row : RoutingCases()) {
        SCOPED_TRACE(row.name);
        const auto built = Route(row.body);
        EXPECT_EQ(Destinations(*built), row.destinations);
        if (!row.roles.empty()) {
            EXPECT_EQ(Roles(*built), row.roles);
        }
        EXPECT_EQ(Sends(*built), row.sends);
        EXPECT_EQ(Warnings(*built), row.warnings);
        EXPECT_FALSE(built->exporter.master.channelElement.attribute("destination"));
    }
}

TEST(ExportRouting, MainOutputIsNotAlsoASend) {
    const auto built = Route(Track("A", {kOff}) + Track("Bus", {Recv("0")}));
    const dawp::TrackOut& bus = built->Track(1);
    ASSERT_EQ(bus.receives.size(), 1u);
    EXPECT_TRUE(bus.receives[0].isMainOutput);
    EXPECT_FALSE(built->Track(0).channelElement.child("Sends"));
    EXPECT_EQ(Attributes(built->Track(0).channelElement),
              "audioChannels=\"2\" role=\"regular\" id=\"" + built->Track(0).channelId +
                  "\" destination=\"" + bus.channelId + "\"");
}

TEST(ExportRouting, SendElementsSitBetweenPanAndVolume) {
    // One sender, two receivers, four receives: one Sends element, Sends in the order of the
    // receiving tracks and their receives, ids drawn after the whole structure.
    const auto built = Route(Track("Src") + Track("Rev", {Recv("0", "0", "0.5", "-0.5", "1")}) +
                             Track("Dly", {Recv("0", "2", "3", "7"), Recv("0", "0", "1", "-3"),
                                           Recv("0", "0", "-0.5")}));
    const dawp::TrackOut& src = built->Track(0);
    EXPECT_EQ(ChildNames(src.channelElement),
              (std::vector<std::string>{"Mute", "Pan", "Sends", "Volume"}));
    const pugi::xml_node sends = src.channelElement.child("Sends");
    EXPECT_EQ(ChildNames(sends), (std::vector<std::string>{"Send", "Send", "Send", "Send"}));

    int id = std::stoi(built->Track(2).volumeId.substr(2));  // the structure's last id
    // One Send as text; its ids are the next four, in the order Send, Enable, Pan, Volume.
    const auto send = [&id](const std::string& destination, const char* type, const char* enable,
                            const char* pan, const char* max, const char* volume) {
        const std::string sendId = "id" + std::to_string(id + 1);
        const std::string enableId = "id" + std::to_string(id + 2);
        const std::string panId = "id" + std::to_string(id + 3);
        const std::string volumeId = "id" + std::to_string(id + 4);
        id += 4;
        return "<Send destination=\"" + destination + "\" type=\"" + type + "\" id=\"" + sendId +
               "\"><Enable value=\"" + enable + "\" id=\"" + enableId +
               "\"/><Pan unit=\"normalized\" min=\"0\" max=\"1\" value=\"" + pan + "\" id=\"" +
               panId + "\"/><Volume unit=\"linear\" min=\"0\" max=\"" + max + "\" value=\"" +
               volume + "\" id=\"" + volumeId + "\"/></Send>";
    };
    const std::string rev = built->Track(1).channelId;
    const std::string dly = built->Track(2).channelId;
    std::string expected = send(rev, "post", "false", "0.25", "2", "0.5");
    expected += send(dly, "pre", "true", "1", "3", "3");
    expected += send(dly, "post", "true", "0", "2", "1");
    expected += send(dly, "post", "true", "0.5", "2", "0");  // a negative gain: silence, at 0
    std::string all;
    for (pugi::xml_node element : sends.children()) all += ElementText(element);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(built->exporter.lastId, id);
}

// The first Points lane of the track's lanes that targets `id`, or a null node.
pugi::xml_node LaneFor(const dawp::TrackOut& track, const std::string& id) {
    for (pugi::xml_node points : track.lanesElement.children("Points")) {
        if (std::string(points.child("Target").attribute("parameter").value()) == id) {
            return points;
        }
    }
    return pugi::xml_node();
}

// "time=value" of every point of a lane.
std::vector<std::string> PointValues(pugi::xml_node lane) {
    std::vector<std::string> out;
    for (pugi::xml_node point : lane.children()) {
        if (std::string(point.name()) == "Target") continue;
        out.push_back(std::string(point.attribute("time").value()) + "=" +
                      point.attribute("value").value());
    }
    return out;
}

TEST(ExportRouting, SendAutomationGoesToTheSendingTrack) {
    const auto built =
        Route(Track("Src") + Track("Other") +
              Track("Bus", {Recv("0", "0", "0.5"), "<AUXVOLENV", "ACT 1 -1", "PT 0 0.5 0",
                            "PT 1 1 1", ">", "<AUXPANENV", "ACT 1 -1", "PT 0 1 0", "PT 1 -1 0",
                            "PT 2 3 0", ">", "<AUXMUTEENV", "ACT 1 -1", "PT 0 1 1", "PT 1 0 1", ">",
                            // Inactive: no lane for this receive's volume.
                            Recv("1", "0", "0.5"), "<AUXVOLENV", "ACT 0 -1", "PT 0 0.5 0", ">"}));
    const dawp::TrackOut& src = built->Track(0);
    const pugi::xml_node send = src.channelElement.child("Sends").child("Send");
    ASSERT_TRUE(send);
    ASSERT_TRUE(src.lanesElement);
    EXPECT_EQ(ChildNames(src.lanesElement),
              (std::vector<std::string>{"Points", "Points", "Points"}));

    const pugi::xml_node volume = LaneFor(src, send.child("Volume").attribute("id").value());
    ASSERT_TRUE(volume);
    EXPECT_STREQ(volume.attribute("unit").value(), "linear");
    EXPECT_EQ(PointValues(volume), (std::vector<std::string>{"0=0.5", "2=1"}));
    EXPECT_STREQ(volume.last_child().attribute("interpolation").value(), "hold");

    // REAPER's +1 (left) is 0 here. The send pan is clamped like the track pan: 3 is taken as +1
    // and gives 0, not -1, which lies outside the lane's 0..1.
    const pugi::xml_node pan = LaneFor(src, send.child("Pan").attribute("id").value());
    ASSERT_TRUE(pan);
    EXPECT_STREQ(pan.attribute("unit").value(), "normalized");
    EXPECT_EQ(PointValues(pan), (std::vector<std::string>{"0=0", "2=1", "4=0"}));

    const pugi::xml_node enable = LaneFor(src, send.child("Enable").attribute("id").value());
    ASSERT_TRUE(enable);
    EXPECT_FALSE(enable.attribute("unit"));
    EXPECT_EQ(ChildNames(enable), (std::vector<std::string>{"Target", "BoolPoint", "BoolPoint"}));
    EXPECT_EQ(PointValues(enable), (std::vector<std::string>{"0=true", "2=false"}));

    EXPECT_FALSE(built->Track(1).lanesElement);
    EXPECT_FALSE(built->Track(2).lanesElement);
}

TEST(ExportRouting, HostileNumbersNeverReachTheDocument) {
    // Numbers that are no finite double, integers wider than an int, and text where a number
    // belongs: every one is read as missing or out of range, and the document holds none of it.
    const auto built =
        Route(Track("A", {kOff}) + Track("B") +
              Track("Bus", {"AUXRECV 0 0 nan inf 0 0 0 0 0",
                            "AUXRECV 1 4294967297 1e999 -1e999 x 0 0 99999999999999999999 "
                            "-99999999999999999999",
                            "AUXRECV 18446744073709551617 0 1 0 0 0 0 0 0", "AUXRECV", "AUXRECV x",
                            "AUXRECV 1 0 1e308 -1e308 0 0 0 0 0"}));
    std::string document;
    {
        std::ostringstream out;
        built->output.project.save(out);
        document = out.str();
    }
    for (const char* bad : {"nan", "inf", "NaN", "Inf", "e999"}) {
        EXPECT_EQ(document.find(bad), std::string::npos) << bad;
    }
    EXPECT_NE(document.find("value=\"1e+308\""), std::string::npos);
    // What does not read as a number counts as missing (REAPER's default); a source index wider
    // than an int names no track and is skipped with its warning.
    EXPECT_EQ(Destinations(*built), (std::vector<std::string>{"Bus", "Master", "Master"}));
    EXPECT_EQ(Sends(*built), (std::vector<std::string>{"A > Bus post", "A > Bus post",
                                                       "B > Bus post", "B > Bus post"}));
    EXPECT_EQ(Warnings(*built), (std::vector<std::string>{kUnknown}));
}

TEST(ExportRouting, LongChainsAndRingsOnASmallStack) {
    // 30,000 tracks without a main send, each the unity source of the next and the last of the
    // first: one ring of outputs that must be cut once, found without recursion and without
    // walking the chain again for every track. A second ring of 30,000 sends beside it, and a
    // third whose tracks each receive from the next one: there every send checked lies at the
    // end of the chain kept before it, which a search from the receiving end alone would walk
    // whole each time.
    constexpr int kCount = 30000;
    std::string body;
    body.reserve(kCount * 3 * 80);
    for (int i = 0; i < kCount; ++i) {
        body += Track("R" + std::to_string(i),
                      {kOff, Recv(std::to_string(i == 0 ? kCount - 1 : i - 1))});
    }
    for (int i = 0; i < kCount; ++i) {
        const int src = kCount + (i == 0 ? kCount - 1 : i - 1);
        body += Track("S" + std::to_string(i), {Recv(std::to_string(src), "0", "0.5")});
    }
    for (int i = 0; i < kCount; ++i) {
        const int src = 2 * kCount + (i == kCount - 1 ? 0 : i + 1);
        body += Track("U" + std::to_string(i), {Recv(std::to_string(src), "0", "0.5")});
    }
    std::unique_ptr<Built> built;
    ASSERT_TRUE(exporttest::RunOnSmallStack([&] { built = Route(body); }));
    ASSERT_TRUE(built);
    const auto& tracks = built->exporter.tracks;
    ASSERT_EQ(tracks.size(), 3u * kCount);
    EXPECT_EQ(std::string(tracks[0].channelElement.attribute("destination").value()),
              tracks[1].channelId);
    EXPECT_EQ(std::string(tracks[kCount - 1].channelElement.attribute("destination").value()),
              built->exporter.master.channelId);
    int sends = 0;
    for (const dawp::TrackOut& t : tracks) {
        sends +=
            static_cast<int>(std::distance(t.channelElement.child("Sends").children("Send").begin(),
                                           t.channelElement.child("Sends").children("Send").end()));
    }
    EXPECT_EQ(sends, 2 * (kCount - 1));
    // The third ring loses the send that closes it, the last one of its receivers.
    EXPECT_FALSE(tracks[2 * kCount].channelElement.child("Sends"));
    EXPECT_EQ(std::string(tracks[2 * kCount + 1]
                              .channelElement.child("Sends")
                              .child("Send")
                              .attribute("destination")
                              .value()),
              tracks[2 * kCount].channelId);
    std::vector<std::string> warnings = Warnings(*built);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{LoopOutput("R" + std::to_string(kCount - 1), "R0"),
                                        std::string(kLoopSend) + " (3x)"}));
}

// The sends a plain search keeps: every receive in the order the export checks them (receiving
// track, then its lines), kept unless the receiving track already reaches the sender over the
// main outputs written and the sends kept before it, found by a breadth-first walk each time.
// In the form Sends gives.
std::vector<std::string> ReferenceSends(const Built& built) {
    const auto& tracks = built.exporter.tracks;
    const size_t n = tracks.size();
    std::map<std::string, int> indexOf;
    for (const dawp::TrackOut& t : tracks) indexOf[t.channelId] = t.index;
    std::vector<std::vector<int>> next(n);  // outputs and kept sends
    for (const dawp::TrackOut& t : tracks) {
        const auto found = indexOf.find(t.channelElement.attribute("destination").value());
        if (found != indexOf.end()) next[static_cast<size_t>(t.index)].push_back(found->second);
    }
    const auto reaches = [&](int from, int to) {
        std::vector<char> seen(n, 0);
        std::vector<int> queue{from};
        seen[static_cast<size_t>(from)] = 1;
        for (size_t at = 0; at < queue.size(); ++at) {
            if (queue[at] == to) return true;
            for (int w : next[static_cast<size_t>(queue[at])]) {
                if (!seen[static_cast<size_t>(w)]) {
                    seen[static_cast<size_t>(w)] = 1;
                    queue.push_back(w);
                }
            }
        }
        return false;
    };
    std::vector<std::vector<std::string>> kept(n);
    for (const dawp::TrackOut& receiver : tracks) {
        for (const dawp::Receive& receive : receiver.receives) {
            if (receive.isMainOutput || receive.src < 0 || static_cast<size_t>(receive.src) >= n ||
                receive.src == receiver.index || reaches(receiver.index, receive.src)) {
                continue;
            }
            next[static_cast<size_t>(receive.src)].push_back(receiver.index);
            kept[static_cast<size_t>(receive.src)].push_back(
                tracks[static_cast<size_t>(receive.src)].name + " > " + receiver.name +
                (receive.mode == 0 ? " post" : " pre"));
        }
    }
    std::vector<std::string> out;
    for (const auto& sends : kept) out.insert(out.end(), sends.begin(), sends.end());
    return out;
}

// Tracks "T0".."Tn-1" with the given ISBUS and main-send lines, each receiving the sends whose
// receiver it is (pairs of sender and receiver, in the order given), at -6 dB.
std::string RoutedProject(const std::vector<std::string>& trackLines,
                          const std::vector<std::pair<int, int>>& sends) {
    std::vector<std::vector<std::string>> lines(trackLines.size());
    for (size_t t = 0; t < trackLines.size(); ++t) {
        if (!trackLines[t].empty()) lines[t].push_back(trackLines[t]);
    }
    for (const auto& send : sends) {
        lines[static_cast<size_t>(send.second)].push_back(
            Recv(std::to_string(send.first), "0", "0.5"));
    }
    std::string body;
    for (size_t t = 0; t < lines.size(); ++t) body += Track("T" + std::to_string(t), lines[t]);
    return body;
}

// The sends kept between deeply nested folders and in projects of random folders, buses and
// sends, in several orders, are those a plain search keeps.
TEST(ExportRouting, RingsAreCutAsAPlainSearchCutsThem) {
    std::vector<std::pair<std::string, std::string>> projects;  // name, body

    // Folders F0..F(n-1), each inside the one before, then three tracks in the deepest.
    constexpr int kDepth = 60;
    std::vector<std::string> nested;
    for (int i = 0; i < kDepth; ++i) nested.push_back("ISBUS 1 1");
    nested.push_back("ISBUS 0 0");
    nested.push_back("ISBUS 0 0");
    nested.push_back("ISBUS 2 -" + std::to_string(kDepth));
    const int deep = kDepth;
    std::vector<std::pair<int, int>> down;  // every folder into the deepest tracks
    std::vector<std::pair<int, int>> up;    // the deepest tracks into every folder
    std::vector<std::pair<int, int>> parents;
    std::vector<std::pair<int, int>> children;
    for (int i = 0; i < kDepth; ++i) {
        for (int d = 0; d < 3; ++d) {
            down.emplace_back(i, deep + d);
            up.emplace_back(deep + d, i);
        }
        if (i > 0) {
            parents.emplace_back(i, i - 1);
            children.emplace_back(i - 1, i);
        }
    }
    // The top folder into a side track that feeds the deepest ones: rings through one send.
    std::vector<std::pair<int, int>> side = down;
    std::vector<std::string> withSide = nested;
    withSide.push_back("");
    side.insert(side.begin(), {0, kDepth + 3});
    for (int d = 0; d < 3; ++d) side.emplace_back(kDepth + 3, deep + d);
    const std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>> families = {
        {"down", down},
        {"up", up},
        {"to parents", parents},
        {"to children", children},
        {"through a side track", side},
    };
    uint32_t random = 12345;
    const auto nextRandom = [&random](uint32_t below) {
        random = random * 1103515245u + 12345u;
        return (random >> 8) % below;
    };
    for (const auto& family : families) {
        std::vector<std::pair<int, int>> sends = family.second;
        for (int order = 0; order < 3; ++order) {
            if (order == 1) std::reverse(sends.begin(), sends.end());
            if (order == 2) {
                for (size_t i = sends.size(); i > 1; --i)
                    std::swap(sends[i - 1], sends[nextRandom(i)]);
            }
            // Both ways at once as well: the sends of the family and their reverses.
            std::vector<std::pair<int, int>> both = sends;
            for (const auto& send : sends) both.emplace_back(send.second, send.first);
            const auto& lines = family.first == "through a side track" ? withSide : nested;
            projects.emplace_back(family.first + " " + std::to_string(order),
                                  RoutedProject(lines, sends));
            projects.emplace_back(family.first + " both ways " + std::to_string(order),
                                  RoutedProject(lines, both));
        }
    }

    // Random folders, tracks without a main send (which become buses' inputs) and sends.
    for (int seed = 0; seed < 40; ++seed) {
        const int count = 20 + static_cast<int>(nextRandom(100));
        std::vector<std::string> lines;
        int depth = 0;
        for (int t = 0; t < count; ++t) {
            const uint32_t kind = nextRandom(10);
            std::string line = "ISBUS 0 0";
            if (kind < 3) {
                line = "ISBUS 1 1";
                ++depth;
            } else if (kind < 5 && depth > 0) {
                const int close = 1 + static_cast<int>(nextRandom(static_cast<uint32_t>(depth)));
                line = "ISBUS 2 -" + std::to_string(close);
                depth -= close;
            }
            lines.push_back(line + (nextRandom(4) == 0 ? std::string("\n") + kOff : ""));
        }
        std::vector<std::pair<int, int>> sends;
        const int sendCount = static_cast<int>(nextRandom(static_cast<uint32_t>(3 * count)));
        for (int i = 0; i < sendCount; ++i) {
            sends.emplace_back(static_cast<int>(nextRandom(static_cast<uint32_t>(count))),
                               static_cast<int>(nextRandom(static_cast<uint32_t>(count))));
        }
        std::string body = RoutedProject(lines, sends);
        // Unity receives too, so that tracks without a main send get buses as outputs.
        for (int i = 0; i < count / 3; ++i) {
            const std::string recv =
                "  " + Recv(std::to_string(nextRandom(static_cast<uint32_t>(count)))) + "\n";
            const std::string name = "NAME \"T" + std::to_string(nextRandom(count)) + "\"\n";
            const size_t at = body.find(name);
            body.insert(at + name.size(), recv);
        }
        projects.emplace_back("random " + std::to_string(seed), body);
    }

    for (const auto& project : projects) {
        SCOPED_TRACE(project.first);
        const auto built = Route(project.second);
        EXPECT_EQ(Sends(*built), ReferenceSends(*built));
    }
}

// Sends between folders nested thousands deep and a track in the deepest one are checked in
// about the time the same sends take between tracks side by side: the guard against rings never
// walks the chain of folders, whichever way the sends go. (Walking it made the nested case some
// fifty times slower at this size.)
TEST(ExportRouting, DeepFoldersCostTheirSendsNoMoreThanFlatTracks) {
    constexpr int kCount = 12000;
    // Nested: folders 0..n-1 and a track in the deepest; that track receives a send from every
    // folder, and every folder one from the folder (or track) inside it. Flat: as many tracks
    // side by side with as many sends, none of which can close a ring: each receives a send from
    // the next track and one from the last.
    const auto project = [](bool nested) {
        std::string body;
        body.reserve(kCount * 200);
        for (int i = 0; i < kCount; ++i) {
            std::vector<std::string> lines{nested ? "ISBUS 1 1" : "ISBUS 0 0",
                                           Recv(std::to_string(i + 1), "0", "0.5")};
            if (!nested) lines.push_back(Recv(std::to_string(kCount), "0", "0.5"));
            body += Track("F" + std::to_string(i), lines);
        }
        std::vector<std::string> last{nested ? "ISBUS 2 -" + std::to_string(kCount) : "ISBUS 0 0"};
        for (int i = 0; i < kCount && nested; ++i)
            last.push_back(Recv(std::to_string(i), "0", "0.5"));
        return body + Track("Deep", last);
    };
    const std::string nested = project(true);
    const std::string flat = project(false);
    const auto seconds = [](const std::string& body, std::unique_ptr<Built>& built) {
        const auto start = std::chrono::steady_clock::now();
        built = Route(body);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::unique_ptr<Built> built;
    double flatTime = 1e9;
    double nestedTime = 1e9;
    for (int run = 0; run < 2; ++run) {
        flatTime = std::min(flatTime, seconds(flat, built));
        nestedTime = std::min(nestedTime, seconds(nested, built));
    }
    // Nested, every send from a folder into the deepest track closes a ring through the outputs
    // and is cut; every send from a folder to the one around it follows them and is kept.
    EXPECT_EQ(Warnings(*built), (std::vector<std::string>{std::string(kLoopSend) + " (" +
                                                          std::to_string(kCount) + "x)"}));
    EXPECT_LT(nestedTime, 8 * flatTime + 0.2)
        << nestedTime << " s nested, " << flatTime << " s flat";
}

TEST(ExportRouting, ManyUnityInputsOnOneBus) {
    // 20,000 tracks without a main send feeding two buses at unity: every one ties, and the
    // scores are found without comparing every input with every other.
    constexpr int kCount = 20000;
    std::string body;
    std::vector<std::string> bus1{"NAME \"Bus 1\""};
    std::vector<std::string> bus2{"NAME \"Bus 2\""};
    for (int i = 0; i < kCount; ++i) {
        body += Track("T" + std::to_string(i), {kOff});
        bus1.push_back(Recv(std::to_string(i)));
        bus2.push_back(Recv(std::to_string(i)));
    }
    body += TrackBlock(bus1) + TrackBlock(bus2);
    const auto built = Route(body);
    const auto& tracks = built->exporter.tracks;
    for (int i = 0; i < kCount; i += 997) {
        EXPECT_EQ(std::string(tracks[i].channelElement.attribute("destination").value()),
                  tracks[kCount].channelId);
    }
    // Each track is named in a warning of the same kind: the report shows some and counts the
    // rest.
    const std::vector<std::string> warnings = Warnings(*built);
    ASSERT_EQ(warnings.size(), static_cast<size_t>(dawp::kMaxTextsPerKind) + 1);
    EXPECT_EQ(warnings.back(),
              "... and " + dawp::GroupedDecimal(kCount - dawp::kMaxTextsPerKind) + " more");
}

}  // namespace
