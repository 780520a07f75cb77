/*
 * Converts layer and server descriptions to property sets and, for layers, back again.
 * WriteLayerInformation and ReadLayerInformation form a pair tied together by property names and
 * types, so a change in one needs the same change in the other. The field list travels as a schema
 * made by BuildFieldSchema, which keeps value types rather than the ArcGIS type names. The other
 * two builders produce new sets for a server's information and a layer's catalogue entry, and
 * leave out optional values that are absent.
 */
#include <ZR/Spatial/Shape/Services/ArcGis/LayerPropertySet.h>

#include <Data/DateTime.h>
#include <Data/Errors.h>
#include <Data/Exports.h>
#include <Data/ExportsSchema.h>
#include <Data/ObjectList.h>
#include <Data/Properties.h>
#include <Data/StringList.h>
#include <Data/Variant.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace ZR::Spatial::Shape::Services::ArcGis {

using ::Data::Structures::ValueType;

namespace {

// FILETIME of 1970-01-01 00:00:00 UTC.
constexpr std::uint64_t PosixEpochFileTime = 116444736000000000ull;

// Registers the property on first use and then sets it, so writing twice to the same set updates
// the values. A property that already exists keeps the type it was registered with.
void Put(::Data::Properties& properties, const std::string& name, ValueType type, const ::Data::Variant& value,
         const char* typeName = "") {
    if (!properties.GetInterface()->Exists(name.c_str()))
        properties.RegisterProperty(name, "", type, typeName, typeName, false);
    properties.SetValue(name, value);
}

// A numeric property as a 32-bit integer: doubles and floats truncated.
std::int32_t ReadInt32(const ::Data::Properties& properties, const std::string& name) {
    const ::Data::Variant value = properties.GetValue(name);
    // Short texts are held inline, but a text is never a number here.
    if (value.GetKind() != ::Data::Structures::ValueKind::Value || value.GetType() == ValueType::String)
        throw std::runtime_error("Must be value type!");
    if (value.GetType() == ValueType::Double || value.GetType() == ValueType::Float) {
        const double number = std::trunc(value.ToDouble());
        // Written as a negated range test so that NaN, for which both comparisons are false,
        // throws too. The check must precede the cast, which is undefined for values outside the
        // range. A value of 4326.7 has become 4326 by now.
        if (!(number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max()))
            throw std::runtime_error("The property " + name + " is out of the 32-bit range");
        return static_cast<std::int32_t>(number);
    }
    return value.ToInt32();
}

// Needs the column to exist already, since it is addressed by name. Types outside the switch
// return early and get no default.
void SetColumnDefault(::Data::Interfaces::ISchema& schema, const FieldInfo& field, ValueType type) {
    ::Data::Variant value;
    switch (type) {
    case ValueType::Bool: value = ::Data::Variant(false); break;
    case ValueType::Int64: value = ::Data::Variant(std::int64_t{0}); break;
    case ValueType::Double: value = ::Data::Variant(-1.0); break;
    case ValueType::String:
        ::Data::ThrowIfError(
            [&](Core::IErrorCode** error) { return schema.SetWidth(field.Name.c_str(), field.Length, error); });
        value = ::Data::Variant::FromString("");
        break;
    case ValueType::DateTime:
        // The default date is 1970-01-01, not the zero of FILETIME.
        value = ::Data::Variant(::Data::DateTime::FromFileTime(PosixEpochFileTime).GetInterface());
        break;
    default: return;
    }
    ::Data::ThrowIfError(
        [&](Core::IErrorCode** error) { return schema.SetDefaultValue(field.Name.c_str(), &value, error); });
}

} // namespace

Core::Ptr<::Data::Interfaces::IProperties> MakeInformationProperties(const ServerInformation& information) {
    ::Data::Properties properties;
    // Each name serves both as the key for information.Get and as the name of the property, so an
    // addition must be valid for both.
    static constexpr const char* Names[] = {
        "Culture", "Name", "Guid",      "CatalogPath", "Snippet",          "Description",       "Summary",
        "Title",   "Type", "Thumbnail", "Url",         "SpatialReference", "AccessInformation", "LicenseInfo"};
    for (const char* name : Names)
        Put(properties, name, ValueType::String, ::Data::Variant::FromString(information.Get(name)));
    // Unlike the texts above, the lists are registered only when present, which keeps "absent"
    // distinct from "empty".
    if (information.Tags)
        Put(properties, "Tags", ValueType::StringList, ::Data::StringList(*information.Tags).ToVariant());
    if (information.TypeKeywords)
        Put(properties, "TypeKeywords", ValueType::StringList,
            ::Data::StringList(*information.TypeKeywords).ToVariant());
    return properties.GetInterface();
}

// The visibility is always written; each scale appears only if the layer has one.
Core::Ptr<::Data::Interfaces::IProperties> MakeCatalogueProperties(const LayerProperties& layer) {
    ::Data::Properties properties;
    Put(properties, "DefaultVisibility", ValueType::Bool, ::Data::Variant(layer.DefaultVisibility));
    // Writes a scale in the number type recorded beside it: 5000.0 with Int32 is stored as the
    // integer 5000. A type other than Int32 and Int64 is stored as Double.
    const auto scale = [&](const char* name, const std::optional<double>& value, ValueType type) {
        if (!value)
            return;
        if (type == ValueType::Int32)
            Put(properties, name, type, ::Data::Variant(static_cast<std::int32_t>(*value)));
        else if (type == ValueType::Int64)
            Put(properties, name, type, ::Data::Variant(static_cast<std::int64_t>(*value)));
        else
            Put(properties, name, ValueType::Double, ::Data::Variant(*value));
    };
    scale("MinScale", layer.MinScale, layer.MinScaleType);
    scale("MaxScale", layer.MaxScale, layer.MaxScaleType);
    return properties.GetInterface();
}

// Writes into the caller's set and creates no new one. Of the fields, only what BuildFieldSchema
// takes over is stored, so aliases and domains are not part of the set.
void WriteLayerInformation(::Data::Interfaces::IProperties* set, const FeatureLayerInfo& information) {
    ::Data::Properties properties{Core::Ptr<::Data::Interfaces::IProperties>(set)};
    const auto text = [](const std::string& value) { return ::Data::Variant::FromString(value); };
    // Flags are stored as the integers 0 and 1; ReadLayerInformation reads Pagination back as "not
    // zero".
    Put(properties, "HasZ", ValueType::Int32, ::Data::Variant(std::int32_t{information.HasZ ? 1 : 0}));
    Put(properties, "Pagination", ValueType::Int32,
        ::Data::Variant(std::int32_t{information.SupportsPagination ? 1 : 0}));
    Put(properties, "Description", ValueType::String, text(information.Description));
    Put(properties, "IDAttributeName", ValueType::String, text(information.IdAttributeName));
    Put(properties, "MaxRecordCount", ValueType::Int32, ::Data::Variant(information.MaxRecordCount));
    Put(properties, "RenderDescription", ValueType::String, text(information.RenderDescription));
    Put(properties, "RendererType", ValueType::String, text(information.RendererType));
    Put(properties, "RenderSymbolType", ValueType::String, text(information.DefaultSymbolType));
    Put(properties, "SpatialLatWKID", ValueType::Int32, ::Data::Variant(information.LatestWkid));
    Put(properties, "SpatialWKID", ValueType::Int32, ::Data::Variant(information.Wkid));
    Put(properties, "Extent.Min.X", ValueType::Double, ::Data::Variant(information.XMin));
    Put(properties, "Extent.Min.Y", ValueType::Double, ::Data::Variant(information.YMin));
    Put(properties, "Extent.Max.X", ValueType::Double, ::Data::Variant(information.XMax));
    Put(properties, "Extent.Max.Y", ValueType::Double, ::Data::Variant(information.YMax));
    // Comes last because building the schema can throw. A new set then lacks "Schema", and
    // ReadLayerInformation reports it as not loaded instead of returning half of it.
    Put(properties, "Schema", ValueType::IObject, ::Data::Variant(BuildFieldSchema(information.Fields)), "ISchema");
}

// Restores the id attribute, WKID, record limit, paging flag, extent and fields. The remaining
// members, such as Description and LatestWkid, keep their defaults even though they were written.
FeatureLayerInfo ReadLayerInformation(::Data::Interfaces::IProperties* set, const std::string& layerName) {
    // These two properties serve as the sign that the information was loaded; a null set is
    // treated the same way.
    if (set == nullptr || !set->Exists("Schema") || !set->Exists("IDAttributeName"))
        throw std::runtime_error("The information of layer '" + layerName + "' is not loaded");
    const ::Data::Properties properties{Core::Ptr<::Data::Interfaces::IProperties>(set)};
    FeatureLayerInfo information;
    information.IdAttributeName = properties.GetValue("IDAttributeName").ToString();
    information.Wkid = ReadInt32(properties, "SpatialWKID");
    information.MaxRecordCount = ReadInt32(properties, "MaxRecordCount");
    information.SupportsPagination = ReadInt32(properties, "Pagination") != 0;
    information.XMin = properties.GetValue("Extent.Min.X").ToDouble();
    information.YMin = properties.GetValue("Extent.Min.Y").ToDouble();
    information.XMax = properties.GetValue("Extent.Max.X").ToDouble();
    information.YMax = properties.GetValue("Extent.Max.Y").ToDouble();
    const Core::Ptr<::Data::Interfaces::ISchema> schema(properties.GetValue("Schema").ToObject().GetRaw());
    // Guards the calls on the schema below against a "Schema" property that yields no ISchema.
    if (!schema)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::ISchema>());
    Core::Ptr<::Data::Interfaces::IObjectList> names;
    ::Data::ThrowIfError([&](Core::IErrorCode** error) { return schema->GetColumnNames(names.GetAddressOf(), error); });
    for (const std::string& name : ::Data::ObjectList(names).ToStringVector()) {
        const std::int32_t type =
            ::Data::ThrowIfError([&](Core::IErrorCode** error) { return schema->GetType(name.c_str(), error); });
        FieldInfo field;
        field.Name = name;
        // The schema holds the id column as a plain integer, so its OID type is recovered by
        // comparing names. Other columns get a type derived from the stored value type: a field
        // first read as "esriFieldTypeInteger" was stored as Int64 and returns as
        // "esriFieldTypeBigInteger".
        field.Type =
            name == information.IdAttributeName ? "esriFieldTypeOID" : ArcGisFieldTypeOf(static_cast<ValueType>(type));
        information.Fields.push_back(std::move(field));
    }
    return information;
}

// Builds one column per usable field, in the order given. An empty list gives a schema without
// columns.
Core::Ptr<::Data::Interfaces::ISchema> BuildFieldSchema(const std::vector<FieldInfo>& fields) {
    ::Data::Structures::_UUID uuid{};
    // A new identifier is requested on each call, so the schema's id does not follow from its
    // fields.
    Data_NewUuid(&uuid);
    Core::Ptr<::Data::Interfaces::ISchema> schema;
    ::Data::ThrowIfError([&](Core::IErrorCode** error) {
        return Data_CreateSchema(&uuid, "Undefined", "Undefined schema", schema.GetAddressOf(), error);
    });
    for (const FieldInfo& field : fields) {
        // The same two exclusions as in MakeDownloadSource, the geometry column and types without
        // a value type, so both paths end up with the same fields.
        if (field.Name == "shape" || field.Name == "SHAPE")
            continue;
        const ValueType type = ValueTypeOfAttributeType(AttributeTypeFromText(field.Type));
        if (type == ValueType::Null)
            continue;
        ::Data::ThrowIfError([&](Core::IErrorCode** error) {
            return schema->AddColumn(field.Name.c_str(), "Attribute Properties", field.Name.c_str(),
                                     static_cast<std::int32_t>(type), "", "", error);
        });
        // Has to follow AddColumn, because width and default are set on the column by its name.
        SetColumnDefault(*schema, field, type);
    }
    return schema;
}

} // namespace ZR::Spatial::Shape::Services::ArcGis
