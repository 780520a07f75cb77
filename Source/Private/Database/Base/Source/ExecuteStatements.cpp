/*
 * Runs a list of SQL statements as one batch on a new connection and gathers the outcome in a
 * fresh in-memory SQLite database. ExecuteStatements queues the statements, starts one run and
 * waits on this thread while the callback files results into BatchResults by list index. After the
 * last delivery it walks the list again, copies tables of named statements into the result
 * database and adds one row per statement to __RESULTSTATUS. A failing statement becomes a row
 * with its error text, while a failure to connect or to start the run throws.
 */
#include <ZR/Database/ExecuteStatements.h>

#include <ZR/Interfaces/IConnection.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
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

// The results of a batch as its items deliver them (on this thread, in queue order).
class BatchResults final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    explicit BatchResults(std::size_t count) : m_results(count) {}

    struct Slot final : Core::impl::ObjectImpl<Core::IObject> {
        Slot(BatchResults* owner, std::size_t index) : Owner(owner), Index(index) {}
        // A raw pointer that holds no reference, so the batch has to outlive the deliveries made
        // through its slots.
        BatchResults* Owner;
        std::size_t Index;
    };

    // Finds its batch through the user value, because the callback is a plain static function.
    // Failed queueing calls it directly too, so both outcomes are counted in the same way.
    static void Delivered(const ::Data::Structures::_VARIANT* userValue, const ::Data::Structures::_VARIANT* result,
                          Core::IErrorCode**) {
        const ::Data::Variant user(userValue);
        auto* slot = dynamic_cast<Slot*>(user.GetObject());
        if (slot == nullptr)
            return;
        BatchResults& owner = *slot->Owner;
        // A null result still fills its slot and counts; TableOf later reads such an empty value
        // as "no table", not as an error.
        owner.m_results[slot->Index] = result != nullptr ? ::Data::Variant(result) : ::Data::Variant();
        // Counts deliveries, not distinct slots, so each slot must be delivered once. With three
        // statements the event is set on the third call. The counter is a plain integer, which
        // relies on the deliveries staying on one thread.
        if (++owner.m_delivered == owner.m_results.size())
            owner.m_done.Set();
    }

    bool IsComplete() const noexcept { return m_delivered == m_results.size(); }
    Platform::Threading::AlertableEvent& Done() noexcept { return m_done; }
    const ::Data::Variant& ResultAt(std::size_t index) const { return m_results[index]; }

private:
    ~BatchResults() override = default;

    std::vector<::Data::Variant> m_results;
    std::size_t m_delivered = 0;
    Platform::Threading::AlertableEvent m_done;
};

// The table of a delivered result; an error result throws its text.
::Data::Table TableOf(const ::Data::Variant& result) {
    // The throw carries the statement's error to the catch in ExecuteStatements, which writes it
    // to the status row.
    if (result.GetType() == ::Data::Structures::ValueType::ErrorCode && result.GetObject() != nullptr)
        throw std::runtime_error(std::string(result.ToErrorCode().GetMessage()));
    // A statement that yields no table gets an empty one here; the caller then skips the insert
    // and still reports success.
    if (result.GetKind() != ::Data::Structures::ValueKind::Reference || result.GetObject() == nullptr)
        return ::Data::Table(Core::Ptr<::Data::Interfaces::ITable>());
    return ::Data::Table::FromVariant(result);
}

::Data::Variant TextOrNull(const std::string& text, bool present) {
    return present ? ::Data::Variant::FromString(text) : ::Data::Variant();
}

} // namespace

// The new UUID gives each call its own database name. With cache=shared, further connections in
// this process that open the same name see the same tables, and SQLite drops the database when its
// last connection closes.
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
    // The wait's outcome is not used; the connected state is asked for separately below, which
    // also covers a call that hands back no task.
    if (!connected.IsEmpty())
        connected->WaitAlertable(false);
    if (!connection->_abi_IsConnected())
        throw std::runtime_error(Core::StringFormat("Failed to connect to the database %s", database.GetName()));

    result
        .Prepare("CREATE TABLE IF NOT EXISTS \"__RESULTSTATUS\" (\"Index\" INTEGER NOT NULL, \"Succeeded\" INTEGER "
                 "NOT NULL, \"Error\" TEXT NULL, \"Name\" TEXT NULL)")
        ->Execute(nullptr, nullptr);
    Core::Ptr<ZR::Data::SQLite::impl::SQLiteStatementImpl> status = result.Prepare(
        "INSERT INTO \"__RESULTSTATUS\" (\"Index\", \"Succeeded\", \"Error\", \"Name\") VALUES (?, ?, ?, ?)");

    // Every statement is queued, then one run takes them in list order; each result
    // comes back to this thread.
    auto* queue = dynamic_cast<ZR::Interfaces::IConnection2*>(connection.GetRaw());
    if (queue == nullptr)
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<ZR::Interfaces::IConnection2>());
    // Sized up front, so a result can be stored by list index in whatever order it arrives.
    Core::Ptr<BatchResults> results = Core::MakeObject<BatchResults>(statements.size());
    std::vector<std::string> queueFailures(statements.size());
    std::size_t queued = 0;
    for (std::size_t index = 0; index < statements.size(); ++index) {
        const std::string& sql = statements[index].Sql;
        const ::Data::Variant slot(
            Core::Ptr<Core::IObject>(Core::MakeObject<BatchResults::Slot>(results.GetRaw(), index)));
        Core::Ptr<Core::IErrorCode> failure;
        // Queueing counts as done when the call returns true and also leaves no error object;
        // either sign of failure leads to the else branch.
        if (queue->_abi_QueueAsyncWithCallback(nullptr, sql.data(), static_cast<std::int32_t>(sql.size()), &slot,
                                               &BatchResults::Delivered, failure.GetAddressOf()) &&
            !failure) {
            ++queued;
        } else {
            queueFailures[index] = failure ? std::string(failure->GetMessage(), failure->GetLength())
                                           : std::string("Statement could not be queued");
            // Delivered by hand, since no callback will come for this statement. Without it the
            // count would stay below the list size and the wait below would not end. With three
            // statements and one refused, the count is 1 before the run and the two callbacks
            // bring it to 3.
            const ::Data::Variant error = ::Data::Variant::FromErrorCode(Core::MakeError(0, queueFailures[index]));
            BatchResults::Delivered(&slot, &error, nullptr);
        }
    }
    // With an empty list, or when each statement was refused, the batch is already complete and
    // nothing is run or awaited.
    if (queued > 0) {
        TaskPtr run;
        if (connection->_abi_ExecuteAsync(run.GetAddressOf()) == nullptr)
            throw std::runtime_error(Core::StringFormat("Failed to connect to the database %s", database.GetName()));
        // The count decides, not the return of the wait: if the wait comes back before the last
        // delivery, the loop waits again.
        while (!results->IsComplete())
            Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
                results->Done(), Platform::Windows::Threading::ThreadHelpers::Infinite, true, false);
    }

    for (std::size_t index = 0; index < statements.size(); ++index) {
        const Statement& statement = statements[index];
        bool succeeded = true;
        std::string error;
        try {
            ::Data::Table table = TableOf(results->ResultAt(index));
            // Statements without a name, and results without columns, store no table but still get
            // a status row.
            if (!statement.Name.empty() && !table.GetInterface().IsEmpty() && !table.GetColumns().empty()) {
                // The inner try separates a failed copy, which is logged here, from a failed
                // statement, which goes to the outer catch and into the status row without a log
                // record. Neither stops the loop.
                try {
                    // InsertTable receives just the table, so the name has to be set on it first.
                    table.SetName(statement.Name);
                    result.GetConnection()->InsertTable(table);
                } catch (const std::exception& e) {
                    Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                                "ZR::Database::Helpers::ExecuteStatements", SourceFile, __LINE__, "%s",
                                                ("Failed to insert data into result table " + statement.Name +
                                                 " due following error: " + e.what())
                                                    .c_str());
                    succeeded = false;
                    error = e.what();
                }
            }
        } catch (const std::exception& e) {
            succeeded = false;
            error = e.what();
        }
        // Parameters count from 1 while the stored index counts from 0, matching the position in
        // the caller's list. The prepared insert is reused, and the four values are bound again
        // each round so none carries over from the row before.
        status->Bind(1, ::Data::Variant(static_cast<std::int64_t>(index)));
        status->Bind(2, ::Data::Variant(static_cast<std::int64_t>(succeeded ? 1 : 0)));
        status->Bind(3, TextOrNull(error, !succeeded));
        status->Bind(4, TextOrNull(statement.Name, !statement.Name.empty()));
        status->Execute(nullptr, nullptr);
    }
    return result;
}

} // namespace ZR::Database::Helpers
