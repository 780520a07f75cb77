#pragma once

#include "PropertyStorage.h"
#include "WorkspaceStore.h"

#include <ZR/Interfaces/IWorkspaceManager.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IProperties1.h>

#include <memory>
#include <mutex>
#include <string>

namespace ZR::Workspace::impl {

// What a data source object and its property set share: the stored identity, the
// property set itself and the changes not yet written. The last of the two to go
// writes what is pending.
class DataSourceRecord {
public:
    DataSourceRecord(std::shared_ptr<WorkspaceStore> store, const StoredDataSource& stored,
                     Core::Ptr<::Data::Interfaces::IProperties> properties, KeptCells kept);
    ~DataSourceRecord();
    DataSourceRecord(const DataSourceRecord&) = delete;
    DataSourceRecord& operator=(const DataSourceRecord&) = delete;

    // The text that authenticates the sealed values of this data source.
    static std::string SealingContext(const ::Data::Structures::_UUID& id);

    WorkspaceStore& GetStore() const noexcept { return *m_store; }
    const ::Data::Structures::_UUID& GetId() const noexcept { return m_id; }
    const std::string& GetName() const noexcept { return m_name; }
    std::int32_t GetType() const noexcept { return m_type; }
    ::Data::Interfaces::IProperties1& GetProperties() const noexcept { return *m_properties; }

    void CheckWritable() const;
    // After a change of the property set: written at once while the workspace writes
    // immediately (a failure is thrown), else kept until release.
    void Changed();
    // Kept cells follow their property: dropped when it gets a value of its own or goes.
    void ForgetKept(const std::string& name);
    void RenameKept(const std::string& name, const std::string& newName);
    void ForgetAllKept();

private:
    void Write();

    std::shared_ptr<WorkspaceStore> m_store;
    ::Data::Structures::_UUID m_id{};
    std::string m_name;
    std::int32_t m_type = 0;
    Core::Ptr<::Data::Interfaces::IProperties1> m_properties;
    std::mutex m_mutex;
    KeptCells m_kept;
    bool m_dirty = false;
};

// The property set of a data source as its users see it: every change goes through
// the record, so that it reaches the workspace database.
class WorkspacePropertiesImpl final : public Core::impl::ObjectImpl<::Data::Interfaces::IProperties1> {
public:
    explicit WorkspacePropertiesImpl(std::shared_ptr<DataSourceRecord> record) : m_record(std::move(record)) {}

    bool GetNames(::Data::Interfaces::IVariantList** names, Core::IErrorCode** error) override;
    bool SetValue(const char* name, const ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) override;
    bool GetValue(const char* name, ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) override;
    bool GetRawValue(const char* name, ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) override;
    bool GetDescription(const char* name, ::Data::Interfaces::IString** text, Core::IErrorCode** error) override;
    std::int32_t GetValueType(const char* name, Core::IErrorCode** error) override;
    bool GetClassType(const char* name, ::Data::Interfaces::IString** text, Core::IErrorCode** error) override;
    bool GetInterfaceType(const char* name, ::Data::Interfaces::IString** text, Core::IErrorCode** error) override;
    bool Exists(const char* name) override;
    bool RegisterProperty(const char* name, const char* description, std::int32_t valueType, const char* classType,
                          const char* interfaceType, bool isRequired, Core::IErrorCode** error) override;
    bool Clone(::Data::Interfaces::IProperties** copy, Core::IErrorCode** error) override;
    bool IsRequired(const char* name, Core::IErrorCode** error) override;
    bool SetRawValue(const char* name, const ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) override;

    bool Clear() override;
    bool Rename(const char* name, const char* newName, Core::IErrorCode** error) override;
    bool Remove(const char* name, Core::IErrorCode** error) override;
    bool SetDescription(const char* name, const char* description, Core::IErrorCode** error) override;
    bool SetType(const char* name, std::int32_t valueType, const char* classType, const char* interfaceType,
                 Core::IErrorCode** error) override;
    bool SetRequired(const char* name, bool isRequired, Core::IErrorCode** error) override;

private:
    template <class Operation, class Bookkeeping>
    bool Change(Core::IErrorCode** error, Operation&& operation, Bookkeeping&& bookkeeping);

    std::shared_ptr<DataSourceRecord> m_record;
};

class WorkspaceDataSourceImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IWorkspaceDataSource> {
public:
    explicit WorkspaceDataSourceImpl(std::shared_ptr<DataSourceRecord> record);

    bool GetId(::Data::Structures::_UUID* id, Core::IErrorCode** error) override;
    bool GetName(::Data::Interfaces::IString** out, Core::IErrorCode** error) override;
    bool GetProperties(::Data::Interfaces::IProperties** out, Core::IErrorCode** error) override;
    bool GetWorkspaceFolder(::Data::Interfaces::IString** out, Core::IErrorCode** error) override;
    bool GetKind(std::int32_t* kind, Core::IErrorCode** error) override;

private:
    std::shared_ptr<DataSourceRecord> m_record;
    Core::Ptr<WorkspacePropertiesImpl> m_properties;
};

} // namespace ZR::Workspace::impl
