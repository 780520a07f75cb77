#include "GeopackageImpl.h"

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <ZR/Data/SQLite/SqliteStatements.h>
#include <ZR/Data/Sql/WhereSql.h>
#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Spatial/Shape/AttributeObject.h>
#include <ZR/Spatial/Shape/GeopackageGeometryInstance.h>
#include <ZR/Spatial/Shape/Wkb.h>

#include <sqlite3.h>

#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace ZR::Spatial::Shape::Backends::Geopackage {

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/Backends/Geopackage/GeopackageReaderImpl.cpp";
constexpr const char* ReaderName = "ZR::Spatial::Shape::Backends::Geopackage::impl::GeopackageReaderImpl";

std::string Shortest(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A row decoded ahead of its callback: geometry type, parts, cells by result column.
struct DecodedRow {
    std::int32_t Type = 0;
    std::vector<ShapePart> Parts;
    std::vector<::Data::Variant> Values;
};

bool IsValid(const Box2& box) { return box.min.x <= box.max.x && box.min.y <= box.max.y; }

std::int32_t TypeFromWkb(std::uint32_t wkbType) {
    switch (wkbType % 1000) {
    case 1: return 1;
    case 2:
    case 8:
    case 9:
    case 13: return 2;
    case 3:
    case 10:
    case 14: return 3;
    case 4: return 4;
    case 5: return 5;
    case 6:
    case 12: return 6;
    default: return 0;
    }
}

::Data::Variant CellValue(sqlite3_stmt* statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER: return ::Data::Variant(static_cast<std::int64_t>(sqlite3_column_int64(statement, index)));
    case SQLITE_FLOAT: return ::Data::Variant(sqlite3_column_double(statement, index));
    case SQLITE_TEXT:
        return ::Data::Variant::FromString(
            std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(statement, index)),
                             static_cast<std::size_t>(sqlite3_column_bytes(statement, index))));
    case SQLITE_BLOB: {
        Core::Ptr<::Data::Interfaces::IArray> array;
        Data_CreateArray(array.GetAddressOf());
        array->Assign(sqlite3_column_blob(statement, index), 1,
                      static_cast<std::uint64_t>(sqlite3_column_bytes(statement, index)));
        return ::Data::Variant(array);
    }
    default: return ::Data::Variant();
    }
}

Core::Ptr<ZR::Interfaces::IEpsg>& ThreadEpsg() {
    thread_local Core::Ptr<ZR::Interfaces::IEpsg> epsg;
    if (epsg.IsEmpty())
        ZRSpatialProjection_CreateDefaultEpsg(epsg.GetAddressOf());
    return epsg;
}

} // namespace

namespace impl {

GeopackageReaderImpl::GeopackageReaderImpl(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(path), error)) {
        const std::string message = Core::StringFormat("File %s does not exists", path);
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal, ReaderName, SourceFile, __LINE__, "%s", message);
        throw std::runtime_error(message);
    }
    m_db = Core::MakeObject<Data::SQLite::impl::SQLiteImpl>(path, true);
    RetrieveTables();
}

GeopackageReaderImpl::GeopackageReaderImpl(SQLiteConnection db) : m_db(std::move(db)) {
    Core::CheckNotNull(m_db.GetRaw());
    RetrieveTables();
}

void GeopackageReaderImpl::RetrieveTables() {
    if (m_db->GetTables().empty())
        return;
    auto statement = m_db->CreateStatement("SELECT table_name, data_type, identifier, description, last_change, "
                                           "min_x, min_y, max_x, max_y, srs_id FROM gpkg_contents;");
    sqlite3_stmt* handle = statement->GetHandle();
    int result;
    while ((result = sqlite3_step(handle)) == SQLITE_ROW) {
        auto text = [&](int i) {
            const unsigned char* value = sqlite3_column_text(handle, i);
            return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
        };
        GeopackageTableInfo info;
        info.TableName = text(0);
        const std::string kind = text(1);
        info.DataType = kind == "features" ? 1 : kind == "tiles" ? 2 : kind == "attributes" ? 3 : 0;
        info.Identifier = text(2);
        info.Description = text(3);
        info.LastChange = text(4);
        if (sqlite3_column_type(handle, 5) != SQLITE_NULL) {
            info.Extent.min = {sqlite3_column_double(handle, 5), sqlite3_column_double(handle, 6)};
            info.Extent.max = {sqlite3_column_double(handle, 7), sqlite3_column_double(handle, 8)};
        }
        info.SrsId = sqlite3_column_int(handle, 9);
        m_tables.push_back(std::move(info));
    }
    if (result != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(m_db->GetHandle()));
    sqlite3_reset(handle);
    for (GeopackageTableInfo& info : m_tables)
        if (info.DataType == 1 || info.DataType == 3)
            info.RowCountEstimate = GetTableRowCountFast(info.TableName);
}

const GeopackageTableInfo& GeopackageReaderImpl::GetTable(const std::string& name) const {
    for (const GeopackageTableInfo& info : m_tables)
        if (info.TableName == name)
            return info;
    const std::string message = Core::StringFormat("Table with name %s not found in geopackage", name);
    Platform::Logger::LogRecord(Platform::Logger::LevelFatal, "GetTable", SourceFile, __LINE__, "%s", message);
    throw std::runtime_error(message);
}

std::vector<Data::SQLite::SQLiteColumnInfo> GeopackageReaderImpl::GetTableColumns(const std::string& table) const {
    return m_db->GetTableColumns(table, "main");
}

std::string GeopackageReaderImpl::GetPrimaryKeyColumn(const std::string& table) const {
    for (const auto& column : GetTableColumns(table))
        if (column.PrimaryKey)
            return column.Name;
    return {};
}

std::uint64_t GeopackageReaderImpl::GetTableRowCountFast(const std::string& table) const {
    auto statement = m_db->CreateStatement("SELECT MAX(" + QuoteName(GetPrimaryKeyColumn(table)) + ") FROM " +
                                           QuoteName(table) + ";");
    std::uint64_t count = 0;
    statement->Execute(nullptr, [&](const std::vector<Data::SQLite::SQLiteColumnValuePair>& row) {
        if (!row.empty() && row.front().Value.GetType() != ::Data::Structures::ValueType::Null)
            count = row.front().Value.ToUInt64();
    });
    return count;
}

std::vector<GeometryColumn> GeopackageReaderImpl::GetGeometryColumns(const std::string& table) const {
    std::vector<GeometryColumn> columns;
    auto statement = m_db->CreateStatement("SELECT table_name, column_name, geometry_type_name, srs_id, z, m "
                                           "FROM gpkg_geometry_columns WHERE table_name = ?;");
    statement->Bind(1, ::Data::Variant::FromString(table));
    statement->Execute(nullptr, [&](const std::vector<Data::SQLite::SQLiteColumnValuePair>& row) {
        if (row.size() < 6)
            return;
        GeometryColumn column;
        column.TableName = row[0].Value.GetString();
        column.ColumnName = row[1].Value.GetString();
        column.GeometryTypeName = row[2].Value.GetString();
        column.SrsId = row[3].Value.ToInt32();
        column.Z = row[4].Value.ToInt32();
        column.M = row[5].Value.ToInt32();
        columns.push_back(std::move(column));
    });
    return columns;
}

Core::Ptr<ZR::Interfaces::ICrs> GeopackageReaderImpl::GetSpatialReference(const GeopackageTableInfo& entry) const {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    if (entry.SrsId < 100000) {
        if (entry.SrsId > 0) {
            Core::Ptr<ZR::Interfaces::IEpsg>& epsg = ThreadEpsg();
            if (!epsg.IsEmpty() && !epsg->CreateCrs(entry.SrsId, crs.GetAddressOf()))
                crs = nullptr;
        }
        return crs;
    }
    auto statement = m_db->CreateStatement("SELECT srs_name, definition FROM gpkg_spatial_ref_sys WHERE srs_id = ?");
    statement->Bind(1, ::Data::Variant(static_cast<std::int64_t>(entry.SrsId)));
    std::optional<std::pair<std::string, std::string>> found;
    statement->Execute(nullptr, [&](const std::vector<Data::SQLite::SQLiteColumnValuePair>& row) {
        if (!found && row.size() == 2)
            found = std::make_pair(row[0].Value.GetString(), row[1].Value.GetString());
    });
    if (!found)
        return crs;
    Core::Ptr<Core::IErrorCode> error;
    if (!ZRSpatialProjection_CreateCrsFromOgcWkt(found->second.c_str(), found->first.c_str(), crs.GetAddressOf(),
                                                 error.GetAddressOf()))
        throw std::runtime_error(error.IsEmpty() ? "Invalid spatial reference definition" : error->GetMessage());
    return crs;
}

void GeopackageReaderImpl::VisitGeometryTableRows(const std::string& table, std::uint64_t offset, std::uint64_t count,
                                                  const std::vector<Box2>& boxes, const ZR::Api::Data::Filter& filter,
                                                  const RowCallback& callback) const {
    const auto columns = GetTableColumns(table);
    const auto geometryColumns = GetGeometryColumns(table);
    if (!callback)
        return;
    std::vector<Box2> validBoxes;
    Box2 queryBox = Box2::Empty();
    for (const Box2& box : boxes)
        if (IsValid(box)) {
            validBoxes.push_back(box);
            queryBox.Extend(box.min);
            queryBox.Extend(box.max);
        }

    std::map<std::string, ::Data::Variant> attributes;
    std::string primaryKey;
    for (const auto& column : columns) {
        attributes[column.Name] = ::Data::Variant();
        if (column.PrimaryKey)
            primaryKey = column.Name;
    }
    std::map<std::string, GeometryColumn> geometryByName;
    for (const GeometryColumn& column : geometryColumns)
        if (attributes.erase(column.ColumnName) != 0)
            geometryByName[column.ColumnName] = column;
    const std::string geometryName = GetGeometryColumnName(m_db, table).value_or("geometry");

    std::string sql = "SELECT * FROM " + QuoteName(table);
    bool joined = false;
    if (IsValid(queryBox) && !primaryKey.empty() && m_db->ContainsTable(RtreeName(table, geometryName))) {
        sql = "SELECT A.* FROM " + QuoteName(table) + " AS A, " + QuoteName(RtreeName(table, geometryName)) +
              " AS B WHERE B.id = A." + QuoteName(primaryKey) + " AND NOT (" + Shortest(queryBox.min.x) +
              " > B.maxx OR " + Shortest(queryBox.max.x) + " < B.minx OR " + Shortest(queryBox.max.y) +
              " < B.miny OR " + Shortest(queryBox.min.y) + " > B.maxy)";
        joined = true;
    }
    Data::Sql::SqlParameters parameters;
    // Rows from a key on, found through the key instead of counted from the first row.
    const std::string keyColumn = m_keyFloor ? (joined ? "A." : "") + QuoteName(m_keyFloor->Column) : std::string();
    if (m_keyFloor) {
        sql += std::string(joined ? " AND " : " WHERE ") + keyColumn + " >= ?";
        parameters.push_back(::Data::Variant(m_keyFloor->Key));
        joined = true;
    }
    if (!filter.IsEmpty()) {
        static const Data::SQLite::SqliteStatements dialect;
        sql += Data::Sql::WhereSql(dialect, filter, true, joined ? " AND" : " WHERE", &parameters);
    }
    if (m_keyFloor)
        sql += " ORDER BY " + keyColumn;
    const auto limit = count == CountAll ? std::int64_t{-1} : static_cast<std::int64_t>(count);
    sql += " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset) + ";";
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, "VisitGeometryTableRows", SourceFile, __LINE__,
                                "Geopackage: %s", sql);

    auto statement = m_db->CreateStatement(sql);
    for (std::size_t i = 0; i < parameters.size(); ++i)
        statement->Bind(static_cast<std::int32_t>(i + 1), parameters[i]);
    sqlite3_stmt* handle = statement->GetHandle();
    const int columnCount = sqlite3_column_count(handle);
    // Per result column: the attribute slot it fills, or its geometry column record.
    std::vector<::Data::Variant*> slots(static_cast<std::size_t>(columnCount), nullptr);
    std::vector<const GeometryColumn*> geometrySlots(static_cast<std::size_t>(columnCount), nullptr);
    for (int i = 0; i < columnCount; ++i) {
        const char* name = sqlite3_column_name(handle, i);
        const std::string columnName = name == nullptr ? std::string() : std::string(name);
        if (auto found = attributes.find(columnName); found != attributes.end())
            slots[static_cast<std::size_t>(i)] = &found->second;
        else if (auto geometry = geometryByName.find(columnName); geometry != geometryByName.end())
            geometrySlots[static_cast<std::size_t>(i)] = &geometry->second;
    }

    // One row: false when its envelope misses every query box.
    auto decode = [&](DecodedRow& row) {
        row.Type = 0;
        row.Parts.clear();
        row.Values.resize(static_cast<std::size_t>(columnCount));
        for (int i = 0; i < columnCount; ++i) {
            if (slots[static_cast<std::size_t>(i)] != nullptr) {
                row.Values[static_cast<std::size_t>(i)] = CellValue(handle, i);
                continue;
            }
            if (sqlite3_column_type(handle, i) != SQLITE_BLOB)
                continue;
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(handle, i));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(handle, i));
            if (const GeometryColumn* record = geometrySlots[static_cast<std::size_t>(i)])
                row.Type = GeometryTypeFromName(record->GeometryTypeName);
            if (size == 0)
                continue;
            Gpkg::GeopackageGeometryInstance blob(data, size);
            blob.LocateWkb();
            if (!validBoxes.empty() && !EnvelopeIntersectsBoxes(data, size, validBoxes))
                return false;
            if (data[2] != 0)
                Platform::Logger::LogRecord(Platform::Logger::LevelError, "VisitGeometryTableRows", SourceFile,
                                            __LINE__, "Version might not be supported!");
            const std::uint8_t* wkb = blob.GetWkbConst();
            const std::size_t wkbSize = blob.GetWkbSize();
            if (row.Type == 0 && wkbSize >= 5) {
                std::uint32_t wkbType;
                std::memcpy(&wkbType, wkb + 1, 4);
                if (wkb[0] == 0)
                    wkbType = __builtin_bswap32(wkbType);
                row.Type = TypeFromWkb(wkbType);
            }
            if (blob.IsEmptyGeometry())
                continue;
            if (IsSupportedWkbType(wkb, wkbSize))
                row.Parts = ReadWkbParts(wkb, wkbSize);
            else
                Platform::Logger::LogRecord(Platform::Logger::LevelError, "VisitGeometryTableRows", SourceFile,
                                            __LINE__, "Wkb geometry type is not supported!");
        }
        return true;
    };

    // SQLite and the decoding run on a second thread, one batch ahead of the caller's
    // thread, which hands the rows to the callback.
    constexpr std::size_t BatchSize = 2048, BatchesAhead = 4;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<DecodedRow>> batches;
    bool finished = false, stop = false;
    std::exception_ptr failure;
    std::thread producer([&] {
        // Rows decoded before a failure still reach the callback, as they would in order.
        std::vector<DecodedRow> batch;
        try {
            DecodedRow row;
            int result;
            while ((result = sqlite3_step(handle)) == SQLITE_ROW) {
                if (!decode(row))
                    continue;
                batch.push_back(std::move(row));
                row = DecodedRow();
                if (batch.size() == BatchSize) {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stop || batches.size() < BatchesAhead; });
                    if (stop)
                        break;
                    batches.push_back(std::move(batch));
                    batch.clear();
                    changed.notify_all();
                }
            }
            if (result != SQLITE_ROW && result != SQLITE_DONE)
                throw std::runtime_error(sqlite3_errmsg(m_db->GetHandle()));
            std::lock_guard lock(mutex);
            if (!batch.empty())
                batches.push_back(std::move(batch));
        } catch (...) {
            std::lock_guard lock(mutex);
            failure = std::current_exception();
            if (!batch.empty() && !stop)
                batches.push_back(std::move(batch));
        }
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    });
    auto stopProducer = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
            changed.notify_all();
        }
        producer.join();
        sqlite3_reset(handle);
    };
    try {
        for (;;) {
            std::vector<DecodedRow> batch;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return finished || !batches.empty(); });
                if (batches.empty())
                    break;
                batch = std::move(batches.front());
                batches.pop_front();
                changed.notify_all();
            }
            for (DecodedRow& row : batch) {
                for (int i = 0; i < columnCount; ++i)
                    if (::Data::Variant* slot = slots[static_cast<std::size_t>(i)])
                        *slot = std::move(row.Values[static_cast<std::size_t>(i)]);
                callback(row.Type, row.Parts, attributes);
            }
        }
    } catch (...) {
        stopProducer();
        throw;
    }
    stopProducer();
    if (failure)
        std::rethrow_exception(failure);
}

void SetHeaders(GeopackageReaderImpl& reader, const std::string& table,
                const std::function<void(const std::string&, std::int32_t)>& attribute,
                const std::function<void(const std::string&)>& key) {
    const auto geometryColumns = reader.GetGeometryColumns(table);
    const auto columns = reader.GetTableColumns(table);
    std::set<std::string> skip;
    for (const GeometryColumn& column : geometryColumns)
        skip.insert(column.ColumnName);
    for (const auto& column : columns) {
        if (skip.count(column.Name) != 0)
            continue;
        std::int32_t dataType = 0;
        if (!DataTypeFromDeclaredType(column.DeclaredType, dataType))
            Platform::Logger::LogRecord(Platform::Logger::LevelWarn, "SetHeaders", SourceFile, __LINE__,
                                        "Nonstandard data type! [%s]::[%s]", column.Name, column.DeclaredType);
        if (attribute)
            attribute(column.Name, dataType);
        if (column.PrimaryKey && key)
            key(column.Name);
    }
}

} // namespace impl

} // namespace ZR::Spatial::Shape::Backends::Geopackage
