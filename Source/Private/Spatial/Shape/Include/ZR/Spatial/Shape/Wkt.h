#pragma once

#include <Core/Ptr.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/Spatial/Shape/ShapePart.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Well-known text: the writer of shapes and the CRS of an EWKT prefix.

namespace ZR::Spatial::Shape {

// The text of a geometry of a WKT code (1-6 plus 1000, 2000 or 3000); z is written for
// the Z and ZM codes. Points are transformed first when a transformation is given.
// A geometry without parts is written "<keyword> EMPTY".
std::string WriteWkt(std::int32_t wktCode, const std::vector<ShapePart>& parts,
                     const CrsTransformationChoice* transformation = nullptr);

// The geometry WriteWkt writes, as hex extended WKB (little-endian, the SRID on the outer
// geometry unless it is 0, members without one) appended to out. False, with out unchanged, for what it
// does not write: codes other than 1-6 and their Z forms, an empty point, a part without
// points, a coordinate that is not finite.
bool WriteHexEwkb(std::int32_t wktCode, std::int32_t srid, const std::vector<ShapePart>& parts,
                  const CrsTransformationChoice* transformation, std::string& out);
// The same extended WKB as its bytes.
bool WriteEwkb(std::int32_t wktCode, std::int32_t srid, const std::vector<ShapePart>& parts,
               const CrsTransformationChoice* transformation, std::string& out);

// The CRS named by the "SRID=" prefix of a parse result (letter case ignored), or none;
// "Parsing failed!" when no decimal code follows.
Core::Ptr<ZR::Interfaces::ICrs> CrsFromEwktPrefix(const WktParseResult& result);

} // namespace ZR::Spatial::Shape
