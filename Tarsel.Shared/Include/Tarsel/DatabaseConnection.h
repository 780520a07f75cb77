#pragma once

#include <Data/DateTime.h>
#include <Data/SecureString.h>

#include <cstdint>
#include <string>

namespace Tarsel {

// One database connection of the server. The connection string is held only protected.
struct DatabaseConnection {
    std::int64_t id = 0;
    std::string key;
    std::string name;
    std::string description;
    // The name of a database connection type of the data-source module.
    std::string type;
    Data::SecureString connectionString;
    std::string driver;
    Data::DateTime inserted = Data::DateTime::Now();
    Data::DateTime updated = Data::DateTime::Now();
    std::string userId;
};

} // namespace Tarsel
