#pragma once

// The graphs of the node graph tests: nodes of one Int32 output "r", and a graph that runs
// its outputs and waits for the callback.

#include <ZR/NodeEngine/NodeGraph.h>
#include <ZR/NodeEngine/PropertySet.h>

#include <Core/StringFormat.h>
#include <Data/Table.h>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace GraphTesting {

using namespace ZR::NodeEngine;
using Data::Structures::ValueType;

inline Data::Uuid Id(int n) { return Data::Uuid::FromString(Core::StringFormat("00000000-0000-4000-8000-%012d", n)); }

inline Data::Properties Ints(const std::vector<std::string>& names, bool required = false) {
    Data::Properties set;
    for (const std::string& name : names)
        set.RegisterProperty(name, "", ValueType::Int32, "int", "int", required);
    return set;
}

inline NodeBase Base(const std::string& name, int id, Data::Properties inputs, ProcessFunction process) {
    return MakeBuiltInNodeBase(name, Id(id), inputs, Ints({"r"}), "", {}, std::move(process), Data::Properties());
}

inline NodeBase Adder() {
    return Base("Add", 1, Ints({"a", "b"}), [](Data::Properties in, Data::Properties out) {
        const auto value = [&](const char* n) {
            const Data::Variant v = in.GetValue(n);
            return PropertySet::IsNullOrEmpty(v) ? 0 : v.ToInt32();
        };
        out.SetValue("r", Data::Variant((value("a") + value("b")) % 1000 + 1));
    });
}

struct Fixture {
    Fixture() {
        factory = std::make_shared<BasicNodeFactory>(CreateNodeCategory("Main", "main").GetPtr());
        graph = Core::MakeObject<impl::NodeGraphImpl>(factory, CreateTypeConverter(), 0);
    }
    int Add(const NodeBase& base) { return graph->AddNodeImpl(CreateNode(base)); }
    int Link(int u, int v, const std::string& input = "a") {
        const Node source = graph->GetNode(u);
        const Node target = graph->GetNode(v);
        return graph->AddEdge(source, target, source->FindTerminal("r", TerminalKind::Output),
                              target->FindTerminal(input, TerminalKind::Input));
    }
    // Runs the outputs and waits for the callback; returns its status.
    StatusFlags Run(const std::vector<int>& outputs) {
        std::vector<Node> nodes;
        for (const int id : outputs)
            nodes.push_back(graph->GetNode(id));
        std::promise<StatusFlags> done;
        int calls = 0;
        graph->Execute(nodes, [&](StatusFlags status) {
            ++calls;
            done.set_value(status);
        });
        const StatusFlags status = done.get_future().get();
        EXPECT_EQ(calls, 1);
        return status;
    }
    std::string LastError() const {
        const auto error = graph->GetLastError();
        return error ? error->GetMessage() : "";
    }
    std::vector<std::string> Tags() const { return TagsOf(graph->GetDeferredStopwatchTable()); }
    // A table's tags with the readings of each row, "<tag> <start> <end>".
    static std::vector<std::string> TagsOf(const Data::Table& table, bool withReadings = false) {
        std::vector<std::string> tags;
        for (std::int64_t i = 0; i < table.GetRowCount(); ++i) {
            const Data::Row row = table.GetRow(i);
            std::string tag = row.GetValue("Tag").ToString();
            if (withReadings)
                tag += " " + row.GetValue("Start").ToString() + " " + row.GetValue("End").ToString();
            tags.push_back(std::move(tag));
        }
        return tags;
    }

    NodeFactoryPtr factory;
    Core::Ptr<impl::NodeGraphImpl> graph;
};

// Sets its promise when the last copy goes: a node body that holds one goes with its graph.
struct Sentinel {
    std::promise<void> gone;
    ~Sentinel() { gone.set_value(); }
};

} // namespace GraphTesting
