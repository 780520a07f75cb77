#pragma once

// Windows, window classes, message queues and input of the window system layer,
// with the names, constants and behaviour the programs use. Top-level windows are
// X11 windows (or offscreen surfaces for tests); child windows draw into their
// top-level window.

#include <Outside/Gdi/Gdi.h>
#include <Outside/WinDef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZRUSER_API __attribute__((visibility("default")))

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef BOOL (*WNDENUMPROC)(HWND, LPARAM);
typedef HANDLE DPI_AWARENESS_CONTEXT;

#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
#define WM_CANCELMODE 0x001F
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETTINGCHANGE 0x001A
#define WM_SETCURSOR 0x0020
#define WM_NEXTDLGCTL 0x0028
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_CONTEXTMENU 0x007B
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERIDLE 0x0121
#define WM_CAPTURECHANGED 0x0215
#define WM_DPICHANGED 0x02E0
#define WM_THEMECHANGED 0x031A
#define WM_USER 0x0400
#define WM_APP 0x8000

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_LAYERED 0x00080000L

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020

#define CW_USEDEFAULT ((int)0x80000000)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9

// WM_SETICON and WM_GETICON: which of the window's icons.
#define ICON_SMALL 0
#define ICON_BIG 1
#define ICON_SMALL2 2

// WM_SYSCOMMAND's commands (the low four bits are the system's own).
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_RESTORE 0xF120
// The keyboard asks for the menu: LPARAM 0 for Alt alone, else the character typed with Alt.
#define SC_KEYMENU 0xF100

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

// A batch of window moves (BeginDeferWindowPos).
ZR_DECLARE_HANDLE(HDWP);
#define HWND_DESKTOP ((HWND)0)
// PostMessageW to every top-level window.
#define HWND_BROADCAST ((HWND)0xFFFF)

// Dialog keys: what a control asks for in WM_GETDLGCODE, and the standard command ids.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
#define IDOK 1
#define IDCANCEL 2
#define BN_CLICKED 0

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define SIZE_RESTORED 0

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define WHEEL_DELTA 120

#define LWA_COLORKEY 0x1
#define LWA_ALPHA 0x2

// Waits.
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x0u
#define WAIT_IO_COMPLETION 0xC0u
#define WAIT_TIMEOUT 0x102u
#define WAIT_FAILED 0xFFFFFFFFu
#define QS_ALLINPUT 0x04FFu
#define QS_SENDMESSAGE 0x0040u
#define MWMO_ALERTABLE 0x2u
#define MWMO_INPUTAVAILABLE 0x4u

// Virtual keys.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F10 0x79
#define VK_F24 0x87
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

// Cursors and icons of the system.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)

// System parameters.
#define SPI_GETNONCLIENTMETRICS 0x0029
#define SPI_GETWORKAREA 0x0030
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_HOTLIGHT 26
#define SPI_GETHIGHCONTRAST 0x0042
#define HCF_HIGHCONTRASTON 0x00000001

// DPI awareness.
#define DPI_AWARENESS_CONTEXT_UNAWARE ((DPI_AWARENESS_CONTEXT)-1)
#define DPI_AWARENESS_CONTEXT_SYSTEM_AWARE ((DPI_AWARENESS_CONTEXT)-2)
#define DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE ((DPI_AWARENESS_CONTEXT)-3)
#define DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 ((DPI_AWARENESS_CONTEXT)-4)
#define DPI_AWARENESS_CONTEXT_UNAWARE_GDISCALED ((DPI_AWARENESS_CONTEXT)-5)
typedef enum DPI_AWARENESS {
    DPI_AWARENESS_INVALID = -1,
    DPI_AWARENESS_UNAWARE = 0,
    DPI_AWARENESS_SYSTEM_AWARE = 1,
    DPI_AWARENESS_PER_MONITOR_AWARE = 2
} DPI_AWARENESS;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

typedef struct tagWNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXW;

typedef struct tagCREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT;

typedef struct tagNMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
} NMHDR;

typedef struct tagNONCLIENTMETRICSW {
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONTW lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONTW lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONTW lfMenuFont;
    LOGFONTW lfStatusFont;
    LOGFONTW lfMessageFont;
    int iPaddedBorderWidth;
} NONCLIENTMETRICSW;

typedef struct tagHIGHCONTRASTW {
    UINT cbSize;
    DWORD dwFlags;
    LPWSTR lpszDefaultScheme;
} HIGHCONTRASTW;

#ifdef __cplusplus
static_assert(sizeof(NONCLIENTMETRICSW) == 504);
static_assert(sizeof(HIGHCONTRASTW) == 16);
#endif

// Errors: the calling thread's last error (errno here).
ZRUSER_API DWORD GetLastError(void);
ZRUSER_API void SetLastError(DWORD code);

// Classes and windows.
ZRUSER_API ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
ZRUSER_API BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
ZRUSER_API BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* windowClass);
ZRUSER_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                                int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
ZRUSER_API BOOL DestroyWindow(HWND window);
ZRUSER_API BOOL IsWindow(HWND window);
ZRUSER_API LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZRUSER_API LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZRUSER_API LONG_PTR GetWindowLongPtrW(HWND window, int index);
ZRUSER_API LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
ZRUSER_API DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);

// Messages.
ZRUSER_API LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZRUSER_API BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZRUSER_API BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Once the display's connection is lost, GetMessageW gives -1, WaitMessage FALSE and a wait
// for window input WAIT_FAILED, each with the error ECONNRESET.
ZRUSER_API BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax);
ZRUSER_API BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
ZRUSER_API BOOL TranslateMessage(const MSG* message);
// Tab and Shift+Tab move the focus among the dialog's WS_TABSTOP controls, Enter sends
// IDOK and Escape IDCANCEL as WM_COMMAND; other messages of the dialog are dispatched.
ZRUSER_API BOOL IsDialogMessageW(HWND dialog, MSG* message);
ZRUSER_API HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
ZRUSER_API LRESULT DispatchMessageW(const MSG* message);
ZRUSER_API void PostQuitMessage(int exitCode);
ZRUSER_API BOOL WaitMessage(void);
// Handles are events of the thread context (ZRSystem_Event); WAIT_OBJECT_0 + count
// when input is waiting.
ZRUSER_API DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                             DWORD flags);
ZRUSER_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
ZRUSER_API BOOL KillTimer(HWND window, UINT_PTR id);

// Placement and state.
ZRUSER_API BOOL ShowWindow(HWND window, int command);
ZRUSER_API BOOL IsWindowVisible(HWND window);
ZRUSER_API BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
ZRUSER_API BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
ZRUSER_API BOOL GetClientRect(HWND window, RECT* rect);
ZRUSER_API BOOL GetWindowRect(HWND window, RECT* rect);
ZRUSER_API BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
ZRUSER_API BOOL AdjustWindowRectExForDpi(RECT* rect, DWORD style, BOOL menu, DWORD exStyle, UINT dpi);
ZRUSER_API BOOL ClientToScreen(HWND window, POINT* point);
// Points of one window's client area in another's (null: the screen); the low word of
// the result is the horizontal offset, the high word the vertical one, 0 with an error.
ZRUSER_API int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
ZRUSER_API HDWP BeginDeferWindowPos(int count);
ZRUSER_API HDWP DeferWindowPos(HDWP batch, HWND window, HWND insertAfter, int x, int y, int width, int height,
                               UINT flags);
ZRUSER_API BOOL EndDeferWindowPos(HDWP batch);
ZRUSER_API BOOL GetCursorPos(POINT* point);
ZRUSER_API HWND GetDesktopWindow(void);
ZRUSER_API BOOL ScreenToClient(HWND window, POINT* point);
ZRUSER_API HWND SetParent(HWND child, HWND parent);
ZRUSER_API HWND GetParent(HWND window);
ZRUSER_API HWND GetAncestor(HWND window, UINT flags);
ZRUSER_API BOOL IsChild(HWND parent, HWND window);
ZRUSER_API BOOL EnumChildWindows(HWND parent, WNDENUMPROC procedure, LPARAM lParam);
// The class name a window was created with, cut to the buffer (NUL-terminated); its
// length, 0 for no window. RealGetWindowClassW gives the same here.
ZRUSER_API int GetClassNameW(HWND window, LPWSTR buffer, int size);
ZRUSER_API UINT RealGetWindowClassW(HWND window, LPWSTR buffer, UINT size);
ZRUSER_API HWND GetDlgItem(HWND dialog, int id);
ZRUSER_API int GetDlgCtrlID(HWND window);
ZRUSER_API BOOL EnableWindow(HWND window, BOOL enable);
ZRUSER_API BOOL IsWindowEnabled(HWND window);
ZRUSER_API BOOL SetForegroundWindow(HWND window);
ZRUSER_API HWND GetForegroundWindow(void);
ZRUSER_API HWND SetFocus(HWND window);
ZRUSER_API HWND GetFocus(void);
ZRUSER_API HWND SetCapture(HWND window);
ZRUSER_API BOOL ReleaseCapture(void);
ZRUSER_API HWND GetCapture(void);
ZRUSER_API BOOL SetWindowTextW(HWND window, LPCWSTR text);
ZRUSER_API int GetWindowTextW(HWND window, LPWSTR buffer, int size);
ZRUSER_API int GetWindowTextLengthW(HWND window);
ZRUSER_API BOOL SetLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha, DWORD flags);
ZRUSER_API BOOL SetPropW(HWND window, LPCWSTR name, HANDLE value);
// A message number for a name, the same for every caller in the process (names compared
// without case), from 0xC000 on; 0 for an empty or null name.
ZRUSER_API UINT RegisterWindowMessageW(LPCWSTR name);
ZRUSER_API HANDLE GetPropW(HWND window, LPCWSTR name);
ZRUSER_API HANDLE RemovePropW(HWND window, LPCWSTR name);

// Keyboard.
ZRUSER_API SHORT GetKeyState(int virtualKey);
ZRUSER_API SHORT GetAsyncKeyState(int virtualKey);
ZRUSER_API BOOL GetKeyboardState(BYTE* state);
ZRUSER_API BOOL SetKeyboardState(const BYTE* state);

// Painting.
ZRUSER_API BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
ZRUSER_API BOOL ValidateRect(HWND window, const RECT* rect);
ZRUSER_API BOOL UpdateWindow(HWND window);
// Invalidates or validates a rectangle of a window (and, unless RDW_NOCHILDREN, the
// children it covers); RDW_UPDATENOW and RDW_ERASENOW paint at once and flush to the
// screen, so a thread that does not return to its queue still shows what it drew.
ZRUSER_API BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800
ZRUSER_API HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
ZRUSER_API BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
ZRUSER_API HDC GetDC(HWND window);
ZRUSER_API int ReleaseDC(HWND window, HDC dc);
// The window of a device context from GetDC (null for other contexts).
ZRUSER_API HWND WindowFromDC(HDC dc);
// What was drawn through window DCs still held (GetDC without ReleaseDC) reaches the
// screen; ReleaseDC and EndPaint do this for their own DC.
ZRUSER_API BOOL GdiFlush(void);

// Cursors, icons, system settings and DPI.
ZRUSER_API HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
ZRUSER_API HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// IMAGE_ICON: the icon group's image nearest to cx by cy (32 x 32 for 0), shared; IMAGE_BITMAP:
// a new bitmap of the resource. Null for other types, or when there is no such resource.
ZRUSER_API HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
// Draws an icon scaled to cx by cy (its own size for 0) over what is there, by its alpha;
// DI_MASK and DI_IMAGE draw it whole as DI_NORMAL does. The step and brush are ignored.
#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003
ZRUSER_API BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH brush, UINT flags);
ZRUSER_API HCURSOR SetCursor(HCURSOR cursor);
ZRUSER_API HCURSOR GetCursor(void);
ZRUSER_API BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID data, UINT winIni);
// The light palette of the platform's standard colours; an index it does not know gives 0
// (black) from GetSysColor and null from GetSysColorBrush. The brushes are the system's: never
// deleted.
ZRUSER_API DWORD GetSysColor(int index);
ZRUSER_API HBRUSH GetSysColorBrush(int index);
ZRUSER_API BOOL SystemParametersInfoForDpi(UINT action, UINT param, LPVOID data, UINT winIni, UINT dpi);
ZRUSER_API UINT GetDpiForSystem(void);
ZRUSER_API UINT GetDpiForWindow(HWND window);
ZRUSER_API DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT context);
ZRUSER_API DPI_AWARENESS_CONTEXT GetThreadDpiAwarenessContext(void);
ZRUSER_API DPI_AWARENESS_CONTEXT GetWindowDpiAwarenessContext(HWND window);
ZRUSER_API DPI_AWARENESS GetAwarenessFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT context);

// The system's version: 10.0, build 22631 (the build with its top four bits set).
ZRUSER_API void RtlGetNtVersionNumbers(DWORD* major, DWORD* minor, DWORD* build);

// The visual style a control draws with ("Explorer", "DarkMode_Explorer", ...; empty for the
// classic look, null for the default), then WM_THEMECHANGED to the window. The name is kept
// per window: the layer's controls draw dark under a name that starts with "DarkMode".
ZRUSER_API LONG SetWindowTheme(HWND window, LPCWSTR subAppName, LPCWSTR subIdList);

// The layer's own entry points (back end, tests).
// The name SetWindowTheme gave the window (its length; 0 with none).
ZRUSER_API int ZRUser_GetWindowTheme(HWND window, LPWSTR buffer, int size);
// How a window's scroll bars (its own and a scroll-bar control's) draw, asked at each paint:
// ZRUSER_BARS_OWN leaves them to their colours and visual style; ZRUSER_BARS_DARK draws them
// dark, as the theme "Explorer::ScrollBar" does; ZRUSER_BARS_LIGHT draws a scroll-bar control
// light whatever colours its parent gives (a dark visual style of the control still holds) and
// leaves a window's own bars to the window's colours. Null (the start) leaves all to their colours.
#define ZRUSER_BARS_OWN 0
#define ZRUSER_BARS_DARK 1
#define ZRUSER_BARS_LIGHT 2
ZRUSER_API void ZRUser_SetDarkScrollBarTest(int (*test)(HWND window));
// "x11" or "offscreen": X11 when a display opens, unless ZR_WINDOW_BACKEND=offscreen.
ZRUSER_API const char* ZRUser_GetBackendName(void);
// Overrides the system DPI (0 goes back to the back end's).
ZRUSER_API void ZRUser_SetSystemDpi(UINT dpi);
// Input as the back end delivers it: an xkb key code pressed or released, and a
// mouse message at a client point of a top-level window.
ZRUSER_API BOOL ZRUser_InjectKey(HWND topLevel, UINT keycode, BOOL down);
ZRUSER_API BOOL ZRUser_InjectMouse(HWND topLevel, UINT message, int x, int y);
// A pixel of a top-level window's drawing, at a client point.
ZRUSER_API COLORREF ZRUser_ReadPixel(HWND topLevel, int x, int y);
// The X11 window of a top-level window (0 elsewhere).
ZRUSER_API unsigned long ZRUser_GetNativeWindow(HWND topLevel);
// A native window another library draws in over a window's client area, from its top-left (an
// OpenGL drawable): what the server uncovers of it is invalidated in the window, which paints
// it again. A null window forgets the native one.
ZRUSER_API void ZRUser_WatchExposures(HWND window, unsigned long native);
// The virtual key of an xkb key code.
ZRUSER_API UINT ZRUser_VirtualKeyOf(UINT keycode);
// A swap chain's frame shown in a window: 32-bit BGRX rows, top-down, at the client area's
// top-left, over everything but the visible children. The window keeps it and shows it again
// whenever it paints (a composited swap chain keeps showing its last frame). Null pixels
// forget the frame `owner` presented last.
ZRUSER_API BOOL ZRUser_PresentFrame(HWND window, const void* owner, const void* pixels, int width, int height);
// As ZRUser_PresentFrame, but the window keeps `pixels` themselves, not a copy: they must stay
// unchanged until `owner` presents again or forgets its frame.
ZRUSER_API BOOL ZRUser_PresentLentFrame(HWND window, const void* owner, const void* pixels, int width, int height);
// A picture drawn over a window's client area from its top-left, as GetDC and
// SetDIBitsToDevice draw it (32-bit BGRX rows, top-down), then shown. Inside a batch it waits
// with the pixels lent, and a frame presented over all of it before the batch ends replaces it
// unseen; anything else that draws into or reads the window's surface draws it first. Null
// pixels draw what `owner` has waiting at once (before its pixels change).
ZRUSER_API BOOL ZRUser_PresentPicture(HWND window, const void* owner, const void* pixels, int width, int height);
// Drawings presented on this thread between a begin and its end reach the screen once, at the
// end (as a compositor shows the last of several presents in one refresh); windows' surfaces
// and kept frames change at once. Batches nest.
ZRUSER_API void ZRUser_BeginPresentBatch(void);
ZRUSER_API void ZRUser_EndPresentBatch(void);

// The number of messages dispatched so far other than WM_TIMER and WM_PAINT: it stays the same
// while nothing comes in (no input, nothing posted).
ZRUSER_API unsigned long long ZRUser_GetActivitySerial(void);

#ifdef __cplusplus
}
#endif

#include <Outside/User/CommCtrl.h>
#include <Outside/User/Controls.h>
#include <Outside/User/Dialogs.h>
#include <Outside/User/Menus.h>
#include <Outside/User/TreeView.h>
