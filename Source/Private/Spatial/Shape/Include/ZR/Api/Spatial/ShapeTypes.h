#pragma once

#include <cstdint>

// Type codes shared by every caller of the shape model.

namespace ZR::Api::Spatial::GeometryTypes {

// Geometry type codes of layers and shapes; Z and M are flag bits over the base code.
enum GeometryType : std::int32_t {
    None = 0,
    Point = 1,
    LineString = 2,
    Polygon = 3,
    MultiPoint = 4,
    MultiLineString = 5,
    MultiPolygon = 6,
    ZFlag = 0x1000,
    MFlag = 0x2000,
};

// The base kind of a code: 1 point, 2 line, 3 polygon (multi forms count as their
// single form), 0 for anything else. Flag bits are ignored.
constexpr std::int32_t BaseKindOf(std::int32_t code) noexcept {
    switch (code & ~(ZFlag | MFlag)) {
    case Point:
    case MultiPoint: return 1;
    case LineString:
    case MultiLineString: return 2;
    case Polygon:
    case MultiPolygon: return 3;
    default: return 0;
    }
}

} // namespace ZR::Api::Spatial::GeometryTypes

namespace ZR::Api::Spatial::AttributeTypes {

// The attribute data type as callers of the shape library see it.
enum DataType : std::int32_t {
    Null = 0,
    Boolean = 1,
    Integer = 2,
    Double = 3,
    String = 4,
    DateTime = 5,
    JsonDocument = 6,
    ByteArray = 7,
    IntegerArray = 8,
    DoubleArray = 9,
};

} // namespace ZR::Api::Spatial::AttributeTypes

namespace ZR::Api::Spatial::Shape {

// One bit per symbol record of a style, in record order.
enum SymbolFlag : std::uint32_t {
    SymbolNone = 0,
    SymbolPoint = 0x1,
    SymbolBreakpoint = 0x2,
    SymbolOutline = 0x4,
    SymbolFill = 0x8,
    SymbolText = 0x10,
    SymbolLineDirection = 0x20,
    Symbol6 = 0x40,
    Symbol7 = 0x80,
    Symbol8 = 0x100,
    Symbol9 = 0x200,
    SymbolTextShade = 0x400,
    SymbolAll = 0x7FF,
};

} // namespace ZR::Api::Spatial::Shape
