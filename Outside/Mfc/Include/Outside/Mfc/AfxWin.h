#pragma once

// Command targets and their message maps, windows, the application and dialogs.

#include <Outside/Mfc/Afx.h>

#include <functional>
#include <mutex>

class CCmdTarget;
class CCmdUI;
typedef POINT* LPPOINT;

class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int px, int py) : POINT{px, py} {}
    CPoint(POINT p) : POINT(p) {}
};

class CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} {}
    CSize(int x, int y) : SIZE{x, y} {}
};

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    void DeflateRect(int x, int y) {
        left += x;
        right -= x;
        top += y;
        bottom -= y;
    }
    void InflateRect(int x, int y) { DeflateRect(-x, -y); }
    void OffsetRect(int x, int y) {
        left += x;
        right += x;
        top += y;
        bottom += y;
    }
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }
};

// One message as a map entry's handler sees it.
struct AFX_MSGCALL {
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
    UINT Id;     // commands and notifications
    void* Extra; // CCmdUI* for updates, NMHDR* for notifications
    LRESULT* NotifyResult;
};

// An entry's handler: true when it handled the call.
typedef BOOL (*AFX_PMSG)(CCmdTarget* target, AFX_MSGCALL& call);

// The kinds of entries besides plain messages (nCode of the entry).
enum AfxEntryKind : UINT {
    AfxMessage = 0,
    AfxCommand = 1,
    AfxUpdateCommand = 2,
    AfxNotify = 3,
    AfxNotifyRange = 4,
    AfxNotifyReflect = 5,
    AfxRegistered = 6,
    AfxCommandRange = 7,
    AfxCommandReflect = 8,
};

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // the message, or for notifications the notification code
    UINT nCode;    // AfxEntryKind
    UINT nID;
    UINT nLastID;
    UINT (*pfnMessage)(); // registered messages: the number, taken on first use
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                                                                          \
protected:                                                                                                             \
    static const AFX_MSGMAP* GetThisMessageMap();                                                                      \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_TEMPLATE_MESSAGE_MAP(theClass, baseClass) BEGIN_MESSAGE_MAP(theClass, baseClass)
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                         \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                                  \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                                                  \
        typedef theClass ThisClass;                                                                                    \
        typedef baseClass TheBaseClass;                                                                                \
        static_assert(sizeof(ThisClass) > 0 && sizeof(TheBaseClass) > 0);                                              \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                                              \
    { 0, 0, 0, 0, nullptr, nullptr }                                                                                   \
    }                                                                                                                  \
    ;                                                                                                                  \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};                      \
    return &messageMap;                                                                                                \
    }

#define ZR_AFX_T(call) static_cast<ThisClass*>(call)
#define ZR_AFX_ENTRY(message, body)                                                                                    \
    {message, AfxMessage, 0, 0, nullptr, [](CCmdTarget* t, AFX_MSGCALL& c) -> BOOL {                                   \
         auto* self = static_cast<ThisClass*>(t);                                                                      \
         (void)self;                                                                                                   \
         (void)c;                                                                                                      \
         body;                                                                                                         \
         return TRUE;                                                                                                  \
     }},

#define ON_MESSAGE(message, fn) ZR_AFX_ENTRY(message, c.Result = self->fn(c.WParam, c.LParam))
#define ON_REGISTERED_MESSAGE(variable, fn)                                                                            \
    {0xC000,                                                                                                           \
     AfxRegistered,                                                                                                    \
     0,                                                                                                                \
     0,                                                                                                                \
     []() -> UINT { return static_cast<UINT>(variable); },                                                             \
     [](CCmdTarget* t, AFX_MSGCALL& c) -> BOOL {                                                                       \
         c.Result = static_cast<ThisClass*>(t)->fn(c.WParam, c.LParam);                                                \
         return TRUE;                                                                                                  \
     }},
#define ON_COMMAND(id, fn)                                                                                             \
    {WM_COMMAND,                                                                                                       \
     AfxCommand,                                                                                                       \
     static_cast<UINT>(id),                                                                                            \
     static_cast<UINT>(id),                                                                                            \
     nullptr,                                                                                                          \
     [](CCmdTarget* t, AFX_MSGCALL&) -> BOOL {                                                                         \
         static_cast<ThisClass*>(t)->fn();                                                                             \
         return TRUE;                                                                                                  \
     }},
#define ON_COMMAND_RANGE(id, last, fn)                                                                                 \
    {WM_COMMAND,                                                                                                       \
     AfxCommandRange,                                                                                                  \
     static_cast<UINT>(id),                                                                                            \
     static_cast<UINT>(last),                                                                                          \
     nullptr,                                                                                                          \
     [](CCmdTarget* t, AFX_MSGCALL& c) -> BOOL {                                                                       \
         static_cast<ThisClass*>(t)->fn(c.Id);                                                                         \
         return TRUE;                                                                                                  \
     }},
#define ON_UPDATE_COMMAND_UI(id, fn)                                                                                   \
    {WM_COMMAND,                                                                                                       \
     AfxUpdateCommand,                                                                                                 \
     static_cast<UINT>(id),                                                                                            \
     static_cast<UINT>(id),                                                                                            \
     nullptr,                                                                                                          \
     [](CCmdTarget* t, AFX_MSGCALL& c) -> BOOL {                                                                       \
         static_cast<ThisClass*>(t)->fn(static_cast<CCmdUI*>(c.Extra));                                                \
         return TRUE;                                                                                                  \
     }},
#define ON_UPDATE_COMMAND_UI_RANGE(id, last, fn)                                                                       \
    {WM_COMMAND,                                                                                                       \
     AfxUpdateCommand,                                                                                                 \
     static_cast<UINT>(id),                                                                                            \
     static_cast<UINT>(last),                                                                                          \
     nullptr,                                                                                                          \
     [](CCmdTarget* t, AFX_MSGCALL& c) -> BOOL {                                                                       \
         static_cast<ThisClass*>(t)->fn(static_cast<CCmdUI*>(c.Extra));                                                \
         return TRUE;                                                                                                  \
     }},
#define ON_NOTIFY(code, id, fn)                                                                                        \
    {static_cast<UINT>(code),                                                                                          \
     AfxNotify,                                                                                                        \
     static_cast<UINT>(id),                                                                                            \
     static_cast<UINT>(id),                                                                                            \
     nullptr,                                                                                                          \
     [](CCmdTarget* t, AFX_MSGCALL& c) -> BOOL {                                                                       \
         static_cast<ThisClass*>(t)->fn(static_cast<NMHDR*>(c.Extra), c.NotifyResult);                                 \
         return TRUE;                                                                                                  \
     }},
#define ON_NOTIFY_RANGE(code, id, last, fn)                                                                            \
    {static_cast<UINT>(code),                                                                                          \
     AfxNotifyRange,                                                                                                   \
     static_cast<UINT>(id),                                                                                            \
     static_cast<UINT>(last),                                                                                          \
     nullptr,                                                                                                          \
     [](CCmdTarget* t, AFX_MSGCALL& c) -> BOOL {                                                                       \
         static_cast<ThisClass*>(t)->fn(c.Id, static_cast<NMHDR*>(c.Extra), c.NotifyResult);                           \
         return TRUE;                                                                                                  \
     }},
#define ON_NOTIFY_REFLECT(code, fn)                                                                                    \
    {static_cast<UINT>(code), AfxNotifyReflect, 0, 0, nullptr, [](CCmdTarget* t, AFX_MSGCALL& c) -> BOOL {             \
         static_cast<ThisClass*>(t)->fn(static_cast<NMHDR*>(c.Extra), c.NotifyResult);                                 \
         return TRUE;                                                                                                  \
     }},

// A control's own handler of a command it sends its parent (BN_CLICKED...): the handler
// returns TRUE to keep the parent from seeing it.
#define ON_CONTROL_REFLECT_EX(code, fn)                                                                                \
    {static_cast<UINT>(code), AfxCommandReflect, 0, 0, nullptr, [](CCmdTarget* t, AFX_MSGCALL& c) -> BOOL {            \
         c.Result = static_cast<ThisClass*>(t)->fn();                                                                  \
         return TRUE;                                                                                                  \
     }},

#define ON_WM_CREATE() ZR_AFX_ENTRY(WM_CREATE, c.Result = self->OnCreate(reinterpret_cast<CREATESTRUCTW*>(c.LParam)))
#define ON_WM_DESTROY() ZR_AFX_ENTRY(WM_DESTROY, self->OnDestroy())
#define ON_WM_CLOSE() ZR_AFX_ENTRY(WM_CLOSE, self->OnClose())
#define ON_WM_SIZE()                                                                                                   \
    ZR_AFX_ENTRY(WM_SIZE, self->OnSize(static_cast<UINT>(c.WParam), static_cast<short>(LOWORD(c.LParam)),              \
                                       static_cast<short>(HIWORD(c.LParam))))
#define ON_WM_PAINT() ZR_AFX_ENTRY(WM_PAINT, self->OnPaint())
#define ON_WM_ERASEBKGND() ZR_AFX_ENTRY(WM_ERASEBKGND, c.Result = self->OnEraseBkgnd(reinterpret_cast<HDC>(c.WParam)))
#define ON_WM_SETFOCUS() ZR_AFX_ENTRY(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(c.WParam))))
#define ON_WM_KILLFOCUS()                                                                                              \
    ZR_AFX_ENTRY(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(c.WParam))))
#define ZR_AFX_MOUSE(message, fn)                                                                                      \
    ZR_AFX_ENTRY(message, self->fn(static_cast<UINT>(c.WParam), CPoint(static_cast<short>(LOWORD(c.LParam)),           \
                                                                       static_cast<short>(HIWORD(c.LParam)))))
#define ON_WM_LBUTTONDOWN() ZR_AFX_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() ZR_AFX_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() ZR_AFX_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() ZR_AFX_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() ZR_AFX_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEMOVE() ZR_AFX_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MBUTTONDOWN() ZR_AFX_MOUSE(WM_MBUTTONDOWN, OnMButtonDown)
#define ON_WM_MBUTTONUP() ZR_AFX_MOUSE(WM_MBUTTONUP, OnMButtonUp)
#define ON_WM_MOUSEWHEEL()                                                                                             \
    ZR_AFX_ENTRY(WM_MOUSEWHEEL, c.Result = self->OnMouseWheel(LOWORD(c.WParam), static_cast<short>(HIWORD(c.WParam)),  \
                                                              CPoint(static_cast<short>(LOWORD(c.LParam)),             \
                                                                     static_cast<short>(HIWORD(c.LParam)))))
#define ON_WM_KEYDOWN()                                                                                                \
    ZR_AFX_ENTRY(WM_KEYDOWN, self->OnKeyDown(static_cast<UINT>(c.WParam), LOWORD(c.LParam), HIWORD(c.LParam)))
#define ON_WM_CHAR()                                                                                                   \
    ZR_AFX_ENTRY(WM_CHAR, self->OnChar(static_cast<UINT>(c.WParam), LOWORD(c.LParam), HIWORD(c.LParam)))
#define ON_WM_TIMER() ZR_AFX_ENTRY(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(c.WParam)))
#define ON_WM_SYSCOMMAND() ZR_AFX_ENTRY(WM_SYSCOMMAND, self->OnSysCommand(static_cast<UINT>(c.WParam), c.LParam))
#define ON_WM_VSCROLL()                                                                                                \
    ZR_AFX_ENTRY(WM_VSCROLL, self->OnVScroll(LOWORD(c.WParam), static_cast<short>(HIWORD(c.WParam)),                   \
                                             CWnd::FromHandle(reinterpret_cast<HWND>(c.LParam))))
#define ON_WM_CONTEXTMENU()                                                                                            \
    ZR_AFX_ENTRY(WM_CONTEXTMENU, self->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(c.WParam)),               \
                                                     CPoint(static_cast<short>(LOWORD(c.LParam)),                      \
                                                            static_cast<short>(HIWORD(c.LParam)))))
#define ON_WM_GETDLGCODE() ZR_AFX_ENTRY(WM_GETDLGCODE, c.Result = self->OnGetDlgCode())
#define ON_WM_SHOWWINDOW()                                                                                             \
    ZR_AFX_ENTRY(WM_SHOWWINDOW, self->OnShowWindow(static_cast<BOOL>(c.WParam), static_cast<UINT>(c.LParam)))
#define ON_WM_SETTINGCHANGE()                                                                                          \
    ZR_AFX_ENTRY(WM_SETTINGCHANGE,                                                                                     \
                 self->OnSettingChange(static_cast<UINT>(c.WParam), reinterpret_cast<LPCTSTR>(c.LParam)))
#define ON_WM_NCDESTROY() ZR_AFX_ENTRY(WM_NCDESTROY, self->OnNcDestroy())
#define ON_WM_CANCELMODE() ZR_AFX_ENTRY(WM_CANCELMODE, self->OnCancelMode())

// The state of a command's user interface while its update handler runs.
class AFX_API CCmdUI {
public:
    UINT m_nID = 0;
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bEnabled = TRUE;
    int m_nCheck = 0;
    CString m_strText;
    BOOL m_bTextChanged = FALSE;
    CWnd* m_pOther = nullptr;

    virtual ~CCmdUI() = default;
    virtual void Enable(BOOL on = TRUE);
    virtual void SetCheck(int check = 1);
    virtual void SetText(LPCTSTR text);
    // Asks the target's map for an update handler; false when none answered.
    BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};

#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI ((UINT)(-1))

// Filled by OnCmdMsg instead of running the handler: who would take the command.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget = nullptr;
    const AFX_MSGMAP_ENTRY* pEntry = nullptr;
};

class AFX_API CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget();
    // Routes a command (CN_COMMAND) or an update (CN_UPDATE_COMMAND_UI, extra: the CCmdUI)
    // through the map and its bases; true when an entry took it.
    virtual BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo);
    // The module state the target was made under.
    AFX_MODULE_STATE* m_pModuleState;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The first entry of the map chain that matches, derived maps first.
    const AFX_MSGMAP_ENTRY* FindEntry(UINT message, UINT kind, UINT id) const;
    friend class CWnd;
};

// The handle maps, temporaries and window state of one thread.
AFX_API CWnd* AfxFindPermanent(HWND window);

class CDataExchange;

class AFX_API CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)
public:
    CWnd();
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Makes the window (class registered or one of the system's); the window is attached
    // from its first message on (classes of ours) or right after creation (others).
    virtual BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, LPVOID param = nullptr);
    virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    virtual BOOL DestroyWindow();

    BOOL Attach(HWND window);
    HWND Detach();
    // Attaches and routes the window's messages through this object.
    BOOL SubclassWindow(HWND window);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    // The object of a window: its permanent one, else a temporary that lives until the
    // outermost message the framework dispatches on this thread returns (or the next idle).
    static CWnd* FromHandle(HWND window);
    static CWnd* FromHandlePermanent(HWND window);
    static void DeleteTempMap();

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL PreTranslateMessage(MSG* message);
    virtual void PostNcDestroy();
    virtual void PreSubclassWindow();
    virtual void DoDataExchange(CDataExchange* dx);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    CWnd* GetParent() const;
    CWnd* GetOwner() const;
    void SetOwner(CWnd* owner) { m_hWndOwner = owner != nullptr ? owner->m_hWnd : nullptr; }
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT& rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* after, int x, int y, int width, int height, UINT flags);
    void GetClientRect(RECT* rect) const;
    void GetWindowRect(RECT* rect) const;
    void ScreenToClient(POINT* point) const;
    void ClientToScreen(POINT* point) const;
    void SetWindowText(LPCTSTR text);
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void UpdateWindow();
    BOOL RedrawWindow(const RECT* rect = nullptr, void* region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* SetCapture();
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC procedure = nullptr);
    BOOL KillTimer(UINT_PTR id);
    void SetFont(HFONT font, BOOL redraw = TRUE);
    HFONT GetFont() const;
    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }

    // The standard handlers (the default window procedure unless overridden).
    int OnCreate(CREATESTRUCTW* create);
    void OnDestroy();
    void OnClose();
    void OnNcDestroy();
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    BOOL OnEraseBkgnd(HDC dc);
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    void OnMButtonDown(UINT flags, CPoint point);
    void OnMButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnChar(UINT key, UINT repeat, UINT flags);
    void OnTimer(UINT_PTR id);
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar);
    void OnContextMenu(CWnd* window, CPoint point);
    UINT OnGetDlgCode();
    void OnShowWindow(BOOL show, UINT status);
    void OnSettingChange(UINT flags, LPCTSTR section);

    // The procedure of every window the framework owns.
    static LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    WNDPROC m_pfnSuper = nullptr;

protected:
    // Reflected notifications: a child's own map sees them first.
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    LRESULT Default();
    HWND m_hWndOwner = nullptr;
    const MSG* m_pCurrentMsg = nullptr;
    DECLARE_MESSAGE_MAP()
};

// Registers (once) a window class of the framework's procedure with these settings and
// gives its name; the name lives for the process.
AFX_API LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                    HICON icon = nullptr);

// The application of a module: one per module, found through AfxGetApp under its state.
class AFX_API CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The message loop: PreTranslateMessage, then dispatch; OnIdle while the queue is empty.
    virtual int Run();
    virtual BOOL OnIdle(LONG count);
    virtual BOOL PreTranslateMessage(MSG* message);

    CWnd* m_pMainWnd = nullptr;
    LPCTSTR m_pszAppName = nullptr;
    HINSTANCE m_hInstance = nullptr;

private:
    CString m_appName;
};

// Data exchange between a window's members and its controls.
class AFX_API CDataExchange {
public:
    CDataExchange(CWnd* window, BOOL saveAndValidate) : m_pDlgWnd(window), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};
// Subclasses the control of the id into the object the first time (a missing control raises).
AFX_API void DDX_Control(CDataExchange* dx, int id, CWnd& control);
AFX_API void DDX_Text(CDataExchange* dx, int id, CString& value);

class AFX_API CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    explicit CDialog(LPCTSTR templateName, CWnd* parent = nullptr);

    // The template from the current resource module; the result EndDialog gave, -1 on failure.
    virtual INT_PTR DoModal();
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int result);
    // A modeless dialog's keys from the application's loop: Tab, Enter and Escape work as in a
    // modal one (Escape is its Cancel).
    BOOL PreTranslateMessage(MSG* message) override;

    static INT_PTR AfxDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    LPCTSTR m_lpszTemplateName = nullptr;
    UINT m_nIDHelp = 0;
    CWnd* m_pParentWnd = nullptr;
    BOOL m_bModal = FALSE;
    DECLARE_MESSAGE_MAP()
};

class AFX_API CDialogEx : public CDialog {
    DECLARE_DYNAMIC(CDialogEx)
public:
    using CDialog::CDialog;
    ~CDialogEx() override;
    // The colour behind the dialog and its static texts, check boxes and group boxes.
    void SetBackgroundColor(COLORREF color, BOOL repaint = TRUE);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    COLORREF m_background = CLR_INVALID;
    HBRUSH m_backgroundBrush = nullptr;
};

// A static control; SetBitmap shows a bitmap (SS_BITMAP), which stays the caller's.
class AFX_API CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    HBITMAP SetBitmap(HBITMAP bitmap);
    HBITMAP GetBitmap() const;
};

class AFX_API CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    int GetCheck() const;
    void SetCheck(int check);
};

// A button drawn as a link: a click opens its address through the shell (ShellExecuteW,
// "open"); the parent is told of the click as of any button.
class AFX_API CMFCLinkCtrl : public CButton {
    DECLARE_DYNAMIC(CMFCLinkCtrl)
public:
    void SetURL(LPCTSTR url) { m_strURL = url; }
    const CString& GetURL() const { return m_strURL; }
    void SetURLPrefix(LPCTSTR prefix) { m_strPrefix = prefix; }
    void SetTooltip(LPCTSTR tooltip) { m_strTooltip = tooltip; }
    // Sizes the control to its text.
    void SizeToContent();
    // What a click opens: the prefix and the address, or the window text without an address.
    CString TargetOf() const;

protected:
    void PreSubclassWindow() override;
    // Painted as underlined text in the link colour on the parent's background.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnClicked();
    DECLARE_MESSAGE_MAP()

    CString m_strURL;
    CString m_strPrefix;
    CString m_strTooltip;
};
