#pragma once

#include <Geometry/BoundingBox.h>
#include <ZR/Structures/Style.h>

#include <cstddef>
#include <cstdint>
#include <limits>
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

// What a GeoJSON load takes: the window of features (by position among the features
// read) and optional 2-D boxes, one of which a feature's extent must touch.
struct GeoJsonReadOptions {
    std::uint64_t Offset = 0;
    std::uint64_t Count = std::numeric_limits<std::uint64_t>::max();
    std::vector<Geometry::BoundingBox<Geometry::Point2<double>>> Boxes;
};

// Limits of the reader: texts come from outside.
struct GeoJsonLimits {
    // Largest file or text read.
    static constexpr std::uint64_t MaximumInputSize = std::uint64_t{16} << 30;
    // Largest amount of buffered data of one feature (coordinates, captured members).
    static constexpr std::size_t MaximumFeatureSize = std::size_t{512} << 20;
};

// "#RGB", "#RRGGBB" or "#RRGGBBAA" as red, green, blue and alpha from 0 to 1; alpha 1
// when absent. Throws on any other text.
Structures::_COLOR ParseHexColor(std::string_view text);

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

// The GeoJSON back end: reads a FeatureCollection into a layer and writes one. Holds
// no state.
class GeoJsonIO {
public:
    // Empties the layer, then reads the file into it. False (logged) when the file is
    // missing or not GeoJSON; malformed content throws.
    static bool Load(const std::string& path, impl::ShapeLayerImpl& layer, const GeoJsonReadOptions& options = {});
    // Empties the layer and reads the text into it; malformed content throws.
    static bool LoadFromContent(std::string_view content, impl::ShapeLayerImpl& layer,
                                const GeoJsonReadOptions& options = {});
    // Empties the layer and reads a parsed document into it.
    static bool LoadFromJson(const ::Data::JsonObject& root, impl::ShapeLayerImpl& layer,
                             const GeoJsonReadOptions& options = {});
    // Writes the layer as a FeatureCollection; false (logged) on failure.
    static bool Save(const std::string& path, impl::ShapeLayerImpl& layer);
    // Extension ".json" or ".geojson" (any letter case) and a root "type" of
    // "FeatureCollection".
    static bool IsFileValid(const std::string& path);
    // Reads the text into a temporary layer and describes it.
    static GeoJsonMetadata GetMetadata(const std::string& name, std::string_view content);
    // Always throws "Not implemented".
    [[noreturn]] static bool Append(const std::string& path, impl::ShapeLayerImpl& layer);
};

// The layer as FeatureCollection text (compact UTF-8).
std::string WriteFeatureCollection(impl::ShapeLayerImpl& layer);
// The Feature of one shape and its members as compact JSON texts; the members are
// empty when the Feature has none of them.
std::string WriteFeature(const impl::ShapeObjectImpl& shape);
std::optional<std::string> WriteFeatureGeometry(const impl::ShapeObjectImpl& shape);
std::optional<std::string> WriteFeatureProperties(const impl::ShapeObjectImpl& shape);
std::optional<std::string> WriteFeatureCrs(const impl::ShapeObjectImpl& shape);

} // namespace ZR::Spatial::Shape::Backends
