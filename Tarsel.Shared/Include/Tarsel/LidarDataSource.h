#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace Tarsel {

// One LiDAR storage location of the server.
struct LidarDataSource {
    std::string name;
    // 0 for every location read from the server.
    std::int32_t kind = 0;
    std::filesystem::path rootPath;
    bool scanRecursively = false;
    bool readOnly = false;
};

} // namespace Tarsel
