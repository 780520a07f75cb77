#pragma once

#include <Data/Properties.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string>
#include <vector>

// The property-set operations the node engine needs beyond the value wrapper.
namespace ZR::NodeEngine::PropertySet {

std::vector<std::string> Names(const Data::Properties& set);
bool Contains(const Data::Properties& set, const std::string& name);
std::int32_t GetValueType(const Data::Properties& set, const std::string& name);
std::string GetClassType(const Data::Properties& set, const std::string& name);
std::string GetInterfaceType(const Data::Properties& set, const std::string& name);
std::string GetDescription(const Data::Properties& set, const std::string& name);
// The value without the required check; Null when none is set.
Data::Variant GetValue(const Data::Properties& set, const std::string& name);
// The value; a required property without one raises.
Data::Variant GetRequiredValue(const Data::Properties& set, const std::string& name);
void SetRawValue(const Data::Properties& set, const std::string& name, const Data::Variant& value);
Data::Properties Clone(const Data::Properties& set);
// Gives set the values and entries of a clone of source, in place, while the caller holds
// the only reference to set; false, with set unchanged, otherwise.
bool ResetInPlace(const Data::Properties& set, const Data::Properties& source);

bool IsNullOrEmpty(const Data::Variant& value) noexcept;
// A value as a property set: no value gives a new empty set.
Data::Properties AsProperties(const Data::Variant& value);
// A value as a counted object: no value gives an empty pointer, an inline value raises.
Core::Ptr<Core::IObject> AsObject(const Data::Variant& value);

// The node engine's splitter (see SplitString in the engine's notes): empty pieces dropped,
// a text without the delimiter kept whole.
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter);

} // namespace ZR::NodeEngine::PropertySet
