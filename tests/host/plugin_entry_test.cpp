// The library as REAPER meets it at load: the record checks, the function lookups, the
// registrations, the exported symbols and the installation of the four effects.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fake_host.h"
#include "interchange/builtin_devices.h"

namespace {

using fakehost::ContextMode;
using fakehost::Host;
using fakehost::HostSetup;
using fakehost::Outcome;
using fakehost::ReadText;
using fakehost::RunHost;
using fakehost::TempFolder;
using fakehost::WriteText;
namespace fs = std::filesystem;

const std::vector<std::string> kImportOnly = {"projectimport"};
// A host that offers every function gets the import hook and the export action with its hooks.
const std::vector<std::string> kEverything = {"projectimport", "custom_action", "hookcommand2",
                                              "hookcustommenu"};
const std::vector<std::string> kExportFunctions = {"EnumProjects",       "GetUserFileName",
                                                   "Main_SaveProjectEx", "GetTrack",
                                                   "GetMasterTrack",     "TrackFX_GetParamIdent"};

void ExpectCleanExit(const Outcome& outcome) {
    EXPECT_EQ(outcome.exitCode, 0) << "child died of signal " << outcome.signal;
    EXPECT_EQ(outcome.Texts("escaped"), std::vector<std::string>{});
}

std::string EffectsFolder(const TempFolder& resource) { return resource / "Effects/DAWproject"; }

std::set<std::string> FolderNames(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::set<std::string> BundledNames() {
    std::set<std::string> names;
    for (const dawp::JsfxFile& effect : dawp::BundledJsfx()) names.insert(effect.name);
    return names;
}

void ExpectEffectsInstalled(const TempFolder& resource) {
    const std::string folder = EffectsFolder(resource);
    EXPECT_EQ(FolderNames(folder), BundledNames());
    for (const dawp::JsfxFile& effect : dawp::BundledJsfx()) {
        EXPECT_EQ(ReadText(folder + "/" + effect.name), effect.text) << effect.name;
    }
}

TEST(PluginEntry, AcceptedHostGetsLookupsAndTheImportHook) {
    TempFolder resource;
    HostSetup setup;
    setup.resourcePath = resource.Path();
    const Outcome outcome = RunHost(
        setup, [](Host& host) { host.Note(host.Import() ? "import record" : "no import record"); });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("entry"), std::vector<std::string>{"1"});
    EXPECT_EQ(outcome.Texts("lookup"), fakehost::kHostFunctionNames);
    EXPECT_EQ(outcome.Texts("register"), kEverything);
    EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"import record"});
    EXPECT_EQ(outcome.Console(), "");
    ExpectEffectsInstalled(resource);

    // The steps in their order: every lookup, then the import hook, then the resource path for
    // the effects, then the export action and its hooks.
    std::vector<std::string> steps;
    for (const fakehost::Event& e : outcome.events) {
        if (e.kind == "lookup" || e.kind == "register" || e.kind == "call") {
            steps.push_back(e.kind + " " + e.text);
        }
    }
    std::vector<std::string> expected;
    for (const std::string& name : fakehost::kHostFunctionNames)
        expected.push_back("lookup " + name);
    expected.push_back("register projectimport");
    expected.push_back("call GetResourcePath");
    for (size_t i = 1; i < kEverything.size(); ++i)
        expected.push_back("register " + kEverything[i]);
    EXPECT_EQ(steps, expected);
}

TEST(PluginEntry, RefusedHostsGetNothingAndSilence) {
    struct Row {
        const char* what;
        int version;
        bool getFunc;
        bool reg;
        bool refuseImport;
    } rows[] = {
        {"version 0x20D", 0x20D, true, true, false},
        {"version 0x20F", 0x20F, true, true, false},
        {"no function lookup", 0x20E, false, true, false},
        {"no registration function", 0x20E, true, false, false},
        {"import registration refused", 0x20E, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder resource;
        HostSetup setup;
        setup.resourcePath = resource.Path();
        setup.version = row.version;
        setup.withGetFunc = row.getFunc;
        setup.withRegister = row.reg;
        if (row.refuseImport) setup.refuse = {"projectimport"};
        const Outcome outcome = RunHost(setup);
        ExpectCleanExit(outcome);
        EXPECT_EQ(outcome.Texts("entry"), std::vector<std::string>{"0"});
        EXPECT_EQ(outcome.Texts("lookup").size(), row.refuseImport ? 23u : 0u);
        EXPECT_EQ(outcome.Texts("register"),
                  row.refuseImport ? kImportOnly : std::vector<std::string>{});
        EXPECT_EQ(outcome.Console(), "");
        EXPECT_FALSE(fs::exists(resource / "Effects"));
    }
}

// The unload call withdraws every hook into the library, so the host calls nothing in unmapped
// code afterwards; the library itself still answers until it is unmapped.
TEST(PluginEntry, UnloadCallReturnsZeroAndWithdrawsTheHooks) {
    TempFolder resource;
    HostSetup setup;
    setup.resourcePath = resource.Path();
    const Outcome loaded = RunHost(setup, [](Host& host) {
        host.Note(std::to_string(host.CallEntry(false)));
        host.Note(host.Import()->WantProjectFile("a.dawproject") ? "wanted" : "not wanted");
    });
    ExpectCleanExit(loaded);
    EXPECT_EQ(loaded.Texts("note"), (std::vector<std::string>{"0", "wanted"}));
    std::vector<std::string> expected = kEverything;
    expected.insert(expected.end(), {"-hookcommand2", "-hookcustommenu", "-projectimport"});
    EXPECT_EQ(loaded.Texts("register"), expected);

    // Only what was registered is withdrawn.
    setup.missing = {"GetUserFileName"};
    const Outcome importOnly = RunHost(setup, [](Host& host) { host.CallEntry(false); });
    ExpectCleanExit(importOnly);
    EXPECT_EQ(importOnly.Texts("register"),
              (std::vector<std::string>{"projectimport", "-projectimport"}));

    setup.callEntry = false;
    const Outcome unloadOnly =
        RunHost(setup, [](Host& host) { host.Note(std::to_string(host.CallEntry(false))); });
    ExpectCleanExit(unloadOnly);
    EXPECT_EQ(unloadOnly.Texts("note"), std::vector<std::string>{"0"});
    EXPECT_TRUE(unloadOnly.Texts("lookup").empty());
    EXPECT_TRUE(unloadOnly.Texts("register").empty());
}

// Whatever the host throws while the library loads ends in the entry point, as the failure of
// the step it broke: a failed lookup or registration refuses the load, a failed resource path
// only skips the effects.
TEST(PluginEntry, HostExceptionsDuringLoadStayInside) {
    const struct {
        const char* throwing;
        const char* entry;
        std::vector<std::string> registered;
    } rows[] = {
        {"GetFunc", "0", {}},
        {"Register", "0", kImportOnly},
        {"GetResourcePath", "1", kEverything},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.throwing);
        TempFolder resource;
        HostSetup setup;
        setup.resourcePath = resource.Path();
        setup.throwing = {row.throwing};
        const Outcome outcome = RunHost(setup);
        ExpectCleanExit(outcome);
        EXPECT_EQ(outcome.Texts("entry"), std::vector<std::string>{row.entry});
        EXPECT_EQ(outcome.Texts("register"), row.registered);
        EXPECT_EQ(outcome.Console(), "");
        EXPECT_FALSE(fs::exists(resource / "Effects"));
    }
}

// An older host lacking any one function still loads the library; only that function's
// features go. Here: the effects need GetResourcePath, the console needs ShowConsoleMsg.
TEST(PluginEntry, OlderHostMissingAnyOneFunctionStillLoads) {
    for (const std::string& missing : fakehost::kHostFunctionNames) {
        SCOPED_TRACE(missing);
        TempFolder resource;
        HostSetup setup;
        setup.resourcePath = resource.Path();
        setup.missing = {missing};
        const std::string absent = resource / "absent.dawproject";
        const Outcome outcome =
            RunHost(setup, [&](Host& host) { host.Note(std::to_string(host.Load(absent))); });
        ExpectCleanExit(outcome);
        EXPECT_EQ(outcome.Texts("entry"), std::vector<std::string>{"1"});
        const bool exportGone = std::find(kExportFunctions.begin(), kExportFunctions.end(),
                                          missing) != kExportFunctions.end();
        EXPECT_EQ(outcome.Texts("register"), exportGone ? kImportOnly : kEverything);
        EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"-1"});
        EXPECT_EQ(fs::exists(EffectsFolder(resource)), missing != "GetResourcePath");
        const std::string failure =
            "DAWproject import failed: absent.dawproject\nFile not found: " + absent + "\n";
        EXPECT_EQ(outcome.Console(), missing == "ShowConsoleMsg" ? "" : failure);
    }
}

// The build that looks the menu functions up through the host's function lookup (as on macOS)
// has no SWELL_dllMain.
TEST(PluginEntry, ExportsOnlyTheEntryPoints) {
    const struct {
        const char* library;
        std::set<std::string> expected;
    } builds[] = {
        {fakehost::PluginPath(), {"ReaperPluginEntry", "SWELL_dllMain"}},
        {fakehost::MenuLookupPluginPath(), {"ReaperPluginEntry"}},
    };
    for (const auto& build : builds) {
        const std::string command = std::string("nm -D --defined-only '") + build.library + "'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::set<std::string> exported;
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            const size_t blank = text.find_last_of(' ');
            exported.insert(blank == std::string::npos ? text : text.substr(blank + 1));
        }
        ASSERT_EQ(pclose(pipe), 0) << command;
        EXPECT_EQ(exported, build.expected) << build.library;
    }
}

TEST(PluginEntry, SwellMainAcceptsTheWindowSystemLookup) {
    HostSetup setup;
    setup.callEntry = false;
    const Outcome outcome = RunHost(setup, [](Host& host) {
        host.Note(std::to_string(host.CallSwellMain(1)));  // process attach
        host.Note(std::to_string(host.CallSwellMain(0)));  // process detach
    });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("note"), (std::vector<std::string>{"1", "1"}));
    // Keeping the lookup is all it does: nothing is looked up or registered yet.
    EXPECT_TRUE(outcome.Texts("lookup").empty());
    EXPECT_TRUE(outcome.Texts("register").empty());
}

// ---- Effect installation ------------------------------------------------------------------------

struct FileStamp {
    ino_t inode;
    time_t mtime;
};

FileStamp Stamp(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {st.st_ino, st.st_mtime};
}

TEST(EffectInstallation, RewritesOnlyEffectsThatDiffer) {
    TempFolder resource;
    const std::string folder = EffectsFolder(resource);
    fs::create_directories(folder);
    const std::vector<dawp::JsfxFile>& effects = dawp::BundledJsfx();
    ASSERT_EQ(effects.size(), 4u);
    const std::string same = folder + "/" + effects[0].name;
    WriteText(same, effects[0].text);
    std::string oneByte = effects[1].text;
    oneByte[oneByte.size() / 2] ^= 1;
    WriteText(folder + "/" + effects[1].name, oneByte);
    WriteText(folder + "/" + effects[2].name, std::string(effects[2].text) + "\n");
    // effects[3] is missing.
    const timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(same.c_str(), old), 0);
    const FileStamp before = Stamp(same);

    HostSetup setup;
    setup.resourcePath = resource.Path();
    const Outcome outcome = RunHost(setup);
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("entry"), std::vector<std::string>{"1"});
    EXPECT_EQ(outcome.Console(), "");
    ExpectEffectsInstalled(resource);
    const FileStamp after = Stamp(same);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.mtime, before.mtime);
}

// A host that answers the resource path with null or nothing has no resource folder: nothing is
// installed, least of all into the current folder, and the library still loads.
TEST(EffectInstallation, NoResourcePathInstallsNothing) {
    for (const bool null : {true, false}) {
        SCOPED_TRACE(null ? "null" : "empty");
        TempFolder cwd;
        HostSetup setup;
        setup.nullResourcePath = null;
        setup.workingDirectory = cwd.Path();
        const Outcome outcome = RunHost(setup);
        ExpectCleanExit(outcome);
        EXPECT_EQ(outcome.Texts("entry"), std::vector<std::string>{"1"});
        EXPECT_EQ(outcome.Texts("register"), kEverything);
        EXPECT_EQ(outcome.Console(), "");
        EXPECT_TRUE(FolderNames(cwd.Path()).empty());
    }
}

TEST(EffectInstallation, FileInTheWayOfTheFolderInstallsNothing) {
    TempFolder resource;
    fs::create_directories(resource / "Effects");
    WriteText(EffectsFolder(resource), "not a folder");
    HostSetup setup;
    setup.resourcePath = resource.Path();
    const Outcome outcome = RunHost(setup);
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("entry"), std::vector<std::string>{"1"});
    EXPECT_EQ(outcome.Texts("register"), kEverything);
    EXPECT_EQ(outcome.Console(), "");
    EXPECT_EQ(ReadText(EffectsFolder(resource)), "not a folder");
}

// A disk that fills up while the effects are written: an installed effect keeps its old text
// instead of becoming a truncated one, and no partial file is left behind.
TEST(EffectInstallation, FailedWriteLeavesTheInstalledEffectAlone) {
    TempFolder resource;
    const std::string folder = EffectsFolder(resource);
    fs::create_directories(folder);
    const std::string installed = folder + "/" + dawp::BundledJsfx()[0].name;
    WriteText(installed, "// old\n");
    HostSetup setup;
    setup.resourcePath = resource.Path();
    setup.fileSizeLimit = 64;  // far below any of the effects
    const Outcome outcome = RunHost(setup);
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("entry"), std::vector<std::string>{"1"});
    EXPECT_EQ(outcome.Console(), "");
    EXPECT_EQ(ReadText(installed), "// old\n");
    EXPECT_EQ(FolderNames(folder), std::set<std::string>{dawp::BundledJsfx()[0].name});
}

}  // namespace
