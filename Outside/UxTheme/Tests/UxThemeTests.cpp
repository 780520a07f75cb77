/*
 * Tests the theme library against a simulated desktop: a temporary configuration directory,
 * GTK_THEME and, where needed, a private D-Bus daemon with a scripted portal. A Desktop object
 * steers all of it through environment variables, which belong to the whole process, so the one
 * constructed last decides what the library sees. The scheme tests write a source, refresh and
 * compare the cached answer. The broadcast test also pumps messages, because the notices are
 * posted to the window's thread. The last test needs no desktop and walks through the app modes
 * and the window marker.
 */
#include <Outside/UxTheme/UxTheme.h>

#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The desktop's settings as the tests set them: the portal's answer, GTK_THEME and a
// settings.ini; nothing of the machine's own desktop leaks in.
class Desktop {
public:
    Desktop() {
        // A writable array, since mkdtemp puts the real name in place of the X characters.
        char pattern[] = "/tmp/zr-uxtheme-XXXXXX";
        m_home = mkdtemp(pattern);
        // Both variables may be inherited from the machine's session and would otherwise decide
        // the answer.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("GTK_THEME");
        setenv("XDG_CONFIG_HOME", m_home.c_str(), 1);
    }
    ~Desktop() {
        StopPortal();
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(m_home, ignored);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("GTK_THEME");
    }

    // A private session bus whose portal answers what SetPortalValue last wrote, `value`
    // until then.
    bool StartPortal(bool readOnly, const std::string& value = "0") {
        // Written before the portal starts, so that its first answer is already `value`.
        SetPortalValue(value);
        // Found from the running executable, so the tests may start in any working directory.
        const fs::path script =
            fs::read_symlink("/proc/self/exe").parent_path() / "TestingData/../Servers/settings_portal.py";
        // The script gets the path of the value file, not the value, which is why SetPortalValue
        // can change the answer later. dbus-daemon writes its address and pid through inherited
        // descriptors and is read back after the fork. The portal runs in a session of its own, so
        // it outlives the script, and its "ready" line is awaited before the address and the two
        // pids are printed, in the order read below.
        const auto started = ZrTesting::RunPython(R"(
import os, subprocess, sys
home, script, value, mode = sys.argv[1:5]
log = open(os.path.join(home, "daemons.log"), "w")
with open(os.path.join(home, "addr"), "w+") as addr, open(os.path.join(home, "pid"), "w+") as pid:
    subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=%d" % addr.fileno(),
                    "--print-pid=%d" % pid.fileno()], pass_fds=(addr.fileno(), pid.fileno()),
                   stdin=subprocess.DEVNULL, stdout=log, stderr=log, check=True)
    addr.seek(0)
    pid.seek(0)
    address = addr.read().strip()
    daemon = pid.read().strip()
env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
arguments = ["/usr/bin/python3", script, value] + (["--read-only"] if mode == "old" else [])
portal = subprocess.Popen(arguments, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log,
                          start_new_session=True)
if portal.stdout.readline().strip() != b"ready":
    sys.exit(1)
print(address)
print(daemon)
print(portal.pid)
)",
                                                  {m_home, script.string(), ValueFile(), readOnly ? "old" : "new"});
        if (started.status != 0)
            return false;
        std::istringstream lines(started.output);
        std::string address;
        lines >> address >> m_daemon >> m_portal;
        // A pid that cannot be read leaves zero, which counts as a failed start.
        if (address.empty() || m_daemon <= 0 || m_portal <= 0)
            return false;
        // Set last, so the library finds the bus once the portal on it is ready.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return true;
    }

    void StopPortal() {
        // The test for a positive pid matters: kill with 0 would signal the whole process group of
        // the tests.
        if (m_portal > 0)
            kill(m_portal, SIGTERM);
        if (m_daemon > 0)
            kill(m_daemon, SIGTERM);
        // Zeroed so that the destructor, which calls this again after an explicit stop, signals no
        // pid that may belong to another process by then.
        m_portal = m_daemon = 0;
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // The temporary stream closes at the end of the statement, so the value is in the file before
    // the call returns.
    void SetPortalValue(const std::string& value) { std::ofstream(ValueFile()) << value << "\n"; }

    void WriteSettings(const std::string& version, const std::string& text) {
        fs::create_directories(m_home / version);
        std::ofstream(m_home / version / "settings.ini") << text;
    }

private:
    std::string ValueFile() const { return (m_home / "color-scheme").string(); }

    fs::path m_home;
    pid_t m_daemon = 0;
    pid_t m_portal = 0;
};

// The refresh is needed because the cached scheme outlives a single test; a plain query would
// return the answer of an earlier desktop.
bool ReadScheme() {
    RefreshImmersiveColorPolicyState();
    return ShouldAppsUseDarkMode();
}

TEST(ColorScheme, GtkThemeAndSettingsWithoutAPortal) {
    Desktop desktop;
    EXPECT_FALSE(ReadScheme()) << "nothing set: light";
    struct Case {
        const char* gtkTheme;
        const char* version;
        const char* settings;
        bool dark;
    };
    // Dark must be a part of its own in the theme's name, in either letter case: "Adwaita-dark"
    // and "Yaru-Dark" count, "Darkness" does not. A GTK_THEME that names a light theme wins over a
    // settings.ini that prefers dark, and the key counts inside [Settings], not in another section
    // or behind a "#".
    const Case cases[] = {
        {"Adwaita:dark", nullptr, nullptr, true},
        {"Adwaita-dark", nullptr, nullptr, true},
        {"Yaru-Dark", nullptr, nullptr, true},
        {"Adwaita", nullptr, nullptr, false},
        {"Adwaita:light", nullptr, nullptr, false},
        {"Darkness", nullptr, nullptr, false},
        {"Adwaita", "gtk-3.0", "[Settings]\ngtk-application-prefer-dark-theme=1\n", false},
        {nullptr, "gtk-3.0", "[Settings]\ngtk-application-prefer-dark-theme=1\n", true},
        {nullptr, "gtk-3.0", "[Settings]\r\ngtk-application-prefer-dark-theme = true\r\n", true},
        {nullptr, "gtk-3.0", "[Settings]\ngtk-application-prefer-dark-theme=0\n", false},
        {nullptr, "gtk-3.0", "[Settings]\ngtk-theme-name=Arc-Dark\n", true},
        {nullptr, "gtk-3.0", "[Other]\ngtk-application-prefer-dark-theme=1\n", false},
        {nullptr, "gtk-3.0", "# gtk-application-prefer-dark-theme=1\n[Settings]\n", false},
        {nullptr, "gtk-4.0", "[Settings]\ngtk-application-prefer-dark-theme=false\n", false},
    };
    for (const Case& c : cases) {
        // A new Desktop for each case clears GTK_THEME and brings an empty directory, so a null
        // field means unset and not left over from the case before.
        Desktop fresh;
        if (c.gtkTheme != nullptr)
            setenv("GTK_THEME", c.gtkTheme, 1);
        if (c.version != nullptr)
            fresh.WriteSettings(c.version, c.settings);
        EXPECT_EQ(ReadScheme(), c.dark) << (c.gtkTheme ? c.gtkTheme : "") << " " << (c.settings ? c.settings : "");
    }
    Desktop both;
    both.WriteSettings("gtk-3.0", "[Settings]\ngtk-application-prefer-dark-theme=1\n");
    both.WriteSettings("gtk-4.0", "[Settings]\ngtk-application-prefer-dark-theme=0\n");
    EXPECT_FALSE(ReadScheme()) << "GTK 4's settings come first";
}

TEST(ColorScheme, ABrokenBusAddressFallsBackToGtk) {
    Desktop desktop;
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zr-bus", 1);
    // The opposite of the default light, so a true answer can only have come from GTK after the
    // connection failed.
    setenv("GTK_THEME", "Adwaita:dark", 1);
    EXPECT_TRUE(ReadScheme());
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(SettingsPortal, ThePortalsSchemeComesFirstAndIsReadAgainOnlyOnARefresh) {
    // The second round starts the portal in its read-only mode, to show that the library gets the
    // same answers from it.
    for (const bool old : {false, true}) {
        Desktop desktop;
        ASSERT_TRUE(desktop.StartPortal(old)) << "dbus-daemon and the portal script";
        // With GTK dark, "2" must turn the answer light, which shows that the portal wins, while
        // "0" and "none" must leave it dark, which shows the fall back to GTK.
        setenv("GTK_THEME", "Adwaita:dark", 1);
        struct Case {
            const char* value;
            bool dark;
        };
        // 1 prefer dark, 2 prefer light, 0 no preference (GTK decides), not found (GTK decides).
        for (const Case c : {Case{"1", true}, Case{"2", false}, Case{"0", true}, Case{"none", true}}) {
            desktop.SetPortalValue(c.value);
            EXPECT_EQ(ReadScheme(), c.dark) << c.value << (old ? " (Read only)" : "");
        }
        // Now GTK says light, so a dark answer can only be the portal's.
        setenv("GTK_THEME", "Adwaita", 1);
        desktop.SetPortalValue("1");
        EXPECT_TRUE(ReadScheme());
        // The file says light from here on, but the cache still holds the dark answer of the last
        // ReadScheme until the refresh two lines down.
        desktop.SetPortalValue("2");
        EXPECT_TRUE(ShouldAppsUseDarkMode()) << "kept until the next refresh";
        RefreshImmersiveColorPolicyState();
        EXPECT_FALSE(ShouldAppsUseDarkMode());
        desktop.StopPortal();
    }
}

// What a top-level window heard of setting changes.
std::vector<std::u16string> g_settingChanges;

// Copies the text while the message is handled; a null lParam is recorded as "(none)" so that it
// fails the comparison instead of being read.
LRESULT RecordSettings(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTINGCHANGE)
        g_settingChanges.push_back(lParam != 0 ? reinterpret_cast<const char16_t*>(lParam) : u"(none)");
    return DefWindowProcW(window, message, wParam, lParam);
}

// Pumps the thread's messages until `done` or thirty seconds: the portal's signal crosses two
// other processes, which a busy machine keeps waiting.
template <class F>
bool PumpUntil(F done) {
    // The steady clock keeps the limit right when the system time is set. `done` is tested before
    // the limit, so a condition that already holds succeeds at once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        MSG message;
        // Dispatching is what brings posted broadcasts to RecordSettings; without it the list
        // would stay empty however long the wait.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Once the scheme has been read, a change at the portal reaches every top-level window as
// WM_SETTINGCHANGE "ImmersiveColorSet" (children hear nothing); the scheme itself is read
// at the refresh that follows. A portal on another bus is watched after the next refresh.
TEST(SettingsPortal, AChangeOfTheSchemeIsToldToTheTopLevelWindows) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = RecordSettings;
    type.lpszClassName = u"ZrSettingsRecorder";
    RegisterClassExW(&type);
    const HWND top = CreateWindowExW(0, u"ZrSettingsRecorder", u"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                     nullptr, nullptr, nullptr);
    // Of the same class as its parent, so a notice to the child would land in the same list and
    // make two entries where one is expected.
    const HWND child =
        CreateWindowExW(0, u"ZrSettingsRecorder", u"", WS_CHILD, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    // The second round has a new bus with another address, so it passes only if the refresh in
    // ReadScheme moves the watch there.
    for (int round = 0; round < 2; ++round) {
        Desktop desktop;
        // The portal starts with the first value: a change it saw later would be announced
        // to the window, and a notification still queued would count for the next change.
        ASSERT_TRUE(desktop.StartPortal(false, "2"));
        EXPECT_FALSE(ReadScheme());
        // Drops the entries of the round before, which would satisfy the wait below at once.
        g_settingChanges.clear();
        desktop.SetPortalValue("1");
        ASSERT_TRUE(PumpUntil([] { return !g_settingChanges.empty(); })) << "round " << round;
        EXPECT_EQ(g_settingChanges, std::vector<std::u16string>{u"ImmersiveColorSet"}) << "the top-level window only";
        // The change from "2" to "1" has been announced, yet the cache still says light.
        EXPECT_FALSE(ShouldAppsUseDarkMode()) << "read at the refresh";
        RefreshImmersiveColorPolicyState();
        EXPECT_TRUE(ShouldAppsUseDarkMode());
        desktop.SetPortalValue("2");
        // The list is not cleared in between, so the second change brings the count from one to
        // two.
        ASSERT_TRUE(PumpUntil([] { return g_settingChanges.size() >= 2; }));
        EXPECT_EQ(g_settingChanges.size(), 2u);
        EXPECT_FALSE(ReadScheme());
        desktop.StopPortal();
    }
    RefreshImmersiveColorPolicyState(); // no bus: the watch ends
    DestroyWindow(top);
}

TEST(DarkModeForWindows, AllowedOnlyForMarkedWindowsOfAProcessThatAllowsDark) {
    const HWND window =
        CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(OpenNcThemeData(window, u"ScrollBar"), nullptr);
    EXPECT_FALSE(GetIsImmersiveColorUsingHighContrast(1));
    FlushMenuThemes();

    // The function returns the mode it replaces, so each expectation below names the mode set by
    // the call before it.
    EXPECT_EQ(SetPreferredAppMode(ZRUX_APPMODE_DEFAULT), ZRUX_APPMODE_DEFAULT);
    EXPECT_TRUE(AllowDarkModeForWindow(window, true));
    EXPECT_FALSE(IsDarkModeAllowedForWindow(window)) << "the default mode allows no dark";
    EXPECT_EQ(SetPreferredAppMode(ZRUX_APPMODE_ALLOW_DARK), ZRUX_APPMODE_DEFAULT);
    EXPECT_TRUE(IsDarkModeAllowedForWindow(window));
    // The window keeps its mark; the mode alone turns the answer to false.
    EXPECT_EQ(SetPreferredAppMode(ZRUX_APPMODE_FORCE_LIGHT), ZRUX_APPMODE_ALLOW_DARK);
    EXPECT_FALSE(IsDarkModeAllowedForWindow(window));
    // Out of range, so it returns the current mode and leaves it in place, as the next line
    // confirms by getting the same mode back.
    EXPECT_EQ(SetPreferredAppMode(7), ZRUX_APPMODE_FORCE_LIGHT) << "an unknown mode changes nothing";
    EXPECT_EQ(SetPreferredAppMode(ZRUX_APPMODE_FORCE_DARK), ZRUX_APPMODE_FORCE_LIGHT);
    EXPECT_TRUE(IsDarkModeAllowedForWindow(window));
    // The mode still forces dark here, so the false answer comes from the removed mark.
    EXPECT_TRUE(AllowDarkModeForWindow(window, false));
    EXPECT_FALSE(IsDarkModeAllowedForWindow(window));

    EXPECT_TRUE(AllowDarkModeForApp(true));
    EXPECT_TRUE(AllowDarkModeForWindow(window, true));
    EXPECT_TRUE(IsDarkModeAllowedForWindow(window));
    // Goes back to the default mode, which refuses dark although the window is marked.
    EXPECT_TRUE(AllowDarkModeForApp(false));
    EXPECT_FALSE(IsDarkModeAllowedForWindow(window));

    // The handle is stale from here on, and the calls must refuse it before they touch its
    // properties.
    DestroyWindow(window);
    EXPECT_FALSE(AllowDarkModeForWindow(window, true));
    EXPECT_FALSE(IsDarkModeAllowedForWindow(window));
    EXPECT_FALSE(AllowDarkModeForWindow(nullptr, true));
}

} // namespace
