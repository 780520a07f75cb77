#pragma once

#include <ZR/Interfaces/IQuestionnairesDatabase.h>

#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Structures/Uuid.h>
#include <Data/Variant.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Typed views over the rows of the questionnaire database. A record keeps its row, the
// table that owns it and the database it came from, and reads its cells on demand.
namespace ZR::Api::Spatial::Questionnaires {

enum class VariableType : std::int32_t {
    None = 0,
    Text = 1,
    TextArray = 2,
    Integer = 3,
    IntegerArray = 4,
    Numeric = 5,
    NumericArray = 6,
    Boolean = 7,
    DateTime = 8,
    Gps = 9,
    Geometry = 10,
    Image = 11,
};

enum class ListType : std::int32_t {
    None = 0,
    Text = 1,
    Integer = 2,
    Numeric = 3,
    Boolean = 4,
    DynamicVariable = 5,
};

enum class ListItemType : std::int32_t {
    None = 0,
    Text = 1,
    Integer = 2,
    Numeric = 3,
    Boolean = 4,
};

enum class AnswerType : std::int32_t {
    None = 0,
    Input = 1,
    SingleSelection = 2,
    SingleSelectionOrOtherInput = 3,
    MultiSelection = 4,
    MultiSelectionAndOtherInput = 5,
};

// The names of the codes; the empty text for a code out of range.
const char* VariableTypeName(std::int32_t code) noexcept;
const char* ListTypeName(std::int32_t code) noexcept;
const char* ListItemTypeName(std::int32_t code) noexcept;
const char* AnswerTypeName(std::int32_t code) noexcept;

// Integer, IntegerArray, Numeric and NumericArray.
bool IsNumericOrIntegerType(VariableType type) noexcept;

using DatabasePtr = Core::Ptr<ZR::Interfaces::IQuestionnairesDatabase>;

// The three fields every record has.
struct Record {
    Core::Ptr<::Data::Interfaces::IRow> row;
    Core::Ptr<::Data::Interfaces::ITable> table;
    DatabasePtr database;

    Record(const Core::Ptr<::Data::Interfaces::IRow>& row, const DatabasePtr& database);

protected:
    // The cell, Null when it is null or an empty reference.
    ::Data::Variant Cell(const char* column) const;
    std::int64_t IdOf(const char* column) const;
    bool FlagOf(const char* column) const;
    std::int32_t EnumOf(const char* column) const;
    std::string TextOf(const char* column) const;
    std::optional<double> OptionalDoubleOf(const char* column) const;
    std::optional<std::string> OptionalTextOf(const char* column) const;
    // The 16 bytes of a Uuid, Int128 or UInt128 cell.
    ::Data::Structures::_UUID UuidOf(const char* column) const;
};

struct VariableRecord : Record {
    using Record::Record;
    std::int64_t VariableId() const { return IdOf("VariableId"); }
    std::string VariableName() const { return TextOf("VariableName"); }
    Questionnaires::VariableType VariableType() const {
        return static_cast<Questionnaires::VariableType>(EnumOf("VariableType"));
    }
    bool IsPersonal() const { return FlagOf("IsPersonal"); }
    bool IsSensitive() const { return FlagOf("IsSensitive"); }
    std::string VariableDescription() const { return TextOf("VariableDescription"); }
};

// A variable of a numeric or integer type, with its range and unit.
struct NumericVariableRecord : VariableRecord {
    NumericVariableRecord(const Core::Ptr<::Data::Interfaces::IRow>& row, const DatabasePtr& database);
    explicit NumericVariableRecord(const VariableRecord& variable);
    std::optional<double> MinValue() const { return OptionalDoubleOf("MinValue"); }
    std::optional<double> MaxValue() const { return OptionalDoubleOf("MaxValue"); }
    std::optional<std::string> VariablePropertyTag() const { return OptionalTextOf("VariablePropertyTag"); }
    std::optional<std::string> VariablePropertyUnit() const { return OptionalTextOf("VariablePropertyUnit"); }

private:
    void RequireNumeric() const;
};

struct QuestionRecord : Record {
    using Record::Record;
    std::int64_t QuestionId() const { return IdOf("QuestionId"); }
    std::string QuestionText() const { return TextOf("QuestionText"); }
    std::string QuestionKey() const { return TextOf("QuestionKey"); }
    std::string QuestionDescription() const { return TextOf("QuestionDescription"); }
};

struct SectionAttributeRecord : Record {
    SectionAttributeRecord(const Core::Ptr<::Data::Interfaces::IRow>& row, const DatabasePtr& database);
    std::string AttributeValue() const { return TextOf("AttributeValue"); }
};

struct SectionRecord : Record {
    using Record::Record;
    std::int64_t SectionId() const { return IdOf("SectionId"); }
    std::string SectionName() const { return TextOf("SectionName"); }
    std::string SectionDescription() const { return TextOf("SectionDescription"); }
    // The section's attributes, through the database.
    std::vector<SectionAttributeRecord> GetAttributes() const;
};

struct ListItemRecord : Record {
    ListItemRecord(const Core::Ptr<::Data::Interfaces::IRow>& row, const DatabasePtr& database);
    std::int64_t ListItemId() const { return IdOf("ListItemId"); }
    // The item's value from the cell its type names.
    ::Data::Variant Value() const;
    std::int32_t ItemType() const { return EnumOf("ListItemType"); }
    std::string ListItemDescription() const { return TextOf("ListItemDescription"); }
};

struct ListRecord : Record {
    using Record::Record;
    std::int64_t ListId() const { return IdOf("ListId"); }
    std::string ListName() const { return TextOf("ListName"); }
    Questionnaires::ListType ListType() const { return static_cast<Questionnaires::ListType>(EnumOf("ListType")); }
    std::string ListDescription() const { return TextOf("ListDescription"); }
    // The list's items that are not deprecated; a dynamic list's from its variable.
    std::vector<ListItemRecord> GetItems() const;
};

struct QuestionnaireRecord : Record {
    using Record::Record;
    std::int64_t QuestionnaireId() const { return IdOf("QuestionnaireId"); }
    ::Data::Structures::_UUID QuestionnaireUuid() const { return UuidOf("QuestionnaireUuid"); }
    std::string QuestionnaireName() const { return TextOf("QuestionnaireName"); }
    std::string QuestionnaireDescription() const { return TextOf("QuestionnaireDescription"); }
    std::string QuestionnairePrivacyConsent() const { return TextOf("QuestionnairePrivacyConsent"); }
    std::string QuestionnairePrivacyConsentUrl() const { return TextOf("QuestionnairePrivacyConsentUrl"); }
    bool IsPublished() const { return FlagOf("IsPublished"); }
    bool IsDeprecated() const { return FlagOf("IsDeprecated"); }
};

struct QuestionnaireInstanceStateRecord;

// An instance with a table of its state rows (its own, or any rows of that shape).
struct QuestionnaireInstanceRecord : Record {
    Core::Ptr<::Data::Interfaces::ITable> state;

    QuestionnaireInstanceRecord(const Core::Ptr<::Data::Interfaces::IRow>& row,
                                const Core::Ptr<::Data::Interfaces::ITable>& state, const DatabasePtr& database);
    std::int64_t QuestionnaireInstanceId() const { return IdOf("QuestionnaireInstanceId"); }
    ::Data::Structures::_UUID QuestionnaireInstanceUuid() const { return UuidOf("QuestionnaireInstanceUuid"); }
    // One record per state row that names a question, in row order.
    std::vector<QuestionnaireInstanceStateRecord> GetStateRecords() const;
};

// A record or none, as the Find lookups answer.
template <class T>
class OptionalRecord {
public:
    OptionalRecord() = default;
    explicit OptionalRecord(T record) : m_record(std::move(record)) {}

    bool HasValue() const noexcept { return m_record.has_value(); }
    // The record; "Null pointer exception! Object is not accessible: " when empty.
    const T& Get() const {
        if (!m_record)
            throw std::runtime_error("Null pointer exception! Object is not accessible: " + Core::TypeName<T>());
        return *m_record;
    }
    // The record; "Object is null: " when empty.
    const T& Value() const {
        if (!m_record)
            throw std::runtime_error("Object is null: " + Core::TypeName<T>());
        return *m_record;
    }

private:
    std::optional<T> m_record;
};

// One state row with what it refers to.
struct QuestionnaireInstanceStateRecord {
    ::Data::Structures::_UUID instanceUuid{};
    QuestionRecord question;
    VariableRecord variable;
    OptionalRecord<SectionRecord> section;
    Core::Ptr<::Data::Interfaces::IRow> instance;
    Core::Ptr<::Data::Interfaces::IRow> stateRow;
    DatabasePtr database;

    // The stored answer read through the database's JSON conversion; null when none.
    ::Data::Variant GetAnswer() const;
};

// Whether an item row applies given the answers of the state records: a section with a
// condition applies when the answer to its condition variable holds one of the attribute
// values the section carries for its test variable.
bool EvaluateItemCondition(const DatabasePtr& database, const Core::Ptr<::Data::Interfaces::IRow>& item,
                           const std::vector<QuestionnaireInstanceStateRecord>& states);

OptionalRecord<VariableRecord> FindVariable(const DatabasePtr& database, std::int64_t variableId);
VariableRecord GetVariable(const DatabasePtr& database, std::int64_t variableId);
OptionalRecord<QuestionRecord> FindQuestion(const DatabasePtr& database, std::int64_t questionId);
QuestionRecord GetQuestion(const DatabasePtr& database, std::int64_t questionId);
OptionalRecord<SectionRecord> FindSection(const DatabasePtr& database, std::int64_t sectionId);
SectionRecord GetSection(const DatabasePtr& database, std::int64_t sectionId);
OptionalRecord<ListRecord> FindList(const DatabasePtr& database, std::int64_t listId);
OptionalRecord<QuestionnaireRecord> FindQuestionnaire(const DatabasePtr& database, std::int64_t questionnaireId);
QuestionnaireRecord GetQuestionnaire(const DatabasePtr& database, std::int64_t questionnaireId);
// An instance with its own state rows.
OptionalRecord<QuestionnaireInstanceRecord> FindQuestionnaireInstance(const DatabasePtr& database,
                                                                      const ::Data::Structures::_UUID& uuid);
QuestionnaireInstanceRecord GetQuestionnaireInstance(const DatabasePtr& database,
                                                     const ::Data::Structures::_UUID& uuid);

} // namespace ZR::Api::Spatial::Questionnaires
