/*
 * Checks how a thread's message queue orders its work and which waits serve it: posted messages,
 * sent messages, paints, timers, the quit flag and queued work. The single-threaded tests record
 * what a window procedure receives while a loop pumps the queue. The others put a window on a
 * second thread and send to it while that thread waits in some particular way, since a send
 * completes when the receiving thread serves it. RemoteWindow runs such a thread, and Signal lets
 * one thread wait for another while still answering messages sent to it. Objects that a remote
 * procedure refers to are declared before the RemoteWindow, so they outlive its thread.
 */
#include "TestWindows.h"

#include <Outside/System/ThreadContext.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace OutsideTests;

namespace {

// An event that test threads set and wait for, without timing.
struct Signal {
    ZRSystem_Event* Event = ZRSystem_CreateEvent();
    ~Signal() { ZRSystem_DestroyEvent(Event); }
    void Set() { ZRSystem_SetEvent(Event); }
    // True when it is set within five seconds; messages sent to this thread are served meanwhile.
    bool Wait() {
        // A wait that ends for another reason than the event goes round again, until the deadline
        // has passed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline)
            if (ZRSystem_Wait(Event, 5000, ZRSYSTEM_WAIT_SENTMESSAGES) == ZRSYSTEM_WAIT_OBJECT)
                return true;
        return false;
    }
};

TEST(MessageQueue, PostedMessagesArriveInOrderAndQuitEndsTheLoop) {
    std::vector<UINT> seen;
    Handler handler = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m >= WM_USER)
            seen.push_back(m);
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND window = MakeWindow(&handler);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PostMessageW(window, WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostMessageW(window, WM_USER + 2, 0, 0));
    // Quit is a flag and not a queued message: it is reported once no posted message is left. So
    // WM_USER + 3, posted after it, still arrives before the loop ends.
    PostQuitMessage(7);
    ASSERT_TRUE(PostMessageW(window, WM_USER + 3, 0, 0));
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT but still fills msg, which is why the exit code 7 can be
    // read from wParam afterwards.
    while (GetMessageW(&msg, nullptr, 0, 0))
        DispatchMessageW(&msg);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "the quit flag is taken once";
    DestroyWindow(window);
}

TEST(MessageQueue, PeekKeepsOrRemovesAndFilters) {
    Handler handler;
    HWND window = MakeWindow(&handler);
    PostMessageW(window, WM_USER + 5, 1, 2);
    PostMessageW(window, WM_USER + 9, 3, 4);
    MSG msg;
    // The filter reaches past WM_USER + 5 at the head of the queue. PM_NOREMOVE leaves the match
    // in place, so the unfiltered peeks below still return + 5 first and then + 9.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 9, WM_USER + 9, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 5));
    EXPECT_EQ(msg.hwnd, window);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 9));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(window);
}

TEST(MessageQueue, PaintComesWhenTheQueueIsEmptyAndStopsOnceValidated) {
    std::vector<UINT> seen;
    Handler handler = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_PAINT || m == WM_USER)
            seen.push_back(m);
        // DefWindowProcW validates the window on WM_PAINT. Without that call the paint would stay
        // due and come back on the next look at the queue.
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND window = MakeWindow(&handler);
    ShowWindow(window, SW_SHOW);
    // Posted after ShowWindow has made a paint due, yet expected first, because a paint is
    // produced when no posted message is waiting.
    PostMessageW(window, WM_USER, 0, 0);
    Pump();
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER, WM_PAINT}));
    seen.clear();
    Pump();
    EXPECT_TRUE(seen.empty());
    InvalidateRect(window, nullptr, TRUE);
    Pump();
    EXPECT_EQ(seen, (std::vector<UINT>{WM_PAINT}));
    DestroyWindow(window);
}

TEST(MessageQueue, TimersTickAndMayKillThemselves) {
    int ticks = 0;
    Handler handler = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        // The order of the conditions matters: ticks counts up for timer 42 alone. The third tick
        // kills the timer and ends the loop, so ticks stays at 3.
        if (m == WM_TIMER && wp == 42 && ++ticks == 3) {
            KillTimer(w, 42);
            PostQuitMessage(0);
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND window = MakeWindow(&handler);
    ASSERT_EQ(SetTimer(window, 42, 10, nullptr), 1u);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0))
        DispatchMessageW(&msg);
    EXPECT_EQ(ticks, 3);
    // False, because the procedure has already killed this timer.
    EXPECT_FALSE(KillTimer(window, 42));
    DestroyWindow(window);
}

// A window on a thread of its own, whose procedure records the thread it ran on.
struct RemoteWindow {
    // Set by the remote thread and read by others. The constructor returns once it is non-null, so
    // a test can send straight away.
    std::atomic<HWND> Window{nullptr};
    std::atomic<bool> Stop{false};
    std::thread Thread;
    Handler Procedure;

    // wait runs on the new thread after the window is made, and must return once Stop is set, or
    // the destructor's join would hang. extra handles whatever the procedure doesn't answer
    // itself.
    template <class Wait>
    explicit RemoteWindow(Wait wait, Handler extra = {}) {
        // Assigned before the thread starts, as MakeWindow is given its address there. WM_USER +
        // 100 is answered ahead of extra, so the thread query works with any handler.
        Procedure = [this, extra](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == WM_USER + 100)
                return static_cast<LRESULT>(ZRSystem_GetCurrentThreadId());
            if (extra)
                return extra(w, m, wp, lp);
            return DefWindowProcW(w, m, wp, lp);
        };
        Thread = std::thread([this, wait] {
            HWND made = MakeWindow(&Procedure);
            Window = made;
            wait(*this);
            DestroyWindow(made);
        });
        while (Window.load() == nullptr)
            std::this_thread::yield();
    }
    ~RemoteWindow() {
        // Stop is set before the post. The other way round, the thread could wake for WM_NULL,
        // still read Stop as false and go back to an endless wait.
        Stop = true;
        if (HWND w = Window.load())
            PostMessageW(w, WM_NULL, 0, 0);
        Thread.join();
    }
};

TEST(MessageQueue, SendsFromAnotherThreadAreServedInEveryWait) {
    const auto alertable = [](RemoteWindow& self) {
        while (!self.Stop)
            ZRSystem_Wait(nullptr, 5, ZRSYSTEM_WAIT_ALERTABLE);
    };
    const auto messageLoop = [](RemoteWindow& self) {
        MSG msg;
        while (!self.Stop && GetMessageW(&msg, nullptr, 0, 0))
            DispatchMessageW(&msg);
    };
    const auto infiniteAlertable = [](RemoteWindow& self) {
        // One infinite wait, ended only by posted work.
        while (!self.Stop)
            ZRSystem_Wait(nullptr, ZRSYSTEM_INFINITE, ZRSYSTEM_WAIT_ALERTABLE | ZRSYSTEM_WAIT_POSTEDMESSAGES);
    };
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        std::unique_ptr<RemoteWindow> remote;
        if (kind == 0)
            remote = std::make_unique<RemoteWindow>(alertable);
        else if (kind == 1)
            remote = std::make_unique<RemoteWindow>(messageLoop);
        else
            remote = std::make_unique<RemoteWindow>(infiniteAlertable);
        // The reply is the id of the thread the procedure ran on. Zero would mean the send failed,
        // and the caller's own id would mean it ran on the wrong thread.
        const LRESULT servedOn = SendMessageW(remote->Window, WM_USER + 100, 0, 0);
        EXPECT_NE(servedOn, 0);
        EXPECT_NE(static_cast<DWORD>(servedOn), ZRSystem_GetCurrentThreadId());
        EXPECT_EQ(static_cast<DWORD>(servedOn), GetWindowThreadProcessId(remote->Window, nullptr));
    }
}

TEST(MessageQueue, WorkThatASentMessageMakesIsSeenByTheWaitingLoop) {
    Signal painted;
    Handler extra = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER + 1) {
            // This runs while the remote loop is blocked in GetMessageW. With nothing posted to
            // wake it, GetMessageW has to look for due paints again after serving a send.
            ShowWindow(w, SW_SHOW); // makes a paint due, and nothing is posted
            return 1;
        }
        if (m == WM_PAINT)
            painted.Set();
        return DefWindowProcW(w, m, wp, lp);
    };
    RemoteWindow remote(
        [](RemoteWindow& self) {
            MSG msg;
            while (!self.Stop && GetMessageW(&msg, nullptr, 0, 0))
                DispatchMessageW(&msg);
        },
        extra);
    // A first send is answered from inside the loop's GetMessageW: the loop is waiting there.
    SendMessageW(remote.Window, WM_NULL, 0, 0);
    EXPECT_EQ(SendMessageW(remote.Window, WM_USER + 1, 0, 0), 1);
    EXPECT_TRUE(painted.Wait());
}

TEST(MessageQueue, SendsAreServedInsideANestedModalLoop) {
    std::atomic<bool> inModal{false};
    Signal entered;
    // WM_USER + 1 starts a second loop inside the procedure, and WM_USER + 2 is taken by that loop
    // to end it without being dispatched.
    Handler extra = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER + 1) {
            inModal = true;
            entered.Set();
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0)) {
                if (msg.message == WM_USER + 2)
                    break;
                DispatchMessageW(&msg);
            }
            inModal = false;
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    RemoteWindow remote(
        [](RemoteWindow& self) {
            MSG msg;
            while (!self.Stop && GetMessageW(&msg, nullptr, 0, 0))
                DispatchMessageW(&msg);
        },
        extra);
    // Posted, not sent: a send would block this thread until the nested loop ended, and that loop
    // ends on a message this thread posts later.
    PostMessageW(remote.Window, WM_USER + 1, 0, 0);
    ASSERT_TRUE(entered.Wait());
    EXPECT_EQ(static_cast<DWORD>(SendMessageW(remote.Window, WM_USER + 100, 0, 0)),
              GetWindowThreadProcessId(remote.Window, nullptr));
    // Still true, so the reply above came from inside the nested loop and not from the outer one.
    EXPECT_TRUE(inModal.load());
    // Ends the nested loop; otherwise the outer loop would never get to read Stop and the
    // destructor would not finish joining.
    PostMessageW(remote.Window, WM_USER + 2, 0, 0);
}

TEST(MessageQueue, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    // Each thread sends to the other's window from inside a message it was sent.
    std::atomic<HWND> first{nullptr}, second{nullptr};
    std::atomic<int> answered{0};
    Signal allAnswered;
    // The handler keeps a reference to the atomic, not its value, which is still null here and is
    // filled when the other thread makes its window.
    auto makeHandler = [&](std::atomic<HWND>& other) {
        return Handler([&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            // Traced: thread a sends + 1 to b, whose handler sends + 2 back to a. Thread a is
            // blocked in its own send and must answer 41 from there; b then returns 41 + 1 = 42.
            if (m == WM_USER + 1) // ask the other thread, which is itself waiting on us
                return SendMessageW(other.load(), WM_USER + 2, 0, 0) + 1;
            if (m == WM_USER + 2)
                return 41;
            return DefWindowProcW(w, m, wp, lp);
        });
    };
    Handler firstHandler = makeHandler(second), secondHandler = makeHandler(first);
    std::atomic<bool> go{false};
    auto run = [&](Handler* handler, std::atomic<HWND>& mine, std::atomic<HWND>& other) {
        mine = MakeWindow(handler);
        while (other.load() == nullptr || !go)
            std::this_thread::yield();
        // Two threads with 200 rounds each give 400. The increment is atomic, so exactly one
        // thread sees the count reach 400 and sets the signal.
        for (int i = 0; i < 200; ++i)
            if (SendMessageW(other.load(), WM_USER + 1, 0, 0) == 42 && ++answered == 400)
                allAnswered.Set();
        // Stay and serve until both are done.
        allAnswered.Wait();
        // Destroyed after the wait above, because the other thread may still be sending to this
        // window.
        DestroyWindow(mine.load());
    };
    std::thread a(run, &firstHandler, std::ref(first), std::ref(second));
    std::thread b(run, &secondHandler, std::ref(second), std::ref(first));
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(answered.load(), 400);
}

TEST(MessageQueue, SendToAThreadThatEndsReturnsZero) {
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> release{false};
    Handler handler;
    std::thread owner([&] {
        window = MakeWindow(&handler);
        // Spins without looking at its queue, so the send below stays unanswered until the thread
        // ends.
        while (!release)
            std::this_thread::yield();
        // Ends without destroying its window or waiting for sent messages.
    });
    while (window.load() == nullptr)
        std::this_thread::yield();
    // Needs a thread of its own, as the test's thread is blocked in SendMessageW. The 20 ms give
    // that send time to get under way first.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
    });
    EXPECT_EQ(SendMessageW(window.load(), WM_USER + 100, 0, 0), 0);
    releaser.join();
    owner.join();
}

TEST(MessageQueue, MessageWaitReportsInputAndTimeouts) {
    Handler handler;
    HWND window = MakeWindow(&handler);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_ALERTABLE), WAIT_TIMEOUT);
    std::thread poster([window] { PostMessageW(window, WM_USER, 0, 0); });
    // With no handles, WAIT_OBJECT_0 + 0 stands for input. With one handle, as further down, the
    // same value means the handle and input would be WAIT_OBJECT_0 + 1.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 5000, QS_ALLINPUT, MWMO_ALERTABLE), WAIT_OBJECT_0);
    poster.join();
    // Takes out the posted WM_USER, which could otherwise end the next wait in place of the queued
    // work.
    Pump();
    // The main loop's wait also runs work posted to the thread, and ends on an event.
    int ran = 0;
    ZRSystem_Thread* self = ZRSystem_GetCurrentThread();
    ZRSystem_QueueWork(
        self, [](void* data) { ++*static_cast<int*>(data); }, nullptr, &ran);
    // The work runs on this thread during the alertable wait, so ran can be a plain int.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 5000, QS_ALLINPUT, MWMO_ALERTABLE), WAIT_IO_COMPLETION);
    EXPECT_EQ(ran, 1);
    ZRSystem_ThreadRelease(self);
    ZRSystem_Event* event = ZRSystem_CreateEvent();
    ZRSystem_SetEvent(event);
    HANDLE handles[] = {event};
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, handles, 5000, QS_ALLINPUT, 0), WAIT_OBJECT_0);
    ZRSystem_DestroyEvent(event);
    DestroyWindow(window);
}

// A wait for window work (an event loop that pumps its messages) ends when a timer falls due
// and when another thread asks for a paint; a wait without it sleeps through both.
TEST(MessageQueue, AWaitForWindowWorkEndsForDueTimersAndPaints) {
    Handler handler;
    HWND window = MakeWindow(&handler);
    ShowWindow(window, SW_SHOW);
    // Clears the paint that ShowWindow made due; left over, it would end the first wait for window
    // work.
    Pump();
    using Clock = std::chrono::steady_clock;
    constexpr std::uint32_t flags = ZRSYSTEM_WAIT_ALERTABLE | ZRSYSTEM_WAIT_WINDOWWORK;
    ASSERT_NE(SetTimer(window, 3, 60, nullptr), 0u);
    // The 60 ms timer falls due within these 150 ms, but without the window work flag the wait
    // still runs to its timeout.
    EXPECT_EQ(ZRSystem_Wait(nullptr, 150, ZRSYSTEM_WAIT_ALERTABLE), ZRSYSTEM_WAIT_TIMEOUT) << "the timer is due";
    auto started = Clock::now();
    EXPECT_EQ(ZRSystem_Wait(nullptr, 5000, flags), ZRSYSTEM_WAIT_MESSAGE);
    // The limit of one second, far below the 5000 ms timeout, shows that the due timer ended the
    // wait.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1000));
    KillTimer(window, 3);
    Pump();
    // Nothing due: the wait runs out.
    EXPECT_EQ(ZRSystem_Wait(nullptr, 50, flags), ZRSYSTEM_WAIT_TIMEOUT);
    std::thread painter([window] {
        // The delay lets the main thread fall asleep in its wait first, so the paint has to wake
        // it and isn't just found on entry.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        InvalidateRect(window, nullptr, FALSE);
    });
    started = Clock::now();
    EXPECT_EQ(ZRSystem_Wait(nullptr, 5000, flags), ZRSYSTEM_WAIT_MESSAGE);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1000));
    painter.join();
    Pump();
    DestroyWindow(window);
}

} // namespace
