/*
 * Declares the calls through which a database connection is used. Three interfaces form one chain,
 * each derived from the one before, so a pointer to the last reaches the plain, the spatial and
 * the callback operations. Work passes from a call into the connection's queue, from there to the
 * worker in a run, and back through a task or a callback. The callback operations hand out no
 * task, so what they queue waits for a run, such as one started with _abi_ExecuteAsync. The order
 * of the virtuals is part of the contract between callers and implementations.
 */
#pragma once

#include <ZR/Interfaces/IDatabaseObject.h>

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Structures/Variant.h>
#include <Platform/Interfaces/IAsyncTask.h>

#include <cstdint>

namespace ZR::Interfaces {

// These three types appear here only as pointers, so incomplete types are enough; code that calls
// through such a pointer must include the full definition first.
struct ICrs;
struct IFilter;
struct IShapeLayer;

// Completion of a queued item: the caller's user value, the item's result (an error
// object with code 0 when the item failed) and an error the callback may report.
using ResultCallback = void (*)(const ::Data::Structures::_VARIANT* userValue,
                                const ::Data::Structures::_VARIANT* result, Core::IErrorCode** error);

// A connection: every operation queues one work item; the queue runs on the one
// shared database worker. With a task out-parameter an operation also starts a run
// and hands out that run's task.
struct ZR_INTERFACE IConnection : Core::IObject {
    // The signature has neither a result nor an error slot, so a caller that needs to know the
    // outcome asks _abi_IsConnected afterwards.
    virtual void _abi_Connect() = 0;
    // There is a task but no error slot, unlike the queueing calls, so the task is what the caller
    // has for learning the outcome.
    virtual void _abi_ConnectAsync(Platform::Interfaces::IAsyncTask** task) = 0;
    virtual bool _abi_IsConnected() = 0;
    // A run may still be using the database handle on the worker when a caller comes here. A kind
    // that keeps its handle in a GuardedHandle lets that run finish on the copy it read, because
    // replacing the handle does not release the run's copy.
    virtual void _abi_Disconnect() = 0;
    // The length is a signed 32-bit number, so one text can have at most 2,147,483,647 bytes. A
    // caller holding a larger size_t must refuse it before converting, since narrowing would
    // change the value.
    virtual bool _abi_QueueAsync(const char* sql, std::int32_t length, Platform::Interfaces::IAsyncTask** task,
                                 Core::IErrorCode** error) = 0;
    // Starts a run of the queue; the run's task goes to task (one reference) and is also
    // returned, borrowed. Null when the run cannot start (logged at FATAL).
    virtual Platform::Interfaces::IAsyncTask* _abi_ExecuteAsync(Platform::Interfaces::IAsyncTask** task) = 0;
    // Takes the parent object rather than a table object, because the table to be created has no
    // catalogue object yet; its description comes from the second argument. With a void return,
    // the error slot is the direct report that queueing failed.
    virtual void _abi_QueueCreateTableAsync(const IDatabaseObject* parent, const ::Data::Interfaces::ITable* table,
                                            Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    // Rows and columns have the same pointer type, so the compiler accepts them swapped; rows come
    // first.
    virtual void _abi_QueueUpdateRowsAsync(const IDatabaseObject* tableObject,
                                           const ::Data::Interfaces::IObjectList* rows,
                                           const ::Data::Interfaces::IObjectList* columns,
                                           Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    // An item that only inserts rows can carry its table's name in WorkItem::RowsInto. The name
    // must be set while the item is pushed, by a WorkQueue::RowsOnly living on the pushing thread;
    // an item pushed without it counts as one that may do anything.
    virtual void _abi_QueueInsertRowsAsync(const IDatabaseObject* tableObject,
                                           const ::Data::Interfaces::IObjectList* rows,
                                           Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    // A delete does more than insert rows, so its RowsInto stays empty.
    // OwedIndexes::TakeWrittenBefore then returns the owed index of every table already written
    // to, including the one deleted from.
    virtual void _abi_QueueDeleteRowsAsync(const IDatabaseObject* tableObject,
                                           const ::Data::Interfaces::IObjectList* rows,
                                           Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    // The parameter list is identical to that of _abi_QueueDropTableAsync, so a mix-up of the two
    // compiles without a warning.
    virtual void _abi_QueueDeleteAllRowsAsync(const IDatabaseObject* tableObject,
                                              Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    virtual void _abi_QueueDropTableAsync(const IDatabaseObject* tableObject, Platform::Interfaces::IAsyncTask** task,
                                          Core::IErrorCode** error) = 0;
    // Variables follow the rules of Helpers::ParseQueryParameters. With ID set to the number 7 and
    // values written as literals, "id = ${ID} AND note = '${ID}'" becomes "id = 7 AND note =
    // '${ID}'", because quoted text holds no variables.
    virtual bool _abi_QueueParameterizedAsync(const char* sql, std::int32_t length,
                                              ::Data::Interfaces::IProperties* parameters,
                                              Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    // Offset and count are unsigned, so there is no negative value for "no limit": passing -1
    // arrives as 18,446,744,073,709,551,615. They also share a type and sit side by side, so a
    // swap compiles.
    virtual bool _abi_QueueSelectAsync(const IDatabaseObject* tableObject, IFilter* filter, std::uint64_t offset,
                                       std::uint64_t count, Platform::Interfaces::IAsyncTask** task,
                                       Core::IErrorCode** error) = 0;
    // Takes the filter but no offset or count, so the call describes the whole filtered set and
    // not one page of a select.
    virtual bool _abi_QueueCountAsync(const IDatabaseObject* tableObject, IFilter* filter,
                                      Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
};

// The spatial operations.
struct ZR_INTERFACE IConnection1 : IConnection {
    // Slots of a derived interface follow those of its base. A virtual added to IConnection would
    // shift every slot from here on, and callers built against the old layout would then reach the
    // wrong method.
    virtual void _abi_QueueCreateSpatialTableAsync(const IDatabaseObject* parent, const IShapeLayer* layer,
                                                   Platform::Interfaces::IAsyncTask** task,
                                                   Core::IErrorCode** error) = 0;
    virtual void _abi_QueueUpdateSpatialRowsAsync(const IDatabaseObject* tableObject,
                                                  const ::Data::Interfaces::IObjectList* shapes,
                                                  const ::Data::Interfaces::IObjectList* columns,
                                                  Platform::Interfaces::IAsyncTask** task,
                                                  Core::IErrorCode** error) = 0;
    // Where OwedIndexes holds back a geometry index, grouping inserts pays off. For two inserts
    // into table A followed by a count, the second insert leaves A's index owed and the count
    // makes it due, so it is built once over both batches. A select placed between the inserts
    // would make it due before the second.
    virtual void _abi_QueueInsertSpatialRowsAsync(const IDatabaseObject* tableObject,
                                                  const ::Data::Interfaces::IObjectList* shapes,
                                                  Platform::Interfaces::IAsyncTask** task,
                                                  Core::IErrorCode** error) = 0;
    virtual void _abi_QueueDeleteSpatialRowsAsync(const IDatabaseObject* tableObject,
                                                  const ::Data::Interfaces::IObjectList* shapes,
                                                  Platform::Interfaces::IAsyncTask** task,
                                                  Core::IErrorCode** error) = 0;
    virtual bool _abi_QueueSelectSpatialAsync(const IDatabaseObject* tableObject,
                                              const ::Data::Interfaces::IObjectList* boxes, ICrs* crs, IFilter* filter,
                                              std::uint64_t offset, std::uint64_t count,
                                              Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    // Takes the same boxes, coordinate system and filter as the spatial select, so both calls need
    // equal arguments if the number is to match the rows paged through.
    virtual bool _abi_QueueCountSpatialAsync(const IDatabaseObject* tableObject,
                                             const ::Data::Interfaces::IObjectList* boxes, ICrs* crs, IFilter* filter,
                                             Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    // Unlike the spatial operations above, this one has no callback counterpart in IConnection2,
    // so its result is reached through the task.
    virtual bool _abi_GetSpatialTableMetadataAsync(const IDatabaseObject* tableObject,
                                                   Platform::Interfaces::IAsyncTask** task,
                                                   Core::IErrorCode** error) = 0;
};

// User value and result callback in place of a task.
struct ZR_INTERFACE IConnection2 : IConnection1 {
    // WorkQueue::Clear drops only what no run has taken and does not call the items' Dropped
    // action. If a run has taken three items and two more were pushed since, the two vanish
    // without word to their callers and the three are unaffected.
    virtual bool _abi_ClearQueue() = 0;
    // Takes a leading object that the task form lacks, so switching between the forms means more
    // than replacing the task. ResultCallback is a plain function pointer and cannot capture
    // anything; the caller's context has to travel in userValue.
    virtual bool _abi_QueueAsyncWithCallback(const IDatabaseObject* object, const char* sql, std::int32_t length,
                                             const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                             Core::IErrorCode** error) = 0;
    // The error slot here belongs to the call itself. A failure of the item comes later, through
    // the callback's result.
    virtual void _abi_QueueCreateTableAsyncWithCallback(const IDatabaseObject* parent,
                                                        const ::Data::Interfaces::ITable* table,
                                                        const ::Data::Structures::_VARIANT* userValue,
                                                        ResultCallback callback, Core::IErrorCode** error) = 0;
    virtual void _abi_QueueUpdateRowsAsyncWithCallback(const IDatabaseObject* tableObject,
                                                       const ::Data::Interfaces::IObjectList* rows,
                                                       const ::Data::Interfaces::IObjectList* columns,
                                                       const ::Data::Structures::_VARIANT* userValue,
                                                       ResultCallback callback, Core::IErrorCode** error) = 0;
    // Several batches can be queued this way and started together: three calls followed by one
    // _abi_ExecuteAsync give three callbacks but a single task.
    virtual void _abi_QueueInsertRowsAsyncWithCallback(const IDatabaseObject* tableObject,
                                                       const ::Data::Interfaces::IObjectList* rows,
                                                       const ::Data::Structures::_VARIANT* userValue,
                                                       ResultCallback callback, Core::IErrorCode** error) = 0;
    virtual void _abi_QueueDeleteRowsAsyncWithCallback(const IDatabaseObject* tableObject,
                                                       const ::Data::Interfaces::IObjectList* rows,
                                                       const ::Data::Structures::_VARIANT* userValue,
                                                       ResultCallback callback, Core::IErrorCode** error) = 0;
    virtual void _abi_QueueDeleteAllRowsAsyncWithCallback(const IDatabaseObject* tableObject,
                                                          const ::Data::Structures::_VARIANT* userValue,
                                                          ResultCallback callback, Core::IErrorCode** error) = 0;
    virtual void _abi_QueueDropTableAsyncWithCallback(const IDatabaseObject* tableObject,
                                                      const ::Data::Structures::_VARIANT* userValue,
                                                      ResultCallback callback, Core::IErrorCode** error) = 0;
    // Kinds that bind values get one marker for each occurrence, not for each name: "${A}, ${B},
    // ${A}" yields markers 1, 2 and 3, and the value of A is bound twice.
    virtual bool _abi_QueueParameterizedAsyncWithCallback(const IDatabaseObject* object, const char* sql,
                                                          std::int32_t length,
                                                          ::Data::Interfaces::IProperties* parameters,
                                                          const ::Data::Structures::_VARIANT* userValue,
                                                          ResultCallback callback, Core::IErrorCode** error) = 0;
    virtual bool _abi_QueueSelectAsyncWithCallback(const IDatabaseObject* tableObject, IFilter* filter,
                                                   std::uint64_t offset, std::uint64_t count,
                                                   const ::Data::Structures::_VARIANT* userValue,
                                                   ResultCallback callback, Core::IErrorCode** error) = 0;
    virtual bool _abi_QueueCountAsyncWithCallback(const IDatabaseObject* tableObject, IFilter* filter,
                                                  const ::Data::Structures::_VARIANT* userValue,
                                                  ResultCallback callback, Core::IErrorCode** error) = 0;
    virtual void _abi_QueueCreateSpatialTableAsyncWithCallback(const IDatabaseObject* parent, const IShapeLayer* layer,
                                                               const ::Data::Structures::_VARIANT* userValue,
                                                               ResultCallback callback, Core::IErrorCode** error) = 0;
    // Shapes and columns share a pointer type here too, so their order, shapes first, is not
    // checked by the compiler.
    virtual void _abi_QueueUpdateSpatialRowsAsyncWithCallback(const IDatabaseObject* tableObject,
                                                              const ::Data::Interfaces::IObjectList* shapes,
                                                              const ::Data::Interfaces::IObjectList* columns,
                                                              const ::Data::Structures::_VARIANT* userValue,
                                                              ResultCallback callback, Core::IErrorCode** error) = 0;
    virtual void _abi_QueueInsertSpatialRowsAsyncWithCallback(const IDatabaseObject* tableObject,
                                                              const ::Data::Interfaces::IObjectList* shapes,
                                                              const ::Data::Structures::_VARIANT* userValue,
                                                              ResultCallback callback, Core::IErrorCode** error) = 0;
    virtual void _abi_QueueDeleteSpatialRowsAsyncWithCallback(const IDatabaseObject* tableObject,
                                                              const ::Data::Interfaces::IObjectList* shapes,
                                                              const ::Data::Structures::_VARIANT* userValue,
                                                              ResultCallback callback, Core::IErrorCode** error) = 0;
    // Boxes and coordinate system stand before the filter, whereas the plain select has the filter
    // directly after the table.
    virtual bool _abi_QueueSelectSpatialAsyncWithCallback(const IDatabaseObject* tableObject,
                                                          const ::Data::Interfaces::IObjectList* boxes, ICrs* crs,
                                                          IFilter* filter, std::uint64_t offset, std::uint64_t count,
                                                          const ::Data::Structures::_VARIANT* userValue,
                                                          ResultCallback callback, Core::IErrorCode** error) = 0;
    virtual bool _abi_QueueCountSpatialAsyncWithCallback(const IDatabaseObject* tableObject,
                                                         const ::Data::Interfaces::IObjectList* boxes, ICrs* crs,
                                                         IFilter* filter, const ::Data::Structures::_VARIANT* userValue,
                                                         ResultCallback callback, Core::IErrorCode** error) = 0;
    // Takes a callback although its name lacks the suffix the others carry, and it has no task
    // form; a run has to be started separately before the callback can bring a result.
    virtual bool _abi_QueueMaxIdAsync(const IDatabaseObject* tableObject, const ::Data::Structures::_VARIANT* userValue,
                                      ResultCallback callback, Core::IErrorCode** error) = 0;
    // The name of the connection's kind, as the database factories take it ("Sqlite",
    // "Geopackage", "Postgres", "Odbc", "Remote"): static text, never null. After the
    // operations above so that their slots stay where they are.
    virtual const char* GetKindName() const = 0;
};

} // namespace ZR::Interfaces
