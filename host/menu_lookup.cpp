// The menu functions looked up by name, through whichever lookup the platform offers them: the
// one REAPER on Linux hands to SWELL_dllMain, or the host's own function lookup on macOS.
#include "host/menu_platform.h"

namespace rext {

MenuFunctions MenuFunctionsByName(void* (*lookup)(const char* name)) {
    MenuFunctions f;
    if (!lookup) return f;
    f.count = reinterpret_cast<fn::GetMenuItemCount>(lookup("GetMenuItemCount"));
    f.id = reinterpret_cast<fn::GetMenuItemID>(lookup("GetMenuItemID"));
    f.info = reinterpret_cast<fn::GetMenuItemInfo>(lookup("GetMenuItemInfo"));
    f.insert = reinterpret_cast<fn::InsertMenuItem>(lookup("InsertMenuItem"));
    return f;
}

}  // namespace rext
