#pragma once

#include <cstdint>
#include <string>

namespace Tarsel {

// The server's application version.
struct ApplicationVersion {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t build = 0;
    std::int32_t revision = 0;

    // The four numbers in decimal joined by ".".
    std::string ToString() const {
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "." +
               std::to_string(revision);
    }
    friend bool operator==(const ApplicationVersion&, const ApplicationVersion&) = default;
};

} // namespace Tarsel
