/*
 * Checks the product catalogue and the 3-D viewer's boxes and point files by calling free
 * functions, then the raster maps, base maps, panes, remote commands and tile cache on an open
 * main window. The window tests act on the window and compare its state with the requests that
 * local servers recorded. Those that need raster layers call Capabilities, Open and LoadRasterMaps
 * in that order, since the layers are made from what the server says it offers. Work that the
 * window queues needs RunQueued or RunUntil before its result is checked.
 */
#include "ProductFixture.h"

#include <Arb/Components/Viewer3D/Viewer3DImpl.h>
#include <Arb/MainWindow/Limits.h>
#include <Arb/MainWindow/Products.h>
#include <Arb/MainWindow/Viewer3D.h>
#include <Platform/ApplicationInstance.h>
#include <Platform/Logger.h>
#include <Tarsel/ITarselServices.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/MapTileServer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>

#include "TarselServicesImpl.h"
#include <Platform/Http/HttpRequest.h>
#include <Wms/WmsFetcher.h>

#include <ZrTesting/Xvfb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace ProductTests;
using Arb::MainInstance;
using Arb::Components::WorkMode;

// std::getline yields no part after a trailing separator, so that one is added by hand: "a|b|"
// gives "a", "b" and an empty string. An empty text gives no parts at all, which matches a legend
// without labels.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// Midnight UTC at the start of the day. sys_days knows no local time zone, so the same arguments
// give the same time point on every machine.
std::chrono::system_clock::time_point Utc(int year, unsigned month, unsigned day) {
    return std::chrono::sys_days{std::chrono::year{year} / month / day};
}

// The catalogue against its case file: ids, products, prediction marks, titles and labels.
TEST(MainWindowCatalogue, CommandsFollowTheCaseFile) {
    const auto session = Core::MakeObject<Session>();
    // The values go in before the commands are built, because the builder reads them; without them
    // it throws, as MissingParameterFailsTheRequest shows.
    session->Inner->Parameters = Parameters(20, 100, 5);
    const Arb::VegetationModuleInstance instance{Core::Ptr<Tarsel::IModuleInstance>(session)};
    const auto raster = Arb::BuildRasterProductCommands(instance, Utc(2024, 6, 1));
    const auto vector = Arb::BuildVectorProductCommands();
    // Each catalogue has its own position, so the case file may mix raster and vector lines as
    // long as each kind keeps its catalogue's order.
    std::size_t r = 0, v = 0;
    for (const ZrTesting::CaseLine& line :
         ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("MainWindow") / "products.cases")) {
        // A raster line holds the kind, the command id, the products split by commas, the legend
        // title and the labels split by bars. A vector line holds the kind, the id and the group
        // name.
        const auto& f = line.Fields;
        if (f[0] == "raster") {
            // An assertion and not an expectation, since going on past the end would read outside
            // the catalogue.
            ASSERT_LT(r, raster.size()) << line.Where();
            const auto& [id, entries] = raster[r++];
            EXPECT_EQ(id, std::stoi(f[1])) << line.Where();
            const std::vector<std::string> products = Split(f[2], ',');
            ASSERT_EQ(entries.size(), products.size()) << line.Where();
            // The labels field may be left out; the legend must then have no labels.
            const std::vector<std::string> labels = Split(f.size() > 4 ? f[4] : "", '|');
            // The toggle's state reads the same names without the legends.
            const std::vector<std::string> names = Arb::BuildRasterProductNames(instance, id);
            ASSERT_EQ(names.size(), products.size()) << line.Where();
            for (std::size_t i = 0; i < products.size(); ++i) {
                EXPECT_EQ(names[i], entries[i].productName) << line.Where();
                // A trailing star marks a prediction: "abc*" stands for product "abc" with the
                // mark set, "abc" for the same name without it. A name must have at least one
                // character for back() to be valid.
                const bool prediction = products[i].back() == '*';
                EXPECT_EQ(entries[i].productName,
                          prediction ? products[i].substr(0, products[i].size() - 1) : products[i])
                    << line.Where();
                EXPECT_EQ(entries[i].prediction, prediction) << line.Where();
                EXPECT_EQ(entries[i].visualization.legendTitle, f[3]) << line.Where();
                EXPECT_EQ(entries[i].visualization.legendLabels, labels) << line.Where();
            }
        } else {
            ASSERT_LT(v, vector.size()) << line.Where();
            EXPECT_EQ(vector[v].first, std::stoi(f[1])) << line.Where();
            // The position moves on only in this second comparison, so both read the same entry.
            EXPECT_EQ(vector[v++].second, f[2]) << line.Where();
        }
    }
    // The fixed counts notice lines that vanish from the case file, and the comparisons with the
    // catalogue sizes below notice commands that the file does not cover.
    EXPECT_EQ(r, 17u);
    EXPECT_EQ(v, 9u);
    EXPECT_TRUE(Arb::BuildRasterProductNames(instance, 126).empty()) << "a vector command has no raster products";
    EXPECT_EQ(r, raster.size());
    EXPECT_EQ(v, vector.size());
}

TEST(MainWindowCatalogue, DataCurrencyYearsCountBackFromNow) {
    struct Case {
        int years;
        std::chrono::system_clock::time_point now;
        std::vector<std::string> labels;
    };
    // The outer labels are the current year less the span and the current year itself. The middle
    // one lies halfway, with a half going to the later year: 2019 and 2024 give 2021.5 and so
    // 2022. The first and last days of a year show that only the year of now counts, and a span of
    // 0 gives the same year three times.
    const Case cases[] = {
        {5, Utc(2024, 1, 1), {"2019", "2022", "2024"}},
        {1, Utc(2024, 12, 31), {"2023", "2024", "2024"}},
        {0, Utc(2024, 2, 29), {"2024", "2024", "2024"}},
        {10, Utc(2030, 7, 1), {"2020", "2025", "2030"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Arb::DataCurrencyLabels(c.years, c.now), c.labels) << c.years;
}

TEST(MainWindowCatalogue, MissingParameterFailsTheRequest) {
    const auto session = Core::MakeObject<Session>(); // no parameters at all
    const Arb::VegetationModuleInstance instance{Core::Ptr<Tarsel::IModuleInstance>(session)};
    // The whole build fails instead of returning commands with incomplete legends. The test leaves
    // the type of the exception open.
    EXPECT_ANY_THROW(Arb::BuildRasterProductCommands(instance, Utc(2024, 1, 1)));
}

TEST(MainWindowViewerBox, PixelCellsAndPlanningAreas) {
    struct Cell {
        double x, y;
        MainInstance::Box2 box;
    };
    // Cells are 1000 wide and found by rounding down, not towards zero: -0.5 falls into -1000 to
    // 0, and -1500 into -2000 to -1000. A point on an edge belongs to the cell that starts there,
    // so 396000 gives 396000 to 397000.
    const Cell cells[] = {
        {395500.4, 107999.9, {{395000, 107000}, {396000, 108000}}},
        {-0.5, -1000.0, {{-1000, -1000}, {0, 0}}},
        {-1500.0, 999.999, {{-2000, 0}, {-1000, 1000}}},
        {396000.0, 108000.0, {{396000, 108000}, {397000, 109000}}},
    };
    for (const Cell& c : cells) {
        const MainInstance::Box2 box = Arb::CellBoxAt(c.x, c.y);
        EXPECT_EQ(box.min.x, c.box.min.x) << c.x;
        EXPECT_EQ(box.min.y, c.box.min.y) << c.y;
        EXPECT_EQ(box.max.x, c.box.max.x) << c.x;
        EXPECT_EQ(box.max.y, c.box.max.y) << c.y;
    }
    // The area of 40 by 62.5 grows by 75 on every side: 40 + 150 = 190, 62.5 + 150 = 212.5, and
    // the left edge moves to 395000 - 75 = 394925.
    const auto opened = Arb::AreaViewerBox({{395000, 107000}, {395040, 107062.5}});
    ASSERT_TRUE(opened);
    EXPECT_DOUBLE_EQ(opened->max.x - opened->min.x, 190.0);
    EXPECT_DOUBLE_EQ(opened->max.y - opened->min.y, 212.5);
    EXPECT_DOUBLE_EQ(opened->min.x, 394925.0);
    // This area covers 40 * 62 = 2480 and gets no box, while the one above covers 2500 and gets
    // one, so the smallest accepted size lies between them or at the upper one.
    EXPECT_FALSE(Arb::AreaViewerBox({{395000, 107000}, {395040, 107062}}));
    EXPECT_FALSE(Arb::AreaViewerBox({{0, 0}, {0, 0}}));
}

TEST(MainWindowViewerBox, PointAnswersReadWholeRecordsOnly) {
    // The process id keeps test runs that go on at the same time out of each other's files.
    const fs::path folder = fs::temp_directory_path() / ("zr-points-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::vector<double> values = {395000.5, 107000.25, 301.0, 395001.0, 107001.0, 302.5};
    struct Case {
        std::size_t extraBytes;
        std::size_t records;
    };
    // A record is three doubles, 24 bytes, so the values fill 48 bytes and make two records. The
    // extra bytes form an incomplete third one that must be dropped; 23 is the longest tail that
    // is still incomplete.
    for (const Case c : {Case{0, 2}, Case{7, 2}, Case{23, 2}}) {
        const fs::path file = folder / "p.bin";
        {
            // The enclosing block closes the stream, so all bytes are in the file before it is
            // read.
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
            out << std::string(c.extraBytes, 'x');
        }
        const auto points = Arb::ReadPointRecords(file);
        ASSERT_EQ(points.size(), c.records) << c.extraBytes;
        EXPECT_EQ(points[1].x, 395001.0);
        EXPECT_EQ(points[1].z, 302.5);
    }
    // A file that does not exist counts as no points and not as an error, unlike the oversized
    // file below.
    EXPECT_TRUE(Arb::ReadPointRecords(folder / "missing.bin").empty());
    // A file above the limit is refused before its records are allocated.
    const fs::path big = folder / "big.bin";
    { std::ofstream(big, std::ios::binary) << "x"; }
    // Growing the file sets its size without writing the data from here. The excess is one whole
    // record, so cutting off an incomplete tail could not bring the file under the limit.
    fs::resize_file(big, Arb::Limits::MaxWirePointBytes + 24);
    EXPECT_THROW(Arb::ReadPointRecords(big), std::runtime_error);
    fs::remove_all(folder);
}

TEST_F(MainWindowProductsXvfb, RasterMapsComeFromTheServersWms) {
    Capabilities();
    Open();
    // A cache left from an earlier run goes, with its progress line.
    fs::create_directories(window->GetTileCacheRoot() / "WmsCache" / "old");
    ZrTesting::LogCapture log;
    window->LoadRasterMaps();
    // A layer the server lacks is logged as an error, but loading goes on, as the layer count
    // below shows.
    EXPECT_TRUE(log.Contains(Platform::Logger::LevelError, "Layer assessment_spatialfilter not found on the server."));
    EXPECT_FALSE(fs::exists(window->GetTileCacheRoot() / "WmsCache" / "old"));
    EXPECT_EQ(std::count(launch->Progress.begin(), launch->Progress.end(), "Odstranjevanje začasnih sličic"), 1);
    EXPECT_NE(std::find(launch->Progress.begin(), launch->Progress.end(),
                        "Vzpostavljanje povezave do storitev GIS: " + s_server->HttpAddress() +
                            "gis/tarsel/wms?VERSION=1.3.0&REQUEST=Getcapabilities"),
              launch->Progress.end());
    // Every product the server offers has its layer; the one it lacks has none, yet its command
    // is enabled.
    EXPECT_EQ(window->GetRasterMapLayerCount(), 22u);
    EXPECT_EQ(window->GetRasterMaps("vegetation_chm_HighVeg").size(), 1u);
    EXPECT_TRUE(window->GetRasterMaps("assessment_spatialfilter").empty());
    EXPECT_TRUE(window->GetRibbon()->IsCommandEnabled(122));
    // No cache, no removal line the second time.
    fs::remove_all(window->GetTileCacheRoot() / "WmsCache");
    // Without this the removal line of the first load would be counted again.
    launch->Progress.clear();
    window->LoadRasterMaps();
    EXPECT_EQ(std::count(launch->Progress.begin(), launch->Progress.end(), "Odstranjevanje začasnih sličic"), 0);

    // The year reaches the layers' GetMap requests.
    window->SetWmsTime({"lidar", "vegetation"}, "2021");
    for (const char* name : {"lidar", "vegetation"}) {
        // The cast gives null for a layer of another class, and the assertion then stops the test
        // before the pointer is used.
        auto* wms = dynamic_cast<MapServices::Wms::impl::WmsFetcher*>(window->GetRasterMaps(name)[0].GetRaw());
        ASSERT_NE(wms, nullptr);
        const auto request = wms->CreateTileRequest(8, 139, 90);
        ASSERT_TRUE(request);
        // Cleared just before sending, so the single path expected below can only be this tile's
        // request and not one left from earlier.
        s_server->ClearRequests();
        const Platform::Network::Http::HttpRequest sent(request);
        const Platform::Threading::AsyncTask task = sent.GetResponseAsync();
        // The paths are read right after this, so the request has to be finished first.
        task.WaitAlertable();
        const auto paths = RequestPaths();
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_NE(paths[0].find("REQUEST=Getmap"), std::string::npos) << paths[0];
        EXPECT_NE(paths[0].find("TIME=2021"), std::string::npos) << paths[0];
        EXPECT_NE(paths[0].find(std::string("LAYERS=") + name), std::string::npos) << paths[0];
    }
    // A layer without the time dimension ends the call with the fetcher's error.
    try {
        window->SetWmsTime({"vegetation_dtm"}, "2021");
        // Reached only when the call returns without throwing.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Time dimension not present");
    }
}

TEST_F(MainWindowProductsXvfb, AnOpenArchiveAsksItsOwnWms) {
    Capabilities();
    Open();
    session->Archive = Data::Uuid::FromString("6f1c2a3b-0000-4000-8000-00000000000a").GetValue();
    // With the list emptied here, the one path found below is the request that InitWmsCapabilities
    // makes for the archive set above.
    s_server->ClearRequests();
    window->InitWmsCapabilities();
    const auto paths = RequestPaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], "/api/gis/6f1c2a3b-0000-4000-8000-00000000000a/wms?VERSION=1.3.0&REQUEST=Getcapabilities");
    EXPECT_TRUE(window->HasWmsCapabilities());
}

TEST_F(MainWindowProductsXvfb, WithoutCapabilitiesNoRasterMapIsMade) {
    Open(); // the stand-in answers the WMS with no capabilities document
    window->LoadRasterMaps();
    EXPECT_FALSE(window->HasWmsCapabilities());
    EXPECT_EQ(window->GetRasterMapLayerCount(), 0u);
    // The command is enabled although it has no layer behind it, so its state must not be taken as
    // a sign that its product is loaded.
    EXPECT_TRUE(window->GetRibbon()->IsCommandEnabled(108));
}

TEST_F(MainWindowProductsXvfb, BaseMapsComeFromTheTileServices) {
    Open();
    window->LoadBaseMaps();
    // The names are compared in order, which is alphabetical here, so "None" stands among the
    // services and not at the front.
    EXPECT_EQ(window->GetBaseMapNames(), (std::vector<std::string>{"ArcGIS Topografska karta", "ArcGIS Zračni posnetek",
                                                                   "None", "OpenStreetMap"}));
    EXPECT_EQ(window->GetCurrentBaseMap(), "ArcGIS Topografska karta");
    // The choice applies to every work mode and not just the active one, so each must hold exactly
    // one base map.
    for (int mode = 0; mode < Arb::Components::WorkModeCount; ++mode)
        EXPECT_EQ(BaseMapCount(static_cast<WorkMode>(mode)), 1u) << mode;

    // Each service is asked with its own order of row and column, at most at level 19.
    for (const char* name : {"ArcGIS Topografska karta", "OpenStreetMap"}) {
        window->SelectBaseMap(name);
        const auto layer = *Component(Arb::Components::ViewerMode)->GetBaseMapRenderer()->begin();
        const auto fetcher = layer->GetTileFetcher();
        EXPECT_EQ(fetcher->GetMaxZoom(), 19);
        bool done = false;
        // Level 3, column 4 and row 2 become 3/2/4 for ArcGIS, which puts the row first, and 3/4/2
        // for OpenStreetMap. Column and row must differ here, or a swapped order would go
        // unnoticed.
        static_cast<void>(fetcher->FetchTileDataAsync(3, 4, 2, [&](const Data::Array&) { done = true; }));
        // The callback holds a reference to this round's flag, so the wait has to come before the
        // round ends.
        ASSERT_TRUE(RunUntil([&] { return done; }, 10000)) << name;
    }
    EXPECT_TRUE(s_tiles->WaitForRequest("/ArcGIS/rest/services/World_Topo_Map/MapServer/tile/3/2/4.png"));
    EXPECT_TRUE(s_tiles->WaitForRequest("/osm/3/4/2.png"));

    // "None" is a choice like the others, but it leaves every mode without a base map layer.
    window->SelectBaseMap("None");
    for (int mode = 0; mode < Arb::Components::WorkModeCount; ++mode)
        EXPECT_EQ(BaseMapCount(static_cast<WorkMode>(mode)), 0u) << mode;

    window->SelectBaseMap("OpenStreetMap");
    try {
        window->SelectBaseMap("Google");
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid unordered_map<K, T> key");
    }
    // The error does not undo the name: the window already reports the refused one as current,
    // while each mode still holds one base map.
    EXPECT_EQ(window->GetCurrentBaseMap(), "Google");
    for (int mode = 0; mode < Arb::Components::WorkModeCount; ++mode)
        EXPECT_EQ(BaseMapCount(static_cast<WorkMode>(mode)), 1u) << mode;
}

TEST_F(MainWindowProductsXvfb, TogglesShowAndHideTheirProducts) {
    Capabilities();
    Open();
    window->LoadRasterMaps();
    // 108: the first product on, the second off; the command shows as on, and a press hides both.
    window->SetRasterProductVisible("vegetation_chm_HighVeg", true, true);
    EXPECT_TRUE(window->IsRasterProductCommandOn(108));
    EXPECT_EQ(RastersOf(Arb::Components::ViewerMode), std::vector<std::string>{"vegetation_chm_HighVeg"});
    window->ExecuteRasterProductCommand(108);
    EXPECT_FALSE(window->IsRasterProductVisible("vegetation_chm_HighVeg"));
    EXPECT_FALSE(window->IsRasterProductVisible("simulation_chm_HighVeg"));
    EXPECT_FALSE(window->IsRasterProductCommandOn(108));
    // The pin follows the press: it goes with one that hides and comes with one that shows. A
    // pinned raster product such as the LiDAR stays visible when a pane applies its preset.
    EXPECT_FALSE(window->IsProductPinned(108));
    EXPECT_TRUE(RastersOf(Arb::Components::SimulationMode).empty());

    // A press shows both; in prediction mode only the prediction is listed.
    window->ExecuteRasterProductCommand(108);
    EXPECT_TRUE(window->IsProductPinned(108));
    EXPECT_EQ(VisibleRasterNames(), std::vector<std::string>{"vegetation_chm_HighVeg"});
    // A year switches to prediction mode and std::nullopt switches back. The visible flags of both
    // products stay set; only the choice of which one is listed changes.
    window->SetPredictionYear(2030);
    EXPECT_EQ(VisibleRasterNames(), std::vector<std::string>{"simulation_chm_HighVeg"});
    // Brings the components' own rasters in line with the new list before they are compared, mode
    // by mode.
    window->UpdateComponentRasters();
    for (int mode = 0; mode < Arb::Components::WorkModeCount; ++mode)
        EXPECT_EQ(RastersOf(static_cast<WorkMode>(mode)), std::vector<std::string>{"simulation_chm_HighVeg"});
    // Both share one legend row, titled by their visualisation.
    const auto& entries = Component(Arb::Components::ViewerMode)->GetLegend().GetEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Visoka vegetacija");
    // Five labels split the height range into four equal steps: 20 / 4 = 5 m.
    EXPECT_EQ(entries[0].labels, (std::vector<std::string>{"0 m", "5 m", "10 m", "15 m", "20 m"}));
    window->SetPredictionYear(std::nullopt);

    // A layer of a name no entry has is never listed, even when marked visible.
    window->SetRasterProductVisible("orthophoto", true, true);
    EXPECT_EQ(VisibleRasterNames(), std::vector<std::string>{"vegetation_chm_HighVeg"});

    // Vector toggles: a group without layers only records its flag; layers come later.
    window->ExecuteVectorProductCommand(129);
    EXPECT_TRUE(window->IsVectorProductVisible("PowerlineSystemAxis"));
    EXPECT_TRUE(window->IsProductPinned(129));
    EXPECT_TRUE(window->GetVisibleVectorLayers().empty());
    const auto shown = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>();
    const auto hidden = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>();
    // Switched off by itself before it joins the group. A visible group lists only those of its
    // layers that are visible themselves, so the count below is 1 and not 2.
    hidden->SetVisible(false);
    window->SetShapeLayerGroup("PowerlineSystemAxis", {shown, hidden});
    ASSERT_EQ(window->GetVisibleVectorLayers().size(), 1u);
    EXPECT_EQ(window->GetVisibleVectorLayers()[0].GetRaw(), shown.GetRaw());
    window->ExecuteVectorProductCommand(129);
    // Hiding the group switches off the layer object too and does not merely leave it out of the
    // list.
    EXPECT_FALSE(shown->IsVisible());
    EXPECT_TRUE(window->GetVisibleVectorLayers().empty());
}

TEST_F(MainWindowProductsXvfb, PanesApplyTheirPresets) {
    Capabilities();
    Open();
    window->LoadRasterMaps();
    const auto cadastre = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>();
    window->SetShapeLayerGroup("LandCadastre", {cadastre});
    window->ExecuteVectorProductCommand(132); // the user pins the cadastre on
    window->ExecuteRasterProductCommand(122); // and the allowed heights (no layer on the server)
    window->ExecuteRasterProductCommand(97);  // and the LiDAR

    struct Pane {
        // A pointer to a member function, so that one loop can run each pane's method on the same
        // window.
        void (MainInstance::*activate)();
        WorkMode mode;
        std::vector<std::string> rasters;
        std::vector<std::string> groups;
    };
    // The order matters: each pane starts from the state the one before it left, and the last one
    // is still active for the check after the loop.
    const std::vector<Pane> panes = {
        {&MainInstance::ActivateRestrictionPane,
         Arb::Components::RestrictionEditorMode,
         {},
         {"TransmissionTower", "PowerlineSystemAxis"}},
        {&MainInstance::ActivateLidarPane,
         Arb::Components::LidarMode,
         {},
         {"Lidar", "TransmissionTower", "PowerlineSystemAxis"}},
        {&MainInstance::ActivateClearancePane,
         Arb::Components::ClearanceEditorMode,
         {"vegetation_chm_MidVeg", "vegetation_chm_HighVeg"},
         {"TransmissionTower", "PowerlineSystemAxis"}},
        {&MainInstance::ActivateDtmEditorPane,
         Arb::Components::DtmEditorMode,
         {"vegetation_dtm"},
         {"PowerlineSystemAxis"}},
        {&MainInstance::ActivateChmEditorPane,
         Arb::Components::ChmEditorMode,
         {"vegetation_dtm", "vegetation_chm_LowVeg", "vegetation_chm_MidVeg", "vegetation_chm_HighVeg"},
         {"PowerlineSystemAxis"}},
        {&MainInstance::ActivateSimulationPane, Arb::Components::SimulationMode, {}, {"LandCadastre"}},
        {&MainInstance::ActivateViewerPane,
         Arb::Components::ViewerMode,
         {},
         {"PowerlineSystemAxis", "ElectricalSubstation"}},
        {&MainInstance::ActivatePlanningPane,
         Arb::Components::PrePlanningMode,
         {"assessment_risk_MidVeg", "assessment_risk_HighVeg"},
         {"TransmissionTower", "PowerlineSystemAxis", "InfrastructureCenter", "ExclusionZone"}},
        {&MainInstance::ActivatePostPlanningPane,
         Arb::Components::PostPlanningMode,
         {"vegetation_chm_MidVeg", "vegetation_chm_HighVeg"},
         {"TransmissionTower", "PowerlineSystemAxis", "InfrastructureCenter", "ExclusionZone"}},
    };
    // More groups than any single pane wants, so that one left visible by the pane before is
    // noticed.
    const std::vector<std::string> groups = {"InfrastructureCenter",
                                             "Lidar",
                                             "Timemap",
                                             "UpdateMap",
                                             "ExclusionZone",
                                             "ElectricalSubstation",
                                             "TransmissionTower",
                                             "PowerlineSystemAxis",
                                             "LandCadastre"};
    for (const Pane& pane : panes) {
        // Every preset but the simulation's hides the cadastre, pinned or not.
        window->SetVectorProductVisible("LandCadastre", true, false);
        (window.get()->*pane.activate)();
        // Lets the work queued by the switch run before the window's state is read.
        RunQueued(5);
        // The pinned LiDAR product survives every switch; the preset's products follow it in
        // the order of the loaded layers.
        std::vector<std::string> expected = pane.rasters;
        expected.push_back("lidar");
        std::vector<std::string> got = RastersOf(pane.mode);
        // Both lists are sorted because the check is about which products are shown and not about
        // their drawing order. Removing duplicates allows a preset to name the LiDAR product
        // itself.
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << Arb::Components::WorkModeName(pane.mode);
        EXPECT_EQ(window->GetActiveComponent().GetRaw(), Component(pane.mode).GetRaw());
        for (const std::string& group : groups) {
            const bool wanted = std::find(pane.groups.begin(), pane.groups.end(), group) != pane.groups.end();
            // Holds in both directions: a listed group must be visible and any other hidden. The
            // cadastre is switched on before each pane, yet only the simulation may leave it on.
            EXPECT_EQ(window->IsVectorProductVisible(group), wanted)
                << Arb::Components::WorkModeName(pane.mode) << " " << group;
        }
        // The cadastre's pinned flag stays as the user left it.
        EXPECT_TRUE(window->IsProductPinned(132));
    }

    // Pressing the active pane again re-applies its preset without switching the component.
    log->clear();
    // This product is not part of the post-planning preset, so its disappearance proves that the
    // preset was applied again.
    window->SetRasterProductVisible("vegetation_dtm", true, true);
    window->ActivatePostPlanningPane();
    RunQueued(5);
    // The first entry is read only when the expectation fails, which is just when the log has one.
    EXPECT_TRUE(log->empty()) << (*log)[0];
    EXPECT_FALSE(window->IsRasterProductVisible("vegetation_dtm"));
}

TEST_F(MainWindowProductsXvfb, SwitchingKeepsOrSetsTheView) {
    Open();
    // A view extent needs a canvas with a size, so the window is shown and its messages are
    // handled before a pane is activated.
    window->Show(SW_SHOWMAXIMIZED);
    RunQueued(20);
    window->ActivateViewerPane();
    // The first activation may still be pending when ActivateViewerPane returns, and the default
    // view is not to be read before it is done.
    ASSERT_TRUE(RunUntil([&] { return !Component(Arb::Components::ViewerMode)->IsFirstActivationPending(); }));
    RunQueued(10);
    MainInstance::Box2 first{};
    ASSERT_TRUE(Component(Arb::Components::ViewerMode)->GetGeoreferencer()->GetViewExtent(first));
    // The default box of a first activation.
    EXPECT_NEAR((first.min.x + first.max.x) / 2, 397500.0, 1.0);
    EXPECT_NEAR((first.min.y + first.max.y) / 2, 108000.0, 1.0);

    // Synchronised: the CHM editor takes the viewer's extent.
    Component(Arb::Components::ViewerMode)->ZoomToExtent({{450000, 120000}, {451000, 121000}});
    RunQueued(10);
    MainInstance::Box2 viewer{};
    // The extent the viewer really took is read back, since it may differ from the box it was
    // asked to show.
    ASSERT_TRUE(Component(Arb::Components::ViewerMode)->GetGeoreferencer()->GetViewExtent(viewer));
    window->ActivateChmEditorPane();
    RunQueued(10);
    MainInstance::Box2 chm{};
    ASSERT_TRUE(Component(Arb::Components::ChmEditorMode)->GetGeoreferencer()->GetViewExtent(chm));
    // Centres are compared and not edges, with a tolerance of 1, because two canvases may fit the
    // same box differently.
    EXPECT_NEAR((chm.min.x + chm.max.x) / 2, (viewer.min.x + viewer.max.x) / 2, 1.0);
    EXPECT_NEAR((chm.min.y + chm.max.y) / 2, (viewer.min.y + viewer.max.y) / 2, 1.0);
}

TEST_F(MainWindowProductsXvfb, RemoteCommandsAreTrackedOrRefused) {
    Open();
    // The timer stands at 10000 while no task is tracked and drops to 1000 once one is, as checked
    // after the two submissions.
    EXPECT_EQ(window->GetTaskTimerInterval(), 10000u);
    const std::vector<Tarsel::CommandItem> commands = {{"Tarsel.Module.Vegetation render all", 0}};
    const std::string first = window->RunRemoteCommands(commands);
    // The same commands sent twice are two tasks, each tracked under its own id.
    const std::string second = window->RunRemoteCommands(commands);
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(window->GetRemoteTaskIds(), (std::unordered_set<std::string>{first, second}));
    EXPECT_EQ(window->GetTaskTimerInterval(), 1000u);
    EXPECT_TRUE(boxes.empty());

    // A refused submission: the box, nothing tracked, the timer as it was.
    Open();
    // From here on the server answers a submission with status 500. This comes after Open, so only
    // the call below meets it.
    s_server->Configure(R"({"tokens": ["t"], "answers": {"POST /api/tasks/run/worker": {"status": 500}}})");
    // An empty id is the sign of a refused submission; the caller gets no exception, and the user
    // sees the box.
    EXPECT_EQ(window->RunRemoteCommands(commands), "");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, window->GetWindowHandle());
    EXPECT_EQ(boxes[0].text, "Napaka pri izvajanju ukazov na strežniku! Kontaktirajte administratorja sistema Brambor");
    EXPECT_EQ(boxes[0].caption, "Posodobitev podatkov na strežniku");
    // The mask leaves the box's buttons and other flags out of the comparison.
    EXPECT_EQ(boxes[0].type & MB_ICONERROR, static_cast<unsigned>(MB_ICONERROR));
    EXPECT_TRUE(window->GetRemoteTaskIds().empty());
    EXPECT_EQ(window->GetTaskTimerInterval(), 10000u);
}

TEST_F(MainWindowProductsXvfb, DroppingTheCacheRemovesOnlyTileFolders) {
    Capabilities();
    Open();
    window->DropRasterProductsCache(); // nothing loaded: only the log line and the refresh
    window->LoadRasterMaps();
    const auto lidar = window->GetRasterMaps("lidar")[0];
    const fs::path folder = lidar->GetServiceCacheDirPath();
    fs::create_directories(folder / "8");
    // The temporary stream closes at the end of the statement, so the tile is on disk before the
    // cache is dropped. It also makes the folder one that can only go together with its contents.
    std::ofstream(folder / "8" / "tile.png") << "png";
    // A layer whose cache root was pointed elsewhere keeps that folder.
    const auto dtm = window->GetRasterMaps("vegetation_dtm")[0];
    const fs::path outside = m_root / "Elsewhere";
    dtm->SetCacheRoot(outside.string());
    // Read after the cache root was changed, so this is the folder under the new root.
    const fs::path kept = dtm->GetServiceCacheDirPath();
    fs::create_directories(kept);
    std::ofstream(kept / "keep.txt") << "keep";
    window->DropRasterProductsCache();
    EXPECT_FALSE(fs::exists(folder));
    // Looks for the file and not only the folder, since a folder that had been emptied would still
    // exist.
    EXPECT_TRUE(fs::exists(kept / "keep.txt"));
}

} // namespace
