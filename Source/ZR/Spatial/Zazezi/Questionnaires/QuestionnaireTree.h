#pragma once

#include "QuestionnaireRecords.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// The composed questionnaire: the questionnaire at the root, its sections nested below,
// and the questions placed in them, built from the questionnaire's item rows.
namespace ZR::Api::Spatial::Questionnaires {

struct QuestionnaireNode;

struct QuestionNode {
    DatabasePtr database;
    QuestionnaireNode* parent = nullptr;
    QuestionRecord question;
    std::optional<VariableRecord> variable;
    std::optional<ListRecord> list;
    std::int32_t answerType = 0;
    bool isOptional = false;
    std::int32_t sequence = 0;

    // Checks the combination, then keeps it.
    void SetAnswer(const VariableRecord& variable, std::int32_t answerType, const std::optional<ListRecord>& list,
                   bool isOptional);
    QuestionnaireNode& GetParent() const;
};

struct QuestionnaireNode {
    DatabasePtr database;
    QuestionnaireNode* parent = nullptr;
    QuestionnaireRecord questionnaire;
    std::vector<std::unique_ptr<QuestionnaireNode>> sections;
    std::vector<std::unique_ptr<QuestionNode>> questions;
    std::optional<SectionRecord> section;
    std::optional<VariableRecord> conditionVariable;
    std::optional<VariableRecord> testVariable;
    std::unordered_set<std::int64_t> sectionIds;
    // The ids of the questions placed here, for the duplicate check.
    std::unordered_set<std::int64_t> questionIds;
    std::int32_t sequence = 0;
    std::int32_t counter = 0;

    explicit QuestionnaireNode(const QuestionnaireRecord& questionnaire);

    bool IsSection() const noexcept { return section.has_value(); }
    // "questionnaire" or "questionnaire section".
    const char* Kind() const noexcept { return IsSection() ? "questionnaire section" : "questionnaire"; }
    std::string DisplayName() const;

    QuestionnaireNode& AddSection(const SectionRecord& section);
    QuestionnaireNode& AddSection(const SectionRecord& section, const VariableRecord& condition,
                                  const VariableRecord& test);
    QuestionNode& AddQuestion(const QuestionRecord& question);
    QuestionnaireNode& GetParent() const;

private:
    QuestionnaireNode& Root();
    std::int32_t NextSequence();
};

// Fails when the answer type does not fit the variable and the list.
void ValidateAnswerType(const QuestionRecord& question, const VariableRecord& variable, std::int32_t answerType,
                        const std::optional<ListRecord>& list);

std::unique_ptr<QuestionnaireNode> ComposeQuestionnaire(const QuestionnaireRecord& questionnaire);

// The questions of the node and every section below it, by sequence number.
std::vector<const QuestionNode*> GetQuestions(const QuestionnaireNode& node);
// Those of them that apply to the instance.
std::vector<const QuestionNode*> GetApplicableQuestions(const QuestionnaireNode& node,
                                                        const QuestionnaireInstanceRecord& instance);
bool CollectsPersonalData(const QuestionnaireNode& node);
bool CollectsSensitiveData(const QuestionnaireNode& node);

} // namespace ZR::Api::Spatial::Questionnaires
