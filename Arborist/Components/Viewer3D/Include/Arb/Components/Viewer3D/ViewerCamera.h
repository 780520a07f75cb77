#pragma once

// The orbit camera of the 3-D viewer: a smoothed target and offset (from the looked-at point
// to the eye), a left-handed view and a perspective whose clip depth runs from 0 to w.

#include <glm/glm.hpp>

#include <cstdint>
#include <optional>

namespace Arb::Components::impl {

struct FloatImage;

class ViewerCamera {
public:
    // Flag bits.
    static constexpr std::uint32_t TransitionsAnimated = 1u << 0;
    static constexpr std::uint32_t TransitionRunning = 1u << 1;
    static constexpr std::uint32_t AlternateView = 1u << 2;
    static constexpr std::uint32_t RotationAllowed = 1u << 3;
    static constexpr std::uint32_t Bit3 = RotationAllowed;
    static constexpr std::uint32_t MovementAllowed = 1u << 4;

    ViewerCamera(glm::vec3 target, glm::vec3 direction);

    // fov: vertical, radians.
    void SetPerspective(float fov, float width, float height, float nearPlane, float farPlane);
    // The projection is rebuilt by the next frame.
    void SetViewportSize(float width, float height);
    void SetFieldOfView(float fov);
    void SetMoveSpeed(float unitsPerSecond) { m_moveSpeed = unitsPerSecond; }
    void SetTransitionAnimated(bool animated);
    bool IsTransitionAnimated() const { return (m_flags & TransitionsAnimated) != 0; }
    bool IsTransitioning() const { return (m_flags & TransitionRunning) != 0; }
    bool IsAlternateView() const { return (m_flags & AlternateView) != 0; }
    float GetNearPlane() const { return m_nearPlane; }
    float GetFarPlane() const { return m_farPlane; }
    void SetTarget(glm::vec3 target) { m_target = target; }
    glm::vec3 GetOffset() const { return m_offset; }
    // The unit vector from the looked-at point towards the eye.
    glm::vec3 GetBackward() const;
    // The camera's right axis.
    glm::vec3 GetRight() const;
    float GetProgress() const { return m_progress; }

    // Stores the alternate view; the running view is not changed.
    void SetAlternateView(glm::vec3 target, glm::vec3 offset, float nearPlane, float farPlane, bool allowRotation,
                          bool allowMovement);
    // Starts a transition into or out of the alternate view (at once when transitions are not
    // animated); nothing while a transition runs.
    void ToggleAlternateView();
    // Back to the start position (the home view); the planes and the alternate view stay.
    void Reset();
    // The view Reset returns to: target (100, 300, 100) and offset (0, 1, -1) until set.
    void SetHome(glm::vec3 target, glm::vec3 offset);
    glm::vec3 GetHomeTarget() const { return m_homeTarget; }
    glm::vec3 GetHomeOffset() const { return m_homeOffset; }
    // Mouse orbit about the target while the left button is down: a viewport width of
    // horizontal drag turns once around, a viewport height of vertical drag half a turn.
    void Rotate(glm::vec2 mouse, bool leftDown, bool rightDown, float dt);
    // A transition step or keyboard flight (W, A, S, D, Q, E; R resets), then UpdateView.
    void Update(const std::uint8_t* keys, float dt);

    // Moves the smoothed target and offset 9.375 % towards their set points and rebuilds the view.
    void UpdateView();
    void UpdateProjection();

    const glm::mat4& GetView() const { return m_view; }
    const glm::mat4& GetProjection() const { return m_projection; }
    const glm::mat4& GetViewProjection() const { return m_viewProjection; }
    glm::vec3 GetEye() const { return m_eye; }
    glm::vec3 GetTarget() const { return m_target; }
    float GetFieldOfView() const { return m_fieldOfView; }
    float GetAspect() const { return m_aspect; }
    float GetNear() const { return m_nearPlane; }
    float GetFar() const { return m_farPlane; }
    float GetMoveSpeed() const { return m_moveSpeed; }
    std::uint32_t GetFlags() const { return m_flags; }

    // Places the camera at once (no smoothing): for pictures of a fixed view.
    void PlaceAt(glm::vec3 target, glm::vec3 offset);

private:
    glm::mat4 m_view{1.0f};
    glm::mat4 m_projection{1.0f};
    glm::mat4 m_viewProjection{1.0f};
    glm::vec3 m_eye{};
    glm::vec3 m_smoothedTarget{};
    glm::vec3 m_smoothedOffset{};
    glm::vec3 m_target{};
    glm::vec3 m_transitionTarget{};
    glm::vec3 m_savedTarget{};
    glm::vec3 m_offset{};
    glm::vec3 m_transitionOffset{};
    glm::vec3 m_savedOffset{};
    glm::vec3 m_homeTarget{100, 300, 100};
    glm::vec3 m_homeOffset{0, 1, -1};
    glm::vec3 m_presetTarget{50, 200, 50};
    glm::vec3 m_presetOffset{0, 0.001f, 1};
    glm::vec2 m_lastMouse{};
    float m_viewportWidth = 0;
    float m_viewportHeight = 0;
    float m_fieldOfView = glm::radians(45.0f);
    float m_aspect = 1;
    float m_nearPlane = 0.1f;
    float m_farPlane = 1000;
    float m_savedFar = 0;
    float m_savedNear = 0;
    float m_presetNear = 200;
    float m_presetFar = 220;
    float m_transitionNear = 0;
    float m_transitionFar = 0;
    float m_progress = 0;
    float m_moveSpeed = 110;
    std::uint32_t m_flags = TransitionsAnimated | Bit3 | MovementAllowed;
};

// Lifts the camera's target to 5 m above the terrain pixel under it when it lies lower; nothing
// outside the area (half extents hx, hz) or without heights. The east and south edges read the
// last column and row.
void KeepAboveTerrain(ViewerCamera& camera, const FloatImage& heights, float hx, float hz);

// A cross section at axis point A across the line towards the next point B (scene x, z):
// the camera 200 m from A towards B looking back along the line, 10 m above the terrain there
// (0 outside the area), and the 240 m section line centred on A.
struct SectionPlacement {
    glm::vec3 target;
    glm::vec3 offset;
    glm::vec2 pos1, pos2;
};
// Nothing when A and B coincide (no direction to look along).
// The home view of an area of half extents hx, hz (scene units) around ground height `ground`:
// the area's centre seen from the south and above along (0, 2, -1), from as far as a square of
// the area's larger extent fits the vertical field of view fov (radians), with a margin.
struct HomeView {
    glm::vec3 target;
    glm::vec3 offset;
};
HomeView AreaHomeView(float hx, float hz, float ground, float fov);

std::optional<SectionPlacement> PlaceSection(glm::vec2 a, glm::vec2 b, const FloatImage& heights, float hx, float hz);

} // namespace Arb::Components::impl
