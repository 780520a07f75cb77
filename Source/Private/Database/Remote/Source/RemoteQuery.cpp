/*
 * Waits for a service task, opens the bytes it returns as an in-memory SQLite database and reports
 * the statements that failed. AwaitServiceTask turns a failed task into an exception, AnswerImage
 * keeps the bytes and the database handle together, and HandleErrors reads the status table inside
 * that image. Callers run HandleErrors before they read result tables, and must keep the image
 * alive while they use its handle.
 */
#include <ZR/Database/Remote/Internal/RemoteQuery.h>

#include <ZR/Database/Sqlite/Internal/SqliteQuery.h>

#include <Core/TypeName.h>
#include <Data/Row.h>
#include <Data/Table.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>

#include <stdexcept>
#include <string>

namespace ZR::Database {

namespace {

constexpr const char* SourceFile = "Source/Private/Database/Helpers";
constexpr const char* HandleErrorsName = "ZR::Database::Helpers::HandleErrors";
// A failed statement's text in the ERROR line; the whole text goes to DEBUG.
constexpr std::size_t LoggedStatementLength = 200;

// Cuts at 200 bytes, or a little earlier. If a two-byte character fills bytes 199 and 200, byte
// 200 is a continuation byte, so the end moves back to 199 and the whole character is left out. A
// text of exactly 200 bytes is returned unchanged, so text[end] is a valid index here.
std::string CutShort(const std::string& text) {
    if (text.size() <= LoggedStatementLength)
        return text;
    std::size_t end = LoggedStatementLength;
    // Not inside a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + "...";
}

// A missing number reads as 0. For HandleErrors this means that a row without a Succeeded value
// counts as failed.
std::int64_t IntegerOf(const ::Data::Variant& value) {
    const auto type = value.GetType();
    if (type == ::Data::Structures::ValueType::Null || type == ::Data::Structures::ValueType::Invalid ||
        type == ::Data::Structures::ValueType::Unknown)
        return 0;
    return value.ToInt64();
}

} // namespace

namespace impl {

::Data::Variant AwaitServiceTask(const Platform::Threading::AsyncTask& task) {
    if (task.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Platform::Interfaces::IAsyncTask>());
    // The client completes its tasks through this thread's alertable waits.
    task.WaitAlertable(true);
    const ::Data::Variant result = task.GetResult();
    // An error object in the result is looked at before the task's state, because its message says
    // what went wrong; the state alone may only give "Request failed".
    if (result.GetType() == ::Data::Structures::ValueType::ErrorCode && result.GetObject() != nullptr)
        throw std::runtime_error(std::string(result.ToErrorCode().GetMessage()));
    if (task.IsFailed() || task.IsCancelled()) {
        const std::string message = task.GetErrorMessage();
        throw std::runtime_error(message.empty() ? std::string("Request failed") : message);
    }
    return result;
}

AnswerImage AnswerImage::FromTask(const Platform::Threading::AsyncTask& task) {
    const ::Data::Variant result = AwaitServiceTask(task);
    Core::Ptr<Core::IObject> object =
        result.GetKind() == ::Data::Structures::ValueKind::Reference ? result.ToObject() : Core::Ptr<Core::IObject>();
    // A result that is no reference leaves the pointer null, and the cast keeps it null, so every
    // answer that is not a byte array ends in the same exception.
    auto* bytes = dynamic_cast<::Data::Interfaces::IArray*>(object.GetRaw());
    if (bytes == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IArray>());
    return AnswerImage(Core::Ptr<::Data::Interfaces::IArray>(bytes));
}

// The array is held as a member because the SQLite handle reads directly from its memory.
AnswerImage::AnswerImage(Core::Ptr<::Data::Interfaces::IArray> bytes) : m_bytes(std::move(bytes)) {
    if (m_bytes.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IArray>());
    const std::uint64_t size = m_bytes->GetSize();
    // The size is checked before SQLite sees the bytes, so an oversized answer is never opened. An
    // image of exactly the limit still passes.
    if (size > MaxAnswerImageBytes)
        throw std::runtime_error("Answer image exceeds the limit of " + std::to_string(MaxAnswerImageBytes) +
                                 " bytes!");
    // Read-only: SQLite neither writes nor frees the answer's bytes.
    m_sqlite = ZR::Data::SQLite::SQLite(Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(
        const_cast<void*>(m_bytes->GetData()), static_cast<std::size_t>(size), true));
}

AnswerImage::~AnswerImage() {
    // The handle closes before its bytes go.
    m_sqlite = ZR::Data::SQLite::SQLite();
}

} // namespace impl

namespace Helpers {

// `statements` must be the very list that was sent, in the same order, since the status table
// names a failed statement only by its position, counted from 0.
void HandleErrors(const std::string& name, const ZR::Data::SQLite::SQLite& sqlite,
                  const std::vector<ZR::Api::Services::DdaStatement>& statements) {
    const ::Data::Table failed = ExecuteQuery("SELECT * FROM __RESULTSTATUS WHERE Succeeded = 0", sqlite, false);
    const std::int64_t count = failed.GetRowCount();
    for (std::int64_t i = 0; i < count; ++i) {
        const ::Data::Row row = failed.GetRow(i);
        if (IntegerOf(row.GetValue("Succeeded")) != 0)
            continue;
        // A negative index turns into a huge unsigned number (-1 becomes 18446744073709551615), so
        // the one comparison below catches it together with indexes past the end.
        const auto index = static_cast<std::uint64_t>(IntegerOf(row.GetValue("Index")));
        const std::string statement =
            index < statements.size() ? statements[index].Query : std::string("[Statement index out of bounds]");
        const ::Data::Variant error = row.GetValue("Error");
        const std::string message =
            error.GetType() == ::Data::Structures::ValueType::String ? error.GetString() : error.ToString();
        Platform::Logger::LogRecord(Platform::Logger::LevelError, HandleErrorsName, SourceFile, __LINE__,
                                    "QUERY FAILED (%s): Row: %llu, Message: %s, Statement: %s", name.c_str(),
                                    static_cast<unsigned long long>(index), message.c_str(),
                                    CutShort(statement).c_str());
        // The DEBUG line is written only when the ERROR line had to cut the statement.
        if (statement.size() > LoggedStatementLength)
            Platform::Logger::LogRecord(Platform::Logger::LevelDebug, HandleErrorsName, SourceFile, __LINE__,
                                        "QUERY FAILED (%s): Row: %llu, Statement: %s", name.c_str(),
                                        static_cast<unsigned long long>(index), statement.c_str());
    }
    // Raised after the loop, so every failed statement is in the log before the call ends. Two
    // failures give one message that speaks of 2 queries.
    if (count > 0) {
        const std::string text =
            "Query execution failed for " + std::to_string(count) + " queries. Check log for more details.";
        Platform::Logger::Fatal(HandleErrorsName, SourceFile, __LINE__, text, Platform::Logger::StackTrace::Omitted);
    }
}

} // namespace Helpers

} // namespace ZR::Database
