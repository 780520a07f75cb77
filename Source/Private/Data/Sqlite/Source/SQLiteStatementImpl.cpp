#include <ZR/Data/SQLite/SQLiteStatementImpl.h>

#include <ZR/Data/SQLite/SQLiteImpl.h>
#include <ZR/Data/Sql/SqlValueForm.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/UuidText.h>
#include <Data/Exports.h>
#include <Data/Structures/ValueType.h>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace ZR::Data::SQLite::impl {

namespace {

using ::Data::Variant;
using ::Data::Structures::ValueType;

constexpr const char* ConstructorName = "ZR::Data::SQLite::impl::SQLiteStatementImpl::SQLiteStatementImpl";
constexpr const char* ExecuteName = "ZR::Data::SQLite::impl::SQLiteStatementImpl::Execute";

// The longest single sleep of SQLite's busy handler: a step that waited the full time-out
// comes back within this of it.
constexpr std::chrono::milliseconds BusyStepGrain{100};

constexpr std::int32_t Code(ValueType type) noexcept { return static_cast<std::int32_t>(type); }

const char* TypeName(std::int32_t code) noexcept {
    return code < 0 ? "" : ::Data::Structures::ValueTypeName(static_cast<std::uint32_t>(code));
}

// Logs at FATAL and throws the same text.
template <class... Args>
[[noreturn]] void Fail(const char* function, std::int32_t line, const char* format, const Args&... args) {
    Platform::Logger::LogRecord record(Platform::Logger::LevelFatal, function, __FILE__, line, format, args...);
    throw std::runtime_error(record.Message);
}

// SQLite's text of a failure, with the file's name and the statement where the failure is the
// file's: a damaged or unreadable database, or memory a damaged page made it ask for.
std::string ErrorText(const SQLiteImpl& connection, int result, const std::string& sql) {
    std::string text = sqlite3_errmsg(connection.GetHandle());
    const int primary = result & 0xff;
    if (primary == SQLITE_FULL || primary == SQLITE_IOERR) {
        // A full disk or a failed read or write: the system's reason too. SQLite keeps no
        // error number for the write that found the disk full.
        int system = sqlite3_system_errno(connection.GetHandle());
        if (system == 0 && primary == SQLITE_FULL)
            system = ENOSPC;
        if (system != 0)
            text += " (" + std::string(std::strerror(system)) + ")";
    }
    switch (primary) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_NOMEM:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_FORMAT:
    case SQLITE_RANGE:
    case SQLITE_TOOBIG: return text + " (database " + connection.DescribeFile() + ", reading [" + sql + "])";
    default: return text;
    }
}

[[noreturn]] void FailLocked(const char* function, std::int32_t line, const SQLiteImpl& connection) {
    Fail(function, line, "SQLite database %s is locked by another connection: still busy after %d ms, given up",
         connection.DescribeFile(), connection.GetBusyTimeout());
}

// SQLite's storage classes as the descriptors number them.
std::int32_t StorageClass(int type) noexcept { return type == SQLITE_NULL ? 0 : type; }

std::int32_t DefaultValueType(int type) noexcept {
    switch (type) {
    case SQLITE_INTEGER: return Code(ValueType::Int64);
    case SQLITE_FLOAT: return Code(ValueType::Double);
    case SQLITE_TEXT: return Code(ValueType::String);
    case SQLITE_BLOB: return Code(ValueType::Array);
    default: return Code(ValueType::Null);
    }
}

std::int32_t DeclaredValueType(const char* declared, std::int32_t fallback) {
    if (declared == nullptr)
        return fallback;
    const std::string lowered = Core::ToLower(declared);
    if (lowered == "uuid")
        return Code(ValueType::Uuid);
    if (lowered == "datetime")
        return Code(ValueType::DateTime);
    if (lowered == "json")
        return Code(ValueType::JsonDocument);
    if (lowered == "xml")
        return Code(ValueType::XmlDocument);
    return fallback;
}

Core::Ptr<::Data::Interfaces::IString> NewString(std::string_view text) {
    Core::Ptr<::Data::Interfaces::IString> string;
    Data_CreateString(string.GetAddressOf());
    string->SetUtf8(text.data(), text.size());
    return string;
}

Variant NewArray(const void* bytes, std::uint64_t size) {
    Core::Ptr<::Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    array->Assign(bytes, 1, size);
    return Variant(array);
}

Variant NewJson(std::string_view text) {
    Core::Ptr<::Data::Interfaces::IJsonDocument> document;
    Data_CreateJsonDocument(document.GetAddressOf());
    document->SetText(text.data(), text.size());
    return Variant(document);
}

Variant NewXml(std::string_view text) {
    Core::Ptr<::Data::Interfaces::IXmlDocument> document;
    Data_CreateXmlDocument(document.GetAddressOf());
    document->SetText(text.data(), text.size());
    return Variant(document);
}

// Milliseconds since 1970-01-01 00:00:00 UTC.
Variant DateTimeFromMilliseconds(std::int64_t milliseconds) {
    Core::Ptr<::Data::Interfaces::IDateTime> dateTime;
    Data_CreateDateTimeFromPosixTime(milliseconds / 1000, dateTime.GetAddressOf());
    dateTime->AddMilliseconds(static_cast<double>(milliseconds % 1000));
    return Variant(dateTime);
}

Variant DateTimeFromText(std::string_view text) {
    const std::string terminated(text);
    Core::Ptr<::Data::Interfaces::IDateTime> dateTime;
    Core::Ptr<Core::IErrorCode> error;
    Data_CreateDateTimeFromIso8601(terminated.c_str(), dateTime.GetAddressOf(), error.GetAddressOf());
    if (error)
        throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
    return Variant(dateTime);
}

// The text forms of an identifier: plain, in braces, padded or after "urn:uuid:".
// A text that is no identifier gives Null.
Variant UuidFromText(std::string_view text) {
    const std::string rest(Core::UuidTextCore(text));
    ::Data::Structures::_UUID uuid{};
    if (!Data_UuidFromString1(rest.c_str(), rest.size(), &uuid))
        return Variant();
    return Variant(uuid);
}

} // namespace

SQLiteStatementImpl::SQLiteStatementImpl(Core::Ptr<SQLiteImpl> connection, std::string sql, bool declaredTypes)
    : m_sql(std::move(sql)), m_connection(std::move(connection)), m_declaredTypes(declaredTypes) {
    sqlite3* handle = m_connection->GetHandle();
    const int result =
        sqlite3_prepare_v3(handle, m_sql.c_str(), static_cast<int>(m_sql.size() + 1), 0, &m_statement, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        // Reading the schema waited the busy time-out already.
        if ((result & 0xff) == SQLITE_BUSY)
            FailLocked(ConstructorName, __LINE__, *m_connection);
        Fail(ConstructorName, __LINE__, "Prepared statement error! %s [%s]", m_sql,
             ErrorText(*m_connection, result, m_sql));
    }
}

SQLiteStatementImpl::~SQLiteStatementImpl() {
    // Bindings still pointing into kept memory go before the memory does.
    m_keptValues.clear();
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_connection = nullptr;
}

void SQLiteStatementImpl::BindBorrowed(std::int32_t index, Core::Ptr<Core::IObject> owner, const void* data,
                                       std::uint64_t size, bool text) {
    m_keptValues.push_back(std::move(owner));
    m_borrowedParameters.push_back(index);
    if (text)
        sqlite3_bind_text64(m_statement, index, static_cast<const char*>(data), size, SQLITE_STATIC, SQLITE_UTF8);
    else if (data == nullptr || size == 0)
        sqlite3_bind_zeroblob(m_statement, index, 0);
    else
        sqlite3_bind_blob64(m_statement, index, data, size, SQLITE_STATIC);
}

bool SQLiteStatementImpl::Bind(std::int32_t index, const Variant& value) {
    // Text bindings: the UTF-8 form of a string object, kept alive with it.
    auto bindString = [&](Core::Ptr<::Data::Interfaces::IString> string) {
        const char* text = string ? string->GetUtf8() : nullptr;
        const std::uint64_t length = text != nullptr ? string->GetLength() : 0;
        if (length == 0) {
            sqlite3_bind_null(m_statement, index);
            return;
        }
        BindBorrowed(index, Core::Ptr<Core::IObject>(string), text, length, true);
    };

    // One form per type, shared with the literal functions (SqlValueForm.h).
    switch (Sql::SqlFormOf(value)) {
    case Sql::SqlForm::Null: sqlite3_bind_null(m_statement, index); return true;
    case Sql::SqlForm::Integer: sqlite3_bind_int64(m_statement, index, Sql::SqlIntegerOf(value)); return true;
    case Sql::SqlForm::Real: sqlite3_bind_double(m_statement, index, Sql::SqlRealOf(value)); return true;
    case Sql::SqlForm::Text:
        switch (value.GetType()) {
        case ValueType::String:
            if (value.GetKind() == ::Data::Structures::ValueKind::Reference)
                bindString(Core::Ptr<::Data::Interfaces::IString>(value.GetStringInterface()));
            else
                bindString(NewString(value.GetString()));
            return true;
        case ValueType::JsonDocument:
            bindString(Core::Ptr<::Data::Interfaces::IString>(value.GetJsonDocument()->GetText()));
            return true;
        case ValueType::XmlDocument:
            bindString(Core::Ptr<::Data::Interfaces::IString>(value.GetXmlDocument()->GetText()));
            return true;
        default: {
            Core::Ptr<::Data::Interfaces::IString> text;
            value.GetDateTime()->ToIso8601(text.GetAddressOf());
            bindString(std::move(text));
            return true;
        }
        }
    case Sql::SqlForm::Blob: {
        if (value.GetType() == ValueType::Array) {
            ::Data::Array array = value.ToArray();
            const Core::Ptr<::Data::Interfaces::IArray>& held = array.GetInterface();
            BindBorrowed(index, Core::Ptr<Core::IObject>(held), held->GetData(), held->GetSize(), false);
            return true;
        }
        const auto bytes = Sql::SqlWideBytesOf(value);
        Core::Ptr<::Data::Interfaces::IArray> array;
        Data_CreateArray(array.GetAddressOf());
        array->Assign(bytes.data(), 16, 1);
        const void* data = array->GetData();
        BindBorrowed(index, Core::Ptr<Core::IObject>(array), data, 16, false);
        return true;
    }
    case Sql::SqlForm::None: break;
    }
    sqlite3_bind_null(m_statement, index);
    return false;
}

Variant SQLiteStatementImpl::TypeCell(std::int32_t index, const SQLiteColumn& column) const {
    switch (sqlite3_column_type(m_statement, index)) {
    case SQLITE_INTEGER: {
        const std::int64_t number = sqlite3_column_int64(m_statement, index);
        if (!m_declaredTypes)
            return Variant(number);
        const auto declared = static_cast<ValueType>(column.ValueType);
        if (declared == ValueType::Null || declared == ValueType::Uuid || ::Data::Structures::IsIntegerType(declared) ||
            ::Data::Structures::IsWideIntegerType(declared))
            return Variant(number);
        switch (declared) {
        case ValueType::DateTime:
            return DateTimeFromMilliseconds(number);
        case ValueType::JsonDocument:
            return NewJson(std::to_string(number));
        default:
            Platform::Logger::LogRecord(Platform::Logger::LevelDebug, ExecuteName, __FILE__, __LINE__,
                                        "Failed to determine type from declared type for column %s! Value is %lld. "
                                        "Declared type is %s",
                                        std::string(column.Name), static_cast<long long>(number), TypeName(column.ValueType));
            return Variant();
        }
    }
    case SQLITE_FLOAT: {
        const double number = sqlite3_column_double(m_statement, index);
        if (m_declaredTypes && column.ValueType == Code(ValueType::JsonDocument))
            return NewJson(Core::StringFormat("%f", number));
        return Variant(number);
    }
    case SQLITE_TEXT: {
        // Text in UTF-8 whatever the database's encoding; the length counts to the
        // end, past any zero byte inside.
        const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
        const int length = bytes != nullptr ? sqlite3_column_bytes(m_statement, index) : 0;
        const std::string_view text = bytes != nullptr ? std::string_view(bytes, static_cast<std::size_t>(length))
                                                       : std::string_view();
        if (!m_declaredTypes)
            return Variant::FromString(text);
        switch (static_cast<ValueType>(column.ValueType)) {
        case ValueType::Null:
        case ValueType::String:
            return Variant::FromString(text);
        case ValueType::DateTime:
            return DateTimeFromText(text);
        case ValueType::JsonDocument:
            return NewJson(text);
        case ValueType::XmlDocument:
            return NewXml(text);
        case ValueType::Uuid:
            return UuidFromText(text);
        default:
            Platform::Logger::LogRecord(Platform::Logger::LevelDebug, ExecuteName, __FILE__, __LINE__,
                                        "Failed to determine type from declared type for column %s! Value is %s. "
                                        "Declared type is %s",
                                        std::string(column.Name), std::string(text), TypeName(column.ValueType));
            return Variant();
        }
    }
    case SQLITE_BLOB: {
        const void* bytes = sqlite3_column_blob(m_statement, index);
        const int length = bytes != nullptr ? sqlite3_column_bytes(m_statement, index) : 0;
        if (!m_declaredTypes)
            return NewArray(bytes, static_cast<std::uint64_t>(length));
        switch (static_cast<ValueType>(column.ValueType)) {
        case ValueType::Null:
        case ValueType::String:
        case ValueType::Array:
            return NewArray(bytes, static_cast<std::uint64_t>(length));
        case ValueType::Uuid:
            if (length == 16) {
                ::Data::Structures::_UUID uuid;
                std::memcpy(&uuid, bytes, sizeof uuid);
                return Variant(uuid);
            }
            [[fallthrough]];
        default:
            Platform::Logger::LogRecord(Platform::Logger::LevelDebug, ExecuteName, __FILE__, __LINE__,
                                        "Failed to determine type from declared type for column %s! Value blob length "
                                        "%d. Declared type is %s",
                                        std::string(column.Name), length, TypeName(column.ValueType));
            return Variant();
        }
    }
    default:
        return Variant();
    }
}

void SQLiteStatementImpl::Execute(const SQLiteColumnAction& columnAction, const SQLiteRowAction& rowAction) {
    sqlite3* handle = m_connection->GetHandle();
    std::vector<SQLiteColumn> columns;
    std::vector<SQLiteColumnValuePair> row;
    bool described = false;
    // A lock held elsewhere is waited on for the connection's busy time-out, then refused:
    // each step waits inside SQLite, and a step that comes back busy early is tried again
    // until that time has passed.
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        m_connection->BeginStep();
        const int result = sqlite3_step(m_statement);
        if (result == SQLITE_INTERRUPT && m_connection->StepLimitReached()) {
            EndRun();
            Fail(ExecuteName, __LINE__,
                 "SQLite statement stopped: one step of [%s] on %s took more than the limit of %llu instructions",
                 m_sql, m_connection->DescribeFile(), static_cast<unsigned long long>(m_connection->GetStepLimit()));
        }
        if ((result & 0xff) == SQLITE_BUSY) {
            const std::chrono::milliseconds timeout(m_connection->GetBusyTimeout());
            if (std::chrono::steady_clock::now() - started >= timeout - BusyStepGrain) {
                EndRun();
                FailLocked(ExecuteName, __LINE__, *m_connection);
            }
            Platform::Logger::LogRecord(Platform::Logger::LevelWarn, ExecuteName, __FILE__, __LINE__,
                                        "Database is currently locked. Will try again...");
            continue;
        }
        if (result == SQLITE_CONSTRAINT)
            Fail(ExecuteName, __LINE__, "SQLite constraint error: %s", sqlite3_errmsg(handle));
        if (result == SQLITE_ERROR)
            Fail(ExecuteName, __LINE__, "SQLite execution error: %s", sqlite3_errmsg(handle));
        if (result != SQLITE_ROW && result != SQLITE_DONE)
            Fail(ExecuteName, __LINE__, "SQLite error: %s", ErrorText(*m_connection, result, m_sql));

        if (!described) {
            described = true;
            const int count = sqlite3_column_count(m_statement);
            columns.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                SQLiteColumn column;
                column.Index = i;
                const char* name = sqlite3_column_name(m_statement, i);
                column.Name = name != nullptr ? std::string_view(name) : std::string_view();
                const int type = sqlite3_column_type(m_statement, i);
                column.StorageClass = StorageClass(type);
                column.ValueType = DefaultValueType(type);
                if (m_declaredTypes)
                    column.ValueType = DeclaredValueType(sqlite3_column_decltype(m_statement, i), column.ValueType);
                columns.push_back(column);
            }
            if (columnAction)
                columnAction(columns);
        }
        if (result == SQLITE_DONE)
            break;

        if (sqlite3_column_count(m_statement) != static_cast<int>(columns.size()))
            continue;
        row.clear();
        row.reserve(columns.size());
        for (const SQLiteColumn& column : columns)
            row.push_back(SQLiteColumnValuePair{column, TypeCell(column.Index, column)});
        if (rowAction)
            rowAction(row);
    }
    EndRun();
}

void SQLiteStatementImpl::EndRun() {
    sqlite3_reset(m_statement);
    // The kept memory goes now; bindings into it must not outlive it.
    for (std::int32_t index : m_borrowedParameters)
        sqlite3_bind_null(m_statement, index);
    m_borrowedParameters.clear();
    m_keptValues.clear();
}

::Data::Table SQLiteStatementImpl::Execute2() {
    Core::Ptr<::Data::Interfaces::ITable> created;
    Data_CreateTable(created.GetAddressOf(), nullptr);
    ::Data::Table table(created);
    ::Data::Interfaces::ITable* target = created.operator->();
    Execute(
        [target](const std::vector<SQLiteColumn>& columns) {
            for (const SQLiteColumn& column : columns)
                target->AddColumn(std::string(column.Name).c_str());
        },
        [target](const std::vector<SQLiteColumnValuePair>& cells) {
            Core::Ptr<::Data::Interfaces::IRow> row(target->AddRow());
            std::string name;
            for (const SQLiteColumnValuePair& cell : cells) {
                name.assign(cell.Column.Name);
                Core::Ptr<Core::IErrorCode> error;
                row->SetValueByName(name.c_str(), &cell.Value, error.GetAddressOf());
                if (error)
                    throw std::runtime_error("Error while setting cell value");
            }
            row->SetModified(false);
        });
    return table;
}

} // namespace ZR::Data::SQLite::impl
