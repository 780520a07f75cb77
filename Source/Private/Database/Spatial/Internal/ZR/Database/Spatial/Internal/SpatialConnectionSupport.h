#pragma once

#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Database/DbLayerBaseImpl.h>
#include <ZR/Interfaces/IDatabaseObject.h>

// What the spatial operations of every connection kind check and read of a table.
namespace ZR::Database::impl::SpatialSupport {

// A table whose parent is a schema, else "tableObject is not of table type".
void CheckTable(const ZR::Interfaces::IDatabaseObject* tableObject);
// On the worker: the object is still a table, else "Object is not a table!".
void RequireTable(const ZR::Api::Database::DatabaseObject& table);
// The table as a layer reads it: name, schema, geometry column and primary key; without
// a primary key the fallback key column, or, without a fallback, the error
// "Table does not contain primary key!".
DbLayerBaseImpl::TableInfo TableInfoOf(const ZR::Api::Database::DatabaseObject& table, const char* fallbackKey);
// A reference of the caller's object that a work item keeps.
Core::Ptr<ZR::Interfaces::IDatabaseObject> Held(const ZR::Interfaces::IDatabaseObject* object);

} // namespace ZR::Database::impl::SpatialSupport
