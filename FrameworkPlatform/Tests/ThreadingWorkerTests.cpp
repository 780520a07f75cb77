#include "ThreadingSupport.h"

#include <Platform/ProcessTimes.h>
#include <ZrTesting/RunCommand.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace PlatformTests;
using Platform::Threading::AsyncTask;
using Platform::Threading::CreateThreadWorker;
namespace Interfaces = Platform::Interfaces;

namespace {

class ThreadWorkerTest : public LocalLogFixture {};

std::string ErrorText(const AsyncTask& task) {
    Data::Variant result = task.GetResult();
    return result.GetType() == Data::Structures::ValueType::ErrorCode ? std::string(result.ToErrorCode().GetMessage())
                                                                      : std::string();
}

} // namespace

TEST_F(ThreadWorkerTest, RunsPostedWorkInOrderOnItsOwnThread) {
    auto worker = CreateThreadWorker("Order worker", true, Helpers::Infinite);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::uint32_t> threads;
    std::vector<AsyncTask> tasks;
    for (int i = 0; i < 200; ++i)
        tasks.push_back(worker->Post([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            threads.push_back(ZRSystem_GetCurrentThreadId());
        }));
    for (auto& task : tasks)
        ASSERT_TRUE(task.Wait(-1));
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    for (auto id : threads)
        EXPECT_EQ(id, worker->GetThreadId());
    EXPECT_NE(worker->GetThreadId(), ZRSystem_GetCurrentThreadId());
    EXPECT_EQ(tasks.back().GetStatus(), Interfaces::Completed);
    EXPECT_TRUE(SpinUntil([&] { return worker->IsIdle(); }));
}

TEST_F(ThreadWorkerTest, PostedValueBecomesResultAndThrowingWorkFails) {
    auto worker = CreateThreadWorker("Value worker", true, Helpers::Infinite);
    AsyncTask value = worker->Post([] { return Data::Variant::FromString("done"); });
    AsyncTask failing = worker->Post([]() -> Data::Variant { throw std::runtime_error("bad work"); });
    AsyncTask unknown = worker->Post([] { throw 42; });
    ASSERT_TRUE(value.Wait(-1) && failing.Wait(-1) && unknown.Wait(-1));
    EXPECT_EQ(value.GetResult().GetString(), "done");
    EXPECT_EQ(failing.GetStatus(), Interfaces::Failed);
    EXPECT_EQ(failing.GetErrorMessage(), "bad work");
    EXPECT_EQ(unknown.GetStatus(), Interfaces::Failed);
    EXPECT_EQ(unknown.GetErrorMessage().rfind("Unknown Exception in Async Task: (Tid: ", 0), 0u);
    // The worker goes on after failed work.
    EXPECT_TRUE(worker->Post([] {}).Wait(-1));
}

// Records are recycled between threads: every task keeps its own value and status.
TEST_F(ThreadWorkerTest, ManyPostersGetTheirOwnResults) {
    auto worker = CreateThreadWorker("Busy worker", true, Helpers::Infinite);
    constexpr int Posters = 4;
    constexpr int PerPoster = 1500;
    std::vector<int> wrong(Posters, 0);
    std::vector<std::thread> posters;
    for (int p = 0; p < Posters; ++p)
        posters.emplace_back([&, p] {
            std::vector<AsyncTask> kept;
            for (int i = 0; i < PerPoster; ++i) {
                const int value = p * PerPoster + i;
                AsyncTask task = worker->Post([value] { return Data::Variant(value); });
                if (i % 3 == 0)
                    kept.push_back(task); // the others are dropped at once
            }
            for (int i = 0; i < static_cast<int>(kept.size()); ++i) {
                if (!kept[i].Wait(-1) || kept[i].GetStatus() != Interfaces::Completed ||
                    kept[i].GetResult().ToInt32() != p * PerPoster + 3 * i)
                    ++wrong[p];
            }
        });
    for (auto& poster : posters)
        poster.join();
    for (int p = 0; p < Posters; ++p)
        EXPECT_EQ(wrong[p], 0) << "poster " << p;
    EXPECT_TRUE(SpinUntil([&] { return worker->IsIdle(); }));
}

TEST_F(ThreadWorkerTest, WorkThatSetsItsOwnResultKeepsIt) {
    auto worker = CreateThreadWorker("Own result", true, Helpers::Infinite);
    Core::Ptr<Interfaces::IAsyncTask> self;
    std::mutex mutex;
    std::unique_lock lock(mutex);
    AsyncTask task = worker->Post([&] {
        std::lock_guard inner(mutex);
        Data::Variant own(7);
        self->SetResult(&own);
        return Data::Variant(1);
    });
    self = task.GetInterface();
    lock.unlock();
    ASSERT_TRUE(task.Wait(-1));
    EXPECT_EQ(task.GetResult().ToInt32(), 7);
}

TEST_F(ThreadWorkerTest, StopEndsTheLoopAndLaterPostsAnswerWithAnError) {
    auto worker = CreateThreadWorker("Stopping", true, Helpers::Infinite);
    std::atomic<int> ran{0};
    AsyncTask before = worker->Post([&] { ++ran; });
    AsyncTask stop = worker->Stop();
    ASSERT_TRUE(stop.Wait(-1));
    ASSERT_TRUE(before.Wait(-1));
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(SpinUntil([&] { return !worker->IsRunning(); }));
    AsyncTask after = worker->Post([&] { ++ran; });
    ASSERT_FALSE(after.IsEmpty());
    EXPECT_EQ(after.GetStatus(), Interfaces::Completed);
    EXPECT_EQ(ErrorText(after), "Thread event loop ended. New tasks cannot be queued anymore.");
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(ThreadWorkerTest, StartAndSetTimeoutAreRefusedFromTheWrongThread) {
    auto worker = CreateThreadWorker("Guarded", true, Helpers::Infinite);
    Core::ErrorCode error;
    EXPECT_FALSE(static_cast<Interfaces::IThread*>(worker.GetRaw())->Start(error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "ThreadWorker [Guarded] cannot start from different thread!");
    EXPECT_EQ(error.GetCode(), 2);

    AsyncTask fromItself = worker->Post([&] { worker->Start(); });
    ASSERT_TRUE(fromItself.Wait(-1));
    EXPECT_EQ(fromItself.GetErrorMessage(), "ThreadWorker [Guarded] is already running!");

    Core::ErrorCode timeoutError;
    EXPECT_FALSE(static_cast<Interfaces::IThread*>(worker.GetRaw())->SetTimeout(5, timeoutError.GetAddressOf()));
    EXPECT_EQ(timeoutError.GetMessage(),
              "Cannot change event loop timeout from different thread on ThreadWorker [Guarded]!");
    EXPECT_TRUE(ContainsLine(Lines(), "FATAL: Cannot change event loop timeout"));
}

TEST_F(ThreadWorkerTest, ShouldDetachFalseIsRefused) {
    EXPECT_THROW(
        {
            try {
                CreateThreadWorker("No detach", false, Helpers::Infinite);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "ShouldDetach must be true!");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(ThreadWorkerTest, TimeoutHandlersRunWhileIdle) {
    std::atomic<int> ticks{0}; // outlives the worker, whose handler counts here until it ends
    auto worker = CreateThreadWorker("Ticking", true, Helpers::Infinite);
    ASSERT_TRUE(worker
                    ->Post([&] {
                        worker->AddEventHandler(Platform::Threading::ThreadEventKind::Timeout, [&] { ++ticks; });
                        worker->SetTimeout(20);
                    })
                    .Wait(-1));
    EXPECT_TRUE(SpinUntil([&] { return ticks.load() >= 3; }));
}

// Handlers come and go from another thread while rounds run; a removal returns only once
// the removed handler is not running, and handlers run in the order they were added.
TEST_F(ThreadWorkerTest, TimeoutHandlersComeAndGoFromOtherThreads) {
    auto worker = CreateThreadWorker("Handlers", true, Helpers::Infinite);
    ASSERT_TRUE(worker->Post([&] { worker->SetTimeout(1); }).Wait(-1));
    std::mutex orderLock;
    std::vector<int> order;
    std::atomic<bool> inside{false};
    std::atomic<int> slowRounds{0};
    const std::uint32_t first = worker->AddEventHandler(Platform::Threading::ThreadEventKind::Timeout, [&] {
        std::lock_guard lock(orderLock);
        order.push_back(1);
    });
    const std::uint32_t slow = worker->AddEventHandler(Platform::Threading::ThreadEventKind::Timeout, [&] {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        {
            std::lock_guard lock(orderLock);
            order.push_back(2);
        }
        ++slowRounds;
        inside = false;
    });
    EXPECT_TRUE(SpinUntil([&] { return inside.load(); }));
    worker->RemoveEventHandler(Platform::Threading::ThreadEventKind::Timeout, slow);
    EXPECT_FALSE(inside.load()) << "the removal waited for the running handler";
    const int rounds = slowRounds.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(slowRounds.load(), rounds);
    // Many additions and removals meanwhile.
    for (int i = 0; i < 200; ++i) {
        const std::uint32_t id = worker->AddEventHandler(Platform::Threading::ThreadEventKind::Timeout, [] {});
        worker->RemoveEventHandler(Platform::Threading::ThreadEventKind::Timeout, id);
    }
    worker->RemoveEventHandler(Platform::Threading::ThreadEventKind::Timeout, first);
    std::lock_guard lock(orderLock);
    ASSERT_GE(order.size(), 2u);
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        if (order[i] == 2) {
            EXPECT_EQ(order[i + 1], 1) << "a round runs the first handler first";
        }
    }
}

TEST_F(ThreadWorkerTest, NamesTheThreadWithTheFirstFifteenBytes) {
    auto worker = CreateThreadWorker("AsyncDatabaseWorkerPool", true, Helpers::Infinite);
    EXPECT_STREQ(worker->GetName(), "AsyncDatabaseWorkerPool");
    std::string osName;
    ASSERT_TRUE(worker
                    ->Post([&] {
                        char buffer[32] = {};
                        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
                        osName = buffer;
                    })
                    .Wait(-1));
    EXPECT_EQ(osName, "AsyncDatabaseWo");
}

TEST_F(ThreadWorkerTest, DestroyingFromAnotherThreadEndsTheThread) {
    ZRSystem_Thread* context = nullptr;
    {
        auto worker = CreateThreadWorker("Short lived", true, Helpers::Infinite);
        ASSERT_TRUE(worker->Post([] {}).Wait(-1));
        context = static_cast<ZRSystem_Thread*>(worker->GetThreadHandle());
        ZRSystem_ThreadAddRef(context);
    }
    EXPECT_EQ(ZRSystem_IsThreadAlive(context), 0);
    ZRSystem_ThreadRelease(context);
}

// Nothing of the start happens behind the creator's back: a process may end right after.
TEST_F(ThreadWorkerTest, ConstructionReturnsWithTheLoopRunningAndAnnounced) {
    auto worker = CreateThreadWorker("Announced", true, Helpers::Infinite);
    EXPECT_TRUE(worker->IsRunning());
    EXPECT_NE(worker->GetThreadId(), 0u);
    EXPECT_NE(worker->GetThreadId(), ZRSystem_GetCurrentThreadId());
    const std::vector<std::string> lines = Lines();
    std::size_t announced = lines.size(), created = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("Starting event loop on [Announced](Tid: " + std::to_string(worker->GetThreadId()) + ")") !=
            std::string::npos)
            announced = i;
        if (lines[i].find("ThreadWorker [Announced] created with dedicated thread.") != std::string::npos)
            created = i;
    }
    ASSERT_LT(created, lines.size());
    EXPECT_LT(announced, created);
}

namespace {

// Per-thread state of another library, torn down after the thread's own code (as a
// crypto library's error state is). It finishes only once the destroying thread is seen
// blocked, so a destruction that returned before the thread's end finds it unfinished.
struct LateTeardown {
    pthread_key_t Key{};
    pid_t Destroyer = 0;
    std::atomic<bool> Done{false};

    static bool Blocked(pid_t thread) {
        std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto end = line.rfind(')'); // the state follows the parenthesised name
        return end != std::string::npos && end + 2 < line.size() && (line[end + 2] == 'S' || line[end + 2] == 'D');
    }
    static void Destroy(void* data) {
        auto* self = static_cast<LateTeardown*>(data);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!Blocked(self->Destroyer) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        self->Done = true;
    }
};

} // namespace

TEST_F(ThreadWorkerTest, DestroyingFromAnotherThreadWaitsForTheWholeThreadEnd) {
    LateTeardown teardown;
    teardown.Destroyer = static_cast<pid_t>(syscall(SYS_gettid));
    ASSERT_EQ(pthread_key_create(&teardown.Key, &LateTeardown::Destroy), 0);
    {
        auto worker = CreateThreadWorker("Torn down", true, Helpers::Infinite);
        ASSERT_TRUE(worker->Post([&] { pthread_setspecific(teardown.Key, &teardown); }).Wait(-1));
    }
    EXPECT_TRUE(teardown.Done.load());
    pthread_key_delete(teardown.Key);
}

TEST_F(ThreadWorkerTest, DestroyingFromItsOwnWorkDoesNotHang) {
    auto worker = CreateThreadWorker("Self destroying", true, Helpers::Infinite);
    ZRSystem_Thread* context = static_cast<ZRSystem_Thread*>(worker->GetThreadHandle());
    ZRSystem_ThreadAddRef(context);
    std::atomic<bool> ran{false};
    // The posted work holds the last reference: the worker dies on its own thread.
    AsyncTask task = worker->Post([w = worker, &ran]() mutable {
        ran = true;
        w.Reset();
    });
    worker.Reset();
    ASSERT_TRUE(task.Wait(-1));
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(ZRSystem_WaitThreadEnd(context, 10000), 1);
    ZRSystem_ThreadRelease(context);
}

// A worker dropped by its own work leaves a thread still ending; the process's exit waits for
// it before the static objects its per-thread teardown reads are destroyed.
TEST_F(ThreadWorkerTest, ProcessExitWaitsForTheThreadOfAWorkerDestroyedOnIt) {
    for (int run = 0; run < 5; ++run) {
        const ZrTesting::CommandResult result = ZrTesting::RunCommand({ZR_WORKER_EXIT_PEER}, true);
        EXPECT_EQ(result.status, 0) << "run " << run << ":\n" << result.output;
        EXPECT_NE(result.output.find("is being destoyed on its own thread"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("AddressSanitizer"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("table read wrong"), std::string::npos) << result.output;
    }
}

// A worker still alive at the exit, kept by work that posts itself again or never released,
// has its loop ended and its thread joined before the static objects its work reads go.
TEST_F(ThreadWorkerTest, ProcessExitEndsTheLoopsOfWorkersStillAlive) {
    for (const char* mode : {"alive", "leaked"}) {
        for (int run = 0; run < 3; ++run) {
            const ZrTesting::CommandResult result = ZrTesting::RunCommand({ZR_WORKER_EXIT_PEER, mode}, true);
            EXPECT_EQ(result.status, 0) << mode << " run " << run << ":\n" << result.output;
            EXPECT_EQ(result.output.find("AddressSanitizer"), std::string::npos) << mode << ":\n" << result.output;
            EXPECT_EQ(result.output.find("table read wrong"), std::string::npos) << mode << ":\n" << result.output;
        }
    }
}

// The exit waits for such a thread only so long: one still busy with long work is left to
// the process's end.
TEST_F(ThreadWorkerTest, ProcessExitDoesNotWaitForeverForAThreadStillBusy) {
    const auto start = std::chrono::steady_clock::now();
    const ZrTesting::CommandResult result = ZrTesting::RunCommand({ZR_WORKER_EXIT_PEER, "busy"}, true);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.status, 0) << result.output;
    // The work would go on for a minute.
    EXPECT_LT(waited, std::chrono::seconds(40)) << result.output;
}

// Queued work holds its worker as a reference would: dropping the last reference runs
// the work all the same, and the worker ends after the last item.
TEST_F(ThreadWorkerTest, QueuedWorkKeepsItsWorkerUntilItRan) {
    auto worker = CreateThreadWorker("Held", true, Helpers::Infinite);
    ZRSystem_Thread* context = static_cast<ZRSystem_Thread*>(worker->GetThreadHandle());
    ZRSystem_ThreadAddRef(context);
    Platform::Threading::AlertableEvent gate;
    std::atomic<int> ran{0};
    std::vector<AsyncTask> tasks;
    tasks.push_back(worker->Post([&] { Helpers::WaitForSingleObject(gate, Helpers::Infinite, false, false); }));
    for (int i = 0; i < 20; ++i)
        tasks.push_back(worker->Post([&] { ++ran; }));
    EXPECT_FALSE(worker->IsIdle());
    EXPECT_EQ(worker->GetReferenceCount(), 1); // pending work is not counted as references
    worker.Reset();
    gate.Set();
    for (const AsyncTask& task : tasks) {
        ASSERT_TRUE(task.Wait(10000));
        EXPECT_EQ(task.GetStatus(), Interfaces::Completed);
    }
    EXPECT_EQ(ran.load(), 20);
    EXPECT_EQ(ZRSystem_WaitThreadEnd(context, 10000), 1);
    ZRSystem_ThreadRelease(context);
}

TEST_F(ThreadWorkerTest, AbiPostHandsTheCallbackItsArgument) {
    auto worker = CreateThreadWorker("Abi", true, Helpers::Infinite);
    auto* thread = static_cast<Interfaces::IThread*>(worker.GetRaw());

    Core::Ptr<Interfaces::IAsyncTask> task;
    Core::ErrorCode error;
    ASSERT_TRUE(thread->PostWithResult(
        [](const Data::Structures::_VARIANT* argument, Data::Structures::_VARIANT* result, Core::IErrorCode**) {
            Data::Variant type(static_cast<std::int32_t>(Data::Structures::TypeOf(*argument)));
            type.CopyTo(result);
        },
        nullptr, task.GetAddressOf(), error.GetAddressOf()));
    AsyncTask nullArgument(task);
    ASSERT_TRUE(nullArgument.Wait(-1));
    EXPECT_EQ(nullArgument.GetResult().ToInt32(), static_cast<int>(Data::Structures::ValueType::Null));

    Core::Ptr<Interfaces::IAsyncTask> failing;
    ASSERT_TRUE(thread->PostWithResult(
        [](const Data::Structures::_VARIANT*, Data::Structures::_VARIANT*, Core::IErrorCode** e) {
            Core::StoreError(e, 0, "callback failed");
        },
        nullptr, failing.GetAddressOf(), nullptr));
    AsyncTask failed(failing);
    ASSERT_TRUE(failed.Wait(-1));
    EXPECT_EQ(failed.GetStatus(), Interfaces::Completed);
    EXPECT_EQ(ErrorText(failed), "callback failed");

    Data::Structures::_VARIANT undefined{};
    undefined.TypeAndKind = 28;
    Core::Ptr<Interfaces::IAsyncTask> refused;
    Core::ErrorCode undefinedError;
    EXPECT_FALSE(thread->Post([](const Data::Structures::_VARIANT*, Core::IErrorCode**) {}, &undefined,
                              refused.GetAddressOf(), undefinedError.GetAddressOf()));
    EXPECT_EQ(undefinedError.GetMessage(),
              "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!");
    EXPECT_TRUE(refused.IsEmpty());

    // A bad task out-pointer is reported after the work was queued.
    Core::ErrorCode outError;
    EXPECT_FALSE(thread->Post([](const Data::Structures::_VARIANT*, Core::IErrorCode**) {}, nullptr, nullptr,
                              outError.GetAddressOf()));
    EXPECT_EQ(outError.GetMessage(), "Pointer to a pointer of struct Platform::Interfaces::IAsyncTask must not be "
                                     "null! Address of return must be specified!");
}

TEST_F(ThreadWorkerTest, AbiPostLogsTheCallbacksError) {
    auto worker = CreateThreadWorker("Abi log", true, Helpers::Infinite);
    Core::Ptr<Interfaces::IAsyncTask> task;
    ASSERT_TRUE(static_cast<Interfaces::IThread*>(worker.GetRaw())
                    ->Post([](const Data::Structures::_VARIANT*,
                              Core::IErrorCode** e) { Core::StoreError(e, 0, "posted callback failed"); },
                           nullptr, task.GetAddressOf(), nullptr));
    AsyncTask posted(task);
    ASSERT_TRUE(posted.Wait(-1));
    EXPECT_EQ(posted.GetStatus(), Interfaces::Completed);
    EXPECT_EQ(posted.GetResult().GetType(), Data::Structures::ValueType::Null);
    EXPECT_TRUE(ContainsLine(Lines(), "ERROR: posted callback failed"));
}

TEST_F(ThreadWorkerTest, IdleWorkerSleepsInsteadOfSpinning) {
    std::vector<Platform::Threading::ThreadWorker> workers;
    for (int i = 0; i < 4; ++i)
        workers.push_back(CreateThreadWorker("Idle " + std::to_string(i), true, Helpers::Infinite));
    for (auto& worker : workers)
        ASSERT_TRUE(worker->Post([] {}).Wait(-1));
    // CPU time of the idle threads themselves, read on each of them.
    std::vector<clockid_t> clocks;
    for (auto& worker : workers) {
        clockid_t id{};
        ASSERT_TRUE(worker->Post([&id] { pthread_getcpuclockid(pthread_self(), &id); }).Wait(-1));
        clocks.push_back(id);
    }
    auto cpu = [&] {
        double total = 0;
        for (clockid_t id : clocks) {
            timespec ts{};
            clock_gettime(id, &ts);
            total += static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
        }
        return total;
    };
    const double before = cpu();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double used = cpu() - before;
    // Spinning threads would use about two seconds here.
    EXPECT_LT(used, 0.1);
}
