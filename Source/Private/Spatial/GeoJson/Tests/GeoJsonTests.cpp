// The GeoJSON back end: geometry and property reading, column widening, CRS members,
// identifiers, styles, windows and boxes, malformed input and limits, and writing
// that reads back to the same layer.
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>
#include <ZR/Spatial/Shape/Backends/GeoJson/Limits.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZR/Spatial/Shape/StyleProperties.h>

#include <Data/JsonDocument.h>
#include <Data/JsonObject.h>
#include <Data/Properties.h>
#include <Platform/Logger.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/TempFolder.h>

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using ZR::Spatial::Shape::Backends::impl::GeoJsonIOImpl;
using ZR::Spatial::Shape::Backends::impl::GeoJsonReadOptions;
using ValueType = Data::Structures::ValueType;

namespace {

// Loads a text into a new layer. A false result is reported without stopping the test, since the
// function returns a value; an exception passes through to the caller, which some tests rely on.
Core::Ptr<ShapeLayerImpl> Read(const std::string& text, const GeoJsonReadOptions& options = {}) {
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(0);
    EXPECT_TRUE(GeoJsonIOImpl().LoadFromContent(text, *layer, options));
    return layer;
}

// The extra members go before "features" and must bring their own trailing comma.
std::string Collection(const std::string& features, const std::string& extra = "") {
    return R"({"type":"FeatureCollection",)" + extra + R"("features":[)" + features + "]}";
}

// std::to_string writes six decimals, so 1 becomes 1.000000; more digits than that would be lost.
// As in Collection, extra must end with a comma.
std::string PointFeature(double x, double y, const std::string& properties = "{}", const std::string& extra = "") {
    return R"({"type":"Feature",)" + extra + R"("geometry":{"type":"Point","coordinates":[)" + std::to_string(x) + "," +
           std::to_string(y) + R"(]},"properties":)" + properties + "}";
}

ShapeObjectImpl& Shape(ShapeLayerImpl& layer, std::uint64_t index) { return *layer.GetShapeObjectAt(index); }

const Data::Variant& Value(ShapeLayerImpl& layer, std::uint64_t index, const std::string& name) {
    return Shape(layer, index).GetAttributeValue(name).Value;
}

// The missing header is reported here, and Invalid then stands in for the type, so the test goes
// on without touching a null pointer.
ValueType ColumnType(ShapeLayerImpl& layer, const std::string& name) {
    AttributeHeader* header = layer.Information().Attributes.FindAttribute(name);
    EXPECT_NE(header, nullptr) << name;
    return header == nullptr ? ValueType::Invalid : static_cast<ValueType>(header->GetDataType());
}

// Twice the signed area of a ring: positive when it turns counter-clockwise.
double RingTurn(const std::vector<Geometry::Point3<double>>& ring) {
    double sum = 0;
    // The sum runs around the ring with the index wrapped at the end, so a ring counts the same
    // whether or not its first point is repeated. The square (0,0), (1,0), (1,1), (0,1) gives 2.
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& a = ring[i];
        const auto& b = ring[(i + 1) % ring.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

// Returns the message of the exception a load raises, so that a test can compare it with the
// expected text.
std::string ReadThrows(const std::string& text) {
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(0);
    return ZrTesting::ErrorOf([&] { GeoJsonIOImpl().LoadFromContent(text, *layer); });
}

} // namespace

// A shape keeps its rings in one flat list of parts, and Hole tells which belong together. The
// writer's Polygons relies on exactly this layout.
TEST(GeoJsonRead, GeometriesBecomePartsWithRingRoles) {
    const std::string text = Collection(
        R"({"type":"Feature","geometry":{"type":"MultiPolygon","coordinates":[
             [[[0,0],[10,0],[10,10],[0,0]],[[1,1],[2,1],[2,2],[1,1]]],
             [[[20,20],[30,20],[30,30],[20,20]]]]},"properties":{}},
           {"type":"Feature","geometry":null,"properties":{}},
           {"type":"Feature","geometry":{"type":"Point"}},
           {"type":"Feature","geometry":{"type":"LineString","coordinates":[]}})");
    Core::Ptr<ShapeLayerImpl> layer = Read(text);
    ASSERT_EQ(layer->GetShapeObjectCount(), 4);
    // The mask keeps the low twelve bits, which hold the kind; 6 is what the writer turns into
    // MultiPolygon.
    EXPECT_EQ(layer->Information().GeometryType & 0xFFF, 6);
    const auto& polygon = Shape(*layer, 0).Parts;
    // Three rings come out of two polygons: the exterior and the hole of the first, then the
    // exterior of the second, in the order of the text.
    ASSERT_EQ(polygon.size(), 3u);
    EXPECT_EQ(polygon[0].Hole, 0);
    EXPECT_EQ(polygon[1].Hole, 1);
    EXPECT_EQ(polygon[2].Hole, 0);
    EXPECT_EQ(polygon[1].Flags[0][0], 1);
    EXPECT_EQ(polygon[2].Points[1].x, 30);
    // Null and empty geometries, of any kind, are shapes without parts.
    for (std::uint64_t i = 1; i < 4; ++i)
        EXPECT_TRUE(Shape(*layer, i).Parts.empty()) << i;

    // Coordinates may be given as texts when both are; MalformedInputThrows shows that a number
    // paired with a text is refused.
    layer = Read(Collection(R"({"type":"Feature","geometry":{"type":"Point","coordinates":["15.5","46.1"]}},
        {"type":"Feature","geometry":{"type":"MultiPoint","coordinates":[[1,2],[3,4]]}})"));
    ASSERT_EQ(layer->GetShapeObjectCount(), 2);
    // A single and a multi form of one kind make a multi layer.
    EXPECT_EQ(layer->Information().GeometryType & 0xFFF, 4);
    const auto& point = Shape(*layer, 0).Parts;
    ASSERT_EQ(point.size(), 1u);
    EXPECT_EQ(point[0].Points[0].x, 15.5);
    EXPECT_EQ(point[0].Points[0].y, 46.1);
    EXPECT_EQ(point[0].Points[0].z, 0);
    // The first line has z and the second has none, yet both belong to one shape; the z of the
    // first has to stay.
    layer = Read(Collection(
        R"({"type":"Feature","geometry":{"type":"MultiLineString","coordinates":[[[0,0,5],[1,1,6]],[[2,2],[3,3]]]}})"));
    const auto& lines = Shape(*layer, 0).Parts;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Points[1].z, 6);
}

TEST(GeoJsonRead, KindsALayerCannotHoldAreRefused) {
    // RFC 7946's example of section 1.5: a point, a line and a polygon in one collection.
    const std::string mixed = Collection(
        R"({"type":"Feature","geometry":{"type":"Point","coordinates":[102.0,0.5]},"properties":{"prop0":"value0"}},
           {"type":"Feature","geometry":{"type":"LineString","coordinates":[[102,0],[103,1],[104,0],[105,1]]},
            "properties":{"prop0":"value0","prop1":0.0}},
           {"type":"Feature","geometry":{"type":"Polygon","coordinates":[[[100,0],[101,0],[101,1],[100,1],[100,0]]]},
            "properties":{"prop0":"value0","prop1":{"this":"that"}}})");
    // Features are counted from zero in the message: feature 0 is the point that sets the kind,
    // and feature 1 is the first that differs.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Read(mixed); }),
              "GeoJSON feature 1 is a LineString in a layer of points: a shape layer holds one kind of geometry");
    // The check does not depend on the window read.
    GeoJsonReadOptions window;
    // The window asks for the first feature alone, a point that would fit by itself, and the
    // document is still refused.
    window.Count = 1;
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Read(mixed, window); }),
              "GeoJSON feature 1 is a LineString in a layer of points: a shape layer holds one kind of geometry");
    // The null geometry of feature 0 sets no kind and raises no error, so the message is about
    // feature 1.
    EXPECT_EQ(ZrTesting::ErrorOf([] {
                  Read(Collection(R"({"type":"Feature","geometry":null},
                  {"type":"Feature","geometry":{"type":"GeometryCollection","geometries":[]}})"));
              }),
              "GeoJSON feature 1 has a geometry of type GeometryCollection, which a shape layer cannot hold");
}

// The two names asserted here are what the writer goes by: IdentifierName for an integer id,
// FeatureIdName for a text id. Reading and writing have to agree on them for ids to survive a
// save.
TEST(GeoJsonRead, FeatureIdentifiersBecomeTheIdAttribute) {
    Core::Ptr<ShapeLayerImpl> layer = Read(Collection(PointFeature(1, 1, R"({"a":1})", R"("id":5,)") + "," +
                                                      PointFeature(2, 2, R"({"a":2})", R"("id":42,)")));
    ASSERT_EQ(layer->GetShapeObjectCount(), 2);
    EXPECT_EQ(Value(*layer, 1, "id").ToInt64(), 42);
    EXPECT_EQ(ColumnType(*layer, "id"), ValueType::Int64);
    EXPECT_EQ(std::string(layer->Information().IdentifierName), "id");
    // A text id fills the same "id" attribute but is recorded under FeatureIdName.
    layer = Read(Collection(PointFeature(1, 1, R"({"a":1})", R"("id":"a-7",)")));
    EXPECT_EQ(Value(*layer, 0, "id").ToString(), "a-7");
    EXPECT_EQ(layer->Information().IdentifierName, "");
    EXPECT_EQ(layer->Information().FeatureIdName, "id");
    // A property of that name wins.
    layer = Read(Collection(PointFeature(1, 1, R"({"id":"p"})", R"("id":3,)")));
    EXPECT_EQ(Value(*layer, 0, "id").ToString(), "p");
}

// Takes the route over a document parsed beforehand instead of raw text. Column widening has to
// work there as well: 1 followed by "x" makes a text column, and the 1 reads as "1".
TEST(GeoJsonRead, FromAParsedDocument) {
    const Data::JsonObject root = Json::FromJsonDocument(Data::JsonDocument::Parse(
        Collection(PointFeature(1, 2, R"({"a":1})") + "," + PointFeature(3, 4, R"({"a":"x"})"))));
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(0);
    ASSERT_TRUE(GeoJsonIOImpl().LoadFromJson(root, *layer));
    ASSERT_EQ(layer->GetShapeObjectCount(), 2);
    EXPECT_EQ(Shape(*layer, 1).Parts[0].Points[0].y, 4);
    EXPECT_EQ(Value(*layer, 0, "a").ToString(), "1");
}

// A column gets the narrowest type that holds its values without loss, and text is the last
// resort. The asserts below follow each column through the three features.
TEST(GeoJsonRead, ColumnsWidenInsteadOfLosingValues) {
    // 9007199254740993 is 2^53 + 1, the first positive integer that a double cannot hold, and
    // 18446744073709551615 is the largest unsigned 64-bit number, beyond Int64.
    const std::string text = Collection(
        PointFeature(0, 0, R"({"n":null,"i":1,"big":9007199254740993,"mix":1,"t":"abc","u":18446744073709551615,
                              "when":"2021-03-04T10:00:00Z","clock":"12:30","month":"2020-01","obj":{"a":[1,2]},
                              "flag":true})") +
        "," + PointFeature(1, 1, R"({"n":5,"i":2.5,"big":1.5,"mix":"x","t":7,"flag":3,"d":0.1})") + "," +
        PointFeature(2, 2, R"({"i":-9223372036854775808,"d":4})"));
    Core::Ptr<ShapeLayerImpl> layer = Read(text);
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    // The null-first column keeps the position of its first occurrence.
    EXPECT_EQ(std::string(layer->Information().Attributes.GetHeaders()[0]->GetName()), "n");
    // The null gives no type, so the 5 of the second feature decides.
    EXPECT_EQ(ColumnType(*layer, "n"), ValueType::Int64);
    EXPECT_EQ(Value(*layer, 1, "n").ToInt64(), 5);
    // Integer then double: double; then an integer beyond 2^53: text keeps every digit.
    EXPECT_EQ(ColumnType(*layer, "i"), ValueType::String);
    EXPECT_EQ(Value(*layer, 0, "i").ToString(), "1");
    EXPECT_EQ(Value(*layer, 1, "i").ToString(), "2.5");
    EXPECT_EQ(Value(*layer, 2, "i").ToString(), "-9223372036854775808");
    // A double would hold 1.5 but would round 9007199254740993 to an even neighbour, so the column
    // becomes text and both values keep their digits.
    EXPECT_EQ(ColumnType(*layer, "big"), ValueType::String);
    EXPECT_EQ(Value(*layer, 0, "big").ToString(), "9007199254740993");
    EXPECT_EQ(Value(*layer, 1, "big").ToString(), "1.5");
    EXPECT_EQ(ColumnType(*layer, "mix"), ValueType::String);
    EXPECT_EQ(Value(*layer, 0, "mix").ToString(), "1");
    EXPECT_EQ(ColumnType(*layer, "t"), ValueType::String);
    EXPECT_EQ(Value(*layer, 1, "t").ToString(), "7");
    // One value is enough to make this column text, because the number does not fit into Int64.
    EXPECT_EQ(ColumnType(*layer, "u"), ValueType::String);
    EXPECT_EQ(Value(*layer, 0, "u").ToString(), "18446744073709551615");
    EXPECT_EQ(ColumnType(*layer, "when"), ValueType::DateTime);
    // A clock reading alone and a month without a day are not full dates, so they stay text and
    // nothing is made up to complete them.
    EXPECT_EQ(ColumnType(*layer, "clock"), ValueType::String);
    EXPECT_EQ(ColumnType(*layer, "month"), ValueType::String);
    EXPECT_EQ(ColumnType(*layer, "obj"), ValueType::JsonDocument);
    // A boolean and a number share no narrower type, so the column becomes text and true reads as
    // "true".
    EXPECT_EQ(ColumnType(*layer, "flag"), ValueType::String);
    EXPECT_EQ(Value(*layer, 0, "flag").ToString(), "true");
    // Here 0.1 and 4 meet in a double, since 4 is held exactly. The first feature has no "d" at
    // all and reads as Null.
    EXPECT_EQ(ColumnType(*layer, "d"), ValueType::Double);
    EXPECT_EQ(Value(*layer, 1, "d").ToDouble(), 0.1);
    EXPECT_EQ(Value(*layer, 2, "d").ToDouble(), 4.0);
    EXPECT_EQ(Value(*layer, 0, "d").GetType(), ValueType::Null);
}

TEST(GeoJsonRead, IntegersAndDoublesKeepTheirValues) {
    // The values sit at the limits: both ends of Int64, the largest double, the smallest double
    // above zero, and a fraction that needs all seventeen digits.
    const std::string text = Collection(
        PointFeature(0, 0,
                     R"({"i":9223372036854775807,"d":1.7976931348623157e308,"e":5e-324,"f":0.30000000000000004})") +
        "," + PointFeature(0, 0, R"({"i":-9223372036854775808,"d":-0.0,"e":1e-300,"f":123456789012345.67})"));
    Core::Ptr<ShapeLayerImpl> layer = Read(text);
    // Integers at both ends of the range fit as they are, so the column must not widen.
    EXPECT_EQ(ColumnType(*layer, "i"), ValueType::Int64);
    EXPECT_EQ(Value(*layer, 0, "i").ToInt64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Value(*layer, 1, "i").ToInt64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Value(*layer, 0, "d").ToDouble(), std::numeric_limits<double>::max());
    EXPECT_EQ(Value(*layer, 0, "e").ToDouble(), 5e-324);
    EXPECT_EQ(Value(*layer, 0, "f").ToDouble(), 0.30000000000000004);
    EXPECT_EQ(Value(*layer, 1, "f").ToDouble(), 123456789012345.67);
}

// Covers the ways a document may name its system: a URN, the short "EPSG:" form, the older type
// "EPSG" with a code, and CRS84, which is taken as 4326.
TEST(GeoJsonRead, CrsMembers) {
    struct Case {
        std::string extra;
        std::string featureExtra;
        std::int32_t code;
    };
    // In the last row both the root and the feature name a system, and the feature's 32633 is
    // expected to win over the root's 3794.
    const Case cases[] = {
        {"", "", 4326},
        {R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:OGC:1.3:CRS84"}},)", "", 4326},
        {R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::3794"}},)", "", 3794},
        {R"("crs":{"type":"name","properties":{"name":"EPSG:3794"}},)", "", 3794},
        {R"("crs":{"type":"EPSG","properties":{"code":"3912"}},)", "", 3912},
        {R"("crs":{"type":"name","properties":{"name":"EPSG:3794"}},)",
         R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32633"}},)", 32633},
    };
    for (const Case& c : cases) {
        Core::Ptr<ShapeLayerImpl> layer = Read(Collection(PointFeature(1, 2, "{}", c.featureExtra), c.extra));
        ASSERT_TRUE(layer->Information().SourceCrs) << c.extra;
        EXPECT_EQ(layer->Information().SourceCrs->GetSrsId(), c.code) << c.extra;
    }
    // A root crs after the features still applies.
    const std::string late = R"({"type":"FeatureCollection","features":[)" + PointFeature(1, 2) +
                             R"(],"crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::3794"}}})";
    Core::Ptr<ShapeLayerImpl> layer = Read(late);
    // The features are read before the system is known, so it has to be applied once the whole
    // root has been seen.
    EXPECT_EQ(layer->Information().SourceCrs->GetSrsId(), 3794);
    EXPECT_EQ(Shape(*layer, 0).Parts[0].Points[0].x, 1);
}

// Three sources for the "id" of a feature's properties object are checked: the feature's own id, a
// leading OBJECTID, and a generated one.
TEST(GeoJsonRead, IdentifiersAndLinkObjects) {
    const std::string text = Collection(PointFeature(0, 0, R"({"a":1})", R"("id":17,"bbox":[0,0,0,0],)") + "," +
                                        PointFeature(0, 0, R"({"OBJECTID":12,"a":2})") + "," +
                                        PointFeature(0, 0, R"({"a":3,"OBJECTID":12})"));
    Core::Ptr<ShapeLayerImpl> layer = Read(text);
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    Data::Properties first(Core::Ptr<Data::Interfaces::IProperties>(Shape(*layer, 0).GetProperties()));
    EXPECT_EQ(first.GetValue("id").ToString(), "17");
    EXPECT_EQ(first.GetValue("type").ToString(), "Feature");
    // Members such as "bbox" that are not attributes stay available here, as JSON.
    EXPECT_EQ(first.GetValue("bbox").GetType(), ValueType::JsonDocument);
    Data::Properties second(Core::Ptr<Data::Interfaces::IProperties>(Shape(*layer, 1).GetProperties()));
    // Here OBJECTID is the first property and serves as the id. The next feature has the same
    // member in second place and gets a generated id instead.
    EXPECT_EQ(second.GetValue("id").ToString(), "12");
    Data::Properties third(Core::Ptr<Data::Interfaces::IProperties>(Shape(*layer, 2).GetProperties()));
    const std::string generated = third.GetValue("id").ToString();
    // The generated id has 64 lower-case hexadecimal digits. Its value is left open, so the test
    // fixes the form alone.
    EXPECT_EQ(generated.size(), 64u);
    EXPECT_EQ(generated.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// The same style members may mean different things for a point, a line or an area; for a line they
// go to the outline symbol.
TEST(GeoJsonRead, StylesFollowTheGeometryType) {
    const std::string text = Collection(
        R"({"type":"Feature","style":{"color":"#f00","opacity":0.5,"stroke-width":2.5},
            "geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]},"properties":{}})");
    Core::Ptr<ShapeLayerImpl> layer = Read(text);
    const ZR::Structures::_STYLE& style = StyleRecordOf(Shape(*layer, 0).Style);
    const auto& line = style.Symbols[ZR::Structures::_STYLE::Outline];
    // The short form "#f00" doubles each digit to "#ff0000", so red is 255 / 255 = 1. The opacity
    // becomes the alpha and the stroke width the size.
    EXPECT_EQ(line.Color.r, 1.0f);
    EXPECT_EQ(line.Color.g, 0.0f);
    EXPECT_EQ(line.Color.a, 0.5f);
    EXPECT_EQ(line.Size, 2.5f);
    // Colour names are not known, so "red" fails with the message of the hex colour parser.
    EXPECT_EQ(ReadThrows(Collection(R"({"type":"Feature","style":{"color":"red"},
            "geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}})")),
              "String must start with #");
}

// The eight features are points at (i, i) with n equal to i, so the n of a shape tells which
// feature it came from.
TEST(GeoJsonRead, WindowAndBoxes) {
    std::string features;
    for (int i = 0; i < 8; ++i)
        features += (i ? "," : "") + PointFeature(i, i, "{\"n\":" + std::to_string(i) + "}");
    GeoJsonReadOptions window;
    // Offset 2 passes over n = 0 and 1, and Count 3 then takes 2, 3 and 4.
    window.Offset = 2;
    window.Count = 3;
    Core::Ptr<ShapeLayerImpl> layer = Read(Collection(features), window);
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    EXPECT_EQ(Value(*layer, 0, "n").ToInt64(), 2);
    EXPECT_EQ(Value(*layer, 2, "n").ToInt64(), 4);

    GeoJsonReadOptions boxes;
    // The box reaches from (4.5, 4.5) to (6.5, 10) and holds the points 5 and 6. The added feature
    // without a geometry lies in no box and is dropped.
    boxes.Boxes.push_back({{4.5, 4.5}, {6.5, 10}});
    layer = Read(Collection(features + R"(,{"type":"Feature","geometry":null})"), boxes);
    ASSERT_EQ(layer->GetShapeObjectCount(), 2);
    EXPECT_EQ(Value(*layer, 0, "n").ToInt64(), 5);
    // The geometry filter drops features before they take a position, the attribute
    // filter after.
    GeoJsonReadOptions filtered;
    // Traced through: the geometry filter keeps n = 2 to 7, the offset passes over 2, and the
    // attribute filter removes 4, which leaves 3, 5, 6 and 7. Had the offset counted before the
    // geometry filter, it would have used up n = 0 and five shapes would remain.
    filtered.Offset = 1;
    filtered.Filter.MatchesGeometry = [](std::int32_t kind, const std::vector<ShapePart>& parts) {
        // The kind is tested first, so parts[0] is reached for points only.
        return kind == 1 && parts[0].Points[0].x >= 2;
    };
    filtered.Filter.MatchesAttributes = [](const std::map<std::string, Data::Variant>& properties) {
        return properties.at("n").ToInt64() != 4;
    };
    layer = Read(Collection(features), filtered);
    ASSERT_EQ(layer->GetShapeObjectCount(), 4);
    EXPECT_EQ(Value(*layer, 0, "n").ToInt64(), 3);
    EXPECT_EQ(Value(*layer, 1, "n").ToInt64(), 5);
    // Boxes with minimum above maximum test nothing.
    GeoJsonReadOptions invalid;
    // The minimum (1, 1) lies above the maximum (0, 0). Such a box is passed over, so the eight
    // features are read as if no box had been given.
    invalid.Boxes.push_back({{1, 1}, {0, 0}});
    EXPECT_EQ(Read(Collection(features), invalid)->GetShapeObjectCount(), 8);
}

TEST(GeoJsonRead, OtherDocumentsAreRefusedWithTheReason) {
    // One layer, created with kind 2, takes every refused document of this test, so anything a
    // refusal left behind would show in the asserts that follow.
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(2);
    const auto refusal = [&](const std::string& text) {
        return ZrTesting::ErrorOf([&] { GeoJsonIOImpl().LoadFromContent(text, *layer); });
    };
    EXPECT_EQ(refusal(R"({"type":"Topology","objects":{}})"),
              "GeoJSON document of type \"Topology\" is not read: the root must be a FeatureCollection, a Feature or "
              "a geometry");
    // After a refusal the layer is as it was created: no shapes, no columns, its own kind and no
    // CRS.
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    EXPECT_EQ(layer->Information().Attributes.GetCount(), 0u);
    EXPECT_EQ(layer->Information().GeometryType & 0xFFF, 2);
    EXPECT_FALSE(layer->Information().SourceCrs);
    // A "type" after the features still decides, and nothing read before it is kept.
    EXPECT_NE(refusal(R"({"features":[)" + PointFeature(1, 1) + R"(],"type":"Other"})").find("type \"Other\""),
              std::string::npos);
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    EXPECT_FALSE(layer->Information().SourceCrs);
    EXPECT_EQ(layer->Information().GeometryType & 0xFFF, 2);
    // "features" that is not an array, or none at all, as GDAL refuses them.
    for (const char* features : {R"({"0": 1})", "5", "null", R"("x")", "true"})
        EXPECT_EQ(refusal(std::string(R"({"type":"FeatureCollection","features":)") + features + "}"),
                  "GeoJSON FeatureCollection is not valid: its \"features\" member is not an array")
            << features;
    EXPECT_EQ(refusal(R"({"type":"FeatureCollection"})"),
              "GeoJSON FeatureCollection is not valid: it has no \"features\" member");
    // An empty array is a valid collection without features, unlike a missing or mistyped member.
    EXPECT_EQ(Read(Collection(""))->GetShapeObjectCount(), 0);
    // Elements that are not features are skipped.
    EXPECT_EQ(Read(Collection(R"(1,[2],{"type":"Other"},)" + PointFeature(0, 0)))->GetShapeObjectCount(), 1);
}

// As GDAL and Python's json read them: the last value of a repeated name holds, in its first place.
TEST(GeoJsonRead, RepeatedNamesTakeTheLastValue) {
    // Covers repeats at three levels: a property, the geometry, and the members that decide
    // whether an object is a feature at all.
    Core::Ptr<ShapeLayerImpl> layer = Read(Collection(
        R"({"type":"Feature","properties":{"a":1,"b":2,"a":"x","a":null},"geometry":{"type":"Point","coordinates":[1,2]}},)"
        R"({"type":"Feature","properties":{"a":{"k":1},"a":7},"geometry":{"type":"Point","coordinates":[1,2]},"geometry":null},)"
        R"({"type":"Other","properties":{},"geometry":null,"type":"Feature","id":1,"id":5})"));
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    // The values in turn are 1, "x" and null, and the null at the end has to win over both.
    EXPECT_EQ(Value(*layer, 0, "a").GetType(), ValueType::Null);
    EXPECT_EQ(Value(*layer, 0, "b").ToInt64(), 2);
    EXPECT_EQ(Value(*layer, 1, "a").ToInt64(), 7);
    // The point comes first and the null geometry second, so the shape has no parts.
    EXPECT_TRUE(Shape(*layer, 1).Parts.empty());
    // The first "type" would have the object skipped; the second makes it a feature, and of its
    // two ids the later 5 counts.
    EXPECT_EQ(Value(*layer, 2, "id").ToInt64(), 5);
    EXPECT_EQ(layer->Information().Attributes.GetHeaders().front()->GetName(), std::string("a"));
}

TEST(GeoJsonRead, AFeatureOrAGeometryAtTheRootIsOneFeature) {
    Core::Ptr<ShapeLayerImpl> layer = Read(PointFeature(1, 2, R"({"a":1})"));
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_EQ(Value(*layer, 0, "a").ToInt64(), 1);
    EXPECT_EQ(Shape(*layer, 0).Parts[0].Points[0].y, 2);
    // The coordinates come before the type that explains them, so the reader cannot count on the
    // order of members.
    layer = Read(R"({"coordinates":[[0,0],[3,4]],"type":"LineString"})");
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_EQ(layer->Information().GeometryType & 0xFFF, 2);
    EXPECT_EQ(Shape(*layer, 0).Parts[0].Points[1].x, 3);
    // The parsed form is run as well, because it enters through LoadFromJson and not through the
    // text reader.
    const Data::JsonObject root = Json::FromJsonDocument(Data::JsonDocument::Parse(PointFeature(7, 8)));
    layer = CreateShapeLayer(0);
    ASSERT_TRUE(GeoJsonIOImpl().LoadFromJson(root, *layer));
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_EQ(Shape(*layer, 0).Parts[0].Points[0].x, 7);
    EXPECT_EQ(GeoJsonIOImpl().GetMetadata("one", PointFeature(1, 2)).FeatureCount, 1u);
}

// Each text is paired with its full message, since callers may show it. The wrong root comes
// first, then broken JSON, then valid JSON with the wrong shape inside.
TEST(GeoJsonRead, MalformedInputThrows) {
    struct Case {
        std::string text;
        std::string message;
    };
    // 600 arrays inside one another. The brackets match, so it is the depth of nesting that gets
    // the document refused.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // Among the broken texts are one cut off after "features", a byte that is not UTF-8, and NaN,
    // which JSON does not have. Further down, [1] is too short for a position and [1,"2"] mixes a
    // number with a text.
    const Case cases[] = {
        {"[1,2]", "Json root must be object type!"},
        {R"({"features":[]})", "Json is not geojson. Missing type property!"},
        {R"({"type":"FeatureCollection","features":[)", "Json document is not valid!"},
        {"{\"type\":\"FeatureCollection\",\"features\":[],\"x\":\"\xff\"}", "Json document is not valid!"},
        {R"({"type":"FeatureCollection","features":[],"x":NaN})", "Json document is not valid!"},
        {R"({"type":"FeatureCollection","x":)" + deep + "}", "Json document is not valid!"},
        {Collection(R"({"type":"Feature","geometry":{"type":"Point","coordinates":[1]}})"),
         "JsonObject is not array! Array of point coordinates is expected!"},
        {Collection(R"({"type":"Feature","geometry":{"type":"Point","coordinates":[1,"2"]}})"),
         "JsonObject is not array! Array of point coordinates is expected!"},
        {Collection(R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[1,2]}})"),
         "JsonObject is not array! Array of point coordinates is expected!"},
        {Collection(R"({"type":"Feature","geometry":{"type":"Polygon","coordinates":[[1,2]]}})"),
         "JsonObject is not array! Array of point coordinates is expected!"},
        {Collection(R"({"type":"Feature","geometry":{"type":"MultiPolygon","coordinates":{}}})"),
         "JsonObject is not array! Array of point coordinates is expected!"},
        {Collection(R"({"type":"Feature","geometry":{"type":"MultiPolygon","coordinates":1}})"),
         "JsonObject is not array! Array of point coordinates is expected!"},
        {Collection(R"({"type":"Feature","geometry":[1]})"), "GeoJSON geometry must be an object or null"},
        {Collection(R"({"type":"Feature","properties":[1]})"), "GeoJSON properties must be an object or null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadThrows(c.text), c.message) << c.text;
}

TEST(GeoJsonRead, ParseHexColor) {
    using ZR::Spatial::Shape::ParseHexColor;
    // The digits double to 00, ff and 88, and 0x88 is 136, so blue is 136 / 255 = 0.533. Without
    // alpha digits the colour is opaque.
    const auto color = ParseHexColor("#0f8");
    EXPECT_EQ(color.r, 0.0f);
    EXPECT_EQ(color.g, 1.0f);
    EXPECT_NEAR(color.b, 0.533f, 0.001f);
    EXPECT_EQ(color.a, 1.0f);
    // The last pair is the alpha: 0x80 is 128, and 128 / 255 = 0.502.
    EXPECT_NEAR(ParseHexColor("#00ff8880").a, 0.502f, 0.001f);
    EXPECT_EQ(ParseHexColor("#FF0000").r, 1.0f);
    EXPECT_EQ(ZrTesting::ErrorOf([] { ParseHexColor("0f8"); }), "String must start with #");
    EXPECT_EQ(ZrTesting::ErrorOf([] { ParseHexColor("#0f"); }),
              "String length is invalid. Only RGB, RRGGBB or RRGGBBAA is supported");
    EXPECT_EQ(ZrTesting::ErrorOf([] { ParseHexColor(""); }),
              "String length is invalid. Only RGB, RRGGBB or RRGGBBAA is supported");
    // The length fits, so the text gets as far as the conversion of its digits and fails there.
    EXPECT_EQ(ZrTesting::ErrorOf([] { ParseHexColor("#zz0000"); }), "invalid stoul argument");
}

// The summary is taken from a text directly, without a layer: name, kind, CRS code, number of
// features, extent and columns.
TEST(GeoJsonRead, Metadata) {
    const auto metadata = GeoJsonIOImpl().GetMetadata(
        "roads", Collection(R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[[1,2],[3,-4]]},
                                "properties":{"a":1,"b":"x"}},)"
                            R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[[0,0],[0,0.5]]},
                                "properties":{"a":2.5}})",
                            R"("crs":{"type":"name","properties":{"name":"EPSG:3794"}},)"));
    EXPECT_EQ(metadata.Name, "roads");
    EXPECT_EQ(metadata.GeometryType, 2);
    EXPECT_EQ(metadata.ShapeKind, 2);
    EXPECT_EQ(metadata.CrsCode, 3794);
    EXPECT_EQ(metadata.FeatureCount, 2u);
    // The extent covers both lines. The second supplies the smallest x, 0, and the first the
    // smallest y, -4, and the largest x, 3.
    EXPECT_EQ(metadata.Extent.min.x, 0);
    EXPECT_EQ(metadata.Extent.min.y, -4);
    EXPECT_EQ(metadata.Extent.max.x, 3);
    ASSERT_EQ(metadata.Columns.size(), 2u);
    // Column "a" holds 1 and 2.5 and is listed once, with one type code for both values. The
    // columns come in the order of their first appearance.
    EXPECT_EQ(metadata.Columns[0], std::make_pair(std::string("a"), std::int32_t{3}));
    EXPECT_EQ(metadata.Columns[1], std::make_pair(std::string("b"), std::int32_t{4}));
    EXPECT_EQ(ZrTesting::ErrorOf([] { GeoJsonIOImpl().GetMetadata("", "{"); }), "Json document is not valid!");
}

// Both the name and the content count. The .geojsonl file has the same text as the accepted one,
// so its name alone makes it invalid, while the capitals in .GeoJSON do no harm.
TEST(GeoJsonFile, LoadChecksPathAndContent) {
    ZrTesting::TempFolder folder;
    const auto write = [&](const std::string& name, const std::string& text) {
        // The stream is a temporary, so the file is closed and complete before its path is
        // returned.
        std::ofstream(folder.Path() / name, std::ios::binary) << text;
        return (folder.Path() / name).string();
    };
    const std::string good = write("roads.GeoJSON", Collection(PointFeature(1, 2)));
    const std::string other = write("roads.geo.json", R"({"type":"Topology"})");
    const std::string lines = write("roads.geojsonl", Collection(PointFeature(1, 2)));
    EXPECT_TRUE(GeoJsonIOImpl().IsFileValid(good));
    EXPECT_FALSE(GeoJsonIOImpl().IsFileValid(other));
    EXPECT_FALSE(GeoJsonIOImpl().IsFileValid(lines));

    // The layer starts with a shape and a column so that the failed load can be seen to clear
    // them.
    Core::Ptr<ShapeLayerImpl> layer = Read(Collection(PointFeature(5, 5, R"({"a":1})")));
    EXPECT_FALSE(GeoJsonIOImpl().Load((folder.Path() / "missing.geojson").string(), *layer));
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    EXPECT_EQ(layer->Information().Attributes.GetCount(), 0u);
    EXPECT_FALSE(GeoJsonIOImpl().Load(other, *layer));
    ASSERT_TRUE(GeoJsonIOImpl().Load(good, *layer));
    EXPECT_EQ(layer->GetShapeObjectCount(), 1);
    // The layer takes its name from the file, without the folder and the extension.
    EXPECT_EQ(std::string(layer->GetName()), "roads");
    EXPECT_EQ(ZrTesting::ErrorOf([&] { GeoJsonIOImpl().Append(good, *layer); }), "Not implemented");
}

TEST(GeoJsonFile, AFileAboveTheSizeLimitIsRefusedUnread) {
    using ZR::Spatial::Shape::Backends::impl::GeoJsonLimits;
    ZrTesting::TempFolder folder;
    const std::string path = folder / "large.geojson";
    // A FeatureCollection that goes on as a sparse file: nothing of it is stored on disk.
    std::ofstream(path, std::ios::binary) << R"({"type":"FeatureCollection","features":[)";
    // One byte above the limit is the smallest size that has to be refused. The stream was a
    // temporary and is closed by now, so nothing more is written after the resize.
    std::filesystem::resize_file(path, GeoJsonLimits::MaximumInputSize + 1);
    // Counts the descriptors this process has open, as Linux lists them. The listing opens one
    // itself, but it does so in both counts, and the comparison stays fair.
    const auto openFiles = [] {
        const std::filesystem::directory_iterator all("/proc/self/fd");
        return std::distance(begin(all), end(all));
    };
    const auto openBefore = openFiles();
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(0);
    EXPECT_FALSE(GeoJsonIOImpl().IsFileValid(path));
    // Load throws for a file that is too large, whereas IsFileValid answers false. The limit in
    // the message is 16 times 1024^3 bytes.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { GeoJsonIOImpl().Load(path, *layer); }),
              "GeoJSON input is larger than the limit GeoJsonLimits::MaximumInputSize (17179869184 bytes)");
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    // Neither refusal may leave the file open.
    EXPECT_EQ(openFiles(), openBefore);
}

// The limit applies to the memory the shapes take and not to the length of the text, which says
// little about it when features are tiny.
TEST(GeoJsonRead, ShapesAreBoundedByTheMemoryTheyTake) {
    auto refusal = [](std::uint64_t limit) {
        return "GeoJSON layer would take more memory than the limit GeoJsonLimits::MaximumLayerMemory (" +
               std::to_string(limit) + " bytes)";
    };
    // Repeats one feature count times with commas between, as a full collection.
    auto many = [](const std::string& feature, int count) {
        std::string features;
        for (int i = 0; i < count; ++i)
            features += (i > 0 ? "," : "") + feature;
        return Collection(features);
    };
    // Features of a few bytes each cost more than their text: a limit of the text's size
    // refuses them.
    const std::string empty = R"({"type":"Feature","geometry":null,"properties":{}})";
    for (const std::string& tiny : {many(empty, 20000), many(PointFeature(1, 2, R"({"a":1})"), 20000)}) {
        GeoJsonReadOptions bounded;
        // The text's own size serves as the limit, so the refusal proves that the shapes are
        // counted at more than their text.
        bounded.MemoryLimit = tiny.size();
        Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(0);
        EXPECT_EQ(ZrTesting::ErrorOf([&] { GeoJsonIOImpl().LoadFromContent(tiny, *layer, bounded); }),
                  refusal(tiny.size()));
        // The same text loads whole under the default limit, so it was the bound above that
        // refused it and not the content.
        EXPECT_EQ(Read(tiny)->GetShapeObjectCount(), 20000);
        // Shapes left out by the window cost nothing.
        bounded.Count = 10;
        EXPECT_EQ(Read(tiny, bounded)->GetShapeObjectCount(), 10);
    }
    // Features of many points take a few times their text and load whole under four times it.
    std::string line;
    // Builds 400 positions, each with a comma after it; the [0,1] added below closes the list,
    // which makes 401 points a feature.
    for (int i = 0; i < 400; ++i)
        line += "[" + std::to_string(i) + ".125,0.5],";
    const std::string text = many(R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[)" + line +
                                      R"([0,1]]},"properties":{"name":"a fairly long description of the line"}})",
                                  50);
    GeoJsonReadOptions ordinary;
    // Four times the text leaves room for ordinary features while still being a real bound.
    ordinary.MemoryLimit = text.size() * 4;
    EXPECT_EQ(Read(text, ordinary)->GetShapeObjectCount(), 50);
}

TEST(GeoJsonWrite, SaveThenLoadKeepsTheLayer) {
    // The first feature has a hole that turns counter-clockwise, which the writer has to reverse,
    // and the second has z. The properties bring the largest Int64, a quote and an accented
    // letter, nested JSON, a null and a boolean.
    const std::string text = Collection(
        R"({"type":"Feature","geometry":{"type":"MultiPolygon","coordinates":[
             [[[0,0],[10,0],[10,10],[0,0]],[[1,1],[2,1],[2,2],[1,1]]],
             [[[20,20],[30,20],[30,30.125],[20,20]]]]},
            "properties":{"i":9223372036854775807,"d":0.1,"s":"\u00e9\"x","j":{"a":[1,null]},"n":null,"b":true}},
           {"type":"Feature","geometry":{"type":"Polygon","coordinates":[[[0,0,12.5],[1,0,0],[1,1,0],[0,0,12.5]]]},
            "properties":{"i":-1,"d":1e-300}})",
        R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::3794"}},)");
    Core::Ptr<ShapeLayerImpl> layer = Read(text);
    ZrTesting::TempFolder folder;
    const std::string path = (folder.Path() / "out.geojson").string();
    ASSERT_TRUE(GeoJsonIOImpl().Save(path, *layer));

    Core::Ptr<ShapeLayerImpl> back = CreateShapeLayer(0);
    ASSERT_TRUE(GeoJsonIOImpl().Load(path, *back));
    ASSERT_EQ(back->GetShapeObjectCount(), 2);
    EXPECT_EQ(back->Information().SourceCrs->GetSrsId(), 3794);
    // Shapes are compared part by part, and the file may differ from the layer in nothing but the
    // direction of a ring.
    for (std::uint64_t i = 0; i < 2; ++i) {
        const auto& a = Shape(*layer, i).Parts;
        const auto& b = Shape(*back, i).Parts;
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t p = 0; p < a.size(); ++p) {
            EXPECT_EQ(a[p].Hole, b[p].Hole);
            // Written with the exterior counter-clockwise and holes clockwise.
            std::vector<Geometry::Point3<double>> ring = a[p].Points;
            // Reverses the original ring where the writer must have done so. The hole (1,1),
            // (2,1), (2,2) has a turn of 1, so false != true holds and it is reversed; the
            // exteriors turn the right way already and stay.
            if ((a[p].Hole == 0) != (RingTurn(ring) > 0))
                std::reverse(ring.begin(), ring.end());
            EXPECT_EQ(ring, b[p].Points);
        }
    }
    // The column types are compared as well as the values, since a column could come back with
    // equal texts under another type. "j" is left out here and compared below by its compact text.
    for (const char* name : {"i", "d", "s", "b", "n"}) {
        EXPECT_EQ(ColumnType(*layer, name), ColumnType(*back, name)) << name;
        for (std::uint64_t i = 0; i < 2; ++i)
            EXPECT_EQ(Value(*layer, i, name), Value(*back, i, name)) << name;
    }
    EXPECT_EQ(Value(*back, 0, "j").ToJsonDocument().GetCompactText(), R"({"a":[1,null]})");

    // The feature form: members in order, positions 3-D only for shapes with z.
    rapidjson::Document feature;
    feature.Parse(Backends::WriteFeature(Shape(*layer, 1)).c_str());
    ASSERT_TRUE(feature.IsObject());
    // The layer has no identifier and the shape no style, so neither "id" nor "style" is in the
    // list.
    const char* order[] = {"type", "geometry", "properties", "crs", "bbox"};
    std::size_t k = 0;
    for (auto member = feature.MemberBegin(); member != feature.MemberEnd(); ++member, ++k)
        EXPECT_STREQ(member->name.GetString(), order[k]);
    // Six numbers: the minimums of x, y and z, then their maximums.
    EXPECT_EQ(feature["bbox"].Size(), 6u);
    EXPECT_EQ(feature["geometry"]["coordinates"][0][0].Size(), 3u);
    EXPECT_STREQ(feature["crs"]["properties"]["name"].GetString(), "urn:ogc:def:crs:EPSG::3794");
    feature.Parse(Backends::WriteFeature(Shape(*layer, 0)).c_str());
    EXPECT_STREQ(feature["geometry"]["type"].GetString(), "MultiPolygon");
    EXPECT_EQ(feature["geometry"]["coordinates"].Size(), 2u);
    // This shape has no z and its box has four numbers, although the other shape of the same layer
    // has six: the z flag belongs to the shape.
    EXPECT_EQ(feature["bbox"].Size(), 4u);
}

// The two places are treated differently: a value that is not finite becomes null in a property,
// but makes the whole output fail in a coordinate.
TEST(GeoJsonWrite, NonFiniteNumbers) {
    Core::Ptr<ShapeLayerImpl> layer = Read(Collection(PointFeature(1, 2, R"({"d":1.5})")));
    Shape(*layer, 0).GetAttributeValue("d").Value = Data::Variant(std::nan(""));
    EXPECT_NE(Backends::WriteFeatureCollection(*layer).find(R"("d":null)"), std::string::npos);
    // Changed in memory after the load, since JSON text has no way to write infinity. The
    // exception this causes is caught inside Save, which returns false.
    Shape(*layer, 0).Parts[0].Points[0].x = std::numeric_limits<double>::infinity();
    ZrTesting::TempFolder folder;
    EXPECT_FALSE(GeoJsonIOImpl().Save((folder.Path() / "bad.geojson").string(), *layer));
}

// Bytes have no GeoJSON value: the save is refused by the column's name, the file untouched.
TEST(GeoJsonWrite, BinaryColumnFailsTheSave) {
    Core::Ptr<ShapeLayerImpl> layer = Read(Collection(PointFeature(1, 2, R"({"d":1.5})")));
    // The column is added to the layer by hand, with a type the GeoJSON reader would have no value
    // for.
    layer->AddHeaderObject("surovo", static_cast<std::int32_t>(ValueType::Array));
    ZrTesting::TempFolder folder;
    const auto path = folder.Path() / "kept.geojson";
    // Opening the file for writing would empty it, so the old text still being there at the end
    // shows that the check came first.
    std::ofstream(path) << "old";
    const std::string refusal = "The column surovo holds binary values, which GeoJSON cannot store";
    // The refusal reaches the caller as an exception, not as the false that a failed write gives.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { GeoJsonIOImpl().Save(path.string(), *layer); }), refusal);
    // The text route has to refuse too, and with the same words, although no file is involved.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Backends::WriteFeatureCollection(*layer); }), refusal);
    std::ifstream kept(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
}

// The style goes through the layer's own style record and back, so this checks both directions:
// "#ff0000" and 2.5 have to come out as they went in.
TEST(GeoJsonWrite, FeatureStyleMember) {
    Core::Ptr<ShapeLayerImpl> layer = Read(Collection(
        R"({"type":"Feature","style":{"color":"#ff0000","opacity":1,"stroke-width":2.5},
            "geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]},"properties":{"a":1}})"));
    rapidjson::Document feature;
    feature.Parse(Backends::WriteFeature(Shape(*layer, 0)).c_str());
    ASSERT_TRUE(feature.HasMember("style"));
    EXPECT_STREQ(feature["style"]["color"].GetString(), "#ff0000");
    EXPECT_EQ(feature["style"]["stroke-width"].GetDouble(), 2.5);
    // Begins at "type" and steps before each comparison, so the style is expected right after the
    // geometry and before the properties.
    auto member = feature.MemberBegin();
    EXPECT_STREQ((++member)->name.GetString(), "geometry");
    EXPECT_STREQ((++member)->name.GetString(), "style");
    EXPECT_STREQ((++member)->name.GetString(), "properties");
}

namespace {

// The log hook below is a lambda without captures and cannot reach a test's local variables, so
// the lines are kept in a static that a function hands out.
std::vector<std::string>& WarnLines() {
    static std::vector<std::string> lines;
    return lines;
}

} // namespace

TEST(GeoJsonRead, MeasuresAreDroppedWithAWarning) {
    // The static outlives the test, so lines from an earlier run in the same process have to go
    // first.
    WarnLines().clear();
    const auto previous = Platform::Logger::SetLogHook(
        [](std::int32_t level, const char*, const char*, std::int32_t, const char* message) {
            // Other levels are passed over, so ordinary log output cannot upset the count below.
            if (level == Platform::Logger::LevelWarn)
                WarnLines().push_back(message);
        });
    Core::Ptr<ShapeLayerImpl> layer = Read(Collection(
        R"({"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[0,0,1,7],[1,1,2,8]]}})"));
    // The former hook is put back before the first ASSERT, which could leave the test early and
    // keep this one installed for the tests that follow.
    Platform::Logger::SetLogHook(previous);
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    // The third number of the position is the z and is kept; the fourth is the measure that is
    // dropped.
    EXPECT_EQ(Shape(*layer, 0).Parts[0].Points[1].z, 2.0);
    // Two points carry a measure, yet one warning is expected, not one for each point.
    ASSERT_EQ(WarnLines().size(), 1u);
    EXPECT_NE(WarnLines()[0].find("The measures (M values) of the shapes are not kept"), std::string::npos);
}
