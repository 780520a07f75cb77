/*
 * Runs the start-up window on a worker thread of its own, showing progress, errors and the log-in
 * forms while other threads report to it or wait for it. The public setters post their work to
 * that worker, so the controls are touched only there. PromptForLogin posts the prompt and blocks
 * on m_loginEvent, which a successful log-in, a cancel or Close sets once m_user is filled or
 * emptied. Close takes the window down and moves the worker from m_thread to m_endedThread, both
 * guarded by m_threadLock; from then on posted work is dropped.
 */
#include "LaunchInstanceImpl.h"

#include "ShellOpen.h"

#include <Core/StringFormat.h>
#include <Core/Utf.h>
#include <Data/JsonDocument.h>
#include <Outside/User/CommCtrl.h>
#include <Outside/User/Controls.h>
#include <Outside/User/User.h>
#include <Outside/User/WindowText.h>
#include <Platform/Logger.h>
#include <Platform/ProgramInfo.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Tarsel/Json/ConfigurationJson.h>
#include <Tarsel/Modules/Authorization/Windows.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace Arb::impl {

namespace {

using Platform::Logger::LevelError;
using Platform::Logger::LevelWarn;
using Platform::Logger::LogRecord;
namespace Helpers = Platform::Windows::Threading::ThreadHelpers;

constexpr const char* RequiredLogin = "🔑 Stanje: Potrebna je prijava v sistem";
// Shown in the password box in place of a remembered password. The real one stays in the
// credential store until Login reads it.
constexpr const char* Placeholder = "**********";
constexpr std::uint16_t LogoBitmap = 113;
constexpr std::uint16_t WindowIcon = 105;

std::u16string Wide(const std::string& text) { return Core::Utf::ToUtf16(text); }

std::string TextOf(HWND window) { return Core::Utf::ToUtf8(Outside::WindowText(window)); }

// Signs in with the Windows account through the security package named in the settings. The wait
// blocks the calling thread, and a failure leaves as an exception, which LoginWindowsUser turns
// into a message.
Tarsel::User WindowsAccountLogin(Tarsel::ITarselServices& services,
                                 const Tarsel::AuthenticationConfiguration& settings) {
    namespace Windows = Tarsel::Modules::Authorization::Windows;
    const auto package = Windows::FindSecurityPackage(settings.securityPackage);
    const auto credentials = Windows::CreateCredentials(package, Tarsel::CredentialUse::Outbound);
    const auto task = services.AuthenticateUser(credentials, settings.servicePrincipalName);
    task.WaitAlertable();
    return Tarsel::Json::ToUser(Data::JsonDocument(task.GetValue()));
}

} // namespace

LaunchHooks DefaultLaunchHooks() {
    LaunchHooks hooks;
    hooks.Clock = [] { return std::chrono::system_clock::now(); };
    hooks.OpenFile = [](const std::string& path) { ShellOpen(path); };
    hooks.WindowsLogin = &WindowsAccountLogin;
    return hooks;
}

LaunchInstanceImpl::LaunchInstanceImpl() : LaunchInstanceImpl(DefaultLaunchHooks()) {}

// Hooks left empty get their defaults, so the other methods call them without a check. This has to
// be done before the worker starts, because its first job already uses Clock.
LaunchInstanceImpl::LaunchInstanceImpl(LaunchHooks hooks) : m_hooks(std::move(hooks)) {
    const LaunchHooks defaults = DefaultLaunchHooks();
    if (!m_hooks.Clock)
        m_hooks.Clock = defaults.Clock;
    if (!m_hooks.OpenFile)
        m_hooks.OpenFile = defaults.OpenFile;
    if (!m_hooks.WindowsLogin)
        m_hooks.WindowsLogin = defaults.WindowsLogin;
    m_thread =
        Core::MakeObject<Platform::Threading::impl::ThreadWorker>("Launch screen thread", true, Helpers::Infinite);
    // This one job lasts as long as the window: Initialize returns only after the modal loop has
    // ended.
    m_thread->PostVoid([this] {
        // Whatever ends the window, a waiter in WaitForClose learns it here.
        struct Ended {
            LaunchInstanceImpl* Self;
            ~Ended() { Self->m_threadEnded.Set(); }
        } ended{this};
        try {
            Initialize();
        } catch (const std::exception& e) {
            // The window may be half built here. Close copes with that, and it also sets
            // m_loginEvent, so a caller in PromptForLogin is not left waiting for a window that
            // never came up.
            LogRecord(LevelError, "Arb::impl::LaunchInstanceImpl::Initialize", __FILE__, __LINE__, "%s", e.what());
            Close();
        }
    });
}

LaunchInstanceImpl::~LaunchInstanceImpl() {
    // Work posted to the closed window's worker holds it until it has run; were the last of it
    // to let go of the worker, the worker would end on its own thread and leave that thread to
    // run on while the process ends. Once nothing of it is pending, it goes here and is joined.
    Platform::Threading::ThreadWorker ended;
    {
        // Only the pointer is taken under the lock; the wait below runs without it, so that
        // pending work which needs the lock can finish.
        std::lock_guard lock(m_threadLock);
        ended = m_endedThread;
    }
    // Nothing to wait for if Close has not ended a worker. On the worker's own thread the wait
    // would be for itself.
    if (!ended || ended->GetThreadId() == ZRSystem_GetCurrentThreadId())
        return;
    // Limited to ten seconds, after which destruction goes on even with work still pending. The
    // steady clock keeps the limit right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ended->GetPendingCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The lock is held over both the check and the post, so Close cannot stop the worker between them.
// After Close the work is dropped without a word to the caller.
void LaunchInstanceImpl::Post(std::function<void()> work) {
    std::lock_guard lock(m_threadLock);
    if (m_thread)
        m_thread->PostVoid(std::move(work));
}

// Returns false, with the work not run, once the window has been closed.
bool LaunchInstanceImpl::RunOnLaunchThread(std::function<void()> work) {
    Platform::Threading::AsyncTask task;
    {
        std::lock_guard lock(m_threadLock);
        if (!m_thread)
            return false;
        task = m_thread->PostVoid(std::move(work));
    }
    // Waits with the lock released: the work may call Close, which takes the same lock on the
    // other thread, and neither side would get any further.
    task.Wait();
    return true;
}

// An empty control is skipped, so an update that runs after Close has emptied the controls does
// nothing.
void LaunchInstanceImpl::SetText(const std::optional<UI::HwndControl>& control, const std::string& text) {
    if (control)
        SetWindowTextW(control->GetHandle(), Wide(text).c_str());
}

void LaunchInstanceImpl::Show(const std::optional<UI::HwndControl>& control, bool show) {
    if (control)
        ShowWindow(control->GetHandle(), show ? SW_SHOW : SW_HIDE);
}

void LaunchInstanceImpl::SetProgressMessage(const std::string& text) {
    // The text is captured by value, since the job may run after the caller's string is gone.
    Post([this, text] { SetText(m_statusLine, text); });
}

void LaunchInstanceImpl::SetServer(const std::string& text) {
    Post([this, text] { SetText(m_serverLine, text); });
}

void LaunchInstanceImpl::SetDatabase(const std::string& text) {
    Post([this, text] { SetText(m_databaseLine, text); });
}

void LaunchInstanceImpl::SetErrorMessage(const std::string& text) {
    Post([this, text] { ShowError(text); });
}

// Turns the window from progress to error: the bar goes and the finish button appears, so the user
// can read the text before closing. The details button joins it only if m_detailsAvailable is set.
void LaunchInstanceImpl::ShowError(const std::string& text) {
    if (!m_statusLine)
        return;
    SetText(m_statusLine, text);
    Show(m_progressBar, false);
    Show(m_finishButton, true);
    if (m_detailsAvailable)
        Show(m_detailsButton, true);
    Arrange();
}

void LaunchInstanceImpl::Complete() {
    // Posted rather than called, because the quit message in Close must reach the thread that runs
    // the modal loop.
    Post([this] { Close(); });
}

// Waits for the end of the worker's first job, which comes later than Close: Close may run in a
// handler inside the modal loop, and Initialize still has to return from it.
void LaunchInstanceImpl::WaitForClose() {
    {
        std::lock_guard lock(m_threadLock);
        if (!m_thread && !m_endedThread)
            return;
    }
    Helpers::WaitForSingleObject(m_threadEnded, Helpers::Infinite, false, false);
}

void LaunchInstanceImpl::Initialize() {
    // Must come before the window is created, because a window takes its DPI awareness from the
    // thread at that moment.
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    m_icon = UI::Icon(WindowIcon);
    m_logoBitmap = UI::Bitmap(LogoBitmap);

    const std::u16string title =
        Wide(LaunchWindowTitle(GetProgramVersion(Platform::Application::IsPackaged(), m_hooks.Clock())));
    auto windowClass = Core::MakeObject<UI::impl::WindowClassImpl>(u"SplashScreenClass", RGB(255, 255, 255),
                                                                   Core::Ptr<Core::IObject>(m_icon));
    m_window = Core::MakeObject<UI::impl::WindowImpl>();
    m_window->CreateEx(0, Core::Ptr<Core::IObject>(windowClass), title, WS_CAPTION, 0, 0, 1000, 500, nullptr);
    const int dpi = m_window->GetDpi();
    // The size is meant for 96 dpi and scaled to the window's own: at 144 dpi it becomes 1500 by
    // 750. Multiplying first matters in integers, as 144 / 96 alone would give 1.
    m_window->SetSize(1000 * dpi / 96, 500 * dpi / 96);
    // Centred on the primary screen.
    RECT screen{};
    // If the desktop gives no usable rectangle, the window stays where it was created.
    if (GetWindowRect(GetDesktopWindow(), &screen) && screen.right > screen.left)
        m_window->CenterAt((screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2);
    m_handle = m_window->GetHandle();

    m_window->AddMessageHandler(WM_CLOSE, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        Close();
        return false;
    });
    m_window->AddMessageHandler(
        WM_COMMAND, [this](HWND, WPARAM wParam, LPARAM, LRESULT&) { return OnAccountFieldNotification(wParam); });
    m_window->SetColors(RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255));

    BuildControls();
    BuildLayouts();

    for (const auto* hidden : {&m_finishButton, &m_loginButton, &m_cancelButton, &m_detailsButton, &m_backButton})
        Show(*hidden, false);
    SetText(m_statusLine, "Nalaganje...");

    m_window->Show(SW_SHOW);
    Arrange();
    // Close moves m_window away while the loop is running, so a local reference keeps the object
    // alive until ShowModal has returned.
    const Core::Ptr<UI::impl::WindowImpl> window = m_window;
    window->ShowModal(true, true);
    // The loop is over and no handler is on the stack, so the reference Close put aside can go.
    m_closedWindow = {};
}

// Creates the controls in a fixed order, starts the progress bar and binds the commands.
// BuildLayouts uses these controls without a check, so it has to run afterwards.
void LaunchInstanceImpl::BuildControls() {
    const HWND parent = m_window->GetHandle();
    auto make = [&](int kind, int id, const std::string& text, DWORD style) {
        // The window's next free id is the one the table gives.
        m_window->NextControlId();
        return UI::HwndControl(kind, parent, Wide(text), id, style);
    };
    m_progressBar.emplace(make(UI::ProgressBar, ProgressBarId, "", PBS_MARQUEE));
    m_serverLine.emplace(make(UI::Static, ServerLineId, "", 0));
    m_promptLine.emplace(make(UI::Static, PromptLineId, "", 0));
    m_databaseLine.emplace(make(UI::Static, DatabaseLineId, "", 0));
    m_logo.emplace(make(UI::Static, LogoId, "", SS_BITMAP | SS_CENTERIMAGE));
    m_statusLine.emplace(make(UI::Static, StatusLineId, "", SS_CENTER));
    m_userNameCaption.emplace(make(UI::Static, UserNameCaptionId, "👤 Uporabniško ime", 0));
    m_passwordCaption.emplace(make(UI::Static, PasswordCaptionId, "🔑 Geslo", 0));
    m_cancelButton.emplace(make(UI::Button, CancelButtonId, "❌ Prekliči", WS_TABSTOP));
    m_loginButton.emplace(make(UI::Button, LoginButtonId, "🔑 Prijava", WS_TABSTOP));
    m_finishButton.emplace(make(UI::Button, FinishButtonId, "🗙 Končaj", WS_TABSTOP));
    m_backButton.emplace(make(UI::Button, BackButtonId, "Nazaj", WS_TABSTOP));
    m_detailsButton.emplace(make(UI::Button, DetailsButtonId, "📄 Podrobnosti", WS_TABSTOP));
    m_deleteButton.emplace(make(UI::Button, DeleteButtonId, "X", 0));
    m_windowsAccountButton.emplace(make(UI::Button, WindowsAccountButtonId, "🔑 Prijava z računom Windows", 0));
    m_otherAccountButton.emplace(make(UI::Button, OtherAccountButtonId, "Prijava z drugim računom", 0));
    // BS_CHECKBOX does not change its own mark on a click; ToggleRememberMe does that from the
    // command handler.
    m_rememberMeBox.emplace(make(UI::Button, RememberMeBoxId, "Zapomni si me", BS_CHECKBOX | WS_TABSTOP));
    m_passwordBox.emplace(make(UI::Edit, PasswordBoxId, "", ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP));
    // The combo box is not created through make, so its id is taken from the window's counter by
    // hand.
    m_window->NextControlId();
    m_userNameBox.emplace(
        UI::CreateComboBox({}, 1, UI::Control(m_window), UserNameBoxId, m_window->GetFont().GetRaw()));

    SendMessageW(m_progressBar->GetHandle(), PBM_SETMARQUEE, TRUE, 0);
    SendMessageW(m_progressBar->GetHandle(), PBM_SETBARCOLOR, 0, RGB(0, 128, 0));
    SendMessageW(m_progressBar->GetHandle(), PBM_SETBKCOLOR, 0, RGB(255, 255, 255));
    // The static control shows the bitmap without owning it, so m_logoBitmap has to stay alive as
    // long as the control does.
    SendMessageW(m_logo->GetHandle(), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_logoBitmap->GetHandle()));

    m_window->AddCommandHandler(DeleteButtonId, [this] { DeleteRememberedAccount(); });
    m_window->AddCommandHandler(WindowsAccountButtonId, [this] { LoginWindowsUser(); });
    m_window->AddCommandHandler(OtherAccountButtonId, [this] { ShowOtherAccountForm(); });
    m_window->AddCommandHandler(FinishButtonId, [this] { Close(); });
    m_window->AddCommandHandler(BackButtonId, [this] { GoBack(); });
    // The path is read at the click, not now, so one set later is still the one opened.
    m_window->AddCommandHandler(DetailsButtonId, [this] { m_hooks.OpenFile(m_logFilePath); });
    m_window->AddCommandHandler(CancelButtonId, [this] { CancelLogin(); });
    m_window->AddCommandHandler(LoginButtonId, [this] { Login(); });
    m_window->AddCommandHandler(RememberMeBoxId, [this] { ToggleRememberMe(); });
    m_window->AddCommandHandler(IDOK, [this] {
        // Only the shown form is sent: the hidden one may hold anything, also with the
        // user-name log-in off.
        if (m_services && m_userForm && (*m_userForm)->IsVisible())
            Login();
    });
    // With the finish button on screen, cancelling closes the window; during a prompt it cancels
    // the log-in. In plain progress it does nothing, so start-up cannot be dismissed this way.
    m_window->AddCommandHandler(IDCANCEL, [this] {
        if (m_finishButton && IsWindowVisible(m_finishButton->GetHandle()))
            Close();
        else if (m_services)
            CancelLogin();
    });
}

void LaunchInstanceImpl::BuildLayouts() {
    using UI::Scaled;
    m_userForm.emplace(UI::Vertical);
    UI::StackLayout nameRow(UI::Horizontal);
    nameRow->AddWindow(m_userNameBox->GetHandle());
    nameRow->AddWindowSized(m_deleteButton->GetHandle(), Scaled, 25);
    (*m_userForm)->AddWindowSized(m_userNameCaption->GetHandle(), Scaled, 25);
    (*m_userForm)->AddLayoutSized(nameRow, Scaled, 25);
    (*m_userForm)->AddWindowSized(m_passwordCaption->GetHandle(), Scaled, 25);
    (*m_userForm)->AddWindowSized(m_passwordBox->GetHandle(), Scaled, 25);
    (*m_userForm)->AddWindowSized(m_rememberMeBox->GetHandle(), Scaled, 25);
    (*m_userForm)->SetMargins(0, 0, 200, 0);

    m_accountButtons.emplace(UI::Vertical);
    (*m_accountButtons)->AddWindowSized(m_windowsAccountButton->GetHandle(), Scaled, 25);
    (*m_accountButtons)->AddWindowSized(m_otherAccountButton->GetHandle(), Scaled, 25);
    (*m_accountButtons)->SetMargins(0, 0, 200, 0);

    UI::StackLayout information(UI::Vertical);
    information->AddLayoutSized(Core::MakeObject<UI::impl::EmptyLayoutImpl>(), Scaled, 45);
    information->AddWindowSized(m_serverLine->GetHandle(), Scaled, 40);
    information->AddWindowSized(m_promptLine->GetHandle(), Scaled, 40);
    information->AddWindowSized(m_databaseLine->GetHandle(), Scaled, 40);
    // The form and the account buttons are neighbours in one column, and the log-in steps show at
    // most one of them at a time.
    information->AddLayoutSized(*m_userForm, Scaled, 100);
    information->AddLayoutSized(*m_accountButtons, Scaled, 100);

    m_topRow.emplace(UI::Horizontal);
    (*m_topRow)->AddWindow(m_logo->GetHandle());
    (*m_topRow)->AddLayout(information);

    UI::StackLayout buttons(UI::Horizontal);
    for (const auto* button : {&m_finishButton, &m_detailsButton, &m_cancelButton, &m_backButton, &m_loginButton})
        buttons->AddWindow((*button)->GetHandle());

    m_mainLayout.emplace(UI::Control(m_window), UI::Vertical);
    (*m_mainLayout)->AddLayout(*m_topRow);
    (*m_mainLayout)->AddWindowSized(m_statusLine->GetHandle(), Scaled, 30);
    (*m_mainLayout)->AddLayoutSized(buttons, Scaled, 30);
    (*m_mainLayout)->AddWindowSized(m_progressBar->GetHandle(), Scaled, 5);

    (*m_userForm)->SetVisible(false);
    (*m_accountButtons)->SetVisible(false);
    // Hiding a layout and hiding its windows are separate steps in this class. A view change has
    // to deal with both, as Prompt, GoBack and ShowOtherAccountForm do.
    for (const auto* control : {&m_userNameCaption, &m_userNameBox, &m_deleteButton, &m_passwordCaption, &m_passwordBox,
                                &m_rememberMeBox, &m_windowsAccountButton, &m_otherAccountButton})
        Show(*control, false);
}

void LaunchInstanceImpl::Arrange() {
    if (m_mainLayout)
        (*m_mainLayout)->Update();
}

// May be called more than once and from several places: the close box, the finish button, Complete
// and a failed Initialize. The second time m_window and m_thread are empty, and only the log-in
// state is cleared again.
void LaunchInstanceImpl::Close() {
    if (m_window) {
        m_handle = nullptr;
        // Emptying the controls also marks the window as closed: SetText and Show skip them, and
        // ShowError, Prompt and Login return early.
        for (auto* control : {&m_progressBar, &m_serverLine, &m_promptLine, &m_databaseLine, &m_statusLine,
                              &m_userNameCaption, &m_passwordCaption, &m_userNameBox, &m_passwordBox, &m_rememberMeBox,
                              &m_logo, &m_deleteButton, &m_windowsAccountButton, &m_otherAccountButton, &m_loginButton,
                              &m_cancelButton, &m_backButton, &m_finishButton, &m_detailsButton})
            control->reset();
        m_mainLayout.reset();
        m_topRow.reset();
        m_userForm.reset();
        m_accountButtons.reset();
        // The window object lives until its modal loop has returned: Close may run inside one
        // of its own handlers.
        m_closedWindow = std::move(m_window);
        ShowWindow(m_closedWindow->GetHandle(), SW_HIDE);
        // Ends the modal loop of this thread.
        PostQuitMessage(0);
    }
    {
        std::lock_guard lock(m_threadLock);
        if (m_thread) {
            m_thread->Stop();
            // Kept rather than released, since this code may be running on that very worker. The
            // destructor waits for its pending work.
            m_endedThread = std::move(m_thread);
        }
    }
    m_user = {};
    m_services = {};
    // Set after m_user has been cleared, so a caller waiting in PromptForLogin wakes to an empty
    // user, the same answer as after a cancel.
    m_loginEvent.Set();
}

// The prompt.

Tarsel::User LaunchInstanceImpl::PromptForLogin(const Core::Ptr<Tarsel::ITarselServices>& services,
                                                Tarsel::AuthenticationConfiguration& settings) {
    {
        // An empty user comes back at once if the window is already closed. The check and the post
        // share one lock; a Close that follows sets m_loginEvent and so ends the wait below.
        std::lock_guard lock(m_threadLock);
        if (!m_thread)
            return {};
        m_thread->PostVoid([this, services, settings] { Prompt(services, settings); });
    }
    Helpers::WaitForSingleObject(m_loginEvent, Helpers::Infinite, true, true);
    // m_user belongs to the launch thread until the event is set. Each path that sets the event
    // fills or empties m_user first, so it can be taken here without a lock.
    Tarsel::User user = std::move(m_user);
    m_user = {};
    m_services = {};
    return user;
}

void LaunchInstanceImpl::Prompt(Core::Ptr<Tarsel::ITarselServices> services,
                                Tarsel::AuthenticationConfiguration settings) {
    // The controls are gone after Close, which has itself released the waiting caller, so nothing
    // needs to be signalled here.
    if (!m_statusLine)
        return;
    SetText(m_statusLine, RequiredLogin);
    // A set m_services means that a prompt is open. Login, LoginWindowsUser and the IDOK and
    // IDCANCEL handlers test it before they act.
    m_services = std::move(services);
    m_settings = std::move(settings);
    Show(m_progressBar, false);
    (*m_accountButtons)->SetVisible(true);
    Show(m_windowsAccountButton, true);
    Show(m_otherAccountButton, true);
    Show(m_backButton, false);
    (*m_userForm)->SetVisible(false);
    for (const auto* control :
         {&m_userNameCaption, &m_userNameBox, &m_deleteButton, &m_passwordCaption, &m_passwordBox, &m_rememberMeBox})
        Show(*control, false);
    Show(m_cancelButton, true);
    // A way of signing in that the settings turn off keeps its button in view but greyed out.
    EnableWindow(m_windowsAccountButton->GetHandle(), m_settings.negotiateAuthentication ? TRUE : FALSE);
    EnableWindow(m_otherAccountButton->GetHandle(), m_settings.basicAuthentication ? TRUE : FALSE);
    Arrange();
}

void LaunchInstanceImpl::SignedIn(Tarsel::User user) {
    m_user = std::move(user);
    Show(m_progressBar, true);
    SetText(m_promptLine, Core::StringFormat("✔️ Pozdravljeni %s", m_user->GetFullName().c_str()));
}

// The user sees the general status, while the exact reason goes to the log, which the details
// button opens. m_loginEvent is left alone, so the prompt stays open for another try.
void LaunchInstanceImpl::FailedLogin(const char* status, const std::exception& error) {
    SetText(m_statusLine, status);
    LogRecord(LevelError, "Arb::impl::LaunchInstanceImpl::Login", __FILE__, __LINE__,
              "Failed to login due following error: %s", error.what());
    Show(m_detailsButton, true);
    Arrange();
}

void LaunchInstanceImpl::LoginWindowsUser() {
    if (!m_services)
        return;
    try {
        SignedIn(m_hooks.WindowsLogin(*m_services, m_settings));
        SetText(m_statusLine, "🔑 Prijava uspela");
        for (const auto* control :
             {&m_loginButton, &m_cancelButton, &m_windowsAccountButton, &m_otherAccountButton, &m_detailsButton})
            Show(*control, false);
        (*m_accountButtons)->SetVisible(false);
        (*m_userForm)->SetVisible(false);
        Arrange();
        // Comes last, because the caller takes m_user and clears m_services as soon as it wakes.
        m_loginEvent.Set();
    } catch (const std::exception& e) {
        // SignedIn may have stored the user before a later step threw; a failed attempt must not
        // leave one behind.
        m_user = {};
        FailedLogin("❌ Napaka pri prijavi!", e);
    }
}

void LaunchInstanceImpl::ShowOtherAccountForm() {
    (*m_accountButtons)->SetVisible(false);
    Show(m_windowsAccountButton, false);
    Show(m_otherAccountButton, false);
    SetText(m_promptLine, "🔑 Vnesite uporabniško ime in geslo");
    Show(m_loginButton, true);
    Show(m_cancelButton, false);
    Show(m_backButton, true);
    Show(m_detailsButton, false);
    (*m_userForm)->SetVisible(true);
    for (const auto* control :
         {&m_userNameCaption, &m_userNameBox, &m_deleteButton, &m_passwordCaption, &m_passwordBox, &m_rememberMeBox})
        Show(*control, true);
    Arrange();
    // Looked up anew each time the form opens, for the service of this prompt. Targets and
    // UserNames run in parallel: entry i of the combo box belongs to entry i of both lists.
    RememberedAccounts accounts = FindRememberedAccounts(ServiceUrl());
    m_rememberedTargets = std::move(accounts.Targets);
    m_rememberedUserNames = std::move(accounts.UserNames);
    FillRememberedAccounts();
    ::SetFocus(m_userNameBox->GetHandle());
}

void LaunchInstanceImpl::FillRememberedAccounts() {
    UI::SetComboBoxItems(*m_userNameBox, m_rememberedUserNames);
    if (!m_rememberedUserNames.empty()) {
        SendMessageW(m_userNameBox->GetHandle(), CB_SETCURSEL, 0, 0);
        SetText(m_passwordBox, Placeholder);
    }
    // What the password box holds now was not typed by the user, so its first focus clears it.
    m_passwordMasked = true;
}

void LaunchInstanceImpl::GoBack() {
    SetText(m_statusLine, RequiredLogin);
    Show(m_progressBar, false);
    (*m_accountButtons)->SetVisible(true);
    Show(m_windowsAccountButton, true);
    Show(m_otherAccountButton, true);
    Show(m_loginButton, false);
    (*m_userForm)->SetVisible(false);
    for (const auto* control :
         {&m_userNameCaption, &m_userNameBox, &m_deleteButton, &m_passwordCaption, &m_passwordBox, &m_rememberMeBox})
        Show(*control, false);
    Show(m_cancelButton, true);
    Show(m_backButton, false);
    Arrange();
}

// Ends the prompt without a user, and PromptForLogin then returns an empty one. The window stays
// open with its progress bar; closing it is left to the caller.
void LaunchInstanceImpl::CancelLogin() {
    m_user = {};
    m_services = {};
    Show(m_progressBar, true);
    SetText(m_promptLine, "❌ Za vstop v aplikacijo je potrebna prijava");
    SetText(m_statusLine, "🔑 Prijava upela");
    Show(m_loginButton, false);
    Show(m_cancelButton, false);
    (*m_userForm)->SetVisible(false);
    (*m_accountButtons)->SetVisible(false);
    for (const auto* control : {&m_userNameCaption, &m_userNameBox, &m_deleteButton, &m_passwordCaption, &m_passwordBox,
                                &m_rememberMeBox, &m_windowsAccountButton, &m_otherAccountButton})
        Show(*control, false);
    Arrange();
    m_loginEvent.Set();
}

void LaunchInstanceImpl::DeleteRememberedAccount() {
    const HWND box = m_userNameBox->GetHandle();
    const LRESULT selected = SendMessageW(box, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives -1 when the name was typed rather than chosen from the list, and then
    // there is nothing to delete.
    if (selected < 0)
        return;
    const auto index = static_cast<std::size_t>(selected);
    SendMessageW(box, CB_DELETESTRING, static_cast<WPARAM>(selected), 0);
    if (index >= m_rememberedTargets.size())
        return;
    // Copied before the erase, which moves the later entries down: with three accounts, deleting
    // entry 1 puts the old entry 2 in its place. The combo box and both lists must lose the same
    // entry, or Login would read another account's password.
    const std::string target = m_rememberedTargets[index];
    m_rememberedTargets.erase(m_rememberedTargets.begin() + static_cast<std::ptrdiff_t>(index));
    m_rememberedUserNames.erase(m_rememberedUserNames.begin() + static_cast<std::ptrdiff_t>(index));
    DeleteCredentials(target);
    if (SendMessageW(box, CB_GETCOUNT, 0, 0) <= 0) {
        SetText(m_passwordBox, "");
        SetWindowTextW(box, u"");
    } else {
        SendMessageW(box, CB_SETCURSEL, 0, 0);
    }
}

void LaunchInstanceImpl::ToggleRememberMe() {
    SendMessageW(m_rememberMeBox->GetHandle(), BM_SETCHECK, IsChecked() ? BST_UNCHECKED : BST_CHECKED, 0);
}

bool LaunchInstanceImpl::IsChecked() const {
    return m_rememberMeBox && SendMessageW(m_rememberMeBox->GetHandle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Keeps track of whether the password box holds the placeholder or typed text. m_passwordMasked
// stands for the placeholder, m_passwordTyped for input by the user and m_userNameEdited for a
// name typed by hand; Login chooses its password from the last two. Each path returns false.
bool LaunchInstanceImpl::OnAccountFieldNotification(WPARAM wParam) {
    // Notifications can arrive while the controls are still being created, before both boxes
    // exist.
    if (!m_userNameBox || !m_passwordBox)
        return false;
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (id == UserNameBoxId && code == CBN_EDITCHANGE) {
        // The first change to the name drops the placeholder, which stood for another account's
        // password. Later keystrokes leave the password box alone.
        if (m_passwordMasked && !m_userNameEdited)
            SetText(m_passwordBox, "");
        m_userNameEdited = true;
    } else if (id == UserNameBoxId && code == CBN_SELCHANGE) {
        // Set before the text, because changing an edit control raises EN_CHANGE at once, and
        // unmasked that would count as typing.
        m_passwordMasked = true;
        SetText(m_passwordBox, Placeholder);
        m_passwordTyped = false;
        m_userNameEdited = false;
    } else if (id == PasswordBoxId && code == EN_SETFOCUS) {
        if (m_passwordMasked) {
            // Cleared while still masked, for the same reason: focus alone must not set
            // m_passwordTyped.
            SetText(m_passwordBox, "");
            m_passwordMasked = false;
        }
    } else if (id == PasswordBoxId && code == EN_CHANGE) {
        if (!m_passwordMasked)
            m_passwordTyped = true;
    }
    return false;
}

void LaunchInstanceImpl::Login() {
    if (!m_services || !m_userNameBox)
        return;
    const std::string userName = TextOf(m_userNameBox->GetHandle());
    try {
        Data::SecureString password;
        // The box is read if a password was typed, the name is empty or edited, or nothing is
        // remembered. Otherwise the box holds no password of the user's, and the stored one is
        // fetched by the selected entry.
        if (m_passwordTyped || m_rememberedTargets.empty() || userName.empty() || m_userNameEdited) {
            password = Data::SecureString(TextOf(m_passwordBox->GetHandle()));
        } else {
            const LRESULT selected = SendMessageW(m_userNameBox->GetHandle(), CB_GETCURSEL, 0, 0);
            // The selection is checked against the list before it is used as an index. The
            // exception ends in the handler below like any other failed log-in.
            if (selected < 0 || static_cast<std::size_t>(selected) >= m_rememberedTargets.size())
                throw std::runtime_error("No remembered account is selected");
            password = ReadCredentials(m_rememberedTargets[static_cast<std::size_t>(selected)]).Password;
        }
        const auto task = m_services->AuthenticateUser(userName, password.GetInterface());
        task.WaitAlertable();
        SignedIn(Tarsel::Json::ToUser(Data::JsonDocument(task.GetValue())));
        SetText(m_statusLine, "🔑 Prijava upela");
        for (const auto* control : {&m_loginButton, &m_cancelButton, &m_detailsButton, &m_backButton})
            Show(*control, false);
        (*m_userForm)->SetVisible(false);
        for (const auto* control : {&m_userNameCaption, &m_userNameBox, &m_deleteButton, &m_passwordCaption,
                                    &m_passwordBox, &m_rememberMeBox})
            Show(*control, false);
        Arrange();
        // Read while the prompt is still open, for the comparison with m_rememberMe after the
        // event.
        const bool ticked = IsChecked();
        // Has to run before the event: the woken caller clears m_services, and the service URL the
        // account is saved under comes from there.
        SaveRememberedCredentials(userName, password);
        m_loginEvent.Set();
        if (ticked != m_rememberMe) {
            // A try of its own, since the caller has already been released. In the outer handler a
            // failed write would clear m_user and report a wrong password for a log-in that
            // succeeded.
            try {
                WriteRememberMe(m_rememberMePath, ticked);
            } catch (const std::exception& e) {
                LogRecord(LevelWarn, "Arb::impl::LaunchInstanceImpl::Login", __FILE__, __LINE__, "%s", e.what());
            }
        }
    } catch (const std::exception& e) {
        m_user = {};
        FailedLogin("❌ Napačno uporabniško ime ali geslo. Poskusite ponovno!", e);
    }
}

void LaunchInstanceImpl::SaveRememberedCredentials(const std::string& userName, const Data::SecureString& password) {
    // Nothing is saved without a signed-in user or with the box unticked. Unticking does not
    // remove an account saved earlier; DeleteRememberedAccount does that.
    if (m_user.IsEmpty() || !IsChecked())
        return;
    // The sign-in stands even when the store refuses the account.
    try {
        // Saved under the same URL that ShowOtherAccountForm searches by, so the account is
        // offered again for this service only.
        SaveCredentials(userName, password, ServiceUrl());
    } catch (const std::exception& e) {
        LogRecord(LevelWarn, "Arb::impl::LaunchInstanceImpl::SaveRememberedCredentials", __FILE__, __LINE__,
                  "The account could not be remembered: %s", e.what());
    }
}

std::string LaunchInstanceImpl::ServiceUrl() const {
    // Empty when no prompt is open, as m_services is set only for the length of one.
    return m_services ? m_services->GetServiceUrl().url : std::string();
}

void LaunchInstanceImpl::SetRememberMePath(const std::string& folder) {
    // Runs on the launch thread, because it reads and sets the check box.
    Post([this, folder] {
        m_rememberMePath = RememberMeFile(folder);
        try {
            m_rememberMe = ReadRememberMe(m_rememberMePath, IsChecked());
        } catch (const std::exception& e) {
            // Not JSON: the box stays unticked and the file as it is.
            LogRecord(LevelWarn, "Arb::impl::LaunchInstanceImpl::SetRememberMePath", __FILE__, __LINE__, "%s",
                      e.what());
            m_rememberMe = false;
        }
        // The box may be gone if the window has closed meanwhile. m_rememberMe keeps the loaded
        // state, so Login writes the file only when the user has changed the tick.
        if (m_rememberMeBox)
            SendMessageW(m_rememberMeBox->GetHandle(), BM_SETCHECK, m_rememberMe ? BST_CHECKED : BST_UNCHECKED, 0);
    });
}

} // namespace Arb::impl
