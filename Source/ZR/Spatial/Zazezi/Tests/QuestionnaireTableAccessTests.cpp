#include "QuestionnaireTestSupport.h"

#include <Data/Structures/ValueType.h>

namespace {

using namespace QuestionnaireTesting;

void InsertVariable(const std::string& file, int id, const std::string& name, int deprecated = 0) {
    Sqlite(file, "INSERT INTO Variables VALUES (" + std::to_string(id) + ", '" + name +
                     "', 1, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0, " + std::to_string(deprecated) +
                     ", '2024-01-01 00:00:00', '2024-01-01 00:00:00');");
}

struct FileFixture : ::testing::Test {
    ZrTesting::TempFolder folder;
    std::string file = folder / "q.sqlite";
    void SetUp() override { OnFile(file); }
};

using QuestionnaireTableAccess = FileFixture;

TEST_F(QuestionnaireTableAccess, NewRowsAreStampedCountedAndListedUntilTheCacheIsCleared) {
    InsertVariable(file, 7, "stored");
    QuestionnairesPtr database = OnFile(file);
    const RowPtr first = AddVariable(*database, "first");
    EXPECT_EQ(Int(first, "VariableId"), 8);
    EXPECT_EQ(Int(first, "IsDeprecated"), 0);
    EXPECT_EQ(Data::Row(first).GetValue("Inserted", Data::Variant()).GetType(), Data::Structures::ValueType::DateTime);
    EXPECT_EQ(Data::Row(first).GetValue("Updated", Data::Variant()).GetType(), Data::Structures::ValueType::DateTime);
    EXPECT_EQ(database->GetVariableCount(true, nullptr), 2);
    EXPECT_EQ(Ids(Variables(*database, false), "VariableId"), (std::vector<std::int64_t>{7, 8}));
    EXPECT_EQ(VariableByName(*database, "first").GetRaw(), first.GetRaw());

    ASSERT_TRUE(database->ClearCache(nullptr));
    EXPECT_TRUE(VariableByName(*database, "first").IsEmpty());
    EXPECT_EQ(database->GetVariableCount(true, nullptr), 1);
    // The discarded key is not handed out again.
    EXPECT_EQ(Int(AddVariable(*database, "second"), "VariableId"), 9);
    AddVariable(*database, "third");
    Save(*database);
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(x, ' ') FROM (SELECT VariableId || '=' || VariableName AS x FROM "
                           "Variables ORDER BY VariableId)"),
              "7=stored 9=second 10=third\n");
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM Variables WHERE Inserted IS NOT NULL AND Updated IS NOT NULL AND "
                           "IsOptional = 0 AND IsPersonal = 0 AND IsSensitive = 0 AND IsDeprecated = 0"),
              "3\n");
}

TEST_F(QuestionnaireTableAccess, ListsAndCountsWithAndWithoutDeprecatedRowsInEitherOrder) {
    InsertVariable(file, 1, "a");
    InsertVariable(file, 2, "b", 1);
    InsertVariable(file, 3, "c");
    for (bool firstWithDeprecated : {false, true}) {
        QuestionnairesPtr database = OnFile(file);
        EXPECT_EQ(database->GetVariableCount(false, nullptr), 2);
        EXPECT_EQ(database->GetVariableCount(true, nullptr), 3);
        const std::vector<std::int64_t> current{1, 3};
        const std::vector<std::int64_t> all{1, 2, 3};
        EXPECT_EQ(Ids(Variables(*database, firstWithDeprecated), "VariableId"), firstWithDeprecated ? all : current);
        EXPECT_EQ(Ids(Variables(*database, !firstWithDeprecated), "VariableId"), firstWithDeprecated ? current : all);
        // A new row, and a new row marked deprecated.
        AddVariable(*database, "d");
        Set(AddVariable(*database, "e"), "IsDeprecated", Data::Variant(true));
        EXPECT_EQ(database->GetVariableCount(false, nullptr), 3);
        EXPECT_EQ(database->GetVariableCount(true, nullptr), 5);
        EXPECT_EQ(Ids(Variables(*database, false), "VariableId"), (std::vector<std::int64_t>{1, 3, 4}));
        EXPECT_EQ(Ids(Variables(*database, true), "VariableId"), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
        // A deprecated variable is still found and its name stays taken.
        EXPECT_EQ(Int(VariableByName(*database, "b"), "VariableId"), 2);
        EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                      RowPtr row;
                      database->AddVariable("b", 1, row.GetAddressOf(), e);
                  }),
                  "Variable with name 'b' already exists!");
    }
    // An empty table lists as an empty list.
    ListPtr sections;
    ASSERT_TRUE(OnFile(file)->GetSections(true, sections.GetAddressOf(), nullptr));
    EXPECT_EQ(sections->GetCount(), 0u);
}

TEST_F(QuestionnaireTableAccess, AChangedStoredRowKeepsItsChangeThroughReadsAndIsWrittenWithANewStamp) {
    InsertVariable(file, 1, "old");
    QuestionnairesPtr database = OnFile(file);
    const RowPtr row = VariableByName(*database, "old");
    Set(row, "VariableName", Data::Variant::FromString("new"));
    Variables(*database, true);
    EXPECT_EQ(Text(row, "VariableName"), "new");
    // The old name is free in memory: the file's copy merges into the changed row.
    EXPECT_TRUE(VariableByName(*database, "old").IsEmpty());
    EXPECT_EQ(Variables(*database, true)->GetCount(), 1u);
    Save(*database);
    EXPECT_EQ(Sqlite(file, "SELECT VariableName, Updated > '2024-01-01 00:00:00' FROM Variables"), "new|1\n");
    // Nothing changed: nothing written.
    const std::string before = Sqlite(file, "SELECT Updated FROM Variables");
    Variables(*database, true);
    Save(*database);
    EXPECT_EQ(Sqlite(file, "SELECT Updated FROM Variables"), before);
}

TEST_F(QuestionnaireTableAccess, NamesCompareExactlyInMemoryAndInTheFile) {
    InsertVariable(file, 1, "Height");
    InsertVariable(file, 2, "he_ght");
    QuestionnairesPtr database = OnFile(file);
    AddVariable(*database, "Width");
    for (const char* name : {"height", "HEIGHT", "he%", "%ght", "Heigh_", "width", "Wid%"})
        EXPECT_TRUE(VariableByName(*database, name).IsEmpty()) << name;
    EXPECT_EQ(Int(VariableByName(*database, "Height"), "VariableId"), 1);
    EXPECT_EQ(Int(VariableByName(*database, "he_ght"), "VariableId"), 2);
    EXPECT_EQ(Int(VariableByName(*database, "Width"), "VariableId"), 3);
    // Names that differ in case are separate variables.
    AddVariable(*database, "height");
    Save(*database);
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM Variables"), "4\n");
}

TEST_F(QuestionnaireTableAccess, EmptyTextsAreStoredAsEmptyTexts) {
    QuestionnairesPtr database = OnFile(file);
    const RowPtr row = AddVariable(*database, "");
    Set(row, "VariableDescription", Data::Variant::FromString(""));
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                  RowPtr again;
                  database->AddVariable("", 1, again.GetAddressOf(), e);
              }),
              "Variable with name '' already exists!");
    Save(*database);
    EXPECT_EQ(Sqlite(file, "SELECT typeof(VariableName), typeof(VariableDescription), typeof(VariableDisplayName) "
                           "FROM Variables"),
              "text|text|null\n");
    // Found again in the file under the empty name.
    QuestionnairesPtr reopened = OnFile(file);
    EXPECT_EQ(Int(VariableByName(*reopened, ""), "VariableId"), 1);
}

TEST_F(QuestionnaireTableAccess, ASaveIsOneTransactionAndAFailedOneKeepsEveryRow) {
    QuestionnairesPtr database = OnFile(file);
    AddVariable(*database, "v");
    AddSection(*database, "same");
    const RowPtr second = AddSection(*database, "same");
    AddAttribute(*database, 1, 1);
    EXPECT_NE(FailureOf([&](Core::IErrorCode** e) { EXPECT_FALSE(database->SaveChanges(e)); }).find("UNIQUE"),
              std::string::npos);
    EXPECT_EQ(Sqlite(file, "SELECT (SELECT count(*) FROM Variables) + (SELECT count(*) FROM Sections) + (SELECT "
                           "count(*) FROM SectionAttributes)"),
              "0\n");
    EXPECT_EQ(database->GetVariableCount(true, nullptr), 1);
    Set(second, "SectionName", Data::Variant::FromString("other"));
    Save(*database);
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(x, ' ') FROM (SELECT SectionId || '=' || SectionName AS x FROM "
                           "Sections ORDER BY SectionId)"),
              "1=same 2=other\n");
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM Variables"), "1\n");
}

TEST_F(QuestionnaireTableAccess, ANewRowNeverTakesTheKeyOfAnExistingRow) {
    QuestionnairesPtr database = OnFile(file);
    // Someone else stores variable 1 after the next id was read.
    InsertVariable(file, 1, "theirs");
    ASSERT_FALSE(VariableByName(*database, "theirs").IsEmpty());
    const RowPtr mine = AddVariable(*database, "mine");
    EXPECT_EQ(Int(mine, "VariableId"), 2);
    EXPECT_EQ(Text(VariableByName(*database, "theirs"), "VariableName"), "theirs");
    Save(*database);
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(x, ' ') FROM (SELECT VariableId || '=' || VariableName AS x FROM "
                           "Variables ORDER BY VariableId)"),
              "1=theirs 2=mine\n");
}

TEST_F(QuestionnaireTableAccess, UncachedTablesAskTheFileEveryTimeAndKeepNothing) {
    QuestionnairesPtr database = OnFile(file);
    Set(AddAttribute(*database, 5, 7), "AttributeValue", Data::Variant::FromString("first"));
    Save(*database);
    RowPtr stored;
    ASSERT_TRUE(database->GetSectionAttribute(5, 7, stored.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(stored, "AttributeValue"), "first");
    // Not a row of the working set: changing it writes nothing.
    Set(stored, "AttributeValue", Data::Variant::FromString("changed"));
    Save(*database);
    EXPECT_EQ(Sqlite(file, "SELECT AttributeValue FROM SectionAttributes"), "first\n");
    // The next lookup reads the file again.
    Sqlite(file, "UPDATE SectionAttributes SET AttributeValue = 'outside'");
    RowPtr again;
    ASSERT_TRUE(database->GetSectionAttribute(5, 7, again.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(again, "AttributeValue"), "outside");
    EXPECT_NE(again.GetRaw(), stored.GetRaw());
    // A row of the file that the working set holds too is listed once.
    EXPECT_EQ(database->GetSectionAttributeCount(false, nullptr), 1);
    ListPtr attributes;
    ASSERT_TRUE(database->GetSectionAttributes(5, attributes.GetAddressOf(), nullptr));
    EXPECT_EQ(attributes->GetCount(), 1u);
}

} // namespace
