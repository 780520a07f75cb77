#pragma once

// How the risk module reads shapes and estimate elements: attributes by name (a missing
// one fails in the attribute access), numbers through the variant reads, calendar years of
// date-times, and the "Estimates" array of a risk area.

#include <Data/JsonObject.h>
#include <Data/Variant.h>
#include <ZR/Api/Spatial/Shape.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Tarsel::Modules::Assessment::Risk::Reading {

Data::Variant Value(const ZR::Spatial::Shape::ShapeObject& shape, const char* name);
double Number(const ZR::Spatial::Shape::ShapeObject& shape, const char* name);
// A required member of an estimate element ("Key <name> does not exist!").
double Number(const Data::JsonObject& element, const char* key);
// The text of a value, empty for Null.
std::string Text(const ZR::Spatial::Shape::ShapeObject& shape, const char* name);
// The calendar year of a date-time, or of an ISO 8601 text; none for Null.
std::optional<std::int32_t> YearOf(const Data::Variant& value);
// The shape's "Estimates" as a JSON array; empty for a null value; anything else that is no
// array fails with "Estimates attribute must be json array!".
Data::JsonObject Estimates(const ZR::Spatial::Shape::ShapeObject& shape);

} // namespace Tarsel::Modules::Assessment::Risk::Reading
