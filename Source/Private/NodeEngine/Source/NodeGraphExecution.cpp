#include <ZR/NodeEngine/NodeGraph.h>

#include "DeferredStopwatchTable.h"

#include <ZR/NodeEngine/Limits.h>
#include <ZR/NodeEngine/PropertySet.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Interfaces/ITable.h>
#include <Outside/System/ThreadContext.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace ZR::NodeEngine {

namespace {

void Log(std::int32_t level, const char* function, std::int32_t line, const std::string& text) {
    Platform::Logger::LogRecord(level, function, __FILE__, line, "%s", text.c_str());
}

// The standard string-to-int conversion with its error texts.
int ParseInt(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        throw std::invalid_argument("invalid stoi argument");
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
        throw std::out_of_range("stoi argument out of range");
    return static_cast<int>(value);
}

// "<prefix><number>] <suffix>", as Core::StringFormat writes "<prefix>%d] %s", without the
// format parse: two of these are written for every node of every run.
std::string Tagged(std::string_view prefix, int number, const char* suffix) {
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    const std::string_view rest(suffix);
    std::string text;
    text.reserve(prefix.size() + static_cast<std::size_t>(end - digits) + 2 + rest.size());
    text.append(prefix).append(digits, end).append("] ").append(rest);
    return text;
}

// Whether two texts are equal, compared in place: a node's short name is compared every
// run, and the library's comparison is a call for a few bytes.
bool SameText(const std::string& a, const std::string& b) noexcept {
    if (a.size() != b.size())
        return false;
    const char* x = a.data();
    const char* y = b.data();
    for (std::size_t i = 0, n = a.size(); i < n; ++i)
        if (x[i] != y[i])
            return false;
    return true;
}

// Lets a value go, leaving Null: taken out rather than assigned a fresh Null, whose record
// would be read back at once across its two stores (a stall on every node).
void LetGo(Data::Variant& value) noexcept { const Data::Variant gone(std::move(value)); }

std::string Join(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

std::string GetStatusText(StatusFlags flags) {
    if (flags.Value() == 1)
        return "Success";
    static const std::pair<ExecutionStatus, const char*> texts[] = {
        {ExecutionStatus::OutputNotFound, "Output node is not found!"},
        {ExecutionStatus::CyclicDependency, "Cyclic dependency!"},
        {ExecutionStatus::Running, "Some node is stuck in execution cycle."},
        {ExecutionStatus::Crashed, "Some node crashed internally."},
        {ExecutionStatus::MissingInput, "Required Property is missing!"},
    };
    for (const auto& [flag, text] : texts)
        if (flags.Has(flag))
            return text;
    return {};
}

namespace impl {

namespace {

constexpr std::uint32_t NoStep = ~std::uint32_t{0};

// How long a worker without a node looks for one before it leaves.
constexpr std::chrono::microseconds LookForNodes{20};

// A node whose call took less than this when it last ran stays with the worker that
// released it: handing it to another thread (a wake-up, its lines moving between
// processors) costs more than running it there saves.
constexpr std::int64_t QuickNodeNanoseconds = 2000;

// Slow nodes of a component that together took less than this in the graph's last runs
// run on the worker that starts it with the quick ones: handing them to the pool (a
// wake-up, a thread to be scheduled, the completion waiting for it) costs more than they
// could save, and far more on a loaded machine.
constexpr std::int64_t SpreadWorkNanoseconds = 20000;

} // namespace

void NodeGraphImpl::ApplyInput(const Node& node, int id, const std::string& terminalName, const Data::Variant& value) {
    try {
        const bool generic = node->nodeBase && node->nodeBase->implementationId == GenericInputsNodeId();
        const NodeTerminal terminal =
            node->FindTerminal(terminalName, generic ? TerminalKind::Output : TerminalKind::Input);
        if (terminal.IsEmpty())
            return;
        terminal->SetValue(value);
        if (m_verbosity >= 2)
            Log(Platform::Logger::LevelInfo, __func__, __LINE__,
                Core::StringFormat("[NODE GRAPH] [SUCCESS] Graph Input \"%s\" set on Node %s with ID = %d.",
                                   terminalName.c_str(), node->nodeBase->name.c_str(), id));
    } catch (const std::exception& e) {
        if (m_verbosity >= 2)
            Log(Platform::Logger::LevelError, __func__, __LINE__,
                Core::StringFormat("[NODE GRAPH] Cannot set input \"%s\" on Node %s with ID = %d. Error: %s",
                                   terminalName.c_str(), node->nodeBase ? node->nodeBase->name.c_str() : "", id,
                                   e.what()));
    }
}

void NodeGraphImpl::SetGraphInputs(const Data::Properties& inputs) {
    std::vector<std::string> plain;
    std::vector<std::string> addressed;
    for (const std::string& name : PropertySet::Names(inputs))
        (name.find('.') == std::string::npos ? plain : addressed).push_back(name);
    for (const std::string& name : plain) {
        const Data::Variant value = PropertySet::GetValue(inputs, name);
        if (PropertySet::IsNullOrEmpty(value))
            continue;
        for (const auto& [id, node] : m_nodes.items)
            ApplyInput(node, id, name, value);
    }
    for (const std::string& name : addressed) {
        const Data::Variant value = PropertySet::GetValue(inputs, name);
        if (PropertySet::IsNullOrEmpty(value))
            continue;
        try {
            std::vector<std::string> pieces;
            for (std::string& piece : PropertySet::SplitString(name, "."))
                if (!piece.empty() && piece != name)
                    pieces.push_back(std::move(piece));
            if (pieces.empty())
                throw std::invalid_argument("invalid stoi argument");
            const int id = ParseInt(pieces[0]);
            if (!m_nodes.Contains(id)) {
                Log(Platform::Logger::LevelError, __func__, __LINE__,
                    Core::StringFormat("[NODE GRAPH] Cannot find a node with ID = %d.", id));
                continue;
            }
            // A name without a terminal after the id reaches no node.
            if (pieces.size() < 2)
                throw std::invalid_argument("the input name has no terminal name");
            ApplyInput(m_nodes.At(id), id, pieces[1], value);
        } catch (const std::exception& e) {
            if (m_verbosity >= 1)
                Log(Platform::Logger::LevelError, __func__, __LINE__,
                    Core::StringFormat("[NODE GRAPH] The supplied input \"%s\" is not valid. Error: %s", name.c_str(),
                                       e.what()));
        }
    }
}

void NodeGraphImpl::AppendGraphRecord(const std::string& recordName) {
    // A deferred table that reads the records to be dropped is built first; one that
    // nobody else holds reads only records appended before its own.
    if (StopwatchTableHeldElsewhere() ||
        (m_deferredStopwatches && m_graphStopwatchRecords.size() >= Limits::MaximumGraphRecords))
        BuildDeferredStopwatchTable();
    // The graph keeps its latest records only.
    if (m_graphStopwatchRecords.size() >= Limits::MaximumGraphRecords)
        m_graphStopwatchRecords.erase(m_graphStopwatchRecords.begin(),
                                      m_graphStopwatchRecords.begin() +
                                          static_cast<std::ptrdiff_t>(m_graphStopwatchRecords.size() / 2));
    m_graphStopwatchRecords.emplace_back(recordName);
}

void NodeGraphImpl::Execute(const std::vector<Node>& outputs, const Callback& callback) {
    if (!callback)
        throw std::runtime_error("[NODE GRAPH] The completion callback must not be empty.");
    const bool usePool = m_optimizations.Has(NodeGraphOptimizations::UseThreadPool);
    // A pool without threads would never run the work posted to it.
    if (m_threadCount < 0 || (usePool && m_threadCount < 1))
        throw std::runtime_error(Core::StringFormat("[NODE GRAPH] Invalid thread count %d.", m_threadCount));

    Core::Ptr<Core::IErrorCode> validation = Validate();
    const std::int32_t code = validation->GetCode();
    SetLastError(validation);
    m_runStatus.store(0);
    if (code != 0) {
        callback(StatusFlags(static_cast<std::uint32_t>(code)));
        return;
    }
    if (usePool) {
        Log(Platform::Logger::LevelInfo, __func__, __LINE__, "[NODE GRAPH] Creating a ThreadPool...");
        AppendGraphRecord("ThreadPool Creation");
        const std::size_t record = m_graphStopwatchRecords.size() - 1;
        // The pool of the last run is kept while the thread count is the same: starting and
        // joining its threads each run cost more than a chain of thousands of nodes.
        if (m_threadPool.IsEmpty() || m_poolThreadIds.size() != static_cast<std::size_t>(m_threadCount)) {
            m_threadPool = {};
            m_threadPool = Core::MakeObject<Platform::Threading::impl::ThreadPoolImpl>(m_threadCount);
            m_poolThreadIds = m_threadPool->GetThreadIds();
        }
        m_graphStopwatchRecords[record].end = SteadyNow();
    }
    // A run without the pool keeps the pool and its thread IDs: a task of an earlier run
    // may still hold the graph, whose end on a pool thread must know that thread.
    AppendGraphRecord("Prepare Graph");
    const std::size_t prepare = m_graphStopwatchRecords.size() - 1;
    // The table of the last run is reused when the graph kept its size: a fresh one of that
    // size each run costs more than the nodes' own steps in large graphs.
    if (const std::size_t bound = IdBound(); m_statusCache.size() == bound)
        for (std::atomic<std::uint32_t>& status : m_statusCache)
            status.store(0, std::memory_order_relaxed);
    else
        m_statusCache = std::vector<std::atomic<std::uint32_t>>(bound);
    PrepareRunEntries();

    // The same output nodes of the same structure have the IDs and partition of the last run.
    const bool sameOutputs =
        m_componentsVersion == m_structureVersion && outputs.size() == m_outputNodes.size() &&
        std::equal(outputs.begin(), outputs.end(), m_outputNodes.begin(),
                   [](const Node& output, const NodeImpl* known) { return output.GetRaw() == known; });
    std::vector<int> outputIds;
    if (!sameOutputs)
        outputIds.reserve(outputs.size());
    for (std::size_t i = 0; !sameOutputs && i < outputs.size(); ++i) {
        const Node& output = outputs[i];
        if (output.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<NodeImpl>());
        const auto found =
            m_nodesByPointer.find(reinterpret_cast<std::uintptr_t>(static_cast<INode*>(output.GetRaw())));
        if (found == m_nodesByPointer.end()) {
            if (m_verbosity >= 1)
                Log(Platform::Logger::LevelInfo, __func__, __LINE__, "[NODE GRAPH] One output node not found.");
            SetLastError(Core::MakeError(0, "Invalid Output Node!"));
            callback(StatusFlags(ExecutionStatus::OutputNotFound));
            return;
        }
        outputIds.push_back(GetNodeId(found->second));
    }
    // The partition of the last run holds for the same outputs of the same structure.
    if (!sameOutputs && (m_componentsVersion != m_structureVersion || m_componentOutputs != outputIds)) {
        m_components = GetComponents(outputIds);
        m_componentOutputs = std::move(outputIds);
        m_componentsVersion = m_structureVersion;
        m_plansValid = false;
    } else if (m_verbosity >= 4) {
        Log(Platform::Logger::LevelInfo, __func__, __LINE__,
            Core::StringFormat("[NODE GRAPH] Component count: %d", static_cast<int>(m_components.size())));
    }
    if (!sameOutputs) {
        m_outputNodes.clear();
        for (const Node& output : outputs)
            m_outputNodes.push_back(output.GetRaw());
    }
    const std::vector<std::vector<int>>& components = m_components;
    ResetComponentStates(static_cast<int>(components.size()));
    if (m_verbosity >= 3)
        Log(Platform::Logger::LevelInfo, __func__, __LINE__, "[NODE GRAPH] Posting execution...");
    m_graphStopwatchRecords[prepare].end = SteadyNow();

    m_runClock.Begin();
    try {
        m_graphStopwatch.Start(false, m_name, m_name, m_performanceTable);
    } catch (const std::exception& e) {
        Log(Platform::Logger::LevelError, __func__, __LINE__,
            std::string("[NODE GRAPH] Cannot start the graph stopwatch. Error: ") + e.what());
    }
    for (std::size_t i = 0; i < components.size(); ++i)
        ExecuteComponentImpl(static_cast<int>(i));
    if (!usePool) {
        Complete(callback);
        return;
    }
    Core::Ptr<NodeGraphImpl> self(this);
    m_threadPool->RunWhenIdle([self, callback] { self->Complete(callback); });
}

void NodeGraphImpl::Complete(const Callback& callback) {
    try {
        m_graphStopwatch.Stop();
    } catch (const std::exception& e) {
        Log(Platform::Logger::LevelError, __func__, __LINE__,
            std::string("[NODE GRAPH] Cannot stop the graph stopwatch. Error: ") + e.what());
    }
    ClearSlots();
    SettleNodeRecords();
    if (const std::int64_t ticks = m_runClock.Ticks(QuickNodeNanoseconds); ticks > 0) {
        m_quickTicks = ticks;
        m_spreadTicks = m_runClock.Ticks(SpreadWorkNanoseconds);
    }
    // The table is built from the records when it is first read.
    SettleDeferredStopwatchTable();
    m_deferredStopwatches = Core::MakeObject<DeferredStopwatchTable>(this, m_graphStopwatchRecords.size());
    m_stopwatchTable = Data::Table(Core::Ptr<Data::Interfaces::ITable>(m_deferredStopwatches));
    try {
        callback(StatusFlags(m_runStatus.load()));
    } catch (const std::exception& e) {
        Log(Platform::Logger::LevelError, __func__, __LINE__,
            std::string("[NODE GRAPH] The completion callback failed. Error: ") + e.what());
    } catch (...) {
        Log(Platform::Logger::LevelError, __func__, __LINE__, "[NODE GRAPH] The completion callback failed.");
    }
}

bool NodeGraphImpl::StopwatchTableHeldElsewhere() const noexcept {
    if (!m_deferredStopwatches)
        return false;
    const bool inMember = m_stopwatchTable.GetInterface().GetRaw() ==
                          static_cast<Data::Interfaces::ITable*>(m_deferredStopwatches.GetRaw());
    return m_deferredStopwatches->HeldBeyond(inMember ? 2 : 1);
}

void NodeGraphImpl::BuildDeferredStopwatchTable() {
    if (!m_deferredStopwatches)
        return;
    m_deferredStopwatches->Detach();
    m_deferredStopwatches = {};
}

void NodeGraphImpl::SettleDeferredStopwatchTable() {
    if (!m_deferredStopwatches)
        return;
    if (StopwatchTableHeldElsewhere()) {
        BuildDeferredStopwatchTable();
        return;
    }
    m_deferredStopwatches->Abandon();
    if (m_stopwatchTable.GetInterface().GetRaw() ==
        static_cast<Data::Interfaces::ITable*>(m_deferredStopwatches.GetRaw()))
        m_stopwatchTable = Data::Table(Core::Ptr<Data::Interfaces::ITable>());
    m_deferredStopwatches = {};
}

void NodeGraphImpl::ResetComponentStates(int count) {
    // The lists of the last run are cleared here: its table stops reading them.
    SettleDeferredStopwatchTable();
    // The states of the last run are emptied and kept with their buffers' room: growing
    // fresh record lists every run cost more than the nodes' own steps.
    const std::size_t lists = static_cast<std::size_t>(std::max(m_threadCount, 0)) + 1;
    if (m_componentStates.size() != static_cast<std::size_t>(std::max(count, 0)))
        m_plansValid = false;
    m_componentStates.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (std::size_t i = 0; i < m_componentStates.size(); ++i) {
        std::unique_ptr<ComponentState>& state = m_componentStates[i];
        if (!state)
            state = std::make_unique<ComponentState>();
        // The plans of the last run hold for the same components of the same structure.
        if (!m_plansValid)
            BuildPlan(m_components[i], state->plan);
        if (state->readyLists.size() != lists) {
            state->readyLists.clear();
            for (std::size_t k = 0; k < lists; ++k)
                state->readyLists.push_back(std::make_unique<ReadyList>());
        }
        for (const std::unique_ptr<ReadyList>& list : state->readyLists) {
            list->quick.clear();
            list->slow.clear();
            list->open = false;
            list->Counted();
        }
        state->workers.store(0, std::memory_order_relaxed);
        state->looking.store(0, std::memory_order_relaxed);
        // The slot counts are kept: a run that ended without its completion left them counted.
        state->threadRecords.resize(lists);
        for (ComponentState::ThreadRecords& records : state->threadRecords)
            records.steps.clear();
    }
    m_plansValid = true;
}

void NodeGraphImpl::PrepareRunEntries() {
    // The entries of the last run hold while the structure is the same.
    if (m_runEntriesVersion == m_structureVersion && m_runEntries.size() == m_statusCache.size()) {
        for (const RunEntry& entry : m_runEntries)
            if (entry.node != nullptr)
                entry.node->SetStatus(0);
        return;
    }
    // The structure does not change during a run: its maps are read here once.
    m_runEntriesVersion = m_structureVersion;
    m_plansValid = false;
    m_runEntries.assign(m_statusCache.size(), RunEntry());
    // The maps share the nodes' keys in ascending order: one walk along each.
    auto nextSuccessors = m_successors.begin();
    auto nextPredecessors = m_predecessors.begin();
    auto nextIncoming = m_incomingEdges.begin();
    const auto listOf = [](auto& cursor, const auto& map, int id) {
        while (cursor != map.end() && cursor->first < id)
            ++cursor;
        return cursor != map.end() && cursor->first == id ? &cursor->second : nullptr;
    };
    for (auto& [id, node] : m_nodes.items) {
        node->SetStatus(0);
        RunEntry& entry = m_runEntries[static_cast<std::size_t>(id)];
        entry.node = node.GetRaw();
        entry.successors = listOf(nextSuccessors, m_successors, id);
        entry.predecessors = listOf(nextPredecessors, m_predecessors, id);
        entry.incoming = listOf(nextIncoming, m_incomingEdges, id);
    }
}

// The nodes' objects lie apart in memory and each is reached by a chain of loads: the
// steps ahead are fetched a link further every few steps, while this one runs (a node
// that takes a few hundred nanoseconds needs its lines asked for a few nodes early).
// ahead(k) is the position of the k-th step after this one, or NoStep. Inlined always:
// GCC finds a function of prefetches alone free of effects and drops its calls.
template <class Ahead>
[[gnu::always_inline]] inline void NodeGraphImpl::FetchAhead(const RunPlan& plan, const Ahead& ahead) noexcept {
    constexpr std::uint32_t nodeAhead = 12;
    constexpr std::uint32_t baseAhead = 6;
    constexpr std::uint32_t setsAhead = 2;
    if (const std::uint32_t position = ahead(nodeAhead); position != NoStep) {
        const NodeImpl* node = plan.steps[position].node;
        __builtin_prefetch(&node->nodeBase, 1);
    }
    if (const std::uint32_t position = ahead(baseAhead); position != NoStep)
        if (const NodeBaseImpl* base = plan.steps[position].node->nodeBase.GetRaw()) {
            __builtin_prefetch(&base->kind);
            __builtin_prefetch(&base->defaultOutputs);
            // A short name's text lies at the end of its string.
            __builtin_prefetch(reinterpret_cast<const char*>(&base->name + 1) - 1);
        }
    if (const std::uint32_t position = ahead(setsAhead); position != NoStep) {
        const RunPlan::Step& step = plan.steps[position];
        if (const NodeBaseImpl* base = step.node->nodeBase.GetRaw()) {
            __builtin_prefetch(base->inputs.GetInterface().GetRaw(), 1);
            __builtin_prefetch(base->outputs.GetInterface().GetRaw(), 1);
            __builtin_prefetch(base->defaultOutputs.GetInterface().GetRaw());
        }
        for (std::uint32_t e = step.firstEdge; e < step.endEdge; ++e)
            if (plan.edges[e].slot < plan.slots.size())
                __builtin_prefetch(&plan.slots[plan.edges[e].slot]);
    }
}

StatusFlags NodeGraphImpl::ExecuteStepCaught(ComponentState& state, std::uint32_t position, int threadIndex,
                                             std::int64_t& lastReading) {
    try {
        return ExecuteStep(state, position, threadIndex, &lastReading);
    } catch (const std::exception& e) {
        SetLastError(Core::MakeError(0, std::string("[NODE GRAPH] ") + e.what()));
        return StatusFlags(ExecutionStatus::Crashed);
    }
}

void NodeGraphImpl::RunInPlanOrder(ComponentState& state, int threadIndex, bool stopAtFailure) {
    const RunPlan& plan = state.plan;
    const std::uint32_t count = static_cast<std::uint32_t>(plan.steps.size());
    std::uint32_t status = 0;
    std::int64_t reading = 0;
    // Whether a node failed: its successors, and theirs, are not run (marked in blocked).
    bool failed = false;
    for (std::uint32_t position = 0; position < count; ++position) {
        const RunPlan::Step& step = plan.steps[position];
        const auto block = [&] {
            for (std::uint32_t k = step.firstNext; k < step.endNext; ++k)
                state.blocked[plan.next[k]] = 1;
        };
        if (failed && state.blocked[position] != 0) {
            block();
            reading = 0;
            continue;
        }
        FetchAhead(plan, [&](std::uint32_t k) { return position + k < count ? position + k : NoStep; });
        const StatusFlags result = ExecuteStepCaught(state, position, threadIndex, reading);
        status |= result.Value();
        if (result.Has(ExecutionStatus::Success))
            continue;
        if (stopAtFailure)
            break;
        if (!failed)
            state.blocked.assign(count, 0);
        failed = true;
        block();
    }
    m_runStatus.fetch_or(status);
}

void NodeGraphImpl::ExecuteComponentImpl(int componentIndex) {
    ComponentState& state = *m_componentStates[static_cast<std::size_t>(componentIndex)];
    const RunPlan& plan = state.plan;
    const std::uint32_t count = static_cast<std::uint32_t>(plan.steps.size());
    // One thread takes the nodes in the plan's order, the order its queue would give them,
    // and stops at the first that fails.
    if (!m_optimizations.Has(NodeGraphOptimizations::UseThreadPool) || m_threadPool.IsEmpty()) {
        RunInPlanOrder(state, 0, true);
        return;
    }
    // Nodes all found quick would all run on this worker, each as the last of its
    // predecessors finished: the plan's order is that order, taken without the counts and
    // queues that hand nodes to other workers. So do nodes with a few slow ones among them
    // that are not worth the pool's time. A node that fails stops its successors only.
    if (IsNotWorthSpreading(plan)) {
        RunInPlanOrder(state, CurrentThreadIndex(), false);
        return;
    }
    if (state.pendingPredecessors.size() != count)
        state.pendingPredecessors = std::vector<std::atomic<std::int32_t>>(count);
    // No worker of this component runs yet: the counts are published by the list's lock.
    for (std::uint32_t position = 0; position < count; ++position)
        state.pendingPredecessors[position].store(plan.steps[position].predecessors, std::memory_order_relaxed);
    {
        // The caller's list, the first root newest.
        ReadyList& list = *state.readyLists.front();
        std::lock_guard lock(list.mutex);
        for (std::uint32_t position = plan.roots; position > 0; --position)
            (IsQuick(plan, position - 1) ? list.quick : list.slow).push_back(position - 1);
        list.Counted();
    }
    state.workers.fetch_add(1, std::memory_order_relaxed);
    RunReadyNodes(componentIndex);
}

bool NodeGraphImpl::IsNotWorthSpreading(const RunPlan& plan) const noexcept {
    if (m_quickTicks <= 0)
        return false;
    std::int64_t slowTicks = 0;
    for (const RunPlan::CallTicks& call : plan.calls) {
        // A node never run may take any time.
        if (call.fewest < 0)
            return false;
        if (!IsQuick(call) && (slowTicks += call.fewest) >= m_spreadTicks)
            return false;
    }
    return true;
}

int NodeGraphImpl::CurrentThreadIndex() const {
    if (m_threadPool.IsEmpty())
        return 0;
    const auto current = static_cast<std::int32_t>(ZRSystem_GetCurrentThreadId());
    const auto found = std::find(m_poolThreadIds.begin(), m_poolThreadIds.end(), current);
    return found == m_poolThreadIds.end() ? 0 : static_cast<int>(found - m_poolThreadIds.begin()) + 1;
}

void NodeGraphImpl::RunReadyNodes(int componentIndex) {
    ComponentState& state = *m_componentStates[static_cast<std::size_t>(componentIndex)];
    const int threadIndex = CurrentThreadIndex();
    // The caller counted this worker in; it leaves the count however it returns.
    struct Leave {
        std::atomic<std::int32_t>& workers;
        ~Leave() { workers.fetch_sub(1, std::memory_order_relaxed); }
    } leave{state.workers};
    // The caller's thread and the pool's.
    const std::int32_t maximumWorkers = m_threadCount + 1;
    const RunPlan& plan = state.plan;
    const std::size_t lists = state.readyLists.size();
    // Two workers on one thread index (a caller on a pool thread) share a list.
    const std::size_t ownIndex = static_cast<std::size_t>(threadIndex) % lists;
    ReadyList& own = *state.readyLists[ownIndex];
    // The quick nodes this worker released, oldest first, which no other worker sees while
    // it runs them one after another: no lock, no line shared. They go to its list when it
    // stops at a slow node (or for good).
    std::deque<std::uint32_t> local;
    const auto postHelper = [&] {
        state.workers.fetch_add(1, std::memory_order_relaxed);
        Core::Ptr<NodeGraphImpl> self(this);
        m_threadPool->Enqueue([self, componentIndex] { self->RunReadyNodes(componentIndex); });
    };
    const auto roomForHelper = [&] { return state.workers.load(std::memory_order_relaxed) < maximumWorkers; };
    // From this worker's own list the newest node, quick ones first; from another's the
    // oldest slow one, or the oldest quick one while that list is open. more tells whether
    // the list holds others that another worker may take.
    const auto takeFrom = [](ReadyList& list, bool mine, std::uint32_t& position, bool& more) {
        std::lock_guard lock(list.mutex);
        if (mine && !list.quick.empty()) {
            position = list.quick.back();
            list.quick.pop_back();
        } else if (mine && !list.slow.empty()) {
            position = list.slow.back();
            list.slow.pop_back();
        } else if (!mine && !list.slow.empty()) {
            position = list.slow.front();
            list.slow.pop_front();
        } else if (!mine && list.open && !list.quick.empty()) {
            position = list.quick.front();
            list.quick.pop_front();
        } else {
            return false;
        }
        list.Counted();
        more = list.takeable.load(std::memory_order_relaxed) != 0;
        return true;
    };
    const auto take = [&](std::uint32_t& position, bool& more) {
        if (!local.empty()) {
            position = local.front();
            local.pop_front();
            return true;
        }
        if (takeFrom(own, true, position, more))
            return true;
        for (std::size_t k = 1; k < lists; ++k)
            if (takeFrom(*state.readyLists[(ownIndex + k) % lists], false, position, more))
                return true;
        return false;
    };
    // This worker's list, with its quick nodes, opened to the others while it runs a slow
    // node (or for good as it stops), or closed again; whether it holds nodes.
    const auto setOpen = [&](bool open) {
        std::lock_guard lock(own.mutex);
        own.quick.insert(own.quick.end(), local.begin(), local.end());
        local.clear();
        own.open = open;
        own.Counted();
        return own.count.load(std::memory_order_relaxed) != 0;
    };
    const auto anyListed = [&] {
        return std::any_of(
            state.readyLists.begin(), state.readyLists.end(),
            [](const std::unique_ptr<ReadyList>& list) { return list->count.load(std::memory_order_relaxed) != 0; });
    };
    // Whether a node this worker may take was listed within a short while, looked for while
    // another worker runs one that may release it: leaving and being posted again costs
    // more than a node.
    const auto awaitListed = [&] {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        state.looking.fetch_add(1, std::memory_order_relaxed);
        bool found = false;
        for (int round = 1; !found; ++round) {
            found = own.count.load(std::memory_order_relaxed) != 0;
            for (std::size_t k = 1; k < lists && !found; ++k)
                found = state.readyLists[(ownIndex + k) % lists]->takeable.load(std::memory_order_relaxed) != 0;
            if (found || state.workers.load(std::memory_order_relaxed) <= state.looking.load(std::memory_order_relaxed))
                break;
            if (round % 16 == 0 && Clock::now() - start > LookForNodes)
                break;
#if defined(__x86_64__)
            __builtin_ia32_pause();
#endif
        }
        state.looking.fetch_sub(1, std::memory_order_relaxed);
        return found;
    };
    // The end of this worker's last node starts the next one's preparation.
    std::int64_t reading = 0;
    // Slow nodes a node released; the first runs next on this worker when it holds no
    // quick one, without passing through its list.
    std::vector<std::uint32_t> released;
    std::uint32_t kept = NoStep;
    for (;;) {
        std::uint32_t position = kept;
        bool more = false;
        if (kept == NoStep)
            while (!take(position, more))
                if (!awaitListed())
                    return;
        kept = NoStep;
        // A helper for the nodes left in a list, while a thread is there to run it: a
        // post for every node woke a thread each time only to find the others busy.
        if (more && roomForHelper())
            postHelper();
        // A slow node is taken only once this worker's own queue is empty; while it runs,
        // the quick nodes left in its list (roots, nodes of an earlier opening) are the
        // others' too. Its counts differ while the list holds quick ones it has not opened
        // (another worker takes only what it may, so they stay apart).
        const bool opened = !IsQuick(plan, position) &&
                            own.count.load(std::memory_order_relaxed) != own.takeable.load(std::memory_order_relaxed);
        // The nodes this worker runs next are its own: nobody else writes their lines now.
        FetchAhead(plan, [&](std::uint32_t k) { return k <= local.size() ? local[k - 1] : NoStep; });
        if (opened && setOpen(true) && roomForHelper())
            postHelper();
        const StatusFlags result = ExecuteStepCaught(state, position, threadIndex, reading);
        // Written only with a flag it lacks: every worker writing it for every node kept
        // its line moving between processors.
        if (const std::uint32_t flags = result.Value(); (m_runStatus.load(std::memory_order_relaxed) & flags) != flags)
            m_runStatus.fetch_or(flags);
        if (!result.Has(ExecutionStatus::Success)) {
            // This worker stops here; the nodes still listed get a helper of their own, and
            // its own are open to it.
            if (setOpen(true) || anyListed())
                postHelper();
            return;
        }
        if (opened)
            setOpen(false);
        // Quick nodes it releases this worker runs itself, in the order released (a run on
        // one thread takes them in the plan's order).
        const RunPlan::Step& step = plan.steps[position];
        released.clear();
        for (std::uint32_t k = step.firstNext; k < step.endNext; ++k) {
            const std::uint32_t next = plan.next[k];
            // The last predecessor to finish releases the node; the list's lock, or this
            // worker running it, hands the results of all of them to the worker that runs it.
            if (state.pendingPredecessors[next].fetch_sub(1, std::memory_order_acq_rel) != 1)
                continue;
            if (IsQuick(plan, next))
                local.push_back(next);
            else
                released.push_back(next);
        }
        // Of the slow ones, the worker runs the first next when it holds no quick node; the
        // others join its list together, under one lock, with a helper while a thread is
        // there to run them.
        std::size_t first = 0;
        if (!released.empty() && local.empty())
            kept = released[first++];
        if (first == released.size())
            continue;
        {
            std::lock_guard lock(own.mutex);
            own.slow.insert(own.slow.end(), released.begin() + static_cast<std::ptrdiff_t>(first), released.end());
            own.Counted();
        }
        if (roomForHelper())
            postHelper();
    }
}

void NodeGraphImpl::FillSlots(RunPlan& plan, const RunPlan::Step& step, std::int64_t& slotsHeld) {
    if (step.firstSlot == step.endSlot)
        return;
    Data::Interfaces::IProperties* outputs = step.node->nodeBase->outputs.GetInterface().GetRaw();
    for (std::uint32_t k = step.firstSlot; k < step.endSlot; ++k) {
        RunPlan::Slot& slot = plan.slots[k];
        // A name the outputs lack is left to the reader, which fails as it reads it.
        if (outputs == nullptr ||
            !Data_GetRawPropertyValueAt(outputs, slot.name.c_str(), &slot.nameAt, &slot.value, &slot.type, nullptr))
            continue;
        slot.filled = true;
        ++slotsHeld;
    }
}

void NodeGraphImpl::SettleNodeRecords() {
    // The readings become the clock's as the table is built: most runs' tables are never read.
    m_runClock.End();
}

void NodeGraphImpl::ClearSlots() {
    // The values go with the run: a value whose class a module brings must not outlive the
    // module's unloading in a slot.
    for (const std::unique_ptr<ComponentState>& state : m_componentStates) {
        std::int64_t held = 0;
        for (ComponentState::ThreadRecords& records : state->threadRecords) {
            held += records.slotsHeld;
            records.slotsHeld = 0;
        }
        // Every slot's one reader took its value: none is left to clear.
        if (held == 0)
            continue;
        for (RunPlan::Slot& slot : state->plan.slots)
            if (slot.filled) {
                LetGo(slot.value);
                slot.filled = false;
            }
    }
}

// Moves the values of the node's incoming edges into its inputs. Returns 0 to run the
// node, or the result that stops it (names of missing inputs in missing).
StatusFlags NodeGraphImpl::TransferEdgeValues(RunPlan& plan, const RunPlan::Step& step,
                                              std::vector<std::string>& missing, std::int64_t& slotsHeld) {
    NodeImpl* const node = step.node;
    const Data::Properties& inputs = node->nodeBase->inputs;
    for (std::uint32_t e = step.firstEdge; e < step.endEdge; ++e) {
        RunPlan::PlanEdge& planEdge = plan.edges[e];
        const int source = planEdge.source;
        const StatusFlags sourceStatus(
            source >= 0 && static_cast<std::size_t>(source) < m_statusCache.size()
                ? m_statusCache[static_cast<std::size_t>(source)].load(std::memory_order_acquire)
                : 0U);
        if (!sourceStatus.Has(ExecutionStatus::Success))
            return sourceStatus;
        const std::string& inputName = planEdge.input;
        // The value the source left in its slot, else read from its outputs.
        RunPlan::Slot* slot = planEdge.slot < plan.slots.size() && plan.slots[planEdge.slot].filled
                                  ? &plan.slots[planEdge.slot]
                                  : nullptr;
        Data::Variant read;
        if (slot == nullptr)
            read = PropertySet::GetValue(planEdge.edge->U->nodeBase->outputs, planEdge.edge->UT->name);
        const Data::Variant& sourceValue = slot != nullptr ? slot->value : read;
        // The slot's one reader empties it once it took the value, while its line is at
        // hand: the run's end then need not walk the slots of a chain. Only this worker
        // reads it now.
        const auto release = [&] {
            if (slot != nullptr && slot->readers == 1) {
                LetGo(slot->value);
                slot->filled = false;
                --slotsHeld;
            }
        };
        if (PropertySet::IsNullOrEmpty(sourceValue)) {
            if (planEdge.required) {
                missing = {inputName};
                return StatusFlags(ExecutionStatus::MissingInput);
            }
            release();
            continue;
        }
        const std::int32_t fromType =
            slot != nullptr ? slot->type
                            : PropertySet::GetValueType(planEdge.edge->U->nodeBase->outputs, planEdge.edge->UT->name);
        const EdgeImpl& edge = *planEdge.edge;
        // The conversion found for this declared type in the node's input set holds.
        if (planEdge.fromType != fromType || fromType < 0) {
            const std::int32_t toType = PropertySet::GetValueType(inputs, inputName);
            // The terminals keep the class texts of their properties.
            planEdge.conversion =
                m_typeConverter->FindConversion(fromType, edge.UT->classType, toType, edge.VT->classType);
            planEdge.fromType = fromType;
        }
        const ConversionResult& conversion = planEdge.conversion;
        if (!conversion.convertible) {
            Log(Platform::Logger::LevelError, __func__, __LINE__,
                "There exists an edge between uncompatible terminals!");
            throw std::runtime_error("There exists an edge between uncompatible terminals!");
        }
        Data::Variant converted;
        if (!conversion.passThrough) {
            try {
                converted = m_typeConverter->Convert(conversion, sourceValue);
            } catch (const std::exception& e) {
                Log(Platform::Logger::LevelError, __func__, __LINE__,
                    Core::StringFormat("Couldn't convert types between terminals \"%s\" to \"%s\" in Node %d",
                                       edge.UT->name.c_str(), inputName.c_str(), step.id));
                Log(Platform::Logger::LevelInfo, __func__, __LINE__,
                    "  -- Type Conversion types: " + edge.UT->classType + " to " + edge.VT->classType);
                // Values may be secrets: they are written at DEBUG only, and never a secure string.
                const auto shown = [](const Data::Variant& v) {
                    if (v.GetKind() == Data::Structures::ValueKind::Reference &&
                        dynamic_cast<Data::Interfaces::ISecureString*>(v.GetObject()) != nullptr)
                        return std::string("**********");
                    return v.ToString();
                };
                Log(Platform::Logger::LevelDebug, __func__, __LINE__,
                    "  -- Type Conversion values: " + shown(sourceValue) + " to " +
                        shown(PropertySet::GetValue(inputs, inputName)));
                Log(Platform::Logger::LevelInfo, __func__, __LINE__, std::string("  -- Error: ") + e.what());
                throw;
            }
        }
        const Data::Variant& value = conversion.passThrough ? sourceValue : converted;
        Data_SetPropertyValueAt(inputs.GetInterface().GetRaw(), inputName.c_str(), &planEdge.inputAt, &value,
                                nullptr) ||
            (throw std::runtime_error("Cannot set input \"" + inputName + "\"."), false);
        release();
    }
    return {};
}

void NodeGraphImpl::NoteCallTicks(RunPlan::CallTicks& call, std::int64_t ticks) noexcept {
    call.fewest = call.last < 0 ? ticks : std::min(call.last, ticks);
    call.last = ticks;
}

// Inlined into its one caller: a run calls it for every node.
[[gnu::always_inline]] inline StatusFlags NodeGraphImpl::ExecuteStep(ComponentState& state, std::uint32_t position,
                                                                     int threadIndex, std::int64_t* lastReading) {
    RunPlan& plan = state.plan;
    RunPlan::Step& step = plan.steps[position];
    NodeImpl* const node = step.node;
    const int nodeId = step.id;
    ComponentState::ThreadRecords& own = state.threadRecords[static_cast<std::size_t>(threadIndex)];
    std::vector<NodeStepRecord>& records = own.steps;
    std::int64_t& slotsHeld = own.slotsHeld;
    const std::int64_t start = lastReading != nullptr && *lastReading != 0 ? *lastReading : m_runClock.Now();
    if (lastReading != nullptr)
        *lastReading = 0;
    records.push_back(NodeStepRecord{nullptr, start, 0, 0, nodeId});
    const std::size_t record = records.size() - 1;
    static const std::string noName;
    const std::string& nodeName = node->nodeBase ? node->nodeBase->name : noName;

    StatusFlags result;
    std::vector<std::string> missing;
    try {
        const Data::Properties& inputs = node->nodeBase->inputs;
        // The required inputs are read again when the node holds another input set.
        if (step.requiredOf.IsEmpty() || step.requiredOf.GetRaw() != inputs.GetInterface().GetRaw())
            ReadRequiredInputs(plan, step);
        for (const std::string& input : step.unfedRequired)
            if (PropertySet::IsNullOrEmpty(PropertySet::GetValue(inputs, input)))
                missing.push_back(input);
        if (!missing.empty())
            result = StatusFlags(ExecutionStatus::MissingInput);
        else
            result = TransferEdgeValues(plan, step, missing, slotsHeld);

        if (result.Value() == 0) {
            node->SetStatus(static_cast<std::int32_t>(ExecutionStatus::Running));
            const std::int64_t ready = m_runClock.Now();
            records[record].ready = ready;
            const std::int32_t kind = node->nodeBase->kind;
            if (kind != NodeBaseKindExtension && kind != NodeBaseKindBuiltIn) {
                Log(Platform::Logger::LevelError, __func__, __LINE__,
                    "Other types of NodeBases are not yet implemented!");
                throw std::runtime_error("Other types of NodeBases are not yet implemented!");
            }
            if (m_optimizations.Has(NodeGraphOptimizations::Profiling)) {
                Stopwatch stopwatch;
                stopwatch.Start(false, Tagged("[NODE ", nodeId, nodeName.c_str()), m_name, m_performanceTable);
                node->Run();
                NoteCallTicks(plan.calls[position], m_runClock.Now() - ready);
                std::lock_guard lock(m_performanceTableMutex);
                stopwatch.Stop();
            } else {
                // The call follows at once: the step's end is the call's start.
                if (!SameText(step.recordName, nodeName))
                    step.recordName = nodeName;
                records[record].callText = step.recordName.c_str();
                node->Run();
                const std::int64_t end = m_runClock.Now();
                records[record].end = end;
                NoteCallTicks(plan.calls[position], end - ready);
                if (lastReading != nullptr)
                    *lastReading = end;
            }
            // Read while the outputs are at hand; the successors read the slots.
            FillSlots(plan, step, slotsHeld);
            node->SetStatus(static_cast<std::int32_t>(ExecutionStatus::Success));
            result = StatusFlags(ExecutionStatus::Success);
        }
    } catch (const std::exception& e) {
        if (m_verbosity >= 1) {
            Log(Platform::Logger::LevelInfo, __func__, __LINE__, "[NODE GRAPH] Node " + nodeName + " crashed.");
            Log(Platform::Logger::LevelInfo, __func__, __LINE__, std::string("[NODE GRAPH] ") + e.what());
        }
        SetLastError(Core::MakeError(0, "[NODE GRAPH] Node " + nodeName + " failed. Error: " + e.what() + "."));
        result = StatusFlags(ExecutionStatus::Crashed);
        node->SetStatus(static_cast<std::int32_t>(ExecutionStatus::Crashed));
    }
    if (result.Has(ExecutionStatus::MissingInput)) {
        node->SetStatus(static_cast<std::int32_t>(ExecutionStatus::MissingInput));
        SetLastError(
            Core::MakeError(0, "[NODE GRAPH] Execution of Node " + nodeName + " is missing " + Join(missing) + "."));
    }
    m_statusCache[static_cast<std::size_t>(nodeId)].store(result.Value(), std::memory_order_release);
    return result;
}

Data::Table NodeGraphImpl::GetStopwatchTable() const {
    if (auto* deferred = dynamic_cast<DeferredStopwatchTable*>(m_stopwatchTable.GetInterface().GetRaw()))
        return Data::Table(Core::Ptr<Data::Interfaces::ITable>(deferred->Built()));
    return m_stopwatchTable;
}

Data::Table NodeGraphImpl::SaveThreadStopwatches() { return BuildStopwatchTable(m_graphStopwatchRecords.size()); }

Data::Table NodeGraphImpl::EmptyStopwatchTable() {
    Data::Table table;
    table.AddColumn("Tag", Data::Structures::ValueType::String);
    table.AddColumn("Start", Data::Structures::ValueType::Int64);
    table.AddColumn("End", Data::Structures::ValueType::Int64);
    return table;
}

Data::Table NodeGraphImpl::BuildStopwatchTable(std::size_t graphRecords) const {
    Data::Table table;
    try {
        table.AddColumn("Tag", Data::Structures::ValueType::String);
        table.AddColumn("Start", Data::Structures::ValueType::Int64);
        table.AddColumn("End", Data::Structures::ValueType::Int64);
        Data::Interfaces::ITable& rows = *table.GetInterface();
        Data::Interfaces::IColumn* columns[3] = {
            Core::CallChecked([&](Core::IErrorCode** e) { return rows.GetColumn("Tag", e); }),
            Core::CallChecked([&](Core::IErrorCode** e) { return rows.GetColumn("Start", e); }),
            Core::CallChecked([&](Core::IErrorCode** e) { return rows.GetColumn("End", e); })};
        // "[THREAD %d] %s": the prefix is written once per list.
        // The nodes' records hold run-clock readings, the graph's steady-clock ones.
        auto add = [&](std::string tag, std::int64_t start, std::int64_t end) {
            if (rows.AddRow() == nullptr)
                throw std::runtime_error("Error while setting cell value");
            const std::int64_t row = rows.GetRowCount() - 1;
            const Data::Variant values[3] = {Data::Variant::FromString(tag), Data::Variant(start), Data::Variant(end)};
            for (int c = 0; c < 3; ++c)
                if (!rows.SetValue(row, columns[c], &values[c], nullptr))
                    throw std::runtime_error("Error while setting cell value");
        };
        const auto prefixOf = [](std::size_t threadIndex) {
            return Tagged("[THREAD ", static_cast<int>(threadIndex), "");
        };
        const std::string mainPrefix = prefixOf(0);
        const std::size_t ownRecords = std::min(graphRecords, m_graphStopwatchRecords.size());
        for (std::size_t i = 0; i < ownRecords; ++i) {
            const StopwatchRecord& record = m_graphStopwatchRecords[i];
            add(record.NameAfter(mainPrefix), record.start, record.end);
        }
        for (const auto& state : m_componentStates)
            for (std::size_t i = 0; i < state->threadRecords.size(); ++i) {
                if (state->threadRecords[i].steps.empty())
                    continue;
                const std::string prefix = prefixOf(i);
                // A step's two records, in the order they were opened.
                for (const NodeStepRecord& record : state->threadRecords[i].steps) {
                    add(NodeRecordName(prefix, record.nodeId, "Prepare Execution"), m_runClock.ToSteady(record.start),
                        m_runClock.ToSteady(record.ready));
                    if (record.callText != nullptr)
                        add(NodeRecordName(prefix, record.nodeId, record.callText), m_runClock.ToSteady(record.ready),
                            m_runClock.ToSteady(record.end));
                }
            }
    } catch (const std::exception& e) {
        Log(Platform::Logger::LevelError, __func__, __LINE__,
            std::string("[NODE GRAPH] Cannot create StopwatchTable! Error: ") + e.what());
    }
    return table;
}

} // namespace impl

} // namespace ZR::NodeEngine
