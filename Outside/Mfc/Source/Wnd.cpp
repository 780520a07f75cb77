// Windows: handle maps, the framework's window procedure, message maps and commands.

#include <Outside/Mfc/AfxWin.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>

namespace {

struct ThreadMaps {
    std::map<HWND, CWnd*> Permanent;
    std::map<HWND, std::unique_ptr<CWnd>> Temporary;
    CWnd* Creating = nullptr;
    int Depth = 0;
};

// A thread's own objects end before the process's static ones (and its later ones before its
// earlier ones). When the main thread's end is the process's exit, its maps stay for the static
// objects destroyed after them (a static view still gets its destruction messages); any other
// thread's maps are gone with it, and a window object destroyed after them (a frame held by an
// object made earlier) is then in none, and its window no longer reaches it.
thread_local bool t_mapsGone = false;
thread_local ThreadMaps* t_mapsKept = nullptr;

struct MapsOfThread {
    ThreadMaps Maps;
    ~MapsOfThread() {
        if (::gettid() == ::getpid()) {
            // Never destroyed: the process ends.
            t_mapsKept = new ThreadMaps(std::move(Maps));
            return;
        }
        t_mapsGone = true;
        // A temporary object only wraps a window that is not its own: it leaves the window be.
        for (auto& [window, object] : Maps.Temporary)
            object->m_hWnd = nullptr;
    }
};

// This thread's maps; null once they are gone.
ThreadMaps* Maps() {
    if (t_mapsKept != nullptr)
        return t_mapsKept;
    if (t_mapsGone)
        return nullptr;
    thread_local MapsOfThread maps;
    return &maps.Maps;
}

// Counts the messages the framework is dispatching; temporaries go when the outermost returns.
struct DispatchScope {
    DispatchScope() {
        if (ThreadMaps* maps = Maps())
            ++maps->Depth;
    }
    ~DispatchScope() {
        ThreadMaps* maps = Maps();
        if (maps != nullptr && --maps->Depth == 0)
            CWnd::DeleteTempMap();
    }
};

} // namespace

// Command targets.

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

CCmdTarget::CCmdTarget() : m_pModuleState(AfxGetModuleState()) {}

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(UINT message, UINT kind, UINT id) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
            if (entry->nCode != kind)
                continue;
            if (kind == AfxRegistered) {
                if (entry->pfnMessage() == message)
                    return entry;
                continue;
            }
            if (entry->nMessage != message)
                continue;
            if (kind == AfxMessage || kind == AfxNotifyReflect || kind == AfxCommandReflect ||
                (id >= entry->nID && id <= entry->nLastID))
                return entry;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
    AFX_MSGCALL call{WM_COMMAND, 0, 0, 0, id, extra, nullptr};
    const AFX_MSGMAP_ENTRY* entry = nullptr;
    if (static_cast<UINT>(code) == CN_UPDATE_COMMAND_UI) {
        entry = FindEntry(WM_COMMAND, AfxUpdateCommand, id);
    } else if (code == CN_COMMAND) {
        entry = FindEntry(WM_COMMAND, AfxCommand, id);
        if (entry == nullptr)
            entry = FindEntry(WM_COMMAND, AfxCommandRange, id);
    }
    if (entry == nullptr)
        return FALSE;
    if (handlerInfo != nullptr) {
        // Only asked who would take it.
        handlerInfo->pTarget = this;
        handlerInfo->pEntry = entry;
        return TRUE;
    }
    return entry->pfn(this, call);
}

void CCmdUI::Enable(BOOL on) {
    m_bEnabled = on;
    m_bEnableChanged = TRUE;
    if (m_pOther != nullptr)
        m_pOther->EnableWindow(on);
}

void CCmdUI::SetCheck(int check) { m_nCheck = check; }

void CCmdUI::SetText(LPCTSTR text) {
    m_strText = text;
    m_bTextChanged = TRUE;
    if (m_pOther != nullptr)
        m_pOther->SetWindowText(text);
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
    m_bEnableChanged = FALSE;
    const BOOL handled =
        target != nullptr && target->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this, nullptr);
    if (!handled && disableIfNoHandler && !m_bEnableChanged) {
        AFX_CMDHANDLERINFO info;
        Enable(target != nullptr && target->OnCmdMsg(m_nID, CN_COMMAND, nullptr, &info) ? TRUE : FALSE);
    }
    return handled;
}

// Windows.

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
    if (m_hWnd != nullptr) {
        HWND window = m_hWnd;
        if (::IsWindow(window))
            ::DestroyWindow(window);
        if (m_hWnd != nullptr)
            Detach();
    }
}

CWnd* AfxFindPermanent(HWND window) {
    ThreadMaps* maps = Maps();
    if (maps == nullptr)
        return nullptr;
    auto found = maps->Permanent.find(window);
    return found != maps->Permanent.end() ? found->second : nullptr;
}

CWnd* CWnd::FromHandlePermanent(HWND window) { return AfxFindPermanent(window); }

CWnd* CWnd::FromHandle(HWND window) {
    if (window == nullptr)
        return nullptr;
    if (CWnd* permanent = AfxFindPermanent(window))
        return permanent;
    ThreadMaps* maps = Maps();
    if (maps == nullptr)
        return nullptr;
    auto& temporary = maps->Temporary[window];
    if (!temporary) {
        temporary = std::make_unique<CWnd>();
        temporary->m_hWnd = window;
    }
    if (maps->Depth == 0) {
        // Outside any dispatch (a foreign host with no idle): kept until the next message
        // the framework dispatches on this thread returns.
    }
    return temporary.get();
}

void CWnd::DeleteTempMap() {
    ThreadMaps* maps = Maps();
    if (maps == nullptr)
        return;
    auto held = std::move(maps->Temporary);
    maps->Temporary.clear();
    for (auto& [window, object] : held)
        object->m_hWnd = nullptr;
}

BOOL CWnd::Attach(HWND window) {
    ThreadMaps* maps = Maps();
    if (maps == nullptr || window == nullptr || m_hWnd != nullptr || AfxFindPermanent(window) != nullptr)
        return FALSE;
    m_hWnd = window;
    maps->Permanent[window] = this;
    auto temporary = maps->Temporary.find(window);
    if (temporary != maps->Temporary.end()) {
        temporary->second->m_hWnd = nullptr;
        maps->Temporary.erase(temporary);
    }
    return TRUE;
}

HWND CWnd::Detach() {
    HWND window = m_hWnd;
    ThreadMaps* maps = Maps();
    if (window != nullptr && maps != nullptr) {
        auto found = maps->Permanent.find(window);
        if (found != maps->Permanent.end() && found->second == this)
            maps->Permanent.erase(found);
    }
    m_hWnd = nullptr;
    return window;
}

BOOL CWnd::SubclassWindow(HWND window) {
    if (!Attach(window))
        return FALSE;
    m_pModuleState = AfxGetModuleState();
    PreSubclassWindow();
    auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    if (previous != &CWnd::AfxWndProc) {
        m_pfnSuper = previous;
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc));
    }
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND control = parent != nullptr ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return control != nullptr && SubclassWindow(control);
}

HWND CWnd::UnsubclassWindow() {
    if (m_hWnd == nullptr)
        return nullptr;
    if (m_pfnSuper != nullptr)
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
    if (m_hWnd != nullptr)
        return FALSE;
    ThreadMaps* maps = Maps();
    if (maps == nullptr)
        return FALSE;
    m_pModuleState = AfxGetModuleState();
    CWnd* outer = maps->Creating;
    maps->Creating = this;
    HWND window = CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, idOrMenu,
                                  AfxGetInstanceHandle(), param);
    maps->Creating = outer;
    if (window == nullptr) {
        if (m_hWnd != nullptr)
            Detach();
        return FALSE;
    }
    if (m_hWnd == nullptr)
        SubclassWindow(window); // a class of the system's: routed from here on
    return m_hWnd == window;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, LPVOID param) {
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent != nullptr ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr)
        return FALSE;
    return ::DestroyWindow(m_hWnd);
}

void CWnd::PostNcDestroy() {}

LRESULT CWnd::AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* object = AfxFindPermanent(window);
    ThreadMaps* maps = Maps();
    if (object == nullptr && maps != nullptr && maps->Creating != nullptr && maps->Creating->m_hWnd == nullptr) {
        object = maps->Creating;
        object->Attach(window);
    }
    if (object == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    DispatchScope scope;
    AFX_MAINTAIN_STATE2 state(object->m_pModuleState);
    MSG current{window, message, wParam, lParam, 0, {0, 0}};
    const MSG* outer = object->m_pCurrentMsg;
    object->m_pCurrentMsg = &current;
    LRESULT result = 0;
    if (message == WM_NCDESTROY) {
        result = object->WindowProc(message, wParam, lParam);
        WNDPROC super = object->m_pfnSuper;
        if (super != nullptr && reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == &CWnd::AfxWndProc)
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(super));
        object->m_pfnSuper = nullptr;
        object->m_pCurrentMsg = outer;
        object->Detach();
        object->PostNcDestroy();
        return result;
    }
    result = object->WindowProc(message, wParam, lParam);
    // The object may have been destroyed inside (a window that deletes itself).
    if (AfxFindPermanent(window) == object)
        object->m_pCurrentMsg = outer;
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper != nullptr)
        return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    if (m_pCurrentMsg == nullptr)
        return 0;
    return DefWindowProc(m_pCurrentMsg->message, m_pCurrentMsg->wParam, m_pCurrentMsg->lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_NOTIFY) {
        LRESULT notifyResult = 0;
        if (OnNotify(wParam, lParam, &notifyResult)) {
            *result = notifyResult;
            return TRUE;
        }
        return FALSE;
    }
    const AFX_MSGMAP_ENTRY* entry = message >= 0xC000 && message <= 0xFFFF ? FindEntry(message, AfxRegistered, 0)
                                                                           : FindEntry(message, AfxMessage, 0);
    if (entry == nullptr)
        return FALSE;
    AFX_MSGCALL call{message, wParam, lParam, 0, 0, nullptr, nullptr};
    if (!entry->pfn(this, call))
        return FALSE;
    *result = call.Result;
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // A control's own map sees its notification first.
    if (lParam != 0) {
        CWnd* child = AfxFindPermanent(reinterpret_cast<HWND>(lParam));
        if (child != nullptr && child != this) {
            if (const AFX_MSGMAP_ENTRY* entry = child->FindEntry(code, AfxCommandReflect, 0)) {
                AFX_MSGCALL call{WM_COMMAND, wParam, lParam, 0, id, nullptr, nullptr};
                AFX_MAINTAIN_STATE2 state(child->m_pModuleState);
                if (entry->pfn(child, call) && call.Result != 0)
                    return TRUE;
            }
        }
    }
    // Menus and accelerators (0, 1) and buttons clicked (BN_CLICKED is 0) are commands.
    if (code == 0 || code == 1)
        return OnCmdMsg(id, CN_COMMAND, nullptr, nullptr);
    return FALSE;
}

BOOL CWnd::ReflectChildNotify(UINT, WPARAM, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    CWnd* child = AfxFindPermanent(header->hwndFrom);
    if (child == nullptr || child == this)
        return FALSE;
    const AFX_MSGMAP_ENTRY* entry = child->FindEntry(header->code, AfxNotifyReflect, 0);
    if (entry == nullptr)
        return FALSE;
    AFX_MSGCALL call{WM_NOTIFY, 0, lParam, 0, static_cast<UINT>(header->idFrom), header, result};
    AFX_MAINTAIN_STATE2 state(child->m_pModuleState);
    return entry->pfn(child, call);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr)
        return FALSE;
    if (ReflectChildNotify(WM_NOTIFY, 0, lParam, result))
        return TRUE;
    const UINT id = static_cast<UINT>(header->idFrom);
    const AFX_MSGMAP_ENTRY* entry = FindEntry(header->code, AfxNotify, id);
    if (entry == nullptr)
        entry = FindEntry(header->code, AfxNotifyRange, id);
    if (entry == nullptr)
        return FALSE;
    AFX_MSGCALL call{WM_NOTIFY, 0, lParam, 0, id, header, result};
    return entry->pfn(this, call);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    try {
        DoDataExchange(&exchange);
    } catch (const CException&) {
        return FALSE;
    }
    return TRUE;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.m_hWnd != nullptr)
        return;
    HWND item = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (item == nullptr || !control.SubclassWindow(item))
        AfxThrowResourceException();
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    HWND item = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (item == nullptr)
        AfxThrowResourceException();
    if (dx->m_bSaveAndValidate) {
        std::u16string text(static_cast<size_t>(GetWindowTextLengthW(item)) + 1, u'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
        value = CString(std::move(text));
    } else {
        SetWindowTextW(item, value);
    }
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return SendMessageW(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return PostMessageW(m_hWnd, message, wParam, lParam);
}
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetOwner() const { return m_hWndOwner != nullptr ? FromHandle(m_hWndOwner) : GetParent(); }
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::MoveWindow(const RECT& rect, BOOL repaint) {
    ::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}
BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int width, int height, UINT flags) {
    return ::SetWindowPos(m_hWnd, after != nullptr ? after->m_hWnd : nullptr, x, y, width, height, flags);
}
void CWnd::GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::ScreenToClient(POINT* point) const { ::ScreenToClient(m_hWnd, point); }
void CWnd::ClientToScreen(POINT* point) const { ::ClientToScreen(m_hWnd, point); }
void CWnd::SetWindowText(LPCTSTR text) { SetWindowTextW(m_hWnd, text); }
void CWnd::GetWindowText(CString& text) const {
    std::u16string buffer(static_cast<size_t>(GetWindowTextLengthW(m_hWnd)) + 1, u'\0');
    buffer.resize(static_cast<size_t>(GetWindowTextW(m_hWnd, buffer.data(), static_cast<int>(buffer.size()))));
    text = CString(std::move(buffer));
}
int CWnd::GetWindowTextLength() const { return GetWindowTextLengthW(m_hWnd); }
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(const RECT* rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
BOOL CWnd::RedrawWindow(const RECT* rect, void*, UINT flags) { return ::RedrawWindow(m_hWnd, rect, nullptr, flags); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    const DWORD style = GetStyle();
    const DWORD changed = (style & ~remove) | add;
    if (changed == style)
        return FALSE;
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
    if (flags != 0)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC procedure) {
    return ::SetTimer(m_hWnd, id, elapse, procedure);
}
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
void CWnd::SetFont(HFONT font, BOOL redraw) {
    SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}
HFONT CWnd::GetFont() const { return reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)); }

int CWnd::OnCreate(CREATESTRUCTW*) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(HDC) { return static_cast<BOOL>(Default()); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CWnd*) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnSettingChange(UINT, LPCTSTR) { Default(); }

LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    static std::mutex lock;
    static std::set<std::u16string> names;
    std::lock_guard guard(lock);
    char buffer[96];
    snprintf(buffer, sizeof buffer, "Afx:%x:%llx:%llx:%llx", classStyle,
             static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(cursor)),
             static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(background)),
             static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(icon)));
    std::u16string name(buffer, buffer + strlen(buffer));
    auto [at, added] = names.insert(name);
    if (added) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = classStyle;
        windowClass.lpfnWndProc = &CWnd::AfxWndProc;
        windowClass.hCursor = cursor;
        windowClass.hbrBackground = background;
        windowClass.hIcon = icon;
        windowClass.lpszClassName = at->c_str();
        if (RegisterClassExW(&windowClass) == 0) {
            names.erase(at);
            AfxThrowResourceException();
        }
    }
    return at->c_str();
}
