#pragma once

// A thin C++ layer over the ODBC driver manager (unixODBC) and its UTF-16 calls:
// connections from a driver connection string, prepared and direct statements, result
// columns and fields, transactions and the catalogue functions. Each handle class
// wraps a source interface, so that tests can put a scripted driver behind it.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#define NANODBC_API __attribute__((visibility("default")))

namespace nanodbc {

// Texts cross the layer in UTF-16, as the driver manager's wide calls take them.
using string = std::u16string;

// An error the driver manager or the driver reported: the state, the native code
// of the first diagnostic record, and the texts of all records.
class NANODBC_API database_error : public std::runtime_error {
public:
    database_error(const std::string& message, std::string state = std::string(), std::int64_t native = 0);
    ~database_error() override;

    const std::string& state() const noexcept { return m_state; }
    std::int64_t native() const noexcept { return m_native; }

private:
    std::string m_state;
    std::int64_t m_native;
};

// A date and time as the driver gives it (SQL_TIMESTAMP_STRUCT); fract in nanoseconds.
struct timestamp {
    std::int16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t min = 0;
    std::uint16_t sec = 0;
    std::uint32_t fract = 0;
};

// One column of a result, as SQLDescribeCol reports it.
struct column_description {
    string name;
    std::int16_t sql_type = 0;
    std::uint64_t size = 0;
    std::int16_t decimal_digits = 0;
    bool nullable = true;
};

// What one open result does. Columns are numbered from 0. Fields of the current row
// may be read in any order and more than once.
class NANODBC_API result_source {
public:
    virtual ~result_source();
    virtual std::int16_t columns() const = 0;
    virtual const column_description& column(std::int16_t index) const = 0;
    // Moves to the next row of the current result set; false after the last.
    virtual bool next() = 0;
    virtual bool is_null(std::int16_t column) = 0;
    virtual std::int64_t get_integer(std::int16_t column) = 0;
    virtual double get_double(std::int16_t column) = 0;
    virtual string get_text(std::int16_t column) = 0;
    virtual std::vector<std::uint8_t> get_binary(std::int16_t column) = 0;
    virtual timestamp get_timestamp(std::int16_t column) = 0;
    // Moves to the next result of the batch (SQLMoreResults); false when none is
    // left. An error of a later statement of the batch is thrown here.
    virtual bool next_result() = 0;
    // Rows changed by the current statement of the batch; -1 when not known.
    virtual std::int64_t affected_rows() const = 0;
};

// A parameter array bound to a prepared statement: one value per row, column-wise.
struct parameter_array {
    enum class kind { integer, real, text, binary };
    kind type = kind::integer;
    std::vector<std::int64_t> integers;
    std::vector<double> reals;
    std::vector<string> texts;
    std::vector<std::vector<std::uint8_t>> binaries;
    // One flag per row; empty when no value is null.
    std::vector<bool> nulls;
};

class NANODBC_API statement_source {
public:
    virtual ~statement_source();
    virtual std::unique_ptr<result_source> execute() = 0;
    // Runs the text once for each of the rows of the bound parameter arrays
    // (SQL_ATTR_PARAMSET_SIZE); sources without arrays refuse.
    virtual std::unique_ptr<result_source> execute_batch(const std::vector<parameter_array>& parameters, long rows);
};

// What one open connection does. Catalogue patterns that are not given are passed
// as null.
class NANODBC_API connection_source {
public:
    using pattern = std::optional<string>;

    virtual ~connection_source();
    virtual bool connected() const = 0;
    virtual void disconnect() = 0;
    virtual std::unique_ptr<result_source> execute_direct(const string& query, long timeout) = 0;
    virtual std::unique_ptr<statement_source> prepare(const string& query, long timeout) = 0;
    virtual void set_autocommit(bool on) = 0;
    // Commits (true) or rolls back (false) the open transaction (SQLEndTran).
    virtual void end_transaction(bool commit) = 0;
    virtual std::unique_ptr<result_source> tables(const pattern& catalog, const pattern& schema, const pattern& table,
                                                  const pattern& type) = 0;
    virtual std::unique_ptr<result_source> columns(const pattern& catalog, const pattern& schema, const pattern& table,
                                                   const pattern& column) = 0;
    virtual std::unique_ptr<result_source> primary_keys(const pattern& catalog, const pattern& schema,
                                                        const string& table) = 0;
    // The database system's name (SQLGetInfo SQL_DBMS_NAME); empty where a source cannot tell.
    virtual std::string dbms_name();
    // From any thread: stops the statement executing on the connection (SQLCancel), and
    // fails every statement begun after it with state HY008 until resume(). Sources that
    // cannot stop a statement ignore it.
    virtual void cancel();
    virtual void resume();
};

// The rows of an executed statement or a catalogue call.
class NANODBC_API result {
public:
    result();
    explicit result(std::unique_ptr<result_source> source);
    result(result&&) noexcept;
    result& operator=(result&&) noexcept;
    ~result();

    explicit operator bool() const noexcept { return m_source != nullptr; }

    std::int16_t columns() const;
    string column_name(std::int16_t column) const;
    int column_datatype(std::int16_t column) const;
    long column_size(std::int16_t column) const;
    bool next();
    bool is_null(std::int16_t column);
    bool next_result();
    // Reads every result left in the batch, so that errors of later statements surface.
    void drain();
    long affected_rows() const;

    // A field as a number, text (UTF-16 or UTF-8), bytes or a date and time.
    template <class T>
    T get(std::int16_t column);

private:
    result_source& source() const;
    std::unique_ptr<result_source> m_source;
};

// One connection; copies share it. Opening needs the driver manager; a connection
// made from a source uses that source instead.
class NANODBC_API connection {
public:
    connection();
    // Opens with SQLDriverConnect without a dialogue; a time-out of 0 leaves the
    // driver's login time-out as it is.
    explicit connection(const string& connection_string, long timeout = 0);
    explicit connection(std::shared_ptr<connection_source> source);

    bool connected() const;
    void disconnect();
    // The source's cancel and resume; nothing without a source.
    void cancel();
    void resume();
    connection_source& source() const;

private:
    std::shared_ptr<connection_source> m_source;
};

// A prepared statement.
class NANODBC_API statement {
public:
    statement(connection& connection, const string& query, long timeout = 0);
    statement(statement&&) noexcept;
    ~statement();

    // Runs the prepared text once, or, with parameters bound, once for each of the
    // batch operations (rows of the arrays).
    result execute(long batch_operations = 1, long timeout = 0);

    // Parameter arrays by position (from 0), each with batch_size values; nulls, when
    // given, flags the rows whose value is null.
    void bind(short param_index, const std::int64_t* values, std::size_t batch_size, const bool* nulls = nullptr);
    void bind(short param_index, const double* values, std::size_t batch_size, const bool* nulls = nullptr);
    void bind_strings(short param_index, const std::vector<string>& values, const bool* nulls = nullptr);
    void bind(short param_index, const std::vector<std::vector<std::uint8_t>>& values, const bool* nulls = nullptr);

private:
    parameter_array& parameter(short param_index, std::size_t batch_size, const bool* nulls);

    std::unique_ptr<statement_source> m_source;
    std::vector<parameter_array> m_parameters;
};

// Runs the text directly (SQLExecDirect).
NANODBC_API result execute(connection& connection, const string& query, long batch_operations = 1, long timeout = 0);

// Autocommit off for its life: commit() ends the transaction; a transaction neither
// committed nor rolled back rolls back when it goes. Autocommit is on again after.
class NANODBC_API transaction {
public:
    explicit transaction(const connection& connection);
    transaction(const transaction&) = delete;
    transaction& operator=(const transaction&) = delete;
    ~transaction();

    void commit();
    void rollback();

private:
    void end(bool commit);
    connection m_connection;
    bool m_open = true;
};

// The catalogue functions.
class NANODBC_API catalog {
public:
    explicit catalog(connection& connection);

    // SQLTables with the catalog pattern "%" and empty schema, table and type.
    result list_catalogs();
    // SQLTables, SQLColumns with the patterns given (null when not).
    result find_tables(const connection_source::pattern& catalog = std::nullopt,
                       const connection_source::pattern& schema = std::nullopt,
                       const connection_source::pattern& table = std::nullopt,
                       const connection_source::pattern& type = std::nullopt);
    result find_columns(const connection_source::pattern& catalog = std::nullopt,
                        const connection_source::pattern& schema = std::nullopt,
                        const connection_source::pattern& table = std::nullopt,
                        const connection_source::pattern& column = std::nullopt);
    // SQLPrimaryKeys of one table.
    result find_primary_keys(const string& table, const string& schema, const string& catalog);

private:
    connection m_connection;
};

// An installed driver as the driver manager lists it (SQLDrivers): its name and the
// keyword-value pairs of its entry.
struct driver {
    struct attribute {
        string keyword;
        string value;
    };
    string name;
    std::list<attribute> attributes;
};

// The installed drivers, in the driver manager's order.
NANODBC_API std::list<driver> list_drivers();

// UTF-16 to UTF-8 and back; unpaired surrogates and invalid bytes become U+FFFD.
NANODBC_API std::string to_utf8(const string& text);
NANODBC_API string to_utf16(std::string_view text);

template <class T>
T result::get(std::int16_t column) {
    if constexpr (std::is_same_v<T, string>)
        return source().get_text(column);
    else if constexpr (std::is_same_v<T, std::string>)
        return to_utf8(source().get_text(column));
    else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>)
        return source().get_binary(column);
    else if constexpr (std::is_same_v<T, timestamp>)
        return source().get_timestamp(column);
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(source().get_double(column));
    else {
        static_assert(std::is_integral_v<T>, "no field conversion to this type");
        return static_cast<T>(source().get_integer(column));
    }
}

} // namespace nanodbc
