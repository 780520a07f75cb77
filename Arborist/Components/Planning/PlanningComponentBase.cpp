/*
 * Builds the combos, filter boxes, two lists and shape view that the planning work modes share,
 * and keeps them in step with the loaded network. SetLayers takes the three layers, groups the
 * power lines by centre, fills the combos and ends in SelectInfrastructureCenter, the same path a
 * pick in the combo takes. That method drops the selected power line and refills both lists. The
 * span list shows the SpanRows vector by row index, so the vector and the list's item count have
 * to change together. OnInitializeControls attaches the handlers that point back to the component,
 * and the destructor detaches them before the windows go.
 */
#include <Arb/Components/PlanningComponentBase.h>

#include <Arb/Components/PlanningActivities.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IDateTime.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/User/User.h>
#include <Outside/User/WindowText.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/Keys.h>
#include <UI/Theme.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

namespace Arb::Components::impl {

namespace {

// Null means that the year comes from the system date. Atomic, because it is a process-wide
// pointer that may be swapped while another thread reads it.
std::atomic<PlanningYearSource> g_yearSource{nullptr};

// Falls back to 96, the Windows DPI at 100 % scaling, when there is no parent or it reports no
// usable value.
int ParentDpi(const UI::Control& parent) {
    const int dpi = parent ? parent->GetDpi() : 0;
    return dpi > 0 ? dpi : 96;
}

// The window text of a control as UTF-8.
std::string WindowText(HWND window) { return Outside::ToUtf8(Outside::WindowText(window)); }

// The x of the vertex mean of a centre's first ring without its closing vertex; not a
// number when the ring has no vertex left.
double WestToEastKey(const MapUIComponentBaseImpl::ShapeObject& center) {
    if (center.CountParts() == 0)
        return std::numeric_limits<double>::quiet_NaN();
    const auto* points = center.GetPartPointsConst(0);
    const std::uint64_t count = points == nullptr ? 0 : center.CountPartPoints(0);
    // One point is only the closing vertex, which would leave a division by zero below; with no
    // points, the unsigned count - 1 would wrap round.
    if (count < 2)
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;
    // The last point repeats the first and would pull the mean towards it. A ring with x values 0,
    // 4, 4, 0, 0 gives 8 / 4 = 2; with the closing vertex it would be 8 / 5 = 1.6.
    for (std::uint64_t i = 0; i + 1 < count; ++i)
        sum += points[i].x;
    return sum / static_cast<double>(count - 1);
}

} // namespace

// Hands back the source that was set before, so a caller can put it back afterwards; null returns
// to the system date.
PlanningYearSource SetPlanningYearSource(PlanningYearSource source) noexcept { return g_yearSource.exchange(source); }

std::int32_t CurrentPlanningYear() {
    // Loaded once into a local, so the pointer that was tested is the one called even if another
    // thread swaps the source in between.
    if (const PlanningYearSource source = g_yearSource.load())
        return source();
    Data::Interfaces::IDateTime* now = nullptr;
    if (!Data_CreateCurrentDateTime(&now) || now == nullptr)
        throw std::runtime_error("The current date could not be read");
    // Adopt takes over the reference that the create call handed out, so it is released on return
    // and also when GetYear throws.
    const Core::Ptr<Data::Interfaces::IDateTime> held = Core::Ptr<Data::Interfaces::IDateTime>::Adopt(now);
    return held->GetYear();
}

// ---- the risk shape view's handler

void PlanningRiskShapeViewHandler::Redraw() {
    // The handler's redraws run one at a time under this lock.
    std::lock_guard lock(m_mutex);
    m_component->GetShapeDrawing()->UpdateAllLayers();
}

// While m_riskViewFilling is set, events of the view are not taken as picks by the user; without
// this test, filling the view could clear the selection on the map.
void PlanningRiskShapeViewHandler::OnSelectionCleared(Control*) {
    if (m_component->m_riskViewFilling)
        return;
    m_component->RunGuarded([this] { m_component->ClearAllSelections(); });
}

// The only selection event that also reaches the component's selection logic. The redraw comes
// first, and both run in one guarded call, so a failing redraw also skips OnShapeSelectionChanged.
void PlanningRiskShapeViewHandler::OnShapeSelected(Control*, Shape*, Zoom) {
    if (m_component->m_riskViewFilling)
        return;
    m_component->RunGuarded([this] {
        Redraw();
        m_component->OnShapeSelectionChanged();
    });
}

// Picking a layer, a part or a point only redraws the map; the component's selection stays as it
// is.
void PlanningRiskShapeViewHandler::OnLayerSelected(Control*, Layer*, Zoom) {
    m_component->RunGuarded([this] { Redraw(); });
}

void PlanningRiskShapeViewHandler::OnPartSelected(Control*, Shape*, std::int32_t, Zoom) {
    m_component->RunGuarded([this] { Redraw(); });
}

void PlanningRiskShapeViewHandler::OnPointSelected(Control*, Shape*, std::int32_t, std::int32_t, Zoom) {
    m_component->RunGuarded([this] { Redraw(); });
}

// ---- construction

PlanningComponentBaseImpl::PlanningComponentBaseImpl(const ComponentArguments& arguments)
    : MapUIComponentBaseImpl(arguments), RiskShapeView("sl") {
    const UI::Control parent = GetParentControl();
    UI::IFont* font = nullptr;
    // On success the component takes over the font's reference. After a failure a font that was
    // handed out all the same is released, and ControlFont stays empty.
    if (UI::CreateDefaultFont(ParentDpi(parent), &font))
        ControlFont = Core::Ptr<UI::IFont>::Adopt(font);
    else if (font != nullptr)
        font->Release();

    // The combos, edits and lists take their ids from the parent, whose WM_COMMAND messages are
    // later told apart by them. The three labels get none.
    const auto nextId = [this] { return Parent()->NextControlId(); };
    StatusLabel = UI::CreateStatic("", parent, 0, false).GetPtr();
    PowerlinesLabel = UI::CreateStatic("", parent, SS_CENTER, false).GetPtr();
    SpansLabel = UI::CreateStatic("", parent, SS_CENTER, false).GetPtr();
    CenterCombo = UI::CreateComboBox({}, 2, parent, nextId(), ControlFont.GetRaw()).GetPtr();
    YearCombo = UI::CreateComboBox({}, 2, parent, nextId(), ControlFont.GetRaw()).GetPtr();
    PowerlineFilterEdit = UI::CreateEdit("", false, parent, nextId()).GetPtr();
    SpanFilterEdit = UI::CreateEdit("", false, parent, nextId()).GetPtr();
    // LVS_SHOWSELALWAYS keeps the selected row visible while another control, such as the map, has
    // the focus.
    constexpr DWORD listStyle = WS_TABSTOP | LVS_SHOWSELALWAYS | LVS_REPORT;
    PowerlineList = Core::MakeObject<UI::impl::ListViewImpl>();
    // Both lists start with an empty rectangle; they get their size when a layout takes them in.
    PowerlineList->Create(nextId(), Parent(), listStyle, 0, 0, 0, 0);
    SpanList = Core::MakeObject<UI::impl::ListViewImpl>();
    SpanList->Create(nextId(), Parent(), listStyle, 0, 0, 0, 0);
    RiskShapeView.Create(L"ShapeView");
    // Clears all style bits, WS_VISIBLE among them, and then sets WS_CHILD before SetParent, as
    // Windows expects of a top-level window that becomes a child. The view therefore stays hidden
    // until someone calls ShowWindow on it.
    RiskShapeView->RemoveStyle(0xFFFFFFFF);
    RiskShapeView->AddStyle(WS_CHILD);
    RiskShapeView->SetParent(parent.Get());

    // Only created here and attached in OnInitializeControls, so a derived constructor can still
    // replace it with a handler of its own.
    RiskShapeViewHandler = Core::MakeObject<PlanningRiskShapeViewHandler>(this);

    AutoZoom = true;
    RiskOnly = false;
    SpanRefreshPending = false;
    RiskRefreshPending = false;
    // The same year that FillYearCombo preselects, so the field and the combo agree from the
    // start.
    Year = CurrentPlanningYear();

    PowerlinesLabel->SetText(u"Daljnovodni sistemi");
    SpansLabel->SetText(u"Razpetine");

    CreateOverlayLayers();
    SetOverlayStyles();
}

// Detaches every callback first, then destroys the windows, and releases the shape view's handler
// last.
PlanningComponentBaseImpl::~PlanningComponentBaseImpl() {
    // The parent window outlives the component: nothing it keeps may reach this one.
    // Down to the window class: IControl has no message handlers; they live on the class.
    if (auto* parent = UI::AsControlBaseImpl(GetParentControl().Get())) {
        // Zero means that the handler was not added, for instance when OnInitializeControls never
        // ran.
        if (m_commandHandler != 0)
            parent->RemoveMessageHandler(WM_COMMAND, m_commandHandler);
        if (m_filterHandler != 0)
            parent->RemoveMessageHandler(WM_COMMAND, m_filterHandler);
    }
    // The handler holds a pointer to this component, so the view has to let go of it before the
    // component's parts disappear.
    RiskShapeView.SetHandler(nullptr);
    // Row events call back into this object, and destroying a list window can still raise some.
    // They are cleared before any window is destroyed.
    for (const auto& list : {PowerlineList, SpanList})
        if (list)
            list->ClearEvents();
    // Windows destroys children and owned windows together with their parent, so a handle may
    // already be dead here; IsWindow keeps it from being destroyed twice.
    for (const auto& tip : ToolTips)
        if (tip && IsWindow(tip->GetHandle()))
            DestroyWindow(tip->GetHandle());
    ToolTips.clear();
    for (const auto& control :
         {SpanFilterEdit, PowerlineFilterEdit, YearCombo, CenterCombo, SpansLabel, PowerlinesLabel, StatusLabel})
        if (control && IsWindow(control->GetHandle()))
            DestroyWindow(control->GetHandle());
    for (const auto& list : {SpanList, PowerlineList})
        if (list && IsWindow(list->GetHandle()))
            DestroyWindow(list->GetHandle());
    RiskShapeViewHandler.Reset();
}

// Does nothing without a status bar, so callers need no check of their own.
void PlanningComponentBaseImpl::ShowPlanningStatus(const std::string& text) {
    const ZR::UI::Components::StatusBarD2D bar = GetStatusBar();
    if (!bar.GetImpl())
        return;
    bar.SetItemText("planning", text);
    bar.SetItemVisible("planning", true);
    bar.Render();
}

void PlanningComponentBaseImpl::HidePlanningStatus() {
    const ZR::UI::Components::StatusBarD2D bar = GetStatusBar();
    if (!bar.GetImpl())
        return;
    bar.SetItemVisible("planning", false);
    bar.Render();
}

// Throws instead of returning null, which is why callers use the result unchecked.
UI::impl::BasicControlImpl* PlanningComponentBaseImpl::Parent() const {
    // Down to the window class: IControl has no control ids or child creation, which the parent's class
    // keeps.
    auto* parent = UI::AsBasicControlImpl(GetParentControl().Get());
    if (parent == nullptr)
        Core::detail::ThrowNull(Core::TypeName<UI::impl::BasicControlImpl>());
    return parent;
}

// ---- the network

void PlanningComponentBaseImpl::SetLayers(LayerPtr centers, LayerPtr powerlines, LayerPtr spans) {
    // The shape view, the span list and the drawing are emptied before the old layers are let go,
    // so that nothing on screen refers to objects of the previous network.
    ShowRiskObjects({});
    SpanList->SetItemCount(0);
    GetShapeDrawing()->RemoveAllShapeLayers();

    SelectedCenter.Reset();
    SelectedPowerline.Reset();
    SelectedPowerlineSpans.Reset();

    PowerlinesByCenter.clear();
    CentersWithEndangeredPowerlines.clear();
    EndangeredPowerlinesByCenter.clear();
    EndangeredPowerlines.clear();
    PowerlineRows.clear();
    SpanRows.clear();

    CenterLayer = std::move(centers);
    PowerlineLayer = std::move(powerlines);
    SpanLayer = std::move(spans);

    // Stays empty when there is no module instance, no service or a failed request. The network
    // then loads with no power line marked as endangered.
    std::set<std::int64_t> endangered;
    try {
        const Core::Ptr<Tarsel::ITarselServices> services =
            GetModuleInstance().GetPtr() ? GetModuleInstance()->GetServices() : Core::Ptr<Tarsel::ITarselServices>();
        if (services) {
            endangered = services->GetEndangeredPowerlineIds(ActivityArchiveId(GetModuleInstance()));
        }
    } catch (const std::exception& error) {
        // A failed request marks nothing.
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "Arb::Components::impl::PlanningComponentBaseImpl::SetLayers",
                                    "Components/PlanningComponentBase", __LINE__, "%s", error.what());
    }

    // An empty centre layer leaves nothing selected.
    if (CenterLayer && CenterLayer->GetShapeObjectCount() > 0)
        SelectedCenter = ObjectPtr(CenterLayer->GetShapeObjectAt(std::uint64_t{0}));

    // Grouping needs both layers. If one is missing, the maps stay empty from the clearing above.
    if (CenterLayer && PowerlineLayer) {
        PowerlineGrouping grouping = GroupPowerlinesByCenter(*CenterLayer, *PowerlineLayer, endangered);
        PowerlinesByCenter = std::move(grouping.PowerlinesByCenter);
        EndangeredPowerlinesByCenter = std::move(grouping.EndangeredPowerlinesByCenter);
        CentersWithEndangeredPowerlines = std::move(grouping.CentersWithEndangeredPowerlines);
        EndangeredPowerlines = std::move(grouping.EndangeredPowerlines);
    }

    // The combos come after the grouping, because the centre combo reads
    // CentersWithEndangeredPowerlines when RiskOnly is on.
    FillYearCombo();
    FillInfrastructureCenterCombo();

    // By "Name" bytes; lines of equal names keep the layer order.
    for (auto& [center, group] : PowerlinesByCenter) {
        std::vector<std::pair<std::string, ObjectPtr>> keyed;
        keyed.reserve(group.size());
        // std::move is only a cast here; the pointer moves when the pair is built, after the name
        // has been read from the line. The order in which the arguments are evaluated therefore
        // does not matter.
        for (ObjectPtr& line : group)
            keyed.emplace_back(TextAttribute(*line, Tarsel::Keys::Name()), std::move(line));
        // Byte order is not alphabetical order: "Č" is C4 8C in UTF-8 and so comes after "Z".
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i)
            group[i] = std::move(keyed[i].second);
    }

    // Takes over only the layout of the span layer; the spans follow when a power line is picked.
    SelectedPowerlineSpans = SpanLayer ? SpanLayer->CloneLayout() : Core::MakeObject<ShapeLayer>(2);

    SelectInfrastructureCenter(SelectedCenterName());
}

// The first centre with this name wins. Without a match no centre is selected, but the power line
// and both lists are reset all the same.
void PlanningComponentBaseImpl::SelectInfrastructureCenter(const std::string& name) {
    SelectedCenter.Reset();
    if (CenterLayer) {
        const std::int32_t count = CenterLayer->GetShapeObjectCount();
        for (std::int32_t i = 0; i < count; ++i) {
            ShapeObject* center = CenterLayer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
            if (center != nullptr && TextAttribute(*center, Tarsel::Keys::Name()) == name) {
                SelectedCenter = ObjectPtr(center);
                break;
            }
        }
    }
    // Tells the user that no power line system is selected, which becomes true with the reset on
    // the next line.
    StatusLabel->SetText(u"⚡ Daljnovodni sistem ni izbran");
    SelectedPowerline.Reset();
    if (SelectedPowerlineSpans)
        SelectedPowerlineSpans->RemoveAllShapeObjects();
    UpdateFocusOverlay();
    ShowRiskObjects({});
    // From here on the order counts: with SelectedPowerline already empty, FillSpanList takes its
    // early exit and clears SpanRows as well.
    SpanList->SetItemCount(0);
    FillPowerlineList();
    FillSpanList();
    RequestLayoutUpdate();
}

void PlanningComponentBaseImpl::FillInfrastructureCenterCombo() {
    HWND combo = CenterCombo->GetHandle();
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    std::vector<std::pair<double, ObjectPtr>> centers;
    if (CenterLayer) {
        const std::int32_t count = CenterLayer->GetShapeObjectCount();
        for (std::int32_t i = 0; i < count; ++i)
            if (ShapeObject* center = CenterLayer->GetShapeObjectAt(static_cast<std::uint64_t>(i)))
                centers.emplace_back(WestToEastKey(*center), ObjectPtr(center));
    }
    // West to east; a centre without a key (no vertex) comes after those with one.
    std::stable_sort(centers.begin(), centers.end(), [](const auto& a, const auto& b) {
        // A NaN compares false with every number and would count as equal to both 3 and 5,
        // although 3 < 5. That breaks the strict weak ordering the sort needs. With this test the
        // keys 5, NaN, 3 become 3, 5, NaN, and centres without a key keep their layer order.
        const bool aNumber = !std::isnan(a.first), bNumber = !std::isnan(b.first);
        if (aNumber != bNumber)
            return aNumber;
        return aNumber && a.first < b.first;
    });
    // Stays -1 when the selected centre is missing or filtered out, and CB_SETCURSEL with -1 shows
    // no pick.
    int selected = -1;
    int position = 0;
    std::vector<std::string> names;
    for (const auto& [key, center] : centers) {
        // Skipped before position is counted, so position matches the index in the combo. If the
        // westernmost centre is filtered out, the next one gets 0.
        if (RiskOnly && CentersWithEndangeredPowerlines.count(center) == 0)
            continue;
        names.push_back(TextAttribute(*center, Tarsel::Keys::Name()));
        if (SelectedCenter && center.GetRaw() == SelectedCenter.GetRaw())
            selected = position;
        ++position;
    }
    UI::SetComboBoxItems(UI::HwndControl(CenterCombo), names);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so filling the combo does not start another centre
    // selection.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void PlanningComponentBaseImpl::FillYearCombo() {
    const int current = CurrentPlanningYear();
    std::vector<std::string> years;
    // Newest first, beginning with next year: in 2024 the entries are 2025, 2024, 2023 and so on,
    // which puts the current year at index 1. If only one entry fits above FirstPlanningYear,
    // nothing is preselected.
    for (int year = current + 1; year >= FirstPlanningYear; --year)
        years.push_back(std::to_string(year));
    UI::SetComboBoxItems(UI::HwndControl(YearCombo), years);
    SendMessageW(YearCombo->GetHandle(), CB_SETCURSEL, years.size() > 1 ? 1 : static_cast<WPARAM>(-1), 0);
}

void PlanningComponentBaseImpl::FillSpanList() {
    // Each refill starts without a filter text, since the list then holds all spans of the
    // selected power line.
    SpanFilterEdit->SetText(u"");
    if (!SelectedPowerline) {
        SpanList->SetItemCount(0);
        SpanRows.clear();
        return;
    }
    SpanRows.clear();
    if (SelectedPowerlineSpans) {
        const std::int32_t count = SelectedPowerlineSpans->GetShapeObjectCount();
        // A negative count would turn into a huge size in the cast, hence the max.
        SpanRows.reserve(static_cast<std::size_t>(std::max(count, 0)));
        // Null objects are skipped, so a row index belongs to SpanRows and need not equal the
        // index in the layer.
        for (std::int32_t i = 0; i < count; ++i)
            if (ShapeObject* span = SelectedPowerlineSpans->GetShapeObjectAt(static_cast<std::uint64_t>(i)))
                SpanRows.emplace_back(span);
    }
    SpanList->SetItemCount(static_cast<int>(SpanRows.size()));
}

// ---- controls and commands

void PlanningComponentBaseImpl::OnInitializeControls() {
    RiskShapeView.SetHandler(RiskShapeViewHandler.GetRaw());
    const int centerId = GetDlgCtrlID(CenterCombo->GetHandle());
    const int yearId = GetDlgCtrlID(YearCombo->GetHandle());
    m_commandHandler =
        Parent()->AddMessageHandler(WM_COMMAND, Guard([this, centerId, yearId](HWND, WPARAM wParam, LPARAM, LRESULT&) {
                                        // WM_COMMAND also carries messages of the parent's other
                                        // controls; only a changed combo pick is of interest, and
                                        // the id tells which combo it was.
                                        if (HIWORD(wParam) != CBN_SELCHANGE)
                                            return false;
                                        const int id = LOWORD(wParam);
                                        if (id == centerId)
                                            SelectInfrastructureCenter(WindowText(CenterCombo->GetHandle()));
                                        else if (id == yearId)
                                            OnYearChanged(WindowText(YearCombo->GetHandle()));
                                        return false;
                                    }));
    // The derived component's own controls come first, then the power line list, then the span
    // list.
    OnInitializePlanningControls();
    InitializePowerlineControls();
    InitializeSpanControls();
}

void PlanningComponentBaseImpl::OnSetRibbonExecuteEvents(UI::RibbonFramework ribbon) {
    ribbon->SetOnCommandExecute(PlanningCommands::AutoZoom, Guard([this] { AutoZoom = !AutoZoom; }));
    // Refills what the filter affects but leaves SelectedCenter alone. If the filter hides that
    // centre, the combo shows no pick while the centre stays selected.
    ribbon->SetOnCommandExecute(PlanningCommands::RiskOnly, Guard([this] {
                                    RiskOnly = !RiskOnly;
                                    FillInfrastructureCenterCombo();
                                    FillPowerlineList();
                                    FillSpanList();
                                }));
    OnSetPlanningRibbonExecuteEvents(ribbon);
}

void PlanningComponentBaseImpl::OnSetRibbonUpdateEvents(UI::RibbonFramework ribbon) {
    // The ribbon asks through these callbacks for the state of its toggles, so they read the live
    // fields.
    ribbon->SetOnBooleanValue(PlanningCommands::AutoZoom, [this] { return AutoZoom; });
    ribbon->SetOnBooleanValue(PlanningCommands::RiskOnly, [this] { return RiskOnly; });
    OnSetPlanningRibbonUpdateEvents(ribbon);
}

// Selects the current centre once more, which resets the power line and refills the lists now that
// the controls exist. Without a centre nothing happens.
void PlanningComponentBaseImpl::OnFirstTimeActivate() {
    if (SelectedCenter)
        SelectInfrastructureCenter(TextAttribute(*SelectedCenter, Tarsel::Keys::Name()));
}

void PlanningComponentBaseImpl::OnCanvasContextMenu(UI::ContextMenu menu, Geometry::Point2<int>) {
    static_cast<void>(menu);
}

std::string PlanningComponentBaseImpl::SelectedCenterName() const {
    return SelectedCenter ? TextAttribute(*SelectedCenter, Tarsel::Keys::Name()) : std::string();
}

void PlanningComponentBaseImpl::AddToolTip(const UI::Control& control, const std::string& text) {
    HWND parent = GetParentControl().GetHandle();
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, nullptr, nullptr);
    if (tip == nullptr)
        throw std::runtime_error("The tooltip window could not be created");
    // Must outlive the TTM_ADDTOOLW call below, which reads the text through a raw pointer and
    // makes its own copy.
    std::u16string wide = Outside::ToUtf16(text);
    TOOLINFOW info{};
    info.cbSize = sizeof(TOOLINFOW);
    // TTF_IDISHWND says that uId is a window handle, and TTF_SUBCLASS lets the tooltip watch the
    // control's mouse messages itself, so nobody has to relay them.
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = parent;
    info.uId = reinterpret_cast<UINT_PTR>(control.GetHandle());
    info.lpszText = wide.data();
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    // Kept so that the destructor can destroy the tooltip window.
    ToolTips.push_back(Core::MakeObject<UI::impl::HwndControlImpl>(tip));
}

} // namespace Arb::Components::impl
