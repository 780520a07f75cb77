#pragma once

#include <Data/Properties.h>
#include <Data/Structures/Uuid.h>
#include <Data/Variant.h>
#include <Platform/Http/Url.h>

#include <cstdint>
#include <string>
#include <vector>

// The answers of the direct database access service turned into task results.
// Each conversion throws a runtime error with the text that fails the task.
namespace Dda {

// A JSON array of names -> an IVariantList of String values (as IObject).
Data::Variant ToDatabaseNames(const Data::Variant& answer);
// A JSON array of databases with tables and columns -> an IObjectList of database descriptions.
Data::Variant ToDatabases(const Data::Variant& answer);
// A JSON array of tables -> an IObjectList of table descriptions with empty column lists.
Data::Variant ToTables(const Data::Variant& answer);
// A JSON array of columns -> an IObjectList of column descriptions.
Data::Variant ToColumns(const Data::Variant& answer);
// A response stream with status 200 -> its asynchronous body stream (as IObject).
Data::Variant ToDatabaseStream(const Data::Variant& answer, const Platform::Network::Url& serviceUrl);

Data::Properties CreateColumnProperties(const std::string& name, const std::string& type, bool isPrimaryKey,
                                        bool isGeometry, bool isJson);
Data::Properties CreateTableProperties(const std::string& name, const std::string& schemaName, std::int32_t type,
                                       bool containsGeometry, bool hasPrimaryKey,
                                       const std::string& primaryKeyColumnName, const std::string& geometryColumnName,
                                       const std::vector<Data::Properties>& columns);
Data::Properties CreateDatabaseProperties(const std::string& name, const std::string& type, bool isReadOnly,
                                          const Data::Structures::_UUID& dataSourceId,
                                          const std::vector<Data::Properties>& tables);

} // namespace Dda
