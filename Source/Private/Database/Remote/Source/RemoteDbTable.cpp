/*
 * Turns table operations into SQL text of the chosen dialect and exchanges it with a database
 * service. Writes only append to m_statements, and nothing reaches the server until ExecuteBatch
 * sends the list as one request. Reads skip that queue and wait for their answer at once, so they
 * do not see writes that are still queued. ReadResult takes its rows from an answer image, a
 * SQLite database held in memory, while Count takes a table object straight from the task.
 */
#include <ZR/Database/Remote/Internal/RemoteDbTableImpl.h>

#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/Remote/Internal/RemoteQuery.h>
#include <ZR/Database/Sqlite/Internal/SqliteQuery.h>

#include <ZR/Data/FilterImpl.h>

#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Row.h>

#include <stdexcept>
#include <utility>

namespace ZR::Database::impl {

namespace {

constexpr const char* LoadCustomName = "ZR::Database::impl::RemoteDbTableImpl::LoadCustom";

std::unique_ptr<ZR::Data::Sql::SqlStatements> NewDialect(DatabaseType type) {
    return std::unique_ptr<ZR::Data::Sql::SqlStatements>(CreateSqlStatements(static_cast<std::int32_t>(type)));
}

const Core::Ptr<::Data::Interfaces::ITable>& Required(const ::Data::Table& table) {
    if (table.GetInterface().IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::ITable>());
    return table.GetInterface();
}

// A count may arrive as text or as a number. Text must be digits to its end: "12" gives 12, while
// "12a" stops stoull after 2 of 3 characters and throws, and an empty text makes stoull itself
// throw.
std::uint64_t CountOf(const ::Data::Variant& value) {
    if (value.GetType() == ::Data::Structures::ValueType::String) {
        const std::string text = value.GetString();
        std::size_t used = 0;
        const unsigned long long count = std::stoull(text, &used);
        if (used != text.size())
            throw std::runtime_error("Count is not a number: " + text);
        return count;
    }
    return static_cast<std::uint64_t>(value.ToInt64());
}

} // namespace

// Works in place, one named column at a time. Names the table does not have are skipped, so a
// caller may pass the date-time columns of a wider layer than the result holds. What a text means
// is left to `read`, whose Null result is stored like any other value.
void ConvertDateTimeTexts(::Data::Table& table, const std::vector<std::string>& names,
                          ::Data::Variant (*read)(const std::string& text)) {
    ::Data::Interfaces::ITable& rows = *Required(table);
    const std::int64_t count = rows.GetRowCount();
    for (const std::string& name : names) {
        if (!rows.HasColumn(name.c_str()))
            continue;
        ::Data::Interfaces::IColumn* column = rows.GetColumn(name.c_str(), nullptr);
        if (column == nullptr)
            continue;
        // The column changes its type before its cells do, because the loop then stores date-time
        // values in it. Cells that are not text, Null among them, are left as they are.
        column->SetValueType(static_cast<std::int32_t>(::Data::Structures::ValueType::DateTime));
        for (std::int64_t i = 0; i < count; ++i) {
            ::Data::Variant value;
            if (!rows.GetValue(i, column, &value, nullptr) || value.GetType() != ::Data::Structures::ValueType::String)
                continue;
            const ::Data::Variant time = read(value.GetString());
            ::Data::Interfaces::IRow* row = rows.GetRow(i, nullptr);
            if (row == nullptr || !row->SetValue(column, &time, nullptr))
                throw std::runtime_error("Error while setting cell value");
            // Storing the converted value is not an edit by the user, so the row must not count as
            // modified afterwards.
            row->SetModified(false);
        }
    }
}

void ReadDateTimeTexts(::Data::Table& table, const std::vector<std::string>& names) {
    ConvertDateTimeTexts(table, names, [](const std::string& written) {
        // PostgreSQL's ISO style puts a blank between date and time.
        std::string text = written;
        // "2019-01-01 10:00:00" has its blank at index 10 and becomes "2019-01-01T10:00:00". A
        // date alone has 10 characters, so it has no index 10 to look at and passes unchanged.
        if (text.size() > 10 && text[10] == ' ')
            text[10] = 'T';
        Core::Ptr<::Data::Interfaces::IDateTime> time;
        Core::Ptr<Core::IErrorCode> error;
        // A text that cannot be read ends as an empty value instead of an exception, so one odd
        // cell does not stop the whole load.
        if (Data_CreateDateTimeFromIso8601(text.c_str(), time.GetAddressOf(), error.GetAddressOf()) && !time.IsEmpty())
            return ::Data::Variant(time);
        return ::Data::Variant();
    });
}

RemoteDbTableImpl::RemoteDbTableImpl(DatabaseType databaseType, ::Data::Table table, Client client,
                                     const std::string& databaseName)
    : DbTableBaseImpl(std::move(table)), m_client(std::move(client)), m_databaseType(databaseType),
      m_databaseName(databaseName) {
    SetDialect(NewDialect(databaseType));
}

RemoteDbTableImpl::RemoteDbTableImpl(DatabaseType databaseType, ::Data::Table table, const std::string& schema,
                                     Client client, const std::string& databaseName)
    : DbTableBaseImpl(std::move(table), schema), m_client(std::move(client)), m_databaseType(databaseType),
      m_databaseName(databaseName) {
    SetDialect(NewDialect(databaseType));
}

RemoteDbTableImpl::RemoteDbTableImpl(DatabaseType databaseType, const TableInfo& info, Client client,
                                     const std::string& databaseName, std::vector<std::string> dateTimeColumns)
    : DbTableBaseImpl(::Data::Table(Core::Ptr<::Data::Interfaces::ITable>()), info), m_client(std::move(client)),
      m_databaseType(databaseType), m_databaseName(databaseName), m_dateTimeColumns(std::move(dateTimeColumns)) {
    // The dialect has to be set before FromTable, which builds its select with it. FromTable sends
    // a request and waits, so this constructor blocks and throws when the table cannot be read.
    SetDialect(NewDialect(databaseType));
    SetHeldTable(FromTable());
}

RemoteDbTableImpl::~RemoteDbTableImpl() = default;

// The SQL text is complete when it is queued, so changes made to a row after the call do not reach
// the statement. The second member, the result name, stays empty because a write has no rows to
// read back.
void RemoteDbTableImpl::Add(std::string query) { m_statements.push_back(Statement{std::move(query), std::string()}); }

void RemoteDbTableImpl::DropTable() { Add(Dialect().DropTableSql(GetInfo())); }

void RemoteDbTableImpl::CreateTable() { Add(Dialect().CreateTableSql(Required(HeldTable()), GetInfo())); }

void RemoteDbTableImpl::CreateSpatialIndex(const std::string& column) {
    Add(Dialect().CreateSpatialIndexSql(GetInfo(), column));
}

void RemoteDbTableImpl::CreateIndex(const std::string& column) { Add(Dialect().CreateIndexSql(GetInfo(), column)); }

void RemoteDbTableImpl::UpdateRow(::Data::Row row) {
    Add(Dialect().UpdateTableSql(Required(HeldTable()), row.GetInterface(), GetInfo()));
}

void RemoteDbTableImpl::InsertRow(::Data::Row row) {
    Add(Dialect().InsertTableSql(Required(HeldTable()), row.GetInterface(), GetInfo()));
}

void RemoteDbTableImpl::DeleteRow(::Data::Row row) { Add(Dialect().DeleteByIdSql(row.GetInterface(), GetInfo())); }

void RemoteDbTableImpl::DeleteAllRows() { Add(Dialect().DeleteAllSql(GetInfo())); }

::Data::Table RemoteDbTableImpl::ReadResult(const std::string& sql) {
    // The statement's name becomes the name of the result table in the answer, so "Result" here
    // must match the select below.
    const std::vector<Statement> sent{Statement{sql, "Result"}};
    const AnswerImage image = AnswerImage::FromTask(m_client.ExecuteReadQueriesAsync(m_databaseName, sent));
    // The status table is checked first: a failed statement is reported with its message before
    // its rows are looked for.
    Helpers::HandleErrors(GetInfo().TableName, image.GetHandle(), sent);
    ::Data::Table table = Helpers::ExecuteQuery("SELECT * FROM Result", image.GetHandle(), true);
    ReadDateTimeTexts(table, m_dateTimeColumns);
    return table;
}

void RemoteDbTableImpl::LoadCustom(const std::string& sql) { LoadResult(ReadResult(sql), LoadCustomName, false, true); }

std::uint64_t RemoteDbTableImpl::Count() {
    // A filter without condition: every row.
    const ZR::Api::Data::Filter none(Core::MakeObject<ZR::Data::impl::FilterImpl>("", 0, ::Data::Variant()));
    const std::string sql = Dialect().SelectCountSql(GetInfo(), none);
    const ::Data::Variant result = AwaitServiceTask(m_client.QueryAsync(m_databaseName, sql));
    Core::Ptr<Core::IObject> object =
        result.GetKind() == ::Data::Structures::ValueKind::Reference ? result.ToObject() : Core::Ptr<Core::IObject>();
    // A cast of a null pointer gives null, so a result that is no object and an object that is no
    // table both end in the throw below.
    auto* table = dynamic_cast<::Data::Interfaces::ITable*>(object.GetRaw());
    if (table == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::ITable>());
    const ::Data::Table rows{Core::Ptr<::Data::Interfaces::ITable>(table)};
    if (rows.GetRowCount() == 0 || table->GetColumnCount() == 0)
        throw std::runtime_error("Count returned no rows");
    return CountOf(rows.GetRow(0).GetValueAt(0));
}

void RemoteDbTableImpl::ExecuteBatch() {
    const AnswerImage image = AnswerImage::FromTask(m_client.ExecuteWriteQueriesAsync(m_databaseName, m_statements));
    // Failures are matched to statements by position, so the list may be cleared only after this
    // check.
    Helpers::HandleErrors(GetInfo().TableName, image.GetHandle(), m_statements);
    m_statements.clear();
}

::Data::Table RemoteDbTableImpl::FromTable() {
    ::Data::Table table = ReadResult(Dialect().SelectAllSql(GetInfo(), 0, 1));
    ::Data::Interfaces::ITable& target = *Required(table);
    // The select asked for one row at most, enough to learn the columns. The name and the key
    // column do not come with the answer and are set from the table description.
    target.SetName(GetInfo().TableName.c_str(), nullptr);
    target.SetKeyColumnName(GetInfo().IdColumn.c_str(), nullptr);
    return table;
}

} // namespace ZR::Database::impl
