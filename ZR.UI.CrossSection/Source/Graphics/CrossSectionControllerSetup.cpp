// The controller's setup in the order of its steps: the window's messages (numbered as the
// handlers they add), the colours and size, the path layer in the shape view, the view and
// point-series commands, the class list, the guide lines and the axes.
// The control headers first: the view's namespace ZR::UI::Components::Graphics would hide
// ::Graphics from them.
#include <ZR/UI/Components/CanvasControls.h>
#include <ZR/UI/Components/StatisticsControlImpl.h>

#include <ZR/UI/Components/Graphics/CrossSectionControllerImpl.h>

#include <ZR/Spatial/Lidar/LasHelper.h>

#include <UI/Theme.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ZR::UI::Components::Graphics {

namespace {

// WM_MOUSELEAVE; the window layer does not send it yet.
constexpr int MouseLeave = 0x02A3;

// A handler that does nothing (and lets the message go on) once the controller is gone.
template <class Body>
auto WhileAlive(const std::shared_ptr<bool>& alive, Body body) {
    // The handler holds only a weak reference to the flag, so a registered handler does not
    // prolong the flag's life. Both returns must deduce the same type, so a body passed here has
    // to return bool; the command and list callbacks further down return other types and test the
    // flag themselves.
    return [alive = std::weak_ptr<bool>(alive), body](auto&&... args) {
        const auto flag = alive.lock();
        // Two ends are covered: the flag object is gone, or it still exists but was set to false.
        // The test has to come before the body, because the bodies capture a raw this.
        if (!flag || !*flag)
            return false;
        return body(args...);
    };
}

} // namespace

namespace impl {

// Expects window, its drawing host and class list, renderer and m_alive to be set already, since
// the steps use them without a null test. Only pathLayer may be empty.
void CrossSectionControllerImpl::Initialize() {
    HandleWindowMessages();
    ApplySizeAndColours();
    ShowPathLayer();
    HandleViewCommands();
    FillClassList();
    StyleGuidesAndAxes();
}

// Handlers return false to let a message go on and true to end it here. Only the cursor and wheel
// handlers return true, and both fill in the result first.
void CrossSectionControllerImpl::HandleWindowMessages() {
    // 1: the drawing surface follows every non-zero size, as the renderer does.
    auto& host = *window->drawingHost;
    host.AddMessageHandler(WM_SIZE, WhileAlive(m_alive, [this](HWND, WPARAM, LPARAM lParam, LRESULT&) {
                               const int width = LOWORD(lParam), height = HIWORD(lParam);
                               // A minimised window reports 0 by 0. The swap chain, renderer and
                               // projection then keep their last usable size.
                               if (width != 0 && height != 0) {
                                   if (window->swapChain)
                                       window->swapChain->Resize(static_cast<std::uint32_t>(width),
                                                                 static_cast<std::uint32_t>(height));
                                   renderer->Resize(width, height);
                                   UpdateProjection();
                               }
                               Render();
                               return false;
                           }));
    // The cast to short keeps the sign. While the mouse is captured, a pointer one pixel left of
    // the client area arrives as 0xFFFF, which must become -1 and not 65535.
    auto x = [](LPARAM lParam) { return static_cast<std::int32_t>(static_cast<short>(LOWORD(lParam))); };
    auto y = [](LPARAM lParam) { return static_cast<std::int32_t>(static_cast<short>(HIWORD(lParam))); };
    // 2 to 11: the pointer.
    host.AddMessageHandler(WM_MOUSEMOVE,
                           WhileAlive(m_alive, [this, x, y](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
                               OnMouseMove(x(lParam), y(lParam), static_cast<std::uint32_t>(wParam));
                               return false;
                           }));
    host.AddMessageHandler(MouseLeave, WhileAlive(m_alive, [this](HWND, WPARAM, LPARAM, LRESULT&) {
                               SetCursorKind(IDC_ARROW, 0);
                               return false;
                           }));
    // Ending the message here keeps the default window procedure from putting the class cursor
    // back over the one chosen through SetCursorKind.
    host.AddMessageHandler(WM_SETCURSOR, WhileAlive(m_alive, [](HWND, WPARAM, LPARAM, LRESULT& result) {
                               result = TRUE;
                               return true;
                           }));
    // 1, 2 and 16 equal MK_LBUTTON, MK_RBUTTON and MK_MBUTTON, the same bits that WM_MOUSEMOVE
    // carries in wParam, so OnMouseDown, OnMouseUp and OnMouseMove can share one numbering.
    const std::pair<int, std::int32_t> downs[] = {{WM_LBUTTONDOWN, 1}, {WM_RBUTTONDOWN, 2}, {WM_MBUTTONDOWN, 16}};
    for (const auto& [message, button] : downs)
        host.AddMessageHandler(
            message, WhileAlive(m_alive, [this, x, y, button = button](HWND, WPARAM, LPARAM lParam, LRESULT&) {
                OnMouseDown(x(lParam), y(lParam), button);
                return false;
            }));
    const std::pair<int, std::int32_t> ups[] = {{WM_LBUTTONUP, 1}, {WM_RBUTTONUP, 2}, {WM_MBUTTONUP, 16}};
    for (const auto& [message, button] : ups)
        host.AddMessageHandler(
            message, WhileAlive(m_alive, [this, x, y, button = button](HWND, WPARAM, LPARAM lParam, LRESULT&) {
                OnMouseUp(x(lParam), y(lParam), button);
                return false;
            }));
    host.AddMessageHandler(WM_MOUSEWHEEL, WhileAlive(m_alive, [this](HWND, WPARAM wParam, LPARAM, LRESULT& result) {
                               // The wheel distance is signed: one notch is 120, and a notch
                               // towards the user arrives as 0xFF88, which the cast turns into
                               // -120. The low word holds the key and button flags.
                               OnMouseWheel(static_cast<std::int16_t>(HIWORD(wParam)),
                                            static_cast<std::uint16_t>(LOWORD(wParam)));
                               result = 0;
                               return true;
                           }));
    // 12
    window->AddMessageHandler(WM_CLOSE, WhileAlive(m_alive, [this](HWND, WPARAM, LPARAM, LRESULT&) {
                                  // Resources are released while the window still exists;
                                  // returning false then lets the close continue.
                                  ReleaseResources();
                                  return false;
                              }));
}

void CrossSectionControllerImpl::ApplySizeAndColours() {
    // Sizes the renderer directly, because a WM_SIZE sent before the handler was added would not
    // have reached it.
    const auto [width, height] = window->drawingHost->GetClientSize();
    renderer->Resize(width, height);

    // Only the light theme changes anything. In dark mode the renderer and plot keep the colours
    // they already have.
    if (!::UI::IsDarkMode()) {
        renderer->clearColour = {0.95f, 0.95f, 0.95f, 1.0f};
        renderer->plot->UseLightColours();
    }
}

void CrossSectionControllerImpl::ShowPathLayer() {
    if (pathLayer) {
        // The view is handed a raw pointer, while the member keeps a reference to the handler
        // after this method returns.
        shapeViewHandler = Core::MakeObject<ShapeViewHandler>(this, m_alive);
        window->GetShapeView().ShowLayers({pathLayer.GetRaw()});
        window->GetShapeView().SetHandler(shapeViewHandler.GetRaw());
    } else {
        auto shapeView = window->GetShapeView();
        // A child can carry WS_VISIBLE while its parent is still hidden and would then appear
        // together with it, so the style is tested as well as the present visibility.
        if (shapeView->IsVisible() || shapeView->HasStyle(WS_VISIBLE))
            shapeView->Show(SW_HIDE);
    }
}

void CrossSectionControllerImpl::HandleViewCommands() {
    // 13, 14, 15: the views.
    const std::weak_ptr<bool> alive = m_alive;
    // Builds one callback per view. Each keeps its own copy of newView, so the three buttons share
    // this code without sharing state.
    auto showView = [this, alive](std::int32_t newView) {
        return [this, alive, newView] {
            const auto flag = alive.lock();
            if (!flag || !*flag || !renderer)
                return;
            // UpdateData is not told which view to use, so the member has to change before the
            // call.
            view = newView;
            UpdateData(true);
            // Selection boxes are kept per view. A view without one gets nullopt, which stops the
            // previous view's box from staying on the plot.
            const auto box = selectionBoxes.find(view);
            renderer->plot->Selection = box == selectionBoxes.end() ? std::nullopt : std::optional<Box2>(box->second);
        };
    };
    window->AddButtonEvents(showView(XZPerpendicularView), showView(YZParallelView), showView(XYTopDownView));
    // 16, 17: the point series through the canvas or through Direct3D 11.
    for (const auto& [command, direct3D] : {std::pair{CrossSectionUIImpl::Direct2DCommand, false},
                                            std::pair{CrossSectionUIImpl::Direct3D11Command, true}})
        window->buttonBar->AddCommandHandler(command, [this, alive, direct3D = direct3D] {
            const auto flag = alive.lock();
            if (!flag || !*flag || !renderer)
                return;
            // The points themselves stay the same and only the way they are drawn changes, so a
            // Render is enough and UpdateData is not called.
            renderer->plot->SetDirect3DPoints(direct3D);
            Render();
        });
}

void CrossSectionControllerImpl::FillClassList() {
    // 18 to 22: the class list.
    const std::weak_ptr<bool> alive = m_alive;
    // A row number is an index into these entries. The callbacks fetch the entries again and check
    // the row against their current size, so none relies on this reference.
    const auto& classes = ZR::Spatial::Lidar::LasHelper::GetClassifications().entries;
    auto& list = *window->classList;
    list.SetItemTextProvider([this, alive](int column, const std::string&, int row) -> std::optional<std::string> {
        const auto flag = alive.lock();
        const auto& entries = ZR::Spatial::Lidar::LasHelper::GetClassifications().entries;
        // The sign is tested before the cast, since -1 as size_t would become a huge index. The
        // flag matters because column 2 reads seriesByClass from the controller.
        if (!flag || !*flag || row < 0 || static_cast<std::size_t>(row) >= entries.size())
            return std::string();
        const auto& entry = entries[static_cast<std::size_t>(row)];
        switch (column) {
        case 0: return std::string("⚫");
        case 1: return ClassLabel(entry.code, entry.key, entry.name);
        case 2: {
            // A class without a series shows a blank count, whereas a series that holds no points
            // shows 0.
            const auto series = seriesByClass.find(entry.code);
            return series == seriesByClass.end() ? std::string() : std::to_string(series->second->Points.size());
        }
        default: return std::string();
        }
    });
    // Captures nothing from the controller, so it needs no flag test.
    list.SetItemGroupProvider([](int row) {
        const auto& entries = ZR::Spatial::Lidar::LasHelper::GetClassifications().entries;
        if (row < 0 || static_cast<std::size_t>(row) >= entries.size())
            return 3;
        const std::int32_t kind = entries[static_cast<std::size_t>(row)].kind;
        // Kinds 0 to 2 are their own group numbers and anything else falls into group 3: kind 1
        // gives 1, while 7 or -1 gives 3.
        return kind >= 0 && kind <= 2 ? kind : 3;
    });
    for (int i = 0; i < 2; ++i)
        list.SetItemStyleProvider(
            [](int column, const std::string&, int row) -> std::optional<::UI::ListViewItemStyle> {
                const auto& entries = ZR::Spatial::Lidar::LasHelper::GetClassifications().entries;
                // Only the symbol in column 0 takes the class colour; for other columns nullopt
                // means no style from here.
                if (column != 0 || row < 0 || static_cast<std::size_t>(row) >= entries.size())
                    return std::nullopt;
                ::UI::ListViewItemStyle style;
                style.textColor = entries[static_cast<std::size_t>(row)].colour;
                style.backgroundColor = {0, 0, 0, 0};
                return style;
            });
    list.AddItemChangedEvent([this, alive](int, const std::string&, int row) {
        const auto flag = alive.lock();
        if (!flag || !*flag || row == -1)
            return;
        QueueClassVisibility();
    });
    // The count comes after the providers, so a row that asks for its text or group as soon as it
    // exists gets an answer.
    list.SetItemCount(static_cast<int>(classes.size()));
    // A list that keeps its rows shows each in the group it is put in.
    for (std::size_t row = 0; row < classes.size(); ++row) {
        LVITEMW item{};
        // The mask limits the change to the group, leaving the row's text and state alone.
        item.mask = LVIF_GROUPID;
        item.iItem = static_cast<int>(row);
        // Same rule as the group provider above; the two must stay in step, or a row's group would
        // depend on which path the list uses.
        item.iGroupId = classes[row].kind >= 0 && classes[row].kind <= 2 ? classes[row].kind : 3;
        SendMessageW(list.GetHandle(), LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
}

void CrossSectionControllerImpl::StyleGuidesAndAxes() {
    // Guide lines 2 and 3 dashed, 4 solid.
    const Geometry::Color4<float> guideColour{0.8f, 0.0f, 0.0f, 0.5f};
    auto dashed = Core::MakeObject<::Graphics::Canvas::Plotting::impl::PlotMarkerStyleImpl>(
        renderer->canvasRenderer.GetRaw(), guideColour, 1, 3.0f);
    auto solid = Core::MakeObject<::Graphics::Canvas::Plotting::impl::PlotMarkerStyleImpl>(
        renderer->canvasRenderer.GetRaw(), guideColour, 0, 3.0f);
    // Markers 2 and 3 share one style object, so a later change to it shows on both lines.
    renderer->plot->MarkerStyles[2] = dashed;
    renderer->plot->MarkerStyles[3] = dashed;
    renderer->plot->MarkerStyles[4] = solid;

    // The pointer's coordinates show once it is over the plot; the axes are named in the
    // window's language before any section is drawn.
    renderer->plot->ClearInformationText();
    SetViewAxisTitles();

    // 96 DPI is the Windows value for 100 % scaling and stands in when the window reports none; at
    // 150 % the value is 144.
    const auto dpi = static_cast<float>(window->GetDpi() > 0 ? window->GetDpi() : 96);
    renderer->canvasRenderer->SetDpi({dpi, dpi});
}

} // namespace impl

} // namespace ZR::UI::Components::Graphics
