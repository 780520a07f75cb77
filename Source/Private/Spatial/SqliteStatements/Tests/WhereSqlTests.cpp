// WHERE rendering of filter trees: spatial conditions left to the caller, values
// bound or written as literals, single values and nodes through the dialect.
#include "DialectTestSupport.h"

#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/FilterToSql.h>
#include <ZR/Data/Sql/WhereSql.h>

#include <Data/Array.h>
#include <Data/Exports.h>
#include <Data/Table.h>
#include <Data/Uuid.h>

#include <ZrTesting/Errors.h>
#include <ZrTesting/TempFolder.h>

#include <functional>

using namespace DialectTests;
using ::Data::Structures::ValueType;
using ZR::Data::impl::FilterImpl;
using ZR::Data::Sql::WhereSql;

namespace {

using FilterPtr = Core::Ptr<ZR::Interfaces::IFilter>;
// Operator codes as FilterImpl takes them. The first three are plain comparisons; the last two are
// the spatial ones that WhereSql can leave out.
constexpr std::int32_t Equal = 1, Greater = 2, Less = 3, Intersects = 4096, Within = 4101;

// An empty field name with operator 0 and a null value makes the empty filter, which renders to
// nothing.
FilterPtr Node(const char* field, std::int32_t op, const Variant& value) {
    return FilterPtr(Core::MakeObject<FilterImpl>(field, op, value));
}

// Changes the node it is given and returns it: the pointer is copied, the filter is not. The check
// is an EXPECT because an ASSERT cannot be used in a function that returns a value.
FilterPtr Or(FilterPtr node, const FilterPtr& child) {
    EXPECT_TRUE(node->AddOrFilter(child.GetRaw(), nullptr));
    return node;
}

FilterPtr And(FilterPtr node, const FilterPtr& child) {
    EXPECT_TRUE(node->AddAndFilter(child.GetRaw(), nullptr));
    return node;
}

ZR::Api::Data::Filter Wrap(const FilterPtr& filter) { return ZR::Api::Data::Filter(filter); }

// A spatial node; in the expected tree the same place holds a node that passes.
struct Pair {
    // The tree handed to WhereSql, with its spatial nodes in place.
    FilterPtr Spatial;
    // The tree evaluated in memory to find the rows that the SQL has to select.
    FilterPtr Expected;
};

// Makes two separate nodes on purpose. If both trees shared one, the children added for the first
// tree would also hang on the second.
Pair Leaf(const char* field, std::int32_t op, const Variant& value) {
    return {Node(field, op, value), Node(field, op, value)};
}

Pair SpatialLeaf() { return {Node("geom", Intersects, Variant::FromString("POINT(1 2)")), Node("", 0, Variant())}; }

// Joins both halves in the same way, so the two trees keep the same shape and differ just at the
// spatial places.
Pair OrPair(Pair node, const Pair& child) {
    return {Or(node.Spatial, child.Spatial), Or(node.Expected, child.Expected)};
}

Pair AndPair(Pair node, const Pair& child) {
    return {And(node.Spatial, child.Spatial), And(node.Expected, child.Expected)};
}

Variant Json(const std::string& text) {
    Core::Ptr<::Data::Interfaces::IJsonDocument> document;
    Data_CreateJsonDocument(document.GetAddressOf());
    document->SetText(text.data(), text.size());
    return Variant(document);
}

::Data::Table Numbers() {
    ::Data::Table table;
    table.AddColumn("id", ValueType::Int64);
    table.AddColumn("a", ValueType::Int64);
    table.AddColumn("b", ValueType::String);
    // Two of the texts are awkward: one has a quote that must be doubled in a literal, the other
    // looks like a template placeholder and must reach the database unchanged.
    const char* texts[] = {"x", "O'Neil", "${VALUE}", "y"};
    for (std::int64_t i = 0; i < 20; ++i) {
        Core::Ptr<::Data::Interfaces::IRow> row(table.GetInterface()->AddRow());
        // Column a is null in rows 3, 10 and 17, so null handling is tested as well. For example,
        // row 9 holds 9, 3 and "O'Neil", while row 10 holds 10, null and "${VALUE}".
        const Variant values[] = {Variant(i), i % 7 == 3 ? Variant() : Variant(i % 6),
                                  Variant::FromString(texts[i % 4])};
        for (std::int32_t c = 0; c < 3; ++c)
            EXPECT_TRUE(row->SetValueAt(c, &values[c], nullptr));
    }
    return table;
}

} // namespace

TEST(SqliteWhere, SpatialConditionsAreLeftToTheCaller) {
    const ZR::Data::SQLite::SqliteStatements dialect;
    // A spatial root with one AND child renders the child alone, after the prefix.
    const FilterPtr root = And(Node("geom", Intersects, Variant()), Node("a", Greater, Variant(2)));
    // A null in the column passes the comparison, hence the IS NULL branch. In SQLite the unary
    // plus turns the column into an expression without type affinity, so the stored value is
    // compared without conversion.
    EXPECT_EQ(WhereSql(dialect, Wrap(root), true, " WHERE"), " WHERE (((\"a\" IS NULL OR +\"a\" > 2)))");
    // The prefix is used as given, leading blank included, so the condition can start a WHERE or
    // extend an existing one.
    EXPECT_EQ(WhereSql(dialect, Wrap(root), true, " AND"), " AND (((\"a\" IS NULL OR +\"a\" > 2)))");
    // A spatial node alone, or negated, leaves no condition and no prefix.
    const FilterPtr alone = Node("geom", Within, Variant());
    EXPECT_EQ(WhereSql(dialect, Wrap(alone), true, "WHERE"), "");
    // Negate changes the node itself, so the next rendering sees the negated condition. It has to
    // be left out too: the caller decides it, and rendering it as false would lose rows.
    ASSERT_TRUE(alone->Negate(nullptr));
    EXPECT_EQ(WhereSql(dialect, Wrap(alone), true, "WHERE"), "");
    // Without the flag a spatial condition has no SQLite form.
    EXPECT_FALSE(ZrTesting::ErrorOf([&] { WhereSql(dialect, Wrap(root), false, "WHERE"); }).empty());
    // An empty filter gives nothing whatever the prefix; without the flag the
    // rendering is the data library's.
    EXPECT_EQ(WhereSql(dialect, Wrap(Node("", 0, Variant())), false, "WHERE"), "");
    EXPECT_EQ(WhereSql(dialect, Wrap(Node("", 0, Variant())), true, "WHERE"), "");
    // A tree without spatial nodes: the flag must make no difference, and both renderings must
    // equal that of FilterToSql.
    const FilterPtr plain =
        And(Or(Node("a", Equal, Variant(1)), Node("b", Less, Variant(2))), Node("a", Less, Variant(4)));
    EXPECT_EQ(WhereSql(dialect, Wrap(plain), false, "WHERE"),
              ZR::Data::Sql::FilterToSql(dialect, Wrap(plain), "WHERE"));
    EXPECT_EQ(WhereSql(dialect, Wrap(plain), true, "WHERE"), ZR::Data::Sql::FilterToSql(dialect, Wrap(plain), "WHERE"));
    // A null filter reference.
    EXPECT_FALSE(ZrTesting::ErrorOf([&] { WhereSql(dialect, ZR::Api::Data::Filter(), true, "WHERE"); }).empty());
}

// Compares three answers for each tree: the rows that FilterImpl picks in memory, the SQL with
// literals and the SQL with bound values. The table in SQLite is made and filled by the dialect's
// own statements.
TEST(SqliteWhere, SkippedTreesSelectWhatTheTreeWithoutItsSpatialNodesSelects) {
    const ::Data::Table table = Numbers();
    const ZR::Data::SQLite::SqliteStatements dialect;
    const ZR::Data::Sql::TableDescriptor descriptor{"numbers", "", "", "id"};
    ZrTesting::TempFolder folder;
    const auto db = Open(folder / "where.sqlite");
    Exec(db, dialect.CreateTableSql(table.GetInterface(), descriptor));
    for (const auto& row : table.GetRows())
        Exec(db, dialect.InsertTableSql(table.GetInterface(), row, descriptor));

    // Functions rather than finished trees: each tree is built inside the loop, so a failed check
    // in Or or And is reported under the number of its tree.
    const std::vector<std::function<Pair()>> trees = {
        [] { return AndPair(SpatialLeaf(), Leaf("a", Greater, Variant(2))); },
        [] { return OrPair(SpatialLeaf(), Leaf("a", Greater, Variant(2))); },
        [] { return OrPair(Leaf("a", Less, Variant(2)), SpatialLeaf()); },
        [] {
            // The node "a < 2" gets both an OR child and an AND child, and the spatial node has an
            // AND child of its own, which must survive when the spatial condition is dropped.
            return AndPair(OrPair(Leaf("a", Less, Variant(2)), Leaf("b", Equal, Variant::FromString("O'Neil"))),
                           AndPair(SpatialLeaf(), Leaf("b", Equal, Variant::FromString("${VALUE}"))));
        },
        [] {
            // Here a spatial node is a leaf in one place and the parent of an OR child in the
            // other.
            return AndPair(AndPair(Leaf("a", Greater, Variant(0)), SpatialLeaf()),
                           OrPair(SpatialLeaf(), Leaf("a", Equal, Variant(5))));
        },
        [] { return OrPair(OrPair(SpatialLeaf(), SpatialLeaf()), Leaf("a", Equal, Variant(1))); },
    };
    const auto ids = [](const Rows& rows) {
        std::vector<std::int64_t> list;
        for (const auto& row : rows)
            list.push_back(row[0].ToInt64());
        return list;
    };
    for (std::size_t i = 0; i < trees.size(); ++i) {
        SCOPED_TRACE("tree " + std::to_string(i));
        const Pair pair = trees[i]();
        std::vector<std::int64_t> expected;
        // The ids are compared as ordered lists. The SQL sorts by id, and the in-memory rows match
        // this because Numbers adds its rows with rising ids.
        for (const auto& row : FilterImpl::SelectRows(table.GetInterface(), pair.Expected)) {
            Variant id;
            row->GetValueAt(0, &id, nullptr);
            expected.push_back(id.ToInt64());
        }
        // When no condition is left, WhereSql returns an empty string and the statement is still
        // valid, with ORDER BY straight after the table name.
        const std::string literal = "SELECT \"id\" FROM \"numbers\" " +
                                    WhereSql(dialect, Wrap(pair.Spatial), true, "WHERE") + " ORDER BY \"id\";";
        EXPECT_EQ(ids(Query(db, literal)), expected) << literal;
        // With this list given, WhereSql writes question marks and puts the values here, in the
        // order in which Query binds them.
        ZR::Data::Sql::SqlParameters parameters;
        const std::string bound = "SELECT \"id\" FROM \"numbers\" " +
                                  WhereSql(dialect, Wrap(pair.Spatial), true, "WHERE", &parameters) +
                                  " ORDER BY \"id\";";
        EXPECT_EQ(ids(Query(db, bound, parameters)), expected) << bound;
        // Counting the marks works because no column name or text in these trees contains a
        // question mark.
        EXPECT_EQ(static_cast<std::size_t>(std::count(bound.begin(), bound.end(), '?')), parameters.size()) << bound;
    }
}

TEST(SqliteWhere, NodesAndValuesThroughTheDialect) {
    const ZR::Data::SQLite::SqliteStatements dialect;
    // A node's own condition, whatever its children.
    const FilterPtr single = Node("a\"b", Greater, Variant(2.5));
    EXPECT_EQ(dialect.FilterToSql(Wrap(single)), "(\"a\"\"b\" IS NULL OR +\"a\"\"b\" > 2.5)");
    const FilterPtr parent = Or(Node("a\"b", Greater, Variant(2.5)), Node("c", Equal, Variant(1)));
    // The OR child on "c" leaves no trace: this method renders one node, and walking the tree is
    // the work of WhereSql.
    EXPECT_EQ(dialect.FilterToSql(Wrap(parent)), dialect.FilterToSql(Wrap(single)));
    EXPECT_FALSE(ZrTesting::ErrorOf([&] { dialect.FilterToSql(Wrap(Node("g", Intersects, Variant()))); }).empty());
    EXPECT_FALSE(ZrTesting::ErrorOf([&] { dialect.FilterToSql(ZR::Api::Data::Filter()); }).empty());

    // The first three groups of the UUID are written with their bytes reversed, the last two in
    // reading order: 6f9619ff becomes FF19966F, 8b86 becomes 868B and d011 becomes 11D0, while
    // b42d stays B42D. Code that looks up a stored UUID has to use the same order.
    const Variant uuid(::Data::Uuid::FromString("6f9619ff-8b86-d011-b42d-00c04fc964ff").GetValue());
    EXPECT_EQ(dialect.VariantToLiteral(uuid), "X'FF19966F868B11D0B42D00C04FC964FF'");
    EXPECT_EQ(dialect.VariantToLiteral(Variant(true)), "1");
    EXPECT_EQ(dialect.VariantToLiteral(Variant()), "NULL");
    EXPECT_EQ(dialect.VariantToLiteral(Variant::FromString("O'Neil")), "'O''Neil'");
    EXPECT_EQ(dialect.VariantToLiteral(Variant::FromString("${VALUE}")), "'${VALUE}'");
    EXPECT_EQ(dialect.VariantToLiteral(Variant(2.5)), "2.5");
    EXPECT_EQ(dialect.VariantToLiteral(Variant(std::int64_t(-9))), "-9");
    ::Data::Array bytes;
    const unsigned char raw[] = {1, 2};
    bytes.GetInterface()->Assign(raw, 1, 2);
    // An array has the column type "BLOB" but no literal form, so its content cannot be written
    // into the text of a statement.
    ZR_EXPECT_THROW_MESSAGE(dialect.VariantToLiteral(Variant(bytes.GetInterface())),
                            "Value conversion is not possible!");
    const Variant reference = Variant::FromObject(Core::Ptr<Core::IObject>(bytes.GetInterface()));
    ZR_EXPECT_THROW_MESSAGE(dialect.VariantToLiteral(reference), "Value conversion is not possible!");
    // The record is zero apart from its type code, so the refusal has to come from the code alone.
    for (const std::uint32_t code : {std::uint32_t(ValueType::ObjectList), std::uint32_t(ValueType::Unknown), 60u}) {
        ::Data::Structures::_VARIANT record{};
        record.TypeAndKind = code;
        ZR_EXPECT_THROW_MESSAGE(dialect.VariantToLiteral(record), "Value conversion is not possible!");
    }
    // The JSON text keeps its own double quotes and blanks; the single quote is doubled as in any
    // SQL string.
    EXPECT_EQ(dialect.VariantToLiteral(Json("{\"a\": \"O'Neil\"}")), "'{\"a\": \"O''Neil\"}'");
}

// Where no column affinity applies, SQLite treats the number 5 and the text '5' as different, so a
// value needs the type of its column before it is rendered.
TEST(SqliteWhere, AdaptingConvertsValuesToTheColumnTypes) {
    const ::Data::Table table = Numbers();
    const FilterPtr converts = Node("a", Equal, Variant::FromString("5"));
    const FilterPtr stays = Node("a", Equal, Variant::FromString("x"));
    const FilterPtr unknown = Node("zz", Equal, Variant::FromString("5"));
    // Nodes sit at the root, in an OR branch, in an AND branch and one level deeper, so adapting
    // has to walk the whole tree.
    const FilterPtr root = And(Or(Node("b", Equal, Variant(7)), converts), And(stays, unknown));
    // Works on the nodes in place: the pointers kept above show the new values afterwards.
    ZR::Data::Sql::AdaptFilterValues(Wrap(root), table.GetInterface());
    const auto valueOf = [](const FilterPtr& filter) {
        return dynamic_cast<const FilterImpl*>(filter.GetRaw())->Value();
    };
    EXPECT_EQ(valueOf(converts).GetType(), ValueType::Int64);
    EXPECT_EQ(valueOf(converts).ToInt64(), 5);
    // "x" cannot be read as an integer, so the value stays as it was and no error is raised.
    EXPECT_EQ(valueOf(stays).GetType(), ValueType::String);
    // The table has no column "zz", so there is no type to convert to.
    EXPECT_EQ(valueOf(unknown).GetType(), ValueType::String);
    // It also works the other way: column b holds text, so the number 7 becomes "7".
    EXPECT_EQ(valueOf(root).GetType(), ValueType::String);
    EXPECT_EQ(valueOf(root).as_string_view(), "7");
}
