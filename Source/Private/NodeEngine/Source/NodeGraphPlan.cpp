// The run plan of a component: its nodes in the order one thread runs them, with their
// edges and successors in flat arrays, built once for the structure and the outputs.
#include <ZR/NodeEngine/NodeGraph.h>

#include <Core/StringFunctions.h>

#include <algorithm>
#include <deque>
#include <limits>

namespace ZR::NodeEngine::impl {

namespace {

constexpr std::uint32_t NoPosition = std::numeric_limits<std::uint32_t>::max();

} // namespace

void NodeGraphImpl::ReadRequiredInputs(RunPlan& plan, RunPlan::Step& step) {
    NodeImpl& node = *step.node;
    const std::vector<std::string>& required = node.RequiredInputs();
    step.requiredOf = node.nodeBase->inputs.GetInterface();
    step.unfedRequired.clear();
    const auto fed = [&](const std::string& input) {
        for (std::uint32_t e = step.firstEdge; e < step.endEdge; ++e)
            if (plan.edges[e].input == input)
                return true;
        return false;
    };
    for (const std::string& input : required)
        if (!fed(input))
            step.unfedRequired.push_back(input);
    for (std::uint32_t e = step.firstEdge; e < step.endEdge; ++e) {
        RunPlan::PlanEdge& edge = plan.edges[e];
        const std::string& input = edge.input;
        edge.required = std::any_of(required.begin(), required.end(),
                                    [&](const std::string& name) { return Core::EqualsIgnoreCase(name, input); });
        // Conversions are found again in the new set.
        edge.fromType = -1;
    }
}

void NodeGraphImpl::BuildPlan(const std::vector<int>& nodeIdList, RunPlan& plan) const {
    plan = RunPlan();
    const std::size_t bound = m_runEntries.size();
    const auto entryOf = [&](int id) -> const RunEntry& {
        static const RunEntry none;
        return id >= 0 && static_cast<std::size_t>(id) < bound ? m_runEntries[static_cast<std::size_t>(id)] : none;
    };
    std::vector<std::uint8_t> member(bound, 0);
    for (const int id : nodeIdList)
        if (id >= 0 && static_cast<std::size_t>(id) < bound && entryOf(id).node != nullptr)
            member[static_cast<std::size_t>(id)] = 1;
    const auto isMember = [&](int id) {
        return id >= 0 && static_cast<std::size_t>(id) < bound && member[static_cast<std::size_t>(id)] != 0;
    };
    // The order the queue of a run on one thread takes the nodes in: the roots in
    // ascending IDs, then each node as its last predecessor finishes.
    std::vector<std::int32_t> pending(bound, 0);
    for (const int id : nodeIdList)
        if (isMember(id))
            if (const std::vector<int>* list = entryOf(id).successors)
                for (const int next : *list)
                    if (isMember(next))
                        ++pending[static_cast<std::size_t>(next)];
    std::vector<int> order;
    order.reserve(nodeIdList.size());
    for (const int id : nodeIdList)
        if (isMember(id) && pending[static_cast<std::size_t>(id)] == 0)
            order.push_back(id);
    plan.roots = static_cast<std::uint32_t>(order.size());
    std::vector<std::int32_t> predecessors(pending);
    for (std::size_t taken = 0; taken < order.size(); ++taken)
        if (const std::vector<int>* list = entryOf(order[taken]).successors)
            for (const int next : *list)
                if (isMember(next) && --pending[static_cast<std::size_t>(next)] == 0)
                    order.push_back(next);

    std::vector<std::uint32_t> positionOf(bound, NoPosition);
    for (std::size_t i = 0; i < order.size(); ++i)
        positionOf[static_cast<std::size_t>(order[i])] = static_cast<std::uint32_t>(i);

    // The steps with their edges and successors.
    plan.steps.resize(order.size());
    plan.calls.resize(order.size());
    // The outputs each step's successors read, by the step's position.
    std::vector<std::vector<const std::string*>> readOutputs(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const int id = order[i];
        const RunEntry& entry = entryOf(id);
        RunPlan::Step& step = plan.steps[i];
        step.node = entry.node;
        step.id = id;
        step.predecessors = predecessors[static_cast<std::size_t>(id)];
        step.firstNext = static_cast<std::uint32_t>(plan.next.size());
        if (entry.successors != nullptr)
            for (const int next : *entry.successors)
                if (isMember(next) && positionOf[static_cast<std::size_t>(next)] != NoPosition)
                    plan.next.push_back(positionOf[static_cast<std::size_t>(next)]);
        step.endNext = static_cast<std::uint32_t>(plan.next.size());
        step.firstEdge = static_cast<std::uint32_t>(plan.edges.size());
        if (entry.incoming != nullptr) {
            // The predecessor list holds the source of each incoming edge at the same place.
            const bool parallel = entry.predecessors != nullptr && entry.predecessors->size() == entry.incoming->size();
            for (std::size_t k = 0; k < entry.incoming->size(); ++k) {
                RunPlan::PlanEdge edge;
                edge.edge = (*entry.incoming)[k].GetRaw();
                edge.input = edge.edge->VT->name;
                edge.source = parallel ? (*entry.predecessors)[k] : GetNodeId(edge.edge->U);
                edge.slot = NoPosition;
                const std::uint32_t from =
                    isMember(edge.source) ? positionOf[static_cast<std::size_t>(edge.source)] : NoPosition;
                // A source the plan runs before this step leaves the value in a slot.
                if (from != NoPosition && from < i) {
                    std::vector<const std::string*>& names = readOutputs[from];
                    const std::string& output = edge.edge->UT->name;
                    if (std::none_of(names.begin(), names.end(), [&](const std::string* n) { return *n == output; }))
                        names.push_back(&output);
                    edge.slot = from;
                }
                plan.edges.push_back(std::move(edge));
            }
        }
        step.endEdge = static_cast<std::uint32_t>(plan.edges.size());
    }
    // Each step's slots side by side; an edge's slot is then the place of its output.
    std::vector<std::uint32_t> firstSlotOf(order.size(), 0);
    for (std::size_t i = 0; i < order.size(); ++i) {
        RunPlan::Step& step = plan.steps[i];
        step.firstSlot = static_cast<std::uint32_t>(plan.slots.size());
        firstSlotOf[i] = step.firstSlot;
        for (const std::string* output : readOutputs[i]) {
            RunPlan::Slot slot;
            slot.name = *output;
            plan.slots.push_back(std::move(slot));
        }
        step.endSlot = static_cast<std::uint32_t>(plan.slots.size());
    }
    for (RunPlan::PlanEdge& edge : plan.edges) {
        if (edge.slot == NoPosition)
            continue;
        const std::vector<const std::string*>& names = readOutputs[edge.slot];
        const auto found =
            std::find_if(names.begin(), names.end(), [&](const std::string* n) { return *n == edge.edge->UT->name; });
        edge.slot = firstSlotOf[edge.slot] + static_cast<std::uint32_t>(found - names.begin());
        ++plan.slots[edge.slot].readers;
    }
    // The required inputs are read as each step first runs, where a failure is the node's.
}

} // namespace ZR::NodeEngine::impl
