// The vegetation raster tiles, the raster of a bounding box and the terrain heights at points.

#include "RequestSending.h"
#include "RequestText.h"
#include "TarselServicesImpl.h"

#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Data/JsonObject.h>
#include <Data/Uuid.h>
#include <Pixmill/Exports.h>
#include <Platform/AppResult.h>
#include <Platform/Application.h>
#include <Platform/Fatal.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/HttpResponse.h>
#include <Platform/Interfaces/IAsyncTaskStatusCallback.h>
#include <Platform/Logger.h>
#include <Platform/Threading/AsyncTask.h>
#include <Platform/Threading/Threading.h>
#include <Tarsel/Json/AnswerJson.h>
#include <Tarsel/Modules/Vegetation/RasterImage.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace Tarsel::impl {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/TarselRasters.cpp";
constexpr std::uint32_t AcceptJson = 15;
constexpr std::int32_t Get = 0;
constexpr std::int32_t Post = 1;

using Platform::Network::Http::HttpRequest;
using Platform::Network::Http::HttpResponse;
using Platform::Threading::AsyncTask;
using Products::Raster::Vegetation::Type;
using TaskPtr = Core::Ptr<Platform::Interfaces::IAsyncTask>;

// The shortest decimal text without exponent that reads back as the same value ("100000",
// not "1e+05"), as coordinates are written in queries and paths.
std::string NumberText(double value) {
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc())
        throw std::runtime_error("Number cannot be written");
    return std::string(buffer, end);
}

// "%f" without the locale: six decimals.
std::string FixedText(double value) {
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error != std::errc())
        throw std::runtime_error("Number cannot be written");
    return std::string(buffer, end);
}

// The tile file of one answer: a new name in the download folder, removed when it goes.
class TileFile {
public:
    TileFile() {
        const std::filesystem::path folder = Platform::Application::GetApplicationDataFolder() / "Downloads";
        std::filesystem::create_directories(folder);
        Data::Structures::_UUID id{};
        if (!Data_NewUuid(&id))
            throw std::runtime_error("A new UUID cannot be made");
        m_path = folder / (Data::Uuid(id).ToString(Data::Uuid::Format::Default) + ".tif");
    }
    ~TileFile() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    TileFile(const TileFile&) = delete;
    TileFile& operator=(const TileFile&) = delete;

    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// The answer's image through its file: saved (nothing for an empty body), opened, held in
// memory; the file goes on every path.
Pixmill::ImageBase LoadAnswer(const HttpResponse& response) {
    const TileFile file;
    response->SaveToFile(file.Path().c_str());
    Pixmill::ImageBase image = Modules::Vegetation::OpenRasterImage(file.Path());
    image.LoadToMemory();
    return image;
}

void CompleteWith(const TaskPtr& result, const Core::Ptr<Pixmill::ITiffImage>& image) {
    Platform::Threading::Complete(result, Data::Variant::FromObject(Core::Ptr<Core::IObject>(image.GetRaw())));
}

// Reads "[white space][sign]number[anything]" without the locale, as std::stod does.
double ReadDecimal(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || (text[start] >= '\t' && text[start] <= '\r')))
        ++start;
    if (start < text.size() && text[start] == '+' && start + 1 < text.size() && text[start + 1] != '-')
        ++start;
    double value = 0;
    const char* begin = text.data() + start;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        throw std::out_of_range("stod argument out of range");
    if (error != std::errc() || end == begin)
        throw std::invalid_argument("invalid stod argument");
    return value;
}

std::string StripAllQuotes(const std::string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && text[first] == '"')
        ++first;
    while (last > first && text[last - 1] == '"')
        --last;
    return text.substr(first, last - first);
}

// "[{"x":1.5,"y":2},...]"; a coordinate that is not finite is null.
std::string PointsBody(const std::vector<Geometry::Point2<double>>& points) {
    auto coordinate = [](double value) { return std::isfinite(value) ? NumberText(value) : std::string("null"); };
    std::string body = "[";
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0)
            body += ',';
        body += "{\"x\":" + coordinate(points[i].x) + ",\"y\":" + coordinate(points[i].y) + "}";
    }
    return body + "]";
}

// Runs a handler of an answer on the calling thread: an error it raises is logged, never
// passed on to the thread's loop.
template <class F>
void Guarded(const char* function, std::int32_t line, F&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, line, "%s", e.what());
    } catch (...) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, line, "%s",
                                    "Unknown exception");
    }
}

// Sends the request and attaches the handlers of the answer, which run on the calling thread;
// returns the response task.
AsyncTask SendWithHandlers(const HttpRequest& request, std::function<void(const HttpResponse&)> onResponse,
                           std::function<void()> onNoResponse) {
    const AsyncTask http = request.GetResponseAsync();
    auto callback = Platform::Threading::AsyncTaskStatusCallback::Create();
    Platform::Threading::AsyncTaskStatusCallback::SetOnCompleted(callback, [onResponse, onNoResponse](
                                                                               AsyncTask, Data::Variant value) {
        HttpResponse response;
        try {
            response = HttpResponse(
                Platform::Threading::AsyncTaskWithResultBase<Platform::Interfaces::IHttpResponse>::ReadResult(value));
        } catch (const std::exception&) {
            onNoResponse();
            return;
        }
        onResponse(response);
    });
    Platform::Threading::AsyncTaskStatusCallback::SetOnFailed(
        callback, [onNoResponse](AsyncTask, Core::ErrorCode) { onNoResponse(); });
    Platform::Threading::AsyncTaskStatusCallback::SetOnCancelled(callback,
                                                                 [onNoResponse](AsyncTask) { onNoResponse(); });
    http->SetStatusCallback(callback.GetRaw());
    return http;
}

} // namespace

// ---------------------------------------------------------------- tiles

namespace {

// A tile request's answer: status 200 is the image, any other the ERROR text.
TarselServicesImpl::ResponseHandler TileHandler(const char* function, std::int32_t row, std::int32_t column) {
    return [function, row, column](const TaskPtr& result, const HttpResponse& response) {
        if (response.GetStatusCode() != 200) {
            Platform::Threading::Fail(
                result, Platform::Logger::AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                                    "Tile not found on the server! Row %d, Column %d", row, column));
            return;
        }
        CompleteWith(result, LoadAnswer(response).GetImage());
    };
}

} // namespace

TarselServicesImpl::FloatTileTask TarselServicesImpl::GetVegetationRasterTile(std::int32_t row, std::int32_t column,
                                                                              Type type) {
    constexpr const char* function = "Tarsel::impl::TarselServicesImpl::GetVegetationRasterTile";
    const std::string path = "vegetation/" + EncodeArgument(Products::Raster::Vegetation::ToString(type)) + "/tile/" +
                             std::to_string(row) + "/" + std::to_string(column);
    return RunResponsePipeline(CreateUserProtectedRequest(path, AcceptOf(AcceptJson), Get), function,
                               TileHandler(function, row, column));
}

TarselServicesImpl::FloatTileTask TarselServicesImpl::GetVegetationSimulationRasterTile(std::int32_t row,
                                                                                        std::int32_t column,
                                                                                        std::int32_t simulation,
                                                                                        Type type) {
    constexpr const char* function = "Tarsel::impl::TarselServicesImpl::GetVegetationSimulationRasterTile";
    const std::string path = "vegetation/simulation/" + EncodeArgument(Products::Raster::Vegetation::ToString(type)) +
                             "/" + std::to_string(simulation) + "/tile/" + std::to_string(row) + "/" +
                             std::to_string(column);
    return RunResponsePipeline(CreateUserProtectedRequest(path, AcceptOf(AcceptJson), Get), function,
                               TileHandler(function, row, column));
}

TarselServicesImpl::RgbaTileTask TarselServicesImpl::GetVegetationNormalRasterTile(std::int32_t row,
                                                                                   std::int32_t column) {
    constexpr const char* function = "Tarsel::impl::TarselServicesImpl::GetVegetationNormalRasterTile";
    const std::string path = "vegetation/normals/tile/" + std::to_string(row) + "/" + std::to_string(column);
    return RunResponsePipeline(CreateUserProtectedRequest(path, AcceptOf(AcceptJson), Get), function,
                               TileHandler(function, row, column));
}

TarselServicesImpl::FloatTileTask TarselServicesImpl::GetDtmRasterTile(std::int32_t row, std::int32_t column) {
    return GetVegetationRasterTile(row, column, Type::Dtm);
}

TarselServicesImpl::FloatTileTask TarselServicesImpl::GetHighVegetationRasterTile(std::int32_t row,
                                                                                  std::int32_t column) {
    return GetVegetationRasterTile(row, column, Type::HighVeg);
}

TarselServicesImpl::FloatTileTask TarselServicesImpl::GetLowVegetationRasterTile(std::int32_t row,
                                                                                 std::int32_t column) {
    return GetVegetationRasterTile(row, column, Type::LowVeg);
}

TarselServicesImpl::FloatTileTask TarselServicesImpl::GetMidVegetationRasterTile(std::int32_t row,
                                                                                 std::int32_t column) {
    return GetVegetationRasterTile(row, column, Type::MidVeg);
}

TarselServicesImpl::FloatTileTask TarselServicesImpl::GetMidVegetationSimulationRasterTile(std::int32_t row,
                                                                                           std::int32_t column,
                                                                                           std::int32_t simulation) {
    return GetVegetationSimulationRasterTile(row, column, simulation, Type::MidVeg);
}

TarselServicesImpl::FloatTileTask TarselServicesImpl::GetHighVegetationSimulationRasterTile(std::int32_t row,
                                                                                            std::int32_t column,
                                                                                            std::int32_t simulation) {
    return GetVegetationSimulationRasterTile(row, column, simulation, Type::HighVeg);
}

TarselServicesImpl::FloatTileTask TarselServicesImpl::GetSpatialFilterRasterTileAsync(std::int32_t row,
                                                                                      std::int32_t column) {
    constexpr const char* function = "Tarsel::impl::TarselServicesImpl::GetSpatialFilterRasterTileAsync";
    const std::string path = "assessment/spatialfilter/tile/" + std::to_string(row) + "/" + std::to_string(column);
    return RunResponsePipeline(CreateUserProtectedRequest(path, AcceptOf(AcceptJson), Get), function,
                               TileHandler(function, row, column));
}

TarselServicesImpl::RgbaTileTask TarselServicesImpl::GetTerrainNormalsRasterTile(std::int32_t row,
                                                                                 std::int32_t column) {
    return GetVegetationNormalRasterTile(row, column);
}

TarselServicesImpl::RasterTask TarselServicesImpl::GetRasterFromBoundingBox(const Box2& box, const std::string& dataSet,
                                                                            const std::string& layer,
                                                                            const std::string& crs) {
    constexpr const char* function = "Tarsel::impl::TarselServicesImpl::GetRasterFromBoundingBox";
    const std::string path = "Gis/" + EncodeArgument(dataSet) + "/raw-data/" + EncodeArgument(layer) +
                             "?bbox=" + NumberText(box.min.x) + "," + NumberText(box.min.y) + "," +
                             NumberText(box.max.x) + "," + NumberText(box.max.y) + "&time=&crs=" + EncodeArgument(crs);
    return RunResponsePipeline(
        CreateUserProtectedRequest(path, AcceptOf(AcceptJson), Get), function,
        [function, box, dataSet, layer, crs](const TaskPtr& result, const HttpResponse& response) {
            const std::int32_t status = response.GetStatusCode();
            if (status != 200) {
                const std::string body = response.GetBodyText();
                Platform::Threading::Fail(
                    result,
                    Platform::Logger::AppResult(
                        Platform::Logger::LevelError, function, SourceFile, __LINE__,
                        "Tile not found on the server! Snapshot %s, layer %s, bbox [%s,%s,%s,%s], crs %s, ServerError "
                        "%d: %s",
                        dataSet.c_str(), layer.c_str(), FixedText(box.min.x).c_str(), FixedText(box.min.y).c_str(),
                        FixedText(box.max.x).c_str(), FixedText(box.max.y).c_str(), crs.c_str(), status, body.c_str()));
                return;
            }
            const Pixmill::ImageBase image = LoadAnswer(response);
            // A copy of its own, so that the result depends on nothing of the answer.
            Core::Ptr<Pixmill::ITiffImage> copy;
            Core::CallChecked([&](Core::IErrorCode** error) {
                return Pixmill_CropImageLocal(image.GetImage().GetRaw(), 0, 0, image.Width() - 1, image.Height() - 1,
                                              copy.GetAddressOf(), error);
            });
            Pixmill::ImageBase held;
            held.SetImage(copy);
            held.LoadToMemory();
            CompleteWith(result, held.GetImage());
        });
}

// ---------------------------------------------------------------- values

AsyncTask TarselServicesImpl::GetVegetationRasterValueAsync(const Geometry::Point2<double>& point, Type type,
                                                            std::function<void(double)> callback) {
    constexpr const char* function = "Tarsel::impl::TarselServicesImpl::GetVegetationRasterValueAsync";
    const std::string path = "vegetation/" + EncodeArgument(Products::Raster::Vegetation::ToString(type)) + "/value/" +
                             EncodeArgument(NumberText(point.x)) + "/" + EncodeArgument(NumberText(point.y));
    const HttpRequest request = CreateUserProtectedRequest(path, AcceptOf(AcceptJson), Get);
    auto deliver = std::make_shared<std::function<void(double)>>(std::move(callback));
    return SendWithHandlers(
        request,
        [deliver, function](const HttpResponse& response) {
            Guarded(function, __LINE__, [&] {
                const double value = response.GetStatusCode() == 200
                                         ? ReadDecimal(StripAllQuotes(response.GetBodyText()))
                                         : std::numeric_limits<double>::quiet_NaN();
                if (*deliver)
                    (*deliver)(value);
            });
        },
        [deliver, function] {
            Guarded(function, __LINE__, [&] {
                if (*deliver)
                    (*deliver)(std::numeric_limits<double>::quiet_NaN());
            });
        });
}

AsyncTask TarselServicesImpl::GetVegetationRasterValuesAsync(const std::vector<Geometry::Point2<double>>& points,
                                                             Type type,
                                                             std::function<void(const std::vector<double>&)> callback) {
    constexpr const char* function = "Tarsel::impl::TarselServicesImpl::GetVegetationRasterValuesAsync";
    if (points.empty()) {
        Platform::Logger::Fatal(function, SourceFile, __LINE__, "Point count is 0");
    }
    const std::size_t count = points.size();
    const HttpRequest request = CreateUserProtectedRequest(
        "vegetation/" + EncodeArgument(Products::Raster::Vegetation::ToString(type)) + "/values", AcceptOf(AcceptJson),
        Post);
    Platform::Network::Http::HttpHeaders headers;
    headers.Add("Content-Type", "application/json");
    request.AddHeaders(headers.GetInterface());
    request.SetBody(PointsBody(points));
    auto deliver = std::make_shared<std::function<void(const std::vector<double>&)>>(std::move(callback));
    return SendWithHandlers(
        request,
        [deliver, function, count](const HttpResponse& response) {
            Guarded(function, __LINE__, [&] {
                if (response.GetStatusCode() != 200) {
                    Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__, "%s",
                                                "Invalid response!");
                    if (*deliver)
                        (*deliver)({});
                    return;
                }
                const std::optional<std::vector<double>> read = Json::ToValues(response.GetBodyText());
                if (!read) {
                    Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__, "%s",
                                                "Invalid json content! Must be array of numerical values!");
                    if (*deliver)
                        (*deliver)({});
                    return;
                }
                const std::vector<double>& values = *read;
                if (values.size() != count) {
                    Platform::Logger::Fatal(function, SourceFile, __LINE__,
                                            "Server returned incorrect number of values!");
                }
                if (*deliver)
                    (*deliver)(values);
            });
        },
        [deliver, function] {
            Guarded(function, __LINE__, [&] {
                if (*deliver)
                    (*deliver)({});
            });
        });
}

AsyncTask TarselServicesImpl::GetDtmValueAsync(const Geometry::Point2<double>& point,
                                               std::function<void(double)> callback) {
    return GetVegetationRasterValueAsync(point, Type::Dtm, std::move(callback));
}

AsyncTask TarselServicesImpl::GetDtmValuesAsync(const std::vector<Geometry::Point2<double>>& points,
                                                std::function<void(const std::vector<double>&)> callback) {
    return GetVegetationRasterValuesAsync(points, Type::Dtm, std::move(callback));
}

} // namespace Tarsel::impl
