// Channel outputs and sends: main sends, receives, VCA memberships, send
// automation targets, feedback loops, and the AUXRECV lines they become.

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/convert.h"
#include "import/converter.h"
#include "support/test_support.h"
#include "import/converter_fixture.h"
#include "import/routing_generator.h"

namespace dawp {
namespace {

using vbtest::RunOnSmallStack;
using vbtest::VectorSink;

std::string Project(const std::string& structure, const char* application = "Test") {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Project version=\"1.0\"><Application name=\"") +
           application + "\" version=\"1.0\"/><Structure>" + structure + "</Structure></Project>";
}

// A top-level track "t<id>" named <id> with its channel <id>; `channel` is the inside of the
// Channel element's start tag after its id, `body` its content.
std::string Tr(const std::string& id, const std::string& channel = "",
               const std::string& body = "") {
    return "<Track id='t" + id + "' name='" + id + "'><Channel id='" + id + "' " + channel + ">" +
           body + "</Channel></Track>";
}

const std::string kMaster = "<Channel id='m' role='master'/>";

// The routing in short: per track with any, "index:" followed by "-" when its
// main send is off and one "<source" per receive, tracks separated by blanks.
std::string Routes(const std::vector<Track>& tracks) {
    std::string text;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track& track = tracks[i];
        if (track.mainSend && track.receives.empty()) continue;
        if (!text.empty()) text += ' ';
        text += std::to_string(i) + ":";
        if (!track.mainSend) text += '-';
        for (const Receive& receive : track.receives) text += "<" + std::to_string(receive.source);
    }
    return text;
}
std::string Routes(const Converter& c) { return Routes(c.tracks); }

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

const char kUnknownOutput[] = "Output routing to an unknown channel was replaced by the master";
const char kUnknownSend[] = "A send to an unknown channel was skipped";
const char kSelfSend[] = "A send from a channel to itself was skipped";
const char kMasterSend[] =
    "Sends from or to the master channel are not possible in REAPER and were skipped";
const char kVcaSend[] = "A send to a VCA channel was skipped";
const char kOutputLoop[] =
    "Output routing that would form a feedback loop was replaced by the master or parent folder";
const char kSendLoop[] = "A send that would form a feedback loop was skipped";
const char kVcaToVca[] =
    "A VCA channel whose output is another VCA channel was not made a member of that VCA";
const char kFolderChildToMaster[] =
    "A track inside a folder whose output is the master was routed through its folder";
// Counted when the post-load work is collected, after the routing.
const char kEmptyVca[] = "A VCA channel without assigned channels became an empty track";
const char kVcaNeedsHost[] =
    "VCA assignments need the REAPER extension (they are applied as REAPER VCA groups after "
    "loading)";

// ---- Channel outputs ----

struct OutputCase {
    const char* name;
    std::string structure;
    const char* routes;    // as Routes() gives them
    std::string warnings;  // the report's warnings, one per line
};

TEST(ImportRouting, ChannelOutputs) {
    const std::string folder =
        "<Track id='tf' name='F' contentType='tracks'><Channel id='f'/>"
        "<Track id='tc' name='C'><Channel id='c' destination='f'/></Track></Track>";
    const OutputCase cases[] = {
        {"to another track: a receive there, main send off",
         kMaster + Tr("a") + Tr("b", "destination='a'"), "0:<1 1:-", ""},
        {"to the parent folder: the main send as it stands", kMaster + folder, "", ""},
        {"to a grandparent folder: a receive there",
         kMaster + std::string("<Track id='tg' name='G' contentType='tracks'><Channel id='g'/>") +
             "<Track id='tf' name='F' contentType='tracks'><Channel id='f'/>"
             "<Track id='tc' name='C'><Channel id='c' destination='g'/></Track></Track></Track>",
         "0:<2 2:-", ""},
        {"to the master", kMaster + Tr("a", "destination='m'"), "", ""},
        {"to the master from inside a folder: REAPER sends it through the folder, and the "
         "warning says so",
         kMaster + std::string("<Track id='tf' name='F' contentType='tracks'><Channel id='f'/>") +
             "<Track id='tc' name='C'><Channel id='c' destination='m'/></Track></Track>",
         "", std::string(kFolderChildToMaster) + "\n"},
        {"to itself", Tr("a", "destination='a'"), "", ""},
        {"to an unknown channel", Tr("a", "destination='nowhere'") + Tr("b"), "",
         std::string(kUnknownOutput) + "\n"},
        {"to a Track element's id, which is no channel", Tr("a") + Tr("b", "destination='ta'"), "",
         std::string(kUnknownOutput) + "\n"},
        {"empty destination", Tr("a", "destination=''"), "", ""},
        {"from a track without a channel element",
         "<Track id='x' name='x'/>" + Tr("a", "destination='b'") + Tr("b"), "1:- 2:<1", ""},
        {"two outputs into one track, in track order",
         Tr("a", "destination='c'") + Tr("b", "destination='c'") + Tr("c"), "0:- 1:- 2:<0<1", ""},
        {"from a VCA to an ordinary track", Tr("v", "role='vca' destination='a'") + Tr("a"),
         "0:- 1:<0", std::string(kEmptyVca) + "\n"},
    };
    for (const OutputCase& row : cases) {
        SCOPED_TRACE(row.name);
        Imported imported(Project(row.structure));
        ASSERT_TRUE(imported.ok) << imported.error;
        EXPECT_EQ(Routes(imported.converter), row.routes);
        EXPECT_EQ(Joined(imported.report.warnings), row.warnings);
        for (const Track& track : imported.converter.tracks) {
            for (const Receive& receive : track.receives) {
                EXPECT_EQ(receive.mode, 0);
                EXPECT_EQ(receive.volume, 1.0);
                EXPECT_EQ(receive.pan, 0.0);
                EXPECT_FALSE(receive.mute);
                EXPECT_TRUE(receive.volumeEnvelope.points.empty());
            }
        }
    }
}

TEST(ImportRouting, OutputsToAVcaAreMemberships) {
    Imported imported(Project(kMaster + Tr("a", "destination='v'") + Tr("v", "role='vca'") +
                              Tr("b", "destination='v'") + Tr("w", "role='vca'") +
                              Tr("c", "destination='v'") +
                              // A VCA routed to a VCA is no member, and says so.
                              Tr("u", "role='vca' destination='v'") + Tr("d", "destination='w'")));
    ASSERT_TRUE(imported.ok) << imported.error;
    const Converter& c = imported.converter;
    EXPECT_EQ(Routes(c), "");  // every main send stays on, no receive
    ASSERT_EQ(c.vcaMembers.size(), 2u);
    EXPECT_EQ(c.vcaMembers.at(1), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(c.vcaMembers.at(3), (std::vector<int>{6}));
    // The fixture's caller cannot apply groups; "u" leads nothing.
    EXPECT_EQ(Joined(imported.report.warnings),
              std::string(kVcaToVca) + "\n" + kEmptyVca + "\n" + kVcaNeedsHost + "\n");
}

// ---- Sends ----

struct SendCase {
    const char* name;
    const char* application;
    std::string send;  // the Send element, sent from track "a" to track "b"
    double volume;
    double pan;
    int mode;
    bool mute;
};

TEST(ImportRouting, SendsBecomeReceives) {
    const double k12dB = 3.9810717055349722;
    const SendCase cases[] = {
        {"pre, -6 dB, no Pan, no Enable", "Test",
         "<Send destination='b' type='pre'><Volume unit='decibel' value='-6'/></Send>",
         std::pow(10.0, -6.0 / 20), 0, 3, false},
        {"post with Enable false", "Test",
         "<Send destination='b' type='post'><Enable value='false'/>"
         "<Volume unit='linear' value='0.5'/></Send>",
         0.5, 0, 0, true},
        {"Enable TRUE in capitals, any other type", "Test",
         "<Send destination='b' type='Pre'><Enable value='TRUE'/></Send>", 1, 0, 0, false},
        {"no Volume: unity, no factor even from Bitwig", "Bitwig Studio", "<Send destination='b'/>",
         1, 0, 0, false},
        {"Bitwig, linear with max 1: +12 dB at full scale", "Bitwig Studio",
         "<Send destination='b'><Volume unit='linear' min='0' max='1' value='0.5'/></Send>",
         0.5 * k12dB, 0, 0, false},
        {"Bitwig, max just within the tolerance", "Bitwig Studio 5.1",
         "<Send destination='b'><Volume unit='linear' max='1.0001' value='1'/></Send>", k12dB, 0, 0,
         false},
        {"Bitwig, linear with max 2: as written", "Bitwig Studio",
         "<Send destination='b'><Volume unit='linear' min='0' max='2' value='0.5'/></Send>", 0.5, 0,
         0, false},
        {"Bitwig, linear without max", "Bitwig Studio",
         "<Send destination='b'><Volume unit='linear' value='0.5'/></Send>", 0.5, 0, 0, false},
        {"Bitwig, decibel with max 1", "Bitwig Studio",
         "<Send destination='b'><Volume unit='decibel' max='1' value='0'/></Send>", 1, 0, 0, false},
        {"another application, linear with max 1", "Studio One",
         "<Send destination='b'><Volume unit='linear' min='0' max='1' value='0.5'/></Send>", 0.5, 0,
         0, false},
        {"the name in lower case is not Bitwig", "bitwig studio",
         "<Send destination='b'><Volume unit='linear' max='1' value='0.5'/></Send>", 0.5, 0, 0,
         false},
        {"Volume without a value: 1, times the factor", "Bitwig Studio",
         "<Send destination='b'><Volume unit='linear' max='1'/></Send>", k12dB, 0, 0, false},
        {"normalized pan", "Test",
         "<Send destination='b'><Pan unit='normalized' value='0.25'/></Send>", 1, -0.5, 0, false},
        {"Pan without a value is centred", "Test",
         "<Send destination='b'><Pan unit='normalized'/></Send>", 1, 0, 0, false},
    };
    for (const SendCase& row : cases) {
        SCOPED_TRACE(row.name);
        Imported imported(Project(
            kMaster + Tr("a", "", "<Sends>" + row.send + "</Sends>") + Tr("b"), row.application));
        ASSERT_TRUE(imported.ok) << imported.error;
        const Converter& c = imported.converter;
        EXPECT_TRUE(imported.report.warnings.empty()) << Joined(imported.report.warnings);
        EXPECT_TRUE(c.tracks[0].mainSend);  // a send leaves the main send alone
        ASSERT_EQ(c.tracks[1].receives.size(), 1u);
        const Receive& receive = c.tracks[1].receives[0];
        EXPECT_EQ(receive.source, 0);
        EXPECT_NEAR(receive.volume, row.volume, 1e-12);
        EXPECT_NEAR(receive.pan, row.pan, 1e-12);
        EXPECT_EQ(receive.mode, row.mode);
        EXPECT_EQ(receive.mute, row.mute);
    }
}

// Send levels follow the rule of the track levels: at most +24 dB, and a result that is no
// finite number counts as the value absent; both counted.
TEST(ImportRouting, SendLevelsAreKeptWithinTheFaderRange) {
    const std::string tooHigh = "A track or send level above +24 dB was reduced to +24 dB\n";
    const std::string notFinite =
        "A track or send level too large to compute was read as if it were absent\n";
    const double k24dB = 15.848931924611133;
    const double k12dB = 3.9810717055349722;
    struct Row {
        const char* application;
        const char* volume;  // attributes of the send's Volume element
        double gain;
        std::string warnings;
    };
    const Row rows[] = {
        {"Test", "unit='linear' value='1e308'", k24dB, tooHigh},
        {"Test", "unit='decibel' value='24'", k24dB, ""},
        {"Test", "unit='decibel' value='30'", k24dB, tooHigh},
        // Bitwig's +12 dB factor takes 5 above the range; 1e308 times it overflows, and the value
        // is read as absent: 1 times the factor.
        {"Bitwig Studio", "unit='linear' max='1' value='5'", k24dB, tooHigh},
        {"Bitwig Studio", "unit='linear' max='1' value='1e308'", k12dB, notFinite},
        {"Test", "unit='decibel' value='7000'", std::pow(10.0, 1 / 20.0), notFinite},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.application) + ": " + row.volume);
        Imported imported(Project(kMaster +
                                      Tr("a", "",
                                         std::string("<Sends><Send destination='b'><Volume ") +
                                             row.volume + "/></Send></Sends>") +
                                      Tr("b"),
                                  row.application));
        ASSERT_TRUE(imported.ok) << imported.error;
        ASSERT_EQ(imported.converter.tracks[1].receives.size(), 1u);
        EXPECT_EQ(imported.converter.tracks[1].receives[0].volume, row.gain);
        EXPECT_EQ(Joined(imported.report.warnings), row.warnings);
    }
}

TEST(ImportRouting, SendsThatCannotBeMadeAreCounted) {
    const std::string vca = Tr("v", "role='vca'");
    struct Row {
        const char* name;
        std::string structure;
        std::string warnings;
    };
    const Row cases[] = {
        {"to its own channel", kMaster + Tr("a", "", "<Sends><Send destination='a'/></Sends>"),
         std::string(kSelfSend) + "\n"},
        {"to itself twice and to an unknown channel: each counted under its own cause",
         kMaster + Tr("a", "",
                      "<Sends><Send destination='a'/><Send destination='zz'/>"
                      "<Send destination='a'/></Sends>"),
         std::string(kSelfSend) + " (2x)\n" + kUnknownSend + "\n"},
        {"to an unknown channel", kMaster + Tr("a", "", "<Sends><Send destination='zz'/></Sends>"),
         std::string(kUnknownSend) + "\n"},
        {"to an id only a Track element carries",
         kMaster + Tr("a", "", "<Sends><Send destination='tb'/></Sends>") + Tr("b"),
         std::string(kUnknownSend) + "\n"},
        {"to the master", kMaster + Tr("a", "", "<Sends><Send destination='m'/></Sends>"),
         std::string(kMasterSend) + "\n"},
        {"two from the master",
         "<Channel id='m' role='master'><Sends><Send destination='a'/><Send destination='a'/>"
         "</Sends></Channel>" +
             Tr("a"),
         std::string(kMasterSend) + " (2x)\n"},
        {"from the master to itself",
         "<Channel id='m' role='master'><Sends><Send destination='m'/></Sends></Channel>",
         std::string(kSelfSend) + "\n"},
        {"to a VCA", kMaster + Tr("a", "", "<Sends><Send destination='v'/></Sends>") + vca,
         std::string(kEmptyVca) + "\n" + kVcaSend + "\n"},
        {"elements other than Send and a Sends other than the first are passed over",
         kMaster +
             Tr("a", "",
                "<Sends><Return destination='b'/></Sends>"
                "<Sends><Send destination='b'/></Sends>") +
             Tr("b"),
         ""},
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.name);
        Imported imported(Project(row.structure));
        ASSERT_TRUE(imported.ok) << imported.error;
        EXPECT_EQ(Routes(imported.converter), "");
        EXPECT_EQ(Joined(imported.report.warnings), row.warnings);
        EXPECT_TRUE(imported.converter.master.receives.empty());
    }
}

// Two sends from one track to one destination are two receives in document
// order; each one's Volume and Pan ids aim automation at its own position,
// with the level factor on the volume.
TEST(ImportRouting, SendTargetsFindTheirReceive) {
    Imported imported(
        Project(kMaster + Tr("b") +
                    Tr("a", "",
                       "<Sends>"
                       "<Send destination='b'><Volume id='v1' unit='linear' max='1' value='0.25'/>"
                       "<Pan id='p1' unit='normalized' value='1'/></Send>"
                       "<Send destination='b' type='pre'><Volume id='v2' unit='linear' max='2' "
                       "value='0.5'/></Send>"
                       "</Sends>"),
                "Bitwig Studio"));
    ASSERT_TRUE(imported.ok) << imported.error;
    Converter& c = imported.converter;
    ASSERT_EQ(c.tracks[0].receives.size(), 2u);
    EXPECT_EQ(c.tracks[0].receives[0].mode, 0);
    EXPECT_EQ(c.tracks[0].receives[1].mode, 3);
    EXPECT_EQ(c.tracks[0].receives[0].pan, 1.0);

    struct Expected {
        const char* id;
        int kind;
        int index;
        double scale;
        const char* node;
    };
    const Expected expected[] = {
        {"v1", kTargetSendVolume, 0, 3.9810717055349722, "Volume"},
        {"p1", kTargetSendPan, 0, 1, "Pan"},
        {"v2", kTargetSendVolume, 1, 1, "Volume"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        const ParamTarget* target = FindId(c.targets.Sealed(), e.id);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->kind, e.kind);
        EXPECT_EQ(target->track, 0);
        EXPECT_EQ(target->index, e.index);
        EXPECT_EQ(target->scale, e.scale);
        EXPECT_STREQ(target->node.name(), e.node);
        EXPECT_STREQ(target->node.attribute("id").value(), e.id);
        EXPECT_EQ(target->fx, -1);
    }
}

// Elements without an id must not be reachable through the empty id: a send
// without a destination must not find a channel that has no id, nor a send
// Volume without an id become the target of a lane without one.
TEST(ImportRouting, NothingResolvesThroughAnEmptyId) {
    Imported imported(Project(
        kMaster +
        "<Track id='t1' name='no id'><Channel><Sends><Send destination=''/></Sends></Channel>"
        "</Track>"
        "<Track id='t2' name='empty id'><Channel id=''/></Track>" +
        Tr("a", "destination=''",
           "<Sends><Send><Volume value='0.5'/></Send><Send destination=''/>"
           "<Send destination='b'><Volume id='' value='0.5'/><Pan value='0'/></Send></Sends>") +
        Tr("b")));
    ASSERT_TRUE(imported.ok) << imported.error;
    Converter& c = imported.converter;
    EXPECT_EQ(Joined(imported.report.warnings), std::string(kUnknownSend) + " (3x)\n");
    EXPECT_EQ(Routes(c), "3:<2");
    EXPECT_EQ(FindId(c.channelIds.Sealed(), ""), nullptr);
    EXPECT_EQ(FindId(c.targets.Sealed(), ""), nullptr);
    EXPECT_EQ(c.targets.Sealed().count(""), 0u);
    EXPECT_EQ(c.channelIds.Sealed().count(""), 0u);
}

// ---- Feedback loops ----

struct LoopCase {
    const char* name;
    std::string structure;
    const char* routes;
    std::string warnings;
};

TEST(ImportRouting, RoutesThatWouldCloseALoopAreNotMade) {
    const std::string outputLoop = std::string(kOutputLoop) + "\n";
    const std::string sendLoop = std::string(kSendLoop) + "\n";
    const LoopCase cases[] = {
        {"two outputs naming each other: the second keeps its main send",
         kMaster + Tr("a", "destination='b'") + Tr("b", "destination='a'"), "0:- 1:<0", outputLoop},
        {"a ring of three: the last link keeps its main send",
         kMaster + Tr("a", "destination='b'") + Tr("b", "destination='c'") +
             Tr("c", "destination='a'"),
         "0:- 1:-<0 2:<1", outputLoop},
        {"two rings count twice",
         kMaster + Tr("a", "destination='b'") + Tr("b", "destination='a'") +
             Tr("c", "destination='d'") + Tr("d", "destination='c'"),
         "0:- 1:<0 2:- 3:<2", std::string(kOutputLoop) + " (2x)\n"},
        {"a folder routed into its own child, which feeds it",
         kMaster + std::string("<Track id='tf' name='F' contentType='tracks'>"
                               "<Channel id='f' destination='c'/>"
                               "<Track id='tc' name='C'><Channel id='c'/></Track></Track>"),
         "", outputLoop},
        {"a send back along an output",
         kMaster + Tr("a", "destination='b'") +
             Tr("b", "", "<Sends><Send destination='a'/></Sends>"),
         "0:- 1:<0", sendLoop},
        {"an output back along a send",
         kMaster + Tr("a", "", "<Sends><Send destination='b'/></Sends>") +
             Tr("b", "destination='a'"),
         "1:<0", outputLoop},
        {"sends both ways",
         kMaster + Tr("a", "", "<Sends><Send destination='b'/></Sends>") +
             Tr("b", "", "<Sends><Send destination='a'/></Sends>"),
         "1:<0", sendLoop},
        {"a folder sending to its child",
         kMaster + std::string("<Track id='tf' name='F' contentType='tracks'><Channel id='f'>"
                               "<Sends><Send destination='c'/></Sends></Channel>"
                               "<Track id='tc' name='C'><Channel id='c'/></Track></Track>"),
         "", sendLoop},
        {"an output cut from a loop feeds its folder again, which closes another loop: the "
         "folder's send into it goes too",
         kMaster +
             std::string("<Track id='tf' name='F' contentType='tracks'><Channel id='f'>"
                         "<Sends><Send destination='c'/></Sends></Channel>") +
             Tr("c", "destination='d'") + Tr("d", "destination='c'") + "</Track>",
         "1:- 2:<1", sendLoop + outputLoop},
        {"a main send leads back: the route that led to its track is cut",
         kMaster +
             std::string("<Track id='tp' name='P' contentType='tracks'><Channel id='p'>"
                         "<Sends><Send destination='x'/><Send destination='t'/></Sends>"
                         "</Channel>") +
             Tr("t") + "</Track>" + Tr("x", "destination='p'"),
         "2:<0", sendLoop + outputLoop},
        {"a chain into one track from two sides is no loop",
         kMaster + Tr("a", "destination='c'") + Tr("b", "destination='c'") +
             Tr("c", "", "<Sends><Send destination='d'/></Sends>") + Tr("d"),
         "0:- 1:- 2:<0<1 3:<2", ""},
    };
    for (const LoopCase& row : cases) {
        SCOPED_TRACE(row.name);
        Imported imported(Project(row.structure));
        ASSERT_TRUE(imported.ok) << imported.error;
        EXPECT_EQ(Routes(imported.converter), row.routes);
        EXPECT_EQ(Joined(imported.report.warnings), row.warnings);
    }
}

// A route put off because the path back went through a main send that a
// later output switches off is made after all, at the end of its
// destination's receives.
TEST(ImportRouting, RoutesPutOffAreMadeOnceThePathBackIsGone) {
    // D -> L; folder S -> D, but L (inside S) feeds S only until its own output
    // to Z takes it away.
    Imported outputs(Project(kMaster + Tr("d", "destination='l'") +
                             "<Track id='ts' name='S' contentType='tracks'>"
                             "<Channel id='s' destination='d'/>"
                             "<Track id='tl' name='L'><Channel id='l' destination='z'/></Track>"
                             "</Track>" +
                             Tr("z")));
    ASSERT_TRUE(outputs.ok) << outputs.error;
    EXPECT_EQ(Routes(outputs.converter), "0:-<1 1:- 2:-<0 3:<2");
    EXPECT_TRUE(outputs.report.warnings.empty()) << Joined(outputs.report.warnings);

    // Folder F sends to its child C, which leaves F through its own output.
    Imported sends(Project(kMaster +
                           "<Track id='tf' name='F' contentType='tracks'><Channel id='f'>"
                           "<Sends><Send destination='c'><Volume id='fv' value='0.5'/></Send>"
                           "</Sends></Channel>"
                           "<Track id='tc' name='C'><Channel id='c' destination='x'/></Track>"
                           "</Track>" +
                           Tr("x")));
    ASSERT_TRUE(sends.ok) << sends.error;
    Converter& c = sends.converter;
    EXPECT_EQ(Routes(c), "1:-<0 2:<1");
    EXPECT_TRUE(sends.report.warnings.empty()) << Joined(sends.report.warnings);
    EXPECT_EQ(c.tracks[1].receives[0].volume, 0.5);
    const ParamTarget* target = FindId(c.targets.Sealed(), "fv");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->track, 1);
    EXPECT_EQ(target->index, 0);
}

// 100,000 tracks, each routed to the next and the last back to the first
// (and the same ring the other way round): the chains are followed without
// recursion, and not once per link. Walking the chain behind every link takes
// close to a minute here; the linear walk about a second, and a few under the
// sanitizers, so the bound below only catches the quadratic one.
TEST(ImportRouting, LongChainsAndARingOnASmallStack) {
    const auto start = std::chrono::steady_clock::now();
    const int n = 100000;
    std::string forward;
    std::string backward;
    for (int i = 0; i < n; ++i) {
        const std::string next = std::to_string((i + 1) % n);
        forward += "<Channel id='" + std::to_string(i) + "' destination='" + next + "'/>";
        backward += "<Channel id='" + std::to_string(i) + "' destination='" +
                    std::to_string(i == 0 ? n - 1 : i - 1) + "'/>";
    }
    for (const std::string* structure : {&forward, &backward}) {
        RunOnSmallStack([&] {
            Imported imported(Project(*structure));
            ASSERT_TRUE(imported.ok) << imported.error;
            const Converter& c = imported.converter;
            // Exactly one link of the ring stays out: the last one made.
            int mainSends = 0;
            size_t receives = 0;
            for (const Track& track : c.tracks) {
                mainSends += track.mainSend;
                receives += track.receives.size();
            }
            EXPECT_EQ(mainSends, 1);
            EXPECT_EQ(receives, size_t(n - 1));
            EXPECT_TRUE(c.tracks[size_t(n - 1)].mainSend);
            EXPECT_EQ(Joined(imported.report.warnings), std::string(kOutputLoop) + "\n");
        });
    }
    // A walk of the ring per route would take hours; the linear one takes seconds, and even under
    // the sanitizers on a busy two-core machine stays far below this bound.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              120.0);
}

// Whether the paths as made (main sends to folders, and receives) hold no loop: Kahn's order
// takes every track.
bool PathsHoldNoLoop(const Converter& c) {
    const size_t count = c.tracks.size();
    std::vector<std::vector<int>> next(count);
    std::vector<int> in(count, 0);
    for (size_t t = 0; t < count; ++t) {
        const Track& track = c.tracks[t];
        if (track.mainSend && track.parent >= 0) next[t].push_back(track.parent);
        for (const Receive& receive : track.receives)
            next[size_t(receive.source)].push_back(int(t));
    }
    for (const std::vector<int>& to : next)
        for (int t : to) ++in[size_t(t)];
    std::vector<int> ready;
    for (size_t t = 0; t < count; ++t)
        if (in[t] == 0) ready.push_back(int(t));
    size_t ordered = 0;
    while (!ready.empty()) {
        const int t = ready.back();
        ready.pop_back();
        ++ordered;
        for (int to : next[size_t(t)])
            if (--in[size_t(to)] == 0) ready.push_back(to);
    }
    return ordered == count;
}

// Random routings of outputs and sends between nested folders and tracks: whatever loops they
// hold, the routing made has none left (main sends included), and every route left out is
// counted once.
TEST(ImportRouting, NoLoopIsLeftInRandomRoutings) {
    std::mt19937 random(20261217);
    int withLoops = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const int count = 2 + int(random() % 12);
        // Tracks 0..count-1; each opens a folder now and then and closes some.
        std::string structure = kMaster;
        int open = 0;
        int wanted = 0;
        for (int i = 0; i < count; ++i) {
            const std::string id = std::to_string(i);
            std::string channel;
            std::string sends;
            if (random() % 2) {
                channel = "destination='" + std::to_string(random() % count) + "'";
            }
            for (int k = int(random() % 3); k > 0; --k) {
                sends += "<Send destination='" + std::to_string(random() % count) + "'/>";
            }
            structure += "<Track id='t" + id + "' name='" + id +
                         "' contentType='tracks'><Channel id='" + id + "' " + channel + "><Sends>" +
                         sends + "</Sends></Channel>";
            ++open;
            for (int close = int(random() % 3); close > 0 && open > 0; --close, --open) {
                structure += "</Track>";
            }
        }
        for (; open > 0; --open) structure += "</Track>";
        Imported imported(Project(structure));
        ASSERT_TRUE(imported.ok) << imported.error;
        const Converter& c = imported.converter;
        ASSERT_EQ(c.tracks.size(), size_t(count));

        EXPECT_TRUE(PathsHoldNoLoop(c)) << structure;
        size_t receives = 0;
        for (const Track& track : c.tracks) receives += track.receives.size();

        // Every route wanted is made or counted.
        for (int t = 0; t < count; ++t) {
            const pugi::xml_node channel = c.tracks[size_t(t)].channel;
            const char* destination = channel.attribute("destination").value();
            if (*destination) {
                const int d = std::stoi(destination);
                if (d != t && d != c.tracks[size_t(t)].parent) ++wanted;
            }
            for (pugi::xml_node send : channel.child("Sends").children("Send")) {
                if (std::stoi(send.attribute("destination").value()) != t) ++wanted;
            }
        }
        int counted = 0;
        for (const char* text : {kOutputLoop, kSendLoop}) {
            auto it = c.warningCounts.find(text);
            if (it != c.warningCounts.end()) counted += it->second;
        }
        EXPECT_EQ(size_t(wanted), receives + size_t(counted)) << structure;
        withLoops += counted > 0;
    }
    EXPECT_GT(withLoops, 100);  // the cases hold loops often enough to mean something
}

// The loop breaking of routing.cpp, written the plain way for small routings: the groups from
// every track's reach, with the main sends of outputs on a loop added until none is added; the
// walks by recursion, started from the routes in reverse reading order whatever their group, and
// a route tested by climbing its destination's main sends. Returns which routes are made.
struct PlainRoute {
    int source;
    int destination;
    bool output;  // a channel output, else a send
};

std::vector<char> PlainLoopBreaking(const std::vector<int>& parent,
                                    const std::vector<PlainRoute>& routes) {
    const size_t n = parent.size();
    std::vector<char> made(routes.size(), 1);
    std::vector<char> onLoop(n, 0);  // the track's output lies on a loop
    // Whether a track's main send feeds its folder: it has one, and no output made or one on a
    // loop.
    const auto feeds = [&](size_t t) {
        if (parent[t] < 0) return false;
        if (onLoop[t]) return true;
        for (size_t r = 0; r < routes.size(); ++r)
            if (made[r] && routes[r].output && size_t(routes[r].source) == t) return false;
        return true;
    };
    // A track's paths out, the main send first (route -1), then its routes in reading order.
    const auto paths = [&](size_t t) {
        std::vector<std::pair<int, int>> out;  // track, route
        if (feeds(t)) out.push_back({parent[t], -1});
        for (size_t r = 0; r < routes.size(); ++r)
            if (made[r] && size_t(routes[r].source) == t)
                out.push_back({routes[r].destination, int(r)});
        return out;
    };
    std::vector<std::vector<char>> reach;  // [a][b]: a path leads from a to b
    const auto together = [&](int a, int b) {
        return reach[size_t(a)][size_t(b)] && reach[size_t(b)][size_t(a)];
    };
    for (bool added = true; added;) {
        reach.assign(n, std::vector<char>(n, 0));
        for (size_t a = 0; a < n; ++a) {
            std::vector<size_t> todo{a};
            reach[a][a] = 1;
            while (!todo.empty()) {
                const size_t t = todo.back();
                todo.pop_back();
                for (const auto& path : paths(t)) {
                    if (reach[a][size_t(path.first)]) continue;
                    reach[a][size_t(path.first)] = 1;
                    todo.push_back(size_t(path.first));
                }
            }
        }
        added = false;
        for (const PlainRoute& route : routes) {
            if (route.output && together(route.source, route.destination) &&
                !onLoop[size_t(route.source)]) {
                onLoop[size_t(route.source)] = 1;
                added = true;
            }
        }
    }
    std::vector<char> chain(n);  // main sends as the walks take them
    for (size_t t = 0; t < n; ++t) chain[t] = feeds(t);
    std::vector<int> state(n, 0);  // 0 new, 1 on the walk, 2 done
    bool dropped = false;
    std::function<void(int)> walk = [&](int t) {
        state[size_t(t)] = 1;
        for (const auto& path : paths(size_t(t))) {
            const int to = path.first;
            if (!together(t, to) || state[size_t(to)] == 2) continue;
            if (path.second < 0) {
                EXPECT_EQ(state[size_t(to)], 0) << "a main send leads back to the walk";
                if (state[size_t(to)] == 0) walk(to);
                continue;
            }
            bool back = false;
            for (int y = to;; y = parent[size_t(y)]) {
                if (state[size_t(y)] == 1) back = true;
                if (back || !chain[size_t(y)]) break;
            }
            if (back) {
                made[size_t(path.second)] = 0;
                dropped = true;
            } else {
                walk(to);
            }
        }
        state[size_t(t)] = 2;
    };
    for (size_t k = routes.size(); k-- > 0;) {
        const PlainRoute& route = routes[k];
        if (together(route.source, route.destination) && state[size_t(route.source)] == 0 &&
            state[size_t(route.destination)] == 0) {
            walk(route.destination);
        }
    }
    if (!dropped) return made;
    // Routes left out that lead forward in the order of the paths made (the stack-driven order
    // routing.cpp takes) are made after all.
    std::fill(onLoop.begin(), onLoop.end(), 0);
    std::vector<int> in(n, 0);
    for (size_t t = 0; t < n; ++t)
        for (const auto& path : paths(t)) ++in[size_t(path.first)];
    std::vector<int> ready;
    for (size_t t = n; t-- > 0;)
        if (in[t] == 0) ready.push_back(int(t));
    std::vector<size_t> position(n);
    size_t placed = 0;
    while (!ready.empty()) {
        const int t = ready.back();
        ready.pop_back();
        position[size_t(t)] = placed++;
        for (const auto& path : paths(size_t(t)))
            if (--in[size_t(path.first)] == 0) ready.push_back(path.first);
    }
    EXPECT_EQ(placed, n) << "a loop is left in";
    for (size_t r = 0; r < routes.size(); ++r) {
        if (!made[r] &&
            position[size_t(routes[r].source)] < position[size_t(routes[r].destination)])
            made[r] = 1;
    }
    return made;
}

// Random routings, small enough for the plain loop breaking above: the import makes the same
// routes as it, leaves no loop, and counts every route left out. Every track opens a folder and
// now and then closes some, so some cases nest deep; the sends of a track come in any order.
TEST(ImportRouting, RandomRoutingsBreakTheirLoopsAsThePlainWayDoes) {
    std::mt19937 random(20270105);
    int withLoops = 0;
    const int cases = 20000;
    for (int round = 0; round < cases; ++round) {
        const int count = 2 + int(random() % 15);
        const int sendsMax = 1 + int(random() % 3);
        const int closing = 2 + int(random() % 4);  // one track in so many closes folders
        std::string structure = kMaster;
        std::vector<int> parent;
        std::vector<PlainRoute> routes;
        std::vector<int> open;
        for (int i = 0; i < count; ++i) {
            const std::string id = std::to_string(i);
            parent.push_back(open.empty() ? -1 : open.back());
            std::string channel;
            if (random() % 2) {
                const int d = int(random() % unsigned(count));
                channel = "destination='" + std::to_string(d) + "'";
                if (d != i && d != parent.back()) routes.push_back({i, d, true});
            }
            std::string sends;
            for (int k = int(random() % unsigned(sendsMax + 1)); k > 0; --k) {
                const int d = int(random() % unsigned(count));
                sends += "<Send destination='" + std::to_string(d) + "'/>";
                if (d != i) routes.push_back({i, d, false});
            }
            structure += "<Track id='t" + id + "' name='" + id +
                         "' contentType='tracks'><Channel id='" + id + "' " + channel + "><Sends>" +
                         sends + "</Sends></Channel>";
            open.push_back(i);
            if (random() % unsigned(closing) == 0) {
                for (int close = 1 + int(random() % 3); close > 0 && !open.empty(); --close) {
                    structure += "</Track>";
                    open.pop_back();
                }
            }
        }
        for (; !open.empty(); open.pop_back()) structure += "</Track>";

        Imported imported(Project(structure));
        ASSERT_TRUE(imported.ok) << imported.error;
        const Converter& c = imported.converter;
        ASSERT_EQ(c.tracks.size(), size_t(count));
        for (int t = 0; t < count; ++t)
            ASSERT_EQ(std::max(c.tracks[size_t(t)].parent, -1), parent[size_t(t)]);

        const std::vector<char> made = PlainLoopBreaking(parent, routes);
        std::vector<Track> expected(static_cast<size_t>(count));
        int left = 0;
        for (size_t r = 0; r < routes.size(); ++r) {
            if (!made[r]) {
                ++left;
                continue;
            }
            if (routes[r].output) expected[size_t(routes[r].source)].mainSend = false;
            Receive receive;
            receive.source = routes[r].source;
            expected[size_t(routes[r].destination)].receives.push_back(receive);
        }
        ASSERT_EQ(Routes(c), Routes(expected)) << structure;
        ASSERT_TRUE(PathsHoldNoLoop(c)) << structure;
        int counted = 0;
        for (const char* text : {kOutputLoop, kSendLoop}) {
            auto it = c.warningCounts.find(text);
            if (it != c.warningCounts.end()) counted += it->second;
        }
        ASSERT_EQ(counted, left) << structure;
        withLoops += left > 0;
    }
    EXPECT_GT(withLoops, cases / 2);  // the cases hold loops often enough to mean something
}

// The routing of the nested-folder generator (the benchmark's worst case for loop detection): no
// loop, so every route is made and nothing is counted. Walking the paths once per route took
// minutes at this size; finding the loops once is linear.
TEST(ImportRouting, NestedFoldersSendingToAChainAreNoLoop) {
    const int m = 5000;
    const int n = 5000;
    RunOnSmallStack([&] {
        Imported imported(vbtest::NestedRoutingProject(m, n));
        ASSERT_TRUE(imported.ok) << imported.error;
        EXPECT_TRUE(imported.report.warnings.empty()) << Joined(imported.report.warnings);
        const Converter& c = imported.converter;
        ASSERT_EQ(c.tracks.size(), size_t(m + 1 + n));
        const auto sources = [&](int track) {
            std::vector<int> list;
            for (const Receive& receive : c.tracks[size_t(track)].receives)
                list.push_back(receive.source);
            return list;
        };
        for (int i = 0; i < m; ++i) {
            ASSERT_FALSE(c.tracks[size_t(i)].mainSend) << i;
            if (i > 0) {
                ASSERT_EQ(sources(i), std::vector<int>{i - 1}) << i;
            }
        }
        EXPECT_EQ(sources(m), std::vector<int>{m - 1});
        std::vector<int> folders;
        for (int i = 0; i < m; ++i) folders.push_back(i);
        EXPECT_EQ(sources(m + 1), folders);
        for (int j = m + 1; j < m + n; ++j) {
            ASSERT_FALSE(c.tracks[size_t(j)].mainSend) << j;
            ASSERT_EQ(sources(j + 1), std::vector<int>{j}) << j;
        }
        EXPECT_TRUE(c.tracks[size_t(m + n)].mainSend);
    });
}

// Nested folders, the first half each routed to the folder half the nest further in: every
// output leads into the folder's own inside, whose main sends lead back up, so each output
// closes a loop once the outputs inside it are gone, and all of them stay out. The result was
// taken from the loop breaker that found one level of these loops per round; finding them all
// in one pass must give the same, and at 20,000 folders within a small stack.
TEST(ImportRouting, OutputsIntoTheirOwnFoldersAllStayOut) {
    Imported small(vbtest::DescendantOutputsProject(12));
    ASSERT_TRUE(small.ok) << small.error;
    EXPECT_EQ(Routes(small.converter), "");
    EXPECT_EQ(Joined(small.report.warnings), std::string(kOutputLoop) + " (6x)\n");

    RunOnSmallStack([] {
        const int n = 20000;
        Imported imported(vbtest::DescendantOutputsProject(n));
        ASSERT_TRUE(imported.ok) << imported.error;
        EXPECT_EQ(Routes(imported.converter), "");
        EXPECT_EQ(imported.converter.tracks.size(), size_t(n));
        EXPECT_EQ(Joined(imported.report.warnings),
                  std::string(kOutputLoop) + " (" + std::to_string(n / 2) + "x)\n");
    });
}

// The outermost of nested folders sends to every folder inside it: each send closes a loop with
// the main sends back up, so all of them stay out, in any order of the Send elements. Listed from
// the deepest out, they took the loop breaker one round per two sends, each round over the whole
// nest: 27 s at 32,000 folders, four times as long per doubling. Breaking them takes one walk in
// every order; the bound below only catches the quadratic one.
TEST(ImportRouting, SendsFromAFolderIntoItsNestStayOutInEveryOrder) {
    enum Order { kDocument, kDeepestFirst, kShuffled };
    const auto project = [](int count, Order order) {
        std::mt19937 random(20270104);
        return vbtest::FolderSendsInsideProject(count, order == kDeepestFirst,
                                                order == kShuffled ? &random : nullptr);
    };
    for (const Order order : {kDocument, kDeepestFirst, kShuffled}) {
        SCOPED_TRACE(order);
        Imported small(project(8, order));
        ASSERT_TRUE(small.ok) << small.error;
        EXPECT_EQ(Routes(small.converter), "");
        EXPECT_EQ(Joined(small.report.warnings), std::string(kSendLoop) + " (7x)\n");
    }

    const auto start = std::chrono::steady_clock::now();
    RunOnSmallStack([&] {
        const int n = 32000;
        for (const Order order : {kDocument, kDeepestFirst, kShuffled}) {
            SCOPED_TRACE(order);
            Imported imported(project(n, order));
            ASSERT_TRUE(imported.ok) << imported.error;
            EXPECT_EQ(Routes(imported.converter), "");
            EXPECT_EQ(Joined(imported.report.warnings),
                      std::string(kSendLoop) + " (" + std::to_string(n - 1) + "x)\n");
        }
    });
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              10.0);
}

// ---- Written lines ----

// The main send and receive lines of every track block, each prefixed with
// the track's index.
std::vector<std::string> RoutingLines(const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    int track = -1;
    for (const std::string& line : lines) {
        if (line == "<TRACK") ++track;
        if (track >= 0 && (line.rfind("MAINSEND ", 0) == 0 || line.rfind("AUXRECV ", 0) == 0))
            result.push_back(std::to_string(track) + " " + line);
    }
    return result;
}

TEST(ImportRouting, WrittenReceives) {
    const std::string xml =
        Project(kMaster + Tr("a", "destination='c'") +
                Tr("b", "",
                   "<Sends><Send destination='c' type='pre'><Enable value='false'/>"
                   "<Volume unit='linear' value='0.5'/><Pan unit='normalized' value='0.25'/></Send>"
                   "<Send destination='a'><Volume unit='decibel' value='0'/></Send></Sends>") +
                Tr("c"));
    ConvertOptions options;
    ConvertReport report;
    VectorSink sink;
    std::string error;
    ASSERT_TRUE(ConvertProjectXml(xml, "/nonexistent/project.xml", sink, options, report, error))
        << error;
    const std::vector<std::string> expected = {
        "0 MAINSEND 0 0",
        "0 AUXRECV 1 0 1 0 0 0 0 0 0 -1:U 0 -1 ''",
        "1 MAINSEND 1 0",
        "2 MAINSEND 1 0",
        "2 AUXRECV 0 0 1 0 0 0 0 0 0 -1:U 0 -1 ''",
        "2 AUXRECV 1 3 0.5 -0.5 1 0 0 0 0 -1:U 0 -1 ''",
    };
    EXPECT_EQ(RoutingLines(sink.lines), expected);
    EXPECT_TRUE(report.warnings.empty()) << Joined(report.warnings);
}

// ---- Files from Bitwig Studio ----

struct CorpusSends {
    const char* path;  // below the corpus folder
    int fx;            // the effect track the others send to
    std::vector<int> sources;
    bool muted;            // the sends are switched off in the file
    const char* volumeId;  // the first send's Volume
};

TEST(ImportRouting, CorpusSends) {
    const CorpusSends files[] = {
        {"dawproject/bitwig-5.1.6_canon.dawproject", 2, {0, 1}, false, "id25"},
        {"dawproject/bitwig-5.3.12_eq.dawproject", 1, {0}, true, "id52"},
        {"dawproject/bitwig-5.3.12_note-regions.dawproject", 3, {0, 1, 2}, true, "id28"},
        {"dawproject/bitwig-6.0.11_virtualcx-vst2-fxb.dawproject", 2, {0, 1}, true, "id25"},
    };
    // Embedded media, once extracted, go to a folder of the test's own rather
    // than beside the shared files.
    const vbtest::TempFolder mediaDir("vb_routing_media");
    ASSERT_FALSE(mediaDir.Path().empty());
    for (const CorpusSends& file : files) {
        SCOPED_TRACE(file.path);
        ConvertOptions options;
        options.mediaDir = mediaDir.Path();
        ConvertReport report;
        Converter c(options, report);
        VectorSink sink;
        std::string error;
        ASSERT_TRUE(c.container.Open(std::string(VB_CORPUS_DIR) + "/" + file.path, error)) << error;
        c.fromContainer = true;
        EntryBytes projectXml;
        ASSERT_TRUE(c.container.ReadEntry("project.xml", projectXml));
        ASSERT_TRUE(c.Convert(std::move(projectXml), {}, sink, error)) << error;

        // Every channel names the master as its output; each effect track also
        // sends to itself, which is counted once as such.
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            expected.push_back(std::to_string(i) + " MAINSEND 1 0");
            if (int(i) != file.fx) continue;
            for (int source : file.sources)
                expected.push_back(std::to_string(i) + " AUXRECV " + std::to_string(source) +
                                   " 0 0 0 " + (file.muted ? "1" : "0") + " 0 0 0 0 -1:U 0 -1 ''");
        }
        EXPECT_EQ(RoutingLines(sink.lines), expected);
        EXPECT_EQ(c.warningCounts[kSelfSend], 1);
        EXPECT_EQ(c.warningCounts.count(kUnknownSend), 0u);
        EXPECT_EQ(c.warningCounts.count(kOutputLoop), 0u);
        EXPECT_EQ(c.warningCounts.count(kUnknownOutput), 0u);

        // Bitwig's send knob: linear up to 1, which is +12 dB.
        const ParamTarget* target = FindId(c.targets.Sealed(), file.volumeId);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->kind, kTargetSendVolume);
        EXPECT_EQ(target->track, file.fx);
        EXPECT_EQ(target->index, 0);
        EXPECT_EQ(target->scale, 3.9810717055349722);
    }
}

}  // namespace
}  // namespace dawp
