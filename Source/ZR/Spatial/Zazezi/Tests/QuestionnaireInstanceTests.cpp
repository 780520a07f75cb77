/*
 * Exercises questionnaire instances and their answers through the database interface: how composed
 * items become state rows, which questions a section condition leaves in, how values convert
 * between JSON and variants, and how answers are stored. The instance tests add variables,
 * sections and questions first, then compose them with SetItems, and only then instantiate. That
 * order matters because the items refer to the others by literal ids, counted from 1 in the order
 * of adding. Errors are largely compared as exact text, so a reworded message fails here even when
 * the behaviour is unchanged.
 */
#include "QuestionnaireTestSupport.h"

#include <Data/Exports.h>
#include <Data/JsonDocument.h>
#include <Data/Table.h>
#include <Data/Uuid.h>
#include <Data/VariantList.h>
#include <ZrTesting/RunCommand.h>

#include <sys/stat.h>

#include <cmath>
#include <optional>

namespace {

using namespace QuestionnaireTesting;
using TablePtr = Core::Ptr<Data::Interfaces::ITable>;
using JsonPtr = Core::Ptr<Data::Interfaces::IJsonDocument>;
using Database1Ptr = Core::Ptr<ZR::Interfaces::IQuestionnairesDatabase1>;

// Returns the plain struct by value; callers keep it in a named local because the database methods
// take a UUID by address.
Data::Structures::_UUID UuidOf(const char* text) { return Data::Uuid::FromString(text).GetValue(); }

JsonPtr Json(const std::string& text) { return Data::JsonDocument::Parse(text).GetInterface(); }

// Compact text gives one spelling without spacing, so documents can be compared as strings. The
// order of keys counts in such a comparison too.
std::string TextOf(const JsonPtr& json) { return Data::JsonDocument(json).GetCompactText(); }

// The tests here drop the returned row and name a question by its place in the order of adding:
// the first is 1, the next 2.
RowPtr AddQuestion(IQuestionnairesDatabase& database, const char* text) {
    RowPtr row;
    Checked([&](Core::IErrorCode** e) { return database.AddQuestion(text, row.GetAddressOf(), e); });
    return row;
}

// One row of the items table, filled by position from brace lists. Zero means absent, and SetItems
// then leaves the column unset. {2, 1, 2, 3, 1, 2} reads as order 2, section 1, question 2,
// variable 3, condition variable 1 and test variable 2, while {1, 1} is section 1 on its own,
// without a question.
struct Item {
    std::int32_t order;
    std::int64_t section = 0;
    std::int64_t question = 0;
    std::int64_t variable = 0;
    std::int64_t condition = 0;
    std::int64_t test = 0;
};

// The table is created by the database, so its columns are the ones SetQuestionnaireItems expects.
// The questionnaire id is simply written into the rows: the tests in this file never add a
// questionnaire with that id, and rely on composing and instantiating working without one.
void SetItems(IQuestionnairesDatabase& database, std::int64_t questionnaire, const std::vector<Item>& items) {
    TablePtr table;
    Checked([&](Core::IErrorCode** e) { return database.CreateQuestionnaireItemsTable(table.GetAddressOf(), e); });
    for (const Item& item : items) {
        const RowPtr row(table->AddRow());
        Set(row, "QuestionnaireId", Data::Variant(questionnaire));
        Set(row, "OrderIndex", Data::Variant(item.order));
        if (item.section != 0)
            Set(row, "SectionId", Data::Variant(item.section));
        if (item.condition != 0)
            Set(row, "SectionConditionVariableId", Data::Variant(item.condition));
        if (item.test != 0)
            Set(row, "SectionTestVariableId", Data::Variant(item.test));
        // The variable is written only together with a question, so a variable given on an item
        // without one is silently dropped. Answer type and optionality are the same for every
        // question row, as no test here varies them.
        if (item.question != 0) {
            Set(row, "QuestionId", Data::Variant(item.question));
            Set(row, "VariableId", Data::Variant(item.variable));
            Set(row, "AnswerType", Data::Variant(std::int32_t{1}));
            Set(row, "IsQuestionOptional", Data::Variant(false));
        }
    }
    Checked([&](Core::IErrorCode** e) { return database.SetQuestionnaireItems(table.GetRaw(), e); });
}

// The two results of one instantiation: the row describing the instance itself, and the table with
// one row per question it asks.
struct Instance {
    RowPtr row;
    TablePtr state;
};

// For calls that are expected to succeed. Tests that expect a refusal call
// InstantiateQuestionnaire directly inside FailureOf, to get hold of the message.
Instance Instantiate(IQuestionnairesDatabase& database, std::int64_t questionnaire, const char* uuid) {
    const Data::Structures::_UUID id = UuidOf(uuid);
    Instance instance;
    Checked([&](Core::IErrorCode** e) {
        return database.InstantiateQuestionnaire(questionnaire, &id, instance.row.GetAddressOf(),
                                                 instance.state.GetAddressOf(), e);
    });
    return instance;
}

constexpr const char* First = "11111111-2222-3333-4444-555555555555";
constexpr const char* Second = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

TEST(QuestionnaireInstances, InstantiationMakesOneStateRowPerQuestionItem) {
    QuestionnairesPtr database = InMemory();
    const Data::Structures::_UUID id = UuidOf(First);
    RowPtr row;
    TablePtr state;
    // Nothing is composed yet, so the call is refused. The id does not fit into 32 bits; seeing it
    // unchanged in the message also shows that it travels as a 64-bit number.
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                  database->InstantiateQuestionnaire(9000000000, &id, row.GetAddressOf(), state.GetAddressOf(), e);
              }),
              "Questionnaire with id 9000000000 is not composed! Cannot instantiate uncomposed questionnaires!");
    AddVariable(*database, "v");
    AddSection(*database, "S");
    AddSection(*database, "T");
    for (const char* text : {"a", "b", "c"})
        AddQuestion(*database, text);
    // Items 1 and 3 are sections without a question. Items 2, 4 and 5 ask questions 1, 2 and 3,
    // the last one outside any section, so five items must give three state rows.
    SetItems(*database, 4, {{1, 1}, {2, 1, 1, 1}, {3, 2}, {4, 2, 2, 1}, {5, 0, 3, 1}});
    const Instance instance = Instantiate(*database, 4, First);
    EXPECT_EQ(Int(instance.row, "InstanceStatus"), 1);
    EXPECT_EQ(Int(instance.row, "QuestionnaireId"), 4);
    const std::vector<RowPtr> rows = Data::Table(instance.state).GetRows();
    ASSERT_EQ(rows.size(), 3u);
    // State rows follow the order of the items, which here makes the question id equal to the
    // position plus one. Each row points back to its instance, and its answer starts as null.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(Int(rows[i], "QuestionId"), static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(Int(rows[i], "QuestionnaireInstanceId"), Int(instance.row, "QuestionnaireInstanceId"));
        EXPECT_TRUE(IsNull(rows[i], "AnswerJson"));
    }
    // A state row keeps the order index of its item instead of counting anew: the second question
    // is item 4. The third question has no section, which is stored as null and not as 0.
    EXPECT_EQ(Int(rows[1], "OrderIndex"), 4);
    EXPECT_TRUE(IsNull(rows[2], "SectionId"));

    // A second instance under the same UUID adds nothing.
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                  database->InstantiateQuestionnaire(4, &id, row.GetAddressOf(), state.GetAddressOf(), e);
              }),
              std::string("Questionnaire instance with uuid ") + First + " already exists!");
    // A failed hand-over leaves no rows behind.
    const Data::Structures::_UUID other = UuidOf(Second);
    // The UUID is new and the questionnaire is composed, so the null pointer for the instance row
    // is the only reason to fail. The lookups that follow would find the instance if it had been
    // kept.
    EXPECT_FALSE(FailureOf([&](Core::IErrorCode** e) {
                     database->InstantiateQuestionnaire(4, &other, nullptr, state.GetAddressOf(), e);
                 }).empty());
    RowPtr found;
    // Looking up an unknown UUID is not an error: the call returns true and leaves the row empty.
    // Both must be checked to tell "not found" from "failed".
    ASSERT_TRUE(database->GetQuestionnaireInstanceByUuid(&other, found.GetAddressOf(), nullptr));
    EXPECT_TRUE(found.IsEmpty());
    ListPtr instances;
    ASSERT_TRUE(database->GetQuestionnaireInstances(4, instances.GetAddressOf(), nullptr));
    EXPECT_EQ(Rows(instances).size(), 1u);
    TablePtr stored;
    // The first instance must still have exactly its three rows after the two refused calls.
    ASSERT_TRUE(database->GetQuestionnaireInstanceState(Int(instance.row, "QuestionnaireInstanceId"),
                                                        stored.GetAddressOf(), nullptr));
    EXPECT_EQ(stored->GetRowCount(), 3);
    TablePtr none;
    // An instance id that does not exist gives a table without rows but with its columns, so a
    // caller can read the layout without a special case.
    ASSERT_TRUE(database->GetQuestionnaireInstanceState(99, none.GetAddressOf(), nullptr));
    EXPECT_EQ(none->GetRowCount(), 0);
    EXPECT_TRUE(none->HasColumn("AnswerJson"));

    // The methods are called through member pointers so that one loop covers them. The inner
    // expectation checks the returned false, the outer one the error text; a method that only did
    // one of the two would fail.
    for (auto reserved : {&IQuestionnairesDatabase::ReservedOperation1, &IQuestionnairesDatabase::ReservedOperation2,
                          &IQuestionnairesDatabase::ReservedOperation3})
        EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { EXPECT_FALSE(((*database).*reserved)(e)); }),
                  "Function not implemented");
}

TEST(QuestionnaireInstances, SectionConditionsDecideWhichQuestionsApply) {
    QuestionnairesPtr database = InMemory();
    AddVariable(*database, "kind");       // 1: the condition
    AddVariable(*database, "test");       // 2: the test variable
    AddVariable(*database, "answer");     // 3
    AddVariable(*database, "choices", 2); // 4: TextArray
    AddSection(*database, "Conditioned"); // 1
    AddSection(*database, "Open");        // 2
    // The last argument is the variable. Oak belongs to variable 2, the test variable of the
    // conditioned section, and elm to variable 3, so only oak may satisfy the condition.
    Set(AddAttribute(*database, 1, 2), "AttributeValue", Data::Variant::FromString("oak"));
    Set(AddAttribute(*database, 1, 3), "AttributeValue", Data::Variant::FromString("elm"));
    for (const char* text : {"kind?", "height?", "width?"})
        AddQuestion(*database, text);
    // Question 1 stands outside the sections and supplies variable 1. Question 2 is in section 1,
    // with condition variable 1 and test variable 2. Question 3 is in section 2, which names the
    // same condition variable but no test variable.
    SetItems(*database, 1, {{1, 0, 1, 1}, {2, 1, 2, 3, 1, 2}, {3, 2, 3, 3, 1, 0}});
    const Instance base = Instantiate(*database, 1, First);
    ASSERT_EQ(base.state->GetRowCount(), 3);

    // Asks whether question 2 applies when question 1 has the given answer. The answers table is
    // derived from the state table to get the same columns. Passing another variable id files the
    // same answer under a variable the condition does not look at.
    auto applies = [&](const std::string& answer, std::int64_t variable = 1) {
        const TablePtr answers = Data::Table(base.state).Clone(false).GetInterface();
        const RowPtr row(answers->AddRow());
        Set(row, "QuestionId", Data::Variant(std::int64_t{1}));
        Set(row, "VariableId", Data::Variant(variable));
        Set(row, "AnswerJson", Data::Variant(Json(answer)));
        // IsQuestionApplicable and InstantiateQuestionnaireWithAnswers are called through this
        // second interface, which is obtained from the same database object.
        const Database1Ptr extended(database);
        TablePtr items;
        Checked([&](Core::IErrorCode** e) { return database->GetQuestionnaireItems(1, items.GetAddressOf(), e); });
        // The method returns a plain bool, so a false caused by a failure would look like "does
        // not apply". Capturing the error separately keeps the two apart.
        Core::Ptr<Core::IErrorCode> error;
        // Rows count from zero, so row 1 is the second item, the one in the conditioned section.
        const bool result =
            extended->IsQuestionApplicable(base.row.GetRaw(), Data::Table(items).GetRow(1).GetInterface().GetRaw(),
                                           answers.GetRaw(), error.GetAddressOf());
        EXPECT_TRUE(error.IsEmpty()) << Core::ErrorCode(error).GetMessage();
        return result;
    };
    EXPECT_TRUE(applies("\"oak\""));
    EXPECT_FALSE(applies("\"elm\""));    // an attribute of another variable
    EXPECT_FALSE(applies("\"Oak\""));    // texts compare exactly
    EXPECT_FALSE(applies("\"oak\"", 3)); // an answer to another variable
    // Instantiating with answers leaves out the questions of an unmet section only.
    const TablePtr answers = Data::Table(base.state).Clone(false).GetInterface();
    const RowPtr answer(answers->AddRow());
    Set(answer, "QuestionId", Data::Variant(std::int64_t{1}));
    Set(answer, "VariableId", Data::Variant(std::int64_t{1}));
    // Birch equals neither attribute, so the condition of section 1 is not met.
    Set(answer, "AnswerJson", Data::Variant(Json("\"birch\"")));
    const Database1Ptr extended(database);
    const Data::Structures::_UUID id = UuidOf(Second);
    RowPtr instance;
    TablePtr state;
    Checked([&](Core::IErrorCode** e) {
        return extended->InstantiateQuestionnaireWithAnswers(1, answers.GetRaw(), &id, instance.GetAddressOf(),
                                                             state.GetAddressOf(), e);
    });
    std::vector<std::int64_t> questions;
    for (const RowPtr& row : Data::Table(state).GetRows())
        questions.push_back(Int(row, "QuestionId"));
    // Question 2 drops out with its section. Question 1 has no section, and section 2 has no test
    // variable to fail, so both stay. The parentheses keep the preprocessor from splitting the
    // macro argument at the comma inside the braces.
    EXPECT_EQ(questions, (std::vector<std::int64_t>{1, 3}));
}

// --- Answers ----------------------------------------------------------------------------

struct Variables {
    // Each Variables object has a database of its own, so names and ids start over in every test
    // that uses one.
    QuestionnairesPtr database = InMemory();
    // Names the variables v1, v2 and so on in the order of the calls. Error messages quote these
    // names, so inserting a call in a test shifts the names expected after it. A bound that is not
    // given stays unset and is not written as zero.
    RowPtr Of(std::int32_t type, std::optional<double> min = {}, std::optional<double> max = {}) {
        const std::string name = "v" + std::to_string(++count);
        const RowPtr row = AddVariable(*database, name.c_str(), type);
        if (min)
            Set(row, "MinValue", Data::Variant(*min));
        if (max)
            Set(row, "MaxValue", Data::Variant(*max));
        return row;
    }
    // The error of converting the JSON for the variable; empty when accepted.
    std::string Convert(const RowPtr& variable, const std::string& json) {
        // Parsed outside FailureOf, so that the returned text can only come from the conversion.
        // The converted value is discarded, as the callers look at the message alone.
        const JsonPtr document = Json(json);
        Data::Variant value;
        return FailureOf([&](Core::IErrorCode** e) {
            database->ConvertJsonToAnswer(variable.GetRaw(), document.GetRaw(), &value, e);
        });
    }
    int count = 0;
};

TEST(QuestionnaireAnswers, EachVariableTypeTakesItsValues) {
    Variables v;
    // Declarators are initialized from left to right, which fixes the names in the messages below:
    // text is v1, textArray v2, integer v3, integers v4, numeric v5, numerics v6, boolean v7 and
    // so on up to image, v11. The integer has bounds 1.5 and 10; numeric has only the upper bound
    // 2.5.
    const RowPtr text = v.Of(1), textArray = v.Of(2), integer = v.Of(3, 1.5, 10), integers = v.Of(4),
                 numeric = v.Of(5, {}, 2.5), numerics = v.Of(6), boolean = v.Of(7), date = v.Of(8), gps = v.Of(9),
                 geometry = v.Of(10), image = v.Of(11);
    struct Case {
        // Points to one of the locals above, which must outlive the table of cases. An empty error
        // means that the value is accepted.
        const RowPtr* variable;
        std::string json;
        std::string error;
    };
    const std::string point =
        R"({"type":"Feature","geometry":{"type":"Point","coordinates":[14.5,46.0]},"properties":{}})";
    // Bounds are inclusive: 10 passes a maximum of 10, and 2.5 a maximum of 2.5. Integer 1 is
    // below 1.5 and fails, with the bound printed as 1; 2.5000001 fails although both numbers
    // print as 2.500000. Null passes even for the image variable, which refuses 1. A Boolean takes
    // the integer 0, but neither 2 nor the double 1.0. Arrays are checked item by item, so one
    // wrong item refuses the whole array, while an empty one passes for all three array types.
    const std::vector<Case> cases{
        {&image, "null", ""},
        {&text, "\"hello\"", ""},
        {&text, "\"2021-05-01\"", ""},
        {&date, "\"2021-05-01\"", ""},
        {&text, "5", "Variable v1 expects Text value type. Value type of Int64 was provided through the variant!"},
        {&integer, "2", ""},
        {&integer, "10", ""},
        {&integer, "1", "Variable v3 has min value set to 1. Provided value 1 was out of minimum range bounds!"},
        {&integer, "11", "Variable v3 has max value set to 10. Provided value 11 was out of maximum range bounds!"},
        {&integer, "2.5",
         "Variable v3 expects integral value type. Value type of Double was provided through the variant!"},
        {&numeric, "2.5", ""},
        {&numeric, "true",
         "Variable v5 expects floating point value type. Value type of Bool was provided through the variant!"},
        {&numeric, "false",
         "Variable v5 expects floating point value type. Value type of Bool was provided through the variant!"},
        {&numeric, "-3", ""},
        {&numeric, "2.5000001",
         "Variable v5 has max value set to 2.500000. Provided value 2.500000 was out of maximum range bounds!"},
        {&boolean, "true", ""},
        {&boolean, "0", ""},
        {&boolean, "2",
         "Variable v7 expects Boolean value type. Value type of Int64 was provided through the variant!"},
        {&boolean, "1.0",
         "Variable v7 expects Boolean value type. Value type of Double was provided through the variant!"},
        {&integers, "[1,2,3]", ""},
        {&integers, "[1,2.5]",
         "Variable v4 expects integral value type. Value type of Double was provided through the variant!"},
        {&integers, "[]", ""},
        {&numerics, "[]", ""},
        {&textArray, "[]", ""},
        {&text, "[]",
         "Variable v1 expects Text value type. Value type of JsonDocument was provided through the variant!"},
        {&integers, "[\"a\"]",
         "Variable v4 expects integral value type. Value type of String was provided through the variant!"},
        {&numerics, "[1,2.5]", ""},
        {&numerics, "[1,2.5,true]",
         "Variable v6 expects floating point value type. Value type of Bool was provided through the variant!"},
        {&textArray, "[\"a\",\"2021-05-01\"]", ""},
        {&textArray, "[\"a\",1]",
         "Variable v2 expects string value type. Value type of Int64 was provided through the variant!"},
        {&gps, R"({"longitude":14.5,"latitude":46.0})", ""},
        {&gps, R"({"longitude":-180,"latitude":90,"accuracy":"5 m"})", ""},
        {&gps, R"({"longitude":"east","latitude":"north"})",
         R"(Longitude and latitude must be numbers. Input json was {"longitude":"east","latitude":"north"})"},
        {&gps, R"({"longitude":14.5,"latitude":null})",
         R"(Longitude and latitude must be numbers. Input json was {"longitude":14.5,"latitude":null})"},
        {&gps, R"({"longitude":"14.5","latitude":46})",
         R"(Longitude and latitude must be numbers. Input json was {"longitude":"14.5","latitude":46})"},
        {&gps, R"({"lon":14.5,"lat":46.0})",
         R"(Missing longitude or latitude key. Input json was {"lon":14.5,"lat":46.0})"},
        {&gps, R"([{"longitude":1}])", R"(Missing longitude or latitude key. Input json was [{"longitude":1}])"},
        {&geometry, point, ""},
        {&geometry, "{\"type\":\"FeatureCollection\",\"features\":[" + point + "]}", ""},
        {&geometry, "\"x\"",
         "Variable v10 expects json object (Geometry) value type. Value type of String was provided through the "
         "variant!"},
        {&image, "1", "Image input is not yet supported"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so the streamed name and JSON are what
    // identifies the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(v.Convert(*c.variable, c.json), c.error) << Text(*c.variable, "VariableName") << " " << c.json;
    // Coordinates must be an array in GeoJSON. Only the refusal is required here, not a particular
    // wording.
    EXPECT_FALSE(v.Convert(geometry, R"({"type":"Feature","geometry":{"type":"Point","coordinates":"x"}})").empty());
}

TEST(QuestionnaireAnswers, PersonalAnswersStayOutOfMessagesAndBoundsNeverOverflow) {
    Variables v;
    const RowPtr gps = v.Of(9);
    Set(gps, "IsPersonal", Data::Variant(true));
    // The previous test expects the input to be quoted after these sentences. With IsPersonal set
    // that part must be missing, since it would repeat the street the person entered.
    EXPECT_EQ(v.Convert(gps, R"({"street":"Main 1"})"), "Missing longitude or latitude key.");
    EXPECT_EQ(v.Convert(gps, R"({"longitude":"Main 1","latitude":2})"), "Longitude and latitude must be numbers.");
    const RowPtr secret = v.Of(3, {}, 5);
    Set(secret, "IsSensitive", Data::Variant(true));
    // 42 exceeds the maximum of 5 and is refused, but the message leaves the number out. The bound
    // is still printed, because it belongs to the variable and not to the answer.
    EXPECT_EQ(v.Convert(secret, "42"),
              "Variable v2 has max value set to 5. Provided value was out of maximum range bounds!");
    // Both bounds lie far outside the 64-bit integer range, and converting them to an integer
    // would be undefined in C++. The largest 64-bit value must still be accepted.
    const RowPtr huge = v.Of(3, -1e300, 1e300);
    EXPECT_EQ(v.Convert(huge, "9223372036854775807"), "");
    // Ordered comparisons with NaN are false, so a check of the form "value < minimum" would let 1
    // through. The test requires a refusal, with the bound printed as 0.
    const RowPtr nan = v.Of(3, std::nan(""));
    EXPECT_EQ(v.Convert(nan, "1"),
              "Variable v4 has min value set to 0. Provided value 1 was out of minimum range bounds!");
}

TEST(QuestionnaireAnswers, ValuesConvertToJsonAndBack) {
    Variables v;
    const RowPtr numeric = v.Of(5), integers = v.Of(4), text = v.Of(1), boolean = v.Of(7);
    // Returns text, so that results of every type can be compared in the same way, arrays
    // included.
    auto toJson = [&](const RowPtr& variable, const Data::Variant& value) {
        JsonPtr json;
        Checked([&](Core::IErrorCode** e) {
            return v.database->ConvertAnswerToJson(variable.GetRaw(), &value, json.GetAddressOf(), e);
        });
        return TextOf(json);
    };
    EXPECT_EQ(toJson(numeric, Data::Variant(0.1)), "0.1");
    EXPECT_EQ(toJson(boolean, Data::Variant(true)), "true");
    // Quotes and line breaks must come out escaped, or the result would not be valid JSON.
    EXPECT_EQ(toJson(text, Data::Variant::FromString("a\"b\n")), "\"a\\\"b\\n\"");
    // An empty variant stands for "no answer" and becomes JSON null, whatever type the variable
    // has set.
    EXPECT_EQ(toJson(text, Data::Variant()), "null");
    Data::VariantList list;
    for (std::int64_t i : {1, 2, 3}) {
        const Data::Variant item(i);
        list.GetInterface()->Add(&item);
    }
    // An array value travels as a list object inside a variant, hence the cast to the common
    // object interface.
    EXPECT_EQ(toJson(integers, Data::Variant(Core::Ptr<Core::IObject>(list.GetInterface()))), "[1,2,3]");
    // A value the variable does not take is refused before conversion.
    const Data::Variant word = Data::Variant::FromString("x");
    JsonPtr json;
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                  v.database->ConvertAnswerToJson(numeric.GetRaw(), &word, json.GetAddressOf(), e);
              }),
              "Variable v1 expects floating point value type. Value type of String was provided through the variant!");
    // Back again: the converted value has the JSON's value.
    const JsonPtr back = Json("[4,5]");
    Data::Variant value;
    Checked([&](Core::IErrorCode** e) {
        return v.database->ConvertJsonToAnswer(integers.GetRaw(), back.GetRaw(), &value, e);
    });
    // The variant holds a list object, so it is compared by converting it to JSON once more.
    EXPECT_EQ(toJson(integers, value), "[4,5]");
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                  v.database->ConvertJsonToAnswer(integers.GetRaw(), back.GetRaw(), nullptr, e);
              }),
              "Pointer of struct Data::Structures::_VARIANT must not be null!");
}

TEST(QuestionnaireAnswers, SetAnswersIsAllOrNothingAndGetAnswersListsEveryStateRow) {
    QuestionnairesPtr database = InMemory();
    AddVariable(*database, "count", 3);
    AddVariable(*database, "note", 1);
    AddSection(*database, "S");
    AddQuestion(*database, "count?");
    AddQuestion(*database, "note?");
    // Question 1 is in section 1 and takes an integer; question 2 has no section and takes text.
    // The two rows thus differ both in how they are found and in what they accept.
    SetItems(*database, 1, {{1, 1, 1, 1}, {2, 0, 2, 2}});
    const Instance instance = Instantiate(*database, 1, First);
    const std::int64_t id = Int(instance.row, "QuestionnaireInstanceId");
    auto answers = [&] {
        JsonPtr json;
        Checked([&](Core::IErrorCode** e) { return database->GetAnswers(id, json.GetAddressOf(), e); });
        return TextOf(json);
    };
    // Unanswered questions are listed too, with a null answer, and a missing section appears as an
    // explicit null.
    EXPECT_EQ(answers(),
              R"([{"sectionId":1,"questionId":1,"answer":null},{"sectionId":null,"questionId":2,"answer":null}])");
    auto set = [&](const std::string& text) {
        const JsonPtr json = Json(text);
        return FailureOf([&](Core::IErrorCode** e) { database->SetAnswers(id, json.GetRaw(), e); });
    };
    const std::string unchanged = answers();
    // The first answer is valid and only the second is refused. If answers were stored while being
    // checked, the 3 would remain. Question 2 is given without a sectionId, which matches its null
    // section.
    EXPECT_EQ(set(R"([{"sectionId":1,"questionId":1,"answer":3},{"questionId":2,"answer":4}])"),
              "Variable note expects Text value type. Value type of Int64 was provided through the variant!");
    // Question 7 has no state row, so the search ends with an empty row pointer, and using it
    // gives this message.
    EXPECT_EQ(set(R"([{"sectionId":1,"questionId":1,"answer":3},{"questionId":7,"answer":"x"}])"),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IRow");
    EXPECT_EQ(set(R"([{"sectionId":1,"questionId":1}])"), "Key answer does not exist!");
    EXPECT_EQ(set(R"([{"sectionId":1,"answer":1}])"), "Key questionId does not exist!");
    EXPECT_EQ(set(R"([1])"), "Json object is expected for every answer!");
    EXPECT_EQ(set(R"({"questionId":1})"), "Json array is expected on the input of the current function!");
    // Too deep for the reader: refused without recursion.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    JsonPtr trusted;
    // The document itself must be created successfully, so that the refusal comes from SetAnswers.
    // It holds 100000 arrays nested in one another.
    ASSERT_TRUE(Data_CreateJsonDocument1(deep.c_str(), deep.size(), true, trusted.GetAddressOf(), nullptr));
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { database->SetAnswers(id, trusted.GetRaw(), e); }),
              "Json document is not valid!");
    // One comparison covers all refused calls above: none of them may have left a trace.
    EXPECT_EQ(answers(), unchanged);
    EXPECT_EQ(set(R"([{"sectionId":1,"questionId":1,"answer":3},{"questionId":2,"answer":"tall"}])"), "");
    EXPECT_EQ(answers(),
              R"([{"sectionId":1,"questionId":1,"answer":3},{"sectionId":null,"questionId":2,"answer":"tall"}])");

    // UpdateAnswers checks every row first and names unknown state rows.
    TablePtr state;
    Checked([&](Core::IErrorCode** e) { return database->GetQuestionnaireInstanceState(id, state.GetAddressOf(), e); });
    const std::vector<RowPtr> rows = Data::Table(state).GetRows();
    // The state table is detached from the stored rows: the 9 written here does not show up in
    // GetAnswers until UpdateAnswers succeeds.
    Set(rows[0], "AnswerJson", Data::Variant(Json("9")));
    Set(rows[1], "AnswerJson", Data::Variant(Json("5")));
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { database->UpdateAnswers(state.GetRaw(), e); }),
              "Variable note expects Text value type. Value type of Int64 was provided through the variant!");
    Set(rows[1], "AnswerJson", Data::Variant(Json("\"short\"")));
    // Both answers are valid now, so the unknown state id 77 is the only thing left to refuse. The
    // first row must again stay at 3 instead of becoming 9.
    Set(rows[1], "QuestionnaireInstanceStateId", Data::Variant(std::int64_t{77}));
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { database->UpdateAnswers(state.GetRaw(), e); }),
              "Questionnaire instance state 77 of instance 1 does not exist!");
    EXPECT_EQ(answers(),
              R"([{"sectionId":1,"questionId":1,"answer":3},{"sectionId":null,"questionId":2,"answer":"tall"}])");
    // The second state row has id 2. With it restored, the same table goes through and both
    // answers change together.
    Set(rows[1], "QuestionnaireInstanceStateId", Data::Variant(std::int64_t{2}));
    Checked([&](Core::IErrorCode** e) { return database->UpdateAnswers(state.GetRaw(), e); });
    EXPECT_EQ(answers(),
              R"([{"sectionId":1,"questionId":1,"answer":9},{"sectionId":null,"questionId":2,"answer":"short"}])");
}

TEST(QuestionnaireAnswers, AnswersAndInstancesSurviveASaveAndPythonReadsTheStoredJson) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "q.sqlite";
    {
        QuestionnairesPtr database = OnFile(file);
        AddVariable(*database, "position", 9);
        AddQuestion(*database, "where?");
        SetItems(*database, 1, {{1, 0, 1, 1}});
        const Instance instance = Instantiate(*database, 1, First);
        const JsonPtr json = Json(R"([{"questionId":1,"answer":{"longitude":14.5,"latitude":46.25}}])");
        Checked([&](Core::IErrorCode** e) {
            return database->SetAnswers(Int(instance.row, "QuestionnaireInstanceId"), json.GetRaw(), e);
        });
        // Saving comes last in this block, whose end releases the database before the file is read
        // from outside and opened again.
        Save(*database);
    }
    // The path follows the script text, so Python sees it as sys.argv[1]. Parsing the column with
    // Python's own reader shows that it holds plain JSON. 46.25 is exact in binary, so its printed
    // form has no rounding.
    const ZrTesting::CommandResult result = ZrTesting::RunCommand(
        {"/usr/bin/python3", "-c",
         "import json,sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
         "print(json.loads(c.execute('SELECT AnswerJson FROM QuestionnaireInstanceState').fetchone()[0])['latitude'])",
         file});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "46.25\n");
    // A file made by the database is its owner's only.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask strips the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QuestionnairesPtr reopened = OnFile(file);
    const Data::Structures::_UUID id = UuidOf(First);
    RowPtr instance;
    ASSERT_TRUE(reopened->GetQuestionnaireInstanceByUuid(&id, instance.GetAddressOf(), nullptr));
    ASSERT_FALSE(instance.IsEmpty());
    JsonPtr json;
    Checked([&](Core::IErrorCode** e) {
        return reopened->GetAnswers(Int(instance, "QuestionnaireInstanceId"), json.GetAddressOf(), e);
    });
    // The answer was given without a sectionId and comes back with an explicit null.
    EXPECT_EQ(TextOf(json), R"([{"sectionId":null,"questionId":1,"answer":{"longitude":14.5,"latitude":46.25}}])");
}

} // namespace
