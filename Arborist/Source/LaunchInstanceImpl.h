#pragma once

// The launch window: start-up progress, the server and database lines, the log-in prompt and
// the error the start-up may end with, on a thread of its own ("Launch screen thread").

#include <UI/ControlBase.h>
#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>
#include <UI/Window.h>

#include <Arb/LaunchInstance.h>
#include <Arb/LaunchSupport.h>
#include <Core/ObjectImpl.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/ThreadWorker.h>
#include <UI/Bitmap.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Arb::impl {

// The ids of the window's controls, given in the order they are created.
enum LaunchControlId : int {
    ProgressBarId = 12,
    ServerLineId,
    PromptLineId,
    DatabaseLineId,
    LogoId,
    StatusLineId,
    UserNameCaptionId,
    PasswordCaptionId,
    CancelButtonId,
    LoginButtonId,
    FinishButtonId,
    BackButtonId,
    DetailsButtonId,
    DeleteButtonId,
    WindowsAccountButtonId,
    OtherAccountButtonId,
    RememberMeBoxId,
    PasswordBoxId,
    UserNameBoxId,
};

// What lies outside the window: the clock of the title, the shell that opens the log file and
// the Windows account's sign-in.
struct LaunchHooks {
    std::function<std::chrono::system_clock::time_point()> Clock;
    std::function<void(const std::string&)> OpenFile;
    // Signs in with the account the program runs under; the user's document as JSON.
    std::function<Tarsel::User(Tarsel::ITarselServices&, const Tarsel::AuthenticationConfiguration&)> WindowsLogin;
};
LaunchHooks DefaultLaunchHooks();

class LaunchInstanceImpl final : public Core::impl::ObjectImpl<ILaunchInstance> {
public:
    LaunchInstanceImpl();
    explicit LaunchInstanceImpl(LaunchHooks hooks);

    void SetProgressMessage(const std::string& text) override;
    void SetServer(const std::string& text) override;
    void SetDatabase(const std::string& text) override;
    void SetErrorMessage(const std::string& text) override;
    void SetRememberMePath(const std::string& folder) override;
    Tarsel::User PromptForLogin(const Core::Ptr<Tarsel::ITarselServices>& services,
                                Tarsel::AuthenticationConfiguration& settings) override;
    void Complete() override;
    void SetLogFilePath(const std::string& path) override { m_logFilePath = path; }
    void SetDetailsAvailable(bool available) override { m_detailsAvailable = available; }
    void WaitForClose() override;
    // Null until the window exists and after it has closed.
    HWND GetWindowHandle() override { return m_handle.load(); }

    // Runs the work on the launch thread; false once the window has closed.
    bool RunOnLaunchThread(std::function<void()> work);

private:
    ~LaunchInstanceImpl() override;

    void Post(std::function<void()> work);
    void Initialize();
    void BuildControls();
    void BuildLayouts();
    void Close();
    void Arrange();
    void ShowError(const std::string& text);

    void Prompt(Core::Ptr<Tarsel::ITarselServices> services, Tarsel::AuthenticationConfiguration settings);
    void LoginWindowsUser();
    void Login();
    void ShowOtherAccountForm();
    void GoBack();
    void CancelLogin();
    void DeleteRememberedAccount();
    void FillRememberedAccounts();
    void ToggleRememberMe();
    bool OnAccountFieldNotification(WPARAM wParam);
    void SaveRememberedCredentials(const std::string& userName, const Data::SecureString& password);
    void SignedIn(Tarsel::User user);
    void FailedLogin(const char* status, const std::exception& error);
    std::string ServiceUrl() const;
    bool IsChecked() const;

    void SetText(const std::optional<UI::HwndControl>& control, const std::string& text);
    static void Show(const std::optional<UI::HwndControl>& control, bool show);

    LaunchHooks m_hooks;
    std::mutex m_threadLock;
    Platform::Threading::ThreadWorker m_thread;
    // Kept after the window closed, so that the worker ends on its own thread and is joined here.
    Platform::Threading::ThreadWorker m_endedThread;
    Platform::Threading::AlertableEvent m_loginEvent;
    Platform::Threading::AlertableEvent m_threadEnded;
    std::atomic<HWND> m_handle{nullptr};

    Core::Ptr<UI::impl::WindowImpl> m_window;
    Core::Ptr<UI::impl::WindowImpl> m_closedWindow;
    UI::Icon m_icon;
    UI::Bitmap m_logoBitmap;
    std::optional<UI::HwndControl> m_progressBar, m_statusLine, m_serverLine, m_databaseLine, m_promptLine, m_logo,
        m_userNameCaption, m_passwordCaption, m_userNameBox, m_passwordBox, m_rememberMeBox, m_deleteButton,
        m_windowsAccountButton, m_otherAccountButton, m_loginButton, m_cancelButton, m_backButton, m_finishButton,
        m_detailsButton;
    std::optional<UI::StackLayout> m_mainLayout, m_topRow, m_userForm, m_accountButtons;

    Tarsel::User m_user;
    Core::Ptr<Tarsel::ITarselServices> m_services;
    Tarsel::AuthenticationConfiguration m_settings;
    std::string m_rememberMePath;
    std::string m_logFilePath;
    std::vector<std::string> m_rememberedTargets;
    std::vector<std::string> m_rememberedUserNames;
    bool m_passwordTyped = false;
    bool m_passwordMasked = true;
    bool m_userNameEdited = false;
    bool m_rememberMe = false;
    std::atomic<bool> m_detailsAvailable{false};
};

} // namespace Arb::impl
