// The launch window on the offscreen window system, driven by its controls' ids: loading, the
// error state, the log-in prompt's states with the Tarsel stand-in, the password box's flags
// and the remembered accounts in a Secret Service of the suite's own.
#include "LaunchInstanceImpl.h"
#include "TarselServicesImpl.h"

#include <Core/Utf.h>
#include <Data/JsonDocument.h>
#include <Outside/User/Controls.h>
#include <Outside/User/User.h>
#include <Platform/Logger.h>
#include <Tarsel/Json/ConfigurationJson.h>
#include <ZrTesting/KdcServer.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/SessionKeyring.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

// X11's macros last.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

namespace {

using namespace Arb::impl;
using ::testing::HasSubstr;

// Returns an empty string for a file that is missing or can't be opened, without throwing. The
// polling at the end of the X server test counts on that, as it may read before the file holds its
// final text. Binary mode keeps the bytes as they are, so comparisons with expected JSON are
// exact.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces any earlier content. The stream is a temporary, destroyed at the end of the statement,
// so the text is flushed and the file closed before a window is told to read it.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// One launch window and what the tests ask of it, always on its own thread.
class Launch {
public:
    // Hooks the test leaves empty are filled in here, and the ones it sets are kept. The fixed
    // clock makes the title predictable: 1767606000 is 5 January 2026, hour 9, and the title test
    // expects "2026.1.5.9".
    explicit Launch(LaunchHooks hooks = {}) {
        if (!hooks.Clock)
            hooks.Clock = [] {
                // 2026-01-05 09:40 UTC.
                return std::chrono::system_clock::time_point(std::chrono::seconds(1767606000));
            };
        // Only records the path, so the details button starts no viewer during a test. The hook
        // holds this object's address, so a Launch has to stay where it was built.
        if (!hooks.OpenFile)
            hooks.OpenFile = [this](const std::string& path) { Opened.push_back(path); };
        // The hooks are moved in only after both defaults are set; the instance takes them at
        // construction.
        m_launch = Core::MakeObject<LaunchInstanceImpl>(std::move(hooks));
        // Initialize was posted first: anything after it finds the window built.
        Sync();
    }
    // Waiting for the close matters as much as asking for it: the window's thread may still call
    // the OpenFile hook, which writes to Opened. Tests that have already closed the window come
    // through here too, so both calls have to bear repeating.
    ~Launch() {
        m_launch->Complete();
        m_launch->WaitForClose();
    }

    // Gives tests the instance's own methods with an arrow, while the dot reaches the helpers
    // below: launch->SetServer(...) against launch.Text(...).
    LaunchInstanceImpl* operator->() const { return m_launch.operator->(); }

    // Runs on the launch thread; false once the window has closed.
    bool On(std::function<void(HWND)> work) {
        // The helpers pass closures that write to their own locals by reference and read them
        // right afterwards, so they depend on this call coming back only after the work has run.
        // With no window handle the work is skipped, and the helpers then return their starting
        // values: an empty string, an empty list or false.
        return m_launch->RunOnLaunchThread([this, work] {
            if (HWND window = m_launch->GetWindowHandle())
                work(window);
        });
    }
    // A barrier: an empty closure queued behind whatever was posted before it. Once it returns,
    // the effects of earlier posted calls can be checked.
    void Sync() {
        On([](HWND) {});
    }

    // The buffer has one place more than the length for the terminator GetWindowTextW writes, and
    // is then cut to the count actually copied. For "ana" the length is 3, the buffer 4, and the
    // result 3 again, so no trailing null gets into the comparison.
    std::string Text(int id) {
        std::string text;
        On([&](HWND window) {
            HWND control = GetDlgItem(window, id);
            const int length = GetWindowTextLengthW(control);
            std::u16string wide(static_cast<std::size_t>(length) + 1, u'\0');
            wide.resize(static_cast<std::size_t>(GetWindowTextW(control, wide.data(), length + 1)));
            text = Core::Utf::ToUtf8(wide);
        });
        return text;
    }
    // Unlike Text, this uses a fixed buffer: a title longer than 255 UTF-16 units would come back
    // cut off.
    std::string Title() {
        std::string text;
        On([&](HWND window) {
            char16_t wide[256] = {};
            GetWindowTextW(window, wide, 256);
            text = Core::Utf::ToUtf8(wide);
        });
        return text;
    }
    // Reads the control's own WS_VISIBLE bit. IsWindowVisible would also demand that every parent
    // be visible, and so would mix the state of the whole window into the answer for one control.
    bool Visible(int id) {
        bool visible = false;
        On([&](HWND window) { visible = (GetWindowLongPtrW(GetDlgItem(window, id), GWL_STYLE) & WS_VISIBLE) != 0; });
        return visible;
    }
    // Independent of Visible: the account choice shows both of its buttons even when the settings
    // disable them.
    bool Enabled(int id) {
        bool enabled = false;
        On([&](HWND window) { enabled = IsWindowEnabled(GetDlgItem(window, id)) != 0; });
        return enabled;
    }
    // Asks the control for its tick, not the saved file, so tests can compare the two separately.
    bool Checked() {
        bool checked = false;
        On([&](HWND window) {
            checked = SendMessageW(GetDlgItem(window, RememberMeBoxId), BM_GETCHECK, 0, 0) == BST_CHECKED;
        });
        return checked;
    }
    // A command as the control (or the dialog keys, ids 1 and 2) sends it.
    void Command(int id, int code = 0) {
        // The message is sent straight to the window, not through a click, so it arrives even if
        // the control is hidden or disabled. Tests use this to show that the window itself ignores
        // a command that doesn't fit its state. SendMessageW returns after the handler has, so the
        // result can be checked at once.
        On([&](HWND window) {
            SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
        });
    }
    void SetText(int id, const std::string& text) {
        On([&](HWND window) { SetWindowTextW(GetDlgItem(window, id), Core::Utf::ToUtf16(text).c_str()); });
    }
    // Typing into the password box: its text and the notification.
    void TypePassword(const std::string& text) {
        // The text goes in first because the handler of the notification should find the new
        // content in the box.
        SetText(PasswordBoxId, text);
        Command(PasswordBoxId, EN_CHANGE);
    }
    // Sets the text and then reports it as a combo box reports an edit by the user. Both happen in
    // one closure, so no other work for the window's thread comes between them.
    void EditUserName(const std::string& text) {
        On([&](HWND window) {
            HWND box = GetDlgItem(window, UserNameBoxId);
            SetWindowTextW(box, Core::Utf::ToUtf16(text).c_str());
            SendMessageW(window, WM_COMMAND, MAKEWPARAM(UserNameBoxId, CBN_EDITCHANGE), reinterpret_cast<LPARAM>(box));
        });
    }
    // CB_SETCURSEL changes the selection without notifying the parent, so CBN_SELCHANGE is sent by
    // hand. Without it the window would not learn of the new account and the password box would
    // keep its old content.
    void Select(int index) {
        On([&](HWND window) {
            HWND box = GetDlgItem(window, UserNameBoxId);
            SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
            SendMessageW(window, WM_COMMAND, MAKEWPARAM(UserNameBoxId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
        });
    }
    // Returns the names in the order of the list, which tests compare with the order of the stored
    // accounts. CB_GETLBTEXT is given no buffer size, so a name has to fit 255 UTF-16 units and
    // its terminator.
    std::vector<std::string> UserNames() {
        std::vector<std::string> names;
        On([&](HWND window) {
            HWND box = GetDlgItem(window, UserNameBoxId);
            const auto count = SendMessageW(box, CB_GETCOUNT, 0, 0);
            for (LRESULT i = 0; i < count; ++i) {
                char16_t item[256] = {};
                SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
                names.push_back(Core::Utf::ToUtf8(item));
            }
        });
        return names;
    }

    // The paths given to the default OpenFile hook, in order of the calls. It stays empty if a
    // test brings its own hook. Declared before m_launch, so it is destroyed after it.
    std::vector<std::string> Opened;

private:
    Core::Ptr<LaunchInstanceImpl> m_launch;
};

// The prompt on a thread of its own, as the start-up's main thread waits in it.
class PendingPrompt {
public:
    // The Launch is kept by reference and has to outlive the prompt, so tests declare it first.
    // The constructor normally returns with the prompt already on screen, which lets a test press
    // buttons straight away.
    PendingPrompt(Launch& launch, Core::Ptr<Tarsel::ITarselServices> services,
                  Tarsel::AuthenticationConfiguration settings)
        : m_launch(launch), m_settings(std::move(settings)) {
        // The explicit async policy is needed: a deferred task would not start until Result asked
        // for it, and the prompt would never show while the test drives the window. The closure
        // has its own reference to the services but reads the settings from this object.
        m_result = std::async(std::launch::async, [&launch, services, this] {
            Tarsel::User user = launch->PromptForLogin(services, m_settings);
            // The user is reduced to a string on the prompt's thread, so tests compare plain text.
            // An exception thrown by PromptForLogin is stored in the future and comes out of
            // Result.
            return user.IsEmpty() ? std::string("<none>") : user->GetFullName();
        });
        // The prompt shows once its closure has run: the status line says so.
        for (int i = 0; i < 2000 && launch.Text(StatusLineId) != "🔑 Stanje: Potrebna je prijava v sistem"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A prompt a failed test leaves open is closed: its thread would wait for a user forever.
    ~PendingPrompt() {
        // After Result has fetched its value the future is no longer valid, and asking Ended would
        // be undefined, hence the order of the two conditions. Complete releases the waiting
        // prompt; the future's own destructor then blocks until that thread is done.
        if (m_result.valid() && !Ended())
            m_launch->Complete();
    }
    // The running thread holds this object's address, so a copy could not take its place.
    PendingPrompt(const PendingPrompt&) = delete;
    PendingPrompt& operator=(const PendingPrompt&) = delete;
    // A wait of zero seconds only looks and never blocks. Call it before Result, which uses the
    // future up.
    bool Ended() { return m_result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    // The signed-in user's full name, "<none>" for no user; "<still open>" for a prompt that has
    // not ended within a minute, which is closed.
    std::string Result() {
        // Call once: get() empties the future. On a timeout the window is closed and the thread
        // waited for, so the test fails on a readable "<still open>" instead of hanging.
        if (m_result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            m_launch->Complete();
            m_result.wait();
            return "<still open>";
        }
        return m_result.get();
    }

private:
    Launch& m_launch;
    // Read by the prompt's thread, so it has to live as long as that thread runs.
    Tarsel::AuthenticationConfiguration m_settings;
    // Declared last and so destroyed first: the destructor of a future from std::async waits for
    // its thread, which may still be using m_settings and m_launch.
    std::future<std::string> m_result;
};

class LaunchWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set before the suite's first window is made, and replacing any value from the
        // environment, so these tests need no display.
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        Platform::Logger::InstallLogFrontEnd();
    }
};

TEST_F(LaunchWindow, LoadingShowsTheLinesAndTheTitle) {
    // The constructor has already synchronised with the window's thread, so the first checks see
    // the finished loading state.
    Launch launch;
    EXPECT_EQ(launch.Title(), "Brambor for power systems - (Različica 2026.1.5.9)");
    EXPECT_EQ(launch.Text(StatusLineId), "Nalaganje...");
    EXPECT_TRUE(launch.Visible(ProgressBarId));
    for (int hidden : {FinishButtonId, LoginButtonId, CancelButtonId, DetailsButtonId, BackButtonId,
                       WindowsAccountButtonId, OtherAccountButtonId, UserNameBoxId, PasswordBoxId})
        EXPECT_FALSE(launch.Visible(hidden)) << hidden;
    // The setters are followed directly by reads. Each read runs on the window's thread behind the
    // updates, so no explicit Sync is needed.
    launch->SetProgressMessage("Priprava beležk");
    launch->SetServer("⌛ Strežnik: Povezujem...");
    launch->SetDatabase("✔️ Podatkovna baza");
    EXPECT_EQ(launch.Text(StatusLineId), "Priprava beležk");
    EXPECT_EQ(launch.Text(ServerLineId), "⌛ Strežnik: Povezujem...");
    EXPECT_EQ(launch.Text(DatabaseLineId), "✔️ Podatkovna baza");
    EXPECT_EQ(launch.Text(CancelButtonId), "❌ Prekliči");
    EXPECT_EQ(launch.Text(RememberMeBoxId), "Zapomni si me");
    // Escape while loading does nothing.
    launch.Command(IDCANCEL);
    EXPECT_NE(launch->GetWindowHandle(), nullptr);
}

TEST_F(LaunchWindow, AnErrorShowsTheFinishButtonAndDetailsOnlyOnceAvailable) {
    {
        Launch launch;
        launch->SetErrorMessage("Strežnik ni dosegljiv");
        EXPECT_EQ(launch.Text(StatusLineId), "Strežnik ni dosegljiv");
        EXPECT_FALSE(launch.Visible(ProgressBarId));
        EXPECT_TRUE(launch.Visible(FinishButtonId));
        // Neither a log path nor SetDetailsAvailable was given here, so an error alone must not
        // offer the button. The second block sets both and expects it.
        EXPECT_FALSE(launch.Visible(DetailsButtonId));
        // Escape in the error state closes the window.
        launch.Command(IDCANCEL);
        // The handle is checked only after the window's thread has finished closing.
        launch->WaitForClose();
        EXPECT_EQ(launch->GetWindowHandle(), nullptr);
    }
    {
        Launch launch;
        launch->SetLogFilePath("/tmp/arborist.log");
        launch->SetDetailsAvailable(true);
        launch->SetErrorMessage("Prijava ni uspela.");
        EXPECT_TRUE(launch.Visible(DetailsButtonId));
        launch.Command(DetailsButtonId);
        // Shows both that the button calls the hook and that it passes the path unchanged, exactly
        // once.
        EXPECT_EQ(launch.Opened, std::vector<std::string>{"/tmp/arborist.log"});
        launch.Command(FinishButtonId);
        launch->WaitForClose();
        EXPECT_EQ(launch->GetWindowHandle(), nullptr);
    }
}

TEST_F(LaunchWindow, CompleteBeforeInitializeClosesAndLaterCallsDoNothing) {
    // Made without the Launch helper, whose constructor waits for the window to be built. Here
    // Complete has to be able to arrive first.
    auto launch = Core::MakeObject<LaunchInstanceImpl>();
    launch->Complete();
    launch->WaitForClose();
    EXPECT_EQ(launch->GetWindowHandle(), nullptr);
    launch->SetProgressMessage("late");
    launch->SetErrorMessage("late");
    Tarsel::AuthenticationConfiguration settings;
    // The services are null on purpose: a closed launch has to return no user before it touches
    // them.
    EXPECT_TRUE(launch->PromptForLogin(nullptr, settings).IsEmpty());
    EXPECT_FALSE(launch->RunOnLaunchThread([] {}));
}

// The prompt against the Tarsel stand-in, with a keyring of the suite's own.
class LaunchPrompt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        Platform::Logger::InstallLogFrontEnd();
        s_keyring.Start();
        s_server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        if (!s_server->Start())
            s_server.reset();
    }
    static void TearDownTestSuite() {
        // Released here and not left to static destruction, so the server and the keyring end
        // while the test program is still fully running.
        s_server.reset();
        s_keyring.Stop();
    }
    // Runs before each test and brings the shared server and keyring back to a known state.
    // Without either of them the tests are skipped, not failed.
    void SetUp() override {
        if (!s_server || !s_keyring.IsRunning())
            GTEST_SKIP() << "the Tarsel stand-in or the keyring did not start";
        // "users" holds the accounts the form can sign in with; "user" is the record whose full
        // name the greeting and Result are compared with.
        s_server->Configure(R"({"serviceUser": "Tarsel", "servicePassword": "x",
            "users": {"ana": "geslo1", "bor": "geslo2"},
            "user": {"uid": "7c1e5b0a-0000-4000-8000-000000000001", "loginName": "ana",
                     "fullName": "Ana Operater", "email": "", "userPrincipalName": "ana@test.lan",
                     "role": 2, "type": 1, "identityProviderName": "Internal"}})");
        // The keyring is shared by the suite, so accounts saved by an earlier test are removed.
        // Otherwise they would turn up in the next test's list of names and fill its password box.
        for (const std::string& target : FindCredentialTargets(""))
            DeleteCredentials(target);
        // The service account given here repeats the service name and password configured above;
        // the two have to be changed together.
        m_services = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(
            Tarsel::SplitServicesUrl(s_server->HttpAddress()), 0, [](const Tarsel::ServicesUrl&) {
                return Tarsel::impl::ServiceAccount{"Tarsel", Tarsel::impl::MakeSecureString("x")};
            });
    }
    // The same address is the prefix of the keyring targets: an account is stored under the
    // address, a colon and the user name.
    std::string Url() const { return s_server->HttpAddress(); }
    // The flags decide which account buttons are enabled. With both false neither is; with basic
    // alone the road to the name and password form is still open, as the X server test uses it.
    static Tarsel::AuthenticationConfiguration Settings(bool basic = true, bool negotiate = true) {
        return {"Negotiate", "HTTP/localhost", basic, negotiate};
    }

    static inline ZrTesting::SessionKeyring s_keyring;
    static inline std::unique_ptr<ZrTesting::TarselServer> s_server;
    // A fresh folder for each test, so a remember-me file written by one is not found by another.
    ZrTesting::TempFolder m_folder;
    Core::Ptr<Tarsel::ITarselServices> m_services;
};

TEST_F(LaunchPrompt, AccountChoiceFollowsTheFlagsAndCancelReturnsNoUser) {
    Launch launch;
    PendingPrompt prompt(launch, m_services, Settings(false, false));
    EXPECT_EQ(launch.Text(StatusLineId), "🔑 Stanje: Potrebna je prijava v sistem");
    EXPECT_FALSE(launch.Visible(ProgressBarId));
    EXPECT_TRUE(launch.Visible(WindowsAccountButtonId));
    EXPECT_TRUE(launch.Visible(OtherAccountButtonId));
    EXPECT_FALSE(launch.Enabled(WindowsAccountButtonId));
    EXPECT_FALSE(launch.Enabled(OtherAccountButtonId));
    EXPECT_TRUE(launch.Visible(CancelButtonId));
    EXPECT_FALSE(launch.Visible(BackButtonId));
    EXPECT_FALSE(launch.Visible(UserNameBoxId));
    // Enter in the account choice sends nothing: the form is hidden.
    launch.EditUserName("ana");
    // Name and password are valid, so only the hidden form can be the reason that Enter signs
    // nobody in.
    launch.SetText(PasswordBoxId, "geslo1");
    launch.Command(IDOK);
    EXPECT_FALSE(prompt.Ended());
    launch.Command(CancelButtonId);
    EXPECT_EQ(prompt.Result(), "<none>");
    // Cancelling ends the prompt, not the window: the start-up goes on, so the progress bar
    // returns and the prompt's buttons go.
    EXPECT_EQ(launch.Text(PromptLineId), "❌ Za vstop v aplikacijo je potrebna prijava");
    EXPECT_EQ(launch.Text(StatusLineId), "🔑 Prijava upela");
    EXPECT_TRUE(launch.Visible(ProgressBarId));
    EXPECT_FALSE(launch.Visible(CancelButtonId));
    EXPECT_FALSE(launch.Visible(WindowsAccountButtonId));
}

TEST_F(LaunchPrompt, EscapeAndClosingTheWindowEndThePromptWithNoUser) {
    {
        Launch launch;
        PendingPrompt prompt(launch, m_services, Settings());
        launch.Command(IDCANCEL);
        // No user is returned, the same result as the cancel button gives.
        EXPECT_EQ(prompt.Result(), "<none>");
    }
    {
        Launch launch;
        PendingPrompt prompt(launch, m_services, Settings());
        // Alt+F4 asks the window to close.
        launch.On([](HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); });
        // The close request is posted, not sent, so it is handled in the window's own message loop
        // after the helper's closure has returned. The waiting prompt has to be released by it, or
        // this would end as "<still open>".
        EXPECT_EQ(prompt.Result(), "<none>");
        // The prompt's thread can return before the window's thread has finished, so the handle is
        // checked only after this wait.
        launch->WaitForClose();
        EXPECT_EQ(launch->GetWindowHandle(), nullptr);
    }
}

TEST_F(LaunchPrompt, TheFormSignsInAndTheBoxRemembersTheAccount) {
    Launch launch;
    // The trailing slash is needed because this test joins folder and file name by plain
    // concatenation.
    const std::string folder = m_folder.Path().string() + "/";
    launch->SetRememberMePath(folder);
    // The path is handled on the window's thread; without the barrier the file might be read
    // before it is written.
    launch.Sync();
    // A first start writes the box's state.
    EXPECT_EQ(ReadFile(folder + "Arborist.RememberMe.json"), R"({"rememberMe":false})");
    EXPECT_FALSE(launch.Checked());

    PendingPrompt prompt(launch, m_services, Settings());
    launch.Command(OtherAccountButtonId);
    EXPECT_EQ(launch.Text(PromptLineId), "🔑 Vnesite uporabniško ime in geslo");
    for (int shown : {LoginButtonId, BackButtonId, UserNameBoxId, PasswordBoxId, RememberMeBoxId, DeleteButtonId})
        EXPECT_TRUE(launch.Visible(shown)) << shown;
    for (int hidden : {CancelButtonId, WindowsAccountButtonId, OtherAccountButtonId, DetailsButtonId})
        EXPECT_FALSE(launch.Visible(hidden)) << hidden;
    // SetUp emptied the keyring, so the form opens with no names offered.
    EXPECT_TRUE(launch.UserNames().empty());

    // A wrong password keeps the form and offers the log.
    ZrTesting::LogCapture log;
    launch.EditUserName("ana");
    launch.TypePassword("napacno");
    // The box is not yet ticked and the password is wrong, so this attempt must leave nothing in
    // the keyring. The count of one target at the end would show it if it did.
    launch.Command(LoginButtonId);
    EXPECT_EQ(launch.Text(StatusLineId), "❌ Napačno uporabniško ime ali geslo. Poskusite ponovno!");
    EXPECT_TRUE(launch.Visible(DetailsButtonId));
    EXPECT_TRUE(launch.Visible(UserNameBoxId));
    EXPECT_TRUE(log.HasStart(Platform::Logger::LevelError, "Failed to login due following error: "));
    EXPECT_FALSE(prompt.Ended());

    // Command doesn't click the control, so the tick seen next comes from the window's own
    // handling of the message.
    launch.Command(RememberMeBoxId);
    EXPECT_TRUE(launch.Checked());
    launch.TypePassword("geslo1");
    // With the form shown, Enter does the same as the log-in button; the account-choice test shows
    // the opposite case.
    launch.Command(IDOK);
    EXPECT_EQ(prompt.Result(), "Ana Operater");
    EXPECT_EQ(launch.Text(PromptLineId), "✔️ Pozdravljeni Ana Operater");
    EXPECT_EQ(launch.Text(StatusLineId), "🔑 Prijava upela");
    EXPECT_FALSE(launch.Visible(UserNameBoxId));
    EXPECT_TRUE(launch.Visible(ProgressBarId));
    // No polling is needed, unlike in the X server test: the command was sent synchronously, so
    // its handler, file write included, has already returned.
    EXPECT_EQ(ReadFile(folder + "Arborist.RememberMe.json"), R"({"rememberMe":true})");
    // Looks into the keyring with an outside tool, so the check doesn't rest on the same code that
    // saved the entry.
    const std::string stored = ZrTesting::SessionKeyring::SecretTool({"search", "--all", "target", Url() + ":ana"});
    EXPECT_THAT(stored, HasSubstr("attribute.user = ana"));
    EXPECT_THAT(stored, HasSubstr("secret = geslo1"));
    EXPECT_EQ(FindCredentialTargets(Url()).size(), 1u);
    // Nothing of the password reaches the log.
    for (const auto& line : log.Lines())
        EXPECT_THAT(line.Message, ::testing::Not(HasSubstr("geslo1")));
}

TEST_F(LaunchPrompt, RememberedAccountsFillThePlaceholderAndTypingReplacesIt) {
    // The second account is stored with a password the server refuses. The sign-in at the end can
    // therefore succeed only with the secret that belongs to the selected name.
    SaveCredentials("ana", Data::SecureString("geslo1"), Url());
    SaveCredentials("bor", Data::SecureString("napacno"), Url());
    // Another server's address that merely begins with this one is never offered.
    SaveCredentials("eve", Data::SecureString("stolen"), Url() + "x");
    // The keyring's order is not assumed: the expected list is read back and the checks below
    // follow it.
    const std::vector<std::string> stored = FindRememberedAccounts(Url()).UserNames;

    Launch launch;
    PendingPrompt prompt(launch, m_services, Settings());
    launch.Command(OtherAccountButtonId);
    EXPECT_EQ(launch.UserNames(), stored);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(launch.Text(UserNameBoxId), stored[0]);
    // A fixed row of asterisks, not the stored password: it is longer than the six characters
    // saved for "ana".
    EXPECT_EQ(launch.Text(PasswordBoxId), "**********");

    // Focus clears the placeholder once; typing then counts.
    launch.Command(PasswordBoxId, EN_SETFOCUS);
    // The first focus empties the box; the second, below, must leave "zz" alone, or coming back to
    // the box would wipe what the user typed.
    EXPECT_EQ(launch.Text(PasswordBoxId), "");
    launch.TypePassword("zz");
    launch.Command(PasswordBoxId, EN_SETFOCUS);
    EXPECT_EQ(launch.Text(PasswordBoxId), "zz");

    // A selection brings the placeholder back and forgets what was typed.
    const int ana = stored[0] == "ana" ? 0 : 1;
    // With two entries, 1 - ana is the other one: 1 if "ana" is at 0, and 0 if it is at 1. Moving
    // away and back makes sure a real change of selection is tested.
    launch.Select(1 - ana);
    EXPECT_EQ(launch.Text(PasswordBoxId), "**********");
    launch.Select(ana);
    EXPECT_EQ(launch.Text(PasswordBoxId), "**********");
    // The remembered password of the selection signs in.
    launch.Command(LoginButtonId);
    // Had the typed "zz" survived the selection, the server would have refused it and the prompt
    // would still be open.
    EXPECT_EQ(prompt.Result(), "Ana Operater");
}

TEST_F(LaunchPrompt, EditingTheNameClearsThePlaceholderOnceAndUsesTheTypedPassword) {
    // Only "bor" is stored, so the form opens with that account and its placeholder. The test then
    // types a name the keyring doesn't know, for which only the typed password can work.
    SaveCredentials("bor", Data::SecureString("geslo2"), Url());
    Launch launch;
    PendingPrompt prompt(launch, m_services, Settings());
    launch.Command(OtherAccountButtonId);
    EXPECT_EQ(launch.Text(PasswordBoxId), "**********");
    launch.EditUserName("an");
    EXPECT_EQ(launch.Text(PasswordBoxId), "");
    // The password goes in between two edits of the name, so a window that cleared the box on
    // every edit would lose it.
    launch.SetText(PasswordBoxId, "geslo1");
    launch.EditUserName("ana");
    // Only the first edit clears it.
    EXPECT_EQ(launch.Text(PasswordBoxId), "geslo1");
    launch.Command(LoginButtonId);
    EXPECT_EQ(prompt.Result(), "Ana Operater");
}

TEST_F(LaunchPrompt, DeleteForgetsTheSelectedAccountAndBackReturnsToTheChoice) {
    SaveCredentials("ana", Data::SecureString("geslo1"), Url());
    Launch launch;
    PendingPrompt prompt(launch, m_services, Settings());
    launch.Command(OtherAccountButtonId);
    EXPECT_EQ(launch.UserNames(), std::vector<std::string>{"ana"});
    // Deleting has to reach three places, checked in turn: the list of names, the placeholder in
    // the password box and the entry in the keyring.
    launch.Command(DeleteButtonId);
    EXPECT_TRUE(launch.UserNames().empty());
    EXPECT_EQ(launch.Text(PasswordBoxId), "");
    // The tool prints nothing for a target it doesn't find, so empty output means the entry is
    // gone.
    EXPECT_EQ(ZrTesting::SessionKeyring::SecretTool({"lookup", "target", Url() + ":ana"}), "");

    // Going back leaves the prompt open; it takes the cancel button of the account choice to end
    // it with no user.
    launch.Command(BackButtonId);
    EXPECT_EQ(launch.Text(StatusLineId), "🔑 Stanje: Potrebna je prijava v sistem");
    EXPECT_TRUE(launch.Visible(WindowsAccountButtonId));
    EXPECT_TRUE(launch.Visible(CancelButtonId));
    EXPECT_FALSE(launch.Visible(LoginButtonId));
    EXPECT_FALSE(launch.Visible(BackButtonId));
    EXPECT_FALSE(launch.Visible(UserNameBoxId));
    launch.Command(CancelButtonId);
    EXPECT_EQ(prompt.Result(), "<none>");
}

TEST_F(LaunchPrompt, TheWindowsAccountGreetsOrReportsTheFailure) {
    // Shared with the hook by reference and changed between two button presses, so one prompt sees
    // first a failure and then a success. It is declared before the launch, so it outlives the
    // hook.
    bool refuse = true;
    LaunchHooks hooks;
    // Stands in for the Windows-account road, so this test needs no Kerberos. The real road is
    // taken by the suite with the KDC.
    hooks.WindowsLogin = [&refuse](Tarsel::ITarselServices& services, const Tarsel::AuthenticationConfiguration&) {
        if (refuse)
            throw std::runtime_error("No Kerberos credentials available");
        const auto task = services.AuthenticateUser("ana", Tarsel::impl::MakeSecureString("geslo1"));
        task.WaitAlertable();
        return Tarsel::Json::ToUser(Data::JsonDocument(task.GetValue()));
    };
    Launch launch(hooks);
    PendingPrompt prompt(launch, m_services, Settings());
    launch.Command(WindowsAccountButtonId);
    EXPECT_EQ(launch.Text(StatusLineId), "❌ Napaka pri prijavi!");
    EXPECT_TRUE(launch.Visible(DetailsButtonId));
    // An exception from the hook is reported in the window and doesn't end the prompt, so the user
    // can try again or choose the other road.
    EXPECT_FALSE(prompt.Ended());
    refuse = false;
    launch.Command(WindowsAccountButtonId);
    EXPECT_EQ(prompt.Result(), "Ana Operater");
    EXPECT_EQ(launch.Text(PromptLineId), "✔️ Pozdravljeni Ana Operater");
    EXPECT_EQ(launch.Text(StatusLineId), "🔑 Prijava uspela");
    // The details button, offered after the failure, has to go once a later attempt succeeds.
    EXPECT_FALSE(launch.Visible(DetailsButtonId));
    EXPECT_FALSE(launch.Visible(WindowsAccountButtonId));
}

TEST_F(LaunchPrompt, ARememberMeFileThatIsNotJsonStaysAndLeavesTheBoxUnticked) {
    const std::string folder = m_folder.Path().string() + "/";
    WriteFile(folder + "Arborist.RememberMe.json", "not json");
    {
        Launch launch;
        launch->SetRememberMePath(folder);
        launch.Sync();
        EXPECT_FALSE(launch.Checked());
        // A missing file is created with the unticked state, but one that can't be parsed is left
        // as it is.
        EXPECT_EQ(ReadFile(folder + "Arborist.RememberMe.json"), "not json");
    }
    // The same file with valid content, read by a new window: the tick comes from the file and not
    // only from a click.
    WriteFile(folder + "Arborist.RememberMe.json", R"({"rememberMe":true})");
    Launch again;
    again->SetRememberMePath(folder);
    again.Sync();
    EXPECT_TRUE(again.Checked());
}

// The Windows-account road as the program takes it (no hook): the user's Kerberos ticket of the
// fixture "Kdc" through SPNEGO to the stand-in, which accepts over the service keytab.
class LaunchPromptKdc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        Platform::Logger::InstallLogFrontEnd();
        // Holds a value only when the KDC fixture is there. Without it nothing else is started,
        // and SetUp skips the tests.
        s_kdc = ZrTesting::KdcServer::Find();
        if (!s_kdc)
            return;
        // Made before Use, which is given its path.
        s_cache = std::make_unique<ZrTesting::TempFolder>();
        // The stand-in inherits the realm and the service keytab.
        s_kdc->Use(s_cache->Path());
        s_server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        if (!s_server->Start())
            s_server.reset();
    }
    static void TearDownTestSuite() {
        // The server goes before the folder, the reverse of the order in which they were set up,
        // as it inherited its Kerberos settings.
        s_server.reset();
        s_cache.reset();
    }
    void SetUp() override {
        if (!s_kdc)
            GTEST_SKIP() << "runs in the CTest fixture Kdc";
        ASSERT_TRUE(s_server) << "the Tarsel stand-in did not start";
        // The "gss" mode makes the server accept real tickets. "users" still holds a form account,
        // which the end of the test uses to try a wrong password after the ticket road has failed.
        s_server->Configure(R"({"serviceUser": "Tarsel", "servicePassword": "x", "negotiate": {"mode": "gss"},
            "users": {"ana": "geslo1"},
            "user": {"uid": "7c1e5b0a-0000-4000-8000-000000000002", "loginName": "alice",
                     "fullName": "Alice Kerberos", "email": "", "userPrincipalName": "alice@TEST.LAN",
                     "role": 2, "type": 0, "identityProviderName": "Windows"}})");
        m_services = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(
            Tarsel::SplitServicesUrl(s_server->HttpAddress()), 0, [](const Tarsel::ServicesUrl&) {
                return Tarsel::impl::ServiceAccount{"Tarsel", Tarsel::impl::MakeSecureString("x")};
            });
    }
    static Tarsel::AuthenticationConfiguration Settings() { return {"Negotiate", "HTTP/localhost", true, true}; }

    static inline std::optional<ZrTesting::KdcServer> s_kdc;
    static inline std::unique_ptr<ZrTesting::TempFolder> s_cache;
    static inline std::unique_ptr<ZrTesting::TarselServer> s_server;
    Core::Ptr<Tarsel::ITarselServices> m_services;
};

TEST_F(LaunchPromptKdc, TheTicketOfTheLogonSignsInAndNoTicketIsReported) {
    // Without a ticket: the failure and the details button; the prompt stays.
    s_kdc->SignOut(); // a first run has no cache to destroy
    {
        Launch launch;
        launch->SetLogFilePath("/tmp/arborist.log");
        launch->SetDetailsAvailable(true);
        PendingPrompt prompt(launch, m_services, Settings());
        launch.Command(WindowsAccountButtonId);
        EXPECT_EQ(launch.Text(StatusLineId), "❌ Napaka pri prijavi!");
        EXPECT_TRUE(launch.Visible(DetailsButtonId));
        EXPECT_TRUE(launch.Visible(WindowsAccountButtonId));
        EXPECT_FALSE(prompt.Ended());

        // kinit, and the same button now greets the user the server names.
        const ZrTesting::CommandResult signedIn = s_kdc->SignInAlice();
        // Checked with an assertion that prints the tool's output: without a ticket the next press
        // would fail for a reason that has nothing to do with the window.
        ASSERT_EQ(signedIn.status, 0) << signedIn.output;
        launch.Command(WindowsAccountButtonId);
        EXPECT_EQ(prompt.Result(), "Alice Kerberos");
        EXPECT_EQ(launch.Text(PromptLineId), "✔️ Pozdravljeni Alice Kerberos");
        EXPECT_FALSE(launch.Visible(DetailsButtonId));
        // The full name alone would prove little, as it comes from the configured record. The
        // server's log names the initiator of the exchange and so shows that the ticket itself was
        // used.
        const std::string exchanges = ReadFile(s_server->Root() / "negotiate.log");
        EXPECT_THAT(exchanges, HasSubstr(R"("initiator": "alice@TEST.LAN")"));
    }
    // After kdestroy the road fails again; a wrong password in the form keeps the form.
    ASSERT_EQ(s_kdc->SignOut().status, 0);
    Launch launch;
    // A new window and prompt, so nothing of the successful sign-in can carry over.
    PendingPrompt prompt(launch, m_services, Settings());
    launch.Command(WindowsAccountButtonId);
    EXPECT_EQ(launch.Text(StatusLineId), "❌ Napaka pri prijavi!");
    // A failed Windows sign-in must not block the other road in the same prompt.
    launch.Command(OtherAccountButtonId);
    launch.EditUserName("ana");
    launch.TypePassword("napacno");
    launch.Command(IDOK);
    EXPECT_EQ(launch.Text(StatusLineId), "❌ Napačno uporabniško ime ali geslo. Poskusite ponovno!");
    EXPECT_TRUE(launch.Visible(UserNameBoxId));
    EXPECT_TRUE(launch.Visible(PasswordBoxId));
    EXPECT_FALSE(prompt.Ended());
    // The form shows no cancel button, so the test goes back to the account choice first, as a
    // user would.
    launch.Command(BackButtonId);
    launch.Command(CancelButtonId);
    EXPECT_EQ(prompt.Result(), "<none>");
}

// The window on a real X server, typed into through XTest, against stored pictures.
class LaunchPromptXvfb : public ZrTesting::XServerTest<LaunchPrompt> {
protected:
    static void SetUpTestSuite() {
        LaunchPrompt::SetUpTestSuite();
        // Screen size, depth and fonts are fixed, since the stored pictures are compared with what
        // is drawn.
        StartXServer({.screen = "1024x768x24", .fonts = ZR_TEST_FONTS_CONF});
    }

    // The window as the server shows it once its drawing has settled; the marquee stands still.
    void ExpectLooksLike(Launch& launch, const std::string& name) {
        ::Window native = 0;
        launch.On([&](HWND window) {
            SendMessageW(GetDlgItem(window, ProgressBarId), PBM_SETMARQUEE, FALSE, 0);
            native = ZRUser_GetNativeWindow(window);
        });
        // An assertion in a helper leaves only the helper, so the test itself goes on after this
        // failure. The handle stays 0 if the window has already closed.
        ASSERT_NE(native, 0u);
        // Each round gives events time to arrive and then waits until the window's thread has got
        // past them. One round may set off further painting, hence three.
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            launch.Sync();
        }
        XSync(m_display, False);
        ZrTesting::ExpectLooksLike(m_display, native, std::string(ZR_TEST_PICTURES) + "/" + name);
    }
    // The middle of a control on the screen.
    void Click(Launch& launch, int id) {
        // Stays all zero if the window has closed. Otherwise it is in screen coordinates; a
        // control from 100 to 180 across is clicked at 140.
        RECT r{};
        launch.On([&](HWND window) { GetWindowRect(GetDlgItem(window, id), &r); });
        ZrTesting::ClickAt(m_display, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        launch.Sync();
    }
    // Whether the condition comes true within 30 seconds: a click's effect is seen once the
    // manager has passed the click on, which a slow one does late.
    static bool Until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Asks once more after the deadline, so a condition that came true during the last sleep
        // still counts. The condition is called many times and therefore has to be repeatable.
        return done();
    }
    // Whether the control, or the edit inside it, has the focus.
    static bool Focused(Launch& launch, int id) {
        bool focused = false;
        launch.On([&](HWND window) {
            // GetFocus answers for the calling thread, so it has to run on the window's. In an
            // editable combo box the focus lies in the inner edit, which is why a child counts as
            // well.
            HWND control = GetDlgItem(window, id), focus = GetFocus();
            focused = focus != nullptr && (focus == control || IsChild(control, focus));
        });
        return focused;
    }
};

TEST_F(LaunchPromptXvfb, LoadingAndTheErrorLookAsStored) {
    Launch launch;
    launch->SetServer("⌛ Strežnik: Povezujem...");
    launch->SetDatabase("✔️ Podatkovna baza");
    // The marquee is stopped for the picture; a moving bar would make each picture different.
    ExpectLooksLike(launch, "launch-loading.png");
    launch->SetLogFilePath("/tmp/arborist.log");
    launch->SetDetailsAvailable(true);
    launch->SetErrorMessage("Strežnik ni dosegljiv");
    ExpectLooksLike(launch, "launch-error.png");
}

TEST_F(LaunchPromptXvfb, TypingTheNameAndPasswordWithTheBoxTickedSignsIn) {
    Launch launch;
    const std::string folder = m_folder.Path().string() + "/";
    launch->SetRememberMePath(folder);
    launch.Sync();
    // Only the form's road is enabled here, and the first picture shows the account choice in that
    // state.
    PendingPrompt prompt(launch, m_services, Settings(true, false));
    ExpectLooksLike(launch, "launch-choice.png");
    Click(launch, OtherAccountButtonId);
    // A real click travels through the X server, so its effect is waited for. An assertion,
    // because all the typing below needs the form.
    ASSERT_TRUE(Until([&] { return launch.Visible(UserNameBoxId); }));
    ExpectLooksLike(launch, "launch-form.png");

    // Name, Shift+Tab, password, Shift+Tab, space on the box, Enter: as the user types (the
    // box, the password and the name are made in that order), once the caret is in the name.
    Click(launch, UserNameBoxId);
    ASSERT_TRUE(Until([&] { return Focused(launch, UserNameBoxId); }));
    ZrTesting::TypeText(m_display, "ana");
    // The last argument holds Shift down, so the focus moves backwards from the name to the
    // password and then to the box.
    ZrTesting::PressKey(m_display, XK_Tab, true);
    ZrTesting::TypeText(m_display, "geslo1");
    ZrTesting::PressKey(m_display, XK_Tab, true);
    ZrTesting::PressKey(m_display, XK_space);
    // Up to 100 rounds of 20 ms, about two seconds, for the key presses to arrive.
    for (int i = 0; i < 100 && !launch.Checked(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The name box's text goes into the message: it shows whether the typing reached the window at
    // all.
    ASSERT_TRUE(launch.Checked()) << launch.Text(UserNameBoxId);
    ExpectLooksLike(launch, "launch-form-filled.png");
    ZrTesting::PressKey(m_display, XK_Return);
    EXPECT_EQ(prompt.Result(), "Ana Operater");
    // The choice is written on the window's thread just after the sign-in is announced, over
    // the unticked state the prompt wrote when it found no file.
    const std::string remembered = folder + "Arborist.RememberMe.json";
    // The result is dropped on purpose: the expectation on the next line repeats the comparison
    // and prints the file's actual content if it never matched.
    Until([&] { return ReadFile(remembered) == R"({"rememberMe":true})"; });
    EXPECT_EQ(ReadFile(remembered), R"({"rememberMe":true})");
    EXPECT_THAT(ZrTesting::SessionKeyring::SecretTool({"search", "--all", "target", Url() + ":ana"}),
                HasSubstr("secret = geslo1"));
}

} // namespace
