/*
 * Wraps an IProperties store of named, typed values. A property is registered with its value type
 * and type names, and its value is then set and read as a variant; Register does both steps and
 * derives the names from the value through NamesOf. Calls into the interface go through
 * ThrowIfError, which receives the call's result and its error object.
 */
#include <Data/Properties.h>

#include <Core/TypeName.h>
#include <Data/Array.h>
#include <Data/DateTime.h>
#include <Data/Errors.h>
#include <Data/JsonDocument.h>
#include <Data/ObjectList.h>
#include <Data/String.h>
#include <Data/StringList.h>
#include <Data/XmlDocument.h>

#include <stdexcept>
#include <utility>

namespace Data {

using Structures::ValueType;

namespace {

// Class name and interface name; primitive types use one short name for both.
using TypeNames = std::pair<std::string, std::string>;

// For example, Int32 is described by the pair "i32" and "i32".
TypeNames Primitive(const char* name) { return {name, name}; }

template <class Wrapper, class Interface>
TypeNames Described() {
    return {Core::TypeName<Wrapper>(), Core::TypeName<Interface>()};
}

// Maps a value type to the names stored with a property. A type without a case gives two empty
// strings, which Register takes as "cannot be described"; a new value type needs a case here
// before Register accepts it.
TypeNames NamesOf(ValueType valueType) {
    switch (valueType) {
    case ValueType::Int16: return Primitive("i16");
    case ValueType::Int32: return Primitive("i32");
    case ValueType::Int64: return Primitive("i64");
    case ValueType::Int128: return Primitive("i128");
    case ValueType::UInt16: return Primitive("u16");
    case ValueType::UInt32: return Primitive("u32");
    case ValueType::UInt64: return Primitive("u64");
    case ValueType::UInt128: return Primitive("u128");
    case ValueType::Byte: return Primitive("u8");
    case ValueType::SByte: return Primitive("i8");
    case ValueType::Double: return Primitive("double");
    case ValueType::Float: return Primitive("float");
    case ValueType::Bool: return Primitive("bool");
    case ValueType::Uuid: return Primitive("uuid");
    case ValueType::Array: return Described<Array, Interfaces::IArray>();
    case ValueType::String: return Described<String, Interfaces::IString>();
    case ValueType::DateTime: return Described<DateTime, Interfaces::IDateTime>();
    case ValueType::JsonDocument: return Described<JsonDocument, Interfaces::IJsonDocument>();
    case ValueType::XmlDocument: return Described<XmlDocument, Interfaces::IXmlDocument>();
    case ValueType::ObjectList: return Described<ObjectList, Interfaces::IObjectList>();
    // StringList has a wrapper of its own but shares the IObjectList interface, so only the class
    // name tells it from ObjectList.
    case ValueType::StringList: return Described<StringList, Interfaces::IObjectList>();
    default: return {};
    }
}

} // namespace

Properties::Properties() {
    ThrowIfError([&](Core::IErrorCode** error) { return Data_CreateProperties(m_properties.GetAddressOf(), error); });
}

Properties::TypeDescription Properties::DescribeValueType(ValueType valueType) {
    TypeNames names = NamesOf(valueType);
    return {std::move(names.first), std::move(names.second)};
}

// Registration comes first and the value second. If setting the value throws, the property stays
// registered, as nothing here undoes the first step.
Properties& Properties::Register(const std::string& name, const Variant& value, const std::string& description) {
    const ValueType valueType = value.GetType();
    TypeDescription type = DescribeValueType(valueType);
    // Tested before the store is touched, so an undescribable value leaves it unchanged.
    if (type.ClassType.empty())
        throw std::runtime_error(
            "Cannot determine value type from value. Use RegisterProperty and register property manually yourself!");
    // Properties registered this way are marked as required; call RegisterProperty directly to
    // choose otherwise.
    RegisterProperty(name, description, valueType, type.ClassType, type.InterfaceType, true);
    return SetValue(name, value);
}

Properties& Properties::RegisterProperty(const std::string& name, const std::string& description,
                                         ValueType valueType, const std::string& classType,
                                         const std::string& interfaceType, bool isRequired) {
    Interfaces::IProperties* properties = m_properties.operator->();
    ThrowIfError([&](Core::IErrorCode** error) {
        return properties->RegisterProperty(name.c_str(), description.c_str(), static_cast<std::int32_t>(valueType),
                                            classType.c_str(), interfaceType.c_str(), isRequired, error);
    });
    // Returning the object lets registrations and assignments be chained.
    return *this;
}

Properties& Properties::SetValue(const std::string& name, const Variant& value) {
    // The cast selects the _VARIANT overload. Without it the call would resolve to this same
    // function and recurse without end.
    return SetValue(name, static_cast<const Structures::_VARIANT&>(value));
}

Properties& Properties::SetValue(const std::string& name, const Structures::_VARIANT& value) {
    Interfaces::IProperties* properties = m_properties.operator->();
    ThrowIfError([&](Core::IErrorCode** error) { return properties->SetValue(name.c_str(), &value, error); });
    return *this;
}

Variant Properties::GetValue(const std::string& name) const {
    Interfaces::IProperties* properties = m_properties.operator->();
    // Starts empty and is filled in place by the interface; if the call fails, the exception
    // leaves and no partial value is returned.
    Variant value;
    ThrowIfError([&](Core::IErrorCode** error) { return properties->GetValue(name.c_str(), &value, error); });
    return value;
}

std::vector<std::string> Properties::GetNames() const {
    Interfaces::IProperties* properties = m_properties.operator->();
    Core::Ptr<Interfaces::IVariantList> names;
    ThrowIfError([&](Core::IErrorCode** error) { return properties->GetNames(names.GetAddressOf(), error); });
    std::vector<std::string> result;
    // No list at all is treated as no names, not as an error.
    if (names.IsEmpty())
        return result;
    const std::size_t count = names->GetCount();
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A new Variant for each pass, so GetAt never writes over the previous name; the text is
        // copied into the result before the Variant goes away.
        Variant name;
        names->GetAt(i, &name);
        result.push_back(name.GetString());
    }
    return result;
}

} // namespace Data
