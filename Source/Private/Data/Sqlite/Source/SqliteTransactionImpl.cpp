/*
 * Ties a database transaction to the lifetime of an object: the constructor begins it, and End or
 * the destructor commits or rolls back as m_commit says. A set m_connection marks the transaction
 * as still open. End passes failures on to its caller, while the destructor goes through
 * RunQuietly.
 */
#include <ZR/Data/SQLite/Internal/SqliteTransactionImpl.h>

#include <ZR/Data/SQLite/SQLiteImpl.h>
#include <ZR/Data/SQLite/SQLiteStatementImpl.h>

#include <Core/LogRecord.h>

#include <exception>
#include <utility>

namespace ZR::Data::SQLite::impl {

namespace {

constexpr const char* DestructorName = "ZR::Data::SQLite::impl::SqliteTransactionImpl::~SqliteTransactionImpl";

// Runs one statement at the end of a scope, where nothing may escape. The statement
// has logged its own failure already.
bool RunQuietly(SQLiteImpl& connection, const char* sql) noexcept {
    try {
        connection.CreateStatement(sql)->Execute(nullptr, nullptr);
        return true;
    } catch (const std::exception& e) {
        // Logging can throw as well, and an exception leaving this noexcept function would end the
        // process.
        try {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, DestructorName, __FILE__, __LINE__,
                                        "Transaction end failed: %s", e.what());
        } catch (...) {
        }
    } catch (...) {
    }
    return false;
}

} // namespace

SqliteTransactionImpl::SqliteTransactionImpl(Core::Ptr<SQLiteImpl> connection) : m_connection(std::move(connection)) {
    // If this throws, the object was never constructed, so its destructor does not run and no
    // ROLLBACK is sent.
    m_connection->CreateStatement("BEGIN TRANSACTION;")->Execute(nullptr, nullptr);
}

void SqliteTransactionImpl::End() {
    // Emptied before any statement runs, so a second End or the destructor does nothing, even if
    // the COMMIT below throws.
    Core::Ptr<SQLiteImpl> connection = std::move(m_connection);
    if (!connection)
        return;
    if (!m_commit) {
        connection->CreateStatement("ROLLBACK;")->Execute(nullptr, nullptr);
        return;
    }
    try {
        connection->CreateStatement("COMMIT;")->Execute(nullptr, nullptr);
    } catch (...) {
        // A refused COMMIT can leave the transaction open. The quiet rollback closes it without
        // replacing the exception that is rethrown.
        RunQuietly(*connection, "ROLLBACK;");
        throw;
    }
}

SqliteTransactionImpl::~SqliteTransactionImpl() {
    if (m_connection) {
        // ROLLBACK runs either when no commit is wanted or when the COMMIT has failed.
        if (!m_commit || !RunQuietly(*m_connection, "COMMIT;"))
            RunQuietly(*m_connection, "ROLLBACK;");
    }
    m_connection = nullptr;
}

} // namespace ZR::Data::SQLite::impl

namespace ZR::Data::SQLite {

Core::Ptr<ITransaction> BeginTransaction(Core::Ptr<impl::SQLiteImpl> connection) {
    return Core::Ptr<ITransaction>(Core::MakeObject<impl::SqliteTransactionImpl>(std::move(connection)));
}

} // namespace ZR::Data::SQLite
