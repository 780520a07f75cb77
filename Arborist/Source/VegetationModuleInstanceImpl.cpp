/*
 * Runs the program's start-up inside a constructor and afterwards serves its results to the rest
 * of the program. The steps build on one another: the log and folders come first, then the server,
 * a possible update, the server's configuration, the sign-in, the projections and the database,
 * with the launch window told of the progress. A step that cannot be done without throws and
 * leaves no instance, whereas a failed update check or database connection is logged and start-up
 * goes on. The database may be connected on a worker thread, so its getters wait for the shared
 * future before they read what the worker wrote.
 */
#include <Arb/VegetationModuleInstanceImpl.h>

#include "ShellOpen.h"

#include <Core/StringFormat.h>
#include <Core/Utf.h>
#include <Data/Exports.h>
#include <Data/JsonDocument.h>
#include <Outside/Odbc/Odbc.h>
#include <Outside/Shell/ShellApi.h>
#include <Outside/User/Controls.h>
#include <Platform/Application.h>
#include <Platform/Console.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <Tarsel/Json/ConfigurationJson.h>
#include <Tarsel/Json/DataCatalogueJson.h>
#include <Tarsel/Modules/DataSources/DataSource.h>
#include <ZR/Data/ExpressionSolver/ExpressionFunction.h>
#include <ZR/Data/ExpressionSolver/ExpressionFunctionImplementator.h>
#include <ZR/Database/Spatial/SpatialDatabases.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Projection/Exports.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace Arb::impl {

namespace {

constexpr const char* SourceFile = __FILE__;
constexpr const char* ProductTitle = "Brambor for power systems";

using Platform::Logger::LevelError;
using Platform::Logger::LevelInfo;
using Platform::Logger::LogRecord;

// An operation Arborist does not provide: FATAL with its place and the stack, then thrown.
[[noreturn]] void NotImplemented(const char* function, std::int32_t line, const char* text = "Not implemented") {
    Platform::Logger::Fatal(function, SourceFile, line, text);
}

// A failure throws, so no caller goes on with an identifier that was not filled in.
Data::Structures::_UUID NewId() {
    Data::Structures::_UUID id{};
    if (!Data_NewUuid(&id))
        throw std::runtime_error("Failed to create an identifier");
    return id;
}

// Gives, for example, 20240305T140709Z for 5 March 2024, 14:07:09 UTC. The fixed width makes the
// text sort by time, and it has no colon, so it can be part of a file name.
std::string UtcStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    return Core::StringFormat("%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                              utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// The comparison is exact and case-sensitive. Any other text, such as "warn" or an empty string,
// gives the info level.
std::int32_t LevelOf(const std::string& text) {
    if (text == "TRACE")
        return Platform::Logger::LevelTrace;
    if (text == "INFO")
        return LevelInfo;
    if (text == "WARN")
        return Platform::Logger::LevelWarn;
    if (text == "ERROR")
        return LevelError;
    return LevelInfo;
}

const char* FlagText(bool flag) { return flag ? "true" : "false"; }

// Blocks the calling thread until the service has answered, which turns the asynchronous requests
// of the start-up into sequential steps.
Data::JsonDocument Await(const Tarsel::ITarselServices::JsonTask& task) {
    task.WaitAlertable();
    return Data::JsonDocument(task.GetValue());
}

} // namespace

// Opens a document, address or folder with the desktop; the result as the shell gives it.
std::intptr_t ShellOpen(const std::string& file, const std::string& parameters, const std::string& directory) {
    // The wide strings are named locals because the shell call takes bare pointers into them,
    // which must stay valid until it returns.
    const std::u16string wideFile = Core::Utf::ToUtf16(file);
    const std::u16string wideParameters = Core::Utf::ToUtf16(parameters);
    const std::u16string wideDirectory = Core::Utf::ToUtf16(directory);
    // Empty parameters and an empty directory are passed as null, meaning none given, and not as
    // empty strings. The returned HINSTANCE is no real handle, just a number to compare with 32.
    const HINSTANCE result =
        ShellExecuteW(nullptr, u"open", wideFile.c_str(), parameters.empty() ? nullptr : wideParameters.c_str(),
                      directory.empty() ? nullptr : wideDirectory.c_str(), SW_SHOWNORMAL);
    return reinterpret_cast<std::intptr_t>(result);
}

namespace {

bool AskWithMessageBox(ILaunchInstance& launch, const std::string& text, const std::string& caption) {
    const std::u16string wideText = Core::Utf::ToUtf16(text);
    const std::u16string wideCaption = Core::Utf::ToUtf16(caption);
    // The launch window owns the box while it exists; with a null handle the box has no owner. Any
    // result other than IDYES, including a box that could not be shown, counts as no.
    return MessageBoxW(launch.GetWindowHandle(), wideText.c_str(), wideCaption.c_str(), MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
}

// A transformation runs one way, from source to target, so the constructor asks for two with the
// arguments swapped. The error object may be absent even on failure, hence the fallback text.
Core::Ptr<ZR::Interfaces::ICrsTransformation> Transformation(const Core::Ptr<ZR::Interfaces::ICrs>& source,
                                                             const Core::Ptr<ZR::Interfaces::ICrs>& target) {
    Core::Ptr<ZR::Interfaces::ICrsTransformation> transformation;
    Core::Ptr<Core::IErrorCode> error;
    if (!ZRSpatialProjection_CreateCrsTransformation(source.GetRaw(), target.GetRaw(), transformation.GetAddressOf(),
                                                     error.GetAddressOf()))
        throw std::runtime_error(error ? error->GetMessage() : "Failed to create the transformation");
    return transformation;
}

} // namespace

// These are the real services, package queries and message box. Callers can replace single hooks
// to run the start-up against something else.
StartupHooks DefaultStartupHooks() {
    StartupHooks hooks;
    hooks.CreateServices = [](const Tarsel::ServicesUrl& address, const std::string& driver) {
        return Tarsel::CreateTarselServices(address, 0, driver);
    };
    hooks.IsPackaged = [] { return Platform::Application::IsPackaged(); };
    hooks.GetCurrentVersion = [] { return Platform::Application::GetApplicationVersion(); };
    hooks.AskYesNo = &AskWithMessageBox;
    return hooks;
}

bool IsNewerVersion(const Tarsel::ApplicationVersion& a, const Tarsel::ApplicationVersion& b) {
    if (a.major != b.major)
        return a.major > b.major;
    if (a.minor != b.minor)
        return a.minor > b.minor;
    if (a.build != b.build)
        return a.build > b.build;
    return a.revision > b.revision;
}

// An exception from the body means that the object never existed: its destructor does not run, but
// the members already built are destroyed. The parameters start as defaults and are replaced once
// the server has sent its own.
VegetationModuleInstanceImpl::VegetationModuleInstanceImpl(
    const Core::Ptr<ILaunchInstance>& launchWindow, const Core::Ptr<Platform::Interfaces::IInstance>& application,
    const BramborConfiguration& configuration, StartupHooks hooks)
    : m_hooks(std::move(hooks)), m_application(application), m_instanceId(NewId()), m_secondInstanceId(NewId()),
      m_configuration(configuration), m_parameters(Tarsel::CreateDefaultPipelineConfiguration()) {
    const char* function = "Arb::impl::VegetationModuleInstanceImpl::VegetationModuleInstanceImpl";
    ILaunchInstance& launch = *launchWindow;
    {
        Core::Ptr<Platform::Interfaces::IConsole> console;
        Core::Ptr<Core::IErrorCode> error;
        if (!Platform::Windows::Console::CreateNullConsole(console.GetAddressOf(), error.GetAddressOf()))
            throw std::runtime_error(error ? error->GetMessage() : "Failed to create the console");
        m_commandLine.Console = console;
    }

    // The window gets the folder before PromptForLogin is called. The folder itself is created
    // further down, also ahead of the prompt.
    launch.SetRememberMePath(GetDataPath());
    launch.SetProgressMessage("Priprava beležk");
    const std::string logFolder = GetLogPath();
    // The instance id and the UTC time together give each start a log file of its own.
    m_logFile = logFolder + Data::Uuid(m_instanceId).ToString() + "_" + UtcStamp() + ".log";
    // The folder must exist before the logger is started on a file inside it.
    std::filesystem::create_directories(logFolder);
    if (const Core::Ptr<Platform::Interfaces::IAppLogger> logger = Platform::Logger::GetAppLogger()) {
        logger->Start(m_logFile.c_str());
        // Everything is recorded until the server's settings are known; the level and the line,
        // file and function switches are then set from the system configuration below.
        logger->SetLevel(Platform::Logger::LevelTrace);
        logger->SetIncludeLine(true);
        logger->SetIncludeFile(true);
        logger->SetTimestamp(true);
        logger->SetIncludeFunction(true);
        logger->SetEnabled(true);
    }
    launch.SetLogFilePath(m_logFile);
    // create_directories also makes missing parents and accepts folders that already exist, so the
    // order of the list does not matter and later starts pass through unchanged.
    for (const std::string& folder :
         {GetDataPath(), GetRasterPath(), GetShapePath(), GetLidarMetadataPath(), GetTempPath()})
        std::filesystem::create_directories(folder);

    const Tarsel::ServicesUrl address = m_configuration->GetServerSettings();
    launch.SetServer("⌛ Strežnik: Povezujem...");
    launch.SetProgressMessage("Vzpostavljanje povezave s strežnikom " + address.server);
    m_services = m_hooks.CreateServices(address, m_configuration->GetOdbcDriver());

    // The server is probed before any other request. Failure is tested first, so the value is read
    // only from a task that did not fail; a failed task and an answer of false end the start-up
    // alike.
    const auto online = m_services->IsServicesOnlineAsync();
    online.WaitAlertable();
    if (online.IsFailed() || !online.GetValue()) {
        launch.SetServer("❌ Strežnik: Napaka! Strežnik ni dostopen! " + address.server);
        throw std::runtime_error("Strežnik ni dosegljiv! (" + address.server + ")\nKontaktirajte administratorja");
    }
    launch.SetServer("✔️ Strežnik: " + address.server);

    // True means that the package folder has been handed to the shell. The exception then ends
    // this start before the sign-in, so that the user can install the package by hand.
    if (CheckForUpdatesAndUpdate(launch))
        throw std::runtime_error("Paket za posodobitve je odprt. Ročno izvedite nadgradnjo v novem dialogu.");

    launch.SetProgressMessage("Pridobivanje informacij o avtentikaciji s strežnikom in konfiguracije sistema...");
    m_system = Tarsel::Json::ToSystemConfiguration(Await(m_services->GetSystemConfiguration()));
    if (const Core::Ptr<Platform::Interfaces::IAppLogger> logger = Platform::Logger::GetAppLogger()) {
        logger->SetLevel(LevelOf(m_system.logLevel));
        logger->SetIncludeLine(m_system.logShowLine);
        logger->SetIncludeFile(m_system.logShowFile);
        logger->SetIncludeFunction(m_system.logShowFunction);
    }
    // The sign-in settings must be here before the prompt, which takes them as an argument.
    m_authentication = Tarsel::Json::ToAuthenticationConfiguration(Await(m_services->GetAuthenticationConfiguration()));
    m_parameters = Tarsel::Json::ToPipelineConfiguration(Await(m_services->GetPipelineConfiguration()));
    LogRecord(LevelInfo, function, SourceFile, __LINE__, "SecurityPackage: %s", m_authentication.securityPackage);
    LogRecord(LevelInfo, function, SourceFile, __LINE__, "ServicePrincpalName: %s",
              m_authentication.servicePrincipalName);
    LogRecord(LevelInfo, function, SourceFile, __LINE__, "Is BasicAuthentication: %s",
              FlagText(m_authentication.basicAuthentication));
    LogRecord(LevelInfo, function, SourceFile, __LINE__, "Is NegotiateAuthentication: %s",
              FlagText(m_authentication.negotiateAuthentication));

    // The settings are passed by reference, so GetSecurityPackage and the two authentication
    // queries report whatever the prompt leaves in them.
    m_user = launch.PromptForLogin(m_services, m_authentication);
    // An empty user means that nobody signed in. Past this check m_user can be dereferenced, which
    // the role query and RegisterExpressions rely on.
    if (m_user.IsEmpty())
        throw std::runtime_error("Prijava ni uspela.");

    // For the roles None and View the lidar sources are not requested, and the list stays as it
    // was constructed.
    const Tarsel::UserRole role = m_user->GetRole();
    if (role != Tarsel::UserRole::None && role != Tarsel::UserRole::View)
        m_lidarDataSources = Tarsel::Json::ToLidarDataSources(Await(m_services->GetLidarDataSources()));
    launch.SetDetailsAvailable(true);

    launch.SetProgressMessage("Priprava prostorskih projekcij");
    // EPSG 4326 is WGS 84 in degrees of latitude and longitude; EPSG 3794 is the Slovene national
    // grid in metres. Both must exist before the transformations between them are made.
    m_geographicCrs = ZR::Spatial::Projection::RequireCrsFromEpsg(4326);
    m_projectCrs = ZR::Spatial::Projection::RequireCrsFromEpsg(3794);
    m_toGeographic = Transformation(m_projectCrs, m_geographicCrs);
    m_fromGeographic = Transformation(m_geographicCrs, m_projectCrs);

    launch.SetProgressMessage("Vzpostavljanje povezave s podatkovno bazo...");
    launch.SetDatabase("⌛ Podatkovna baza: Povezujem...");
    const std::string driver = m_configuration->GetOdbcDriver();
    const auto drivers = nanodbc::list_drivers();
    // The name must match the configured driver exactly, since the same text goes to
    // CreateServices. A similarly named driver of another release does not count.
    const bool installed = std::any_of(drivers.begin(), drivers.end(), [&](const nanodbc::driver& entry) {
        return nanodbc::to_utf8(entry.name) == driver;
    });
    if (!installed) {
        launch.SetDatabase("❌ Podatkovna baza: Napaka: Namestite ODBC Driver! (" + driver + ") (x64)");
        // The driver's page is opened before the throw, because nothing after the throw runs here.
        ShellOpen(m_configuration->GetOdbcDriverPage());
        throw std::runtime_error("Na vašem sistemu manjka \"" + driver +
                                 " (x64)\", ki je potreben za komunikacijo s podatkovno bazo!");
    }
    if (m_hooks.ConnectDatabaseInBackground) {
        // The worker holds the launch window; this object outlives it (the future is its last member).
        try {
            // launch::async demands a real thread; with the default policy the work could be
            // deferred until the first get(). share() is needed because every database getter
            // calls get(), which a plain future allows only once.
            m_databaseConnected =
                std::async(std::launch::async, [this, launchWindow] { ConnectDatabase(*launchWindow); }).share();
        } catch (const std::system_error&) {
            // No thread to be had: the connection is made here.
        }
    }
    // The future is invalid when the hook is off or no thread could be started. The connection is
    // then made on this thread, and WaitForDatabase later finds nothing to wait for.
    if (!m_databaseConnected.valid())
        ConnectDatabase(launch);
    // This needs the signed-in user but not the database, so it does not wait for the worker.
    RegisterExpressions();
}

// The last reference to a future from std::async blocks until its task ends. Members are destroyed
// in reverse order, so a running ConnectDatabase finishes before the members it uses are gone.
// Keep the future last in the class.
VegetationModuleInstanceImpl::~VegetationModuleInstanceImpl() = default;

// Runs either on the worker or directly in the constructor. The outcome is reported through
// m_database and the window's database line, not through an exception, so a missing database
// disables functions without stopping the program.
void VegetationModuleInstanceImpl::ConnectDatabase(ILaunchInstance& launch) {
    try {
        std::string text = m_services->GetDatabaseConnectionString();
        m_databaseConnectionString = Data::SecureString(text);
        // The plain text is overwritten as soon as the SecureString has been made from it.
        std::fill(text.begin(), text.end(), '\0');
        const auto database =
            ZR::Database::Spatial::CreateOdbcDatabase("Tarsel", m_databaseConnectionString.GetInterface());
        m_database = Tarsel::CreateTarselDatabase(database);
        launch.SetDatabase(std::string("✔️ Podatkovna baza: ") + database->GetName());
    } catch (const std::exception& error) {
        // A null database is what GetDatabase then returns, so its callers have to test for it.
        m_database = nullptr;
        launch.SetDatabase("❌ Podatkovna baza: Napaka: Podatkovna baza ni dosegljiva!\nNekatere funkcije orodja bodo "
                           "onemogočene.");
        LogRecord(LevelError, "Arb::impl::VegetationModuleInstanceImpl::ConnectDatabase", SourceFile, __LINE__,
                  "Database is disabled: %s", error.what());
    }
}

// True is returned only after UpdateApplication has finished. An unpackaged program, a version
// that is not newer, a refusal by the user and a failed check or download all return false, and
// the start continues with the installed version.
bool VegetationModuleInstanceImpl::CheckForUpdatesAndUpdate(ILaunchInstance& launch) {
    const char* function = "Arb::impl::VegetationModuleInstanceImpl::CheckForUpdatesAndUpdate";
    if (!m_hooks.IsPackaged())
        return false;
    try {
        const Platform::Application::Version current = m_hooks.GetCurrentVersion();
        const Tarsel::ApplicationVersion installed{current.Major, current.Minor, current.Build, current.Revision};
        launch.SetProgressMessage("Preverjanje novih posodobitev");
        LogRecord(LevelInfo, function, SourceFile, __LINE__, "Current version: %s", installed.ToString());
        const Tarsel::ApplicationVersion newest = m_services->GetApplicationVersion();
        LogRecord(LevelInfo, function, SourceFile, __LINE__, "New version: %s", newest.ToString());
        if (!IsNewerVersion(newest, installed))
            return false;
        const std::string question = Core::StringFormat(
            "Na voljo so posodobitve na različico [%s].\nŽelite zagon posodobitev?", newest.ToString());
        if (!m_hooks.AskYesNo(launch, question, ProductTitle))
            return false;
        // The call stays inside the try block, so a download that throws is logged and start-up
        // carries on.
        UpdateApplication(launch, newest);
        return true;
    } catch (const std::exception& error) {
        LogRecord(LevelError, function, SourceFile, __LINE__, "Failed to check for version: %s", error.what());
        return false;
    }
}

void VegetationModuleInstanceImpl::UpdateApplication(ILaunchInstance& launch,
                                                     const Tarsel::ApplicationVersion& version) {
    if (!m_hooks.IsPackaged())
        return;
    launch.SetProgressMessage("Prenos posodobitev aplikacije (" + version.ToString() + ")");
    // The download is complete when the path comes back. The path names the package file, and its
    // parent is the folder to show.
    const std::string path = m_services->DownloadUpdate(version);
    LogRecord(LevelInfo, "Arb::impl::VegetationModuleInstanceImpl::UpdateApplication", SourceFile, __LINE__,
              "Updating from [%s]", path);
    launch.SetProgressMessage("Posodabljanje aplikacije na različico " + version.ToString());
    // Nothing downloaded is run: the package's folder is shown for the user to install it.
    ShellOpen(std::filesystem::path(path).parent_path().string());
}

void VegetationModuleInstanceImpl::RegisterExpressions() {
    using namespace ZR::Data::ExpressionSolver::impl;
    // The function keeps the user it names, so it outlives this instance safely.
    const Core::Ptr<Tarsel::IUser> user = m_user.GetInterface();
    // The name is asked for at each evaluation and not fixed at registration. The lambda holds the
    // user pointer and not this instance.
    auto name = std::make_shared<KindFunction<FunctionKind::TextFromNothing>>(
        "User.GetName", FunctionKind::TextFromNothing, [user]() -> std::string { return user->GetLoginName(); });
    ExpressionFunctionImplementator::Instance().Register(std::move(name));
}

// The root carries no trailing separator; each path below adds its own.
std::string VegetationModuleInstanceImpl::DataRoot() const {
    return Platform::Application::GetApplicationDataFolder().string();
}

// GetSystemPath and GetSqlPath do not return: the helper logs a fatal record and throws, which is
// why no return statement follows.
std::string VegetationModuleInstanceImpl::GetSystemPath() {
    NotImplemented("Arb::impl::VegetationModuleInstanceImpl::GetSystemPath", __LINE__);
}
std::string VegetationModuleInstanceImpl::GetApplicationPath() { return Platform::Application::GetExecutableFolder(); }
std::string VegetationModuleInstanceImpl::GetSqlPath() {
    NotImplemented("Arb::impl::VegetationModuleInstanceImpl::GetSqlPath", __LINE__);
}
std::string VegetationModuleInstanceImpl::GetModulePath() { return GetApplicationPath(); }
// The folder paths built on DataRoot end with a slash, because callers append a file name
// directly, as the constructor does for the log file.
std::string VegetationModuleInstanceImpl::GetLogPath() { return DataRoot() + "/Log/"; }
std::string VegetationModuleInstanceImpl::GetLogFile() { return m_logFile; }
std::string VegetationModuleInstanceImpl::GetDataPath() { return DataRoot() + "/Data/"; }
std::string VegetationModuleInstanceImpl::GetRasterPath() { return DataRoot() + "/Data/Raster/"; }
std::string VegetationModuleInstanceImpl::GetShapePath() { return DataRoot() + "/Data/Shape/"; }
std::string VegetationModuleInstanceImpl::GetFileStoragePath() { return DataRoot() + "/Data/FileStorage/"; }
std::string VegetationModuleInstanceImpl::GetLidarMetadataPath() { return DataRoot() + "/Data/Lidar-metadata/"; }
std::string VegetationModuleInstanceImpl::GetTempPath() { return DataRoot() + "/Temp/"; }
std::string VegetationModuleInstanceImpl::GetApplicationName() { return Platform::Application::GetExecutableName(); }
std::string VegetationModuleInstanceImpl::GetSecurityPackage() { return m_authentication.securityPackage; }

std::string VegetationModuleInstanceImpl::NewUniqueName() {
    return "\\\\VEGETATION\\" + Data::Uuid(NewId()).ToString();
}

std::int32_t VegetationModuleInstanceImpl::GetDeploymentTier() {
    return static_cast<std::int32_t>(m_system.deploymentTier);
}
bool VegetationModuleInstanceImpl::IsBasicAuthentication() { return m_authentication.basicAuthentication; }
bool VegetationModuleInstanceImpl::IsNegotiateAuthentication() { return m_authentication.negotiateAuthentication; }

// Returns at once if the constructor made the connection itself, otherwise blocks until the worker
// is done. Later calls pass straight through, as a shared future can be read repeatedly.
void VegetationModuleInstanceImpl::WaitForDatabase() const {
    // ConnectDatabase catches what it can fail with: the wait orders the reads after its writes.
    if (m_databaseConnected.valid())
        m_databaseConnected.get();
}

// The first call may block while the connection is being made. Reading m_database without the wait
// would race with the worker, which assigns it.
Core::Ptr<Tarsel::ITarselDatabase> VegetationModuleInstanceImpl::GetDatabase() {
    WaitForDatabase();
    return m_database;
}

// The string is set by the worker too, hence the same wait. It stays empty if the server could not
// supply one, and that case is answered without asking for the text.
std::string VegetationModuleInstanceImpl::GetDatabaseConnectionString() {
    WaitForDatabase();
    return m_databaseConnectionString.GetInterface().IsEmpty() ? std::string() : m_databaseConnectionString.GetText();
}

Core::Ptr<Platform::Interfaces::IConsole> VegetationModuleInstanceImpl::GetHostConsole() {
    return Platform::Windows::Console::RequireHostConsole(m_commandLine.Console);
}

// The result can be null; the constructor tests for that before it configures the logger.
Core::Ptr<Platform::Interfaces::IAppLogger> VegetationModuleInstanceImpl::GetLogger() {
    return Platform::Logger::GetAppLogger();
}

void VegetationModuleInstanceImpl::SetProgressMessage(const std::string&) {
    NotImplemented("Arb::impl::VegetationModuleInstanceImpl::SetProgressMessage", __LINE__);
}

std::string VegetationModuleInstanceImpl::Unzip(const std::string&) {
    NotImplemented("Arb::impl::VegetationModuleInstanceImpl::Unzip", __LINE__);
}

Core::Ptr<Data::Interfaces::IJsonDocument> VegetationModuleInstanceImpl::GetIdentityProvidersJson() {
    NotImplemented("Arb::impl::VegetationModuleInstanceImpl::GetIdentityProvidersJson", __LINE__, "Not implemented!");
}

// Without a user the id is an empty string, which avoids dereferencing an empty pointer.
std::string VegetationModuleInstanceImpl::GetUserId() { return m_user.IsEmpty() ? std::string() : m_user->GetId(); }

// For the program's own instance GetArchiveId is the final answer: if no archive is open the
// result is empty, and the optional id is not consulted. A null instance also gives no archive.
std::optional<Data::Uuid> OpenArchiveOf(Tarsel::IModuleInstance* instance) {
    if (instance == nullptr)
        return std::nullopt;
    // The archive is kept by the program's own instance only; the interface does not carry it (a test's
    // instance names its archive by its optional id).
    if (auto* program = dynamic_cast<VegetationModuleInstanceImpl*>(instance))
        return program->GetArchiveId();
    // An id that is present but empty is treated like a missing one.
    if (const std::optional<Data::Structures::_UUID> id = instance->GetOptionalId())
        if (const Data::Uuid uuid(*id); !uuid.IsEmpty())
            return uuid;
    return std::nullopt;
}

// Turns the empty identifier into nullopt, so callers have one test for "no archive" and do not
// have to compare ids.
std::optional<Data::Uuid> VegetationModuleInstanceImpl::GetArchiveId() const {
    const Data::Uuid id(m_archiveId);
    if (id.IsEmpty())
        return std::nullopt;
    return id;
}

// The metadata is made on the first call and kept, so later calls return the same object. If
// making it throws, the member stays empty and the next call tries again.
Core::Ptr<ZR::Interfaces::IDataSourceMetadata> VegetationModuleInstanceImpl::GetRestrictionsMetadata() {
    if (m_restrictionsMetadata.IsEmpty())
        m_restrictionsMetadata = Tarsel::Modules::DataSources::Internal::GetInternalDataSourceMetadata(
            this, Tarsel::Modules::DataSources::InternalLayerType::Restrictions);
    return m_restrictionsMetadata;
}

} // namespace Arb::impl
