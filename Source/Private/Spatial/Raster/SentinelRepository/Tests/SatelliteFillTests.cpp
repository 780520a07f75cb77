/*
 * Builds two copies of one synthetic Sentinel-2 product, puts both in a container and checks that
 * filling a raster target gives the pixels GDAL reads from the same band file. The copies share
 * day and tile and differ in generation time, so product choice is tested together with sampling.
 * Expected values come from outside processes: a Python script dumps a band as raw 16-bit numbers,
 * and gdalwarp resamples it for the grid in another coordinate system. Since fills deliver scaled
 * floats and GDAL delivers digital numbers, the comparisons first derive a linear map from two
 * pixels and then hold the whole grid to it.
 */
#include "SentinelTestSupport.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterFill.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/SatelliteFills.h>
#include <ZR/Spatial/Raster/Sentinel/SafeContainerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/DateTime.h>
#include <Pixmill/ImageBase.h>

#include <cmath>
#include <cstdio>
#include <glob.h>

namespace {

using namespace SentinelTesting;
using ZR::Spatial::Raster::Sentinel::impl::SafeContainerImpl;
namespace RU = ZR::Spatial::Raster::RasterUtils;
namespace fs = std::filesystem;
using ObjectPtr = Core::Ptr<ZR::Interfaces::IRasterObject>;
using ZR::Spatial::Raster::impl::RasterLayer;

// The fixture's footprint moved over its own band area (around 15 E, 46.05 N).
const std::string FixtureFootprint = "  46.1 14.5  46.2   14.6 46.15 14.7 46.1 14.5 ";
// Latitude comes before longitude in each pair, and the fifth point repeats the first to close the
// ring. The ring surrounds the 10 m band area, whose corner at easting 500000 in UTM 33N lies on
// the 15 E meridian.
const std::string BandFootprint = "46.0 14.9 46.1 14.9 46.1 15.1 46.0 15.1 46.0 14.9";

// The day and times in the name are fixed and just the tile varies, so two copies of one tile need
// a suffix to be told apart.
std::string Name(const std::string& tile) {
    return "S2B_MSIL2A_20230615T100559_N0509_R022_" + tile + "_20230615T131455";
}

// A copy of the fixture product with the day, tile and generation time.
std::string Product(const ZrTesting::TempFolder& folder, const std::string& folderName, const std::string& day,
                    const std::string& tile, const std::string& generated) {
    // A recursive copy without an overwrite option fails on files that already exist, so
    // folderName has to be new within the folder.
    const fs::path target = folder.Path() / (folderName + ".SAFE");
    fs::copy(FixtureProduct(), target, fs::copy_options::recursive);
    const std::string metadata = (target / "MTD_MSIL2A.xml").string();
    // These edits look for exact text, odd spacing included, and Replace throws if it is absent. A
    // change in the fixture's metadata therefore stops the setup instead of leaving a product half
    // edited.
    Replace(metadata, "2023-06-15T10:05:59.024Z", day + "T10:05:59.024Z");
    // The folder name becomes part of the product name: "late" with tile T33TVM is later looked up
    // as Name("T33TVM") + "_late".
    Replace(metadata, Identifier + ".SAFE", Name(tile) + "_" + folderName + ".SAFE");
    Replace(metadata, "2023-06-15T13:14:55.000000Z", generated);
    Replace(metadata, FixtureFootprint, BandFootprint);
    return target.string();
}

// A 60 x 60 target over the product's 10 m band area in UTM 33N, labelled.
struct Target {
    Core::Ptr<RasterLayer> Layer;
    ObjectPtr Object;
};
Target MakeTarget(const char* label) {
    // 600 m on each side divided into 60 pixels gives 10 m pixels that coincide with those of the
    // band, so nearest sampling has one obvious source pixel per target pixel.
    Target target{Core::MakeObject<RasterLayer>(500000.0, 5099400.0, 500600.0, 5100000.0), {}};
    const Core::Ptr<ZR::Interfaces::ICrs> utm = ZR::Spatial::Projection::CrsFromEpsg(32633);
    target.Layer->SetSourceCrs(utm.GetRaw());
    target.Layer->SetTargetCrs(utm.GetRaw());
    target.Object = ObjectPtr(target.Layer->CreateRasterObject(60, 60));
    target.Object->SetLabel(label);
    return target;
}

// The count is fixed at 60 x 60 = 3600 floats read in one run, so this fits the objects of
// MakeTarget but not the 40 x 40 grids used further down.
std::vector<float> Pixels(const ObjectPtr& object) {
    const auto* data = reinterpret_cast<const float*>(object->GetImage()->GetData(0, 0));
    return std::vector<float>(data, data + 3600);
}

// The product's 10 m band file.
std::string BandFile(const std::string& product, const std::string& band) {
    // The wildcards stand for the granule folder and the start of the file name. Anything but
    // exactly one match records a failure and gives an empty path.
    glob_t found{};
    const std::string pattern = product + "/GRANULE/*/IMG_DATA/R10m/*_" + band + "_10m.jp2";
    ::glob(pattern.c_str(), 0, nullptr, &found);
    EXPECT_EQ(found.gl_pathc, 1u) << pattern;
    // The path has to be copied into a string here, because globfree releases the memory behind
    // gl_pathv.
    const std::string file = found.gl_pathc == 1 ? found.gl_pathv[0] : "";
    ::globfree(&found);
    return file;
}

// GDAL's values of a band file (16-bit digital numbers), by default the product's 10 m one.
std::vector<float> GdalBand(const std::string& product, const std::string& band, std::string file = "") {
    // The band name matters just for this lookup; a caller that passes a file gets that file's
    // values whatever the band says.
    if (file.empty())
        file = BandFile(product, band);
    ZrTesting::TempFolder folder;
    const std::string raw = (folder.Path() / "band.bin").string();
    RunPeer({"/usr/bin/python3", ProductScript, "array", file, raw});
    const std::string bytes = ReadText(raw);
    std::vector<float> values;
    // The script writes bare 16-bit words with no header, so the count follows from the size: 7200
    // bytes give 3600 values.
    const auto* words = reinterpret_cast<const std::uint16_t*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size() / 2; ++i)
        values.push_back(float(words[i]));
    return values;
}

class SatelliteFills : public testing::Test {
protected:
    void SetUp() override {
        early = Product(folder, "early", "2023-06-15", "T33TVM", "2023-06-15T11:00:00.000000Z");
        late = Product(folder, "late", "2023-06-15", "T33TVM", "2023-06-15T12:00:00.000000Z");
        container = Core::MakeObject<SafeContainerImpl>();
        Core::Ptr<Core::IErrorCode> error;
        // The order of the two calls fixes the footprint order the first test relies on: early is
        // shape 0 and late is shape 1.
        ASSERT_TRUE(container->Add(early.c_str(), error.GetAddressOf())) << error->GetMessage();
        ASSERT_TRUE(container->Add(late.c_str(), nullptr));
    }
    // Members are destroyed in reverse order, so the container goes before the folder that holds
    // its products.
    ZrTesting::TempFolder folder;
    std::string early, late;
    Core::Ptr<SafeContainerImpl> container;
};

TEST_F(SatelliteFills, TheLatestGenerationOfADayAndTileIsCut) {
    ZR::Interfaces::IShapeLayer* footprints = container->GetFootprints();
    ASSERT_NE(footprints, nullptr);
    std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> shapes;
    for (std::int32_t i = 0; i < footprints->GetShapeObjectCount(); ++i)
        shapes.emplace_back(footprints->GetShapeObject(i));
    // Midnight is asked for although the products were sensed at 10:05:59, so the match has to be
    // by day and not by instant.
    const auto day = Data::DateTime::FromIso8601("2023-06-15T00:00:00Z");
    const auto chosen = RU::SelectFootprints(shapes, day.GetInterface().GetRaw());
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].GetRaw(), shapes[1].GetRaw()); // 12:00 beats 11:00
    // A tie keeps the first listed.
    const auto tie = RU::SelectFootprints({shapes[0], shapes[0]}, day.GetInterface().GetRaw());
    ASSERT_EQ(tie.size(), 1u);
    EXPECT_EQ(tie[0].GetRaw(), shapes[0].GetRaw());

    // The band at the target's grid equals GDAL's values of the band file (nearest, 10 m on 10 m).
    Target target = MakeTarget("B04");
    const Core::Ptr<ZR::Interfaces::ISafeContainer> safes(container.GetRaw());
    RU::FillRasterObjectWithSentinel(safes, target.Object, "2023-06-15T10:30:00Z", "B04", RU::Max, false, nullptr);
    const std::vector<float> filled = Pixels(target.Object);
    const std::vector<float> gdal = GdalBand(late, "B04");
    ASSERT_EQ(gdal.size(), filled.size());
    const auto* scaled = container->GetProduct((Name("T33TVM") + "_late").c_str(), nullptr);
    ASSERT_NE(scaled, nullptr);
    // The product hands out reflectances: one linear map of the digital numbers.
    std::size_t equal = 0;
    // The map is taken from the first two pixels. If their digital numbers are equal, the divisor
    // becomes 1 to avoid dividing by zero.
    const double scale = (filled[1] - filled[0]) / double(gdal[1] - gdal[0] == 0 ? 1 : gdal[1] - gdal[0]);
    // Every pixel must lie on the line through the first one, within 1e-4. A NaN fails the
    // comparison and so is not counted as equal.
    for (std::size_t i = 0; i < filled.size(); ++i)
        if (std::abs(filled[i] - (filled[0] + scale * (gdal[i] - gdal[0]))) < 1e-4)
            ++equal;
    EXPECT_EQ(equal, filled.size());

    // Another day: no product, every pixel not-a-number.
    Target none = MakeTarget("B04");
    RU::FillRasterObjectWithSentinel(safes, none.Object, "2023-06-16", "B04", RU::Max, false, nullptr);
    for (float value : Pixels(none.Object))
        ASSERT_TRUE(std::isnan(value));
}

TEST_F(SatelliteFills, AGridInAnotherSystemSamplesTheBandOnceAsGdalwarpNear) {
    // 40 x 40 pixels of 10 m in UTM 34N (turned about 4 degrees against 33N), inside the band's area.
    const auto utm = ZR::Spatial::Projection::CrsFromEpsg(32633);
    const auto utm34 = ZR::Spatial::Projection::CrsFromEpsg(32634);
    // This is the middle of the 600 m band area. It is transformed in place, as a range of one
    // point.
    Geometry::Point3<double> centre{500300.0, 5099700.0, 0.0};
    ZR::Spatial::Shape::CreateCrsTransformation(utm.GetRaw(), utm34.GetRaw()).Transform(&centre, &centre + 1);
    // The half diagonal of a 400 m square is about 283 m, less than the 300 m from the centre to
    // the band's edge, so the turned grid stays inside. The fractions keep its edges off whole
    // metres.
    const double minX = std::floor(centre.x) - 200.0 + 0.37, maxY = std::floor(centre.y) + 200.0 - 0.21;
    auto layer = Core::MakeObject<RasterLayer>(minX, maxY - 400.0, minX + 400.0, maxY);
    layer->SetSourceCrs(utm34.GetRaw());
    layer->SetTargetCrs(utm34.GetRaw());
    const ObjectPtr target(layer->CreateRasterObject(40, 40));
    target->SetLabel("B04");
    const Core::Ptr<ZR::Interfaces::ISafeContainer> safes(container.GetRaw());
    RU::FillRasterObjectWithSentinel(safes, target, "2023-06-15", "B04", RU::Max, false, nullptr);
    const auto* data = reinterpret_cast<const float*>(target->GetImage()->GetData(0, 0));
    const std::vector<float> filled(data, data + 1600);

    ZrTesting::TempFolder warped;
    const std::string output = (warped.Path() / "b04.tif").string();
    // Seventeen significant digits bring a double back unchanged, so gdalwarp works on exactly the
    // same extent as the layer.
    auto number = [](double v) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", v);
        return std::string(buffer);
    };
    // An error threshold of 0 makes gdalwarp transform pixels exactly instead of interpolating
    // between a few. The extent is given as xmin, ymin, xmax, ymax, and UInt16 output is what
    // GdalBand expects to decode.
    const auto run = ZrTesting::RunCommand({"gdalwarp",
                                            "-q",
                                            "-r",
                                            "near",
                                            "-et",
                                            "0",
                                            "-t_srs",
                                            "EPSG:32634",
                                            "-te",
                                            number(minX),
                                            number(maxY - 400.0),
                                            number(minX + 400.0),
                                            number(maxY),
                                            "-ts",
                                            "40",
                                            "40",
                                            "-ot",
                                            "UInt16",
                                            BandFile(late, "B04"),
                                            output},
                                           true);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<float> gdal = GdalBand(late, "B04", output);
    ASSERT_EQ(gdal.size(), filled.size());
    // Reflectances are one linear map of the digital numbers.
    std::size_t other = 1;
    // Neighbouring pixels can sample the same source pixel, so the search goes on to the first
    // differing number; without one no scale could be derived.
    while (other < gdal.size() && gdal[other] == gdal[0])
        ++other;
    ASSERT_LT(other, gdal.size());
    const double scale = (filled[other] - filled[0]) / double(gdal[other] - gdal[0]);
    std::size_t differing = 0;
    // The negated comparison counts a NaN as differing, which a plain "greater than" test would
    // let pass.
    for (std::size_t i = 0; i < filled.size(); ++i)
        if (!(std::abs(filled[i] - (filled[0] + scale * (gdal[i] - gdal[0]))) < 1e-4))
            ++differing;
    EXPECT_EQ(differing, 0u);

    // Several targets of the grid at once sample the same way.
    const ObjectPtr together(layer->CreateRasterObject(40, 40)), swir(layer->CreateRasterObject(40, 40));
    together->SetLabel("B04");
    swir->SetLabel("B11");
    RU::FillRasterObjectsWithSentinel(safes, {together, swir}, "2023-06-15", RU::Max, false, nullptr);
    const auto* both = reinterpret_cast<const float*>(together->GetImage()->GetData(0, 0));
    EXPECT_EQ(std::vector<float>(both, both + 1600), filled);
}

TEST_F(SatelliteFills, TargetsOfOneGridShareTheFetch) {
    const Core::Ptr<ZR::Interfaces::ISafeContainer> safes(container.GetRaw());
    Target b04 = MakeTarget("B04"), b08 = MakeTarget("B08");
    Target single04 = MakeTarget("B04"), single08 = MakeTarget("B08");
    RU::FillRasterObjectsWithSentinel(safes, {b04.Object, b08.Object}, "2023-06-15", RU::Max, false, nullptr);
    RU::FillRasterObjectWithSentinel(safes, single04.Object, "2023-06-15", "B04", RU::Max, false, nullptr);
    RU::FillRasterObjectWithSentinel(safes, single08.Object, "2023-06-15", "B08", RU::Max, false, nullptr);
    // The comparison is exact, and one NaN would make it fail, so it also shows that the targets
    // were filled completely.
    EXPECT_EQ(Pixels(b04.Object), Pixels(single04.Object));
    EXPECT_EQ(Pixels(b08.Object), Pixels(single08.Object));
    // If the two bands held the same values, a mix-up between the targets would go unnoticed
    // above.
    EXPECT_NE(Pixels(b04.Object), Pixels(b08.Object));
    // An empty list does nothing, not even read the date.
    EXPECT_NO_THROW(RU::FillRasterObjectsWithSentinel(safes, {}, "not a date", RU::Max, false, nullptr));
}

} // namespace
