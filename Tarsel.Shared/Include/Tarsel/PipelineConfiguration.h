#pragma once

// The processing parameters that tune the server's processing and the program's rendering:
// built-in defaults, replaced by the server's pipeline configuration at start-up.

#include <Data/Structures/ValueType.h>
#include <Tarsel/Tasks.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Tarsel {

struct PipelineParameter {
    PipelineParameter() = default;
    // The value type is stored as its name; a code beyond Reserved gives the empty text.
    PipelineParameter(std::string key, Data::Structures::ValueType valueType, std::string value,
                      std::string description, bool flag, std::optional<std::string> minimum,
                      std::optional<std::string> maximum, std::vector<std::string> choices, std::string defaultValue,
                      std::vector<CommandItem> commands);

    std::string name;
    std::string description; // UTF-8
    std::string value;
    std::string defaultValue;
    std::string valueType; // a Data::Structures::ValueType name
    std::uint8_t flag = 0;
    std::optional<std::string> minimum;
    std::optional<std::string> maximum;
    std::vector<std::string> allowedValues;
    // What rebuilds the products that depend on the parameter, in run order.
    std::vector<CommandItem> commands;
};

using ParameterItem = PipelineParameter;

// Keyed by the lower-cased name; an insert of a name already present keeps the first.
struct PipelineConfiguration : std::unordered_map<std::string, PipelineParameter> {
    // Tarsel::GetPipelineValue on this catalogue (double or std::int32_t).
    template <class T>
    T GetValue(std::string_view name) const;
};

using Parameters = PipelineConfiguration;

// ASCII lower case, as the catalogue's keys are written.
std::string ToPipelineKey(std::string_view name);

// The 23 built-in parameters; "next year" in their commands is read now.
PipelineConfiguration CreateDefaultPipelineConfiguration();

// The current value as a number; names match in any letter case. Fails with the texts of
// the catalogue (missing key, unknown or mismatched value type), and as std::stod or
// std::stoi fail for a value that is no number.
template <class T>
T GetPipelineValue(const PipelineConfiguration& configuration, std::string_view name);

template <>
double GetPipelineValue<double>(const PipelineConfiguration& configuration, std::string_view name);
template <>
std::int32_t GetPipelineValue<std::int32_t>(const PipelineConfiguration& configuration, std::string_view name);

template <class T>
T PipelineConfiguration::GetValue(std::string_view name) const {
    return GetPipelineValue<T>(*this, name);
}

// Whether a value text is one the parameter may take: it reads whole as the parameter's
// type, lies within its limits and is one of its allowed values where it has a list.
bool IsValidPipelineValue(const PipelineParameter& parameter, std::string_view value);

} // namespace Tarsel
