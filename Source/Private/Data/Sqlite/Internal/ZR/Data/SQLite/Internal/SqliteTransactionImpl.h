#pragma once

#include <Core/IObject.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Data/SQLite/Transaction.h>

namespace ZR::Data::SQLite::impl {

class SQLiteImpl;

// A transaction on one connection: begun at construction, committed when the scope
// ends, or rolled back when the commit flag was cleared. A commit that fails is
// logged and rolled back, so the connection never stays inside the transaction.
class SqliteTransactionImpl final : public Core::impl::ObjectImpl<ITransaction> {
public:
    explicit SqliteTransactionImpl(Core::Ptr<SQLiteImpl> connection);

    void SetCommit(bool commit) noexcept override { m_commit = commit; }
    bool GetCommit() const noexcept override { return m_commit; }

    // Ends the transaction now: commits, or rolls back when the commit flag was
    // cleared. A failed COMMIT is rolled back and thrown, so callers can report it.
    void End() override;

private:
    ~SqliteTransactionImpl() override;

    bool m_commit = true;
    Core::Ptr<SQLiteImpl> m_connection;
};

} // namespace ZR::Data::SQLite::impl
