/*
 * Defines the scene's shared half extents and origin, zero at start.
 */
#include <Arb/Components/Viewer3D/ViewerMath.h>

namespace Arb::Components::impl {

float g_sceneHalfWidth = 0.0f;
float g_sceneHalfDepth = 0.0f;
double g_sceneOriginX = 0.0;
double g_sceneOriginY = 0.0;

} // namespace Arb::Components::impl
