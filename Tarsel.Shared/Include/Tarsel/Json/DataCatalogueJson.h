#pragma once

// Readers of the server's data-catalogue documents: data sources, LiDAR storage locations
// and database connections. Every failure is thrown as std::runtime_error; a list returns
// all its records or none.

#include <Data/JsonDocument.h>
#include <Tarsel/DatabaseConnection.h>
#include <Tarsel/LidarDataSource.h>
#include <Tarsel/Modules/DataSources/DataSourceModel.h>

#include <vector>

namespace Data {
// Declared only, so that RapidJSON stays out of this header: callers that pass or take a
// JSON object include <Data/JsonObject.h>.
class JsonObject;
} // namespace Data

namespace Tarsel::Json {

// An array root gives one record per element, an object root a list of one record.
std::vector<Modules::DataSources::DataSourceModel> ToDataSources(Data::JsonDocument document);
Modules::DataSources::DataSourceModel ToDataSource(Data::JsonDocument document);

std::vector<LidarDataSource> ToLidarDataSources(Data::JsonDocument document);
LidarDataSource ToLidarDataSource(Data::JsonDocument document);

std::vector<DatabaseConnection> ToDatabaseConnections(Data::JsonDocument document);
DatabaseConnection ToDatabaseConnection(Data::JsonObject object);

} // namespace Tarsel::Json
