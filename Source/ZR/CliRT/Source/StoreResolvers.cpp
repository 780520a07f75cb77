#include "StoreResolvers.h"

#include "InputDataSources.h"
#include "ResolverSupport.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/JsonReader.h>
#include <Data/Uuid.h>
#include <ZR/Core/Exports.h>
#include <ZR/Data/Exports.h>
#include <ZR/Interfaces/IDirectDatabaseAccessServices.h>
#include <ZR/Interfaces/IIndicatorDatabase.h>
#include <ZR/Interfaces/IQuestionnairesDatabase.h>
#include <ZR/Interfaces/ISentinel5Container.h>
#include <ZR/Interfaces/ISpatioTemporalDatabase.h>
#include <ZR/Spatial/Raster/Exports.h>
#include <ZR/Spatial/Zazezi/Exports.h>
#include <ZR/Workspace/Exports.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <stdexcept>
#include <utility>

namespace ZR::Api::Extensions::Internal {

namespace fs = std::filesystem;
using Data::Structures::ValueType;

namespace {

template <class T>
void StoreInterface(Data::Properties& properties, const std::string& key, const Core::Ptr<T>& object) {
    if (object.IsEmpty())
        ThrowNotAccessible<T>();
    StoreObject(properties, key, Core::Ptr<Core::IObject>(static_cast<Core::IObject*>(object.GetRaw())));
}

// The value's data source and the file its path names; none (not resolved) when the value
// has no data source, the source is no file data source or its path is no file URL.
struct DataSourceFile {
    DataSourcePtr Source;
    ParsedUrl Url;
};
std::optional<DataSourceFile> FileOfDataSource(const Data::Variant& value, const ResolvePropertiesOptions& options) {
    DataSourcePtr source = CreateInputDataSource(value, options);
    if (source.IsEmpty() || !IsFileDataSource(*source))
        return std::nullopt;
    ParsedUrl url = ParseUrl(GetDataSourceFilePath(*source));
    if (url.Scheme != "file")
        return std::nullopt;
    return DataSourceFile{std::move(source), std::move(url)};
}

// The one algorithm of the questionnaire and indicator databases.
template <class Database>
bool ResolveSurveyDatabase(bool (*factory)(const char*, bool, Database**, Core::IErrorCode**), const char* function,
                           const char* name, Data::Properties& properties, const std::string& key,
                           const Data::Variant& value, const ResolvePropertiesOptions& options) {
    const std::optional<DataSourceFile> file = FileOfDataSource(value, options);
    if (!file)
        return HandleNotResolved(properties, key, value, options);
    const ParsedUrl& url = file->Url;
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, function, __FILE__, __LINE__,
                                "Creating %s from key %s with value %s", name, key.c_str(), value.ToString().c_str());
    if (!PathExists(url.Path) && !options.OpenForWrite)
        FailResolve(function, __FILE__, __LINE__, Core::StringFormat("File %s not found!", url.Path.c_str()));
    const bool write = options.OpenForWrite && MayWriteDataSourcePath(*file->Source, url.Path);
    Core::Ptr<Database> database;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return factory(url.Path.c_str(), write, database.GetAddressOf(), error); });
    StoreInterface(properties, key, database);
    return true;
}

// Any JSON value as text: a string's own text, the written form of anything else.
std::string JsonText(const rapidjson::Value& value) {
    if (value.IsString())
        return std::string(value.GetString(), value.GetStringLength());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The document's text without its "apiKey" member, for log lines and messages.
std::string WithoutApiKey(rapidjson::Document& document) {
    rapidjson::Value copy(document, document.GetAllocator());
    copy.RemoveMember("apiKey");
    return JsonText(copy);
}

Core::Ptr<Data::Interfaces::ISecureString> NewSecureString(const std::string& text) {
    Core::Ptr<Data::Interfaces::IString> plain;
    Data_CreateString(plain.GetAddressOf());
    if (plain.IsEmpty())
        ThrowNotAccessible<Data::Interfaces::IString>();
    plain->SetUtf8(text.data(), text.size());
    Core::Ptr<Data::Interfaces::ISecureString> secure;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), error);
    });
    return secure;
}

// A secure-string property of the data source; none when absent.
Core::Ptr<Data::Interfaces::ISecureString> SecureProperty(const Data::Properties& properties, const char* name) {
    if (!properties.GetInterface()->Exists(name))
        return {};
    const Data::Variant value = properties.GetValue(name);
    if (value.GetType() == ValueType::Null)
        return {};
    const Core::Ptr<Core::IObject> object = value.ToObject();
    auto* secure = dynamic_cast<Data::Interfaces::ISecureString*>(object.GetRaw());
    if (secure == nullptr)
        throw std::runtime_error("Cannot cast to desired interface: " + Core::TypeName<Core::IObject>() + " -> " +
                                 Core::TypeName<Data::Interfaces::ISecureString>());
    return Core::Ptr<Data::Interfaces::ISecureString>(secure);
}

Core::Ptr<Data::Interfaces::ISecureString> GetDataSourceApiKey(ZR::Interfaces::IWorkspaceDataSource& source) {
    return SecureProperty(GetDataSourceProperties(source), "ApiKey");
}

Core::Ptr<Data::Interfaces::ISecureString> GetDataSourceConnectionString(ZR::Interfaces::IWorkspaceDataSource& source) {
    return SecureProperty(GetDataSourceProperties(source), "ConnectionString");
}

std::string RevealSecureString(Data::Interfaces::ISecureString& secure) {
    Core::Ptr<Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** error) { return secure.GetText(text.GetAddressOf(), error); });
    const char* utf8 = text ? text->GetUtf8() : nullptr;
    return utf8 != nullptr ? std::string(utf8, text->GetLength()) : std::string();
}

// Database types of a data source's "DatabaseType", by exact name.
enum class DatabaseType { Unknown = 0, Postgres = 1, MSSQL = 2, SQLite = 3, Geopackage = 4, DDA = 5 };

DatabaseType GetDataSourceDatabaseType(ZR::Interfaces::IWorkspaceDataSource& source) {
    const Data::Properties properties = GetDataSourceProperties(source);
    if (!properties.GetInterface()->Exists("DatabaseType"))
        return DatabaseType::Unknown;
    const std::string name = properties.GetValue("DatabaseType").ToString();
    static const char* const names[] = {"Unknown", "Postgres", "MSSQL", "SQLite", "Geopackage", "DDA"};
    for (int i = 0; i < 6; ++i)
        if (name == names[i])
            return static_cast<DatabaseType>(i);
    return DatabaseType::Unknown;
}

Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> OpenSpatioTemporalDatabase(const std::string& path,
                                                                              bool openForWrite) {
    // The text must parse as a URL, although the export takes the path itself.
    (void)Platform::Network::Url(path);
    Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> database;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_OpenSpatioTemporalDatabase(path.c_str(), openForWrite, database.GetAddressOf(), error);
    });
    if (database.IsEmpty())
        ThrowNotAccessible<ZR::Interfaces::ISpatioTemporalDatabase>();
    return database;
}

bool OpenForWriteOf(const ResolvePropertiesOptions& options, const ParsedUrl& url) {
    if (options.OpenForWrite)
        return true;
    if (url.Query.empty())
        return false;
    const std::string flag = GetUrlQueryParameter(url.Url, "OpenForWrite", "");
    return flag == "true" || flag == "1";
}

struct RemoteConnection {
    Platform::Network::Url Url;
    std::string Database;
    Core::Ptr<Data::Interfaces::ISecureString> ApiKey;
};

// The service URL, database name and API key of a direct database access connection string.
RemoteConnection SplitRemoteConnectionString(Data::Interfaces::ISecureString& connection) {
    Core::Ptr<Platform::Interfaces::IUrl> url;
    Core::Ptr<Data::Interfaces::IString> database;
    RemoteConnection remote;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_RemoteDatabaseConnectionStringToUrlAndApiKey(
            &connection, url.GetAddressOf(), database.GetAddressOf(), remote.ApiKey.GetAddressOf(), error);
    });
    if (url.IsEmpty())
        ThrowNotAccessible<Platform::Interfaces::IUrl>();
    remote.Url = Platform::Network::Url(url);
    const char* name = database ? database->GetUtf8() : nullptr;
    remote.Database = name != nullptr ? std::string(name, database->GetLength()) : std::string();
    return remote;
}

bool ResolveRemoteSpatioTemporalConnection(Data::Properties& properties, const std::string& key,
                                           const Core::Ptr<Data::Interfaces::ISecureString>& connectionString) {
    if (connectionString.IsEmpty())
        ThrowNotAccessible<Data::Interfaces::ISecureString>();
    const RemoteConnection remote = SplitRemoteConnectionString(*connectionString);
    const std::string url = remote.Url.ToString();
    ZR_RESOLVER_LOG(Platform::Logger::LevelDebug,
                    "Creating SpatioTemporalDatabase from key %s with remote url %s and name %s", key.c_str(),
                    url.c_str(), remote.Database.c_str());
    Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices> client;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRCore_CreateDirectDatabaseAccessServiceClient(url.c_str(), client.GetAddressOf(), error);
    });
    if (client.IsEmpty())
        ThrowNotAccessible<ZR::Interfaces::IDirectDatabaseAccessServices>();
    client->SetApiKey(remote.ApiKey.GetRaw(), nullptr);
    Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> database;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService3(client.GetRaw(), remote.Database.c_str(), false,
                                                                      database.GetAddressOf(), error);
    });
    StoreInterface(properties, key, database);
    return true;
}

} // namespace

bool ResolveQuestionnairesDatabaseProperty(Data::Properties& properties, const std::string& key,
                                           const Data::Variant& value, const ResolvePropertiesOptions& options) {
    return ResolveSurveyDatabase(&ZRSpatialQuestionnaires_CreateQuestionnairesDatabase, __func__,
                                 "QuestionnairesDatabase", properties, key, value, options);
}

bool ResolveIndicatorDatabaseProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                      const ResolvePropertiesOptions& options) {
    return ResolveSurveyDatabase(&ZRSpatialIndicators_CreateIndicatorDatabase, __func__, "IndicatorDatabase",
                                 properties, key, value, options);
}

bool ResolveWorkspaceManagerProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                     const ResolvePropertiesOptions& options) {
    if (!options.ResolveFiles)
        return HandleNotResolved(properties, key, value, options);
    const ParsedUrl url = ParseUrl(value.ToString());
    if (url.Scheme != "file")
        return HandleNotResolved(properties, key, value, options);
    const fs::file_status status = PathStatus(url.Path);
    if (!fs::exists(status))
        ZR_RESOLVER_FAIL(Core::StringFormat("Folder %s does not exists!", url.Path.c_str()));
    if (!fs::is_regular_file(status))
        ZR_RESOLVER_FAIL(Core::StringFormat("Key %s must point to a file on the filesystem!", key.c_str()));
    const std::string path = url.Path.lexically_normal().string();
    Data::Structures::_UUID id{};
    Data_NewUuid(&id);
    Core::Ptr<ZR::Interfaces::IWorkspaceManager> workspace;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRWorkspace_CreateOnFilesystem(&id, path.c_str(), ZRWorkspace_ModeRead, workspace.GetAddressOf(), error);
    });
    StoreInterface(properties, key, workspace);
    if (options.GenerateDefaultSecret)
        ZRWorkspace_GenerateDefaultSecret(workspace.GetRaw(), nullptr);
    return true;
}

bool ResolveWorkspaceDataSourceProperty(Data::Properties& properties, const std::string& key,
                                        const Data::Variant& value, const ResolvePropertiesOptions& options) {
    const std::string text = value.ToString();
    if (options.ResolveFiles) {
        const ParsedUrl url = ParseUrl(text);
        if (url.Scheme == "file") {
            const DataSourcePtr source = CreateInputDataSourceFromText(text, options);
            if (source.IsEmpty())
                ZR_RESOLVER_FAIL(
                    Core::StringFormat("Failed to create datasource from %s path must be either folder or normal file!",
                                       url.Path.c_str()));
            StoreInterface(properties, key, source);
            return true;
        }
    }
    if (options.ResolveUrls) {
        const ParsedUrl url = ParseUrl(text);
        if (IsWebScheme(url.Scheme)) {
            StoreInterface(properties, key, CreateInputDataSourceFromText(text, options));
            return true;
        }
    }
    return HandleNotResolved(properties, key, value, options);
}

void OpenRemoteSpatioTemporalDatabaseFromUrl(Data::Properties& properties, const std::string& key,
                                             const Platform::Network::Url& url,
                                             const Core::Ptr<Data::Interfaces::ISecureString>& apiKey) {
    const std::string text = url.ToString();
    Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> database;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService(text.c_str(), apiKey.GetRaw(),
                                                                     database.GetAddressOf(), error);
    });
    StoreInterface(properties, key, database);
}

bool ResolveSpatioTemporalDatabaseProperty(Data::Properties& properties, const std::string& key,
                                           const Data::Variant& value, const ResolvePropertiesOptions& options) {
    const std::string text = value.ToString();
    if (options.ResolveJson && (value.GetType() == ValueType::JsonDocument || value.GetType() == ValueType::String)) {
        rapidjson::Document document;
        if (Data::Json::Parse(text, document) && document.IsObject()) {
            const std::string shown = WithoutApiKey(document);
            ZR_RESOLVER_LOG(Platform::Logger::LevelDebug, "Creating SpatioTemporalDatabase from key %s with value %s",
                            key.c_str(), shown.c_str());
            const auto urlMember = document.FindMember("url");
            if (urlMember == document.MemberEnd())
                ZR_RESOLVER_FAIL(Core::StringFormat("Missing 'url' property within json! Json was: %s", shown.c_str()));
            const ParsedUrl url = ParseUrl(JsonText(urlMember->value));
            if (!IsWebScheme(url.Scheme))
                ZR_RESOLVER_FAIL(
                    Core::StringFormat("Url must start with https:// or http://! Json was: %s", shown.c_str()));
            Core::Ptr<Data::Interfaces::ISecureString> apiKey;
            if (const auto keyMember = document.FindMember("apiKey"); keyMember != document.MemberEnd())
                apiKey = NewSecureString(JsonText(keyMember->value));
            OpenRemoteSpatioTemporalDatabaseFromUrl(properties, key, url.Url, apiKey);
            return true;
        }
    }
    const DataSourcePtr source = CreateInputDataSource(value, options);
    if (source.IsEmpty())
        return HandleNotResolved(properties, key, value, options);
    const Data::Properties sourceProperties = GetDataSourceProperties(*source);
    if (IsFileDataSource(*source)) {
        const ParsedUrl url = ParseUrl(GetDataSourceFilePath(*source));
        if (url.Scheme == "file") {
            const bool openForWrite = OpenForWriteOf(options, url) && MayWriteDataSourcePath(*source, url.Path);
            ZR_RESOLVER_LOG(Platform::Logger::LevelDebug, "Creating SpatioTemporalDatabase from key %s with value %s",
                            key.c_str(), text.c_str());
            if (!PathExists(url.Path) && !openForWrite)
                ZR_RESOLVER_FAIL(Core::StringFormat("File %s not found!", url.Path.c_str()));
            StoreInterface(properties, key, OpenSpatioTemporalDatabase(url.Path.string(), openForWrite));
            return true;
        }
    }
    if (IsUrlDataSource(*source)) {
        const ParsedUrl url = ParseUrl(GetDataSourceUrl(*source));
        if (IsWebScheme(url.Scheme)) {
            ZR_RESOLVER_LOG(Platform::Logger::LevelDebug, "Creating SpatioTemporalDatabase from key %s with value %s",
                            key.c_str(), text.c_str());
            OpenRemoteSpatioTemporalDatabaseFromUrl(properties, key, url.Url, GetDataSourceApiKey(*source));
            return true;
        }
    }
    if (sourceProperties.GetInterface()->Exists("ConnectionString")) {
        const DatabaseType type = GetDataSourceDatabaseType(*source);
        if (type == DatabaseType::DDA)
            return ResolveRemoteSpatioTemporalConnection(properties, key, GetDataSourceConnectionString(*source));
        if (type == DatabaseType::SQLite) {
            ZR_RESOLVER_LOG(Platform::Logger::LevelDebug, "Creating SpatioTemporalDatabase from key %s with value %s",
                            key.c_str(), text.c_str());
            const Core::Ptr<Data::Interfaces::ISecureString> connection = GetDataSourceConnectionString(*source);
            if (connection.IsEmpty())
                ThrowNotAccessible<Data::Interfaces::ISecureString>();
            StoreInterface(properties, key, OpenSpatioTemporalDatabase(RevealSecureString(*connection), false));
            return true;
        }
    }
    return HandleNotResolved(properties, key, value, options);
}

Core::Ptr<ZR::Interfaces::IDatabase> OpenSqliteDatabase(const std::string& name, const std::string& path,
                                                        bool readOnly) {
    Core::Ptr<ZR::Interfaces::IDatabase> database;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_OpenSqliteDatabase(name.c_str(), path.c_str(), readOnly, database.GetAddressOf(), error);
    });
    if (database.IsEmpty())
        ThrowNotAccessible<ZR::Interfaces::IDatabase>();
    return database;
}

bool ResolveDatabaseProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                             const ResolvePropertiesOptions& options) {
    const std::optional<DataSourceFile> file = FileOfDataSource(value, options);
    if (!file)
        return HandleNotResolved(properties, key, value, options);
    const ParsedUrl& url = file->Url;
    ZR_RESOLVER_LOG(Platform::Logger::LevelDebug, "Creating Database from key %s with value %s", key.c_str(),
                    value.ToString().c_str());
    if (!PathExists(url.Path) && !options.OpenForWrite)
        ZR_RESOLVER_FAIL(Core::StringFormat("File %s not found!", url.Path.c_str()));
    const bool write = options.OpenForWrite && MayWriteDataSourcePath(*file->Source, url.Path);
    StoreInterface(properties, key, OpenSqliteDatabase(url.Path.stem().string(), url.Path.string(), !write));
    return true;
}

bool ResolveSafeContainerProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                  const ResolvePropertiesOptions& options) {
    const DataSourcePtr source = CreateInputDataSource(value, options);
    if (source.IsEmpty() || !GetDataSourceProperties(*source).GetInterface()->Exists("FolderPath"))
        return HandleNotResolved(properties, key, value, options);
    const ParsedUrl url = ParseUrl(GetDataSourceStoredPath(*source, "FolderPath"));
    if (url.Scheme != "file")
        return HandleNotResolved(properties, key, value, options);
    const fs::file_status status = PathStatus(url.Path);
    if (!fs::exists(status))
        ZR_RESOLVER_FAIL(Core::StringFormat("Folder %s does not exists!", url.Path.c_str()));
    if (!fs::is_directory(status))
        ZR_RESOLVER_FAIL(Core::StringFormat("Key %s must point to a folder on the filesystem!", key.c_str()));
    Core::Ptr<ZR::Interfaces::ISafeContainer> container;
    if (!ZRSpatialRaster_CreateSafeContainer(container.GetAddressOf()) || container.IsEmpty())
        ThrowNotAccessible<ZR::Interfaces::ISafeContainer>();
    for (const fs::directory_entry& entry : fs::directory_iterator(url.Path)) {
        if (!entry.is_directory())
            continue;
        Core::CallChecked([&](Core::IErrorCode** e) { return container->TryAdd(entry.path().c_str(), e); });
    }
    StoreInterface(properties, key, container);
    return true;
}

bool AddNetCdfFile(ZR::Interfaces::INetCdfContainer& container, const std::string& path) {
    return container.TryAdd(path.c_str());
}

bool ResolveNetCdfContainerProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                    const ResolvePropertiesOptions& options) {
    const std::optional<DataSourceFile> file = FileOfDataSource(value, options);
    if (!file)
        return HandleNotResolved(properties, key, value, options);
    const ParsedUrl& url = file->Url;
    if (!PathExists(url.Path))
        ZR_RESOLVER_FAIL(Core::StringFormat("Path does not exists: %s", url.Path.c_str()));
    Core::Ptr<ZR::Interfaces::INetCdfContainer> container;
    if (!ZRSpatialRaster_CreateNetCdfContainer(container.GetAddressOf()) || container.IsEmpty())
        ThrowNotAccessible<ZR::Interfaces::INetCdfContainer>();
    const std::string text = value.ToString();
    if (fs::is_directory(url.Path)) {
        ZR_RESOLVER_LOG(Platform::Logger::LevelDebug, "Creating NetCdfContainer from key %s with directory value %s",
                        key.c_str(), text.c_str());
        for (const fs::directory_entry& entry : fs::directory_iterator(url.Path)) {
            if (entry.is_directory())
                continue;
            if (AddNetCdfFile(*container, entry.path().string()))
                ZR_RESOLVER_LOG(Platform::Logger::LevelDebug, "Added NetCdf file %s", entry.path().c_str());
        }
    } else {
        ZR_RESOLVER_LOG(Platform::Logger::LevelDebug, "Creating NetCdfContainer from key %s with value %s", key.c_str(),
                        text.c_str());
        AddNetCdfFile(*container, url.Path.string());
    }
    StoreInterface(properties, key, container);
    return true;
}

bool ResolveSentinel5ContainerProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                       const ResolvePropertiesOptions& options) {
    const std::optional<DataSourceFile> file = FileOfDataSource(value, options);
    if (!file)
        return HandleNotResolved(properties, key, value, options);
    const ParsedUrl& url = file->Url;
    if (!PathExists(url.Path))
        ZR_RESOLVER_FAIL(Core::StringFormat("Path does not exists: %s", url.Path.c_str()));
    Core::Ptr<ZR::Interfaces::ISentinel5Container> container;
    if (!ZRSpatialRaster_CreateSentinel5Container(1, container.GetAddressOf()) || container.IsEmpty())
        ThrowNotAccessible<ZR::Interfaces::ISentinel5Container>();
    static const char* const productTypes[] = {"L2__AER_AI", "L2__AER_LH", "L2__CLOUD_", "L2__CO____",
                                               "L2__HCHO__", "L2__NO2___", "L2__O3____", "L2__SO2___"};
    for (const char* productType : productTypes) {
        const fs::path folder = url.Path / productType;
        if (!PathExists(folder))
            continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_directory())
                continue;
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".nc" || name.find("OFFL") == std::string::npos)
                continue;
            const bool added = Core::CallChecked(
                [&](Core::IErrorCode** error) { return container->TryAdd(entry.path().c_str(), error); });
            if (added)
                ZR_RESOLVER_LOG(Platform::Logger::LevelDebug, "Added %s Product File : %s", productType,
                                entry.path().c_str());
        }
    }
    StoreInterface(properties, key, container);
    return true;
}

} // namespace ZR::Api::Extensions::Internal
