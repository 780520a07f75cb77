#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Uuid.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Platform/Interfaces/IHttpHeaders.h>
#include <Platform/Threading/AsyncTask.h>
#include <Tarsel/Activity.h>
#include <Tarsel/ApplicationVersion.h>
#include <Tarsel/ICredentials.h>
#include <Tarsel/RasterTasks.h>
#include <Tarsel/ServicesUrl.h>
#include <Tarsel/Tasks.h>
#include <ZR/Interfaces/ICrs.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Tarsel {

// The program's one client of the Tarsel server. Requests are asynchronous; their tasks
// end on the thread that made the request, in its alertable waits.
struct ZR_INTERFACE ITarselServices : Core::IObject {
    using JsonTask = Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IJsonDocument>;
    using BytesTask = Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>;
    using StatusTask = Platform::Threading::AsyncTaskWithResultValue<int>;
    using FloatTileTask = Platform::Threading::AsyncTaskWithResultBase<Pixmill::TiffImage<float>>;
    using RgbaTileTask = Platform::Threading::AsyncTaskWithResultBase<Pixmill::TiffImage<Pixmill::PixelDataRGBA8>>;
    using RasterTask = Platform::Threading::AsyncTaskWithResultBase<Pixmill::ImageBase>;
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;

    // Path arguments and query values are percent-encoded; a control character in one
    // throws "Request argument holds a control character" and nothing is sent. JSON tasks
    // fail unless the answer is 200; status tasks complete with the status.

    // "Driver={<local driver>};" and the server's ODBC pairs (service account). Throws
    // "Failed to connect to the tarsel services which is required for app to launch" unless
    // the answer is 200, "Key connectionString does not exist!" without the member and
    // "Database connection string from the server names a driver" for a driver or DSN of
    // the server's. Never logged.
    virtual std::string GetDatabaseConnectionString() = 0; // 1
    // The first four dot-separated numbers of GET application/version; throws "Server
    // version request failed: <status>" unless 200 and "invalid vector subscript" for fewer
    // than four parts.
    virtual ApplicationVersion GetApplicationVersion() = 0; // 2
    // Completes with true when the health check is answered 200, with false for any other
    // answer and when no answer arrives; never fails for the server's sake.
    virtual Platform::Threading::AsyncTaskWithResultValue<bool> IsServicesOnlineAsync() = 0; // 3
    // The Windows sign-in: the Negotiate exchange with the outbound credentials towards the
    // service principal name runs before the call returns (failures raised, the session kept
    // as it was); the task fetches the signed-in user's document.
    virtual JsonTask AuthenticateUser(const Core::Ptr<ICredentials>& credentials,
                                      const std::string& servicePrincipalName) = 0; // 4
    // The user-name sign-in: Basic login, then the task of the user's document. Throws "User
    // login failed" or "User login failed: <body>"; a failed sign-in keeps the session.
    virtual JsonTask AuthenticateUser(const std::string& userName,
                                      const Core::Ptr<Data::Interfaces::ISecureString>& password) = 0; // 5

    virtual JsonTask GetRunningTasks() = 0;                                   // 6
    virtual JsonTask GetTaskHistory(std::int32_t top, std::int32_t skip) = 0; // 7
    virtual JsonTask GetSnapshots() = 0;                                      // 8
    // The open WMS feature information of a one-pixel box at the point.
    virtual JsonTask GetFeatureInfo(const std::vector<std::string>& layers, const Geometry::Point2<double>& point,
                                    const Core::Ptr<ZR::Interfaces::ICrs>& crs,
                                    const std::optional<Data::Uuid>& snapshot) = 0; // 9
    virtual JsonTask GetAuthenticationConfiguration() = 0;                          // 10
    virtual JsonTask GetPipelineConfiguration() = 0;                                // 11
    virtual JsonTask GetSystemConfiguration() = 0;                                  // 12
    virtual JsonTask GetActivities(std::int32_t year, const std::optional<Data::Uuid>& snapshot,
                                   const std::string& ledra) = 0; // 13
    virtual JsonTask GetActivitiesByTypeAndStatus(std::int32_t year, const std::optional<Data::Uuid>& snapshot,
                                                  const std::string& ledra, std::int32_t type,
                                                  std::int32_t internalStatus) = 0;           // 14
    virtual JsonTask GetPowerlineActivities(std::int32_t powerlineId, std::int32_t year) = 0; // 15
    virtual JsonTask GetRelatedActivities(const std::string& key) = 0;                        // 16
    // Throws std::bad_optional_access, before sending, for an activity without a key.
    virtual JsonTask SynchronizeActivities(const std::vector<Activity>& activities, const std::string& woNumParent,
                                           bool internal) = 0;                        // 17
    virtual JsonTask GetDataSources() = 0;                                            // 18
    virtual JsonTask GetLidarDataSources() = 0;                                       // 19
    virtual JsonTask GetDataSource(const std::string& name) = 0;                      // 20
    virtual JsonTask GetDatabaseConnections() = 0;                                    // 21
    virtual JsonTask GetWfsFeatures(const std::string& typeName) = 0;                 // 22
    virtual StatusTask PostActivities(const std::vector<Activity>& activities) = 0;   // 23
    virtual StatusTask DeleteActivity(const Activity& activity) = 0;                  // 24
    virtual StatusTask DeleteActivities(const std::vector<Activity>& activities) = 0; // 25

    // Links on the configured address; nothing is sent.
    virtual std::string GetReleaseUrl(const ApplicationVersion& version) = 0;           // 26
    virtual std::string GetReleaseInstallerLink(const ApplicationVersion& version) = 0; // 27
    virtual std::string GetSnapshotWmsCapabilitiesUrl(const Data::Uuid& snapshot) = 0;  // 28
    virtual std::string GetWmsCapabilitiesUrl() = 0;                                    // 29
    // Stores the release package as "Update.msix" in the application data folder and
    // returns its path; only a 200 answer is written. The package is never run here.
    virtual std::string DownloadUpdate(const ApplicationVersion& version) = 0; // 30
    virtual std::string GetDataSourceFileUrl(const std::string& filePath) = 0; // 31
    // A copy of the server address.
    virtual ServicesUrl GetServiceUrl() = 0; // 32
    // Waits; an answer that is no array of integers gives an empty set and an ERROR line.
    virtual std::set<std::int64_t> GetEndangeredPowerlineIds(const std::optional<Data::Uuid>& snapshot) = 0;     // 33
    virtual BytesTask GetPowerlineRisk(const std::optional<Data::Uuid>& snapshot, std::int64_t powerlineId) = 0; // 34
    virtual BytesTask GetShapes(const std::string& name, const std::string& dataSet) = 0;                        // 35
    virtual BytesTask GetLidarProduct(const std::string& lidarId, std::int32_t kind) = 0;                        // 36
    // Submits the command lines as one server task and returns the answer without its
    // surrounding quotes; throws "Failed to refresh remote products" unless 200.
    virtual std::string PostWork(const std::vector<CommandItem>& items) = 0; // 37
    // Throws "Failed to terminate task with taskId" unless 200.
    virtual void TerminateTask(const Data::Uuid& taskId) = 0; // 38

    // The vegetation raster tiles and values. A tile arrives as a TIFF file that stays in the
    // application data folder's "Downloads" only until it is loaded into memory. A tile task
    // fails with "Tile not found on the server! Row <r>, Column <c>" unless the answer is 200,
    // with "Invalid file!" for an answer that is no image, and with the HTTP layer's text when
    // no answer arrives.
    virtual FloatTileTask GetDtmRasterTile(std::int32_t row, std::int32_t column) = 0;            // 39
    virtual FloatTileTask GetHighVegetationRasterTile(std::int32_t row, std::int32_t column) = 0; // 40
    virtual FloatTileTask GetLowVegetationRasterTile(std::int32_t row, std::int32_t column) = 0;  // 41
    virtual FloatTileTask GetMidVegetationRasterTile(std::int32_t row, std::int32_t column) = 0;  // 42
    // The third number is the server's (written before the tile address).
    virtual FloatTileTask GetMidVegetationSimulationRasterTile(std::int32_t row, std::int32_t column,
                                                               std::int32_t simulation) = 0; // 43
    virtual FloatTileTask GetHighVegetationSimulationRasterTile(std::int32_t row, std::int32_t column,
                                                                std::int32_t simulation) = 0;         // 44
    virtual FloatTileTask GetSpatialFilterRasterTileAsync(std::int32_t row, std::int32_t column) = 0; // 45
    // The data set's raster of the layer cut to the box (in the CRS the text names), copied
    // into memory; fails with "Tile not found on the server! Snapshot ..." unless 200.
    virtual RasterTask GetRasterFromBoundingBox(const Box2& box, const std::string& dataSet, const std::string& layer,
                                                const std::string& crs) = 0;                     // 46
    virtual RgbaTileTask GetTerrainNormalsRasterTile(std::int32_t row, std::int32_t column) = 0; // 47
    // The terrain height at the point, called back on the calling thread (in its alertable
    // waits): NaN for any answer but 200 and when no answer arrives. Returns the response task,
    // whose status callback is the client's.
    virtual Platform::Threading::AsyncTask GetDtmValueAsync(const Geometry::Point2<double>& point,
                                                            std::function<void(double)> callback) = 0; // 48
    // The heights at the points in the server's order, NaN where the server has none (null or
    // NaN); an empty vector for a failed answer, nothing for an answer of another count.
    // Throws "Point count is 0" for no points, unsent.
    virtual Platform::Threading::AsyncTask
    GetDtmValuesAsync(const std::vector<Geometry::Point2<double>>& points,
                      std::function<void(const std::vector<double>&)> callback) = 0; // 49

    virtual Platform::Threading::AsyncTask DeleteLasFile(const Data::Uuid& fileId) = 0; // 50
    // The user's Authorization header of the held token ("Negotiate" while Windows
    // credentials are held, else "Bearer"); throws "Invalid access token. User not
    // authorized" without one.
    virtual Core::Ptr<Platform::Interfaces::IHttpHeaders> CreateAuthorizationHeaders() = 0; // 51
    // The service account's Basic Authorization header.
    virtual Core::Ptr<Platform::Interfaces::IHttpHeaders> CreateServiceAuthorizationHeaders() = 0; // 52
    // Checks the token with GET user and returns at once; a 401 (or no answer) signs in
    // again with what the session holds, on a worker, one renewal at a time. Throws "Invalid
    // access token. User not authorized" without a token, sending nothing.
    virtual void RefreshLoginAsync() = 0; // 53

    // Clears the session, also when the server does not answer, and returns the task of
    // the GET user/logout it sends.
    virtual Platform::Threading::AsyncTask Logout() = 0; // 54
    // The whole file as the body of PUT Lidar/<id>; throws "Failed to read data from file:
    // [<path>] Maybe it was in use?" and "Upload of <path> failed! Status(<status>),
    // Message: <body>".
    virtual void UploadLasFile(const Data::Uuid& fileId, const std::string& source,
                               const std::filesystem::path& localPath,
                               const Core::Ptr<ZR::Interfaces::ICrs>& crs) = 0; // 55
    // Replaces the local file only after a 200 answer has been written in full.
    virtual void DownloadLasFile(const Data::Uuid& fileId, const std::filesystem::path& localPath) = 0; // 56
};

// Creates the client for the address, connected with the proxy kind; when the environment
// variable "TARSEL_SERVICE_FORCE_HTTP_CONNECT" is "true" in any letter case, returns only
// once the server's health check has answered 200. Throws "Session creation failed" and
// "Cannot connect to the specified server".
Core::Ptr<ITarselServices> CreateTarselServices(const ServicesUrl& address, std::int32_t proxyKind);
// The same, naming the local ODBC driver in the database connection string.
Core::Ptr<ITarselServices> CreateTarselServices(const ServicesUrl& address, std::int32_t proxyKind,
                                                const std::string& databaseDriver);

} // namespace Tarsel
