// Events that Xlib read off the socket during another thread's call (a present waits for the
// server) still end the message wait of the window's thread.

#include "TestWindows.h"

#include <Outside/System/ThreadContext.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace OutsideTests;
using Clock = std::chrono::steady_clock;

namespace {

class InputWakeOnX : public ZrTesting::XServerTest<> {};

// The window manager's way of asking for a close, from the test's own connection.
using ZrTesting::SendClose;

TEST_F(InputWakeOnX, ACloseThatAnotherThreadsPresentReadEndsTheThreadsWait) {
    ASSERT_STREQ(ZRUser_GetBackendName(), "x11");
    bool closed = false;
    Handler handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_CLOSE) {
            closed = true;
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    };
    HWND top = MakeWindow(&handler, 200, 100);
    ShowWindow(top, SW_SHOW);
    UpdateWindow(top);
    const ::Window native = ZRUser_GetNativeWindow(top);
    ASSERT_NE(native, 0u);
    ASSERT_TRUE(ZrTesting::PumpUntil([&] { return ZrTesting::PixelAt(m_display, native, 50, 50) == 0x0A141Eu; }));
    Pump();

    const std::vector<std::uint8_t> frame(200 * 100 * 4, 0x40);
    int owner = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        closed = false;
        // The server has sent the close before it answers the present's round trip, so the
        // present's thread takes it off the socket into Xlib's queue.
        SendClose(m_display, native);
        std::thread presenter([&] { EXPECT_TRUE(ZRUser_PresentFrame(top, &owner, frame.data(), 200, 100)); });
        presenter.join();
        // The thread waits as an event loop of its own does, with no look at the queue first.
        const auto began = Clock::now();
        const std::uint32_t outcome =
            ZRSystem_Wait(nullptr, 10000, ZRSYSTEM_WAIT_INPUTAVAILABLE | ZRSYSTEM_WAIT_POSTEDMESSAGES);
        EXPECT_NE(outcome, static_cast<std::uint32_t>(ZRSYSTEM_WAIT_TIMEOUT)) << "the close stayed in Xlib's queue";
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
        Pump();
        EXPECT_TRUE(closed);
    }
    DestroyWindow(top);
    Pump();
}

// A wait that sleeps on an input descriptor ends when another thread says the source
// holds input that the descriptor no longer shows.
TEST(InputWake, AnotherThreadsWakeDrainsInputTheDescriptorDoesNotShow) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    struct Source {
        std::atomic<bool> queued{false};
        std::atomic<int> drained{0};
    } source;
    std::atomic<std::uint32_t> result{0};
    std::atomic<bool> waiting{false};
    Clock::duration took{};
    std::thread waiter([&] {
        ZRSystem_SetInputHandlerWithPending(
            fds[0],
            [](void* data) {
                auto* s = static_cast<Source*>(data);
                if (s->queued.exchange(false))
                    ++s->drained;
            },
            [](void* data) { return static_cast<Source*>(data)->queued.load() ? 1 : 0; }, &source);
        waiting = true;
        const auto began = Clock::now();
        result = ZRSystem_Wait(nullptr, 10000, ZRSYSTEM_WAIT_INPUTAVAILABLE | ZRSYSTEM_WAIT_POSTEDMESSAGES);
        took = Clock::now() - began;
        ZRSystem_SetInputHandler(-1, nullptr, nullptr);
    });
    while (!waiting)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // asleep in its poll by now
    source.queued = true;
    ZRSystem_WakeInputThreads(fds[0]);
    waiter.join();
    EXPECT_EQ(result.load(), static_cast<std::uint32_t>(ZRSYSTEM_WAIT_INPUT));
    EXPECT_EQ(source.drained.load(), 1);
    EXPECT_LT(took, std::chrono::seconds(5));

    // Input the source holds before the wait begins is drained without sleeping.
    source.queued = true;
    std::thread early([&] {
        ZRSystem_SetInputHandlerWithPending(
            fds[0],
            [](void* data) { static_cast<Source*>(data)->queued = false, ++static_cast<Source*>(data)->drained; },
            [](void* data) { return static_cast<Source*>(data)->queued.load() ? 1 : 0; }, &source);
        result = ZRSystem_Wait(nullptr, 10000, ZRSYSTEM_WAIT_INPUTAVAILABLE | ZRSYSTEM_WAIT_POSTEDMESSAGES);
        ZRSystem_SetInputHandler(-1, nullptr, nullptr);
    });
    early.join();
    EXPECT_EQ(result.load(), static_cast<std::uint32_t>(ZRSYSTEM_WAIT_INPUT));
    EXPECT_EQ(source.drained.load(), 2);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
