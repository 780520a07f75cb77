// The raster features dialog: the values the displayed rasters hold at a map point.

#include "PlanningWindow.h"
#include "RasterIdentification.h"

#include <Arb/Controls/RasterDialogs.h>

#include <Core/StringFormat.h>
#include <Platform/Threading/ThreadDispatcher.h>
#include <Platform/Threading/Threading.h>
#include <UI/Theme.h>
#include <ZR/UI/Components/ColorFromHex.h>

#include <exception>
#include <memory>

namespace Arb::Controls {

namespace impl {

// Shows the attribute values of the shapes found at a map point as a read-out table, with the
// point's coordinates in a status bar below. The layer's attribute headers become the columns and
// its shapes the rows. Cell text is fetched on demand: the list hands back a column title and a
// row, and FeatureCellText looks the value up in the layer by that title. The dialog runs modally,
// and a shared flag stops a queued first drawing of the status bar from running after it has
// closed.
std::vector<std::string> FeatureColumns(const ZR::Spatial::Shape::ShapeLayer& layer) {
    std::vector<std::string> columns;
    for (const auto& header : layer.GetAttributeHeaders()) {
        // A missing header or a null name still yields an empty title, so the columns stay one to
        // one with the headers.
        const char* name = header.IsEmpty() ? nullptr : header->GetName();
        columns.emplace_back(name != nullptr ? name : "");
    }
    return columns;
}

// Gives an empty text for a missing layer, a row outside the layer, a missing shape or a failed
// lookup, so the list can ask for a cell without handling errors.
std::string FeatureCellText(const ZR::Spatial::Shape::ShapeLayer& layer, const std::string& column, int row) {
    if (layer.IsEmpty() || row < 0 || row >= layer->GetShapeObjectCount())
        return {};
    const ZR::Spatial::Shape::ShapeObject shape(layer->GetShapeObjectAt(row));
    if (shape.IsEmpty())
        return {};
    try {
        const Data::Variant value = shape.GetAttributeValue(column, Data::Variant());
        // The comparison is by enum number: Null and whatever is numbered below it count as no
        // value and show as an empty cell.
        return static_cast<int>(value.GetType()) <= static_cast<int>(Data::Structures::ValueType::Null)
                   ? std::string()
                   : value.ToString();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace impl

void ShowFeaturesDialog(Core::Ptr<Tarsel::IModuleInstance>, UI::Control parent,
                        Graphics::GraphicsInfrastructure infrastructure, Graphics::GraphicsDevice device,
                        ZR::Spatial::Shape::ShapeLayer features, const Geometry::Point2<double>& point) {
    // The emptiness test comes first because the count is read through the layer itself.
    if (features.IsEmpty() || features->GetShapeObjectCount() == 0) {
        MessageBoxW(parent.GetHandle(), u"V sistemu ni podatkov za izbrano lokacijo!", u"Napaka", MB_ICONERROR);
        return;
    }
    Geometry::Color4<float> textColour{0.0627f, 0.0627f, 0.0627f, 1.0f};
    Geometry::Color4<float> background = ZR::UI::Components::ColorFromHex("#EFEFEF");
    // The pair is defined for light mode, near-black text (0.0627 is about 16/255) on light grey;
    // dark mode uses the same two colours exchanged.
    if (UI::IsDarkMode())
        std::swap(textColour, background);

    // Being static, the window class is created on the first call and reused by later ones.
    static const Core::Ptr<UI::impl::WindowClassImpl> windowClass = impl::CreateDialogClass(u"FeaturesDialog");
    impl::PlanningWindow window = impl::CreatePlanningWindow(windowClass, parent, u"Vrednost rastrov", 1400, 900);
    window.Root->SetMargins(0, 0, 0, 0);
    UI::impl::WindowImpl* frame = window.Window.operator->();

    class UI::ListView list = impl::CreateReportList(window);
    list->SetExtendedStyle(LVS_EX_AUTOSIZECOLUMNS | LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
    list->AddStyle(LVS_SINGLESEL);
    // The titles double as lookup keys for the cell text, so changing or translating them here
    // would make the lookups miss.
    for (const std::string& column : impl::FeatureColumns(features))
        list->AddColumn(column, 200);

    const ZR::UI::Components::StatusBarD2D statusBar(frame->NextControlId(), frame, infrastructure, device);
    statusBar.AddItem("coordinatesIcon", "📍", 10, textColour, background);
    statusBar.AddItem("coordinates", "CX", 70, textColour, background);
    statusBar.SetBackgroundColor(impl::PackedRgb(background));
    // Replaces the initial "CX" with two lines: x = 512345.678 and y = 100200.5 give "512345.68 m"
    // above "100200.50 m".
    statusBar.SetItemText("coordinates", Core::StringFormat("%.2f m\n%.2f m", point.x, point.y));

    window.Root->AddWindow(list.GetHandle());
    window.Root->AddWindowSized(statusBar.GetControl()->GetHandle(), UI::Scaled, 50);

    // The provider keeps its own reference to the layer.
    list->SetItemTextProvider([features](int, const std::string& title, int row) -> std::optional<std::string> {
        return impl::FeatureCellText(features, title, row);
    });
    list->SetItemCount(features->GetShapeObjectCount());

    window->AddMessageHandler(WM_DPICHANGED, [statusBar](HWND hwnd, WPARAM, LPARAM, LRESULT&) {
        return OnDialogDpiChanged(statusBar, hwnd);
    });
    // The bar draws once the window shows, inside the modal loop's wait.
    const Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher =
        Platform::Threading::CreateThreadDispatcher();
    // The flag lives on the heap because the posted call may outlast this function's locals; it is
    // cleared once the modal loop ends, and a late call then does nothing.
    const auto alive = std::make_shared<bool>(true);
    dispatcher->PostVoid([alive, statusBar] {
        if (*alive)
            statusBar.Render();
    });
    impl::RunModal(window, true);
    *alive = false;
}

} // namespace Arb::Controls
