/*
 * Creates, destroys, shows, moves, re-parents and queries windows, and gives the default handling
 * of their messages. A child is a record in its parent's list that draws into the top-level
 * window's surface, while a top-level window has a surface of its own and a native window in the
 * back end. Records change under g_lock, and window procedures are called after the function's own
 * lock is released. Such a procedure may destroy windows, so code that goes on after a message
 * looks the handle up again.
 */
#include "WindowState.h"

#include <Outside/Gdi/Images.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <utility>

using namespace Outside::User;
using Outside::ToUtf16;
using Outside::ToUtf8;
using Outside::Utf16Length;

namespace {

// A top-level window the window manager frames: not a pop-up without a caption.
bool Framed(DWORD style) { return (style & WS_POPUP) == 0 || (style & WS_CAPTION) == WS_CAPTION; }

// A captioned window without a sizing border and without minimise and maximise boxes (a dialog,
// a message box) keeps its size, and its frame offers no more than moving and closing.
bool FixedDialog(DWORD style) {
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask has to match; a
    // window with just a border would pass a test for non-zero.
    return (style & WS_CAPTION) == WS_CAPTION && (style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) == 0;
}

// What a captioned window's frame offers, from its styles; a window without a caption gets
// the manager's own frame.
Backend::FrameOffer OfferOf(DWORD style) {
    if ((style & WS_CAPTION) != WS_CAPTION)
        return {};
    return {(style & WS_THICKFRAME) != 0, (style & WS_MINIMIZEBOX) != 0, (style & WS_MAXIMIZEBOX) != 0,
            (style & WS_SYSMENU) != 0, FixedDialog(style)};
}

// The styles that change what a frame offers.
constexpr DWORD OfferStyles = WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU;

// Tells the window manager what a new top-level window's frame offers, where it is less than all.
void OfferFrame(unsigned long native, DWORD style) {
    const Backend::FrameOffer offer = OfferOf(style);
    // A new window that offers everything needs no call. SetWindowLongPtrW doesn't take this
    // shortcut, because a later style change may have to give back something withheld before.
    if (native != 0 && (!offer.Resize || !offer.Minimize || !offer.Maximize || !offer.Close || offer.Fixed))
        GetBackend().SetFrameOffer(native, offer);
}

// WM_PARENTNOTIFY to a child's parent as it is made or destroyed, unless the child asks
// for none.
void NotifyParentOf(HWND child, UINT event) {
    HWND parent = nullptr;
    LONG_PTR id = 0;
    {
        // Parent and id are copied out so that the message is sent without this lock. The style
        // test wants WS_CHILD without WS_POPUP, so a window with both bits sends nothing.
        std::lock_guard lock(g_lock);
        const Window* w = Find(child);
        if (w == nullptr || (w->Style & (WS_CHILD | WS_POPUP)) != WS_CHILD || (w->ExStyle & WS_EX_NOPARENTNOTIFY) != 0)
            return;
        parent = w->Parent;
        id = w->Id;
    }
    if (parent != nullptr)
        SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(event, static_cast<WORD>(id)),
                     reinterpret_cast<LPARAM>(child));
}

// The screen point of a client point of a window, packed as a message's LPARAM.
LPARAM ScreenPoint(HWND window, LPARAM clientPoint) {
    // The macros read signed 16-bit halves, so a point left of or above the client area stays
    // negative. If the window is gone, ClientToScreen leaves the point as it was and the client
    // point is packed.
    POINT point{GET_X_LPARAM(clientPoint), GET_Y_LPARAM(clientPoint)};
    ClientToScreen(window, &point);
    return MAKELPARAM(point.x, point.y);
}

// A window's own bytes (cbWndExtra) at a non-negative index; null past their end.
unsigned char* ExtraAt(Window* w, int index) {
    // A whole LONG_PTR must fit behind the index. With 16 extra bytes and 8-byte values, index 8
    // is accepted and 9 is not.
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG_PTR) > w->Extra.size())
        return nullptr;
    return w->Extra.data() + index;
}

// Tells the window manager which top-level window owns this one (with the lock held).
void UpdateTransientFor(Window* w) {
    if (w == nullptr || w->Native == 0)
        return;
    // The owner may be a child window, so its top-level window is the one named to the manager.
    // Passing 0 means no owner, which is also used when the window would end up owning itself.
    Window* owner = w->Owner != nullptr ? TopOf(Find(w->Owner)) : nullptr;
    GetBackend().SetTransientFor(w->Native, owner != nullptr && owner != w ? owner->Native : 0);
}

// _NET_WM_ICON's cardinals for the icons (null ones and a second of one size left out): width,
// height and the pixels unpremultiplied, top row first.
std::vector<unsigned long> IconCardinals(std::initializer_list<HICON> icons) {
    // The elements are unsigned long although each value has 32 bits, because Xlib takes format-32
    // property data as an array of longs.
    std::vector<unsigned long> cardinals;
    std::vector<std::pair<int, int>> sizes;
    for (HICON icon : icons) {
        if (icon == nullptr)
            continue;
        auto* surface = static_cast<cairo_surface_t*>(ZRGdi_GetBitmapSurface(icon));
        if (surface == nullptr)
            continue;
        // Finishes pending cairo drawing so that the pixel memory read below is up to date.
        cairo_surface_flush(surface);
        const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const bool repeated = std::find(sizes.begin(), sizes.end(), std::make_pair(width, height)) != sizes.end();
        if (data != nullptr && width > 0 && height > 0 && !repeated &&
            cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32) {
            sizes.emplace_back(width, height);
            cardinals.push_back(static_cast<unsigned long>(width));
            cardinals.push_back(static_cast<unsigned long>(height));
            for (int y = 0; y < height; ++y) {
                // Rows are found by the stride in bytes, which may be larger than width * 4.
                const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
                for (int x = 0; x < width; ++x) {
                    const std::uint32_t pixel = row[x], alpha = pixel >> 24;
                    auto channel = [&](int shift) {
                        const std::uint32_t value = (pixel >> shift) & 0xFF;
                        // Undoes the premultiplication, rounding to the nearest: a stored 64 at
                        // alpha 128 gives (64 * 255 + 64) / 128 = 128. Alpha 0 is handled apart to
                        // avoid a division by zero, and the cap stops a channel larger than its
                        // alpha from spilling into the next one.
                        return alpha == 0 ? 0u : std::min<std::uint32_t>(255, (value * 255 + alpha / 2) / alpha);
                    };
                    cardinals.push_back(
                        static_cast<unsigned long>(alpha << 24 | channel(16) << 16 | channel(8) << 8 | channel(0)));
                }
            }
        }
        // Reached for every non-null surface, including those whose format or size ruled them out,
        // so the reference obtained above is given back on each path.
        cairo_surface_destroy(surface);
    }
    return cardinals;
}

// The icons the window manager shows for a top-level window: those of WM_SETICON, else its
// class's.
std::vector<unsigned long> WindowIcons(HICON small, HICON big, HICON classSmall, HICON classBig) {
    // The small icon goes first, so when both have one size the big one is dropped. That happens
    // when a class has just hIcon, since it then serves as both.
    return IconCardinals({small != nullptr ? small : classSmall, big != nullptr ? big : classBig});
}

} // namespace

namespace {
// Alt went down and no other key since, on this thread.
thread_local bool t_altAlone = false;
} // namespace

// The flag is per thread, so this affects the Alt state of the calling thread alone.
void Outside::User::BreakAltAlone() { t_altAlone = false; }

extern "C" {

// Builds the record first, then sends WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE, and shows the
// window last. The handle already works during these messages, so a procedure can use or destroy
// its window; that is why IsWindow is asked repeatedly before the handle is returned.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // The first call also registers the standard classes, so it has to come before the class
    // lookup.
    Backend& backend = GetBackend();
    HWND handle = nullptr;
    struct {
        unsigned long Native = 0;
        HICON Small = nullptr, Big = nullptr;
    } topIcons;
    const std::u16string title = windowName != nullptr ? std::u16string(windowName, Utf16Length(windowName)) : u"";
    {
        std::lock_guard lock(g_lock);
        auto found = g_classes.find(ClassKey(className));
        if (found == g_classes.end()) {
            errno = ENOENT;
            return nullptr;
        }
        Window* parentWindow = nullptr;
        if (parent != nullptr) {
            parentWindow = Find(parent);
            if (parentWindow == nullptr) {
                errno = EINVAL;
                return nullptr;
            }
        }
        const bool child = (style & WS_CHILD) != 0;
        if (child && parentWindow == nullptr) {
            errno = EINVAL;
            return nullptr;
        }
        auto w = std::make_unique<Window>();
        // This counted reference is given back by the Window destructor, so the early exit when
        // the table takes no more windows needs no release of its own.
        w->Thread = ZRSystem_GetCurrentThread();
        w->ThreadId = ZRSystem_GetCurrentThreadId();
        w->Procedure = found->second.Class.lpfnWndProc;
        w->Background = found->second.Class.hbrBackground;
        w->ClassName = found->second.Name;
        w->ClassStyle = found->second.Class.style;
        // The window starts hidden whatever the caller asked for. With WS_VISIBLE already set, the
        // ShowWindow call at the end would see no change and return without showing the native
        // window.
        w->Style = style & ~static_cast<DWORD>(WS_VISIBLE);
        w->ExStyle = exStyle;
        w->Instance = instance;
        w->Awareness = t_awareness;
        // The extra bytes start as zeros and are limited to 0 to 1024. A class that asks for 2000
        // gets 1024, and ExtraAt refuses indexes beyond them.
        w->Extra.assign(static_cast<std::size_t>(std::clamp(found->second.Class.cbWndExtra, 0, 1024)), 0);
        w->ClassIcon = found->second.Class.hIcon;
        w->ClassSmallIcon = found->second.Class.hIconSm != nullptr ? found->second.Class.hIconSm : w->ClassIcon;
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT)
            width = height = 0;
        // For a child the `menu` argument carries its control id, the one GetDlgItem looks for,
        // and `parent` becomes its parent. For any other window `parent` is its owner.
        if (child) {
            w->Parent = parent;
            w->Id = reinterpret_cast<LONG_PTR>(menu);
        } else {
            w->Owner = parent;
        }
        w->Rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
        // The table takes over the record here and `w` is empty afterwards, so the window is
        // looked up again by its new handle.
        handle = reinterpret_cast<HWND>(g_windows.Add(std::move(w)));
        if (handle == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
        Window* made = Find(handle);
        made->Handle = handle;
        if (child) {
            parentWindow->Children.push_back(handle);
        } else {
            MakeSurface(made);
            made->Native = backend.CreateTop(handle, made->Rect, ToUtf8(title), !Framed(style));
            OfferFrame(made->Native, style);
            UpdateTransientFor(made);
            topIcons = {made->Native, made->ClassSmallIcon, made->ClassIcon};
        }
    }
    // The icon handles were copied out under the lock so that the pixel conversion, which visits
    // every pixel, runs after it is released.
    if (topIcons.Native != 0 && (topIcons.Small != nullptr || topIcons.Big != nullptr))
        backend.SetIcons(topIcons.Native, WindowIcons(nullptr, nullptr, topIcons.Small, topIcons.Big));
    if (parent == nullptr || (style & WS_CHILD) == 0)
        AttachInput();
    CREATESTRUCTW create{param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                         windowName, className, exStyle};
    // A 0 from WM_NCCREATE or a -1 from WM_CREATE cancels the creation, and after the first
    // refusal the second message isn't sent. DefWindowProcW stores the title in WM_NCCREATE, so a
    // procedure that answers it alone starts without text.
    if (CallProcedure(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0 ||
        CallProcedure(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        // Set after DestroyWindow, whose own work may change errno.
        errno = ECANCELED;
        return nullptr;
    }
    if (!IsWindow(handle)) {
        errno = ECANCELED;
        return nullptr;
    }
    // Sent before the window is shown, so a procedure can lay out its children for the first size
    // before anything is drawn.
    CallProcedure(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(std::max(width, 0), std::max(height, 0)));
    CallProcedure(handle, WM_MOVE, 0, MAKELPARAM(x == CW_USEDEFAULT ? 0 : x, y == CW_USEDEFAULT ? 0 : y));
    if ((style & WS_VISIBLE) != 0)
        ShowWindow(handle, SW_SHOW);
    if (IsWindow(handle))
        NotifyParentOf(handle, WM_CREATE);
    return IsWindow(handle) ? handle : nullptr;
}

// Works only on the thread that made the window: another thread gets EPERM, and an unknown handle
// EBADF. It tells the parent, hides the window, sends the closing messages, and only then takes
// the records out of the table, so handlers can still use their windows.
BOOL DestroyWindow(HWND window) {
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr || !OwnedHere(w)) {
            errno = w == nullptr ? EBADF : EPERM;
            return FALSE;
        }
    }
    NotifyParentOf(window, WM_DESTROY);
    if (!IsWindow(window))
        return TRUE; // the parent destroyed it already
    // Hiding first makes the window give up the focus and has the parent repaint the area while
    // the window still has its place in the tree.
    if (IsWindowVisible(window))
        ShowWindow(window, SW_HIDE);
    std::vector<HWND> order;
    TreeOf(window, order);
    // WM_DESTROY goes from parent to child and WM_NCDESTROY the other way. For A with children B
    // and C the order is A, B, C and then C, B, A, so a parent's last message comes after those of
    // its children.
    for (HWND w : order)
        CallProcedure(w, WM_DESTROY, 0, 0);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        CallProcedure(*it, WM_NCDESTROY, 0, 0);
    // Declared outside the locked block so that the removed records are destroyed when the
    // function returns, after the lock is dropped.
    std::vector<std::unique_ptr<Window>> gone;
    std::vector<HMENU> menus;
    {
        std::lock_guard lock(g_lock);
        for (HWND handle : order) {
            Window* w = Find(handle);
            // A handler may have destroyed some of these windows already, in which case their
            // cleanup has been done.
            if (w == nullptr)
                continue;
            if (w->Menu != nullptr)
                menus.push_back(w->Menu);
            // Parents come first in `order` and are already out of the table, so in practice this
            // unlinks the top of the destroyed branch from a parent that lives on.
            if (w->Parent != nullptr)
                if (Window* parent = Find(w->Parent))
                    parent->Children.erase(std::remove(parent->Children.begin(), parent->Children.end(), handle),
                                           parent->Children.end());
            ThreadInput& input = InputOf(w->ThreadId);
            if (input.Focus == handle)
                input.Focus = nullptr;
            if (input.Capture == handle)
                input.Capture = nullptr;
            if (input.Active == handle)
                input.Active = nullptr;
            if (g_foreground == handle)
                g_foreground = nullptr;
            if (w->Native != 0)
                GetBackend().DestroyTop(w->Native);
            gone.push_back(g_windows.Remove(Value(handle)));
        }
    }
    // t_timers belongs to the current thread, which is the owner's thread as checked above. Timers
    // without a window are kept.
    t_timers.erase(std::remove_if(t_timers.begin(), t_timers.end(),
                                  [&](const Timer& t) {
                                      return t.Window != nullptr &&
                                             std::find(order.begin(), order.end(), t.Window) != order.end();
                                  }),
                   t_timers.end());
    for (HMENU menu : menus)
        DestroyMenu(menu);
    return TRUE;
}

// For another thread's window the answer may be out of date as soon as the lock is dropped. For
// the thread's own windows it holds until the next message handler runs.
BOOL IsWindow(HWND window) {
    std::lock_guard lock(g_lock);
    return Find(window) != nullptr;
}

// Handles what a window procedure passes on. Several cases send a further message to the window,
// its parent or its top-level window instead of acting directly, so a procedure can step in there
// too. Messages without a case return 0.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // A name can be an integer resource packed into the pointer; reading that as text would
        // access an invalid address.
        if (create != nullptr && create->lpszName != nullptr && !IS_INTRESOURCE(create->lpszName)) {
            std::lock_guard lock(g_lock);
            if (Window* w = Find(window))
                w->Text.assign(create->lpszName, Utf16Length(create->lpszName));
        }
        return TRUE;
    }
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_ACTIVATE:
        // Activated, a window takes the keyboard unless one of its own windows holds it (or
        // another window was activated since the message was posted).
        if (LOWORD(wParam) != WA_INACTIVE && GetForegroundWindow() == window) {
            HWND focus = GetFocus();
            if (focus != window && (focus == nullptr || IsChild(window, focus) == FALSE))
                SetFocus(window);
        }
        return 0;
    case WM_SETTINGCHANGE:
        // A new colour scheme: the window and its children draw again in it.
        if (lParam != 0 && std::u16string_view(reinterpret_cast<const char16_t*>(lParam)) == u"ImmersiveColorSet")
            RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        return 0;
    case WM_RBUTTONUP:
        // The click asks for the context menu, at the screen point.
        SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), ScreenPoint(window, lParam));
        return 0;
    case WM_CONTEXTMENU:
        // A child that shows none lets its parent show one (the window asked stays in WPARAM).
        if ((GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0)
            if (HWND parent = GetParent(window))
                return SendMessageW(parent, WM_CONTEXTMENU, wParam, lParam);
        return 0;
    // Bit 30 of LPARAM says that the key was already down. A first Alt press sets the flag and its
    // repeats leave it as it is. With Alt, F, then an Alt repeat, F clears it and the repeat can't
    // set it again, so letting go of Alt opens no menu.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Alt pressed and let go with no key between asks the top-level window for its menu.
        if (message == WM_SYSKEYDOWN && wParam == VK_MENU)
            t_altAlone = (lParam & (1L << 30)) == 0 || t_altAlone;
        else
            t_altAlone = false;
        // Shift+F10 asks for the context menu from the keyboard: no point (-1, -1).
        if (wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000) != 0)
            SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), static_cast<LPARAM>(-1));
        return 0;
    case WM_SYSKEYUP:
        // So does F10 without Shift.
        if ((wParam == VK_MENU && t_altAlone) || (wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000) == 0)) {
            // Cleared before the message is sent, since menu handling may run its own message loop
            // and must not find the old state.
            t_altAlone = false;
            if (HWND top = GetAncestor(window, GA_ROOT))
                SendMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
        }
        return 0;
    case WM_SYSCHAR:
        // Alt with a character: the top-level window's menu of that mnemonic.
        t_altAlone = false;
        if (HWND top = GetAncestor(window, GA_ROOT))
            SendMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
        return 0;
    case WM_KEYUP:
        if (wParam == VK_APPS)
            SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), static_cast<LPARAM>(-1));
        return 0;
    case WM_CANCELMODE:
        // Modes that hold the mouse (menus, open lists, drags) end.
        if (GetCapture() == window)
            ReleaseCapture();
        return 0;
    case WM_ERASEBKGND: {
        // Brush and client area are copied out and the fill happens without the lock. The result 0
        // tells the sender that nothing was erased.
        HBRUSH brush;
        RECT client{};
        {
            std::lock_guard lock(g_lock);
            Window* w = Find(window);
            if (w == nullptr || w->Background == nullptr)
                return 0;
            brush = w->Background;
            client = ClientRect(*w);
        }
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        return 1;
    }
    case WM_PAINT: {
        // BeginPaint marks the window's area as painted. Without this pair the window would stay
        // invalid and WM_PAINT would keep coming back.
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_SETTEXT: {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr)
            return FALSE;
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        w->Text = text != nullptr ? std::u16string(text, Utf16Length(text)) : u"";
        if (w->Native != 0)
            GetBackend().SetTitle(w->Native, ToUtf8(w->Text));
        return TRUE;
    }
    case WM_GETTEXT: {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        // WPARAM counts the terminator too. Zero has to be refused here, because wParam - 1 would
        // wrap to a huge count and the copy would run past the buffer.
        if (w == nullptr || buffer == nullptr || wParam == 0)
            return 0;
        // A text of 5 units with WPARAM 4 copies 3 units and a terminator and returns 3.
        const std::size_t count = std::min<std::size_t>(w->Text.size(), wParam - 1);
        std::copy_n(w->Text.data(), count, buffer);
        buffer[count] = 0;
        return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        return w == nullptr ? 0 : static_cast<LRESULT>(w->Text.size());
    }
    case WM_SETICON: {
        // The handles are copied under the lock and the icons converted after it. The window
        // doesn't own them: the replaced one is returned, and the caller remains responsible for
        // it.
        HICON previous, small, big, classSmall, classBig;
        unsigned long native;
        {
            std::lock_guard lock(g_lock);
            Window* w = Find(window);
            if (w == nullptr)
                return 0;
            // ICON_BIG selects the big slot and any other value the small one.
            HICON& slot = wParam == ICON_BIG ? w->BigIcon : w->SmallIcon;
            previous = slot;
            slot = reinterpret_cast<HICON>(lParam);
            small = w->SmallIcon;
            big = w->BigIcon;
            classSmall = w->ClassSmallIcon;
            classBig = w->ClassIcon;
            native = w->Native;
        }
        // The window manager shows them in the title bar and the task list.
        if (native != 0)
            GetBackend().SetIcons(native, WindowIcons(small, big, classSmall, classBig));
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON: {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr)
            return 0;
        // ICON_SMALL2 falls back to the big icon when no small one was set. The class's icons are
        // not reported, so null means that WM_SETICON has set nothing suitable.
        const HICON icon = wParam == ICON_BIG                                 ? w->BigIcon
                           : wParam == ICON_SMALL2 && w->SmallIcon == nullptr ? w->BigIcon
                                                                              : w->SmallIcon;
        return reinterpret_cast<LRESULT>(icon);
    }
    case WM_SYSCOMMAND:
        // The platform uses the low four bits of a system command for itself, so they are masked
        // off before the comparison.
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(window, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(window, SW_RESTORE); break;
        // An LPARAM of 0 comes from Alt or F10 alone and selects the first item; otherwise it is
        // the character from WM_SYSCHAR.
        case SC_KEYMENU: KeyMenu(window, static_cast<char16_t>(lParam)); break;
        default: break;
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        if (wParam == HTMENU)
            MenuBarPressed(window, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    default: return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure == nullptr ? 0 : procedure(window, message, wParam, lParam);
}

// Negative indexes name fields of the window, and others are byte offsets into its extra bytes. A
// result of 0 may be a real value or a failure, and a success leaves errno untouched.
LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr) {
        errno = EBADF;
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->Procedure);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->Instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->Parent != nullptr ? w->Parent : w->Owner);
    case GWLP_ID: return w->Id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->Style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ExStyle);
    case GWLP_USERDATA: return w->UserData;
    default: {
        const unsigned char* extra = ExtraAt(w, index);
        if (extra == nullptr) {
            errno = EINVAL;
            return 0;
        }
        LONG_PTR value;
        // Copied bytewise because the offset need not be aligned for a LONG_PTR.
        std::memcpy(&value, extra, sizeof value);
        return value;
    }
    }
}

// Returns the value it replaces. The whole exchange happens under the lock, so another thread
// can't change the field between the read and the write.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr) {
        errno = EBADF;
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index) {
    case GWLP_WNDPROC:
        // A null procedure is refused, since CallProcedure would then answer 0 to every message
        // without running any code.
        if (value == 0) {
            errno = EINVAL;
            return 0;
        }
        previous = reinterpret_cast<LONG_PTR>(w->Procedure);
        w->Procedure = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_HINSTANCE:
        previous = reinterpret_cast<LONG_PTR>(w->Instance);
        w->Instance = reinterpret_cast<HINSTANCE>(value);
        break;
    case GWLP_HWNDPARENT:
        previous = reinterpret_cast<LONG_PTR>(w->Owner);
        // Changes the owner of a top-level window. A child keeps its parent here; SetParent is the
        // call that moves it.
        if (w->Parent == nullptr) {
            w->Owner = reinterpret_cast<HWND>(value);
            UpdateTransientFor(w);
        }
        break;
    case GWLP_ID:
        previous = w->Id;
        w->Id = value;
        break;
    case GWL_STYLE:
        previous = static_cast<LONG_PTR>(w->Style);
        // A child's WS_VISIBLE shows or hides it as the bit says, without WM_SHOWWINDOW; it is
        // drawn at its parent's next paint. A top-level window changes only through ShowWindow.
        if (w->Parent != nullptr) {
            w->Style = static_cast<DWORD>(value);
        } else {
            w->Style = (static_cast<DWORD>(value) & ~static_cast<DWORD>(WS_VISIBLE)) | (w->Style & WS_VISIBLE);
            // A window that becomes a pop-up without a caption loses the manager's frame, as on
            // the platform (and the other way round).
            if (w->Native != 0 && Framed(static_cast<DWORD>(previous)) != Framed(w->Style))
                GetBackend().SetDecorated(w->Native, Framed(w->Style));
            // XOR leaves the bits that changed, so the manager hears of it only when one of them
            // affects the frame; switching WS_DISABLED, for instance, sends nothing.
            if (w->Native != 0 && ((static_cast<DWORD>(previous) ^ w->Style) & OfferStyles) != 0)
                GetBackend().SetFrameOffer(w->Native, OfferOf(w->Style));
        }
        break;
    case GWL_EXSTYLE:
        previous = static_cast<LONG_PTR>(w->ExStyle);
        w->ExStyle = static_cast<DWORD>(value);
        break;
    case GWLP_USERDATA:
        previous = w->UserData;
        w->UserData = value;
        break;
    default: {
        unsigned char* extra = ExtraAt(w, index);
        if (extra == nullptr) {
            errno = EINVAL;
            return 0;
        }
        // The old bytes have to be read before the new ones go over them.
        std::memcpy(&previous, extra, sizeof previous);
        std::memcpy(extra, &value, sizeof value);
        break;
    }
    }
    // A previous value of 0 looks like a failure, so errno is cleared to let the caller tell them
    // apart. The error paths return earlier with errno set.
    errno = 0;
    return previous;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr)
        return 0;
    // Only the handles in this process's own table are known here, so its own process id is the
    // right one for each window found.
    if (processId != nullptr)
        *processId = static_cast<DWORD>(getpid());
    return w->ThreadId;
}

namespace {

// A framed window just shown stands above the program's pop-ups that are windows of their own
// (no owner, not topmost), as a window shown comes to the top of the others; lists, menus and
// tips stay above it (with the lock held).
void StackPopUpsBelow(const Window* shown) {
    g_windows.ForEach([&](std::uintptr_t, const Window& w) {
        if (&w != shown && w.Native != 0 && w.Parent == nullptr && w.Owner == nullptr && !Framed(w.Style) &&
            (w.Style & WS_VISIBLE) != 0 && (w.ExStyle & WS_EX_TOPMOST) == 0)
            GetBackend().StackBelow(w.Native, shown->Native);
    });
}

// Shows or hides a window whose visibility changes.
void ChangeVisibility(HWND window, bool show) {
    // Sent before the style bit changes, so the handler still sees the old visibility. It may
    // destroy the window, hence the new lookup below.
    CallProcedure(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    // A hidden window gives up the focus it or a descendant held; the window that held it is
    // told, as by SetFocus, so that it stops drawing itself focused.
    HWND lost = nullptr;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr)
            return;
        if (show)
            w->Style |= WS_VISIBLE;
        else
            w->Style &= ~static_cast<DWORD>(WS_VISIBLE);
        // A shown window is marked for painting itself; for a hidden one the parent has to repaint
        // the area it uncovers.
        if (show)
            InvalidateLocked(w, nullptr, true);
        else
            InvalidateInParent(w);
        if (w->Native != 0)
            GetBackend().ShowTop(w->Native, show);
        if (show && w->Native != 0 && Framed(w->Style))
            StackPopUpsBelow(w);
        if (!show) {
            ThreadInput& input = InputOf(w->ThreadId);
            if (input.Focus != nullptr && (input.Focus == window || IsDescendant(window, input.Focus))) {
                // Only a focus window of the calling thread is told, as CallProcedure runs the
                // procedure on this thread. The focus is cleared either way, and before the
                // message goes out.
                if (OwnedHere(Find(input.Focus)))
                    lost = input.Focus;
                input.Focus = nullptr;
            }
        }
    }
    if (lost != nullptr)
        CallProcedure(lost, WM_KILLFOCUS, 0, 0);
}

} // namespace

namespace {
// ShowWindow places the window it maximises itself: the manager keeps its maximised state.
thread_local bool t_maximizing = false;
} // namespace

// Returns whether the window was visible before, so FALSE is also the normal answer for one that
// was hidden. The work is decided under the lock and done after it, because ChangeVisibility and
// SetWindowPos run window procedures.
BOOL ShowWindow(HWND window, int command) {
    const bool show = command != SW_HIDE;
    bool was;
    bool maximize = false, minimize = false, restore = false;
    unsigned long native = 0;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr) {
            errno = EBADF;
            return FALSE;
        }
        was = (w->Style & WS_VISIBLE) != 0;
        const bool top = (w->Style & WS_CHILD) == 0;
        maximize = command == SW_MAXIMIZE && top;
        minimize = (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) && top;
        restore = (command == SW_RESTORE || command == SW_SHOWNORMAL) && (w->Style & WS_MINIMIZE) != 0;
        native = w->Native;
        if (minimize)
            w->Style = (w->Style | WS_MINIMIZE) & ~static_cast<DWORD>(WS_MAXIMIZE);
        else if (restore || maximize)
            w->Style &= ~static_cast<DWORD>(WS_MINIMIZE);
        // Without a change of visibility there is nothing to do, unless the state changes too:
        // maximising a window already shown has `was` equal to `show` and still has to go on.
        if (was == show && !maximize && !minimize && !restore)
            return was;
    }
    // A window manager learns of the state before the window maps.
    if (maximize && native != 0)
        GetBackend().MaximizeTop(native);
    // A minimised window is iconified by the window manager; a hidden one maps iconified.
    if ((minimize || restore) && native != 0)
        GetBackend().SetIconic(native, minimize);
    // ChangeVisibility is skipped for a window whose WS_VISIBLE stayed set while it was minimised,
    // so the native window is shown again here.
    if (restore && was && native != 0)
        GetBackend().ShowTop(native, true);
    if (was != show)
        ChangeVisibility(window, show);
    // A maximised top-level window then fills the work area (the screen without a window
    // manager) less the manager's frame around it, so its children are laid out shown, as on
    // the platform.
    if (maximize) {
        RECT area{}, frame{};
        t_maximizing = true;
        if (GetBackend().WorkArea(area)) {
            // A work area of {0,0,1920,1080} with a frame of 2 left, 30 top, 2 right and 2 bottom
            // leaves {2,30,1918,1078}, a window of 1916 by 1048.
            if (native != 0 && GetBackend().FrameExtents(native, frame))
                area = {area.left + frame.left, area.top + frame.top, area.right - frame.right,
                        area.bottom - frame.bottom};
            SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        t_maximizing = false;
        std::lock_guard lock(g_lock);
        // Looked up again because the WM_SIZE and WM_MOVE handlers run by SetWindowPos may have
        // destroyed the window.
        if (Window* w = Find(window))
            w->Style |= WS_MAXIMIZE;
    }
    return was;
}

BOOL IsWindowVisible(HWND window) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    return w != nullptr && VisibleChain(w);
}

// Works out the new rectangle and compares it with the old one, changes the record, surface and
// native window under the lock, and sends the messages after it. A call that changes neither place
// nor size repaints nothing and sends no WM_SIZE or WM_MOVE.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    bool moved = false, sized = false;
    RECT rect{};
    int bar = 0;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr) {
            errno = EBADF;
            return FALSE;
        }
        rect = w->Rect;
        bar = w->MenuBar;
        if ((flags & SWP_NOMOVE) == 0) {
            moved = x != rect.left || y != rect.top;
            // Moves first with the old size, then resizes from the new corner. {10,10,110,60}
            // moved to (30,40) becomes {30,40,130,90}, and a size of 200 by 80 then makes it
            // {30,40,230,120}.
            rect = {x, y, x + rect.right - rect.left, y + rect.bottom - rect.top};
        }
        if ((flags & SWP_NOSIZE) == 0) {
            width = std::max(width, 0);
            height = std::max(height, 0);
            sized = width != rect.right - rect.left || height != rect.bottom - rect.top;
            rect.right = rect.left + width;
            rect.bottom = rect.top + height;
        }
        if (moved || sized) {
            // Has to happen before Rect changes, so that the parent repaints the area the window
            // leaves; the new place is marked further down.
            if ((w->Style & WS_VISIBLE) != 0)
                InvalidateInParent(w);
            w->Rect = rect;
            if (w->Parent == nullptr) {
                // A menu bar wraps to the new width.
                if (sized && MeasureMenuBar(w))
                    bar = w->MenuBar;
                // The surface belongs to the top-level window and has to follow its size. A child
                // draws into that surface and needs none.
                if (sized)
                    MakeSurface(w);
                // A window manager keeps a maximised window's size: a size the program gives
                // it takes it out of the manager's maximised state first.
                if (sized && w->Native != 0 && (w->Style & WS_MAXIMIZE) != 0 && !t_maximizing)
                    GetBackend().UnmaximizeTop(w->Native);
                if (w->Native != 0)
                    GetBackend().PlaceTop(w->Native, rect);
            }
            if ((w->Style & WS_VISIBLE) != 0 && (flags & SWP_NOREDRAW) == 0) {
                InvalidateLocked(w, nullptr, true);
                InvalidateInParent(w);
            }
        }
    }
    // The message carries the client size, so the menu bar comes off: a height of 400 with a
    // 25-high bar reports 375. WM_SIZE goes out before WM_MOVE.
    if (sized)
        CallProcedure(window, WM_SIZE, SIZE_RESTORED,
                      MAKELPARAM(rect.right - rect.left, std::max<LONG>(0, rect.bottom - rect.top - bar)));
    if (moved)
        CallProcedure(window, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
    // Done last, so the window appears in its new place and after its procedure has handled the
    // new size.
    if ((flags & SWP_SHOWWINDOW) != 0)
        ShowWindow(window, SW_SHOWNA);
    if ((flags & SWP_HIDEWINDOW) != 0)
        ShowWindow(window, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetClientRect(HWND window, RECT* rect) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr || rect == nullptr) {
        errno = w == nullptr ? EBADF : EINVAL;
        return FALSE;
    }
    *rect = ClientRect(*w);
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    // The desktop window is the screen.
    if (window == GetDesktopWindow() && rect != nullptr) {
        if (GetBackend().ScreenRect(*rect))
            return TRUE;
        errno = EBADF;
        return FALSE;
    }
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr || rect == nullptr) {
        errno = w == nullptr ? EBADF : EINVAL;
        return FALSE;
    }
    // OriginOnScreen gives the corner of the client area. For a top-level window at y 100 with a
    // 25-high bar that is 125, and taking the bar off brings back 100.
    POINT origin = OriginOnScreen(w);
    origin.y -= w->MenuBar; // the window's top, above its menu bar
    *rect = {origin.x, origin.y, origin.x + w->Rect.right - w->Rect.left, origin.y + w->Rect.bottom - w->Rect.top};
    return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL menu, DWORD) {
    // Windows of this layer have no frame of their own; a menu bar stands above the client area.
    if (rect != nullptr && menu)
        rect->top -= MenuBarHeight(GetDpiForSystem());
    return rect != nullptr;
}

// On failure the point is left as it was, which ScreenPoint relies on. The origin includes the
// menu bar, so client (0,0) lies below it.
BOOL ClientToScreen(HWND window, POINT* point) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr || point == nullptr)
        return FALSE;
    const POINT origin = OriginOnScreen(w);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr || point == nullptr)
        return FALSE;
    const POINT origin = OriginOnScreen(w);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

// Moves a window between parents or, with a null parent, makes a child top-level. It returns the
// former parent, so a window that was top-level gives null on success as well, and only a failure
// sets errno to EINVAL.
HWND SetParent(HWND child, HWND parent) {
    std::lock_guard lock(g_lock);
    Window* w = Find(child);
    Window* p = parent != nullptr ? Find(parent) : nullptr;
    // A window may not go under itself or one of its own descendants: the parent links would form
    // a loop, and walks such as TopOf would never end.
    if (w == nullptr || (parent != nullptr && (p == nullptr || parent == child || IsDescendant(child, parent)))) {
        errno = EINVAL;
        return nullptr;
    }
    HWND previous = w->Parent;
    // The old parent's area must be marked while the window is still linked to it.
    if ((w->Style & WS_VISIBLE) != 0)
        InvalidateInParent(w);
    if (Window* old = Find(w->Parent))
        old->Children.erase(std::remove(old->Children.begin(), old->Children.end(), child), old->Children.end());
    if (p != nullptr) {
        // A child draws into its top-level window's surface, so its own native window and surface
        // go. Both fields are reset because DestroyWindow and the Window destructor would
        // otherwise release them a second time.
        if (w->Native != 0) {
            GetBackend().DestroyTop(w->Native);
            w->Native = 0;
        }
        if (w->Surface != nullptr) {
            cairo_surface_destroy(w->Surface);
            w->Surface = nullptr;
        }
        w->Parent = parent;
        p->Children.push_back(child);
    } else if (w->Parent != nullptr) {
        // From here the window gets what CreateWindowExW gives a top-level one: surface, native
        // window, frame offer, owner and icons. The title comes from the stored text.
        w->Parent = nullptr;
        MakeSurface(w);
        w->Native = GetBackend().CreateTop(child, w->Rect, ToUtf8(w->Text), !Framed(w->Style));
        OfferFrame(w->Native, w->Style);
        UpdateTransientFor(w);
        if (w->Native != 0)
            GetBackend().SetIcons(w->Native, WindowIcons(w->SmallIcon, w->BigIcon, w->ClassSmallIcon, w->ClassIcon));
        // The new native window starts hidden while WS_VISIBLE may still be set. ShowWindow would
        // see no change in that case, so the window is shown directly.
        if (w->Native != 0 && (w->Style & WS_VISIBLE) != 0)
            GetBackend().ShowTop(w->Native, true);
    }
    if ((w->Style & WS_VISIBLE) != 0)
        InvalidateLocked(w, nullptr, true);
    return previous != nullptr ? previous : reinterpret_cast<HWND>(0);
}

// A top-level window answers with its owner, so the result isn't necessarily a window that
// contains this one; GetAncestor with GA_PARENT leaves owners out.
HWND GetParent(HWND window) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr)
        return nullptr;
    return w->Parent != nullptr ? w->Parent : w->Owner;
}

HWND GetAncestor(HWND window, UINT flags) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr)
        return nullptr;
    if (flags == GA_PARENT)
        return w->Parent;
    Window* top = TopOf(w);
    // Alternates between going up to the top-level window and on to its owner. For a dialog owned
    // by a button inside a main window, this ends at the main window. An owner that no longer
    // exists ends the climb.
    if (flags == GA_ROOTOWNER)
        while (top != nullptr && top->Owner != nullptr && Find(top->Owner) != nullptr)
            top = TopOf(Find(top->Owner));
    return top != nullptr ? top->Handle : nullptr;
}

// Follows parent links alone: a window isn't its own child, and owned windows don't count.
BOOL IsChild(HWND parent, HWND window) {
    std::lock_guard lock(g_lock);
    return IsDescendant(parent, window);
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC procedure, LPARAM lParam) {
    if (procedure == nullptr)
        return FALSE;
    std::vector<HWND> all;
    // The list is taken before the first callback, so windows made meanwhile aren't visited, and
    // those destroyed meanwhile are passed over by the IsWindow test.
    TreeOf(parent, all); // the window and its descendants, depth first
    // Starts at 1 because entry 0 is the parent itself. A callback that returns FALSE ends the
    // walk, yet the result stays TRUE.
    for (std::size_t i = 1; i < all.size(); ++i)
        if (IsWindow(all[i]) && !procedure(all[i], lParam))
            break;
    return TRUE;
}

} // extern "C"
