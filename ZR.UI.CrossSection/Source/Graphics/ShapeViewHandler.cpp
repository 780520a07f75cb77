#include <ZR/UI/Components/StatisticsControlImpl.h>

#include <ZR/UI/Components/Graphics/CrossSectionControllerImpl.h>
#include <ZR/UI/Components/Graphics/ShapeViewHandler.h>

namespace ZR::UI::Components::Graphics::impl {

CrossSectionControllerImpl& ShapeViewHandler::Controller() const {
    if (m_controller == nullptr || !m_alive || !*m_alive)
        Core::detail::ThrowReclaimed(m_controller);
    return *m_controller;
}

void ShapeViewHandler::OnSelectionCleared(Control*) {
    CrossSectionControllerImpl& c = Controller();
    if (c.pathLayer)
        c.pathLayer->DeselectAllShapeObjects();
}

// The state is not looked at: a deselection moves the section as a selection does. Unlike
// SelectShape, these keep the point cache; its box test decides whether files are read.
void ShapeViewHandler::OnShapeSelected(Control*, Shape* shape, Zoom) {
    CrossSectionControllerImpl& c = Controller();
    c.pathShape = CrossSectionControllerImpl::ShapePtr(shape);
    c.partIndex = 0;
    c.segmentIndex = 0;
    c.UpdateDataOnShape(c.pathShape, 0, 0);
}

void ShapeViewHandler::OnPartSelected(Control*, Shape* shape, std::int32_t part, Zoom) {
    CrossSectionControllerImpl& c = Controller();
    c.pathShape = CrossSectionControllerImpl::ShapePtr(shape);
    c.partIndex = part;
    c.segmentIndex = 0;
    c.UpdateDataOnShape(c.pathShape, part, 0);
}

void ShapeViewHandler::OnPointSelected(Control*, Shape* shape, std::int32_t part, std::int32_t point, Zoom) {
    Controller().SelectShape(CrossSectionControllerImpl::ShapePtr(shape), part, point);
}

} // namespace ZR::UI::Components::Graphics::impl
