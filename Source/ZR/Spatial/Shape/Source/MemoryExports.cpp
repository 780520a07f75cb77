/*
 * Moves layers and shapes to and from memory instead of files: GeoPackage images as byte arrays
 * and GeoJSON as documents. A GeoPackage image is read by opening SQLite over the array's bytes,
 * and written by filling a private in-memory database and serializing it. GeoJSON is first written
 * as text and then parsed into the document handed out. The bodies run inside Exports::Run, so a
 * thrown failure becomes an error object and false.
 */
#include "ExportFrame.h"

#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>

#include <ZR/Spatial/Shape/Exports.h>

#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Data/JsonDocument.h>
#include <Data/ObjectList.h>
#include <Data/Uuid.h>
#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/SQLite/SQLiteImpl.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace Exports = ZR::Spatial::Shape::Exports;
namespace Geopackage = ZR::Spatial::Shape::Backends::Geopackage;
using ZR::Data::SQLite::impl::SQLiteImpl;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;

namespace {

// Two live in-memory databases with the same name and a shared cache would be one database, so the
// name must differ between calls that run at the same time.
std::string NewDatabaseName() {
    Data::Structures::_UUID value{};
    if (!Data_NewUuid(&value))
        throw std::runtime_error("Cannot make a random identifier");
    return ::Data::Uuid(value).ToString();
}

// The shape's own GeoJSON Feature; shapes of the in-memory model are written directly.
std::string FeatureText(ZR::Interfaces::IShapeObject& shape) {
    // Null from AsMemoryShape means another implementation of the interface. Such a shape writes
    // its own GeoJSON through GetGeoJson, which is then flattened to compact text.
    if (const auto* own = ZR::Spatial::Shape::AsMemoryShape(&shape))
        return ZR::Spatial::Shape::Backends::WriteFeature(*own);
    Core::Ptr<Data::Interfaces::IJsonDocument> feature;
    if (!shape.GetGeoJson(feature.GetAddressOf()) || feature.IsEmpty())
        throw std::runtime_error("Cannot write the GeoJSON of a shape");
    return ::Data::JsonDocument(feature).GetCompactText();
}

// Seventeen significant digits are enough to read back the same double, so the box loses nothing
// in the text; 0.1 is written as 0.10000000000000001.
std::string Number(double value) { return Core::StringFormat("%.17g", value); }

} // namespace

ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGeopackageBlob(Data::Interfaces::IArray* blob, void*,
                                                               std::uint64_t offset, std::uint64_t count,
                                                               Data::Interfaces::IObjectList* boxes,
                                                               ZR::Interfaces::IFilter* filter,
                                                               ZR::Interfaces::IShapeLayer** out,
                                                               Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(blob);
        Core::CheckOutPointer(out);
        // Declared before the database, so it is destroyed after it: the bytes must stay valid
        // while SQLite reads them in place.
        const Core::Ptr<Data::Interfaces::IArray> held(blob);
        // Read-only over the array's own bytes: SQLite never writes them.
        auto db = Core::MakeObject<SQLiteImpl>(const_cast<void*>(held->GetData()),
                                               static_cast<std::size_t>(held->GetSize()), true);
        auto backend = Core::MakeObject<Geopackage::impl::GeopackageIOImpl>();
        auto layer = Core::MakeObject<ShapeLayerImpl>(0);
        const auto selection = Exports::GetBoundingBoxes(boxes);
        const ZR::Api::Data::Filter attributeFilter{Core::Ptr<ZR::Interfaces::IFilter>(filter)};
        // This overload takes the open database instead of a path. The message has no path or
        // table to name.
        if (!backend->Load(db, *layer, offset, count, selection, attributeFilter))
            throw std::runtime_error("Failed to load table data from geopackage memory stream");
        Core::Ptr<ZR::Interfaces::IShapeLayer> handed(std::move(layer));
        handed.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_SaveShapeLayerToGeopackageBlob(ZR::Interfaces::IShapeLayer* layer,
                                                             Data::Interfaces::IArray** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(layer);
        const Core::Ptr<ShapeLayerImpl> held = Exports::InMemoryLayerOf(layer);
        ShapeLayerImpl& own = *held;
        // Lives outside the inner block because the image must outlast the writer and the
        // database, which are both released at the block's end.
        Core::Ptr<Data::Interfaces::IArray> image;
        {
            // A private database per call: the name is a new random identifier.
            auto db = Core::MakeObject<SQLiteImpl>("file:" + NewDatabaseName() + "?mode=memory&cache=shared", false);
            auto writer = Core::MakeObject<Geopackage::impl::GeopackageWriterImpl>(db);
            // Has to run before AddLayer, which needs the GeoPackage's own tables in the new,
            // empty database.
            writer->InitializeGeopackage();
            if (!writer->AddLayer(own)) {
                const char* name = own.GetName();
                // The word "memory" stands in the place of a path, so the text keeps the form of
                // the file savers' message.
                throw std::runtime_error(Core::StringFormat("Failed to save layer %s to the file: %s",
                                                            name != nullptr ? name : "", "memory"));
            }
            image = db->Serialize();
            if (image.IsEmpty())
                throw std::runtime_error("Pointer of unsigned char must not be null! Sqlite serialization failed");
        }
        image.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_SaveShapeLayerToGeoJsonDocument(ZR::Interfaces::IShapeLayer* layer,
                                                              Data::Interfaces::IJsonDocument** out,
                                                              Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(layer);
        const Core::Ptr<ShapeLayerImpl> held = Exports::InMemoryLayerOf(layer);
        const std::string text = ZR::Spatial::Shape::Backends::WriteFeatureCollection(*held);
        Core::Ptr<Data::Interfaces::IJsonDocument> document = ::Data::JsonDocument::Parse(text).GetInterface();
        document.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_SaveShapeObjectsToGeoJsonFeatureCollection(Data::Interfaces::IObjectList* shapes,
                                                                         Data::Interfaces::IJsonDocument** out,
                                                                         Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(shapes);
        Core::CheckOutPointer(out);
        const auto items = ::Data::ObjectList(Core::Ptr<Data::Interfaces::IObjectList>(shapes))
                               .ToVector<ZR::Interfaces::IShapeObject>();
        // The minimums start at the largest double and the maximums at the lowest, so the first
        // corner replaces all four. If no corner arrives, minX stays above maxX, which the test
        // further down uses to leave the box out.
        double minX = std::numeric_limits<double>::max();
        double minY = std::numeric_limits<double>::max();
        double maxX = std::numeric_limits<double>::lowest();
        double maxY = std::numeric_limits<double>::lowest();
        std::string features;
        for (const auto& item : items) {
            Core::Ptr<ZR::Interfaces::IShapeObject> shape(item);
            Core::Ptr<ZR::Interfaces::IBoundingBox3d> box;
            // A shape that gives no box is still written as a feature; it just does not widen the
            // collection's box.
            if (shape->GetBoundingBox(box.GetAddressOf()) && !box.IsEmpty()) {
                const auto* corners = box->GetBox();
                // Both corners go through all four comparisons, and z is not used. Boxes (0,
                // 0)-(2, 1) and (1, -1)-(3, 4) give 0, -1, 3, 4.
                for (const auto& corner : {corners->min, corners->max}) {
                    minX = std::min(minX, corner.x);
                    minY = std::min(minY, corner.y);
                    maxX = std::max(maxX, corner.x);
                    maxY = std::max(maxY, corner.y);
                }
            }
            // The comma goes in front of each feature but the first, as JSON allows none after the
            // last.
            if (!features.empty())
                features += ',';
            features += FeatureText(*shape);
        }
        std::string text = R"({"type":"FeatureCollection",)";
        // No box for a collection without shapes: infinities are not JSON numbers.
        if (minX <= maxX && minY <= maxY)
            text += R"("bbox":[)" + Number(minX) + ',' + Number(minY) + ',' + Number(maxX) + ',' + Number(maxY) + "],";
        // An empty shape list ends as {"type":"FeatureCollection","features":[]}.
        text += R"("features":[)" + features + "]}";
        Core::Ptr<Data::Interfaces::IJsonDocument> document = ::Data::JsonDocument::Parse(text).GetInterface();
        document.MoveTo(out);
        return true;
    });
}
