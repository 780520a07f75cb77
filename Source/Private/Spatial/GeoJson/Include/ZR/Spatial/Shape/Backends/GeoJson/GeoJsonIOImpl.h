#pragma once

#include <Geometry/BoundingBox.h>
#include <ZR/Structures/Style.h>

#include <Data/Variant.h>
#include <ZR/Spatial/Shape/Backends/GeoJson/Limits.h>
#include <ZR/Spatial/Shape/ShapePart.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Data {
class JsonObject;
}

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
class ShapeObjectImpl;
} // namespace ZR::Spatial::Shape::impl

namespace ZR::Spatial::Shape::Backends {

// The layer as FeatureCollection text (compact UTF-8).
std::string WriteFeatureCollection(Spatial::Shape::impl::ShapeLayerImpl& layer);
// The Feature of one shape and its members as compact JSON texts; the members are
// empty when the Feature has none of them.
std::string WriteFeature(const Spatial::Shape::impl::ShapeObjectImpl& shape);
std::optional<std::string> WriteFeatureGeometry(const Spatial::Shape::impl::ShapeObjectImpl& shape);
std::optional<std::string> WriteFeatureProperties(const Spatial::Shape::impl::ShapeObjectImpl& shape);
std::optional<std::string> WriteFeatureCrs(const Spatial::Shape::impl::ShapeObjectImpl& shape);

} // namespace ZR::Spatial::Shape::Backends

namespace ZR::Spatial::Shape::Backends::impl {

// The feature filter of a partial load: a test of a feature's properties and a test of
// its geometry (shape kind 1 point, 2 line, 3 polygon, parts). An empty test passes.
struct GeoJsonFilter {
    std::function<bool(const std::map<std::string, ::Data::Variant>&)> MatchesAttributes;
    std::function<bool(std::int32_t kind, const std::vector<ShapePart>&)> MatchesGeometry;
};

// What a GeoJSON load takes: the window of features (by position among the features
// that pass the geometry filter), optional 2-D boxes one of which a feature's extent
// must touch, and the filter.
struct GeoJsonReadOptions {
    std::uint64_t Offset = 0;
    std::uint64_t Count = std::numeric_limits<std::uint64_t>::max();
    std::vector<Geometry::BoundingBox<Geometry::Point2<double>>> Boxes;
    GeoJsonFilter Filter;
    // The memory the shapes read may take (GeoJsonLimits::MaximumLayerMemory unless lowered).
    std::uint64_t MemoryLimit = GeoJsonLimits::MaximumLayerMemory;
};

// Header information of a GeoJSON text: what a full load of it gives.
struct GeoJsonMetadata {
    std::string Name;
    // Geometry type code of the first feature with a known geometry, 0 without one.
    std::int32_t GeometryType = 0;
    // 1 point, 2 line, 3 polygon, 0 none.
    std::int32_t ShapeKind = 0;
    // EPSG code of the layer's CRS, 0 without one.
    std::int32_t CrsCode = 0;
    Geometry::BoundingBox<Geometry::Point3<double>> Extent;
    std::uint64_t FeatureCount = 0;
    // Column names with their attribute data types, in column order.
    std::vector<std::pair<std::string, std::int32_t>> Columns;
};

// Reads GeoJSON FeatureCollections into layers and writes them, streaming: a file is
// mapped, never copied, and parsed once without building a document. Holds no state.
class GeoJsonIOImpl {
public:
    static constexpr std::uint64_t All = std::numeric_limits<std::uint64_t>::max();

    // Empties the layer, then reads the file into it. False (logged) when the file is
    // missing or not GeoJSON; malformed content throws.
    bool Load(const std::string& path, Spatial::Shape::impl::ShapeLayerImpl& layer,
              const GeoJsonReadOptions& options = {});
    bool Load(const std::string& path, Spatial::Shape::impl::ShapeLayerImpl& layer, std::uint64_t offset,
              std::uint64_t count, const std::vector<Geometry::BoundingBox<Geometry::Point2<double>>>& boxes,
              const GeoJsonFilter& filter);
    // Empties the layer and reads the text into it; malformed content throws.
    bool LoadFromContent(std::string_view content, Spatial::Shape::impl::ShapeLayerImpl& layer,
                         const GeoJsonReadOptions& options = {});
    // Empties the layer and reads a parsed document into it.
    bool LoadFromJson(const ::Data::JsonObject& root, Spatial::Shape::impl::ShapeLayerImpl& layer,
                      const GeoJsonReadOptions& options = {});
    // Writes the layer as a FeatureCollection; false (logged) on failure.
    bool Save(const std::string& path, Spatial::Shape::impl::ShapeLayerImpl& layer);
    // Extension ".json" or ".geojson" (any letter case) and a root "type" of
    // "FeatureCollection".
    bool IsFileValid(const std::string& path) const;
    // Reads the text into a temporary layer and describes it.
    GeoJsonMetadata GetMetadata(const std::string& name, std::string_view content);
    // Always throws "Not implemented".
    [[noreturn]] bool Append(const std::string& path, Spatial::Shape::impl::ShapeLayerImpl& layer);
    // Why the last save failed, as logged; empty after a successful one.
    const std::string& SaveFailure() const { return m_saveFailure; }

private:
    std::string m_saveFailure;
};

} // namespace ZR::Spatial::Shape::Backends::impl
