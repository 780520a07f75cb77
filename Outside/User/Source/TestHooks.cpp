/*
 * Lets a test drive the windows without real devices: keys and mouse messages go into RouteKey and
 * RouteMouse, the DPI can be overridden, and pixels are read back from a window's surface.
 */
#include "WindowState.h"

#include <xkbcommon/xkbcommon.h>

#include <cstring>

using namespace Outside::User;

extern "C" {

const char* ZRUser_GetBackendName(void) { return GetBackend().Name(); }

// 0 takes the override away again.
void ZRUser_SetSystemDpi(UINT dpi) { g_dpiOverride.store(dpi); }

BOOL ZRUser_InjectKey(HWND topLevel, UINT keycode, BOOL down) {
    GetBackend();
    if (!IsWindow(topLevel))
        return FALSE;
    // A child may be passed too: routing starts at its root window.
    RouteKey(GetAncestor(topLevel, GA_ROOT), keycode, down != 0);
    return TRUE;
}

BOOL ZRUser_InjectMouse(HWND topLevel, UINT message, int x, int y) {
    if (!IsWindow(topLevel))
        return FALSE;
    // A wheel message turns by one notch forward; the others carry no delta.
    RouteMouse(GetAncestor(topLevel, GA_ROOT), message, x, y, message == WM_MOUSEWHEEL ? WHEEL_DELTA : 0);
    return TRUE;
}

COLORREF ZRUser_ReadPixel(HWND topLevel, int x, int y) {
    std::lock_guard lock(g_lock);
    Window* w = Find(topLevel);
    if (w == nullptr || w->Surface == nullptr)
        return CLR_INVALID;
    // Pending pictures first, then cairo's own drawing, must reach the surface before its memory
    // is read directly.
    SettlePictures(w);
    cairo_surface_flush(w->Surface);
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(w->Surface) ||
        y >= cairo_image_surface_get_height(w->Surface))
        return CLR_INVALID;
    std::uint32_t pixel;
    std::memcpy(&pixel,
                cairo_image_surface_get_data(w->Surface) + y * cairo_image_surface_get_stride(w->Surface) + x * 4, 4);
    // The pixel holds red in bits 16 to 23: 0x00FF8000 gives RGB(255, 128, 0).
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

unsigned long ZRUser_GetNativeWindow(HWND topLevel) {
    std::lock_guard lock(g_lock);
    Window* w = Find(topLevel);
    return w == nullptr ? 0 : w->Native;
}

void ZRUser_WatchExposures(HWND window, unsigned long native) { GetBackend().WatchExposures(native, window); }

UINT ZRUser_VirtualKeyOf(UINT keycode) {
    Backend& backend = GetBackend();
    xkb_keymap* keymap = backend.Keymap();
    if (keymap == nullptr)
        return 0;
    const xkb_keysym_t* syms = nullptr;
    // First layout, lowest level: the symbol of the key without Shift.
    const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, &syms);
    return count > 0 ? VirtualKeyFromKeysym(syms[0]) : 0;
}

} // extern "C"
