/*
 * Creates nodes from identifiers looked up in the category tree and converts nodes and their
 * property sets to JSON and back. Writing runs from NodeToJson into PropertiesToJson; reading runs
 * from NodeFromJson, which makes the node, through ApplyJson into PropertiesFromJson, which fills
 * the sets that the node base already has. In both directions the type declared in the property
 * set picks the conversion, and the value's own type matters only within a case. Callbacks keyed
 * by node identifier handle metadata, and callbacks keyed by a class name fragment handle object
 * values, so they must be registered before the conversion that needs them.
 */
#include <ZR/NodeEngine/NodeFactory.h>

#include <ZR/NodeEngine/Limits.h>
#include <ZR/NodeEngine/PropertySet.h>

#include <ZR/Services/JsonUtilities.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Data/DateTime.h>
#include <Data/Interfaces/IConstrainedValue.h>
#include <Data/Interfaces/IEnum.h>
#include <Data/StringList.h>

#include <cstring>
#include <stdexcept>

namespace ZR::NodeEngine {

namespace {

using Data::Structures::ValueType;

// The text is passed as an argument to "%s" and not as the format itself, so a percent sign in a
// node or property name is printed as it is.
void Log(std::int32_t level, const char* function, std::int32_t line, const std::string& text) {
    Platform::Logger::LogRecord(level, function, __FILE__, line, "%s", text.c_str());
}

constexpr std::int32_t Code(ValueType type) { return static_cast<std::int32_t>(type); }

bool Contains(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// A document from outside, read once and checked against the limits.
Data::JsonObject ReadDocument(const Data::JsonDocument& document) {
    Data::JsonObject root = Json::FromJsonDocument(document);
    // Runs before the tree is handed out, so callers walk a document whose depth and number of
    // entries have been checked.
    Json::CheckLimits(root.GetValue(), Limits::MaximumJsonDepth, Limits::MaximumJsonEntries);
    return root;
}

Data::JsonObject RequireObject(const Data::JsonDocument& document, const char* what) {
    Data::JsonObject root = ReadDocument(document);
    if (!root.GetValue().IsObject())
        throw std::runtime_error(std::string("Expected JsonObject for ") + what + "!");
    return root;
}

// A member as text: missing gives the empty text, another kind its text form.
std::string MemberText(const Data::JsonObject& object, const char* name) {
    if (!Json::HasMember(object, name))
        return {};
    return Json::ToVariant(Json::GetMember(object, name)).ToString();
}

// A UUID text with an optional "urn:uuid:" prefix or braces and blanks around it;
// false when it holds none.
bool ParseUuid(const std::string& text, Data::Uuid& out) {
    const Data::Uuid parsed = Data::Uuid::FromString(text);
    // An empty result can mean unreadable text or a nil UUID that was really written, and
    // searching for the nil text tells the two apart. On false, out keeps its earlier value.
    if (parsed.IsEmpty() && text.find("00000000-0000-0000-0000-000000000000") == std::string::npos)
        return false;
    out = parsed;
    return true;
}

Data::Structures::_UUID UuidOf(const Data::Variant& value) {
    Data::Structures::_UUID id{};
    // Guarantees that the copy below reads no further than the variant's own storage. The caller
    // has to make sure that the variant holds a UUID, since the bytes are taken without a look at
    // its type.
    static_assert(sizeof id <= sizeof value.Value);
    std::memcpy(&id, value.Value, sizeof id);
    return id;
}

void CheckNode(const Node& node) {
    // The order matters: the second test dereferences the node, so an empty node has to be refused
    // first.
    if (node.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<impl::NodeImpl>());
    if (node->nodeBase.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<impl::NodeBaseImpl>());
}

} // namespace

Data::JsonDocument ToJsonDocument(const Data::JsonObject& value) { return value.ToJsonDocument(); }

Node BasicNodeFactory::CreateNode(NodeBase nodeBase) { return NodeEngine::CreateNode(nodeBase); }

// A missing category tree is an error and throws, while an unknown identifier is only logged and
// gives an empty node, which the caller has to test for.
Node BasicNodeFactory::CreateNode(const Data::Uuid& implementationId) const {
    if (m_rootCategory.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<impl::NodeCategoryImpl>());
    NodeBase found = m_rootCategory->GetNodeByImplId(implementationId);
    if (found.IsEmpty()) {
        Log(Platform::Logger::LevelWarn, __func__, __LINE__,
            "Node Implementation " + implementationId.ToString() + " couldn't be found.");
        return {};
    }
    return NodeEngine::CreateNode(found);
}

NodeFrame BasicNodeFactory::CreateFrame() { return NodeEngine::CreateFrame(); }

Data::JsonDocument BasicNodeFactory::NodeToJson(Node node) {
    CheckNode(node);
    const impl::NodeBaseImpl& base = *node->nodeBase;
    Data::JsonObject object = Data::JsonObject::CreateObject();
    object.AddMember("NodeBase", base.implementationId.ToString());
    object.AddMember("InstanceUuid", node->uuid.ToString());
    // The member is written only for a node with a partner, because ApplyJson takes its mere
    // presence as the sign that there is one.
    if (node->hasPartner)
        object.AddMember("NodePartner", node->partnerUuid.ToString());
    object.AddMember("Metadata", Json::FromJsonDocument(NodeMetadataToJson(node)));
    // Properties named like a connected terminal are left out of "Properties", and reading leaves
    // absent ones as they are. With inputs "gain" and "image", of which "image" is connected, only
    // "gain" is written.
    std::set<std::string> excluded;
    for (const NodeTerminal& terminal : node->terminals)
        if (terminal->connected)
            excluded.insert(terminal->name);
    object.AddMember("Properties", Json::FromJsonDocument(PropertiesToJson(base.inputs, excluded)));
    // Outputs are written only when the node base asks for it, and then with an empty exclusion
    // set, so connected outputs are included.
    if (base.serializeOutputs)
        object.AddMember("Outputs", Json::FromJsonDocument(PropertiesToJson(base.outputs, {})));
    return object.ToJsonDocument();
}

// Walks the names in the set and writes one member for each value it can convert. The exclusion
// set is handed down to nested groups, so an excluded name is skipped there as well.
Data::JsonDocument BasicNodeFactory::PropertiesToJson(Data::Properties properties,
                                                      const std::set<std::string>& excluded) const {
    Data::JsonObject object = Data::JsonObject::CreateObject();
    for (const std::string& name : PropertySet::Names(properties)) {
        if (excluded.count(name) != 0)
            continue;
        const Data::Variant value = PropertySet::GetValue(properties, name);
        // Null values are omitted, not written as JSON null. PropertiesFromJson treats a missing
        // member and a null one alike and keeps the current value.
        if (PropertySet::IsNullOrEmpty(value))
            continue;
        // This is the type declared in the set. The value may hold another one, which is why some
        // cases below also ask value.GetType().
        const std::int32_t type = PropertySet::GetValueType(properties, name);
        switch (static_cast<ValueType>(type)) {
        case ValueType::Bool:
            if (value.GetKind() != Data::Structures::ValueKind::Value)
                throw std::runtime_error("Must be value type!");
            object.AddMember(name, value.ToInt32() != 0);
            break;
        case ValueType::Int16:
        case ValueType::Int32:
        case ValueType::Int64:
        case ValueType::Int128:
        case ValueType::UInt16:
        case ValueType::UInt32:
        case ValueType::UInt128:
        case ValueType::Byte:
        case ValueType::SByte: object.AddMember(name, value.ToInt64()); break;
        case ValueType::UInt64:
            // Values of 2^63 and above stay unsigned.
            if (value.GetType() == ValueType::UInt64)
                object.AddMember(name, value.ToUInt64());
            else
                object.AddMember(name, value.ToInt64());
            break;
        case ValueType::Uuid:
            // The identifier's text, so that all 16 bytes survive.
            if (value.GetType() == ValueType::Uuid)
                object.AddMember(name, Data::Uuid(UuidOf(value)).ToString());
            else
                object.AddMember(name, value.ToInt64());
            break;
        case ValueType::Double:
        case ValueType::Float: object.AddMember(name, value.ToDouble()); break;
        case ValueType::String:
        case ValueType::DateTime:
        case ValueType::XmlDocument: object.AddMember(name, value.ToString()); break;
        case ValueType::StringList: {
            Data::JsonObject array = Data::JsonObject::CreateArray();
            const Data::ObjectList list = value.ToObjectList();
            for (std::size_t i = 0; i < list.GetCount(); ++i) {
                const Core::Ptr<Data::Interfaces::IString> text = list.GetString(static_cast<std::int32_t>(i));
                // A missing string object is an error, while an existing one with a null text is
                // written as an empty string.
                if (text.IsEmpty())
                    Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
                Data::JsonObject item(std::make_shared<rapidjson::Document>());
                const char* utf8 = text->GetUtf8();
                const std::string copy = utf8 != nullptr ? utf8 : "";
                // Passing the allocator makes RapidJSON copy the characters into the item's
                // document. Without that the item would point into "copy", which is destroyed at
                // the end of this pass.
                item.GetDocument()->SetString(copy.data(), Json::TextLength(copy.size()),
                                              item.GetDocument()->GetAllocator());
                array.Append(item);
            }
            object.AddMember(name, array);
            break;
        }
        case ValueType::JsonDocument: {
            // Both the type tag and the interface are checked, since the cast result is used as a
            // document right after.
            if (value.GetType() != ValueType::JsonDocument)
                throw std::runtime_error("Must be json type! Meaning: Must implement Data::IJsonDocument interface");
            auto* json = dynamic_cast<Data::Interfaces::IJsonDocument*>(value.GetObject());
            if (json == nullptr)
                throw std::runtime_error("Object does not implement Interfaces::IJsonDocument interface!");
            object.AddMember(
                name, Json::FromJsonDocument(Data::JsonDocument(Core::Ptr<Data::Interfaces::IJsonDocument>(json))));
            break;
        }
        // Type names are compared by substring and in a fixed order: property group, enum,
        // constrained value, then the registered serializers. A registered serializer is therefore
        // not asked for a class that one of the first three tests has already claimed.
        case ValueType::IObject: {
            const std::string interfaceType = PropertySet::GetInterfaceType(properties, name);
            const std::string classType = PropertySet::GetClassType(properties, name);
            if (Contains(interfaceType, "IProperties")) {
                object.AddMember(name,
                                 Json::FromJsonDocument(PropertiesToJson(PropertySet::AsProperties(value), excluded)));
            } else if (Contains(interfaceType, "IEnum")) {
                auto options = PropertySet::AsObject(value).Cast<Data::Interfaces::IEnum>();
                const char* current = options->GetValue();
                object.AddMember(name, std::string(current != nullptr ? current : ""));
            } else if (Contains(classType, "ConstrainedValue")) {
                // The held value alone is written, as text whatever its type. Reading converts the
                // text back to the type that the target's constrained value holds.
                auto constrained = PropertySet::AsObject(value).Cast<Data::Interfaces::IConstrainedValue>();
                Data::Variant current;
                constrained->GetValue(&current);
                object.AddMember(name, current.ToString());
            } else {
                bool written = false;
                // The first serializer whose key occurs in the class type is used and the search
                // ends, so two keys that match the same class compete.
                for (const auto& [key, serializer] : m_valueSerializers) {
                    if (!Contains(classType, key))
                        continue;
                    object.AddMember(name, Json::FromJsonDocument(serializer(PropertySet::AsObject(value))));
                    written = true;
                    break;
                }
                // Without a serializer the object's text form is still written, with a warning, so
                // the member does not vanish from the document.
                if (!written) {
                    object.AddMember(name, value.ToString());
                    Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                        "[NODE GRAPH] No custom serializer for " + classType + ".");
                }
            }
            break;
        }
        // An unsupported type costs only this property; the loop goes on with the next name.
        default:
            Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                "[NODE GRAPH] Type " + PropertySet::GetClassType(properties, name) + " for " + name +
                    " is not yet supported for serialization!");
            break;
        }
    }
    return object.ToJsonDocument();
}

Node BasicNodeFactory::NodeFromJson(Data::JsonDocument document) {
    const Data::JsonObject object = RequireObject(document, "node");
    const std::string baseText = MemberText(object, "NodeBase");
    const std::string instanceText = MemberText(object, "InstanceUuid");
    // A document without a node base gives an empty node and no exception.
    if (baseText.empty())
        return {};
    Data::Uuid id;
    ParseUuid(baseText, id);
    Node node = CreateNode(id);
    // An unknown node base ends in two ways: with "InstanceUuid" present this throws, and without
    // it the empty node is returned. NodeToJson writes that member for each node, so its own
    // documents take the throwing path.
    if (!instanceText.empty()) {
        if (node.IsEmpty())
            Core::detail::ThrowNotAccessible(Core::TypeName<impl::NodeImpl>());
        Data::Uuid instance;
        // If the text is not a UUID, the node keeps the identifier it got when it was created.
        if (ParseUuid(instanceText, instance))
            node->uuid = instance;
    }
    if (node)
        ApplyJson(node, document);
    return node;
}

// Each section of the document is optional and a missing one changes nothing, so a partial
// document can be applied to an existing node.
void BasicNodeFactory::ApplyJson(Node node, Data::JsonDocument document) const {
    const Data::JsonObject object = RequireObject(document, "node");
    if (Json::HasMember(object, "NodePartner")) {
        if (node.IsEmpty())
            Core::detail::ThrowNotAccessible(Core::TypeName<impl::NodeImpl>());
        Data::Uuid partner;
        if (ParseUuid(MemberText(object, "NodePartner"), partner))
            node->partnerUuid = partner;
        node->hasPartner = true;
    }
    // Runs outside the try block below, so an exception from a metadata callback reaches the
    // caller, unlike a failure in the properties or outputs.
    if (Json::HasMember(object, "Metadata"))
        NodeMetadataFromJson(node, ToJsonDocument(Json::GetMember(object, "Metadata")));
    auto apply = [&](const char* member, bool outputs, const char* failure) {
        if (!Json::HasMember(object, member))
            return;
        // Stays outside the try block, because the handler reads the node base's name and needs a
        // node that has one.
        CheckNode(node);
        // A failure is logged and goes no further, so a bad value under "Properties" does not keep
        // "Outputs" from being read. Properties set before the failure keep their new values.
        try {
            const impl::NodeBaseImpl& base = *node->nodeBase;
            PropertiesFromJson(outputs ? base.outputs : base.inputs, ToJsonDocument(Json::GetMember(object, member)));
        } catch (const std::exception& e) {
            Log(Platform::Logger::LevelError, __func__, __LINE__,
                std::string("[NODE GRAPH] Couldn't set ") + failure + " of node " + node->nodeBase->name + " because " +
                    e.what());
        }
    };
    apply("Properties", false, "properties");
    apply("Outputs", true, "outputs");
}

// The names in the target drive the loop, not those in the document, so unknown JSON members are
// ignored and no property is added.
void BasicNodeFactory::PropertiesFromJson(Data::Properties target, Data::JsonDocument document) const {
    const std::vector<std::string> names = PropertySet::Names(target);
    // Returns before the document is looked at, so a target without properties accepts a document
    // of any shape.
    if (names.empty())
        return;
    const Data::JsonObject object = RequireObject(document, "properties");
    for (const std::string& name : names) {
        if (!Json::HasMember(object, name))
            continue;
        const Data::Variant v = Json::ToVariant(Json::GetMember(object, name));
        if (PropertySet::IsNullOrEmpty(v))
            continue;
        const std::int32_t type = PropertySet::GetValueType(target, name);
        const std::string classType = PropertySet::GetClassType(target, name);
        auto unsupported = [&] {
            Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                "[NODE GRAPH] Type " + classType + " for " + name + " is not yet supported for deserialization!");
        };
        switch (static_cast<ValueType>(type)) {
        case ValueType::Bool: target.SetValue(name, v); break;
        case ValueType::UInt64:
            // An unsigned value is passed on unchanged, because numbers of 2^63 and above do not
            // fit the signed conversion in the other branch.
            if (v.GetType() == ValueType::UInt64)
                target.SetValue(name, v);
            else
                target.SetValue(name, Data::Variant(v.ToInt64()));
            break;
        case ValueType::Uuid:
            // Text has to be a valid UUID; anything else is taken as a number, matching the two
            // forms that PropertiesToJson writes. The exception for bad text ends the whole loop,
            // so the names after this one are not read.
            if (v.GetType() == ValueType::String) {
                Data::Uuid id;
                if (!ParseUuid(v.ToString(), id))
                    throw std::runtime_error("Text " + v.ToString() + " of " + name + " is not a UUID!");
                target.SetValue(name, Data::Variant(id.GetValue()));
            } else {
                target.SetValue(name, Data::Variant(v.ToInt64()));
            }
            break;
        case ValueType::Int16:
        case ValueType::Int32:
        case ValueType::Int64:
        case ValueType::Int128:
        case ValueType::UInt16:
        case ValueType::UInt32:
        case ValueType::UInt128:
        case ValueType::Byte:
        case ValueType::SByte: target.SetValue(name, Data::Variant(v.ToInt64())); break;
        case ValueType::Double:
        case ValueType::Float: target.SetValue(name, Data::Variant(v.ToDouble())); break;
        case ValueType::DateTime:
            target.SetValue(name, Data::Variant(Data::DateTime::FromIso8601(v.ToString()).GetInterface()));
            break;
        case ValueType::String: target.SetValue(name, Data::Variant::FromString(v.ToString())); break;
        case ValueType::StringList: {
            // Two tests are needed: the first refuses plain values such as numbers, the second
            // refuses JSON objects, which carry the same type tag as arrays. In both cases the old
            // list stays and the loop goes on.
            if (v.GetType() != ValueType::JsonDocument) {
                Log(Platform::Logger::LevelError, __func__, __LINE__, "Expected JsonArray for key " + name);
                break;
            }
            const Data::JsonObject array = Json::FromJsonDocument(v.ToJsonDocument());
            if (!array.GetValue().IsArray()) {
                Log(Platform::Logger::LevelError, __func__, __LINE__, "Expected JsonArray for key " + name);
                break;
            }
            target.SetValue(name, Data::StringList(Json::GetStringArray(array)).ToVariant());
            break;
        }
        // Tests the type names in the same order as PropertiesToJson, so that a value is read by
        // the counterpart of the branch that wrote it. A change to one order needs the same change
        // in the other.
        case ValueType::IObject: {
            const std::string interfaceType = PropertySet::GetInterfaceType(target, name);
            if (Contains(interfaceType, "IProperties")) {
                Data::Properties nested = PropertySet::AsProperties(PropertySet::GetValue(target, name));
                if (PropertySet::Names(nested).empty())
                    Log(Platform::Logger::LevelWarn, __func__, __LINE__, "PropertyGroup [" + name + "] has no keys!");
                if (v.GetType() != ValueType::JsonDocument) {
                    Log(Platform::Logger::LevelError, __func__, __LINE__, "Expected JsonDocument for key " + name);
                    break;
                }
                // The nested set is filled in place and not replaced, so members missing from the
                // document keep their values. An empty group makes the call return at once.
                PropertiesFromJson(nested, v.ToJsonDocument());
            } else if (Contains(interfaceType, "IEnum")) {
                // The enum object already in the target has to take the text. If there is none,
                // the JSON value is dropped without a message.
                const Data::Variant current = PropertySet::GetValue(target, name);
                if (PropertySet::IsNullOrEmpty(current))
                    break;
                auto options = PropertySet::AsObject(current).Cast<Data::Interfaces::IEnum>();
                const std::string text = v.ToString();
                Core::CallChecked([&](Core::IErrorCode** error) { return options->SetValue(text.c_str(), error); });
            } else if (Contains(classType, "ConstrainedValue")) {
                const Data::Variant current = PropertySet::GetValue(target, name);
                if (PropertySet::IsNullOrEmpty(current))
                    break;
                auto constrained = PropertySet::AsObject(current).Cast<Data::Interfaces::IConstrainedValue>();
                Data::Variant held;
                // The type wanted is read from the value held now, since the property itself is
                // declared only as an object.
                constrained->GetValue(&held);
                // The property set converts the text to the held value's type.
                Data::Properties scratch;
                // Example: with a held Int32 of 5 and the JSON text "7", "v" is registered as
                // Int32, so "converted" is the number 7 and not a string when it reaches SetValue.
                scratch.RegisterProperty("v", "", held.GetType(), "", "", false);
                scratch.SetValue("v", v);
                const Data::Variant converted = PropertySet::GetValue(scratch, "v");
                Core::CallChecked([&](Core::IErrorCode** error) { return constrained->SetValue(&converted, error); });
            } else {
                bool set = false;
                // Deserializers receive JSON objects and arrays only. A plain number or text for a
                // custom class falls through to the warning.
                if (v.GetType() == ValueType::JsonDocument) {
                    for (const auto& [key, deserializer] : m_valueDeserializers) {
                        if (!Contains(classType, key))
                            continue;
                        if (dynamic_cast<Data::Interfaces::IJsonDocument*>(v.GetObject()) == nullptr)
                            throw std::runtime_error("Object does not implement Interfaces::IJsonDocument interface!");
                        Data::Variant result = deserializer(v.ToJsonDocument());
                        // A null result means that this deserializer could not handle the value,
                        // so another matching key gets its turn. The serializers differ here, as
                        // their first match is final.
                        if (PropertySet::IsNullOrEmpty(result))
                            continue;
                        target.SetValue(name, result);
                        set = true;
                        break;
                    }
                }
                if (!set)
                    unsupported();
            }
            break;
        }
        default: unsupported(); break;
        }
    }
}

// Registering a second function for the same identifier replaces the first. The lookup needs the
// exact node base identifier.
void BasicNodeFactory::AddNodeSerializer(const Data::Uuid& id, NodeSerializer function) {
    m_nodeSerializers[id] = std::move(function);
}

void BasicNodeFactory::AddNodeDeserializer(const Data::Uuid& id, NodeDeserializer function) {
    m_nodeDeserializers[id] = std::move(function);
}

// The key is a piece of a class name, searched for inside the full class type. A short key can
// therefore match several classes, and an empty one matches them all.
void BasicNodeFactory::AddSerializer(const std::string& classFragment, ValueSerializer function) {
    m_valueSerializers[classFragment] = std::move(function);
}

void BasicNodeFactory::AddDeserializer(const std::string& classFragment, ValueDeserializer function) {
    m_valueDeserializers[classFragment] = std::move(function);
}

void BasicNodeFactory::RegisterNodeBase(NodeBase) {}

Data::JsonDocument BasicNodeFactory::NodeMetadataToJson(const Node& node) const {
    CheckNode(node);
    const auto found = m_nodeSerializers.find(node->nodeBase->implementationId);
    // Without a serializer an empty object is returned, so NodeToJson can add "Metadata" without a
    // special case.
    if (found == m_nodeSerializers.end())
        return Data::JsonDocument::Parse("{}");
    return found->second(node);
}

void BasicNodeFactory::NodeMetadataFromJson(const Node& node, const Data::JsonDocument& document) const {
    CheckNode(node);
    const auto found = m_nodeDeserializers.find(node->nodeBase->implementationId);
    // Metadata for a node base without a deserializer is ignored, and the callback's result is
    // dropped.
    if (found != m_nodeDeserializers.end())
        (void)found->second(node, document);
}

} // namespace ZR::NodeEngine
