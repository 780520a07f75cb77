// The viewer's camera, terrain following and layer animations, without a window.

#include <Arb/Components/Viewer3D/SceneData.h>
#include <Arb/Components/Viewer3D/Viewer3DImpl.h>
#include <Arb/Components/Viewer3D/ViewerCamera.h>

#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>

#include <cmath>
#include <cstdint>

using namespace Arb::Components::impl;

namespace {

struct Keys {
    std::uint8_t table[256] = {};
    Keys(std::initializer_list<char> held) {
        for (char key : held)
            table[static_cast<std::uint8_t>(key)] = 1;
    }
};

ViewerCamera MakeCamera() {
    ViewerCamera camera({100, 300, 100}, {0, 2, -1});
    camera.SetPerspective(glm::radians(45.0f), 800, 600, 0.0625f, 2048);
    return camera;
}

void ExpectNear(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

TEST(ViewerCamera, AZeroStepMovesNothingButSmoothingStillMoves) {
    ViewerCamera camera = MakeCamera();
    camera.SetTarget({200, 300, 100});
    const Keys keys{'W', 'A', 'E'};
    const glm::vec3 eye = camera.GetEye();
    camera.Update(keys.table, 0);
    ExpectNear(camera.GetTarget(), {200, 300, 100});
    // One UpdateView: the smoothed target moved 9.375 % of the 100 m towards the set point.
    EXPECT_NEAR(camera.GetEye().x - eye.x, 9.375f, 1e-3f);
}

TEST(ViewerCamera, KeyboardFlightCombinesTheKeys) {
    struct Case {
        std::initializer_list<char> keys;
        float distance; // horizontal, in units of speed * dt
        float height;
    };
    const float step = 110 * 0.1f;
    const Case cases[] = {{{'W', 'S'}, 0, 0}, {{'W'}, 1, 0},  {{'A', 'W'}, std::sqrt(2.0f), 0}, {{'A', 'D'}, 0, 0},
                          {{'E'}, 0, 1},      {{'Q'}, 0, -1}, {{'Q', 'E', 'W', 'S'}, 0, 0}};
    for (const Case& c : cases) {
        ViewerCamera camera = MakeCamera();
        const Keys keys(c.keys);
        camera.Update(keys.table, 0.1f);
        const glm::vec3 moved = camera.GetTarget() - glm::vec3(100, 300, 100);
        EXPECT_NEAR(std::hypot(moved.x, moved.z), c.distance * step, 1e-3f);
        EXPECT_NEAR(moved.y, c.height * step, 1e-3f);
    }
    // W flies away from the eye (the offset points south): north, +z; A to the left, west.
    ViewerCamera camera = MakeCamera();
    const Keys wa{'W', 'A'};
    camera.Update(wa.table, 0.1f);
    ExpectNear(camera.GetTarget(), {100 - step, 300, 100 + step}, 1e-3f);
}

TEST(ViewerCamera, OneViewportWidthOfDragTurnsOnceAround) {
    ViewerCamera camera = MakeCamera();
    const glm::vec3 offset = camera.GetOffset();
    camera.Rotate({0, 0}, false, false, 0); // the drag starts here
    // A quarter width turns a quarter: the horizontal offset turns by 90 degrees.
    camera.Rotate({-200, 0}, true, false, 0);
    const glm::vec3 quarter = camera.GetOffset();
    EXPECT_NEAR(quarter.y, offset.y, 1e-4f);
    EXPECT_NEAR(glm::dot(glm::vec2(quarter.x, quarter.z), glm::vec2(offset.x, offset.z)), 0, 1e-4f);
    camera.Rotate({-800, 0}, true, false, 0);
    ExpectNear(camera.GetOffset(), offset);
    // Without the button only the position is remembered.
    camera.Rotate({0, 0}, false, false, 0);
    ExpectNear(camera.GetOffset(), offset);
}

TEST(ViewerCamera, ADragTippingPastTheVerticalKeepsItsYawAndDropsItsPitch) {
    ViewerCamera camera({0, 0, 0}, {0, 1, -0.001f});
    camera.SetPerspective(glm::radians(45.0f), 800, 600, 0.0625f, 2048);
    ASSERT_GT(glm::dot(camera.GetBackward(), glm::vec3(0, 1, 0)), 0.99f);
    const glm::vec3 offset = camera.GetOffset();
    camera.Rotate({0, 0}, false, false, 0);
    // Up and to the left: the pitch would tip the eye over the top.
    camera.Rotate({-200, -30}, true, false, 0);
    const glm::vec3 turned = camera.GetOffset();
    EXPECT_NEAR(turned.y, offset.y, 1e-6f);
    EXPECT_NEAR(glm::length(turned), glm::length(offset), 1e-6f);
    EXPECT_GT(std::abs(turned.x), 0.0009f); // the yaw turned the small horizontal part
    // Downward the pitch applies.
    camera.Rotate({-200, 30}, true, false, 0);
    EXPECT_LT(camera.GetOffset().y, offset.y - 0.01f);
}

TEST(ViewerCamera, ResetAndTheAlternateView) {
    ViewerCamera camera = MakeCamera();
    camera.SetTransitionAnimated(false);
    camera.ToggleAlternateView();
    // At once: the preset's target, offset and planes.
    EXPECT_FALSE(camera.IsTransitioning());
    EXPECT_TRUE(camera.IsAlternateView());
    ExpectNear(camera.GetTarget(), {50, 200, 50});
    ExpectNear(camera.GetOffset(), {0, 0.001f, 1});
    EXPECT_FLOAT_EQ(camera.GetNearPlane(), 200);
    EXPECT_FLOAT_EQ(camera.GetFarPlane(), 220);
    camera.ToggleAlternateView();
    ExpectNear(camera.GetTarget(), {100, 300, 100});
    EXPECT_FLOAT_EQ(camera.GetNearPlane(), 0.0625f);
    EXPECT_FLOAT_EQ(camera.GetFarPlane(), 2048);

    camera.SetTarget({1, 2, 3});
    camera.Rotate({0, 0}, false, false, 0);
    camera.Rotate({-100, 0}, true, false, 0);
    camera.Reset();
    ExpectNear(camera.GetTarget(), {100, 300, 100});
    ExpectNear(camera.GetOffset(), {0, 1, -1});
    EXPECT_EQ(camera.GetFlags() & (ViewerCamera::RotationAllowed | ViewerCamera::MovementAllowed),
              ViewerCamera::RotationAllowed | ViewerCamera::MovementAllowed);
}

TEST(ViewerCamera, ATransitionOf16MsStepsEndsAfter32Frames) {
    ViewerCamera camera = MakeCamera();
    const Keys none{};
    camera.ToggleAlternateView();
    // A second toggle while it runs is ignored.
    camera.ToggleAlternateView();
    EXPECT_TRUE(camera.IsAlternateView());
    int frames = 0;
    while (camera.IsTransitioning() && frames < 100) {
        camera.Update(none.table, 0.016f);
        ++frames;
    }
    EXPECT_EQ(frames, 32);
    // The ease from moving values ends close to the preset without snapping to it.
    ExpectNear(camera.GetTarget(), {50, 200, 50}, 0.5f);
    // A dt of 0 does not advance a transition.
    camera.ToggleAlternateView();
    camera.Update(none.table, 0);
    EXPECT_FLOAT_EQ(camera.GetProgress(), 0);
    EXPECT_TRUE(camera.IsTransitioning());
}

// Frames slower than the transition's steps end it at its destination, never past or short of it.
TEST(ViewerCamera, SlowFramesEndTheTransitionAtThePreset) {
    const Keys none{};
    for (const float dt : {0.3f, 0.5f, 0.75f, 1.0f, 2.5f}) {
        ViewerCamera camera = MakeCamera();
        camera.ToggleAlternateView();
        int frames = 0;
        while (camera.IsTransitioning() && frames < 10) {
            camera.Update(none.table, dt);
            ++frames;
        }
        EXPECT_FALSE(camera.IsTransitioning()) << dt;
        ExpectNear(camera.GetTarget(), {50, 200, 50}, 1e-3f);
        ExpectNear(camera.GetOffset(), {0, 0.001f, 1}, 1e-3f);
        EXPECT_FLOAT_EQ(camera.GetNearPlane(), 200) << dt;
        EXPECT_FLOAT_EQ(camera.GetFarPlane(), 220) << dt;
    }
}

TEST(ViewerCamera, TheAlternateViewWithoutMovementIgnoresTheKeys) {
    ViewerCamera camera = MakeCamera();
    camera.SetTransitionAnimated(false);
    camera.SetAlternateView({0, 1200, 0}, {0, 0.001f, 0}, 1, 1300, false, false);
    camera.ToggleAlternateView();
    const Keys w{'W', 'E'};
    camera.Update(w.table, 1);
    ExpectNear(camera.GetTarget(), {0, 1200, 0});
    // Rotation not allowed either.
    camera.Rotate({0, 0}, false, false, 0);
    camera.Rotate({-100, 0}, true, false, 0);
    ExpectNear(camera.GetOffset(), {0, 0.001f, 0});
}

TEST(ViewerCamera, FlightStraightAboveTheTargetStaysFinite) {
    ViewerCamera camera({0, 0, 0}, {0, 1, 0});
    camera.SetPerspective(glm::radians(45.0f), 800, 600, 0.0625f, 2048);
    const Keys keys{'W', 'A', 'E'};
    camera.Update(keys.table, 0.1f);
    const glm::vec3 target = camera.GetTarget();
    EXPECT_TRUE(std::isfinite(target.x) && std::isfinite(target.z));
    EXPECT_NEAR(target.y, 11, 1e-4f);
}

TEST(KeepAboveTerrain, LiftsTheTargetToFiveMetresOverThePixel) {
    // 4 x 2 pixels over an area of 40 x 20 m: hx 20, hz 10; row 0 is the north edge.
    FloatImage heights(4, 2);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column)
            heights.At(column, row) = static_cast<float>(10 * row + column);
    struct Case {
        glm::vec3 target;
        float expectedY;
    };
    const Case cases[] = {
        {{-19, 0, 9}, 5},    // north-west pixel
        {{1, 0, -1}, 17},    // column 2, row 1
        {{20, 0, -10}, 18},  // the east and south edges read the last column and row
        {{20, 0, 10}, 8},    // east edge, north edge
        {{-5, 100, 5}, 100}, // already higher
        {{20.5f, 0, 0}, 0},  // outside the area: never lifted
        {{0, -50, -10.1f}, -50},
    };
    for (const Case& c : cases) {
        ViewerCamera camera = MakeCamera();
        camera.SetTarget(c.target);
        KeepAboveTerrain(camera, heights, 20, 10);
        EXPECT_FLOAT_EQ(camera.GetTarget().y, c.expectedY) << c.target.x << ", " << c.target.z;
        EXPECT_FLOAT_EQ(camera.GetTarget().x, c.target.x);
    }
    // Without heights the camera may fly below 0.
    ViewerCamera camera = MakeCamera();
    camera.SetTarget({0, -20, 0});
    KeepAboveTerrain(camera, FloatImage(), 20, 10);
    EXPECT_FLOAT_EQ(camera.GetTarget().y, -20);
}

TEST(AnimatedToggle, TheTerrainRisesIn25FramesTheOthersIn40) {
    AnimatedToggle terrain(0, 1, 0.04f, true);
    int frames = 0;
    while (terrain.animating && frames < 100) {
        terrain.Advance();
        ++frames;
    }
    EXPECT_EQ(frames, 25);
    EXPECT_FLOAT_EQ(terrain.Value(), 1);

    AnimatedToggle layer(4, 1, 0.025f, false);
    EXPECT_FALSE(layer.IsVisible());
    layer.Advance();
    EXPECT_FLOAT_EQ(layer.Value(), 4);
    layer.Toggle(true);
    frames = 0;
    while (layer.animating && frames < 100) {
        layer.Advance();
        ++frames;
    }
    EXPECT_EQ(frames, 40);
    EXPECT_FLOAT_EQ(layer.Value(), 1);
}

TEST(AnimatedToggle, AToggleMidwayRunsBackFromTheMirroredPoint) {
    AnimatedToggle layer(4, 1, 0.025f, false);
    layer.Toggle(true);
    for (int i = 0; i < 11; ++i)
        layer.Advance();
    const float progress = layer.progress; // 0.275
    layer.Toggle(false);
    EXPECT_TRUE(layer.IsVisible());
    layer.Advance();
    // Now from `to` back to `from`, at the same progress of the curve.
    const float eased = std::pow(progress * progress * (3 - 2 * progress), 4.0f);
    EXPECT_NEAR(layer.Value(), std::lerp(1.0f, 4.0f, eased), 1e-5f);
    int frames = 1;
    while (layer.animating && frames < 100) {
        layer.Advance();
        ++frames;
    }
    EXPECT_EQ(frames, 40 - 11);
    EXPECT_FLOAT_EQ(layer.Value(), 4);
    EXPECT_FALSE(layer.IsVisible());
}

TEST(ViewerSpinners, RangesAndNewValuesWithinThem) {
    struct Case {
        int command;
        double min, max, increment;
        int decimals;
    };
    for (const Case& c :
         {Case{206, 0, 100, 1, 0}, Case{188, 30, 120, 0.1, 1}, Case{189, 2, 10, 1, 0}, Case{190, 50, 140, 1, 0}}) {
        const UI::SpinnerInitValues values = ViewerSpinner(c.command);
        EXPECT_EQ(values.minValue, c.min);
        EXPECT_EQ(values.maxValue, c.max);
        EXPECT_EQ(values.increment, c.increment);
        EXPECT_EQ(values.decimalPlaces, c.decimals);
        EXPECT_EQ(values.formatString, u"");
        EXPECT_EQ(values.representativeString, u"AAAAAAA");
    }
    // A density of 0 would never advance the placement; a field of view of 0 breaks the projection.
    EXPECT_EQ(WithinSpinner(189, 0), 2);
    EXPECT_EQ(WithinSpinner(189, 5.9), 5.9);
    EXPECT_EQ(WithinSpinner(188, 0), 30);
    EXPECT_EQ(WithinSpinner(188, 45.1), 45.1);
    EXPECT_EQ(WithinSpinner(206, 150), 100);
    EXPECT_EQ(WithinSpinner(190, std::nan("")), 50);
    EXPECT_THROW(ViewerSpinner(191), std::invalid_argument);
}

TEST(PlaceSection, TheCameraStands200MetresTowardsTheNextPointAcrossA240MetreLine) {
    // 4 x 4 pixels over 400 x 400 m (hx = hz = 200), every pixel 30 + column.
    FloatImage heights(4, 4);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            heights.At(column, row) = 30.0f + static_cast<float>(column);
    // Along the x axis: B east of A, so the camera stands east of A.
    const auto east = PlaceSection({-150, 0}, {150, 0}, heights, 200, 200);
    ASSERT_TRUE(east.has_value());
    ExpectNear(east->target, {50, 30 + 2 + 10, 0});
    ExpectNear(east->offset, {1, 0.001f, 0});
    EXPECT_NEAR(east->pos1.x, -150, 1e-4f);
    EXPECT_NEAR(east->pos1.y, -120, 1e-4f);
    EXPECT_NEAR(east->pos2.x, -150, 1e-4f);
    EXPECT_NEAR(east->pos2.y, 120, 1e-4f);
    // Diagonal: c = A - 200 d outside the area gets height 0.
    const auto outside = PlaceSection({180, 180}, {190, 190}, heights, 200, 200);
    ASSERT_TRUE(outside.has_value());
    const float r = 200 / std::sqrt(2.0f);
    ExpectNear(outside->target, {180 + r, 0, 180 + r}, 1e-3f);
    // c exactly on the east edge reads the last column.
    const auto edge = PlaceSection({0, 0}, {300, 0}, heights, 200, 200);
    ASSERT_TRUE(edge.has_value());
    EXPECT_FLOAT_EQ(edge->target.y, 33 + 10);
    // No direction between coinciding points.
    EXPECT_FALSE(PlaceSection({10, 10}, {10, 10}, heights, 200, 200).has_value());
}
