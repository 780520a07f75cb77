#pragma once

#include <ZR/Database/DbLayerBaseImpl.h>
#include <ZR/Database/DbTableBaseImpl.h>
#include <ZR/Database/Helpers.h>
#include <ZR/Database/OwedIndexes.h>
#include <ZR/Database/TransactionContext.h>
#include <ZR/Database/WorkQueue.h>
#include <ZR/Interfaces/IConnection.h>

#include <ZR/Api/Data/Filter.h>

#include <Core/DownCast.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Platform/Threading/AsyncTask.h>
#include <Platform/Threading/Threading.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZR::Interfaces {
struct ICrs;
}

namespace ZR::Database::impl {

// The name of the one worker thread that runs the items of every connection.
inline constexpr const char* DatabaseWorkerName = "AsyncDatabaseWorkerPool";

// What every connection kind shares: each interface operation turns into a call of
// one of the own operations below, which the kind implements by queueing one work
// item; the queue runs on the shared database worker.
class ConnectionBaseImpl : public Core::impl::ObjectImpl<ZR::Interfaces::IConnection2> {
public:
    using ResultCallback = ZR::Interfaces::ResultCallback;
    using Filter = ZR::Api::Data::Filter;
    using Box = Geometry::BoundingBox<Geometry::Point2<double>>;
    using Boxes = std::vector<Box>;
    using Crs = Core::Ptr<ZR::Interfaces::ICrs>;
    using TableAction = std::function<void(DbTableBaseImpl*)>;
    using LayerAction = std::function<void(DbLayerBaseImpl*)>;
    // The operations on a list of rows or shapes, and on a whole table.
    enum RowOperation { UpdateOperation = 0, InsertOperation = 1, DeleteOperation = 2 };
    enum TableOperation { DeleteAllOperation = 0, DropOperation = 1 };

    // IConnection
    bool _abi_QueueAsync(const char* sql, std::int32_t length, Platform::Interfaces::IAsyncTask** task,
                         Core::IErrorCode** error) override;
    Platform::Interfaces::IAsyncTask* _abi_ExecuteAsync(Platform::Interfaces::IAsyncTask** task) override;
    void _abi_QueueCreateTableAsync(const ZR::Interfaces::IDatabaseObject* parent,
                                    const ::Data::Interfaces::ITable* table, Platform::Interfaces::IAsyncTask** task,
                                    Core::IErrorCode** error) override;
    void _abi_QueueUpdateRowsAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                   const ::Data::Interfaces::IObjectList* rows,
                                   const ::Data::Interfaces::IObjectList* columns,
                                   Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    void _abi_QueueInsertRowsAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                   const ::Data::Interfaces::IObjectList* rows, Platform::Interfaces::IAsyncTask** task,
                                   Core::IErrorCode** error) override;
    void _abi_QueueDeleteRowsAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                   const ::Data::Interfaces::IObjectList* rows, Platform::Interfaces::IAsyncTask** task,
                                   Core::IErrorCode** error) override;
    void _abi_QueueDeleteAllRowsAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                      Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    void _abi_QueueDropTableAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                  Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    bool _abi_QueueParameterizedAsync(const char* sql, std::int32_t length, ::Data::Interfaces::IProperties* parameters,
                                      Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    bool _abi_QueueSelectAsync(const ZR::Interfaces::IDatabaseObject* tableObject, ZR::Interfaces::IFilter* filter,
                               std::uint64_t offset, std::uint64_t count, Platform::Interfaces::IAsyncTask** task,
                               Core::IErrorCode** error) override;
    bool _abi_QueueCountAsync(const ZR::Interfaces::IDatabaseObject* tableObject, ZR::Interfaces::IFilter* filter,
                              Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;

    // IConnection1
    void _abi_QueueCreateSpatialTableAsync(const ZR::Interfaces::IDatabaseObject* parent,
                                           const ZR::Interfaces::IShapeLayer* layer,
                                           Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    void _abi_QueueUpdateSpatialRowsAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                          const ::Data::Interfaces::IObjectList* shapes,
                                          const ::Data::Interfaces::IObjectList* columns,
                                          Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    void _abi_QueueInsertSpatialRowsAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                          const ::Data::Interfaces::IObjectList* shapes,
                                          Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    void _abi_QueueDeleteSpatialRowsAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                          const ::Data::Interfaces::IObjectList* shapes,
                                          Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    bool _abi_QueueSelectSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                      const ::Data::Interfaces::IObjectList* boxes, ZR::Interfaces::ICrs* crs,
                                      ZR::Interfaces::IFilter* filter, std::uint64_t offset, std::uint64_t count,
                                      Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    bool _abi_QueueCountSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                     const ::Data::Interfaces::IObjectList* boxes, ZR::Interfaces::ICrs* crs,
                                     ZR::Interfaces::IFilter* filter, Platform::Interfaces::IAsyncTask** task,
                                     Core::IErrorCode** error) override;
    bool _abi_GetSpatialTableMetadataAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                           Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;

    // IConnection2
    bool _abi_ClearQueue() override;
    bool _abi_QueueAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* object, const char* sql,
                                     std::int32_t length, const ::Data::Structures::_VARIANT* userValue,
                                     ResultCallback callback, Core::IErrorCode** error) override;
    void _abi_QueueCreateTableAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* parent,
                                                const ::Data::Interfaces::ITable* table,
                                                const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                                Core::IErrorCode** error) override;
    void _abi_QueueUpdateRowsAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                               const ::Data::Interfaces::IObjectList* rows,
                                               const ::Data::Interfaces::IObjectList* columns,
                                               const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                               Core::IErrorCode** error) override;
    void _abi_QueueInsertRowsAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                               const ::Data::Interfaces::IObjectList* rows,
                                               const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                               Core::IErrorCode** error) override;
    void _abi_QueueDeleteRowsAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                               const ::Data::Interfaces::IObjectList* rows,
                                               const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                               Core::IErrorCode** error) override;
    void _abi_QueueDeleteAllRowsAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                  const ::Data::Structures::_VARIANT* userValue,
                                                  ResultCallback callback, Core::IErrorCode** error) override;
    void _abi_QueueDropTableAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                              const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                              Core::IErrorCode** error) override;
    bool _abi_QueueParameterizedAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* object, const char* sql,
                                                  std::int32_t length, ::Data::Interfaces::IProperties* parameters,
                                                  const ::Data::Structures::_VARIANT* userValue,
                                                  ResultCallback callback, Core::IErrorCode** error) override;
    bool _abi_QueueSelectAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                           ZR::Interfaces::IFilter* filter, std::uint64_t offset, std::uint64_t count,
                                           const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                           Core::IErrorCode** error) override;
    bool _abi_QueueCountAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                          ZR::Interfaces::IFilter* filter,
                                          const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                          Core::IErrorCode** error) override;
    void _abi_QueueCreateSpatialTableAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* parent,
                                                       const ZR::Interfaces::IShapeLayer* layer,
                                                       const ::Data::Structures::_VARIANT* userValue,
                                                       ResultCallback callback, Core::IErrorCode** error) override;
    void _abi_QueueUpdateSpatialRowsAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                      const ::Data::Interfaces::IObjectList* shapes,
                                                      const ::Data::Interfaces::IObjectList* columns,
                                                      const ::Data::Structures::_VARIANT* userValue,
                                                      ResultCallback callback, Core::IErrorCode** error) override;
    void _abi_QueueInsertSpatialRowsAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                      const ::Data::Interfaces::IObjectList* shapes,
                                                      const ::Data::Structures::_VARIANT* userValue,
                                                      ResultCallback callback, Core::IErrorCode** error) override;
    void _abi_QueueDeleteSpatialRowsAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                      const ::Data::Interfaces::IObjectList* shapes,
                                                      const ::Data::Structures::_VARIANT* userValue,
                                                      ResultCallback callback, Core::IErrorCode** error) override;
    bool _abi_QueueSelectSpatialAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                  const ::Data::Interfaces::IObjectList* boxes,
                                                  ZR::Interfaces::ICrs* crs, ZR::Interfaces::IFilter* filter,
                                                  std::uint64_t offset, std::uint64_t count,
                                                  const ::Data::Structures::_VARIANT* userValue,
                                                  ResultCallback callback, Core::IErrorCode** error) override;
    bool _abi_QueueCountSpatialAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                 const ::Data::Interfaces::IObjectList* boxes,
                                                 ZR::Interfaces::ICrs* crs, ZR::Interfaces::IFilter* filter,
                                                 const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                                 Core::IErrorCode** error) override;
    bool _abi_QueueMaxIdAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                              const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                              Core::IErrorCode** error) override;

    // The own operations; each queues one item and returns its context.
    virtual TransactionContext QueueAsync(const std::string& name, const std::string& sql, ::Data::Variant userValue,
                                          ResultCallback callback) = 0;
    // A write in one item: the context prepared and the source read while queued (the rows of
    // source where there are any, else the facts of tableObject), then the kind's item posted
    // (PostTransaction).
    TransactionContext QueueTransactionAsync(const ZR::Interfaces::IDatabaseObject* parent,
                                             const ZR::Interfaces::IDatabaseObject* tableObject,
                                             const ::Data::Interfaces::ITable* source, ::Data::Variant userValue,
                                             ResultCallback callback, TableAction action);
    // A page of the table's rows, and the count of all its rows (the filter is not applied):
    // reads of the kind's table object, outside a transaction (QueueTableRead).
    virtual TransactionContext QueueSelectAsync(const ZR::Interfaces::IDatabaseObject* tableObject, Filter filter,
                                                std::uint64_t offset, std::uint64_t count, ::Data::Variant userValue,
                                                ResultCallback callback);
    virtual TransactionContext QueueCountAsync(const ZR::Interfaces::IDatabaseObject* tableObject, Filter filter,
                                               ::Data::Variant userValue, ResultCallback callback);
    // The spatial operations; without the spatial share they fail.
    virtual TransactionContext QueueSpatialTransactionAsync(const ZR::Interfaces::IDatabaseObject* parent,
                                                            const ZR::Interfaces::IDatabaseObject* tableObject,
                                                            const ZR::Interfaces::IShapeLayer* layer,
                                                            ::Data::Variant userValue, ResultCallback callback,
                                                            LayerAction action);
    virtual TransactionContext QueueSelectSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject, Boxes boxes,
                                                       Crs crs, Filter filter, std::uint64_t offset,
                                                       std::uint64_t count, ::Data::Variant userValue,
                                                       ResultCallback callback);
    virtual TransactionContext QueueCountSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject, Boxes boxes,
                                                      Crs crs, Filter filter, ::Data::Variant userValue,
                                                      ResultCallback callback);
    virtual Platform::Threading::AsyncTask
    GetSpatialTableMetadataAsync(const ZR::Interfaces::IDatabaseObject* tableObject);

    // A parameterised text whose values the kind binds: the text with the kind's
    // marker in place of each variable occurrence, and the values in text order.
    // Kinds that cannot bind keep the default, which writes the values as literals.
    virtual TransactionContext QueueBoundAsync(const std::string& name, const std::string& sql,
                                               const std::vector<Helpers::QueryParameter>& parameters,
                                               ::Data::Variant userValue, ResultCallback callback);

    // Starts one run of the queue on the worker; throws "Not connected to the database!"
    // when the kind is not connected.
    virtual Platform::Threading::AsyncTask ExecuteAsync() = 0;

    // The plain and the object-checking form of the context of a new item.
    TransactionContext PrepareTransactionContext(const std::string& name, ::Data::Variant userValue,
                                                 ResultCallback callback);
    TransactionContext PrepareTransactionContext(const ZR::Interfaces::IDatabaseObject* schemaObject,
                                                 const ZR::Interfaces::IDatabaseObject* tableObject,
                                                 ::Data::Variant userValue, ResultCallback callback,
                                                 bool requiresGeometry);

    // For tests and the kinds: the queue and the worker.
    WorkQueue& GetQueue() noexcept { return *m_queue; }
    // The indexes of tables created without rows, which the layers of write items owe here.
    const std::shared_ptr<OwedIndexes>& GetOwedIndexes() const noexcept { return m_owed; }
    const Platform::Threading::ThreadWorker& GetWorker() const noexcept { return m_worker; }

    // What a table item needs of its catalogue object, read when it is queued: the
    // object is the caller's and may be gone when the item runs.
    struct TableFacts {
        ZR::Data::Sql::TableDescriptor Info;
        std::string Failure;
    };

protected:
    // The facts of a table object, key column "id" where the table has no primary key
    // and none is required; a failure is kept for the item to report when it runs.
    static TableFacts FactsOf(const ZR::Interfaces::IDatabaseObject* tableObject, bool keyRequired = false);
    // A table whose parent is a schema of a catalogue, else "tableObject is not of table type".
    static void CheckTableUnderSchema(const ZR::Interfaces::IDatabaseObject* tableObject);

    // What a write item builds its table object from, read when it is queued: the caller's
    // rows, held, or else the facts of the table object; and the schema its context names.
    struct TransactionSource {
        Core::Ptr<::Data::Interfaces::ITable> Rows;
        TableFacts Facts;
        std::string Schema;
    };
    // Whether a write item needs the table's primary key (FactsOf); by default it does not.
    virtual bool WritesNeedKey() const { return false; }
    // Posts the kind's item that builds its table object from the source (failing first with the
    // facts' failure where there are no rows), runs action on it and the table's batch in the
    // kind's framing, and sets the context's result to success.
    virtual void PostTransaction(const ZR::Interfaces::IDatabaseObject* parent,
                                 const ZR::Interfaces::IDatabaseObject* tableObject, const TransactionSource& source,
                                 TableAction action, const TransactionContext& transaction) = 0;

    // What a read item does with the kind's table object: the item's result.
    using TableRead = std::function<::Data::Variant(DbTableBaseImpl& table)>;
    // Queues a read of a table: the object checked (CheckReadTable), the context prepared and
    // the table's facts read while queued, then the kind's item posted (PostTableRead).
    TransactionContext QueueTableRead(const ZR::Interfaces::IDatabaseObject* tableObject, ::Data::Variant userValue,
                                      ResultCallback callback, TableRead read);
    // What the object must be before anything is queued; by default CheckTableUnderSchema.
    virtual void CheckReadTable(const ZR::Interfaces::IDatabaseObject* tableObject) {
        CheckTableUnderSchema(tableObject);
    }
    // Posts the kind's item that builds its table object from the facts (failing first with
    // their failure), outside a transaction, and sets the context's result to what read returns.
    virtual void PostTableRead(const ZR::Interfaces::IDatabaseObject* tableObject, const TableFacts& facts,
                               TableRead read, const TransactionContext& transaction) = 0;

    // Creates the dispatcher of the constructing thread.
    ConnectionBaseImpl();
    // Drops every queued item without running it.
    ~ConnectionBaseImpl() override;

    // The shared worker ("AsyncDatabaseWorkerPool").
    void ObtainWorker();

    // One work item from its four inputs (see WorkQueue.h); work returns false only
    // to tell a kind with transactions to roll back. Dropped by a cancel, the item
    // reports "Task was cancelled!" through error, where success would have gone.
    WorkItem MakeWorkItem(std::function<bool()> work, std::function<void()> success,
                          std::function<void(const std::string&)> error, bool postToCaller);
    // Pushes an item with the kind's DEBUG line ("Posting new work item. ..." and its kind).
    void PostItem(const char* debugFormat, WorkItem item);

    // Queues one item whose context expects the run's task, starts the run and binds the
    // run's task to the item's context (signalling its event); the item delivers into the
    // task. A run that cannot start withdraws the item (only its own, whatever other
    // threads queued meanwhile) and throws.
    Platform::Threading::AsyncTask QueueWithBoundTask(const std::function<TransactionContext()>& queue);

    // Runs the error action, on this thread or posted to the caller's.
    void ReportError(const std::string& message, const std::function<void(const std::string&)>& action,
                     bool postToCaller);

    // Steps of a run: the connection check, the worker check, one posted run that takes
    // the items queued when it starts. The connection stays alive until its run ends. A
    // cancel before the worker takes the run up drops the items queued for it, each
    // completing its caller with "Task was cancelled!" (a task-form item's task says
    // Cancelled), and ends it cancelled; a cancel while it runs stops the running
    // statement (StatementCanceller).
    Platform::Threading::AsyncTask StartRun(bool connected);
    // Returns once no run of this connection is posted and unended, so that the caller may use
    // or close the kind's handle; on the worker it returns at once (no other run is under way
    // there). A run gives up its reference to the connection before its task completes: a
    // caller who waited for the run holds the last one, and the teardown happens on its side.
    void AwaitRuns();
    // Runs one owed index statement on the connection, in a transaction of its own, outside
    // any item; kinds without geometry indexes keep the default, which has none to run.
    virtual void BuildOwedIndex(const std::string&) {}
    // Builds the statements one after the other; one that fails (its table dropped since) is
    // logged and the others are built.
    void BuildOwedIndexes(const std::vector<std::string>& statements);
    // A kind's destructor, first: the queued work goes and what is owed is built (no run
    // holds the connection any more: a run gives up its reference before its task completes,
    // so this is the caller's last release, or the end of a run nobody else held the
    // connection for), while the kind's overrides still stand; then its session is closed.
    template <class Handle, class Close>
    void CloseAtLastRelease(GuardedHandle<Handle>& connection, Close&& close) {
        GetQueue().Clear();
        BuildOwedIndexes(GetOwedIndexes()->TakeAll());
        if (Handle held = connection.Replace(nullptr))
            close(*held);
    }
    // Stops, from any thread, the statement the server is running for this connection;
    // the run's task calls it on Cancel. Empty where no statement can be stopped so.
    virtual std::function<void()> StatementCanceller() const { return {}; }

    // The table and spatial row operations behind both interface forms: the task form
    // passes no user value and no callback, the callback form no task.
    void QueueCreateTableAsyncAbi(const ZR::Interfaces::IDatabaseObject* parent,
                                  const ::Data::Interfaces::ITable* table, Platform::Interfaces::IAsyncTask** task,
                                  const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                  Core::IErrorCode** error);
    void QueueUpdateRowsAsyncAbi(const ZR::Interfaces::IDatabaseObject* tableObject,
                                 const ::Data::Interfaces::IObjectList* list, Platform::Interfaces::IAsyncTask** task,
                                 const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                 Core::IErrorCode** error) {
        QueueListAbi(false, UpdateOperation, tableObject, list, task, userValue, callback, error);
    }
    void QueueInsertRowsAsyncAbi(const ZR::Interfaces::IDatabaseObject* tableObject,
                                 const ::Data::Interfaces::IObjectList* list, Platform::Interfaces::IAsyncTask** task,
                                 const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                 Core::IErrorCode** error) {
        QueueListAbi(false, InsertOperation, tableObject, list, task, userValue, callback, error);
    }
    void QueueDeleteRowsAsyncAbi(const ZR::Interfaces::IDatabaseObject* tableObject,
                                 const ::Data::Interfaces::IObjectList* list, Platform::Interfaces::IAsyncTask** task,
                                 const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                 Core::IErrorCode** error) {
        QueueListAbi(false, DeleteOperation, tableObject, list, task, userValue, callback, error);
    }
    void QueueUpdateSpatialRowsAsyncAbi(const ZR::Interfaces::IDatabaseObject* tableObject,
                                        const ::Data::Interfaces::IObjectList* list,
                                        Platform::Interfaces::IAsyncTask** task,
                                        const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                        Core::IErrorCode** error) {
        QueueListAbi(true, UpdateOperation, tableObject, list, task, userValue, callback, error);
    }
    void QueueInsertSpatialRowsAsyncAbi(const ZR::Interfaces::IDatabaseObject* tableObject,
                                        const ::Data::Interfaces::IObjectList* list,
                                        Platform::Interfaces::IAsyncTask** task,
                                        const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                        Core::IErrorCode** error) {
        QueueListAbi(true, InsertOperation, tableObject, list, task, userValue, callback, error);
    }
    void QueueDeleteSpatialRowsAsyncAbi(const ZR::Interfaces::IDatabaseObject* tableObject,
                                        const ::Data::Interfaces::IObjectList* list,
                                        Platform::Interfaces::IAsyncTask** task,
                                        const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                        Core::IErrorCode** error) {
        QueueListAbi(true, DeleteOperation, tableObject, list, task, userValue, callback, error);
    }
    void QueueDeleteAllRowsAsyncAbi(const ZR::Interfaces::IDatabaseObject* tableObject,
                                    Platform::Interfaces::IAsyncTask** task,
                                    const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                    Core::IErrorCode** error) {
        QueueTableAbi(DeleteAllOperation, tableObject, task, userValue, callback, error);
    }
    void QueueDropTableAsyncAbi(const ZR::Interfaces::IDatabaseObject* tableObject,
                                Platform::Interfaces::IAsyncTask** task, const ::Data::Structures::_VARIANT* userValue,
                                ResultCallback callback, Core::IErrorCode** error) {
        QueueTableAbi(DropOperation, tableObject, task, userValue, callback, error);
    }
    void QueueCreateSpatialTableAsyncAbi(const ZR::Interfaces::IDatabaseObject* parent,
                                         const ZR::Interfaces::IShapeLayer* layer,
                                         Platform::Interfaces::IAsyncTask** task,
                                         const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                         Core::IErrorCode** error);

private:
    template <class Queue>
    bool QueueWithTask(Platform::Interfaces::IAsyncTask** task, Queue&& queue);
    template <class Queue>
    bool QueueWithCallback(Queue&& queue);

    void QueueTableAbi(int operation, const ZR::Interfaces::IDatabaseObject* tableObject,
                       Platform::Interfaces::IAsyncTask** task, const ::Data::Structures::_VARIANT* userValue,
                       ResultCallback callback, Core::IErrorCode** error);
    // A row (or, spatial, shape) operation on the list, in a transaction of the table.
    void QueueListAbi(bool spatial, int operation, const ZR::Interfaces::IDatabaseObject* tableObject,
                      const ::Data::Interfaces::IObjectList* list, Platform::Interfaces::IAsyncTask** task,
                      const ::Data::Structures::_VARIANT* userValue, ResultCallback callback, Core::IErrorCode** error);
    TransactionContext QueueParameterized(const std::string& name, const char* sql, std::int32_t length,
                                          ::Data::Interfaces::IProperties* parameters, ::Data::Variant userValue,
                                          ResultCallback callback);

    // A run's reference to the connection and its count among the runs under way.
    class RunHold;
    struct Runs {
        std::mutex Mutex;
        std::condition_variable Ended;
        std::int32_t UnderWay = 0;
    };

    Platform::Threading::ThreadWorker m_worker;
    Core::Ptr<Platform::Threading::impl::ThreadDispatcher> m_dispatcher;
    Runs m_runs;
    // Shared with the cancels of posted runs, which outlive the connection.
    std::shared_ptr<WorkQueue> m_queue = std::make_shared<WorkQueue>();
    std::shared_ptr<OwedIndexes> m_owed = std::make_shared<OwedIndexes>();
};

} // namespace ZR::Database::impl

namespace ZR::Database {

// The dialect of a database kind: a new object owned by the caller. Kinds 0 and 5,
// and kinds whose dialect is not part of the deliverable, fail with "Database type
// is not supported!".
ZR::Data::Sql::SqlStatements* CreateSqlStatements(std::int32_t databaseType);

// Installs the dialect factory of a kind (each deliverable, at its setup, for the
// dialects it carries); null removes it.
using SqlStatementsFactory = ZR::Data::Sql::SqlStatements* (*)();
void RegisterSqlStatements(std::int32_t databaseType, SqlStatementsFactory factory);
// The connection behind a connection interface of another library, or null for any other (and for
// null): the one named way from another library to its implementation. A const pointer gives a
// const one.
template <class From>
auto AsConnectionBaseImpl(From* from) noexcept {
    return Core::DownCast<impl::ConnectionBaseImpl>(from);
}

} // namespace ZR::Database
