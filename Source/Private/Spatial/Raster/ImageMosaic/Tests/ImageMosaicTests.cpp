/*
 * Runs image mosaics against GeoTIFFs made by GDAL and lets GDAL's tools judge the saved folders,
 * so gdal_create, gdaltindex, ogrinfo, ogr2ogr and Python with osgeo must be at hand. The fixture
 * makes two overlapping images for each of its tests, which add them, save, open the index again
 * and compare. ErrorOfAdd and ErrorOfSave go through the interface with its error out-parameter,
 * and Footprints flattens a layer into plain values. The property text functions are tested
 * without files.
 */
#include "RasterTestSupport.h"

#include <Data/Exports.h>
#include <Data/Variant.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/ImageMosaic/ImageMosaicImpl.h>
#include <ZR/Spatial/Raster/ImageMosaic/MosaicFolder.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using RasterTesting::LogCapture;
using ZR::Spatial::Raster::impl::ImageMosaicImpl;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
namespace Mosaic = ZR::Spatial::Raster::Mosaic;

namespace {

// Reads the bytes unchanged, so comparisons include line ends. A missing file gives an empty text,
// not a failure.
std::string Read(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// The stream closes on return, so the file is complete for the next step; old content is dropped.
void Write(const fs::path& path, const std::string& text) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << text;
}

// A GeoTIFF of GDAL's making in EPSG 3794 with its date tag.
void GdalCreate(const fs::path& path, const std::vector<std::string>& corners, const std::string& date,
                const std::string& size = "20 10") {
    fs::create_directories(path.parent_path());
    std::vector<std::string> command = {"gdal_create", "-q", "-of", "GTiff", "-ot", "Byte", "-bands", "1"};
    // "20 10" is split at the blank into width 20 and height 10.
    const auto blank = size.find(' ');
    command.insert(command.end(), {"-outsize", size.substr(0, blank), size.substr(blank + 1)});
    // The corners are upper left x and y, then lower right x and y. Without them the file gets
    // neither CRS nor transform, which is how the tests make an image that cannot be indexed.
    if (!corners.empty()) {
        command.insert(command.end(), {"-a_srs", "EPSG:3794", "-a_ullr"});
        command.insert(command.end(), corners.begin(), corners.end());
    }
    if (!date.empty())
        command.insert(command.end(), {"-mo", "TIFFTAG_DATETIME=" + date});
    command.push_back(path.string());
    // A fatal assertion leaves just this helper, so the calling test goes on after a failure.
    ASSERT_EQ(ZrTesting::RunCommand(command, true).status, 0) << path;
}

Core::Ptr<ImageMosaicImpl> NewMosaic(const std::string& name, double resolution = 2.5, std::int32_t code = 3794) {
    return Core::MakeObject<ImageMosaicImpl>(name, resolution, ZR::Spatial::Projection::CrsFromEpsg(code));
}

// Goes through the public method and returns the error text, empty on success. It also checks that
// the boolean result and the error agree.
std::string ErrorOfAdd(ImageMosaicImpl& mosaic, const fs::path& path, Data::Interfaces::IDateTime* time = nullptr) {
    bool result = true;
    const std::string message = ZrTesting::ErrorCodeOf(
        [&](Core::IErrorCode** error) { result = mosaic.AddImage(path.string().c_str(), time, error); });
    EXPECT_EQ(result, message.empty());
    return message;
}

// Makes the same check for Save as ErrorOfAdd does for AddImage.
std::string ErrorOfSave(ImageMosaicImpl& mosaic, const fs::path& folder) {
    bool result = true;
    const std::string message =
        ZrTesting::ErrorCodeOf([&](Core::IErrorCode** error) { result = mosaic.Save(folder.string().c_str(), error); });
    EXPECT_EQ(result, message.empty());
    return message;
}

Core::Ptr<Data::Interfaces::IDateTime> Time(const char* iso) {
    Core::Ptr<Data::Interfaces::IDateTime> time;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(Data_CreateDateTimeFromIso8601(iso, time.GetAddressOf(), error.GetAddressOf()));
    return time;
}

// Holds copies, so a footprint can be used after the layer copy it was read from is gone.
struct Footprint {
    std::string location, ingestion, updated, inserted;
    std::vector<Geometry::Point3<double>> ring;
};

std::vector<Footprint> Footprints(ShapeLayerImpl& layer) {
    std::vector<Footprint> result;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        auto* shape = layer.GetShapeObjectAt(std::uint64_t(i));
        Footprint footprint;
        footprint.location = shape->GetAttributeValue("location").Value.ToString();
        const auto& time = shape->GetAttributeValue("ingestion").Value;
        // Stays empty when the value is not a date-time, so a lost type shows up in comparisons.
        footprint.ingestion = time.IsDateTime() ? time.ToString() : "";
        footprint.updated = shape->GetAttributeValue("updated").Value.ToString();
        footprint.inserted = shape->GetAttributeValue("inserted").Value.ToString();
        // A footprint has a single ring; at(0) throws should a shape have no part.
        footprint.ring = shape->Parts.at(0).Points;
        result.push_back(footprint);
    }
    return result;
}

// The property file of a mosaic as the template gives it.
std::string Properties(const std::string& name, const std::string& resolution, const std::string& code) {
    // Spelled out apart from the template in Save, so a changed entry fails the comparison. The
    // name must be passed already escaped.
    return "\n\t\t\tExpandToRGB=false\n\t\t\tTypeName=" + name +
           "\n\t\t\tSuggestedFormat=org.geotools.gce.geotiff.GeoTiffFormat\n\t\t\tName=" + name +
           "\n\t\t\tSuggestedSPI=it.geosolutions.imageioimpl.plugins.tiff.TIFFImageReaderSpi\n\t\t\tLevelsNum=1\n"
           "\t\t\tPathType=RELATIVE\n\t\t\tHeterogeneous=false\n\t\t\tCaching=false\n\t\t\tHeterogeneousCRS=false\n"
           "\t\t\tLocationAttribute=location\n\t\t\tTimeAttribute=ingestion\n\t\t\tLevels=" +
           resolution + "," + resolution + "\n\t\t\tCheckAuxiliaryMetadata=false\n\t\t\tMosaicCRS=EPSG\\:" + code +
           "\n\t\t";
}

// Image a has 20 x 10 pixels over x 500000 to 500200 and y 149900 to 150000; b has 50 x 20 over x
// 500150 to 500400 and y 149950 to 150050. The pixel sizes differ (10 and 5), and the images
// overlap.
class ImageMosaicGdal : public ::testing::Test {
protected:
    void SetUp() override {
        GdalCreate(a, {"500000", "150000", "500200", "149900"}, "2024:03:05 10:20:30");
        GdalCreate(b, {"500150", "150050", "500400", "149950"}, "2023:12:31 23:59:59", "50 20");
    }

    // Declared first because the paths below are initialized from it, in order of declaration.
    ZrTesting::TempFolder root;
    fs::path a = root.Path() / "img" / "a.tif";
    fs::path b = root.Path() / "img" / "b.tif";
    fs::path folder = root.Path() / "out";
};

} // namespace

TEST_F(ImageMosaicGdal, ASavedMosaicIsTheIndexThatGdalReadsAndGdaltindexWrites) {
    auto mosaic = NewMosaic("m");
    // Only a gets an ingestion time; b is added without one and must show 1970-01-01 below.
    const auto ingestion = Time("2025-01-02T03:04:05Z");
    EXPECT_EQ(ErrorOfAdd(*mosaic, a, ingestion.GetRaw()), "");
    EXPECT_EQ(ErrorOfAdd(*mosaic, b), "");
    EXPECT_EQ(ErrorOfSave(*mosaic, folder / "m"), "");

    const fs::path index = folder / "m" / "m.shp";
    const std::string summary = ZrTesting::RunCommand({"ogrinfo", "-ro", "-al", "-so", index.string()}).output;
    EXPECT_NE(summary.find("Geometry: Polygon"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Feature Count: 2"), std::string::npos) << summary;
    // The union of both footprints: x from a's 500000 to b's 500400, y from a's 149900 to b's
    // 150050.
    EXPECT_NE(summary.find("Extent: (500000.000000, 149900.000000) - (500400.000000, 150050.000000)"),
              std::string::npos)
        << summary;
    // The date-time attribute becomes a Date field in dBASE, while the other two times are stored
    // as text.
    for (const char* field : {"location: String", "ingestion: Date", "updated: String", "inserted: String"})
        EXPECT_NE(summary.find(field), std::string::npos) << field << "\n" << summary;
    EXPECT_NE(summary.find("ID[\"EPSG\",3794]]"), std::string::npos) << summary;

    // The footprints equal gdaltindex's, the locations lead from the index to the images,
    // and the times are the files' date tags in UTC.
    ASSERT_EQ(ZrTesting::RunCommand({"gdaltindex", (root.Path() / "gdal.shp").string(), a.string(), b.string()}).status,
              0);
    // Prints one line for each feature. The corners are compared as a sorted set, so start corner
    // and direction may differ between the two writers, but both rings must be closed or open
    // alike.
    const auto compare = ZrTesting::RunPython(R"(
import os, sys
from osgeo import ogr
ours, gdal = ogr.Open(sys.argv[1]), ogr.Open(sys.argv[2])
def corners(geometry):
    ring = geometry.GetGeometryRef(0)
    points = [ring.GetPoint_2D(i) for i in range(ring.GetPointCount())]
    return (geometry.GetGeometryName(), geometry.GetGeometryCount(), points[0] == points[-1], sorted(set(points)))
theirs = {os.path.basename(f.GetField('location')): corners(f.GetGeometryRef()) for f in gdal.GetLayer()}
for f in ours.GetLayer():
    location = f.GetField('location')
    image = os.path.normpath(os.path.join(os.path.dirname(sys.argv[1]), location))
    print(location, os.path.exists(image), corners(f.GetGeometryRef()) == theirs[os.path.basename(location)],
          f.GetField('ingestion'), f.GetField('updated'), f.GetField('inserted'))
)",
                                              {index.string(), (root.Path() / "gdal.shp").string()});
    // The index lies in out/m, two levels below the root, hence ../../img. The ingestion value
    // shows just the day, the text attributes the full time.
    EXPECT_EQ(compare.output, "../../img/a.tif True True 2025/01/02 2024-03-05T10:20:30.000000000Z "
                              "2024-03-05T10:20:30.000000000Z\n"
                              "../../img/b.tif True True 1970/01/01 2023-12-31T23:59:59.000000000Z "
                              "2023-12-31T23:59:59.000000000Z\n");

    const std::string properties = Read(folder / "m" / "m.properties");
    EXPECT_EQ(properties, Properties("m", "2.5", "3794"));
    EXPECT_NE(properties.find("MosaicCRS=EPSG\\:3794\n"), std::string::npos);

    // Opened again: the same footprints with the relative locations.
    auto opened = Core::MakeObject<ImageMosaicImpl>(index);
    EXPECT_STREQ(opened->GetName(), "m");
    EXPECT_EQ(opened->GetResolution(), 2.5);
    EXPECT_EQ(opened->GetCrs()->GetSrsId(), 3794);
    // saved comes from the mosaic in memory and read from the files, so the loop compares what a
    // round trip keeps.
    const auto saved = Footprints(*mosaic->CopyIndexLayer());
    const auto read = Footprints(*opened->CopyIndexLayer());
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].location, "../../img/a.tif");
    EXPECT_EQ(read[1].location, "../../img/b.tif");
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read[i].updated, saved[i].updated);
        EXPECT_EQ(read[i].inserted, saved[i].inserted);
        // dBASE keeps the day of a date-time.
        EXPECT_EQ(read[i].ingestion.substr(0, 10), saved[i].ingestion.substr(0, 10));
        std::vector<std::pair<double, double>> ours, theirs;
        for (const auto& p : saved[i].ring)
            ours.emplace_back(p.x, p.y);
        for (const auto& p : read[i].ring)
            theirs.emplace_back(p.x, p.y);
        // Sorting removes the direction of the ring from the comparison. The repeated closing
        // point stays in the lists, so both rings must still start at the same corner.
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(ours, theirs);
    }
    // The mosaic in memory keeps its absolute paths.
    EXPECT_EQ(saved[0].location, a.string());
}

TEST_F(ImageMosaicGdal, AnOpenedMosaicSavedElsewhereIsRebasedAndRefusesNewImages) {
    auto mosaic = NewMosaic("m");
    ASSERT_EQ(ErrorOfAdd(*mosaic, a), "");
    ASSERT_EQ(ErrorOfSave(*mosaic, folder / "m"), "");
    auto opened = Core::MakeObject<ImageMosaicImpl>(folder / "m" / "m.shp");
    LogCapture log;
    // The opened mosaic holds relative locations, so AddImage refuses before it looks at the file.
    EXPECT_EQ(ErrorOfAdd(*opened, b), "Absolute paths are not set for the layer.");
    EXPECT_EQ(LogCapture::Joined(" ").at(0),
              "7 ZR::Spatial::Raster::impl::ImageMosaicImpl::AddImage Absolute paths are not set for the layer.");
    // The location ../../img/a.tif is resolved from out/m and made relative to the new folder, one
    // level below the root, which gives ../img/a.tif.
    EXPECT_EQ(ErrorOfSave(*opened, root.Path() / "elsewhere"), "");
    auto again = Core::MakeObject<ImageMosaicImpl>(root.Path() / "elsewhere" / "m.shp");
    EXPECT_EQ(Footprints(*again->CopyIndexLayer()).at(0).location, "../img/a.tif");
}

TEST_F(ImageMosaicGdal, ImagesThatCannotBeIndexedAreRefused) {
    auto mosaic = NewMosaic("m");
    const fs::path plain = root.Path() / "img" / "plain.tif";
    // Made without corners and date: the file opens but has no georeference.
    GdalCreate(plain, {}, "");
    LogCapture log;
    EXPECT_EQ(ErrorOfAdd(*mosaic, root.Path() / "missing.tif"),
              "Cannot open file. It might not exist: " + (root.Path() / "missing.tif").string());
    // The logged text and the thrown text come from the same record, so both carry the path.
    EXPECT_EQ(LogCapture::Joined(" ").at(0), "6 ZR::Spatial::Raster::impl::ImageMosaicImpl::AddImage Cannot open file. "
                                             "It might not exist: " +
                                                 (root.Path() / "missing.tif").string());
    // The file could be opened, so the message differs from the one for a missing file.
    EXPECT_EQ(ErrorOfAdd(*mosaic, plain), "Transform is null for image " + plain.string() + ".");
    // Called directly, since ErrorOfAdd takes a path and cannot pass a null pointer.
    bool result = true;
    EXPECT_EQ(
        ZrTesting::ErrorCodeOf([&](Core::IErrorCode** error) { result = mosaic->AddImage(nullptr, nullptr, error); }),
        "Pointer of char must not be null!");
    EXPECT_FALSE(result);
    // The image is checked before a shape is created, so the three refusals leave the layer empty.
    EXPECT_EQ(mosaic->CopyIndexLayer()->GetShapeObjectCount(), 0);

    // An empty mosaic is not saved and writes nothing.
    EXPECT_EQ(ErrorOfSave(*mosaic, folder / "empty"), "");
    // Save looks at the number of shapes before it creates the folder.
    EXPECT_FALSE(fs::exists(folder / "empty"));
    EXPECT_EQ(LogCapture::Joined(" ").back(),
              "6 ZR::Spatial::Raster::impl::ImageMosaicImpl::Save ImageMosaic m is empty and won't be saved.!");
}

TEST_F(ImageMosaicGdal, RelativeImagePathsBecomeAbsoluteAndFootprintsSpanAllCorners) {
    // The current folder belongs to the whole process, so it is put back. The check in between is
    // an EXPECT, which does not return on failure, so the restoring line is still reached.
    const fs::path current = fs::current_path();
    fs::current_path(root.Path());
    auto mosaic = NewMosaic("m");
    EXPECT_EQ(ErrorOfAdd(*mosaic, "img/a.tif"), "");
    fs::current_path(current);
    // The location was made absolute when the image was added, so restoring the current folder
    // does not change it.
    EXPECT_EQ(Footprints(*mosaic->CopyIndexLayer()).at(0).location, a.string());

    // A rotated image: the footprint is the box of its four transformed corners.
    auto image = RasterTesting::MakeImage(10, 10, 1, 1, 8, nullptr);
    Core::Ptr<Pixmill::ITransform> transform;
    ASSERT_TRUE(CreateTransformFromParams(1.0, -1.0, 1000.0, 2000.0, 0.5, 0.25, transform.GetAddressOf()));
    image->SetTransform(transform.GetRaw());
    image->SetEpsg(3794);
    const fs::path rotated = root.Path() / "img" / "rotated.tif";
    ASSERT_TRUE(image->SaveToFile(rotated.string().c_str()));
    EXPECT_EQ(ErrorOfAdd(*mosaic, rotated), "");
    // The expected box is worked out with the same transform over all four corners of the 10 x 10
    // image; two opposite corners need not give the extremes once an image is rotated.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const auto& [c, r] : std::vector<std::pair<double, double>>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}) {
        double x = 0, y = 0, z = 0;
        transform->PixelToWorld(c, r, &x, &y, &z);
        minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    }
    // Shape 0 is a.tif from above, shape 1 the rotated image.
    const auto ring = Footprints(*mosaic->CopyIndexLayer()).at(1).ring;
    ASSERT_EQ(ring.size(), 5u);
    // AddImage starts the ring at the minimum corner, its third point is the maximum corner, and
    // the fifth repeats the first.
    EXPECT_EQ(std::make_pair(ring[0].x, ring[0].y), std::make_pair(minX, minY));
    EXPECT_EQ(std::make_pair(ring[2].x, ring[2].y), std::make_pair(maxX, maxY));
}

TEST_F(ImageMosaicGdal, NamesAreOneFileNameAndRoundTripEscaped) {
    // The name holds characters with a meaning in property files. The file names carry it as it
    // is; in the property text it appears as a\=b\: \#1.
    auto mosaic = NewMosaic("a=b: #1");
    ASSERT_EQ(ErrorOfAdd(*mosaic, a), "");
    ASSERT_EQ(ErrorOfSave(*mosaic, folder), "");
    EXPECT_EQ(Read(folder / "a=b: #1.properties"), Properties("a\\=b\\: \\#1", "2.5", "3794"));
    EXPECT_STREQ(Core::MakeObject<ImageMosaicImpl>(folder / "a=b: #1.shp")->GetName(), "a=b: #1");

    // The backslash is refused along with the slash, and the last name holds a real tab.
    for (const char* name : {"", ".", "..", "x/y", "x\\y", "tab\there"}) {
        mosaic->SetName(name);
        EXPECT_NE(ErrorOfSave(*mosaic, folder / "bad").find("is not a single file name"), std::string::npos) << name;
        // The name is checked before create_directories, so the folder must not appear.
        EXPECT_FALSE(fs::exists(folder / "bad")) << name;
    }
    // Read back from a property file too.
    fs::copy_file(folder / "a=b: #1.shp", folder / "n.shp");
    // Copied under the stem n, so that the opening constructor looks for n.properties beside the
    // index. No projection file is copied; opening accepts this, and the error must come from the
    // name.
    fs::copy_file(folder / "a=b: #1.dbf", folder / "n.dbf");
    fs::copy_file(folder / "a=b: #1.shx", folder / "n.shx");
    Write(folder / "n.properties", "Levels=1,1\nName=../up\n");
    ZR_EXPECT_THROW_MESSAGE(Core::MakeObject<ImageMosaicImpl>(folder / "n.shp"),
                            "The mosaic name \"../up\" is not a single file name (no separator, control character, "
                            "\".\" or \"..\")");
}

TEST_F(ImageMosaicGdal, OpeningReportsEachMissingPiece) {
    auto mosaic = NewMosaic("m", 10);
    ASSERT_EQ(ErrorOfAdd(*mosaic, a), "");
    ASSERT_EQ(ErrorOfSave(*mosaic, folder), "");
    const fs::path index = folder / "m.shp";
    // The extension is compared with its case, so ".SHP" is refused without a look at the file.
    ZR_EXPECT_THROW_MESSAGE(Core::MakeObject<ImageMosaicImpl>(folder / "m.SHP"),
                            "File is not supported! " + (folder / "m.SHP").string());
    // An index the shapefile reader cannot open is refused with its name and the reader's reason.
    Write(folder / "bad.shp", "not a shapefile");
    const std::string bad = ::ZrTesting::ErrorOf([&] { Core::MakeObject<ImageMosaicImpl>(folder / "bad.shp"); });
    EXPECT_EQ(bad.rfind("The shapefile " + (folder / "bad.shp").string() + " cannot be read: ", 0), 0u) << bad;
    // The reader's reason names the index's side file, which does not exist.
    EXPECT_NE(bad.find("bad.shx"), std::string::npos) << bad;

    // Kept to restore the property file after the cases below have overwritten it.
    const std::string saved = Read(folder / "m.properties");
    struct Case {
        const char* text;
        const char* error;
        const char* name;
        double resolution;
    };
    // The rows cover CRLF line ends, blanks around key and value with a comment line ignored, a
    // repeated key where the later one counts, and a number that cannot be read, which gives 0. In
    // the last two a required key is missing; TypeName does not serve as Name, and their name and
    // resolution are not looked at because the constructor throws.
    const std::vector<Case> cases = {
        {"Levels=2.5,2.5\r\nName=m\r\n", "", "m", 2.5},
        {"  Levels = 7,7 \n\n# Name=x\nName = n \n", "", "n", 7},
        {"Levels=1\nName=first\nName=second\n", "", "second", 1},
        {"Levels=x\nName=m\n", "", "m", 0},
        {"Name=m\n", "invalid unordered_map<K, T> key", "", 0},
        {"Levels=1,1\nTypeName=m\n", "invalid unordered_map<K, T> key", "", 0},
    };
    for (const Case& c : cases) {
        Write(folder / "m.properties", c.text);
        // Stays empty when opening succeeds, which matches the empty error of the good rows.
        std::string error;
        try {
            auto opened = Core::MakeObject<ImageMosaicImpl>(index);
            EXPECT_STREQ(opened->GetName(), c.name) << c.text;
            EXPECT_EQ(opened->GetResolution(), c.resolution) << c.text;
            EXPECT_FALSE(opened->HasAbsolutePaths());
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.text;
    }
    fs::remove(folder / "m.properties");
    ZR_EXPECT_THROW_MESSAGE(Core::MakeObject<ImageMosaicImpl>(index), "Bad optional access");

    // An index without a projection gives a mosaic without CRS, which is not saved.
    Write(folder / "m.properties", saved);
    fs::remove(folder / "m.prj");
    auto opened = Core::MakeObject<ImageMosaicImpl>(index);
    // The index holds one shape, so Save gets past its check for an empty mosaic and fails at the
    // missing CRS, before the folder is made.
    EXPECT_EQ(ErrorOfSave(*opened, root.Path() / "nocrs"),
              "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::ICrs");
    EXPECT_FALSE(fs::exists(root.Path() / "nocrs"));
}

TEST_F(ImageMosaicGdal, AFailedSaveLeavesNoIndexWithoutItsPropertyFile) {
    auto mosaic = NewMosaic("m");
    ASSERT_EQ(ErrorOfAdd(*mosaic, a), "");
    // The folder cannot be made: a file is in its way.
    Write(root.Path() / "file", "");
    EXPECT_NE(ErrorOfSave(*mosaic, root.Path() / "file" / "m").find("cannot create directories"), std::string::npos);

    // The property file cannot replace a folder of its name: nothing of the index is left.
    fs::create_directories(folder / "m.properties");
    // PendingFile refuses a folder as its target when it is constructed, which is before the
    // shapefile is written.
    EXPECT_NE(ErrorOfSave(*mosaic, folder), "");
    EXPECT_FALSE(fs::exists(folder / "m.shp"));
    EXPECT_FALSE(fs::exists(folder / "m.dbf"));
    fs::remove(folder / "m.properties");

    // The shapefile writer's failure: the old files stay as they were, no property file is new.
    ASSERT_EQ(ErrorOfSave(*mosaic, folder), "");
    const std::string before = Read(folder / "m.properties");
    fs::remove(folder / "m.shx");
    // A folder in place of m.shx makes the shapefile writer fail.
    fs::create_directories(folder / "m.shx");
    // The resolution 99 would show in the property file if the failed save had replaced it.
    auto other = NewMosaic("m", 99);
    ASSERT_EQ(ErrorOfAdd(*other, b), "");
    EXPECT_NE(ErrorOfSave(*other, folder), "");
    EXPECT_EQ(Read(folder / "m.properties"), before);
}

TEST(MosaicProperties, TemplatesAreFilledOnceAndValuesEscaped) {
    // The inserted {1} is not filled again, though {1} has a value.
    EXPECT_EQ(Mosaic::FillTemplate("{0},{0} {1}", {{"{0}", "{1}"}, {"{1}", "x"}}), "{1},{1} x");
    EXPECT_EQ(Mosaic::FillTemplate("${A}${B}", {{"${A}", "1"}}), "1${B}");
    EXPECT_EQ(Mosaic::EscapePropertyValue(" a=b:c#d!e\\f\tg"), "\\ a\\=b\\:c\\#d\\!e\\\\f\\tg");
    // Reading gives back the value escaped above, with its leading blank and its tab.
    EXPECT_EQ(Mosaic::ReadProperties("k=\\ a\\=b\\:c\\#d\\!e\\\\f\\tg\n"),
              (std::map<std::string, std::string>{{"k", " a=b:c#d!e\\f\tg"}}));
    // An escaped "=" belongs to the key and the next one splits; an empty value and an empty key
    // are both kept; a line without "=" is skipped.
    EXPECT_EQ(Mosaic::ReadProperties("a\\=b=c=d\n\tx=\n=y\nnone\n"),
              (std::map<std::string, std::string>{{"a=b", "c=d"}, {"x", ""}, {"", "y"}}));
    EXPECT_EQ(Mosaic::FormatShortest(10), "10");
    EXPECT_EQ(Mosaic::FormatShortest(0.1), "0.1");
    EXPECT_EQ(Mosaic::FormatFixed(0), "0.000000");
    // The seventh decimal is 5 with more behind it, so the sixth goes up from 0 to 1.
    EXPECT_EQ(Mosaic::FormatFixed(-9783.93962050256), "-9783.939621");
}

TEST_F(ImageMosaicGdal, IndexesThatGdalConvertedOpenByTheirExtension) {
    auto mosaic = NewMosaic("m");
    ASSERT_EQ(ErrorOfAdd(*mosaic, a), "");
    ASSERT_EQ(ErrorOfSave(*mosaic, folder), "");
    for (const auto& [driver, extension] : std::vector<std::pair<std::string, std::string>>{
             {"GeoJSON", ".geojson"}, {"GeoJSON", ".json"}, {"GPKG", ".gpkg"}}) {
        const fs::path index = root.Path() / ("converted" + extension);
        ASSERT_EQ(ZrTesting::RunCommand({"ogr2ogr", "-f", driver, index.string(), (folder / "m.shp").string()}).status,
                  0);
        // The property file is found by the index's stem. Each round uses the stem "converted", so
        // the file of the round before is overwritten.
        fs::copy_file(folder / "m.properties", fs::path(index).replace_extension(".properties"),
                      fs::copy_options::overwrite_existing);
        auto opened = Core::MakeObject<ImageMosaicImpl>(index);
        const auto read = Footprints(*opened->CopyIndexLayer());
        ASSERT_EQ(read.size(), 1u) << extension;
        // Conversion copies the location text unchanged, as it was saved for the index in out.
        EXPECT_EQ(read[0].location, "../img/a.tif") << extension;
        EXPECT_EQ(read[0].updated, "2024-03-05T10:20:30.000000000Z") << extension;
        EXPECT_STREQ(opened->GetName(), "m");
    }
}

TEST_F(ImageMosaicGdal, TheIndexLayerIsHandedOutAsAnIndependentCopy) {
    auto mosaic = NewMosaic("m");
    ASSERT_EQ(ErrorOfAdd(*mosaic, a), "");
    Core::Ptr<ZR::Interfaces::IShapeLayer> first, second;
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** error) { mosaic->GetIndexLayer(nullptr, error); }),
              "Pointer to a pointer of struct ZR::Interfaces::IShapeLayer must not be null! Address of return must be "
              "specified!");
    // A null error out-parameter is allowed.
    ASSERT_TRUE(mosaic->GetIndexLayer(first.GetAddressOf(), nullptr));
    // A pointer that already holds an object is refused, since overwriting it would lose the
    // reference. first still owns the layer, so held needs no release.
    ZR::Interfaces::IShapeLayer* held = first.GetRaw();
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** error) { mosaic->GetIndexLayer(&held, error); }),
              "Pointer of struct ZR::Interfaces::IShapeLayer must be null in order to avoid memory leaks!");
    ASSERT_EQ(ErrorOfAdd(*mosaic, b), "");
    ASSERT_TRUE(mosaic->GetIndexLayer(second.GetAddressOf(), nullptr));
    EXPECT_NE(first.GetRaw(), second.GetRaw());
    // b was added between the two copies: the first keeps its one shape, the second has both.
    EXPECT_EQ(first->GetShapeObjectCount(), 1);
    EXPECT_EQ(second->GetShapeObjectCount(), 2);
    // The copy carries both CRS and the attribute headers along with the shapes.
    EXPECT_EQ(first->GetSourceCrs()->GetSrsId(), 3794);
    EXPECT_EQ(first->GetTargetCrs()->GetSrsId(), 3794);
    EXPECT_NE(first->GetAttributeHeader("inserted"), nullptr);
    EXPECT_STREQ(mosaic->GetName(), "m");
    mosaic->SetName("other");
    EXPECT_STREQ(mosaic->GetName(), "other");
}
