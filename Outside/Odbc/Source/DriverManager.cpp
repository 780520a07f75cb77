/*
 * Turns calls on the source interfaces into ODBC calls and failed return codes into
 * database_error. A connection hands out statement handles that statements and results share; each
 * handle also holds the connection, which therefore outlives them. A query runs inside an
 * Execution, which makes its handle known to cancel(), and then passes to a DriverResult, which
 * describes the columns and reads fields when they are asked for. Disconnecting raises a
 * generation number, by which results notice that their handles are dead. The installed drivers
 * are listed from the shared environment, without a connection.
 */
#include "DriverManager.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace nanodbc::detail {

namespace {

// Debian's unixODBC is built with 16-bit SQLWCHAR, so UTF-16 text passes as it is.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's SQLWCHAR must be UTF-16");

// The const goes because ODBC declares even input text as non-const. The pointer leads into the
// string itself, so the string must live and stay unchanged until the call is over.
SQLWCHAR* Wide(const string& text) { return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str())); }

// Every diagnostic record of the handle, one "STATE (native): text" a line.
database_error DiagnosticError(SQLSMALLINT type, SQLHANDLE handle, std::string_view what) {
    std::string message;
    std::string firstState;
    std::int64_t firstNative = 0;
    // ODBC numbers records from 1, and the loop ends at the first number that has none. A null
    // handle skips the loop, which leaves the fallback text "<what> failed" with an empty state
    // and code 0.
    for (SQLSMALLINT record = 1; handle != SQL_NULL_HANDLE; ++record) {
        std::array<SQLWCHAR, 6> state{};
        SQLINTEGER native = 0;
        std::array<SQLWCHAR, 1024> text{};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state.data(), &native, text.data(),
                                            static_cast<SQLSMALLINT>(text.size()), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        // The reported length is that of the whole text and can exceed the buffer when the text
        // was cut. It is therefore held to 1023 units, the last one being the terminator, and a
        // negative length counts as 0.
        const std::size_t used =
            std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), text.size() - 1);
        // An SQLSTATE has five characters; the sixth unit of the buffer is its terminator.
        const std::string stateText = to_utf8(string(reinterpret_cast<const char16_t*>(state.data()), 5));
        if (record == 1) {
            firstState = stateText;
            firstNative = native;
        }
        if (!message.empty())
            message += '\n';
        message += stateText + " (" + std::to_string(native) +
                   "): " + to_utf8(string(reinterpret_cast<const char16_t*>(text.data()), used));
    }
    if (message.empty())
        message = std::string(what) + " failed";
    return database_error(message, firstState, firstNative);
}

// SQL_NO_DATA passes as success, because an update or delete that touches no row is reported that
// way. Callers for which it means the end test for it before they come here. The handle must be
// the one that holds the diagnostics: for a failed allocation that is the parent, since the new
// handle does not exist.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, std::string_view what) {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        throw DiagnosticError(type, handle, what);
}

// The one environment of the process (ODBC 3), kept until the process ends.
SQLHENV Environment() {
    // A local static is initialised once even when several threads arrive together. When the
    // lambda throws, it counts as not initialised and the next call tries again.
    static const SQLHENV environment = [] {
        SQLHENV made = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &made)))
            throw database_error("Cannot allocate the ODBC environment");
        // The version has to be declared before a connection handle is allocated; the driver
        // manager refuses the allocation otherwise.
        Check(SQLSetEnvAttr(made, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV,
              made, "SQLSetEnvAttr");
        return made;
    }();
    return environment;
}

class DriverConnection;

// A statement handle; freed when the statement and its results are gone.
struct StatementHandle {
    // Stays null until the allocation succeeds, and the destructor leaves a null handle alone.
    SQLHSTMT Handle = SQL_NULL_HSTMT;
    // Keeps the connection object alive, so that its SQLHDBC is not freed while a statement or a
    // result still works with a handle made from it.
    std::shared_ptr<DriverConnection> Owner;
    ~StatementHandle();
};

// Must be owned by a shared_ptr, because NewStatement calls shared_from_this(); an object on the
// stack would make that call throw.
class DriverConnection final : public connection_source, public std::enable_shared_from_this<DriverConnection> {
public:
    DriverConnection(const string& connectionString, long timeout) {
        Check(SQLAllocHandle(SQL_HANDLE_DBC, Environment(), &m_dbc), SQL_HANDLE_ENV, Environment(), "SQLAllocHandle");
        // The destructor does not run for a constructor that throws, so the handle is freed here.
        // By then the exception already carries the diagnostics, which go with the handle.
        try {
            // The login time-out takes effect while connecting, so it has to be set before
            // SQLDriverConnectW.
            if (timeout > 0)
                Check(SQLSetConnectAttrW(m_dbc, SQL_ATTR_LOGIN_TIMEOUT,
                                         reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), SQL_IS_UINTEGER),
                      SQL_HANDLE_DBC, m_dbc, "SQLSetConnectAttr");
            SQLSMALLINT length = 0;
            // There is no parent window and no prompting, so the string has to hold all the driver
            // needs, or the call fails. The completed string is not wanted, hence the null output
            // buffer.
            const SQLRETURN rc = SQLDriverConnectW(m_dbc, nullptr, Wide(connectionString), SQL_NTS, nullptr, 0, &length,
                                                   SQL_DRIVER_NOPROMPT);
            if (!SQL_SUCCEEDED(rc))
                throw DiagnosticError(SQL_HANDLE_DBC, m_dbc, "SQLDriverConnect");
        } catch (...) {
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
            throw;
        }
        m_connected = true;
    }

    // Runs once the last statement handle has let go of its share. ODBC wants a connection closed
    // before its handle is freed; after an explicit disconnect() just the freeing is left.
    ~DriverConnection() override {
        if (m_connected)
            SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    }

    bool connected() const override { return m_connected.load(); }

    void disconnect() override {
        // Calls from several threads take turns here, so one of them closes the connection and the
        // later ones return at once.
        std::lock_guard lock(m_mutex);
        if (!m_connected)
            return;
        // The flag falls and the generation rises before SQLDisconnect, since that call frees the
        // statement handles. Results that check from now on refuse to work instead of passing on a
        // dead handle.
        m_connected = false;
        // Statements still open go with the connection; their handles must not be used again.
        ++m_generation;
        SQLDisconnect(m_dbc);
    }

    std::unique_ptr<result_source> execute_direct(const string& query, long timeout) override;
    std::unique_ptr<statement_source> prepare(const string& query, long timeout) override;

    void set_autocommit(bool on) override {
        // ODBC takes integer attributes in the pointer argument itself, so the number is cast to a
        // pointer; its address would be read as the value.
        Check(SQLSetConnectAttrW(
                  m_dbc, SQL_ATTR_AUTOCOMMIT,
                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                  SQL_IS_UINTEGER),
              SQL_HANDLE_DBC, m_dbc, "SQLSetConnectAttr");
    }

    std::string dbms_name() override {
        std::array<SQLWCHAR, 256> name{};
        SQLSMALLINT length = 0;
        // SQLGetInfoW measures its buffer in bytes, unlike SQLGetDiagRecW, which counts
        // characters; hence 256 units are passed as 512.
        Check(SQLGetInfoW(m_dbc, SQL_DBMS_NAME, name.data(), static_cast<SQLSMALLINT>(name.size() * sizeof(SQLWCHAR)),
                          &length),
              SQL_HANDLE_DBC, m_dbc, "SQLGetInfo");
        // The length comes back in bytes too: 20 bytes make 10 units. A name that was cut is held
        // to the 255 units before the terminator.
        const std::size_t units = std::min<std::size_t>(
            static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)) / sizeof(SQLWCHAR), name.size() - 1);
        return to_utf8(string(reinterpret_cast<const char16_t*>(name.data()), units));
    }

    void end_transaction(bool commit) override {
        Check(SQLEndTran(SQL_HANDLE_DBC, m_dbc, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC, m_dbc,
              "SQLEndTran");
    }

    std::unique_ptr<result_source> tables(const pattern& catalog, const pattern& schema, const pattern& table,
                                          const pattern& type) override;
    std::unique_ptr<result_source> columns(const pattern& catalog, const pattern& schema, const pattern& table,
                                           const pattern& column) override;
    std::unique_ptr<result_source> primary_keys(const pattern& catalog, const pattern& schema,
                                                const string& table) override;

    std::shared_ptr<StatementHandle> NewStatement(long timeout) {
        // Tested first, so that a closed connection gives state 08003 and its handle is not used
        // again.
        if (!m_connected)
            throw database_error("The connection is not open", "08003");
        auto statement = std::make_shared<StatementHandle>();
        Check(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &statement->Handle), SQL_HANDLE_DBC, m_dbc, "SQLAllocHandle");
        // Set once the allocation has succeeded. If the time-out below is refused, the destructor
        // of StatementHandle finds both members filled and frees the handle.
        statement->Owner = shared_from_this();
        if (timeout > 0)
            Check(SQLSetStmtAttrW(statement->Handle, SQL_ATTR_QUERY_TIMEOUT,
                                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), SQL_IS_UINTEGER),
                  SQL_HANDLE_STMT, statement->Handle, "SQLSetStmtAttr");
        return statement;
    }

    // A result copies this number when it is made and compares it before it uses its handle.
    std::uint64_t Generation() const noexcept { return m_generation.load(); }

    // The lock is held through SQLCancel, so the execution cannot sign off and have its handle
    // freed while the cancel still uses it. With nothing executing, the flag alone remains and
    // refuses the next execution.
    void cancel() override {
        std::lock_guard lock(m_cancelMutex);
        m_cancelled = true;
        if (m_executing != SQL_NULL_HSTMT)
            SQLCancel(m_executing);
    }

    void resume() override {
        std::lock_guard lock(m_cancelMutex);
        m_cancelled = false;
    }

    // One execution of a statement handle, which a cancel meanwhile stops; refused with
    // HY008 after a cancel.
    class Execution {
    public:
        // The flag is tested and the handle entered under one lock. A cancel thus comes either
        // earlier, and is refused here, or later, and finds the handle; between two separate locks
        // it could be missed. When this throws, no destructor runs and the slot is left untouched.
        Execution(DriverConnection& connection, SQLHSTMT handle) : m_connection(connection) {
            std::lock_guard lock(m_connection.m_cancelMutex);
            if (m_connection.m_cancelled)
                throw database_error("HY008 (0): Operation canceled", "HY008");
            m_connection.m_executing = handle;
        }
        // Waits for a cancel in progress, after which the handle may be closed or freed.
        ~Execution() {
            std::lock_guard lock(m_connection.m_cancelMutex);
            m_connection.m_executing = SQL_NULL_HSTMT;
        }
        // A copy would clear the slot a second time, perhaps while a later execution is entered
        // there.
        Execution(const Execution&) = delete;
        Execution& operator=(const Execution&) = delete;

    private:
        DriverConnection& m_connection;
    };

private:
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    // Atomic, like the generation below, because statements and results read it without taking a
    // lock.
    std::atomic<bool> m_connected{false};
    std::atomic<std::uint64_t> m_generation{0};
    // Held by disconnect() alone; a cancel takes the other mutex and so does not wait for it.
    std::mutex m_mutex;
    // The handle executing now, and whether a cancel stands.
    std::mutex m_cancelMutex;
    // Read and written under m_cancelMutex; null when no Execution lives.
    SQLHSTMT m_executing = SQL_NULL_HSTMT;
    bool m_cancelled = false;
};

// SQLDisconnect has already freed the statement handles of a closed connection, so a handle is
// freed here just while the connection is open. Defined after DriverConnection because it calls
// connected().
StatementHandle::~StatementHandle() {
    if (Handle != SQL_NULL_HSTMT && Owner && Owner->connected())
        SQLFreeHandle(SQL_HANDLE_STMT, Handle);
}

// These types fit a signed 64-bit integer and are fetched as one. SQL_DECIMAL and SQL_NUMERIC are
// in none of the three tests, so they are read as text and keep their exact digits.
bool IsIntegerType(SQLSMALLINT type) {
    return type == SQL_BIT || type == SQL_TINYINT || type == SQL_SMALLINT || type == SQL_INTEGER || type == SQL_BIGINT;
}
bool IsRealType(SQLSMALLINT type) { return type == SQL_REAL || type == SQL_FLOAT || type == SQL_DOUBLE; }
// -151: SQL Server's user-defined types (geometry among them).
bool IsBinaryType(SQLSMALLINT type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY || type == -151;
}

// One field of the current row, read once in its natural form.
enum class CellKind { Null, Integer, Real, Text, Binary };
// The member that Kind names is the one that counts.
struct Cell {
    CellKind Kind = CellKind::Null;
    std::int64_t Integer = 0;
    double Real = 0;
    string Text;
    std::vector<std::uint8_t> Binary;
};

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale: 0.1 gives "0.1".
std::string NumberText(double value) {
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

// The whole text must be a number once outer blanks and leading plus signs are gone, which
// from_chars would not accept itself. " +12 " gives 12. "12.5" read as an integer stops at the
// point and returns false, though value then holds 12, so it must not be used after a failure.
template <class T>
bool Parse(std::string_view text, T& value) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '+'))
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Holds one row at a time. A reference from Field() or NotNull() is good until a later row is read
// or the next result of the batch is described.
class DriverResult final : public result_source {
public:
    // The generation is read through the member, since the parameter has been moved from by then.
    // This relies on m_statement being declared before m_generation.
    explicit DriverResult(std::shared_ptr<StatementHandle> statement)
        : m_statement(std::move(statement)), m_generation(m_statement->Owner->Generation()) {
        Describe();
    }

    // Closes the cursor but keeps the handle, which a prepared statement may still share and
    // execute again.
    ~DriverResult() override {
        if (Usable())
            SQLFreeStmt(m_statement->Handle, SQL_CLOSE);
    }

    std::int16_t columns() const override { return static_cast<std::int16_t>(m_columns.size()); }

    // Indexes start at 0. Field() calls this too, so a wrong index gives state 07009 there as
    // well.
    const column_description& column(std::int16_t index) const override {
        if (index < 0 || static_cast<std::size_t>(index) >= m_columns.size())
            throw database_error("Column index out of range", "07009");
        return m_columns[static_cast<std::size_t>(index)];
    }

    bool next() override {
        // An update or similar statement has no columns and no cursor, so fetching from it would
        // be an error; here it just has no rows. After the last row, m_done answers without asking
        // the driver again.
        if (m_columns.empty() || m_done)
            return false;
        const SQLRETURN rc = SQLFetch(Handle());
        if (rc == SQL_NO_DATA) {
            m_done = true;
            return false;
        }
        Check(rc, SQL_HANDLE_STMT, Handle(), "SQLFetch");
        // Makes the cells of the previous row count as unread; their old contents stay until
        // Field() overwrites them.
        m_read = 0;
        m_onRow = true;
        return true;
    }

    bool is_null(std::int16_t index) override { return Field(index).Kind == CellKind::Null; }

    std::int64_t get_integer(std::int16_t index) override {
        // A null field throws state 22002 here, so callers that expect nulls ask is_null() first.
        // The same holds for the other getters.
        const Cell& cell = NotNull(index);
        switch (cell.Kind) {
        case CellKind::Integer: return cell.Integer;
        // The fraction is cut towards zero: 2.9 gives 2 and -2.9 gives -2.
        case CellKind::Real: return static_cast<std::int64_t>(cell.Real);
        case CellKind::Text: {
            const std::string text = to_utf8(cell.Text);
            std::int64_t value = 0;
            // The integer form is tried first because a double holds whole numbers exactly just up
            // to 2^53. Text such as "12.50" from a decimal column fails here, is parsed as a
            // double and gives 12.
            if (Parse(text, value))
                return value;
            double real = 0;
            if (Parse(text, real))
                return static_cast<std::int64_t>(real);
            break;
        }
        default: break;
        }
        throw database_error("The field cannot be read as an integer", "22018");
    }

    double get_double(std::int16_t index) override {
        const Cell& cell = NotNull(index);
        switch (cell.Kind) {
        case CellKind::Integer: return static_cast<double>(cell.Integer);
        case CellKind::Real: return cell.Real;
        case CellKind::Text: {
            double value = 0;
            if (Parse(to_utf8(cell.Text), value))
                return value;
            break;
        }
        default: break;
        }
        throw database_error("The field cannot be read as a number", "22018");
    }

    string get_text(std::int16_t index) override {
        const Cell& cell = NotNull(index);
        switch (cell.Kind) {
        case CellKind::Integer: return to_utf16(std::to_string(cell.Integer));
        case CellKind::Real: return to_utf16(NumberText(cell.Real));
        case CellKind::Text: return cell.Text;
        case CellKind::Binary: {
            static const char16_t digits[] = u"0123456789ABCDEF";
            string text;
            // Two digits per byte, the high half first: the bytes 10 and 255 give "0AFF".
            for (const std::uint8_t byte : cell.Binary) {
                text += digits[byte >> 4];
                text += digits[byte & 15];
            }
            return text;
        }
        default: break;
        }
        return string();
    }

    std::vector<std::uint8_t> get_binary(std::int16_t index) override {
        const Cell& cell = NotNull(index);
        if (cell.Kind == CellKind::Binary)
            return cell.Binary;
        // Other kinds give the UTF-8 bytes of their text form: the integer 12 becomes the two
        // bytes of "12", not its binary value.
        const std::string text = to_utf8(get_text(index));
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }

    timestamp get_timestamp(std::int16_t index) override {
        // Date and time columns pass none of the type tests, so they are fetched as text and taken
        // apart here.
        const std::string text = to_utf8(get_text(index));
        timestamp value;
        int year = 0;
        unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
        int used = 0;
        std::size_t rest = 0;
        // %n stores the characters read so far and does not add to the returned count, hence 3.
        // For a text of the form yyyy-mm-dd hh:mm:ss.25, used is first 10 and then 8, so rest ends
        // at 10 + 1 + 8 = 19, the index of the point.
        if (std::sscanf(text.c_str(), "%d-%u-%u%n", &year, &month, &day, &used) == 3) {
            rest = static_cast<std::size_t>(used);
            // A date without a time is accepted and keeps 0 for hour, minute and second.
            if (rest < text.size() && (text[rest] == ' ' || text[rest] == 'T') &&
                std::sscanf(text.c_str() + rest + 1, "%u:%u:%u%n", &hour, &minute, &second, &used) == 3)
                rest += 1 + static_cast<std::size_t>(used);
        } else if (std::sscanf(text.c_str(), "%u:%u:%u%n", &hour, &minute, &second, &used) == 3) {
            rest = static_cast<std::size_t>(used);
        } else {
            throw database_error("The field cannot be read as a date and time", "22018");
        }
        value.year = static_cast<std::int16_t>(year);
        value.month = static_cast<std::uint16_t>(month);
        value.day = static_cast<std::uint16_t>(day);
        value.hour = static_cast<std::uint16_t>(hour);
        value.min = static_cast<std::uint16_t>(minute);
        value.sec = static_cast<std::uint16_t>(second);
        if (rest < text.size() && text[rest] == '.') {
            std::uint32_t fraction = 0;
            int digits = 0;
            // Scales the fraction to nanoseconds. ".25" gives 25 after two digits, and seven more
            // multiplications by ten make it 250000000. Digits after the ninth are skipped, which
            // also keeps the value within 32 bits.
            for (std::size_t i = rest + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
                if (digits < 9) {
                    fraction = fraction * 10 + static_cast<std::uint32_t>(text[i] - '0');
                    ++digits;
                }
            for (; digits < 9; ++digits)
                fraction *= 10;
            value.fract = fraction;
        }
        return value;
    }

    bool next_result() override {
        // After a disconnect the batch just ends; the field and row calls throw 08003 instead.
        if (!Usable())
            return false;
        const SQLRETURN rc = SQLMoreResults(Handle());
        if (rc == SQL_NO_DATA)
            return false;
        Check(rc, SQL_HANDLE_STMT, Handle(), "SQLMoreResults");
        // The next result may have other columns, so the description is built anew, and no row is
        // current until next() is called.
        Describe();
        return true;
    }

    std::int64_t affected_rows() const override { return m_affected; }

private:
    bool Usable() const { return m_statement->Owner->connected() && m_statement->Owner->Generation() == m_generation; }

    // The ODBC calls of this class take the handle from here, so a closed connection gives 08003.
    // The destructor, which must not throw, tests Usable() itself.
    SQLHSTMT Handle() const {
        if (!Usable())
            throw database_error("The connection is not open", "08003");
        return m_statement->Handle;
    }

    // Runs on construction and again for each further result of a batch, so it first drops what
    // the previous result left behind.
    void Describe() {
        m_columns.clear();
        m_done = false;
        m_onRow = false;
        SQLSMALLINT count = 0;
        Check(SQLNumResultCols(Handle(), &count), SQL_HANDLE_STMT, Handle(), "SQLNumResultCols");
        SQLLEN affected = -1;
        // A driver that cannot tell the count is not treated as failing, which is why this call
        // does not go through Check.
        if (SQL_SUCCEEDED(SQLRowCount(Handle(), &affected)))
            m_affected = affected;
        // ODBC numbers columns from 1 while m_columns starts at 0; Field() adds the same 1 when it
        // reads.
        for (SQLSMALLINT i = 1; i <= count; ++i) {
            std::array<SQLWCHAR, 512> name{};
            SQLSMALLINT nameLength = 0;
            SQLSMALLINT type = 0;
            SQLULEN size = 0;
            SQLSMALLINT digits = 0;
            SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
            Check(SQLDescribeColW(Handle(), i, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength, &type,
                                  &size, &digits, &nullable),
                  SQL_HANDLE_STMT, Handle(), "SQLDescribeCol");
            column_description column;
            column.name.assign(
                reinterpret_cast<const char16_t*>(name.data()),
                std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)), name.size() - 1));
            column.sql_type = type;
            column.size = size;
            column.decimal_digits = digits;
            // A driver that does not know whether nulls occur is taken to allow them.
            column.nullable = nullable != SQL_NO_NULLS;
            m_columns.push_back(std::move(column));
        }
        // One cell per column, so that Field() can use the same index for both lists.
        m_cells.assign(m_columns.size(), Cell());
    }

    const Cell& NotNull(std::int16_t index) {
        const Cell& cell = Field(index);
        if (cell.Kind == CellKind::Null)
            throw database_error("The field is null", "22002");
        return cell;
    }

    // Fields are read from the driver in column order, once each, and kept for the row.
    const Cell& Field(std::int16_t index) {
        // Called for its range check alone; the description it returns is not needed.
        column(index);
        if (!m_onRow)
            throw database_error("No row is current", "24000");
        const auto wanted = static_cast<std::size_t>(index);
        // Drivers need not support SQLGetData out of column order or twice for one column. Asking
        // for column 3 on a fresh row reads 0 to 3 and leaves m_read at 4; column 1 then comes
        // from its cell. A read that throws leaves m_read at the failing column.
        for (; m_read <= wanted; ++m_read)
            Read(static_cast<SQLUSMALLINT>(m_read + 1), m_columns[m_read].sql_type, m_cells[m_read]);
        return m_cells[wanted];
    }

    void Read(SQLUSMALLINT number, SQLSMALLINT type, Cell& cell) {
        SQLLEN indicator = 0;
        if (IsIntegerType(type)) {
            SQLBIGINT value = 0;
            Check(SQLGetData(Handle(), number, SQL_C_SBIGINT, &value, sizeof value, &indicator), SQL_HANDLE_STMT,
                  Handle(), "SQLGetData");
            // For a null the driver reports just the indicator, so that decides the kind and the
            // value is of no account.
            cell.Kind = indicator == SQL_NULL_DATA ? CellKind::Null : CellKind::Integer;
            cell.Integer = value;
        } else if (IsRealType(type)) {
            double value = 0;
            Check(SQLGetData(Handle(), number, SQL_C_DOUBLE, &value, sizeof value, &indicator), SQL_HANDLE_STMT,
                  Handle(), "SQLGetData");
            cell.Kind = indicator == SQL_NULL_DATA ? CellKind::Null : CellKind::Real;
            cell.Real = value;
        } else if (IsBinaryType(type)) {
            // The cell still holds the bytes of the previous row, and the pieces below are
            // appended.
            cell.Binary.clear();
            cell.Kind = ReadPieces(number, SQL_C_BINARY, 0, [&cell](const std::uint8_t* data, std::size_t size) {
                cell.Binary.insert(cell.Binary.end(), data, data + size);
            });
        } else {
            cell.Text.clear();
            cell.Kind =
                ReadPieces(number, SQL_C_WCHAR, sizeof(SQLWCHAR), [&cell](const std::uint8_t* data, std::size_t size) {
                    cell.Text.append(reinterpret_cast<const char16_t*>(data), size / sizeof(char16_t));
                });
            // ReadPieces returns Binary for anything that is not null, so a text gets its proper
            // kind here while Null stays as it is.
            if (cell.Kind == CellKind::Binary)
                cell.Kind = CellKind::Text;
        }
    }

    // A long field in pieces (SQLGetData again while the driver reports truncation);
    // terminator is the size of the terminator the driver adds to each piece.
    template <class Append>
    CellKind ReadPieces(SQLUSMALLINT number, SQLSMALLINT cType, std::size_t terminator, Append&& append) {
        // Not cleared: the driver fills what the indicator counts.
        alignas(8) std::array<std::uint8_t, 8192> buffer;
        // The data one full piece can hold: 8192 bytes for binary, 8190 for text, where the driver
        // uses two bytes for the terminator.
        const std::size_t room = buffer.size() - terminator;
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc =
                SQLGetData(Handle(), number, cType, buffer.data(), static_cast<SQLLEN>(buffer.size()), &indicator);
            // Nothing is left after the earlier pieces, so what has been appended is the whole
            // field.
            if (rc == SQL_NO_DATA)
                return CellKind::Binary;
            Check(rc, SQL_HANDLE_STMT, Handle(), "SQLGetData");
            if (indicator == SQL_NULL_DATA)
                return CellKind::Null;
            // The indicator gives the bytes that were left before this call. A text of 10000 bytes
            // reports 10000, more than 8190, so 8190 are kept; the second call reports 1810, which
            // fits and ends the loop.
            const bool truncated = indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room;
            append(buffer.data(), truncated ? room : static_cast<std::size_t>(indicator));
            if (rc == SQL_SUCCESS || !truncated)
                return CellKind::Binary;
        }
    }

    std::shared_ptr<StatementHandle> m_statement;
    std::uint64_t m_generation;
    std::vector<column_description> m_columns;
    std::vector<Cell> m_cells;
    // How many columns of the current row have been read; the cells below this index are up to
    // date.
    std::size_t m_read = 0;
    std::int64_t m_affected = -1;
    bool m_done = false;
    bool m_onRow = false;
};

// Its results share the one handle, so a result has to be read to its end before the statement is
// executed again.
class DriverStatement final : public statement_source {
public:
    DriverStatement(std::shared_ptr<StatementHandle> statement, const string& query)
        : m_statement(std::move(statement)) {
        Check(SQLPrepareW(m_statement->Handle, Wide(query), SQL_NTS), SQL_HANDLE_STMT, m_statement->Handle,
              "SQLPrepare");
    }

    std::unique_ptr<result_source> execute() override {
        if (!m_statement->Owner->connected())
            throw database_error("The connection is not open", "08003");
        // A handle with an open cursor cannot be executed again. Closing this way is no error when
        // no cursor is open, as on the first run.
        SQLFreeStmt(m_statement->Handle, SQL_CLOSE);
        {
            // The block ends the registration as soon as SQLExecute returns, before the result is
            // described.
            const DriverConnection::Execution execution(*m_statement->Owner, m_statement->Handle);
            Check(SQLExecute(m_statement->Handle), SQL_HANDLE_STMT, m_statement->Handle, "SQLExecute");
        }
        return std::make_unique<DriverResult>(m_statement);
    }

    std::unique_ptr<result_source> execute_batch(const std::vector<parameter_array>& parameters, long rows) override {
        if (!m_statement->Owner->connected())
            throw database_error("The connection is not open", "08003");
        if (rows < 1)
            throw database_error("Invalid batch size");
        const auto count = static_cast<std::size_t>(rows);
        SQLHSTMT handle = m_statement->Handle;
        SQLFreeStmt(handle, SQL_CLOSE);
        // Bindings from an earlier run are dropped, so that just the arrays passed now are in
        // force.
        SQLFreeStmt(handle, SQL_RESET_PARAMS);
        // Column-wise buffers, one fixed-size element per row; they live until the run ends.
        std::vector<std::vector<unsigned char>> buffers(parameters.size());
        std::vector<std::vector<SQLLEN>> indicators(parameters.size());
        Check(
            SQLSetStmtAttr(handle, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0),
            SQL_HANDLE_STMT, handle, "SQLSetStmtAttr");
        // One SQLExecute then runs the statement for all rows, taking row r of each array.
        Check(SQLSetStmtAttr(handle, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(count)),
                             0),
              SQL_HANDLE_STMT, handle, "SQLSetStmtAttr");
        for (std::size_t p = 0; p < parameters.size(); ++p) {
            const parameter_array& array = parameters[p];
            std::vector<unsigned char>& buffer = buffers[p];
            std::vector<SQLLEN>& indicator = indicators[p];
            indicator.assign(count, 0);
            std::size_t element = 0;
            SQLSMALLINT cType = SQL_C_SBIGINT, sqlType = SQL_BIGINT;
            // A longer array is accepted and its surplus ignored; a shorter one would be read past
            // its end below.
            const auto has = [&](std::size_t size) {
                if (size < count)
                    throw database_error("Parameter array shorter than the batch");
            };
            switch (array.type) {
            case parameter_array::kind::integer:
                has(array.integers.size());
                element = sizeof(std::int64_t);
                buffer.resize(element * count);
                std::memcpy(buffer.data(), array.integers.data(), element * count);
                for (auto& length : indicator)
                    length = static_cast<SQLLEN>(element);
                break;
            case parameter_array::kind::real:
                has(array.reals.size());
                cType = SQL_C_DOUBLE;
                sqlType = SQL_DOUBLE;
                element = sizeof(double);
                buffer.resize(element * count);
                std::memcpy(buffer.data(), array.reals.data(), element * count);
                for (auto& length : indicator)
                    length = static_cast<SQLLEN>(element);
                break;
            case parameter_array::kind::text: {
                has(array.texts.size());
                cType = SQL_C_WCHAR;
                sqlType = SQL_WVARCHAR;
                // Rows need one common width, that of the longest text and a terminator. "ab" and
                // "abcde" give longest = 6 and element = 12, so the second row starts at byte 12.
                // Starting from 1 keeps the width above zero.
                std::size_t longest = 1;
                for (std::size_t r = 0; r < count; ++r)
                    longest = std::max(longest, array.texts[r].size() + 1);
                element = longest * sizeof(char16_t);
                buffer.assign(element * count, 0);
                for (std::size_t r = 0; r < count; ++r) {
                    std::memcpy(buffer.data() + r * element, array.texts[r].data(),
                                array.texts[r].size() * sizeof(char16_t));
                    // A length in bytes without the terminator: 4 and 10 for those two texts.
                    indicator[r] = static_cast<SQLLEN>(array.texts[r].size() * sizeof(char16_t));
                }
                break;
            }
            case parameter_array::kind::binary: {
                has(array.binaries.size());
                cType = SQL_C_BINARY;
                sqlType = SQL_VARBINARY;
                // Bytes need no terminator: lengths 3 and 5 give an element of 5. Starting from 1
                // keeps the width above zero when all values are empty.
                std::size_t longest = 1;
                for (std::size_t r = 0; r < count; ++r)
                    longest = std::max(longest, array.binaries[r].size());
                element = longest;
                buffer.assign(element * count, 0);
                for (std::size_t r = 0; r < count; ++r) {
                    // An empty vector may have a null data pointer, which memcpy does not allow
                    // even for 0 bytes.
                    if (!array.binaries[r].empty())
                        std::memcpy(buffer.data() + r * element, array.binaries[r].data(), array.binaries[r].size());
                    indicator[r] = static_cast<SQLLEN>(array.binaries[r].size());
                }
                break;
            }
            }
            // Comes after the lengths, because the null mark replaces them. Rows beyond the end of
            // a shorter flag list count as not null.
            for (std::size_t r = 0; r < count && r < array.nulls.size(); ++r)
                if (array.nulls[r])
                    indicator[r] = SQL_NULL_DATA;
            // Counted in characters for text and in bytes for binary; ODBC ignores it for the two
            // number types.
            const SQLULEN columnSize = array.type == parameter_array::kind::text     ? element / sizeof(char16_t)
                                       : array.type == parameter_array::kind::binary ? element
                                                                                     : 0;
            // This stores addresses, and the driver reads through them during SQLExecute, so the
            // buffers must not be resized from here on. Parameters are numbered from 1.
            Check(SQLBindParameter(handle, static_cast<SQLUSMALLINT>(p + 1), SQL_PARAM_INPUT, cType, sqlType,
                                   columnSize, 0, buffer.data(), static_cast<SQLLEN>(element), indicator.data()),
                  SQL_HANDLE_STMT, handle, "SQLBindParameter");
        }
        // An error is held back until the handle is restored; thrown at once, it would leave the
        // handle bound to buffers that are gone. Its texts are collected right away, because later
        // calls on the handle discard them.
        std::optional<database_error> failure;
        try {
            const DriverConnection::Execution execution(*m_statement->Owner, handle);
            const SQLRETURN rc = SQLExecute(handle);
            if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
                failure = DiagnosticError(SQL_HANDLE_STMT, handle, "SQLExecute");
        } catch (const database_error& refused) {
            // The HY008 refusal of an Execution takes the same way out, so the bindings are
            // dropped then too.
            failure = refused;
        }
        // The buffers go with this call: the statement keeps no binding to them.
        SQLFreeStmt(handle, SQL_RESET_PARAMS);
        // Back to one row, since execute() runs on the same handle and would otherwise repeat the
        // statement for the old number of rows.
        SQLSetStmtAttr(handle, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(1)), 0);
        if (failure)
            throw *failure;
        return std::make_unique<DriverResult>(m_statement);
    }

private:
    std::shared_ptr<StatementHandle> m_statement;
};

std::unique_ptr<result_source> DriverConnection::execute_direct(const string& query, long timeout) {
    // The handle serves this one run. The result takes over the sole share, so the handle is freed
    // with it, or on the way out when the execution throws.
    std::shared_ptr<StatementHandle> statement = NewStatement(timeout);
    {
        const Execution execution(*this, statement->Handle);
        Check(SQLExecDirectW(statement->Handle, Wide(query), SQL_NTS), SQL_HANDLE_STMT, statement->Handle,
              "SQLExecDirect");
    }
    return std::make_unique<DriverResult>(std::move(statement));
}

std::unique_ptr<statement_source> DriverConnection::prepare(const string& query, long timeout) {
    // The time-out is set on the handle and so holds for each later execution of the statement.
    return std::make_unique<DriverStatement>(NewStatement(timeout), query);
}

// A catalogue argument: null when not given, else the text with its length.
struct Argument {
    // Takes a copy, so that the pointer handed to ODBC leads into text that lasts as long as the
    // Argument.
    explicit Argument(const connection_source::pattern& pattern) : Given(pattern.has_value()) {
        if (Given)
            Text = *pattern;
    }
    // An empty text that was given yields a pointer to an empty string, not null. The catalogue
    // functions tell the two apart: null leaves the argument out, while an empty string is itself
    // a value to match.
    SQLWCHAR* Pointer() { return Given ? Wide(Text) : nullptr; }
    SQLSMALLINT Length() const { return Given ? static_cast<SQLSMALLINT>(Text.size()) : 0; }
    bool Given;
    string Text;
};

std::unique_ptr<result_source> DriverConnection::tables(const pattern& catalog, const pattern& schema,
                                                        const pattern& table, const pattern& type) {
    std::shared_ptr<StatementHandle> statement = NewStatement(0);
    // Named locals, because the driver reads through their pointers during the call below.
    Argument c(catalog), s(schema), t(table), k(type);
    Check(SQLTablesW(statement->Handle, c.Pointer(), c.Length(), s.Pointer(), s.Length(), t.Pointer(), t.Length(),
                     k.Pointer(), k.Length()),
          SQL_HANDLE_STMT, statement->Handle, "SQLTables");
    return std::make_unique<DriverResult>(std::move(statement));
}

std::unique_ptr<result_source> DriverConnection::columns(const pattern& catalog, const pattern& schema,
                                                         const pattern& table, const pattern& column) {
    std::shared_ptr<StatementHandle> statement = NewStatement(0);
    Argument c(catalog), s(schema), t(table), n(column);
    Check(SQLColumnsW(statement->Handle, c.Pointer(), c.Length(), s.Pointer(), s.Length(), t.Pointer(), t.Length(),
                      n.Pointer(), n.Length()),
          SQL_HANDLE_STMT, statement->Handle, "SQLColumns");
    return std::make_unique<DriverResult>(std::move(statement));
}

std::unique_ptr<result_source> DriverConnection::primary_keys(const pattern& catalog, const pattern& schema,
                                                              const string& table) {
    std::shared_ptr<StatementHandle> statement = NewStatement(0);
    // The braces matter: with parentheses, t(pattern(table)) would declare a function. The table
    // is required, so wrapping it makes it count as given even when it is empty.
    Argument c(catalog), s(schema), t{pattern(table)};
    Check(SQLPrimaryKeysW(statement->Handle, c.Pointer(), c.Length(), s.Pointer(), s.Length(), t.Pointer(), t.Length()),
          SQL_HANDLE_STMT, statement->Handle, "SQLPrimaryKeys");
    return std::make_unique<DriverResult>(std::move(statement));
}

} // namespace

// The constructor connects, so the caller gets an open connection or an exception. make_shared
// provides the ownership that shared_from_this() depends on.
std::shared_ptr<connection_source> open_driver_connection(const string& connection_string, long timeout) {
    return std::make_shared<DriverConnection>(connection_string, timeout);
}

} // namespace nanodbc::detail

namespace nanodbc {

std::list<driver> list_drivers() {
    using detail::Check;
    using detail::Environment;
    // Entries longer than the buffers are read again with the lengths the first call gave.
    std::list<driver> drivers;
    std::vector<SQLWCHAR> name(256);
    std::vector<SQLWCHAR> attributes(1024);
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT attributesLength = 0;
        SQLRETURN rc =
            SQLDriversW(Environment(), direction, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength,
                        attributes.data(), static_cast<SQLSMALLINT>(attributes.size()), &attributesLength);
        if (rc == SQL_NO_DATA)
            break;
        // The lengths leave out the terminator, so a length equal to the buffer size is already
        // too long: a name of 256 units needs 257.
        if (rc == SQL_SUCCESS_WITH_INFO && (static_cast<std::size_t>(nameLength) >= name.size() ||
                                            static_cast<std::size_t>(attributesLength) >= attributes.size())) {
            name.resize(static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)) + 1);
            attributes.resize(static_cast<std::size_t>(std::max<SQLSMALLINT>(attributesLength, 0)) + 1);
            // Re-reading the same entry: the driver manager's cursor moved on, so start over.
            drivers.clear();
            direction = SQL_FETCH_FIRST;
            continue;
        }
        Check(rc, SQL_HANDLE_ENV, Environment(), "SQLDrivers");
        driver entry;
        entry.name.assign(
            reinterpret_cast<const char16_t*>(name.data()),
            std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)), name.size() - 1));
        // Pairs "keyword=value", each ended by a NUL, the list by a second one.
        const auto* at = reinterpret_cast<const char16_t*>(attributes.data());
        const auto* end =
            at + std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(attributesLength, 0)),
                                       attributes.size() - 1);
        // For "A=1", NUL, "B=2", NUL, NUL the first pass takes "A=1" and steps over its NUL, the
        // second takes "B=2", and the NUL then found at the start of a pair ends the loop. The
        // bound on end stops a list that was cut short.
        while (at < end && *at != u'\0') {
            const char16_t* pairEnd = at;
            while (pairEnd < end && *pairEnd != u'\0')
                ++pairEnd;
            const string pair(at, pairEnd);
            const std::size_t equals = pair.find(u'=');
            // The first equals sign divides the pair: "A=b=c" gives "A" and "b=c". Without one the
            // whole text is the keyword and the value is empty.
            entry.attributes.push_back(
                {pair.substr(0, equals), equals == string::npos ? string() : pair.substr(equals + 1)});
            at = pairEnd + 1;
        }
        drivers.push_back(std::move(entry));
        // Set after an entry has been stored, so the first call and each restart begin at the head
        // of the list.
        direction = SQL_FETCH_NEXT;
    }
    return drivers;
}

} // namespace nanodbc
