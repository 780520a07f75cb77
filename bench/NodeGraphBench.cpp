// The node engine's graph: what running a node costs on 10k-node chains, fans, random
// DAGs, layered DAGs, denser random DAGs of near neighbours and narrow ones against oneTBB's flow graph running the
// same empty bodies (aims: 0.3 us a node on a chain, within twice oneTBB's time on a random DAG), and the same with
// bodies busy for 5 us against oneTBB with as many threads as the graph's pool and caller, validating a 1000x2
// lattice (aim under 10 ms; networkx says whether it is a DAG), and importing a 10k-node graph document (aim under a
// second).
#include <ZR/NodeEngine/NodeGraph.h>
#include <ZR/NodeEngine/PropertySet.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/JsonDocument.h>
#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/flow_graph.h>
#include <oneapi/tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace ZR::NodeEngine;
using Data::Structures::ValueType;

namespace {

constexpr int GraphNodes = 10000;
constexpr int LatticeRows = 1000;

Data::Properties Ints(const std::vector<std::string>& names) {
    Data::Properties set;
    for (const std::string& name : names)
        set.RegisterProperty(name, "", ValueType::Int32, "int", "int", false);
    return set;
}

// Keeps its thread busy for a number of microseconds.
void Spin(int microseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// A node of the inputs and one output "r" whose body does nothing, or keeps its thread
// busy for a number of microseconds.
NodeBase EmptyBase(const std::string& name, const char* id, const std::vector<std::string>& inputs, int busy = 0) {
    return MakeBuiltInNodeBase(
        name, Data::Uuid::FromString(id), Ints(inputs), Ints({"r"}), "", {},
        [busy](const Data::Properties&, const Data::Properties&) {
            if (busy > 0)
                Spin(busy);
        },
        Data::Properties());
}

NodeBase EmptyBase() { return EmptyBase("Empty", "00000000-0000-4000-8000-000000000001", {"a"}); }

// Seconds a node takes, shown with its unit prefix ("12.3u" is 12.3 us).
void PerNode(benchmark::State& state) {
    state.counters["per_node"] =
        benchmark::Counter(GraphNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

enum class Shape { Chain, Fan, Random, Layers, Near, Narrow };

// Nodes of a layer in the layered shape.
constexpr int LayerWidth = 100;

// The edges of a shape: a chain (each node feeds the next), a fan (one node feeds all
// others), a random DAG (each node after the first takes one to three distinct earlier
// nodes, drawn with a fixed seed, on its inputs a, b and c in turn), layers of 100
// nodes (each node after the first layer takes one to three distinct nodes of the layer
// before it, drawn with another seed: wide fan-outs and fan-ins), a denser random DAG
// (each node takes one to five of the 1000 nodes before it, a third seed, inputs a to e),
// or a narrow one (one or two of the 20 nodes before it, a fourth seed, inputs a and b).
std::vector<std::pair<int, int>> EdgesOf(Shape shape) {
    std::vector<std::pair<int, int>> edges;
    std::mt19937 random(shape == Shape::Layers   ? 2027
                        : shape == Shape::Near   ? 4099
                        : shape == Shape::Narrow ? 7919
                                                 : 230);
    for (int i = 1; i < GraphNodes; ++i) {
        if (shape == Shape::Chain || shape == Shape::Fan) {
            edges.emplace_back(shape == Shape::Chain ? i - 1 : 0, i);
            continue;
        }
        if (shape == Shape::Layers && i < LayerWidth)
            continue;
        // The earlier nodes a node may take: all of them, the layer before its own, the
        // last thousand or the last twenty.
        const int low = shape == Shape::Layers   ? (i / LayerWidth - 1) * LayerWidth
                        : shape == Shape::Near   ? std::max(0, i - 1000)
                        : shape == Shape::Narrow ? std::max(0, i - 20)
                                                 : 0;
        const int high = shape == Shape::Layers ? low + LayerWidth : i;
        const int most = shape == Shape::Near ? 5 : shape == Shape::Narrow ? 2 : 3;
        const int count = std::min(high - low, 1 + static_cast<int>(random() % static_cast<unsigned>(most)));
        std::vector<int> sources;
        while (static_cast<int>(sources.size()) < count) {
            const int source = low + static_cast<int>(random() % static_cast<unsigned>(high - low));
            if (std::find(sources.begin(), sources.end(), source) == sources.end())
                sources.push_back(source);
        }
        for (const int source : sources)
            edges.emplace_back(source, i);
    }
    return edges;
}

// A graph of empty nodes in a shape. The outputs are the nodes nothing follows.
struct OurGraph {
    NodeFactoryPtr factory;
    Core::Ptr<impl::NodeGraphImpl> graph;
    std::vector<Node> outputs;

    // busy: the microseconds each node's body keeps its thread busy.
    explicit OurGraph(Shape shape, int busy = 0) {
        factory = std::make_shared<BasicNodeFactory>(CreateNodeCategory("Main", "main").GetPtr());
        graph = Core::MakeObject<impl::NodeGraphImpl>(factory, CreateTypeConverter(), 0);
        const NodeBase base =
            shape == Shape::Near
                ? EmptyBase("Empty5", "00000000-0000-4000-8000-000000000005", {"a", "b", "c", "d", "e"}, busy)
            : shape == Shape::Narrow ? EmptyBase("Empty2", "00000000-0000-4000-8000-000000000006", {"a", "b"}, busy)
            : shape == Shape::Random || shape == Shape::Layers
                ? EmptyBase("Empty3", "00000000-0000-4000-8000-000000000003", {"a", "b", "c"}, busy)
                : EmptyBase("Empty", "00000000-0000-4000-8000-000000000001", {"a"}, busy);
        for (int i = 0; i < GraphNodes; ++i)
            graph->AddNodeImpl(CreateNode(base));
        std::vector<int> taken(GraphNodes, 0);
        std::vector<bool> followed(GraphNodes, false);
        static const char* const inputs[] = {"a", "b", "c", "d", "e"};
        for (const auto& [u, v] : EdgesOf(shape)) {
            const Node source = graph->GetNode(u);
            const Node target = graph->GetNode(v);
            graph->AddEdge(source, target, source->FindTerminal("r", TerminalKind::Output),
                           target->FindTerminal(inputs[taken[v]++], TerminalKind::Input));
            followed[u] = true;
        }
        for (int i = 0; i < GraphNodes; ++i)
            if (!followed[i])
                outputs.push_back(graph->GetNode(i));
        // Every run runs every node: no cached results, no profiling.
        graph->SetOptimization(NodeGraphOptimizations::CacheComputations, false);
        graph->SetOptimization(NodeGraphOptimizations::Profiling, false);
    }

    StatusFlags Run() {
        std::promise<StatusFlags> done;
        graph->Execute(outputs, [&](StatusFlags status) { done.set_value(status); });
        return done.get_future().get();
    }
};

// Arguments: shape (0 chain, 1 fan, 2 random DAG, 3 layers, 4 denser random DAG, 5 narrow
// random DAG), then 1
// to run on the graph's thread pool.
void BM_RunOurs(benchmark::State& state) {
    OurGraph ours(static_cast<Shape>(state.range(0)));
    ours.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, state.range(1) != 0);
    for (auto _ : state)
        if (ours.Run().Value() != 1U)
            state.SkipWithError("the run failed");
    PerNode(state);
}

// The same graph as continue nodes of oneTBB's flow graph with the same bodies.
void RunTbbFlowGraph(benchmark::State& state, Shape shape, int busy) {
    namespace flow = oneapi::tbb::flow;
    flow::graph graph;
    std::vector<std::unique_ptr<flow::continue_node<flow::continue_msg>>> nodes;
    nodes.reserve(GraphNodes);
    for (int i = 0; i < GraphNodes; ++i)
        nodes.push_back(
            std::make_unique<flow::continue_node<flow::continue_msg>>(graph, [busy](const flow::continue_msg&) {
                if (busy > 0)
                    Spin(busy);
                return flow::continue_msg();
            }));
    for (const auto& [u, v] : EdgesOf(shape))
        flow::make_edge(*nodes[u], *nodes[v]);
    // Every node nothing precedes starts the run.
    std::vector<bool> preceded(GraphNodes, false);
    for (const auto& [u, v] : EdgesOf(shape))
        preceded[v] = true;
    for (auto _ : state) {
        for (int i = 0; i < GraphNodes; ++i)
            if (!preceded[i])
                nodes[i]->try_put(flow::continue_msg());
        graph.wait_for_all();
    }
    PerNode(state);
}

// Argument: shape.
void BM_RunTbbFlowGraph(benchmark::State& state) { RunTbbFlowGraph(state, static_cast<Shape>(state.range(0)), 0); }

// Nodes whose bodies keep their thread busy for 5 us, ours on the pool and oneTBB's with
// as many threads as ours has (the caller and the pool's eight): work that is worth
// spreading over the threads is spread. Argument: shape.
constexpr int BusyMicroseconds = 5;

void BM_RunOursBusy(benchmark::State& state) {
    OurGraph ours(static_cast<Shape>(state.range(0)), BusyMicroseconds);
    ours.graph->SetOptimization(NodeGraphOptimizations::UseThreadPool, true);
    for (auto _ : state)
        if (ours.Run().Value() != 1U)
            state.SkipWithError("the run failed");
    PerNode(state);
}

void BM_RunTbbFlowGraphBusy(benchmark::State& state) {
    // A graph's own thread count (its default) and the caller.
    const auto factory = std::make_shared<BasicNodeFactory>(CreateNodeCategory("Main", "main").GetPtr());
    const int workers = Core::MakeObject<impl::NodeGraphImpl>(factory, CreateTypeConverter(), 0)->GetThreadCount() + 1;
    const oneapi::tbb::global_control threads(oneapi::tbb::global_control::max_allowed_parallelism,
                                              static_cast<std::size_t>(workers));
    RunTbbFlowGraph(state, static_cast<Shape>(state.range(0)), BusyMicroseconds);
}

// The lattice of the graph tests, 1000 rows of 2: each node takes both nodes of the row
// above. With a closing edge from the last row back to the first it is cyclic.
struct Lattice {
    OurGraph base{Shape::Chain};
    Core::Ptr<impl::NodeGraphImpl> graph;
    std::vector<std::pair<int, int>> edges;

    explicit Lattice(bool cyclic) {
        graph = Core::MakeObject<impl::NodeGraphImpl>(base.factory, CreateTypeConverter(), 0);
        const NodeBase adder = MakeBuiltInNodeBase(
            "Add", Data::Uuid::FromString("00000000-0000-4000-8000-000000000002"), Ints({"a", "b"}), Ints({"r"}), "",
            {}, [](const Data::Properties&, const Data::Properties&) {}, Data::Properties());
        for (int i = 0; i < LatticeRows * 2; ++i)
            graph->AddNodeImpl(CreateNode(adder));
        const auto link = [&](int u, int v, const char* input) {
            const Node source = graph->GetNode(u);
            const Node target = graph->GetNode(v);
            graph->AddEdge(source, target, source->FindTerminal("r", TerminalKind::Output),
                           target->FindTerminal(input, TerminalKind::Input));
            edges.emplace_back(u, v);
        };
        for (int row = 1; row < LatticeRows; ++row)
            for (int column = 0; column < 2; ++column) {
                link((row - 1) * 2, row * 2 + column, "a");
                link((row - 1) * 2 + 1, row * 2 + column, "b");
            }
        if (cyclic)
            link(LatticeRows * 2 - 1, 0, "a");
    }

    // networkx's answer for the same edges: "1" for a DAG, "0" otherwise, then the
    // milliseconds its check takes.
    std::string NetworkxAnswer() const {
        ZrTesting::TempFolder folder;
        const std::string path = folder / "edges.txt";
        {
            std::ofstream out(path);
            for (const auto& [u, v] : edges)
                out << u << ' ' << v << '\n';
        }
        return ZrTesting::RunOutput({"/usr/bin/python3", "-c",
                                     "import sys, timeit, networkx as nx\n"
                                     "g = nx.read_edgelist(sys.argv[1], nodetype=int, create_using=nx.DiGraph)\n"
                                     "n = 20\n"
                                     "t = timeit.timeit(lambda: nx.is_directed_acyclic_graph(g), number=n) / n * 1000\n"
                                     "print(int(nx.is_directed_acyclic_graph(g)), '%.3f' % t)\n",
                                     path});
    }
};

// Argument: 1 for the cyclic lattice.
void BM_ValidateLattice(benchmark::State& state) {
    const bool cyclic = state.range(0) != 0;
    Lattice lattice(cyclic);
    const std::string answer = lattice.NetworkxAnswer();
    const bool networkxAcyclic = answer.rfind("1", 0) == 0;
    if (networkxAcyclic == cyclic)
        state.SkipWithError("networkx disagrees with the lattice's shape");
    for (auto _ : state) {
        const std::int32_t code = lattice.graph->Validate()->GetCode();
        // 0 for a valid graph, 16 for a cycle: the same answer as networkx.
        if ((code == 0) != networkxAcyclic)
            state.SkipWithError("the validation disagrees with networkx");
    }
    state.counters["networkx_is_dag_ms"] = std::stod(answer.substr(answer.find(' ') + 1));
}

// A graph document of 10k chained empty nodes.
std::string ChainDocument() {
    const char* base = "00000000-0000-4000-8000-000000000001";
    std::string text = R"({"Nodes":{)";
    for (int i = 0; i < GraphNodes; ++i)
        text += Core::StringFormat(R"(%s"n%d":{"NodeBase":"%s"})", i == 0 ? "" : ",", i, base);
    text += R"(},"Edges":{)";
    for (int i = 1; i < GraphNodes; ++i)
        text +=
            Core::StringFormat(R"(%s"e%d":{"U":"n%d","V":"n%d","UT":"r","VT":"a"})", i == 1 ? "" : ",", i, i - 1, i);
    return text + "}}";
}

// Parsing the document and reading it into a new graph.
void BM_ImportDocument(benchmark::State& state) {
    const std::string text = ChainDocument();
    for (auto _ : state) {
        NodeCategory category = CreateNodeCategory("Main", "main");
        category->AddNodeBase(EmptyBase());
        auto factory = std::make_shared<BasicNodeFactory>(category.GetPtr());
        auto graph = Core::MakeObject<impl::NodeGraphImpl>(factory, CreateTypeConverter(), 0);
        graph->ImportFromJson(Data::JsonDocument::Parse(text));
        if (graph->GetNodeStore().Count() != GraphNodes || graph->GetEdgeStore().Count() != GraphNodes - 1) {
            const std::string counts = std::to_string(graph->GetNodeStore().Count()) + " nodes, " +
                                       std::to_string(graph->GetEdgeStore().Count()) + " edges";
            state.SkipWithError(("the import lost nodes or edges: " + counts).c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(BM_RunOurs)
    ->ArgNames({"shape", "pool"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Args({4, 1})
    ->Args({5, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({4, 0})
    ->Args({5, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RunTbbFlowGraph)
    ->ArgNames({"shape"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RunOursBusy)->ArgNames({"shape"})->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunTbbFlowGraphBusy)->ArgNames({"shape"})->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ValidateLattice)->ArgNames({"cyclic"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportDocument)->Unit(benchmark::kMillisecond);
