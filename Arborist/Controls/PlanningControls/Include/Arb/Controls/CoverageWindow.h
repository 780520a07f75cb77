#pragma once

// The window "Pokritost snemanj tras": the routes and the LiDAR acquisitions on a topographic
// base map, the coverage chart and the route list, for one route or the whole network.

#include <Core/Ptr.h>
#include <Graphics/GraphicsWrappers.h>
#include <Tarsel/IModuleInstance.h>
#include <UI/Window.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>

#include <string>

namespace Arb::Controls {

// The host of the topographic base map's tile service (scheme and host, no path), the one
// setting the main window's topographic base map shares; "https://server.arcgisonline.com"
// until set.
void SetTopographicMapHost(const std::string& host);
std::string GetTopographicMapHost();

// Returns when the window is closed; with no acquisition only the error box is shown. The
// project CRS comes from the module; the acquisitions carry "Acquired", the routes "Name", "Id"
// and "Voltage".
void ShowLidarAcqusitionHistogram(const Core::Ptr<Tarsel::IModuleInstance>& module, const UI::Control& parent,
                                  const Graphics::GraphicsInfrastructure& infrastructure,
                                  const ZR::Renderers::GraphicsEngine::GraphicsDevice& engineDevice,
                                  const Graphics::GraphicsDevice& device,
                                  const ZR::Spatial::Shape::ShapeLayer& acquisitions,
                                  const ZR::Spatial::Shape::ShapeLayer& routes);

} // namespace Arb::Controls
