/*
 * Serves a spatio-temporal database through a service client. Statements are sent in batches, and
 * the service answers a batch with an SQLite image that Answer opens and queries in memory. Init
 * reads the tables and the largest keys in one request and files the results in m_prefetched,
 * where ReadTable and MaxKey look before they ask the service. WriteChanges sends a save as one
 * transaction, followed in the same request by the reads that refill m_prefetched. m_tables,
 * filled while opening, decides which tables can be read or written afterwards.
 */
#include "RemoteSpatioTemporalDatabaseImpl.h"

#include <ZR/Data/SQLite/SQLiteImpl.h>
#include <ZR/Data/SQLite/SQLiteStatementImpl.h>
#include <ZR/Data/Sql/SqlLiteral.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/TypeName.h>
#include <Data/Array.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Platform/Fatal.h>
#include <Platform/Http/Url.h>
#include <Platform/UrlRedaction.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace ZR::Data::SpatioTemporal::impl {

namespace {

using ::Data::Variant;
using ::Data::Structures::ValueType;
using ZR::Api::Services::DdaStatement;
using ZR::Data::SQLite::impl::SQLiteImpl;
using ZR::Data::SQLite::impl::SQLiteStatementImpl;

constexpr const char* ClassName = "ZR::Data::SpatioTemporal::impl::RemoteSpatioTemporalDatabaseImpl";
// Streams per query of the latest observations: well below SQLite's limit of 500
// members of one compound SELECT.
constexpr std::size_t StreamsPerQuery = 400;
// UNION ALL keeps the rows of every member as they are; a plain UNION would merge equal rows.
constexpr const char* UnionAll = "\nUNION ALL\n";

// A null object and a null text both give the empty string, so callers can pass on what they got
// without a check. The length is used, so a zero byte does not cut the text.
std::string TextOf(::Data::Interfaces::IString* text) {
    const char* utf8 = text != nullptr ? text->GetUtf8() : nullptr;
    return utf8 != nullptr ? std::string(utf8, text->GetLength()) : std::string();
}

// The one way a value enters SQL text: quotes doubled, a zero byte or a non-finite
// number refused, numbers in their shortest round-trip form. Date-times and JSON
// documents are written as the SQLite store binds them: ISO 8601 text, the
// document's text (an empty document as NULL).
std::string Literal(const Variant& value) {
    // Starts as a copy and is replaced for date-times and JSON documents only. Arrays leave the
    // switch through their own hex literal, and the remaining types reach ToSqlLiteral unchanged.
    Variant plain = value;
    switch (value.GetType()) {
    case ValueType::DateTime: {
        // The type alone does not promise an object, so a date-time without one is written as NULL
        // instead of being dereferenced.
        if (value.GetDateTime() == nullptr)
            return "NULL";
        Core::Ptr<::Data::Interfaces::IString> text;
        value.GetDateTime()->ToIso8601(text.GetAddressOf());
        plain = Variant::FromString(TextOf(text.GetRaw()));
        break;
    }
    case ValueType::JsonDocument: {
        if (value.GetJsonDocument() == nullptr)
            return "NULL";
        const Core::Ptr<::Data::Interfaces::IString> text(value.GetJsonDocument()->GetText());
        const std::string content = TextOf(text.GetRaw());
        if (content.empty())
            return "NULL";
        plain = Variant::FromString(content);
        break;
    }
    case ValueType::Array: return Sql::ToHexBlobLiteral(value);
    default: break;
    }
    Sql::SqlLiteral literal = Sql::ToSqlLiteral(plain);
    // Throwing on a refused value stops the statement from being built. WriteChanges completes its
    // batch before it sends anything, so one bad cell means that nothing of the save is sent.
    if (literal.Error)
        throw std::runtime_error(std::string(literal.Error->GetMessage(), literal.Error->GetLength()));
    return literal.Text;
}

// A key cell as an integer literal; an empty cell stays NULL.
std::string KeyLiteral(const Variant& value) {
    // Caught before KeyNumber, which is meant for cells that hold a number. In a condition, "=
    // NULL" is true for no row, so a query by an empty key finds nothing.
    if (value.GetType() == ValueType::Null || value.GetType() == ValueType::Unknown)
        return "NULL";
    return Literal(Variant(KeyNumber(value)));
}

std::string IntegerLiteral(std::int64_t value) { return Literal(Variant(value)); }

// Waits for a client task and gives its result, or throws. There are three kinds of failure: no
// task at all, an error object as the result, and a task marked as failed. The result is examined
// first, so its message is preferred to the one of the task.
Variant Await(const Core::Ptr<Platform::Interfaces::IAsyncTask>& raw) {
    if (raw.IsEmpty())
        throw std::runtime_error("Request failed");
    const Platform::Threading::AsyncTask task(raw);
    // The client delivers its results through this thread's alertable waits.
    task.WaitAlertable(true);
    const Variant result = task.GetResult();
    if (result.GetType() == ValueType::ErrorCode && result.GetObject() != nullptr)
        throw std::runtime_error(std::string(result.ToErrorCode().GetMessage()));
    if (task.IsFailed()) {
        const std::string message = task.GetErrorMessage();
        throw std::runtime_error(message.empty() ? "Request failed" : message);
    }
    return result;
}

// Builds the client's form of a batch: the query is the first part of a pair and the result name
// the second. The service stores the rows of a query under that name in its image, from where
// QueryAll and Execute select them; statements that return no rows carry an empty name.
Core::Ptr<::Data::Interfaces::IVariantPairList> PairList(const std::vector<DdaStatement>& batch) {
    Core::Ptr<::Data::Interfaces::IVariantPairList> list;
    Core::CallChecked([&](Core::IErrorCode** error) { return Data_CreateVariantPairList(list.GetAddressOf(), error); });
    for (const DdaStatement& statement : batch) {
        const Variant query = Variant::FromString(statement.Query);
        const Variant name = Variant::FromString(statement.ResultName);
        Core::CallChecked([&](Core::IErrorCode** error) { return list->Add(&query, &name, error); });
    }
    return list;
}

// The answer of a batch: the service's bytes opened read-only in memory (defensive,
// as every connection of the SQLite module), the bytes kept for as long as it is open.
struct Answer {
    ::Data::Array Bytes;
    // Declared after Bytes and therefore destroyed before it. In the other order the memory would
    // be freed while the database opened on it still exists.
    Core::Ptr<SQLiteImpl> Db;
    // By statement position.
    std::vector<RemoteSpatioTemporalDatabaseImpl::StatementStatus> Statuses;

    // Takes the number of statements sent, because the status rows are matched to them by index
    // and may be incomplete or out of order.
    Answer(const Variant& result, std::size_t statements) {
        if (result.GetType() != ValueType::Array || result.GetObject() == nullptr)
            throw std::runtime_error("The service answered a batch without a database image");
        Bytes = result.ToArray();
        Db = Core::MakeObject<SQLiteImpl>(const_cast<void*>(Bytes.GetData()), static_cast<std::size_t>(Bytes.GetSize()),
                                          true);
        Statuses.resize(statements);
        std::vector<bool> seen(statements, false);
        const ::Data::Table table = Select("SELECT * FROM __RESULTSTATUS");
        for (const Core::Ptr<::Data::Interfaces::IRow>& row : table.GetRows()) {
            const Variant index = CellOf(*row, "Index");
            const Variant succeeded = CellOf(*row, "Succeeded");
            const Variant error = CellOf(*row, "Error");
            // An index that is no number becomes -1 and is dropped together with those out of
            // range: for 3 statements, 2 is accepted and 3 is skipped.
            const std::int64_t at = index.IsNumeric() ? KeyNumber(index) : -1;
            if (at < 0 || static_cast<std::size_t>(at) >= statements)
                continue;
            seen[static_cast<std::size_t>(at)] = true;
            // A cell that is not numeric counts as a failure, so success has to be stated by the
            // service.
            Statuses[static_cast<std::size_t>(at)].Succeeded = succeeded.IsNumeric() && KeyNumber(succeeded) != 0;
            Statuses[static_cast<std::size_t>(at)].Error =
                error.GetType() == ValueType::String ? std::string(error.as_string_view()) : std::string();
        }
        // A statement the service did not report on did not run.
        for (std::size_t i = 0; i < statements; ++i)
            if (!seen[i])
                Statuses[i].Error = "The service did not report on the statement";
    }

    ::Data::Table Select(const std::string& sql) const {
        // Runs on the image in memory and sends no request.
        return Core::MakeObject<SQLiteStatementImpl>(Db, sql, false)->Execute2();
    }
};

// The reads of the working set; names from the fixed table layouts.
std::string ReadSql(const TableSpec& spec) {
    // Of the observations a single row is read, since the Select methods fetch them on demand; the
    // other tables are read whole. The text is also the key in m_prefetched, so Init, WriteChanges
    // and ReadTable have to build it through this function to find each other's results.
    return std::string("SELECT * FROM ") + spec.Name + (spec.Kind == Entity::Observations ? " LIMIT 1" : "");
}

// The alias names the result column after the key, and MaxKey reads the cell by that name. On a
// table without rows, MAX still gives one row, holding NULL.
std::string MaxKeySql(const TableSpec& spec) {
    const std::string key = spec.Key;
    return "SELECT MAX(" + key + ") as " + key + " FROM " + spec.Name;
}

// Observations and Locations take their counters from the store, the others from
// their rows.
bool CountsInStore(Entity entity) { return entity == Entity::Observations || entity == Entity::Locations; }

Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices> CreateClient(const std::string& address) {
    Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices> client;
    Core::Ptr<Core::IErrorCode> error;
    // A call that reports success but leaves the client empty is treated as a failure too.
    if (!ZRCore_CreateDirectDatabaseAccessServiceClient(address.c_str(), client.GetAddressOf(), error.GetAddressOf()) ||
        client.IsEmpty())
        throw std::runtime_error(error ? std::string(error->GetMessage(), error->GetLength())
                                       : std::string("Request failed"));
    return client;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Rows of a compound query in batches, appended to one table; rows without an
// observation are dropped when asked.
::Data::Table Appended(std::optional<::Data::Table>& result, const ::Data::Table& rows, bool dropEmpty) {
    // The first batch supplies the columns; its rows are then added below like those of later
    // batches.
    if (!result)
        result = rows.Clone(false);
    std::vector<Core::Ptr<::Data::Interfaces::IRow>> kept;
    for (const Core::Ptr<::Data::Interfaces::IRow>& row : rows.GetRows()) {
        // A row whose ObservationId is NULL stands for a stream without an observation.
        const ValueType type = CellOf(*row, "ObservationId").GetType();
        if (!dropEmpty || (type != ValueType::Null && type != ValueType::Unknown))
            kept.push_back(row);
    }
    result->AddRows(kept);
    return *result;
}

} // namespace

RemoteSpatioTemporalDatabaseImpl::RemoteSpatioTemporalDatabaseImpl(std::string_view url,
                                                                   ::Data::Interfaces::ISecureString* apiKey,
                                                                   bool writable)
    : m_readOnly(!writable) {
    // Credentials in the address never reach a message.
    const std::string shown = Platform::Logger::RedactUrls(url);
    const Platform::Network::Url parsed(url);
    const char* path = parsed->GetPath();
    // An address that ends in "/dda" carries no database name, so it is refused before the name is
    // looked for.
    if (EndsWith(path != nullptr ? path : "", "/dda"))
        Platform::Logger::Fatal(
            ClassName, __FILE__, __LINE__,
            "Invalid url provided. This function expects legacy URL with database name included within "
            "the endpoint! You provided: " +
                shown,
            Platform::Logger::StackTrace::Omitted);
    const std::string full = parsed.ToString();
    const std::string marker = "/databases/";
    // The first marker splits the address: one ending in "/api/databases/db1/" gives the client
    // everything up to "/api" and m_database "db1". The code after the check relies on Fatal not
    // returning, since the cuts below make no sense when the marker was not found.
    const std::size_t at = full.find(marker);
    if (at == std::string::npos)
        Platform::Logger::Fatal(ClassName, __FILE__, __LINE__,
                                "Url does not contain 'databases' part. You provided: " + shown,
                                Platform::Logger::StackTrace::Omitted);
    std::string name = full.substr(at + marker.size());
    // Slashes on both sides are removed, so "//db1/" gives "db1", and a name made of slashes only
    // becomes empty.
    const std::size_t first = name.find_first_not_of('/');
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    m_database = std::move(name);
    m_client = CreateClient(full.substr(0, at));
    // Has to happen before Init, which already sends a request. Without a key the client is used
    // as it was created.
    if (apiKey != nullptr)
        Core::CallChecked([&](Core::IErrorCode** error) { m_client->SetApiKey(apiKey, error); });
    Init();
}

// Uses a client that is already set up, so no address is split and no key is set. Init sends its
// request here as well, and construction fails when a required table cannot be read.
RemoteSpatioTemporalDatabaseImpl::RemoteSpatioTemporalDatabaseImpl(
    Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices> client, std::string database, bool writable)
    : m_client(std::move(client)), m_database(std::move(database)), m_readOnly(!writable) {
    Init();
}

RemoteSpatioTemporalDatabaseImpl::~RemoteSpatioTemporalDatabaseImpl() = default;

void RemoteSpatioTemporalDatabaseImpl::Init() {
    // The six tables and the largest stored keys in one request.
    std::vector<std::string> queries;
    // The table reads come first, in the order of the entities, so results[i] below belongs to
    // entity i. The queries for the largest keys follow behind them.
    for (std::size_t i = 0; i < EntityCount; ++i)
        queries.push_back(ReadSql(Spec(static_cast<Entity>(i))));
    for (std::size_t i = 0; i < EntityCount; ++i)
        if (CountsInStore(static_cast<Entity>(i)))
            queries.push_back(MaxKeySql(Spec(static_cast<Entity>(i))));
    std::vector<Result> results = QueryAll(queries);
    for (std::size_t i = 0; i < EntityCount; ++i) {
        const TableSpec& spec = Spec(static_cast<Entity>(i));
        // A table counts as present when its read succeeded. ObjectLocations alone may fail, which
        // leaves it out of m_tables; for another table the service's message ends the opening.
        if (results[i].Table) {
            m_tables.insert(spec.Name);
        } else if (spec.Kind != Entity::ObjectLocations) {
            throw std::runtime_error(results[i].Error);
        } else {
            Platform::Logger::LogRecord(Platform::Logger::LevelWarn, ClassName, __FILE__, __LINE__,
                                        "Remote spatio temporal database (%s) does not contains 'ObjectLocations' "
                                        "table. Migrate database ASAP. Application will continue working with old "
                                        "version for now but functionality will be limited!",
                                        m_database);
        }
    }
    // Filed under the text of the query, failures included. The loop above still needs the
    // results, so they are moved only now.
    for (std::size_t i = 0; i < queries.size(); ++i)
        m_prefetched[queries[i]] = std::move(results[i]);
    WorkingSet().Open();
    // Set after Open, because until then ReadTable answers a missing table with none and
    // afterwards it throws. What Open did not use is dropped next, so that a later read cannot
    // receive rows from the time of opening.
    m_opened = true;
    m_prefetched.clear();
}

// Gives one Result per query in the order asked, with either a table or an error text, so one
// failed query does not hide the others. Throws when the request as a whole fails.
std::vector<RemoteSpatioTemporalDatabaseImpl::Result>
RemoteSpatioTemporalDatabaseImpl::QueryAll(const std::vector<std::string>& queries) {
    std::vector<DdaStatement> batch;
    // The position makes the names distinct, "Result0", "Result1" and so on; each is the table of
    // the image that holds the rows of that query.
    for (std::size_t i = 0; i < queries.size(); ++i)
        batch.push_back({queries[i], "Result" + std::to_string(i)});
    const Core::Ptr<::Data::Interfaces::IVariantPairList> list = PairList(batch);
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::CallChecked([&](Core::IErrorCode** error) {
        m_client->QueryMultipleAsync(m_database.c_str(), list.GetRaw(), task.GetAddressOf(), error);
    });
    const Answer answer(Await(task), batch.size());
    std::vector<Result> results(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (!answer.Statuses[i].Succeeded) {
            // Some text is put in even when the service gave none, because callers throw it as
            // their message.
            results[i].Error = answer.Statuses[i].Error.empty() ? "Request failed" : answer.Statuses[i].Error;
            continue;
        }
        results[i].Table = answer.Select("SELECT * FROM " + Sql::QuoteIdentifier(batch[i].ResultName));
    }
    return results;
}

::Data::Table RemoteSpatioTemporalDatabaseImpl::Query(const std::string& sql) {
    // Sends a batch of one and turns its error into an exception. Each call costs a request, which
    // is why reads that belong together go through QueryAll.
    std::vector<Result> results = QueryAll({sql});
    if (!results.front().Table)
        throw std::runtime_error(results.front().Error);
    return *results.front().Table;
}

// Gives a stored result out once: it is moved out and erased, so the next call for the same text
// finds nothing and the caller asks the service again. A stored failure is thrown here, at the
// time its table is wanted.
std::optional<::Data::Table> RemoteSpatioTemporalDatabaseImpl::Prefetched(const std::string& sql) {
    const auto found = m_prefetched.find(sql);
    if (found == m_prefetched.end())
        return std::nullopt;
    Result result = std::move(found->second);
    m_prefetched.erase(found);
    if (!result.Table)
        throw std::runtime_error(result.Error);
    return result.Table;
}

std::optional<::Data::Table> RemoteSpatioTemporalDatabaseImpl::ReadTable(const TableSpec& spec) {
    // At opening a missing table is none; the working set then keeps it in memory.
    if (!m_opened && m_tables.count(spec.Name) == 0)
        return std::nullopt;
    // Tables are never created on the service: one missing at opening stays missing.
    if (m_tables.count(spec.Name) == 0)
        throw std::runtime_error("Function not implemented");
    // Must equal the text under which Init or Execute filed the result; a difference in a single
    // character would cost another request.
    const std::string sql = ReadSql(spec);
    if (std::optional<::Data::Table> table = Prefetched(sql))
        return table;
    return Query(sql);
}

// Sends nothing and answers false whatever the table.
bool RemoteSpatioTemporalDatabaseImpl::CreateTable(const TableSpec&) { return false; }

// Gives none in three cases: the table was missing at opening, no row came back, or the table is
// empty and its maximum is NULL.
std::optional<std::int64_t> RemoteSpatioTemporalDatabaseImpl::MaxKey(const TableSpec& spec) {
    if (m_tables.count(spec.Name) == 0)
        return std::nullopt;
    const std::string sql = MaxKeySql(spec);
    // After opening or a save the answer is usually waiting here; only without one is a request
    // sent.
    std::optional<::Data::Table> result = Prefetched(sql);
    if (!result)
        result = Query(sql);
    if (result->GetRowCount() == 0)
        return std::nullopt;
    const Variant value = CellOf(*result->GetRow(0).GetInterface(), spec.Key);
    if (value.GetType() == ValueType::Null)
        return std::nullopt;
    return KeyNumber(value);
}

::Data::Table RemoteSpatioTemporalDatabaseImpl::SelectObservations(const ObservationQuery& query) {
    std::string sql = "SELECT * FROM Observations";
    const char* connector = " WHERE";
    // The first condition is joined by WHERE and the following ones by AND, so the filters can be
    // combined freely: stream 5 from time 100 gives " WHERE DatastreamId = 5 AND ObservedTimestamp
    // >= 100".
    auto condition = [&](const char* text, const std::string& literal) {
        sql.append(connector).append(text).append(literal);
        connector = " AND";
    };
    if (query.DatastreamId)
        condition(" DatastreamId = ", KeyLiteral(*query.DatastreamId));
    if (query.LocationId)
        condition(" LocationId = ", KeyLiteral(*query.LocationId));
    // Both ends of the time range are inclusive, so an observation exactly at From or To is
    // returned.
    if (query.From)
        condition(" ObservedTimestamp >= ", IntegerLiteral(*query.From));
    if (query.To)
        condition(" ObservedTimestamp <= ", IntegerLiteral(*query.To));
    sql += " ORDER BY ObservedTimestamp DESC";
    // Zero or a negative number means no limit. The rows are sorted from the newest down, so a
    // limit keeps the newest ones.
    if (query.Limit > 0)
        sql += " LIMIT " + IntegerLiteral(query.Limit);
    ::Data::Table result = Query(sql);
    NameResult(result, "Observations");
    return result;
}

::Data::Table
RemoteSpatioTemporalDatabaseImpl::SelectLatestObservations(const std::optional<::Data::Variant>& locationId) {
    ::Data::Table result = Query(
        LatestObservationsSql(locationId ? "WHERE LocationId = " + KeyLiteral(*locationId) : "GROUP BY DatastreamId"));
    NameResult(result, "LatestObservations");
    return result;
}

::Data::Table
RemoteSpatioTemporalDatabaseImpl::SelectLatestObservationsOfStreams(const std::vector<::Data::Variant>& datastreamIds) {
    std::optional<::Data::Table> result;
    // One request per block of streams: 900 ids give the positions 0 to 399, 400 to 799 and 800 to
    // 899.
    for (std::size_t start = 0; start < datastreamIds.size(); start += StreamsPerQuery) {
        const std::size_t end = std::min(datastreamIds.size(), start + StreamsPerQuery);
        std::string sql;
        for (std::size_t i = start; i < end; ++i)
            sql.append(i == start ? "" : UnionAll)
                .append(LatestObservationsSql("WHERE DatastreamId = " + KeyLiteral(datastreamIds[i])));
        // Rows without an observation are kept here, unlike in SelectNewestObservationOfEach.
        Appended(result, Query(sql), false);
    }
    // Without ids no request was sent, and the answer is a default table under the usual name.
    if (!result)
        result = ::Data::Table();
    NameResult(*result, "LatestObservations");
    return *result;
}

::Data::Table
RemoteSpatioTemporalDatabaseImpl::SelectNewestObservationOfEach(const std::vector<std::int64_t>& datastreamIds,
                                                                const ::Data::Table& columns) {
    std::optional<::Data::Table> result;
    for (std::size_t start = 0; start < datastreamIds.size(); start += StreamsPerQuery) {
        const std::size_t end = std::min(datastreamIds.size(), start + StreamsPerQuery);
        // The members below are wrapped in an outer SELECT, because SQLite accepts ORDER BY and
        // LIMIT only at the end of a compound query and not on its single members.
        std::string sql;
        // The newest row of each stream; a stream without observations gives none.
        for (std::size_t i = start; i < end; ++i)
            sql.append(i == start ? "" : UnionAll)
                .append("SELECT * FROM (SELECT * FROM Observations WHERE DatastreamId = " +
                        IntegerLiteral(datastreamIds[i]) + " ORDER BY ObservedTimestamp DESC LIMIT 1)");
        const ::Data::Table rows = Query(sql);
        // A block without rows is passed over, so the first block that has some supplies the
        // columns.
        if (rows.GetRowCount() != 0)
            Appended(result, rows, true);
    }
    // With no observation at all, the given table supplies the columns, so callers can rely on the
    // layout even when there are no rows.
    if (!result || result->GetRowCount() == 0)
        result = columns.Clone(false);
    NameResult(*result, "Observations");
    return *result;
}

void RemoteSpatioTemporalDatabaseImpl::WriteChanges(const SaveSet& changes) {
    // A table missing at opening holds no stored row to delete, and nothing can be
    // written to it.
    auto missing = [this](const TableChanges& table) { return m_tables.count(table.Spec->Name) == 0; };
    // Checked for all tables before a statement is built, so a save that could be stored only in
    // part sends nothing.
    for (const TableChanges& table : changes)
        if (missing(table) && (!table.Updated.empty() || !table.Inserted.empty() ||
                               (table.NewObservations != nullptr && !table.NewObservations->empty())))
            throw std::runtime_error("Function not implemented");

    // Results kept from before describe the store without these changes; Execute files new ones.
    m_prefetched.clear();
    // One transaction for the whole save: the service runs all of it or, when a
    // statement fails, none of it.
    std::vector<DdaStatement> batch;
    // Runs parallel to batch, one label per statement, because LogErrors pairs them by position.
    // Whatever is appended to one has to be appended to the other, which add does for the writes.
    std::vector<StatementLabel> labels;
    auto add = [&](std::string sql, const char* operation, const char* table) {
        batch.push_back({std::move(sql), ""});
        labels.push_back({operation, table});
    };
    add("BEGIN TRANSACTION;", "BEGIN TRANSACTION", m_database.c_str());
    for (const TableChanges& changed : changes) {
        if (changed.IsEmpty() || missing(changed))
            continue;
        const TableSpec& spec = *changed.Spec;
        const std::string table = Sql::QuoteIdentifier(spec.Name);
        const std::string key = Sql::QuoteIdentifier(spec.Key);
        // Within a table, deletes go first, then updates, then inserts, so a key can be deleted
        // and inserted again in one save without a collision.
        for (const std::int64_t id : changed.DeletedKeys)
            add("DELETE FROM " + table + " WHERE " + key + " = " + IntegerLiteral(id) + ";", "DELETE", spec.Name);
        for (const RowPtr& row : changed.Updated) {
            std::string assignments;
            // The key is left out of the assignments and used in the condition instead, so an
            // update cannot change it.
            for (const ColumnSpec& column : spec.Columns)
                if (std::string_view(column.Name) != spec.Key)
                    assignments.append(assignments.empty() ? "" : ", ")
                        .append(Sql::QuoteIdentifier(column.Name))
                        .append(" = ")
                        .append(Literal(CellOf(*row, column.Name)));
            add("UPDATE " + table + " SET " + assignments + " WHERE " + key + " = " +
                    KeyLiteral(CellOf(*row, spec.Key)) + ";",
                "UPDATE", spec.Name);
        }
        // Names here and values below both follow spec.Columns, which lines them up by position.
        std::string names;
        for (const ColumnSpec& column : spec.Columns)
            names.append(names.empty() ? "" : ", ").append(Sql::QuoteIdentifier(column.Name));
        const std::string insert = "INSERT INTO " + table + " (" + names + ") VALUES (";
        for (const RowPtr& row : changed.Inserted) {
            std::string values;
            for (const ColumnSpec& column : spec.Columns)
                values.append(values.empty() ? "" : ", ").append(Literal(CellOf(*row, column.Name)));
            add(insert + values + ");", "INSERT", spec.Name);
        }
        // New observations come as plain records, and their six values are written in a fixed
        // order. The columns in the specification have to be in that same order, or values would
        // land in the wrong ones.
        if (changed.NewObservations != nullptr)
            for (const ObservationRecord& record : *changed.NewObservations)
                add(insert + IntegerLiteral(record.ObservationId) + ", " + IntegerLiteral(record.DatastreamId) + ", " +
                        IntegerLiteral(record.LocationId) + ", " + IntegerLiteral(record.ObservedTimestamp) + ", " +
                        Literal(Variant(record.ObservedValue)) + ", " + IntegerLiteral(record.Inserted) + ");",
                    "INSERT", spec.Name);
    }
    add("COMMIT;", "COMMIT", m_database.c_str());
    // Marks where the transaction ends. Two inserts make BEGIN, INSERT, INSERT and COMMIT, so
    // writes is 4 and the first read stands at position 4.
    const std::size_t writes = batch.size();
    // The tables that get new rows are read again after the save: asked in the same
    // request, after the transaction.
    std::vector<std::string> reloads;
    for (const TableChanges& changed : changes) {
        // Tables with only updates or deletes are not read again.
        if (missing(changed) ||
            (changed.Inserted.empty() && (changed.NewObservations == nullptr || changed.NewObservations->empty())))
            continue;
        reloads.push_back(ReadSql(*changed.Spec));
        if (CountsInStore(changed.Spec->Kind))
            reloads.push_back(MaxKeySql(*changed.Spec));
    }
    // Built by the same functions that ReadTable and MaxKey use, so the results are found by their
    // text later. These statements need a name, since their rows are selected from the image.
    for (std::size_t i = 0; i < reloads.size(); ++i) {
        batch.push_back({reloads[i], "Reload" + std::to_string(i)});
        labels.push_back({"SELECT", m_database});
    }
    Execute(batch, labels, writes);
}

// Sends the statement alone, outside the transaction of a save, and throws the service's message
// when it fails.
void RemoteSpatioTemporalDatabaseImpl::ExecuteIndexStatement(const std::string& sql) {
    // An index changes the database: a store opened for reading does not send it.
    const Answer answer(Await(ExecuteWriteQueriesAsync({{sql, ""}}).GetInterface()), 1);
    if (!answer.Statuses.front().Succeeded)
        throw std::runtime_error(answer.Statuses.front().Error);
}

// The gate for writing: Execute and ExecuteIndexStatement both pass through it, so the check for a
// read-only store stands in one place and comes before anything is sent. Returns the running task
// without waiting; the callers hand it to Await.
Platform::Threading::AsyncTask
RemoteSpatioTemporalDatabaseImpl::ExecuteWriteQueriesAsync(const std::vector<DdaStatement>& batch) {
    if (m_readOnly)
        Platform::Logger::Fatal(ClassName, __FILE__, __LINE__,
                                "Database " + ServiceUrlText() +
                                    " was opened as read only! Write operations are not permited",
                                Platform::Logger::StackTrace::Omitted);
    const Core::Ptr<::Data::Interfaces::IVariantPairList> list = PairList(batch);
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::CallChecked([&](Core::IErrorCode** error) {
        m_client->ExecuteMultipleAsync(m_database.c_str(), list.GetRaw(), task.GetAddressOf(), error);
    });
    return Platform::Threading::AsyncTask(task);
}

// Expects the transaction in the first writes positions, reads behind it, and a label for each
// statement. A failed write throws the first logged line. A failed read is only filed, and
// Prefetched throws it when the table is asked for.
void RemoteSpatioTemporalDatabaseImpl::Execute(const std::vector<DdaStatement>& batch,
                                               const std::vector<StatementLabel>& labels, std::size_t writes) {
    const Answer answer(Await(ExecuteWriteQueriesAsync(batch).GetInterface()), batch.size());
    // Only the transaction is judged here, so a read that fails after it does not make a completed
    // save look like a failed one.
    const std::vector<StatementStatus> written(answer.Statuses.begin(),
                                               answer.Statuses.begin() + static_cast<std::ptrdiff_t>(writes));
    const std::string first = LogErrors(written, labels);
    if (!first.empty())
        throw std::runtime_error(first);
    // Written: the reads after it are kept for the reloads that follow.
    for (std::size_t i = writes; i < batch.size(); ++i) {
        Result result;
        if (answer.Statuses[i].Succeeded)
            result.Table = answer.Select("SELECT * FROM " + Sql::QuoteIdentifier(batch[i].ResultName));
        else
            result.Error = answer.Statuses[i].Error.empty() ? "Request failed" : answer.Statuses[i].Error;
        m_prefetched[batch[i].Query] = std::move(result);
    }
}

// Logs one line per failed statement and returns the first, or empty text when there is none.
// "Row" is the position in the batch and not a row of the table: BEGIN is 0, so a failed first
// insert reads "INSERT FAILED (Locations): Row: 1, Message: ...".
std::string RemoteSpatioTemporalDatabaseImpl::LogErrors(const std::vector<StatementStatus>& statuses,
                                                        const std::vector<StatementLabel>& labels) {
    std::string first;
    // Execute passes the statuses of the transaction but the labels of the whole batch, so the
    // shorter list ends the loop.
    for (std::size_t i = 0; i < statuses.size() && i < labels.size(); ++i) {
        if (statuses[i].Succeeded)
            continue;
        const std::string line = labels[i].Operation + " FAILED (" + labels[i].Table + "): Row: " + std::to_string(i) +
                                 ", Message: " + statuses[i].Error;
        Platform::Logger::LogRecord(Platform::Logger::LevelError, ClassName, __FILE__, __LINE__, "%s", line);
        if (first.empty())
            first = line;
    }
    return first;
}

// Meant for messages, hence the redaction. A client without an address gives empty text.
std::string RemoteSpatioTemporalDatabaseImpl::ServiceUrlText() const {
    Platform::Interfaces::IUrl* url = m_client->GetUrl();
    if (url == nullptr)
        return std::string();
    return Platform::Logger::RedactUrls(Platform::Network::Url(Core::Ptr<Platform::Interfaces::IUrl>(url)).ToString());
}

Core::Ptr<::Data::Interfaces::IArray> RemoteSpatioTemporalDatabaseImpl::Export(std::int32_t) {
    throw std::runtime_error("Database export to choosen format in not yet implemented");
}

} // namespace ZR::Data::SpatioTemporal::impl
