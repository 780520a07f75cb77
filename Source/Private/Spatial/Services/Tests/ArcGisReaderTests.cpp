/*
 * Feeds literal JSON texts to the ArcGIS readers and checks what comes out, without a server. One
 * half reads layer documents into FeatureLayerInfo and maps type names to numbers. The other half
 * creates an empty ShapeLayerImpl from a field list, lets AddFeatures fill it from a feature
 * document and then looks at the parts, attributes and dates of its shapes. Malformed documents
 * are listed in tables with the exact error text, so a changed message or a changed order of
 * checks shows up here.
 */
#include <Data/Interfaces/IDateTime.h>
#include <ZR/Spatial/Shape/Services/ArcGis/Features.h>
#include <ZR/Spatial/Shape/Services/ArcGis/LayerInformation.h>
#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

namespace {

using namespace ZR::Spatial::Shape::Services::ArcGis;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

// The document is built to hit the reader's special cases: a visibility given as text, an extent
// without xmax, two OID fields, a field without length or alias, and a coded value without a name.
const char* LayerJson = R"({"id": 3, "name": "Parcels", "description": "d", "defaultVisibility": "1",
  "geometryType": "esriGeometryPolygon", "sourceSpatialReference": {"wkid": 3794, "latestWkid": 3795},
  "drawingInfo": {"renderer": {"type": "simple", "defaultSymbol": {"type": "esriSFS"}}},
  "advancedQueryCapabilities": {"supportsPagination": true}, "maxRecordCount": 100,
  "extent": {"xmin": 1, "ymin": 2.5, "ymax": 4},
  "fields": [{"name": "NAME", "type": "esriFieldTypeString", "length": 50, "alias": "Name"},
             {"name": "OBJECTID", "type": "esriFieldTypeOID"},
             {"name": "OTHER", "type": "esriFieldTypeOID"},
             {"name": "G", "type": "esriFieldTypeGUID"},
             {"name": "CLASS", "type": "esriFieldTypeSmallInteger",
              "domain": {"name": "Classes", "description": "c", "codedValues": [{"name": "A", "code": 7}, {"code": "x"}]}}]})";

TEST(ArcGisLayerInformation, ReadsTheLayerDocument) {
    const FeatureLayerInfo info = ReadFeatureLayerInfo(LayerJson);
    // The id is a number in the JSON but text in the result. A whole number keeps no decimals,
    // while the 1.5 of the second document becomes "1.500000".
    EXPECT_EQ(info.Id, "3");
    EXPECT_EQ(info.Name, "Parcels");
    // The text "1" counts as true here. The second document shows that the text "true" does not.
    EXPECT_TRUE(info.DefaultVisibility);
    EXPECT_EQ(info.Wkid, 3794);
    EXPECT_EQ(info.LatestWkid, 3795);
    EXPECT_EQ(info.RendererType, "simple");
    EXPECT_EQ(info.DefaultSymbolType, "esriSFS");
    EXPECT_TRUE(info.SupportsPagination);
    EXPECT_EQ(info.MaxRecordCount, 100);
    EXPECT_EQ(info.XMin, 1.0);
    EXPECT_EQ(info.YMin, 2.5);
    EXPECT_EQ(info.XMax, 0.0); // missing in an extent: 0
    EXPECT_EQ(info.YMax, 4.0);
    EXPECT_EQ(info.IdAttributeName, "OBJECTID"); // the first OID field
    ASSERT_EQ(info.Fields.size(), 5u);
    EXPECT_EQ(info.Fields[0].Length, 50);
    EXPECT_EQ(info.Fields[0].Alias, "Name");
    EXPECT_EQ(info.Fields[4].DomainName, "Classes");
    EXPECT_EQ(info.Fields[4].CodedValueNames, std::vector<std::string>{"A"});
    // Names and codes are collected separately. The second coded value has a code but no name, so
    // there is one name for two codes, and the two lists cannot be paired by index. Numeric codes
    // are written with six decimals, and text codes stay as they are.
    EXPECT_EQ(info.Fields[4].CodedValueCodes, (std::vector<std::string>{"7.000000", "x"}));

    const FeatureLayerInfo plain = ReadFeatureLayerInfo(R"({"defaultVisibility": "true", "id": 1.5,
        "fields": [{"name": "OID", "type": "esriFieldTypeOID"}]})");
    EXPECT_FALSE(plain.DefaultVisibility);
    EXPECT_EQ(plain.Id, "1.500000");
    // Members missing from the document fall back to 0 or false instead of raising an error; the
    // id field is the one that must be found.
    EXPECT_EQ(plain.MaxRecordCount, 0);
    EXPECT_FALSE(plain.SupportsPagination);
}

TEST(ArcGisLayerInformation, TypedChecks) {
    struct Case {
        const char* json;
        const char* error;
    };
    // Type errors win over the missing id attribute: the cases for drawingInfo and
    // defaultVisibility have no fields at all, yet they report the wrong type. The value 1e10 is a
    // valid JSON number but does not fit 32 bits, so it gets the same message as the text "100".
    const Case cases[] = {
        {"{", "Invalid json content!"},
        {"[]", "ArcGIS JSON: 'layer' must be an object"},
        {R"({"fields": []})", "Fatal: Id attribute not found!"},
        {R"({})", "Fatal: Id attribute not found!"},
        {R"({"fields": {}})", "ArcGIS JSON: 'fields' must be an array"},
        {R"({"fields": [1]})", "ArcGIS JSON: 'fields[0]' must be an object"},
        {R"({"fields": [{"name": 5, "type": "esriFieldTypeOID"}]})", "ArcGIS JSON: 'fields[0].name' must be a string"},
        {R"({"maxRecordCount": "100", "fields": []})", "ArcGIS JSON: 'maxRecordCount' must be a 32-bit integer"},
        {R"({"maxRecordCount": 1e10, "fields": []})", "ArcGIS JSON: 'maxRecordCount' must be a 32-bit integer"},
        {R"({"extent": [1], "fields": []})", "ArcGIS JSON: 'extent' must be an object"},
        {R"({"advancedQueryCapabilities": {"supportsPagination": "yes"}})",
         "ArcGIS JSON: 'advancedQueryCapabilities.supportsPagination' must be a boolean"},
        {R"({"drawingInfo": 3})", "ArcGIS JSON: 'drawingInfo' must be an object"},
        {R"({"defaultVisibility": 1})", "ArcGIS JSON: 'defaultVisibility' must be a boolean or a string"},
    };
    for (const Case& c : cases)
        ZR_EXPECT_THROW_MESSAGE(ReadFeatureLayerInfo(c.json), c.error) << c.json;
}

TEST(ArcGisLayerInformation, TypeMaps) {
    EXPECT_EQ(GeometryTypeFromText("esriGeometryPolygon"), 3);
    EXPECT_EQ(GeometryTypeFromText("esriGeometryPolyline"), 2);
    EXPECT_EQ(GeometryTypeFromText("esriGeometryPoint"), 1);
    // Geometry kinds without a number of their own give 0 and do not throw.
    EXPECT_EQ(GeometryTypeFromText("esriGeometryMultipoint"), 0);
    EXPECT_EQ(GeometryTypeFromText("esriGeometryEnvelope"), 0);
    EXPECT_EQ(GeometryTypeFromText("esriGeometryNull"), 0);
    // Small, big and OID integers share one attribute type, so the width of the source field
    // cannot be told from the number.
    EXPECT_EQ(AttributeTypeFromText("esriFieldTypeSmallInteger"), 2);
    EXPECT_EQ(AttributeTypeFromText("esriFieldTypeBigInteger"), 2);
    EXPECT_EQ(AttributeTypeFromText("esriFieldTypeOID"), 2);
    EXPECT_EQ(AttributeTypeFromText("esriFieldTypeSingle"), 3);
    EXPECT_EQ(AttributeTypeFromText("esriFieldTypeDate"), 5);
    EXPECT_EQ(AttributeTypeFromText("esriFieldTypeString"), 4);
    // A GUID field gives 0, the case in which a feature layer gets no attribute for the field.
    EXPECT_EQ(AttributeTypeFromText("esriFieldTypeGUID"), 0);
    using Data::Structures::ValueType;
    // This direction is not the inverse of the one above: Bool goes out as a small integer, which
    // reads back as type 2, and Byte goes out as a string.
    EXPECT_EQ(ArcGisFieldTypeOf(ValueType::Bool), "esriFieldTypeSmallInteger");
    EXPECT_EQ(ArcGisFieldTypeOf(ValueType::Byte), "esriFieldTypeString");
    EXPECT_EQ(ArcGisFieldTypeOf(ValueType::Int64), "esriFieldTypeBigInteger");
    EXPECT_EQ(ArcGisFieldTypeOf(ValueType::DateTime), "esriFieldTypeDate");
    EXPECT_EQ(ArcGisFieldTypeOf(ValueType::Float), "esriFieldTypeSingle");
}

// The initializers are positional: the name comes first, the type text fifth and the length sixth.
// Six fields are listed, but two of them have types that give no attribute, so a layer made from
// them has four.
std::vector<FieldInfo> Fields() {
    return {{"OBJECTID", "", "", "", "esriFieldTypeOID", 0, {}, {}},
            {"BIG", "", "", "", "esriFieldTypeBigInteger", 0, {}, {}},
            {"WHEN", "", "", "", "esriFieldTypeDate", 0, {}, {}},
            {"NAME", "", "", "", "esriFieldTypeString", 50, {}, {}},
            {"G", "", "", "", "esriFieldTypeGUID", 0, {}, {}},
            {"SHAPE", "", "", "", "esriFieldTypeGeometry", 0, {}, {}}};
}

// The cast is unchecked and the result is a raw pointer, so the tests keep the layer in a Ptr for
// as long as they use the shape.
ShapeObjectImpl* Shape(ShapeLayerImpl& layer, std::int32_t index) {
    return static_cast<ShapeObjectImpl*>(layer.GetShapeObject(index));
}

// Turns a date attribute into whole seconds since 1970, so that a test can compare it with the
// milliseconds in the JSON. The fraction is not included and is checked through GetNanosecond. An
// attribute without a date throws, so it cannot pass as second 0.
std::int64_t Seconds(ShapeObjectImpl* shape, const char* name) {
    const Data::Variant& value = shape->GetAttributeValue(name).Value;
    Data::Interfaces::IDateTime* date = value.GetDateTime();
    if (date == nullptr)
        throw std::runtime_error("no date");
    // Days from the civil date, for the checks of whole seconds around 1970.
    const std::int64_t y = date->GetYear() - (date->GetMonth() <= 2);
    // Years are counted from March, which puts the leap day at the end of a year. Division
    // truncates towards zero, so 399 is subtracted from negative years to round down: -1 gives
    // -400 / 400 = -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t m = date->GetMonth();
    // Days since 1 March. For 1 April the month term is (153 * 1 + 2) / 5 = 31, and for 1 January
    // it is (153 * 10 + 2) / 5 = 306.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date->GetDay() - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 shifts day 0 to 1 January 1970. That date has year
    // 1969, era 4, yoe 369 and doe 135080, so 584388 + 135080 - 719468 = 0.
    const std::int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + date->GetHour() * 3600 + date->GetMinute() * 60 + date->GetSecond();
}

TEST(ArcGisFeatures, PolygonsAttributesAndDates) {
    const Core::Ptr<ShapeLayerImpl> layer = CreateFeatureLayer("L", "esriGeometryPolygon", Fields(), 3794, "OBJECTID");
    EXPECT_EQ(layer->GetGeometryType(), 3);
    EXPECT_EQ(layer->GetAttributeCount(), 4); // GUID and SHAPE get no attribute
    ASSERT_NE(layer->GetSourceCrs(), nullptr);
    EXPECT_EQ(layer->GetSourceCrs()->GetSrsId(), 3794);
    EXPECT_STREQ(layer->GetIdentifierName(), "OBJECTID");
    // The length of the string field ends up as a property of the attribute.
    EXPECT_EQ(layer->Information().Attributes.FindAttribute("NAME")->GetProperty("TEXT_LENGTH", 0), 50);
    // Two outer rings (clockwise) and a hole (counter-clockwise) in the first.
    AddFeatures("Renamed", Fields(), R"({"features": [
        {"attributes": {"OBJECTID": 5000000001, "BIG": 9007199254740993, "WHEN": -1500, "NAME": "a", "X": 1},
         "geometry": {"rings": [[[0,0],[0,10],[10,10],[10,0],[0,0]], [[20,0],[20,5],[25,5],[25,0],[20,0]],
                                [[2,2],[4,2],[4,4],[2,4],[2,2]]]}},
        {"attributes": {"OBJECTID": 2, "WHEN": 1999, "NAME": null},
         "geometry": {"hasZ": true, "rings": [[[0,0,5],[0,1,6],[1,1,7],[0,0,5]]]}},
        {"attributes": {"OBJECTID": 3, "BIG": 1.5, "WHEN": 1700000000250},
         "geometry": {"rings": [[[0,0,5],[0,1,6],[1,1,7],[0,0,5]]]}}]})",
                *layer);
    // AddFeatures renames the layer to the name it is given, replacing the "L" from its creation.
    EXPECT_STREQ(layer->GetName(), "Renamed");
    // The attribute X has no field, and BIG is 1.5 in the third feature; neither makes a feature
    // drop out or raises an error.
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    ShapeObjectImpl* first = Shape(*layer, 0);
    EXPECT_EQ(first->GetName(), "Object");
    ASSERT_EQ(first->Parts.size(), 3u);
    // Counts the parts that are not holes, so the test does not depend on the order in which the
    // rings are stored.
    int outer = 0;
    for (const auto& part : first->Parts)
        outer += part.Hole == 0 ? 1 : 0;
    EXPECT_EQ(outer, 2);
    // The 10 by 10 square less its 2 by 2 hole, plus the separate 5 by 5 square: 121. A hole taken
    // for an outer ring would add its area instead.
    EXPECT_NEAR(first->GetArea(), 100.0 - 4.0 + 25.0, 1e-9);
    EXPECT_EQ(first->GetAttributeValue("OBJECTID").Value.ToInt64(), 5000000001);
    // This is 2^53 + 1, which a double cannot hold. The test fails if the value passes through
    // floating point on its way.
    EXPECT_EQ(first->GetAttributeValue("BIG").Value.ToInt64(), 9007199254740993);
    // Milliseconds are kept; before 1970 the second is rounded down (-1.5 s is -2 s + 0.5 s).
    EXPECT_EQ(Seconds(first, "WHEN"), -2);
    EXPECT_EQ(first->GetAttributeValue("WHEN").Value.GetDateTime()->GetNanosecond(), 500000000);
    EXPECT_EQ(first->GetAttributeValue("NAME").Value.ToString(), "a");
    ShapeObjectImpl* second = Shape(*layer, 1);
    EXPECT_EQ(second->Parts[0].Points[2].z, 7.0);
    // 1999 ms is split into second 1 and 999 ms; the second is not rounded up to 2.
    EXPECT_EQ(Seconds(second, "WHEN"), 1);
    EXPECT_EQ(second->GetAttributeValue("WHEN").Value.GetDateTime()->GetNanosecond(), 999000000);
    EXPECT_EQ(Seconds(Shape(*layer, 2), "WHEN"), 1700000000);
    EXPECT_EQ(Shape(*layer, 2)->GetAttributeValue("WHEN").Value.GetDateTime()->GetNanosecond(), 250000000);
    // An explicit null and a key missing from the feature both end as a Null value.
    EXPECT_EQ(second->GetAttributeValue("NAME").Value.GetType(), Data::Structures::ValueType::Null);
    EXPECT_EQ(second->GetAttributeValue("BIG").Value.GetType(), Data::Structures::ValueType::Null);
    EXPECT_EQ(Shape(*layer, 2)->Parts[0].Points[2].z, 0.0); // no hasZ: z = 0
}

TEST(ArcGisFeatures, LinesPointsAndOtherGeometries) {
    const std::vector<FieldInfo> none;
    // An empty id name is accepted for a layer without fields, while a name that matches no
    // attribute throws at creation. With a wkid of 0 no source CRS is checked here.
    const Core::Ptr<ShapeLayerImpl> lines = CreateFeatureLayer("L", "esriGeometryPolyline", none, 0, "");
    AddFeatures("L", none,
                R"({"features": [{"geometry": {"hasZ": true, "paths": [[[0,0,1],[1,1,2]], [[5,5,0],[6,6,0]]]}},
        {"geometry": {"points": [[1,2]]}}, {"geometry": null}]})",
                *lines);
    ASSERT_EQ(lines->GetShapeObjectCount(), 1); // the multipoint and the null geometry give no shape
    EXPECT_EQ(Shape(*lines, 0)->GetName(), "Line");
    // Each path becomes a part of the same shape, so two paths still give one object.
    EXPECT_EQ(Shape(*lines, 0)->Parts.size(), 2u);
    EXPECT_EQ(Shape(*lines, 0)->Parts[0].Points[1].z, 2.0);

    const Core::Ptr<ShapeLayerImpl> points = CreateFeatureLayer("P", "esriGeometryPoint", none, 4326, "");
    AddFeatures("P", none, R"({"features": [{"geometry": {"x": 14.5, "y": 46.1, "z": 300}}]})", *points);
    ASSERT_EQ(points->GetShapeObjectCount(), 1);
    EXPECT_EQ(Shape(*points, 0)->Parts[0].Points[0].x, 14.5);
    // The point carries z 300 but no hasZ, so the height is ignored, as it is for rings.
    EXPECT_EQ(Shape(*points, 0)->Parts[0].Points[0].z, 0.0);
    EXPECT_EQ(CreateFeatureLayer("M", "esriGeometryMultipoint", none, 0, "")->GetGeometryType(), 0);
}

TEST(ArcGisFeatures, TypedChecks) {
    struct Case {
        const char* json;
        const char* error;
    };
    // The type name is taken at run time. The string has to outlive the table below, which keeps
    // only its c_str() pointer.
    const std::string noShape = "Interface is not accessible: " + Core::TypeName<ShapeObjectImpl>();
    // A missing geometry key and a null geometry are different errors. The null geometry fails
    // here, where it is the first feature of a layer with fields; in the lines test it follows a
    // valid line in a layer without fields and is passed over. The last value is 2^64 - 1, twice
    // the range of a signed 64-bit integer, and is refused rather than wrapped to -1.
    const Case cases[] = {
        {"nope", "Json content is not valid!"},
        {R"({"error": {"code": 400}})", "ArcGIS server error 400"}, // the server's own error, even with status 200
        {R"({"features": {}})", "ArcGIS JSON: 'features' must be an array"},
        {R"({"features": [{"attributes": {}}]})", "Key geometry does not exist!"},
        {R"({"features": [{"geometry": null, "attributes": {}}]})", noShape.c_str()},
        {R"({"features": [{"geometry": {"points": [[1,2]]}}]})", noShape.c_str()},
        {R"({"features": [{"geometry": 5}]})", "ArcGIS JSON: 'geometry' must be an object"},
        {R"({"features": [{"geometry": {"rings": 5}}]})", "ArcGIS JSON: 'rings' must be an array"},
        {R"({"features": [{"geometry": {"rings": [[["a", 1]]]}}]})", "ArcGIS JSON: 'rings' must be a number"},
        {R"({"features": [{"geometry": {"rings": [[[1]]]}}]})",
         "ArcGIS JSON: 'rings' must be an array of points of two numbers"},
        {R"({"features": [{"geometry": {"hasZ": true, "rings": [[[1, 2]]]}}]})",
         "ArcGIS JSON: 'rings' must be an array of points of three numbers"},
        {R"({"features": [{"geometry": {"hasZ": [], "rings": []}}]})", "Must be value type!"},
        {R"({"features": [{"geometry": {"x": "1", "y": 2}}]})", "ArcGIS JSON: 'x' must be a number"},
        {R"({"features": [{"geometry": {"x": 1, "y": 2}, "attributes": []}]})",
         "ArcGIS JSON: 'attributes' must be an object"},
        {R"({"features": [{"geometry": {"x": 1, "y": 2}, "attributes": {"BIG": 18446744073709551615}}]})",
         "ArcGIS JSON: the value of 'BIG' is beyond 64-bit integers"},
    };
    for (const Case& c : cases) {
        // Each case gets a new layer, so shapes added before an error cannot affect the next case.
        const Core::Ptr<ShapeLayerImpl> layer =
            CreateFeatureLayer("L", "esriGeometryPolygon", Fields(), 3794, "OBJECTID");
        ZR_EXPECT_THROW_MESSAGE(AddFeatures("L", Fields(), c.json, *layer), c.error) << c.json;
    }
    // The id attribute is looked up when the layer is created, before any feature is read.
    ZR_EXPECT_THROW_MESSAGE(CreateFeatureLayer("L", "esriGeometryPolygon", Fields(), 3794, "MISSING"),
                            "Layer [L] does not contain any attribute named MISSING");
}

} // namespace
