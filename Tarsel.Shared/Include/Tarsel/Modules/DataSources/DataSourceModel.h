#pragma once

#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/JsonDocument.h>
#include <Data/Schema.h>

#include <cstdint>
#include <string>

namespace Tarsel::Modules::DataSources {

// One data source as the server's catalogue describes it. The type texts hold the names of
// the data-source enumerations as the server sends them; the documents are not read here.
struct DataSourceModel {
    std::int64_t id = 0;
    std::string name;
    std::string description;
    std::string sourceType;
    std::string sourceConnectionType;
    Data::JsonDocument sourceConnection;
    std::string targetConnectionType;
    Data::JsonDocument targetConnection;
    Data::JsonDocument attributeMap;
    // Every record gets a schema of its own: "Undefined" with a new UUID.
    Core::Ptr<Data::Interfaces::ISchema> attributeSchema = Data::Schema().GetInterface();
    Data::JsonDocument geometryStyle;
    std::int64_t refreshSpan = 0;
    Data::DateTime lastUpdate;
    bool isValid = false;
    bool enabled = false;
    Data::DateTime inserted = Data::DateTime::Now();
    Data::DateTime updated = Data::DateTime::Now();
    std::string userId;
};

} // namespace Tarsel::Modules::DataSources
