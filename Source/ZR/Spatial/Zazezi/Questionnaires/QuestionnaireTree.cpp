/*
 * Builds a questionnaire as a tree of sections and questions from the database's item rows, then
 * answers queries over it. ComposeQuestionnaire filters and sorts the rows, then feeds them one by
 * one to AddSection, AddQuestion and SetAnswer, which reject duplicates and answer settings that
 * do not fit together. Sections and questions draw their sequence numbers from one counter on the
 * root, so the query functions can walk the tree in any order and still sort questions into
 * creation order. Nodes own their children through unique_ptr, and the queries hand out plain
 * pointers that are valid only while the tree lives.
 */
#include "QuestionnaireTree.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Row.h>
#include <Data/Structures/ValueType.h>
#include <Data/Table.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

namespace ZR::Api::Spatial::Questionnaires {

namespace {

using ::Data::Structures::ValueKind;
using ::Data::Structures::ValueType;
using RowPtr = Core::Ptr<::Data::Interfaces::IRow>;

// Optional cells are tested with this before being read, so a null cell and an empty one are both
// treated as absent.
bool Present(const ::Data::Variant& value) { return !::Data::Structures::IsNullOrEmpty(value); }

// Reads an id cell that may be stored as a floating-point number. Fractions are cut toward zero,
// so 12.9 gives 12. NaN, infinity and magnitudes of 9.2e18 or more give 0, because converting a
// double outside the int64 range is undefined behaviour.
std::int64_t IdValue(const ::Data::Variant& value) {
    if (value.GetKind() != ValueKind::Value)
        throw std::runtime_error("Must be value type!");
    if (value.GetType() == ValueType::Double || value.GetType() == ValueType::Float) {
        const double number = std::trunc(value.ToDouble());
        return std::isfinite(number) && std::fabs(number) < 9.2e18 ? static_cast<std::int64_t>(number) : 0;
    }
    return value.ToInt64();
}

// Turns an empty database pointer into an exception up front, so callers can dereference the
// result without a check of their own.
DatabasePtr Live(const DatabasePtr& database) {
    if (database.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IQuestionnairesDatabase>());
    return DatabasePtr(database.Get());
}

// Says whether a selection answer type fits a variable type. Codes 2 and 3 pick one entry and need
// a scalar variable, while 4 and 5 pick several and need an array. DateTime, Gps, Geometry and
// Image fit neither group, so they can only be typed in.
bool InRow(std::int32_t answerType, VariableType type) {
    switch (answerType) {
    case 2:
    case 3:
        return type == VariableType::Text || type == VariableType::Integer || type == VariableType::Numeric ||
               type == VariableType::Boolean;
    case 4:
    case 5:
        return type == VariableType::TextArray || type == VariableType::IntegerArray ||
               type == VariableType::NumericArray;
    default: return false;
    }
}

// Collects the node and everything below it, parents before children. The order is not yet
// question order: a question added to a node after its subsection is still met before that
// subsection's questions, hence the later sort by sequence.
void Visit(const QuestionnaireNode& node, std::vector<const QuestionnaireNode*>& nodes) {
    nodes.push_back(&node);
    for (const auto& section : node.sections)
        Visit(*section, nodes);
}

// Sequence numbers are unique within one tree, so the unstable std::sort still gives a fixed
// order.
void BySequence(std::vector<const QuestionNode*>& questions) {
    std::sort(questions.begin(), questions.end(),
              [](const QuestionNode* a, const QuestionNode* b) { return a->sequence < b->sequence; });
}

} // namespace

// Accepts exactly two shapes: Input with a non-array variable and no list, or a selection type
// with a list and a variable type that InRow allows. For example, MultiSelection (4) with a list
// passes for IntegerArray but throws for Integer.
void ValidateAnswerType(const QuestionRecord& question, const VariableRecord& variable, std::int32_t answerType,
                        const std::optional<ListRecord>& list) {
    const VariableType type = variable.VariableType();
    const bool inputType = type == VariableType::Text || type == VariableType::Integer ||
                           type == VariableType::Numeric || type == VariableType::Boolean ||
                           type == VariableType::DateTime || type == VariableType::Gps ||
                           type == VariableType::Geometry || type == VariableType::Image;
    if (answerType == static_cast<std::int32_t>(AnswerType::Input) && inputType && !list)
        return;
    // Input on an array variable without a list also ends here, so it is reported as a missing
    // list.
    if (!list)
        throw std::runtime_error(
            Core::StringFormat("Answer type '%s' requires list associated with the variable! Variable (%s), "
                               "Question: (%s)",
                               AnswerTypeName(answerType), variable.VariableName(), question.QuestionText()));
    // Input combined with a list gets this far and fails the range test, so it is rejected as an
    // invalid combination.
    if (answerType >= 2 && answerType <= 5 && InRow(answerType, type))
        return;
    throw std::runtime_error(
        Core::StringFormat("Invalid answer type combination: AnswerType: (%s), Variable (%s), Question (%s)",
                           AnswerTypeName(answerType), variable.VariableName(), question.QuestionText()));
}

void QuestionNode::SetAnswer(const VariableRecord& newVariable, std::int32_t newAnswerType,
                             const std::optional<ListRecord>& newList, bool newOptional) {
    // Validation comes before the first assignment, so a rejected combination leaves the node's
    // earlier answer settings untouched.
    ValidateAnswerType(question, newVariable, newAnswerType, newList);
    variable = newVariable;
    answerType = newAnswerType;
    list = newList;
    isOptional = newOptional;
}

QuestionnaireNode& QuestionNode::GetParent() const {
    if (parent == nullptr)
        throw std::runtime_error(Core::StringFormat(
            "Parent object of the question '%s' is null. This means logic bug as this state is invalid!",
            question.QuestionText()));
    return *parent;
}

QuestionnaireNode::QuestionnaireNode(const QuestionnaireRecord& questionnaire)
    : database(questionnaire.database), questionnaire(questionnaire) {}

std::string QuestionnaireNode::DisplayName() const {
    // Only the root has no section, so it goes by the questionnaire's name.
    return section ? section->SectionName() : questionnaire.QuestionnaireName();
}

QuestionnaireNode& QuestionnaireNode::Root() {
    QuestionnaireNode* node = this;
    while (node->parent != nullptr)
        node = node->parent;
    return *node;
}

// Sections and questions share the root's counter. If it stands at 4, a new section gets 5 and the
// first question added to it gets 6.
std::int32_t QuestionnaireNode::NextSequence() { return ++Root().counter; }

QuestionnaireNode& QuestionnaireNode::AddSection(const SectionRecord& newSection) {
    QuestionnaireNode& root = Root();
    // The id set is kept on the root, so a section may occur once in the whole tree, not just once
    // per parent.
    if (!root.sectionIds.insert(newSection.SectionId()).second)
        throw std::runtime_error(Core::StringFormat(
            "Section '%s' already exists within current questionnaire '%s'. Duplicate sections are not allowed!",
            newSection.SectionName(), questionnaire.QuestionnaireName()));
    auto node = std::make_unique<QuestionnaireNode>(questionnaire);
    node->database = database;
    // The parent link must be set for Root() on the new node to reach the shared counter and id
    // set.
    node->parent = this;
    node->section = newSection;
    node->sequence = NextSequence();
    sections.push_back(std::move(node));
    // The reference stays valid when the vector grows, because the vector moves the owning
    // pointers and not the nodes themselves.
    return *sections.back();
}

QuestionnaireNode& QuestionnaireNode::AddSection(const SectionRecord& newSection, const VariableRecord& condition,
                                                 const VariableRecord& test) {
    QuestionnaireNode& node = AddSection(newSection);
    node.conditionVariable = condition;
    node.testVariable = test;
    return node;
}

QuestionNode& QuestionnaireNode::AddQuestion(const QuestionRecord& question) {
    const std::int64_t id = question.QuestionId();
    // Uniqueness is per node here, unlike for sections: the same question may appear again under
    // another section.
    if (!questionIds.insert(id).second)
        throw std::runtime_error(Core::StringFormat("Question '%s' already exists within current '%s' '%s'. "
                                                    "Duplicate questions are not allowed within the same section!",
                                                    question.QuestionText(), Kind(), DisplayName()));
    // The new question has no variable or list and answer type 0 until SetAnswer is called on it.
    questions.push_back(std::make_unique<QuestionNode>(QuestionNode{database, this, question, {}, {}, 0, false, 0}));
    questions.back()->sequence = NextSequence();
    return *questions.back();
}

QuestionnaireNode& QuestionnaireNode::GetParent() const {
    if (parent == nullptr)
        throw std::runtime_error(Core::StringFormat("Parent object is null: %s - %s", Kind(), DisplayName()));
    return *parent;
}

// Any failure throws and the partly built root is released with it, so a caller gets a complete
// tree or none.
std::unique_ptr<QuestionnaireNode> ComposeQuestionnaire(const QuestionnaireRecord& questionnaire) {
    const DatabasePtr database = Live(questionnaire.database);
    auto root = std::make_unique<QuestionnaireNode>(questionnaire);
    root->database = database;
    const std::int64_t id = questionnaire.QuestionnaireId();
    Core::Ptr<::Data::Interfaces::ITable> items;
    Core::ErrorCode error;
    database->GetQuestionnaireItems(id, items.GetAddressOf(), error.GetAddressOf());
    if (error)
        throw std::runtime_error(std::string(error.GetMessage()));
    if (items.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::ITable>());
    // Only the questionnaire's own rows, by "OrderIndex".
    const ::Data::Table all(items);
    const ::Data::Table rows = all.Clone(false);
    for (const RowPtr& row : all.GetRows()) {
        // Rows whose owner cell is absent or not numeric are skipped, not treated as errors.
        const ::Data::Variant owner = ::Data::Row(row).GetValue("QuestionnaireId", ::Data::Variant());
        if (Present(owner) && owner.IsNumeric() && owner.ToInt64() == id)
            rows.AddRows({row});
    }
    // Sorting has to precede the building loop, since row order decides the sequence numbers and
    // whether a parent section is already known when its child arrives.
    Core::CallChecked([&](Core::IErrorCode** e) { return rows.GetInterface()->Sort("OrderIndex", false, e); });
    std::unordered_map<std::int64_t, QuestionnaireNode*> byId;
    for (const RowPtr& row : rows.GetRows()) {
        const ::Data::Row cells(row);
        auto cell = [&](const char* name) { return cells.GetValue(name, ::Data::Variant()); };
        const ::Data::Variant parentId = cell("ParentSectionId"), sectionId = cell("SectionId"),
                              conditionId = cell("SectionConditionVariableId"), testId = cell("SectionTestVariableId"),
                              questionId = cell("QuestionId"), variableId = cell("VariableId"), listId = cell("ListId"),
                              answerType = cell("AnswerType"), optional = cell("IsQuestionOptional"),
                              order = cell("OrderIndex");
        // The order cell is only checked for its kind here; its value takes effect solely through
        // the sort.
        if (Present(order) && order.GetKind() != ValueKind::Value)
            throw std::runtime_error("Must be value type!");
        std::optional<ListRecord> list;
        if (Present(listId)) {
            // A list id that finds no record leaves the list empty. A selection question on that
            // row is then refused by SetAnswer.
            const OptionalRecord<ListRecord> found = FindList(database, IdValue(listId));
            if (found.HasValue())
                list = found.Get();
        }
        // A row without a section id puts its question directly on the root.
        QuestionnaireNode* current = root.get();
        if (Present(sectionId)) {
            const std::int64_t key = IdValue(sectionId);
            const SectionRecord section = GetSection(database, key);
            QuestionnaireNode* parent = root.get();
            if (Present(parentId)) {
                // A parent is found only if one of its own rows came earlier in the order;
                // otherwise the section is attached to the root.
                const auto found = byId.find(IdValue(parentId));
                if (found != byId.end())
                    parent = found->second;
            }
            // A section usually spans several rows, one per question. The first one creates the
            // node and fixes its parent and condition; later rows reuse it, which also keeps
            // AddSection from throwing on a duplicate.
            auto held = byId.find(key);
            if (held == byId.end()) {
                QuestionnaireNode* made = nullptr;
                // A condition needs both variables. With only one of them present the section is
                // added without a condition.
                if (Present(conditionId) && Present(testId))
                    made = &parent->AddSection(section, GetVariable(database, IdValue(conditionId)),
                                               GetVariable(database, IdValue(testId)));
                else
                    made = &parent->AddSection(section);
                held = byId.emplace(key, made).first;
            }
            current = held->second;
        }
        // A row lacking any of these four cells adds no question, but its section has already been
        // created above.
        if (Present(questionId) && Present(variableId) && Present(answerType) && Present(optional)) {
            const QuestionRecord question = GetQuestion(database, IdValue(questionId));
            const VariableRecord variable = GetVariable(database, IdValue(variableId));
            const std::int32_t type = answerType.ToInt32();
            if (optional.GetKind() != ValueKind::Value)
                throw std::runtime_error("Must be value type!");
            // Fractions are cut before the comparison, so 0.5 counts as not optional and 1.0 as
            // optional.
            const bool flag = (optional.GetType() == ValueType::Double || optional.GetType() == ValueType::Float)
                                  ? std::trunc(optional.ToDouble()) != 0
                                  : optional.ToInt64() != 0;
            current->AddQuestion(question).SetAnswer(variable, type, list, flag);
        }
    }
    return root;
}

std::vector<const QuestionNode*> GetQuestions(const QuestionnaireNode& node) {
    std::vector<const QuestionnaireNode*> nodes;
    Visit(node, nodes);
    std::vector<const QuestionNode*> questions;
    for (const QuestionnaireNode* visited : nodes)
        for (const auto& question : visited->questions)
            questions.push_back(question.get());
    BySequence(questions);
    return questions;
}

// Leaves the decision to the database: each question is described by a temporary item row, which
// is passed along with the instance's row and state table. Only the section directly holding the
// question goes into that row, not the sections above it.
std::vector<const QuestionNode*> GetApplicableQuestions(const QuestionnaireNode& node,
                                                        const QuestionnaireInstanceRecord& instance) {
    const ::Data::Table table;
    for (const char* column : {"QuestionId", "SectionId", "SectionConditionVariableId", "SectionTestVariableId"})
        table.AddColumn(column, ValueType::Int64);
    const Core::Ptr<ZR::Interfaces::IQuestionnairesDatabase1> database =
        Core::PtrCast<ZR::Interfaces::IQuestionnairesDatabase1>(Live(node.database));
    std::vector<const QuestionnaireNode*> nodes;
    Visit(node, nodes);
    std::vector<const QuestionNode*> kept;
    for (const QuestionnaireNode* visited : nodes)
        for (const auto& question : visited->questions) {
            ::Data::Interfaces::IRow* added = table.GetInterface()->AddRow();
            if (added == nullptr)
                throw std::runtime_error("Error while setting cell value");
            const RowPtr row(added);
            auto set = [&](const char* column, std::int64_t value) {
                const ::Data::Variant cell(value);
                if (!row->SetValueByName(column, &cell, nullptr))
                    throw std::runtime_error("Error while setting cell value");
            };
            set("QuestionId", question->question.QuestionId());
            // Questions on the root leave all three section cells unset, and a section without a
            // condition leaves the two variable cells unset.
            if (visited->section) {
                set("SectionId", visited->section->SectionId());
                if (visited->conditionVariable)
                    set("SectionConditionVariableId", visited->conditionVariable->VariableId());
                if (visited->testVariable)
                    set("SectionTestVariableId", visited->testVariable->VariableId());
            }
            Core::ErrorCode error;
            const bool applies = database->IsQuestionApplicable(instance.row.GetRaw(), row.GetRaw(),
                                                                instance.state.GetRaw(), error.GetAddressOf());
            // The error is checked before the result is used, so a failed call ends the whole
            // query and does not count as "not applicable".
            if (error)
                throw std::runtime_error(std::string(error.GetMessage()));
            if (applies)
                kept.push_back(question.get());
        }
    BySequence(kept);
    return kept;
}

// Covers the node and all its subsections, so it can be asked of one section or of the whole
// questionnaire. Questions whose variable has not been set yet are passed over.
bool CollectsPersonalData(const QuestionnaireNode& node) {
    for (const QuestionNode* question : GetQuestions(node))
        if (question->variable && question->variable->IsPersonal())
            return true;
    return false;
}

bool CollectsSensitiveData(const QuestionnaireNode& node) {
    for (const QuestionNode* question : GetQuestions(node))
        if (question->variable && question->variable->IsSensitive())
            return true;
    return false;
}

} // namespace ZR::Api::Spatial::Questionnaires
