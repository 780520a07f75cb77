#pragma once

// The application context of Arborist: its constructor is the start-up road to the server, the
// signed-in user and the operator's database; every component and module receives it.

#include <Arb/Configuration.h>
#include <Arb/LaunchInstance.h>
#include <Core/DownCast.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/SecureString.h>
#include <Data/Structures/Uuid.h>
#include <Data/Uuid.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Platform/Interfaces/IConsole.h>
#include <Platform/Interfaces/IInstance.h>
#include <Platform/ProgramInfo.h>
#include <Tarsel/ApplicationVersion.h>
#include <Tarsel/Configuration.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/ITarselDatabase.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/LidarDataSource.h>
#include <Tarsel/Modules/VegetationModuleInstanceImpl.h>
#include <Tarsel/PipelineConfiguration.h>
#include <Tarsel/ServicesUrl.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/ICrsTransformation.h>
#include <ZR/Interfaces/IDataSourceMetadata.h>

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace Arb::impl {

// What the start-up takes from outside the program; the defaults are the real ones.
struct StartupHooks {
    // The server client for the address, naming the local ODBC driver in the database
    // connection string.
    std::function<Core::Ptr<Tarsel::ITarselServices>(const Tarsel::ServicesUrl& address, const std::string& driver)>
        CreateServices;
    // Whether the installation is packaged (only then is it updated) and its version.
    std::function<bool()> IsPackaged;
    std::function<Platform::Application::Version()> GetCurrentVersion;
    // The update question with yes and no; true for yes.
    std::function<bool(ILaunchInstance& launch, const std::string& text, const std::string& caption)> AskYesNo;
    // The operator's database is connected on a worker of its own, and the constructor returns
    // without waiting for it: the first call that needs the database (GetDatabase, the connection
    // string) waits until the connection has ended. The program's start sets it; off by default.
    bool ConnectDatabaseInBackground = false;
};

StartupHooks DefaultStartupHooks();

// True when a is newer than b, field by field.
bool IsNewerVersion(const Tarsel::ApplicationVersion& a, const Tarsel::ApplicationVersion& b);

// The two point shaders the LiDAR viewer reads from its working folder.
extern const char* const DalvoVertexShader;
extern const char* const DalvoFragmentShader;

// Writes the shaders into "<data root>/Apps/Dalvo/" and starts "<program folder>/Apps/Dalvo/dalvo"
// there with the LAS path as its one argument (runs of "/" collapsed); failures are logged.
void LaunchDalvo(const std::string& programFolder, const std::string& dataRoot, const std::string& lasPath);

class VegetationModuleInstanceImpl final : public Core::impl::ObjectImpl<Tarsel::IModuleInstance>,
                                           public VegetationModuleInstanceCommands {
public:
    // The whole start-up road; fails with a text for the user (server not reachable, update
    // package opened, log-in failed, ODBC driver missing). An unreachable database only
    // leaves GetDatabase empty. Thread-safe: GetDatabase and GetDatabaseConnectionString.
    VegetationModuleInstanceImpl(const Core::Ptr<ILaunchInstance>& launch,
                                 const Core::Ptr<Platform::Interfaces::IInstance>& application,
                                 const BramborConfiguration& configuration, StartupHooks hooks = DefaultStartupHooks());

    // Tarsel::IModuleInstance
    std::string GetSystemPath() override;
    std::string GetApplicationPath() override;
    std::string GetSqlPath() override;
    std::string GetModulePath() override;
    std::string GetLogPath() override;
    std::string GetLogFile() override;
    std::string GetDataPath() override;
    std::string GetRasterPath() override;
    std::string GetShapePath() override;
    std::string GetFileStoragePath() override;
    std::string GetLidarMetadataPath() override;
    std::string GetTempPath() override;
    std::string GetApplicationName() override;
    std::string GetSecurityPackage() override;
    std::string NewUniqueName() override;
    std::int32_t GetDeploymentTier() override;
    bool IsBasicAuthentication() override;
    bool IsNegotiateAuthentication() override;
    bool GetReservedFlag() override { return false; }
    Data::Structures::_UUID GetSecondInstanceId() override { return m_secondInstanceId; }
    std::optional<Data::Structures::_UUID> GetOptionalId() override { return std::nullopt; }
    Data::Structures::_UUID GetInstanceId() override { return m_instanceId; }
    // Revealed for each call; the text is never logged.
    std::string GetDatabaseConnectionString() override;
    Core::Ptr<Platform::Interfaces::IConsole> GetHostConsole() override;
    Tarsel::CommandLineContext& GetCommandLine() override { return m_commandLine; }
    Core::Ptr<Platform::Interfaces::IAppLogger> GetLogger() override;
    Core::Ptr<Platform::Interfaces::IInstance> GetApplicationInstance() override { return m_application; }
    void SetProgressMessage(const std::string& message) override;
    Core::Ptr<ZR::Interfaces::ICrs> GetCrs() override { return m_projectCrs; }
    std::string Unzip(const std::string& archivePath) override;
    // Waits for a connection still being made in the background.
    Core::Ptr<Tarsel::ITarselDatabase> GetDatabase() override;
    Core::Ptr<Tarsel::ITarselServices> GetServices() override { return m_services; }
    Tarsel::PipelineConfiguration& GetParameters() override { return m_parameters; }
    std::int32_t GetDataAccessMode() override { return 0; }
    Core::Ptr<Data::Interfaces::IJsonDocument> GetIdentityProvidersJson() override;
    std::string GetUserId() override;
    std::int32_t GetReservedValue() override { return 0; }
    std::string GetReservedText() override { return {}; }
    std::int32_t GetReservedValue2() override { return 0; }
    std::int32_t GetReservedValue3() override { return 0; }
    std::int32_t GetProxyKind() override { return 0; }
    std::vector<Tarsel::LidarDataSource> GetLidarDataSources() override { return m_lidarDataSources; }

    // Empty while live data is shown (an all-zero identifier). UI thread only.
    std::optional<Data::Uuid> GetArchiveId() const;
    void SetArchiveId(const Data::Structures::_UUID& id) { m_archiveId = id; }
    std::string GetManagementAppUrl() const { return m_system.managementAppUrl; }
    std::string GetDocumentationUrl() const { return m_system.documentationUrl; }
    Tarsel::ServicesUrl GetServiceSettings() const { return m_configuration->GetServerSettings(); }
    bool ManagesActivitiesWithMx() const { return m_system.manageActivitiesWithMx; }
    // The signed-in user and the network operator's short name ("Operator.ShortName").
    const Tarsel::User& GetUser() const noexcept { return m_user; }
    std::string GetOperatorShortName() const { return m_configuration->GetOperatorShortName(); }
    std::array<double, 4> GetStartExtent() const { return m_configuration->GetStartExtent(); }
    const Core::Ptr<Platform::Interfaces::IConsole>& GetConsole() const noexcept { return m_commandLine.Console; }
    const Core::Ptr<ZR::Interfaces::ICrsTransformation>& GetToGeographic() const noexcept { return m_toGeographic; }
    const Core::Ptr<ZR::Interfaces::ICrsTransformation>& GetFromGeographic() const noexcept { return m_fromGeographic; }
    // The internal data source "Restrictions", read once on first use and kept.
    Core::Ptr<ZR::Interfaces::IDataSourceMetadata> GetRestrictionsMetadata();

    // The view link of the extent on this server's tier (<Arb/ViewLink.h>).
    std::string CreateViewLink(const Geometry::BoundingBox<Geometry::Point2<double>>& extent,
                               std::optional<std::vector<std::string>> rasters);

    // Starts the LiDAR viewer with one LAS file; failures are logged, not raised.
    void OpenLasInDalvo(const std::string& lasPath);

    // True when an update package has been opened and start-up must end.
    bool CheckForUpdatesAndUpdate(ILaunchInstance& launch);
    void UpdateApplication(ILaunchInstance& launch, const Tarsel::ApplicationVersion& version);
    // The program's own functions of the expression language.
    void RegisterExpressions();

private:
    ~VegetationModuleInstanceImpl() override;

    void ConnectDatabase(ILaunchInstance& launch);
    void WaitForDatabase() const;
    std::string DataRoot() const;

    StartupHooks m_hooks;
    Core::Ptr<Platform::Interfaces::IInstance> m_application;
    Data::Structures::_UUID m_instanceId{};
    Data::Structures::_UUID m_secondInstanceId{};
    Tarsel::User m_user;
    Data::SecureString m_databaseConnectionString;
    BramborConfiguration m_configuration;
    std::vector<Tarsel::LidarDataSource> m_lidarDataSources;
    Core::Ptr<Tarsel::ITarselDatabase> m_database;
    Core::Ptr<Tarsel::ITarselServices> m_services;
    Tarsel::AuthenticationConfiguration m_authentication;
    Tarsel::CommandLineContext m_commandLine;
    Core::Ptr<ZR::Interfaces::ICrs> m_geographicCrs;
    Core::Ptr<ZR::Interfaces::ICrs> m_projectCrs;
    Core::Ptr<ZR::Interfaces::ICrsTransformation> m_toGeographic;
    Core::Ptr<ZR::Interfaces::ICrsTransformation> m_fromGeographic;
    std::string m_logFile;
    Tarsel::SystemConfiguration m_system;
    Tarsel::PipelineConfiguration m_parameters;
    Data::Structures::_UUID m_archiveId{};
    Core::Ptr<ZR::Interfaces::IDataSourceMetadata> m_restrictionsMetadata;
    // The background connection (ConnectDatabaseInBackground): it writes the connection string
    // and the database, read only after it has ended. Declared last, so that it is destroyed
    // first and its worker has ended before the members it writes go.
    std::shared_future<void> m_databaseConnected;
};

// The archive an instance has open: the program's instance keeps it itself (its optional id
// stays empty), another instance names it by its optional id. Empty for live data.
std::optional<Data::Uuid> OpenArchiveOf(Tarsel::IModuleInstance* instance);

} // namespace Arb::impl

namespace Arb {

// The program's module instance behind a module instance interface, or null for any other (and for
// null): the one named way from another library to its implementation. A const pointer gives a
// const one.
template <class From>
auto AsVegetationModuleInstanceImpl(From* from) noexcept {
    return Core::DownCast<impl::VegetationModuleInstanceImpl>(from);
}

} // namespace Arb
