// Clicks from a real X server: two presses make a double click by the server's times of the
// presses, also when the program reads the second one late.

#include "TestWindows.h"

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using ZrTesting::PumpUntil;

namespace {

class MouseOnX : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() {
        StartXServer(
            {.screen = "640x480x24", .manager = ZrTesting::WindowManager::Absent, .fonts = ZR_TEST_FONTS_CONF});
    }
};

// A window of a class that asks for double clicks; its procedure records the presses and, on
// the first one, runs what the test gives it (as a slow handler would).
struct Presses {
    std::vector<UINT> Seen;
    std::function<void()> OnFirst;
    static LRESULT Procedure(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_NCCREATE)
            SetWindowLongPtrW(w, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
        auto* self = reinterpret_cast<Presses*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (self != nullptr && (m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK)) {
            self->Seen.push_back(m);
            if (self->Seen.size() == 1 && self->OnFirst)
                self->OnFirst();
        }
        return DefWindowProcW(w, m, wp, lp);
    }
    static const char16_t* Class() {
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = &Procedure;
            wc.lpszClassName = u"OutsideDoubleClicks";
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        return u"OutsideDoubleClicks";
    }
};

TEST_F(MouseOnX, TwoPressesAreADoubleClickByTheirServerTimes) {
    using namespace std::chrono_literals;
    struct Case {
        const char* Name;
        std::chrono::milliseconds ServerGap; // between the presses, as the server stamps them
        std::chrono::milliseconds ReadLate;  // the program busy before it reads the second
        UINT Second;
    };
    const Case cases[] = {
        {"quick presses read at once", 0ms, 0ms, WM_LBUTTONDBLCLK},
        {"quick presses, the second read late", 0ms, 800ms, WM_LBUTTONDBLCLK},
        {"presses far apart", 800ms, 0ms, WM_LBUTTONDOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Presses presses;
        HWND top = CreateWindowExW(0, Presses::Class(), u"clicks", WS_OVERLAPPEDWINDOW, 20, 20, 200, 120, nullptr,
                                   nullptr, nullptr, &presses);
        ASSERT_NE(top, nullptr);
        ShowWindow(top, SW_SHOW);
        const auto native = static_cast<::Window>(ZRUser_GetNativeWindow(top));
        ASSERT_TRUE(PumpUntil([&] { return ZrTesting::Viewable(m_display, native); }));
        presses.OnFirst = [&] {
            std::this_thread::sleep_for(c.ServerGap);
            ZrTesting::ClickIn(m_display, native, 60, 40);
            // The server has sent the second press before the program goes on being busy.
            XSync(m_display, False);
            std::this_thread::sleep_for(c.ReadLate);
        };
        ZrTesting::ClickIn(m_display, native, 60, 40);
        ASSERT_TRUE(PumpUntil([&] { return presses.Seen.size() >= 2; }));
        EXPECT_EQ(presses.Seen[0], static_cast<UINT>(WM_LBUTTONDOWN));
        EXPECT_EQ(presses.Seen[1], c.Second);
        DestroyWindow(top);
        // The next case starts a new pair.
        std::this_thread::sleep_for(600ms);
    }
}

} // namespace
