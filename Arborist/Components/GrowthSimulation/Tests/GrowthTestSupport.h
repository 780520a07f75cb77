/*
 * Gives each suite a local server with generated rasters and acquisitions, and each test a fresh
 * component whose services point at that server. SetUpTestSuite writes the data with Python and
 * ogr2ogr; SetUp then wires the client session, the ribbon and the component, in that order. Tests
 * run commands through the handlers RecordingRibbon has stored and read the outcome from the drawn
 * layers, the recorded failures and the server's request log. Expected pixels come from
 * ReferenceOf, which has GDAL cut the same product. The server and the data folder are globals
 * shared by the tests of a suite.
 */
#pragma once

// What the growth-simulation suites share: the Tarsel stand-in with the acquisitions and the
// canopy heights GDAL writes, the references of GDAL's tools, a recording ribbon and the
// fixture that makes the work mode in a component host.

#include "ComponentHost.h"
#include "TarselFakes.h"
#include "TarselServicesImpl.h"

#include <Arb/Components/SimulationComponent.h>
#include <Data/Uuid.h>
#include <Outside/Ribbon/UIRibbon.h>
#include <Platform/Logger.h>
#include <Tarsel/Modules/Lidar/LidarProducts.h>
#include <Tarsel/ServicesUrl.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace GrowthTests {

namespace fs = std::filesystem;
using Arb::Components::impl::SimulationComponentImpl;
using ComponentTests::ComponentHost;
namespace Commands = Arb::Components::impl::SimulationCommands;
using ObjectPtr = Core::Ptr<ZR::Interfaces::IRasterObject>;

// Used on both sides: TestAccount hands it to the client and Answer writes it into the server's
// configuration, so the two agree.
inline constexpr const char* ServicePassword = "Zx9xOc2vDc8cNu7r";

// The address is ignored, so the same account is given for any server.
inline Tarsel::impl::ServiceAccount TestAccount(const Tarsel::ServicesUrl&) {
    return {"Tarsel", Tarsel::impl::MakeSecureString(ServicePassword)};
}

// The acquisitions: a 2018 square, and 2021 areas over it: an L-shaped one, one 0.5 wide, one
// of 1 by 1 in the L's empty corner, a strip across the L's lower arm with taller trees, one
// whose name is no file name.
struct Acquisition {
    // The polygon is in EPSG:3794 coordinates. The product is the file prefix Answer puts before
    // the kind, so "tall" is served from tall_8.tif for kind 8.
    std::string name, uuid, wkt, acquired, product;
};
// The names must differ, since Area finds an overlap by its newer name. The edges at 15.3 fall off
// the 0.5 grid (15.3 / 0.5 = 30.6), so the border cuts through pixels. The 0.5 wide area is below
// the limit of SelectedAreas, and the 1 by 1 area meets it exactly. "sub/dir" is refused by
// CheckLasName.
inline const std::vector<Acquisition> Acquisitions = {
    {"old2018", "6f1c2a44-9b0e-4d8a-a1f3-2c7e5b9d0a11",
     "POLYGON((500000 100000,500040 100000,500040 100040,500000 100040,500000 100000))", "2018-06-01T10:00:00", "old"},
    {"new2021", "0b7d3e55-1c2f-4a6b-8e9d-3f4a5b6c7d88",
     "POLYGON((500000 100000,500040 100000,500040 100015.3,500015.3 100015.3,500015.3 100040,500000 100040,500000 "
     "100000))",
     "2021-05-20T10:00:00", "new"},
    {"thin2021", "1a2b3c4d-0000-4000-8000-000000000001",
     "POLYGON((500020 100020,500020.5 100020,500020.5 100030,500020 100030,500020 100020))", "2021-05-21T10:00:00",
     "new"},
    {"unit2021", "1a2b3c4d-0000-4000-8000-000000000002",
     "POLYGON((500030 100030,500031 100030,500031 100031,500030 100031,500030 100030))", "2021-05-22T10:00:00", "tall"},
    {"strip2021", "1a2b3c4d-0000-4000-8000-000000000003",
     "POLYGON((500010 100005,500030 100005,500030 100012,500010 100012,500010 100005))", "2021-05-23T10:00:00", "tall"},
    {"sub/dir", "1a2b3c4d-0000-4000-8000-000000000004",
     "POLYGON((500002 100030,500008 100030,500008 100036,500002 100036,500002 100030))", "2021-05-24T10:00:00", "new"},
};

// Canopy heights on a 0.5 m grid over 499990..500050 x 99990..100050: a textured 2018
// canopy, the 2021 one 0.5 m a year higher, a taller one 2 m above that; the medium
// vegetation, and a rendered RGBA picture.
inline constexpr const char* MakeProducts = R"(
import sys, numpy as np
from osgeo import gdal, osr
root = sys.argv[1]
srs = osr.SpatialReference(); srs.ImportFromEPSG(3794)
x0, y1, res, n = 499990.0, 100050.0, 0.5, 120
rows, cols = np.mgrid[0:n, 0:n]
cx = x0 + (cols + 0.5) * res; cy = y1 - (rows + 0.5) * res
old = (9 + 4 * np.sin(cx / 2.3) * np.cos(cy / 3.1) + 2 * np.sin((cx + cy) / 1.7)).astype(np.float32)
new = (old + np.float32(1.5)).astype(np.float32)
def write(name, bands, kind):
    d = gdal.GetDriverByName('GTiff').Create(root + '/' + name, n, n, len(bands), kind)
    d.SetGeoTransform((x0, res, 0, y1, 0, -res)); d.SetProjection(srs.ExportToWkt())
    for i, b in enumerate(bands): d.GetRasterBand(i + 1).WriteArray(b)
    d = None
write('old_8.tif', [old], gdal.GDT_Float32)
write('new_8.tif', [new], gdal.GDT_Float32)
write('tall_8.tif', [new + np.float32(2)], gdal.GDT_Float32)
for name, chm in (('old', old), ('new', new), ('tall', new + np.float32(2))):
    write(name + '_7.tif', [chm * np.float32(0.25)], gdal.GDT_Float32)
red = (cols * 2 % 256).astype(np.uint8); green = (rows * 2 % 256).astype(np.uint8)
write('new_3.tif', [red, green, np.full((n, n), 40, np.uint8), np.full((n, n), 255, np.uint8)], gdal.GDT_Byte)
)";

// The product of the area's grid by gdal_translate -projwin and the area by gdal_rasterize
// -at -burn 1 on that grid, as lines "value mask".
inline constexpr const char* ReferenceScript = R"(
import sys
from osgeo import gdal, ogr
product, wkt = sys.argv[1], sys.argv[2]
g = ogr.CreateGeometryFromWkt(wkt); minx, maxx, miny, maxy = g.GetEnvelope()
box = gdal.Translate('/vsimem/box.tif', product, projWin=[minx, maxy, maxx, miny])
values = box.GetRasterBand(1).ReadAsArray()
src = ogr.GetDriverByName('Memory').CreateDataSource('m'); lyr = src.CreateLayer('a', box.GetSpatialRef())
f = ogr.Feature(lyr.GetLayerDefn()); f.SetGeometry(g); lyr.CreateFeature(f)
mask = gdal.GetDriverByName('MEM').Create('', box.RasterXSize, box.RasterYSize, 1, gdal.GDT_Byte)
mask.SetGeoTransform(box.GetGeoTransform()); mask.SetProjection(box.GetProjection())
gdal.RasterizeLayer(mask, [1], lyr, burn_values=[1], options=['ALL_TOUCHED=TRUE'])
m = mask.GetRasterBand(1).ReadAsArray()
print(box.RasterXSize, box.RasterYSize)
for r in range(box.RasterYSize):
    for c in range(box.RasterXSize):
        print(repr(float(values[r, c])), int(m[r, c]))
)";

// Values and mask run row by row from the top left, the order of Pixels, so one index means the
// same pixel in all three. The mask is 1 where the polygon touches the pixel and 0 elsewhere.
struct Reference {
    int width = 0, height = 0;
    std::vector<float> values;
    std::vector<int> mask;
};

// Empty when the server did not start, which SetUp checks before anything else.
inline std::unique_ptr<ZrTesting::TarselServer> g_server;
inline fs::path g_data;

// The product is a file name inside g_data. The script prints the width and height first, then one
// pair for each pixel.
inline Reference ReferenceOf(const std::string& product, const std::string& wkt) {
    const auto run = ZrTesting::RunPython(ReferenceScript, {(g_data / product).string(), wkt});
    EXPECT_EQ(run.status, 0) << run.output;
    std::istringstream in(run.output);
    Reference reference;
    in >> reference.width >> reference.height;
    // Python prints each 32-bit pixel as a double with enough digits to read it back exactly, so
    // narrowing to float restores the same value.
    double value = 0;
    int mask = 0;
    while (in >> value >> mask) {
        reference.values.push_back(static_cast<float>(value));
        reference.mask.push_back(mask);
    }
    // Reading stops at the first token that is not a number, so this count reveals output that was
    // cut short. An area of 40 by 40 on the 0.5 grid needs 80 * 80 = 6400 pairs.
    EXPECT_EQ(reference.values.size(), std::size_t(reference.width) * reference.height);
    return reference;
}

// Goes through rows first and columns second, as the reference script does, so the two lists can
// be compared index by index.
inline std::vector<float> Pixels(ZR::Interfaces::IRasterObject* object) {
    const Pixmill::TiffImage<float> view{Core::Ptr<Pixmill::IImage>(object->GetImage())};
    std::vector<float> values;
    for (std::int32_t row = 0; row < object->GetImage()->GetHeight(); ++row)
        for (std::int32_t column = 0; column < object->GetImage()->GetWidth(); ++column)
            values.push_back(view.GetPixel(column, row));
    return values;
}

// A ribbon that keeps every binding of the work mode.
class RecordingRibbon final : public Core::impl::ObjectImpl<UI::IRibbonFramework> {
public:
    // Keeps the order of binding, which the maps below lose because they sort by command number.
    std::vector<int> ActionOrder;
    std::vector<int> Invalidated; // negative: the properties, positive: the value
    // Binding a command again replaces its handler here, while ActionOrder keeps both entries.
    std::map<int, std::function<void()>> Actions;
    // Decimal handlers and the providers below are stored without being called; a test calls them
    // to act as the ribbon would.
    std::map<int, std::function<void(double)>> Decimals;
    std::map<int, std::function<UI::SpinnerInitValues()>> Spinners;
    std::map<int, std::function<double()>> DecimalValues;

    // Empties the two logs but keeps the handlers, so a test can look at later calls alone and
    // still run commands.
    void Forget() {
        ActionOrder.clear();
        Invalidated.clear();
    }
    // The empty overrides are there to complete the interface. A handler given to one of them is
    // dropped and cannot be run later.
    void SetOnCommandCreated(std::function<void(int)>) override {}
    void SetOnCommandExecute(int command, std::function<void()> handler) override {
        ActionOrder.push_back(command);
        Actions[command] = std::move(handler);
    }
    void AddContextMenuItem(int, const std::string&, const std::string&, const std::string&) override {}
    void SetOnDecimalExecute(int command, std::function<void(double)> handler) override {
        Decimals[command] = std::move(handler);
    }
    void SetOnColorExecute(int, std::function<void(int)>) override {}
    void SetOnComboBoxExecute(int, std::function<void(const std::u16string&)>) override {}
    void SetOnComboBoxItems(int, std::function<void(std::vector<std::u16string>&)>) override {}
    void SetOnComboBoxText(int, std::function<std::u16string()>) override {}
    void SetOnSpinnerValues(int command, std::function<UI::SpinnerInitValues()> provider) override {
        Spinners[command] = std::move(provider);
    }
    void SetOnBooleanValue(int, std::function<bool()>) override {}
    void SetOnDecimalValue(int command, std::function<double()> provider) override {
        DecimalValues[command] = std::move(provider);
    }
    void SetOnStringValue(int, std::function<std::u16string()>) override {}
    void SetOnEnabled(int, std::function<bool()>) override {}
    void SetOnComboBoxEnabled(int, std::function<bool()>) override {}
    void SetOnLabel(int, std::function<std::u16string()>) override {}
    void SetOnColor(int, std::function<int()>) override {}
    void SetOnContextAvailable(int, std::function<unsigned char()>) override {}
    void SetOnRibbonResized(std::function<void()>) override {}
    void SetOnGalleryItems(int, std::function<void(std::vector<UI::RibbonItem>&)>) override {}
    void SetOnGalleryCategories(int, std::function<void(std::vector<UI::RibbonCategory>&)>) override {}
    void SetOnGalleryExecute(int, std::function<void(const std::u16string&)>) override {}
    void SetOnGallerySelection(int, std::function<std::u16string()>) override {}
    void SetOnGalleryEnabled(int, std::function<bool()>) override {}
    // Calls that return something answer with success or a neutral value, so code using the ribbon
    // does not take a failure path.
    bool Initialize(const UI::Control&) override { return true; }
    HRESULT SetCommandEnabled(int, bool) override { return S_OK; }
    bool IsCommandEnabled(int) override { return true; }
    bool GetBooleanValue(int) override { return false; }
    // The sign tells both kinds of invalidation apart in one ordered log, which needs command
    // numbers above zero. One activation of the component logs -TargetYear, TargetYear and
    // -TabGroup.
    void InvalidateValue(int command) override { Invalidated.push_back(command); }
    void InvalidateProperties(int command) override { Invalidated.push_back(-command); }
    void InvalidateState(int) override {}
    HRESULT InvalidateSelectedItem(int) override { return S_OK; }
    HRESULT InvalidateItemsSource(int) override { return S_OK; }
    HRESULT InvalidateCategories(int) override { return S_OK; }
    void MinimizeRibbon() override {}
    void RestoreRibbon() override {}
    void ShowRibbon() override {}
    void HideRibbon() override {}
    std::uint32_t GetRibbonHeight() override { return 0; }
    double GetDecimalValue(int) override { return 0; }
    std::u16string GetStringValue(int) override { return {}; }
    HRESULT SetDecimalValue(int, double) override { return S_OK; }
    HRESULT SetStringValue(int, const std::u16string&) override { return S_OK; }
    void ApplyLightTheme() override {}
    void ApplyDarkTheme() override {}
    void ApplyTheme(bool, const UI::RibbonColor&, const UI::RibbonColor&, const UI::RibbonColor&,
                    const UI::RibbonColor&) override {}
    HRESULT FlushPendingInvalidations() override { return S_OK; }
    bool LoadMarkup(const std::string&) override { return true; }
    bool LoadApplicationRibbon() override { return true; }
    void BuildContextMenu(UI::ContextMenu&) override {}
};

// The component with the failures of its commands recorded in place of the box.
class TestedComponent final : public SimulationComponentImpl {
public:
    using SimulationComponentImpl::SimulationComponentImpl;
    // Holds the text meant for the user, after FailureForUser; the raw message goes only to the
    // log.
    std::vector<std::string> Failures;
    // A real message box would wait for a click and block the run.
    void ShowFailure(const std::string& text) override { Failures.push_back(text); }
};

// The static part is built once because it starts a server and outside programs. What a test may
// change, such as the component, its ribbon and its root folder, is made anew for each test.
class GrowthFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        g_server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        if (!g_server->Start()) {
            // Returning here does not stop the tests of the suite. The emptied pointer is the sign
            // by which SetUp fails each of them with a message.
            g_server.reset();
            return;
        }
        // The process number keeps test programs that run at the same time out of each other's
        // files.
        g_data = fs::temp_directory_path() / ("zr-growth-" + std::to_string(::getpid()));
        // Process numbers come round again, so leftovers under the same name are removed first.
        fs::remove_all(g_data);
        fs::create_directories(g_data);
        const auto made = ZrTesting::RunPython(MakeProducts, {g_data.string()});
        EXPECT_EQ(made.status, 0) << made.output;
        // The copies keep the names Answer builds from product and kind, because the server looks
        // its answers up by file name.
        for (const char* file :
             {"old_8.tif", "new_8.tif", "tall_8.tif", "old_7.tif", "new_7.tif", "tall_7.tif", "new_3.tif"})
            fs::copy_file(g_data / file, g_server->Files() / file, fs::copy_options::overwrite_existing);
        std::ofstream csv(g_data / "acquisitions.csv");
        // The values below follow the order of this header. The polygon is written in quotes,
        // since its text contains commas.
        csv << "WKT,Name,Uuid,Acquired,Inserted,Updated\n";
        for (const Acquisition& a : Acquisitions)
            csv << '"' << a.wkt << "\"," << a.name << ',' << a.uuid << ',' << a.acquired
                << ",2022-01-01T00:00:00,2022-02-01T00:00:00\n";
        // Closed by hand so that buffered rows are on disk before ogr2ogr, a separate process,
        // opens the file.
        csv.close();
        // Type detection lets the dates arrive as date-times and not as text, which YearOf relies
        // on. The WKT column becomes the geometry and is not kept as an attribute. The -a_srs
        // option assigns the coordinate system without moving any coordinates.
        const auto converted = ZrTesting::RunCommand(
            {"/usr/bin/ogr2ogr", "-f", "GeoJSON", (g_server->Docs() / "wfs.json").string(),
             (g_data / "acquisitions.csv").string(), "-oo", "GEOM_POSSIBLE_NAMES=WKT", "-oo", "KEEP_GEOM_COLUMNS=NO",
             "-oo", "AUTODETECT_TYPE=YES", "-a_srs", "EPSG:3794", "-nln", "acquisitions"},
            true);
        EXPECT_EQ(converted.status, 0) << converted.output;
    }
    // The server is stopped before the data folder goes.
    static void TearDownTestSuite() {
        g_server.reset();
        fs::remove_all(g_data);
    }

    // The root, the parameters and the services must be in the instance before the component is
    // made, because its constructor already fetches the overlaps.
    void SetUp() override {
        if (!g_server)
            GTEST_FAIL() << "the Tarsel stand-in did not start";
        // The server is shared by the suite, so answers that an earlier test configured are
        // replaced with the default ones.
        Answer("");
        // Leaves only this test's requests for ProductRequests to find.
        g_server->ClearRequests();
        host = std::make_unique<ComponentHost>(Shown);
        // Each test gets a root of its own, so files stored under it by one test cannot serve the
        // next.
        root = g_data / ("app-" + std::to_string(++s_count));
        fs::remove_all(root);
        host->Instance->Inner->Root = root.string();
        host->Instance->Inner->Parameters = Tarsel::CreateDefaultPipelineConfiguration();
        auto client = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(
            Tarsel::SplitServicesUrl(g_server->HttpAddress()), 0, &TestAccount);
        // The access token must be one that Answer lists for the server, so a change there has to
        // be made here too.
        Tarsel::impl::TarselSession session;
        session.accessToken = Tarsel::impl::MakeSecureString("t");
        client->SetSession(std::move(session));
        host->Instance->Inner->Services = client;
        ribbon = Core::MakeObject<RecordingRibbon>();
        if (RealRibbon) {
            ASSERT_TRUE(host->UseRealRibbon());
            // The main window's answer for the tab group.
            host->Real->SetOnContextAvailable(Commands::TabGroup,
                                              [] { return static_cast<unsigned char>(UI_CONTEXTAVAILABILITY_ACTIVE); });
        } else {
            // The cast reaches the counted pointer inside host->Real, so the recording ribbon can
            // take the place of the real framework. This has to happen before the component binds
            // its commands.
            static_cast<Core::Ptr<UI::IRibbonFramework>&>(host->Real) = Core::Ptr<UI::IRibbonFramework>(ribbon);
        }
        component = host->MakeAs<TestedComponent>();
        // Fills the ribbon's maps. Execute looks a command up with at(), which throws for one that
        // was not bound.
        component->SetRibbonExecuteEvents();
        component->SetRibbonUpdateEvents();
    }
    void TearDown() override {
        // What the host posted (the first activation's zoom) runs while it is alive.
        ComponentTests::RunQueued();
        // The component goes before the host it was made in. The ribbon can follow later, since
        // its stored handlers point to the component but are no longer called.
        component.Reset();
        host.reset();
        ribbon.Reset();
        fs::remove_all(root);
    }

    // Every product answered from the files: "<product>_<kind>.tif" of each acquisition.
    void Answer(const std::string& extra) const {
        // Collects members of a JSON object, each leading from a request line to a file: kind 8 of
        // "new2021" is answered with new_8.tif. Extra text must be such members too, without a
        // leading comma.
        std::string answers;
        for (const Acquisition& a : Acquisitions)
            for (int kind : {3, 7, 8})
                answers += (answers.empty() ? "" : ", ") + std::string("\"GET /api/lidar/") + a.uuid + "/products/" +
                           std::to_string(kind) + "\": {\"file\": \"" + a.product + "_" + std::to_string(kind) +
                           ".tif\"}";
        // A later key of the document replaces an earlier one.
        if (!extra.empty())
            answers += ", " + extra;
        g_server->Configure(std::string(R"({"servicePassword": ")") + ServicePassword +
                            R"(", "tokens": ["t"], "answers": {)" + answers + "}}");
    }
    // Repeats are kept, so a test can tell one fetch of a product from two. Requests for anything
    // other than products are left out.
    std::vector<std::string> ProductRequests() const {
        std::vector<std::string> paths;
        for (const auto& request : g_server->Requests())
            if (request.Path.find("/products/") != std::string::npos)
                paths.push_back(request.Path);
        return paths;
    }

    // The overlap area of the 2021 acquisition of that name.
    ZR::Spatial::Shape::impl::ShapeObjectImpl* Area(const std::string& newName) const {
        // The first area whose "New_Name" matches is returned, so the search relies on the names
        // being distinct.
        const auto& layer = component->GetOverlapLayer();
        for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
            auto* shape = layer->GetShapeObjectAt(std::uint64_t(i));
            if (ZR::Api::Spatial::Shape::ShapeObject(shape)
                    .GetAttributeValueByNameOrAlias("New_Name")
                    .ToVariant()
                    .ToString() == newName)
                return shape;
        }
        // ADD_FAILURE marks the test as failed but does not leave the function, so the caller goes
        // on with the null returned below.
        ADD_FAILURE() << "no area " << newName;
        return nullptr;
    }
    // Exactly these areas selected (the shape view chose the first area when it showed the layer).
    void Select(const std::vector<std::string>& names) const {
        // Works on the layer directly, because the component's SelectArea clears the selection at
        // each pick and could not leave several areas selected.
        component->GetOverlapLayer()->DeselectAllShapeObjects();
        for (const std::string& name : names)
            component->GetOverlapLayer()->SelectShapeObject(Area(name), false);
    }
    // Hands out a reference to the drawing's list, not a copy. LoadPreview and RunSimulation clear
    // the drawing and then add one layer for each usable area.
    const std::vector<Core::Ptr<ZR::Interfaces::IRasterLayer>>& Drawn() const {
        return component->GetRasterDrawing()->GetRasterLayers();
    }
    // An unknown name gives an empty text and, unlike Area, records no failure.
    std::string WktOf(const std::string& name) const {
        for (const Acquisition& a : Acquisitions)
            if (a.name == name)
                return a.wkt;
        return {};
    }
    // A command as the recording ribbon runs it.
    void Execute(int command) { ribbon->Actions.at(command)(); }

    // Whether the host window is shown (on a real X server).
    static inline bool Shown = false;
    // The ribbon of the test markup in place of the recording one.
    static inline bool RealRibbon = false;
    // Counts on across all suites in the process, so two tests do not share a root folder.
    static inline int s_count = 0;
    // GoogleTest calls TearDown even after a SetUp that stopped early, so these pointers may still
    // be empty there.
    std::unique_ptr<ComponentHost> host;
    Core::Ptr<RecordingRibbon> ribbon;
    Core::Ptr<TestedComponent> component;
    fs::path root;
};

} // namespace GrowthTests
