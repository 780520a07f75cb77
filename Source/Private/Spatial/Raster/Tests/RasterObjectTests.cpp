/*
 * Exercises raster objects through the layer that creates them: defaults, placement on the layer
 * extent, gridding of points, saved pixel copies, outline export and colour maps. A test builds a
 * layer with NewLayer, lets it create the object and then reads results back through the
 * interface. Where the interface does not expose a member, such as colorMap or colorIndices, the
 * pointer is cast to the implementation class. Objects are held as raw pointers and used only
 * while the local layer is alive. Methods that hand out an interface are tested for refusal as
 * well as success, so a caller's existing pointer is not overwritten.
 */
#include "RasterTestSupport.h"

#include <ZR/Spatial/Raster/RasterObject.h>

#include <cmath>
#include <limits>

using namespace RasterTesting;
using ZR::Spatial::Raster::impl::RasterObject;

TEST(RasterObject, DefaultsOfANewObject) {
    auto layer = NewLayer(0, 0, 10, 10);
    auto* object = layer->CreateRasterObject(5, 5);
    EXPECT_STREQ(object->GetLabel(), "RasterObject");
    EXPECT_EQ(object->GetRasterColoring(), 2);
    EXPECT_TRUE(object->IsVisible());
    EXPECT_EQ(object->GetOpacity(), 1.0);
    EXPECT_EQ(object->GetMinValueLimit(), 0.0);
    EXPECT_EQ(object->GetMaxValueLimit(), 0.0);
    const float* color = object->GetStaticColorValue();
    EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(static_cast<RasterObject*>(object)->colorMap.GetName(), "Gray");
    EXPECT_FALSE(object->IsReserved());
    EXPECT_EQ(object->GetRasterLayer(), layer.GetRaw());
    // New images start at zero.
    for (float v : Values(object->GetImage()))
        EXPECT_EQ(v, 0.0f);
    // A null label is stored as an empty string, so GetLabel still returns a pointer that can be
    // read as text.
    object->SetLabel(nullptr);
    EXPECT_STREQ(object->GetLabel(), "");
}

TEST(RasterObject, IndexedColoursMatchExactKeysOnly) {
    auto layer = NewLayer(0, 0, 10, 10);
    auto* object = static_cast<RasterObject*>(layer->CreateRasterObject(2, 2));
    // With no entry for the value, the lookup falls back to the static colour. The assertion
    // compares pointers, so the fallback has to return the same array, not an equal copy.
    EXPECT_EQ(object->GetIndexedColor(1.0f), object->GetStaticColorValue());
    object->colorIndices[1.0f] = {1, 0, 0, 1};
    EXPECT_EQ(object->GetIndexedColor(1.0f)[0], 1.0f);
    // nextafter gives the closest float above 1, so this fails as soon as the key lookup gets any
    // tolerance.
    EXPECT_EQ(object->GetIndexedColor(std::nextafter(1.0f, 2.0f)), object->GetStaticColorValue());
}

TEST(RasterObject, ConstructorsPlaceTheImageOnTheLayerExtent) {
    auto layer = NewLayer(100, 200, 140, 230);
    auto* bySize = layer->CreateRasterObject(4, 3);
    EXPECT_EQ(bySize->GetImage()->GetWidth(), 4);
    // The extent is 40 by 30, so a resolution of 10 gives 40 / 10 = 4 columns and 30 / 10 = 3
    // rows, the same grid as the object created by size.
    auto* byResolution = layer->CreateRasterObjectWithResolution(10);
    EXPECT_EQ(byResolution->GetImage()->GetWidth(), 4);
    EXPECT_EQ(byResolution->GetImage()->GetHeight(), 3);
    for (auto* object : {bySize, byResolution}) {
        auto extent = static_cast<RasterObject*>(object)->GetExtentValues();
        EXPECT_EQ(extent, (ZR::Spatial::Raster::Extent{100, 200, 140, 230}));
    }
    EXPECT_EQ(layer->GetRasterObjectCount(), 2u);
    EXPECT_EQ(layer->GetMinResolution(), 10.0);
}

TEST(RasterObject, PointsAreGriddedWithTheHighestZPerCell) {
    auto layer = NewLayer(0, 0, 2, 2);
    // The second and third points share the cell x 1-2, y 0-1, which is row 1, column 1; the
    // higher z of 9 must win over 4. The last point lies far outside and is clamped to column 2,
    // row 0.
    std::vector<Geometry::Point3<double>> points{{0.5, 1.5, 3}, {1.5, 0.5, 4}, {1.6, 0.4, 9}, {50, 50, 7}};
    auto* object = layer->CreateRasterObjectFromPoints(points.data(), points.size());
    ASSERT_EQ(object->GetImage()->GetWidth(), 3);
    ASSERT_EQ(object->GetImage()->GetHeight(), 3);
    auto values = Values(object->GetImage());
    // Spacing 1: pixel (0, 0) covers x 0-1, y 1-2.
    EXPECT_EQ(values[0 * 3 + 0], 3.0f);
    EXPECT_EQ(values[1 * 3 + 1], 9.0f);
    // A point outside the extent lands in the nearest border cell.
    EXPECT_EQ(values[0 * 3 + 2], 7.0f);
}

TEST(RasterObject, PointsWithoutTwoSpacingsAreRefused) {
    auto layer = NewLayer(0, 0, 2, 2);
    LogCapture log;
    // A single point, a pair only 0.1 apart on both axes, and three points on one horizontal line,
    // which have a spacing in x but none in y.
    std::vector<std::vector<Geometry::Point3<double>>> cases{
        {{0, 0, 1}}, {{0, 0, 1}, {0.1, 0.1, 1}}, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}};
    for (const auto& points : cases) {
        // The inner handler checks the text and rethrows, because EXPECT_THROW itself sees only
        // the exception type.
        EXPECT_THROW(
            {
                try {
                    layer->CreateRasterObjectFromPoints(points.data(), points.size());
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "Unable to determine horizontal and vertical resolution!");
                    throw;
                }
            },
            std::runtime_error);
    }
    // A refused creation must leave the layer as it was: nothing is added and nothing becomes
    // current.
    EXPECT_EQ(layer->GetRasterObjectCount(), 0u);
    EXPECT_EQ(layer->GetCurrentObject(), nullptr);
}

TEST(RasterObject, CopiesRestoreTheSavedPixels) {
    auto layer = NewLayer(0, 0, 2, 2);
    auto* object = layer->CreateRasterObject(2, 2);
    // Restoring before anything was saved has to be tolerated.
    object->RestoreImageCopy();
    // GetData returns bytes, hence the cast. Index 3 is the last pixel of the 2 by 2 image.
    reinterpret_cast<float*>(object->GetImage()->GetData(0, 0))[3] = 5.0f;
    object->SaveImageCopy();
    // Clear zeroes the live pixels but must leave the saved copy alone, or the restore below would
    // bring back 0 instead of 5.
    object->Clear();
    EXPECT_EQ(Values(object->GetImage())[3], 0.0f);
    object->RestoreImageCopy();
    EXPECT_EQ(Values(object->GetImage())[3], 5.0f);
}

TEST(RasterObject, OutlineIsAPolygonZOf133Bytes) {
    auto layer = NewLayer(1, 2, 3, 5);
    auto* object = layer->CreateRasterObject(2, 3);
    Core::Ptr<Data::Interfaces::IArray> wkb;
    ASSERT_TRUE(object->GetOutlineWkb(wkb.GetAddressOf()));
    // One byte for the byte order, 3 * 4 for the header and 5 points * 3 coordinates * 8 bytes: 1
    // + 12 + 120 = 133.
    ASSERT_EQ(wkb->GetSize(), 133u);
    const auto* bytes = static_cast<const std::uint8_t*>(wkb->GetData());
    std::uint32_t header[3];
    // The header starts at offset 1 and is therefore unaligned, so the values are copied out
    // instead of read through a cast pointer.
    std::memcpy(header, bytes + 1, 12);
    EXPECT_EQ(bytes[0], 1);
    // 1003 is the WKB type of a polygon with Z; it is followed by one ring of five points.
    EXPECT_EQ(header[0], 1003u);
    EXPECT_EQ(header[1], 1u);
    EXPECT_EQ(header[2], 5u);
    double first[3], last[3], second[3];
    std::memcpy(first, bytes + 13, 24);
    std::memcpy(second, bytes + 13 + 24, 24);
    std::memcpy(last, bytes + 13 + 4 * 24, 24);
    EXPECT_EQ(std::vector<double>(first, first + 3), (std::vector<double>{1, 2, 0}));
    // The ring runs up the left side first, from (1, 2) to (1, 5), and closes by repeating its
    // first point.
    EXPECT_EQ(std::vector<double>(second, second + 3), (std::vector<double>{1, 5, 0}));
    EXPECT_EQ(std::vector<double>(last, last + 3), std::vector<double>(first, first + 3));
    // An out-parameter that already holds an object is refused and kept.
    Data::Interfaces::IArray* held = wkb.GetRaw();
    EXPECT_FALSE(object->GetOutlineWkb(&held));
    EXPECT_EQ(held, wkb.GetRaw());
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    ASSERT_TRUE(object->GetExtent(box.GetAddressOf()));
    EXPECT_EQ(box->GetBox()->min.x, 1.0);
    EXPECT_EQ(box->GetBox()->max.y, 5.0);
    double x = 0, y = 0;
    object->GetCenter(&x, &y);
    // The middle of the extent: (1 + 3) / 2 = 2 and (2 + 5) / 2 = 3.5.
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(y, 3.5);
}

TEST(RasterObject, ColourMapsRoundTripAsUserDefinedMaps) {
    auto layer = NewLayer(0, 0, 1, 1);
    auto* object = layer->CreateRasterObject(1, 1);
    Core::Ptr<ZR::Interfaces::IColorMap> map;
    ASSERT_TRUE(object->GetColorMap(map.GetAddressOf()));
    // The map handed out counts as user defined even though it keeps the name of the built-in
    // default, and setting it back carries that flag into the object.
    EXPECT_TRUE(map->IsUserDefined());
    EXPECT_STREQ(map->GetName(), "Gray");
    ZR::Interfaces::IColorMap* held = map.GetRaw();
    EXPECT_FALSE(object->GetColorMap(&held));
    EXPECT_FALSE(object->GetColorMap(nullptr));
    ASSERT_TRUE(object->SetColorMap(map.GetRaw(), nullptr));
    EXPECT_TRUE(static_cast<RasterObject*>(object)->colorMap.IsUserDefined());
    Core::Ptr<Core::IErrorCode> error;
    // A null map is reported through the return value and the error object, not by an exception.
    EXPECT_FALSE(object->SetColorMap(nullptr, error.GetAddressOf()));
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->GetMessage(), "Pointer of struct ZR::Interfaces::IColorMap must not be null!");
}

TEST(RasterObject, CustomColourMapHandlerRunsThroughItsContext) {
    auto layer = NewLayer(0, 0, 1, 1);
    auto* object = static_cast<RasterObject*>(layer->CreateRasterObject(1, 1));
    EXPECT_EQ(object->GetCustomColorMapContext(), nullptr);
    int calls = 0;
    object->SetCustomColorMapHandler([&calls](ZR::Interfaces::IRasterObject*, Pixmill::ITiffImage*) { ++calls; });
    auto callback = object->GetCustomColorMapCallback();
    ASSERT_NE(callback, nullptr);
    // The callback and its context belong together: the callback finds the handler through the
    // context it is given.
    callback(object, nullptr, object->GetCustomColorMapContext());
    EXPECT_EQ(calls, 1);
    LogCapture log;
    // The layer is a valid IObject but not a handler context, so the callback must log one message
    // and leave the count at 1.
    callback(object, nullptr, static_cast<Core::IObject*>(layer.GetRaw()));
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(LogCapture::Joined(" ").size(), 1u);
    EXPECT_NE(LogCapture::Joined(" ")[0].find("Custom colormap handler has invalid context!"), std::string::npos);
    // An empty handler removes the callback and the context together, so no stale pair is left
    // behind.
    object->SetCustomColorMapHandler({});
    EXPECT_EQ(object->GetCustomColorMapContext(), nullptr);
    EXPECT_EQ(object->GetCustomColorMapCallback(), nullptr);
}
