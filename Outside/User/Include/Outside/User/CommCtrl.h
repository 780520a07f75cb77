#pragma once

// The list view ("SysListView32") and header ("SysHeader32") controls with custom
// drawing, and the clipboard. Included by User.h.

#ifdef __cplusplus
extern "C" {
#endif

#define WC_LISTVIEWW u"SysListView32"
#define WC_HEADERW u"SysHeader32"

// Notifications common to the controls.
#define NM_FIRST 0U
#define NM_CLICK ((UINT)(NM_FIRST - 2))
#define NM_DBLCLK ((UINT)(NM_FIRST - 3))
#define NM_RETURN ((UINT)(NM_FIRST - 4))
#define NM_RCLICK ((UINT)(NM_FIRST - 5))
#define NM_RDBLCLK ((UINT)(NM_FIRST - 6))
#define NM_SETFOCUS ((UINT)(NM_FIRST - 7))
#define NM_KILLFOCUS ((UINT)(NM_FIRST - 8))
#define NM_CUSTOMDRAW ((UINT)(NM_FIRST - 12))

// Custom drawing.
#define CDDS_PREPAINT 0x00000001
#define CDDS_POSTPAINT 0x00000002
#define CDDS_ITEM 0x00010000
#define CDDS_ITEMPREPAINT (CDDS_ITEM | CDDS_PREPAINT)
#define CDDS_ITEMPOSTPAINT (CDDS_ITEM | CDDS_POSTPAINT)
#define CDDS_SUBITEM 0x00020000
#define CDRF_DODEFAULT 0x00000000
#define CDRF_NEWFONT 0x00000002
#define CDRF_SKIPDEFAULT 0x00000004
#define CDRF_NOTIFYPOSTPAINT 0x00000010
#define CDRF_NOTIFYITEMDRAW 0x00000020
#define CDRF_NOTIFYSUBITEMDRAW 0x00000020
#define CDIS_SELECTED 0x0001
#define CDIS_FOCUS 0x0010

typedef struct tagNMCUSTOMDRAWINFO {
    NMHDR hdr;
    DWORD dwDrawStage;
    HDC hdc;
    RECT rc;
    DWORD_PTR dwItemSpec;
    UINT uItemState;
    LPARAM lItemlParam;
} NMCUSTOMDRAW;

typedef struct tagNMLVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText;
    COLORREF clrTextBk;
    int iSubItem;
    DWORD dwItemType;
    COLORREF clrFace;
    int iIconEffect;
    int iIconPhase;
    int iPartId;
    int iStateId;
    RECT rcText;
    UINT uAlign;
} NMLVCUSTOMDRAW;

// Header.
#define HDS_HORZ 0x0000
#define HDS_BUTTONS 0x0002
#define HDS_DRAGDROP 0x0040
#define HDS_FILTERBAR 0x0100
#define HDI_WIDTH 0x0001
#define HDI_HEIGHT HDI_WIDTH
#define HDI_TEXT 0x0002
#define HDI_FORMAT 0x0004
#define HDI_LPARAM 0x0008
#define HDI_ORDER 0x0080
#define HDI_FILTER 0x0100
#define HDF_LEFT 0x0000
#define HDF_RIGHT 0x0001
#define HDF_CENTER 0x0002
#define HDF_JUSTIFYMASK 0x0003
#define HDF_STRING 0x4000
#define HDF_SORTUP 0x0400
#define HDF_SORTDOWN 0x0200
#define HHT_NOWHERE 0x0001
#define HHT_ONHEADER 0x0002
#define HHT_ONDIVIDER 0x0004
#define HHT_ONFILTER 0x0010
#define HHT_ONFILTERBUTTON 0x0020
#define HHT_TORIGHT 0x0800
#define HDM_FIRST 0x1200
#define HDM_GETITEMCOUNT (HDM_FIRST + 0)
#define HDM_DELETEITEM (HDM_FIRST + 2)
#define HDM_HITTEST (HDM_FIRST + 6)
#define HDM_GETITEMRECT (HDM_FIRST + 7)
#define HDM_INSERTITEMW (HDM_FIRST + 10)
#define HDM_GETITEMW (HDM_FIRST + 11)
#define HDM_SETITEMW (HDM_FIRST + 12)
#define HDM_ORDERTOINDEX (HDM_FIRST + 15)
#define HDM_SETORDERARRAY (HDM_FIRST + 18)
#define HDM_GETORDERARRAY (HDM_FIRST + 17)
// The filter bar (HDS_FILTERBAR): a text cell under each item, edited in place. The parent
// hears HDN_FILTERCHANGE once typing has rested for the timeout (1000 ms unless set), at
// Return, and when a filter is cleared; HDN_FILTERBTNCLICK when a cell's button is clicked
// (an answer of TRUE is followed by HDN_FILTERCHANGE).
#define HDM_SETFILTERCHANGETIMEOUT (HDM_FIRST + 22)
#define HDM_EDITFILTER (HDM_FIRST + 23)
#define HDM_CLEARFILTER (HDM_FIRST + 24)
#define HDFT_ISSTRING 0x0000
#define HDFT_HASNOVALUE 0x8000
#define HDN_FIRST ((UINT)(0U - 300U))
#define HDN_ITEMCHANGINGW ((UINT)(HDN_FIRST - 20))
#define HDN_ITEMCHANGEDW ((UINT)(HDN_FIRST - 21))
#define HDN_ITEMCLICKW ((UINT)(HDN_FIRST - 22))
#define HDN_DIVIDERDBLCLICKW ((UINT)(HDN_FIRST - 25))
#define HDN_BEGINTRACKW ((UINT)(HDN_FIRST - 26))
#define HDN_ENDTRACKW ((UINT)(HDN_FIRST - 27))
#define HDN_TRACKW ((UINT)(HDN_FIRST - 28))
#define HDN_BEGINDRAG ((UINT)(HDN_FIRST - 10))
#define HDN_ENDDRAG ((UINT)(HDN_FIRST - 11))
#define HDN_FILTERCHANGE ((UINT)(HDN_FIRST - 12))
#define HDN_FILTERBTNCLICK ((UINT)(HDN_FIRST - 13))

typedef struct _HD_ITEMW {
    UINT mask;
    int cxy;
    LPWSTR pszText;
    HBITMAP hbm;
    int cchTextMax;
    int fmt;
    LPARAM lParam;
    int iImage;
    int iOrder;
    UINT type;
    void* pvFilter;
    UINT state;
} HDITEMW;

// The filter of HDI_FILTER with type HDFT_ISSTRING.
typedef struct _HD_TEXTFILTERW {
    LPWSTR pszText;
    int cchTextMax;
} HD_TEXTFILTERW;

typedef struct _NMHDFILTERBTNCLICK {
    NMHDR hdr;
    int iItem;
    RECT rc;
} NMHDFILTERBTNCLICK;

typedef struct _HD_HITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
} HDHITTESTINFO;

typedef struct tagNMHEADERW {
    NMHDR hdr;
    int iItem;
    int iButton;
    HDITEMW* pitem;
} NMHEADERW;

// List view.
#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_SHAREIMAGELISTS 0x0040
#define LVS_NOLABELWRAP 0x0080
#define LVS_OWNERDATA 0x1000
#define LVS_NOCOLUMNHEADER 0x4000
#define LVS_NOSORTHEADER 0x8000
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVS_EX_HEADERDRAGDROP 0x00000010
#define LVS_EX_DOUBLEBUFFER 0x00010000
#define LVS_EX_AUTOSIZECOLUMNS 0x10000000
#define LVS_EX_AUTOCHECKSELECT 0x08000000

#define LVIF_TEXT 0x00000001
#define LVIF_IMAGE 0x00000002
#define LVIF_PARAM 0x00000004
#define LVIF_STATE 0x00000008
#define LVIF_INDENT 0x00000010
#define LVIF_GROUPID 0x00000100
#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_CUT 0x0004
#define LVIS_DROPHILITED 0x0008
#define LVIS_STATEIMAGEMASK 0xF000
#define INDEXTOSTATEIMAGEMASK(i) ((i) << 12)
#define LPSTR_TEXTCALLBACKW ((LPWSTR)-1L)
#define I_IMAGECALLBACK (-1)
#define I_IMAGENONE (-2)
#define I_GROUPIDCALLBACK (-1)
#define I_GROUPIDNONE (-2)

#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002

#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002
#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMICON 0x0002
#define LVHT_ONITEMLABEL 0x0004
#define LVHT_ONITEMSTATEICON 0x0008
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)
#define LVHT_ABOVE 0x0008
#define LVHT_BELOW 0x0010
#define LVSICF_NOINVALIDATEALL 0x00000001
#define LVSICF_NOSCROLL 0x00000002

#define LVGF_HEADER 0x00000001
#define LVGF_STATE 0x00000004
#define LVGF_GROUPID 0x00000010
#define LVGS_NORMAL 0x00000000
#define LVGS_COLLAPSED 0x00000001
#define LVGS_COLLAPSIBLE 0x00000008

#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_SCROLL (LVM_FIRST + 20)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVSCW_AUTOSIZE (-1)
#define LVM_GETHEADER (LVM_FIRST + 31)
#define LVM_GETTEXTCOLOR (LVM_FIRST + 35)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_GETTEXTBKCOLOR (LVM_FIRST + 37)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETSUBITEMRECT (LVM_FIRST + 56)
#define LVM_SUBITEMHITTEST (LVM_FIRST + 57)
// The columns' places from the left (with LVS_EX_HEADERDRAGDROP the user moves them too):
// WPARAM the number of columns, LPARAM their indices in that order.
#define LVM_SETCOLUMNORDERARRAY (LVM_FIRST + 58)
#define LVM_GETCOLUMNORDERARRAY (LVM_FIRST + 59)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)
#define LVM_GETGROUPSTATE (LVM_FIRST + 92)
#define LVM_INSERTGROUP (LVM_FIRST + 145)
#define LVM_SETGROUPINFO (LVM_FIRST + 147)
#define LVM_GETGROUPINFO (LVM_FIRST + 149)
#define LVM_REMOVEGROUP (LVM_FIRST + 150)
#define LVM_GETGROUPCOUNT (LVM_FIRST + 152)
#define LVM_MOVEITEMTOGROUP (LVM_FIRST + 154)
#define LVM_ENABLEGROUPVIEW (LVM_FIRST + 157)
#define LVM_REMOVEALLGROUPS (LVM_FIRST + 160)
#define LVM_HASGROUP (LVM_FIRST + 161)
#define LVM_ISGROUPVIEWENABLED (LVM_FIRST + 175)

#define LVN_FIRST ((UINT)(0U - 100U))
#define LVN_ITEMCHANGING ((UINT)(LVN_FIRST - 0))
#define LVN_ITEMCHANGED ((UINT)(LVN_FIRST - 1))
#define LVN_COLUMNCLICK ((UINT)(LVN_FIRST - 8))
#define LVN_KEYDOWN ((UINT)(LVN_FIRST - 55))
#define LVN_GETDISPINFOW ((UINT)(LVN_FIRST - 77))
#define LVN_ODSTATECHANGED ((UINT)(LVN_FIRST - 15))

typedef struct tagLVCOLUMNW {
    UINT mask;
    int fmt;
    int cx;
    LPWSTR pszText;
    int cchTextMax;
    int iSubItem;
    int iImage;
    int iOrder;
    int cxMin;
    int cxDefault;
    int cxIdeal;
} LVCOLUMNW;

typedef struct tagLVITEMW {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
    int iGroupId;
    UINT cColumns;
    UINT* puColumns;
    int* piColFmt;
    int iGroup;
} LVITEMW;

typedef struct tagNMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
} NMLISTVIEW;

typedef struct tagNMLVODSTATECHANGE {
    NMHDR hdr;
    int iFrom;
    int iTo;
    UINT uNewState;
    UINT uOldState;
} NMLVODSTATECHANGE;

typedef struct tagNMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
} NMITEMACTIVATE;

typedef struct tagLVDISPINFOW {
    NMHDR hdr;
    LVITEMW item;
} NMLVDISPINFOW;

typedef struct tagLVHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
    int iGroup;
} LVHITTESTINFO;

typedef struct tagLVGROUP {
    UINT cbSize;
    UINT mask;
    LPWSTR pszHeader;
    int cchHeader;
    LPWSTR pszFooter;
    int cchFooter;
    int iGroupId;
    UINT stateMask;
    UINT state;
    UINT uAlign;
} LVGROUP;

// The tooltip control ("tooltips_class32"): a popup that shows a tool's text once the pointer
// has rested on the tool for the hover time, hidden when the pointer leaves it or clicks.
#define TOOLTIPS_CLASSW u"tooltips_class32"
#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02
#define TTF_IDISHWND 0x0001
#define TTF_SUBCLASS 0x0010
#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_POP (WM_USER + 28)
#define TTM_ADDTOOLW (WM_USER + 50)
#define TTM_DELTOOLW (WM_USER + 51)
// The pointer's rest before a tooltip shows, in milliseconds (the system's hover time).
#define ZRUSER_TOOLTIP_HOVER_TIME 400

typedef struct tagTOOLINFOW {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPWSTR lpszText;
    LPARAM lParam;
    void* lpReserved;
} TTTOOLINFOW, TOOLINFOW, *LPTOOLINFOW;

// Image lists: images of one size, kept as 32-bit pictures with their alpha. A bitmap added
// is cut into as many images as its width holds; with ILC_MASK and a mask bitmap, the pixels
// the mask leaves white are transparent.
typedef struct _IMAGELIST* HIMAGELIST;
#define ILC_MASK 0x0001
#define ILC_COLOR32 0x0020
#define ILD_NORMAL 0x0000
#define ILD_TRANSPARENT 0x0001
ZRUSER_API HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow);
ZRUSER_API BOOL ImageList_Destroy(HIMAGELIST list);
// The index of the first image added, -1 on failure.
ZRUSER_API int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// Replaces image `index` with the icon (scaled to the list's size), or appends it for -1;
// the image's index, -1 on failure.
ZRUSER_API int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
#define ImageList_AddIcon(list, icon) ImageList_ReplaceIcon(list, -1, icon)
// Removes image `index`, or every image for -1.
ZRUSER_API BOOL ImageList_Remove(HIMAGELIST list, int index);
ZRUSER_API int ImageList_GetImageCount(HIMAGELIST list);
ZRUSER_API BOOL ImageList_GetIconSize(HIMAGELIST list, int* width, int* height);
// Draws image `index` with its top left corner at (x, y), blended by its alpha.
ZRUSER_API BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);

// The clipboard: one text format, handed over in a movable global block.
#define CF_TEXT 1
#define CF_UNICODETEXT 13
ZRUSER_API BOOL OpenClipboard(HWND owner);
ZRUSER_API BOOL CloseClipboard(void);
ZRUSER_API BOOL EmptyClipboard(void);
// Takes the block (a global memory handle holding UTF-16 text and its null); the
// system owns it afterwards.
ZRUSER_API HANDLE SetClipboardData(UINT format, HANDLE data);
// A block of the clipboard's text, owned by the system until the clipboard is next
// emptied.
ZRUSER_API HANDLE GetClipboardData(UINT format);
ZRUSER_API BOOL IsClipboardFormatAvailable(UINT format);

#ifdef __cplusplus
}
#endif
