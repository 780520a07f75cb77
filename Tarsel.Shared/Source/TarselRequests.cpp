// The request catalogue of the service client: server status, configuration, tasks,
// planning activities, data sources and products, and the links built on the address.

#include "RequestSending.h"
#include "RequestText.h"
#include "TarselServicesImpl.h"

#include <Core/ObjectLock.h>
#include <Data/JsonDocument.h>
#include <Data/JsonObject.h>
#include <Platform/AppResult.h>
#include <Platform/Application.h>
#include <Platform/Fatal.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/HttpResponse.h>
#include <Platform/Logger.h>
#include <Platform/Threading/AsyncTask.h>
#include <Tarsel/Json/AnswerJson.h>
#include <Tarsel/Json/PlanningJson.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <exception>
#include <stdexcept>
#include <utility>

namespace Tarsel::impl {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/TarselRequests.cpp";
constexpr std::uint32_t AcceptAll = 1;
constexpr std::uint32_t AcceptText = 6;
constexpr std::uint32_t AcceptJson = 15;
constexpr std::int32_t Get = 0;
constexpr std::int32_t Post = 1;
constexpr std::int32_t Delete = 4;

using Platform::Network::Http::HttpRequest;
using Platform::Network::Http::HttpResponse;
using Platform::Threading::AsyncTask;

void SetJsonBody(const HttpRequest& request, const std::string& body) {
    Platform::Network::Http::HttpHeaders headers;
    headers.Add("Content-Type", "application/json");
    request.AddHeaders(headers.GetInterface());
    request.SetBody(body);
}

// The shortest decimal text that reads back as the same value.
std::string NumberText(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        throw std::runtime_error("Number cannot be written");
    return std::string(buffer, end);
}

const std::string& KeyOf(const Activity& activity) {
    // The standard library's error for an empty optional, before anything is sent.
    return activity.key.value();
}

} // namespace

void TarselServicesImpl::SetDatabaseDriver(std::string driver) {
    Core::ObjectLock lock(*this);
    databaseDriver = std::move(driver);
}

std::string TarselServicesImpl::GetDatabaseConnectionString() {
    const char* function = "Tarsel::impl::TarselServicesImpl::GetDatabaseConnectionString";
    const HttpResponse response =
        SendAndWait(CreateServiceRequest("instance/configuration/database", AcceptOf(AcceptJson)));
    if (response.GetStatusCode() != 200)
        Platform::Logger::Fatal(function, SourceFile, __LINE__,
                                "Failed to connect to the tarsel services which is required for app to launch");
    // The body holds a secret: it is neither logged nor kept.
    std::string body = response.GetBodyText();
    std::string text;
    try {
        text = Json::ToConnectionString(body);
    } catch (...) {
        WipeText(body);
        throw;
    }
    WipeText(body);
    std::string driver;
    {
        Core::ObjectLock lock(*this);
        driver = databaseDriver;
    }
    std::string composed = ComposeDatabaseConnectionString(driver, text);
    WipeText(text);
    return composed;
}

ApplicationVersion TarselServicesImpl::GetApplicationVersion() {
    const HttpResponse response = SendAndWait(CreateOpenRequest("application/version", AcceptOf(AcceptText), Get));
    const std::int32_t status = response.GetStatusCode();
    // An error page is no version.
    if (status != 200) {
        const std::string message = "Server version request failed: " + std::to_string(status);
        Platform::Logger::Fatal("Tarsel::impl::TarselServicesImpl::GetApplicationVersion", SourceFile, __LINE__,
                                message);
    }
    return ParseApplicationVersion(response.GetBodyText());
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetRunningTasks() {
    return DownloadJson(CreateUserProtectedRequest("tasks", AcceptOf(AcceptJson), Get));
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetTaskHistory(std::int32_t top, std::int32_t skip) {
    return DownloadJson(CreateUserProtectedRequest(
        "tasks/history?top=" + std::to_string(top) + "&skip=" + std::to_string(skip), AcceptOf(AcceptJson), Get));
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetSnapshots() {
    return DownloadJson(CreateUserProtectedRequest("gis", AcceptOf(AcceptJson), Get));
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetFeatureInfo(const std::vector<std::string>& layers,
                                                                const Geometry::Point2<double>& point,
                                                                const Core::Ptr<ZR::Interfaces::ICrs>& crs,
                                                                const std::optional<Data::Uuid>& snapshot) {
    if (crs.IsEmpty())
        throw std::runtime_error("Pointer of ZR::Interfaces::ICrs must not be null!");
    std::string joined;
    for (const std::string& layer : layers)
        joined += EncodeArgument(layer) + ",";
    while (!joined.empty() && joined.back() == ',')
        joined.pop_back();
    const std::string x = NumberText(point.x);
    const std::string y = NumberText(point.y);
    const std::string path =
        "gis/" + DataSetText(snapshot) +
        "/wms?request=getfeatureinfo&version=1.3.0&info_format=application/json&query_layers=" + joined +
        "&width=1&height=1&i=0&j=0&crs=EPSG:" + std::to_string(crs->GetSrsId()) + "&bbox=" + x + "," + y + "," + x +
        "," + y;
    return DownloadJson(CreateOpenRequest(path, AcceptOf(AcceptJson), Get));
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetAuthenticationConfiguration() {
    return DownloadJson(CreateServiceRequest("instance/configuration/authentication", AcceptOf(AcceptJson)));
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetPipelineConfiguration() {
    return DownloadJson(CreateServiceRequest("instance/configuration/pipeline", AcceptOf(AcceptJson)));
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetSystemConfiguration() {
    return DownloadJson(CreateServiceRequest("instance/configuration/system", AcceptOf(AcceptJson)));
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetActivities(std::int32_t year,
                                                               const std::optional<Data::Uuid>& snapshot,
                                                               const std::string& ledra) {
    return DownloadJson(CreateUserProtectedRequest("planning/activities/query?ledra=" + EncodeArgument(ledra) +
                                                       "&year=" + std::to_string(year) +
                                                       "&snapshot=" + SnapshotQueryText(snapshot),
                                                   AcceptOf(AcceptJson), Get));
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetActivitiesByTypeAndStatus(std::int32_t year,
                                                                              const std::optional<Data::Uuid>& snapshot,
                                                                              const std::string& ledra,
                                                                              std::int32_t type,
                                                                              std::int32_t internalStatus) {
    return DownloadJson(CreateUserProtectedRequest(
        "planning/activities/query?ledra=" + EncodeArgument(ledra) + "&year=" + std::to_string(year) +
            "&snapshot=" + SnapshotQueryText(snapshot) + "&type=" + std::to_string(type) +
            "&internalStatus=" + std::to_string(internalStatus),
        AcceptOf(AcceptJson), Get));
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetPowerlineActivities(std::int32_t powerlineId, std::int32_t year) {
    return DownloadJson(CreateUserProtectedRequest(
        "planning/activities/query?powerlineId=" + std::to_string(powerlineId) + "&year=" + std::to_string(year),
        AcceptOf(AcceptJson), Get));
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetRelatedActivities(const std::string& key) {
    return DownloadJson(CreateUserProtectedRequest("planning/activities/" + EncodeArgument(key) + "/related",
                                                   AcceptOf(AcceptJson), Get));
}

TarselServicesImpl::JsonTask TarselServicesImpl::SynchronizeActivities(const std::vector<Activity>& activities,
                                                                       const std::string& woNumParent, bool internal) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    if (!woNumParent.empty()) {
        writer.Key("wonumparent");
        writer.String(woNumParent.data(), static_cast<rapidjson::SizeType>(woNumParent.size()));
    }
    writer.Key("internal");
    writer.Bool(internal);
    writer.Key("keys");
    writer.StartArray();
    for (const Activity& activity : activities) {
        const std::string& key = KeyOf(activity);
        writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    }
    writer.EndArray();
    writer.EndObject();
    const HttpRequest request = CreateUserProtectedRequest("planning/mx/synchronize", AcceptOf(AcceptJson), Post);
    SetJsonBody(request, std::string(buffer.GetString(), buffer.GetSize()));
    return DownloadJson(request);
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetDataSources() {
    return DownloadJson(CreateUserProtectedRequest("datasources", AcceptOf(AcceptJson), Get));
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetLidarDataSources() {
    return DownloadJson(CreateUserProtectedRequest("lidar/datasources", AcceptOf(AcceptJson), Get));
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetDataSource(const std::string& name) {
    return DownloadJson(CreateUserProtectedRequest("datasources/" + EncodeArgument(name), AcceptOf(AcceptJson), Get));
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetDatabaseConnections() {
    return DownloadJson(CreateServiceRequest("datasources/databases", AcceptOf(AcceptJson)));
}

TarselServicesImpl::JsonTask TarselServicesImpl::GetWfsFeatures(const std::string& typeName) {
    return DownloadJson(
        CreateOpenRequest("gis/tarsel/wfs?VERSION=2.0.0&REQUEST=GetFeature&typenames=" + EncodeArgument(typeName) +
                              "&outputFormat=json&srsname=urn:ogc:def:crs:EPSG:3794&count=1000000",
                          AcceptOf(AcceptJson), Get));
}

TarselServicesImpl::StatusTask TarselServicesImpl::PostActivities(const std::vector<Activity>& activities) {
    Data::JsonObject array = Data::JsonObject::CreateArray();
    for (const Activity& activity : activities)
        array.Append(Json::FromActivity(activity));
    const std::string body = array.ToJsonDocument().GetCompactText();
    const HttpRequest request = CreateUserProtectedRequest("Planning/activities", AcceptOf(AcceptAll), Post);
    SetJsonBody(request, body);
    return PostRequest(request);
}

TarselServicesImpl::StatusTask TarselServicesImpl::DeleteActivity(const Activity& activity) {
    const std::string path = "Planning/activities/" + EncodeArgument(KeyOf(activity));
    return PostRequest(CreateUserProtectedRequest(path, AcceptOf(AcceptAll), Delete));
}

TarselServicesImpl::StatusTask TarselServicesImpl::DeleteActivities(const std::vector<Activity>& activities) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    for (const Activity& activity : activities) {
        const std::string& key = KeyOf(activity);
        writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    }
    writer.EndArray();
    const HttpRequest request = CreateUserProtectedRequest("Planning/activities/delete", AcceptOf(AcceptAll), Post);
    SetJsonBody(request, std::string(buffer.GetString(), buffer.GetSize()));
    return PostRequest(request);
}

std::string TarselServicesImpl::GetReleaseUrl(const ApplicationVersion& version) {
    return servicesUrl.url + "application/releases/" + version.ToString();
}

std::string TarselServicesImpl::GetReleaseInstallerLink(const ApplicationVersion& version) {
    return "ms-appinstaller:?source=" + GetReleaseUrl(version);
}

std::string TarselServicesImpl::GetSnapshotWmsCapabilitiesUrl(const Data::Uuid& snapshot) {
    return servicesUrl.url + "gis/" + UuidText(snapshot) + "/wms?VERSION=1.3.0&REQUEST=Getcapabilities";
}

std::string TarselServicesImpl::GetWmsCapabilitiesUrl() {
    return servicesUrl.url + "gis/tarsel/wms?VERSION=1.3.0&REQUEST=Getcapabilities";
}

std::string TarselServicesImpl::DownloadUpdate(const ApplicationVersion& version) {
    const char* function = "Tarsel::impl::TarselServicesImpl::DownloadUpdate";
    const std::filesystem::path target = Platform::Application::GetApplicationDataFolder() / "Update.msix";
    const HttpRequest request =
        CreateOpenRequest("application/releases/" + version.ToString(), AcceptOf(AcceptJson), Get);
    Platform::Network::Http::SetMaximumResponseSize(request.Get(), MaximumUpdateSize);
    const HttpResponse response = SendAndWait(request);
    const std::int32_t status = response.GetStatusCode();
    // Only the server's package is stored; the caller opens it, nothing here runs it.
    if (status != 200)
        Platform::Logger::Fatal(function, SourceFile, __LINE__, "Update download failed: " + std::to_string(status));
    if (response->GetBodySize() == 0)
        Platform::Logger::Fatal(function, SourceFile, __LINE__, "Update download failed: the answer holds no package");
    WriteFileReplacing(target, response->GetBody(), response->GetBodySize());
    return target.string();
}

std::string TarselServicesImpl::GetDataSourceFileUrl(const std::string& filePath) {
    return servicesUrl.url + "datasources/data?filePath=" + EncodeArgument(filePath);
}

std::set<std::int64_t> TarselServicesImpl::GetEndangeredPowerlineIds(const std::optional<Data::Uuid>& snapshot) {
    const char* function = "Tarsel::impl::TarselServicesImpl::GetEndangeredPowerlineIds";
    const std::string path =
        snapshot ? "assessment/risk/powerlines/" + UuidText(*snapshot) : "assessment/risk/powerlines";
    const HttpResponse response = SendAndWait(CreateUserProtectedRequest(path, AcceptOf(AcceptJson), Get));
    const std::string body = response.GetBodyText();
    // A bad answer fails: an empty set would say that nothing is endangered.
    if (const std::int32_t status = response.GetStatusCode(); status != 200)
        Platform::Logger::Fatal(function, SourceFile, __LINE__,
                                "Invalid response: the server answered " + std::to_string(status) + ": " +
                                    body.substr(0, 256));
    try {
        return Json::ToIdSet(body);
    } catch (const std::exception& e) {
        Platform::Logger::Fatal(function, SourceFile, __LINE__, std::string("Invalid response: ") + e.what());
    }
}

TarselServicesImpl::BytesTask TarselServicesImpl::GetPowerlineRisk(const std::optional<Data::Uuid>& snapshot,
                                                                   std::int64_t powerlineId) {
    const std::string path = snapshot ? "assessment/risk/" + UuidText(*snapshot) + "/" + std::to_string(powerlineId)
                                      : "assessment/risk/" + std::to_string(powerlineId);
    return DownloadData(CreateUserProtectedRequest(path, AcceptOf(AcceptJson), Get));
}

TarselServicesImpl::BytesTask TarselServicesImpl::GetShapes(const std::string& name, const std::string& dataSet) {
    return DownloadData(CreateUserProtectedRequest("gis/" + EncodeArgument(dataSet) + "/shapes/" + EncodeArgument(name),
                                                   AcceptOf(AcceptJson), Get));
}

TarselServicesImpl::BytesTask TarselServicesImpl::GetLidarProduct(const std::string& lidarId, std::int32_t kind) {
    return DownloadData(CreateUserProtectedRequest(
        "lidar/" + EncodeArgument(lidarId) + "/products/" + std::to_string(kind), AcceptOf(AcceptJson), Get));
}

AsyncTask TarselServicesImpl::DeleteLasFile(const Data::Uuid& fileId) {
    return CreateUserProtectedRequest("Lidar/" + UuidText(fileId), AcceptOf(AcceptJson), Delete).GetResponseAsync();
}

AsyncTask TarselServicesImpl::Logout() {
    HttpRequest request;
    std::exception_ptr failure;
    try {
        // Made first, so that it carries the session's Authorization header.
        request = CreateUserProtectedRequest("user/logout", AcceptOf(AcceptJson), Get);
    } catch (...) {
        failure = std::current_exception();
    }
    // The session ends here, whatever the server answers.
    SetSession(TarselSession{MakeSecureString(""), {}, {}, MakeSecureString(""), {}});
    if (failure)
        std::rethrow_exception(failure);
    return request.GetResponseAsync();
}

} // namespace Tarsel::impl
