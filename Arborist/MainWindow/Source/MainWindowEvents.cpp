/*
 * Connects the main window's messages, pane buttons and timers to their actions, and switches
 * between the program's modes. A pane button runs its Activate method, which goes through
 * ActivatePane to SelectComponent; that swaps the active component, its window and, for maps, the
 * view. Paint draws a marker beside the button remembered in activeButton, so this is set before
 * the repaint is forced. Closing asks about unsaved edits, waits a limited time for the log-out
 * and then ends the application.
 */
#include <Arb/MainInstance.h>
#include <Core/LogRecord.h>
#include <Outside/Gdi/Gdi.h>
#include <Outside/System/ThreadContext.h>
#include <Outside/User/Controls.h>
#include <Outside/User/User.h>
#include <Platform/Threading/Threading.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

namespace Arb {

using Platform::Logger::LevelError;
using Platform::Logger::LevelWarn;
using Platform::Logger::LogRecord;

namespace {

constexpr const char* SourceFile = "Arborist/MainWindow/MainWindowEvents";

// Fills the client area but the visible child windows, as a window that clips its children
// paints: all windows draw into their top-level window's one surface.
void FillAroundChildren(HDC dc, HWND window, const RECT& client, HBRUSH brush) {
    // Starts with the whole client area and cuts each child out of the remaining parts, so the
    // parts never overlap and none covers a visible direct child. What is left at the end is
    // filled.
    std::vector<RECT> parts{client};
    // The callback has to be a plain function pointer and so cannot capture; its state travels
    // through the LPARAM. A pointer to this local is enough, because EnumChildWindows returns
    // after the last callback.
    struct Walk {
        HWND Parent;
        std::vector<RECT>* Parts;
    } walk{window, &parts};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            auto* w = reinterpret_cast<Walk*>(data);
            // EnumChildWindows also visits deeper descendants. These lie inside a direct child
            // that is cut out anyway, so they are passed over; TRUE keeps the enumeration going.
            if (GetParent(child) != w->Parent || !IsWindowVisible(child))
                return TRUE;
            RECT r{};
            // The rectangle comes in screen coordinates, while the parts are in the parent's
            // client coordinates, so both corners are converted.
            GetWindowRect(child, &r);
            POINT a{r.left, r.top}, b{r.right, r.bottom};
            ScreenToClient(w->Parent, &a);
            ScreenToClient(w->Parent, &b);
            std::vector<RECT> next;
            for (const RECT& p : *w->Parts) {
                // Right and bottom edges are exclusive, so a child that merely touches a part does
                // not overlap it and the part stays whole.
                if (b.x <= p.left || a.x >= p.right || b.y <= p.top || a.y >= p.bottom) {
                    next.push_back(p);
                    continue;
                }
                // An overlapped part is replaced by up to four pieces. A part 0,0,100,100 with a
                // child at 20,30,60,70 leaves 0,0,100,30 above, 0,70,100,100 below, 0,30,20,70 to
                // the left and 60,30,100,70 to the right.
                if (a.y > p.top)
                    next.push_back({p.left, p.top, p.right, a.y});
                if (b.y < p.bottom)
                    next.push_back({p.left, b.y, p.right, p.bottom});
                // The side pieces span just the rows shared by part and child; the strips above
                // and below already have the full width.
                const LONG top = std::max<LONG>(p.top, a.y), bottom = std::min<LONG>(p.bottom, b.y);
                if (a.x > p.left)
                    next.push_back({p.left, top, a.x, bottom});
                if (b.x < p.right)
                    next.push_back({b.x, top, p.right, bottom});
            }
            *w->Parts = std::move(next);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    for (const RECT& part : parts)
        FillRect(dc, &part, brush);
}

} // namespace

void MainInstance::SetMainWindowEvents() {
    window->AddMessageHandler(WM_CLOSE, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        // Edits not stored (a refused save keeps them) are dropped only when the user says so.
        const std::vector<Components::MapComponent> modes = ComponentsInOrder();
        const bool unsaved = std::any_of(modes.begin(), modes.end(), [](const Components::MapComponent& mode) {
            return mode && mode->HasUnsavedChanges();
        });
        // The question appears only when something is unsaved. No is the default button, so
        // pressing Enter at once keeps the program open.
        if (unsaved && ShowMessageBox(window->GetHandle(),
                                      "Nekatere spremembe niso shranjene in se bodo ob zaprtju programa izgubile.\n"
                                      "Želite vseeno zapreti program?",
                                      "Neshranjene spremembe", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
            return true;
        Close();
        return true;
    });
    window->AddMessageHandler(WM_DPICHANGED, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        OnDpiChanged(static_cast<std::uint32_t>(window->GetDpi()));
        return false;
    });
    // Nothing is drawn here; Paint fills the background around the children when the paint
    // structure asks for erasing.
    window->AddMessageHandler(WM_ERASEBKGND, [](HWND, WPARAM, LPARAM, LRESULT&) { return true; });

    const std::pair<Pane, void (MainInstance::*)()> panes[] = {
        {RestrictionsPane, &MainInstance::ActivateRestrictionPane},
        {AcquisitionsPane, &MainInstance::ActivateLidarPane},
        {InterventionsPane, &MainInstance::ActivateClearancePane},
        {TerrainPane, &MainInstance::ActivateDtmEditorPane},
        {VegetationPane, &MainInstance::ActivateChmEditorPane},
        {SimulationPane, &MainInstance::ActivateSimulationPane},
        {ViewerPane, &MainInstance::ActivateViewerPane},
        {PlannedPane, &MainInstance::ActivatePlanningPane},
        {ExecutedPane, &MainInstance::ActivatePostPlanningPane},
    };
    // The operation is copied into the closure, because the table is a local that is gone by the
    // time a button is pressed.
    for (const auto& [pane, operation] : panes)
        window->AddCommandHandler((*paneButtons[pane])->GetId(),
                                  [this, operation = operation] { (this->*operation)(); });

    window->AddMessageHandler(WM_PAINT, [this](HWND handle, WPARAM, LPARAM, LRESULT&) { return Paint(handle); });

    // The server's state: the connection and the remote tasks.
    m_connectionTimerId = window->AddTimer(ConnectionTimerInterval, [this] { CheckTarselConnection(); });
    taskTimerId = window->AddTimer(TaskTimerInterval, [this] { RequestRemoteTaskState(); });

    (*taskManager)->SetOnTaskStarted([this] { UpdateLayout(); });
    (*taskManager)->SetOnTaskFinished([this] { UpdateLayout(); });
}

void MainInstance::Close() {
    // The log-out is waited for at most the context's time-out, whatever its outcome; then
    // the main loop ends.
    try {
        if (const Core::Ptr<Tarsel::ITarselServices> services = moduleInstance->GetServices()) {
            const Platform::Threading::AsyncTask task = services->Logout();
            const auto deadline = std::chrono::steady_clock::now() + m_context.logoutTimeout;
            // Waits in short slices so that completion, cancellation and the deadline are checked
            // between them. The steady clock keeps a change of the system time from altering the
            // wait.
            while (task && !task.IsCompleted() && !task.IsCancelled() && std::chrono::steady_clock::now() < deadline)
                ZRSystem_Wait(nullptr, 10, ZRSYSTEM_WAIT_ALERTABLE);
            if (task && !task.IsCompleted())
                LogRecord(LevelWarn, "Arb::MainInstance::Close", SourceFile, __LINE__,
                          "The log-out did not end in time; closing anyway");
        }
    } catch (const std::exception& error) {
        LogRecord(LevelError, "Arb::MainInstance::Close", SourceFile, __LINE__, "Log-out failed: %s", error.what());
    }
    // Stands outside the try block, so the application also ends without services, after a
    // time-out or after a logged failure.
    moduleInstance->GetApplicationInstance()->Exit(0);
}

void MainInstance::OnDpiChanged(std::uint32_t dpi) {
    // Both bars take the new DPI first and are drawn last, once the components and pane icons have
    // been updated too.
    statusBar.UpdateDpi();
    taskStatusBar.UpdateDpi();
    for (const Components::MapComponent& component : ComponentsInOrder())
        component->SetDpi(static_cast<int>(dpi));
    LoadPaneIcons();
    statusBar.Render();
    taskStatusBar.Render();
}

bool MainInstance::Paint(HWND handle) {
    // Before the first pane is chosen there is no button to mark, so no painting is begun here.
    if (activeButton == nullptr)
        return false;
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(handle, &paint);
    if (dc == nullptr)
        return false;
    RECT button{};
    // The button's position is known in screen coordinates; its top is converted to this window's
    // client area to put the marker level with it.
    GetWindowRect(activeButton, &button);
    POINT topLeft{button.left, button.top};
    ScreenToClient(handle, &topLeft);
    RECT buttonClient{};
    GetClientRect(activeButton, &buttonClient);
    RECT client{};
    GetClientRect(handle, &client);
    // The background goes first, as it would otherwise cover the marker. The brush created here
    // has to be deleted, unlike the system colour brush used for the marker.
    if (paint.fErase) {
        HBRUSH background = CreateSolidBrush(window->GetBackgroundColor());
        FillAroundChildren(dc, handle, client, background);
        DeleteObject(background);
    }
    const int dpi = window->GetDpi();
    // Widths are given for 96 DPI and scaled: a width of 4 would become 4 * 144 / 96 = 6 pixels at
    // 144 DPI.
    const RECT marker{0, topLeft.y, MarkerWidth * dpi / 96, topLeft.y + (buttonClient.bottom - buttonClient.top)};
    FillRect(dc, &marker, GetSysColorBrush(COLOR_HIGHLIGHT));
    EndPaint(handle, &paint);
    return false;
}

void MainInstance::ActivatePane(Pane pane, const Components::UIComponent& component) {
    activeButton = paneButtons[pane]->GetHandle();
    // Runs over all the buttons, so the previously chosen one is reset without having to be
    // remembered.
    for (int other = 0; other < PaneCount; ++other)
        SendMessageW(paneButtons[other]->GetHandle(), BM_SETSTATE, other == pane ? 4 : 0, 0);
    PostPanePreset(pane);
    SelectComponent(component);
    // The chosen pane's mark shows now, not after the mode's first frame.
    UpdateWindow(window->GetHandle());
}

// This and the eight operations below each tie a pane to its component mode. SetMainWindowEvents
// binds them to the buttons, so a new pane needs an operation here and a row in its table.
void MainInstance::ActivateRestrictionPane() {
    ActivatePane(RestrictionsPane, Components::UIComponent(m_components[Components::RestrictionEditorMode]));
}
void MainInstance::ActivateLidarPane() {
    ActivatePane(AcquisitionsPane, Components::UIComponent(m_components[Components::LidarMode]));
}
void MainInstance::ActivateClearancePane() {
    ActivatePane(InterventionsPane, Components::UIComponent(m_components[Components::ClearanceEditorMode]));
}
void MainInstance::ActivateDtmEditorPane() {
    ActivatePane(TerrainPane, Components::UIComponent(m_components[Components::DtmEditorMode]));
}
void MainInstance::ActivateChmEditorPane() {
    ActivatePane(VegetationPane, Components::UIComponent(m_components[Components::ChmEditorMode]));
}
void MainInstance::ActivateSimulationPane() {
    ActivatePane(SimulationPane, Components::UIComponent(m_components[Components::SimulationMode]));
}
void MainInstance::ActivateViewerPane() {
    ActivatePane(ViewerPane, Components::UIComponent(m_components[Components::ViewerMode]));
}
void MainInstance::ActivatePlanningPane() {
    ActivatePane(PlannedPane, Components::UIComponent(m_components[Components::PrePlanningMode]));
}
void MainInstance::ActivatePostPlanningPane() {
    ActivatePane(ExecutedPane, Components::UIComponent(m_components[Components::PostPlanningMode]));
}

// Choosing the active component again changes nothing. The new component must not be null, as it
// is used unchecked; the previous one may be, as on the first selection.
void MainInstance::SelectComponent(const Components::UIComponent& component) {
    if (component.GetRaw() == activeComponent.GetRaw())
        return;
    const Components::UIComponent previous = activeComponent;
    const int dpi = window->GetDpi();
    RECT client{};
    GetClientRect(window->GetHandle(), &client);
    const RECT strip{0, static_cast<LONG>(ribbon->GetRibbonHeight()), MarkerWidth * dpi / 96,
                     static_cast<LONG>(client.bottom * dpi / 96)};
    // Marks the strip that holds the marker for repainting. TRUE requests erasing, which lets
    // Paint clear the old marker before it draws the new one.
    InvalidateRect(window->GetHandle(), &strip, TRUE);

    // The previous component was copied first, because it is still needed for deactivation and for
    // its view extent.
    activeComponent = component;
    if (previous)
        previous->Deactivate();
    component->Activate();
    RefreshContextTabs();
    (*componentHost)->Clear();
    (*componentHost)->AddLayout(component->GetWindow());
    UpdateLayout();

    // Only the map components have a canvas and a shape drawing; IUIComponent carries neither.
    auto* next = Components::AsMapUIComponentBaseImpl(component.GetRaw());
    auto* before = Components::AsMapUIComponentBaseImpl(previous.GetRaw());
    if (next == nullptr)
        return;
    // With synchronized views the new map takes over the extent of the one just left. If that
    // extent cannot be read, the new map keeps its own view; the start extent is not used instead.
    if (before != nullptr && synchronizeViews) {
        Components::impl::MapUIComponentBaseImpl::Box2 extent{};
        if (before->GetGeoreferencer()->GetViewExtent(extent))
            next->ZoomToExtent(extent);
    } else if (next->IsFirstActivationPending()) {
        const Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher =
            Platform::Threading::CreateThreadDispatcher();
        // The zoom to the start extent is posted instead of run here. Another pane may be chosen
        // before it runs, so it looks up the active component again and does nothing if that is
        // not a map.
        static_cast<void>(dispatcher->PostVoid([this] {
            // Only the map components have a canvas and a shape drawing; IUIComponent carries neither.
            if (auto* active = Components::AsMapUIComponentBaseImpl(activeComponent.GetRaw()))
                active->ZoomToExtent(m_context.startExtent);
        }));
    }
}

} // namespace Arb
