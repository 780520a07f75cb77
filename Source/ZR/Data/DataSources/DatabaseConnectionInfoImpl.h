#pragma once

#include <ZR/Interfaces/IDatabaseConnectionInfo.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <string>

namespace ZR::Data::impl {

// Name, driver, connection kind and the connection text, which stays in the caller's
// secure string (one reference held; the text is never copied out).
class DatabaseConnectionInfoImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IDatabaseConnectionInfo> {
public:
    // Name and connection string are required; a null driver gives the empty text.
    DatabaseConnectionInfoImpl(const char* name, ::Data::Interfaces::ISecureString* connectionString,
                               const char* driver, std::int32_t kind);

    const char* GetName() override { return m_name.c_str(); }
    const char* GetDriver() override { return m_driver.c_str(); }
    ::Data::Interfaces::ISecureString* GetConnectionString() override { return m_connectionString.GetRaw(); }
    std::int32_t GetConnectionType() override { return m_kind; }

private:
    const std::string m_name;
    const Core::Ptr<::Data::Interfaces::ISecureString> m_connectionString;
    const std::string m_driver;
    const std::int32_t m_kind;
};

} // namespace ZR::Data::impl
