/*
 * Gives programs the constants, structures and calls with which they talk to a tree view through
 * window messages. A caller fills a structure, and an inline wrapper packs it with an item handle
 * or code into WPARAM and LPARAM, sends it with SendMessageW and casts the LRESULT back to the
 * type expected. Answers from the control to its parent travel the other way, as notification
 * structures that begin with an NMHDR. No state is kept here: whatever lasts belongs to the
 * control behind the HWND. The header includes nothing itself, so names such as NMHDR and
 * SendMessageW must be declared before it, as User.h does by including it at its end.
 */
#pragma once

// The tree view control ("SysTreeView32"): items, expansion, selection, custom drawing and
// its notifications. Included by User.h.

#ifdef __cplusplus
extern "C" {
#endif

#define WC_TREEVIEWW u"SysTreeView32"

// Left incomplete on purpose of the type system: callers can hold and compare handles, but cannot
// look inside an item, and an HTREEITEM does not mix with other pointer types without a cast.
struct _TREEITEM;
typedef struct _TREEITEM* HTREEITEM;

// These are marker values, not items. The negative number is sign-extended to pointer width, so
// with 64-bit pointers TVI_ROOT is 0xFFFFFFFFFFFF0000. TVI_ROOT stands as a parent; the three
// below it go in hInsertAfter in place of a sibling.
#define TVI_ROOT ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(ULONG_PTR)-0x0FFFE)
#define TVI_SORT ((HTREEITEM)(ULONG_PTR)-0x0FFFD)

#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_EDITLABELS 0x0008
#define TVS_DISABLEDRAGDROP 0x0010
#define TVS_SHOWSELALWAYS 0x0020
#define TVS_NOTOOLTIPS 0x0080
#define TVS_CHECKBOXES 0x0100
#define TVS_TRACKSELECT 0x0200
#define TVS_SINGLEEXPAND 0x0400
#define TVS_INFOTIP 0x0800
#define TVS_FULLROWSELECT 0x1000
#define TVS_NOSCROLL 0x2000
#define TVS_NONEVENHEIGHT 0x4000
#define TVS_NOHSCROLL 0x8000

#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040
#define TVIF_INTEGRAL 0x0080

#define TVIS_SELECTED 0x0002
#define TVIS_CUT 0x0004
#define TVIS_DROPHILITED 0x0008
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020
#define TVIS_EXPANDEDONCE 0x0040
#define TVIS_EXPANDPARTIAL 0x0080
#define TVIS_OVERLAYMASK 0x0F00
// Bits 12 to 15 hold a number, not separate flags: the state image index shifted left by 12, so
// index 2 is 0x2000 and 15 is the highest that fits.
#define TVIS_STATEIMAGEMASK 0xF000
#define TVIS_USERMASK 0xF000

#define I_CHILDRENCALLBACK (-1)
#define I_CHILDRENAUTO (-2)

#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
// Toggle is both action bits together (1 | 2 = 3), so mask a code with TVE_ACTIONMASK and compare
// for equality; testing the expand bit alone would also match a toggle.
#define TVE_TOGGLE 0x0003
#define TVE_EXPANDPARTIAL 0x4000
#define TVE_COLLAPSERESET 0x8000
#define TVE_ACTIONMASK 0x0003

#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_DROPHILITE 0x0008
#define TVGN_CARET 0x0009
#define TVGN_LASTVISIBLE 0x000A

// The cause of a selection change (NMTREEVIEWW's action).
#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002

#define TVHT_NOWHERE 0x0001
#define TVHT_ONITEMICON 0x0002
#define TVHT_ONITEMLABEL 0x0004
#define TVHT_ONITEMINDENT 0x0008
#define TVHT_ONITEMBUTTON 0x0010
#define TVHT_ONITEMRIGHT 0x0020
#define TVHT_ONITEMSTATEICON 0x0040
// Comes to 0x46, so test it with a bitwise and: a hit sets one of these bits. Indent, button and
// the space right of the label do not count as on the item.
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)
#define TVHT_ABOVE 0x0100
#define TVHT_BELOW 0x0200
#define TVHT_TORIGHT 0x0400
#define TVHT_TOLEFT 0x0800

#define TVM_FIRST 0x1100
#define TVM_DELETEITEM (TVM_FIRST + 1)
#define TVM_EXPAND (TVM_FIRST + 2)
#define TVM_GETITEMRECT (TVM_FIRST + 4)
#define TVM_GETCOUNT (TVM_FIRST + 5)
#define TVM_GETINDENT (TVM_FIRST + 6)
#define TVM_SETINDENT (TVM_FIRST + 7)
#define TVM_GETIMAGELIST (TVM_FIRST + 8)
// Image lists of TVM_SETIMAGELIST: the items' pictures, and the state pictures that take
// the check boxes' place.
#define TVSIL_NORMAL 0
#define TVSIL_STATE 2
// An item's image asked of the parent with TVN_GETDISPINFOW; no image.
#define I_IMAGECALLBACK (-1)
#define I_IMAGENONE (-2)
#define TVM_SETIMAGELIST (TVM_FIRST + 9)
#define TVM_GETNEXTITEM (TVM_FIRST + 10)
#define TVM_SELECTITEM (TVM_FIRST + 11)
#define TVM_GETVISIBLECOUNT (TVM_FIRST + 16)
#define TVM_HITTEST (TVM_FIRST + 17)
#define TVM_ENSUREVISIBLE (TVM_FIRST + 20)
#define TVM_SETITEMHEIGHT (TVM_FIRST + 27)
#define TVM_GETITEMHEIGHT (TVM_FIRST + 28)
#define TVM_SETBKCOLOR (TVM_FIRST + 29)
#define TVM_SETTEXTCOLOR (TVM_FIRST + 30)
#define TVM_GETBKCOLOR (TVM_FIRST + 31)
#define TVM_GETTEXTCOLOR (TVM_FIRST + 32)
#define TVM_GETITEMSTATE (TVM_FIRST + 39)
#define TVM_SETLINECOLOR (TVM_FIRST + 40)
#define TVM_GETLINECOLOR (TVM_FIRST + 41)
#define TVM_INSERTITEMW (TVM_FIRST + 50)
#define TVM_GETEDITCONTROL (TVM_FIRST + 15)
#define TVM_ENDEDITLABELNOW (TVM_FIRST + 22)
#define TVM_EDITLABELW (TVM_FIRST + 65)
#define TVM_GETITEMW (TVM_FIRST + 62)
#define TVM_SETITEMW (TVM_FIRST + 63)

// Notification codes count down from the top of the unsigned range: 0 - 400 wraps to 4294966896,
// and TVN_SELCHANGINGW is 50 below that. Compare them as UINT, the type of NMHDR's code.
#define TVN_FIRST ((UINT)(0U - 400U))
#define TVN_SELCHANGINGW ((UINT)(TVN_FIRST - 50))
#define TVN_SELCHANGEDW ((UINT)(TVN_FIRST - 51))
#define TVN_GETDISPINFOW ((UINT)(TVN_FIRST - 52))
#define TVN_ITEMEXPANDINGW ((UINT)(TVN_FIRST - 54))
#define TVN_ITEMEXPANDEDW ((UINT)(TVN_FIRST - 55))
#define TVN_DELETEITEMW ((UINT)(TVN_FIRST - 58))
#define TVN_KEYDOWN ((UINT)(TVN_FIRST - 12))
// With TVS_EDITLABELS (NMTVDISPINFOW): a non-zero answer to the first keeps the label from
// editing, to the second takes the new text (item.pszText; null when the edit was cancelled).
#define TVN_BEGINLABELEDITW ((UINT)(TVN_FIRST - 59))
#define TVN_ENDLABELEDITW ((UINT)(TVN_FIRST - 60))

typedef struct tagTVITEMW {
    // Says which of the other fields count, as TVIF_ bits; a field whose bit is missing is not
    // read or filled.
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    // Selects the bits of state that a set operation changes; bits outside it keep their value in
    // the item.
    UINT stateMask;
    LPWSTR pszText;
    // The size in characters of the buffer at pszText when text is being fetched.
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
} TVITEMW;

// The first ten fields repeat TVITEMW in the same order and types. Keep them so: the union in
// TVINSERTSTRUCTW relies on both forms sharing this beginning.
typedef struct tagTVITEMEXW {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
    int iIntegral;
    UINT uStateEx;
    HWND hwnd;
    int iExpandedImage;
    int iReserved;
} TVITEMEXW;

typedef struct tagTVINSERTSTRUCTW {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    union {
        TVITEMEXW itemex;
        TVITEMW item;
    };
} TVINSERTSTRUCTW;

typedef struct tagTVHITTESTINFO {
    POINT pt;
    UINT flags;
    HTREEITEM hItem;
} TVHITTESTINFO;

typedef struct tagNMTREEVIEWW {
    // Must stay first: WM_NOTIFY hands over a pointer that the parent reads as an NMHDR, and only
    // its code tells which larger structure to cast to.
    NMHDR hdr;
    UINT action;
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
} NMTREEVIEWW;

typedef struct tagTVDISPINFOW {
    NMHDR hdr;
    TVITEMW item;
} NMTVDISPINFOW;

// dwItemSpec is the item, lItemlParam its data, iLevel its depth (0 for roots).
typedef struct tagNMTVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText;
    COLORREF clrTextBk;
    int iLevel;
} NMTVCUSTOMDRAW;

#pragma pack(push, 1)
// Packed to one byte, so flags follows wVKey directly. With 64-bit pointers NMHDR takes 24 bytes,
// which puts flags at offset 26 rather than 28; sender and receiver must agree on this layout.
typedef struct tagTVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
} NMTVKEYDOWN;
#pragma pack(pop)

#ifdef __cplusplus
}

// The message wrappers of the platform's header.
inline HTREEITEM TreeView_InsertItem(HWND w, const TVINSERTSTRUCTW* insert) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(w, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(insert)));
}
inline BOOL TreeView_DeleteItem(HWND w, HTREEITEM item) {
    return static_cast<BOOL>(SendMessageW(w, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
}
// The root marker in place of an item makes the one delete message cover the whole tree.
inline BOOL TreeView_DeleteAllItems(HWND w) { return TreeView_DeleteItem(w, TVI_ROOT); }
inline BOOL TreeView_Expand(HWND w, HTREEITEM item, UINT code) {
    return static_cast<BOOL>(SendMessageW(w, TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
}
// The relation (a TVGN_ code) travels in WPARAM and the starting item in LPARAM. The wrappers
// below differ just in the code, and those for the root and the selection pass null because they
// need no starting item.
inline HTREEITEM TreeView_GetNextItem(HWND w, HTREEITEM item, UINT code) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(w, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}
inline HTREEITEM TreeView_GetChild(HWND w, HTREEITEM item) { return TreeView_GetNextItem(w, item, TVGN_CHILD); }
inline HTREEITEM TreeView_GetNextSibling(HWND w, HTREEITEM item) { return TreeView_GetNextItem(w, item, TVGN_NEXT); }
inline HTREEITEM TreeView_GetPrevSibling(HWND w, HTREEITEM item) {
    return TreeView_GetNextItem(w, item, TVGN_PREVIOUS);
}
inline HTREEITEM TreeView_GetParent(HWND w, HTREEITEM item) { return TreeView_GetNextItem(w, item, TVGN_PARENT); }
inline HTREEITEM TreeView_GetRoot(HWND w) { return TreeView_GetNextItem(w, nullptr, TVGN_ROOT); }
inline HTREEITEM TreeView_GetSelection(HWND w) { return TreeView_GetNextItem(w, nullptr, TVGN_CARET); }
inline BOOL TreeView_SelectItem(HWND w, HTREEITEM item) {
    return static_cast<BOOL>(SendMessageW(w, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)));
}
// Set mask and hItem before the call, and for text also pszText and cchTextMax; the answer comes
// back in the same structure.
inline BOOL TreeView_GetItem(HWND w, TVITEMW* item) {
    return static_cast<BOOL>(SendMessageW(w, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL TreeView_SetItem(HWND w, const TVITEMW* item) {
    return static_cast<BOOL>(SendMessageW(w, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL TreeView_EnsureVisible(HWND w, HTREEITEM item) {
    return static_cast<BOOL>(SendMessageW(w, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)));
}
// With TVS_CHECKBOXES: 1 checked, 0 unchecked (the state image index less one).
inline UINT TreeView_GetCheckState(HWND w, HTREEITEM item) {
    // Shifting by 12 leaves the index: 0x2000 gives 2, then 1 for checked; 0x1000 gives 0. An item
    // with no state image has index 0, and the unsigned subtraction wraps to 0xFFFFFFFF, so
    // compare with 1 instead of testing for non-zero.
    return (static_cast<UINT>(SendMessageW(w, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK)) >>
            12) -
           1;
}
inline BOOL TreeView_SetCheckState(HWND w, HTREEITEM item, BOOL checked) {
    TVITEMW state{};
    state.mask = TVIF_HANDLE | TVIF_STATE;
    state.hItem = item;
    // Confines the change to the image index, so that bold, expanded and selected stay as they
    // are.
    state.stateMask = TVIS_STATEIMAGEMASK;
    state.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    return static_cast<BOOL>(SendMessageW(w, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&state)));
}
// The caller fills pt in client coordinates; the control writes flags and hItem into the same
// structure.
inline HTREEITEM TreeView_HitTest(HWND w, TVHITTESTINFO* info) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(w, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
}
// The item goes in the rectangle's first bytes; labelOnly asks for its label.
inline BOOL TreeView_GetItemRect(HWND w, HTREEITEM item, RECT* rect, BOOL labelOnly) {
    if (rect == nullptr)
        return FALSE;
    static_assert(sizeof(HTREEITEM) <= sizeof(RECT));
    // The message has no other place for the handle, as LPARAM carries the rectangle. Copying
    // bytes avoids writing a pointer through a RECT, whose alignment may be smaller. The
    // rectangle's earlier contents are lost even if the call then fails.
    __builtin_memcpy(rect, &item, sizeof item);
    return static_cast<BOOL>(
        SendMessageW(w, TVM_GETITEMRECT, static_cast<WPARAM>(labelOnly), reinterpret_cast<LPARAM>(rect)));
}
inline HIMAGELIST TreeView_SetImageList(HWND w, HIMAGELIST list, int kind) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessageW(w, TVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list)));
}
inline HIMAGELIST TreeView_GetImageList(HWND w, int kind) {
    return reinterpret_cast<HIMAGELIST>(SendMessageW(w, TVM_GETIMAGELIST, static_cast<WPARAM>(kind), 0));
}
inline UINT TreeView_GetCount(HWND w) { return static_cast<UINT>(SendMessageW(w, TVM_GETCOUNT, 0, 0)); }
inline COLORREF TreeView_SetBkColor(HWND w, COLORREF color) {
    return static_cast<COLORREF>(SendMessageW(w, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(color)));
}
inline COLORREF TreeView_SetTextColor(HWND w, COLORREF color) {
    return static_cast<COLORREF>(SendMessageW(w, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(color)));
}
#endif
