// The packed R-tree against SQLite's own: a tree written at once passes `rtreecheck`,
// stores the same rounded coordinates and answers every window query as a tree grown
// by row inserts does, also after later inserts, updates and deletes through SQL.
#include "RtreeBulkLoad.h"

#include "GeopackageTestSupport.h"

#include <Core/Ptr.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace Gp = ZR::Spatial::Shape::Backends::Geopackage;
using Gp::impl::RtreeBox;

namespace {

// Holds a private in-memory database with two R-trees of equal schema: the tests bulk-load packed
// and fill grown with plain inserts, so grown serves as the reference. Methods that return a value
// or construct use EXPECT, because ASSERT needs a function that returns void.
class Database {
public:
    Database() {
        EXPECT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK);
        // Defensive mode makes SQLite refuse ordinary SQL writes to the shadow tables behind an
        // R-tree, so the loader is exercised under that restriction.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        Run("CREATE VIRTUAL TABLE packed USING rtree(id, minx, maxx, miny, maxy);"
            "CREATE VIRTUAL TABLE grown USING rtree(id, minx, maxx, miny, maxy);");
    }
    ~Database() { sqlite3_close(m_db); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* Get() const { return m_db; }
    void Run(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }
    // Every row of a query as text, one line a row.
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const unsigned char* text = sqlite3_column_text(statement, i);
                row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            rows.push_back(row);
        }
        // A statement left unfinalized would make sqlite3_close in the destructor report busy and
        // keep the connection open.
        sqlite3_finalize(statement);
        return rows;
    }
    void Insert(const std::string& table, const RtreeBox& box) {
        char sql[256];
        // 17 significant digits bring each double back unchanged, so SQLite rounds the same value
        // that the bulk loader receives.
        std::snprintf(sql, sizeof sql, "INSERT INTO %s VALUES (%lld, %.17g, %.17g, %.17g, %.17g);", table.c_str(),
                      static_cast<long long>(box.Id), box.MinX, box.MaxX, box.MinY, box.MaxY);
        Run(sql);
    }

private:
    sqlite3* m_db = nullptr;
};

// The fixed seed gives the same boxes on every run. Each maximum is its minimum plus a size of at
// least 0, so no box is inverted. Ids depend on the index alone: 0 gives 1, 1 gives 7920 and 127
// wraps round to 5711. They stay distinct while count is at most the prime 1000003.
std::vector<RtreeBox> RandomBoxes(std::size_t count, std::uint32_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> position(-1e6, 1e6), size(0.0, 5000.0);
    std::vector<RtreeBox> boxes;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = position(random), y = position(random);
        // Ids out of order and with gaps, as kept identifiers are.
        boxes.push_back({static_cast<std::int64_t>(i * 7919 % 1000003 + 1), x, x + size(random), y, y + size(random)});
    }
    return boxes;
}

// Selects boxes that overlap the window, borders included: with x 10 and w 5, a box ending at maxx
// 10 or starting at minx 15 still matches.
std::string Window(double x, double y, double w, double h) {
    char text[200];
    std::snprintf(text, sizeof text, "maxx >= %.17g AND minx <= %.17g AND maxy >= %.17g AND miny <= %.17g", x, x + w, y,
                  y + h);
    return text;
}

void ExpectSameAnswers(Database& db, std::uint32_t seed) {
    // rtreecheck tests the tree's inner structure, which correct query results alone would not
    // prove.
    EXPECT_EQ(db.Rows("SELECT rtreecheck('packed');"), std::vector<std::string>{"ok"});
    EXPECT_EQ(db.Rows("SELECT * FROM packed ORDER BY id;"), db.Rows("SELECT * FROM grown ORDER BY id;"));
    std::mt19937_64 random(seed);
    // Windows may start beyond the boxes, which end below 1005000, so queries without any hit are
    // compared too.
    std::uniform_real_distribution<double> position(-1.1e6, 1.1e6), size(0.0, 3e5);
    for (int q = 0; q < 60; ++q) {
        // The order in which the four arguments draw numbers is up to the compiler. Both trees
        // still get the same window, because the text is built once.
        const std::string where = Window(position(random), position(random), size(random), size(random));
        EXPECT_EQ(db.Rows("SELECT id FROM packed WHERE " + where + " ORDER BY id;"),
                  db.Rows("SELECT id FROM grown WHERE " + where + " ORDER BY id;"))
            << where;
    }
}

} // namespace

// A node of SQLite's two-dimensional R-tree holds at most 51 entries, so 51 rows fit in a root
// leaf and 51 * 51 = 2601 rows are the most that two levels can hold. The sizes sit on and just
// past both limits.
TEST(RtreeBulkLoad, AnswersAsSqlitesOwnTreeAtEverySize) {
    // One leaf root, one leaf over, two levels, three levels.
    for (const std::size_t count :
         {std::size_t{1}, std::size_t{51}, std::size_t{52}, std::size_t{2601}, std::size_t{2602}, std::size_t{30000}}) {
        SCOPED_TRACE(count);
        Database db;
        const std::vector<RtreeBox> boxes = RandomBoxes(count, static_cast<std::uint32_t>(count));
        // One transaction spares a commit for each row insert. It also runs the loader inside an
        // open transaction, while the other tests call it without one.
        db.Run("BEGIN;");
        Gp::impl::BulkLoadRtree(db.Get(), "packed", boxes);
        for (const RtreeBox& box : boxes)
            db.Insert("grown", box);
        db.Run("COMMIT;");
        ExpectSameAnswers(db, 11);
        // Defensive mode is back as it was.
        int defensive = 0;
        // The value -1 only reads the setting and leaves it unchanged.
        sqlite3_db_config(db.Get(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
        EXPECT_EQ(defensive, 1);
    }
}

TEST(RtreeBulkLoad, LaterEditsThroughSqlKeepTheTreeWhole) {
    Database db;
    const std::vector<RtreeBox> boxes = RandomBoxes(5000, 3);
    Gp::impl::BulkLoadRtree(db.Get(), "packed", boxes);
    for (const RtreeBox& box : boxes)
        db.Insert("grown", box);
    // Deletes that empty whole leaves, moves, and new rows.
    for (const char* table : {"packed", "grown"}) {
        // Only ids divisible by 3 survive, so the update below moves the multiples of 15: id 15
        // shifts by 10000, while id 10 is already gone.
        db.Run(std::string("DELETE FROM ") + table + " WHERE id % 3 <> 0;");
        db.Run(std::string("UPDATE ") + table + " SET minx = minx + 10000, maxx = maxx + 10000 WHERE id % 5 = 0;");
    }
    for (const RtreeBox& box : RandomBoxes(2000, 4)) {
        // Generated ids repeat for equal indexes whatever the seed. The offset lifts them above
        // 1000003, the highest id in use, so no insert hits an existing row.
        const RtreeBox moved{box.Id + 2000000, box.MinX, box.MaxX, box.MinY, box.MaxY};
        db.Insert("packed", moved);
        db.Insert("grown", moved);
    }
    ExpectSameAnswers(db, 12);
}

// Stored 32-bit bounds must still enclose the box, so minima round down and maxima up. 16777217
// lies between the floats 16777216 and 16777218 and becomes 16777216 as a minimum; 16777219
// becomes 16777220 as a maximum.
TEST(RtreeBulkLoad, RoundsOutwardsLikeTheModule) {
    Database db;
    // Doubles without an exact float, of both signs, and exact ones.
    const std::vector<RtreeBox> boxes{{1, 0.1, 0.2, -0.3, -0.1},
                                      {2, -123456.789, 987654.321, 1e-30, 3e38},
                                      {3, 1.0, 1.0, -2.0, 4.0},
                                      {4, 16777217.0, 16777219.0, -16777217.0, -16777215.0}};
    Gp::impl::BulkLoadRtree(db.Get(), "packed", boxes);
    for (const RtreeBox& box : boxes)
        db.Insert("grown", box);
    ExpectSameAnswers(db, 13);
}

TEST(RtreeBulkLoad, RefusesATreeThatHoldsRows) {
    Database db;
    // A single row is enough to make the tree count as filled.
    db.Insert("packed", {1, 0, 1, 0, 1});
    const std::vector<RtreeBox> boxes = RandomBoxes(3, 5);
    EXPECT_THROW(Gp::impl::BulkLoadRtree(db.Get(), "packed", boxes), std::runtime_error);
    EXPECT_THROW(Gp::impl::BulkLoadRtree(db.Get(), "nosuch", boxes), std::runtime_error);
    // The refused load must leave the existing row in place and add none of its own.
    EXPECT_EQ(db.Rows("SELECT count(*) FROM packed;"), std::vector<std::string>{"1"});
}

TEST(RtreeBulkLoad, AWrittenGeopackagePassesSqlite3sCheck) {
    // The writer packs the index of a new table; the sqlite3 program checks it.
    ZrTesting::TempFolder folder;
    const std::string path = (folder.Path() / "packed.gpkg").string();
    ASSERT_TRUE(Core::MakeObject<Gp::impl::GeopackageIOImpl>()->Save(path, *GeopackageTesting::MakeParcels(5000)));
    // Needs a sqlite3 program that can be started by name and has the R-tree module built in.
    const ZrTesting::CommandResult check = ZrTesting::RunCommand(
        {"sqlite3", path, "SELECT rtreecheck('rtree_parcels_geometry'); SELECT count(*) FROM rtree_parcels_geometry;"});
    EXPECT_EQ(check.status, 0) << check.output;
    // Each SELECT prints its own line: first the verdict, then one index row for each of the 5000
    // parcels.
    EXPECT_EQ(check.output, "ok\n5000\n");
}
