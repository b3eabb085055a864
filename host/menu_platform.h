#pragma once
// What the export action needs of the window system and the process, one body per platform:
// menu_platform_posix.cpp (SWELL's menu functions, through the lookup the host hands to
// SWELL_dllMain) and menu_platform_windows.cpp (USER32, linked directly).

#include "host/reaper_api.h"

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

// The id of this process.
unsigned long CurrentProcessId();

}  // namespace rext
