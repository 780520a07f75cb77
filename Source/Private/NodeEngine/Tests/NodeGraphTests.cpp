// Graph stores, validation and components, graph documents, execution on a thread pool,
// telemetry, and the node engine through its exports.

#include <ZR/Core/Exports.h>
#include <ZR/NodeEngine/IndexedStore.h>
#include <ZR/NodeEngine/NodeGraph.h>
#include <ZR/NodeEngine/PropertySet.h>

#include "GraphFixture.h"
#include "NodeEngine/NodeEngineImpl.h"

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Data/ExportsTableConversion.h>
#include <Data/Interfaces/ITable.h>
#include <Data/JsonDocument.h>
#include <Data/String.h>
#include <Outside/System/ThreadContext.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

using namespace ZR::NodeEngine;
using namespace GraphTesting;
using Data::Structures::ValueType;

namespace {

// Collects log lines while it lives.
class Lines {
public:
    // The hook goes in before the store is emptied, so lines logged between the two steps are
    // dropped as well and the object starts with none. The store is shared by all objects of this
    // type: creating a second one while the first lives empties what the first had gathered.
    Lines() {
        Platform::Logger::InstallLogFrontEnd();
        m_previous = Platform::Logger::SetLogHook(&Hook);
        std::lock_guard lock(Mutex());
        Store().clear();
    }
    // Puts back the hook found at construction, so objects whose lifetimes overlap must end in the
    // reverse of the order they began. The gathered lines stay in the static store until the next
    // object clears them.
    ~Lines() { Platform::Logger::SetLogHook(m_previous); }
    // A copy would put the previous hook back a second time, possibly over one installed since.
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;

    // The level must match exactly, while the text matches on a part of it. The lock is needed
    // because nodes on pool threads may log while a test searches.
    static bool Has(int level, const std::string& part) {
        std::lock_guard lock(Mutex());
        for (const auto& [l, t] : Store())
            if (l == level && t.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Returns a copy of the first match, since a reference into the store could dangle once the
    // lock is gone and another line makes the vector grow. With no match it returns an empty
    // string, in which a search for a non-empty part fails, so the callers' npos checks fail too.
    static std::string Find(int level, const std::string& part) {
        std::lock_guard lock(Mutex());
        for (const auto& [l, t] : Store())
            if (l == level && t.find(part) != std::string::npos)
                return t;
        return {};
    }
    // Counts lines, not occurrences: a line that holds the part twice adds one.
    static int Count(int level, const std::string& part) {
        std::lock_guard lock(Mutex());
        int count = 0;
        for (const auto& [l, t] : Store())
            count += (l == level && t.find(part) != std::string::npos) ? 1 : 0;
        return count;
    }

private:
    // The hook is a plain function pointer with no place for an object's address, so what it
    // writes to has to be static. Statics inside functions are built on first use, and C++ makes
    // that first use work from several threads at once.
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::pair<int, std::string>>& Store() {
        static std::vector<std::pair<int, std::string>> lines;
        return lines;
    }
    // Runs on whichever thread logs. The message is copied into a string, so the entry does not
    // depend on the caller's buffer. Nothing in here, nor in the searches that hold the same
    // mutex, may log: the mutex isn't recursive and the thread would lock it twice.
    static void Hook(std::int32_t level, const char*, const char*, std::int32_t, const char* message) {
        std::lock_guard lock(Mutex());
        Store().emplace_back(level, message);
    }
    Platform::Logger::LogHook m_previous = nullptr;
};

// Levels as the hook receives them; the searches compare them for equality, so a message logged at
// a neighbouring level isn't found.
constexpr int Info = 4;
constexpr int Warn = 5;
constexpr int Error = 6;

} // namespace

TEST(IndexedStoreTest, IdsAreTheLowestUnusedAndTopRunsCollapse) {
    UnorderedIndexedStore<int> store;
    EXPECT_EQ(store.Add(10), 0);
    EXPECT_EQ(store.Add(11), 1);
    EXPECT_EQ(store.Add(12), 2);
    EXPECT_TRUE(store.Remove(1));
    EXPECT_TRUE(store.Remove(2));
    EXPECT_FALSE(store.Remove(2));
    // After 1 and 2 are removed the set holds 1 alone: the highest id isn't kept as a gap, yet it
    // is the next one given once the gap is filled. The two adds below therefore get 1, then 2.
    EXPECT_EQ(store.freeIds, (std::set<int>{1}));
    EXPECT_EQ(store.Add(20), 1);
    EXPECT_EQ(store.Add(21), 2);
    // Id 7 was never given out: At throws for it, while GetOr hands back the caller's fallback.
    EXPECT_THROW(store.At(7), std::out_of_range);
    EXPECT_EQ(store.GetOr(7, -1), -1);
    // Clearing also starts the numbering again: the next add gets 0, not 3.
    store.Clear();
    EXPECT_TRUE(store.IsEmpty());
    EXPECT_EQ(store.Add(1), 0);
}

TEST(NodeGraphTest, LatticeValidatesRunsAndSumsAlongItsEdges) {
    Fixture f;
    // 60 rows of 2 nodes; each node takes both nodes of the row above.
    constexpr int rows = 60;
    // The edges below compute node ids from rows and columns, which holds only while ids are given
    // in the order of adding, from 0.
    for (int i = 0; i < rows * 2; ++i)
        EXPECT_EQ(f.Add(Adder()), i);
    for (int row = 1; row < rows; ++row)
        for (int column = 0; column < 2; ++column) {
            // Node 2, the first of row 1, takes node 0 on a and node 1 on b. Each row doubles the
            // number of paths from the top, so a node of the last row is reached from one top node
            // by 2^58 of them: a validation or run that walked path by path, not node by node,
            // would not end.
            const int v = row * 2 + column;
            EXPECT_GE(f.Link((row - 1) * 2, v, "a"), 0);
            EXPECT_GE(f.Link((row - 1) * 2 + 1, v, "b"), 0);
        }
    EXPECT_EQ(f.graph->Validate()->GetCode(), 0);
    EXPECT_TRUE(f.graph->IsAcyclic());
    EXPECT_EQ(f.graph->DescribeCycle(), "");
    for (const bool pool : {false, true}) {
        f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, pool);
        f.graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
        // The outputs are nodes 118 and 119, the last row. Both depend on all the rows above, so
        // the loop below can expect status 1 of each node in the graph.
        EXPECT_EQ(f.Run({rows * 2 - 2, rows * 2 - 1}).Value(), 1U);
        // Row k holds 2^k * 2 - 1: each node is 1 + twice the row above.
        EXPECT_EQ(f.graph->GetNode(9)->nodeBase->outputs.GetValue("r").ToInt32(), 31);
        // Status 1 is that of a node that ran and succeeded. Node 9 above sits in row 4, so its
        // sum is 2^4 * 2 - 1 = 31; by row 30 the formula reaches 2^31 - 1, the largest Int32, so
        // rows below that can't be checked this way.
        for (const auto& [id, node] : f.graph->GetNodes())
            EXPECT_EQ(node->GetStatus(), 1) << id;
    }
}

TEST(NodeGraphTest, TheLastReferenceMayGoOnAPoolThread) {
    // The caller lets the graph go in its completion callback: the pool's task then holds
    // the last reference and the graph ends on the pool's thread.
    auto sentinel = std::make_shared<Sentinel>();
    // The future has to be taken before the sentinel is moved into the node's function, which
    // leaves this pointer null. The move also matters: a copy kept here would hold the sentinel
    // alive and the wait at the end would never return.
    std::future<void> gone = sentinel->gone.get_future();
    Fixture f;
    f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, true);
    f.Add(Base("Hold", 7, Data::Properties(), [held = std::move(sentinel)](Data::Properties, Data::Properties out) {
        out.SetValue("r", Data::Variant(1));
    }));
    std::promise<StatusFlags> done;
    f.graph->Execute({f.graph->GetNode(0)}, [&](StatusFlags status) {
        // The reference goes before the promise is set. The other way round, the test's thread
        // could go on and leave its scope while this callback still touches the fixture.
        f.graph = {};
        done.set_value(status);
    });
    EXPECT_EQ(done.get_future().get().Value(), 1U);
    // Nothing in the test fulfils this promise, so it is up to the sentinel owned by the node's
    // function. The wait ends once the graph has let go of that node, on whatever thread this
    // happens.
    gone.wait();
}

TEST(NodeGraphTest, CyclesAreReportedWithTheirTraceAndNothingRuns) {
    Lines lines;
    Fixture f;
    f.Add(Adder());
    f.Add(Adder());
    f.Add(Adder());
    // Node 0 leads into the cycle of 1 and 2 without being part of it, so the description below
    // names 1 and 2 alone, and the trace shows node 1 again at its end to close the circle.
    f.Link(0, 1);
    f.Link(1, 2);
    f.Link(2, 1);
    const auto error = f.graph->Validate();
    EXPECT_EQ(error->GetCode(), 16);
    EXPECT_STREQ(error->GetMessage(), "Cyclic Dependency");
    EXPECT_EQ(f.graph->DescribeCycle(), "1 (Add), 2 (Add)");
    EXPECT_NE(Lines::Find(Info, "[NODE GRAPH] Stack Trace: \n")
                  .find("----- Call Node 1 (Name = Add).\n|     Call Node 2 (Name = Add).\n----> Call Node 1 (Name = "
                        "Add).\n"),
              std::string::npos);
    // The status is 16 alone, without the 1 that a run with some successful node carries. Node 0
    // has no unmet input and could have run, but its status stays 0 because the cycle is found
    // before any node starts.
    const StatusFlags status = f.Run({2});
    EXPECT_EQ(status.Value(), 16U);
    EXPECT_EQ(GetStatusText(status), "Cyclic dependency!");
    EXPECT_EQ(f.graph->GetNode(0)->GetStatus(), 0);

    // An edge from a node to itself is the shortest cycle and gets the same code.
    Fixture self;
    self.Add(Adder());
    self.Link(0, 0);
    EXPECT_EQ(self.graph->Validate()->GetCode(), 16);
}

// A run keeps what it derived from the structure for the next one: every added node or
// edge must be seen by the run after it.
TEST(NodeGraphTest, RunsAfterAChangeOfStructureSeeTheNewStructure) {
    Lines lines;
    Fixture f;
    f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, false);
    f.graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
    // With the cache off, a node whose inputs did not change runs again, so the record counts
    // below depend on the structure alone.
    f.graph->SetOptimization(NodeGraphOptimizations::CacheComputations, false);
    const auto result = [&](int id) {
        return PropertySet::GetValue(f.graph->GetNode(id)->nodeBase->outputs, "r").ToInt32();
    };
    f.Add(Adder());
    f.Add(Adder());
    f.Link(0, 1);
    // An Adder with no inputs gives 1 and otherwise adds 1 to their sum, so node 1 gives 1 + 1 =
    // 2.
    ASSERT_EQ(f.Run({1}).Value(), 1U);
    EXPECT_EQ(result(1), 2);
    // The nodes' records of the last run (the graph's own records gather run by run).
    const auto nodeTags = [&] {
        // These tags come without their times, which is why the lists of two separate runs can be
        // compared for equality further down.
        std::vector<std::string> tags;
        for (std::string& tag : f.Tags())
            if (tag.find("[NODE ") != std::string::npos)
                tags.push_back(std::move(tag));
        return tags;
    };
    const std::vector<std::string> first = nodeTags();
    // Two nodes with two records each: one for the preparation, one for the call.
    EXPECT_EQ(first.size(), 4U);
    // The same run again: the same records, none left over from the first.
    ASSERT_EQ(f.Run({1}).Value(), 1U);
    EXPECT_EQ(nodeTags(), first);

    // A new node and edge: the same output now needs three nodes.
    f.Add(Adder());
    f.Link(2, 1, "b");
    // Node 2 feeds the free input b of node 1, which now gives 1 + 1 + 1 = 3. A run that still
    // used the kept order of two nodes would leave node 2 at status 0 and the sum at 2. The third
    // node adds two records.
    ASSERT_EQ(f.Run({1}).Value(), 1U);
    EXPECT_EQ(result(2), 1);
    EXPECT_EQ(result(1), 3);
    EXPECT_EQ(f.graph->GetNode(2)->GetStatus(), 1);
    EXPECT_EQ(nodeTags().size(), first.size() + 2);

    // An edge that closes a cycle: refused on every run, each with its trace.
    f.Link(1, 0, "b");
    // The second refusal matters as much as the first: the structure did not change in between,
    // and a kept result must neither let the run through nor swallow its trace. The count of two
    // holds because creating the line collector emptied the store.
    EXPECT_EQ(f.Run({1}).Value(), 16U);
    EXPECT_EQ(f.Run({1}).Value(), 16U);
    EXPECT_EQ(Lines::Count(Info, "[NODE GRAPH] Stack Trace"), 2);
}

// Runs of the same structure for other outputs, or the same outputs again, run what
// those outputs need.
TEST(NodeGraphTest, EachRunRunsWhatItsOutputsNeed) {
    Fixture f;
    f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, false);
    f.graph->SetOptimization(NodeGraphOptimizations::CacheComputations, false);
    for (int i = 0; i < 4; ++i)
        f.Add(Adder());
    f.Link(0, 1);
    f.Link(2, 3);
    // One digit per node in id order: "1100" means that nodes 0 and 1 ran and that 2 and 3 did
    // not.
    const auto ran = [&] {
        std::string statuses;
        for (int id = 0; id < 4; ++id)
            statuses += std::to_string(f.graph->GetNode(id)->GetStatus());
        return statuses;
    };
    // The graph is two separate pairs, 0 to 1 and 2 to 3. Going from {1} to {3} must turn "1100"
    // into "0011", so a node left out of a run loses the status of the run before. {1, 3} and {3,
    // 1} ask for the same nodes in another order, and the last entry returns to a choice made
    // several runs earlier.
    const std::pair<std::vector<int>, std::string> runs[] = {
        {{1}, "1100"}, {{1}, "1100"}, {{3}, "0011"}, {{1, 3}, "1111"}, {{0}, "1000"}, {{3, 1}, "1111"}, {{1}, "1100"},
    };
    for (const auto& [outputs, statuses] : runs) {
        ASSERT_EQ(f.Run(outputs).Value(), 1U);
        EXPECT_EQ(ran(), statuses) << outputs.size() << " outputs from " << outputs.front();
    }
}

// The stopwatch table of a run shows that run to whoever holds it, read before or after
// later runs, a failed run or the graph's end.
TEST(NodeGraphTest, StopwatchTablesKeepTheirRunWhoeverHoldsThem) {
    for (const bool pool : {false, true}) {
        SCOPED_TRACE(pool ? "on the pool" : "on the caller's thread");
        Fixture f;
        f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, pool);
        f.graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
        f.graph->SetOptimization(NodeGraphOptimizations::CacheComputations, false);
        f.graph->SetThreadCount(2);
        for (int i = 0; i < 3; ++i)
            f.Add(Adder());
        f.Link(0, 1);
        f.Link(1, 2);
        // Both helpers include the start and end readings in the text, so two runs of the same
        // nodes give different lists. One reads the graph's records as they are now, the other
        // reads a table.
        const auto now = [&] { return Fixture::TagsOf(f.graph->SaveThreadStopwatches(), true); };
        const auto rows = [](const Data::Table& table) { return Fixture::TagsOf(table, true); };

        // Held unread across the next run.
        ASSERT_EQ(f.Run({2}).Value(), 1U);
        const std::vector<std::string> first = now();
        // The table is taken here but its rows are first read after the next run, so it passes
        // only if it holds on to the first run's records instead of looking them up in the graph
        // when read.
        const Data::Table firstTable = f.graph->GetDeferredStopwatchTable();
        ASSERT_EQ(f.Run({2}).Value(), 1U);
        const std::vector<std::string> second = now();
        EXPECT_EQ(rows(firstTable), first);
        EXPECT_EQ(rows(f.graph->GetDeferredStopwatchTable()), second);
        // The graph's own records of both runs, the nodes' of the second only.
        const auto count = [](const std::vector<std::string>& tags, const std::string& part) {
            return std::count_if(tags.begin(), tags.end(),
                                 [&](const std::string& tag) { return tag.find(part) != std::string::npos; });
        };
        // Graph-level records gather over the runs, hence two of these, while the three node
        // preparations are those of the latest run.
        EXPECT_EQ(count(second, "] Prepare Graph "), 2);
        EXPECT_EQ(count(second, "] Prepare Execution "), 3);
        EXPECT_EQ(count(first, "] Prepare Execution "), 3);
        // Compares as many rows of the second list as the first one has. They differ because the
        // node records were replaced by those of the second run, with new readings.
        EXPECT_NE(first, std::vector<std::string>(second.begin(), second.begin() + first.size()));

        // Runs nobody read the table of, then one that is read.
        ASSERT_EQ(f.Run({2}).Value(), 1U);
        ASSERT_EQ(f.Run({2}).Value(), 1U);
        EXPECT_EQ(rows(f.graph->GetDeferredStopwatchTable()), now());
        const std::vector<std::string> fourth = now();

        // A run refused for an unknown output keeps the last finished run's table.
        StatusFlags lost;
        // A node made by CreateNode and never added belongs to no graph, so it can't be an output
        // of this one. The callback has run by the time Execute returns here, as the status is
        // read without a wait.
        f.graph->Execute({CreateNode(Adder())}, [&](StatusFlags s) { lost = s; });
        EXPECT_EQ(lost.Value(), 32U);
        EXPECT_EQ(rows(f.graph->GetDeferredStopwatchTable()), fourth);

        // Held past the graph's end.
        ASSERT_EQ(f.Run({2}).Value(), 1U);
        const std::vector<std::string> last = now();
        const Data::Table lastTable = f.graph->GetDeferredStopwatchTable();
        // Releases the graph while two tables are still held: one from its last run and one from
        // the very first. Both must still give their rows.
        f.graph = {};
        EXPECT_EQ(rows(lastTable), last);
        EXPECT_EQ(rows(firstTable), first);
    }
}

// The graph drops its oldest records at its limit: the last table keeps all of its own.
TEST(NodeGraphTest, TheStopwatchTableKeepsTheRecordsTheGraphDrops) {
    Fixture f;
    f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, false);
    f.graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
    f.Add(Adder());
    // One graph-level record a run without the pool.
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(f.Run({0}).Value(), 1U);
    const std::vector<std::string> before = Fixture::TagsOf(f.graph->SaveThreadStopwatches(), true);
    // The 10,000 graph-level records, one per run, and the two records of node 0 from the last
    // run, its preparation and its call.
    ASSERT_EQ(before.size(), 10002U);
    // A run refused after its record dropped the oldest: the table still shows them.
    StatusFlags lost;
    // This run adds graph-level record 10,001, which makes the graph drop its oldest, and is then
    // refused. It has no finished table of its own, so the table asked for next is still the one
    // of the run before, with all 10,002 rows.
    f.graph->Execute({CreateNode(Adder())}, [&](StatusFlags s) { lost = s; });
    ASSERT_EQ(lost.Value(), 32U);
    EXPECT_TRUE(Fixture::TagsOf(f.graph->GetDeferredStopwatchTable(), true) == before);
    // Half of the 10,000 kept, then one record of each of the two later runs.
    ASSERT_EQ(f.Run({0}).Value(), 1U);
    // 5,000 old records kept, one from the refused run, one from this run and two of node 0 give
    // 5,004. The refused run adds no node records, since no node started in it.
    EXPECT_EQ(f.graph->GetDeferredStopwatchTable().GetRowCount(), 5002 + 2);
}

TEST(NodeGraphTest, EdgesNeedNodesOfTheGraphAndComponentsFitRepeatedOutputs) {
    Fixture f;
    f.Add(Adder());
    Fixture other;
    other.Add(Adder());
    // Both nodes have id 0, each in its own graph, so comparing ids or checking that an id exists
    // is not enough to tell that this one is foreign.
    const Node foreign = other.graph->GetNode(0);
    const Node own = f.graph->GetNode(0);
    EXPECT_EQ(f.graph->AddEdge(foreign, own, foreign->FindTerminal("r", TerminalKind::Output),
                               own->FindTerminal("a", TerminalKind::Input)),
              -1);
    // A refused edge must leave no mark on the terminals; a flag left set would show an input as
    // fed by an edge that isn't there.
    EXPECT_FALSE(own->FindTerminal("a", TerminalKind::Input)->connected);
    // More requested outputs than nodes.
    const auto components = f.graph->GetComponents({0, 0, 0});
    ASSERT_EQ(components.size(), 1U);
    // Three requests for the same node give one component that lists it once, and the run below
    // accepts the repetition too.
    EXPECT_EQ(components[0], (std::vector<int>{0}));
    EXPECT_EQ(f.Run({0, 0, 0}).Value(), 1U);

    Fixture two;
    for (int i = 0; i < 5; ++i)
        two.Add(Adder());
    two.Link(0, 1);
    two.Link(0, 2);
    two.Link(3, 4);
    const auto parts = two.graph->GetComponents({1, 2, 4});
    // Nodes 1 and 2 have no edge between them but share the source 0, so they fall into one
    // component; 3 and 4 form the other. The sources come along although only 1, 2 and 4 were
    // asked for.
    EXPECT_EQ(parts, (std::vector<std::vector<int>>{{0, 1, 2}, {3, 4}}));
    // No outputs give one empty component, not an empty list, so a caller can't take the number of
    // components as a sign that there is work.
    EXPECT_EQ(two.graph->GetComponents({}), (std::vector<std::vector<int>>{{}}));
}

TEST(NodeGraphTest, FailuresStopDownstreamAndSetStatusAndLastError) {
    Lines lines;
    Fixture f;
    f.graph->SetVerbosity(1);
    f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, false);
    f.graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
    f.Add(Adder());
    f.Add(
        Base("Thrower", 2, Ints({"a"}), [](Data::Properties, Data::Properties) { throw std::runtime_error("boom"); }));
    f.Add(Adder());
    f.Link(0, 1);
    f.Link(1, 2);
    const StatusFlags status = f.Run({2});
    // The flags add up over the nodes: 1 from node 0, which succeeded, and 4 from node 1, which
    // threw, give 5. Node 2 adds nothing, as it was not started, and its own status stays 0.
    EXPECT_EQ(status.Value(), 5U);
    EXPECT_EQ(GetStatusText(status), "Some node crashed internally.");
    EXPECT_EQ(f.graph->GetNode(1)->GetStatus(), 4);
    EXPECT_EQ(f.graph->GetNode(2)->GetStatus(), 0);
    EXPECT_EQ(f.LastError(), "[NODE GRAPH] Node Thrower failed. Error: boom.");
    EXPECT_TRUE(Lines::Has(Info, "[NODE GRAPH] Node Thrower crashed."));
    // The record of the node that never ran keeps its end at 0.
    bool open = false;
    for (std::int64_t i = 0; i < f.graph->GetDeferredStopwatchTable().GetRowCount(); ++i) {
        const Data::Row row = f.graph->GetDeferredStopwatchTable().GetRow(i);
        // This is the call record of the node that threw, told from its preparation by the missing
        // "Prepare Execution". It was opened before the call, and its end is still 0.
        if (row.GetValue("Tag").ToString() == "[THREAD 0] [NODE 1] Thrower")
            open = row.GetValue("End").ToInt64() == 0;
    }
    EXPECT_TRUE(open);

    // A required input without value or edge.
    Fixture missing;
    missing.Add(Base("Needs", 3, Ints({"x"}, true), [](Data::Properties, Data::Properties) {}));
    missing.Add(Adder());
    const StatusFlags partial = missing.Run({0, 1});
    // 2 for the missing input and 1 for the Adder beside it, which has no edge to the failing node
    // and so runs as usual.
    EXPECT_EQ(partial.Value(), 3U);
    EXPECT_EQ(GetStatusText(partial), "Required Property is missing!");
    EXPECT_EQ(missing.graph->GetNode(0)->GetStatus(), 2);
    EXPECT_EQ(missing.graph->GetNode(1)->GetStatus(), 1);
    EXPECT_EQ(missing.LastError(), "[NODE GRAPH] Execution of Node Needs is missing x.");

    // Unknown output: nothing runs.
    Fixture lost;
    lost.Add(Adder());
    // The first output is valid and the second isn't part of the graph. One unknown output refuses
    // the whole request, so node 0 keeps status 0.
    std::vector<Node> outputs{lost.graph->GetNode(0), CreateNode(Adder())};
    StatusFlags got;
    lost.graph->Execute(outputs, [&](StatusFlags s) { got = s; });
    EXPECT_EQ(got.Value(), 32U);
    EXPECT_EQ(lost.LastError(), "Invalid Output Node!");
    EXPECT_EQ(lost.graph->GetNode(0)->GetStatus(), 0);

    // A pool of no threads is refused before anything runs.
    lost.graph->SetThreadCount(0);
    // The setter itself accepts 0; it is Execute that throws, and it must do so without calling
    // the callback, which would fail the test.
    EXPECT_THROW(lost.graph->Execute({lost.graph->GetNode(0)}, [](StatusFlags) { FAIL(); }), std::runtime_error);
}

TEST(NodeGraphTest, StatusTexts) {
    // Flags 3, 5 and 9 each carry the success bit beside a failure bit, and the failure decides
    // the text. Success is named only when its bit stands alone, and no bits give an empty text.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {1, "Success"},
        {3, "Required Property is missing!"},
        {5, "Some node crashed internally."},
        {9, "Some node is stuck in execution cycle."},
        {16, "Cyclic dependency!"},
        {32, "Output node is not found!"},
        {0, ""},
    };
    for (const auto& [flags, text] : cases)
        EXPECT_EQ(GetStatusText(StatusFlags(flags)), text) << flags;
}

// Two workers (the caller and one pool thread) both stop at failing nodes at once: the
// nodes still queued behind them run all the same.
TEST(NodeGraphTest, NodesQueuedBehindFailingWorkersStillRun) {
    Fixture f;
    f.graph->SetThreadCount(1);
    f.graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
    f.graph->SetOptimization(NodeGraphOptimizations::CacheComputations, false);
    std::mutex mutex;
    std::condition_variable changed;
    int failing = 0;
    const NodeBase thrower = Base("Thrower", 2, Ints({"a"}), [&](Data::Properties, Data::Properties) {
        std::unique_lock lock(mutex);
        ++failing;
        changed.notify_all();
        // Holds the first thrower until the second has started, so both workers are inside failing
        // nodes at the same time and the other children are left in the queue. The deadline turns
        // a run with a single worker into a slow one instead of a hang: after it the node throws
        // anyway.
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return failing >= 2; });
        throw std::runtime_error("boom");
    });
    const int root = f.Add(Adder());
    std::vector<int> children;
    // The throwers are linked to the root first, ahead of the six Adders, so they come first among
    // the nodes that the root releases.
    for (int i = 0; i < 2; ++i)
        children.push_back(f.Add(thrower));
    for (int i = 0; i < 6; ++i)
        children.push_back(f.Add(Adder()));
    const int sink = f.Add(Adder());
    for (const int child : children) {
        f.Link(root, child);
        f.Link(child, sink);
    }
    EXPECT_EQ(f.Run({sink}).Value(), 5U);
    // Also shows that neither thrower was called a second time.
    EXPECT_EQ(failing, 2);
    // Skips the two throwers at the front of the list. The sink has both of them among its
    // sources, so it must stay at 0 even though its six other sources succeed.
    for (std::size_t i = 2; i < children.size(); ++i)
        EXPECT_EQ(f.graph->GetNode(children[i])->GetStatus(), 1) << children[i];
    EXPECT_EQ(f.graph->GetNode(sink)->GetStatus(), 0);
}

TEST(NodeGraphTest, SleepingNodesFanOutOverThePool) {
    Fixture f;
    // The threads the nodes ran on. (A count of the process's threads also counts the
    // threads of earlier tests' pools that are still ending.)
    std::set<std::int32_t> ranOn;
    // Each node waits (up to a deadline that only a failing run reaches) until eight nodes
    // run at once: a graph run one node at a time never gets there.
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int mostRunning = 0;
    NodeBase sleeper = Base("Sleep", 4, Data::Properties(), [&](Data::Properties, Data::Properties out) {
        {
            std::unique_lock lock(mutex);
            // The highest count never goes down within the run. Once eight nodes have met, the
            // wait condition stays true for those that come later, when fewer than eight may be
            // left to run at once.
            mostRunning = std::max(mostRunning, ++running);
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return mostRunning >= 8; });
            // Still under the lock, because several threads insert into the same set.
            ranOn.insert(static_cast<std::int32_t>(ZRSystem_GetCurrentThreadId()));
            --running;
        }
        out.SetValue("r", Data::Variant(1));
    });
    for (int i = 0; i < 16; ++i)
        f.Add(sleeper);
    const int sink = f.Add(Adder());
    // Sixteen edges share two inputs of the sink, eight on each. They are there so that a single
    // output needs all the sleepers.
    for (int i = 0; i < 16; ++i)
        f.Link(i, sink, i % 2 == 0 ? "a" : "b");
    f.graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
    EXPECT_EQ(f.Run({sink}).Value(), 1U);
    // Nine workers (the caller and eight pool threads) share the sixteen nodes.
    EXPECT_GE(mostRunning, 8);
    // Eight nodes blocked in their wait at the same moment need eight different threads, so this
    // follows from the count above if the nodes really ran side by side.
    EXPECT_GE(ranOn.size(), 8U);
    std::vector<std::int32_t> workers = f.graph->GetThreadPool()->GetThreadIds();
    // The pool lists its own threads only, and the caller works on the nodes as well, so its id is
    // added before the comparison.
    workers.push_back(static_cast<std::int32_t>(ZRSystem_GetCurrentThreadId()));
    for (const std::int32_t thread : ranOn)
        EXPECT_NE(std::find(workers.begin(), workers.end(), thread), workers.end()) << thread;
    std::set<std::string> threadTags;
    for (const std::string& tag : f.Tags()) {
        // Asking rfind to search from position 0 makes it a test of the beginning of the tag. It
        // has to hold before the number is cut out below.
        ASSERT_EQ(tag.rfind("[THREAD ", 0), 0U) << tag;
        threadTags.insert(tag.substr(0, tag.find(']') + 1));
    }
    for (const std::string& tag : threadTags) {
        // "[THREAD " is eight characters long, so the number begins at index 8, and stoi stops at
        // the closing bracket. The caller and eight pool threads give the indices 0 to 8.
        const int index = std::stoi(tag.substr(8));
        EXPECT_GE(index, 0);
        EXPECT_LE(index, 8);
    }
    EXPECT_GT(threadTags.size(), 2U);
    EXPECT_EQ(f.Tags().front(), "[THREAD 0] ThreadPool Creation");
}

TEST(TelemetryTest, ProfiledNodesLogIoCpuTimeAndRows) {
    Lines lines;
    ZrTesting::TempFolder folder;
    const auto path = folder.Path() / "ten.bin";
    {
        // The braces around this end the stream, and with it flush and close the file, before the
        // graph reads it.
        std::ofstream file(path, std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 10; ++i)
            file << block;
    }
    Fixture f;
    f.graph->SetOptimization(NodeGraphOptimizations::Profiling, true);
    f.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, false);
    f.Add(Base("Reader", 5, Data::Properties(), [&](Data::Properties, Data::Properties out) {
        std::ifstream file(path, std::ios::binary);
        std::vector<char> buffer(1 << 20);
        std::size_t total = 0;
        // A read that meets the end of the file fails even when it delivered some bytes, so gcount
        // is checked too and a short last block still counts. Here ten full blocks are read, the
        // eleventh attempt delivers 0 bytes and the loop ends with 10 << 20, which the shift turns
        // into 10.
        while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0)
            total += static_cast<std::size_t>(file.gcount());
        out.SetValue("r", Data::Variant(static_cast<std::int32_t>(total >> 20)));
    }));
    f.Add(Base("Busy", 6, Data::Properties(), [](Data::Properties, Data::Properties out) {
        // Spins for 200 ms of this thread's CPU time, however loaded the machine is.
        const auto cpuNow = [] {
            timespec now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
        };
        const std::int64_t end = cpuNow() + 200000000;
        // Volatile, so that the compiler has to keep the additions in the loop.
        volatile std::uint64_t spin = 0;
        while (cpuNow() < end)
            spin = spin + 1;
        out.SetValue("r", Data::Variant(1));
    }));
    EXPECT_EQ(f.Run({0, 1}).Value(), 1U);
    EXPECT_EQ(f.graph->GetNode(0)->nodeBase->outputs.GetValue("r").ToInt32(), 10);
    EXPECT_TRUE(Lines::Has(Stopwatch::PerformanceLevel, "[Performance] [NODE 0] Reader (Time: "));
    EXPECT_NE(Lines::Find(Stopwatch::PerformanceLevel, "[NODE 0] Reader").find("IO Read: 10.0 MB"), std::string::npos)
        << Lines::Find(Stopwatch::PerformanceLevel, "[NODE 0] Reader");
    // Two node rows and the run's row.
    const Data::Table& table = f.graph->GetPerformanceTable();
    // Row 0 is the Reader, row 1 the Busy node and row 2 the run as a whole, which the reads below
    // rely on.
    ASSERT_EQ(table.GetRowCount(), 3);
    const Data::Row busy = table.GetRow(1);
    EXPECT_EQ(busy.GetValue("Tag").ToString(), "[NODE 1] Busy");
    EXPECT_EQ(busy.GetValue("Group").ToString(), "Unnamed");
    // Follows from the node's spinning until its own thread's CPU clock has moved by 200 ms. The
    // check is on CPU time, not on the elapsed time, which grows when other processes take the
    // processor.
    EXPECT_NEAR(busy.GetValue("DurationCpuMs").ToDouble(), 200.0, 25.0);
    EXPECT_EQ(busy.GetValue("Ticks").ToInt64(), busy.GetValue("End").ToInt64() - busy.GetValue("Start").ToInt64());
    // Start, End and Ticks are in nanoseconds, so dividing by 1e6 gives milliseconds: 200,000,000
    // ticks would be 200 ms.
    EXPECT_DOUBLE_EQ(busy.GetValue("DurationMs").ToDouble(),
                     static_cast<double>(busy.GetValue("Ticks").ToInt64()) / 1e6);
    EXPECT_GE(table.GetRow(0).GetValue("BytesRead").ToInt64(), 10 << 20);
    EXPECT_EQ(table.GetRow(2).GetValue("Tag").ToString(), "Unnamed");
}

namespace {

// A graph document: inputs node "in" with Value, outputs node "out", and n chained
// String List nodes are not needed; nodes "n0".."nk" are Generic Inputs.
std::string Document(int extraInputs) {
    // The ids of the node types are written in three ways: bare, in braces and, for the extra
    // nodes, with the "urn:uuid:" prefix. The import has to read them all. Nodes get their ids in
    // the order of the document: "in" is 0, "out" is 1 and "n0" is 2.
    std::string nodes =
        R"("in":{"NodeBase":"86e1a1e0-2ad2-4096-a707-0ed6302b9bac","Metadata":{"Properties":{"Value":"Int32"}}},)"
        R"("out":{"NodeBase":"{e036c9af-ae18-4b4c-bd6d-c4b77691ba33}","Metadata":{"Properties":{"Value":"Int32"}}})";
    for (int i = 0; i < extraInputs; ++i)
        nodes += Core::StringFormat(R"(,"n%d":{"NodeBase":"urn:uuid:86e1a1e0-2ad2-4096-a707-0ed6302b9bac"})", i);
    // The edge "bad" ends at a node that isn't there, and the frame names one unknown node and
    // "in" twice. Both must be skipped or trimmed with a warning, not fail the import.
    return R"({"Nodes":{)" + nodes +
           R"(},"Edges":{"link":{"U":"in","V":"out","UT":"Value","VT":"Value"},"bad":{"U":"in","V":"zz"}},)"
           R"("Frames":{"box":{"Nodes":["in","missing","out","in"]}}})";
}

Core::Ptr<ZR::Interfaces::INodeEngine> Engine(Data::Properties options) {
    Core::Ptr<ZR::Interfaces::INodeEngine> engine;
    Core::CallChecked([&](Core::IErrorCode** e) { return ZRCore_CreateNodeEngine(engine.GetAddressOf(), e); });
    Core::Ptr<ZR::Interfaces::IExtensionContext> context;
    Core::CallChecked([&](Core::IErrorCode** e) { return ZRCore_CreateExtensionContext(context.GetAddressOf(), e); });
    // The options go in before the context, because setting the context is the step that acts on
    // them: a thread count of 0 is accepted here and refused there.
    Core::CallChecked([&](Core::IErrorCode** e) { return engine->SetOptions(options.GetInterface().GetRaw(), e); });
    Core::CallChecked([&](Core::IErrorCode** e) { return engine->SetExtensionContext(context.GetRaw(), e); });
    return engine;
}

impl::NodeEngineImpl& Impl(const Core::Ptr<ZR::Interfaces::INodeEngine>& engine) {
    // The cast is not checked at run time. It holds for engines made by the export above, and the
    // reference is good for as long as the caller keeps the engine.
    return static_cast<impl::NodeEngineImpl&>(*engine.GetRaw());
}

} // namespace

TEST(NodeEngineTest, ExportsAndOptionMetadata) {
    Core::Ptr<Data::Interfaces::IProperties> set;
    ASSERT_TRUE(ZRCore_CreateNodeEngineMetadata(set.GetAddressOf(), nullptr));
    const Data::Properties options(set);
    EXPECT_EQ(PropertySet::Names(options),
              (std::vector<std::string>{"WorkspaceManager", "[DefaultThreadCount]", "[JITOptimizationLevel]",
                                        "[CacheComputations]", "[BenchmarkOptimizations]", "[ExecuteNodes]",
                                        "[OutputNamesType]", "[VerboseLevel]"}));
    for (const std::string& name : PropertySet::Names(options)) {
        EXPECT_TRUE(PropertySet::IsNullOrEmpty(PropertySet::GetValue(options, name)));
        EXPECT_FALSE(options.GetInterface()->IsRequired(name.c_str(), nullptr));
    }
    Core::Ptr<ZR::Interfaces::INodeEngine> engine;
    ASSERT_TRUE(ZRCore_CreateNodeEngine(engine.GetAddressOf(), nullptr));
    ZR::Interfaces::INodeEngine* raw = engine.GetRaw();
    Core::Ptr<Core::IErrorCode> error;
    // The pointer passed in already points to an engine, and the export refuses to overwrite it,
    // since whatever it held would be lost. It is a plain copy of the address, so it owns nothing
    // itself.
    EXPECT_FALSE(ZRCore_CreateNodeEngine(&raw, error.GetAddressOf()));
    EXPECT_NE(std::string(error->GetMessage()).find("must be null in order to avoid memory leaks!"), std::string::npos);

    Lines lines;
    // Without an extension context the import logs an error yet returns true, so a caller can't
    // tell from the result that no graph was loaded. The later GetNodeNames call fails for the
    // lack of one.
    EXPECT_TRUE(engine->ImportNodeGraph("{}", 2, nullptr));
    EXPECT_TRUE(Lines::Has(Error, "[NODE ENGINE] You need to load Extension Context first when creating Node Engine."));
    Core::Ptr<Core::IErrorCode> invalid;
    // Text that isn't valid JSON fails the call even though no context is set. The length is
    // passed separately, here 1 for the single brace.
    EXPECT_FALSE(engine->ImportNodeGraph("{", 1, invalid.GetAddressOf()));
    EXPECT_STREQ(invalid->GetMessage(), "[NODE ENGINE] The provided JSON document is not valid. Exiting...");
    Core::Ptr<Core::IErrorCode> reserved;
    EXPECT_FALSE(engine->ReservedOperation(nullptr, nullptr, reserved.GetAddressOf()));
    EXPECT_STREQ(reserved->GetMessage(), "[NODE ENGINE] Not implemented.");
    Core::Ptr<Core::IErrorCode> noGraph;
    Core::Ptr<Data::Interfaces::IProperties> names;
    EXPECT_FALSE(engine->GetNodeNames(names.GetAddressOf(), noGraph.GetAddressOf()));
    EXPECT_NE(std::string(noGraph->GetMessage()).find("Interface is not accessible: "), std::string::npos);
}

TEST(NodeEngineTest, ImportsRunsAndCopiesOutputs) {
    Lines lines;
    Data::Properties options = CreateOptionsMetadata();
    options.SetValue("[VerboseLevel]", Data::Variant(2));
    auto engine = Engine(options);
    const std::string text = Document(0);
    ASSERT_TRUE(engine->ImportNodeGraph(text.data(), text.size(), nullptr));
    impl::NodeGraphImpl& graph = *Impl(engine).GetGraph();
    EXPECT_EQ(graph.GetNodeStore().Count(), 2U);
    EXPECT_EQ(graph.GetEdgeStore().Count(), 1U);
    ASSERT_EQ(graph.GetFrameStore().Count(), 1U);
    // Four names in the frame less the unknown one leave three: "in" is listed twice and is kept
    // twice.
    EXPECT_EQ(graph.GetFrameStore().At(0)->nodes.size(), 3U);
    EXPECT_TRUE(Lines::Has(Warn, "[NODE GRAPH] [IMPORT JSON] Invalid edge bad. Nodes don't exist. Skipping..."));
    EXPECT_TRUE(Lines::Has(Warn, "[NODE GRAPH] [IMPORT JSON] Invalid Node Frame missing. Nodes don't exist."));

    Data::Properties inputs;
    inputs.RegisterProperty("Value", "", ValueType::Int32, "int", "int", false);
    inputs.SetValue("Value", Data::Variant(5));
    Data::Properties outputs;
    outputs.RegisterProperty("Value", "", ValueType::Int32, "int", "int", false);
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(engine->Execute(inputs.GetInterface().GetRaw(), outputs.GetInterface().GetRaw(), error.GetAddressOf()))
        << (error ? error->GetMessage() : "");
    // The 5 goes from the caller's set to the Generic Inputs node, over the one valid edge to the
    // Generic Outputs node and from there into the caller's output set.
    EXPECT_EQ(outputs.GetValue("Value").ToInt32(), 5);
    EXPECT_TRUE(Lines::Has(Info, "[NODE ENGINE] Node Graph executed with status 1 (Success)."));

    Core::Ptr<Data::Interfaces::IProperties> names;
    ASSERT_TRUE(engine->GetNodeNames(names.GetAddressOf(), nullptr));
    // The names lie one level down: the returned set holds a set under "NodeNames", whose property
    // names are the node ids as text.
    const Data::Properties inner = PropertySet::AsProperties(Data::Properties(names).GetValue("NodeNames"));
    EXPECT_EQ(inner.GetValue("0").ToString(), "Generic Inputs");
    EXPECT_EQ(inner.GetValue("1").ToString(), "Generic Outputs");

    Core::Ptr<Data::Interfaces::IProperties> tables;
    ASSERT_TRUE(engine->GetPerformanceTables(tables.GetAddressOf(), nullptr));
    EXPECT_EQ(PropertySet::Names(Data::Properties(tables)),
              (std::vector<std::string>{"PerformanceTable", "StopwatchTable"}));
    // The run's stopwatch rows as the host writes its report: the columns are the table's.
    const Data::Variant stopwatches = Data::Properties(tables).GetValue("StopwatchTable");
    // The variant hands out a plain object pointer, so the cast both finds the table interface and
    // shows that the value is a table; on another kind of object it gives null.
    auto* stopwatchRows = dynamic_cast<Data::Interfaces::ITable*>(stopwatches.GetObject());
    ASSERT_NE(stopwatchRows, nullptr);
    Core::Ptr<Data::Interfaces::IJsonDocument> json;
    Core::Ptr<Core::IErrorCode> jsonError;
    ASSERT_TRUE(Data_TableToJson(stopwatchRows, json.GetAddressOf(), jsonError.GetAddressOf()))
        << (jsonError ? jsonError->GetMessage() : "");
    const std::string rowsText = Data::JsonDocument(json).ToString();
    EXPECT_NE(rowsText.find("[THREAD 0] Prepare Graph"), std::string::npos) << rowsText;
    EXPECT_EQ(stopwatchRows->GetRowCount(), Impl(engine).GetGraph()->GetDeferredStopwatchTable().GetRowCount());

    // A failing import leaves the graph as it was.
    const std::string broken = R"({"Nodes":{"x":{"NodeBase":"86e1a1e0-2ad2-4096-a707-0ed6302b9bac"},"y":5}})";
    Core::Ptr<Core::IErrorCode> importError;
    EXPECT_FALSE(engine->ImportNodeGraph(broken.data(), broken.size(), importError.GetAddressOf()));
    EXPECT_EQ(Impl(engine).GetGraph()->GetNodeStore().Count(), 2U);
}

TEST(NodeEngineTest, ExecuteNodesListsAndNameModes) {
    Lines lines;
    Data::Properties options = CreateOptionsMetadata();
    auto engine = Engine(options);
    const std::string text = Document(4);
    ASSERT_TRUE(engine->ImportNodeGraph(text.data(), text.size(), nullptr));
    impl::NodeEngineImpl& impl = Impl(engine);
    const auto ids = [&](const std::string& mode) {
        // The options are changed after they were handed to the engine and are not set again, so
        // this works because the engine reads the same set each time it selects nodes.
        options.SetValue("[ExecuteNodes]", Data::Variant::FromString(mode));
        std::vector<int> result;
        for (const Node& node : impl.SelectOutputNodes(Data::Properties()))
            result.push_back(impl.GetGraph()->GetNodeId(node));
        return result;
    };
    // The entry that isn't a number is logged as an error and dropped, while the ids around it are
    // still used, in the order given.
    EXPECT_EQ(ids("3,x,5"), (std::vector<int>{3, 5}));
    EXPECT_EQ(Lines::Count(Error, "[NODE ENGINE] Invalid list of Node IDs in the --execute flag."), 1);
    EXPECT_EQ(ids("3,,5"), (std::vector<int>{3, 5}));
    // The count is still the 1 of the list before, so an empty entry between commas is skipped
    // without a message. Id 9 below is a proper number but no node has it, and it selects nothing.
    EXPECT_EQ(Lines::Count(Error, "[NODE ENGINE] Invalid list of Node IDs"), 1);
    EXPECT_EQ(ids("9"), (std::vector<int>{}));
    // The document holds "in", "out" and four extra nodes, six in all; "outputs" picks just the
    // Generic Outputs node.
    EXPECT_EQ(ids("all").size(), 6U);
    EXPECT_EQ(ids("outputs"), (std::vector<int>{1}));

    options.SetValue("[ExecuteNodes]", Data::Variant::FromString("9"));
    Data::Properties none;
    // Selecting nothing is no failure: the call returns true and logs a warning with a hint. One
    // empty set serves as both inputs and outputs here.
    EXPECT_TRUE(engine->Execute(none.GetInterface().GetRaw(), none.GetInterface().GetRaw(), nullptr));
    EXPECT_TRUE(Lines::Has(Warn, "[NODE ENGINE] No output nodes found. Try adding the flag \"--execute all\"."));

    // Name modes for the Generic Outputs node 1 whose Value holds 7.
    options.SetValue("[ExecuteNodes]", Data::Variant::FromString("1"));
    Data::Properties inputs;
    // The prefix is a node id, so the 7 goes to the property Value of node 1 itself.
    inputs.Register("1.Value", Data::Variant(7), "");
    const std::pair<const char*, std::vector<std::string>> modes[] = {
        {"short", {"Value"}}, {"long", {"1.Value"}}, {"both", {"Value", "1.Value"}}};
    for (const auto& [mode, expected] : modes) {
        options.SetValue("[OutputNamesType]", Data::Variant::FromString(mode));
        // A new set for each mode, as a value left from the mode before would count as set. Both
        // names are registered in it, so which of them gets filled depends on the mode alone.
        Data::Properties outputs;
        outputs.RegisterProperty("Value", "", ValueType::Int32, "int", "int", false);
        outputs.RegisterProperty("1.Value", "", ValueType::Int32, "int", "int", false);
        ASSERT_TRUE(engine->Execute(inputs.GetInterface().GetRaw(), outputs.GetInterface().GetRaw(), nullptr));
        std::vector<std::string> set;
        for (const char* name : {"Value", "1.Value"})
            if (!PropertySet::IsNullOrEmpty(outputs.GetValue(name)))
                set.push_back(name);
        EXPECT_EQ(set, expected) << mode;
    }
    // Neither name held: the plain name is registered.
    Data::Properties empty;
    ASSERT_TRUE(engine->Execute(inputs.GetInterface().GetRaw(), empty.GetInterface().GetRaw(), nullptr));
    EXPECT_EQ(empty.GetValue("Value").ToInt32(), 7);
}

TEST(NodeEngineTest, ThreadCountsBelowOneAreRefused) {
    Data::Properties options = CreateOptionsMetadata();
    options.SetValue("[DefaultThreadCount]", Data::Variant(0));
    Core::Ptr<ZR::Interfaces::INodeEngine> engine;
    ASSERT_TRUE(ZRCore_CreateNodeEngine(engine.GetAddressOf(), nullptr));
    Core::Ptr<ZR::Interfaces::IExtensionContext> context;
    ASSERT_TRUE(ZRCore_CreateExtensionContext(context.GetAddressOf(), nullptr));
    // Setting the options succeeds with the 0 in them; the count is first judged when the context
    // is set, and that call carries the error.
    ASSERT_TRUE(engine->SetOptions(options.GetInterface().GetRaw(), nullptr));
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(engine->SetExtensionContext(context.GetRaw(), error.GetAddressOf()));
    EXPECT_NE(std::string(error->GetMessage()).find("thread count"), std::string::npos);
}

TEST(NodeGraphTest, AnOutputTerminalReadsEachRunAndKeepsTheLastWhenItsNodeIsGone) {
    Fixture f;
    // The first node counts its runs; the second adds one to what it is given.
    int runs = 0;
    const int counter = f.Add(Base("Count", 7, Data::Properties(), [&runs](Data::Properties, Data::Properties out) {
        out.SetValue("r", Data::Variant(++runs));
    }));
    const int adder = f.Add(Adder());
    ASSERT_GE(f.Link(counter, adder), 0);
    // Both terminals are looked up once, before any run, and read after each. They must therefore
    // go through the node to its present outputs: run 1 gives 1 and 2, run 2 gives 2 and 3, run 3
    // gives 3 and 4.
    const NodeTerminal result = f.graph->GetNode(adder)->FindTerminal("r", TerminalKind::Output);
    const NodeTerminal counted = f.graph->GetNode(counter)->FindTerminal("r", TerminalKind::Output);
    // An output held from an earlier run keeps that run's values.
    Data::Properties firstOutputs;
    for (const int run : {1, 2, 3}) {
        ASSERT_EQ(f.Run({adder}).Value(), 1U);
        EXPECT_EQ(counted->GetValue().ToInt32(), run);
        EXPECT_EQ(result->GetValue().ToInt32(), run + 1);
        if (run == 1)
            firstOutputs = f.graph->GetNode(counter)->nodeBase->outputs;
    }
    // Two more runs have passed and this set still holds 1, so a run gives the node another output
    // set instead of writing into the one that somebody may hold.
    EXPECT_EQ(firstOutputs.GetValue("r").ToInt32(), 1);
    // A value set on an output terminal lands in the outputs the node holds now.
    counted->SetValue(Data::Variant(40));
    EXPECT_EQ(f.graph->GetNode(counter)->nodeBase->outputs.GetValue("r").ToInt32(), 40);
    // A terminal held past its node reads the outputs of the node's last run.
    NodeTerminal held;
    {
        // This node belongs to no graph and the constant is its only owner, so it ends with the
        // braces. It is run directly, gives 5 + 1 = 6, and the terminal is taken while it still
        // lives.
        const Node alone = CreateNode(Adder());
        alone->nodeBase->inputs.SetValue("a", Data::Variant(5));
        alone->Run();
        held = alone->FindTerminal("r", TerminalKind::Output);
    }
    // The link back to the node must become null when the node ends, not dangle; the value then
    // comes from the outputs that the terminal can still reach.
    EXPECT_EQ(held->node, nullptr);
    EXPECT_EQ(held->GetValue().ToInt32(), 6);
}
