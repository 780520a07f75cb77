#pragma once

#include <Platform/Interfaces/IConsole.h>

#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace ZR::Config {

// The program's folder under the user's application data ($XDG_DATA_HOME), mode 0700.
std::filesystem::path GetApplicationDataFolder();
std::filesystem::path GetUserConfigPath(const std::string& name);
// An empty object when the file is missing or empty.
rapidjson::Document LoadUserConfig(const std::string& name);
// Written through a temporary file renamed over the old one; mode 0600.
void StoreUserConfig(const std::string& name, const rapidjson::Value& object);
void RemoveUserConfig(const std::string& name);
std::string ToPrettyText(const rapidjson::Value& value);

// Integer and flag of a configuration value, with the conversions of the value wrappers.
std::int32_t ToInt32(const rapidjson::Value& value);
bool ToBool(const rapidjson::Value& value);

} // namespace ZR::Config

namespace ZR::Cli {

std::filesystem::path GetDefaultLogFolder();
// The level that log files keep once started (the configured "log-level").
void SetConfiguredLogLevel(std::int32_t level);
bool StartLogging(Platform::Interfaces::IConsole* console, const std::filesystem::path& folder,
                  const std::string& applicationName);
bool StartDefaultFileLog(Platform::Interfaces::IConsole* console);

} // namespace ZR::Cli
