// Against GDAL: the georeference of every plane of rotated and south-up files, arithmetic
// between layers loaded in two systems (gdalwarp), points and lines burnt (gdal_rasterize).
#include "RasterTestSupport.h"

#include <Pixmill/Exports.h>
#include <ZR/Spatial/Raster/ImageArithmetic.h>
#include <ZR/Spatial/Raster/RasterFill.h>
#include <ZR/Spatial/Raster/RasterObject.h>
#include <ZR/Spatial/Raster/RasterReprojection.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace RasterTesting;

namespace {

// RunGeoreferencePeer appends to this list as a side effect and PeerLayer reads it. It grows over
// runs, so a test that builds shape layers clears it before running the peer; otherwise shapes of
// an earlier run would be created a second time.
std::vector<std::string> peerShapes;

// The peer's lines: a tag, then numbers.
std::map<std::string, std::vector<double>> RunGeoreferencePeer(const std::string& mode,
                                                               const ZrTesting::TempFolder& folder,
                                                               const std::vector<std::string>& extra = {}) {
    // The script gets the mode and the folder first, then the extra arguments in the order given.
    const std::string script = (ZrTesting::CaseFolder("Raster") / "raster_georeference_gdal.py").string();
    std::vector<std::string> arguments{"/usr/bin/python3", script, mode, folder.Path().string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto result = ZrTesting::RunCommand(arguments, true);
    // Throwing here puts the script's own output into the test report; an empty map would only
    // fail later, at the first peer.at().
    if (result.status != 0)
        throw std::runtime_error(result.output);
    std::map<std::string, std::vector<double>> rows;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string tag, value;
        fields >> tag;
        // These lines carry text that std::stod could not read, so they go to peerShapes and add
        // no row. Dropping the four characters of "WKT " turns "WKT LINE LINESTRING (...)" into
        // "LINE LINESTRING (...)", the form PeerLayer expects.
        if (tag == "WKT") {
            // The shapes, in order, as "WKT KIND text".
            peerShapes.push_back(line.substr(4));
            continue;
        }
        // The row exists even when no number follows the tag, and a tag met on several lines
        // collects all their numbers in line order.
        auto& values = rows[tag];
        // Fields are read as text because stream extraction into a double cannot be relied on to
        // accept "nan". Any other field that is not a number makes std::stod throw.
        while (fields >> value)
            values.push_back(value == "nan" ? std::nan("") : std::stod(value));
    }
    return rows;
}

// Turns a failed result into an exception, so callers can use the layer without checking it. Each
// call fills a new layer.
Core::Ptr<RasterLayer> LoadFile(const std::filesystem::path& path) {
    auto layer = NewLayer();
    auto result = layer->LoadFromFile(path.string());
    if (!result.Success)
        throw std::runtime_error(result.Message);
    return layer;
}

} // namespace

// The peer writes the files into the folder and prints the six geotransform numbers of each under
// the file's name. The loop then asks every plane for its own transform, since planes are separate
// raster objects with separate images.
TEST(RasterGdalPeer, EveryPlaneKeepsTheFilesTransform) {
    ZrTesting::TempFolder folder;
    const auto peer = RunGeoreferencePeer("georeference", folder);
    for (const std::string name : {"rotated", "southup"}) {
        const auto& gt = peer.at(name);
        ASSERT_EQ(gt.size(), 6u);
        auto layer = LoadFile(folder.Path() / (name + ".tif"));
        // Three float bands are colours, with an opaque alpha plane.
        ASSERT_EQ(layer->GetRasterObjectCount(), name == "rotated" ? 4u : 2u);
        for (std::size_t k = 0; k < layer->GetRasterObjectCount(); ++k) {
            Pixmill::ITiffImage* image = layer->GetRasterObject(k)->GetImage();
            Core::Ptr<Pixmill::ITransform> transform;
            ASSERT_TRUE(image->GetTransform(transform.GetAddressOf()) && transform);
            const double w = image->GetWidth(), h = image->GetHeight();
            // The starting bounds are inside out, so the first corner replaces all four of them.
            double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
            // The origin, one step along a row and one step down a column fix all six coefficients
            // of an affine transform. The four corners give the footprint; the two single steps
            // lie within it and cannot widen the bounds.
            for (const auto& [c, r] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {w, h}, {w, 0.0}, {0.0, h}}) {
                double x = 0, y = 0, z = 0;
                transform->PixelToWorld(c, r, &x, &y, &z);
                // GDAL's order is origin x, x per column, x per row, then the same for y. A lost
                // rotation term would show in x at (0, 1) and in y at (1, 0).
                EXPECT_NEAR(x, gt[0] + c * gt[1] + r * gt[2], 1e-6) << name << " plane " << k << " " << c << "," << r;
                EXPECT_NEAR(y, gt[3] + c * gt[4] + r * gt[5], 1e-6) << name << " plane " << k << " " << c << "," << r;
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
            // The object's extent is the footprint's bounding box, as is the layer's.
            auto* object = static_cast<ZR::Spatial::Raster::impl::RasterObject*>(layer->GetRasterObject(k));
            // The order is min x, min y, max x, max y. Under rotation an extreme may lie at (w, 0)
            // or (0, h), so a box taken from the first and last corner alone would be too small.
            const auto extent = object->GetExtentValues();
            EXPECT_NEAR(extent[0], minX, 1e-6) << name;
            EXPECT_NEAR(extent[1], minY, 1e-6) << name;
            EXPECT_NEAR(extent[2], maxX, 1e-6) << name;
            EXPECT_NEAR(extent[3], maxY, 1e-6) << name;
            EXPECT_NEAR(layer->GetExtentValues()[0], minX, 1e-6) << name;
            EXPECT_NEAR(layer->GetExtentValues()[3], maxY, 1e-6) << name;
        }
    }
}

// Our code picks the output grid first, and gdalwarp is then told to fill that same grid. The
// comparison is therefore pixel by pixel and does not depend on how either side would choose a
// grid.
TEST(RasterGdalPeer, RotatedAndSouthUpReprojectionMatchesGdalwarp) {
    ZrTesting::TempFolder folder;
    // Run only for the files it writes; the rows are not needed here.
    RunGeoreferencePeer("georeference", folder);
    for (const std::string name : {"rotated", "southup"}) {
        auto layer = LoadFile(folder.Path() / (name + ".tif"));
        auto output = ZR::Spatial::Raster::RasterUtils::ReprojectRasterObject(layer->GetRasterObject(0), 4326);
        Core::Ptr<Pixmill::ITransform> transform;
        ASSERT_TRUE(output->GetTransform(transform.GetAddressOf()) && transform);
        double scale[3], model[3], rotation[3];
        transform->GetParameters(scale, model, rotation);
        // A north-up grid, whatever the source's orientation.
        EXPECT_GT(scale[0], 0) << name;
        EXPECT_LT(scale[1], 0) << name;
        const std::int32_t w = output->GetWidth(), h = output->GetHeight();
        // Seventeen significant digits carry a double through text unchanged. The six decimals of
        // std::to_string would shift a grid measured in degrees.
        auto text = [](double v) {
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, "%.17g", v);
            return std::string(buffer);
        };
        // The extent is passed as min x, min y, max x, max y. The model point is the upper left
        // corner and scale[1] is negative, so the lower edge is model[1] + h * scale[1]: from 46
        // with 100 rows of -0.001 it is 45.9.
        const auto peer =
            RunGeoreferencePeer("warp", folder,
                                {name, "1", text(model[0]), text(model[1] + h * scale[1]),
                                 text(model[0] + w * scale[0]), text(model[1]), std::to_string(w), std::to_string(h)});
        const auto values = Values(output.GetRaw());
        const auto& gdal = peer.at("W");
        ASSERT_EQ(values.size(), gdal.size()) << name;
        std::size_t differing = 0, covered = 0;
        for (std::size_t k = 0; k < values.size(); ++k) {
            // NaN is unequal to itself, so a pixel missing on both sides has to be matched by
            // hand. Other values must be identical, without a tolerance; widening a float to
            // double loses nothing.
            const bool same = std::isnan(values[k]) ? std::isnan(gdal[k]) : double(values[k]) == gdal[k];
            differing += !same;
            covered += !std::isnan(values[k]);
        }
        // Without this, two grids full of NaN would agree and the test would pass on nothing.
        EXPECT_GT(covered, values.size() / 4) << name;
        EXPECT_EQ(differing, 0u) << name << " of " << values.size();
    }
}

// The second raster lies in another system, so it has to be brought onto the grid of the first
// before adding. The peer prints the first raster as K and the expected sum as SUM, both in the
// pixel order of k.tif.
TEST(RasterGdalPeer, ArithmeticAcrossSystemsMatchesGdalwarp) {
    ZrTesting::TempFolder folder;
    const auto peer = RunGeoreferencePeer("arithmetic", folder);
    auto k = LoadFile(folder.Path() / "k.tif");
    auto l = LoadFile(folder.Path() / "l.tif");
    // A loaded layer is shown in its own system.
    ASSERT_NE(k->GetTargetCrs(), nullptr);
    EXPECT_EQ(k->GetTargetCrs()->GetSrsId(), 3794);
    ASSERT_NE(l->GetTargetCrs(), nullptr);
    EXPECT_EQ(l->GetTargetCrs()->GetSrsId(), 32633);

    // The first raster is both operand and destination: the sum is read back from this object,
    // which is why the values before the call are taken from the peer's K.
    Core::Ptr<ZR::Interfaces::IRasterObject> target(k->GetRasterObject(0));
    ZR::Spatial::Raster::RasterUtils::PerformImageArithmetic(
        target, {Core::Ptr<ZR::Interfaces::IRasterObject>(l->GetRasterObject(0))},
        ZR::Spatial::Raster::RasterUtils::Add, 0.0);
    const auto values = Values(target->GetImage());
    const auto& expected = peer.at("SUM");
    const auto& before = peer.at("K");
    ASSERT_EQ(values.size(), expected.size());
    std::size_t changed = 0, differing = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The peer's doubles are narrowed to float before comparing, as the image holds floats. A
        // NaN on either side would count as changed and as differing.
        changed += values[i] != float(before[i]);
        if (values[i] != float(expected[i]))
            ++differing;
    }
    // gdalwarp covers about 1,700 of the 2,400 pixels.
    EXPECT_GT(changed, 1500u);
    EXPECT_EQ(differing, 0u);
}

namespace {

// A shape layer of the base type holding the shapes of the peer of one kind.
Core::Ptr<ZR::Interfaces::IShapeLayer> PeerLayer(std::int32_t type, const std::string& kind) {
    // The shapes come from peerShapes, so the peer must have run in "rasterize" mode before. A
    // kind without shapes gives an empty layer.
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(type);
    layer->SetName(kind.c_str());
    // Searching backwards from position 0 is a prefix test. The added space keeps a kind from
    // matching a longer one that starts with the same letters.
    for (const auto& shape : peerShapes)
        if (shape.rfind(kind + " ", 0) == 0) {
            const std::string wkt = shape.substr(kind.size() + 1);
            layer->CreateShapeObjectFromWkt(wkt.c_str(), wkt.size());
        }
    return Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw());
}

// Pixels that differ between ours (row-major, north-up) and the peer's.
std::size_t Differing(const std::vector<float>& ours, const std::vector<double>& gdal) {
    // Only burnt against not burnt is compared, whatever the burnt value is. A difference in size
    // adds one, so zero means equal sizes and equal pixels.
    std::size_t count = 0;
    for (std::size_t k = 0; k < ours.size() && k < gdal.size(); ++k)
        count += (ours[k] != 0.0f) != (gdal[k] != 0.0);
    return count + (ours.size() != gdal.size() ? 1 : 0);
}

} // namespace

TEST(RasterGdalPeer, PointsAndLinesBurnThePixelsTheyMeet) {
    namespace RU = ZR::Spatial::Raster::RasterUtils;
    ZrTesting::TempFolder folder;
    peerShapes.clear();
    const auto peer = RunGeoreferencePeer("rasterize", folder);
    // A 0.1 degree grid in EPSG:4326: points are not discs of layer units, lines not bands.
    auto grid = NewLayer(14, 46, 14.1, 46.1);
    // One target serves all the fills below. Each fill has to replace what the last one left, or
    // the points would still show up when the lines are compared.
    Core::Ptr<ZR::Interfaces::IRasterObject> target(grid->CreateRasterObject(100, 100));
    auto points = PeerLayer(1, "POINT");
    auto lines = PeerLayer(2, "LINE");
    auto bowtie = PeerLayer(3, "BOWTIE");

    RU::FillRasterObjectWithGeometry(target, {points}, RU::Mask);
    auto values = Values(target->GetImage());
    // Five points give five pixels; a point widened to a disc would burn more.
    EXPECT_EQ(std::count(values.begin(), values.end(), 1.0f), 5);
    EXPECT_EQ(Differing(values, peer.at("POINTS")), 0u);

    RU::FillRasterObjectWithGeometry(target, {lines}, RU::Mask);
    values = Values(target->GetImage());
    EXPECT_GT(std::count(values.begin(), values.end(), 1.0f), 300);
    EXPECT_EQ(Differing(values, peer.at("LINES")), 0u);

    // Counted once per shape where the line crosses itself; heights from an attribute.
    RU::FillRasterObjectWithGeometry(target, {lines, points}, RU::Count);
    values = Values(target->GetImage());
    // A maximum of 1 also requires that no point shares a pixel with a line, as each shape adds
    // its own count.
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), 1.0f);

    // A bow-tie polygon is burnt as its two triangles, as GDAL burns it.
    RU::FillRasterObjectWithGeometry(target, {bowtie}, RU::Mask);
    values = Values(target->GetImage());
    // A lower bound, so that two empty images cannot pass as equal.
    EXPECT_GT(std::count(values.begin(), values.end(), 1.0f), 1000);
    EXPECT_EQ(Differing(values, peer.at("BOWTIE")), 0u);
}

// A target whose image is a tiled file (one above the size the image library reads whole) is
// loaded into memory and burnt exactly as a new target of the same grid.
TEST(RasterGdalPeer, ATiledTargetIsLoadedWholeAndFilledAsAMemoryOne) {
    namespace RU = ZR::Spatial::Raster::RasterUtils;
    ZrTesting::TempFolder folder;
    peerShapes.clear();
    RunGeoreferencePeer("rasterize", folder);
    // The layer's box is given from its lower left to its upper right corner, while -a_ullr below
    // names the same box from upper left to lower right. With equal sizes too, pixel k is the same
    // place in the file and in the fresh object.
    auto grid = NewLayer(14, 46, 14.1, 46.1);
    auto bowtie = PeerLayer(3, "BOWTIE");
    const std::string path = (folder.Path() / "tiled.tif").string();
    // 8200 x 8200 floats: 269 MB in a sparse file of a few kilobytes.
    const auto made = ZrTesting::RunCommand(
        {"gdal_create", "-q",      "-of",  "GTiff",     "-outsize", "8200",           "8200",   "-bands",    "1",
         "-ot",         "Float32", "-co",  "TILED=YES", "-co",      "SPARSE_OK=TRUE", "-a_srs", "EPSG:4326", "-a_ullr",
         "14",          "46.1",    "14.1", "46",        path},
        true);
    ASSERT_EQ(made.status, 0) << made.output;
    Core::Ptr<Pixmill::ITiffImage> image;
    ASSERT_TRUE(OpenTiffImage(path.c_str(), image.GetAddressOf()));
    // The test depends on this: an image that was already whole in memory would never take the
    // path under test.
    ASSERT_TRUE(image->IsTiled());
    Core::Ptr<ZR::Interfaces::IRasterObject> target(
        Core::MakeObject<ZR::Spatial::Raster::impl::RasterObject>(grid.GetRaw(), image.GetRaw(), true));
    RU::FillRasterObjectWithGeometry(target, {bowtie}, RU::Mask);
    EXPECT_FALSE(target->GetImage()->IsTiled()) << "held in memory from then on";
    // image still refers to the opened file, so the system of the filled image can be checked
    // against its source.
    EXPECT_EQ(target->GetImage()->GetEpsg(), image->GetEpsg());
    const std::vector<float> tiled = Values(target->GetImage());
    Core::Ptr<ZR::Interfaces::IRasterObject> fresh(grid->CreateRasterObject(8200, 8200));
    RU::FillRasterObjectWithGeometry(fresh, {bowtie}, RU::Mask);
    const std::vector<float> memory = Values(fresh->GetImage());
    // At least a million of the 67,240,000 pixels must be burnt before the comparison below means
    // anything.
    EXPECT_GT(std::count(tiled.begin(), tiled.end(), 1.0f), 1000000);
    ASSERT_EQ(tiled.size(), memory.size());
    EXPECT_EQ(Differing(tiled, std::vector<double>(memory.begin(), memory.end())), 0u)
        << std::count(tiled.begin(), tiled.end(), 1.0f) << " " << std::count(memory.begin(), memory.end(), 1.0f);
}

// 40000 x 40000 is 1,600,000,000 pixels, above the limit of 1,073,741,824. The load must stop with
// a message naming the file, the size and the limit.
TEST(RasterGdalPeer, AnImageTooLargeToCopyNamesItsFileAndSize) {
    ZrTesting::TempFolder folder;
    const std::string path = (folder.Path() / "sparse.tif").string();
    // 40000 x 40000 float pixels in a sparse tiled file of a few hundred kilobytes.
    const auto made =
        ZrTesting::RunCommand({"gdal_create",    "-q",     "-of",       "GTiff",   "-outsize", "40000",     "40000",
                               "-bands",         "1",      "-ot",       "Float32", "-co",      "TILED=YES", "-co",
                               "SPARSE_OK=TRUE", "-a_srs", "EPSG:3794", "-a_ullr", "400000",   "200000",    "440000",
                               "160000",         path},
                              true);
    ASSERT_EQ(made.status, 0) << made.output;
    auto layer = NewLayer();
    // The layer is loaded directly because this failure arrives as an exception from LoadFromFile
    // itself, not as a result with Success unset. FAIL() returns from the test and is not caught
    // below.
    try {
        layer->LoadFromFile(path);
        FAIL() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), path +
                                             ": The 40000 x 40000 pixel image cannot be copied into memory: Image of "
                                             "40000 x 40000 pixels is above MaxImagePixels (1073741824)");
    }
    // A refused file must leave no half-made object in the layer.
    EXPECT_EQ(layer->GetRasterObjectCount(), 0u);
}
