#include <ZR/Data/SQLite/SQLiteImpl.h>

#include <ZR/Data/Sql/SqlLiteral.h>
#include <ZR/Data/SQLite/SQLite.h>
#include <ZR/Data/SQLite/SQLiteStatementImpl.h>

#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Row.h>
#include <Data/Structures/ValueType.h>

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace ZR::Data::SQLite {

namespace {

// Held only while a read-only connection reads its table list at opening.
std::mutex& ReadOnlyOpenMutex() {
    static std::mutex mutex;
    return mutex;
}

bool IsUri(const std::string& name) { return name.compare(0, 5, "file:") == 0; }

// The declared type of a column of a value type; no type (any affinity) for the rest.
const char* DeclaredTypeOf(std::int32_t valueType) {
    using ::Data::Structures::ValueType;
    const auto type = static_cast<ValueType>(valueType);
    if (::Data::Structures::IsIntegerType(type) || type == ValueType::Bool)
        return "INTEGER";
    switch (type) {
    case ValueType::Double:
    case ValueType::Float: return "REAL";
    case ValueType::String:
    case ValueType::DateTime:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument: return "TEXT";
    case ValueType::Array:
    case ValueType::Uuid:
    case ValueType::Int128:
    case ValueType::UInt128: return "BLOB";
    default: return "";
    }
}

} // namespace

namespace impl {

SQLiteImpl::SQLiteImpl(const std::string& path, bool readOnly) : m_readOnly(readOnly) {
    Open(path, readOnly);
    if (!readOnly)
        return;
    sqlite3_limit(m_handle, SQLITE_LIMIT_ATTACHED, 0);
    try {
        // Reads the schema now, one read-only opening at a time.
        std::lock_guard lock(ReadOnlyOpenMutex());
        GetTables();
    } catch (...) {
        Close();
        throw;
    }
}

SQLiteImpl::SQLiteImpl(void* image, std::size_t size, bool readOnly) : m_readOnly(readOnly) {
    Open("file::memory:?mode=memory", false);
    const unsigned flags = readOnly ? SQLITE_DESERIALIZE_READONLY : 0;
    const int result = sqlite3_deserialize(m_handle, "main", static_cast<unsigned char*>(image),
                                           static_cast<sqlite3_int64>(size), static_cast<sqlite3_int64>(size), flags);
    if (result != SQLITE_OK) {
        std::string message = "Sqlite deserialization failed: ";
        message += sqlite3_errmsg(m_handle);
        Close();
        throw std::runtime_error(message);
    }
}

SQLiteImpl::SQLiteImpl(const void* image, std::size_t size, CopyImage) : m_readOnly(false) {
    Open("file::memory:?mode=memory", false);
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(size > 0 ? size : 1));
    if (copy == nullptr) {
        Close();
        throw std::runtime_error("Sqlite out of memory");
    }
    if (size > 0)
        std::memcpy(copy, image, size);
    // SQLite owns the copy from here on, also when the load fails.
    const int result =
        sqlite3_deserialize(m_handle, "main", copy, static_cast<sqlite3_int64>(size), static_cast<sqlite3_int64>(size),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (result != SQLITE_OK) {
        std::string message = "Sqlite deserialization failed: ";
        message += sqlite3_errmsg(m_handle);
        Close();
        throw std::runtime_error(message);
    }
}

SQLiteImpl::~SQLiteImpl() { Close(); }

void SQLiteImpl::Open(const std::string& name, bool readOnly) {
    // URIs only where asked for by name: a plain path from outside never carries
    // URI parameters (vfs, mode, immutable...).
    int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (IsUri(name))
        flags |= SQLITE_OPEN_URI;
    // The result is not checked here: a failed open keeps its handle, and the
    // failure shows at the first statement.
    sqlite3_open_v2(name.c_str(), &m_handle, flags, nullptr);
    if (m_handle == nullptr)
        throw std::runtime_error("Sqlite out of memory");
    // Files may come from outside: no schema-borne functions, no shadow-table or
    // schema writes, no extensions.
    sqlite3_db_config(m_handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(m_handle, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // A double-quoted name that is no column is an error, never a string literal: a
    // filter on a missing field must not compare a constant text.
    sqlite3_db_config(m_handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_handle, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_busy_timeout(m_handle, m_busyTimeout);
}

void SQLiteImpl::SetBusyTimeout(std::int32_t milliseconds) {
    m_busyTimeout = milliseconds < 0 ? 0 : milliseconds;
    sqlite3_busy_timeout(m_handle, m_busyTimeout);
}

namespace {
// Instructions between two calls of the progress handler.
constexpr int ProgressGrain = 1000;
} // namespace

void SQLiteImpl::SetStepLimit(std::uint64_t instructions) {
    m_stepLimit = instructions;
    BeginStep();
    if (instructions == 0)
        sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
    else
        sqlite3_progress_handler(m_handle, ProgressGrain, &SQLiteImpl::OnProgress, this);
}

int SQLiteImpl::OnProgress(void* connection) noexcept {
    auto* self = static_cast<SQLiteImpl*>(connection);
    const std::uint64_t work = (self->m_stepWork.fetch_add(1, std::memory_order_relaxed) + 1) * ProgressGrain;
    if (work <= self->m_stepLimit)
        return 0;
    self->m_stepStopped.store(true, std::memory_order_relaxed);
    return 1;
}

std::string SQLiteImpl::DescribeFile() const {
    const char* file = m_handle != nullptr ? sqlite3_db_filename(m_handle, "main") : nullptr;
    return file != nullptr && *file != '\0' ? std::string(file) : std::string("in memory");
}

void SQLiteImpl::Close() noexcept {
    if (m_handle != nullptr) {
        sqlite3_close(m_handle);
        m_handle = nullptr;
    }
}

Core::Ptr<SQLiteStatementImpl> SQLiteImpl::CreateStatement(const std::string& sql) {
    return Core::MakeObject<SQLiteStatementImpl>(Core::Ptr<SQLiteImpl>(this), sql, false);
}

bool SQLiteImpl::ContainsTable(const std::string& name) {
    Core::Ptr<SQLiteStatementImpl> statement = CreateStatement("SELECT name FROM sqlite_master WHERE type='table' AND name=?;");
    const ::Data::Variant wanted = ::Data::Variant::FromString(name);
    statement->Bind(1, wanted);
    bool found = false;
    statement->Execute(nullptr, [&](const std::vector<SQLiteColumnValuePair>& row) {
        found = !row.empty() && row.front().Value.GetType() == ::Data::Structures::ValueType::String &&
                row.front().Value.as_string_view() == wanted.as_string_view();
    });
    return found;
}

std::vector<std::string> SQLiteImpl::GetTables() {
    std::vector<std::string> tables;
    Core::Ptr<SQLiteStatementImpl> statement = CreateStatement("SELECT name FROM sqlite_master WHERE type='table'");
    statement->Execute(nullptr, [&](const std::vector<SQLiteColumnValuePair>& row) {
        if (!row.empty())
            tables.push_back(row.front().Value.GetString());
    });
    return tables;
}

std::vector<SQLiteColumnInfo> SQLiteImpl::GetTableColumns(const std::string& table, const std::string& schema) {
    std::vector<SQLiteColumnInfo> columns;
    Core::Ptr<SQLiteStatementImpl> statement =
        CreateStatement("PRAGMA " + Sql::QuoteString(schema) + ".table_info(" + Sql::QuoteIdentifier(table) + ")");
    statement->Execute(nullptr, [&](const std::vector<SQLiteColumnValuePair>& row) {
        SQLiteColumnInfo info;
        for (const SQLiteColumnValuePair& cell : row) {
            const std::string_view name = cell.Column.Name;
            if (name == "cid")
                info.ColumnNumber = cell.Value.ToInt32();
            else if (name == "name")
                info.Name = cell.Value.ToString();
            else if (name == "type")
                info.DeclaredType = cell.Value.ToString();
            else if (name == "pk")
                info.PrimaryKey = cell.Value.ToInt64() != 0;
            else if (name == "notnull")
                info.NotNull = cell.Value.ToInt64() != 0;
        }
        columns.push_back(std::move(info));
    });
    return columns;
}

Core::Ptr<::Data::Interfaces::IArray> SQLiteImpl::Serialize() {
    sqlite3_int64 size = -1;
    unsigned char* image = sqlite3_serialize(m_handle, "main", &size, 0);
    Core::Ptr<::Data::Interfaces::IArray> array;
    // A database without pages has an empty image, which SQLite returns as no copy.
    if (image == nullptr && size == 0) {
        Data_CreateArray(array.GetAddressOf());
        array->Assign(nullptr, 1, 0);
        return array;
    }
    if (image == nullptr)
        throw std::runtime_error("Pointer of " + Core::TypeName<unsigned char>() +
                                 " must not be null! Sqlite serialization failed");
    try {
        Data_CreateArray(array.GetAddressOf());
        array->Assign(image, 1, static_cast<std::uint64_t>(size));
    } catch (...) {
        sqlite3_free(image);
        throw;
    }
    sqlite3_free(image);
    return array;
}

void SQLiteImpl::InsertTable(const ::Data::Table& table) {
    const std::vector<Core::Ptr<::Data::Interfaces::IColumn>> columns = table.GetColumns();
    std::string create = "CREATE TABLE " + Sql::QuoteIdentifier(table.GetName()) + " (";
    std::string insert = "INSERT INTO " + Sql::QuoteIdentifier(table.GetName()) + " (";
    std::string values;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const char* separator = i == 0 ? "" : ", ";
        const std::string name = Sql::QuoteIdentifier(columns[i]->GetName());
        const std::string type = DeclaredTypeOf(columns[i]->GetValueType());
        create += separator + name + (type.empty() ? "" : " " + type);
        insert += separator + name;
        values += std::string(separator) + "?" + std::to_string(i + 1);
    }
    create += ")";
    insert += ") VALUES (" + values + ")";
    CreateStatement(create)->Execute(nullptr, nullptr);
    if (columns.empty())
        return;
    CreateStatement("BEGIN")->Execute(nullptr, nullptr);
    try {
        Core::Ptr<SQLiteStatementImpl> statement = CreateStatement(insert);
        for (const Core::Ptr<::Data::Interfaces::IRow>& source : table.GetRows()) {
            const ::Data::Row row(source);
            for (std::size_t i = 0; i < columns.size(); ++i)
                statement->Bind(static_cast<std::int32_t>(i + 1), row.GetValueAt(static_cast<std::int32_t>(i)));
            statement->Execute(nullptr, nullptr);
        }
        CreateStatement("COMMIT")->Execute(nullptr, nullptr);
    } catch (...) {
        try {
            CreateStatement("ROLLBACK")->Execute(nullptr, nullptr);
        } catch (...) {
        }
        throw;
    }
}

void SQLiteImpl::EnableWriteAheadLog() { CreateStatement("PRAGMA journal_mode=WAL")->Execute(nullptr, nullptr); }

} // namespace impl

Core::Ptr<impl::SQLiteStatementImpl> SQLite::Prepare(const std::string& sql) const {
    return m_connection->CreateStatement(sql);
}

namespace detail {

std::string CountRowsSql(const std::string& table, const std::string& column) {
    std::string sql = "SELECT COUNT(*) FROM " + Sql::QuoteIdentifier(table);
    if (column != "*")
        sql += " WHERE " + Sql::QuoteIdentifier(column) + " = ?";
    return sql;
}

} // namespace detail

} // namespace ZR::Data::SQLite
