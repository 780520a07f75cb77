/*
 * Checks how an application instance runs its loop on the thread that calls Run. The tests queue
 * work with Post, enter the loop through RunChecked, and let the work or a callback end it with
 * Exit, whose code Run then returns. Results are gathered in locals captured by reference and
 * compared after Run has returned or a helper thread has been joined. The last test drives the
 * same loop with a window, whose procedure reports through a global pointer.
 */
#include <Core/ErrorCode.h>
#include <Outside/System/ThreadContext.h>
#include <Outside/User/User.h>
#include <Platform/ApplicationInstance.h>
#include <Platform/Logger.h>

#include <gtest/gtest.h>

#include <ZrTesting/LogCapture.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::Windows::Application::impl::ApplicationInstanceImpl;

Core::Ptr<ApplicationInstanceImpl> MakeInstance() { return Core::MakeObject<ApplicationInstanceImpl>(nullptr); }

// Run reports problems through an error out-parameter; CallChecked supplies it, so a test needs to
// compare only the returned exit code.
std::int32_t RunChecked(ApplicationInstanceImpl& instance) {
    return Core::CallChecked([&](Core::IErrorCode** error) { return instance.Run(1, "", error); });
}

TEST(ApplicationInstance, ExitEndsRunAfterTheQueuedMessages) {
    Platform::Logger::InstallLogFrontEnd();
    const auto instance = MakeInstance();
    std::vector<std::string> order;
    // Work posted before Run stays queued until the loop starts, so the whole sequence below
    // happens inside the loop.
    instance->GetWorker()->Post([&] {
        order.push_back("work");
        const ZRSystem_Message message{0, WM_USER + 1, 5, 0, 0};
        ZRSystem_Thread* self = ZRSystem_GetCurrentThread();
        ZRSystem_PostMessage(self, &message);
        ZRSystem_PostMessage(self, &message);
        // The thread reference is released only after both posts have used it.
        ZRSystem_ThreadRelease(self);
        // Exit only asks the loop to end: it returns here, so "after exit" is still recorded.
        instance->Exit(7);
        order.push_back("after exit");
    });
    EXPECT_EQ(RunChecked(*instance), 7);
    EXPECT_EQ(order, (std::vector<std::string>{"work", "after exit"}));
    ZRSystem_Message left{};
    // Both messages posted before Exit must be gone from the thread's queue once Run is back, and
    // no quit request may remain, or the second Run below would start with leftovers.
    EXPECT_EQ(ZRSystem_PeekPostedMessage(&left, nullptr, nullptr, 0), 0);
    EXPECT_EQ(ZRSystem_GetQuit(nullptr, 0), 0);
    // The loop runs again with a fresh exit code.
    instance->GetWorker()->Post([&] { instance->Exit(0); });
    EXPECT_EQ(RunChecked(*instance), 0);
}

TEST(ApplicationInstance, WorkFromAnotherThreadRunsOnTheUiThread) {
    const auto instance = MakeInstance();
    // The test thread is the one that calls Run, so its id is what the posted work must see.
    const std::uint32_t ui = ZRSystem_GetCurrentThreadId();
    std::atomic<std::uint32_t> ranOn{0};
    std::thread other([&] {
        // The pause gives Run time to find nothing to do and start waiting, so that Post has to
        // wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        instance->GetWorker()->Post([&] {
            ranOn = ZRSystem_GetCurrentThreadId();
            ZRSystem_Message message{};
            // Waking the loop for posted work must not leave a message in the queue that the work
            // itself could see.
            EXPECT_EQ(ZRSystem_PeekPostedMessage(&message, nullptr, nullptr, 0), 0);
            instance->Exit(3);
        });
    });
    EXPECT_EQ(RunChecked(*instance), 3);
    other.join();
    EXPECT_EQ(ranOn.load(), ui);
}

TEST(ApplicationInstance, ThrowingWorkIsLoggedAndTheLoopGoesOn) {
    Platform::Logger::InstallLogFrontEnd();
    ZrTesting::LogCapture capture;
    const auto instance = MakeInstance();
    int idle = 0;
    // The first call throws and the second ends the loop. Exit code 2 is therefore reachable only
    // if the loop survives the exception and calls the callback again.
    instance->AddIdleCallback([&] {
        if (++idle == 1)
            throw std::runtime_error("bad link");
        instance->Exit(2);
    });
    instance->GetWorker()->Post([&] { instance->GetWorker()->SetTimeout(5); });
    EXPECT_EQ(RunChecked(*instance), 2);
    EXPECT_GE(idle, 2);
    const std::string expected = "Exception: bad link [Tid: " + std::to_string(ZRSystem_GetCurrentThreadId()) + "]";
    // The counts at the two levels are added, so the test accepts either level but insists on
    // exactly one log entry.
    EXPECT_EQ(capture.Messages(Platform::Logger::LevelError, "Exception:").size() +
                  capture.Messages(Platform::Logger::LevelFatal, "Exception:").size(),
              1u);
    EXPECT_NE(capture.All().find(expected), std::string::npos) << capture.All();
}

TEST(ApplicationInstance, SecondRunAndForeignThreadAreRefused) {
    Platform::Logger::InstallLogFrontEnd();
    const auto instance = MakeInstance();
    std::string inner;
    std::string foreign;
    // The refusals have to be provoked from work inside the loop, because only then is the worker
    // already running.
    instance->GetWorker()->Post([&] {
        Core::Ptr<Core::IErrorCode> error;
        // The nested Run returns at once with -1 and an error; it neither blocks nor disturbs the
        // outer loop, which still returns 0.
        EXPECT_EQ(instance->Run(1, "", error.GetAddressOf()), -1);
        if (error)
            inner = error->GetMessage();
        // Joining before Exit ensures that the foreign string is written before the test thread
        // reads it, so it needs no lock.
        std::thread([&] {
            try {
                instance->GetWorker()->Start();
            } catch (const std::exception& e) {
                foreign = e.what();
            }
        }).join();
        instance->Exit(0);
    });
    EXPECT_EQ(RunChecked(*instance), 0);
    EXPECT_EQ(inner, "ThreadWorker [Application Worker] is already running!");
    EXPECT_EQ(foreign, "ThreadWorker [Application Worker] cannot start from different thread!");
    EXPECT_NE(instance->GetProgramPath().find("ZR.Platform.ApplicationTests"), std::string::npos);
}

// What reaches the window of the loop's thread, and what it still waits for.
struct Arrivals {
    ApplicationInstanceImpl* instance = nullptr;
    std::vector<std::string> seen;
    int waitingFor = 0;
    // Counts arrivals down and ends the loop with code 1 on the last one. With waitingFor at 3,
    // the third call brings it to 0; it is compared for equality, so a later call would not exit
    // again.
    void Note(const std::string& what) {
        seen.push_back(what);
        if (--waitingFor == 0)
            instance->Exit(1);
    }
};
// The window procedure has no parameter for the test's state, so it finds it here. Null means that
// no test is listening.
Arrivals* g_arrivals = nullptr;

LRESULT ArrivalProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_USER + 7: g_arrivals->Note("posted"); return 0;
    case WM_TIMER:
        g_arrivals->Note("timer");
        // A timer set with SetTimer repeats until it is killed. Without this a second "timer"
        // would be counted in place of a later arrival.
        KillTimer(window, wParam);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        // BeginPaint marks the window's area as valid again; otherwise WM_PAINT would keep coming.
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        if (g_arrivals != nullptr) // not the first paint
            g_arrivals->Note("paint");
        return 0;
    }
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The loop's wait ends for window messages of every kind, with nothing else happening: a timer
// falling due, a message posted and a paint asked for from another thread.
TEST(ApplicationInstance, WindowMessagesArriveWithoutInput) {
    const auto instance = MakeInstance();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ArrivalProcedure;
    windowClass.lpszClassName = u"ArrivalWindow";
    RegisterClassExW(&windowClass);
    const HWND window =
        CreateWindowExW(0, u"ArrivalWindow", u"arrivals", WS_POPUP, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    // Together with the PeekMessageW loop below, this gets the first paint and the start-up
    // messages out of the way while g_arrivals is still null, so they are not counted.
    UpdateWindow(window);
    for (MSG message{}; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);)
        DispatchMessageW(&message);
    Arrivals arrivals{instance.GetRaw(), {}, 3};
    g_arrivals = &arrivals;
    // The three events are spaced so that the order is fixed: the timer at about 150 ms, the
    // posted message at 400 ms and the paint at 700 ms.
    ASSERT_NE(SetTimer(window, 5, 150, nullptr), 0u);
    std::atomic<bool> done{false};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        PostMessageW(window, WM_USER + 7, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        InvalidateRect(window, nullptr, FALSE);
        // A loop that never woke ends here, with another code.
        for (int i = 0; i < 200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // After about ten more seconds (200 waits of 50 ms) code 9 ends the loop, so that a missed
        // wake-up fails the test instead of hanging it.
        if (!done)
            instance->GetWorker()->Post([&] { instance->Exit(9); });
    });
    const std::int32_t code = RunChecked(*instance);
    done = true;
    // The thread uses the window, the instance and done, so it has to finish before the window is
    // destroyed and the locals go.
    other.join();
    g_arrivals = nullptr;
    DestroyWindow(window);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(arrivals.seen, (std::vector<std::string>{"timer", "posted", "paint"}));
}

} // namespace
