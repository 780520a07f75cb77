/*
 * Keeps questionnaires with their items, turns a questionnaire into an instance with one state row
 * per question asked, and reads, checks and writes the answers in those rows. The work happens on
 * rows of the cached tables and reaches the database with the next SaveChanges, so a questionnaire
 * needs its items before it can be instantiated, and an instance needs its state rows before it
 * can take answers. Each public method runs its body inside a frame that gets the caller's error
 * pointer, and failures are thrown within it. Bulk answer changes are checked in full before the
 * first cell is written.
 */
#include "QuestionnairesDatabaseImpl.h"
#include "QuestionnairesDatabaseSupport.h"

#include "QuestionnaireAnswers.h"
#include "QuestionnaireRecords.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/JsonObject.h>
#include <Data/Structures/ValueType.h>
#include <Data/Uuid.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace ZR::Api::Spatial::Questionnaires::impl {

namespace {

using ::Data::Structures::ValueKind;
using namespace ZR::Spatial::Zazezi;

[[noreturn]] void FunctionNotImplemented() { throw std::runtime_error("Function not implemented"); }

} // namespace

// --- Questionnaires, instances and answers: with their own work ---------------------------

// --- Questionnaires and questionnaire items --------------------------------------------

namespace {

// The item columns copied from a caller's row, in order; its key and time stamps are not.
constexpr const char* ItemColumns[] = {
    "QuestionnaireId",       "OrderIndex", "ParentSectionId", "SectionId", "SectionConditionVariableId",
    "SectionTestVariableId", "QuestionId", "VariableId",      "ListId",    "AnswerType",
    "IsQuestionOptional"};

// The local pointer takes its own reference to the table and MoveTo passes that reference on, so
// the caller's table outlives the wrapper object it came from.
void HandTable(const ::Data::Table& table, ::Data::Interfaces::ITable** out) {
    Core::Ptr<::Data::Interfaces::ITable> copy = table.GetInterface();
    copy.MoveTo(out);
}

} // namespace

// The uuid is what must be unique; the name is not compared with existing ones, so two
// questionnaires may share it. The row is new in memory and is stored by the next SaveChanges.
bool QuestionnairesDatabaseImpl::AddQuestionnaire(const UUID* uuid, const char* name, IRow** out,
                                                  Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(uuid);
        Core::CheckNotNull(name);
        // Has to run before NewRow: a row made first would already carry a key and stay among the
        // new rows when the duplicate is refused.
        if (!GetRowByColumnValue("QuestionnaireUuid", ::Data::Variant(*uuid), Questionnaires).IsEmpty())
            throw std::runtime_error("Questionnaire with uuid " + ::Data::Uuid(*uuid).ToString() + " already exists!");
        const RowPtr row = NewRow(Questionnaires);
        SetCell(row, "QuestionnaireUuid", ::Data::Variant(*uuid));
        SetCell(row, "QuestionnaireName", Text(name));
        SetCell(row, "IsPublished", ::Data::Variant(std::int32_t{0}));
        Hand(row, out);
    });
}

bool QuestionnairesDatabaseImpl::GetQuestionnaireByUuid(const UUID* uuid, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(uuid);
        Hand(GetRowByColumnValue("QuestionnaireUuid", ::Data::Variant(*uuid), Questionnaires), out);
    });
}

bool QuestionnairesDatabaseImpl::GetQuestionnaireById(std::int64_t questionnaireId, IRow** out,
                                                      Core::IErrorCode** error) {
    return Frame(error, [&] {
        Hand(GetRowByColumnValue("QuestionnaireId", ::Data::Variant(questionnaireId), Questionnaires), out);
    });
}

bool QuestionnairesDatabaseImpl::GetQuestionnaires(bool includeDeprecated, IObjectList** out,
                                                   Core::IErrorCode** error) {
    return Frame(error, [&] { ListRows(Questionnaires, includeDeprecated, out); });
}

std::int64_t QuestionnairesDatabaseImpl::GetQuestionnaireCount(bool includeDeprecated, Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountRows(Questionnaires, includeDeprecated); });
}

// Gives the caller an empty table with the item columns, to be filled and passed to
// SetQuestionnaireItems. It is a clone, so rows put into it do not enter the working set.
bool QuestionnairesDatabaseImpl::CreateQuestionnaireItemsTable(ITable** out, Core::IErrorCode** error) {
    return Frame(error, [&] { HandTable(QuestionnaireItems.Table.Clone(false), out); });
}

// Used for both replacing and deleting items. Three steps belong together: take the rows out of
// memory, mark the id as already read, and note the id for the next save. Without the second, a
// lookup before the save could bring the old stored items back.
void QuestionnairesDatabaseImpl::DropItemsOf(std::int64_t questionnaireId) {
    const ::Data::Variant id(questionnaireId);
    RemoveRows(EqualsFilter("QuestionnaireId", id), QuestionnaireItems);
    // The stored items are deleted by the next save; until then lookups must not read
    // them back from the file.
    LoadedValues[QuestionnaireItems.Table.GetInterface().GetRaw()]["QuestionnaireId"][ValueKey(id)] = true;
    // A set, so dropping the same questionnaire twice before a save leaves one pending delete. The
    // save runs these deletes ahead of its inserts, which is why new items added after the drop
    // survive it.
    PendingItemDeletes.insert(questionnaireId);
}

// Replaces the items of each questionnaire named in the table and leaves the others alone. An
// empty table names none and therefore changes nothing; removing all items of a questionnaire is
// the work of DeleteQuestionnaireItems.
bool QuestionnairesDatabaseImpl::SetQuestionnaireItems(ITable* items, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(items);
        const ::Data::Table given{Core::Ptr<::Data::Interfaces::ITable>(items)};
        const std::vector<RowPtr> rows = ToRowVector(given.GetRows());
        std::vector<std::int64_t> ids;
        // Rows are grouped so that each questionnaire is dropped once, with ids holding the order
        // of first appearance. Rows for 7, 3, 7 give ids {7, 3}, with two rows under 7 and one
        // under 3. Dropping row by row would make the third row wipe out what the first had added.
        std::unordered_map<std::int64_t, std::vector<RowPtr>> byId;
        for (const RowPtr& row : rows) {
            const ::Data::Variant value = CellOf(row, "QuestionnaireId");
            // A row that names no questionnaire is passed over without an error.
            if (::Data::Structures::IsNullOrEmpty(value))
                continue;
            const std::int64_t id = IntegerOf(value);
            auto [entry, added] = byId.try_emplace(id);
            if (added)
                ids.push_back(id);
            entry->second.push_back(row);
        }
        for (const std::int64_t id : ids) {
            // The drop comes before the new rows are made, because it removes by QuestionnaireId
            // and would take them as well.
            DropItemsOf(id);
            for (const RowPtr& source : byId[id]) {
                // The caller's row is copied into a fresh one instead of being adopted, so the
                // item gets a key of this table whatever key the caller's row carried.
                const RowPtr row = NewRow(QuestionnaireItems);
                for (const char* column : ItemColumns)
                    SetCell(row, column, CellOf(source, column));
            }
        }
    });
}

// Instances made earlier keep their state rows: these hold their own copies of the item columns
// and are not touched here.
bool QuestionnairesDatabaseImpl::DeleteQuestionnaireItems(std::int64_t questionnaireId, Core::IErrorCode** error) {
    return Frame(error, [&] { DropItemsOf(questionnaireId); });
}

// The result is a separate table holding the questionnaire's items. A questionnaire without items
// gives an empty table, not an error.
bool QuestionnairesDatabaseImpl::GetQuestionnaireItems(std::int64_t questionnaireId, ITable** out,
                                                       Core::IErrorCode** error) {
    return Frame(error, [&] {
        const ::Data::Table table = QuestionnaireItems.Table.Clone(false);
        table.AddRows(GetRowsByColumnValue("QuestionnaireId", ::Data::Variant(questionnaireId), QuestionnaireItems));
        HandTable(table, out);
    });
}

// --- Instances ----------------------------------------------------------------------------

namespace {

using Questionnaires::DatabasePtr;

bool IsAbsent(const ::Data::Variant& value) { return ::Data::Structures::IsNullOrEmpty(value); }

// Copied from an item into the state row of an instance. The parent section and the section
// condition columns are left out, so judging a condition later still takes the item row itself, as
// IsQuestionApplicable asks for.
constexpr const char* StateColumnsFromItem[] = {"QuestionnaireId", "SectionId",  "QuestionId",         "VariableId",
                                                "ListId",          "AnswerType", "IsQuestionOptional", "OrderIndex"};

} // namespace

// The records need a counted pointer to the base interface, while this class implements the
// derived one; hence the cast. The pointer shares this object and makes no second database.
DatabasePtr QuestionnairesDatabaseImpl::Self() {
    return DatabasePtr(static_cast<ZR::Interfaces::IQuestionnairesDatabase*>(this));
}

// Passing no answers switches the condition check off, so every item with a question gets a state
// row, including those in conditional sections.
bool QuestionnairesDatabaseImpl::InstantiateQuestionnaire(std::int64_t questionnaireId, const UUID* uuid,
                                                          IRow** instance, ITable** state, Core::IErrorCode** error) {
    return InstantiateQuestionnaireWithAnswers(questionnaireId, nullptr, uuid, instance, state, error);
}

// Makes the instance row and then a state row for each item that has a question and, when answers
// are given, whose condition holds. With five items, one without a question and one whose
// condition fails, three state rows result; with null answers it would be four. If no item passes,
// the instance is still made, with an empty state table.
bool QuestionnairesDatabaseImpl::InstantiateQuestionnaireWithAnswers(std::int64_t questionnaireId, ITable* answers,
                                                                     const UUID* uuid, IRow** instance, ITable** state,
                                                                     Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(uuid);
        // Both refusals, no items and a uuid already in use, come before the first NewRow, so they
        // leave nothing to take back.
        const std::vector<RowPtr> items =
            GetRowsByColumnValue("QuestionnaireId", ::Data::Variant(questionnaireId), QuestionnaireItems);
        if (items.empty())
            throw std::runtime_error(Core::StringFormat(
                "Questionnaire with id %lld is not composed! Cannot instantiate uncomposed questionnaires!",
                static_cast<long long>(questionnaireId)));
        if (!GetRowByColumnValue("QuestionnaireInstanceUuid", ::Data::Variant(*uuid), QuestionnaireInstances).IsEmpty())
            throw std::runtime_error("Questionnaire instance with uuid " + ::Data::Uuid(*uuid).ToString() +
                                     " already exists!");
        // A failure takes back the rows made so far.
        std::vector<RowPtr> made;
        try {
            const RowPtr row = NewRow(QuestionnaireInstances);
            // Noted right after it is made, before any cell is set, so that a failing SetCell
            // still finds the row in the list to be taken back.
            made.push_back(row);
            SetCell(row, "QuestionnaireId", ::Data::Variant(questionnaireId));
            SetCell(row, "QuestionnaireInstanceUuid", ::Data::Variant(*uuid));
            SetCell(row, "InstanceStatus", ::Data::Variant(std::int32_t{1}));
            const ::Data::Table states = QuestionnaireInstanceState.Table.Clone(false);
            // Built once, over the caller's answers. Conditions are judged against those answers
            // and not against the state rows being made in the loop, so the order of the items
            // does not affect which ones pass.
            std::optional<Questionnaires::QuestionnaireInstanceRecord> record;
            if (answers != nullptr)
                record.emplace(row, Core::Ptr<::Data::Interfaces::ITable>(answers), Self());
            for (const RowPtr& item : items) {
                // Items without a question, such as those that only describe a section, have
                // nothing to answer and get no state row.
                if (IsAbsent(CellOf(item, "QuestionId")))
                    continue;
                if (record && !Questionnaires::EvaluateItemCondition(Self(), item, record->GetStateRecords()))
                    continue;
                const RowPtr stateRow = NewRow(QuestionnaireInstanceState);
                made.push_back(stateRow);
                // Links the state row to its instance by the key NewRow gave the instance row;
                // StateRowsOf finds the rows by this column.
                SetCell(stateRow, "QuestionnaireInstanceId", CellOf(row, "QuestionnaireInstanceId"));
                for (const char* column : StateColumnsFromItem)
                    SetCell(stateRow, column, CellOf(item, column));
                states.AddRows({stateRow});
            }
            // Both pointers are checked before either is filled, and inside the try block. A bad
            // state pointer thus cannot leave the caller holding an instance whose rows are taken
            // back.
            Core::CheckOutPointer(instance);
            Core::CheckOutPointer(state);
            Hand(row, instance);
            HandTable(states, state);
        } catch (...) {
            // Rows are matched by object identity, not by content, so other unsaved rows with
            // equal cells stay. Both tables are searched because the list does not say which one a
            // row belongs to. NextId is not set back, so a failed call may leave a gap in the
            // keys.
            for (const RowPtr& row : made) {
                for (TableConfig* config : {&QuestionnaireInstances, &QuestionnaireInstanceState})
                    for (const RowPtr& held : config->NewRows.GetRows())
                        if (held.GetRaw() == row.GetRaw())
                            config->NewRows.RemoveRow(::Data::Row(held));
            }
            // Thrown on so that the enclosing frame still sees the failure after the rows are
            // gone.
            throw;
        }
    });
}

// Applies the same condition test as instantiation with answers, here for one item and the state
// the caller passes in. The result is also false when the call fails, so a caller has to look at
// the error to tell "does not apply" from "could not be judged".
bool QuestionnairesDatabaseImpl::IsQuestionApplicable(IRow* instance, IRow* item, ITable* state,
                                                      Core::IErrorCode** error) {
    bool applies = false;
    Frame(error, [&] {
        Core::CheckNotNull(instance);
        Core::CheckNotNull(item);
        Core::CheckNotNull(state);
        const Questionnaires::QuestionnaireInstanceRecord record(RowPtr(instance),
                                                                 Core::Ptr<::Data::Interfaces::ITable>(state), Self());
        applies = Questionnaires::EvaluateItemCondition(Self(), RowPtr(item), record.GetStateRecords());
    });
    return applies;
}

bool QuestionnairesDatabaseImpl::GetQuestionnaireInstanceByUuid(const UUID* uuid, IRow** out,
                                                                Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(uuid);
        Hand(GetRowByColumnValue("QuestionnaireInstanceUuid", ::Data::Variant(*uuid), QuestionnaireInstances), out);
    });
}

bool QuestionnairesDatabaseImpl::GetQuestionnaireInstances(std::int64_t questionnaireId, IObjectList** out,
                                                           Core::IErrorCode** error) {
    return Frame(error, [&] {
        HandList(GetRowsByColumnValue("QuestionnaireId", ::Data::Variant(questionnaireId), QuestionnaireInstances),
                 out);
    });
}

// An instance id without state rows gives an empty table, so the result alone does not show
// whether the instance exists.
bool QuestionnairesDatabaseImpl::GetQuestionnaireInstanceState(std::int64_t questionnaireInstanceId, ITable** out,
                                                               Core::IErrorCode** error) {
    return Frame(error, [&] {
        const ::Data::Table table = QuestionnaireInstanceState.Table.Clone(false);
        table.AddRows(StateRowsOf(questionnaireInstanceId));
        HandTable(table, out);
    });
}

// The rows belong to the working set, so a cell that UpdateAnswers or SetAnswers writes through
// them is a pending change for the next save.
std::vector<QuestionnairesDatabaseImpl::RowPtr> QuestionnairesDatabaseImpl::StateRowsOf(std::int64_t instanceId) {
    return GetRowsByColumnValue("QuestionnaireInstanceId", ::Data::Variant(instanceId), QuestionnaireInstanceState);
}

// --- Answers ------------------------------------------------------------------------------

namespace {

using Questionnaires::VariableRecord;

// Keys start at 1, as the initial NextId shows, so a smaller value means the row was never given
// one. Callers can pass in rows of their own, which is why the key is tested here before the
// variable is used for a check.
VariableRecord VariableRecordOf(const DatabasePtr& self, ::Data::Interfaces::IRow* row) {
    const VariableRecord variable{RowPtr(row), self};
    if (variable.VariableId() < 1)
        throw std::runtime_error("Row ID is not set!");
    return variable;
}

// The root of caller JSON, read with the foundation's depth-limited reader.
::Data::JsonObject RootOf(::Data::Interfaces::IJsonDocument* json) {
    return Json::FromJsonDocument(::Data::JsonDocument(Core::Ptr<::Data::Interfaces::IJsonDocument>(json)));
}

// A member as a 64-bit integer: missing or null 0 unless required.
std::int64_t IntegerMember(const rapidjson::Value& element, const char* name, bool required) {
    // The element has to be a JSON object, since FindMember may not be called on other kinds;
    // SetAnswers tests that first. The required flag concerns a missing name: a member that is
    // present but null gives 0 either way.
    const auto member = element.FindMember(name);
    if (member == element.MemberEnd()) {
        if (required)
            throw std::runtime_error(std::string("Key ") + name + " does not exist!");
        return 0;
    }
    if (member->value.IsNull())
        return 0;
    return IntegerOf(Json::ToVariant(member->value));
}

} // namespace

// Takes state rows, such as those from GetQuestionnaireInstanceState with answers filled in, and
// carries their AnswerJson over to the stored rows. Other columns of the given rows serve at most
// to find the target and are not written.
bool QuestionnairesDatabaseImpl::UpdateAnswers(ITable* states, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(states);
        const std::vector<RowPtr> given = ::Data::Table(Core::Ptr<::Data::Interfaces::ITable>(states)).GetRows();
        std::vector<std::int64_t> instances;
        // Grouping by instance lets the state rows be fetched once per instance instead of once
        // per given row.
        std::unordered_map<std::int64_t, std::vector<RowPtr>> byInstance;
        for (const RowPtr& row : given) {
            const std::int64_t id = IntegerOf(CellOf(row, "QuestionnaireInstanceId"));
            auto [entry, added] = byInstance.try_emplace(id);
            if (added)
                instances.push_back(id);
            entry->second.push_back(row);
        }
        // Every row is checked before any is changed: an unknown state id or an answer its
        // variable does not take changes nothing.
        std::vector<std::pair<RowPtr, ::Data::Variant>> changes;
        for (const std::int64_t instanceId : instances) {
            std::unordered_map<std::int64_t, RowPtr> stored;
            for (const RowPtr& row : StateRowsOf(instanceId))
                stored[IntegerOf(CellOf(row, "QuestionnaireInstanceStateId"))] = row;
            for (const RowPtr& row : byInstance[instanceId]) {
                const ::Data::Variant stateId = CellOf(row, "QuestionnaireInstanceStateId");
                if (!IsAbsent(stateId) && stateId.GetKind() != ValueKind::Value)
                    throw std::runtime_error("Must be value type!");
                const std::int64_t id = IntegerOf(stateId);
                // The search covers the rows of this instance alone. If state 12 belongs to
                // instance 2, a row naming state 12 with instance 1 is refused.
                const auto target = stored.find(id);
                if (target == stored.end())
                    throw std::runtime_error(
                        Core::StringFormat("Questionnaire instance state %lld of instance %lld does not exist!",
                                           static_cast<long long>(id), static_cast<long long>(instanceId)));
                const ::Data::Variant cell = CellOf(row, "AnswerJson");
                Core::Ptr<::Data::Interfaces::IJsonDocument> json;
                // An empty cell leaves json empty. If the variable accepts that as a value, an
                // empty variant is written below, which clears the earlier answer.
                if (!IsAbsent(cell))
                    json = cell.ToJsonDocument().GetInterface();
                // The variable comes from the stored state row, so a changed VariableId in the
                // caller's row has no influence on how the answer is checked.
                const RowPtr variableRow =
                    GetRowByColumnValue("VariableId", CellOf(target->second, "VariableId"), Variables);
                if (variableRow.IsEmpty())
                    throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                             Core::TypeName<::Data::Interfaces::IRow>());
                const VariableRecord variable = VariableRecordOf(Self(), variableRow.GetRaw());
                // The converted value serves the check and is then discarded; what gets stored is
                // the JSON itself.
                Questionnaires::ValidateVariableValue(
                    variable, Questionnaires::JsonToAnswerValue(json.GetRaw(), variable.VariableType()));
                changes.emplace_back(target->second, json.IsEmpty() ? ::Data::Variant() : ::Data::Variant(json));
            }
        }
        // Changes are applied in the order they were collected, so when two given rows name the
        // same state, the later one stands.
        for (const auto& [row, value] : changes)
            SetCell(row, "AnswerJson", value);
    });
}

// Expects an array of objects with sectionId, questionId and answer, and finds the state row by
// section and question instead of by state id. Questions the array does not mention keep their
// answers, and an empty array changes nothing.
bool QuestionnairesDatabaseImpl::SetAnswers(std::int64_t questionnaireInstanceId, IJsonDocument* answers,
                                            Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(answers);
        const Core::Ptr<::Data::Interfaces::IJsonDocument> held(answers);
        const ::Data::JsonObject root = RootOf(answers);
        // A reference into root, as are the elements taken from it below, so root has to live
        // until the loop is done.
        const rapidjson::Value& array = root.GetValue();
        if (!array.IsArray())
            throw std::runtime_error("Json array is expected on the input of the current function!");
        // Keyed by section and question because the same question may stand in several sections.
        // An answer {"questionId": 4} looks for the pair (0, 4), since a missing or null sectionId
        // reads as 0.
        std::map<std::pair<std::int64_t, std::int64_t>, RowPtr> index;
        for (const RowPtr& row : StateRowsOf(questionnaireInstanceId))
            index[{IntegerOf(CellOf(row, "SectionId")), IntegerOf(CellOf(row, "QuestionId"))}] = row;
        std::vector<std::pair<RowPtr, ::Data::JsonDocument>> changes;
        for (const rapidjson::Value& element : array.GetArray()) {
            if (!element.IsObject())
                throw std::runtime_error("Json object is expected for every answer!");
            const std::int64_t section = IntegerMember(element, "sectionId", false);
            const std::int64_t question = IntegerMember(element, "questionId", true);
            const auto found = index.find({section, question});
            if (found == index.end())
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<::Data::Interfaces::IRow>());
            const RowPtr variableRow =
                GetRowByColumnValue("VariableId", CellOf(found->second, "VariableId"), Variables);
            if (variableRow.IsEmpty())
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<::Data::Interfaces::IRow>());
            const VariableRecord variable = VariableRecordOf(Self(), variableRow.GetRaw());
            const auto answer = element.FindMember("answer");
            // Leaving the answer out is an error, while an explicit null counts as present and
            // goes on to the variable's check.
            if (answer == element.MemberEnd())
                throw std::runtime_error("Key answer does not exist!");
            // Writes the member out as text and parses it again, giving a document that holds this
            // answer alone. From {"questionId": 5, "answer": [1, 3]} the cell gets [1,3], with no
            // tie to the caller's array.
            const ::Data::JsonDocument json = ::Data::JsonDocument::Parse(Json::ToCompactText(answer->value));
            Questionnaires::ValidateVariableValue(
                variable, Questionnaires::JsonToAnswerValue(json.GetInterface().GetRaw(), variable.VariableType()));
            changes.emplace_back(found->second, json);
        }
        // Reached when every element has passed, so one bad answer in the array leaves all cells
        // as they were.
        for (const auto& [row, json] : changes)
            SetCell(row, "AnswerJson", ::Data::Variant(json.GetInterface()));
    });
}

// Builds the array with the member names SetAnswers reads. Questions not yet answered are included
// with a null answer, and an instance without state rows gives an empty array.
bool QuestionnairesDatabaseImpl::GetAnswers(std::int64_t questionnaireInstanceId, IJsonDocument** answers,
                                            Core::IErrorCode** error) {
    return Frame(error, [&] {
        ::Data::JsonObject array = ::Data::JsonObject::CreateArray();
        for (const RowPtr& row : StateRowsOf(questionnaireInstanceId)) {
            ::Data::JsonObject element = ::Data::JsonObject::CreateObject();
            const ::Data::Variant section = CellOf(row, "SectionId");
            if (IsAbsent(section))
                element.AddNullMember("sectionId");
            else
                element.AddMember("sectionId", IntegerOf(section));
            element.AddMember("questionId", IntegerOf(CellOf(row, "QuestionId")));
            const ::Data::Variant answer = CellOf(row, "AnswerJson");
            if (IsAbsent(answer))
                element.AddNullMember("answer");
            else
                element.AddMember("answer", Json::FromJsonDocument(answer.ToJsonDocument()));
            array.Append(element);
        }
        Core::Ptr<::Data::Interfaces::IJsonDocument> document = array.ToJsonDocument().GetInterface();
        document.MoveTo(answers);
    });
}

// The outcome is carried by the frame: a value the variable does not take makes the check throw.
// Nothing is stored.
bool QuestionnairesDatabaseImpl::ValidateAnswer(IRow* variable, const VARIANT* value, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(variable);
        Core::CheckNotNull(value);
        Questionnaires::ValidateVariableValue(VariableRecordOf(Self(), variable), ::Data::Variant(value));
    });
}

bool QuestionnairesDatabaseImpl::ConvertAnswerToJson(IRow* variable, const VARIANT* value, IJsonDocument** json,
                                                     Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(variable);
        Core::CheckNotNull(value);
        const ::Data::Variant answer(value);
        // The check comes first, so a value the variable does not take is never turned into JSON.
        Questionnaires::ValidateVariableValue(VariableRecordOf(Self(), variable), answer);
        Core::Ptr<::Data::Interfaces::IJsonDocument> document =
            Questionnaires::AnswerValueToJson(answer).GetInterface();
        document.MoveTo(json);
    });
}

// Runs the other way round from ConvertAnswerToJson: the variable's type is needed to read the
// JSON, so the conversion comes first and its result is checked. The json pointer is handed on
// without a null test, as UpdateAnswers does for an empty answer.
bool QuestionnairesDatabaseImpl::ConvertJsonToAnswer(IRow* variable, IJsonDocument* json, VARIANT* value,
                                                     Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(variable);
        Core::CheckNotNull(value);
        const VariableRecord record = VariableRecordOf(Self(), variable);
        const ::Data::Variant answer = Questionnaires::JsonToAnswerValue(json, record.VariableType());
        Questionnaires::ValidateVariableValue(record, answer);
        if (value == nullptr)
            throw std::runtime_error("Cannot be nullptr!");
        // Comes last, so the caller's value is written only once the answer has passed the check.
        answer.CopyTo(value);
    });
}

// This and the next two fill slots of the interface with a fixed failure; a call changes no data.
bool QuestionnairesDatabaseImpl::ReservedOperation1(Core::IErrorCode** error) {
    return Frame(error, [] { FunctionNotImplemented(); });
}
bool QuestionnairesDatabaseImpl::ReservedOperation2(Core::IErrorCode** error) {
    return Frame(error, [] { FunctionNotImplemented(); });
}
bool QuestionnairesDatabaseImpl::ReservedOperation3(Core::IErrorCode** error) {
    return Frame(error, [] { FunctionNotImplemented(); });
}

} // namespace ZR::Api::Spatial::Questionnaires::impl
