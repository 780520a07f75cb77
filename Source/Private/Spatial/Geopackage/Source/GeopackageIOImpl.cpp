/*
 * Loads, saves and appends shape layers in GeoPackage files and registers this back end for the
 * .gpkg extension. A load by path checks the file, opens a connection and passes it to the load by
 * connection, which picks a table, builds the headers and then takes rows from the reader through
 * a RowSink inside one bulk insertion. Saving uses a writer, either on the existing file or on a
 * temporary one that replaces the target. Loads and saves start by clearing their failure text,
 * and a false result may leave the reason there, while some errors reach the caller as exceptions.
 */
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>

#include <Core/LogRecord.h>
#include <Core/ReplaceFile.h>
#include <Core/StringFormat.h>
#include <ZR/Spatial/Shape/AttributeDates.h>
#include <ZR/Spatial/Shape/AttributeObject.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageBackend.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerBackends.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace ZR::Spatial::Shape::Backends {

Core::Ptr<impl::LayerFileBackend> CreateGeopackageIO() {
    return Core::MakeObject<Geopackage::impl::GeopackageIOImpl>();
}

namespace {

// The GeoPackage back end behind the layer wrapper of the table of back ends.
class GeopackageLayerIO final : public impl::GenericShapeLayerIOImpl {
public:
    bool Load(const std::string& path, ZR::Spatial::Shape::ShapeLayer& layer) override {
        return m_backend->Load(path, LayerOf(layer));
    }
    bool Save(const std::string& path, ZR::Spatial::Shape::ShapeLayer layer) override {
        return m_backend->Save(path, LayerOf(layer));
    }
    bool Append(const std::string& path, ZR::Spatial::Shape::ShapeLayer layer) override {
        return m_backend->Append(path, LayerOf(layer));
    }
    bool IsFileValid(const std::string& path) override { return m_backend->IsFileValid(path); }

private:
    static Shape::impl::ShapeLayerImpl& LayerOf(const ZR::Spatial::Shape::ShapeLayer& layer) {
        // The back end works directly on the members of an in-memory layer, so a layer with
        // another implementation behind it is refused with an exception. The reference returned is
        // borrowed from the layer passed in.
        auto* own = ZR::Spatial::Shape::AsMemoryLayer(layer.GetInterface().GetRaw());
        if (own == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<Shape::impl::ShapeLayerImpl>());
        return *own;
    }

    // Each wrapper has a back end of its own, so wrappers do not overwrite each other's failure
    // texts.
    Core::Ptr<impl::LayerFileBackend> m_backend = CreateGeopackageIO();
};

} // namespace

void RegisterGeopackageIO() {
    // One file: the table's save writes beside the target and renames.
    RegisterShapeLayerIO(
        ".gpkg", [] { return Core::MakeObject<GeopackageLayerIO>(); }, SaveTarget::Beside);
}

namespace Geopackage::impl {

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/Backends/Geopackage/GeopackageIOImpl.cpp";
constexpr const char* LoadName = "ZR::Spatial::Shape::Backends::Geopackage::impl::GeopackageIOImpl::Load";

// Drops the Z (0x1000) and M (0x2000) flags and joins the single and multi forms: 0x1003 and 6
// both give 3, the polygons. Zero means no kind that a layer can hold.
std::int32_t KindOf(std::int32_t type) {
    switch (type & ~0x3000) {
    case 1:
    case 4: return 1;
    case 2:
    case 5: return 2;
    case 3:
    case 6: return 3;
    default: return 0;
    }
}

// Rows an unrestricted window of a table may hold: the window of the largest key,
// bounded by what the database's size allows (a hint for reserving room).
std::size_t ExpectedRows(sqlite3* db, std::uint64_t largestKey, std::uint64_t offset, std::uint64_t count) {
    auto pragma = [db](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        std::int64_t value = 0;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0));
    };
    const std::uint64_t bytes = pragma("PRAGMA page_count") * pragma("PRAGMA page_size");
    // The inner minimum keeps the unsigned subtraction from wrapping when the offset is past the
    // largest key. With key 1000, offset 200 and count 500 the window is 500.
    const std::uint64_t window = std::min(largestKey - std::min(largestKey, offset), count);
    // One large key in a small file must not reserve room for millions of shapes. Allowing 16
    // bytes a row, ten pages of 4096 bytes cap the hint at 2560.
    return static_cast<std::size_t>(std::min(window, bytes / 16));
}

// A load of a whole table reads the file once from start to end (at most 4 GiB) into
// the system's cache, so that SQLite's scattered page reads find it there.
void ReadAhead(const std::filesystem::path& path) {
    // This is only a matter of speed, so a file that does not open here is passed over silently
    // and the load itself deals with it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    ::readahead(fd, 0, std::size_t{1} << 32);
    ::close(fd);
}

} // namespace

namespace {

// The position in the array is the WKB code without its dimension flags, so the order of the names
// must not change.
const char* WkbTypeName(std::int32_t base) {
    static const char* const names[] = {"geometry",
                                        "Point",
                                        "LineString",
                                        "Polygon",
                                        "MultiPoint",
                                        "MultiLineString",
                                        "MultiPolygon",
                                        "GeometryCollection",
                                        "CircularString",
                                        "CompoundCurve",
                                        "CurvePolygon",
                                        "MultiCurve",
                                        "MultiSurface",
                                        "Curve",
                                        "Surface",
                                        "PolyhedralSurface",
                                        "TIN",
                                        "Triangle"};
    // The code comes from the file and may be anything, so it is checked before it is used as an
    // index.
    return base >= 0 && base <= 17 ? names[base] : "geometry of an unknown type";
}

// A layer holds one kind of geometry, in its single or multi form: a row of another
// kind, or of a kind no shape can hold (collections, curves, surfaces), is refused
// with the file and its position rather than changed.
void FitGeometryType(Shape::impl::ShapeLayerImpl& layer, const VisitedRow& row, const std::string& file,
                     const std::string& table, std::uint64_t position) {
    auto& information = layer.Information();
    const std::string where = "Geopackage " + file + " cannot be read: GeoPackage table " + table + ", feature " +
                              std::to_string(position) + ": ";
    // Codes above 6 are the collections, curves and surfaces, refused even when the row yielded no
    // parts.
    if (row.WkbBase > 6)
        throw std::runtime_error(where + "a " + WkbTypeName(row.WkbBase) + ", which a shape layer cannot hold");
    // A row whose geometry names no base type of its own falls back on the type found for the row.
    const std::int32_t type = row.WkbBase != 0 ? row.WkbBase : row.Type;
    // A row without geometry fits every layer and must not settle the layer's type.
    if (type == 0 || row.Parts.empty())
        return;
    const std::int32_t current = information.GeometryType & ~0x3000;
    // While the layer has no kind yet, the first row with a geometry decides it. The layer's own
    // dimension flags are kept.
    if (KindOf(current) == 0) {
        layer.SetGeometryType(type | (information.GeometryType & 0x3000));
        return;
    }
    if (KindOf(current) != KindOf(type))
        throw std::runtime_error(where + "a " + WkbTypeName(type) + " in a layer of " + WkbTypeName(current) +
                                 ": a shape layer holds one kind of geometry");
    // Within a kind the multi codes are the larger ones, so the type only ever widens: a
    // MultiPolygon (6) turns a Polygon layer (3) into 6, and a later Polygon leaves it at 6.
    if (type > current)
        layer.SetGeometryType(type | (information.GeometryType & 0x3000));
}

} // namespace

bool GeopackageIOImpl::Load(const std::string& path, Shape::impl::ShapeLayerImpl& layer) {
    return Load(path, layer, 0, CountAll, {}, ZR::Api::Data::Filter());
}

bool GeopackageIOImpl::Load(const std::string& path, Shape::impl::ShapeLayerImpl& layer, std::uint64_t offset,
                            std::uint64_t count, const std::vector<Box2>& boxes, const ZR::Api::Data::Filter& filter) {
    // The shapes and attributes go before the file is checked, so a load that fails does not leave
    // the old content behind. The layer's name stays, because it selects the table.
    m_loadFailure.clear();
    layer.RemoveAllShapeObjects();
    layer.Information().Attributes.Clear();
    const std::filesystem::path file(path);
    if (!std::filesystem::exists(file))
        return Fail(__LINE__, Core::StringFormat("File [%s] does not exist", path));
    if (!IsFileValid(path))
        return Fail(__LINE__, Core::StringFormat("Invalid file extension [%s]", path));
    std::vector<Box2> valid;
    for (const Box2& box : boxes)
        if (box.min.x <= box.max.x && box.min.y <= box.max.y)
            valid.push_back(box);
    // A window, boxes or a filter may need just a few pages, for which reading the whole file
    // would be waste.
    if (offset == 0 && count == CountAll && valid.empty() && filter.IsEmpty())
        ReadAhead(file);
    auto db = Core::MakeObject<Data::SQLite::impl::SQLiteImpl>(path, true);
    db->SetStepLimit(StepLimit(path));
    // Mapping up to 8 GiB spares copies of pages. The result is ignored because SQLite reads
    // normally when it cannot map.
    sqlite3_exec(db->GetHandle(), "PRAGMA mmap_size = 8589934592", nullptr, nullptr, nullptr);
    if (!Load(db, layer, offset, count, valid, filter))
        return false;
    // Still empty only when no table was wanted and the file has no feature table. The layer then
    // takes the file's name, "roads" for roads.gpkg.
    if (layer.Information().Name.empty())
        layer.SetName(file.stem().string().c_str());
    return true;
}

bool GeopackageIOImpl::Load(const SQLiteConnection& db, Shape::impl::ShapeLayerImpl& layer, std::uint64_t offset,
                            std::uint64_t count, const std::vector<Box2>& boxes, const ZR::Api::Data::Filter& filter) {
    // Cleared here too, since this load can be called directly with an open connection.
    m_loadFailure.clear();
    auto reader = Core::MakeObject<GeopackageReaderImpl>(db);
    reader->SetKeyFloor(m_keyFloor);
    const std::string wanted = layer.Information().Name;
    const GeopackageTableInfo* entry = nullptr;
    // The list has to outlive entry, which points into it and is used again after the rows have
    // been read.
    const auto tables = reader->GetTables();
    // An unnamed layer takes the first feature table in the reader's order; a named one needs an
    // exact match.
    for (const GeopackageTableInfo& info : tables)
        if (info.DataType == 1 && (wanted.empty() || info.TableName == wanted)) {
            entry = &info;
            break;
        }
    if (entry == nullptr) {
        // A file without feature tables gives an empty layer; a named table that is
        // not there is a failure, not an empty success.
        if (wanted.empty())
            return true;
        for (const GeopackageTableInfo& info : tables)
            if (info.DataType == 3 && info.TableName == wanted)
                return Fail(__LINE__,
                            Core::StringFormat("Table %s is an attributes table: it has no geometry to load as a layer",
                                               wanted));
        return Fail(__LINE__, Core::StringFormat("Table with name %s not found in geopackage", wanted));
    }
    const std::string table = entry->TableName;
    // Shapes are known by the key; a view has none of its own.
    if (reader->GetPrimaryKeyColumn(table).empty())
        return Fail(
            __LINE__,
            Core::StringFormat("Table %s has no primary key (a view?): views without a key cannot be loaded", table));

    // The headers must be complete before the visit, because the sink matches the column names
    // against them. The key column becomes the layer's identifier name.
    SetHeaders(
        *reader, table,
        [&](const std::string& name, std::int32_t dataType) {
            layer.AddHeaderObject(name, AttributeTypeToValueType(dataType));
        },
        [&](const std::string& name) { layer.SetIdentifierName(name.c_str()); });
    // DATE columns hold dates: written back as dates.
    for (const auto& column : reader->GetTableColumns(table))
        if (sqlite3_stricmp(column.DeclaredType.c_str(), "date") == 0)
            if (Shape::impl::AttributeHeader* header = layer.Information().Attributes.FindAttribute(column.Name);
                header != nullptr &&
                header->GetDataType() == static_cast<std::int32_t>(::Data::Structures::ValueType::DateTime))
                header->SetProperty(Shape::DateOnlyProperty, 1);
    // A column declared as plain GEOMETRY gives type 0 and leaves the choice to the first row, in
    // FitGeometryType. The dimension flags come from the column's Z and M entries in either case.
    for (const GeometryColumn& column : reader->GetGeometryColumns(table)) {
        if (const std::int32_t type = GeometryTypeFromName(column.GeometryTypeName); type != 0)
            layer.SetGeometryType(type | (layer.Information().GeometryType & 0x3000));
        layer.SetDimensionFlags((column.Z != 0 ? 0x1000 : 0) | (column.M != 0 ? 0x2000 : 0));
        if (column.M != 0)
            Platform::Logger::LogRecord(Platform::Logger::LevelWarn, LoadName, SourceFile, __LINE__,
                                        "[%s] The measures (M values) of the shapes are not kept: shapes hold x, y "
                                        "and z",
                                        table);
    }
    // The pointers are borrowed from the layer's attributes, so no header may be removed while the
    // rows are visited.
    std::map<std::string, Shape::impl::AttributeHeader*> headers;
    for (const auto& header : layer.Information().Attributes.GetHeaders())
        headers[header->GetName()] = header.GetRaw();

    // Per attribute of the visit: its header and the index of its value in every new shape.
    struct Target {
        Shape::impl::AttributeHeader* Header = nullptr;
        std::size_t Slot = 0;
    };
    std::vector<Target> targets;
    RowSink sink;
    // Has to run before the first batch of rows: it fixes the order in which Rows reads the
    // values. A name without a header still gets a target, with a null header, so that the later
    // values keep their places.
    sink.Begin = [&](const std::vector<std::string>& names) {
        const auto& all = layer.Information().Attributes.GetHeaders();
        for (const std::string& name : names) {
            Target target;
            if (auto found = headers.find(name); found != headers.end()) {
                target.Header = found->second;
                while (target.Slot < all.size() && all[target.Slot].GetRaw() != target.Header)
                    ++target.Slot;
            }
            targets.push_back(target);
        }
    };
    // Without attribute listeners a value of its column's type is stored as it is.
    const bool plain = layer.AttributeChangingHandlers.Empty() && layer.AttributeChangedHandlers.Empty();
    // Counts from the start of the visited table rather than of the window: with offset 100 the
    // first row is reported as feature 100.
    std::uint64_t position = offset;
    const std::string file = db->DescribeFile();
    // Values is one flat array, row after row, with one value per target. With 3 targets the third
    // row begins at index 6. Parts and values are moved out, so the batch is used up afterwards.
    sink.Rows = [&](VisitedRows& rows) {
        ::Data::Variant* values = rows.Values.data();
        for (VisitedRow& row : rows.Rows) {
            // Checked before the insertion, so a refused row adds no shape. The exception passes
            // out of Load instead of going through Fail.
            FitGeometryType(layer, row, file, table, position++);
            Shape::impl::ShapeObjectImpl* shape = layer.InsertShapeObject();
            // A new shape in a bulk insertion: the layer's extent, index and listeners
            // follow at its end.
            shape->Parts = std::move(row.Parts);
            bool stored = false;
            for (std::size_t i = 0; i < targets.size(); ++i) {
                Shape::impl::AttributeHeader* header = targets[i].Header;
                if (header == nullptr)
                    continue;
                ::Data::Variant& value = values[i];
                // GeoPackage dates and times are texts, with or without a zone; a text no
                // date-time reads stays as written.
                if (value.GetType() == ::Data::Structures::ValueType::String &&
                    header->GetDataType() == static_cast<std::int32_t>(::Data::Structures::ValueType::DateTime))
                    if (::Data::Variant time = Shape::DateTimeFromText(value.GetString());
                        time.GetType() == ::Data::Structures::ValueType::DateTime || value.ToString().empty())
                        value = std::move(time);
                const std::size_t slot = targets[i].Slot;
                // The direct store needs three things: no listeners, this header at the expected
                // slot of the shape, and a value already of the header's type. Anything else, such
                // as a date text that could not be read, takes the general path.
                if (plain && slot < shape->Values.size() && shape->Values[slot].Header.GetRaw() == header &&
                    static_cast<std::int32_t>(value.GetType()) == header->GetDataType()) {
                    shape->Values[slot].Value = std::move(value);
                    shape->Values[slot].SetChanged(true);
                    stored = true;
                } else {
                    shape->SetAttributeValue(header, value, false);
                }
            }
            // Grouped once by all its values, as the last of the single stores would.
            if (stored) {
                // The present group was chosen before the values were stored, so the shape leaves
                // it before it is grouped again.
                if (shape->GetGroup() != nullptr)
                    shape->GetGroup()->RemoveShapeFromGroup(shape);
                layer.GroupObject(shape);
            }
            // The box is flat: z stays 0 even for shapes that carry heights.
            shape->Box.min = {row.Box.min.x, row.Box.min.y, 0.0};
            shape->Box.max = {row.Box.max.x, row.Box.max.y, 0.0};
            // Moves by the full number of targets, including those skipped for want of a header;
            // otherwise the next row would read this row's values.
            values += targets.size();
        }
        layer.MarkModified();
    };
    {
        // The bulk insertion lasts to the closing brace, so it has ended before the coordinate
        // system and the name are set.
        Shape::impl::ShapeInsertionScope insertion(layer);
        // With boxes or a filter the number of matches cannot be told from the key, so no room is
        // reserved.
        if (boxes.empty() && filter.IsEmpty())
            layer.ReserveShapeObjects(ExpectedRows(db->GetHandle(), entry->RowCountEstimate, offset, count));
        reader->VisitGeometryTableRows(table, offset, count, boxes, filter, sink);
    }
    layer.SetSourceCrs(reader->GetSpatialReference(*entry).GetRaw());
    // Needed when the layer came without a name: it now carries that of the table chosen for it.
    layer.SetName(table.c_str());
    return true;
}

// Without a reason the text ends after the table's name, with no trailing colon.
std::string LoadFailureText(const std::string& path, const std::string& table, const std::string& reason) {
    std::string text = Core::StringFormat("Failed to load file or table data from geopackage: %s (%s)", path, table);
    if (!reason.empty())
        text += ": " + reason;
    return text;
}

// Returns false so that callers can log, record and leave in one statement. The text is logged
// before it is moved away, and goes through "%s" so that a percent sign in a path is not read as a
// format.
bool GeopackageIOImpl::Fail(int line, std::string text) {
    Platform::Logger::LogRecord(Platform::Logger::LevelError, LoadName, SourceFile, line, "%s", text);
    m_loadFailure = std::move(text);
    return false;
}

// Takes the function's name as well, because Save and Append both report through it.
bool GeopackageIOImpl::FailSave(const char* function, int line, const std::string& text) {
    Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, line, "%s", text);
    m_saveFailure = text;
    return false;
}

bool GeopackageIOImpl::Save(const std::string& path, Shape::impl::ShapeLayerImpl& layer) {
    m_saveFailure.clear();
    const std::filesystem::path file(path);
    std::error_code error;
    // This form of exists does not throw. A path that cannot be examined counts as absent and goes
    // on to the branch for new files.
    if (std::filesystem::exists(file, error)) {
        // The file's own transaction keeps it whole when the save fails.
        try {
            auto writer = Core::MakeObject<GeopackageWriterImpl>(path);
            // The writer logs its own failure.
            const bool added = writer->AddLayer(layer);
            // Fetched while the writer still lives, and on success too, so the text is whatever
            // the writer reports.
            m_saveFailure = writer->Failure();
            return added;
        } catch (const std::exception& exception) {
            return FailSave("Save", __LINE__, exception.what());
        }
    }
    // A new file is built beside the target and renamed over it when complete.
    try {
        // Declared outside the callback because the writer, which holds the text, is gone when the
        // callback returns.
        std::string failure;
        const bool saved = Core::ReplaceFile(file, [&](const std::filesystem::path& temporary) {
            // The writer lays out a new GeoPackage only where no file is.
            std::filesystem::remove(temporary);
            auto writer = Core::MakeObject<GeopackageWriterImpl>(temporary.string());
            sqlite3* handle = writer->GetConnection()->GetHandle();
            // These settings give up protection against a crash for speed, which is acceptable
            // only because an unfinished temporary file never becomes the target. They come before
            // AddLayer, since the journal mode cannot change inside a transaction. The negative
            // cache size is in KiB, so 262144 is 256 MiB.
            sqlite3_exec(handle, "PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; PRAGMA cache_size = -262144;",
                         nullptr, nullptr, nullptr);
            const bool added = writer->AddLayer(layer);
            failure = writer->Failure();
            return added;
        });
        m_saveFailure = saved ? std::string() : failure;
        return saved;
    } catch (const std::exception& exception) {
        return FailSave("Save", __LINE__, exception.what());
    }
}

bool GeopackageIOImpl::Append(const std::string& path, Shape::impl::ShapeLayerImpl& layer) {
    // With no file to append to, the layer is written as a new one, and Save then handles the
    // failure text.
    if (!std::filesystem::exists(std::filesystem::path(path)))
        return Save(path, layer);
    m_saveFailure.clear();
    try {
        auto writer = Core::MakeObject<GeopackageWriterImpl>(path);
        const bool appended = writer->AppendLayer(layer);
        m_saveFailure = writer->Failure();
        return appended;
    } catch (const std::exception& exception) {
        return FailSave("Append", __LINE__, exception.what());
    }
}

// Judges the name alone, from its last dot and in any letter case: a.GPKG passes, a.gpkg.bak and a
// name without a dot do not. The content is not opened.
bool GeopackageIOImpl::IsFileValid(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    return sqlite3_stricmp(path.c_str() + dot, ".gpkg") == 0;
}

// Describes a table without reading its shapes. Unlike Load, it reports problems by exception, and
// an empty table name takes the first table listed, whatever its data type.
Core::Ptr<Shape::impl::ShapeLayerMetadataImpl> GeopackageIOImpl::GetMetadata(const std::string& path,
                                                                             const std::string& table) {
    auto reader = Core::MakeObject<GeopackageReaderImpl>(path);
    std::string name = table;
    if (name.empty()) {
        const std::vector<GeopackageTableInfo> tables = reader->GetTables();
        if (tables.empty())
            throw std::out_of_range("invalid vector subscript");
        name = tables.front().TableName;
    }
    // The entry is a reference obtained from the reader, so the reader must stay alive until the
    // metadata is filled.
    const GeopackageTableInfo& entry = reader->GetTable(name);
    auto metadata = Core::MakeObject<Shape::impl::ShapeLayerMetadataImpl>();
    metadata->Name = entry.TableName;
    const auto columns = reader->GetGeometryColumns(entry.TableName);
    if (!columns.empty()) {
        // Only the first geometry column counts. A polygon column with Z gives 3 | 0x1000 =
        // 0x1003.
        std::int32_t code = GeometryTypeFromName(columns.front().GeometryTypeName);
        if (columns.front().Z != 0)
            code |= 0x1000;
        if (columns.front().M != 0)
            code |= 0x2000;
        metadata->SetGeometryTypeCode(code);
    }
    // The number of features, not the largest key: the cached layer reads exactly that many.
    metadata->FeatureCount = static_cast<std::int64_t>(reader->GetTableRowCount(entry.TableName));
    // An extent whose minimum x lies above its maximum, or is NaN, is left unset rather than
    // passed on as a real box.
    if (entry.Extent.min.x <= entry.Extent.max.x)
        metadata->SetExtent2d(entry.Extent.min.x, entry.Extent.min.y, entry.Extent.max.x, entry.Extent.max.y);
    metadata->Crs = reader->GetSpatialReference(entry);
    // The metadata keeps no name for the key column, so the second callback does nothing.
    SetHeaders(
        *reader, entry.TableName,
        [&](const std::string& column, std::int32_t type) { metadata->Attributes.AddHeaderObject(column, type); },
        [](const std::string&) {});
    return metadata;
}

} // namespace Geopackage::impl

} // namespace ZR::Spatial::Shape::Backends
