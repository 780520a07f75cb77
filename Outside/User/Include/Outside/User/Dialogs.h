#pragma once

// Dialog boxes made from templates (DLGTEMPLATEEX as the resource compiler writes them, and
// the plain DLGTEMPLATE), the dialog manager's procedure and dialog units. Included by User.h.

#ifdef __cplusplus
extern "C" {
#endif

#define WC_DIALOG MAKEINTRESOURCEW(0x8002) // "#32770"

typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Dialog styles.
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// The dialog's own window bytes: the result of the last message, its procedure, the user's.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DLGWINDOWEXTRA 30

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B
#define WM_CTLCOLORMSGBOX 0x0132

#pragma pack(push, 2)
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
} DLGTEMPLATE;

typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
} DLGITEMTEMPLATE;
#pragma pack(pop)
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;

#ifdef __cplusplus
static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18);
#endif

// A dialog made from a template in memory (DLGTEMPLATEEX when it starts with 1, 0xFFFF):
// its controls are made in order with the dialog's font, then WM_INITDIALOG goes to the
// procedure (TRUE puts the focus on the first tab stop). Null when a control cannot be made
// (unless DS_NOFAILCREATE) or WM_INITDIALOG destroyed the dialog.
ZRUSER_API HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent,
                                           DLGPROC procedure, LPARAM initParam);
// The template of a module's resources (RT_DIALOG) by name or number.
ZRUSER_API HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC procedure,
                                   LPARAM initParam);
// Modal: the owner is disabled while the dialog's own loop runs, until EndDialog; the
// result EndDialog gave, or -1 when the dialog could not be made. A WM_QUIT that arrives
// ends the loop and is posted again.
ZRUSER_API INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                           DLGPROC procedure, LPARAM initParam);
ZRUSER_API INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC procedure,
                                   LPARAM initParam);
ZRUSER_API BOOL EndDialog(HWND dialog, INT_PTR result);
// The window procedure of dialogs: the dialog procedure first, then the default handling.
ZRUSER_API LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Dialog units to pixels with the dialog's font: x * average width / 4, y * height / 8.
ZRUSER_API BOOL MapDialogRect(HWND dialog, RECT* rect);
// The default font's base units: the average width in the low word, the height in the high.
ZRUSER_API LONG GetDialogBaseUnits(void);

ZRUSER_API LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
ZRUSER_API BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
ZRUSER_API UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size);
ZRUSER_API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
ZRUSER_API UINT IsDlgButtonChecked(HWND dialog, int id);

#define CreateDialogW(instance, name, parent, procedure) CreateDialogParamW(instance, name, parent, procedure, 0L)
#define DialogBoxW(instance, name, owner, procedure) DialogBoxParamW(instance, name, owner, procedure, 0L)

#ifdef __cplusplus
}
#endif
