#pragma once
// The export as the user meets it: an action in the host's action list and an item in its File
// menu, both running ExportProject, and the two callbacks the export gets from the host.

#include <string>
#include <vector>

#include "host/reaper_api.h"

namespace dawp {
struct MediaInfo;
}

namespace rext {

// One row of the export command table.
struct ExportCommand {
    const char* id;          // action identifier
    const char* actionName;  // name in the host's action list
    const char* menuText;    // File-menu item text
    void (*run)();           // the action body
    int commandId;           // the host's command number; 0 until registered or when refused
};

// Registers one host action per row and, when the host numbered at least one, the command hook
// and the File-menu hook. Does nothing when the host lacks a function the export needs. The
// table must outlive the registrations.
void RegisterExportCommands(std::vector<ExportCommand>& table);

// Withdraws the command hook and the File-menu hook when they were registered; called when the
// host unloads the library, so the host keeps no pointer into unmapped code.
void WithdrawExportCommands();

// The action body: asks for a destination, has the host save a copy of the current project,
// exports it and prints the outcome. Never throws.
void ExportProject();

// The host-based media prober: duration, sample rate and channels of a file the host can open.
// True only when the length is in seconds and both it and the rate are above 0; `info` is
// written only then.
bool ProbeWithReaper(const std::string& path, dawp::MediaInfo& info);

// The host's identifier of a parameter of `project`: track (negative = master), FX index,
// parameter index. The text after the identifier's last ':'; empty when there is no such track
// or the host has no identifier for it.
std::string HostParamIdent(ReaProject* project, int track, int fx, int param);

}  // namespace rext
