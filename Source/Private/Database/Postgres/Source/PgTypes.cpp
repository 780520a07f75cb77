#include <ZR/Database/Postgres/Internal/PgTypes.h>

#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>

#include <array>
#include <string_view>
#include <utility>

namespace ZR::Database {

namespace {

using ::Data::Structures::ValueType;

struct TypeEntry {
    std::string_view Name;
    ValueType Value;
    const std::type_info* Native;
};

// First match wins; any other name is text.
const std::array<TypeEntry, 15>& Entries() {
    static const std::array<TypeEntry, 15> entries = {{
        {"int2", ValueType::Int16, &typeid(std::int16_t)},
        {"int4", ValueType::Int32, &typeid(std::int32_t)},
        {"int8", ValueType::Int64, &typeid(std::int64_t)},
        {"char", ValueType::SByte, &typeid(char)},
        {"bool", ValueType::Bool, &typeid(bool)},
        {"float4", ValueType::Float, &typeid(float)},
        {"float8", ValueType::Double, &typeid(double)},
        {"uuid", ValueType::String, &typeid(::Data::UInt128)},
        {"bytea", ValueType::Array, &typeid(void*)},
        {"jsonb", ValueType::JsonDocument, &typeid(void*)},
        {"json", ValueType::JsonDocument, &typeid(std::string)},
        {"geometry", ValueType::Array, &typeid(void*)},
        {"timestamp", ValueType::DateTime, &typeid(std::string)},
        {"timestamptz", ValueType::DateTime, &typeid(std::string)},
        {"pcpatch", ValueType::Array, &typeid(void*)},
    }};
    return entries;
}

const TypeEntry* Find(std::string_view name) {
    for (const TypeEntry& entry : Entries())
        if (entry.Name == name)
            return &entry;
    return nullptr;
}

const std::string& Fallback() {
    static const std::string text = "text";
    return text;
}

} // namespace

PgTypes::PgTypes() : m_impl(Core::MakeObject<impl::PgTypesImpl>()) {}

void PgTypes::SetTypeName(std::uint32_t oid, const std::string& name) {
    if (m_impl.IsEmpty())
        m_impl = Core::MakeObject<impl::PgTypesImpl>();
    m_impl->Names[oid] = name;
}

const std::string& PgTypes::GetTypeName(std::uint32_t oid) const {
    if (m_impl.IsEmpty())
        return Fallback();
    const auto found = m_impl->Names.find(oid);
    return found != m_impl->Names.end() ? found->second : m_impl->FallbackName;
}

std::int32_t PgTypes::GetValueType(const std::string& name) {
    const TypeEntry* entry = Find(name);
    return static_cast<std::int32_t>(entry != nullptr ? entry->Value : ValueType::String);
}

const std::type_info& PgTypes::GetNativeType(std::uint32_t oid) const {
    const TypeEntry* entry = Find(GetTypeName(oid));
    return entry != nullptr ? *entry->Native : typeid(std::string);
}

} // namespace ZR::Database
