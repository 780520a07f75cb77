/*
 * Runs node graphs behind an interface whose calls return bool and take an error out-pointer.
 * Control normally goes from the options to the extension context, which builds the node factory,
 * the type converter and an empty graph, then to the JSON import and finally to execution. A run
 * selects nodes and waits for the graph's completion callback, which copies terminal values into
 * the caller's output set before the wait ends. Calls that need the graph or the factory throw
 * inside the call boundary while no context has been loaded, except the import, which logs and
 * returns true. The exported functions at the end create an engine or a bare option set.
 */
#include "NodeEngine/NodeEngineImpl.h"

#include <ZR/Core/Exports.h>
#include <ZR/NodeEngine/BuiltInNodes.h>
#include <ZR/NodeEngine/External.h>
#include <ZR/NodeEngine/PropertySet.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/JsonDocument.h>
#include <Data/String.h>
#include <Data/Table.h>
#include <Platform/Interfaces/IDll.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <stdexcept>

namespace ZR::NodeEngine {

namespace {

using Data::Structures::ValueType;

// The text is an argument to "%s" and never the format itself, so a percent sign in an exception
// message is not read as a directive. Function and line come from the caller, since taking them
// here would name this helper in every record.
void Log(std::int32_t level, const char* function, std::int32_t line, const std::string& text) {
    Platform::Logger::LogRecord(level, function, __FILE__, line, "%s", text.c_str());
}

// Options are registered without values, so the presence of a name says nothing yet. Callers ask
// here first and leave a setting alone when no value was given.
bool HasValue(const Data::Properties& set, const std::string& name) {
    return !PropertySet::IsNullOrEmpty(PropertySet::GetValue(set, name));
}

// Sets the promise when it leaves scope, however the completion ends.
class PromiseGuard {
public:
    explicit PromiseGuard(std::promise<int>& promise) : m_promise(promise) {}
    ~PromiseGuard() {
        // set_value throws when the promise is already satisfied. Destructors are noexcept by
        // default, so an exception leaving this one would end the process.
        try {
            m_promise.set_value(1);
        } catch (...) {
        }
    }
    PromiseGuard(const PromiseGuard&) = delete;
    PromiseGuard& operator=(const PromiseGuard&) = delete;

private:
    // Held by reference: the promise must outlive the guard.
    std::promise<int>& m_promise;
};

// A null handle and a null character pointer both give an empty string; building a std::string
// from a null pointer is undefined.
std::string Text(const Core::Ptr<Data::Interfaces::IString>& text) {
    return text && text->GetUtf8() != nullptr ? std::string(text->GetUtf8()) : std::string();
}

} // namespace

// The square brackets are part of the option names, so lookups must spell them too. Each call
// builds a new set, so values put into one engine's options do not show up in another's.
Data::Properties CreateOptionsMetadata() {
    Data::Properties set;
    const std::string& intName = Core::TypeName<int>();
    const std::string& boolName = Core::TypeName<bool>();
    const std::string& stringName = Core::TypeName<std::string>();
    set.RegisterProperty("WorkspaceManager", "Main Workspace Manager", ValueType::IObject,
                         "struct ZR::Api::Workspace::WorkspaceManager", Core::TypeName<Interfaces::IWorkspaceManager>(),
                         false);
    set.RegisterProperty("[DefaultThreadCount]", "Default Thread Count", ValueType::Int32, intName, intName, false);
    set.RegisterProperty("[JITOptimizationLevel]", "JIT Optimization Level", ValueType::Int32, intName, intName, false);
    set.RegisterProperty("[CacheComputations]", "Cache already computed nodes", ValueType::Bool, boolName, boolName,
                         false);
    set.RegisterProperty("[BenchmarkOptimizations]", "Optimizations for true benchmarking", ValueType::Bool, boolName,
                         boolName, false);
    set.RegisterProperty("[ExecuteNodes]", "Which nodes to execute", ValueType::String, stringName, stringName, false);
    set.RegisterProperty("[OutputNamesType]", "long/short/both", ValueType::String, stringName, stringName, false);
    set.RegisterProperty("[VerboseLevel]", "What is the level of verbosity in stdout (0 QUIET to 4 DEBUG)",
                         ValueType::Int32, intName, intName, false);
    return set;
}

namespace impl {

NodeEngineImpl::NodeEngineImpl() : options(CreateOptionsMetadata()) {}

// References are dropped from the user to the used: the graph was made from the factory and the
// converter, and the extension node bases in the factory were made with the context, which
// therefore goes last. Reverse member declaration order gives the same sequence, so keep the two
// in step.
NodeEngineImpl::~NodeEngineImpl() {
    options = Data::Properties(Core::Ptr<Data::Interfaces::IProperties>());
    graph = {};
    typeConverter = {};
    factory.reset();
    context = {};
}

// Gives later code a graph it can use without a check of its own. The graph exists only after
// SetExtensionContext has reached its NewGraph step; before that this throws.
NodeGraphImpl& NodeEngineImpl::RequireGraph() const {
    if (graph.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<NodeGraphImpl>());
    return *graph;
}

// Asks the context for its implementation ids, looks up the name and module of each, and makes one
// category per module. The map orders categories by group name, so the result does not depend on
// the order in which the context lists modules. A null id list counts as empty; one malformed
// entry ends the whole collection with an exception.
std::vector<NodeCategory>
NodeEngineImpl::CollectExtensionCategories(const Core::Ptr<Interfaces::IExtensionContext>& ctx) const {
    Core::Ptr<Data::Interfaces::IVariantList> ids;
    Core::CallChecked([&](Core::IErrorCode** error) { return ctx->GetImplementations(ids.GetAddressOf(), error); });
    std::map<std::string, std::vector<std::pair<Data::Uuid, std::string>>> groups;
    const std::size_t count = ids ? ids->GetCount() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        Data::Variant entry;
        ids->GetAt(i, &entry);
        if (entry.GetKind() != Data::Structures::ValueKind::Value)
            throw std::runtime_error("Must be value type!");
        const ValueType type = entry.GetType();
        // The bytes are copied into a UUID below, so only the three 128-bit types are let through;
        // a shorter value would leave part of the id meaningless.
        if (type != ValueType::Int128 && type != ValueType::UInt128 && type != ValueType::Uuid)
            throw std::runtime_error("Cannot cast to Uuid! Conversion not implemented");
        Data::Structures::_UUID id{};
        std::memcpy(&id, entry.Value, sizeof id);
        Core::Ptr<Platform::Interfaces::IDll> module;
        Core::Ptr<Data::Interfaces::IString> name;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return ctx->GetImplementation(&id, nullptr, name.GetAddressOf(), nullptr, module.GetAddressOf(), nullptr,
                                          error);
        });
        if (module.IsEmpty())
            Core::detail::ThrowNotAccessible(Core::TypeName<Platform::Interfaces::IDll>());
        const std::string stem = std::filesystem::path(module->GetPath() ? module->GetPath() : "").stem().string();
        const std::string prefix = "ZR.Extensions.";
        // A module file "ZR.Extensions.Codecs.so" has the stem "ZR.Extensions.Codecs" and lands in
        // group "Codecs". A stem without the prefix is used whole, so "Custom.so" gives "Custom".
        const std::string group = stem.rfind(prefix, 0) == 0 ? stem.substr(prefix.size()) : stem;
        groups[group].emplace_back(Data::Uuid(id), Text(name));
    }
    std::vector<NodeCategory> result;
    for (auto& [group, entries] : groups) {
        NodeCategory category = CreateNodeCategory(group, group);
        // Sorted by name for display order; entries with equal names keep the order in which the
        // context listed them.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
        for (const auto& [id, name] : entries)
            category->AddNodeBase(MakeExtensionNodeBase(ctx, id, Color{0.2F, 0.8F, 0.2F, 1.0F}));
        result.push_back(category);
    }
    return result;
}

// Uses the factory and converter as they are at this moment, so both must be set up before the
// call.
Core::Ptr<NodeGraphImpl> NodeEngineImpl::NewGraph() const {
    return Core::MakeObject<NodeGraphImpl>(factory, typeConverter, 0);
}

// Builds everything a graph depends on, in order of dependence: categories, factory, converter,
// graph, then graph settings. Calling it again replaces the factory, converter and graph, so nodes
// imported earlier are no longer in the engine's graph. The settings applied at the end are read
// from the options once, here, so SetOptions has to come before this call for them to count.
bool NodeEngineImpl::SetExtensionContext(Interfaces::IExtensionContext* newContext, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(newContext);
        context = Core::Ptr<Interfaces::IExtensionContext>(newContext);
        Log(Platform::Logger::LevelInfo, __func__, __LINE__,
            "[NODE ENGINE] Loading Extension Context and Extension DLLs...");
        NodeCategory root = CreateNodeCategory("Main", "main");
        for (const NodeCategory& category : CollectExtensionCategories(context))
            root->AddCategory(category);
        // Built-in node bases sit directly under the root, beside the extension categories. They
        // are added before the factory is constructed from that root.
        root->AddNodeBase(Nodes::GenericInputsNode::GetNodeBase());
        root->AddNodeBase(MakeBuiltInNodeBase("Generic Outputs", GenericOutputsNodeId(), Data::Properties(),
                                              Data::Properties(), "", Color{0.6F, 0.45F, 0.23F, 1.0F}, nullptr,
                                              Data::Properties()));
        root->AddNodeBase(Nodes::StringListNode::GetNodeBase());
        root->AddNodeBase(Nodes::ObjectListNode::GetNodeBase());
        root->AddNodeBase(Nodes::TypedArrayNode::GetNodeBase());

        Log(Platform::Logger::LevelInfo, __func__, __LINE__, "[NODE ENGINE] Setting up a NodeFactory...");
        factory = std::make_shared<BasicNodeFactory>(root.GetPtr());
        Nodes::GenericInputsNode::AddSerializerToFactory(factory);
        Nodes::GenericOutputsNode::AddSerializerToFactory(factory);
        Nodes::StringListNode::AddSerializerToFactory(factory);
        Nodes::ObjectListNode::AddSerializerToFactory(factory);
        Nodes::GenericInputsNode::AddDeserializerToFactory(factory);
        Nodes::GenericOutputsNode::AddDeserializerToFactory(factory);
        Nodes::StringListNode::AddDeserializerToFactory(factory);
        Nodes::ObjectListNode::AddDeserializerToFactory(factory);

        typeConverter = CreateTypeConverter();
        // Both support calls take the factory and the converter, so they come after the two are
        // created and before the graph is made from them.
        External::AddExternalTypesSupport(factory, typeConverter, options);
        External::AddTypedArraySupport(factory, typeConverter, options);

        Log(Platform::Logger::LevelInfo, __func__, __LINE__, "[NODE ENGINE] Setting up a NodeGraph...");
        graph = NewGraph();
        NodeGraphImpl& target = *graph;
        // From here on an option without a value leaves the new graph's own default in place.
        if (HasValue(options, "[VerboseLevel]"))
            target.SetVerbosity(PropertySet::GetValue(options, "[VerboseLevel]").ToInt32());
        if (HasValue(options, "[DefaultThreadCount]")) {
            const std::int32_t threads = PropertySet::GetValue(options, "[DefaultThreadCount]").ToInt32();
            // A pool needs at least one thread to run anything.
            if (threads < 1)
                throw std::runtime_error(
                    Core::StringFormat("[NODE ENGINE] The thread count must be at least 1, not %d.", threads));
            target.SetThreadCount(threads);
        }
        // The number is used only as a switch for the thread pool: 0 turns it off, and 1, 2 or any
        // other value turns it on.
        if (HasValue(options, "[JITOptimizationLevel]"))
            target.SetOptimization(NodeGraphOptimizations::UseThreadPool,
                                   PropertySet::GetValue(options, "[JITOptimizationLevel]").ToInt32() != 0);
        if (HasValue(options, "[CacheComputations]"))
            target.CacheComputations(PropertySet::GetValue(options, "[CacheComputations]").ToInt32() != 0);
        // The option is the reverse of the flag: a value of 1 clears Profiling and 0 sets it. The
        // current flags are read, changed and written back, so the thread pool choice made above
        // survives.
        if (HasValue(options, "[BenchmarkOptimizations]")) {
            FlagsSet<NodeGraphOptimizations> flags = target.GetOptimizationLevel();
            flags.Set(NodeGraphOptimizations::Profiling,
                      PropertySet::GetValue(options, "[BenchmarkOptimizations]").ToInt32() == 0);
            target.SetOptimizationLevel(flags);
        }
        if (HasValue(options, "[OutputNamesType]"))
            target.SetOutputNamesType(ReadOutputNamesType());
        // Not in the metadata set: a caller that checks its graphs registers it.
        if (options.GetInterface()->Exists("[StrictImport]") && HasValue(options, "[StrictImport]"))
            target.SetStrictImport(PropertySet::GetValue(options, "[StrictImport]").ToInt32() != 0);
        return true;
    });
}

// The text is checked before the graph, so invalid JSON is an error even when no context has been
// loaded.
bool NodeEngineImpl::ImportNodeGraph(const char* text, std::size_t length, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Data::JsonDocument document;
        try {
            // A null pointer becomes an empty view whatever the length says. A parse exception is
            // swallowed and leaves the document default-constructed, so that unreadable text ends
            // in the one error below.
            document = Data::JsonDocument::Parse(text == nullptr ? std::string_view() : std::string_view(text, length));
        } catch (const std::exception&) {
        }
        if (document.IsEmpty() || !document.IsValid())
            throw std::runtime_error("[NODE ENGINE] The provided JSON document is not valid. Exiting...");
        // This case is logged and returns true, so a true result alone does not tell a caller that
        // nodes were imported.
        if (graph.IsEmpty()) {
            Log(Platform::Logger::LevelError, __func__, __LINE__,
                "[NODE ENGINE] You need to load Extension Context first when creating Node Engine.");
            Log(Platform::Logger::LevelInfo, __func__, __LINE__, "[NODE ENGINE] Skipping Graph import. Exiting...");
            return true;
        }
        Log(Platform::Logger::LevelDebug, __func__, __LINE__, "[NODE ENGINE] Importing a JSON graph...");
        // The document is read into a new graph first, so a failed import leaves the
        // graph as it was; a graph that already holds nodes then takes the document too.
        Core::Ptr<NodeGraphImpl> scratch = NewGraph();
        // The scratch graph may become the engine's graph, so it takes over the settings and the
        // name first. Without this, the first import would put the options applied by
        // SetExtensionContext back to defaults. A setting added there needs a line here as well.
        // Strict import must also be set before the trial import, as it belongs to the rules being
        // tried.
        scratch->SetVerbosity(graph->GetVerbosity());
        scratch->SetStrictImport(graph->IsStrictImport());
        scratch->SetThreadCount(graph->GetThreadCount());
        scratch->SetOptimizations(graph->GetOptimizationLevel());
        scratch->SetOutputNamesType(graph->GetOutputNamesType());
        scratch->SetName(graph->GetName());
        try {
            scratch->ImportFromJson(document);
            // Frames count as content: a graph with a frame but no nodes is added to, not
            // replaced.
            if (graph->GetNodeStore().IsEmpty() && graph->GetFrameStore().IsEmpty())
                graph = std::move(scratch);
            else
                graph->ImportFromJson(document);
        } catch (const std::exception& e) {
            Log(Platform::Logger::LevelError, __func__, __LINE__,
                std::string("[NODE ENGINE] Couldn't import the JSON. Error: ") + e.what());
            throw std::runtime_error(std::string("[NODE ENGINE] Couldn't import the JSON. Error: ") + e.what());
        }
        Log(Platform::Logger::LevelDebug, __func__, __LINE__, "[NODE ENGINE] Graph imported!");
        return true;
    });
}

bool NodeEngineImpl::ReservedOperation(void*, void*, Core::IErrorCode** error) {
    return Core::CallBoundary(error, []() -> bool { throw std::runtime_error("[NODE ENGINE] Not implemented."); });
}

// Describes what the current graph takes in, so it is meaningful after an import. MoveTo hands the
// reference held by the local pointer to the caller.
bool NodeEngineImpl::GetGraphInputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Data::Properties set = RequireGraph().CreateInputs();
        Core::Ptr<Data::Interfaces::IProperties> result = set.GetInterface();
        result.MoveTo(out);
        return true;
    });
}

bool NodeEngineImpl::GetGraphOutputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Data::Properties set = RequireGraph().CreateOutputs();
        Core::Ptr<Data::Interfaces::IProperties> result = set.GetInterface();
        result.MoveTo(out);
        return true;
    });
}

// 0 writes short names, 1 long names and 2 both. A missing value and an unknown word both mean 2.
// The same numbers are given to the graph and tested in OnExecutionFinished, so they must change
// together.
int NodeEngineImpl::ReadOutputNamesType() const {
    if (!HasValue(options, "[OutputNamesType]"))
        return 2;
    const std::string mode = PropertySet::GetValue(options, "[OutputNamesType]").ToString();
    if (mode == "long")
        return 1;
    if (mode == "short")
        return 0;
    return 2;
}

// Turns the "[ExecuteNodes]" option into nodes: "required" (also the default) goes by the
// requested output names, "all" takes each node, "outputs" takes the generic output nodes, and
// other text is read as a list of node ids. The result may be empty, which Execute handles.
std::vector<Node> NodeEngineImpl::SelectOutputNodes(const Data::Properties& outputs) const {
    NodeGraphImpl& target = RequireGraph();
    std::string mode = "required";
    // The set may come from a caller through SetOptions and need not hold this name, hence the
    // test for presence before the value is read.
    if (PropertySet::Contains(options, "[ExecuteNodes]") && HasValue(options, "[ExecuteNodes]"))
        mode = PropertySet::GetValue(options, "[ExecuteNodes]").ToString();
    std::vector<Node> selected;
    if (mode == "required") {
        const std::vector<std::string> names = PropertySet::Names(outputs);
        for (const auto& [id, node] : target.GetNodes()) {
            // A generic outputs node receives its results, so its terminals are searched as
            // inputs; other nodes offer theirs as outputs.
            const bool generic = node->nodeBase && node->nodeBase->implementationId == GenericOutputsNodeId();
            const TerminalKind kind = generic ? TerminalKind::Input : TerminalKind::Output;
            for (const std::string& name : names) {
                // Names may be short or long, and only the last piece is searched for: "7.Image"
                // and "Image" both look for a terminal "Image".
                const std::vector<std::string> pieces = PropertySet::SplitString(name, ".");
                if (node->FindTerminal(pieces.back(), kind)) {
                    selected.push_back(node);
                    // One match is enough; going on could add the same node twice.
                    break;
                }
            }
        }
    } else if (mode == "all") {
        for (const auto& [id, node] : target.GetNodes())
            selected.push_back(node);
    } else if (mode == "outputs") {
        selected = target.GetNodesOfBase(GenericOutputsNodeId().GetValue());
    } else {
        // With "3,x,7" nodes 3 and 7 are selected if they exist, and x is logged and skipped. The
        // try block is inside the loop so that one bad piece does not discard the others. An id
        // without a node is passed over silently, and a misspelt mode word also ends up here.
        for (const std::string& piece : PropertySet::SplitString(mode, ",")) {
            try {
                const int id = std::stoi(piece);
                const Node node = target.GetNodeStore().GetOr(id, Node());
                if (node)
                    selected.push_back(node);
            } catch (const std::invalid_argument&) {
                Log(Platform::Logger::LevelError, __func__, __LINE__,
                    "[NODE ENGINE] Invalid list of Node IDs in the --execute flag.You can use \"all\" to execute all "
                    "nodes. Detailed error: invalid stoi argument");
            } catch (const std::out_of_range&) {
                Log(Platform::Logger::LevelError, __func__, __LINE__,
                    "[NODE ENGINE] Invalid list of Node IDs in the --execute flag.You can use \"all\" to execute all "
                    "nodes. Detailed error: stoi argument out of range");
            }
        }
    }
    return selected;
}

// Blocks until the graph reports completion, even if the graph runs on other threads. The inputs
// are set before nodes are selected and run. Results reach the caller's output set through
// OnExecutionFinished, not through the return value.
bool NodeEngineImpl::Execute(Data::Interfaces::IProperties* inputs, Data::Interfaces::IProperties* outputs,
                             Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(inputs);
        Core::CheckNotNull(outputs);
        NodeGraphImpl& target = RequireGraph();
        const Data::Properties inputSet(Core::Ptr<Data::Interfaces::IProperties>{inputs});
        const Data::Properties outputSet(Core::Ptr<Data::Interfaces::IProperties>{outputs});
        target.SetGraphInputs(inputSet);
        const std::vector<Node> selected = SelectOutputNodes(outputSet);
        // Having nothing to run is a warning and not a failure: the call returns true and leaves
        // the outputs untouched.
        if (selected.empty()) {
            Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                "[NODE ENGINE] No output nodes found. Try adding the flag \"--execute all\".");
            return true;
        }
        std::promise<int> done;
        std::future<int> finished = done.get_future();
        std::atomic<bool> called{false};
        StatusFlags finalStatus;
        try {
            // The callback refers to locals of this frame, so Execute has to wait for it before
            // returning. The guard is created first and thus fulfils the promise last, after the
            // status is stored and the outputs are written, or when writing them throws.
            target.Execute(selected, [&](StatusFlags status) {
                called.store(true);
                PromiseGuard guard(done);
                finalStatus = status;
                OnExecutionFinished(status, selected, outputSet);
            });
        } catch (...) {
            // Without its callback the run never started: nothing to wait for.
            if (!called.load())
                throw;
        }
        // Besides blocking, this makes the callback's write to finalStatus visible to this thread,
        // so a plain variable is enough.
        finished.wait();
        // Nodes that ran set Success beside a crash elsewhere: any crash fails the run.
        if (!finalStatus.Has(ExecutionStatus::Success) || finalStatus.Has(ExecutionStatus::Crashed)) {
            const Core::Ptr<Core::IErrorCode> last = target.GetLastError();
            std::string detail = last && last->GetMessage() != nullptr ? last->GetMessage() : "";
            if (finalStatus.Has(ExecutionStatus::CyclicDependency)) {
                // For a cycle the status text does not say where it is, so the nodes involved are
                // added to the message.
                const std::string cycle = target.DescribeCycle();
                if (!cycle.empty())
                    detail += " through the nodes " + cycle;
            }
            throw std::runtime_error(Core::StringFormat("[NODE ENGINE] Node Graph executed with status %u (%s). %s",
                                                        finalStatus.Value(), GetStatusText(finalStatus).c_str(),
                                                        detail.c_str()));
        }
        return true;
    });
}

// Copies the terminal values of the selected nodes into the requested outputs. It runs inside the
// completion callback, before Execute wakes up. A failed status is logged but does not stop the
// copying, so values that were produced still reach the caller beside the error.
void NodeEngineImpl::OnExecutionFinished(StatusFlags status, const std::vector<Node>& selected,
                                         const Data::Properties& outputs) {
    Log(Platform::Logger::LevelInfo, __func__, __LINE__,
        Core::StringFormat("[NODE ENGINE] Node Graph executed with status %u (%s).", status.Value(),
                           GetStatusText(status).c_str()));
    if (!status.Has(ExecutionStatus::Success) || status.Has(ExecutionStatus::Crashed)) {
        const Core::Ptr<Core::IErrorCode> last = graph->GetLastError();
        Log(Platform::Logger::LevelInfo, __func__, __LINE__,
            std::string("[NODE ENGINE] Last Error: ") +
                (last && last->GetMessage() != nullptr ? last->GetMessage() : ""));
    }
    for (const Node& node : selected) {
        // Matches the choice in SelectOutputNodes: a generic outputs node holds its results in its
        // inputs.
        const bool generic = node->nodeBase->implementationId == GenericOutputsNodeId();
        const Data::Properties values = PropertySet::Clone(generic ? node->nodeBase->inputs : node->nodeBase->outputs);
        for (const std::string& name : PropertySet::Names(values)) {
            // Caught per property, so one value that cannot be set does not cost the caller the
            // rest.
            try {
                const Data::Variant value = PropertySet::GetValue(values, name);
                if (PropertySet::IsNullOrEmpty(value))
                    continue;
                const int id = graph->GetNodeId(node);
                // Terminal "Image" of node 7 has the long name "7.Image".
                const std::string longName = Core::StringFormat("%d.%s", id, name.c_str());
                // Read from the options and not from the graph, so a SetOptions call made after
                // the context was loaded takes effect here.
                const int mode = ReadOutputNamesType();
                bool set = false;
                // In mode 2 both names are tried, and if the caller registered "Image" and
                // "7.Image", both receive the value. Short names carry no node id, so with two
                // selected nodes that have an "Image", the later value replaces the earlier one.
                if (mode != 1 && PropertySet::Contains(outputs, name)) {
                    // The parameter is const, so the write goes through a copy of the handle. This
                    // relies on copies referring to the same underlying set.
                    Data::Properties(outputs).SetValue(name, value);
                    set = true;
                }
                if (mode != 0 && PropertySet::Contains(outputs, longName)) {
                    Data::Properties(outputs).SetValue(longName, value);
                    continue;
                }
                // The caller registered no name that fits the mode, so the value is added under
                // its short name, with the description and types taken from the node's own
                // property.
                if (!set) {
                    Data::Properties target(outputs);
                    target.RegisterProperty(name, PropertySet::GetDescription(values, name),
                                            static_cast<ValueType>(PropertySet::GetValueType(values, name)),
                                            PropertySet::GetClassType(values, name),
                                            PropertySet::GetInterfaceType(values, name), false);
                    target.SetValue(name, value);
                }
            } catch (const std::exception& e) {
                Log(Platform::Logger::LevelError, __func__, __LINE__,
                    std::string("[NODE ENGINE] Cannot set output property. Error: ") + e.what());
            }
        }
    }
}

bool NodeEngineImpl::GetPerformanceTables(Data::Interfaces::IProperties** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        NodeGraphImpl& target = RequireGraph();
        Data::Properties set;
        const std::string& tableName = Core::TypeName<Data::Table>();
        const std::string& interfaceName = Core::TypeName<Data::Interfaces::ITable>();
        set.RegisterProperty("PerformanceTable", "Table containing performance telemetry", ValueType::IObject,
                             tableName, interfaceName, false);
        set.RegisterProperty("StopwatchTable", "Table containing fast stopwatch telemetry", ValueType::IObject,
                             tableName, interfaceName, false);
        // Variants carry objects as Core::IObject, so the table's interface pointer is wrapped in
        // that base type.
        auto value = [](const Data::Table& table) {
            return Data::Variant::FromObject(Core::Ptr<Core::IObject>(table.GetInterface().GetRaw()));
        };
        set.SetValue("PerformanceTable", value(target.GetPerformanceTable()));
        set.SetValue("StopwatchTable", value(target.GetStopwatchTable()));
        Core::Ptr<Data::Interfaces::IProperties> result = set.GetInterface();
        result.MoveTo(out);
        return true;
    });
}

// Null restores the empty default set. Verbosity, thread count, optimisation, caching and strict
// import reach a graph only at the next SetExtensionContext, while the choice of nodes is read
// again at each run.
bool NodeEngineImpl::SetOptions(Data::Interfaces::IProperties* newOptions, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        options = newOptions != nullptr ? Data::Properties(Core::Ptr<Data::Interfaces::IProperties>(newOptions))
                                        : CreateOptionsMetadata();
        return true;
    });
}

bool NodeEngineImpl::DeserializeProperties(Data::Interfaces::IProperties* target, Data::Interfaces::IString* json,
                                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(target);
        Core::CheckNotNull(json);
        // The factory holds the serializers and deserializers, so both property calls work only
        // after SetExtensionContext. No graph content is involved.
        if (!factory)
            throw std::runtime_error("[NODE ENGINE] NodeFactory is not initialized when deserializing properties!");
        const char* text = json->GetUtf8();
        // A null text is parsed as an empty string, which leaves the verdict on it to the parser.
        const Data::JsonDocument document = Data::JsonDocument::Parse(text == nullptr ? "" : text);
        factory->PropertiesFromJson(Data::Properties(Core::Ptr<Data::Interfaces::IProperties>(target)), document);
        return true;
    });
}

bool NodeEngineImpl::SerializeProperties(Data::Interfaces::IProperties* source, Data::Interfaces::IString** json,
                                         Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(source);
        Core::CheckOutPointer(json);
        if (!factory)
            throw std::runtime_error("[NODE ENGINE] NodeFactory is not initialized when serializing properties!");
        const Data::JsonDocument document =
            factory->PropertiesToJson(Data::Properties(Core::Ptr<Data::Interfaces::IProperties>(source)), {});
        // The JSON text is placed in a string object of its own, so it outlives the local document
        // once the reference is handed over.
        Core::Ptr<Data::Interfaces::IString> text = Data::String(document.ToString()).GetInterface();
        text.MoveTo(json);
        return true;
    });
}

bool NodeEngineImpl::GetNodeNames(Data::Interfaces::IProperties** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        NodeGraphImpl& target = RequireGraph();
        Data::Properties inner;
        for (const auto& [id, node] : target.GetNodes()) {
            // A node without a base has no name to report, so the whole call fails instead of
            // returning a list with a gap.
            if (node->nodeBase.IsEmpty())
                Core::detail::ThrowNotAccessible(Core::TypeName<NodeBaseImpl>());
            // The id is the key and the name the value, so nodes that share a name keep separate
            // entries: a node 3 named "Load" is stored as "3" with the value "Load".
            inner.Register(std::to_string(id), Data::Variant::FromString(node->nodeBase->name), "");
        }
        Data::Properties result;
        result.RegisterProperty("NodeNames", "", ValueType::IObject, Core::TypeName<Data::Properties>(),
                                Core::TypeName<Data::Interfaces::IProperties>(), true);
        // The inner set is wrapped as one object property, so the caller first reads "NodeNames"
        // and then looks up ids in what it gets.
        result.SetValue("NodeNames",
                        Data::Variant::FromObject(Core::Ptr<Core::IObject>(inner.GetInterface().GetRaw())));
        Core::Ptr<Data::Interfaces::IProperties> handed = result.GetInterface();
        handed.MoveTo(out);
        return true;
    });
}

} // namespace impl

} // namespace ZR::NodeEngine

// The new engine has the default options and no graph. The out pointer is checked before the
// engine is made, so a bad one costs no construction.
bool ZRCore_CreateNodeEngine(ZR::Interfaces::INodeEngine** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        auto engine = Core::MakeObject<ZR::NodeEngine::impl::NodeEngineImpl>();
        engine.MoveTo(out);
        return true;
    });
}

bool ZRCore_CreateNodeEngineMetadata(Data::Interfaces::IProperties** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        // The wrapper is a temporary that ends with this statement; the local pointer keeps the
        // set alive until MoveTo hands it over.
        Core::Ptr<Data::Interfaces::IProperties> set = ZR::NodeEngine::CreateOptionsMetadata().GetInterface();
        set.MoveTo(out);
        return true;
    });
}
