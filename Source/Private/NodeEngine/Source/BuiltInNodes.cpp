/*
 * Supplies five built-in node kinds: generic graph inputs and outputs, a string list, an object
 * list, and a converter from an object list to a typed array. For each kind one method builds the
 * node base; all but the typed array node also register a serializer and a deserializer with the
 * factory under the same id. Loading adds properties to the node base's set, hands the set back
 * through its setter and then rebuilds the node's terminals. Running reads the input set and
 * writes one named value to the output set. The work sits in shared helpers, told apart by a flag
 * or a ListKind.
 */
#include <ZR/NodeEngine/BuiltInNodes.h>

#include <ZR/NodeEngine/Limits.h>
#include <ZR/NodeEngine/Node.h>
#include <ZR/NodeEngine/PropertySet.h>

#include <ZR/Services/JsonUtilities.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Data/Exports.h>
#include <Data/ExportsContainers.h>
#include <Data/Interfaces/ITypedArray.h>
#include <Data/ObjectList.h>
#include <Data/String.h>
#include <Data/StringList.h>

#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <stdexcept>

namespace ZR::NodeEngine::Nodes {

namespace {

using Data::Structures::ValueType;

// The text goes through "%s" and is never the format itself, so a percent sign in an input name or
// exception message is printed as it stands. The caller passes its own function and line.
void Log(std::int32_t level, const char* function, std::int32_t line, const std::string& text) {
    Platform::Logger::LogRecord(level, function, __FILE__, line, "%s", text.c_str());
}

// An id ties a node base to its serializer and deserializer, so all three registrations of a kind
// must use the same constant.
const Data::Uuid GenericInputsId = Data::Uuid::FromString("86e1a1e0-2ad2-4096-a707-0ed6302b9bac");
const Data::Uuid GenericOutputsId = Data::Uuid::FromString("e036c9af-ae18-4b4c-bd6d-c4b77691ba33");
const Data::Uuid StringListId = Data::Uuid::FromString("e24d9765-9623-4271-a10e-d2233d27a709");
const Data::Uuid ObjectListId = Data::Uuid::FromString("3a4e73c6-e5bb-4dd9-b7f6-b5702f4c6a43");
const Data::Uuid TypedArrayId = Data::Uuid::FromString("6cc141be-5a9c-4e54-82c8-2573ec788b4e");

constexpr Color IoColor{0.6F, 0.45F, 0.23F, 1.0F};
constexpr Color ListColor{0.5F, 0.5F, 0.5F, 1.0F};

// The position of a name is its numeric ValueType: ReadGenericIo casts the index straight to the
// enum. "Int32" at index 4 becomes value 4 and "IObject" at index 17 becomes 17, so inserting or
// reordering names changes the type that stored definitions load as.
constexpr std::array<const char*, 28> ValueTypeNames = {
    "Unknown",      "Invalid",     "Null",    "Int16",     "Int32",      "Int64",      "Int128",
    "UInt16",       "UInt32",      "UInt64",  "UInt128",   "Byte",       "SByte",      "Double",
    "Float",        "Bool",        "Pointer", "IObject",   "Array",      "String",     "DateTime",
    "JsonDocument", "XmlDocument", "Uuid",    "ErrorCode", "ObjectList", "StringList", "Reserved"};

// Raises when the node or its node base is missing, naming the missing type. The helpers
// dereference node->nodeBase without another test, so this call has to come first.
void CheckNode(const Node& node) {
    if (node.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<impl::NodeImpl>());
    if (node->nodeBase.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<impl::NodeBaseImpl>());
}

// --- Generic IO ---

Data::JsonDocument WriteGenericIo(const Data::Properties& set) {
    Data::JsonObject definitions = Data::JsonObject::CreateObject();
    for (const std::string& name : PropertySet::Names(set)) {
        const std::string classType = PropertySet::GetClassType(set, name);
        // Button properties are left out of the document, so loading it does not register them.
        if (classType == "Button")
            continue;
        const std::int32_t type = PropertySet::GetValueType(set, name);
        if (type == static_cast<std::int32_t>(ValueType::IObject)) {
            Data::JsonObject definition = Data::JsonObject::CreateObject();
            definition.AddMember("Description", PropertySet::GetDescription(set, name));
            definition.AddMember("ValueType", static_cast<std::int64_t>(type));
            definition.AddMember("ClassName", classType);
            definition.AddMember("InterfaceType", PropertySet::GetInterfaceType(set, name));
            definitions.AddMember(name, definition);
        } else {
            // The reader looks this text up in ValueTypeNames, so the short form brings a property
            // back only when its class text is one of those names. Description and interface are
            // not kept; the reader makes them up from the type name.
            definitions.AddMember(name, classType);
        }
    }
    Data::JsonObject root = Data::JsonObject::CreateObject();
    root.AddMember("Properties", definitions);
    return root.ToJsonDocument();
}

// Adds the stored definitions to the node's outputs or inputs, the side chosen by the flag, which
// must match the side the node's serializer writes. Properties already in the set are not removed
// first.
void ReadGenericIo(const Node& node, const Data::JsonDocument& document, bool outputs) {
    CheckNode(node);
    const Data::JsonObject root = Json::FromJsonDocument(document);
    // Depth and entry count are checked before the definitions are walked and before the node is
    // touched.
    Json::CheckLimits(root.GetValue(), Limits::MaximumJsonDepth, Limits::MaximumJsonEntries);
    // A document without "Properties" leaves the node as it is: no setter call and no rebuild of
    // terminals.
    if (!Json::HasMember(root, "Properties"))
        return;
    const Data::JsonObject definitions = Json::GetMember(root, "Properties");
    impl::NodeBaseImpl& base = *node->nodeBase;
    Data::Properties set = outputs ? base.outputs : base.inputs;
    const rapidjson::Value& value = definitions.GetValue();
    if (!value.IsObject())
        throw std::runtime_error("Expected JsonObject for Properties!");
    for (const auto& member : value.GetObject()) {
        // Built from pointer and length, so a name holding a zero character is not cut short.
        const std::string name(member.name.GetString(), member.name.GetStringLength());
        // The wrapper takes a non-const value, hence the cast; the definition is only read here.
        const Data::JsonObject definition(definitions.GetDocument(), const_cast<rapidjson::Value*>(&member.value));
        if (member.value.IsString()) {
            const std::string typeName(member.value.GetString(), member.value.GetStringLength());
            for (std::size_t code = 0; code < ValueTypeNames.size(); ++code) {
                if (typeName != ValueTypeNames[code])
                    continue;
                // For the text "Int32" the loop stops at index 4 and registers type 4 with "Int32"
                // as both class and interface, so writing the node again yields the same text. A
                // name not in the table registers nothing and raises nothing.
                set.RegisterProperty(name, "Generic IO of type " + typeName, static_cast<ValueType>(code), typeName,
                                     typeName, false);
                break;
            }
        } else if (member.value.IsObject()) {
            const std::string description =
                Json::GetMemberAsVariant(definition, "Description", Data::Variant::FromString("Generic IO")).ToString();
            // The default 17 is the index of "IObject" in ValueTypeNames, so a definition without
            // a ValueType loads as an object.
            const std::int32_t type = Json::GetMemberAsVariant(definition, "ValueType", Data::Variant(17)).ToInt32();
            const std::string className =
                Json::GetMemberAsVariant(definition, "ClassName", Data::Variant::FromString("GenericIO")).ToString();
            const std::string interfaceType =
                Json::GetMemberAsVariant(definition, "InterfaceType", Data::Variant::FromString("GenericIO"))
                    .ToString();
            set.RegisterProperty(name, description, static_cast<ValueType>(type), className, interfaceType, false);
        }
        // A definition of another kind is skipped.
    }
    if (outputs)
        base.SetOutputs(set);
    else
        base.SetInputs(set);
    // Runs last, so that the terminals are built from the completed set.
    node->RebuildTerminals();
}

// --- String List and Object List ---

// The index of "<prefix><i>" read as stoi reads it.
std::int32_t ReadIndex(const std::string& piece) {
    std::size_t position = 0;
    // std::from_chars skips neither white space nor a plus sign, unlike stoi, so both are stepped
    // over by hand.
    while (position < piece.size() && std::isspace(static_cast<unsigned char>(piece[position])) != 0)
        ++position;
    if (position < piece.size() && piece[position] == '+')
        ++position;
    // Parsed in 64 bits so that a number such as 3000000000 is read whole and then refused by the
    // 32-bit range check below; numbers beyond 64 bits arrive there as result_out_of_range.
    std::int64_t value = 0;
    const char* begin = piece.data() + position;
    const auto [end, error] = std::from_chars(begin, piece.data() + piece.size(), value);
    if (error == std::errc::invalid_argument || end == begin)
        throw std::invalid_argument("invalid stoi argument");
    if (error == std::errc::result_out_of_range || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        throw std::out_of_range("stoi argument out of range");
    return static_cast<std::int32_t>(value);
}

// What differs between the two list nodes when they are stored and loaded: the input name prefix,
// the JSON key of the count, and the name used in log messages.
struct ListKind {
    const char* prefix;
    const char* countKey;
    const char* listName;
};

// The trailing space belongs to the prefix: inputs are named prefix plus index, as in "String 0",
// and SplitString cuts the name at that space.
constexpr ListKind StringKind{"String ", "StringCount", "StringList"};
constexpr ListKind ObjectKind{"Object ", "ObjectCount", "ObjectList"};

// Stores the highest input index plus one, not the number of inputs. With "String 0" and "String
// 4" the count is 5, and loading creates inputs 0 to 4. No matching input gives 0.
Data::JsonDocument WriteListCount(const Node& node, const ListKind& kind) {
    CheckNode(node);
    std::int64_t count = 0;
    const std::string prefix = kind.prefix;
    for (const std::string& name : PropertySet::Names(node->nodeBase->inputs)) {
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // The try block sits inside the loop, so a name without a readable index, such as "String
        // x", is logged and passed over while the other inputs still count.
        try {
            const std::vector<std::string> pieces = PropertySet::SplitString(name, " ");
            if (pieces.size() < 2)
                throw std::invalid_argument("invalid stoi argument");
            // The index is widened before adding one, so the largest 32-bit index does not
            // overflow.
            count = std::max<std::int64_t>(count, static_cast<std::int64_t>(ReadIndex(pieces[1])) + 1);
        } catch (const std::exception& e) {
            Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                std::string("Exception with parsing input keys in ") + kind.listName + " Node. " + e.what());
        }
    }
    Data::JsonObject root = Data::JsonObject::CreateObject();
    root.AddMember(kind.countKey, count);
    return root.ToJsonDocument();
}

// Recreates inputs 0 to count - 1 under the names WriteListCount and RunList look for. A missing
// key counts as 0, and a zero or negative count registers nothing, though the setter and the
// rebuild still run.
void ReadListCount(const Node& node, const Data::JsonDocument& document, const ListKind& kind) {
    CheckNode(node);
    const Data::JsonObject root = Json::FromJsonDocument(document);
    const Data::Variant stored = Json::GetMemberAsVariant(root, kind.countKey, Data::Variant(std::int64_t{0}));
    // A count held as UInt64 is replaced by the largest signed value instead of being converted,
    // so it cannot turn negative and slip under the limit check.
    const std::int64_t count =
        stored.GetType() == ValueType::UInt64 ? std::numeric_limits<std::int64_t>::max() : stored.ToInt64();
    // Checked before the first registration, so a refused document leaves the inputs unchanged.
    if (count > Limits::MaximumListInputs)
        throw std::runtime_error(std::string(kind.countKey) + " " + std::to_string(count) + " is above the limit of " +
                                 std::to_string(Limits::MaximumListInputs) + " inputs (MaximumListInputs)!");
    impl::NodeBaseImpl& base = *node->nodeBase;
    Data::Properties set = base.inputs;
    // This compares pointers, not text. It holds because callers pass StringKind or ObjectKind
    // themselves; another ListKind with an equal prefix text could still take the object branch.
    const bool strings = kind.prefix == StringKind.prefix;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string index = std::to_string(i);
        if (strings)
            set.RegisterProperty("String " + index, "", ValueType::String, Core::TypeName<Data::String>(),
                                 Core::TypeName<Data::Interfaces::IString>(), true);
        else
            set.RegisterProperty("Object " + index, "Object value " + index, ValueType::IObject, "struct Core::IObject",
                                 "Object", true);
    }
    base.SetInputs(set);
    node->RebuildTerminals();
}

// Collects the inputs whose names carry the prefix, in the order Names returns them; the index in
// a name is not used for sorting. Empty inputs leave no gap: with "String 0" empty and "String 1"
// set to "a", the list has one element.
void RunList(const Data::Properties& inputs, const Data::Properties& outputs, bool strings) {
    Data::ObjectList list;
    const std::string prefix = strings ? StringKind.prefix : ObjectKind.prefix;
    for (const std::string& name : PropertySet::Names(inputs)) {
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // Read without the required check, so an input with no value is skipped below instead of
        // raising.
        const Data::Variant value = PropertySet::GetValue(inputs, name);
        if (PropertySet::IsNullOrEmpty(value))
            continue;
        if (strings) {
            // Each value is turned into text first, so a string list can also take inputs that are
            // not strings.
            Core::Ptr<Core::IObject> text(Data::Variant::FromString(value.ToString()).ToStringInterface());
            list.GetInterface()->Add(text.GetRaw());
        } else {
            const Core::Ptr<Core::IObject> object = PropertySet::AsObject(value);
            list.GetInterface()->Add(object.GetRaw());
        }
    }
    Data::Properties target = outputs;
    // The name must match the output registered in both list nodes' GetNodeBase. The string node
    // wraps the same collected list as a StringList.
    target.SetValue("Output List",
                    strings ? Data::StringList(list.GetInterface()).ToVariant() : Data::Variant(list.GetInterface()));
}

// Raises when the required input has no value. A value holding an empty object pointer gives an
// empty list and so an array of length zero.
void RunTypedArray(const Data::Properties& inputs, const Data::Properties& outputs) {
    const Data::Variant value = PropertySet::GetRequiredValue(inputs, "ObjectList");
    const Core::Ptr<Core::IObject> object = PropertySet::AsObject(value);
    Data::ObjectList list =
        object.IsEmpty() ? Data::ObjectList() : Data::ObjectList(object.Cast<Data::Interfaces::IObjectList>());
    std::vector<Core::IObject*> elements(list.GetCount());
    for (std::size_t i = 0; i < elements.size(); ++i)
        elements[i] = list.GetInterface()->GetAt(i);
    Core::Ptr<Data::Interfaces::ITypedArray> array;
    Core::CallChecked([&](Core::IErrorCode** error) {
        // The buffer holds object pointers, so the element size is that of a pointer and the kind
        // is Reference. Elements are described as IObject whatever their own class.
        return Data_CreateTypedArray(
            elements.data(), sizeof(Core::IObject*), elements.size(),
            Data::Structures::MakeTypeAndKind(ValueType::IObject, Data::Structures::ValueKind::Reference),
            array.GetAddressOf(), error);
    });
    array->SetTypeName("struct Core::Object");
    array->SetTypeName2(Core::TypeName<Core::IObject>().c_str());
    Data::Properties target = outputs;
    target.SetValue("TypedArray", Data::Variant::FromObject(Core::Ptr<Core::IObject>(array.GetRaw())));
}

} // namespace

// The graph's inputs leave this node as outputs, so its definitions live in the output set: the
// base is told to serialize outputs, the serializer writes them and the deserializer passes true.
// It starts with no properties and has no run function.
NodeBase GenericInputsNode::GetNodeBase() {
    NodeBase base = MakeBuiltInNodeBase("Generic Inputs", GenericInputsId, Data::Properties(), Data::Properties(), "",
                                        IoColor, nullptr, Data::Properties());
    base->serializeOutputs = true;
    return base;
}

void GenericInputsNode::AddSerializerToFactory(const NodeFactoryPtr& factory) {
    factory->AddNodeSerializer(GenericInputsId, [](Node node) {
        CheckNode(node);
        return WriteGenericIo(node->nodeBase->outputs);
    });
}

void GenericInputsNode::AddDeserializerToFactory(const NodeFactoryPtr& factory) {
    factory->AddNodeDeserializer(GenericInputsId, [](Node node, Data::JsonDocument document) {
        ReadGenericIo(node, document, true);
        // The result is true even when the document defines nothing; a malformed document is
        // reported by an exception instead.
        return true;
    });
}

// The mirror of the generic inputs node: definitions live in the input set, so the serializer
// writes inputs and the deserializer passes false.
NodeBase GenericOutputsNode::GetNodeBase() {
    return MakeBuiltInNodeBase("Generic Outputs", GenericOutputsId, Data::Properties(), Data::Properties(), "", IoColor,
                               nullptr, Data::Properties());
}

void GenericOutputsNode::AddSerializerToFactory(const NodeFactoryPtr& factory) {
    factory->AddNodeSerializer(GenericOutputsId, [](Node node) {
        CheckNode(node);
        return WriteGenericIo(node->nodeBase->inputs);
    });
}

void GenericOutputsNode::AddDeserializerToFactory(const NodeFactoryPtr& factory) {
    factory->AddNodeDeserializer(GenericOutputsId, [](Node node, Data::JsonDocument document) {
        ReadGenericIo(node, document, false);
        return true;
    });
}

// Starts without inputs; loading a document adds them by count. The output name is the one RunList
// writes.
NodeBase StringListNode::GetNodeBase() {
    Data::Properties outputs;
    outputs.RegisterProperty("Output List", "String List", ValueType::StringList, "struct Data::StringList",
                             "IStringList", false);
    return MakeBuiltInNodeBase(
        "String List", StringListId, Data::Properties(), outputs, "", ListColor,
        [](Data::Properties in, Data::Properties out) { RunList(in, out, true); }, Data::Properties());
}

void StringListNode::AddSerializerToFactory(const NodeFactoryPtr& factory) {
    factory->AddNodeSerializer(StringListId, [](Node node) { return WriteListCount(node, StringKind); });
}

void StringListNode::AddDeserializerToFactory(const NodeFactoryPtr& factory) {
    factory->AddNodeDeserializer(StringListId, [](Node node, Data::JsonDocument document) {
        ReadListCount(node, document, StringKind);
        return true;
    });
}

// Same layout as the string list node; the false flag makes RunList keep the objects themselves
// instead of their text.
NodeBase ObjectListNode::GetNodeBase() {
    Data::Properties outputs;
    outputs.RegisterProperty("Output List", "Object List", ValueType::ObjectList, "struct Data::ObjectList",
                             "Objectlist", false);
    return MakeBuiltInNodeBase(
        "Object List", ObjectListId, Data::Properties(), outputs, "", ListColor,
        [](Data::Properties in, Data::Properties out) { RunList(in, out, false); }, Data::Properties());
}

void ObjectListNode::AddSerializerToFactory(const NodeFactoryPtr& factory) {
    factory->AddNodeSerializer(ObjectListId, [](Node node) { return WriteListCount(node, ObjectKind); });
}

void ObjectListNode::AddDeserializerToFactory(const NodeFactoryPtr& factory) {
    factory->AddNodeDeserializer(ObjectListId, [](Node node, Data::JsonDocument document) {
        ReadListCount(node, document, ObjectKind);
        return true;
    });
}

// Its terminals are fixed, so there is no serializer pair here. The names "ObjectList" and
// "TypedArray" must stay the same as those RunTypedArray reads and writes.
NodeBase TypedArrayNode::GetNodeBase() {
    Data::Properties inputs;
    inputs.RegisterProperty("ObjectList", "", ValueType::ObjectList, Core::TypeName<Data::ObjectList>(),
                            Core::TypeName<Data::Interfaces::IObjectList>(), true);
    Data::Properties outputs;
    outputs.RegisterProperty("TypedArray", "Object list converted to typed array", ValueType::IObject,
                             "struct Data::TypedArray", Core::TypeName<Data::Interfaces::ITypedArray>(), true);
    return MakeBuiltInNodeBase("Object List to Typed Array", TypedArrayId, inputs, outputs,
                               "Converts objet list to typed array if all objets are of the same type.", ListColor,
                               RunTypedArray, Data::Properties());
}

} // namespace ZR::NodeEngine::Nodes
