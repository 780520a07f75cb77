#pragma once

// The shape view control's implementation and the adapter between its view and the host's
// handler, for the library and its tests.

#include "MirelShapeView.h"

#include <ZR/UI/Components/Mfc/ShapeViewControl.h>

#include <optional>
#include <string>

namespace ZR::UI::Components::impl {

class ShapeViewControlInternal;

// Forwards the view's notifications to the host's handler with the control in place of the
// view; without a handler it drops them.
class InternalShapeViewHandler final : public IShapeViewHandler {
public:
    void OnViewEvent(CMirelShapeView* view) override;
    void OnViewEmptied(CMirelShapeView* view) override;
    void OnSelectionCleared(CMirelShapeView* view) override;
    void OnShapeSelected(CMirelShapeView* view, Shape* shape, Zoom zoom) override;
    void OnLayerSelected(CMirelShapeView* view, Layer* layer, Zoom zoom) override;
    void OnShapeModified(CMirelShapeView* view, Shape* shape) override;
    void OnPartSelected(CMirelShapeView* view, Shape* shape, std::int32_t part, Zoom zoom) override;
    void OnPointSelected(CMirelShapeView* view, Shape* shape, std::int32_t part, std::int32_t point,
                         Zoom zoom) override;

    ShapeViewControlInternal* control = nullptr;
    IShapeViewControlHandler* target = nullptr;

private:
    // The target through the checked cast; null when there is none.
    IShapeViewControlHandler* Target() const;
};

class ShapeViewControlInternal final : public ShapeViewControlImpl {
public:
    explicit ShapeViewControlInternal(const std::string& language);
    ~ShapeViewControlInternal() override;

    void Create(const wchar_t* title) override;
    // The visible bit shows and hides the window, as the platform's style bits do; a child
    // not yet in a parent shows once it is in one, not as a window of its own first.
    void AddStyle(DWORD bits) override;
    void RemoveStyle(DWORD bits) override;
    void SetParent(::UI::IControl* parent) override;
    void SetHandler(IShapeViewControlHandler* handler) override { m_handler.target = handler; }
    void SetDarkMode(bool dark) override { m_view.SetDarkMode(dark); }
    void SetAllowEditing(bool allow) override;
    void ShowLayers(const std::vector<Layer*>& layers) override;
    void AddLayer(Layer* layer, bool expand) override;
    void RemoveLayer(Layer* layer) override;
    void Clear() override;
    void AddShape(Shape* shape) override;
    void AddShapes(std::vector<Shape*> shapes, bool expand) override;
    bool ContainsShape(Shape* shape) override;
    void RemoveShape(Shape* shape) override;
    void ShowLayerProperties(Layer* layer) override;
    void SetNotifyWhenEmptied(bool notify) override;
    void RefreshSelection() override;

    CMirelShapeView& GetView() { return m_view; }
    const InternalShapeViewHandler& GetAdapter() const { return m_handler; }
    const Core::Ptr<::UI::IControl>& GetTreeControl() const { return m_treeControl; }
    const Core::Ptr<::UI::IControl>& GetGridControl() const { return m_gridControl; }
    const Core::Ptr<::UI::impl::HwndControlImpl>& GetEditorControl() const { return m_editorControl; }
    const std::optional<std::u16string>& GetSavedEditorText() const { return m_savedEditorText; }

private:
    bool OnTreeKey(WPARAM key);
    bool OnGridChar(WPARAM key);
    void OnGridParentNotify(WPARAM wParam, LPARAM lParam);
    void SubclassEditor();

    CMirelShapeView m_view;
    bool m_showInParent = false;
    InternalShapeViewHandler m_handler;
    Core::Ptr<::UI::IControl> m_treeControl;
    Core::Ptr<::UI::IControl> m_gridControl;
    Core::Ptr<::UI::impl::HwndControlImpl> m_editorControl;
    Core::Ptr<::UI::impl::HwndControlImpl> m_retiredEditor;
    std::optional<std::u16string> m_savedEditorText;
    bool m_editorPending = false;
};

} // namespace ZR::UI::Components::impl
