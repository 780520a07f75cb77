/*
 * Checks how a table over the common base turns edits, selections and pages into SQL text, and how
 * text cells of a remote answer become date-times. A test subclass takes the place of a database:
 * it records the batches and queries that reach it and loads a result prepared by the test. The
 * cases build small in-memory tables, drive the base through its public calls, then compare the
 * recorded text or the table that replaced the held one.
 */
#include "DatabaseTestSupport.h"

#include <ZR/Database/DbTableBaseImpl.h>
#include <ZR/Database/Postgres/PostgresStatements.h>
#include <ZR/Database/Remote/Internal/RemoteDbTableImpl.h>

#include <ZR/Data/FilterImpl.h>

#include <ZrTesting/Errors.h>

#include <Data/DateTime.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Row.h>
#include <Data/Table.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace DatabaseTesting;
using Data::Structures::ValueType;

// A kind over no database: the batches it sent, and a result table that LoadCustom loads.
class ScriptTable final : public DbTableBaseImpl {
public:
    // Init runs in the body, after the base has taken the table, so that the dialect is in place
    // before a test asks for any statement.
    explicit ScriptTable(Data::Table table) : DbTableBaseImpl(std::move(table)) { Init(); }
    ScriptTable(Data::Table table, const std::string& schema) : DbTableBaseImpl(std::move(table), schema) { Init(); }
    ScriptTable(Data::Table table, const TableInfo& info) : DbTableBaseImpl(std::move(table), info) { Init(); }

    // The query is recorded but not run. Whatever the test put into Result is loaded instead, so
    // Result has to be filled before a selection.
    void LoadCustom(const std::string& sql) override {
        Queries.push_back(sql);
        // The name given here is the source under which load messages are logged; the selection
        // test looks for its warning under it.
        LoadResult(Result, "ScriptTable::LoadCustom", false, true);
    }
    std::uint64_t Count() override { return 0; }
    // The batch is copied before it is cleared. An empty batch is recorded too, so Sent grows by
    // one entry for each call.
    void ExecuteBatch() override {
        Sent.push_back(GetBatch());
        ClearBatch();
    }

    std::vector<std::string> Sent;
    std::vector<std::string> Queries;
    Data::Table Result;

private:
    // Private, so a test can neither put the object on the stack nor delete it directly; it is
    // held through Core::Ptr.
    ~ScriptTable() override = default;
    void Init() { SetDialect(std::make_unique<ZR::Database::PostgresStatements>()); }
};

// trees (id Int32, height Double, name String) with rows 1..n.
Data::Table Trees(int rows, const std::string& key = "") {
    Data::Table table;
    table.SetName("trees");
    // Without a key the table names no key column, and the base then falls back to "id".
    if (!key.empty())
        table.GetInterface()->SetKeyColumnName(key.c_str(), nullptr);
    Data::Column id = table.AddColumn("id", ValueType::Int32);
    Data::Column height = table.AddColumn("height", ValueType::Double);
    Data::Column name = table.AddColumn("name", ValueType::String);
    for (int i = 1; i <= rows; ++i) {
        Data::Row row(Core::Ptr<Data::Interfaces::IRow>(table.GetInterface()->AddRow()));
        row.SetValue(id, Data::Variant(std::int32_t{i}));
        // Row 2, for example, gets height 5.0 and the name "oak 2".
        row.SetValue(height, Data::Variant(2.5 * i));
        row.SetValue(name, Data::Variant::FromString("oak " + std::to_string(i)));
        // Cleared last, after the cells are set, so that UpdateChangedRows finds nothing to write
        // in a fresh table.
        row.GetInterface()->SetModified(false);
    }
    return table;
}

TEST(DbTableBase, DescriptionComesFromTheTableOrTheInfo) {
    // With the table alone, its name is taken over and the rest is filled with defaults: schema
    // "public", id column "id" and no geometry column.
    Core::Ptr<ScriptTable> plain = Core::MakeObject<ScriptTable>(Trees(0));
    EXPECT_EQ(plain->GetInfo().TableName, "trees");
    EXPECT_EQ(plain->GetInfo().SchemaName, "public");
    EXPECT_EQ(plain->GetInfo().GeometryColumn, "");
    EXPECT_EQ(plain->GetInfo().IdColumn, "id");

    // The key column set on the table wins over the default "id". A schema that is given stays as
    // it is even when empty, and is not replaced by "public".
    Core::Ptr<ScriptTable> keyed = Core::MakeObject<ScriptTable>(Trees(0, "fid"), "");
    EXPECT_EQ(keyed->GetInfo().IdColumn, "fid");
    EXPECT_EQ(keyed->GetInfo().SchemaName, "");

    // With an info the description does not come from the table, so even a table over a null
    // interface is accepted.
    const DbTableBaseImpl::TableInfo info{"roads", "gis", "geom", "gid"};
    Core::Ptr<ScriptTable> described =
        Core::MakeObject<ScriptTable>(Data::Table(Core::Ptr<Data::Interfaces::ITable>()), info);
    EXPECT_EQ(described->GetInfo().TableName, "roads");
    EXPECT_EQ(described->GetInfo().IdColumn, "gid");

    // Without an info the name has to be read from the table, so the same null interface fails in
    // the constructor.
    ZR_EXPECT_THROW_MESSAGE(Core::MakeObject<ScriptTable>(Data::Table(Core::Ptr<Data::Interfaces::ITable>())),
                            "Null pointer exception! Interface is not accessible: " +
                                Core::TypeName<Data::Interfaces::ITable>());
}

TEST(DbTableBase, EditsGatherIntoOneBatch) {
    Data::Table trees = Trees(3);
    Core::Ptr<ScriptTable> table = Core::MakeObject<ScriptTable>(trees);
    // No row is modified yet: the call still succeeds and leaves the batch empty.
    EXPECT_TRUE(table->UpdateChangedRows());
    EXPECT_EQ(table->GetBatch(), "");

    // Each statement ends with a line break, so two rows give two line breaks in the batch.
    table->InsertRows({trees.GetRow(0), trees.GetRow(1)});
    const std::string inserts = table->GetBatch();
    ASSERT_EQ(std::count(inserts.begin(), inserts.end(), '\n'), 2);
    EXPECT_EQ(inserts.rfind("INSERT INTO public.trees", 0), 0u) << inserts;

    // Setting the value marks the row as modified. Index 2 holds the row with id 3, hence the
    // "WHERE id = 3" expected below.
    trees.GetRow(2).SetValue(trees.AddColumn("height", ValueType::Double), Data::Variant(9.0));
    EXPECT_TRUE(table->UpdateChangedRows());
    table->DeleteRow(trees.GetRow(0));
    table->DeleteAllRows();
    // Nothing was sent until now: the inserts, the update and both deletes arrive as a single
    // text.
    table->ExecuteBatch();
    ASSERT_EQ(table->Sent.size(), 1u);
    const std::string& sent = table->Sent[0];
    // The batch keeps the order of the calls, so it still begins with the unchanged insert text.
    EXPECT_EQ(sent.substr(0, inserts.size()), inserts);
    EXPECT_NE(sent.find("UPDATE public.trees SET"), std::string::npos) << sent;
    EXPECT_NE(sent.find("WHERE id = 3;\n"), std::string::npos) << sent;
    // Row 0 has id 1. The delete of all rows carries no WHERE and follows directly, which the
    // joined search text proves.
    EXPECT_NE(sent.find("DELETE FROM public.trees WHERE id = 1;\nDELETE FROM public.trees;\n"), std::string::npos)
        << sent;
    EXPECT_EQ(table->GetBatch(), "");

    // Running an already emptied batch is no error; it sends an empty text.
    table->ExecuteBatch();
    EXPECT_EQ(table->Sent.back(), "");
}

TEST(DbTableBase, SelectionReplacesTheHeldTableByName) {
    LogCapture log;
    Data::Table trees = Trees(2);
    Core::Ptr<ScriptTable> table = Core::MakeObject<ScriptTable>(trees);
    // Taken before the selection so that the end of the test can show what happens to references
    // held elsewhere.
    const Data::Table before = table->GetTable();

    // The result: name and id swapped, one column more, height missing.
    Data::Table result;
    Data::Column name = result.AddColumn("name", ValueType::String);
    Data::Column id = result.AddColumn("id", ValueType::Int32);
    Data::Column extra = result.AddColumn("extra", ValueType::Int32);
    Data::Column more = result.AddColumn("more", ValueType::Int32);
    Data::Row row(Core::Ptr<Data::Interfaces::IRow>(result.GetInterface()->AddRow()));
    row.SetValue(name, Data::Variant::FromString("elm"));
    row.SetValue(id, Data::Variant(std::int32_t{7}));
    row.SetValue(extra, Data::Variant(std::int32_t{1}));
    row.SetValue(more, Data::Variant(std::int32_t{2}));
    table->Result = result;

    table->Select(5, 10);
    ASSERT_EQ(table->Queries.size(), 1u);
    // The column list is that of the held table, in its order and quoted; it does not depend on
    // what the result will bring.
    EXPECT_EQ(table->Queries[0].rfind("SELECT \"id\", \"height\", \"name\" FROM public.trees", 0), 0u)
        << table->Queries[0];
    // Four result columns meet three held ones. That is logged as a mismatch, but the load goes
    // on.
    EXPECT_TRUE(LogCapture::Has(5, "ScriptTable::LoadCustom", "Table -> Table column count mismatch!"));

    const Data::Table after = table->GetTable();
    ASSERT_EQ(after.GetRowCount(), 1);
    // The held table's three columns survive. Cells are matched by name: id is 7 although it is
    // the second column of the result and the first of the table.
    ASSERT_EQ(after.GetColumns().size(), 3u);
    EXPECT_EQ(after.GetRow(0).GetValue("id").ToInt64(), 7);
    EXPECT_EQ(after.GetRow(0).GetValue("name").ToString(), "elm");
    // A held column that the result lacks is left empty, and a result column that the table lacks
    // is dropped.
    EXPECT_TRUE(Data::Structures::IsNullOrEmpty(after.GetRow(0).GetValue("height")));
    EXPECT_FALSE(after.GetInterface()->HasColumn("extra"));
    // Loaded rows count as unchanged, otherwise the next UpdateChangedRows would write them
    // straight back.
    EXPECT_FALSE(after.GetRow(0).GetInterface()->IsModified());
    // A reference taken before keeps the former rows.
    EXPECT_EQ(before.GetRowCount(), 2);
    EXPECT_EQ(before.GetRow(1).GetValue("name").ToString(), "oak 2");
}

// A page from the first row without a limit is the whole table; any other the page; a
// filter, where there is one, goes with either.
TEST(DbTableBase, APageSelectsTheWholeTableOnlyFromTheFirstRowWithoutALimit) {
    using Select = std::function<void(ScriptTable&, const ZR::Api::Data::Filter&)>;
    // All choices share one signature so that the case table can hold them; the unfiltered ones
    // ignore the filter.
    const Select all = [](ScriptTable& t, const ZR::Api::Data::Filter&) { t.SelectAll(); };
    const Select filtered = [](ScriptTable& t, const ZR::Api::Data::Filter& f) { t.Select(f); };
    const auto page = [](std::uint64_t offset, std::uint64_t count) {
        return Select([=](ScriptTable& t, const ZR::Api::Data::Filter&) { t.Select(offset, count); });
    };
    const auto filteredPage = [](std::uint64_t offset, std::uint64_t count) {
        return Select([=](ScriptTable& t, const ZR::Api::Data::Filter& f) { t.Select(offset, count, f); });
    };
    const ZR::Api::Data::Filter tall(Core::Ptr<ZR::Interfaces::IFilter>(
        Core::MakeObject<ZR::Data::impl::FilterImpl>("height", 4, Data::Variant(12.5))));
    struct Case {
        std::uint64_t Offset;
        std::uint64_t Count;
        bool Filtered;
        Select Expected;
    };
    // A count of 0 and NoLimit both mean no limit, but only at offset 0: {0, 0} expects SelectAll,
    // while {5, 0} stays a page.
    const Case cases[] = {
        {0, 0, false, all},
        {0, ZR::Data::Sql::NoLimit, false, all},
        {0, 10, false, page(0, 10)},
        {5, 0, false, page(5, 0)},
        {5, ZR::Data::Sql::NoLimit, false, page(5, ZR::Data::Sql::NoLimit)},
        {0, 0, true, filtered},
        {0, ZR::Data::Sql::NoLimit, true, filtered},
        {3, 10, true, filteredPage(3, 10)},
        {3, ZR::Data::Sql::NoLimit, true, filteredPage(3, ZR::Data::Sql::NoLimit)},
    };
    for (const Case& c : cases) {
        const ZR::Api::Data::Filter filter = c.Filtered ? tall : ZR::Api::Data::Filter();
        // The expected SQL is not spelled out: a second, equal table runs the direct call, and
        // both recorded queries must agree.
        Core::Ptr<ScriptTable> paged = Core::MakeObject<ScriptTable>(Trees(1));
        Core::Ptr<ScriptTable> expected = Core::MakeObject<ScriptTable>(Trees(1));
        // An empty result with the same columns gives the load nothing to complain about.
        paged->Result = Trees(0);
        expected->Result = Trees(0);
        paged->SelectPage(c.Offset, c.Count, filter);
        c.Expected(*expected.GetRaw(), filter);
        // Makes sure that a query was recorded at all, since two empty lists would also compare as
        // equal.
        ASSERT_EQ(expected->Queries.size(), 1u);
        EXPECT_EQ(paged->Queries, expected->Queries) << c.Offset << " " << c.Count << " " << c.Filtered;
    }
}

// Text cells of the named columns of a remote answer become date-times, the server's blank
// between date and time read as "T"; a text that is no date-time becomes Null, other cells
// and columns stay, and no row counts as modified.
TEST(RemoteDateTimeTexts, TextCellsOfTheNamedColumnsBecomeDateTimes) {
    // An offset is converted to UTC: 07:08:09+02:00 is 05:08:09Z. Fractions of a second are kept.
    const std::pair<const char*, const char*> cases[] = {
        {"2024-03-05 07:08:09Z", "2024-03-05T07:08:09Z"},
        {"2024-03-05T07:08:09+02:00", "2024-03-05T05:08:09Z"},
        {"2024-03-05 07:08:09.250Z", "2024-03-05T07:08:09.250Z"},
        {"no date", nullptr},
        {"", nullptr},
    };
    Data::Table table;
    table.AddColumn("at", ValueType::String);
    table.AddColumn("note", ValueType::String);
    for (const auto& [text, expected] : cases)
        table.AddRow({Data::Variant::FromString(text), Data::Variant::FromString(text)});
    // Clears the flags first, so that a modified row at the end could only come from the
    // conversion.
    for (const auto& row : table.GetRows())
        row->SetModified(false);

    // "missing" names no column of the table and has to be passed over without an error.
    ZR::Database::impl::ReadDateTimeTexts(table, {"at", "missing"});

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [text, expected] = cases[i];
        const Data::Row row = table.GetRow(static_cast<std::int64_t>(i));
        const Data::Variant at = row.GetValueAt(0);
        if (expected == nullptr) {
            EXPECT_EQ(at.GetType(), ValueType::Null) << text;
        } else {
            ASSERT_EQ(at.GetType(), ValueType::DateTime) << text;
            // Both sides go through the same formatter, so the instants are compared and not the
            // spelling of the input.
            EXPECT_EQ(Data::DateTime(Core::Ptr<Data::Interfaces::IDateTime>(at.GetDateTime())).ToIso8601(),
                      Data::DateTime::FromIso8601(expected).ToIso8601())
                << text;
        }
        // The second column held the same text but was not named, so it must still hold the text
        // as it came.
        EXPECT_EQ(row.GetValueAt(1).GetString(), text);
        EXPECT_FALSE(row.GetInterface()->IsModified()) << text;
    }
    // The declared type of the column changes along with its cells, even though two of the cells
    // became Null.
    EXPECT_EQ(table.GetInterface()->GetColumn("at", nullptr)->GetValueType(),
              static_cast<std::int32_t>(ValueType::DateTime));
    EXPECT_EQ(table.GetInterface()->GetColumn("note", nullptr)->GetValueType(),
              static_cast<std::int32_t>(ValueType::String));
}

} // namespace
