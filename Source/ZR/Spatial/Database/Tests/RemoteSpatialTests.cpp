// The spatial operations of the remote kind and its database layer against the stand-in
// of the direct database access service serving a GeoPackage that ogr2ogr wrote: the
// requests the layer sends, what ogrinfo reads back, and GDAL's GeoPackage validator.

// First: its interfaces name ::Data as Data, which a later ZR::Data would hide.
#include <ZR/Core/Exports.h>

#include "DatabaseTestSupport.h"

#include <ZR/Database/Remote/Spatial/Internal/RemoteDbLayerImpl.h>
#include <ZR/Database/Remote/Spatial/Internal/SpatialRemoteDatabaseImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialSelect.h>
#include <ZR/Database/Spatial/SpatialDialects.h>

#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/AttributeDates.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <Data/Array.h>
#include <Data/DateTime.h>
#include <Data/ObjectList.h>
#include <Data/Table.h>
#include <Data/Variant.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/DdaServer.h>
#include <ZrTesting/DdaTestSupport.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RealData.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Data::Variant;
using Data::Structures::ValueType;
using ZR::Database::DatabaseType;
using ZR::Database::impl::DbLayerBaseImpl;
using ZR::Database::impl::RemoteDbLayerImpl;
using ZR::Database::impl::SpatialRemoteConnectionImpl;
using ZR::Database::impl::SpatialRemoteDatabaseImpl;
using ZR::Database::impl::TransactionContext;
using DatabaseTesting::ChildNamed;
using DatabaseTesting::ResultErrorText;
using ZR::Interfaces::IDatabaseObject;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using Box = Geometry::BoundingBox<Geometry::Point2<double>>;

constexpr const char* Validator = "/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py";

ZR::Database::impl::RemoteConnectionImpl::Client CreateClient(const std::string& server) {
    ZR::Database::impl::RemoteConnectionImpl::Client client;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRCore_CreateDirectDatabaseAccessServiceClient(server.c_str(), client.GetAddressOf(), error);
    });
    return client;
}

std::string Square(double x, double y, double size) {
    const auto n = [](double v) { return std::to_string(v); };
    return "POLYGON ((" + n(x) + " " + n(y) + ", " + n(x) + " " + n(y + size) + ", " + n(x + size) + " " + n(y + size) +
           ", " + n(x + size) + " " + n(y) + ", " + n(x) + " " + n(y) + "))";
}

// Parcels in EPSG:3794 with "fid" and "name", the shapes to write.
Core::Ptr<ShapeLayerImpl> Parcels() {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    layer->SetName("parcels");
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    layer->AddAttributeHeader("fid", static_cast<std::int32_t>(ValueType::Int64), nullptr);
    layer->AddAttributeHeader("name", static_cast<std::int32_t>(ValueType::String), nullptr);
    layer->SetIdentifierName("fid");
    return layer;
}

ShapeObjectImpl* Add(ShapeLayerImpl& layer, const std::string& wkt, std::int64_t fid, const std::string& name) {
    ShapeObjectImpl* shape = layer.AddShapeObjectFromWkt(wkt);
    EXPECT_NE(shape, nullptr) << wkt;
    if (shape == nullptr)
        return nullptr;
    const Variant id(fid), text = Variant::FromString(name);
    shape->SetAttributeValueByNameOrAlias("fid", &id, nullptr);
    shape->SetAttributeValueByNameOrAlias("name", &text, nullptr);
    return shape;
}

class RemoteSpatial : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<ZrTesting::TempFolder>();
        const std::string csv = *s_folder / "parcels.csv";
        std::ofstream out(csv);
        out << "name,WKT\n";
        out << "a,\"" << Square(500000, 100000, 10) << "\"\nb,\"" << Square(500100, 100000, 10) << "\"\nc,\""
            << Square(500300, 100300, 10) << "\"\n";
        out.close();
        const auto written = ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", *s_folder / "parcels.gpkg", csv, "-oo",
                                                    "GEOM_POSSIBLE_NAMES=WKT", "-oo", "KEEP_GEOM_COLUMNS=NO", "-a_srs",
                                                    "EPSG:3794", "-nln", "parcels", "-nlt", "POLYGON"},
                                                   true);
        if (written.status != 0)
            return;
        // A second table, as GDAL makes one: a key, a text and a blob column, points in EPSG:3794.
        const auto blobs = ZrTesting::RunCommand({"/usr/bin/python3", "-c",
                                                  "import sys\n"
                                                  "from osgeo import ogr, osr\n"
                                                  "ds = ogr.Open(sys.argv[1], 1)\n"
                                                  "srs = osr.SpatialReference(); srs.ImportFromEPSG(3794)\n"
                                                  "layer = ds.CreateLayer('blobs', srs, ogr.wkbPoint)\n"
                                                  "layer.CreateField(ogr.FieldDefn('name', ogr.OFTString))\n"
                                                  "layer.CreateField(ogr.FieldDefn('data', ogr.OFTBinary))\n",
                                                  *s_folder / "parcels.gpkg"},
                                                 true);
        if (blobs.status != 0)
            return;
        // Date-times as GDAL writes them, with and without zones, in a file of their own.
        const auto moments = ZrTesting::RunCommand(
            {"/usr/bin/python3", "-c",
             "import sys\n"
             "from osgeo import ogr, osr\n"
             "ds = ogr.GetDriverByName('GPKG').CreateDataSource(sys.argv[1])\n"
             "srs = osr.SpatialReference(); srs.ImportFromEPSG(3794)\n"
             "layer = ds.CreateLayer('moments', srs, ogr.wkbPoint)\n"
             "layer.CreateField(ogr.FieldDefn('at', ogr.OFTDateTime))\n"
             "values = ['2019-01-01T10:00:00-05:30', '2020-02-29T23:59:59.125+02:00', '2021-06-30T12:00:00Z',\n"
             "          '2022-01-01T00:00:00', None, '1969-12-31T23:59:59.5-00:30', '2038-01-19T03:14:08+14:00']\n"
             "for i, value in enumerate(values):\n"
             "    feature = ogr.Feature(layer.GetLayerDefn())\n"
             "    feature.SetGeometry(ogr.CreateGeometryFromWkt('POINT (%d %d)' % (i, i)))\n"
             "    if value: feature.SetField('at', value)\n"
             "    layer.CreateFeature(feature)\n",
             *s_folder / "moments.gpkg"},
            true);
        if (moments.status != 0)
            return;
        // A plain table of generated date-time texts beside it: offsets of both signs with
        // minutes, "Z", none, the blank PostgreSQL writes, NULL.
        const auto stamps = ZrTesting::RunCommand(
            {"/usr/bin/python3", "-c",
             "import sys, random, sqlite3, datetime\n"
             "r = random.Random(120)\n"
             "db = sqlite3.connect(sys.argv[1])\n"
             "db.execute('CREATE TABLE stamps (id INTEGER PRIMARY KEY, at DATETIME)')\n"
             "for i in range(1, 501):\n"
             "    kind = r.random()\n"
             "    if kind < 0.05:\n"
             "        db.execute('INSERT INTO stamps VALUES (?, NULL)', (i,)); continue\n"
             "    utc = datetime.datetime(1950, 1, 1) + datetime.timedelta(milliseconds=r.randrange(3155760000000))\n"
             "    minutes = r.randrange(-12 * 4, 14 * 4 + 1) * 15\n"
             "    local = utc + datetime.timedelta(minutes=minutes)\n"
             "    text = local.strftime('%Y-%m-%d') + r.choice('T ') + local.strftime('%H:%M:%S')\n"
             "    if local.microsecond or r.random() < 0.5:\n"
             "        text += '.%03d' % (local.microsecond // 1000)\n"
             "    if kind < 0.15:\n"
             "        pass\n"
             "    elif kind < 0.25:\n"
             "        text += 'Z' if minutes == 0 or r.random() < 0.5 else '+00:00'\n"
             "        text = text.replace(local.strftime('%H:%M:%S'), utc.strftime('%H:%M:%S'), 1)\n"
             "        text = text.replace(local.strftime('%Y-%m-%d'), utc.strftime('%Y-%m-%d'), 1)\n"
             "    else:\n"
             "        text += '%s%02d:%02d' % ('-' if minutes < 0 else '+', abs(minutes) // 60, abs(minutes) % 60)\n"
             "    db.execute('INSERT INTO stamps VALUES (?, ?)', (i, text))\n"
             "db.commit()\n",
             *s_folder / "moments.gpkg"},
            true);
        if (stamps.status != 0)
            return;
        // nc's counties of Debian's r-cran-sf in tables of the srs_ids other tools write, set in
        // the catalogue and every blob: "Undefined Cartesian SRS", "Undefined geographic SRS", a
        // custom row and EPSG:4267.
        const std::string counties = *s_folder / "counties.gpkg";
        for (const auto& [table, srs] : CountyTables) {
            const auto copied = ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", "-append", counties,
                                                       ZrTesting::RealData("sf/gpkg/nc.gpkg").string(), "-nln", table},
                                                      true);
            const auto set = ZrTesting::RunCommand({"/usr/bin/python3",
                                                    (ZrTesting::CaseFolder("Geopackage") / "gdal_peer.py").string(),
                                                    "set-srs", counties, table, srs},
                                                   true);
            if (copied.status != 0 || set.status != 0)
                return;
        }
        // nc's counties in columns of other declared kinds, as ogr2ogr writes them from nc.shp:
        // MULTIPOLYGON (every row), GEOMETRY (94 POLYGON and 6 MULTIPOLYGON rows) and POLYGON
        // (every part a row of its own).
        for (const auto& [table, kind] : KindTables) {
            std::vector<std::string> command{
                "ogr2ogr", "-f",  "GPKG", "-append", counties, ZrTesting::RealData("sf/shape/nc.shp").string(),
                "-nln",    table, "-nlt", kind};
            if (kind == "POLYGON")
                command.push_back("-explodecollections");
            if (ZrTesting::RunCommand(command, true).status != 0)
                return;
        }
        // nc's counties of nc.gpkg in a GEOMETRY column (ogr2ogr -nlt GEOMETRY), every row stored
        // MULTIPOLYGON, 94 of one part: GDAL rewrites five in the single kind and one without
        // geometry; their boundaries beside them (LINESTRING and MULTILINESTRING, as GEOS gives
        // them); the world's countries of spData's world.gpkg (147 of its 177 MULTIPOLYGON rows of
        // one part), three rewritten in the single kind and one without geometry; and sf's storm
        // tracks with heights (LINESTRING Z), eleven rewritten as MULTILINESTRING Z of one part
        // and one without geometry; and the tracks with measures (LINESTRING M, m = 1), three
        // rewritten as MULTILINESTRING M.
        const std::string peer = (ZrTesting::CaseFolder("Geopackage") / "gdal_peer.py").string();
        const std::vector<std::vector<std::string>> own = {
            {"ogr2ogr", "-f", "GPKG", "-append", counties, ZrTesting::RealData("sf/gpkg/nc.gpkg").string(), "-nln",
             "nc_own", "-nlt", "GEOMETRY"},
            {"/usr/bin/python3", peer, "rewrite-kinds", counties, "nc_own", OwnSingles, OwnNull},
            {"/usr/bin/python3", peer, "boundaries", counties, "nc_own", "nc_own_lines"},
            {"ogr2ogr", "-f", "GPKG", "-append", counties, ZrTesting::RealData("spData/shapes/world.gpkg").string(),
             "-nln", "world_own", "-nlt", "GEOMETRY"},
            {"/usr/bin/python3", peer, "rewrite-kinds", counties, "world_own", "2,3,6", "7"},
            {"ogr2ogr", "-f", "GPKG", "-append", counties,
             ZrTesting::RealData("sf/shape/storms_xyz_feature.shp").string(), "-nln", "storms_own", "-nlt", "GEOMETRY",
             "-dim", "XYZ"},
            {"/usr/bin/python3", peer, "rewrite-kinds", counties, "storms_own", "", "9", "1,2,3,4,5,6,7,8,10,11,12"},
            {"ogr2ogr", "-f", "GPKG", "-append", counties,
             ZrTesting::RealData("sf/shape/storms_xyzm_feature.shp").string(), "-nln", "stormsm_own", "-nlt",
             "GEOMETRY", "-dim", "XYM"},
            {"/usr/bin/python3", peer, "rewrite-kinds", counties, "stormsm_own", "", "", "1,2,3"}};
        for (const std::vector<std::string>& command : own)
            if (ZrTesting::RunCommand(command, true).status != 0)
                return;
        s_server = std::make_unique<ZrTesting::DdaServer>(ZR_DDA_SERVER_SCRIPT, s_folder->Path());
        s_server->WriteManifest(R"({"databases": [{"name": "gpkg", "file": "parcels.gpkg", "type": "Geopackage",
                                    "isReadOnly": false},
                                   {"name": "counties", "file": "counties.gpkg", "type": "Geopackage",
                                    "isReadOnly": false},
                                   {"name": "moments", "file": "moments.gpkg", "type": "Geopackage",
                                    "isReadOnly": true}]})");
        if (!s_server->Start())
            s_server.reset();
    }
    static void TearDownTestSuite() {
        s_server.reset();
        s_folder.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(s_server) << "the stand-in service did not start (ogr2ogr, /usr/bin/python3)";
        ZR::Database::Spatial::RegisterSpatialDialects();
        const std::string text = "Server=" + s_server->Address() + ";Database=gpkg";
        Db = Core::MakeObject<SpatialRemoteDatabaseImpl>("remote", DatabaseTesting::SecureText(text), false,
                                                         &CreateClient);
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        ASSERT_TRUE(Db->_abi_RefreshAsync(task.GetAddressOf(), nullptr));
        const DdaTests::Outcome outcome = DdaTests::Await(task.GetRaw());
        ASSERT_TRUE(outcome.Ok()) << outcome.Error;
        Core::Ptr<ZR::Interfaces::IConnection> made;
        ASSERT_TRUE(Db->_abi_CreateConnection(made.GetAddressOf(), nullptr));
        Connection = Core::Ptr<SpatialRemoteConnectionImpl>(dynamic_cast<SpatialRemoteConnectionImpl*>(made.GetRaw()));
        ASSERT_FALSE(Connection.IsEmpty());
        s_server->ClearRequests();
    }
    void TearDown() override {
        if (Connection)
            Connection->_abi_ClearQueue();
    }

    const IDatabaseObject* Table(const std::string& name) const {
        return ChildNamed(ChildNamed(Db->_abi_GetObject(0, nullptr), "main"), name);
    }
    void Run() { ASSERT_TRUE(Connection->ExecuteAsync().Wait()); }
    // The statements of the batch requests since the last call, one a line.
    static std::string Bodies() {
        std::string text;
        for (const auto& request : s_server->Requests())
            if (request.Path.find("/multi/") != std::string::npos)
                text += request.Body + "\n";
        s_server->ClearRequests();
        return text;
    }
    static std::string File() { return *s_folder / "parcels.gpkg"; }
    static std::string Validate() {
        const auto result = ZrTesting::RunCommand({"/usr/bin/python3", Validator, File()}, true);
        return std::to_string(result.status) + result.output;
    }
    static std::string OgrInfo() {
        return ZrTesting::RunCommand({"ogrinfo", "-so", "-ro", File(), "parcels"}, true).output;
    }
    // A layer object over the table, as the connection makes it.
    Core::Ptr<RemoteDbLayerImpl> Layer() {
        return Core::MakeObject<RemoteDbLayerImpl>(
            DatabaseType::Geopackage, ZR::Data::Sql::TableDescriptor{"parcels", "main", "geom", "fid"},
            ZR::Api::Services::DirectDatabaseAccessServices(Connection->GetClient()), "gpkg");
    }

    static inline const std::vector<std::pair<std::string, std::string>> CountyTables = {
        {"nc_cartesian", "-1"}, {"nc_geographic", "0"}, {"nc_custom", "100000"}, {"nc_nad27", "4267"}};
    static inline const std::vector<std::pair<std::string, std::string>> KindTables = {
        {"nc_multi", "MULTIPOLYGON"}, {"nc_generic", "GEOMETRY"}, {"nc_single", "POLYGON"}};
    // The rows of nc_own stored in the single kind, and the one without geometry.
    static inline const std::string OwnSingles = "1,2,3,10,20", OwnNull = "7";
    static std::string Counties() { return *s_folder / "counties.gpkg"; }
    // GDAL's validator on the counties' file: its status and what it printed.
    static std::string ValidateCounties() {
        const auto result = ZrTesting::RunCommand({"/usr/bin/python3", Validator, Counties()}, true);
        return std::to_string(result.status) + result.output;
    }
    // A connection to the counties' file and its database object.
    Core::Ptr<SpatialRemoteConnectionImpl> CountiesConnection(Core::Ptr<SpatialRemoteDatabaseImpl>& db) {
        db = Core::MakeObject<SpatialRemoteDatabaseImpl>(
            "remote", DatabaseTesting::SecureText("Server=" + s_server->Address() + ";Database=counties"), false,
            &CreateClient);
        Core::Ptr<Platform::Interfaces::IAsyncTask> refreshed;
        EXPECT_TRUE(db->_abi_RefreshAsync(refreshed.GetAddressOf(), nullptr));
        EXPECT_TRUE(DdaTests::Await(refreshed.GetRaw()).Ok());
        Core::Ptr<ZR::Interfaces::IConnection> made;
        EXPECT_TRUE(db->_abi_CreateConnection(made.GetAddressOf(), nullptr));
        return Core::Ptr<SpatialRemoteConnectionImpl>(dynamic_cast<SpatialRemoteConnectionImpl*>(made.GetRaw()));
    }
    // The table's layer object over the counties' file, its rows loaded.
    static Core::Ptr<RemoteDbLayerImpl> LoadedCounties(SpatialRemoteConnectionImpl& connection,
                                                       const std::string& name) {
        auto read = Core::MakeObject<RemoteDbLayerImpl>(
            DatabaseType::Geopackage, ZR::Data::Sql::TableDescriptor{name, "main", "geom", "fid"},
            ZR::Api::Services::DirectDatabaseAccessServices(connection.GetClient()), "counties");
        read->LoadRange(0, 1000);
        return read;
    }
    // The rows updated and inserted into the counties' table in one transaction through the
    // service; what failed, or empty.
    static std::string SaveCounties(SpatialRemoteDatabaseImpl& db, SpatialRemoteConnectionImpl& connection,
                                    const std::string& table, const std::vector<ShapeObjectImpl*>& updated,
                                    const std::vector<ShapeObjectImpl*>& inserted) {
        TransactionContext written = connection.QueueSpatialTransactionAsync(
            nullptr, ChildNamed(ChildNamed(db._abi_GetObject(0, nullptr), "main"), table), nullptr, Variant(), nullptr,
            [&](DbLayerBaseImpl* layer) {
                for (ShapeObjectImpl* shape : updated)
                    layer->Update(DbLayerBaseImpl::ShapePtr(shape));
                for (ShapeObjectImpl* shape : inserted)
                    layer->Insert(DbLayerBaseImpl::ShapePtr(shape));
            });
        EXPECT_TRUE(connection.ExecuteAsync().Wait());
        return ResultErrorText(written.Context->GetResult());
    }
    // GDAL's view of each row of the counties' table by its fid: fid, kind, parts, vertices,
    // area or length, validity, dimension, sums of heights and of measures.
    static std::map<std::int64_t, std::vector<std::string>> CountyKinds(const std::string& table) {
        const auto read =
            ZrTesting::RunCommand({"/usr/bin/python3", (ZrTesting::CaseFolder("Geopackage") / "gdal_peer.py").string(),
                                   "kinds", Counties(), table},
                                  true);
        EXPECT_EQ(read.status, 0) << read.output;
        std::map<std::int64_t, std::vector<std::string>> rows;
        std::istringstream lines(read.output);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');)
                fields.push_back(cell);
            rows[std::stoll(fields.at(0))] = fields;
        }
        return rows;
    }
    static inline std::unique_ptr<ZrTesting::TempFolder> s_folder;
    static inline std::unique_ptr<ZrTesting::DdaServer> s_server;
    Core::Ptr<SpatialRemoteDatabaseImpl> Db;
    Core::Ptr<SpatialRemoteConnectionImpl> Connection;
};

TEST_F(RemoteSpatial, SelectCountAndMetadataThroughTheRtree) {
    const Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::CrsFromEpsg(3794);
    const std::vector<Box> boxes{{{499990, 99990}, {500105, 100005}}};
    TransactionContext counted =
        Connection->QueueCountSpatialAsync(Table("parcels"), boxes, crs, ZR::Api::Data::Filter(), Variant(), nullptr);
    TransactionContext selected = Connection->QueueSelectSpatialAsync(
        Table("parcels"), boxes, crs, ZR::Api::Data::Filter(), 0, ZR::Data::Sql::NoLimit, Variant(), nullptr);
    Run();
    EXPECT_EQ(counted.Context->GetResult(), Variant(std::uint64_t(2))) << ResultErrorText(counted.Context->GetResult());
    auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer*>(selected.Context->GetResult().GetObject());
    ASSERT_NE(layer, nullptr) << ResultErrorText(selected.Context->GetResult());
    EXPECT_EQ(layer->GetShapeObjectCount(), 2);
    EXPECT_STREQ(layer->GetIdentifierName(), "fid");
    // The layer carries the table's system.
    ASSERT_NE(layer->GetSourceCrs(), nullptr);
    EXPECT_EQ(layer->GetSourceCrs()->GetSrsId(), 3794);
    const std::string sent = Bodies();
    // The R-tree of the table's own geometry column, the select named "Result".
    EXPECT_NE(sent.find("rtree_parcels_geom"), std::string::npos) << sent;
    EXPECT_NE(sent.find("CountIntersectResult"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\"Result\""), std::string::npos) << sent;

    Platform::Threading::AsyncTask task = Connection->GetSpatialTableMetadataAsync(Table("parcels"));
    ASSERT_TRUE(task.Wait());
    auto* metadata = dynamic_cast<ZR::Interfaces::IShapeLayerMetadata*>(task.GetResult().GetObject());
    ASSERT_NE(metadata, nullptr) << ResultErrorText(task.GetResult());
    EXPECT_EQ(metadata->GetFeatureCount(), 3);
    EXPECT_EQ(metadata->GetCrs()->GetSrsId(), 3794);
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> extent;
    ASSERT_TRUE(metadata->GetExtent(extent.GetAddressOf()));
    EXPECT_EQ(extent->GetBox()->min.x, 500000);
    EXPECT_EQ(extent->GetBox()->max.y, 100310);

    // The layer's own statements: a page of the table, the SRID, offset and count of an R-tree load.
    auto direct = Layer();
    Bodies();
    direct->LoadRange(1, 1);
    EXPECT_EQ(direct->GetShapeLayer()->GetShapeObjectCount(), 1);
    EXPECT_NE(Bodies().find("SELECT * FROM \\\"parcels\\\" LIMIT 1 OFFSET 1;"), std::string::npos);
    auto probe = Parcels();
    ShapeObjectImpl* wide = Add(*probe, Square(499000, 99000, 2000), 0, "");
    direct->GetShapeLayer()->ClearShapeObjects();
    direct->LoadIntersects(DbLayerBaseImpl::ShapePtr(wide), 3794, 1, 1, ZR::Api::Data::Filter());
    EXPECT_EQ(direct->GetShapeLayer()->GetShapeObjectCount(), 1);
    EXPECT_NE(Bodies().find(" LIMIT 1 OFFSET 1"), std::string::npos);
    EXPECT_EQ(direct->CountIntersects("POLYGON EMPTY", 3794, ZR::Api::Data::Filter()), 0u);
    ZR_EXPECT_THROW_MESSAGE(direct->MaxId(), "Not implemented");
    ZR_EXPECT_THROW_MESSAGE(direct->Create(), "Not implemented");
}

// Zoned date-times of a GDAL GeoPackage read at their instants, as OGR reads them (they read
// as NULL before); one without a zone keeps the clock reading, a NULL stays NULL.
TEST_F(RemoteSpatial, DateTimesWithOffsetsReadAsOgrReadsThem) {
    const auto ogr = ZrTesting::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys, datetime\n"
         "from osgeo import gdal, ogr\n"
         "gdal.PushErrorHandler('CPLQuietErrorHandler')  # GDAL reads the offsets it wrote, with a warning\n"
         "ds = ogr.Open(sys.argv[1])\n"
         "for f in ds.GetLayer('moments'):\n"
         "    if not f.IsFieldSetAndNotNull('at'):\n"
         "        print('%d|' % f.GetFID()); continue\n"
         "    y, mo, d, h, mi, s, flag = f.GetFieldAsDateTime('at')\n"
         "    t = datetime.datetime(y, mo, d, h, mi, int(s), round((s - int(s)) * 1e6))\n"
         "    if flag > 1:\n"
         "        t = (t - datetime.timedelta(minutes=15 * (flag - 100))).isoformat(timespec='milliseconds') + 'Z'\n"
         "    else:\n"
         "        t = t.isoformat(timespec='milliseconds')\n"
         "    print('%d|%s' % (f.GetFID(), t))\n",
         *s_folder / "moments.gpkg"},
        true);
    ASSERT_EQ(ogr.status, 0) << ogr.output;

    const std::string text = "Server=" + s_server->Address() + ";Database=moments";
    auto database =
        Core::MakeObject<SpatialRemoteDatabaseImpl>("remote", DatabaseTesting::SecureText(text), false, &CreateClient);
    Core::Ptr<Platform::Interfaces::IAsyncTask> refresh;
    ASSERT_TRUE(database->_abi_RefreshAsync(refresh.GetAddressOf(), nullptr));
    ASSERT_TRUE(DdaTests::Await(refresh.GetRaw()).Ok());
    Core::Ptr<ZR::Interfaces::IConnection> made;
    ASSERT_TRUE(database->_abi_CreateConnection(made.GetAddressOf(), nullptr));
    auto* connection = dynamic_cast<SpatialRemoteConnectionImpl*>(made.GetRaw());
    ASSERT_NE(connection, nullptr);
    const IDatabaseObject* moments = ChildNamed(ChildNamed(database->_abi_GetObject(0, nullptr), "main"), "moments");
    ASSERT_NE(moments, nullptr);
    TransactionContext selected = connection->QueueSelectSpatialAsync(
        moments, {Box{{-1, -1}, {100, 100}}}, ZR::Spatial::Projection::CrsFromEpsg(3794), ZR::Api::Data::Filter(), 0,
        ZR::Data::Sql::NoLimit, Variant(), nullptr);
    ASSERT_TRUE(connection->ExecuteAsync().Wait());
    auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer*>(selected.Context->GetResult().GetObject());
    ASSERT_NE(layer, nullptr) << ResultErrorText(selected.Context->GetResult());
    std::string read;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
        Variant fid, at;
        layer->GetShapeObjectAt(i)->GetAttributeVariantByNameOrAlias("fid", &fid, nullptr);
        layer->GetShapeObjectAt(i)->GetAttributeVariantByNameOrAlias("at", &at, nullptr);
        read += std::to_string(fid.ToInt64()) + "|";
        if (at.GetType() == ValueType::DateTime)
            read += ZR::Spatial::Shape::DateTimeText(*at.GetDateTime(), false, 3);
        else if (at.GetType() != ValueType::Null)
            read += "not a date-time: " + at.ToString();
        read += "\n";
    }
    EXPECT_EQ(read, ogr.output);
    EXPECT_NE(ogr.output.find("1|2019-01-01T15:30:00.000Z\n"), std::string::npos) << ogr.output;
}

// A table read through the remote kind (not a layer): its date-time texts read at the
// instants Python's datetime gives them (a text without a zone as its clock reading, in
// UTC's fields), NULL as NULL; they read as NULL before.
TEST_F(RemoteSpatial, TableDateTimesReadAtPythonsInstants) {
    const auto python = ZrTesting::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys, sqlite3, datetime\n"
         "utc = datetime.timezone.utc\n"
         "for i, text in sqlite3.connect(sys.argv[1]).execute('SELECT id, at FROM stamps ORDER BY id'):\n"
         "    if text is None:\n"
         "        print('%d|' % i); continue\n"
         "    t = datetime.datetime.fromisoformat(text)\n"
         "    t = t.replace(tzinfo=utc) if t.tzinfo is None else t.astimezone(utc)\n"
         "    print('%d|%s' % (i, t.isoformat(timespec='milliseconds').replace('+00:00', 'Z')))\n",
         *s_folder / "moments.gpkg"},
        true);
    ASSERT_EQ(python.status, 0) << python.output;

    const std::string text = "Server=" + s_server->Address() + ";Database=moments";
    auto database =
        Core::MakeObject<SpatialRemoteDatabaseImpl>("remote", DatabaseTesting::SecureText(text), false, &CreateClient);
    Core::Ptr<Platform::Interfaces::IAsyncTask> refresh;
    ASSERT_TRUE(database->_abi_RefreshAsync(refresh.GetAddressOf(), nullptr));
    ASSERT_TRUE(DdaTests::Await(refresh.GetRaw()).Ok());
    Core::Ptr<ZR::Interfaces::IConnection> made;
    ASSERT_TRUE(database->_abi_CreateConnection(made.GetAddressOf(), nullptr));
    auto* connection = dynamic_cast<SpatialRemoteConnectionImpl*>(made.GetRaw());
    ASSERT_NE(connection, nullptr);
    const IDatabaseObject* stamps = ChildNamed(ChildNamed(database->_abi_GetObject(0, nullptr), "main"), "stamps");
    ASSERT_NE(stamps, nullptr);
    TransactionContext selected =
        connection->QueueSelectAsync(stamps, ZR::Api::Data::Filter(), 0, ZR::Data::Sql::NoLimit, Variant(), nullptr);
    ASSERT_TRUE(connection->ExecuteAsync().Wait());
    auto* table = dynamic_cast<Data::Interfaces::ITable*>(selected.Context->GetResult().GetObject());
    ASSERT_NE(table, nullptr) << ResultErrorText(selected.Context->GetResult());
    const Data::Table rows{Core::Ptr<Data::Interfaces::ITable>(table)};
    ASSERT_EQ(rows.GetRowCount(), 500);
    std::string read;
    for (std::int64_t i = 0; i < rows.GetRowCount(); ++i) {
        const Variant at = rows.GetRow(i).GetValue("at");
        read += std::to_string(rows.GetRow(i).GetValue("id").ToInt64()) + "|";
        if (at.GetType() == ValueType::DateTime)
            read += Data::DateTime(Core::Ptr<Data::Interfaces::IDateTime>(at.GetDateTime())).ToIso8601();
        else if (at.GetType() != ValueType::Null)
            read += "not a date-time: " + at.ToString();
        read += "\n";
    }
    EXPECT_EQ(read, python.output);
}

// Shapes inserted through the connection interface, without keys and without a system
// of their own: each R-tree row has its feature's key, the geometries carry the table's
// srs_id, and an empty blob stays an empty blob.
TEST_F(RemoteSpatial, InsertedRowsKeepTheirKeysSystemsAndEmptyBlobs) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    layer->SetName("blobs");
    layer->AddAttributeHeader("name", static_cast<std::int32_t>(ValueType::String), nullptr);
    layer->AddAttributeHeader("data", static_cast<std::int32_t>(ValueType::Array), nullptr);
    Data::ObjectList shapes;
    for (int i = 0; i < 3; ++i) {
        ShapeObjectImpl* shape = layer->AddShapeObjectFromWkt("POINT (" + std::to_string(500000 + i) + " 100000)");
        ASSERT_NE(shape, nullptr);
        Data::Array bytes;
        const unsigned char content[] = {0x01, 0x00, 0xFF};
        bytes.GetInterface()->Assign(content, 1, static_cast<std::uint64_t>(i));
        const Variant name = Variant::FromString("b" + std::to_string(i)), data(bytes.GetInterface());
        shape->SetAttributeValueByNameOrAlias("name", &name, nullptr);
        shape->SetAttributeValueByNameOrAlias("data", &data, nullptr);
        shapes.GetInterface()->Add(shape);
    }
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::Ptr<Core::IErrorCode> error;
    Connection->_abi_QueueInsertSpatialRowsAsync(Table("blobs"), shapes.GetInterface().GetRaw(), task.GetAddressOf(),
                                                 error.GetAddressOf());
    ASSERT_TRUE(error.IsEmpty()) << error->GetMessage();
    Run();
    const DdaTests::Outcome outcome = DdaTests::Await(task.GetRaw());
    ASSERT_TRUE(outcome.Ok()) << outcome.Error;
    EXPECT_EQ(ZrTesting::RunCommand({"sqlite3", File(),
                                     "SELECT fid, typeof(data), hex(data), hex(substr(geom, 5, 4)) FROM blobs "
                                     "ORDER BY fid; SELECT group_concat(id) FROM rtree_blobs_geom;"},
                                    true)
                  .output,
              "1|blob||D20E0000\n2|blob|01|D20E0000\n3|blob|0100|D20E0000\n1,2,3\n");
    EXPECT_EQ(Validate(), "0") << Validate();
}

TEST_F(RemoteSpatial, WritesKeepTheGeopackageValid) {
    auto shapes = Parcels();
    Add(*shapes, Square(500400, 100400, 20), 10, "new");
    ShapeObjectImpl* first = Add(*shapes, Square(500000, 100000, 10), 1, "a");
    TransactionContext written = Connection->QueueSpatialTransactionAsync(
        nullptr, Table("parcels"), nullptr, Variant(), nullptr, [&](DbLayerBaseImpl* layer) {
            layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
            layer->Insert(DbLayerBaseImpl::ShapePtr(shapes->GetShapeObjectAt(0)));
            layer->Delete(DbLayerBaseImpl::ShapePtr(first));
        });
    Run();
    ASSERT_EQ(ResultErrorText(written.Context->GetResult()), "");
    const std::string sent = Bodies();
    EXPECT_NE(sent.find("INSERT OR REPLACE INTO \\\"rtree_parcels_geom\\\" VALUES(10, 500400, 500420, 100400, 100420)"),
              std::string::npos)
        << sent;
    EXPECT_NE(sent.find("UPDATE gpkg_contents SET min_x = 500000, min_y = 100000, max_x = 500420, max_y = 100420 "
                        "WHERE table_name = 'parcels';"),
              std::string::npos)
        << sent;
    EXPECT_NE(sent.find("BEGIN TRANSACTION;"), std::string::npos) << sent;
    std::string info = OgrInfo();
    EXPECT_NE(info.find("Feature Count: 3"), std::string::npos) << info;
    EXPECT_NE(info.find("Extent: (500000.000000, 100000.000000) - (500420.000000, 100420.000000)"), std::string::npos)
        << info;
    EXPECT_EQ(Validate(), "0") << Validate();
    EXPECT_EQ(ZrTesting::RunCommand({"sqlite3", File(), "SELECT id FROM rtree_parcels_geom ORDER BY id;"}, true).output,
              "2\n3\n10\n");

    // A batch that fails part way (a key that exists) leaves the table as it was, and is
    // not sent again.
    ShapeObjectImpl* again = Add(*shapes, Square(500500, 100500, 5), 10, "again");
    TransactionContext failed = Connection->QueueSpatialTransactionAsync(
        nullptr, Table("parcels"), nullptr, Variant(), nullptr, [&](DbLayerBaseImpl* layer) {
            layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
            layer->Insert(DbLayerBaseImpl::ShapePtr(first));
            layer->Insert(DbLayerBaseImpl::ShapePtr(again));
        });
    Run();
    EXPECT_NE(ResultErrorText(failed.Context->GetResult()), "");
    info = OgrInfo();
    EXPECT_NE(info.find("Feature Count: 3"), std::string::npos) << info;
    auto direct = Layer();
    direct->Insert(DbLayerBaseImpl::ShapePtr(again));
    EXPECT_THROW(direct->Execute(), std::exception);
    EXPECT_TRUE(direct->GetPending().empty());
    Bodies();
    direct->Execute();
    // Nothing is sent again: the request is empty.
    EXPECT_EQ(Bodies(), "[]\n");

    // Drop takes the table out of the catalogue as well: the file stays a valid GeoPackage.
    TransactionContext dropped = Connection->QueueSpatialTransactionAsync(
        nullptr, Table("parcels"), nullptr, Variant(), nullptr, [](DbLayerBaseImpl* layer) { layer->Drop(); });
    Run();
    ASSERT_EQ(ResultErrorText(dropped.Context->GetResult()), "");
    EXPECT_EQ(Validate(), "0") << Validate();
    EXPECT_EQ(ZrTesting::RunCommand({"sqlite3", File(),
                                     "SELECT count(*) FROM sqlite_master WHERE name LIKE '%parcels%';"
                                     "SELECT count(*) FROM gpkg_geometry_columns WHERE table_name = 'parcels';"},
                                    true)
                  .output,
              "0\n0\n");
}

// nc's counties in tables of every kind of srs_id: their rows load, each with its geometry; a
// county moved and renamed and a new one,
// written from shapes in the table's own system (none for -1, 0 and the custom row, which have
// no EPSG code), go into blobs of the table's srs_id.
TEST_F(RemoteSpatial, WrittenRowsCarryTheTablesSrsId) {
    const std::string file = *s_folder / "counties.gpkg";
    const auto srsIds = [&](const std::string& table) {
        const auto read =
            ZrTesting::RunCommand({"/usr/bin/python3", (ZrTesting::CaseFolder("Geopackage") / "gdal_peer.py").string(),
                                   "srs-ids", file, table},
                                  true);
        EXPECT_EQ(read.status, 0) << read.output;
        return read.output;
    };
    Core::Ptr<SpatialRemoteDatabaseImpl> db;
    Core::Ptr<SpatialRemoteConnectionImpl> connection = CountiesConnection(db);
    ASSERT_FALSE(connection.IsEmpty());
    for (const auto& [name, srs] : CountyTables) {
        SCOPED_TRACE(name);
        ASSERT_EQ(srsIds(name), "srs\t" + srs + "\t" + srs + "\t" + srs + ":100\n");
        const IDatabaseObject* table = ChildNamed(ChildNamed(db->_abi_GetObject(0, nullptr), "main"), name);
        ASSERT_NE(table, nullptr);
        // Its rows read through the table's layer object, a system or none.
        auto read = LoadedCounties(*connection, name);
        ShapeLayerImpl* rows = ZR::Spatial::Shape::AsMemoryLayer(read->GetShapeLayer().GetRaw());
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->GetShapeObjectCount(), 100);
        for (std::int32_t i = 0; i < 100; ++i)
            EXPECT_FALSE(rows->GetShapeObjectAt(static_cast<std::uint64_t>(i))->Parts.empty()) << i;
        auto shapes = ZR::Spatial::Shape::impl::CreateShapeLayer(6);
        shapes->SetName(name.c_str());
        if (srs == "4267")
            shapes->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(4267).GetRaw());
        shapes->AddAttributeHeader("fid", static_cast<std::int32_t>(ValueType::Int64), nullptr);
        shapes->AddAttributeHeader("NAME", static_cast<std::int32_t>(ValueType::String), nullptr);
        shapes->SetIdentifierName("fid");
        ShapeObjectImpl* moved =
            shapes->AddShapeObjectFromWkt("MULTIPOLYGON (((-81.47 36.23, -81.54 36.27, -81.56 36.27, -81.47 36.23)))");
        ShapeObjectImpl* fresh =
            shapes->AddShapeObjectFromWkt("MULTIPOLYGON (((-80 35, -80 35.01, -79.99 35.01, -80 35)))");
        ASSERT_TRUE(moved != nullptr && fresh != nullptr);
        const Variant one(std::int64_t{1}), renamed = Variant::FromString("Renamed"),
                                            added = Variant::FromString("New");
        moved->SetAttributeValueByNameOrAlias("fid", &one, nullptr);
        moved->SetAttributeValueByNameOrAlias("NAME", &renamed, nullptr);
        fresh->SetAttributeValueByNameOrAlias("NAME", &added, nullptr);
        TransactionContext written = connection->QueueSpatialTransactionAsync(
            nullptr, table, nullptr, Variant(), nullptr, [&](DbLayerBaseImpl* layer) {
                layer->SetInsertShapesCrs(Core::Ptr<ZR::Interfaces::ICrs>(shapes->GetSourceCrs()));
                layer->Update(DbLayerBaseImpl::ShapePtr(moved));
                layer->Insert(DbLayerBaseImpl::ShapePtr(fresh));
            });
        ASSERT_TRUE(connection->ExecuteAsync().Wait());
        ASSERT_EQ(ResultErrorText(written.Context->GetResult()), "");
        EXPECT_EQ(srsIds(name), "srs\t" + srs + "\t" + srs + "\t" + srs + ":101\n");
        EXPECT_EQ(
            ZrTesting::RunCommand({"sqlite3", file, "SELECT NAME FROM \"" + name + "\" WHERE fid = 1;"}, true).output,
            "Renamed\n");
    }
    // The rows written into the MULTIPOLYGON column are MULTIPOLYGON too (Req 32).
    EXPECT_EQ(ValidateCounties(), "0") << ValidateCounties();
}

// nc's counties in columns of three declared kinds: a row written into a MULTIPOLYGON column
// is MULTIPOLYGON also with one part; in a GEOMETRY column each row keeps its kind as stored;
// a shape of several parts is refused for a POLYGON column by its row, table and column. What
// GDAL reads of every row the save did not refuse (kind, parts, area, validity by GEOS) is as
// before, and GDAL's validator passes the file.
TEST_F(RemoteSpatial, WrittenRowsTakeTheKindTheirColumnDeclares) {
    const auto rows = [&](const std::string& table) {
        const auto read = ZrTesting::RunCommand(
            {"/usr/bin/python3", "-c",
             "import sys\n"
             "from osgeo import ogr\n"
             "ds = ogr.Open(sys.argv[1])\n"
             "layer = ds.GetLayerByName(sys.argv[2])\n"
             "print(ogr.GeometryTypeToName(layer.GetGeomType()))\n"
             "for f in layer:\n"
             "    g = f.GetGeometryRef()\n"
             "    print(f.GetFID(), g.GetGeometryName(), g.GetGeometryCount(), '%.12g' % g.GetArea(), g.IsValid())\n",
             Counties(), table},
            true);
        EXPECT_EQ(read.status, 0) << read.output;
        return read.output;
    };
    const auto names = [&](const std::string& table) {
        return ZrTesting::RunCommand({"sqlite3", Counties(),
                                      "SELECT fid, NAME FROM \"" + table +
                                          "\" WHERE NAME LIKE 'Renamed%' OR NAME = 'New' "
                                          "ORDER BY fid;"},
                                     true)
            .output;
    };
    Core::Ptr<SpatialRemoteDatabaseImpl> db;
    Core::Ptr<SpatialRemoteConnectionImpl> connection = CountiesConnection(db);
    ASSERT_FALSE(connection.IsEmpty());
    const auto save = [&](const std::string& table, const std::vector<ShapeObjectImpl*>& updated,
                          const std::vector<ShapeObjectImpl*>& inserted) {
        return SaveCounties(*db, *connection, table, updated, inserted);
    };
    const auto rename = [](ShapeObjectImpl& shape, const std::string& name) {
        const Variant text = Variant::FromString(name);
        shape.SetAttributeValueByNameOrAlias("NAME", &text, nullptr);
    };
    const auto key = [](ShapeObjectImpl& shape, std::int64_t fid) {
        const Variant id(fid);
        shape.SetAttributeValueByNameOrAlias("fid", &id, nullptr);
    };
    const std::string triangle = "MULTIPOLYGON (((-80 35, -80 35.01, -79.99 35.01, -80 35)))";
    for (const auto& [table, kind] :
         std::vector<std::pair<std::string, std::string>>{{"nc_multi", "MULTIPOLYGON"}, {"nc_generic", "POLYGON"}}) {
        SCOPED_TRACE(table);
        const std::string before = rows(table);
        auto read = LoadedCounties(*connection, table);
        ShapeLayerImpl* loaded = ZR::Spatial::Shape::AsMemoryLayer(read->GetShapeLayer().GetRaw());
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->GetShapeObjectCount(), 100);
        // A row of one part and one of several, renamed; a new row of one part.
        ShapeObjectImpl *single = nullptr, *several = nullptr;
        for (std::uint64_t i = 0; i < 100; ++i) {
            ShapeObjectImpl* shape = loaded->GetShapeObjectAt(i);
            ShapeObjectImpl*& slot = shape->IsMulti() ? several : single;
            if (slot == nullptr)
                slot = shape;
        }
        ASSERT_TRUE(single != nullptr && several != nullptr);
        rename(*single, "Renamed one");
        rename(*several, "Renamed several");
        ShapeObjectImpl* fresh = loaded->AddShapeObjectFromWkt(triangle);
        ASSERT_NE(fresh, nullptr);
        rename(*fresh, "New");
        key(*fresh, 101);
        ASSERT_EQ(save(table, {single, several}, {fresh}), "");
        const std::string after = rows(table);
        EXPECT_EQ(after.substr(0, before.size()), before);
        EXPECT_EQ(after.substr(before.size()), "101 " + kind + " 1 5e-05 True\n");
        EXPECT_EQ(names(table), std::to_string(single->GetIdentifierValue().ToInt64()) + "|Renamed one\n" +
                                    std::to_string(several->GetIdentifierValue().ToInt64()) + "|Renamed several\n" +
                                    "101|New\n");
    }

    // The POLYGON column: a row given two parts and a new row of two parts are refused, the
    // renamed row of one part is written.
    const std::string before = rows("nc_single");
    auto read = LoadedCounties(*connection, "nc_single");
    ShapeLayerImpl* loaded = ZR::Spatial::Shape::AsMemoryLayer(read->GetShapeLayer().GetRaw());
    ASSERT_NE(loaded, nullptr);
    ASSERT_GT(loaded->GetShapeObjectCount(), 100);
    const std::string two = "MULTIPOLYGON (((-80 35, -80 35.01, -79.99 35.01, -80 35)), "
                            "((-79 35, -79 35.01, -78.99 35.01, -79 35)))";
    ShapeObjectImpl* widened = loaded->AddShapeObjectFromWkt(two);
    ShapeObjectImpl* added = loaded->AddShapeObjectFromWkt(two);
    ASSERT_TRUE(widened != nullptr && added != nullptr);
    key(*widened, 1);
    key(*added, 999);
    rename(*widened, "Renamed two parts");
    rename(*added, "New");
    ShapeObjectImpl* kept = loaded->GetShapeObjectAt(std::uint64_t{1});
    rename(*kept, "Renamed one");
    const std::string refusal =
        " cannot be written: the geometry column is POLYGON and the shape has several parts (table nc_single, column "
        "geom)";
    EXPECT_EQ(save("nc_single", {widened, kept}, {added}), "Row 1" + refusal + "; Row 999" + refusal);
    EXPECT_EQ(rows("nc_single"), before);
    EXPECT_EQ(names("nc_single"), std::to_string(kept->GetIdentifierValue().ToInt64()) + "|Renamed one\n");
    EXPECT_EQ(ValidateCounties(), "0") << ValidateCounties();
}

// Real layers in GEOMETRY columns, each row in its stored kind: a multi kind of one part (most
// rows), the single kind, several parts, no geometry; nc's counties of nc.gpkg, their
// boundaries and the world's countries of spData's world.gpkg. Of each kind a row renamed and
// one moved, a row's geometry taken away, new rows of one part, of two and without geometry,
// saved through the service: GDAL reads every row in its stored kind with its parts and
// vertices, the moved ones valid with their size barely changed and every other as before, the
// new ones in their own kind, no R-tree row for a row without geometry; GDAL's validator passes
// the file.
TEST_F(RemoteSpatial, AColumnOfEveryKindKeepsEachRowsOwnKind) {
    const auto kinds = [](const std::string& table) { return CountyKinds(table); };
    const auto sqlite = [&](const std::string& sql) {
        return ZrTesting::RunCommand({"sqlite3", Counties(), sql}, true).output;
    };
    Core::Ptr<SpatialRemoteDatabaseImpl> db;
    Core::Ptr<SpatialRemoteConnectionImpl> connection = CountiesConnection(db);
    ASSERT_FALSE(connection.IsEmpty());
    struct Case {
        std::string Table, Name;
        bool Lines;
        std::size_t Rows;
    };
    for (const Case& line : {Case{"nc_own", "NAME", false, 100}, Case{"nc_own_lines", "NAME", true, 100},
                             Case{"world_own", "name_long", false, 177}, Case{"storms_own", "Track", true, 71}}) {
        const std::string& table = line.Table;
        SCOPED_TRACE(table);
        const auto before = kinds(table);
        ASSERT_EQ(before.size(), line.Rows);
        // The first rows of each stored kind: a multi kind of one part, the single kind,
        // several parts, none.
        std::map<std::string, std::vector<std::int64_t>> of;
        for (const auto& [fid, fields] : before)
            of[fields[1] == "NULL"                ? "none"
               : fields.at(2) != "1"              ? "several"
               : fields[1].rfind("MULTI", 0) == 0 ? "one multi"
                                                  : "single"]
                .push_back(fid);
        // (The storm tracks have no row of several parts.)
        for (const char* kind : {"one multi", "single"})
            ASSERT_GE(of[kind].size(), 2u) << kind;
        ASSERT_EQ(of["one multi"].size() + of["single"].size() + of["several"].size() + of["none"].size(), line.Rows);
        ASSERT_EQ(of["none"].size(), 1u);
        of["several"].resize(std::max<std::size_t>(of["several"].size(), 2), -1);
        const std::vector<std::int64_t> renamed = {of["one multi"][0], of["single"][1], of["several"][1],
                                                   of["none"][0]},
                                        moved = {of["one multi"][1], of["single"][0], of["several"][0]};
        const std::int64_t cleared = of["one multi"].at(2);

        auto read = LoadedCounties(*connection, table);
        ShapeLayerImpl* loaded = ZR::Spatial::Shape::AsMemoryLayer(read->GetShapeLayer().GetRaw());
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->GetShapeObjectCount(), static_cast<std::int32_t>(line.Rows));
        const auto row = [&](std::int64_t fid) {
            for (std::uint64_t i = 0; i < line.Rows; ++i)
                if (loaded->GetShapeObjectAt(i)->GetIdentifierValue().ToInt64() == fid)
                    return loaded->GetShapeObjectAt(i);
            return static_cast<ShapeObjectImpl*>(nullptr);
        };
        std::vector<ShapeObjectImpl*> updated;
        for (std::int64_t fid : renamed) {
            if (fid < 0)
                continue;
            ShapeObjectImpl* shape = row(fid);
            ASSERT_NE(shape, nullptr) << fid;
            const Variant text = Variant::FromString("Renamed " + std::to_string(fid));
            shape->SetAttributeValueByNameOrAlias(line.Name.c_str(), &text, nullptr);
            updated.push_back(shape);
        }
        for (std::int64_t fid : moved) {
            if (fid < 0)
                continue;
            ShapeObjectImpl* shape = row(fid);
            ASSERT_NE(shape, nullptr) << fid;
            shape->Parts.at(0).Points.at(1).x += 1e-4;
            shape->UpdateBoundingBox();
            updated.push_back(shape);
        }
        // A row whose geometry is taken away.
        ShapeObjectImpl* emptied = row(cleared);
        ASSERT_NE(emptied, nullptr);
        emptied->Parts.clear();
        emptied->UpdateBoundingBox();
        updated.push_back(emptied);
        // New rows of one part, of two, and without geometry.
        const std::vector<std::string> added =
            line.Lines ? std::vector<std::string>{"LINESTRING (-80 35, -80 35.01, -79.99 35.01)",
                                                  "MULTILINESTRING ((-80 35, -80 35.01), (-79 35, -79 35.01))", ""}
                       : std::vector<std::string>{"POLYGON ((-80 35, -80 35.01, -79.99 35.01, -80 35))",
                                                  "MULTIPOLYGON (((-80 35, -80 35.01, -79.99 35.01, -80 35)), "
                                                  "((-79 35, -79 35.01, -78.99 35.01, -79 35)))",
                                                  ""};
        std::vector<ShapeObjectImpl*> inserted;
        for (std::size_t i = 0; i < added.size(); ++i) {
            ShapeObjectImpl* fresh =
                added[i].empty() ? loaded->AddNewShapeObject() : loaded->AddShapeObjectFromWkt(added[i]);
            ASSERT_NE(fresh, nullptr) << added[i];
            const Variant id(static_cast<std::int64_t>(1000 + i)), text = Variant::FromString("New");
            fresh->SetAttributeValueByNameOrAlias("fid", &id, nullptr);
            fresh->SetAttributeValueByNameOrAlias(line.Name.c_str(), &text, nullptr);
            inserted.push_back(fresh);
        }
        // What the service answered for each statement that failed.
        ASSERT_EQ(SaveCounties(*db, *connection, table, updated, inserted), "")
            << ZrTesting::RunCommand({"sqlite3", *s_folder / "last-batch.sqlite",
                                      "SELECT \"Index\", Error FROM __RESULTSTATUS WHERE Succeeded = 0;"},
                                     true)
                   .output;

        const auto after = kinds(table);
        ASSERT_EQ(after.size(), line.Rows + 3);
        for (const auto& [fid, fields] : before) {
            SCOPED_TRACE(fid);
            const std::vector<std::string>& now = after.at(fid);
            if (fid == cleared) {
                EXPECT_EQ(now, (std::vector<std::string>{std::to_string(fid), "NULL"}));
                continue;
            }
            if (std::find(moved.begin(), moved.end(), fid) == moved.end()) {
                EXPECT_EQ(now, fields);
                continue;
            }
            // Kind, parts, vertices, dimension, heights and measures as stored, valid, the size
            // barely changed.
            ASSERT_EQ(now.size(), 9u);
            std::vector<std::string> kept = now, stored = fields;
            kept.erase(kept.begin() + 4);
            stored.erase(stored.begin() + 4);
            EXPECT_EQ(kept, stored);
            EXPECT_NE(now[4], fields[4]);
            EXPECT_LT(std::abs(std::stod(now[4]) - std::stod(fields[4])), 1e-3 * std::stod(fields[4]));
            EXPECT_EQ(now[5], "True");
        }
        const std::string single = line.Lines ? "LINESTRING" : "POLYGON";
        ASSERT_EQ(after.at(1000).size(), 9u);
        ASSERT_EQ(after.at(1001).size(), 9u);
        EXPECT_EQ(after.at(1000)[1] + " " + after.at(1000)[2], single + " 1");
        EXPECT_EQ(after.at(1001)[1] + " " + after.at(1001)[2], "MULTI" + single + " 2");
        EXPECT_EQ(after.at(1002), (std::vector<std::string>{"1002", "NULL"}));
        std::vector<std::int64_t> named = renamed;
        std::sort(named.begin(), named.end());
        std::string names;
        for (std::int64_t fid : named)
            if (fid >= 0)
                names += std::to_string(fid) + ":Renamed " + std::to_string(fid) + ",";
        EXPECT_EQ(sqlite("SELECT group_concat(fid || ':' || \"" + line.Name + "\", ',') FROM (SELECT * FROM \"" +
                         table + "\" WHERE \"" + line.Name + "\" LIKE 'Renamed%' OR \"" + line.Name +
                         "\" = 'New' ORDER BY fid);"),
                  names + "1000:New,1001:New,1002:New\n");
        // An R-tree row for each row with geometry, none for the others.
        EXPECT_EQ(sqlite("SELECT count(*) FROM \"" + table + "\" AS t LEFT JOIN \"rtree_" + table +
                         "_geom\" AS r ON r.id = t.fid WHERE (r.id IS NULL) <> (t.geom IS NULL);"),
                  "0\n");
        EXPECT_EQ(sqlite("SELECT count(*) FROM \"rtree_" + table + "_geom\";"), std::to_string(line.Rows) + "\n");
    }
    EXPECT_EQ(ValidateCounties(), "0") << ValidateCounties();
}

// sf's storm tracks with measures (LINESTRING M and MULTILINESTRING M of one part in a GEOMETRY
// column of m = 1), which the layer does not keep: renamed rows keep their stored
// geometry whole; a moved row and a new one, written without measures, would break the file
// and are refused by row, table and column. GDAL reads every geometry as before, and its
// validator passes the file.
TEST_F(RemoteSpatial, AColumnOfMeasuresKeepsItsRowsWhole) {
    Core::Ptr<SpatialRemoteDatabaseImpl> db;
    Core::Ptr<SpatialRemoteConnectionImpl> connection = CountiesConnection(db);
    ASSERT_FALSE(connection.IsEmpty());
    const auto before = CountyKinds("stormsm_own");
    ASSERT_EQ(before.size(), 71u);
    ASSERT_EQ(before.at(1)[1] + " " + before.at(1)[6] + " " + before.at(13)[1] + " " + before.at(13)[6],
              "MULTILINESTRING 3 LINESTRING 3");
    ASSERT_NE(before.at(1).at(8), "0");
    auto read = LoadedCounties(*connection, "stormsm_own");
    ShapeLayerImpl* loaded = ZR::Spatial::Shape::AsMemoryLayer(read->GetShapeLayer().GetRaw());
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetShapeObjectCount(), 71);
    const auto row = [&](std::int64_t fid) {
        for (std::uint64_t i = 0; i < 71; ++i)
            if (loaded->GetShapeObjectAt(i)->GetIdentifierValue().ToInt64() == fid)
                return loaded->GetShapeObjectAt(i);
        return static_cast<ShapeObjectImpl*>(nullptr);
    };
    ShapeObjectImpl *multi = row(1), *single = row(13), *moved = row(2);
    ASSERT_TRUE(multi != nullptr && single != nullptr && moved != nullptr);
    std::vector<ShapeObjectImpl*> renamed = {multi, single};
    for (ShapeObjectImpl* shape : renamed) {
        const Variant text = Variant::FromString("Renamed");
        shape->SetAttributeValueByNameOrAlias("Track", &text, nullptr);
    }
    // An edit of attributes alone, as the editor saves it.
    TransactionContext written = connection->QueueSpatialTransactionAsync(
        nullptr, ChildNamed(ChildNamed(db->_abi_GetObject(0, nullptr), "main"), "stormsm_own"), nullptr, Variant(),
        nullptr, [&](DbLayerBaseImpl* layer) {
            layer->SetUpdatesGeometry(false);
            for (ShapeObjectImpl* shape : renamed)
                layer->Update(DbLayerBaseImpl::ShapePtr(shape));
        });
    ASSERT_TRUE(connection->ExecuteAsync().Wait());
    ASSERT_EQ(ResultErrorText(written.Context->GetResult()), "");
    EXPECT_EQ(CountyKinds("stormsm_own"), before);
    EXPECT_EQ(
        ZrTesting::RunCommand(
            {"sqlite3", Counties(), "SELECT group_concat(fid, ',') FROM stormsm_own WHERE Track = 'Renamed';"}, true)
            .output,
        "1,13\n");

    moved->Parts.at(0).Points.at(1).x += 1e-4;
    moved->UpdateBoundingBox();
    ShapeObjectImpl* fresh = loaded->AddShapeObjectFromWkt("LINESTRING (-80 35, -80 35.01, -79.99 35.01)");
    ASSERT_NE(fresh, nullptr);
    const Variant key(std::int64_t{1000});
    fresh->SetAttributeValueByNameOrAlias("fid", &key, nullptr);
    const std::string refusal = " cannot be written: the geometry column holds measures (M), which the layer does not "
                                "keep (table stormsm_own, column geom)";
    EXPECT_EQ(SaveCounties(*db, *connection, "stormsm_own", {moved}, {fresh}),
              "Row 2" + refusal + "; Row 1000" + refusal);
    EXPECT_EQ(CountyKinds("stormsm_own"), before);
    EXPECT_EQ(ValidateCounties(), "0") << ValidateCounties();
}

// Statements of the server kinds, queued without the service: SQL Server writes carry
// the table's SRID, a PostgreSQL delete is the row deletion alone, and the kinds
// without a dialect are refused.
TEST(RemoteDbLayer, ServerKindsQueueTheirDialectsStatements) {
    ZR::Database::Spatial::RegisterSpatialDialects();
    const ZR::Api::Services::DirectDatabaseAccessServices none{ZR::Database::impl::RemoteConnectionImpl::Client()};
    const ZR::Data::Sql::TableDescriptor table{"parcels", "dbo", "geom", "fid"};
    auto shapes = Parcels();
    ShapeObjectImpl* shape = Add(*shapes, Square(500000, 100000, 10), 7, "a");
    auto server = Core::MakeObject<RemoteDbLayerImpl>(
        DatabaseType::MSSQL, Core::Ptr<ZR::Interfaces::IShapeLayer>(shapes.GetRaw()), table, none, "db");
    server->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
    server->InsertMany({DbLayerBaseImpl::ShapePtr(shape)});
    ASSERT_EQ(server->GetPending().size(), 1u);
    EXPECT_NE(server->GetPending()[0].Query.find("',3794)"), std::string::npos) << server->GetPending()[0].Query;
    server->CreateIndex("name");
    EXPECT_EQ(server->GetPending().size(), 2u) << "indexes are queued";

    auto postgres = Core::MakeObject<RemoteDbLayerImpl>(
        DatabaseType::Postgres, Core::Ptr<ZR::Interfaces::IShapeLayer>(shapes.GetRaw()), table, none, "db");
    postgres->Delete(DbLayerBaseImpl::ShapePtr(shape));
    ASSERT_EQ(postgres->GetPending().size(), 1u);
    EXPECT_EQ(postgres->GetPending()[0].Query.rfind("DELETE FROM", 0), 0u);
    EXPECT_EQ(postgres->GetPending()[0].ResultName, "");

    for (DatabaseType refused : {DatabaseType::Unknown, DatabaseType::DDA})
        EXPECT_EQ(ZrTesting::ErrorOf([&] {
                      Core::MakeObject<RemoteDbLayerImpl>(
                          refused, Core::Ptr<ZR::Interfaces::IShapeLayer>(shapes.GetRaw()), table, none, "db");
                  }),
                  "Database type is not supported!");
}

} // namespace
