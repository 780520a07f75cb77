#include "Camera.h"

#include <GL/glew.h>

#include <GL/glu.h>

#include <algorithm>
#include <cmath>

namespace Geometry {

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
Vec3 Normalised(const Vec3& a) {
    const float length = Length(a);
    if (length == 0)
        return a;
    return {a[0] / length, a[1] / length, a[2] / length};
}

Vec3 Rotate(const Vec3& v, Vec3& axis, float radians) {
    axis = Normalised(axis);
    const float c = std::cos(radians), s = std::sin(radians), t = 1 - c;
    const float x = axis[0], y = axis[1], z = axis[2];
    const Vec3 r{(t * x * x + c) * v[0] + (t * x * y - s * z) * v[1] + (t * x * z + s * y) * v[2],
                 (t * x * y + s * z) * v[0] + (t * y * y + c) * v[1] + (t * y * z - s * x) * v[2],
                 (t * x * z - s * y) * v[0] + (t * y * z + s * x) * v[1] + (t * z * z + c) * v[2]};
    const Vec3 unit = Normalised(r);
    const float length = Length(v);
    return {unit[0] * length, unit[1] * length, unit[2] * length};
}

} // namespace Geometry

using namespace Geometry;

namespace {

Vec3 Add(const Vec3& a, const Vec3& b, float scale = 1) {
    return {a[0] + scale * b[0], a[1] + scale * b[1], a[2] + scale * b[2]};
}
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

} // namespace

void CCamera::FitBox(const float* minimum, const float* maximum, const float* centre, int kind) {
    if (kind < 0 || kind > 7)
        return;
    const float hx = (maximum[0] - minimum[0]) / 2, hy = (maximum[1] - minimum[1]) / 2,
                hz = (maximum[2] - minimum[2]) / 2;
    const float T = static_cast<float>(std::tan(0.3490658));
    const float cx = centre[0], cy = centre[1], cz = centre[2];
    switch (kind) {
    case 0:
        direction = {0, 0, -1}, up = {0, 1, 0}, target = {cx, cy, maximum[2]};
        eye = Add(target, {0, 0, std::max(hx, hy) / T});
        break;
    case 1:
        direction = {0, 0, 1}, up = {0, -1, 0}, target = {cx, cy, minimum[2]};
        eye = Add(target, {0, 0, std::max(hx, hy) / T}, -1);
        break;
    case 2:
        direction = {0, 1, 0}, up = {0, 0, 1}, target = {cx, minimum[1], cz};
        eye = Add(target, {0, std::max(hx, hz) / T, 0}, -1);
        break;
    case 3:
        direction = {0, -1, 0}, up = {0, 0, 1}, target = {cx, maximum[1], cz};
        eye = Add(target, {0, std::max(hx, hz) / T, 0});
        break;
    case 4:
        direction = {1, 0, 0}, up = {0, 0, 1}, target = {minimum[0], cy, cz};
        eye = Add(target, {std::max(hy, hz) / T, 0, 0}, -1);
        break;
    case 5:
        direction = {-1, 0, 0}, up = {0, 0, 1}, target = {maximum[0], cy, cz};
        eye = Add(target, {std::max(hy, hz) / T, 0, 0});
        break;
    default:
        direction = {kind == 6 ? 1.0f : -1.0f, 1, -1}, up = {0, 0, 1}, target = {cx, cy, cz};
        eye = Add(target, direction, -std::sqrt(hx * hx + hy * hy) / T);
        break;
    }
}

void CCamera::CountApplication() {
    if (++applications > 1000) {
        applications = 0;
        direction = Normalised(direction);
        up = Normalised(up);
    }
}

void CCamera::Apply() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const Vec3 centre = Add(eye, direction, 1000);
    gluLookAt(eye[0], eye[1], eye[2], centre[0], centre[1], centre[2], up[0], up[1], up[2]);
    CountApplication();
}

void CCamera::MoveForward(float d) { eye = Add(eye, direction, d); }

void CCamera::MoveUp(float d) {
    eye = Add(eye, up, d);
    target = Add(target, up, d);
}

void CCamera::MoveSideways(float d) {
    const Vec3 s = Cross(up, direction);
    eye = Add(eye, s, d);
    target = Add(target, s, d);
}

void CCamera::Pitch(float degrees) {
    Vec3 axis = Cross(up, direction);
    const float a = -degrees * DegreesToRadians;
    direction = Normalised(Rotate(direction, axis, a));
    up = Normalised(Rotate(up, axis, a));
}

void CCamera::Yaw(float degrees) {
    Vec3 axis{0, 0, 1};
    const float a = -degrees * DegreesToRadians;
    direction = Normalised(Rotate(direction, axis, a));
    up = Normalised(Rotate(up, axis, a));
}

void CCamera::RotateY(float degrees) {
    const float a = degrees * DegreesToRadians, c = std::cos(a), s = std::sin(a);
    for (Vec3* v : {&direction, &up}) {
        const Vec3 w = *v;
        *v = Normalised({w[0] * c - w[2] * s, w[1], w[2] * c + w[0] * s});
    }
}

void CCamera::Orbit(float pitch, float yRotation, float yaw) {
    const float L = Length(Sub(eye, target));
    eye = Add(eye, direction, L);
    Pitch(pitch);
    RotateY(yRotation);
    Yaw(yaw);
    eye = Add(eye, direction, -L);
}

void CCamera::Save() {
    for (int i = 0; i < 3; ++i) {
        saved[i] = eye[i];
        saved[3 + i] = direction[i];
        saved[6 + i] = up[i];
        saved[9 + i] = target[i];
    }
}

void CCamera::SwapSaved() {
    for (int i = 0; i < 3; ++i) {
        std::swap(saved[i], eye[i]);
        std::swap(saved[3 + i], direction[i]);
        std::swap(saved[6 + i], up[i]);
        std::swap(saved[9 + i], target[i]);
    }
    Apply();
}

std::array<Plane, 6> FrustumPlanes(const float* p, const float* m, bool normalise) {
    float c[16];
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += p[k * 4 + row] * m[col * 4 + k];
            c[col * 4 + row] = sum;
        }
    const auto row = [&](int i) { return Plane{c[i], c[4 + i], c[8 + i], c[12 + i]}; };
    const auto combine = [](const Plane& a, const Plane& b, float sign) {
        return Plane{a[0] + sign * b[0], a[1] + sign * b[1], a[2] + sign * b[2], a[3] + sign * b[3]};
    };
    std::array<Plane, 6> planes{combine(row(3), row(0), 1), combine(row(3), row(0), -1), combine(row(3), row(1), -1),
                                combine(row(3), row(1), 1), combine(row(3), row(2), 1),  combine(row(3), row(2), -1)};
    if (normalise)
        for (Plane& plane : planes) {
            const float length = Length({plane[0], plane[1], plane[2]});
            if (length != 0)
                for (float& value : plane)
                    value /= length;
        }
    return planes;
}

CRay::CRay(const Vec3& o, const Vec3& d, float l) : origin(o), direction(Normalised(d)), length(l) {}

Vec3 IntersectPlane(const Vec3& origin, const Vec3& direction, const Vec3& n, const Vec3& p) {
    const float s = Dot(n, direction);
    if (s == 0)
        return {0, 0, 0};
    const float t = Dot(n, Sub(p, origin)) / s;
    return Add(origin, direction, t);
}

std::array<Vec3, 4> CornerDirections(const std::array<Plane, 6>& planes) {
    const auto normal = [&](int i) { return Vec3{planes[i][0], planes[i][1], planes[i][2]}; };
    const Vec3 left = normal(0), right = normal(1), top = normal(2), bottom = normal(3);
    return {Normalised(Cross(left, top)), Normalised(Cross(top, right)), Normalised(Cross(right, bottom)),
            Normalised(Cross(bottom, left))};
}

void CLocatorMap::SetCorners(const std::array<Vec3, 4>& footprint) {
    corners = footprint;
    planeNormal = Normalised(Cross(Sub(corners[1], corners[0]), Sub(corners[2], corners[0])));
    planeD = -Dot(planeNormal, corners[0]);
    planePoint = corners[0];
}

void CLocatorMap::Release() {
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

void CSectionLine::SetStart(float* point) {
    delete[] start;
    start = point;
}

void CSectionLine::SetEnd(float* point) {
    delete[] end;
    end = point;
}

void CSectionLine::ReleasePoints() {
    delete[] start;
    delete[] end;
    start = end = nullptr;
}

bool CSectionLine::IsDegenerate() const {
    return start != nullptr && end != nullptr && start[0] == end[0] && start[1] == end[1] && start[2] == end[2];
}

Vec3 CSectionLine::Direction() const {
    if (start == nullptr || end == nullptr)
        return {0, 0, 0};
    return {start[0] - end[0], start[1] - end[1], start[2] - end[2]};
}

Plane CSectionLine::VerticalPlane() const {
    if (start == nullptr || end == nullptr)
        return {0, 0, 0, 0};
    const Vec3 along{end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const Vec3 normal = Normalised(Cross(along, {0, 0, 100}));
    if (normal[0] == 0 && normal[1] == 0)
        return {0, 0, 0, 0};
    return {normal[0], normal[1], normal[2], -Dot(normal, {start[0], start[1], start[2]}) + 0.0f};
}

void CSectionLine::ShiftSideways(float d) {
    const Plane plane = VerticalPlane();
    if (start == nullptr || end == nullptr)
        return;
    for (int i = 0; i < 3; ++i) {
        start[i] -= d * plane[i];
        end[i] -= d * plane[i];
    }
}

void CSectionLine::ShiftAlong(float d) {
    if (start == nullptr || end == nullptr)
        return;
    const Vec3 u = Normalised(Direction());
    for (int i = 0; i < 3; ++i) {
        start[i] -= d * u[i];
        end[i] -= d * u[i];
    }
}

void CSectionLine::Resize(float d) {
    if (start == nullptr || end == nullptr)
        return;
    const Vec3 along = Direction();
    const float L = Length(along);
    if (L < 2 && d > 0)
        return;
    const Vec3 u = L == 0 ? Vec3{0, 0, 0} : Vec3{along[0] / L, along[1] / L, along[2] / L};
    for (int i = 0; i < 3; ++i) {
        start[i] -= d * u[i];
        end[i] += d * u[i];
    }
}
