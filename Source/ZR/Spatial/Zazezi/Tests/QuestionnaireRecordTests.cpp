#include "QuestionnaireTestSupport.h"

#include "Questionnaires/QuestionnaireRecords.h"

#include <Data/Structures/ValueType.h>

#include <optional>

namespace {

using namespace QuestionnaireTesting;
namespace Q = ZR::Api::Spatial::Questionnaires;
using Data::Structures::ValueType;

std::string Failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::string();
}

TEST(QuestionnaireRecords, EnumerationNamesAndTheNumericTypes) {
    EXPECT_STREQ(Q::VariableTypeName(0), "None");
    EXPECT_STREQ(Q::VariableTypeName(11), "Image");
    EXPECT_STREQ(Q::VariableTypeName(12), "");
    EXPECT_STREQ(Q::VariableTypeName(-1), "");
    EXPECT_STREQ(Q::ListTypeName(5), "DynamicVariable");
    EXPECT_STREQ(Q::ListTypeName(6), "");
    EXPECT_STREQ(Q::ListItemTypeName(4), "Boolean");
    EXPECT_STREQ(Q::ListItemTypeName(5), "");
    EXPECT_STREQ(Q::AnswerTypeName(5), "MultiSelectionAndOtherInput");
    EXPECT_STREQ(Q::AnswerTypeName(6), "");
    std::vector<int> numeric;
    for (int code = 0; code <= 11; ++code)
        if (Q::IsNumericOrIntegerType(static_cast<Q::VariableType>(code)))
            numeric.push_back(code);
    EXPECT_EQ(numeric, (std::vector<int>{3, 4, 5, 6}));
}

TEST(QuestionnaireRecords, VariableAccessorsReadTheRowEveryTime) {
    QuestionnairesPtr database = InMemory();
    const RowPtr row = AddVariable(*database, "height", 4);
    const Q::VariableRecord variable(row, database);
    EXPECT_EQ(variable.VariableId(), 1);
    EXPECT_EQ(variable.VariableName(), "height");
    EXPECT_EQ(variable.VariableType(), Q::VariableType::IntegerArray);
    EXPECT_FALSE(variable.IsPersonal());
    Set(row, "IsPersonal", Data::Variant(std::int32_t{3}));
    Set(row, "IsSensitive", Data::Variant(0.5));
    EXPECT_TRUE(variable.IsPersonal());
    EXPECT_FALSE(variable.IsSensitive());
    Set(row, "IsPersonal", Data::Variant());
    Set(row, "VariableType", Data::Variant());
    EXPECT_FALSE(variable.IsPersonal());
    EXPECT_EQ(variable.VariableType(), Q::VariableType::None);
    Set(row, "IsPersonal", Data::Variant::FromString(std::string(200, 'y')));
    EXPECT_EQ(Failure([&] { variable.IsPersonal(); }), "Must be value type!");

    // A copy outlives its original.
    std::optional<Q::VariableRecord> copy;
    {
        const Q::VariableRecord original(row, database);
        copy = original;
    }
    EXPECT_EQ(copy->VariableName(), "height");
    EXPECT_EQ(copy->table.GetRaw(), variable.table.GetRaw());
}

TEST(QuestionnaireRecords, NumericVariablesAndTheirOptionalRangeAndUnit) {
    QuestionnairesPtr database = InMemory();
    const RowPtr integers = AddVariable(*database, "counts", 4);
    const Q::NumericVariableRecord numeric(integers, database);
    EXPECT_FALSE(numeric.MinValue().has_value());
    EXPECT_FALSE(numeric.VariablePropertyUnit().has_value());
    Set(integers, "MinValue", Data::Variant(0.0));
    Set(integers, "MaxValue", Data::Variant(std::int32_t{12}));
    Set(integers, "VariablePropertyUnit", Data::Variant::FromString("m"));
    EXPECT_EQ(numeric.MinValue(), std::optional<double>(0.0));
    EXPECT_EQ(numeric.MaxValue(), std::optional<double>(12.0));
    EXPECT_EQ(numeric.VariablePropertyUnit(), std::optional<std::string>("m"));

    const RowPtr flag = AddVariable(*database, "felled", 7);
    EXPECT_EQ(Failure([&] { Q::NumericVariableRecord(flag, database); }), "Variable felled is not numeric or integer");
    EXPECT_EQ(Failure([&] { Q::NumericVariableRecord(Q::VariableRecord(flag, database)); }),
              "Variable felled is not numeric or integer");
    Set(integers, "VariableId", Data::Variant());
    EXPECT_EQ(Failure([&] { Q::NumericVariableRecord(integers, database); }), "Row ID is not set!");
    EXPECT_EQ(Failure([&] { Q::VariableRecord(RowPtr(), database); }),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IRow");
}

TEST(QuestionnaireRecords, ListItemValuesByTheirType) {
    QuestionnairesPtr database = InMemory();
    const RowPtr list = AddList(*database, "Counts", 2);
    const RowPtr row = AddItem(*database, list, Data::Variant(std::int64_t{5}));
    const Q::ListItemRecord item(row, database);
    EXPECT_EQ(item.Value().GetType(), ValueType::Int64);
    EXPECT_EQ(item.Value().ToInt64(), 5);
    Set(row, "ListItemType", Data::Variant(std::int32_t{4}));
    EXPECT_EQ(item.Value().GetType(), ValueType::Int32);
    EXPECT_EQ(item.Value().ToInt32(), 1);
    Set(row, "ListItemType", Data::Variant(std::int32_t{3}));
    Set(row, "ListItemFloat", Data::Variant(2.5));
    EXPECT_EQ(item.Value().ToDouble(), 2.5);
    Set(row, "ListItemType", Data::Variant(std::int32_t{1}));
    Set(row, "ListItemText", Data::Variant::FromString("Oak"));
    EXPECT_EQ(item.Value().GetType(), ValueType::String);
    EXPECT_EQ(item.Value().GetString(), "Oak");
    // The type is checked when the value is read, not when the record is built.
    Set(row, "ListItemType", Data::Variant(std::int32_t{0}));
    const Q::ListItemRecord none(row, database);
    EXPECT_EQ(Failure([&] { none.Value(); }), "List item datatype is not supported!");
    Set(row, "ListItemId", Data::Variant(std::int64_t{0}));
    EXPECT_EQ(Failure([&] { Q::ListItemRecord(row, database); }), "Row ID is not set!");
}

TEST(QuestionnaireRecords, LookupsByIdFindGetOrFail) {
    QuestionnairesPtr database = InMemory();
    AddVariable(*database, "height", 5);
    EXPECT_EQ(Q::FindVariable(database, 1).Get().VariableName(), "height");
    EXPECT_EQ(Q::GetVariable(database, 1).VariableType(), Q::VariableType::Numeric);
    const Q::OptionalRecord<Q::VariableRecord> missing = Q::FindVariable(database, 2);
    EXPECT_FALSE(missing.HasValue());
    EXPECT_EQ(Failure([&] { missing.Value(); }),
              "Object is null: struct ZR::Api::Spatial::Questionnaires::VariableRecord");
    EXPECT_EQ(
        Failure([&] { Q::GetVariable(database, 2); }),
        "Null pointer exception! Object is not accessible: struct ZR::Api::Spatial::Questionnaires::VariableRecord");
    EXPECT_EQ(
        Failure([&] { Q::GetSection(database, 1); }),
        "Null pointer exception! Object is not accessible: struct ZR::Api::Spatial::Questionnaires::SectionRecord");
    // A row whose id reads below 1.
    Set(AddVariable(*database, "broken"), "VariableId", Data::Variant(std::int64_t{0}));
    EXPECT_EQ(Failure([&] { Q::FindVariable(database, 0); }), "Row ID is not set!");
    EXPECT_EQ(Failure([&] { Q::FindVariable(Q::DatabasePtr(), 1); }),
              "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IQuestionnairesDatabase");
    EXPECT_FALSE(Q::FindQuestionnaire(database, 1).HasValue());
    EXPECT_EQ(Failure([&] { Q::GetQuestionnaire(database, 1); }),
              "Null pointer exception! Object is not accessible: "
              "struct ZR::Api::Spatial::Questionnaires::QuestionnaireRecord");

    RowPtr question;
    ASSERT_TRUE(database->AddQuestion("Is it?", question.GetAddressOf(), nullptr));
    EXPECT_EQ(Q::GetQuestion(database, 1).QuestionText(), "Is it?");
    AddSection(*database, "Span");
    EXPECT_EQ(Q::GetSection(database, 1).SectionName(), "Span");
    EXPECT_EQ(Q::GetSection(database, 1).SectionDescription(), "");
    AddList(*database, "Species", 1);
    EXPECT_EQ(Q::FindList(database, 1).Get().ListType(), Q::ListType::Text);
}

TEST(QuestionnaireRecords, SectionsFetchTheirAttributesAndListsTheirItems) {
    QuestionnairesPtr database = InMemory();
    AddSection(*database, "Span");
    Set(AddAttribute(*database, 1, 9), "AttributeValue", Data::Variant::FromString("Oak"));
    AddAttribute(*database, 1, 8);
    const std::vector<Q::SectionAttributeRecord> attributes = Q::GetSection(database, 1).GetAttributes();
    ASSERT_EQ(attributes.size(), 2u);
    EXPECT_EQ(attributes[0].AttributeValue(), "Oak");
    EXPECT_EQ(attributes[1].AttributeValue(), "");

    const RowPtr list = AddList(*database, "Counts", 2);
    AddItem(*database, list, Data::Variant(std::int32_t{1}));
    Set(AddItem(*database, list, Data::Variant(std::int32_t{2})), "IsDeprecated", Data::Variant(true));
    const std::vector<Q::ListItemRecord> items = Q::FindList(database, 1).Get().GetItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Value().ToInt64(), 1);

    const std::int64_t variable = 9;
    AddList(*database, "Dyn", 5, &variable);
    const std::vector<Q::ListItemRecord> dynamic = Q::FindList(database, 2).Get().GetItems();
    ASSERT_EQ(dynamic.size(), 1u);
    EXPECT_EQ(dynamic[0].Value().GetString(), "Oak");
    EXPECT_EQ(dynamic[0].ListItemId(), std::numeric_limits<std::int64_t>::max());

    // Saved attributes and items come from the file, outside the working set.
    Save(*database);
    EXPECT_EQ(Q::GetSection(database, 1).GetAttributes().size(), 2u);
    const std::vector<Q::ListItemRecord> stored = Q::FindList(database, 1).Get().GetItems();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Value().ToInt64(), 1);
    EXPECT_EQ(Q::FindList(database, 2).Get().GetItems().at(0).Value().GetString(), "Oak");
}

} // namespace
