/*
 * Implements the questionnaire database's catalogue of reusable parts: variables, questions,
 * sections with their attributes, and lists with their items. Each public call runs its work in a
 * lambda given to Frame or CountFrame and reaches the rows through shared lookup helpers that
 * cover both memory and the database. Added rows wait in NewRows until SaveChanges stores them,
 * while deleting a section attribute runs against the database at once. Lists come in two forms:
 * static ones have items of their own, and dynamic ones draw theirs from the section attributes of
 * one variable.
 */
#include "QuestionnairesDatabaseImpl.h"
#include "QuestionnairesDatabaseSupport.h"

#include "QuestionnaireAnswers.h"
#include "QuestionnaireRecords.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Properties.h>
#include <Data/Structures/ValueType.h>
#include <Data/Uuid.h>

#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace ZR::Api::Spatial::Questionnaires::impl {

namespace {

using ::Data::Structures::ValueKind;
using ::Data::Structures::ValueType;
using namespace ZR::Spatial::Zazezi;

// Items built by ListItemsOf count down from the top of the int64 range, while NewRow counts up
// from the largest stored id, so the two runs stay apart. The first built item gets
// 9223372036854775807, the second 9223372036854775806.
constexpr std::int64_t FirstDynamicItemId = std::numeric_limits<std::int64_t>::max();

// Joins two equality tests into one AND filter of the plain form that RenderFilter can write as
// SQL. A search for section 3 and variable 7 becomes SectionId = ${V0} AND VariableId = ${V1} with
// 3 and 7 bound, rather than a read of the whole table.
Core::Ptr<ZR::Interfaces::IFilter> PairFilter(std::int64_t sectionId, std::int64_t variableId) {
    Core::Ptr<ZR::Interfaces::IFilter> filter = EqualsFilter("SectionId", ::Data::Variant(sectionId));
    const Core::Ptr<ZR::Interfaces::IFilter> second = EqualsFilter("VariableId", ::Data::Variant(variableId));
    Core::CallChecked([&](Core::IErrorCode** error) { return filter->AddAndFilter(second.GetRaw(), error); });
    return filter;
}

} // namespace

// --- Variables --------------------------------------------------------------------------

bool QuestionnairesDatabaseImpl::AddVariable(const char* name, std::int32_t variableType, IRow** out,
                                             Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        // The name is looked up before a row is made, because a row once added to NewRows would be
        // inserted by the next SaveChanges even though this call had failed.
        if (!GetRowByColumnValue("VariableName", Text(name), Variables).IsEmpty())
            throw std::runtime_error(std::string("Variable with name '") + name + "' already exists!");
        // Taken before the row is added so that KeepTextIndexes can tell which text indexes were
        // up to date at that point. Those are carried forward and read only the new row at the
        // next lookup; without this, each addition would make the name index be built again.
        const std::uint64_t before = ChangeCount(Variables.NewRows);
        const RowPtr row = NewRow(Variables);
        SetCell(row, "VariableName", Text(name));
        SetCell(row, "VariableType", ::Data::Variant(variableType));
        // These three flags are required columns that NewRow does not fill, so they need a value
        // here for the insert to pass the NOT NULL rule.
        SetCell(row, "IsOptional", ::Data::Variant(false));
        SetCell(row, "IsPersonal", ::Data::Variant(false));
        SetCell(row, "IsSensitive", ::Data::Variant(false));
        // Comes after the last cell is set: a change counted after this call would make the
        // indexes look stale again.
        KeepTextIndexes(Variables.NewRows, before);
        Hand(row, out);
    });
}

bool QuestionnairesDatabaseImpl::GetVariableByName(const char* name, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        Hand(GetRowByColumnValue("VariableName", Text(name), Variables), out);
    });
}

bool QuestionnairesDatabaseImpl::GetVariableById(std::int64_t variableId, IRow** out, Core::IErrorCode** error) {
    // The id goes in as an Int64 so that GetRowByColumnValue can take its key index route instead
    // of scanning.
    return Frame(error, [&] { Hand(GetRowByColumnValue("VariableId", ::Data::Variant(variableId), Variables), out); });
}

bool QuestionnairesDatabaseImpl::GetVariables(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) {
    return Frame(error, [&] { ListRows(Variables, includeDeprecated, out); });
}

std::int64_t QuestionnairesDatabaseImpl::GetVariableCount(bool includeDeprecated, Core::IErrorCode** error) {
    // The stored rows are counted by the database and the unsaved ones added, so counting does not
    // load the table.
    return CountFrame(error, [&] { return CountRows(Variables, includeDeprecated); });
}

// --- Questions --------------------------------------------------------------------------

void QuestionnairesDatabaseImpl::AddQuestionRow(const std::string& key, const std::string& text, IRow** out) {
    // Unsaved questions are covered as well as stored ones, so a repeated key is refused here
    // rather than by the UNIQUE column at SaveChanges. Two questions may still share a text under
    // different keys.
    if (!GetRowByColumnValue("QuestionKey", Text(key.c_str()), Questions).IsEmpty())
        throw std::runtime_error("Question with key '" + key + "' already exists!");
    const std::uint64_t before = ChangeCount(Questions.NewRows);
    const RowPtr row = NewRow(Questions);
    SetCell(row, "QuestionKey", ::Data::Variant::FromString(key));
    SetCell(row, "QuestionText", ::Data::Variant::FromString(text));
    KeepTextIndexes(Questions.NewRows, before);
    Hand(row, out);
}

bool QuestionnairesDatabaseImpl::AddQuestionWithKey(const char* key, const char* text, IRow** out,
                                                    Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(key);
        Core::CheckNotNull(text);
        AddQuestionRow(key, text, out);
    });
}

bool QuestionnairesDatabaseImpl::AddQuestion(const char* text, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(text);
        // Texts that differ only in case or in the marks MakeQuestionKey drops give the same key:
        // "How old?" and "how old" both become how-old, so the second is refused as a duplicate.
        AddQuestionRow(MakeQuestionKey(text), text, out);
    });
}

bool QuestionnairesDatabaseImpl::GetQuestionKey(const char* text, IString** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(text);
        // Worked out from the text alone, by the function AddQuestion uses, so a caller can learn
        // a key without reading or adding a question.
        const std::string key = MakeQuestionKey(text);
        Core::Ptr<IString> made;
        Data_CreateString(made.GetAddressOf());
        if (made.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<IString>());
        made->SetUtf8(key.data(), key.size());
        made.MoveTo(out);
    });
}

bool QuestionnairesDatabaseImpl::GetQuestionById(std::int64_t questionId, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] { Hand(GetRowByColumnValue("QuestionId", ::Data::Variant(questionId), Questions), out); });
}

bool QuestionnairesDatabaseImpl::GetQuestionByKey(const char* key, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(key);
        Hand(GetRowByColumnValue("QuestionKey", Text(key), Questions), out);
    });
}

bool QuestionnairesDatabaseImpl::GetQuestions(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) {
    return Frame(error, [&] { ListRows(Questions, includeDeprecated, out); });
}

std::int64_t QuestionnairesDatabaseImpl::GetQuestionCount(bool includeDeprecated, Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountRows(Questions, includeDeprecated); });
}

// --- Sections and section attributes ----------------------------------------------------

bool QuestionnairesDatabaseImpl::AddSection(const char* name, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        const RowPtr row = NewRow(Sections);
        SetCell(row, "SectionName", Text(name));
        Hand(row, out);
    });
}

bool QuestionnairesDatabaseImpl::GetSectionByName(const char* name, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        Hand(GetRowByColumnValue("SectionName", Text(name), Sections), out);
    });
}

bool QuestionnairesDatabaseImpl::GetSectionById(std::int64_t sectionId, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] { Hand(GetRowByColumnValue("SectionId", ::Data::Variant(sectionId), Sections), out); });
}

bool QuestionnairesDatabaseImpl::GetSections(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) {
    return Frame(error, [&] { ListRows(Sections, includeDeprecated, out); });
}

std::int64_t QuestionnairesDatabaseImpl::GetSectionAttributeCount(bool includeDeprecated, Core::IErrorCode** error) {
    // Section attributes have no IsDeprecated column, so CountRows counts them all whichever way
    // the flag is set.
    return CountFrame(error, [&] { return CountRows(SectionAttributes, includeDeprecated); });
}

// Returns the attribute of the pair if there is one and adds it if not, so a second call gives the
// same attribute rather than another one. The value and description of a new row are left for the
// caller to set.
bool QuestionnairesDatabaseImpl::AddSectionAttribute(std::int64_t sectionId, std::int64_t variableId, IRow** out,
                                                     Core::IErrorCode** error) {
    return Frame(error, [&] {
        const std::vector<RowPtr> rows = GetRowsByFilter(PairFilter(sectionId, variableId), SectionAttributes);
        if (!rows.empty()) {
            Hand(rows.front(), out);
            return;
        }
        const RowPtr row = NewRow(SectionAttributes);
        SetCell(row, "SectionId", ::Data::Variant(sectionId));
        SetCell(row, "VariableId", ::Data::Variant(variableId));
        Hand(row, out);
    });
}

bool QuestionnairesDatabaseImpl::GetSectionAttribute(std::int64_t sectionId, std::int64_t variableId, IRow** out,
                                                     Core::IErrorCode** error) {
    return Frame(error, [&] {
        const std::vector<RowPtr> rows = GetRowsByFilter(PairFilter(sectionId, variableId), SectionAttributes);
        // No match gives an empty pointer rather than an error. If several rows match, the first
        // is taken, and rows in memory come before those read from the database.
        Hand(rows.empty() ? RowPtr() : rows.front(), out);
    });
}

// Removes the pair from both places it can live. The statement runs at once and is not queued for
// SaveChanges, so ClearCache does not bring the attribute back.
bool QuestionnairesDatabaseImpl::DeleteSectionAttribute(std::int64_t sectionId, std::int64_t variableId,
                                                        Core::IErrorCode** error) {
    return Frame(error, [&] {
        ::Data::Properties parameters;
        parameters.Register("SectionId", ::Data::Variant(sectionId), "");
        parameters.Register("VariableId", ::Data::Variant(variableId), "");
        QueryTable(*Connection,
                   "DELETE FROM SectionAttributes WHERE SectionId = ${SectionId} AND VariableId = ${VariableId}",
                   parameters);
        // Rows in memory have to go too: an unsaved one would be inserted by the next SaveChanges,
        // and a loaded one would still turn up in GetRowsByFilter.
        RemoveRows(PairFilter(sectionId, variableId), SectionAttributes);
    });
}

// An attribute has no deprecated flag of its own and counts as deprecated when its section is.
// With includeDeprecated set, the sections are not looked at.
std::vector<QuestionnairesDatabaseImpl::RowPtr>
QuestionnairesDatabaseImpl::SectionAttributesOfVariable(std::int64_t variableId, bool includeDeprecated) {
    const FilterPtr filter = EqualsFilter("VariableId", ::Data::Variant(variableId));
    if (includeDeprecated)
        return GetRowsByFilter(filter, SectionAttributes);
    // The flags are collected from memory below, so the stored sections must be loaded first, or
    // attributes of sections not yet read would be left out.
    LoadTable(Sections, true);
    std::unordered_map<std::int64_t, bool> deprecated;
    for (const ::Data::Table* table : {&Sections.Table, &Sections.NewRows})
        for (const RowPtr& row : ToRowVector(table->GetRows())) {
            const bool flag = IsDeprecatedRow(row);
            deprecated[IntegerOf(CellOf(row, "SectionId"))] = flag;
        }
    std::vector<RowPtr> rows;
    for (const RowPtr& row : GetRowsByFilter(filter, SectionAttributes)) {
        auto entry = deprecated.find(IntegerOf(CellOf(row, "SectionId")));
        // The section must be both found and current. With section 1 current, section 2 deprecated
        // and no section 3, attributes of 1 are kept and those of 2 and 3 dropped.
        if (entry != deprecated.end() && !entry->second)
            rows.push_back(row);
    }
    return rows;
}

bool QuestionnairesDatabaseImpl::GetSectionAttributesOfVariable(std::int64_t variableId, bool includeDeprecated,
                                                                IObjectList** out, Core::IErrorCode** error) {
    return Frame(error, [&] { HandList(SectionAttributesOfVariable(variableId, includeDeprecated), out); });
}

bool QuestionnairesDatabaseImpl::GetSectionAttributes(std::int64_t sectionId, IObjectList** out,
                                                      Core::IErrorCode** error) {
    return Frame(error, [&] {
        HandList(GetRowsByFilter(EqualsFilter("SectionId", ::Data::Variant(sectionId)), SectionAttributes), out);
    });
}

// --- Lists and list items ---------------------------------------------------------------

bool QuestionnairesDatabaseImpl::AddList(const char* name, std::int32_t listType, const std::int64_t* variableId,
                                         IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        const bool dynamic = listType == static_cast<std::int32_t>(ListType::DynamicVariable);
        // Stands before NewRow, so that a refused list leaves no row behind, and before the
        // pointer is dereferenced below. For other list types a given variableId is ignored and
        // the nullable column stays empty.
        if (dynamic && variableId == nullptr)
            throw std::runtime_error(std::string("Dynamic list ") + name +
                                     " must have variableId associated with it! Please provide variable id");
        const RowPtr row = NewRow(Lists);
        SetCell(row, "ListName", Text(name));
        SetCell(row, "ListType", ::Data::Variant(listType));
        if (dynamic)
            SetCell(row, "VariableId", ::Data::Variant(*variableId));
        Hand(row, out);
    });
}

bool QuestionnairesDatabaseImpl::GetListByName(const char* name, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        Hand(GetRowByColumnValue("ListName", Text(name), Lists), out);
    });
}

bool QuestionnairesDatabaseImpl::GetListById(std::int64_t listId, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] { Hand(GetRowByColumnValue("ListId", ::Data::Variant(listId), Lists), out); });
}

bool QuestionnairesDatabaseImpl::GetLists(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) {
    return Frame(error, [&] { ListRows(Lists, includeDeprecated, out); });
}

std::int64_t QuestionnairesDatabaseImpl::GetListCount(bool includeDeprecated, Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountRows(Lists, includeDeprecated); });
}

namespace {

// Ties a kind of value to the list it may enter: the list type needed, the ListItems column that
// takes the value, the type written to ListItemType, and the message for a list of another type,
// which takes the list name first and the type name second.
struct ItemKind {
    ListType Required;
    const char* Cell;
    ListItemType Stored;
    const char* Mismatch;
};

// The kind of list an item value belongs to; null for a value no list takes.
const ItemKind* ItemKindOf(ValueType type) {
    // Integers and booleans share the ListItemInteger column, so ListItemType is what tells a
    // stored true from a stored 1.
    static const ItemKind integer{ListType::Integer, "ListItemInteger", ListItemType::Integer,
                                  "Type of the list '%s' is set to %s which is not integer. Only integer values can "
                                  "be assigned to the list item"};
    static const ItemKind boolean{ListType::Boolean, "ListItemInteger", ListItemType::Boolean,
                                  "Type of the list '%s' is set to %s which is not boolean. Only boolean values can "
                                  "be assigned to the list item for this list"};
    static const ItemKind numeric{ListType::Numeric, "ListItemFloat", ListItemType::Numeric,
                                  "Type of the list '%s' is set to %s which is not numeric. Only numeric values can "
                                  "be assigned to the list item for this list"};
    static const ItemKind text{ListType::Text, "ListItemText", ListItemType::Text,
                               "Type of the list '%s' is set to %s which is not text. Only text values can be "
                               "assigned to the list item for this list"};
    if (::Data::Structures::IsIntegerOrUuidType(type))
        return &integer;
    switch (type) {
    case ValueType::Bool: return &boolean;
    case ValueType::Double:
    case ValueType::Float: return &numeric;
    case ValueType::String: return &text;
    default: return nullptr;
    }
}

std::int32_t ListTypeOf(const RowPtr& list) { return CellOf(list, "ListType").ToInt32(); }

} // namespace

// Checks in turn that the list is not dynamic, that there is a value, that lists take its type,
// and that this list does. NewRow comes after all of these, so a refused value leaves no row. True
// in a Boolean list is stored in ListItemInteger; 2.5 in the same list is refused.
bool QuestionnairesDatabaseImpl::AddListItem(IRow* list, const VARIANT* value, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(list);
        const RowPtr listRow(list);
        // No value stands for an empty value of no type, which no list takes.
        const ::Data::Structures::_VARIANT unknown{};
        const ::Data::Variant item(value != nullptr ? value : &unknown);
        const std::int32_t listType = ListTypeOf(listRow);
        const std::string listName = CellOf(listRow, "ListName").GetString();
        if (listType == static_cast<std::int32_t>(ListType::DynamicVariable))
            throw std::runtime_error("List " + listName +
                                     " is dynamic which means that it's populated automatically on the fly based on "
                                     "the given variable. Static list items cannot be provided");
        // An inline value passes unless its type is Null, so false and 0 are valid items. A value
        // of another kind must also refer to something.
        if (item.GetType() == ValueType::Null ||
            (item.GetKind() != ValueKind::Value && ::Data::Structures::IsNullOrEmpty(item)))
            throw std::runtime_error("Value cannot be null!");
        const ItemKind* kind = ItemKindOf(item.GetType());
        if (kind == nullptr)
            throw std::runtime_error("Item value type is not compatible with list items! Only Integers, Floats, "
                                     "Boolean and String values are supported.");
        if (listType != static_cast<std::int32_t>(kind->Required))
            throw std::runtime_error(Core::StringFormat(kind->Mismatch, listName, std::string(ListTypeName(listType))));
        const ::Data::Variant listId = CellOf(listRow, "ListId");
        const RowPtr row = NewRow(ListItems);
        SetCell(row, "ListId", listId);
        SetCell(row, kind->Cell, item);
        SetCell(row, "ListItemType", ::Data::Variant(static_cast<std::int32_t>(kind->Stored)));
        Hand(row, out);
    });
}

// Static lists have rows in ListItems, while the items of a dynamic list stand for the section
// attributes of its variable. With build false a dynamic list returns the attributes themselves,
// which is enough for counting.
std::vector<QuestionnairesDatabaseImpl::RowPtr>
QuestionnairesDatabaseImpl::ListItemsOf(IRow* list, bool includeDeprecated, bool build) {
    Core::CheckNotNull(list);
    const RowPtr listRow(list);
    if (ListTypeOf(listRow) != static_cast<std::int32_t>(ListType::DynamicVariable)) {
        FilterPtr filter = EqualsFilter("ListId", CellOf(listRow, "ListId"));
        if (!includeDeprecated) {
            const FilterPtr current = EqualsFilter("IsDeprecated", ::Data::Variant(std::int32_t{0}));
            Core::CallChecked([&](Core::IErrorCode** error) { return filter->AddAndFilter(current.GetRaw(), error); });
        }
        return GetRowsByFilter(filter, ListItems);
    }
    const std::int64_t variableId = CellOf(listRow, "VariableId").ToInt64();
    const std::vector<RowPtr> attributes = SectionAttributesOfVariable(variableId, includeDeprecated);
    if (!build)
        return attributes;
    // Items made afresh from the attributes, outside the working set.
    const ::Data::Table items = ListItems.Table.Clone(false);
    // Holds the table of built rows until SaveChanges or ClearCache empties HeldResults.
    HeldResults.push_back(items);
    const ::Data::Variant listId = CellOf(listRow, "ListId");
    std::int64_t id = FirstDynamicItemId;
    std::vector<RowPtr> rows;
    for (const RowPtr& attribute : attributes) {
        ::Data::Interfaces::IRow* added = items.GetInterface()->AddRow();
        if (added == nullptr)
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<::Data::Interfaces::IRow>());
        const RowPtr row(added);
        // Ids follow the position in this result, not the attribute, so the same attribute can get
        // another id in a later call. They are not stored.
        SetCell(row, "ListItemId", ::Data::Variant(id--));
        SetCell(row, "ListId", listId);
        SetCell(row, "ListItemType", ::Data::Variant(static_cast<std::int32_t>(ListItemType::Text)));
        // The attribute's value becomes the item's text, so a dynamic list offers text items only.
        // Its times are carried over below instead of the time of building.
        SetCell(row, "ListItemText", CellOf(attribute, "AttributeValue"));
        SetCell(row, "ListItemDescription", CellOf(attribute, "AttributeDescription"));
        SetCell(row, "Inserted", CellOf(attribute, "Inserted"));
        SetCell(row, "Updated", CellOf(attribute, "Updated"));
        rows.push_back(row);
    }
    return rows;
}

bool QuestionnairesDatabaseImpl::GetListItems(IRow* list, bool includeDeprecated, IObjectList** out,
                                              Core::IErrorCode** error) {
    return Frame(error, [&] { HandList(ListItemsOf(list, includeDeprecated, true), out); });
}

std::int64_t QuestionnairesDatabaseImpl::GetListItemCount(IRow* list, bool includeDeprecated,
                                                          Core::IErrorCode** error) {
    // One item is made for each attribute, so with build false the attributes give the same count
    // as the built items would.
    return CountFrame(error,
                      [&] { return static_cast<std::int64_t>(ListItemsOf(list, includeDeprecated, false).size()); });
}

} // namespace ZR::Api::Spatial::Questionnaires::impl
