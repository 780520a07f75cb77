#include <Outside/Odbc/Odbc.h>

#include "DriverManager.h"

#include <Core/Utf.h>

#include <utility>

namespace nanodbc {

database_error::database_error(const std::string& message, std::string state, std::int64_t native)
    : std::runtime_error(message), m_state(std::move(state)), m_native(native) {}

database_error::~database_error() = default;

result_source::~result_source() = default;
statement_source::~statement_source() = default;
connection_source::~connection_source() = default;
std::string connection_source::dbms_name() { return {}; }
void connection_source::cancel() {}
void connection_source::resume() {}

result::result() = default;
result::result(std::unique_ptr<result_source> source) : m_source(std::move(source)) {}
result::result(result&&) noexcept = default;
result& result::operator=(result&&) noexcept = default;
result::~result() = default;

result_source& result::source() const {
    if (!m_source)
        throw database_error("The result is not open");
    return *m_source;
}

std::int16_t result::columns() const { return source().columns(); }
string result::column_name(std::int16_t column) const { return source().column(column).name; }
int result::column_datatype(std::int16_t column) const { return source().column(column).sql_type; }
long result::column_size(std::int16_t column) const { return static_cast<long>(source().column(column).size); }
bool result::next() { return source().next(); }
bool result::is_null(std::int16_t column) { return source().is_null(column); }
bool result::next_result() { return source().next_result(); }
long result::affected_rows() const { return static_cast<long>(source().affected_rows()); }

void result::drain() {
    if (!m_source)
        return;
    while (m_source->next_result()) {
    }
}

connection::connection() = default;

connection::connection(const string& connection_string, long timeout)
    : m_source(detail::open_driver_connection(connection_string, timeout)) {}

connection::connection(std::shared_ptr<connection_source> source) : m_source(std::move(source)) {}

bool connection::connected() const { return m_source && m_source->connected(); }

void connection::disconnect() {
    if (m_source)
        m_source->disconnect();
}

void connection::cancel() {
    if (m_source)
        m_source->cancel();
}

void connection::resume() {
    if (m_source)
        m_source->resume();
}

connection_source& connection::source() const {
    if (!m_source || !m_source->connected())
        throw database_error("The connection is not open", "08003");
    return *m_source;
}

statement::statement(connection& connection, const string& query, long timeout)
    : m_source(connection.source().prepare(query, timeout)) {}
statement::statement(statement&&) noexcept = default;
statement::~statement() = default;

result statement::execute(long batch_operations, long) {
    if (!m_parameters.empty())
        return result(m_source->execute_batch(m_parameters, batch_operations));
    if (batch_operations != 1)
        throw database_error("Only one batch operation is supported");
    return result(m_source->execute());
}

std::unique_ptr<result_source> statement_source::execute_batch(const std::vector<parameter_array>&, long) {
    throw database_error("Parameter arrays are not supported");
}

parameter_array& statement::parameter(short param_index, std::size_t batch_size, const bool* nulls) {
    if (param_index < 0)
        throw database_error("Invalid parameter index");
    if (m_parameters.size() <= static_cast<std::size_t>(param_index))
        m_parameters.resize(static_cast<std::size_t>(param_index) + 1);
    parameter_array& array = m_parameters[static_cast<std::size_t>(param_index)];
    array = parameter_array();
    if (nulls != nullptr)
        array.nulls.assign(nulls, nulls + batch_size);
    return array;
}

void statement::bind(short param_index, const std::int64_t* values, std::size_t batch_size, const bool* nulls) {
    parameter_array& array = parameter(param_index, batch_size, nulls);
    array.type = parameter_array::kind::integer;
    array.integers.assign(values, values + batch_size);
}

void statement::bind(short param_index, const double* values, std::size_t batch_size, const bool* nulls) {
    parameter_array& array = parameter(param_index, batch_size, nulls);
    array.type = parameter_array::kind::real;
    array.reals.assign(values, values + batch_size);
}

void statement::bind_strings(short param_index, const std::vector<string>& values, const bool* nulls) {
    parameter_array& array = parameter(param_index, values.size(), nulls);
    array.type = parameter_array::kind::text;
    array.texts = values;
}

void statement::bind(short param_index, const std::vector<std::vector<std::uint8_t>>& values, const bool* nulls) {
    parameter_array& array = parameter(param_index, values.size(), nulls);
    array.type = parameter_array::kind::binary;
    array.binaries = values;
}

result execute(connection& connection, const string& query, long batch_operations, long timeout) {
    if (batch_operations != 1)
        throw database_error("Only one batch operation is supported");
    return result(connection.source().execute_direct(query, timeout));
}

transaction::transaction(const connection& connection) : m_connection(connection) {
    m_connection.source().set_autocommit(false);
}

transaction::~transaction() {
    if (!m_open)
        return;
    try {
        end(false);
    } catch (...) {
        // A connection that is gone has nothing left to roll back.
    }
}

void transaction::commit() { end(true); }
void transaction::rollback() { end(false); }

void transaction::end(bool commit) {
    if (!m_open)
        return;
    m_open = false;
    connection_source& source = m_connection.source();
    try {
        source.end_transaction(commit);
    } catch (...) {
        try {
            source.end_transaction(false);
            source.set_autocommit(true);
        } catch (...) {
        }
        throw;
    }
    source.set_autocommit(true);
}

catalog::catalog(connection& connection) : m_connection(connection) {}

result catalog::list_catalogs() {
    return result(m_connection.source().tables(string(u"%"), string(), string(), string()));
}

result catalog::find_tables(const connection_source::pattern& catalog, const connection_source::pattern& schema,
                            const connection_source::pattern& table, const connection_source::pattern& type) {
    return result(m_connection.source().tables(catalog, schema, table, type));
}

result catalog::find_columns(const connection_source::pattern& catalog, const connection_source::pattern& schema,
                             const connection_source::pattern& table, const connection_source::pattern& column) {
    return result(m_connection.source().columns(catalog, schema, table, column));
}

result catalog::find_primary_keys(const string& table, const string& schema, const string& catalog) {
    return result(m_connection.source().primary_keys(catalog, schema, table));
}

std::string to_utf8(const string& text) { return Core::Utf::ToUtf8(text); }

string to_utf16(std::string_view text) { return Core::Utf::ToUtf16(text); }

} // namespace nanodbc
