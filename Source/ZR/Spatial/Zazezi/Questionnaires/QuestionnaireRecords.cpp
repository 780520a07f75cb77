/*
 * Gives typed access to questionnaire rows, looks records up by id, and decides from an instance's
 * answers whether a conditional item applies. Lookups ask the database interface for a row or a
 * list, turn its error objects into exceptions, and wrap the rows in records. A record keeps its
 * row together with the database pointer, so it can fetch its own attributes, items or answers
 * later. For conditions, an instance's state rows are joined with their question, variable and
 * section, and the converted answers are then compared as text with section attributes.
 */
#include "QuestionnaireRecords.h"
#include "QuestionnairesDatabaseSupport.h"

#include <ZR/Spatial/Zazezi/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/ObjectList.h>
#include <Data/Row.h>
#include <Data/Structures/ValueType.h>
#include <Data/Table.h>
#include <Data/VariantList.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace ZR::Api::Spatial::Questionnaires {

namespace {

using ::Data::Structures::ValueKind;
using ::Data::Structures::ValueType;
using RowPtr = Core::Ptr<::Data::Interfaces::IRow>;

// N is deduced from the array, so the range check follows the table when a name is added. Negative
// codes are tested first, before the cast to an unsigned type would make them huge. An unknown
// code gives an empty string, never a null pointer: with five names, 4 gives the last one and 5
// gives "".
template <std::size_t N>
const char* NameOf(const char* const (&names)[N], std::int32_t code) noexcept {
    return code >= 0 && static_cast<std::size_t>(code) < N ? names[code] : "";
}

using impl::IntegerOf;

// Fails early with a named interface instead of calling through an empty pointer. The caller gets
// a pointer of its own, which keeps the database referenced for as long as the call needs it.
Core::Ptr<ZR::Interfaces::IQuestionnairesDatabase> Live(const DatabasePtr& database) {
    if (database.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IQuestionnairesDatabase>());
    return DatabasePtr(database.Get());
}

// Calls a by-id lookup of the database and builds the record of the row it answers with.
template <class T, class Call>
OptionalRecord<T> Find(const DatabasePtr& database, Call&& call, std::int64_t (T::*id)() const) {
    // The id parameter is the accessor of the record type's own key, which lets one template check
    // rows of different tables. There are three outcomes: an exception for a database error or an
    // unset id, an empty result for no row, and otherwise the record.
    const DatabasePtr held = Live(database);
    RowPtr row;
    Core::ErrorCode error;
    call(*held, row.GetAddressOf(), error.GetAddressOf());
    // The error is examined before the row, so that a failed call is not mistaken for a row that
    // does not exist.
    if (error)
        throw std::runtime_error(std::string(error.GetMessage()));
    if (row.IsEmpty())
        return OptionalRecord<T>();
    T record(RowPtr(row.Get()), held);
    // A row can exist without having an id yet. Ids start at 1, so 0 or less is refused here and
    // callers can rely on a found record having a usable key.
    if ((record.*id)() < 1)
        throw std::runtime_error("Row ID is not set!");
    return OptionalRecord<T>(std::move(record));
}

// The rows of a list the database answers with.
template <class Call>
std::vector<RowPtr> RowsOf(const DatabasePtr& database, Call&& call) {
    const DatabasePtr held = Live(database);
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    Core::ErrorCode error;
    call(*held, list.GetAddressOf(), error.GetAddressOf());
    if (error)
        throw std::runtime_error(std::string(error.GetMessage()));
    // Unlike a missing row in Find, a missing list is an error. A list with no entries is fine and
    // gives an empty vector.
    if (list.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IObjectList>());
    std::vector<RowPtr> rows;
    for (std::size_t i = 0; i < list->GetCount(); ++i)
        rows.push_back(Core::PtrCast<::Data::Interfaces::IRow>(list->GetAt(i)));
    return rows;
}

} // namespace

const char* VariableTypeName(std::int32_t code) noexcept {
    // The position in the table is the type code, so the order must match the codes in use; 8, for
    // instance, gives "DateTime". Inserting a name in the middle would rename every code after it.
    static const char* const names[] = {"None",         "Text",    "TextArray", "Integer", "IntegerArray", "Numeric",
                                        "NumericArray", "Boolean", "DateTime",  "Gps",     "Geometry",     "Image"};
    return NameOf(names, code);
}

const char* ListTypeName(std::int32_t code) noexcept {
    // Agrees with the item type names up to code 4; code 5 exists only for lists.
    static const char* const names[] = {"None", "Text", "Integer", "Numeric", "Boolean", "DynamicVariable"};
    return NameOf(names, code);
}

const char* ListItemTypeName(std::int32_t code) noexcept {
    static const char* const names[] = {"None", "Text", "Integer", "Numeric", "Boolean"};
    return NameOf(names, code);
}

const char* AnswerTypeName(std::int32_t code) noexcept {
    // Code 3 gives "SingleSelectionOrOtherInput" and code 5 "MultiSelectionAndOtherInput".
    static const char* const names[] = {"None",
                                        "Input",
                                        "SingleSelection",
                                        "SingleSelectionOrOtherInput",
                                        "MultiSelection",
                                        "MultiSelectionAndOtherInput"};
    return NameOf(names, code);
}

// Array types count as well. This decides both which variables a NumericVariableRecord accepts and
// which ones get bounds in the JSON.
bool IsNumericOrIntegerType(VariableType type) noexcept {
    return type == VariableType::Integer || type == VariableType::IntegerArray || type == VariableType::Numeric ||
           type == VariableType::NumericArray;
}

// --- Records ----------------------------------------------------------------------------

Record::Record(const Core::Ptr<::Data::Interfaces::IRow>& row, const DatabasePtr& database)
    : row(row), database(database) {
    ::Data::Interfaces::ITable* owner =
        Core::CallChecked([&](Core::IErrorCode** error) { return this->row->GetTable(error); });
    // The table is taken from the row once, at construction.
    table = Core::Ptr<::Data::Interfaces::ITable>(owner);
}

::Data::Variant Record::Cell(const char* column) const { return ::Data::Row(row).GetValue(column, ::Data::Variant()); }

std::int64_t Record::IdOf(const char* column) const { return IntegerOf(Cell(column)); }

// A null or empty cell counts as false and any nonzero number as true. A cell holding an object is
// an error rather than false, so a wrong column does not pass unnoticed.
bool Record::FlagOf(const char* column) const {
    const ::Data::Variant value = Cell(column);
    if (::Data::Structures::IsNullOrEmpty(value))
        return false;
    if (value.GetKind() != ValueKind::Value)
        throw std::runtime_error("Must be value type!");
    // Floating-point cells take the route through IntegerOf; other value types are read as a
    // 32-bit integer.
    if (value.GetType() == ValueType::Double || value.GetType() == ValueType::Float)
        return IntegerOf(value) != 0;
    return value.ToInt32() != 0;
}

// Returns the raw code without checking that it is a known one. Callers that switch on it or look
// up its name have to cope with other numbers.
std::int32_t Record::EnumOf(const char* column) const { return Cell(column).ToInt32(); }

std::string Record::TextOf(const char* column) const { return Cell(column).GetString(); }

// Keeps "not set" apart from 0, which is a valid bound: a null or empty cell gives no value at
// all.
std::optional<double> Record::OptionalDoubleOf(const char* column) const {
    const ::Data::Variant value = Cell(column);
    if (::Data::Structures::IsNullOrEmpty(value))
        return std::nullopt;
    return value.ToDouble();
}

std::optional<std::string> Record::OptionalTextOf(const char* column) const {
    const ::Data::Variant value = Cell(column);
    if (::Data::Structures::IsNullOrEmpty(value))
        return std::nullopt;
    return value.ToString();
}

::Data::Structures::_UUID Record::UuidOf(const char* column) const {
    const ::Data::Variant value = Cell(column);
    // A null cell is let past this check on purpose of the order: it is reported by the next one
    // as a failed conversion, not as a wrong kind.
    if (!::Data::Structures::IsNullOrEmpty(value) && value.GetKind() != ValueKind::Value)
        throw std::runtime_error("Must be value type!");
    const ValueType type = value.GetType();
    // Besides a real Uuid, 128-bit integers are accepted, since they hold the same 16 bytes.
    if (::Data::Structures::IsNullOrEmpty(value) ||
        (type != ValueType::Uuid && type != ValueType::Int128 && type != ValueType::UInt128))
        throw std::runtime_error("Cannot cast to Uuid! Conversion not implemented");
    const ::Data::UInt128 bytes = value.GetBytes16();
    ::Data::Structures::_UUID uuid{};
    // The copy below takes the bytes as they are, without reordering. Should either type change
    // its size, this stops the build instead of letting memcpy run past the source.
    static_assert(sizeof bytes == sizeof uuid);
    std::memcpy(&uuid, &bytes, sizeof uuid);
    return uuid;
}

NumericVariableRecord::NumericVariableRecord(const Core::Ptr<::Data::Interfaces::IRow>& row,
                                             const DatabasePtr& database)
    : VariableRecord(row, database) {
    // Checked before the type, so a row without an id is reported as such even when its type is
    // wrong too.
    if (VariableId() < 1)
        throw std::runtime_error("Row ID is not set!");
    RequireNumeric();
}

// Narrows an existing record. Only the type is tested here; the id check belongs to the
// constructor that takes a row.
NumericVariableRecord::NumericVariableRecord(const VariableRecord& variable) : VariableRecord(variable) {
    RequireNumeric();
}

void NumericVariableRecord::RequireNumeric() const {
    if (!IsNumericOrIntegerType(VariableType()))
        throw std::runtime_error(Core::StringFormat("Variable %s is not numeric or integer", VariableName()));
}

SectionAttributeRecord::SectionAttributeRecord(const Core::Ptr<::Data::Interfaces::IRow>& row,
                                               const DatabasePtr& database)
    : Record(row, database) {
    // Runs for each attribute a section loads, so a single row without an id makes GetAttributes
    // fail as a whole.
    if (IdOf("SectionAttributeId") < 1)
        throw std::runtime_error("Row ID is not set!");
}

ListItemRecord::ListItemRecord(const Core::Ptr<::Data::Interfaces::IRow>& row, const DatabasePtr& database)
    : Record(row, database) {
    if (ListItemId() < 1)
        throw std::runtime_error("Row ID is not set!");
}

::Data::Variant ListItemRecord::Value() const {
    // The type code selects the column that holds the value; the other value columns are not
    // looked at. Integer and Boolean share ListItemInteger.
    switch (static_cast<ListItemType>(EnumOf("ListItemType"))) {
    case ListItemType::Text: return ::Data::Variant::FromString(Cell("ListItemText").ToString());
    case ListItemType::Integer: return ::Data::Variant(Cell("ListItemInteger").ToInt64());
    case ListItemType::Numeric: return ::Data::Variant(Cell("ListItemFloat").ToDouble());
    // Any nonzero number is reduced to 1, so a stored 5 and a stored 1 give the same value. The
    // result is a 32-bit integer, not a bool, and callers compare it with 0.
    case ListItemType::Boolean: return ::Data::Variant(std::int32_t{IntegerOf(Cell("ListItemInteger")) != 0 ? 1 : 0});
    default: throw std::runtime_error("List item datatype is not supported!");
    }
}

// Queries the database on every call and keeps nothing, so callers in a loop should hold on to the
// result.
std::vector<SectionAttributeRecord> SectionRecord::GetAttributes() const {
    const std::int64_t id = SectionId();
    std::vector<SectionAttributeRecord> attributes;
    for (const RowPtr& attribute :
         RowsOf(database, [&](ZR::Interfaces::IQuestionnairesDatabase&db, auto out, auto error) {
             return db.GetSectionAttributes(id, out, error);
         }))
        attributes.emplace_back(attribute, database);
    return attributes;
}

std::vector<ListItemRecord> ListRecord::GetItems() const {
    std::vector<ListItemRecord> items;
    for (const RowPtr& item : RowsOf(database, [&](ZR::Interfaces::IQuestionnairesDatabase&db, auto out, auto error) {
             // This call takes the list's row itself, whereas the attribute lookup takes an id.
             return db.GetListItems(row.GetRaw(), false, out, error);
         }))
        items.emplace_back(item, database);
    return items;
}

// --- Instances ----------------------------------------------------------------------------

QuestionnaireInstanceRecord::QuestionnaireInstanceRecord(const Core::Ptr<::Data::Interfaces::IRow>& row,
                                                         const Core::Ptr<::Data::Interfaces::ITable>& state,
                                                         const DatabasePtr& database)
    : Record(row, database), state(state) {
    if (QuestionnaireInstanceId() < 1)
        throw std::runtime_error("Row ID is not set!");
}

// Joins each state row with the records its ids point to. Every row costs up to three lookups, and
// the results keep the order of the state table. An instance without a state table has no records,
// which is not an error.
std::vector<QuestionnaireInstanceStateRecord> QuestionnaireInstanceRecord::GetStateRecords() const {
    std::vector<QuestionnaireInstanceStateRecord> records;
    if (state.IsEmpty())
        return records;
    const ::Data::Structures::_UUID uuid = QuestionnaireInstanceUuid();
    for (const RowPtr& stateRow : ::Data::Table(state).GetRows()) {
        const ::Data::Row cells(stateRow);
        const ::Data::Variant questionId = cells.GetValue("QuestionId", ::Data::Variant());
        // A row that names no question cannot be joined and is left out, so there may be fewer
        // records than state rows.
        if (::Data::Structures::IsNullOrEmpty(questionId))
            continue;
        const OptionalRecord<QuestionRecord> question = FindQuestion(database, IntegerOf(questionId));
        // A question id that leads nowhere is treated as broken data and ends the whole call, in
        // contrast to the missing id above.
        if (!question.HasValue())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<::Data::Interfaces::IRow>());
        const ::Data::Variant sectionId = cells.GetValue("SectionId", ::Data::Variant());
        OptionalRecord<SectionRecord> section;
        // The section may stay empty, either because the row names none or because none was found.
        // It is passed on as an optional record, so users of the state have to test it.
        if (!::Data::Structures::IsNullOrEmpty(sectionId))
            section = FindSection(database, IntegerOf(sectionId));
        const ::Data::Variant variableId = cells.GetValue("VariableId", ::Data::Variant());
        OptionalRecord<VariableRecord> variable;
        if (!::Data::Structures::IsNullOrEmpty(variableId))
            variable = FindVariable(database, IntegerOf(variableId));
        records.push_back(
            QuestionnaireInstanceStateRecord{uuid, question.Get(), variable.Get(), section, row, stateRow, database});
    }
    return records;
}

::Data::Variant QuestionnaireInstanceStateRecord::GetAnswer() const {
    // The answer is stored as JSON and means nothing without its variable, whose row is handed to
    // the conversion to tell it which type to produce.
    const ::Data::Variant cell = ::Data::Row(stateRow).GetValue("AnswerJson", ::Data::Variant());
    Core::Ptr<::Data::Interfaces::IJsonDocument> json;
    // Without a stored answer the pointer stays empty and the conversion is still called, with a
    // null document.
    if (!::Data::Structures::IsNullOrEmpty(cell))
        json = cell.ToJsonDocument().GetInterface();
    ::Data::Variant value;
    Core::ErrorCode error;
    const DatabasePtr held = Live(database);
    held->ConvertJsonToAnswer(variable.row.GetRaw(), json.GetRaw(), &value, error.GetAddressOf());
    if (error)
        throw std::runtime_error(std::string(error.GetMessage()));
    return value;
}

namespace {

// The texts an answer stands for: its text, or the texts of its items.
std::set<std::string> AnswerTexts(const ::Data::Variant& answer) {
    // A set, because only membership matters to the caller: repeated texts collapse and the order
    // of the answer is lost.
    std::set<std::string> texts;
    if (answer.GetType() == ValueType::String) {
        texts.insert(answer.GetString());
    } else if (answer.GetType() == ValueType::StringList) {
        const Core::Ptr<Core::IObject> object = answer.ToObject();
        // Entries that are not strings are skipped, and a string without a buffer counts as the
        // empty text. The length is passed along, so a text containing zero bytes is not cut
        // short.
        if (auto* list = dynamic_cast<::Data::Interfaces::IObjectList*>(object.GetRaw()))
            for (std::size_t i = 0; i < list->GetCount(); ++i)
                if (auto* text = dynamic_cast<::Data::Interfaces::IString*>(list->GetAt(i)))
                    texts.insert(text->GetUtf8() != nullptr ? std::string(text->GetUtf8(), text->GetLength()) : "");
    } else if (answer.GetKind() == ValueKind::Reference &&
               dynamic_cast<::Data::Interfaces::IVariantList*>(answer.GetObject()) != nullptr) {
        // Items of a mixed list are converted one by one, so that numbers in it can also be
        // compared with attribute texts.
        for (const ::Data::Variant& item : ::Data::VariantList(Core::Ptr<::Data::Interfaces::IVariantList>(
                 dynamic_cast<::Data::Interfaces::IVariantList*>(answer.GetObject()))))
            texts.insert(item.ToString());
    } else {
        // Every other value becomes a single text; an integer answer 3 can thus match the
        // attribute value "3".
        texts.insert(answer.ToString());
    }
    return texts;
}

// Turns an empty lookup result into an exception, for ids that must lead to a record.
template <class T>
T FirstOf(const OptionalRecord<T>& record) {
    if (!record.HasValue())
        throw std::out_of_range("invalid vector subscript");
    return record.Get();
}

} // namespace

// Decides whether an item applies, given the answers so far. The condition holds when a state
// answers the condition variable with a text that equals the value of a section attribute
// belonging to the test variable. Say the condition variable is 12, the test variable 30, and the
// section has the attribute 30 = "yes": the item applies once variable 12 is answered "yes". The
// comparison is exact, including upper and lower case.
bool EvaluateItemCondition(const DatabasePtr& database, const Core::Ptr<::Data::Interfaces::IRow>& item,
                           const std::vector<QuestionnaireInstanceStateRecord>& states) {
    const ::Data::Row cells(item);
    const ::Data::Variant sectionId = cells.GetValue("SectionId", ::Data::Variant());
    const ::Data::Variant conditionId = cells.GetValue("SectionConditionVariableId", ::Data::Variant());
    const ::Data::Variant testId = cells.GetValue("SectionTestVariableId", ::Data::Variant());
    // All three ids are needed to form a condition. An item lacking any of them is unconditional
    // and applies.
    if (::Data::Structures::IsNullOrEmpty(sectionId) || ::Data::Structures::IsNullOrEmpty(conditionId) ||
        ::Data::Structures::IsNullOrEmpty(testId))
        return true;
    // The record is not used; the call only makes sure the item's question exists. This and the
    // next three lookups throw on an id that leads nowhere, so broken data does not look like an
    // unmet condition.
    FirstOf(FindQuestion(database, IntegerOf(cells.GetValue("QuestionId", ::Data::Variant()))));
    const SectionRecord section = FirstOf(FindSection(database, IntegerOf(sectionId)));
    const VariableRecord condition = FirstOf(FindVariable(database, IntegerOf(conditionId)));
    const VariableRecord test = FirstOf(FindVariable(database, IntegerOf(testId)));
    // Several states may answer the same variable; one that matches is enough, and the rest are
    // then not read.
    for (const QuestionnaireInstanceStateRecord& state : states) {
        if (state.variable.VariableId() != condition.VariableId())
            continue;
        const std::vector<SectionAttributeRecord> attributes = section.GetAttributes();
        // Without attributes nothing can match, so the answer is not converted at all.
        if (attributes.empty())
            continue;
        const std::set<std::string> texts = AnswerTexts(state.GetAnswer());
        for (const SectionAttributeRecord& attribute : attributes) {
            const ::Data::Variant variable = ::Data::Row(attribute.row).GetValue("VariableId", ::Data::Variant());
            if (!::Data::Structures::IsNullOrEmpty(variable) && variable.GetKind() != ValueKind::Value)
                throw std::runtime_error("Must be value type!");
            // Both parts have to hold for the same attribute. A matching text that belongs to
            // another variable does not count.
            if (IntegerOf(variable) == test.VariableId() && texts.count(attribute.AttributeValue()) != 0)
                return true;
        }
    }
    // Also reached when the condition variable has no state yet, so a conditional item stays out
    // until its condition has been answered.
    return false;
}

// --- Lookups ----------------------------------------------------------------------------

OptionalRecord<VariableRecord> FindVariable(const DatabasePtr& database, std::int64_t variableId) {
    // The lambda picks the database call and the member pointer picks the key that Find checks. A
    // new kind of record needs only these two parts.
    return Find<VariableRecord>(
        database, [&](auto& db, auto out, auto error) { return db.GetVariableById(variableId, out, error); },
        &VariableRecord::VariableId);
}

// The Find functions leave it to the caller to test for a missing row; the Get functions unwrap
// the result straight away, for callers that need the record.
VariableRecord GetVariable(const DatabasePtr& database, std::int64_t variableId) {
    return FindVariable(database, variableId).Get();
}

OptionalRecord<QuestionRecord> FindQuestion(const DatabasePtr& database, std::int64_t questionId) {
    return Find<QuestionRecord>(
        database, [&](auto& db, auto out, auto error) { return db.GetQuestionById(questionId, out, error); },
        &QuestionRecord::QuestionId);
}

QuestionRecord GetQuestion(const DatabasePtr& database, std::int64_t questionId) {
    return FindQuestion(database, questionId).Get();
}

OptionalRecord<SectionRecord> FindSection(const DatabasePtr& database, std::int64_t sectionId) {
    return Find<SectionRecord>(
        database, [&](auto& db, auto out, auto error) { return db.GetSectionById(sectionId, out, error); },
        &SectionRecord::SectionId);
}

SectionRecord GetSection(const DatabasePtr& database, std::int64_t sectionId) {
    return FindSection(database, sectionId).Get();
}

OptionalRecord<ListRecord> FindList(const DatabasePtr& database, std::int64_t listId) {
    return Find<ListRecord>(
        database, [&](auto& db, auto out, auto error) { return db.GetListById(listId, out, error); },
        &ListRecord::ListId);
}

OptionalRecord<QuestionnaireRecord> FindQuestionnaire(const DatabasePtr& database, std::int64_t questionnaireId) {
    return Find<QuestionnaireRecord>(
        database, [&](auto& db, auto out, auto error) { return db.GetQuestionnaireById(questionnaireId, out, error); },
        &QuestionnaireRecord::QuestionnaireId);
}

QuestionnaireRecord GetQuestionnaire(const DatabasePtr& database, std::int64_t questionnaireId) {
    return FindQuestionnaire(database, questionnaireId).Get();
}

// Written out instead of using Find, because an instance is found by uuid and needs a second query
// for its state.
OptionalRecord<QuestionnaireInstanceRecord> FindQuestionnaireInstance(const DatabasePtr& database,
                                                                      const ::Data::Structures::_UUID& uuid) {
    const DatabasePtr held = Live(database);
    RowPtr row;
    Core::ErrorCode error;
    held->GetQuestionnaireInstanceByUuid(&uuid, row.GetAddressOf(), error.GetAddressOf());
    if (error)
        throw std::runtime_error(std::string(error.GetMessage()));
    // An unknown uuid ends here with an empty result, before the state query, which needs the id
    // of an existing row.
    if (row.IsEmpty())
        return OptionalRecord<QuestionnaireInstanceRecord>();
    // The state is looked up by the numeric id, so the uuid is first resolved to it through the
    // row.
    const std::int64_t id = ::Data::Row(row).GetValue("QuestionnaireInstanceId", ::Data::Variant()).ToInt64();
    Core::Ptr<::Data::Interfaces::ITable> state;
    // The error object can be used again, as the check above has thrown if the first call had set
    // it.
    held->GetQuestionnaireInstanceState(id, state.GetAddressOf(), error.GetAddressOf());
    if (error)
        throw std::runtime_error(std::string(error.GetMessage()));
    // The record's constructor refuses an id below 1, so this path gives the same guarantee as
    // Find.
    return OptionalRecord<QuestionnaireInstanceRecord>(QuestionnaireInstanceRecord(row, state, held));
}

QuestionnaireInstanceRecord GetQuestionnaireInstance(const DatabasePtr& database,
                                                     const ::Data::Structures::_UUID& uuid) {
    return FindQuestionnaireInstance(database, uuid).Get();
}

} // namespace ZR::Api::Spatial::Questionnaires
