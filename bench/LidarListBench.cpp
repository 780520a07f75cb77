// The LiDAR list rebuilt for a typed filter text with 200 local LAS files and 3,000 server
// acquisitions (recording times and EPSG codes are kept per file), against Python reading
// the headers of the same 200 files.

#include <Arb/Components/LidarComponent.h>

#include <Core/ObjectImpl.h>
#include <Outside/User/User.h>
#include <Platform/Interfaces/IInstance.h>
#include <Tarsel/ITarselDatabase.h>
#include <Tarsel/LidarDataSource.h>
#include <Tarsel/PipelineConfiguration.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace detail {
using namespace Tarsel;

// Times one rebuild of the list for each change of the filter text, and beside it a Python process
// that walks the same folder. Fixture writes the LAS files, creates window, device and component
// over the stub Instance, then gives the component the local files and after them the server
// table. Both cases reach it through Shared(), so whichever runs first pays for the setup, before
// its timed loop starts. The component is not reset between runs, so what one run leaves in it is
// there for the next.
class Instance final : public Core::impl::ObjectImpl<Tarsel::IModuleInstance> {
public:
    Core::Ptr<ZR::Interfaces::ICrs> GetCrs() override { return m_crs; }
    std::string GetSystemPath() override { return {}; }
    std::string GetApplicationPath() override { return {}; }
    std::string GetSqlPath() override { return {}; }
    std::string GetModulePath() override { return {}; }
    std::string GetLogPath() override { return {}; }
    std::string GetLogFile() override { return {}; }
    std::string GetDataPath() override { return {}; }
    std::string GetRasterPath() override { return {}; }
    std::string GetShapePath() override { return {}; }
    std::string GetFileStoragePath() override { return {}; }
    std::string GetLidarMetadataPath() override { return {}; }
    std::string GetTempPath() override { return {}; }
    std::string GetApplicationName() override { return {}; }
    std::string GetSecurityPackage() override { return {}; }
    std::string NewUniqueName() override { return {}; }
    std::int32_t GetDeploymentTier() override { return {}; }
    bool IsBasicAuthentication() override { return {}; }
    bool IsNegotiateAuthentication() override { return {}; }
    bool GetReservedFlag() override { return {}; }
    Data::Structures::_UUID GetSecondInstanceId() override { return {}; }
    std::optional<Data::Structures::_UUID> GetOptionalId() override { return {}; }
    Data::Structures::_UUID GetInstanceId() override { return {}; }
    std::string GetDatabaseConnectionString() override { return {}; }
    Core::Ptr<Platform::Interfaces::IConsole> GetHostConsole() override { return {}; }
    CommandLineContext& GetCommandLine() override { return m_commandLine; }
    Core::Ptr<Platform::Interfaces::IAppLogger> GetLogger() override { return {}; }
    void SetProgressMessage(const std::string& a0) override {}
    std::string Unzip(const std::string& a0) override { return {}; }
    // A null pointer, as from the getters for services, logger, console, application instance and
    // identity providers. A component path that needs one of these objects can't be driven here
    // until its getter returns a real one.
    Core::Ptr<ITarselDatabase> GetDatabase() override { return {}; }
    Core::Ptr<ITarselServices> GetServices() override { return {}; }
    PipelineConfiguration& GetParameters() override { return m_parameters; }
    std::int32_t GetDataAccessMode() override { return {}; }
    std::string GetUserId() override { return {}; }
    std::int32_t GetReservedValue() override { return {}; }
    std::string GetReservedText() override { return {}; }
    std::int32_t GetReservedValue2() override { return {}; }
    std::int32_t GetReservedValue3() override { return {}; }
    std::int32_t GetProxyKind() override { return 0; }
    // Builds a new one-element list on each call, with the fields given by position, so a change
    // in the field order of LidarDataSource has to be followed here.
    std::vector<LidarDataSource> GetLidarDataSources() override {
        return {{"LidarStore", 0, "/data/lidar", true, false}};
    }
    Core::Ptr<Platform::Interfaces::IInstance> GetApplicationInstance() override { return {}; }
    Core::Ptr<Data::Interfaces::IJsonDocument> GetIdentityProvidersJson() override { return {}; }

private:
    // Resolved while the instance is constructed, so GetCrs hands out the same object on every
    // call.
    Core::Ptr<ZR::Interfaces::ICrs> m_crs = ZR::Spatial::Projection::RequireCrsFromEpsg(3794);
    // GetParameters and GetCommandLine return references, so both objects have to live as long as
    // the instance; a temporary would dangle.
    PipelineConfiguration m_parameters = CreateDefaultPipelineConfiguration();
    CommandLineContext m_commandLine;
};

} // namespace detail

using Layer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
using Types = ZR::Api::Spatial::AttributeTypes::DataType;
constexpr int LocalFiles = 200;
constexpr int ServerRows = 3000;

// Returns a new, empty layer with eight columns on each call. The component's table source and the
// server list below both use it, so the two have the same columns. The fixture looks up "Id" and
// "Name" by their text, so a rename here must be repeated there.
Core::Ptr<Layer> LidarTable() {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    layer->AddHeaderObject("Id", Types::Integer);
    for (const char* name : {"Uuid", "Name", "Source"})
        layer->AddHeaderObject(name, Types::String);
    for (const char* name : {"Acquired", "Inserted", "Updated"})
        layer->AddHeaderObject(name, Types::DateTime);
    layer->AddHeaderObject("SrsId", Types::Integer);
    return layer;
}

// The main window's objects on an offscreen window, and the component over them.
struct Fixture {
    Fixture() {
        // The environment is set before the window and the graphics device are created below, so
        // that both start with the offscreen backend and software rendering, and user data lands
        // in the temporary folder.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        setenv("XDG_DATA_HOME", (folder.Path() / "data").c_str(), 1);
        // The arguments are the folder of the las_writer module, the output folder and the file
        // count, in the order of the list passed to RunPython. Tiles stand 20 to a row, 200 units
        // apart, with points in a 100 by 100 square: k = 45 starts at x = 400000 + 5 * 200 =
        // 401000 and y = 100000 + 2 * 200 = 100400. Seeding the generator with k makes the points
        // the same in every run.
        const std::string script =
            "import sys, random\n"
            "sys.path.insert(0, sys.argv[1])\n"
            "import las_writer as lw\n"
            "for k in range(int(sys.argv[3])):\n"
            "    rnd = random.Random(k)\n"
            "    x, y = 400000 + (k % 20) * 200, 100000 + (k // 20) * 200\n"
            "    pts = [{'x': x + rnd.random() * 100, 'y': y + rnd.random() * 100, 'z': 300, 'classification': 2,\n"
            "            'gps_time': 1.7e8 + i} for i in range(1000)]\n"
            "    lw.write_las('%s/tile_%03d.las' % (sys.argv[2], k), pts, version=(1, 4), point_format=6,\n"
            "                 offset=(x, y, 0))\n";
        ZrTesting::RunPython(
            script, {ZrTesting::CaseFolder("Las").string(), folder.Path().string(), std::to_string(LocalFiles)});
        // Installed on the class before a component exists, so a table requested during creation
        // or Initialize already comes from LidarTable(). The module instance passed in is ignored.
        Arb::Components::impl::LidarComponentImpl::SetLidarTableSource(
            [](Tarsel::IModuleInstance*) { return Core::Ptr<ZR::Interfaces::IShapeLayer>(LidarTable()); });
        window = Core::MakeObject<UI::impl::BasicControlImpl>();
        window->CreateEx(0, u"Arborist", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 1280, 800, nullptr);
        Core::Ptr<Graphics::IGraphicsDevice> created;
        infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, created.GetAddressOf());
        device = Graphics::GraphicsDevice(created);
        engine = ZR::Renderers::GraphicsEngine::GraphicsDevice(
            Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice>::Adopt(
                new ZR::Renderers::GraphicsEngine::impl::GraphicsDevice()));
        bar = ZR::UI::Components::StatusBarD2D(window->NextControlId(), window.GetRaw(), infrastructure, device);
        // The task manager needs the window, which exists only from this point of the constructor
        // on; hence the optional member and the late emplace.
        tasks.emplace(UI::Control(window));
        // Window, tasks, bar, engine and device are all arguments here, so each has to be set up
        // above this statement.
        component = Core::MakeObject<Arb::Components::impl::LidarComponentImpl>(Arb::Components::ComponentArguments{
            Arb::VegetationModuleInstance(Core::Ptr<Tarsel::IModuleInstance>(Core::MakeObject<detail::Instance>())),
            UI::Control(window), UI::RibbonFramework(UI::Control(window)), *tasks, bar, engine, infrastructure,
            device});
        component->Initialize();
        std::vector<std::string> paths;
        for (int k = 0; k < LocalFiles; ++k) {
            // Has to give the same names as the '%03d' pattern in the script above, or the chosen
            // paths point to no file. Below 1,000 files the number stays three digits wide.
            char name[32];
            std::snprintf(name, sizeof name, "tile_%03d.las", k);
            paths.push_back((folder.Path() / name).string());
        }
        // Code stands in for the user: the file dialog returns the 200 paths and a message box is
        // answered with OK. It has to be in place before OpenLocalLasFiles, which runs without
        // anybody to choose files.
        Arb::Components::impl::LidarComponentImpl::Desktop desktop;
        desktop.chooseLasFiles = [paths] { return std::optional<std::vector<std::string>>(paths); };
        desktop.messageBox = [](const std::string&, const std::string&, unsigned) { return IDOK; };
        component->SetDesktop(desktop);
        component->OpenLocalLasFiles();
        auto server = LidarTable();
        for (int k = 0; k < ServerRows; ++k) {
            char wkt[160], name[32];
            // Sixty shapes to a row, 1,000 units apart, which makes 50 rows: k = 125 gives x =
            // 380000 + 5 * 1000 = 385000 and y = 40000 + 2 * 1000 = 42000. Each ring has three
            // corners and repeats the first to close. With these ranges the text takes 122
            // characters, so it fits the 160 of the buffer; larger coordinates need a new count.
            const double x = 380000 + (k % 60) * 1000, y = 40000 + (k / 60) * 1000;
            std::snprintf(wkt, sizeof wkt, "POLYGON ((%f %f, %f %f, %f %f, %f %f))", x, y, x + 900, y, x + 900, y + 900,
                          x, y);
            std::snprintf(name, sizeof name, "Pas_%04d", k);
            auto* shape = server->AddShapeObjectFromWkt(wkt);
            // Only Id and Name are filled; the other columns of a server row keep the state a new
            // shape has.
            shape->SetAttributeValue(server->GetHeaderObject("Id"), Data::Variant(std::int64_t{k}), false);
            shape->SetAttributeValue(server->GetHeaderObject("Name"), Data::Variant::FromString(name), false);
        }
        component->SetServerLidarLayer(server);
    }
    ~Fixture() {
        // The component goes first because it was built over the task manager, the bar and the
        // window. The window is destroyed last.
        component.Reset();
        tasks.reset();
        bar = ZR::UI::Components::StatusBarD2D();
        DestroyWindow(window->GetHandle());
    }

    // Declared first, so the path is ready for the constructor body and the folder is removed
    // after all other members are gone.
    ZrTesting::TempFolder folder;
    Core::Ptr<UI::impl::BasicControlImpl> window;
    Graphics::GraphicsInfrastructure infrastructure;
    Graphics::GraphicsDevice device;
    ZR::Renderers::GraphicsEngine::GraphicsDevice engine;
    ZR::UI::Components::StatusBarD2D bar;
    std::optional<Tasks::TaskManager> tasks;
    Core::Ptr<Arb::Components::impl::LidarComponentImpl> component;
};

// Kept to the end of the process: the window system's own statics go first at exit.
Fixture& Shared() {
    static Fixture* fixture = new Fixture;
    return *fixture;
}

// One keystroke each: "p", "pa", "pas" and back.
void BM_UpdateLasListPerKeystroke(benchmark::State& state) {
    Fixture& fixture = Shared();
    const char* texts[] = {"p", "pa", "pas", "pa"};
    // Starts at 0 on each run, so the text left in the list depends on the iteration count: after
    // 10 iterations the last index is 9 % 4 = 1, which is "pa". The row count below belongs to
    // that last text.
    std::size_t k = 0;
    for (auto _ : state)
        fixture.component->UpdateLasList(texts[k++ % 4]);
    state.counters["rows"] = static_cast<double>(fixture.component->GetListLayer()->GetShapeObjectCount());
    // Read once after the loop, so it costs no measured time.
    state.counters["file reads"] = static_cast<double>(fixture.component->GetListFileReads());
}
BENCHMARK(BM_UpdateLasListPerKeystroke)->Unit(benchmark::kMillisecond);

// The reference: Python reading the public header blocks of the 200 files.
void BM_PythonReadsTheHeaders(benchmark::State& state) {
    Fixture& fixture = Shared();
    // 375 bytes is the length of a LAS 1.4 header, the version the fixture writes. The two unpacks
    // read pairs of little-endian 16-bit numbers at offsets 4 and 90 and drop them. Each iteration
    // starts a new interpreter, so its startup is part of the time.
    const std::string script = "import glob, struct, sys\n"
                               "for p in sorted(glob.glob(sys.argv[1] + '/*.las')):\n"
                               "    with open(p, 'rb') as f:\n"
                               "        h = f.read(375)\n"
                               "    struct.unpack_from('<HH', h, 4); struct.unpack_from('<HH', h, 90)\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(ZrTesting::RunPython(script, {fixture.folder.Path().string()}).status);
}
BENCHMARK(BM_PythonReadsTheHeaders)->Unit(benchmark::kMillisecond);

} // namespace
