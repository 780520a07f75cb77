/*
 * Arranges the main window and connects its components to it. InitLayout stacks the navigation
 * column beside the work area, under a placeholder that keeps room for the ribbon;
 * InitComponentLayers hands the components' renderers to the layer loader and starts it;
 * SetUpdateEvents routes component events back into MainInstance. The buttons, labels, bars,
 * layouts and components are members that must already exist when these methods run, since they
 * are dereferenced directly.
 */
#include <Arb/MainInstance.h>
#include <Core/LogRecord.h>
#include <UI/Theme.h>

#include <exception>

namespace Arb {

namespace {

// The optional must hold a control: it is dereferenced without a test.
Core::Ptr<UI::IControl> ControlOf(const std::optional<UI::HwndControl>& control) {
    return Core::Ptr<UI::IControl>(control->GetPtr());
}

} // namespace

// Shape renderers are added for all ordered components before the support renderers of the listed
// modes, and the loader starts only when both sets are in.
void MainInstance::InitComponentLayers() {
    // All three bytes of each grey are equal, so the value reads the same in RGB and BGR order.
    const std::uint32_t background = UI::IsDarkMode() ? 0x101010 : 0xEFEFEF;
    statusBar.SetBackgroundColor(background);
    taskStatusBar.SetBackgroundColor(background);
    for (const Components::MapComponent& component : ComponentsInOrder())
        layerLoader->AddLayer(component->GetShapeRenderer());
    using namespace Components;
    for (WorkMode mode : {ViewerMode, LidarMode, RestrictionEditorMode, ClearanceEditorMode, DtmEditorMode,
                          ChmEditorMode, PrePlanningMode, PostPlanningMode, SimulationMode})
        layerLoader->AddLayer(m_components[mode]->GetSupportRenderer());
    layerLoader->Start();
}

// Only switches buttons off: with a database it leaves their state alone and does not enable them
// again.
void MainInstance::DisableDatabasePanes() {
    if (moduleInstance->GetDatabase())
        return;
    for (Pane pane : {RestrictionsPane, InterventionsPane, TerrainPane, VegetationPane, ExecutedPane})
        EnableWindow(paneButtons[pane]->GetHandle(), FALSE);
}

void MainInstance::InitLayout() {
    using UI::Scaled;
    // An empty layout that holds the ribbon's place at the top of rootLayout; the resize handler
    // and GetRibbonSpacerRule find the row again through this pointer.
    ribbonPlaceholder = Core::MakeObject<UI::impl::EmptyLayoutImpl>();
    ribbonPlaceholder->SetDpi(96);

    m_navigationColumn.emplace(UI::Vertical);
    auto& column = *m_navigationColumn;
    // The groups must be created before addGroup runs, because it dereferences them.
    for (auto& group : m_paneGroups) {
        group.emplace(UI::Vertical);
        (*group)->SetMargins(10, 1, 1, 2);
    }
    (*m_paneGroups[1])->SetMargins(10, 1, 1, 1);
    // Heights allow 45 units for each button: one button takes 45, three take 135 and four take
    // 180. A pane added to a group needs its height raised to match.
    auto addGroup = [&](int group, std::initializer_list<Pane> panes, int height) {
        for (Pane pane : panes)
            (*m_paneGroups[group])->AddControl(ControlOf(paneButtons[pane]));
        column->AddLayoutSized(*m_paneGroups[group], Scaled, height);
    };
    column->AddControlSized(ControlOf(sectionLabels[ProductLabel]), Scaled, 20);
    addGroup(0, {ViewerPane}, 45);
    column->AddControlSized(ControlOf(sectionLabels[LidarLabel]), Scaled, 20);
    addGroup(1, {AcquisitionsPane}, 45);
    column->AddControlSized(ControlOf(sectionLabels[VegetationEditingLabel]), Scaled, 20);
    addGroup(2, {TerrainPane, VegetationPane, InterventionsPane}, 135);
    column->AddControlSized(ControlOf(sectionLabels[PlanningLabel]), Scaled, 20);
    addGroup(3, {RestrictionsPane, PlannedPane, ExecutedPane, SimulationPane}, 180);
    // The fifth group stays empty and unplaced; the system label is not placed either.
    ShowWindow(sectionLabels[SystemLabel]->GetHandle(), SW_HIDE);

    // A missing user counts as role 0 and so gets the reduced navigation column.
    const int role = m_context.user.GetInterface() ? static_cast<int>(m_context.user->GetRole()) : 0;
    if (role == 0 || role == 1) {
        for (Label label : {LidarLabel, VegetationEditingLabel, PlanningLabel})
            ShowWindow(sectionLabels[label]->GetHandle(), SW_HIDE);
        // Starts at 1 so that group 0, with the viewer button, stays visible for these roles.
        for (int group = 1; group < 5; ++group)
            (*m_paneGroups[group])->SetVisible(false);
    }

    (*workAreaLayout)->SetMargins(5, 0, 0, 0);
    (*workAreaLayout)->AddLayout(*componentHost);
    (*workAreaLayout)->AddControlSized((*taskManager).GetPtr(), Scaled, 30);
    (*workAreaLayout)->AddControlSized(Core::Ptr<UI::IControl>(taskStatusBar.GetControl()), Scaled, 35);

    (*bodyLayout)->AddLayoutSized(column, Scaled, 200);
    (*bodyLayout)->AddLayout(*workAreaLayout);

    (*rootLayout)->AddLayoutSized(ribbonPlaceholder, UI::Pixels, ribbon->GetRibbonHeight());
    (*rootLayout)->AddLayout(*bodyLayout);
    (*rootLayout)->AddControlSized(Core::Ptr<UI::IControl>(statusBar.GetControl()), Scaled, 35);

    // The ribbon reports its height in pixels, so the row's rule is replaced in pixels too;
    // UpdateLayout comes after it so that the new height is used.
    ribbon->SetOnRibbonResized([this] {
        (*rootLayout)->SetLayoutSize(ribbonPlaceholder.GetRaw(), UI::Pixels, ribbon->GetRibbonHeight());
        UpdateLayout();
    });
}

// Gives a default rule when the placeholder is not in rootLayout, as before InitLayout has added
// it.
UI::SizeRule MainInstance::GetRibbonSpacerRule() const {
    const int index = (*rootLayout)->IndexOfLayout(ribbonPlaceholder.GetRaw());
    return index < 0 ? UI::SizeRule{} : (*rootLayout)->GetRule(static_cast<std::size_t>(index));
}

// The callbacks capture this as a plain pointer, so the components must not raise these events
// after the MainInstance is gone.
void MainInstance::SetUpdateEvents() {
    using namespace Components;
    for (WorkMode mode : {ViewerMode, PrePlanningMode, PostPlanningMode, LidarMode})
        m_components[mode]->SetLayoutUpdateCallback([this] { UpdateLayout(); });
    for (WorkMode mode : {RestrictionEditorMode, LidarMode, SimulationMode, ClearanceEditorMode, DtmEditorMode,
                          ChmEditorMode, PrePlanningMode, PostPlanningMode})
        m_components[mode]->SetRemoteCommandCallback(
            [this](const std::vector<Tarsel::CommandItem>& commands) { return RunRemoteCommands(commands); });
    // The year is passed on as text for both layers, for example 2023 as "2023".
    m_components[LidarMode]->SetProductYearCallback([this](int year) {
        SetWmsTime({"lidar", "vegetation"}, std::to_string(year));
    });
    m_components[ViewerMode]->SetOpenViewer3DAtPixelCallback(
        [this](Geometry::Point2<int> pixel) { OpenViewer3DAtPixel(pixel); });
    m_components[PrePlanningMode]->SetOpenViewer3DForAreaCallback(
        [this](const Box2& box) { OpenViewer3DForArea(box); });
    // Every view change loads the parcels in view (an error is logged, never thrown into the
    // canvas's event).
    for (const MapComponent& component : ComponentsInOrder())
        if (component)
            component->SetViewChangedCallback([this] {
                // The load works on activeComponent, whichever component's view has changed.
                try {
                    LoadVisibleSourceShapes();
                } catch (const std::exception& error) {
                    Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                                "Arb::MainInstance::LoadVisibleSourceShapes",
                                                "Arborist/MainWindow/MainWindowLayout", __LINE__, "%s", error.what());
                }
            });
}

} // namespace Arb
