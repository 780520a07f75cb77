// Runs of random graphs, input sets replaced between runs, a graph that ends on a
// pool thread after a run without the pool, the readings of the nodes' records, and the
// threads quick and slow nodes run on.

#include "GraphFixture.h"

#include <Data/Interfaces/IProperties1.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace GraphTesting;

namespace {

// A random DAG in the node ids' order: each node after the first takes one to three
// distinct earlier nodes (near ones with the given reach, any with 0) on a, b and c.
std::vector<std::pair<int, int>> RandomDag(unsigned seed, int nodes, int reach) {
    std::mt19937 random(seed);
    std::vector<std::pair<int, int>> edges;
    for (int v = 1; v < nodes; ++v) {
        const int low = reach > 0 ? std::max(0, v - reach) : 0;
        const int count = std::min(v - low, 1 + static_cast<int>(random() % 3));
        std::vector<int> sources;
        while (static_cast<int>(sources.size()) < count) {
            const int u = low + static_cast<int>(random() % static_cast<unsigned>(v - low));
            if (std::find(sources.begin(), sources.end(), u) == sources.end())
                sources.push_back(u);
        }
        for (const int u : sources)
            edges.emplace_back(u, v);
    }
    return edges;
}

// Empty nodes "Quick" that the root feeds.
std::vector<int> QuickLeaves(Fixture& f, int root, int count) {
    std::vector<int> leaves;
    for (int i = 0; i < count; ++i) {
        leaves.push_back(f.Add(Base("Quick", 3, Ints({"a"}), [](Data::Properties, Data::Properties) {})));
        f.Link(root, leaves.back());
    }
    return leaves;
}

} // namespace

// Each node outputs a mix of its id and its inputs: the outputs equal the mix evaluated
// along the edges, on one thread and on the pool, and one thread runs the nodes in the
// order of its queue (the roots by id, then each node as its last predecessor finishes).
TEST(NodeGraphTest, RandomGraphsCarryEachOutputToItsInputsInTheQueueOrder) {
    const struct {
        unsigned seed;
        int nodes;
        int reach;
    } families[] = {{1, 200, 0}, {2, 300, 5}, {3, 150, 40}, {4, 400, 0}};
    for (const auto& family : families) {
        SCOPED_TRACE("seed " + std::to_string(family.seed));
        const std::vector<std::pair<int, int>> edges = RandomDag(family.seed, family.nodes, family.reach);
        std::vector<int> order;
        std::mutex orderMutex;
        Fixture f;
        for (int id = 0; id < family.nodes; ++id)
            f.Add(Base("Mix", 8, Ints({"a", "b", "c"}),
                       [id, &order, &orderMutex](Data::Properties in, Data::Properties out) {
                           std::int64_t mix = id;
                           for (const char* name : {"a", "b", "c"}) {
                               const Data::Variant v = in.GetValue(name);
                               mix = (mix * 31 + (PropertySet::IsNullOrEmpty(v) ? 7 : v.ToInt32())) % 1000003;
                           }
                           out.SetValue("r", Data::Variant(static_cast<std::int32_t>(mix)));
                           std::lock_guard lock(orderMutex);
                           order.push_back(id);
                       }));
        std::vector<std::vector<int>> sources(static_cast<std::size_t>(family.nodes));
        std::vector<std::vector<int>> next(static_cast<std::size_t>(family.nodes));
        for (const auto& [u, v] : edges) {
            static const char* const inputs[] = {"a", "b", "c"};
            ASSERT_GE(f.Link(u, v, inputs[sources[static_cast<std::size_t>(v)].size()]), 0);
            sources[static_cast<std::size_t>(v)].push_back(u);
            next[static_cast<std::size_t>(u)].push_back(v);
        }
        // The mixes in id order (every source comes first), and the queue's order.
        std::vector<std::int32_t> expected(static_cast<std::size_t>(family.nodes));
        std::vector<int> pending(static_cast<std::size_t>(family.nodes));
        std::vector<int> queueOrder;
        for (int v = 0; v < family.nodes; ++v) {
            const std::vector<int>& from = sources[static_cast<std::size_t>(v)];
            std::int64_t mix = v;
            for (std::size_t k = 0; k < 3; ++k)
                mix = (mix * 31 + (k < from.size() ? expected[static_cast<std::size_t>(from[k])] : 7)) % 1000003;
            expected[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(mix);
            pending[static_cast<std::size_t>(v)] = static_cast<int>(from.size());
            if (from.empty())
                queueOrder.push_back(v);
        }
        for (std::size_t taken = 0; taken < queueOrder.size(); ++taken)
            for (const int v : next[static_cast<std::size_t>(queueOrder[taken])])
                if (--pending[static_cast<std::size_t>(v)] == 0)
                    queueOrder.push_back(v);
        std::vector<int> outputs;
        for (int id = 0; id < family.nodes; ++id)
            if (next[static_cast<std::size_t>(id)].empty())
                outputs.push_back(id);
        for (const bool pool : {false, true, false}) {
            f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, pool);
            f.graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
            order.clear();
            ASSERT_EQ(f.Run(outputs).Value(), 1U);
            for (int id = 0; id < family.nodes; ++id)
                ASSERT_EQ(f.graph->GetNode(id)->nodeBase->outputs.GetValue("r").ToInt32(),
                          expected[static_cast<std::size_t>(id)])
                    << id << (pool ? " on the pool" : "");
            if (!pool)
                EXPECT_EQ(order, queueOrder);
            else
                EXPECT_EQ(order.size(), queueOrder.size());
        }
    }
}

// Many random DAGs on the pool, a node in seven busy for 30 us (so the runs after the first
// hand nodes between workers, not only the first, which knows no node's time): in every run
// each node runs exactly once, and only after every node that feeds it has finished, all
// before the completion callback.
TEST(NodeGraphTest, RandomGraphsOnThePoolRunEachNodeOnceAfterItsSources) {
    for (unsigned seed = 11; seed < 23; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const int count = 120 + static_cast<int>(seed % 4) * 60;
        const std::vector<std::pair<int, int>> edges = RandomDag(seed, count, seed % 2 == 0 ? 0 : 12);
        std::atomic<int> clock{0};
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        std::vector<int> started(static_cast<std::size_t>(count));
        std::vector<int> finished(static_cast<std::size_t>(count));
        Fixture f;
        f.graph->SetThreadCount(4 + static_cast<int>(seed % 3) * 2);
        for (int id = 0; id < count; ++id) {
            const bool busy = (id * 7 + static_cast<int>(seed)) % 7 == 0;
            f.Add(Base("Node", 12, Ints({"a", "b", "c"}), [&, id, busy](Data::Properties, Data::Properties out) {
                const auto at = static_cast<std::size_t>(id);
                started[at] = clock.fetch_add(1);
                runs[at].fetch_add(1);
                if (busy) {
                    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(30);
                    while (std::chrono::steady_clock::now() < until) {
                    }
                }
                out.SetValue("r", Data::Variant(id));
                finished[at] = clock.fetch_add(1);
            }));
        }
        std::vector<int> taken(static_cast<std::size_t>(count));
        std::vector<bool> followed(static_cast<std::size_t>(count));
        for (const auto& [u, v] : edges) {
            static const char* const inputs[] = {"a", "b", "c"};
            ASSERT_GE(f.Link(u, v, inputs[taken[static_cast<std::size_t>(v)]++]), 0);
            followed[static_cast<std::size_t>(u)] = true;
        }
        std::vector<int> outputs;
        for (int id = 0; id < count; ++id)
            if (!followed[static_cast<std::size_t>(id)])
                outputs.push_back(id);
        f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, true);
        f.graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
        for (int run = 0; run < 4; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            for (std::atomic<int>& each : runs)
                each.store(0);
            ASSERT_EQ(f.Run(outputs).Value(), 1U);
            for (int id = 0; id < count; ++id)
                ASSERT_EQ(runs[static_cast<std::size_t>(id)].load(), 1) << id;
            for (const auto& [u, v] : edges)
                ASSERT_LT(finished[static_cast<std::size_t>(u)], started[static_cast<std::size_t>(v)])
                    << u << " -> " << v;
        }
    }
}

// A node given another input set between runs: its edges' values are converted to the
// new set's types, and a required input the new set adds stops the node.
TEST(NodeGraphTest, AnInputSetReplacedBetweenRunsIsReadAnew) {
    Fixture f;
    f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, false);
    f.Add(Base("Five", 9, Data::Properties(),
               [](Data::Properties, Data::Properties out) { out.SetValue("r", Data::Variant(5)); }));
    std::string seen;
    f.Add(Base("Show", 10, Ints({"a"}), [&seen](Data::Properties in, Data::Properties) {
        const Data::Variant v = in.GetValue("a");
        seen = std::to_string(static_cast<int>(v.GetType())) + ":" + v.ToString();
    }));
    ASSERT_GE(f.Link(0, 1), 0);
    ASSERT_EQ(f.Run({1}).Value(), 1U);
    EXPECT_EQ(seen, std::to_string(static_cast<int>(ValueType::Int32)) + ":5");

    Data::Properties doubles;
    doubles.RegisterProperty("a", "", ValueType::Double, "int", "int", false);
    f.graph->GetNode(1)->nodeBase->SetInputs(doubles);
    ASSERT_EQ(f.Run({1}).Value(), 1U);
    EXPECT_EQ(seen.substr(0, seen.find(':')), std::to_string(static_cast<int>(ValueType::Double)));

    Data::Properties needsMore = Ints({"a"});
    needsMore.RegisterProperty("b", "", ValueType::Int32, "int", "int", true);
    f.graph->GetNode(1)->nodeBase->SetInputs(needsMore);
    seen.clear();
    EXPECT_EQ(f.Run({1}).Value(), 3U);
    EXPECT_EQ(seen, "");
    EXPECT_EQ(f.LastError(), "[NODE GRAPH] Execution of Node Show is missing b.");
}

// The node's own input set loses and gains names between runs: the edge's value still goes
// to the input of its name, not to the place that name had before.
TEST(NodeGraphTest, AnInputSetWhoseNamesMovedBetweenRunsGetsTheValueByName) {
    Fixture f;
    f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, false);
    f.Add(Base("Five", 9, Data::Properties(),
               [](Data::Properties, Data::Properties out) { out.SetValue("r", Data::Variant(5)); }));
    std::string seen;
    f.Add(Base("Show", 10, Ints({"x", "a"}), [&seen](Data::Properties in, Data::Properties) {
        seen = in.GetValue("a").ToString() + (Data::Structures::IsNullOrEmpty(in.GetValue("x")) ? ",empty" : ",set");
    }));
    ASSERT_GE(f.Link(0, 1), 0);
    ASSERT_EQ(f.Run({1}).Value(), 1U);
    EXPECT_EQ(seen, "5,empty");

    auto* inputs =
        dynamic_cast<Data::Interfaces::IProperties1*>(f.graph->GetNode(1)->nodeBase->inputs.GetInterface().GetRaw());
    ASSERT_NE(inputs, nullptr);
    ASSERT_TRUE(inputs->Remove("x", nullptr));
    ASSERT_TRUE(
        inputs->RegisterProperty("x", "", static_cast<std::int32_t>(ValueType::Int32), "int", "int", false, nullptr));
    ASSERT_EQ(f.Run({1}).Value(), 1U);
    EXPECT_EQ(seen, "5,empty");
}

// A run on the pool, then one without it, then the caller lets the graph go while the
// pool's task of the first run still holds it: the graph ends on the pool's thread, which
// it must still know as one of its pool's (or it would join that thread from itself).
TEST(NodeGraphTest, AGraphThatRanWithoutThePoolMayStillEndOnAPoolThread) {
    auto sentinel = std::make_shared<Sentinel>();
    std::future<void> gone = sentinel->gone.get_future();
    Fixture f;
    // Two roots: the caller runs the first, which waits until a pool thread runs the
    // second; that one is still running when the caller asks for the callback, which then
    // runs on the pool.
    std::promise<void> slowStarted;
    std::shared_future<void> started = slowStarted.get_future().share();
    f.Add(Base("Hold", 7, Data::Properties(),
               [held = std::move(sentinel), started](Data::Properties, Data::Properties out) {
                   started.wait_for(std::chrono::seconds(20));
                   out.SetValue("r", Data::Variant(1));
               }));
    std::atomic<bool> ranOnce{false};
    f.Add(Base("Slow", 11, Data::Properties(), [&slowStarted, &ranOnce](Data::Properties, Data::Properties out) {
        if (!ranOnce.exchange(true)) {
            slowStarted.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        out.SetValue("r", Data::Variant(2));
    }));
    const int sink = f.Add(Adder());
    f.Link(0, sink, "a");
    f.Link(1, sink, "b");
    f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, true);
    f.graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
    std::promise<StatusFlags> done;
    bool onPool = false;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const std::thread::id caller = std::this_thread::get_id();
    f.graph->Execute({f.graph->GetNode(sink)}, [&, released, caller](StatusFlags status) {
        onPool = std::this_thread::get_id() != caller;
        done.set_value(status);
        if (onPool)
            released.wait();
    });
    EXPECT_EQ(done.get_future().get().Value(), 1U);
    EXPECT_TRUE(onPool);
    f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, false);
    EXPECT_EQ(f.Run({sink}).Value(), 1U);
    f.graph = {};
    release.set_value();
    gone.wait();
}

// The nodes' records are steady-clock nanoseconds within the run, in each node's order:
// its preparation, then its call, which lasts as long as the node sleeps.
TEST(NodeGraphTest, TheNodesRecordsAreSteadyClockReadingsOfTheirRun) {
    const auto steadyNow = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    static constexpr std::int64_t sleep = 3'000'000;
    for (const bool pool : {false, true}) {
        SCOPED_TRACE(pool ? "on the pool" : "on the caller's thread");
        Fixture f;
        f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, pool);
        f.graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
        f.graph->SetThreadCount(3);
        const int sleeper = f.Add(Base("Sleep", 5, Data::Properties(), [](Data::Properties, Data::Properties out) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(sleep));
            out.SetValue("r", Data::Variant(1));
        }));
        // The sleeper fans out to four nodes, which pair up twice into the sink.
        std::vector<int> layer;
        for (int i = 0; i < 4; ++i) {
            layer.push_back(f.Add(Adder()));
            f.Link(sleeper, layer.back());
        }
        while (layer.size() > 1) {
            std::vector<int> next;
            for (std::size_t i = 0; i < layer.size(); i += 2) {
                next.push_back(f.Add(Adder()));
                f.Link(layer[i], next.back(), "a");
                f.Link(layer[i + 1], next.back(), "b");
            }
            layer = next;
        }
        const int sink = layer.front();
        for (int run = 0; run < 3; ++run) {
            const std::int64_t before = steadyNow();
            ASSERT_EQ(f.Run({sink}).Value(), 1U);
            const std::int64_t after = steadyNow();
            // Per node: the preparation's start and end, then the call's.
            std::map<int, std::array<std::int64_t, 4>> readings;
            std::int64_t prepared = 0;
            const Data::Table table = f.graph->GetDeferredStopwatchTable();
            for (std::int64_t i = 0; i < table.GetRowCount(); ++i) {
                const Data::Row row = table.GetRow(i);
                const std::string tag = row.GetValue("Tag").ToString();
                const std::int64_t start = row.GetValue("Start").ToInt64();
                const std::int64_t end = row.GetValue("End").ToInt64();
                if (tag.find("] Prepare Graph") != std::string::npos)
                    prepared = end;
                const std::size_t at = tag.find("[NODE ");
                if (at == std::string::npos)
                    continue;
                const int node = std::stoi(tag.substr(at + 6));
                const bool preparation = tag.find("] Prepare Execution") != std::string::npos;
                readings[node][preparation ? 0 : 2] = start;
                readings[node][preparation ? 1 : 3] = end;
            }
            ASSERT_EQ(readings.size(), f.graph->GetNodeStore().Count());
            EXPECT_LE(before, prepared);
            for (const auto& [node, times] : readings) {
                SCOPED_TRACE(node);
                EXPECT_LE(prepared, times[0]);
                EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
                EXPECT_LE(times[3], after);
            }
            const std::int64_t slept = readings[sleeper][3] - readings[sleeper][2];
            EXPECT_GE(slept, sleep);
            EXPECT_LT(slept, after - before);
        }
    }
}

// The thread a node runs on follows what its call took in the graph's last runs: a node
// found quick (under 2 us in one of its last two runs) runs on the worker that released
// it, as moving it to another processor costs more than it saves. On the third run of a
// root and 400 empty leaves every leaf quick in the two runs before runs on the caller.
TEST(NodeGraphTest, NodesFoundQuickRunOnTheWorkerThatReleasedThem) {
    Fixture f;
    f.graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
    const int root = f.Add(Adder());
    const std::vector<int> leaves = QuickLeaves(f, root, 400);
    // Per leaf, the fewest nanoseconds its call took in the first two runs, and the thread
    // of its call in the third.
    std::map<int, std::int64_t> fewest;
    std::map<int, std::string> threadOf;
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(f.Run(leaves).Value(), 1U);
        for (const std::string& row : Fixture::TagsOf(f.graph->GetDeferredStopwatchTable(), true)) {
            const std::size_t at = row.find("] Quick ");
            if (at == std::string::npos)
                continue;
            const int node = std::stoi(row.substr(row.find("[NODE ") + 6));
            std::istringstream readings(row.substr(at + 8));
            std::int64_t start = 0;
            std::int64_t end = 0;
            readings >> start >> end;
            if (run < 2)
                fewest[node] = fewest.count(node) == 0 ? end - start : std::min(fewest[node], end - start);
            else
                threadOf[node] = row.substr(0, row.find(']') + 1);
        }
    }
    ASSERT_EQ(threadOf.size(), leaves.size());
    // Leaves near the bound are left out: the run measures its own clock's ticks.
    int quick = 0;
    for (const auto& [node, nanoseconds] : fewest)
        if (nanoseconds < 1500) {
            ++quick;
            EXPECT_EQ(threadOf[node], "[THREAD 0]") << node << " took " << nanoseconds << " ns";
        }
    RecordProperty("quick_leaves", quick);
}

// A few nodes just slow among quick ones are not worth the pool: a root, 40 empty leaves and
// one leaf busy for 3 us all run on the caller while the nodes found slow in the two runs
// before took less than 15 us together (a slow machine may find more).
TEST(NodeGraphTest, AFewNodesJustSlowRunWithTheQuickOnesOnTheCaller) {
    Fixture f;
    f.graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
    const int root = f.Add(Adder());
    std::vector<int> leaves = QuickLeaves(f, root, 40);
    leaves.push_back(f.Add(Base("Busy", 6, Ints({"a"}), [](Data::Properties, Data::Properties) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(3);
        while (std::chrono::steady_clock::now() < until) {
        }
    })));
    f.Link(root, leaves.back());
    // Per node, the fewest nanoseconds its call took in the third and fourth runs; the
    // threads of the calls in the fifth.
    std::map<std::string, std::int64_t> fewest;
    std::set<std::string> threads;
    for (int run = 0; run < 5; ++run) {
        ASSERT_EQ(f.Run(leaves).Value(), 1U);
        for (const std::string& row : Fixture::TagsOf(f.graph->GetDeferredStopwatchTable(), true)) {
            const std::size_t at = row.find("[NODE ");
            if (at == std::string::npos || row.find("Prepare Execution") != std::string::npos)
                continue;
            const std::string node = row.substr(at, row.find(']', at) - at + 1);
            std::istringstream readings(row.substr(row.rfind(' ', row.rfind(' ') - 1)));
            std::int64_t start = 0;
            std::int64_t end = 0;
            readings >> start >> end;
            if (run == 2 || run == 3)
                fewest[node] = fewest.count(node) == 0 ? end - start : std::min(fewest[node], end - start);
            else if (run == 4)
                threads.insert(row.substr(0, row.find(']') + 1));
        }
    }
    ASSERT_EQ(fewest.size(), leaves.size() + 1);
    std::int64_t slow = 0;
    for (const auto& [node, nanoseconds] : fewest)
        if (nanoseconds >= 2000)
            slow += nanoseconds;
    EXPECT_GE(slow, 3000) << "the busy leaf was found quick";
    RecordProperty("slow_nanoseconds", static_cast<int>(slow));
    if (slow < 15000) {
        EXPECT_EQ(threads, std::set<std::string>{"[THREAD 0]"});
    }
}

// Nodes found slow fan out over the pool on every run, released by a quick node, and a
// slow node holds up none of the quick ones released beside it: it waits until they
// have all run.
TEST(NodeGraphTest, SlowNodesFanOutOnEveryRunAndHoldUpNoQuickOnes) {
    Fixture f;
    f.graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int mostRunning = 0;
    int quickRan = 0;
    // Each sleeper waits (up to a deadline only a failing run reaches) until eight run at
    // once, and the last until the quick nodes have run as well; then it sleeps 100 us, so
    // that each is slow in every run (one that found eight running at once would return at
    // once, be found quick and stay with the worker that released it).
    const auto sleeper = [&](bool last) {
        return [&, last](Data::Properties, Data::Properties out) {
            std::unique_lock lock(mutex);
            mostRunning = std::max(mostRunning, ++running);
            changed.notify_all();
            if (!changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return mostRunning >= 8 && (!last || quickRan == 50); }))
                throw std::runtime_error("the others never ran");
            --running;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            out.SetValue("r", Data::Variant(1));
        };
    };
    const int root = f.Add(Adder());
    std::vector<int> outputs;
    for (int i = 0; i < 16; ++i) {
        outputs.push_back(f.Add(Base("Sleep", 4, Ints({"a"}), sleeper(i == 15))));
        f.Link(root, outputs.back());
    }
    for (int i = 0; i < 50; ++i) {
        outputs.push_back(f.Add(Base("Quick", 3, Ints({"a"}), [&](Data::Properties, Data::Properties) {
            std::lock_guard lock(mutex);
            ++quickRan;
            changed.notify_all();
        })));
        f.Link(root, outputs.back());
    }
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        mostRunning = 0;
        quickRan = 0;
        EXPECT_EQ(f.Run(outputs).Value(), 1U) << f.LastError();
        EXPECT_GE(mostRunning, 8);
        EXPECT_EQ(quickRan, 50);
    }
}

// A node that fails on the pool stops the nodes that follow it and no others, on every run:
// the first (nothing known of the calls yet) and those after the graph found every node
// quick, which run them on the caller alone.
TEST(NodeGraphTest, AFailingNodeOnThePoolStopsOnlyTheNodesAfterIt) {
    Fixture f;
    f.graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
    f.graph->SetOptimization(NodeGraphOptimizations::CacheComputations, false);
    bool failing = false;
    const int root = f.Add(Adder());
    const int flaky = f.Add(Base("Flaky", 2, Ints({"a"}), [&](Data::Properties, Data::Properties out) {
        if (failing)
            throw std::runtime_error("boom");
        out.SetValue("r", Data::Variant(1));
    }));
    f.Link(root, flaky);
    const int after = f.Add(Adder());
    const int last = f.Add(Adder());
    f.Link(flaky, after);
    f.Link(after, last);
    std::vector<int> others;
    for (int i = 0; i < 30; ++i) {
        others.push_back(f.Add(Adder()));
        f.Link(root, others.back());
    }
    // Fed by a node after the failing one and by one beside it.
    const int joined = f.Add(Adder());
    f.Link(after, joined, "a");
    f.Link(others[0], joined, "b");
    std::vector<int> outputs{last, joined};
    outputs.insert(outputs.end(), others.begin() + 1, others.end());

    std::uint32_t failedRun = 0;
    for (const bool fail : {true, false, false, false, true, false, true}) {
        failing = fail;
        const std::uint32_t status = f.Run(outputs).Value();
        SCOPED_TRACE(std::string(fail ? "failing" : "passing") + " run, status " + std::to_string(status));
        for (const int id : others)
            EXPECT_EQ(f.graph->GetNode(id)->GetStatus(), 1) << id;
        EXPECT_EQ(f.graph->GetNode(root)->GetStatus(), 1);
        if (!fail) {
            EXPECT_EQ(status, 1U);
            for (const int id : {flaky, after, last, joined})
                EXPECT_EQ(f.graph->GetNode(id)->GetStatus(), 1) << id;
            continue;
        }
        EXPECT_TRUE(StatusFlags(status).Has(ExecutionStatus::Crashed));
        EXPECT_EQ(status, failedRun == 0 ? status : failedRun);
        failedRun = status;
        EXPECT_EQ(f.graph->GetNode(flaky)->GetStatus(), static_cast<std::int32_t>(ExecutionStatus::Crashed));
        // Not run, nor prepared: no record names them.
        const std::vector<std::string> tags = f.Tags();
        for (const int id : {after, last, joined}) {
            EXPECT_EQ(f.graph->GetNode(id)->GetStatus(), 0) << id;
            const std::string node = "[NODE " + std::to_string(id) + "]";
            EXPECT_FALSE(std::any_of(tags.begin(), tags.end(), [&](const std::string& tag) {
                return tag.find(node) != std::string::npos;
            })) << node;
        }
        EXPECT_NE(f.LastError().find("Flaky"), std::string::npos) << f.LastError();
    }
}

namespace {

// An object that counts the copies alive, for values handed along edges.
class CountedValue final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    explicit CountedValue(std::atomic<int>& alive) : m_alive(alive) { ++m_alive; }
    ~CountedValue() override { --m_alive; }

private:
    std::atomic<int>& m_alive;
};

Data::Properties Objects(const std::vector<std::string>& names) {
    Data::Properties set;
    for (const std::string& name : names)
        set.RegisterProperty(name, "", ValueType::IObject, "struct Core::IObject", "struct Core::IObject", false);
    return set;
}

} // namespace

// The values a run leaves on its way between nodes go with the run: once the callback ran,
// an object a node put out lives only in the nodes' own sets, whether its one reader took
// it, two read it, or its reader stopped at a missing input before reading it, on the
// caller and on the pool, run after run.
TEST(NodeGraphTest, ARunKeepsNoValueItHandedAlongAfterItsEnd) {
    for (const bool pool : {false, true}) {
        SCOPED_TRACE(pool ? "on the pool" : "on the caller");
        Fixture f;
        f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, pool);
        f.graph->SetOptimization(NodeGraphOptimizations::CacheComputations, false);
        std::atomic<int> alive{0};
        const NodeBase maker = MakeBuiltInNodeBase(
            "Maker", Id(10), Data::Properties(), Objects({"r"}), "", {},
            [&](Data::Properties, Data::Properties out) {
                out.SetValue("r", Data::Variant(Core::Ptr<Core::IObject>(Core::MakeObject<CountedValue>(alive))));
            },
            Data::Properties());
        const NodeBase reader = MakeBuiltInNodeBase(
            "Reader", Id(11), Objects({"a"}), Objects({"r"}), "", {},
            [](const Data::Properties&, const Data::Properties&) {}, Data::Properties());
        Data::Properties needs = Objects({"a"});
        needs.RegisterProperty("x", "", ValueType::Int32, "int", "int", true);
        const NodeBase needy = MakeBuiltInNodeBase(
            "Needy", Id(12), needs, Objects({"r"}), "", {}, [](const Data::Properties&, const Data::Properties&) {},
            Data::Properties());
        // One reader (then a chain on), two readers, and a reader that never reads.
        const int once = f.Add(maker);
        const int first = f.Add(reader);
        const int second = f.Add(reader);
        f.Link(once, first);
        f.Link(first, second);
        const int twice = f.Add(maker);
        const int left = f.Add(reader);
        const int right = f.Add(reader);
        f.Link(twice, left);
        f.Link(twice, right);
        const int unread = f.Add(maker);
        const int stopped = f.Add(needy);
        f.Link(unread, stopped);
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const StatusFlags status = f.Run({second, left, right, stopped});
            EXPECT_EQ(status.Value(), static_cast<std::uint32_t>(ExecutionStatus::Success) |
                                          static_cast<std::uint32_t>(ExecutionStatus::MissingInput));
            EXPECT_EQ(f.graph->GetNode(stopped)->GetStatus(), static_cast<std::int32_t>(ExecutionStatus::MissingInput));
            EXPECT_EQ(alive.load(), 3);
            // What the sets hold goes, as when the values' module unloads: nothing else
            // may keep the objects.
            for (const int id : {once, first, second, twice, left, right, unread, stopped}) {
                const NodeBase& base = f.graph->GetNode(id)->nodeBase;
                PropertySet::SetRawValue(base->outputs, "r", Data::Variant());
                if (id != once && id != twice && id != unread)
                    PropertySet::SetRawValue(base->inputs, "a", Data::Variant());
            }
            EXPECT_EQ(alive.load(), 0);
        }
    }
}
