// The export as the host runs it: the action and its hooks, the File-menu item, the file chooser,
// the project copy the host saves, the console texts, and the two callbacks the export gets from
// the host (the media prober and the parameter identifiers).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "export_host.h"
#include "fake_host.h"
#include "host/export_action.h"
#include "host/host_api.h"
#include "interchange/audio_probe.h"

namespace {

using fakehost::ExportHost;
using fakehost::Host;
using fakehost::HostSetup;
using fakehost::MenuItem;
using fakehost::Outcome;
using fakehost::ReadText;
using fakehost::RunHost;
using fakehost::TempFolder;
using fakehost::TheExportHost;
using fakehost::WriteText;
namespace fs = std::filesystem;

constexpr int kCommand = 41000;
constexpr char kMenuText[] = "Export project to DAWproject...";
constexpr char kNoCopy[] =
    "Export project to DAWproject failed: REAPER did not save a copy of the project.\n";

// Two tracks, each with a send from a track that does not exist: one warning counted twice.
constexpr char kProject[] = R"(<REAPER_PROJECT 0.1 "7.27/linux-x86_64" 1700000000
  TEMPO 120 4 4
  <TRACK
    NAME Drums
    AUXRECV 9 0 1 0 0 0 0 0 0
  >
  <TRACK
    NAME Bass
    AUXRECV 9 0 1 0 0 0 0 0 0
  >
>
)";

void ExpectCleanExit(const Outcome& outcome) {
    EXPECT_EQ(outcome.exitCode, 0) << "child died of signal " << outcome.signal;
    EXPECT_EQ(outcome.Texts("escaped"), std::vector<std::string>{});
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One entry of an archive, read with libzip; "<missing>" when it cannot be read.
std::string ReadEntry(const std::string& archivePath, const char* name) {
    int error = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &error);
    if (!archive) return "<missing>";
    std::string text = "<missing>";
    zip_stat_t st;
    zip_file_t* file = nullptr;
    if (zip_stat(archive, name, 0, &st) == 0 && (file = zip_fopen(archive, name, 0)) != nullptr) {
        text.assign(st.size, '\0');
        if (zip_fread(file, text.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
            text = "<missing>";
        }
        zip_fclose(file);
    }
    zip_discard(archive);
    return text;
}

// A track with one audio item for each media file, named as the project text names them.
std::string ProjectWithMedia(const std::vector<std::string>& files) {
    std::string text = "<REAPER_PROJECT 0.1 \"7.27\" 1\n  <TRACK\n    NAME Vox\n";
    for (const std::string& file : files) {
        text += "    <ITEM\n      POSITION 0\n      LENGTH 2\n      <SOURCE MP3\n        FILE \"" +
                file + "\"\n      >\n    >\n";
    }
    return text + "  >\n>\n";
}

class ExportAction : public ::testing::Test {
protected:
    void SetUp() override { TheExportHost() = ExportHost{}; }

    // A host whose temporary folder is ours, so what the export leaves there shows.
    HostSetup HostInTemp() const {
        HostSetup setup = fakehost::ExportHostSetup();
        setup.tempDirectory = temp.Path();
        return setup;
    }

    // Runs the action once through the command hook.
    Outcome RunExport(const HostSetup& setup) {
        return RunHost(setup, [](Host& host) {
            host.Guard([&] { host.Note(fakehost::RunCommand(kCommand) ? "handled" : "passed"); });
        });
    }

    TempFolder temp;   // the host's temporary folder
    TempFolder songs;  // where the project and the archives live
};

// ---- Registration
// ---------------------------------------------------------------------------------

TEST_F(ExportAction, RegistersTheActionAndBothHooks) {
    const Outcome outcome = RunHost(HostInTemp());
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("entry"), std::vector<std::string>{"1"});
    EXPECT_EQ(outcome.Texts("register"),
              (std::vector<std::string>{"projectimport", "custom_action", "hookcommand2",
                                        "hookcustommenu"}));
    EXPECT_EQ(outcome.Texts("action"),
              std::vector<std::string>{
                  "0|DAWPROJECT_EXPORT|DAWproject: Export project to DAWproject...|null"});
    EXPECT_EQ(outcome.Console(), "");
}

// Without any one of the six functions the export needs, or when the host numbers no action,
// the export appears nowhere; the other functions are not needed for it.
TEST_F(ExportAction, AppearsOnlyWithEverythingItNeeds) {
    const struct {
        const char* missing;
        const char* refused;
        bool registered;
    } rows[] = {
        {"EnumProjects", "", false},
        {"GetUserFileName", "", false},
        {"Main_SaveProjectEx", "", false},
        {"GetTrack", "", false},
        {"GetMasterTrack", "", false},
        {"TrackFX_GetParamIdent", "", false},
        {"PCM_Source_CreateFromFile", "", true},
        {"CountTracks", "", true},
        {"", "custom_action", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.missing) + row.refused);
        HostSetup setup = HostInTemp();
        if (*row.missing) setup.missing = {row.missing};
        if (*row.refused) setup.refuse = {row.refused};
        TheExportHost().fileMenu = {{40849, "Project to WAV"}};
        const Outcome outcome = RunHost(setup, [](Host& host) {
            host.Note(fakehost::RunCommand(kCommand) ? "handled" : "passed");
            fakehost::BuildMenu();
        });
        ExpectCleanExit(outcome);
        EXPECT_EQ(outcome.Texts("entry"), std::vector<std::string>{"1"});
        std::vector<std::string> expected = {"projectimport"};
        if (row.registered) {
            expected.insert(expected.end(), {"custom_action", "hookcommand2", "hookcustommenu"});
        } else if (*row.refused) {
            expected.push_back("custom_action");
        }
        EXPECT_EQ(outcome.Texts("register"), expected);
        EXPECT_EQ(outcome.Texts("menu").size(), row.registered ? 2u : 1u);
        EXPECT_EQ(outcome.Texts("note"),
                  std::vector<std::string>{row.registered ? "handled" : "passed"});
        EXPECT_EQ(outcome.Console(), "");
    }
}

TEST_F(ExportAction, CommandHookRunsOnlyItsOwnCommand) {
    TheExportHost().chooserCancels = true;
    const Outcome outcome = RunHost(HostInTemp(), [](Host& host) {
        for (int command : {0, kCommand + 1, 40015, kCommand}) {
            host.Note(fakehost::RunCommand(command) ? "handled" : "passed");
        }
    });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("note"),
              (std::vector<std::string>{"passed", "passed", "passed", "handled"}));
    EXPECT_EQ(outcome.Texts("chooser").size(), 1u);
    EXPECT_EQ(outcome.Console(), "");
}

// At unload the host is told to forget every hook into the library; a second unload call
// withdraws nothing more.
TEST_F(ExportAction, UnloadWithdrawsTheHooks) {
    TheExportHost().fileMenu = {{40849, "Project to WAV"}};
    const Outcome outcome = RunHost(HostInTemp(), [](Host& host) {
        host.Note(std::to_string(host.CallEntry(false)));
        host.Note(std::to_string(host.CallEntry(false)));
        host.Note(fakehost::RunCommand(kCommand) ? "handled" : "passed");
        fakehost::BuildMenu();
    });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("note"), (std::vector<std::string>{"0", "0", "passed"}));
    EXPECT_EQ(outcome.Texts("register"),
              (std::vector<std::string>{"projectimport", "custom_action", "hookcommand2",
                                        "hookcustommenu", "-hookcommand2", "-hookcustommenu",
                                        "-projectimport"}));
    EXPECT_EQ(outcome.Texts("menu"), std::vector<std::string>{"40849 Project to WAV"});
}

// ---- File menu
// --------------------------------------------------------------------------------------

TEST_F(ExportAction, FileMenuItemGoesAfterTheHostsExportItems) {
    const MenuItem separator{0, "", true};
    const struct Row {
        const char* what;
        std::vector<MenuItem> menu;
        int expectedAt;  // the new item's position; -1 when none is added
        const char* name = "Main file";
        int flag = 0;
    } rows[] = {
        {"no anchor: at the end", {{40001, "New project"}, {40025, "Open project..."}}, 2},
        {"empty menu", {}, 0},
        {"after 40849 and the exporters that follow it, before the separator",
         {{40849, "Export project MIDI..."},
          {50001, "Export project to AAF..."},
          {50002, "Export project to OMF..."},
          separator,
          {40015, "Render..."}},
         3},
        {"anchor is the last item", {{40001, "New project"}, {40849, "Export project MIDI..."}}, 2},
        {"40015 when there is no 40849", {{40015, "Render..."}, {40001, "Save"}}, 1},
        {"40849 wins over an earlier 40015",
         {{40015, "Render..."},
          {40001, "Save"},
          {40849, "Export project MIDI..."},
          {40002, "Quit"}},
         3},
        {"a separator at the end", {{40849, "Export project MIDI..."}, separator}, 1},
        {"an item merely named like an exporter before the anchor does not count",
         {{50001, "Export project to AAF..."}, {40849, "Export project MIDI..."}},
         2},
        {"already present", {{40849, "Export project MIDI..."}, {kCommand, kMenuText}}, -1},
        {"another menu", {{40849, "Export project MIDI..."}}, -1, "Main edit"},
        {"not the first build", {{40849, "Export project MIDI..."}}, -1, "Main file", 1},
    };
    // Both builds of the glue: menu functions through SWELL_dllMain, and through the host's
    // function lookup.
    for (const char* library : {fakehost::PluginPath(), fakehost::MenuLookupPluginPath()}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(library) + ": " + row.what);
            TheExportHost().fileMenu = row.menu;
            HostSetup setup = HostInTemp();
            setup.library = library;
            const Outcome outcome = RunHost(setup, [&](Host& host) {
                host.Guard([&] { fakehost::BuildMenu(row.name, row.flag); });
            });
            ExpectCleanExit(outcome);
            std::vector<std::string> expected;
            for (const MenuItem& item : row.menu) {
                expected.push_back(std::to_string(item.id) + " " +
                                   (item.separator ? "-" : item.text));
            }
            if (row.expectedAt >= 0) {
                expected.insert(expected.begin() + row.expectedAt,
                                std::to_string(kCommand) + " " + kMenuText);
            }
            EXPECT_EQ(outcome.Texts("menu"), expected);
        }
    }
}

// The menu-function lookups of one run: those through SWELL_dllMain's lookup, and those through
// the host's function lookup (which the entry point also uses for its own functions).
struct MenuLookups {
    std::vector<std::string> swell;
    std::vector<std::string> host;
};

MenuLookups MenuLookupsOf(const Outcome& outcome) {
    MenuLookups lookups;
    lookups.swell = outcome.Texts("swell lookup");
    for (const std::string& name : outcome.Texts("lookup")) {
        if (name.rfind("GetMenuItem", 0) == 0 || name == "InsertMenuItem") {
            lookups.host.push_back(name);
        }
    }
    return lookups;
}

// What the hook asks of the window system: item types and texts into a 256-byte buffer of its
// own, and a string item with an identifier inserted by position. The Linux build finds the
// functions through the lookup REAPER hands to SWELL_dllMain; the build for macOS, which has no
// SWELL_dllMain, through the host's function lookup.
TEST_F(ExportAction, FileMenuCallsTheWindowSystemAsItExpects) {
    const std::vector<std::string> names = {"GetMenuItemCount", "GetMenuItemID", "GetMenuItemInfo",
                                            "InsertMenuItem"};
    const struct {
        const char* library;
        bool throughHost;
    } builds[] = {{fakehost::PluginPath(), false}, {fakehost::MenuLookupPluginPath(), true}};
    for (const auto& build : builds) {
        SCOPED_TRACE(build.library);
        TheExportHost().fileMenu = {{40849, "Export project MIDI..."},
                                    {50001, "Export project to AAF..."}};
        HostSetup setup = HostInTemp();
        setup.library = build.library;
        const Outcome outcome = RunHost(setup, [](Host&) { fakehost::BuildMenu(); });
        ExpectCleanExit(outcome);
        const MenuLookups lookups = MenuLookupsOf(outcome);
        EXPECT_EQ(lookups.swell, build.throughHost ? std::vector<std::string>{} : names);
        EXPECT_EQ(lookups.host, build.throughHost ? names : std::vector<std::string>{});
        EXPECT_EQ(outcome.Texts("menu call"),
                  (std::vector<std::string>{"GetMenuItemInfo 1 1 mask 4 cch 256",
                                            "InsertMenuItem 2 1 mask 5 type 0 size 80"}));
        EXPECT_EQ(outcome.Texts("menu"),
                  (std::vector<std::string>{"40849 Export project MIDI...",
                                            "50001 Export project to AAF...",
                                            std::to_string(kCommand) + " " + kMenuText}));
    }
}

// A host whose function lookup lacks any one of the menu functions: the build that looks them up
// there leaves the menu as the host built it.
TEST_F(ExportAction, FileMenuNeedsEveryMenuFunctionOfTheHost) {
    for (const char* missing :
         {"GetMenuItemCount", "GetMenuItemID", "GetMenuItemInfo", "InsertMenuItem"}) {
        SCOPED_TRACE(missing);
        TheExportHost().fileMenu = {{40849, "Export project MIDI..."}};
        HostSetup setup = HostInTemp();
        setup.library = fakehost::MenuLookupPluginPath();
        setup.missing = {missing};
        const Outcome outcome = RunHost(setup, [](Host&) { fakehost::BuildMenu(); });
        ExpectCleanExit(outcome);
        EXPECT_EQ(outcome.Texts("menu"), std::vector<std::string>{"40849 Export project MIDI..."});
        EXPECT_EQ(outcome.Texts("menu call"), std::vector<std::string>{});
    }
}

// The hook compares the text it read into its own buffer, not whatever the record's text
// pointer names afterwards; a negative item count counts as none.
TEST_F(ExportAction, FileMenuTrustsOnlyItsOwnReadings) {
    TheExportHost().fileMenu = {{40849, "Export project MIDI..."}, {40002, "Render..."}};
    TheExportHost().replacesTextPointer = true;
    Outcome outcome = RunHost(HostInTemp(), [](Host&) { fakehost::BuildMenu(); });
    ExpectCleanExit(outcome);
    EXPECT_EQ(
        outcome.Texts("menu"),
        (std::vector<std::string>{"40849 Export project MIDI...",
                                  std::to_string(kCommand) + " " + kMenuText, "40002 Render..."}));

    TheExportHost().replacesTextPointer = false;
    TheExportHost().menuCount = -3;
    outcome = RunHost(HostInTemp(), [](Host&) { fakehost::BuildMenu(); });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("menu").front(), std::to_string(kCommand) + " " + kMenuText);
    EXPECT_EQ(outcome.Texts("menu call"),
              std::vector<std::string>{"InsertMenuItem 0 1 mask 5 type 0 size 80"});
}

// ---- The export
// ---------------------------------------------------------------------------------------

TEST_F(ExportAction, SavedArchiveIsReportedAndOpensWithTheImport) {
    const std::string project = songs / "Mix.rpp";
    const std::string destination = songs / "Out.dawproject";
    ExportHost& fake = TheExportHost();
    fake.projectFile = project;
    fake.chosenName = songs / "Out";
    fake.savedText = kProject;
    fake.writesBackup = true;
    const Outcome outcome = RunHost(HostInTemp(), [&](Host& host) {
        host.Note(fakehost::RunCommand(kCommand) ? "handled" : "passed");
        host.Note(std::to_string(getpid()));
        host.Note(std::to_string(host.Load(destination)));
    });
    ExpectCleanExit(outcome);
    const std::vector<std::string> notes = outcome.Texts("note");
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], "handled");
    EXPECT_EQ(
        outcome.Texts("chooser"),
        std::vector<std::string>{"Export project to DAWproject|" + (songs / "Mix.dawproject") +
                                 "|DAWproject files (*.dawproject)|*.dawproject|4096|zeroed"});
    // The copy has a name of this process, and nothing was in its way.
    const std::string copy = temp / fakehost::ProjectCopyName(std::stol(notes[1]));
    EXPECT_EQ(outcome.Texts("save"), std::vector<std::string>{copy + " 0"});
    EXPECT_EQ(outcome.Texts("console").front(),
              "DAWproject export: saved " + destination +
                  "\n2 tracks, 0 clips, 0 plug-ins, 0 media files embedded.\n"
                  "Not exported:\n- A send from an unknown track was skipped (2x)\n");
    // Copy and backup are gone, and the archive opens as a project with both tracks.
    EXPECT_EQ(FolderNames(temp.Path()), std::vector<std::string>{});
    EXPECT_EQ(notes[2], "0");
    const std::vector<std::string> lines = outcome.Texts("line");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "NAME \"Drums\""), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "NAME \"Bass\""), lines.end());
    EXPECT_EQ(FolderNames(songs.Path()), std::vector<std::string>{"Out.dawproject"});
}

TEST_F(ExportAction, CleanExportPrintsOnlyTheCounts) {
    ExportHost& fake = TheExportHost();
    fake.chosenName = songs / "Clean.dawproject";
    fake.savedText = "<REAPER_PROJECT 0.1 \"7.27\" 1\n  <TRACK\n    NAME One\n  >\n>\n";
    const Outcome outcome = RunExport(HostInTemp());
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Console(), "DAWproject export: saved " + (songs / "Clean.dawproject") +
                                     "\n1 tracks, 0 clips, 0 plug-ins, 0 media files embedded.\n");
}

// A track's name and the destination reach the console escaped: they cannot forge lines, reorder
// them or command the terminal.
TEST_F(ExportAction, NamesFromOutsideReachTheConsoleEscaped) {
    ExportHost& fake = TheExportHost();
    fake.chosenName = songs / "e\nvil\xe2\x80\xae.dawproject";
    fake.savedText =
        "<REAPER_PROJECT 0.1 \"7.27\" 1\n  <TRACK\n    NAME \"A\xe2\x80\xae\x1b[2J\xff\"\n"
        "    MAINSEND 0 0\n  >\n>\n";
    const Outcome outcome = RunExport(HostInTemp());
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Console(),
              "DAWproject export: saved " + songs / "e\\x0avil\\u202E.dawproject" +
                  "\n1 tracks, 0 clips, 0 plug-ins, 0 media files embedded.\nNot exported:\n"
                  "- 'A\\u202E\\x1b[2J\\xff' has its master/parent send off and no unity "
                  "post-fader send, so it has no main output\n");
}

// The chooser's initial name and how the chosen name becomes the destination.
TEST_F(ExportAction, ChooserNamesAndDestinations) {
    const struct {
        std::string projectFile;
        std::string initialName;
        std::string chosen;
        std::string destination;
    } rows[] = {
        {"", "Untitled.dawproject", songs / "a.b", songs / "a.b.dawproject"},
        {songs / "Mix.rpp", songs / "Mix.dawproject", songs / "x.DawProject",
         songs / "x.DawProject"},
        {songs / "My.Song.RPP", songs / "My.Song.dawproject", songs / "plain",
         songs / "plain.dawproject"},
        {"Relative.rpp", "Relative.dawproject", songs / "r.dawproject", songs / "r.dawproject"},
        // A backslash is an ordinary byte of a file name here, not a separator.
        {songs / "x\\..\\Mix.rpp", songs / "x\\..\\Mix.dawproject", songs / "y.dawproject",
         songs / "y.dawproject"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.chosen);
        ExportHost& fake = TheExportHost();
        fake.projectFile = row.projectFile;
        fake.chosenName = row.chosen;
        fake.savedText = "<REAPER_PROJECT 0.1 \"7.27\" 1\n>\n";
        const Outcome outcome = RunExport(HostInTemp());
        ExpectCleanExit(outcome);
        const std::vector<std::string> chooser = outcome.Texts("chooser");
        ASSERT_EQ(chooser.size(), 1u);
        EXPECT_EQ(chooser[0].substr(0, chooser[0].find('|', 29)),
                  "Export project to DAWproject|" + row.initialName);
        EXPECT_EQ(outcome.Console(),
                  "DAWproject export: saved " + row.destination +
                      "\n0 tracks, 0 clips, 0 plug-ins, 0 media files embedded.\n");
        EXPECT_TRUE(fs::exists(row.destination));
        fs::remove(row.destination);
    }
}

// Cancel, and a chooser that says yes without a name: nothing saved, nothing written, silence.
TEST_F(ExportAction, CancelEndsSilently) {
    for (const bool cancels : {true, false}) {
        SCOPED_TRACE(cancels ? "cancelled" : "empty name");
        TempFolder cwd;
        HostSetup setup = HostInTemp();
        setup.workingDirectory = cwd.Path();
        ExportHost& fake = TheExportHost();
        fake.chooserCancels = cancels;
        fake.chosenName = "";
        fake.savedText = kProject;
        const Outcome outcome = RunExport(setup);
        ExpectCleanExit(outcome);
        EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"handled"});
        EXPECT_EQ(outcome.Texts("chooser").size(), 1u);
        EXPECT_TRUE(outcome.Texts("save").empty());
        EXPECT_EQ(outcome.Console(), "");
        EXPECT_EQ(FolderNames(cwd.Path()), std::vector<std::string>{});
        EXPECT_EQ(FolderNames(temp.Path()), std::vector<std::string>{});
    }
}

TEST_F(ExportAction, FailuresAreReportedAndWriteNothing) {
    const struct {
        const char* what;
        std::optional<std::string> saved;
        std::string chosen;
        std::string console;
    } rows[] = {
        {"the host saves nothing", std::nullopt, songs / "Out", kNoCopy},
        {"the host saves an empty file", std::string(), songs / "Out",
         "DAWproject export failed: No REAPER project data found\n"},
        {"not a project", std::string("<SONG\n>\n"), songs / "Out",
         "DAWproject export failed: Not a REAPER project\n"},
        {"unwritable destination", std::string(kProject), songs / "missing/Out",
         "DAWproject export failed: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ExportHost& fake = TheExportHost();
        fake.chosenName = row.chosen;
        fake.savedText = row.saved;
        const Outcome outcome = RunExport(HostInTemp());
        ExpectCleanExit(outcome);
        EXPECT_EQ(outcome.Console().substr(0, row.console.size()), row.console);
        EXPECT_EQ(outcome.Texts("console").size(), 1u);
        EXPECT_EQ(FolderNames(songs.Path()), std::vector<std::string>{});
        EXPECT_EQ(FolderNames(temp.Path()), std::vector<std::string>{});
    }
}

// Whatever a host function throws ends in the action as a failed export.
TEST_F(ExportAction, HostExceptionsEndAsFailedExports) {
    const struct {
        const char* function;
        bool other;
        const char* console;
    } rows[] = {
        {"EnumProjects", false, "DAWproject export failed: host failure\n"},
        {"GetUserFileName", true, "DAWproject export failed: unexpected error\n"},
        {"Main_SaveProjectEx", false, "DAWproject export failed: host failure\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.function);
        ExportHost& fake = TheExportHost();
        fake.chosenName = songs / "Out";
        fake.savedText = kProject;
        fake.writesBackup = true;
        fake.throwingFunction = row.function;
        fake.throwsOther = row.other;
        const Outcome outcome = RunExport(HostInTemp());
        ExpectCleanExit(outcome);
        EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"handled"});
        EXPECT_EQ(outcome.Console(), row.console);
        EXPECT_EQ(FolderNames(temp.Path()), std::vector<std::string>{});
    }
}

// A copy left under this process's name (an interrupted run, another program) is removed before
// the host saves, so a host that then saves nothing is reported as such, not exported as stale
// work. Two runs in a row leave neither the copy nor its backup.
TEST_F(ExportAction, StaleCopyIsNeverExported) {
    ExportHost& fake = TheExportHost();
    fake.chosenName = songs / "Out";
    fake.savedText = kProject;
    fake.writesBackup = true;
    const Outcome outcome = RunHost(HostInTemp(), [&](Host& host) {
        fakehost::RunCommand(kCommand);
        const std::string copy = temp / fakehost::ProjectCopyName(getpid());
        WriteText(copy, "<REAPER_PROJECT 0.1 \"stale\" 1\n>\n");
        WriteText(copy + "-bak", "stale");
        TheExportHost().savedText.reset();
        host.Guard([] { fakehost::RunCommand(kCommand); });
    });
    ExpectCleanExit(outcome);
    const std::vector<std::string> saves = outcome.Texts("save");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0], saves[1]);  // nothing was found in the way either time
    const std::vector<std::string> console = outcome.Texts("console");
    ASSERT_EQ(console.size(), 2u);
    EXPECT_EQ(console[1], kNoCopy);
    EXPECT_EQ(FolderNames(temp.Path()), std::vector<std::string>{});
}

// A copy that cannot be removed (another user's file in a shared temporary folder) is no copy of
// this project: the host is not even asked to save.
TEST_F(ExportAction, CopyThatCannotBeRemovedIsNoCopy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to drop to another user";
    ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
    ExportHost& fake = TheExportHost();
    fake.chosenName = songs / "Out";
    fake.savedText = kProject;
    const std::string stale = "<REAPER_PROJECT 0.1 \"someone else's\" 1\n>\n";
    const Outcome outcome = RunHost(HostInTemp(), [&](Host& host) {
        const std::string copy = temp / fakehost::ProjectCopyName(getpid());
        WriteText(copy, stale);
        if (setuid(65534) != 0) host.Note("setuid failed");
        host.Guard([] { fakehost::RunCommand(kCommand); });
        host.Note(ReadText(copy));
    });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{stale});
    EXPECT_TRUE(outcome.Texts("save").empty());
    EXPECT_EQ(outcome.Console(), kNoCopy);
    EXPECT_EQ(FolderNames(songs.Path()), std::vector<std::string>{});
}

// Media the built-in probe cannot read are measured by the host's prober; a length the host gives
// in quarter notes is no length, and such a file is assumed 48 kHz stereo as for any unreadable
// one, and referenced by path only: no probe recognised it as media. Relative media are found
// beside the saved project.
TEST_F(ExportAction, HostProberReadsWhatTheProbeCannot) {
    fs::create_directory(songs / "media");
    WriteText(songs / "media/take.mp3", "ID3 and no wave header");
    WriteText(songs / "media/beat.rx2", "CAT REX2");
    const std::string destination = songs / "Out.dawproject";
    ExportHost& fake = TheExportHost();
    fake.projectFile = songs / "Mix.rpp";
    fake.chosenName = destination;
    fake.savedText = ProjectWithMedia({"media/take.mp3", "media/beat.rx2"});
    fake.media = {{songs / "media/take.mp3", {2.5, false, 44100, 1}},
                  {songs / "media/beat.rx2", {8, true, 44100, 2}}};
    const Outcome outcome = RunHost(HostInTemp(), [&](Host& host) {
        fakehost::RunCommand(kCommand);
        host.Note(std::to_string(host.Load(destination)));
    });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("console").front(),
              "DAWproject export: saved " + destination +
                  "\n1 tracks, 2 clips, 0 plug-ins, 1 media files embedded.\nNot exported:\n"
                  "- Could not read the format of beat.rx2 (assumed 48 kHz stereo)\n");
    const std::string xml = ReadEntry(destination, "project.xml");
    EXPECT_NE(xml.find("channels=\"1\" duration=\"2.5\" sampleRate=\"44100\""), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("channels=\"2\" duration=\"2\" sampleRate=\"48000\""), std::string::npos)
        << xml;
    EXPECT_EQ(ReadEntry(destination, "audio/take.mp3"), "ID3 and no wave header");
    EXPECT_EQ(ReadEntry(destination, "audio/beat.rx2"), "<missing>");
    EXPECT_NE(xml.find("path=\"" + (songs / "media/beat.rx2") + "\" external=\"true\""),
              std::string::npos)
        << xml;
    EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"0"});
}

// An unsaved project has no folder of its own: relative media are looked up in the temporary
// folder only.
TEST_F(ExportAction, UnsavedProjectFindsMediaOnlyInTheTemporaryFolder) {
    TempFolder cwd;
    WriteText(temp / "take.mp3", "not a wave");
    WriteText(cwd / "other.mp3", "not a wave");
    const std::string destination = songs / "Untitled.dawproject";
    ExportHost& fake = TheExportHost();
    fake.chosenName = destination;
    fake.savedText = ProjectWithMedia({"take.mp3", "other.mp3"});
    fake.media = {{temp / "take.mp3", {1, false, 48000, 2}},
                  {cwd / "other.mp3", {1, false, 48000, 2}}};
    HostSetup setup = HostInTemp();
    setup.workingDirectory = cwd.Path();
    const Outcome outcome = RunExport(setup);
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Console(),
              "DAWproject export: saved " + destination +
                  "\n1 tracks, 2 clips, 0 plug-ins, 1 media files embedded.\nNot exported:\n"
                  "- Media file not found, referenced by path only: " +
                  (temp / "other.mp3") + "\n");
    EXPECT_EQ(ReadEntry(destination, "audio/take.mp3"), "not a wave");
}

// Relative media are the project's own: a file of the same name that another user planted in the
// shared temporary folder is not embedded in place of the one beside the project. A path found
// only in the temporary folder (relative to the copy the host saved there) still resolves, and
// one found nowhere is taken as relative to the project's folder.
TEST_F(ExportAction, RelativeMediaAreLookedUpBesideTheProjectFirst) {
    fs::create_directory(songs / "media");
    fs::create_directory(temp / "media");
    WriteText(songs / "media/kick.mp3", "the project's own kick");
    WriteText(temp / "media/kick.mp3", "a kick another user planted");
    WriteText(temp / "render.mp3", "beside the saved copy only");
    const std::string destination = songs / "Out.dawproject";
    ExportHost& fake = TheExportHost();
    fake.projectFile = songs / "Mix.rpp";
    fake.chosenName = destination;
    fake.savedText = ProjectWithMedia({"media/kick.mp3", "render.mp3", "media/missing.mp3"});
    for (const std::string& path :
         {songs / "media/kick.mp3", temp / "media/kick.mp3", temp / "render.mp3"}) {
        fake.media[path] = {1, false, 48000, 2};
    }
    const Outcome outcome = RunExport(HostInTemp());
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Console(),
              "DAWproject export: saved " + destination +
                  "\n1 tracks, 3 clips, 0 plug-ins, 2 media files embedded.\nNot exported:\n"
                  "- Media file not found, referenced by path only: " +
                  (songs / "media/missing.mp3") + "\n");
    EXPECT_EQ(ReadEntry(destination, "audio/kick.mp3"), "the project's own kick");
    EXPECT_EQ(ReadEntry(destination, "audio/render.mp3"), "beside the saved copy only");
}

// ---- The host's two callbacks, bound in this process
// -----------------------------------------------

class HostCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        TheExportHost() = ExportHost{};
        Bind({});
    }
    // The events of this process would otherwise reach the next fake host's child.
    void TearDown() override { fakehost::TakeEvents(); }

    static void* Lookup(const char* name) {
        if (Missing().count(name)) return nullptr;
        return fakehost::ExportHostFunction(name);
    }
    static std::set<std::string>& Missing() {
        static std::set<std::string> missing;
        return missing;
    }
    static int Register(const char*, void*) { return 1; }

    void Bind(std::set<std::string> missing) {
        Missing() = std::move(missing);
        static rext::reaper_plugin_info_t rec;
        rec = rext::reaper_plugin_info_t{0x20E, nullptr, Register, Lookup};
        ASSERT_TRUE(rext::Init(&rec));
        fakehost::TakeEvents();
    }

    static rext::ReaProject* Project() { return rext::EnumProjects(-1, nullptr, 0); }
};

// REAPER names VST3 and CLAP parameters "<index>:<identifier>"; the export wants the identifier.
TEST_F(HostCallbacks, ParameterIdentifiersForVst3AndClap) {
    ExportHost& fake = TheExportHost();
    fake.tracks = 2;
    fake.paramIdents = {
        {{0, 0, 3}, "2:Cutoff"},
        {{0, 0, 5}, "5:1701"},  // VST3: parameter index, then its ParamID
        {{1, 2, 0}, "a:b:c"},
        {{1, 2, 1}, "Gain"},
        {{-1, 0, 7}, "7:3735928559"},  // CLAP on the master: index, then its clap_id
        {{0, 1, 0}, "ends:"},
    };
    const struct {
        int track, fx, param;
        const char* expected;
    } rows[] = {
        {0, 0, 3, "Cutoff"},
        {0, 0, 5, "1701"},
        {1, 2, 0, "c"},
        {1, 2, 1, "Gain"},
        {-1, 0, 7, "3735928559"},
        {-5, 0, 7, "3735928559"},
        {0, 1, 0, ""},
        {0, 0, 4, ""},
        {2, 0, 3, ""},
    };
    rext::ReaProject* project = Project();
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.track) + " " + std::to_string(row.fx) + " " +
                     std::to_string(row.param));
        EXPECT_EQ(rext::HostParamIdent(project, row.track, row.fx, row.param), row.expected);
    }
    // Each lookup passes a 256-byte buffer; a missing track is never asked for identifiers.
    std::vector<std::string> identCalls;
    for (const fakehost::Event& e : fakehost::TakeEvents()) {
        if (e.text.rfind("TrackFX_GetParamIdent", 0) == 0) identCalls.push_back(e.text);
    }
    ASSERT_EQ(identCalls.size(), 8u);
    for (const std::string& call : identCalls) EXPECT_EQ(call.substr(call.size() - 4), " 256");
}

TEST_F(HostCallbacks, ProberFillsTheRecordOnlyWhenItSucceeds) {
    const struct {
        const char* what;
        fakehost::MediaSource source;
        std::set<std::string> missing;
        bool ok;
        dawp::MediaInfo expected;
    } rows[] = {
        {"seconds", {2.5, false, 44100, 2}, {}, true, {2.5, 44100, 2}},
        {"no channel count function",
         {2.5, false, 44100, 2},
         {"GetMediaSourceNumChannels"},
         true,
         {2.5, 44100, 0}},
        {"quarter notes", {8, true, 48000, 2}, {}, false, {}},
        {"no sample rate", {2.5, false, 0, 2}, {}, false, {}},
        {"no sample rate function",
         {2.5, false, 44100, 2},
         {"GetMediaSourceSampleRate"},
         false,
         {}},
        {"zero length", {0, false, 48000, 1}, {}, false, {}},
        {"negative length", {-1, false, 48000, 1}, {}, false, {}},
        {"no length function", {2.5, false, 44100, 2}, {"GetMediaSourceLength"}, false, {}},
        {"no source function", {2.5, false, 44100, 2}, {"PCM_Source_CreateFromFile"}, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Bind(row.missing);
        TheExportHost().media = {{"/media/a.mp3", row.source}};
        const dawp::MediaInfo sentinel{-7, -7, -7};
        dawp::MediaInfo info = sentinel;
        EXPECT_EQ(rext::ProbeWithReaper("/media/a.mp3", info), row.ok);
        const dawp::MediaInfo& expected = row.ok ? row.expected : sentinel;
        EXPECT_EQ(info.duration, expected.duration);
        EXPECT_EQ(info.sampleRate, expected.sampleRate);
        EXPECT_EQ(info.channels, expected.channels);
        // Every source made is destroyed, and the quarter-note flag is cleared before asking.
        int made = 0, destroyed = 0;
        for (const fakehost::Event& e : fakehost::TakeEvents()) {
            EXPECT_EQ(e.text.find("(flag set)"), std::string::npos);
            made += e.text.rfind("PCM_Source_CreateFromFile", 0) == 0;
            destroyed += e.text == "PCM_Source_Destroy";
        }
        EXPECT_EQ(made, row.missing.count("PCM_Source_CreateFromFile") ||
                                row.missing.count("GetMediaSourceLength")
                            ? 0
                            : 1);
        EXPECT_EQ(destroyed, made);
    }
    // A file the host cannot open.
    Bind({});
    dawp::MediaInfo info{};
    EXPECT_FALSE(rext::ProbeWithReaper("/media/unknown.xyz", info));
}

}  // namespace
