#include "HostReads.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/String.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>

#include <cstring>
#include <stdexcept>

namespace ZR::Extensions {

namespace {

std::vector<Data::Structures::_UUID> ToUuids(Data::Interfaces::IVariantList* list) {
    if (list == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IVariantList>());
    std::vector<Data::Structures::_UUID> ids;
    const std::size_t count = list->GetCount();
    ids.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Data::Variant item;
        list->GetAt(i, &item);
        if (item.GetKind() != Data::Structures::ValueKind::Value)
            throw std::runtime_error("Must be value type!");
        Data::Structures::_UUID id{};
        if (item.GetType() == Data::Structures::ValueType::Uuid) {
            std::memcpy(&id, item.Value, sizeof id);
        } else {
            const Data::UInt128 bytes = item.ToUInt128();
            std::memcpy(&id, &bytes, sizeof id);
        }
        ids.push_back(id);
    }
    return ids;
}

std::string Utf8Of(Data::Interfaces::IString* text) {
    return text == nullptr ? std::string() : Data::String::ToStdString(text);
}

} // namespace

std::vector<Data::Structures::_UUID> ReadHostInterfaces(Interfaces::Ext::IExtensionHost* host) {
    Core::Ptr<Data::Interfaces::IVariantList> list;
    Core::CallChecked([&](Core::IErrorCode** error) { return host->GetInterfaces(list.GetAddressOf(), error); });
    return ToUuids(list.GetRaw());
}

Api::Extensions::ExtensionImplementation ReadHostImplementation(Interfaces::Ext::IExtensionHost* host,
                                                                const Data::Structures::_UUID& interfaceId,
                                                                const Data::Structures::_UUID& implementationId) {
    Api::Extensions::ExtensionImplementation record{
        interfaceId, implementationId, {}, {}, Data::Properties(Core::Ptr<Data::Interfaces::IProperties>())};
    Core::Ptr<Data::Interfaces::IString> name;
    Core::Ptr<Data::Interfaces::IString> description;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return host->GetImplementationInfo(&implementationId, name.GetAddressOf(), description.GetAddressOf(), error);
    });
    record.name = Utf8Of(name.GetRaw());
    record.description = Utf8Of(description.GetRaw());
    Core::Ptr<Data::Interfaces::IProperties> properties;
    if (auto* host1 = dynamic_cast<Interfaces::Ext::IExtensionHost1*>(host)) {
        Core::CallChecked([&](Core::IErrorCode** error) {
            return host1->GetImplementationProperties(&implementationId, properties.GetAddressOf(), error);
        });
    }
    record.properties = properties ? Data::Properties(std::move(properties)) : Data::Properties();
    return record;
}

std::vector<Api::Extensions::ExtensionImplementation>
ReadHostImplementations(Interfaces::Ext::IExtensionHost* host, const Data::Structures::_UUID& interfaceId) {
    Core::Ptr<Data::Interfaces::IVariantList> list;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return host->GetImplementations(&interfaceId, list.GetAddressOf(), error); });
    std::vector<Api::Extensions::ExtensionImplementation> records;
    for (const Data::Structures::_UUID& id : ToUuids(list.GetRaw()))
        records.push_back(ReadHostImplementation(host, interfaceId, id));
    return records;
}

Core::Ptr<Data::Interfaces::IString> MakeString(const std::string& text) {
    Core::Ptr<Data::Interfaces::IString> string;
    Data_CreateString(string.GetAddressOf());
    if (!string)
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
    string->SetUtf8(text.data(), text.size());
    return string;
}

std::string UuidText(const Data::Structures::_UUID& id) { return Data::Uuid(id).ToString(); }

} // namespace ZR::Extensions
