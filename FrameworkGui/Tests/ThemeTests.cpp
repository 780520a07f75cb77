/*
 * Checks the colours, DPI arithmetic, dark mode set-up, fonts and time conversion that framework
 * windows rely on. The palette, the dark flag and the table of dark mode functions are shared by
 * the whole process, while the desktop's scheme and the time zone come from environment variables,
 * so cases reset what they change with the light palette, a cleared flag or unset variables. Order
 * matters: the cases that use the functions found by InitDarkMode stand before those that install
 * tables of their own, after which the table is left empty.
 */
#include <UI/Window.h>

#include <UI/Theme.h>

#include <Core/Ptr.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <thread>

namespace {

using UI::BuildThemeColors;

TEST(Theme, PalettesOfEveryKind) {
    const auto light = BuildThemeColors(0), dark = BuildThemeColors(1), older = BuildThemeColors(2);
    EXPECT_EQ(light.text.ToColorRef(), RGB(0, 0, 0));
    EXPECT_EQ(light.windowBackground.ToColorRef(), RGB(243, 243, 243));
    EXPECT_EQ(light.editBackground.ToColorRef(), RGB(255, 255, 255));
    EXPECT_EQ(light.staticBackground.ToColorRef(), RGB(243, 243, 243));
    EXPECT_EQ(light.controlBackground.ToColorRef(), RGB(240, 240, 240));
    EXPECT_EQ(light.raisedBackground.ToColorRef(), RGB(251, 251, 251));
    EXPECT_EQ(light.accentDark.ToColorRef(), RGB(17, 89, 158));
    EXPECT_EQ(light.accentLight.ToColorRef(), RGB(30, 145, 252));
    EXPECT_EQ(dark.text.ToColorRef(), RGB(224, 224, 224));
    EXPECT_EQ(dark.windowBackground.ToColorRef(), RGB(32, 32, 32));
    EXPECT_EQ(dark.editBackground.ToColorRef(), RGB(51, 51, 51));
    EXPECT_EQ(dark.controlBackground.ToColorRef(), RGB(25, 25, 25));
    EXPECT_EQ(dark.raisedBackground.ToColorRef(), RGB(43, 43, 43));
    EXPECT_EQ(older.windowBackground.ToColorRef(), RGB(255, 255, 255));
    EXPECT_EQ(older.raisedBackground.ToColorRef(), RGB(255, 255, 255));
    // Kind 3 shares the dark palette. Numbers without a palette of their own, such as 7 and -1,
    // fall back to the light one instead of failing.
    EXPECT_EQ(BuildThemeColors(3), dark);
    EXPECT_EQ(BuildThemeColors(7), light);
    EXPECT_EQ(BuildThemeColors(-1), light);
    // A COLORREF has no alpha, so the comparisons above could not notice a transparent colour.
    EXPECT_EQ(light.text.a, 1.0f);
}

TEST(Theme, ThePaletteIsBuiltOnceAndReplacedWhole) {
    // The layer reports Windows 10, and the dark flag is off: the light palette.
    EXPECT_TRUE(UI::IsWindows10OrGreater());
    EXPECT_FALSE(UI::IsDarkMode());
    EXPECT_EQ(UI::GetThemeColors(), BuildThemeColors(0));
    // One field differs from the light palette, so reading it back shows that the stored palette
    // was really exchanged.
    auto changed = BuildThemeColors(0);
    changed.accentDark = Geometry::Color4<float>::FromRgb(1, 2, 3);
    UI::SetThemeColors(changed);
    EXPECT_EQ(UI::GetThemeColors().accentDark.ToColorRef(), RGB(1, 2, 3));
    // The palette outlives the case; later ones would otherwise see the changed accent.
    UI::SetThemeColors(BuildThemeColors(0));
}

TEST(Theme, DpiScalingInIntegers) {
    // Scaling multiplies by DPI / 96: 800 * 144 / 96 = 1200, and Unscale does the inverse.
    const UI::DpiScale high(144);
    EXPECT_EQ(high.Scale(800), 1200);
    EXPECT_EQ(high.Unscale(1200), 800);
    const UI::DpiScale medium(120);
    // 3 * 120 / 96 is 3.75 and is cut towards zero. The negative case pins that down: rounding
    // down would turn -3.75 into -4, not -3.
    EXPECT_EQ(medium.Scale(3), 3);
    EXPECT_EQ(medium.Scale(-3), -3);
    EXPECT_EQ(UI::DpiScale(96).Scale(123), 123);
    EXPECT_EQ(UI::GetSystemDpi(), 96);
    EXPECT_EQ(UI::GetWindowDpi(nullptr), 0) << "the layer has the function; no window has no DPI";
}

TEST(Theme, TheUiThreadBecomesPerMonitorAware) {
    // The awareness belongs to a thread and is not undone here, so it is set on a short-lived one.
    // The check after the join shows that the test's own thread kept its setting.
    std::thread([] {
        EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_UNAWARE);
        UI::SetThreadDpiAwareness();
        EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }).join();
    EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_UNAWARE) << "per thread";
}

// The desktop's scheme through the theme library: GTK_THEME here, with no session bus and an
// empty configuration folder so that the machine's own desktop says nothing. Before the tests
// that install entry points of their own (the lookup happens once).
TEST(Theme, InitDarkModeFollowsTheDesktopsSchemeAndAFrameworkWindowItsChanges) {
    // mkdtemp writes the final name into this array, which therefore has to be writable and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zr-theme-XXXXXX";
    const std::filesystem::path config = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("GTK_THEME", "Adwaita:dark", 1);

    UI::InitDarkMode();
    EXPECT_TRUE(UI::IsDarkMode());
    const auto& functions = UI::Internal::GetDarkModeFunctions();
    ASSERT_NE(functions.ShouldAppsUseDarkMode, nullptr);
    ASSERT_NE(functions.SetPreferredAppMode, nullptr) << "build 22631 takes the newer meaning";
    EXPECT_EQ(functions.AllowDarkModeForApp, nullptr);

    // A framework window made in dark mode is allowed dark colours and says so in its property.
    auto window = Core::MakeObject<UI::impl::WindowImpl>();
    window->Create(u"Scheme", 200, 100);
    const HWND handle = window->GetHandle();
    EXPECT_TRUE(functions.IsDarkModeAllowedForWindow(handle));
    EXPECT_EQ(GetPropW(handle, u"UseImmersiveDarkModeColors"), reinterpret_cast<HANDLE>(1));

    // The desktop turns light: the flag follows at the colour-scheme message, not before.
    setenv("GTK_THEME", "Adwaita", 1);
    // The environment already says light here, so a handler that read the scheme again at any
    // setting change, and not just at the colour-scheme one, would fail the next check.
    SendMessageW(handle, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(u"Policy"));
    EXPECT_TRUE(UI::IsDarkMode());
    SendMessageW(handle, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(u"ImmersiveColorSet"));
    EXPECT_FALSE(UI::IsDarkMode());
    EXPECT_EQ(GetPropW(handle, u"UseImmersiveDarkModeColors"), nullptr);

    window->Close();
    // Clears the flag for the following cases even if an expectation above has failed.
    UI::Internal::SetDarkMode(false);
    unsetenv("GTK_THEME");
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(config);
}

// After the set-up, the scroll bars of a window allowed dark draw dark; others keep their colours.
TEST(Theme, InitDarkModeMakesTheScrollBarsOfWindowsAllowedDarkDark) {
    setenv("GTK_THEME", "Adwaita:dark", 1);
    UI::InitDarkMode();
    const auto& functions = UI::Internal::GetDarkModeFunctions();
    ASSERT_NE(functions.AllowDarkModeForWindow, nullptr);
    // Bars of their own, with no parent to give them colours.
    HWND bars[2];
    // The bars start at x = 20 and x = 60 and are 17 wide, so they do not overlap and neither can
    // spoil the other's pixels.
    for (int i = 0; i < 2; ++i)
        bars[i] = CreateWindowExW(0, u"ScrollBar", u"", WS_POPUP | WS_VISIBLE | SBS_VERT, 20 + 40 * i, 0, 17, 80,
                                  nullptr, nullptr, nullptr, nullptr);
    functions.AllowDarkModeForWindow(bars[0], true);
    // UpdateWindow paints synchronously, so the pixels can be read without running a message loop.
    for (HWND bar : bars)
        UpdateWindow(bar);
    EXPECT_EQ(ZRUser_ReadPixel(bars[0], 1, 40), RGB(23, 23, 23)) << "allowed dark";
    EXPECT_EQ(ZRUser_ReadPixel(bars[1], 1, 40), RGB(240, 240, 240));
    for (HWND bar : bars)
        DestroyWindow(bar);
    UI::Internal::SetDarkMode(false);
    unsetenv("GTK_THEME");
}

TEST(Theme, WithoutTheSystemsThemeFunctionsDarkModeStaysOff) {
    // An empty table stands for a system without these functions. InitDarkMode must cope with the
    // null entries and leave the flag off, although it turned it on in earlier cases.
    UI::Internal::SetDarkModeFunctions({});
    UI::InitDarkMode();
    EXPECT_FALSE(UI::IsDarkMode());
    EXPECT_FALSE(UI::IsHighContrast());
    // The same text is recognised once the functions exist, as the next case shows.
    EXPECT_FALSE(UI::IsColorSchemeChangeMessage(reinterpret_cast<LPARAM>(u"ImmersiveColorSet")));
}

// The lambdas below capture nothing, so they count their calls in globals.
int g_refreshes = 0;
int g_contrastQueries = 0;

TEST(Theme, ColorSchemeChangesAreRecognisedWhenTheFunctionsExist) {
    UI::Internal::DarkModeFunctions functions;
    functions.RefreshImmersiveColorPolicyState = [] { ++g_refreshes; };
    functions.GetIsImmersiveColorUsingHighContrast = [](int) {
        ++g_contrastQueries;
        return false;
    };
    UI::Internal::SetDarkModeFunctions(functions);
    // Case is ignored but the whole text has to match: a trailing X is enough to be refused, and
    // so is a null lParam.
    EXPECT_TRUE(UI::IsColorSchemeChangeMessage(reinterpret_cast<LPARAM>(u"immersivecolorset")));
    EXPECT_FALSE(UI::IsColorSchemeChangeMessage(reinterpret_cast<LPARAM>(u"ImmersiveColorSetX")));
    EXPECT_FALSE(UI::IsColorSchemeChangeMessage(0));
    // Only the one recognised message refreshes the colour policy, while the contrast query runs
    // for each of the three calls, the refused ones included.
    EXPECT_EQ(g_refreshes, 1);
    EXPECT_EQ(g_contrastQueries, 3);
    UI::Internal::SetDarkModeFunctions({});
}

TEST(Theme, FontsFromTheSystemMetrics) {
    // Without a place to store the font the call reports failure.
    EXPECT_FALSE(UI::CreateDefaultFont(96, nullptr));
    Core::Ptr<UI::IFont> font;
    ASSERT_TRUE(UI::CreateDefaultFont(144, font.GetAddressOf()));
    EXPECT_EQ(font->GetFaceName(), u"Segoe UI");
    // A negative height is the character height without internal leading. It grows with the DPI:
    // 12 * 144 / 96 = 18.
    EXPECT_EQ(font->GetHeight(), -18);
    EXPECT_EQ(font->GetWeight(), 400);
    EXPECT_FALSE(font->IsItalic());
    EXPECT_NE(font->GetHandle(), nullptr);
    Core::Ptr<UI::IFont> bold;
    ASSERT_TRUE(UI::CreateFont(-20, 5, 0, 0, 700, TRUE, TRUE, TRUE, 0, 0, 0, 0, 0, u"Consolas", bold.GetAddressOf()));
    EXPECT_EQ(bold->GetFaceName(), u"Consolas");
    EXPECT_EQ(bold->GetHeight(), -20);
    EXPECT_EQ(bold->GetWeight(), 700);
    EXPECT_FALSE(bold->IsItalic()) << "only height, weight and face are used";
    EXPECT_FALSE(UI::CreateFont(-20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"x", nullptr));
    // A non-null out-parameter may hold a reference; overwriting it would lose that reference, so
    // the call has to fail.
    UI::IFont* occupied = font.GetRaw();
    EXPECT_FALSE(UI::CreateDefaultFont(96, &occupied)) << "an occupied out-parameter is left alone";
    EXPECT_EQ(occupied, font.GetRaw());
}

TEST(Theme, LocalSystemTime) {
    // The conversion uses the process's time zone, and tzset makes the C library take up the
    // changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    // 2021-03-04 05:06:07.890 UTC as 100-ns ticks since 1601.
    const std::uint64_t ticks = 116444736000000000ull + (1614834367ull * 10000000ull) + 8900000ull;
    const SYSTEMTIME t = UI::ToLocalSystemTime(ticks);
    EXPECT_EQ(t.wYear, 2021);
    EXPECT_EQ(t.wMonth, 3);
    EXPECT_EQ(t.wDay, 4);
    // Days count from Sunday as 0, so 4 is a Thursday.
    EXPECT_EQ(t.wDayOfWeek, 4);
    EXPECT_EQ(t.wHour, 5);
    EXPECT_EQ(t.wMinute, 6);
    EXPECT_EQ(t.wSecond, 7);
    EXPECT_EQ(t.wMilliseconds, 890);
    // The overload for a DateTime has to agree with the one for raw ticks.
    const SYSTEMTIME same = UI::ToLocalSystemTime(Data::DateTime::FromFileTime(ticks));
    EXPECT_EQ(same.wYear, 2021);
    EXPECT_EQ(same.wMilliseconds, 890);
    setenv("TZ", "Europe/Ljubljana", 1);
    tzset();
    EXPECT_EQ(UI::ToLocalSystemTime(ticks).wHour, 6) << "winter time, one hour ahead";
    unsetenv("TZ");
    tzset();
}

} // namespace
