#pragma once

// Dark mode, the theme palette, DPI functions and fonts under the framework's controls.

#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <Geometry/Color4.h>
#include <Outside/User/User.h>
#include <UI/IFont.h>

#include <cstdint>

namespace UI {

struct ThemeColors {
    Geometry::Color4<float> text;
    Geometry::Color4<float> windowBackground;
    Geometry::Color4<float> editBackground;
    Geometry::Color4<float> staticBackground;
    Geometry::Color4<float> controlBackground;
    Geometry::Color4<float> raisedBackground;
    Geometry::Color4<float> accentDark;
    Geometry::Color4<float> accentLight;
    friend bool operator==(const ThemeColors&, const ThemeColors&) = default;
};

// Sizes in 96-DPI units, scaled in 32-bit integer arithmetic.
struct DpiScale {
    int xDpi;
    int yDpi;
    explicit DpiScale(int dpi) : xDpi(dpi), yDpi(dpi) {}
    int Scale(int value) const { return value * xDpi / 96; }
    int Unscale(int value) const { return value * 96 / xDpi; }
};

bool IsDarkMode();
void InitDarkMode();
bool IsHighContrast();
bool IsColorSchemeChangeMessage(LPARAM lParam);
void RefreshTitleBarTheme(HWND window);
bool IsWindows10OrGreater();
void SetThreadDpiAwareness();
int GetSystemDpi();
int GetWindowDpi(HWND window);
ThemeColors GetThemeColors();
void SetThemeColors(const ThemeColors& colors);
ThemeColors BuildThemeColors(int kind);
bool CreateDefaultFont(int dpi, IFont** out);
bool CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                DWORD pitchAndFamily, const char16_t* face, IFont** out);
// The date-time's file time in the local calendar of the current time zone.
SYSTEMTIME ToLocalSystemTime(const Data::DateTime& dateTime);
SYSTEMTIME ToLocalSystemTime(std::uint64_t fileTime);

namespace Internal {

// The theme entry points of the system, when it has them (looked up once).
struct DarkModeFunctions {
    HANDLE (*OpenNcThemeData)(HWND, LPCWSTR) = nullptr;
    void (*RefreshImmersiveColorPolicyState)() = nullptr;
    bool (*GetIsImmersiveColorUsingHighContrast)(int) = nullptr;
    bool (*ShouldAppsUseDarkMode)() = nullptr;
    bool (*AllowDarkModeForWindow)(HWND, bool) = nullptr;
    bool (*AllowDarkModeForApp)(bool) = nullptr;
    int (*SetPreferredAppMode)(int) = nullptr;
    void (*FlushMenuThemes)() = nullptr;
    bool (*IsDarkModeAllowedForWindow)(HWND) = nullptr;
};
const DarkModeFunctions& GetDarkModeFunctions();
// Replaces the looked-up entry points (tests).
void SetDarkModeFunctions(const DarkModeFunctions& functions);
void SetDarkMode(bool dark);

} // namespace Internal
} // namespace UI
