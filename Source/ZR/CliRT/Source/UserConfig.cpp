#include "UserConfig.h"

#include <Core/ReplaceFile.h>
#include <Core/StringFormat.h>
#include <Data/JsonReader.h>
#include <Platform/Application.h>
#include <Platform/CommandLine.h>
#include <Platform/Logger.h>

#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ZR::Config {

namespace fs = std::filesystem;

namespace {

bool Exists(const fs::path& path) {
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("exists", path, ec);
    return exists;
}

} // namespace

fs::path GetApplicationDataFolder() { return Platform::Application::GetApplicationDataFolder(); }

fs::path GetUserConfigPath(const std::string& name) { return GetApplicationDataFolder() / (name + ".json"); }

rapidjson::Document LoadUserConfig(const std::string& name) {
    const fs::path path = GetUserConfigPath(name);
    rapidjson::Document document;
    document.SetObject();
    if (!Exists(path))
        return document;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("Cannot read " + path.string());
    std::stringstream content;
    content << file.rdbuf();
    const std::string text = content.str();
    if (text.empty())
        return document;
    rapidjson::Document parsed;
    if (!Data::Json::Parse(text, parsed) || !parsed.IsObject())
        throw std::runtime_error("Json document is not valid!");
    return parsed;
}

std::string ToPrettyText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 4);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

void StoreUserConfig(const std::string& name, const rapidjson::Value& object) {
    const fs::path path = GetUserConfigPath(name);
    const std::string text = ToPrettyText(object);
    Core::ReplaceFile(path, text, 0600);
}

void RemoveUserConfig(const std::string& name) {
    const fs::path path = GetUserConfigPath(name);
    if (Exists(path)) {
        std::error_code ec;
        fs::remove(path, ec);
        if (ec)
            throw fs::filesystem_error("remove", path, ec);
        Platform::Logger::LogRecord(Platform::Logger::LevelInfo, __func__, __FILE__, __LINE__,
                                    "User config file %s removed!", path.string().c_str());
    } else {
        Platform::Logger::LogRecord(Platform::Logger::LevelInfo, __func__, __FILE__, __LINE__,
                                    "User config file %s does not exists yet!", path.string().c_str());
    }
}

namespace {

// Texts convert as the value wrappers do: short texts only, and never to a number.
void CheckValueType(const rapidjson::Value& value) {
    if (value.IsArray() || value.IsObject() || (value.IsString() && value.GetStringLength() > 15))
        throw std::runtime_error("Must be value type!");
}

} // namespace

std::int32_t ToInt32(const rapidjson::Value& value) {
    CheckValueType(value);
    if (value.IsString())
        throw std::runtime_error("String cannot be converted to the primitive type!");
    if (value.IsBool())
        return value.GetBool() ? 1 : 0;
    if (value.IsInt())
        return value.GetInt();
    if (value.IsInt64())
        return static_cast<std::int32_t>(value.GetInt64());
    if (value.IsUint64())
        return static_cast<std::int32_t>(value.GetUint64());
    return static_cast<std::int32_t>(value.GetDouble());
}

bool ToBool(const rapidjson::Value& value) {
    CheckValueType(value);
    if (value.IsString())
        return value.GetStringLength() > 0;
    if (value.IsBool())
        return value.GetBool();
    if (value.IsNumber())
        return value.GetDouble() != 0.0;
    return false;
}

} // namespace ZR::Config

namespace ZR::Cli {

namespace {
std::atomic<std::int32_t> g_logLevel{4};
}

void SetConfiguredLogLevel(std::int32_t level) { g_logLevel = level; }

std::filesystem::path GetDefaultLogFolder() { return Config::GetApplicationDataFolder() / "Logs"; }

bool StartLogging(Platform::Interfaces::IConsole* console, const std::filesystem::path& folder,
                  const std::string& applicationName) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    const std::string stamp = Core::StringFormat("%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                                                 utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    const std::string path =
        Core::StringFormat("%s/%s_%s.log", folder.string().c_str(), applicationName.c_str(), stamp.c_str());
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec)
            throw std::filesystem::filesystem_error("create_directories", folder, ec);
    }
    Core::Ptr<Platform::Interfaces::IAppLogger> logger = Platform::Logger::GetAppLogger();
    if (logger.IsEmpty())
        return false;
    logger->SetEnabled(true);
    const bool pathSet = logger->SetLogFilePath(path.c_str());
    const bool opened = logger->OpenLogFile();
    if (!pathSet || !opened)
        return false;
    ::chmod(path.c_str(), 0600);
    logger->SetTimestamp(true);
    logger->SetIncludeFile(false);
    logger->SetIncludeFunction(false);
    logger->SetIncludeLine(false);
    if (auto* correlated = dynamic_cast<Platform::Interfaces::IAppLogger1*>(logger.GetRaw()))
        correlated->SetCorrelation(false);
    // The configured level holds in the file as well.
    logger->SetLevel(g_logLevel);
    logger->SetConsole(console);
    logger->SetEnabled(true);
    return true;
}

bool StartDefaultFileLog(Platform::Interfaces::IConsole* console) {
    return StartLogging(console, GetDefaultLogFolder(), Platform::CommandLine::GetApplicationName());
}

} // namespace ZR::Cli
