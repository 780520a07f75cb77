#include <Arb/Components/MapComponentBase.h>
#include <Arb/Components/ShapeViewHandler.h>

namespace Arb::Components::impl {

namespace {

using Zoom = ShapeViewHandler::Zoom;

} // namespace

void ShapeViewHandler::OnSelectionCleared(Control*) {
    m_component->RunGuarded([this] { m_component->ClearAllSelections(); });
}

void ShapeViewHandler::OnShapeSelected(Control*, Shape* shape, Zoom zoom) {
    if (shape == nullptr || (zoom != Zoom::Center && zoom != Zoom::Fit))
        return;
    m_component->RunGuarded([&] { m_component->ZoomToShapeObject(Core::Ptr<Shape>(shape), zoom == Zoom::Center); });
}

void ShapeViewHandler::OnLayerSelected(Control*, Layer* layer, Zoom zoom) {
    if (layer == nullptr)
        return;
    m_component->RunGuarded([&] {
        const Core::Ptr<ZR::Interfaces::IShapeLayer> picked(layer);
        const auto shapes = m_component->GetShapeDrawing();
        const auto support = m_component->GetSupportDrawing();
        const std::int32_t inShapes = shapes->IndexOfLayer(picked);
        const std::int32_t inSupport = support->IndexOfLayer(picked);
        if (inShapes >= 0)
            shapes->SelectLayerAt(inShapes);
        if (inSupport >= 0)
            support->SelectLayerAt(inSupport);
        if (zoom == Zoom::Center || zoom == Zoom::Fit)
            m_component->ZoomToShapeLayer(Core::Ptr<Layer>(layer), zoom == Zoom::Center);
    });
}

void ShapeViewHandler::OnPartSelected(Control*, Shape* shape, std::int32_t, Zoom zoom) {
    if (shape == nullptr || zoom != Zoom::Center)
        return;
    m_component->RunGuarded([&] { m_component->ZoomToShapeObject(Core::Ptr<Shape>(shape), true); });
}

void ShapeViewHandler::OnPointSelected(Control*, Shape* shape, std::int32_t part, std::int32_t point, Zoom zoom) {
    if (shape == nullptr || zoom != Zoom::Center)
        return;
    // The view reports indexes of its own tree: they are checked against the shape.
    if (part < 0 || static_cast<std::uint64_t>(part) >= shape->CountParts() || point < 0 ||
        static_cast<std::uint64_t>(point) >= shape->CountPartPoints(part))
        return;
    const Geometry::Point3<double>* points = shape->GetPartPointsConst(part);
    if (points == nullptr)
        return;
    const Geometry::Point3<double> vertex = points[point];
    m_component->RunGuarded([&] { m_component->ZoomToPoint({vertex.x, vertex.y}); });
}

} // namespace Arb::Components::impl
