// GeoPackages exchanged with GDAL: files GDAL writes load here with the same values,
// files written here pass GDAL's validator, read back in GDAL and keep their R-tree
// current when GDAL edits them.
#include "GeopackageTestSupport.h"

#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageBackend.h>

#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RealData.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <charconv>
#include <sstream>

using namespace GeopackageTesting;

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator && separator != '\n')
        parts.emplace_back();
    return parts;
}

double Number(const std::string& text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::vector<std::string> Points(const ShapeObjectImpl& shape, bool z) {
    std::vector<std::string> points;
    char buffer[128];
    for (const ShapePart& part : shape.Parts)
        for (const auto& point : part.Points) {
            if (z)
                std::snprintf(buffer, sizeof buffer, "%.17g %.17g %.17g", point.x, point.y, point.z);
            else
                std::snprintf(buffer, sizeof buffer, "%.17g %.17g", point.x, point.y);
            points.emplace_back(buffer);
        }
    return points;
}

std::vector<std::string> PythonPoints(const std::string& text) {
    std::vector<std::string> points;
    char buffer[128];
    for (const std::string& point : Split(text, ';')) {
        if (point.empty())
            continue;
        const auto numbers = Split(point, ' ');
        if (numbers.size() == 3)
            std::snprintf(buffer, sizeof buffer, "%.17g %.17g %.17g", Number(numbers[0]), Number(numbers[1]),
                          Number(numbers[2]));
        else
            std::snprintf(buffer, sizeof buffer, "%.17g %.17g", Number(numbers[0]), Number(numbers[1]));
        points.emplace_back(buffer);
    }
    return points;
}

Core::Ptr<ZR::Interfaces::ICrs> Epsg(std::int32_t code) {
    Core::Ptr<ZR::Interfaces::IEpsg> epsg;
    ZRSpatialProjection_CreateDefaultEpsg(epsg.GetAddressOf());
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    epsg->CreateCrs(code, crs.GetAddressOf());
    return crs;
}

} // namespace

TEST(GeopackagePeer, FilesGdalWritesLoadWithTheSameValues) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "gdal.gpkg";
    ASSERT_EQ(RunDataScript("gdal_peer.py", {"write", path}).status, 0);
    struct Case {
        const char* Name;
        std::int32_t Type;
        bool Z;
    };
    const Case cases[] = {{"točke", 1, true},        {"lines", 2, false},      {"polygons", 3, false},
                          {"multipoints", 4, false}, {"multilines", 5, false}, {"multipolygons", 6, true}};
    auto io = ZR::Spatial::Shape::Backends::CreateGeopackageIO();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto layer = CreateShapeLayer(0);
        layer->SetName(c.Name);
        ASSERT_TRUE(io->Load(path, *layer));
        EXPECT_EQ(std::string(layer->GetName()), c.Name);
        EXPECT_EQ(layer->Information().GeometryType & 0xFF, c.Type);
        EXPECT_EQ((layer->Information().GeometryType & 0x1000) != 0, c.Z);
        ASSERT_NE(layer->GetSourceCrs(), nullptr);
        EXPECT_EQ(layer->GetSourceCrs()->GetSrsId(), 3794);
        EXPECT_EQ(std::string(layer->GetIdentifierName()), "fid");
        const auto lines = Split(RunDataScript("gdal_peer.py", {"dump", path, c.Name}).output, '\n');
        ASSERT_GE(lines.size(), 1u);
        const auto header = Split(lines[0], '\t');
        ASSERT_EQ(layer->GetShapeObjectCount(), std::stoi(header[1]));
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const auto columns = Split(lines[i], '\t');
            ASSERT_EQ(columns.size(), 3u) << lines[i];
            const auto fields = Split(columns[1], '|');
            ShapeObjectImpl* shape = layer->GetShapeObjectAt(static_cast<std::uint64_t>(i - 1));
            EXPECT_EQ(shape->GetAttributeValue("fid").Value.ToInt64(), std::stoll(columns[0]));
            EXPECT_EQ(shape->GetAttributeValue("big").Value.ToInt64(), std::stoll(fields[0]));
            EXPECT_EQ(shape->GetAttributeValue("small").Value.ToInt64(), std::stoll(fields[1]));
            EXPECT_EQ(shape->GetAttributeValue("value").Value.ToDouble(), Number(fields[2]));
            EXPECT_EQ(shape->GetAttributeValue("ime").Value.GetString(), fields[3]);
            EXPECT_EQ(shape->GetAttributeValue("day").Value.GetType(), ValueType::DateTime);
            EXPECT_EQ(shape->GetAttributeValue("stamp").Value.GetType(), ValueType::DateTime);
            EXPECT_EQ(Points(*shape, c.Z), PythonPoints(columns[2]));
        }
    }
}

TEST(GeopackagePeer, FilesWrittenHereValidateAndReadInGdal) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "ours.gpkg";
    auto layer = MakeParcels(200);
    layer->SetSourceCrs(Epsg(3794).GetRaw());
    // A shape without geometry is stored with a NULL geometry.
    layer->AddShapeObject(std::span<const ShapeLayerImpl::Point>());
    auto io = ZR::Spatial::Shape::Backends::CreateGeopackageIO();
    ASSERT_TRUE(io->Save(path, *layer));

    EXPECT_EQ(RunDataScript("gdal_peer.py", {"validate", path}).output, "valid\n");
    const auto lines = Split(RunDataScript("gdal_peer.py", {"dump", path, "parcels"}).output, '\n');
    ASSERT_EQ(lines.size(), 202u);
    const auto header = Split(lines[0], '\t');
    EXPECT_EQ(header[1], "201");
    const auto extent = layer->GetExtent();
    EXPECT_NEAR(Number(header[2]), extent.min.x, 1e-6);
    EXPECT_NEAR(Number(header[3]), extent.max.x, 1e-6);
    EXPECT_NEAR(Number(header[4]), extent.min.y, 1e-6);
    EXPECT_NEAR(Number(header[5]), extent.max.y, 1e-6);
    EXPECT_EQ(header[6], "3794");
    EXPECT_EQ(header[7], "Polygon");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto columns = Split(lines[i], '\t');
        ShapeObjectImpl* shape = layer->GetShapeObjectAt(static_cast<std::uint64_t>(i - 1));
        const auto fields = Split(columns[1], '|');
        EXPECT_EQ(std::stoll(fields[0]), shape->GetAttributeValue("code").Value.ToInt64());
        EXPECT_EQ(fields[2] == "<null>" ? "" : fields[2], shape->GetAttributeValue("name").Value.GetString());
        EXPECT_EQ(Points(*shape, false), PythonPoints(columns[2]));
    }

    // GDAL's edits go through the R-tree triggers, which call our SQL functions in
    // GDAL and would call them here too.
    const auto rtree = Split(RunDataScript("gdal_peer.py", {"edit", path, "parcels"}).output, '\t');
    ASSERT_EQ(rtree.size(), 4u);
    EXPECT_EQ(rtree[1], "200");
    EXPECT_EQ(rtree[2], "0");
    EXPECT_EQ(rtree[3], "0\n");
}

// Table names in upper case and with quotes: the registrations and the R-tree carry the
// name exactly, so the file validates and GDAL finds the index.
TEST(GeopackagePeer, TableNamesAreKeptExactlyInTheIndexAndItsRegistration) {
    for (const std::string name : {"Roads", "Ro\"ads"}) {
        ZrTesting::TempFolder folder;
        const std::string path = folder / "names.gpkg";
        auto layer = MakeParcels(20);
        layer->SetName(name.c_str());
        layer->SetSourceCrs(Epsg(3794).GetRaw());
        auto io = ZR::Spatial::Shape::Backends::CreateGeopackageIO();
        ASSERT_TRUE(io->Save(path, *layer));
        EXPECT_EQ(RunDataScript("gdal_peer.py", {"validate", path}).output, "valid\n") << name;
        const auto index = ZrTesting::RunCommand(
            {"ogrinfo", "-ro", "-q", path, "-sql", "SELECT HasSpatialIndex('" + name + "', 'geometry')"});
        EXPECT_NE(index.output.find("(Integer) = 1"), std::string::npos) << name << index.output;
        const auto lines = Split(RunDataScript("gdal_peer.py", {"dump", path, name}).output, '\n');
        ASSERT_GE(lines.size(), 1u) << name;
        EXPECT_EQ(Split(lines[0], '\t').at(1), "20") << name;
    }
}

// A file that cannot grow (the process's file size limit stands in for a full disk):
// the save fails with SQLite's own error, not with one of the roll-back after it, and
// the table saved before survives.
TEST(GeopackagePeer, AFullDiskFailsTheSaveWithSqlitesErrorAndKeepsTheOldContent) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "full.gpkg";
    auto io = ZR::Spatial::Shape::Backends::CreateGeopackageIO();
    auto first = MakeParcels(20);
    first->SetSourceCrs(Epsg(3794).GetRaw());
    ASSERT_TRUE(io->Save(path, *first));
    auto big = MakeParcels(20000, 11);
    big->SetName("big");
    big->SetSourceCrs(Epsg(3794).GetRaw());
    ZrTesting::LogCapture log;
    bool saved = true;
    {
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit limited = old;
        limited.rlim_cur = static_cast<rlim_t>(std::filesystem::file_size(path) + 64 * 1024);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        saved = io->Append(path, *big);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_FALSE(saved);
    std::string messages;
    for (const std::string& message : ZrTesting::LogCapture::Messages())
        messages += message + "\n";
    // SQLite names a write past the limit an I/O error (a full disk: "database or disk is full").
    EXPECT_NE(messages.find("Failed to insert new data from big! Rolling back... Error: [SQLite error: disk I/O"),
              std::string::npos)
        << messages;
    EXPECT_EQ(messages.find("no such savepoint"), std::string::npos) << messages;
    EXPECT_EQ(RunDataScript("gdal_peer.py", {"validate", path}).output, "valid\n");
    const auto lines = Split(RunDataScript("gdal_peer.py", {"dump", path, "parcels"}).output, '\n');
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(Split(lines[0], '\t').at(1), "20");
}

TEST(GeopackagePeer, AppendingToAGdalFileKeepsItsIndexAndTriggers) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "gdal.gpkg";
    ASSERT_EQ(RunDataScript("gdal_peer.py", {"write", path}).status, 0);
    auto io = ZR::Spatial::Shape::Backends::CreateGeopackageIO();
    auto layer = CreateShapeLayer(0);
    layer->SetName("polygons");
    ASSERT_TRUE(io->Load(path, *layer));
    layer->SetIdentifierName("");
    ASSERT_TRUE(layer->RemoveHeaderObject("fid").Success);
    ASSERT_TRUE(io->Append(path, *layer));
    const auto lines = Split(RunDataScript("gdal_peer.py", {"dump", path, "polygons"}).output, '\n');
    EXPECT_EQ(Split(lines.at(0), '\t').at(1), "4");
    EXPECT_EQ(RunDataScript("gdal_peer.py", {"validate", path}).output, "valid\n");
    const auto rtree = Split(RunDataScript("gdal_peer.py", {"edit", path, "polygons"}).output, '\t');
    ASSERT_EQ(rtree.size(), 4u);
    EXPECT_EQ(rtree[1], "4");
    EXPECT_EQ(rtree[2], "0");
    EXPECT_EQ(rtree[3], "0\n");
}

namespace {

// A shape of the kind appended to a table of the file as GDAL reads it: refused with `written`
// (a text that names its row), the table as it was; otherwise GDAL reads one more row, whose
// field `field` of gdal_peer.py's kinds is `written`.
void ExpectAppended(const std::string& path, const std::string& table, std::int32_t kind, const std::string& wkt,
                    const std::string& written, std::size_t field) {
    const auto before = Split(RunDataScript("gdal_peer.py", {"kinds", path, table}).output, '\n');
    auto layer = CreateShapeLayer(kind);
    layer->SetName(table.c_str());
    ASSERT_NE(layer->AddShapeObjectFromWkt(wkt), nullptr);
    auto io = Core::MakeObject<Gp::impl::GeopackageIOImpl>();
    const bool appended = io->Append(path, *layer);
    const auto after = Split(RunDataScript("gdal_peer.py", {"kinds", path, table}).output, '\n');
    if (written.rfind("Row ", 0) == 0) {
        EXPECT_FALSE(appended);
        EXPECT_EQ(io->SaveFailure(), written);
        EXPECT_EQ(after, before);
        return;
    }
    EXPECT_TRUE(appended) << io->SaveFailure();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(Split(after.back(), '\t').at(field), written);
}

} // namespace

// Shapes appended to the single and multi columns of a file GDAL wrote: a shape of several
// parts has no single form and is refused by its row, the file as it was; a one-part shape
// goes into a multi column in the multi form. GDAL reads each written row in its column's kind.
TEST(GeopackagePeer, AppendedShapesTakeTheKindTheirColumnDeclares) {
    struct Case {
        std::string Table, Wkt, Written; // GDAL's kind of the appended row, or the refusal
    };
    const std::string refused = "Row new cannot be written: the geometry column is ";
    const std::vector<Case> cases = {
        {"polygons", "MULTIPOLYGON (((0 0,4 0,4 4,0 0)),((10 10,14 10,14 14,10 10)))",
         refused + "POLYGON and the shape has several parts"},
        {"polygons", "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 3,3 3,3 2,2 2))", "POLYGON"},
        {"lines", "MULTILINESTRING ((0 0,1 1),(2 2,3 3))", refused + "LINESTRING and the shape has several parts"},
        {"lines", "LINESTRING (0 0,1 1)", "LINESTRING"},
        {"multilines", "LINESTRING (5 5,6 6)", "MULTILINESTRING"},
        {"multipoints", "POINT (1 1)", "MULTIPOINT"},
    };
    ZrTesting::TempFolder folder;
    const std::string path = folder / "gdal.gpkg";
    ASSERT_EQ(RunDataScript("gdal_peer.py", {"write", path}).status, 0);
    for (const Case& line : cases) {
        SCOPED_TRACE(line.Table + ": " + line.Wkt);
        ExpectAppended(path, line.Table,
                       line.Wkt.find("POINT") != std::string::npos  ? 1
                       : line.Wkt.find("LINE") != std::string::npos ? 2
                                                                    : 3,
                       line.Wkt, line.Written, 1);
    }
    EXPECT_EQ(RunDataScript("gdal_peer.py", {"validate", path}).output, "valid\n");
}

// A two-coordinate line appended to sf's storm tracks as GDAL wrote them with heights (z = 1)
// and with measures (m = 1): the column of heights takes it with three coordinates, the column
// of measures, which shapes do not keep, refuses it by its row, the file as it was. GDAL's
// validator passes both files.
TEST(GeopackagePeer, AppendedRowsKeepTheDimensionsTheirColumnDeclares) {
    struct Case {
        std::string Dimensions, Written; // GDAL's coordinate dimension of the appended row, or the refusal
    };
    const std::vector<Case> cases = {
        {"XYZ", "3"},
        {"XYM", "Row new cannot be written: the geometry column holds measures (M), which the layer does not keep"},
    };
    for (const Case& line : cases) {
        SCOPED_TRACE(line.Dimensions);
        ZrTesting::TempFolder folder;
        const std::string path = folder / "storms.gpkg";
        const auto made = ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", path,
                                                 ZrTesting::RealData("sf/shape/storms_xyzm_feature.shp").string(),
                                                 "-nln", "tracks", "-dim", line.Dimensions},
                                                true);
        ASSERT_EQ(made.status, 0) << made.output;
        ExpectAppended(path, "tracks", 2, "LINESTRING (-80 35,-79 36)", line.Written, 6);
        EXPECT_EQ(RunDataScript("gdal_peer.py", {"validate", path}).output, "valid\n");
    }
}

TEST(GeopackagePeer, ZAndMultiLayersAreDeclaredAsTheirShapesAre) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "z.gpkg";
    auto layer = CreateShapeLayer(0x3003); // polygons with Z and M flags
    layer->SetName("rings");
    ShapeObjectImpl* shape = layer->AddShapeObjectFromWkt(
        "MULTIPOLYGON Z (((0 0 1,4 0 1,4 4 1,0 0 1)),((10 10 2,14 10 2,14 14 2,10 10 2)))");
    ASSERT_NE(shape, nullptr);
    layer->AddShapeObjectFromWkt("POLYGON Z ((20 20 5,30 20 5,30 30 5,20 20 5))");
    auto io = ZR::Spatial::Shape::Backends::CreateGeopackageIO();
    ASSERT_TRUE(io->Save(path, *layer));
    EXPECT_EQ(RunDataScript("gdal_peer.py", {"validate", path}).output, "valid\n");
    const auto lines = Split(RunDataScript("gdal_peer.py", {"dump", path, "rings"}).output, '\n');
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Split(lines[0], '\t').at(7), "3D Multi Polygon");
    EXPECT_EQ(Split(lines[2], '\t').at(2), "20.0 20.0 5.0;30.0 20.0 5.0;30.0 30.0 5.0;20.0 20.0 5.0");
}

// nc.gpkg of Debian's r-cran-sf with one page of 1024 bytes overwritten: the load fails with
// SQLite's reason, the file's name and what was being read, where GDAL reports the same
// file as malformed.
TEST(GeopackagePeer, DamagedRealFilesNameTheFileAndWhatWasRead) {
    const std::string source = ZrTesting::RealData("sf/gpkg/nc.gpkg").string();
    struct Case {
        std::int32_t Page; // 1-based; the table of contents, the geometry columns, the table's root, its rows
        const char* What;
    };
    const Case cases[] = {
        {3, "cannot be read: its table of contents (gpkg_contents): database disk image is malformed"},
        {6, "reading [SELECT table_name, column_name, geometry_type_name"},
        {34, "reading [SELECT MAX(\"fid\") FROM \"nc.gpkg\";]"},
        {40, "cannot be read: the rows of table nc.gpkg: database disk image is malformed"},
        {100, "cannot be read: the rows of table nc.gpkg: database disk image is malformed"},
    };
    ASSERT_EQ(std::filesystem::file_size(source) % 1024, 0u);
    auto io = ZR::Spatial::Shape::Backends::CreateGeopackageIO();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Page);
        ZrTesting::TempFolder folder;
        const std::string path = folder / "nc.gpkg";
        std::filesystem::copy_file(source, path);
        {
            std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(static_cast<std::streamoff>(c.Page - 1) * 1024);
            const std::string page = "\x0d" + std::string(40, '\xff');
            file.write(page.data(), static_cast<std::streamsize>(page.size()));
        }
        const ZrTesting::CommandResult ogr = ZrTesting::RunCommand({"ogrinfo", "-ro", "-q", "-al", path}, true);
        EXPECT_NE(ogr.output.find("database disk image is malformed"), std::string::npos) << ogr.output;
        auto layer = CreateShapeLayer(0);
        layer->SetName("nc.gpkg");
        const std::string error = ZrTesting::ErrorOf([&] { io->Load(path, *layer); });
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.What), std::string::npos) << error;
        EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    }
    // One row's geometry cut short: GDAL cannot read it; the load fails naming the row.
    ZrTesting::TempFolder folder;
    const std::string path = folder / "nc.gpkg";
    std::filesystem::copy_file(source, path);
    const ZrTesting::CommandResult cut = ZrTesting::RunPython(R"(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for name in ("ST_IsEmpty", "ST_MinX", "ST_MaxX", "ST_MinY", "ST_MaxY"):
    db.create_function(name, 1, lambda g: 0)
blob = db.execute('SELECT geom FROM "nc.gpkg" WHERE fid = 7').fetchone()[0]
header = 8 + [0, 32, 48, 48, 64][(blob[3] >> 1) & 7]
db.execute('UPDATE "nc.gpkg" SET geom = ? WHERE fid = 7', (blob[:header + 40],))
db.commit()
)",
                                                              {path});
    ASSERT_EQ(cut.status, 0) << cut.output;
    const ZrTesting::CommandResult ogr =
        ZrTesting::RunCommand({"ogrinfo", "-ro", "-q", "-al", "-fid", "7", path}, true);
    EXPECT_NE(ogr.output.find("Unable to read geometry"), std::string::npos) << ogr.output;
    auto layer = CreateShapeLayer(0);
    layer->SetName("nc.gpkg");
    EXPECT_EQ(ZrTesting::ErrorOf([&] { io->Load(path, *layer); }),
              "Geopackage " + path +
                  " cannot be read: the rows of table nc.gpkg, row 7 of the query: WKB geometry is "
                  "truncated!");
}

// Row 7 of nc.gpkg (Debian's r-cran-sf) holding a geometry GDAL cannot read ("Unable to read
// geometry"): a number, a text, an empty blob, a WKB of type 0, an envelope kind GeoPackage does
// not define. Each fails the load naming the file, the table and the row, never a load of the row
// without its geometry. A blob flagged empty that holds its polygon loads it, as GDAL reads it.
TEST(GeopackagePeer, RowsWhoseGeometryCannotBeReadFailTheLoad) {
    const std::string source = ZrTesting::RealData("sf/gpkg/nc.gpkg").string();
    struct Case {
        const char* Value; // Python, of the row's blob `blob` and its header's length `header`
        const char* Reason;
    };
    const Case cases[] = {
        {"1.5", "its geometry is a number, not a GeoPackage geometry blob"},
        {"'POLYGON ((0 0, 1 0, 1 1, 0 0))'", "its geometry is a text, not a GeoPackage geometry blob"},
        {"b''", "its geometry is an empty blob, not a GeoPackage geometry blob"},
        {"blob[:header + 1] + bytes(4) + blob[header + 5:]",
         "its geometry's WKB cannot be read: no geometry type a shape layer holds"},
        {"blob[:3] + bytes([blob[3] & 0xF1 | 5 << 1]) + blob[4:]",
         "its geometry's header names envelope kind 5, which GeoPackage does not define"},
        {"blob[:3] + bytes([blob[3] | 0x10]) + blob[4:]", nullptr},
    };
    auto io = ZR::Spatial::Shape::Backends::CreateGeopackageIO();
    auto whole = CreateShapeLayer(0);
    whole->SetName("nc.gpkg");
    ASSERT_TRUE(io->Load(source, *whole));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        ZrTesting::TempFolder folder;
        const std::string path = folder / "nc.gpkg";
        std::filesystem::copy_file(source, path);
        const ZrTesting::CommandResult set = ZrTesting::RunPython(std::string(R"(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for name in ("ST_IsEmpty", "ST_MinX", "ST_MaxX", "ST_MinY", "ST_MaxY"):
    db.create_function(name, 1, lambda g: 0)
blob = db.execute('SELECT geom FROM "nc.gpkg" WHERE fid = 7').fetchone()[0]
header = 8 + [0, 32, 48, 48, 64][(blob[3] >> 1) & 7]
db.execute('UPDATE "nc.gpkg" SET geom = ? WHERE fid = 7', ()") + c.Value +
                                                                      R"(,))
db.commit()
)",
                                                                  {path});
        ASSERT_EQ(set.status, 0) << set.output;
        const ZrTesting::CommandResult ogr =
            ZrTesting::RunCommand({"ogrinfo", "-ro", "-q", "-al", "-fid", "7", path}, true);
        auto layer = CreateShapeLayer(0);
        layer->SetName("nc.gpkg");
        if (c.Reason == nullptr) {
            EXPECT_NE(ogr.output.find("MULTIPOLYGON ((("), std::string::npos) << ogr.output;
            ASSERT_TRUE(io->Load(path, *layer));
            ASSERT_EQ(layer->GetShapeObjectCount(), 100);
            EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{6})->Parts.size(),
                      whole->GetShapeObjectAt(std::uint64_t{6})->Parts.size());
            EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{6})->Parts.at(0).Points,
                      whole->GetShapeObjectAt(std::uint64_t{6})->Parts.at(0).Points);
            continue;
        }
        EXPECT_NE(ogr.output.find("Unable to read geometry"), std::string::npos) << ogr.output;
        EXPECT_EQ(ZrTesting::ErrorOf([&] { io->Load(path, *layer); }),
                  "Geopackage " + path + " cannot be read: the rows of table nc.gpkg, row 7 of the query: " + c.Reason);
    }
}
