/*
 * Checks when and on which thread timers call their functions. Calls go to the thread that armed
 * the timer and run while it waits alertably, so most tests pump their own thread and then pump on
 * for a while to show that nothing more comes. Time limits are kept wide, since a loaded machine
 * can delay calls.
 */
#include "ThreadingSupport.h"

#include <Platform/Threading/Timer.h>

#include <thread>

using namespace PlatformTests;
using Platform::Threading::CreateTimer;

namespace {

class TimerTest : public LocalLogFixture {};

} // namespace

TEST_F(TimerTest, PeriodZeroFiresOnceAtTheNextAlertableWait) {
    int fired = 0;
    auto timer = CreateTimer(0, [&] { ++fired; });
    timer->Resume();
    // A timer with period 0 does not count as running, even with its single call still pending.
    EXPECT_FALSE(timer->IsRunning());
    EXPECT_EQ(fired, 0);
    PumpUntil([&] { return fired > 0; });
    PumpUntil([] { return false; }, 60);
    EXPECT_EQ(fired, 1);
}

TEST_F(TimerTest, PeriodicTimerFiresOnTheArmingThreadUntilPaused) {
    std::atomic<int> fired{0};
    std::uint32_t thread = 0;
    auto timer = CreateTimer(20, [&] {
        ++fired;
        thread = ZRSystem_GetCurrentThreadId();
    });
    timer->Resume();
    EXPECT_TRUE(timer->IsRunning());
    ASSERT_TRUE(PumpUntil([&] { return fired.load() >= 4; }));
    EXPECT_EQ(thread, ZRSystem_GetCurrentThreadId());
    timer->Pause();
    EXPECT_FALSE(timer->IsRunning());
    // Read after Pause, so a call left queued from before would raise the count during the next
    // 100 ms and be noticed.
    const int paused = fired.load();
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(fired.load(), paused);

    // Resume fires at once again.
    timer->Resume();
    EXPECT_TRUE(PumpUntil([&] { return fired.load() > paused; }, 1000));
}

TEST_F(TimerTest, PeriodKeepsItsCadence) {
    std::atomic<int> fired{0};
    auto timer = CreateTimer(50, [&] { ++fired; });
    timer->Resume();
    const auto start = std::chrono::steady_clock::now();
    PumpUntil([] { return false; }, 500);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // About 11 calls; generous bounds for a loaded machine.
    EXPECT_GE(fired.load(), 3);
    // In 500 ms a period of 50 gives 10 calls, plus the one made at once. The bound follows the
    // measured time: a wait that overran to 700 ms allows 700 / 50 + 2 = 16.
    EXPECT_LE(fired.load(), static_cast<int>(seconds * 1000 / 50) + 2);
}

// A frame timer whose routine takes longer than its period: every alertable wait runs it
// once and returns, so work posted meanwhile and the waited event are still seen.
TEST_F(TimerTest, ASlowPeriodicTimerRunsOncePerAlertableWait) {
    std::atomic<int> fired{0};
    // Slow for its first 20 runs only, so that a wait held by the timer still ends.
    auto timer = CreateTimer(2, [&] {
        if (++fired <= 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(6));
    });
    timer->Resume();
    for (int pass = 1; pass <= 3; ++pass) {
        // There is no object and no time limit, so only work run on this thread can end the wait.
        // As a run takes longer than the period, the next one is soon due, yet the count may grow
        // by just one.
        EXPECT_EQ(ZRSystem_Wait(nullptr, ZRSYSTEM_INFINITE, ZRSYSTEM_WAIT_ALERTABLE), ZRSYSTEM_WAIT_IO_COMPLETION);
        EXPECT_EQ(fired.load(), pass);
    }

    // Another thread posts the completion that sets the event, as a finished request does.
    Platform::Threading::AlertableEvent done;
    // Released only after join, because the poster uses this handle to queue its work.
    ZRSystem_Thread* self = ZRSystem_GetCurrentThread();
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        EXPECT_EQ(ZRSystem_QueueWork(
                      self, [](void* event) { static_cast<Platform::Threading::AlertableEvent*>(event)->Set(); },
                      nullptr, &done),
                  0);
    });
    // This is 3 after the passes above. At 6 ms a run, the 15 ms delay leaves room for about 3
    // more, while a wait held until run 20 would add at least 17.
    const int before = fired.load();
    EXPECT_TRUE(Helpers::WaitForSingleObject(done, Helpers::Infinite, true, false));
    poster.join();
    ZRSystem_ThreadRelease(self);
    // Held by the timer, the wait would end only once the routine turned fast (after 20 runs).
    EXPECT_LT(fired.load() - before, 12);
}

TEST_F(TimerTest, ExecuteInFiresOnceAfterTheDelay) {
    std::atomic<int> fired{0};
    auto timer = CreateTimer(0, [&] { ++fired; });
    const auto start = std::chrono::steady_clock::now();
    // The delay is in nanoseconds: 1e8 is 100 ms, and the check below leaves 5 ms of tolerance.
    timer->ExecuteIn(1e8);
    ASSERT_TRUE(PumpUntil([&] { return fired.load() == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
    PumpUntil([] { return false; }, 60);
    EXPECT_EQ(fired.load(), 1);
}

TEST_F(TimerTest, SetPeriodOnAStoppedTimerDoesNotStartIt) {
    int fired = 0;
    auto timer = CreateTimer(0, [&] { ++fired; });
    timer->SetPeriod(10);
    EXPECT_FALSE(timer->IsRunning());
    // Five periods of pumping bring no call, as neither Resume nor ExecuteIn has armed the timer.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(fired, 0);
    EXPECT_THROW(timer->Reserved(), std::logic_error);
}

TEST_F(TimerTest, DestroyedTimerNeverFires) {
    std::atomic<int> fired{0};
    {
        auto timer = CreateTimer(10, [&] { ++fired; });
        // Due after 1 ms, but the timer is gone before this thread waits alertably. The counter
        // lives outside the block, so that a late call would be counted.
        timer->ExecuteIn(1e6);
    }
    PumpUntil([] { return false; }, 60);
    EXPECT_EQ(fired.load(), 0);
}

TEST_F(TimerTest, TimerOfAWorkerFiresInItsLoop) {
    auto worker = Platform::Threading::CreateThreadWorker("Timer worker", true, Helpers::Infinite);
    std::atomic<int> fired{0};
    std::atomic<std::uint32_t> thread{0};
    Core::Ptr<Platform::Interfaces::ITimer> timer;
    ASSERT_TRUE(worker
                    ->Post([&] {
                        // Made and resumed on the worker, which therefore gets the calls. The test
                        // uses SpinUntil, which runs no posted work, so they cannot come from its
                        // own thread.
                        timer = CreateTimer(10, [&] {
                            ++fired;
                            thread = ZRSystem_GetCurrentThreadId();
                        });
                        timer->Resume();
                    })
                    .Wait(-1));
    EXPECT_TRUE(SpinUntil([&] { return fired.load() >= 3; }));
    EXPECT_EQ(thread.load(), worker->GetThreadId());
    // Lets go of the timer on the thread that runs its calls, so none can be under way at that
    // moment.
    ASSERT_TRUE(worker->Post([&] { timer.Reset(); }).Wait(-1));
}

namespace {

// The export takes a plain function, which cannot capture, so the count is global and the test
// sets it to 0 first.
std::atomic<int> g_nullArguments{0};

void CountNull(const Data::Structures::_VARIANT* argument, Core::IErrorCode** error) {
    if (Data::Structures::TypeOf(*argument) == static_cast<std::uint16_t>(Data::Structures::ValueType::Null))
        ++g_nullArguments;
    // Complains on each call, so that the test can see a callback's error end up in the log.
    Core::StoreError(error, 0, "timer callback complains");
}

} // namespace

TEST_F(TimerTest, CreateTimerExportChecksItsArguments) {
    g_nullArguments = 0;
    Core::Ptr<Platform::Interfaces::ITimer> timer;
    Core::ErrorCode error;
    Platform_CreateTimer(0, &CountNull, nullptr, timer.GetAddressOf(), error.GetAddressOf());
    ASSERT_TRUE(error.IsEmpty());
    ASSERT_TRUE(timer);
    timer->Resume();
    EXPECT_TRUE(PumpUntil([] { return g_nullArguments.load() == 1; }));
    EXPECT_TRUE(ContainsLine(Lines(), "ERROR: timer callback complains"));

    Core::ErrorCode outError;
    Platform_CreateTimer(0, &CountNull, nullptr, nullptr, outError.GetAddressOf());
    EXPECT_EQ(outError.GetMessage(), "Pointer to a pointer of struct Platform::Interfaces::ITimer must not be null! "
                                     "Address of return must be specified!");
}
