/*
 * Implements GDI-style objects, device context state, shapes and text on top of Cairo contexts and
 * Pango layouts. Create functions fill a GdiObject and put it in a handle table; SelectObject
 * stores such a handle in a device context, and the drawing calls resolve it again when they
 * paint. The drawing and lookup functions hold State().Mutex for their whole run, and the helpers
 * that touch objects or contexts expect it to be held already. Each context keeps one Pango layout
 * that the text calls share, so they set its width and text anew before using it. Pen position,
 * colours and background mode also live in the context and carry over from call to call.
 */
#include <Outside/Gdi/Gdi.h>

#include "GdiState.h"

#include <Outside/Gdi/HandleTable.h>
#include <Outside/Gdi/Images.h>
#include <Outside/Gdi/Limits.h>
#include <Outside/Gdi/TextMetrics.h>
#include <Outside/Gdi/Utf16.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <utility>

using namespace Outside::GdiState;

namespace {

// Handles of the stock objects, indexed by stock number and filled on first use under the lock.
// DeleteObject refuses to remove stock objects, so a cached handle stays valid.
HGDIOBJ g_stock[20] = {};

// The free families that stand in for the system's own.
const char* MapFamily(const std::string& face) {
    static const struct {
        const char* Windows;
        const char* Free;
    } table[] = {
        {"Segoe UI", "DejaVu Sans"},
        {"Tahoma", "DejaVu Sans"},
        {"Microsoft Sans Serif", "DejaVu Sans"},
        {"MS Shell Dlg", "DejaVu Sans"},
        {"MS Shell Dlg 2", "DejaVu Sans"},
        {"Arial", "Liberation Sans,DejaVu Sans"},
        {"Verdana", "DejaVu Sans"},
        {"Calibri", "Carlito,DejaVu Sans"},
        {"Consolas", "DejaVu Sans Mono"},
        {"Cascadia Mono", "DejaVu Sans Mono"},
        {"Courier New", "Liberation Mono,DejaVu Sans Mono"},
        {"Lucida Console", "DejaVu Sans Mono"},
        {"Times New Roman", "Liberation Serif,DejaVu Serif"},
        {"Georgia", "DejaVu Serif"},
        {"Cambria", "Caladea,DejaVu Serif"},
    };
    // Names match whatever their ASCII case. Where an entry lists two families separated by a
    // comma, Pango tries them in that order.
    for (const auto& entry : table)
        if (strcasecmp(entry.Windows, face.c_str()) == 0)
            return entry.Free;
    // Null tells Describe to pass the requested name on to Pango unchanged.
    return nullptr;
}

// Turns a LOGFONTW into a new Pango description, which the caller owns. Width, escapement,
// underline and strike-out have no part in the result.
PangoFontDescription* Describe(const LOGFONTW& font) {
    // At most 31 units of the name are used, even when no zero is found within the array's last
    // place.
    std::u16string_view face(font.lfFaceName, Outside::Utf16Length(font.lfFaceName) > LF_FACESIZE - 1
                                                  ? LF_FACESIZE - 1
                                                  : Outside::Utf16Length(font.lfFaceName));
    const std::string utf8 = Outside::ToUtf8(face);
    const char* mapped = MapFamily(utf8);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description,
                                      mapped != nullptr ? mapped : (utf8.empty() ? "DejaVu Sans" : utf8.c_str()));
    // A negative height is the character height, a positive one the cell height
    // (about 1.16 em in the stand-in families); 0 is the default size.
    double pixels = 12.0;
    // For example, -12 gives 12 pixels, while 16 is taken as a cell height and gives 16 / 1.164,
    // about 13.7 pixels.
    if (font.lfHeight < 0)
        pixels = -static_cast<double>(font.lfHeight);
    else if (font.lfHeight > 0)
        pixels = font.lfHeight / 1.164;
    // An absolute size is in device units times PANGO_SCALE, so the resolution setting of the font
    // map does not alter it; a point size would be scaled by it.
    pango_font_description_set_absolute_size(description, pixels * PANGO_SCALE);
    // 0 means "no preference" and becomes normal; other values are held to 100 to 1000, so 50
    // becomes 100.
    const int weight = font.lfWeight == 0 ? FW_NORMAL : std::clamp<int>(font.lfWeight, 100, 1000);
    pango_font_description_set_weight(description, static_cast<PangoWeight>(weight));
    pango_font_description_set_style(description, font.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return description;
}

// Builds one stock object and returns its handle, or null for a number that has none. It adds
// straight to the object table, so the caller must hold the lock; callers cache the result in
// g_stock to avoid a second copy.
HGDIOBJ MakeStock(int index) {
    auto object = std::make_unique<GdiObject>();
    object->Stock = true;
    switch (index) {
    case WHITE_BRUSH:
        object->Kind = OBJ_BRUSH;
        object->Color = RGB(255, 255, 255);
        break;
    case LTGRAY_BRUSH:
        object->Kind = OBJ_BRUSH;
        object->Color = RGB(192, 192, 192);
        break;
    case GRAY_BRUSH:
        object->Kind = OBJ_BRUSH;
        object->Color = RGB(128, 128, 128);
        break;
    case DKGRAY_BRUSH:
        object->Kind = OBJ_BRUSH;
        object->Color = RGB(64, 64, 64);
        break;
    case BLACK_BRUSH:
        object->Kind = OBJ_BRUSH;
        object->Color = 0;
        break;
    case NULL_BRUSH:
        object->Kind = OBJ_BRUSH;
        object->Null = true;
        break;
    case WHITE_PEN:
        object->Kind = OBJ_PEN;
        object->Color = RGB(255, 255, 255);
        break;
    case BLACK_PEN:
        object->Kind = OBJ_PEN;
        object->Color = 0;
        break;
    case NULL_PEN:
        object->Kind = OBJ_PEN;
        object->Null = true;
        break;
    // Both stock fonts are described alike. SelectObject reports SYSTEM_FONT for a context with no
    // font chosen, while LayoutOf draws with DEFAULT_GUI_FONT, and the text looks the same either
    // way.
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
        object->Kind = OBJ_FONT;
        object->Font.lfHeight = -12;
        object->Font.lfWeight = FW_NORMAL;
        const std::u16string face = u"Segoe UI";
        std::copy(face.begin(), face.end(), object->Font.lfFaceName);
        object->Description = Describe(object->Font);
        break;
    }
    default: return nullptr;
    }
    return ToHandle(State().Objects.Add(std::move(object)));
}

// Cairo takes channels from 0 to 1, so 255 becomes exactly 1.0 and 128 about 0.502. The colour is
// opaque.
void SetSource(cairo_t* cr, COLORREF color) {
    cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
}

// Brush colour under the lock; false for a null or missing brush.
bool BrushColor(HGDIOBJ brush, COLORREF& color) {
    // On false, color is left untouched, so callers must not read it then.
    const GdiObject* object = FindObject(brush);
    if (object == nullptr || object->Kind != OBJ_BRUSH || object->Null)
        return false;
    color = object->Color;
    return true;
}

// The layout of a DC with its selected font; under the lock.
PangoLayout* LayoutOf(DeviceContext& dc) {
    // The layout is created on first use and belongs to the current Cairo context. Clearing
    // LayoutFont forces the font to be set on the new layout below.
    if (dc.Layout == nullptr) {
        dc.Layout = pango_cairo_create_layout(dc.Cairo);
        dc.LayoutFont = nullptr;
    }
    HGDIOBJ font = dc.Font;
    // No font selected, or one whose handle no longer resolves, falls back to the default
    // interface font rather than failing the text call.
    if (FindObject(font) == nullptr) {
        if (g_stock[DEFAULT_GUI_FONT] == nullptr)
            g_stock[DEFAULT_GUI_FONT] = MakeStock(DEFAULT_GUI_FONT);
        font = g_stock[DEFAULT_GUI_FONT];
    }
    // The description is set only when the font handle has changed, which spares Pango from laying
    // the text out again for nothing.
    if (font != dc.LayoutFont) {
        pango_layout_set_font_description(dc.Layout, FindObject(font)->Description);
        dc.LayoutFont = font;
    }
    return dc.Layout;
}

// A negative length means the text ends at its first zero unit; otherwise the given length is
// taken as it is and no terminator is needed. Null text counts as empty, which goes with the
// callers' rule that null is accepted only with length 0.
int TextLength(LPCWSTR text, int length) {
    if (text == nullptr)
        return 0;
    return length < 0 ? static_cast<int>(Outside::Utf16Length(text)) : length;
}

} // namespace

extern "C" {

HBRUSH CreateSolidBrush(COLORREF color) {
    auto object = std::make_unique<GdiObject>();
    object->Kind = OBJ_BRUSH;
    // Only the three colour bytes are kept; the top byte of a COLORREF is dropped.
    object->Color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(AddObject(std::move(object)));
}

HPEN CreatePen(int style, int width, COLORREF color) {
    auto object = std::make_unique<GdiObject>();
    object->Kind = OBJ_PEN;
    object->Color = color & 0xFFFFFF;
    // A null pen stays a real object that can be selected; the drawing calls test this flag and
    // skip the stroke.
    object->Null = style == PS_NULL;
    // Width 0 or less becomes one pixel.
    object->PenWidth = std::max(1, width);
    // Dash patterns apply to pens of width 1 or less. CreatePen(PS_DASH, 3, c) therefore yields a
    // solid pen three pixels wide. The range test relies on the dash styles having consecutive
    // values.
    object->PenStyle = width <= 1 && style >= PS_DASH && style <= PS_DASHDOTDOT ? style : PS_SOLID;
    return static_cast<HPEN>(AddObject(std::move(object)));
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (font == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    auto object = std::make_unique<GdiObject>();
    object->Kind = OBJ_FONT;
    object->Font = *font;
    // Ends the name before Describe measures it, since Utf16Length scans until it meets a zero and
    // the caller's array may be full.
    object->Font.lfFaceName[LF_FACESIZE - 1] = 0;
    object->Description = Describe(object->Font);
    return static_cast<HFONT>(AddObject(std::move(object)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR faceName) {
    // Starting from all zeros leaves the face name terminated, because at most 31 of its 32 units
    // are copied below. A null name stays empty, and Describe then picks its default family.
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfEscapement = escapement;
    font.lfOrientation = orientation;
    font.lfWeight = weight;
    font.lfItalic = static_cast<BYTE>(italic != 0);
    font.lfUnderline = static_cast<BYTE>(underline != 0);
    font.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
    font.lfCharSet = static_cast<BYTE>(charSet);
    font.lfOutPrecision = static_cast<BYTE>(outPrecision);
    font.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    font.lfQuality = static_cast<BYTE>(quality);
    font.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    const std::size_t length = std::min<std::size_t>(Outside::Utf16Length(faceName), LF_FACESIZE - 1);
    if (faceName != nullptr)
        std::copy(faceName, faceName + length, font.lfFaceName);
    return CreateFontIndirectW(&font);
}

HGDIOBJ GetStockObject(int index) {
    // Numbers outside the cache array are refused before it is indexed. Numbers inside it that
    // MakeStock does not know also give null.
    if (index < 0 || index >= static_cast<int>(std::size(g_stock)))
        return nullptr;
    std::lock_guard lock(State().Mutex);
    if (g_stock[index] == nullptr)
        g_stock[index] = MakeStock(index);
    return g_stock[index];
}

// Removes an object from the table; a handle that does not resolve gives FALSE. No check is made
// whether a device context still has it selected, so the drawing code has to cope with handles
// that no longer resolve: pens then act as black and one pixel wide, brushes paint nothing and
// fonts fall back to the default.
BOOL DeleteObject(HGDIOBJ handle) {
    std::lock_guard lock(State().Mutex);
    GdiObject* object = FindObject(handle);
    if (object == nullptr || object->Stock)
        return object != nullptr; // stock objects are never deleted, and deleting them succeeds
    State().Objects.Remove(ToValue(handle));
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ handle) {
    std::lock_guard lock(State().Mutex);
    // Device contexts are looked up apart from the other objects, so they are tried first; a
    // handle found in neither place gives 0.
    if (FindDC(static_cast<HDC>(handle)) != nullptr)
        return OBJ_DC;
    const GdiObject* object = FindObject(handle);
    return object == nullptr ? 0 : object->Kind;
}

// Copies a description of a font, bitmap or brush and returns its size in bytes. A null buffer
// asks for the size alone, and a buffer that is too small gets nothing and returns 0. Pens and
// icons also return 0.
int GetObjectW(HGDIOBJ handle, int size, LPVOID buffer) {
    std::lock_guard lock(State().Mutex);
    const GdiObject* object = FindObject(handle);
    if (object == nullptr)
        return 0;
    if (object->Kind == OBJ_FONT) {
        if (buffer == nullptr)
            return sizeof(LOGFONTW);
        if (size < static_cast<int>(sizeof(LOGFONTW)))
            return 0;
        std::memcpy(buffer, &object->Font, sizeof(LOGFONTW));
        return sizeof(LOGFONTW);
    }
    if (object->Kind == OBJ_BITMAP && !object->Icon) {
        if (buffer == nullptr)
            return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP)))
            return 0;
        const int width = cairo_image_surface_get_width(object->Surface);
        // Bitmaps are reported as 32 bits per pixel, so a width of 10 gives 40 bytes per row. The
        // bits pointer is null: pixels are not exposed through this call.
        BITMAP bitmap{0, width, cairo_image_surface_get_height(object->Surface), width * 4, 1, 32, nullptr};
        std::memcpy(buffer, &bitmap, sizeof bitmap);
        return sizeof bitmap;
    }
    if (object->Kind == OBJ_BRUSH) {
        if (buffer == nullptr)
            return sizeof(LOGBRUSH);
        if (size < static_cast<int>(sizeof(LOGBRUSH)))
            return 0;
        LOGBRUSH brush{object->Null ? UINT{BS_NULL} : UINT{BS_SOLID}, object->Color, 0};
        std::memcpy(buffer, &brush, sizeof brush);
        return sizeof brush;
    }
    return 0;
}

// Puts an object into the context's slot for its kind and returns what was there, so that a caller
// can select the old one back. Null means failure for brushes, pens and fonts.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    const GdiObject* selected = FindObject(object);
    if (dc == nullptr || selected == nullptr)
        return nullptr;
    if (selected->Kind == OBJ_BITMAP) {
        // Only memory DCs hold bitmaps; the DC draws into the bitmap from now on.
        if (!dc->Memory || selected->Icon)
            return nullptr;
        // The new context is created and checked before the old one is destroyed, so a failure
        // leaves the device context as it was.
        cairo_t* cairo = cairo_create(selected->Surface);
        if (cairo_status(cairo) != CAIRO_STATUS_SUCCESS) {
            cairo_destroy(cairo);
            return nullptr;
        }
        cairo_set_antialias(cairo, CAIRO_ANTIALIAS_NONE);
        // The layout was made for the Cairo context about to go. Dropping it makes LayoutOf build
        // a fresh one, with its font, at the next text call.
        if (dc->Layout != nullptr) {
            g_object_unref(dc->Layout);
            dc->Layout = nullptr;
        }
        cairo_destroy(dc->Cairo);
        dc->Cairo = cairo;
        // The slot takes the new handle and the earlier one goes back to the caller; it is null if
        // no bitmap was selected before.
        return std::exchange(dc->Bitmap, object);
    }
    HGDIOBJ* slot = selected->Kind == OBJ_BRUSH ? &dc->Brush : selected->Kind == OBJ_PEN ? &dc->Pen : &dc->Font;
    HGDIOBJ previous = *slot;
    *slot = object;
    // An empty slot stands for the default object. Its stock handle is returned instead of null,
    // which would read as a failure and leave the caller nothing to restore.
    if (previous == nullptr) {
        const int stock = selected->Kind == OBJ_BRUSH ? WHITE_BRUSH
                          : selected->Kind == OBJ_PEN ? BLACK_PEN
                                                      : SYSTEM_FONT;
        if (g_stock[stock] == nullptr)
            g_stock[stock] = MakeStock(stock);
        previous = g_stock[stock];
    }
    return previous;
}

// Generates a setter and getter pair for one plain field of a device context. The setter returns
// the value it replaced; both return `invalid` when the handle does not resolve. Values are stored
// without a check.
#define ZR_DC_FIELD(name, field, type, invalid)                                                                        \
    type Set##name(HDC handle, type value) {                                                                           \
        std::lock_guard lock(State().Mutex);                                                                           \
        DeviceContext* dc = FindDC(handle);                                                                            \
        if (dc == nullptr)                                                                                             \
            return invalid;                                                                                            \
        const type previous = dc->field;                                                                               \
        dc->field = value;                                                                                             \
        return previous;                                                                                               \
    }                                                                                                                  \
    type Get##name(HDC handle) {                                                                                       \
        std::lock_guard lock(State().Mutex);                                                                           \
        const DeviceContext* dc = FindDC(handle);                                                                      \
        return dc == nullptr ? invalid : dc->field;                                                                    \
    }
ZR_DC_FIELD(TextColor, TextColor, COLORREF, CLR_INVALID)
ZR_DC_FIELD(BkColor, BkColor, COLORREF, CLR_INVALID)
ZR_DC_FIELD(BkMode, BkMode, int, 0)
#undef ZR_DC_FIELD

int FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    COLORREF color;
    if (dc == nullptr || rect == nullptr || !BrushColor(brush, color))
        return 0;
    if (rect->right <= rect->left || rect->bottom <= rect->top)
        return 1;
    SetSource(dc->Cairo, color);
    cairo_rectangle(dc->Cairo, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    cairo_fill(dc->Cairo);
    return 1;
}

int FrameRect(HDC handle, const RECT* rect, HBRUSH brush) {
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    COLORREF color;
    if (dc == nullptr || rect == nullptr || !BrushColor(brush, color))
        return 0;
    SetSource(dc->Cairo, color);
    cairo_set_line_width(dc->Cairo, 1);
    // The path runs through pixel centres so that a line of width 1 fills whole pixels. For (0, 0,
    // 10, 5) it goes from 0.5 to 9.5 and from 0.5 to 4.5, covering columns 0 to 9 and rows 0 to 4.
    cairo_rectangle(dc->Cairo, rect->left + 0.5, rect->top + 0.5, rect->right - rect->left - 1.0,
                    rect->bottom - rect->top - 1.0);
    cairo_stroke(dc->Cairo);
    return 1;
}

// Fills the inside with the brush and lays the pen's frame around it as a filled ring instead of a
// stroke, which keeps the edges on whole pixels for every pen width. With no pen selected the
// frame is black and one pixel wide.
BOOL Rectangle(HDC handle, int left, int top, int right, int bottom) {
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    if (dc == nullptr)
        return FALSE;
    COLORREF color;
    const GdiObject* pen = FindObject(dc->Pen);
    const bool hasPen = pen == nullptr || !pen->Null;
    // The pen's width is centred on the outline (left, top, right - 1, bottom - 1): an odd
    // width reaches as far out as in, an even one a pixel further in.
    const int width = hasPen ? (pen == nullptr ? 1 : pen->PenWidth) : 0;
    // Width 1 gives outward 0 and inward 1, width 2 gives 0 and 2, width 3 gives 1 and 2; the sum
    // is always the pen's width.
    const int outward = hasPen ? (width - 1) / 2 : 0;
    const int inward = hasPen ? width / 2 + 1 : 0;
    // A thick pen can use up the whole box: 4 pixels wide with a pen of 3 leaves 4 - 2 * 2 = 0.
    // Clamping stops the size going negative, which Cairo would draw as a rectangle on the other
    // side.
    const int innerWidth = std::max(0, right - left - 2 * inward);
    const int innerHeight = std::max(0, bottom - top - 2 * inward);
    // No brush selected means white. With a null brush, or one that no longer resolves, the inside
    // is left as it is.
    if (dc->Brush == nullptr ? (color = RGB(255, 255, 255), true) : BrushColor(dc->Brush, color)) {
        SetSource(dc->Cairo, color);
        cairo_rectangle(dc->Cairo, left + inward, top + inward, innerWidth, innerHeight);
        cairo_fill(dc->Cairo);
    }
    if (hasPen && right > left && bottom > top) {
        // The frame between the outer and the inner rectangle, filled on whole pixels.
        SetSource(dc->Cairo, pen == nullptr ? 0 : pen->Color);
        cairo_save(dc->Cairo);
        // With the even-odd rule the inner rectangle cuts a hole in the outer one, so what the
        // brush painted stays visible. The save and restore around it keep the rule from affecting
        // later fills.
        cairo_set_fill_rule(dc->Cairo, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_rectangle(dc->Cairo, left - outward, top - outward, right - left + 2 * outward,
                        bottom - top + 2 * outward);
        // Without an inner area there is no hole to cut, and the frame becomes one solid block.
        if (innerWidth > 0 && innerHeight > 0)
            cairo_rectangle(dc->Cairo, left + inward, top + inward, innerWidth, innerHeight);
        cairo_fill(dc->Cairo);
        cairo_restore(dc->Cairo);
    }
    return TRUE;
}

// Sets the point from which the next LineTo or AngleArc starts, without drawing. The old point is
// handed back only if the caller asks for it.
BOOL MoveToEx(HDC handle, int x, int y, POINT* previous) {
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    if (dc == nullptr)
        return FALSE;
    if (previous != nullptr)
        *previous = dc->Position;
    dc->Position = {x, y};
    return TRUE;
}

BOOL LineTo(HDC handle, int x, int y) {
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    if (dc == nullptr)
        return FALSE;
    // An unset pen draws black, solid and one pixel wide; the null pen skips the drawing, but the
    // position below still moves.
    const GdiObject* pen = FindObject(dc->Pen);
    if (pen == nullptr || !pen->Null) {
        SetSource(dc->Cairo, pen == nullptr ? 0 : pen->Color);
        cairo_set_line_width(dc->Cairo, pen == nullptr ? 1 : pen->PenWidth);
        // The platform's dash patterns, in pixels on and off.
        static const double dash[] = {18, 6}, dot[] = {3, 3}, dashDot[] = {9, 6, 3, 6},
                            dashDotDot[] = {9, 3, 3, 3, 3, 3};
        const int style = pen == nullptr ? PS_SOLID : pen->PenStyle;
        if (style == PS_DASH)
            cairo_set_dash(dc->Cairo, dash, 2, 0);
        else if (style == PS_DOT)
            cairo_set_dash(dc->Cairo, dot, 2, 0);
        else if (style == PS_DASHDOT)
            cairo_set_dash(dc->Cairo, dashDot, 4, 0);
        else if (style == PS_DASHDOTDOT)
            cairo_set_dash(dc->Cairo, dashDotDot, 6, 0);
        // The half pixel puts the line on pixel centres; on whole coordinates a line of width 1
        // would straddle two rows or columns.
        cairo_move_to(dc->Cairo, dc->Position.x + 0.5, dc->Position.y + 0.5);
        cairo_line_to(dc->Cairo, x + 0.5, y + 0.5);
        cairo_stroke(dc->Cairo);
        // This function does not save the Cairo state, so the dash has to be cleared here, or a
        // later stroke such as FrameRect's would come out dashed.
        cairo_set_dash(dc->Cairo, nullptr, 0, 0);
    }
    dc->Position = {x, y};
    return TRUE;
}

namespace {

// The selected pen's colour, width and dash pattern on the DC's Cairo context; false for
// the null pen. Under the lock.
bool UsePen(DeviceContext& dc) {
    // A solid pen sets no dash and relies on none being active. Callers wrap this in cairo_save
    // and cairo_restore, which take the width and dash away again.
    const GdiObject* pen = FindObject(dc.Pen);
    if (pen != nullptr && pen->Null)
        return false;
    SetSource(dc.Cairo, pen == nullptr ? 0 : pen->Color);
    cairo_set_line_width(dc.Cairo, pen == nullptr ? 1 : pen->PenWidth);
    static const double dash[] = {18, 6}, dot[] = {3, 3}, dashDot[] = {9, 6, 3, 6}, dashDotDot[] = {9, 3, 3, 3, 3, 3};
    const int style = pen == nullptr ? PS_SOLID : pen->PenStyle;
    if (style == PS_DASH)
        cairo_set_dash(dc.Cairo, dash, 2, 0);
    else if (style == PS_DOT)
        cairo_set_dash(dc.Cairo, dot, 2, 0);
    else if (style == PS_DASHDOT)
        cairo_set_dash(dc.Cairo, dashDot, 4, 0);
    else if (style == PS_DASHDOTDOT)
        cairo_set_dash(dc.Cairo, dashDotDot, 6, 0);
    return true;
}

// Fills the current path with the selected brush (white without one, none for the null
// brush), then strokes it with the pen, on whole pixels as the platform draws.
void FillAndStroke(DeviceContext& dc, cairo_fill_rule_t rule) {
    cairo_t* cr = dc.Cairo;
    // The saved state covers antialiasing, fill rule, colour and pen settings but not the path, so
    // the path built by the caller is still there to be painted.
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    COLORREF color;
    if (dc.Brush == nullptr ? (color = RGB(255, 255, 255), true) : BrushColor(dc.Brush, color)) {
        SetSource(cr, color);
        cairo_set_fill_rule(cr, rule);
        // A plain cairo_fill would consume the path and leave nothing for the pen to stroke.
        cairo_fill_preserve(cr);
    }
    if (UsePen(dc))
        cairo_stroke(cr);
    // With the null pen nothing has consumed the path, and it would otherwise join the next shape.
    cairo_new_path(cr);
    cairo_restore(cr);
}

} // namespace

BOOL Ellipse(HDC handle, int left, int top, int right, int bottom) {
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    if (dc == nullptr)
        return FALSE;
    // Corners may come in either order, since negative radii would otherwise count as an empty
    // box.
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    // The outline runs through the centres of the box's edge pixels.
    const double rx = (right - left - 1) / 2.0, ry = (bottom - top - 1) / 2.0;
    // A box one pixel wide or high has a radius of 0. It draws nothing yet succeeds, and scaling
    // by 0 would put the Cairo context into an error state.
    if (rx <= 0 || ry <= 0)
        return TRUE;
    cairo_t* cr = dc->Cairo;
    cairo_save(cr);
    // A unit circle is moved and stretched into the ellipse. For a box from 0 to 10 the radius is
    // 4.5 and the centre 5, so the outline runs from 0.5 to 9.5.
    cairo_translate(cr, left + 0.5 + rx, top + 0.5 + ry);
    cairo_scale(cr, rx, ry);
    cairo_new_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    // The scale must be undone before stroking, or the pen would be stretched with the shape. The
    // path survives, as Cairo has already stored it in device coordinates.
    cairo_restore(cr);
    FillAndStroke(*dc, CAIRO_FILL_RULE_WINDING);
    return TRUE;
}

BOOL Polygon(HDC handle, const POINT* points, int count) {
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    if (dc == nullptr || points == nullptr || count < 2)
        return FALSE;
    cairo_t* cr = dc->Cairo;
    cairo_new_path(cr);
    cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
    for (int i = 1; i < count; ++i)
        cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
    // Joins the last point to the first, so callers need not repeat it.
    cairo_close_path(cr);
    // Under the even-odd rule, areas that the outline encloses twice stay unfilled, such as the
    // middle of a five-pointed star drawn in one stroke.
    FillAndStroke(*dc, CAIRO_FILL_RULE_EVEN_ODD);
    return TRUE;
}

// Draws a line from the current position to the start of the arc, then the arc itself, and leaves
// the position at the arc's end. The brush plays no part.
BOOL AngleArc(HDC handle, int x, int y, DWORD radius, float startAngle, float sweepAngle) {
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    if (dc == nullptr || radius > 0x7FFFFFFFu)
        return FALSE;
    // Degrees count anticlockwise with y down on the screen, so Cairo's angles are negated.
    const double r = static_cast<double>(radius);
    // With centre (100, 100), radius 50, start 0 and sweep 90, a0 is 0 and a1 is -pi/2: the arc
    // begins at (150, 100) and ends at the top, (100, 50).
    const double a0 = -static_cast<double>(startAngle) * M_PI / 180.0;
    const double a1 = a0 - static_cast<double>(sweepAngle) * M_PI / 180.0;
    const double cx = x + 0.5, cy = y + 0.5;
    cairo_t* cr = dc->Cairo;
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_new_path(cr);
    cairo_move_to(cr, dc->Position.x + 0.5, dc->Position.y + 0.5);
    cairo_line_to(cr, cx + r * std::cos(a0), cy + r * std::sin(a0));
    // A positive sweep makes a1 smaller than a0, so the arc has to run towards decreasing angles.
    // cairo_arc would add full turns to a1 until it passed a0 and draw the wrong part of the
    // circle.
    if (sweepAngle >= 0)
        cairo_arc_negative(cr, cx, cy, r, a0, a1);
    else
        cairo_arc(cr, cx, cy, r, a0, a1);
    if (UsePen(*dc))
        cairo_stroke(cr);
    cairo_new_path(cr);
    cairo_restore(cr);
    // Computed from x and y rather than the shifted centre, because the position is kept in whole
    // pixels and the next line adds its own half. It moves even when the null pen drew nothing.
    dc->Position = {static_cast<LONG>(std::lround(x + r * std::cos(a1))),
                    static_cast<LONG>(std::lround(y + r * std::sin(a1)))};
    return TRUE;
}

BOOL TextOutW(HDC handle, int x, int y, LPCWSTR text, int length) {
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    if (dc == nullptr || (text == nullptr && length != 0))
        return FALSE;
    // Null text gets this far only with length 0, where it forms an empty view.
    const std::string utf8 = Outside::ToUtf8(std::u16string_view(text, TextLength(text, length)));
    PangoLayout* layout = LayoutOf(*dc);
    // DrawTextW may have left a wrapping width on the shared layout; -1 removes it so the text is
    // not wrapped.
    pango_layout_set_width(layout, -1);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    // The background box has the size of the laid-out text and must be painted before the glyphs,
    // or it would cover them.
    if (dc->BkMode == OPAQUE) {
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        SetSource(dc->Cairo, dc->BkColor);
        cairo_rectangle(dc->Cairo, x, y, width, height);
        cairo_fill(dc->Cairo);
    }
    SetSource(dc->Cairo, dc->TextColor);
    cairo_move_to(dc->Cairo, x, y);
    pango_cairo_show_layout(dc->Cairo, layout);
    return TRUE;
}

// Measures text with the same layout settings as TextOutW, so the result equals the box that
// TextOutW fills in opaque mode. Nothing is drawn.
BOOL GetTextExtentPoint32W(HDC handle, LPCWSTR text, int length, SIZE* size) {
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    if (dc == nullptr || size == nullptr || (text == nullptr && length != 0))
        return FALSE;
    const std::string utf8 = Outside::ToUtf8(std::u16string_view(text, TextLength(text, length)));
    PangoLayout* layout = LayoutOf(*dc);
    pango_layout_set_width(layout, -1);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    *size = {width, height};
    return TRUE;
}

BOOL GetTextMetricsW(HDC handle, TEXTMETRICW* metrics) {
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    if (dc == nullptr || metrics == nullptr)
        return FALSE;
    PangoLayout* layout = LayoutOf(*dc);
    pango_layout_set_width(layout, -1);
    // The sample letter is there to give a line height and baseline; its width serves as a
    // fallback for the averages.
    pango_layout_set_text(layout, "X", 1);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    // The baseline comes in Pango units, 1024 to the pixel: 14336 gives an ascent of 14. Descent
    // is then taken as the rest of the height, so the two always add up to tmHeight.
    const int ascent =
        static_cast<int>(std::lround(static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE));
    const PangoFontDescription* description = pango_layout_get_font_description(layout);
    PangoFontMetrics* fontMetrics = pango_context_get_metrics(pango_layout_get_context(layout), description, nullptr);
    const int average =
        fontMetrics != nullptr ? PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(fontMetrics)) : width;
    const int digit =
        fontMetrics != nullptr ? PANGO_PIXELS(pango_font_metrics_get_approximate_digit_width(fontMetrics)) : width;
    // The metrics are a reference owned here, while the description belongs to the layout and must
    // not be freed.
    if (fontMetrics != nullptr)
        pango_font_metrics_unref(fontMetrics);
    *metrics = TEXTMETRICW{};
    metrics->tmHeight = height;
    metrics->tmAscent = ascent;
    metrics->tmDescent = height - ascent;
    metrics->tmAveCharWidth = average;
    // The widest character is an estimate from three widths, not a scan of the font. Fields not
    // set here, such as the leadings, stay 0.
    metrics->tmMaxCharWidth = std::max({average, digit, width});
    metrics->tmWeight = description != nullptr ? pango_font_description_get_weight(description) : FW_NORMAL;
    metrics->tmDigitizedAspectX = 96;
    metrics->tmDigitizedAspectY = 96;
    metrics->tmFirstChar = 32;
    metrics->tmLastChar = 0xFFFD;
    metrics->tmDefaultChar = u'?';
    metrics->tmBreakChar = u' ';
    // Oblique faces count as italic too.
    if (description != nullptr && pango_font_description_get_style(description) != PANGO_STYLE_NORMAL)
        metrics->tmItalic = 1;
    return TRUE;
}

// Lays text out in a rectangle and draws it, or with DT_CALCRECT only measures it. Returns the
// height of the text in pixels, or 0 when an argument is unusable.
int DrawTextW(HDC handle, LPCWSTR text, int length, RECT* rect, UINT format) {
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    if (dc == nullptr || rect == nullptr || (text == nullptr && length != 0))
        return 0;
    const std::string utf8 = Outside::ToUtf8(std::u16string_view(text, TextLength(text, length)));
    PangoLayout* layout = LayoutOf(*dc);
    const int boxWidth = rect->right - rect->left;
    // A measure wraps only where asked to, at the rectangle's width, as it is drawn there.
    if ((format & DT_SINGLELINE) != 0 || ((format & DT_CALCRECT) != 0 && (format & DT_WORDBREAK) == 0))
        pango_layout_set_width(layout, -1);
    else
        pango_layout_set_width(layout, std::max(boxWidth, 0) * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, (format & DT_END_ELLIPSIS) != 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    // Pango shortens text only against a width, so this replaces the -1 that a single line was
    // given above. Clamping at 0 keeps an inverted rectangle from passing a negative width, which
    // would mean no limit.
    if ((format & DT_END_ELLIPSIS) != 0)
        pango_layout_set_width(layout, std::max(boxWidth, 0) * PANGO_SCALE);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    if ((format & DT_CALCRECT) != 0) {
        // Measuring keeps the top left corner and moves only right and bottom; alignment flags
        // have no effect.
        rect->right = rect->left + width;
        rect->bottom = rect->top + height;
        // Ellipsizing would otherwise stay on in the shared layout and carry over into later text
        // calls; the drawing path resets it at its end as well.
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
        return height;
    }
    int x = rect->left;
    // With left 10, a box of 100 and text of 40, x is 10 + 30 = 40. Text wider than the box gets a
    // negative offset and sticks out equally on both sides.
    if ((format & DT_CENTER) != 0)
        x = rect->left + (boxWidth - width) / 2;
    else if ((format & DT_RIGHT) != 0)
        x = rect->right - width;
    int y = rect->top;
    // Vertical alignment applies to single lines only; other text starts at the top.
    if ((format & DT_SINGLELINE) != 0 && (format & DT_VCENTER) != 0)
        y = rect->top + (rect->bottom - rect->top - height) / 2;
    else if ((format & DT_SINGLELINE) != 0 && (format & DT_BOTTOM) != 0)
        y = rect->bottom - height;
    // Confines the clip below to this call, since Cairo can only narrow a clip until the state is
    // restored.
    cairo_save(dc->Cairo);
    if ((format & DT_NOCLIP) == 0) {
        cairo_rectangle(dc->Cairo, rect->left, rect->top, boxWidth, rect->bottom - rect->top);
        cairo_clip(dc->Cairo);
    }
    if (dc->BkMode == OPAQUE) {
        SetSource(dc->Cairo, dc->BkColor);
        cairo_rectangle(dc->Cairo, x, y, width, height);
        cairo_fill(dc->Cairo);
    }
    SetSource(dc->Cairo, dc->TextColor);
    cairo_move_to(dc->Cairo, x, y);
    pango_cairo_show_layout(dc->Cairo, layout);
    cairo_restore(dc->Cairo);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    return height;
}

COLORREF GetPixel(HDC handle, int x, int y) {
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    if (dc == nullptr)
        return CLR_INVALID;
    cairo_surface_t* surface = cairo_get_target(dc->Cairo);
    // Finishes pending drawing before the pixel memory is read directly.
    cairo_surface_flush(surface);
    double dx = x, dy = y;
    // The caller's point passes through the context's transformation to find the stored pixel.
    // Rounding down rather than towards zero keeps -0.5 from landing on pixel 0.
    cairo_user_to_device(dc->Cairo, &dx, &dy);
    const int px = static_cast<int>(std::floor(dx)), py = static_cast<int>(std::floor(dy));
    // Points outside the surface give CLR_INVALID. A target that is not an image surface reports
    // size 0 and ends here too, before its data is touched.
    if (px < 0 || py < 0 || px >= cairo_image_surface_get_width(surface) ||
        py >= cairo_image_surface_get_height(surface))
        return CLR_INVALID;
    // Rows are stepped by the stride, which may be larger than four bytes times the width.
    const unsigned char* row = cairo_image_surface_get_data(surface) + py * cairo_image_surface_get_stride(surface);
    std::uint32_t pixel;
    std::memcpy(&pixel, row + px * 4, 4);
    // Cairo keeps red in the higher bits and COLORREF in the lowest byte, so the order is
    // reversed: 0xFF112233 becomes 0x00332211. Alpha is dropped.
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

} // extern "C"
