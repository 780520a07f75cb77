// ShowWindow(SW_MAXIMIZE) on a real X server: the whole screen without a window manager,
// the manager's work area and its maximised state with one. Minimising as ICCCM asks a
// manager for it, and the window's icons as the manager reads them.

#include "TestWindows.h"

#include <Outside/Gdi/Images.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace OutsideTests;
using ZrTesting::PumpUntil;

namespace {

// The tests drive windows through the window API and check two views of the result: the styles,
// rectangles and sizes the program sees, and the attributes and properties read over the fixture's
// own X connection. The first suite runs without a manager; tests that need one publish the root
// properties that announce it, and TearDown removes them again. The second suite runs under
// openbox and takes the manager's own maximising of a plain window as its measure. The window
// layer talks to the server over another connection, so many of the server-side checks poll with
// PumpUntil.
class MaximizeOnX : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() {
        // A real manager would publish these root properties itself and place the windows, so the
        // exact positions and the pretended manager below both depend on its absence.
        StartXServer(
            {.screen = "800x600x24", .manager = ZrTesting::WindowManager::Absent, .fonts = ZR_TEST_FONTS_CONF});
    }
    void SetUp() override {
        // A fatal failure in the base SetUp returns only from that function. The wrapper stops
        // here as well, before m_display is used.
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        m_root = DefaultRootWindow(m_display);
    }
    void TearDown() override {
        // Leaves the root as it was: no manager for the next test.
        XDeleteProperty(m_display, m_root, Intern("_NET_SUPPORTING_WM_CHECK"));
        XDeleteProperty(m_display, m_root, Intern("_NET_WORKAREA"));
        // m_check is 0 when the test pretended no manager or has destroyed the window itself.
        // Destroying it a second time would raise a BadWindow error, which Xlib's default handler
        // answers by ending the process.
        if (m_check != 0)
            XDestroyWindow(m_display, m_check);
        XSync(m_display, False);
        XServerTest::TearDown();
    }

    // False lets the server create a missing atom, so a name nobody has used yet still gives a
    // value that can be set or compared.
    Atom Intern(const char* name) { return XInternAtom(m_display, name, False); }

    // What a window manager publishes (EWMH): its check window on the root and on itself, and
    // the area its panels leave (here a 40-pixel panel at the top).
    void PretendWindowManager() {
        // The window is never mapped. It serves only as a live id that the root property can name
        // and that carries the same property itself.
        m_check = XCreateSimpleWindow(m_display, m_root, -10, -10, 1, 1, 0, 0, 0);
        // Xlib takes format 32 data as an array of long, even where long has 64 bits, so the value
        // must be passed as a long and not as a 32-bit integer.
        const long check = static_cast<long>(m_check);
        XChangeProperty(m_display, m_root, Intern("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
        XChangeProperty(m_display, m_check, Intern("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
        // The order is x, y, width, height: the area starts at 40 and ends at 40 + 560 = 600, the
        // bottom of the screen.
        const long area[4] = {0, 40, 800, 560};
        XChangeProperty(m_display, m_root, Intern("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(area), 4);
        // The properties must have reached the server before a test shows its window, since the
        // window layer looks for them over a different connection.
        XSync(m_display, False);
    }

    // Returns the atoms in the order they are stored, at most 16 of them. A missing property and
    // an empty one both give an empty vector, so callers cannot tell them apart.
    std::vector<Atom> StateOf(::Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<Atom> atoms;
        if (XGetWindowProperty(m_display, window, Intern("_NET_WM_STATE"), 0, 16, False, XA_ATOM, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr)
            for (unsigned long i = 0; i < count; ++i)
                atoms.push_back(static_cast<Atom>(reinterpret_cast<const long*>(data)[i]));
        // Xlib can allocate a buffer even when the property holds no items, so freeing depends on
        // the pointer and not on the count.
        if (data != nullptr)
            XFree(data);
        return atoms;
    }

    ::Window m_root = 0;
    ::Window m_check = 0;
};

TEST_F(MaximizeOnX, WithoutAWindowManagerTheWindowFillsTheScreen) {
    SizeLog log;
    HWND top = MakeWindow(&log.Procedure, 300, 200);
    ASSERT_NE(top, nullptr);
    ShowWindow(top, SW_MAXIMIZE);
    EXPECT_TRUE(IsWindowVisible(top));
    RECT rect{};
    GetWindowRect(top, &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 800);
    EXPECT_EQ(rect.bottom, 600);
    ASSERT_FALSE(log.Sizes.empty());
    EXPECT_EQ(log.Sizes.back(), std::make_pair(800, 600));
    EXPECT_NE(GetWindowLongPtrW(top, GWL_STYLE) & WS_MAXIMIZE, 0);
    // The server's window follows.
    const ::Window native = ZRUser_GetNativeWindow(top);
    ASSERT_NE(native, 0u);
    XWindowAttributes attributes{};
    // The resize travels over the layer's connection, and this query could overtake it, so the
    // attributes are read again until both dimensions match.
    EXPECT_TRUE(PumpUntil([&] {
        XGetWindowAttributes(m_display, native, &attributes);
        return attributes.width == 800 && attributes.height == 600;
    }));
    // With no manager to act on it, _NET_WM_STATE is expected to stay unset, although the style
    // above says maximised.
    EXPECT_TRUE(StateOf(native).empty());
    DestroyWindow(top);
}

TEST_F(MaximizeOnX, UnderAWindowManagerTheWorkAreaAndTheMaximisedState) {
    PretendWindowManager();
    SizeLog log;
    HWND top = MakeWindow(&log.Procedure, 300, 200);
    ASSERT_NE(top, nullptr);
    ShowWindow(top, SW_MAXIMIZE);
    RECT rect{};
    GetWindowRect(top, &rect);
    EXPECT_EQ(rect.top, 40);
    EXPECT_EQ(rect.bottom - rect.top, 560);
    EXPECT_EQ(rect.right - rect.left, 800);
    const std::vector<Atom> state = StateOf(ZRUser_GetNativeWindow(top));
    // The whole vector is compared, so the order counts as well: vertical before horizontal, and
    // no other state beside them.
    EXPECT_EQ(state,
              (std::vector<Atom>{Intern("_NET_WM_STATE_MAXIMIZED_VERT"), Intern("_NET_WM_STATE_MAXIMIZED_HORZ")}));
    DestroyWindow(top);
}

TEST_F(MaximizeOnX, AStaleManagerPropertyCountsAsNoManager) {
    // The check window named on the root is gone: the manager has exited.
    PretendWindowManager();
    XDestroyWindow(m_display, m_check);
    // Clearing the id keeps TearDown from destroying the window again.
    m_check = 0;
    XSync(m_display, False);
    HWND top = MakeWindow(nullptr, 300, 200);
    ASSERT_NE(top, nullptr);
    ShowWindow(top, SW_MAXIMIZE);
    RECT rect{};
    GetWindowRect(top, &rect);
    // _NET_WORKAREA still says 40 to 600 here, but with the check window gone it must be ignored:
    // the window spans 0 to 600.
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.bottom, 600);
    EXPECT_TRUE(StateOf(ZRUser_GetNativeWindow(top)).empty());
    DestroyWindow(top);
}

TEST_F(MaximizeOnX, AChildWindowIsNotMaximised) {
    HWND top = MakeWindow(nullptr, 300, 200);
    HWND child = MakeWindow(nullptr, 50, 40, top);
    ASSERT_NE(child, nullptr);
    ShowWindow(top, SW_SHOW);
    // For a child SW_MAXIMIZE is expected to act as a plain show: it becomes visible and keeps its
    // 50 by 40 size.
    ShowWindow(child, SW_MAXIMIZE);
    RECT rect{};
    GetWindowRect(child, &rect);
    EXPECT_EQ(rect.right - rect.left, 50);
    EXPECT_EQ(rect.bottom - rect.top, 40);
    EXPECT_TRUE(IsWindowVisible(child));
    // Destroying the parent destroys the child too, so the child needs no call of its own.
    DestroyWindow(top);
}

// An icon object of the size, every pixel the premultiplied ARGB value.
HICON MakeIcon(int size, std::uint32_t premultiplied) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards,
    // so that it neither holds back drawing nor keeps using old content.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows are stepped by the stride in bytes, which may be larger than size * 4; each pixel is
    // one 32-bit word in native byte order.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            reinterpret_cast<std::uint32_t*>(data + y * cairo_image_surface_get_stride(surface))[x] = premultiplied;
    cairo_surface_mark_dirty(surface);
    HICON icon = static_cast<HICON>(ZRGdi_CreateBitmapFromSurface(surface, TRUE));
    // Only this function's reference to the surface is dropped; the returned handle stays usable,
    // and the caller frees it with DeleteObject.
    cairo_surface_destroy(surface);
    return icon;
}

TEST_F(MaximizeOnX, TheIconsAreTheWindowsNetWmIcon) {
    HWND top = MakeWindow(nullptr, 300, 200);
    ASSERT_NE(top, nullptr);
    // Half-transparent red (premultiplied 0x80 of 0x80) and opaque blue.
    HICON small = MakeIcon(16, 0x80800000u), big = MakeIcon(32, 0xFF0000FFu);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(SendMessageW(top, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
    const ::Window native = ZRUser_GetNativeWindow(top);
    // Each icon is listed as width, height and then its pixels row by row, one unsigned long per
    // value, so this one takes 2 + 256 = 258 values.
    std::vector<unsigned long> expected{16, 16};
    // The published colour is not premultiplied: red 0x80 at alpha 0x80 becomes 0x80 * 255 / 0x80
    // = 0xFF, so 0x80800000 is expected as 0x80FF0000.
    expected.insert(expected.end(), 16 * 16, 0x80FF0000ul);
    // The layer's own connection carries the change: it is waited for.
    EXPECT_TRUE(PumpUntil([&] { return ZrTesting::WindowIcons(m_display, native) == expected; }));
    EXPECT_EQ(SendMessageW(top, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
    // The big icon follows the small one in the same list, which grows to 258 + 2 + 1024 = 1284
    // values. The opaque blue is the same with and without premultiplying.
    expected.push_back(32);
    expected.push_back(32);
    expected.insert(expected.end(), 32 * 32, 0xFF0000FFul);
    EXPECT_TRUE(PumpUntil([&] { return ZrTesting::WindowIcons(m_display, native) == expected; }));
    EXPECT_EQ(SendMessageW(top, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
    EXPECT_EQ(SendMessageW(top, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
    // Replacing one answers the one before; one icon for both is published once.
    EXPECT_EQ(SendMessageW(top, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(big)),
              reinterpret_cast<LRESULT>(small));
    // Both slots now hold the same handle. One copy makes 2 + 1024 = 1026 values, where publishing
    // it twice would make 2052.
    EXPECT_TRUE(PumpUntil([&] { return ZrTesting::WindowIcons(m_display, native).size() == 2u + 32 * 32; }));
    // A null icon takes the slot's icon back; with both slots cleared the published list must
    // become empty.
    SendMessageW(top, WM_SETICON, ICON_SMALL, 0);
    SendMessageW(top, WM_SETICON, ICON_BIG, 0);
    EXPECT_TRUE(PumpUntil([&] { return ZrTesting::WindowIcons(m_display, native).empty(); }));
    EXPECT_EQ(SendMessageW(top, WM_GETICON, ICON_SMALL2, 0), 0);
    DestroyWindow(top);
    // WM_SETICON leaves ownership with the caller, so the icons are deleted here, after the window
    // that used them is gone.
    DeleteObject(small);
    DeleteObject(big);
}

// A window shows its class's icons until WM_SETICON gives it its own, and again once they
// are taken back; WM_GETICON answers only those of WM_SETICON.
TEST_F(MaximizeOnX, AWindowShowsItsClassIconsUntilItIsGivenItsOwn) {
    // Green, red and blue tell in the published list which icon came from where. All three are
    // opaque, so the premultiplied values equal the published ones.
    HICON classSmall = MakeIcon(16, 0xFF00FF00u), classBig = MakeIcon(32, 0xFFFF0000u), own = MakeIcon(16, 0xFF0000FFu);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hIcon = classBig;
    windowClass.hIconSm = classSmall;
    windowClass.lpszClassName = u"IconClassTest";
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    HWND top = CreateWindowExW(0, u"IconClassTest", u"icons", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    const ::Window native = ZRUser_GetNativeWindow(top);
    // Builds the published form of a single-coloured square icon, so that expected lists can be
    // joined from such pieces.
    const auto plain = [](unsigned long size, unsigned long colour) {
        std::vector<unsigned long> values{size, size};
        values.insert(values.end(), size * size, colour);
        return values;
    };
    std::vector<unsigned long> classIcons = plain(16, 0xFF00FF00ul), big = plain(32, 0xFFFF0000ul);
    classIcons.insert(classIcons.end(), big.begin(), big.end());
    EXPECT_TRUE(PumpUntil([&] { return ZrTesting::WindowIcons(m_display, native) == classIcons; }));
    EXPECT_EQ(SendMessageW(top, WM_GETICON, ICON_BIG, 0), 0);
    SendMessageW(top, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(own));
    // The two slots fall back separately: the small icon is now the window's own blue one, while
    // the big one still comes from the class.
    std::vector<unsigned long> mixed = plain(16, 0xFF0000FFul);
    mixed.insert(mixed.end(), big.begin(), big.end());
    EXPECT_TRUE(PumpUntil([&] { return ZrTesting::WindowIcons(m_display, native) == mixed; }));
    SendMessageW(top, WM_SETICON, ICON_SMALL, 0);
    EXPECT_TRUE(PumpUntil([&] { return ZrTesting::WindowIcons(m_display, native) == classIcons; }));
    DestroyWindow(top);
    // A class cannot be unregistered while a window of it exists, so the window goes first, then
    // the class, then the icons the class referred to.
    UnregisterClassW(u"IconClassTest", nullptr);
    for (HICON icon : {classSmall, classBig, own})
        DeleteObject(icon);
}

TEST_F(MaximizeOnX, MinimisingAsksTheManagerToIconify) {
    PretendWindowManager();
    // A client asks for iconifying with a message sent to the root window, as ICCCM lays down.
    // This mask lets the test's connection receive it as a manager would, and it must be selected
    // before the minimise, because events sent earlier are not delivered later.
    XSelectInput(m_display, m_root, SubstructureNotifyMask);
    const Atom changeState = Intern("WM_CHANGE_STATE");
    HWND top = MakeWindow(nullptr, 300, 200);
    ASSERT_NE(top, nullptr);
    const ::Window native = ZRUser_GetNativeWindow(top);
    ShowWindow(top, SW_SHOW);
    // The window has to be on the screen first: an unmapped one asks for its iconic state through
    // its hints instead, as the next test shows.
    ASSERT_TRUE(PumpUntil([&] { return ZrTesting::Viewable(m_display, native); }));
    // The system command goes through the default procedure, as the frame's forwarded one does.
    SendMessageW(top, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_NE(GetWindowLongPtrW(top, GWL_STYLE) & WS_MINIMIZE, 0);
    // Minimised is not hidden: the window still counts as visible.
    EXPECT_TRUE(IsWindowVisible(top));
    bool asked = false;
    EXPECT_TRUE(PumpUntil([&] {
        // The root mask also brings map and configure events, so the queue is emptied and
        // filtered. The flag lives outside the lambda because PumpUntil may call it several times
        // before the message arrives.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == ClientMessage && event.xclient.window == native &&
                event.xclient.message_type == changeState && event.xclient.data.l[0] == IconicState)
                asked = true;
        }
        return asked;
    }));
    SendMessageW(top, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_EQ(GetWindowLongPtrW(top, GWL_STYLE) & WS_MINIMIZE, 0);
    DestroyWindow(top);
}

TEST_F(MaximizeOnX, AHiddenWindowMinimisedMapsIconic) {
    HWND top = MakeWindow(nullptr, 300, 200);
    ASSERT_NE(top, nullptr);
    const ::Window native = ZRUser_GetNativeWindow(top);
    auto initialState = [&] {
        XWMHints* hints = XGetWMHints(m_display, native);
        // initial_state means something only when StateHint is set; -1 stands for missing hints or
        // a missing flag and matches neither state waited for.
        const int state = hints != nullptr && (hints->flags & StateHint) != 0 ? hints->initial_state : -1;
        if (hints != nullptr)
            XFree(hints);
        return state;
    };
    // The window has not been mapped yet, so there is nothing to iconify by message; the hint
    // tells the manager to map it as an icon from the start.
    ShowWindow(top, SW_MINIMIZE);
    EXPECT_TRUE(PumpUntil([&] { return initialState() == IconicState; }));
    EXPECT_TRUE(IsWindowVisible(top));
    // Hiding first makes the restore show the window anew, so the hint left from the minimise has
    // to change back to NormalState.
    ShowWindow(top, SW_HIDE);
    ShowWindow(top, SW_RESTORE);
    EXPECT_TRUE(PumpUntil([&] { return initialState() == NormalState; }));
    EXPECT_EQ(GetWindowLongPtrW(top, GWL_STYLE) & WS_MINIMIZE, 0);
    // A child has no iconic state.
    HWND child = MakeWindow(nullptr, 50, 40, top);
    ShowWindow(child, SW_MINIMIZE);
    EXPECT_EQ(GetWindowLongPtrW(child, GWL_STYLE) & WS_MINIMIZE, 0);
    DestroyWindow(top);
}

} // namespace

namespace {

// Under openbox itself: its frames take their title bar and borders out of the work area.
class MaximizeUnderOpenbox : public ZrTesting::XServerTest<> {
protected:
    // The manager field is left at its default here, unlike in the suite above, which asks for
    // none.
    static void SetUpTestSuite() { StartXServer({.screen = "800x600x24", .fonts = ZR_TEST_FONTS_CONF}); }

    // Where a window's client stands on the screen, and its size.
    RECT Placed(::Window window) { return ZrTesting::PlacedOnScreen(m_display, window); }
};

TEST_F(MaximizeUnderOpenbox, AFramedWindowGetsWhatTheManagerGivesItsOwnMaximise) {
    // The manager's own: a plain window that maps maximised.
    const ::Window root = DefaultRootWindow(m_display);
    const ::Window plain = XCreateSimpleWindow(m_display, root, 0, 0, 300, 200, 0, 0, 0);
    const Atom maximized[2] = {XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                               XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    // The state is written before the window is mapped because a manager reads the property at
    // that moment; a mapped window would have to ask with a client message.
    XChangeProperty(m_display, plain, XInternAtom(m_display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(maximized), 2);
    XMapWindow(m_display, plain);
    XSync(m_display, False);
    // Both dimensions must have grown, so a place read with only one axis maximised is not taken
    // as the measure.
    ASSERT_TRUE(PumpUntil([&] {
        const RECT r = Placed(plain);
        return r.right - r.left > 300 && r.bottom - r.top > 200;
    }));
    const RECT expected = Placed(plain);
    XDestroyWindow(m_display, plain);
    XSync(m_display, False);

    SizeLog log;
    HWND top = MakeWindow(&log.Procedure, 300, 200);
    ASSERT_NE(top, nullptr);
    ShowWindow(top, SW_MAXIMIZE);
    const ::Window native = ZRUser_GetNativeWindow(top);
    // At once the place the manager will give it: the work area less the frame.
    RECT rect{};
    GetWindowRect(top, &rect);
    // Compared before any messages are pumped, so the rectangle has to be right when ShowWindow
    // returns and not only after the manager's answer.
    EXPECT_EQ(rect.left, expected.left);
    EXPECT_EQ(rect.top, expected.top);
    EXPECT_EQ(rect.right, expected.right);
    EXPECT_EQ(rect.bottom, expected.bottom);
    // And the manager's place is the same, and stays so; the window is never told of the
    // whole work area.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // The condition only watches the clock, which makes this a timed pump: for 300 ms any late
    // resize from the manager is handled and would show up in the log.
    PumpUntil([&] { return std::chrono::steady_clock::now() > settle; });
    const std::pair<int, int> size{expected.right - expected.left, expected.bottom - expected.top};
    ASSERT_FALSE(log.Sizes.empty());
    EXPECT_EQ(log.Sizes.back(), size);
    // Checking the last size alone would miss a brief wrong one: 800 by 600, the full screen
    // without room for the frame, must not occur anywhere in the log.
    EXPECT_EQ(std::count(log.Sizes.begin(), log.Sizes.end(), std::make_pair(800, 600)), 0);
    const RECT placed = Placed(native);
    EXPECT_EQ(placed.left, expected.left);
    EXPECT_EQ(placed.top, expected.top);
    EXPECT_EQ(placed.right, expected.right);
    EXPECT_EQ(placed.bottom, expected.bottom);
    RECT client{};
    GetClientRect(top, &client);
    // The manager's title bar and borders lie outside the window's own rectangle, so the client
    // area is as large as the whole window.
    EXPECT_EQ(client.right, expected.right - expected.left);
    EXPECT_EQ(client.bottom, expected.bottom - expected.top);
    EXPECT_NE(GetWindowLongPtrW(top, GWL_STYLE) & WS_MAXIMIZE, 0);
    DestroyWindow(top);
}

} // namespace
