/*
 * Builds the shared objects behind node types, each with an identifier, a name, a colour and
 * property sets, and the category tree that holds them. Such an object is filled either from an
 * extension context, which is asked for its texts and metadata, or from values handed in together
 * with a process function. Categories keep their children as plain counted objects, so a lookup by
 * identifier walks the tree and tells node types from sub-categories by dynamic cast.
 */
#include <ZR/NodeEngine/NodeBase.h>

#include <ZR/NodeEngine/PropertySet.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Data/String.h>
#include <ZR/Interfaces/Ext/IExtensionHost.h>

#include <cstring>

namespace ZR::NodeEngine {

namespace impl {

// Input and output sets are not filled here; they keep their defaults until SetInputs and
// SetOutputs are called.
NodeBaseImpl::NodeBaseImpl(const Core::Ptr<Interfaces::IExtensionContext>& context, const Data::Uuid& implementationId,
                           const Color& color, const Core::Ptr<Core::IObject>& hotReload)
    : kind(NodeBaseKindExtension), color(color), context(context), hotReload(hotReload),
      implementationId(implementationId) {
    if (context.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<Interfaces::IExtensionContext>());
    Core::Ptr<Data::Interfaces::IString> nameText;
    Core::Ptr<Data::Interfaces::IString> descriptionText;
    const Data::Structures::_UUID id = implementationId.GetValue();
    // Null pointers stand for the results not wanted here. The host is fetched by a separate call
    // inside GetImplementationProperties.
    Core::CallChecked([&](Core::IErrorCode** error) {
        return context->GetImplementation(&id, nullptr, nameText.GetAddressOf(), descriptionText.GetAddressOf(),
                                          nullptr, nullptr, error);
    });
    // Both the string object and its text can be null. The member then keeps its default, because
    // assigning a null char pointer to a std::string is undefined.
    if (nameText && nameText->GetUtf8() != nullptr)
        name = nameText->GetUtf8();
    if (descriptionText && descriptionText->GetUtf8() != nullptr)
        description = descriptionText->GetUtf8();
    metadata = GetImplementationProperties(*context, implementationId);
}

// Starts from a default object and copies field by field, so a new member has to be added here too
// or the copy loses it. Property sets are cloned, while the context and hot reload pointers refer
// to the same objects as in the source.
Core::Ptr<NodeBaseImpl> NodeBaseImpl::Copy(const NodeBaseImpl& source) {
    auto copy = Core::Ptr<NodeBaseImpl>::Adopt(new NodeBaseImpl());
    copy->kind = source.kind;
    copy->serializeOutputs = source.serializeOutputs;
    copy->color = source.color;
    copy->context = source.context;
    copy->hotReload = source.hotReload;
    copy->implementationId = source.implementationId;
    copy->process = source.process;
    copy->inputs = PropertySet::Clone(source.inputs);
    copy->outputs = PropertySet::Clone(source.outputs);
    copy->defaultInputs = PropertySet::Clone(source.defaultInputs);
    copy->defaultOutputs = PropertySet::Clone(source.defaultOutputs);
    copy->properties = PropertySet::Clone(source.properties);
    copy->metadata = PropertySet::Clone(source.metadata);
    copy->name = source.name;
    copy->description = source.description;
    return copy;
}

// The defaults are cloned from the set as it stands at this call, so initial values have to be in
// it beforehand.
void NodeBaseImpl::SetInputs(Data::Properties set) {
    inputs = set;
    defaultInputs = PropertySet::Clone(set);
}

void NodeBaseImpl::SetOutputs(Data::Properties set) {
    outputs = set;
    defaultOutputs = PropertySet::Clone(set);
}

namespace {

// A child as a counted object value; an object of another class is refused.
template <class T>
Data::Variant ChildValue(const Handle<T>& child) {
    Core::IObject* object = child.GetRaw();
    // The null test comes first because dynamic_cast also gives null for a null pointer. An empty
    // handle therefore passes and is stored as a value without an object.
    if (object != nullptr && dynamic_cast<T*>(object) == nullptr)
        Core::detail::ThrowReclaimed(object);
    return Data::Variant(Core::Ptr<Core::IObject>(object));
}

} // namespace

void NodeCategoryImpl::AddNodeBase(const NodeBase& nodeBase) { children.push_back(ChildValue(nodeBase)); }

void NodeCategoryImpl::AddCategory(const NodeCategory& category) { children.push_back(ChildValue(category)); }

// Searches depth first in the order of insertion, so the earliest match wins when an identifier
// occurs twice. No visited set is kept, so categories must not contain one another in a loop.
NodeBase NodeCategoryImpl::GetNodeByImplId(const Data::Uuid& id) const {
    for (const Data::Variant& child : children) {
        // A child without an object becomes a null pointer here, fails both casts and ends in the
        // log branch, after which the search goes on.
        Core::IObject* object = PropertySet::IsNullOrEmpty(child) ? nullptr : child.GetObject();
        if (auto* nodeBase = dynamic_cast<NodeBaseImpl*>(object)) {
            if (nodeBase->implementationId == id)
                return NodeBase(Core::Ptr<NodeBaseImpl>(nodeBase));
        } else if (auto* category = dynamic_cast<NodeCategoryImpl*>(object)) {
            if (NodeBase found = category->GetNodeByImplId(id))
                return found;
        } else {
            Platform::Logger::LogRecord(Platform::Logger::LevelDebug, __func__, __FILE__, __LINE__, "%s",
                                        "[NODE EDITOR] Cannot convert Category pointer to neither NodeBase nor "
                                        "NodeCategory. (GetNodeByImplId)");
        }
    }
    // The empty handle means "not found"; callers test for it, as the recursion above does.
    return {};
}

} // namespace impl

NodeBase MakeBuiltInNodeBase(const std::string& name, const Data::Uuid& implementationId,
                             const Data::Properties& inputs, const Data::Properties& outputs,
                             const std::string& description, const Color& color, ProcessFunction process,
                             const Data::Properties& metadata) {
    auto base = Core::Ptr<impl::NodeBaseImpl>::Adopt(new impl::NodeBaseImpl());
    base->kind = NodeBaseKindBuiltIn;
    base->name = name;
    base->implementationId = implementationId;
    base->description = description;
    base->color = color;
    base->process = std::move(process);
    base->metadata = metadata;
    // Goes through the setter, not a plain assignment, so that the default set is cloned as well.
    base->SetInputs(inputs);
    base->SetOutputs(outputs);
    return NodeBase(std::move(base));
}

NodeBase MakeExtensionNodeBase(const Core::Ptr<Interfaces::IExtensionContext>& context,
                               const Data::Uuid& implementationId, const Color& color,
                               const Core::Ptr<Core::IObject>& hotReload) {
    return NodeBase(
        Core::Ptr<impl::NodeBaseImpl>::Adopt(new impl::NodeBaseImpl(context, implementationId, color, hotReload)));
}

NodeCategory CreateNodeCategory(const std::string& displayName, const std::string& id) {
    return NodeCategory(Core::Ptr<impl::NodeCategoryImpl>::Adopt(new impl::NodeCategoryImpl(displayName, id)));
}

Data::Properties GetImplementationProperties(Interfaces::IExtensionContext& context, const Data::Uuid& id) {
    Core::Ptr<Interfaces::Ext::IExtensionHost> host;
    const Data::Structures::_UUID raw = id.GetValue();
    Core::CallChecked([&](Core::IErrorCode** error) {
        return context.GetImplementation(&raw, nullptr, nullptr, nullptr, nullptr, host.GetAddressOf(), error);
    });
    // A null host and a host without this interface both give null here, and both count as "no
    // metadata" instead of an error.
    auto* described = dynamic_cast<Interfaces::Ext::IExtensionHost1*>(host.GetRaw());
    if (described == nullptr)
        return Data::Properties();
    Core::Ptr<Data::Interfaces::IProperties> properties;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return described->GetImplementationProperties(&raw, properties.GetAddressOf(), error);
    });
    return properties.IsEmpty() ? Data::Properties() : Data::Properties(std::move(properties));
}

} // namespace ZR::NodeEngine
