// The texts of the PostgreSQL and SQL Server dialects against the case file
// Testing/Data/SqlDialects/statements.cases (no SQL Server runs here).
#include "ServerDialectSupport.h"

#include <ZR/Database/Internal/DialectSupport.h>
#include <ZR/Database/Odbc/MSSQLStatements.h>
#include <ZR/Database/Postgres/PostgresStatements.h>
#include <ZR/Spatial/Shape/AttributeDates.h>

#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/LogCapture.h>

#include <Core/TypeName.h>
#include <Data/ObjectList.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ServerDialects;
using ZR::Data::Sql::NoLimit;
using ZR::Data::Sql::SqlStatements;
using ZR::Data::Sql::TableDescriptor;

// The arguments that the forms pass to a dialect. The case test makes a new one for each case
// line, so a shape that Oak() adds to the layer for one case can't show up in the text of the
// next. Data and Rows list the columns as id, height, name, while Shapes lists id, name, height,
// so an expected text tells which object its column order came from.
struct Fixture {
    // Left empty here because the schema depends on the dialect; the case test fills it before it
    // calls a form.
    TableDescriptor Table;
    ::Data::Table Data = ServerDialects::Table(
        {{"id", ValueType::Int64}, {"height", ValueType::Double}, {"name", ValueType::String}}, {});
    Core::Ptr<ShapeLayerImpl> Shapes =
        Layer(0x1001, {{"id", ValueType::Int64}, {"name", ValueType::String}, {"height", ValueType::Double}});
    // Wraps the layer that Shapes holds, so the result must not be used after the fixture is gone.
    SqlStatements::LayerPtr LayerPtr() const { return SqlStatements::LayerPtr(Shapes.GetRaw()); }
    // One row of the columns of "data" and one shape of "layer", for the statements of one item.
    ::Data::Table Rows =
        ServerDialects::Table({{"id", ValueType::Int64}, {"height", ValueType::Double}, {"name", ValueType::String}},
                              {{Variant(std::int64_t(7)), Variant(2.5), Text("it's")}});
    // Rows has a single row, so index 0 is that row. Its name "it's" makes statements that write
    // values as text show how they treat a quote.
    SqlStatements::RowPtr Row() const { return SqlStatements::RowPtr(Rows.GetInterface()->GetRow(0, nullptr)); }
    // A layer of a day column (marked as the readers mark a DATE) and an instant column.
    Core::Ptr<ShapeLayerImpl> DatedShapes() const {
        // Made anew on each call, and the caller's pointer is what holds it. Both date columns
        // have the same value type; the property set below on "planted" is the sole difference
        // between them, so a statement that gives them different column types must have read that
        // property.
        Core::Ptr<ShapeLayerImpl> layer =
            Layer(1, {{"id", ValueType::Int64}, {"planted", ValueType::DateTime}, {"seen", ValueType::DateTime}});
        ::Data::VariantList properties;
        // The property list is flat, a key followed by its value, so the order of the two Add
        // calls matters. Add takes addresses, which is why both variants are named locals.
        const Variant key = Text(ZR::Spatial::Shape::DateOnlyProperty), on(std::int32_t(1));
        properties.GetInterface()->Add(&key);
        properties.GetInterface()->Add(&on);
        EXPECT_TRUE(layer->GetAttributeHeader("planted")->SetProperties(properties.GetInterface().GetRaw(), nullptr));
        return layer;
    }
    // Null until Oak() is first called; afterwards it points to the shape that was added to
    // Shapes.
    ShapeObjectImpl* OakShape = nullptr;
    // Adds the shape on the first call and hands out the same one later, so repeated calls don't
    // grow the layer. Forms that don't call it see a layer without shapes.
    SqlStatements::ShapePtr Oak() {
        if (OakShape == nullptr) {
            OakShape = Shapes->AddShapeObjectFromWkt("POINT Z (1 2 3)");
            Set(OakShape, "id", Variant(std::int64_t(17)));
            // The quote in the name has to come out as valid SQL text in the insert and update
            // statements.
            Set(OakShape, "name", Text("O'Brien"));
            Set(OakShape, "height", Variant(12.5));
        }
        return SqlStatements::ShapePtr(OakShape);
    }
};

using Form = std::function<std::string(const SqlStatements&, Fixture&)>;

// Maps the second field of a case line to the call that produces the text. A new kind of case
// needs an entry here, except for QuoteIdentifier, which the test handles itself. The lambdas
// capture nothing and get the dialect and fixture as arguments, so one entry serves both dialects.
// In the names of paged selects the two numbers are the last two paging arguments in call order,
// with "all" for NoLimit: "SelectAllSql 5 all" calls SelectAllSql(f.Table, 5, NoLimit).
const std::map<std::string, Form>& Forms() {
    static const std::map<std::string, Form> forms = {
        {"DropTableSql", [](const SqlStatements& d, Fixture& f) { return d.DropTableSql(f.Table); }},
        {"DeleteAllSql", [](const SqlStatements& d, Fixture& f) { return d.DeleteAllSql(f.Table); }},
        {"DeleteByIdSqlPrepared", [](const SqlStatements& d, Fixture& f) { return d.DeleteByIdSqlPrepared(f.Table); }},
        {"CreateIndexSql name", [](const SqlStatements& d, Fixture& f) { return d.CreateIndexSql(f.Table, "name"); }},
        {"CreateSpatialIndexSql geom",
         [](const SqlStatements& d, Fixture& f) { return d.CreateSpatialIndexSql(f.Table, "geom"); }},
        {"CreateIndexBtreeSql name",
         [](const SqlStatements& d, Fixture& f) { return d.CreateIndexBtreeSql(f.Table, "name"); }},
        {"CreateIndexJsonbPathSql attrs",
         [](const SqlStatements& d, Fixture& f) { return d.CreateIndexJsonbPathSql(f.Table, "attrs"); }},
        {"CreateTableSql data",
         [](const SqlStatements& d, Fixture& f) { return d.CreateTableSql(f.Data.GetInterface(), f.Table); }},
        {"CreateTableSql layer",
         [](const SqlStatements& d, Fixture& f) { return d.CreateTableSql(f.LayerPtr(), f.Table, nullptr); }},
        {"CreateTableSql dated layer",
         [](const SqlStatements& d, Fixture& f) {
             // The temporary layer pointer lives until the end of the full expression, so the
             // layer outlasts the call that reads it.
             return d.CreateTableSql(SqlStatements::LayerPtr(f.DatedShapes().GetRaw()), f.Table, nullptr);
         }},
        {"InsertShapeSql_Columns",
         [](const SqlStatements& d, Fixture& f) { return d.InsertShapeSql_Columns(f.LayerPtr(), f.Table); }},
        {"InsertShapeSqlPrepared",
         [](const SqlStatements& d, Fixture& f) { return d.InsertShapeSqlPrepared(f.LayerPtr(), f.Table); }},
        {"InsertTableSqlPrepared",
         [](const SqlStatements& d, Fixture& f) {
             // Passes just the header of Data, which has no rows: a prepared insert needs the
             // columns but no values.
             return d.InsertTableSqlPrepared(SqlStatements::TableHeaderPtr(f.Data.GetInterface()->GetHeader()),
                                             f.Table);
         }},
        {"SelectAllSql", [](const SqlStatements& d, Fixture& f) { return d.SelectAllSql(f.Table); }},
        {"SelectAllSql 0 all", [](const SqlStatements& d, Fixture& f) { return d.SelectAllSql(f.Table, 0, NoLimit); }},
        {"SelectAllSql 0 0", [](const SqlStatements& d, Fixture& f) { return d.SelectAllSql(f.Table, 0, 0); }},
        {"SelectAllSql 0 0 empty",
         [](const SqlStatements& d, Fixture& f) { return d.SelectAllSql(f.Table, 0, 0, None()); }},
        {"SelectAllSql 20 10", [](const SqlStatements& d, Fixture& f) { return d.SelectAllSql(f.Table, 20, 10); }},
        {"SelectAllSql 5 all", [](const SqlStatements& d, Fixture& f) { return d.SelectAllSql(f.Table, 5, NoLimit); }},
        {"SelectAllSql 5 all empty",
         [](const SqlStatements& d, Fixture& f) { return d.SelectAllSql(f.Table, 5, NoLimit, None()); }},
        {"SelectAllSql filter",
         [](const SqlStatements& d, Fixture& f) {
             // The operator is a plain number that Compare hands on to the filter unchanged. The
             // same filter is used for the select, the count and the intersects forms, so their
             // conditions can be compared across cases.
             return d.SelectAllSql(f.Table, Compare("height", 4, Variant(12.5)));
         }},
        {"SelectAllSql like", [](const SqlStatements& d,
                                 Fixture& f) { return d.SelectAllSql(f.Table, Compare("species", 6, Text("Bor%"))); }},
        {"SelectAllSql null",
         [](const SqlStatements& d, Fixture& f) { return d.SelectAllSql(f.Table, Compare("note", 1, Variant())); }},
        {"SelectAllSql in",
         [](const SqlStatements& d, Fixture& f) {
             // Two values, one of them with a quote, so the text shows both the separator of the
             // list and the quoting of its items.
             return d.SelectAllSql(f.Table, OneOf("name", {Text("Oak"), Text("it's")}));
         }},
        {"SelectAllSql empty", [](const SqlStatements& d, Fixture& f) { return d.SelectAllSql(f.Table, None()); }},
        {"SelectCountSql filter",
         [](const SqlStatements& d, Fixture& f) {
             return d.SelectCountSql(f.Table, Compare("height", 4, Variant(12.5)));
         }},
        {"SelectMaxIdSql", [](const SqlStatements& d, Fixture& f) { return d.SelectMaxIdSql(f.Table); }},
        {"SelectExtentSql", [](const SqlStatements& d, Fixture& f) { return d.SelectExtentSql(f.Table); }},
        {"SelectSridSql", [](const SqlStatements& d, Fixture& f) { return d.SelectSridSql(f.Table); }},
        {"SelectCountIntersectsSql empty",
         [](const SqlStatements& d, Fixture& f) {
             // The empty filter adds no condition of its own, so this text can be set against the
             // filtered form below to see how the spatial and the attribute conditions are joined.
             return d.SelectCountIntersectsSql(f.Table, "POINT (1 2)", 3794, None());
         }},
        {"SelectCountIntersectsSql filter",
         [](const SqlStatements& d, Fixture& f) {
             return d.SelectCountIntersectsSql(f.Table, "POINT (1 2)", 3794, Compare("height", 4, Variant(12.5)));
         }},
        {"SelectWktGeometrySql", [](const SqlStatements& d, Fixture& f) { return d.SelectWktGeometrySql(f.Table); }},
        {"SelectWktGeometrySql 0 10",
         [](const SqlStatements& d, Fixture& f) { return d.SelectWktGeometrySql(f.Table, 0, 10); }},
        {"SelectSql_Columns data",
         [](const SqlStatements& d, Fixture& f) { return d.SelectSql_Columns(f.Data.GetInterface()); }},
        {"SelectSql_Columns layer",
         [](const SqlStatements& d, Fixture& f) { return d.SelectSql_Columns(f.LayerPtr(), f.Table); }},
        {"SelectSql data 0 all empty",
         [](const SqlStatements& d, Fixture& f) {
             // The "empty" forms pass None() where the plain ones leave the filter out or use
             // another overload; both ways of asking for all rows have their own expected text.
             return d.SelectSql(f.Data.GetInterface(), f.Table, 0, NoLimit, None());
         }},
        {"SelectSql data 0 10 empty",
         [](const SqlStatements& d, Fixture& f) { return d.SelectSql(f.Data.GetInterface(), f.Table, 0, 10, None()); }},
        {"SelectSql data 1 all empty",
         [](const SqlStatements& d, Fixture& f) {
             return d.SelectSql(f.Data.GetInterface(), f.Table, 1, NoLimit, None());
         }},
        {"SelectSql data 3 all empty",
         [](const SqlStatements& d, Fixture& f) {
             return d.SelectSql(f.Data.GetInterface(), f.Table, 3, NoLimit, None());
         }},
        {"SelectSql layer 10 all empty",
         [](const SqlStatements& d, Fixture& f) { return d.SelectSql(f.LayerPtr(), f.Table, 10, NoLimit, None()); }},
        {"SelectSql layer 0 all empty",
         [](const SqlStatements& d, Fixture& f) { return d.SelectSql(f.LayerPtr(), f.Table, 0, NoLimit, None()); }},
        {"SelectSql layer 10 all",
         [](const SqlStatements& d, Fixture& f) { return d.SelectSql(f.LayerPtr(), f.Table, 10, NoLimit); }},
        {"SelectSql layer wkt 0 all",
         [](const SqlStatements& d, Fixture& f) {
             // The arguments after the table are the WKT, its SRID and then the two paging values,
             // so the "0 all" in the name stands for the last two and not for the SRID.
             return d.SelectSql(f.LayerPtr(), f.Table, std::string("POINT (1 2)"), 3794, 0, NoLimit);
         }},
        {"SelectSql layer wkt 0 5",
         [](const SqlStatements& d, Fixture& f) {
             return d.SelectSql(f.LayerPtr(), f.Table, std::string("POLYGON ((0 0, 1 0, 1 1, 0 0))"), 3794, 0, 5);
         }},
        {"SelectSql layer wkt quote",
         [](const SqlStatements& d, Fixture& f) {
             // The WKT holds a quote followed by text that would read as SQL if the quote ended
             // the literal, so the expected text pins what becomes of that quote. The SRID is 0
             // here, unlike the 3794 of the layer, which also shows whose SRID is written.
             return d.SelectSql(f.LayerPtr(), f.Table, std::string("POINT (1 2)');--"), 0, 0, NoLimit);
         }},
        {"DeleteByIdSql row", [](const SqlStatements& d, Fixture& f) { return d.DeleteByIdSql(f.Row(), f.Table); }},
        {"DeleteShapeSql oak", [](const SqlStatements& d, Fixture& f) { return d.DeleteShapeSql(f.Oak(), f.Table); }},
        {"InsertTableSql row",
         [](const SqlStatements& d, Fixture& f) { return d.InsertTableSql(f.Rows.GetInterface(), f.Row(), f.Table); }},
        {"InsertTableSql row columns",
         [](const SqlStatements& d, Fixture& f) {
             // The column list is given as text with names that the row doesn't have, so the
             // expected text shows whether the given list or the table's own columns were written.
             return d.InsertTableSql(f.Rows.GetInterface(), f.Row(), "c1, c2, c3", f.Table);
         }},
        {"UpdateTableSql row",
         [](const SqlStatements& d, Fixture& f) { return d.UpdateTableSql(f.Rows.GetInterface(), f.Row(), f.Table); }},
        {"InsertShapeSql oak", [](const SqlStatements& d, Fixture& f) { return d.InsertShapeSql(f.Oak(), f.Table, {}); }},
        {"InsertShapeSql oak columns",
         [](const SqlStatements& d, Fixture& f) { return d.InsertShapeSql(f.Oak(), "c1, c2, c3", f.Table, {}); }},
        {"UpdateShapeSql oak", [](const SqlStatements& d, Fixture& f) { return d.UpdateShapeSql(f.Oak(), f.Table, {}); }},
        {"SelectCountSql empty", [](const SqlStatements& d, Fixture& f) { return d.SelectCountSql(f.Table, None()); }},
        {"SelectSql data", [](const SqlStatements& d, Fixture& f) { return d.SelectSql(f.Data.GetInterface(), f.Table); }},
        {"SelectSql data filter",
         [](const SqlStatements& d, Fixture& f) {
             return d.SelectSql(f.Data.GetInterface(), f.Table, Compare("height", 4, Variant(12.5)));
         }},
        {"SelectSql layer", [](const SqlStatements& d, Fixture& f) { return d.SelectSql(f.LayerPtr(), f.Table); }},
        {"VariantToLiteral it's", [](const SqlStatements& d, Fixture&) { return d.VariantToLiteral(Text("it's")); }},
        {"VariantToLiteral date",
         [](const SqlStatements& d, Fixture&) { return d.VariantToLiteral(Date("2024-03-05T07:08:09.010Z")); }},
        {"VariantToLiteral byte '",
         [](const SqlStatements& d, Fixture&) { return d.VariantToLiteral(Variant(std::uint8_t('\''))); }},
        {"StripZmSuffixes",
         [](const SqlStatements&, Fixture&) {
             // A static function of the SQL Server dialect that ignores both arguments, so the
             // dialect named in the case line makes no difference. The input has the suffixes Z, M
             // and ZM, with and without coordinates after them.
             return ZR::Database::MSSQLStatements::StripZmSuffixes("POINTZ (1 2 3) LINESTRINGM MULTIPOLYGONZ POINTZM");
         }},
    };
    return forms;
}

// Reads the case lines, picks the dialect from the first field, produces the text through Forms()
// or QuoteIdentifier and compares it with the third field. A malformed line or an unknown form
// ends the test, while a wrong text or a thrown error is noted and the next line is run.
TEST(ServerDialectCases, TextsMatchTheCaseFile) {
    const ZR::Database::PostgresStatements postgres;
    const ZR::Database::MSSQLStatements mssql;
    const auto cases = ZrTesting::ReadCaseFiles("SqlDialects", ".cases");
    // Without this check a missing or empty case file would let the test pass with nothing
    // compared.
    ASSERT_FALSE(cases.empty());
    for (const ZrTesting::CaseLine& line : cases) {
        // The fields are the dialect, the form and the expected text. They are indexed below
        // without further checks, so a line with another count has to stop the test here.
        ASSERT_EQ(line.Fields.size(), 3u) << line.Where();
        // Any first field other than "postgres" selects the SQL Server dialect.
        const bool isPostgres = line.Fields[0] == "postgres";
        // The two dialects are different classes, so one branch is cast to the common base to give
        // the conditional a type; the other then converts to it, and the reference binds to the
        // object itself without a copy.
        const SqlStatements& dialect = isPostgres ? static_cast<const SqlStatements&>(postgres) : mssql;
        Fixture fixture;
        // The order is table, schema, geometry column and identifier column. Just the schema
        // differs between the dialects.
        fixture.Table = {"trees", isPostgres ? "public" : "dbo", "geom", "id"};
        const std::string& form = line.Fields[1];
        std::string text;
        if (form.rfind("QuoteIdentifier ", 0) == 0) {
            // 16 is the length of "QuoteIdentifier " with its trailing space, so "QuoteIdentifier
            // a b" quotes "a b". The identifier is part of the form's name, which is why these
            // cases can't be looked up in the map.
            text = dialect.QuoteIdentifier(form.substr(16));
        } else {
            const auto found = Forms().find(form);
            // Must stop the test, because the end iterator can't be dereferenced in the call
            // below.
            ASSERT_NE(found, Forms().end()) << line.Where() << ": no form " << form;
            try {
                text = found->second(dialect, fixture);
            } catch (const std::exception& error) {
                // The failure is tied to its case line, and the comparison is skipped because no
                // text was produced; the remaining cases still run.
                ADD_FAILURE() << line.Where() << ": " << error.what();
                continue;
            }
        }
        EXPECT_EQ(text, line.Fields[2]) << line.Where();
    }
}

// What a dialect cannot write fails as the library's other fatal errors do: the line
// reaches the module's log receiver at the fatal level, named by the statement, and the
// same text is thrown.
TEST(ServerDialectCases, StatementsADialectCannotWriteAreLoggedFatalAndThrown) {
    const ZR::Database::PostgresStatements postgres;
    const ZR::Database::MSSQLStatements mssql;
    const TableDescriptor table{"trees", "dbo", "geom", "id"};
    // Dialect is a reference, so the two dialects have to be declared before the array and outlive
    // it.
    struct Case {
        const SqlStatements& Dialect;
        std::function<std::string(const SqlStatements&)> Write;
        // The qualified name under which the error is expected in the log. It names the class that
        // refuses the call, so a message logged by the other dialect doesn't satisfy the case.
        const char* Function;
        const char* Message;
    };
    // The B-tree index is refused by SQL Server alone in this list; the select by id and the
    // unknown type number 999 are checked for both dialects.
    const Case cases[] = {
        {mssql, [&](const SqlStatements& d) { return d.CreateIndexBtreeSql(table, "name"); },
         "ZR::Database::MSSQLStatements::CreateIndexBtreeSql", "Not supported"},
        {mssql, [&](const SqlStatements& d) { return d.SelectByIdSqlPrepared(table); },
         "ZR::Database::MSSQLStatements::SelectByIdSqlPrepared", "Not implemented"},
        {mssql, [](const SqlStatements& d) { return d.VariantToType(999); },
         "ZR::Database::MSSQLStatements::VariantToType", "Unsupported Type!"},
        {postgres, [&](const SqlStatements& d) { return d.SelectByIdSqlPrepared(table); },
         "ZR::Database::PostgresStatements::SelectByIdSqlPrepared", "Not implemented"},
        {postgres, [](const SqlStatements& d) { return d.VariantToType(999); },
         "ZR::Database::PostgresStatements::VariantToType", "Unsupported Type!"},
    };
    for (const Case& c : cases) {
        // Made before the statement is called, since the line is logged during the call.
        ZrTesting::LogCapture log;
        // Runs the statement, so it has to come before the log is searched. The thrown text must
        // equal the message as a whole.
        EXPECT_EQ(ZrTesting::ErrorOf([&] { c.Write(c.Dialect); }), c.Message) << c.Function;
        EXPECT_TRUE(ZrTesting::LogCapture::Has(Platform::Logger::LevelFatal, c.Function, c.Message))
            << c.Function << "\n"
            << ZrTesting::LogCapture::All();
    }
}

// What the server dialects read from object lists: the items in order as the interface, no
// list as none, an item of another kind as the cast error of the object model.
TEST(ServerDialectLists, ItemsComeInOrderAsTheInterface) {
    using ZR::Database::DialectSupport::ListOf;
    Fixture fixture;
    std::vector<std::string> names;
    for (const auto& header : ZR::Database::DialectSupport::LayerHeaders(*fixture.Shapes))
        names.push_back(ZR::Database::DialectSupport::NameOf(*header));
    // This is the order in which the attributes were added to Shapes, not the order of the columns
    // in Data.
    EXPECT_EQ(names, (std::vector<std::string>{"id", "name", "height"}));
    EXPECT_TRUE(ListOf<::Data::Interfaces::IColumn>(nullptr).empty());
    // A text item is an object but not a column, which makes the cast inside ListOf fail.
    const ::Data::ObjectList texts = ::Data::ObjectList::FromStrings({"height"});
    ZR_EXPECT_THROW_MESSAGE(ListOf<::Data::Interfaces::IColumn>(texts.GetInterface()),
                            "Cannot cast to desired interface: Interface: " + Core::TypeName<Core::IObject>() +
                                " Implementation: " + Core::TypeName<::Data::Interfaces::IColumn>());
}

} // namespace
