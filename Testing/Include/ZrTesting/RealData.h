#pragma once

// Real files made by other tools: the example data of Debian's R spatial packages
// (sf, spData, terra, stars), unpacked by scripts/real-data, which scripts/install-deps runs.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ZrTesting {

// The folder the packages were unpacked into: $ZR_REAL_DATA, else the script's default.
inline std::filesystem::path RealDataFolder() {
    if (const char* set = std::getenv("ZR_REAL_DATA"); set != nullptr && *set != '\0')
        return set;
    return "/usr/local/share/zr-real-data";
}

// The path of one file, as "<package>/<folder>/<file>" ("sf/shape/nc.shp"). A missing file is
// an error, never a skip: the tests that read real data must run where CI runs them.
inline std::filesystem::path RealData(std::string_view relative) {
    std::filesystem::path path = RealDataFolder() / std::filesystem::path(std::string(relative));
    if (!std::filesystem::is_regular_file(path))
        throw std::runtime_error("real data file " + path.string() +
                                 " is missing: run scripts/install-deps (scripts/real-data)");
    return path;
}

} // namespace ZrTesting
