/*
 * Opens the 3D viewer on a box of the map and fills it with height rasters, network shapes and
 * lidar points. A pixel or a drawn area becomes a box, InitializeViewer3D disables the ribbon
 * command and posts LoadViewer3D, which downloads the data, creates the viewer, delivers to it and
 * enables the command again. These steps share viewer3D, viewer3DBox and moduleInstance. Failures
 * in the helpers travel as exceptions to the catch in LoadViewer3D, which logs them and shows one
 * message.
 */
#include <Arb/Components/Viewer3D/Viewer3DImpl.h>
#include <Arb/MainInstance.h>
#include <Arb/MainWindow/Limits.h>
#include <Arb/MainWindow/Viewer3D.h>
#include <Arb/VegetationModuleInstanceImpl.h>
#include <Core/LogRecord.h>
#include <Data/Exports.h>
#include <Data/Uuid.h>
#include <Outside/User/User.h>
#include <Platform/AppResult.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/HttpRequest.h>
#include <Platform/Http/HttpResponse.h>
#include <Platform/Threading/Threading.h>
#include <Tarsel/Modules/DataSources/NetworkSources.h>
#include <Tarsel/Modules/Vegetation/Vegetation.h>
#include <Tarsel/ServicesHttpClient.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Arb {

using Platform::Logger::LevelError;
using Platform::Logger::LevelFatal;
using Platform::Logger::LogRecord;

namespace {

constexpr const char* SourceFile = "Arborist/MainWindow/MainWindowViewer3D";
constexpr int VisualizationCommand = 141; // IDC_CMD_PLANNIG_VISUALIZATION
constexpr const char* ViewerCrs = "EPSG:3794";

// The text is passed through "%s", so a percent sign in it is not read as a format. Control does
// not return to the caller.
[[noreturn]] void Fail(const char* function, int line, const char* text) {
    const Platform::Logger::AppResult failed(LevelFatal, function, SourceFile, line, "%s", text);
    throw std::runtime_error(failed.Message);
}

// A GET of the URL's path on the client, waited for alertably.
Core::Ptr<Platform::Interfaces::IHttpResponse> GetOn(const Core::Ptr<Platform::Interfaces::IHttpClient>& client,
                                                     const std::string& url) {
    namespace Http = Platform::Network::Http;
    const Http::HttpRequest::HttpRequestData where = Http::HttpRequest(url).GetData();
    Core::Ptr<Platform::Interfaces::IAcceptTypes> accept;
    Http::CreateAcceptTypes(accept.GetAddressOf());
    Http::AddAcceptType(accept, Http::AcceptAny);
    // A request target cannot be empty, so a URL without a path asks for "/".
    const Http::HttpRequest request(Http::HttpClient(client).CreateRequest(
        where.Path.empty() ? "/" : where.Path, Platform::Interfaces::RequestMethod::Get, accept.GetRaw()));
    const Platform::Threading::AsyncTask task = request.GetResponseAsync();
    task.WaitAlertable();
    // The end of the wait does not mean success: a task that did not complete becomes an exception
    // with its own message, or with the fixed text when it has none.
    if (!task.IsCompleted()) {
        const std::string error = task.GetErrorMessage();
        throw std::runtime_error(error.empty() ? std::string("Failed to create response!") : error);
    }
    return Platform::Threading::AsyncTaskWithResultBase<Platform::Interfaces::IHttpResponse>::ReadResult(
        task.GetResult());
}

// The shortest text that reads back as the same double (395000.0 is "395000").
std::string Shortest(double value) {
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room and its error code is not read. to_chars writes no terminator, which is why the
    // string is built from the two ends.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string NewIdentifier() {
    Data::Structures::_UUID id{};
    if (!Data_NewUuid(&id))
        throw std::runtime_error("No identifier could be made");
    return Data::Uuid(id).ToString();
}

// Whether the terrain raster holds a height: any pixel that is neither NaN, 0 nor the raster's
// no-data value (a box beside the terrain's coverage comes back as no-data alone).
bool HoldsHeights(const Core::Ptr<Pixmill::IImage>& raster) {
    return Components::impl::HasHeightData(Components::impl::RasterHeights(raster));
}

} // namespace

Core::Ptr<Components::impl::Viewer3DImpl> CreateViewer3D(const Graphics::GraphicsInfrastructure& infrastructure,
                                                         const Graphics::GraphicsDevice& device,
                                                         const std::u16string& title, int width, int height,
                                                         const Geometry::BoundingBox<Geometry::Point2<float>>& box) {
    Graphics::DeviceContext context = device.GetImmediateDeviceContext();
    return Core::MakeObject<Components::impl::Viewer3DImpl>(infrastructure, device, std::move(context), title, width,
                                                            height, box);
}

// Reads a file of bare Point3<double> records with no header. A file that is missing or cannot be
// read in full gives an empty vector, while one above the limit throws.
std::vector<Geometry::Point3<double>> ReadPointRecords(const std::filesystem::path& file) {
    // The overload with an error code reports a missing file instead of throwing.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        return {};
    // Tested before the vector is sized, so that the file's length cannot ask for more memory than
    // the limit.
    if (size > Limits::MaxWirePointBytes)
        throw std::runtime_error("The point answer is larger than MaxWirePointBytes");
    // A trailing part of a record is no record.
    const std::size_t count = static_cast<std::size_t>(size / sizeof(Geometry::Point3<double>));
    // With records of 24 bytes (three doubles), a file of 50 bytes gives 50 / 24 = 2 records and
    // its last 2 bytes stay unread.
    std::vector<Geometry::Point3<double>> points(count);
    std::ifstream in(file, std::ios::binary);
    // The bytes go straight into the points, so the file must have the memory layout and byte
    // order of Point3<double>. A short read drops the whole set, as the rest of the vector would
    // be zeros.
    if (!in.read(reinterpret_cast<char*>(points.data()),
                 static_cast<std::streamsize>(count * sizeof(Geometry::Point3<double>))))
        return {};
    return points;
}

// The raster requests name their data set with this. A program instance without an archive gives
// "default" at once; its optional id is not tried, because that branch belongs to other instances
// only.
std::string Viewer3DDataSetName(const VegetationModuleInstance& instance) {
    std::optional<Data::Uuid> archive;
    // The archive, user and addresses are kept by the program's own instance only; the interface does not
    // carry them (a test's instance names its archive by its optional id).
    if (auto* program = Arb::AsVegetationModuleInstanceImpl(instance.GetPtr().GetRaw()))
        archive = program->GetArchiveId();
    else if (const std::optional<Data::Structures::_UUID> id = instance->GetOptionalId();
             id && !Data::Uuid(*id).IsEmpty())
        archive = Data::Uuid(*id);
    return archive ? archive->ToString() : std::string("default");
}

// The 1000 by 1000 cell of the grid that holds the point: (462345.6, 101999) gives (462000,
// 101000) to (463000, 102000). Rounding is downwards, not towards zero, so x = -1 falls in the
// cell from -1000 to 0, and a point on an edge belongs to the cell starting there.
MainInstance::Box2 CellBoxAt(double x, double y) {
    const double x0 = std::floor(x / 1000.0) * 1000.0, y0 = std::floor(y / 1000.0) * 1000.0;
    return {{x0, y0}, {x0 + 1000.0, y0 + 1000.0}};
}

// The area is judged before widening: a box of 50 by 50 has exactly 2500, is accepted and comes
// back as 200 by 200, with 75 added on each side.
std::optional<MainInstance::Box2> AreaViewerBox(const MainInstance::Box2& box) {
    const double area = (box.max.x - box.min.x) * (box.max.y - box.min.y);
    // Written as a negated comparison so that a NaN area is refused too; "area < 2500.0" would let
    // it pass.
    if (!(area >= 2500.0))
        return std::nullopt;
    return MainInstance::Box2{{box.min.x - 75.0, box.min.y - 75.0}, {box.max.x + 75.0, box.max.y + 75.0}};
}

void MainInstance::OpenViewer3DAtPixel(Geometry::Point2<int> pixel) {
    // Only the map components have a canvas and a shape drawing; IUIComponent carries neither.
    auto* map = Components::AsMapUIComponentBaseImpl(activeComponent.GetRaw());
    // When the active component is no map, the viewer mode's map converts the pixel.
    if (map == nullptr)
        map = m_components[Components::ViewerMode].GetRaw();
    const auto point = map->GetGeoreferencer()->ScreenToWorld(pixel.x, pixel.y);
    InitializeViewer3D(CellBoxAt(point.x, point.y));
}

void MainInstance::OpenViewer3DForArea(const Box2& box) {
    if (const std::optional<Box2> widened = AreaViewerBox(box))
        InitializeViewer3D(*widened);
}

// The command stays disabled from here until LoadViewer3D ends, so it cannot start a second
// opening during the load.
void MainInstance::InitializeViewer3D(const Box2& box) {
    ribbon->SetCommandEnabled(VisualizationCommand, false);
    const Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher =
        Platform::Threading::CreateThreadDispatcher();
    // The box is captured by value, since the caller's box may be gone when the work runs. The
    // instance is captured as a bare pointer and has to outlive the work.
    static_cast<void>(dispatcher->PostVoid([this, box] { LoadViewer3D(box); }));
}

void MainInstance::LoadViewer3D(const Box2& box) {
    try {
        const std::string dataSet = Viewer3DDataSetName(moduleInstance);
        // The rasters are used below by their position in this list, from 0 for the terrain to 5
        // for the spatial filter, so names and indexes have to change together.
        const std::vector<std::string> names = {"vegetation_dtm",         "vegetation_chm_HighVeg",
                                                "vegetation_chm_MidVeg",  "vegetation_chm_LowVeg",
                                                "vegetation_normals_dtm", "assessment_spatialfilter"};
        const std::vector<Core::Ptr<Pixmill::IImage>> rasters =
            Tarsel::Modules::Vegetation::DownloadRastersFromBoundingBox(moduleInstance.GetPtr().GetRaw(), box, names,
                                                                        dataSet, ViewerCrs);
        // Checked before the viewer is created, so a box without terrain heights ends in the
        // message and no new viewer.
        if (rasters.empty() || !HoldsHeights(rasters[0])) {
            const Platform::Logger::AppResult failed(LevelFatal, "Arb::MainInstance::InitializeViewer3D", SourceFile,
                                                     __LINE__,
                                                     "Height map is not available for bounding box [%f %f, %f %f]",
                                                     box.min.x, box.min.y, box.max.x, box.max.y);
            throw std::runtime_error(failed.Message);
        }
        const Geometry::BoundingBox<Geometry::Point2<float>> floatBox{
            {static_cast<float>(box.min.x), static_cast<float>(box.min.y)},
            {static_cast<float>(box.max.x), static_cast<float>(box.max.y)}};
        viewer3D = CreateViewer3D(*graphicsInfrastructure, graphicsDevice, u"Vizualizacija", m_context.viewer3DWidth,
                                  m_context.viewer3DHeight, floatBox);
        // Floats between 262144 and 524288 are 0.03125 apart, so the viewer's box can differ
        // slightly from the requested one. The exact box is kept for the point requests.
        viewer3DBox = box;
        // The viewer's deliveries, each counted towards its loading indicator.
        viewer3D->SetTerrainHeights(rasters[0]);
        viewer3D->SetHighVegetationHeights(rasters[1]);
        viewer3D->SetMediumVegetationHeights(rasters[2]);
        viewer3D->SetLowVegetationHeights(rasters[3]);
        viewer3D->SetTerrainNormals(rasters[4]);
        viewer3D->RebuildVegetationInstances();
        viewer3D->SetAllowedHeights(rasters[5]);

        const Tarsel::Modules::DataSources::NetworkSources sources(moduleInstance.GetPtr());
        const std::vector<Box2> boxes{box};
        const auto axes = sources.LoadPowerlineSystemAxisInBoxes(boxes);
        const auto conductors = sources.LoadConductorsInBoxes(boxes);
        viewer3D->SetConductors(conductors);
        viewer3D->SetPowerlineAxis(axes, box);

        // The prediction is added only when a year is chosen, and needs viewer3D to be assigned
        // already.
        if (predictionYear)
            UpdateViewerPrediction();
        // A failed download of either class throws into the catch below, which closes the viewer
        // although its rasters were already delivered.
        DownloadWirePoints(13, {1.0f, 0.65f, 0.0f, 1.0f});
        DownloadWirePoints(14, {1.0f, 0.95f, 0.45f, 1.0f});
    } catch (const std::exception& error) {
        // The cause goes to the log only; the user sees the same text whichever step failed.
        LogRecord(LevelError, "Arb::MainInstance::InitializeViewer3D", SourceFile, __LINE__, "%s", error.what());
        const HWND owner = m_components[Components::PrePlanningMode]->GetParentControl().GetHandle();
        ShowMessageBox(owner, "Višinski podatki niso na voljo", "3D vizualizacija", MB_OK | MB_ICONERROR);
        if (viewer3D)
            viewer3D->Close();
    }
    // Reached after success and after a caught failure alike; without it the command would stay
    // disabled.
    ribbon->SetCommandEnabled(VisualizationCommand, true);
}

// Downloads the simulated heights for the box of the open viewer. Without a viewer, or after it
// was closed, there is nothing to update.
void MainInstance::UpdateViewerPrediction() {
    if (!viewer3D || viewer3D->IsClosed())
        return;
    const std::vector<Core::Ptr<Pixmill::IImage>> rasters = Tarsel::Modules::Vegetation::DownloadRastersFromBoundingBox(
        moduleInstance.GetPtr().GetRaw(), viewer3D->GetBox(), {"simulation_chm_HighVeg", "simulation_chm_MidVeg"},
        Viewer3DDataSetName(moduleInstance), ViewerCrs);
    // The two rasters are delivered together or not at all, so an incomplete answer leaves the
    // viewer as it was.
    if (rasters.size() < 2)
        return;
    // The indexes follow the request above: 0 is the high vegetation, 1 the medium. The instances
    // are built once both are in place.
    viewer3D->SetMediumVegetationPrediction(rasters[1]);
    viewer3D->SetHighVegetationPrediction(rasters[0]);
    viewer3D->BuildPredictionInstances();
}

void MainInstance::DownloadWirePoints(int classification, const std::array<float, 4>& color) {
    if (!viewer3D)
        return;
    // A new identifier in each name keeps the two classes' downloads from writing to one file.
    const std::filesystem::path file =
        std::filesystem::path(moduleInstance->GetTempPath()) / (NewIdentifier() + ".bin");
    // The points are asked for the box as opened, not its float-rounded copy.
    const Box2& box = viewer3DBox;
    // A box from (395000, 101000) to (396000, 102000) and class 13 give
    // "lidar/points?bbox=395000,101000,396000,102000&classification=13".
    const std::string path = "lidar/points?bbox=" + Shortest(box.min.x) + "," + Shortest(box.min.y) + "," +
                             Shortest(box.max.x) + "," + Shortest(box.max.y) +
                             "&classification=" + std::to_string(classification);
    // On the information-system client's own HTTP client: its server, user agent and proxy.
    const Core::Ptr<Platform::Interfaces::IHttpClient> client =
        Tarsel::GetServicesHttpClient(moduleInstance->GetServices());
    if (!client)
        Fail("Arb::MainInstance::DownloadWirePoints", __LINE__, "Error occured while downloading points!");
    // The two parts are joined as they are, so the service URL has to end with its own slash.
    const Platform::Network::Http::HttpResponse response(GetOn(client, moduleInstance.GetServiceUrl().url + path));
    // Only status 200 is accepted; other success codes count as failures too.
    if (response.IsEmpty() || response.GetStatusCode() != 200)
        Fail("Arb::MainInstance::DownloadWirePoints", __LINE__, "Error occured while downloading points!");
    // The temporary folder may not exist yet; an existing one is left as it is.
    std::filesystem::create_directories(file.parent_path());
    // An empty answer (no points of the class in the box) saves no file: the class is still
    // delivered, as an empty set, so that the loading is counted to its end.
    std::vector<Geometry::Point3<double>> points;
    if (response->SaveToFile(file.string().c_str()))
        points = ReadPointRecords(file);
    viewer3D->AddPointSet(points, Geometry::Color4<float>{color[0], color[1], color[2], color[3]}, true);
}

} // namespace Arb
