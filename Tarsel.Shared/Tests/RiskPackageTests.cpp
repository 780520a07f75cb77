// A power line's risk package made by ogr2ogr, opened with its data sources from the Tarsel
// stand-in (and, in database mode, from the operator database without a request): the lists,
// styles and schemas of its layers, the risk ramp and its labels.
#include "RiskTestSupport.h"
#include "TarselFakes.h"
#include "TarselServicesImpl.h"

#include <Data/ColumnStatistics.h>
#include <Data/ObjectList.h>
#include <Data/Schema.h>
#include <Platform/Logger.h>
#include <Tarsel/Modules/Assessment/Risk/RiskPackage.h>
#include <Tarsel/Modules/Assessment/Risk/YearFeatures.h>
#include <Tarsel/ServicesUrl.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

using namespace Tarsel::Modules::Assessment::Risk;
using namespace RiskTests;
using ZR::Structures::_STYLE;
namespace fs = std::filesystem;

constexpr const char* ServicePassword = "Pk3vNs8qRw2xYt6m";

Tarsel::impl::ServiceAccount TestAccount(const Tarsel::ServicesUrl&) {
    return {"Tarsel", Tarsel::impl::MakeSecureString(ServicePassword)};
}

std::string Polygon(double x, double y, const std::string& properties) {
    const std::string a = std::to_string(x), b = std::to_string(y), c = std::to_string(x + 10),
                      d = std::to_string(y + 10);
    return R"({"type":"Feature","properties":{)" + properties + R"(},"geometry":{"type":"Polygon","coordinates":[[[)" +
           a + "," + b + "],[" + c + "," + b + "],[" + c + "," + d + "],[" + a + "," + d + "],[" + a + "," + b +
           "]]]}}";
}

std::string Collection(const std::vector<std::string>& features) {
    std::string text = R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"EPSG:3794"}},)"
                       R"("features":[)";
    for (std::size_t i = 0; i < features.size(); ++i)
        text += (i ? "," : "") + features[i];
    return text + "]}";
}

const std::string RiskValues =
    R"("MaxHeight":20,"Diameter":6.0,"DBH":0.4,"ActualChmVolume":40.0,"ActualChmArea":20.0,)"
    R"("ActualChmMaxHeight":18.0,"ActualChmMaxCX":0.0,"ActualChmMaxCY":0.0,"ActualChmMaxTime":"2021-06-01T00:00:00Z",)"
    R"("ActualRiskVolume":8.0,"ActualRiskArea":4.0,"ActualRiskMaxHeight":-1.0,"ActualRiskMaxCX":0.0,)"
    R"("ActualRiskMaxCY":0.0,"Estimates":[{"Date":"2024-01-01T00:00:00Z","ChmVolume":50.0,"ChmArea":20.0,)"
    R"("ChmMaxHeight":19.0,"ChmMaxCX":1.0,"ChmMaxCY":2.0,"RiskVolume":9.0,"RiskArea":5.0,"RiskMaxHeight":0.5,)"
    R"("RiskMaxCX":3.0,"RiskMaxCY":4.0}])";

// The package, written layer by layer by ogr2ogr in an order that is not the names' order.
fs::path MakePackage(const fs::path& folder) {
    const fs::path package = folder / "powerline.gpkg";
    const std::pair<const char*, std::string> layers[] = {
        {"SoilMap", Collection({Polygon(0, 0, R"("tla":"glina")")})},
        {"RiskHighVeg", Collection({Polygon(500000, 100000, RiskValues), Polygon(500020, 100000, RiskValues)})},
        {"RiskMidVeg", Collection({Polygon(500040, 100000, RiskValues)})},
        {"Spans", Collection({Polygon(500000, 100000, R"("SpanName":"R1-R2","Id":1)")})},
        {"Restrictions", Collection({Polygon(0, 0, R"("Opis":"x")")})},
        {"Clearances",
         Collection({Polygon(0, 0, R"("Name":"Prirezovanje")"), Polygon(10, 0, R"("Name":"prirezovanje")"),
                     Polygon(20, 0, R"("Name":"")"), Polygon(30, 0, R"("Name":"Odstranjevanje")")})},
        {"B", Collection({Polygon(0, 0, R"("v":1)")})},
        {"A", Collection({Polygon(0, 0, R"("v":2)")})},
        {"Unknown", Collection({Polygon(0, 0, R"("v":3)")})},
        {"Parcele", Collection({Polygon(0, 0, R"("v":4)")})},
        {"Cene", Collection({Polygon(0, 0, R"("Trimming":0.2)")})},
    };
    bool first = true;
    for (const auto& [name, collection] : layers) {
        const fs::path source = folder / (std::string(name) + ".geojson");
        std::ofstream(source) << collection;
        std::vector<std::string> command{"/usr/bin/ogr2ogr", "-f", "GPKG"};
        if (!first)
            command.push_back("-update");
        command.insert(command.end(), {package.string(), source.string(), "-nln", name});
        const auto made = ZrTesting::RunCommand(command, true);
        if (made.status != 0)
            throw std::runtime_error("ogr2ogr failed: " + made.output);
        first = false;
    }
    return package;
}

// The data sources of the package's layers: name, source type.
const std::pair<const char*, const char*> Sources[] = {
    {"A", "Restriction"},         {"B", "Restriction"}, {"SoilMap", "SoilMap"},
    {"Parcele", "LandCadastre"},  {"Cene", "Cost"},     {"Restrictions", "Restriction"},
    {"Clearances", "Clearances"},
};

// A schema of one column, as the catalogue stores it.
std::string SchemaText(const char* column) {
    Data::Schema schema;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return schema->AddColumn(column, "Opis", "Opis", 19, "", "", error); });
    Core::Ptr<Data::Interfaces::IJsonDocument> document;
    Core::CallChecked([&](Core::IErrorCode** error) { return schema->ToJsonDocument(document.GetAddressOf(), error); });
    return Data::JsonDocument(document).GetCompactText();
}

std::vector<std::string> NamesOf(const std::vector<ShapeLayer>& layers) {
    std::vector<std::string> names;
    for (const ShapeLayer& layer : layers)
        names.push_back(layer->GetName());
    return names;
}

std::vector<std::string> ColumnNames(const ShapeLayer& layer) {
    Core::Ptr<Data::Interfaces::ISchema> schema;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return layer->GetAttributeSchema(schema.GetAddressOf(), error); });
    Core::Ptr<Data::Interfaces::IObjectList> names;
    Core::CallChecked([&](Core::IErrorCode** error) { return schema->GetColumnNames(names.GetAddressOf(), error); });
    return Data::ObjectList(names).ToStringVector();
}

ZR::Structures::_COLOR Hex(int r, int g, int b, float a) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

void ExpectColor(const ZR::Structures::_COLOR& actual, const ZR::Structures::_COLOR& expected) {
    EXPECT_NEAR(actual.r, expected.r, 1e-6);
    EXPECT_NEAR(actual.g, expected.g, 1e-6);
    EXPECT_NEAR(actual.b, expected.b, 1e-6);
    EXPECT_NEAR(actual.a, expected.a, 1e-6);
}

const _STYLE& StyleOf(const ShapeLayer& layer) { return *layer->GetStyle()->GetStyleRecord(); }

// What every road gives for the package.
void ExpectPackage(const RiskPackage& package) {
    EXPECT_EQ(NamesOf(package.Restrictions), (std::vector<std::string>{"A", "B", "Restrictions"}));
    EXPECT_EQ(NamesOf(package.Clearances), (std::vector<std::string>{"Clearances"}));
    EXPECT_EQ(NamesOf(package.LandCadastre), (std::vector<std::string>{"Parcele"}));
    EXPECT_EQ(NamesOf(package.Costs), (std::vector<std::string>{"Cene"}));
    ASSERT_FALSE(package.HighVegRisk.IsEmpty());
    ASSERT_FALSE(package.MidVegRisk.IsEmpty());
    ASSERT_FALSE(package.Spans.IsEmpty());
    EXPECT_STREQ(package.HighVegRisk->GetName(), "RiskHighVeg");
    EXPECT_STREQ(package.HighVegRisk->GetLayerKind(), "Risk");
    EXPECT_STREQ(package.MidVegRisk->GetLayerKind(), "Risk");
    EXPECT_STREQ(package.Restrictions[0]->GetLayerKind(), "Restriction");
    EXPECT_STREQ(package.Restrictions[2]->GetLayerKind(), "Restriction");
    EXPECT_STREQ(package.Clearances[0]->GetLayerKind(), "Clearances");
    EXPECT_STREQ(package.LandCadastre[0]->GetLayerKind(), "LandCadastre");
    // The system layers take the schemas of their catalogue entries.
    EXPECT_EQ(ColumnNames(package.Restrictions[2]), (std::vector<std::string>{"Opis"}));
    EXPECT_EQ(ColumnNames(package.Clearances[0]), (std::vector<std::string>{"Name"}));
}

class RiskPackageBase : public ::testing::Test {
protected:
    static void MakeFiles() {
        Platform::Logger::InstallLogFrontEnd();
        Folder = std::make_unique<ZrTesting::TempFolder>();
        Package = MakePackage(Folder->Path());
    }
    static inline std::unique_ptr<ZrTesting::TempFolder> Folder;
    static inline fs::path Package;
};

class TarselRiskPackage : public RiskPackageBase {
protected:
    static void SetUpTestSuite() {
        MakeFiles();
        Server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        if (!Server->Start())
            Server.reset();
    }
    static void TearDownTestSuite() {
        Server.reset();
        Folder.reset();
    }
    void SetUp() override {
        if (!Server)
            GTEST_FAIL() << "the Tarsel stand-in did not start";
        Module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
        auto client = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(
            Tarsel::SplitServicesUrl(Server->HttpAddress()), 0, &TestAccount);
        Tarsel::impl::TarselSession session;
        session.accessToken = Tarsel::impl::MakeSecureString("t");
        client->SetSession(std::move(session));
        Module->Services = client;
        Module->Crs = ZR::Spatial::Projection::RequireCrsFromEpsg(3794);
        std::string answers;
        for (const auto& [name, type] : Sources) {
            const std::string schema = std::string(name) == "Restrictions" ? SchemaText("Opis")
                                       : std::string(name) == "Clearances" ? SchemaText("Name")
                                                                           : "null";
            answers += std::string(answers.empty() ? "" : ",") + R"("GET /api/datasources/)" + name +
                       R"(": {"status": 200, "body": {"id":1,"name":")" + name +
                       R"(","description":"","sourceType":")" + type +
                       R"(","sourceConnectionType":"Wfs","sourceConnection":{},"targetConnectionType":"None",)"
                       R"("attributeMap":[],"attributeSchema":)" +
                       schema +
                       R"(,"isValid":true,"enabled":true,"inserted":"2024-01-01T00:00:00Z",)"
                       R"("updated":"2024-01-01T00:00:00Z","userId":"u"}})";
        }
        answers += R"(, "GET /api/datasources/Unknown": {"status": 404, "body": "Not Found"})";
        Server->Configure(std::string(R"({"servicePassword": ")") + ServicePassword + R"(", "tokens": ["t"], )" +
                          R"("answers": {)" + answers + "}}");
        Server->ClearRequests();
    }
    static inline std::unique_ptr<ZrTesting::TarselServer> Server;
    Core::Ptr<TarselTests::ModuleInstanceFake> Module;
};

TEST_F(TarselRiskPackage, LayersByTheirSourcesFromTheServer) {
    ZrTesting::LogCapture log;
    const RiskPackage package = GetRiskPackage(Module.GetRaw(), Package);
    ExpectPackage(package);
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, "DataSource with name Unknown does not exists. Layer won't be "
                                                         "loaded")
                  .size(),
              1u);
    // The lookups went to the server, one per layer of a data source and two for the system layers.
    std::vector<std::string> paths;
    for (const auto& request : Server->Requests())
        paths.push_back(request.Path);
    EXPECT_THAT(paths, ::testing::UnorderedElementsAre("/api/datasources/Restrictions", "/api/datasources/Clearances",
                                                       "/api/datasources/A", "/api/datasources/B",
                                                       "/api/datasources/Cene", "/api/datasources/Parcele",
                                                       "/api/datasources/SoilMap", "/api/datasources/Unknown"));
}

TEST_F(TarselRiskPackage, StylesOfTheLayers) {
    const RiskPackage package = GetRiskPackage(Module.GetRaw(), Package);
    const _STYLE& restriction = StyleOf(package.Restrictions[0]);
    ExpectColor(restriction.Symbols[_STYLE::Point].Color,
                Hex(0x40, 0x31, 0x71, restriction.Symbols[_STYLE::Point].Color.a));
    EXPECT_TRUE(restriction.Symbols[_STYLE::Fill].Show);
    ExpectColor(restriction.Symbols[_STYLE::Fill].Color, Hex(0x40, 0x31, 0x71, 0.25f));
    EXPECT_EQ(restriction.Symbols[_STYLE::Outline].Size, 3.0f);
    EXPECT_TRUE(restriction.Symbols[_STYLE::TextShade].Show);
    ExpectColor(restriction.Symbols[_STYLE::TextShade].Color, Hex(0x97, 0xE1, 0x44, 0.75f));
    ExpectColor(restriction.Symbols[_STYLE::Text].Color, {0, 0, 0, 1});
    EXPECT_TRUE(restriction.Symbols[_STYLE::Text].Show);

    const _STYLE& cadastre = StyleOf(package.LandCadastre[0]);
    ExpectColor(cadastre.Symbols[_STYLE::Outline].Color,
                Hex(0x75, 0x9C, 0x46, cadastre.Symbols[_STYLE::Outline].Color.a));
    EXPECT_FALSE(cadastre.Symbols[_STYLE::Fill].Show);
    EXPECT_FALSE(cadastre.Symbols[_STYLE::Point].Show);
    EXPECT_FALSE(cadastre.Symbols[_STYLE::TextShade].Show);
    ExpectColor(cadastre.Symbols[_STYLE::Text].Color, Hex(0xB8, 0x84, 0xF2, 1.0f));

    const _STYLE& cost = StyleOf(package.Costs[0]);
    ExpectColor(cost.Symbols[_STYLE::Fill].Color, Hex(0x72, 0x26, 0x26, 0.0f));
    ExpectColor(cost.Symbols[_STYLE::TextShade].Color, Hex(0x72, 0x26, 0x26, 0.75f));

    const _STYLE& system = StyleOf(package.Restrictions[2]);
    EXPECT_EQ(system.Symbols[_STYLE::Outline].Size, 8.0f);
    EXPECT_TRUE(system.Symbols[_STYLE::TextShade].Show);
    EXPECT_FALSE(StyleOf(package.Clearances[0]).Symbols[_STYLE::TextShade].Show);

    const _STYLE& high = StyleOf(package.HighVegRisk);
    ExpectColor(high.Symbols[_STYLE::Fill].Color, Hex(0xED, 0x1C, 0x24, high.Symbols[_STYLE::Fill].Color.a));
    EXPECT_TRUE(high.Symbols[_STYLE::Outline].Show);
    ExpectColor(high.Symbols[_STYLE::Outline].Color, {0, 0, 0, 1});
    const _STYLE& mid = StyleOf(package.MidVegRisk);
    ExpectColor(mid.Symbols[_STYLE::Breakpoint].Color, Hex(0xFF, 0x7F, 0x27, mid.Symbols[_STYLE::Breakpoint].Color.a));
}

TEST_F(TarselRiskPackage, ClearancesDrawnByTheirActivity) {
    const RiskPackage package = GetRiskPackage(Module.GetRaw(), Package);
    const ShapeLayer& clearances = package.Clearances[0];
    ASSERT_EQ(clearances->GetShapeObjectCount(), 4);
    const _STYLE& layer = StyleOf(clearances);
    auto fill = [&](std::int32_t i) {
        return clearances->GetShapeObjectAt(i)->GetStyle()->GetStyleRecord()->Symbols[_STYLE::Fill].Color;
    };
    // "Prirezovanje" at the layer's opacities; another case or no name in the layer colour.
    ExpectColor(fill(0), {0.9f, 0.8f, 0.0f, 0.25f});
    ExpectColor(fill(1), Hex(0x97, 0xE1, 0x44, 0.25f));
    ExpectColor(fill(2), Hex(0x97, 0xE1, 0x44, 0.25f));
    ExpectColor(fill(3), {0.77f, 0.12f, 0.01f, 0.25f});
    EXPECT_EQ(clearances->GetShapeObjectAt(1)->GetStyle(), clearances->GetStyle());
    EXPECT_EQ(clearances->GetShapeObjectAt(0)->GetStyle()->GetStyleRecord()->Symbols[_STYLE::Outline].Size,
              layer.Symbols[_STYLE::Outline].Size);
}

TEST_F(TarselRiskPackage, RiskSchemasAndTheSpansDisplayName) {
    const RiskPackage package = GetRiskPackage(Module.GetRaw(), Package);
    const std::vector<std::string> measures{"ActualRiskVolume", "ActualRiskArea",  "ActualRiskMaxHeight",
                                            "ActualRiskMaxCX",  "ActualRiskMaxCY", "ActualRiskMaxTime",
                                            "ActualChmVolume",  "ActualChmArea",   "ActualChmMaxHeight",
                                            "ActualChmMaxCX",   "ActualChmMaxCY",  "ActualChmMaxTime"};
    std::vector<std::string> high{"fid",    "RegionId", "MaxHeight", "Diameter", "Radius",   "SESTOJ", "SKDV11",
                                  "SKDV21", "SKDV30",   "SKDV34",    "SKDV39",   "SKDV40",   "SKDV50", "SKDV60",
                                  "SKDV70", "SKDV80",   "DBH",       "Created",  "Modified", "User",   "PowerlineId"};
    high.insert(high.end(), measures.begin(), measures.end());
    high.insert(high.end(), {"Cancellation", "Estimates"});
    std::vector<std::string> mid{"fid", "Created", "Modified", "User", "PowerlineId"};
    mid.insert(mid.end(), measures.begin(), measures.end());
    mid.push_back("Estimates");
    EXPECT_EQ(ColumnNames(package.HighVegRisk), high);
    EXPECT_EQ(high.size(), 35u);
    EXPECT_EQ(ColumnNames(package.MidVegRisk), mid);
    EXPECT_EQ(mid.size(), 18u);

    struct Column {
        const char* name;
        const char* group;
        const char* display;
        std::int32_t type, width, decimals;
        const char* unit;
    };
    const Column columns[] = {
        {"fid", "Šifranti", "Identifikator objekta", 5, 9, 0, ""},
        {"MaxHeight", "Drevo", "Višina", 5, 9, 0, "m"},
        {"SESTOJ", "Drevo", "Sestoj", 19, 19, 0, ""},
        {"SKDV39", "Drevo", "Ostali Iglavci %", 13, 19, 0, "%"},
        {"Created", "Trasa", "Ustvarjen", 20, 254, 0, ""},
        {"ActualRiskVolume", "Ogroženost", "Volumen", 13, 33, 15, "m³"},
        {"ActualChmArea", "Vegetacija", "Površina", 13, 33, 15, "m²"},
        {"ActualChmMaxTime", "Vegetacija", "Čas", 20, 254, 0, ""},
        {"Cancellation", "Ogroženost", "Potreben odkaz", 15, 0, 0, ""},
        {"Estimates", "Napoved", "Napoved", 21, 0, 0, ""},
    };
    for (const ShapeLayer& layer : {package.HighVegRisk, package.MidVegRisk}) {
        Core::Ptr<Data::Interfaces::ISchema> schema;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return layer->GetAttributeSchema(schema.GetAddressOf(), error); });
        for (const Column& c : columns) {
            if (layer.GetInterface() == package.MidVegRisk.GetInterface() &&
                (std::string(c.group) == "Drevo" || std::string(c.name) == "Cancellation"))
                continue;
            SCOPED_TRACE(c.name);
            EXPECT_STREQ(schema->GetGroup(c.name, nullptr), c.group);
            EXPECT_STREQ(schema->GetDisplayName(c.name, nullptr), c.display);
            EXPECT_EQ(schema->GetType(c.name, nullptr), c.type);
            EXPECT_EQ(schema->GetWidth(c.name, nullptr), c.width);
            EXPECT_EQ(schema->GetDecimals(c.name, nullptr), c.decimals);
            EXPECT_STREQ(schema->GetUnit(c.name, nullptr), c.unit);
            EXPECT_STREQ(schema->GetColumnDescription(c.name, nullptr), "");
        }
    }
    Core::Ptr<Data::Interfaces::ISchema> spans;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return package.Spans->GetAttributeSchema(spans.GetAddressOf(), error); });
    EXPECT_TRUE(spans->GetDisplayAttribute("SpanName", nullptr));

    // The risk areas read as yearly figures: ogr2ogr wrote "Estimates" as JSON text.
    std::vector<ShapeObject> shapes;
    for (std::int32_t i = 0; i < package.HighVegRisk->GetShapeObjectCount(); ++i)
        shapes.emplace_back(package.HighVegRisk->GetShapeObjectAt(i));
    const auto years = Internal::GetFeatures(shapes, 0, DefaultUnitPrices, false, false, {});
    ASSERT_EQ(years.size(), 2u);
    EXPECT_EQ(years[0].Year, 2021);
    EXPECT_EQ(years[1].Year, 2024);
    EXPECT_EQ(years[1].Risk.Count, 2u);
    EXPECT_EQ(GetHighVegMinYear(years, 2021), 2021); // next year's risk height is above 0
}

TEST_F(TarselRiskPackage, AMissingFileAndAMissingCatalogueEntry) {
    ZrTesting::LogCapture log;
    const fs::path missing = Folder->Path() / "none.gpkg";
    ZR_EXPECT_THROW_MESSAGE(GetRiskPackage(Module.GetRaw(), missing),
                            "File [" + missing.string() + "] does not exists!");
    EXPECT_EQ(log.Messages(Platform::Logger::LevelFatal, "File [").size(), 1u);
    EXPECT_TRUE(Server->Requests().empty());

    Server->Configure(std::string(R"({"servicePassword": ")") + ServicePassword + R"(", "tokens": ["t"]})");
    fs::remove(Server->Docs() / "datasource.json");
    EXPECT_THROW(GetRiskPackage(Module.GetRaw(), Package), std::runtime_error);
}

TEST_F(TarselRiskPackage, APackageWithoutReservedLayers) {
    const fs::path folder = Folder->Path() / "plain";
    fs::create_directories(folder);
    const fs::path package = folder / "plain.gpkg";
    for (const char* name : {"SoilMap", "A"}) {
        const fs::path source = folder / (std::string(name) + ".geojson");
        std::ofstream(source) << Collection({Polygon(0, 0, R"("v":1)")});
        std::vector<std::string> command{"/usr/bin/ogr2ogr", "-f", "GPKG"};
        if (fs::exists(package))
            command.push_back("-update");
        command.insert(command.end(), {package.string(), source.string(), "-nln", name});
        ASSERT_EQ(ZrTesting::RunCommand(command, true).status, 0);
    }
    // A table without geometry beside the layers is no layer of the package.
    std::ofstream(folder / "notes.csv") << "a,b\n1,2\n";
    ASSERT_EQ(ZrTesting::RunCommand({"/usr/bin/ogr2ogr", "-f", "GPKG", "-update", package.string(),
                                     (folder / "notes.csv").string(), "-nln", "Notes"},
                                    true)
                  .status,
              0);
    const RiskPackage plain = GetRiskPackage(Module.GetRaw(), package);
    EXPECT_TRUE(plain.HighVegRisk.IsEmpty());
    EXPECT_TRUE(plain.MidVegRisk.IsEmpty());
    EXPECT_TRUE(plain.Spans.IsEmpty());
    EXPECT_EQ(NamesOf(plain.Restrictions), (std::vector<std::string>{"A"}));
    EXPECT_TRUE(plain.Clearances.empty());
    EXPECT_TRUE(plain.Costs.empty());
    EXPECT_TRUE(plain.LandCadastre.empty());
}

TEST(RiskRamps, TheSteppedRiskRampAndItsLabels) {
    const ZR::Data::ColorMap ramp = CreateRiskHighVegRamp();
    EXPECT_EQ(ramp.GetName(), "RiskHighVeg");
    EXPECT_EQ(ramp.GetGroup(), "Risk");
    EXPECT_FALSE(ramp.IsInterpolated());
    ASSERT_EQ(ramp.GetLength(), 256);
    // Stops at (value + 31) / 32 x 256; each slot takes the colour of the stop below it.
    struct Step {
        std::int32_t from, to;
        ZR::Data::Color color;
    };
    auto hex = [](int r, int g, int b, int a) { return ZR::Data::Color{r / 255.f, g / 255.f, b / 255.f, a / 255.f}; };
    const Step steps[] = {
        {0, 7, hex(0x1a, 0x96, 0x41, 0)},       {8, 167, hex(0x1a, 0x96, 0x41, 255)},
        {168, 207, hex(0xa6, 0xd9, 0x6a, 255)}, {208, 239, hex(0xff, 0xff, 0xbf, 255)},
        {240, 247, hex(0xfd, 0xae, 0x61, 255)}, {248, 255, hex(0xd7, 0x19, 0x1c, 255)},
    };
    for (const Step& step : steps)
        for (std::int32_t slot : {step.from, step.to}) {
            SCOPED_TRACE(slot);
            const ZR::Data::Color color = ramp.GetSlot(slot);
            EXPECT_NEAR(color.r, step.color.r, 1e-6);
            EXPECT_NEAR(color.g, step.color.g, 1e-6);
            EXPECT_NEAR(color.b, step.color.b, 1e-6);
            EXPECT_NEAR(color.a, step.color.a, 1e-6);
        }
    EXPECT_EQ(GetRiskLegendLabels(),
              (std::vector<std::string>{"🆗 < -10 m", "", "-10 m", "-5 m", "-1 m", "", "≥ 0 m ⚠"}));
    const ZR::Data::ColorMap heights = CreateAllowedHeightRamp();
    EXPECT_EQ(heights.GetName(), ZR::Data::ColorMap(ZR::Data::ColorMapType::Turbo).GetName());
    EXPECT_EQ(heights.GetLength(), 256);
    EXPECT_EQ(heights.GetTable(), ZR::Data::ColorMap(ZR::Data::ColorMapType::Turbo).GetTable());
}

TEST(RiskRamps, PackageLayersByName) {
    PackageLayers layers;
    layers["b"] = MemoryLayer(3, {}, "b");
    EXPECT_TRUE(FindPackageLayer(layers, "a").IsEmpty());
    EXPECT_EQ(FindPackageLayer(layers, "b").GetInterface(), layers["b"].GetInterface());
    ZR_EXPECT_THROW_MESSAGE(ApplyHighVegRiskSchema(ShapeLayer()),
                            "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IShapeLayer");
}

// The database road: the catalogue from the operator database, no request to the server.
class TarselRiskPackagePostgres : public RiskPackageBase {
protected:
    static void SetUpTestSuite() {
        MakeFiles();
        Database = ZrTesting::PostgresDatabase::Create("zr_tarsel_risk").release();
        if (Database == nullptr)
            return;
        ZrTesting::OdbcDrivers::Install();
        std::string sources;
        for (const auto& [name, type] : Sources) {
            if (std::string(name) == "Restrictions" || std::string(name) == "Clearances")
                continue;
            sources += std::string(sources.empty() ? "" : ",") + "('" + name + "', '" + type +
                       "', 1, NULL, 0, 'Wfs', 'None', '{}', NULL, NULL, NULL, NULL, 1, NULL)";
        }
        Database->Query(
            "CREATE SCHEMA dbo;"
            "CREATE TABLE dbo.\"Sources\" (\"Name\" text, \"Type\" text, \"IsValid\" int4, \"LastUpdate\" text, "
            "\"RefreshSpan\" int4, \"SourceConnectionType\" text, \"TargetConnectionType\" text, "
            "\"SourceConnection\" text, \"TargetConnection\" text, \"AttributeMap\" text, \"AttributeSchema\" text, "
            "\"GeometryStyle\" text, \"Enabled\" int4, \"LastError\" text);"
            "CREATE TABLE dbo.\"Databases\" (\"Key\" text, \"Type\" text, \"ConnectionString\" text, \"Driver\" text);"
            "CREATE TABLE dbo.\"Layers\" (\"Name\" text, \"Type\" text, \"AttributeMap\" text, \"AttributeSchema\" "
            "text, \"GeometryStyle\" text);"
            "INSERT INTO dbo.\"Sources\" VALUES " +
            sources +
            ";"
            "INSERT INTO dbo.\"Layers\" VALUES ('Restrictions', 'Restrictions', NULL, '" +
            SchemaText("Opis") + "', NULL), ('Clearances', 'Clearances', NULL, '" + SchemaText("Name") + "', NULL);");
        Server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        if (!Server->Start())
            Server.reset();
    }
    static void TearDownTestSuite() {
        Server.reset();
        delete Database;
        Database = nullptr;
        Folder.reset();
    }
    static inline ZrTesting::PostgresDatabase* Database = nullptr;
    static inline std::unique_ptr<ZrTesting::TarselServer> Server;
};

TEST_F(TarselRiskPackagePostgres, TheCatalogueFromTheDatabaseAndNoRequest) {
    if (Database == nullptr)
        GTEST_SKIP() << "needs the CTest fixture Postgres";
    ASSERT_TRUE(Server) << "the Tarsel stand-in did not start";
    auto module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    const ZrTesting::PostgresServer& server = Database->Server();
    module->DatabaseConnectionString = "Driver={PostgreSQL Unicode};Server=" + server.Host + ";Port=" + server.Port +
                                       ";Database=" + Database->Name() + ";Uid=" + server.User + ";Pwd={" +
                                       server.Password + "}";
    module->DataAccessMode = 1;
    module->Crs = ZR::Spatial::Projection::RequireCrsFromEpsg(3794);
    module->Services = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(
        Tarsel::SplitServicesUrl(Server->HttpAddress()), 0, &TestAccount);
    Server->ClearRequests();
    ZrTesting::LogCapture log;
    ExpectPackage(GetRiskPackage(module.GetRaw(), Package));
    EXPECT_TRUE(Server->Requests().empty());
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, "DataSource with name Unknown does not exists").size(), 1u);
}

} // namespace
