#include "GeopackageImpl.h"

#include <Core/LogRecord.h>
#include <ZR/Spatial/Shape/AttributeObject.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageBackend.h>
#include <ZR/Spatial/Shape/ShapeLayerBackends.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>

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
        auto* own = dynamic_cast<Shape::impl::ShapeLayerImpl*>(layer.GetInterface().GetRaw());
        if (own == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<Shape::impl::ShapeLayerImpl>());
        return *own;
    }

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

// A name beside the target for the new file, renamed over it once complete.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
    std::random_device random;
    const auto name = "." + target.filename().string() + "." + std::to_string(random()) + ".tmp";
    return target.parent_path() / name;
}

void SyncFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool GeopackageIOImpl::Load(const std::string& path, Shape::impl::ShapeLayerImpl& layer) {
    return Load(path, layer, 0, CountAll, {}, ZR::Api::Data::Filter());
}

bool GeopackageIOImpl::Load(const std::string& path, Shape::impl::ShapeLayerImpl& layer, std::uint64_t offset,
                            std::uint64_t count, const std::vector<Box2>& boxes, const ZR::Api::Data::Filter& filter) {
    layer.RemoveAllShapeObjects();
    layer.Information().Attributes.Clear();
    const std::filesystem::path file(path);
    if (!std::filesystem::exists(file)) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, LoadName, SourceFile, __LINE__,
                                    "File [%s] does not exist", path);
        return false;
    }
    if (!IsFileValid(path)) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, LoadName, SourceFile, __LINE__,
                                    "Invalid file extension [%s]", path);
        return false;
    }
    std::vector<Box2> valid;
    for (const Box2& box : boxes)
        if (box.min.x <= box.max.x && box.min.y <= box.max.y)
            valid.push_back(box);
    auto db = Core::MakeObject<Data::SQLite::impl::SQLiteImpl>(path, true);
    sqlite3_exec(db->GetHandle(), "PRAGMA mmap_size = 8589934592", nullptr, nullptr, nullptr);
    Load(db, layer, offset, count, valid, filter);
    auto& information = layer.Information();
    (void)information;
    if (layer.Information().Name.empty())
        layer.SetName(file.stem().string().c_str());
    return true;
}

bool GeopackageIOImpl::Load(const SQLiteConnection& db, Shape::impl::ShapeLayerImpl& layer, std::uint64_t offset,
                            std::uint64_t count, const std::vector<Box2>& boxes, const ZR::Api::Data::Filter& filter) {
    auto reader = Core::MakeObject<GeopackageReaderImpl>(db);
    reader->SetKeyFloor(m_keyFloor);
    const std::string wanted = layer.Information().Name;
    const GeopackageTableInfo* entry = nullptr;
    const auto tables = reader->GetTables();
    for (const GeopackageTableInfo& info : tables)
        if (info.DataType == 1 && (wanted.empty() || info.TableName == wanted)) {
            entry = &info;
            break;
        }
    if (entry == nullptr)
        return true;
    const std::string table = entry->TableName;

    SetHeaders(
        *reader, table,
        [&](const std::string& name, std::int32_t dataType) {
            layer.AddHeaderObject(name, AttributeTypeToValueType(dataType));
        },
        [&](const std::string& name) { layer.SetIdentifierName(name.c_str()); });
    for (const GeometryColumn& column : reader->GetGeometryColumns(table)) {
        if (const std::int32_t type = GeometryTypeFromName(column.GeometryTypeName); type != 0)
            layer.SetGeometryType(type | (layer.Information().GeometryType & 0x3000));
        layer.SetDimensionFlags((column.Z != 0 ? 0x1000 : 0) | (column.M != 0 ? 0x2000 : 0));
    }
    std::map<std::string, Shape::impl::AttributeHeader*> headers;
    for (const auto& header : layer.Information().Attributes.GetHeaders())
        headers[header->GetName()] = header.GetRaw();

    {
        Shape::impl::ShapeInsertionScope insertion(layer);
        // Attribute map entries in the order of the header map, resolved once.
        std::vector<Shape::impl::AttributeHeader*> order;
        reader->VisitGeometryTableRows(table, offset, count, boxes, filter,
                                       [&](std::int32_t type, std::vector<ShapePart>& parts,
                                           const std::map<std::string, ::Data::Variant>& values) {
                                           auto& information = layer.Information();
                                           if (KindOf(information.GeometryType) == 0 && type != 0)
                                               layer.SetGeometryType(type | (information.GeometryType & 0x3000));
                                           Shape::impl::ShapeObjectImpl* shape = layer.InsertShapeObject();
                                           // A new shape in a bulk insertion: its box follows
                                           // below, index and listeners at the end.
                                           shape->Parts = std::move(parts);
                                           layer.MarkModified();
                                           if (order.empty() && !values.empty())
                                               for (const auto& value : values) {
                                                   auto found = headers.find(value.first);
                                                   order.push_back(found == headers.end() ? nullptr : found->second);
                                               }
                                           std::size_t i = 0;
                                           for (const auto& value : values) {
                                               if (Shape::impl::AttributeHeader* header = order[i++])
                                                   shape->SetAttributeValue(header, value.second, false);
                                           }
                                           shape->UpdateBoundingBox();
                                       });
    }
    layer.SetSourceCrs(reader->GetSpatialReference(*entry).GetRaw());
    layer.SetName(table.c_str());
    return true;
}

bool GeopackageIOImpl::Save(const std::string& path, Shape::impl::ShapeLayerImpl& layer) {
    const std::filesystem::path file(path);
    std::error_code error;
    if (std::filesystem::exists(file, error)) {
        // The file's own transaction keeps it whole when the save fails.
        try {
            auto writer = Core::MakeObject<GeopackageWriterImpl>(path);
            return writer->AddLayer(layer);
        } catch (const std::exception& exception) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, "Save", SourceFile, __LINE__, "%s",
                                        exception.what());
            return false;
        }
    }
    // A new file is built beside the target and renamed over it when complete.
    const std::filesystem::path temporary = TemporaryBeside(file);
    bool written = false;
    try {
        auto writer = Core::MakeObject<GeopackageWriterImpl>(temporary.string());
        sqlite3* handle = writer->GetConnection()->GetHandle();
        sqlite3_exec(handle, "PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; PRAGMA cache_size = -262144;",
                     nullptr, nullptr, nullptr);
        written = writer->AddLayer(layer);
    } catch (const std::exception& exception) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "Save", SourceFile, __LINE__, "%s", exception.what());
    }
    if (written) {
        SyncFile(temporary);
        std::filesystem::rename(temporary, file, error);
        written = !error;
    }
    if (!written)
        std::filesystem::remove(temporary, error);
    return written;
}

bool GeopackageIOImpl::Append(const std::string& path, Shape::impl::ShapeLayerImpl& layer) {
    if (!std::filesystem::exists(std::filesystem::path(path)))
        return Save(path, layer);
    try {
        auto writer = Core::MakeObject<GeopackageWriterImpl>(path);
        return writer->AppendLayer(layer);
    } catch (const std::exception& exception) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "Append", SourceFile, __LINE__, "%s",
                                    exception.what());
        return false;
    }
}

bool GeopackageIOImpl::IsFileValid(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    return sqlite3_stricmp(path.c_str() + dot, ".gpkg") == 0;
}

} // namespace Geopackage::impl

} // namespace ZR::Spatial::Shape::Backends
