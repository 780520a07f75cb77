/*
 * Checks how item rows become a questionnaire tree and how a questionnaire is written as JSON. The
 * tests start from one in-memory catalogue, describe a questionnaire as a short list of items, and
 * hand those to the database as table rows. The rows are then either composed into a tree or sent
 * through the exported serializer. Helpers turn failures into their message, so that documents and
 * errors are compared as plain strings. Ids follow the order in which the catalogue adds its
 * entries, so an entry inserted in the middle shifts the numbers used throughout the tests.
 */
#include "QuestionnaireTestSupport.h"

#include "Questionnaires/QuestionnaireTree.h"

#include <Data/JsonDocument.h>
#include <Data/Table.h>
#include <Data/Uuid.h>
#include <ZrTesting/RunCommand.h>

#include <fstream>
#include <optional>

namespace {

using namespace QuestionnaireTesting;
namespace Q = ZR::Api::Spatial::Questionnaires;
using TablePtr = Core::Ptr<Data::Interfaces::ITable>;
using JsonPtr = Core::Ptr<Data::Interfaces::IJsonDocument>;

// Meant for well-formed literals, because the parse result is unwrapped directly. Calls that need
// a pointer to the UUID store the returned value in a local first.
Data::Structures::_UUID UuidOf(const char* text) { return Data::Uuid::FromString(text).GetValue(); }

// Hands back the new row. The question's id comes from the database, so the order of calls decides
// it.
RowPtr AddQuestion(IQuestionnairesDatabase& database, const char* text) {
    RowPtr row;
    Checked([&](Core::IErrorCode** e) { return database.AddQuestion(text, row.GetAddressOf(), e); });
    return row;
}

// One row of the items table, filled by position. For example {4, 2, 3, 3, 1, 0, 1} means order 4,
// section 2, question 3, variable 3, answer type 1, no list, parent section 1. Reordering the
// fields would silently change the meaning of these lists.
struct Item {
    std::int32_t order;
    // Zero stands for "no value" in the id fields. It cannot clash with a real row, since keys
    // start at 1.
    std::int64_t section = 0;
    std::int64_t question = 0;
    std::int64_t variable = 0;
    // The default 1 appears as "Input" in the document and in error texts.
    std::int32_t answerType = 1;
    std::int64_t list = 0;
    std::int64_t parent = 0;
    std::int64_t condition = 0;
    std::int64_t test = 0;
};

// Replaces the questionnaire's items rather than adding to them, which lets one test call it
// repeatedly on questionnaire 1. The rows are built in a separate table that the database creates
// with the right columns, and take effect only with the final call.
void SetItems(IQuestionnairesDatabase& database, std::int64_t questionnaire, const std::vector<Item>& items) {
    TablePtr table;
    Checked([&](Core::IErrorCode** e) { return database.CreateQuestionnaireItemsTable(table.GetAddressOf(), e); });
    for (const Item& item : items) {
        const RowPtr row(table->AddRow());
        Set(row, "QuestionnaireId", Data::Variant(questionnaire));
        Set(row, "OrderIndex", Data::Variant(item.order));
        // Skips the column when the id is zero, so that the row holds no value there instead of a
        // reference to an id 0.
        auto optional = [&](const char* column, std::int64_t value) {
            if (value != 0)
                Set(row, column, Data::Variant(value));
        };
        optional("SectionId", item.section);
        optional("ParentSectionId", item.parent);
        optional("SectionConditionVariableId", item.condition);
        optional("SectionTestVariableId", item.test);
        optional("ListId", item.list);
        // An item without a question only places a section, as {1, 1} does for section A. Its
        // question, variable, answer type and optional columns stay unset.
        if (item.question != 0) {
            Set(row, "QuestionId", Data::Variant(item.question));
            Set(row, "VariableId", Data::Variant(item.variable));
            Set(row, "AnswerType", Data::Variant(item.answerType));
            // Even order numbers make a question optional, which gives both values without another
            // field. It is the row's OrderIndex that counts, not the number assigned by composing:
            // the item with order 3 is mandatory even where its question ends up as number 4.
            Set(row, "IsQuestionOptional", Data::Variant(item.order % 2 == 0));
        }
    }
    Checked([&](Core::IErrorCode** e) { return database.SetQuestionnaireItems(table.GetRaw(), e); });
}

// Returns an empty string on success and the exception's text otherwise. Loading the questionnaire
// is inside the try as well, so a failure there also comes back as text. The composed tree itself
// is dropped.
std::string Compose(const QuestionnairesPtr& database, std::int64_t id) {
    try {
        Q::ComposeQuestionnaire(Q::GetQuestionnaire(database, id));
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

constexpr const char* QuestionnaireUuid = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";

// A catalogue: variables 1 text, 2 integer in [-1.7, 9.9] with tag and unit, 3 numeric
// [0.5, +inf), 4 NumericArray >= 0.5, 5 TextArray, 6 personal boolean; sections A (1),
// B (2); questions 1 to 5; a Boolean list (1) and a Text list (2).
QuestionnairesPtr Catalogue() {
    QuestionnairesPtr database = InMemory();
    AddVariable(*database, "note", 1);
    const RowPtr count = AddVariable(*database, "count", 3);
    // Fractional limits on an Integer variable show how they are converted: the document holds -1
    // and 9, so the fraction is cut off toward zero. Rounding down would have given -2.
    Set(count, "MinValue", Data::Variant(-1.7));
    Set(count, "MaxValue", Data::Variant(9.9));
    Set(count, "VariablePropertyTag", Data::Variant::FromString("cnt"));
    Set(count, "VariablePropertyUnit", Data::Variant::FromString("pcs"));
    const RowPtr height = AddVariable(*database, "height", 5);
    Set(height, "MinValue", Data::Variant(0.5));
    // JSON has no infinity, so this limit is written as null. A limit that was never set is left
    // out of the document instead.
    Set(height, "MaxValue", Data::Variant(std::numeric_limits<double>::infinity()));
    // The same 0.5 that stays 0.5 for the Numeric variable is written as 0 for this NumericArray.
    Set(AddVariable(*database, "heights", 6), "MinValue", Data::Variant(0.5));
    AddVariable(*database, "species", 2);
    // The only personal variable here, so the questionnaire's personal data flag depends on
    // whether an item uses variable 6.
    Set(AddVariable(*database, "owner", 7), "IsPersonal", Data::Variant(true));
    AddSection(*database, "A");
    AddSection(*database, "B");
    // The question keys in the document derive from these texts: "How many?" becomes "how-many".
    for (const char* text : {"Note?", "How many?", "How tall?", "Which species?", "Owner agrees?"})
        AddQuestion(*database, text);
    // List types have their own numbering: 4 is Boolean here, while a Boolean variable has type 7.
    const RowPtr yes = AddList(*database, "yesno", 4);
    AddItem(*database, yes, Data::Variant(true));
    const RowPtr names = AddList(*database, "names", 1);
    // The inner quotes make the document prove that it escapes strings.
    AddItem(*database, names, Data::Variant::FromString("oak \"quercus\""));
    RowPtr questionnaire;
    const Data::Structures::_UUID id = UuidOf(QuestionnaireUuid);
    Checked([&](Core::IErrorCode** e) {
        return database->AddQuestionnaire(&id, "Survey", questionnaire.GetAddressOf(), e);
    });
    return database;
}

TEST(QuestionnaireTree, ComposingNestsSectionsAndNumbersSectionsAndQuestionsTogether) {
    QuestionnairesPtr database = Catalogue();
    // Rows out of order: sorted by OrderIndex. Section B names A as parent.
    SetItems(*database, 1,
             {{4, 2, 3, 3, 1, 0, 1}, {1, 1}, {2, 1, 1, 1}, {3, 1, 2, 2}, {5, 0, 5, 6, 2, 1}, {6, 2, 4, 5, 4, 2}});
    // Sections and questions draw from one counter. A takes 1, its questions 2 and 3, B takes 4
    // and question 3 takes 5. Then come question 5 at the top level with 6 and question 4 with 7,
    // which joins the existing B although its row names no parent.
    const auto root = Q::ComposeQuestionnaire(Q::GetQuestionnaire(database, 1));
    ASSERT_EQ(root->sections.size(), 1u);
    EXPECT_EQ(root->sections[0]->sequence, 1);
    ASSERT_EQ(root->sections[0]->sections.size(), 1u);
    const Q::QuestionnaireNode& b = *root->sections[0]->sections[0];
    EXPECT_EQ(b.DisplayName(), "B");
    EXPECT_EQ(b.sequence, 4);
    std::vector<std::pair<std::int64_t, std::int32_t>> order;
    // The questions come back by sequence, not by walking the tree: question 5 (6) precedes
    // question 4 (7), although question 4 sits deeper inside section A.
    for (const Q::QuestionNode* question : Q::GetQuestions(*root))
        order.emplace_back(question->question.QuestionId(), question->sequence);
    EXPECT_EQ(order, (std::vector<std::pair<std::int64_t, std::int32_t>>{{1, 2}, {2, 3}, {3, 5}, {5, 6}, {4, 7}}));
    EXPECT_TRUE(Q::CollectsPersonalData(*root));
    EXPECT_FALSE(Q::CollectsSensitiveData(*root));
    // A call that reports no error yields an empty text, which is what the comparisons with
    // FailureOf rely on.
    EXPECT_EQ(FailureOf([&](Core::IErrorCode**) {}), "");
    // The root has no parent, and asking for it throws instead of returning null.
    EXPECT_THROW(root->GetParent(), std::runtime_error);
}

TEST(QuestionnaireTree, DuplicatesAndAnswerTypesAreChecked) {
    QuestionnairesPtr database = Catalogue();
    SetItems(*database, 1, {{1, 1, 1, 1}, {2, 1, 1, 1}});
    EXPECT_EQ(Compose(database, 1), "Question 'Note?' already exists within current 'questionnaire section' 'A'. "
                                    "Duplicate questions are not allowed within the same section!");
    // Without a section the questionnaire itself is the container, so the message names 'Survey'
    // instead of a section.
    SetItems(*database, 1, {{1, 0, 1, 1}, {2, 0, 1, 1}});
    EXPECT_EQ(Compose(database, 1), "Question 'Note?' already exists within current 'questionnaire' 'Survey'. "
                                    "Duplicate questions are not allowed within the same section!");
    // The rule holds per container: the same question may appear once in A and once in B.
    SetItems(*database, 1, {{1, 1, 1, 1}, {2, 2, 1, 1}});
    EXPECT_EQ(Compose(database, 1), "");
    struct Case {
        std::int64_t variable;
        std::int32_t answerType;
        std::int64_t list;
        std::string error;
    };
    // Covers pairs of variable and answer type with and without a list. A Text variable takes free
    // input only without a list, a TextArray needs a list even for input, and a single selection
    // does not fit a TextArray. Answer type 7 has no name, hence the empty brackets in its
    // message.
    const std::vector<Case> cases{
        {1, 1, 0, ""},
        {1, 1, 2, "Invalid answer type combination: AnswerType: (Input), Variable (note), Question (Note?)"},
        {5, 1, 0,
         "Answer type 'Input' requires list associated with the variable! Variable (species), Question: (Note?)"},
        {1, 0, 0, "Answer type 'None' requires list associated with the variable! Variable (note), Question: (Note?)"},
        {1, 2, 2, ""},
        {4, 4, 2, ""},
        {5, 2, 2,
         "Invalid answer type combination: AnswerType: (SingleSelection), Variable (species), Question (Note?)"},
        {1, 7, 2, "Invalid answer type combination: AnswerType: (), Variable (note), Question (Note?)"},
    };
    for (const Case& c : cases) {
        // Question 1 is used in each case, so the messages say 'Note?' whatever the variable is.
        SetItems(*database, 1, {{1, 0, 1, c.variable, c.answerType, c.list}});
        EXPECT_EQ(Compose(database, 1), c.error) << c.variable << " " << c.answerType;
    }
}

// The document's text; the error text when the export fails.
std::string Serialized(const QuestionnairesPtr& database, std::int64_t id,
                       const std::optional<Data::Structures::_UUID>& instance = std::nullopt) {
    JsonPtr json;
    Core::Ptr<Core::IErrorCode> error;
    // Without an instance the plain export is called, with one the variant that takes its UUID.
    // The pointer refers to this function's own parameter and is valid for the length of the call.
    const bool ok = instance ? ZRSpatialQuestionnaires_SerializeQuestionnaireToJson2(
                                   database.GetRaw(), id, &*instance, json.GetAddressOf(), error.GetAddressOf())
                             : ZRSpatialQuestionnaires_SerializeQuestionnaireToJson(
                                   database.GetRaw(), id, json.GetAddressOf(), error.GetAddressOf());
    if (!ok)
        return std::string(Core::ErrorCode(error).GetMessage());
    return Data::JsonDocument(json).GetCompactText();
}

TEST(QuestionnaireJson, TheDocumentListsEveryQuestionInOrderWithItsSectionVariableAndList) {
    QuestionnairesPtr database = Catalogue();
    // Composing numbers A as 1 and B as 3, which leaves 2, 4, 5, 6 and 7 as the questionOrder
    // values. Sections use up numbers but get no element of their own.
    SetItems(*database, 1,
             {{1, 1}, {2, 1, 1, 1}, {3, 2, 2, 2, 1, 0, 1}, {4, 0, 3, 3}, {5, 0, 4, 4, 4, 2}, {6, 2, 5, 6, 2, 1}});
    const std::string text = Serialized(database, 1);
    // Members without a value are handled in two ways: empty texts are written as "", while a
    // missing section, list, limit, tag or unit is left out. The comparison is exact, so member
    // order and spacing count too.
    const std::string expected =
        R"({"id":1,"uuid":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9","name":"Survey","description":"","privacyConsent":"",)"
        R"("privacyConsentUrl":"","isPublished":false,"isDeprecated":false,"collectsPersonalData":true,)"
        R"("collectsSensitiveData":false,"questionnaireElements":[)"
        R"({"questionId":1,"questionOrder":2,"questionKey":"note","questionText":"Note?","questionDescription":"",)"
        R"("isOptional":true,"answerType":"Input","fullGroupName":"Survey / A","section":{"sectionId":1,)"
        R"("sectionName":"A","sectionDescription":""},"variable":{"variableId":1,"variableName":"note",)"
        R"("variableType":"Text","variableDescription":"","isPersonal":false,"isSensitive":false}},)"
        R"({"questionId":2,"questionOrder":4,"questionKey":"how-many","questionText":"How many?",)"
        R"("questionDescription":"","isOptional":false,"answerType":"Input","fullGroupName":"Survey / A / B",)"
        R"("section":{"sectionId":2,"sectionName":"B","sectionDescription":""},"variable":{"variableId":2,)"
        R"("variableName":"count","variableType":"Integer","variableDescription":"","isPersonal":false,)"
        R"("isSensitive":false,"minValue":-1,"maxValue":9,"propertyTag":"cnt","propertyUnit":"pcs"}},)"
        R"({"questionId":3,"questionOrder":5,"questionKey":"how-tall","questionText":"How tall?",)"
        R"("questionDescription":"","isOptional":true,"answerType":"Input","fullGroupName":"Survey",)"
        R"("variable":{"variableId":3,"variableName":"height","variableType":"Numeric","variableDescription":"",)"
        R"("isPersonal":false,"isSensitive":false,"minValue":0.5,"maxValue":null}},)"
        R"({"questionId":4,"questionOrder":6,"questionKey":"which-species","questionText":"Which species?",)"
        R"("questionDescription":"","isOptional":false,"answerType":"MultiSelection","fullGroupName":"Survey",)"
        R"("variable":{"variableId":4,"variableName":"heights","variableType":"NumericArray",)"
        R"("variableDescription":"","isPersonal":false,"isSensitive":false,"minValue":0},)"
        R"("list":{"listId":2,"listName":"names","listDescription":"","listType":"Text","listItems":[)"
        R"({"id":2,"type":"Text","value":"oak \"quercus\"","valueString":"oak \"quercus\"","description":""}]}},)"
        R"({"questionId":5,"questionOrder":7,"questionKey":"owner-agrees","questionText":"Owner agrees?",)"
        R"("questionDescription":"","isOptional":true,"answerType":"SingleSelection","fullGroupName":"Survey / A / B",)"
        R"("section":{"sectionId":2,"sectionName":"B","sectionDescription":""},"variable":{"variableId":6,)"
        R"("variableName":"owner","variableType":"Boolean","variableDescription":"","isPersonal":true,)"
        R"("isSensitive":false},"list":{"listId":1,"listName":"yesno","listDescription":"","listType":"Boolean",)"
        R"("listItems":[{"id":1,"type":"Boolean","value":true,"valueString":"true","description":""}]}}]})";
    EXPECT_EQ(text, expected);

    // Python reads it, keeps the member order, and writes the same compact text.
    ZrTesting::TempFolder folder;
    const std::string file = folder / "q.json";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before Python opens it.
    std::ofstream(file) << text;
    const ZrTesting::CommandResult result =
        ZrTesting::RunCommand({"/usr/bin/python3", "-c",
                               "import json,sys; d=json.load(open(sys.argv[1])); "
                               "sys.stdout.write(json.dumps(d, separators=(',',':'), ensure_ascii=False))",
                               file});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, text);
    // And the document read back writes the same text.
    EXPECT_EQ(Data::JsonDocument::Parse(text).GetCompactText(), text);
}

TEST(QuestionnaireJson, AnInstanceSeesOnlyItsApplicableQuestionsAndMustBelongToTheQuestionnaire) {
    QuestionnairesPtr database = Catalogue();
    Set(AddAttribute(*database, 2, 1), "AttributeValue", Data::Variant::FromString("open"));
    // Section B has variable 1 as both its condition and its test variable, and question 1 answers
    // that variable. Question 5 therefore stays hidden until the answer matches the attribute
    // value "open".
    SetItems(*database, 1, {{1, 0, 1, 1}, {2, 2, 5, 6, 2, 1, 0, 1, 1}});
    // An unknown instance and an unknown questionnaire fail with the same wording; only the record
    // type at the end tells them apart.
    EXPECT_EQ(Serialized(database, 1, UuidOf("99999999-9999-9999-9999-999999999999")),
              "Null pointer exception! Object is not accessible: struct "
              "ZR::Api::Spatial::Questionnaires::QuestionnaireInstanceRecord");
    EXPECT_EQ(Serialized(database, 5), "Null pointer exception! Object is not accessible: struct "
                                       "ZR::Api::Spatial::Questionnaires::QuestionnaireRecord");
    const Data::Structures::_UUID id = UuidOf("12345678-1234-1234-1234-123456789abc");
    RowPtr instance;
    TablePtr state;
    Checked([&](Core::IErrorCode** e) {
        return database->InstantiateQuestionnaire(1, &id, instance.GetAddressOf(), state.GetAddressOf(), e);
    });
    // Answers are stored under the instance's numeric id, whereas the export looks the instance up
    // by UUID.
    const std::int64_t instanceId = Int(instance, "QuestionnaireInstanceId");
    auto questions = [&] {
        const std::string text = Serialized(database, 1, id);
        std::vector<std::int64_t> ids;
        // The search text is 13 characters long, so the number starts at offset 13, and stoll
        // stops at the comma after it.
        for (std::size_t at = text.find("\"questionId\":"); at != std::string::npos;
             at = text.find("\"questionId\":", at + 1))
            ids.push_back(std::stoll(text.substr(at + 13)));
        // The flag describes the whole questionnaire: it is true even while the personal question
        // 5 is hidden and only question 1 is listed.
        EXPECT_NE(text.find("\"collectsPersonalData\":true"), std::string::npos) << text;
        return ids;
    };
    EXPECT_EQ(questions(), std::vector<std::int64_t>{1});
    const JsonPtr answers = Data::JsonDocument::Parse(R"([{"questionId":1,"answer":"open"}])").GetInterface();
    Checked([&](Core::IErrorCode** e) { return database->SetAnswers(instanceId, answers.GetRaw(), e); });
    EXPECT_EQ(questions(), (std::vector<std::int64_t>{1, 5}));

    RowPtr other;
    const Data::Structures::_UUID otherId = UuidOf("ffffffff-ffff-ffff-ffff-ffffffffffff");
    Checked([&](Core::IErrorCode** e) { return database->AddQuestionnaire(&otherId, "", other.GetAddressOf(), e); });
    // The instance exists this time, so the error names both questionnaires instead of a missing
    // record.
    EXPECT_EQ(Serialized(database, 2, id),
              "Questionnaire instance 12345678-1234-1234-1234-123456789abc belongs to questionnaire 1, not to "
              "questionnaire 2!");
    // An empty questionnaire.
    EXPECT_EQ(Serialized(database, 2).substr(Serialized(database, 2).find("\"collectsPersonalData\"")),
              R"("collectsPersonalData":false,"collectsSensitiveData":false,"questionnaireElements":[]})");
    // Without a questionnaire name the separator is trimmed away.
    SetItems(*database, 2, {{1, 1, 1, 1}});
    EXPECT_NE(Serialized(database, 2).find(R"("fullGroupName":"A",)"), std::string::npos) << Serialized(database, 2);
    // The out-parameter must be empty.
    JsonPtr held = Data::JsonDocument::Parse("1").GetInterface();
    // The export gets the address of this plain copy, while held remains the owner of the
    // document.
    Data::Interfaces::IJsonDocument* raw = held.GetRaw();
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                  ZRSpatialQuestionnaires_SerializeQuestionnaireToJson(database.GetRaw(), 1, &raw, e);
              }),
              "Pointer of struct Data::Interfaces::IJsonDocument must be null in order to avoid memory leaks!");
}

} // namespace
