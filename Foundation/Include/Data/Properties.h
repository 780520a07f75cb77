#pragma once

#include <Core/Ptr.h>
#include <Data/ExportsProperties.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Structures/ValueType.h>
#include <Data/Structures/Variant.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Data {

// Value wrapper of a property set; copies share the set. Errors reported by the
// set are thrown as runtime errors with its message.
class Properties {
public:
    // A new empty set.
    Properties();
    explicit Properties(Core::Ptr<Interfaces::IProperties> properties) noexcept : m_properties(std::move(properties)) {}

    const Core::Ptr<Interfaces::IProperties>& GetInterface() const noexcept { return m_properties; }

    // Registers a required property typed after the value (its type code and the
    // matching class and interface names), then stores the value.
    Properties& Register(const std::string& name, const Variant& value, const std::string& description);

    Properties& RegisterProperty(const std::string& name, const std::string& description,
                                 Structures::ValueType valueType, const std::string& classType,
                                 const std::string& interfaceType, bool isRequired);

    Properties& SetValue(const std::string& name, const Variant& value);
    Properties& SetValue(const std::string& name, const Structures::_VARIANT& value);

    // The stored value; Null when none is set.
    Variant GetValue(const std::string& name) const;

    // The names in registration order.
    std::vector<std::string> GetNames() const;

private:
    // The class and interface names Register gives a value type; both empty when
    // the type has none.
    struct TypeDescription {
        std::string ClassType;
        std::string InterfaceType;
    };
    static TypeDescription DescribeValueType(Structures::ValueType valueType);

    Core::Ptr<Interfaces::IProperties> m_properties;
};

} // namespace Data
