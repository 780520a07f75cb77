/*
 * Steers a camera that orbits a looked-at target, with keyboard flight, mouse rotation and an
 * eased switch to a preset second view and back. Input moves the set points; UpdateView lets
 * smoothed copies trail after them and builds the view matrix from those copies, so the picture
 * glides. UpdateView and UpdateProjection both refresh the combined matrix, which keeps it in step
 * with either one. The free functions derive a starting view for an area, lift the target over
 * terrain and place a cross-section from two points.
 */
#include <Arb/Components/Viewer3D/ViewerCamera.h>

#include <Arb/Components/Viewer3D/SceneData.h>
#include <Arb/Components/Viewer3D/ViewerMath.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <cmath>

namespace Arb::Components::impl {

namespace {
// Share of the remaining gap closed per UpdateView call, however much time has passed: after ten
// calls about 37 % of a jump is still left.
constexpr float Smoothing = 0.09375f;
// lookAtLH needs a view direction that is not parallel to this vector, or its cross product is
// zero and the matrix fills with NaN.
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
    // Offsets are mixed along a straight line, not an arc, so the eye draws nearer to the target
    // while it swings to a far-off direction.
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

void ViewerCamera::SetViewportSize(float width, float height) {
    m_viewportWidth = width;
    m_viewportHeight = height;
    m_aspect = width / height;
}

void ViewerCamera::SetFieldOfView(float fov) {
    m_fieldOfView = fov;
    UpdateProjection();
}

void ViewerCamera::SetTransitionAnimated(bool animated) {
    if (animated)
        m_flags |= TransitionsAnimated;
    else
        m_flags &= ~TransitionsAnimated;
}

glm::vec3 ViewerCamera::GetBackward() const {
    // Minus the view matrix's third row.
    return -glm::vec3(m_view[0][2], m_view[1][2], m_view[2][2]);
}

glm::vec3 ViewerCamera::GetRight() const { return glm::vec3(m_view[0][0], m_view[1][0], m_view[2][0]); }

// Positions and planes wait for the next ToggleAlternateView, while the two permissions replace
// the old ones at once.
void ViewerCamera::SetAlternateView(glm::vec3 target, glm::vec3 offset, float nearPlane, float farPlane,
                                    bool allowRotation, bool allowMovement) {
    m_presetTarget = target;
    m_presetOffset = offset;
    m_presetNear = nearPlane;
    m_presetFar = farPlane;
    m_flags = (m_flags & ~(RotationAllowed | MovementAllowed)) | (allowRotation ? RotationAllowed : 0u) |
              (allowMovement ? MovementAllowed : 0u);
}

// Calls during a running transition are ignored, so half-way values cannot overwrite the saved
// ones.
void ViewerCamera::ToggleAlternateView() {
    if (IsTransitioning())
        return;
    m_flags |= TransitionRunning;
    m_progress = 0;
    m_flags ^= AlternateView;
    // The bit has just been flipped, so this asks about the view being entered. Target, offset and
    // planes of the view being left are kept for the way back.
    if (IsAlternateView()) {
        m_savedNear = m_nearPlane;
        m_savedFar = m_farPlane;
        m_transitionNear = m_presetNear;
        m_transitionFar = m_presetFar;
        m_savedTarget = m_target;
        m_savedOffset = m_offset;
        m_transitionTarget = m_presetTarget;
        m_transitionOffset = m_presetOffset;
    } else {
        m_transitionTarget = m_savedTarget;
        m_transitionOffset = m_savedOffset;
        m_transitionNear = m_savedNear;
        m_transitionFar = m_savedFar;
    }
    if (!IsTransitionAnimated()) {
        m_target = m_transitionTarget;
        m_offset = m_transitionOffset;
        m_nearPlane = m_transitionNear;
        m_farPlane = m_transitionFar;
        m_flags &= ~TransitionRunning;
        m_progress = 0;
        UpdateProjection();
    }
}

// Only the set points move, so the view glides home over the following UpdateView calls. Clearing
// the bits also abandons a running transition.
void ViewerCamera::Reset() {
    m_flags |= RotationAllowed | MovementAllowed;
    m_flags &= ~(AlternateView | TransitionRunning);
    m_progress = 0;
    m_target = m_homeTarget;
    m_offset = m_homeOffset;
}

void ViewerCamera::SetHome(glm::vec3 target, glm::vec3 offset) {
    m_homeTarget = target;
    m_homeOffset = offset;
}

// With hx 300, hz 200 and a fov of pi/2, t is 1 and the offset is 345 long. A zero fov falls back
// to a length of 50.
HomeView AreaHomeView(float hx, float hz, float ground, float fov) {
    // The window is wider than high: fitting the larger half extent vertically frames the area
    // whatever the window's size when the terrain arrives.
    const float t = std::tan(fov / 2);
    const float distance = t > 0 && std::isfinite(t) ? std::max(hx, hz) / t : 0.0f;
    // A margin around the area, and no closer than a span's length.
    return {{0, std::isfinite(ground) ? ground : 0.0f, 0},
            glm::normalize(glm::vec3(0, 2, -1)) * std::max(1.15f * distance, 50.0f)};
}

// Dragging across the full width makes a whole turn, across the full height half a turn.
// m_lastMouse is stored even with the button up, so a new drag starts without a jump.
void ViewerCamera::Rotate(glm::vec2 mouse, bool leftDown, bool, float) {
    if (leftDown && ((m_flags & RotationAllowed) != 0 || !IsAlternateView())) {
        const float yaw = (m_lastMouse.x - mouse.x) * glm::two_pi<float>() / m_viewportWidth;
        float pitch = 0;
        if (!IsAlternateView()) {
            pitch = (m_lastMouse.y - mouse.y) * glm::pi<float>() / m_viewportHeight;
            // The sign stops pitch only when it heads further towards the pole; beyond 0.99 the
            // way back stays open.
            const float sign = static_cast<float>((pitch > 0) - (pitch < 0));
            if (glm::dot(GetBackward(), Up) * sign > 0.99f)
                pitch = 0;
        }
        const glm::mat4 rotation =
            glm::rotate(glm::mat4(1.0f), pitch, GetRight()) * glm::rotate(glm::mat4(1.0f), yaw, Up);
        m_offset = glm::vec3(rotation * glm::vec4(m_offset, 0.0f));
        UpdateView();
    }
    m_lastMouse = mouse;
}

void ViewerCamera::Update(const std::uint8_t* keys, float dt) {
    if (IsTransitioning() && IsTransitionAnimated()) {
        m_progress += std::abs(dt) / 0.5f;
        // A slow frame overshoots the end: past 1 the ease would turn back (and below 0 at 1.5).
        const float p = std::min(m_progress, 1.0f);
        const float s = p * p * (3.0f - 2.0f * p);
        // Each step mixes from the current value, not from the start, so the move runs ahead of
        // the plain ease. At p = 1, s is 1 and it lands exactly.
        m_target = glm::mix(m_target, m_transitionTarget, s);
        m_offset = glm::mix(m_offset, m_transitionOffset, s);
        m_nearPlane = std::lerp(m_nearPlane, m_transitionNear, s);
        m_farPlane = std::lerp(m_farPlane, m_transitionFar, s);
        if (m_progress >= 1.0f) {
            m_flags &= ~TransitionRunning;
            m_progress = 0;
        }
        UpdateProjection();
        UpdateView();
        return;
    }
    if (IsAlternateView() && (m_flags & MovementAllowed) == 0)
        return;
    const float step = m_moveSpeed * dt;
    glm::vec3 backward(m_offset.x, 0, m_offset.z);
    // Straight above or below the target there is no horizontal direction to fly in.
    const bool horizontal = glm::dot(backward, backward) > 0;
    // Normalising a zero vector would put NaN into the target, and the smoothing would never shed
    // it.
    backward = horizontal ? glm::normalize(backward) : glm::vec3(0);
    // Backward (0, 0, -1) gives (-1, 0, 0), the viewer's left, hence A adds it and D subtracts it.
    const glm::vec3 side = horizontal ? glm::normalize(glm::cross(backward, glm::vec3(0, -1, 0))) : glm::vec3(0);
    auto held = [keys](char key) { return keys[static_cast<std::uint8_t>(key)] != 0; };
    if (held('R'))
        Reset();
    if (held('W'))
        m_target -= backward * step;
    if (held('S'))
        m_target += backward * step;
    if (held('A'))
        m_target += side * step;
    if (held('D'))
        m_target -= side * step;
    if (held('Q'))
        m_target.y -= step;
    if (held('E'))
        m_target.y += step;
    UpdateView();
}

void ViewerCamera::PlaceAt(glm::vec3 target, glm::vec3 offset) {
    m_target = m_smoothedTarget = target;
    m_offset = m_smoothedOffset = offset;
    m_eye = target + offset;
    m_view = glm::lookAtLH(m_eye, m_smoothedTarget, Up);
    m_viewProjection = m_projection * m_view;
}

void KeepAboveTerrain(ViewerCamera& camera, const FloatImage& heights, float hx, float hz) {
    if (heights.Empty() || !(hx > 0) || !(hz > 0))
        return;
    const glm::vec3 t = camera.GetTarget();
    if (t.x != std::clamp(t.x, -hx, hx) || t.z != std::clamp(t.z, -hz, hz))
        return;
    // x = hx maps to column heights.width, one past the end, so the index is clamped. Rows run
    // against z, hence -t.z below.
    const int column =
        std::clamp(static_cast<int>(Remap(-hx, hx, 0, static_cast<float>(heights.width), t.x)), 0, heights.width - 1);
    const int row = std::clamp(static_cast<int>(Remap(-hz, hz, 0, static_cast<float>(heights.height), -t.z)), 0,
                               heights.height - 1);
    const float ground = heights.At(column, row) + 5.0f;
    if (ground > t.y)
        camera.SetTarget({t.x, ground, t.z});
}

// For a = (100, 0) and b = (0, 0), d is (1, 0), c is (-100, 0) and the ends are (100, 120) and
// (100, -120). Coinciding points define no direction and give nullopt.
std::optional<SectionPlacement> PlaceSection(glm::vec2 a, glm::vec2 b, const FloatImage& heights, float hx, float hz) {
    const glm::vec2 along = a - b;
    const float length = glm::length(along);
    if (!(length > 0) || !std::isfinite(length))
        return std::nullopt;
    const glm::vec2 d = along / length;
    const glm::vec2 p = glm::normalize(glm::vec2(d.y, -d.x));
    const glm::vec2 c = a - 200.0f * d;
    float h = 0;
    if (!heights.Empty() && hx > 0 && hz > 0 && c.x == std::clamp(c.x, -hx, hx) && c.y == std::clamp(c.y, -hz, hz)) {
        const int column = static_cast<int>(Remap(-hx, hx, 0, static_cast<float>(heights.width), c.x));
        const int row = static_cast<int>(Remap(-hz, hz, 0, static_cast<float>(heights.height), -c.y));
        h = heights.Clamped(column, row) + 10.0f;
    }
    return SectionPlacement{{c.x, h, c.y}, {-d.x, 0.001f, -d.y}, a - 120.0f * p, a + 120.0f * p};
}

} // namespace Arb::Components::impl
