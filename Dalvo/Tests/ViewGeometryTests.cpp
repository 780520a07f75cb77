/*
 * Checks the camera, the view frustum, ray and box intersection and the section line against
 * values worked out by hand or by numpy. One perspective and one look-at matrix feed the frustum
 * tests: FrustumPlanes gets them as arrays, and a Python script gets the same numbers as text and
 * derives the result in its own way. The planes then lead to the corner directions, their hits on
 * the ground and the locator map's corners. Python with numpy must be installed.
 */
#include <View/Camera.h>
#include <View/PointQuadtree.h>

#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// With a tolerance of 0 the components must be equal. A failure prints the index of the component
// that is off.
void ExpectVecNear(const Vec3& actual, const Vec3& expected, float tolerance) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << i;
}

// Allocates a new array on each call, so a start and an end with the same coordinates are still
// two different pointers. The pointer itself is handed to the section line.
float* Point(float x, float y, float z) { return new float[3]{x, y, z}; }

// Reading stops at the first word that is not a number, so callers check the count before they
// index the result.
std::vector<float> Numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<float> values;
    for (float v; in >> v;)
        values.push_back(v);
    return values;
}

// A perspective and a look-at matrix (column-major, as OpenGL keeps them) of a view
// onto the box (0, 0, 0)-(100, 50, 10) from the south-west.
struct Matrices {
    // Element 4 * column + row holds an entry.
    float projection[16];
    float modelView[16];
};
Matrices SouthWestView() {
    // Starts from zeros, because only the nonzero elements are assigned below.
    Matrices m{};
    const double fovy = 45.0 * M_PI / 180, aspect = 4.0 / 3, zNear = 0.1, zFar = 100000.0;
    // The cotangent of half the vertical angle: 1 / tan(22.5 degrees) is about 2.414, and dividing
    // it by the aspect 4 / 3 gives about 1.811 for x.
    const double f = 1 / std::tan(fovy / 2);
    m.projection[0] = static_cast<float>(f / aspect);
    m.projection[5] = static_cast<float>(f);
    m.projection[10] = static_cast<float>((zFar + zNear) / (zNear - zFar));
    m.projection[11] = -1;
    m.projection[14] = static_cast<float>(2 * zFar * zNear / (zNear - zFar));
    const Vec3 eye{-60, -80, 90}, centre{50, 25, 0}, up{0, 0, 1};
    const Vec3 forward = Geometry::Normalised({centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]});
    // Forward and up are not perpendicular, so their cross product needs normalising. The next one
    // joins two perpendicular unit vectors and already has length 1.
    const Vec3 side = Geometry::Normalised(Geometry::Cross(forward, up));
    const Vec3 u = Geometry::Cross(side, forward);
    // Writes side, u and -forward as the three rows of the rotation. The view looks down its
    // negative z axis, hence the minus sign.
    for (int i = 0; i < 3; ++i) {
        m.modelView[4 * i] = side[i];
        m.modelView[4 * i + 1] = u[i];
        m.modelView[4 * i + 2] = -forward[i];
    }
    // The fourth column moves the eye to the origin, so each entry is the negated product of its
    // row with the eye; for the row -forward the two signs cancel.
    m.modelView[12] = -Geometry::Dot(side, eye);
    m.modelView[13] = -Geometry::Dot(u, eye);
    m.modelView[14] = Geometry::Dot(forward, eye);
    m.modelView[15] = 1;
    return m;
}

std::string MatrixArgument(const float* m) {
    std::ostringstream out;
    // Nine significant digits are enough to restore every float exactly, so numpy works on the
    // same values.
    out.precision(9);
    for (int i = 0; i < 16; ++i)
        out << (i ? " " : "") << m[i];
    return out.str();
}

} // namespace

TEST(ViewCamera, FitBoxKinds) {
    const float mn[3] = {0, 0, 0}, mx[3] = {100, 50, 10}, c[3] = {50, 25, 5};
    // The angle is 20 degrees in radians, so T is about 0.364. An eye at half an extent divided by
    // T sees that half extent under 20 degrees.
    const float T = static_cast<float>(std::tan(0.3490658));
    CCamera camera;
    camera.FitBox(mn, mx, c, 0);
    ExpectVecNear(camera.target, {50, 25, 10}, 0);
    // Half the x extent is 50, so the eye stands 50 / T, about 137.4, above the top face at z =
    // 10, not above the box centre.
    ExpectVecNear(camera.eye, {50, 25, 10 + 50 / T}, 1e-4f);
    ExpectVecNear(camera.direction, {0, 0, -1}, 0);
    ExpectVecNear(camera.up, {0, 1, 0}, 0);

    struct Row {
        int kind;
        Vec3 direction, up, target, eye;
    };
    // The oblique kinds use half the diagonal of the base, about 55.9, which gives 153.6. That
    // distance is applied to every axis, and the direction (1, 1, -1) is kept without normalising.
    const float d6 = std::sqrt(50.0f * 50 + 25.0f * 25) / T;
    const Row rows[] = {
        {1, {0, 0, 1}, {0, -1, 0}, {50, 25, 0}, {50, 25, -50 / T}},
        {2, {0, 1, 0}, {0, 0, 1}, {50, 0, 5}, {50, -50 / T, 5}},
        {3, {0, -1, 0}, {0, 0, 1}, {50, 50, 5}, {50, 50 + 50 / T, 5}},
        {4, {1, 0, 0}, {0, 0, 1}, {0, 25, 5}, {-25 / T, 25, 5}},
        {5, {-1, 0, 0}, {0, 0, 1}, {100, 25, 5}, {100 + 25 / T, 25, 5}},
        {6, {1, 1, -1}, {0, 0, 1}, {50, 25, 5}, {50 - d6, 25 - d6, 5 + d6}},
        {7, {-1, 1, -1}, {0, 0, 1}, {50, 25, 5}, {50 + d6, 25 - d6, 5 + d6}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        camera.FitBox(mn, mx, c, row.kind);
        ExpectVecNear(camera.direction, row.direction, 0);
        ExpectVecNear(camera.up, row.up, 0);
        ExpectVecNear(camera.target, row.target, 0);
        ExpectVecNear(camera.eye, row.eye, 1e-3f);
    }

    // Kinds outside 0 to 7 leave everything, the saved copy and the counter too.
    camera.Save();
    // An arbitrary nonzero count, so that a reset or an increment by the calls below would show.
    camera.applications = 7;
    const CCamera before = camera;
    camera.FitBox(mn, mx, c, 8);
    camera.FitBox(mn, mx, c, -1);
    EXPECT_EQ(camera.eye, before.eye);
    EXPECT_EQ(camera.direction, before.direction);
    EXPECT_EQ(camera.up, before.up);
    EXPECT_EQ(camera.target, before.target);
    EXPECT_EQ(camera.saved, before.saved);
    EXPECT_EQ(camera.applications, 7u);
}

// The first 1000 calls only count; the next one normalises direction and up, each by its own
// length, and starts again from 0. (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
TEST(ViewCamera, RenormalisesOnThe1001stApplication) {
    CCamera camera;
    camera.direction = {0, 3, 4};
    camera.up = {0, 0, 2};
    for (int i = 0; i < 1000; ++i)
        camera.CountApplication();
    EXPECT_EQ(camera.applications, 1000u);
    ExpectVecNear(camera.direction, {0, 3, 4}, 0);
    camera.CountApplication();
    EXPECT_EQ(camera.applications, 0u);
    ExpectVecNear(camera.direction, {0, 0.6f, 0.8f}, 1e-6f);
    ExpectVecNear(camera.up, {0, 0, 1}, 0);
}

TEST(ViewCamera, MovesRotationsAndOrbit) {
    const float mn[3] = {0, 0, 0}, mx[3] = {100, 50, 10}, c[3] = {50, 25, 5};
    CCamera camera;
    camera.FitBox(mn, mx, c, 0);
    // Orbit must keep this distance between eye and target, whatever the angles.
    const float distance = Geometry::Length(
        {camera.eye[0] - camera.target[0], camera.eye[1] - camera.target[1], camera.eye[2] - camera.target[2]});
    camera.Orbit(30, 0, 45);
    const Vec3 offset{camera.eye[0] - camera.target[0], camera.eye[1] - camera.target[1],
                      camera.eye[2] - camera.target[2]};
    EXPECT_NEAR(Geometry::Length(offset), distance, distance * 1e-5f);
    EXPECT_NEAR(Geometry::Length(camera.direction), 1, 1e-6f);
    EXPECT_NEAR(Geometry::Dot(camera.direction, camera.up), 0, 1e-6f);
    // The target stays on the view axis.
    EXPECT_NEAR(Geometry::Length(Geometry::Cross(offset, camera.direction)), 0, distance * 1e-4f);

    CCamera moving;
    moving.MoveForward(2);
    ExpectVecNear(moving.eye, {0, 0, -1}, 0);
    ExpectVecNear(moving.target, {0, 0, 0}, 0);
    // Eye and target shift by the same step here and in MoveSideways, so the view keeps its
    // direction.
    moving.MoveUp(3);
    ExpectVecNear(moving.eye, {0, 3, -1}, 0);
    ExpectVecNear(moving.target, {0, 3, 0}, 0);
    // Up x direction = (0, 1, 0) x (0, 0, -1) = (-1, 0, 0): the camera's left.
    moving.MoveSideways(2);
    ExpectVecNear(moving.eye, {-2, 3, -1}, 0);
    ExpectVecNear(moving.target, {-2, 3, 0}, 0);

    // The three turns build on each other, so their order matters for the expected vectors.
    CCamera turning;
    // Yaw turns about the view direction itself: the direction stays, and up goes from (0, 1, 0)
    // to (1, 0, 0).
    turning.Yaw(90);
    ExpectVecNear(turning.direction, {0, 0, -1}, 1e-6f);
    ExpectVecNear(turning.up, {1, 0, 0}, 1e-6f);
    // A positive angle turns by -90 degrees about the y axis, which takes (0, 0, -1) to (1, 0, 0).
    turning.RotateY(90);
    ExpectVecNear(turning.direction, {1, 0, 0}, 1e-6f);
    ExpectVecNear(turning.up, {0, 0, 1}, 1e-6f);
    turning.Pitch(90);
    // Axis up x direction = (0, 1, 0); rotated by -90 degrees about it.
    ExpectVecNear(turning.direction, {0, 0, 1}, 1e-6f);
    ExpectVecNear(turning.up, {-1, 0, 0}, 1e-6f);
}

TEST(ViewFrustum, PlanesEqualNumpysRowsOfTheProduct) {
    const Matrices m = SouthWestView();
    // numpy fills rows first, so the transpose restores the column-major matrices. The planes are
    // the last row of the product plus or minus another row, in the order left, right, top,
    // bottom, near, far.
    const char* script = R"(
import sys, numpy as np
P = np.array([float(v) for v in sys.argv[1].split()], dtype=np.float32).reshape(4, 4).T
M = np.array([float(v) for v in sys.argv[2].split()], dtype=np.float32).reshape(4, 4).T
C = P @ M
r = [C[i] for i in range(4)]
planes = [r[3] + r[0], r[3] - r[0], r[3] - r[1], r[3] + r[1], r[3] + r[2], r[3] - r[2]]
for normalise in (False, True):
    for p in planes:
        q = p / np.linalg.norm(p[:3]).astype(np.float32) if normalise else p
        print(' '.join('%.9g' % v for v in q))
)";
    const ZrTesting::CommandResult result =
        ZrTesting::RunPython(script, {MatrixArgument(m.projection), MatrixArgument(m.modelView)});
    ASSERT_EQ(result.status, 0) << result.output;
    const std::vector<float> expected = Numbers(result.output);
    // Two passes, raw and normalised, of six planes with four numbers each.
    ASSERT_EQ(expected.size(), 48u);
    for (int normalise = 0; normalise < 2; ++normalise) {
        const auto planes = FrustumPlanes(m.projection, m.modelView, normalise == 1);
        for (int p = 0; p < 6; ++p)
            for (int i = 0; i < 4; ++i) {
                // The 24 raw numbers come first, so the normalised ones start at index 24.
                const float e = expected[24 * normalise + 4 * p + i];
                // The far plane's normal is a difference of nearly equal rows: a few
                // percent of float rounding either way once normalised.
                const float tolerance = normalise == 1 && p == 5 ? 0.05f : 1e-4f;
                EXPECT_NEAR(planes[p][i], e, tolerance * std::max(1.0f, std::fabs(e)))
                    << normalise << ' ' << p << ' ' << i;
            }
    }
}

TEST(ViewFrustum, LocatorCornersEqualNumpysFootprint) {
    // The footprint on the ground plane z = 0: where the four edges of the view meet it.
    const Matrices m = SouthWestView();
    // The view looks about 30.6 degrees down and half its vertical angle is 22.5, so even the
    // upper edges fall towards the ground and all four meet it.
    const auto planes = FrustumPlanes(m.projection, m.modelView, true);
    const Vec3 eye{-60, -80, 90};
    std::array<Vec3, 4> corners;
    const auto directions = CornerDirections(planes);
    // The corners come in the order top left, top right, bottom right, bottom left, the same as
    // the clip-space corners in the script.
    for (int i = 0; i < 4; ++i)
        corners[i] = IntersectPlane(eye, directions[i], {0, 0, 1}, {0, 0, 0});
    CLocatorMap locator;
    locator.SetCorners(corners);

    // numpy: the inverse of P x M takes the clip-space corners of the near and far plane
    // back; the edge from near to far meets z = 0.
    const char* script = R"(
import sys, numpy as np
P = np.array([float(v) for v in sys.argv[1].split()]).reshape(4, 4).T
M = np.array([float(v) for v in sys.argv[2].split()]).reshape(4, 4).T
inv = np.linalg.inv(P @ M)
for x, y in ((-1, 1), (1, 1), (1, -1), (-1, -1)):
    a = inv @ np.array([x, y, -1, 1.0]); a = a[:3] / a[3]
    b = inv @ np.array([x, y, 1, 1.0]); b = b[:3] / b[3]
    t = -a[2] / (b[2] - a[2])
    print(' '.join('%.9g' % v for v in a + t * (b - a)))
)";
    const ZrTesting::CommandResult result =
        ZrTesting::RunPython(script, {MatrixArgument(m.projection), MatrixArgument(m.modelView)});
    ASSERT_EQ(result.status, 0) << result.output;
    const std::vector<float> expected = Numbers(result.output);
    ASSERT_EQ(expected.size(), 12u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The error grows with the distance of a corner, so the tolerance is scaled by the size of
        // its coordinates.
        const float scale = std::fabs(expected[3 * i]) + std::fabs(expected[3 * i + 1]) + 1;
        ExpectVecNear(locator.corners[i], {expected[3 * i], expected[3 * i + 1], expected[3 * i + 2]}, 2e-3f * scale);
    }
    // Corners run clockwise seen from above, so the plane faces down.
    ExpectVecNear(locator.planeNormal, {0, 0, -1}, 1e-3f);
    EXPECT_NEAR(locator.planeD, 0, 1e-2f);
    EXPECT_EQ(locator.planePoint, locator.corners[0]);
    // A ray parallel to the plane gives the origin.
    ExpectVecNear(IntersectPlane(eye, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}), {0, 0, 0}, 0);
}

// The result is 2 for a box wholly inside, 1 for one that crosses the frustum and 0 for one
// outside. The last box lies behind the eye at (-60, -80, 90).
TEST(ViewFrustum, BoxTests) {
    const Matrices m = SouthWestView();
    const auto planes = FrustumPlanes(m.projection, m.modelView, true);
    EXPECT_EQ(FrustumTestBox(planes, CBoundingBox(40, 20, 0, 60, 30, 10)), 2);
    EXPECT_EQ(FrustumTestBox(planes, CBoundingBox(-1000, -1000, 0, 1000, 1000, 10)), 1);
    EXPECT_EQ(FrustumTestBox(planes, CBoundingBox(-500, -500, 0, -400, -400, 10)), 0);
}

TEST(ViewRay, IntersectRay) {
    const CBoundingBox box(0, 0, 0, 10, 10, 10);
    float hit[3] = {};
    EXPECT_TRUE(box.IntersectRay(CRay({-5, 5, 5}, {2, 0, 0}, 100), hit));
    EXPECT_EQ((Vec3{hit[0], hit[1], hit[2]}), (Vec3{0, 5, 5}));
    // The origin is inside the box, so it is itself the hit point.
    EXPECT_TRUE(box.IntersectRay(CRay({5, 5, 5}, {0, 0, 1}, 100), hit));
    EXPECT_EQ((Vec3{hit[0], hit[1], hit[2]}), (Vec3{5, 5, 5}));
    // Both misses pass a null hit pointer: one ray points away from the box, the other runs
    // parallel to it at y = 20.
    EXPECT_FALSE(box.IntersectRay(CRay({-5, 5, 5}, {-1, 0, 0}, 100), nullptr));
    EXPECT_FALSE(box.IntersectRay(CRay({-5, 20, 5}, {1, 0, 0}, 100), nullptr));
    // From above and to the side: the z plane is the farther one.
    EXPECT_TRUE(box.IntersectRay(CRay({-1, 5, 20}, {1, 0, -2}, 100), hit));
    EXPECT_NEAR(hit[0], 4, 1e-5f);
    EXPECT_EQ(hit[2], 10);
    // A zero direction stays zero instead of being divided by its length.
    EXPECT_EQ(CRay({0, 0, 0}, {0, 0, 0}, 1).direction, (Vec3{0, 0, 0}));
    EXPECT_NEAR(CRay({0, 0, 0}, {3, 4, 0}, 1).direction[1], 0.8f, 1e-7f);
}

TEST(ViewSectionLine, Operations) {
    CSectionLine line;
    // A line with no points, or with just one, does not count as degenerate; that takes two equal
    // ends.
    EXPECT_FALSE(line.IsDegenerate());
    line.SetStart(Point(1, 1, 1));
    EXPECT_FALSE(line.IsDegenerate());
    line.SetEnd(Point(1, 1, 1));
    EXPECT_TRUE(line.IsDegenerate());

    line.SetStart(Point(0, 0, 0));
    line.SetEnd(Point(10, 0, 5));
    // The plane ignores the height difference of 5. Direction runs from end to start, hence the
    // negative components.
    EXPECT_EQ(line.VerticalPlane(), Plane({0, -1, 0, 0}));
    EXPECT_EQ(line.Direction(), (Vec3{-10, 0, -5}));
    // A positive distance moves against the plane's normal (0, -1, 0), so y grows by 2 while both
    // heights stay.
    line.ShiftSideways(2);
    ExpectVecNear({line.start[0], line.start[1], line.start[2]}, {0, 2, 0}, 0);
    ExpectVecNear({line.end[0], line.end[1], line.end[2]}, {10, 2, 5}, 0);

    struct Row {
        float length, d, expected;
    };
    // Resize takes d off both ends, and a negative d lengthens: 1.5 + 2 * 0.5 = 2.5. Taking 1 off
    // the length 1.5 is refused and leaves the line as it was, and a line of length 0 has no
    // direction to grow in.
    for (const Row& row : {Row{1.5f, 0.5f, 1.5f}, Row{1.5f, -0.5f, 2.5f}, Row{3, 0.5f, 2}, Row{0, -1, 0}}) {
        line.SetStart(Point(0, 0, 0));
        line.SetEnd(Point(row.length, 0, 0));
        line.Resize(row.d);
        EXPECT_NEAR(Geometry::Length(line.Direction()), row.expected, 1e-6f) << row.length << ' ' << row.d;
    }
    line.SetStart(Point(0, 0, 0));
    line.SetEnd(Point(3, 0, 0));
    line.Resize(0.5f);
    EXPECT_EQ(line.start[0], 0.5f);
    EXPECT_EQ(line.end[0], 2.5f);
    // Moves both ends from start towards end, which is opposite to what Direction returns.
    line.ShiftAlong(1);
    EXPECT_EQ(line.start[0], 1.5f);
    EXPECT_EQ(line.end[0], 3.5f);

    // A vertical line has no plane.
    line.SetEnd(Point(1.5f, 0, 9));
    EXPECT_EQ(line.VerticalPlane(), Plane({0, 0, 0, 0}));
    line.ReleasePoints();
    EXPECT_EQ(line.start, nullptr);
    EXPECT_EQ(line.end, nullptr);
    // With both points null, these three calls must return without reading them.
    line.Resize(1);
    line.ShiftAlong(1);
    line.ShiftSideways(1);
}
