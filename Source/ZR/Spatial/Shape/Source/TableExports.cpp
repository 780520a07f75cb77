/*
 * Exported entry points that turn a table into a shape layer and that build indexes in a
 * GeoPackage file. The table exports differ only in the loader they name: each checks its
 * arguments with CheckTableArguments, then lets LoadTable hold the table, run the loader and move
 * the layer out. The two index exports check their arguments and that the file exists before they
 * create a reader or writer on it. Failures are thrown inside the body given to Exports::Run,
 * which also receives the caller's error pointer.
 */
#include "ExportFrame.h"

#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>

#include <ZR/Spatial/Shape/Exports.h>

#include <Core/StringFormat.h>
#include <Data/ObjectList.h>
#include <Data/Table.h>
#include <ZR/Spatial/Shape/TableLoaders.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace Exports = ZR::Spatial::Shape::Exports;
namespace Shape = ZR::Spatial::Shape;
namespace Geopackage = ZR::Spatial::Shape::Backends::Geopackage;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;

namespace {

// Checks the table and the out-parameter around the loader's own checks; the loader
// gets the table held for the call.
template <class Load>
bool LoadTable(Data::Interfaces::ITable* table, ZR::Interfaces::IShapeLayer** out, Load&& load) {
    // Wrapping the raw pointer keeps the table held until the loader has returned and the layer
    // has been moved out.
    const ::Data::Table held{Core::Ptr<Data::Interfaces::ITable>(table)};
    // The loader's result is turned into an interface pointer here, so that loaders may return the
    // implementation type.
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer(load(held));
    layer.MoveTo(out);
    return true;
}

// Runs before any loading, so a null column or an unusable out-parameter fails before the table is
// read. The order is table, names as listed, then out; an empty list of names checks just the
// table and out.
void CheckTableArguments(Data::Interfaces::ITable* table, std::initializer_list<const char*> names,
                         ZR::Interfaces::IShapeLayer** out) {
    Core::CheckNotNull(table);
    for (const char* name : names)
        Core::CheckNotNull(name);
    Core::CheckOutPointer(out);
}

// The path is read as UTF-8 on every platform, whatever the system's narrow encoding is. It must
// not be null, so callers check it first. Only existence is tested; whether the file is a
// GeoPackage shows when it is used.
void CheckGeopackageExists(const char* path) {
    if (!std::filesystem::exists(std::filesystem::u8path(path)))
        throw std::runtime_error(Core::StringFormat("Geopackage file %s does not exists", path));
}

} // namespace

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromXYTable(Data::Interfaces::ITable* table, const char* xColumn,
                                                        const char* yColumn, std::int32_t epsg,
                                                        ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        CheckTableArguments(table, {xColumn, yColumn}, out);
        return LoadTable(table, out, [&](const ::Data::Table& held) {
            // The code comes from the caller, as two plain number columns say nothing about their
            // coordinate system.
            return Shape::CreateShapeLayerFromXYTable(held, xColumn, yColumn, epsg);
        });
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromWktTable(Data::Interfaces::ITable* table, const char* column,
                                                         std::int32_t epsg, ZR::Interfaces::IShapeLayer** out,
                                                         Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        CheckTableArguments(table, {column}, out);
        return LoadTable(table, out, [&](const ::Data::Table& held) {
            // Plain WKT names no coordinate system, hence the epsg argument.
            return Shape::CreateShapeLayerFromWktTable(held, column, epsg);
        });
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromWkbTable(Data::Interfaces::ITable* table, const char* column,
                                                         std::int32_t epsg, ZR::Interfaces::IShapeLayer** out,
                                                         Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        CheckTableArguments(table, {column}, out);
        return LoadTable(table, out, [&](const ::Data::Table& held) {
            return Shape::CreateShapeLayerFromWkbTable(held, column, epsg);
        });
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGeopackageTable(Data::Interfaces::ITable* table, const char* column,
                                                                ZR::Interfaces::IShapeLayer** out,
                                                                Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        CheckTableArguments(table, {column}, out);
        return LoadTable(table, out, [&](const ::Data::Table& held) {
            // Takes no epsg argument, unlike the WKT and WKB exports: a GeoPackage geometry blob
            // has a reference system id in its header.
            return Shape::CreateShapeLayerFromGeopackageTable(held, column);
        });
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromShapeObjectTable(Data::Interfaces::ITable* table, const char* column,
                                                                 ZR::Interfaces::IShapeLayer** out,
                                                                 Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        CheckTableArguments(table, {column}, out);
        return LoadTable(table, out, [&](const ::Data::Table& held) {
            return Shape::CreateShapeLayerFromShapeObjectTable(held, column);
        });
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromTableWithNoGeometry(Data::Interfaces::ITable* table,
                                                                    ZR::Interfaces::IShapeLayer** out,
                                                                    Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        // There is no column to name, so the list is empty and only the table and the
        // out-parameter are checked.
        CheckTableArguments(table, {}, out);
        return LoadTable(table, out, [&](const ::Data::Table& held) {
            return Shape::CreateShapeLayerFromTableWithNoGeometry(held);
        });
    });
}

ZR_EXPORT bool ZRSpatialShape_CreateIndexOnGeopackage(const char* path, const char* table,
                                                      Data::Interfaces::IObjectList* attributes,
                                                      Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckNotNull(table);
        Core::CheckNotNull(attributes);
        CheckGeopackageExists(path);
        // The names are read after the file check, so a missing file is reported before an empty
        // list is.
        const std::vector<std::string> names =
            ::Data::ObjectList(Core::Ptr<Data::Interfaces::IObjectList>(attributes)).ToStringVector();
        if (names.empty())
            throw std::runtime_error("At least 1 attribute must be passed via the attributes argument!");
        // Created only after every check has passed, so a bad argument never gets as far as a
        // writer on the file.
        auto writer = Core::MakeObject<Geopackage::impl::GeopackageWriterImpl>(std::string(path));
        writer->CreateAttributeIndex(table, names);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_CreateSpatialIndexOnGeopackage(const char* path, const char* table,
                                                             std::int32_t dropFirst, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckNotNull(table);
        CheckGeopackageExists(path);
        // Both work on the same file: the reader looks up the geometry column and the primary key,
        // the writer makes the changes.
        auto reader = Core::MakeObject<Geopackage::impl::GeopackageReaderImpl>(std::string(path));
        auto writer = Core::MakeObject<Geopackage::impl::GeopackageWriterImpl>(std::string(path));
        const auto columns = reader->GetGeometryColumns(table);
        if (columns.empty())
            throw std::runtime_error(Core::StringFormat("No geometry column registered for table %s", table));
        // Only the first registered geometry column is indexed. This is a reference into columns,
        // which therefore has to live until the last use of the name below.
        const std::string& column = columns.front().ColumnName;
        // With dropFirst 1 the steps are drop, create, fill, triggers; with 0 they start at
        // create, and an index that is already there is left for CreateSpatialIndex to deal with.
        if (dropFirst != 0)
            writer->DropSpatialIndex(table, column);
        writer->CreateSpatialIndex(table, column);
        const std::string key = reader->GetPrimaryKeyColumn(table);
        // Filling needs the index created above and the key that ties its entries to the table's
        // rows. It covers the rows already present; the triggers follow for rows changed from then
        // on.
        writer->FillSpatialIndex(table, key, column);
        // The standard triggers keep the index in step with later edits.
        writer->CreateSpatialIndexTriggers(table, key, column);
        return true;
    });
}
