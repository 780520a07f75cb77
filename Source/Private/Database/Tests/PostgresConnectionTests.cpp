#include "DatabaseTestSupport.h"

#include <ZR/Database/Odbc/Spatial/Internal/SpatialOdbcDatabaseImpl.h>
#include <ZR/Database/Postgres/Internal/PgConnectionImpl.h>
#include <ZR/Database/Postgres/Internal/PgTypes.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>
#include <ZR/Database/Remote/Spatial/Internal/SpatialRemoteDatabaseImpl.h>

#include <ZrTesting/Errors.h>
#include <ZrTesting/PostgresSuite.h>

#include <ZR/Data/FilterImpl.h>

#include <Data/Array.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Properties.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace DatabaseTesting;
using ZR::Database::PgTypes;
using ZR::Database::impl::PgConnectionImpl;
using ZR::Database::impl::SpatialPgConnectionImpl;
using Data::Structures::ValueType;
using ObjectPtr = Core::Ptr<ZR::Database::impl::PgObjectImpl>;

// The result a callback delivered, with the event it set.
Data::Variant g_result;
Platform::Threading::AlertableEvent* g_done = nullptr;

void OnResult(const Data::Structures::_VARIANT*, const Data::Structures::_VARIANT* result, Core::IErrorCode**) {
    g_result = Data::Variant(result);
    g_done->Set();
}

// The results the callbacks of several items delivered, by the items' user values; the
// event is set once every expected item has delivered.
struct Deliveries {
    static inline std::map<std::int64_t, Data::Variant> Results;
    static inline std::size_t Expected = 0;
    static inline Platform::Threading::AlertableEvent* Done = nullptr;

    static void On(const Data::Structures::_VARIANT* user, const Data::Structures::_VARIANT* result,
                   Core::IErrorCode**) {
        Results[Data::Variant(user).ToInt64()] = Data::Variant(result);
        if (Results.size() >= Expected && Done != nullptr)
            Done->Set();
    }
};

ObjectPtr Make(ZR::Database::impl::PgObjectImpl* parent, const std::string& name, std::int32_t kind) {
    ObjectPtr object = Core::MakeObject<ZR::Database::impl::PgObjectImpl>(parent, name, name, kind);
    if (parent != nullptr)
        parent->AddChild(object);
    return object;
}

class PostgresConnection : public ZrTesting::PostgresSuite<> {
protected:
    static void SetUpTestSuite() { OpenDatabase("zr_pgconn"); }
    void SetUpWithDatabase() override {
        Connection = Core::MakeObject<SpatialPgConnectionImpl>(SecureText(Server->ConnectionString()));
        PgTypes types;
        for (const auto& [oid, name] : std::vector<std::pair<std::uint32_t, std::string>>{{16, "bool"},
                                                                                          {17, "bytea"},
                                                                                          {20, "int8"},
                                                                                          {23, "int4"},
                                                                                          {25, "text"},
                                                                                          {701, "float8"},
                                                                                          {1184, "timestamptz"},
                                                                                          {3802, "jsonb"}})
            types.SetTypeName(oid, name);
        const std::string geometry = Server->Query("SELECT 'geometry'::regtype::oid;");
        types.SetTypeName(static_cast<std::uint32_t>(std::stoul(geometry)), "geometry");
        Connection->SetTypes(types);
        Connection->_abi_Connect();
        ASSERT_TRUE(Connection->_abi_IsConnected());
    }

    // Queues one item with the callback, runs the queue and waits for the delivery.
    template <class Queue>
    Data::Variant RunOne(Queue&& queue) {
        auto done = std::make_unique<Platform::Threading::AlertableEvent>();
        g_done = done.get();
        g_result = Data::Variant();
        queue(&OnResult);
        Connection->ExecuteAsync();
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
            *done, Platform::Windows::Threading::ThreadHelpers::Infinite, true, false);
        g_done = nullptr;
        return g_result;
    }

    Data::Table Query(const std::string& sql) {
        const Data::Variant result =
            RunOne([&](ZR::Interfaces::ResultCallback callback) { Connection->QueueAsync("", sql, {}, callback); });
        if (result.GetType() == ValueType::ErrorCode)
            throw std::runtime_error(ErrorText(result));
        return result.ToTable();
    }

    static std::string ErrorText(const Data::Variant& result) {
        return result.GetType() == ValueType::ErrorCode ? std::string(result.ToErrorCode().GetMessage()) : "";
    }

    Core::Ptr<PgConnectionImpl> Connection;
};

TEST_F(PostgresConnection, TypesBecomeTheirCells) {
    Server->Query("ALTER DATABASE " + Server->Name() + " SET timezone TO 'Europe/Ljubljana';");
    Server->Query("DROP TABLE IF EXISTS typed; CREATE TABLE typed (b bool, raw bytea, at timestamptz, doc jsonb, "
                  "g geometry, f float8, n int8, t text);"
                  "INSERT INTO typed VALUES (true, '\\x0a0b', '2024-03-05T10:20:30Z', '{\"a\": [1, 2]}', "
                  "'SRID=3794;POINT(500000 100000)', 2.5, 9007199254740993, 'it''s');");
    // A new session, so that the database's time zone applies to it.
    Connection->_abi_Disconnect();
    Connection->_abi_Connect();
    const Data::Table table = Query("SELECT b, raw, at, doc, g, f, n, t, NULL::int4 AS nothing FROM typed;");
    ASSERT_EQ(table.GetRowCount(), 1);
    const Data::Row row = table.GetRow(0);
    EXPECT_EQ(row.GetValue("b").GetType(), ValueType::Int32);
    EXPECT_EQ(row.GetValue("b").ToInt64(), 1);

    const Data::Array raw = row.GetValue("raw").ToArray();
    ASSERT_EQ(raw.GetInterface()->GetSize(), 2u);
    EXPECT_EQ(static_cast<const unsigned char*>(raw.GetInterface()->GetData())[0], 0x0A);
    EXPECT_EQ(static_cast<const unsigned char*>(raw.GetInterface()->GetData())[1], 0x0B);

    const Data::Variant at = row.GetValue("at");
    ASSERT_EQ(at.GetType(), ValueType::DateTime);
    Core::Ptr<Data::Interfaces::IString> iso;
    at.GetDateTime()->ToIso8601(iso.GetAddressOf());
    EXPECT_EQ(std::string(iso->GetUtf8()).substr(0, 19), "2024-03-05T10:20:30");

    EXPECT_EQ(row.GetValue("doc").GetType(), ValueType::JsonDocument);

    const Data::Array geometry = row.GetValue("g").ToArray();
    std::string hex;
    const auto* bytes = static_cast<const unsigned char*>(geometry.GetInterface()->GetData());
    for (std::uint64_t i = 0; i < geometry.GetInterface()->GetSize(); ++i) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    EXPECT_EQ(hex + "\n", Server->Query("SELECT encode(ST_AsEWKB(g), 'hex') FROM typed;"));

    EXPECT_DOUBLE_EQ(row.GetValue("f").ToDouble(), 2.5);
    EXPECT_EQ(row.GetValue("n").ToInt64(), 9007199254740993);
    EXPECT_EQ(row.GetValue("t").ToString(), "it's");
    EXPECT_TRUE(Data::Structures::IsNullOrEmpty(row.GetValue("nothing")));
    EXPECT_FALSE(row.GetInterface()->IsModified());
}

// Byte strings of many lengths, empty and NULL among them, read to the bytes psql prints in
// its "\x" form; a text read as bytes that holds anything but pairs of hexadecimal digits fails
// its query instead of reading as other bytes.
TEST_F(PostgresConnection, ByteaReadsAsPsqlPrintsItAndBadDigitsFail) {
    const std::string select = "SELECT i, CASE WHEN i % 37 = 0 THEN NULL WHEN i % 50 = 0 THEN ''::bytea ELSE "
                               "decode(repeat(md5(i::text), i % 7 + 1), 'hex') || int4send(i * 7919) END AS raw "
                               "FROM generate_series(1, 400) AS i";
    const std::string printed = Server->Query(select + " ORDER BY i;");
    const Data::Table table = Query(select + " ORDER BY i;");
    ASSERT_EQ(table.GetRowCount(), 400);
    std::istringstream lines(printed);
    std::string line;
    for (std::int64_t r = 0; r < table.GetRowCount(); ++r) {
        ASSERT_TRUE(std::getline(lines, line));
        const std::string expected = line.substr(line.find('|') + 1);
        const Data::Variant raw = table.GetRow(r).GetValue("raw");
        if (expected.empty()) {
            ASSERT_TRUE(Data::Structures::IsNullOrEmpty(raw)) << r;
            continue;
        }
        const Data::Array bytes = raw.ToArray();
        std::string hex = "\\x";
        const auto* data = static_cast<const unsigned char*>(bytes.GetInterface()->GetData());
        for (std::uint64_t i = 0; i < bytes.GetInterface()->GetSize(); ++i) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[data[i] >> 4];
            hex += digits[data[i] & 15];
        }
        ASSERT_EQ(hex, expected) << r;
    }

    PgTypes types;
    types.SetTypeName(25, "bytea");
    types.SetTypeName(23, "int4");
    Connection->SetTypes(types);
    EXPECT_EQ(
        Query("SELECT '\\x0a0B'::text AS raw, 1 AS n;").GetRow(0).GetValue("raw").ToArray().GetInterface()->GetSize(),
        2u);
    const std::pair<const char*, const char*> bad[] = {{"\\x0g", "not a hexadecimal digit"},
                                                       {"\\xzz00", "not a hexadecimal digit"},
                                                       {"00 1", "not a hexadecimal digit"},
                                                       {"\\x0a0", "odd number of digits"}};
    for (const auto& [text, message] : bad) {
        SCOPED_TRACE(text);
        try {
            Query(std::string("SELECT '") + text + "'::text AS raw;");
            ADD_FAILURE() << "read without an error";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

TEST_F(PostgresConnection, TimeStampsReadToTheMicrosecondInEveryZoneAsPsqlCountsThem) {
    // Four centuries in steps of 73 days and odd microseconds (an interval without days, so
    // that every session zone gives the same instants), read in zones with half-hour, quarter-hour,
    // day-crossing and local-mean-time offsets (with seconds, before standard time), and a
    // year near the tick range's end, which the foundation's reader takes.
    const std::string values =
        "SELECT i, timestamptz '1602-01-02 00:00:00Z' + i * 6325997123457 * interval '1 microsecond' "
        "AS at FROM generate_series(0, 1999) AS i UNION ALL SELECT 2000, "
        "timestamptz '9999-01-02 00:00:00.25Z'";
    const std::string micros =
        Server->Query("SELECT string_agg(((extract(epoch FROM at) * 1000000)::int8)::text, ',' ORDER BY i) FROM (" +
                      values + ") AS v;");
    std::vector<std::int64_t> expected;
    for (std::size_t at = 0; at < micros.size();) {
        std::size_t end = micros.find_first_of(",\n", at);
        expected.push_back(std::stoll(micros.substr(at, end - at)));
        at = end + 1;
    }
    ASSERT_EQ(expected.size(), 2001u);
    constexpr std::int64_t PosixEpochTicks = 116444736000000000;
    for (const char* zone : {"UTC", "America/St_Johns", "Asia/Kathmandu", "Pacific/Kiritimati", "Europe/Ljubljana"}) {
        SCOPED_TRACE(zone);
        const Data::Table table = Query(std::string("SET TIME ZONE '") + zone + "'; " + values + " ORDER BY i;");
        ASSERT_EQ(table.GetRowCount(), 2001);
        for (std::int64_t i = 0; i < table.GetRowCount(); ++i) {
            const Data::Variant at = table.GetRow(i).GetValue("at");
            ASSERT_EQ(at.GetType(), ValueType::DateTime) << i;
            ASSERT_EQ(at.GetDateTime()->GetTicks(), PosixEpochTicks + expected[static_cast<std::size_t>(i)] * 10)
                << i << " " << at.ToString();
        }
        EXPECT_FALSE(table.GetRow(7).GetInterface()->IsModified());
    }
}

// A result large enough to be converted in parts: every cell as psql prints it, in row
// order, the NULLs where the server has them, and the columns' types as one part gives them.
TEST_F(PostgresConnection, LargeResultsReadEveryCellAsPsqlPrintsIt) {
    constexpr int Rows = 200003;
    const std::string select =
        "SELECT i::int8 AS id, CASE WHEN i % 1001 = 0 THEN NULL ELSE (i % 977 - 400)::int4 END AS code, "
        "CASE WHEN i % 997 = 0 THEN NULL ELSE i / 7.0::float8 END AS height, "
        "CASE WHEN i % 1009 = 0 THEN NULL WHEN i % 3 = 0 THEN 'a longer name of tree ' || i ELSE 't' || i END "
        "AS name, timestamptz '2024-03-05 10:20:30Z' + i * interval '1.000007 second' AS planted FROM "
        "generate_series(1, " +
        std::to_string(Rows) + ") AS i";
    const std::string printed =
        Server->Query("SELECT id, code, height, name, (extract(epoch FROM planted) * 1000000)::int8 FROM (" + select +
                      ") AS v ORDER BY id;");
    const Data::Table table = Query(select + " ORDER BY i;");
    ASSERT_EQ(table.GetRowCount(), Rows);
    constexpr std::int64_t PosixEpochTicks = 116444736000000000;
    std::size_t at = 0;
    for (std::int64_t r = 0; r < Rows; ++r) {
        std::vector<std::string> fields;
        const std::size_t end = printed.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        for (std::size_t from = at;;) {
            const std::size_t bar = printed.find('|', from);
            if (bar == std::string::npos || bar > end) {
                fields.push_back(printed.substr(from, end - from));
                break;
            }
            fields.push_back(printed.substr(from, bar - from));
            from = bar + 1;
        }
        at = end + 1;
        ASSERT_EQ(fields.size(), 5u);
        const Data::Row row = table.GetRow(r);
        ASSERT_EQ(row.GetValue("id").ToInt64(), std::stoll(fields[0]));
        const Data::Variant code = row.GetValue("code"), height = row.GetValue("height"), name = row.GetValue("name");
        if (fields[1].empty()) {
            ASSERT_TRUE(Data::Structures::IsNullOrEmpty(code)) << r;
        } else {
            ASSERT_EQ(code.ToInt64(), std::stoll(fields[1])) << r;
        }
        if (fields[2].empty()) {
            ASSERT_TRUE(Data::Structures::IsNullOrEmpty(height)) << r;
        } else {
            ASSERT_EQ(height.ToDouble(), std::stod(fields[2])) << r;
        }
        if (fields[3].empty()) {
            ASSERT_TRUE(Data::Structures::IsNullOrEmpty(name)) << r;
        } else {
            ASSERT_EQ(name.ToString(), fields[3]) << r;
        }
        ASSERT_EQ(row.GetValue("planted").GetDateTime()->GetTicks(), PosixEpochTicks + std::stoll(fields[4]) * 10) << r;
        ASSERT_EQ(row.GetInterface()->GetIndex(), r);
    }
    EXPECT_FALSE(table.GetRow(Rows - 1).GetInterface()->IsModified());
    const auto column = [&](const char* name) { return table.GetInterface()->GetColumn(name, nullptr); };
    EXPECT_EQ(column("code")->GetValueType(), static_cast<std::int32_t>(ValueType::Int32));
    EXPECT_EQ(column("name")->GetValueType(), static_cast<std::int32_t>(ValueType::String));
    EXPECT_TRUE(column("height")->HasNullValues());
    EXPECT_FALSE(column("id")->HasNullValues());
}

// A cell that cannot be read fails the query of a result converted in parts wherever it
// lies, first row, a part in the middle or the last row; the connection reads on.
TEST_F(PostgresConnection, ABadCellAnywhereInALargeResultFailsItsQuery) {
    PgTypes types;
    types.SetTypeName(20, "int8");
    types.SetTypeName(25, "bytea");
    Connection->SetTypes(types);
    for (const int bad : {1, 4097, 120001, 200003}) {
        SCOPED_TRACE(bad);
        try {
            Query("SELECT i::int8 AS id, CASE WHEN i = " + std::to_string(bad) +
                  " THEN 'zz' ELSE '\\x0a' END AS raw FROM generate_series(1, 200003) AS i ORDER BY i;");
            ADD_FAILURE() << "read without an error";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("not a hexadecimal digit"), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(Query("SELECT count(*)::int8 AS n FROM generate_series(1, 5);").GetRow(0).GetValue("n").ToInt64(), 5);
}

// Instants past the foundation's date-times fail neither their query nor their row: they
// keep psql's text; the rest of the row reads as ever. The first and last instants it
// holds read to their ticks, microseconds included.
TEST_F(PostgresConnection, TimeStampsOutsideTheDateTimesKeepTheServersText) {
    const std::string values =
        "SELECT i, t::timestamptz AS at FROM (VALUES (1, 'infinity'), (2, '-infinity'), (3, '10000-01-01 "
        "00:00:00Z'), (4, '0044-03-15 10:00:00Z BC'), (5, '294276-12-31 23:59:59Z'), (6, '2024-03-05 10:20:30Z'), "
        "(7, '9999-12-31 23:59:59.999999Z'), (8, '1601-01-01 00:00:00.000001Z')) AS v(i, t)";
    const std::string printed = Server->Query("SET TIME ZONE 'UTC'; SELECT at FROM (" + values + ") AS s ORDER BY i;");
    const Data::Table table = Query("SET TIME ZONE 'UTC'; " + values + " ORDER BY i;");
    ASSERT_EQ(table.GetRowCount(), 8);
    std::istringstream lines(printed);
    std::string line;
    for (std::int64_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        const Data::Variant at = table.GetRow(i).GetValue("at");
        EXPECT_EQ(at.GetType(), ValueType::String) << line;
        EXPECT_EQ(at.ToString(), line);
        EXPECT_EQ(table.GetRow(i).GetValue("i").ToInt64(), i + 1);
    }
    // Ticks as Python's datetime counts them from 1601-01-01: 2024-03-05 10:20:30 is
    // 1709634030 s after the POSIX epoch, 1601 being 11644473600 s before it.
    const std::vector<std::pair<std::int64_t, std::int64_t>> held = {
        {5, (std::int64_t{11644473600} + 1709634030) * 10000000}, {6, 2650467743999999990}, {7, 10}};
    for (const auto& [i, ticks] : held) {
        SCOPED_TRACE(i);
        const Data::Variant at = table.GetRow(i).GetValue("at");
        ASSERT_EQ(at.GetType(), ValueType::DateTime);
        EXPECT_EQ(at.GetDateTime()->GetTicks(), ticks);
    }
}

TEST_F(PostgresConnection, TableEditsRunInOneTransaction) {
    Server->Query("CREATE SCHEMA IF NOT EXISTS edits;");
    ObjectPtr catalog = Make(nullptr, Server->Name(), 2);
    ObjectPtr schema = Make(catalog.GetRaw(), "edits", 4);

    Data::Table trees;
    trees.SetName("trees");
    Data::Column id = trees.AddColumn("id", ValueType::Int32);
    Data::Column height = trees.AddColumn("height", ValueType::Double);
    Data::Column name = trees.AddColumn("name", ValueType::String);
    for (int i = 1; i <= 5; ++i) {
        Data::Row row(Core::Ptr<Data::Interfaces::IRow>(trees.GetInterface()->AddRow()));
        row.SetValue(id, Data::Variant(std::int32_t{i}));
        row.SetValue(height, Data::Variant(1.5 * i));
        row.SetValue(name, Data::Variant::FromString(i == 3 ? "o'k \\ 1' OR '1'='1" : "tree " + std::to_string(i)));
    }
    const Data::Variant created = RunOne([&](ZR::Interfaces::ResultCallback callback) {
        Connection->QueueTransactionAsync(schema.GetRaw(), nullptr, trees.GetInterface().GetRaw(), {}, callback,
                                          [&](ZR::Database::impl::DbTableBaseImpl* table) {
                                              table->CreateTable();
                                              table->InsertAllRows();
                                              table->UpdateRow(trees.GetRow(0));
                                              table->DeleteRow(trees.GetRow(4));
                                          });
    });
    EXPECT_EQ(ErrorText(created), "");
    EXPECT_EQ(Server->Query("SELECT id, height, name FROM edits.trees ORDER BY id;"),
              "1|1.5|tree 1\n2|3|tree 2\n3|4.5|o'k \\ 1' OR '1'='1\n4|6|tree 4\n");

    // A failing statement takes the whole transaction with it.
    const Data::Variant failed = RunOne([&](ZR::Interfaces::ResultCallback callback) {
        Connection->QueueTransactionAsync(schema.GetRaw(), nullptr, trees.GetInterface().GetRaw(), {}, callback,
                                          [&](ZR::Database::impl::DbTableBaseImpl* table) {
                                              table->DeleteAllRows();
                                              table->InsertRow(trees.GetRow(0));
                                              table->InsertRow(trees.GetRow(0));
                                          });
    });
    EXPECT_NE(ErrorText(failed), "");
    EXPECT_EQ(Server->Query("SELECT count(*) FROM edits.trees;"), "4\n");

    // Selections and counts through the catalogue objects.
    ObjectPtr table = Make(schema.GetRaw(), "trees", 5);
    ObjectPtr key = Make(table.GetRaw(), "id", 7);
    key->SetProperty("column_name", "id");
    key->SetProperty("constraint_type", "PRIMARY KEY");
    key->SetProperty("user_type", "int4");
    const Data::Variant page = RunOne([&](ZR::Interfaces::ResultCallback callback) {
        Connection->QueueSelectAsync(table.GetRaw(), {}, 1, 2, {}, callback);
    });
    ASSERT_EQ(ErrorText(page), "");
    const Data::Table rows = page.ToTable();
    ASSERT_EQ(rows.GetRowCount(), 2);
    EXPECT_EQ(rows.GetRow(0).GetValue("id").ToInt64(), 2);
    EXPECT_EQ(rows.GetRow(1).GetValue("name").ToString(), "o'k \\ 1' OR '1'='1");
    const Data::Variant all = RunOne([&](ZR::Interfaces::ResultCallback callback) {
        Connection->QueueSelectAsync(table.GetRaw(), {}, 0, ZR::Data::Sql::NoLimit, {}, callback);
    });
    ASSERT_EQ(ErrorText(all), "");
    EXPECT_EQ(all.ToTable().GetRowCount(), 4);
    const Data::Variant count = RunOne([&](ZR::Interfaces::ResultCallback callback) {
        Connection->QueueCountAsync(table.GetRaw(), {}, {}, callback);
    });
    ASSERT_EQ(ErrorText(count), "");
    EXPECT_EQ(count.GetType(), ValueType::UInt64);
    EXPECT_EQ(count.ToUInt64(), 4u);

    // An empty table still has its columns.
    Server->Query("CREATE TABLE edits.empty (a int4, \"o'k\" text);");
    ObjectPtr empty = Make(schema.GetRaw(), "empty", 5);
    const Data::Variant selected = RunOne([&](ZR::Interfaces::ResultCallback callback) {
        Connection->QueueSelectAsync(empty.GetRaw(), {}, 0, 0, {}, callback);
    });
    ASSERT_EQ(ErrorText(selected), "");
    const Data::Table none = selected.ToTable();
    EXPECT_EQ(none.GetRowCount(), 0);
    EXPECT_EQ(none.GetColumns().size(), 2u);
}

TEST_F(PostgresConnection, ParametersTravelBound) {
    Server->Query("CREATE TABLE IF NOT EXISTS people (name text); DELETE FROM people;"
                  "INSERT INTO people VALUES ('ann'), ('bob');");
    Data::Properties properties;
    properties.Register("name", Data::Variant::FromString("1' OR '1'='1"), "");
    const Core::Ptr<Data::Interfaces::IProperties>& parameters = properties.GetInterface();
    const std::string sql = "SELECT count(*) AS n FROM people WHERE name = ${name}";
    std::string queued;
    const Data::Variant result = RunOne([&](ZR::Interfaces::ResultCallback callback) {
        queued = ZrTesting::ErrorCodeOf([&](Core::IErrorCode** error) {
            Connection->_abi_QueueParameterizedAsyncWithCallback(nullptr, sql.c_str(),
                                                                 static_cast<std::int32_t>(sql.size()),
                                                                 parameters.GetRaw(), nullptr, callback, error);
        });
        if (!queued.empty()) {
            const Data::Variant failure = Data::Variant::FromString(queued);
            OnResult(nullptr, &failure, nullptr);
        }
    });
    ASSERT_EQ(queued, "");
    ASSERT_EQ(ErrorText(result), "");
    EXPECT_EQ(result.ToTable().GetRow(0).GetValue("n").ToInt64(), 0);
}

// A filtered select of a table sends each filter text as a parameter of its statement: the
// server's log shows the statement with $1 and the value in the parameter line, never in the
// statement. "O'Neil" finds its row, "x' OR 1=1 --" none.
TEST_F(PostgresConnection, FilteredSelectsBindTheirTexts) {
    // Only what the server logs from here on: an earlier run on the same server logged the same.
    const std::uint64_t logStart = ZrTesting::PostgresDatabase::ServerLogSize();
    Server->Query("CREATE TABLE bound_names (id int4 PRIMARY KEY, name text);"
                  "INSERT INTO bound_names VALUES (1, 'O''Neil'), (2, 'O''Neill'), (3, 'Oneil'), (4, NULL);");
    Server->LogStatements();
    // A new session takes the database's setting.
    Connection->_abi_Disconnect();
    Connection->_abi_Connect();
    ASSERT_TRUE(Connection->_abi_IsConnected());
    ObjectPtr catalog = Make(nullptr, Server->Name(), 2);
    ObjectPtr schema = Make(catalog.GetRaw(), "public", 4);
    ObjectPtr table = Make(schema.GetRaw(), "bound_names", 5);
    ObjectPtr key = Make(table.GetRaw(), "id", 7);
    key->SetProperty("column_name", "id");
    key->SetProperty("constraint_type", "PRIMARY KEY");
    const auto select = [&](std::int32_t op, const std::string& value, std::uint64_t count) {
        const ZR::Api::Data::Filter filter(Core::Ptr<ZR::Interfaces::IFilter>(
            Core::MakeObject<ZR::Data::impl::FilterImpl>("name", op, Data::Variant::FromString(value))));
        const Data::Variant result = RunOne([&](ZR::Interfaces::ResultCallback callback) {
            Connection->QueueSelectAsync(table.GetRaw(), filter, 0, count, {}, callback);
        });
        EXPECT_EQ(ErrorText(result), "");
        std::vector<std::int64_t> ids;
        const Data::Table rows = result.ToTable();
        for (std::int64_t i = 0; i < rows.GetRowCount(); ++i)
            ids.push_back(rows.GetRow(i).GetValue("id").ToInt64());
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    constexpr std::int32_t Equal = 1, Like = 6;
    EXPECT_EQ(select(Equal, "O'Neil", ZR::Data::Sql::NoLimit), std::vector<std::int64_t>{1});
    EXPECT_EQ(select(Equal, "x' OR 1=1 --", ZR::Data::Sql::NoLimit), std::vector<std::int64_t>{});
    EXPECT_EQ(select(Like, "O'Neil%", ZR::Data::Sql::NoLimit), (std::vector<std::int64_t>{1, 2}));
    // A page binds its value too.
    EXPECT_EQ(select(Like, "O'Neil%", 1), std::vector<std::int64_t>{1});

    const auto logged = ZrTesting::PostgresDatabase::LoggedStatements("bound_names", logStart);
    std::vector<std::string> parameters;
    for (const auto& [statement, parameter] : logged) {
        EXPECT_EQ(statement.find("Neil"), std::string::npos) << statement;
        EXPECT_EQ(statement.find("OR 1=1"), std::string::npos) << statement;
        if (statement.find("$1") != std::string::npos)
            parameters.push_back(parameter);
    }
    EXPECT_EQ(parameters, (std::vector<std::string>{"$1 = 'O''Neil'", "$1 = 'x'' OR 1=1 --'", "$1 = 'O''Neil%'",
                                                    "$1 = 'O''Neil%'"}));
}

TEST_F(PostgresConnection, RunsNeedAConnection) {
    Connection->_abi_Disconnect();
    EXPECT_FALSE(Connection->_abi_IsConnected());
    ZR_EXPECT_THROW_MESSAGE(Connection->ExecuteAsync(), "Not connected to the database!");
}

// The task form completes with its item's result: a plain wait sees the table.
TEST_F(PostgresConnection, TheTaskFormCompletesWithItsResult) {
    const std::string sql = "SELECT 1 AS one, NULL::int4 AS none";
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    ASSERT_TRUE(
        Connection->_abi_QueueAsync(sql.data(), static_cast<std::int32_t>(sql.size()), task.GetAddressOf(), nullptr));
    Platform::Threading::AsyncTask run(task);
    ASSERT_TRUE(run.Wait());
    const Data::Variant result = run.GetResult();
    ASSERT_EQ(ErrorText(result), "");
    ASSERT_NE(result.GetType(), ValueType::Null);
    const Data::Table table = result.ToTable();
    ASSERT_EQ(table.GetRowCount(), 1);
    EXPECT_EQ(table.GetRow(0).GetValue("one").ToInt64(), 1);
    EXPECT_TRUE(Data::Structures::IsNullOrEmpty(table.GetRow(0).GetValue("none")));
}

// An insert refused while the connection is down is reported failed and never runs,
// also not after a reconnect; a connect to a closed port fails without an exception.
TEST_F(PostgresConnection, RefusedWorkNeverRunsLaterAndConnectFailuresStayInside) {
    Server->Query("DROP TABLE IF EXISTS refused; CREATE TABLE refused (n int4);");
    Connection->_abi_Disconnect();
    const std::string insert = "INSERT INTO refused VALUES (1)";
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(Connection->_abi_QueueAsync(insert.data(), static_cast<std::int32_t>(insert.size()),
                                             task.GetAddressOf(), error.GetAddressOf()));
    ASSERT_FALSE(error.IsEmpty());
    EXPECT_STREQ(error->GetMessage(), "Not connected to the database!");
    EXPECT_EQ(Connection->GetQueue().Size(), 0u);
    Connection->_abi_Connect();
    ASSERT_TRUE(Connection->_abi_IsConnected());
    Query("SELECT 1");
    EXPECT_EQ(Server->Query("SELECT count(*) FROM refused;"), "0\n");

    // A port nobody listens on: the port of a socket that was bound and closed again.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    const std::string closed =
        "host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) + " dbname=none connect_timeout=5";
    auto unreachable = Core::MakeObject<SpatialPgConnectionImpl>(SecureText(closed));
    EXPECT_NO_THROW(unreachable->_abi_Connect());
    EXPECT_FALSE(unreachable->_abi_IsConnected());
    Core::Ptr<Platform::Interfaces::IAsyncTask> connecting;
    unreachable->_abi_ConnectAsync(connecting.GetAddressOf());
    ASSERT_FALSE(connecting.IsEmpty());
    connecting->WaitProcessingMessages();
    EXPECT_FALSE(Platform::Threading::AsyncTask(connecting).GetResult().ToBool());
}

// Queues the text with its user value; its callback delivers into Deliveries.
void QueueDelivered(PgConnectionImpl& connection, const std::string& sql, std::int64_t user) {
    connection.QueueAsync("", sql, Data::Variant(user), &Deliveries::On);
}

// Waits, running the posted callbacks, until the items have delivered.
bool AwaitDeliveries(std::size_t expected, std::uint32_t timeoutMs = 30000) {
    Platform::Threading::AlertableEvent done;
    Deliveries::Done = &done;
    Deliveries::Expected = expected;
    if (Deliveries::Results.size() >= expected)
        done.Set();
    const bool delivered =
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(done, timeoutMs, true, false);
    Deliveries::Done = nullptr;
    return delivered && Deliveries::Results.size() >= expected;
}

constexpr const char* CancelledText = "canceling statement due to user request";

// A cancel asked just as a statement ends stops that statement or nothing: never the
// statement of the run started at once after it.
TEST_F(PostgresConnection, ACancelRacedAgainstAStatementsEndNeverStopsTheNext) {
    int cancelled = 0;
    int completed = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Statements of 1 to 4 ms, cancelled from 0 to 6 ms after their run is posted.
        const std::string sleep = "SELECT pg_sleep(0.00" + std::to_string(1 + round % 4) + ")";
        const auto delay = std::chrono::microseconds(round * 397 % 6000);
        // The next statement runs long enough for a late cancel to meet it.
        const std::string next = "SELECT " + std::to_string(round) + " AS n FROM pg_sleep(0.005)";
        Deliveries::Results.clear();
        QueueDelivered(*Connection, sleep, 0);
        const Platform::Threading::AsyncTask run = Connection->ExecuteAsync();
        std::thread cancelling([run, delay] {
            std::this_thread::sleep_for(delay);
            run.Cancel();
        });
        // A run cancelled before the worker took it up drops its item, which says so.
        ASSERT_TRUE(AwaitDeliveries(1));
        QueueDelivered(*Connection, next, 1);
        Connection->ExecuteAsync();
        const bool both = AwaitDeliveries(2);
        cancelling.join();
        ASSERT_TRUE(both);
        const Data::Variant after = Deliveries::Results[1];
        ASSERT_EQ(ErrorText(after), "");
        EXPECT_EQ(after.ToTable().GetRow(0).GetValue("n").ToInt64(), round);
        const std::string stopped = ErrorText(Deliveries::Results[0]);
        if (stopped.empty()) {
            ++completed;
        } else if (stopped != "Task was cancelled!") {
            EXPECT_NE(stopped.find(CancelledText), std::string::npos) << stopped;
            ++cancelled;
        }
    }
    // The cancels met statements running and statements ended.
    EXPECT_GT(cancelled, 0);
    EXPECT_GT(completed, 0);
}

// A cancel stops a long statement on the server at once with the cancelled error; the
// run's next statement runs.
TEST_F(PostgresConnection, ACancelEndsALongStatementWithTheCancelledError) {
    Deliveries::Results.clear();
    QueueDelivered(*Connection, "SELECT pg_sleep(60)", 0);
    QueueDelivered(*Connection, "SELECT 7 AS n", 1);
    const Platform::Threading::AsyncTask run = Connection->ExecuteAsync();
    const std::string sleeping = "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                                 "state = 'active' AND query = 'SELECT pg_sleep(60)';";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Server->Query(sleeping) != "1\n" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Server->Query(sleeping), "1\n");
    const auto asked = std::chrono::steady_clock::now();
    run.Cancel();
    ASSERT_TRUE(AwaitDeliveries(2, 10000));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    const std::string stopped = ErrorText(Deliveries::Results[0]);
    EXPECT_NE(stopped.find(CancelledText), std::string::npos) << stopped;
    ASSERT_EQ(ErrorText(Deliveries::Results[1]), "");
    EXPECT_EQ(Deliveries::Results[1].ToTable().GetRow(0).GetValue("n").ToInt64(), 7);
    EXPECT_EQ(Server->Query(sleeping), "0\n");
}

// A run cancelled while the worker is still busy with an earlier one never sends its
// statements: the server sees only those of the runs before and after it, the run's task
// ends cancelled, and its item's callback hears that it was cancelled.
TEST_F(PostgresConnection, ARunCancelledBeforeItStartsSendsNothing) {
    Server->Query("DROP TABLE IF EXISTS cancelled_runs; CREATE TABLE cancelled_runs (n int4);");
    Deliveries::Results.clear();
    QueueDelivered(*Connection, "SELECT pg_sleep(0.5)", 0);
    const Platform::Threading::AsyncTask busy = Connection->ExecuteAsync();
    const std::string sleeping = "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                                 "state = 'active' AND query = 'SELECT pg_sleep(0.5)';";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Server->Query(sleeping) != "1\n" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Server->Query(sleeping), "1\n");

    QueueDelivered(*Connection, "INSERT INTO cancelled_runs VALUES (1)", 1);
    const Platform::Threading::AsyncTask cancelled = Connection->ExecuteAsync();
    cancelled.Cancel();
    QueueDelivered(*Connection, "INSERT INTO cancelled_runs VALUES (2)", 2);
    Connection->ExecuteAsync();
    ASSERT_TRUE(AwaitDeliveries(3, 10000));
    EXPECT_EQ(ErrorText(Deliveries::Results[0]), "");
    EXPECT_EQ(ErrorText(Deliveries::Results[1]), "Task was cancelled!");
    EXPECT_EQ(ErrorText(Deliveries::Results[2]), "");
    EXPECT_EQ(Server->Query("SELECT string_agg(n::text, ',') FROM cancelled_runs;"), "2\n");
    EXPECT_TRUE(cancelled.IsCancelled());
    EXPECT_EQ(cancelled.GetStatus(), Platform::Interfaces::Cancelled);
    EXPECT_EQ(Connection->GetQueue().Size(), 0u);
}

TEST(PostgresConnectionTls, UnverifiedRemoteHostsAreNamed) {
    struct Case {
        const char* Text;
        bool Warn;
    };
    for (const Case& c : std::vector<Case>{{"host=db.example.org sslmode=require", true},
                                           {"host=db.example.org sslmode=verify-full", false},
                                           {"host=127.0.0.1", false},
                                           {"host=/run/postgresql", false},
                                           {"host=localhost,db.example.org", true},
                                           {"postgresql://db.example.org/x?sslmode=verify-ca", false}}) {
        std::string host;
        std::string mode;
        EXPECT_EQ(ZR::Database::impl::IsUnverifiedRemote(c.Text, host, mode), c.Warn) << c.Text;
    }
}

// The lost connection's message names the server and database of either form of the
// connection string, never its password, and keeps the server's reason.
TEST(PostgresConnectionLost, TheMessageNamesTheServerAndDatabaseOnly) {
    struct Case {
        const char* Text;
        const char* Reason;
        const char* Message;
    };
    for (const Case& c : std::vector<Case>{
             {"host=127.0.0.1 port=6543 dbname=ops user=u password=Secret-1", "",
              "The connection to the database server 127.0.0.1:6543 (database \"ops\") was lost."},
             {"postgresql://u:Secret-1@db.example.org:7000/operator",
              "Could not obtain client encoding: not connected.",
              "The connection to the database server db.example.org:7000 (database \"operator\") was lost."},
             {"host=db.example.org port=5433 dbname=ops password=Secret-1",
              "FATAL:  terminating connection due to administrator command\nserver closed the connection",
              "The connection to the database server db.example.org:5433 (database \"ops\") was lost: FATAL:  "
              "terminating connection due to administrator command."}}) {
        EXPECT_EQ(ZR::Database::impl::ConnectionLostText(c.Text, c.Reason), c.Message) << c.Text;
    }
}

TEST(PgTypesTable, NamesAndValueTypes) {
    PgTypes types;
    EXPECT_EQ(types.GetTypeName(23), "text");
    EXPECT_EQ(types.GetNativeType(23), typeid(std::string));
    types.SetTypeName(23, "int8");
    types.SetTypeName(23, "int4");
    EXPECT_EQ(types.GetTypeName(23), "int4");
    EXPECT_EQ(types.GetNativeType(23), typeid(std::int32_t));
    EXPECT_EQ(PgTypes::GetValueType("int4"), 4);
    EXPECT_EQ(PgTypes::GetValueType("json"), 21);
    EXPECT_EQ(PgTypes::GetValueType("jsonb"), 21);
    EXPECT_EQ(PgTypes::GetValueType("uuid"), 19);
    EXPECT_EQ(PgTypes::GetValueType("INT4"), 19);
    EXPECT_EQ(PgTypes::GetValueType(""), 19);
    types.SetTypeName(114, "json");
    types.SetTypeName(3802, "jsonb");
    EXPECT_EQ(types.GetNativeType(114), typeid(std::string));
    EXPECT_EQ(types.GetNativeType(3802), typeid(void*));
}

} // namespace
