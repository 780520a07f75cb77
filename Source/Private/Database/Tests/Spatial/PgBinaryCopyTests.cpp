// Rows inserted through the PostgreSQL kind go in COPY's binary form while every cell of a row
// has one that stores what the text form stores; from the first row that has none, the rest go
// as text. Checked with psql against the same rows written into a table whose one numeric
// column keeps the whole insert in the text form.
#include "../../Tests/DatabaseTestSupport.h"
#include "ServerDialectSupport.h"
#include "ServerKinds.h"

#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/Helpers.h>
#include <ZR/Database/Spatial/Internal/SpatialSelect.h>

#include <ZrTesting/PostgresSuite.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ServerDialects;
using DatabaseTesting::ChildNamed;
using DatabaseTesting::ResultErrorText;
using ZR::Database::impl::ConnectionBaseImpl;
using ZR::Database::impl::DbLayerBaseImpl;
using ZR::Database::impl::TransactionContext;
using ZR::Interfaces::IDatabaseObject;

constexpr const char* Columns = "id int4, small int2, whole int8, word int4, real float4, dbl float8, name text, "
                                "label varchar(40), yes bool, day date, seen timestamptz, local timestamp";

// The cells of every column as psql shows them in a session with a zone of a non-hour offset.
constexpr const char* Cells = "SET timezone = 'America/St_Johns'; SELECT id, small, whole, word, real, dbl, name, "
                              "label, yes, day, seen, local, force, encode(ST_AsEWKB(geom), 'hex') FROM ";

class PgBinaryCopy : public ZrTesting::PostgresSuite<> {
protected:
    static void SetUpTestSuite() { OpenDatabase("zr_pgbinary"); }
    void SetUpWithDatabase() override {
        // "bin" takes the binary form; the numeric column of "txt" has none, so its rows go as text.
        Server->Query(std::string("SET client_min_messages = warning; DROP TABLE IF EXISTS bin, txt, short;"
                                  "CREATE TABLE bin (gid serial PRIMARY KEY, ") +
                      Columns +
                      ", force int8, geom geometry(Polygon, 3794)); CREATE TABLE txt (gid serial PRIMARY KEY, " +
                      Columns + ", force numeric, geom geometry(Polygon, 3794));");
        Db = ServerKinds::SpatialDatabase(ServerKinds::Kind::Libpq, *Server, "binary db");
        ASSERT_NO_FATAL_FAILURE(ServerKinds::Refresh(*Db));
        ServerKinds::Connect(*Db, Connection);
    }

    const IDatabaseObject* Table(const std::string& name) const {
        return ChildNamed(ChildNamed(Db->_abi_GetObject(0, nullptr), "public"), name);
    }

    // The layer's shapes inserted into the table as one queued run; its failure text.
    std::string Insert(const std::string& table, const Core::Ptr<ShapeLayerImpl>& shapes) {
        TransactionContext context = Connection->QueueSpatialTransactionAsync(
            nullptr, Table(table), nullptr, Variant(), nullptr, [shapes](DbLayerBaseImpl* layer) {
                layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
                layer->InsertMany(ZR::Database::Helpers::GetShapeObjects(shapes.GetRaw()));
            });
        EXPECT_TRUE(Connection->ExecuteAsync().Wait());
        return ResultErrorText(context.Context->GetResult());
    }

    // The COPY statements of this database's sessions logged since `from`, in order.
    static std::vector<std::string> Copies(std::uint64_t from, const std::string& table) {
        std::vector<std::string> copies;
        const std::string ours = "db=" + Server->Name() + "/";
        for (const auto& [line, parameters] : ZrTesting::PostgresDatabase::LoggedStatements("statement: ", from))
            if (line.starts_with(ours) && line.find("COPY public." + table + " ") != std::string::npos)
                copies.push_back(line.substr(line.find("COPY ")));
        return copies;
    }

    Core::Ptr<ZR::Interfaces::IDatabase> Db;
    Core::Ptr<ConnectionBaseImpl> Connection;
};

Variant At(const std::string& iso, std::int64_t ticks) {
    ::Data::DateTime time = ::Data::DateTime::FromIso8601(iso);
    if (ticks != 0)
        time->AddTicks(ticks);
    return Variant(time.GetInterface());
}

// `count` rows of random cells, the rows from `oddFrom` on with cells the binary form leaves to
// the text form: NaN, infinities, a negative zero, dates before 1601, a tenth of a microsecond.
Core::Ptr<ShapeLayerImpl> Rows(unsigned seed, int count, int oddFrom) {
    auto layer = Layer(3, {{"id", ValueType::Int32},
                           {"small", ValueType::Int16},
                           {"whole", ValueType::Int64},
                           {"word", ValueType::UInt16},
                           {"real", ValueType::Float},
                           {"dbl", ValueType::Double},
                           {"name", ValueType::String},
                           {"label", ValueType::String},
                           {"yes", ValueType::Bool},
                           {"day", ValueType::DateTime},
                           {"seen", ValueType::DateTime},
                           {"local", ValueType::DateTime},
                           {"force", ValueType::Int64}});
    std::mt19937_64 random(seed);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto integer = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    const auto iso = [&](std::int64_t fromYear, std::int64_t toYear) {
        char text[40];
        std::snprintf(
            text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<int>(integer(fromYear, toYear)),
            static_cast<int>(integer(1, 12)), static_cast<int>(integer(1, 28)), static_cast<int>(integer(0, 23)),
            static_cast<int>(integer(0, 59)), static_cast<int>(integer(0, 59)), static_cast<int>(integer(0, 999)));
        return std::string(text);
    };
    const std::vector<std::string> words = {"smreka", "Žalec",    "a\tb", "back\\slash", "line\nend",
                                            "",       "'quoted'", "\\N",  "čšž ÄÖÜ 𝄞"};
    for (int i = 0; i < count; ++i) {
        const bool odd = i >= oddFrom;
        const double x = uniform(400000, 600000), y = uniform(30000, 190000), r = uniform(1, 20);
        std::string ring;
        const int corners = static_cast<int>(integer(3, 12));
        for (int k = 0; k <= corners; ++k) {
            const double angle = 2 * M_PI * (k % corners) / corners;
            ring += (k > 0 ? "," : "") + std::to_string(x + r * std::cos(angle)) + " " +
                    std::to_string(y + r * std::sin(angle));
        }
        ShapeObjectImpl* shape = layer->AddShapeObjectFromWkt(("POLYGON((" + ring + "))").c_str());
        EXPECT_NE(shape, nullptr);
        if (shape == nullptr)
            continue;
        const double oddReals[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(), -0.0};
        const double real =
            odd ? oddReals[i % 4] : uniform(-1e6, 1e6) * std::pow(10.0, static_cast<double>(integer(-20, 20)));
        Set(shape, "id", Variant(std::int32_t{i}));
        Set(shape, "small", Variant(static_cast<std::int16_t>(integer(-32768, 32767))));
        Set(shape, "whole",
            Variant(integer(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max())));
        Set(shape, "word", Variant(static_cast<std::uint16_t>(integer(0, 65535))));
        Set(shape, "real", Variant(static_cast<float>(real)));
        Set(shape, "dbl", Variant(real));
        Set(shape, "name",
            Text(words[static_cast<std::size_t>(integer(0, static_cast<std::int64_t>(words.size()) - 1))]));
        Set(shape, "label", Text("label " + std::to_string(integer(0, 1000000))));
        Set(shape, "yes", Variant(integer(0, 1) == 1));
        Set(shape, "day", At(odd ? iso(1000, 1600) : iso(1601, 9999), 0));
        Set(shape, "seen", At(iso(odd ? 1700 : 1601, 2100), odd ? integer(1, 9999) : integer(0, 999) * 10));
        Set(shape, "local", At(iso(1601, 9999), integer(0, 999) * 10));
        Set(shape, "force", Variant(integer(-1000000, 1000000)));
    }
    return layer;
}

TEST_F(PgBinaryCopy, RowsGoInTheBinaryFormUntilOneNeedsTheTextAndEqualWhatTheTextFormStores) {
    for (const unsigned seed : {7u, 1313u, 2027u}) {
        SCOPED_TRACE(seed);
        Server->Query("TRUNCATE bin, txt;");
        const Core::Ptr<ShapeLayerImpl> rows = Rows(seed, 120, 90);
        const std::uint64_t logStart = ZrTesting::PostgresDatabase::ServerLogSize();
        // A new session logs its statements.
        Server->LogStatements();
        Connection->_abi_Disconnect();
        Connection->_abi_Connect();
        ASSERT_EQ(Insert("bin", rows), "");
        ASSERT_EQ(Insert("txt", rows), "");
        Server->Query("ALTER DATABASE " + Server->Name() + " RESET log_statement;");
        const std::string ours = Server->Query(std::string(Cells) + "bin ORDER BY id;");
        EXPECT_EQ(Server->Query("SELECT count(*) FROM bin;"), "120\n");
        EXPECT_EQ(ours, Server->Query(std::string(Cells) + "txt ORDER BY id;"));
        // The first 90 rows in one binary COPY, the rest in one text COPY after it.
        const std::vector<std::string> binary = Copies(logStart, "bin");
        ASSERT_EQ(binary.size(), 2u);
        EXPECT_TRUE(binary[0].ends_with("FROM STDIN (FORMAT binary)")) << binary[0];
        EXPECT_TRUE(binary[1].ends_with("FROM STDIN")) << binary[1];
        const std::vector<std::string> text = Copies(logStart, "txt");
        ASSERT_EQ(text.size(), 1u);
        EXPECT_TRUE(text[0].ends_with("FROM STDIN")) << text[0];
    }
}

// A value the server refuses in a binary row is named by the row and the column, as in text.
TEST_F(PgBinaryCopy, ARefusedBinaryRowIsNamedByItsRowAndColumn) {
    Server->Query("CREATE TABLE short (id int4 PRIMARY KEY, code varchar(3), geom geometry(Polygon, 3794));");
    ASSERT_NO_FATAL_FAILURE(ServerKinds::Refresh(*Db));
    auto layer = Layer(3, {{"id", ValueType::Int32}, {"code", ValueType::String}});
    for (std::int32_t id = 1; id <= 5; ++id) {
        const std::string x = std::to_string(500000 + 10 * id);
        ShapeObjectImpl* shape = layer->AddShapeObjectFromWkt(
            ("POLYGON((" + x + " 100000," + x + " 100005,1 100005," + x + " 100000))").c_str());
        ASSERT_NE(shape, nullptr);
        Set(shape, "id", Variant(id));
        Set(shape, "code", Text(id == 4 ? "four" : "c" + std::to_string(id)));
    }
    const std::string failure = Insert("short", layer);
    EXPECT_EQ(failure.rfind("Row 4, column code: ", 0), 0u) << failure;
    EXPECT_NE(failure.find("value too long for type character varying(3)"), std::string::npos) << failure;
    EXPECT_EQ(Server->Query("SELECT count(*) FROM short;"), "0\n");
    // The connection goes on: the next insert of the kept rows stores them.
    Set(static_cast<ShapeObjectImpl*>(layer->GetShapeObjectAt(3)), "code", Text("c4"));
    EXPECT_EQ(Insert("short", layer), "");
    EXPECT_EQ(Server->Query("SELECT string_agg(id || code, ',' ORDER BY id) FROM short;"), "1c1,2c2,3c3,4c4,5c5\n");
}

} // namespace
