/*
 * Copies a byte range of one database cell into the caller's buffer and moves the position on by
 * what was copied. Read first tries ReadSqliteRange, which hands a SqliteRangeRead to
 * RunSqliteWork and blocks until a callback sets its event. An empty optional sends Read on to the
 * query that the constructor built for the connection's dialect, while a reported failure is
 * thrown and does not lead to the query. Read and SetPosition share m_position, which no lock
 * guards here.
 */
#include "DatabaseStreamImpl.h"

#include "TaskWait.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Row.h>

#include <ZR/Database/Sqlite/SqliteDatabase.h>

#include <ZR/Data/Sql/SqlLiteral.h>

#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <sqlite3.h>

#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

namespace ZR::Data::impl {

namespace {

// One range read of a SQLite connection through SQLite's incremental blob reading, on
// the connection's worker: only the pages of the range are read, where substr() would
// load the whole value. Nothing when the row or the blob cannot be opened that way
// (no rowid, not a blob), so that the query form runs instead.
struct SqliteRangeRead {
    std::string Table;
    std::string KeyColumn;
    std::string DataColumn;
    std::string Key;
    std::uint64_t Offset = 0;
    std::uint64_t Count = 0;
    // Tells apart two endings without a Failure: a set value is the data, even when it has zero
    // bytes, and an unset one means that the cell cannot be read this way.
    std::optional<std::string> Bytes;
    std::string Failure;
    Platform::Threading::AlertableEvent Done;

    void Run(const ZR::Data::SQLite::SQLite& sqlite) {
        if (sqlite.IsEmpty())
            throw std::runtime_error("Not connected to the database!");
        sqlite3* handle = sqlite.GetConnection()->GetHandle();
        const std::string sql = "SELECT rowid, typeof(" + ZR::Data::Sql::QuoteIdentifier(DataColumn) + ") FROM " +
                                ZR::Data::Sql::QuoteIdentifier(Table) + " WHERE " +
                                ZR::Data::Sql::QuoteIdentifier(KeyColumn) + " = ?1";
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return;
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(statement, &sqlite3_finalize);
        sqlite3_bind_text(statement, 1, Key.data(), static_cast<int>(Key.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(statement) != SQLITE_ROW)
            return;
        const sqlite3_int64 rowid = sqlite3_column_int64(statement, 0);
        const char* type = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        // Has to come before guard.reset(), because type points into memory that the statement
        // owns. A null or text cell leaves here and goes to the query form.
        if (type == nullptr || std::string_view(type) != "blob")
            return;
        // rowid is a copy, so the statement is no longer needed; finalizing it ends its read
        // before the blob handle is opened.
        guard.reset();
        sqlite3_blob* blob = nullptr;
        if (sqlite3_blob_open(handle, "main", Table.c_str(), DataColumn.c_str(), rowid, 0, &blob) != SQLITE_OK) {
            sqlite3_blob_close(blob);
            return;
        }
        std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> open(blob, &sqlite3_blob_close);
        const std::uint64_t size = static_cast<std::uint64_t>(sqlite3_blob_bytes(blob));
        // Clamps the range without letting the subtraction wrap. With size 100, Offset 90 and
        // Count 20, available and wanted are both 10; with Offset 120 both are 0, and Bytes
        // becomes an empty string, which Read returns as zero bytes.
        const std::uint64_t available = Offset < size ? size - Offset : 0;
        const std::uint64_t wanted = Count < available ? Count : available;
        std::string bytes(static_cast<std::size_t>(wanted), '\0');
        if (wanted > 0 &&
            sqlite3_blob_read(blob, bytes.data(), static_cast<int>(wanted), static_cast<int>(Offset)) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(handle));
        Bytes = std::move(bytes);
    }
};

// The range through the incremental blob reading of a SQLite connection; nothing when
// the connection is of another kind or the cell cannot be read that way.
std::optional<std::string> ReadSqliteRange(ZR::Interfaces::IConnection* connection, const std::string& table,
                                           const std::string& keyColumn, const std::string& dataColumn,
                                           const std::string& key, std::uint64_t offset, std::uint64_t count) {
    // Shared with the callbacks, so the request and its event stay alive while either this
    // function or a callback still holds them.
    auto read = std::make_shared<SqliteRangeRead>();
    read->Table = table;
    read->KeyColumn = keyColumn;
    read->DataColumn = dataColumn;
    read->Key = key;
    read->Offset = offset;
    read->Count = count;
    const bool queued = ZR::Database::RunSqliteWork(
        connection,
        [read](ZR::Data::SQLite::SQLite handle) {
            read->Run(handle);
            return true;
        },
        [read] { read->Done.Set(); },
        [read](const std::string& failure) {
            // An empty text would pass for success in the check after the wait, so it is replaced.
            // Failure is written before the event is set, since the waiting thread reads it as
            // soon as it wakes.
            read->Failure = failure.empty() ? "Database read failed" : failure;
            read->Done.Set();
        });
    if (!queued)
        return std::nullopt;
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
        read->Done, Platform::Windows::Threading::ThreadHelpers::Infinite, false, false);
    if (!read->Failure.empty())
        throw std::runtime_error(read->Failure);
    return std::move(read->Bytes);
}

} // namespace

DatabaseStreamImpl::DatabaseStreamImpl(Core::Ptr<ZR::Interfaces::IConnection> connection, std::uint64_t length,
                                       const std::string& table, const std::string& keyColumn, std::string keyValue,
                                       const std::string& dataColumn, bool sequential)
    : m_connection(std::move(connection)), m_length(length), m_table(table), m_keyColumn(keyColumn),
      m_dataColumn(dataColumn), m_key(std::move(keyValue)), m_sequential(sequential) {
    if (m_connection.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IConnection>());
    const SqlDialect dialect = SqlDialect::Of(m_connection.GetRaw());
    // For Postgres, table t and columns Key and Data this gives: SELECT substring("Data" from
    // CAST(${START} AS integer) for CAST(${COUNT} AS integer)) FROM "t" WHERE "Key" = ${KEY}.
    m_query = "SELECT " + dialect.BlobRange(dialect.Quote(dataColumn), "START", "COUNT") + " FROM " +
              dialect.Quote(table) + " WHERE " + dialect.Quote(keyColumn) + " = ${KEY}";
}

std::uint64_t DatabaseStreamImpl::Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        // Comes before the null check, so a read of zero bytes may pass a null buffer.
        if (count == 0)
            return 0;
        Core::CheckNotNull(buffer);
        constexpr std::uint64_t largest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        // The databases take 32-bit offsets and lengths; a larger read asks for less.
        const std::uint64_t asked = count > largest ? largest : count;
        // Keeps the later narrowing to 32 bits in range: the highest position that passes is
        // 2147483646, and its 1-based START is 2147483647, the largest signed 32-bit value.
        if (m_position >= largest)
            return 0;
        if (std::optional<std::string> range =
                ReadSqliteRange(m_connection.GetRaw(), m_table, m_keyColumn, m_dataColumn, m_key, m_position, asked)) {
            if (!range->empty())
                std::memcpy(buffer, range->data(), range->size());
            m_position += range->size();
            return static_cast<std::uint64_t>(range->size());
        }
        ::Data::Properties parameters;
        parameters.Register("KEY", ::Data::Variant::FromString(m_key), "");
        // SQL counts the bytes from 1, m_position from 0: 10 bytes at position 20 are asked for
        // with START 21 and COUNT 10.
        parameters.Register("START", ::Data::Variant(static_cast<std::int64_t>(m_position + 1)), "");
        parameters.Register("COUNT", ::Data::Variant(static_cast<std::int64_t>(asked)), "");
        const ::Data::Table result = QueryParameterized(*m_connection, m_query, parameters);
        const ::Data::Variant value = result.GetFirstRow().GetValueAt(0);
        if (::Data::Structures::IsNullOrEmpty(value))
            throw std::runtime_error("Variant contains no data. It's null!");
        const std::uint64_t size = value.Size();
        const void* data = value.data();
        // Never more than asked, whatever the database returns.
        const std::uint64_t copied = size > asked ? asked : size;
        if (copied > 0)
            std::memcpy(buffer, data, static_cast<std::size_t>(copied));
        m_position += copied;
        return copied;
    });
}

bool DatabaseStreamImpl::SetPosition(std::uint64_t position, Core::IErrorCode** error) {
    if (m_sequential) {
        Core::StoreError(error, Core::ErrorCodeMessage, "Stream is sequential. SetPosition is not supported");
        return true;
    }
    // Not compared with m_length: a position past the end is kept as it is, and IsEof then gives
    // true.
    m_position = position;
    return true;
}

} // namespace ZR::Data::impl
