/*
 * Keeps the pose of a map camera and converts between screen pixels and ground points.
 * SetPosition, SetDistance, Rotate and ZoomToExtent change position or orientation, and UpdateView
 * derives the view matrix and axes from the orientation; LookAt goes the other way, from axes to
 * quaternion. Projection and clip planes come from SetViewport, which uses the pose of that
 * moment, so it has to run again after a change of pose before the conversions follow the new
 * distance. The projection is parallel: z sets the scale and gives no perspective.
 */
#include <ZR/Renderers/GraphicsEngine/Camera.h>

#include <algorithm>
#include <cmath>

namespace ZR::Renderers::GraphicsEngine {

namespace {

constexpr double Pi = 3.14159265358979;
// Scene units per pixel for each unit of distance. The factor -512 in ZoomToExtent is its
// counterpart, so the two have to change together.
constexpr double PixelScale = 0.001953125; // 1 / 512

using Point = Geometry::Point3<double>;

Point Minus(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point Cross(const Point& a, const Point& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The zero vector stays zero.
Point Normalize(const Point& v) {
    const double length = std::sqrt(Dot(v, v));
    if (length == 0.0)
        return {0.0, 0.0, 0.0};
    return {v.x / length, v.y / length, v.z / length};
}

// Hamilton product, left operand first.
Quaternion Multiply(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// A zero axis leaves only w, which the normalisation in UpdateView turns into no rotation at all.
Quaternion AxisAngle(const Point& axis, double radians) {
    const Point n = Normalize(axis);
    const double s = std::sin(radians / 2.0);
    return {n.x * s, n.y * s, n.z * s, std::cos(radians / 2.0)};
}

// M times the column vector v.
std::array<double, 4> Apply(const Matrix4& m, const std::array<double, 4>& v) {
    std::array<double, 4> result{};
    for (int r = 0; r < 4; ++r)
        result[r] = m(r, 0) * v[0] + m(r, 1) * v[1] + m(r, 2) * v[2] + m(r, 3) * v[3];
    return result;
}

double Finite(double value) { return std::isfinite(value) ? value : 0.0; }

} // namespace

Matrix4 operator*(const Matrix4& a, const Matrix4& b) noexcept {
    // The sum goes into a separate matrix, so the result may be assigned to one of the operands.
    Matrix4 result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a(r, k) * b(k, c);
            result(r, c) = sum;
        }
    return result;
}

// Divides the adjugate by the determinant. For a diagonal of 2, 4, 1, 1 the first cofactor is 4
// and the determinant 8, which gives 4 / 8 = 0.5 as the first entry.
Matrix4 Matrix4::Inverse() const noexcept {
    const auto& a = m;
    double inv[16];
    const double s[16] = {a[0][0], a[0][1], a[0][2], a[0][3], a[1][0], a[1][1], a[1][2], a[1][3],
                          a[2][0], a[2][1], a[2][2], a[2][3], a[3][0], a[3][1], a[3][2], a[3][3]};
    // The entries of inv are already transposed cofactors: inv[4] belongs to row 1, column 0 of
    // the result and is built without row 0 and column 1 of the source.
    inv[0] = s[5] * s[10] * s[15] - s[5] * s[11] * s[14] - s[9] * s[6] * s[15] + s[9] * s[7] * s[14] +
             s[13] * s[6] * s[11] - s[13] * s[7] * s[10];
    inv[4] = -s[4] * s[10] * s[15] + s[4] * s[11] * s[14] + s[8] * s[6] * s[15] - s[8] * s[7] * s[14] -
             s[12] * s[6] * s[11] + s[12] * s[7] * s[10];
    inv[8] = s[4] * s[9] * s[15] - s[4] * s[11] * s[13] - s[8] * s[5] * s[15] + s[8] * s[7] * s[13] +
             s[12] * s[5] * s[11] - s[12] * s[7] * s[9];
    inv[12] = -s[4] * s[9] * s[14] + s[4] * s[10] * s[13] + s[8] * s[5] * s[14] - s[8] * s[6] * s[13] -
              s[12] * s[5] * s[10] + s[12] * s[6] * s[9];
    inv[1] = -s[1] * s[10] * s[15] + s[1] * s[11] * s[14] + s[9] * s[2] * s[15] - s[9] * s[3] * s[14] -
             s[13] * s[2] * s[11] + s[13] * s[3] * s[10];
    inv[5] = s[0] * s[10] * s[15] - s[0] * s[11] * s[14] - s[8] * s[2] * s[15] + s[8] * s[3] * s[14] +
             s[12] * s[2] * s[11] - s[12] * s[3] * s[10];
    inv[9] = -s[0] * s[9] * s[15] + s[0] * s[11] * s[13] + s[8] * s[1] * s[15] - s[8] * s[3] * s[13] -
             s[12] * s[1] * s[11] + s[12] * s[3] * s[9];
    inv[13] = s[0] * s[9] * s[14] - s[0] * s[10] * s[13] - s[8] * s[1] * s[14] + s[8] * s[2] * s[13] +
              s[12] * s[1] * s[10] - s[12] * s[2] * s[9];
    inv[2] = s[1] * s[6] * s[15] - s[1] * s[7] * s[14] - s[5] * s[2] * s[15] + s[5] * s[3] * s[14] +
             s[13] * s[2] * s[7] - s[13] * s[3] * s[6];
    inv[6] = -s[0] * s[6] * s[15] + s[0] * s[7] * s[14] + s[4] * s[2] * s[15] - s[4] * s[3] * s[14] -
             s[12] * s[2] * s[7] + s[12] * s[3] * s[6];
    inv[10] = s[0] * s[5] * s[15] - s[0] * s[7] * s[13] - s[4] * s[1] * s[15] + s[4] * s[3] * s[13] +
              s[12] * s[1] * s[7] - s[12] * s[3] * s[5];
    inv[14] = -s[0] * s[5] * s[14] + s[0] * s[6] * s[13] + s[4] * s[1] * s[14] - s[4] * s[2] * s[13] -
              s[12] * s[1] * s[6] + s[12] * s[2] * s[5];
    inv[3] = -s[1] * s[6] * s[11] + s[1] * s[7] * s[10] + s[5] * s[2] * s[11] - s[5] * s[3] * s[10] -
             s[9] * s[2] * s[7] + s[9] * s[3] * s[6];
    inv[7] = s[0] * s[6] * s[11] - s[0] * s[7] * s[10] - s[4] * s[2] * s[11] + s[4] * s[3] * s[10] +
             s[8] * s[2] * s[7] - s[8] * s[3] * s[6];
    inv[11] = -s[0] * s[5] * s[11] + s[0] * s[7] * s[9] + s[4] * s[1] * s[11] - s[4] * s[3] * s[9] -
              s[8] * s[1] * s[7] + s[8] * s[3] * s[5];
    inv[15] = s[0] * s[5] * s[10] - s[0] * s[6] * s[9] - s[4] * s[1] * s[10] + s[4] * s[2] * s[9] + s[8] * s[1] * s[6] -
              s[8] * s[2] * s[5];
    // Expansion along the first row, reusing the four cofactors in the first column of inv.
    const double det = s[0] * inv[0] + s[1] * inv[4] + s[2] * inv[8] + s[3] * inv[12];
    Matrix4 result;
    // A singular matrix, such as one built on a projection with a zero scale, yields a
    // default-constructed Matrix4 instead of a division by zero.
    if (det == 0.0 || !std::isfinite(det))
        return result;
    for (int i = 0; i < 16; ++i)
        result.m[i / 4][i % 4] = inv[i] / det;
    return result;
}

namespace impl {

// Gives projection, planes and viewport a first value before a real size is known.
Camera::Camera() { SetViewport(100.0, 100.0); }

void Camera::SetPosition(double x, double y, double z) {
    // UpdateView takes this lock again on the same thread, so m_poseLock has to be recursive.
    std::lock_guard hold(m_poseLock);
    m_position = {x, y, z};
    UpdateView();
}

void Camera::SetDistance(double z) {
    std::lock_guard hold(m_poseLock);
    m_position.z = z;
    UpdateView();
}

// Rebuilds the rotation from the quaternion without any translation, because the methods that use
// the view apply the position themselves. Tilt, projection and planes are left as they are.
void Camera::UpdateView() {
    std::lock_guard hold(m_poseLock);
    Quaternion& q = m_orientation;
    // Repeated products in Rotate let the length drift from 1, and the formulas below give a pure
    // rotation only for a unit quaternion. An all-zero quaternion skips the division and ends as
    // the identity matrix.
    const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length != 0.0) {
        q.x /= length;
        q.y /= length;
        q.z /= length;
        q.w /= length;
    }
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4 v = Matrix4::Identity();
    v(0, 0) = 1 - 2 * (y * y + z * z);
    v(0, 1) = 2 * (x * y + z * w);
    v(0, 2) = 2 * (x * z - y * w);
    v(1, 0) = 2 * (x * y - z * w);
    v(1, 1) = 1 - 2 * (x * x + z * z);
    v(1, 2) = 2 * (y * z + x * w);
    v(2, 0) = 2 * (x * z + y * w);
    v(2, 1) = 2 * (y * z - x * w);
    v(2, 2) = 1 - 2 * (x * x + y * y);
    m_view = v;
    // The camera axes are the columns of the view, the same layout that LookAt writes.
    m_right = {v(0, 0), v(1, 0), v(2, 0)};
    m_up = {v(0, 1), v(1, 1), v(2, 1)};
    m_forward = {v(0, 2), v(1, 2), v(2, 2)};
    m_look = m_forward;
}

// The forward axis points from the target back to the eye. With eye (0, 0, 10), target (0, 0, 0)
// and up (0, 1, 0) the axes come out as (1, 0, 0), (0, 1, 0) and (0, 0, 1).
void Camera::LookAt(const Point& eye, const Point& target, const Point& up) {
    std::lock_guard hold(m_poseLock);
    m_position = eye;
    m_forward = Normalize(Minus(eye, target));
    // The operand order fixes the handedness. If up is parallel to the line of sight the product
    // is zero, and right and up both stay zero vectors, so callers have to pass an up that is not
    // parallel.
    m_right = Normalize(Cross(up, m_forward));
    m_up = Normalize(Cross(m_forward, m_right));
    m_look = m_forward;
    Matrix4& v = m_view;
    v = Matrix4::Identity();
    const Point* axes[3] = {&m_right, &m_up, &m_forward};
    for (int c = 0; c < 3; ++c) {
        v(0, c) = axes[c]->x;
        v(1, c) = axes[c]->y;
        v(2, c) = axes[c]->z;
        v(3, c) = -Dot(*axes[c], eye);
    }
    // v(1, 2) is the y of the forward axis; 0.5 gives 30 degrees. Rounding can push it just past
    // 1, where asin would return NaN, hence the clamp.
    m_tilt = std::asin(std::clamp(v(1, 2), -1.0, 1.0)) * 180.0 / Pi;
    Quaternion& q = m_orientation;
    // The quaternion has to match the matrix, since Rotate and UpdateView continue from it. Each
    // branch first finds a component that is large enough to divide by; an identity rotation has
    // trace 3, so s = 2 and w = 1.
    const double trace = v(0, 0) + v(1, 1) + v(2, 2);
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0);
        q.w = s / 2;
        q.x = (v(1, 2) - v(2, 1)) / (2 * s);
        q.y = (v(2, 0) - v(0, 2)) / (2 * s);
        q.z = (v(0, 1) - v(1, 0)) / (2 * s);
    } else if (v(2, 2) > (v(1, 1) > v(0, 0) ? v(1, 1) : v(0, 0))) {
        // Reached when z is the largest of x, y and z and w is too small to divide by. A half turn
        // about z has the diagonal -1, -1, 1, so t = 1 and w = 0.
        const double t = std::sqrt(v(2, 2) + 1 - v(0, 0) - v(1, 1)) / 2;
        q.z = t;
        q.x = (v(2, 0) + v(0, 2)) / (4 * t);
        q.y = (v(2, 1) + v(1, 2)) / (4 * t);
        q.w = (v(0, 1) - v(1, 0)) / (4 * t);
    } else if (v(1, 1) > v(0, 0)) {
        const double t = std::sqrt(v(1, 1) + 1 - v(0, 0) - v(2, 2)) / 2;
        q.y = t;
        q.x = (v(1, 0) + v(0, 1)) / (4 * t);
        q.z = (v(1, 2) + v(2, 1)) / (4 * t);
        q.w = (v(2, 0) - v(0, 2)) / (4 * t);
    } else {
        const double t = std::sqrt(v(0, 0) + 1 - v(1, 1) - v(2, 2)) / 2;
        q.x = t;
        q.y = (v(1, 0) + v(0, 1)) / (4 * t);
        q.z = (v(2, 0) + v(0, 2)) / (4 * t);
        q.w = (v(1, 2) - v(2, 1)) / (4 * t);
    }
}

// Tilt stays within 0 to 180 and a positive argument lowers it, while yaw has no limit.
void Camera::Rotate(double yaw, double tilt) {
    std::lock_guard hold(m_poseLock);
    const double old = m_tilt;
    m_tilt = std::clamp(m_tilt - tilt, 0.0, 180.0);
    // Only the part that survives the clamp is turned: at tilt 10 a request of 30 stops at 0 and
    // applies -10, so orientation and m_tilt do not drift apart.
    const double applied = m_tilt - old;
    // Yaw is the right operand and tilt the left one. Quaternion products do not commute: for row
    // vectors the right operand acts first, so yaw turns about a fixed scene axis and tilt about
    // the camera's own.
    if (yaw != 0.0)
        m_orientation = Multiply(m_orientation, AxisAngle(m_defaultForward, -yaw * Pi / 180.0));
    if (applied != 0.0)
        m_orientation = Multiply(AxisAngle(m_defaultRight, applied * Pi / 180.0), m_orientation);
    UpdateView();
}

// Derives everything that depends on size, distance and tilt together, so it also serves to
// refresh the projection when only the pose has changed.
void Camera::SetViewport(double width, double height) {
    std::lock_guard hold(m_poseLock);
    const double z = m_position.z;
    // The depth range widens as the tilt nears 90: k is 1000 at tilt 0, 2000 at 45 and infinite at
    // 90.
    const double t = std::fabs(m_tilt - 90.0) / 90.0;
    const double k = 1000.0 / t;
    m_near = -(std::fabs(z) + k);
    m_far = std::fabs(z) + k;
    // A pose without a usable projection (z = 0, a tilt of 90, an empty viewport) gets
    // zeros in place of infinities, so nothing downstream meets a number that is none.
    Matrix4& p = m_projection;
    p = Matrix4();
    // At z = -512 and width 100 this is 2 / (-1 * 100) = -0.02, so 100 scene units span the clip
    // range of 2 and one unit covers one pixel.
    p(0, 0) = Finite(2.0 / (z * PixelScale * width));
    p(1, 1) = Finite(2.0 / (z * PixelScale * height));
    // Depth runs from 0 to 1. For z = -512 at tilt 0, near and far are -1512 and 1512, which makes
    // this -1 / 3024 and the offset below 0.5.
    p(2, 2) = Finite(1.0 / (m_near - m_far));
    p(3, 2) = Finite(m_near / (m_near - m_far));
    p(3, 3) = 1.0;
    m_viewport = {0.0, 0.0, width, height, 0.0, 1.0};

    Matrix4 translation = Matrix4::Identity();
    // The offset sits in row 3, so this product is meant for row vectors and reads from left to
    // right: move, turn, project.
    translation(3, 0) = -m_position.x;
    translation(3, 1) = -m_position.y;
    translation(3, 2) = -m_position.z;
    const Matrix4 m = translation * m_view * p;
    // For a row vector, column j of the product yields clip coordinate j, so sums and differences
    // of columns are the clip planes.
    auto column = [&](int j) { return Plane{m(0, j), m(1, j), m(2, j), m(3, j)}; };
    auto add = [](const Plane& a, const Plane& b) { return Plane{a.a + b.a, a.b + b.b, a.c + b.c, a.d + b.d}; };
    auto sub = [](const Plane& a, const Plane& b) { return Plane{a.a - b.a, a.b - b.b, a.c - b.c, a.d - b.d}; };
    const Plane c0 = column(0), c1 = column(1), c2 = column(2), c3 = column(3);
    // In order: x >= -w, x <= w, y <= w, y >= -w, z >= 0 and z <= w. Whoever indexes m_planes
    // depends on this order.
    m_planes = {add(c0, c3), sub(c3, c0), sub(c3, c1), add(c3, c1), c2, sub(c3, c2)};
    for (Plane& plane : m_planes) {
        const double length = std::sqrt(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c);
        // A unit normal makes the plane equation return a true distance. A plane without a usable
        // normal keeps its raw values.
        if (length != 0.0 && std::isfinite(length)) {
            plane.a /= length;
            plane.b /= length;
            plane.c /= length;
            plane.d /= length;
        }
    }
}

// Sends a ray through the pixel and cuts it with the plane z = 0 relative to the camera, then adds
// the position; the result therefore carries the camera's own z.
Camera::Point Camera::ScreenToGround(const ScreenPoint& pixel) const {
    const Matrix4 inverse = (m_projection * m_view * m_world).Inverse();
    const Viewport& vp = m_viewport;
    Point q[2];
    for (int d = 0; d < 2; ++d) {
        // Pixels map to -1..1 with y turned over: on a 100 by 100 viewport, (0, 0) gives (-1, 1)
        // and (50, 50) gives (0, 0). The loop takes depth 0, then depth 1.
        const std::array<double, 4> n{(pixel.x - vp.x) * 2.0 / vp.width - 1.0, 1.0 - (pixel.y - vp.y) * 2.0 / vp.height,
                                      (d - vp.minDepth) / (vp.maxDepth - vp.minDepth), 1.0};
        const auto r = Apply(inverse, n);
        q[d] = {r[0], r[1], r[2]};
    }
    const Point& nearPoint = q[0];
    // An empty viewport makes 0 / 0 of pixel 0 above, and Apply spreads that NaN to every
    // component.
    if (std::isnan(nearPoint.z))
        return m_position;
    const Point dir = Normalize(Minus(q[1], nearPoint));
    Point g = dir;
    // A ray parallel to the ground has no intersection; its unit direction then serves as the
    // offset.
    if (dir.z != 0.0) {
        const double s = nearPoint.z / dir.z;
        g = {nearPoint.x - dir.x * s, nearPoint.y - dir.y * s, nearPoint.z - dir.z * s};
    }
    return {g.x + m_position.x, g.y + m_position.y, g.z + m_position.z};
}

ScreenPoint Camera::GroundToScreen(const Point& point) const {
    const Point rel = Minus(point, m_position);
    // The position is already subtracted, and the fourth component 0 keeps the last column of the
    // product out of the result.
    const auto c = Apply(m_projection * m_view * m_world, {rel.x, rel.y, rel.z, 0.0});
    const Viewport& vp = m_viewport;
    const double x = (c[0] + 1.0) * vp.width * 0.5 + vp.x;
    const double y = (1.0 - c[1]) * vp.height * 0.5 + vp.y;
    // Converting a double outside the integer range is undefined in C++, so values are clamped
    // first, and NaN or infinity becomes 0.
    auto toInt = [](double v) {
        if (!std::isfinite(v))
            return 0;
        return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
    };
    return {toInt(x), toInt(y)};
}

// Centres on the box and picks the distance at which it fits. Only the pose changes here; the
// projection keeps its old scale until SetViewport runs.
void Camera::ZoomToExtent(const Box2& box) {
    std::lock_guard hold(m_poseLock);
    auto ratio = [](double extent, double size) { return size > 0.0 ? extent / size : 0.0; };
    const double ry = ratio(std::fabs(box.min.y - box.max.y), m_viewport.height);
    const double rx = ratio(std::fabs(box.max.x - box.min.x), m_viewport.width);
    // The larger ratio wins so that both sides fit. A box of 200 by 50 on 100 by 100 pixels has
    // ratios 2 and 0.5, hence z = -1024.
    const double z = -512.0 * (rx >= ry ? rx : ry);
    // A box without size (a single point) keeps the distance and only moves the centre.
    if (z < 0.0 && std::isfinite(z))
        m_position.z = z;
    m_position.x = (box.max.x - box.min.x) * 0.5 + box.min.x;
    m_position.y = (box.min.y - box.max.y) * 0.5 + box.max.y;
    UpdateView();
}

// The matrices are copied as they stand and not derived again, so the copy converts pixels exactly
// as the source does now. A new field has to be added here too, or the copy keeps its constructor
// value.
Core::Ptr<Camera> Camera::Clone() const {
    auto copy = Core::MakeObject<Camera>();
    // Only the source needs the lock, as no other thread knows the copy yet.
    std::lock_guard hold(m_poseLock);
    Camera& c = *copy;
    c.m_position = m_position;
    c.m_right = m_right;
    c.m_up = m_up;
    c.m_forward = m_forward;
    c.m_look = m_look;
    c.m_orientation = m_orientation;
    c.m_view = m_view;
    c.m_projection = m_projection;
    c.m_world = m_world;
    c.m_planes = m_planes;
    c.m_viewport = m_viewport;
    c.m_tilt = m_tilt;
    c.m_near = m_near;
    c.m_far = m_far;
    c.m_defaultRight = m_defaultRight;
    c.m_defaultUp = m_defaultUp;
    c.m_defaultForward = m_defaultForward;
    return copy;
}

} // namespace impl

} // namespace ZR::Renderers::GraphicsEngine
