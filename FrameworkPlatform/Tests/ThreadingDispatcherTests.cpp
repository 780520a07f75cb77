/*
 * Tests dispatchers, which post work to a thread that already exists, and the system work queue of
 * each thread beneath them. Posted work stays queued until its target thread waits alertably, and
 * then runs on that thread in posting order. If the thread ends first, the queued entries are
 * abandoned and their tasks fail, so nobody waits forever. A dispatcher belongs to the thread that
 * creates it, so the tests choose that thread on purpose: their own, a short-lived one or a
 * worker. The last test spreads posting and waiting over two separate libraries.
 */
#include "ThreadingSupport.h"

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

using namespace PlatformTests;
using Platform::Threading::AsyncTask;
using Platform::Threading::CreateThreadDispatcher;
namespace Interfaces = Platform::Interfaces;

// These declarations must be kept equal to the libraries' definitions by hand: C linkage carries
// no parameter types, so the linker would not notice a difference.
extern "C" Platform::Interfaces::IThread* ThreadingModuleA_CreateDispatcher();
extern "C" bool ThreadingModuleA_PostIncrement(Platform::Interfaces::IThread* thread, std::atomic<int>* counter);
extern "C" bool ThreadingModuleB_WaitForCount(std::atomic<int>* counter, int target, std::uint32_t timeoutMs);

namespace {

// Uses the log fixture because a refused post is also checked by the line it logs.
class ThreadDispatcherTest : public LocalLogFixture {};

// A queue entry that notes whether it ran or was abandoned.
struct Probe {
    std::vector<std::string>* Log = nullptr;
    std::string Name;
    // Part of the probe itself, so the probe must stay in place for as long as the entry is
    // queued.
    ZRSystem_WorkItem Entry{};

    Probe(std::vector<std::string>& log, std::string name) : Log(&log), Name(std::move(name)) {
        // The entry carries the address of this probe. A copied probe's entry would still report
        // to the original.
        Entry = ZRSystem_WorkItem{nullptr, &Run, &Abandon, this};
    }
    static void Run(void* data) { static_cast<Probe*>(data)->Note("run "); }
    static void Abandon(void* data) { static_cast<Probe*>(data)->Note("abandon "); }
    void Note(const char* what) { Log->push_back(what + Name); }
};

// Queues a caller's entry, an allocated entry and another caller's entry.
void QueueThree(ZRSystem_Thread* thread, Probe& a, Probe& b, Probe& c) {
    // A and C are queued through their own entries. B passes only its routines and data, and its
    // Entry member stays unused. A result of 0 means queued.
    EXPECT_EQ(ZRSystem_QueueWorkItem(thread, &a.Entry), 0);
    EXPECT_EQ(ZRSystem_QueueWork(thread, &Probe::Run, &Probe::Abandon, &b), 0);
    EXPECT_EQ(ZRSystem_QueueWorkItem(thread, &c.Entry), 0);
}

} // namespace

TEST_F(ThreadDispatcherTest, CallersEntriesAndAllocatedEntriesShareOneQueue) {
    std::vector<std::string> log;
    Probe a(log, "A"), b(log, "B"), c(log, "C");
    // Pairs with the release further down. Queueing to the own thread runs nothing yet; the pump
    // below does.
    ZRSystem_Thread* self = ZRSystem_GetCurrentThread();
    QueueThree(self, a, b, c);
    EXPECT_TRUE(PumpUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"run A", "run B", "run C"}));

    ZRSystem_WorkItem withoutRoutine{};
    // A has already run, so its entry is free again; it is the null thread that gets this call
    // refused.
    EXPECT_EQ(ZRSystem_QueueWorkItem(nullptr, &a.Entry), EINVAL);
    EXPECT_EQ(ZRSystem_QueueWorkItem(self, nullptr), EINVAL);
    EXPECT_EQ(ZRSystem_QueueWorkItem(self, &withoutRoutine), EINVAL);
    ZRSystem_ThreadRelease(self);

    // Left queued when their thread ends: abandoned in posting order; later ones are refused.
    log.clear();
    // The reference taken inside the thread outlives it, so the calls after the join still have a
    // valid thread object to be refused by.
    ZRSystem_Thread* other = nullptr;
    std::thread([&] {
        other = ZRSystem_GetCurrentThread();
        QueueThree(other, a, b, c);
    }).join();
    EXPECT_EQ(log, (std::vector<std::string>{"abandon A", "abandon B", "abandon C"}));
    EXPECT_EQ(ZRSystem_QueueWorkItem(other, &a.Entry), ESRCH);
    EXPECT_EQ(ZRSystem_QueueWork(other, &Probe::Run, &Probe::Abandon, &b), ESRCH);
    // A refused entry is neither run nor abandoned, so the log does not grow and the data stays
    // the caller's to clean up.
    EXPECT_EQ(log.size(), 3u);
    ZRSystem_ThreadRelease(other);
}

TEST_F(ThreadDispatcherTest, PlainWaitsRunNothingAndAlertableWaitsRunWorkInOrder) {
    auto dispatcher = CreateThreadDispatcher();
    std::vector<int> order;
    std::vector<std::uint32_t> threads;
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i)
            dispatcher->Post([&, i] {
                // No lock is needed: the poster has been joined, and the items run on the test's
                // own thread.
                order.push_back(i);
                threads.push_back(ZRSystem_GetCurrentThreadId());
            });
    });
    // All 50 items are queued before the first wait, so the empty order after the plain wait
    // proves that it ran nothing.
    poster.join();
    Platform::Threading::AlertableEvent event;
    EXPECT_FALSE(Helpers::WaitForSingleObject(event, 30, false, false));
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(dispatcher->IsIdle());

    // Running work does not count as success. The event is never set, so the wait runs the items
    // and still returns false when its 30 ms are over.
    EXPECT_FALSE(Helpers::WaitForSingleObject(event, 30, true, false));
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    for (auto id : threads)
        EXPECT_EQ(id, ZRSystem_GetCurrentThreadId());
    EXPECT_TRUE(dispatcher->IsIdle());
}

// Work queued before a nested alertable wait runs in that wait before newer work.
TEST_F(ThreadDispatcherTest, NestedAlertableWaitKeepsPostingOrder) {
    auto dispatcher = CreateThreadDispatcher();
    std::vector<std::string> order;
    dispatcher->Post([&] {
        order.push_back("A begins");
        // Posted while A runs, so D lines up behind B and C, which are already queued. The nested
        // wait then runs B, C and D before A goes on.
        dispatcher->Post([&] { order.push_back("D"); });
        Platform::Threading::AlertableEvent never;
        // Nothing sets this event, so the nested wait ends by its timeout and A can finish.
        Helpers::WaitForSingleObject(never, 30, true, false);
        order.push_back("A ends");
    });
    dispatcher->Post([&] { order.push_back("B"); });
    dispatcher->Post([&] { order.push_back("C"); });
    Platform::Threading::AlertableEvent event;
    EXPECT_FALSE(Helpers::WaitForSingleObject(event, 30, true, false));
    EXPECT_EQ(order, (std::vector<std::string>{"A begins", "B", "C", "D", "A ends"}));
    EXPECT_TRUE(dispatcher->IsIdle());
}

TEST_F(ThreadDispatcherTest, WaitsEndWhenTheEventIsSet) {
    Platform::Threading::AlertableEvent event;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.Set();
    });
    EXPECT_TRUE(Helpers::WaitForSingleObject(event, Helpers::Infinite, true, false));
    setter.join();
    // The first wait left the event set, so even a timeout of 0 succeeds, plain or alertable.
    EXPECT_TRUE(Helpers::WaitForSingleObject(event, 0, false, false));
    EXPECT_TRUE(Helpers::WaitForSingleObject(event, 0, true, true));
}

TEST_F(ThreadDispatcherTest, AlertableWaitKeepsItsDeadlineWhileWorkArrives) {
    auto dispatcher = CreateThreadDispatcher();
    std::atomic<bool> stop{false};
    std::atomic<int> ran{0};
    std::thread poster([&] {
        while (!stop) {
            // One item about every 5 ms interrupts the 200 ms wait some 40 times.
            dispatcher->Post([&] { ++ran; });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    Platform::Threading::AlertableEvent never;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Helpers::WaitForSingleObject(never, 200, true, false));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    stop = true;
    poster.join();
    EXPECT_GT(ran.load(), 0);
    // Restarting the full timeout after each item would never end while posts keep coming.
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    // Items may have arrived after the wait ended. They refer to the local counter, so they have
    // to run before it goes out of scope.
    PumpUntil([&] { return dispatcher->IsIdle(); });
}

TEST_F(ThreadDispatcherTest, ConsumedThreadOperationsFailWithTheirTexts) {
    auto dispatcher = CreateThreadDispatcher();
    // Goes through the interface, whose methods take the error pointer that the checks below need.
    auto* thread = static_cast<Interfaces::IThread*>(dispatcher.GetRaw());
    const std::string startStop =
        "This thread was consumed. Thread start/stop functions work only on created and owned threads.";
    Core::ErrorCode start, stop, timeout, stopAsync, stopAsyncNull;
    EXPECT_FALSE(thread->Start(start.GetAddressOf()));
    EXPECT_FALSE(thread->Stop(stop.GetAddressOf()));
    EXPECT_FALSE(thread->SetTimeout(10, timeout.GetAddressOf()));
    Core::Ptr<Interfaces::IAsyncTask> task;
    EXPECT_FALSE(thread->StopAsync(task.GetAddressOf(), stopAsync.GetAddressOf()));
    // The null address is reported ahead of the consumed thread: the same call with a valid
    // address gives the start/stop text.
    EXPECT_FALSE(thread->StopAsync(nullptr, stopAsyncNull.GetAddressOf()));
    EXPECT_EQ(start.GetMessage(), startStop);
    EXPECT_EQ(stop.GetMessage(), startStop);
    EXPECT_EQ(stopAsync.GetMessage(), startStop);
    EXPECT_EQ(timeout.GetMessage(),
              "This thread was consumed. Thread timeout functions work only on created and owned threads.");
    EXPECT_EQ(stopAsyncNull.GetMessage(), "Pointer to a pointer of struct Platform::Interfaces::IAsyncTask must not "
                                          "be null! Address of return must be specified!");
    // Has no effect on a consumed thread; its name stays empty.
    thread->SetName("Renamed");
    EXPECT_STREQ(thread->GetName(), "");
    EXPECT_TRUE(thread->IsRunning());
    EXPECT_EQ(thread->GetThreadId(), ZRSystem_GetCurrentThreadId());
}

TEST_F(ThreadDispatcherTest, SendRunsInlineOnItsOwnThreadAndWaitsFromOthers) {
    auto dispatcher = CreateThreadDispatcher();
    bool inline_ran = false;
    // Has to run at once. This thread is not in an alertable wait, so a queued item would leave
    // Send waiting for itself.
    dispatcher->Send([&] { inline_ran = true; });
    EXPECT_TRUE(inline_ran);

    auto worker = Platform::Threading::CreateThreadWorker("Sender", true, Helpers::Infinite);
    auto workerDispatcher = Core::Ptr<Platform::Threading::impl::ThreadDispatcher>();
    // Created inside the worker's own work, so the dispatcher belongs to the worker's thread. The
    // wait ensures that the pointer is set before it is used.
    ASSERT_TRUE(worker->Post([&] { workerDispatcher = CreateThreadDispatcher(); }).Wait(-1));
    std::uint32_t ranOn = 0;
    // Send returns only after the work has run, so ranOn can be read without further
    // synchronisation.
    workerDispatcher->Send([&] { ranOn = ZRSystem_GetCurrentThreadId(); });
    EXPECT_EQ(ranOn, worker->GetThreadId());
    // Gives up the dispatcher on the thread it belongs to, and waits so that this happens while
    // the worker still exists.
    ASSERT_TRUE(worker->Post([&] { workerDispatcher.Reset(); }).Wait(-1));
}

TEST_F(ThreadDispatcherTest, PostingToAnEndedThreadFailsAndNeverHangs) {
    Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher;
    // The join guarantees that the thread has ended, so the post is refused rather than queued and
    // abandoned later.
    std::thread([&] { dispatcher = CreateThreadDispatcher(); }).join();
    EXPECT_FALSE(dispatcher->IsRunning());
    AsyncTask task = dispatcher->Post([] {});
    // A refused post gives an empty task, not one that would never finish.
    EXPECT_TRUE(task.IsEmpty());
    // The 3 is ESRCH, the same result that the system queue gives for an ended thread.
    EXPECT_TRUE(ContainsLine(Lines(), "ERROR: QueueUserAPC Error: 3, Thread: [ThreadDispatcher]"));
    EXPECT_TRUE(dispatcher->IsIdle());
}

TEST_F(ThreadDispatcherTest, WorkLeftQueuedWhenTheThreadEndsFailsAndWakesItsWaiters) {
    Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher;
    // The two flags fix the order: the test uses the dispatcher only once it is created, and the
    // owner ends only once the work is queued. Without the second flag the post could be refused,
    // which is a different case.
    std::atomic<bool> created{false};
    std::atomic<bool> posted{false};
    bool ran = false;
    std::thread owner([&] {
        dispatcher = CreateThreadDispatcher();
        created = true; // hands the dispatcher over
        SpinUntil([&] { return posted.load(); });
        // Ends without ever waiting alertably.
    });
    SpinUntil([&] { return created.load(); });
    AsyncTask task = dispatcher->Post([&] { ran = true; });
    ASSERT_FALSE(task.IsEmpty());
    posted = true;
    // True means only that the task has finished; the status below tells that it failed.
    EXPECT_TRUE(task.Wait(10000));
    owner.join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(task.GetStatus(), Interfaces::Failed);
    EXPECT_EQ(task.GetErrorMessage(), "Thread ended before the posted work could run.");
    // Abandoned work no longer counts as pending, so the dispatcher is idle although nothing ran.
    EXPECT_TRUE(dispatcher->IsIdle());
}

TEST_F(ThreadDispatcherTest, WorkPostedThroughOneLibraryRunsInTheWaitOfAnother) {
    // Library A detaches the pointer, which hands its reference to the caller, and Adopt takes it
    // over without adding another. The call is made on this thread, so this thread is the target
    // of the posts.
    Core::Ptr<Interfaces::IThread> dispatcher = Core::Ptr<Interfaces::IThread>::Adopt(ThreadingModuleA_CreateDispatcher());
    ASSERT_TRUE(dispatcher);
    std::atomic<int> counter{0};
    std::thread poster([&] {
        for (int i = 0; i < 10; ++i)
            ThreadingModuleA_PostIncrement(dispatcher.GetRaw(), &counter);
    });
    poster.join();
    // The posts are only queued so far, because this thread has not yet waited alertably.
    EXPECT_EQ(counter.load(), 0);
    // This thread waits inside library B: the items queued by library A run there.
    EXPECT_TRUE(ThreadingModuleB_WaitForCount(&counter, 10, 10000));
    EXPECT_EQ(counter.load(), 10);

    // And in this executable's own copy of the wait.
    ThreadingModuleA_PostIncrement(dispatcher.GetRaw(), &counter);
    // The counter stands at 10 after library B's wait, so the single new item brings it to 11.
    EXPECT_TRUE(PumpUntil([&] { return counter.load() == 11; }));
}
