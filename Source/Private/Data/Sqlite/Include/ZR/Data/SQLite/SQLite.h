#pragma once

#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <ZR/Data/SQLite/SQLiteImpl.h>
#include <ZR/Data/SQLite/SQLiteStatementImpl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ZR::Data::SQLite {

namespace detail {

// The "SELECT COUNT(*)" text of CountRows; "*" as column counts every row.
std::string CountRowsSql(const std::string& table, const std::string& column);

template <class T>
::Data::Variant CountValue(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return ::Data::Variant::FromString(std::string_view(value));
    else
        return ::Data::Variant(value);
}

} // namespace detail

// The handle the system passes around to reach a connection. Copies share it; the
// connection lives while any handle or statement holds it. A handle may be empty.
class SQLite {
public:
    SQLite() noexcept = default;
    explicit SQLite(Core::Ptr<impl::SQLiteImpl> connection) noexcept : m_connection(std::move(connection)) {}

    // Declared-type typing off; an empty handle throws.
    Core::Ptr<impl::SQLiteStatementImpl> Prepare(const std::string& sql) const;

    // Rows of the table, all of them (column "*") or those whose column equals the value.
    template <class T>
    std::int64_t CountRows(const std::string& table, const std::string& column, const T& value) const {
        Core::Ptr<impl::SQLiteStatementImpl> statement = Prepare(detail::CountRowsSql(table, column));
        impl::SQLiteStatementImpl& run = *statement;
        if (column != "*")
            run.Bind(1, detail::CountValue(value));
        std::int64_t count = 0;
        run.Execute(nullptr, [&count](const std::vector<SQLiteColumnValuePair>& row) {
            if (!row.empty())
                count = row.front().Value.ToInt64();
        });
        return count;
    }

    const Core::Ptr<impl::SQLiteImpl>& GetConnection() const noexcept { return m_connection; }
    bool IsEmpty() const noexcept { return m_connection.IsEmpty(); }

private:
    Core::Ptr<impl::SQLiteImpl> m_connection;
};

} // namespace ZR::Data::SQLite
