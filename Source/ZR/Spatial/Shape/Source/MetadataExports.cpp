/*
 * Exported entry points that read a layer's metadata (name, geometry type, feature count, extent,
 * coordinate system and attribute columns) from a shapefile, a GeoJSON file, GeoJSON text or a
 * GeoPackage table. Each one checks its pointers first, has a backend read the source, and passes
 * a metadata object to the caller through HandOut. The shapefile and GeoJSON paths copy the
 * backend's result field by field into a new object, while the GeoPackage backend returns the
 * finished object itself.
 */
#include "ExportFrame.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>

#include <ZR/Spatial/Shape/Exports.h>

#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>
#include <ZR/Spatial/Shape/Backends/Shapefile/ShapeFileIOImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerMetadataImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace Exports = ZR::Spatial::Shape::Exports;
using ZR::Spatial::Shape::Backends::impl::GeoJsonIOImpl;
using ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl;
using ZR::Spatial::Shape::impl::ShapeLayerMetadataImpl;

namespace {

using MetadataPtr = Core::Ptr<ShapeLayerMetadataImpl>;

// Takes the metadata by value so that its reference can be moved, first into a pointer of the
// interface type and then into out. It returns true in every case, so the exports can return its
// result directly.
bool HandOut(MetadataPtr metadata, ZR::Interfaces::IShapeLayerMetadata** out) {
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> handed(std::move(metadata));
    handed.MoveTo(out);
    return true;
}

// Shared by the file and the content export. The stored Name is the one the backend returns, not
// the argument itself.
MetadataPtr FromGeoJson(const std::string& name, std::string_view text) {
    const auto read = GeoJsonIOImpl().GetMetadata(name, text);
    auto metadata = Core::MakeObject<ShapeLayerMetadataImpl>();
    metadata->Name = read.Name;
    metadata->SetGeometryTypeCode(read.GeometryType);
    metadata->FeatureCount = static_cast<std::int64_t>(read.FeatureCount);
    metadata->ExtentMin = read.Extent.min;
    metadata->ExtentMax = read.Extent.max;
    // Code 0 means that no coordinate system was read; Crs then keeps the value the new object
    // started with.
    if (read.CrsCode != 0)
        metadata->Crs = ZR::Spatial::Projection::CrsFromEpsg(read.CrsCode);
    for (const auto& [column, type] : read.Columns)
        metadata->Attributes.AddHeaderObject(column, type);
    return metadata;
}

// The whole file as text, without a UTF-8 byte-order mark; none when it cannot be read.
std::optional<std::string> ReadText(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // Reads through the stream buffer, so whitespace is kept. An empty file gives an empty text,
    // not nullopt.
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return std::nullopt;
    // A file that holds nothing but the three mark bytes passes both tests and becomes an empty
    // text.
    if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return text;
}

} // namespace

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerMetadataFromShapefile(const char* path,
                                                                  ZR::Interfaces::IShapeLayerMetadata** out,
                                                                  Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        // The backend reports failure by an empty result, which becomes an exception that names
        // the path.
        const auto read = ShapeFileIOImpl().GetMetadata(path);
        if (!read)
            throw std::runtime_error(std::string("Failed to load file or table data from shapefile: ") + path);
        auto metadata = Core::MakeObject<ShapeLayerMetadataImpl>();
        metadata->Name = read->Name;
        metadata->SetGeometryTypeCode(read->GeometryType);
        metadata->FeatureCount = read->FeatureCount;
        metadata->ExtentMin = read->Extent.min;
        metadata->ExtentMax = read->Extent.max;
        metadata->Crs = read->Crs;
        // Only the name and data type of each header are copied; the header objects stay with the
        // read result.
        for (const auto& header : read->Attributes.GetHeaders())
            metadata->Attributes.AddHeaderObject(header->GetName(), header->GetDataType());
        return HandOut(std::move(metadata), out);
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerMetadataFromGeoJson(const char* path,
                                                                ZR::Interfaces::IShapeLayerMetadata** out,
                                                                Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        const std::optional<std::string> text = ReadText(path);
        // The name is the file name without its directory and last extension: data/roads.geojson
        // gives roads, and a.b.json gives a.b.
        const std::string name = std::filesystem::path(path).stem().string();
        // This refusal lies outside the try block below, so its message does not carry the path.
        if (!text)
            throw std::runtime_error("Bad optional access");
        try {
            return HandOut(FromGeoJson(name, *text), out);
        } catch (const std::exception& failure) {
            // A feature that cannot be read names the file, as the layer's load does.
            throw std::runtime_error(std::string("Failed to load file or table data from geojson file: ") + path +
                                     ": " + failure.what());
        }
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerMetadataFromGeoJsonContent(const char* text,
                                                                       ZR::Interfaces::IShapeLayerMetadata** out,
                                                                       Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(text);
        Core::CheckOutPointer(out);
        // There is no file to name the layer after, so the backend gets an empty name. The text is
        // taken up to its terminating zero.
        return HandOut(FromGeoJson(std::string(), text), out);
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerMetadataFromGeopackage(const char* path, const char* table,
                                                                   ZR::Interfaces::IShapeLayerMetadata** out,
                                                                   Core::IErrorCode** error) {
    namespace Geopackage = ZR::Spatial::Shape::Backends::Geopackage;
    return Exports::Run(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckNotNull(table);
        Core::CheckOutPointer(out);
        auto backend = Core::MakeObject<Geopackage::impl::GeopackageIOImpl>();
        Core::Ptr<ShapeLayerMetadataImpl> metadata = backend->GetMetadata(path, table);
        return HandOut(std::move(metadata), out);
    });
}
