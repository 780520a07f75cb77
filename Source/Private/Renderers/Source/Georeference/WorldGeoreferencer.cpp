/*
 * Maps between scene coordinates, in which the camera works, and world coordinates, by an origin
 * and a scale per axis, and moves the view onto a box or a layer. WorldGeoreferencer holds the
 * mapping; MapViewFitter turns a world box into a scene box, lets the camera zoom to it and then
 * shifts the camera's x and y into the origin. Changes of origin and scale are guarded by the
 * camera's object lock, so georeferencer and fitter have to share one camera for that lock to
 * cover both.
 */
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>

#include <Core/ObjectLock.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <algorithm>

namespace ZR::Renderers::Georeference {

WorldGeoreferencer::WorldGeoreferencer(Core::Ptr<GraphicsEngine::impl::Camera> camera) : m_camera(std::move(camera)) {}

void WorldGeoreferencer::SetOrigin(const Point& origin) {
    Core::ObjectLock hold(m_camera.GetRaw());
    m_origin = origin;
}

void WorldGeoreferencer::SetScale(const Point& scale) {
    Core::ObjectLock hold(m_camera.GetRaw());
    m_scale = scale;
}

// The camera is cloned along with the mapping, so the copy moves on its own. Camera, origin and
// scale are read under one lock and therefore belong to the same view.
Core::Ptr<WorldGeoreferencer> WorldGeoreferencer::Snapshot() const {
    Core::ObjectLock hold(m_camera.GetRaw());
    auto copy =
        Core::MakeObject<WorldGeoreferencer>(m_camera ? m_camera->Clone() : Core::Ptr<GraphicsEngine::impl::Camera>());
    copy->m_origin = m_origin;
    copy->m_scale = m_scale;
    return copy;
}

WorldGeoreferencer::Point WorldGeoreferencer::ToWorld(const Point& p) const noexcept {
    return {m_origin.x + m_scale.x * p.x, m_origin.y + m_scale.y * p.y, m_origin.z + m_scale.z * p.z};
}

// Inverts ToWorld, so no scale component may be zero. With origin 1000 and scale 2, scene 50
// becomes world 1100, and (1100 - 1000) / 2 gives 50 again.
WorldGeoreferencer::Point WorldGeoreferencer::FromWorld(const Point& p) const noexcept {
    return {(p.x - m_origin.x) / m_scale.x, (p.y - m_origin.y) / m_scale.y, (p.z - m_origin.z) / m_scale.z};
}

WorldGeoreferencer::Point WorldGeoreferencer::ScreenToWorld(int x, int y) const {
    const Point g = m_camera->ScreenToGround({x, y});
    // The height comes from the origin alone; the z of the ground point is dropped.
    return {m_origin.x + m_scale.x * g.x, m_origin.y + m_scale.y * g.y, m_origin.z};
}

// All four corners are needed because in a turned view two opposite ones can miss the extremes.
void WorldGeoreferencer::ViewportCorners(double& minX, double& minY, double& maxX, double& maxY) const {
    const GraphicsEngine::Viewport& viewport = m_camera->GetViewport();
    const auto w = static_cast<std::int32_t>(viewport.width);
    const auto h = static_cast<std::int32_t>(viewport.height);
    const GraphicsEngine::ScreenPoint corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (int i = 0; i < 4; ++i) {
        const Point g = m_camera->ScreenToGround(corners[i]);
        // The first corner seeds the results, which the callers pass in uninitialised.
        if (i == 0) {
            minX = maxX = g.x;
            minY = maxY = g.y;
            continue;
        }
        minX = std::min(minX, g.x);
        minY = std::min(minY, g.y);
        maxX = std::max(maxX, g.x);
        maxY = std::max(maxY, g.y);
    }
}

bool WorldGeoreferencer::GetViewExtent(Box2& box) const {
    double minX, minY, maxX, maxY;
    ViewportCorners(minX, minY, maxX, maxY);
    box = Box2::Empty();
    // With a negative scale a can lie beyond b, so both points go through Extend and are not
    // stored directly as min and max.
    const Point a = ToWorld({minX, minY, 0.0});
    const Point b = ToWorld({maxX, maxY, 0.0});
    box.Extend({a.x, a.y});
    box.Extend({b.x, b.y});
    return true;
}

WorldGeoreferencer::Box2& WorldGeoreferencer::GetSceneViewExtent(Box2& box) const {
    double minX, minY, maxX, maxY;
    ViewportCorners(minX, minY, maxX, maxY);
    box = Box2::Empty();
    box.Extend({minX, minY});
    box.Extend({maxX, maxY});
    return box;
}

// The georeferencer is held as a plain pointer and has to outlive the fitter.
MapViewFitter::MapViewFitter(Core::Ptr<GraphicsEngine::impl::Camera> camera, WorldGeoreferencer* georeferencer,
                             RefreshLayers refresh)
    : m_camera(std::move(camera)), m_georeferencer(georeferencer), m_refresh(std::move(refresh)) {}

void MapViewFitter::ZoomToBox(const WorldGeoreferencer::Box2& box, bool keepDistance) {
    WorldGeoreferencer::Box2 scene = WorldGeoreferencer::Box2::Empty();
    const auto a = m_georeferencer->FromWorld({box.min.x, box.max.y, 0.0});
    const auto b = m_georeferencer->FromWorld({box.max.x, box.min.y, 0.0});
    scene.Extend({a.x, a.y});
    scene.Extend({b.x, b.y});
    // ZoomToExtent can overwrite z, so the distance is read first for keepDistance to put back.
    const double distance = m_camera->GetPosition().z;
    m_camera->ZoomToExtent(scene);
    if (keepDistance)
        m_camera->SetDistance(distance);
    RecenterOrigin();
}

void MapViewFitter::ZoomToLayer(const Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl>& layer, bool keepDistance) {
    const WorldGeoreferencer::Box2 extent = (*layer).GetExtent();
    // Only x is compared: the empty box, or an x that is no number, changes nothing.
    if (!(extent.max.x >= extent.min.x))
        return;
    ZoomToBox(extent, keepDistance);
}

// With origin 1000, scale 2 and the camera at x = 50, the new origin is 1100 and the camera goes
// to 0, which is the same world point.
void MapViewFitter::RecenterOrigin() {
    {
        // One change of the view: no snapshot sees the new origin with the old position.
        Core::ObjectLock hold(m_camera.GetRaw());
        const WorldGeoreferencer::Point p = m_camera->GetPosition();
        const WorldGeoreferencer::Point w = m_georeferencer->ToWorld(p);
        // SetOrigin takes the object lock again when both share this camera, so that lock has to
        // be re-entrant.
        m_georeferencer->SetOrigin({w.x, w.y, 0.0});
        m_camera->SetPosition(0.0, 0.0, static_cast<double>(static_cast<float>(p.z)));
    }
    // Runs after the lock is released, so the callback is not called with this hold in place.
    if (m_refresh)
        m_refresh();
}

} // namespace ZR::Renderers::Georeference
