#pragma once

// The plain map work mode: the map base without editing, a right-click menu of four
// inquiries about the clicked place, and a shape view beside the map that shows the
// features picked with the first of them until Escape closes it.

#include <Arb/Components/MapComponentBase.h>
#include <Arb/Components/ShapeViewHandler.h>
#include <ZR/UI/Components/Mfc/ShapeViewControl.h>

#include <vector>

namespace Arb::Components::impl {

class ViewerComponentImpl : public MapUIComponentBaseImpl {
public:
    // The shape view's width while it is open, in device-independent pixels.
    static constexpr double ShapeViewWidth = 400.0;

    explicit ViewerComponentImpl(const ComponentArguments& arguments);

    // Only the viewer's own shortcut: none of the map editing keys.
    void InitializeShortcuts(CommandShortcuts* shortcuts) override;

    void OnSetRibbonExecuteEvents(UI::RibbonFramework) override {}
    void OnSetRibbonUpdateEvents(UI::RibbonFramework) override {}
    void OnInitializeShortcuts(CommandShortcuts* shortcuts) override;
    void OnInitializeControls() override;
    void OnInitializeLayout(UI::StackLayout layout) override;
    void OnFirstTimeActivate() override {}
    // The panel shows every window it holds: a closed shape view stays hidden.
    void OnActivate() override;
    void OnDeactivate() override {}
    void OnCanvasContextMenu(UI::ContextMenu menu, Geometry::Point2<int> pixel) override;
    void OnSelectionChanged() override {}
    void OnViewExtentChanged() override {}
    void SaveChanges() override {}

    // The support shapes within the pick tolerance of the pixel's world point, in the shape view.
    void ShowFeaturesAt(Geometry::Point2<int> pixel);
    void ShowShapesInShapeView(const std::vector<ShapeDrawing::ObjectPtr>& shapes);
    void CloseShapeView();

    const ZR::UI::Components::ShapeViewControl& GetShapeView() const noexcept { return m_shapeView; }
    bool IsShapeViewOpen() const noexcept { return m_open; }
    const Core::Ptr<ShapeViewHandler>& GetShapeViewHandler() const noexcept { return m_handler; }

protected:
    ~ViewerComponentImpl() override;

private:
    Geometry::Point2<double> WorldOf(Geometry::Point2<int> pixel) const;

    ZR::UI::Components::ShapeViewControl m_shapeView;
    Core::Ptr<ShapeViewHandler> m_handler;
    bool m_open = false;
};

} // namespace Arb::Components::impl
