#pragma once

// What the parts of the GDI share: objects and device contexts by handle, under one lock.

#include <Outside/Gdi/Gdi.h>
#include <Outside/Gdi/HandleTable.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace Outside::GdiState {

struct GdiObject {
    DWORD Kind = 0;
    bool Stock = false;
    COLORREF Color = 0;
    bool Null = false; // NULL_BRUSH, NULL_PEN
    int PenWidth = 1;
    int PenStyle = 0;
    LOGFONTW Font{};
    PangoFontDescription* Description = nullptr;
    cairo_surface_t* Surface = nullptr; // bitmaps and icons: premultiplied ARGB32
    bool Icon = false;

    ~GdiObject() {
        if (Description != nullptr)
            pango_font_description_free(Description);
        if (Surface != nullptr)
            cairo_surface_destroy(Surface);
    }
};

struct DeviceContext {
    cairo_t* Cairo = nullptr;
    HGDIOBJ Brush = nullptr;
    HGDIOBJ Pen = nullptr;
    HGDIOBJ Font = nullptr;
    COLORREF TextColor = 0;
    COLORREF BkColor = 0xFFFFFF;
    int BkMode = OPAQUE;
    POINT Position{0, 0};
    PangoLayout* Layout = nullptr;
    HGDIOBJ LayoutFont = nullptr; // the font the layout's description was taken from
    int OriginX = 0;              // where the DC's (0, 0) lies on its surface
    int OriginY = 0;
    bool Memory = false;
    HGDIOBJ Bitmap = nullptr; // the bitmap selected into a memory DC

    ~DeviceContext() {
        if (Layout != nullptr)
            g_object_unref(Layout);
        if (Cairo != nullptr)
            cairo_destroy(Cairo);
    }
};

// The tables stand to the process's end, as the system's own do: a thread still drawing or
// measuring while the process exits (during or after this library's static destruction)
// finds them whole. Never destroyed; what they hold goes with the process.
struct Tables {
    std::mutex Mutex;
    Outside::HandleTable<GdiObject> Objects;
    Outside::HandleTable<DeviceContext> Dcs;
};

inline Tables& State() {
    static auto* tables = new Tables();
    return *tables;
}

inline HGDIOBJ ToHandle(std::uintptr_t value) { return reinterpret_cast<HGDIOBJ>(value); }
inline std::uintptr_t ToValue(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

inline GdiObject* FindObject(HGDIOBJ handle) { return State().Objects.Find(ToValue(handle)); }
inline DeviceContext* FindDC(HDC dc) { return State().Dcs.Find(ToValue(dc)); }

inline HGDIOBJ AddObject(std::unique_ptr<GdiObject> object) {
    std::lock_guard lock(State().Mutex);
    return ToHandle(State().Objects.Add(std::move(object)));
}

} // namespace Outside::GdiState
