#pragma once

// The planning windows over raster values at one map point: the growth prediction with its
// yearly increments, and the helpers the dialogs with a status bar share.

#include <Geometry/Color4.h>
#include <Geometry/Point.h>
#include <Graphics/GraphicsWrappers.h>
#include <Tarsel/IModuleInstance.h>
#include <UI/Window.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/UI/Components/StatusBarD2D.h>

#include <Core/Ptr.h>

#include <string>

namespace Arb::Controls {

// "#rrggbbaa" (with alpha) or "#rrggbb"; each component times 255, clamped to 0..255 and
// truncated. Upper case gives capital digits.
std::string ColorToText(const Geometry::Color4<float>& color, bool withAlpha, bool upperCase);

// The handler of WM_DPICHANGED for a dialog with a status bar: the bar takes the window's
// current DPI. Returns false, the message goes on to the default handling.
bool OnDialogDpiChanged(const ZR::UI::Components::StatusBarD2D& statusBar, HWND window);

// The predicted vegetation heights and their growth at the identified point; an empty layer
// opens no window and says so in an error box.
void ShowRasterIdentificationDialog(Core::Ptr<Tarsel::IModuleInstance> moduleInstance, UI::Control parent,
                                    Graphics::GraphicsInfrastructure infrastructure, Graphics::GraphicsDevice device,
                                    ZR::Spatial::Shape::ShapeLayer features, const Geometry::Point2<double>& point,
                                    const Geometry::Color4<float>& color);

// The raster values at the identified point as a table, one row per feature; an empty layer
// opens no window and says so in an error box. The module instance is not used.
void ShowFeaturesDialog(Core::Ptr<Tarsel::IModuleInstance> moduleInstance, UI::Control parent,
                        Graphics::GraphicsInfrastructure infrastructure, Graphics::GraphicsDevice device,
                        ZR::Spatial::Shape::ShapeLayer features, const Geometry::Point2<double>& point);

} // namespace Arb::Controls
