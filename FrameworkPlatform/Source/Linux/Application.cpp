/*
 * Finds the application's data folder for the current user, creating it when missing, and reads
 * environment variables.
 */
#include <Platform/Application.h>

#include <Platform/CommandLine.h>

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace Platform::Application {

namespace fs = std::filesystem;

fs::path GetApplicationDataFolder() {
    fs::path base;
    // A relative XDG_DATA_HOME is passed over in favour of HOME, since it would depend on the
    // working directory.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/')
            throw std::runtime_error("The application data folder is unknown: HOME is not set");
        base = fs::path(home) / ".local" / "share";
    }
    const fs::path folder = base / CommandLine::GetApplicationName();
    std::error_code ec;
    // A folder found in place is returned with its mode unchanged; the chmod to 0700 is for one
    // created here. An error other than a missing path is thrown, not taken for absence.
    if (fs::exists(folder, ec))
        return folder;
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("exists", folder, ec);
    fs::create_directories(folder, ec);
    if (ec)
        throw fs::filesystem_error("create_directories", folder, ec);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

std::string GetEnvironmentVariable(const std::string& name) {
    if (name.empty() || name.find('=') != std::string::npos)
        return {};
    // An unset variable and an empty one both give an empty string.
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace Platform::Application
