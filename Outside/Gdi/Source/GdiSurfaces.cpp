// Device contexts over a caller's Cairo surface, bitmaps, memory device contexts and block
// transfers between them.

#include <Outside/Gdi/Gdi.h>

#include "GdiState.h"

#include <Outside/Gdi/HandleTable.h>
#include <Outside/Gdi/Images.h>
#include <Outside/Gdi/Limits.h>
#include <Outside/Gdi/TextMetrics.h>
#include <Outside/Gdi/Utf16.h>
#include <algorithm>
#include <cairo.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <pango/pangocairo.h>
#include <string>
#include <strings.h>
#include <utility>

using namespace Outside::GdiState;

namespace {

// A new ARGB32 image surface of a size the layer accepts, or null with errno set.
cairo_surface_t* NewImageSurface(int width, int height) {
    // Both sides are tested for sign before the casts, and the product is taken in 64 bits, where
    // two 32-bit sizes cannot wrap round to a small pixel count.
    if (width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) > Outside::Gdi::MaxImageDimension ||
        static_cast<std::uint64_t>(height) > Outside::Gdi::MaxImageDimension ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > Outside::Gdi::MaxImagePixels) {
        errno = EINVAL;
        return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Cairo reports a failed creation through the status of the surface it returns, not through
    // null, so the status is what has to be tested here.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        errno = ENOMEM;
        return nullptr;
    }
    return surface;
}

} // namespace

extern "C" {

// Builds a DC that draws on the caller's surface without copying it. The Cairo context takes its
// own reference, so the caller may drop theirs while the DC lives. The lock is held just for
// adding the finished DC to the table.
HDC ZRGdi_CreateSurfaceDC(void* cairoImageSurface, int originX, int originY, const RECT* clip) {
    if (cairoImageSurface == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    auto dc = std::make_unique<DeviceContext>();
    dc->Cairo = cairo_create(static_cast<cairo_surface_t*>(cairoImageSurface));
    // A context that failed still has to be destroyed. The unique_ptr does that on this return,
    // through the DeviceContext destructor.
    if (cairo_status(dc->Cairo) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // Shapes on whole pixels, as the original drawing does; text keeps its smoothing.
    cairo_set_antialias(dc->Cairo, CAIRO_ANTIALIAS_NONE);
    // The clip is set before the translation, so its rectangle is in surface pixels, not in DC
    // coordinates. With origin 10 and clip 10..30, the DC may draw at its own x from 0 up to 20.
    if (clip != nullptr) {
        cairo_rectangle(dc->Cairo, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
        cairo_clip(dc->Cairo);
    }
    cairo_translate(dc->Cairo, originX, originY);
    // The translation already serves drawing through this context. The origin is kept as well for
    // code that reads the surface by raw pixel position, such as Transfer.
    dc->OriginX = originX;
    dc->OriginY = originY;
    std::lock_guard lock(State().Mutex);
    return reinterpret_cast<HDC>(State().Dcs.Add(std::move(dc)));
}

BOOL ZRGdi_DeleteDC(HDC handle) {
    std::unique_ptr<DeviceContext> dc;
    {
        // The entry leaves the table under the lock, so no later lookup finds it, while the flush
        // and the destruction of the context run after the lock is released.
        std::lock_guard lock(State().Mutex);
        dc = State().Dcs.Remove(ToValue(handle));
    }
    if (dc == nullptr)
        return FALSE;
    // The flush has to come while the DC still holds its context: the target is reached through
    // it, and the context goes when dc leaves scope.
    cairo_surface_flush(cairo_get_target(dc->Cairo));
    return TRUE;
}

// The returned context is borrowed: the DC keeps ownership and drops it in ZRGdi_DeleteDC. The
// lock covers the lookup alone, so the caller must keep the DC alive while drawing and does that
// drawing outside the lock.
void* ZRGdi_GetCairoContext(HDC handle) {
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    return dc != nullptr ? dc->Cairo : nullptr;
}

// Unlike ZRGdi_GetCairoContext, this hands out a new reference, which the caller must release with
// cairo_surface_destroy. Either origin pointer may be null, and for an unknown handle neither is
// written.
void* ZRGdi_GetDCSurface(HDC handle, int* originX, int* originY) {
    std::lock_guard lock(State().Mutex);
    const DeviceContext* dc = FindDC(handle);
    if (dc == nullptr)
        return nullptr;
    if (originX != nullptr)
        *originX = dc->OriginX;
    if (originY != nullptr)
        *originY = dc->OriginY;
    return cairo_surface_reference(cairo_get_target(dc->Cairo));
}

// Asks Pango which family it really loads for the font, which can differ from the one requested.
// The result counts bytes without the terminator; 0 means that no name was found and the buffer
// was not written.
int ZRGdi_ResolveFontFamily(HFONT font, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    PangoFontDescription* description;
    {
        std::lock_guard lock(State().Mutex);
        const GdiObject* object = FindObject(font);
        if (object == nullptr || object->Kind != OBJ_FONT)
            return 0;
        // The description is copied because the font object may be deleted by another thread once
        // the lock is gone. The slower font loading below then works on the copy without holding
        // up other GDI calls.
        description = pango_font_description_copy(object->Description);
    }
    // The default font map belongs to Pango and must not be released here, whereas the context,
    // the loaded font and both descriptions are this function's to free.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFont* loaded = pango_font_map_load_font(map, context, description);
    int written = 0;
    if (loaded != nullptr) {
        PangoFontDescription* actual = pango_font_describe(loaded);
        const char* family = pango_font_description_get_family(actual);
        if (family != nullptr) {
            // One byte is kept back for the terminator: a name of 11 bytes with a size of 8 gives
            // 7 bytes and a zero.
            written = std::min<int>(static_cast<int>(std::strlen(family)), size - 1);
            std::memcpy(buffer, family, written);
            // The family string belongs to the description freed below, so it has to be copied out
            // before that.
            buffer[written] = 0;
        }
        pango_font_description_free(actual);
        g_object_unref(loaded);
    }
    g_object_unref(context);
    pango_font_description_free(description);
    return written;
}

// Takes the bits as they stand, in the layout of a Cairo ARGB32 surface, colour already multiplied
// by alpha. With null bits the new surface stays fully transparent.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (planes != 1 || bitsPerPixel != 32) {
        errno = EINVAL;
        return nullptr;
    }
    cairo_surface_t* surface = NewImageSurface(width, height);
    if (surface == nullptr)
        return nullptr;
    if (bits != nullptr) {
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // The caller's rows are packed at width * 4 bytes, while the surface's stride is Cairo's
        // choice, so the rows are copied one at a time with separate steps.
        for (int y = 0; y < height; ++y)
            std::memcpy(data + static_cast<std::size_t>(y) * stride,
                        static_cast<const unsigned char*>(bits) + static_cast<std::size_t>(y) * width * 4,
                        static_cast<std::size_t>(width) * 4);
        // The pixels were written behind Cairo's back; without this call it could go on using
        // something it had cached from the surface.
        cairo_surface_mark_dirty(surface);
    }
    HGDIOBJ handle = ZRGdi_CreateBitmapFromSurface(surface, FALSE);
    // The bitmap object holds its own reference by now, so this drops just the one from creation.
    // If making the object failed, the same call frees the surface.
    cairo_surface_destroy(surface);
    return static_cast<HBITMAP>(handle);
}

// The object shares the caller's surface rather than copying it, so later drawing on that surface
// shows in the bitmap. AddObject takes the lock itself, and std::mutex is not recursive, so this
// must not be called with the lock held.
HGDIOBJ ZRGdi_CreateBitmapFromSurface(void* cairoImageSurface, BOOL icon) {
    auto* surface = static_cast<cairo_surface_t*>(cairoImageSurface);
    if (surface == nullptr || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        errno = EINVAL;
        return nullptr;
    }
    auto object = std::make_unique<GdiObject>();
    object->Kind = OBJ_BITMAP;
    object->Icon = icon != FALSE;
    object->Surface = cairo_surface_reference(surface);
    return AddObject(std::move(object));
}

void* ZRGdi_GetBitmapSurface(HGDIOBJ handle) {
    std::lock_guard lock(State().Mutex);
    const GdiObject* object = FindObject(handle);
    if (object == nullptr || object->Kind != OBJ_BITMAP)
        return nullptr;
    // The reference is taken while the lock still protects the object, so the surface outlives a
    // later deletion of the handle. The caller must release it.
    return cairo_surface_reference(object->Surface);
}

// Makes a new surface from a rectangle that must lie wholly inside the picture; one that sticks
// out gives null instead of being cut down. The caller owns the result.
void* ZRGdi_CreateGreyedSurface(void* cairoImageSurface, int x, int y, int width, int height) {
    auto* picture = static_cast<cairo_surface_t*>(cairoImageSurface);
    if (picture == nullptr || cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(picture) != CAIRO_FORMAT_ARGB32 || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        width > cairo_image_surface_get_width(picture) - x || height > cairo_image_surface_get_height(picture) - y)
        return nullptr;
    cairo_surface_t* grey = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(grey) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(grey);
        return nullptr;
    }
    // Pending drawing must reach the picture's memory before its pixels are read directly.
    cairo_surface_flush(picture);
    const int from = cairo_image_surface_get_stride(picture), to = cairo_image_surface_get_stride(grey);
    const unsigned char* source = cairo_image_surface_get_data(picture);
    unsigned char* target = cairo_image_surface_get_data(grey);
    for (int row = 0; row < height; ++row) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(source + (y + row) * from) + x;
        auto* out = reinterpret_cast<std::uint32_t*>(target + row * to);
        for (int column = 0; column < width; ++column) {
            // The luminance of premultiplied channels is itself premultiplied.
            const std::uint32_t p = in[column];
            // The weights add up to 256, so the shift by 8 divides by their sum and white stays
            // 255. Opaque red 0xFFFF0000 gives 255 * 77 >> 8 = 76, that is 0xFF4C4C4C. As no input
            // channel exceeds alpha, the grey cannot either.
            const std::uint32_t l = (((p >> 16) & 0xFF) * 77 + ((p >> 8) & 0xFF) * 150 + (p & 0xFF) * 29) >> 8;
            out[column] = (p & 0xFF000000u) | (l << 16) | (l << 8) | l;
        }
    }
    cairo_surface_mark_dirty(grey);
    return grey;
}

HBITMAP ZRGdi_CreateGreyedBitmap(HGDIOBJ bitmap, int x, int y, int width, int height) {
    // This is a reference of our own, so the greying runs outside the lock and the surface has to
    // be destroyed on the way out, whether or not that worked.
    auto* surface = static_cast<cairo_surface_t*>(ZRGdi_GetBitmapSurface(bitmap));
    if (surface == nullptr)
        return nullptr;
    auto* grey = static_cast<cairo_surface_t*>(ZRGdi_CreateGreyedSurface(surface, x, y, width, height));
    cairo_surface_destroy(surface);
    if (grey == nullptr)
        return nullptr;
    HGDIOBJ made = ZRGdi_CreateBitmapFromSurface(grey, FALSE);
    cairo_surface_destroy(grey);
    return static_cast<HBITMAP>(made);
}

BOOL ZRGdi_IsIcon(HGDIOBJ handle) {
    std::lock_guard lock(State().Mutex);
    const GdiObject* object = FindObject(handle);
    return object != nullptr && object->Kind == OBJ_BITMAP && object->Icon;
}

// --- memory DCs and block transfers ---------------------------------------------------

namespace {

// A new ARGB32 bitmap object (opaque black when `black`), or null with errno set.
HGDIOBJ NewBitmap(int width, int height, bool black) {
    cairo_surface_t* surface = NewImageSurface(width, height);
    if (surface == nullptr)
        return nullptr;
    // A new image surface starts as transparent zeros; painting opaque black sets the alpha byte
    // too, so that the bitmap counts as solid when it is later blended.
    if (black) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    HGDIOBJ handle = ZRGdi_CreateBitmapFromSurface(surface, FALSE);
    cairo_surface_destroy(surface);
    return handle;
}

// Copies a source rectangle (source DC coordinates) onto a destination rectangle, scaled;
// under the lock. The source is read through a copy when both share a surface. A blend
// (alpha >= 0) draws the source over the destination, faded by alpha.
BOOL Transfer(DeviceContext* to, int x, int y, int width, int height, DeviceContext* from, int sx, int sy, int sw,
              int sh, DWORD rop, double alpha = -1) {
    if (to == nullptr || from == nullptr) {
        errno = EBADF;
        return FALSE;
    }
    // Zero sizes must stop here: sw and sh are divisors below, and a zero width or height would
    // give Cairo a scale that cannot be inverted, which puts the DC's context into a lasting error
    // state.
    if (rop != SRCCOPY || width == 0 || height == 0 || sw == 0 || sh == 0) {
        errno = EINVAL;
        return FALSE;
    }
    cairo_surface_t* source = cairo_get_target(from->Cairo);
    cairo_surface_flush(source);
    // The source is read by surface pixel, so its DC's origin is added by hand. The destination
    // needs no such step, since its context already carries the translation.
    const int left = sx + from->OriginX;
    const int top = sy + from->OriginY;
    cairo_surface_t* copy = nullptr;
    double offsetX = -left;
    double offsetY = -top;
    // Comparing surfaces rather than DCs also catches two DCs over one surface. Without the copy,
    // an overlapping move could read pixels it had just overwritten.
    if (source == cairo_get_target(to->Cairo)) {
        // A negative size extends to the left or upwards, so the copy starts at the smaller edge.
        // With left 10 and sw -4 it holds pixels 6 to 9, and offsetX becomes 6 - 10 = -4, which
        // keeps source pixel 10 at the coordinate origin.
        const int copyLeft = std::min(left, left + sw);
        const int copyTop = std::min(top, top + sh);
        copy = cairo_surface_create_similar_image(source, cairo_image_surface_get_format(source), std::abs(sw),
                                                  std::abs(sh));
        cairo_t* cr = cairo_create(copy);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, source, -copyLeft, -copyTop);
        cairo_paint(cr);
        cairo_destroy(cr);
        source = copy;
        offsetX = copyLeft - left;
        offsetY = copyTop - top;
    }
    cairo_t* cr = to->Cairo;
    cairo_save(cr);
    // The clip is set in DC coordinates, before the translation and scale, and put in order here
    // because width and height may be negative.
    cairo_rectangle(cr, std::min(x, x + width), std::min(y, y + height), std::abs(width), std::abs(height));
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    // From here one unit is one source pixel. Width 20 from sw 10 scales by 2; width 20 from sw
    // -10 scales by -2, which mirrors the picture inside the same clip.
    cairo_scale(cr, static_cast<double>(width) / sw, static_cast<double>(height) / sh);
    cairo_set_operator(cr, alpha >= 0 ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, offsetX, offsetY);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
    if (alpha >= 0)
        cairo_paint_with_alpha(cr, alpha);
    else
        cairo_paint(cr);
    // Brings back the clip, matrix, operator and source that the DC had before, and so lets go of
    // the pattern that refers to the source or its copy.
    cairo_restore(cr);
    if (copy != nullptr)
        cairo_surface_destroy(copy);
    cairo_surface_flush(cairo_get_target(cr));
    return TRUE;
}

} // namespace

HDC CreateCompatibleDC(HDC) {
    // This has to run before the lock is taken, because NewBitmap reaches AddObject, which locks
    // the same mutex.
    HGDIOBJ initial = NewBitmap(1, 1, true);
    if (initial == nullptr)
        return nullptr;
    auto dc = std::make_unique<DeviceContext>();
    std::lock_guard lock(State().Mutex);
    const GdiObject* bitmap = FindObject(initial);
    dc->Cairo = cairo_create(bitmap->Surface);
    cairo_set_antialias(dc->Cairo, CAIRO_ANTIALIAS_NONE);
    dc->Memory = true;
    dc->Bitmap = initial;
    return reinterpret_cast<HDC>(State().Dcs.Add(std::move(dc)));
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    return static_cast<HBITMAP>(NewBitmap(width, height, true));
}

BOOL DeleteDC(HDC handle) { return ZRGdi_DeleteDC(handle); }

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
    // The lock is taken before the lookups and held through the copy, since Transfer works on bare
    // pointers that another thread's DeleteDC could otherwise free. An unknown handle arrives
    // there as null and ends in EBADF.
    std::lock_guard lock(State().Mutex);
    return Transfer(FindDC(destination), x, y, width, height, FindDC(source), sourceX, sourceY, width, height, rop);
}

BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop) {
    std::lock_guard lock(State().Mutex);
    return Transfer(FindDC(destination), x, y, width, height, FindDC(source), sourceX, sourceY, sourceWidth,
                    sourceHeight, rop);
}

BOOL AlphaBlend(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, BLENDFUNCTION blend) {
    if (blend.BlendOp != AC_SRC_OVER || blend.BlendFlags != 0 || (blend.AlphaFormat & ~AC_SRC_ALPHA) != 0 ||
        width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0) {
        errno = EINVAL;
        return FALSE;
    }
    // Our bitmaps carry their alpha (opaque unless their file had it), so it applies with or
    // without AC_SRC_ALPHA.
    std::lock_guard lock(State().Mutex);
    // The constant alpha 0..255 becomes 0..1, so 128 gives about 0.502. Even 0 counts as a blend
    // in Transfer, because a plain copy is marked by a negative alpha.
    return Transfer(FindDC(destination), x, y, width, height, FindDC(source), sourceX, sourceY, sourceWidth,
                    sourceHeight, SRCCOPY, blend.SourceConstantAlpha / 255.0);
}

int SetDIBitsToDevice(HDC handle, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    // The height is widened to 64 bits before abs, because the most negative 32-bit value has no
    // positive counterpart in 32 bits.
    if (bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS || info->bmiHeader.biBitCount != 32 ||
        info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight == 0 ||
        static_cast<std::uint64_t>(info->bmiHeader.biWidth) > Outside::Gdi::MaxImageDimension ||
        static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(info->bmiHeader.biHeight))) >
            Outside::Gdi::MaxImageDimension) {
        errno = EINVAL;
        return 0;
    }
    const int dibWidth = info->bmiHeader.biWidth;
    const bool topDown = info->bmiHeader.biHeight < 0;
    const int dibHeight = std::abs(info->bmiHeader.biHeight);
    // The scan lines given are startScan .. startScan + lines of the whole image.
    const int first = static_cast<int>(std::min<UINT>(startScan, static_cast<UINT>(dibHeight)));
    const int count = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(dibHeight - first)));
    if (count == 0)
        return 0;
    const int stride = dibWidth * 4;
    // The surface borrows the caller's bits without copying them, so it must be gone before this
    // function returns. RGB24 ignores the fourth byte of each pixel, which makes the result
    // opaque.
    cairo_surface_t* image = cairo_image_surface_create_for_data(static_cast<unsigned char*>(const_cast<void*>(bits)),
                                                                 CAIRO_FORMAT_RGB24, dibWidth, count, stride);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        errno = EINVAL;
        return 0;
    }
    std::lock_guard lock(State().Mutex);
    DeviceContext* dc = FindDC(handle);
    if (dc == nullptr) {
        cairo_surface_destroy(image);
        errno = EBADF;
        return 0;
    }
    cairo_t* cr = dc->Cairo;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    // Image row r (top first) lands at y + r - sourceY.
    cairo_translate(cr, x - sourceX, y - sourceY);
    if (topDown) {
        cairo_translate(cr, 0, first);
    } else {
        // Bottom-up rows are stored lowest first, so the buffer is flipped. With height 100 and
        // first 0, buffer row 0 covers y from 99 to 100, the bottom row of the image.
        cairo_translate(cr, 0, dibHeight - first);
        cairo_scale(cr, 1, -1);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    // Filling just the image's rectangle leaves the rest of the clip as it was; painting with the
    // SOURCE operator would clear the part the image does not cover.
    cairo_rectangle(cr, 0, 0, dibWidth, count);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
    cairo_surface_flush(cairo_get_target(cr));
    return count;
}

} // extern "C"
