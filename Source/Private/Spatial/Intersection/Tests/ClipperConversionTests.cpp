// Shape geometry as integer paths and back.
#include "OverlayTestSupport.h"

#include <ZR/Spatial/Shape/Intersection/Internal/ClippingPaths.h>

#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

using namespace OverlayTest;
using namespace ZR::Spatial::Shape::Intersection;

TEST(ClipperConversions, LayersBecomePathsAndComeBackWithTheirPoints) {
    auto layer = MakeLayer("l", "L", {{1, "a", Rectangle(0.12345, 0, 10, 10, 4), {Rectangle(2, 2, 4, 4, 5)}}});
    // The outer ring comes first and its hole second, so the indexes below depend on that order.
    const ClipperLib::Paths paths = LayerToClipperPaths(layer.GetRaw());
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_TRUE(ClipperLib::Orientation(paths[1]));  // the hole counter-clockwise
    EXPECT_FALSE(ClipperLib::Orientation(paths[0])); // the outer ring clockwise
    // Vector equality also compares the order of rings and points, so both entry points must
    // produce identical paths.
    EXPECT_EQ(ShapesToClipperPaths({layer->GetShapeObject(0)}), paths);

    // Four corners of the outer ring plus four of the hole give 8 entries; the repeated closing
    // points add none.
    const PointRestoreMap map = BuildPointMapFromLayers({layer.GetRaw()});
    EXPECT_EQ(map.Size(), 8u);
    // With the map, the corner regains its exact x of 0.12345 and its z of 4.
    const auto rings = FromClipperPaths(paths, map);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0].front(), rings[0].back());
    EXPECT_NE(std::find(rings[0].begin(), rings[0].end(), Point{0.12345, 0, 4}), rings[0].end());
    // With an empty map only the 0.0001 grid value is left: 0.12345 comes back as 0.1234, and z as
    // 0.
    const auto plain = FromClipperPath(paths[0], PointRestoreMap());
    EXPECT_NE(std::find(plain.begin(), plain.end(), Point{0.1234, 0, 0}), plain.end());

    auto lines = MakeLayer("lines", "L", {{1, "a", Rectangle(0, 0, 1, 1), {}}}, 2);
    EXPECT_EQ(LayerToClipperPaths(lines.GetRaw()).size(), 1u);
    ZR_EXPECT_THROW_MESSAGE(LayerToClipperPaths(nullptr),
                            "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IShapeLayer");
    // A null element inside the list throws too, and the message names the shape interface instead
    // of the layer.
    ZR_EXPECT_THROW_MESSAGE(ShapesToClipperPaths({nullptr}),
                            "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IShapeObject");
}
