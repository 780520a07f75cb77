#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <ZR/Renderers/GraphicsEngine/Camera.h>

#include <functional>

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
}

namespace ZR::Renderers::Georeference {

// The affine map between scene coordinates (small numbers around zero) and world
// coordinates of the display CRS for one view, bound to the view's camera.
class WorldGeoreferencer final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using Point = Geometry::Point3<double>;
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;

    explicit WorldGeoreferencer(Core::Ptr<GraphicsEngine::impl::Camera> camera);

    // Both under the camera's pose lock: origin, scale and pose make one view.
    void SetOrigin(const Point& origin);
    void SetScale(const Point& scale);
    const Point& GetOrigin() const noexcept { return m_origin; }
    const Point& GetScale() const noexcept { return m_scale; }
    const Core::Ptr<GraphicsEngine::impl::Camera>& GetCamera() const noexcept { return m_camera; }

    Point ToWorld(const Point& scene) const noexcept;
    Point FromWorld(const Point& world) const noexcept;
    // The world point under a pixel, at the origin's z.
    Point ScreenToWorld(int x, int y) const;
    // The world box of the viewport's four corners; always true.
    bool GetViewExtent(Box2& box) const;
    // The scene box of the viewport's four corners.
    Box2& GetSceneViewExtent(Box2& box) const;
    // The view as it stands, for another thread: the same origin and scale over a clone of the
    // camera, read in one hold of the camera's pose lock.
    Core::Ptr<WorldGeoreferencer> Snapshot() const;

private:
    void ViewportCorners(double& minX, double& minY, double& maxX, double& maxY) const;

    Core::Ptr<GraphicsEngine::impl::Camera> m_camera;
    Point m_origin{1741700.59021, 5870066.231995, 0.0};
    Point m_scale{0.5, -0.5, -0.5};
};

// Fits one view: its camera, its georeferencer and the refresh of the layers of the
// view's drawing, which must build their geometry again after the origin moves.
class MapViewFitter {
public:
    using RefreshLayers = std::function<void()>;

    MapViewFitter(Core::Ptr<GraphicsEngine::impl::Camera> camera, WorldGeoreferencer* georeferencer,
                  RefreshLayers refresh);

    // Shows the world box centred in the viewport; with keepDistance only the centre moves.
    void ZoomToBox(const WorldGeoreferencer::Box2& box, bool keepDistance);
    // ZoomToBox on the layer's extent, unless that is empty.
    void ZoomToLayer(const Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl>& layer, bool keepDistance);
    // Moves the origin to the world point under the camera and the camera to scene (0, 0).
    void RecenterOrigin();

private:
    Core::Ptr<GraphicsEngine::impl::Camera> m_camera;
    Core::Ptr<WorldGeoreferencer> m_georeferencer;
    RefreshLayers m_refresh;
};

} // namespace ZR::Renderers::Georeference
