/*
 * Checks table objects, reads the names a layer needs from them, and carries a spatial write from
 * the call to the worker. SpatialWrite takes hold of the call's objects when constructed; Run
 * later uses them with a layer made for the kind and sets the task's result. Rows refused by the
 * layer end up in that result as an error, not as an exception.
 */
#include <ZR/Database/Spatial/Internal/SpatialConnectionSupport.h>

#include <ZR/Database/Helpers.h>

#include <Core/ErrorCode.h>
#include <Core/IErrorCode.h>

#include <stdexcept>
#include <utility>

namespace ZR::Database::impl::SpatialSupport {

namespace {

using ZR::Api::Database::DatabaseObject;

constexpr std::int32_t SchemaType = 4;
constexpr std::int32_t TableType = 5;

// The order matters: each object is tested for emptiness before its type is asked.
bool IsTable(const DatabaseObject& object) {
    return !object.IsEmpty() && object.GetType() == TableType && !object.GetParent().IsEmpty() &&
           object.GetParent().GetType() == SchemaType;
}

} // namespace

void CheckTable(const ZR::Interfaces::IDatabaseObject* tableObject) {
    if (!IsTable(DatabaseObject(tableObject)))
        throw std::runtime_error("tableObject is not of table type");
}

// Looser than CheckTable, as the parent is not looked at.
void RequireTable(const DatabaseObject& table) {
    if (table.IsEmpty() || table.GetType() != TableType)
        throw std::runtime_error("Object is not a table!");
}

DbLayerBaseImpl::TableInfo TableInfoOf(const DatabaseObject& table, const char* fallbackKey) {
    DbLayerBaseImpl::TableInfo info;
    info.TableName = table.GetName();
    info.SchemaName = table.GetParent().IsEmpty() ? std::string() : table.GetParent().GetName();
    info.GeometryColumn = Helpers::GetGeometryColumn(table).GetProperty("column_name");
    // A null fallback goes straight to the primary key lookup, even for a table without a key, so
    // that the lookup decides what happens. With "fid" as fallback, a keyless table gets "fid" and
    // a table with a key still gets its own column.
    info.IdColumn = fallbackKey == nullptr || Helpers::HasPrimaryKey(table)
                        ? Helpers::GetPrimaryKeyColumn(table).GetProperty("column_name")
                        : std::string(fallbackKey);
    return info;
}

// The cast is there because the smart pointer takes a non-const object.
Core::Ptr<ZR::Interfaces::IDatabaseObject> Held(const ZR::Interfaces::IDatabaseObject* object) {
    return Core::Ptr<ZR::Interfaces::IDatabaseObject>(const_cast<ZR::Interfaces::IDatabaseObject*>(object));
}

// Shapes may be null, which TransactionLayer reads as a write over the table alone.
SpatialWrite::SpatialWrite(const TransactionContext& transaction, const ZR::Interfaces::IDatabaseObject* tableObject,
                           const ZR::Interfaces::IShapeLayer* layer, std::function<void(DbLayerBaseImpl*)> action)
    : Table(Held(tableObject)), Shapes(const_cast<ZR::Interfaces::IShapeLayer*>(layer)),
      Schema(transaction.Name.ToStdString()), Action(std::move(action)), Context(transaction.Context) {}

::Data::Variant WrittenOutcome(const DbLayerBaseImpl& layer) {
    const std::string refused = layer.RefusedRowsText();
    return ::Data::Variant::FromErrorCode(refused.empty() ? Core::Ptr<Core::IErrorCode>()
                                                          : Core::MakeError(Core::ErrorCodeMessage, refused));
}

void SpatialWrite::Run(DbLayerBaseImpl& layer, const std::function<void()>& execute) const {
    if (!Action)
        throw std::bad_function_call();
    // The action sees the layer before anything is executed, and the outcome is read last so that
    // it covers rows refused in both steps. If either throws, no result is set here and the
    // exception goes to the caller of Run.
    Action(&layer);
    execute();
    Context->SetResult(WrittenOutcome(layer));
}

} // namespace ZR::Database::impl::SpatialSupport
