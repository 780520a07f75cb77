/*
 * Turns ESRI JSON query answers into shapes and attribute values of a shape layer.
 * CreateFeatureLayer comes first and makes the columns; AddFeatures then runs once per answer and
 * finds those columns again by field name. For each feature the geometry is read and inserted
 * first, then its attributes are read and set on the new shape. Both functions must get the same
 * field list, or values without a matching column are dropped.
 */
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Services/ArcGis/Features.h>

#include "JsonAccess.h"

#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Variant.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <stdexcept>

namespace ZR::Spatial::Shape::Services::ArcGis {

using JsonAccess::JsonValue;
using Point = Geometry::Point3<double>;

namespace {

// A missing or null "hasZ" means no heights. Numbers count as flags, so 1 gives true and 0 false;
// a string or other kind throws.
bool HasZValue(const JsonValue& geometry) {
    const JsonValue* hasZ = JsonAccess::Member(geometry, "hasZ");
    if (hasZ == nullptr || hasZ->IsNull())
        return false;
    if (hasZ->IsBool())
        return hasZ->GetBool();
    if (hasZ->IsNumber())
        return hasZ->GetDouble() != 0.0;
    throw std::runtime_error("Must be value type!");
}

// Reads one ring or path; name only serves the error messages. Surplus ordinates are ignored: [1,
// 2, 3] without withZ becomes (1, 2, 0), while [1, 2] with withZ fails.
ShapePart ReadPart(const JsonValue& ring, bool withZ, std::string_view name) {
    if (!ring.IsArray())
        JsonAccess::WrongType(name, "an array of points");
    std::vector<Point> points;
    points.reserve(ring.Size());
    for (const JsonValue& point : ring.GetArray()) {
        if (!point.IsArray() || point.Size() < (withZ ? 3u : 2u))
            JsonAccess::WrongType(name,
                                  withZ ? "an array of points of three numbers" : "an array of points of two numbers");
        points.push_back({JsonAccess::AsDouble(point[0], name), JsonAccess::AsDouble(point[1], name),
                          withZ ? JsonAccess::AsDouble(point[2], name) : 0.0});
    }
    return ShapePart(points);
}

// Returns the shape inserted into the layer, or null when nothing was inserted: a null geometry,
// an empty point, or an object with neither rings, paths nor both x and y. "rings" wins when
// "paths" is present too.
Shape::impl::ShapeObjectImpl* ReadFeatureGeometry(const JsonValue& geometry, impl::ShapeLayerImpl& layer) {
    if (geometry.IsNull())
        return nullptr;
    if (!geometry.IsObject())
        JsonAccess::WrongType("geometry", "an object");
    const bool polygon = JsonAccess::Member(geometry, "rings") != nullptr;
    if (polygon || JsonAccess::Member(geometry, "paths") != nullptr) {
        const char* key = polygon ? "rings" : "paths";
        const JsonValue& parts = JsonAccess::Required(geometry, key);
        if (!parts.IsArray())
            JsonAccess::WrongType(key, "an array");
        // Polygons accept a number as the "hasZ" flag through HasZValue; lines accept only a
        // boolean.
        bool withZ = false;
        if (polygon) {
            withZ = HasZValue(geometry);
        } else if (const JsonValue* hasZ = JsonAccess::Member(geometry, "hasZ"); hasZ != nullptr && !hasZ->IsNull()) {
            if (!hasZ->IsBool())
                JsonAccess::WrongType("hasZ", "a boolean");
            withZ = hasZ->GetBool();
        }
        // All parts are read before the shape is inserted, so a malformed ring or path throws
        // without leaving a half-filled shape in the layer.
        std::vector<ShapePart> read;
        for (const JsonValue& part : parts.GetArray())
            read.push_back(ReadPart(part, withZ, key));
        Shape::impl::ShapeObjectImpl* shape = layer.InsertShapeObject();
        shape->GetExtras().Name = polygon ? "Object" : "Line";
        for (ShapePart& part : read)
            shape->AddPart(part);
        // Outer rings and holes by orientation: a multipolygon keeps its several outer rings.
        if (polygon)
            shape->ClassifyPolygonParts();
        return shape;
    }
    const JsonValue* x = JsonAccess::Member(geometry, "x");
    const JsonValue* y = JsonAccess::Member(geometry, "y");
    if (x != nullptr && y != nullptr) {
        if (x->IsNull() || y->IsNull())
            return nullptr; // an empty point
        const Point point{JsonAccess::AsDouble(*x, "x"), JsonAccess::AsDouble(*y, "y"), 0.0};
        Shape::impl::ShapeObjectImpl* shape = layer.InsertShapeObject();
        shape->AddPart(ShapePart(&point, 1));
        return shape;
    }
    return nullptr;
}

::Data::Variant DateFromMilliseconds(std::int64_t milliseconds) {
    // Whole seconds rounded down (also before 1970), then the milliseconds added.
    std::int64_t seconds = milliseconds / 1000;
    std::int64_t remainder = milliseconds % 1000;
    // C++ division truncates towards zero, so a negative remainder borrows one second. For -1500
    // the quotient is -1 and the remainder -500, which become -2 seconds and 500 milliseconds.
    if (remainder < 0) {
        seconds -= 1;
        remainder += 1000;
    }
    Core::Ptr<::Data::Interfaces::IDateTime> date;
    if (!Data_CreateDateTimeFromPosixTime(seconds, date.GetAddressOf()) || !date)
        throw std::runtime_error("The date " + std::to_string(milliseconds) + " cannot be represented");
    // A remainder of 500 adds 5,000,000 ticks, half a second.
    if (remainder != 0)
        date->AddTicks(remainder * 10000); // 100 ns ticks
    return ::Data::Variant(date);
}

::Data::Variant ReadValue(const JsonValue& value, const FieldInfo& field) {
    // The JSON kind decides the variant's type, not the column's. The field's type matters only
    // for integers, where a date field's number is taken as milliseconds since 1970.
    if (value.IsNull() || value.IsObject() || value.IsArray())
        return ::Data::Variant();
    if (value.IsBool())
        return ::Data::Variant(value.GetBool());
    if (value.IsString())
        return ::Data::Variant::FromString(std::string_view(value.GetString(), value.GetStringLength()));
    if (value.IsInt64()) {
        if (field.Type == "esriFieldTypeDate")
            return DateFromMilliseconds(value.GetInt64());
        return ::Data::Variant(static_cast<std::int64_t>(value.GetInt64()));
    }
    // RapidJSON reports non-negative integers as Uint64 too, so this test must follow IsInt64.
    // Only values above 9223372036854775807 get here, and they fail rather than lose digits as a
    // double.
    if (value.IsUint64())
        throw std::runtime_error("ArcGIS JSON: the value of '" + field.Name + "' is beyond 64-bit integers");
    return ::Data::Variant(value.GetDouble());
}

} // namespace

Core::Ptr<impl::ShapeLayerImpl> CreateFeatureLayer(const std::string& name, const std::string& geometryType,
                                                   const std::vector<FieldInfo>& fields, std::int32_t wkid,
                                                   const std::string& idAttributeName) {
    Core::Ptr<impl::ShapeLayerImpl> layer = impl::CreateShapeLayer(GeometryTypeFromText(geometryType));
    for (const FieldInfo& field : fields) {
        // The comparison is case-sensitive; a field named "Shape" passes on to the type test
        // below.
        if (field.Name == "shape" || field.Name == "SHAPE")
            continue;
        const ::Data::Structures::ValueType type = ValueTypeOfAttributeType(AttributeTypeFromText(field.Type));
        if (type == ::Data::Structures::ValueType::Null)
            continue;
        Shape::impl::AttributeHeader* header = layer->AddHeaderObject(field.Name, static_cast<std::int32_t>(type));
        // A text column is as wide as the field's length.
        if (type == ::Data::Structures::ValueType::String && field.Length > 0 && header != nullptr) {
            header->SetProperty("SHAPE_WIDTH", field.Length);
            header->SetProperty("TEXT_LENGTH", field.Length);
        }
    }
    layer->SetName(name.c_str());
    // A WKID that yields no CRS is not an error; the layer is returned without a source CRS being
    // set.
    if (Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::CrsFromEpsg(wkid))
        layer->SetSourceCrs(crs.GetRaw());
    layer->SetIdentifierName(idAttributeName.c_str());
    return layer;
}

namespace {

// One value per field, in field order: the feature's attribute of that name, Null when
// it has none.
std::vector<::Data::Variant> ReadFeatureAttributes(const std::vector<FieldInfo>& fields, const JsonValue& feature) {
    // Starts with a Null for each field, so the result keeps the length and order of fields even
    // when attributes are missing.
    std::vector<::Data::Variant> values(fields.size());
    const JsonValue* attributes = JsonAccess::ObjectMember(feature, "attributes", "attributes");
    if (attributes == nullptr)
        return values;
    for (std::size_t f = 0; f < fields.size(); ++f)
        if (const JsonValue* value = JsonAccess::Member(*attributes, fields[f].Name.c_str()))
            values[f] = ReadValue(*value, fields[f]);
    return values;
}

} // namespace

// Appends to whatever the layer already holds, so several pages or batches can go into one layer.
// The answer is parsed and "features" checked before insertion begins.
void AddFeatures(const std::string& name, const std::vector<FieldInfo>& fields, std::string_view answer,
                 impl::ShapeLayerImpl& layer) {
    rapidjson::Document document;
    JsonAccess::ParseJson(answer, document, "Json content is not valid!");
    layer.SetName(name.c_str());
    const JsonValue& features = JsonAccess::Required(document, "features");
    if (!features.IsArray())
        JsonAccess::WrongType("features", "an array");
    // Looked up once per answer and indexed like fields and values. A null entry marks a field
    // without a column, such as "shape", whose value is skipped below.
    std::vector<Shape::impl::AttributeHeader*> headers;
    for (const FieldInfo& field : fields)
        headers.push_back(layer.Information().Attributes.FindAttribute(field.Name));
    // Each begin needs its end, also on failure: the catch block closes the insertion and
    // rethrows. Features added before the failing one are not taken out here, so a caller that
    // catches the exception may hold a partly filled layer.
    layer.BeginShapeInsertion(nullptr);
    try {
        for (const JsonValue& feature : features.GetArray()) {
            if (!feature.IsObject())
                JsonAccess::WrongType("features", "an array of objects");
            Shape::impl::ShapeObjectImpl* shape = ReadFeatureGeometry(JsonAccess::Required(feature, "geometry"), layer);
            std::vector<::Data::Variant> values = ReadFeatureAttributes(fields, feature);
            for (std::size_t f = 0; f < fields.size(); ++f) {
                if (shape == nullptr)
                    throw std::runtime_error("Interface is not accessible: " +
                                             Core::TypeName<Shape::impl::ShapeObjectImpl>());
                if (headers[f] != nullptr)
                    shape->SetAttributeValue(headers[f], std::move(values[f]), true);
            }
        }
    } catch (...) {
        layer.EndShapeInsertion(nullptr);
        throw;
    }
    layer.EndShapeInsertion(nullptr);
}

} // namespace ZR::Spatial::Shape::Services::ArcGis
