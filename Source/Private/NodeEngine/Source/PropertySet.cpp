/*
 * Gives free functions over a property set, so that callers pass std::string and Data::Variant and
 * leave the raw interface and its error argument to this code. A function that can fail takes the
 * pointer from Raw and makes one interface call under Core::CallChecked. The three text getters
 * share Text, and AsProperties builds on AsObject to unwrap a set held in a variant. Nothing is
 * kept between calls.
 */
#include <ZR/NodeEngine/PropertySet.h>

#include <Core/ErrorCode.h>
#include <Core/SplitText.h>
#include <Data/ExportsProperties.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Structures/Variant.h>

#include <stdexcept>

namespace ZR::NodeEngine::PropertySet {

namespace {

// The pointer is borrowed: the set keeps ownership, so use it for one call and don't store it.
Data::Interfaces::IProperties* Raw(const Data::Properties& set) { return set.GetInterface().operator->(); }

// The getter comes in as a pointer to member, so the string handling is written once for class
// type, interface type and description.
std::string Text(const Data::Properties& set, const std::string& name,
                 bool (Data::Interfaces::IProperties::*get)(const char*, Data::Interfaces::IString**,
                                                            Core::IErrorCode**)) {
    Core::Ptr<Data::Interfaces::IString> text;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return (Raw(set)->*get)(name.c_str(), text.GetAddressOf(), error); });
    // A missing string object and one without UTF-8 text both come back as an empty string, so
    // callers can't tell these cases apart.
    if (text.IsEmpty() || text->GetUtf8() == nullptr)
        return {};
    return std::string(text->GetUtf8());
}

} // namespace

std::vector<std::string> Names(const Data::Properties& set) { return set.GetNames(); }

bool Contains(const Data::Properties& set, const std::string& name) { return Raw(set)->Exists(name.c_str()); }

std::int32_t GetValueType(const Data::Properties& set, const std::string& name) {
    return Core::CallChecked([&](Core::IErrorCode** error) { return Raw(set)->GetValueType(name.c_str(), error); });
}

std::string GetClassType(const Data::Properties& set, const std::string& name) {
    return Text(set, name, &Data::Interfaces::IProperties::GetClassType);
}

std::string GetInterfaceType(const Data::Properties& set, const std::string& name) {
    return Text(set, name, &Data::Interfaces::IProperties::GetInterfaceType);
}

std::string GetDescription(const Data::Properties& set, const std::string& name) {
    return Text(set, name, &Data::Interfaces::IProperties::GetDescription);
}

// Reads through the interface's GetRawValue, while GetRequiredValue reads through the interface's
// GetValue. The names don't line up, so check which one a caller needs before swapping them.
Data::Variant GetValue(const Data::Properties& set, const std::string& name) {
    Data::Variant value;
    Core::CallChecked([&](Core::IErrorCode** error) { return Raw(set)->GetRawValue(name.c_str(), &value, error); });
    return value;
}

Data::Variant GetRequiredValue(const Data::Properties& set, const std::string& name) {
    Data::Variant value;
    Core::CallChecked([&](Core::IErrorCode** error) { return Raw(set)->GetValue(name.c_str(), &value, error); });
    return value;
}

void SetRawValue(const Data::Properties& set, const std::string& name, const Data::Variant& value) {
    Core::CallChecked([&](Core::IErrorCode** error) { return Raw(set)->SetRawValue(name.c_str(), &value, error); });
}

Data::Properties Clone(const Data::Properties& set) {
    Core::Ptr<Data::Interfaces::IProperties> copy;
    Core::CallChecked([&](Core::IErrorCode** error) { return Raw(set)->Clone(copy.GetAddressOf(), error); });
    return Data::Properties(std::move(copy));
}

// Changes the existing set instead of replacing it, unlike Clone, which wraps a new one. False
// comes back without a call when either side holds no interface; otherwise the result is that of
// Data_ResetProperties.
bool ResetInPlace(const Data::Properties& set, const Data::Properties& source) {
    if (set.GetInterface().IsEmpty() || source.GetInterface().IsEmpty())
        return false;
    return Core::CallChecked(
        [&](Core::IErrorCode** error) { return Data_ResetProperties(Raw(set), Raw(source), error); });
}

bool IsNullOrEmpty(const Data::Variant& value) noexcept { return Data::Structures::IsNullOrEmpty(value); }

Core::Ptr<Core::IObject> AsObject(const Data::Variant& value) {
    // This test has to come first: a null or empty value gives an empty pointer, and only a filled
    // value of the wrong kind reaches the throw below.
    if (IsNullOrEmpty(value))
        return {};
    if (value.GetKind() == Data::Structures::ValueKind::Value)
        throw std::runtime_error("Must be reference type! Must implement Core::IObject interface!");
    return Core::Ptr<Core::IObject>(value.GetObject());
}

Data::Properties AsProperties(const Data::Variant& value) {
    Core::Ptr<Core::IObject> object = AsObject(value);
    // An empty value becomes a default-constructed Properties, while a plain value has already
    // thrown in AsObject.
    if (object.IsEmpty())
        return Data::Properties();
    return Data::Properties(object.Cast<Data::Interfaces::IProperties>());
}

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter) {
    return Core::SplitNonEmpty(text, delimiter);
}

} // namespace ZR::NodeEngine::PropertySet
