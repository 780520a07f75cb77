#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Tarsel {

// The address of the Tarsel server, split for the client: the client connects to `server`
// and requests `basePath` followed by a relative path.
struct ServicesUrl {
    std::int32_t valid = 0; // 1 once the text has been split
    std::string url;        // the address as configured
    std::string server;     // scheme, "://", host and port
    std::string basePath;   // the path below the server, "/" at the end when the text has one
};

// The address used when the configuration names none.
inline constexpr std::string_view DefaultServicesUrl = "https://localhost:44312/api/";

// Splits an address text: the server part is the scheme, "://" and the host with its port;
// the base path the remaining segments, each written "/" + segment, with a final "/" when the
// text ends with one.
ServicesUrl SplitServicesUrl(std::string_view url);

} // namespace Tarsel
