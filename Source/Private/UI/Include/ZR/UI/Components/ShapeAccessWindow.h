#pragma once

#include <Core/ObjectImpl.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Graphics/GraphicsWrappers.h>
#include <ZR/Renderers/GraphicsEngine/Camera.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/IShapeAccess.h>

#include <memory>
#include <string>
#include <vector>

namespace ZR::UI::Components {

// The modal window through which the user picks features of a shape access source: a
// preview canvas, the list of the loaded features, a filter on one attribute and the
// attribute that identifies the picked features.
class ShapeAccessWindow final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;

    // The base map's tile service, a URL with the placeholders {z}, {y} and {x} (PNG tiles),
    // set by the program from its configuration; empty, the preview has no base map.
    static inline std::string TileUrlTemplate;

    // Builds the window and starts the first load of the box; the window is not shown yet.
    ShapeAccessWindow(const Graphics::GraphicsInfrastructure& infrastructure,
                      const Core::Ptr<Renderers::GraphicsEngine::IGraphicsDevice>& engineDevice,
                      const Graphics::GraphicsDevice& graphicsDevice, Spatial::Shape::Services::ShapeAccess source,
                      const Box2& box, const std::string& language);

    HWND GetWindow() const;
    Core::Ptr<Renderers::GraphicsEngine::impl::Camera> ZoomTo(const Box2& box);
    // The display layer's selected features after "Insert selected", else nothing.
    std::vector<Spatial::Shape::impl::ShapeObjectImpl*> ShowDialog();
    std::string GetLayerName() const;
    std::string GetIdentifyAttribute() const;

    // The controls, for tests.
    struct Controls {
        HWND List, FilterList, IdentifyList, ValueEdit, Cancel, Insert, Canvas;
    };
    Controls GetControls() const;
    bool IsFilterActive() const;
    // Whether a status item ("filterStatus", "loading", "error") is visible.
    bool IsItemVisible(const std::string& name) const;
    // Shapes in the selection rectangle's layer (one while a Ctrl-drag runs).
    std::int32_t GetRectangleShapeCount() const;

private:
    ~ShapeAccessWindow() override;

    struct State;
    std::unique_ptr<State> m_state;
};

// Why a tile URL template is refused, empty when it is taken: https, or http to this machine
// only; no credentials; the placeholders {z}, {y} and {x} in the path and no others.
std::string CheckTileUrlTemplate(const std::string& url);

} // namespace ZR::UI::Components
