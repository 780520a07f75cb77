/*
 * Tests the ArcGIS feature service client from the text level up to real downloads. The plain URL,
 * description and page tests work on literal strings, while the fixture tests download from a
 * local test server and compare the requests it recorded. Several expected values come from a
 * second tool, Python for dates and query strings and ogrinfo for geometry, so that the client is
 * not checked only against itself. Tests that look at the request log clear it first where earlier
 * requests would disturb the comparison.
 */
#include "ArcGisTestSupport.h"

#include <Core/StringFormat.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/ObjectList.h>
#include <Data/Variant.h>
#include <Platform/Http/HttpClient.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>
#include <ZrTesting/TestCa.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <thread>

using namespace ArcGisTests;

namespace {

// An empty box makes the URL builders leave out both geometry parameters.
const FeatureBox NoBox = FeatureBox::Empty();
// Used only as text for the URL builders; no test connects to it.
const std::string LayerUrl = "http://127.0.0.1:1/arcgis/rest/services/T/FeatureServer/3/?f=json";

// Drops the host part and decodes the rest, so expectations can be written unescaped. A URL
// without "3/query" makes substr throw, which fails the test.
std::string Query(const std::string& url) { return Decode(url.substr(url.find("3/query"))); }

// A layer with the Trees fields for parsing pages directly.
std::vector<FieldDescription> TreeFields() {
    // The OBJECTID entry is needed even where a test ignores it, because ParseLayerDescription
    // refuses a layer that has no field of the OID type.
    return ParseLayerDescription(R"({"fields": [{"name": "OBJECTID", "type": "esriFieldTypeOID"},
        {"name": "NAME", "type": "esriFieldTypeString", "length": 50}, {"name": "SHAPE", "type": "esriFieldTypeGeometry"},
        {"name": "HEIGHT", "type": "esriFieldTypeDouble"}, {"name": "WHEN", "type": "esriFieldTypeDate"},
        {"name": "BIG", "type": "esriFieldTypeBigInteger"}]})")
        .Fields;
}

// Runs one page body through the parser into a fresh layer, with no request involved.
// ParseFeatures fills the layer in place and throws on a bad page, which the error tests below
// rely on.
ShapeLayer Parse(const std::string& geometryType, const std::string& body) {
    const std::vector<FieldDescription> fields = TreeFields();
    ShapeLayer layer = CreateEmptyLayer("Trees", geometryType, fields, 3794, "OBJECTID");
    ParseFeatures("Trees", fields, body, ImplOf(layer));
    return layer;
}

std::string DateText(const ::Data::Variant& value) {
    const ::Data::Interfaces::IDateTime* date = value.GetDateTime();
    // A value that is no date becomes the text "null", so a wrong type shows up as a readable
    // mismatch instead of a null dereference.
    if (date == nullptr)
        return "null";
    return Core::StringFormat("%04d-%02d-%02dT%02d:%02d:%02dZ", date->GetYear(), date->GetMonth(), date->GetDay(),
                              date->GetHour(), date->GetMinute(), date->GetSecond());
}

// Computes the expected date outside the client. Adding a timedelta to 1970 also works for times
// before it, and int() cuts toward zero: -1500 gives -1 second, hence 23:59:59 on the last day of
// 1969, where rounding down would give 23:59:58.
std::string PythonDate(std::int64_t milliseconds) {
    const auto result = ZrTesting::RunPython("import datetime,sys\n"
                                             "d = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + "
                                             "datetime.timedelta(seconds=int(int(sys.argv[1]) / 1000))\n"
                                             "print(d.strftime('%Y-%m-%dT%H:%M:%SZ'))",
                                             {std::to_string(milliseconds)});
    return result.output.substr(0, result.output.find('\n'));
}

} // namespace

// The URL builders, without a server.

TEST(ArcGisFeatureUrls, PageParametersInOrder) {
    // Zero stands for "not given" in both numbers, so {0, 0} adds no paging parameter and {5, 0}
    // adds only the offset. When both are there, the offset comes first.
    struct Case {
        std::int32_t Offset, Count;
        const char* Expected;
    } cases[] = {
        {0, 0, "3/query?where=OBJECTID>=0&f=json&outFields=*"},
        {0, 7, "3/query?where=OBJECTID>=0&f=json&outFields=*&resultRecordCount=7"},
        {5, 0, "3/query?where=OBJECTID>=0&f=json&outFields=*&resultOffset=5"},
        {5, 7, "3/query?where=OBJECTID>=0&f=json&outFields=*&resultOffset=5&resultRecordCount=7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Query(GetFeaturesUrl(NoBox, LayerUrl, "OBJECTID", {}, "", c.Offset, c.Count)), c.Expected)
            << c.Offset << "," << c.Count;
    // The count and id queries carry their own flag in place of outFields.
    EXPECT_EQ(Query(GetCountUrl(NoBox, LayerUrl, "OBJECTID", {}, "")),
              "3/query?where=OBJECTID>=0&f=json&returnCountOnly=true");
    EXPECT_EQ(Query(GetObjectIdsUrl(NoBox, LayerUrl, "OBJECTID", {}, "")),
              "3/query?where=OBJECTID>=0&f=json&returnIdsOnly=true");
    // A degenerate box is a box; an inverted one is none.
    EXPECT_EQ(Query(GetCountUrl({{1.5, -2}, {1.5, -2}}, LayerUrl, "OBJECTID", {}, "")),
              "3/query?where=OBJECTID>=0&f=json&geometryType=EsriGeometryEnvelope&geometry=1.500000,-2.000000,"
              "1.500000,-2.000000&returnCountOnly=true");
    // The minimum x of 2 exceeds the maximum x of 1, so the geometry parameters disappear.
    EXPECT_EQ(Query(GetCountUrl({{2, 0}, {1, 1}}, LayerUrl, "OBJECTID", {}, "")),
              "3/query?where=OBJECTID>=0&f=json&returnCountOnly=true");
    // With or without a trailing slash on the service URL, exactly one slash precedes the layer
    // id.
    EXPECT_EQ(GetLayerUrl("http://h/FeatureServer", "3"), "http://h/FeatureServer/3/?f=json");
    EXPECT_EQ(GetLayerUrl("http://h/FeatureServer/", "12"), "http://h/FeatureServer/12/?f=json");
    EXPECT_EQ(AppendJsonFormat(GetItemInfoUrl("http://h/FeatureServer")),
              "http://h/FeatureServer/info/iteminfo?f=json");
}

TEST(ArcGisFeatureUrls, KeptAndRewrittenParameters) {
    // An existing f parameter is rewritten where it stands, and its neighbours keep their place.
    EXPECT_EQ(AppendJsonFormat("x?f=pjson&a=1"), "x?f=json&a=1");
    // A trailing ampersand is reused, not doubled.
    EXPECT_EQ(AppendJsonFormat("x?a=1&"), "x?a=1&f=json");
    // Unlike f, an outFields that is already present keeps its value.
    EXPECT_EQ(AppendOutFields("x?outFields=NAME"), "x?outFields=NAME");
    EXPECT_EQ(AppendOutFields("x?a=1&"), "x?a=1&outFields=*");
    // Starting from an empty string gives a form body: no question mark and no leading ampersand.
    // The POST requests in PagesAndBatches have this shape.
    EXPECT_EQ(AppendObjectIds(AppendJsonFormat(""), {}), "f=json&objectIds=");
    EXPECT_EQ(AppendOutFields(AppendObjectIds(AppendJsonFormat(""), {3, 7, 12})),
              "f=json&objectIds=3%2C7%2C12&outFields=*");
    // The layer URL already carries paging values. They win over the arguments 5 and 7 below,
    // because a parameter that is present is not written a second time.
    const std::string layer = "http://h/3/?f=json&resultOffset=9&resultRecordCount=4&returnCountOnly=false";
    EXPECT_EQ(Decode(GetFeaturesUrl(NoBox, layer, "OBJECTID", {}, "", 5, 7)),
              "http://h/3/query?where=OBJECTID>=0&f=json&resultOffset=9&resultRecordCount=4&returnCountOnly=false&"
              "outFields=*");
    // The same rule holds for the count flag, which keeps the value false from the layer URL.
    EXPECT_EQ(Decode(GetCountUrl(NoBox, layer, "OBJECTID", {}, "")),
              "http://h/3/query?where=OBJECTID>=0&f=json&resultOffset=9&resultRecordCount=4&returnCountOnly=false");
}

TEST(ArcGisFeatureUrls, FilterValuesCannotAddParameters) {
    const std::string url = GetCountUrl(NoBox, LayerUrl, "OBJECTID", {{"NAME", "a&b=c d'e#%"}}, "en-US");
    // Left undecoded on purpose: only in the raw text can a separator be told from an escaped
    // ampersand inside the value.
    const std::string query = url.substr(url.find('?') + 1);
    // Exactly three parameters, and the value whole inside the first.
    EXPECT_EQ(std::count(query.begin(), query.end(), '&'), 2) << query;
    EXPECT_EQ(query.find_first_of(" '#"), std::string::npos);
    // The apostrophe is doubled so that it stays inside the SQL literal. The first percent sign
    // belongs to the value, the second is the wildcard that makes the LIKE a prefix match.
    EXPECT_EQ(Decode(query.substr(0, query.find('&'))),
              "where=OBJECTID>=0 AND CAST(NAME AS CHAR(25)) LIKE 'a&b=c d''e#%%'");
    // Columns and ids are identifiers; a layer id is a number.
    for (const char* column : {"NAME)", "N AME", "1NAME", "", "NAME;--"})
        EXPECT_THROW(GetCountUrl(NoBox, LayerUrl, "OBJECTID", {{column, "x"}}, ""), std::runtime_error) << column;
    // The id attribute is written into the where clause as a bare name, so it must pass the same
    // identifier check as a filter column.
    EXPECT_THROW(GetCountUrl(NoBox, LayerUrl, "OBJECTID>0 OR 1", {}, ""), std::runtime_error);
    // The id becomes a path segment, so anything but digits is refused, even a single trailing
    // blank.
    for (const char* id : {"3/../4", "3?x=1", "", "-1", "3 "})
        EXPECT_THROW(GetLayerUrl("http://h/FeatureServer", id), std::runtime_error) << id;
    const double infinity = std::numeric_limits<double>::infinity();
    // This box is not inverted, so it is used, but infinity cannot be written as a coordinate and
    // the builder throws.
    EXPECT_THROW(GetCountUrl({{-infinity, 0}, {infinity, 1}}, LayerUrl, "OBJECTID", {}, ""), std::runtime_error);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN corner does not throw: the box counts as none, just like an inverted one.
    EXPECT_EQ(Query(GetCountUrl({{nan, 0}, {1, 1}}, LayerUrl, "OBJECTID", {}, "")),
              "3/query?where=OBJECTID>=0&f=json&returnCountOnly=true");
}

TEST(ArcGisFeatureUrls, ValuesStayAsWrittenUnderAnyLocale) {
    // An unknown LANG once threw "bad locale name"; a decimal point once became a comma.
    const char* previous = std::getenv("LANG");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("LANG", "xx_YY.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    // The coordinates must keep a decimal point although the culture sl-SI writes a comma, and the
    // dots inside the filter value must come through untouched.
    const std::string url = GetCountUrl({{0.5, 1}, {2, 3}}, LayerUrl, "OBJECTID", {{"NAME", "St. Peter 1.5"}}, "sl-SI");
    EXPECT_EQ(Query(url), "3/query?where=OBJECTID>=0 AND CAST(NAME AS CHAR(25)) LIKE 'St. Peter 1.5%'&f=json&"
                          "geometryType=EsriGeometryEnvelope&geometry=0.500000,1.000000,2.000000,3.000000&"
                          "returnCountOnly=true");
    // Locale and environment belong to the whole process, so both are put back for the tests that
    // run later.
    std::setlocale(LC_ALL, "C");
    // A variable that was not set before is removed, since setting it to an empty text would not
    // be the same state.
    if (previous != nullptr)
        setenv("LANG", saved.c_str(), 1);
    else
        unsetenv("LANG");
}

// Descriptions and the schema.

TEST(ArcGisDescriptions, LayerDescriptionAndSchema) {
    // The literal mixes notations on purpose: a numeric id, a visibility given as the text "1",
    // two reference system codes, and a domain with both a number and a text as code.
    const LayerDescription description = ParseLayerDescription(R"({
        "id": 3, "name": "Trees", "description": "d", "defaultVisibility": "1", "geometryType": "esriGeometryPolygon",
        "sourceSpatialReference": {"wkid": 102100, "latestWkid": 3857},
        "drawingInfo": {"renderer": {"type": "simple", "defaultSymbol": {"type": "esriSFS"}}},
        "advancedQueryCapabilities": {"supportsPagination": true}, "maxRecordCount": 1000,
        "extent": {"xmin": 1.5, "ymin": 2, "xmax": 3.5, "ymax": 4.5},
        "fields": [{"name": "OBJECTID", "type": "esriFieldTypeOID", "alias": "Id"},
                   {"name": "NAME", "type": "esriFieldTypeString", "length": 50,
                    "domain": {"name": "Names", "codedValues": [{"name": "Oak", "code": 1}, {"name": "Ash", "code": "A"}]}},
                   {"name": "SHAPE", "type": "esriFieldTypeGeometry"}, {"name": "HEIGHT", "type": "esriFieldTypeDouble"},
                   {"name": "G", "type": "esriFieldTypeGUID"}, {"name": "WHEN", "type": "esriFieldTypeDate"},
                   {"name": "OK", "type": "esriFieldTypeBoolean"}, {"name": "S", "type": "esriFieldTypeSingle"},
                   {"name": "SMALL", "type": "esriFieldTypeSmallInteger"}]})");
    // The JSON number 3 is kept as text.
    EXPECT_EQ(description.Id, "3");
    EXPECT_EQ(description.IdAttribute, "OBJECTID");
    EXPECT_TRUE(description.DefaultVisibility);
    EXPECT_TRUE(description.SupportsPagination);
    EXPECT_EQ(description.MaxRecordCount, 1000);
    EXPECT_EQ(description.Wkid, 102100);
    // Wkid keeps the code as sent, while EpsgCode prefers latestWkid when there is one.
    EXPECT_EQ(description.EpsgCode(), 3857);
    EXPECT_EQ(description.RendererType, "simple");
    EXPECT_EQ(description.DefaultSymbolType, "esriSFS");
    EXPECT_EQ(description.Extent, (FeatureBox{{1.5, 2}, {3.5, 4.5}}));
    // The description keeps every field, including SHAPE and G, which the attribute schema below
    // leaves out.
    ASSERT_EQ(description.Fields.size(), 9u);
    EXPECT_EQ(description.Fields[1].CodedValueNames, (std::vector<std::string>{"Oak", "Ash"}));
    // Names and codes run in parallel by index. A numeric code is turned into text with six
    // decimals, so 1 becomes "1.000000", while "A" stays as it is.
    EXPECT_EQ(description.Fields[1].CodedValueCodes, (std::vector<std::string>{"1.000000", "A"}));

    const Core::Ptr<::Data::Interfaces::ISchema> schema = CreateAttributeSchema(description.Fields);
    Core::Ptr<::Data::Interfaces::IObjectList> names;
    ASSERT_TRUE(schema->GetColumnNames(names.GetAddressOf(), nullptr));
    // Nine fields give seven columns, in their old order: the geometry field and the GUID field
    // have no column.
    EXPECT_EQ(::Data::ObjectList(names).ToStringVector(),
              (std::vector<std::string>{"OBJECTID", "NAME", "HEIGHT", "WHEN", "OK", "S", "SMALL"}));
    using VT = ::Data::Structures::ValueType;
    const auto type = [&](const char* name) { return static_cast<VT>(schema->GetType(name, nullptr)); };
    // Reads a column's default and reports a failed lookup without ending the test.
    const auto fallback = [&](const char* name) {
        ::Data::Variant value;
        EXPECT_TRUE(schema->GetDefaultValue(name, &value, nullptr));
        return value;
    };
    EXPECT_EQ(type("OBJECTID"), VT::Int64);
    EXPECT_EQ(fallback("OBJECTID"), ::Data::Variant(std::int64_t{0}));
    EXPECT_EQ(type("NAME"), VT::String);
    // The width is taken from the field's length entry.
    EXPECT_EQ(schema->GetWidth("NAME", nullptr), 50);
    EXPECT_EQ(fallback("NAME").GetString(), "");
    EXPECT_EQ(type("HEIGHT"), VT::Double);
    // The default of a double column is -1, not 0 as for the integer id.
    EXPECT_EQ(fallback("HEIGHT"), ::Data::Variant(-1.0));
    EXPECT_EQ(type("WHEN"), VT::DateTime);
    EXPECT_EQ(DateText(fallback("WHEN")), "1970-01-01T00:00:00Z");
    EXPECT_EQ(type("OK"), VT::Bool);
    // Narrow types are widened: a single is stored as Double and a small integer as Int64.
    EXPECT_EQ(type("S"), VT::Double);
    EXPECT_EQ(type("SMALL"), VT::Int64);

    ShapeLayer layer = CreateEmptyLayer("Trees", "esriGeometryPolygon", description.Fields, 3794, "OBJECTID");
    EXPECT_STREQ(ImplOf(layer).GetName(), "Trees");
    EXPECT_STREQ(ImplOf(layer).GetIdentifierName(), "OBJECTID");
    // The geometry field must not turn up as an attribute of the layer either.
    EXPECT_EQ(ImplOf(layer).Information().Attributes.FindAttribute("SHAPE"), nullptr);
    EXPECT_NE(ImplOf(layer).Information().Attributes.FindAttribute("HEIGHT"), nullptr);
    ASSERT_TRUE(layer->GetSourceCrs() != nullptr);
}

TEST(ArcGisDescriptions, GeometryCodesAndReferenceSystems) {
    const std::vector<FieldDescription> fields = TreeFields();
    // Point and multipoint share code 1. An envelope or an empty name is not refused but gives
    // code 0.
    const std::pair<const char*, std::int32_t> cases[] = {{"esriGeometryPoint", 1},    {"esriGeometryMultipoint", 1},
                                                          {"esriGeometryPolyline", 2}, {"esriGeometryPolygon", 3},
                                                          {"esriGeometryEnvelope", 0}, {"", 0}};
    for (const auto& [name, code] : cases)
        EXPECT_EQ(ImplOf(CreateEmptyLayer("L", name, fields, 3794, "OBJECTID")).GetBaseGeometryType(), code) << name;
    // 102100 is Esri's own number for Web Mercator, whose EPSG code is 3857. Other codes, such as
    // 3794, are looked up as they are.
    EXPECT_EQ(CrsOfCode(102100)->GetSrsId(), 3857);
    EXPECT_EQ(CrsOfCode(3794)->GetSrsId(), 3794);
    EXPECT_TRUE(CrsOfCode(0).IsEmpty());
    EXPECT_TRUE(CrsOfCode(987654).IsEmpty());
    // An unknown code does not stop the layer from being created; it only has no source reference
    // system.
    EXPECT_TRUE(CreateEmptyLayer("L", "esriGeometryPoint", fields, 987654, "OBJECTID")->GetSourceCrs() == nullptr);
    // With LatestWkid unset, EpsgCode falls back to Wkid and translates it; once LatestWkid is
    // set, it takes precedence.
    LayerDescription description;
    description.Wkid = 102100;
    EXPECT_EQ(description.EpsgCode(), 3857);
    description.LatestWkid = 3794;
    EXPECT_EQ(description.EpsgCode(), 3794);
}

TEST(ArcGisDescriptions, Refusals) {
    // Without a field of type esriFieldTypeOID there is nothing to query or page by, so the whole
    // description is refused.
    ZR_EXPECT_THROW_MESSAGE(ParseLayerDescription(R"({"fields": [{"name": "A", "type": "esriFieldTypeString"}]})"),
                            "Fatal: Id attribute not found!");
    ZR_EXPECT_THROW_MESSAGE(ParseLayerDescription("{\"fields\": ["), "Invalid json content!");
    // The brackets balance, so only the depth is wrong. The parser must report this as an error
    // rather than exhaust the stack.
    ZR_EXPECT_THROW_MESSAGE(ParseLayerDescription(std::string(100000, '[') + std::string(100000, ']')),
                            "Invalid json content!");
    // Values of other types than the document's are passed over, never asserted.
    const LayerDescription odd = ParseLayerDescription(
        R"({"id": [1], "name": 5, "maxRecordCount": "9", "sourceSpatialReference": {"wkid": 1.5},
            "drawingInfo": 3, "advancedQueryCapabilities": [], "fields": [{"name": "OBJECTID", "type": "esriFieldTypeOID",
            "length": "x", "domain": {"codedValues": [1, {"code": null}]}}, 7]})");
    EXPECT_EQ(odd.Id, "");
    // The text "9" is not converted to a number here, and neither is the fraction 1.5 for wkid
    // below; both fall back to 0.
    EXPECT_EQ(odd.MaxRecordCount, 0);
    EXPECT_EQ(odd.Wkid, 0);
    EXPECT_FALSE(odd.SupportsPagination);
    // The bare 7 in the field list still takes up an entry, so positions match those in the
    // document.
    EXPECT_EQ(odd.Fields.size(), 2u);
}

// Pages parsed directly.

TEST(ArcGisFeaturePages, GeometriesAndValues) {
    // The first feature has z values and a second ring, the second has a time before 1970 and an
    // integer too large for 64 signed bits, and the third has attributes of the wrong type and no
    // rings.
    ShapeLayer layer = Parse("esriGeometryPolygon", R"({"features": [
        {"attributes": {"OBJECTID": 1, "NAME": "Oak", "HEIGHT": 12.5, "WHEN": 86400000, "BIG": 5000000000},
         "geometry": {"hasZ": true, "rings": [[[0,0,1],[10,0,2],[10,10,3],[0,0,1]], [[2,2,5],[3,2,5],[3,3,5],[2,2,5]]]}},
        {"attributes": {"OBJECTID": 2, "WHEN": -1500, "NAME": null, "BIG": 18446744073709551615},
         "geometry": {"rings": [[[0,0,9],[1,0,9],[1,1,9],[0,0,9]]]}},
        {"attributes": [1, 2], "geometry": {"rings": []}}]})");
    ShapeLayerImpl& impl = ImplOf(layer);
    // The odd third feature is kept, too: wrong attributes and an empty ring list do not drop it.
    ASSERT_EQ(impl.GetShapeObjectCount(), 3);
    ShapeObjectImpl* first = impl.GetShapeObjectAt(std::uint64_t{0});
    EXPECT_EQ(first->GetExtras().Name, "Object");
    ASSERT_EQ(first->Parts.size(), 2u);
    // Both rings turn the same way round, so the hole mark cannot depend on the inner ring running
    // against the outer one.
    EXPECT_EQ(first->Parts[1].Hole, 1);
    EXPECT_EQ(first->Parts[0].Points[2].z, 3);
    // Five billion does not fit into 32 bits, so a narrower step on the way would show here.
    EXPECT_EQ(first->GetAttributeValue("BIG").Value, ::Data::Variant(std::int64_t{5000000000}));
    // 86400000 milliseconds are exactly one day, giving 1970-01-02.
    EXPECT_EQ(DateText(first->GetAttributeValue("WHEN").Value), PythonDate(86400000));
    ShapeObjectImpl* second = impl.GetShapeObjectAt(std::uint64_t{1});
    EXPECT_EQ(second->Parts[0].Points[0].z, 0); // no hasZ: z is 0
    EXPECT_EQ(DateText(second->GetAttributeValue("WHEN").Value), PythonDate(-1500));
    // The literal is checked as well, so that Python and the client cannot agree on a wrong
    // second.
    EXPECT_EQ(DateText(second->GetAttributeValue("WHEN").Value), "1969-12-31T23:59:59Z");
    // An empty ring list gives an object without parts.
    EXPECT_TRUE(impl.GetShapeObjectAt(std::uint64_t{2})->Parts.empty());

    // Of these four features two remain: one with null coordinates and one with an empty geometry
    // hold no point and are left out.
    ShapeLayer points = Parse("esriGeometryPoint", R"({"features": [{"geometry": {"x": 10.5, "y": 20}},
        {"geometry": {"points": [[1, 2], [3, 4]]}}, {"geometry": {"x": null, "y": null}}, {"geometry": {}}]})");
    ShapeLayerImpl& pointImpl = ImplOf(points);
    ASSERT_EQ(pointImpl.GetShapeObjectCount(), 2);
    EXPECT_EQ(pointImpl.GetShapeObjectAt(std::uint64_t{0})->Parts[0].Points[0],
              (Geometry::Point3<double>{10.5, 20, 0}));
    // Point objects get no name, whereas polygons are called "Object" and lines "Line".
    EXPECT_EQ(pointImpl.GetShapeObjectAt(std::uint64_t{0})->GetExtras().Name, "");
    // Each entry of points becomes a part of its own.
    EXPECT_EQ(pointImpl.GetShapeObjectAt(std::uint64_t{1})->Parts.size(), 2u);

    ShapeLayer lines = Parse("esriGeometryPolyline",
                             R"({"features": [{"geometry": {"hasZ": 1, "paths": [[[0, 0, 4], [1, 1, 5]]]}}]})");
    EXPECT_EQ(ImplOf(lines).GetShapeObjectAt(std::uint64_t{0})->GetExtras().Name, "Line");
    EXPECT_EQ(ImplOf(lines).GetShapeObjectAt(std::uint64_t{0})->Parts[0].Points[1].z,
              0); // paths take only a boolean hasZ
}

TEST(ArcGisFeaturePages, BadPagesFailCleanly) {
    ZrTesting::LogCapture log;
    // Each body breaks one thing, and the message tells which check caught it. A coordinate of one
    // number is too short, a text is no number, and 1e999 overflows a double, so it is reported
    // like cut-off JSON.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"count": 1})", "Key features does not exist!"},
        {R"({"features": {}})", "Key features does not exist!"},
        {R"({"features": [{"attributes": {}}]})", "Key geometry does not exist!"},
        {R"({"features": [{"geometry": {"rings": [[["a", 1]]]}}]})", "ArcGIS JSON: 'rings' must be a number"},
        {R"({"features": [{"geometry": {"rings": [[[1]]]}}]})", "ArcGIS JSON: 'rings' must be an array of coordinates"},
        {R"({"features": [{"geometry": {"rings": {"a": 1}}}]})", "ArcGIS JSON: 'rings' must be an array"},
        {R"({"features": [{"geometry": {"x": "1", "y": 2}}]})", "ArcGIS JSON: 'x' must be a number"},
        {R"({"features": [{"geometry": {"x": 1e999, "y": 2}}]})", "Json content is not valid!"},
        {"{\"features\": [", "Json content is not valid!"},
    };
    for (const auto& [body, message] : cases)
        EXPECT_EQ(ZrTesting::ErrorOf([&] { Parse("esriGeometryPolygon", body); }), message) << body;
    // The text is well formed and the brackets close, so it is the nesting of 600 levels that is
    // refused.
    const std::string deep =
        "{\"features\": [{\"geometry\": {\"rings\": " + std::string(600, '[') + std::string(600, ']') + "}}]}";
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Parse("esriGeometryPolygon", deep); }), "Json content is not valid!");

    // A feature without a geometry is left out with a warning.
    ZrTesting::LogCapture::Clear();
    // A geometry of null costs only its own feature, while the absent geometry key in the cases
    // above fails the whole page.
    ShapeLayer layer = Parse("esriGeometryPoint", R"({"features": [{"attributes": {"OBJECTID": 1}, "geometry": null},
        {"attributes": {"OBJECTID": 2}, "geometry": {"x": 1, "y": 1}}]})");
    EXPECT_EQ(ImplOf(layer).GetShapeObjectCount(), 1);
    // The number in the warning is the position in the page, counted from 0, not the OBJECTID,
    // which is 1 here.
    EXPECT_EQ(ZrTesting::LogCapture::CountStarting(Platform::Logger::LevelWarn, "ArcGis: feature 0 of layer Trees"),
              1u);
}

// Against service T of the stand-in.

class ArcGisService : public ArcGisT {};

TEST_F(ArcGisService, WholeLayerDownloadSendsOneTokenEach) {
    // Leaves only the requests of this test in the log, which is compared as a whole below.
    Clear();
    auto service = impl::ArcGISFeaturesImpl::Create(Service(), ArcGisToken("T0K"));
    EXPECT_EQ(service->GetItemInfo().Culture, "sl-SI");
    LayerContainer container = service->GetLayer("Trees");
    EXPECT_EQ(container.GetDescription().FeatureCount, 2500);
    EXPECT_EQ(container.GetDescription().LayerUrl, Service() + "/3/?f=json");
    ShapeLayer layer = container.GetLayer(NoBox, {}, {});
    EXPECT_EQ(ImplOf(layer).GetShapeObjectCount(), 2500);
    const std::string count = "GET /3/query?where=OBJECTID>=0&f=json&returnCountOnly=true";
    const std::string page = "GET /3/query?where=OBJECTID>=0&f=json&outFields=*";
    // The count is asked twice: once to fill FeatureCount and once by the download itself. The
    // 2500 features then take three pages of 1000 at offsets 0, 1000 and 2000. Offset 0 is not
    // written, and the last page still asks for 1000.
    EXPECT_EQ(Log(), (std::vector<std::string>{"GET /?f=json", "GET /info/iteminfo?f=json", "GET /3/?f=json", count,
                                               count, page + "&resultRecordCount=1000",
                                               page + "&resultOffset=1000&resultRecordCount=1000",
                                               page + "&resultOffset=2000&resultRecordCount=1000"}));
    // The token must accompany the description requests as well as the pages.
    for (const ArcGisTestServer::Request& request : Requests())
        EXPECT_EQ(request.Authorization, "Bearer T0K") << request.Path;

    // A second GetLayer asks nothing; copies share the description.
    Clear();
    LayerContainer again = service->GetLayer("Trees");
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(again.GetDescription().FeatureCount, 2500);
    // The first layer of a name wins: layer 3, not the later 23.
    EXPECT_EQ(again.GetDescription().Id, "3");
}

TEST_F(ArcGisService, FilterAndBoxAsPythonReadsThem) {
    LayerContainer container = Container("Trees");
    const FeatureBox box{{500000, 100000}, {501000, 101000}};
    // The value holds an apostrophe and an ampersand, the two characters that would end the SQL
    // literal or the URL parameter early.
    ShapeLayer layer = container.GetLayer(box, {{"NAME", "O'Neil & Co"}}, {});
    const std::vector<ArcGisTestServer::Request> requests = Requests();
    // Guards the access to the first request, which is the count; at least one page must follow
    // it.
    ASSERT_GE(requests.size(), 2u);
    // Python splits the raw path independently of the Decode helper. parse_qs collects the values
    // of each name in a list, so a parameter sent twice would show as two entries, and blank ones
    // are kept.
    const auto parsed =
        ZrTesting::RunPython("import json,sys,urllib.parse\n"
                             "q = urllib.parse.urlsplit(sys.argv[1]).query\n"
                             "print(json.dumps(urllib.parse.parse_qs(q, keep_blank_values=True), sort_keys=True))",
                             {requests[0].Path});
    EXPECT_EQ(parsed.output,
              "{\"f\": [\"json\"], \"geometry\": [\"500000.000000,100000.000000,501000.000000,"
              "101000.000000\"], \"geometryType\": [\"EsriGeometryEnvelope\"], \"returnCountOnly\": "
              "[\"true\"], \"where\": [\"OBJECTID>=0 AND CAST(NAME AS CHAR(25)) LIKE 'O''Neil & Co%'\"]}\n");
    // The server's own prefix match picked the named trees of the box.
    const std::int32_t count = ImplOf(layer).GetShapeObjectCount();
    // Without this an empty result would pass the loop below unchecked.
    EXPECT_GT(count, 0);
    // rfind from position 0 can only match at the start, so a result of 0 means that the name
    // begins with the filter value.
    for (std::int32_t i = 0; i < count; ++i)
        EXPECT_EQ(ImplOf(layer)
                      .GetShapeObjectAt(static_cast<std::uint64_t>(i))
                      ->GetAttributeValue("NAME")
                      .Value.GetString()
                      .rfind("O'Neil & Co", 0),
                  0u);
    // A filter column that is not a field sends nothing.
    Clear();
    // HEIGHTS differs from the real field HEIGHT by one letter. The name is checked against the
    // layer's fields before the count is asked.
    EXPECT_THROW(container.GetLayer(box, {{"HEIGHTS", "1"}}, {}), std::runtime_error);
    EXPECT_TRUE(Log().empty());
}

TEST_F(ArcGisService, OnlyFeatureLayersWithGeometry) {
    ZrTesting::LogCapture log;
    auto service = impl::ArcGISFeaturesImpl::Create(Service(), {});
    // The warning appears when the service is opened, before any layer is requested by name.
    EXPECT_EQ(ZrTesting::LogCapture::CountStarting(Platform::Logger::LevelWarn, "ArcGis: layer Curvy"), 1u);
    // Layers that were passed over and a name the service does not have give the same error.
    for (const char* name : {"Stands", "Owners", "Plain", "Curvy", "Nothing"})
        ZR_EXPECT_THROW_MESSAGE(service->GetLayer(name), "Layer Information not found!");
    // Secured passes that lookup and fails later, when the answer to its count request holds no
    // count.
    ZR_EXPECT_THROW_MESSAGE(service->GetLayer("Secured"), "Key count does not exist!");
    // Here the service itself does not answer properly, so Create already throws.
    ZR_EXPECT_THROW_MESSAGE(
        impl::ArcGISFeaturesImpl::Create(s_server->Base() + "/arcgis/rest/services/X/FeatureServer", {}),
        "ArcGisFeatures: Response not ok");
}

TEST_F(ArcGisService, PagesAndBatches) {
    {
        LayerContainer grid = Container("Grid");
        // The last argument is offset and count, so this asks for the first 1500 objects.
        ShapeLayer layer = grid.GetLayer(NoBox, {}, {0, 1500});
        EXPECT_EQ(ImplOf(layer).GetShapeObjectCount(), 1500);
        const std::string page = "GET /8/query?where=OBJECTID>=0&f=json&outFields=*";
        // The log starts with the download's own count. The wanted 1500 are split at the server's
        // limit of 1000, and the second page asks for only the 500 that remain.
        EXPECT_EQ(Log(), (std::vector<std::string>{"GET /8/query?where=OBJECTID>=0&f=json&returnCountOnly=true",
                                                   page + "&resultRecordCount=1000",
                                                   page + "&resultOffset=1000&resultRecordCount=500"}));
    }
    {
        LayerContainer web = Container("Web");
        // A range outside the layer is an error, not an empty or shortened result.
        ZR_EXPECT_THROW_MESSAGE(web.GetLayer(NoBox, {}, {100, 50}),
                                "Pagination exceeds object count limit on the server!");
        EXPECT_THROW(web.GetLayer(NoBox, {}, {-1, 5}), std::runtime_error);
        EXPECT_EQ(ImplOf(web.GetLayer(NoBox, {}, {0, 1})).GetShapeObjectCount(), 1);
        // A layer with a Web Mercator code arrives with the EPSG number 3857.
        EXPECT_EQ(ImplOf(web.GetLayer(NoBox, {}, {})).GetSourceCrs()->GetSrsId(), 3857);
    }
    {
        LayerContainer poles = Container("Poles");
        ShapeLayer layer = poles.GetLayer(NoBox, {}, {});
        EXPECT_EQ(ImplOf(layer).GetShapeObjectCount(), 4);
        std::vector<std::string> posts;
        // This layer is fetched by object ids. Only the POST requests are collected, with the body
        // left encoded, so the commas between the ids show as %2C.
        for (const ArcGisTestServer::Request& request : Requests())
            if (request.Method == "POST")
                posts.push_back(Decode(request.Path.substr(TPath.size())) + " " + request.Body);
        // Four ids are sent in two batches of two, in ascending order.
        EXPECT_EQ(posts, (std::vector<std::string>{"/4/query f=json&objectIds=5%2C9&outFields=*",
                                                   "/4/query f=json&objectIds=13%2C21&outFields=*"}));
        // A filter matching nothing: no ids asked.
        Clear();
        EXPECT_EQ(ImplOf(poles.GetLayer(NoBox, {{"TAG", "none"}}, {})).GetShapeObjectCount(), 0);
        // The single request is the one that finds there is nothing to fetch.
        EXPECT_EQ(Log().size(), 1u);
    }
    {
        // An empty result still is a complete layer: the identifier and the attributes come from
        // the description, not from any feature.
        ShapeLayer layer = Container("Nulls").GetLayer(NoBox, {}, {});
        EXPECT_EQ(ImplOf(layer).GetShapeObjectCount(), 0);
        EXPECT_STREQ(ImplOf(layer).GetIdentifierName(), "OBJECTID");
        EXPECT_NE(ImplOf(layer).Information().Attributes.FindAttribute("TAG"), nullptr);
    }
    {
        // No maxRecordCount: one request for everything.
        ShapeLayer layer = Container("Hedges").GetLayer(NoBox, {}, {});
        EXPECT_EQ(ImplOf(layer).GetShapeObjectCount(), 7);
        // With no page size known, the request carries neither an offset nor a record count.
        EXPECT_EQ(Log().back(), "GET /5/query?where=OBJECTID>=0&f=json&outFields=*");
    }
    {
        // Must exist before the download, which is what writes the warning.
        ZrTesting::LogCapture log;
        ShapeLayer layer = Container("Loose").GetLayer(NoBox, {}, {});
        EXPECT_EQ(ImplOf(layer).GetShapeObjectCount(), 1);
        EXPECT_EQ(ZrTesting::LogCapture::CountStarting(Platform::Logger::LevelWarn, "ArcGis: feature 0 of layer Loose"),
                  1u);
    }
}

TEST_F(ArcGisService, PageMatchesOgrinfo) {
    // ogrinfo is an optional tool, so its absence skips the comparison instead of failing it.
    if (access("/usr/bin/ogrinfo", X_OK) != 0)
        GTEST_SKIP() << "ogrinfo missing";
    LayerContainer container = Container("Rings");
    ShapeLayer layer = container.GetLayer(NoBox, {}, {});
    ASSERT_EQ(ImplOf(layer).GetShapeObjectCount(), 1);
    ShapeObjectImpl* shape = ImplOf(layer).GetShapeObjectAt(std::uint64_t{0});
    // Writes the downloaded parts in ogrinfo's own notation, so that the two can be compared as
    // plain text.
    std::string wkt = "POLYGON Z (";
    for (std::size_t p = 0; p < shape->Parts.size(); ++p) {
        wkt += p > 0 ? ",(" : "(";
        for (std::size_t i = 0; i < shape->Parts[p].Points.size(); ++i) {
            const auto& point = shape->Parts[p].Points[i];
            // %.15g drops trailing zeros, so 10.0 is written as 10, the form the expected text
            // uses.
            wkt += Core::StringFormat("%s%.15g %.15g %.15g", i > 0 ? "," : "", point.x, point.y, point.z);
        }
        wkt += ")";
    }
    wkt += ")";

    // The same page is fetched once more as raw JSON, because ogrinfo needs the server's text and
    // not the parsed layer. Offset and count 0 keep paging parameters out of the URL.
    const std::string page =
        HttpGet(GetFeaturesUrl(NoBox, container.GetDescription().LayerUrl, "OBJECTID", {}, "", 0, 0),
                Platform::Network::Http::HttpClient::Create(Service(), "zrhttp/2").GetInterface(), {});
    // Has to live until ogrinfo has read the file inside it.
    ZrTesting::TempFolder folder;
    const std::string file = (folder.Path() / "page.json").string();
    // The temporary stream is closed at the end of this statement, so the page is completely
    // written before ogrinfo starts.
    std::ofstream(file) << page;
    const auto ogr = ZrTesting::RunCommand({"/usr/bin/ogrinfo", "-ro", "-al", file});
    ASSERT_EQ(ogr.status, 0) << ogr.output;
    std::string ogrWkt;
    double ogrBig = 0;
    std::istringstream lines(ogr.output);
    for (std::string line; std::getline(lines, line);) {
        // Lines are indented in the output, so the blanks are skipped first; 9 is the length of
        // "POLYGON Z".
        const std::size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && line.compare(start, 9, "POLYGON Z") == 0)
            ogrWkt = line.substr(start);
        // The label "BIG (Real) = " is 13 characters long, and the number starts right after it.
        if (const std::size_t at = line.find("BIG (Real) = "); at != std::string::npos)
            ogrBig = std::stod(line.substr(at + 13));
    }
    EXPECT_EQ(wkt, ogrWkt);
    // The fixed text catches the case where both sides went wrong alike or ogrinfo printed no
    // geometry.
    EXPECT_EQ(wkt, "POLYGON Z ((0 0 1,10 0 2,10 10 3,0 0 1),(2 2 5,3 2 5,3 3 5,2 2 5))");
    EXPECT_EQ(shape->GetAttributeValue("BIG").Value.ToDouble(), ogrBig);
    // This is 2 to the power of 40: too large for 32 bits, yet exact in a double. ogrBig starts at
    // 0, so an output without the BIG line fails here.
    EXPECT_EQ(ogrBig, 1099511627776.0);
    EXPECT_EQ(DateText(shape->GetAttributeValue("WHEN").Value), PythonDate(86400000));
    EXPECT_EQ(DateText(shape->GetAttributeValue("WHEN").Value), "1970-01-02T00:00:00Z");
}

TEST_F(ArcGisService, AsyncDownloadsRunOnOneWorkerWithTheirOwnCopy) {
    // Held in an optional so that the container can be destroyed while its download may still be
    // running.
    std::optional<LayerContainer> grid = Container("Grid");
    LayerContainer poles = Container("Poles");
    auto first = grid->GetLayerAsync(NoBox, {}, {0, 10});
    auto second = poles.GetLayerAsync(NoBox, {}, {});
    grid.reset(); // the task holds its own copy
    // Waiting is bounded, so a stuck worker fails the test rather than hanging it. ASSERT is used
    // because the values below exist only once the tasks are done.
    ASSERT_TRUE(first.Wait(60000));
    ASSERT_TRUE(second.Wait(60000));
    const Core::Ptr<ZR::Interfaces::IShapeLayer> a = first.GetValue();
    const Core::Ptr<ZR::Interfaces::IShapeLayer> b = second.GetValue();
    EXPECT_NE(a.GetRaw(), b.GetRaw());
    // The range {0, 10} was passed on with the task, although its container is gone by now.
    EXPECT_EQ(a->GetShapeObjectCount(), 10);
    EXPECT_EQ(b->GetShapeObjectCount(), 4);
    // A bad filter column does not throw from the asynchronous call; the error arrives as a failed
    // task.
    auto failing = poles.GetLayerAsync(NoBox, {{"NOPE", "x"}}, {});
    ASSERT_TRUE(failing.Wait(60000));
    EXPECT_TRUE(failing.IsFailed());
}

// The token.

TEST_F(ArcGisService, TokenStaysOnItsServerAndOutOfTheLog) {
    ZrTesting::LogCapture log;
    Clear();
    // The Moved service answers with a redirect to the same port on another loopback address.
    const std::string moved = s_server->Base() + "/arcgis/rest/services/Moved/FeatureServer";
    auto service = impl::ArcGISFeaturesImpl::Create(moved, ArcGisToken("T0K-secret"));
    const std::vector<ArcGisTestServer::Request> requests = Requests();
    // Both the first request and the redirected one are needed for the checks by index below.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].Address, "127.0.0.1");
    EXPECT_EQ(requests[0].Authorization, "Bearer T0K-secret");
    EXPECT_EQ(requests[1].Address, "127.0.0.2");
    EXPECT_EQ(requests[1].Path, TPath + "/?f=json");
    // The test server records "-" for a request without an Authorization header. The redirect is
    // followed, but the token is left behind because the host has changed.
    EXPECT_EQ(requests[1].Authorization, "-");
    EXPECT_FALSE(ZrTesting::LogCapture::Contains("T0K-secret"));

    // Plain http to another host is refused before anything is sent.
    EXPECT_EQ(ZrTesting::ErrorOf([] {
                  // The .invalid domain never resolves, so getting the message about https shows
                  // that the check comes before any lookup.
                  impl::ArcGISFeaturesImpl::Create("http://example.invalid/arcgis/rest/services/T/FeatureServer",
                                                   ArcGisToken("T0K"));
              }),
              "A bearer token is sent only over https");
    // A URL of another server than the client's is refused too.
    const auto client = Platform::Network::Http::HttpClient::Create(Service(), "zrhttp/2").GetInterface();
    EXPECT_EQ(ZrTesting::ErrorOf(
                  [&] { HttpGet("http://127.0.0.2:" + std::to_string(s_server->Port()) + TPath, client, {}); }),
              "The URL names another server than the service's");
    // This short text is also the start of the longer token used above, so one search covers both.
    EXPECT_FALSE(ZrTesting::LogCapture::Contains("T0K"));
}

TEST(ArcGisTls, VerifiedCertificatesOnly) {
    if (!ArcGisTestServer::Available())
        GTEST_SKIP() << "python3 or the ArcGIS test server missing";
    ZrTesting::TestCa& ca = ZrTesting::TestCa::Instance();
    // Names the test authority's file as the source of accepted certificates. It is set before the
    // first client is created, so that the client finds it when it connects.
    setenv("SSL_CERT_FILE", ca.CaFile().c_str(), 1);
    {
        ArcGisTestServer trusted({"--cert", ca.ServerCertificate().string(), "--key", ca.ServerKey().string()});
        ASSERT_TRUE(trusted.IsRunning());
        // With a certificate from the test authority the service works as over plain http, token
        // included.
        auto service = impl::ArcGISFeaturesImpl::Create(trusted.HttpsBase() + TPath, ArcGisToken("T0K"));
        EXPECT_EQ(service->GetLayer("Poles").GetDescription().FeatureCount, 4);
        EXPECT_EQ(trusted.Requests().front().Authorization, "Bearer T0K");
    }
    {
        // Only the certificate differs from the block above, so a failure here is due to
        // verification.
        ArcGisTestServer untrusted({"--cert", ca.UntrustedCertificate().string(), "--key", ca.UntrustedKey().string()});
        ASSERT_TRUE(untrusted.IsRunning());
        EXPECT_THROW(impl::ArcGISFeaturesImpl::Create(untrusted.HttpsBase() + TPath, ArcGisToken("T0K")),
                     std::runtime_error);
        // No request was recorded, so the connection ended before any HTTP was sent and the token
        // never left the client.
        EXPECT_TRUE(untrusted.Requests().empty());
    }
    unsetenv("SSL_CERT_FILE");
}
