#pragma once

// How the main window opens the 3-D viewer: the viewer's box for a map point or a planning
// area, the data set asked for, the point answer read back, and the viewer's making.

#include <Arb/MainInstance.h>
#include <Geometry/Point.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Arb {

// The 1000 m cell that holds the point (floored toward minus infinity).
MainInstance::Box2 CellBoxAt(double x, double y);
// The box widened by 75 m on every side; nothing for an area below 2500 m².
std::optional<MainInstance::Box2> AreaViewerBox(const MainInstance::Box2& box);
// "default", or the open archive's identifier in lower case without braces.
std::string Viewer3DDataSetName(const VegetationModuleInstance& instance);
// The whole 24-byte records of the file (a trailing part is left out); nothing when it cannot
// be read; a file above `Limits::MaxWirePointBytes` is refused before anything is allocated.
std::vector<Geometry::Point3<double>> ReadPointRecords(const std::filesystem::path& file);

// A new viewer window over a new device context of the device; the result is its only owner.
Core::Ptr<Components::impl::Viewer3DImpl> CreateViewer3D(const Graphics::GraphicsInfrastructure& infrastructure,
                                                         const Graphics::GraphicsDevice& device,
                                                         const std::u16string& title, int width, int height,
                                                         const Geometry::BoundingBox<Geometry::Point2<float>>& box);

} // namespace Arb
