/*
 * Writes small JSON raster descriptions and the TIFF images they name into temporary folders,
 * loads them with LoadFromRsx and compares the resulting layer with the text. Entry fills the
 * template for one raster, Document wraps entries in the layer header, and Write puts the text on
 * disk and hands back its path for the loader. Images must be written before the description is
 * loaded, because loading opens them. Failures come back in two ways, as an unsuccessful result or
 * as an exception, and in both cases the tests expect the layer to be unchanged.
 */
#include "RasterTestSupport.h"

#include <ZR/Spatial/Raster/RasterObject.h>
#include <ZrTesting/TempFolder.h>

#include <filesystem>
#include <fstream>

using namespace RasterTesting;
using ZR::Spatial::Raster::impl::RasterObject;

namespace {

// %CUSTOM% stands without quotes so that it becomes a JSON boolean. %EXTRA% follows the last
// member directly, so text put there must begin with its own comma. Both colorIndices items use
// index 3 on purpose, to give the loader a duplicate.
const char* kEntry = R"({"path": "%PATH%", "colormap": "%MAP%", "label": "dem", "isAbsoluteValues": true,
  "isHistogramEqualizationEnabled": false, "isShowZeroValues": true, "isTextureFilteringEnabled": true,
  "isVisible": false, "customColormapKey": "key", "customColormap": %CUSTOM%, "histogramCdfCutoff": 0.5,
  "colorIndices": [{"r": 1, "g": 0, "b": 0, "a": 1, "index": 3}, {"r": 0, "g": 1, "b": 0, "a": 0.5, "index": 3}],
  "maxValueLimit": 10, "minValueLimit": -2.5, "opacity": 0.75, "rasterColoring": "%COLORING%",
  "staticColorValue": {"r": 0.1, "g": 0.2, "b": 0.3, "a": 0.4} %EXTRA%})";

// The search resumes behind the inserted value, so a value that contains the key is not expanded
// again. The key must not be empty: find would match at every position and the loop would not end.
std::string Replace(std::string text, const std::string& key, const std::string& value) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// The placeholders are filled one after another, so text inserted by an early step is scanned by
// the later ones; a path containing %MAP% would be changed too.
std::string Entry(const std::string& path, const std::string& map = "Gray", const std::string& coloring = "Indexed",
                  const std::string& extra = "", bool custom = false) {
    std::string text = Replace(kEntry, "%PATH%", path);
    text = Replace(text, "%MAP%", map);
    text = Replace(text, "%COLORING%", coloring);
    text = Replace(text, "%CUSTOM%", custom ? "true" : "false");
    return Replace(text, "%EXTRA%", extra);
}

// The rasters text is pasted between the brackets as it is: callers join entries with commas
// themselves, and an empty string gives an empty list. The box is 40 by 20 units, which gives the
// 4 x 2 test image square pixels of 10 units.
std::string Document(const std::string& rasters, const std::string& srid = "urn:ogc:def:crs:EPSG::3794",
                     const std::string& version = "1.0") {
    return R"({"layer": {"version": ")" + version + R"(", "name": "Orthophoto", "srid": ")" + srid +
           R"(", "boundingBox": {"min_x": 500000, "max_x": 500040, "min_y": 100000, "max_y": 100020}},
           "rasters": [)" +
           rasters + "]}";
}

std::string Write(const std::filesystem::path& path, const std::string& text) {
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before a loader gets the path.
    std::ofstream(path) << text;
    return path.string();
}

// ASSERT_TRUE needs a function returning void and leaves only this helper; a test that calls it
// runs on after a failed save.
void WriteFloatImage(const std::filesystem::path& path, std::int32_t bands = 1) {
    std::vector<float> values(std::size_t(4 * 2 * bands), 3.0f);
    auto image = MakeImage(4, 2, 3, bands, 32, values.data());
    ASSERT_TRUE(image->SaveToFile(path.c_str()));
}

} // namespace

// Loads two entries that differ in path style, colour map and colouring, then checks that each
// object took its own settings.
TEST(RasterLayerDescription, HeaderAndEntrySettings) {
    ZrTesting::TempFolder folder;
    std::filesystem::create_directory(folder.Path() / "sub");
    WriteFloatImage(folder.Path() / "sub" / "a.tif");
    ZrTesting::TempFolder elsewhere;
    WriteFloatImage(elsewhere.Path() / "b.tif");
    // The first path is relative and the second absolute, in another folder. The test does not
    // change the working directory, so sub/a.tif has to be found from the folder of the
    // description.
    const std::string rasters = Entry("sub/a.tif") + ", " +
                                Entry((elsewhere.Path() / "b.tif").string(), "Ramp", "Colormap",
                                      R"(, "colormapParameters": [{"value": 0, "r": 0, "g": 0, "b": 0, "a": 1},
                                      {"value": 5, "r": 1, "g": 1, "b": 1, "a": 1}], "colormapInterpolate": false,
                                      "colormapCategory": "Mine")",
                                      true);
    const std::string path = Write(folder.Path() / "layer.rsx", Document(rasters));
    auto layer = NewLayer();
    auto result = layer->LoadFromRsx(path);
    ASSERT_TRUE(result.Success) << result.Message;
    EXPECT_EQ(layer->GetName(), "Orthophoto");
    EXPECT_EQ(layer->GetFilePath(), path);
    EXPECT_EQ(layer->GetSrid(), "urn:ogc:def:crs:EPSG::3794");
    EXPECT_EQ(layer->GetSourceCrs()->GetSrsId(), 3794);
    EXPECT_EQ(layer->GetNativeCrs()->GetSrsId(), 3794);
    // Extent values run min x, min y, max x, max y, while the JSON box lists both x values before
    // the y values.
    EXPECT_EQ(std::vector<double>(layer->GetExtentValues(), layer->GetExtentValues() + 4),
              (std::vector<double>{500000, 100000, 500040, 100020}));
    ASSERT_EQ(layer->GetRasterObjectCount(), 2u);
    // After a description is loaded, the last entry's object is the current one.
    EXPECT_EQ(layer->GetCurrentObject(), layer->GetRasterObject(1));

    auto* first = static_cast<RasterObject*>(layer->GetRasterObject(0));
    // WriteFloatImage gives the file no position or reference system, so the code and the extent
    // checked here come from the description's header.
    EXPECT_EQ(first->GetImage()->GetEpsg(), 3794);
    EXPECT_EQ(first->GetExtentValues(), (ZR::Spatial::Raster::Extent{500000, 100000, 500040, 100020}));
    EXPECT_STREQ(first->GetLabel(), "dem");
    EXPECT_TRUE(first->isAbsoluteValues && first->isShowZeroValues && first->isTextureFilteringEnabled);
    EXPECT_FALSE(first->isVisible || first->isHistogramEqualizationEnabled);
    EXPECT_EQ(first->colorMap.GetName(), ZR::Data::ColorMap(ZR::Data::ColorMapType::Gray).GetName());
    EXPECT_EQ(first->customColormapKey, "key");
    EXPECT_EQ(first->GetCustomColorMapCallback(), nullptr);
    EXPECT_EQ(first->histogramCdfCutoff, 0.5);
    // A repeated index keeps the later colour.
    EXPECT_EQ(first->colorIndices.size(), 1u);
    // The map is keyed by the pixel value as a float. Of the two colours for index 3, the green
    // one with alpha 0.5 came second and is kept.
    EXPECT_EQ(first->colorIndices.at(3.0f), (RasterObject::Color{0, 1, 0, 0.5f}));
    EXPECT_EQ(first->minValueLimit, -2.5);
    EXPECT_EQ(first->maxValueLimit, 10);
    EXPECT_EQ(first->opacity, 0.75);
    EXPECT_EQ(first->rasterColoring, ZR::Spatial::Raster::Indexed);
    EXPECT_EQ(first->staticColorValue, (RasterObject::Color{0.1f, 0.2f, 0.3f, 0.4f}));

    auto* second = static_cast<RasterObject*>(layer->GetRasterObject(1));
    EXPECT_EQ(second->colorMap.GetName(), "Ramp");
    EXPECT_EQ(second->colorMap.GetGroup(), "Mine");
    EXPECT_FALSE(second->colorMap.IsInterpolated());
    EXPECT_EQ(second->colorMap.GetStops().size(), 2u);
    // The callback follows the customColormap flag: true here, false in the first entry, where the
    // callback is null.
    EXPECT_NE(second->GetCustomColorMapCallback(), nullptr);
    EXPECT_EQ(second->rasterColoring, ZR::Spatial::Raster::Colormap);
}

// Covers values the loader accepts without recognising them, and an image that expands into
// several objects.
TEST(RasterLayerDescription, DefaultsPresetsAndUnknownNames) {
    ZrTesting::TempFolder folder;
    WriteFloatImage(folder.Path() / "a.tif");
    WriteFloatImage(folder.Path() / "rgba.tif", 4);
    // Lower-case "colormap" is not a colouring: the loader's colouring stays. A colour
    // image gives four objects; only the last takes the settings.
    const std::string rasters = Entry("a.tif", "NotAPreset", "colormap") + ", " + Entry("rgba.tif", "Jet", "Static");
    auto layer = NewLayer();
    ASSERT_TRUE(layer->LoadFromRsx(Write(folder.Path() / "l.rsx", Document(rasters, "EPSG:3794"))).Success);
    // The header text EPSG:3794 is kept as the SRID, but no reference system is made from it,
    // unlike the urn form used in the other tests.
    EXPECT_EQ(layer->GetSourceCrs(), nullptr);
    EXPECT_EQ(layer->GetSrid(), "EPSG:3794");
    auto* first = static_cast<RasterObject*>(layer->GetRasterObject(0));
    // A name that is no preset and comes without colormapParameters still gives a map of that
    // name, with a default group, interpolation on and no stops.
    EXPECT_EQ(first->colorMap.GetName(), "NotAPreset");
    EXPECT_EQ(first->colorMap.GetGroup(), "User defined colormaps");
    EXPECT_TRUE(first->colorMap.IsInterpolated());
    EXPECT_TRUE(first->colorMap.GetStops().empty());
    EXPECT_EQ(first->rasterColoring, ZR::Spatial::Raster::Colormap);
    // One object from a.tif plus four from rgba.tif. The colour image fills indices 1 to 4, so
    // index 3 keeps its channel label Blue, while index 4 is the last one and takes the entry's
    // label.
    ASSERT_EQ(layer->GetRasterObjectCount(), 5u);
    EXPECT_STREQ(layer->GetRasterObject(3)->GetLabel(), "Blue");
    EXPECT_STREQ(layer->GetRasterObject(4)->GetLabel(), "dem");
    EXPECT_EQ(layer->GetRasterObject(4)->GetRasterColoring(), ZR::Spatial::Raster::Static);
    EXPECT_EQ(static_cast<RasterObject*>(layer->GetRasterObject(4))->colorMap.GetName(),
              ZR::Data::ColorMap(ZR::Data::ColorMapType::Jet).GetName());

    // An empty list: header only.
    auto empty = NewLayer();
    const std::string path = Write(folder.Path() / "empty.rsx", Document(""));
    ASSERT_TRUE(empty->LoadFromRsx(path).Success);
    EXPECT_EQ(empty->GetRasterObjectCount(), 0u);
    EXPECT_EQ(empty->GetFilePath(), path);
}

// Each failing description gets a layer that must still be empty afterwards, so a partial load
// would show up in the name, count or reference system.
TEST(RasterLayerDescription, RefusedDescriptionsLeaveTheLayerAlone) {
    ZrTesting::TempFolder folder;
    WriteFloatImage(folder.Path() / "a.tif");
    // text is the complete file content; message needs to be only a part of the reported message.
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string good = Entry("a.tif");
    // Apart from the texts that are wrong as a whole, each case spoils one thing in a valid
    // document. The label is removed together with its comma, so the JSON stays valid. Replace
    // changes both index values to 1e300, which fits a double but not a float, and the first one
    // is reported. The last case puts 40 unclosed brackets in front, so the depth limit of 32 is
    // hit before their missing ends matter.
    const Case cases[] = {
        {Document(good, "urn:ogc:def:crs:EPSG::3794", "1.1"), "Unsupported version 1.1. Supported version is 1.0"},
        {"{not json", "the text is not valid JSON"},
        {"[1]", "the description must be a JSON object"},
        {R"({"rasters": []})", "the description has no \"layer\""},
        {Document(Replace(good, R"("opacity": 0.75)", R"("opacity": "high")")), "rasters[0].opacity must be a number"},
        {Document(Replace(good, R"("label": "dem", )", "")), "rasters[0] has no \"label\""},
        {Document(good + ", 7"), "rasters[1] must be an object"},
        {Document(Replace(good, R"("index": 3})", R"("index": 1e300})")),
         "rasters[0].colorIndices[0].index is outside the range of a 32-bit float"},
        {Document(good).replace(0, 1, std::string(40, '[') + "{"), "nested deeper than 32 levels"},
    };
    for (const auto& c : cases) {
        auto layer = NewLayer();
        LogCapture log;
        auto result = layer->LoadFromRsx(Write(folder.Path() / "bad.rsx", c.text));
        EXPECT_FALSE(result.Success) << c.message;
        EXPECT_NE(result.Message.find(c.message), std::string::npos) << result.Message;
        EXPECT_EQ(layer->GetName(), "");
        EXPECT_EQ(layer->GetRasterObjectCount(), 0u);
        ASSERT_FALSE(LogCapture::Joined(" ").empty());
        // rfind with start position 0 can match only at the beginning, so this checks the prefix
        // of the first log line. The assertion above keeps index 0 valid.
        EXPECT_EQ(LogCapture::Joined(" ")[0].rfind("6 ZR::Spatial::Raster::impl::RasterLayer::LoadFromRsx ", 0), 0u);
    }
    auto missing = NewLayer()->LoadFromRsx((folder.Path() / "none.rsx").string());
    EXPECT_EQ(missing.Message,
              "File " + (folder.Path() / "none.rsx").string() + " does not exists or cannot be accessed!");

    // A bad EPSG number is the integer conversion's error, before the layer changes.
    auto layer = NewLayer();
    EXPECT_THROW(layer->LoadFromRsx(Write(folder.Path() / "srid.rsx", Document(good, "urn:ogc:def:crs:EPSG::x"))),
                 std::invalid_argument);
    EXPECT_EQ(layer->GetName(), "");

    // An image that does not open ends the load before the layer changes, also when an
    // earlier entry opened. A "TIFF" that is a VRT is refused by the image library.
    Write(folder.Path() / "trick.tif", R"(<VRTDataset rasterXSize="1" rasterYSize="1"></VRTDataset>)");
    // The exception is caught by hand because its text is checked as well as its type. The good
    // entry comes first, so an object count of 0 shows that nothing is added until the later image
    // has opened too.
    try {
        layer->LoadFromRsx(Write(folder.Path() / "vrt.rsx", Document(good + ", " + Entry("trick.tif"))));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid file!");
    }
    EXPECT_EQ(layer->GetName(), "");
    EXPECT_EQ(layer->GetRasterObjectCount(), 0u);
    EXPECT_EQ(layer->GetSourceCrs(), nullptr);
    EXPECT_EQ(layer->GetSrid(), "");

    // An EPSG code that names no system is refused, with or without a box, and changes nothing.
    std::string boxless = Document(good, "urn:ogc:def:crs:EPSG::99999999");
    // Setting max_x equal to min_x leaves a box of zero width, which stands for a header without a
    // usable box.
    boxless = Replace(boxless, R"("max_x": 500040)", R"("max_x": 500000)");
    for (const std::string& text : {Document(good, "urn:ogc:def:crs:EPSG::99999999"), boxless}) {
        auto unknown = NewLayer();
        LogCapture log;
        auto result = unknown->LoadFromRsx(Write(folder.Path() / "unknown.rsx", text));
        EXPECT_FALSE(result.Success);
        EXPECT_NE(result.Message.find("layer.srid urn:ogc:def:crs:EPSG::99999999 names no known reference system"),
                  std::string::npos)
            << result.Message;
        EXPECT_EQ(unknown->GetName(), "");
        EXPECT_EQ(unknown->GetRasterObjectCount(), 0u);
        EXPECT_EQ(unknown->GetSourceCrs(), nullptr);
    }
}
