/*
 * Checks, without a graphics device, the numbers the 3D view is built from: mesh and index layout,
 * placed vegetation, cut lines, camera depth and messages. Map points come in as x east, y north
 * and z height, and leave as scene positions measured from the middle of the area, with the height
 * in y and north in z. The tests share no state, so they can run in any order, and a fixed seed
 * makes the random placement repeatable.
 */
#include <Arb/Components/Viewer3D/SceneData.h>
#include <Arb/Components/Viewer3D/SceneMesh.h>
#include <Arb/Components/Viewer3D/ViewerCamera.h>
#include <Arb/Components/Viewer3D/ViewerMath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

using namespace Arb::Components::impl;

TEST(SceneMesh, SkyQuadAndGridWithTheirIndices) {
    const auto mesh = BuildSceneMesh(500, 500);
    // 36 sky vertices, 6 for the quad and 17 x 17 = 289 for the grid; the byte sizes pin the
    // 32-byte vertex, which an added field would change.
    ASSERT_EQ(mesh.size(), 331u);
    EXPECT_EQ(mesh.size() * sizeof(MeshVertex), 10592u);
    const auto indices = BuildGridIndices();
    ASSERT_EQ(indices.size(), 1536u);
    EXPECT_EQ(indices.size() * sizeof(std::uint32_t), 6144u);
    const std::vector<std::uint32_t> first(indices.begin(), indices.begin() + 6);
    const std::vector<std::uint32_t> last(indices.end() - 6, indices.end());
    // Indices count from the grid's first vertex, so a draw has to add GridFirstVertex. The
    // neighbour in z is 1 away and the one in x 17 away; the last cell starts at 15 * 17 + 15 =
    // 270 and ends at 288, which is mesh[330] below.
    EXPECT_EQ(first, (std::vector<std::uint32_t>{0, 1, 17, 1, 18, 17}));
    EXPECT_EQ(last, (std::vector<std::uint32_t>{270, 271, 287, 271, 288, 287}));
    EXPECT_LE(*std::max_element(indices.begin(), indices.end()), 288u);
    EXPECT_EQ(SectionPlaneVertices().size() * sizeof(PositionVertex), 48u);

    // Grid: steps of 62.5, corners at +-500, u east and v = 0 at the north edge.
    const MeshVertex& corner = mesh[GridFirstVertex];
    EXPECT_FLOAT_EQ(corner.position[0], -500);
    EXPECT_FLOAT_EQ(corner.position[2], -500);
    EXPECT_FLOAT_EQ(corner.texcoord[1], 1);
    EXPECT_FLOAT_EQ(mesh[GridFirstVertex + 1].position[2] - corner.position[2], 62.5f);
    EXPECT_FLOAT_EQ(mesh[GridFirstVertex + 17].position[0] - corner.position[0], 62.5f);
    const MeshVertex& far = mesh[330];
    EXPECT_FLOAT_EQ(far.position[0], 500);
    EXPECT_FLOAT_EQ(far.position[2], 500);
    EXPECT_FLOAT_EQ(far.texcoord[0], 1);
    EXPECT_FLOAT_EQ(far.texcoord[1], 0);

    // A non-square area keeps 17 x 17 points with other steps.
    const auto wide = BuildSceneMesh(400, 100);
    // The arguments are half extents: 800 / 16 = 50 in x and 200 / 16 = 12.5 in z.
    EXPECT_FLOAT_EQ(wide[GridFirstVertex + 17].position[0] - wide[GridFirstVertex].position[0], 50);
    EXPECT_FLOAT_EQ(wide[GridFirstVertex + 1].position[2] - wide[GridFirstVertex].position[2], 12.5f);

    // The cube: 36 vertices on the unit cube, each face's normal pointing out of it.
    for (int i = 0; i < SkyVertexCount; ++i)
        for (int k = 0; k < 3; ++k) {
            // A zero component says nothing about the position on that axis, so it is skipped.
            if (mesh[i].normal[k] != 0) {
                EXPECT_EQ(mesh[i].position[k], mesh[i].normal[k]) << i;
            }
        }
}

TEST(SceneData, PointsKeepTheBorderAndDropWhatLiesBeyond) {
    const double ox = 500000, oy = 100000;
    const std::vector<MapPoint> points = {{ox + 500, oy, 10},
                                          {ox - 500, oy + 250, 11},
                                          {ox + 500.001, oy, 12},
                                          {ox, oy - 250.001, 13},
                                          {ox + 1.5, oy - 2.25, 300.5}};
    // The limits are inclusive: offsets of exactly 500 and 250 stay, 500.001 and -250.001 go.
    // Order is kept, so the fifth input becomes kept[2], with its height in y.
    const auto kept = ScenePoints(points, ox, oy, 500, 250);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_FLOAT_EQ(kept[0].x, 500);
    EXPECT_FLOAT_EQ(kept[1].z, 250);
    EXPECT_FLOAT_EQ(kept[2].x, 1.5f);
    EXPECT_FLOAT_EQ(kept[2].y, 300.5f);
    EXPECT_FLOAT_EQ(kept[2].z, -2.25f);
    const std::vector<MapPoint> outside = {{0, 0, 0}, {ox + 600, oy, 0}};
    EXPECT_TRUE(ScenePoints(outside, ox, oy, 500, 250).empty());
}

TEST(SceneData, ProgressTexts) {
    EXPECT_EQ(ProgressText(0), L"Naloženih 0%");
    EXPECT_EQ(ProgressText(6), L"Naloženih 60%");
    EXPECT_EQ(ProgressText(9), L"Naloženih 90%");
    EXPECT_EQ(ProgressText(10), L"Naloženo");
    EXPECT_EQ(ProgressText(12), L"Naloženo");
}

TEST(SceneData, HeightDataAndNoData) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FloatImage image(3, 2, nan);
    image.At(1, 1) = 0;
    // A 0 counts as no height, just as NaN does; the single 4 set below is enough to change the
    // answer.
    EXPECT_FALSE(HasHeightData(image));
    EXPECT_FALSE(HasHeightData(FloatImage()));
    image.At(2, 0) = 4;
    EXPECT_TRUE(HasHeightData(image));
    ReplaceNoDataWithZero(image);
    EXPECT_EQ(image.At(0, 0), 0);
    EXPECT_EQ(image.At(2, 0), 4);
}

TEST(Vegetation, BlocksCountsAndIndices) {
    std::mt19937 random(7);
    FloatImage terrain(100, 100, 10);
    VegetationPlacer placer(terrain, 50, 50, 3, random);
    const auto starts = placer.BlockStarts(100);
    ASSERT_FALSE(starts.empty());
    // Only whole blocks of 3 start: one at 99 would end at 102, past the 100 pixels, so 96 is the
    // last.
    EXPECT_EQ(starts.front(), 0);
    EXPECT_EQ(starts.back(), 96);
    EXPECT_EQ(starts.size(), 33u);

    // Above every threshold: 12 high and 20 medium and low vertices a block.
    FloatImage small(10, 10, 100);
    FloatImage tall(10, 10, 40);
    const auto all = PlaceVegetation(small, tall, tall, tall, 5, 5, 3, random);
    const int blocks = 3 * 3; // starts 0, 3, 6
    EXPECT_EQ(all.firstCount, 12 * blocks);
    EXPECT_EQ(all.secondCount, 20 * blocks);
    ASSERT_EQ(all.vertices.size(), static_cast<size_t>(32 * blocks));
    for (const auto& v : all.vertices) {
        EXPECT_FLOAT_EQ(v.index, 1);
        // The ground's 100 plus the vegetation's 40 plus 1; the bounds below hold for every random
        // offset.
        EXPECT_FLOAT_EQ(v.y, 141);
        EXPECT_GE(v.x, -5);
        EXPECT_LE(v.x, 5);
        EXPECT_GE(v.z, -5);
        EXPECT_LE(v.z, 5);
    }

    FloatImage none(10, 10, 0.39f);
    FloatImage fifteen(10, 10, 15);
    // An empty image and heights of 0.39, below the threshold, add nothing to the second range.
    // The high vegetation still fills the first, with index 0.5 at 15 where 40 gave 1.
    const auto mid = PlaceVegetation(small, FloatImage(), none, fifteen, 5, 5, 3, random);
    EXPECT_EQ(mid.secondCount, 0);
    ASSERT_EQ(mid.firstCount, 12 * blocks);
    EXPECT_FLOAT_EQ(mid.vertices.front().index, 0.5f);

    // NaN vegetation gives no vertex; images of another size are read inside themselves.
    FloatImage nan(10, 10, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(PlaceVegetation(small, nan, nan, nan, 5, 5, 3, random).vertices.empty());
    FloatImage tiny(2, 1, 40);
    EXPECT_EQ(PlaceVegetation(small, tiny, tiny, tiny, 5, 5, 3, random).vertices.size(),
              static_cast<size_t>(32 * blocks));
    EXPECT_TRUE(PlaceVegetation(FloatImage(), tall, tall, tall, 5, 5, 3, random).vertices.empty());

    const auto prediction = PlacePrediction(small, tall, tall, 5, 5, 3, random);
    EXPECT_EQ(prediction.firstCount, 4 * blocks);
    EXPECT_EQ(prediction.secondCount, 4 * blocks);
}

TEST(ViewerCamera, PerspectiveKeepsDepthsBetweenNearAndFar) {
    ViewerCamera camera({100, 300, 100}, {0, 2, -1});
    // The offset (0, 2, -1) is about 2.24 long, yet the eye is 1 from the target: the constructor
    // keeps only the direction. PlaceAt below keeps the length too, so the eye stands 201 from the
    // origin.
    EXPECT_NEAR(glm::length(camera.GetEye() - camera.GetTarget()), 1.0f, 1e-4f);
    camera.SetPerspective(glm::radians(45.0f), 1800, 1200, 200, 210);
    EXPECT_FLOAT_EQ(camera.GetAspect(), 1.5f);
    camera.PlaceAt({0, 0, 0}, {0, 0, -201});
    // A point 201 m in front of the eye lies inside [0, w] of the clip depth.
    const glm::vec4 c = camera.GetViewProjection() * glm::vec4(0, 0, 0, 1);
    EXPECT_GT(c.z, 0);
    EXPECT_LT(c.z, c.w);
    // Depth is (d - n) * f / ((f - n) * d), 0 at the near plane and 1 at the far one; here it is
    // about 0.104.
    EXPECT_NEAR(c.z / c.w, (201.0f - 200.0f) * 210.0f / (10.0f * 201.0f), 1e-4f);
}

TEST(ViewerMath, RemapAndSmoothStep) {
    EXPECT_FLOAT_EQ(Remap(0, 10, -5, 5, 2.5f), -2.5f);
    EXPECT_FLOAT_EQ(InverseLerp(0, 30, 15), 0.5f);
    EXPECT_FLOAT_EQ(SmoothStep(0.5f), 0.5f);
    // The input is not clamped: 3 * 4 - 2 * 8 = -4, so a caller who needs 0..1 has to bound it
    // first.
    EXPECT_FLOAT_EQ(SmoothStep(2), -4);
}

TEST(SceneData, TerrainWithoutHeightsNamesTheArea) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FloatImage none(4, 4, nan);
    none.At(1, 1) = 0;
    try {
        RequireHeightData(none, 500000, 100000, 501000, 101000.5f);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Height map is not available for bounding box [500000.000000 100000.000000, 501000.000000 "
                     "101000.500000]");
    }
    none.At(2, 2) = 3;
    EXPECT_NO_THROW(RequireHeightData(none, 0, 0, 1, 1));
}

TEST(SceneData, ConductorsOnTheGridAndAxisPoints) {
    // Area 0..100 x 0..100 on a 101 x 101 terrain: one cell per map unit.
    const std::vector<LineObject> objects = {
        {{{{10, 10, 120}, {50, 50, 130}, {90, 10, 125}}}},
        {{{{10, 10, 120}, {150, 10, 134}}}},               // leaves the grid: cut at its edge
        {{{{-0.5, 20, 100}, {20, 20, 101}}, {{5, 5, 1}}}}, // half a cell west still counts; one-point part adds nothing
        {{{{-50, 60, 100}, {150, 60, 120}}}},              // across the area: both ends cut
    };
    // The result is a line list with two vertices a segment: 4 + 2 + 2 + 2 = 10. The inner point
    // (50, 50) therefore appears twice, as segments[1] and segments[2].
    const auto segments = ConductorSegments(objects, 0, 0, 100, 100, 101, 101, 50, 50);
    ASSERT_EQ(segments.size(), 10u);
    EXPECT_FLOAT_EQ(segments[0].x, -40);
    EXPECT_FLOAT_EQ(segments[0].y, 120);
    EXPECT_FLOAT_EQ(segments[0].z, -40);
    EXPECT_FLOAT_EQ(segments[1].x, 0);
    EXPECT_FLOAT_EQ(segments[2].x, 0);
    EXPECT_FLOAT_EQ(segments[3].x, 40);
    // The line out of the area ends at its east edge, at the height it has there.
    EXPECT_FLOAT_EQ(segments[4].x, -40);
    EXPECT_FLOAT_EQ(segments[5].x, 50);
    // The edge lies 90 of 140 units along the line: 120 + 14 * 90 / 140 = 129.
    EXPECT_FLOAT_EQ(segments[5].y, 129);
    EXPECT_FLOAT_EQ(segments[5].z, -40);
    EXPECT_FLOAT_EQ(segments[6].x, -50.5f);
    EXPECT_FLOAT_EQ(segments[8].x, -50);
    // The cuts lie 50 and 150 units along a line of 200 that climbs by 20, hence 105 and 115.
    EXPECT_FLOAT_EQ(segments[8].y, 105);
    EXPECT_FLOAT_EQ(segments[9].x, 50);
    EXPECT_FLOAT_EQ(segments[9].y, 115);
    EXPECT_FLOAT_EQ(segments[9].z, 10);
    EXPECT_TRUE(ConductorSegments(objects, 0, 0, 100, 100, 0, 0, 50, 50).empty());

    const std::vector<LineObject> axis = {{{{{0, 0, 7}, {100, 100, 8}, {100.5, 50, 9}}}}};
    // Unlike the conductors, the axis gets no half cell of tolerance: 100 is on the border and
    // stays, 100.5 goes.
    const auto points = AxisPoints(axis, 0, 0, 50, 50);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_DOUBLE_EQ(points[0].x, -50);
    EXPECT_DOUBLE_EQ(points[0].y, 7);
    EXPECT_DOUBLE_EQ(points[1].z, 50);
}
