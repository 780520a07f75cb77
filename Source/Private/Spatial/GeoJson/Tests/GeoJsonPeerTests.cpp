// GeoJSON against GDAL: files GDAL writes (RFC 7946 and the older form with "crs")
// read here with their CRS and exact values; files written here open in GDAL with the
// right CRS and values, and pass a strict JSON parser.
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Data/JsonReader.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RealData.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using ZR::Spatial::Shape::Backends::impl::GeoJsonIOImpl;
using ValueType = Data::Structures::ValueType;

namespace {

const std::string Script = std::string(ZR_SHAPE_TEST_DATA) + "/../GeoJson/peer.py";

// Runs the Python script with the arguments and returns what it printed. A failed run is reported
// with that output but does not stop the test: ASSERT needs a function returning void.
std::string Peer(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/python3", Script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ZrTesting::CommandResult result = ZrTesting::RunCommand(command);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// Has the script read the file and print its content as JSON, which the callers search for "code"
// and "features".
rapidjson::Document PeerRead(const std::string& path) {
    rapidjson::Document document;
    EXPECT_TRUE(Data::Json::Parse(Peer({"read", path}), document));
    EXPECT_TRUE(document.IsObject());
    return document;
}

// Joins the points of the parts into one list, as the script also gives a flat list per feature.
// Part borders and hole roles are therefore not compared.
std::vector<Geometry::Point3<double>> PointsOf(ShapeObjectImpl& shape) {
    std::vector<Geometry::Point3<double>> points;
    for (const ShapePart& part : shape.Parts)
        points.insert(points.end(), part.Points.begin(), part.Points.end());
    return points;
}

// Every feature's points and fields as GDAL reads them against the layer's.
void ExpectSameAsPeer(ShapeLayerImpl& layer, const rapidjson::Value& peer) {
    const auto& features = peer["features"];
    // An ASSERT leaves this helper but not the test that called it. It stands before the loops,
    // which index both sides by the same numbers.
    ASSERT_EQ(static_cast<std::int32_t>(features.Size()), layer.GetShapeObjectCount());
    for (rapidjson::SizeType i = 0; i < features.Size(); ++i) {
        ShapeObjectImpl& shape = *layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        const auto points = PointsOf(shape);
        const auto& expected = features[i]["points"];
        ASSERT_EQ(points.size(), expected.Size()) << i;
        for (rapidjson::SizeType k = 0; k < expected.Size(); ++k) {
            // Compared for exact equality, since the decimals in the files have to lead both
            // readers to the same double.
            EXPECT_EQ(points[k].x, expected[k][0].GetDouble()) << i << ' ' << k;
            EXPECT_EQ(points[k].y, expected[k][1].GetDouble()) << i << ' ' << k;
        }
        // Goes through the fields the peer reports; a column that only the layer has is not
        // noticed here.
        for (auto field = features[i]["fields"].MemberBegin(); field != features[i]["fields"].MemberEnd(); ++field) {
            const std::string name = field->name.GetString();
            const Data::Variant& value = shape.GetAttributeValue(name).Value;
            // The order of the branches matters: an integer is tested before a double, and what
            // remains is read as text. Null also matches NaN, because the writer stores NaN as
            // null while the layer in memory still holds it.
            if (field->value.IsNull())
                EXPECT_TRUE(value.GetType() == ValueType::Null || std::isnan(value.ToDouble())) << name;
            else if (field->value.IsInt64())
                EXPECT_EQ(value.ToInt64(), field->value.GetInt64()) << name;
            else if (field->value.IsDouble())
                EXPECT_EQ(value.ToDouble(), field->value.GetDouble()) << name;
            else
                EXPECT_EQ(value.ToString(), field->value.GetString()) << name;
        }
    }
}

} // namespace

TEST(GeoJsonPeer, GdalOutputReadsHere) {
    ZrTesting::TempFolder folder;
    struct Case {
        const char* mode;
        std::int32_t code;
    };
    // One file in the RFC 7946 form, expected as 4326, and one with a "crs" member, expected as
    // 3794.
    for (const Case c : {Case{"rfc7946", 4326}, Case{"crs", 3794}}) {
        const std::string path = (folder.Path() / (std::string(c.mode) + ".geojson")).string();
        Peer({"write", path, c.mode});
        Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(0);
        ASSERT_TRUE(GeoJsonIOImpl().Load(path, *layer)) << c.mode;
        ASSERT_TRUE(layer->Information().SourceCrs);
        EXPECT_EQ(layer->Information().SourceCrs->GetSrsId(), c.code) << c.mode;
        // The header's type is looked at apart from the values, since ExpectSameAsPeer compares
        // values only.
        EXPECT_EQ(static_cast<ValueType>(layer->Information().Attributes.FindAttribute("count")->GetDataType()),
                  ValueType::Int64);
        const rapidjson::Document peer = PeerRead(path);
        EXPECT_EQ(std::string(peer["code"].GetString()), std::to_string(c.code));
        ExpectSameAsPeer(*layer, peer);
        // Longitude first in the geographic form.
        if (c.code == 4326) {
            EXPECT_NEAR(layer->GetShapeObjectAt(std::uint64_t{0})->Parts[0].Points[0].x, 15.0, 1e-3);
        }
    }
}

TEST(GeoJsonPeer, OutputReadsInGdal) {
    // Generated values: doubles of every magnitude, 64-bit integers, texts.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> coordinate(-1e6, 1e6);
    std::string features;
    for (int i = 0; i < 50; ++i) {
        const double x = coordinate(random), y = coordinate(random);
        // The exponent runs from -100 to 99: random() % 200 gives 0 to 199, less 100. The numbers
        // thus reach from tiny fractions to far beyond the range of 64-bit integers.
        const double d = std::ldexp(coordinate(random), static_cast<int>(random() % 200) - 100);
        // The cast from an unsigned 64-bit number makes about half of the values negative.
        const auto n = static_cast<std::int64_t>(random());
        char text[512];
        // Seventeen significant digits are enough to bring any double back exactly. The line uses
        // x and y in both orders, and a comma goes before each feature but the first.
        std::snprintf(
            text, sizeof text,
            R"(%s{"type":"Feature","geometry":{"type":"LineString","coordinates":[[%.17g,%.17g],[%.17g,%.17g]]},)"
            R"("properties":{"n":%lld,"d":%.17g,"s":"r\u00e9 %d"}})",
            i ? "," : "", x, y, y, x, static_cast<long long>(n), d, i);
        features += text;
    }
    // The same features are run once without and once with a "crs" member, so the code is the one
    // thing that differs.
    for (const char* crs : {"", R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::3794"}},)"}) {
        const std::string text =
            std::string(R"({"type":"FeatureCollection",)") + crs + R"("features":[)" + features + "]}";
        Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(0);
        ASSERT_TRUE(GeoJsonIOImpl().LoadFromContent(text, *layer));
        // A value without a JSON number form is written as null.
        layer->GetShapeObjectAt(std::uint64_t{1})->GetAttributeValue("d").Value = Data::Variant(std::nan(""));
        ZrTesting::TempFolder folder;
        const std::string path = (folder.Path() / "ours.geojson").string();
        ASSERT_TRUE(GeoJsonIOImpl().Save(path, *layer));
        // The strict mode answers "ok" with a line end; any other output fails the comparison and
        // is shown.
        EXPECT_EQ(Peer({"strict", path}), "ok\n");
        const rapidjson::Document peer = PeerRead(path);
        // *crs is the first character of the text and counts as false when there is none, the case
        // in which GDAL should report 4326.
        EXPECT_EQ(std::string(peer["code"].GetString()), *crs ? "3794" : "4326");
        ExpectSameAsPeer(*layer, peer);
    }
}

TEST(GeoJsonPeer, TextFeatureIdsStayFeatureIdsLikeOgr2ogr) {
    ZrTesting::TempFolder folder;
    const std::string input = (folder.Path() / "in.geojson").string();
    {
        std::ofstream out(input);
        // Ids made of letters cannot be an integer key, and the second has a space, so they have
        // to travel as text.
        out << R"({"type":"FeatureCollection","features":[)"
            << R"({"type":"Feature","id":"a-7","geometry":{"type":"Point","coordinates":[1,2]},"properties":{"b":1}},)"
            << R"({"type":"Feature","id":"b 8","geometry":{"type":"Point","coordinates":[3,4]},"properties":{"b":2}}]})";
    }
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(0);
    ASSERT_TRUE(GeoJsonIOImpl().Load(input, *layer));
    // The ids stay readable as an attribute but are not the layer's key.
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{0})->GetAttributeValue("id").Value.ToString(), "a-7");
    EXPECT_EQ(layer->Information().IdentifierName, "");
    const std::string ours = (folder.Path() / "ours.geojson").string();
    const std::string theirs = (folder.Path() / "theirs.geojson").string();
    ASSERT_TRUE(GeoJsonIOImpl().Save(ours, *layer));
    // ogr2ogr takes the target before the source. It converts the same input that the layer was
    // loaded from, so both outputs can be compared feature by feature.
    const ZrTesting::CommandResult converted = ZrTesting::RunCommand({"ogr2ogr", "-f", "GeoJSON", theirs, input});
    ASSERT_EQ(converted.status, 0) << converted.output;
    auto parse = [](const std::string& path) {
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        rapidjson::Document document;
        EXPECT_TRUE(Data::Json::Parse(text, document)) << path;
        return document;
    };
    // Parsed as plain JSON and not as a layer, because the test is about where the id stands:
    // beside "properties", not in them.
    const rapidjson::Document a = parse(ours), b = parse(theirs);
    ASSERT_EQ(a["features"].Size(), 2u);
    ASSERT_EQ(b["features"].Size(), 2u);
    for (rapidjson::SizeType i = 0; i < 2; ++i) {
        const auto& mine = a["features"][i];
        const auto& peer = b["features"][i];
        ASSERT_TRUE(mine.HasMember("id") && mine["id"].IsString()) << i;
        EXPECT_EQ(std::string(mine["id"].GetString()), peer["id"].GetString()) << i;
        // The id must not appear twice; WriteProperties leaves out the slot that was written as
        // "id".
        EXPECT_FALSE(mine["properties"].HasMember("id")) << i;
        EXPECT_EQ(mine["properties"]["b"].GetInt64(), peer["properties"]["b"].GetInt64()) << i;
    }
    // Renamed, the attribute keeps its role.
    layer->RenameHeaderObject("id", "key");
    ASSERT_TRUE(GeoJsonIOImpl().Save(ours, *layer));
    EXPECT_EQ(std::string(parse(ours)["features"][1]["id"].GetString()), "b 8");
}

// nc.shp of Debian's r-cran-sf as ogr2ogr writes it in GeoJSON, damaged by the peer: a document
// GDAL refuses is refused here with the reason; one whose names repeat reads as GDAL and
// Python's json read it, the last value of each name holding.
TEST(GeoJsonPeer, DamagedRealDocumentsReadAsGdalReadsThem) {
    ZrTesting::TempFolder folder;
    const std::string source = (folder.Path() / "nc.geojson").string();
    // The shapefile is converted first, which gives the script a GeoJSON document of real size to
    // change.
    ASSERT_EQ(
        ZrTesting::RunCommand({"ogr2ogr", "-f", "GeoJSON", source, ZrTesting::RealData("sf/shape/nc.shp").string()})
            .status,
        0);
    struct Case {
        const char* kind;
        const char* error;
    };
    // The kinds are the names the script knows its changes by, and each stands beside the full
    // message expected from the reader.
    const Case cases[] = {
        {"features-object", "GeoJSON FeatureCollection is not valid: its \"features\" member is not an array"},
        {"features-number", "GeoJSON FeatureCollection is not valid: its \"features\" member is not an array"},
        {"features-missing", "GeoJSON FeatureCollection is not valid: it has no \"features\" member"},
        {"topology",
         "GeoJSON document of type \"Topology\" is not read: the root must be a FeatureCollection, a Feature or a "
         "geometry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string path = (folder.Path() / (std::string(c.kind) + ".json")).string();
        Peer({"mutate", source, path, c.kind});
        // Shows that GDAL refuses the same file, so the message expected below is no stricter than
        // the peer.
        EXPECT_NE(ZrTesting::RunCommand({"ogrinfo", "-ro", "-q", path}).status, 0);
        std::ifstream stream(path, std::ios::binary);
        // The extra parentheses around the first iterator keep the line from being parsed as a
        // function declaration.
        const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(0);
        EXPECT_EQ(ZrTesting::ErrorOf([&] { GeoJsonIOImpl().LoadFromContent(text, *layer); }), c.error);
        // A refusal leaves no shapes behind in the layer.
        EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    }
    const std::string repeated = (folder.Path() / "repeated.json").string();
    Peer({"mutate", source, repeated, "repeated-keys"});
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(0);
    ASSERT_TRUE(GeoJsonIOImpl().Load(repeated, *layer));
    ASSERT_EQ(layer->GetShapeObjectCount(), 100);
    EXPECT_EQ(layer->Information().Attributes.FindAttribute("stale"), nullptr);
    ExpectSameAsPeer(*layer, PeerRead(repeated));
    // The same layer is compared with the undamaged source as well: the last value of each
    // repeated name has to be the one the source had.
    ExpectSameAsPeer(*layer, PeerRead(source));
}
