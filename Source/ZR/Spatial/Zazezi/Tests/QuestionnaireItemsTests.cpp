/*
 * Tests adding and finding questionnaires, and replacing, deleting and saving the items that
 * compose them. Item tables are built in memory with NewItems and AddItemRow, handed to
 * SetQuestionnaireItems in one call and read back through ItemsOf and Summary. Changes show at
 * once through the same database object, but reach the file only with Save, so the file tests
 * compare the object's view with a separate SQL query. Ids are written as literals and rely on
 * keys starting at 1 in a fresh database.
 */
#include "QuestionnaireTestSupport.h"

#include "Questionnaires/QuestionnaireRecords.h"

#include <Data/Exports.h>
#include <Data/Table.h>
#include <Data/Uuid.h>

#include <set>

namespace {

using namespace QuestionnaireTesting;
using TablePtr = Core::Ptr<Data::Interfaces::ITable>;

Data::Structures::_UUID UuidOf(const char* text) { return Data::Uuid::FromString(text).GetValue(); }

// For additions expected to succeed; the refused ones call the database directly inside FailureOf.
RowPtr AddQuestionnaire(IQuestionnairesDatabase& database, const char* uuid, const char* name) {
    const Data::Structures::_UUID id = UuidOf(uuid);
    RowPtr row;
    Checked([&](Core::IErrorCode** e) { return database.AddQuestionnaire(&id, name, row.GetAddressOf(), e); });
    return row;
}

// Asks the database anew on each call, so a result reflects the state at that moment and not an
// earlier table.
TablePtr ItemsOf(IQuestionnairesDatabase& database, std::int64_t questionnaire) {
    TablePtr table;
    Checked(
        [&](Core::IErrorCode** e) { return database.GetQuestionnaireItems(questionnaire, table.GetAddressOf(), e); });
    return table;
}

// Item rows as (questionnaire, order, question) for comparison.
std::vector<std::vector<std::int64_t>> Summary(const TablePtr& table) {
    std::vector<std::vector<std::int64_t>> rows;
    for (const RowPtr& row : Data::Table(table).GetRows())
        rows.push_back({Int(row, "QuestionnaireId"), Int(row, "OrderIndex"), Int(row, "QuestionId")});
    return rows;
}

// Every row carries the same item key, 900, on purpose: a later test checks that the database
// replaces it with keys of its own. Sections and variables stay unset, since these tests look only
// at questionnaire, order and question.
void AddItemRow(const TablePtr& table, std::int64_t questionnaire, std::int32_t order, std::int64_t question) {
    const RowPtr row(table->AddRow());
    Set(row, "QuestionnaireItemId", Data::Variant(std::int64_t{900}));
    Set(row, "QuestionnaireId", Data::Variant(questionnaire));
    Set(row, "OrderIndex", Data::Variant(order));
    Set(row, "QuestionId", Data::Variant(question));
}

TablePtr NewItems(IQuestionnairesDatabase& database) {
    TablePtr table;
    Checked([&](Core::IErrorCode** e) { return database.CreateQuestionnaireItemsTable(table.GetAddressOf(), e); });
    return table;
}

// Written in lower case because a test compares this text with the output of Uuid::ToString,
// character by character.
constexpr const char* First = "0123abcd-4567-89ab-cdef-0123456789ab";
constexpr const char* Second = "ffffffff-0000-1111-2222-333344445555";

TEST(Questionnaires, AddingChecksTheUuidAndStartsUnpublishedWithEmptyTexts) {
    QuestionnairesPtr database = InMemory();
    const RowPtr row = AddQuestionnaire(*database, First, "Survey");
    EXPECT_EQ(Int(row, "QuestionnaireId"), 1);
    EXPECT_EQ(Int(row, "IsPublished"), 0);
    EXPECT_EQ(Int(row, "IsDeprecated"), 0);
    // The record reads the same row through typed getters. The texts never given must read as
    // empty strings.
    const ZR::Api::Spatial::Questionnaires::QuestionnaireRecord record(row, database);
    EXPECT_EQ(Data::Uuid(record.QuestionnaireUuid()).ToString(), First);
    EXPECT_EQ(record.QuestionnaireName(), "Survey");
    EXPECT_EQ(record.QuestionnaireDescription(), "");
    EXPECT_EQ(record.QuestionnairePrivacyConsentUrl(), "");
    EXPECT_FALSE(record.IsPublished());

    const Data::Structures::_UUID id = UuidOf(First);
    RowPtr again;
    // The UUID alone decides what a duplicate is: a different name does not help.
    EXPECT_EQ(
        FailureOf([&](Core::IErrorCode** e) { database->AddQuestionnaire(&id, "Other", again.GetAddressOf(), e); }),
        std::string("Questionnaire with uuid ") + First + " already exists!");
    EXPECT_EQ(
        FailureOf([&](Core::IErrorCode** e) { database->AddQuestionnaire(nullptr, "x", again.GetAddressOf(), e); }),
        "Pointer of struct Data::Structures::_UUID must not be null!");
    // This UUID is already taken, yet the message is about the name, so the null check comes
    // before the duplicate check.
    EXPECT_EQ(
        FailureOf([&](Core::IErrorCode** e) { database->AddQuestionnaire(&id, nullptr, again.GetAddressOf(), e); }),
        "Pointer of char must not be null!");
    // Names may repeat and be empty.
    AddQuestionnaire(*database, Second, "");
    // Two, and not more: the refused additions left no rows.
    EXPECT_EQ(database->GetQuestionnaireCount(true, nullptr), 2);

    RowPtr found;
    ASSERT_TRUE(database->GetQuestionnaireByUuid(&id, found.GetAddressOf(), nullptr));
    // Compares pointers, not contents. The lookup must hand out the very row object that adding
    // returned, so a change made through one is seen through the other.
    EXPECT_EQ(found.GetRaw(), row.GetRaw());
    RowPtr none;
    // An unknown id is no error: the call succeeds and the row stays empty.
    ASSERT_TRUE(database->GetQuestionnaireById(7, none.GetAddressOf(), nullptr));
    EXPECT_TRUE(none.IsEmpty());
}

TEST(Questionnaires, SavedQuestionnairesAreFoundAgainAndCountedWithoutDeprecatedOnes) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "q.sqlite";
    {
        QuestionnairesPtr database = OnFile(file);
        AddQuestionnaire(*database, First, "A");
        const RowPtr second = AddQuestionnaire(*database, Second, "B");
        Save(*database);
        RowPtr row;
        ASSERT_TRUE(database->GetQuestionnaireById(2, row.GetAddressOf(), nullptr));
        // The questionnaire was saved already, so this change tests that a second Save updates the
        // stored row instead of adding another.
        Set(row, "IsDeprecated", Data::Variant(std::int32_t{1}));
        Save(*database);
    }
    // The query prints columns separated by a bar, one line per row; the two lines also show that
    // nothing was stored twice.
    EXPECT_EQ(Sqlite(file, "SELECT QuestionnaireName, IsDeprecated FROM Questionnaires ORDER BY 1"), "A|0\nB|1\n");
    QuestionnairesPtr reopened = OnFile(file);
    // The argument says whether deprecated questionnaires count. B is deprecated, so false gives 1
    // and true gives 2.
    EXPECT_EQ(reopened->GetQuestionnaireCount(false, nullptr), 1);
    EXPECT_EQ(reopened->GetQuestionnaireCount(true, nullptr), 2);
    const Data::Structures::_UUID id = UuidOf(Second);
    RowPtr row;
    // Lookup by UUID still finds a deprecated questionnaire; only listing and counting leave it
    // out.
    ASSERT_TRUE(reopened->GetQuestionnaireByUuid(&id, row.GetAddressOf(), nullptr));
    ASSERT_FALSE(row.IsEmpty());
    EXPECT_EQ(Text(row, "QuestionnaireName"), "B");
    ListPtr current;
    ASSERT_TRUE(reopened->GetQuestionnaires(false, current.GetAddressOf(), nullptr));
    EXPECT_EQ(Ids(current, "QuestionnaireId"), std::vector<std::int64_t>{1});
    // The duplicate check sees stored questionnaires too.
    RowPtr again;
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { reopened->AddQuestionnaire(&id, "C", again.GetAddressOf(), e); }),
              std::string("Questionnaire with uuid ") + Second + " already exists!");
}

TEST(QuestionnaireItems, SettingReplacesTheItemsOfTheNamedQuestionnairesOnly) {
    QuestionnairesPtr database = InMemory();
    const TablePtr items = NewItems(*database);
    EXPECT_EQ(items->GetRowCount(), 0);
    EXPECT_TRUE(items->HasColumn("IsQuestionOptional"));
    AddItemRow(items, 1, 1, 10);
    AddItemRow(items, 1, 2, 11);
    AddItemRow(items, 2, 1, 20);
    AddItemRow(items, 3, 1, 30);
    Checked([&](Core::IErrorCode** e) { return database->SetQuestionnaireItems(items.GetRaw(), e); });

    const TablePtr replacing = NewItems(*database);
    AddItemRow(replacing, 1, 5, 15);
    AddItemRow(replacing, 2, 6, 26);
    Checked([&](Core::IErrorCode** e) { return database->SetQuestionnaireItems(replacing.GetRaw(), e); });
    using Rows = std::vector<std::vector<std::int64_t>>;
    // Only questionnaires named in the new table are touched: 1 goes from two items to one, 2
    // swaps its item, and 3 keeps its old one. The extra parentheses stop the macro from splitting
    // its argument at the commas inside the braces.
    EXPECT_EQ(Summary(ItemsOf(*database, 1)), (Rows{{1, 5, 15}}));
    EXPECT_EQ(Summary(ItemsOf(*database, 2)), (Rows{{2, 6, 26}}));
    EXPECT_EQ(Summary(ItemsOf(*database, 3)), (Rows{{3, 1, 30}}));
    // Every row got a key of its own, whatever the given rows carried.
    std::set<std::int64_t> keys;
    // One item per questionnaire is left by now, so three different keys are expected, none of
    // them the 900 that AddItemRow wrote.
    for (std::int64_t q : {1, 2, 3})
        for (const RowPtr& row : Data::Table(ItemsOf(*database, q)).GetRows())
            keys.insert(Int(row, "QuestionnaireItemId"));
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys.count(900), 0u);

    // The returned table is a copy.
    const TablePtr copy = ItemsOf(*database, 3);
    Set(Data::Table(copy).GetRow(0).GetInterface(), "OrderIndex", Data::Variant(std::int32_t{42}));
    EXPECT_EQ(Summary(ItemsOf(*database, 3)), (Rows{{3, 1, 30}}));

    // A table without rows names no questionnaire and must be accepted. The temporary table lives
    // until the call has returned, so its raw pointer stays valid.
    Checked([&](Core::IErrorCode** e) { return database->SetQuestionnaireItems(NewItems(*database).GetRaw(), e); });
    Checked([&](Core::IErrorCode** e) { return database->DeleteQuestionnaireItems(2, e); });
    // Deleting items that do not exist succeeds as well.
    Checked([&](Core::IErrorCode** e) { return database->DeleteQuestionnaireItems(77, e); });
    EXPECT_EQ(ItemsOf(*database, 2)->GetRowCount(), 0);
    // Without items the table still has its columns.
    EXPECT_TRUE(ItemsOf(*database, 77)->HasColumn("SectionTestVariableId"));
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { database->SetQuestionnaireItems(nullptr, e); }),
              "Pointer of struct Data::Interfaces::ITable must not be null!");
}

TEST(QuestionnaireItems, ReplacedAndDeletedItemsReachTheFileOnlyOnSave) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "q.sqlite";
    QuestionnairesPtr database = OnFile(file);
    const TablePtr items = NewItems(*database);
    AddItemRow(items, 1, 1, 10);
    AddItemRow(items, 1, 2, 11);
    AddItemRow(items, 2, 1, 20);
    Checked([&](Core::IErrorCode** e) { return database->SetQuestionnaireItems(items.GetRaw(), e); });
    Save(*database);
    const std::string stored = "1|1|10\n1|2|11\n2|1|20\n";
    const std::string query = "SELECT QuestionnaireId, OrderIndex, QuestionId FROM QuestionnaireItems ORDER BY 1, 2";
    EXPECT_EQ(Sqlite(file, query), stored);

    const TablePtr replacing = NewItems(*database);
    AddItemRow(replacing, 1, 3, 12);
    Checked([&](Core::IErrorCode** e) { return database->SetQuestionnaireItems(replacing.GetRaw(), e); });
    Checked([&](Core::IErrorCode** e) { return database->DeleteQuestionnaireItems(2, e); });
    // Nothing has changed in the file yet, while the object sees the new state.
    EXPECT_EQ(Sqlite(file, query), stored);
    using Rows = std::vector<std::vector<std::int64_t>>;
    EXPECT_EQ(Summary(ItemsOf(*database, 1)), (Rows{{1, 3, 12}}));
    EXPECT_EQ(ItemsOf(*database, 2)->GetRowCount(), 0);

    // Dropping the cache drops the pending changes.
    Checked([&](Core::IErrorCode** e) { return database->ClearCache(e); });
    // After the cache is cleared the items are read from the file again: questionnaire 2 has its
    // item back and questionnaire 1 both old ones.
    EXPECT_EQ(Summary(ItemsOf(*database, 2)), (Rows{{2, 1, 20}}));
    EXPECT_EQ(ItemsOf(*database, 1)->GetRowCount(), 2);

    // The same table is handed over a second time, so the first call must have left its row
    // usable.
    Checked([&](Core::IErrorCode** e) { return database->SetQuestionnaireItems(replacing.GetRaw(), e); });
    Checked([&](Core::IErrorCode** e) { return database->DeleteQuestionnaireItems(2, e); });
    Save(*database);
    // The old rows of questionnaire 1 and the deleted row of 2 are gone from the file; only the
    // new row remains.
    EXPECT_EQ(Sqlite(file, query), "1|3|12\n");
    QuestionnairesPtr reopened = OnFile(file);
    EXPECT_EQ(Summary(ItemsOf(*reopened, 1)), (Rows{{1, 3, 12}}));
}

} // namespace
