/*
 * Turns calls on the workspace interface into work on the shared store. A new data source goes
 * from the caller's property set through a clone to sealed rows and into the database; reading one
 * goes the other way, from rows to a property set. Both paths end in a DataSourceRecord that
 * shares the store, so a data source handed out keeps the store alive after its manager is gone.
 */
#include "WorkspaceManagerImpl.h"

#include "WorkspaceDataSourceImpl.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/String.h>

namespace ZR::Workspace::impl {

namespace {

void HandOutText(const std::string& text, ::Data::Interfaces::IString** out) {
    Core::CheckOutPointer(out);
    ::Data::String string(text);
    Core::Ptr<::Data::Interfaces::IString> handed = string.GetInterface();
    handed.MoveTo(out);
}

// Does not check the out pointer: both callers do so first, before they touch the database.
void HandOut(std::shared_ptr<DataSourceRecord> record, ZR::Interfaces::IWorkspaceDataSource** out) {
    Core::Ptr<WorkspaceDataSourceImpl> dataSource = Core::MakeObject<WorkspaceDataSourceImpl>(std::move(record));
    dataSource.MoveTo(out);
}

} // namespace

bool WorkspaceManagerImpl::GetName(::Data::Interfaces::IString** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        HandOutText(m_store->GetName(), out);
        return true;
    });
}

bool WorkspaceManagerImpl::GetFolder(::Data::Interfaces::IString** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        HandOutText(m_store->GetFolder(), out);
        return true;
    });
}

bool WorkspaceManagerImpl::CreateDataSource(const ::Data::Structures::_UUID* idPointer, const char* name,
                                            std::int32_t type, ::Data::Interfaces::IProperties* properties,
                                            ZR::Interfaces::IWorkspaceDataSource** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(idPointer);
        Core::CheckNotNull(name);
        Core::CheckNotNull(properties);
        Core::CheckOutPointer(out);
        const ::Data::Structures::_UUID id = *idPointer;
        // Asked here as well as in InsertDataSource, so that a read-only workspace fails before
        // the caller's set is cloned and its values are sealed.
        m_store->CheckWritable("data source " + UuidText(id));
        // The data source keeps a copy: later changes of the caller's set do not reach it.
        Core::Ptr<::Data::Interfaces::IProperties> copy;
        Core::CallChecked([&](Core::IErrorCode** e) { return properties->Clone(copy.GetAddressOf(), e); });
        if (!copy)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IProperties>());
        StoredDataSource stored;
        stored.Id = id;
        stored.Name = name;
        stored.Type = type;
        // Null for a file workspace with no secret installed. The local pointer keeps the key
        // alive while the rows are built, even if another secret is installed meanwhile.
        std::shared_ptr<const WorkspaceSecret> secret = m_store->GetSealingSecret();
        stored.Properties = PropertiesToRows(*copy, secret.get(), DataSourceRecord::SealingContext(id), KeptCells());
        // The insert comes before the hand-out: a duplicate id or a failed write throws here, and
        // the caller gets no object for something that is not stored.
        m_store->InsertDataSource(stored);
        HandOut(std::make_shared<DataSourceRecord>(m_store, stored, std::move(copy), KeptCells()), out);
        return true;
    });
}

bool WorkspaceManagerImpl::GetDataSource(const ::Data::Structures::_UUID* idPointer,
                                         ZR::Interfaces::IWorkspaceDataSource** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(idPointer);
        Core::CheckOutPointer(out);
        const ::Data::Structures::_UUID id = *idPointer;
        // Read from the database at each call, with no cache: two calls for the same id give two
        // separate records, each with its own property set and its own pending changes.
        std::optional<StoredDataSource> stored = m_store->FindDataSource(id);
        const std::string text = UuidText(id);
        if (!stored)
            throw std::runtime_error(
                Core::StringFormat("Data source %s does not exist in workspace %s!", text, m_store->Describe()));
        std::shared_ptr<const WorkspaceSecret> secret = m_store->GetSealingSecret();
        KeptCells kept;
        ::Data::Properties properties = RowsToProperties(
            stored->Properties, secret.get(), DataSourceRecord::SealingContext(id), "data source " + text, kept);
        HandOut(std::make_shared<DataSourceRecord>(m_store, *stored, properties.GetInterface(), std::move(kept)), out);
        return true;
    });
}

void WorkspaceManagerImpl::SetImmediateWrite(bool immediateWrite) { m_store->SetImmediateWrite(immediateWrite); }

void WorkspaceManagerImpl::InstallDefaultSecret(WorkspaceSecret secret) { m_store->InstallSecret(std::move(secret)); }

} // namespace ZR::Workspace::impl
