#include <ZR/Database/Postgres/Internal/PgSession.h>

namespace ZR::Database::impl {

// The base keeps a reference to the policy, which is constructed after it, as
// pqxx::basic_connection_base does; init() connects once both are in place.
PgSession::PgSession(const std::string& options) : pqxx::connection_base(m_policy), m_policy(options) { init(); }

PgSession::~PgSession() noexcept { close(); }

PgSession::Policy::handle PgSession::Policy::do_startconnect(handle orig) {
    Native = pqxx::connect_direct::do_startconnect(orig);
    return Native;
}

PgSession::Policy::handle PgSession::Policy::do_completeconnect(handle orig) {
    Native = pqxx::connect_direct::do_completeconnect(orig);
    return Native;
}

PgSession::Policy::handle PgSession::Policy::do_dropconnect(handle orig) noexcept {
    Native = pqxx::connect_direct::do_dropconnect(orig);
    return Native;
}

PgSession::Policy::handle PgSession::Policy::do_disconnect(handle orig) noexcept {
    Native = pqxx::connect_direct::do_disconnect(orig);
    return Native;
}

} // namespace ZR::Database::impl
