#pragma once

// The orbit camera of the 3-D viewer: a smoothed target and offset (from the looked-at point
// to the eye), a left-handed view and a perspective whose clip depth runs from 0 to w.

#include <glm/glm.hpp>

#include <cstdint>

namespace Arb::Components::impl {

class ViewerCamera {
public:
    // Flag bits.
    static constexpr std::uint32_t TransitionsAnimated = 1u << 0;
    static constexpr std::uint32_t TransitionRunning = 1u << 1;
    static constexpr std::uint32_t AlternateView = 1u << 2;
    static constexpr std::uint32_t Bit3 = 1u << 3;
    static constexpr std::uint32_t MovementAllowed = 1u << 4;

    ViewerCamera(glm::vec3 target, glm::vec3 direction);

    // fov: vertical, radians.
    void SetPerspective(float fov, float width, float height, float nearPlane, float farPlane);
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

} // namespace Arb::Components::impl
