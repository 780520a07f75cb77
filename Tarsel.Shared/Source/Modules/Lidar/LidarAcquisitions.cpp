/*
 * Loads the outlines of LiDAR acquisitions and computes where acquisitions of different years
 * overlap. The instance's data access mode decides whether the layer comes from a database table
 * or from the server as GeoJSON, and the overlap step works on whichever layer was returned. The
 * colour map and the labels of the point classes are separate from that path and are both built
 * from one legend table, which keeps them in step.
 */
#include "Modules/ShapeLayers.h"

#include <Core/ErrorCode.h>
#include <Data/JsonDocument.h>
#include <Data/JsonObject.h>
#include <Data/Variant.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/ITarselDatabase.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/Modules/DataSources/DataSource.h>
#include <Tarsel/Modules/Lidar/LidarAcquisitions.h>
#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Spatial/Lidar/LasHelper.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseUtils.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>

namespace Tarsel::Modules::Lidar {

namespace {

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;

constexpr const char* SourceFile = "Tarsel.Shared/Source/Modules/Lidar/LidarAcquisitions.cpp";
// Being the largest 64-bit value, it puts no practical limit on the number of features loaded.
constexpr std::uint64_t AllFeatures = std::numeric_limits<std::uint64_t>::max();

// The legend's classes: LAS class code and label, in legend order.
struct LegendClass {
    std::int32_t code;
    const char* label;
};
// The colour stops and the labels are both made by walking this table, so position i means the
// same class in both. A class added or moved here changes both lists together.
constexpr LegendClass LegendClasses[] = {{2, "Teren"},  {5, "Vegetacija"}, {6, "Stavbe"},
                                         {11, "Ceste"}, {14, "Vodniki"},   {15, "Stolpi"}};

// Gives ComputeLidarOverlaps a layer shaped like the input one, which it then fills with the
// shapes of a single year.
LayerPtr StructureOf(ZR::Interfaces::IShapeLayer* layer) {
    LayerPtr copy;
    layer->Clone(false, copy.GetAddressOf());
    if (copy.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    return copy;
}

// Only the year of the date counts, so acquisitions from May and September 2019 fall into the same
// group and are not compared with each other.
std::int32_t YearOf(ZR::Interfaces::IShapeObject* shape) {
    const Data::Variant value =
        ZR::Api::Spatial::Shape::ShapeObject(shape).GetAttributeValueByNameOrAlias("Acquired").ToVariant();
    const Core::Ptr<Data::Interfaces::IDateTime> date(value.GetDateTime());
    return date->GetYear();
}

} // namespace

namespace Internal {

LayerPtr GetLidarAcquisitionsFromServer(IModuleInstance* instance) {
    Core::CheckNotNull(instance);
    const Core::Ptr<ITarselServices> services = instance->GetServices();
    if (services.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ITarselServices>());
    const auto task = services->GetWfsFeatures(DataSources::LidarProductName);
    task.WaitProcessingMessages();
    if (task.IsFailed() || task.IsCancelled()) {
        // A cancelled task gets a fixed text, while a failed one supplies its own error message.
        const std::string message = task.IsFailed() ? task.GetErrorMessage() : std::string("Request was cancelled");
        Platform::Logger::Fatal("Tarsel::Modules::Lidar::Internal::GetLidarAcquisitionsFromServer", SourceFile,
                                __LINE__, message, Platform::Logger::StackTrace::Omitted);
    }
    const Data::JsonDocument document(task.GetValue());
    // Refuses a document that does not parse, with the wrapper's text.
    ::Json::FromJsonDocument(document);
    // The text is kept in a local variable because the lambda passes a pointer into it, which must
    // stay valid until the load call returns.
    const std::string text = document.ToString();
    return MadeLayer([&](ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
        return ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(text.c_str(), 0, AllFeatures, nullptr, out, error);
    });
}

// Groups the shapes by year and intersects each pair of different years once. With 2014, 2019 and
// 2023 the pairs are 2023/2014, 2023/2019 and 2019/2014, in that order.
LayerPtr ComputeLidarOverlaps(ZR::Interfaces::IShapeLayer* acquisitions) {
    Core::CheckNotNull(acquisitions);
    std::map<std::int32_t, LayerPtr> years;
    const std::int32_t count = acquisitions->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        ZR::Interfaces::IShapeObject* shape = acquisitions->GetShapeObjectAt(i);
        // The map creates an empty pointer for a year seen for the first time, and the next lines
        // fill it. The reference stays valid because a std::map does not move its elements.
        LayerPtr& layer = years[YearOf(shape)];
        if (layer.IsEmpty())
            layer = StructureOf(acquisitions);
        // Shapes are copied, so the layer passed in keeps its own.
        if (layer->AddShapeObjectCopy(shape) == nullptr)
            throw std::runtime_error("Shape copy could not be inserted into the layer");
    }

    LayerPtr result;
    // Newest year first; each earlier year in ascending order.
    for (auto later = years.rbegin(); later != years.rend(); ++later) {
        // A middle year changes roles: 2019 is "Old" while 2023 is the later year and "New" in its
        // own pass. The kinds must therefore be set right before each intersection and not once up
        // front.
        later->second->SetLayerKind("New");
        // No check against end() is needed, because the later year is itself in the map and stops
        // the loop. For the oldest year the body does not run at all.
        for (auto earlier = years.begin(); earlier->first < later->first; ++earlier) {
            earlier->second->SetLayerKind("Old");
            LayerPtr piece = MadeLayer([&](ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
                return ZRSpatialShape_IntersectShapeLayers(later->second.GetRaw(), earlier->second.GetRaw(), out,
                                                           error);
            });
            if (result.IsEmpty()) {
                // The first intersection becomes the result itself, and the following ones are
                // appended to it.
                result = std::move(piece);
                continue;
            }
            Core::Ptr<Data::Interfaces::IObjectList> added;
            Core::CallChecked([&](Core::IErrorCode** error) {
                return result->AddShapeObjectsFromShapeLayer(piece.GetRaw(), added.GetAddressOf(), error);
            });
        }
    }
    // With no shapes, or with shapes of one year only, there is no pair to intersect. The caller
    // then gets an empty layer instead of a null pointer.
    if (result.IsEmpty())
        result = EmptyLayer(0);
    result->SetName(OverlapLayerName);
    return result;
}

} // namespace Internal

LayerPtr GetLidarAcquisitions(IModuleInstance* instance) {
    Core::CheckNotNull(instance);
    // Mode 1 reads the database table directly, and any other value goes to the server.
    // GetLidarProductImage is stricter and accepts only 0 and 1.
    if (instance->GetDataAccessMode() != 1)
        return Internal::GetLidarAcquisitionsFromServer(instance);
    const Core::Ptr<ITarselDatabase> database = instance->GetDatabase();
    if (database.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ITarselDatabase>());
    const ZR::Api::Database::DatabaseObject table(database->GetLidarTable());
    auto task = ZR::Database::Helpers::DownloadGeometryAsync(table, 0, AllFeatures);
    task.WaitAlertable(false);
    // Failures are thrown here without a log entry, unlike on the server route, which reports them
    // through Fatal.
    if (task.IsFailed() || task.IsCancelled())
        throw std::runtime_error(task.IsFailed() ? task.GetErrorMessage() : std::string("Request was cancelled"));
    return task.GetValue();
}

LayerPtr GetLidarOverlaps(IModuleInstance* instance) {
    // The local pointer keeps the layer alive while ComputeLidarOverlaps works on the raw one.
    const LayerPtr acquisitions = GetLidarAcquisitions(instance);
    return Internal::ComputeLidarOverlaps(acquisitions.GetRaw());
}

ZR::Data::ColorMapDescription GetClassificationColorMap() {
    const ZR::Spatial::Lidar::PointClassTable& classes = ZR::Spatial::Lidar::LasHelper::GetClassifications();
    ZR::Data::ColorMapDescription map;
    map.name = "Lidar";
    map.group = "Vegetation";
    map.paletteSize = 256;
    map.reserved = 255;
    map.channelMaximum = 255;
    map.userDefined = true;
    map.interpolated = false;
    // Each stop sits at the LAS class code itself, so class 5 becomes the stop 5.0, with the
    // colour that LasHelper holds for that code.
    for (const LegendClass& entry : LegendClasses)
        map.stops.push_back({static_cast<float>(entry.code),
                             ZR::Spatial::Lidar::LasHelper::GetClassification(classes, entry.code).colour});
    // The palette is built last, once all the stops and the palette size are in place.
    map.BuildPalette();
    return map;
}

// The labels follow the order of the colour stops, so the two lists can be paired by index.
std::vector<std::string> GetClassificationLabels() {
    std::vector<std::string> labels;
    for (const LegendClass& entry : LegendClasses)
        labels.emplace_back(entry.label);
    return labels;
}

} // namespace Tarsel::Modules::Lidar
