#pragma once

#include <ZR/Spatial/Shape/ShapePart.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The one parser of well-known text that every reader uses.

namespace ZR::Spatial::Shape {

struct WktParseResult {
    // Points and ring flag (1 for a hole of the polygon opened by the nearest preceding part with flag 0).
    std::vector<ShapePart> Parts;
    // The text before the first ";" when it precedes the first "(".
    std::string SridPrefix;
    // The geometry type code of the keyword; -1 when none.
    std::int32_t Type = -1;
    std::string Message;
    bool Success = false;
};

// Reads a geometry text; never throws for bad text: failures are in the result.
WktParseResult ParseWktGeometry(std::string_view text);
// The code of a keyword (whitespace trimmed at both ends), or -1.
std::int32_t WktGeometryTypeFromKeyword(std::string_view text);
// The canonical keyword of a code ("POINT Z" for 1001); "UNKNOWN" for other codes.
std::string WktGeometryTypeName(std::int32_t code);
// Between b and a when b < a, else the text before a; every blank removed.
std::string ExtractWktToken(std::string_view text, std::size_t a, std::size_t b);

// The steps of the parser: each fills a part or point list and answers with its
// message (empty on success); error locations are positions in the whole input.
struct WktStepResult {
    std::string Message;
    bool Success = true;
};
WktStepResult ParseWktPart(std::string_view whole, std::string_view text, std::vector<ShapePart>& parts);
WktStepResult ParseWktPartList(std::string_view whole, std::string_view text, std::vector<ShapePart>& parts);
WktStepResult ParseWktPointList(std::string_view whole, std::string_view text,
                                std::vector<Geometry::Point3<double>>& points);
WktStepResult ParseWktPoint(std::string_view whole, std::string_view text, Geometry::Point3<double>& point);

// The shortest decimal text that reads back to the same double.
std::string WktNumber(double value);

} // namespace ZR::Spatial::Shape
