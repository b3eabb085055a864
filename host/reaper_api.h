#pragma once
// What this library needs of REAPER's extension interface, declared from the way we call it.
// Only host/ includes this file: the format library never sees a host type.
//
// Everything here is binary layout shared with a host built by another compiler, so it is kept
// to plain C types: records of pointers and ints, and free functions called through pointers.

#include <cstddef>

namespace rext {

// Opaque host objects; we only ever hold and pass their pointers.
struct ReaProject;
struct MediaTrack;
struct TrackEnvelope;
struct PCM_source;
struct ProjectStateContext;

// The only record version this library was written against. Any other is refused.
constexpr int kPluginInfoVersion = 0x20E;

// The plug-in information record the host passes to ReaperPluginEntry. Field order is the host's;
// on x64 every member after the int sits on an 8-byte boundary.
struct reaper_plugin_info_t {
    int callerVersion;
    void* mainWindow;
    // Registers `info` under `name` ("projectimport", "timer", ...). What the result means depends
    // on the name: non-zero for success, or the command id for "custom_action".
    int (*Register)(const char* name, void* info);
    // The host function called `name`, or null when this host has none.
    void* (*GetFunc)(const char* name);
};

// Registered as "projectimport". WantProjectFile answers with an int-sized boolean (0 or 1): a
// full int with the value in its low byte reads correctly whether the host takes the result as a
// one-byte bool or as an int.
struct ProjectImportRecord {
    int (*WantProjectFile)(const char* fileName);
    const char* (*EnumFileExtensions)(int index, char** description);
    int (*LoadProject)(const char* fileName, ProjectStateContext* context);
};

// Registered as "custom_action". The host keeps the pointer for the life of the process.
struct CustomActionRecord {
    int section;
    const char* id;
    const char* name;
    void* extra;
};

// Registered as "hookcommand2": the host asks whether a command is ours to run. The section is
// the host's keyboard-section record, which we never read.
using HookCommand2 = bool (*)(void* section, int command, int value, int valueHighRes,
                              int relativeMode, void* window);

// Registered as "hookcustommenu": called as the host builds a menu. `flag` 0 is the first build.
struct MenuHandle;
using HookCustomMenu = void (*)(const char* menuName, MenuHandle* menu, int flag);

// The window system's menu-item record (MENUITEMINFO), 80 bytes on x64 in both window systems.
// Only cbSize, fMask, fType, wID, dwTypeData and cch are used.
struct MenuItemInfo {
    unsigned int cbSize;
    unsigned int fMask;
    unsigned int fType;
    unsigned int fState;
    unsigned int wID;
    void* hSubMenu;
    void* hbmpChecked;
    void* hbmpUnchecked;
    std::size_t dwItemData;
    char* dwTypeData;
    int cch;
    void* hbmpItem;
};
static_assert(sizeof(void*) != 8 || sizeof(MenuItemInfo) == 80, "menu-item record layout");

// Mask bits: USER32 numbers them MIIM_ID 0x2, MIIM_TYPE 0x10; SWELL numbers them 1 and 4.
#if defined(_WIN32)
constexpr unsigned int kMenuMaskId = 0x2;
constexpr unsigned int kMenuMaskType = 0x10;
#else
constexpr unsigned int kMenuMaskId = 0x1;
constexpr unsigned int kMenuMaskType = 0x4;
#endif
constexpr unsigned int kMenuTypeString = 0;         // MFT_STRING
constexpr unsigned int kMenuTypeSeparator = 0x800;  // MFT_SEPARATOR

// The window system's boolean: an int in USER32, a signed char in SWELL. Only ever tested for 0.
#if defined(_WIN32)
using MenuBool = int;
#else
using MenuBool = signed char;
#endif

// ProjectStateContext is a C++ interface compiled into the host. We call one operation on it,
// the printf-style add-line, which is the first virtual function after the destructor. Where that
// sits in the vtable depends on the host's compiler, not ours:
//  - Itanium C++ ABI (Linux, macOS; also what MinGW emits): the destructor takes two slots
//    (complete and deleting), so add-line is slot 2;
//  - MSVC, which builds REAPER for Windows: one scalar-deleting destructor slot, so add-line is
//    slot 1.
// So the slot follows the target platform. We read the vtable ourselves instead of declaring a
// class whose layout our compiler would choose.
#if defined(_WIN32)
constexpr std::size_t kContextAddLineSlot = 1;
#else
constexpr std::size_t kContextAddLineSlot = 2;
#endif

// Hands one line of project text to the context: add-line(context, "%s", line), so a '%' in the
// line reaches the host as itself.
void ContextAddLine(ProjectStateContext* context, const char* line);

// Signatures of the host functions we bind by name, as we call them.
namespace fn {
using ShowConsoleMsg = void (*)(const char* text);
using GetResourcePath = const char* (*)();
using EnumProjects = ReaProject* (*)(int index, char* fileName, int fileNameSize);
using GetTrack = MediaTrack* (*)(ReaProject* project, int index);
using GetMasterTrack = MediaTrack* (*)(ReaProject* project);
using CountTracks = int (*)(ReaProject* project);
using TrackFX_GetCount = int (*)(MediaTrack* track);
using TrackFX_GetNumParams = int (*)(MediaTrack* track, int fx);
using TrackFX_GetParamIdent = bool (*)(MediaTrack* track, int fx, int param, char* buffer,
                                       int bufferSize);
using GetFXEnvelope = TrackEnvelope* (*)(MediaTrack* track, int fx, int param, bool create);
using InsertEnvelopePoint = bool (*)(TrackEnvelope* envelope, double time, double value, int shape,
                                     double tension, bool selected, bool* noSort);
using DeleteEnvelopePointRange = bool (*)(TrackEnvelope* envelope, double start, double end);
using Envelope_SortPoints = bool (*)(TrackEnvelope* envelope);
using GetSetTrackGroupMembership = unsigned int (*)(MediaTrack* track, const char* flagName,
                                                    unsigned int mask, unsigned int value);
using GetSetProjectInfo_String = bool (*)(ReaProject* project, const char* key, char* value,
                                          bool set);
using UpdateArrange = void (*)();
using GetUserFileName = bool (*)(void* parent, const char* title, const char* initialName,
                                 const char* filter, char* buffer, int bufferSize);
using Main_SaveProjectEx = void (*)(ReaProject* project, const char* path, int options);
using PCM_Source_CreateFromFile = PCM_source* (*)(const char* path);
using PCM_Source_Destroy = void (*)(PCM_source* source);
using GetMediaSourceLength = double (*)(PCM_source* source, bool* lengthIsQuarterNotes);
using GetMediaSourceSampleRate = int (*)(PCM_source* source);
using GetMediaSourceNumChannels = int (*)(PCM_source* source);

// The window system's menu functions (SWELL's under the names below; USER32's with an A suffix
// for the two that take text).
#if defined(_WIN32)
#define VB_MENU_CALL __stdcall
#else
#define VB_MENU_CALL
#endif
using GetMenuItemCount = int(VB_MENU_CALL*)(MenuHandle* menu);
using GetMenuItemID = int(VB_MENU_CALL*)(MenuHandle* menu, int position);
using GetMenuItemInfo = MenuBool(VB_MENU_CALL*)(MenuHandle* menu, int item, MenuBool byPosition,
                                                MenuItemInfo* info);
using InsertMenuItem = void(VB_MENU_CALL*)(MenuHandle* menu, int position, MenuBool byPosition,
                                           MenuItemInfo* info);
#undef VB_MENU_CALL
}  // namespace fn

}  // namespace rext
