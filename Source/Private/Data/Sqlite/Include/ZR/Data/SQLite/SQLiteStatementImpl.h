#pragma once

#include <Core/IObject.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Table.h>
#include <Data/Variant.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace ZR::Data::SQLite {

namespace impl {
class SQLiteImpl;
}

// One result column of a run, described at the first step.
struct SQLiteColumn {
    std::int32_t Index = 0;
    // SQLite's name of the column; valid while the statement runs.
    std::string_view Name;
    // Storage class at the first step: 1 integer, 2 float, 3 text, 4 blob, 0 null.
    std::int32_t StorageClass = 0;
    // ::Data::Structures::ValueType code of the column.
    std::int32_t ValueType = 0;
};

// One typed result cell.
struct SQLiteColumnValuePair {
    SQLiteColumn Column;
    ::Data::Variant Value;
};

using SQLiteColumnAction = std::function<void(const std::vector<SQLiteColumn>&)>;
using SQLiteRowAction = std::function<void(const std::vector<SQLiteColumnValuePair>&)>;

namespace impl {

// A prepared statement on one connection. Parameters are bound from values, the
// statement is stepped to its end and each cell comes back as a typed value.
class SQLiteStatementImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // Prepares the first statement of the text. With declaredTypes set, the declared
    // column types "uuid", "datetime", "json" and "xml" refine the cell types.
    SQLiteStatementImpl(Core::Ptr<SQLiteImpl> connection, std::string sql, bool declaredTypes);

    // Binds one parameter (from 1); false when the type has no binding (NULL is bound).
    bool Bind(std::int32_t index, const ::Data::Variant& value);

    // Runs to the end; either action may be empty.
    void Execute(const SQLiteColumnAction& columnAction, const SQLiteRowAction& rowAction);

    // Runs and collects every row into a new table.
    ::Data::Table Execute2();

    sqlite3_stmt* GetHandle() const noexcept { return m_statement; }
    const std::string& GetSql() const noexcept { return m_sql; }

private:
    ~SQLiteStatementImpl() override;

    ::Data::Variant TypeCell(std::int32_t index, const SQLiteColumn& column) const;
    void EndRun();
    void BindBorrowed(std::int32_t index, Core::Ptr<Core::IObject> owner, const void* data, std::uint64_t size,
                      bool text);

    std::string m_sql;
    Core::Ptr<SQLiteImpl> m_connection;
    sqlite3_stmt* m_statement = nullptr;
    // Objects whose memory the current text and blob bindings point into.
    std::vector<Core::Ptr<Core::IObject>> m_keptValues;
    bool m_declaredTypes = false;
    // Parameters bound into kept memory; set to NULL when that memory is released.
    std::vector<std::int32_t> m_borrowedParameters;
};

} // namespace impl

} // namespace ZR::Data::SQLite
