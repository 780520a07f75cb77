/*
 * Writes, reads and batches the rows of one SQLite table, using prepared statements whose SQL
 * comes from a dialect object set at construction. The public row writes funnel into UpdateEach,
 * InsertEach or DeleteEach, which first run the pending batch, then prepare one statement and bind
 * and execute it row by row. Reads go through callbacks or the query helper and do not run the
 * batch. The methods share the connection object m_sqlite and mostly the m_typedValues flag.
 * ExecuteBatch cuts the batch text into statements and, on failure, puts back the part that did
 * not run.
 */
#include <ZR/Database/Sqlite/Internal/SqliteDbTableImpl.h>

#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/DatabaseType.h>
#include <ZR/Database/Sqlite/Internal/SqliteQuery.h>

#include <ZR/Data/FilterImpl.h>

#include <Core/TypeName.h>
#include <Data/ExportsTables.h>
#include <Data/Interfaces/ITableHeader.h>
#include <Data/Variant.h>

#include <sqlite3.h>

#include <stdexcept>

namespace ZR::Database::impl {

namespace {

using StatementPtr = Core::Ptr<ZR::Data::SQLite::impl::SQLiteStatementImpl>;

constexpr const char* LoadCustomName = "ZR::Database::impl::SqliteDbTableImpl::LoadCustom";

// Takes ownership of the object that CreateSqlStatements returns, so each table object holds a
// dialect of its own.
std::unique_ptr<ZR::Data::Sql::SqlStatements> NewDialect() {
    return std::unique_ptr<ZR::Data::Sql::SqlStatements>(
        CreateSqlStatements(static_cast<std::int32_t>(DatabaseType::SQLite)));
}

// One failure for a column that is absent or cannot be read. Because it does not return, callers
// can go on after the check as if the value were there.
[[noreturn]] void MissingColumn() {
    throw std::runtime_error("Interface is not accessible: " + Core::TypeName<::Data::Interfaces::IColumn>());
}

// A row's value under a column name; a row without that column fails.
::Data::Variant ValueByName(::Data::Interfaces::IRow& row, const char* name) {
    ::Data::Interfaces::ITableHeader* header = row.GetHeader();
    ::Data::Variant value;
    // The order of the checks matters: the header is tested before it is asked for the name, and
    // the value is fetched only for a known name. With a null error argument, the boolean result
    // is what reports a failed fetch.
    if (header == nullptr || !header->HasColumn(name) || !row.GetValueByName(name, &value, nullptr))
        MissingColumn();
    return value;
}

// Keeps header order, so index i in the result is column position i. InsertEach depends on this
// when it pairs names with parameters.
std::vector<std::string> ColumnNames(::Data::Interfaces::ITableHeader& header) {
    std::vector<std::string> names;
    const std::int64_t count = header.GetColumnCount();
    names.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        ::Data::Interfaces::IColumn* column = header.GetColumnAt(static_cast<std::int32_t>(i), nullptr);
        if (column == nullptr)
            MissingColumn();
        const char* name = column->GetName();
        // A null name becomes an empty string instead of being skipped, which keeps the later
        // names at their positions.
        names.emplace_back(name != nullptr ? name : "");
    }
    return names;
}

// Throws instead of returning an empty pointer, so callers dereference the result without a check
// of their own.
Core::Ptr<::Data::Interfaces::ITableHeader> HeaderOf(const ::Data::Table& table) {
    if (table.GetInterface().IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::ITable>());
    Core::Ptr<::Data::Interfaces::ITableHeader> header(table.GetInterface()->GetHeader());
    if (header.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::ITableHeader>());
    return header;
}

// False for a row without an interface as well, so code that skips unchanged rows may dereference
// the interface afterwards.
bool IsChanged(const ::Data::Row& row) { return row.GetInterface() && row.GetInterface()->IsModified(); }

// Wraps the table's row pointers in the form that UpdateEach and InsertEach take. Nothing is
// filtered here; unchanged rows drop out later through IsChanged.
std::vector<::Data::Row> RowsOf(const ::Data::Table& table) {
    std::vector<::Data::Row> rows;
    for (const Core::Ptr<::Data::Interfaces::IRow>& row : table.GetRows())
        rows.emplace_back(row);
    return rows;
}

// Empty text counts as blank, since the search finds nothing in it. A SQL comment does not.
bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

} // namespace

SqliteDbTableImpl::SqliteDbTableImpl(::Data::Table table, ZR::Data::SQLite::SQLite sqlite, bool typedValues)
    : DbTableBaseImpl(std::move(table)), m_sqlite(std::move(sqlite)), m_typedValues(typedValues) {
    SetDialect(NewDialect());
}

SqliteDbTableImpl::SqliteDbTableImpl(::Data::Table table, const std::string& schema, ZR::Data::SQLite::SQLite sqlite,
                                     bool typedValues)
    : DbTableBaseImpl(std::move(table), schema), m_sqlite(std::move(sqlite)), m_typedValues(typedValues) {
    SetDialect(NewDialect());
}

SqliteDbTableImpl::SqliteDbTableImpl(const TableInfo& info, ZR::Data::SQLite::SQLite sqlite, bool typedValues)
    : DbTableBaseImpl(::Data::Table(Core::Ptr<::Data::Interfaces::ITable>()), info), m_sqlite(std::move(sqlite)),
      m_typedValues(typedValues) {
    SetDialect(NewDialect());
    // Has to come last: FromTable queries the database and needs both m_sqlite and the dialect.
    // With an empty m_sqlite, Prepare throws and the construction fails.
    SetHeldTable(FromTable());
}

SqliteDbTableImpl::~SqliteDbTableImpl() = default;

// The result is not empty on return, so callers use it unchecked. typedValues is a parameter
// because Count passes true whatever m_typedValues says.
StatementPtr SqliteDbTableImpl::Prepare(const std::string& sql, bool typedValues) const {
    if (m_sqlite.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " +
                                 Core::TypeName<ZR::Data::SQLite::impl::SQLiteImpl>());
    StatementPtr statement =
        Core::MakeObject<ZR::Data::SQLite::impl::SQLiteStatementImpl>(m_sqlite.GetConnection(), sql, typedValues);
    if (statement.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " +
                                 Core::TypeName<ZR::Data::SQLite::impl::SQLiteStatementImpl>());
    return statement;
}

// Runs the SQL at once, without running the pending batch first as the row writes do. Both
// callbacks are null, so result rows would reach nobody.
void SqliteDbTableImpl::ExecuteStatement(const std::string& sql) {
    Prepare(sql, m_typedValues)->Execute(nullptr, nullptr);
}

// --- Row writes -------------------------------------------------------------------------

void SqliteDbTableImpl::UpdateEach(const std::vector<::Data::Row>& rows) {
    // Batched statements go first because the update may depend on them, for example on a table
    // that the batch creates. If one fails, the exception leaves before any row is written. The
    // batch runs even when rows is empty.
    ExecuteBatch();
    const Core::Ptr<::Data::Interfaces::ITableHeader> header = HeaderOf(HeldTable());
    const StatementPtr statement = Prepare(Dialect().UpdateTableSqlPrepared(header, GetInfo()), m_typedValues);
    const std::string& key = GetInfo().IdColumn;
    // Checked before the loop, so a held table without the key column fails before the first row
    // is executed.
    if (!header->HasColumn(key.c_str()))
        MissingColumn();
    // Parameters are bound as the non-key columns in header order, then the key. With columns id,
    // name, size and key id, name gets 1, size 2 and id 3. The SQL from UpdateTableSqlPrepared has
    // to number its parameters the same way.
    std::vector<std::string> names;
    for (std::string& name : ColumnNames(*header))
        if (name != key)
            names.push_back(std::move(name));
    for (const ::Data::Row& row : rows) {
        if (!IsChanged(row))
            continue;
        ::Data::Interfaces::IRow& cells = *row.GetInterface();
        std::int32_t position = 1;
        for (const std::string& name : names)
            statement->Bind(position++, ValueByName(cells, name.c_str()));
        statement->Bind(position, ValueByName(cells, key.c_str()));
        // No transaction is opened here: if a later row throws, the earlier ones have already been
        // executed.
        statement->Execute(nullptr, nullptr);
    }
}

void SqliteDbTableImpl::InsertEach(const std::vector<::Data::Row>& rows,
                                   const Core::Ptr<::Data::Interfaces::ITableHeader>& header) {
    // Runs before the insert is prepared, since the batch may create the very table that the
    // insert names.
    ExecuteBatch();
    const StatementPtr statement = Prepare(Dialect().InsertTableSqlPrepared(header, GetInfo()), m_typedValues);
    const std::vector<std::string> names = ColumnNames(*header);
    const auto count = static_cast<std::int32_t>(names.size());
    for (const ::Data::Row& row : rows) {
        // Rows as Helpers::ExecuteQuery returns them have the modified flag cleared, so passing
        // them on unedited inserts nothing.
        if (!IsChanged(row))
            continue;
        ::Data::Interfaces::IRow& cells = *row.GetInterface();
        // Rows of the header's own table by position, others by column name.
        const bool sameHeader = cells.GetHeader() == header.GetRaw();
        for (std::int32_t i = 0; i < count; ++i) {
            // Position i means the same column only when both sides share one header object;
            // another table may order its columns differently.
            if (sameHeader) {
                ::Data::Variant value;
                if (!cells.GetValueAt(i, &value, nullptr))
                    MissingColumn();
                // SQLite numbers parameters from 1, so column 0 goes to parameter 1.
                statement->Bind(i + 1, value);
            } else {
                statement->Bind(i + 1, ValueByName(cells, names[static_cast<std::size_t>(i)].c_str()));
            }
        }
        statement->Execute(nullptr, nullptr);
    }
}

void SqliteDbTableImpl::DeleteEach(const std::vector<::Data::Row>& rows) {
    ExecuteBatch();
    const StatementPtr statement = Prepare(Dialect().DeleteByIdSqlPrepared(GetInfo()), m_typedValues);
    const std::string& key = GetInfo().IdColumn;
    for (const ::Data::Row& row : rows) {
        // Unlike updates and inserts, a delete does not ask whether the row was modified; it
        // passes over only rows without an interface.
        if (row.GetInterface().IsEmpty())
            continue;
        // The key is looked up in the row's own header, so rows of another table work if they have
        // a column of that name.
        statement->Bind(1, ValueByName(*row.GetInterface(), key.c_str()));
        statement->Execute(nullptr, nullptr);
    }
}

void SqliteDbTableImpl::UpdateRows(const std::vector<::Data::Row>& rows) { UpdateEach(rows); }

void SqliteDbTableImpl::UpdateRow(::Data::Row row) {
    // Checked before UpdateEach, so an unchanged row neither prepares a statement nor runs the
    // pending batch.
    if (IsChanged(row))
        UpdateEach({row});
}

bool SqliteDbTableImpl::UpdateChangedRows() {
    UpdateEach(RowsOf(HeldTable()));
    // Failures leave as exceptions; the result does not tell whether any row was changed.
    return true;
}

void SqliteDbTableImpl::InsertRows(const std::vector<::Data::Row>& rows) {
    // With no rows, or a first row without an interface, nothing happens at all: the batch stays
    // pending too.
    if (rows.empty() || rows.front().GetInterface().IsEmpty())
        return;
    // The first row's header decides the columns for the whole list. A later row that lacks one of
    // them makes ValueByName throw.
    Core::Ptr<::Data::Interfaces::ITableHeader> header(rows.front().GetInterface()->GetHeader());
    if (header.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::ITableHeader>());
    InsertEach(rows, header);
}

void SqliteDbTableImpl::InsertRow(::Data::Row row) {
    if (IsChanged(row))
        InsertRows({row});
}

// Uses the table's own header instead of a first row's, so an empty table still runs the batch.
// InsertEach passes over unchanged rows here as well.
void SqliteDbTableImpl::InsertAllRows() { InsertEach(RowsOf(HeldTable()), HeaderOf(HeldTable())); }

void SqliteDbTableImpl::DeleteRows(const std::vector<::Data::Row>& rows) { DeleteEach(rows); }

void SqliteDbTableImpl::DeleteRow(::Data::Row row) { DeleteEach({row}); }

// --- Reads ------------------------------------------------------------------------------

void SqliteDbTableImpl::LoadCustom(const std::string& sql) {
    // Passes true instead of m_typedValues, so this table's setting does not affect custom
    // queries.
    const ::Data::Table result = Helpers::ExecuteQuery(sql, m_sqlite, true);
    LoadResult(result, LoadCustomName, false, true);
}

std::uint64_t SqliteDbTableImpl::Count() {
    // A filter without condition: every row.
    const ZR::Api::Data::Filter none(Core::MakeObject<ZR::Data::impl::FilterImpl>("", 0, ::Data::Variant()));
    const StatementPtr statement = Prepare(Dialect().SelectCountSql(GetInfo(), none), true);
    std::uint64_t count = 0;
    // The callback writes to a local by reference, which is read once Execute has returned.
    // Without a row the count stays 0.
    statement->Execute(nullptr, [&count](const std::vector<ZR::Data::SQLite::SQLiteColumnValuePair>& row) {
        if (!row.empty())
            count = static_cast<std::uint64_t>(row.front().Value.ToInt64());
    });
    return count;
}

::Data::Table SqliteDbTableImpl::FromTable() {
    const StatementPtr statement = Prepare(Dialect().SelectAllSql(GetInfo(), 0, 1), m_typedValues);
    Core::Ptr<::Data::Interfaces::ITable> created;
    if (!Data_CreateTable(created.GetAddressOf(), nullptr) || created.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::ITable>());
    ::Data::Interfaces::ITable* target = created.GetRaw();
    // The row callback is null, so rows that the query yields are not stored: the new table gets
    // typed columns and stays empty.
    statement->Execute(
        [target](const std::vector<ZR::Data::SQLite::SQLiteColumn>& columns) {
            for (const ZR::Data::SQLite::SQLiteColumn& column : columns) {
                ::Data::Interfaces::IColumn* added = target->AddColumn(std::string(column.Name).c_str());
                if (added == nullptr)
                    throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                             Core::TypeName<::Data::Interfaces::IColumn>());
                added->SetValueType(column.ValueType);
            }
        },
        nullptr);
    target->SetName(GetInfo().TableName.c_str(), nullptr);
    target->SetKeyColumnName(GetInfo().IdColumn.c_str(), nullptr);
    return ::Data::Table(created);
}

// --- Batch ------------------------------------------------------------------------------

void SqliteDbTableImpl::ExecuteBatch() {
    if (GetBatch().empty())
        return;
    // The loop works on a copy, so its string views and start stay valid when the handler below
    // clears and refills the batch.
    const std::string text = GetBatch();
    sqlite3* handle = m_sqlite.IsEmpty() ? nullptr : m_sqlite.GetConnection()->GetHandle();
    if (handle == nullptr)
        throw std::runtime_error("Interface is not accessible: " +
                                 Core::TypeName<ZR::Data::SQLite::impl::SQLiteImpl>());
    // Marks the first character that has not run. It moves on only after a statement has executed,
    // so in the handler it points at the one that failed.
    std::size_t start = 0;
    try {
        while (start < text.size()) {
            const std::string_view rest = std::string_view(text).substr(start);
            if (IsBlank(rest)) {
                start = text.size();
                break;
            }
            // SQLite tells where the first statement of the rest ends.
            sqlite3_stmt* probe = nullptr;
            const char* tail = nullptr;
            // Compiled only to find the end of the statement, and one at a time because a later
            // statement may need an earlier one to have run. For "CREATE TABLE t(a);\nINSERT INTO
            // t VALUES(1);" the first tail lies at 18, and the INSERT compiles only once t exists.
            const int prepared = sqlite3_prepare_v2(handle, rest.data(), static_cast<int>(rest.size()), &probe, &tail);
            // The probe is not executed. It is null after an error, which sqlite3_finalize
            // accepts.
            sqlite3_finalize(probe);
            // If the probe does not compile, the whole remainder goes to Prepare in one piece.
            // Requiring the tail to lie beyond the start ensures that each pass moves forward.
            std::size_t length = rest.size();
            if (prepared == SQLITE_OK && tail != nullptr && tail > rest.data())
                length = static_cast<std::size_t>(tail - rest.data());
            const std::string statement(rest.substr(0, length));
            if (!IsBlank(statement))
                Prepare(statement, m_typedValues)->Execute(nullptr, nullptr);
            start += length;
        }
    } catch (...) {
        // What did not run stays for a later call.
        std::string left = text.substr(start);
        // Cleared first so that Append refills an empty batch. If the second of three statements
        // fails, the first is gone and the second and third remain, with the failed one first in
        // line next time.
        ClearBatch();
        if (!left.empty() && left.back() == '\n')
            left.pop_back();
        if (!IsBlank(left))
            Append(left);
        throw;
    }
    ClearBatch();
}

} // namespace ZR::Database::impl
