#pragma once

// The shape view control of ZR.UI.Components.Mfc.Private: a tree of layers, shapes, parts
// and points above a property grid, as a framework control. Made by the library's exported
// factory; it reports selections and edits to a handler that the caller keeps alive.

#include <UI/HwndControl.h>

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <UI/Theme.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
class ShapeObjectImpl;
} // namespace ZR::Spatial::Shape::impl

namespace ZR::UI::Components {

// How the host brings a chosen object into view: 0 leaves the map, 1 centres it at the
// current scale, 2 fits the map to it. The view sends 1 for the user's tree selections.
enum class SelectionZoomType : std::int32_t { None = 0, Center = 1, Fit = 2 };

namespace impl {
class ShapeViewControlImpl;
}

// What the host of a shape view control learns; every call comes on the user-interface
// thread with the control first. Shapes and layers are lent for the call.
struct ZR_INTERFACE IShapeViewControlHandler : Core::IObject {
    // Never sent.
    virtual void OnViewEvent(impl::ShapeViewControlImpl* control) = 0;
    // A removal left the tree without items.
    virtual void OnViewEmptied(impl::ShapeViewControlImpl* control) = 0;
    virtual void OnSelectionCleared(impl::ShapeViewControlImpl* control) = 0;
    virtual void OnShapeSelected(impl::ShapeViewControlImpl* control, Spatial::Shape::impl::ShapeObjectImpl* shape,
                                 SelectionZoomType zoom) = 0;
    virtual void OnLayerSelected(impl::ShapeViewControlImpl* control, Spatial::Shape::impl::ShapeLayerImpl* layer,
                                 SelectionZoomType zoom) = 0;
    virtual void OnShapeModified(impl::ShapeViewControlImpl* control, Spatial::Shape::impl::ShapeObjectImpl* shape) = 0;
    // Part and point indices are 0-based.
    virtual void OnPartSelected(impl::ShapeViewControlImpl* control, Spatial::Shape::impl::ShapeObjectImpl* shape,
                                std::int32_t part, SelectionZoomType zoom) = 0;
    virtual void OnPointSelected(impl::ShapeViewControlImpl* control, Spatial::Shape::impl::ShapeObjectImpl* shape,
                                 std::int32_t part, std::int32_t point, SelectionZoomType zoom) = 0;
};

namespace impl {

class ZR_INTERFACE ShapeViewControlImpl : public ::UI::impl::HwndControlImpl {
public:
    using Layer = Spatial::Shape::impl::ShapeLayerImpl;
    using Shape = Spatial::Shape::impl::ShapeObjectImpl;

    // A new control for a language ("en", "sl"; others show marked keys), holding one
    // reference, without a window yet.
    static Core::Ptr<ShapeViewControlImpl> CreateInstance(const std::string& language);

    // Builds the view window (hidden, a plain child); the title is not used; throws.
    virtual void Create(const wchar_t* title) = 0;
    // Not owned: the caller keeps the handler alive while the control may call it.
    virtual void SetHandler(IShapeViewControlHandler* handler) = 0;
    // Only before Create.
    virtual void SetDarkMode(bool dark) = 0;
    virtual void SetAllowEditing(bool allow) = 0;
    virtual void ShowLayers(const std::vector<Layer*>& layers) = 0;
    virtual void AddLayer(Layer* layer, bool expand) = 0;
    virtual void RemoveLayer(Layer* layer) = 0;
    virtual void Clear() = 0;
    virtual void AddShape(Shape* shape) = 0;
    virtual void AddShapes(std::vector<Shape*> shapes, bool expand) = 0;
    // Whether the shape was handed over (AddShape, AddShapes, ShowLayers with a selection).
    virtual bool ContainsShape(Shape* shape) = 0;
    virtual void RemoveShape(Shape* shape) = 0;
    // Shows the layer's page without moving the tree selection or notifying.
    virtual void ShowLayerProperties(Layer* layer) = 0;
    virtual void SetNotifyWhenEmptied(bool notify) = 0;
    // Shows the selected item's page again without notifying.
    virtual void RefreshSelection() = 0;

protected:
    ShapeViewControlImpl() : ::UI::impl::HwndControlImpl(nullptr, 0) {}
    ~ShapeViewControlImpl() override;
};

} // namespace impl

// The control as a value: one reference to the factory's object.
class ShapeViewControl {
public:
    using Layer = impl::ShapeViewControlImpl::Layer;
    using Shape = impl::ShapeViewControlImpl::Shape;

    explicit ShapeViewControl(const std::string& language)
        : m_control(impl::ShapeViewControlImpl::CreateInstance(language)) {}
    explicit ShapeViewControl(Core::Ptr<impl::ShapeViewControlImpl> control) : m_control(std::move(control)) {}
    // The program's control in a parent window: the process's dark mode, the window named
    // "ShapeView", every style replaced by WS_CHILD | WS_VISIBLE, the parent's child.
    ShapeViewControl(::UI::IControl* parent, const std::string& language)
        : m_control(impl::ShapeViewControlImpl::CreateInstance(language)) {
        m_control->SetDarkMode(::UI::IsDarkMode());
        m_control->Create(L"ShapeView");
        m_control->RemoveStyle(0xFFFFFFFF);
        m_control->AddStyle(0x50000000);
        m_control->SetParent(parent);
        // Windows show through ShowWindow on this window system.
        m_control->Show(SW_SHOW);
    }

    impl::ShapeViewControlImpl* operator->() const { return m_control.operator->(); }
    const Core::Ptr<impl::ShapeViewControlImpl>& GetPtr() const { return m_control; }
    HWND GetHandle() const { return m_control->GetHandle(); }

    void Create(const wchar_t* title) { m_control->Create(title); }
    void SetHandler(IShapeViewControlHandler* handler) { m_control->SetHandler(handler); }
    void SetDarkMode(bool dark) { m_control->SetDarkMode(dark); }
    void SetAllowEditing(bool allow) { m_control->SetAllowEditing(allow); }
    void ShowSelection(const std::vector<Layer*>& layers) { m_control->ShowLayers(layers); }
    void ShowLayers(const std::vector<Layer*>& layers) { m_control->ShowLayers(layers); }
    void AddLayer(Layer* layer, bool expand) { m_control->AddLayer(layer, expand); }
    void RemoveLayer(Layer* layer) { m_control->RemoveLayer(layer); }
    void Clear() { m_control->Clear(); }
    void AddShape(Shape* shape) { m_control->AddShape(shape); }
    void AddShapes(std::vector<Shape*> shapes, bool expand) { m_control->AddShapes(std::move(shapes), expand); }
    void ShowShapes(std::vector<Shape*> shapes, bool expand) { m_control->AddShapes(std::move(shapes), expand); }
    bool ContainsShape(Shape* shape) { return m_control->ContainsShape(shape); }
    void RemoveShape(Shape* shape) { m_control->RemoveShape(shape); }
    void ShowLayerProperties(Layer* layer) { m_control->ShowLayerProperties(layer); }
    void RefreshLayer(Layer* layer) { m_control->ShowLayerProperties(layer); }
    void SelectLayerItem(Layer* layer) { m_control->ShowLayerProperties(layer); }
    void SetNotifyWhenEmptied(bool notify) { m_control->SetNotifyWhenEmptied(notify); }
    void RefreshSelection() { m_control->RefreshSelection(); }
    void RefreshSelectedItem() { m_control->RefreshSelection(); }

private:
    Core::Ptr<impl::ShapeViewControlImpl> m_control;
};

} // namespace ZR::UI::Components
