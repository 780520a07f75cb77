// Table headers: defaults, column lookups, names, identifiers and schemas.

#include "TableTestSupport.h"

#include <Data/Interfaces/ISchema.h>

#include <cstring>

using Data::Interfaces::IColumn;
using Data::Interfaces::ISchema;
using Data::Interfaces::ITableHeader;
using Data::Interfaces::ITableHeader1;
using namespace TableTest;

namespace {

// EXPECT is used because ASSERT cannot stand in a function that returns a value. The zeroed id
// keeps the result defined if the call fails.
Data::Structures::_UUID UuidOf(ISchema* schema) {
    Data::Structures::_UUID id{};
    EXPECT_TRUE(schema->GetUuid(&id, nullptr));
    return id;
}

bool SameUuid(const Data::Structures::_UUID& a, const Data::Structures::_UUID& b) {
    // Compares the whole structure byte by byte, without relying on its fields.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(TableHeader, Defaults) {
    auto one = NewTable();
    auto two = NewTable();
    ITableHeader* header = one->GetHeader();
    EXPECT_EQ(header->GetColumnCount(), 0);
    EXPECT_STREQ(header->GetName(), "unnamed");
    EXPECT_STREQ(header->GetKeyColumnName(), "");
    Data::Structures::_UUID a{}, b{};
    ASSERT_TRUE(header->GetUuid(&a, nullptr));
    ASSERT_TRUE(two->GetHeader()->GetUuid(&b, nullptr));
    // Each new table gets its own identifier, so two fresh ones must differ.
    EXPECT_FALSE(SameUuid(a, b));

    Core::Ptr<ISchema> schema;
    ASSERT_TRUE(header->GetSchema(schema.GetAddressOf(), nullptr));
    EXPECT_STREQ(schema->GetTitle(), "Undefined");
    EXPECT_STREQ(schema->GetDescription(), "Undefined schema");
}

TEST(TableHeader, ColumnLookups) {
    auto table = MakeTable({"a", "B"});
    ITableHeader* header = table->GetHeader();
    // Header and table hand out the very same column object, not copies of it.
    EXPECT_EQ(header->GetColumn("a"), table->GetColumn("a", nullptr));
    EXPECT_EQ(header->GetColumn("b"), nullptr); // names are case-sensitive
    EXPECT_FALSE(header->HasColumn("A"));
    EXPECT_TRUE(header->HasColumn("B"));
    // The message carries the index and the column count. With two columns 0 and 1 are valid, so
    // -1 and 2 are the nearest values outside on either side.
    EXPECT_EQ(ErrorCodeOf([&](auto e) { header->GetColumnAt(-1, e); }), "Column index out of range [-1/2]!");
    EXPECT_EQ(ErrorCodeOf([&](auto e) { header->GetColumnAt(2, e); }), "Column index out of range [2/2]!");

    Core::Ptr<Data::Interfaces::IObjectList> columns;
    header->GetColumns(columns.GetAddressOf());
    ASSERT_TRUE(columns);
    // The list keeps the order of the columns: "B" was named second and stands at index 1.
    EXPECT_EQ(columns->GetAt(1), header->GetColumn("B"));
}

TEST(TableHeader, NamesAndIdentifier) {
    auto table = NewTable();
    ITableHeader* header = table->GetHeader();
    // The key name is stored without a check that such a column exists; this table has none.
    header->SetKeyColumnName("missing", nullptr);
    EXPECT_STREQ(header->GetKeyColumnName(), "missing");
    // Null resets the key name to empty, whereas SetName below refuses null with an error.
    header->SetKeyColumnName(nullptr, nullptr);
    EXPECT_STREQ(header->GetKeyColumnName(), "");
    EXPECT_EQ(ErrorCodeOf([&](auto e) { header->SetName(nullptr, e); }), "Pointer of char must not be null!");
    EXPECT_EQ(ErrorCodeOf([&](auto e) { header->SetUuid(nullptr, e); }), "Uuid cannot be nullptr");
    EXPECT_EQ(ErrorCodeOf([&](auto e) { header->GetUuid(nullptr, e); }),
              "Pointer of struct Data::Structures::_UUID must not be null!");

    Data::Structures::_UUID id{};
    // Sixteen different values, 0 to 15, so a byte lost or swapped on the way in or out would
    // show.
    for (unsigned char i = 0; i < 16; ++i)
        reinterpret_cast<unsigned char*>(&id)[i] = i;
    ASSERT_TRUE(header->SetUuid(&id, nullptr));
    Data::Structures::_UUID back{};
    ASSERT_TRUE(header->GetUuid(&back, nullptr));
    EXPECT_TRUE(SameUuid(id, back));
}

TEST(TableHeader, SchemaCopiesAndLinking) {
    auto table = NewTable();
    ITableHeader* header = table->GetHeader();
    Core::Ptr<ISchema> first, second;
    ASSERT_TRUE(header->GetSchema(first.GetAddressOf(), nullptr));
    ASSERT_TRUE(header->GetSchema(second.GetAddressOf(), nullptr));
    // Every call hands out a separate object, yet both carry the same identifier, so the
    // identifier does not tell two copies apart.
    EXPECT_NE(first.GetRaw(), second.GetRaw());
    EXPECT_TRUE(SameUuid(UuidOf(first.GetRaw()), UuidOf(second.GetRaw())));

    // Edits on a copy reach the header only once it is linked.
    first->SetTitle("Edited");
    // Fetched again after the edit; the unchanged title shows that the header does not share its
    // schema with the earlier copies.
    Core::Ptr<ISchema> third;
    header->GetSchema(third.GetAddressOf(), nullptr);
    EXPECT_STREQ(third->GetTitle(), "Undefined");
    // From here on the header hands out copies with the new title, as the next fetch shows.
    ASSERT_TRUE(header->SetSchema(first.GetRaw(), nullptr));
    Core::Ptr<ISchema> fourth;
    header->GetSchema(fourth.GetAddressOf(), nullptr);
    EXPECT_STREQ(fourth->GetTitle(), "Edited");

    EXPECT_EQ(ErrorCodeOf([&](auto e) { header->SetSchema(nullptr, e); }),
              "Pointer of struct Data::Interfaces::ISchema must not be null!");
    // A plain copy of a pointer that is already in use, while the Ptr keeps ownership. GetSchema
    // must refuse to overwrite it, or a reference held there would be lost.
    ISchema* occupied = fourth.GetRaw();
    EXPECT_EQ(ErrorCodeOf([&](auto e) { header->GetSchema(&occupied, e); }),
              "Pointer of struct Data::Interfaces::ISchema must be null in order to avoid memory leaks!");
}

TEST(TableHeader, CreateSchemaFromColumns) {
    auto table = MakeTable({"id", "name"}, {{Data::Variant(1), Data::Variant::FromString("x")}});
    // Set before the schema is created, because the schema takes the flag over from the column.
    // Only one column gets it, so a flag applied to the wrong one would be noticed.
    table->GetColumn("name", nullptr)->SetNullable(true);
    // CreateSchema belongs to the extended interface, so the header has to be cast to it first.
    auto header = Core::Ptr<ITableHeader>(table->GetHeader()).Cast<ITableHeader1>();
    Core::Ptr<ISchema> schema;
    ASSERT_TRUE(header->CreateSchema(schema.GetAddressOf(), nullptr));
    EXPECT_STREQ(schema->GetTitle(), "New schema");
    EXPECT_EQ(schema->GetColumnCount(), 2u);
    EXPECT_EQ(schema->GetType("id", nullptr), 4);
    EXPECT_EQ(schema->GetType("name", nullptr), 19);
    EXPECT_TRUE(schema->GetNullable("name", nullptr));
    EXPECT_FALSE(schema->GetNullable("id", nullptr));
    EXPECT_STREQ(schema->GetGroup("id", nullptr), "Attribute Properties");

    // The temporary table lasts only for this statement, so its header is put into a Ptr within it
    // and used after that.
    auto empty = Core::Ptr<ITableHeader>(NewTable()->GetHeader()).Cast<ITableHeader1>();
    Core::Ptr<ISchema> none;
    // A header without columns is no error: creating a schema from it still succeeds.
    EXPECT_TRUE(empty->CreateSchema(none.GetAddressOf(), nullptr));
    // With nowhere to put the result the call must fail with this message instead of writing
    // through null.
    EXPECT_EQ(ErrorCodeOf([&](auto e) { empty->CreateSchema(nullptr, e); }),
              "Pointer to a pointer of struct Data::Interfaces::ISchema must not be null! Address of return must be "
              "specified!");
}
