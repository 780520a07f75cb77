/*
 * Loads layers from GeoPackage, Shapefile and GeoJSON sources, saves them back and lists the
 * tables of a GeoPackage. The exports are thin: they pick a back end and an error text, and the
 * shared helpers LoadGeopackage, LoadFile and SaveFile do the work inside Exports::Run. On a load,
 * an empty layer is created, filled by the back end within the offset, count, boxes and filter,
 * and moved to the caller only after success. On a save, the layer is first brought into memory,
 * then written. Back ends answer with false, which the helpers turn into exceptions with a
 * readable text.
 */
#include "ExportFrame.h"

#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>

#include <ZR/Spatial/Shape/Exports.h>

#include <Core/StringFormat.h>
#include <Data/ObjectList.h>
#include <ZR/Api/Data/Filter.h>
#include <ZR/Spatial/Relations/FilterMatching.h>
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>
#include <ZR/Spatial/Shape/Backends/Shapefile/ShapeFileIOImpl.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace Exports = ZR::Spatial::Shape::Exports;
namespace Geopackage = ZR::Spatial::Shape::Backends::Geopackage;
using ZR::Spatial::Shape::Backends::impl::GeoJsonFilter;
using ZR::Spatial::Shape::Backends::impl::GeoJsonIOImpl;
using ZR::Spatial::Shape::Backends::impl::ShapefileFilter;
using ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;

namespace {

// Converts to the interface type that the out slot expects and moves the reference there, so the
// layer outlives the local pointer.
bool HandOut(Core::Ptr<ShapeLayerImpl> layer, ZR::Interfaces::IShapeLayer** out) {
    Core::Ptr<ZR::Interfaces::IShapeLayer> handed(std::move(layer));
    handed.MoveTo(out);
    return true;
}

bool LoadGeopackage(const char* path, const char* table, std::uint64_t offset, std::uint64_t count,
                    Data::Interfaces::IObjectList* boxes, ZR::Interfaces::IFilter* filter,
                    ZR::Interfaces::IShapeLayer** out) {
    // Either null ends in the same error. The type is spelled out because a bare nullptr gives the
    // template nothing to deduce it from.
    if (path == nullptr || table == nullptr)
        Core::CheckNotNull<char>(nullptr);
    // Checked before the file is opened, so a bad out pointer costs no load.
    Core::CheckOutPointer(out);
    auto backend = Core::MakeObject<Geopackage::impl::GeopackageIOImpl>();
    auto layer = Core::MakeObject<ShapeLayerImpl>(0);
    // The table is not an argument of Load: the back end can learn it only from the layer's name,
    // so the name must be set before the call.
    layer->SetName(table);
    const auto selection = Exports::GetBoundingBoxes(boxes);
    // A null filter is allowed and gives a wrapper around an empty pointer, which is how the
    // export without a filter parameter comes through here.
    const ZR::Api::Data::Filter attributeFilter{Core::Ptr<ZR::Interfaces::IFilter>(filter)};
    // The layer is still local when this throws, so a partly filled one is released and never
    // reaches the caller.
    if (!backend->Load(path, *layer, offset, count, selection, attributeFilter))
        throw std::runtime_error(Geopackage::impl::LoadFailureText(path, table, backend->LoadFailure()));
    return HandOut(std::move(layer), out);
}

// A record's values and geometry tested against the filter; no tests without one.
template <class RecordFilter>
void SetFilterTests(RecordFilter& records, ZR::Interfaces::IFilter* filter) {
    // Both test functions stay unset here, which tells the back end that there is nothing to test.
    if (filter == nullptr)
        return;
    // The lambdas capture this pointer by value, so each keeps its own reference and the filter
    // lives as long as the record tests do.
    const Core::Ptr<ZR::Interfaces::IFilter> held(filter);
    records.MatchesAttributes = [held](const std::map<std::string, ::Data::Variant>& values) {
        return ZR::Spatial::Shape::FilterMatchesAttributes(held.GetRaw(), values);
    };
    // The geometry test is installed only when the filter has a spatial condition, so a filter on
    // attributes alone causes no geometry tests. The attribute test above is installed for any
    // filter.
    if (ZR::Spatial::Shape::FilterHasSpatialCondition(filter))
        records.MatchesGeometry = [held](std::int32_t kind, const std::vector<ZR::Spatial::Shape::ShapePart>& parts) {
            return ZR::Spatial::Shape::FilterMatchesGeometry(held.GetRaw(), kind, parts);
        };
}

// Backend and RecordFilter must belong together, as the back end's Load takes that filter type.
// The failure text needs exactly one %s, which receives the path. Unlike the GeoPackage loader
// there is no table to name, so the layer is passed on unnamed.
template <class Backend, class RecordFilter>
bool LoadFile(const char* path, std::uint64_t offset, std::uint64_t count, Data::Interfaces::IObjectList* boxes,
              ZR::Interfaces::IFilter* filter, ZR::Interfaces::IShapeLayer** out, const char* failure) {
    Core::CheckNotNull(path);
    Core::CheckOutPointer(out);
    Backend backend;
    auto layer = Core::MakeObject<ShapeLayerImpl>(0);
    const auto selection = Exports::GetBoundingBoxes(boxes);
    RecordFilter records;
    // Must come before Load, which reads the tests from the records object.
    SetFilterTests(records, filter);
    if (!backend.Load(path, *layer, offset, count, selection, records))
        throw std::runtime_error(Core::StringFormat(failure, path));
    return HandOut(std::move(layer), out);
}

// The file savers: "Failed to save layer %s to the file: %s" when the back end refuses,
// followed by the back end's reason when it gave one.
template <class Backend>
bool SaveFile(ZR::Interfaces::IShapeLayer* layer, const char* path, Backend& backend, bool append = false) {
    Core::CheckNotNull(layer);
    Core::CheckNotNull(path);
    // For a layer that is not in memory this is a copy, and held may be its only owner. It has to
    // stay in scope as long as the reference own is used, including for the name in the error
    // text.
    const Core::Ptr<ShapeLayerImpl> held = Exports::InMemoryLayerOf(layer);
    ShapeLayerImpl& own = *held;
    const std::string file(path);
    bool saved = false;
    // The choice is made at compile time, so the other back ends need no Append function. For them
    // the append flag has no effect.
    if constexpr (std::is_same_v<Backend, Geopackage::impl::GeopackageIOImpl>)
        saved = append ? backend.Append(file, own) : backend.Save(file, own);
    else
        saved = backend.Save(file, own);
    if (!saved) {
        // The name may be null, and a null pointer must not be formatted with %s, so it becomes an
        // empty text.
        const char* name = own.GetName();
        std::string text =
            Core::StringFormat("Failed to save layer %s to the file: %s", name != nullptr ? name : "", path);
        // With a layer "roads", the path "a.gpkg" and the reason "disk full" the text is "Failed
        // to save layer roads to the file: a.gpkg: disk full". Without a reason it ends after the
        // path.
        if (const std::string& reason = backend.SaveFailure(); !reason.empty())
            text += ": " + reason;
        throw std::runtime_error(text);
    }
    return true;
}

} // namespace

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGeopackage(const char* path, const char* table, std::uint64_t offset,
                                                           std::uint64_t count, Data::Interfaces::IObjectList* boxes,
                                                           ZR::Interfaces::IShapeLayer** out,
                                                           Core::IErrorCode** error) {
    // Same path as the variant with a filter; the null stands for no filter.
    return Exports::Run(error, [&] { return LoadGeopackage(path, table, offset, count, boxes, nullptr, out); });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGeopackage2(const char* path, const char* table, std::uint64_t offset,
                                                            std::uint64_t count, Data::Interfaces::IObjectList* boxes,
                                                            ZR::Interfaces::IFilter* filter,
                                                            ZR::Interfaces::IShapeLayer** out,
                                                            Core::IErrorCode** error) {
    return Exports::Run(error, [&] { return LoadGeopackage(path, table, offset, count, boxes, filter, out); });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromShapefile(const char* path, std::uint64_t offset, std::uint64_t count,
                                                          Data::Interfaces::IObjectList* boxes,
                                                          ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        // The template arguments choose the reader and its matching filter type, and the text
        // names the format in the error.
        return LoadFile<ShapeFileIOImpl, ShapefileFilter>(path, offset, count, boxes, nullptr, out,
                                                          "Failed to load file or table data from shapefile: %s");
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGeoJson(const char* path, std::uint64_t offset, std::uint64_t count,
                                                        Data::Interfaces::IObjectList* boxes,
                                                        ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        return LoadFile<GeoJsonIOImpl, GeoJsonFilter>(path, offset, count, boxes, nullptr, out,
                                                      "Failed to load file or table data from geojson file: %s");
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromShapefile2(const char* path, std::uint64_t offset, std::uint64_t count,
                                                           Data::Interfaces::IObjectList* boxes,
                                                           ZR::Interfaces::IFilter* filter,
                                                           ZR::Interfaces::IShapeLayer** out,
                                                           Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        // Differs from the first Shapefile export only in passing the caller's filter on, so a
        // change in LoadFile reaches both.
        return LoadFile<ShapeFileIOImpl, ShapefileFilter>(path, offset, count, boxes, filter, out,
                                                          "Failed to load file or table data from shapefile: %s");
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGeoJson2(const char* path, std::uint64_t offset, std::uint64_t count,
                                                         Data::Interfaces::IObjectList* boxes,
                                                         ZR::Interfaces::IFilter* filter,
                                                         ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        return LoadFile<GeoJsonIOImpl, GeoJsonFilter>(path, offset, count, boxes, filter, out,
                                                      "Failed to load file or table data from geojson file: %s");
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(const char* text, std::uint64_t offset,
                                                               std::uint64_t count,
                                                               Data::Interfaces::IObjectList* boxes,
                                                               ZR::Interfaces::IShapeLayer** out,
                                                               Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(text);
        Core::CheckOutPointer(out);
        // LoadFile does not fit here: the source is the text itself and the window and boxes
        // travel in an options object. This export takes no filter, so no tests are set.
        GeoJsonIOImpl backend;
        auto layer = Core::MakeObject<ShapeLayerImpl>(0);
        ZR::Spatial::Shape::Backends::impl::GeoJsonReadOptions options;
        options.Offset = offset;
        options.Count = count;
        options.Boxes = Exports::GetBoundingBoxes(boxes);
        // The message leaves the content out, where the file loaders would print the path.
        if (!backend.LoadFromContent(text, *layer, options))
            throw std::runtime_error("Failed to load file or table data from geojson text");
        return HandOut(std::move(layer), out);
    });
}

ZR_EXPORT bool ZRSpatialShape_ListGeopackageLayers(const char* path, Data::Interfaces::IObjectList** out,
                                                   Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        auto reader = Core::MakeObject<Geopackage::impl::GeopackageReaderImpl>(std::string(path));
        std::vector<std::string> names;
        // Names keep the order in which the reader returns its tables. A file without tables hands
        // out an empty list, not null.
        for (const auto& entry : reader->GetTables())
            names.push_back(entry.TableName);
        Core::Ptr<Data::Interfaces::IObjectList> list = ::Data::ObjectList::FromStrings(names).GetInterface();
        list.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_SaveShapeLayerToGeopackage(ZR::Interfaces::IShapeLayer* layer, const char* path,
                                                         Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        // The back end is a counted object, so it is passed by dereferencing; this pointer keeps
        // it alive until SaveFile has read the failure reason.
        const auto backend = Core::MakeObject<Geopackage::impl::GeopackageIOImpl>();
        return SaveFile(layer, path, *backend);
    });
}

ZR_EXPORT bool ZRSpatialShape_AppendShapeLayerToGeopackage(ZR::Interfaces::IShapeLayer* layer, const char* path,
                                                           Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        const auto backend = Core::MakeObject<Geopackage::impl::GeopackageIOImpl>();
        // The flag is the only difference from saving: it selects Append instead of Save in
        // SaveFile.
        return SaveFile(layer, path, *backend, true);
    });
}

ZR_EXPORT bool ZRSpatialShape_SaveShapeLayerToShapefile(ZR::Interfaces::IShapeLayer* layer, const char* path,
                                                        Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        // A plain local is enough, since SaveFile uses the back end only by reference during the
        // call.
        ShapeFileIOImpl backend;
        return SaveFile(layer, path, backend);
    });
}

ZR_EXPORT bool ZRSpatialShape_SaveShapeLayerToGeoJson(ZR::Interfaces::IShapeLayer* layer, const char* path,
                                                      Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        GeoJsonIOImpl backend;
        return SaveFile(layer, path, backend);
    });
}
