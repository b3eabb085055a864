// The post-load timer: plug-in parameter envelopes matched by identifier and VCA groups applied
// through the host once the project has loaded.
//
// The timer's own cases run in this process against the fake host's functions (the timer's
// source is compiled into this program); the whole path, from LoadProject through the
// registration to the tick, runs with the built library in a child process.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_host.h"
#include "host/host_api.h"
#include "host/import_messages.h"
#include "host/post_load.h"
#include "import/archive_fixture.h"

namespace {

using fakehost::FakeProject;
using fakehost::FakeTrack;
using fakehost::Host;
using fakehost::HostSetup;
using fakehost::Outcome;
using fakehost::RunHost;
using fakehost::TempFolder;

const char kChanged[] =
    "DAWproject import: the project changed before plug-in automation and VCA groups could be "
    "applied.\n";

using Events = std::vector<fakehost::Event>;

std::vector<std::string> Texts(const Events& events, const std::string& kind) {
    std::vector<std::string> out;
    for (const fakehost::Event& e : events) {
        if (e.kind == kind) out.push_back(e.text);
    }
    return out;
}

std::string Console(const Events& events) {
    std::string text;
    for (const std::string& t : Texts(events, "console")) text += t;
    return text;
}

// The calls that change the project, in order.
std::vector<std::string> Changes(const Events& events) {
    std::vector<std::string> out;
    for (const std::string& call : Texts(events, "call")) {
        for (const char* prefix :
             {"GetFXEnvelope", "DeleteEnvelopePointRange", "InsertEnvelopePoint",
              "Envelope_SortPoints", "GetSetTrackGroupMembership", "GetSetProjectInfo_String",
              "UpdateArrange"}) {
            if (call.rfind(prefix, 0) == 0) out.push_back(call);
        }
    }
    return out;
}

dawp::PostLoadEnvelope Envelope(int track, int fx, const std::string& id, const std::string& label,
                                std::vector<dawp::PostLoadEnvelope::Point> points = {{0, 0.5, 0}}) {
    dawp::PostLoadEnvelope e;
    e.track = track;
    e.fx = fx;
    e.paramId = id;
    e.label = label;
    e.points = std::move(points);
    return e;
}

// Runs the timer in this process: the fake host's state set up, the library's host functions
// bound to it, `work` queued (which registers the timer) `queued` times, then `ticks` passes of
// the host's loop. Returns everything the fake host saw.
struct InProcess {
    HostSetup setup;
    std::vector<std::string> throwing;
    int queued = 1;
    int ticks = 1;

    Events Run(rext::PostLoad work) {
        for (const std::string& name : throwing) setup.throwing.insert(name);
        fakehost::PluginInfo* info = fakehost::BeginInProcess(setup);
        EXPECT_TRUE(rext::Init(reinterpret_cast<rext::reaper_plugin_info_t*>(info)));
        for (int i = 0; i < queued; ++i) {
            rext::PostLoad copy = work;
            rext::QueuePostLoad(std::move(copy));
        }
        Host host;
        for (int i = 0; i < ticks; ++i) host.Tick();
        return fakehost::TakeEvents();
    }
};

// Track 0 with two FX; the second FX's parameters have every form of identifier.
FakeProject MatchingProject() {
    FakeProject project;
    project.tracks.resize(2);
    project.tracks[0].fx = {
        {"0:gain"},
        {fakehost::kNoIdent, "1:bypass", "2:freq", "freq", "3:cut:off", "q"},
    };
    project.master.fx = {{"10:drive"}};
    return project;
}

rext::PostLoad Work(std::vector<dawp::PostLoadEnvelope> envelopes,
                    std::vector<dawp::PostLoadGroup> groups = {}, int trackCount = 2) {
    rext::PostLoad work;
    work.projectPath = "/music/set/Song.dawproject";
    work.trackCount = trackCount;
    work.envelopes = std::move(envelopes);
    work.groups = std::move(groups);
    return work;
}

TEST(PostLoadTimer, ParametersAreMatchedByTheirIdentifier) {
    const struct Row {
        const char* name;
        int track;
        std::string id;
        std::string envelope;  // the GetFXEnvelope call, or "" when none is made
    } rows[] = {
        {"after the last ':'; the first of two matches wins", 0, "freq", "GetFXEnvelope T0 1 2 1"},
        {"the bare identifier by equality", 0, "q", "GetFXEnvelope T0 1 5 1"},
        {"two ':': only the text after the second", 0, "off", "GetFXEnvelope T0 1 4 1"},
        {"two ':': not the text after the first", 0, "cut:off", ""},
        {"the whole identifier with its number", 0, "1:bypass", "GetFXEnvelope T0 1 1 1"},
        {"no part of the text", 0, "fre", ""},
        {"the master", -1, "drive", "GetFXEnvelope master 0 0 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InProcess run;
        run.setup.project = MatchingProject();
        const int fx = row.track < 0 ? 0 : 1;
        const Events events = run.Run(Work({Envelope(row.track, fx, row.id, "Filter")}));
        EXPECT_TRUE(Texts(events, "escaped").empty());
        EXPECT_TRUE(Texts(events, "fault").empty());
        const std::vector<std::string> changes = Changes(events);
        if (row.envelope.empty()) {
            EXPECT_EQ(changes, std::vector<std::string>{"UpdateArrange"});
            EXPECT_EQ(Console(events),
                      "DAWproject import: Song.dawproject\n"
                      "0 plug-in automation envelope(s) applied. Not applied:\n"
                      "- automation for 'Filter': parameter id " +
                          row.id + " not found (plug-in not installed or not loaded?)\n");
        } else {
            ASSERT_FALSE(changes.empty());
            EXPECT_EQ(changes.front(), row.envelope);
            EXPECT_EQ(Console(events), "");
        }
        // Every identifier is asked for with room for 256 bytes.
        for (const std::string& call : Texts(events, "call")) {
            if (call.rfind("TrackFX_GetParamIdent", 0) == 0) {
                EXPECT_EQ(call.substr(call.size() - 4), " 256");
            }
        }
    }
}

TEST(PostLoadTimer, PointsReplaceTheEnvelopeInOneSortedPass) {
    InProcess run;
    run.setup.project = MatchingProject();
    const Events events =
        run.Run(Work({Envelope(0, 1, "freq", "Filter", {{0, 0.25, 1}, {1, 0.5, 0}, {2, 1, 1}})}));
    // Withdrawn before anything else.
    ASSERT_FALSE(events.empty());
    const std::vector<std::string> registered = Texts(events, "register");
    EXPECT_EQ(registered, (std::vector<std::string>{"timer", "-timer"}));
    EXPECT_EQ(Changes(events), (std::vector<std::string>{
                                   "GetFXEnvelope T0 1 2 1",
                                   "DeleteEnvelopePointRange T0/1/2 -1e+09 1e+12",
                                   "InsertEnvelopePoint T0/1/2 0 0.25 1 0 0 nosort",
                                   "InsertEnvelopePoint T0/1/2 1 0.5 0 0 0 nosort",
                                   "InsertEnvelopePoint T0/1/2 2 1 1 0 0 nosort",
                                   "Envelope_SortPoints T0/1/2",
                                   "UpdateArrange",
                               }));
    EXPECT_EQ(Console(events), "");
    EXPECT_TRUE(Texts(events, "fault").empty());
}

TEST(PostLoadTimer, WhatCannotBeAppliedIsReported) {
    InProcess run;
    run.setup.project = MatchingProject();
    run.setup.project.noEnvelope = {"q"};
    const Events events = run.Run(Work({
        Envelope(0, 1, "freq", "Filter"),
        Envelope(0, 3, "freq", "Far FX"),    // track 0 has 2 FX
        Envelope(5, 0, "gain", "No Track"),  // the project has 2 tracks
        Envelope(0, 1, "99", "Filter"),
        Envelope(0, 1, "q", "Stuck"),
        Envelope(0, 0, "gain", "Gain"),
    }));
    EXPECT_EQ(Console(events),
              "DAWproject import: Song.dawproject\n"
              "2 plug-in automation envelope(s) applied. Not applied:\n"
              "- automation for 'Far FX': plug-in not found\n"
              "- automation for 'No Track': plug-in not found\n"
              "- automation for 'Filter': parameter id 99 not found (plug-in not installed or "
              "not loaded?)\n"
              "- automation for 'Stuck': envelope could not be created\n");
    EXPECT_TRUE(Texts(events, "escaped").empty());
}

TEST(PostLoadTimer, GroupsSetOneBitEachAndNameTheGroup) {
    InProcess run;
    run.setup.project.tracks.resize(4);
    const Events events = run.Run(Work({},
                                       {
                                           {0, "VOLUME_VCA_LEAD", 1, "Drums"},
                                           {1, "VOLUME_VCA_FOLLOW", 1, "Drums"},
                                           {9, "VOLUME_VCA_FOLLOW", 1, "Drums"},  // no track 9
                                           {2, "VOLUME_VCA_LEAD", 32, "Keys 100%"},
                                           {3, "VOLUME_VCA_FOLLOW", 33, "Out of range"},
                                           {3, "VOLUME_VCA_FOLLOW", 0, "Out of range"},
                                           {3, "VOLUME_VCA_FOLLOW", -1, "Out of range"},
                                       },
                                       4));
    EXPECT_EQ(Changes(events),
              (std::vector<std::string>{
                  "GetSetTrackGroupMembership T0 VOLUME_VCA_LEAD 0x00000001 0x00000001",
                  "GetSetProjectInfo_String TRACK_GROUP_NAME:1 'Drums' set",
                  "GetSetTrackGroupMembership T1 VOLUME_VCA_FOLLOW 0x00000001 0x00000001",
                  "GetSetProjectInfo_String TRACK_GROUP_NAME:1 'Drums' set",
                  "GetSetTrackGroupMembership T2 VOLUME_VCA_LEAD 0x80000000 0x80000000",
                  "GetSetProjectInfo_String TRACK_GROUP_NAME:32 'Keys 100%' set",
                  "UpdateArrange",
              }));
    // Groups report nothing, whatever happened to them.
    EXPECT_EQ(Console(events), "");
    EXPECT_TRUE(Texts(events, "fault").empty());
}

TEST(PostLoadTimer, AChangedProjectGetsNothingAndTheWorkIsGone) {
    const struct Row {
        const char* name;
        bool open;
        int trackCount;
    } rows[] = {
        {"a track more", true, 1},
        {"a track less", true, 3},
        {"no project", false, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InProcess run;
        run.setup.project = MatchingProject();
        run.setup.project.open = row.open;
        // Queued twice: the second call of the timer finds the record emptied by the first.
        run.queued = 2;
        const Events events = run.Run(Work({Envelope(0, 1, "freq", "Filter")},
                                           {{0, "VOLUME_VCA_LEAD", 1, "V"}}, row.trackCount));
        EXPECT_EQ(Console(events), kChanged);
        EXPECT_EQ(std::string(kChanged).size(), 98u);
        EXPECT_EQ(Changes(events), std::vector<std::string>{});
    }
}

// Two registrations (two imports before the first tick): the first call applies everything, the
// second finds an empty record and ends without a word, also on a later tick.
TEST(PostLoadTimer, ACallWithNothingToDoIsSilent) {
    InProcess run;
    run.setup.project.tracks.resize(2);
    run.queued = 2;
    run.ticks = 2;
    const Events events = run.Run(Work({}, {{0, "VOLUME_VCA_LEAD", 1, "V"}}));
    EXPECT_EQ(Texts(events, "tick"), (std::vector<std::string>{"2", "0"}));
    EXPECT_EQ(Texts(events, "register"),
              (std::vector<std::string>{"timer", "timer", "-timer", "-timer"}));
    EXPECT_EQ(Console(events), "");
    EXPECT_EQ(Changes(events).size(), 3u);  // one membership, one name, one redraw
    EXPECT_TRUE(Texts(events, "fault").empty());
}

TEST(PostLoadTimer, NothingEscapesFromTheTimer) {
    const std::string head = "DAWproject import: Song.dawproject\n";
    const std::string stopped = "- " + std::string(rext::kPostLoadStopped) + "host failure\n";
    const std::string missing =
        "- automation for 'Missing': parameter id 99 not found (plug-in not installed or not "
        "loaded?)\n";
    const struct Row {
        const char* function;
        std::string console;
        std::vector<std::string> ticks;
    } rows[] = {
        {"EnumProjects",
         head + "0 plug-in automation envelope(s) applied. Not applied:\n" + stopped,
         {"1", "0"}},
        {"InsertEnvelopePoint",
         head + "0 plug-in automation envelope(s) applied. Not applied:\n" + stopped,
         {"1", "0"}},
        {"GetSetTrackGroupMembership",
         head + "1 plug-in automation envelope(s) applied. Not applied:\n" + missing + stopped,
         {"1", "0"}},
        {"UpdateArrange",
         head + "1 plug-in automation envelope(s) applied. Not applied:\n" + missing + stopped,
         {"1", "0"}},
        // Withdrawing fails: the work is applied once all the same, and the next call, which
        // the host makes since the timer is still registered, finds nothing and says nothing.
        {"UnregisterTimer",
         head + "1 plug-in automation envelope(s) applied. Not applied:\n" + missing,
         {"1", "1"}},
        // The console itself fails: the report is lost, and nothing else.
        {"ShowConsoleMsg", "", {"1", "0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.function);
        InProcess run;
        run.setup.project = MatchingProject();
        run.throwing = {row.function};
        run.ticks = 2;
        const Events events =
            run.Run(Work({Envelope(0, 1, "freq", "Filter"), Envelope(0, 1, "99", "Missing")},
                         {{0, "VOLUME_VCA_LEAD", 1, "V"}}));
        EXPECT_TRUE(Texts(events, "escaped").empty());
        EXPECT_EQ(Console(events), row.console);
        EXPECT_EQ(Texts(events, "tick"), row.ticks);
    }
}

// A timer that cannot be registered would leave the work to nothing: it is dropped and said so.
TEST(PostLoadTimer, ARegistrationThatThrowsDropsTheWork) {
    InProcess run;
    run.setup.project = MatchingProject();
    run.throwing = {"RegisterTimer"};
    const Events events = run.Run(Work({Envelope(0, 1, "freq", "Filter")}));
    EXPECT_TRUE(Texts(events, "escaped").empty());
    EXPECT_EQ(Texts(events, "tick"), std::vector<std::string>{"0"});
    EXPECT_EQ(Console(events),
              "DAWproject import: Song.dawproject\n"
              "0 plug-in automation envelope(s) applied. Not applied:\n"
              "- " +
                  std::string(rext::kPostLoadStopped) + "host failure\n");
}

TEST(PostLoadTimer, WithoutUpdateArrangeThereIsNoRedraw) {
    InProcess run;
    run.setup.project = MatchingProject();
    run.setup.missing = {"UpdateArrange"};
    const Events events = run.Run(Work({Envelope(0, 1, "freq", "Filter")}));
    const std::vector<std::string> changes = Changes(events);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), "Envelope_SortPoints T0/1/2");
    EXPECT_EQ(Console(events), "");
}

// ---- The whole path through the library --------------------------------------------------------

using dawp::testing::WriteZip;

std::string Tr(const std::string& id, const std::string& attributes) {
    return "<Track id='t" + id + "' name='" + id + "'><Channel id='" + id + "' " + attributes +
           "/></Track>";
}

// Tracks a and b are assigned to the VCA `vca`; c is an ordinary track.
std::string VcaProject(const std::string& vca) {
    return "<?xml version='1.0' encoding='UTF-8'?><Project version='1.0'>"
           "<Application name='Fake DAW' version='2.1'/><Structure>" +
           Tr("a", "destination='" + vca + "'") + Tr("b", "destination='" + vca + "'") +
           Tr(vca, "role='vca'") + Tr("c", "") + "</Structure></Project>";
}

HostSetup FourTracks(const TempFolder& folder) {
    HostSetup setup;
    setup.resourcePath = folder / "resources";
    setup.project.tracks.resize(4);
    // Without the file chooser the export registers nothing, so only the import's and the
    // timer's registrations are seen here.
    setup.missing = {"GetUserFileName"};
    return setup;
}

const std::vector<std::string> kGroupOfV = {
    "GetSetTrackGroupMembership T2 VOLUME_VCA_LEAD 0x00000001 0x00000001",
    "GetSetProjectInfo_String TRACK_GROUP_NAME:1 'v' set",
    "GetSetTrackGroupMembership T0 VOLUME_VCA_FOLLOW 0x00000001 0x00000001",
    "GetSetProjectInfo_String TRACK_GROUP_NAME:1 'v' set",
    "GetSetTrackGroupMembership T1 VOLUME_VCA_FOLLOW 0x00000001 0x00000001",
    "GetSetProjectInfo_String TRACK_GROUP_NAME:1 'v' set",
    "UpdateArrange",
};

void ExpectCleanExit(const Outcome& outcome) {
    EXPECT_EQ(outcome.exitCode, 0) << "child died of signal " << outcome.signal;
    EXPECT_EQ(outcome.Texts("escaped"), std::vector<std::string>{});
    EXPECT_EQ(outcome.Texts("fault"), std::vector<std::string>{});
}

TEST(PostLoadPath, LoadQueuesTheGroupsAndTheTickAppliesThem) {
    TempFolder folder;
    const std::string path = folder / "vca.dawproject";
    WriteZip(path, {{"project.xml", VcaProject("v")}});
    const Outcome outcome = RunHost(FourTracks(folder), [&](Host& host) {
        host.Note("load " + std::to_string(host.Load(path)));
        host.Note("timers " + std::to_string(host.Timers()));
        host.Tick();
        host.Note("timers " + std::to_string(host.Timers()));
        host.Tick();
    });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("note"), (std::vector<std::string>{"load 0", "timers 1", "timers 0"}));
    EXPECT_EQ(outcome.Texts("register"),
              (std::vector<std::string>{"projectimport", "timer", "-timer"}));
    EXPECT_EQ(outcome.Texts("tick"), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(Changes(outcome.events), kGroupOfV);
    EXPECT_EQ(outcome.Console(), "");
}

// Unloaded while the timer is pending, the library withdraws it, so the host never calls into
// unmapped code; once the timer has run, there is nothing left to withdraw.
TEST(PostLoadPath, UnloadWithdrawsAPendingTimerOnly) {
    TempFolder folder;
    const std::string path = folder / "vca.dawproject";
    WriteZip(path, {{"project.xml", VcaProject("v")}});
    const Outcome pending = RunHost(FourTracks(folder), [&](Host& host) {
        host.Load(path);
        host.Load(path);
        host.CallEntry(false);
        host.Note("timers " + std::to_string(host.Timers()));
    });
    ExpectCleanExit(pending);
    EXPECT_EQ(pending.Texts("note"), std::vector<std::string>{"timers 0"});
    EXPECT_EQ(pending.Texts("register"),
              (std::vector<std::string>{"projectimport", "timer", "timer", "-timer", "-timer",
                                        "-projectimport"}));

    const Outcome ran = RunHost(FourTracks(folder), [&](Host& host) {
        host.Load(path);
        host.Tick();
        host.CallEntry(false);
    });
    ExpectCleanExit(ran);
    EXPECT_EQ(ran.Texts("register"),
              (std::vector<std::string>{"projectimport", "timer", "-timer", "-projectimport"}));
}

TEST(PostLoadPath, AProjectWhoseTrackCountChangedBeforeTheTick) {
    TempFolder folder;
    const std::string path = folder / "vca.dawproject";
    WriteZip(path, {{"project.xml", VcaProject("v")}});
    const Outcome outcome = RunHost(FourTracks(folder), [&](Host& host) {
        host.Load(path);
        host.AddTrack();
        host.Tick();
        host.Tick();
    });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Console(), kChanged);
    EXPECT_EQ(Changes(outcome.events), std::vector<std::string>{});
}

// A second import before the tick replaces the work of the first and registers the timer again;
// the host then calls it twice in one pass, and the second call has nothing to do.
TEST(PostLoadPath, ASecondImportBeforeTheTickReplacesTheWork) {
    TempFolder folder;
    const std::string first = folder / "first.dawproject";
    const std::string second = folder / "second.dawproject";
    WriteZip(first, {{"project.xml", VcaProject("w")}});
    WriteZip(second, {{"project.xml", VcaProject("v")}});
    const Outcome outcome = RunHost(FourTracks(folder), [&](Host& host) {
        host.Load(first);
        host.Load(second);
        host.Tick();
        host.Tick();
    });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("register"),
              (std::vector<std::string>{"projectimport", "timer", "timer", "-timer", "-timer"}));
    EXPECT_EQ(outcome.Texts("tick"), (std::vector<std::string>{"2", "0"}));
    EXPECT_EQ(Changes(outcome.events), kGroupOfV);
    EXPECT_EQ(outcome.Console(), "");
}

// An import without post-load work leaves what an earlier one queued.
TEST(PostLoadPath, ACleanImportLeavesEarlierWorkPending) {
    TempFolder folder;
    const std::string first = folder / "vca.dawproject";
    const std::string clean = folder / "clean.dawproject";
    WriteZip(first, {{"project.xml", VcaProject("v")}});
    WriteZip(clean,
             {{"project.xml", "<Project version='1.0'><Structure>" + Tr("a", "") + Tr("b", "") +
                                  Tr("c", "") + Tr("d", "") + "</Structure></Project>"}});
    const Outcome outcome = RunHost(FourTracks(folder), [&](Host& host) {
        host.Load(first);
        host.Note("clean " + std::to_string(host.Load(clean)));
        host.Tick();
    });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"clean 0"});
    EXPECT_EQ(outcome.Texts("register"),
              (std::vector<std::string>{"projectimport", "timer", "-timer"}));
    EXPECT_EQ(Changes(outcome.events), kGroupOfV);
    EXPECT_EQ(outcome.Console(), "");
}

// Automation of a VST3 parameter, known to the file only by its identifier: queued by the import,
// matched against the loaded plug-in's identifiers on the tick, its points inserted in time order.
std::string PluginProject() {
    return "<?xml version='1.0' encoding='UTF-8'?><Project version='1.0'>"
           "<Application name='Fake DAW' version='2.1'/>"
           "<Transport><Tempo unit='bpm' value='120' id='tempo'/></Transport><Structure>"
           "<Track id='ta' name='a'><Channel id='a'><Devices>"
           "<Vst3Plugin deviceName='Filter' deviceID='000102030405060708090A0B0C0D0E0F'>"
           "<Parameters><RealParameter id='cut' parameterID='42' min='0' max='10'/>"
           "<RealParameter id='res' parameterID='43' min='0' max='10'/></Parameters>"
           "</Vst3Plugin></Devices></Channel></Track></Structure>"
           "<Arrangement><Lanes timeUnit='beats'>"
           "<Points><Target parameter='cut'/><RealPoint time='4' value='10'/>"
           "<RealPoint time='0' value='5' interpolation='hold'/></Points>"
           "<Points><Target parameter='res'/><RealPoint time='0' value='1'/></Points>"
           "<Points><Target parameter='gone'/><RealPoint time='0' value='1'/></Points>"
           "</Lanes></Arrangement></Project>";
}

TEST(PostLoadPath, PluginAutomationIsMatchedByIdentifierOnTheTick) {
    TempFolder folder;
    const std::string path = folder / "plugin.dawproject";
    WriteZip(path, {{"project.xml", PluginProject()}});
    HostSetup setup;
    setup.resourcePath = folder / "resources";
    setup.project.tracks.resize(1);
    setup.missing = {"GetUserFileName"};  // no export registrations among the events
    // The loaded plug-in names its parameters "<index>:<id>"; it has no parameter 43.
    setup.project.tracks[0].fx = {{"0:7", "1:42"}};
    const Outcome outcome = RunHost(setup, [&](Host& host) {
        host.Note("load " + std::to_string(host.Load(path)));
        host.Tick();
        host.Tick();
    });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"load 0"});
    EXPECT_EQ(outcome.Texts("tick"), (std::vector<std::string>{"1", "0"}));
    // The timer is registered before the import's summary is printed.
    std::vector<std::string> order;
    for (const fakehost::Event& e : outcome.events) {
        if (e.kind == "register" || e.kind == "console") order.push_back(e.kind + " " + e.text);
    }
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[1], "register timer");
    EXPECT_EQ(order[2],
              "console DAWproject import: plugin.dawproject\n"
              "Exported by Fake DAW 2.1. 1 tracks, 0 items, 1 plug-ins.\n"
              "Not converted:\n"
              "- Automation of an unknown parameter was skipped\n");
    EXPECT_EQ(order[3], "register -timer");
    EXPECT_EQ(Changes(outcome.events), (std::vector<std::string>{
                                           "GetFXEnvelope T0 0 1 1",
                                           "DeleteEnvelopePointRange T0/0/1 -1e+09 1e+12",
                                           "InsertEnvelopePoint T0/0/1 0 0.5 1 0 0 nosort",
                                           "InsertEnvelopePoint T0/0/1 2 1 0 0 0 nosort",
                                           "Envelope_SortPoints T0/0/1",
                                           "UpdateArrange",
                                       }));
    EXPECT_EQ(order[4],
              "console DAWproject import: plugin.dawproject\n"
              "1 plug-in automation envelope(s) applied. Not applied:\n"
              "- automation for 'Filter': parameter id 43 not found (plug-in not installed or not "
              "loaded?)\n");
}

// A host without one of the post-load functions: the import says what it could not do, and no
// timer is registered.
TEST(PostLoadPath, WithoutThePostLoadFunctionsTheGroupsAreWarnings) {
    TempFolder folder;
    const std::string path = folder / "vca.dawproject";
    WriteZip(path, {{"project.xml", VcaProject("v")}});
    HostSetup setup = FourTracks(folder);
    setup.missing = {"GetSetTrackGroupMembership", "GetUserFileName"};
    const Outcome outcome = RunHost(setup, [&](Host& host) {
        host.Load(path);
        host.Tick();
    });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("register"), std::vector<std::string>{"projectimport"});
    EXPECT_EQ(outcome.Console(),
              "DAWproject import: vca.dawproject\n"
              "Exported by Fake DAW 2.1. 4 tracks, 0 items, 0 plug-ins.\n"
              "Not converted:\n"
              "- VCA assignments need the REAPER extension (they are applied as REAPER VCA "
              "groups after loading)\n");
}

}  // namespace
