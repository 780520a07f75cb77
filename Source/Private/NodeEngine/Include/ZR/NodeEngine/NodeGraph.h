#pragma once

#include <ZR/NodeEngine/IndexedStore.h>
#include <ZR/NodeEngine/Node.h>
#include <ZR/NodeEngine/NodeFactory.h>
#include <ZR/NodeEngine/Telemetry.h>
#include <ZR/NodeEngine/TypeConverter.h>

#include <Core/IErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Data/ExportsProperties.h>
#include <Data/JsonDocument.h>
#include <Data/Properties.h>
#include <Data/Table.h>
#include <Platform/Threading/Threading.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::NodeEngine {

enum class ExecutionStatus : std::uint32_t {
    Success = 1,
    MissingInput = 2,
    Crashed = 4,
    Running = 8,
    CyclicDependency = 16,
    OutputNotFound = 32,
};

enum class NodeGraphOptimizations : std::uint32_t {
    CacheComputations = 1,
    UseThreadPool = 2,
    Profiling = 4,
};

// A 32-bit set of the flags of an enumeration.
template <class E>
class FlagsSet {
public:
    constexpr FlagsSet() noexcept = default;
    constexpr FlagsSet(E flag) noexcept : m_bits(static_cast<std::uint32_t>(flag)) {}
    constexpr explicit FlagsSet(std::uint32_t bits) noexcept : m_bits(bits) {}

    constexpr bool Has(E flag) const noexcept { return (m_bits & static_cast<std::uint32_t>(flag)) != 0; }
    constexpr void Set(E flag, bool on = true) noexcept {
        m_bits = on ? (m_bits | static_cast<std::uint32_t>(flag)) : (m_bits & ~static_cast<std::uint32_t>(flag));
    }
    constexpr std::uint32_t Value() const noexcept { return m_bits; }
    constexpr FlagsSet& operator|=(FlagsSet other) noexcept {
        m_bits |= other.m_bits;
        return *this;
    }
    friend constexpr bool operator==(FlagsSet a, FlagsSet b) noexcept { return a.m_bits == b.m_bits; }

private:
    std::uint32_t m_bits = 0;
};

using StatusFlags = FlagsSet<ExecutionStatus>;

std::string GetStatusText(StatusFlags flags);

// The node bases the graph recognises by their implementation ids.
const Data::Uuid& GenericInputsNodeId();
const Data::Uuid& GenericOutputsNodeId();

namespace impl {

class DeferredStopwatchTable;

// What a run of one component reads, laid out once for the structure and the outputs:
// the component's nodes in the order a run on one thread takes them (a topological
// order, its roots first), the incoming edges of each node and the positions its
// successors have in that order, side by side in flat arrays.
struct RunPlan {
    struct Step {
        NodeImpl* node = nullptr;
        int id = 0;
        // Ranges in edges, next and slots.
        std::uint32_t firstEdge = 0;
        std::uint32_t endEdge = 0;
        std::uint32_t firstNext = 0;
        std::uint32_t endNext = 0;
        std::uint32_t firstSlot = 0;
        std::uint32_t endSlot = 0;
        // Entries in the predecessor lists of member nodes (an edge each).
        std::int32_t predecessors = 0;
        // The input set the required inputs below were read from, and the edges'
        // conversions found in (held, so that no other set takes its address).
        Core::Ptr<Data::Interfaces::IProperties> requiredOf;
        // Required inputs that no edge feeds, in the set's order.
        std::vector<std::string> unfedRequired;
        // The node's name as its last run found it: the records of runs until the plan's
        // next change hold its text, not a copy each.
        std::string recordName;
    };
    struct PlanEdge {
        const EdgeImpl* edge = nullptr;
        // The name of the input it feeds (terminals keep their names), read here without
        // reaching the terminal.
        std::string input;
        int source = 0;
        // The slot that holds the source's output value once it ran.
        std::uint32_t slot = 0;
        // Whether the input the edge feeds is required (for requiredOf of its node).
        bool required = false;
        // The source's declared type the conversion was found for (-1: none found yet in
        // the step's requiredOf).
        std::int32_t fromType = -1;
        ConversionResult conversion;
        // Where the input was last found in the node's input set.
        Data_PropertyHint inputAt;
    };
    // An output of a node that edges read: filled as the node finishes, on its thread.
    struct Slot {
        std::string name;
        Data::Variant value;
        std::int32_t type = 0;
        // 0 until the value was read this run: readers then read the source's set themselves.
        bool filled = false;
        // The plan's edges that read it: the value of a slot one edge reads goes as it is read.
        std::uint32_t readers = 0;
        // Where the output was last found in the source's output set.
        Data_PropertyHint nameAt;
    };

    // Run-clock ticks a step's node call took when it last ran, and the fewer of that and
    // the run before (a call the processor was taken from once does not count); -1 before
    // it ever ran.
    struct CallTicks {
        std::int64_t last = -1;
        std::int64_t fewest = -1;
    };

    std::vector<Step> steps;
    // By the steps' positions, side by side: every release reads one.
    std::vector<CallTicks> calls;
    std::vector<PlanEdge> edges;
    std::vector<std::uint32_t> next;
    std::vector<Slot> slots;
    // The first roots steps have no member predecessor.
    std::uint32_t roots = 0;
};

// The scheduling state of one component during a run. Predecessor counts are indexed by
// the step's position in the plan: a finished node releases its successors with one
// atomic decrement each, without a lock per edge.
// The ready nodes one worker listed: those found slow in the graph's last runs (or never
// run), and quick ones while the list is open (its worker runs a slow node, or stopped at
// a failure); quick ones it released otherwise stay with it, unlisted. It takes the
// newest itself, on warm lines; another worker takes the oldest slow one, or the oldest
// quick one of an open list.
struct alignas(64) ReadyList {
    std::mutex mutex;
    std::deque<std::uint32_t> quick;
    std::deque<std::uint32_t> slow;
    bool open = false;
    // The nodes listed, and those another worker may take: written under the lock and
    // read without it by workers that look for nodes.
    std::atomic<std::size_t> count{0};
    std::atomic<std::size_t> takeable{0};

    // After a change, under the lock.
    void Counted() noexcept {
        count.store(quick.size() + slow.size(), std::memory_order_relaxed);
        takeable.store(slow.size() + (open ? quick.size() : 0), std::memory_order_relaxed);
    }
};

struct ComponentState {
    RunPlan plan;
    // One list for each thread index.
    std::vector<std::unique_ptr<ReadyList>> readyLists;
    std::vector<std::atomic<std::int32_t>> pendingPredecessors;
    // By position, the steps a failed node's run passes over on one thread.
    std::vector<std::uint8_t> blocked;
    // For each thread index, the records of the steps it ran, and the slots they filled less
    // those they emptied as their one reader took the value (the run's end clears slots only
    // while the sum is not 0). A line each: the threads write them at once.
    struct alignas(64) ThreadRecords {
        std::vector<NodeStepRecord> steps;
        std::int64_t slotsHeld = 0;
    };
    std::vector<ThreadRecords> threadRecords;
    // Workers taking nodes from the lists, counted from when they are posted: no more are
    // posted than there are threads to run them.
    std::atomic<std::int32_t> workers{0};
    // Workers among them looking for a node to take before they leave.
    std::atomic<std::int32_t> looking{0};
};

struct NodeLess {
    bool operator()(const Node& a, const Node& b) const noexcept { return a.GetRaw() < b.GetRaw(); }
};

class NodeGraphImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using Callback = std::function<void(StatusFlags)>;

    NodeGraphImpl(NodeFactoryPtr factory, TypeConverter typeConverter, int verbosity);
    ~NodeGraphImpl() override;

    // Structure.
    int AddNodeImpl(const Node& node);
    int AddEdge(const Edge& edge);
    int AddEdge(const Node& u, const Node& v, const NodeTerminal& ut, const NodeTerminal& vt);
    std::vector<std::pair<int, Node>> GetNodes() const;
    Node GetNode(int id) const;
    std::vector<Node> GetNodesOfBase(const Data::Structures::_UUID& implementationId) const;
    int GetNodeId(const Node& node) const;
    Core::Ptr<Core::IErrorCode> Validate() const;
    bool IsAcyclic() const;
    // The nodes of the first cycle found, in their call order, as "3 (Name), 4 (Name)";
    // empty when the graph has none.
    std::string DescribeCycle() const;
    std::vector<int> GetAllNodesInComponent(const std::vector<int>& ids) const;
    std::vector<std::vector<int>> GetComponents(const std::vector<int>& outputs) const;
    Data::Properties CreateInputs() const;
    Data::Properties CreateOutputs() const;
    void ImportFromJson(const Data::JsonDocument& document);

    // Options, set by the engine.
    void SetOptimizationLevel(FlagsSet<NodeGraphOptimizations> flags);
    void CacheComputations(bool enabled);

    // Execution.
    void SetGraphInputs(const Data::Properties& inputs);
    void Execute(const std::vector<Node>& outputs, const Callback& callback);
    Data::Table SaveThreadStopwatches();
    // The rows of m_stopwatchTable in a table of their own, which its columns name as
    // theirs (m_stopwatchTable builds its rows when first read and hands on their table's
    // columns): for readers that check a column's table.
    Data::Table GetStopwatchTable() const;

    Core::Ptr<Core::IErrorCode> GetLastError() const;
    void SetLastError(Core::Ptr<Core::IErrorCode> error);

    // The graph's elements by id.
    const UnorderedIndexedStore<Node>& GetNodeStore() const noexcept { return m_nodes; }
    const UnorderedIndexedStore<Edge>& GetEdgeStore() const noexcept { return m_edges; }
    const UnorderedIndexedStore<NodeFrame>& GetFrameStore() const noexcept { return m_frames; }
    // The pool of the latest run with UseThreadPool; empty until then.
    const Core::Ptr<Platform::Threading::impl::ThreadPoolImpl>& GetThreadPool() const noexcept { return m_threadPool; }
    FlagsSet<NodeGraphOptimizations> GetOptimizationLevel() const noexcept { return m_optimizations; }
    // The flags as given, without SetOptimizationLevel's log line.
    void SetOptimizations(FlagsSet<NodeGraphOptimizations> flags) noexcept { m_optimizations = flags; }
    void SetOptimization(NodeGraphOptimizations flag, bool on) noexcept { m_optimizations.Set(flag, on); }
    const Data::Table& GetPerformanceTable() const noexcept { return m_performanceTable; }
    // The last run's stopwatch table as the graph keeps it: its rows are built from the
    // graph's records when first read.
    const Data::Table& GetDeferredStopwatchTable() const noexcept { return m_stopwatchTable; }
    int GetThreadCount() const noexcept { return m_threadCount; }
    void SetThreadCount(int count) noexcept { m_threadCount = count; }
    const std::string& GetName() const noexcept { return m_name; }
    void SetName(std::string graphName) { m_name = std::move(graphName); }
    int GetVerbosity() const noexcept { return m_verbosity; }
    void SetVerbosity(int level) noexcept { m_verbosity = level; }
    bool IsStrictImport() const noexcept { return m_strictImport; }
    void SetStrictImport(bool strict) noexcept { m_strictImport = strict; }
    int GetOutputNamesType() const noexcept { return m_outputNamesType; }
    void SetOutputNamesType(int type) noexcept { m_outputNamesType = type; }

private:
    friend class DeferredStopwatchTable;

    // What a run reads of one node, by node ID: the graph's maps are searched once per run.
    struct RunEntry {
        NodeImpl* node = nullptr;
        const std::vector<int>* successors = nullptr;
        const std::vector<int>* predecessors = nullptr;
        const std::vector<Edge>* incoming = nullptr;
    };

    // One past the largest node ID (edges join nodes of the graph only).
    std::size_t IdBound() const;
    void PrepareRunEntries();
    // The ascending IDs that the given nodes need; stamps and the stamp are scratch space
    // shared by the calls of one partition.
    std::vector<int> CollectComponent(const std::vector<int>& ids, std::vector<std::uint32_t>& stamps,
                                      std::uint32_t stamp) const;
    void PrintStackTrace(int closing, const std::vector<int>& path) const;
    // The search path up to the node that closes a cycle, that node last; empty without one.
    std::vector<int> FindCyclePath() const;
    // The plan of one component from the run entries.
    void BuildPlan(const std::vector<int>& nodeIds, RunPlan& plan) const;
    void ExecuteComponentImpl(int componentIndex);
    template <class Ahead>
    static void FetchAhead(const RunPlan& plan, const Ahead& ahead) noexcept;
    void RunReadyNodes(int componentIndex);
    // Whether the step's node took less than a quick node's time in one of its last two runs.
    bool IsQuick(const RunPlan::CallTicks& call) const noexcept {
        return m_quickTicks > 0 && call.fewest >= 0 && call.fewest < m_quickTicks;
    }
    bool IsQuick(const RunPlan& plan, std::uint32_t position) const noexcept { return IsQuick(plan.calls[position]); }
    // Whether every node of the plan ran before and the slow ones together took less than
    // the pool's hand-over costs (all of them quick, or a few just slow).
    bool IsNotWorthSpreading(const RunPlan& plan) const noexcept;
    // Runs the component's steps in the plan's order on this thread, stopping at the first
    // that fails, or else passing over only the nodes that follow it.
    void RunInPlanOrder(ComponentState& state, int threadIndex, bool stopAtFailure);
    // Runs the step at the position, after its inputs took their edges' values. A worker
    // that runs steps back to back passes the clock's reading at the end of the last one
    // (0 for none), which is this step's start, and gets this step's end back.
    StatusFlags ExecuteStep(ComponentState& state, std::uint32_t position, int threadIndex,
                            std::int64_t* lastReading = nullptr);
    // The same, what it throws failing the node as a crash.
    StatusFlags ExecuteStepCaught(ComponentState& state, std::uint32_t position, int threadIndex,
                                  std::int64_t& lastReading);
    static void NoteCallTicks(RunPlan::CallTicks& call, std::int64_t ticks) noexcept;
    StatusFlags TransferEdgeValues(RunPlan& plan, const RunPlan::Step& step, std::vector<std::string>& missing,
                                   std::int64_t& slotsHeld);
    // The step's required inputs from the node's input set, which its edges' conversions
    // are found in again.
    static void ReadRequiredInputs(RunPlan& plan, RunPlan::Step& step);
    // The slots of a step that just ran, read from its outputs.
    static void FillSlots(RunPlan& plan, const RunPlan::Step& step, std::int64_t& slotsHeld);
    // The slots let go of the run's values.
    void ClearSlots();
    // The run's clock span ends: the nodes' records become steady-clock nanoseconds as a table is built.
    void SettleNodeRecords();
    void Complete(const Callback& callback);
    void ResetComponentStates(int count);
    int CurrentThreadIndex() const;
    void ApplyInput(const Node& node, int id, const std::string& terminalName, const Data::Variant& value);
    void AppendGraphRecord(const std::string& recordName);
    // The stopwatch table from the first graphRecords graph-level records and the
    // component states' lists.
    Data::Table BuildStopwatchTable(std::size_t graphRecords) const;
    // The stopwatch table with its columns and no rows.
    static Data::Table EmptyStopwatchTable();
    // Whether anyone but the graph holds the deferred table of the last run.
    bool StopwatchTableHeldElsewhere() const noexcept;
    // The deferred table is built now and stops reading the graph's records.
    void BuildDeferredStopwatchTable();
    // Before the component states' lists are cleared: the deferred table is built when
    // someone else holds it, else let go of (m_stopwatchTable is empty until the run ends).
    void SettleDeferredStopwatchTable();

    UnorderedIndexedStore<Node> m_nodes;
    UnorderedIndexedStore<Edge> m_edges;
    UnorderedIndexedStore<NodeFrame> m_frames;
    std::map<Node, int, NodeLess> m_nodeIds;
    std::map<std::uintptr_t, Node> m_nodesByPointer;
    std::map<int, std::vector<int>> m_successors;
    std::map<int, std::vector<int>> m_predecessors;
    std::map<int, std::vector<Edge>> m_incomingEdges;
    NodeFactoryPtr m_factory;
    TypeConverter m_typeConverter;
    Core::Ptr<Platform::Threading::impl::ThreadPoolImpl> m_threadPool;
    // Node ID -> result of that node in the current run (0 until it ran); each entry is
    // written once by the node's worker and read by its successors' workers.
    std::vector<std::atomic<std::uint32_t>> m_statusCache;
    std::vector<std::unique_ptr<ComponentState>> m_componentStates;
    std::vector<StopwatchRecord> m_graphStopwatchRecords;
    Stopwatch m_graphStopwatch;
    FlagsSet<NodeGraphOptimizations> m_optimizations{7U};
    Data::Table m_performanceTable;
    Data::Table m_stopwatchTable{Core::Ptr<Data::Interfaces::ITable>()};
    std::mutex m_performanceTableMutex;
    int m_threadCount = 8;
    std::string m_name = "Unnamed";
    int m_verbosity = 0;
    // A document that names what does not exist (a node base, node or terminal) is refused
    // with the reason instead of read without it.
    bool m_strictImport = false;
    std::atomic<std::uint32_t> m_runStatus{0};
    int m_outputNamesType = 2;

    mutable std::mutex m_lastErrorMutex;
    Core::Ptr<Core::IErrorCode> m_lastError;
    std::vector<std::int32_t> m_poolThreadIds;
    std::vector<RunEntry> m_runEntries;

    // Counts the changes of the structure (AddNodeImpl and AddEdge are the only ones): what
    // runs derive from the structure alone is kept while it stays as it was.
    std::uint64_t m_structureVersion = 1;
    // The version last found acyclic (a cyclic graph is searched, and logged, every time).
    mutable std::atomic<std::uint64_t> m_acyclicVersion{0};
    std::uint64_t m_runEntriesVersion = 0;
    std::uint64_t m_componentsVersion = 0;
    std::vector<int> m_componentOutputs;
    // The output nodes the partition was made for, in the order given.
    std::vector<const NodeImpl*> m_outputNodes;
    std::vector<std::vector<int>> m_components;
    // Whether the component states hold plans of m_components for the run entries.
    bool m_plansValid = false;
    // The last run's stopwatch table while it reads the records the graph keeps.
    Core::Ptr<DeferredStopwatchTable> m_deferredStopwatches;
    // The span of the last run's clock, which turns the nodes' records into steady-clock readings.
    RunClockSpan m_runClock;
    // A quick node's time in run-clock ticks, from the last run's clock span (0 before).
    std::int64_t m_quickTicks = 0;
    // The ticks of slow nodes' calls below which a component runs on one worker all the same.
    std::int64_t m_spreadTicks = 0;
};

} // namespace impl

using NodeGraph = Handle<impl::NodeGraphImpl>;

} // namespace ZR::NodeEngine
