#include <ZR/NodeEngine/Node.h>

#include <ZR/NodeEngine/PropertySet.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <ZR/Core/InterfaceIds.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace ZR::Api::Extensions::Processing {

Interfaces::Ext::IDataProcessor* DataProcessor::Get() const {
    if (m_processor.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::Ext::IDataProcessor>());
    return m_processor.GetRaw();
}

Data::Properties DataProcessor::GetInputs() const {
    Core::Ptr<Data::Interfaces::IProperties> set;
    Core::CallChecked([&](Core::IErrorCode** error) { return Get()->GetInputs(set.GetAddressOf(), error); });
    return Data::Properties(std::move(set));
}

Data::Properties DataProcessor::GetOutputs() const {
    Core::Ptr<Data::Interfaces::IProperties> set;
    Core::CallChecked([&](Core::IErrorCode** error) { return Get()->GetOutputs(set.GetAddressOf(), error); });
    return Data::Properties(std::move(set));
}

void DataProcessor::Process(const Data::Properties& inputs, const Data::Properties& outputs) const {
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Get()->Process(inputs.GetInterface().GetRaw(), outputs.GetInterface().GetRaw(), error);
    });
}

} // namespace ZR::Api::Extensions::Processing

namespace ZR::NodeEngine {

namespace {

void Log(std::int32_t level, const char* function, std::int32_t line, const std::string& text) {
    Platform::Logger::LogRecord(level, function, __FILE__, line, "%s", text.c_str());
}

Data::Uuid NewUuid() {
    Data::Structures::_UUID id{};
    Data_NewUuid(&id);
    return Data::Uuid(id);
}

// The path of the loaded library an address lies in; empty when none.
std::string LibraryOf(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

// Whether an object's class comes from the library: its virtual table lies there.
bool ComesFrom(Core::IObject* object, const std::string& library) {
    if (object == nullptr || library.empty())
        return false;
    const void* vtable = nullptr;
    std::memcpy(&vtable, static_cast<const void*>(object), sizeof vtable);
    return LibraryOf(vtable) == library;
}

std::string LibraryPath(Platform::Interfaces::IDll* module) {
    if (module == nullptr || module->GetHandle() == nullptr)
        return {};
    link_map* map = nullptr;
    if (dlinfo(module->GetHandle(), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return {};
    return map->l_name;
}

} // namespace

void ChangeNotifier::RemoveListener(std::int32_t id) {
    std::erase_if(m_listeners, [id](const auto& item) { return item.first == id; });
}

void ChangeNotifier::Notify() const {
    for (const auto& [id, listener] : m_listeners) {
        try {
            listener();
        } catch (const std::exception& e) {
            if (m_error) {
                try {
                    m_error(id, e.what());
                } catch (...) {
                }
            }
        }
    }
}

namespace impl {

NodeTerminalImpl::NodeTerminalImpl(NodeImpl* node, Data::Properties propertySet, std::string name, TerminalKind kind)
    : node(node), propertySet(std::move(propertySet)), name(std::move(name)), uuid(NewUuid()), kind(kind) {
    classType = PropertySet::GetClassType(this->propertySet, this->name);
}

void NodeTerminalImpl::SetValue(Data::Variant value) {
    Data::Properties set = Set();
    set.SetValue(name, value);
    value = Data::Variant();
    if (node != nullptr)
        node->changeNotifier.Notify();
}

Data::Variant NodeTerminalImpl::GetValue() const { return PropertySet::GetValue(Set(), name); }

std::int32_t NodeTerminalImpl::GetValueType() const { return PropertySet::GetValueType(Set(), name); }

const Data::Properties& NodeTerminalImpl::Set() const {
    if (kind == TerminalKind::Output && node != nullptr && node->nodeBase)
        return node->nodeBase->outputs;
    return propertySet;
}

void NodeTerminalImpl::Detach() {
    if (kind == TerminalKind::Output && node != nullptr && node->nodeBase)
        propertySet = node->nodeBase->outputs;
    node = nullptr;
}

NodeImpl::NodeImpl(const NodeBase& source) : uuid(NewUuid()), partnerUuid(NewUuid()) {
    if (source.IsEmpty()) {
        Log(Platform::Logger::LevelError, __func__, __LINE__,
            "[NODE ENGINE] Cannot instantiate a Node from a nullptr NodeBase!");
        throw std::runtime_error("Cannot instantiate a Node from a nullptr NodeBase!");
    }
    uuid = NewUuid();
    nodeBase = NodeBase(NodeBaseImpl::Copy(*source));
    if (nodeBase->kind == NodeBaseKindExtension) {
        CreateProcessor();
        nodeBase->SetInputs(processor.GetInputs());
        nodeBase->SetOutputs(processor.GetOutputs());
    }
    RebuildTerminals();
}

NodeImpl::~NodeImpl() {
    // Nothing leaves a destructor: a failure is logged.
    try {
        for (NodeTerminal& terminal : terminals)
            if (terminal)
                terminal->Detach();
        processor = {};
        changeNotifier.Clear();
        terminals.clear();
        module = {};
        nodeBase = {};
    } catch (const std::exception& e) {
        Log(Platform::Logger::LevelError, __func__, __LINE__, std::string("[NODE ENGINE] ") + e.what());
    } catch (...) {
        Log(Platform::Logger::LevelError, __func__, __LINE__, "[NODE ENGINE] Uncaught exception");
    }
}

void NodeImpl::CreateProcessor() {
    Interfaces::IExtensionContext* context = nodeBase->context.operator->();
    const Data::Structures::_UUID id = nodeBase->implementationId.GetValue();
    Core::Ptr<Platform::Interfaces::IDll> found;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return context->GetImplementation(&id, nullptr, nullptr, nullptr, found.GetAddressOf(), nullptr, error);
    });
    Core::Ptr<Core::IObject> instance;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return context->CreateInstance(&id, instance.GetAddressOf(), error); });
    if (instance.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Core::IObject>());
    auto* cast = dynamic_cast<Interfaces::Ext::IDataProcessor*>(instance.GetRaw());
    if (cast == nullptr) {
        constexpr Data::Structures::_UUID interfaceId = Registry::InterfaceIdOf("ZR::Interfaces::Ext::IDataProcessor");
        throw std::runtime_error(Core::StringFormat(
            "Object instance %s does not implement interface with id (%s) of type (%s)! Check if valid interface was "
            "provided as a template argument or call GetImplementation(implId) to get basic information about the "
            "implementation and the actual interface. If unsure, call CreateInstance and attach debugger to retrieve "
            "RTTI information.",
            nodeBase->implementationId.ToString().c_str(), Data::Uuid(interfaceId).ToString().c_str(),
            Core::TypeName<Api::Extensions::Processing::DataProcessor>().c_str()));
    }
    module = std::move(found);
    processor = Api::Extensions::Processing::DataProcessor(Core::Ptr<Interfaces::Ext::IDataProcessor>(cast));
}

void NodeImpl::RebuildTerminals() {
    std::vector<NodeTerminal> inputList;
    std::vector<NodeTerminal> outputList;
    std::vector<NodeTerminal> propertyList;
    for (const NodeTerminal& terminal : terminals) {
        switch (terminal->kind) {
        case TerminalKind::Input: inputList.push_back(terminal); break;
        case TerminalKind::Output: outputList.push_back(terminal); break;
        default: propertyList.push_back(terminal); break;
        }
    }
    const std::vector<std::string> propertyNames = PropertySet::Names(nodeBase->properties);
    const std::vector<std::string> inputNames = PropertySet::Names(nodeBase->inputs);
    const std::vector<std::string> outputNames = PropertySet::Names(nodeBase->outputs);

    auto prune = [](std::vector<NodeTerminal>& list, const std::vector<std::string>& names) {
        const std::unordered_set<std::string> keep(names.begin(), names.end());
        std::vector<NodeTerminal> kept;
        kept.reserve(list.size());
        for (NodeTerminal& terminal : list) {
            if (keep.count(terminal->name) != 0)
                kept.push_back(std::move(terminal));
            else
                terminal->Detach();
        }
        list = std::move(kept);
    };
    prune(inputList, inputNames);
    prune(outputList, outputNames);

    auto update = [this](std::vector<NodeTerminal>& list, const std::vector<std::string>& names,
                         const Data::Properties& set, TerminalKind kind) {
        std::unordered_map<std::string, std::size_t> byName;
        for (std::size_t i = 0; i < list.size(); ++i)
            byName.emplace(list[i]->name, i);
        for (const std::string& name : names) {
            const auto found = byName.find(name);
            if (found != byName.end()) {
                NodeTerminalImpl& terminal = *list[found->second];
                terminal.propertySet = set;
                terminal.classType = PropertySet::GetClassType(set, name);
            } else {
                byName.emplace(name, list.size());
                list.emplace_back(Core::Ptr<NodeTerminalImpl>::Adopt(new NodeTerminalImpl(this, set, name, kind)));
            }
        }
    };
    update(propertyList, propertyNames, nodeBase->properties, TerminalKind::Property);
    update(inputList, inputNames, nodeBase->inputs, TerminalKind::Input);
    update(outputList, outputNames, nodeBase->outputs, TerminalKind::Output);

    auto order = [](std::vector<NodeTerminal>& list, const std::vector<std::string>& names) {
        std::unordered_map<std::string, std::size_t> position;
        for (std::size_t i = 0; i < names.size(); ++i)
            position.emplace(names[i], i);
        auto rank = [&](const NodeTerminal& terminal) {
            const auto found = position.find(terminal->name);
            return found == position.end() ? names.size() : found->second;
        };
        std::stable_sort(list.begin(), list.end(),
                         [&](const NodeTerminal& a, const NodeTerminal& b) { return rank(a) < rank(b); });
    };
    order(inputList, inputNames);
    order(outputList, outputNames);

    std::vector<NodeTerminal> result = std::move(propertyList);
    result.insert(result.end(), inputList.begin(), inputList.end());
    result.insert(result.end(), outputList.begin(), outputList.end());
    terminals = std::move(result);
}

NodeTerminal NodeImpl::FindTerminal(const std::string& name, TerminalKind kind) const {
    for (const NodeTerminal& terminal : terminals)
        if (terminal->kind == kind && terminal->name == name)
            return terminal;
    return {};
}

void NodeImpl::InstallOutputs(Data::Properties set) {
    // The output terminals read the outputs through the node.
    nodeBase->SetOutputs(std::move(set));
}

void NodeImpl::ResetOutputs() {
    if (nodeBase->kind == NodeBaseKindExtension) {
        InstallOutputs(processor.GetOutputs());
        return;
    }
    // Outputs that nobody else holds start again from the defaults in place; a set kept
    // from an earlier run keeps that run's values, and the next run gets a clone.
    if (!PropertySet::ResetInPlace(nodeBase->outputs, nodeBase->defaultOutputs))
        InstallOutputs(nodeBase->defaultOutputs);
}

void NodeImpl::Run() {
    if (nodeBase->kind == NodeBaseKindExtension) {
        // The module stays loaded while its processor runs.
        std::shared_lock lock(m_processorLock);
        ResetOutputs();
        processor.Process(nodeBase->inputs, nodeBase->outputs);
        return;
    }
    if (nodeBase->process) {
        ResetOutputs();
        nodeBase->process(nodeBase->inputs, nodeBase->outputs);
    }
}

const std::vector<std::string>& NodeImpl::RequiredInputs() {
    const Data::Properties& inputs = nodeBase->inputs;
    if (m_requiredOf.IsEmpty() || m_requiredOf.GetRaw() != inputs.GetInterface().GetRaw()) {
        std::vector<std::string> names;
        for (std::string& name : PropertySet::Names(inputs))
            if (inputs.GetInterface()->IsRequired(name.c_str(), nullptr))
                names.push_back(std::move(name));
        m_requiredInputs = std::move(names);
        m_requiredOf = inputs.GetInterface();
    }
    return m_requiredInputs;
}

void NodeImpl::OnModuleUnloading(Platform::Interfaces::IDll* unloading) {
    if (unloading == nullptr || module.GetRaw() != unloading)
        return;
    std::unique_lock lock(m_processorLock);
    // Values whose class lives in the library would point into unmapped code once it goes.
    const std::string library = LibraryPath(unloading);
    for (const Data::Properties* set : {&nodeBase->inputs, &nodeBase->outputs, &nodeBase->properties}) {
        for (const std::string& name : PropertySet::Names(*set)) {
            const Data::Variant value = PropertySet::GetValue(*set, name);
            if (value.GetKind() == Data::Structures::ValueKind::Reference && !PropertySet::IsNullOrEmpty(value) &&
                ComesFrom(value.GetObject(), library))
                PropertySet::SetRawValue(*set, name, Data::Variant());
        }
    }
    processor = {};
    module = {};
}

void NodeImpl::OnModuleLoaded() {
    std::unique_lock lock(m_processorLock);
    if (module)
        return;
    const Data::Structures::_UUID id = nodeBase->implementationId.GetValue();
    if (nodeBase->context.IsEmpty() || !nodeBase->context->HasImplementation(&id))
        return;
    Log(Platform::Logger::LevelInfo, __func__, __LINE__, "Creating data processor instance for " + nodeBase->name);
    CreateProcessor();
    Core::Ptr<Data::Interfaces::IString> nameText;
    Core::Ptr<Data::Interfaces::IString> descriptionText;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return nodeBase->context->GetImplementation(&id, nullptr, nameText.GetAddressOf(),
                                                    descriptionText.GetAddressOf(), nullptr, nullptr, error);
    });
    nodeBase->name = nameText && nameText->GetUtf8() != nullptr ? nameText->GetUtf8() : "";
    nodeBase->description = descriptionText && descriptionText->GetUtf8() != nullptr ? descriptionText->GetUtf8() : "";
    Data::Properties newInputs = processor.GetInputs();
    Data::Properties newOutputs = processor.GetOutputs();
    auto carry = [](const Data::Properties& from, const Data::Properties& to) {
        for (const std::string& name : PropertySet::Names(to)) {
            if (!PropertySet::Contains(from, name))
                continue;
            const Data::Variant value = PropertySet::GetValue(from, name);
            if (!PropertySet::IsNullOrEmpty(value))
                PropertySet::SetRawValue(to, name, value);
        }
    };
    carry(nodeBase->inputs, newInputs);
    carry(nodeBase->outputs, newOutputs);
    nodeBase->SetInputs(newInputs);
    nodeBase->SetOutputs(newOutputs);
}

} // namespace impl

Node CreateNode(const NodeBase& nodeBase) {
    return Node(Core::Ptr<impl::NodeImpl>::Adopt(new impl::NodeImpl(nodeBase)));
}

Edge CreateEdge(const Node& u, const Node& v, const NodeTerminal& ut, const NodeTerminal& vt) {
    return Edge(Core::Ptr<impl::EdgeImpl>::Adopt(new impl::EdgeImpl(u, v, ut, vt)));
}

NodeFrame CreateFrame() { return NodeFrame(Core::Ptr<impl::NodeFrameImpl>::Adopt(new impl::NodeFrameImpl())); }

} // namespace ZR::NodeEngine
