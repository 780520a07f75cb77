#pragma once

#include <ZR/NodeEngine/Handle.h>

#include <Core/ObjectImpl.h>
#include <Data/Properties.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/IExtensionContext.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ZR::Interfaces {
struct IExtensionHotReload;
}

namespace ZR::NodeEngine {

namespace impl {
class NodeBaseImpl;
class NodeCategoryImpl;
} // namespace impl

using NodeBase = Handle<impl::NodeBaseImpl>;
using NodeCategory = Handle<impl::NodeCategoryImpl>;

// Kinds of node base.
inline constexpr std::int32_t NodeBaseKindExtension = 4;
inline constexpr std::int32_t NodeBaseKindBuiltIn = 8;

// Takes the node's own sets by reference: a body that keeps one takes a copy itself.
using ProcessFunction = std::function<void(const Data::Properties& inputs, const Data::Properties& outputs)>;

struct Color {
    float red = 0.0F;
    float green = 0.0F;
    float blue = 0.0F;
    float alpha = 1.0F;
};

namespace impl {

// The description of one node type; every node holds its own copy.
class NodeBaseImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    NodeBaseImpl() = default;

    // Extension node base: name, description and metadata from the context's record.
    NodeBaseImpl(const Core::Ptr<Interfaces::IExtensionContext>& context, const Data::Uuid& implementationId,
                 const Color& color, const Core::Ptr<Core::IObject>& hotReload);

    // A copy that shares no property set with the source.
    static Core::Ptr<NodeBaseImpl> Copy(const NodeBaseImpl& source);

    void SetInputs(Data::Properties properties);
    void SetOutputs(Data::Properties properties);

    // What every run reads comes first, on as few cache lines as possible.
    std::int32_t kind = NodeBaseKindBuiltIn;
    ProcessFunction process;
    Data::Properties inputs;
    Data::Properties outputs;
    Data::Properties defaultOutputs;
    std::string name;
    bool serializeOutputs = false;
    Color color;
    Core::Ptr<Interfaces::IExtensionContext> context;
    Core::Ptr<Core::IObject> hotReload;
    Data::Uuid implementationId;
    Data::Properties defaultInputs;
    Data::Properties properties;
    Data::Properties metadata;
    std::string description;
};

// A named tree of node bases.
class NodeCategoryImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    NodeCategoryImpl(std::string displayName, std::string id)
        : displayName(std::move(displayName)), id(std::move(id)) {}

    void AddNodeBase(const NodeBase& nodeBase);
    void AddCategory(const NodeCategory& category);
    // The first node base with the id in a depth-first walk, or an empty one.
    NodeBase GetNodeByImplId(const Data::Uuid& implementationId) const;

    std::string displayName;
    std::string id;
    std::vector<Data::Variant> children;
};

} // namespace impl

NodeBase MakeBuiltInNodeBase(const std::string& name, const Data::Uuid& implementationId,
                             const Data::Properties& inputs, const Data::Properties& outputs,
                             const std::string& description, const Color& color, ProcessFunction process,
                             const Data::Properties& metadata);

NodeBase MakeExtensionNodeBase(const Core::Ptr<Interfaces::IExtensionContext>& context,
                               const Data::Uuid& implementationId, const Color& color,
                               const Core::Ptr<Core::IObject>& hotReload = {});

NodeCategory CreateNodeCategory(const std::string& displayName, const std::string& id);

// Reads the property set an extension host gives an implementation, or an empty set.
Data::Properties GetImplementationProperties(Interfaces::IExtensionContext& context, const Data::Uuid& id);

} // namespace ZR::NodeEngine
