/*
 * Checks how the camera turns its position, tilt and viewport into matrices, ground points and
 * clip planes. Almost all tests begin from one shared pose, straight above the origin at a
 * negative z, then move, turn or zoom the camera and compare the results with hand-derived
 * numbers. One scale runs through them: a pixel covers |z| / 512 ground units, so distance acts as
 * zoom. Tests that move or turn the camera before mapping points call SetViewport again first.
 */
#include <ZR/Renderers/GraphicsEngine/Camera.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ZR::Renderers::GraphicsEngine::ScreenPoint;
using Camera = ZR::Renderers::GraphicsEngine::impl::Camera;
using Box2 = Camera::Box2;

// The host's pose before its first frame.
Core::Ptr<Camera> HostCamera(double width, double height, double z = -50.0) {
    auto camera = Core::MakeObject<Camera>();
    camera->SetPosition(0.0, 0.0, z);
    camera->LookAt({0.0, 0.0, z}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
    camera->SetViewport(width, height);
    return camera;
}

TEST(CameraTest, ConstructedCameraHasFiniteProjection) {
    // Built without HostCamera because its LookAt and SetViewport would replace the defaults
    // checked here. At z = 0 a pixel spans 0 / 512 units, so dividing by the visible width would
    // be a division by zero.
    auto camera = Core::MakeObject<Camera>();
    EXPECT_EQ(camera->GetTilt(), 90.0);
    EXPECT_EQ(camera->GetViewport().width, 100.0);
    EXPECT_EQ(camera->GetUp().y, -1.0);
    // z = 0 and tilt 90 give no projection; the guard leaves zeros, not infinities.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(std::isfinite(camera->GetProjectionMatrix()(r, c))) << r << "," << c;
}

TEST(CameraTest, ZoomToExtentSetsDistanceFromTheDecidingSide) {
    auto camera = HostCamera(512, 512);
    // The box is 1024 by 100 on a 512-pixel square. Width needs 1024 / 512 = 2 units per pixel and
    // height only about 0.2, so width decides and |z| becomes 2 * 512 = 1024. The y centre is (10
    // + 110) / 2 = 60.
    camera->ZoomToExtent(Box2{{-512.0, 10.0}, {512.0, 110.0}});
    EXPECT_EQ(camera->GetPosition().z, -1024.0);
    EXPECT_EQ(camera->GetPosition().x, 0.0);
    EXPECT_EQ(camera->GetPosition().y, 60.0);
    // After the next SetViewport the viewport's left and right edges fall on the box's.
    camera->SetViewport(512, 512);
    EXPECT_NEAR(camera->ScreenToGround({0, 256}).x, -512.0, 1e-9);
    EXPECT_NEAR(camera->ScreenToGround({512, 256}).x, 512.0, 1e-9);
}

TEST(CameraTest, ZoomToExtentOfAPointKeepsTheDistance) {
    auto camera = HostCamera(512, 512, -300.0);
    // A box without size yields no distance, so only the centre moves and z stays as it was.
    camera->ZoomToExtent(Box2{{7.0, 8.0}, {7.0, 8.0}});
    EXPECT_EQ(camera->GetPosition().z, -300.0);
    EXPECT_EQ(camera->GetPosition().x, 7.0);
    EXPECT_EQ(camera->GetPosition().y, 8.0);
    // An empty viewport does not divide by zero either.
    camera->SetViewport(0, 0);
    camera->ZoomToExtent(Box2{{0.0, 0.0}, {10.0, 10.0}});
    EXPECT_EQ(camera->GetPosition().z, -300.0);
}

TEST(CameraTest, ProjectionAtZMinus512) {
    const double w = 640, h = 480;
    auto camera = HostCamera(w, h, -512.0);
    EXPECT_EQ(camera->GetTilt(), 0.0);
    const auto& p = camera->GetProjectionMatrix();
    // At |z| = 512 a pixel is exactly one unit, so the scale reduces to 2 over the viewport size,
    // with a negative sign on both axes.
    EXPECT_DOUBLE_EQ(p(0, 0), -2.0 / w);
    EXPECT_DOUBLE_EQ(p(1, 1), -2.0 / h);
    EXPECT_EQ(camera->GetNear(), -1512.0);
    EXPECT_EQ(camera->GetFar(), 1512.0);
    // Depth is z * p(2,2) + p(3,2), with the translation in the last row: near (-1512) maps to 0.5
    // + 0.5 = 1 and far (1512) to -0.5 + 0.5 = 0.
    EXPECT_DOUBLE_EQ(p(2, 2), 1.0 / (-1512.0 - 1512.0));
    EXPECT_DOUBLE_EQ(p(3, 2), -1512.0 / (-1512.0 - 1512.0));
    EXPECT_EQ(p(3, 3), 1.0);
    EXPECT_EQ(p(0, 1), 0.0);
}

TEST(CameraTest, RotateClampsTheTilt) {
    auto camera = HostCamera(100, 100);
    // A negative second argument raises the tilt and a positive one lowers it, within 0 to 180.
    camera->Rotate(0.0, -30.0); // tilt 0 -> 30
    EXPECT_NEAR(camera->GetTilt(), 30.0, 1e-12);
    const auto before = camera->GetOrientation();
    camera->Rotate(0.0, 50.0); // would go to -20: turns by -30 only
    EXPECT_EQ(camera->GetTilt(), 0.0);
    camera->Rotate(0.0, -200.0); // stops at 180
    EXPECT_EQ(camera->GetTilt(), 180.0);
    camera->Rotate(0.0, -10.0); // at the bound: nothing more is applied
    EXPECT_EQ(camera->GetTilt(), 180.0);
    (void)before;
}

TEST(CameraTest, ClampedTiltTurnsOnlyToTheBound) {
    // A turn of 50 from a tilt of 30 must equal a turn of exactly 30.
    auto a = HostCamera(100, 100);
    auto b = HostCamera(100, 100);
    a->Rotate(0.0, -30.0);
    b->Rotate(0.0, -30.0);
    // If the orientation took the full 50 while the tilt stopped at 0, the two would disagree by
    // 20 degrees.
    a->Rotate(0.0, 50.0);
    b->Rotate(0.0, 30.0);
    EXPECT_NEAR(a->GetOrientation().x, b->GetOrientation().x, 1e-12);
    EXPECT_NEAR(a->GetOrientation().w, b->GetOrientation().w, 1e-12);
}

TEST(CameraTest, YawKeepsTheViewCentre) {
    auto camera = HostCamera(200, 100, -256.0);
    camera->SetPosition(5.0, 6.0, -256.0);
    camera->Rotate(90.0, 0.0);
    camera->SetViewport(200, 100);
    const auto centre = camera->ScreenToGround({100, 50});
    EXPECT_NEAR(centre.x, 5.0, 1e-9);
    EXPECT_NEAR(centre.y, 6.0, 1e-9);
}

TEST(CameraTest, ScreenToGroundFollowsThePixelScale) {
    const double w = 800, h = 600, z = -1000;
    auto camera = HostCamera(w, h, z);
    camera->SetPosition(100.0, -40.0, z);
    camera->SetViewport(w, h);
    const auto centre = camera->ScreenToGround({400, 300});
    EXPECT_NEAR(centre.x, 100.0, 1e-9);
    EXPECT_NEAR(centre.y, -40.0, 1e-9);
    // The returned point carries the camera's own z, not 0.
    EXPECT_EQ(centre.z, z);
    // Screen right is scene +x, screen down scene +y; a pixel is |z| / 512 units.
    const auto corner = camera->ScreenToGround({800, 600});
    // The corner is 400 pixels right of the centre and 300 below, at 1.953125 units each: 781.25
    // and 585.9375 units.
    EXPECT_NEAR(corner.x - 100.0, 400 * 1000.0 / 512.0, 1e-9);
    EXPECT_NEAR(corner.y + 40.0, 300 * 1000.0 / 512.0, 1e-9);
}

TEST(CameraTest, ScreenWorldScreenRoundTripsWithinOnePixel) {
    auto camera = HostCamera(640, 480, -733.0);
    camera->SetPosition(12.5, -3.25, -733.0);
    camera->SetViewport(640, 480);
    for (int y = 0; y <= 480; y += 37)
        for (int x = 0; x <= 640; x += 41) {
            // Screen points hold whole pixels, so the way back may land on a neighbour, hence the
            // tolerance of one.
            const ScreenPoint back = camera->GroundToScreen(camera->ScreenToGround({x, y}));
            EXPECT_LE(std::abs(back.x - x), 1) << x << "," << y;
            EXPECT_LE(std::abs(back.y - y), 1) << x << "," << y;
        }
}

TEST(CameraTest, CloneCopiesEveryField) {
    auto camera = HostCamera(300, 200, -90.0);
    camera->Rotate(15.0, -10.0);
    auto copy = camera->Clone();
    EXPECT_EQ(copy->GetReferenceCount(), 1);
    EXPECT_EQ(copy->GetPosition(), camera->GetPosition());
    EXPECT_EQ(copy->GetTilt(), camera->GetTilt());
    EXPECT_EQ(copy->GetViewMatrix().m, camera->GetViewMatrix().m);
    EXPECT_EQ(copy->GetProjectionMatrix().m, camera->GetProjectionMatrix().m);
    // Changing the copy must leave the source alone, which shows that they share no position
    // state.
    copy->SetPosition(1.0, 2.0, 3.0);
    EXPECT_EQ(camera->GetPosition().z, -90.0);
}

TEST(CameraTest, ClipPlanesBoundTheView) {
    auto camera = HostCamera(512, 512, -512.0);
    camera->SetPosition(0.0, 0.0, -512.0);
    camera->SetViewport(512, 512);
    // The left and right planes are unit planes at x = -256 and x = 256 (a pixel per unit).
    const auto& planes = camera->GetClipPlanes();
    // Signed distance to a plane: zero on it, positive on the side that holds the view.
    auto distance = [](const auto& plane, double x, double y, double z) {
        return plane.a * x + plane.b * y + plane.c * z + plane.d;
    };
    EXPECT_NEAR(distance(planes[0], -256.0, 0.0, 0.0), 0.0, 1e-9);
    EXPECT_NEAR(distance(planes[1], 256.0, 0.0, 0.0), 0.0, 1e-9);
    EXPECT_GT(distance(planes[0], 0.0, 0.0, 0.0), 0.0);
    EXPECT_GT(distance(planes[1], 0.0, 0.0, 0.0), 0.0);
}

} // namespace
