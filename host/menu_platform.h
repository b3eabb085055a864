#pragma once
// What the export action needs of the window system and the process, one body per platform:
// menu_platform_posix.cpp (SWELL's menu functions, looked up by name) and
// menu_platform_windows.cpp (USER32, linked directly).

#include "host/reaper_api.h"

// Where a POSIX build finds SWELL's menu functions. REAPER on Linux hands its window-system
// lookup to SWELL_dllMain; on macOS there is no such call, and the functions are looked up by
// name through the host's function lookup (GetFunc) instead. Either path compiles everywhere; a
// build may choose the lookup path itself, as the host tests do to run it on Linux.
#if !defined(VB_MENUS_THROUGH_HOST_LOOKUP)
#if defined(__APPLE__)
#define VB_MENUS_THROUGH_HOST_LOOKUP 1
#else
#define VB_MENUS_THROUGH_HOST_LOOKUP 0
#endif
#endif

namespace rext {

// The window system's menu functions; a missing one is null.
struct MenuFunctions {
    fn::GetMenuItemCount count = nullptr;
    fn::GetMenuItemID id = nullptr;
    fn::GetMenuItemInfo info = nullptr;
    fn::InsertMenuItem insert = nullptr;

    bool Complete() const { return count && id && info && insert; }
};

MenuFunctions LookUpMenuFunctions();

// The four menu functions under SWELL's names, from `lookup`; all null when `lookup` is null.
MenuFunctions MenuFunctionsByName(void* (*lookup)(const char* name));

// The id of this process.
unsigned long CurrentProcessId();

}  // namespace rext
