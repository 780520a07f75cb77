#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>

namespace ZR::Data::SQLite {

namespace impl {
class SQLiteImpl;
}

// A transaction on one connection: begun when it is made, committed when its last reference
// goes, or rolled back when the commit flag was cleared. A commit that fails then is logged and
// rolled back, so the connection never stays inside the transaction.
struct ZR_INTERFACE ITransaction : Core::IObject {
    virtual void SetCommit(bool commit) noexcept = 0;
    virtual bool GetCommit() const noexcept = 0;
    // Ends the transaction now: commits, or rolls back when the commit flag was cleared. A
    // failed COMMIT is rolled back and thrown, so callers can report it.
    virtual void End() = 0;
};

// Begins a transaction on the connection; throws when BEGIN fails.
Core::Ptr<ITransaction> BeginTransaction(Core::Ptr<impl::SQLiteImpl> connection);

} // namespace ZR::Data::SQLite
