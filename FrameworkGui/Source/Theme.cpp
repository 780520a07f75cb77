#include <UI/Theme.h>

#include <Core/ObjectImpl.h>

#include <dlfcn.h>

#include <atomic>
#include <ctime>
#include <mutex>

namespace UI {

namespace {

std::atomic<bool> g_dark{false};
std::atomic<bool> g_darkSupported{false};
std::atomic<std::uint32_t> g_build{0};

std::mutex g_paletteMutex;
bool g_paletteBuilt = false;
ThemeColors g_palette;

Internal::DarkModeFunctions g_functions;
bool g_functionsLookedUp = false;
std::mutex g_functionsMutex;

// The theme library stands in for uxtheme.dll: it is loaded once and never unloaded.
constexpr const char* ThemeLibrary = "libOutside.UxTheme.so";

// An entry point of the system, looked up once; null where it is missing.
template <class F>
F Lookup(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

using RtlGetNtVersionNumbersFn = void (*)(DWORD*, DWORD*, DWORD*);
using SetThreadDpiAwarenessContextFn = DPI_AWARENESS_CONTEXT (*)(DPI_AWARENESS_CONTEXT);
using GetDpiForSystemFn = UINT (*)();
using GetDpiForWindowFn = UINT (*)(HWND);

RtlGetNtVersionNumbersFn VersionFunction() {
    static const auto function = Lookup<RtlGetNtVersionNumbersFn>("RtlGetNtVersionNumbers");
    return function;
}

template <class F>
void Symbol(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
}

// The theme library's entry points, once per process (tests may have installed their own);
// false when the library cannot be loaded.
bool LookUpThemeFunctions(std::uint32_t build) {
    std::lock_guard lock(g_functionsMutex);
    if (g_functionsLookedUp)
        return true;
    void* library = dlopen(ThemeLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return false;
    g_functionsLookedUp = true;
    Internal::DarkModeFunctions& f = g_functions;
    Symbol(library, "OpenNcThemeData", f.OpenNcThemeData);
    Symbol(library, "RefreshImmersiveColorPolicyState", f.RefreshImmersiveColorPolicyState);
    Symbol(library, "GetIsImmersiveColorUsingHighContrast", f.GetIsImmersiveColorUsingHighContrast);
    Symbol(library, "ShouldAppsUseDarkMode", f.ShouldAppsUseDarkMode);
    Symbol(library, "AllowDarkModeForWindow", f.AllowDarkModeForWindow);
    // One slot, two meanings by build.
    if (build >= 18362)
        Symbol(library, "SetPreferredAppMode", f.SetPreferredAppMode);
    else
        Symbol(library, "AllowDarkModeForApp", f.AllowDarkModeForApp);
    Symbol(library, "FlushMenuThemes", f.FlushMenuThemes);
    Symbol(library, "IsDarkModeAllowedForWindow", f.IsDarkModeAllowedForWindow);
    return true;
}

// Scroll bars of windows allowed dark follow the scheme: dark while it is dark, light while
// it is light, whatever colours their windows were made with.
int DarkScrollBarsOf(HWND window) {
    const auto allowed = g_functions.IsDarkModeAllowedForWindow;
    if (allowed == nullptr || !allowed(window))
        return ZRUSER_BARS_OWN;
    return g_dark.load() ? ZRUSER_BARS_DARK : ZRUSER_BARS_LIGHT;
}

ThemeColors BuildPaletteLocked() {
    const bool dark = g_dark.load();
    return BuildThemeColors(IsWindows10OrGreater() ? (dark ? 1 : 0) : (dark ? 3 : 2));
}

} // namespace

namespace Internal {

const DarkModeFunctions& GetDarkModeFunctions() { return g_functions; }

void SetDarkModeFunctions(const DarkModeFunctions& functions) {
    std::lock_guard lock(g_functionsMutex);
    g_functions = functions;
    g_functionsLookedUp = true;
}

void SetDarkMode(bool dark) { g_dark = dark; }

} // namespace Internal

bool IsDarkMode() { return g_dark.load(); }

void InitDarkMode() {
    RtlGetNtVersionNumbersFn version = VersionFunction();
    if (version == nullptr)
        return;
    DWORD major = 0, minor = 0, build = 0;
    version(&major, &minor, &build);
    build &= ~0xF0000000u;
    g_build = build;
    const bool known =
        build == 17763 || build == 18362 || build == 18363 || (build >= 19041 && build <= 19044) || build >= 22000;
    if (major != 10 || minor != 0 || !known)
        return;
    if (!LookUpThemeFunctions(build))
        return;
    const Internal::DarkModeFunctions& f = g_functions;
    const bool appFunction = build >= 18362 ? f.SetPreferredAppMode != nullptr : f.AllowDarkModeForApp != nullptr;
    if (f.OpenNcThemeData == nullptr || f.RefreshImmersiveColorPolicyState == nullptr ||
        f.ShouldAppsUseDarkMode == nullptr || f.AllowDarkModeForWindow == nullptr || !appFunction ||
        f.FlushMenuThemes == nullptr || f.IsDarkModeAllowedForWindow == nullptr)
        return;
    g_darkSupported = true;
    if (build >= 18362)
        f.SetPreferredAppMode(1);
    else
        f.AllowDarkModeForApp(true);
    f.RefreshImmersiveColorPolicyState();
    g_dark = f.ShouldAppsUseDarkMode() && !IsHighContrast();
    ZRUser_SetDarkScrollBarTest(DarkScrollBarsOf);
}

bool IsHighContrast() {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

bool IsColorSchemeChangeMessage(LPARAM lParam) {
    const Internal::DarkModeFunctions& f = g_functions;
    bool changed = false;
    const auto* text = reinterpret_cast<const char16_t*>(lParam);
    if (f.RefreshImmersiveColorPolicyState != nullptr && text != nullptr) {
        static const char16_t expected[] = u"ImmersiveColorSet";
        std::size_t i = 0;
        bool equal = true;
        for (; expected[i] != 0; ++i) {
            char16_t c = text[i];
            if (c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c - u'A' + u'a');
            char16_t e = expected[i];
            if (e >= u'A' && e <= u'Z')
                e = static_cast<char16_t>(e - u'A' + u'a');
            if (c != e) {
                equal = false;
                break;
            }
        }
        if (equal && text[i] == 0) {
            f.RefreshImmersiveColorPolicyState();
            changed = true;
        }
    }
    if (f.GetIsImmersiveColorUsingHighContrast != nullptr)
        f.GetIsImmersiveColorUsingHighContrast(1);
    return changed;
}

void RefreshTitleBarTheme(HWND window) {
    const Internal::DarkModeFunctions& f = g_functions;
    const bool dark = f.IsDarkModeAllowedForWindow != nullptr && f.ShouldAppsUseDarkMode != nullptr &&
                      f.IsDarkModeAllowedForWindow(window) && f.ShouldAppsUseDarkMode() && !IsHighContrast();
    SetPropW(window, u"UseImmersiveDarkModeColors", reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(dark ? 1 : 0)));
}

bool IsWindows10OrGreater() {
    RtlGetNtVersionNumbersFn version = VersionFunction();
    if (version == nullptr)
        return false;
    DWORD major = 0, minor = 0, build = 0;
    version(&major, &minor, &build);
    return major > 9;
}

void SetThreadDpiAwareness() {
    static const auto function = Lookup<SetThreadDpiAwarenessContextFn>("SetThreadDpiAwarenessContext");
    if (function != nullptr && IsWindows10OrGreater())
        function(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

int GetSystemDpi() {
    static const auto function = Lookup<GetDpiForSystemFn>("GetDpiForSystem");
    return function != nullptr ? static_cast<int>(function()) : 96;
}

int GetWindowDpi(HWND window) {
    static const auto function = Lookup<GetDpiForWindowFn>("GetDpiForWindow");
    return function != nullptr ? static_cast<int>(function(window)) : 96;
}

ThemeColors GetThemeColors() {
    std::lock_guard lock(g_paletteMutex);
    if (!g_paletteBuilt) {
        g_palette = BuildPaletteLocked();
        g_paletteBuilt = true;
    }
    return g_palette;
}

void SetThemeColors(const ThemeColors& colors) {
    std::lock_guard lock(g_paletteMutex);
    g_palette = colors;
    g_paletteBuilt = true;
}

ThemeColors BuildThemeColors(int kind) {
    using C = Geometry::Color4<float>;
    const C accentDark = C::FromRgb(17, 89, 158), accentLight = C::FromRgb(30, 145, 252);
    switch (kind) {
    case 1:
    case 3:
        return {C::FromRgb(224, 224, 224),
                C::FromRgb(32, 32, 32),
                C::FromRgb(51, 51, 51),
                C::FromRgb(32, 32, 32),
                C::FromRgb(25, 25, 25),
                C::FromRgb(43, 43, 43),
                accentDark,
                accentLight};
    case 2:
        return {C::FromRgb(0, 0, 0),
                C::FromRgb(255, 255, 255),
                C::FromRgb(255, 255, 255),
                C::FromRgb(255, 255, 255),
                C::FromRgb(240, 240, 240),
                C::FromRgb(255, 255, 255),
                accentDark,
                accentLight};
    default:
        return {C::FromRgb(0, 0, 0),
                C::FromRgb(243, 243, 243),
                C::FromRgb(255, 255, 255),
                C::FromRgb(243, 243, 243),
                C::FromRgb(240, 240, 240),
                C::FromRgb(251, 251, 251),
                accentDark,
                accentLight};
    }
}

SYSTEMTIME ToLocalSystemTime(const Data::DateTime& dateTime) {
    return ToLocalSystemTime(static_cast<std::uint64_t>(dateTime->GetTicks()));
}

SYSTEMTIME ToLocalSystemTime(std::uint64_t fileTime) {
    // 100-nanosecond ticks since 1601 (UTC) to the local calendar time of the current zone.
    constexpr std::uint64_t ticksTo1970 = 116444736000000000ull;
    const std::int64_t ticks = static_cast<std::int64_t>(fileTime - ticksTo1970);
    std::time_t seconds = static_cast<std::time_t>(ticks >= 0 ? ticks / 10000000 : (ticks - 9999999) / 10000000);
    const std::int64_t rest = ticks - static_cast<std::int64_t>(seconds) * 10000000;
    std::tm local{};
    localtime_r(&seconds, &local);
    SYSTEMTIME out{};
    out.wYear = static_cast<WORD>(local.tm_year + 1900);
    out.wMonth = static_cast<WORD>(local.tm_mon + 1);
    out.wDayOfWeek = static_cast<WORD>(local.tm_wday);
    out.wDay = static_cast<WORD>(local.tm_mday);
    out.wHour = static_cast<WORD>(local.tm_hour);
    out.wMinute = static_cast<WORD>(local.tm_min);
    out.wSecond = static_cast<WORD>(local.tm_sec);
    out.wMilliseconds = static_cast<WORD>(rest / 10000);
    return out;
}

} // namespace UI
