/*
 * Builds and runs the pre-planning panel: its buttons and layer list, the layout, the ribbon
 * commands and the rules for when a button can be used. The constructor creates the windows and
 * empties the planning folder; the layout and control initialisers then work on those windows and
 * need them to exist. Button clicks arrive as WM_COMMAND at the parent window, where handlers
 * match the control id and start the action. The handler numbers are collected in
 * m_commandHandlers so that the destructor can remove them. The enabled state follows the states
 * of the spans selected in the list, read through SelectedSpanRows.
 */
#include <Arb/Components/PrePlanningComponent.h>

#include <Outside/Gdi/Utf16.h>
#include <Outside/User/User.h>
#include <Platform/Logger.h>
#include <Tarsel/Keys.h>
#include <Tarsel/Modules/DataSources/DataSource.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageBackend.h>

#include <system_error>
#include <utility>

namespace Arb::Components::impl {

namespace {

constexpr const char* SourceFile = "Components/PrePlanningComponent";
constexpr int PushButton = 12;
constexpr DWORD CenteredText = 0x00000300; // BS_CENTER

Core::Ptr<UI::impl::HwndControlImpl> MakeButton(HWND parent, const char* text, int id, DWORD style = 0) {
    return UI::HwndControl(PushButton, parent, Outside::ToUtf16(text), id, style).GetPtr();
}

// A button that was not created is skipped, so callers need no check of their own.
void Enable(const Core::Ptr<UI::impl::HwndControlImpl>& button, bool enabled) {
    if (button)
        EnableWindow(button->GetHandle(), enabled ? TRUE : FALSE);
}

} // namespace

// The order matters. The windows come first, because the texts, tool tips and states further down
// are set on them. The checks on the restriction metadata and the planning folder throw, so the
// component does not come into being without them.
PrePlanningComponentImpl::PrePlanningComponentImpl(const ComponentArguments& arguments, bool manageActivitiesWithMx)
    : PlanningComponentBaseImpl(arguments), ManageActivitiesWithMx(manageActivitiesWithMx) {
    const UI::Control parent = GetParentControl();
    HWND parentWindow = parent.GetHandle();
    // Down to the window class: IControl has no control ids or child creation, which the parent's class
    // keeps.
    auto* base = UI::AsBasicControlImpl(GetParentControl().Get());
    // The cast gives null for a parent of another class. Stopping here keeps the calls to
    // NextControlId below from running on a null pointer.
    if (base == nullptr)
        Core::detail::ThrowNull(Core::TypeName<UI::impl::BasicControlImpl>());
    LayersLabel = UI::CreateStatic("", parent, SS_CENTER, false).GetPtr();
    // Each button takes a fresh control id. The command handlers later read it back with
    // GetDlgCtrlID and compare it with the id in WM_COMMAND, so two controls under this parent
    // must not share one.
    SpanRiskDetailsButton = MakeButton(parentWindow, "📆📈", base->NextControlId());
    HighVegetationDetailsButton = MakeButton(parentWindow, "🌳📊", base->NextControlId());
    MidVegetationDetailsButton = MakeButton(parentWindow, "🌾📊", base->NextControlId());
    RestrictionDetailsButton = MakeButton(parentWindow, "⛔📊", base->NextControlId());
    RefreshSelectionButton = MakeButton(parentWindow, "↺", base->NextControlId());
    MoveToUncheckedButton = MakeButton(parentWindow, "🆕🠈", base->NextControlId());
    MoveToNotAtRiskButton = MakeButton(parentWindow, "🠊🆗", base->NextControlId());
    MoveToCheckedButton = MakeButton(parentWindow, "🠊📝", base->NextControlId());
    MoveToCancelledButton = MakeButton(parentWindow, "🠊❎", base->NextControlId());
    MoveToDoneButton = MakeButton(parentWindow, "🠊✅", base->NextControlId());
    AddOwnershipProblemButton = MakeButton(parentWindow, "☑📖", base->NextControlId());
    RemoveOwnershipProblemButton = MakeButton(parentWindow, "☐📖", base->NextControlId());
    NewWorkOrdersButton = MakeButton(parentWindow, "+📋", base->NextControlId());
    LayerList = Core::MakeObject<UI::impl::ListViewImpl>();
    // Created with no position or size; OnInitializeLayout places it in the layer column.
    LayerList->Create(base->NextControlId(), base, WS_TABSTOP | LVS_SHOWSELALWAYS | LVS_REPORT, 0, 0, 0, 0);
    FindingsBySpan.clear();
    EditRestrictionsButton =
        MakeButton(parentWindow, "Uredi omejitev", base->NextControlId(), WS_TABSTOP | CenteredText);

    // The restriction layers' description must exist: without it nothing here can be edited.
    Tarsel::Modules::DataSources::Internal::GetInternalDataSourceMetadata(
        GetModuleInstance().GetPtr().GetRaw(), Tarsel::Modules::DataSources::InternalLayerType::Restrictions);

    // A power line's package lasts one run: the folder starts empty.
    // Checked and removed without the trailing separator, which would follow a link.
    const std::filesystem::path folder = GetPlanningFolder().parent_path();
    std::error_code error;
    // With an error code a folder that does not exist yet is no exception: the status then is not
    // a link, and remove_all below finds nothing to remove and reports no error.
    const auto status = std::filesystem::symlink_status(folder, error);
    if (std::filesystem::is_symlink(status))
        throw std::runtime_error("The planning folder " + folder.string() + " is a link; it is left alone");
    // Removes the folder itself along with its contents, which is why it is created again
    // afterwards. The call also overwrites the error left by the status query, so the check below
    // sees only its own result.
    std::filesystem::remove_all(folder, error);
    if (error)
        throw std::runtime_error("The planning folder " + folder.string() +
                                 " could not be emptied: " + error.message());
    std::filesystem::create_directories(folder);
    // Replace sets exactly the owner's rights instead of adding them to those the new folder was
    // given.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);

    // The package's layers are written back into it by their file name.
    ZR::Spatial::Shape::Backends::RegisterGeopackageIO();

    Enable(EditRestrictionsButton, false);
    // The program's icon (resource 104) when the program carries its resources.
    if (HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(104)))
        SendMessageW(EditRestrictionsButton->GetHandle(), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    LayersLabel->SetText(u"Sloji");

    // The table holds the addresses of the members, so the buttons must have been created before
    // the loop below reads through them.
    const std::pair<const Core::Ptr<UI::impl::HwndControlImpl>*, const char*> tips[] = {
        {&SpanRiskDetailsButton, "Podrobnosti ogroženosti na izbrani razpetini"},
        {&HighVegetationDetailsButton, "Podrobnosti ogroženosti visoke vegetacije"},
        {&MidVegetationDetailsButton, "Podrobnosti ogroženosti srednje vegetacije"},
        {&RestrictionDetailsButton, "Podrobnosti omejitev"},
        {&RefreshSelectionButton, "Osveži izbor"},
        {&MoveToUncheckedButton, "Premakni pod nepregledane razpetine"},
        {&MoveToNotAtRiskButton, "Premakni pod neogrožene razpetine"},
        {&MoveToCheckedButton, "Premakni pod načrtovane posege"},
        {&MoveToCancelledButton, "Premakni pod preklicane posege"},
        {&MoveToDoneButton, "Premakni pod končane posege"},
        {&AddOwnershipProblemButton, "Dodaj omejitev za reševanje lastniške problematike"},
        {&RemoveOwnershipProblemButton, "Odstrani omejitev za reševanje lastniške problematike"},
        {&NewWorkOrdersButton, "Vstavi nove delovne naloge za izbrane razpetine"},
    };
    for (const auto& [button, text] : tips)
        AddToolTip(UI::HwndControl(*button), text);
    // Every span button starts disabled; the three Update...Buttons methods enable those among
    // them that depend on the selected rows.
    for (const auto& button : SpanButtons())
        Enable(button, false);
    // The two buttons exist in both modes but are hidden in this one. The same flag keeps them out
    // of the layout, the command handlers and UpdateSpanStateButtons, so a change to one of these
    // places concerns the others as well.
    if (ManageActivitiesWithMx)
        for (const auto& button : {MoveToCancelledButton, MoveToDoneButton})
            ShowWindow(button->GetHandle(), SW_HIDE);
}

// The handlers go first, because their callbacks capture this component and must not run once it
// is being taken apart. The windows are then destroyed in the reverse order of their creation. A
// parent of another class is passed over here, whereas ParentBase would throw, which a destructor
// must not do.
PrePlanningComponentImpl::~PrePlanningComponentImpl() {
    // Down to the window class: IControl has no message handlers; they live on the class.
    if (UI::impl::ControlBaseImpl* parent = UI::AsControlBaseImpl(GetParentControl().Get()))
        for (const std::uint64_t handler : m_commandHandlers)
            parent->RemoveMessageHandler(WM_COMMAND, handler);
    if (LayerList)
        LayerList->ClearEvents();
    // Windows destroys child windows together with their parent, so the handle may already be
    // gone; IsWindow keeps it from being destroyed twice.
    if (EditRestrictionsButton && IsWindow(EditRestrictionsButton->GetHandle()))
        DestroyWindow(EditRestrictionsButton->GetHandle());
    FindingsBySpan.clear();
    if (LayerList && IsWindow(LayerList->GetHandle()))
        DestroyWindow(LayerList->GetHandle());
    // SpanButtons lists the buttons in the order of their creation, so walking it backwards gives
    // the reverse.
    auto buttons = SpanButtons();
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
        if (*it && IsWindow((*it)->GetHandle()))
            DestroyWindow((*it)->GetHandle());
    if (LayersLabel && IsWindow(LayersLabel->GetHandle()))
        DestroyWindow(LayersLabel->GetHandle());
}

// The constructor uses this list to disable the buttons and the destructor to destroy them. A new
// span button has to be added here, at its place in the creation order, to be covered by both.
std::vector<Core::Ptr<UI::impl::HwndControlImpl>> PrePlanningComponentImpl::SpanButtons() const {
    return {SpanRiskDetailsButton,    HighVegetationDetailsButton, MidVegetationDetailsButton,
            RestrictionDetailsButton, RefreshSelectionButton,      MoveToUncheckedButton,
            MoveToNotAtRiskButton,    MoveToCheckedButton,         MoveToCancelledButton,
            MoveToDoneButton,         AddOwnershipProblemButton,   RemoveOwnershipProblemButton,
            NewWorkOrdersButton};
}

// For code that cannot go on without the parent: it throws instead of returning null, so the
// callers use the result unchecked.
UI::impl::ControlBaseImpl* PrePlanningComponentImpl::ParentBase() const {
    // Down to the window class: IControl has no message handlers; they live on the class.
    auto* parent = UI::AsControlBaseImpl(GetParentControl().Get());
    if (parent == nullptr)
        Core::detail::ThrowNull(Core::TypeName<UI::impl::ControlBaseImpl>());
    return parent;
}

// Returns the folder that the constructor empties, so the path is checked by name before it is
// handed out. "C:/App/Temp/" gives "C:/App/Temp/planning/" and passes. "C:/App/Temp" without the
// last separator gives "C:/App/Tempplanning/" and is refused, because the text is simply appended.
std::filesystem::path PrePlanningComponentImpl::GetPlanningFolder() {
    const std::string temporary = GetModuleInstance()->GetTempPath();
    // Normalising resolves ".." in the text alone, without looking at the disk, and has to come
    // before the name checks. "C:/App/Temp/../" becomes "C:/App/planning/", whose parent is no
    // longer Temp, and is refused.
    const std::filesystem::path folder = std::filesystem::path(temporary + "planning/").lexically_normal();
    // Only ".../Temp/planning" is ever emptied, whatever the temporary folder says.
    const std::filesystem::path parent = folder.parent_path();
    if (temporary.empty() || folder.filename() != "" || parent.filename() != "planning" ||
        parent.parent_path().filename() != "Temp")
        throw std::runtime_error("The temporary folder \"" + temporary + "\" is not a program's Temp folder");
    return folder;
}

// ---- layout and activation

void PrePlanningComponentImpl::OnInitializeLayout(UI::StackLayout panel) {
    // The two kinds of size: Fixed goes with whole sizes such as 30, Fraction with shares such as
    // 0.3. The numbers are passed on to the layout classes as they are.
    constexpr int Fixed = 3, Fraction = 2;
    const auto fixed = [&](UI::StackLayout& layout, const Core::Ptr<UI::impl::HwndControlImpl>& control, int size) {
        layout->AddControlSized(control, Fixed, size);
    };

    // Two areas are stacked in the panel. The upper one holds the risk view and the layer list,
    // the lower one the canvas, the combo boxes and the power line and span lists. Inner layouts
    // are filled first and then added to the outer ones.
    UI::StackLayout riskColumn(UI::Vertical);
    riskColumn->AddControl(RiskShapeView.GetPtr());
    fixed(riskColumn, EditRestrictionsButton, 30);
    UI::StackLayout layerColumn(UI::Vertical);
    fixed(layerColumn, LayersLabel, 20);
    layerColumn->AddControl(LayerList);
    PowerlineLayout->SetMargins(3, 3, 3, 3);
    PowerlineLayout->AddLayout(riskColumn);
    PowerlineLayout->AddLayoutSized(Core::MakeObject<UI::impl::EmptyLayoutImpl>(), Fixed, 23);
    PowerlineLayout->AddLayoutSized(layerColumn, Fraction, 0.3);
    panel->AddLayoutSized(PowerlineLayout, Fixed, 300);

    UI::StackLayout comboRow(UI::Horizontal);
    comboRow->SetMargins(3, 0, 3, 0);
    fixed(comboRow, CenterCombo, 200);
    fixed(comboRow, YearCombo, 200);
    comboRow->AddControl(StatusLabel);

    UI::StackLayout powerlineColumn(UI::Vertical);
    fixed(powerlineColumn, PowerlinesLabel, 20);
    fixed(powerlineColumn, PowerlineFilterEdit, 25);
    powerlineColumn->AddControl(PowerlineList);

    UI::StackLayout buttonRow(UI::Horizontal);
    buttonRow->SetMargins(0, 0, 3, 0);
    for (const auto& button : {SpanRiskDetailsButton, HighVegetationDetailsButton, MidVegetationDetailsButton,
                               RestrictionDetailsButton, RefreshSelectionButton})
        fixed(buttonRow, button, 46);
    buttonRow->AddControl(SpanFilterEdit);

    UI::StackLayout buttonColumn(UI::Vertical);
    fixed(buttonColumn, AddOwnershipProblemButton, 23);
    fixed(buttonColumn, RemoveOwnershipProblemButton, 23);
    // An empty layout serves as a gap, here between the ownership buttons and those that change
    // the state.
    buttonColumn->AddLayoutSized(Core::MakeObject<UI::impl::EmptyLayoutImpl>(), Fixed, 10);
    fixed(buttonColumn, MoveToCheckedButton, 23);
    fixed(buttonColumn, MoveToNotAtRiskButton, 23);
    fixed(buttonColumn, MoveToUncheckedButton, 23);
    // Hidden ones take no space; kept out of the stack, showing the panel never shows them.
    if (!ManageActivitiesWithMx) {
        fixed(buttonColumn, MoveToCancelledButton, 23);
        fixed(buttonColumn, MoveToDoneButton, 23);
    }
    buttonColumn->AddLayoutSized(Core::MakeObject<UI::impl::EmptyLayoutImpl>(), Fixed, 10);
    fixed(buttonColumn, NewWorkOrdersButton, 23);

    UI::StackLayout spanArea(UI::Horizontal);
    spanArea->SetMargins(0, 3, 3, 0);
    spanArea->AddLayoutSized(buttonColumn, Fixed, 46);
    spanArea->AddControl(SpanList);

    UI::StackLayout spanColumn(UI::Vertical);
    fixed(spanColumn, SpansLabel, 20);
    spanColumn->AddLayoutSized(buttonRow, Fixed, 25);
    spanColumn->AddLayout(spanArea);

    UI::StackLayout listRow(UI::Horizontal);
    listRow->SetMargins(3, 3, 3, 3);
    listRow->AddLayoutSized(powerlineColumn, Fraction, 0.3);
    listRow->AddLayout(spanColumn);

    SpanLayout->AddControl(GetCanvasControl());
    SpanLayout->AddLayoutSized(comboRow, Fixed, 23);
    SpanLayout->AddLayoutSized(listRow, Fraction, 0.3);
    panel->AddLayout(SpanLayout);
}

void PrePlanningComponentImpl::OnActivate() {
    GetRibbonFramework()->InvalidateProperties(PrePlanningCommands::TabGroup);
    // Empties the list when there are no spans, so it does not show rows from an earlier
    // selection.
    if (!SelectedPowerlineSpans || SelectedPowerlineSpans->GetShapeObjectCount() == 0)
        SpanList->SetItemCount(0);
    const auto drawing = GetShapeDrawing();
    std::uint64_t selected = 0;
    // Layers that do not offer IShapeLayer3 cannot report a selection and are left out of the sum.
    for (std::int32_t i = 0; i < drawing->GetLayerCount(); ++i)
        if (auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer3*>(drawing->GetLayerAt(i).GetRaw()))
            selected += layer->CountSelectedShapeObjects();
    // The risk view keeps its content only if there is a span layer and at least one object is
    // selected in the drawing.
    if (!SpanLayer || selected == 0)
        RiskShapeView.Clear();
}

void PrePlanningComponentImpl::OnDeactivate() {
    GetRibbonFramework()->InvalidateProperties(PrePlanningCommands::TabGroup);
}

// Escape drops the span selection and the drawing's selection before it calls OnSelectionChanged,
// so that method already finds both cleared. The layers are updated last, when the new state is
// complete.
void PrePlanningComponentImpl::OnInitializeShortcuts(CommandShortcuts* shortcuts) {
    shortcuts->AddShortcut(VK_ESCAPE, {}, "ESC", "", Guard([this] {
                               if (SelectedPowerlineSpans)
                                   SelectedPowerlineSpans->DeselectAllShapeObjects();
                               GetShapeDrawing()->ClearSelection(true);
                               OnSelectionChanged();
                               GetShapeDrawing()->UpdateAllLayers();
                           }));
}

// The callbacks capture this component, so they may run only while it lives.
void PrePlanningComponentImpl::OnSetPlanningRibbonExecuteEvents(UI::RibbonFramework ribbon) {
    ribbon->SetOnCommandExecute(PrePlanningCommands::TransferFindings, Guard([this] { OnTransferFindings(); }));
    ribbon->SetOnCommandExecute(PrePlanningCommands::Activities, Guard([this] { ShowActivities(); }));
    ribbon->SetOnCommandExecute(PrePlanningCommands::GrowthPrediction, Guard([this] { OnGrowthPrediction(); }));
    ribbon->SetOnCommandExecute(PrePlanningCommands::RiskAssessment, Guard([this] { OnRiskAssessment(); }));
    ribbon->SetOnCommandExecute(PrePlanningCommands::RefreshData, Guard([this] { RefreshPowerlineData(); }));
    ribbon->SetOnCommandExecute(PrePlanningCommands::Visualization, Guard([this] { OnVisualizeSpans3D(); }));
}

void PrePlanningComponentImpl::OnSetPlanningRibbonUpdateEvents(UI::RibbonFramework ribbon) {
    // There is nothing to set here; the cast only marks the parameter as used.
    static_cast<void>(ribbon);
}

// ---- controls

void PrePlanningComponentImpl::OnInitializePlanningControls() {
    const int id = GetDlgCtrlID(EditRestrictionsButton->GetHandle());
    m_commandHandlers.push_back(
        ParentBase()->AddMessageHandler(WM_COMMAND, Guard([this, id](HWND, WPARAM wParam, LPARAM, LRESULT&) {
                                            // The low word of wParam is the control id and the
                                            // high word the notification code. Other commands
                                            // return false, while a handled click returns true.
                                            if (LOWORD(wParam) != id || HIWORD(wParam) != BN_CLICKED)
                                                return false;
                                            OnEditRestrictions();
                                            return true;
                                        })));
    InitializeLayerControls();
}

// Pairs each button with its action in one table and then registers a handler for each pair, so a
// new button needs only one more entry. The list itself is set up first.
void PrePlanningComponentImpl::InitializeSpanControls() {
    InitializeSpanListControls();

    // Wraps an action so that the selection is checked at the moment of the click, not when the
    // handler is registered. Without a selected row the user gets a message and the action does
    // not run.
    const auto needsSelection = [this](std::function<void()> action) {
        return [this, action = std::move(action)] {
            if (SpanList->GetSelectedCount() == 0) {
                ShowMessage("Izbrana ni nobena razpetina", "Napaka", MB_OK | MB_ICONERROR, true);
                return;
            }
            action();
        };
    };
    std::vector<std::pair<Core::Ptr<UI::impl::HwndControlImpl>, std::function<void()>>> actions = {
        {SpanRiskDetailsButton, [this] { ShowSpanDetails(0, {}); }},
        {HighVegetationDetailsButton, [this] { ShowSpanDetails(1, {}); }},
        {MidVegetationDetailsButton, [this] { ShowSpanDetails(2, {}); }},
        {RestrictionDetailsButton, [this] { ShowSpanDetails(3, {}); }},
        {RefreshSelectionButton,
         [this] {
             SelectRiskObjectsNearSpans();
             UpdateFocusOverlay();
         }},
        {MoveToNotAtRiskButton, [this] { SetSpanState({Tarsel::Keys::Unchecked()}, Tarsel::Keys::NotAtRisk()); }},
        {MoveToCheckedButton, [this] { SetSpanState({Tarsel::Keys::Unchecked()}, Tarsel::Keys::Checked()); }},
        {MoveToUncheckedButton,
         [this] {
             // The states in braces match those for which UpdateSpanStateButtons enables the
             // button, here and for the other moves. Both places have to change together.
             SetSpanState({Tarsel::Keys::NotAtRisk(), Tarsel::Keys::Checked()}, Tarsel::Keys::Unchecked());
         }},
    };
    if (!ManageActivitiesWithMx) {
        actions.emplace_back(MoveToCancelledButton,
                             [this] { SetSpanState({Tarsel::Keys::InMaximo()}, Tarsel::Keys::Cancelled()); });
        actions.emplace_back(MoveToDoneButton,
                             [this] { SetSpanState({Tarsel::Keys::InMaximo()}, Tarsel::Keys::Done()); });
    }
    actions.emplace_back(AddOwnershipProblemButton, needsSelection([this] { SetSolveOwnership(true); }));
    actions.emplace_back(RemoveOwnershipProblemButton, needsSelection([this] { SetSolveOwnership(false); }));
    actions.emplace_back(NewWorkOrdersButton, needsSelection([this] { OnNewTrackedFindings(); }));

    // The binding is not const, so each action is really moved into its handler; the table is
    // spent after the loop.
    for (auto& [button, action] : actions) {
        const int id = GetDlgCtrlID(button->GetHandle());
        m_commandHandlers.push_back(ParentBase()->AddMessageHandler(
            WM_COMMAND, Guard([id, action = std::move(action)](HWND, WPARAM wParam, LPARAM, LRESULT&) {
                if (LOWORD(wParam) != id || HIWORD(wParam) != BN_CLICKED)
                    return false;
                action();
                return true;
            })));
    }
}

// ---- messages and the status item

int PrePlanningComponentImpl::ShowMessage(const std::string& text, const std::string& caption, unsigned type,
                                          bool owned) {
    // A box with an owner blocks that window until it is closed; without one the parent stays
    // usable.
    HWND owner = owned ? GetParentControl().GetHandle() : nullptr;
    // When ShowMessageBox is set it replaces the system's box, and its result is returned to the
    // caller as if it came from MessageBoxW.
    if (ShowMessageBox)
        return ShowMessageBox(owner, text, caption, type);
    return MessageBoxW(owner, Outside::ToUtf16(text).c_str(), Outside::ToUtf16(caption).c_str(), type);
}

// ---- button states over the selected rows

void PrePlanningComponentImpl::UpdateSpanStateButtons() {
    // One matching row is enough for a flag. With one Unchecked and one InMaximo span selected,
    // both moves out of Unchecked are enabled, and so are cancel and done where those exist. With
    // nothing selected all flags stay false and the buttons are disabled.
    bool unchecked = false, reviewed = false, ordered = false;
    for (const ObjectPtr& span : SelectedSpanRows()) {
        const std::string state = TextAttribute(*span, Tarsel::Keys::State());
        unchecked = unchecked || state == Tarsel::Keys::Unchecked();
        reviewed = reviewed || state == Tarsel::Keys::NotAtRisk() || state == Tarsel::Keys::Checked();
        ordered = ordered || state == Tarsel::Keys::InMaximo();
    }
    // Spans built from the network layers are read-only: nothing moves them.
    if (!SelectedPowerlineSpans || SelectedPowerlineSpans->IsReadOnly())
        unchecked = reviewed = ordered = false;
    Enable(MoveToCheckedButton, unchecked);
    Enable(MoveToNotAtRiskButton, unchecked);
    Enable(MoveToUncheckedButton, reviewed);
    if (!ManageActivitiesWithMx) {
        Enable(MoveToCancelledButton, ordered);
        Enable(MoveToDoneButton, ordered);
    }
}

// Spans that are cancelled, done, in Maximo or not at risk have no say. Among the rest, one span
// without the ownership flag enables adding and one with it enables removing, so a mixed selection
// enables both buttons.
void PrePlanningComponentImpl::UpdateSolveOwnershipButtons() {
    bool canAdd = false, canRemove = false;
    for (const ObjectPtr& span : SelectedSpanRows()) {
        const std::string state = TextAttribute(*span, Tarsel::Keys::State());
        if (state == Tarsel::Keys::Cancelled() || state == Tarsel::Keys::Done() || state == Tarsel::Keys::InMaximo() ||
            state == Tarsel::Keys::NotAtRisk())
            continue;
        const bool solving = BoolAttribute(*span, Tarsel::Keys::SolveOwnership());
        canAdd = canAdd || !solving;
        canRemove = canRemove || solving;
    }
    Enable(AddOwnershipProblemButton, canAdd);
    Enable(RemoveOwnershipProblemButton, canRemove);
}

// Works by exclusion: one selected span whose state is none of the four named here, such as
// InMaximo or Done, enables the button. A state added later would therefore count as ordered
// unless it is listed.
void PrePlanningComponentImpl::UpdateNewWorkOrdersButton() {
    bool ordered = false;
    for (const ObjectPtr& span : SelectedSpanRows()) {
        const std::string state = TextAttribute(*span, Tarsel::Keys::State());
        ordered = ordered || !(state == Tarsel::Keys::Cancelled() || state == Tarsel::Keys::NotAtRisk() ||
                               state == Tarsel::Keys::Checked() || state == Tarsel::Keys::Unchecked());
    }
    Enable(NewWorkOrdersButton, ordered);
}

// Turns the selected row numbers into span objects. Numbers outside SpanRows are dropped: with
// three spans and the rows 1 and 5 selected, only the span at index 1 is returned. An empty result
// is normal and leaves the buttons that depend on it disabled.
PlanningComponentBaseImpl::Objects PrePlanningComponentImpl::SelectedSpanRows() {
    Objects spans;
    for (const int row : SpanList->GetSelectedItems())
        if (row >= 0 && static_cast<std::size_t>(row) < SpanRows.size())
            spans.push_back(SpanRows[static_cast<std::size_t>(row)]);
    return spans;
}

} // namespace Arb::Components::impl
