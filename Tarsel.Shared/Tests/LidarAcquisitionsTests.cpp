// The LiDAR acquisitions: the areas from the Tarsel stand-in's WFS (a GeoJSON document that
// ogr2ogr writes) and from the operator database on PostgreSQL, the overlaps
// of their years against osgeo's pairwise intersections, and the classification legend.

#include "Modules/ShapeLayers.h"
#include "TarselFakes.h"
#include "TarselServicesImpl.h"

#include <Data/Variant.h>
#include <Platform/Logger.h>
#include <Tarsel/ITarselDatabase.h>
#include <Tarsel/Modules/Lidar/LidarAcquisitions.h>
#include <Tarsel/Modules/Vegetation/DataCurrency.h>
#include <Tarsel/PipelineConfiguration.h>
#include <Tarsel/ServicesUrl.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>
#include <ZR/Spatial/Lidar/LasHelper.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/PostgresSuite.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace Lidar = Tarsel::Modules::Lidar;
using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;

// Acquisition areas: two overlapping ones of 2019, one of 2021 and one of 2023 crossing them.
constexpr const char* AcquisitionsCsv =
    "WKT,Name,Acquired\n"
    "\"POLYGON((500000 100000,500100 100000,500100 100100,500000 100100,500000 100000))\",a2019,2019-05-01T10:00:00\n"
    "\"POLYGON((500050 100000,500150 100000,500150 100100,500050 100100,500050 100000))\",b2019,2019-06-12T08:30:00\n"
    "\"POLYGON((500080 100020,500180 100020,500180 100080,500080 100080,500080 100020))\",c2021,2021-04-20T09:00:00\n"
    "\"POLYGON((500040 100040,500260 100040,500260 100060,500040 100060,500040 100040))\",d2023,2023-07-03T12:00:00\n";

// Two overlapping areas with different months of the same year. Since an overlap joins a later
// year to an earlier one, this pair must yield nothing.
constexpr const char* OneYearCsv =
    "WKT,Name,Acquired\n"
    "\"POLYGON((500000 100000,500100 100000,500100 100100,500000 100100,500000 100000))\",a,2022-05-01T10:00:00\n"
    "\"POLYGON((500050 100000,500150 100000,500150 100100,500050 100100,500050 100000))\",b,2022-09-01T10:00:00\n";

// osgeo's sum of the pairwise intersection areas, later year first.
constexpr const char* PairwiseAreaScript = R"(
import sys, json
from osgeo import ogr
doc = json.load(open(sys.argv[1]))
items = [(int(f["properties"]["Acquired"][:4]), ogr.CreateGeometryFromJson(json.dumps(f["geometry"])))
         for f in doc["features"]]
total = 0.0
for year, g in items:
    for other, h in items:
        if other < year:
            total += g.Intersection(h).GetArea()
print(repr(total))
)";

// The process id keeps test processes running at the same time apart. A second call with the same
// tag in one process returns the same path, emptied again.
fs::path FreshRoot(const std::string& tag) {
    const fs::path root = fs::temp_directory_path() / ("zr-lidar-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    return root;
}

// The CSV as GeoJSON, written by ogr2ogr.
fs::path WriteGeoJson(const fs::path& folder, const std::string& name, const std::string& csv) {
    const fs::path source = folder / (name + ".csv");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // ogr2ogr opens the file.
    std::ofstream(source) << csv;
    const fs::path target = folder / (name + ".json");
    // The geometry is taken from the WKT column, which is then dropped as an attribute. Type
    // detection makes Acquired a date-time column when its values parse as dates and leaves it
    // text otherwise; the tests on bad dates depend on that. The -a_srs option labels the
    // coordinates as EPSG:3794 without transforming them.
    const auto result = ZrTesting::RunCommand({"/usr/bin/ogr2ogr", "-f", "GeoJSON", target.string(), source.string(),
                                               "-oo", "GEOM_POSSIBLE_NAMES=WKT", "-oo", "KEEP_GEOM_COLUMNS=NO", "-oo",
                                               "AUTODETECT_TYPE=YES", "-a_srs", "EPSG:3794", "-nln", name},
                                              true);
    // EXPECT is used because the fatal ASSERT macros need a function returning void. After a
    // failed conversion the path is still returned, and the caller goes on with it.
    EXPECT_EQ(result.status, 0) << result.output;
    return target;
}

// Looks the attribute up through the shape wrapper and turns its value into text, so names and
// months can be compared as strings.
std::string Text(ZR::Interfaces::IShapeObject* shape, const std::string& name) {
    return ZR::Api::Spatial::Shape::ShapeObject(shape).GetAttributeValueByNameOrAlias(name).ToVariant().ToString();
}

// The (later, earlier) name pairs of an overlap layer, in layer order, and its total area.
std::vector<std::pair<std::string, std::string>> Pairs(ZR::Interfaces::IShapeLayer* layer) {
    // The layer's order is kept and not sorted here, so a comparison with ExpectedPairs checks the
    // order of the pieces as well as their names.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
        pairs.emplace_back(Text(layer->GetShapeObjectAt(i), "New_Name"), Text(layer->GetShapeObjectAt(i), "Old_Name"));
    return pairs;
}

// Adds up the area of each piece, not of their union: ground covered by several pairs counts once
// per pair, just as in PairwiseAreaScript.
double TotalArea(ZR::Interfaces::IShapeLayer* layer) {
    double total = 0.0;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
        total += layer->GetShapeObjectAt(i)->GetArea();
    return total;
}

// The pairs expected: each later-year area with each earlier-year one it meets; years
// descending, then ascending.
const std::vector<std::pair<std::string, std::string>> ExpectedPairs = {
    {"d2023", "a2019"}, {"d2023", "b2019"}, {"d2023", "c2021"}, {"c2021", "a2019"}, {"c2021", "b2019"}};

constexpr const char* ServicePassword = "Zx9xOc2vDc8cNu7r";

// Passed to the client as a function pointer. It ignores the address and gives the same account
// for any server.
Tarsel::impl::ServiceAccount TestAccount(const Tarsel::ServicesUrl&) {
    return {"Tarsel", Tarsel::impl::MakeSecureString(ServicePassword)};
}

// One server process shared by the tests of the suite. Null means that it did not start, which
// SetUp checks before using it.
std::unique_ptr<ZrTesting::TarselServer> g_server;

// Method and path exactly as the client must send them, with the colons of the type name
// percent-encoded. The text serves as the key of a canned answer and as the expected value for a
// recorded request, so a change in parameter order or encoding breaks both uses.
const std::string WfsTarget = "GET /api/gis/tarsel/wfs?VERSION=2.0.0&REQUEST=GetFeature&typenames=dbo%3A%3ALidar&"
                              "outputFormat=json&srsname=urn:ogc:def:crs:EPSG:3794&count=1000000";

class TarselLidarAcquisitions : public ::testing::Test {
protected:
    // Starts the server once for the suite. A failed start is recorded by resetting the pointer,
    // so that each test reports it in SetUp.
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        g_server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        if (!g_server->Start())
            g_server.reset();
    }
    static void TearDownTestSuite() { g_server.reset(); }

    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so the bodies can use g_server
        // without checking it.
        if (!g_server)
            GTEST_FAIL() << "the Tarsel stand-in did not start";
        Root = FreshRoot("acquisitions");
        Module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
        Module->Root = (Root / "app").string();
        auto client = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(
            Tarsel::SplitServicesUrl(g_server->HttpAddress()), 0, &TestAccount);
        Tarsel::impl::TarselSession session;
        session.accessToken = Tarsel::impl::MakeSecureString("t");
        client->SetSession(std::move(session));
        Module->Services = client;
        // The server outlives the single test, so canned answers left by the previous one are
        // replaced by an empty set. Clearing the request log afterwards lets a test count its own
        // requests from zero.
        Answer("");
        g_server->ClearRequests();
    }
    void TearDown() override {
        // The document lies in the server's folder, outside Root, and would otherwise still be
        // served to the next test.
        fs::remove(g_server->Docs() / "wfs.json");
        fs::remove_all(Root);
    }
    // Takes the inside of the "answers" object: entries of the form "request": {...} without the
    // outer braces. An empty string gives an empty object, that is, no canned answers.
    void Answer(const std::string& answers) const {
        g_server->Configure(std::string(R"({"servicePassword": ")") + ServicePassword +
                            R"(", "tokens": ["t"], "answers": {)" + answers + "}}");
    }
    // Overwriting lets one test serve several documents in turn, as AreasWithoutADateFail does.
    void ServeWfs(const fs::path& document) const {
        fs::copy_file(document, g_server->Docs() / "wfs.json", fs::copy_options::overwrite_existing);
    }

    fs::path Root;
    Core::Ptr<TarselTests::ModuleInstanceFake> Module;
};

// The areas overlap in simple rectangles, so the result can be worked out by hand: d2023 with
// a2019 is 60 x 20 = 1200, with b2019 2000 and with c2021 2000; c2021 with a2019 is 20 x 60 = 1200
// and with b2019 4200. The sum is 10600. The 5000 shared by a2019 and b2019 does not count, as
// both are of one year.
TEST_F(TarselLidarAcquisitions, OverlapsOfThreeYearsMatchOsgeo) {
    const fs::path document = WriteGeoJson(Root, "acquisitions", AcquisitionsCsv);
    ServeWfs(document);
    const LayerPtr acquisitions = Lidar::GetLidarAcquisitions(Module.GetRaw());
    EXPECT_EQ(acquisitions->GetShapeObjectCount(), 4);
    // The count must hold before the first element is read, hence ASSERT. It also shows that
    // loading the acquisitions takes a single request.
    const auto requests = g_server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ("GET " + requests[0].Path, WfsTarget);

    // The overlaps are asked for with the module, not with the layer loaded above.
    const LayerPtr overlaps = Lidar::GetLidarOverlaps(Module.GetRaw());
    EXPECT_STREQ(overlaps->GetName(), "Lidar Overlaps");
    EXPECT_EQ(Pairs(overlaps.GetRaw()), ExpectedPairs);
    EXPECT_TRUE(overlaps->ContainsAttribute("New_Acquired"));
    EXPECT_TRUE(overlaps->ContainsAttribute("Old_Acquired"));
    const auto peer = ZrTesting::RunPython(PairwiseAreaScript, {document.string()});
    // The script's output is parsed as a number next, and std::stod throws on other text, so a
    // failed script must stop the test here with its output.
    ASSERT_EQ(peer.status, 0) << peer.output;
    const double expected = std::stod(peer.output);
    // A zero sum would make the tolerance below zero too, and an empty layer would then pass as a
    // match.
    EXPECT_GT(expected, 0.0);
    // The tolerance is relative: for a sum of 10600 it allows a difference of about 0.01.
    EXPECT_NEAR(TotalArea(overlaps.GetRaw()), expected, expected * 1e-6);
}

// Having no pair of different years is a normal result, not an error: the layer still exists and
// has its name, but holds no shapes and has geometry type 0.
TEST_F(TarselLidarAcquisitions, OneYearGivesAnEmptyLayer) {
    ServeWfs(WriteGeoJson(Root, "one", OneYearCsv));
    const LayerPtr overlaps = Lidar::GetLidarOverlaps(Module.GetRaw());
    EXPECT_STREQ(overlaps->GetName(), "Lidar Overlaps");
    EXPECT_EQ(overlaps->GetShapeObjectCount(), 0);
    EXPECT_EQ(overlaps->GetGeometryType(), 0);
}

// Three ways for the request to fail, in turn: an error status, whose body must reach the message;
// a success status with a broken body; and a connection dropped without an answer.
TEST_F(TarselLidarAcquisitions, FailuresOfTheServerRoadAreRaised) {
    Answer("\"" + WfsTarget + R"(": {"status": 500, "body": "WFS down", "contentType": "text/plain"})");
    EXPECT_THAT(ZrTesting::ErrorOf([&] { Lidar::GetLidarAcquisitions(Module.GetRaw()); }),
                ::testing::HasSubstr("WFS down"));
    // The body is JSON text cut off after the first key. The status is 200, so the failure has to
    // come from parsing.
    Answer("\"" + WfsTarget + R"(": {"status": 200, "body": "{\"type\": ", "contentType": "application/json"})");
    ZR_EXPECT_THROW_MESSAGE(Lidar::GetLidarAcquisitions(Module.GetRaw()), "Json document is not valid!");
    Answer("\"" + WfsTarget + R"(": {"drop": true})");
    EXPECT_THROW(Lidar::GetLidarAcquisitions(Module.GetRaw()), std::runtime_error);
}

// Two kinds of bad date give two different errors. Here the first row makes Acquired a date-time
// column and the second leaves its value empty, so the date is missing rather than of the wrong
// type.
TEST_F(TarselLidarAcquisitions, AreasWithoutADateFail) {
    const std::string csv = "WKT,Name,Acquired\n"
                            "\"POLYGON((0 0,1 0,1 1,0 1,0 0))\",a,2019-05-01T10:00:00\n"
                            "\"POLYGON((0 0,1 0,1 1,0 1,0 0))\",b,\n";
    ServeWfs(WriteGeoJson(Root, "undated", csv));
    EXPECT_THAT(ZrTesting::ErrorOf([&] { Lidar::GetLidarOverlaps(Module.GetRaw()); }),
                ::testing::HasSubstr("IDateTime"));
    // With "soon" as the sole value the column stays text, so there is a value, but not one that
    // implements the date-time interface.
    const std::string texts = "WKT,Name,Acquired\n"
                              "\"POLYGON((0 0,1 0,1 1,0 1,0 0))\",a,soon\n";
    ServeWfs(WriteGeoJson(Root, "texts", texts));
    ZR_EXPECT_THROW_MESSAGE(Lidar::GetLidarOverlaps(Module.GetRaw()),
                            "Must be datetime type! Meaning: Must implement Data::IDateTime interface");
}

// The layers the modules make through the shape library: what the export hands out, its
// failure thrown, and a success without a layer thrown as the missing layer.
TEST(TarselShapeLayers, AMadeLayerIsTheExportsOrItsFailure) {
    // The geometry type passed in must come back from the layer, checked with 3 and with 0, while
    // the shape count stays zero.
    const LayerPtr empty = Tarsel::Modules::EmptyLayer(3);
    ASSERT_FALSE(empty.IsEmpty());
    EXPECT_EQ(empty->GetGeometryType(), 3);
    EXPECT_EQ(empty->GetShapeObjectCount(), 0);
    EXPECT_EQ(Tarsel::Modules::EmptyLayer(0)->GetGeometryType(), 0);

    // The callback follows the export convention: it fills the out pointer and returns true, or
    // fills the error and returns false. Moving out of a temporary copy gives the caller its own
    // reference and leaves the outer pointer intact for the identity check below.
    const LayerPtr handed = Tarsel::Modules::MadeLayer([&](ZR::Interfaces::IShapeLayer** out, Core::IErrorCode**) {
        LayerPtr(empty).MoveTo(out);
        return true;
    });
    EXPECT_EQ(handed.GetRaw(), empty.GetRaw());
    // Detach gives up the callback's ownership of the error, so that it outlives the callback and
    // MadeLayer can throw it with its message.
    ZR_EXPECT_THROW_MESSAGE(Tarsel::Modules::MadeLayer([](ZR::Interfaces::IShapeLayer**, Core::IErrorCode** error) {
                                *error = Core::MakeError(2, "no such layer").Detach();
                                return false;
                            }),
                            "no such layer");
    // Returning true with the out pointer untouched must still throw, so a caller of MadeLayer
    // never gets a null layer from such an export.
    ZR_EXPECT_THROW_MESSAGE(
        Tarsel::Modules::MadeLayer([](ZR::Interfaces::IShapeLayer**, Core::IErrorCode**) { return true; }),
        "Null pointer exception! Interface is not accessible: " + Core::TypeName<ZR::Interfaces::IShapeLayer>());
}

TEST(TarselLidarLegend, ClassColoursWithoutInterpolation) {
    const ZR::Data::ColorMapDescription map = Lidar::GetClassificationColorMap();
    EXPECT_EQ(map.name, "Lidar");
    EXPECT_EQ(map.group, "Vegetation");
    EXPECT_EQ(map.paletteSize, 256);
    EXPECT_EQ(map.reserved, 255);
    EXPECT_EQ(map.channelMaximum, 255);
    EXPECT_TRUE(map.userDefined);
    EXPECT_FALSE(map.interpolated);
    const auto& classes = ZR::Spatial::Lidar::LasHelper::GetClassifications();
    // The classes in the legend, in ascending order. The stops must have exactly these values in
    // this order, since the loop compares them by index.
    const std::vector<int> codes{2, 5, 6, 11, 14, 15};
    ASSERT_EQ(map.stops.size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        SCOPED_TRACE(codes[i]);
        // The expected colour is looked up in the LAS classification table instead of being
        // written out here, so the legend has to follow that table.
        const auto& colour = ZR::Spatial::Lidar::LasHelper::GetClassification(classes, codes[i]).colour;
        EXPECT_EQ(map.stops[i].value, static_cast<float>(codes[i]));
        EXPECT_EQ(std::vector<float>(
                      {map.stops[i].color.r, map.stops[i].color.g, map.stops[i].color.b, map.stops[i].color.a}),
                  std::vector<float>({colour.r, colour.g, colour.b, colour.a}));
        // Each stop's slot holds its colour, and so do the slots up to the next stop.
        const auto slot = std::min<std::size_t>(static_cast<std::size_t>((codes[i] - 2) / 13.0f * 256), 255);
        // The slot scales the code's place in the range 2 to 15 onto 256 slots. Code 5 gives 3 /
        // 13 * 256 = 59.07, so slot 59, and code 11 gives slot 177. Code 15 would give 256, one
        // past the end, and is capped at 255.
        EXPECT_EQ(map.palette[slot].r, colour.r);
        EXPECT_EQ(map.palette[slot].g, colour.g);
        EXPECT_EQ(map.palette[slot].b, colour.b);
        // The last stop sits in slot 255 and has no slot after it. For the others the next slot
        // still belongs to the same class, as the closest stops, 5 and 6 or 14 and 15, are about
        // 19 slots apart.
        if (i + 1 < codes.size()) {
            EXPECT_EQ(map.palette[slot + 1].g, colour.g);
        }
    }
    ASSERT_EQ(map.palette.size(), 256u);
    EXPECT_EQ(Lidar::GetClassificationLabels(),
              (std::vector<std::string>{"Teren", "Vegetacija", "Stavbe", "Ceste", "Vodniki", "Stolpi"}));
}

TEST(TarselLidarLegend, PaletteBuilderPlacesSortedStops) {
    ZR::Data::ColorMapDescription map;
    map.paletteSize = 4;
    map.interpolated = true;
    // The stops are given in descending order on purpose: slot 0 must get the colour of value 0
    // and the last slot that of value 10, so the builder has to order them itself.
    map.stops = {{10.0f, {1, 1, 1, 1}}, {0.0f, {0, 0, 0, 1}}};
    map.BuildPalette();
    ASSERT_EQ(map.palette.size(), 4u);
    EXPECT_FLOAT_EQ(map.palette[0].r, 0.0f);
    EXPECT_FLOAT_EQ(map.palette[3].r, 1.0f);
    // With four slots, slot 1 lies between the two stops, so its interpolated red must be strictly
    // between 0 and 1.
    EXPECT_GT(map.palette[1].r, 0.0f);
    EXPECT_LT(map.palette[1].r, 1.0f);
    // Without interpolation the slots between two stops keep the lower one's colour.
    map.interpolated = false;
    // Changing a setting does not alter a palette already built; it takes another call. Slots 1
    // and 2 now hold the lower stop's colour, and the upper one appears in slot 3 alone.
    map.BuildPalette();
    EXPECT_EQ(map.palette[1].r, 0.0f);
    EXPECT_EQ(map.palette[2].r, 0.0f);
    EXPECT_EQ(map.palette[3].r, 1.0f);
    map.paletteSize = 0;
    EXPECT_THROW(map.BuildPalette(), std::runtime_error);
    // A valid size is restored first, so that the NaN stop is what makes the next call throw. NaN
    // compares false with every number and so has no place among sorted stops.
    map.paletteSize = 8;
    map.stops.push_back({std::nanf(""), {}});
    EXPECT_THROW(map.BuildPalette(), std::runtime_error);
}

// The same acquisitions in the operator database (dbo."Lidar" in PostGIS, loaded by ogr2ogr)
// read directly with data access mode 1, through the database layer's PostgreSQL road (its
// ODBC road reads SQL Server's geometry type only).
class TarselLidarPostgres : public ZrTesting::PostgresSuite<> {
protected:
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        // Without a database there is no connection to run the schema statement on, so the setup
        // ends here.
        if (!OpenDatabase("zr_tarsel_lidar"))
            return;
        // The ogr2ogr load writes into this schema through its SCHEMA option, so it has to exist
        // before the first test.
        Server->Query("CREATE SCHEMA dbo;");
    }
    void SetUpWithDatabase() override { Root = FreshRoot("lidar-postgres"); }
    void TearDown() override { fs::remove_all(Root); }
    // Connection text in libpq's key=value form. It serves both ogr2ogr, which wants the "PG:"
    // prefix, and the database object, so both reach the same database.
    static std::string LibpqText() {
        const ZrTesting::PostgresServer& server = Server->Server();
        return "host=" + server.Host + " port=" + server.Port + " dbname=" + Server->Name() + " user=" + server.User +
               " password=" + server.Password;
    }

    fs::path Root;
};

TEST_F(TarselLidarPostgres, DirectAccessGivesTheLayerTheServerGives) {
    const fs::path document = WriteGeoJson(Root, "acquisitions", AcquisitionsCsv);
    // LAUNDER=NO keeps the case of the table and column names, which the driver would otherwise
    // turn to lower case; the table is read as dbo."Lidar". With -overwrite, a table left by an
    // earlier run is replaced.
    const auto loaded = ZrTesting::RunCommand({"/usr/bin/ogr2ogr", "-f", "PostgreSQL", "PG:" + LibpqText(),
                                               document.string(), "-nln", "Lidar", "-lco", "SCHEMA=dbo", "-lco",
                                               "LAUNDER=NO", "-lco", "GEOMETRY_NAME=Shape", "-overwrite"},
                                              true);
    ASSERT_EQ(loaded.status, 0) << loaded.output;

    const auto module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    // The mode and the database are set, but no Services, unlike in the server tests, so the areas
    // come from the table.
    module->DataAccessMode = 1;
    module->Database = Tarsel::CreateTarselDatabase(Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>(
        "ops", Tarsel::impl::MakeSecureString(LibpqText())));
    const LayerPtr acquisitions = Lidar::GetLidarAcquisitions(module.GetRaw());
    EXPECT_EQ(acquisitions->GetShapeObjectCount(), 4);
    const LayerPtr overlaps = Lidar::GetLidarOverlaps(module.GetRaw());
    EXPECT_STREQ(overlaps->GetName(), "Lidar Overlaps");
    // The same expected list as for the WFS road, so both sources must agree in the order of the
    // pairs too.
    EXPECT_EQ(Pairs(overlaps.GetRaw()), ExpectedPairs);

    // The GeoJSON road over the same document gives the same pieces.
    LayerPtr fromJson;
    std::ifstream in(document);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Loads the GeoJSON file straight through the shape library, with neither server nor database
    // involved, as an independent source for the comparison.
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(text.c_str(), 0, UINT64_MAX, nullptr,
                                                               fromJson.GetAddressOf(), error);
    });
    // Calls the overlap computation directly on a layer, so any difference from the module's
    // result comes from how the areas were loaded.
    const LayerPtr expected = Lidar::Internal::ComputeLidarOverlaps(fromJson.GetRaw());
    EXPECT_EQ(Pairs(expected.GetRaw()), Pairs(overlaps.GetRaw()));
    // Much tighter than the comparison with osgeo, as both layers hold the same rectangles: for a
    // total of 10600 the difference may be about 0.00001.
    EXPECT_NEAR(TotalArea(overlaps.GetRaw()), TotalArea(expected.GetRaw()), TotalArea(expected.GetRaw()) * 1e-9);
}

TEST_F(TarselLidarPostgres, AMissingTableFailsTheDirectRoad) {
    // The tests of this suite share one database, and the one above loads this table. IF EXISTS
    // makes the test independent of the order they run in.
    Server->Query("DROP TABLE IF EXISTS dbo.\"Lidar\";");
    const auto module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    module->DataAccessMode = 1;
    module->Database = Tarsel::CreateTarselDatabase(Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>(
        "ops", Tarsel::impl::MakeSecureString(LibpqText())));
    // Confirms the starting point: the database reports a missing table as null. The exception
    // expected next is then caused by that absence.
    ASSERT_EQ(module->Database->GetLidarTable(), nullptr);
    EXPECT_THROW(Lidar::GetLidarAcquisitions(module.GetRaw()), std::exception);
    // Without a database the module's own failure stands.
    module->Database = nullptr;
    ZR_EXPECT_THROW_MESSAGE(Lidar::GetLidarAcquisitions(module.GetRaw()), "Not implemented");
}

} // namespace

namespace {

// Makes a document fit inside a JSON string: quotes and backslashes get a backslash, and a line
// break becomes the two characters \n. For example, {"a":1} becomes {\"a\":1}. Other control
// characters pass through unchanged.
std::string JsonEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

} // namespace

// The data-currency layer of a module instance: its years parameter, its acquisitions and its
// internal Clearances layer, both from the stand-in's WFS.
TEST_F(TarselLidarAcquisitions, DataCurrencyOfTheModuleJoinsAcquisitionsAndClearances) {
    ServeWfs(WriteGeoJson(Root, "acquisitions", AcquisitionsCsv));
    const std::string clearancesCsv =
        "WKT,Date\n\"POLYGON((500000 100000,500100 100000,500100 100100,500000 100100,500000 100000))\","
        "2024-03-15T00:00:00\n";
    std::ifstream in(WriteGeoJson(Root, "clearances", clearancesCsv));
    const std::string clearances((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string target = WfsTarget;
    // The two requests differ in the type name alone, so the five letters of "Lidar" are swapped
    // for "Clearances" and the rest stays the same.
    target.replace(target.find("Lidar"), 5, "Clearances");
    // The clearances document goes in as a string value inside the configuration's JSON, hence the
    // escaping.
    Answer("\"" + target + R"(": {"status": 200, "body": ")" + JsonEscaped(clearances) +
           R"(", "contentType": "application/json"})");
    // The default configuration supplies the years parameter, without which the call fails, as the
    // end of this test shows.
    Module->Parameters = Tarsel::CreateDefaultPipelineConfiguration();
    Module->Crs = ZR::Spatial::Projection::RequireCrsFromEpsg(3794);
    // The catalogue entry of the internal layer, which the clearances road reads first.
    std::ofstream(g_server->Docs() / "datasource.json")
        << R"({"id":1,"name":"Clearances","description":"","sourceType":"Clearances","sourceConnectionType":"Wfs",)"
           R"("sourceConnection":{},"targetConnectionType":"None","attributeMap":[],)"
           R"("isValid":true,"enabled":true,"inserted":"2024-01-01T00:00:00Z","updated":"2024-01-01T00:00:00Z",)"
           R"("userId":"u"})";

    const LayerPtr layer = Tarsel::Modules::Vegetation::GroupShapesByYearMonth(Module.GetRaw());
    std::vector<std::string> months;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
        months.push_back(Text(layer->GetShapeObjectAt(i), "YearMonth"));
    // One entry per month, ascending, from both sources: the four acquisitions give the first four
    // and the clearance of 2024-03-15 gives 202403.
    EXPECT_EQ(months, (std::vector<std::string>{"201905", "201906", "202104", "202307", "202403"}));
    std::vector<std::string> paths;
    for (const auto& request : g_server->Requests())
        paths.push_back("GET " + request.Path);
    // Both layers must have been requested. A superset is enough because other requests, such as
    // the one for the catalogue entry, are logged too.
    EXPECT_THAT(paths, ::testing::IsSupersetOf({WfsTarget, target}));

    // With the parameters gone, the error must name the missing key.
    Module->Parameters.clear();
    EXPECT_THAT(ZrTesting::ErrorOf([&] { Tarsel::Modules::Vegetation::GroupShapesByYearMonth(Module.GetRaw()); }),
                ::testing::HasSubstr("Vegetation.TimeMap.Years"));
    // TearDown removes the WFS document but not this one, and the server's folder is shared with
    // the other tests.
    fs::remove(g_server->Docs() / "datasource.json");
}
