#pragma once

// The cross-section view's listener of its shape view: a selection in the tree becomes the
// segment the controller shows.

#include <ZR/UI/Components/Mfc/ShapeViewControl.h>

#include <Core/ObjectImpl.h>

#include <cstdint>
#include <memory>

namespace ZR::UI::Components::Graphics::impl {

class CrossSectionControllerImpl;

class ShapeViewHandler final : public Core::impl::ObjectImpl<ZR::UI::Components::IShapeViewControlHandler> {
public:
    using Control = ZR::UI::Components::impl::ShapeViewControlImpl;
    using Shape = ZR::Spatial::Shape::impl::ShapeObjectImpl;
    using Layer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
    using Zoom = ZR::UI::Components::SelectionZoomType;

    // Not owning: the controller owns the handler. The flag is cleared when the controller goes.
    ShapeViewHandler(CrossSectionControllerImpl* controller, std::shared_ptr<const bool> alive)
        : m_controller(controller), m_alive(std::move(alive)) {}

    void OnViewEvent(Control*) override {}
    void OnViewEmptied(Control*) override {}
    void OnSelectionCleared(Control* control) override;
    void OnShapeSelected(Control* control, Shape* shape, Zoom zoom) override;
    void OnLayerSelected(Control*, Layer*, Zoom) override {}
    void OnShapeModified(Control*, Shape*) override {}
    void OnPartSelected(Control* control, Shape* shape, std::int32_t part, Zoom zoom) override;
    void OnPointSelected(Control* control, Shape* shape, std::int32_t part, std::int32_t point, Zoom zoom) override;

private:
    // The controller, or the reclaimed-address error when it is gone.
    CrossSectionControllerImpl& Controller() const;

    CrossSectionControllerImpl* m_controller;
    std::shared_ptr<const bool> m_alive;
};

} // namespace ZR::UI::Components::Graphics::impl
