/*
 * Answers questions about the system: DPI and DPI awareness, metrics, colours, the interface
 * language and the version. Many answers are fixed values. The others come from the back end, the
 * environment, the window table (read under g_lock) or state of the calling thread. A DPI set
 * through g_dpiOverride goes before the back end's, and the metrics for a window or the whole
 * system are scaled from their size at 96 DPI. Functions that can fail set errno and return FALSE
 * or null.
 */
#include "WindowState.h"

#include <Outside/Gdi/Gdi.h>
#include <Outside/User/Language.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>

using namespace Outside::User;
using Outside::ToUtf16;
using Outside::ToUtf8;
using Outside::Utf16Length;

namespace {

// The calling thread's chosen language, by reference so that SetThreadUILanguage can write it. 0
// means no choice was made, and GetThreadUILanguage then goes by the environment.
LANGID& ThreadUILanguage() {
    thread_local LANGID language = 0;
    return language;
}

// The first of the locale's message settings that is set decides, as gettext reads them.
LANGID UserUILanguage() {
    // LANGUAGE may hold a list, of which the first entry alone counts here: "sl:en" gives
    // Slovenian, "en:sl" English.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset, so the next name is tried.
        if (value == nullptr || value[0] == 0)
            continue;
        // The tests run left to right and stop at the terminator, so a value of one letter is not
        // read past its end. The third character must end the language code: "sl_SI.UTF-8"
        // matches, "slk" does not.
        const bool slovenian = value[0] == 's' && value[1] == 'l' &&
                               (value[2] == 0 || value[2] == '_' || value[2] == '.' || value[2] == ':');
        return slovenian ? MAKELANGID(LANG_SLOVENIAN, SUBLANG_DEFAULT) : MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
    }
    return MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
}

} // namespace

extern "C" {

// An override of 0 means none is set; the back end is asked then.
UINT GetDpiForSystem(void) {
    const unsigned dpi = g_dpiOverride.load();
    return dpi != 0 ? dpi : GetBackend().SystemDpi();
}

// 0 for a window that is not found, so callers that divide or scale by the result need a lower
// bound of their own.
UINT GetDpiForWindow(HWND window) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr)
        return 0;
    // Windows of threads that are not DPI aware are drawn at 96 DPI.
    return GetAwarenessFromDpiAwarenessContext(w->Awareness) == DPI_AWARENESS_UNAWARE ? 96 : GetDpiForSystem();
}

// Returns the context before, so that a caller can put it back later. An invalid context leaves
// the thread's own as it was.
DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT context) {
    if (GetAwarenessFromDpiAwarenessContext(context) == DPI_AWARENESS_INVALID) {
        errno = EINVAL;
        return nullptr;
    }
    DPI_AWARENESS_CONTEXT previous = t_awareness;
    t_awareness = context;
    return previous;
}

DPI_AWARENESS_CONTEXT GetThreadDpiAwarenessContext(void) { return t_awareness; }

DPI_AWARENESS_CONTEXT GetWindowDpiAwarenessContext(HWND window) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    return w == nullptr ? nullptr : w->Awareness;
}

// Contexts are small negative numbers dressed as pointers, not addresses to follow. -5 is classed
// with -1 and -4 with -3; other values, null among them, are invalid.
DPI_AWARENESS GetAwarenessFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT context) {
    switch (reinterpret_cast<std::intptr_t>(context)) {
    case -1:
    case -5: return DPI_AWARENESS_UNAWARE;
    case -2: return DPI_AWARENESS_SYSTEM_AWARE;
    case -3:
    case -4: return DPI_AWARENESS_PER_MONITOR_AWARE;
    default: return DPI_AWARENESS_INVALID;
    }
}

// One branch for each supported action. An action without a branch ends at the bottom with ENOSYS,
// while bad arguments give EINVAL.
BOOL SystemParametersInfoForDpi(UINT action, UINT param, LPVOID data, UINT, UINT dpi) {
    if (data == nullptr || dpi == 0) {
        errno = EINVAL;
        return FALSE;
    }
    if (action == SPI_GETWORKAREA) {
        // The screen less what a window manager's panels take; none without a display.
        RECT area{};
        // Filled into a local first, so a failure leaves the caller's rectangle untouched.
        if (!GetBackend().WorkArea(area)) {
            errno = ENOSYS;
            return FALSE;
        }
        *static_cast<RECT*>(data) = area;
        return TRUE;
    }
    if (action == SPI_GETNONCLIENTMETRICS) {
        auto* metrics = static_cast<NONCLIENTMETRICSW*>(data);
        // The size must agree both in the parameter and in the record before anything is written
        // to it.
        if (param != sizeof(NONCLIENTMETRICSW) || metrics->cbSize != sizeof(NONCLIENTMETRICSW)) {
            errno = EINVAL;
            return FALSE;
        }
        // Widened to 64 bits before the product, which also keeps negative font heights negative.
        // The division drops the fraction: at 144 DPI 17 becomes 25 and -12 becomes -18.
        auto scale = [dpi](int value) { return static_cast<int>(static_cast<std::int64_t>(value) * dpi / 96); };
        // A negative height asks for the character height rather than the cell height. Clearing
        // the record first also leaves the face name terminated, since the copy below brings no
        // terminator.
        auto font = [&](LOGFONTW& f, int points9Height, int weight) {
            f = LOGFONTW{};
            f.lfHeight = scale(points9Height);
            f.lfWeight = weight;
            f.lfCharSet = DEFAULT_CHARSET;
            f.lfQuality = CLEARTYPE_QUALITY;
            const std::u16string face = u"Segoe UI";
            std::copy(face.begin(), face.end(), f.lfFaceName);
        };
        metrics->iBorderWidth = scale(1);
        metrics->iScrollWidth = metrics->iScrollHeight = scale(17);
        metrics->iCaptionWidth = metrics->iCaptionHeight = scale(22);
        metrics->iSmCaptionWidth = metrics->iSmCaptionHeight = scale(22);
        metrics->iMenuWidth = metrics->iMenuHeight = scale(19);
        metrics->iPaddedBorderWidth = 0;
        font(metrics->lfCaptionFont, -12, FW_NORMAL);
        font(metrics->lfSmCaptionFont, -12, FW_NORMAL);
        font(metrics->lfMenuFont, -12, FW_NORMAL);
        font(metrics->lfStatusFont, -12, FW_NORMAL);
        font(metrics->lfMessageFont, -12, FW_NORMAL);
        return TRUE;
    }
    if (action == SPI_GETHIGHCONTRAST) {
        auto* contrast = static_cast<HIGHCONTRASTW*>(data);
        if (param != sizeof(HIGHCONTRASTW) || contrast->cbSize != sizeof(HIGHCONTRASTW)) {
            errno = EINVAL;
            return FALSE;
        }
        // High contrast is reported as off, with no scheme name.
        contrast->dwFlags = 0;
        contrast->lpszDefaultScheme = nullptr;
        return TRUE;
    }
    errno = ENOSYS;
    return FALSE;
}

BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID data, UINT winIni) {
    return SystemParametersInfoForDpi(action, param, data, winIni, GetDpiForSystem());
}

// The light palette, fixed. An index without a case gives 0, which is the same value as black.
DWORD GetSysColor(int index) {
    switch (index) {
    case COLOR_SCROLLBAR: return RGB(200, 200, 200);
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_HOTLIGHT: return RGB(0, 102, 204);
    default: return 0;
    }
}

// Brushes exist for the listed colours; other indexes give null. The brushes are shared, so a
// caller must not delete one.
HBRUSH GetSysColorBrush(int index) {
    static constexpr int Known[] = {COLOR_SCROLLBAR, COLOR_BACKGROUND,    COLOR_WINDOW,  COLOR_WINDOWTEXT,
                                    COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT, COLOR_BTNFACE, COLOR_BTNSHADOW,
                                    COLOR_GRAYTEXT,  COLOR_BTNTEXT,       COLOR_HOTLIGHT};
    // One brush per colour for the life of the process, as the system keeps them.
    static HBRUSH brushes[std::size(Known)] = {};
    static std::once_flag made;
    // Threads that come first together wait here until the table is filled; after that it is read
    // without a lock.
    std::call_once(made, [] {
        for (std::size_t i = 0; i < std::size(Known); ++i)
            brushes[i] = CreateSolidBrush(GetSysColor(Known[i]));
    });
    for (std::size_t i = 0; i < std::size(Known); ++i)
        if (Known[i] == index)
            return brushes[i];
    return nullptr;
}

LANGID GetThreadUILanguage(void) {
    const LANGID set = ThreadUILanguage();
    return set != 0 ? set : UserUILanguage();
}

// 0 drops the thread's choice. A language other than Slovenian is stored as English, so the result
// may differ from what was asked.
LANGID SetThreadUILanguage(LANGID language) {
    if (language != 0 && PRIMARYLANGID(language) != LANG_SLOVENIAN)
        language = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
    ThreadUILanguage() = language;
    return GetThreadUILanguage();
}

// Each pointer may be null. The build carries set bits at its top: its low 16 bits give 22631.
void RtlGetNtVersionNumbers(DWORD* major, DWORD* minor, DWORD* build) {
    if (major != nullptr)
        *major = 10;
    if (minor != nullptr)
        *minor = 0;
    if (build != nullptr)
        *build = 22631u | 0xF0000000u;
}

} // extern "C"
