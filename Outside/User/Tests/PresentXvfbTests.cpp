// What reaches the X server when windows present: a batch of presents shows once, at its end;
// the windows' drawings stay right across resizes; a window shown stands above the pop-ups
// that are windows of their own, and a maximised window takes the size the program gives it.

#include "TestWindows.h"

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace OutsideTests;
using ZrTesting::PixelAt;

namespace {

class PresentOnX : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() { StartXServer({.screen = "640x480x24"}); }

    // A frame of one colour, bytes blue, green, red, unused.
    static std::vector<std::uint8_t> Frame(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t i = 0; i < frame.size(); i += 4) {
            frame[i] = b;
            frame[i + 1] = g;
            frame[i + 2] = r;
        }
        return frame;
    }
};

TEST_F(PresentOnX, ABatchOfPresentsReachesTheScreenOnceAtItsEnd) {
    ASSERT_STREQ(ZRUser_GetBackendName(), "x11");
    Handler handler;
    HWND top = MakeWindow(&handler, 200, 100);
    ShowWindow(top, SW_SHOW);
    UpdateWindow(top);
    const ::Window native = ZRUser_GetNativeWindow(top);
    ASSERT_NE(native, 0u);
    ASSERT_TRUE(ZrTesting::PumpUntil([&] { return PixelAt(m_display, native, 50, 50) == 0x0A141E; }));

    const auto green = Frame(200, 100, 0, 160, 0), red = Frame(200, 100, 200, 0, 0);
    int owner = 0;
    ZRUser_BeginPresentBatch();
    ASSERT_TRUE(ZRUser_PresentFrame(top, &owner, green.data(), 200, 100));
    EXPECT_EQ(ZRUser_ReadPixel(top, 50, 50), RGB(0, 160, 0)) << "the window's drawing changes at once";
    ZRUser_BeginPresentBatch();
    ASSERT_TRUE(ZRUser_PresentFrame(top, &owner, red.data(), 200, 100));
    ZRUser_EndPresentBatch();
    XSync(m_display, False);
    EXPECT_EQ(PixelAt(m_display, native, 50, 50), 0x0A141Eu) << "nothing shown inside the outer batch";
    ZRUser_EndPresentBatch();
    EXPECT_EQ(PixelAt(m_display, native, 50, 50), 0xC80000u) << "the last present, at the end";
    ZRUser_EndPresentBatch(); // an end without a begin does nothing

    // Without a batch every present shows at once.
    ASSERT_TRUE(ZRUser_PresentFrame(top, &owner, green.data(), 200, 100));
    EXPECT_EQ(PixelAt(m_display, native, 50, 50), 0x00A000u);

    // A window that goes inside a batch is left out at its end.
    Handler other;
    HWND gone = MakeWindow(&other, 80, 40);
    ShowWindow(gone, SW_SHOW);
    ZRUser_BeginPresentBatch();
    const auto small = Frame(80, 40, 1, 2, 3);
    ASSERT_TRUE(ZRUser_PresentFrame(gone, &owner, small.data(), 80, 40));
    ASSERT_TRUE(ZRUser_PresentFrame(top, &owner, red.data(), 200, 100));
    DestroyWindow(gone);
    ZRUser_EndPresentBatch();
    EXPECT_EQ(PixelAt(m_display, native, 50, 50), 0xC80000u);
    DestroyWindow(top);
}

// A window's drawing reaches the screen whole after it grows and shrinks (its surface is made
// again at each size).
TEST_F(PresentOnX, FramesShowWholeAtEverySize) {
    Handler handler;
    HWND top = MakeWindow(&handler, 120, 80);
    ShowWindow(top, SW_SHOW);
    const ::Window native = ZRUser_GetNativeWindow(top);
    ASSERT_NE(native, 0u);
    int owner = 0;
    struct Size {
        int width, height;
        std::uint8_t r, g, b;
    } sizes[] = {{120, 80, 250, 0, 0}, {400, 300, 0, 250, 0}, {60, 30, 0, 0, 250}, {401, 299, 9, 99, 199}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.width);
        RECT outer{0, 0, size.width, size.height};
        AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
        // At the top left, so that the window manager keeps every size on the screen.
        SetWindowPos(top, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client{};
        GetClientRect(top, &client);
        ASSERT_EQ(client.right, size.width);
        ASSERT_EQ(client.bottom, size.height);
        const auto frame = Frame(size.width, size.height, size.r, size.g, size.b);
        ASSERT_TRUE(ZRUser_PresentFrame(top, &owner, frame.data(), size.width, size.height));
        const unsigned long expected = (size.r << 16) | (size.g << 8) | size.b;
        ASSERT_TRUE(ZrTesting::PumpUntil([&] {
            XWindowAttributes attributes{};
            XGetWindowAttributes(m_display, native, &attributes);
            return attributes.width == size.width && attributes.height == size.height;
        }));
        ASSERT_TRUE(ZRUser_PresentFrame(top, &owner, frame.data(), size.width, size.height));
        EXPECT_EQ(PixelAt(m_display, native, 0, 0), expected);
        EXPECT_EQ(PixelAt(m_display, native, size.width - 1, size.height - 1), expected);
        EXPECT_EQ(PixelAt(m_display, native, size.width / 2, size.height / 2), expected);
    }
    DestroyWindow(top);
}

// A framed window shown over the program's own pop-up without a caption (a window of its own,
// which the window manager does not stack) comes above it, drawn from its first mapping on,
// before any message is run; a topmost pop-up (a list, a menu, a tip) stays above it.
TEST_F(PresentOnX, AWindowShownComesAboveThePopUpsThatAreWindowsOfTheirOwn) {
    const ::Window root = DefaultRootWindow(m_display);
    struct Case {
        const char* name;
        DWORD exStyle;
        bool framedOnTop;
    } cases[] = {{"window of its own", 0, true}, {"topmost", WS_EX_TOPMOST, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handler popupHandler, framedHandler;
        HWND popup = CreateWindowExW(c.exStyle, TestClass(), u"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                                     &popupHandler);
        ASSERT_NE(popup, nullptr);
        ShowWindow(popup, SW_SHOW);
        int owner = 0;
        const auto green = Frame(400, 300, 0, 160, 0);
        ASSERT_TRUE(ZRUser_PresentFrame(popup, &owner, green.data(), 400, 300));
        ASSERT_TRUE(ZrTesting::PumpUntil([&] { return PixelAt(m_display, root, 150, 150) == 0x00A000; }));

        HWND framed = MakeWindow(&framedHandler, 200, 100);
        SetWindowPos(framed, nullptr, 100, 100, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(framed, SW_SHOW);
        UpdateWindow(framed);
        // Its middle on the screen, wherever the manager's frame put it.
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(m_display, ZRUser_GetNativeWindow(framed), root, 100, 50, &x, &y, &child);
        ASSERT_LT(x, 400);
        ASSERT_LT(y, 300);
        // No message is run: the window's first drawing must be the one on the screen.
        unsigned long seen = 0;
        for (int k = 0; k < 50 && seen != 0x0A141E; ++k) {
            XSync(m_display, False);
            seen = PixelAt(m_display, root, x, y);
            if (seen != 0x0A141E)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(seen, c.framedOnTop ? 0x0A141Eu : 0x00A000u);
        DestroyWindow(framed);
        DestroyWindow(popup);
    }
}

// The focus given to a window of a pop-up without a caption, after a framed window that had the
// keyboard is gone (the manager hands the keyboard to a window of its own then), brings the
// keyboard back to the pop-up: it is activated with it.
TEST_F(PresentOnX, TheFocusGivenToAPopUpsChildActivatesThePopUp) {
    Handler popupHandler, childHandler, framedHandler;
    HWND popup =
        CreateWindowExW(0, TestClass(), u"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, &popupHandler);
    ASSERT_NE(popup, nullptr);
    HWND child = MakeWindow(&childHandler, 100, 50, popup, 10, 10);
    ShowWindow(popup, SW_SHOW);
    const ::Window popupNative = ZRUser_GetNativeWindow(popup);
    const auto focused = [&] {
        XSync(m_display, False);
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        return focus;
    };
    HWND framed = MakeWindow(&framedHandler, 200, 100);
    ShowWindow(framed, SW_SHOW);
    SetForegroundWindow(framed);
    ASSERT_TRUE(ZrTesting::PumpUntil([&] { return focused() == ZRUser_GetNativeWindow(framed); }));
    DestroyWindow(framed);
    // The manager's fallback has moved the keyboard off the window that went.
    ASSERT_TRUE(ZrTesting::PumpUntil([&] {
        const ::Window focus = focused();
        return focus != 0 && focus != PointerRoot;
    }));
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    ZrTesting::PumpUntil([&] { return std::chrono::steady_clock::now() > settled; });

    SetFocus(child);
    EXPECT_EQ(GetFocus(), child);
    EXPECT_EQ(GetForegroundWindow(), popup);
    EXPECT_TRUE(ZrTesting::PumpUntil([&] { return focused() == popupNative; }));
    DestroyWindow(popup);
}

// A maximised window given a size by the program takes it: the manager keeps it maximised no
// more.
TEST_F(PresentOnX, AMaximisedWindowTakesTheSizeTheProgramGivesIt) {
    Handler handler;
    HWND top = MakeWindow(&handler, 200, 100);
    ShowWindow(top, SW_MAXIMIZE);
    const ::Window native = ZRUser_GetNativeWindow(top);
    const auto sizeIs = [&](int width, int height) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, native, &attributes);
        return attributes.width == width && attributes.height == height;
    };
    ASSERT_TRUE(ZrTesting::PumpUntil([&] {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, native, &attributes);
        return attributes.width > 600 && attributes.height > 400;
    }));
    SetWindowPos(top, nullptr, 0, 0, 300, 150, SWP_NOZORDER);
    EXPECT_TRUE(ZrTesting::PumpUntil([&] { return sizeIs(300, 150); }));
    // The window learns of the manager's last placement when its events have been run.
    RECT client{};
    ZrTesting::PumpUntil([&] {
        GetClientRect(top, &client);
        return client.right == 300 && client.bottom == 150 && sizeIs(300, 150);
    });
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 150);
    DestroyWindow(top);
}

} // namespace
