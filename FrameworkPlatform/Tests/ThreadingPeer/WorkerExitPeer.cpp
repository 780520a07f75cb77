// A process that drops its last reference to a worker from work running on that worker and
// returns from main at once, while the worker's thread still tears down per-thread state
// that reads a static table of this program. Exits 0 unless that read came too late.
// With "busy", the thread's teardown goes on for a minute after the worker is gone. With
// "alive", a worker kept by its own work, and with "leaked", one never released, read the
// table from their loops until the process ends.
#include <Platform/Threading/ThreadWorker.h>
#include <Platform/Threading/Threading.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::atomic<bool> g_ending{false};

// Built before the table, so destroyed after it: keeps the process alive for a while once
// the table is gone, the time a late reader needs to reach it.
struct Keeper {
    ~Keeper() { std::this_thread::sleep_for(400ms); }
} g_keeper;

std::vector<int> g_table(4096, 7);

// Lives on the worker's thread; its teardown runs as that thread ends, after the worker is gone.
struct LateReader {
    int Sum = 0;
    void Touch() { Sum = 1; }
    ~LateReader() {
        g_ending = true;
        std::this_thread::sleep_for(100ms);
        for (const int value : g_table)
            Sum += value;
        if (Sum != 1 + 7 * 4096)
            std::fputs("table read wrong\n", stderr);
    }
};

// Reads the table as the worker's loop goes on.
void ReadTable() {
    int sum = 0;
    for (const int value : g_table)
        sum += value;
    if (sum != 7 * 4096)
        std::fputs("table read wrong\n", stderr);
    g_ending = true;
}

// Work that reads the table and posts itself again: it keeps its worker alive.
void ReadAndRepost(Platform::Threading::ThreadWorker worker) {
    ReadTable();
    std::this_thread::sleep_for(1ms);
    worker->Post([worker] { ReadAndRepost(worker); });
}

// Never released, as a registry that lives to the process's end holds its workers.
Platform::Threading::ThreadWorker* volatile g_leaked = nullptr;

// A per-thread object whose teardown takes a minute.
struct SlowEnd {
    void Touch() {}
    ~SlowEnd() {
        g_ending = true;
        std::this_thread::sleep_for(60s);
    }
};

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "alive" || mode == "leaked") {
        auto worker = Platform::Threading::CreateThreadWorker("Exit peer", true, 1);
        if (mode == "alive") {
            worker->Post([worker] { ReadAndRepost(worker); });
        } else {
            worker->AddEventHandler(Platform::Threading::ThreadEventKind::Timeout, &ReadTable);
            g_leaked = new Platform::Threading::ThreadWorker(worker);
        }
        for (int i = 0; i < 5000 && !g_ending.load(); ++i)
            std::this_thread::sleep_for(1ms);
        return g_ending.load() ? 0 : 3;
    }
    const bool busy = mode == "busy";
    std::atomic<bool> released{false};
    {
        auto worker = Platform::Threading::CreateThreadWorker("Exit peer", true, 0xFFFFFFFFu);
        // The work holds the last reference once main has dropped its own.
        worker->Post([w = worker, &released, busy]() mutable {
            while (!released.load())
                std::this_thread::sleep_for(1ms);
            if (busy) {
                thread_local SlowEnd slow;
                slow.Touch();
            } else {
                thread_local LateReader reader;
                reader.Touch();
            }
            w.Reset();
        });
    }
    released = true;
    // Returns once the worker is gone and its thread is ending.
    for (int i = 0; i < 5000 && !g_ending.load(); ++i)
        std::this_thread::sleep_for(1ms);
    return g_ending.load() ? 0 : 3;
}
