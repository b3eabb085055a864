// The binding table and the feature switches, tested on the binding code itself: what each
// missing host function switches off is data, so one table of rows covers all 23.

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fake_host.h"
#include "host/host_api.h"

namespace {

// Stands in for the host's lookup and console so the binding code can run inside the test process.
// GetFunc logs each name asked for, answers null for the names in g_missing and a fake address for
// the others. Bind resets these three globals and calls Init; the tests then compare the log, the
// IsBound answers, the feature switches and the console text with what they expect. The state is
// shared by all tests here, so a test that does not call Bind must clear what it reads.
std::set<std::string> g_missing;
std::vector<std::string> g_lookups;
std::string g_console;

void Console(const char* text) { g_console += text; }
// Gives a non-null address for functions whose binding is checked but whose behaviour is not. A
// call through a pointer of another function type would be undefined behaviour.
void Anything() {}

void* GetFunc(const char* name) {
    // Logged before the missing check, so a lookup that fails is counted too; MissingHostFunction
    // relies on that.
    g_lookups.push_back(name);
    if (g_missing.count(name)) return nullptr;
    // The one function with a real body, because Report prints through it.
    if (std::string(name) == "ShowConsoleMsg") return reinterpret_cast<void*>(Console);
    return reinterpret_cast<void*>(Anything);
}
int Register(const char*, void*) { return 1; }

rext::reaper_plugin_info_t MakeRecord(int version = 0x20E) {
    return rext::reaper_plugin_info_t{version, nullptr, Register, GetFunc};
}

// Returns void because ASSERT_TRUE needs that. A failed assertion ends only Bind, not the test
// that called it.
void Bind(std::set<std::string> missing) {
    g_missing = std::move(missing);
    g_lookups.clear();
    g_console.clear();
    // Static because rext::g_rec still points at the record after Bind returns.
    static rext::reaper_plugin_info_t rec;
    rec = MakeRecord();
    // Init runs again and again in one process, so it must replace the earlier bindings: a name
    // bound by the last call and missing now has to read as unbound.
    ASSERT_TRUE(rext::Init(&rec));
    EXPECT_EQ(rext::g_rec, &rec);
}

TEST(HostBinding, LooksUpEveryFunctionOnceInTableOrder) {
    Bind({});
    // Comparing the whole vectors checks the order, the number of lookups and the absence of
    // repeats at once.
    EXPECT_EQ(g_lookups, fakehost::kHostFunctionNames);
    for (size_t i = 0; i < rext::kHostFnCount; ++i) {
        const auto f = static_cast<rext::HostFn>(i);
        // Ties the enum to the table: the HostFn with value i must carry the name at position i.
        EXPECT_EQ(rext::HostFnName(f), fakehost::kHostFunctionNames[i]);
        EXPECT_TRUE(rext::IsBound(f)) << rext::HostFnName(f);
    }
    EXPECT_TRUE(rext::CanApplyPostLoad());
    EXPECT_TRUE(rext::CanExport());
    EXPECT_TRUE(rext::CanProbeMedia());
}

TEST(HostBinding, RefusedRecordBindsNothing) {
    struct Row {
        const char* what;
        int version;
        bool getFunc;
        bool reg;
    } rows[] = {
        {"version 0x20D", 0x20D, true, true},
        {"version 0x20F", 0x20F, true, true},
        {"no function lookup", 0x20E, false, true},
        {"no registration function", 0x20E, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        g_lookups.clear();
        rext::reaper_plugin_info_t rec = MakeRecord(row.version);
        if (!row.getFunc) rec.GetFunc = nullptr;
        if (!row.reg) rec.Register = nullptr;
        // Compared with its earlier value and not with null, since another test in this process
        // may already have bound a record.
        rext::reaper_plugin_info_t* before = rext::g_rec;
        EXPECT_FALSE(rext::Init(&rec));
        // An empty log shows that the record is refused before the first lookup.
        EXPECT_TRUE(g_lookups.empty());
        EXPECT_EQ(rext::g_rec, before);
    }
    EXPECT_FALSE(rext::Init(nullptr));
}

// What a host without one function loses.
struct Switches {
    const char* missing;
    bool console, postLoad, exportAction, probe;
};

// The row as the test's listing shows it (ctest's names of the cases carry it): what is missing
// and what still works. Without a printer GoogleTest shows the row's bytes, a pointer and padding
// among them, which differ from one build or run to the next.
void PrintTo(const Switches& row, std::ostream* os) {
    const auto on = [](bool works) { return works ? "on" : "off"; };
    *os << row.missing << " missing: console " << on(row.console) << ", post-load "
        << on(row.postLoad) << ", export " << on(row.exportAction) << ", probe " << on(row.probe);
}

class MissingHostFunction : public testing::TestWithParam<Switches> {};

TEST_P(MissingHostFunction, SwitchesOffOnlyItsFeatures) {
    const Switches& row = GetParam();
    Bind({row.missing});
    // A failed lookup must not end the binding: the remaining names are still asked for.
    EXPECT_EQ(g_lookups.size(), rext::kHostFnCount);
    for (size_t i = 0; i < rext::kHostFnCount; ++i) {
        const auto f = static_cast<rext::HostFn>(i);
        // The std::string makes this a comparison of text, not of pointers.
        EXPECT_EQ(rext::IsBound(f), std::string(rext::HostFnName(f)) != row.missing)
            << rext::HostFnName(f);
    }
    EXPECT_EQ(rext::CanApplyPostLoad(), row.postLoad);
    EXPECT_EQ(rext::CanExport(), row.exportAction);
    EXPECT_EQ(rext::CanProbeMedia(), row.probe);
    // Without ShowConsoleMsg, Report must drop the text quietly instead of calling a null pointer.
    rext::Report("hello\n");
    EXPECT_EQ(g_console, row.console ? "hello\n" : "");
}

// One row per host function, true meaning the feature still works. GetTrack, for example, turns
// off both post-load and export, CountTracks only post-load, and UpdateArrange none of the four.
INSTANTIATE_TEST_SUITE_P(HostBinding, MissingHostFunction,
                         testing::Values(
                             // missing                      console post-load export probe
                             Switches{"ShowConsoleMsg", false, true, true, true},
                             Switches{"GetResourcePath", true, true, true, true},
                             Switches{"EnumProjects", true, false, false, true},
                             Switches{"GetTrack", true, false, false, true},
                             Switches{"GetMasterTrack", true, false, false, true},
                             Switches{"CountTracks", true, false, true, true},
                             Switches{"TrackFX_GetCount", true, false, true, true},
                             Switches{"TrackFX_GetNumParams", true, false, true, true},
                             Switches{"TrackFX_GetParamIdent", true, false, false, true},
                             Switches{"GetFXEnvelope", true, false, true, true},
                             Switches{"InsertEnvelopePoint", true, false, true, true},
                             Switches{"DeleteEnvelopePointRange", true, false, true, true},
                             Switches{"Envelope_SortPoints", true, false, true, true},
                             Switches{"GetSetTrackGroupMembership", true, false, true, true},
                             Switches{"GetSetProjectInfo_String", true, false, true, true},
                             Switches{"UpdateArrange", true, true, true, true},
                             Switches{"GetUserFileName", true, true, false, true},
                             Switches{"Main_SaveProjectEx", true, true, false, true},
                             Switches{"PCM_Source_CreateFromFile", true, true, true, false},
                             Switches{"PCM_Source_Destroy", true, true, true, false},
                             Switches{"GetMediaSourceLength", true, true, true, false},
                             Switches{"GetMediaSourceSampleRate", true, true, true, true},
                             Switches{"GetMediaSourceNumChannels", true, true, true, true}),
                         [](const testing::TestParamInfo<Switches>& row) {
                             // GoogleTest accepts only letters, digits and underscores in a case
                             // name, and each name once; the host's function names meet both
                             // rules.
                             return std::string(row.param.missing);
                         });

}  // namespace
