#pragma once

// Small numeric helpers and the process-wide scene extents of the 3-D viewer. Scene
// coordinates are metres, left-handed, x east, y up, z north, with the origin at the
// centre of the viewed area.

#include <cmath>

namespace Arb::Components::impl {

// Half extents of the last constructed viewer's area (set by its constructor) and the map
// point of the scene origin (set by its graphics set-up).
extern float g_sceneHalfWidth;
extern float g_sceneHalfDepth;
extern double g_sceneOriginX;
extern double g_sceneOriginY;

inline float InverseLerp(float a, float b, float value) { return (value - a) / (b - a); }

// Maps value from [a, b] to [c, d].
inline float Remap(float a, float b, float c, float d, float value) {
    return std::lerp(c, d, InverseLerp(a, b, value));
}

// Not clamped.
inline float SmoothStep(float t) { return t * t * (3.0f - 2.0f * t); }

} // namespace Arb::Components::impl
