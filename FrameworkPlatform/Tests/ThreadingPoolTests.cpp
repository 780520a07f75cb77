/*
 * Exercises the thread pool, the registry of named workers and functions run as tasks, all on real
 * threads. Many tests hold a thread at an AlertableEvent that is not set yet, arrange the state
 * they want meanwhile, then open the gate and poll with SpinUntil. Gates and counters are locals
 * captured by reference, so the work has to be finished before they go out of scope.
 */
#include "ThreadingSupport.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace PlatformTests;
using Platform::Threading::AsyncTask;
namespace Interfaces = Platform::Interfaces;
namespace Manager = Platform::Threading::ThreadWorkerManager;

namespace {

class ThreadPoolTest : public LocalLogFixture {};
class WorkerRegistryTest : public LocalLogFixture {};
class CountedFunctionTest : public LocalLogFixture {};

using Pool = Platform::Threading::impl::ThreadPoolImpl;

} // namespace

TEST_F(ThreadPoolTest, RunWhenIdleOnAFreshPoolRunsAtOnceOnTheCaller) {
    auto pool = Core::MakeObject<Pool>(2);
    // Neither atomic nor locked: this works only because the function runs inside RunWhenIdle,
    // before the call returns.
    std::thread::id ranOn;
    pool->RunWhenIdle([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(ThreadPoolTest, OneThreadRunsInOrderAndIdleFunctionsAfterTheLast) {
    auto pool = Core::MakeObject<Pool>(1);
    std::mutex mutex;
    std::vector<std::string> events;
    auto record = [&](std::string text) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(text));
    };
    Platform::Threading::AlertableEvent gate;
    // Holds the only thread, so the rest is registered while the pool is busy. Otherwise the pool
    // could be idle already at RunWhenIdle, which would run its function at once and show nothing
    // about waiting.
    pool->Enqueue([&] {
        Helpers::WaitForSingleObject(gate, Helpers::Infinite, false, false);
        record("1");
    });
    pool->Enqueue([&] { record("2"); });
    pool->Enqueue([&] { record("3"); });
    pool->RunWhenIdle([&] { record("idle"); });
    gate.Set();
    ASSERT_TRUE(SpinUntil([&] {
        std::lock_guard lock(mutex);
        return events.size() == 4;
    }));
    EXPECT_EQ(events, (std::vector<std::string>{"1", "2", "3", "idle"}));
}

// A thread that finds the pool idle while another still runs the idle functions waits for
// them; work queued meanwhile, with an idle function of its own, keeps that function back
// until the work is done (the waiting thread ran it as soon as it got its turn).
TEST_F(ThreadPoolTest, AnIdleFunctionWaitsForWorkQueuedWhileAnotherThreadRanTheIdleOnes) {
    auto pool = Core::MakeObject<Pool>(2);
    // firstGate keeps the pool busy until the first idle function is registered, idleGate keeps a
    // thread inside that function, and lastGate keeps the late work unfinished while
    // idleBeforeLast is watched.
    Platform::Threading::AlertableEvent firstGate;
    Platform::Threading::AlertableEvent idleGate;
    Platform::Threading::AlertableEvent lastGate;
    std::atomic<bool> idleRunning{false};
    std::atomic<bool> lastDone{false};
    std::atomic<int> idleAfterLast{0};
    std::atomic<int> idleBeforeLast{0};
    // The first idle function holds its thread in the idle functions until let go.
    pool->Enqueue([&] { Helpers::WaitForSingleObject(firstGate, Helpers::Infinite, false, false); });
    // Must be registered while firstGate is shut. On an idle pool the function would run on this
    // thread, which would then wait for idleGate, set only further down by this same thread.
    pool->RunWhenIdle([&] {
        idleRunning = true;
        Helpers::WaitForSingleObject(idleGate, Helpers::Infinite, false, false);
    });
    firstGate.Set();
    ASSERT_TRUE(SpinUntil([&] { return idleRunning.load(); }));
    // The other thread runs a function and finds the pool idle: the caller sees it so too.
    pool->Enqueue([] {});
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> idleSeen{false};
    ASSERT_TRUE(SpinUntil([&] {
        // The function runs on the caller only if the pool is found idle, so a matching id proves
        // that the empty function is done. Functions of earlier tries may run on a pool thread,
        // where they change nothing.
        pool->RunWhenIdle([&] {
            if (std::this_thread::get_id() == caller)
                idleSeen = true;
        });
        return idleSeen.load();
    }));
    // Work queued now, and its idle function.
    pool->Enqueue([&] {
        Helpers::WaitForSingleObject(lastGate, Helpers::Infinite, false, false);
        lastDone = true;
    });
    pool->RunWhenIdle([&] {
        if (lastDone.load())
            ++idleAfterLast;
        else
            ++idleBeforeLast;
    });
    idleGate.Set();
    // The waiting thread gets its turn; the idle function must not run yet.
    EXPECT_FALSE(SpinUntil([&] { return idleBeforeLast.load() != 0; }, 200));
    // The check above uses up its whole 200 ms when it passes, as absence can only be shown by
    // waiting.
    lastGate.Set();
    ASSERT_TRUE(SpinUntil([&] { return idleAfterLast.load() == 1; }));
    EXPECT_EQ(idleBeforeLast.load(), 0);
}

TEST_F(ThreadPoolTest, ExceptionsAreLoggedAndThePoolGoesOn) {
    auto pool = Core::MakeObject<Pool>(2);
    std::atomic<int> ran{0};
    // An exception leaving a thread's function would terminate the process, so the pool has to
    // catch it on its own thread.
    pool->Enqueue([] { throw std::runtime_error("pool item failed"); });
    pool->Enqueue([&] { ++ran; });
    // Reaching 2 also shows that a function that threw counts as finished; otherwise the pool
    // would not become idle.
    pool->RunWhenIdle([&] { ++ran; });
    ASSERT_TRUE(SpinUntil([&] { return ran.load() == 2; }));
    EXPECT_TRUE(ContainsLine(Lines(), "ERROR: Exception: pool item failed"));
}

TEST_F(ThreadPoolTest, DestroyingDropsUnstartedFunctions) {
    std::atomic<int> ran{0};
    std::atomic<bool> started{false};
    Platform::Threading::AlertableEvent gate;
    {
        auto pool = Core::MakeObject<Pool>(1);
        pool->Enqueue([&] {
            started = true;
            Helpers::WaitForSingleObject(gate, Helpers::Infinite, false, false);
            ++ran;
        });
        ASSERT_TRUE(SpinUntil([&] { return started.load(); }));
        for (int i = 0; i < 10; ++i)
            pool->Enqueue([&] { ++ran; });
        // Another thread has to open the gate, because Reset below must not return before the
        // running function is done: ran is expected to be at least 1 right afterwards.
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gate.Set();
        });
        pool.Reset();
        opener.join();
    }
    // The running one finishes; at most one more is taken after the stop.
    EXPECT_GE(ran.load(), 1);
    // Ten functions wait behind the gate, so a pool that emptied its queue on destruction would
    // show 11.
    EXPECT_LE(ran.load(), 2);
}

TEST_F(WorkerRegistryTest, BusyNamesGrowAndIdleWorkersAreReused) {
    auto first = Manager::GetWorker("Registry A");
    EXPECT_EQ(Manager::GetWorker("Registry A").GetRaw(), first.GetRaw());
    EXPECT_NE(Manager::GetWorker("Registry B").GetRaw(), first.GetRaw());

    Platform::Threading::AlertableEvent gate1, gate2;
    // The next lookup follows at once, perhaps before the worker has picked the function up, so
    // posted work has to count as busy already.
    AsyncTask busy1 = first->Post([&] { Helpers::WaitForSingleObject(gate1, Helpers::Infinite, false, false); });
    auto overflow1 = Manager::GetWorker("Registry A");
    EXPECT_NE(overflow1.GetRaw(), first.GetRaw());
    EXPECT_STREQ(overflow1->GetName(), "Registry A");
    AsyncTask busy2 = overflow1->Post([&] { Helpers::WaitForSingleObject(gate2, Helpers::Infinite, false, false); });
    auto overflow2 = Manager::GetWorker("Registry A");
    EXPECT_NE(overflow2.GetRaw(), overflow1.GetRaw());
    EXPECT_NE(overflow2.GetRaw(), first.GetRaw());

    gate2.Set();
    ASSERT_TRUE(busy2.Wait(-1));
    // The worker may turn idle a moment after its task has ended, hence the polling.
    ASSERT_TRUE(SpinUntil([&] { return overflow1->IsIdle(); }));
    // overflow2 is idle too, never having been given work, yet the worker made earlier is
    // expected.
    EXPECT_EQ(Manager::GetWorker("Registry A").GetRaw(), overflow1.GetRaw());
    gate1.Set();
    ASSERT_TRUE(busy1.Wait(-1));
}

TEST_F(CountedFunctionTest, RunAsyncReturnsTheFunctionsValue) {
    Core::Ptr<Interfaces::IThread> worker;
    Core::ErrorCode error;
    ASSERT_TRUE(Platform::Threading::CreateThreadWorker(nullptr, worker.GetAddressOf(), error.GetAddressOf()));
    EXPECT_STREQ(worker->GetName(), "ZRThread");
    AsyncTask task(Platform::Threading::RunAsync(worker, [](Data::Variant argument) {
        EXPECT_EQ(argument.GetType(), Data::Structures::ValueType::Null);
        return Data::Variant::FromString("from the worker");
    }));
    ASSERT_TRUE(task.Wait(-1));
    EXPECT_EQ(task.GetResult().GetString(), "from the worker");

    AsyncTask failing(Platform::Threading::RunAsync(
        worker, [](Data::Variant) -> Data::Variant { throw std::runtime_error("counted failure"); }));
    // Wait tells that the task ended, not that it succeeded, so it returns true for a failure as
    // well.
    ASSERT_TRUE(failing.Wait(-1));
    EXPECT_EQ(failing.GetStatus(), Interfaces::Failed);
    EXPECT_EQ(failing.GetErrorMessage(), "counted failure");
}

TEST_F(CountedFunctionTest, CapturesAreReleasedOnceAfterTheTaskIsGone) {
    auto worker = Platform::Threading::CreateThreadWorker("Captures", true, Helpers::Infinite);
    auto capture = std::make_shared<int>(5);
    std::weak_ptr<int> watch = capture;
    {
        AsyncTask task(Platform::Threading::RunAsync(Core::Ptr<Interfaces::IThread>(worker.GetRaw()),
                                                     [capture](Data::Variant) { return Data::Variant(*capture); }));
        // From here only the function's copies keep the 5 alive, so watch expires once the last of
        // them is destroyed.
        capture.reset();
        ASSERT_TRUE(task.Wait(-1));
        EXPECT_EQ(task.GetResult().ToInt32(), 5);
    }
    EXPECT_TRUE(SpinUntil([&] { return watch.expired(); }));
}

TEST_F(CountedFunctionTest, CreatorChecksItsOutParameterAndHoldersNeverLock) {
    Core::ErrorCode error;
    EXPECT_FALSE(Platform::Threading::CreateThreadWorker("x", nullptr, error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(error.GetMessage(), "Pointer to a pointer of struct Platform::Interfaces::IThread must not be null! "
                                  "Address of return must be specified!");

    auto holder = Core::MakeObject<Platform::Threading::details::RefFunctionImpl>();
    // Fails even on a fresh object that no other thread knows, so these holders cannot be used for
    // mutual exclusion.
    EXPECT_FALSE(holder->TryLock());
    auto task = Core::MakeObject<Platform::Threading::details::RefTaskImpl>();
    EXPECT_FALSE(task->TryLock());
}
