#pragma once

// The database road of the data-source catalogue, over a connector so that tests can put the
// scripted driver in place of the driver manager.

#include "Modules/Authorization/DatabaseConnector.h"

#include <Outside/Odbc/Odbc.h>
#include <Tarsel/Modules/DataSources/DataSource.h>

#include <optional>
#include <string>
#include <vector>

namespace Tarsel::Modules::DataSources::Internal {

using Connector = Authorization::Database::Connector;

// One row of the sources statement, columns in its order.
DataSource GetDataSourceFromTable(nanodbc::result& row, DataSourceConnection connection);

std::optional<DataSource> FindDataSourceByNameFromDatabase(const std::string& connectionString,
                                                           const Connector& connector, const std::string& name);
std::vector<DataSource> GetDataSourcesFromDatabase(const std::string& connectionString, const Connector& connector,
                                                   const std::vector<std::string>& types,
                                                   DataSourceConnection connection);
DatabaseConnections GetDatabaseConnectionsFromDatabase(const std::string& connectionString, const Connector& connector);
std::optional<Core::Ptr<ZR::Interfaces::IDataSourceMetadata>>
GetInternalDataSourceMetadataFromDatabase(nanodbc::connection& connection, InternalLayerType type);
std::optional<Core::Ptr<ZR::Interfaces::IDataSourceMetadata>>
GetInternalDataSourceMetadataFromDatabase(const std::string& connectionString, const Connector& connector,
                                          InternalLayerType type);

} // namespace Tarsel::Modules::DataSources::Internal
