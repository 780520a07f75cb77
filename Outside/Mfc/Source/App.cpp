// The application object and dialogs.

#include <Outside/Mfc/AfxWin.h>

// The application.

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

CWinApp::CWinApp(LPCTSTR appName) : m_appName(appName) {
    // A module's application is a static object of the module: its state is found by the
    // address; one made elsewhere belongs to the current state.
    MEMORY_BASIC_INFORMATION where{};
    AFX_MODULE_STATE* state = nullptr;
    if (VirtualQuery(this, &where, sizeof where) != 0)
        state = AfxFindModuleState(reinterpret_cast<HINSTANCE>(where.AllocationBase));
    if (state == nullptr)
        state = AfxGetModuleState();
    m_pModuleState = state;
    // The first application made for a state stays its current one; a later one in the same module
    // does not replace it.
    if (state->m_pCurrentWinApp == nullptr)
        state->m_pCurrentWinApp = this;
    m_hInstance = state->m_hCurrentInstanceHandle;
    // A null name stays null here instead of becoming an empty string. Otherwise m_pszAppName
    // points into m_appName, so it is good only as long as this object and that string are
    // unchanged.
    m_pszAppName = appName != nullptr ? m_appName.GetString() : nullptr;
    if (state->m_lpszCurrentAppName == nullptr)
        state->m_lpszCurrentAppName = m_pszAppName;
}

// Takes back what the constructor put into the state, which must therefore outlive the
// application.
CWinApp::~CWinApp() {
    if (m_pModuleState->m_pCurrentWinApp == this)
        m_pModuleState->m_pCurrentWinApp = nullptr;
    // Pointers are compared, not text: the state's name is cleared only if it is this object's own
    // string, which is about to go away.
    if (m_pModuleState->m_lpszCurrentAppName == m_pszAppName)
        m_pModuleState->m_lpszCurrentAppName = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

// Drops the temporary CWnd objects, so pointers to them must not be kept across an idle pass.
// FALSE asks Run for no further pass.
BOOL CWinApp::OnIdle(LONG) {
    CWnd::DeleteTempMap();
    return FALSE;
}

// Offers the message to the window it is for, then to each parent or owner above it. Handles
// without a permanent CWnd are passed over, and the first window that returns TRUE ends the
// search. A thread message has a null hwnd and goes straight to FALSE.
BOOL CWinApp::PreTranslateMessage(MSG* message) {
    for (HWND at = message->hwnd; at != nullptr; at = ::GetParent(at)) {
        if (CWnd* window = CWnd::FromHandlePermanent(at)) {
            if (window->PreTranslateMessage(message))
                return TRUE;
        }
    }
    return FALSE;
}

// Alternates between idle passes, made while the queue is empty, and waiting for one message at a
// time.
int CWinApp::Run() {
    AFX_MAINTAIN_STATE2 state(m_pModuleState);
    LONG idleCount = 0;
    bool idle = true;
    MSG message{};
    for (;;) {
        // The peek leaves the message in the queue, so GetMessageW below still receives it.
        while (idle && !PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++))
                idle = false;
        }
        // The result is 0 for WM_QUIT and -1 for an error, so testing it as a plain BOOL would
        // keep the loop running after an error.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1)
            break;
        if (!PreTranslateMessage(&message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Paints and timers come by themselves: they start no idle passes.
        if (message.message != WM_PAINT && message.message != WM_TIMER && message.message != WM_NULL) {
            // New input starts the idle passes again from count 0, which overrides of OnIdle can
            // treat as the first pass.
            idle = true;
            idleCount = 0;
        }
    }
    const int code = ExitInstance();
    // A nonzero ExitInstance result wins over the quit code: PostQuitMessage(3) with ExitInstance
    // 0 gives 3, with ExitInstance 5 it gives 5.
    return message.message == WM_QUIT && code == 0 ? static_cast<int>(message.wParam) : code;
}

// Dialogs.

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEW(templateId)), m_nIDHelp(templateId), m_pParentWnd(parent) {}

CDialog::CDialog(LPCTSTR templateName, CWnd* parent) : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

namespace {
// Looks only in the current resource module, so the result depends on the module state active at
// the call. The memory belongs to that module and is not freed by the caller.
const DLGTEMPLATE* FindTemplate(LPCTSTR name) {
    HINSTANCE instance = AfxGetResourceHandle();
    HRSRC resource = FindResourceW(instance, name, RT_DIALOG);
    if (resource == nullptr)
        return nullptr;
    return static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(instance, resource)));
}
} // namespace

// Ties the new window to its CDialog, passed as the creation parameter by DoModal and Create. The
// object must be attached before OnInitDialog runs, since that works on m_hWnd. Other messages get
// FALSE here, which leaves them to the default dialog handling.
INT_PTR CDialog::AfxDlgProc(HWND window, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_INITDIALOG)
        return FALSE;
    auto* dialog = reinterpret_cast<CDialog*>(lParam);
    if (dialog == nullptr || !dialog->SubclassWindow(window))
        return FALSE;
    AFX_MAINTAIN_STATE2 state(dialog->m_pModuleState);
    return dialog->OnInitDialog();
}

INT_PTR CDialog::DoModal() {
    const DLGTEMPLATE* dialogTemplate = FindTemplate(m_lpszTemplateName);
    if (dialogTemplate == nullptr)
        return -1;
    // Set before the window exists, because AfxDlgProc reads it while the window is being created.
    // The same holds for m_bModal, which EndDialog may need as early as OnInitDialog.
    m_pModuleState = AfxGetModuleState();
    m_bModal = TRUE;
    // Without a parent the application's main window owns the dialog.
    HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    if (owner == nullptr)
        if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd != nullptr)
            owner = app->m_pMainWnd->m_hWnd;
    const INT_PTR result = DialogBoxIndirectParamW(AfxGetResourceHandle(), dialogTemplate, owner, &CDialog::AfxDlgProc,
                                                   reinterpret_cast<LPARAM>(this));
    m_bModal = FALSE;
    // The window is gone once the modal call returns; letting go of the handle allows the same
    // object to be run again.
    if (m_hWnd != nullptr)
        Detach();
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_lpszTemplateName = MAKEINTRESOURCEW(templateId);
    m_pParentWnd = parent;
    const DLGTEMPLATE* dialogTemplate = FindTemplate(m_lpszTemplateName);
    if (dialogTemplate == nullptr)
        return FALSE;
    // Needed by AfxDlgProc during the creation call below. Unlike DoModal, a null parent is not
    // replaced by the main window.
    m_pModuleState = AfxGetModuleState();
    HWND window =
        CreateDialogIndirectParamW(AfxGetResourceHandle(), dialogTemplate, parent != nullptr ? parent->m_hWnd : nullptr,
                                   &CDialog::AfxDlgProc, reinterpret_cast<LPARAM>(this));
    // The handles match only if AfxDlgProc attached this object during creation.
    return window != nullptr && window == m_hWnd;
}

BOOL CDialog::OnInitDialog() {
    if (!UpdateData(FALSE))
        return FALSE;
    return TRUE;
}

// When UpdateData rejects the contents of the controls, the dialog stays open.
void CDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* message) {
    // A modal dialog's own loop does this already.
    if (m_bModal || m_hWnd == nullptr || message->message < WM_KEYDOWN || message->message > WM_SYSCHAR)
        return FALSE;
    // TRUE tells the message loop that the key was used up, such as Tab moving the focus, so it is
    // not dispatched a second time.
    return IsDialogMessageW(m_hWnd, message);
}

// A modeless dialog has no waiting caller: its window is destroyed and the result is dropped.
void CDialog::EndDialog(int result) {
    if (m_bModal)
        ::EndDialog(m_hWnd, result);
    else
        DestroyWindow();
}

IMPLEMENT_DYNAMIC(CDialogEx, CDialog)

CDialogEx::~CDialogEx() {
    if (m_backgroundBrush != nullptr)
        DeleteObject(m_backgroundBrush);
}

// CLR_INVALID removes the colour, after which WindowProc leaves all painting to CDialog. The brush
// belongs to this object, so the old one is deleted before it is replaced.
void CDialogEx::SetBackgroundColor(COLORREF color, BOOL repaint) {
    m_background = color;
    if (m_backgroundBrush != nullptr)
        DeleteObject(m_backgroundBrush);
    m_backgroundBrush = color != CLR_INVALID ? CreateSolidBrush(color) : nullptr;
    if (repaint && m_hWnd != nullptr)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

LRESULT CDialogEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_backgroundBrush != nullptr) {
        switch (message) {
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, m_backgroundBrush);
            // Nonzero reports the background as erased.
            return 1;
        }
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            // The text background must match the brush, or labels would show boxes of another
            // colour. The system does not free the returned brush, so one brush serves all these
            // messages.
            SetBkColor(reinterpret_cast<HDC>(wParam), m_background);
            return reinterpret_cast<LRESULT>(m_backgroundBrush);
        default: break;
        }
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
