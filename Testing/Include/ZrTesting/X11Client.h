#pragma once

// What a test does as a client of the X server: clicks through XTest and the pixels the
// server shows. Include it after the window system's headers: X11's macros (None, Bool,
// True) would rewrite them.

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/Xvfb.h>

#include <gtest/gtest.h>

#include <cairo.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ZrTesting {

// Whether the server has taken the last click's release (ten seconds at most): once no button
// is held. A manager's click-to-focus grab freezes the pointer, not the keyboard, until it passes
// the press on, so keys typed before that reach the program ahead of the click; the release
// counts only once the manager has let the click go.
inline bool ClickPassedOn(::Display* display) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        ::Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned buttons = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &buttons);
        if ((buttons & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) == 0)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A left click at a point of the screen, back once the server has passed it on.
inline void ClickAt(::Display* display, int screenX, int screenY) {
    XTestFakeMotionEvent(display, DefaultScreen(display), screenX, screenY, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    ClickPassedOn(display);
}

// A key by its code as the user presses it, through XTest, with Shift held where asked.
inline void PressKeyCode(::Display* display, KeyCode code, bool shift = false) {
    const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
    XFlush(display);
}

// A key as the user presses it, through XTest.
inline void PressKey(::Display* display, KeySym key, bool shift = false) {
    PressKeyCode(display, XKeysymToKeycode(display, key), shift);
}

// Backspace pressed count times, as the user erases the last letters typed.
inline void Erase(::Display* display, int count) {
    for (int i = 0; i < count; ++i)
        PressKey(display, XK_BackSpace);
}

// A key pressed with Alt held, as the user presses Alt+F4, through XTest.
inline void PressWithAlt(::Display* display, KeySym key) {
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    XTestFakeKeyEvent(display, alt, True, CurrentTime);
    PressKey(display, key);
    XTestFakeKeyEvent(display, alt, False, CurrentTime);
    XFlush(display);
}

// Letters, digits and the unshifted signs (' = - space) typed one by one: their keysyms are
// their lower-case codes.
inline void TypeText(::Display* display, const std::string& text) {
    for (const char c : text) {
        const bool upper = c >= 'A' && c <= 'Z';
        PressKey(display, static_cast<KeySym>(upper ? c - 'A' + 'a' : c), upper);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW), and
// waits until the server has taken the request: a request that the server has not yet read
// when its client's connection ends is dropped with the connection.
inline void SendClose(::Display* display, ::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

// A click at a point of a window.
inline void ClickIn(::Display* display, ::Window window, int x, int y) {
    int screenX = 0, screenY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &screenX, &screenY, &child);
    ClickAt(display, screenX, screenY);
}

// Whether the server shows the window: mapped, with every window above it.
inline bool Viewable(::Display* display, ::Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Shows a top-level window and, once the server shows it, gives it the focus, the window
// system's and the server's.
inline ::testing::AssertionResult ShowAndFocus(::Display* display, HWND top) {
    ShowWindow(top, SW_SHOW);
    SetFocus(top);
    const auto native = static_cast<::Window>(ZRUser_GetNativeWindow(top));
    if (!PumpUntil([&] { return Viewable(display, native); }))
        return ::testing::AssertionFailure() << "the server did not show the window";
    XSetInputFocus(display, native, RevertToParent, CurrentTime);
    XSync(display, False);
    return ::testing::AssertionSuccess();
}

// Where a window's client area stands on the screen, and its size, as the server has it.
inline RECT PlacedOnScreen(::Display* display, ::Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y, x + attributes.width, y + attributes.height};
}

// The first window inside the parent, at any depth, that the test accepts; null where none.
inline HWND FindChild(HWND parent, const std::function<bool(HWND)>& accept) {
    struct Search {
        const std::function<bool(HWND)>& Accept;
        HWND Found = nullptr;
    } search{accept};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (s->Found == nullptr && s->Accept(child))
                s->Found = child;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// A double click at a point of a window, sent as one sequence: both presses reach the server
// together, so a slow server cannot stretch them past the double-click time into two clicks.
inline void DoubleClickIn(::Display* display, ::Window window, int x, int y) {
    int screenX = 0, screenY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &screenX, &screenY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), screenX, screenY, CurrentTime);
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    XSync(display, False);
    ClickPassedOn(display);
}

// One pixel of the window as 0xRRGGBB; 0xFFFFFFFF where it cannot be read.
inline unsigned long PixelAt(::Display* display, ::Window window, int x, int y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0xFFFFFFFF;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// The window's picture as the X server shows it; null where it cannot be read.
inline cairo_surface_t* Screenshot(::Display* display, ::Window native) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, native, &attributes);
    XImage* image = XGetImage(display, native, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return nullptr;
    cairo_surface_t* shot = cairo_image_surface_create(CAIRO_FORMAT_RGB24, attributes.width, attributes.height);
    auto* pixels = cairo_image_surface_get_data(shot);
    const int stride = cairo_image_surface_get_stride(shot);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            reinterpret_cast<std::uint32_t*>(pixels + y * stride)[x] =
                static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    cairo_surface_mark_dirty(shot);
    return shot;
}

// One pixel of a picture as 0xRRGGBB; 0xFFFFFFFF outside it.
inline std::uint32_t PixelOf(cairo_surface_t* shot, int x, int y) {
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(shot) || y >= cairo_image_surface_get_height(shot))
        return 0xFFFFFFFF;
    return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(shot) +
                                                  y * cairo_image_surface_get_stride(shot))[x] &
           0xFFFFFF;
}

// The top-level windows of this title on the server, in stacking order: a window manager's
// frames are the root's children, each holding the window it frames.
inline std::vector<::Window> TopLevelsTitled(::Display* display, const std::string& title) {
    std::vector<::Window> found;
    const std::function<void(::Window, int)> visit = [&](::Window window, int depth) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
            return;
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name != nullptr) {
                if (title == name)
                    found.push_back(children[i]);
                XFree(name);
            } else if (depth < 3) {
                visit(children[i], depth + 1);
            }
        }
        if (children != nullptr)
            XFree(children);
    };
    visit(DefaultRootWindow(display), 0);
    return found;
}

// The windows `xdotool search` finds with the options given ({"--onlyvisible", "--name", pattern}).
// xdotool stops at an X error (a window destroyed while it walks the tree) and then finds nothing,
// or only some: such a search is made again, up to 20 times.
inline std::vector<::Window> XdotoolSearch(const std::vector<std::string>& options) {
    std::vector<std::string> command{"/usr/bin/xdotool", "search"};
    command.insert(command.end(), options.begin(), options.end());
    for (int attempt = 1;; ++attempt) {
        const CommandResult found = RunCommand(command, {.input = std::nullopt, .errorsToOutput = true});
        std::vector<::Window> windows;
        bool whole = true;
        std::istringstream lines(found.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty())
                continue;
            if (line.find_first_not_of("0123456789") != std::string::npos)
                whole = false;
            else
                windows.push_back(std::stoul(line));
        }
        if (whole || attempt == 20)
            return windows;
    }
}

// The root's child that holds the window: a window manager's frame, or the window itself.
inline ::Window FrameOf(::Display* display, ::Window window) {
    for (int depth = 0; depth < 8; ++depth) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
            return window;
        if (children != nullptr)
            XFree(children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
    return window;
}

// Whether the keys typed now reach the window: the X focus is the window or lies inside it.
inline bool HoldsKeyboard(::Display* display, ::Window window) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    for (int depth = 0; depth < 8 && focus > PointerRoot; ++depth) {
        if (focus == window)
            return true;
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree(children);
        focus = parent;
    }
    return false;
}

// Whether the window's top-level (its manager's frame, or itself) stands above the other's in
// the root's stacking order, as the user sees them.
inline bool StackedAbove(::Display* display, ::Window upper, ::Window lower) {
    const ::Window screen = DefaultRootWindow(display);
    const ::Window a = FrameOf(display, upper), b = FrameOf(display, lower);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, screen, &root, &parent, &children, &count) == 0)
        return false;
    int at = -1, below = -1; // bottom first
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == a)
            at = static_cast<int>(i);
        if (children[i] == b)
            below = static_cast<int>(i);
    }
    if (children != nullptr)
        XFree(children);
    return at >= 0 && below >= 0 && at > below;
}

// Waits, with the messages pumped, until a child's bottom edge stands at the bottom of its
// frame's client area (a status bar once the frame's layout has followed a window manager's
// fitting); false where it never does.
inline bool PumpUntilAtClientBottom(HWND frame, HWND child) {
    return PumpUntil([&] {
        RECT client{}, rect{};
        ::GetClientRect(frame, &client);
        ::GetWindowRect(child, &rect);
        POINT bottom{rect.right, rect.bottom};
        ::ScreenToClient(frame, &bottom);
        return bottom.y == client.bottom;
    });
}

// The share of a rectangle of a picture (clipped to it) that differs from the rectangle's
// commonest colour: near 0 where nothing is drawn on a plain background.
inline double DrawnShare(cairo_surface_t* shot, int x, int y, int width, int height) {
    const int left = std::max(0, x), top = std::max(0, y);
    const int right = std::min(cairo_image_surface_get_width(shot), x + width);
    const int bottom = std::min(cairo_image_surface_get_height(shot), y + height);
    if (right <= left || bottom <= top)
        return 0;
    std::map<std::uint32_t, int> counts;
    for (int row = top; row < bottom; ++row)
        for (int column = left; column < right; ++column)
            ++counts[PixelOf(shot, column, row)];
    int commonest = 0;
    for (const auto& [colour, count] : counts)
        commonest = std::max(commonest, count);
    const int area = (right - left) * (bottom - top);
    return static_cast<double>(area - commonest) / area;
}

// The values of a window's _NET_WM_ICON (width, height and the pixels of each icon), as
// 32-bit numbers.
inline std::vector<unsigned long> WindowIcons(Display* display, ::Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32)
        for (unsigned long i = 0; i < count; ++i)
            values.push_back(reinterpret_cast<const unsigned long*>(data)[i] & 0xFFFFFFFFul);
    if (data != nullptr)
        XFree(data);
    return values;
}

// The width and height of each icon of a window's _NET_WM_ICON, in order.
inline std::vector<unsigned long> WindowIconSizes(Display* display, ::Window window) {
    const std::vector<unsigned long> values = WindowIcons(display, window);
    const unsigned long count = values.size();
    std::vector<unsigned long> sizes;
    for (unsigned long at = 0; at + 2 <= count && values[at] * values[at + 1] <= count - at - 2;
         at += 2 + values[at] * values[at + 1]) {
        sizes.push_back(values[at]);
        sizes.push_back(values[at + 1]);
    }
    return sizes;
}

// Where the window layer's ribbon draws the picture of a control with this rectangle (window
// pixels at 96 DPI): a large control's above its label, a small one's at the left of its row.
struct PictureSpot {
    int X, Y, Size;
};
inline PictureSpot RibbonPictureOf(int left, int top, int right, int bottom) {
    if (bottom - top > 30)
        return {(left + right) / 2 - 16, top + 4, 32};
    return {left + 3, top + 2, 16};
}

// How many pixels of a picture differ from the one stored at `path` by more than a quarter of
// the scale in a channel; -1 when there is no stored picture of its size.
inline long DifferingFromStored(cairo_surface_t* shot, const std::string& path) {
    const int width = cairo_image_surface_get_width(shot), height = cairo_image_surface_get_height(shot);
    cairo_surface_t* stored = cairo_image_surface_create_from_png(path.c_str());
    long differing = -1;
    if (cairo_surface_status(stored) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(stored) == width &&
        cairo_image_surface_get_height(stored) == height) {
        cairo_surface_flush(stored);
        differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t a = PixelOf(shot, x, y), b = PixelOf(stored, x, y);
                for (int shift : {0, 8, 16})
                    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 64) {
                        ++differing;
                        break;
                    }
            }
    }
    cairo_surface_destroy(stored);
    return differing;
}

// The window's picture against the one stored at `path`: at most one pixel in a hundred may
// differ by more than a quarter of the scale in a channel (text may be drawn slightly apart).
// ZR_UPDATE_PICTURES=1 stores the picture instead. A window of another process may be shown
// before it is laid out and drawn (late on a slow machine): `within` gives it that long to come
// to look so, its picture taken again until it does.
inline void ExpectLooksLike(::Display* display, ::Window native, const std::string& path,
                            std::chrono::milliseconds within = std::chrono::milliseconds(0)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    cairo_surface_t* shot = Screenshot(display, native);
    ASSERT_NE(shot, nullptr);
    if (const char* update = std::getenv("ZR_UPDATE_PICTURES"); update != nullptr && std::string(update) == "1") {
        EXPECT_EQ(cairo_surface_write_to_png(shot, path.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(shot);
        return;
    }
    const auto allowed = [](cairo_surface_t* s) {
        return static_cast<long>(cairo_image_surface_get_width(s)) * cairo_image_surface_get_height(s) / 100;
    };
    long differing = DifferingFromStored(shot, path);
    while ((differing < 0 || differing > allowed(shot)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (cairo_surface_t* again = Screenshot(display, native)) {
            cairo_surface_destroy(shot);
            shot = again;
            differing = DifferingFromStored(shot, path);
        }
    }
    if (differing < 0)
        ADD_FAILURE() << "no stored picture of this size: " << path;
    else
        EXPECT_LE(differing, allowed(shot)) << path;
    cairo_surface_destroy(shot);
}

} // namespace ZrTesting
