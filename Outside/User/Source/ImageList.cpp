// Image lists: pictures of one size, each a Cairo image surface of its own.

#include <Outside/Gdi/Gdi.h>
#include <Outside/Gdi/Images.h>
#include <Outside/User/User.h>

#include <cairo.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

// Keeps picture lists as sets of separate ARGB32 surfaces, one for each picture, with every live
// handle registered in a shared set. A call that takes a list first looks its handle up there, so
// null and destroyed handles are turned away before anything is read through them. Adding a bitmap
// or icon copies its pixels through Cut, so the list owns its surfaces and the source is released
// straight after. Drawing paints one of those surfaces onto a device context's surface.
struct _IMAGELIST {
    int Width = 0;
    int Height = 0;
    UINT Flags = 0;
    std::vector<cairo_surface_t*> Images;
};

namespace {

// Held for lookups and changes of g_lists, not while a list's images are used.
std::mutex g_listsMutex;
std::unordered_set<HIMAGELIST> g_lists;

// Compares the handle's value only and never reads through it.
bool Known(HIMAGELIST list) {
    std::lock_guard lock(g_listsMutex);
    return list != nullptr && g_lists.count(list) != 0;
}

// A new surface of the list's size holding a rectangle of `source` drawn at (x, y) of it,
// scaled by (sx, sy).
cairo_surface_t* Cut(const HIMAGELIST list, cairo_surface_t* source, double x, double y, double sx, double sy) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, list->Width, list->Height);
    // On failure cairo hands back an error surface rather than null, so the status is what tells.
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    cairo_t* cr = cairo_create(image);
    cairo_scale(cr, sx, sy);
    // The new surface starts transparent, and whatever the source does not cover stays so.
    cairo_set_source_surface(cr, source, x, y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    return image;
}

// Clears the pixels of `image` that the mask, cut at the same place, leaves white.
void ApplyMask(cairo_surface_t* image, cairo_surface_t* mask, int left) {
    cairo_surface_flush(mask);
    // A mask in another format is ignored and the image stays whole; the loop below relies on four
    // bytes a pixel.
    if (cairo_image_surface_get_format(mask) != CAIRO_FORMAT_ARGB32)
        return;
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    const int maskWidth = cairo_image_surface_get_width(mask), maskHeight = cairo_image_surface_get_height(mask);
    unsigned char* pixels = cairo_image_surface_get_data(image);
    const unsigned char* maskPixels = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(image), maskStride = cairo_image_surface_get_stride(mask);
    // Stops at the smaller of the two, so pixels beyond the mask's edge are kept. With left = 32,
    // column 3 of the image is tested against column 35 of the mask.
    for (int y = 0; y < height && y < maskHeight; ++y)
        for (int x = 0; x < width && left + x < maskWidth; ++x) {
            std::uint32_t m;
            std::memcpy(&m, maskPixels + y * maskStride + (left + x) * 4, 4);
            // The top byte, alpha, is left out of the test. All four bytes are zeroed because
            // cairo's colours are premultiplied: a clear pixel has no colour either.
            if ((m & 0x00FFFFFFu) == 0x00FFFFFFu)
                std::memset(pixels + y * stride + x * 4, 0, 4);
        }
    // Cairo must be told of pixels written behind its back.
    cairo_surface_mark_dirty(image);
}

} // namespace

extern "C" {

HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        errno = EINVAL;
        return nullptr;
    }
    auto* list = new _IMAGELIST;
    list->Width = width;
    list->Height = height;
    list->Flags = flags;
    // Only room is reserved: the list starts empty whatever the number, and one out of range is
    // ignored.
    if (initial > 0 && initial < 4096)
        list->Images.reserve(static_cast<std::size_t>(initial));
    std::lock_guard lock(g_listsMutex);
    g_lists.insert(list);
    return list;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    {
        std::lock_guard lock(g_listsMutex);
        // Erasing under the lock settles who frees the list: a second call with the same handle
        // finds nothing and returns FALSE.
        if (list == nullptr || g_lists.erase(list) == 0)
            return FALSE;
    }
    for (cairo_surface_t* image : list->Images)
        cairo_surface_destroy(image);
    delete list;
    return TRUE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP bitmap, HBITMAP maskBitmap) {
    if (!Known(list) || bitmap == nullptr)
        return -1;
    auto* source = static_cast<cairo_surface_t*>(ZRGdi_GetBitmapSurface(bitmap));
    if (source == nullptr)
        return -1;
    auto* mask = (list->Flags & ILC_MASK) != 0 && maskBitmap != nullptr
                     ? static_cast<cairo_surface_t*>(ZRGdi_GetBitmapSurface(maskBitmap))
                     : nullptr;
    // Whole pictures only: a strip 70 wide in a list of width 16 gives 4, and its last 6 columns
    // are dropped. A strip narrower than one picture gives none, and the result is -1.
    const int count = cairo_image_surface_get_width(source) / list->Width;
    const int first = static_cast<int>(list->Images.size());
    for (int i = 0; i < count; ++i) {
        // Shifting the strip left brings picture i to the origin: for i = 2 and width 16, columns
        // 32 to 47 land on 0 to 15.
        cairo_surface_t* image = Cut(list, source, -i * list->Width, 0, 1.0, 1.0);
        if (image == nullptr)
            break;
        if (mask != nullptr)
            ApplyMask(image, mask, i * list->Width);
        list->Images.push_back(image);
    }
    if (mask != nullptr)
        cairo_surface_destroy(mask);
    cairo_surface_destroy(source);
    // If a cut fails midway, the pictures already added stay and the first one's index is still
    // returned.
    return static_cast<int>(list->Images.size()) > first ? first : -1;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    if (!Known(list) || icon == nullptr || index < -1 || index >= static_cast<int>(list->Images.size()))
        return -1;
    auto* source = static_cast<cairo_surface_t*>(ZRGdi_GetBitmapSurface(icon));
    if (source == nullptr)
        return -1;
    const int width = cairo_image_surface_get_width(source), height = cairo_image_surface_get_height(source);
    // The icon is stretched to the list's size, each axis by itself: 32 wide into 16 gives a scale
    // of 0.5.
    cairo_surface_t* image = width > 0 && height > 0 ? Cut(list, source, 0, 0, static_cast<double>(list->Width) / width,
                                                           static_cast<double>(list->Height) / height)
                                                     : nullptr;
    cairo_surface_destroy(source);
    if (image == nullptr)
        return -1;
    // An index of -1 appends.
    if (index == -1) {
        list->Images.push_back(image);
        return static_cast<int>(list->Images.size()) - 1;
    }
    // The old picture goes only now that its replacement exists, so a failure above leaves the
    // list as it was.
    cairo_surface_destroy(list->Images[static_cast<std::size_t>(index)]);
    list->Images[static_cast<std::size_t>(index)] = image;
    return index;
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
    if (!Known(list) || index < -1 || index >= static_cast<int>(list->Images.size()))
        return FALSE;
    // An index of -1 empties the list, whose handle stays valid.
    if (index == -1) {
        for (cairo_surface_t* image : list->Images)
            cairo_surface_destroy(image);
        list->Images.clear();
        return TRUE;
    }
    cairo_surface_destroy(list->Images[static_cast<std::size_t>(index)]);
    // Later pictures move down by one, so indices held by callers past this one change.
    list->Images.erase(list->Images.begin() + index);
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) { return Known(list) ? static_cast<int>(list->Images.size()) : 0; }

BOOL ImageList_GetIconSize(HIMAGELIST list, int* width, int* height) {
    if (!Known(list) || width == nullptr || height == nullptr)
        return FALSE;
    *width = list->Width;
    *height = list->Height;
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT) {
    if (!Known(list) || dc == nullptr || index < 0 || index >= static_cast<int>(list->Images.size()))
        return FALSE;
    int originX = 0, originY = 0;
    auto* surface = static_cast<cairo_surface_t*>(ZRGdi_GetDCSurface(dc, &originX, &originY));
    if (surface == nullptr)
        return FALSE;
    cairo_t* cr = cairo_create(surface);
    // The picture's corner and the rectangle share one offset, so the fill covers exactly one
    // picture; its transparent pixels leave the target showing.
    cairo_set_source_surface(cr, list->Images[static_cast<std::size_t>(index)], originX + x, originY + y);
    cairo_rectangle(cr, originX + x, originY + y, list->Width, list->Height);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_mark_dirty(surface);
    cairo_surface_destroy(surface);
    return TRUE;
}

} // extern "C"
