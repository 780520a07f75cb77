/*
 * Gives the map canvas a side panel that lists the shapes around a clicked point. The context menu
 * turns the clicked pixel into world coordinates and then selects shapes, identifies raster values
 * or opens the 3D view. m_open records whether the panel is meant to be visible, and showing and
 * closing update it together with the window state and the layout sizes. The selection itself
 * lives in the support drawing, so closing the panel clears it there too.
 */
#include <Arb/Components/ViewerComponent.h>

#include <Outside/User/User.h>

#include <utility>

namespace Arb::Components::impl {

ViewerComponentImpl::ViewerComponentImpl(const ComponentArguments& arguments)
    : MapUIComponentBaseImpl(arguments), m_shapeView("sl") {
    m_shapeView.Create(L"ShapeView");
    // Every style bit is cleared first, so WS_CHILD is the only one left. Win32 expects the child
    // style to be in place before SetParent is called.
    m_shapeView->RemoveStyle(0xFFFFFFFF);
    m_shapeView->AddStyle(WS_CHILD);
    if (const UI::Control parent = GetParentControl())
        m_shapeView->SetParent(parent.Get());
}

ViewerComponentImpl::~ViewerComponentImpl() {
    // The view was given a raw pointer to the handler, and the handler holds this component.
    // Detach it before releasing the reference.
    m_shapeView.SetHandler(nullptr);
    m_handler.Reset();
}

void ViewerComponentImpl::InitializeShortcuts(CommandShortcuts* shortcuts) {
    UIComponentBaseImpl::InitializeShortcuts(shortcuts);
}

void ViewerComponentImpl::OnInitializeShortcuts(CommandShortcuts* shortcuts) {
    shortcuts->AddShortcut(27, {}, "EscapePressViwerComponent", "", Guard([this] { CloseShapeView(); }));
}

void ViewerComponentImpl::OnInitializeControls() {
    m_handler = Core::MakeObject<ShapeViewHandler>(this);
    m_shapeView.SetHandler(m_handler.GetRaw());
}

void ViewerComponentImpl::OnInitializeLayout(UI::StackLayout layout) {
    layout->AddWindow(m_shapeView.GetHandle());
    layout->AddWindow(GetCanvasControl()->GetHandle());
    // The panel starts hidden with size 0.0, which matches the state CloseShapeView restores.
    ShowWindow(m_shapeView.GetHandle(), SW_HIDE);
    GetWindow()->SetWindowSize(m_shapeView.GetHandle(), 3, 0.0);
    layout->Update();
}

void ViewerComponentImpl::OnActivate() {
    if (!m_open)
        ShowWindow(m_shapeView.GetHandle(), SW_HIDE);
}

Geometry::Point2<double> ViewerComponentImpl::WorldOf(Geometry::Point2<int> pixel) const {
    const auto world = GetGeoreferencer()->ScreenToWorld(pixel.x, pixel.y);
    return {world.x, world.y};
}

void ViewerComponentImpl::OnCanvasContextMenu(UI::ContextMenu menu, Geometry::Point2<int> pixel) {
    // The pixel is captured by value because the item runs after this method has returned. It is
    // converted to world coordinates only when the item is chosen.
    menu->AddItem("Prikaži vrednosti geoobjektov", Guard([this, pixel] { ShowFeaturesAt(pixel); }));
    menu->AddItem("Prikaži vrednosti vidnih rastrov", Guard([this, pixel] { IdentifyAtPoint(WorldOf(pixel), false); }));
    menu->AddItem("Prikaži prirastek vegetacije", Guard([this, pixel] { IdentifyAtPoint(WorldOf(pixel), true); }));
    menu->AddItem("Prikaži 3D vizualizacijo", Guard([this, pixel] { OpenViewer3DAtPixel(pixel); }));
}

void ViewerComponentImpl::ShowFeaturesAt(Geometry::Point2<int> pixel) {
    const Geometry::Point2<double> point = WorldOf(pixel);
    const double tolerance = GetPickTolerance();
    // A square around the point: with (100, 50) and a tolerance of 2 it runs from (98, 48) to
    // (102, 52).
    const Box2 box{{point.x - tolerance, point.y - tolerance}, {point.x + tolerance, point.y + tolerance}};
    const auto support = GetSupportDrawing();
    // The selection must come first, because the panel is filled from what the support drawing
    // reports as selected.
    support->SelectObjectsInRectangle(box, true);
    ShowShapesInShapeView(support->GetSelectedObjects());
    ShowWindow(m_shapeView.GetHandle(), SW_SHOW);
    m_open = true;
    UI::StackLayout panel = GetWindow();
    panel->SetWindowSize(m_shapeView.GetHandle(), 3, ShapeViewWidth);
    panel->SetWindowSize(GetCanvasControl()->GetHandle(), 0, 1.0);
    RequestLayoutUpdate();
}

void ViewerComponentImpl::ShowShapesInShapeView(const std::vector<ShapeDrawing::ObjectPtr>& shapes) {
    m_shapeView.Clear();
    std::vector<ZR::UI::Components::ShapeViewControl::Shape*> shown;
    for (const ShapeDrawing::ObjectPtr& shape : shapes)
        // The shape view lists the shape model's shapes only.
        if (auto* impl = dynamic_cast<ZR::UI::Components::ShapeViewControl::Shape*>(shape.GetRaw()))
            shown.push_back(impl);
    m_shapeView.ShowShapes(std::move(shown), true);
}

void ViewerComponentImpl::CloseShapeView() {
    m_shapeView.Clear();
    ShowWindow(m_shapeView.GetHandle(), SW_HIDE);
    m_open = false;
    UI::StackLayout panel = GetWindow();
    panel->SetWindowSize(m_shapeView.GetHandle(), 3, 0.0);
    panel->SetWindowSize(GetCanvasControl()->GetHandle(), 2, 1.0);
    RequestLayoutUpdate();
    GetSupportDrawing()->ClearSelection(true);
}

} // namespace Arb::Components::impl
