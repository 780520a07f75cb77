// The database work queue: no-op items through post, run and callback on the shared
// worker, against a bare mutex + condition variable + deque worker. The variable
// scanner over SQL full of literals, with sqlite3_complete over the same text as the floor.
#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/Helpers.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

using ZR::Database::impl::ConnectionBaseImpl;
using ZR::Database::impl::TransactionContext;

// Shared by both queue benchmarks, which set it to zero at the start of each iteration.
std::atomic<std::int64_t> g_done{0};

void CountDone(const Data::Structures::_VARIANT*, const Data::Structures::_VARIANT*, Core::IErrorCode**) {
    // Relaxed order is enough, as only the number matters and BM_ConnectionQueue reads it after
    // waiting for the run.
    g_done.fetch_add(1, std::memory_order_relaxed);
}

// A connection kind whose items do nothing.
class NoOpConnection final : public ConnectionBaseImpl {
public:
    // The worker is obtained at construction, before the first item can be posted.
    NoOpConnection() { ObtainWorker(); }
    const char* GetKindName() const override { return "NoOp"; }
    void _abi_Connect() override {}
    void _abi_ConnectAsync(Platform::Interfaces::IAsyncTask**) override {}
    bool _abi_IsConnected() override { return true; }
    void _abi_Disconnect() override {}

    TransactionContext QueueAsync(const std::string& name, const std::string&, Data::Variant userValue,
                                  ResultCallback callback) override {
        // The SQL text is ignored. The context ties the callback to the transaction, and the work
        // item made from its Success and Error handlers just returns true, so what is measured is
        // the cost of the queue itself.
        TransactionContext transaction = PrepareTransactionContext(name, std::move(userValue), callback);
        PostItem("Posting new work item. From Thread ID [%d]",
                 MakeWorkItem([] { return true; }, transaction.Success, transaction.Error, false));
        return transaction;
    }
    void PostTransaction(const ZR::Interfaces::IDatabaseObject*, const ZR::Interfaces::IDatabaseObject*,
                         const TransactionSource&, TableAction, const TransactionContext&) override {
        // The base class requires this override, but the benchmark queues only plain statements,
        // so a call here is a mistake and throws.
        throw std::runtime_error("unused");
    }
    void PostTableRead(const ZR::Interfaces::IDatabaseObject*, const TableFacts&, TableRead,
                       const TransactionContext&) override {
        throw std::runtime_error("unused");
    }
    Platform::Threading::AsyncTask ExecuteAsync() override { return StartRun(true); }

private:
    // Private, so outside code can neither put an instance on the stack nor delete one; the
    // benchmark makes it through Core::MakeObject.
    ~NoOpConnection() override = default;
};

void BM_ConnectionQueue(benchmark::State& state) {
    const auto count = state.range(0);
    auto connection = Core::MakeObject<NoOpConnection>();
    const char sql[] = "SELECT 1";
    for (auto _ : state) {
        g_done = 0;
        // The 8 is the length of "SELECT 1" without its closing zero and has to change with the
        // text.
        for (std::int64_t i = 0; i < count; ++i)
            connection->_abi_QueueAsyncWithCallback(nullptr, sql, 8, nullptr, &CountDone, nullptr);
        // All items are posted before the run is started, and both parts are timed. After the wait
        // every callback must have counted, or the iteration is reported as an error.
        connection->ExecuteAsync().Wait();
        if (g_done.load() != count)
            state.SkipWithError("items lost");
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ConnectionQueue)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one thread, a deque under a mutex and a condition variable.
class BareWorker {
public:
    BareWorker() : m_thread([this] { Loop(); }) {}
    // Work already queued is still done: the flag only lets Loop return once the deque is empty,
    // and join waits for that.
    ~BareWorker() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void Post(std::function<void()> work) {
        {
            std::lock_guard lock(m_mutex);
            m_items.push_back(std::move(work));
        }
        // Notified after the lock is released, so the woken worker does not run straight into a
        // held mutex.
        m_wake.notify_one();
    }

private:
    void Loop() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // The condition is tested under the lock before sleeping, so an item posted before the
            // worker waits is not missed, and a spurious wake-up goes back to sleep.
            m_wake.wait(lock, [this] { return m_stop || !m_items.empty(); });
            // Awake with nothing queued can only mean m_stop. With three items left at that point,
            // the loop runs all three and then returns.
            if (m_items.empty())
                return;
            // The item is moved out and popped under the lock but run without it, so Post can add
            // more while the work is running.
            std::function<void()> work = std::move(m_items.front());
            m_items.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_items;
    bool m_stop = false;
    // Declared last because members are initialised in this order: the thread enters Loop at once
    // and uses the mutex, condition, deque and flag above.
    std::thread m_thread;
};

void BM_BareWorker(benchmark::State& state) {
    const auto count = state.range(0);
    BareWorker worker;
    for (auto _ : state) {
        g_done = 0;
        std::mutex doneMutex;
        std::condition_variable doneWake;
        for (std::int64_t i = 0; i < count; ++i)
            worker.Post([&] {
                // fetch_add gives the value before the addition, so with a count of 100000 the
                // item that reads 99999 is the last one and notifies.
                if (g_done.fetch_add(1) + 1 == count) {
                    std::lock_guard lock(doneMutex);
                    doneWake.notify_one();
                }
            });
        std::unique_lock lock(doneMutex);
        doneWake.wait(lock, [&] { return g_done.load() == count; });
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BareWorker)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// SQL of the given size, full of literals, quoted names and variables.
std::string SqlOfSize(std::size_t bytes) {
    // Of the five markers only ${id} and ${name} stand outside literals and comments. The others
    // sit behind a doubled quote, a backslash-escaped quote and a line comment, the places where a
    // scanner can lose track.
    const std::string statement = "INSERT INTO \"roads\" (id, name, note) VALUES (${id}, 'it''s ${x} inside', "
                                  "E'a \\' ${y} b', ${name}); -- ${z}\n";
    std::string sql;
    sql.reserve(bytes + statement.size());
    // Only whole statements are added, so no literal is cut off. The text may pass the requested
    // size by less than one statement, which the reserve above covers.
    while (sql.size() < bytes)
        sql += statement;
    return sql;
}

void BM_ScanVariables(benchmark::State& state) {
    // The argument is in MiB: 4 << 20 is 4194304 bytes.
    const std::string sql = SqlOfSize(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        auto found = ZR::Database::Helpers::ParseQueryParameters(sql);
        benchmark::DoNotOptimize(found.data());
    }
    // The rate uses the real text length, which can be slightly above the requested size.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sql.size()));
}
BENCHMARK(BM_ScanVariables)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_SqliteComplete(benchmark::State& state) {
    const std::string sql = SqlOfSize(static_cast<std::size_t>(state.range(0)) << 20);
    // sqlite3_complete walks the text up to its terminating zero without parsing the statements,
    // which makes it a useful lower bound.
    for (auto _ : state)
        benchmark::DoNotOptimize(sqlite3_complete(sql.c_str()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sql.size()));
}
BENCHMARK(BM_SqliteComplete)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace
