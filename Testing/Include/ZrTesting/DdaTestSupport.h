/*
 * Turns asynchronous calls and calls with error out-parameters into plain blocking ones for a
 * test. Await reports a failure as text in its Outcome, whereas ReadAll, MakeKey and ParseCsv
 * throw std::runtime_error. ReadAll hands a ReadResult to each read, waits, then takes the byte
 * count that the callback stored there. A table, such as one from ParseCsv, goes through
 * TableTexts to become nested lists of strings that a test can compare directly.
 */
#pragma once

// Helpers of the direct database access tests: waiting for a task, keys, reading a
// body stream, tables as texts, and running the sqlite3 command line.

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/ExportsTableConversion.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Row.h>
#include <Data/Table.h>
#include <Data/Variant.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IHttpResponseStream.h>
#include <Platform/Threading/AsyncTask.h>
#include <ZrTesting/RunCommand.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace DdaTests {

// The end of a task: its result, or the text it failed with.
struct Outcome {
    Data::Variant Result;
    std::string Error;
    // Success is the absence of error text, so Await fills in "failed" when a failed task gives no
    // message.
    bool Ok() const { return Error.empty(); }
};

inline Outcome Await(Platform::Interfaces::IAsyncTask* raw) {
    Outcome outcome;
    if (raw == nullptr) {
        outcome.Error = "no task";
        return outcome;
    }
    const Platform::Threading::AsyncTask task{Core::Ptr<Platform::Interfaces::IAsyncTask>(raw)};
    // Results are delivered through this thread's alertable waits.
    task.WaitAlertable(true);
    outcome.Result = task.GetResult();
    // An error object delivered as the result counts as a failure even if the task does not report
    // one, and its message is taken before the task's own.
    if (outcome.Result.GetType() == Data::Structures::ValueType::ErrorCode && outcome.Result.GetObject() != nullptr)
        outcome.Error = std::string(outcome.Result.ToErrorCode().GetMessage());
    else if (task.IsFailed())
        outcome.Error = task.GetErrorMessage().empty() ? "failed" : task.GetErrorMessage();
    return outcome;
}

inline Core::Ptr<Data::Interfaces::ISecureString> MakeKey(const std::string& text) {
    Core::Ptr<Data::Interfaces::IString> plain;
    Data_CreateString(plain.GetAddressOf());
    plain->SetUtf8(text.data(), text.size());
    Core::Ptr<Data::Interfaces::ISecureString> key;
    Core::ErrorCode error;
    if (!Data_CreateSecureString(plain.GetRaw(), key.GetAddressOf(), error.GetAddressOf()))
        throw std::runtime_error(std::string(error.GetMessage()));
    return key;
}

// Counts what one read delivered.
class ReadResult final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // The context must be the ReadResult that ReadAll queued with the read, since the static_cast
    // does not check it.
    static void Callback(Core::IObject* context, Core::IErrorCode* error, std::uint32_t bytesRead) {
        auto* self = static_cast<ReadResult*>(context);
        self->Bytes = bytesRead;
        self->Failed = error != nullptr;
        self->Done = true;
    }
    std::uint32_t Bytes = 0;
    bool Failed = false;
    bool Done = false;
};

// The whole body of an asynchronous stream.
inline std::string ReadAll(Platform::Interfaces::IAsyncStream& stream) {
    std::string body;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        // A new object for each read starts with Done false, so the completion of the previous
        // read cannot pass for this one.
        auto read = Core::MakeObject<ReadResult>();
        if (!stream.QueueReadAsync(buffer.data(), buffer.size(), read.GetRaw(), 0, &ReadResult::Callback, nullptr))
            throw std::runtime_error("read refused");
        if (!stream.WaitForCompletion(20000, false, false) || !read->Done || read->Failed)
            throw std::runtime_error("read failed");
        // A read of zero bytes ends the body. With full buffers, 70000 bytes arrive as 65536, then
        // 4464, then 0.
        if (read->Bytes == 0)
            return body;
        body.append(buffer.data(), read->Bytes);
    }
}

// Column names, then each row's cells as text.
inline std::vector<std::vector<std::string>> TableTexts(const Core::Ptr<Data::Interfaces::ITable>& table) {
    std::vector<std::vector<std::string>> texts;
    const Data::Table wrapped(table);
    std::vector<std::string> names;
    for (const auto& column : wrapped.GetColumns())
        names.emplace_back(column->GetName());
    // The names are the first entry, so 3 rows give 4 entries and a table without rows gives just
    // the names.
    texts.push_back(names);
    for (std::int64_t i = 0; i < wrapped.GetRowCount(); ++i) {
        const Data::Row row = wrapped.GetRow(i);
        std::vector<std::string> cells;
        // Cells are looked up by name, which keeps them in the order of the first entry.
        for (const std::string& name : names)
            cells.push_back(row.GetValue(name).ToString());
        texts.push_back(cells);
    }
    return texts;
}

inline Core::Ptr<Data::Interfaces::ITable> ParseCsv(const std::string& text) {
    Core::Ptr<Data::Interfaces::ITable> table;
    Core::ErrorCode error;
    if (!Data_ParseCsv(text.data(), text.size(), table.GetAddressOf(), error.GetAddressOf()))
        throw std::runtime_error(std::string(error.GetMessage()));
    return table;
}

using ZrTesting::RunShell;

} // namespace DdaTests
