/*
 * Turns calls on the connection's binary interface into work items, queues them, and runs them in
 * order on one database worker shared by the connections. An entry point checks its arguments
 * inside an error boundary, then queues either with a callback, where the item waits for a later
 * ExecuteAsync, or with a task, where a run is started at once and bound to the item. StartRun
 * claims the queued items and posts the run; each item does its work and completes through
 * Deliver, which feeds the task or else calls the callback. A run and its cancel settle through
 * one atomic state who gets the items. Thread-local flags carry the task form and the drop to code
 * further down the call, and a counted hold keeps the connection alive while a run needs it.
 */
#include <ZR/Database/ConnectionBaseImpl.h>

#include <ZR/Database/DatabaseType.h>
#include <ZR/Database/Helpers.h>

#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Row.h>
#include <Outside/System/ThreadContext.h>
#include <Platform/AppResult.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <Platform/Threading/CancellingTask.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>

namespace ZR::Database::impl {

namespace {

constexpr const char* SourceFile = "Source/Private/Database/ConnectionBaseImpl";
constexpr const char* ClassName = "ZR::Database::impl::ConnectionBaseImpl";

// Set while a task-form operation queues its item: the item's context then expects
// the run's task (see TaskAttachment).
thread_local bool t_announceTask = false;

// Sets the flag for one block and puts the former value back on every way out, exceptions
// included, so that scopes can nest. It cannot be copied, since a second destructor would restore
// the flag at the wrong moment.
class AnnounceScope {
public:
    explicit AnnounceScope(bool announce) noexcept : m_previous(t_announceTask) { t_announceTask = announce; }
    ~AnnounceScope() { t_announceTask = m_previous; }
    AnnounceScope(const AnnounceScope&) = delete;
    AnnounceScope& operator=(const AnnounceScope&) = delete;

private:
    bool m_previous;
};

// The text a dropped item completes its caller with, as a task cancelled before it ran.
constexpr const char* DroppedText = "Task was cancelled!";

// Set while an item that a cancel dropped completes its caller.
thread_local bool t_dropping = false;

// Asked once per thread: the queue's DEBUG lines carry it for every item.
int CurrentThreadId() noexcept {
    // The id is looked up on a thread's first call and kept in that thread's own copy, so later
    // log lines cost no system call.
    thread_local const int id = static_cast<int>(ZRSystem_GetCurrentThreadId());
    return id;
}

// A DEBUG line of the queue traffic; nothing is formatted while no log receiver is installed.
void LogQueueTraffic(const char* format, int line) {
    // A relaxed load is enough, because the pointer is only compared with null here and nothing is
    // read through it.
    if (Platform::Logger::detail::g_logHook.load(std::memory_order_relaxed) == nullptr)
        return;
    // The one argument is the thread id, so each format passed in must contain exactly one %d and
    // no other placeholder.
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, ClassName, SourceFile, line, format, CurrentThreadId());
}

::Data::Variant UserValue(const ::Data::Structures::_VARIANT* userValue) {
    // A null user value becomes an empty variant, so Deliver can hand the callback the address of
    // a real variant in either case.
    return userValue != nullptr ? ::Data::Variant(userValue) : ::Data::Variant();
}

ZR::Api::Data::Filter FilterOf(ZR::Interfaces::IFilter* filter) {
    return ZR::Api::Data::Filter(Core::Ptr<ZR::Interfaces::IFilter>(filter));
}

void LogConnectionError(const std::string& text) {
    Platform::Logger::Log(Platform::Logger::LevelError, "Connection", "", 0, text.c_str());
}

// Hands the item's result to the task attached to its context, or else to the
// callback. An item that expects a task waits until the caller attaches it (or
// gives up, when its run could not start).
void Deliver(const Core::Ptr<Platform::Threading::impl::TaskContextImpl>& context, const TaskAttachment& attachment,
             const ::Data::Variant& userValue, ZR::Interfaces::ResultCallback callback) {
    // The worker may finish an item before the queueing thread has attached the run's task. Going
    // on at once would find no task, and as the task forms pass no callback, the result would be
    // lost. The event is set in QueueWithBoundTask after the task is attached.
    if (attachment.IsExpected())
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
            context->GetEvent(), Platform::Windows::Threading::ThreadHelpers::Infinite, false, false);
    // The task goes before the callback: once it has been updated from the context, the callback
    // is not called as well, so a result is delivered once.
    if (context->HasTask()) {
        context->UpdateTask();
        return;
    }
    if (callback == nullptr)
        return;
    // The callback reports its own failure through this out pointer. There is no caller left to
    // throw to at this point, so the text is only logged, and the item still counts as delivered.
    Core::Ptr<Core::IErrorCode> error;
    callback(&userValue, &context->GetResult(), error.GetAddressOf());
    if (error)
        LogConnectionError(std::string(error->GetMessage(), error->GetLength()));
}

// The list's items as T, in list order, through the borrowed cast (a foreign item fails with
// its "Desired Interface" text, an empty one with the null text); no list is an empty one.
template <class T>
std::vector<Core::Ptr<T>> ItemsOf(const ::Data::Interfaces::IObjectList* list) {
    std::vector<Core::Ptr<T>> items;
    if (list == nullptr)
        return items;
    auto* walked = const_cast<::Data::Interfaces::IObjectList*>(list);
    const std::size_t count = walked->GetCount();
    items.reserve(count);
    // An item that fails the cast throws out of the whole loop, so a caller gets either the
    // complete list or none of it. The pointers in the result hold their items independently of
    // the list.
    for (std::size_t i = 0; i < count; ++i)
        items.emplace_back(Core::PtrCast<T>(walked->GetAt(i)));
    return items;
}

// The coordinates are copied out, so the boxes do not depend on the caller's list afterwards. The
// entry points call this before they queue, so a bad box fails the call itself. A null list gives
// no boxes.
ConnectionBaseImpl::Boxes BoxesOf(const ::Data::Interfaces::IObjectList* list) {
    ConnectionBaseImpl::Boxes boxes;
    for (const Core::Ptr<ZR::Interfaces::IBoundingBox2d>& item : ItemsOf<ZR::Interfaces::IBoundingBox2d>(list)) {
        const auto* box = item->GetBox();
        if (box == nullptr)
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<ZR::Interfaces::IBoundingBox2d>());
        boxes.push_back(*box);
    }
    return boxes;
}

// The system the first shape's coordinates are in (its layer's target system, else its
// source), which an insert or update hands to the layer object: it writes them in the
// table's own system.
void SetTransformFromFirstShape(DbLayerBaseImpl* layer, const std::vector<DbLayerBaseImpl::ShapePtr>& shapes) {
    // Empty lists are turned away at queueing, but the list is held and not copied, so it can have
    // been emptied by the time the item runs. front() on an empty vector would be undefined
    // behaviour.
    if (shapes.empty())
        throw std::out_of_range("invalid vector subscript");
    // Only the first shape is asked, so all shapes of one list must share its coordinate system:
    // the rest are written as if they did.
    ZR::Interfaces::IShapeHeader* header = shapes.front()->GetShapeHeader();
    if (header == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IShapeHeader>());
    // A layer with a target system has its coordinates in that one already, so the source counts
    // only without a target. With neither, a null system is handed to the layer.
    ZR::Interfaces::ICrs* shapesCrs =
        header->GetTargetCrs() != nullptr ? header->GetTargetCrs() : header->GetSourceCrs();
    layer->SetInsertShapesCrs(Core::Ptr<ZR::Interfaces::ICrs>(shapesCrs));
}

// Takes a share in the caller's list, so it outlives the call. The items are not copied: what the
// caller adds or removes before the item runs changes what is written.
Core::Ptr<::Data::Interfaces::IObjectList> HeldList(const ::Data::Interfaces::IObjectList* list) {
    return Core::Ptr<::Data::Interfaces::IObjectList>(const_cast<::Data::Interfaces::IObjectList*>(list));
}

// A row or shape operation behind its boundary: no list or an empty one queues nothing, and
// runs nothing; otherwise queue gets the list, held (not copied) until its item ran.
template <class Queue>
void QueueListOperation(const ::Data::Interfaces::IObjectList* list, Core::IErrorCode** error, Queue&& queue) {
    Core::CallBoundaryVoid(error, [&] {
        // Returning here also skips the task handling, so the caller's task pointer is left
        // exactly as it came in, and no error is reported.
        if (list == nullptr || list->GetCount() == 0)
            return;
        queue(HeldList(list));
    });
}

// The work of a row operation on the list's rows.
ConnectionBaseImpl::TableAction RowsAction(int operation, const Core::Ptr<::Data::Interfaces::IObjectList>& held) {
    // The list is unpacked when the action runs, on the worker, and not at queueing. An item that
    // is no row therefore fails the work item and is reported through its task or callback, while
    // the queueing call has already succeeded.
    return [held, operation](DbTableBaseImpl* opened) {
        const std::vector<Core::Ptr<::Data::Interfaces::IRow>> items = ItemsOf<::Data::Interfaces::IRow>(held.GetRaw());
        const std::vector<::Data::Row> list(items.begin(), items.end());
        switch (operation) {
        case ConnectionBaseImpl::UpdateOperation:
            // An update of a list emptied since queueing fails, while an insert or delete passes
            // the empty list on to the table object.
            if (list.empty())
                throw std::out_of_range("invalid vector subscript");
            opened->UpdateRows(list);
            break;
        case ConnectionBaseImpl::InsertOperation: opened->InsertRows(list); break;
        // Every number other than update and insert ends up here. A new operation needs its own
        // case above, or it would delete the rows it was given.
        default: opened->DeleteRows(list); break;
        }
    };
}

// The work of a shape operation on the list's shapes; inserts and updates write them from the
// first shape's system.
ConnectionBaseImpl::LayerAction ShapesAction(int operation, const Core::Ptr<::Data::Interfaces::IObjectList>& held) {
    return [held, operation](DbLayerBaseImpl* opened) {
        const std::vector<DbLayerBaseImpl::ShapePtr> list = ItemsOf<ZR::Interfaces::IShapeObject>(held.GetRaw());
        switch (operation) {
        case ConnectionBaseImpl::UpdateOperation:
            // The system must be set before the write, since the layer converts from it while
            // writing. InsertMany below depends on the same order.
            SetTransformFromFirstShape(opened, list);
            opened->UpdateMany(list);
            break;
        case ConnectionBaseImpl::InsertOperation:
            SetTransformFromFirstShape(opened, list);
            opened->InsertMany(list);
            break;
        // A delete sets no coordinate system. As with rows, any number without its own case is
        // treated as a delete.
        default: opened->DeleteMany(list); break;
        }
    };
}

// Tells each item a cancel dropped of the drop, in queue order, then lets it go.
void TellDropped(std::deque<WorkItem> dropped) {
    for (WorkItem& item : dropped) {
        // The try stands inside the loop, so when one caller's completion throws, the items after
        // it still hear of their drop.
        try {
            if (item.Dropped)
                item.Dropped();
        } catch (const std::exception& e) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, ClassName, SourceFile, __LINE__, "Exception: %s",
                                        e.what());
        }
        item = WorkItem();
    }
}

// Where a posted run stands. Whichever comes first, the worker taking the run up or a
// cancel, decides whether the run takes its items or the cancel drops them.
struct RunStart {
    // A run leaves Waiting once, by a compare-and-exchange, and never leaves the state it then
    // reached. If the worker gets there first, 0 becomes 1 and the cancel finds Started; if the
    // cancel is first, 0 becomes 2 and the worker finds Withdrawn.
    enum : std::int32_t { Waiting, Started, Withdrawn };
    std::atomic<std::int32_t> State{Waiting};
    // The run's task, stored before anybody can cancel it.
    std::atomic<Platform::Interfaces::IAsyncTask*> Task{nullptr};
};

} // namespace

// Counted among the runs under way from its making on. End (the worker's as the run ends, or
// the cancel's of a run withdrawn before it started) gives up the count, then the reference,
// which may be the last: the connection's teardown then happens there, before the run's task
// completes. A run whose work is dropped unrun ends when its hold goes.
class ConnectionBaseImpl::RunHold {
public:
    explicit RunHold(ConnectionBaseImpl& connection) : m_connection(&connection) {
        std::lock_guard lock(connection.m_runs.Mutex);
        ++connection.m_runs.UnderWay;
    }
    // Calling End a second time is harmless, as the pointer has been moved out by then. A run that
    // ended normally is therefore not counted down again when its closure is destroyed.
    ~RunHold() { End(); }
    RunHold(const RunHold&) = delete;
    RunHold& operator=(const RunHold&) = delete;

    // Valid only before End: afterwards the pointer is null and this would dereference it. The
    // worker asks for it only after it has won the start, when no cancel can end the hold any
    // more.
    ConnectionBaseImpl& Connection() const noexcept { return *m_connection.GetRaw(); }

    void End() noexcept {
        // Declared outside both locked blocks, so the reference is dropped last, after the locks
        // are released and the waiters are notified. If it is the last one, the connection and the
        // mutex in it are destroyed here, which must not happen while that mutex is locked.
        Core::Ptr<ConnectionBaseImpl> held;
        {
            std::lock_guard lock(m_mutex);
            // Moving the pointer out under the lock decides which caller does the ending. When the
            // worker and a cancel arrive together, one gets the connection and the other gets null
            // and returns, so UnderWay drops by one and not by two.
            held = std::move(m_connection);
        }
        if (!held)
            return;
        {
            // The count changes under the mutex that AwaitRuns waits with. Otherwise the last run
            // could end between its check and its sleep, and the notification would be missed.
            std::lock_guard lock(held->m_runs.Mutex);
            --held->m_runs.UnderWay;
        }
        held->m_runs.Ended.notify_all();
    }

private:
    std::mutex m_mutex;
    Core::Ptr<ConnectionBaseImpl> m_connection;
};

ConnectionBaseImpl::ConnectionBaseImpl() : m_dispatcher(Platform::Threading::CreateThreadDispatcher()) {}

// Posted runs share the queue, so it may outlive the connection. It is cleared explicitly and not
// left to go with its last owner.
ConnectionBaseImpl::~ConnectionBaseImpl() { m_queue->Clear(); }

void ConnectionBaseImpl::ObtainWorker() {
    // Asked once: the manager hands out a further worker of the same name while the
    // first is busy, and every connection must share the one database worker so that
    // runs are taken one at a time.
    static const Platform::Threading::ThreadWorker worker =
        Platform::Threading::ThreadWorkerManager::GetWorker(DatabaseWorkerName);
    // A worker already set is kept. This has to run before the first StartRun, which throws when
    // it finds no worker.
    if (m_worker.IsEmpty())
        m_worker = worker;
}

// --- Contexts and items ---------------------------------------------------------------

TransactionContext ConnectionBaseImpl::PrepareTransactionContext(const std::string& name, ::Data::Variant userValue,
                                                                 ResultCallback callback) {
    // Builds what an operation needs to complete later: the context that holds its result, the
    // name, and the two closures for success and failure. Nothing is queued here, so a throw in
    // the checks before this leaves the queue untouched.
    TransactionContext transaction;
    transaction.Context = Core::MakeObject<Platform::Threading::impl::TaskContextImpl>();
    transaction.Name = ::Data::String(name);
    transaction.Attachment = std::make_shared<TaskAttachment>();
    // The flag has to be read now, on the queueing thread. It is thread-local, so the worker that
    // completes the item would see its own copy, which is false.
    if (t_announceTask)
        transaction.Attachment->Announce();
    // The closures get their own shares of the context and the attachment, so they still work when
    // the returned transaction is long gone. The attachment is shared and not copied, because a
    // later Withdraw on it must be seen by a waiting Deliver.
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    std::shared_ptr<TaskAttachment> attachment = transaction.Attachment;
    transaction.Success = [context, attachment, userValue, callback] {
        Deliver(context, *attachment, userValue, callback);
    };
    transaction.Error = [context, attachment, userValue, callback](const std::string& text) {
        // A dropped item of the task form: its run's task tells the cancel.
        if (t_dropping && (attachment->IsExpected() || context->HasTask()))
            return;
        LogConnectionError(text);
        // The failure becomes the context's result before Deliver reads it. A callback thus sees a
        // failed operation as an error code in its result variant, not as a missing call.
        context->SetResult(::Data::Variant::FromErrorCode(Core::MakeError(Core::ErrorCodeMessage, text)));
        Deliver(context, *attachment, userValue, callback);
    };
    return transaction;
}

TransactionContext ConnectionBaseImpl::PrepareTransactionContext(const ZR::Interfaces::IDatabaseObject* schemaObject,
                                                                 const ZR::Interfaces::IDatabaseObject* tableObject,
                                                                 ::Data::Variant userValue, ResultCallback callback,
                                                                 bool requiresGeometry) {
    // The name stays empty without a schema object, as for row operations. Both objects are
    // optional: a create has no table yet, and each null one skips its checks.
    std::string name;
    if (schemaObject != nullptr) {
        if (!Helpers::IsSchema(ZR::Api::Database::DatabaseObject(schemaObject)))
            throw std::runtime_error("schemaObject is not of schema type");
        name = schemaObject->GetName();
    }
    if (tableObject != nullptr) {
        if (tableObject->GetType() != ObjectKindTable)
            throw std::runtime_error("Object is not a table!");
        // Spatial operations ask for this check, so a table without geometry is refused at
        // queueing, before any statement is sent. The plain table operations pass false.
        if (requiresGeometry && !Helpers::HasGeometry(ZR::Api::Database::DatabaseObject(tableObject)))
            throw std::runtime_error("Table does not contain any geometry!");
    }
    return PrepareTransactionContext(name, std::move(userValue), callback);
}

ConnectionBaseImpl::TableFacts ConnectionBaseImpl::FactsOf(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                           bool keyRequired) {
    // Problems are written to Failure and not thrown, so the caller can queue the item and have it
    // fail there. Whoever uses the facts must look at Failure first, as the other fields may be
    // incomplete.
    TableFacts facts;
    if (tableObject == nullptr || tableObject->GetType() != ObjectKindTable) {
        facts.Failure = "Object is not a table!";
        return facts;
    }
    facts.Info.TableName = tableObject->GetName();
    const ZR::Interfaces::IDatabaseObject* parent = tableObject->GetParent();
    // A table without a parent gets an empty schema name and is not treated as a failure.
    facts.Info.SchemaName = parent != nullptr ? parent->GetName() : "";
    facts.Info.GeometryColumn = "geom";
    const ZR::Api::Database::DatabaseObject table(tableObject);
    try {
        // With a primary key column "fid", IdColumn becomes "fid". Without a key, a read falls
        // back to "id", but a write that needs the key still looks it up, and the text of what the
        // lookup throws is kept in Failure.
        if (keyRequired || Helpers::HasPrimaryKey(table))
            facts.Info.IdColumn = Helpers::GetPrimaryKeyColumn(table).GetProperty(PropertyColumnName);
        else
            facts.Info.IdColumn = "id";
    } catch (const std::exception& e) {
        facts.Failure = e.what();
    }
    return facts;
}

void ConnectionBaseImpl::CheckTableUnderSchema(const ZR::Interfaces::IDatabaseObject* tableObject) {
    // The order of the conditions matters: the null test must come first, because the two after it
    // call methods on the object.
    if (tableObject == nullptr || tableObject->GetType() != ObjectKindTable ||
        !Helpers::IsSchema(ZR::Api::Database::DatabaseObject(tableObject->GetParent())))
        throw std::runtime_error("tableObject is not of table type");
}

void ConnectionBaseImpl::ReportError(const std::string& message, const std::function<void(const std::string&)>& action,
                                     bool postToCaller) {
    if (!action)
        return;
    // Posted, the action runs later, so it and the message are copied into the closure. Otherwise
    // it runs here, before this method returns, and an exception from it reaches the caller.
    if (postToCaller) {
        m_dispatcher->PostVoid([action, message] { action(message); });
        return;
    }
    action(message);
}

// Wraps the work so that its outcome reaches exactly one of success or error, and prepares a
// second closure for the case that the item is dropped before it ran. With postToCaller the
// completions go through the dispatcher, otherwise they run on the thread that ran or dropped the
// item.
WorkItem ConnectionBaseImpl::MakeWorkItem(std::function<bool()> work, std::function<void()> success,
                                          std::function<void(const std::string&)> error, bool postToCaller) {
    // The closures hold the dispatcher and not the connection, so a waiting item does not keep the
    // connection alive, and a completion can still be posted after the connection has gone.
    Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher = m_dispatcher;
    // Dropped unrun by a cancel: the caller hears it as a failure, where completions go.
    std::function<void()> dropped = [error, postToCaller, dispatcher] {
        if (!error)
            return;
        // The flag is set inside the closure and not around the post, because it is thread-local:
        // it must be up on the thread where error runs. It is restored on both ways out, or later
        // real failures on that thread would be taken for drops.
        const auto tell = [error] {
            const bool previous = t_dropping;
            t_dropping = true;
            try {
                error(DroppedText);
            } catch (...) {
                t_dropping = previous;
                throw;
            }
            t_dropping = previous;
        };
        if (postToCaller)
            dispatcher->PostVoid(tell);
        else
            tell();
    };
    // This moves error away, so the dropped closure, which needs its own copy, has to be built
    // before it.
    std::function<void()> run = [work = std::move(work), success = std::move(success), error = std::move(error),
                                 postToCaller, dispatcher]() {
        LogQueueTraffic("Work Callback. From Thread ID [%d]", __LINE__);
        std::string failure;
        bool failed = false;
        try {
            // Work signals failure by throwing. The bool it returns is not looked at, so an item
            // that returns false completes as a success.
            if (work)
                work();
        } catch (const std::exception& e) {
            failed = true;
            failure = e.what();
        } catch (...) {
            failed = true;
            failure = "Uncaught exception";
        }
        // A failed item gets a closure that carries its text, a good one gets success as it is. A
        // missing error handler is caught inside that closure; a missing success handler leaves
        // complete empty, which the test below handles.
        const std::function<void()> complete = failed ? std::function<void()>([error, failure] {
            if (error)
                error(failure);
        })
                                                      : success;
        if (failed)
            Platform::Logger::LogRecord(Platform::Logger::LevelError, ClassName, SourceFile, __LINE__, "Exception: %s",
                                        failure.c_str());
        if (!complete)
            return;
        // This call is outside the try above, so an exception from a completion is not turned into
        // a second completion. On the worker it is caught and logged by the loop in StartRun.
        if (postToCaller)
            dispatcher->PostVoid(complete);
        else
            complete();
    };
    return WorkItem{std::move(run), std::move(dropped), std::string()};
}

// Puts the item at the end of the queue and starts nothing: it runs when a run takes it up. The
// format is filled with the thread id alone, so it needs exactly one %d.
void ConnectionBaseImpl::PostItem(const char* debugFormat, WorkItem item) {
    LogQueueTraffic(debugFormat, __LINE__);
    m_queue->Push(std::move(item));
}

void ConnectionBaseImpl::AwaitRuns() {
    // On the worker itself this would wait for the run it is part of, which could never end. That
    // happens when the last reference goes at the end of a run, so the wait is skipped there.
    if (!m_worker.IsEmpty() && m_worker->GetThreadId() == ZRSystem_GetCurrentThreadId())
        return;
    std::unique_lock lock(m_runs.Mutex);
    // The predicate is tested before the first sleep and after each wake-up, so it returns at once
    // with no run under way and ignores spurious wake-ups.
    m_runs.Ended.wait(lock, [this] { return m_runs.UnderWay == 0; });
}

// An index that fails is logged and the next is tried: of three statements with a bad second one,
// the first and third are still built. The item that follows in the run is not failed by it.
void ConnectionBaseImpl::BuildOwedIndexes(const std::vector<std::string>& statements) {
    for (const std::string& statement : statements) {
        try {
            BuildOwedIndex(statement);
        } catch (const std::exception& e) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, ClassName, SourceFile, __LINE__,
                                        "The index was not built: %s", e.what());
        }
    }
}

Platform::Threading::AsyncTask ConnectionBaseImpl::StartRun(bool connected) {
    // Fatal does not return, so an unconnected call stops here with nothing claimed or posted, and
    // the queued items stay where they are.
    if (!connected) {
        Platform::Logger::Fatal("ZR::Database::impl::ConnectionBaseImpl::ExecuteAsync", SourceFile, __LINE__,
                                "Not connected to the database!");
    }
    if (m_worker.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " +
                                 Core::TypeName<Platform::Threading::impl::ThreadWorker>());
    auto start = std::make_shared<RunStart>();
    // The claim is made before the run is posted, so the span covers what was queued up to this
    // point. A cancel withdraws by this span and so leaves alone what other calls queue
    // afterwards.
    const WorkQueue::Span span = m_queue->ClaimRun();
    // Made before posting, so that AwaitRuns also counts a run the worker has not reached yet. The
    // posted closure shares it, which keeps the connection alive until the run ends.
    auto hold = std::make_shared<RunHold>(*this);
    Platform::Threading::AsyncTask run = m_worker->PostVoid([hold, start, span, queue = m_queue] {
        // Last, after the items and their captures have gone.
        struct Ending {
            RunHold& Hold;
            ~Ending() { Hold.End(); }
        } ending{*hold};
        // The exchange needs the expected state in a variable, as it writes the state it found
        // into it when it fails. Winning it means that a later cancel can no longer drop the
        // items.
        std::int32_t waiting = RunStart::Waiting;
        if (!start->State.compare_exchange_strong(waiting, RunStart::Started)) {
            // Cancelled as the worker took it up: the run ends cancelled, and its items go
            // here too, before a later run could take them while the cancel drops them. The
            // cancel may have let the connection go already.
            start->Task.load()->SetTaskStatus(Platform::Interfaces::Cancelled);
            TellDropped(queue->Withdraw(span));
            return;
        }
        // Safe to use up to the end of this closure: the hold is ended early only by a cancel that
        // won the exchange, and this run has just won it.
        ConnectionBaseImpl* self = &hold->Connection();
        // All items are taken out in one step, so the loop walks a list of its own. What a
        // callback queues while the loop runs goes to the shared queue and waits for another run.
        std::deque<WorkItem> items = self->m_queue->TakeAll();
        for (WorkItem& item : items) {
            // Also after a cancelled run: the creates that ran keep their index.
            self->BuildOwedIndexes(self->m_owed->TakeWrittenBefore(item.RowsInto));
            // Each item has its own try, so a failure does not stop those after it. Items from
            // MakeWorkItem catch errors of their work themselves, so what arrives here from them
            // comes from their completion.
            try {
                if (item.Run)
                    item.Run();
            } catch (const std::exception& e) {
                Platform::Logger::LogRecord(Platform::Logger::LevelError, ClassName, SourceFile, __LINE__,
                                            "Exception: %s", e.what());
            } catch (...) {
                Platform::Logger::LogRecord(Platform::Logger::LevelError, ClassName, SourceFile, __LINE__,
                                            "Exception: %s", "Uncaught exception");
            }
            // Each item's captures go with it, on the worker.
            item = WorkItem();
        }
    });
    // Stored before the cancel closure below exists. Both places that load it run only once a
    // cancel has happened, so they never see the initial null. It is a plain pointer that holds no
    // reference to the task.
    start->Task.store(run.GetInterface().GetRaw());
    // Before the worker took the run up, a cancel drops its items (no later run takes
    // them; each tells its caller of the drop); after, it stops the statement the run
    // waits for.
    return Platform::Threading::impl::WithCancel(
        std::move(run), [start, span, queue = std::weak_ptr<WorkQueue>(m_queue), statement = StatementCanceller(),
                         withdrawn = std::weak_ptr<RunHold>(hold)] {
            // The closure holds the queue and the run's hold weakly, so a task a caller keeps for
            // a long time does not keep the connection alive. A lock that yields nothing means
            // that the object has gone and there is nothing left to do for it.
            std::int32_t waiting = RunStart::Waiting;
            if (start->State.compare_exchange_strong(waiting, RunStart::Withdrawn)) {
                // The task is cancelled before the dropped items hear of it, so that none
                // of them hands it a result.
                start->Task.load()->Cancel();
                if (const std::shared_ptr<WorkQueue> held = queue.lock())
                    TellDropped(held->Withdraw(span));
                // The run will do nothing with the connection: its hold ends here, not when
                // the worker gets to it.
                if (const std::shared_ptr<RunHold> run = withdrawn.lock())
                    run->End();
                return;
            }
            // The failed exchange has put the actual state into waiting. Started means that a
            // statement may be running, so it is stopped. Withdrawn means that an earlier cancel
            // did everything, so a second cancel has no effect.
            if (waiting == RunStart::Started && statement)
                statement();
        });
}

template <class Queue>
bool ConnectionBaseImpl::QueueWithTask(Platform::Interfaces::IAsyncTask** task, Queue&& queue) {
    // Without a task pointer the operation is only queued, and nothing runs until ExecuteAsync is
    // called. With one, a run is started at once.
    if (task == nullptr)
        return QueueWithCallback(std::forward<Queue>(queue));
    // Checked before queueing, so that a bad out pointer fails the call without leaving an item
    // behind that nobody could follow.
    Core::CheckOutPointer(task);
    Core::Ptr<Platform::Interfaces::IAsyncTask> handed = QueueWithBoundTask(queue).GetInterface();
    // The reference passes to the caller, who has to release it.
    handed.MoveTo(task);
    return true;
}
Platform::Threading::AsyncTask
ConnectionBaseImpl::QueueWithBoundTask(const std::function<TransactionContext()>& queue) {
    TransactionContext transaction;
    // Keeps track of the pushes made from here on, so it has to exist before queue is called. It
    // is what allows exactly this operation's items to be taken back if the run cannot start.
    WorkQueue::OwnPushes own(*m_queue);
    {
        // The scope is closed before ExecuteAsync, so only contexts prepared by this operation
        // expect a task.
        AnnounceScope announce(true);
        transaction = queue();
    }
    Platform::Threading::AsyncTask run;
    try {
        run = ExecuteAsync();
    } catch (...) {
        // The item is reported failed: it never runs later. Items other threads queued
        // meanwhile stay.
        m_queue->Withdraw(own.Places());
        // Any Deliver still waiting for this context's task has to be told that none will come, as
        // its wait has no time limit. The exception then goes on to the caller's error boundary.
        if (transaction.Attachment && transaction.Context)
            transaction.Attachment->Withdraw(*transaction.Context);
        throw;
    }
    if (transaction.Context) {
        // The order is essential: Set wakes a Deliver that waits on another thread, and it asks
        // for the task at once. Were the event set first, it could find no task and drop the
        // result, and the caller's task would never receive it.
        transaction.Context->SetTask(run.GetInterface());
        transaction.Context->GetEvent().Set();
    }
    return run;
}

template <class Queue>
bool ConnectionBaseImpl::QueueWithCallback(Queue&& queue) {
    // Announces no task, even when called while a task form further up the stack is queueing.
    // Otherwise the item would wait in Deliver for a task that is never attached.
    AnnounceScope announce(false);
    queue();
    return true;
}

// --- IConnection ----------------------------------------------------------------------

bool ConnectionBaseImpl::_abi_QueueAsync(const char* sql, std::int32_t length, Platform::Interfaces::IAsyncTask** task,
                                         Core::IErrorCode** error) {
    // Exceptions must not cross this interface, so the boundary turns them into the error out
    // pointer. The entry points that follow the same pattern may therefore simply throw when a
    // check fails.
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(sql);
        if (length < 0)
            throw std::out_of_range("invalid string position");
        const std::string text(sql, static_cast<std::size_t>(length));
        // Capturing by reference is fine here, because the closure is called before QueueWithTask
        // returns. The name is empty and the callback null: in this form the result goes to the
        // task.
        return QueueWithTask(task, [&] { return QueueAsync(std::string(), text, ::Data::Variant(), nullptr); });
    });
}

Platform::Interfaces::IAsyncTask* ConnectionBaseImpl::_abi_ExecuteAsync(Platform::Interfaces::IAsyncTask** task) {
    try {
        if (task != nullptr)
            Core::CheckOutPointer(task);
        Platform::Threading::AsyncTask run = ExecuteAsync();
        Core::Ptr<Platform::Interfaces::IAsyncTask> handed = run.GetInterface();
        // Read before MoveTo hands the reference to the caller, since handed no longer holds the
        // pointer afterwards.
        Platform::Interfaces::IAsyncTask* raw = handed.GetRaw();
        if (task != nullptr)
            handed.MoveTo(task);
        return raw;
    } catch (...) {
        // The failure is in the log ("Not connected to the database!" at FATAL).
        return nullptr;
    }
}

void ConnectionBaseImpl::_abi_QueueCreateTableAsync(const ZR::Interfaces::IDatabaseObject* parent,
                                                    const ::Data::Interfaces::ITable* table,
                                                    Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    // The task forms pass no user value and no callback, and their WithCallback partners pass no
    // task. Both end in the same Abi method, where a null task selects the callback way, so a
    // change to an operation is made there once.
    QueueCreateTableAsyncAbi(parent, table, task, nullptr, nullptr, error);
}

void ConnectionBaseImpl::_abi_QueueUpdateRowsAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                   const ::Data::Interfaces::IObjectList* rows,
                                                   const ::Data::Interfaces::IObjectList*,
                                                   Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    QueueUpdateRowsAsyncAbi(tableObject, rows, task, nullptr, nullptr, error);
}

void ConnectionBaseImpl::_abi_QueueInsertRowsAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                   const ::Data::Interfaces::IObjectList* rows,
                                                   Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    QueueInsertRowsAsyncAbi(tableObject, rows, task, nullptr, nullptr, error);
}

void ConnectionBaseImpl::_abi_QueueDeleteRowsAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                   const ::Data::Interfaces::IObjectList* rows,
                                                   Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    QueueDeleteRowsAsyncAbi(tableObject, rows, task, nullptr, nullptr, error);
}

void ConnectionBaseImpl::_abi_QueueDeleteAllRowsAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                      Platform::Interfaces::IAsyncTask** task,
                                                      Core::IErrorCode** error) {
    QueueDeleteAllRowsAsyncAbi(tableObject, task, nullptr, nullptr, error);
}

void ConnectionBaseImpl::_abi_QueueDropTableAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                  Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    QueueDropTableAsyncAbi(tableObject, task, nullptr, nullptr, error);
}

bool ConnectionBaseImpl::_abi_QueueParameterizedAsync(const char* sql, std::int32_t length,
                                                      ::Data::Interfaces::IProperties* parameters,
                                                      Platform::Interfaces::IAsyncTask** task,
                                                      Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        return QueueWithTask(task, [&] {
            // The checks on the SQL text and the parameters happen inside this call. If one
            // throws, no item has been pushed and no run is started.
            return QueueParameterized(std::string(), sql, length, parameters, ::Data::Variant(), nullptr);
        });
    });
}

bool ConnectionBaseImpl::_abi_QueueSelectAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                               ZR::Interfaces::IFilter* filter, std::uint64_t offset,
                                               std::uint64_t count, Platform::Interfaces::IAsyncTask** task,
                                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(tableObject);
        return QueueWithTask(task, [&] {
            return QueueSelectAsync(tableObject, FilterOf(filter), offset, count, ::Data::Variant(), nullptr);
        });
    });
}

bool ConnectionBaseImpl::_abi_QueueCountAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                              ZR::Interfaces::IFilter* filter, Platform::Interfaces::IAsyncTask** task,
                                              Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(tableObject);
        // The count beneath ignores its filter, so one given here is refused and not silently
        // dropped. Otherwise a filter matching 3 of 10 rows would come back as 10.
        if (filter != nullptr)
            throw std::runtime_error("Filter support is not yet implemented. Set filter to nullptr");
        return QueueWithTask(
            task, [&] { return QueueCountAsync(tableObject, ZR::Api::Data::Filter(), ::Data::Variant(), nullptr); });
    });
}

// --- IConnection1 ---------------------------------------------------------------------

void ConnectionBaseImpl::_abi_QueueCreateSpatialTableAsync(const ZR::Interfaces::IDatabaseObject* parent,
                                                           const ZR::Interfaces::IShapeLayer* layer,
                                                           Platform::Interfaces::IAsyncTask** task,
                                                           Core::IErrorCode** error) {
    QueueCreateSpatialTableAsyncAbi(parent, layer, task, nullptr, nullptr, error);
}

void ConnectionBaseImpl::_abi_QueueUpdateSpatialRowsAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                          const ::Data::Interfaces::IObjectList* shapes,
                                                          const ::Data::Interfaces::IObjectList*,
                                                          Platform::Interfaces::IAsyncTask** task,
                                                          Core::IErrorCode** error) {
    QueueUpdateSpatialRowsAsyncAbi(tableObject, shapes, task, nullptr, nullptr, error);
}

void ConnectionBaseImpl::_abi_QueueInsertSpatialRowsAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                          const ::Data::Interfaces::IObjectList* shapes,
                                                          Platform::Interfaces::IAsyncTask** task,
                                                          Core::IErrorCode** error) {
    QueueInsertSpatialRowsAsyncAbi(tableObject, shapes, task, nullptr, nullptr, error);
}

void ConnectionBaseImpl::_abi_QueueDeleteSpatialRowsAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                          const ::Data::Interfaces::IObjectList* shapes,
                                                          Platform::Interfaces::IAsyncTask** task,
                                                          Core::IErrorCode** error) {
    QueueDeleteSpatialRowsAsyncAbi(tableObject, shapes, task, nullptr, nullptr, error);
}

bool ConnectionBaseImpl::_abi_QueueSelectSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                      const ::Data::Interfaces::IObjectList* boxes,
                                                      ZR::Interfaces::ICrs* crs, ZR::Interfaces::IFilter* filter,
                                                      std::uint64_t offset, std::uint64_t count,
                                                      Platform::Interfaces::IAsyncTask** task,
                                                      Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(tableObject);
        // The boxes are read before anything is queued, so a wrong item in the list is reported
        // through error and leaves no work item behind.
        Boxes list = BoxesOf(boxes);
        return QueueWithTask(task, [&] {
            // The list may be moved out, because the closure is called exactly once, whichever way
            // QueueWithTask takes.
            return QueueSelectSpatialAsync(tableObject, std::move(list), Crs(crs), FilterOf(filter), offset, count,
                                           ::Data::Variant(), nullptr);
        });
    });
}

bool ConnectionBaseImpl::_abi_QueueCountSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                     const ::Data::Interfaces::IObjectList* boxes,
                                                     ZR::Interfaces::ICrs* crs, ZR::Interfaces::IFilter* filter,
                                                     Platform::Interfaces::IAsyncTask** task,
                                                     Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(tableObject);
        Boxes list = BoxesOf(boxes);
        return QueueWithTask(task, [&] {
            return QueueCountSpatialAsync(tableObject, std::move(list), Crs(crs), FilterOf(filter), ::Data::Variant(),
                                          nullptr);
        });
    });
}

bool ConnectionBaseImpl::_abi_GetSpatialTableMetadataAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                           Platform::Interfaces::IAsyncTask** task,
                                                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(tableObject);
        if (task != nullptr)
            Core::CheckOutPointer(task);
        // Metadata brings its own task and does not pass through QueueWithTask. It is requested
        // even when the caller gave no task pointer; the task is then let go here.
        Platform::Threading::AsyncTask metadata = GetSpatialTableMetadataAsync(tableObject);
        if (task != nullptr) {
            Core::Ptr<Platform::Interfaces::IAsyncTask> handed = metadata.GetInterface();
            handed.MoveTo(task);
        }
        return true;
    });
}

// --- IConnection2 ---------------------------------------------------------------------

bool ConnectionBaseImpl::_abi_ClearQueue() { return m_queue->Clear(); }

bool ConnectionBaseImpl::_abi_QueueAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* object, const char* sql,
                                                     std::int32_t length, const ::Data::Structures::_VARIANT* userValue,
                                                     ResultCallback callback, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(sql);
        if (length < 0)
            throw std::out_of_range("invalid string position");
        const std::string text(sql, static_cast<std::size_t>(length));
        // The object only lends its name to the transaction and is not checked for its kind.
        // Without one the name is empty.
        const std::string name = object != nullptr ? object->GetName() : "";
        return QueueWithCallback([&] { return QueueAsync(name, text, UserValue(userValue), callback); });
    });
}

void ConnectionBaseImpl::_abi_QueueCreateTableAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* parent,
                                                                const ::Data::Interfaces::ITable* table,
                                                                const ::Data::Structures::_VARIANT* userValue,
                                                                ResultCallback callback, Core::IErrorCode** error) {
    // The null task makes QueueWithTask choose the callback way, so the item waits in the queue
    // until ExecuteAsync is called.
    QueueCreateTableAsyncAbi(parent, table, nullptr, userValue, callback, error);
}

void ConnectionBaseImpl::_abi_QueueUpdateRowsAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                               const ::Data::Interfaces::IObjectList* rows,
                                                               const ::Data::Interfaces::IObjectList*,
                                                               const ::Data::Structures::_VARIANT* userValue,
                                                               ResultCallback callback, Core::IErrorCode** error) {
    QueueUpdateRowsAsyncAbi(tableObject, rows, nullptr, userValue, callback, error);
}

void ConnectionBaseImpl::_abi_QueueInsertRowsAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                               const ::Data::Interfaces::IObjectList* rows,
                                                               const ::Data::Structures::_VARIANT* userValue,
                                                               ResultCallback callback, Core::IErrorCode** error) {
    QueueInsertRowsAsyncAbi(tableObject, rows, nullptr, userValue, callback, error);
}

void ConnectionBaseImpl::_abi_QueueDeleteRowsAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                               const ::Data::Interfaces::IObjectList* rows,
                                                               const ::Data::Structures::_VARIANT* userValue,
                                                               ResultCallback callback, Core::IErrorCode** error) {
    QueueDeleteRowsAsyncAbi(tableObject, rows, nullptr, userValue, callback, error);
}

void ConnectionBaseImpl::_abi_QueueDeleteAllRowsAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                                  const ::Data::Structures::_VARIANT* userValue,
                                                                  ResultCallback callback, Core::IErrorCode** error) {
    QueueDeleteAllRowsAsyncAbi(tableObject, nullptr, userValue, callback, error);
}

void ConnectionBaseImpl::_abi_QueueDropTableAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                              const ::Data::Structures::_VARIANT* userValue,
                                                              ResultCallback callback, Core::IErrorCode** error) {
    QueueDropTableAsyncAbi(tableObject, nullptr, userValue, callback, error);
}

bool ConnectionBaseImpl::_abi_QueueParameterizedAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* object,
                                                                  const char* sql, std::int32_t length,
                                                                  ::Data::Interfaces::IProperties* parameters,
                                                                  const ::Data::Structures::_VARIANT* userValue,
                                                                  ResultCallback callback, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // A null sql or parameters pointer and a negative length are not checked here but in
        // QueueParameterized, still inside this boundary and before anything is queued.
        const std::string name = object != nullptr ? object->GetName() : "";
        return QueueWithCallback(
            [&] { return QueueParameterized(name, sql, length, parameters, UserValue(userValue), callback); });
    });
}

bool ConnectionBaseImpl::_abi_QueueSelectAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                           ZR::Interfaces::IFilter* filter, std::uint64_t offset,
                                                           std::uint64_t count,
                                                           const ::Data::Structures::_VARIANT* userValue,
                                                           ResultCallback callback, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(tableObject);
        return QueueWithCallback([&] {
            return QueueSelectAsync(tableObject, FilterOf(filter), offset, count, UserValue(userValue), callback);
        });
    });
}

bool ConnectionBaseImpl::_abi_QueueCountAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                          ZR::Interfaces::IFilter* filter,
                                                          const ::Data::Structures::_VARIANT* userValue,
                                                          ResultCallback callback, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(tableObject);
        // The same refusal as in the task form: the filter would otherwise be ignored and every
        // row counted.
        if (filter != nullptr)
            throw std::runtime_error("Filter support is not yet implemented. Set filter to nullptr");
        return QueueWithCallback(
            [&] { return QueueCountAsync(tableObject, ZR::Api::Data::Filter(), UserValue(userValue), callback); });
    });
}

void ConnectionBaseImpl::_abi_QueueCreateSpatialTableAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* parent,
                                                                       const ZR::Interfaces::IShapeLayer* layer,
                                                                       const ::Data::Structures::_VARIANT* userValue,
                                                                       ResultCallback callback,
                                                                       Core::IErrorCode** error) {
    QueueCreateSpatialTableAsyncAbi(parent, layer, nullptr, userValue, callback, error);
}

void ConnectionBaseImpl::_abi_QueueUpdateSpatialRowsAsyncWithCallback(
    const ZR::Interfaces::IDatabaseObject* tableObject, const ::Data::Interfaces::IObjectList* shapes,
    const ::Data::Interfaces::IObjectList*, const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
    Core::IErrorCode** error) {
    QueueUpdateSpatialRowsAsyncAbi(tableObject, shapes, nullptr, userValue, callback, error);
}

void ConnectionBaseImpl::_abi_QueueInsertSpatialRowsAsyncWithCallback(
    const ZR::Interfaces::IDatabaseObject* tableObject, const ::Data::Interfaces::IObjectList* shapes,
    const ::Data::Structures::_VARIANT* userValue, ResultCallback callback, Core::IErrorCode** error) {
    QueueInsertSpatialRowsAsyncAbi(tableObject, shapes, nullptr, userValue, callback, error);
}

void ConnectionBaseImpl::_abi_QueueDeleteSpatialRowsAsyncWithCallback(
    const ZR::Interfaces::IDatabaseObject* tableObject, const ::Data::Interfaces::IObjectList* shapes,
    const ::Data::Structures::_VARIANT* userValue, ResultCallback callback, Core::IErrorCode** error) {
    QueueDeleteSpatialRowsAsyncAbi(tableObject, shapes, nullptr, userValue, callback, error);
}

bool ConnectionBaseImpl::_abi_QueueSelectSpatialAsyncWithCallback(
    const ZR::Interfaces::IDatabaseObject* tableObject, const ::Data::Interfaces::IObjectList* boxes,
    ZR::Interfaces::ICrs* crs, ZR::Interfaces::IFilter* filter, std::uint64_t offset, std::uint64_t count,
    const ::Data::Structures::_VARIANT* userValue, ResultCallback callback, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(tableObject);
        // Converted outside the queueing closure, so that a bad box throws before the operation
        // has begun to queue.
        Boxes list = BoxesOf(boxes);
        return QueueWithCallback([&] {
            return QueueSelectSpatialAsync(tableObject, std::move(list), Crs(crs), FilterOf(filter), offset, count,
                                           UserValue(userValue), callback);
        });
    });
}

bool ConnectionBaseImpl::_abi_QueueCountSpatialAsyncWithCallback(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                                 const ::Data::Interfaces::IObjectList* boxes,
                                                                 ZR::Interfaces::ICrs* crs,
                                                                 ZR::Interfaces::IFilter* filter,
                                                                 const ::Data::Structures::_VARIANT* userValue,
                                                                 ResultCallback callback, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(tableObject);
        Boxes list = BoxesOf(boxes);
        return QueueWithCallback([&] {
            return QueueCountSpatialAsync(tableObject, std::move(list), Crs(crs), FilterOf(filter),
                                          UserValue(userValue), callback);
        });
    });
}

bool ConnectionBaseImpl::_abi_QueueMaxIdAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                              const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                              Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // This operation has no task form, so the callback is the only way its result can reach
        // anybody. Without one it is refused before any other check.
        if (callback == nullptr)
            throw std::runtime_error("Pointer of ZR::Interfaces::ResultCallback must not be null!");
        Core::CheckNotNull(tableObject);
        if (tableObject->GetType() != ObjectKindTable)
            throw std::runtime_error("Object is not a table!");
        // The parent is needed as well as the table, since its name goes into the statement. It
        // must be a schema, so a table that hangs directly under something else is refused.
        const ZR::Interfaces::IDatabaseObject* schema = tableObject->GetParent();
        if (schema == nullptr || schema->GetType() != ObjectKindSchema)
            throw std::runtime_error("tableObject is not of table type");
        const ZR::Api::Database::DatabaseObject table(tableObject);
        const Helpers::DatabaseInfo info = Helpers::GetDatabaseInfo(table);
        // The statement is written in the SQL of the table's own database kind. The writer is
        // owned here and freed on return, while the text it produced lives on in the queued item.
        std::unique_ptr<ZR::Data::Sql::SqlStatements> dialect(
            ZR::Database::CreateSqlStatements(static_cast<std::int32_t>(info.Type)));
        ZR::Data::Sql::TableDescriptor descriptor;
        descriptor.TableName = tableObject->GetName();
        descriptor.SchemaName = schema->GetName();
        // The column is the table's actual primary key: for "roads" in schema "public" with key
        // "fid" the descriptor holds exactly these three names. There is no fallback to "id" here,
        // unlike in FactsOf.
        descriptor.IdColumn = Helpers::GetPrimaryKeyColumn(table).GetProperty(PropertyColumnName);
        const std::string sql = dialect->SelectMaxIdSql(descriptor);
        // The item is named after the database and not after the schema or the table.
        return QueueWithCallback([&] { return QueueAsync(info.Name, sql, UserValue(userValue), callback); });
    });
}

// --- Table and spatial actions ----------------------------------------------------------

void ConnectionBaseImpl::QueueCreateTableAsyncAbi(const ZR::Interfaces::IDatabaseObject* parent,
                                                  const ::Data::Interfaces::ITable* table,
                                                  Platform::Interfaces::IAsyncTask** task,
                                                  const ::Data::Structures::_VARIANT* userValue,
                                                  ResultCallback callback, Core::IErrorCode** error) {
    Core::CallBoundaryVoid(error, [&] {
        QueueWithTask(task, [&] {
            // The table does not exist yet, so no table object is passed. The parent gives the
            // schema, and the source table is held by the item until it runs.
            return QueueTransactionAsync(parent, nullptr, table, UserValue(userValue), callback,
                                         [](DbTableBaseImpl* opened) { opened->CreateTable(); });
        });
    });
}

void ConnectionBaseImpl::QueueListAbi(bool spatial, int operation, const ZR::Interfaces::IDatabaseObject* tableObject,
                                      const ::Data::Interfaces::IObjectList* list,
                                      Platform::Interfaces::IAsyncTask** task,
                                      const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                      Core::IErrorCode** error) {
    QueueListOperation(list, error, [&](const Core::Ptr<::Data::Interfaces::IObjectList>& held) {
        // Lives outside the closure so that it still covers the push made inside QueueWithTask.
        // Only spatial inserts set it; in StartRun an item's RowsInto is what decides which owed
        // indexes are built before it.
        std::optional<WorkQueue::RowsOnly> rowsOnly;
        if (spatial && operation == InsertOperation && tableObject != nullptr) {
            const ZR::Api::Database::DatabaseObject table(tableObject);
            // The name has the form schema.table, such as "public.roads". A table without a parent
            // gives ".roads", so the dot is there in either case.
            rowsOnly.emplace((table.GetParent().IsEmpty() ? std::string() : table.GetParent().GetName()) + "." +
                             table.GetName());
        }
        QueueWithTask(task, [&] {
            // The flag picks the pair that belongs together: a layer action for shapes, or a table
            // action for rows. Neither passes a parent or a source, as the table exists and the
            // action itself holds the list.
            if (spatial)
                return QueueSpatialTransactionAsync(nullptr, tableObject, nullptr, UserValue(userValue), callback,
                                                    ShapesAction(operation, held));
            return QueueTransactionAsync(nullptr, tableObject, nullptr, UserValue(userValue), callback,
                                         RowsAction(operation, held));
        });
    });
}
void ConnectionBaseImpl::QueueTableAbi(int operation, const ZR::Interfaces::IDatabaseObject* tableObject,
                                       Platform::Interfaces::IAsyncTask** task,
                                       const ::Data::Structures::_VARIANT* userValue, ResultCallback callback,
                                       Core::IErrorCode** error) {
    Core::CallBoundaryVoid(error, [&] {
        TableAction action = [operation](DbTableBaseImpl* opened) {
            // Any number other than DropOperation empties the table, so a further operation must
            // get its own branch here before it is passed in.
            if (operation == DropOperation)
                opened->DropTable();
            else
                opened->DeleteAllRows();
        };
        QueueWithTask(task, [&] {
            // The action may be moved, as the closure is called only once, and it holds nothing
            // but the operation number. A wrong table object throws from here into the boundary.
            return QueueTransactionAsync(nullptr, tableObject, nullptr, UserValue(userValue), callback,
                                         std::move(action));
        });
    });
}

void ConnectionBaseImpl::QueueCreateSpatialTableAsyncAbi(const ZR::Interfaces::IDatabaseObject* parent,
                                                         const ZR::Interfaces::IShapeLayer* layer,
                                                         Platform::Interfaces::IAsyncTask** task,
                                                         const ::Data::Structures::_VARIANT* userValue,
                                                         ResultCallback callback, Core::IErrorCode** error) {
    Core::CallBoundaryVoid(error, [&] {
        QueueWithTask(task, [&] {
            // As with plain tables, the parent names the schema and there is no table object. The
            // layer takes the place of the source table, and the action only has to call Create on
            // the object opened for it.
            return QueueSpatialTransactionAsync(parent, nullptr, layer, UserValue(userValue), callback,
                                                [](DbLayerBaseImpl* opened) { opened->Create(); });
        });
    });
}

} // namespace ZR::Database::impl
