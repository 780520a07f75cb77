#pragma once

#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapePart.h>

#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The parts of the GeoJSON reader: value coercion (GeoJsonValues.cpp), coordinates
// (GeoJsonCoordinates.cpp) and the reading events of a feature collection
// (FeatureCollectionReader.cpp).
namespace ZR::Spatial::Shape::Backends::GeoJsonReading {

using ::Data::Structures::ValueType;
using Spatial::Shape::impl::ShapeLayerImpl;
using Spatial::Shape::impl::ShapeObjectImpl;
using impl::GeoJsonFilter;
using impl::GeoJsonIOImpl;
using impl::GeoJsonLimits;
using impl::GeoJsonMetadata;
using impl::GeoJsonReadOptions;

inline constexpr const char* SourceFile = "Source/Private/Spatial/Shape/Backends/GeoJson";
inline constexpr const char* PositionError = "JsonObject is not array! Array of point coordinates is expected!";

using Point = Geometry::Point3<double>;

// Values.

::Data::Variant JsonDocumentValue(const std::string& text);
// A date and time is a date-time (one without a zone keeps none); a date alone stays
// its text until its column is known to hold only dates.
::Data::Variant TextValue(std::string_view text);

// Column kinds in the order a column may widen.
enum class ColumnKind : std::uint8_t { Null, Bool, Integer, Double, Date, DateTime, String, Json };

ColumnKind KindOf(const ::Data::Variant& value);
ValueType ValueTypeOf(ColumnKind kind);
bool IsLargeInteger(const ::Data::Variant& value);

// The value as a column of the kind stores it; fromDates when it was read into a
// column of dates, whose texts it gives back.
::Data::Variant Coerce(const ::Data::Variant& value, ColumnKind kind, bool fromDates = false);

// Coordinates.

struct Token {
    enum Kind : std::uint8_t { Open, Close, Number, Text };
    Kind kind;
    double value;
};

// The geometry code of a GeoJSON geometry type (1 point … 6 multipolygon), 0 for another.
std::int32_t GeometryCode(std::string_view type);
// The parts of a geometry from its captured coordinates; measures tells whether positions had a fourth value.
std::vector<ShapePart> BuildParts(std::int32_t code, const std::vector<Token>& tokens, bool hasCoordinates,
                                  bool& measures);

// Feature collections: the whole text, or a parsed root, read into the layer.

void ReadFeatureCollection(std::string_view text, ShapeLayerImpl& layer, const GeoJsonReadOptions& options);
void ReadFeatureCollection(const rapidjson::Value& value, ShapeLayerImpl& layer, const GeoJsonReadOptions& options);

} // namespace ZR::Spatial::Shape::Backends::GeoJsonReading
