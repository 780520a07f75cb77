/*
 * Keeps one opened database's name, connection string and catalogue tree behind the IDatabase
 * interface, with two tag types choosing the object and connection classes of a kind. A derived
 * class supplies RefreshAsync and CreateConnection; its catalogue reader clears the old tree,
 * makes nodes with NewObject and hangs them in with AddObject or a parent's AddChild. The lookup
 * calls then read the same m_objects vector and give out borrowed pointers into it. Each node
 * points back at its database without owning it, so the nodes are detached before the tree is
 * cleared or the database ends.
 */
#pragma once

#include <ZR/Database/Internal/DatabaseObjectImpl.h>
#include <ZR/Interfaces/IConnection.h>
#include <ZR/Interfaces/IDatabase.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Table.h>
#include <Platform/Threading/AsyncTask.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ZR::Database {

// Tags that select a database kind's object class and connection class.
struct PgObject {};
struct OdbcObject {};
struct RemoteObject {};
struct SqliteObject {};
// An object tag is resolved as soon as DatabaseImpl is instantiated, since ObjectClass is a member
// type. A connection tag is looked up only in the body of _abi_CreateConnection, so its
// specialisation can stand beside a connection class defined later.
struct PgConnection {};
struct OdbcConnection {};
struct RemoteConnection {};
struct SqliteConnection {};

// The object class of an object tag.
template <class Tag>
struct ObjectClassOf;
// The primary template has no body, so a tag without a specialisation here fails to compile where
// DatabaseImpl names ObjectClass.
template <>
struct ObjectClassOf<PgObject> {
    using Type = impl::PgObjectImpl;
};
template <>
struct ObjectClassOf<OdbcObject> {
    using Type = impl::OdbcObjectImpl;
};
template <>
struct ObjectClassOf<RemoteObject> {
    using Type = impl::RemoteObjectImpl;
};
template <>
struct ObjectClassOf<SqliteObject> {
    using Type = impl::SqliteObjectImpl;
};

// The connection class of a connection tag; each kind specialises it beside its
// connection class (Type).
template <class Tag>
struct ConnectionClassOf;

namespace detail {
// The object found by a "catalog::schema::table" pattern (see DatabaseImpl::FindObject).
const ZR::Interfaces::IDatabaseObject*
FindObjectByPattern(const std::vector<const ZR::Interfaces::IDatabaseObject*>& topLevel, std::string_view pattern,
                    bool caseSensitive);
} // namespace detail

namespace impl {

// The database of one kind: name, connection string, the catalogue tree and the
// connections it creates.
template <class Object, class Connection>
class DatabaseImpl : public Core::impl::ObjectImpl<ZR::Interfaces::IDatabase> {
public:
    using ObjectClass = typename ObjectClassOf<Object>::Type;

    DatabaseImpl(std::string name, Core::Ptr<::Data::Interfaces::ISecureString> connectionString)
        : m_name(std::move(name)), m_connectionString(std::move(connectionString)) {}

    // True means that the task was handed over, not that the refresh has finished or succeeded;
    // the outcome belongs to the task. The error pointer reports what goes wrong while the task is
    // being started.
    bool _abi_RefreshAsync(Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckOutPointer(task);
            Platform::Threading::AsyncTask refresh = RefreshAsync();
            Core::Ptr<Platform::Interfaces::IAsyncTask> handed = refresh.GetInterface();
            if (handed.IsEmpty())
                throw std::runtime_error("Interface is not accessible: " +
                                         Core::TypeName<Platform::Interfaces::IAsyncTask>());
            // The local task wrapper ends with this scope, so the caller needs a reference of its
            // own, which handed gives up here.
            handed.MoveTo(task);
            return true;
        });
    }

    // The list is built in a local reference and moved out last. If one entry is empty the call
    // throws first, and the caller never receives a half-filled list.
    bool _abi_GetObjects(::Data::Interfaces::IObjectList** objects, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckOutPointer(objects);
            Core::Ptr<::Data::Interfaces::IObjectList> list = NewObjectList();
            for (const Core::Ptr<ObjectClass>& object : m_objects) {
                if (object.IsEmpty())
                    throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                             Core::TypeName<ObjectClass>());
                list->Add(object.GetRaw());
            }
            list.MoveTo(objects);
            return true;
        });
    }

    bool _abi_CreateConnection(ZR::Interfaces::IConnection** connection, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckOutPointer(connection);
            Core::Ptr<ZR::Interfaces::IConnection> created = CreateConnection();
            using ConnectionClass = typename ConnectionClassOf<Connection>::Type;
            if (created.IsEmpty())
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<ZR::Interfaces::IConnection>());
            // CreateConnection promises only the interface. The cast makes sure that the derived
            // class returned the connection class its tag names, before the reference leaves this
            // call.
            if (dynamic_cast<ConnectionClass*>(created.GetRaw()) == nullptr)
                throw std::runtime_error(
                    "Cannot cast to desired interface: Interface: " + Core::TypeName<ZR::Interfaces::IConnection>() +
                    " Implementation: " + Core::TypeName<ConnectionClass>());
            created.MoveTo(connection);
            return true;
        });
    }

    void SetName(const char* name) override { m_name = name != nullptr ? name : ""; }
    const char* GetName() const override { return m_name.c_str(); }

    ::Data::Interfaces::ISecureString* GetConnectionString() const override {
        // This getter has no error pointer and no CallBoundary, so the exception goes straight to
        // the caller.
        if (m_connectionString.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<::Data::Interfaces::ISecureString>());
        return m_connectionString.GetRaw();
    }

    const ZR::Interfaces::IDatabaseObject* _abi_FindObject(const char* pattern, bool caseSensitive,
                                                           Core::IErrorCode** error) const override {
        return Core::CallBoundary(error, [&]() -> const ZR::Interfaces::IDatabaseObject* {
            Core::CheckNotNull(pattern);
            // The search takes plain interface pointers, so the counted references are copied into
            // a borrowed list for this call. The object found still belongs to the tree.
            std::vector<const ZR::Interfaces::IDatabaseObject*> topLevel;
            topLevel.reserve(m_objects.size());
            for (const Core::Ptr<ObjectClass>& object : m_objects)
                topLevel.push_back(object.GetRaw());
            return detail::FindObjectByPattern(topLevel, pattern, caseSensitive);
        });
    }

    const ZR::Interfaces::IDatabaseObject* _abi_GetObject(std::uint64_t index,
                                                          Core::IErrorCode** error) const override {
        return Core::CallBoundary(error, [&]() -> const ZR::Interfaces::IDatabaseObject* {
            // The index is unsigned, so one comparison covers the whole range: with three objects,
            // 2 gives the last one and 3 throws.
            if (index >= m_objects.size())
                throw std::runtime_error("Database object index is out of bounds!");
            const Core::Ptr<ObjectClass>& object = m_objects[static_cast<std::size_t>(index)];
            if (object.IsEmpty())
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<ObjectClass>());
            return object.GetRaw();
        });
    }

    std::uint64_t GetObjectCount() const override { return m_objects.size(); }

    // Empties the tree, then reads the catalogue again; per kind.
    virtual Platform::Threading::AsyncTaskWithResultValue<bool> RefreshAsync() = 0;
    virtual Core::Ptr<ZR::Interfaces::IConnection> CreateConnection() = 0;

    // For the catalogue readers.
    Core::Ptr<ObjectClass> NewObject(ObjectClass* parent, std::string name, std::string displayName,
                                     std::int32_t kind) {
        // Passing the parent sets only the back pointer. The reader must still give the new object
        // to parent->AddChild, or to AddObject at the top level; otherwise nothing in the tree
        // holds it and detaching does not reach it.
        return Core::MakeObject<ObjectClass>(parent, std::move(name), std::move(displayName), kind, this);
    }
    void AddObject(Core::Ptr<ObjectClass> object) { m_objects.push_back(std::move(object)); }
    // Releases the top-level objects and empties the table index.
    void ClearObjects() {
        // Detaching has to come first, because it finds the nodes through m_objects. After the
        // clear, a node that a caller still holds could no longer be reached to drop its database
        // pointer.
        DetachObjects();
        m_objects.clear();
        m_tableIndex.clear();
    }
    std::vector<Core::Ptr<ObjectClass>>& GetObjectList() noexcept { return m_objects; }
    std::unordered_map<std::string, Core::Ptr<ObjectClass>>& GetTableIndex() noexcept { return m_tableIndex; }
    ::Data::Table& GetTablesResult() noexcept { return m_tablesResult; }
    ::Data::Table& GetColumnsResult() noexcept { return m_columnsResult; }
    const Core::Ptr<::Data::Interfaces::ISecureString>& GetConnectionStringPtr() const noexcept {
        return m_connectionString;
    }

protected:
    // Objects that callers still hold answer GetDatabase with null from here on.
    ~DatabaseImpl() override { DetachObjects(); }

    static Core::Ptr<::Data::Interfaces::IObjectList> NewObjectList() {
        Core::Ptr<::Data::Interfaces::IObjectList> list;
        // Both a failed call and a call that succeeds without giving a list end in the same
        // exception, so callers can use the result unchecked.
        if (!Data_CreateObjectList(list.GetAddressOf()) || list.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<::Data::Interfaces::IObjectList>());
        return list;
    }

private:
    void DetachObjects() noexcept {
        for (const Core::Ptr<ObjectClass>& object : m_objects)
            if (object)
                object.GetRaw()->DetachFromDatabase();
    }

    std::string m_name;
    Core::Ptr<::Data::Interfaces::ISecureString> m_connectionString;
    std::vector<Core::Ptr<ObjectClass>> m_objects;
    ::Data::Table m_tablesResult{Core::Ptr<::Data::Interfaces::ITable>()};
    ::Data::Table m_columnsResult{Core::Ptr<::Data::Interfaces::ITable>()};
    // Holds counted references of its own, so clearing m_objects alone would keep the indexed
    // nodes alive. DetachObjects does not look here: an indexed node must also hang in the tree to
    // be detached.
    std::unordered_map<std::string, Core::Ptr<ObjectClass>> m_tableIndex;
};

} // namespace impl
} // namespace ZR::Database
