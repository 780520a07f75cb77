#pragma once

#include "Layer.h"

namespace ZrD2D {

// A render target over a DXGI surface (whose device context it draws into between
// BeginDraw and EndDraw) or, without one, over the device context it is bound to.
ID2D1DCRenderTarget* NewRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES& properties, IDXGISurface1* surface);

} // namespace ZrD2D
