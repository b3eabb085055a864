/*
 * Stands in for the host during an export: functions under REAPER's and SWELL's names answer from
 * one global settings object and log events as they are called. ExportHostSetup puts both function
 * tables, a registration callback and a SWELL lookup into a HostSetup, and the library under test
 * gets its pointers from there. The registration callback keeps the hooks and the command number;
 * RunCommand and BuildMenu later call those hooks the way the host would, so they have an effect
 * on the library only after it has registered. Settings are read at each call, so a change made
 * between two calls shows in the second.
 */
#include "export_host.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace fakehost {

namespace {

ExportHost g_host;

// The host's view of what it is handed.
struct ActionRecord {
    // OnRegister reads this through an untyped pointer, so the order and types of the fields must
    // match what the library passes.
    int section;
    const char* id;
    const char* name;
    void* extra;
};
using CommandHook = bool (*)(void* section, int command, int value, int valueHighRes,
                             int relativeMode, void* window);
using MenuHookFn = void (*)(const char* menuName, void* menu, int flag);

// One hook of each kind is held: a second registration replaces the first, and RunCommand then
// reaches only the newer one.
CommandHook g_commandHook = nullptr;
MenuHookFn g_menuHook = nullptr;
int g_actionCommand = 0;

// SWELL's menu-item record as the window system declares it; 80 bytes on x64.
struct SwellMenuItemInfo {
    // The caller has to fill in its own sizeof here; GetMenuItemInfo answers 0 on any other value.
    unsigned int cbSize;
    unsigned int fMask;
    unsigned int fType;
    unsigned int fState;
    unsigned int wID;
    void* hSubMenu;
    void* hbmpChecked;
    void* hbmpUnchecked;
    unsigned long dwItemData;
    char* dwTypeData;
    // Its meaning depends on the direction: the buffer's capacity, terminator included, for
    // GetMenuItemInfo, but the length of the text for InsertMenuItem.
    int cch;
    void* hbmpItem;
};
// Five 4-byte fields make 20, padded to 24; three pointers reach 48, the 8-byte long 56, the text
// pointer 64, cch with padding 72 and the last pointer 80.
static_assert(sizeof(SwellMenuItemInfo) == 80, "SWELL's MENUITEMINFO on x64");
constexpr unsigned int kSwellMaskId = 1;
constexpr unsigned int kSwellMaskType = 4;
constexpr unsigned int kSwellSeparator = 0x800;

// A menu handle is the address of one of these. The casts from void* are unchecked, so only the
// handle BuildMenu passes to the hook may come back.
struct FakeMenu {
    std::vector<MenuItem> items;
};

void Call(const std::string& name, const std::string& detail = "") {
    // Recorded before the throw, so a call that fails still shows among the events. The int thrown
    // for throwsOther gets past a handler that catches only std::exception.
    RecordEvent("call", detail.empty() ? name : name + " " + detail);
    if (g_host.throwingFunction == name) {
        if (g_host.throwsOther) throw 42;
        throw std::runtime_error("host failure");
    }
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link whose target is gone still counts as
    // existing.
    return lstat(path.c_str(), &st) == 0;
}

// ---- Host functions -----------------------------------------------------------------------------

struct Opaque {};
Opaque g_project;
Opaque g_master;
// A track's handle is the address of its slot; TrackFX_GetParamIdent gets the index back by
// subtraction.
Opaque g_tracks[64];

void* EnumProjects(int index, char* buffer, int size) {
    Call("EnumProjects", std::to_string(index) + " " + std::to_string(size));
    if (buffer && size > 0) {
        std::snprintf(buffer, static_cast<size_t>(size), "%s", g_host.projectFile.c_str());
    }
    // The same project answers for every index; the index only shows in the event.
    return &g_project;
}

void* GetTrack(void* project, int index) {
    Call("GetTrack", std::to_string(index));
    // The setting may promise more than 64 tracks, so the array's own bound is checked as well.
    if (project != &g_project || index < 0 || index >= g_host.tracks || index >= 64) {
        return nullptr;
    }
    return &g_tracks[index];
}

void* GetMasterTrack(void* project) {
    Call("GetMasterTrack");
    return project == &g_project ? &g_master : nullptr;
}

bool TrackFX_GetParamIdent(void* track, int fx, int param, char* buffer, int size) {
    // The handle &g_tracks[3] gives 3 and the master gives -1, the numbering paramIdents uses for
    // its keys. The subtraction has a meaning only for handles that GetTrack gave out.
    const int index =
        track == &g_master ? -1 : static_cast<int>(static_cast<Opaque*>(track) - g_tracks);
    Call("TrackFX_GetParamIdent", std::to_string(index) + " " + std::to_string(fx) + " " +
                                      std::to_string(param) + " " + std::to_string(size));
    const auto found = g_host.paramIdents.find({index, fx, param});
    if (found == g_host.paramIdents.end()) return false;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", found->second.c_str());
    return true;
}

bool GetUserFileName(void* parent, const char* title, const char* initialName, const char* filter,
                     char* buffer, int size) {
    (void)parent;
    // Logs whether the caller cleared the buffer's first byte, which has to be read before the
    // answer overwrites it.
    RecordEvent("chooser", std::string(title) + "|" + initialName + "|" + filter + "|" +
                               std::to_string(size) + "|" + (buffer[0] ? "dirty" : "zeroed"));
    Call("GetUserFileName");
    if (g_host.chooserCancels) return false;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", g_host.chosenName.c_str());
    return true;
}

void Main_SaveProjectEx(void* project, const char* path, int options) {
    const std::string copy = path;
    // Looks for files left at this path before writing anything. With both present the event ends
    // in " found: copy backup"; with neither, nothing is added.
    std::string found;
    if (Exists(copy)) found += " copy";
    if (Exists(copy + "-bak")) found += " backup";
    RecordEvent("save", copy + " " + std::to_string(options) + (project == &g_project ? "" : " ?") +
                            (found.empty() ? "" : " found:" + found));
    Call("Main_SaveProjectEx");
    // Without a saved text no backup is written either, whatever writesBackup says. A throw from
    // the line above likewise leaves no file.
    if (!g_host.savedText) return;
    std::ofstream(copy, std::ios::binary) << *g_host.savedText;
    if (g_host.writesBackup) std::ofstream(copy + "-bak", std::ios::binary) << "old";
}

void* PCM_Source_CreateFromFile(const char* path) {
    Call("PCM_Source_CreateFromFile", path);
    const auto found = g_host.media.find(path);
    if (found == g_host.media.end()) return nullptr;
    // The caller owns this copy and gives it back through PCM_Source_Destroy. Later changes to the
    // media map do not reach a source already made.
    return new MediaSource(found->second);
}

void PCM_Source_Destroy(void* source) {
    Call("PCM_Source_Destroy");
    delete static_cast<MediaSource*>(source);
}

double GetMediaSourceLength(void* source, bool* quarterNotes) {
    // The flag is read before it is overwritten, so the event shows what the caller had put there;
    // the pointer must not be null.
    Call("GetMediaSourceLength", *quarterNotes ? "(flag set)" : "");
    const auto* media = static_cast<MediaSource*>(source);
    *quarterNotes = media->quarterNotes;
    return media->length;
}

int GetMediaSourceSampleRate(void* source) {
    Call("GetMediaSourceSampleRate");
    return static_cast<MediaSource*>(source)->rate;
}

int GetMediaSourceNumChannels(void* source) {
    Call("GetMediaSourceNumChannels");
    return static_cast<MediaSource*>(source)->channels;
}

// ---- SWELL's menu functions ---------------------------------------------------------------------

int GetMenuItemCount(void* menu) {
    // The menu functions record directly instead of through Call, so throwingFunction has no
    // effect on them.
    RecordEvent("call", "GetMenuItemCount");
    if (g_host.menuCount) return *g_host.menuCount;
    return static_cast<int>(static_cast<FakeMenu*>(menu)->items.size());
}

// The result points into the menu's vector, so an InsertMenuItem on the same menu can invalidate
// it.
const MenuItem* ItemAt(void* menu, int position) {
    const auto& items = static_cast<FakeMenu*>(menu)->items;
    if (position < 0 || position >= static_cast<int>(items.size())) return nullptr;
    return &items[static_cast<size_t>(position)];
}

int GetMenuItemID(void* menu, int position) {
    const MenuItem* item = ItemAt(menu, position);
    // Only a request outside the menu is logged, as can follow when menuCount reports more items
    // than there are.
    if (!item) RecordEvent("menu call", "GetMenuItemID " + std::to_string(position));
    return item ? item->id : -1;
}

// Begins like another exporter's item, so a hook that read this pointer would skip items wrongly.
char g_replacedText[] = "Export project to (not the caller's buffer)";

signed char GetMenuItemInfo(void* menu, int position, signed char byPosition,
                            SwellMenuItemInfo* info) {
    const MenuItem* item = ItemAt(menu, position);
    RecordEvent("menu call", "GetMenuItemInfo " + std::to_string(position) + " " +
                                 std::to_string(byPosition) + " mask " +
                                 std::to_string(info->fMask) + " cch " + std::to_string(info->cch));
    // Refused are a position outside the menu, addressing by command id, and a record of the wrong
    // size; the event above is logged in these cases too.
    if (!item || !byPosition || info->cbSize != sizeof *info) return 0;
    info->fType = item->separator ? kSwellSeparator : 0;
    if ((info->fMask & kSwellMaskType) && info->dwTypeData && info->cch > 0) {
        // snprintf cuts to fit and terminates: with cch 5, "Export" arrives as "Expo".
        std::snprintf(info->dwTypeData, static_cast<size_t>(info->cch), "%s", item->text.c_str());
    }
    if (g_host.replacesTextPointer) {
        // The real text went into the caller's buffer; the pointer now names something else.
        info->dwTypeData = g_replacedText;
    }
    return 1;
}

void InsertMenuItem(void* menu, int position, signed char byPosition, SwellMenuItemInfo* info) {
    RecordEvent("menu call",
                "InsertMenuItem " + std::to_string(position) + " " + std::to_string(byPosition) +
                    " mask " + std::to_string(info->fMask) + " type " +
                    std::to_string(info->fType) + " size " + std::to_string(info->cbSize));
    auto& items = static_cast<FakeMenu*>(menu)->items;
    // A position equal to the item count already means the end; anything negative or beyond it is
    // moved there, so the insert below gets a valid iterator.
    if (position < 0 || position > static_cast<int>(items.size()))
        position = static_cast<int>(items.size());
    MenuItem item;
    item.id = (info->fMask & kSwellMaskId) ? static_cast<int>(info->wID) : 0;
    if ((info->fMask & kSwellMaskType) && info->dwTypeData) {
        // Exactly cch characters are taken and no terminator is looked for: "Export" with cch 3 is
        // stored as "Exp".
        item.text.assign(info->dwTypeData, static_cast<size_t>(info->cch));
    }
    item.separator = (info->fType & kSwellSeparator) != 0;
    items.insert(items.begin() + position, item);
}

template <class F>
void* Erase(F f) {
    // Converting a function pointer to void* is something POSIX platforms support, as dlsym relies
    // on it; the library has to cast back to the exact signature.
    return reinterpret_cast<void*>(f);
}

const std::map<std::string, void*>& Functions() {
    static const std::map<std::string, void*> table = {
        {"EnumProjects", Erase(EnumProjects)},
        {"GetTrack", Erase(GetTrack)},
        {"GetMasterTrack", Erase(GetMasterTrack)},
        {"TrackFX_GetParamIdent", Erase(TrackFX_GetParamIdent)},
        {"GetUserFileName", Erase(GetUserFileName)},
        {"Main_SaveProjectEx", Erase(Main_SaveProjectEx)},
        {"PCM_Source_CreateFromFile", Erase(PCM_Source_CreateFromFile)},
        {"PCM_Source_Destroy", Erase(PCM_Source_Destroy)},
        {"GetMediaSourceLength", Erase(GetMediaSourceLength)},
        {"GetMediaSourceSampleRate", Erase(GetMediaSourceSampleRate)},
        {"GetMediaSourceNumChannels", Erase(GetMediaSourceNumChannels)},
    };
    return table;
}

const std::map<std::string, void*>& MenuFunctions() {
    static const std::map<std::string, void*> table = {
        {"GetMenuItemCount", Erase(GetMenuItemCount)},
        {"GetMenuItemID", Erase(GetMenuItemID)},
        {"GetMenuItemInfo", Erase(GetMenuItemInfo)},
        {"InsertMenuItem", Erase(InsertMenuItem)},
    };
    return table;
}

void* SwellGetFunc(const char* name) {
    RecordEvent("swell lookup", name);
    const auto found = MenuFunctions().find(name);
    return found == MenuFunctions().end() ? nullptr : found->second;
}

// The return value is what the library sees as the host's answer: the command number for an
// action, 1 for everything else, including names not handled here.
int OnRegister(const std::string& name, void* info) {
    if (name == "custom_action") {
        const auto* action = static_cast<const ActionRecord*>(info);
        RecordEvent("action", std::to_string(action->section) + "|" + action->id + "|" +
                                  action->name + "|" + (action->extra ? "extra" : "null"));
        g_actionCommand = g_host.commandId;
        return g_host.commandId;
    }
    if (name == "hookcommand2") g_commandHook = reinterpret_cast<CommandHook>(info);
    if (name == "hookcustommenu") g_menuHook = reinterpret_cast<MenuHookFn>(info);
    // A leading minus unregisters. The pointer has to be the one held; a different one leaves the
    // hook in place.
    if (name == "-hookcommand2" && info == reinterpret_cast<void*>(g_commandHook)) {
        g_commandHook = nullptr;
    }
    if (name == "-hookcustommenu" && info == reinterpret_cast<void*>(g_menuHook)) {
        g_menuHook = nullptr;
    }
    return 1;
}

}  // namespace

ExportHost& TheExportHost() { return g_host; }

HostSetup ExportHostSetup(HostSetup setup) {
    // Replaces any functions the caller's setup already offered; fields not assigned here keep the
    // caller's values.
    setup.offered = Functions();
    // The menu functions through the host's function lookup as well, as REAPER on macOS offers
    // them; a library that binds them through SWELL_dllMain never asks for them there.
    setup.offered.insert(MenuFunctions().begin(), MenuFunctions().end());
    setup.onRegister = OnRegister;
    setup.swellGetFunc = SwellGetFunc;
    return setup;
}

void* ExportHostFunction(const char* name) {
    const auto found = Functions().find(name);
    // Only the export's table is searched, so the menu functions are not found by name here.
    return found == Functions().end() ? nullptr : found->second;
}

bool RunCommand(int command) {
    if (!g_commandHook) return false;
    return g_commandHook(nullptr, command, 0, 0, 0, nullptr);
}

void BuildMenu(const char* menuName, int flag) {
    // The handle given to the hook is the address of this local, so it is dead after the return,
    // and inserted items never reach g_host.fileMenu. Without a hook the menu is reported
    // unchanged.
    FakeMenu menu{g_host.fileMenu};
    if (g_menuHook) g_menuHook(menuName, &menu, flag);
    for (const MenuItem& item : menu.items) {
        RecordEvent("menu", std::to_string(item.id) + " " + (item.separator ? "-" : item.text));
    }
}

int ActionCommand() { return g_actionCommand; }

// Process 1234 gives "reaper-dawproject-export-1234.rpp".
std::string ProjectCopyName(long process) {
    return "reaper-dawproject-export-" + std::to_string(process) + ".rpp";
}

}  // namespace fakehost
