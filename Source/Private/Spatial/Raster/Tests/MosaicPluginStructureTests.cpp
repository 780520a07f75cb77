/*
 * Tests how a tile pyramid is turned into a mosaic folder with shapefile indexes and property
 * files. The fixture writes a small real pyramid with WriteTilePyramid, and each test passes it to
 * CreateMosaicPluginStructure, which lays out the levels, and then to CreateMosaicShapeFile, which
 * adds the index and property files to that layout. Results are compared as exact text, as file
 * name sets, and through GDAL's Python bindings and ogrinfo, so the output is also read by an
 * independent implementation.
 */
#include "RasterTestSupport.h"

#include <ZR/Spatial/Raster/MosaicPluginStructure.h>
#include <ZR/Spatial/Raster/TilePyramid.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace RasterUtils = ZR::Spatial::Raster::RasterUtils;

namespace {

// Binary mode keeps line ends as they are on disk, so comparisons are byte for byte. A file that
// cannot be opened gives an empty string, which then fails the comparison.
std::string Read(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Lists folders as well as files, by path relative to the given folder. Only names are collected,
// so two equal sets say nothing about file contents.
std::set<std::string> Files(const fs::path& folder) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files.insert(fs::relative(entry.path(), folder).string());
    return files;
}

// Expected text of a level's property file. The time argument is the whole line, because without
// dates a literal placeholder stands there instead of an attribute. The resolution appears twice,
// once for each axis.
std::string LevelProperties(const std::string& level, const std::string& time, const std::string& resolution) {
    return "#-Definitely not automagically created from GeoTools, but for GeoTools- "
           "\n\tExpandToRGB=false\n\tTypeName=" +
           level + "\n\tSuggestedFormat=org.geotools.gce.geotiff.GeoTiffFormat\n\tName=" + level +
           "\n\tSuggestedSPI=it.geosolutions.imageioimpl.plugins.tiff.TIFFImageReaderSpi\n\tLevelsNum=1\n"
           "\tPathType=RELATIVE\n\tHeterogeneous=false\n\tCaching=false\n\tHeterogeneousCRS=false\n"
           "\tLocationAttribute=location\n\t" +
           time + "\n\tLevels=" + resolution + "," + resolution +
           "\n\tCheckAuxiliaryMetadata=false\n\tMosaicCRS=EPSG\\:3857\n\t";
}

// Compared in full, including the closing line break and tab, for the level files as well as the
// mosaic's own.
const std::string kWebMercatorPrj =
    "PROJCS[\"WGS 84 / Pseudo-Mercator\", \n\tGEOGCS[\"WGS 84\", \n\tDATUM[\"World Geodetic System 1984\", \n"
    "\t\tSPHEROID[\"WGS 84\", 6378137.0, 298.257223563, AUTHORITY[\"EPSG\",\"7030\"]], \n"
    "\t\tAUTHORITY[\"EPSG\",\"6326\"]], \n\tPRIMEM[\"Greenwich\", 0.0, AUTHORITY[\"EPSG\",\"8901\"]], \n"
    "\tUNIT[\"degree\", 0.017453292519943295], \n\tAXIS[\"Geodetic longitude\", EAST], \n"
    "\tAXIS[\"Geodetic latitude\", NORTH], \n\tAUTHORITY[\"EPSG\",\"4326\"]], \n"
    "\tPROJECTION[\"Popular Visualisation Pseudo Mercator\"], \n\tPARAMETER[\"semi_minor\", 6378137.0], \n"
    "\tPARAMETER[\"latitude_of_origin\", 0.0], \n\tPARAMETER[\"central_meridian\", 0.0], \n"
    "\tPARAMETER[\"scale_factor\", 1.0], \n\tPARAMETER[\"false_easting\", 0.0], \n"
    "\tPARAMETER[\"false_northing\", 0.0], \n\tUNIT[\"m\", 1.0], \n\tAXIS[\"Easting\", EAST], \n"
    "\tAXIS[\"Northing\", NORTH], \n\tAUTHORITY[\"EPSG\",\"3857\"]]\n\t";

// GDAL's reading of a level: the index against the tiles it names, and the root envelope
// against the union of every tile's corners.
const char* kCheckLevels = R"(
import glob, os, sys
from osgeo import gdal, ogr
gdal.UseExceptions()
mosaic, name = sys.argv[1], sys.argv[2]
union = [1e300, 1e300, -1e300, -1e300]
for level in sorted(os.listdir(mosaic)):
    folder = os.path.join(mosaic, level)
    if not os.path.isdir(folder):
        continue
    source = ogr.Open(os.path.join(folder, level + '.shp'))
    layer = source.GetLayer()
    srs = layer.GetSpatialRef()
    worst = 0.0
    for feature in layer:
        tile = gdal.Open(os.path.join(folder, feature.GetField('location')))
        x0, dx, _, y0, _, dy = tile.GetGeoTransform()
        box = (x0, x0 + dx * tile.RasterXSize, y0 + dy * tile.RasterYSize, y0)
        envelope = feature.GetGeometryRef().GetEnvelope()
        worst = max(worst, max(abs(a - b) for a, b in zip(box, envelope)))
        union = [min(union[0], box[0]), min(union[1], box[2]), max(union[2], box[1]), max(union[3], box[3])]
        date = feature.GetField('ingestion') if feature.GetFieldIndex('ingestion') >= 0 else '-'
    tiles = len(glob.glob(os.path.join(folder, '*.tif')))
    print(level, layer.GetGeomType() == ogr.wkbPolygon, layer.GetFeatureCount() == tiles,
          srs.GetAuthorityCode(None) if srs else None, worst < 1e-3, date)
text = open(os.path.join(mosaic, name + '.properties')).read()
envelope = [float(v) for part in text.split('Envelope2D=')[1].split('\n')[0].split(' ') for v in part.split(',')]
print(max(abs(a - b) for a, b in zip(envelope, union)) < 1e-3)
)";

// Each test gets its own temporary folder and a freshly written pyramid covering zooms 12 to 14.
// The output folder is not created here, which lets a test check that refused calls leave nothing
// behind.
class MosaicPlugin : public ::testing::Test {
protected:
    // A float image across the zoom-13 edges at 15.4248 and 46.0427 degrees, inside one
    // zoom-12 tile, with pixels that stop the pyramid at zoom 14.
    void SetUp() override {
        // At 6e-5 degrees a pixel, the image spans 0.01998 degrees of longitude from 15.4148 and
        // 0.02502 degrees of latitude down from 46.055, so both tile edges fall inside it.
        const std::int32_t width = 333, height = 417;
        std::vector<float> values(std::size_t(width) * std::size_t(height), 1.0f);
        auto image = RasterTesting::MakeImage(width, height, 3, 1, 32, values.data());
        RasterTesting::Georeference(image.GetRaw(), 6e-5, -6e-5, 15.4148, 46.055, 4326);
        ZR::Spatial::Raster::WriteTilePyramid(".tif", image.GetRaw(), 256, pyramid,
                                              ZR::Spatial::Raster::TilePyramidProgress());
        // The expected names in the tests depend on this exact zoom range and tile number. A
        // failed ASSERT in SetUp keeps the test body from running on a wrong pyramid.
        ASSERT_EQ(Files(pyramid).count("12/12_2223_1456.tif"), 1u);
        ASSERT_TRUE(fs::is_directory(pyramid / "14"));
        ASSERT_FALSE(fs::exists(pyramid / "15"));
    }

    // Must stay declared before the two paths, whose initialisers call root.Path(); members are
    // initialised in declaration order.
    ZrTesting::TempFolder root;
    fs::path pyramid = root.Path() / "pyramid";
    fs::path output = root.Path() / "out";
};

} // namespace

TEST_F(MosaicPlugin, APyramidBecomesLevelFoldersWithTheirIndexesAndProperties) {
    const std::set<std::string> before = Files(pyramid);
    RasterUtils::CreateMosaicPluginStructure("m", pyramid.string(), output.string(), "2024-05-01");
    // The input pyramid is only read: no file may be added, renamed or removed there.
    EXPECT_EQ(Files(pyramid), before);
    // Only the mosaic is left in the output folder; zoom 14 is level 0, zoom 12 level 2.
    EXPECT_EQ(Files(output).count("m"), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(output), fs::directory_iterator()), 1);
    // Levels count down from the deepest zoom, so zoom 12 lands in 14 - 12 = 2. The suffix goes
    // between the tile name and the extension.
    EXPECT_EQ(Files(output / "m" / "2"), (std::set<std::string>{"12_2223_1456_2024-05-01.tif"}));
    std::size_t tiles = 0;
    for (const std::string& file : before)
        if (file.starts_with("14/")) {
            ++tiles;
            const fs::path tile(file);
            EXPECT_TRUE(fs::exists(output / "m" / "0" / (tile.stem().string() + "_2024-05-01.tif"))) << file;
        }
    // Keeps the loop above from passing without checking anything. The image crosses a column edge
    // and a row edge, so zoom 14 has at least 2 * 2 tiles.
    EXPECT_GE(tiles, 4u);

    // Works on the folder made by the call above. The last argument asks for dates, which are read
    // back from the tile names.
    RasterUtils::CreateMosaicShapeFile("m", output.string(), true);
    const fs::path mosaic = output / "m";
    for (const char* level : {"0", "1", "2"})
        for (const char* extension : {".shp", ".shx", ".dbf", ".prj", ".properties"})
            EXPECT_TRUE(fs::exists(mosaic / level / (std::string(level) + extension))) << level << extension;
    const auto check = ZrTesting::RunPython(kCheckLevels, {mosaic.string(), "m"}, {std::nullopt, true});
    // Each line gives the level, whether the index holds polygons, whether it has one feature per
    // tile, the EPSG code, whether footprints match the tiles within a millimetre, and the date.
    // The last line compares the root envelope with the union of all tiles.
    EXPECT_EQ(check.output, "0 True True 3857 True 2024/05/01\n"
                            "1 True True 3857 True 2024/05/01\n"
                            "2 True True 3857 True 2024/05/01\n"
                            "True\n");

    // Tile pixels of zoom z are 2 pi 6378137 / 2^z / 256 metres wide.
    const std::string r0 = "9.554629", r1 = "19.109257", r2 = "38.218514";
    // Level 0 holds zoom 14: 40075016.69 / 16384 / 256 = 9.554629. Each level's value is rounded
    // on its own, which is why level 1 ends in 257 and not in 258.
    EXPECT_EQ(Read(mosaic / "0" / "0.properties"), LevelProperties("0", "TimeAttribute=ingestion", r0));
    EXPECT_EQ(Read(mosaic / "2" / "2.properties"), LevelProperties("2", "TimeAttribute=ingestion", r2));
    EXPECT_EQ(Read(mosaic / "1" / "1.prj"), kWebMercatorPrj);
    EXPECT_EQ(Read(mosaic / "m.prj"), kWebMercatorPrj);
    const std::string rootProperties = Read(mosaic / "m.properties");
    const std::string head = "#Automatically generated\n\tLevelsNum=3\n\tLevelsDirs=0 1 2\n\tLevels=" + r0 + "," + r0 +
                             " " + r1 + "," + r1 + " " + r2 + "," + r2 + "\n\tEnvelope2D=";
    // Only the text up to the envelope is fixed here; the envelope's numbers were already checked
    // with a tolerance by the script.
    EXPECT_EQ(rootProperties.substr(0, head.size()), head);
    EXPECT_TRUE(rootProperties.ends_with("\n\tName=m\n\t")) << rootProperties;
}

TEST_F(MosaicPlugin, WithoutSuffixTheLevelsMoveIntoTheMosaicAndKeepTheirNames) {
    // A folder of the working folder's old name is someone else's: it stays.
    fs::create_directories(output / "m_temp" / "keep");
    RasterUtils::CreateMosaicPluginStructure("m", pyramid.string(), output.string(), std::nullopt);
    EXPECT_TRUE(fs::is_directory(output / "m_temp" / "keep"));
    EXPECT_EQ(Files(output / "m" / "2"), (std::set<std::string>{"12_2223_1456.tif"}));
    // A second run updates the tiles in place.
    RasterUtils::CreateMosaicPluginStructure("m", pyramid.string(), output.string(), std::nullopt);
    EXPECT_EQ(Files(output / "m" / "2"), (std::set<std::string>{"12_2223_1456.tif"}));
    // A level without tile names gets an empty index; a folder name that is no number is -1.
    fs::create_directories(output / "m" / "extra");
    std::ofstream(output / "m" / "extra" / "readme.txt") << "not a tile";
    RasterUtils::CreateMosaicShapeFile("m", output.string(), false);
    // With no tile to measure, the resolution is written as zero, and without dates the time line
    // keeps its placeholder.
    EXPECT_EQ(Read(output / "m" / "extra" / "extra.properties"),
              LevelProperties("extra", "${TIME_ATTRIBUTE}", "0.000000"));
    // The additional folder counts as a level in the root file too. The line break after -1 makes
    // sure that nothing follows it.
    EXPECT_NE(Read(output / "m" / "m.properties").find("\tLevelsNum=4\n\tLevelsDirs=0 1 2 -1\n"), std::string::npos);
    const std::string summary =
        ZrTesting::RunCommand({"ogrinfo", "-ro", "-al", "-so", (output / "m" / "2" / "2.shp").string()}).output;
    EXPECT_NE(summary.find("Feature Count: 1"), std::string::npos) << summary;
    // Without dates the index must not have the field at all, not merely leave it empty.
    EXPECT_EQ(summary.find("ingestion"), std::string::npos) << summary;
    EXPECT_NE(ZrTesting::RunCommand({"ogrinfo", "-ro", "-al", "-so", (output / "m" / "extra" / "extra.shp").string()})
                  .output.find("Feature Count: 0"),
              std::string::npos);
}

TEST_F(MosaicPlugin, NamesSuffixesAndDatesAreChecked) {
    // Covers an empty name, the parent folder, a path separator and a line break; the last would
    // also break the line-based property files.
    for (const char* name : {"", "..", "a/b", "new\nline"})
        EXPECT_NE(ZrTesting::ErrorOf([&] {
                      RasterUtils::CreateMosaicPluginStructure(name, pyramid.string(), output.string(), "2024-01-01");
                  }).find("is not a single file name"),
                  std::string::npos)
            << name;
    EXPECT_NE(ZrTesting::ErrorOf([&] {
                  RasterUtils::CreateMosaicPluginStructure("m", pyramid.string(), output.string(), "../x");
              }).find("The suffix \"../x\""),
              std::string::npos);
    EXPECT_NE(ZrTesting::ErrorOf([&] {
                  RasterUtils::CreateMosaicShapeFile("..", output.string(), true);
              }).find("The mosaic name"),
              std::string::npos);
    // Has to come before the valid calls below, which create this folder. It shows that the
    // refused calls stopped before touching the disk.
    EXPECT_FALSE(fs::exists(output));

    // A date part that is no number; a fourth part that is no date leaves the date unset.
    RasterUtils::CreateMosaicPluginStructure("bad", pyramid.string(), output.string(), "2024-xx-01");
    // The suffix was accepted when the tiles were laid out; its parts are read as a date only when
    // the index is written.
    ZR_EXPECT_THROW_MESSAGE(RasterUtils::CreateMosaicShapeFile("bad", output.string(), true), "invalid stoi argument");
    RasterUtils::CreateMosaicPluginStructure("nodate", pyramid.string(), output.string(), "final");
    RasterUtils::CreateMosaicShapeFile("nodate", output.string(), true);
    const auto dates = ZrTesting::RunPython(R"(
import sys
from osgeo import ogr
source = ogr.Open(sys.argv[1])
print(sorted({str(f.GetField('ingestion')) for f in source.GetLayer()}))
)",
                                            {(output / "nodate" / "0" / "0.shp").string()});
    // The script gathers the values in a set, so a single None means that no feature of the level
    // has a date.
    EXPECT_EQ(dates.output, "['None']\n");
    // A tile name outside its zoom's grid.
    std::ofstream(output / "nodate" / "0" / "3_8_1.tif") << "";
    // Zoom 3 has columns 0 to 7, so column 8 is just past the end. The zoom comes from the tile's
    // name, not from the folder, whose other tiles are from zoom 14.
    EXPECT_NE(ZrTesting::ErrorOf([&] {
                  RasterUtils::CreateMosaicShapeFile("nodate", output.string(), false);
              }).find("lies outside the tile grid"),
              std::string::npos);
}
