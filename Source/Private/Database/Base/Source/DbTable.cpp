/*
 * Does for a plain data table what the layer class does for shapes: changes are appended as SQL
 * text to a batch, and selections go to LoadCustom. The SQL is built by the dialect from the held
 * table and its table info, so both the dialect and, for most operations, a table must be present
 * first. LoadResult takes a query result and puts its rows into a fresh clone that replaces the
 * held table.
 */
#include <ZR/Database/DbTableBaseImpl.h>

#include <Core/TypeName.h>
#include <Data/Variant.h>
#include <Platform/Logger.h>

#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace ZR::Database::impl {

namespace {

// Returns its argument, so a check can stand inside an expression. Operations that need only the
// table info, such as DropTable or DeleteAllRows, do without it.
const ::Data::Table& Required(const ::Data::Table& table) {
    if (table.GetInterface().IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::ITable>());
    return table;
}

DbTableBaseImpl::TableInfo InfoOf(const ::Data::Table& table, std::string schema) {
    ::Data::Interfaces::ITable& held = *Required(table).GetInterface();
    const char* name = held.GetName();
    const char* key = held.GetKeyColumnName();
    DbTableBaseImpl::TableInfo info;
    info.TableName = name != nullptr ? name : "";
    info.SchemaName = std::move(schema);
    // A table without a key column name, or with an empty one, is addressed by "id".
    info.IdColumn = key != nullptr && *key != '\0' ? key : "id";
    return info;
}

} // namespace

DbTableBaseImpl::DbTableBaseImpl() = default;

DbTableBaseImpl::DbTableBaseImpl(::Data::Table table) : DbTableBaseImpl(table, std::string("public")) {}

// The table is copied rather than moved, because InfoOf still reads it. An empty table therefore
// already throws in this constructor.
DbTableBaseImpl::DbTableBaseImpl(::Data::Table table, const std::string& schema)
    : m_table(table), m_info(InfoOf(table, schema)) {}

// Takes the info as given and does not look at the table: an empty one is noticed only by the
// first operation that calls Required.
DbTableBaseImpl::DbTableBaseImpl(::Data::Table table, const TableInfo& info)
    : m_table(std::move(table)), m_info(info) {}

DbTableBaseImpl::~DbTableBaseImpl() = default;

// Throws when no dialect is set, so the operations below fail before they append anything.
ZR::Data::Sql::SqlStatements& DbTableBaseImpl::Dialect() const {
    if (!m_dialect)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Data::Sql::SqlStatements>());
    return *m_dialect;
}

void DbTableBaseImpl::Append(const std::string& statement) {
    m_batch += statement;
    m_batch += '\n';
}

void DbTableBaseImpl::DropTable() { Append(Dialect().DropTableSql(m_info)); }

void DbTableBaseImpl::CreateTable() { Append(Dialect().CreateTableSql(Required(m_table).GetInterface(), m_info)); }

void DbTableBaseImpl::CreateSpatialIndex(const std::string& column) {
    Append(Dialect().CreateSpatialIndexSql(m_info, column));
}

void DbTableBaseImpl::CreateIndex(const std::string& column) { Append(Dialect().CreateIndexSql(m_info, column)); }

void DbTableBaseImpl::UpdateRows(const std::vector<::Data::Row>& rows) {
    for (const ::Data::Row& row : rows)
        UpdateRow(row);
}

void DbTableBaseImpl::UpdateRow(::Data::Row row) {
    Append(Dialect().UpdateTableSql(Required(m_table).GetInterface(), row.GetInterface(), m_info));
}

// Null rows are skipped. The result is true even if no row was modified, so it does not tell
// whether anything was appended.
bool DbTableBaseImpl::UpdateChangedRows() {
    for (const Core::Ptr<::Data::Interfaces::IRow>& row : Required(m_table).GetRows())
        if (row && row->IsModified())
            UpdateRow(::Data::Row(row));
    return true;
}

void DbTableBaseImpl::InsertRows(const std::vector<::Data::Row>& rows) {
    for (const ::Data::Row& row : rows)
        InsertRow(row);
}

void DbTableBaseImpl::InsertRow(::Data::Row row) {
    Append(Dialect().InsertTableSql(Required(m_table).GetInterface(), row.GetInterface(), m_info));
}

// Takes every row whatever its modified flag, unlike UpdateChangedRows.
void DbTableBaseImpl::InsertAllRows() {
    for (const Core::Ptr<::Data::Interfaces::IRow>& row : Required(m_table).GetRows())
        InsertRow(::Data::Row(row));
}

void DbTableBaseImpl::DeleteRows(const std::vector<::Data::Row>& rows) {
    for (const ::Data::Row& row : rows)
        DeleteRow(row);
}

void DbTableBaseImpl::DeleteRow(::Data::Row row) { Append(Dialect().DeleteByIdSql(row.GetInterface(), m_info)); }

void DbTableBaseImpl::DeleteAllRows() { Append(Dialect().DeleteAllSql(m_info)); }

void DbTableBaseImpl::Select(const ZR::Api::Data::Filter& filter) {
    LoadCustom(Dialect().SelectSql(Required(m_table).GetInterface(), m_info, filter));
}

void DbTableBaseImpl::Select(std::uint64_t offset, std::uint64_t count, const ZR::Api::Data::Filter& filter) {
    LoadCustom(Dialect().SelectSql(Required(m_table).GetInterface(), m_info, offset, count, filter));
}

void DbTableBaseImpl::Select(std::uint64_t offset, std::uint64_t count) {
    LoadCustom(Dialect().SelectSql(Required(m_table).GetInterface(), m_info, offset, count));
}

void DbTableBaseImpl::SelectAll() { LoadCustom(Dialect().SelectSql(Required(m_table).GetInterface(), m_info)); }

// Picks the narrowest SELECT, so that a request for everything carries no offset or count and an
// empty filter is not passed to the dialect.
void DbTableBaseImpl::SelectPage(std::uint64_t offset, std::uint64_t count, const ZR::Api::Data::Filter& filter) {
    const bool whole = IsWhole(offset, count);
    if (filter.IsEmpty())
        whole ? SelectAll() : Select(offset, count);
    else
        whole ? Select(filter) : Select(offset, count, filter);
}

// A count of 0 means no limit only together with offset 0: (0, 0) and (0, NoLimit) are whole,
// while (20, 0) and (0, 50) are passed on as a page.
bool DbTableBaseImpl::IsWhole(std::uint64_t offset, std::uint64_t count) {
    return offset == 0 && (count == 0 || count == ZR::Data::Sql::NoLimit);
}

::Data::Table DbTableBaseImpl::GetTable() { return m_table; }

// Columns are matched by name, not by position, so the result may have them in another order.
// Result columns that are unnamed or not held are left out, and held columns absent from the
// result are not set here.
void DbTableBaseImpl::LoadResult(const ::Data::Table& result, const char* function, bool warnOnlyWithRows,
                                 bool clearChanged) {
    ::Data::Interfaces::ITable& source = *Required(result).GetInterface();
    const std::vector<Core::Ptr<::Data::Interfaces::IColumn>> held = Required(m_table).GetColumns();
    const std::int64_t rowCount = source.GetRowCount();
    // A differing column count is only logged and loading goes on. With warnOnlyWithRows, a result
    // without rows does not cause the warning.
    if (static_cast<std::int64_t>(held.size()) != source.GetColumnCount() && (!warnOnlyWithRows || rowCount > 0))
        Platform::Logger::Log(Platform::Logger::LevelWarn, function, __FILE__, __LINE__,
                              "Table -> Table column count mismatch!");

    // The former table stays whole for references taken before.
    ::Data::Table target = m_table.Clone(false);
    // The held table changes before the rows are copied, so if a cell fails below, m_table is
    // already the clone with the rows added so far.
    m_table = target;
    ::Data::Interfaces::ITable& into = *target.GetInterface();

    // Result columns paired once with the held column of the same name.
    std::vector<std::pair<::Data::Interfaces::IColumn*, ::Data::Interfaces::IColumn*>> pairs;
    // This list must outlive the row loop: it holds the references behind the raw column pointers
    // stored in pairs.
    const std::vector<Core::Ptr<::Data::Interfaces::IColumn>> columns = result.GetColumns();
    for (const Core::Ptr<::Data::Interfaces::IColumn>& column : columns) {
        const char* name = column->GetName();
        // If two result columns share a name, such as "id" from both sides of a join, both pair
        // with the same held column and the later one is written last.
        if (name != nullptr && into.HasColumn(name))
            pairs.emplace_back(column.GetRaw(), into.GetColumn(name, nullptr));
    }

    for (std::int64_t index = 0; index < rowCount; ++index) {
        ::Data::Interfaces::IRow* row = into.AddRow();
        if (row == nullptr)
            throw std::runtime_error("Error while setting cell value");
        for (const auto& [from, to] : pairs) {
            ::Data::Variant value;
            if (!source.GetValue(index, from, &value, nullptr) || !row->SetValue(to, &value, nullptr))
                throw std::runtime_error("Error while setting cell value");
        }
        // Done after the cells are set, so that UpdateChangedRows does not send rows back that
        // were just loaded.
        if (clearChanged)
            row->SetModified(false);
    }
}

} // namespace ZR::Database::impl
