/*
 * Fills the connection description, running the required arguments through Required inside the
 * initializer list.
 */
#include "DatabaseConnectionInfoImpl.h"

namespace ZR::Data::impl {

namespace {

// Checks and hands back its argument, so a null is caught before std::string is built from it,
// which would be undefined.
const char* Required(const char* text) {
    Core::CheckNotNull(text);
    return text;
}

::Data::Interfaces::ISecureString* Required(::Data::Interfaces::ISecureString* secret) {
    Core::CheckNotNull(secret);
    return secret;
}

} // namespace

DatabaseConnectionInfoImpl::DatabaseConnectionInfoImpl(const char* name,
                                                       ::Data::Interfaces::ISecureString* connectionString,
                                                       const char* driver, std::int32_t kind)
    : m_name(Required(name)), m_connectionString(Required(connectionString)), m_driver(driver != nullptr ? driver : ""),
      m_kind(kind) {}

} // namespace ZR::Data::impl
