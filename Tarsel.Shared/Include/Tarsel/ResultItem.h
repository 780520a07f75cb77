#pragma once

#include <cstdint>
#include <string>

namespace Tarsel {

// The server's result for one element of a transfer to the asset-management system.
struct ResultItem {
    std::int32_t code = 0;
    std::string message;
    std::string reference;
};

} // namespace Tarsel
