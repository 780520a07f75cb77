#pragma once

#include <ZR/NodeEngine/Node.h>
#include <ZR/NodeEngine/NodeBase.h>

#include <Core/Ptr.h>
#include <Data/JsonDocument.h>
#include <Data/JsonObject.h>
#include <Data/Properties.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace ZR::NodeEngine {

using ValueSerializer = std::function<Data::JsonDocument(Core::Ptr<Core::IObject>)>;
using ValueDeserializer = std::function<Data::Variant(Data::JsonDocument)>;
using NodeSerializer = std::function<Data::JsonDocument(Node)>;
using NodeDeserializer = std::function<bool(Node, Data::JsonDocument)>;

// Node creation by implementation id and the JSON form of nodes and property sets.
class INodeFactory {
public:
    virtual ~INodeFactory() = default;

    virtual Node CreateNode(NodeBase nodeBase) = 0;
    virtual Node CreateNode(const Data::Uuid& implementationId) const = 0;
    virtual NodeFrame CreateFrame() = 0;
    virtual Data::JsonDocument NodeToJson(Node node) = 0;
    virtual Data::JsonDocument PropertiesToJson(Data::Properties properties,
                                                const std::set<std::string>& excluded) const = 0;
    virtual Node NodeFromJson(Data::JsonDocument document) = 0;
    virtual void PropertiesFromJson(Data::Properties target, Data::JsonDocument document) const = 0;
    virtual void AddNodeSerializer(const Data::Uuid& id, NodeSerializer function) = 0;
    virtual void AddNodeDeserializer(const Data::Uuid& id, NodeDeserializer function) = 0;
    virtual void AddSerializer(const std::string& classFragment, ValueSerializer function) = 0;
    virtual void AddDeserializer(const std::string& classFragment, ValueDeserializer function) = 0;
    virtual void RegisterNodeBase(NodeBase nodeBase) = 0;
    virtual void ApplyJson(Node node, Data::JsonDocument document) const = 0;
};

using NodeFactoryPtr = std::shared_ptr<INodeFactory>;

struct UuidLess {
    bool operator()(const Data::Uuid& a, const Data::Uuid& b) const noexcept {
        return std::memcmp(&a.GetValue(), &b.GetValue(), sizeof(Data::Structures::_UUID)) < 0;
    }
};

class BasicNodeFactory final : public INodeFactory {
public:
    explicit BasicNodeFactory(Core::Ptr<impl::NodeCategoryImpl> rootCategory)
        : m_rootCategory(std::move(rootCategory)) {}

    Node CreateNode(NodeBase nodeBase) override;
    Node CreateNode(const Data::Uuid& implementationId) const override;
    NodeFrame CreateFrame() override;
    Data::JsonDocument NodeToJson(Node node) override;
    Data::JsonDocument PropertiesToJson(Data::Properties properties,
                                        const std::set<std::string>& excluded) const override;
    Node NodeFromJson(Data::JsonDocument document) override;
    void PropertiesFromJson(Data::Properties target, Data::JsonDocument document) const override;
    void AddNodeSerializer(const Data::Uuid& id, NodeSerializer function) override;
    void AddNodeDeserializer(const Data::Uuid& id, NodeDeserializer function) override;
    void AddSerializer(const std::string& classFragment, ValueSerializer function) override;
    void AddDeserializer(const std::string& classFragment, ValueDeserializer function) override;
    void RegisterNodeBase(NodeBase nodeBase) override;
    void ApplyJson(Node node, Data::JsonDocument document) const override;

private:
    Data::JsonDocument NodeMetadataToJson(const Node& node) const;
    void NodeMetadataFromJson(const Node& node, const Data::JsonDocument& document) const;

    Core::Ptr<impl::NodeCategoryImpl> m_rootCategory;
    std::map<std::string, ValueSerializer> m_valueSerializers;
    std::map<std::string, ValueDeserializer> m_valueDeserializers;
    std::map<Data::Uuid, NodeSerializer, UuidLess> m_nodeSerializers;
    std::map<Data::Uuid, NodeDeserializer, UuidLess> m_nodeDeserializers;
};

// A JSON document made from a value of a document: the member's text, parsed.
Data::JsonDocument ToJsonDocument(const Data::JsonObject& value);

} // namespace ZR::NodeEngine
