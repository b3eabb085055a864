// Routing through a whole round trip: REAPER project text exported to a DAWproject archive and
// imported back arrives with the same folders, main sends and receives, except where the format
// has no way to say what REAPER said; those cases are listed with what comes back instead.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/number_text.h"
#include "core/rpp.h"
#include "export/export.h"
#include "export/export_test_support.h"
#include "export/roundtrip_support.h"
#include "import/convert.h"

namespace {

using exporttest::RoundTrip;

// The routing of a project text, one line per track:
// "name | folder a b | main m | recv src mode volume pan mute; ..." with the receives sorted
// by source (the format lists sends by sender, so the order of a track's receives is not kept).
std::vector<std::string> RoutingSummary(const dawp::RppNode& root) {
    std::vector<std::string> out;
    for (const dawp::RppNode* track : root.Children("TRACK")) {
        std::string line;
        const dawp::RppNode* name = track->Child("NAME");
        line += std::string(name != nullptr ? name->Token(1) : std::string_view()) + " | folder ";
        const dawp::RppNode* isBus = track->Child("ISBUS");
        line += std::to_string(isBus != nullptr ? isBus->Int(1, 0) : 0) + " " +
                std::to_string(isBus != nullptr ? isBus->Int(2, 0) : 0);
        const dawp::RppNode* mainSend = track->Child("MAINSEND");
        line += " | main " + std::to_string(mainSend != nullptr ? mainSend->Int(1, 1) : 1);
        std::vector<std::pair<int, std::string>> receives;
        for (const dawp::RppNode* r : track->Children("AUXRECV")) {
            receives.emplace_back(r->Int(1, 0), std::to_string(r->Int(1, 0)) + " " +
                                                    std::to_string(r->Int(2, 0)) + " " +
                                                    dawp::FormatDouble(r->Num(3, 1)) + " " +
                                                    dawp::FormatDouble(r->Num(4, 0)) + " " +
                                                    std::to_string(r->Int(5, 0)));
        }
        std::stable_sort(receives.begin(), receives.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        line += " | recv";
        for (const auto& r : receives) line += " " + r.second + ";";
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> Summary(const std::string& text) {
    dawp::RppTree tree;
    std::string error;
    EXPECT_TRUE(dawp::ParseRpp(text, tree, error)) << error;
    const dawp::RppNode& root = tree.Root();
    return RoutingSummary(root);
}

std::string Project(const std::string& tracks) {
    return "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n  TEMPO 120 4 4\n" + tracks + ">\n";
}

std::string Track(const std::string& name, const std::vector<std::string>& lines) {
    std::string text = "  <TRACK\n    NAME \"" + name + "\"\n";
    for (const std::string& line : lines) text += "    " + line + "\n";
    return text + "  >\n";
}

std::string Recv(const std::string& fields) { return "AUXRECV " + fields + " -1:U 0 -1 ''"; }

TEST(ExportRoutingRoundTrip, FoldersMainSendsAndSendsComeBack) {
    // Two folders (one nested), a track whose output is a bus outside its folder, sends at
    // several levels, pans and mute states, pre-fader (mode 3) and post-fader, and a bus fed by
    // two tracks without a main send.
    const std::string text = Project(
        Track("Drums", {"ISBUS 1 1"}) + Track("Kick", {"ISBUS 0 0", "MAINSEND 1 0"}) +
        Track("Toms", {"ISBUS 1 1"}) + Track("Tom 1", {"ISBUS 2 -2", "MAINSEND 0 0"}) +
        Track("Bass", {"ISBUS 0 0", "MAINSEND 0 0"}) +
        Track("Parallel Bus", {"ISBUS 0 0", Recv("3 0 1 0 0 0 0 0 0"), Recv("4 0 1 0 0 0 0 0 0")}) +
        Track("Reverb", {"ISBUS 0 0", Recv("1 0 0.5 -0.25 0 0 0 0 0"), Recv("3 3 0.25 0 1 0 0 0 0"),
                         Recv("5 3 1.5 1 0 0 0 0 0")}) +
        Track("Delay",
              {"ISBUS 0 0", Recv("1 0 0.125 0.5 1 0 0 0 0"), Recv("6 0 0.7 0 0 0 0 0 0")}));
    std::vector<std::string> warnings;
    const std::string back = RoundTrip(text, &warnings);
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(warnings, std::vector<std::string>{});
    const std::vector<std::string> expected = Summary(text);
    ASSERT_EQ(expected.size(), 8u);
    EXPECT_EQ(Summary(back), expected) << back;
}

struct LossCase {
    const char* name;
    std::string tracks;
    std::vector<std::string> after;  // the routing summary after the round trip
};

TEST(ExportRoutingRoundTrip, WhatTheFormatCannotCarry) {
    const LossCase cases[] = {
        // DAWproject knows pre- and post-fader sends only: a pre-FX send comes back pre-fader.
        {"pre-FX send",
         Track("Src", {}) + Track("Fx", {Recv("0 1 0.5 0 0 0 0 0 0")}),
         {"Src | folder 0 0 | main 1 | recv", "Fx | folder 0 0 | main 1 | recv 0 3 0.5 0 0;"}},
        // A send is from a whole track to a whole track: the channel selections are dropped.
        {"send from channels 3/4 into channels 5/6",
         Track("Src", {}) + Track("Fx", {Recv("0 0 0.5 0 0 0 0 2 4")}),
         {"Src | folder 0 0 | main 1 | recv", "Fx | folder 0 0 | main 1 | recv 0 0 0.5 0 0;"}},
        // A track without a main send and without a unity send has no output in the format;
        // a channel without an output is read back as feeding the master.
        {"main send off, only a -6 dB send",
         Track("Src", {"MAINSEND 0 0"}) + Track("Fx", {Recv("0 0 0.5 0 0 0 0 0 0")}),
         {"Src | folder 0 0 | main 1 | recv", "Fx | folder 0 0 | main 1 | recv 0 0 0.5 0 0;"}},
        // Main send off plus a unity receive on its own folder is the same signal path as the
        // main send, and that is how it comes back.
        {"unity receive on the parent folder instead of the main send",
         Track("Bus", {"ISBUS 1 1", Recv("1 0 1 0 0 0 0 0 0")}) +
             Track("Child", {"ISBUS 2 -1", "MAINSEND 0 0"}),
         {"Bus | folder 1 1 | main 1 | recv", "Child | folder 2 -1 | main 1 | recv"}},
        // Two tracks that are each other's only output feed nothing: the export does not write
        // that ring, so the second one's output is the master and its send to the first is
        // dropped. A still feeds B, and B now reaches the master.
        {"ring of outputs",
         Track("A", {"MAINSEND 0 0", Recv("1 0 1 0 0 0 0 0 0")}) +
             Track("B", {"MAINSEND 0 0", Recv("0 0 1 0 0 0 0 0 0")}),
         {"A | folder 0 0 | main 0 | recv", "B | folder 0 0 | main 1 | recv 0 0 1 0 0;"}},
    };
    for (const LossCase& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string back = RoundTrip(Project(row.tracks));
        ASSERT_FALSE(back.empty());
        EXPECT_EQ(Summary(back), row.after) << back;
    }
}

}  // namespace
