/*
 * Implements the flat GDI+ calls on top of Cairo for pixels and Pango for text. Pixels live in
 * premultiplied ARGB32 image surfaces and are converted to the caller's 32-bit format at the
 * edges, when they are copied in, locked or read. A graphics wraps one Cairo context, made either
 * on an image or on the surface behind a device context, and the drawing calls go through that
 * context and report its status. Startup has to come before bitmaps and graphics are created.
 * While an image is locked, drawing from it or into it is refused with ObjectBusy, because the
 * lock works on a separate buffer that is written back at unlock.
 */
#include <Outside/Gdi/Limits.h>
#include <Outside/GdiPlus/GdiPlusFlat.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

// Owns one reference to its surface and releases it on deletion. While IsLocked is set, the caller
// holds a pointer into Locked, so that vector must not be resized or cleared before the unlock.
struct GpImage {
    cairo_surface_t* Surface = nullptr; // ARGB32, premultiplied
    std::vector<std::uint8_t> Locked;   // the converted pixels of a lock in another format
    // The bitmap's own copy of what the lock handed out, with the area's left and top packed into
    // Reserved. Unlocking works from this copy, not from the structure the caller passes back.
    BitmapData Lock{};
    bool IsLocked = false;
    UINT LockFlags = 0;

    ~GpImage() {
        if (Surface != nullptr)
            cairo_surface_destroy(Surface);
    }
    int Width() const { return cairo_image_surface_get_width(Surface); }
    int Height() const { return cairo_image_surface_get_height(Surface); }
    // The stride is in bytes, so the row offset is added before the cast to pixels; the size_t
    // product keeps large images from overflowing an int. Callers flush the surface before reading
    // and mark it dirty after writing.
    std::uint32_t* Row(int y) const {
        return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(Surface) +
                                                static_cast<std::size_t>(y) * cairo_image_surface_get_stride(Surface));
    }
};

// A drawing context over one of two targets: an image (Target set, Surface null, origin 0, 0) or a
// device context's surface (Surface set, Target null).
struct GpGraphics {
    cairo_t* Cairo = nullptr;
    // Not owned. The drawing calls read its IsLocked flag, so the image has to outlive its use
    // through this graphics.
    GpImage* Target = nullptr;
    // Over a device context: its surface (one reference) and where the DC's (0, 0) lies.
    cairo_surface_t* Surface = nullptr;
    // Kept apart from the Cairo matrix because setting or resetting the world transform replaces
    // that matrix and has to add this offset again.
    int OriginX = 0;
    int OriginY = 0;
    HDC Handed = nullptr; // the device context GetDC gave out
};

namespace {

// Counts starts that have not been shut down yet, so nested users can each start and stop; the
// library counts as started while it is above zero.
std::atomic<int> g_started{0};

bool Started() { return g_started.load() > 0; }

// Turns a premultiplied pixel into straight alpha, rounding to nearest. For 0x80400000 alpha is
// 128 and red 64, giving (64 * 255 + 64) / 128 = 128, so the result is 0x80800000.
std::uint32_t Unpremultiply(std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    // Transparent pixels carry no colour to recover, and the division below would be by zero.
    if (a == 0)
        return 0;
    if (a == 255)
        return p;
    // The cap matters for pixels whose channel exceeds their alpha: 200 at alpha 100 would give
    // 510 and spill into the neighbouring channel.
    const auto c = [a](std::uint32_t v) { return std::min<std::uint32_t>(255, (v * 255 + a / 2) / a); };
    return (a << 24) | (c((p >> 16) & 0xFF) << 16) | (c((p >> 8) & 0xFF) << 8) | c(p & 0xFF);
}

// The opposite of Unpremultiply, also rounded to nearest: red 128 at alpha 128 gives (16384 + 127)
// / 255 = 64. Low alphas lose colour precision, so a round trip need not return the same pixel.
std::uint32_t Premultiply(std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    const auto c = [a](std::uint32_t v) { return (v * a + 127) / 255; };
    return (a << 24) | (c((p >> 16) & 0xFF) << 16) | (c((p >> 8) & 0xFF) << 8) | c(p & 0xFF);
}

// Takes over the caller's reference to the surface in every case: the new image keeps it, or it is
// destroyed on failure. Cairo reports a failed creation through the surface's status and not
// through a null pointer, so callers can pass a fresh surface unchecked. On failure the output is
// left untouched.
GpStatus NewImage(cairo_surface_t* surface, GpBitmap** bitmap) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return OutOfMemory;
    }
    auto* image = new (std::nothrow) GpImage;
    if (image == nullptr) {
        cairo_surface_destroy(surface);
        return OutOfMemory;
    }
    image->Surface = surface;
    *bitmap = image;
    return Ok;
}

// The sign tests come first so that the casts cannot turn a negative size into a huge one, and the
// pixel count is multiplied in 64 bits so that it cannot wrap past the limit.
bool SizeAllowed(INT width, INT height) {
    return width > 0 && height > 0 && static_cast<std::uint64_t>(width) <= Outside::Gdi::MaxImageDimension &&
           static_cast<std::uint64_t>(height) <= Outside::Gdi::MaxImageDimension &&
           static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= Outside::Gdi::MaxImagePixels;
}

bool Is32Bit(PixelFormat format) {
    return format == PixelFormat32bppPARGB || format == PixelFormat32bppARGB || format == PixelFormat32bppRGB;
}

// A 32-bit pixel of the format, as premultiplied ARGB.
std::uint32_t FromFormat(std::uint32_t pixel, PixelFormat format) {
    // The top byte of this format has no meaning, so it is forced to opaque; an opaque pixel is
    // the same premultiplied or not.
    if (format == PixelFormat32bppRGB)
        return pixel | 0xFF000000u;
    return format == PixelFormat32bppARGB ? Premultiply(pixel) : pixel;
}

// The inverse of FromFormat. In the RGB format a translucent pixel gives its straight colour with
// the alpha dropped, and a fully transparent one becomes opaque black.
std::uint32_t ToFormat(std::uint32_t pixel, PixelFormat format) {
    if (format == PixelFormat32bppRGB)
        return Unpremultiply(pixel) | 0xFF000000u;
    return format == PixelFormat32bppARGB ? Unpremultiply(pixel) : pixel;
}

// The flat API's deletion of one of its objects; a null object is refused.
template <class T>
GpStatus DeleteChecked(T* object) {
    if (object == nullptr)
        return InvalidParameter;
    delete object;
    return Ok;
}

} // namespace

extern "C" {

// Each successful call raises the count and hands out the new count as the token, so a token is
// nonzero; the first start gives 1, a second one on top of it gives 2.
GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
    if (token == nullptr || input == nullptr)
        return InvalidParameter;
    if (input->GdiplusVersion != 1 && input->GdiplusVersion != 2)
        return UnsupportedGdiplusVersion;
    // A caller that suppresses the background thread expects the hook functions back, so it must
    // supply the output. The hooks are returned as null.
    if (input->SuppressBackgroundThread && output == nullptr)
        return InvalidParameter;
    if (output != nullptr)
        *output = GdiplusStartupOutput{};
    *token = static_cast<ULONG_PTR>(++g_started);
    return Ok;
}

// The token only has to be nonzero; it is not matched to a particular start. The count does not go
// below zero when there are more shutdowns than starts.
void GdiplusShutdown(ULONG_PTR token) {
    if (token != 0 && g_started.load() > 0)
        --g_started;
}

GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap) {
    if (!Started())
        return GdiplusNotInitialized;
    if (stream == nullptr || bitmap == nullptr)
        return InvalidParameter;
    *bitmap = nullptr;
    // The whole stream, up to the largest image file the limits let through.
    const std::size_t limit = 16 + static_cast<std::size_t>(Outside::Gdi::MaxImagePixels) * 4 + 1024 * 1024;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[64 * 1024];
    // The stream's size is not asked for; blocks are read until one comes back empty or the stream
    // answers S_FALSE, which signals a short read at the end.
    for (;;) {
        ULONG read = 0;
        const HRESULT hr = stream->Read(chunk, sizeof chunk, &read);
        if (FAILED(hr))
            return Win32Error;
        // Checked before the block is appended, so the buffer never grows past the limit however
        // long the stream is.
        if (bytes.size() + read > limit)
            return ValueOverflow;
        // Appended before the end test, because a read answering S_FALSE can still have delivered
        // bytes.
        bytes.insert(bytes.end(), chunk, chunk + read);
        if (read == 0 || hr == S_FALSE)
            break;
    }
    // The decoder picks the format from the data. The surface it returns is handed on to NewImage,
    // which owns it from then on.
    void* surface = ZRGdi_DecodeImage(bytes.data(), bytes.size(), ZRGDI_IMAGE_ANY, nullptr, 0);
    if (surface == nullptr)
        return UnknownImageFormat;
    return NewImage(static_cast<cairo_surface_t*>(surface), bitmap);
}

GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                   GpBitmap** bitmap) {
    if (!Started())
        return GdiplusNotInitialized;
    // The stride is only looked at when there are pixels to copy. Its size is taken in 64 bits
    // because the absolute value of the smallest INT does not fit in an INT. A width of 3 needs at
    // least 12 bytes a row, in either direction.
    if (bitmap == nullptr || !SizeAllowed(width, height) ||
        (scan0 != nullptr && (stride == 0 || std::abs(static_cast<std::int64_t>(stride)) < std::int64_t{width} * 4)))
        return InvalidParameter;
    *bitmap = nullptr;
    if (!Is32Bit(format))
        return NotImplemented;
    const GpStatus status = NewImage(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), bitmap);
    // Without source pixels the bitmap stays as Cairo creates it, all zero and so fully
    // transparent.
    if (status != Ok || scan0 == nullptr)
        return status;
    // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards,
    // so that it neither overwrites them nor uses stale copies.
    cairo_surface_flush((*bitmap)->Surface);
    for (int y = 0; y < height; ++y) {
        // With a negative stride scan0 is the top row and the later rows lie at lower addresses.
        // The widened product keeps the offset from overflowing.
        const BYTE* row = scan0 + static_cast<std::ptrdiff_t>(y) * stride;
        std::uint32_t* target = (*bitmap)->Row(y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel;
            // Copied bytewise because the caller's rows need not be aligned to four bytes.
            std::memcpy(&pixel, row + 4 * x, 4);
            target[x] = FromFormat(pixel, format);
        }
    }
    cairo_surface_mark_dirty((*bitmap)->Surface);
    return Ok;
}

GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP source, HPALETTE, GpBitmap** bitmap) {
    if (!Started())
        return GdiplusNotInitialized;
    if (bitmap == nullptr)
        return InvalidParameter;
    *bitmap = nullptr;
    // Gives a reference that is released below, once the pixels have been copied.
    auto* surface = static_cast<cairo_surface_t*>(ZRGdi_GetBitmapSurface(source));
    if (surface == nullptr)
        return InvalidParameter;
    // A copy: the GDI+ bitmap does not share the GDI bitmap's pixels.
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
                                                       cairo_image_surface_get_height(surface));
    // If the copy could not be created, this context is in an error state and the drawing calls do
    // nothing; NewImage then sees the surface's status and answers OutOfMemory.
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, surface, 0, 0);
    // SOURCE replaces the target's pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_surface_flush(copy);
    return NewImage(copy, bitmap);
}

// Paints the background first and the image over it. With background 0xFFFFFFFF a half transparent
// black pixel comes out as opaque mid grey; with 0 the blend is over nothing and the pixel is
// kept.
GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* result, ARGB background) {
    if (!Started())
        return GdiplusNotInitialized;
    if (bitmap == nullptr || result == nullptr)
        return InvalidParameter;
    *result = nullptr;
    if (bitmap->IsLocked)
        return ObjectBusy;
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap->Width(), bitmap->Height());
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return OutOfMemory;
    }
    cairo_t* cr = cairo_create(copy);
    const std::uint32_t a = background >> 24;
    // Cairo takes straight colour components from 0 to 1 and premultiplies them itself, so the
    // ARGB value is passed on without conversion.
    cairo_set_source_rgba(cr, ((background >> 16) & 0xFF) / 255.0, ((background >> 8) & 0xFF) / 255.0,
                          (background & 0xFF) / 255.0, a / 255.0);
    // The background replaces what is there; the image afterwards has to be blended with OVER, or
    // its transparent parts would erase the background.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, bitmap->Surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(copy);
    *result = static_cast<HBITMAP>(ZRGdi_CreateBitmapFromSurface(copy, FALSE));
    // Drops only this function's reference, whether or not the GDI bitmap was made.
    cairo_surface_destroy(copy);
    return *result == nullptr ? OutOfMemory : Ok;
}

GpStatus GdipDisposeImage(GpImage* image) {
    if (image == nullptr)
        return InvalidParameter;
    delete image;
    return Ok;
}

GpStatus GdipGetImageWidth(GpImage* image, UINT* width) {
    if (image == nullptr || width == nullptr)
        return InvalidParameter;
    *width = static_cast<UINT>(image->Width());
    return Ok;
}

GpStatus GdipGetImageHeight(GpImage* image, UINT* height) {
    if (image == nullptr || height == nullptr)
        return InvalidParameter;
    *height = static_cast<UINT>(image->Height());
    return Ok;
}

// Answers straight alpha, so a fully transparent pixel reads as 0. During a write lock it still
// sees the old pixels, as the locked buffer is copied back only at unlock.
GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color) {
    if (bitmap == nullptr || color == nullptr || x < 0 || y < 0 || x >= bitmap->Width() || y >= bitmap->Height())
        return InvalidParameter;
    cairo_surface_flush(bitmap->Surface);
    *color = Unpremultiply(bitmap->Row(y)[x]);
    return Ok;
}

// Copies the area into a buffer of tightly packed rows and hands that out, whatever the format;
// the caller never gets the surface's own memory. One lock at a time is allowed on a bitmap.
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format, BitmapData* data) {
    if (bitmap == nullptr || data == nullptr)
        return InvalidParameter;
    if (bitmap->IsLocked)
        return WrongState;
    const GpRect whole{0, 0, bitmap->Width(), bitmap->Height()};
    const GpRect area = rect != nullptr ? *rect : whole;
    // Written as a subtraction so that a large X plus Width cannot overflow. In a bitmap 100 wide,
    // an area 30 wide may start at 70 at most.
    if (area.X < 0 || area.Y < 0 || area.Width <= 0 || area.Height <= 0 || area.X > whole.Width - area.Width ||
        area.Y > whole.Height - area.Height)
        return InvalidParameter;
    if (!Is32Bit(format))
        return NotImplemented;
    cairo_surface_flush(bitmap->Surface);
    // Starts as zeros. Without the read flag the caller gets these zeros and not the image, and a
    // write lock stores the whole area back, so pixels left unfilled replace what was there.
    bitmap->Locked.assign(static_cast<std::size_t>(area.Width) * area.Height * 4, 0);
    auto* pixels = reinterpret_cast<std::uint32_t*>(bitmap->Locked.data());
    if ((flags & ImageLockModeRead) != 0)
        for (int y = 0; y < area.Height; ++y)
            for (int x = 0; x < area.Width; ++x)
                pixels[static_cast<std::size_t>(y) * area.Width + x] =
                    ToFormat(bitmap->Row(area.Y + y)[area.X + x], format);
    *data = BitmapData{static_cast<UINT>(area.Width),
                       static_cast<UINT>(area.Height),
                       area.Width * 4,
                       format,
                       bitmap->Locked.data(),
                       0};
    bitmap->Lock = *data;
    // Packs the corner into one value, X in the low 32 bits and Y in the high ones: X 3 and Y 2
    // give 0x200000003. This relies on a 64-bit UINT_PTR. The caller's structure keeps 0 here.
    bitmap->Lock.Reserved = static_cast<UINT_PTR>(area.X) | (static_cast<UINT_PTR>(area.Y) << 32);
    bitmap->LockFlags = flags;
    bitmap->IsLocked = true;
    return Ok;
}

// Writes the buffer back if the lock asked for writing, then frees it. The caller's data is only
// checked for null; edits to its fields have no effect.
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data) {
    if (bitmap == nullptr || data == nullptr)
        return InvalidParameter;
    if (!bitmap->IsLocked)
        return WrongState;
    // A read-only lock skips this, so changes the caller made in the buffer are dropped.
    if ((bitmap->LockFlags & ImageLockModeWrite) != 0) {
        const int left = static_cast<int>(bitmap->Lock.Reserved & 0xFFFFFFFFu);
        const int top = static_cast<int>(bitmap->Lock.Reserved >> 32);
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(bitmap->Locked.data());
        for (UINT y = 0; y < bitmap->Lock.Height; ++y)
            for (UINT x = 0; x < bitmap->Lock.Width; ++x)
                bitmap->Row(top + static_cast<int>(y))[left + static_cast<int>(x)] =
                    FromFormat(pixels[static_cast<std::size_t>(y) * bitmap->Lock.Width + x], bitmap->Lock.PixelFormat);
        cairo_surface_mark_dirty(bitmap->Surface);
    }
    // From here on the Scan0 pointer handed out by the lock is invalid; shrink_to_fit asks for the
    // memory back, which clear alone would keep.
    bitmap->Locked.clear();
    bitmap->Locked.shrink_to_fit();
    bitmap->IsLocked = false;
    return Ok;
}

GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    if (!Started())
        return GdiplusNotInitialized;
    if (image == nullptr || graphics == nullptr)
        return InvalidParameter;
    *graphics = nullptr;
    auto* result = new (std::nothrow) GpGraphics;
    if (result == nullptr)
        return OutOfMemory;
    // The context holds its own reference to the surface, separate from the image's.
    result->Cairo = cairo_create(image->Surface);
    result->Target = image;
    *graphics = result;
    return Ok;
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
    if (graphics == nullptr)
        return InvalidParameter;
    // A device context still handed out is deleted along with the graphics, while the surface it
    // was made on is still held; the caller must not use it afterwards.
    if (graphics->Handed != nullptr)
        ZRGdi_DeleteDC(graphics->Handed);
    // Completes pending drawing, so that whoever else uses the surface sees the finished pixels.
    cairo_surface_flush(cairo_get_target(graphics->Cairo));
    cairo_destroy(graphics->Cairo);
    if (graphics->Surface != nullptr)
        cairo_surface_destroy(graphics->Surface);
    delete graphics;
    return Ok;
}

GpStatus GdipCreateFromHDC(HDC dc, GpGraphics** graphics) {
    if (!Started())
        return GdiplusNotInitialized;
    if (graphics == nullptr)
        return InvalidParameter;
    *graphics = nullptr;
    int originX = 0;
    int originY = 0;
    // Comes with a reference: it is released here on failure, otherwise kept in the graphics until
    // GdipDeleteGraphics.
    auto* surface = static_cast<cairo_surface_t*>(ZRGdi_GetDCSurface(dc, &originX, &originY));
    if (surface == nullptr)
        return InvalidParameter;
    auto* result = new (std::nothrow) GpGraphics;
    if (result == nullptr) {
        cairo_surface_destroy(surface);
        return OutOfMemory;
    }
    result->Surface = surface;
    result->OriginX = originX;
    result->OriginY = originY;
    result->Cairo = cairo_create(surface);
    // Moves the origin so that (0, 0) in drawing calls is the device context's (0, 0) and not the
    // surface's corner.
    cairo_translate(result->Cairo, originX, originY);
    *graphics = result;
    return Ok;
}

GpStatus GdipGetDC(GpGraphics* graphics, HDC* dc) {
    if (graphics == nullptr || dc == nullptr)
        return InvalidParameter;
    *dc = nullptr;
    if (graphics->Handed != nullptr)
        return ObjectBusy;
    cairo_surface_t* surface = cairo_get_target(graphics->Cairo);
    // Cairo's pending drawing has to reach the pixels before GDI draws on the same surface, or the
    // two would land in the wrong order.
    cairo_surface_flush(surface);
    graphics->Handed = ZRGdi_CreateSurfaceDC(surface, graphics->OriginX, graphics->OriginY, nullptr);
    if (graphics->Handed == nullptr)
        return OutOfMemory;
    *dc = graphics->Handed;
    return Ok;
}

// Accepts only the device context that GdipGetDC gave out; clearing Handed lets the next one be
// taken.
GpStatus GdipReleaseDC(GpGraphics* graphics, HDC dc) {
    if (graphics == nullptr || dc == nullptr || dc != graphics->Handed)
        return InvalidParameter;
    ZRGdi_DeleteDC(dc);
    graphics->Handed = nullptr;
    // GDI has changed the surface behind this context's back, so Cairo must drop whatever it had
    // cached of it.
    cairo_surface_mark_dirty(cairo_get_target(graphics->Cairo));
    return Ok;
}

GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height) {
    if (graphics == nullptr || image == nullptr)
        return InvalidParameter;
    if (image->IsLocked || (graphics->Target != nullptr && graphics->Target->IsLocked))
        return ObjectBusy;
    // A zero scale would put the Cairo context into an error state, which is permanent and would
    // make later calls on this graphics fail too.
    if (width == 0 || height == 0)
        return Ok;
    cairo_t* cr = graphics->Cairo;
    cairo_save(cr);
    // The clip is needed because the padded pattern below has no edge and the paint would
    // otherwise cover the whole target. It is set before the scaling, in the caller's coordinates,
    // and the restore removes it.
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    // Maps image pixels to the rectangle: an image 100 wide drawn 50 wide is scaled by 0.5, which
    // integer division would turn into 0. A negative width mirrors the image to the left of x.
    cairo_scale(cr, static_cast<double>(width) / image->Width(), static_cast<double>(height) / image->Height());
    cairo_set_source_surface(cr, image->Surface, 0, 0);
    // Repeats the border pixels outwards. Otherwise the bilinear filter would mix transparent
    // pixels into the edges and leave them faded.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    const cairo_status_t status = cairo_status(cr);
    cairo_surface_flush(cairo_get_target(cr));
    return status == CAIRO_STATUS_SUCCESS ? Ok : GenericError;
}

struct GpSolidFill {
    ARGB Color = 0xFF000000;
};

// Colour is straight ARGB. The width is in world units, so the world transform scales the line as
// well.
struct GpPen {
    ARGB Color = 0xFF000000;
    REAL Width = 1;
};

// Starts as the identity. Cairo's fields in order xx, yx, xy, yy, x0, y0 hold m11, m12, m21, m22,
// dx, dy.
struct GpMatrix {
    cairo_matrix_t Value{1, 0, 0, 1, 0, 0};
};

namespace {

void SetSource(cairo_t* cr, ARGB color) {
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                          (color >> 24) / 255.0);
}

// Ends a drawing call: flushes the target and turns the context's status into a result. Cairo
// errors stick to the context, so after one failure later calls on the same graphics report
// GenericError as well.
GpStatus Finish(GpGraphics* graphics) {
    const cairo_status_t status = cairo_status(graphics->Cairo);
    cairo_surface_flush(cairo_get_target(graphics->Cairo));
    return status == CAIRO_STATUS_SUCCESS ? Ok : GenericError;
}

// Only a graphics on an image can be busy; over a device context Target is null.
bool Busy(GpGraphics* graphics) { return graphics->Target != nullptr && graphics->Target->IsLocked; }

// Cairo's multiply applies its first operand first. With a matrix scaling by 2 and a step moving
// by 10, appending takes 1 to 2 and then 12, prepending takes 1 to 11 and then 22. Any order other
// than append counts as prepend.
void Apply(GpMatrix* matrix, const cairo_matrix_t& step, INT order) {
    cairo_matrix_t result;
    if (order == MatrixOrderAppend)
        cairo_matrix_multiply(&result, &matrix->Value, &step);
    else
        cairo_matrix_multiply(&result, &step, &matrix->Value);
    matrix->Value = result;
}

// Builds the path for a rectangle or an ellipse and fills it. The colour is set after the restore,
// which would otherwise undo it.
GpStatus Fill(GpGraphics* graphics, GpSolidFill* brush, REAL x, REAL y, REAL width, REAL height, bool ellipse) {
    if (graphics == nullptr || brush == nullptr)
        return InvalidParameter;
    if (Busy(graphics))
        return ObjectBusy;
    cairo_t* cr = graphics->Cairo;
    cairo_save(cr);
    if (ellipse) {
        // Scaling by zero would leave the context in a lasting error state, so an empty ellipse is
        // a success that draws nothing.
        if (width == 0 || height == 0) {
            cairo_restore(cr);
            return Ok;
        }
        // The ellipse is a unit circle, moved and stretched: x 10 with width 20 gives centre 20
        // and radius 10.
        cairo_translate(cr, x + width / 2.0, y + height / 2.0);
        cairo_scale(cr, width / 2.0, height / 2.0);
        cairo_arc(cr, 0, 0, 1, 0, 2 * 3.14159265358979323846);
    } else {
        cairo_rectangle(cr, x, y, width, height);
    }
    // Undoes the stretching but keeps the path, which is not part of Cairo's saved state and is
    // already transformed.
    cairo_restore(cr);
    SetSource(cr, brush->Color);
    cairo_fill(cr);
    return Finish(graphics);
}

// Shared by the outlined shapes: the callback adds its path, then the pen strokes it. The callback
// must leave the matrix as it found it, since the pen's width is measured under the matrix in
// force at the stroke. It is not called when the arguments are refused or the target is locked.
GpStatus Outline(GpGraphics* graphics, GpPen* pen, const std::function<void(cairo_t*)>& path) {
    if (graphics == nullptr || pen == nullptr)
        return InvalidParameter;
    if (Busy(graphics))
        return ObjectBusy;
    cairo_t* cr = graphics->Cairo;
    path(cr);
    SetSource(cr, pen->Color);
    cairo_set_line_width(cr, pen->Width);
    cairo_stroke(cr);
    return Finish(graphics);
}

} // namespace

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
    if (brush == nullptr)
        return InvalidParameter;
    *brush = new (std::nothrow) GpSolidFill{color};
    return *brush == nullptr ? OutOfMemory : Ok;
}

GpStatus GdipSetSolidFillColor(GpSolidFill* brush, ARGB color) {
    if (brush == nullptr)
        return InvalidParameter;
    brush->Color = color;
    return Ok;
}

GpStatus GdipGetSolidFillColor(GpSolidFill* brush, ARGB* color) {
    if (brush == nullptr || color == nullptr)
        return InvalidParameter;
    *color = brush->Color;
    return Ok;
}

GpStatus GdipDeleteBrush(GpSolidFill* brush) { return DeleteChecked(brush); }

GpStatus GdipCreatePen1(ARGB color, REAL width, INT unit, GpPen** pen) {
    // The negated comparison refuses NaN as well as negative widths; width 0 is accepted.
    if (pen == nullptr || unit != UnitWorld || !(width >= 0))
        return InvalidParameter;
    *pen = new (std::nothrow) GpPen{color, width};
    return *pen == nullptr ? OutOfMemory : Ok;
}

GpStatus GdipSetPenColor(GpPen* pen, ARGB color) {
    if (pen == nullptr)
        return InvalidParameter;
    pen->Color = color;
    return Ok;
}

GpStatus GdipSetPenWidth(GpPen* pen, REAL width) {
    if (pen == nullptr || !(width >= 0))
        return InvalidParameter;
    pen->Width = width;
    return Ok;
}

GpStatus GdipDeletePen(GpPen* pen) { return DeleteChecked(pen); }

GpStatus GdipCreateMatrix(GpMatrix** matrix) {
    if (matrix == nullptr)
        return InvalidParameter;
    *matrix = new (std::nothrow) GpMatrix;
    return *matrix == nullptr ? OutOfMemory : Ok;
}

GpStatus GdipDeleteMatrix(GpMatrix* matrix) { return DeleteChecked(matrix); }

GpStatus GdipSetMatrixElements(GpMatrix* matrix, REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
    if (matrix == nullptr)
        return InvalidParameter;
    cairo_matrix_init(&matrix->Value, m11, m12, m21, m22, dx, dy);
    return Ok;
}

GpStatus GdipGetMatrixElements(const GpMatrix* matrix, REAL* elements) {
    if (matrix == nullptr || elements == nullptr)
        return InvalidParameter;
    const cairo_matrix_t& m = matrix->Value;
    // Cairo names the fields by column, so yx comes before xy to match m11, m12, m21, m22. The
    // caller's array needs room for six values.
    const double values[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    for (int i = 0; i < 6; ++i)
        elements[i] = static_cast<REAL>(values[i]);
    return Ok;
}

GpStatus GdipTranslateMatrix(GpMatrix* matrix, REAL dx, REAL dy, INT order) {
    if (matrix == nullptr)
        return InvalidParameter;
    cairo_matrix_t step;
    cairo_matrix_init_translate(&step, dx, dy);
    Apply(matrix, step, order);
    return Ok;
}

GpStatus GdipRotateMatrix(GpMatrix* matrix, REAL degrees, INT order) {
    if (matrix == nullptr)
        return InvalidParameter;
    cairo_matrix_t step;
    // Cairo wants radians: 90 degrees becomes pi / 2. Positive angles turn from the x axis towards
    // the y axis, which is clockwise with y pointing down.
    cairo_matrix_init_rotate(&step, degrees * 3.14159265358979323846 / 180.0);
    Apply(matrix, step, order);
    return Ok;
}

GpStatus GdipScaleMatrix(GpMatrix* matrix, REAL sx, REAL sy, INT order) {
    if (matrix == nullptr)
        return InvalidParameter;
    cairo_matrix_t step;
    cairo_matrix_init_scale(&step, sx, sy);
    Apply(matrix, step, order);
    return Ok;
}

// Replaces the current transform and does not combine with it. The values are copied, so the
// matrix may be changed or deleted afterwards without effect on the graphics.
GpStatus GdipSetWorldTransform(GpGraphics* graphics, GpMatrix* matrix) {
    if (graphics == nullptr || matrix == nullptr)
        return InvalidParameter;
    cairo_matrix_t world;
    cairo_matrix_t origin;
    cairo_matrix_init_translate(&origin, graphics->OriginX, graphics->OriginY);
    // World coordinates go through the matrix first and are then shifted by the origin; the other
    // way round, a scaling would also scale the device context's offset.
    cairo_matrix_multiply(&world, &matrix->Value, &origin);
    // Inverting in place serves as the test: a matrix without an inverse, such as a scale by 0, is
    // refused while the graphics keeps its old transform. Handing it to Cairo would put the
    // context into a lasting error state.
    if (cairo_matrix_invert(&world) != CAIRO_STATUS_SUCCESS)
        return InvalidParameter;
    // The test has left the inverse in world, so inverting once more brings the transform back.
    cairo_matrix_invert(&world);
    cairo_set_matrix(graphics->Cairo, &world);
    return Ok;
}

GpStatus GdipResetWorldTransform(GpGraphics* graphics) {
    if (graphics == nullptr)
        return InvalidParameter;
    // The identity also drops the device context's offset, so it is put back right after.
    cairo_identity_matrix(graphics->Cairo);
    cairo_translate(graphics->Cairo, graphics->OriginX, graphics->OriginY);
    return Ok;
}

GpStatus GdipFillRectangle(GpGraphics* graphics, GpSolidFill* brush, REAL x, REAL y, REAL width, REAL height) {
    return Fill(graphics, brush, x, y, width, height, false);
}

GpStatus GdipFillEllipse(GpGraphics* graphics, GpSolidFill* brush, REAL x, REAL y, REAL width, REAL height) {
    return Fill(graphics, brush, x, y, width, height, true);
}

GpStatus GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height) {
    return Outline(graphics, pen, [&](cairo_t* cr) { cairo_rectangle(cr, x, y, width, height); });
}

GpStatus GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height) {
    return Outline(graphics, pen, [&](cairo_t* cr) {
        // Adds no shape, so nothing is stroked and the call still succeeds; scaling by zero would
        // break the context.
        if (width == 0 || height == 0)
            return;
        cairo_save(cr);
        cairo_translate(cr, x + width / 2.0, y + height / 2.0);
        cairo_scale(cr, width / 2.0, height / 2.0);
        // Drawing text leaves a current point behind, and cairo_arc would join it to the ellipse
        // with a visible line.
        cairo_new_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * 3.14159265358979323846);
        // Restored before the stroke, so the pen keeps an even width; under the ellipse's scaling
        // the line would be stretched along with the circle.
        cairo_restore(cr);
    });
}

GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    return Outline(graphics, pen, [&](cairo_t* cr) {
        cairo_move_to(cr, x1, y1);
        cairo_line_to(cr, x2, y2);
    });
}

// The same steps as GdipDrawImageRectI with fractional coordinates; the division is in floating
// point because the sizes are REAL.
GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width, REAL height) {
    if (graphics == nullptr || image == nullptr)
        return InvalidParameter;
    if (image->IsLocked || Busy(graphics))
        return ObjectBusy;
    if (width == 0 || height == 0)
        return Ok;
    cairo_t* cr = graphics->Cairo;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, width / image->Width(), height / image->Height());
    cairo_set_source_surface(cr, image->Surface, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    return Finish(graphics);
}

// Family is UTF-8, and an empty one selects sans-serif when the text is laid out. Size is in
// pixels.
struct GpFont {
    std::string Family;
    REAL Size = 0;
};

struct GpStringFormat {
    INT Flags = 0;
    INT Align = StringAlignmentNear;
    INT LineAlign = StringAlignmentNear;
    INT Trimming = 0;
};

namespace {

// Converts UTF-16 for Pango. A negative length means the text runs to its terminating zero. Null
// text, and text that is not valid UTF-16 such as a lone surrogate, give an empty string.
std::string Utf8(const char16_t* text, INT length) {
    if (text == nullptr)
        return {};
    glong count = length < 0 ? -1 : length;
    gchar* converted = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text), count, nullptr, nullptr, nullptr);
    std::string result = converted == nullptr ? std::string() : std::string(converted);
    g_free(converted);
    return result;
}

// A layout of the text in the rectangle; the caller unreferences it.
PangoLayout* Lay(cairo_t* cr, const char16_t* text, INT length, const GpFont* font, const RectF* rect,
                 const GpStringFormat* format) {
    // Bound to the context, so the layout takes over its font settings and transform.
    // GdipDrawString and GdipMeasureString both lay text out here, which keeps measured and drawn
    // sizes in step.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font->Family.empty() ? "sans-serif" : font->Family.c_str());
    // An absolute size is in device units and not in points, so the screen resolution does not
    // scale it. Pango counts in 1/1024 units: size 12 becomes 12288.
    pango_font_description_set_absolute_size(description, font->Size * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    // The layout has taken its own copy of the description.
    pango_font_description_free(description);
    const std::string utf8 = Utf8(text, length);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    // A positive width makes the text wrap; otherwise Pango's default stays, with lines broken
    // only where the text itself breaks them.
    if (rect != nullptr && rect->Width > 0)
        pango_layout_set_width(layout, static_cast<int>(rect->Width * PANGO_SCALE));
    // Pango heeds the height only when ellipsizing, where it limits how many lines are shown.
    // Otherwise taller text runs on, and the clip in GdipDrawString cuts it.
    if (rect != nullptr && rect->Height > 0)
        pango_layout_set_height(layout, static_cast<int>(rect->Height * PANGO_SCALE));
    if (format != nullptr) {
        pango_layout_set_alignment(layout, format->Align == StringAlignmentCenter ? PANGO_ALIGN_CENTER
                                           : format->Align == StringAlignmentFar  ? PANGO_ALIGN_RIGHT
                                                                                  : PANGO_ALIGN_LEFT);
        // Trimming 3 and 4 both put the ellipsis at the end, and 5 puts it in the middle. Values 0
        // to 2 add none, and without a width there is nothing to shorten the text to.
        if (format->Trimming >= 3 && rect != nullptr && rect->Width > 0)
            pango_layout_set_ellipsize(layout, format->Trimming == 5 ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
    }
    return layout;
}

} // namespace

GpStatus GdipCreateFontFromName(const char16_t* family, REAL size, GpFont** font) {
    // Refuses zero, negative and NaN sizes. A null family is accepted and becomes the empty name.
    if (font == nullptr || !(size > 0))
        return InvalidParameter;
    *font = new (std::nothrow) GpFont{Utf8(family, -1), size};
    return *font == nullptr ? OutOfMemory : Ok;
}

GpStatus GdipGetFontSize(GpFont* font, REAL* size) {
    if (font == nullptr || size == nullptr)
        return InvalidParameter;
    *size = font->Size;
    return Ok;
}

GpStatus GdipDeleteFont(GpFont* font) { return DeleteChecked(font); }

GpStatus GdipCreateStringFormat(INT flags, uint16_t, GpStringFormat** format) {
    if (format == nullptr)
        return InvalidParameter;
    *format = new (std::nothrow) GpStringFormat{flags};
    return *format == nullptr ? OutOfMemory : Ok;
}

GpStatus GdipDeleteStringFormat(GpStringFormat* format) { return DeleteChecked(format); }

GpStatus GdipSetStringFormatFlags(GpStringFormat* format, INT flags) {
    if (format == nullptr)
        return InvalidParameter;
    format->Flags = flags;
    return Ok;
}

GpStatus GdipSetStringFormatAlign(GpStringFormat* format, INT alignment) {
    if (format == nullptr || alignment < 0 || alignment > 2)
        return InvalidParameter;
    format->Align = alignment;
    return Ok;
}

GpStatus GdipSetStringFormatLineAlign(GpStringFormat* format, INT alignment) {
    if (format == nullptr || alignment < 0 || alignment > 2)
        return InvalidParameter;
    format->LineAlign = alignment;
    return Ok;
}

GpStatus GdipSetStringFormatTrimming(GpStringFormat* format, INT trimming) {
    if (format == nullptr || trimming < 0 || trimming > 5)
        return InvalidParameter;
    format->Trimming = trimming;
    return Ok;
}

GpStatus GdipDrawString(GpGraphics* graphics, const char16_t* text, INT length, const GpFont* font, const RectF* layout,
                        const GpStringFormat* format, const GpSolidFill* brush) {
    if (graphics == nullptr || text == nullptr || font == nullptr || layout == nullptr || brush == nullptr)
        return InvalidParameter;
    if (Busy(graphics))
        return ObjectBusy;
    cairo_t* cr = graphics->Cairo;
    PangoLayout* laid = Lay(cr, text, length, font, layout, format);
    double y = layout->Y;
    // Vertical placement is done here because the layout only aligns horizontally. With Y 10,
    // height 100 and text 40 high, centre starts at 10 + 30 = 40 and far at 10 + 60 = 70. Text
    // taller than the rectangle gives a negative spare and starts above it, where the clip cuts it
    // off.
    if (format != nullptr && layout->Height > 0 && format->LineAlign != StringAlignmentNear) {
        int width = 0;
        int height = 0;
        pango_layout_get_pixel_size(laid, &width, &height);
        const double spare = layout->Height - height;
        y += format->LineAlign == StringAlignmentCenter ? spare / 2 : spare;
    }
    cairo_save(cr);
    // Clips only when both sides are bounded, since a rectangle with a zero side would hide all of
    // the text.
    if (layout->Width > 0 && layout->Height > 0) {
        cairo_rectangle(cr, layout->X, layout->Y, layout->Width, layout->Height);
        cairo_clip(cr);
    }
    SetSource(cr, brush->Color);
    // Pango draws with the layout's top left corner at the current point.
    cairo_move_to(cr, layout->X, y);
    pango_cairo_show_layout(cr, laid);
    cairo_restore(cr);
    g_object_unref(laid);
    return Finish(graphics);
}

// Lays the text out as drawing would, but paints nothing, so a locked target is no obstacle.
GpStatus GdipMeasureString(GpGraphics* graphics, const char16_t* text, INT length, const GpFont* font,
                           const RectF* layout, const GpStringFormat* format, RectF* bounds) {
    if (graphics == nullptr || text == nullptr || font == nullptr || layout == nullptr || bounds == nullptr)
        return InvalidParameter;
    PangoLayout* laid = Lay(graphics->Cairo, text, length, font, layout, format);
    PangoRectangle logical{};
    // Takes the logical extents, which cover line height and advance widths, and not the tighter
    // box of inked pixels. The result is placed at the layout's corner; alignment does not move
    // it.
    pango_layout_get_pixel_extents(laid, nullptr, &logical);
    g_object_unref(laid);
    *bounds = RectF{layout->X, layout->Y, static_cast<REAL>(logical.width), static_cast<REAL>(logical.height)};
    return Ok;
}

} // extern "C"
