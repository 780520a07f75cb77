#pragma once

#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Database/DbLayerBaseImpl.h>
#include <ZR/Database/Helpers.h>
#include <ZR/Database/TransactionContext.h>
#include <ZR/Interfaces/IDatabaseObject.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <Data/Variant.h>
#include <Platform/Threading/Threading.h>

#include <functional>
#include <string>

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

// The result of a spatial write that has been carried out: no error, or an error naming
// the rows the layer refused while writing the others.
::Data::Variant WrittenOutcome(const DbLayerBaseImpl& layer);

// What the work item of a spatial transaction keeps of the call: the table (or none),
// the shapes to write (or none), the schema the transaction names, the action and the
// transaction's task.
struct SpatialWrite {
    SpatialWrite(const TransactionContext& transaction, const ZR::Interfaces::IDatabaseObject* tableObject,
                 const ZR::Interfaces::IShapeLayer* layer, std::function<void(DbLayerBaseImpl*)> action);

    // On the worker, over the layer made for it: the action, then `execute`; the task's
    // result is then WrittenOutcome. Without an action std::bad_function_call.
    void Run(DbLayerBaseImpl& layer, const std::function<void()>& execute) const;

    Core::Ptr<ZR::Interfaces::IDatabaseObject> Table;
    Core::Ptr<ZR::Interfaces::IShapeLayer> Shapes;
    std::string Schema;
    std::function<void(DbLayerBaseImpl*)> Action;
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> Context;
};

// On the worker: the layer of a server kind's spatial transaction, which `make` builds
// from its constructor's middle arguments: without shapes over the table (which must
// still be a table), else over the shapes, the schema and the table's geometry column
// (or the default one).
template <class Make>
auto TransactionLayer(const SpatialWrite& write, const char* defaultGeometryColumn, Make make) {
    const ZR::Api::Database::DatabaseObject object(write.Table);
    const std::string geometryColumn = Helpers::GetGeometryColumnName(object, defaultGeometryColumn);
    if (write.Shapes.IsEmpty()) {
        RequireTable(object);
        return make(TableInfoOf(object, nullptr));
    }
    return make(write.Shapes, write.Schema, geometryColumn);
}

} // namespace ZR::Database::impl::SpatialSupport
