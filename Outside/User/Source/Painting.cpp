/*
 * Tracks which part of each window needs painting and brings what is drawn to the backend.
 * Children have no surface of their own here: they draw into the top window's surface through DCs
 * that are offset and clipped to their place. Invalidation gathers one rectangle per window,
 * BeginPaint turns it into a DC's clip and clears it, and EndPaint lays the stored frame back over
 * that area and presents it. Pictures shown inside a batch wait in a list and are settled before
 * other drawing, so that later drawing lands above them. The helpers expect g_lock to be held,
 * while window procedures are called after it is released.
 */
#include "WindowState.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace Outside::User {

// Marks a rectangle of a window (client coordinates; null for all of it) and of the
// children it covers for painting: children draw into the same surface.
void InvalidateLocked(Window* w, const RECT* rect, bool erase) { InvalidateTree(w, rect, erase, true); }

// Gathers damage into a single bounding rectangle: with {0,0,10,10} waiting, adding {50,50,60,60}
// gives {0,0,60,60}. A rectangle wholly outside the client area changes nothing, for the children
// either.
void InvalidateTree(Window* w, const RECT* rect, bool erase, bool children) {
    RECT area = rect != nullptr ? Intersect(*rect, ClientRect(*w)) : ClientRect(*w);
    if (IsEmpty(area))
        return;
    // Update has a meaning only while Invalid is set, since validating leaves the old rectangle in
    // place. The flag must therefore be read here, before SetInvalid raises it.
    w->Update = w->Invalid ? Union(w->Update, area) : area;
    SetInvalid(*w, true);
    // A wish to erase stays until the next paint or validation, even if a later call does not ask
    // for it.
    w->Erase = w->Erase || erase;
    if (!children)
        return;
    // The window erases and paints its whole update rectangle, so the children repaint under
    // all of it, not only under this piece.
    const RECT& painted = w->Update;
    for (HWND child : w->Children)
        if (Window* c = Find(child)) {
            // Moves the area into the child's own coordinates: a left edge of 10 with the child at
            // 30 becomes -20, which the call below cuts to the child's client area.
            RECT inChild{painted.left - c->Rect.left, painted.top - c->Rect.top, painted.right - c->Rect.left,
                         painted.bottom - c->Rect.top};
            InvalidateLocked(c, &inChild, true);
        }
}

namespace {
// The window of each DC that GetDC handed out and ReleaseDC has not taken back (under g_lock).
Lasting<std::map<HDC, HWND>> g_windowDCsState;
std::map<HDC, HWND>& g_windowDCs = g_windowDCsState.Value;
} // namespace

// Flips the flag and keeps g_invalidWindows equal to the number of windows marked. The counter
// moves only on a real change, so marking a window twice counts once. The flag is stored last
// because both tests need its old value. Write Invalid through this function, or the count drifts.
void SetInvalid(Window& w, bool invalid) {
    if (w.Invalid != invalid)
        g_invalidWindows.fetch_add(invalid ? 1 : -1);
    // The owner's message wait learns of a paint asked for on another thread.
    if (invalid && !w.Invalid && !OwnedHere(&w))
        ZRSystem_WakeThread(w.Thread);
    w.Invalid = invalid;
}

void InvalidateInParent(Window* w) {
    if (w->Parent == nullptr)
        return;
    // A child's Rect is already in its parent's client coordinates, so it is passed on unchanged.
    if (Window* parent = Find(w->Parent))
        InvalidateLocked(parent, &w->Rect, true);
}

namespace {
// Presents on this thread inside a batch: the top windows and the areas they show at its end.
thread_local int t_batchDepth = 0;
thread_local std::vector<std::pair<HWND, RECT>> t_batched;

// A picture presented inside a batch, not yet drawn: its pixels are the owner's (under g_lock).
struct Picture {
    HWND window;
    // Serves only as an identity to compare with; it is not dereferenced here.
    const void* owner;
    // The pixels are not copied and must stay readable until the picture is drawn or dropped. An
    // owner about to change them calls ZRUser_PresentPicture first, which draws what still waits.
    const unsigned char* pixels;
    int width;
    int height;
};
Lasting<std::vector<Picture>> g_picturesState;
std::vector<Picture>& g_pictures = g_picturesState.Value;

// As GetDC and SetDIBitsToDevice would draw it.
void DrawPicture(Window* w, const Picture& picture) {
    Window* top = TopOf(w);
    if (top == nullptr || top->Surface == nullptr)
        return;
    const POINT origin = OriginInTop(w);
    const RECT clip = ClipInTop(w);
    HDC dc = ZRGdi_CreateSurfaceDC(top->Surface, origin.x, origin.y, &clip);
    if (dc == nullptr)
        return;
    BITMAPINFO info{};
    // The negative height says that the first row in memory is the top one; at 32 bits a pixel,
    // rows need no padding.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), picture.width, -picture.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(picture.width), static_cast<DWORD>(picture.height), 0, 0, 0,
                      static_cast<UINT>(picture.height), picture.pixels, &info, DIB_RGB_COLORS);
    ZRGdi_DeleteDC(dc);
}

// Draws the waiting pictures that `which` picks, in the order they came.
template <class Pick>
void DrawPictures(Pick which) {
    // The chosen pictures leave the list before drawing starts. One whose window is gone by then
    // is dropped without being drawn.
    std::vector<Picture> due;
    std::erase_if(g_pictures, [&](const Picture& picture) {
        if (!which(picture))
            return false;
        due.push_back(picture);
        return true;
    });
    for (const Picture& picture : due)
        if (Window* w = Find(picture.window))
            DrawPicture(w, picture);
}
} // namespace

// Draws the pictures waiting for this top window and its descendants, so that whatever the caller
// draws next covers them. Pass the top window itself: a child would match no picture.
void SettlePictures(Window* top) {
    if (top == nullptr || g_pictures.empty())
        return;
    DrawPictures([&](const Picture& picture) { return TopOf(Find(picture.window)) == top; });
}

// Shows an area, in surface coordinates, on the display. Inside a batch it only widens the area
// noted for the top window, which is kept by handle because the window may be gone when the batch
// ends.
void Present(Window* w, const RECT& surfaceRect) {
    Window* top = TopOf(w);
    if (top == nullptr || top->Surface == nullptr || IsEmpty(surfaceRect))
        return;
    if (t_batchDepth > 0) {
        for (auto& [handle, area] : t_batched)
            if (handle == top->Handle) {
                area = Union(area, surfaceRect);
                return;
            }
        t_batched.emplace_back(top->Handle, surfaceRect);
        return;
    }
    // Cairo may still hold drawing back; the flush completes it before the backend reads the
    // surface.
    cairo_surface_flush(top->Surface);
    if (top->Native != 0 && (top->Style & WS_VISIBLE) != 0)
        GetBackend().Present(top->Native, top->Surface, surfaceRect);
}

// Copies the window's stored frame over the given part of the surface, so that ordinary painting
// does not wipe it out. Without a frame, FrameWidth is 0 and nothing happens.
void PutBackFrame(Window* w, const RECT& surfaceRect) {
    Window* top = TopOf(w);
    if (top == nullptr || top->Surface == nullptr || w->FrameWidth == 0)
        return;
    const POINT origin = OriginInTop(w);
    // Three limits apply: what the window may draw on, the area asked for, and the frame's own
    // size. A 100 by 50 frame in a 200 by 200 client touches only the upper left part.
    const RECT clip = Intersect(Intersect(ClipInTop(w), surfaceRect),
                                {origin.x, origin.y, origin.x + w->FrameWidth, origin.y + w->FrameHeight});
    if (IsEmpty(clip))
        return;
    // The children show above the frame: it goes only where none is.
    const cairo_rectangle_int_t whole{clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top};
    // Cutting out children can leave several rectangles: a 100 by 100 area with a 20 by 20 child
    // inside it, touching no edge, falls into four, each copied separately below.
    cairo_region_t* region = cairo_region_create_rectangle(&whole);
    for (HWND child : w->Children)
        if (const Window* c = Find(child); c != nullptr && (c->Style & WS_VISIBLE) != 0) {
            const cairo_rectangle_int_t under{origin.x + c->Rect.left, origin.y + c->Rect.top,
                                              c->Rect.right - c->Rect.left, c->Rect.bottom - c->Rect.top};
            cairo_region_subtract_rectangle(region, &under);
        }
    if (HDC dc = ZRGdi_CreateSurfaceDC(top->Surface, origin.x, origin.y, &clip)) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), w->FrameWidth, -w->FrameHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
            cairo_rectangle_int_t piece;
            cairo_region_get_rectangle(region, i, &piece);
            const int x = piece.x - origin.x;
            const int y = piece.y - origin.y;
            // The frame begins at the client origin, so one pair of coordinates serves as source
            // and target. With the origin at (10,20), a piece at (15,30) is read from and written
            // to (5,10).
            SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(piece.width), static_cast<DWORD>(piece.height), x, y, 0,
                              static_cast<UINT>(w->FrameHeight), w->FramePixels(), &info, DIB_RGB_COLORS);
        }
        ZRGdi_DeleteDC(dc);
    }
    cairo_region_destroy(region);
}

// Gives the window a surface of its present size, at least 1 by 1, and carries the old contents
// over at the upper left corner.
void MakeSurface(Window* w) {
    const int width = std::max<LONG>(1, w->Rect.right - w->Rect.left);
    const int height = std::max<LONG>(1, w->Rect.bottom - w->Rect.top);
    cairo_surface_t* surface = GetBackend().MakeSurface(width, height);
    // A backend may have no surface of its own kind to offer; a plain image in memory then takes
    // its place.
    if (surface == nullptr)
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (w->Surface != nullptr) {
        // Waiting pictures go into the old surface first, so the copy below takes them along.
        SettlePictures(w);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_surface(cr, w->Surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(w->Surface);
    }
    w->Surface = surface;
}

} // namespace Outside::User

using namespace Outside::User;

extern "C" {

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr)
        return FALSE;
    InvalidateLocked(w, rect, erase != 0);
    if (!OwnedHere(w)) {
        // Another thread's window: its message wait looks at the queue again.
        ZRSystem_Message nothing{Value(window), WM_NULL, 0, 0, Now()};
        ZRSystem_PostMessage(w->Thread, &nothing);
    }
    return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN, UINT flags) {
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr)
            return FALSE;
        const bool children = (flags & RDW_NOCHILDREN) == 0;
        if ((flags & RDW_INVALIDATE) != 0) {
            // RDW_NOERASE wins over RDW_ERASE, but only for this window: InvalidateTree always
            // asks its children to erase.
            InvalidateTree(w, rect, (flags & RDW_ERASE) != 0 && (flags & RDW_NOERASE) == 0, children);
            if (!OwnedHere(w)) {
                ZRSystem_Message nothing{Value(window), WM_NULL, 0, 0, Now()};
                ZRSystem_PostMessage(w->Thread, &nothing);
            }
        } else if ((flags & RDW_VALIDATE) != 0) {
            // Validation clears the flags of whole windows, and is reached only when
            // RDW_INVALIDATE is not set.
            std::vector<HWND> tree;
            if (children)
                TreeOf(window, tree);
            else
                tree.push_back(window);
            for (HWND each : tree)
                if (Window* found = Find(each)) {
                    SetInvalid(*found, false);
                    found->Erase = false;
                }
        }
    }
    if ((flags & (RDW_UPDATENOW | RDW_ERASENOW)) != 0) {
        if ((flags & RDW_NOCHILDREN) != 0) {
            bool invalid;
            {
                std::lock_guard lock(g_lock);
                Window* found = Find(window);
                // A window that fails this test keeps its flag and stays due for a later paint.
                invalid = found != nullptr && found->Invalid && VisibleChain(found);
            }
            if (invalid)
                CallProcedure(window, WM_PAINT, 0, 0);
        } else {
            UpdateWindow(window);
        }
        // Also presents the windows whose DCs from GetDC are still held, as drawing through those
        // has not been shown yet.
        GdiFlush();
    }
    // The window procedure may have destroyed the window, so it is looked up anew.
    return IsWindow(window);
}

BOOL ValidateRect(HWND window, const RECT*) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr)
        return FALSE;
    SetInvalid(*w, false);
    w->Erase = false;
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    // Paints the window and then its children, at once, outside the queue.
    std::vector<HWND> tree;
    // The list holds handles, not pointers: any paint may destroy windows further on, and each is
    // therefore found again under the lock just before its turn.
    TreeOf(window, tree);
    for (HWND w : tree) {
        bool invalid;
        {
            std::lock_guard lock(g_lock);
            Window* found = Find(w);
            invalid = found != nullptr && found->Invalid && VisibleChain(found);
        }
        if (invalid)
            CallProcedure(w, WM_PAINT, 0, 0);
    }
    return IsWindow(window);
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (paint == nullptr)
        return nullptr;
    *paint = PAINTSTRUCT{};
    bool erase;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        Window* top = TopOf(w);
        if (w == nullptr || top == nullptr || top->Surface == nullptr)
            return nullptr;
        SettlePictures(top);
        const POINT origin = OriginInTop(w);
        // A window with nothing to paint gets an empty update, so its DC is clipped to nothing and
        // rcPaint is empty.
        RECT update = w->Invalid ? w->Update : RECT{0, 0, 0, 0};
        // With the origin at (100,40), an update of {5,5,15,15} becomes {105,45,115,55} on the
        // surface, before the window's own clip cuts it.
        RECT clip = Intersect(ClipInTop(w), {update.left + origin.x, update.top + origin.y, update.right + origin.x,
                                             update.bottom + origin.y});
        paint->hdc = ZRGdi_CreateSurfaceDC(top->Surface, origin.x, origin.y, &clip);
        paint->rcPaint = update;
        erase = w->Erase;
        // Cleared before any handler runs: an invalidation made during erasing or painting then
        // counts as new damage and brings another paint.
        SetInvalid(*w, false);
        w->Erase = false;
    }
    // Sent after the lock is released, since the handler is the window's own code. A result of 0
    // means that the background was not erased, and fErase passes that on to the painter.
    if (erase && paint->hdc != nullptr)
        paint->fErase = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0;
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr || paint->hdc == nullptr)
        return FALSE;
    ZRGdi_DeleteDC(paint->hdc);
    std::lock_guard lock(g_lock);
    if (Window* w = Find(window)) {
        const POINT origin = OriginInTop(w);
        const RECT& r = paint->rcPaint;
        // Worked out again from the client rectangle, because the window may have moved since
        // BeginPaint.
        const RECT painted =
            Intersect(ClipInTop(w), {r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y});
        // The order matters: the frame covers what was painted, the menu bar follows, and only
        // then is the finished area shown.
        PutBackFrame(w, painted);
        if (w->Parent == nullptr && w->MenuBar > 0)
            PaintMenuBar(w);
        Present(w, painted);
    }
    return TRUE;
}

HDC GetDC(HWND window) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    Window* top = TopOf(w);
    if (w == nullptr || top == nullptr || top->Surface == nullptr)
        return nullptr;
    // Pictures still waiting were shown earlier, so they must lie beneath what the caller draws
    // through this DC.
    SettlePictures(top);
    const POINT origin = OriginInTop(w);
    const RECT clip = ClipInTop(w);
    HDC dc = ZRGdi_CreateSurfaceDC(top->Surface, origin.x, origin.y, &clip);
    if (dc != nullptr)
        g_windowDCs[dc] = window;
    return dc;
}

// Knows only DCs from GetDC; one from BeginPaint is not recorded and yields null.
HWND WindowFromDC(HDC dc) {
    std::lock_guard lock(g_lock);
    const auto found = g_windowDCs.find(dc);
    return found != g_windowDCs.end() ? found->second : nullptr;
}

int ReleaseDC(HWND window, HDC dc) {
    if (!ZRGdi_DeleteDC(dc))
        return 0;
    std::lock_guard lock(g_lock);
    g_windowDCs.erase(dc);
    // What was drawn through the DC is not tracked, so the window's whole clip area is presented.
    if (Window* w = Find(window))
        Present(w, ClipInTop(w));
    return 1;
}

namespace {
// Stores a frame that later paints put back, then shows it at once. Null pixels withdraw the
// frame, but only for the owner that set it; another owner's call leaves it alone and still
// succeeds. Withdrawing does not repaint the window.
BOOL ShowFrame(HWND window, const void* owner, const void* pixels, int width, int height, bool lent) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr)
        return FALSE;
    if (pixels == nullptr) {
        if (w->FrameOwner == owner) {
            w->Frame = {};
            w->FrameLent = nullptr;
            w->FrameWidth = w->FrameHeight = 0;
            w->FrameOwner = nullptr;
        }
        return TRUE;
    }
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return FALSE;
    const auto* bytes = static_cast<const unsigned char*>(pixels);
    if (lent) {
        w->Frame = {};
        // Only the address is kept. The lender must keep the pixels readable until the frame is
        // replaced or withdrawn, as later paints read them again.
        w->FrameLent = bytes;
    } else {
        // The product is formed in size_t because it can exceed an int: at the limit, 32767 *
        // 32767 * 4 is 4294705156 bytes.
        w->Frame.assign(bytes, bytes + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        w->FrameLent = nullptr;
    }
    w->FrameWidth = width;
    w->FrameHeight = height;
    w->FrameOwner = owner;
    // A waiting picture of this window that the frame covers whole is never seen.
    const bool bare = std::none_of(w->Children.begin(), w->Children.end(), [](HWND child) {
        const Window* c = Find(child);
        return c != nullptr && (c->Style & WS_VISIBLE) != 0;
    });
    const RECT client = ClientRect(*w);
    // Only the part of a picture inside the client counts: a 300 by 200 picture in a 250 by 180
    // client is covered by a 250 by 180 frame. A visible child rules this out, since the frame
    // leaves the child's area free and the picture could show there.
    std::erase_if(g_pictures, [&](const Picture& picture) {
        return bare && picture.window == window && width >= std::min<LONG>(picture.width, client.right) &&
               height >= std::min<LONG>(picture.height, client.bottom);
    });
    // The pictures that remain are drawn now, so that the frame comes to lie above them.
    SettlePictures(TopOf(w));
    const RECT all = ClipInTop(w);
    PutBackFrame(w, all);
    Present(w, all);
    return TRUE;
}
} // namespace

BOOL ZRUser_PresentFrame(HWND window, const void* owner, const void* pixels, int width, int height) {
    return ShowFrame(window, owner, pixels, width, height, false);
}

BOOL ZRUser_PresentLentFrame(HWND window, const void* owner, const void* pixels, int width, int height) {
    return ShowFrame(window, owner, pixels, width, height, true);
}

// Shows a picture once, without storing it for later paints. Inside a batch it is queued with its
// pixels uncopied; outside, it is drawn at once. Null pixels only settle the owner's waiting
// pictures, which frees the owner to change or release their memory.
BOOL ZRUser_PresentPicture(HWND window, const void* owner, const void* pixels, int width, int height) {
    std::lock_guard lock(g_lock);
    // The owner's waiting pictures are drawn before its pixels change.
    DrawPictures([&](const Picture& picture) { return picture.owner == owner; });
    if (pixels == nullptr)
        return TRUE;
    Window* w = Find(window);
    if (w == nullptr || width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return FALSE;
    const Picture picture{window, owner, static_cast<const unsigned char*>(pixels), width, height};
    if (t_batchDepth > 0)
        g_pictures.push_back(picture);
    else
        DrawPicture(w, picture);
    Present(w, ClipInTop(w));
    return TRUE;
}

// Batches nest and belong to the calling thread; only the outermost end shows anything.
void ZRUser_BeginPresentBatch(void) { ++t_batchDepth; }

void ZRUser_EndPresentBatch(void) {
    // An end without a beginning is ignored, so the depth cannot go below zero.
    if (t_batchDepth == 0 || --t_batchDepth > 0)
        return;
    std::lock_guard lock(g_lock);
    // The depth is 0 by now, so the Present calls below reach the backend instead of being noted
    // again.
    const auto batched = std::exchange(t_batched, {});
    // All pictures are drawn before the first top window is shown, so each appears with its
    // contents complete.
    for (const auto& [handle, area] : batched)
        SettlePictures(Find(handle));
    for (const auto& [handle, area] : batched)
        if (Window* top = Find(handle))
            Present(top, area);
}

BOOL GdiFlush(void) {
    std::lock_guard lock(g_lock);
    // Covers DCs held by any thread, since the map is shared; the DCs stay valid and recorded.
    for (const auto& [dc, window] : g_windowDCs)
        if (Window* w = Find(window))
            Present(w, ClipInTop(w));
    return TRUE;
}

} // extern "C"
