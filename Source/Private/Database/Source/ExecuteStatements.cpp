/*
 * Runs a list of SQL statements over one new connection and collects the outcome in a fresh
 * in-memory SQLite database. Statements run one after another, each awaited before the next
 * starts. Rows of a named statement become a table of that name, and each statement gets a row in
 * __RESULTSTATUS. A std::exception from one statement is recorded there and the loop goes on,
 * while a failure to connect is thrown to the caller.
 */
#include <ZR/Database/ExecuteStatements.h>

#include <ZR/Interfaces/IConnection.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Table.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Platform/Logger.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/AsyncTask.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <stdexcept>

namespace ZR::Database::Helpers {

namespace {

constexpr const char* SourceFile = "Source/Private/Database/ExecuteStatements";

using TaskPtr = Core::Ptr<Platform::Interfaces::IAsyncTask>;

// The task's result once it has ended; a failed item delivers its error through work
// posted to this thread, which the zero wait runs.
::Data::Variant Await(const TaskPtr& task) {
    task->WaitAlertable(false);
    const Platform::Threading::AlertableEvent never;
    // The wait has to be alertable to run the queued work, and it has to come before IsFailed, or
    // a failure still in the queue would be missed.
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 0, true, false);
    if (task->IsFailed()) {
        const char* text = task->GetErrorMessage();
        throw std::runtime_error(text != nullptr && *text != '\0' ? text : "Database task failed");
    }
    ::Data::Variant result;
    task->GetResult(&result);
    // A task can end without failing and still carry an error object as its value. That is thrown
    // too, while an error-code value with a null object passes as an ordinary result.
    if (result.GetType() == ::Data::Structures::ValueType::ErrorCode && result.GetObject() != nullptr)
        throw std::runtime_error(std::string(result.ToErrorCode().GetMessage()));
    return result;
}

::Data::Table RunOne(ZR::Interfaces::IConnection& connection, const std::string& sql) {
    TaskPtr task;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return connection._abi_QueueAsync(sql.data(), static_cast<std::int32_t>(sql.size()), task.GetAddressOf(),
                                          error);
    });
    if (task.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Platform::Interfaces::IAsyncTask>());
    const ::Data::Variant result = Await(task);
    // A statement that yields no object gives a table with a null interface, which
    // ExecuteStatements tests before it reads the columns.
    if (result.GetKind() != ::Data::Structures::ValueKind::Reference || result.GetObject() == nullptr)
        return ::Data::Table(Core::Ptr<::Data::Interfaces::ITable>());
    return ::Data::Table::FromVariant(result);
}

::Data::Variant TextOrNull(const std::string& text, bool present) {
    return present ? ::Data::Variant::FromString(text) : ::Data::Variant();
}

} // namespace

// Opens an in-memory database under a new UUID. With cache=shared, connections in this process
// that use the same name see the same data, so the unique name keeps one result apart from
// another. SQLite drops the data when the last connection to it closes.
ZR::Data::SQLite::SQLite OpenResultDatabase() {
    ::Data::Structures::_UUID id{};
    Data_NewUuid(&id);
    const std::string path = "file:" + ::Data::Uuid(id).ToString() + "?mode=memory&cache=shared";
    return ZR::Data::SQLite::SQLite(Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(path, false));
}

ZR::Data::SQLite::SQLite ExecuteStatements(ZR::Interfaces::IDatabase& database,
                                           const std::vector<Statement>& statements) {
    ZR::Data::SQLite::SQLite result = OpenResultDatabase();

    Core::Ptr<ZR::Interfaces::IConnection> connection;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return database._abi_CreateConnection(connection.GetAddressOf(), error); });
    if (connection.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IConnection>());
    TaskPtr connected;
    connection->_abi_ConnectAsync(connected.GetAddressOf());
    if (!connected.IsEmpty())
        connected->WaitAlertable(false);
    // The connection state decides, not the task, which may be empty. Throwing here means no
    // statement has run and the caller gets no status rows.
    if (!connection->_abi_IsConnected())
        throw std::runtime_error(Core::StringFormat("Failed to connect to the database %s", database.GetName()));

    result
        .Prepare("CREATE TABLE IF NOT EXISTS \"__RESULTSTATUS\" (\"Index\" INTEGER NOT NULL, \"Succeeded\" INTEGER "
                 "NOT NULL, \"Error\" TEXT NULL, \"Name\" TEXT NULL)")
        ->Execute(nullptr, nullptr);
    // Prepared once and executed for each statement. All four parameters are bound again every
    // time, so no value carries over from the previous row.
    Core::Ptr<ZR::Data::SQLite::impl::SQLiteStatementImpl> status = result.Prepare(
        "INSERT INTO \"__RESULTSTATUS\" (\"Index\", \"Succeeded\", \"Error\", \"Name\") VALUES (?, ?, ?, ?)");

    for (std::size_t index = 0; index < statements.size(); ++index) {
        const Statement& statement = statements[index];
        bool succeeded = true;
        std::string error;
        try {
            ::Data::Table table = RunOne(*connection, statement.Sql);
            // Rows of an unnamed statement are dropped, though the statement still runs and gets
            // its status row. A result without columns creates no table.
            if (!statement.Name.empty() && !table.GetInterface().IsEmpty() && !table.GetColumns().empty()) {
                try {
                    // InsertTable is given just the table, so the name has to be set on it first.
                    table.SetName(statement.Name);
                    result.GetConnection()->InsertTable(table);
                } catch (const std::exception& e) {
                    Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                                "ZR::Database::Helpers::ExecuteStatements", SourceFile, __LINE__, "%s",
                                                ("Failed to insert data into result table " + statement.Name +
                                                 " due following error: " + e.what())
                                                    .c_str());
                    // The SQL itself has run by now; Succeeded = 0 can therefore also mean that
                    // its rows could not be stored.
                    succeeded = false;
                    error = e.what();
                }
            }
        } catch (const std::exception& e) {
            succeeded = false;
            error = e.what();
        }
        // Parameters count from 1, the Index column from 0. If the second of three statements
        // fails, the rows hold Index 0, 1, 2 and Succeeded 1, 0, 1, with Error NULL in the first
        // and third.
        status->Bind(1, ::Data::Variant(static_cast<std::int64_t>(index)));
        status->Bind(2, ::Data::Variant(static_cast<std::int64_t>(succeeded ? 1 : 0)));
        status->Bind(3, TextOrNull(error, !succeeded));
        status->Bind(4, TextOrNull(statement.Name, !statement.Name.empty()));
        status->Execute(nullptr, nullptr);
    }
    return result;
}

} // namespace ZR::Database::Helpers
