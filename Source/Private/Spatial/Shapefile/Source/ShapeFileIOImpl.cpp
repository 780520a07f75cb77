/*
 * Answers which type codes and file names the shapefile format takes: two tables turn geometry and
 * value types into shapelib's shape types and field codes, and a test of the extension is the gate
 * that loading and metadata reading pass before they open a file.
 */
#include <ZR/Spatial/Shape/Backends/Shapefile/ShapeFileIOImpl.h>

#include "ShapefileFiles.h"
#include <ZR/Spatial/Shape/ShapeLayerBackends.h>

#include <shapefil.h>

namespace ZR::Spatial::Shape::Backends::impl {

using namespace shapefile;

// ---------------------------------------------------------------- tables of the format

std::int32_t ShapeFileIOImpl::GeometryTypeToShpType(std::int32_t geometryType) {
    // An arc or polygon record may hold several parts, so 2 and 5 share the arc type, and 3 and 6
    // the polygon type. 0x1000 picks the Z types and 0x2000 the M types; a code with both bits,
    // such as 0x3001, gives SHPT_NULL.
    switch (geometryType) {
    case 1: return SHPT_POINT;
    case 2:
    case 5: return SHPT_ARC;
    case 3:
    case 6: return SHPT_POLYGON;
    case 4: return SHPT_MULTIPOINT;
    case 0x1001: return SHPT_POINTZ;
    case 0x1002:
    case 0x1005: return SHPT_ARCZ;
    case 0x1003:
    case 0x1006: return SHPT_POLYGONZ;
    case 0x1004: return SHPT_MULTIPOINTZ;
    case 0x2001: return SHPT_POINTM;
    case 0x2002:
    case 0x2005: return SHPT_ARCM;
    case 0x2003:
    case 0x2006: return SHPT_POLYGONM;
    case 0x2004: return SHPT_MULTIPOINTM;
    default: return SHPT_NULL;
    }
}

std::int32_t ShapeFileIOImpl::ValueTypeToDbfDataType(std::int32_t valueType) {
    // The integer test runs first, so the cases below see only what it leaves. Null has the code
    // 0, while -1 says that a type has no code.
    if (::Data::Structures::IsIntegerType(static_cast<ValueType>(valueType)))
        return 2;
    switch (static_cast<ValueType>(valueType)) {
    case ValueType::Null: return 0;
    case ValueType::Int128:
    case ValueType::UInt128:
    case ValueType::String: return 4;
    case ValueType::Double:
    case ValueType::Float: return 3;
    case ValueType::Bool: return 1;
    case ValueType::Array: return 7;
    case ValueType::DateTime: return 5;
    case ValueType::JsonDocument: return 6;
    default: return -1;
    }
}

bool ShapeFileIOImpl::IsFileValid(const std::string& path) const { return HasExtension(path, ".shp"); }

} // namespace ZR::Spatial::Shape::Backends::impl
