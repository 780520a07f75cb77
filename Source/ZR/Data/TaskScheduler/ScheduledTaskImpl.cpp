#include "SealedPropertyValue.h"
#include "TaskPlan.h"
#include "TaskSchedulerImpl.h"

#include <ZR/Data/SQLite/Transaction.h>
#include <ZR/Data/Table/PropertyTable.h>

#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ObjectList.h>
#include <Data/Properties.h>
#include <Data/VariantList.h>

#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ZR::Data::impl {

namespace {

::Data::Structures::_UUID ParseUuid(const ::Data::Variant& cell) {
    std::string text = cell.ToString();
    constexpr std::string_view urn = "urn:uuid:";
    if (text.compare(0, urn.size(), urn) == 0)
        text.erase(0, urn.size());
    return ::Data::Uuid::FromString(text).GetValue();
}

// A date-time cell: a copy of the date-time, none for NULL; text is parsed as ISO 8601.
::Data::DateTime DateTimeCell(const ::Data::Variant& cell) {
    if (cell.GetType() == ::Data::Structures::ValueType::Null ||
        (cell.GetKind() == ::Data::Structures::ValueKind::Reference && cell.GetObject() == nullptr))
        return {};
    if (cell.GetType() == ::Data::Structures::ValueType::String)
        return ::Data::DateTime::FromIso8601(cell.GetString());
    return ::Data::DateTime(Core::Ptr<::Data::Interfaces::IDateTime>(cell.GetDateTime())).Clone();
}

::Data::DateTime Copy(::Data::Interfaces::IDateTime* dateTime) {
    if (dateTime == nullptr)
        return {};
    return ::Data::DateTime(Core::Ptr<::Data::Interfaces::IDateTime>(dateTime)).Clone();
}

void HandOut(const ::Data::DateTime& value, ::Data::Interfaces::IDateTime** out) {
    if (value.IsEmpty())
        return;
    Core::Ptr<::Data::Interfaces::IDateTime>(value.Clone().GetInterface()).MoveTo(out);
}

std::string TextOf(::Data::Interfaces::IProperties& properties, const std::string& name,
                   bool (::Data::Interfaces::IProperties::*getter)(const char*, ::Data::Interfaces::IString**,
                                                                   Core::IErrorCode**)) {
    Core::Ptr<::Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** e) { return (properties.*getter)(name.c_str(), text.GetAddressOf(), e); });
    return text ? std::string(text->GetUtf8(), text->GetLength()) : std::string();
}

::Data::DateTime NextPlannedRun(const ZR::Api::Data::TaskRecurrence& recurrence, const ::Data::DateTime& after) {
    ::Data::DateTime maximum(Core::Ptr<::Data::Interfaces::IDateTime>{});
    {
        Core::Ptr<::Data::Interfaces::IDateTime> created;
        Data_CreateMaximumDateTime(created.GetAddressOf());
        maximum = ::Data::DateTime(std::move(created));
    }
    TaskPlanRequest request;
    request.Pattern = recurrence.Pattern;
    request.Amount = recurrence.Amount;
    request.Repetitions = 1;
    request.BitField = recurrence.BitField;
    if (!recurrence.RangeFrom.IsEmpty())
        request.RangeStart = recurrence.RangeFrom->GetTicks();
    if (!recurrence.RangeTo.IsEmpty())
        request.RangeEnd = recurrence.RangeTo->GetTicks();
    request.WindowStart = after->GetTicks();
    request.WindowEnd = maximum->GetTicks();
    const std::vector<std::int64_t> plan = BuildTaskPlan(request);
    return plan.empty() ? maximum : ::Data::DateTime::FromFileTime(static_cast<std::uint64_t>(plan.front()));
}

// The second half of the key of secret values in the older form, read only.
constexpr std::uint8_t PropertyKeyBlock[16] = {0x5a, 0x52, 0x2e, 0x54, 0x61, 0x73, 0x6b, 0x50,
                                               0x72, 0x6f, 0x70, 0x65, 0x72, 0x74, 0x79, 0x31};

} // namespace

// ---- construction

ScheduledTaskImpl::ScheduledTaskImpl(Core::Ptr<SQLiteImpl> db, const ::Data::Row& row, const ::Data::Table& table)
    : m_db(std::move(db)) {
    m_id = TaskDb::Number(row.GetValue(std::string("ScheduledTaskId")));
    m_interfaceId = ParseUuid(row.GetValue(std::string("InterfaceId")));
    m_implementationId = ParseUuid(row.GetValue(std::string("ImplementationId")));
    m_tagId = ParseUuid(row.GetValue(std::string("TagId")));
    const auto text = [&](const char* name) {
        const ::Data::Variant cell = row.GetValue(std::string(name));
        return cell.GetType() == ::Data::Structures::ValueType::Null ? std::string() : cell.ToString();
    };
    m_name = text("Name");
    m_description = text("Description");
    m_runPeriodMinutes = static_cast<std::uint32_t>(TaskDb::Number(row.GetValue(std::string("RunPeriodMinutes"))));
    m_enabled = TaskDb::Number(row.GetValue(std::string("Enabled"))) != 0;
    ChoosePropertiesTable();
    if (TaskDb::HasColumn(table, "RecurrencePattern")) {
        const ::Data::Variant pattern = row.GetValue(std::string("RecurrencePattern"));
        const bool present =
            pattern.GetType() != ::Data::Structures::ValueType::Null &&
            !(pattern.GetKind() == ::Data::Structures::ValueKind::Reference && pattern.GetObject() == nullptr);
        if (present) {
            ZR::Api::Data::TaskRecurrence recurrence;
            recurrence.RangeTo = DateTimeCell(row.GetValue(std::string("RecurrenceRangeTo")));
            recurrence.RangeFrom = DateTimeCell(row.GetValue(std::string("RecurrenceRangeFrom")));
            recurrence.BitField =
                static_cast<std::int32_t>(TaskDb::Number(row.GetValue(std::string("RecurrenceBitField"))));
            recurrence.Repetitions =
                static_cast<std::int32_t>(TaskDb::Number(row.GetValue(std::string("RecurrenceRepetitions"))));
            recurrence.Amount =
                static_cast<std::int32_t>(TaskDb::Number(row.GetValue(std::string("RecurrenceAmount"))));
            recurrence.Pattern = static_cast<std::int32_t>(TaskDb::Number(pattern));
            m_recurrence = std::move(recurrence);
        }
    }
}

ScheduledTaskImpl::ScheduledTaskImpl(Core::Ptr<SQLiteImpl> db, const ::Data::Variant& key,
                                     const ::Data::Structures::_UUID& tagId,
                                     const ::Data::Structures::_UUID& interfaceId,
                                     const ::Data::Structures::_UUID& implementationId, std::string name,
                                     std::string description, std::uint32_t runPeriodMinutes, bool enabled)
    : m_db(std::move(db)), m_id(TaskDb::Number(key)), m_interfaceId(interfaceId), m_implementationId(implementationId),
      m_tagId(tagId), m_name(std::move(name)), m_description(std::move(description)),
      m_runPeriodMinutes(runPeriodMinutes), m_enabled(enabled) {
    ChoosePropertiesTable();
}

void ScheduledTaskImpl::ChoosePropertiesTable() {
    const bool oldOnly =
        m_db->ContainsTable("ScheduledTaskProperties") && !m_db->ContainsTable("ScheduledTaskProperties2");
    m_propertiesTable = oldOnly ? "ScheduledTaskProperties" : "ScheduledTaskProperties2";
}

// ---- identity and update

bool ScheduledTaskImpl::GetInterfaceId(::Data::Structures::_UUID* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(out);
        *out = m_interfaceId;
        return true;
    });
}

bool ScheduledTaskImpl::GetImplementationId(::Data::Structures::_UUID* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(out);
        *out = m_implementationId;
        return true;
    });
}

bool ScheduledTaskImpl::GetTagId(::Data::Structures::_UUID* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(out);
        *out = m_tagId;
        return true;
    });
}

bool ScheduledTaskImpl::Update(const char* name, const char* description, std::uint32_t runPeriodMinutes, bool enabled,
                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        std::string newName = name;
        std::string newDescription = description != nullptr ? description : "";
        auto update = TaskDb::Prepare(m_db, "UPDATE ScheduledTasks SET Name = ?, Description = ?, RunPeriodMinutes = "
                                            "?, Enabled = ?, Updated = ? WHERE ScheduledTaskId = ?");
        TaskDb::BindText(*update, 1, newName);
        TaskDb::BindText(*update, 2, newDescription);
        update->Bind(3, ::Data::Variant(runPeriodMinutes));
        update->Bind(4, ::Data::Variant(enabled));
        TaskDb::BindNow(*update, 5);
        TaskDb::BindInt64(*update, 6, m_id);
        update->Execute(nullptr, nullptr);
        // The object follows the row only once the row is written.
        m_name = std::move(newName);
        m_description = std::move(newDescription);
        m_runPeriodMinutes = runPeriodMinutes;
        m_enabled = enabled;
        return true;
    });
}

// ---- properties

::Data::Array ScheduledTaskImpl::PropertyKey() const {
    ::Data::Array key;
    key.GetInterface()->Append(&m_tagId, sizeof m_tagId);
    key.GetInterface()->Append(PropertyKeyBlock, sizeof PropertyKeyBlock);
    return key;
}

std::string ScheduledTaskImpl::SecretContext(const std::string& name) const {
    return "ScheduledTask:" + std::to_string(m_id) + ":" + name;
}

bool ScheduledTaskImpl::SetProperties(::Data::Interfaces::IProperties* properties, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(properties);
        auto transaction = ZR::Data::SQLite::BeginTransaction(m_db);
        try {
            auto remove = TaskDb::Prepare(m_db, "DELETE FROM ScheduledTaskProperties2 WHERE ScheduledTaskId = ?");
            TaskDb::BindInt64(*remove, 1, m_id);
            remove->Execute(nullptr, nullptr);
            const ::Data::Array key = PropertyKey();
            std::optional<Platform::Secrets::SecretKey> secret;
            struct Pending {
                ::Data::Variant ParentId;
                Core::Ptr<::Data::Interfaces::IProperties> Set;
                // The sets enclosing this one, to refuse a set that contains itself.
                std::vector<::Data::Interfaces::IProperties*> Path;
            };
            std::vector<Pending> stack{{::Data::Variant(), Core::Ptr<::Data::Interfaces::IProperties>(properties), {}}};
            while (!stack.empty()) {
                Pending pending = std::move(stack.back());
                stack.pop_back();
                pending.Path.push_back(pending.Set.GetRaw());
                ::Data::Interfaces::IProperties& set = *pending.Set;
                for (const std::string& name : ::Data::Properties(pending.Set).GetNames()) {
                    auto insert = TaskDb::Prepare(
                        m_db, "INSERT INTO ScheduledTaskProperties2 (ScheduledTaskPropertiesParentId, "
                              "ScheduledTaskId, PropertyName, PropertyDescription, PropertyValueType, "
                              "PropertyInterfaceType, PropertyClassType, PropertyValue, IsRequired, Updated) VALUES "
                              "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING ScheduledTaskPropertiesId");
                    insert->Bind(1, pending.ParentId);
                    TaskDb::BindInt64(*insert, 2, m_id);
                    TaskDb::BindText(*insert, 3, name);
                    TaskDb::BindText(*insert, 4, TextOf(set, name, &::Data::Interfaces::IProperties::GetDescription));
                    const std::int32_t valueType =
                        Core::CallChecked([&](Core::IErrorCode** e) { return set.GetValueType(name.c_str(), e); });
                    insert->Bind(5, ::Data::Variant(valueType));
                    TaskDb::BindText(*insert, 6, TextOf(set, name, &::Data::Interfaces::IProperties::GetInterfaceType));
                    TaskDb::BindText(*insert, 7, TextOf(set, name, &::Data::Interfaces::IProperties::GetClassType));
                    const ::Data::Variant value = ::Data::Properties(pending.Set).GetValue(name);
                    Core::Ptr<::Data::Interfaces::IProperties> nested;
                    if (value.GetKind() == ::Data::Structures::ValueKind::Reference && value.GetObject() != nullptr)
                        nested = Core::Ptr<::Data::Interfaces::IProperties>(
                            dynamic_cast<::Data::Interfaces::IProperties*>(value.GetObject()));
                    if (nested) {
                        for (auto* enclosing : pending.Path)
                            if (enclosing == nested.GetRaw())
                                throw std::runtime_error("Property " + name + " contains its own property set");
                        insert->Bind(8, ::Data::Variant());
                    } else if (auto* secure = value.GetKind() == ::Data::Structures::ValueKind::Reference
                                                  ? dynamic_cast<::Data::Interfaces::ISecureString*>(value.GetObject())
                                                  : nullptr) {
                        // Secret texts are sealed under the installation's secret, never
                        // under a key made of what is stored beside them.
                        if (!secret)
                            secret.emplace(Platform::Secrets::LoadOrCreateInstallationSecret());
                        insert->Bind(8, ::Data::Variant(
                                            SealPropertyValue(*secret, *secure, SecretContext(name)).GetInterface()));
                    } else {
                        const ::Data::Array blob = VariantToBlob(value, key);
                        insert->Bind(8, blob.GetInterface() ? ::Data::Variant(blob.GetInterface()) : ::Data::Variant());
                    }
                    const bool required =
                        Core::CallChecked([&](Core::IErrorCode** e) { return set.IsRequired(name.c_str(), e); });
                    insert->Bind(9, ::Data::Variant(required));
                    TaskDb::BindNow(*insert, 10);
                    const ::Data::Table result = insert->Execute2();
                    if (nested)
                        stack.push_back({result.GetFirstRow().GetValueAt(0), nested, pending.Path});
                }
            }
        } catch (...) {
            transaction->SetCommit(false);
            throw;
        }
        transaction->End();
        return true;
    });
}

bool ScheduledTaskImpl::GetProperties(::Data::Interfaces::IProperties** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        auto query = TaskDb::Prepare(m_db, "SELECT * FROM " + m_propertiesTable + " WHERE ScheduledTaskId = ?");
        TaskDb::BindInt64(*query, 1, m_id);
        const ::Data::Table table = query->Execute2();
        const bool hasParent = TaskDb::HasColumn(table, "ScheduledTaskPropertiesParentId");
        const bool hasId = TaskDb::HasColumn(table, "ScheduledTaskPropertiesId");
        const ::Data::Array key = PropertyKey();

        // Rows by the key of the row that holds them (0 for the top level).
        std::map<std::int64_t, std::vector<::Data::Row>> children;
        std::vector<::Data::Row> holders;
        for (const auto& raw : table.GetRows()) {
            const ::Data::Row row(raw);
            const std::int64_t parent =
                hasParent ? TaskDb::Number(row.GetValue(std::string("ScheduledTaskPropertiesParentId"))) : 0;
            children[parent].push_back(row);
            if (hasId &&
                row.GetValue(std::string("PropertyInterfaceType")).ToString().find("IProperties") != std::string::npos)
                holders.push_back(row);
        }
        // Sealed secret texts open under the installation's secret; a missing or unsafe
        // key file fails the read.
        std::optional<Platform::Secrets::SecretKey> secret;
        const SecretCellReader readSecret = [&](const ::Data::Array& cell,
                                                const std::string& name) -> std::optional<::Data::Variant> {
            if (!IsSealedPropertyValue(cell))
                return std::nullopt;
            if (!secret)
                secret.emplace(Platform::Secrets::LoadInstallationSecret());
            return ::Data::Variant::FromObject(
                Core::Ptr<Core::IObject>(OpenPropertyValue(*secret, cell, SecretContext(name))));
        };
        std::map<std::int64_t, ::Data::Properties> sets;
        sets.emplace(0, TableToProperties(children[0], key, readSecret));
        for (const ::Data::Row& holder : holders) {
            const std::int64_t id = TaskDb::Number(holder.GetValue(std::string("ScheduledTaskPropertiesId")));
            sets.emplace(id, TableToProperties(children[id], key, readSecret));
        }
        // Attach every nested set to the set of its holder row, at every depth; a
        // holder whose parent row is missing is left unattached.
        for (const ::Data::Row& holder : holders) {
            const std::int64_t id = TaskDb::Number(holder.GetValue(std::string("ScheduledTaskPropertiesId")));
            const std::int64_t parent =
                hasParent ? TaskDb::Number(holder.GetValue(std::string("ScheduledTaskPropertiesParentId"))) : 0;
            const auto target = sets.find(parent);
            if (target == sets.end() || id == parent)
                continue;
            target->second.SetValue(holder.GetValue(std::string("PropertyName")).ToString(),
                                    ::Data::Variant(sets.at(id).GetInterface()));
        }
        Core::Ptr<::Data::Interfaces::IProperties>(sets.at(0).GetInterface()).MoveTo(out);
        return true;
    });
}

// ---- execution results

::Data::Table ScheduledTaskImpl::QueryLastResult() {
    // Runs that end in the same instant are told apart by the order they were stored in.
    auto query = TaskDb::Prepare(m_db,
                                 "SELECT * FROM ScheduledTaskExecutionResults WHERE ScheduledTaskId = ? ORDER BY "
                                 "EndTime desc, ScheduledTaskExecutionResultId desc LIMIT 1",
                                 true);
    TaskDb::BindInt64(*query, 1, m_id);
    return query->Execute2();
}

bool ScheduledTaskImpl::AddExecutionResult(::Data::Interfaces::IDateTime* start, ::Data::Interfaces::IDateTime* end,
                                           Core::IErrorCode* runError,
                                           ZR::Interfaces::IScheduledTaskExecutionResult** out,
                                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(start);
        Core::CheckNotNull(end);
        Core::CheckOutPointer(out);
        ::Data::DateTime next = Copy(end);
        if (m_recurrence) {
            // A real-time task is next due at its recurrence's first run after this
            // one ends; never again when there is none.
            next = NextPlannedRun(*m_recurrence, next);
        } else if (runError != nullptr) {
            next->AddMinutes(static_cast<double>(std::min<std::uint32_t>(m_runPeriodMinutes, 60)));
        } else {
            next->AddMinutes(static_cast<double>(m_runPeriodMinutes));
        }
        auto insert = TaskDb::Prepare(m_db, "INSERT INTO ScheduledTaskExecutionResults (ScheduledTaskId, StartTime, "
                                            "EndTime, NextScheduledRun, ErrorCode, ErrorMessage, Archived, Inserted) "
                                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        TaskDb::BindInt64(*insert, 1, m_id);
        TaskDb::BindDateTime(*insert, 2, Copy(start));
        TaskDb::BindDateTime(*insert, 3, Copy(end));
        TaskDb::BindDateTime(*insert, 4, next);
        insert->Bind(5, ::Data::Variant(runError != nullptr ? runError->GetCode() : 0));
        if (runError != nullptr && runError->GetMessage() != nullptr)
            TaskDb::BindText(*insert, 6, std::string(runError->GetMessage(), runError->GetLength()));
        else
            insert->Bind(6, ::Data::Variant());
        TaskDb::BindInt64(*insert, 7, 0);
        TaskDb::BindNow(*insert, 8);
        insert->Execute(nullptr, nullptr);
        return GetLastExecutionResult(out, error);
    });
}

bool ScheduledTaskImpl::GetLastExecutionResult(ZR::Interfaces::IScheduledTaskExecutionResult** out,
                                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        const ::Data::Table table = QueryLastResult();
        if (table.GetRows().empty())
            return true;
        Core::Ptr<ZR::Interfaces::IScheduledTaskExecutionResult>(
            Core::MakeObject<ScheduledTaskExecutionResultImpl>(table.GetFirstRow()))
            .MoveTo(out);
        return true;
    });
}

bool ScheduledTaskImpl::GetExecutionResults(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        auto query =
            TaskDb::Prepare(m_db,
                            "SELECT * FROM ScheduledTaskExecutionResults WHERE ScheduledTaskId = ? ORDER BY EndTime, "
                            "ScheduledTaskExecutionResultId",
                            true);
        TaskDb::BindInt64(*query, 1, m_id);
        const ::Data::Table table = query->Execute2();
        ::Data::ObjectList list;
        for (const auto& row : table.GetRows()) {
            auto record = Core::MakeObject<ScheduledTaskExecutionResultImpl>(::Data::Row(row));
            list.GetInterface()->Add(static_cast<ZR::Interfaces::IScheduledTaskExecutionResult*>(record.GetRaw()));
        }
        Core::Ptr<::Data::Interfaces::IObjectList>(list.GetInterface()).MoveTo(out);
        return true;
    });
}

bool ScheduledTaskImpl::DeleteExecutionResults(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        auto remove = TaskDb::Prepare(m_db, "DELETE FROM ScheduledTaskExecutionResults WHERE ScheduledTaskId = ?");
        TaskDb::BindInt64(*remove, 1, m_id);
        remove->Execute(nullptr, nullptr);
        return true;
    });
}

bool ScheduledTaskImpl::UpdateNextScheduledRun(::Data::Interfaces::IDateTime* next, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(next);
        const ::Data::Table table = QueryLastResult();
        if (table.GetRows().empty())
            return true;
        auto update = TaskDb::Prepare(m_db, "UPDATE ScheduledTaskExecutionResults SET NextScheduledRun = ? WHERE "
                                            "ScheduledTaskExecutionResultId = ? AND ScheduledTaskId = ?");
        TaskDb::BindDateTime(*update, 1, Copy(next));
        update->Bind(2, table.GetFirstRow().GetValue(std::string("ScheduledTaskExecutionResultId")));
        TaskDb::BindInt64(*update, 3, m_id);
        update->Execute(nullptr, nullptr);
        return true;
    });
}

// ---- recurrence

bool ScheduledTaskImpl::SetRecurrence(std::int32_t pattern, std::int32_t amount, std::int32_t repetitions,
                                      std::int32_t bitField, ::Data::Interfaces::IDateTime* rangeFrom,
                                      ::Data::Interfaces::IDateTime* rangeTo, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        auto insert = TaskDb::Prepare(
            m_db, "INSERT OR REPLACE INTO RealTimeTasks (ScheduledTaskId, RecurrencePattern, RecurrenceAmount, "
                  "RecurrenceRepetitions, RecurrenceBitField, RecurrenceRangeFrom, RecurrenceRangeTo, Inserted, "
                  "Updated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        ZR::Api::Data::TaskRecurrence recurrence{pattern,  amount,          repetitions,
                                                 bitField, Copy(rangeFrom), Copy(rangeTo)};
        TaskDb::BindInt64(*insert, 1, m_id);
        insert->Bind(2, ::Data::Variant(pattern));
        insert->Bind(3, ::Data::Variant(amount));
        insert->Bind(4, ::Data::Variant(repetitions));
        insert->Bind(5, ::Data::Variant(bitField));
        TaskDb::BindDateTime(*insert, 6, recurrence.RangeFrom);
        TaskDb::BindDateTime(*insert, 7, recurrence.RangeTo);
        TaskDb::BindNow(*insert, 8);
        TaskDb::BindNow(*insert, 9);
        insert->Execute(nullptr, nullptr);
        m_recurrence = std::move(recurrence);
        return true;
    });
}

bool ScheduledTaskImpl::GetRecurrence(int* pattern, int* amount, int* repetitions, int* bitField,
                                      ::Data::Interfaces::IDateTime** rangeFrom,
                                      ::Data::Interfaces::IDateTime** rangeTo, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(pattern);
        Core::CheckNotNull(amount);
        Core::CheckNotNull(repetitions);
        Core::CheckNotNull(bitField);
        Core::CheckOutPointer(rangeFrom);
        Core::CheckOutPointer(rangeTo);
        if (!m_recurrence)
            throw std::runtime_error("Object is null: " + Core::TypeName<ZR::Api::Data::TaskRecurrence>());
        *pattern = m_recurrence->Pattern;
        *amount = m_recurrence->Amount;
        *repetitions = m_recurrence->Repetitions;
        *bitField = m_recurrence->BitField;
        HandOut(m_recurrence->RangeFrom, rangeFrom);
        HandOut(m_recurrence->RangeTo, rangeTo);
        return true;
    });
}

bool ScheduledTaskImpl::RemoveRecurrence(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        auto remove = TaskDb::Prepare(m_db, "DELETE FROM RealTimeTasks WHERE ScheduledTaskId = ?");
        TaskDb::BindInt64(*remove, 1, m_id);
        remove->Execute(nullptr, nullptr);
        m_recurrence.reset();
        return true;
    });
}

// ---- execution result record

ScheduledTaskExecutionResultImpl::ScheduledTaskExecutionResultImpl(const ::Data::Row& row) {
    m_taskId = TaskDb::Number(row.GetValue(std::string("ScheduledTaskId")));
    m_resultId = TaskDb::Number(row.GetValue(std::string("ScheduledTaskExecutionResultId")));
    m_start = DateTimeCell(row.GetValue(std::string("StartTime")));
    m_end = DateTimeCell(row.GetValue(std::string("EndTime")));
    m_archived = static_cast<std::int32_t>(TaskDb::Number(row.GetValue(std::string("Archived"))));
    m_next = DateTimeCell(row.GetValue(std::string("NextScheduledRun")));
    m_inserted = DateTimeCell(row.GetValue(std::string("Inserted")));
    const ::Data::Variant messageCell = row.GetValue(std::string("ErrorMessage"));
    const bool hasMessage = messageCell.GetType() != ::Data::Structures::ValueType::Null;
    const auto code = static_cast<std::int32_t>(TaskDb::Number(row.GetValue(std::string("ErrorCode"))));
    // A run failed when it left a code or a message.
    if (code != 0 || hasMessage)
        m_error =
            Core::MakeObject<Core::impl::ErrorCodeImpl>(code, hasMessage ? messageCell.ToString() : std::string());
}

namespace {
bool CopyOut(const ::Data::DateTime& value, ::Data::Interfaces::IDateTime** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<::Data::Interfaces::IDateTime>(
            ::Data::DateTime(Core::Ptr<::Data::Interfaces::IDateTime>(value.GetInterface().operator->()))
                .Clone()
                .GetInterface())
            .MoveTo(out);
        return true;
    });
}
} // namespace

bool ScheduledTaskExecutionResultImpl::GetStartTime(::Data::Interfaces::IDateTime** out, Core::IErrorCode** error) {
    return CopyOut(m_start, out, error);
}

bool ScheduledTaskExecutionResultImpl::GetEndTime(::Data::Interfaces::IDateTime** out, Core::IErrorCode** error) {
    return CopyOut(m_end, out, error);
}

bool ScheduledTaskExecutionResultImpl::GetInserted(::Data::Interfaces::IDateTime** out, Core::IErrorCode** error) {
    return CopyOut(m_inserted, out, error);
}

bool ScheduledTaskExecutionResultImpl::GetNextScheduledRun(::Data::Interfaces::IDateTime** out,
                                                           Core::IErrorCode** error) {
    return CopyOut(m_next.IsEmpty() ? ::Data::DateTime::Minimum() : m_next, out, error);
}

bool ScheduledTaskExecutionResultImpl::GetError(Core::IErrorCode** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Core::IErrorCode>(m_error).MoveTo(out);
        return true;
    });
}

} // namespace ZR::Data::impl
