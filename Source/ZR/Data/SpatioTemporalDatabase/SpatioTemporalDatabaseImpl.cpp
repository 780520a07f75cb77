/*
 * Stores the spatio-temporal tables in an SQLite database reached through one shared connection,
 * `m_db`. Reads build SQL text, prepare it on that connection and return the answer as a table;
 * caller-supplied filter values travel as bound parameters, while table and column names come from
 * the `TableSpec` layouts. Changes arrive as one `SaveSet`, which is written table by table inside
 * a single transaction. The constructor stores the connection before it opens the working set,
 * because the read and write methods all go through `m_db`.
 */
#include "SpatioTemporalDatabaseImpl.h"

#include <ZR/Data/SQLite/SQLiteStatementImpl.h>
#include <ZR/Data/SQLite/Transaction.h>
#include <ZR/Data/Sql/SqlLiteral.h>

#include <Core/TypeName.h>

#include <sqlite3.h>

#include <stdexcept>

namespace ZR::Data::SpatioTemporal::impl {

namespace {

using ZR::Data::SQLite::impl::SQLiteImpl;
using ZR::Data::SQLite::impl::SQLiteStatementImpl;
using StatementPtr = Core::Ptr<SQLiteStatementImpl>;

StatementPtr Prepare(const Core::Ptr<SQLiteImpl>& db, const std::string& sql) {
    // A null connection fails here with the interface's type name in the message, before a
    // statement object is built around it.
    if (!db)
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<SQLiteImpl>());
    return Core::MakeObject<SQLiteStatementImpl>(db, sql, false);
}

// Empty text is stored as '' (the columns that need text are NOT NULL), never NULL.
void BindValue(SQLiteStatementImpl& statement, std::int32_t index, const ::Data::Variant& value) {
    // An empty string takes its own path and is bound as zero-length text. SQLITE_STATIC suits the
    // literal, which outlives the statement, so SQLite need not copy it.
    if (value.GetType() == ::Data::Structures::ValueType::String && value.as_string_view().empty())
        sqlite3_bind_text(statement.GetHandle(), index, "", 0, SQLITE_STATIC);
    else
        statement.Bind(index, value);
}

std::string Quoted(const char* name) { return Sql::QuoteIdentifier(name); }

} // namespace

SpatioTemporalDatabaseImpl::SpatioTemporalDatabaseImpl(Core::Ptr<SQLiteImpl> connection) : m_db(std::move(connection)) {
    WorkingSet().Open();
}

SpatioTemporalDatabaseImpl::~SpatioTemporalDatabaseImpl() = default;

std::optional<::Data::Table> SpatioTemporalDatabaseImpl::ReadTable(const TableSpec& spec) {
    // A missing table gives nullopt, which callers can tell apart from a table that exists but has
    // no rows.
    if (!m_db->ContainsTable(spec.Name))
        return std::nullopt;
    std::string sql = "SELECT * FROM " + Quoted(spec.Name);
    // Observations are not loaded whole: at most one row comes back, enough to carry the column
    // layout. The Select methods fetch the actual rows on demand.
    if (spec.Kind == Entity::Observations)
        sql += " LIMIT 1";
    return Prepare(m_db, sql)->Execute2();
}

bool SpatioTemporalDatabaseImpl::CreateTable(const TableSpec& spec) {
    if (m_db->IsReadOnly())
        return false;
    // Write-ahead logging is switched on along with the Objects table, before that table is
    // created. SQLite cannot change into this mode inside a transaction, so this call must not run
    // within one.
    if (spec.Kind == Entity::Objects)
        m_db->EnableWriteAheadLog();
    Prepare(m_db, CreateTableSql(spec))->Execute(nullptr, nullptr);
    return true;
}

std::optional<std::int64_t> SpatioTemporalDatabaseImpl::MaxKey(const TableSpec& spec) {
    if (!m_db->ContainsTable(spec.Name))
        return std::nullopt;
    const std::string key = spec.Key;
    // The alias gives the result column the key's own name, so that `CellOf` can find it by
    // `spec.Key` below.
    const ::Data::Table result = Prepare(m_db, "SELECT MAX(" + key + ") as " + key + " FROM " + spec.Name)->Execute2();
    if (result.GetRowCount() == 0)
        return std::nullopt;
    const ::Data::Variant value = CellOf(*result.GetRow(0).GetInterface(), spec.Key);
    // MAX over an empty table still yields one row, holding NULL, so this test is what catches a
    // table without rows. Keys 3, 9 and 12 give 12; no keys give nullopt.
    if (value.GetType() == ::Data::Structures::ValueType::Null)
        return std::nullopt;
    return KeyNumber(value);
}

::Data::Table SpatioTemporalDatabaseImpl::SelectObservations(const ObservationQuery& query) {
    std::string sql = "SELECT * FROM Observations";
    const char* connector = " WHERE";
    std::vector<::Data::Variant> parameters;
    // Appends one filter and its value together, so placeholders and parameters stay in the same
    // order. The first filter used gets WHERE, later ones AND. With DatastreamId 7, From 100 and
    // Limit 5 the text becomes "... WHERE DatastreamId = ? AND ObservedTimestamp >= ? ORDER BY
    // ObservedTimestamp DESC LIMIT ?", with 7, 100 and 5 bound in turn.
    auto condition = [&](const char* text, ::Data::Variant value) {
        sql += connector;
        sql += text;
        parameters.push_back(std::move(value));
        connector = " AND";
    };
    if (query.DatastreamId)
        condition(" DatastreamId = ?", *query.DatastreamId);
    if (query.LocationId)
        condition(" LocationId = ?", *query.LocationId);
    if (query.From)
        condition(" ObservedTimestamp >= ?", ::Data::Variant(*query.From));
    if (query.To)
        condition(" ObservedTimestamp <= ?", ::Data::Variant(*query.To));
    sql += " ORDER BY ObservedTimestamp DESC";
    // A limit of zero or less means no limit. It is added last because its placeholder follows
    // those of the filters.
    if (query.Limit > 0) {
        sql += " LIMIT ?";
        parameters.emplace_back(query.Limit);
    }
    const StatementPtr statement = Prepare(m_db, sql);
    // SQLite numbers parameters from 1, hence the shift from the vector's index.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        statement->Bind(static_cast<std::int32_t>(i + 1), parameters[i]);
    ::Data::Table result = statement->Execute2();
    NameResult(result, "Observations");
    return result;
}

::Data::Table SpatioTemporalDatabaseImpl::SelectLatestObservations(const std::optional<::Data::Variant>& locationId) {
    // Only the WHERE form holds a placeholder, so the bind below depends on the same test as the
    // text.
    const StatementPtr statement =
        Prepare(m_db, LatestObservationsSql(locationId ? "WHERE LocationId = ?" : "GROUP BY DatastreamId"));
    if (locationId)
        statement->Bind(1, *locationId);
    ::Data::Table result = statement->Execute2();
    NameResult(result, "LatestObservations");
    return result;
}

::Data::Table
SpatioTemporalDatabaseImpl::SelectLatestObservationsOfStreams(const std::vector<::Data::Variant>& datastreamIds) {
    // Prepared once and bound anew for each stream; the first answer becomes the result and later
    // ones add their rows to it.
    const StatementPtr statement = Prepare(m_db, LatestObservationsSql("WHERE DatastreamId = ?"));
    std::optional<::Data::Table> result;
    for (const ::Data::Variant& id : datastreamIds) {
        statement->Bind(1, id);
        ::Data::Table rows = statement->Execute2();
        if (!result)
            result = rows;
        else
            result->AddRows(rows.GetRows());
    }
    NameResult(*result, "LatestObservations");
    return *result;
}

::Data::Table SpatioTemporalDatabaseImpl::SelectNewestObservationOfEach(const std::vector<std::int64_t>& datastreamIds,
                                                                        const ::Data::Table& columns) {
    const StatementPtr statement =
        Prepare(m_db, "SELECT * FROM Observations WHERE DatastreamId = ? ORDER BY ObservedTimestamp DESC LIMIT 1");
    std::optional<::Data::Table> result;
    for (const std::int64_t id : datastreamIds) {
        statement->Bind(1, ::Data::Variant(id));
        ::Data::Table rows = statement->Execute2();
        // Streams without observations are skipped, so the result can hold fewer rows than there
        // are ids.
        if (rows.GetRowCount() == 0)
            continue;
        if (!result)
            result = rows;
        else
            result->AddRows(rows.GetRows());
    }
    // When no stream had a row, or no ids were given, a clone of `columns` stands in, so the
    // caller still gets a table.
    if (!result)
        result = columns.Clone(false);
    NameResult(*result, "Observations");
    return *result;
}

// Deletes run first, then updates, then inserts, so a key removed and added again in one save does
// not collide with its old row.
void SpatioTemporalDatabaseImpl::WriteEntityChanges(const TableChanges& changes) {
    const TableSpec& spec = *changes.Spec;
    const std::string table = Quoted(spec.Name);
    const std::string key = Quoted(spec.Key);
    if (!changes.DeletedKeys.empty()) {
        const StatementPtr statement = Prepare(m_db, "DELETE FROM " + table + " WHERE " + key + " = ?;");
        for (const std::int64_t id : changes.DeletedKeys) {
            statement->Bind(1, ::Data::Variant(id));
            statement->Execute(nullptr, nullptr);
        }
    }
    if (!changes.Updated.empty()) {
        std::string assignments;
        for (const ColumnSpec& column : spec.Columns)
            if (std::string_view(column.Name) != spec.Key)
                assignments += (assignments.empty() ? "" : ", ") + Quoted(column.Name) + " = ?";
        const StatementPtr statement =
            Prepare(m_db, "UPDATE " + table + " SET " + assignments + " WHERE " + key + " = ?;");
        for (const RowPtr& row : changes.Updated) {
            // Positions must follow the order in which the SET list was built, with the key
            // skipped in both loops. For columns Id, Name and Unit with key Id, Name is bound at
            // 1, Unit at 2 and the WHERE key at 3.
            std::int32_t position = 1;
            for (const ColumnSpec& column : spec.Columns)
                if (std::string_view(column.Name) != spec.Key)
                    BindValue(*statement, position++, CellOf(*row, column.Name));
            statement->Bind(position, CellOf(*row, spec.Key));
            statement->Execute(nullptr, nullptr);
        }
    }
    // Both kinds of insert below share this text, whose column order is that of `spec.Columns`.
    std::string names;
    std::string placeholders;
    for (const ColumnSpec& column : spec.Columns) {
        names += (names.empty() ? "" : ", ") + Quoted(column.Name);
        placeholders += placeholders.empty() ? "?" : ", ?";
    }
    const std::string insert = "INSERT INTO " + table + " (" + names + ") VALUES (" + placeholders + ");";
    if (!changes.Inserted.empty()) {
        const StatementPtr statement = Prepare(m_db, insert);
        for (const RowPtr& row : changes.Inserted) {
            std::int32_t position = 1;
            for (const ColumnSpec& column : spec.Columns)
                BindValue(*statement, position++, CellOf(*row, column.Name));
            statement->Execute(nullptr, nullptr);
        }
    }
    // New observations come as plain records instead of rows and are bound straight to the SQLite
    // handle. The fixed positions 1 to 6 rely on the layout's column order, so a change to the
    // Observations columns must be matched here.
    if (changes.NewObservations != nullptr && !changes.NewObservations->empty()) {
        const StatementPtr statement = Prepare(m_db, insert);
        sqlite3_stmt* handle = statement->GetHandle();
        for (const ObservationRecord& record : *changes.NewObservations) {
            sqlite3_bind_int64(handle, 1, record.ObservationId);
            sqlite3_bind_int64(handle, 2, record.DatastreamId);
            sqlite3_bind_int64(handle, 3, record.LocationId);
            sqlite3_bind_int64(handle, 4, record.ObservedTimestamp);
            sqlite3_bind_double(handle, 5, record.ObservedValue);
            sqlite3_bind_int64(handle, 6, record.Inserted);
            statement->Execute(nullptr, nullptr);
        }
    }
}

void SpatioTemporalDatabaseImpl::WriteChanges(const SaveSet& changes) {
    // One transaction for the whole save: a failure rolls every table back.
    auto transaction = ZR::Data::SQLite::BeginTransaction(m_db);
    try {
        for (const TableChanges& table : changes)
            if (!table.IsEmpty())
                WriteEntityChanges(table);
    } catch (...) {
        // Marks the transaction for rollback before ending it. An error from the rollback itself
        // is swallowed, so that the `throw` below passes on the failure that stopped the save.
        transaction->SetCommit(false);
        try {
            transaction->End();
        } catch (...) {
        }
        throw;
    }
    transaction->End();
}

void SpatioTemporalDatabaseImpl::ExecuteIndexStatement(const std::string& sql) {
    Prepare(m_db, sql)->Execute(nullptr, nullptr);
}

// The format argument is ignored: the result is whatever the connection serializes.
Core::Ptr<::Data::Interfaces::IArray> SpatioTemporalDatabaseImpl::Export(std::int32_t) { return m_db->Serialize(); }

} // namespace ZR::Data::SpatioTemporal::impl
