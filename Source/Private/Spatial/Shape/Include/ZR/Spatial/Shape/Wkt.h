#pragma once

#include <Core/Ptr.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/Spatial/Shape/ShapePart.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Well-known text: the one parser every reader uses, and the writer of shapes.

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

// The shortest decimal text that reads back to the same double.
std::string WktNumber(double value);

// The text of a geometry of a WKT code (1-6 plus 1000, 2000 or 3000); z is written for
// the Z and ZM codes. Points are transformed first when a transformation is given.
// A geometry without parts is written "<keyword> EMPTY".
std::string WriteWkt(std::int32_t wktCode, const std::vector<ShapePart>& parts,
                     const CrsTransformationChoice* transformation = nullptr);

// The CRS named by the "SRID=" prefix of a parse result (letter case ignored), or none;
// "Parsing failed!" when no decimal code follows.
Core::Ptr<ZR::Interfaces::ICrs> CrsFromEwktPrefix(const WktParseResult& result);
// The CRS of an EPSG code from this thread's registry; none for an unknown code.
Core::Ptr<ZR::Interfaces::ICrs> CrsFromEpsgCode(std::int32_t code);

} // namespace ZR::Spatial::Shape
