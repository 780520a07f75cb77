// The spatial operations of the ODBC connection over a scripted driver: what each item
// sends, in which transaction, and what it delivers.
#include "../../Tests/DatabaseTestSupport.h"
#include "ServerDialectSupport.h"
#include <ZrTesting/OdbcFake.h>

#include <ZR/Database/Odbc/Spatial/Internal/SpatialOdbcDatabaseImpl.h>

#include <ZR/Interfaces/IShapeLayerMetadata.h>

#include <ZrTesting/Exceptions.h>

#include <string>
#include <vector>

namespace {

using namespace ServerDialects;
using OdbcTesting::FakeScript;
using OdbcTesting::FakeSet;
using OdbcTesting::FakeValue;
using ZR::Database::impl::DbLayerBaseImpl;
using ZR::Database::impl::SpatialOdbcConnectionImpl;
using ZR::Database::impl::SpatialOdbcDatabaseImpl;
using ZR::Database::impl::TransactionContext;
using DatabaseTesting::ChildNamed;
using DatabaseTesting::ResultErrorText;
using ZR::Interfaces::IDatabaseObject;

// Adds one row to the scripted column listing. The positions follow the names that SetUp gives to
// Script->Columns: 0 to 3 are catalog, schema, table and column, 4 is DATA_TYPE, 6 is COLUMN_SIZE
// and 13 is SQL_DATA_TYPE. The type goes into both type fields; the others keep their default
// value.
void AddColumn(FakeSet& set, const std::string& table, const std::string& column, std::int64_t type) {
    std::vector<FakeValue> row(14);
    row[0] = std::string("grid");
    row[1] = std::string("dbo");
    row[2] = table;
    row[3] = column;
    row[4] = type;
    row[6] = std::int64_t(10);
    row[13] = type;
    set.Row(row);
}

// Scripts a database "grid" with two tables of the same columns, "poles" with a primary key and
// "loose" without one, and connects to it. Tests queue items, call Run and then look at the item's
// result and at what the driver was sent.
class SpatialOdbcConnection : public ::testing::Test {
protected:
    void SetUp() override {
        Script = std::make_shared<FakeScript>();
        Script->Catalogs = FakeScript::Listing({"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE"});
        Script->Catalogs.Row({std::string("grid")});
        Script->Tables = FakeScript::Listing({"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE"});
        Script->Tables.Row({std::string("grid"), std::string("dbo"), std::string("poles"), std::string("TABLE")})
            .Row({std::string("grid"), std::string("dbo"), std::string("loose"), std::string("TABLE")});
        Script->Columns = FakeSet();
        for (const char* name : {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME",
                                 "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE",
                                 "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE"})
            Script->Columns.Column(name, -9);
        for (const char* table : {"poles", "loose"}) {
            AddColumn(Script->Columns, table, "Id", 4);
            AddColumn(Script->Columns, table, "Note", -9);
            AddColumn(Script->Columns, table, "Geometry", -151);
        }
        // The map's key is catalog, schema and table joined by dots. "loose" gets no entry, which
        // is what makes it the table without a primary key.
        Script->Keys["grid.dbo.poles"] =
            FakeScript::Listing({"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"});
        Script->Keys["grid.dbo.poles"].Row(
            {std::string("grid"), std::string("dbo"), std::string("poles"), std::string("Id")});
        // Answers a statement by how it begins. The lambda holds the fixture and reads Refused at
        // each call, so a test can start refusing statements halfway through. A statement that
        // matches nothing gets no result set, which is enough for index creation.
        Script->Answer = [this](const std::string& sql) -> std::vector<FakeSet> {
            // An empty text would be found in every statement, so it has to be ruled out first.
            // The match can be anywhere in the statement, so one refused part fails a whole batch.
            if (!Refused.empty() && sql.find(Refused) != std::string::npos)
                throw nanodbc::database_error("refused: " + Refused, "42000");
            if (sql.rfind("SELECT [Geometry].STSrid, [Geometry].STAsText()", 0) == 0)
                return {FakeSet().Column("", 4).Column("", -9).Row(
                    {std::int64_t(3794), std::string("POINT Z (500000 100000 300)")})};
            // Starts like the probe above up to STSrid and differs after it, so both prefixes must
            // be long enough to tell the two apart.
            if (sql.rfind("SELECT [Geometry].STSrid as __srid", 0) == 0)
                return {FakeSet()
                            .Column("__srid", 4)
                            .Column("Id", 4)
                            .Column("Note", -9)
                            .Column("__wkb", -4, 0)
                            .Row({std::int64_t(3794), std::int64_t(7), std::string("pole"), PointZ(1, 2, 3)})};
            if (sql.rfind("SELECT COUNT(*)", 0) == 0)
                return {FakeSet().Column("", 4).Row({std::int64_t(5)})};
            if (sql.rfind("SELECT * FROM", 0) == 0)
                return {FakeSet().Column("Id", 4).Column("Note", -9).Column("Geometry", -151).Row({std::int64_t(1)})};
            return {};
        };
        Db = Core::MakeObject<SpatialOdbcDatabaseImpl>("grid db", DatabaseTesting::SecureText("Driver=fake"),
                                                       OdbcTesting::FakeConnector(Script));
        // The refresh reads the scripted listings into the object tree that Table() searches, so
        // the script must be complete before it.
        Platform::Threading::AsyncTaskWithResultValue<bool> task = Db->RefreshAsync();
        task.WaitProcessingMessages();
        ASSERT_TRUE(task.GetValue());
        Core::Ptr<ZR::Interfaces::IConnection> made;
        ASSERT_TRUE(Db->_abi_CreateConnection(made.GetAddressOf(), nullptr));
        Connection = Core::Ptr<SpatialOdbcConnectionImpl>(dynamic_cast<SpatialOdbcConnectionImpl*>(made.GetRaw()));
        // The cast gives null if the database made a connection of another class.
        ASSERT_FALSE(Connection.IsEmpty());
        Connection->_abi_Connect();
        // Drops what the refresh and the connecting recorded, so tests see just their own
        // statements.
        Script->Clear();
    }
    void TearDown() override {
        // A failed ASSERT in SetUp returns early, and TearDown still runs, then without a
        // connection.
        if (Connection)
            Connection->_abi_ClearQueue();
    }

    // Goes from the first root object through the schema "dbo" to the named table.
    const IDatabaseObject* Table(const std::string& name) const {
        return ChildNamed(ChildNamed(Db->_abi_GetObject(0, nullptr), "dbo"), name);
    }
    // Runs the queued items and waits for them. An ASSERT in a helper leaves the helper alone, so
    // the calling test goes on after a failure here.
    void Run() { ASSERT_TRUE(Connection->ExecuteAsync().Wait()); }
    // What the driver saw since the last call, without the layer's table probes.
    std::vector<std::string> Sent() {
        // The filter looks for text anywhere in an entry, so selects of shapes, which read STSrid
        // too, are left out as well. A test that needs those reads Script->Copy() directly. The
        // log is cleared, so indexes start at 0 again for the next run.
        std::vector<std::string> sent;
        for (const std::string& entry : Script->Copy())
            if (entry.find("STSrid") == std::string::npos && entry.find("SELECT * FROM") == std::string::npos)
                sent.push_back(entry);
        Script->Clear();
        return sent;
    }

    std::shared_ptr<FakeScript> Script;
    std::string Refused;
    Core::Ptr<SpatialOdbcDatabaseImpl> Db;
    Core::Ptr<SpatialOdbcConnectionImpl> Connection;
};

// The batch runs in the item's transaction after SET XACT_ABORT ON; a failure rolls
// the whole item back and reaches the caller.
TEST_F(SpatialOdbcConnection, TheBatchRunsInOneTransactionWithXactAbort) {
    // Both indexes are asked for in one action, so the test can tell a joint batch from two
    // separate statements.
    const auto action = [](DbLayerBaseImpl* layer) {
        layer->CreateIndex("Note");
        layer->CreateSpatialIndex("Geometry");
    };
    TransactionContext done =
        Connection->QueueSpatialTransactionAsync(nullptr, Table("poles"), nullptr, Variant(), nullptr, action);
    Run();
    EXPECT_EQ(ResultErrorText(done.Context->GetResult()), "");
    // A transaction that succeeds still delivers an error code object, one without text.
    EXPECT_EQ(done.Context->GetResult().GetType(), ValueType::ErrorCode);
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], "autocommit off");
    // A position of 0 means the entry begins with this text. The spatial index must be in the same
    // entry, which proves that both statements went out together.
    EXPECT_EQ(sent[1].rfind("direct: SET XACT_ABORT ON;\nCREATE INDEX", 0), 0u) << sent[1];
    EXPECT_NE(sent[1].find("SPATIAL INDEX"), std::string::npos) << sent[1];
    EXPECT_EQ(sent[2], "commit");
    EXPECT_EQ(sent[3], "autocommit on");

    // Matches only the second statement of the batch, yet the first one has to be undone with it.
    Refused = "SPATIAL INDEX";
    TransactionContext failed =
        Connection->QueueSpatialTransactionAsync(nullptr, Table("poles"), nullptr, Variant(), nullptr, action);
    // Run still succeeds: the failure is in the item's result and not in that of the queue.
    Run();
    EXPECT_NE(ResultErrorText(failed.Context->GetResult()).find("refused: SPATIAL INDEX"), std::string::npos)
        << ResultErrorText(failed.Context->GetResult());
    sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    // Takes the place of the commit; the count of four shows that the transaction is still opened
    // and closed around it.
    EXPECT_EQ(sent[2], "rollback");

    // A row write needs the primary key; the transaction has no fallback.
    TransactionContext keyless =
        Connection->QueueSpatialTransactionAsync(nullptr, Table("loose"), nullptr, Variant(), nullptr, action);
    Run();
    EXPECT_EQ(ResultErrorText(keyless.Context->GetResult()), "Table does not contain primary key!");
}

TEST_F(SpatialOdbcConnection, SelectCountAndMetadataUseTheKeyOrId) {
    // Both items are queued before the one Run, and each result is read from its own context.
    TransactionContext counted =
        Connection->QueueCountSpatialAsync(Table("loose"), {}, nullptr, None(), Variant(), nullptr);
    TransactionContext selected =
        Connection->QueueSelectSpatialAsync(Table("poles"), {}, nullptr, None(), 0, 1, Variant(), nullptr);
    Run();
    // The driver delivers a signed 5, and the item hands it on as an unsigned 64-bit value.
    EXPECT_EQ(counted.Context->GetResult(), Variant(std::uint64_t(5)));
    auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer*>(selected.Context->GetResult().GetObject());
    ASSERT_NE(layer, nullptr) << ResultErrorText(selected.Context->GetResult());
    // The name comes from the scripted primary key of "poles".
    EXPECT_STREQ(layer->GetIdentifierName(), "Id");
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);

    // The loose table's layer reads by "id"; the metadata task comes after the count.
    Connection->QueueCountSpatialAsync(Table("loose"), {}, nullptr, None(), Variant(), nullptr);
    // No Run is needed: waiting for this task is enough, although a count is still queued ahead of
    // it.
    Platform::Threading::AsyncTask task = Connection->GetSpatialTableMetadataAsync(Table("loose"));
    ASSERT_TRUE(task.Wait());
    auto* metadata = dynamic_cast<ZR::Interfaces::IShapeLayerMetadata*>(task.GetResult().GetObject());
    ASSERT_NE(metadata, nullptr) << ResultErrorText(task.GetResult());
    // The 5 is the scripted COUNT(*) answer, and the 3794 below comes from the scripted SRID.
    EXPECT_EQ(metadata->GetFeatureCount(), 5);
    EXPECT_EQ(metadata->GetCrs()->GetSrsId(), 3794);
    // The column is listed as "Id", so a lower-case "[id]" in the statement shows that the default
    // name was used for the table without a key. The driver's log is read directly because Sent()
    // would filter out statements with STSrid.
    bool orderedById = false;
    for (const std::string& entry : Script->Copy())
        orderedById = orderedById || entry.find("FROM [dbo].[loose] ORDER BY [id]") != std::string::npos;
    EXPECT_TRUE(orderedById);

    // The error is thrown by the call itself, before there is a task to wait for.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Connection->GetSpatialTableMetadataAsync(nullptr); }),
              "tableObject is not of table type");
}

} // namespace
