#pragma once

// What the map components do with the picks of their shape view: move the map to the picked
// layer, shape, part or vertex, make a picked layer the one under edit, clear the map's
// selection when the view's is dropped.

#include <Core/ObjectImpl.h>
#include <ZR/UI/Components/Mfc/ShapeViewControl.h>

#include <cstdint>

namespace Arb::Components::impl {

class MapUIComponentBaseImpl;

class ShapeViewHandler final : public Core::impl::ObjectImpl<ZR::UI::Components::IShapeViewControlHandler> {
public:
    using Control = ZR::UI::Components::impl::ShapeViewControlImpl;
    // The view's handler is called with the shape model's classes.
    using Shape = ZR::UI::Components::ShapeViewControl::Shape;
    using Layer = ZR::UI::Components::ShapeViewControl::Layer;
    using Zoom = ZR::UI::Components::SelectionZoomType;

    // The component outlives the handler; it is not counted.
    explicit ShapeViewHandler(MapUIComponentBaseImpl* component) : m_component(component) {}

    void OnViewEvent(Control*) override {}
    void OnViewEmptied(Control*) override {}
    void OnSelectionCleared(Control* control) override;
    // Center keeps the zoom, Fit fits the map to the shape's extent, None leaves the map.
    void OnShapeSelected(Control* control, Shape* shape, Zoom zoom) override;
    // The layer becomes the one under edit of each drawing that holds it, whatever the zoom.
    void OnLayerSelected(Control* control, Layer* layer, Zoom zoom) override;
    void OnShapeModified(Control*, Shape*) override {}
    // Center centres on the whole shape.
    void OnPartSelected(Control* control, Shape* shape, std::int32_t part, Zoom zoom) override;
    // Center centres a 20 by 20 box on the vertex at the current zoom; indexes outside the
    // shape change nothing.
    void OnPointSelected(Control* control, Shape* shape, std::int32_t part, std::int32_t point, Zoom zoom) override;

private:
    MapUIComponentBaseImpl* m_component;
};

} // namespace Arb::Components::impl
