/*
 * Keeps nodes and edges under integer IDs, checks the graph for cycles, splits it into components
 * and derives the property sets of the graph as a whole. AddNodeImpl has to come before AddEdge,
 * which accepts only edges between nodes already added; both raise a structure version that tells
 * IsAcyclic when its earlier result no longer holds. The searches follow the predecessor lists,
 * from a node to those it depends on, and use arrays indexed by ID. CreateInputs and CreateOutputs
 * use the connected flags that AddEdge sets to find the terminals left open to the outside.
 */
#include <ZR/NodeEngine/NodeGraph.h>

#include "DeferredStopwatchTable.h"

#include <ZR/NodeEngine/PropertySet.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Data/Interfaces/IProperties.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace ZR::NodeEngine {

namespace {

void Log(std::int32_t level, const char* function, std::int32_t line, const std::string& text) {
    Platform::Logger::LogRecord(level, function, __FILE__, line, "%s", text.c_str());
}

bool IsRequired(const Data::Properties& set, const std::string& name) {
    return set.GetInterface()->IsRequired(name.c_str(), nullptr);
}

// Copies a property with its attributes into another set under a new name.
void CopyProperty(Data::Properties& target, const std::string& key, const Data::Properties& source,
                  const std::string& name) {
    // Only the declaration is carried over; no value is set in the target here.
    target.RegisterProperty(key, PropertySet::GetDescription(source, name),
                            static_cast<Data::Structures::ValueType>(PropertySet::GetValueType(source, name)),
                            PropertySet::GetClassType(source, name), PropertySet::GetInterfaceType(source, name),
                            IsRequired(source, name));
}

bool IsBase(const Node& node, const Data::Uuid& id) {
    return node && node->nodeBase && node->nodeBase->implementationId == id;
}

} // namespace

const Data::Uuid& GenericInputsNodeId() {
    // A local static is built on the first call, safely even when several threads arrive together,
    // and does not depend on the order in which other files initialize their globals.
    static const Data::Uuid id = Data::Uuid::FromString("86e1a1e0-2ad2-4096-a707-0ed6302b9bac");
    return id;
}

const Data::Uuid& GenericOutputsNodeId() {
    static const Data::Uuid id = Data::Uuid::FromString("e036c9af-ae18-4b4c-bd6d-c4b77691ba33");
    return id;
}

namespace impl {

NodeGraphImpl::NodeGraphImpl(NodeFactoryPtr nodeFactory, TypeConverter converter, int graphVerbosity)
    : m_factory(std::move(nodeFactory)), m_typeConverter(std::move(converter)),
      m_performanceTable(CreatePerformanceTable()), m_verbosity(graphVerbosity) {
    // Only the factory is required. An empty type converter is accepted here, but AddEdge then
    // refuses each edge with -1.
    if (!m_factory)
        throw std::runtime_error("[NODE GRAPH] Graph has to be supplied with a valid factory.");
}

NodeGraphImpl::~NodeGraphImpl() {
    // A stopwatch table held past the graph is built while the records still exist.
    try {
        // An exception that left a destructor would end the program, so it is caught and logged
        // here.
        SettleDeferredStopwatchTable();
    } catch (const std::exception& e) {
        Log(Platform::Logger::LevelError, __func__, __LINE__,
            std::string("[NODE GRAPH] Cannot create StopwatchTable! Error: ") + e.what());
    }
    // The last reference may go on one of the pool's own threads (the task that ran the
    // completion callback), which cannot join itself: the pool is released on a thread
    // of its own, once that task has returned.
    if (!m_threadPool.IsEmpty() && CurrentThreadIndex() != 0)
        std::thread([pool = std::move(m_threadPool)]() mutable { pool = {}; }).detach();
}

int NodeGraphImpl::AddNodeImpl(const Node& node) {
    if (node.IsEmpty())
        return -1;
    // Raising the version makes the result remembered by IsAcyclic stale.
    ++m_structureVersion;
    const int id = m_nodes.Add(node);
    m_nodeIds[node] = id;
    // The key is the address of the INode part, which can differ from that of the whole object. A
    // lookup has to use the same cast to find the node.
    m_nodesByPointer[reinterpret_cast<std::uintptr_t>(static_cast<INode*>(node.GetRaw()))] = node;
    // The subscript creates the entry, so even a node without edges has its own empty lists.
    m_successors[id].clear();
    m_predecessors[id].clear();
    m_incomingEdges[id].clear();
    if (m_verbosity >= 3)
        Log(Platform::Logger::LevelInfo, __func__, __LINE__,
            Core::StringFormat("[NODE GRAPH] Inserted Node %s with ID = %d.", node->nodeBase->name.c_str(), id));
    return id;
}

int NodeGraphImpl::AddEdge(const Node& u, const Node& v, const NodeTerminal& ut, const NodeTerminal& vt) {
    return AddEdge(CreateEdge(u, v, ut, vt));
}

// Returns -1 for each refusal. The checks come before the first change, so a refused edge leaves
// the graph and its terminals as they were. Cycles are not looked for here; that is left to
// Validate.
int NodeGraphImpl::AddEdge(const Edge& edge) {
    if (edge.IsEmpty() || edge->U.IsEmpty() || edge->V.IsEmpty() || edge->UT.IsEmpty() || edge->VT.IsEmpty())
        return -1;
    // Both ends must be nodes of this graph.
    const auto source = m_nodeIds.find(edge->U);
    const auto target = m_nodeIds.find(edge->V);
    if (source == m_nodeIds.end() || target == m_nodeIds.end())
        return -1;
    if (m_typeConverter.IsEmpty())
        return -1;
    // The types are given from source terminal to target terminal, the direction in which a value
    // has to be converted.
    const ConversionResult conversion = m_typeConverter->FindConversion(edge->UT->GetValueType(), edge->UT->classType,
                                                                        edge->VT->GetValueType(), edge->VT->classType);
    if (!conversion.convertible)
        return -1;
    const int u = source->second;
    const int v = target->second;
    ++m_structureVersion;
    // Parallel edges repeat an ID: two edges from node 3 to node 5 make the predecessors of 5 {3,
    // 3}. The searches mark visited nodes, so the repetition does no harm there.
    m_successors[u].push_back(v);
    m_predecessors[v].push_back(u);
    m_incomingEdges[v].push_back(edge);
    const int id = m_edges.Add(edge);
    if (m_verbosity >= 3)
        Log(Platform::Logger::LevelInfo, __func__, __LINE__,
            Core::StringFormat("[NODE GRAPH] Inserted edge %s to %s.", edge->U->nodeBase->name.c_str(),
                               edge->V->nodeBase->name.c_str()));
    // From now on ordinary terminals with this flag are missing from CreateInputs and
    // CreateOutputs, and NodeToJson leaves out the properties named like them.
    edge->UT->connected = true;
    edge->VT->connected = true;
    return id;
}

std::vector<std::pair<int, Node>> NodeGraphImpl::GetNodes() const {
    std::vector<std::pair<int, Node>> result;
    result.reserve(m_nodes.items.size());
    for (const auto& [id, node] : m_nodes.items)
        result.emplace_back(id, node);
    return result;
}

Node NodeGraphImpl::GetNode(int id) const { return m_nodes.GetOr(id, Node()); }

std::vector<Node> NodeGraphImpl::GetNodesOfBase(const Data::Structures::_UUID& implementationId) const {
    const Data::Uuid id(implementationId);
    std::vector<Node> result;
    for (const auto& [nodeId, node] : m_nodes.items)
        if (IsBase(node, id))
            result.push_back(node);
    return result;
}

int NodeGraphImpl::GetNodeId(const Node& node) const {
    const auto found = m_nodeIds.find(node);
    return found == m_nodeIds.end() ? -1 : found->second;
}

// Success is returned as an error object with code 0, not as a null pointer, so callers have to
// look at the code.
Core::Ptr<Core::IErrorCode> NodeGraphImpl::Validate() const {
    if (!IsAcyclic())
        return Core::MakeError(16, "Cyclic Dependency");
    return Core::MakeError(0, "");
}

// Depth-first search along the predecessor lists, iterative and linear: a node whose
// search finished without a cycle is not entered again.
std::vector<int> NodeGraphImpl::FindCyclePath() const {
    // OnPath marks nodes still on the stack, so meeting one again closes a cycle. Done marks nodes
    // whose predecessors have all been searched, and reaching one of those by another way is no
    // cycle.
    enum Mark : std::uint8_t { Unseen, OnPath, Done };
    std::vector<Mark> marks(IdBound(), Unseen);
    struct Frame {
        int id;
        std::size_t next;
    };
    static const std::vector<int> none;
    // The lists by ID, so that the search does not look each one up in the map.
    std::vector<const std::vector<int>*> lists(marks.size(), nullptr);
    for (const auto& [id, list] : m_predecessors)
        if (id >= 0 && static_cast<std::size_t>(id) < lists.size())
            lists[static_cast<std::size_t>(id)] = &list;
    auto predecessorsOf = [&](int id) -> const std::vector<int>& {
        if (id >= 0 && static_cast<std::size_t>(id) < lists.size())
            return lists[static_cast<std::size_t>(id)] != nullptr ? *lists[static_cast<std::size_t>(id)] : none;
        const auto found = m_predecessors.find(id);
        return found == m_predecessors.end() ? none : found->second;
    };
    std::vector<Frame> stack;
    std::vector<int> path;
    for (const auto& [start, node] : m_nodes.items) {
        if (marks[static_cast<std::size_t>(start)] != Unseen)
            continue;
        marks[static_cast<std::size_t>(start)] = OnPath;
        stack.push_back({start, 0});
        path.push_back(start);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const std::vector<int>& list = predecessorsOf(frame.id);
            // All predecessors have been followed. The stack and the path shrink together, so the
            // path always lists the IDs on the stack.
            if (frame.next == list.size()) {
                marks[static_cast<std::size_t>(frame.id)] = Done;
                stack.pop_back();
                path.pop_back();
                continue;
            }
            // The position is advanced before the push below, so the search resumes with the next
            // predecessor. The push can also move the stack's storage, after which "frame" must
            // not be used.
            const int next = list[frame.next++];
            if (next < 0)
                continue;
            if (static_cast<std::size_t>(next) >= marks.size())
                marks.resize(static_cast<std::size_t>(next) + 1, Unseen);
            // Taken after the resize above, which would leave an earlier reference dangling.
            Mark& mark = marks[static_cast<std::size_t>(next)];
            if (mark == OnPath) {
                // The closing node is added a second time, so the path ends with an ID that also
                // occurs earlier. If 1 depends on 2, 2 on 3 and 3 on 2, a search from 1 returns
                // {1, 2, 3, 2}.
                path.push_back(next);
                return path;
            }
            if (mark == Done)
                continue;
            mark = OnPath;
            stack.push_back({next, 0});
            path.push_back(next);
        }
    }
    return {};
}

// Only a good result is remembered, as the version it was found for. A cyclic graph is searched
// and logged anew at each call.
bool NodeGraphImpl::IsAcyclic() const {
    if (m_acyclicVersion.load(std::memory_order_acquire) == m_structureVersion)
        return true;
    std::vector<int> path = FindCyclePath();
    if (path.empty()) {
        m_acyclicVersion.store(m_structureVersion, std::memory_order_release);
        return true;
    }
    const int closing = path.back();
    // PrintStackTrace takes the closing node separately: {1, 2, 3, 2} becomes closing 2 and path
    // {1, 2, 3}.
    path.pop_back();
    PrintStackTrace(closing, path);
    return false;
}

std::string NodeGraphImpl::DescribeCycle() const {
    const std::vector<int> path = FindCyclePath();
    if (path.empty())
        return {};
    // Finds where the cycle begins, so that nodes that merely lead into it are left out. For {1,
    // 2, 3, 2} that is index 1, and the text names 2 and then 3. For a node that depends on
    // itself, as in {4, 4}, it names 4 alone.
    const auto first = std::find(path.begin(), path.end() - 1, path.back());
    const auto name = [this](int id) {
        return Core::StringFormat("%d (%s)", id, m_nodes.At(id)->nodeBase->name.c_str());
    };
    // The closing node, then the calls in the order the stack trace gives them.
    std::string text = name(path.back());
    for (auto it = path.end() - 1; --it != first;)
        text += ", " + name(*it);
    return text;
}

void NodeGraphImpl::PrintStackTrace(int closing, const std::vector<int>& path) const {
    auto nameOf = [this](int id) { return m_nodes.At(id)->nodeBase->name; };
    std::string text = Core::StringFormat("----- Call Node %d (Name = %s).\n", closing, nameOf(closing).c_str());
    const auto first = std::find(path.begin(), path.end(), closing);
    const std::size_t firstIndex = static_cast<std::size_t>(first - path.begin());
    // Prints from the end of the path to its start. For closing 2 and path {1, 2, 3}, node 3 gets
    // the bar, node 2 the arrow and node 1, which lies outside the cycle, blanks. Testing before
    // the decrement keeps the unsigned index from wrapping below 0.
    for (std::size_t i = path.size(); i-- > 0;) {
        const char* prefix = i > firstIndex ? "|    " : (i == firstIndex ? "---->" : "     ");
        text += Core::StringFormat("%s Call Node %d (Name = %s).\n", prefix, path[i], nameOf(path[i]).c_str());
    }
    text += "\n\n";
    Log(Platform::Logger::LevelInfo, __func__, __LINE__, "[NODE GRAPH] Stack Trace: \n" + text);
}

// One more than the highest ID among the nodes and the keys of the predecessor lists, so an array
// of this size can be indexed by either. A highest ID of 7 gives 8, and an empty graph gives 0.
std::size_t NodeGraphImpl::IdBound() const {
    std::size_t bound = m_nodes.items.empty() ? 0 : static_cast<std::size_t>(m_nodes.items.rbegin()->first) + 1;
    // Raising the key to at least -1 before adding 1 turns a negative ID into 0; cast directly, it
    // would become a huge unsigned number.
    if (!m_predecessors.empty())
        bound = std::max(bound, static_cast<std::size_t>(std::max(m_predecessors.rbegin()->first, -1) + 1));
    return bound;
}

// Returns the given nodes and all they depend on, directly or not. The stamps must not contain the
// value of "stamp" beforehand; afterwards they show which nodes were reached, which GetComponents
// relies on.
std::vector<int> NodeGraphImpl::CollectComponent(const std::vector<int>& ids, std::vector<std::uint32_t>& stamps,
                                                 std::uint32_t stamp) const {
    std::vector<int> result;
    std::vector<int> queue;
    const auto mark = [&](int id) {
        if (id < 0 || static_cast<std::size_t>(id) >= stamps.size() || stamps[static_cast<std::size_t>(id)] == stamp)
            return false;
        stamps[static_cast<std::size_t>(id)] = stamp;
        return true;
    };
    for (const int id : ids)
        if (m_nodes.Contains(id) && mark(id))
            queue.push_back(id);
    // Breadth first along the predecessor lists; each node enters once.
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const int d = queue[next];
        result.push_back(d);
        const auto found = m_predecessors.find(d);
        if (found == m_predecessors.end())
            continue;
        for (const int p : found->second)
            if (mark(p))
                queue.push_back(p);
    }
    // The result is ordered by ID and says nothing about the order in which the nodes must run.
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<int> NodeGraphImpl::GetAllNodesInComponent(const std::vector<int>& ids) const {
    std::vector<std::uint32_t> stamps(IdBound(), 0);
    return CollectComponent(ids, stamps, 1);
}

std::vector<std::vector<int>> NodeGraphImpl::GetComponents(const std::vector<int>& outputs) const {
    const std::size_t n = static_cast<std::size_t>(m_nodes.Count());
    const std::size_t m = outputs.size();
    const std::size_t bound = IdBound();
    // A node by its ID, then each requested output, however many outputs repeat.
    std::vector<std::int64_t> table(bound + std::max<std::size_t>(m, 1), -1);
    auto findRoot = [&table](std::size_t k) {
        std::size_t root = k;
        while (table[root] >= 0)
            root = static_cast<std::size_t>(table[root]);
        // Points each slot passed on the way straight at the root, which keeps later lookups
        // short.
        while (table[k] >= 0) {
            const std::size_t next = static_cast<std::size_t>(table[k]);
            table[k] = static_cast<std::int64_t>(root);
            k = next;
        }
        return root;
    };
    auto join = [&](std::size_t outputSide, std::size_t other) {
        std::size_t a = findRoot(outputSide);
        std::size_t b = findRoot(other);
        if (a == b)
            return;
        // The smaller tree goes under the larger one, and the sizes add up as negative numbers:
        // roots of -3 and -2 merge into -5.
        if (-table[b] > -table[a])
            std::swap(a, b);
        table[a] += table[b];
        table[b] = static_cast<std::int64_t>(a);
    };
    // The nodes the outputs need, each joined with its predecessors: outputs whose needs
    // meet share a component (an edge between two needed nodes makes its source a need
    // of every output its target serves). One search for all outputs, linear in the graph.
    std::vector<std::uint32_t> stamps(bound, 0);
    const std::vector<int> needed = CollectComponent(outputs, stamps, 1);
    for (const int d : needed) {
        const auto found = m_predecessors.find(d);
        if (found == m_predecessors.end())
            continue;
        for (const int p : found->second)
            if (p >= 0 && static_cast<std::size_t>(p) < bound)
                join(static_cast<std::size_t>(d), static_cast<std::size_t>(p));
    }
    // An output that is no node of the graph was not stamped and stays alone, so it ends up with
    // an empty component of its own.
    for (std::size_t j = 0; j < m; ++j)
        if (outputs[j] >= 0 && static_cast<std::size_t>(outputs[j]) < bound &&
            stamps[static_cast<std::size_t>(outputs[j])] == 1)
            join(bound + j, static_cast<std::size_t>(outputs[j]));
    // In the order of the outputs that first reach them.
    std::vector<std::size_t> representatives{bound};
    std::unordered_map<std::size_t, std::size_t> componentOfRoot{{findRoot(bound), 0}};
    for (std::size_t j = 1; j < m; ++j)
        if (componentOfRoot.emplace(findRoot(bound + j), representatives.size()).second)
            representatives.push_back(bound + j);
    std::vector<std::vector<int>> components(representatives.size());
    for (std::size_t k = 0; k < std::min(n, bound); ++k) {
        if (stamps[k] != 1)
            continue;
        const auto found = componentOfRoot.find(findRoot(k));
        if (found != componentOfRoot.end())
            components[found->second].push_back(static_cast<int>(k));
    }
    if (m_verbosity >= 4)
        Log(Platform::Logger::LevelInfo, __func__, __LINE__,
            Core::StringFormat("[NODE GRAPH] Component count: %d", static_cast<int>(components.size())));
    return components;
}

// Offers each open input under two names, one with the node ID in front and one without. If nodes
// 2 and 5 both have an open input "image", the set holds "2.image", "image" and "5.image".
Data::Properties NodeGraphImpl::CreateInputs() const {
    Data::Properties result;
    auto add = [&](int id, const std::string& terminal, const Data::Properties& set) {
        if (!PropertySet::Contains(set, terminal))
            return;
        CopyProperty(result, Core::StringFormat("%d.%s", id, terminal.c_str()), set, terminal);
        // The short name belongs to the first node that offers it. A later node with the same
        // terminal name is reached through its prefixed name, and differing types are worth a
        // warning.
        if (!PropertySet::Contains(result, terminal))
            CopyProperty(result, terminal, set, terminal);
        else if (PropertySet::GetValueType(result, terminal) != PropertySet::GetValueType(set, terminal))
            Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                "[NODE GRAPH] Collision between inputs of inputs " + terminal + " of different nodes.");
    };
    for (const auto& [id, node] : m_nodes.items) {
        if (!node->nodeBase)
            continue;
        // A generic inputs node hands outside values into the graph, so its outputs are the
        // graph's inputs, connected or not. For other nodes an input counts only while no edge
        // feeds it.
        const bool generic = IsBase(node, GenericInputsNodeId());
        const Data::Properties& set = generic ? node->nodeBase->outputs : node->nodeBase->inputs;
        if (set.GetInterface().IsEmpty())
            continue;
        for (const NodeTerminal& terminal : node->terminals) {
            if (generic ? terminal->kind == TerminalKind::Output
                        : (terminal->kind == TerminalKind::Input && !terminal->connected))
                add(id, terminal->name, set);
        }
    }
    return result;
}

Data::Properties NodeGraphImpl::CreateOutputs() const {
    Data::Properties result;
    auto add = [&](int id, const std::string& terminal, const Data::Properties& set) {
        if (!PropertySet::Contains(set, terminal))
            return;
        // The setting picks the names: for output "sum" of node 4, 0 gives "sum", 1 gives "4.sum"
        // and 2 gives both.
        if (m_outputNamesType == 1 || m_outputNamesType == 2)
            CopyProperty(result, Core::StringFormat("%d.%s", id, terminal.c_str()), set, terminal);
        if (m_outputNamesType == 0 || m_outputNamesType == 2) {
            if (!PropertySet::Contains(result, terminal))
                CopyProperty(result, terminal, set, terminal);
            else if (PropertySet::GetValueType(result, terminal) != PropertySet::GetValueType(set, terminal) &&
                     m_verbosity >= 1)
                Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                    "[NODE GRAPH] Collision between outputs of inputs " + terminal + " of different nodes.");
        }
    };
    for (const auto& [id, node] : m_nodes.items) {
        if (!node->nodeBase)
            continue;
        // Mirrors CreateInputs: the inputs of a generic outputs node are the graph's outputs, even
        // when connected. This is how a value that also feeds another node can still be offered
        // outside.
        const bool generic = IsBase(node, GenericOutputsNodeId());
        const Data::Properties& set = generic ? node->nodeBase->inputs : node->nodeBase->outputs;
        if (set.GetInterface().IsEmpty())
            continue;
        for (const NodeTerminal& terminal : node->terminals) {
            if (generic ? terminal->kind == TerminalKind::Input
                        : (terminal->kind == TerminalKind::Output && !terminal->connected))
                add(id, terminal->name, set);
        }
    }
    return result;
}

void NodeGraphImpl::SetOptimizationLevel(FlagsSet<NodeGraphOptimizations> flags) {
    m_optimizations = flags;
    if (m_verbosity >= 3)
        Log(Platform::Logger::LevelInfo, __func__, __LINE__,
            Core::StringFormat("[NODE GRAPH] Optimization Flags changed to %u", flags.Value()));
}

void NodeGraphImpl::CacheComputations(bool enabled) {
    if (!enabled)
        Log(Platform::Logger::LevelWarn, __func__, __LINE__,
            "[NODE GRAPH] Disabling the cache is not currently implemented.");
    m_optimizations.Set(NodeGraphOptimizations::CacheComputations, enabled);
}

// The pointer is copied under the lock, so the caller holds its own reference and the error stays
// alive if another thread sets a new one.
Core::Ptr<Core::IErrorCode> NodeGraphImpl::GetLastError() const {
    std::lock_guard lock(m_lastErrorMutex);
    return m_lastError;
}

void NodeGraphImpl::SetLastError(Core::Ptr<Core::IErrorCode> error) {
    std::lock_guard lock(m_lastErrorMutex);
    m_lastError = std::move(error);
}

} // namespace impl

} // namespace ZR::NodeEngine
