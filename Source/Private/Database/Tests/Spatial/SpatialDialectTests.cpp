/*
 * Checks which database kinds yield the SQLite dialect and that a queued max-id request sends that
 * dialect's statement. Registration changes state shared by the whole process: kind 3 is refused
 * before RegisterSpatialDialects and accepted after it. The first test therefore needs a process
 * in which nothing has registered the dialects yet, while the second registers them itself and can
 * run alone.
 */
#include "../../Tests/DatabaseTestSupport.h"

#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/Spatial/SpatialDialects.h>

#include <ZR/Data/SQLite/SqliteStatements.h>

#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(SpatialDialects, SqliteAndGeopackageShareTheSqliteDialect) {
    // Has to come before the registration below, or kind 3 would already be known.
    EXPECT_EQ(ZrTesting::ErrorOf([] { ZR::Database::CreateSqlStatements(3); }), "Database type is not supported!");
    ZR::Database::Spatial::RegisterSpatialDialects();
    for (std::int32_t kind : {3, 4}) {
        // The caller owns the returned object, so it is put into a unique_ptr at once.
        std::unique_ptr<ZR::Data::Sql::SqlStatements> dialect(ZR::Database::CreateSqlStatements(kind));
        EXPECT_NE(dynamic_cast<ZR::Data::SQLite::SqliteStatements*>(dialect.get()), nullptr) << kind;
    }
    // Registration must not widen the range: the kinds 0 and 5 are still refused afterwards.
    for (std::int32_t kind : {0, 5})
        EXPECT_EQ(ZrTesting::ErrorOf([&] { ZR::Database::CreateSqlStatements(kind); }),
                  "Database type is not supported!");
}

TEST(SpatialDialects, MaxIdQueuesTheDialectsStatementUnderTheCatalogName) {
    ZR::Database::Spatial::RegisterSpatialDialects();
    using ZR::Database::impl::SqliteObjectImpl;
    // Each object of the tree gets its parent in the constructor and is also added to that parent,
    // so the tree can be walked both ways.
    auto catalog = Core::MakeObject<SqliteObjectImpl>(nullptr, "main.db", "main.db", 2);
    catalog->SetProperty("database_type", "Geopackage");
    auto schema = Core::MakeObject<SqliteObjectImpl>(catalog.GetRaw(), "main", "main", 4);
    catalog->AddChild(schema);
    auto table = Core::MakeObject<SqliteObjectImpl>(schema.GetRaw(), "roads", "roads", 5);
    schema->AddChild(table);
    auto column = Core::MakeObject<SqliteObjectImpl>(table.GetRaw(), "fid", "fid", 7);
    // These two properties mark "fid" as the key column, the name expected in the statement below.
    column->SetProperty("constraint_type", "PRIMARY KEY");
    column->SetProperty("column_name", "fid");
    table->AddChild(column);

    auto connection = Core::MakeObject<DatabaseTesting::TestConnectionImpl>();
    connection->_abi_Connect();
    auto ignore = [](const Data::Structures::_VARIANT*, const Data::Structures::_VARIANT*, Core::IErrorCode**) {};
    ASSERT_TRUE(connection->_abi_QueueMaxIdAsync(table.GetRaw(), nullptr, ignore, nullptr));
    ASSERT_TRUE(connection->ExecuteAsync().Wait());

    ZR::Data::SQLite::SqliteStatements dialect;
    // The third field, the geometry column, stays empty, as the tree has none.
    const std::string expected = dialect.SelectMaxIdSql({"roads", "main", "", "fid"});
    // Exactly one step is expected, recorded as the catalog's name, a colon and the statement.
    EXPECT_EQ(connection->Steps.Copy(), (std::vector<std::string>{"main.db: " + expected}));
}

} // namespace
