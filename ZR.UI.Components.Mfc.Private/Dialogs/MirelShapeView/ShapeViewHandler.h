#pragma once

// The shape view's own notifications, free of the framework: the view calls one plain
// handler, which a control replaces with its adapter.

#include <ZR/UI/Components/Mfc/ShapeViewControl.h>

#include <cstdint>

class CMirelShapeView;

class IShapeViewHandler {
public:
    using Zoom = ZR::UI::Components::SelectionZoomType;
    using Layer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
    using Shape = ZR::Spatial::Shape::impl::ShapeObjectImpl;

    virtual ~IShapeViewHandler() = default;
    virtual void OnViewEvent(CMirelShapeView* view) = 0;
    virtual void OnViewEmptied(CMirelShapeView* view) = 0;
    virtual void OnSelectionCleared(CMirelShapeView* view) = 0;
    virtual void OnShapeSelected(CMirelShapeView* view, Shape* shape, Zoom zoom) = 0;
    virtual void OnLayerSelected(CMirelShapeView* view, Layer* layer, Zoom zoom) = 0;
    virtual void OnShapeModified(CMirelShapeView* view, Shape* shape) = 0;
    virtual void OnPartSelected(CMirelShapeView* view, Shape* shape, std::int32_t part, Zoom zoom) = 0;
    virtual void OnPointSelected(CMirelShapeView* view, Shape* shape, std::int32_t part, std::int32_t point,
                                 Zoom zoom) = 0;
};

// Hears everything and does nothing: the view's handler until a control installs one.
class EmptyShapeViewHandler final : public IShapeViewHandler {
public:
    void OnViewEvent(CMirelShapeView*) override {}
    void OnViewEmptied(CMirelShapeView*) override {}
    void OnSelectionCleared(CMirelShapeView*) override {}
    void OnShapeSelected(CMirelShapeView*, Shape*, Zoom) override {}
    void OnLayerSelected(CMirelShapeView*, Layer*, Zoom) override {}
    void OnShapeModified(CMirelShapeView*, Shape*) override {}
    void OnPartSelected(CMirelShapeView*, Shape*, std::int32_t, Zoom) override {}
    void OnPointSelected(CMirelShapeView*, Shape*, std::int32_t, std::int32_t, Zoom) override {}

    // The one instance every view starts with.
    static EmptyShapeViewHandler* Shared();
};
