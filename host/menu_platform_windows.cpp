// USER32's menu functions, linked directly (USER32 is always loaded in the host's process), and
// the Windows process id. Each is wrapped in a function of the type the export action calls, so
// no call goes through a pointer of another type: USER32 takes an HMENU, a UINT item and its
// MENUITEMINFOA, and InsertMenuItemA gives a BOOL that nothing reads. (x64 has one calling
// convention, so the wrappers match the __stdcall pointer types.)
#include "host/menu_platform.h"

#include <cstddef>

#include <windows.h>

namespace rext {

namespace {

static_assert(sizeof(MenuItemInfo) == sizeof(MENUITEMINFOA), "menu-item record layout");
static_assert(offsetof(MenuItemInfo, dwTypeData) == offsetof(MENUITEMINFOA, dwTypeData),
              "menu-item record layout");
static_assert(offsetof(MenuItemInfo, cch) == offsetof(MENUITEMINFOA, cch),
              "menu-item record layout");
static_assert(kMenuMaskId == MIIM_ID && kMenuMaskType == MIIM_TYPE, "USER32's mask bits");
static_assert(kMenuTypeSeparator == MFT_SEPARATOR && kMenuTypeString == MFT_STRING, "item types");

HMENU Handle(MenuHandle* menu) { return reinterpret_cast<HMENU>(menu); }

int Count(MenuHandle* menu) { return ::GetMenuItemCount(Handle(menu)); }

int Id(MenuHandle* menu, int position) {
    return static_cast<int>(::GetMenuItemID(Handle(menu), position));
}

MenuBool Info(MenuHandle* menu, int item, MenuBool byPosition, MenuItemInfo* info) {
    return ::GetMenuItemInfoA(Handle(menu), static_cast<UINT>(item), byPosition,
                              reinterpret_cast<MENUITEMINFOA*>(info));
}

void Insert(MenuHandle* menu, int position, MenuBool byPosition, MenuItemInfo* info) {
    ::InsertMenuItemA(Handle(menu), static_cast<UINT>(position), byPosition,
                      reinterpret_cast<const MENUITEMINFOA*>(info));
}

}  // namespace

MenuFunctions LookUpMenuFunctions() {
    MenuFunctions f;
    f.count = &Count;
    f.id = &Id;
    f.info = &Info;
    f.insert = &Insert;
    return f;
}

unsigned long CurrentProcessId() { return ::GetCurrentProcessId(); }

}  // namespace rext
