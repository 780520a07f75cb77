#pragma once

// Pop-up menus: items with ids, separators, checked and disabled items, submenus, and
// their modal tracking; menu bars of top-level windows. Included by User.h.

#ifdef __cplusplus
extern "C" {
#endif

#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_BITMAP 0x00000080
#define MIIM_FTYPE 0x00000100

#define MFT_STRING 0x00000000L
#define MFT_SEPARATOR 0x00000800L
#define MFS_ENABLED 0x00000000L
#define MFS_GRAYED 0x00000003L
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED 0x00000008L
#define MFS_HILITE 0x00000080L
#define MFS_DEFAULT 0x00001000L

#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_TOPALIGN 0x0000L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

#define WM_MENUSELECT 0x011F
#define WM_INITMENUPOPUP 0x0117
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_NCLBUTTONDOWN 0x00A1
#define HTMENU 5

typedef struct tagMENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
} MENUITEMINFOW;

typedef struct tagTPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
} TPMPARAMS;

ZRUSER_API HMENU CreatePopupMenu(void);
ZRUSER_API BOOL DestroyMenu(HMENU menu);
ZRUSER_API BOOL IsMenu(HMENU menu);
// Inserts before the item at `item` (by position when `byPosition`, else by id); -1 by
// position appends.
ZRUSER_API BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
ZRUSER_API BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);
ZRUSER_API BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
ZRUSER_API int GetMenuItemCount(HMENU menu);
// Shows the menu at a screen point and runs its loop until an item is chosen or the
// menu is dismissed (Escape, a click outside, another window's activation). With
// TPM_RETURNCMD the chosen id is returned (0 for none), otherwise WM_COMMAND goes to
// the owner and the result is whether an item was chosen.
ZRUSER_API BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params);
ZRUSER_API BOOL EndMenu(void);

// The pop-up window of the menu being tracked on this thread (the innermost open
// level), or null.
ZRUSER_API HWND ZRUser_GetMenuWindow(void);

// A menu for a menu bar: its items open their submenus as pop-ups, or are commands.
ZRUSER_API HMENU CreateMenu(void);
// Gives a top-level window its menu bar (null removes it): the menu's items above the client
// area, in more rows where they do not fit in the window's width, measured again when the
// width or the DPI changes (WM_DPICHANGED) and by DrawMenuBar; the client area shrinks by the
// bar's height (WM_SIZE). A press on an item, Alt or F10 and then the arrows, or Alt with an
// item's underlined letter open its pop-up (WM_INITMENUPOPUP first); a pick is WM_COMMAND
// with the item's id. The window destroys the menu when it is destroyed.
ZRUSER_API BOOL SetMenu(HWND window, HMENU menu);
ZRUSER_API HMENU GetMenu(HWND window);
// Lays the bar out and draws it again after its items changed.
ZRUSER_API BOOL DrawMenuBar(HWND window);

#ifdef __cplusplus
}
#endif
