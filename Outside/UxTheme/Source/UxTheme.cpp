/*
 * Answers dark-mode queries from two pieces of process state: the desktop's colour scheme, cached
 * under a mutex, and the preferred app mode, an atomic. The first scheme query fills the cache by
 * itself; after that only a refresh renews it, and a change at the portal is merely announced by a
 * posted broadcast. A window counts as dark when the app mode allows it and the window carries the
 * marker property.
 */
#include <Outside/UxTheme/UxTheme.h>

#include "ColorScheme.h"

#include <atomic>
#include <mutex>

namespace {

constexpr char16_t AllowDarkProperty[] = u"ZR.UxTheme.AllowDarkMode";

std::atomic<int> g_appMode{ZRUX_APPMODE_DEFAULT};
std::mutex g_schemeMutex;
bool g_schemeRead = false;
bool g_dark = false;

bool AppAllowsDark() {
    const int mode = g_appMode.load();
    return mode == ZRUX_APPMODE_ALLOW_DARK || mode == ZRUX_APPMODE_FORCE_DARK;
}

// What the system tells its windows when the colour scheme changes.
void BroadcastSchemeChange() {
    // Static because the message is posted: receivers read the pointer after this function has
    // returned.
    static const char16_t setting[] = u"ImmersiveColorSet";
    PostMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(setting));
}

} // namespace

extern "C" {

HTHEME OpenNcThemeData(HWND, LPCWSTR) { return nullptr; }

void RefreshImmersiveColorPolicyState(void) {
    // The watch starts before the read, so a change in between is still announced. The desktop is
    // asked before the mutex is taken, so a slow portal holds up no reader of the cache.
    Outside::UxTheme::WatchPortal(BroadcastSchemeChange);
    const bool dark = Outside::UxTheme::DesktopPrefersDark();
    std::lock_guard lock(g_schemeMutex);
    g_dark = dark;
    g_schemeRead = true;
}

bool GetIsImmersiveColorUsingHighContrast(int) {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

bool ShouldAppsUseDarkMode(void) {
    {
        std::lock_guard lock(g_schemeMutex);
        if (g_schemeRead)
            return g_dark;
    }
    // Called with the mutex released, since the refresh locks it itself.
    RefreshImmersiveColorPolicyState();
    std::lock_guard lock(g_schemeMutex);
    return g_dark;
}

bool AllowDarkModeForWindow(HWND window, bool allow) {
    if (!IsWindow(window))
        return false;
    if (allow)
        return SetPropW(window, AllowDarkProperty, reinterpret_cast<HANDLE>(1)) != FALSE;
    RemovePropW(window, AllowDarkProperty);
    return true;
}

bool AllowDarkModeForApp(bool allow) {
    g_appMode = allow ? ZRUX_APPMODE_ALLOW_DARK : ZRUX_APPMODE_DEFAULT;
    return true;
}

int SetPreferredAppMode(int mode) {
    if (mode < ZRUX_APPMODE_DEFAULT || mode > ZRUX_APPMODE_FORCE_LIGHT)
        return g_appMode.load();
    return g_appMode.exchange(mode);
}

void FlushMenuThemes(void) {}

bool IsDarkModeAllowedForWindow(HWND window) {
    return IsWindow(window) && AppAllowsDark() && GetPropW(window, AllowDarkProperty) != nullptr;
}

} // extern "C"
