#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/ISecureString.h>
#include <Platform/Http/HttpRequest.h>
#include <Platform/Interfaces/IAcceptTypes.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <Platform/Interfaces/IHttpHeaders.h>
#include <Platform/Threading/AsyncTask.h>
#include <Tarsel/ICredentials.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/Products/RasterProduct.h>
#include <Tarsel/ServicesUrl.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Tarsel::impl {

// The service account: what requests carry before any user has signed in.
struct ServiceAccount {
    std::string UserName = "Tarsel";
    Core::Ptr<Data::Interfaces::ISecureString> Password;
};

// Where the service account comes from; it is asked once, before the first service request.
using ServiceAccountSource = std::function<ServiceAccount(const ServicesUrl&)>;

// The service account kept in the desktop Secret Service under the address's `url` as
// target; throws "Service account password is not configured" when there is none.
ServiceAccount ReadServiceAccountFromSecretService(const ServicesUrl& address);

// The session of the signed-in user.
struct TarselSession {
    Core::Ptr<Data::Interfaces::ISecureString> accessToken;
    std::string userName;
    Core::Ptr<ICredentials> credentials;
    Core::Ptr<Data::Interfaces::ISecureString> password;
    std::string servicePrincipalName;
};

class TarselServicesImpl : public Core::impl::ObjectImpl<ITarselServices> {
public:
    static constexpr const char* UserAgent = "Brambor HttpClient/2.0";
    static constexpr const char* ForceConnectVariable = "TARSEL_SERVICE_FORCE_HTTP_CONNECT";

    // Connects the HTTP client and, when asked by the environment, waits for the server.
    TarselServicesImpl(const ServicesUrl& address, std::int32_t proxyKind,
                       ServiceAccountSource serviceAccount = ReadServiceAccountFromSecretService);

    // The ODBC driver the database connection string names (the local setting).
    static constexpr const char* DefaultDatabaseDriver = "ODBC Driver 17 for SQL Server";
    // The largest release package DownloadUpdate stores.
    static constexpr std::uint64_t MaximumUpdateSize = 2ull << 30;
    // Limits of the file transfers: connecting, and the longest time without a byte moved.
    static constexpr std::int32_t TransferConnectTimeoutMs = 30000;
    static constexpr std::int32_t TransferStallTimeoutMs = 300000;

    // ITarselServices
    std::string GetDatabaseConnectionString() override;
    ApplicationVersion GetApplicationVersion() override;
    Platform::Threading::AsyncTaskWithResultValue<bool> IsServicesOnlineAsync() override;
    JsonTask GetRunningTasks() override;
    JsonTask GetTaskHistory(std::int32_t top, std::int32_t skip) override;
    JsonTask GetSnapshots() override;
    JsonTask GetFeatureInfo(const std::vector<std::string>& layers, const Geometry::Point2<double>& point,
                            const Core::Ptr<ZR::Interfaces::ICrs>& crs,
                            const std::optional<Data::Uuid>& snapshot) override;
    JsonTask GetAuthenticationConfiguration() override;
    JsonTask GetPipelineConfiguration() override;
    JsonTask GetSystemConfiguration() override;
    JsonTask GetActivities(std::int32_t year, const std::optional<Data::Uuid>& snapshot,
                           const std::string& ledra) override;
    JsonTask GetActivitiesByTypeAndStatus(std::int32_t year, const std::optional<Data::Uuid>& snapshot,
                                          const std::string& ledra, std::int32_t type,
                                          std::int32_t internalStatus) override;
    JsonTask GetPowerlineActivities(std::int32_t powerlineId, std::int32_t year) override;
    JsonTask GetRelatedActivities(const std::string& key) override;
    JsonTask SynchronizeActivities(const std::vector<Activity>& activities, const std::string& woNumParent,
                                   bool internal) override;
    JsonTask GetDataSources() override;
    JsonTask GetLidarDataSources() override;
    JsonTask GetDataSource(const std::string& name) override;
    JsonTask GetDatabaseConnections() override;
    JsonTask GetWfsFeatures(const std::string& typeName) override;
    StatusTask PostActivities(const std::vector<Activity>& activities) override;
    StatusTask DeleteActivity(const Activity& activity) override;
    StatusTask DeleteActivities(const std::vector<Activity>& activities) override;
    std::string GetReleaseUrl(const ApplicationVersion& version) override;
    std::string GetReleaseInstallerLink(const ApplicationVersion& version) override;
    std::string GetSnapshotWmsCapabilitiesUrl(const Data::Uuid& snapshot) override;
    std::string GetWmsCapabilitiesUrl() override;
    std::string DownloadUpdate(const ApplicationVersion& version) override;
    std::string GetDataSourceFileUrl(const std::string& filePath) override;
    ServicesUrl GetServiceUrl() override { return servicesUrl; }
    std::set<std::int64_t> GetEndangeredPowerlineIds(const std::optional<Data::Uuid>& snapshot) override;
    BytesTask GetPowerlineRisk(const std::optional<Data::Uuid>& snapshot, std::int64_t powerlineId) override;
    BytesTask GetShapes(const std::string& name, const std::string& dataSet) override;
    BytesTask GetLidarProduct(const std::string& lidarId, std::int32_t kind) override;
    std::string PostWork(const std::vector<CommandItem>& items) override;
    void TerminateTask(const Data::Uuid& taskId) override;
    FloatTileTask GetDtmRasterTile(std::int32_t row, std::int32_t column) override;
    FloatTileTask GetHighVegetationRasterTile(std::int32_t row, std::int32_t column) override;
    FloatTileTask GetLowVegetationRasterTile(std::int32_t row, std::int32_t column) override;
    FloatTileTask GetMidVegetationRasterTile(std::int32_t row, std::int32_t column) override;
    FloatTileTask GetMidVegetationSimulationRasterTile(std::int32_t row, std::int32_t column,
                                                       std::int32_t simulation) override;
    FloatTileTask GetHighVegetationSimulationRasterTile(std::int32_t row, std::int32_t column,
                                                        std::int32_t simulation) override;
    FloatTileTask GetSpatialFilterRasterTileAsync(std::int32_t row, std::int32_t column) override;
    RasterTask GetRasterFromBoundingBox(const Box2& box, const std::string& dataSet, const std::string& layer,
                                        const std::string& crs) override;
    RgbaTileTask GetTerrainNormalsRasterTile(std::int32_t row, std::int32_t column) override;
    Platform::Threading::AsyncTask GetDtmValueAsync(const Geometry::Point2<double>& point,
                                                    std::function<void(double)> callback) override;
    Platform::Threading::AsyncTask GetDtmValuesAsync(const std::vector<Geometry::Point2<double>>& points,
                                                     std::function<void(const std::vector<double>&)> callback) override;
    Platform::Threading::AsyncTask DeleteLasFile(const Data::Uuid& fileId) override;
    Core::Ptr<Platform::Interfaces::IHttpHeaders> CreateAuthorizationHeaders() override;
    Core::Ptr<Platform::Interfaces::IHttpHeaders> CreateServiceAuthorizationHeaders() override;
    JsonTask AuthenticateUser(const Core::Ptr<ICredentials>& credentials,
                              const std::string& servicePrincipalName) override;
    JsonTask AuthenticateUser(const std::string& userName,
                              const Core::Ptr<Data::Interfaces::ISecureString>& password) override;
    void RefreshLoginAsync() override;
    Platform::Threading::AsyncTask Logout() override;
    void UploadLasFile(const Data::Uuid& fileId, const std::string& source, const std::filesystem::path& localPath,
                       const Core::Ptr<ZR::Interfaces::ICrs>& crs) override;
    void DownloadLasFile(const Data::Uuid& fileId, const std::filesystem::path& localPath) override;

    // The driver named in the database connection string; the default until set.
    void SetDatabaseDriver(std::string driver);

    // The three pipelines: the result task ends on the calling thread, in its alertable
    // waits. Only status 200 is success.
    Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IJsonDocument>
    DownloadJson(Platform::Network::Http::HttpRequest request);
    Platform::Threading::AsyncTaskWithResultValue<int> PostRequest(Platform::Network::Http::HttpRequest request);
    Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>
    DownloadData(Platform::Network::Http::HttpRequest request);

    // The vegetation raster workers: "vegetation/<type>/tile/<row>/<column>",
    // "vegetation/simulation/<type>/<simulation>/tile/<row>/<column>",
    // "vegetation/normals/tile/<row>/<column>", GET "vegetation/<type>/value/<x>/<y>" and
    // POST "vegetation/<type>/values".
    FloatTileTask GetVegetationRasterTile(std::int32_t row, std::int32_t column,
                                          Products::Raster::Vegetation::Type type);
    FloatTileTask GetVegetationSimulationRasterTile(std::int32_t row, std::int32_t column, std::int32_t simulation,
                                                    Products::Raster::Vegetation::Type type);
    RgbaTileTask GetVegetationNormalRasterTile(std::int32_t row, std::int32_t column);
    Platform::Threading::AsyncTask GetVegetationRasterValueAsync(const Geometry::Point2<double>& point,
                                                                 Products::Raster::Vegetation::Type type,
                                                                 std::function<void(double)> callback);
    Platform::Threading::AsyncTask
    GetVegetationRasterValuesAsync(const std::vector<Geometry::Point2<double>>& points,
                                   Products::Raster::Vegetation::Type type,
                                   std::function<void(const std::vector<double>&)> callback);

    // The pipelines' skeleton for answers of other kinds: the handler gets the result task and
    // the response on the calling thread; an error it raises fails the task with its text.
    using ResponseHandler = std::function<void(const Core::Ptr<Platform::Interfaces::IAsyncTask>&,
                                               const Platform::Network::Http::HttpResponse&)>;
    Platform::Threading::AsyncTask RunResponsePipeline(Platform::Network::Http::HttpRequest request,
                                                       const char* function, ResponseHandler onResponse);

    // A request of the signed-in user; throws "Invalid access token. User not authorized"
    // (logged at FATAL with the call stack) without a token, and then creates nothing.
    Platform::Network::Http::HttpRequest
    CreateUserProtectedRequest(const std::string& path, Core::Ptr<Platform::Interfaces::IAcceptTypes> acceptTypes,
                               std::int32_t method);
    // A GET with the service account's Basic authorisation.
    Platform::Network::Http::HttpRequest
    CreateServiceRequest(const std::string& path, Core::Ptr<Platform::Interfaces::IAcceptTypes> acceptTypes);
    // A request without authorisation.
    Platform::Network::Http::HttpRequest CreateOpenRequest(const std::string& path,
                                                           Core::Ptr<Platform::Interfaces::IAcceptTypes> acceptTypes,
                                                           std::int32_t method);

    Core::Ptr<Platform::Interfaces::IHttpHeaders> CreateBasicAuthorizationHeaders(const std::string& userName,
                                                                                  const std::string& password);
    Core::Ptr<Platform::Interfaces::IHttpHeaders> CreateTokenAuthorizationHeaders(const std::string& token);

    // The session, read and replaced as a whole under the object's lock.
    TarselSession GetSession();
    void SetSession(TarselSession session);
    // True when a token with text is held.
    bool HasAccessToken();
    // Waits until no renewal runs; false when one still runs after the time given.
    bool WaitForRenewal(std::int32_t timeoutMs);
    // Renewals started since construction.
    std::uint32_t GetRenewalCount();

    const Core::Ptr<Platform::Interfaces::IHttpClient>& GetHttpClient() const noexcept { return httpClient; }

protected:
    ~TarselServicesImpl() override = default;

private:
    void WaitUntilOnline();
    ServiceAccount GetServiceAccount();
    // basePath + path.
    std::string RequestPath(const std::string& path) const;

    // A new client of the file transfers for the URL, with its own limits.
    Core::Ptr<Platform::Interfaces::IHttpClient> CreateTransferClient(const std::string& url, std::string& pathPart);

    ServicesUrl servicesUrl;
    Core::Ptr<Platform::Interfaces::IHttpClient> httpClient;
    std::string databaseDriver = DefaultDatabaseDriver;
    // The session, behind the object's lock: sign-ins write it on other threads.
    Core::Ptr<Data::Interfaces::ISecureString> accessToken;
    std::string userName;
    Core::Ptr<ICredentials> credentials;
    Core::Ptr<Data::Interfaces::ISecureString> password;
    std::string servicePrincipalName;

    // Starts a renewal on a worker unless one runs or the session changed since generation.
    void StartRenewal(std::uint64_t generation);
    void SignInAgain();

    // The renewal's state, shared with its worker.
    struct RenewalState;
    std::shared_ptr<RenewalState> renewal;
    // Counts the sessions committed, so that a 401 for an old token starts nothing.
    std::uint64_t sessionGeneration = 0;

    ServiceAccountSource serviceAccountSource;
    bool serviceAccountRead = false;
    ServiceAccount serviceAccount;
};

// Makes a secure string of the text.
Core::Ptr<Data::Interfaces::ISecureString> MakeSecureString(const std::string& text);
// The text of a secure string; empty for none. The caller wipes it after use.
std::string RevealSecureString(const Core::Ptr<Data::Interfaces::ISecureString>& secret);
// Overwrites the text before it is released.
void WipeText(std::string& text) noexcept;

} // namespace Tarsel::impl
