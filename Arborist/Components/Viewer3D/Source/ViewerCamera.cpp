#include "ViewerCamera.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

namespace Arb::Components::impl {

namespace {
constexpr float Smoothing = 0.09375f;
const glm::vec3 Up{0, 1, 0};
} // namespace

ViewerCamera::ViewerCamera(glm::vec3 target, glm::vec3 direction)
    : m_smoothedTarget(target), m_smoothedOffset(glm::normalize(direction)), m_target(target),
      m_offset(glm::normalize(direction)) {
    UpdateView();
}

void ViewerCamera::SetPerspective(float fov, float width, float height, float nearPlane, float farPlane) {
    m_viewportWidth = width;
    m_viewportHeight = height;
    m_aspect = width / height;
    m_fieldOfView = fov;
    m_nearPlane = nearPlane;
    m_farPlane = farPlane;
    UpdateProjection();
}

void ViewerCamera::UpdateView() {
    m_smoothedTarget = glm::mix(m_smoothedTarget, m_target, Smoothing);
    m_smoothedOffset = glm::mix(m_smoothedOffset, m_offset, Smoothing);
    m_eye = m_smoothedTarget + m_smoothedOffset;
    m_view = glm::lookAtLH(m_eye, m_smoothedTarget, Up);
    m_viewProjection = m_projection * m_view;
}

void ViewerCamera::UpdateProjection() {
    // Direct3D's clip depth runs from 0 to w: a [-w, w] projection would clip every depth
    // in front of 2fn/(f+n).
    m_projection = glm::perspectiveLH_ZO(m_fieldOfView, m_aspect, m_nearPlane, m_farPlane);
    m_viewProjection = m_projection * m_view;
}

void ViewerCamera::PlaceAt(glm::vec3 target, glm::vec3 offset) {
    m_target = m_smoothedTarget = target;
    m_offset = m_smoothedOffset = offset;
    m_eye = target + offset;
    m_view = glm::lookAtLH(m_eye, m_smoothedTarget, Up);
    m_viewProjection = m_projection * m_view;
}

} // namespace Arb::Components::impl
