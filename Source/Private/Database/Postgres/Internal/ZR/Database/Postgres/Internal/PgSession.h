#pragma once

#include <pqxx/connection>
#include <pqxx/connection_base>

#include <libpq-fe.h>

#include <string>

namespace ZR::Database::impl {

// A libpqxx connection, opened at once as pqxx::connection is, that also gives its libpq
// connection for what libpqxx 6.4 has no call for (COPY in binary form).
class PgSession final : public pqxx::connection_base {
public:
    explicit PgSession(const std::string& options);
    ~PgSession() noexcept;
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // The libpq connection; null while none is open.
    PGconn* Native() const noexcept { return m_policy.Native; }

private:
    // Opens as pqxx::connect_direct does and keeps the handle it opened.
    class Policy final : public pqxx::connect_direct {
    public:
        using pqxx::connect_direct::connect_direct;
        handle do_startconnect(handle orig) override;
        handle do_completeconnect(handle orig) override;
        handle do_dropconnect(handle orig) noexcept override;
        handle do_disconnect(handle orig) noexcept override;
        PGconn* Native = nullptr;
    };
    Policy m_policy;
};

} // namespace ZR::Database::impl
