#include <ZR/Database/Odbc/Internal/OdbcDbTableImpl.h>

#include <ZR/Database/Odbc/Internal/OdbcQuery.h>
#include <ZR/Database/Odbc/OdbcDialect.h>

#include <ZR/Data/FilterImpl.h>

#include <Data/String.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace ZR::Database::impl {

namespace {

constexpr const char* LoadFunction = "ZR::Database::impl::OdbcDbTableImpl::LoadCustom";

struct ColumnEntry {
    nanodbc::string Name;
    int SqlType;
    long Size;
    int Priority;
};

// Long columns after the others, and columns of unlimited size after those.
int Priority(int sqlType, long size) {
    if (size == 0)
        return 2;
    return sqlType == -1 || sqlType == -10 || sqlType == -4 ? 1 : 0;
}

} // namespace

OdbcDbTableImpl::OdbcDbTableImpl(::Data::Table table, nanodbc::connection connection)
    : DbTableBaseImpl(std::move(table)), m_connection(std::move(connection)) {
    SetDialect(NewOdbcStatements(RequireOdbcDialect(m_connection)));
}

OdbcDbTableImpl::OdbcDbTableImpl(::Data::Table table, const std::string& schema, nanodbc::connection connection)
    : DbTableBaseImpl(std::move(table), schema), m_connection(std::move(connection)) {
    SetDialect(NewOdbcStatements(RequireOdbcDialect(m_connection)));
}

OdbcDbTableImpl::OdbcDbTableImpl(const TableInfo& info, nanodbc::connection connection)
    : DbTableBaseImpl(::Data::Table(Core::Ptr<::Data::Interfaces::ITable>()), info),
      m_connection(std::move(connection)) {
    SetDialect(NewOdbcStatements(RequireOdbcDialect(m_connection)));
    SetHeldTable(FromTable());
}

::Data::Table OdbcDbTableImpl::FromTable() {
    const std::string sql = Dialect().SelectAllSql(GetInfo(), 0, 0);
    nanodbc::result result = nanodbc::execute(m_connection, ::Data::ToUtf16(sql), 1, 0);
    std::vector<ColumnEntry> entries;
    for (std::int16_t i = 0; i < result.columns(); ++i) {
        const int type = result.column_datatype(i);
        const long size = result.column_size(i);
        entries.push_back({result.column_name(i), type, size, Priority(type, size)});
    }
    result.drain();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ColumnEntry& a, const ColumnEntry& b) { return a.Priority < b.Priority; });
    ::Data::Table table;
    for (const ColumnEntry& entry : entries) {
        const std::string name = ::Data::ToUtf8(entry.Name);
        if (!table.GetInterface()->HasColumn(name.c_str()))
            table.GetInterface()->AddColumn(name.c_str());
    }
    table.SetName(GetInfo().TableName);
    table.GetInterface()->SetKeyColumnName(GetInfo().IdColumn.c_str(), nullptr);
    return table;
}

void OdbcDbTableImpl::Select(const ZR::Api::Data::Filter& filter) {
    LoadCustom(Dialect().SelectSql(FromTable().GetInterface(), GetInfo(), filter));
}

void OdbcDbTableImpl::Select(std::uint64_t offset, std::uint64_t count, const ZR::Api::Data::Filter& filter) {
    LoadCustom(Dialect().SelectSql(FromTable().GetInterface(), GetInfo(), offset, count, filter));
}

void OdbcDbTableImpl::Select(std::uint64_t offset, std::uint64_t count) {
    LoadCustom(Dialect().SelectSql(FromTable().GetInterface(), GetInfo(), offset, count));
}

void OdbcDbTableImpl::SelectAll() { LoadCustom(Dialect().SelectSql(FromTable().GetInterface(), GetInfo())); }

void OdbcDbTableImpl::LoadCustom(const std::string& sql) {
    nanodbc::statement statement(m_connection, ::Data::ToUtf16(sql), 0);
    LoadResult(Helpers::ExecuteQuery(statement), LoadFunction, false, false);
}

std::uint64_t OdbcDbTableImpl::Count() {
    // A filter without condition: every row.
    const ZR::Api::Data::Filter none(Core::MakeObject<ZR::Data::impl::FilterImpl>("", 0, ::Data::Variant()));
    const std::string sql = Dialect().SelectCountSql(GetInfo(), none);
    nanodbc::result result = nanodbc::execute(m_connection, ::Data::ToUtf16(sql), 1, 0);
    std::uint64_t count = 0;
    if (result.next())
        count = static_cast<std::uint64_t>(result.get<std::int64_t>(0));
    result.drain();
    return count;
}

void OdbcDbTableImpl::ExecuteBatch() {
    // Every result is read: a later statement's error only shows there.
    nanodbc::result result = nanodbc::execute(m_connection, ::Data::ToUtf16(GetBatch()), 1, 0);
    result.drain();
    ClearBatch();
}

} // namespace ZR::Database::impl
