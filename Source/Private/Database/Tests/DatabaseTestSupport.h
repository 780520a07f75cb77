/*
 * Provides a scripted connection, a recording table and a database whose tree the tests build, so
 * that the shared queueing and catalogue code runs without real storage. Calls on
 * TestConnectionImpl become work items; ExecuteAsync starts the run, and the items note what they
 * did in the journal Steps, which the test then reads. Events let a test stop an item at a known
 * point and release it. ConnectionClassOf links the tag TestConnection to the connection class,
 * and TestDatabaseImpl builds on that link.
 */
#pragma once

#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/DatabaseType.h>
#include <ZR/Database/Internal/DatabaseImpl.h>
#include <ZR/Interfaces/IDatabaseObject.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/String.h>
#include <Data/Variant.h>
#include <Outside/System/ThreadContext.h>
#include <Platform/Logger.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <ZrTesting/LogCapture.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace DatabaseTesting {

using ZR::Database::impl::ConnectionBaseImpl;
using ZR::Database::impl::DbTableBaseImpl;
using ZR::Database::impl::TransactionContext;

using ZrTesting::LogCapture;

// Waits without a time limit, so a test whose event is not set hangs instead of failing.
inline void Wait(const Platform::Threading::AlertableEvent& event) {
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
        event, Platform::Windows::Threading::ThreadHelpers::Infinite, false, false);
}

// A database handle of the test kind; counts the live handles.
class TestHandle final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    TestHandle() { ++Live; }
    // Shared by every connection in the process. Atomic because a work item may release the last
    // reference to a handle on another thread than the one that made it.
    static inline std::atomic<int> Live{0};
    // Called by a work item to show that its handle is still a live object.
    std::string Use() const { return "handle"; }

private:
    // Private, so a test cannot put a handle on the stack or delete it; it goes away with its last
    // reference.
    ~TestHandle() override { --Live; }
};

// What the test kind's items did, in order.
struct Journal {
    // Work items write while the test may be reading. Add and Copy take the lock; direct access to
    // the members does not.
    std::mutex Mutex;
    std::vector<std::string> Entries;
    // Parallel to Entries: Threads[i] is the thread that wrote Entries[i]. Both are pushed under
    // one lock, which keeps the indexes aligned.
    std::vector<std::uint32_t> Threads;

    void Add(std::string entry) {
        std::lock_guard lock(Mutex);
        Entries.push_back(std::move(entry));
        Threads.push_back(ZRSystem_GetCurrentThreadId());
    }
    // Returns a snapshot, so a test can compare entries while items are still being added.
    std::vector<std::string> Copy() {
        std::lock_guard lock(Mutex);
        return Entries;
    }
};

// The table a transaction of the test kind opens: records the calls of the actions.
class RecordingTable final : public DbTableBaseImpl {
public:
    // Keeps a reference, so the journal has to outlive the table. PostTransaction passes the
    // connection's own Steps.
    explicit RecordingTable(Journal& journal) : m_journal(journal) {}
    void DropTable() override { m_journal.Add("DropTable"); }
    void CreateTable() override { m_journal.Add("CreateTable"); }
    void CreateSpatialIndex(const std::string&) override {}
    void CreateIndex(const std::string&) override {}
    // Records the number of rows and not their content: three rows give "UpdateRows 3".
    void UpdateRows(const std::vector<::Data::Row>& rows) override {
        m_journal.Add("UpdateRows " + std::to_string(rows.size()));
    }
    // This and the other empty overrides leave no entry, so a test cannot tell from the journal
    // that they were called.
    void UpdateRow(::Data::Row) override {}
    bool UpdateChangedRows() override { return true; }
    void InsertRows(const std::vector<::Data::Row>& rows) override {
        m_journal.Add("InsertRows " + std::to_string(rows.size()));
    }
    void InsertRow(::Data::Row) override {}
    void InsertAllRows() override {}
    void DeleteRows(const std::vector<::Data::Row>& rows) override {
        m_journal.Add("DeleteRows " + std::to_string(rows.size()));
    }
    void DeleteRow(::Data::Row) override {}
    void DeleteAllRows() override { m_journal.Add("DeleteAllRows"); }
    void Select(const ZR::Api::Data::Filter&) override {}
    void Select(std::uint64_t, std::uint64_t, const ZR::Api::Data::Filter&) override {}
    void Select(std::uint64_t, std::uint64_t) override {}
    void SelectAll() override {}
    void LoadCustom(const std::string&) override {}
    std::uint64_t Count() override { return 0; }
    void ExecuteBatch() override {}
    ::Data::Table GetTable() override { return ::Data::Table(Core::Ptr<::Data::Interfaces::ITable>()); }

private:
    ~RecordingTable() override = default;
    Journal& m_journal;
};

// A small in-memory connection kind. Its SQL is a script: "fail:<text>" throws a
// standard exception with the text, "throw" throws something else, "block" waits
// until the test releases it, anything else is recorded and becomes the result.
class TestConnectionImpl final : public ConnectionBaseImpl {
public:
    TestConnectionImpl() { ObtainWorker(); }

    // Replaces the handle. A work item that fetched the earlier one holds its own reference and
    // keeps it alive.
    void _abi_Connect() override { m_handle.Replace(Core::MakeObject<TestHandle>()); }
    // Connects at once on the calling thread and does not write a task to the out-parameter.
    void _abi_ConnectAsync(Platform::Interfaces::IAsyncTask**) override { _abi_Connect(); }
    bool _abi_IsConnected() override { return !m_handle.Get().IsEmpty(); }
    void _abi_Disconnect() override { m_handle.Replace({}); }
    // Of no kind the factories build.
    const char* GetKindName() const override { return "Test"; }

    TransactionContext QueueAsync(const std::string& name, const std::string& sql, ::Data::Variant userValue,
                                  ResultCallback callback) override {
        TransactionContext transaction = PrepareTransactionContext(name, std::move(userValue), callback);
        // Held separately so that the work item can store its result in the same context that the
        // caller gets back.
        Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
        // sql and name are copied because the item may run after the caller's strings are gone.
        // The connection is captured as a plain pointer and has to outlive the item.
        Post(
            [this, sql, context, name] {
                // Fetched once at the start. A disconnect during "block" empties the connection's
                // handle, but this reference keeps the object usable.
                const Core::Ptr<TestHandle> handle = m_handle.Get();
                // Matches only at the start of the text: "fail:no table" throws "no table".
                if (sql.rfind("fail:", 0) == 0)
                    throw std::runtime_error(sql.substr(5));
                // An int is not a std::exception, so this exercises the handling of unknown
                // exceptions.
                if (sql == "throw")
                    throw 42;
                if (sql == "block") {
                    // Set before the wait, so a test that waits for Started knows that the item is
                    // in the middle of its run and can act before it sets Unblock.
                    Started.Set();
                    Wait(Unblock);
                    // The handle of this run stays usable whatever the caller did meanwhile.
                    Steps.Add("block " + handle->Use());
                } else {
                    // With name "load" and SQL "a" the entry is "load: a"; without a name it is
                    // just "a".
                    Steps.Add(name.empty() ? sql : name + ": " + sql);
                }
                context->SetResult(::Data::Variant::FromString(sql));
                // Comes after SetResult, so whoever is woken by WorkDone finds the result in
                // place.
                if (sql == "signal")
                    WorkDone.Set();
                return true;
            },
            transaction);
        return transaction;
    }

    void PostTransaction(const ZR::Interfaces::IDatabaseObject*, const ZR::Interfaces::IDatabaseObject*,
                         const TransactionSource&, TableAction action, const TransactionContext& transaction) override {
        Post(
            [this, action] {
                // Made inside the item, on the thread that runs it. The action gets a raw pointer
                // that is valid only during the call, unless it takes a reference of its own.
                Core::Ptr<RecordingTable> table = Core::MakeObject<RecordingTable>(Steps);
                action(table.GetRaw());
                return true;
            },
            transaction);
    }

    TransactionContext QueueSelectAsync(const ZR::Interfaces::IDatabaseObject* tableObject, Filter,
                                        std::uint64_t offset, std::uint64_t count, ::Data::Variant userValue,
                                        ResultCallback callback) override {
        TransactionContext transaction =
            PrepareTransactionContext(nullptr, tableObject, std::move(userValue), callback, false);
        // Built before posting, so the item does not touch tableObject later. Table roads with
        // offset 10 and count 5 gives "select roads 10 5"; the filter leaves no trace.
        std::string entry = "select " + std::string(tableObject->GetName()) + " " + std::to_string(offset) + " " +
                            std::to_string(count);
        Post(
            [this, entry] {
                Steps.Add(entry);
                return true;
            },
            transaction);
        return transaction;
    }

    TransactionContext QueueCountAsync(const ZR::Interfaces::IDatabaseObject* tableObject, Filter,
                                       ::Data::Variant userValue, ResultCallback callback) override {
        TransactionContext transaction =
            PrepareTransactionContext(nullptr, tableObject, std::move(userValue), callback, false);
        Post(
            [this] {
                // Neither the table nor the filter is noted, so counts of different tables look
                // alike in the journal.
                Steps.Add("count");
                return true;
            },
            transaction);
        return transaction;
    }

    void PostTableRead(const ZR::Interfaces::IDatabaseObject*, const TableFacts&, TableRead,
                       const TransactionContext&) override {
        // Throws so that a test which gets here by accident fails instead of passing unnoticed.
        throw std::runtime_error("unused");
    }

    Platform::Threading::AsyncTask ExecuteAsync() override {
        if (BeforeRun)
            BeforeRun();
        // The connected state is read after BeforeRun, so a hook that connects or disconnects
        // affects this run.
        Platform::Threading::AsyncTask run = StartRun(_abi_IsConnected());
        // Lets the test hand the task over only after an item has finished its work.
        if (HoldAttachUntilWorkDone)
            Wait(WorkDone);
        return run;
    }

    Journal Steps;
    Platform::Threading::AlertableEvent Started;
    Platform::Threading::AlertableEvent Unblock;
    Platform::Threading::AlertableEvent WorkDone;
    bool HoldAttachUntilWorkDone = false;
    // Called as a run is about to start, on the thread that starts it.
    std::function<void()> BeforeRun;
    // Completion actions posted to the thread that made the connection.
    bool PostBack = false;

private:
    ~TestConnectionImpl() override = default;

    void Post(std::function<bool()> work, const TransactionContext& transaction) {
        // PostBack is read when the item is made, so a test has to set it before it queues the
        // work.
        PostItem("Posting new work item. From Thread ID [%d]",
                 MakeWorkItem(std::move(work), transaction.Success, transaction.Error, PostBack));
    }

    // Shared by the connect calls and the work items, which is why items take their own reference
    // through Get.
    ZR::Database::impl::GuardedHandle<Core::Ptr<TestHandle>> m_handle;
};

// An empty tag that carries no data; it selects the connection class through ConnectionClassOf.
struct TestConnection {};

} // namespace DatabaseTesting

// A specialization has to stand in a namespace that encloses the template's, so DatabaseTesting is
// closed for it and reopened. It also has to be known before TestDatabaseImpl uses the tag.
template <>
struct ZR::Database::ConnectionClassOf<DatabaseTesting::TestConnection> {
    using Type = DatabaseTesting::TestConnectionImpl;
};

namespace DatabaseTesting {

// A database of SQLite objects whose tree the test builds itself.
class TestDatabaseImpl final : public ZR::Database::impl::DatabaseImpl<ZR::Database::SqliteObject, TestConnection> {
public:
    using DatabaseImpl::DatabaseImpl;

    // Clears the tree without loading it again and returns a finished task, so callers see the
    // empty tree right away.
    Platform::Threading::AsyncTaskWithResultValue<bool> RefreshAsync() override {
        ClearObjects();
        return Platform::Threading::AsyncTask::FromResult(::Data::Variant(true));
    }
    Core::Ptr<ZR::Interfaces::IConnection> CreateConnection() override {
        return Core::MakeObject<TestConnectionImpl>();
    }

private:
    ~TestDatabaseImpl() override = default;
};

inline Core::Ptr<::Data::Interfaces::ISecureString> SecureText(const std::string& text) {
    ::Data::String plain(text);
    Core::Ptr<::Data::Interfaces::ISecureString> secure;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), error);
    });
    return secure;
}

// The parent's first child of that name; null without one (or without a parent).
inline const ZR::Interfaces::IDatabaseObject* ChildNamed(const ZR::Interfaces::IDatabaseObject* parent,
                                                         const std::string& name) {
    // The null test is part of the loop condition, so calls can be nested: if the inner search
    // finds nothing, the outer one returns null too.
    for (std::uint64_t i = 0; parent != nullptr && i < parent->GetChildCount(); ++i) {
        const ZR::Interfaces::IDatabaseObject* child = parent->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
        if (child != nullptr && name == child->GetName())
            return child;
    }
    return nullptr;
}

// The message of an error-code result; empty for any other result.
inline std::string ResultErrorText(const ::Data::Variant& result) {
    // The type and the object are checked before ToErrorCode is called, so other values and an
    // empty error code give empty text.
    return result.GetType() == ::Data::Structures::ValueType::ErrorCode && result.GetObject() != nullptr
               ? std::string(result.ToErrorCode().GetMessage())
               : "";
}

} // namespace DatabaseTesting
