// Menus and their items: handles made by CreateMenu and CreatePopupMenu, the items put in
// and read out through MENUITEMINFOW, and a menu's submenus destroyed with it.

#include "MenuModel.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace Outside::User {

namespace {

struct Menu {
    std::vector<MenuItem> Items;
};

std::mutex g_menuMutex;
std::uintptr_t g_nextMenu = 0x40000;

std::unordered_map<HMENU, Menu>& Menus() {
    static auto* table = new std::unordered_map<HMENU, Menu>();
    return *table;
}

Menu* FindMenu(HMENU menu) {
    auto it = Menus().find(menu);
    return it == Menus().end() ? nullptr : &it->second;
}

// The item an id or a position names; -1 when none.
int IndexOf(const Menu& menu, UINT item, BOOL byPosition) {
    if (byPosition)
        return item < menu.Items.size() ? static_cast<int>(item) : -1;
    for (std::size_t i = 0; i < menu.Items.size(); ++i)
        if (menu.Items[i].Sub == nullptr && menu.Items[i].Id == item)
            return static_cast<int>(i);
    return -1;
}

// The item of a menu an id or a position names, with g_menuMutex held; null when none.
MenuItem* ItemOf(HMENU menu, UINT item, BOOL byPosition) {
    Menu* m = FindMenu(menu);
    const int at = m != nullptr ? IndexOf(*m, item, byPosition) : -1;
    return at >= 0 ? &m->Items[static_cast<std::size_t>(at)] : nullptr;
}

void Apply(MenuItem& item, const MENUITEMINFOW& info) {
    if ((info.fMask & MIIM_FTYPE) != 0)
        item.Type = info.fType;
    if ((info.fMask & MIIM_TYPE) != 0) {
        item.Type = info.fType;
        if ((info.fType & MFT_SEPARATOR) == 0 && info.dwTypeData != nullptr)
            item.Text = info.dwTypeData;
    }
    if ((info.fMask & MIIM_STRING) != 0)
        item.Text = info.dwTypeData != nullptr ? std::u16string(info.dwTypeData) : std::u16string();
    if ((info.fMask & MIIM_STATE) != 0)
        item.State = info.fState;
    if ((info.fMask & MIIM_ID) != 0)
        item.Id = info.wID;
    if ((info.fMask & MIIM_SUBMENU) != 0)
        item.Sub = info.hSubMenu;
    if ((info.fMask & MIIM_DATA) != 0)
        item.Data = info.dwItemData;
}

void DestroyTree(HMENU menu, int depth) {
    auto it = Menus().find(menu);
    if (it == Menus().end() || depth > 64)
        return;
    std::vector<HMENU> subs;
    for (const MenuItem& item : it->second.Items)
        if (item.Sub != nullptr)
            subs.push_back(item.Sub);
    Menus().erase(it);
    for (HMENU sub : subs)
        DestroyTree(sub, depth + 1);
}

} // namespace

std::vector<MenuItem> ItemsOf(HMENU menu) {
    std::lock_guard lock(g_menuMutex);
    const Menu* m = FindMenu(menu);
    return m != nullptr ? m->Items : std::vector<MenuItem>();
}

} // namespace Outside::User

using namespace Outside::User;

extern "C" {

HMENU CreatePopupMenu(void) {
    std::lock_guard lock(g_menuMutex);
    auto menu = reinterpret_cast<HMENU>(g_nextMenu);
    g_nextMenu += 4;
    Menus()[menu];
    return menu;
}

BOOL DestroyMenu(HMENU menu) {
    std::lock_guard lock(g_menuMutex);
    if (FindMenu(menu) == nullptr)
        return FALSE;
    DestroyTree(menu, 0);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    std::lock_guard lock(g_menuMutex);
    return FindMenu(menu) != nullptr ? TRUE : FALSE;
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
    if (info == nullptr || info->cbSize < sizeof(MENUITEMINFOW))
        return FALSE;
    std::lock_guard lock(g_menuMutex);
    Menu* m = FindMenu(menu);
    if (m == nullptr || ((info->fMask & MIIM_SUBMENU) != 0 && info->hSubMenu == menu))
        return FALSE;
    MenuItem entry;
    Apply(entry, *info);
    int at = IndexOf(*m, item, byPosition);
    if (at < 0)
        at = static_cast<int>(m->Items.size());
    m->Items.insert(m->Items.begin() + at, std::move(entry));
    return TRUE;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
    if (info == nullptr)
        return FALSE;
    std::lock_guard lock(g_menuMutex);
    MenuItem* entry = ItemOf(menu, item, byPosition);
    if (entry == nullptr)
        return FALSE;
    Apply(*entry, *info);
    return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
    if (info == nullptr)
        return FALSE;
    std::lock_guard lock(g_menuMutex);
    const MenuItem* found = ItemOf(menu, item, byPosition);
    if (found == nullptr)
        return FALSE;
    const MenuItem& entry = *found;
    if ((info->fMask & (MIIM_FTYPE | MIIM_TYPE)) != 0)
        info->fType = entry.Type;
    if ((info->fMask & MIIM_STATE) != 0)
        info->fState = entry.State;
    if ((info->fMask & MIIM_ID) != 0)
        info->wID = entry.Id;
    if ((info->fMask & MIIM_SUBMENU) != 0)
        info->hSubMenu = entry.Sub;
    if ((info->fMask & MIIM_DATA) != 0)
        info->dwItemData = entry.Data;
    if ((info->fMask & (MIIM_STRING | MIIM_TYPE)) != 0) {
        if (info->dwTypeData != nullptr && info->cch > 0) {
            const std::size_t count = std::min<std::size_t>(entry.Text.size(), info->cch - 1);
            std::copy_n(entry.Text.begin(), count, info->dwTypeData);
            info->dwTypeData[count] = 0;
            info->cch = static_cast<UINT>(count);
        } else {
            info->cch = static_cast<UINT>(entry.Text.size());
        }
    }
    return TRUE;
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard lock(g_menuMutex);
    const Menu* m = FindMenu(menu);
    return m != nullptr ? static_cast<int>(m->Items.size()) : -1;
}

HMENU CreateMenu(void) { return CreatePopupMenu(); }

} // extern "C"
