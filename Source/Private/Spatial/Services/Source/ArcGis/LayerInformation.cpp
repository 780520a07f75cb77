/*
 * Reads the JSON description of a layer into a FeatureLayerInfo and translates between the type
 * names of ArcGIS, attribute type numbers and value types. ReadFeatureLayerInfo drives the
 * reading: ParseJson turns server errors into exceptions, then each part is read by its own rule
 * on what may be absent. Absent members mostly keep their defaults, while the id attribute is
 * required. The type functions form a chain from text to attribute type to value type and back to
 * text, and the way back does not restore the first text in each case.
 */
#include <ZR/Spatial/Shape/Services/ArcGis/LayerInformation.h>

#include "JsonAccess.h"

#include <Core/StringFormat.h>
#include <ZR/Api/Spatial/ShapeTypes.h>

namespace ZR::Spatial::Shape::Services::ArcGis {

using JsonAccess::JsonValue;

namespace {

// The index goes into the path used in error messages, so a wrong type is reported as, for
// example, "fields[2].domain.name".
FieldInfo ReadField(const JsonValue& entry, std::size_t index) {
    const std::string name = "fields[" + std::to_string(index) + "]";
    if (!entry.IsObject())
        JsonAccess::WrongType(name, "an object");
    FieldInfo field;
    JsonAccess::ReadText(entry, "name", name + ".name", field.Name);
    JsonAccess::ReadText(entry, "alias", name + ".alias", field.Alias);
    JsonAccess::ReadText(entry, "type", name + ".type", field.Type);
    // A length that is not a number is ignored, but a number such as 1.5 still reaches ReadInt32
    // and throws.
    if (const JsonValue* length = JsonAccess::Member(entry, "length"); length != nullptr && length->IsNumber())
        JsonAccess::ReadInt32(entry, "length", name + ".length", field.Length);
    if (const JsonValue* domain = JsonAccess::ObjectMember(entry, "domain", name + ".domain")) {
        JsonAccess::ReadText(*domain, "name", name + ".domain.name", field.DomainName);
        JsonAccess::ReadText(*domain, "description", name + ".domain.description", field.DomainDescription);
        // A domain whose codedValues are absent or not an array is accepted and simply has no
        // codes.
        if (const JsonValue* coded = JsonAccess::Member(*domain, "codedValues"); coded != nullptr && coded->IsArray()) {
            for (const JsonValue& value : coded->GetArray()) {
                if (!value.IsObject())
                    JsonAccess::WrongType(name + ".domain.codedValues", "an array of objects");
                // Names and codes go into two separate lists, which match by index only as long as
                // each entry has both members. A null name still adds an empty text, whereas a
                // null code throws below.
                if (const JsonValue* codeName = JsonAccess::Member(value, "name"); codeName != nullptr) {
                    std::string text;
                    JsonAccess::ReadText(value, "name", name + ".domain.codedValues.name", text);
                    field.CodedValueNames.push_back(std::move(text));
                }
                if (const JsonValue* code = JsonAccess::Member(value, "code"); code != nullptr) {
                    // Numeric codes are written with "%f", so 3 becomes "3.000000", while the text
                    // code "3" stays "3".
                    if (code->IsNumber())
                        field.CodedValueCodes.push_back(Core::StringFormat("%f", code->GetDouble()));
                    else if (code->IsString())
                        field.CodedValueCodes.emplace_back(code->GetString(), code->GetStringLength());
                    else
                        JsonAccess::WrongType(name + ".domain.codedValues.code", "a number or a string");
                }
            }
        }
    }
    return field;
}

// Lenient on purpose of the default: an absent bound, or one given as a text such as "NaN", counts
// as 0 and does not throw.
double ExtentValue(const JsonValue& extent, const char* key) {
    const JsonValue* value = JsonAccess::Member(extent, key);
    return value != nullptr && value->IsNumber() ? value->GetDouble() : 0.0;
}

} // namespace

// Throws on invalid JSON, on an error answer, on a member of a wrong type where that is checked,
// and when no id field is found.
FeatureLayerInfo ReadFeatureLayerInfo(std::string_view json) {
    rapidjson::Document document;
    JsonAccess::ParseJson(json, document, "Invalid json content!");
    // ParseJson accepts any valid JSON, so an array or a bare number gets this far and has to be
    // rejected here.
    if (!document.IsObject())
        JsonAccess::WrongType("layer", "an object");
    FeatureLayerInfo info;
    if (const JsonValue* reference = JsonAccess::Member(document, "sourceSpatialReference");
        reference != nullptr && reference->IsObject()) {
        JsonAccess::ReadInt32(*reference, "wkid", "sourceSpatialReference.wkid", info.Wkid);
        JsonAccess::ReadInt32(*reference, "latestWkid", "sourceSpatialReference.latestWkid", info.LatestWkid);
    }
    // The id is kept as text: 7 becomes "7". Null, or an integer outside the signed 32-bit range,
    // leaves Id at its default.
    if (const JsonValue* id = JsonAccess::Member(document, "id"); id != nullptr) {
        if (id->IsInt())
            info.Id = std::to_string(id->GetInt());
        else if (id->IsDouble())
            info.Id = Core::StringFormat("%f", id->GetDouble());
        else if (id->IsString())
            info.Id.assign(id->GetString(), id->GetStringLength());
        else if (!id->IsNumber() && !id->IsNull())
            JsonAccess::WrongType("id", "a number or a string");
    }
    JsonAccess::ReadText(document, "description", "description", info.Description);
    JsonAccess::ReadText(document, "name", "name", info.Name);
    if (const JsonValue* visible = JsonAccess::Member(document, "defaultVisibility"); visible != nullptr) {
        // Accepts a boolean or a text. Of the texts only "1" means visible, so "true" gives false;
        // a number throws.
        if (visible->IsBool())
            info.DefaultVisibility = visible->GetBool();
        else if (visible->IsString())
            info.DefaultVisibility = std::string_view(visible->GetString(), visible->GetStringLength()) == "1";
        else if (!visible->IsNull())
            JsonAccess::WrongType("defaultVisibility", "a boolean or a string");
    }
    JsonAccess::ReadText(document, "geometryType", "geometryType", info.GeometryType);
    // Each level may be absent or null, which ends the descent and keeps the defaults; a value of
    // another type throws with its full path.
    if (const JsonValue* drawing = JsonAccess::ObjectMember(document, "drawingInfo", "drawingInfo")) {
        if (const JsonValue* renderer = JsonAccess::ObjectMember(*drawing, "renderer", "drawingInfo.renderer")) {
            JsonAccess::ReadText(*renderer, "type", "drawingInfo.renderer.type", info.RendererType);
            if (const JsonValue* symbol =
                    JsonAccess::ObjectMember(*renderer, "defaultSymbol", "drawingInfo.renderer.defaultSymbol"))
                JsonAccess::ReadText(*symbol, "type", "drawingInfo.renderer.defaultSymbol.type",
                                     info.DefaultSymbolType);
        }
    }
    if (const JsonValue* fields = JsonAccess::ArrayMember(document, "fields", "fields")) {
        std::size_t index = 0;
        for (const JsonValue& entry : fields->GetArray())
            info.Fields.push_back(ReadField(entry, index++));
    }
    // This flag later selects the download method; without the member the default of
    // FeatureLayerInfo stands.
    if (const JsonValue* advanced =
            JsonAccess::ObjectMember(document, "advancedQueryCapabilities", "advancedQueryCapabilities"))
        JsonAccess::ReadBool(*advanced, "supportsPagination", "advancedQueryCapabilities.supportsPagination",
                             info.SupportsPagination);
    JsonAccess::ReadInt32(document, "maxRecordCount", "maxRecordCount", info.MaxRecordCount);
    if (const JsonValue* extent = JsonAccess::ObjectMember(document, "extent", "extent")) {
        // Missing bounds become 0 one by one, so a partly filled extent is still accepted.
        info.XMin = ExtentValue(*extent, "xmin");
        info.YMin = ExtentValue(*extent, "ymin");
        info.XMax = ExtentValue(*extent, "xmax");
        info.YMax = ExtentValue(*extent, "ymax");
    }
    // The first field whose type is exactly "esriFieldTypeOID" wins; further ones are treated as
    // ordinary fields. The fields must have been read before this loop.
    for (const FieldInfo& field : info.Fields)
        if (field.Type == "esriFieldTypeOID") {
            info.IdAttributeName = field.Name;
            break;
        }
    // The count, page and id queries are all built with this name, so a layer without it is
    // refused here. An OID field with an empty name fails as well.
    if (info.IdAttributeName.empty())
        throw std::runtime_error("Fatal: Id attribute not found!");
    return info;
}

// Searches for words, with later matches overriding earlier ones: "esriGeometryPolygon" gives 3,
// "esriGeometryPolyline" 2, "esriGeometryPoint" 1 and anything else 0. Case matters, so
// "esriGeometryMultipoint" gives 0.
std::int32_t GeometryTypeFromText(std::string_view text) {
    std::int32_t type = text.find("Polygon") != std::string_view::npos ? 3 : 0;
    if (text.find("Polyline") != std::string_view::npos)
        type = 2;
    if (text.find("Point") != std::string_view::npos)
        type = 1;
    return type;
}

// Looks for a word inside the text, so "esriFieldTypeSmallInteger" and "esriFieldTypeInteger" both
// match "Integer". Texts without a known word, such as "esriFieldTypeGUID", give Null, and callers
// that build field lists leave those fields out.
std::int32_t AttributeTypeFromText(std::string_view text) {
    using namespace ZR::Api::Spatial::AttributeTypes;
    const auto has = [&](std::string_view word) { return text.find(word) != std::string_view::npos; };
    if (has("String"))
        return String;
    if (has("Integer") || has("OID"))
        return Integer;
    if (has("Date"))
        return DateTime;
    if (has("Double"))
        return Double;
    if (has("Bool"))
        return Boolean;
    // Single precision shares the attribute type Double, so its width is not kept.
    if (has("Single"))
        return Double;
    return Null;
}

::Data::Structures::ValueType ValueTypeOfAttributeType(std::int32_t attributeType) {
    using namespace ZR::Api::Spatial::AttributeTypes;
    using ::Data::Structures::ValueType;
    switch (attributeType) {
    case Boolean: return ValueType::Bool;
    // Integers of every width arrive here as one attribute type, so the widest one is used to hold
    // them.
    case Integer: return ValueType::Int64;
    case Double: return ValueType::Double;
    case String: return ValueType::String;
    case DateTime: return ValueType::DateTime;
    default: return ValueType::Null;
    }
}

// Picks a field type by the range of the value type. It is no exact inverse of the functions
// above: Bool gives "esriFieldTypeSmallInteger", which reads back as an integer.
std::string ArcGisFieldTypeOf(::Data::Structures::ValueType type) {
    using ::Data::Structures::ValueType;
    switch (type) {
    case ValueType::Int16:
    case ValueType::Bool: return "esriFieldTypeSmallInteger";
    case ValueType::Int32:
    // The values of UInt16 reach 65535, past a signed 16-bit integer, so it moves up to the 32-bit
    // type; UInt32 moves up to the 64-bit type for the same reason.
    case ValueType::UInt16: return "esriFieldTypeInteger";
    case ValueType::Int64:
    case ValueType::Int128:
    case ValueType::UInt32:
    case ValueType::UInt64:
    case ValueType::UInt128: return "esriFieldTypeBigInteger";
    case ValueType::Double: return "esriFieldTypeDouble";
    case ValueType::Float: return "esriFieldTypeSingle";
    case ValueType::DateTime: return "esriFieldTypeDate";
    case ValueType::Uuid: return "esriFieldTypeGUID";
    // Types without a counterpart, Null included, are described as text.
    default: return "esriFieldTypeString";
    }
}

} // namespace ZR::Spatial::Shape::Services::ArcGis
