#pragma once

#include "SystemInstanceImpl.h"

#include <Data/JsonDocument.h>
#include <Data/JsonObject.h>
#include <Data/Properties.h>
#include <Platform/CommandLine.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ZR::Api::Extensions::Internal {

// The full set (configure, schedule), the set an invocation takes, and the stored outputs.
Data::Properties GetImplementationProperties(const Implementation& implementation);
Data::Properties GetImplementationInputProperties(const Implementation& implementation);
Data::Properties GetImplementationOutputProperties(const Implementation& implementation);

// One long option per property, groups flattened into dotted prefixes.
void AddPropertyOptions(Platform::CommandLine::Command& command, OptionTable& options,
                        const Data::Properties& properties, bool includeSecure, const std::string& prefix);
Data::Properties GetPropertyGroup(const Data::Properties& properties, const std::string& name);
bool IsSupportedPropertyType(const Data::Properties& properties, const std::string& name);

// Small readers over the property-set interface.
std::string GetDescription(const Data::Properties& properties, const std::string& name);
std::string GetClassType(const Data::Properties& properties, const std::string& name);
std::string GetInterfaceType(const Data::Properties& properties, const std::string& name);
Data::Structures::ValueType GetValueType(const Data::Properties& properties, const std::string& name);
// The value without the required check.
Data::Variant GetCurrentValue(const Data::Properties& properties, const std::string& name);
bool IsValueSet(const Data::Variant& value);
bool IsSecureProperty(const Data::Properties& properties, const std::string& name);
// The text a log line or listing may show of a value: secure values are masked.
std::string RedactedValueText(const Data::Properties& properties, const std::string& name, const Data::Variant& value);
inline constexpr const char* MaskedValue = "**********";

// One conversion of integers for options, graph inputs and stored values: the whole text, in
// the type's range; refusals (usage errors) name `what` ("option --Count", "0.Count").
std::pair<std::int64_t, std::int64_t> IntegerRange(Data::Structures::ValueType type);
std::int64_t CheckIntegerRange(std::int64_t number, Data::Structures::ValueType type, const std::string& what);
std::int64_t ParseWholeNumber(const std::string& text, Data::Structures::ValueType type, const std::string& what);

struct ResolvePropertiesOptions {
    ResolvePropertiesOptions(bool openForWrite, bool generateDefaultSecret)
        : OpenForWrite(openForWrite), GenerateDefaultSecret(generateDefaultSecret) {}
    bool ResolveFiles = true;
    bool ResolveUrls = true;
    bool ResolveText = true;
    bool ResolveJson = true;
    bool ResolveXml = true;
    bool ResolveRtf = true;
    bool ResolveHtml = true;
    bool ResolveOther = true;
    bool OpenForWrite = false;
    bool GenerateDefaultSecret = false;
    std::int32_t NotResolvedHandling = 0;
};
inline constexpr std::int32_t NotResolvedThrow = 0;
inline constexpr std::int32_t NotResolvedLogError = 1;

void ResolveProperties(Data::Properties& properties, const ResolvePropertiesOptions& options, bool recursive,
                       KeepAlive& keepAlive);
bool ResolveProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                     const ResolvePropertiesOptions& options, KeepAlive& keepAlive);
bool HandleNotResolved(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                       const ResolvePropertiesOptions& options);

namespace Json {
Data::JsonObject SerializeProperties(const Data::Properties& properties, bool includeSecure);
void DeserializeProperties(Data::Properties& properties, const Data::JsonDocument& document,
                           const ResolvePropertiesOptions& options, KeepAlive& keepAlive);
} // namespace Json

namespace Cli {
void ParseOptions(const OptionTable& options, Data::Properties& properties,
                  std::unordered_set<std::string> writablePrefixes, KeepAlive& keepAlive);
void FillOptionsFromProperties(const OptionTable& options, const Data::Properties& properties);
} // namespace Cli

} // namespace ZR::Api::Extensions::Internal
