#pragma once

#include <ZR/NodeEngine/Handle.h>
#include <ZR/NodeEngine/NodeBase.h>

#include <Core/ObjectImpl.h>
#include <Data/Properties.h>
#include <Data/Uuid.h>
#include <Platform/Interfaces/IDll.h>
#include <ZR/Interfaces/Ext/IDataProcessor.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace ZR::Api::Extensions::Processing {

// Value type over an extension's data processor; errors it reports are raised.
class DataProcessor {
public:
    DataProcessor() = default;
    explicit DataProcessor(Core::Ptr<Interfaces::Ext::IDataProcessor> processor) : m_processor(std::move(processor)) {}

    Data::Properties GetInputs() const;
    Data::Properties GetOutputs() const;
    void Process(const Data::Properties& inputs, const Data::Properties& outputs) const;

    bool IsEmpty() const noexcept { return m_processor.IsEmpty(); }
    const Core::Ptr<Interfaces::Ext::IDataProcessor>& GetInterface() const noexcept { return m_processor; }

private:
    Interfaces::Ext::IDataProcessor* Get() const;
    Core::Ptr<Interfaces::Ext::IDataProcessor> m_processor;
};

} // namespace ZR::Api::Extensions::Processing

namespace ZR::NodeEngine {

// Listeners called whenever a terminal of the node receives a value.
class ChangeNotifier {
public:
    using Listener = std::function<void()>;
    using ErrorFunction = std::function<void(std::int32_t id, const std::string& text)>;

    void AddListener(std::int32_t id, Listener listener) { m_listeners.emplace_back(id, std::move(listener)); }
    void RemoveListener(std::int32_t id);
    void SetErrorFunction(ErrorFunction function) { m_error = std::move(function); }
    void Notify() const;
    void Clear() {
        m_listeners.clear();
        m_error = nullptr;
    }

private:
    std::vector<std::pair<std::int32_t, Listener>> m_listeners;
    ErrorFunction m_error;
};

struct ZR_INTERFACE INode : Core::IObject {
    virtual ChangeNotifier* GetChangeNotifier() = 0;
    virtual Data::Structures::_UUID GetUuid() = 0;
};

enum class TerminalKind : std::int32_t { Property = 1, Input = 32, Output = 64 };

namespace impl {
class NodeImpl;
class NodeTerminalImpl;
class EdgeImpl;
class NodeFrameImpl;
} // namespace impl

using Node = Handle<impl::NodeImpl>;
using NodeTerminal = Handle<impl::NodeTerminalImpl>;
using Edge = Handle<impl::EdgeImpl>;
using NodeFrame = Handle<impl::NodeFrameImpl>;

namespace impl {

// One entry of a node's property set, seen as a terminal; holds no value of its own.
class NodeTerminalImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    NodeTerminalImpl(NodeImpl* node, Data::Properties propertySet, std::string name, TerminalKind kind);

    // Stores the value in the property set and notifies the node's listeners.
    void SetValue(Data::Variant value);
    Data::Variant GetValue() const;
    std::int32_t GetValueType() const;
    // The set the terminal reads: an output terminal of a node reads the node's outputs,
    // which every run replaces, without being told of each run.
    const Data::Properties& Set() const;
    // Leaves the node, keeping the set it reads now.
    void Detach();

    NodeImpl* node = nullptr;
    // The set of an input or property terminal, and of a terminal that left its node.
    Data::Properties propertySet;
    std::string name;
    Data::Uuid uuid;
    TerminalKind kind;
    std::string classType;
    bool connected = false;
};

class NodeImpl final : public Core::impl::ObjectImpl<INode> {
public:
    explicit NodeImpl(const NodeBase& nodeBase);
    ~NodeImpl() override;

    ChangeNotifier* GetChangeNotifier() override { return &changeNotifier; }
    Data::Structures::_UUID GetUuid() override { return uuid.GetValue(); }

    void RebuildTerminals();
    NodeTerminal FindTerminal(const std::string& name, TerminalKind kind) const;
    void ResetOutputs();
    void InstallOutputs(Data::Properties set);
    void SetStatus(std::int32_t value) noexcept { status.store(value, std::memory_order_release); }
    std::int32_t GetStatus() const noexcept { return status.load(std::memory_order_acquire); }

    // Runs the node once on the values of its input terminals.
    void Run();
    // The names of the node base's required inputs, in the set's order; read again when
    // the node base holds another input set.
    const std::vector<std::string>& RequiredInputs();

    // Hot reload. The unload handler waits for a running processor to finish, then drops
    // the processor and every value whose object comes from the module; the load handler
    // creates a new processor and carries the values over.
    void OnModuleUnloading(Platform::Interfaces::IDll* module);
    void OnModuleLoaded();

    // The status and the node base share the object's first cache line with its count.
    std::atomic<std::int32_t> status{0};
    NodeBase nodeBase;
    bool hasPartner = false;
    Data::Uuid uuid;
    Data::Uuid partnerUuid;
    Api::Extensions::Processing::DataProcessor processor;
    Core::Ptr<Platform::Interfaces::IDll> module;
    std::vector<NodeTerminal> terminals;
    ChangeNotifier changeNotifier;
    std::int32_t loadHandlerId = 0;
    std::int32_t unloadHandlerId = 0;

private:
    void CreateProcessor();
    Core::Ptr<Data::Interfaces::IProperties> m_requiredOf;
    std::vector<std::string> m_requiredInputs;
    // Held shared while the processor runs, exclusively while it is replaced.
    mutable std::shared_mutex m_processorLock;
};

// Carries the value of an output terminal of U into an input terminal of V.
class EdgeImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    EdgeImpl(Node u, Node v, NodeTerminal ut, NodeTerminal vt)
        : U(std::move(u)), V(std::move(v)), UT(std::move(ut)), VT(std::move(vt)) {}

    const Node U;
    const Node V;
    const NodeTerminal UT;
    const NodeTerminal VT;
};

class NodeFrameImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    std::vector<Node> nodes;
};

} // namespace impl

Node CreateNode(const NodeBase& nodeBase);
Edge CreateEdge(const Node& u, const Node& v, const NodeTerminal& ut, const NodeTerminal& vt);
NodeFrame CreateFrame();

} // namespace ZR::NodeEngine
