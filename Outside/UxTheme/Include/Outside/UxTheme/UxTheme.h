#pragma once

// The theme library's dark-mode entry points, for programs that look them up by name. The
// colour scheme is the desktop's: the portal's "org.freedesktop.appearance" "color-scheme"
// setting over the session bus, else GTK_THEME, else GTK's settings.ini
// (gtk-application-prefer-dark-theme, or a theme name ending in "-dark").

#include <Outside/User/User.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZRUXTHEME_API __attribute__((visibility("default")))

typedef HANDLE HTHEME;

// Preferred application modes of SetPreferredAppMode.
#define ZRUX_APPMODE_DEFAULT 0
#define ZRUX_APPMODE_ALLOW_DARK 1
#define ZRUX_APPMODE_FORCE_DARK 2
#define ZRUX_APPMODE_FORCE_LIGHT 3

// The layer keeps no theme data (the window system draws its own frames): always null.
ZRUXTHEME_API HTHEME OpenNcThemeData(HWND window, LPCWSTR classList);
// Reads the desktop's colour scheme again. From the first call on, a change of the portal's
// scheme posts WM_SETTINGCHANGE with "ImmersiveColorSet" to every top-level window.
ZRUXTHEME_API void RefreshImmersiveColorPolicyState(void);
// The system's high-contrast state (SPI_GETHIGHCONTRAST).
ZRUXTHEME_API bool GetIsImmersiveColorUsingHighContrast(int mode);
// True when the desktop prefers dark applications (read once, then on each refresh).
ZRUXTHEME_API bool ShouldAppsUseDarkMode(void);
// Marks the window as taking dark colours; false for a window that does not exist.
ZRUXTHEME_API bool AllowDarkModeForWindow(HWND window, bool allow);
// The older form of SetPreferredAppMode: true allows dark, false is the default mode.
ZRUXTHEME_API bool AllowDarkModeForApp(bool allow);
// Sets the process's mode (ZRUX_APPMODE_*) and answers the previous one.
ZRUXTHEME_API int SetPreferredAppMode(int mode);
// Menus read the palette each time they are drawn: nothing to flush.
ZRUXTHEME_API void FlushMenuThemes(void);
// True when the window was allowed dark colours and the process's mode allows them.
ZRUXTHEME_API bool IsDarkModeAllowedForWindow(HWND window);

#ifdef __cplusplus
}
#endif
