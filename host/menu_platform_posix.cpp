// SWELL's menu functions, looked up when the menu is built: through the lookup the host handed
// to SWELL_dllMain, or (macOS) through the host's function lookup. And the POSIX process id.
#include "host/menu_platform.h"

#include <unistd.h>

#include "host/host_api.h"

namespace rext {

MenuFunctions LookUpMenuFunctions() {
#if VB_MENUS_THROUGH_HOST_LOOKUP
    return MenuFunctionsByName(g_rec ? g_rec->GetFunc : nullptr);
#else
    return MenuFunctionsByName(g_swellGetFunc);
#endif
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

}  // namespace rext
