#pragma once
// The fake host's side of an export: the action and hook registrations, the File menu built of
// fake items through SWELL's menu functions, the file chooser, the project copy the host saves,
// the media sources and the parameter identifiers.
//
// The host's behaviour is the global ExportHost: set it before RunHost (the child gets a copy),
// and change it in the scenario's body between two runs of the action. Like the rest of the fake
// host, the window system's side of the interface is declared here independently of the
// library's own declarations.

#include <optional>
#include <string>
#include <tuple>
#include <map>
#include <vector>

#include "fake_host.h"

namespace fakehost {

struct MenuItem {
    int id = 0;
    std::string text;
    bool separator = false;
};

struct MediaSource {
    double length = 0;
    bool quarterNotes = false;  // the host reports the length in quarter notes
    int rate = 0;
    int channels = 0;
};

struct ExportHost {
    int commandId = 41000;    // what "custom_action" answers; refuse it through HostSetup
    std::string projectFile;  // EnumProjects' file name; empty for an unsaved project
    // The chooser answers with chosenName, or cancels.
    bool chooserCancels = false;
    std::string chosenName;
    // What Main_SaveProjectEx writes to the path it is given; nothing when empty.
    std::optional<std::string> savedText;
    bool writesBackup = false;  // it also writes the path + "-bak"
    // A host function that throws when called: std::runtime_error("host failure"), or an int
    // when throwsOther is set.
    std::string throwingFunction;
    bool throwsOther = false;
    // The File menu the host builds; menuCount replaces the item count it reports.
    std::vector<MenuItem> fileMenu;
    std::optional<int> menuCount;
    // GetMenuItemInfo points the record's text pointer at a text of its own after filling the
    // caller's buffer.
    bool replacesTextPointer = false;
    // Media sources by path; any other path makes no source.
    std::map<std::string, MediaSource> media;
    // Tracks 0 .. tracks-1 exist, and the master. Parameter identifiers by (track, fx, param),
    // track -1 for the master.
    int tracks = 0;
    std::map<std::tuple<int, int, int>, std::string> paramIdents;
};

// The host's export behaviour. In the child, changes take effect at the host's next call.
ExportHost& TheExportHost();

// A setup whose host offers the export's functions, the registrations and SWELL's menu
// functions (through the lookup it hands to SWELL_dllMain and through its function lookup),
// behaving as TheExportHost() says.
HostSetup ExportHostSetup(HostSetup setup = {});

// The functions of the export host by name, for binding the library's code in this process.
void* ExportHostFunction(const char* name);

// Child side, through the hooks the library registered:
// hookcommand2 with this command number; the hook's answer, false when no hook is registered.
bool RunCommand(int command);
// hookcustommenu on a fresh copy of the File menu; then one "menu" event per item of the result,
// "<id> <text>" or "<id> -" for a separator.
void BuildMenu(const char* menuName = "Main file", int flag = 0);
// The command number the host gave the action (0 when none was registered).
int ActionCommand();

// The name of the project copy as a given process makes it.
std::string ProjectCopyName(long process);

}  // namespace fakehost
