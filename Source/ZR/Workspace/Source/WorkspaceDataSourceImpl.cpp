/*
 * Ties a data source and its property set to the workspace store. The data source object and the
 * property set it hands out work on one shared record, which holds the properties in memory, the
 * kept cells and the flag for unwritten changes. Reads go straight to the properties in memory.
 * Changes pass through WorkspacePropertiesImpl::Change, which applies them, adjusts the kept cells
 * and then tells the record. The record writes all rows at once if the store writes immediately,
 * and otherwise when it is destroyed.
 */
#include "WorkspaceDataSourceImpl.h"

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/String.h>

namespace ZR::Workspace::impl {

namespace {

// The out-pointer is checked before anything is created. MoveTo then passes the reference to the
// caller, who has to release it.
void HandOutText(const std::string& text, ::Data::Interfaces::IString** out) {
    Core::CheckOutPointer(out);
    ::Data::String string(text);
    Core::Ptr<::Data::Interfaces::IString> handed = string.GetInterface();
    handed.MoveTo(out);
}

} // namespace

DataSourceRecord::DataSourceRecord(std::shared_ptr<WorkspaceStore> store, const StoredDataSource& stored,
                                   Core::Ptr<::Data::Interfaces::IProperties> properties, KeptCells kept)
    : m_store(std::move(store)), m_id(stored.Id), m_name(stored.Name), m_type(stored.Type),
      m_properties(properties.Cast<::Data::Interfaces::IProperties1>()), m_kept(std::move(kept)) {}

// The last chance to write changes made while immediate writing was off, or whose write failed. An
// exception must not leave a destructor, so a failure is logged and the changes are gone.
DataSourceRecord::~DataSourceRecord() {
    if (!m_dirty)
        return;
    try {
        Write();
    } catch (const std::exception& e) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZR::Workspace::impl::DataSourceRecord", __FILE__,
                                    __LINE__, "Changes to data source %s are lost: %s", UuidText(m_id),
                                    std::string(e.what()));
    }
}

// The identifier gives each data source its own context. Cells already stored were sealed with
// exactly this text, so changing the wording would change the context they are opened with.
std::string DataSourceRecord::SealingContext(const ::Data::Structures::_UUID& id) {
    return "ZR.Workspace data source " + UuidText(id);
}

void DataSourceRecord::CheckWritable() const {
    m_store->CheckWritable("the property set of data source " + UuidText(m_id));
}

// Writes the complete set of rows, not just the changed property. The shared pointer keeps the
// secret alive until the rows are sealed.
void DataSourceRecord::Write() {
    std::shared_ptr<const WorkspaceSecret> secret = m_store->GetSealingSecret();
    std::lock_guard lock(m_mutex);
    const std::vector<StoredProperty> rows =
        PropertiesToRows(*m_properties, secret.get(), SealingContext(m_id), m_kept);
    m_store->WriteProperties(m_id, rows);
    // Reached only when the store has taken the rows. If sealing or writing throws, the flag stays
    // set and the destructor tries again.
    m_dirty = false;
}

// The flag is set before the write, so a failed write still counts as an open change.
void DataSourceRecord::Changed() {
    {
        // The lock ends with this block because Write takes the same mutex itself.
        std::lock_guard lock(m_mutex);
        m_dirty = true;
    }
    if (m_store->GetImmediateWrite())
        Write();
}

void DataSourceRecord::ForgetKept(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_kept.erase(Core::ToLower(name));
}

// Moves an unreadable cell along with its property, so that it is still written back under the new
// name.
void DataSourceRecord::RenameKept(const std::string& name, const std::string& newName) {
    std::lock_guard lock(m_mutex);
    auto found = m_kept.find(Core::ToLower(name));
    if (found == m_kept.end())
        return;
    StoredValue cell = std::move(found->second);
    // Erasing comes before inserting, so a rename that changes only the case works: "Key" to "KEY"
    // gives the key "key" twice, and erasing last would drop the cell.
    m_kept.erase(found);
    m_kept[Core::ToLower(newName)] = std::move(cell);
}

void DataSourceRecord::ForgetAllKept() {
    std::lock_guard lock(m_mutex);
    m_kept.clear();
}

// The common path of all changes. The operation reports its own failure through the error
// parameter and returns false; the kept cells and the flag then stay as they were. If the write in
// Changed throws, the change stays in memory and the record stays marked.
template <class Operation, class Bookkeeping>
bool WorkspacePropertiesImpl::Change(Core::IErrorCode** error, Operation&& operation, Bookkeeping&& bookkeeping) {
    return Core::CallBoundary(error, [&] {
        // Comes first, so that a store that may not be written stops the call before the
        // properties in memory differ from it.
        m_record->CheckWritable();
        if (!operation())
            return false;
        // Must run before Changed, which may write at once. After a property is set to null, a
        // kept cell that was not yet forgotten would be written back in place of the null.
        bookkeeping();
        m_record->Changed();
        return true;
    });
}

bool WorkspacePropertiesImpl::GetNames(::Data::Interfaces::IVariantList** names, Core::IErrorCode** error) {
    return m_record->GetProperties().GetNames(names, error);
}

bool WorkspacePropertiesImpl::SetValue(const char* name, const ::Data::Structures::_VARIANT* value,
                                       Core::IErrorCode** error) {
    return Change(
        error, [&] { return m_record->GetProperties().SetValue(name, value, error); },
        [&] { m_record->ForgetKept(name); });
}

bool WorkspacePropertiesImpl::GetValue(const char* name, ::Data::Structures::_VARIANT* value,
                                       Core::IErrorCode** error) {
    return m_record->GetProperties().GetValue(name, value, error);
}

bool WorkspacePropertiesImpl::GetRawValue(const char* name, ::Data::Structures::_VARIANT* value,
                                          Core::IErrorCode** error) {
    return m_record->GetProperties().GetRawValue(name, value, error);
}

bool WorkspacePropertiesImpl::GetDescription(const char* name, ::Data::Interfaces::IString** text,
                                             Core::IErrorCode** error) {
    return m_record->GetProperties().GetDescription(name, text, error);
}

std::int32_t WorkspacePropertiesImpl::GetValueType(const char* name, Core::IErrorCode** error) {
    return m_record->GetProperties().GetValueType(name, error);
}

bool WorkspacePropertiesImpl::GetClassType(const char* name, ::Data::Interfaces::IString** text,
                                           Core::IErrorCode** error) {
    return m_record->GetProperties().GetClassType(name, text, error);
}

bool WorkspacePropertiesImpl::GetInterfaceType(const char* name, ::Data::Interfaces::IString** text,
                                               Core::IErrorCode** error) {
    return m_record->GetProperties().GetInterfaceType(name, text, error);
}

bool WorkspacePropertiesImpl::Exists(const char* name) { return m_record->GetProperties().Exists(name); }

bool WorkspacePropertiesImpl::RegisterProperty(const char* name, const char* description, std::int32_t valueType,
                                               const char* classType, const char* interfaceType, bool isRequired,
                                               Core::IErrorCode** error) {
    return Change(
        error,
        [&] {
            return m_record->GetProperties().RegisterProperty(name, description, valueType, classType, interfaceType,
                                                              isRequired, error);
        },
        [] {});
}

// The copy is made by the inner property set, so changes to it do not pass through Change and do
// not reach the workspace.
bool WorkspacePropertiesImpl::Clone(::Data::Interfaces::IProperties** copy, Core::IErrorCode** error) {
    return m_record->GetProperties().Clone(copy, error);
}

bool WorkspacePropertiesImpl::IsRequired(const char* name, Core::IErrorCode** error) {
    return m_record->GetProperties().IsRequired(name, error);
}

bool WorkspacePropertiesImpl::SetRawValue(const char* name, const ::Data::Structures::_VARIANT* value,
                                          Core::IErrorCode** error) {
    return Change(
        error, [&] { return m_record->GetProperties().SetRawValue(name, value, error); },
        [&] { m_record->ForgetKept(name); });
}

// This method has no error parameter, so the error is collected here and logged; the caller sees
// only false.
bool WorkspacePropertiesImpl::Clear() {
    Core::Ptr<Core::IErrorCode> error;
    const bool done = Change(
        error.GetAddressOf(), [&] { return m_record->GetProperties().Clear(); }, [&] { m_record->ForgetAllKept(); });
    if (error)
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZR::Workspace::impl::WorkspacePropertiesImpl::Clear",
                                    __FILE__, __LINE__, "%s", std::string(error->GetMessage(), error->GetLength()));
    return done;
}

bool WorkspacePropertiesImpl::Rename(const char* name, const char* newName, Core::IErrorCode** error) {
    return Change(
        error, [&] { return m_record->GetProperties().Rename(name, newName, error); },
        [&] { m_record->RenameKept(name, newName); });
}

bool WorkspacePropertiesImpl::Remove(const char* name, Core::IErrorCode** error) {
    return Change(
        error, [&] { return m_record->GetProperties().Remove(name, error); }, [&] { m_record->ForgetKept(name); });
}

bool WorkspacePropertiesImpl::SetDescription(const char* name, const char* description, Core::IErrorCode** error) {
    return Change(
        error, [&] { return m_record->GetProperties().SetDescription(name, description, error); }, [] {});
}

// A kept cell belongs to the old type, and its bytes would be read by the new one, so it is
// dropped.
bool WorkspacePropertiesImpl::SetType(const char* name, std::int32_t valueType, const char* classType,
                                      const char* interfaceType, Core::IErrorCode** error) {
    return Change(
        error, [&] { return m_record->GetProperties().SetType(name, valueType, classType, interfaceType, error); },
        [&] { m_record->ForgetKept(name); });
}

// As with SetDescription, the value is not touched, so a kept cell stays and is written back with
// the changed row.
bool WorkspacePropertiesImpl::SetRequired(const char* name, bool isRequired, Core::IErrorCode** error) {
    return Change(
        error, [&] { return m_record->GetProperties().SetRequired(name, isRequired, error); }, [] {});
}

// The property set is built from the member, since the parameter has already been moved from. This
// needs m_record to be declared before m_properties in the class.
WorkspaceDataSourceImpl::WorkspaceDataSourceImpl(std::shared_ptr<DataSourceRecord> record)
    : m_record(std::move(record)), m_properties(Core::MakeObject<WorkspacePropertiesImpl>(m_record)) {}

bool WorkspaceDataSourceImpl::GetId(::Data::Structures::_UUID* id, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(id);
        *id = m_record->GetId();
        return true;
    });
}

bool WorkspaceDataSourceImpl::GetName(::Data::Interfaces::IString** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        HandOutText(m_record->GetName(), out);
        return true;
    });
}

bool WorkspaceDataSourceImpl::GetKind(std::int32_t* kind, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(kind);
        *kind = m_record->GetType();
        return true;
    });
}

bool WorkspaceDataSourceImpl::GetProperties(::Data::Interfaces::IProperties** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        // The second Ptr takes a reference of its own, and that one goes to the caller.
        // m_properties stays in place, so each call hands out the same property set.
        Core::Ptr<::Data::Interfaces::IProperties> handed(m_properties);
        handed.MoveTo(out);
        return true;
    });
}

bool WorkspaceDataSourceImpl::GetWorkspaceFolder(::Data::Interfaces::IString** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        HandOutText(m_record->GetStore().GetFolder(), out);
        return true;
    });
}

} // namespace ZR::Workspace::impl
