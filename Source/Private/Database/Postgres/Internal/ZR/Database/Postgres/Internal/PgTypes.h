#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <cstdint>
#include <string>
#include <typeinfo>
#include <unordered_map>

namespace ZR::Database {

namespace impl {
// The type names of one server, by type identifier (OID).
class PgTypesImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    std::unordered_map<std::uint32_t, std::string> Names;
    std::string FallbackName = "text";

private:
    ~PgTypesImpl() override = default;
};
} // namespace impl

// The type table of a PostgreSQL database: filled by the catalogue refresh, read by
// the connections to type their results. Copies share one table.
class PgTypes {
public:
    // A new empty table.
    PgTypes();
    // A handle without a table (look-ups answer as an empty table would).
    static PgTypes Empty() noexcept { return PgTypes(Core::Ptr<impl::PgTypesImpl>()); }

    bool IsEmpty() const noexcept { return m_impl.IsEmpty(); }
    void SetTypeName(std::uint32_t oid, const std::string& name);
    // The entered name, or "text".
    const std::string& GetTypeName(std::uint32_t oid) const;
    // The value type code of a type name; String for names it does not know.
    static std::int32_t GetValueType(const std::string& name);
    const std::type_info& GetNativeType(std::uint32_t oid) const;

private:
    explicit PgTypes(Core::Ptr<impl::PgTypesImpl> table) noexcept : m_impl(std::move(table)) {}
    Core::Ptr<impl::PgTypesImpl> m_impl;
};

} // namespace ZR::Database
