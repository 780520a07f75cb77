// The own operations' defaults: the table reads and writes every kind queues alike, values written as
// literals for kinds that cannot bind, and spatial operations that fail without the spatial share.
#include <ZR/Database/ConnectionBaseImpl.h>

#include <ZR/Database/Helpers.h>

#include <ZR/Interfaces/ICrs.h>

#include <Core/ErrorCode.h>
#include <Platform/Fatal.h>

#include <stdexcept>

namespace ZR::Database::impl {

namespace {

constexpr const char* SourceFile = "Source/Private/Database/ConnectionBaseImpl";
constexpr const char* SpatialSupportMissing =
    "Spatial support does not exist within current implementation. Construct database instance via "
    "ZR::Api::Spatial::Database namespace for spatial support!";

// The callers pass their own __LINE__, so the record points at the spatial operation that was
// called and not at this helper. Because it never returns, those operations need no return
// statement although they have a return type.
[[noreturn]] void FailSpatial(const char* operation, int line) {
    Platform::Logger::Fatal(operation, SourceFile, line, SpatialSupportMissing, Platform::Logger::StackTrace::Omitted);
}

} // namespace

// --- Table reads -----------------------------------------------------------------------

TransactionContext ConnectionBaseImpl::QueueSelectAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                        Filter filter, std::uint64_t offset, std::uint64_t count,
                                                        ::Data::Variant userValue, ResultCallback callback) {
    // The filter, offset and count are captured by value because the read runs when the queue
    // reaches it, long after this call's arguments are gone. The page is first selected into the
    // table object, then its table is handed on as the result.
    return QueueTableRead(tableObject, std::move(userValue), callback, [filter, offset, count](DbTableBaseImpl& table) {
        table.SelectPage(offset, count, filter);
        return ::Data::Variant(table.GetTable().GetInterface());
    });
}

// The filter parameter has no name because the count takes in the whole table. The public count
// entries refuse a filter before they get here.
TransactionContext ConnectionBaseImpl::QueueCountAsync(const ZR::Interfaces::IDatabaseObject* tableObject, Filter,
                                                       ::Data::Variant userValue, ResultCallback callback) {
    return QueueTableRead(tableObject, std::move(userValue), callback,
                          [](DbTableBaseImpl& table) { return ::Data::Variant(table.Count()); });
}

TransactionContext ConnectionBaseImpl::QueueTableRead(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                      ::Data::Variant userValue, ResultCallback callback,
                                                      TableRead read) {
    // The checks run on the calling thread, so a wrong table fails the call before anything is
    // posted. The facts are also gathered now, with no key demanded: a table without a primary key
    // is read with "id" as its key column.
    CheckReadTable(tableObject);
    TransactionContext transaction =
        PrepareTransactionContext(nullptr, tableObject, std::move(userValue), callback, false);
    PostTableRead(tableObject, FactsOf(tableObject, false), std::move(read), transaction);
    return transaction;
}

// --- Table writes ----------------------------------------------------------------------

TransactionContext ConnectionBaseImpl::QueueTransactionAsync(const ZR::Interfaces::IDatabaseObject* parent,
                                                             const ZR::Interfaces::IDatabaseObject* tableObject,
                                                             const ::Data::Interfaces::ITable* source,
                                                             ::Data::Variant userValue, ResultCallback callback,
                                                             TableAction action) {
    // The parent, if given, must be a schema, and its name becomes the transaction's name and then
    // the schema to write to. Row operations on an existing table pass no parent, so both stay
    // empty for them.
    TransactionContext transaction =
        PrepareTransactionContext(parent, tableObject, std::move(userValue), callback, false);
    TransactionSource written;
    written.Schema = transaction.Name.ToStdString();
    // The source is held by reference and not copied, so it must keep its rows unchanged until the
    // item ran. The const_cast is there only because the holding pointer takes a non-const
    // interface.
    written.Rows = Core::Ptr<::Data::Interfaces::ITable>(const_cast<::Data::Interfaces::ITable*>(source));
    // A create brings its source and has no table object yet, so facts are looked up only without
    // a source. A failed lookup does not throw here: FactsOf leaves its text in Failure, which
    // travels with the item.
    if (!written.Rows)
        written.Facts = FactsOf(tableObject, WritesNeedKey());
    PostTransaction(parent, tableObject, written, std::move(action), transaction);
    return transaction;
}

// --- Parameters -----------------------------------------------------------------------

TransactionContext ConnectionBaseImpl::QueueParameterized(const std::string& name, const char* sql, std::int32_t length,
                                                          ::Data::Interfaces::IProperties* parameters,
                                                          ::Data::Variant userValue, ResultCallback callback) {
    // All checks come before the copy: a negative length cast to size_t would become a huge count.
    // The text is taken by length, so it needs no terminating zero, and the copy lets the caller
    // free its buffer on return.
    Core::CheckNotNull(sql);
    Core::CheckNotNull(parameters);
    if (length < 0)
        throw std::out_of_range("invalid string position");
    const std::string text(sql, static_cast<std::size_t>(length));
    // Parameters are resolved while the caller still waits, so an error thrown here reaches the
    // caller and leaves the queue as it was.
    const std::vector<Helpers::QueryParameter> resolved = ResolveQueryParameters(text, parameters);
    return QueueBoundAsync(name, text, resolved, std::move(userValue), callback);
}

TransactionContext ConnectionBaseImpl::QueueBoundAsync(const std::string& name, const std::string& sql,
                                                       const std::vector<Helpers::QueryParameter>& parameters,
                                                       ::Data::Variant userValue, ResultCallback callback) {
    // The values end up inside the SQL text, so from here on the statement is queued like one
    // without parameters.
    return QueueAsync(name, WriteQueryParameters(sql, parameters), std::move(userValue), callback);
}

// --- Spatial defaults ---------------------------------------------------------------------

TransactionContext ConnectionBaseImpl::QueueSpatialTransactionAsync(const ZR::Interfaces::IDatabaseObject*,
                                                                    const ZR::Interfaces::IDatabaseObject*,
                                                                    const ZR::Interfaces::IShapeLayer*, ::Data::Variant,
                                                                    ResultCallback, LayerAction) {
    // The failure comes at the call itself and not from a queued item, so no context is made and
    // no callback is ever called for it.
    FailSpatial("ZR::Database::impl::ConnectionBaseImpl::QueueSpatialTransactionAsync", __LINE__);
}

TransactionContext ConnectionBaseImpl::QueueSelectSpatialAsync(const ZR::Interfaces::IDatabaseObject*, Boxes, Crs,
                                                               Filter, std::uint64_t, std::uint64_t, ::Data::Variant,
                                                               ResultCallback) {
    FailSpatial("ZR::Database::impl::ConnectionBaseImpl::QueueSelectSpatialAsync", __LINE__);
}

TransactionContext ConnectionBaseImpl::QueueCountSpatialAsync(const ZR::Interfaces::IDatabaseObject*, Boxes, Crs,
                                                              Filter, ::Data::Variant, ResultCallback) {
    FailSpatial("ZR::Database::impl::ConnectionBaseImpl::QueueCountSpatialAsync", __LINE__);
}

Platform::Threading::AsyncTask
ConnectionBaseImpl::GetSpatialTableMetadataAsync(const ZR::Interfaces::IDatabaseObject*) {
    FailSpatial("ZR::Database::impl::ConnectionBaseImpl::GetSpatialTableMetadataAsync", __LINE__);
}

} // namespace ZR::Database::impl
