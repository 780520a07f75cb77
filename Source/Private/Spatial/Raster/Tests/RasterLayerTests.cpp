/*
 * Builds layers from images in memory, from files and from folders, and checks their extent,
 * reference systems, object list and point tests. Most images come from MakeImage, and
 * Georeference places them before loading where a position matters. The layer keeps its objects in
 * insertion order and tracks one current object, which creating, inserting and removing change but
 * LoadFromImage does not. Raw object pointers in the tests are borrowed from the layer, so one
 * needed after removal must be held by a Core::Ptr.
 */
#include "RasterTestSupport.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterObject.h>
#include <ZrTesting/RealData.h>
#include <ZrTesting/TempFolder.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace RasterTesting;
using ZR::Spatial::Raster::impl::RasterObject;

TEST(RasterLayer, DefaultsOfANewLayer) {
    auto layer = NewLayer();
    constexpr double max = std::numeric_limits<double>::max();
    const double* extent = layer->GetExtentValues();
    // The empty extent is inverted, with the largest double as minimum and its negative as
    // maximum, so the first real coordinate replaces both when minima and maxima are taken. The
    // resolutions start the same way.
    EXPECT_EQ(std::vector<double>(extent, extent + 4), (std::vector<double>{max, max, -max, -max}));
    EXPECT_EQ(layer->GetSourceCrs(), nullptr);
    EXPECT_EQ(layer->GetNativeCrs(), nullptr);
    EXPECT_EQ(layer->GetSrid(), "");
    EXPECT_EQ(layer->GetRasterObjectCount(), 0u);
    // An index past the end gives null instead of failing.
    EXPECT_EQ(layer->GetRasterObject(0), nullptr);
    EXPECT_EQ(layer->GetMinResolution(), max);
    EXPECT_EQ(layer->GetMaxResolution(), -max);
    EXPECT_TRUE(layer->GetUserFlag());
    Data::Structures::_UUID a{}, b{};
    ASSERT_TRUE(layer->GetUuid(&a, nullptr));
    ASSERT_TRUE(NewLayer()->GetUuid(&b, nullptr));
    EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);
    Core::Ptr<Core::IErrorCode> error;
    // Without a target for the UUID the call returns false and describes the problem through the
    // error pointer.
    EXPECT_FALSE(layer->GetUuid(nullptr, error.GetAddressOf()));
    EXPECT_STREQ(error->GetMessage(), "Pointer of struct Data::Structures::_UUID must not be null!");
}

TEST(RasterLayer, FirstGeoreferencedImageSetsExtentAndSystems) {
    auto layer = NewLayer();
    auto first = MakeImage(4, 2, 3, 1, 32, nullptr);
    Georeference(first.GetRaw(), 10, -10, 500000, 100000, 3794);
    ASSERT_TRUE(layer->LoadFromImage(first.GetRaw(), "", true).Success);
    const double* extent = layer->GetExtentValues();
    // Worked from the transform: 4 columns of 10 units reach from 500000 to 500040, and 2 rows of
    // 10 units go down from 100000 to 99980.
    EXPECT_EQ(std::vector<double>(extent, extent + 4), (std::vector<double>{500000, 99980, 500040, 100000}));
    ASSERT_NE(layer->GetSourceCrs(), nullptr);
    EXPECT_EQ(layer->GetSourceCrs()->GetSrsId(), 3794);
    EXPECT_EQ(layer->GetNativeCrs()->GetSrsId(), 3794);
    EXPECT_EQ(layer->GetSrid(), "urn:ogc:def:crs:EPSG::3794");
    // An empty label argument is replaced by the default Values.
    EXPECT_STREQ(layer->GetRasterObject(0)->GetLabel(), "Values");
    // The loaders leave the current object alone.
    EXPECT_EQ(layer->GetCurrentObject(), nullptr);

    auto second = MakeImage(2, 2, 3, 1, 32, nullptr);
    Georeference(second.GetRaw(), 1, -1, 0, 0, 3794);
    ASSERT_TRUE(layer->LoadFromImage(second.GetRaw(), "Named", false).Success);
    // The second image lies at the origin, far from the first, yet the layer's extent stays that
    // of the first image. Only the new object has the extent 0, -2, 2, 0.
    EXPECT_EQ(layer->GetExtentValues()[2], 500040.0);
    auto* object = static_cast<RasterObject*>(layer->GetRasterObject(1));
    EXPECT_STREQ(object->GetLabel(), "Named");
    EXPECT_EQ(object->GetExtentValues(), (ZR::Spatial::Raster::Extent{0, -2, 2, 0}));
    // The resolutions do follow both images: pixel sizes 1 and 10 become the minimum and the
    // maximum.
    EXPECT_EQ(layer->GetMinResolution(), 1.0);
    EXPECT_EQ(layer->GetMaxResolution(), 10.0);

    // Transformed into WGS 84 the outline lies in Slovenia.
    Core::Ptr<ZR::Interfaces::ICrs> wgs84 = ZR::Spatial::Projection::CrsFromEpsg(4326);
    layer->SetTargetCrs(wgs84.GetRaw());
    auto center = layer->GetCenterPoint();
    // x is the longitude and y the latitude, in degrees. The tolerance of half a degree tells a
    // right transformation from swapped axes or untransformed metres.
    EXPECT_NEAR(center.x, 14.8, 0.5);
    EXPECT_NEAR(center.y, 46.1, 0.5);
    EXPECT_TRUE(layer->ContainsPoint(center.x, center.y));
    EXPECT_FALSE(layer->ContainsPoint(0, 0));
}

// An image without a position gets one unit per pixel, so 3 x 2 pixels cover 0 to 3 and 0 to 2.
TEST(RasterLayer, ImageWithoutTransformCoversItsPixels) {
    auto layer = NewLayer();
    auto image = MakeImage(3, 2, 3, 1, 32, nullptr);
    ASSERT_TRUE(layer->LoadFromImage(image.GetRaw(), "", true).Success);
    EXPECT_EQ(std::vector<double>(layer->GetExtentValues(), layer->GetExtentValues() + 4),
              (std::vector<double>{0, 0, 3, 2}));
    Core::Ptr<Pixmill::ITransform> transform;
    ASSERT_TRUE(layer->GetRasterObject(0)->GetImage()->GetTransform(transform.GetAddressOf()));
    double scale[3], model[3], rotation[3];
    transform->GetParameters(scale, model, rotation);
    EXPECT_EQ(scale[0], 1.0);
    EXPECT_EQ(std::fabs(scale[1]), 1.0);
    EXPECT_EQ(model[0], 0.0);
    // The tie point is the upper left corner, so its y is the image height 2, not 0.
    EXPECT_EQ(model[1], 2.0);
    // Corners on the outline count as inside.
    EXPECT_TRUE(layer->ContainsPoint(0, 0));
    EXPECT_TRUE(layer->ContainsPoint(3, 1));
}

// Three bands give four objects, since an alpha channel is added to red, green and blue.
TEST(RasterLayer, RgbImagesBecomeColourChannels) {
    auto layer = NewLayer();
    const std::uint8_t rgb[] = {1, 2, 3};
    auto image = MakeImage(1, 1, 1, 3, 8, rgb);
    // Only the last of the four new objects is returned, and it also becomes current.
    auto* last = layer->InsertRasterObject(image.GetRaw());
    ASSERT_EQ(layer->GetRasterObjectCount(), 4u);
    EXPECT_EQ(last, layer->GetRasterObject(3));
    EXPECT_EQ(layer->GetCurrentObject(), last);
    // The colouring values of the four channels are consecutive, from 3 for the first to 6 for the
    // last.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(layer->GetRasterObject(i)->GetRasterColoring(), std::int32_t(3 + i));
    EXPECT_TRUE(layer->HasVisibleColorChannels());
    EXPECT_EQ(layer->GetRedChannelObject(), layer->GetRasterObject(0));
    EXPECT_EQ(layer->GetAlphaChannelObject(), layer->GetRasterObjectByLabel("Alpha"));
    // Labels are compared with case.
    EXPECT_EQ(layer->GetRasterObjectByLabel("alpha"), nullptr);
    for (std::size_t i = 0; i < 4; ++i)
        layer->GetRasterObject(i)->SetVisible(false);
    EXPECT_FALSE(layer->HasVisibleColorChannels());
    EXPECT_EQ(layer->GetLastVisibleRasterObject(), nullptr);
    EXPECT_EQ(layer->InsertRasterObject(nullptr), nullptr);
}

TEST(RasterLayer, RemovalRules) {
    auto layer = NewLayer(0, 0, 1, 1);
    auto* a = layer->CreateRasterObject(1, 1);
    auto* b = layer->CreateRasterObject(1, 1);
    auto* c = layer->CreateRasterObject(1, 1);
    // b is in the middle of a, b and c. A pointer that is not in the list, null included, gives
    // -1.
    EXPECT_EQ(layer->IndexOf(b), 1);
    EXPECT_EQ(layer->IndexOf(nullptr), -1);
    // Not current: removed, current kept, true.
    EXPECT_TRUE(layer->RemoveRasterObject(a));
    EXPECT_EQ(layer->GetCurrentObject(), c);
    // Current: the last remaining object becomes current.
    Core::Ptr<ZR::Interfaces::IRasterObject> keep(c);
    // keep holds a reference of its own, so c can still be passed in after the layer has dropped
    // it. With a already gone, b is the only object left to become current.
    EXPECT_TRUE(layer->RemoveRasterObject(c));
    EXPECT_EQ(layer->GetCurrentObject(), b);
    EXPECT_FALSE(layer->RemoveRasterObject(keep.GetRaw()));
    EXPECT_EQ(layer->GetRasterObjectCount(), 1u);

    LogCapture log;
    ZR::Interfaces::IRasterObject* foreign = keep.GetRaw();
    // This form has no return value. For an object of no or another layer it logs one entry and
    // leaves the caller's pointer as it was; for an own object it sets the pointer to null.
    layer->RemoveRasterObject(&foreign);
    EXPECT_EQ(foreign, keep.GetRaw());
    ASSERT_EQ(LogCapture::Joined(" ").size(), 1u);
    EXPECT_NE(LogCapture::Joined(" ")[0].find("Raster object does not belong to the current layer"), std::string::npos);
    ZR::Interfaces::IRasterObject* own = b;
    layer->RemoveRasterObject(&own);
    EXPECT_EQ(own, nullptr);
    // Removing the last object leaves no current one.
    EXPECT_EQ(layer->GetCurrentObject(), nullptr);
}

// The caller's pointer form: the others keep their order, the current object stays
// unless it was removed, and a missing pointer is only logged.
TEST(RasterLayer, RemovalThroughTheCallersPointer) {
    auto layer = NewLayer(0, 0, 1, 1);
    auto* a = layer->CreateRasterObject(1, 1);
    ZR::Interfaces::IRasterObject* b = layer->CreateRasterObject(1, 1);
    auto* c = layer->CreateRasterObject(1, 1);
    // b is taken from the middle, so the checks below would notice a removal that swaps or
    // reorders the remaining objects.
    layer->RemoveRasterObject(&b);
    EXPECT_EQ(b, nullptr);
    ASSERT_EQ(layer->GetRasterObjectCount(), 2u);
    EXPECT_EQ(layer->GetRasterObject(0), a);
    EXPECT_EQ(layer->GetRasterObject(1), c);
    EXPECT_EQ(layer->GetCurrentObject(), c);
    ZR::Interfaces::IRasterObject* current = c;
    layer->RemoveRasterObject(&current);
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(layer->GetCurrentObject(), a);

    LogCapture log;
    layer->RemoveRasterObject(static_cast<ZR::Interfaces::IRasterObject**>(nullptr));
    ZR::Interfaces::IRasterObject* none = nullptr;
    layer->RemoveRasterObject(&none);
    // One entry for the null address and one for the null object behind a valid address.
    EXPECT_EQ(LogCapture::Joined(" ").size(), 2u);
    EXPECT_EQ(layer->GetRasterObjectCount(), 1u);
    EXPECT_EQ(layer->GetCurrentObject(), a);
}

// An EPSG code of 0 means that the image has none. Setting the source system updates images that
// already exist, and null takes the code away again.
TEST(RasterLayer, SourceCrsIsWrittenIntoEveryImage) {
    auto layer = NewLayer(0, 0, 1, 1);
    auto* object = layer->CreateRasterObject(1, 1);
    EXPECT_EQ(object->GetImage()->GetEpsg(), 0);
    auto crs = ZR::Spatial::Projection::CrsFromEpsg(3794);
    layer->SetSourceCrs(crs.GetRaw());
    EXPECT_EQ(object->GetImage()->GetEpsg(), 3794);
    // New objects take the code as well.
    EXPECT_EQ(layer->CreateRasterObject(1, 1)->GetImage()->GetEpsg(), 3794);
    layer->SetSourceCrs(nullptr);
    EXPECT_EQ(object->GetImage()->GetEpsg(), 0);
}

TEST(RasterLayer, BoundsMustBeAParallelogram) {
    auto layer = NewLayer(0, 0, 4, 2);
    layer->CreateRasterObject(4, 2);
    // Corners are x, y pairs in the order lower left, upper left, upper right, lower right.
    const double rectangle[8] = {10, 10, 10, 12, 14, 12, 14, 10};
    ASSERT_TRUE(layer->SetBounds(rectangle, nullptr));
    EXPECT_EQ(std::vector<double>(layer->GetExtentValues(), layer->GetExtentValues() + 4),
              (std::vector<double>{10, 10, 14, 12}));
    auto* object = static_cast<RasterObject*>(layer->GetRasterObject(0));
    auto extent = object->GetExtentValues();
    // Setting the layer's bounds moves its object too. The tolerance allows for rounding in the
    // object's extent.
    EXPECT_NEAR(extent[0], 10, 1e-9);
    EXPECT_NEAR(extent[3], 12, 1e-9);

    struct Case {
        double corners[8];
        const char* names;
    };
    // The first shape has a left side of 2 and a right side of 3, reported as a1 and a2. In the
    // second those sides are equal, but the top is 2 and the bottom 4, reported as b1 and b2.
    const Case cases[] = {{{0, 0, 0, 2, 4, 3, 4, 0}, "a1: 2, a2: 3"}, {{0, 0, 1, 2, 3, 2, 4, 0}, "b1: 2, b2: 4"}};
    for (const auto& c : cases) {
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_FALSE(layer->SetBounds(c.corners, error.GetAddressOf()));
        ASSERT_TRUE(error);
        EXPECT_NE(std::string(error->GetMessage()).find(c.names), std::string::npos) << error->GetMessage();
    }
    // Refused corners leave the bounds of the accepted rectangle in place.
    EXPECT_EQ(layer->GetExtentValues()[0], 10.0);
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(layer->SetBounds(nullptr, error.GetAddressOf()));
    EXPECT_STREQ(error->GetMessage(), "Pointer of double must not be null!");
}

TEST(RasterLayer, FoldersLoadImagesByExtensionWithoutCase) {
    ZrTesting::TempFolder outside;
    ZrTesting::TempFolder folder;
    auto image = MakeImage(2, 2, 3, 1, 32, nullptr);
    ASSERT_TRUE(image->SaveToFile((folder / "A.TIF").c_str()));
    ASSERT_TRUE(image->SaveToFile((outside / "b.tif").c_str()));
    std::filesystem::create_symlink(outside / "b.tif", folder / "link.tif");
    std::ofstream(folder / "notes.txt") << "not an image";
    std::ofstream(folder / "broken.png") << "not an image";
    auto layer = NewLayer();
    LogCapture log;
    auto result = layer->LoadFromFolder(folder.Path().string());
    EXPECT_TRUE(result.Success);
    // Only A.TIF counts. The text file has no image extension, broken.png has one but no image in
    // it, and the link to a TIFF outside the folder adds no object. One loaded image is enough for
    // success.
    EXPECT_EQ(layer->GetRasterObjectCount(), 1u);
    EXPECT_EQ(layer->GetName(), folder.Path().filename().string());

    ZrTesting::TempFolder empty;
    std::ofstream(empty / "notes.txt") << "text";
    auto none = NewLayer()->LoadFromFolder(empty.Path().string());
    EXPECT_FALSE(none.Success);
    EXPECT_EQ(none.Message, "Folder does not contain any valid data");
    // A folder without images is an unsuccessful result, whereas a missing folder or a single file
    // that is no image throws.
    EXPECT_THROW(NewLayer()->LoadFromFolder(empty / "missing"), std::filesystem::filesystem_error);
    EXPECT_THROW(NewLayer()->LoadFromFile(empty / "notes.txt"), std::runtime_error);
}

// A rotated raster (stars' geomatrix.tif, a GDAL geotransform with rotation terms) covers its
// four pixel corners, as gdalinfo gives them, not their bounding box: the box's corners lie
// outside it, the footprint's centre and points just inside its corners inside.
TEST(RasterLayer, ARotatedRasterContainsOnlyItsFootprint) {
    auto layer = Core::MakeObject<ZR::Spatial::Raster::impl::RasterLayer>();
    ASSERT_TRUE(layer->LoadFromFile(ZrTesting::RealData("stars/tif/geomatrix.tif").string()).Success);
    // gdalinfo: upper left (1841001.75, 1144003.25), lower left (1840901.75, 1143973.25),
    // upper right (1841031.75, 1143903.25), lower right (1840931.75, 1143873.25).
    const auto corners = layer->GetTransformedCorners();
    // The corners start at the lower left and go on to the upper left, upper right and lower
    // right, not in the order listed above.
    const double expected[4][2] = {
        {1840901.75, 1143973.25}, {1841001.75, 1144003.25}, {1841031.75, 1143903.25}, {1840931.75, 1143873.25}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(corners[i].x, expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(corners[i].y, expected[i][1]) << i;
    }
    EXPECT_TRUE(layer->ContainsPoint(1840966.75, 1143938.25));
    for (const auto& corner : expected) {
        // Moves each corner 1 percent towards the centre: the first goes from 1840901.75,
        // 1143973.25 to 1840902.4, 1143972.9, just inside the outline, so the test does not depend
        // on how points exactly on a sloping edge are rounded.
        const double x = corner[0] + (1840966.75 - corner[0]) * 0.01, y = corner[1] + (1143938.25 - corner[1]) * 0.01;
        EXPECT_TRUE(layer->ContainsPoint(x, y)) << x << ", " << y;
    }
    const double box[4][2] = {
        {1840901.75, 1143873.25}, {1840901.75, 1144003.25}, {1841031.75, 1144003.25}, {1841031.75, 1143873.25}};
    for (const auto& corner : box) {
        // Moves each box corner 5 percent towards the centre, the first to 1840905, 1143876.5.
        // These points are inside the bounding box but outside the rotated raster, so a plain box
        // test would fail here.
        const double x = corner[0] + (1840966.75 - corner[0]) * 0.05, y = corner[1] + (1143938.25 - corner[1]) * 0.05;
        EXPECT_FALSE(layer->ContainsPoint(x, y)) << x << ", " << y;
    }
}
