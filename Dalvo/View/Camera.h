#pragma once

#include <array>
#include <cstdint>

// The view geometry: camera, clipping planes, picking ray and section line. All in the
// view's GPU coordinates (world x and y minus the view target, z unchanged).

using Vec3 = std::array<float, 3>;
using Plane = std::array<float, 4>;

class CCamera {
public:
    Vec3 eye{0, 0, 1};
    Vec3 direction{0, 0, -1};
    Vec3 up{0, 1, 0};
    Vec3 target{0, 0, 0};
    std::array<float, 12> saved{};
    std::uint32_t applications = 0;

    // Standard views 0 to 7 (above, below, south, north, west, east, south-west,
    // south-east); any other kind changes nothing.
    void FitBox(const float* minimum, const float* maximum, const float* centre, int kind);
    // Loads the camera into the model-view matrix; every 1001st call renormalises.
    void Apply();
    // The counting and renormalising part of Apply, without OpenGL.
    void CountApplication();
    void MoveForward(float d);
    void MoveUp(float d);
    void MoveSideways(float d);
    void Pitch(float degrees);
    void RotateY(float degrees);
    void Yaw(float degrees);
    void Orbit(float pitch, float yRotation, float yaw);
    void Save();
    void SwapSaved();
};

// Six planes: left, right, top, bottom, near, far; inside when a x + b y + c z + d >= 0.
struct CFrustum {
    std::array<Plane, 6> planes{};
};

// The planes of the column-major matrix product projection x model-view.
std::array<Plane, 6> FrustumPlanes(const float* projection, const float* modelView, bool normalise);

struct CRay {
    Vec3 origin{};
    Vec3 direction{};
    float length = 0;

    CRay() = default;
    // The direction is made unit length; a zero direction stays zero.
    CRay(const Vec3& origin, const Vec3& direction, float length);
};

// Where a ray from origin along the unit direction meets the plane with normal n
// through point p: (0, 0, 0) when parallel.
Vec3 IntersectPlane(const Vec3& origin, const Vec3& direction, const Vec3& n, const Vec3& p);
// The view's top-left, top-right, bottom-right and bottom-left edge directions.
std::array<Vec3, 4> CornerDirections(const std::array<Plane, 6>& planes);

class CLocatorMap {
public:
    std::int32_t insetHeight = 0, insetWidth = 0;
    std::uint32_t texture = 0;
    Vec3 planeNormal{};
    float planeD = 0;
    Vec3 planePoint{};
    std::array<Vec3, 4> corners{};

    // Stores the corners and derives the plane through corners 1, 2 and 3.
    void SetCorners(const std::array<Vec3, 4>& footprint);
    void Release();
};

class CSectionLine {
public:
    CSectionLine() = default;
    CSectionLine(const CSectionLine&) = delete;
    CSectionLine& operator=(const CSectionLine&) = delete;
    ~CSectionLine() { ReleasePoints(); }

    float* start = nullptr;
    float* end = nullptr;
    bool dragging = false;

    // Take ownership of a new float[3] and free the old point.
    void SetStart(float* point);
    void SetEnd(float* point);
    void ReleasePoints();
    bool IsDegenerate() const;
    Vec3 Direction() const;
    Plane VerticalPlane() const;
    void ShiftSideways(float d);
    void ShiftAlong(float d);
    void Resize(float d);
};

namespace Geometry {
inline constexpr float DegreesToRadians = 0.017453292f;
Vec3 Cross(const Vec3& a, const Vec3& b);
float Dot(const Vec3& a, const Vec3& b);
float Length(const Vec3& a);
// Unit length; a zero vector stays zero.
Vec3 Normalised(const Vec3& a);
// Rotates v about the axis through the origin (normalised in place), keeping v's length.
Vec3 Rotate(const Vec3& v, Vec3& axis, float radians);
} // namespace Geometry
