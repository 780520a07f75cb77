#include "PropertyModel.h"

#include "ContentResolvers.h"
#include "DocumentResolvers.h"
#include "ExtensionKinds.h"
#include "ListResolvers.h"
#include "ShapeResolvers.h"
#include "StoreResolvers.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/UuidText.h>
#include <Data/Array.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/StringList.h>
#include <Data/Uuid.h>
#include <Platform/Logger.h>

#include <rapidjson/document.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace ZR::Api::Extensions::Internal {

using Data::Structures::ValueType;

namespace {

#define ZR_LOG(level, ...) Platform::Logger::LogRecord(level, __func__, __FILE__, __LINE__, __VA_ARGS__)

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string TextOf(const Core::Ptr<Data::Interfaces::IString>& text) {
    return text.IsEmpty() || text->GetUtf8() == nullptr ? std::string() : std::string(text->GetUtf8());
}

const Data::Structures::_UUID& KindId(const char* text) {
    static thread_local Data::Structures::_UUID value;
    value = Data::Uuid::FromString(text).GetValue();
    return value;
}

bool IsKind(const Implementation& implementation, const char* id) {
    return std::memcmp(&implementation.Info.InterfaceId, &KindId(id), sizeof(Data::Structures::_UUID)) == 0;
}

constexpr const char* ReplicatorId = "90947e57-5455-4913-b4a1-765a11dbd656";
constexpr const char* ProcessorId = "5c1eaaf2-56e2-497d-a46c-d2e0b40238a4";
constexpr const char* WorkspaceProcessorId = "bef6b6a6-7677-4878-9d06-8630857a476c";
constexpr const char* MonitorId = "b1fcc544-c418-41af-8113-8619886c11d8";
constexpr const char* HttpProcessorId = "d42a4bf4-77b1-45ff-9d12-a64b32903942";

Core::Ptr<Core::IObject> CreateImplementation(const Implementation& implementation) {
    const Core::Ptr<ZR::Interfaces::Ext::IExtensionHost> host = implementation.Host;
    if (host.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::Ext::IExtensionHost>());
    Core::Ptr<Core::IObject> object;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return host->CreateInstance(&implementation.Info.InterfaceId, &implementation.Info.Id, object.GetAddressOf(),
                                    error);
    });
    return object;
}

template <class I, class F>
Data::Properties Accessor(const Core::Ptr<Core::IObject>& object, F slot) {
    const Core::Ptr<I> typed = object.template Cast<I>();
    Core::Ptr<Data::Interfaces::IProperties> set;
    Core::CallChecked([&](Core::IErrorCode** error) { return ((*typed).*slot)(set.GetAddressOf(), error); });
    return set.IsEmpty() ? Data::Properties() : Data::Properties(set);
}

void RegisterGroup(Data::Properties& set, const std::string& name, const Data::Properties& group) {
    set.RegisterProperty(name, "", ValueType::IObject, "struct Data::Properties",
                         "struct Data::Interfaces::IProperties", true);
    set.SetValue(name, Data::Variant(group.GetInterface()));
}

void RegisterMonitorSet(Data::Properties& set, const Core::Ptr<Core::IObject>& object) {
    using ZR::Interfaces::Ext::IDataMonitor;
    const Data::Properties sources = Accessor<IDataMonitor>(object, &IDataMonitor::GetSources);
    const Data::Properties sinks = Accessor<IDataMonitor>(object, &IDataMonitor::GetSinks);
    const Data::Properties config = Accessor<IDataMonitor>(object, &IDataMonitor::GetConfiguration);
    set.RegisterProperty("MonitoringLayer", "Monitoring layer which contains monitoring locations", ValueType::IObject,
                         "struct ZR::Api::Spatial::Shape::ShapeLayer", "struct ZR::Interfaces::IShapeLayer", true);
    RegisterGroup(set, "Sources", sources);
    RegisterGroup(set, "Sinks", sinks);
    RegisterGroup(set, "Config", config);
}

void RegisterHttpSet(Data::Properties& set, const Core::Ptr<Core::IObject>& object, bool input) {
    using ZR::Interfaces::Ext::IHttpProcessor;
    const Data::Properties state = Accessor<IHttpProcessor>(object, &IHttpProcessor::GetInputState);
    set.RegisterProperty("Path", "Path for which to execute controller. Example '/weather'", ValueType::String,
                         "struct Data::String", "struct Data::Interfaces::IString", true);
    set.Register("Method", Data::Variant::FromString("GET"), "HTTP Method such as GET, PUT, PATCH, POST, UPDATE, ...");
    set.RegisterProperty("Headers", "List of headers. Eg. 'Content-Type: application/json'",
                         input ? ValueType::StringList : ValueType::IObject, "struct Data::StringList",
                         "struct Data::Interfaces::IObjectList", input);
    set.Register("Body", Data::Variant(Data::Array().GetInterface()), "Body content");
    if (input)
        set.Register("Verbose", Data::Variant(false), "Print response status and header to stdout:///");
    set.Register("Output", Data::Variant::FromString("stdout:///"), "Path to the output file to store the result");
    RegisterGroup(set, "InputState", state);
}

[[noreturn]] void ThrowUnsupportedKind() {
    ZR_LOG(Platform::Logger::LevelFatal, "Interface not supported by the current host");
    throw std::runtime_error("Interface not supported by the current host");
}

Data::Properties BuildSet(const Implementation& implementation, bool input) {
    using namespace ZR::Interfaces::Ext;
    if (IsKind(implementation, ReplicatorId))
        return Accessor<ISpatioTemporalReplicator>(CreateImplementation(implementation),
                                                   &ISpatioTemporalReplicator::GetProperties);
    if (IsKind(implementation, ProcessorId) || IsKind(implementation, WorkspaceProcessorId)) {
        const Core::Ptr<Core::IObject> object = CreateImplementation(implementation);
        const Data::Properties inputs = Accessor<IDataProcessor>(object, &IDataProcessor::GetInputs);
        if (input)
            return inputs;
        const Data::Properties outputs = Accessor<IDataProcessor>(object, &IDataProcessor::GetOutputs);
        // A scheduled processor's outputs are the targets they are stored at: a text each,
        // whatever the output's type.
        Data::Properties targets;
        for (const std::string& name : outputs.GetNames())
            targets.RegisterProperty(name, GetDescription(outputs, name), ValueType::String, "struct Data::String",
                                     "struct Data::Interfaces::IString", false);
        Data::Properties set;
        RegisterGroup(set, "Inputs", inputs);
        RegisterGroup(set, "Outputs", targets);
        return set;
    }
    if (IsKind(implementation, MonitorId)) {
        Data::Properties set;
        RegisterMonitorSet(set, CreateImplementation(implementation));
        return set;
    }
    if (IsKind(implementation, HttpProcessorId)) {
        Data::Properties set;
        RegisterHttpSet(set, CreateImplementation(implementation), input);
        return set;
    }
    ThrowUnsupportedKind();
}

} // namespace

Data::Properties GetImplementationProperties(const Implementation& implementation) {
    return BuildSet(implementation, false);
}

Data::Properties GetImplementationInputProperties(const Implementation& implementation) {
    return BuildSet(implementation, true);
}

Data::Properties GetImplementationOutputProperties(const Implementation& implementation) {
    using namespace ZR::Interfaces::Ext;
    if (IsKind(implementation, ProcessorId))
        return Accessor<IDataProcessor>(CreateImplementation(implementation), &IDataProcessor::GetOutputs);
    if (IsKind(implementation, WorkspaceProcessorId))
        return Accessor<IWorkspaceDataProcessor>(CreateImplementation(implementation),
                                                 &IWorkspaceDataProcessor::GetOutputProperties);
    return Data::Properties();
}

std::string GetDescription(const Data::Properties& properties, const std::string& name) {
    Core::Ptr<Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return properties.GetInterface()->GetDescription(name.c_str(), text.GetAddressOf(), error);
    });
    return TextOf(text);
}

std::string GetClassType(const Data::Properties& properties, const std::string& name) {
    Core::Ptr<Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return properties.GetInterface()->GetClassType(name.c_str(), text.GetAddressOf(), error);
    });
    return TextOf(text);
}

std::string GetInterfaceType(const Data::Properties& properties, const std::string& name) {
    Core::Ptr<Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return properties.GetInterface()->GetInterfaceType(name.c_str(), text.GetAddressOf(), error);
    });
    return TextOf(text);
}

ValueType GetValueType(const Data::Properties& properties, const std::string& name) {
    std::int32_t code = 0;
    Core::CallChecked([&](Core::IErrorCode** error) {
        code = properties.GetInterface()->GetValueType(name.c_str(), error);
        return error == nullptr || *error == nullptr;
    });
    return static_cast<ValueType>(code);
}

Data::Variant GetCurrentValue(const Data::Properties& properties, const std::string& name) {
    Data::Variant value;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return properties.GetInterface()->GetRawValue(name.c_str(), &value, error); });
    return value;
}

bool IsValueSet(const Data::Variant& value) { return !Data::Structures::IsNullOrEmpty(value); }

bool IsSecureProperty(const Data::Properties& properties, const std::string& name) {
    return Contains(GetInterfaceType(properties, name), "ISecureString");
}

std::string RedactedValueText(const Data::Properties& properties, const std::string& name, const Data::Variant& value) {
    if (IsSecureProperty(properties, name))
        return MaskedValue;
    return value.ToString();
}

Data::Properties GetPropertyGroup(const Data::Properties& properties, const std::string& name) {
    if (properties.GetInterface()->Exists(name.c_str())) {
        const Data::Variant value = GetCurrentValue(properties, name);
        if (IsValueSet(value)) {
            if (value.GetKind() == Data::Structures::ValueKind::Value)
                throw std::runtime_error("Must be reference type! Must implement Core::IObject interface!");
            return Data::Properties(Core::Ptr<Core::IObject>(value.GetObject()).Cast<Data::Interfaces::IProperties>());
        }
    }
    return Data::Properties();
}

bool IsSupportedPropertyType(const Data::Properties& properties, const std::string& name) {
    const auto code = static_cast<std::int32_t>(GetValueType(properties, name));
    if ((code >= 3 && code <= 15) || (code >= 19 && code <= 23) || code == 26)
        return true;
    if (code != static_cast<std::int32_t>(ValueType::IObject))
        return false;
    static const char* const supported[] = {"ISecureString",
                                            "IProperties",
                                            "IShapeObject",
                                            "IImage",
                                            "ITable",
                                            "IVariantList",
                                            "ITypedArray",
                                            "IEnum",
                                            "ISpatioTemporalDatabase",
                                            "IQuestionnairesDatabase",
                                            "IIndicatorDatabase",
                                            "ISafeContainer",
                                            "IWorkspaceManager",
                                            "IWorkspaceDataSource",
                                            "IShapeLayer",
                                            "ISentinel5Container",
                                            "IArray",
                                            "IRtfDocument",
                                            "IHtmlDocument",
                                            "IDatabase",
                                            "INetCdfContainer"};
    const std::string type = GetInterfaceType(properties, name);
    for (const char* part : supported)
        if (Contains(type, part))
            return true;
    return false;
}

namespace {

std::string Dashed(std::string text) {
    for (char& c : text)
        if (c == ' ')
            c = '-';
    return text;
}

std::string ValueText(const Data::Variant& value) { return IsValueSet(value) ? value.ToString() : "<NOT SET>"; }

} // namespace

void AddPropertyOptions(Platform::CommandLine::Command& command, OptionTable& options,
                        const Data::Properties& properties, bool includeSecure, const std::string& prefix) {
    using Platform::CommandLine::OptionType;
    for (const std::string& name : properties.GetNames()) {
        const std::string interfaceType = GetInterfaceType(properties, name);
        const bool secure = Contains(interfaceType, "ISecureString");
        if (secure && !includeSecure)
            continue;
        if (Contains(interfaceType, "IProperties")) {
            const Data::Properties group = GetPropertyGroup(properties, name);
            if (!group.GetNames().empty())
                AddPropertyOptions(command, options, group, includeSecure, prefix + name + ".");
            continue;
        }
        const ValueType type = GetValueType(properties, name);
        OptionType kind = OptionType::SingleValue;
        if (type == ValueType::Bool)
            kind = OptionType::OptionalValue;
        else if (type == ValueType::ObjectList || type == ValueType::StringList ||
                 Contains(interfaceType, "IVariantList") || Contains(interfaceType, "ITypedArray"))
            kind = OptionType::MultipleValues;
        // Help shows no secret, even when the set holds one.
        const Data::Variant value = GetCurrentValue(properties, name);
        const std::string shown = IsValueSet(value) ? RedactedValueText(properties, name, value) : ValueText(value);
        const std::string description = Core::StringFormat(
            "\n\tDescription:  %s\n\tType:         [%s]\n\tCurrentValue: %s\n",
            GetDescription(properties, name).c_str(), GetClassType(properties, name).c_str(), shown.c_str());
        Platform::CommandLine::Option* option =
            command.AddOption("--" + Dashed(prefix) + Dashed(name), description, kind);
        if (kind == OptionType::OptionalValue)
            option->placeholder = "[true|false]";
        // The command may have replaced an option of the same name: keep no entry for the old one.
        for (auto it = options.begin(); it != options.end();) {
            if (it->first != option && it->first->longName == option->longName)
                it = options.erase(it);
            else
                ++it;
        }
        options[option] = PrefixedKey{name, prefix};
    }
}

// Resolution driver -----------------------------------------------------------------

namespace {

bool AllSwitchesOff(const ResolvePropertiesOptions& o) {
    return !o.ResolveFiles && !o.ResolveUrls && !o.ResolveText && !o.ResolveJson && !o.ResolveXml && !o.ResolveRtf &&
           !o.ResolveHtml && !o.ResolveOther;
}

void StoreRawText(Data::Properties& properties, const std::string& key, const Data::Variant& value) {
    const Data::Variant text = Data::Variant::FromString(value.ToString());
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return properties.GetInterface()->SetRawValue(key.c_str(), &text, error); });
}

// The outcome of one resolution, with the value as a log line may show it.
void LogResolution(const Data::Properties& properties, const std::string& name, const Data::Variant& value,
                   bool resolved) {
    const std::string classType = GetClassType(properties, name);
    const std::string shown = RedactedValueText(properties, name, value);
    if (resolved)
        ZR_LOG(Platform::Logger::LevelInfo, "Property %s was resolved into %s from %s", name.c_str(), classType.c_str(),
               shown.c_str());
    else
        ZR_LOG(Platform::Logger::LevelInfo,
               "Property %s was not resolved into %s due disabled resolve options. This was intended! Value "
               "should remain at %s",
               name.c_str(), classType.c_str(), shown.c_str());
}

} // namespace

bool HandleNotResolved(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                       const ResolvePropertiesOptions& options) {
    if (options.NotResolvedHandling != NotResolvedThrow && options.NotResolvedHandling != NotResolvedLogError)
        return false;
    const std::string message = Core::StringFormat(
        "Failed to construct %s from key %s! No resolver found to construct the object from the value %s!",
        GetClassType(properties, key).c_str(), key.c_str(), RedactedValueText(properties, key, value).c_str());
    if (options.NotResolvedHandling == NotResolvedThrow) {
        ZR_LOG(Platform::Logger::LevelFatal, "%s", message.c_str());
        throw std::runtime_error(message);
    }
    ZR_LOG(Platform::Logger::LevelError, "%s", message.c_str());
    return false;
}

bool ResolveProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                     const ResolvePropertiesOptions& options, KeepAlive& keepAlive) {
    if (AllSwitchesOff(options)) {
        StoreRawText(properties, key, value);
        return true;
    }
    const ValueType type = GetValueType(properties, key);
    const std::string interfaceType = GetInterfaceType(properties, key);
    if (type == ValueType::IObject && Contains(interfaceType, "ISecureString")) {
        const std::string plain = value.ToString();
        Core::Ptr<Data::Interfaces::IString> text;
        Data_CreateString(text.GetAddressOf());
        text->SetUtf8(plain.data(), plain.size());
        Core::Ptr<Data::Interfaces::ISecureString> secure;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return Data_CreateSecureString(text.GetRaw(), secure.GetAddressOf(), error);
        });
        properties.SetValue(key, Data::Variant(secure));
        return true;
    }
    using Resolver =
        bool (*)(Data::Properties&, const std::string&, const Data::Variant&, const ResolvePropertiesOptions&);
    struct Row {
        ValueType type;
        const char* interfaceName;
        Resolver resolver;
    };
    // First match wins: the named databases come before IDatabase, IShapeLayer before IShapeObject.
    static const Row rows[] = {
        {ValueType::IObject, "IShapeLayer", &ResolveShapeLayerProperty},
        {ValueType::IObject, "IShapeObject", nullptr},
        {ValueType::IObject, "IImage", &ResolveImageProperty},
        {ValueType::IObject, "ITable", &ResolveTableProperty},
        {ValueType::IObject, "IVariantList", &ResolveVariantListProperty},
        {ValueType::IObject, "ITypedArray", &ResolveTypedArrayProperty},
        {ValueType::IObject, "IEnum", &ResolveEnumProperty},
        {ValueType::IObject, "ISpatioTemporalDatabase", &ResolveSpatioTemporalDatabaseProperty},
        {ValueType::IObject, "IQuestionnairesDatabase", &ResolveQuestionnairesDatabaseProperty},
        {ValueType::IObject, "IIndicatorDatabase", &ResolveIndicatorDatabaseProperty},
        {ValueType::IObject, "ISafeContainer", &ResolveSafeContainerProperty},
        {ValueType::IObject, "IWorkspaceManager", &ResolveWorkspaceManagerProperty},
        {ValueType::IObject, "IWorkspaceDataSource", &ResolveWorkspaceDataSourceProperty},
        {ValueType::IObject, "INetCdfContainer", &ResolveNetCdfContainerProperty},
        {ValueType::IObject, "ISentinel5Container", &ResolveSentinel5ContainerProperty},
        {ValueType::IObject, "IRtfDocument", &ResolveRtfProperty},
        {ValueType::IObject, "IHtmlDocument", &ResolveHtmlProperty},
        {ValueType::IObject, "IDatabase", &ResolveDatabaseProperty},
        {ValueType::Array, "IArray", &ResolveArrayProperty},
        {ValueType::JsonDocument, "IJsonDocument", &ResolveJsonProperty},
        {ValueType::XmlDocument, "IXmlDocument", &ResolveXmlProperty},
    };
    for (const Row& row : rows) {
        if (type != row.type || !Contains(interfaceType, row.interfaceName))
            continue;
        // The shape object's resolver keeps its layer alive through the list.
        const bool resolved = row.resolver != nullptr
                                  ? row.resolver(properties, key, value, options)
                                  : ResolveShapeObjectProperty(properties, key, value, options, keepAlive);
        if (resolved)
            return true;
        StoreRawText(properties, key, value);
        return false;
    }
    // No resolver serves the property: it keeps its text.
    HandleNotResolved(properties, key, value, options);
    StoreRawText(properties, key, value);
    return false;
}

void ResolveProperties(Data::Properties& properties, const ResolvePropertiesOptions& options, bool,
                       KeepAlive& keepAlive) {
    for (const std::string& name : properties.GetNames()) {
        const Data::Variant value = GetCurrentValue(properties, name);
        if (value.GetType() != ValueType::String || !IsValueSet(value))
            continue;
        const ValueType type = GetValueType(properties, name);
        const std::string interfaceType = GetInterfaceType(properties, name);
        if (type == ValueType::IObject) {
            if (Contains(interfaceType, "IProperties") || Contains(interfaceType, "ISecureString"))
                continue;
        } else if (type != ValueType::JsonDocument) {
            continue;
        }
        LogResolution(properties, name, value, ResolveProperty(properties, name, value, options, keepAlive));
    }
}

// JSON ----------------------------------------------------------------------------------

namespace {

const char* const ResolvableNames[] = {"IShapeObject",
                                       "IImage",
                                       "ITable",
                                       "IVariantList",
                                       "ITypedArray",
                                       "IEnum",
                                       "ISpatioTemporalDatabase",
                                       "IQuestionnairesDatabase",
                                       "IIndicatorDatabase",
                                       "ISafeContainer",
                                       "IWorkspaceManager",
                                       "IWorkspaceDataSource",
                                       "IShapeLayer",
                                       "ISentinel5Container",
                                       "IRtfDocument",
                                       "IHtmlDocument",
                                       "IArray",
                                       "IDatabase",
                                       "INetCdfContainer"};

bool IsResolvable(const std::string& interfaceType) {
    for (const char* name : ResolvableNames)
        if (Contains(interfaceType, name))
            return true;
    return false;
}

bool IsIntegerCode(ValueType type) {
    const auto code = static_cast<std::int32_t>(type);
    return code >= 3 && code <= 12;
}

bool IsSerialisable(ValueType type, const std::string& interfaceType) {
    const auto code = static_cast<std::int32_t>(type);
    if ((code >= 3 && code <= 15) || (code >= 19 && code <= 23) || code == 26)
        return true;
    return type == ValueType::IObject && (Contains(interfaceType, "ISecureString") ||
                                          Contains(interfaceType, "IProperties") || IsResolvable(interfaceType));
}

std::string SecureText(const Data::Variant& value) {
    const Core::Ptr<Data::Interfaces::ISecureString> secure =
        Core::Ptr<Core::IObject>(value.GetObject()).Cast<Data::Interfaces::ISecureString>();
    Core::Ptr<Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** error) { return secure->GetText(text.GetAddressOf(), error); });
    return TextOf(text);
}

void AddJsonDocument(Data::JsonObject& object, const std::string& name, const Data::Variant& value) {
    if (value.GetKind() == Data::Structures::ValueKind::Value)
        throw std::runtime_error("Must be json type! Meaning: Must implement Data::IJsonDocument interface");
    if (value.GetJsonDocument() == nullptr)
        throw std::runtime_error("Object does not implement Interfaces::IJsonDocument interface!");
    const Data::JsonDocument document = value.ToJsonDocument();
    if (!document.IsValid())
        throw std::runtime_error("Json document is not valid!");
    object.AddMember(name, ::Json::FromJsonDocument(document));
}

// The decimal text of a 128-bit integer, as SerializeProperties writes it.
Data::Variant ParseWideInteger(const std::string& text, bool isSigned) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative && !isSigned)
        throw std::runtime_error("String cannot be converted to the primitive type!");
    const std::size_t first = negative ? 1 : 0;
    if (text.size() == first)
        throw std::runtime_error("String cannot be converted to the primitive type!");
    const unsigned __int128 limit =
        isSigned ? (static_cast<unsigned __int128>(1) << 127) - (negative ? 0 : 1) : ~static_cast<unsigned __int128>(0);
    unsigned __int128 magnitude = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            throw std::runtime_error("String cannot be converted to the primitive type!");
        const auto digit = static_cast<unsigned>(c - '0');
        if (magnitude > (limit - digit) / 10)
            throw std::runtime_error("String cannot be converted to the primitive type!");
        magnitude = magnitude * 10 + digit;
    }
    const unsigned __int128 bits = negative ? ~magnitude + 1 : magnitude;
    const auto low = static_cast<std::uint64_t>(bits);
    const auto high = static_cast<std::uint64_t>(bits >> 64);
    if (isSigned)
        return Data::Variant(Data::Int128{low, static_cast<std::int64_t>(high)});
    return Data::Variant(Data::UInt128{low, high});
}

// A top-level member's number as the document's text spells it, for messages: a number
// beyond 64 bits has no exact value once parsed. Empty when the text does not have it.
std::string NumberAsTyped(const Data::JsonDocument& document, const std::string& name) {
    Data::Interfaces::IString* text = document.GetText();
    if (text == nullptr || text->GetUtf8() == nullptr)
        return {};
    rapidjson::Document raw;
    raw.Parse<rapidjson::kParseNumbersAsStringsFlag>(text->GetUtf8(), text->GetLength());
    if (raw.HasParseError() || !raw.IsObject())
        return {};
    const auto member = raw.FindMember(name.c_str());
    if (member == raw.MemberEnd() || !member->value.IsString())
        return {};
    return std::string(member->value.GetString(), member->value.GetStringLength());
}

} // namespace

std::pair<std::int64_t, std::int64_t> IntegerRange(ValueType type) {
    switch (type) {
    case ValueType::Int16: return {INT16_MIN, INT16_MAX};
    case ValueType::Int32: return {INT32_MIN, INT32_MAX};
    case ValueType::UInt16: return {0, UINT16_MAX};
    case ValueType::UInt32: return {0, UINT32_MAX};
    case ValueType::UInt64:
    case ValueType::UInt128: return {0, INT64_MAX};
    case ValueType::Byte: return {0, UINT8_MAX};
    case ValueType::SByte: return {INT8_MIN, INT8_MAX};
    default: return {INT64_MIN, INT64_MAX};
    }
}

std::int64_t CheckIntegerRange(std::int64_t number, ValueType type, const std::string& what) {
    const auto [low, high] = IntegerRange(type);
    if (number < low || number > high)
        throw Platform::CommandLine::UsageError(
            Core::StringFormat("Value %s of %s is out of range (%s to %s)", std::to_string(number).c_str(),
                               what.c_str(), std::to_string(low).c_str(), std::to_string(high).c_str()));
    return number;
}

std::int64_t ParseWholeNumber(const std::string& text, ValueType type, const std::string& what) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc::result_out_of_range && end == text.data() + text.size()) {
        const auto [low, high] = IntegerRange(type);
        throw Platform::CommandLine::UsageError(
            Core::StringFormat("Value %s of %s is out of range (%s to %s)", text.c_str(), what.c_str(),
                               std::to_string(low).c_str(), std::to_string(high).c_str()));
    }
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        throw Platform::CommandLine::UsageError(
            Core::StringFormat("Value \"%s\" of %s is not a whole number", text.c_str(), what.c_str()));
    return CheckIntegerRange(number, type, what);
}

namespace Json {

Data::JsonObject SerializeProperties(const Data::Properties& properties, bool includeSecure) {
    Data::JsonObject object = Data::JsonObject::CreateObject();
    for (const std::string& name : properties.GetNames()) {
        const ValueType type = GetValueType(properties, name);
        const std::string interfaceType = GetInterfaceType(properties, name);
        if (!IsSerialisable(type, interfaceType))
            continue;
        const Data::Variant value = GetCurrentValue(properties, name);
        if (!IsValueSet(value))
            continue;
        if (type == ValueType::Bool) {
            if (value.GetKind() != Data::Structures::ValueKind::Value)
                throw std::runtime_error("Must be value type!");
            object.AddMember(name, value.ToBool());
        } else if (type == ValueType::Uuid && value.GetType() == ValueType::Uuid) {
            // The whole identifier, as text; older configurations held an integer, read as one below.
            Data::Structures::_UUID id{};
            std::memcpy(&id, value.data(), sizeof id);
            object.AddMember(name, Data::Uuid(id).ToString());
        } else if (type == ValueType::Int128 || type == ValueType::UInt128) {
            // All 128 bits as decimal text; a JSON integer holds only 64.
            object.AddMember(name, value.ToString());
        } else if (IsIntegerCode(type) || type == ValueType::Uuid) {
            object.AddMember(name, value.ToInt64());
        } else if (type == ValueType::Double || type == ValueType::Float) {
            object.AddMember(name, value.ToDouble());
        } else if (type == ValueType::DateTime || type == ValueType::String || type == ValueType::XmlDocument) {
            object.AddMember(name, value.ToString());
        } else if (type == ValueType::StringList) {
            Data::JsonObject list = Data::JsonObject::CreateArray();
            const Data::ObjectList items = value.ToObjectList();
            for (std::size_t i = 0; i < items.GetCount(); ++i) {
                const Core::Ptr<Core::IObject> item(items.GetInterface()->GetAt(i));
                const std::string itemText = TextOf(item.Cast<Data::Interfaces::IString>());
                rapidjson::Value node(itemText.c_str(), ::Json::TextLength(itemText.size()),
                                      list.GetDocument()->GetAllocator());
                const_cast<rapidjson::Value&>(list.GetValue()).PushBack(node, list.GetDocument()->GetAllocator());
            }
            object.AddMember(name, list);
        } else if (type == ValueType::JsonDocument) {
            AddJsonDocument(object, name, value);
        } else if (Contains(interfaceType, "ISecureString")) {
            if (includeSecure)
                object.AddMember(name, value.GetType() == ValueType::String ? value.ToString() : SecureText(value));
        } else if (Contains(interfaceType, "IProperties")) {
            object.AddMember(name, SerializeProperties(GetPropertyGroup(properties, name), includeSecure));
        } else if (value.GetType() == ValueType::String) {
            object.AddMember(name, value.ToString());
        } else {
            ZR_LOG(Platform::Logger::LevelWarn, "Type %s for %s is not yet supported for serialization!",
                   GetClassType(properties, name).c_str(), name.c_str());
        }
    }
    return object;
}

void DeserializeProperties(Data::Properties& properties, const Data::JsonDocument& document,
                           const ResolvePropertiesOptions& options, KeepAlive& keepAlive) {
    const Data::JsonObject root = ::Json::FromJsonDocument(document);
    const rapidjson::Value& object = root.GetValue();
    if (!object.IsObject())
        throw std::runtime_error("Json document is not valid!");
    for (const std::string& name : properties.GetNames()) {
        const auto member = object.FindMember(name.c_str());
        if (member == object.MemberEnd() || member->value.IsNull())
            continue;
        const rapidjson::Value& node = member->value;
        const ValueType type = GetValueType(properties, name);
        const std::string interfaceType = GetInterfaceType(properties, name);
        // An integer is the whole number in the property's range, or refused by name, as an
        // option's text is (a JSON number beyond 64 bits included).
        const bool wideText = (type == ValueType::Int128 || type == ValueType::UInt128) && node.IsString();
        if (IsIntegerCode(type) && !wideText && !node.IsInt64()) {
            // Named as typed: a whole number beyond 64 bits reaches here as a double.
            const bool beyond = node.IsDouble() && std::isfinite(node.GetDouble()) &&
                                std::trunc(node.GetDouble()) == node.GetDouble() &&
                                std::fabs(node.GetDouble()) >= 0x1p63;
            if (node.IsUint64() || beyond) {
                std::string typed = NumberAsTyped(document, name);
                if (typed.empty() && node.IsUint64())
                    typed = std::to_string(node.GetUint64());
                if (typed.empty()) {
                    char text[32];
                    const auto written =
                        std::to_chars(text, text + sizeof text, node.GetDouble(), std::chars_format::scientific);
                    typed.assign(text, written.ptr);
                }
                throw Platform::CommandLine::UsageError(
                    Core::StringFormat("Value %s of %s is out of range", typed.c_str(), name.c_str()));
            }
            throw Platform::CommandLine::UsageError(Core::StringFormat(
                "Value %s of %s is not a whole number", ::Json::ToCompactText(node).c_str(), name.c_str()));
        }
        // A string stays verbatim for a String property, even when it reads as a date.
        const Data::Variant value =
            node.IsString() && type != ValueType::DateTime
                ? Data::Variant::FromString(std::string_view(node.GetString(), node.GetStringLength()))
                : ::Json::ToVariant(node);
        if (!IsValueSet(value))
            continue;
        if (type == ValueType::Bool) {
            properties.SetValue(name, value);
        } else if ((type == ValueType::Uuid || type == ValueType::Int128 || type == ValueType::UInt128) &&
                   value.GetType() == ValueType::String) {
            // The text forms written above.
            const std::string text = value.ToString();
            if (type == ValueType::Uuid) {
                const Data::Uuid id = Data::Uuid::FromString(text);
                if (id.IsEmpty() && text.find_first_not_of("0-") != std::string::npos)
                    throw std::runtime_error("String cannot be converted to the primitive type!");
                properties.SetValue(name, Data::Variant(id.GetValue()));
            } else {
                properties.SetValue(name, ParseWideInteger(text, type == ValueType::Int128));
            }
        } else if (IsIntegerCode(type) || type == ValueType::Uuid) {
            if (value.GetType() == ValueType::String)
                throw std::runtime_error("String cannot be converted to the primitive type!");
            if (value.GetKind() != Data::Structures::ValueKind::Value)
                throw std::runtime_error("Must be value type!");
            const std::int64_t number = value.ToInt64();
            if (type != ValueType::Uuid)
                CheckIntegerRange(number, type, name);
            if (type == ValueType::Uuid) {
                // The older form: the identifier's first 8 bytes as an integer.
                Data::Structures::_UUID id{};
                std::memcpy(&id, &number, sizeof number);
                properties.SetValue(name, Data::Variant(id));
            } else {
                properties.SetValue(name, Data::Variant(number));
            }
        } else if (type == ValueType::Double || type == ValueType::Float) {
            properties.SetValue(name, Data::Variant(value.ToDouble()));
        } else if (type == ValueType::DateTime) {
            properties.SetValue(name, Data::Variant(Data::DateTime::FromIso8601(value.ToString()).GetInterface()));
        } else if (type == ValueType::String) {
            properties.SetValue(name, Data::Variant::FromString(value.ToString()));
        } else if (type == ValueType::StringList) {
            if (!node.IsArray()) {
                ZR_LOG(Platform::Logger::LevelError, "Expected JsonArray for key %s", name.c_str());
                continue;
            }
            std::vector<std::string> texts;
            for (const rapidjson::Value& item : node.GetArray())
                if (item.IsString())
                    texts.emplace_back(item.GetString(), item.GetStringLength());
            properties.SetValue(name, Data::StringList(texts).ToVariant());
        } else if (type == ValueType::IObject && Contains(interfaceType, "IProperties")) {
            Data::Properties group = GetPropertyGroup(properties, name);
            if (group.GetNames().empty()) {
                ZR_LOG(Platform::Logger::LevelWarn, "PropertyGroup [%s] has no keys!", name.c_str());
                continue;
            }
            if (!node.IsObject() && !node.IsArray()) {
                ZR_LOG(Platform::Logger::LevelError, "Expected JsonDocument for key %s", name.c_str());
                continue;
            }
            DeserializeProperties(group, value.ToJsonDocument(), options, keepAlive);
        } else if (type == ValueType::IObject && Contains(interfaceType, "ISecureString")) {
            ResolvePropertiesOptions secure(false, false);
            ResolveProperty(properties, name, value, secure, keepAlive);
        } else if (type == ValueType::IObject || type == ValueType::JsonDocument || type == ValueType::XmlDocument ||
                   type == ValueType::Array) {
            LogResolution(properties, name, value, ResolveProperty(properties, name, value, options, keepAlive));
        } else {
            ZR_LOG(Platform::Logger::LevelWarn, "Type %s for %s is not yet supported for deserialization!",
                   GetClassType(properties, name).c_str(), name.c_str());
        }
    }
}

} // namespace Json

// Command-line options ------------------------------------------------------------------

namespace {

using GroupMap = std::map<std::string, Data::Properties>;

// Every group of the set under its dotted prefix, the root under "", breadth first.
GroupMap BuildGroupMap(const Data::Properties& properties) {
    GroupMap groups;
    std::deque<std::pair<std::string, Data::Properties>> pending{{std::string(), properties}};
    while (!pending.empty()) {
        auto [prefix, set] = std::move(pending.front());
        pending.pop_front();
        for (const std::string& name : set.GetNames()) {
            if (!Contains(GetInterfaceType(set, name), "IProperties"))
                continue;
            if (!IsValueSet(GetCurrentValue(set, name)))
                continue;
            pending.emplace_back(prefix + name + ".", GetPropertyGroup(set, name));
        }
        groups.emplace(std::move(prefix), std::move(set));
    }
    return groups;
}

Data::Properties& FindGroup(GroupMap& groups, const PrefixedKey& key) {
    const auto found = groups.find(key.Prefix);
    if (found == groups.end())
        throw std::runtime_error(
            Core::StringFormat("Prefix %s not found for the key %s. There might be a bug around if this hits",
                               key.Prefix.c_str(), key.Key.c_str()));
    return found->second;
}

bool HasProperty(const Data::Properties& properties, const std::string& name) {
    return properties.GetInterface()->Exists(name.c_str());
}

[[noreturn]] void ThrowRefused(const Platform::CommandLine::Option& option, const char* takes) {
    throw Platform::CommandLine::UsageError("Option " + option.longName + " takes " + takes + ", not " +
                                            (option.value.empty() ? std::string("an empty text") : option.value));
}

Data::Variant ParseUuidOption(const Platform::CommandLine::Option& option) {
    const std::string_view body = Core::UuidTextCore(option.value);
    // The parser answers the nil identifier for text it cannot read: accept only a literal nil.
    const bool literalNil = body.size() == 36 && body.find_first_not_of("0-") == std::string_view::npos &&
                            body[8] == '-' && body[13] == '-' && body[18] == '-' && body[23] == '-';
    const Data::Uuid id = Data::Uuid::FromString(body);
    if (id.IsEmpty() && !literalNil)
        ThrowRefused(option, "a UUID");
    return Data::Variant(id.GetValue());
}

// A flag alone means true; a value after it is one of true/false, 1/0, yes/no in any case.
bool ParseBoolOption(const Platform::CommandLine::Option& option) {
    std::string text = option.value;
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (text.empty() || text == "true" || text == "1" || text == "yes")
        return true;
    if (text == "false" || text == "0" || text == "no")
        return false;
    throw Platform::CommandLine::UsageError(Core::StringFormat("Option %s takes true, false, 1, 0, yes or no, not %s",
                                                               option.longName.c_str(), option.value.c_str()));
}

// The whole text is the number: "1.5", "5x" and "0x10" are refused.
double ParseDoubleOption(const Platform::CommandLine::Option& option) {
    const std::string& text = option.value;
    double number = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::general);
    if (error != std::errc() || end != text.data() + text.size())
        ThrowRefused(option, "a number");
    return number;
}

void ResolveOptionText(Data::Properties& group, const Platform::CommandLine::Option& option, const PrefixedKey& key,
                       const std::unordered_set<std::string>& writablePrefixes, KeepAlive& keepAlive) {
    ResolvePropertiesOptions resolve(writablePrefixes.count(key.Prefix) != 0, true);
    const std::string classType = GetClassType(group, key.Key);
    if (ResolveProperty(group, key.Key, Data::Variant::FromString(option.value), resolve, keepAlive)) {
        if (!Contains(GetInterfaceType(group, key.Key), "ISecureString"))
            ZR_LOG(Platform::Logger::LevelInfo, "Property %s was resolved into %s", key.Key.c_str(), classType.c_str());
    } else {
        ZR_LOG(Platform::Logger::LevelError, "Unsupported type for property key %s (%s). ClassType is: %s",
               key.Key.c_str(), option.longName.c_str(), classType.c_str());
    }
}

void StoreOptionText(Data::Properties& group, const Platform::CommandLine::Option& option, const PrefixedKey& key,
                     const std::unordered_set<std::string>& writablePrefixes, KeepAlive& keepAlive) {
    const std::string& text = option.value;
    const ValueType type = GetValueType(group, key.Key);
    if (Data::Structures::IsAnyIntegerType(type)) {
        group.SetValue(key.Key, Data::Variant(ParseWholeNumber(text, type, "option " + option.longName)));
        return;
    }
    switch (type) {
    case ValueType::Uuid: group.SetValue(key.Key, ParseUuidOption(option)); return;
    case ValueType::Bool: group.SetValue(key.Key, Data::Variant(ParseBoolOption(option))); return;
    case ValueType::Double:
    case ValueType::Float: group.SetValue(key.Key, Data::Variant(ParseDoubleOption(option))); return;
    case ValueType::String: group.SetValue(key.Key, Data::Variant::FromString(text)); return;
    case ValueType::DateTime:
        group.SetValue(key.Key, Data::Variant(Data::DateTime::FromIso8601(text).GetInterface()));
        return;
    case ValueType::StringList: group.SetValue(key.Key, Data::StringList(option.GetValues()).ToVariant()); return;
    default: ResolveOptionText(group, option, key, writablePrefixes, keepAlive); return;
    }
}

} // namespace

namespace Cli {

void ParseOptions(const OptionTable& options, Data::Properties& properties,
                  std::unordered_set<std::string> writablePrefixes, KeepAlive& keepAlive) {
    GroupMap groups = BuildGroupMap(properties);
    for (const auto& [option, key] : options) {
        Data::Properties& group = FindGroup(groups, key);
        if (!HasProperty(group, key.Key))
            continue;
        if (!option->isSet) {
            // An absent flag means false, unless the set already holds a value.
            if (GetValueType(group, key.Key) == ValueType::Bool && !IsValueSet(GetCurrentValue(group, key.Key)))
                group.SetValue(key.Key, Data::Variant(false));
            continue;
        }
        StoreOptionText(group, *option, key, writablePrefixes, keepAlive);
    }
}

void FillOptionsFromProperties(const OptionTable& options, const Data::Properties& properties) {
    GroupMap groups = BuildGroupMap(properties);
    for (const auto& [option, key] : options) {
        const Data::Properties& group = FindGroup(groups, key);
        if (!HasProperty(group, key.Key) || option->isSet)
            continue;
        const Data::Variant value = GetCurrentValue(group, key.Key);
        if (!IsValueSet(value))
            continue;
        option->value = value.ToString();
        option->isSet = true;
    }
}

} // namespace Cli

} // namespace ZR::Api::Extensions::Internal
