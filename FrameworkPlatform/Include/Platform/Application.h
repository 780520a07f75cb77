#pragma once

#include <filesystem>
#include <string>

namespace Platform::Application {

// The program's folder under the user's application data: $XDG_DATA_HOME/<program> (the XDG default
// ~/.local/share when the variable is unset or relative). Created with mode 0700 when missing; raises
// std::filesystem::filesystem_error when it cannot be created and std::runtime_error when HOME is unknown.
std::filesystem::path GetApplicationDataFolder();

// The value of an environment variable as UTF-8 text; empty when it is not set.
std::string GetEnvironmentVariable(const std::string& name);

} // namespace Platform::Application
