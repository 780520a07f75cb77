/*
 * Reads windows of shapes from layer files for C++ callers, mostly by calling the library's own
 * load exports. LoadLayerPage picks the loader by file extension; the loaders turn the boxes into
 * a list object and go through CallLoadExport, which turns an error object back into an exception.
 * LoadGeopackageKeyPage instead drives the GeoPackage back end directly, because the load exports
 * have no parameter for a starting key. The sample loaders use the same route as the pages, with a
 * fixed window.
 */
#include "LayerPageLoaders.h"

#include <Core/StringFunctions.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>

#include <ZR/Spatial/Shape/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Spatial/Exports.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace ZR::Spatial::Shape {

namespace {

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;

// The out holders are always fresh here; the check guards against a reused holder.
void CheckEmptyHolders(const LayerPtr& layer, const Core::Ptr<Core::IErrorCode>& error) {
    if (layer || error)
        throw std::runtime_error(
            "Must be nullptr to prevent memory leaks. Maybe default constructor initialized the object?");
}

// Supplies the two out slots and runs the call at once, so lambdas may capture by reference. Their
// bodies drop the export's bool result: the error object alone decides whether this throws.
template <class Call>
LayerPtr CallLoadExport(Call&& call) {
    LayerPtr layer;
    Core::Ptr<Core::IErrorCode> error;
    CheckEmptyHolders(layer, error);
    call(layer.GetAddressOf(), error.GetAddressOf());
    if (error)
        throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
    return layer;
}

// Only the last extension counts, with its dot: "a/Roads.GPKG" gives ".gpkg" and "x.shp.json"
// gives ".json". A path without one gives an empty text, which matches no loader.
std::string LowerExtension(const std::string& path) {
    return Core::ToLower(std::filesystem::path(path).extension().string());
}

} // namespace

// No boxes give an empty list rather than null; the load exports read both as no selection.
Core::Ptr<::Data::Interfaces::IObjectList> CreateBoxList(const PageBoxes& boxes) {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    if (!Data_CreateObjectList(list.GetAddressOf()) || !list)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IObjectList>());
    for (const PageBox& box : boxes) {
        Core::Ptr<ZR::Interfaces::IBoundingBox2d> object;
        if (!ZRSpatial_CreateBoundingBox2d(object.GetAddressOf()) || !object)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox2d>());
        object->SetBox(&box);
        list->Add(object.GetRaw());
    }
    return list;
}

Core::Ptr<ZR::Interfaces::IShapeLayer> LoadGeopackagePage(const std::string& path, const std::string& table,
                                                          std::uint64_t offset, std::uint64_t count,
                                                          const PageBoxes& boxes, ZR::Interfaces::IFilter* filter) {
    // The export receives a plain pointer, so the list must stay in this scope until the call
    // returns.
    const auto list = CreateBoxList(boxes);
    return CallLoadExport([&](ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
        ZRSpatialShape_LoadShapeLayerFromGeopackage2(path.c_str(), table.c_str(), offset, count, list.GetRaw(), filter,
                                                     out, error);
    });
}

// One function serves the formats without tables: the export comes in as a pointer, and both file
// exports with a filter share that signature.
Core::Ptr<ZR::Interfaces::IShapeLayer> LoadFilePage(FileLoadExport load, const std::string& path, std::uint64_t offset,
                                                    std::uint64_t count, const PageBoxes& boxes,
                                                    ZR::Interfaces::IFilter* filter) {
    const auto list = CreateBoxList(boxes);
    return CallLoadExport([&](ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
        load(path.c_str(), offset, count, list.GetRaw(), filter, out, error);
    });
}

Core::Ptr<ZR::Interfaces::IShapeLayer> LoadLayerPage(const std::string& path, const std::string& table,
                                                     std::uint64_t offset, std::uint64_t count, const PageBoxes& boxes,
                                                     ZR::Interfaces::IFilter* filter) {
    // Extensions compare without letter case: "layer.GPKG" is a GeoPackage too.
    const std::string extension = LowerExtension(path);
    if (extension == ".gpkg")
        return LoadGeopackagePage(path, table, offset, count, boxes, filter);
    if (extension == ".shp")
        return LoadFilePage(&ZRSpatialShape_LoadShapeLayerFromShapefile2, path, offset, count, boxes, filter);
    if (extension == ".json" || extension == ".geojson")
        return LoadFilePage(&ZRSpatialShape_LoadShapeLayerFromGeoJson2, path, offset, count, boxes, filter);
    // Reached for unknown extensions and for paths without one, before a file is opened.
    throw std::runtime_error("File is not supported! " + path);
}

Core::Ptr<ZR::Interfaces::IShapeLayer> LoadGeopackageKeyPage(const std::string& path, const std::string& table,
                                                             const std::string& keyColumn, std::int64_t fromKey,
                                                             std::uint64_t skip, std::uint64_t count) {
    namespace Geopackage = Backends::Geopackage;
    auto backend = Core::MakeObject<Geopackage::impl::GeopackageIOImpl>();
    // The floor must be set before Load, which takes no key argument. With the keys 10, 11, 15,
    // 20, fromKey 11, skip 1 and count 2, the page holds 15 and 20.
    backend->SetKeyFloor(Geopackage::impl::KeyFloor{keyColumn, fromKey});
    auto layer = Core::MakeObject<impl::ShapeLayerImpl>(0);
    // Load gets the table only through the layer's name, so this too comes first.
    layer->SetName(table.c_str());
    // The empty braces and the default filter mean no boxes and no conditions. No export is
    // involved, so the failure is thrown straight to the caller.
    if (!backend->Load(path, *layer, skip, count, {}, ZR::Api::Data::Filter()))
        throw std::runtime_error(Geopackage::impl::LoadFailureText(path, table, backend->LoadFailure()));
    return LayerPtr(std::move(layer));
}

Core::Ptr<ZR::Interfaces::IShapeLayer> LoadGeopackageSample(const std::string& path, const std::string& table,
                                                            const PageBoxes& boxes) {
    const auto list = CreateBoxList(boxes);
    return CallLoadExport([&](ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
        // Offset 0 and count 5 bound the read itself, so the rest of a large table is not loaded
        // into the layer.
        ZRSpatialShape_LoadShapeLayerFromGeopackage(path.c_str(), table.c_str(), 0, 5, list.GetRaw(), out, error);
    });
}

Core::Ptr<ZR::Interfaces::IShapeLayer> LoadShapefileSample(const std::string& path, const PageBoxes& boxes) {
    const auto list = CreateBoxList(boxes);
    return CallLoadExport([&](ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
        ZRSpatialShape_LoadShapeLayerFromShapefile(path.c_str(), 0, 5, list.GetRaw(), out, error);
    });
}

} // namespace ZR::Spatial::Shape
