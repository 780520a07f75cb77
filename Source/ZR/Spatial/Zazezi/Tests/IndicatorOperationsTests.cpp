/*
 * Checks the operations on indicators, properties, categories and scopes, mainly as one pattern:
 * add rows, look at them while they are unsaved, save, then look again through the same object, a
 * reopened one or plain SQL. Both views must give the same counts, whether rows are still held by
 * the object or already in the file. A lookup that finds nothing succeeds with an empty pointer or
 * an empty list, while null parameters fail with a fixed text.
 */
#include "IndicatorTestSupport.h"

#include <cmath>

namespace {

using namespace IndicatorTesting;

// Compared with the whole error text, so new wording in a parameter check has to be matched here.
const std::string RowNotNull = "Pointer of struct Data::Interfaces::IRow must not be null!";
const std::string RowOutNull =
    "Pointer to a pointer of struct Data::Interfaces::IRow must not be null! Address of return must be specified!";
const std::string ListOutNull = "Pointer to a pointer of struct Data::Interfaces::IObjectList must not be null! "
                                "Address of return must be specified!";
const std::string TextNull = "Pointer of char must not be null!";

// Collects one column in list order, so the comparisons below check the order of rows as well as
// their values.
std::vector<std::string> Keys(const ListPtr& list, const char* column) {
    std::vector<std::string> keys;
    for (const RowPtr& row : Rows(list))
        keys.push_back(Text(row, column));
    return keys;
}

TEST(IndicatorOperations, AnIndicatorComesWithItsContentRow) {
    DatabasePtr database = InMemory();
    RowPtr row = AddIndicator(*database, "height");
    EXPECT_EQ(Text(row, "IndicatorKey"), "height");
    EXPECT_EQ(Text(row, "IndicatorName"), "height");
    // The remaining text columns start as empty strings, unlike the content row below, whose
    // columns start as NULL.
    for (const char* column : {"IndicatorType", "IndicatorTags", "IndicatorShortDescription"}) {
        EXPECT_FALSE(IsNull(row, column)) << column;
        EXPECT_EQ(Text(row, column), "") << column;
    }
    EXPECT_FALSE(IsNull(row, "Inserted"));
    RowPtr content;
    ASSERT_TRUE(database->GetIndicatorContent(row.GetRaw(), content.GetAddressOf(), nullptr));
    ASSERT_FALSE(content.IsEmpty());
    EXPECT_EQ(Int(content, "ReferenceId"), 1);
    for (const char* column : {"Abstract", "Metadata", "ContentType", "Content"})
        EXPECT_TRUE(IsNull(content, column)) << column;

    RowPtr none;
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { database->AddIndicator(nullptr, nullptr, e); }),
              TextNull);
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { database->AddIndicator("x", nullptr, e); }),
              RowOutNull);
    EXPECT_EQ(ZrTesting::ErrorCodeOf(
                  [&](Core::IErrorCode** e) { database->GetIndicatorContent(nullptr, none.GetAddressOf(), e); }),
              RowNotNull);
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { database->GetAllIndicators(nullptr, e); }),
              ListOutNull);
    // Still one: AddIndicator with a null out pointer failed without adding anything. AddProperty
    // behaves differently, as the properties test shows.
    EXPECT_EQ(database->GetIndicatorCount(nullptr), 1);
}

TEST(IndicatorOperations, IndicatorsAreFoundListedAndCountedBeforeAndAfterSaving) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "indicators.sqlite";
    DatabasePtr database = OnFile(file);
    AddIndicator(*database, "twice");
    // The same key twice is accepted while unsaved; the unique column in the file would refuse it
    // at a save.
    AddIndicator(*database, "twice");
    ListPtr named;
    ASSERT_TRUE(database->GetIndicatorsByName("twice", named.GetAddressOf(), nullptr));
    EXPECT_EQ(named->GetCount(), 2u);
    EXPECT_EQ(database->GetIndicatorCount(nullptr), 2);
    ListPtr all;
    ASSERT_TRUE(database->GetAllIndicators(all.GetAddressOf(), nullptr));
    EXPECT_EQ(all->GetCount(), 2u);
    EXPECT_EQ(database->GetIndicatorCount(nullptr), 2);
    // Throws both unsaved rows away, without which the save below would fail on the duplicate key.
    ASSERT_TRUE(database->ClearCache(nullptr));

    RowPtr typed = AddIndicator(*database, "a");
    Set(typed, "IndicatorType", Data::Variant::FromString("tree"));
    AddIndicator(*database, "b");
    Save(*database);
    EXPECT_EQ(database->GetIndicatorCount(nullptr), 2);
    ListPtr all2;
    ASSERT_TRUE(database->GetAllIndicators(all2.GetAddressOf(), nullptr));
    EXPECT_EQ(Keys(all2, "IndicatorKey"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(database->GetIndicatorCount(nullptr), 2);

    DatabasePtr reopened = OnFile(file);
    RowPtr byId;
    // The two dropped rows had used ids 1 and 2, and these are not given out again, so a is 3 and
    // b is 4.
    ASSERT_TRUE(reopened->GetIndicatorById(4, byId.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(byId, "IndicatorKey"), "b");
    RowPtr missing;
    // An unknown id is not an error: the call returns true and leaves the pointer empty.
    ASSERT_TRUE(reopened->GetIndicatorById(99, missing.GetAddressOf(), nullptr));
    EXPECT_TRUE(missing.IsEmpty());
    ListPtr trees;
    ASSERT_TRUE(reopened->GetIndicatorsByType("tree", trees.GetAddressOf(), nullptr));
    EXPECT_EQ(Keys(trees, "IndicatorKey"), std::vector<std::string>{"a"});
    ListPtr nobody;
    ASSERT_TRUE(reopened->GetIndicatorsByName("nobody", nobody.GetAddressOf(), nullptr));
    EXPECT_EQ(nobody->GetCount(), 0u);
    // The stored content row is found through its indicator.
    RowPtr content;
    ASSERT_TRUE(reopened->GetIndicatorContent(byId.GetRaw(), content.GetAddressOf(), nullptr));
    EXPECT_EQ(Int(content, "ReferenceId"), 4);
}

TEST(IndicatorOperations, PropertiesSpanEveryValueUntilNarrowed) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "properties.sqlite";
    DatabasePtr database = OnFile(file);
    RowPtr first;
    ASSERT_TRUE(database->AddProperty("height", first.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(first, "PropertyUnit"), "");
    EXPECT_FALSE(IsNull(first, "PropertyDescription"));
    EXPECT_EQ(Data::Row(first).GetValue("MinValue", Data::Variant()).ToDouble(), -INFINITY);
    EXPECT_EQ(Data::Row(first).GetValue("MaxValue", Data::Variant()).ToDouble(), INFINITY);
    // A null out-parameter fails after the property was added.
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { database->AddProperty("height", nullptr, e); }),
              RowOutNull);
    // Two rows, since the failed call had already added its own; names may repeat.
    EXPECT_EQ(database->GetPropertyCount(nullptr), 2);
    Save(*database);
    EXPECT_EQ(database->GetPropertyCount(nullptr), 2);
    // SQLite writes infinite REAL values as -Inf and Inf when it turns them into text.
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(PropertyId || ':' || PropertyName || ':' || MinValue || ':' || "
                           "MaxValue) FROM Properties"),
              "1:height:-Inf:Inf,2:height:-Inf:Inf\n");
    RowPtr found;
    ASSERT_TRUE(database->GetPropertyById(2, found.GetAddressOf(), nullptr));
    EXPECT_EQ(Data::Row(found).GetValue("MaxValue", Data::Variant()).ToDouble(), INFINITY);
    RowPtr none;
    ASSERT_TRUE(database->GetPropertyById(3, none.GetAddressOf(), nullptr));
    EXPECT_TRUE(none.IsEmpty());
    ListPtr all;
    ASSERT_TRUE(database->GetAllProperties(all.GetAddressOf(), nullptr));
    EXPECT_EQ(all->GetCount(), 2u);
}

TEST(IndicatorOperations, CategoriesFormATreeByParentId) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "categories.sqlite";
    DatabasePtr database = OnFile(file);
    // Returns the row of the new category; the empty description is needed because a null one is
    // refused.
    const auto add = [&](std::int64_t parent, const char* name) {
        RowPtr row;
        Checked([&](Core::IErrorCode** e) { return database->AddCategory(parent, name, "", row.GetAddressOf(), e); });
        return row;
    };
    RowPtr top = add(0, "top");
    // A parent of 0 or below means top level, so -5 lands beside top, and asking for 0 or -1 finds
    // the same two rows.
    add(-5, "other");
    EXPECT_TRUE(IsNull(top, "CategoryParentId"));
    add(1, "child");
    // The parent is not looked up, so 42 is kept although no such category exists, and it is saved
    // that way too.
    add(42, "orphan");
    ListPtr tops;
    ASSERT_TRUE(database->GetCategoriesByParent(0, tops.GetAddressOf(), nullptr));
    EXPECT_EQ(Keys(tops, "CategoryName"), (std::vector<std::string>{"top", "other"}));
    EXPECT_EQ(database->GetCategoryCountByParent(-1, nullptr), 2);
    EXPECT_EQ(database->GetCategoryCountByParent(1, nullptr), 1);
    ListPtr orphans;
    ASSERT_TRUE(database->GetCategoriesByParent(42, orphans.GetAddressOf(), nullptr));
    EXPECT_EQ(Keys(orphans, "CategoryName"), std::vector<std::string>{"orphan"});
    RowPtr content;
    ASSERT_TRUE(database->GetCategoryContent(top.GetRaw(), content.GetAddressOf(), nullptr));
    EXPECT_EQ(Int(content, "ReferenceId"), 1);

    Save(*database);
    // The counts must not change when the rows move from memory to the file.
    EXPECT_EQ(database->GetCategoryCountByParent(1, nullptr), 1);
    EXPECT_EQ(database->GetCategoryCountByParent(0, nullptr), 2);
    DatabasePtr reopened = OnFile(file);
    ListPtr children;
    ASSERT_TRUE(reopened->GetCategoriesByParent(1, children.GetAddressOf(), nullptr));
    EXPECT_EQ(Keys(children, "CategoryName"), std::vector<std::string>{"child"});
    ListPtr none;
    ASSERT_TRUE(reopened->GetCategoriesByName("nothing", none.GetAddressOf(), nullptr));
    EXPECT_EQ(none->GetCount(), 0u);
    ListPtr named;
    ASSERT_TRUE(reopened->GetCategoriesByName("orphan", named.GetAddressOf(), nullptr));
    EXPECT_EQ(Int(Rows(named).at(0), "CategoryParentId"), 42);
    RowPtr byId;
    // Ids follow the order of adding: top 1, other 2, child 3, orphan 4.
    ASSERT_TRUE(reopened->GetCategoryById(3, byId.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(byId, "CategoryName"), "child");
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { reopened->GetCategoriesByParent(0, nullptr, e); }),
              ListOutNull);
    RowPtr unused;
    EXPECT_EQ(ZrTesting::ErrorCodeOf(
                  [&](Core::IErrorCode** e) { reopened->AddCategory(0, "n", nullptr, unused.GetAddressOf(), e); }),
              TextNull);
}

TEST(IndicatorOperations, AScopeKeyAddsOnceAndUpdatesAfterwards) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "scopes.sqlite";
    const ZR::Structures::_COLORF grey{0.5f, 0.5f, 0.5f, 1};
    const ZR::Structures::_COLORF blue{0.2f, 0.4f, 0.6f, 0.8f};
    {
        DatabasePtr database = OnFile(file);
        RowPtr first;
        ASSERT_TRUE(database->AddScope("low", 1, "Low", &grey, false, first.GetAddressOf(), nullptr));
        EXPECT_TRUE(database->HasScope("low", nullptr));
        RowPtr second;
        ASSERT_TRUE(database->AddScope("low", 2.5, "Lower", &blue, true, second.GetAddressOf(), nullptr));
        // Adding a known key hands back the same row object, changed in place.
        EXPECT_EQ(first.GetRaw(), second.GetRaw());
        EXPECT_EQ(database->GetScopeCount(nullptr), 1);
        // Each part is multiplied by 255 and written as two hex digits: 0.2 gives 51 or 33, 0.4
        // gives 102 or 66, 0.6 gives 153 or 99 and 0.8 gives 204 or cc.
        EXPECT_EQ(Text(second, "ColorWebHex"), "#336699cc");
        Save(*database);
    }
    EXPECT_EQ(Sqlite(file, "SELECT Id, ScopeKey, Score, DisplayName, ColorWebHex, IsAlert FROM Scopes"),
              "1|low|2.5|Lower|#336699cc|1\n");
    // A key stored only in the file updates the stored row.
    {
        DatabasePtr database = OnFile(file);
        RowPtr updated;
        ASSERT_TRUE(database->AddScope("low", 3, "Lowest", &grey, false, updated.GetAddressOf(), nullptr));
        // The stored id is kept, so the save becomes an update of row 1 and not a second row.
        EXPECT_EQ(Int(updated, "Id"), 1);
        EXPECT_EQ(database->GetScopeCount(nullptr), 1);
        Save(*database);
    }
    // 0.5 times 255 is 127.5, and 7f is 127, so the fraction is cut off and not rounded up. Score
    // is a REAL column, which is why 3 reads back as 3.0.
    EXPECT_EQ(Sqlite(file, "SELECT Id, Score, DisplayName, ColorWebHex, IsAlert FROM Scopes"),
              "1|3.0|Lowest|#7f7f7fff|0\n");
    DatabasePtr database = OnFile(file);
    RowPtr row;
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  database->AddScope("k", 1, "K", nullptr, false, row.GetAddressOf(), e);
              }),
              "Pointer of struct ZR::Structures::_COLORF must not be null!");
    // False is also the answer for an unknown key, so the error is what tells a null key apart.
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { EXPECT_FALSE(database->HasScope(nullptr, e)); }),
              TextNull);
    EXPECT_FALSE(database->HasScope("missing", nullptr));
    // row is still empty here because the failed AddScope left it alone, so it can serve as an out
    // pointer.
    ASSERT_TRUE(database->GetScopeByKey("low", row.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(row, "DisplayName"), "Lowest");
    ListPtr all;
    ASSERT_TRUE(database->GetAllScopes(all.GetAddressOf(), nullptr));
    EXPECT_EQ(all->GetCount(), 1u);
}

} // namespace
