#pragma once

// Value types over the client of the direct database access service: statements of a
// batch, the database descriptors of its catalogue answer, and the counted client.

#include <ZR/Interfaces/IDirectDatabaseAccessServices.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Data/Properties.h>
#include <Data/Variant.h>
#include <Platform/Threading/AsyncTask.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZR::Api::Services {

// One statement of a batch: its SQL and the name of the answer table that receives its
// rows (empty when the rows are not wanted).
struct DdaStatement {
    std::string Query;
    std::string ResultName;
};

namespace detail {

[[noreturn]] inline void ThrowNull(const std::string& type) {
    throw std::runtime_error("Null pointer exception! Interface is not accessible: " + type);
}

// The item of a descriptor list as a property record.
inline Core::Ptr<::Data::Interfaces::IProperties> RecordAt(::Data::Interfaces::IObjectList& list, std::size_t index) {
    Core::IObject* item = list.GetAt(index);
    if (item == nullptr)
        ThrowNull(Core::TypeName<Core::IObject>());
    auto* record = dynamic_cast<::Data::Interfaces::IProperties*>(item);
    if (record == nullptr)
        throw std::runtime_error("Cannot cast to desired interface: Interface: " + Core::TypeName<Core::IObject>() +
                                 " Implementation: " + Core::TypeName<::Data::Interfaces::IProperties>());
    return Core::Ptr<::Data::Interfaces::IProperties>(record);
}

} // namespace detail

// A descriptor record of the catalogue answer: a property object read by name.
class DdaRecord : public ::Data::Properties {
public:
    explicit DdaRecord(Core::Ptr<::Data::Interfaces::IProperties> record) : Properties(std::move(record)) {
        if (GetInterface().IsEmpty())
            detail::ThrowNull(Core::TypeName<::Data::Interfaces::IProperties>());
    }

protected:
    std::string Text(const char* name) const { return GetValue(name).GetString(); }
    bool Flag(const char* name) const { return GetValue(name).ToBool(); }
    // The records of a list property, in list order.
    template <class Record>
    std::vector<Record> List(const char* name) const {
        std::vector<Record> records;
        const Core::Ptr<Core::IObject> object = GetValue(name).ToObject();
        if (object.IsEmpty())
            return records;
        auto* list = dynamic_cast<::Data::Interfaces::IObjectList*>(object.GetRaw());
        if (list == nullptr)
            throw std::runtime_error("Cannot cast to desired interface: Interface: " + Core::TypeName<Core::IObject>() +
                                     " Implementation: " + Core::TypeName<::Data::Interfaces::IObjectList>());
        const std::size_t count = list->GetCount();
        records.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            records.emplace_back(detail::RecordAt(*list, i));
        return records;
    }
};

class DdaColumn : public DdaRecord {
public:
    using DdaRecord::DdaRecord;
    std::string GetName() const { return Text("Name"); }
    std::string GetType() const { return Text("Type"); }
    bool IsPrimaryKey() const { return Flag("IsPrimaryKey"); }
    bool IsGeometry() const { return Flag("IsGeometry"); }
    bool IsJson() const { return Flag("IsJson"); }
};

class DdaTable : public DdaRecord {
public:
    using DdaRecord::DdaRecord;
    std::string GetName() const { return Text("Name"); }
    std::string GetSchemaName() const { return Text("SchemaName"); }
    std::vector<DdaColumn> GetColumns() const { return List<DdaColumn>("Columns"); }
};

class DdaDatabase : public DdaRecord {
public:
    using DdaRecord::DdaRecord;
    std::string GetName() const { return Text("Name"); }
    std::string GetType() const { return Text("Type"); }
    bool IsReadOnly() const { return Flag("IsReadOnly"); }
    std::vector<DdaTable> GetTables() const { return List<DdaTable>("Tables"); }

    // The records of a catalogue answer, in answer order.
    static std::vector<DdaDatabase> FromList(::Data::Interfaces::IObjectList& list) {
        std::vector<DdaDatabase> databases;
        const std::size_t count = list.GetCount();
        databases.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            databases.emplace_back(detail::RecordAt(list, i));
        return databases;
    }
};

// The counted client; a null one fails at first use.
class DirectDatabaseAccessServices {
public:
    DirectDatabaseAccessServices() = default;
    explicit DirectDatabaseAccessServices(Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices> client)
        : m_client(std::move(client)) {}

    const Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices>& GetInterface() const noexcept { return m_client; }
    bool IsEmpty() const noexcept { return m_client.IsEmpty(); }

    // One request for the whole list; the task's result is the answer image's bytes.
    Platform::Threading::AsyncTask ExecuteReadQueriesAsync(const std::string& database,
                                                           const std::vector<DdaStatement>& statements) const {
        return Batch(database, statements, true);
    }
    Platform::Threading::AsyncTask ExecuteWriteQueriesAsync(const std::string& database,
                                                            const std::vector<DdaStatement>& statements) const {
        return Batch(database, statements, false);
    }

    // One statement; the task's result is a table of its rows.
    Platform::Threading::AsyncTask QueryAsync(const std::string& database, const std::string& sql) const {
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        Core::CallChecked([&](Core::IErrorCode** error) {
            Client().QueryAsync(database.c_str(), sql.data(), sql.size(), task.GetAddressOf(), error);
        });
        return Platform::Threading::AsyncTask(std::move(task));
    }

    ZR::Interfaces::IDirectDatabaseAccessServices& Client() const {
        if (m_client.IsEmpty())
            detail::ThrowNull(Core::TypeName<ZR::Interfaces::IDirectDatabaseAccessServices>());
        return *m_client.GetRaw();
    }

private:
    Platform::Threading::AsyncTask Batch(const std::string& database, const std::vector<DdaStatement>& statements,
                                         bool read) const {
        ZR::Interfaces::IDirectDatabaseAccessServices& client = Client();
        Core::Ptr<::Data::Interfaces::IVariantPairList> pairs;
        if (!Data_CreateVariantPairList(pairs.GetAddressOf(), nullptr) || pairs.IsEmpty())
            detail::ThrowNull(Core::TypeName<::Data::Interfaces::IVariantPairList>());
        for (const DdaStatement& statement : statements) {
            const ::Data::Variant query = ::Data::Variant::FromString(statement.Query);
            const ::Data::Variant name = ::Data::Variant::FromString(statement.ResultName);
            Core::CallChecked([&](Core::IErrorCode** error) { return pairs->Add(&query, &name, error); });
        }
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        Core::CallChecked([&](Core::IErrorCode** error) {
            if (read)
                client.QueryMultipleAsync(database.c_str(), pairs.GetRaw(), task.GetAddressOf(), error);
            else
                client.ExecuteMultipleAsync(database.c_str(), pairs.GetRaw(), task.GetAddressOf(), error);
        });
        return Platform::Threading::AsyncTask(std::move(task));
    }

    Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices> m_client;
};

} // namespace ZR::Api::Services
