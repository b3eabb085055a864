#include "host/export_action.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/files.h"
#include "export/export.h"
#include "host/host_api.h"
#include "host/menu_platform.h"

namespace rext {

namespace {

// The table once the host numbered at least one of its rows; the hooks do nothing without it.
std::vector<ExportCommand>* g_commands = nullptr;
bool g_hooksRegistered = false;

// The File-menu items after which ours goes, in the order they are looked for: the host's
// project-export items.
constexpr int kFileMenuAnchors[] = {40849, 40015};
constexpr char kOtherExportPrefix[] = "Export project to ";
constexpr int kMenuTextSize = 256;

constexpr char kTitle[] = "Export project to DAWproject";
constexpr char kExtension[] = "dawproject";
constexpr char kFilter[] = "DAWproject files (*.dawproject)|*.dawproject";
constexpr int kPathBufferSize = 4096;

// ---- Command and menu hooks --------------------------------------------------------------------

bool OnAction(void* section, int command, int value, int valueHighRes, int relativeMode,
              void* window) {
    (void)section, (void)value, (void)valueHighRes, (void)relativeMode, (void)window;
    try {
        if (command == 0 || !g_commands) return false;
        for (const ExportCommand& row : *g_commands) {
            if (row.commandId == command) {
                row.run();
                return true;
            }
        }
    } catch (...) {
        // The rows' bodies catch their own failures; nothing may unwind into the host.
    }
    return false;
}

// Whether the item at `position` is a text item beginning with "Export project to ". Its text is
// read into a buffer of ours and compared there: the menu call may point the record's text
// pointer elsewhere, which is never read.
bool IsOtherExportItem(const MenuFunctions& menus, MenuHandle* menu, int position) {
    char text[kMenuTextSize] = {};
    MenuItemInfo item{};
    item.cbSize = sizeof item;
    item.fMask = kMenuMaskType;
    item.dwTypeData = text;
    item.cch = kMenuTextSize;
    if (!menus.info(menu, position, 1, &item)) return false;
    if (item.fType & kMenuTypeSeparator) return false;
    text[kMenuTextSize - 1] = 0;
    return std::strncmp(text, kOtherExportPrefix, sizeof kOtherExportPrefix - 1) == 0;
}

void MenuHook(const char* menuName, MenuHandle* menu, int flag) {
    try {
        if (!menuName || std::strcmp(menuName, "Main file") != 0 || !menu || flag != 0 ||
            !g_commands) {
            return;
        }
        const MenuFunctions menus = LookUpMenuFunctions();
        if (!menus.Complete()) return;
        int count = menus.count(menu);
        if (count < 0) count = 0;

        // One pass finds both anchors and which of our commands the menu already holds (when
        // the host builds the menu again from a customised layout that has them).
        int anchorAt[2] = {-1, -1};
        std::vector<int> present;
        for (int i = 0; i < count; ++i) {
            const int id = menus.id(menu, i);
            for (int a = 0; a < 2; ++a) {
                if (id == kFileMenuAnchors[a] && anchorAt[a] < 0) anchorAt[a] = i;
            }
            if (id != 0) present.push_back(id);
        }
        int position = count;
        const int anchor = anchorAt[0] >= 0 ? anchorAt[0] : anchorAt[1];
        if (anchor >= 0) {
            // After the anchor and the other exporters' items that follow it.
            position = anchor + 1;
            while (position < count && IsOtherExportItem(menus, menu, position)) ++position;
        }
        for (const ExportCommand& row : *g_commands) {
            if (row.commandId == 0) continue;
            bool already = false;
            for (int id : present) already = already || id == row.commandId;
            if (already) continue;
            MenuItemInfo item{};
            item.cbSize = sizeof item;
            item.fMask = kMenuMaskId | kMenuMaskType;
            item.fType = kMenuTypeString;
            item.wID = static_cast<unsigned int>(row.commandId);
            item.dwTypeData = const_cast<char*>(row.menuText);
            item.cch = static_cast<int>(std::strlen(row.menuText));
            menus.insert(menu, position, 1, &item);
            ++position;
        }
    } catch (...) {
        // A menu we could not extend is left as the host built it.
    }
}

// ---- The export ------------------------------------------------------------------------------

// Prints through the console; a console that fails leaves the message unsaid.
void Say(const std::string& text) noexcept {
    try {
        Report(text);
    } catch (...) {}
}

void ReportExportFailure(const std::string& error) noexcept {
    try {
        // The error may name a file: shown escaped, as every text from outside is.
        Say("DAWproject export failed: " +
            (error.empty() ? std::string("unexpected error") : dawp::PrintableName(error)) + "\n");
    } catch (...) {}
}

// The name of the project copy in the temporary folder, unique to this process so that two
// hosts exporting at once, or another user's leftovers, are never taken for ours.
std::string ProjectCopyName(const std::string& extension) {
    const unsigned long process = CurrentProcessId();
    return "reaper-" + extension + "-export-" + std::to_string(process) + ".rpp";
}

// Removes a file that may or may not be there; false only when it is there and stays.
bool Clear(const std::string& path) { return dawp::RemoveFile(path) || !dawp::FileExists(path); }

// The project copy and its backup, removed when the export is done with them, also when the
// host throws while saving.
struct ProjectCopy {
    explicit ProjectCopy(std::string p) : path(std::move(p)), backup(path + "-bak") {}
    ~ProjectCopy() {
        dawp::RemoveFile(path);
        dawp::RemoveFile(backup);
    }
    ProjectCopy(const ProjectCopy&) = delete;
    ProjectCopy& operator=(const ProjectCopy&) = delete;

    const std::string path;
    const std::string backup;
};

// Asks for the destination and has the host save the current project as text. False when the
// user cancelled (silently) or when there is no copy to export (said on the console).
bool PrepareExport(const char* title, const char* extension, const char* filter,
                   ReaProject*& project, std::string& projectPath, std::string& destination,
                   std::string& projectText) {
    project = EnumProjects(-1, nullptr, 0);
    std::vector<char> buffer(kPathBufferSize, 0);
    EnumProjects(-1, buffer.data(), kPathBufferSize);
    buffer.back() = 0;
    projectPath = buffer.data();

    const std::string initialName =
        projectPath.empty()
            ? std::string("Untitled.") + extension
            : dawp::JoinSystemPath(dawp::SystemDirName(projectPath),
                                   dawp::SystemFileStem(projectPath) + "." + extension);
    std::fill(buffer.begin(), buffer.end(), 0);
    if (!GetUserFileName(nullptr, title, initialName.c_str(), filter, buffer.data(),
                         kPathBufferSize)) {
        return false;
    }
    buffer.back() = 0;
    destination = buffer.data();
    // A chooser that says yes without a name has chosen nothing.
    if (destination.empty()) return false;
    if (dawp::LowerExtension(destination) != extension) destination += std::string(".") + extension;

    // Whatever sits under the copy's name now is not this project: it goes before the host
    // saves, and when it cannot go, there is no copy we could trust.
    const ProjectCopy copy(dawp::JoinPath(dawp::TempDirectory(), ProjectCopyName(extension)));
    std::vector<uint8_t> bytes;
    bool read = false;
    if (Clear(copy.path) && Clear(copy.backup)) {
        Main_SaveProjectEx(project, copy.path.c_str(), 0);
        read = dawp::ReadFileBytes(copy.path, bytes);
    }
    if (!read) {
        Say(std::string(title) + " failed: REAPER did not save a copy of the project.\n");
        return false;
    }
    projectText.assign(bytes.begin(), bytes.end());
    return true;
}

std::string ExportSummary(const std::string& destination, const dawp::ExportReport& report) {
    std::string text = "DAWproject export: saved " + dawp::PrintableName(destination) + "\n" +
                       std::to_string(report.tracks) + " tracks, " + std::to_string(report.clips) +
                       " clips, " + std::to_string(report.plugins) + " plug-ins, " +
                       std::to_string(report.mediaFiles) + " media files embedded.\n";
    if (!report.warnings.empty()) {
        text += "Not exported:\n";
        for (const std::string& warning : report.warnings)
            text += "- " + dawp::PrintableName(warning) + "\n";
    }
    return text;
}

}  // namespace

void RegisterExportCommands(std::vector<ExportCommand>& table) {
    if (!CanExport() || table.empty() || !g_rec) return;
    bool numbered = false;
    for (ExportCommand& row : table) {
        // The host keeps the record for the life of the process.
        auto* action = new CustomActionRecord{0, row.id, row.actionName, nullptr};
        row.commandId = g_rec->Register("custom_action", action);
        numbered = numbered || row.commandId != 0;
    }
    if (!numbered) return;
    g_commands = &table;
    g_hooksRegistered = true;
    g_rec->Register("hookcommand2", reinterpret_cast<void*>(&OnAction));
    g_rec->Register("hookcustommenu", reinterpret_cast<void*>(&MenuHook));
}

void WithdrawExportCommands() {
    g_commands = nullptr;
    if (!g_hooksRegistered || !g_rec) return;
    g_hooksRegistered = false;
    g_rec->Register("-hookcommand2", reinterpret_cast<void*>(&OnAction));
    g_rec->Register("-hookcustommenu", reinterpret_cast<void*>(&MenuHook));
}

void ExportProject() {
    try {
        ReaProject* project = nullptr;
        std::string projectPath, destination, projectText;
        if (!PrepareExport(kTitle, kExtension, kFilter, project, projectPath, destination,
                           projectText)) {
            return;
        }
        dawp::ExportOptions options;
        options.embedMedia = true;
        // Relative media are the project's own: looked up beside the saved project first. The
        // temporary folder, where the host saved the copy that is exported, comes second (a path
        // the host wrote relative to that copy) and is the only one for an unsaved project; on a
        // shared machine another user can write there.
        if (!projectPath.empty()) options.mediaDirs.push_back(dawp::SystemDirName(projectPath));
        options.mediaDirs.push_back(dawp::TempDirectory());
        options.probe = ProbeWithReaper;
        options.paramIdent = [project](int track, int fx, int param) {
            return HostParamIdent(project, track, fx, param);
        };
        dawp::ExportReport report;
        std::string error;
        if (!dawp::ExportDawProject(projectText, destination, options, report, error)) {
            ReportExportFailure(error);
            return;
        }
        Say(ExportSummary(destination, report));
    } catch (const std::exception& e) {
        ReportExportFailure(e.what());
    } catch (...) {
        ReportExportFailure("");
    }
}

std::string HostParamIdent(ReaProject* project, int track, int fx, int param) {
    if (!GetTrack || !GetMasterTrack || !TrackFX_GetParamIdent) return std::string();
    MediaTrack* host = track < 0 ? GetMasterTrack(project) : GetTrack(project, track);
    if (!host) return std::string();
    char buffer[256] = {};
    if (!TrackFX_GetParamIdent(host, fx, param, buffer, sizeof buffer)) return std::string();
    buffer[sizeof buffer - 1] = 0;
    const char* colon = std::strrchr(buffer, ':');
    return colon ? std::string(colon + 1) : std::string(buffer);
}

}  // namespace rext
