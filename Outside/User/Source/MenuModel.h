// The menus' items, kept by handle for the whole process. The tracking loop and the menu
// bar read a copy of a menu's items when they show it.
#pragma once

#include <Outside/User/User.h>

#include <string>
#include <vector>

namespace Outside::User {

struct MenuItem {
    UINT Type = MFT_STRING;
    UINT State = MFS_ENABLED;
    UINT Id = 0;
    HMENU Sub = nullptr;
    ULONG_PTR Data = 0;
    std::u16string Text;

    bool Separator() const { return (Type & MFT_SEPARATOR) != 0; }
    bool Disabled() const { return (State & MFS_GRAYED) != 0; }
    bool Selectable() const { return !Separator() && !Disabled(); }
};

// A copy of a menu's items; empty for a handle that names no menu.
std::vector<MenuItem> ItemsOf(HMENU menu);

} // namespace Outside::User
