/*
 * Plays a database in memory behind the nanodbc source interfaces, so that code above them runs
 * without a driver. A test fills a FakeScript and hands it to FakeConnector; the connections made
 * there, and the statements prepared on them, share that one script. Executing or listing
 * something first logs an entry, then wraps a copy of the scripted sets in a FakeResult, which the
 * caller reads row by row and set by set. The mutex covers the log and the thread names alone, so
 * fill the other fields before several threads use the script.
 */
#pragma once

#include <Outside/Odbc/Odbc.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <pthread.h>

namespace OdbcTesting {

// A field of a scripted result: null, an integer, a number, a text or bytes.
using FakeValue = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

// One scripted result set; with Error set, reaching it (SQLMoreResults) throws.
struct FakeSet {
    std::vector<nanodbc::column_description> Columns;
    std::vector<std::vector<FakeValue>> Rows;
    // Read only when next_result steps onto this set, so a text here on the first set of an answer
    // has no effect; to fail a statement at once, throw from Answer.
    std::string Error;

    FakeSet& Column(const std::string& name, std::int16_t type, std::uint64_t size = 10) {
        nanodbc::column_description column;
        column.name = nanodbc::to_utf16(name);
        column.sql_type = type;
        column.size = size;
        Columns.push_back(column);
        return *this;
    }
    // Fits the row to the columns declared so far, so call Column for all of them first. With
    // three columns, a row of one text becomes that text and two nulls; values beyond the last
    // column are dropped.
    FakeSet& Row(std::vector<FakeValue> row) {
        row.resize(Columns.size());
        Rows.push_back(std::move(row));
        return *this;
    }
};

// What the scripted driver saw and what it answers; shared by its connections.
struct FakeScript {
    std::mutex Mutex;
    std::vector<std::string> Log;
    // Runs parallel to Log: entry i of Log was added by the thread named at index i here. Add and
    // Clear keep the two in step under one lock.
    std::vector<std::string> Threads;
    // Looked at on each connect, after "connect" is logged, so refused attempts can be counted in
    // the log too.
    bool Refuse = false;
    // What SQLGetInfo names as the database system.
    std::string DbmsName = "Microsoft SQL Server";
    // The column listing fails with this text when set.
    std::string ColumnsError;
    FakeSet Catalogs;
    FakeSet Tables;
    FakeSet Columns;
    // The key is catalog, schema and table joined by dots, with an absent part left empty: schema
    // "dbo" and table "T" without a catalog are found under ".dbo.T".
    std::map<std::string, FakeSet> Keys;
    // The result sets of a statement; throw nanodbc::database_error to fail it.
    std::function<std::vector<FakeSet>(const std::string& sql)> Answer;

    void Add(std::string entry) {
        std::lock_guard lock(Mutex);
        Log.push_back(std::move(entry));
        // Zeroed first, so that a failed name lookup records an empty text.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        Threads.emplace_back(name);
    }
    // Returns a copy taken under the lock, so a test can walk through it while other threads go on
    // logging.
    std::vector<std::string> Copy() {
        std::lock_guard lock(Mutex);
        return Log;
    }
    void Clear() {
        std::lock_guard lock(Mutex);
        Log.clear();
        Threads.clear();
    }

    // A catalogue listing row: the texts given, the rest null.
    static FakeSet Listing(const std::vector<std::string>& names) {
        // Builds the columns alone; rows are added by calling Row on the returned set, which pads
        // them with nulls. An empty list gives a set without columns, which primary_keys returns
        // for a table it has no entry for.
        FakeSet set;
        for (const std::string& name : names)
            set.Column(name, -9);
        return set;
    }
};

class FakeResult final : public nanodbc::result_source {
public:
    explicit FakeResult(std::vector<FakeSet> sets) : m_sets(std::move(sets)) {
        // Set() indexes m_sets unchecked, so there must be at least one set. An answer without
        // sets thus reads as a result with no columns and no rows.
        if (m_sets.empty())
            m_sets.emplace_back();
    }
    std::int16_t columns() const override { return static_cast<std::int16_t>(Set().Columns.size()); }
    const nanodbc::column_description& column(std::int16_t index) const override {
        return Set().Columns.at(static_cast<std::size_t>(index));
    }
    bool next() override {
        // m_row starts at -1, before the first row, and stops at the row count. With two rows it
        // goes -1, 0, 1, 2 and the last step returns false; further calls stay there. The size is
        // cast to a signed type because m_row may be negative.
        if (m_row + 1 >= static_cast<std::int64_t>(Set().Rows.size())) {
            m_row = static_cast<std::int64_t>(Set().Rows.size());
            return false;
        }
        ++m_row;
        return true;
    }
    bool is_null(std::int16_t column) override { return std::holds_alternative<std::monostate>(Field(column)); }
    // Converts as far as the value allows: 2.9 becomes 2, cut toward zero, and a text is parsed by
    // std::stoll, whose own exceptions pass through. Null and bytes throw database_error.
    std::int64_t get_integer(std::int16_t column) override {
        const FakeValue& value = Field(column);
        if (const auto* integer = std::get_if<std::int64_t>(&value))
            return *integer;
        if (const auto* real = std::get_if<double>(&value))
            return static_cast<std::int64_t>(*real);
        if (const auto* text = std::get_if<std::string>(&value))
            return std::stoll(*text);
        throw nanodbc::database_error("not a number");
    }
    double get_double(std::int16_t column) override {
        const FakeValue& value = Field(column);
        if (const auto* real = std::get_if<double>(&value))
            return *real;
        if (const auto* text = std::get_if<std::string>(&value))
            return std::stod(*text);
        // What is left is an integer, null or bytes; get_integer converts the first and throws for
        // the other two.
        return static_cast<double>(get_integer(column));
    }
    nanodbc::string get_text(std::int16_t column) override {
        const FakeValue& value = Field(column);
        if (const auto* text = std::get_if<std::string>(&value))
            return nanodbc::to_utf16(*text);
        if (const auto* integer = std::get_if<std::int64_t>(&value))
            return nanodbc::to_utf16(std::to_string(*integer));
        // Reached by null, bytes and also double: numbers with a fraction are not turned into text
        // here.
        throw nanodbc::database_error("not a text");
    }
    std::vector<std::uint8_t> get_binary(std::int16_t column) override {
        return std::get<std::vector<std::uint8_t>>(Field(column));
    }
    nanodbc::timestamp get_timestamp(std::int16_t) override { return {}; }
    bool next_result() override {
        if (m_set + 1 >= m_sets.size())
            return false;
        // Moves on before the error check, so after a throw the failing set is the current one and
        // a further call goes on to the set behind it.
        ++m_set;
        m_row = -1;
        if (!Set().Error.empty())
            throw nanodbc::database_error(Set().Error, "42000");
        return true;
    }
    std::int64_t affected_rows() const override { return -1; }

private:
    const FakeSet& Set() const { return m_sets[m_set]; }
    const FakeValue& Field(std::int16_t column) const {
        // Both indexes are checked by at(). Before the first next() the row -1 turns into a huge
        // unsigned number, and after the last row it equals the row count, so reading a field
        // there throws std::out_of_range.
        return Set().Rows.at(static_cast<std::size_t>(m_row)).at(static_cast<std::size_t>(column));
    }

    std::vector<FakeSet> m_sets;
    std::size_t m_set = 0;
    std::int64_t m_row = -1;
};

class FakeStatement final : public nanodbc::statement_source {
public:
    FakeStatement(std::shared_ptr<FakeScript> script, std::string sql)
        : m_script(std::move(script)), m_sql(std::move(sql)) {}
    std::unique_ptr<nanodbc::result_source> execute() override {
        // Logged before Answer runs, so a statement that Answer fails by throwing is still in the
        // log.
        m_script->Add("execute: " + m_sql);
        return std::make_unique<FakeResult>(m_script->Answer ? m_script->Answer(m_sql) : std::vector<FakeSet>{});
    }
    // Logs the text, then each bound row as "bind: " and its values in order (null as NULL).
    std::unique_ptr<nanodbc::result_source> execute_batch(const std::vector<nanodbc::parameter_array>& parameters,
                                                          long rows) override {
        m_script->Add("execute: " + m_sql);
        for (long row = 0; row < rows; ++row) {
            std::string line = "bind:";
            for (const nanodbc::parameter_array& parameter : parameters) {
                const auto r = static_cast<std::size_t>(row);
                // An empty nulls list means that no row of this parameter is null. A row of text
                // a, a null and the real 1.5 is logged as "bind: 'a' NULL 1.500000", since
                // std::to_string writes six decimals.
                if (!parameter.nulls.empty() && parameter.nulls[r])
                    line += " NULL";
                else if (parameter.type == nanodbc::parameter_array::kind::text)
                    line += " '" + nanodbc::to_utf8(parameter.texts.at(r)) + "'";
                else if (parameter.type == nanodbc::parameter_array::kind::integer)
                    line += " " + std::to_string(parameter.integers.at(r));
                else if (parameter.type == nanodbc::parameter_array::kind::real)
                    line += " " + std::to_string(parameter.reals.at(r));
                else
                    line += " <bytes>";
            }
            m_script->Add(line);
        }
        // Answer is asked once for the whole batch, not once for each row.
        return std::make_unique<FakeResult>(m_script->Answer ? m_script->Answer(m_sql) : std::vector<FakeSet>{});
    }

private:
    std::shared_ptr<FakeScript> m_script;
    std::string m_sql;
};

// A driver that gives what the script says, including rows only SQL Server gives.
class FakeConnection final : public nanodbc::connection_source {
public:
    explicit FakeConnection(std::shared_ptr<FakeScript> script) : m_script(std::move(script)) {}
    bool connected() const override { return m_connected; }
    void disconnect() override { m_connected = false; }
    std::unique_ptr<nanodbc::result_source> execute_direct(const nanodbc::string& query, long) override {
        const std::string sql = nanodbc::to_utf8(query);
        m_script->Add("direct: " + sql);
        return std::make_unique<FakeResult>(m_script->Answer ? m_script->Answer(sql) : std::vector<FakeSet>{});
    }
    std::unique_ptr<nanodbc::statement_source> prepare(const nanodbc::string& query, long) override {
        // Preparing logs nothing; the text appears when the statement is executed. The statement
        // holds the script itself and does not depend on this connection object.
        return std::make_unique<FakeStatement>(m_script, nanodbc::to_utf8(query));
    }
    std::string dbms_name() override { return m_script->DbmsName; }
    void set_autocommit(bool on) override { m_script->Add(on ? "autocommit on" : "autocommit off"); }
    void end_transaction(bool commit) override { m_script->Add(commit ? "commit" : "rollback"); }
    std::unique_ptr<nanodbc::result_source> tables(const pattern& catalog, const pattern&, const pattern&,
                                                   const pattern&) override {
        // Only a catalog pattern of exactly "%" asks for the catalogs. An absent or other pattern
        // gives the table listing, and the schema, table and type patterns do not filter it.
        const bool catalogs = catalog && *catalog == u"%";
        m_script->Add(catalogs ? "catalogs" : "tables");
        return std::make_unique<FakeResult>(std::vector<FakeSet>{catalogs ? m_script->Catalogs : m_script->Tables});
    }
    std::unique_ptr<nanodbc::result_source> columns(const pattern&, const pattern&, const pattern&,
                                                    const pattern&) override {
        m_script->Add("columns");
        if (!m_script->ColumnsError.empty())
            throw nanodbc::database_error(m_script->ColumnsError, "HY000");
        return std::make_unique<FakeResult>(std::vector<FakeSet>{m_script->Columns});
    }
    std::unique_ptr<nanodbc::result_source> primary_keys(const pattern& catalog, const pattern& schema,
                                                         const nanodbc::string& table) override {
        const std::string key = nanodbc::to_utf8(catalog.value_or(u"")) + "." + nanodbc::to_utf8(schema.value_or(u"")) +
                                "." + nanodbc::to_utf8(table);
        m_script->Add("keys " + key);
        const auto found = m_script->Keys.find(key);
        return std::make_unique<FakeResult>(
            std::vector<FakeSet>{found != m_script->Keys.end() ? found->second : FakeScript::Listing({})});
    }

private:
    std::shared_ptr<FakeScript> m_script;
    bool m_connected = true;
};

// A connector of the scripted driver (the database layer's OdbcConnector).
inline std::function<nanodbc::connection(const nanodbc::string&)>
FakeConnector(const std::shared_ptr<FakeScript>& script) {
    // The lambda keeps the script alive through its own shared pointer. The connection string is
    // ignored, so each target reaches the same script.
    return [script](const nanodbc::string&) {
        script->Add("connect");
        if (script->Refuse)
            throw nanodbc::database_error("08001 (0): refused", "08001");
        return nanodbc::connection(std::make_shared<FakeConnection>(script));
    };
}

} // namespace OdbcTesting
