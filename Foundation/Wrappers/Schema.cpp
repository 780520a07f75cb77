#include <Data/Schema.h>

#include <Data/Errors.h>
#include <Data/Exports.h>
#include <Data/ExportsSchema.h>

namespace Data {

namespace {

std::string TextOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

} // namespace

Schema::Schema() {
    Structures::_UUID uuid{};
    if (!Data_NewUuid(&uuid))
        throw std::runtime_error("A new UUID cannot be made!");
    ThrowIfError([&](Core::IErrorCode** error) {
        return Data_CreateSchema(&uuid, "Undefined", "Undefined schema", m_schema.GetAddressOf(), error);
    });
    if (m_schema.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::ISchema>());
}

Schema Schema::Parse(const JsonDocument& document) {
    if (document.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IJsonDocument>());
    Core::Ptr<Interfaces::ISchema> schema;
    ThrowIfError([&](Core::IErrorCode** error) {
        return Data_ParseSchema(document.GetInterface().GetRaw(), schema.GetAddressOf(), error);
    });
    if (schema.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::ISchema>());
    return Schema(std::move(schema));
}

Structures::_UUID Schema::GetUuid() const {
    Structures::_UUID uuid{};
    ThrowIfError([&](Core::IErrorCode** error) { return m_schema->GetUuid(&uuid, error); });
    return uuid;
}

std::string Schema::GetTitle() const { return TextOf(m_schema->GetTitle()); }

std::string Schema::GetDescription() const { return TextOf(m_schema->GetDescription()); }

void Schema::SetAttributeFlag(const std::string& name, bool value) const {
    ThrowIfError([&](Core::IErrorCode** error) { return m_schema->SetDisplayAttribute(name.c_str(), value, error); });
}

bool Schema::GetAttributeFlag(const std::string& name) const {
    return ThrowIfError([&](Core::IErrorCode** error) { return m_schema->GetDisplayAttribute(name.c_str(), error); });
}

} // namespace Data
