// A GeoPackage layer copied into a new PostGIS table with its GiST index, as a whole command
// through the public route, against ogr2ogr doing the same in the same run:
//
//   GpkgToPostgis.Bench [benchmark options]   the pairs, on a PostgreSQL server started here
//   GpkgToPostgis.Bench copy IN.gpkg LAYER DBNAME TABLE
//                                             the timed command: the layer read in pages by the
//                                             GeoPackage reader, the table created from the first
//                                             page, the catalogue refreshed and each page inserted
//                                             as a queued run while the next page is read
//   GpkgToPostgis.Bench copy-selected IN.gpkg LAYER DBNAME TABLE
//                                             the same with the whole layer first selected through
//                                             the GeoPackage kind (its run and the inserts' runs
//                                             share the database worker, so none overlap)
//
// The command reaches the server through libpq's PGHOST, PGPORT, PGUSER and PGPASSWORD, as
// ogr2ogr does. Each GeoPackage is written by ogr2ogr from a CSV that Python generates, so that
// neither side wrote the other's input: "parcels", 100k four-cornered polygons of a name, a
// number and a date; "stands", as many rings of 4 to 33 corners with five columns of each kind
// (non-ASCII text, integer, real, date, text of varying length).
// main is this file's own (benchmark_main's is then not linked in).
#include "BenchSmoke.h"
#include "DatabaseBenchSupport.h"

#include <ZR/Api/Database/Connection.h>
#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Database/Geopackage/Internal/GeopackageDatabaseImpl.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>
#include <ZR/Database/Spatial/SpatialDialects.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/String.h>
#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>
#include <Platform/Threading/Threading.h>
#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ZrBench::SecureText;
using ZrBench::Child;

constexpr std::uint64_t RowsPerRun = 10000;
// The first page is smaller, and each next one twice the last up to RowsPerRun: the server
// starts on rows sooner, and no page's read keeps it waiting much longer than the insert
// before took.
constexpr std::uint64_t FirstRun = 1000;

// A catalogue refresh under way; Wait ends it.
class Refreshing {
public:
    explicit Refreshing(ZR::Interfaces::IDatabase& database) {
        Core::Ptr<Platform::Interfaces::IAsyncTask> started;
        if (!database._abi_RefreshAsync(started.GetAddressOf(), nullptr))
            throw std::runtime_error("the catalogue refresh did not start");
        m_task = Platform::Threading::AsyncTask(std::move(started));
    }
    void Wait() {
        Platform::Threading::AsyncTaskWithResultValue<bool> task(std::move(m_task));
        task.WaitProcessingMessages();
        if (!task.GetValue())
            throw std::runtime_error("the catalogue refresh failed");
    }

private:
    Platform::Threading::AsyncTask m_task;
};

void Refresh(ZR::Interfaces::IDatabase& database) { Refreshing(database).Wait(); }

ZR::Api::Database::Connection Created(ZR::Interfaces::IDatabase& database) {
    Core::Ptr<ZR::Interfaces::IConnection> made;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return database._abi_CreateConnection(made.GetAddressOf(), error); });
    return ZR::Api::Database::Connection(made);
}

ZR::Api::Database::Connection Connect(ZR::Interfaces::IDatabase& database) {
    ZR::Api::Database::Connection connection = Created(database);
    connection.Connect();
    return connection;
}

// The failure text of a finished item's result; empty when it succeeded.
std::string FailureOf(const Platform::Threading::AsyncTask& task) {
    const Data::Variant result = task.GetResult();
    if (auto* error = dynamic_cast<Core::IErrorCode*>(result.GetObject()))
        return std::string(error->GetMessage(), error->GetLength());
    return {};
}

ZR::Interfaces::IConnection1& Spatial(const ZR::Api::Database::Connection& connection) {
    auto* spatial = dynamic_cast<ZR::Interfaces::IConnection1*>(connection.GetInterface().GetRaw());
    if (spatial == nullptr)
        throw std::runtime_error("the connection has no spatial operations");
    return *spatial;
}

// The table made from the layer's columns and found in the refreshed catalogue.
const ZR::Interfaces::IDatabaseObject* CreateTable(ZR::Database::impl::SpatialPgDatabaseImpl& target,
                                                   const ZR::Api::Database::Connection& writer,
                                                   ZR::Interfaces::IShapeLayer& layer, const std::string& name) {
    const ZR::Interfaces::IDatabaseObject* schema = Child(target._abi_GetObject(0, nullptr), "public");
    layer.SetName(name.c_str());
    Core::Ptr<Platform::Interfaces::IAsyncTask> created;
    Core::CallChecked([&](Core::IErrorCode** error) {
        Spatial(writer)._abi_QueueCreateSpatialTableAsync(schema, &layer, created.GetAddressOf(), error);
    });
    Platform::Threading::AsyncTask createdTask(created);
    createdTask.Wait();
    if (const std::string failure = FailureOf(createdTask); !failure.empty())
        throw std::runtime_error("the table was not created: " + failure);
    Refresh(target);
    const ZR::Interfaces::IDatabaseObject* made = Child(Child(target._abi_GetObject(0, nullptr), "public"), name);
    if (made == nullptr)
        throw std::runtime_error("the new table is not in the catalogue");
    return made;
}

// The layer's shapes from `first` to `last` queued as one insert, which starts its run.
Platform::Threading::AsyncTask QueueInsert(const ZR::Api::Database::Connection& writer,
                                           const ZR::Interfaces::IDatabaseObject* table,
                                           ZR::Interfaces::IShapeLayer& layer, std::uint64_t first,
                                           std::uint64_t last) {
    Core::Ptr<Data::Interfaces::IObjectList> shapes;
    Data_CreateObjectList(shapes.GetAddressOf());
    for (std::uint64_t i = first; i < last; ++i)
        shapes->Add(layer.GetShapeObjectAt(static_cast<std::int32_t>(i)));
    Core::Ptr<Platform::Interfaces::IAsyncTask> inserted;
    Core::CallChecked([&](Core::IErrorCode** error) {
        Spatial(writer)._abi_QueueInsertSpatialRowsAsync(table, shapes.GetRaw(), inserted.GetAddressOf(), error);
    });
    return Platform::Threading::AsyncTask(std::move(inserted));
}

void CheckInserted(Platform::Threading::AsyncTask& insert) {
    insert.Wait();
    if (const std::string failure = FailureOf(insert); !failure.empty())
        throw std::runtime_error("rows were not inserted: " + failure);
}

// At most `rows` rows of the layer read by the GeoPackage reader: from the key `from` on when
// the layer has an integer key (no scan of the rows before), else from position `from`.
Core::Ptr<ZR::Interfaces::IShapeLayer> ReadPage(const std::string& file, const std::string& layerName,
                                                const std::string& keyColumn, std::int64_t from, std::uint64_t rows) {
    auto reader = Core::MakeObject<ZR::Spatial::Shape::Backends::Geopackage::impl::GeopackageIOImpl>();
    if (!keyColumn.empty())
        reader->SetKeyFloor(ZR::Spatial::Shape::Backends::Geopackage::impl::KeyFloor{keyColumn, from});
    auto page = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(0);
    page->SetName(layerName.c_str());
    if (!reader->Load(file, *page, keyColumn.empty() ? static_cast<std::uint64_t>(from) : 0, rows, {},
                      ZR::Api::Data::Filter()))
        throw std::runtime_error("no layer " + layerName + ": " + reader->LoadFailure());
    return Core::Ptr<ZR::Interfaces::IShapeLayer>(page.GetRaw());
}

// The integer key of the page's last row, when the page's layer has a key column.
std::optional<std::int64_t> LastKey(ZR::Interfaces::IShapeLayer& page, const std::string& keyColumn) {
    const std::int32_t count = page.GetShapeObjectCount();
    ZR::Interfaces::IShapeObject* last = count > 0 ? page.GetShapeObjectAt(count - 1) : nullptr;
    Data::Variant key;
    Core::Ptr<Core::IErrorCode> error;
    if (keyColumn.empty() || last == nullptr ||
        !last->GetAttributeVariantByNameOrAlias(keyColumn.c_str(), &key, error.GetAddressOf()) || error ||
        !Data::Structures::IsIntegerType(key.GetType()))
        return std::nullopt;
    return key.ToInt64();
}

// The command: a user's copy of a GeoPackage layer into PostGIS. Each page's insert runs while
// the next page is read; a page goes once its rows are in, so at most three are held. The
// table's index is built once over its rows, when the writer disconnects.
int Copy(const std::string& file, const std::string& layerName, const std::string& database, const std::string& name) {
    ZR::Database::Spatial::RegisterSpatialDialects();
    auto target = Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>("out", SecureText("dbname=" + database));
    // The server's catalogue is read and the writer connects, after it on the database worker,
    // while the first page is read.
    Refreshing catalogue(*target);
    ZR::Api::Database::Connection writer = Created(*target);
    Core::Ptr<Platform::Interfaces::IAsyncTask> connecting;
    writer->_abi_ConnectAsync(connecting.GetAddressOf());
    if (connecting.IsEmpty())
        throw std::runtime_error("the writer did not start connecting");
    Core::Ptr<ZR::Interfaces::IShapeLayer> page = ReadPage(file, layerName, "", 0, FirstRun);
    catalogue.Wait();
    connecting->WaitProcessingMessages();
    if (!writer.IsConnected())
        throw std::runtime_error("the writer could not connect");
    const char* identifier = page->GetIdentifierName();
    std::string keyColumn = identifier != nullptr ? identifier : "";
    const ZR::Interfaces::IDatabaseObject* made = CreateTable(*target, writer, *page, name);
    struct Pending {
        Platform::Threading::AsyncTask Insert;
        Core::Ptr<ZR::Interfaces::IShapeLayer> Page;
    };
    std::deque<Pending> pending;
    std::uint64_t count = 0;
    std::uint64_t pageRows = FirstRun;
    for (std::uint64_t rows; (rows = static_cast<std::uint64_t>(page->GetShapeObjectCount())) > 0;) {
        pending.push_back({QueueInsert(writer, made, *page, 0, rows), page});
        count += rows;
        const std::optional<std::int64_t> last = LastKey(*page, keyColumn);
        if (!last)
            keyColumn.clear();
        pageRows = std::min(RowsPerRun, pageRows * 2);
        page = ReadPage(file, layerName, keyColumn, last ? *last + 1 : static_cast<std::int64_t>(count), pageRows);
        for (; pending.size() > 1; pending.pop_front())
            CheckInserted(pending.front().Insert);
    }
    // The last pages go once the index is built: their release would only delay it.
    for (Pending& last : pending)
        CheckInserted(last.Insert);
    writer.GetInterface()->_abi_Disconnect();
    pending.clear();
    std::printf("%llu rows\n", static_cast<unsigned long long>(count));
    return 0;
}

// The same copy with the whole layer selected first through the GeoPackage kind.
int CopySelected(const std::string& file, const std::string& layerName, const std::string& database,
                 const std::string& name) {
    ZR::Database::Spatial::RegisterSpatialDialects();
    auto source = Core::MakeObject<ZR::Database::impl::GeopackageDatabaseImpl>("in", SecureText(file), false);
    Refresh(*source);
    const ZR::Interfaces::IDatabaseObject* gpkgRoot = source->_abi_GetObject(0, nullptr);
    const ZR::Interfaces::IDatabaseObject* table =
        Child(gpkgRoot != nullptr ? gpkgRoot->_abi_GetChild(0, nullptr) : nullptr, layerName);
    if (table == nullptr)
        throw std::runtime_error("no layer " + layerName + " in " + file);
    ZR::Api::Database::Connection reader = Connect(*source);
    auto selected = reader.QueueSelectSpatialAsync(ZR::Api::Database::DatabaseObject(table), nullptr, nullptr, nullptr,
                                                   0, ~std::uint64_t{0});
    reader.ExecuteAsync().Wait();
    selected.Wait();
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer(
        dynamic_cast<ZR::Interfaces::IShapeLayer*>(selected.GetResult().GetObject()));
    if (layer.IsEmpty())
        throw std::runtime_error("the layer was not read: " + FailureOf(selected));

    auto target = Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>("out", SecureText("dbname=" + database));
    Refresh(*target);
    ZR::Api::Database::Connection writer = Connect(*target);
    const ZR::Interfaces::IDatabaseObject* made = CreateTable(*target, writer, *layer, name);
    std::vector<Platform::Threading::AsyncTask> inserts;
    const std::uint64_t count = static_cast<std::uint64_t>(layer->GetShapeObjectCount());
    for (std::uint64_t first = 0; first < count; first += RowsPerRun)
        inserts.push_back(QueueInsert(writer, made, *layer, first, std::min(count, first + RowsPerRun)));
    writer.ExecuteAsync().Wait();
    for (Platform::Threading::AsyncTask& insert : inserts)
        CheckInserted(insert);
    std::printf("%llu rows\n", static_cast<unsigned long long>(count));
    return 0;
}

std::string& SelfPath() {
    static std::string path;
    return path;
}

constexpr int PolygonCount = 100000;

// The server, its database, and the GeoPackage ogr2ogr wrote.
struct Peers {
    ZrTesting::TempFolder folder;
    std::string stateFile = folder / "postgres.state";
    std::unique_ptr<ZrTesting::PostgresDatabase> database;
    // By input family: "parcels", then "stands".
    std::string geopackages[2] = {folder / "parcels.gpkg", folder / "stands.gpkg"};
    int rows = ZrBench::Sized(PolygonCount, 500);

    Peers() {
        ZrTesting::RunOutput({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "start", stateFile});
        ::setenv("ZR_POSTGRES_STATE", stateFile.c_str(), 1);
        database = ZrTesting::PostgresDatabase::Create("zr_gpkg_copy_bench");
        const ZrTesting::PostgresServer& server = database->Server();
        // Both commands reach the server by libpq's environment: no password in an argument.
        ::setenv("PGHOST", server.Host.c_str(), 1);
        ::setenv("PGPORT", server.Port.c_str(), 1);
        ::setenv("PGUSER", server.User.c_str(), 1);
        ::setenv("PGPASSWORD", server.Password.c_str(), 1);
        const std::string csv = folder / "parcels.csv";
        const std::string standsCsv = folder / "stands.csv";
        ZrTesting::RunOutput({"/usr/bin/python3", "-c", R"py(
import random, sys
r = random.Random(2027)
with open(sys.argv[1], "w") as out:
    out.write("WKT,name,area,surveyed\n")
    for i in range(int(sys.argv[2])):
        x, y, s = r.uniform(400000, 600000), r.uniform(30000, 190000), r.uniform(1, 30)
        ring = [(x, y), (x + s, y), (x + s, y + s * r.uniform(0.5, 1.5)), (x, y + s), (x, y)]
        out.write('"POLYGON((%s))",parcel %d,%.6f,%04d-%02d-%02d\n' % (
            ",".join("%.3f %.3f" % p for p in ring), i, s * s, r.randint(1950, 2026), r.randint(1, 12),
            r.randint(1, 28)))
)py",
                              csv, std::to_string(rows)});
        ZrTesting::RunOutput({"/usr/bin/python3", "-c", R"py(
import math, random, sys
r = random.Random(9151)
with open(sys.argv[1], "w", encoding="utf-8") as out:
    out.write("WKT,owner,stand,height,planted,note\n")
    for i in range(int(sys.argv[2])):
        cx, cy, radius = r.uniform(380000, 620000), r.uniform(20000, 200000), r.uniform(2, 60)
        k = r.choice([4, 6, 9, 16, 33])
        ring = [(cx + radius * r.uniform(0.7, 1.0) * math.cos(2 * math.pi * j / k),
                 cy + radius * r.uniform(0.7, 1.0) * math.sin(2 * math.pi * j / k)) for j in range(k)]
        ring.append(ring[0])
        out.write('"POLYGON((%s))",%s,%d,%.3f,%04d-%02d-%02d,"%s"\n' % (
            ",".join("%.2f %.2f" % p for p in ring), r.choice(["Elektro", "Gozd d.o.o.", "Občina", "private"]),
            r.randint(1, 99999), r.uniform(0.5, 40), r.randint(1900, 2030), r.randint(1, 12), r.randint(1, 28),
            "x" * r.randint(0, 40)))
)py",
                              standsCsv, std::to_string(rows)});
        const char* names[2] = {"parcels", "stands"};
        const std::string sources[2] = {csv, standsCsv};
        for (int family = 0; family < 2; ++family)
            ZrTesting::RunOutput({"ogr2ogr", "-f", "GPKG", geopackages[family], sources[family], "-nln", names[family],
                                  "-a_srs", "EPSG:3794", "-nlt", "POLYGON", "-oo", "GEOM_POSSIBLE_NAMES=WKT", "-oo",
                                  "KEEP_GEOM_COLUMNS=NO", "-oo", "AUTODETECT_TYPE=YES"});
    }
    ~Peers() {
        database.reset();
        ZrTesting::RunCommand({"/usr/bin/python3", ZR_POSTGRES_SERVER_SCRIPT, "stop", stateFile});
    }
    // The table holds every row and its GiST index on the geometry column.
    void Check(benchmark::State& state, const std::string& table, const std::string& column) const {
        if (database->Query("SELECT count(*) FROM public." + table + ";") != std::to_string(rows) + "\n")
            state.SkipWithError("rows are missing");
        if (database->Query("SELECT count(*) FROM pg_indexes WHERE tablename = '" + table + "' AND indexdef LIKE " +
                            "'%USING gist (" + column + ")%';") != "1\n")
            state.SkipWithError("the spatial index is missing");
    }
};

Peers& SharedPeers() {
    static Peers peers;
    return peers;
}

// The benchmark's argument is the input family: 0 "parcels", 1 "stands".
const char* LayerOf(const benchmark::State& state) { return state.range(0) == 0 ? "parcels" : "stands"; }

// The argument of "ours" is the command: "copy" (pages read while the inserts run) or
// "copy-selected" (the whole layer selected first).
void CopyOurs(benchmark::State& state, const char* command) {
    Peers& peers = SharedPeers();
    for (auto _ : state) {
        state.PauseTiming();
        peers.database->Query("DROP TABLE IF EXISTS public.ours;");
        state.ResumeTiming();
        ZrTesting::RunOutput(
            {SelfPath(), command, peers.geopackages[state.range(0)], LayerOf(state), peers.database->Name(), "ours"});
    }
    peers.Check(state, "ours", "geom");
}

void BM_CopyOurs(benchmark::State& state) { CopyOurs(state, "copy"); }

void BM_CopyOursSelected(benchmark::State& state) { CopyOurs(state, "copy-selected"); }

void BM_CopyOgr2ogr(benchmark::State& state) {
    Peers& peers = SharedPeers();
    for (auto _ : state) {
        state.PauseTiming();
        peers.database->Query("DROP TABLE IF EXISTS public.ogr;");
        state.ResumeTiming();
        ZrTesting::RunOutput({"ogr2ogr", "-f", "PostgreSQL", "PG:dbname=" + peers.database->Name(),
                              peers.geopackages[state.range(0)], LayerOf(state), "-nln", "ogr", "-lco",
                              "SPATIAL_INDEX=GIST", "-lco", "GEOMETRY_NAME=geom"});
    }
    peers.Check(state, "ogr", "geom");
}

// Each family's commands one after the other, so that all sides meet the same machine.
void Families(benchmark::internal::Benchmark* benchmark) {
    benchmark->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(ZrBench::Runs(5))->UseRealTime();
}

} // namespace

BENCHMARK(BM_CopyOurs)->Arg(0)->Apply(Families);
BENCHMARK(BM_CopyOursSelected)->Arg(0)->Apply(Families);
BENCHMARK(BM_CopyOgr2ogr)->Arg(0)->Apply(Families);
BENCHMARK(BM_CopyOurs)->Arg(1)->Apply(Families);
BENCHMARK(BM_CopyOursSelected)->Arg(1)->Apply(Families);
BENCHMARK(BM_CopyOgr2ogr)->Arg(1)->Apply(Families);

int main(int argc, char** argv) {
    if (argc >= 2 && (std::string_view(argv[1]) == "copy" || std::string_view(argv[1]) == "copy-selected")) {
        if (argc != 6) {
            std::fprintf(stderr, "usage: %s copy|copy-selected IN.gpkg LAYER DBNAME TABLE\n", argv[0]);
            return 2;
        }
        try {
            if (std::string_view(argv[1]) == "copy-selected")
                return CopySelected(argv[2], argv[3], argv[4], argv[5]);
            return Copy(argv[2], argv[3], argv[4], argv[5]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    std::error_code error;
    SelfPath() = std::filesystem::canonical("/proc/self/exe", error).string();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
