// SWELL's menu functions, looked up through the lookup the host handed to SWELL_dllMain when the
// menu is built, and the POSIX process id.
#include "host/menu_platform.h"

#include <unistd.h>

#include "host/host_api.h"

namespace rext {

MenuFunctions LookUpMenuFunctions() {
    MenuFunctions f;
    if (!g_swellGetFunc) return f;
    f.count = reinterpret_cast<fn::GetMenuItemCount>(g_swellGetFunc("GetMenuItemCount"));
    f.id = reinterpret_cast<fn::GetMenuItemID>(g_swellGetFunc("GetMenuItemID"));
    f.info = reinterpret_cast<fn::GetMenuItemInfo>(g_swellGetFunc("GetMenuItemInfo"));
    f.insert = reinterpret_cast<fn::InsertMenuItem>(g_swellGetFunc("InsertMenuItem"));
    return f;
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

}  // namespace rext
