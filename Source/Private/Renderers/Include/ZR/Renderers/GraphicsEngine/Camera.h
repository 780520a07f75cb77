#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>

#include <array>
#include <cstdint>
#include <mutex>

namespace ZR::Renderers::GraphicsEngine {

// 4 x 4, row-major: element (r, c) is m[r][c]; points are row vectors.
struct Matrix4 {
    std::array<std::array<double, 4>, 4> m{};

    static Matrix4 Identity() noexcept {
        Matrix4 result;
        for (int i = 0; i < 4; ++i)
            result.m[i][i] = 1.0;
        return result;
    }
    double& operator()(int r, int c) noexcept { return m[r][c]; }
    double operator()(int r, int c) const noexcept { return m[r][c]; }
    friend Matrix4 operator*(const Matrix4& a, const Matrix4& b) noexcept;
    // The full inverse by cofactors; the zero matrix when there is none.
    Matrix4 Inverse() const noexcept;
};

struct Quaternion {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;
};

struct Plane {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;
};

struct Viewport {
    double x = 0.0;
    double y = 0.0;
    double width = 100.0;
    double height = 100.0;
    double minDepth = 0.0;
    double maxDepth = 1.0;
};

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

namespace impl {

// The orthographic camera of one view. It looks along z at the plane z = 0 and keeps its
// zoom in its z position: a pixel covers |z| / 512 scene units. The view matrix is a pure
// rotation; drawers translate by minus the position themselves.
class Camera final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using Point = Geometry::Point3<double>;
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;

    Camera();

    // The pose's lock (recursive). The owner's thread changes the pose only under it and reads
    // it without; another thread reads a pose only through Clone, which copies under it. A
    // caller may hold it over several changes that make one view. Nothing is locked under it.
    void Lock() override { m_poseLock.lock(); }
    bool TryLock() noexcept override { return m_poseLock.try_lock(); }
    void Unlock() noexcept override { m_poseLock.unlock(); }

    void SetPosition(double x, double y, double z);
    void SetPosition(const Point& position) { SetPosition(position.x, position.y, position.z); }
    void SetDistance(double z);
    const Point& GetPosition() const noexcept { return m_position; }

    void UpdateView();
    void LookAt(const Point& eye, const Point& target, const Point& up);
    void Rotate(double yaw, double tilt);
    void SetViewport(double width, double height);

    Point ScreenToGround(const ScreenPoint& pixel) const;
    ScreenPoint GroundToScreen(const Point& point) const;
    void ZoomToExtent(const Box2& box);

    // A new camera (count 1) with copies of every field, taken under the pose's lock.
    Core::Ptr<Camera> Clone() const;

    const Matrix4& GetViewMatrix() const noexcept { return m_view; }
    const Matrix4& GetProjectionMatrix() const noexcept { return m_projection; }
    const Matrix4& GetWorldMatrix() const noexcept { return m_world; }
    const std::array<Plane, 6>& GetClipPlanes() const noexcept { return m_planes; }
    const Viewport& GetViewport() const noexcept { return m_viewport; }
    double GetTilt() const noexcept { return m_tilt; }
    double GetNear() const noexcept { return m_near; }
    double GetFar() const noexcept { return m_far; }
    const Quaternion& GetOrientation() const noexcept { return m_orientation; }
    const Point& GetRight() const noexcept { return m_right; }
    const Point& GetUp() const noexcept { return m_up; }
    const Point& GetForward() const noexcept { return m_forward; }
    const Point& GetLookDirection() const noexcept { return m_look; }

private:
    Point m_position{0.0, 0.0, 0.0};
    Point m_right{1.0, 0.0, 0.0};
    Point m_up{0.0, -1.0, 0.0};
    Point m_forward{0.0, 0.0, 1.0};
    Point m_look{0.0, 0.0, 0.0};
    Quaternion m_orientation;
    Matrix4 m_view = Matrix4::Identity();
    Matrix4 m_projection;
    Matrix4 m_world = Matrix4::Identity();
    std::array<Plane, 6> m_planes{}; // left, right, top, bottom, near, far
    Viewport m_viewport;
    double m_tilt = 90.0;
    double m_near = 0.0;
    double m_far = 0.0;
    Point m_defaultRight{1.0, 0.0, 0.0};
    Point m_defaultUp{0.0, -1.0, 0.0};
    Point m_defaultForward{0.0, 0.0, 1.0};
    mutable std::recursive_mutex m_poseLock;
};

} // namespace impl

// The value type handed to draw callbacks.
class Camera {
public:
    Camera() = default;
    explicit Camera(Core::Ptr<impl::Camera> camera) : m_camera(std::move(camera)) {}
    impl::Camera* operator->() const { return m_camera.operator->(); }
    const Core::Ptr<impl::Camera>& GetPtr() const noexcept { return m_camera; }

private:
    Core::Ptr<impl::Camera> m_camera;
};

} // namespace ZR::Renderers::GraphicsEngine
