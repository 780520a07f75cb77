#include "SystemInstanceImpl.h"

#include "ConsoleInput.h"
#include "NodeEngineAccess.h"
#include "PropertyModel.h"
#include "UserConfig.h"
#include <Outside/Credentials/Credentials.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Data/ExportsProperties.h>
#include <Data/ExportsSecurity.h>
#include <Data/JsonObject.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Platform/CommandLine.h>
#include <Platform/Logger.h>
#include <Platform/Module.h>
#include <ZR/Core/Exports.h>
#include <ZR/Spatial/Shape/Exports.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <stdexcept>

namespace ZR::Cli {

namespace fs = std::filesystem;
using Api::Extensions::ExtensionImplementation;
using Platform::CommandLine::Command;
using Platform::CommandLine::OptionType;

namespace {

void LogText(std::int32_t level, const char* function, std::int32_t line, const std::string& text) {
    Platform::Logger::LogRecord(level, function, __FILE__, line, "%s", text.c_str());
}

std::string UuidText(const Data::Structures::_UUID& id) { return Data::Uuid(id).ToString(); }

std::string TextOf(Data::Interfaces::IString* text) {
    if (text == nullptr)
        return std::string();
    const char* utf8 = text->GetUtf8();
    return utf8 == nullptr ? std::string() : std::string(utf8);
}

bool PathExists(const fs::path& path) {
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw fs::filesystem_error("exists", path, ec);
    return exists;
}

// A file or folder that another user could replace is not trusted.
std::string UntrustedReason(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return path.string() + " cannot be read";
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return path.string() + " is not owned by root or the current user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return path.string() + " is writable by group or others";
    return std::string();
}

// The first reason not to trust a library: its file or a folder up to the search folder.
std::string UntrustedLibrary(const fs::path& root, const fs::path& library) {
    for (fs::path path = library;; path = path.parent_path()) {
        std::string reason = UntrustedReason(path);
        if (!reason.empty())
            return reason;
        if (path == root || path == path.parent_path())
            return std::string();
    }
}

const Data::Structures::_UUID& Iid(const char* text) {
    static thread_local Data::Structures::_UUID value;
    value = Data::Uuid::FromString(text).GetValue();
    return value;
}

} // namespace

std::string UntrustedExtensionLibrary(const std::vector<std::string>& folders, const fs::path& library) {
    const fs::path file = library.lexically_normal();
    for (const std::string& folderText : folders) {
        fs::path folder = fs::path(folderText).lexically_normal();
        if (!folder.has_filename() && folder.has_parent_path())
            folder = folder.parent_path();
        const fs::path relative = file.lexically_relative(folder);
        if (relative.empty() || *relative.begin() == "..")
            continue;
        std::string reason = UntrustedReason(folder);
        return reason.empty() ? UntrustedLibrary(folder, file) : reason;
    }
    return file.string() + " is not in an extension folder";
}

Core::Ptr<Data::Interfaces::IProperties> GetImplementationPropertiesFromHost(ZR::Interfaces::Ext::IExtensionHost* host,
                                                                             const Data::Structures::_UUID& id) {
    Core::Ptr<Data::Interfaces::IProperties> properties;
    if (auto* described = dynamic_cast<ZR::Interfaces::Ext::IExtensionHost1*>(host)) {
        Core::CallChecked([&](Core::IErrorCode** error) {
            return described->GetImplementationProperties(&id, properties.GetAddressOf(), error);
        });
    }
    if (properties.IsEmpty()) {
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return Data_CreateProperties(properties.GetAddressOf(), error); });
    }
    return properties;
}

Api::Extensions::Implementation MakeExtensionImplementation(const Core::Ptr<ZR::Interfaces::IExtensionContext>& context,
                                                            const Data::Structures::_UUID& id) {
    if (context.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IExtensionContext>());
    Api::Extensions::Implementation result;
    Core::Ptr<Data::Interfaces::IString> name;
    Core::Ptr<Data::Interfaces::IString> description;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return context->GetImplementation(&id, &result.Info.InterfaceId, name.GetAddressOf(),
                                          description.GetAddressOf(), result.Module.GetAddressOf(),
                                          result.Host.GetAddressOf(), error);
    });
    result.Info.Id = id;
    result.Info.Name = TextOf(name.GetRaw());
    result.Info.Description = TextOf(description.GetRaw());
    result.Info.Properties = GetImplementationPropertiesFromHost(result.Host.GetRaw(), id);
    return result;
}

Core::Ptr<ZR::Interfaces::IExtensionContext>
CreateExtensionContextFromFolders(const std::vector<std::string>& folders) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Data_CreateObjectList(list.GetAddressOf());
    for (const std::string& folder : folders) {
        Core::Ptr<Data::Interfaces::IString> text;
        Data_CreateString(text.GetAddressOf());
        text->SetUtf8(folder.data(), folder.size());
        list->Add(text.GetRaw());
    }
    Core::Ptr<ZR::Interfaces::IExtensionContext> context;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRCore_CreateExtensionContextFromPaths(list.GetRaw(), "", context.GetAddressOf(), error);
    });
    return context;
}

ModuleInstanceBaseImpl::~ModuleInstanceBaseImpl() {
    if (m_completionOffered)
        Platform::Windows::Console::SetLineCompleter(m_console.GetRaw(), nullptr);
}

void ModuleInstanceBaseImpl::OfferCompletion() {
    // The console does not keep the application alive: the host clears the completer when it ends.
    Platform::Windows::Console::impl::CliAppImpl* application = m_application.Get();
    Platform::Windows::Console::SetLineCompleter(m_console.GetRaw(),
                                                 [application](const std::string& line) -> std::optional<std::string> {
                                                     return CompleteLastWord(application, line);
                                                 });
    m_completionOffered = true;
}

namespace {

Core::Ptr<SystemInstanceImpl> PrepareSystemInstance(Core::Ptr<SystemInstanceImpl> instance) {
    instance->InitializeCli();
    instance->OfferCompletion();
    return instance;
}

} // namespace

Core::Ptr<SystemInstanceImpl> CreateSystemInstance(Core::Ptr<Platform::Interfaces::IConsole> console,
                                                   const Platform::Windows::Console::CliApp& application,
                                                   const std::string& schedulerDatabasePath) {
    return PrepareSystemInstance(
        Core::MakeObject<SystemInstanceImpl>(application, std::move(console), schedulerDatabasePath, nullptr));
}

Core::Ptr<SystemInstanceImpl> CreateSystemInstance(Core::Ptr<Platform::Interfaces::IConsole> console,
                                                   const Platform::Windows::Console::CliApp& application,
                                                   const std::string& schedulerDatabasePath,
                                                   const std::string& logFolder) {
    return PrepareSystemInstance(Core::MakeObject<SystemInstanceImpl>(application, std::move(console),
                                                                      schedulerDatabasePath, logFolder.c_str()));
}

std::optional<std::string> CompleteLastWord(Platform::Windows::Console::impl::CliAppImpl* application,
                                            const std::string& line) {
    // Only a word that ends the line is completed in place.
    if (line.empty() || line.back() == ' ')
        return std::nullopt;
    const char* name = application->_abi_Complete(line.c_str());
    if (name == nullptr || *name == '\0')
        return std::nullopt;
    const std::size_t blank = line.rfind(' ');
    return (blank == std::string::npos ? std::string() : line.substr(0, blank + 1)) + name;
}

fs::path ModuleInstanceBaseImpl::GetLogFolder() const {
    return m_customLogFolder ? *m_customLogFolder : GetDefaultLogFolder();
}

void ModuleInstanceBaseImpl::EnableLogging() {
    StartLogging(m_ownConsole.Get(), GetLogFolder(), Platform::CommandLine::GetApplicationName());
    Core::Ptr<Platform::Interfaces::IAppLogger> logger = Platform::Logger::GetAppLogger();
    if (!logger.IsEmpty() && logger->GetLogFilePath() != nullptr)
        m_logFilePath = logger->GetLogFilePath();
}

SystemInstanceImpl::SystemInstanceImpl(Platform::Windows::Console::CliApp application,
                                       Core::Ptr<Platform::Interfaces::IConsole> console,
                                       const std::string& schedulerDatabasePath, const char* logFolder)
    : ModuleInstanceBaseImpl(std::move(application), std::move(console)) {
    m_created =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    m_config.SetObject();
    // ZR.Core's lines (extension loading, the node engine) and the shape library's (what a
    // load drops, why a save failed) go to the one application logger.
    ZRCore_SetLogger(Platform::Logger::GetAppLogger().GetRaw());
    ZRSpatialShape_SetLogger(Platform::Logger::GetAppLogger().GetRaw());
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return ZRCore_CreateExtensionContext(m_context.GetAddressOf(), error); });
    m_defaultExtensionPaths = {Platform::Windows::Module::GetProgramFolder() + "Extensions/"};
    if (logFolder != nullptr) {
        m_customLogFolder = fs::path(logFolder);
        if (!PathExists(*m_customLogFolder)) {
            std::error_code ec;
            fs::create_directories(*m_customLogFolder, ec);
            if (ec)
                throw fs::filesystem_error("create_directories", *m_customLogFolder, ec);
        }
    }
    m_config = Config::LoadUserConfig("config");
    std::int32_t level = 4;
    if (m_config.HasMember("log-level") && !m_config["log-level"].IsNull())
        level = Config::ToInt32(m_config["log-level"]);
    SetConfiguredLogLevel(level);
    if (Core::Ptr<Platform::Interfaces::IAppLogger> logger = Platform::Logger::GetAppLogger(); !logger.IsEmpty())
        logger->SetLevel(level);
    m_schedulerDatabasePath = fs::path(schedulerDatabasePath);
    if (m_config.HasMember("simplecli") && !m_config["simplecli"].IsNull())
        m_simpleMode = Config::ToBool(m_config["simplecli"]);
    if (logFolder == nullptr) {
        LoadImplementations();
        LoadSpatialLibraries();
    } else {
        LoadSpatialLibraries();
        LoadImplementations();
    }
    WarnUntrustedExtensions();
}

void SystemInstanceImpl::WarnUntrustedExtensions() {
    for (const std::string& folderText : GetExtensionPaths()) {
        const fs::path folder(folderText);
        std::error_code ec;
        if (!folder.is_absolute() || !fs::is_directory(folder, ec))
            continue;
        if (const std::string reason = UntrustedReason(folder); !reason.empty()) {
            m_ownConsole.PrintLine("WARN: Extensions skipped: " + reason);
            continue;
        }
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_directory(ec) || it->path().extension() != ".so")
                continue;
            if (const std::string reason = UntrustedLibrary(folder, it->path()); !reason.empty())
                m_ownConsole.PrintLine("WARN: Extension " + it->path().string() + " skipped: " + reason);
        }
    }
}

std::vector<std::string> SystemInstanceImpl::GetExtensionPaths() const {
    if (!m_config.HasMember("path"))
        return m_defaultExtensionPaths;
    const rapidjson::Value& path = m_config["path"];
    std::vector<std::string> configured;
    if (path.IsString()) {
        configured.emplace_back(path.GetString(), path.GetStringLength());
    } else if (path.IsArray()) {
        for (const rapidjson::Value& item : path.GetArray()) {
            if (!item.IsString())
                throw std::runtime_error("Config 'path' is not a valid type. Expected string or array of strings.");
            configured.emplace_back(item.GetString(), item.GetStringLength());
        }
    } else {
        throw std::runtime_error("Config 'path' is not a valid type. Expected string or array of strings.");
    }
    // A relative folder would depend on where the host happens to be started.
    std::vector<std::string> folders;
    for (const std::string& folder : configured) {
        if (!folder.empty() && folder.front() == '/')
            folders.push_back(folder);
        else
            LogText(Platform::Logger::LevelWarn, __func__, __LINE__,
                    "Extension folder " + folder + " is skipped: extension folders must be absolute paths");
    }
    return folders;
}

void SystemInstanceImpl::LoadImplementations() {
    const std::vector<std::string> folders = GetExtensionPaths();
    bool any = false;
    for (const std::string& folder : folders)
        any = any || PathExists(fs::path(folder));
    if (any)
        m_context = CreateExtensionContextFromFolders(folders);
    const struct {
        const char* iid;
        std::vector<ExtensionImplementation>* list;
    } kinds[] = {{"90947E57-5455-4913-B4A1-765A11DBD656", &m_replicators},
                 {"5C1EAAF2-56E2-497D-A46C-D2E0B40238A4", &m_processors},
                 {"BEF6B6A6-7677-4878-9D06-8630857A476C", &m_processors},
                 {"B1FCC544-C418-41AF-8113-8619886C11D8", &m_monitors},
                 {"D42A4BF4-77B1-45FF-9D12-A64B32903942", &m_controllers}};
    for (const auto& kind : kinds) {
        const Data::Structures::_UUID interfaceId = Iid(kind.iid);
        Core::Ptr<Data::Interfaces::IVariantList> ids;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return m_context->GetInterfaceImplementations(&interfaceId, ids.GetAddressOf(), error);
        });
        for (std::size_t i = 0; ids && i < ids->GetCount(); ++i) {
            Data::Variant item;
            ids->GetAt(i, &item);
            Data::Structures::_UUID id{};
            std::memcpy(&id, item.Value, sizeof id);
            kind.list->push_back(MakeExtensionImplementation(m_context, id).Info);
        }
    }
}

void SystemInstanceImpl::LoadSpatialLibraries() {
    for (const char* name : {"ZR.Spatial.Maps.dll", "ZR.Spatial.Database.dll"}) {
        Core::Ptr<Platform::Interfaces::IDll> library;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return Platform::Windows::Module::GetOrLoadDll(name, library.GetAddressOf(), error);
        });
        m_spatialLibraries.push_back(std::move(library));
    }
}

std::int32_t SystemInstanceImpl::OnListModules() {
    const Platform::Console console = GetConsole();
    for (const std::string& folderText : GetExtensionPaths()) {
        const fs::path folder(folderText);
        if (!PathExists(folder)) {
            // A missing folder does not hide the folders after it.
            console.PrintLine("Extensions not found: Folder %s does not exists", folderText);
            continue;
        }
        console.PrintLine("Extensions at path '%s':", folderText);
        const std::string folderReason = UntrustedReason(folder);
        if (!folderReason.empty()) {
            LogText(Platform::Logger::LevelWarn, __func__, __LINE__, "Extensions skipped: " + folderReason);
            continue;
        }
        std::vector<fs::path> libraries;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_directory() || entry.path().extension() != ".so")
                continue;
            libraries.push_back(entry.path());
        }
        std::sort(libraries.begin(), libraries.end());
        for (const fs::path& library : libraries) {
            const std::string reason = UntrustedLibrary(folder, library);
            if (!reason.empty()) {
                LogText(Platform::Logger::LevelWarn, __func__, __LINE__,
                        "Extension " + library.string() + " skipped: " + reason);
                continue;
            }
            try {
                if (ElfExportsSymbol(library, "ZRExt_CreateExtensionHost"))
                    console.PrintLine("\t%s", library.filename().string());
            } catch (const std::exception& e) {
                Platform::Logger::LogRecord(Platform::Logger::LevelError, __func__, __FILE__, __LINE__,
                                            "Failed to load extension %s due error: %s", library.string().c_str(),
                                            e.what());
            }
        }
    }
    return 0;
}

std::int32_t SystemInstanceImpl::PrintModuleImplementations(const std::vector<ExtensionImplementation>& list) {
    const Platform::Console console = GetConsole();
    for (const ExtensionImplementation& item : list) {
        const Api::Extensions::Implementation found = MakeExtensionImplementation(m_context, item.Id);
        console.PrintLine("%s %s (%s)", UuidText(item.Id), item.Name,
                          found.Module ? std::string(found.Module->GetPath()) : std::string());
    }
    return 0;
}

std::int32_t SystemInstanceImpl::PrintImplementationInfo(const ExtensionImplementation& implementation, bool resolve) {
    const Platform::Console console = GetConsole();
    const Api::Extensions::Implementation found = MakeExtensionImplementation(m_context, implementation.Id);
    console.PrintLine("Module name: %s", found.Module ? std::string(found.Module->GetPath()) : std::string());
    console.PrintLine("Implementation id: %s", UuidText(implementation.Id));
    console.PrintLine("Name: %s", found.Info.Name);
    console.PrintLine("Description: %s\n", found.Info.Description);
    const Data::Properties inputs = GetStoredInputProperties(found, resolve);
    console.Write(Core::StringFormat("Input Properties (%d):", static_cast<int>(inputs.GetNames().size())) + "\n");
    PrintProperties(inputs);
    const Data::Properties outputs = GetStoredOutputProperties(found);
    const std::size_t outputCount = outputs.GetNames().size();
    if (outputCount > 0) {
        console.Write(Core::StringFormat("Output Properties (%d):", static_cast<int>(outputCount)) + "\n");
        PrintProperties(outputs);
    }
    return 0;
}

void SystemInstanceImpl::PrintProperties(const Data::Properties& properties) {
    namespace Internal = Api::Extensions::Internal;
    const Platform::Console console = GetConsole();
    for (const std::string& name : properties.GetNames()) {
        const std::string interfaceType = Internal::GetInterfaceType(properties, name);
        if (interfaceType.find("IProperties") != std::string::npos) {
            console.PrintLine("--------------------------");
            console.PrintLine("[%s]", name);
            PrintProperties(Internal::GetPropertyGroup(properties, name));
            continue;
        }
        const Data::Variant value = Internal::GetCurrentValue(properties, name);
        console.PrintLine("Name:          %s", name);
        console.PrintLine("Description:   %s", Internal::GetDescription(properties, name));
        console.PrintLine("InterfaceType: %s", interfaceType);
        console.PrintLine("ClassType:     %s", Internal::GetClassType(properties, name));
        console.PrintLine("ValueType:     %s", std::string(Data::Structures::ValueTypeName(static_cast<std::uint32_t>(
                                                   Internal::GetValueType(properties, name)))));
        console.PrintLine("CurrentValue:  %s", Internal::IsValueSet(value)
                                                   ? Internal::RedactedValueText(properties, name, value)
                                                   : std::string("<NOT SET>"));
        console.PrintLine("");
    }
}

namespace {

bool HasSecureProperty(const Data::Properties& properties) {
    namespace Internal = Api::Extensions::Internal;
    for (const std::string& name : properties.GetNames()) {
        if (Internal::IsSecureProperty(properties, name))
            return true;
        if (Internal::GetInterfaceType(properties, name).find("IProperties") != std::string::npos &&
            HasSecureProperty(Internal::GetPropertyGroup(properties, name)))
            return true;
    }
    return false;
}

} // namespace

Data::Properties SystemInstanceImpl::GetStoredProperties(const std::string& target, Data::Properties properties,
                                                         bool resolve) {
    namespace Internal = Api::Extensions::Internal;
    bool stored = false;
    try {
        stored = Platform::Windows::Credentials::Exists(target);
    } catch (const std::exception& e) {
        // Without a credential store the properties run as given: a secure property that is not
        // given needs none. Its stored value is what is missed, said once, while a command runs.
        if (m_buildingCli || m_storeWarned || !HasSecureProperty(properties))
            return properties;
        const std::string warning = std::string("Stored configuration is not read: ") + e.what() +
                                    ". Stored secure properties need a running Secret Service (a D-Bus session).";
        // Said on the console also where no log echoes it yet.
        const Core::Ptr<Platform::Interfaces::IAppLogger> logger = Platform::Logger::GetAppLogger();
        if (logger.IsEmpty() || logger->GetConsole() == nullptr)
            m_ownConsole.PrintLine("WARN: " + warning);
        else
            LogText(Platform::Logger::LevelWarn, __func__, __LINE__, warning);
        m_storeWarned = true;
        return properties;
    }
    if (!stored)
        return properties;
    const Platform::Windows::Credentials::Credential credential = Platform::Windows::Credentials::Read(target);
    Core::Ptr<Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** error) { return credential.Secret->GetText(text.GetAddressOf(), error); });
    const char* utf8 = text->GetUtf8();
    Core::Ptr<Data::Interfaces::IJsonDocument> parsed;
    Data_CreateJsonDocument(parsed.GetAddressOf());
    Data::JsonDocument document(parsed);
    bool valid = false;
    try {
        document = Data::JsonDocument::Parse(utf8 == nullptr ? std::string_view() : std::string_view(utf8));
        valid = document.IsValid();
    } catch (const std::exception&) {
        valid = false;
    }
    if (!valid) {
        LogText(Platform::Logger::LevelError, __func__, __LINE__,
                "Stored credentials are invalid and must be reconfigured!");
        return properties;
    }
    Internal::ResolvePropertiesOptions options(false, false);
    options.ResolveFiles = options.ResolveUrls = options.ResolveText = options.ResolveJson = resolve;
    options.ResolveXml = options.ResolveRtf = options.ResolveHtml = options.ResolveOther = resolve;
    Internal::Json::DeserializeProperties(properties, document, options, m_keepAlive);
    return properties;
}

Data::Properties SystemInstanceImpl::GetStoredInputProperties(const Api::Extensions::Implementation& implementation,
                                                              bool resolve) {
    return GetStoredProperties(UuidText(implementation.Info.Id),
                               Api::Extensions::Internal::GetImplementationInputProperties(implementation), resolve);
}

Data::Properties SystemInstanceImpl::GetStoredOutputProperties(const Api::Extensions::Implementation& implementation) {
    return GetStoredProperties(UuidText(implementation.Info.Id) + "_output",
                               Api::Extensions::Internal::GetImplementationOutputProperties(implementation), false);
}

Data::Properties
SystemInstanceImpl::GetStoredImplementationProperties(const Api::Extensions::Implementation& implementation) {
    return GetStoredProperties(UuidText(implementation.Info.Id),
                               Api::Extensions::Internal::GetImplementationProperties(implementation), false);
}

namespace {

Core::Ptr<Data::Interfaces::ISecureString> PropertiesToSecureString(const Data::Properties& properties) {
    const std::string text =
        Json::ToCompactText(Api::Extensions::Internal::Json::SerializeProperties(properties, true).GetValue());
    Core::Ptr<Data::Interfaces::IString> plain;
    Data_CreateString(plain.GetAddressOf());
    plain->SetUtf8(text.data(), text.size());
    Core::Ptr<Data::Interfaces::ISecureString> secure;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), error);
    });
    return secure;
}

} // namespace

void SystemInstanceImpl::PrintSuccess(const std::string& message, bool listing) {
    const Platform::Console console = listing ? GetConsole() : m_ownConsole;
    console.SetColor(0x00FF00);
    console.Write("[OK] \t");
    console.Get()->ResetTextColor();
    console.Write(message + "\n");
}

void SystemInstanceImpl::PrintFailure(const std::string& message, bool listing) {
    const Platform::Console console = listing ? GetConsole() : m_ownConsole;
    console.SetColor(0x0000FF);
    console.Write("[!!] \t");
    console.Get()->ResetTextColor();
    console.Write(message + "\n");
}

std::int32_t SystemInstanceImpl::OnConfigureImplementation(const ExtensionImplementation& implementation) {
    EnableLogging();
    const Api::Extensions::Implementation found = MakeExtensionImplementation(m_context, implementation.Id);
    const Platform::Console console = GetConsole();
    // Every answer is read before anything is stored: a configuration is stored whole or not at all.
    const Data::Properties inputs = ReadPropertiesFromConsole(GetStoredInputProperties(found, false));
    const Data::Properties outputs = ReadPropertiesFromConsole(GetStoredOutputProperties(found));
    const std::string inputTarget = UuidText(implementation.Id);
    std::optional<Platform::Windows::Credentials::Credential> previous;
    if (Platform::Windows::Credentials::Exists(inputTarget))
        previous = Platform::Windows::Credentials::Read(inputTarget);
    Platform::Windows::Credentials::Write(inputTarget, "", PropertiesToSecureString(inputs));
    if (!outputs.GetNames().empty()) {
        try {
            Platform::Windows::Credentials::Write(inputTarget + "_output", "", PropertiesToSecureString(outputs));
        } catch (...) {
            // The inputs go back to what they were.
            if (previous)
                Platform::Windows::Credentials::Write(inputTarget, previous->UserName, previous->Secret);
            else
                Platform::Windows::Credentials::Delete(inputTarget);
            throw;
        }
        LogText(Platform::Logger::LevelInfo, __func__, __LINE__, "Properties stored securely");
    }
    return 0;
}

void SystemInstanceImpl::ClearConfigurration(const std::string& kind, const ExtensionImplementation& implementation,
                                             const std::string& target) {
    if (Platform::Windows::Credentials::Delete(target))
        LogText(Platform::Logger::LevelInfo, __func__, __LINE__,
                kind + " Configuration for " + implementation.Name + " successfully removed.");
    else
        LogText(Platform::Logger::LevelInfo, __func__, __LINE__,
                kind + " Configuration for " + implementation.Name + " not found.");
}

void SystemInstanceImpl::InitializeCli() {
    m_buildingCli = true;
    PrepareCommonCli();
    PrepareCli();
    if (m_simpleMode)
        PrepareSimpleCli();
    m_buildingCli = false;
}

namespace {

// A search folder is stored only when it is an absolute path to an existing folder.
void CheckExtensionFolder(const std::string& folder) {
    const std::filesystem::path path(folder);
    if (!path.is_absolute())
        throw Platform::CommandLine::UsageError("Extension folder " + folder + " is not an absolute path");
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec))
        throw Platform::CommandLine::UsageError("Extension folder " + folder + " does not exist");
}

} // namespace

void SystemInstanceImpl::PrepareCommonCli() {
    const Platform::Console console = GetConsole();
    const bool taken = m_application.Get()->GetCommands().count("configure") != 0;
    m_application.AddCommand(taken ? "configure-host" : "configure", [this, console](Command& configure) {
        configure.description = "Configure extensions";
        configure.AddCommand("reset", [this](Command& reset) {
            reset.description = "Reset configuration to default";
            reset.handler = [this] {
                EnableLogging();
                Config::RemoveUserConfig("config");
                return 0;
            };
        });
        configure.AddCommand("set", [](Command& set) {
            set.description = "Set extension search path to custom location. This is useful when developing and "
                              "testing the extensions.";
            auto* path = set.AddOption("-p|--path", "Folder to where ZR.Extensions.*.dll files are located",
                                       OptionType::MultipleValues);
            auto* verbose =
                set.AddOption("-v|--verbose", "Start logging when initializing this CLI application", OptionType::Flag);
            auto* level =
                set.AddOption("-l|--log-level", "Set log level. 0: TRACE, 4 (default): INFO, 5: WARN, 6: ERROR",
                              OptionType::SingleValue);
            auto* simple = set.AddOption("-s|--simplecli", "Expose implementation via name make invoke implicit",
                                         OptionType::Flag);
            set.handler = [path, verbose, level, simple] {
                rapidjson::Document config;
                config.SetObject();
                auto& allocator = config.GetAllocator();
                if (path->isSet) {
                    rapidjson::Value folders(rapidjson::kArrayType);
                    for (const std::string& folder : path->GetValues())
                        CheckExtensionFolder(folder);
                    for (const std::string& folder : path->GetValues())
                        folders.PushBack(rapidjson::Value(folder.c_str(), allocator), allocator);
                    config.AddMember("path", folders, allocator);
                }
                if (verbose->isSet)
                    config.AddMember("verbose", true, allocator);
                if (level->isSet) {
                    const auto value = static_cast<int>(Api::Extensions::Internal::ParseWholeNumber(
                        level->value, Data::Structures::ValueType::Int32, "option --log-level"));
                    config.AddMember("log-level", value, allocator);
                }
                if (simple->isSet)
                    config.AddMember("simplecli", true, allocator);
                Config::StoreUserConfig("config", config);
                return 0;
            };
        });
        configure.AddCommand("add", [this](Command& add) {
            add.description = "Add extension search path to custom location. This is useful when developing and "
                              "testing the extensions.";
            auto* root = add.AddArgument("extensionRootPath", "Folder containing other ZR.Extensions folders");
            // The folders also as set takes them, so one syntax serves both.
            auto* path = add.AddOption("-p|--path", "Folders to add, as set takes them", OptionType::MultipleValues);
            add.handler = [this, root, path] {
                std::vector<std::string> added;
                if (root->value)
                    added.push_back(*root->value);
                if (path->isSet)
                    for (const std::string& folder : path->GetValues())
                        added.push_back(folder);
                if (added.empty())
                    throw Platform::CommandLine::UsageError(
                        "No extension folder given: configure add FOLDER, or -p FOLDER...");
                for (const std::string& folder : added)
                    CheckExtensionFolder(folder);
                const std::vector<std::string> current = GetExtensionPaths();
                const rapidjson::Document loaded = Config::LoadUserConfig("config");
                rapidjson::Document config;
                config.SetObject();
                auto& allocator = config.GetAllocator();
                rapidjson::Value folders(rapidjson::kArrayType);
                for (const std::string& folder : current)
                    folders.PushBack(rapidjson::Value(folder.c_str(), allocator), allocator);
                for (const std::string& folder : added)
                    folders.PushBack(rapidjson::Value(folder.c_str(), allocator), allocator);
                config.AddMember("path", folders, allocator);
                if (loaded.HasMember("verbose") && !loaded["verbose"].IsNull())
                    config.AddMember("verbose", Config::ToBool(loaded["verbose"]), allocator);
                if (loaded.HasMember("log-level") && !loaded["log-level"].IsNull())
                    config.AddMember("log-level", Config::ToInt32(loaded["log-level"]), allocator);
                if (loaded.HasMember("simplecli") && !loaded["simplecli"].IsNull())
                    config.AddMember("simplecli", Config::ToBool(loaded["simplecli"]), allocator);
                Config::StoreUserConfig("config", config);
                return 0;
            };
        });
        configure.AddCommand("show", [console](Command& show) {
            show.description = "Show current user configuration";
            show.handler = [console] {
                console.Write(Config::ToPrettyText(Config::LoadUserConfig("config")) + "\n");
                return 0;
            };
        });
    });
    Common::BindHelp(m_application, console);
    BindNodeEngine(this);
}

} // namespace ZR::Cli
