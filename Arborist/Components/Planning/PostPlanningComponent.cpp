/*
 * Shows the spans of a picked power line together with the findings the server holds for them,
 * next to an editable span clearance layer. A pick in the power line list runs
 * OnPowerlineSelected, which builds the span layer, fills the list and calls RefreshActivities; a
 * new year only repeats the last step. RefreshActivities fills SpanStateFindings, from which the
 * span list draws its dates, work orders and groups. Before the power line or year changes, the
 * user is asked about unsaved clearances, and a refusal puts the old pick back.
 */
#include <Arb/Components/PostPlanningComponent.h>
#include <Arb/FailureText.h>

#include <Core/Utf.h>
#include <Data/JsonDocument.h>
#include <Outside/User/User.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/Json/PlanningJson.h>
#include <Tarsel/Keys.h>
#include <Tarsel/Modules/Assessment/Risk/SpanRiskLayer.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

namespace Arb::Components::impl {

namespace {

constexpr const char* Function = "Arb::Components::impl::PostPlanningComponentImpl::RefreshActivities";
constexpr const char* Source = "Components/PostPlanningComponent";

int ParentDpi(const UI::Control& parent) {
    const int dpi = parent ? parent->GetDpi() : 0;
    return dpi > 0 ? dpi : 96;
}

ZR::Spatial::Shape::ShapeLayer Wrapped(MapUIComponentBaseImpl::ShapeLayer* layer) {
    return ZR::Spatial::Shape::ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer));
}

ZR::Spatial::Shape::ShapeObject Wrapped(MapUIComponentBaseImpl::ShapeObject* shape) {
    return ZR::Spatial::Shape::ShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(shape));
}

// The sum over the parts of their 2-D lengths, in map units.
double SpanLength(const MapUIComponentBaseImpl::ShapeObject& span) {
    double length = 0.0;
    // Distances run only between neighbours within a part, so a gap between two parts adds
    // nothing, nor does a part with fewer than two points. The points (0,0), (3,4), (3,10) give 5
    // + 6 = 11.
    for (const auto& part : span.Parts)
        for (std::size_t i = 1; i < part.Points.size(); ++i)
            length += std::hypot(part.Points[i].x - part.Points[i - 1].x, part.Points[i].y - part.Points[i - 1].y);
    return length;
}

// The date of an instant in UTC, "%04d-%02d-%02d".
std::string DateText(const Data::DateTime& date) {
    const std::int64_t milliseconds = date.GetPosixMilliseconds();
    // Integer division rounds towards zero, so instants before 1970 need one second less. For -1
    // ms the result is -1, which is 1969-12-31, where plain division would give 0 and 1970-01-01.
    std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0));
    std::tm parts{};
    // Fails when the year does not fit into tm; the cell then stays empty.
    if (gmtime_r(&seconds, &parts) == nullptr)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return text;
}

// Whole map units, no thousands separator, then " m".
std::string LengthText(double length) {
    char text[64];
    // to_chars ignores the locale, so no separators can appear: 1234.6 becomes "1235". It writes
    // no terminating zero, which is why the string is built up to written.ptr.
    const auto written = std::to_chars(text, text + sizeof text, length, std::chars_format::fixed, 0);
    return std::string(text, written.ptr) + " m";
}

} // namespace

// Replacing the handler in the constructor is early enough, because the base attaches it to the
// view only in OnInitializeControls.
PostPlanningComponentImpl::PostPlanningComponentImpl(const ComponentArguments& arguments)
    : PlanningComponentBaseImpl(arguments),
      SpanClearanceDatabase(arguments.moduleInstance, &Tarsel::ITarselDatabase::GetSpanClearancesTable) {
    // The map editors' handler: a pick in the tree moves the map and makes a picked layer
    // the one under edit.
    RiskShapeViewHandler = Core::MakeObject<ShapeViewHandler>(this);
}

// The clearance layer has to be ready, or given up, before the base selects the centre and the
// user can pick a power line.
void PostPlanningComponentImpl::OnFirstTimeActivate() {
    PrepareSpanClearances();
    PlanningComponentBaseImpl::OnFirstTimeActivate();
}

void PostPlanningComponentImpl::PrepareSpanClearances() {
    if (m_spanClearancesPrepared)
        return;
    // Set before the attempt, so a failure is not tried again, and not logged again, on a later
    // call.
    m_spanClearancesPrepared = true;
    try {
        DatabaseInitialize();
    } catch (const std::exception& error) {
        // A table or description the database or server does not give: the work mode runs
        // without the layer, as without the database.
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "Arb::Components::impl::PostPlanningComponentImpl::DatabaseInitialize", Source,
                                    __LINE__, "Span clearances are not available: %s", error.what());
        // Undoes what a partly finished DatabaseInitialize may have left behind. The handlers go
        // first, while the layer is still there to remove them from.
        for (const std::uint64_t id : m_layerHandlers)
            if (SpanClearanceLayer)
                SpanClearanceLayer->RemoveHandler(id);
        m_layerHandlers.clear();
        if (SpanClearanceLayer) {
            // Takes the layer out of the drawing before the last reference here is dropped;
            // otherwise the map would keep drawing it.
            GetShapeDrawing()->RemoveAllShapeLayers();
            RiskShapeView.Clear();
        }
        // An empty pointer is how the other methods know that there is no clearance layer.
        SpanClearanceLayer.Reset();
        ActivityStyles.clear();
    }
}

PostPlanningComponentImpl::~PostPlanningComponentImpl() {
    // The layer may outlive the component in the drawings' keeping.
    if (SpanClearanceLayer)
        for (const std::uint64_t id : m_layerHandlers)
            SpanClearanceLayer->RemoveHandler(id);
    m_layerHandlers.clear();
    ActivityStyles.clear();
    SpanClearanceLayer.Reset();
    SpanStateFindings.clear();
}

// ---- set-up

void PostPlanningComponentImpl::OnInitializeShortcuts(CommandShortcuts* shortcuts) {
    // The Delete key and the ribbon's Delete command run the same confirmation.
    shortcuts->AddShortcut(DeleteKey, {}, "Odstrani objekte", "", Guard([this] { ConfirmDeleteSelected(); }));
}

void PostPlanningComponentImpl::OnInitializeLayout(UI::StackLayout panel) {
    // The left column: the shape view.
    UI::StackLayout shapeColumn(UI::Vertical);
    // The shape view fills the left column. To its right, the canvas, the row with the combos and
    // status text, and the two lists lie one below the other.
    shapeColumn->AddWindow(RiskShapeView.GetHandle());
    PowerlineLayout->AddLayout(shapeColumn);
    PowerlineLayout->SetMargins(3, 3, 3, 3);

    UI::StackLayout toolRow(UI::Horizontal);
    toolRow->AddControlSized(CenterCombo, 3, 200);
    toolRow->AddControlSized(YearCombo, 3, 200);
    toolRow->AddControl(StatusLabel);
    toolRow->SetMargins(3, 0, 3, 0);

    UI::StackLayout powerlineColumn(UI::Vertical);
    powerlineColumn->AddControlSized(PowerlinesLabel, 3, 20);
    powerlineColumn->AddControlSized(PowerlineFilterEdit, 3, 25);
    powerlineColumn->AddControl(PowerlineList);

    UI::StackLayout spanRow(UI::Horizontal);
    spanRow->AddControl(SpanList);
    spanRow->SetMargins(0, 3, 3, 0);
    UI::StackLayout spanColumn(UI::Vertical);
    spanColumn->AddControlSized(SpansLabel, 3, 20);
    spanColumn->AddLayout(spanRow);

    UI::StackLayout listRow(UI::Horizontal);
    listRow->AddLayoutSized(powerlineColumn, 2, 0.3);
    listRow->AddLayout(spanColumn);
    listRow->SetMargins(3, 3, 3, 3);

    SpanLayout->AddControl(GetCanvasControl());
    SpanLayout->AddLayoutSized(toolRow, 3, 23);
    SpanLayout->AddLayoutSized(listRow, 2, 0.3);

    panel->AddLayoutSized(PowerlineLayout, 3, 300);
    panel->AddLayout(SpanLayout);
    // The base created the view without WS_VISIBLE, so it has to be shown explicitly.
    ShowWindow(RiskShapeView.GetHandle(), SW_SHOW);
    panel->Update();
}

void PostPlanningComponentImpl::OnSetPlanningRibbonExecuteEvents(UI::RibbonFramework ribbon) {
    ribbon->SetOnCommandExecute(PostPlanningCommands::Delete, Guard([this] { ConfirmDeleteSelected(); }));
    // The result is dropped because nothing follows here that depends on whether the save
    // succeeded.
    ribbon->SetOnCommandExecute(PostPlanningCommands::DatabaseInsert,
                                Guard([this] { static_cast<void>(SaveSpanClearances()); }));
    ribbon->SetOnCommandExecute(PostPlanningCommands::DatabaseDownload, Guard([this] { DownloadSpanClearances(); }));
    ribbon->SetOnCommandExecute(PostPlanningCommands::DatabaseDiscard,
                                Guard([this] { DiscardSpanClearanceChanges(); }));
    ribbon->SetOnCommandExecute(PostPlanningCommands::Activities, Guard([this] { ShowActivities(); }));
}

void PostPlanningComponentImpl::OnActivate() {
    GetRibbonFramework()->InvalidateProperties(PostPlanningCommands::TabGroup);
    // The null test comes first, so the count is read only from an existing layer.
    const bool noSpans = !SelectedPowerlineSpans || SelectedPowerlineSpans->GetShapeObjectCount() == 0;
    if (noSpans)
        SpanList->SetItemCount(0);
    // The shape view shows what belongs to the selection, so it is emptied when no object is
    // selected, even if spans are loaded.
    if (noSpans || GetShapeDrawing()->GetSelectedObjectCount() == 0)
        RiskShapeView.Clear();
}

void PostPlanningComponentImpl::OnDeactivate() {
    GetRibbonFramework()->InvalidateProperties(PostPlanningCommands::TabGroup);
}

// ---- the span list

void PostPlanningComponentImpl::InitializeSpanControls() {
    const int dpi = ParentDpi(GetParentControl());
    // Widths are given for 96 DPI: 150 becomes 225 at 144 DPI. Fractions are cut off, so 70 at 120
    // DPI gives 87.
    const auto scaled = [dpi](int width) { return width * dpi / 96; };
    // The order of the columns is the numbering used in SpanCellText; moving one here means
    // changing the switch there.
    SpanList->AddColumn("Oznaka", scaled(150));
    SpanList->AddColumn("Datum posega", scaled(70));
    SpanList->AddColumn("Dolžina", scaled(100));
    SpanList->AddColumn("Št. sredstva", scaled(100));
    SpanList->AddColumn("Id", scaled(200));
    SpanList->AddColumn("📋 DN", scaled(200));
    // A row joins this group when SpanGroupOf returns CarriedOutGroup, that is, when the
    // syncStatus of the span's finding has that value.
    SpanList->AddGroupEx("🆕 Izvedeni posegi", CarriedOutGroup, true);
    SpanList->SetExtendedStyle(LVS_EX_AUTOSIZECOLUMNS | LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
    SpanList->AddStyle(LVS_SINGLESEL);

    // A row that cannot be read falls in no group.
    ProvideRows(
        *SpanList, [this](int column, int row) { return SpanCellText(column, row); },
        [this](int row) { return SpanGroupOf(row); }, 0);
    SpanList->AddItemChangedEvent(Guard([this](int, const std::string&, int row) {
        // A negative row means that no row is selected any more, so the map drops its selection
        // too.
        if (row < 0) {
            if (SelectedPowerlineSpans)
                SelectedPowerlineSpans->DeselectAllShapeObjects();
            UpdateFocusOverlay();
            return;
        }
        // The list can report a row that SpanRows no longer holds after a refill.
        if (static_cast<std::size_t>(row) >= SpanRows.size())
            return;
        ShapeObject* span = SpanRows[static_cast<std::size_t>(row)].GetRaw();
        // Runs for each change, before the pending test, so the selection on the map follows the
        // latest row even when a refresh is already queued.
        if (ShapeLayer* layer = span->GetLayer())
            static_cast<void>(layer->SelectShapeObject(span, true));
        // Several quick row changes share one queued refresh. It reads the selection when it runs
        // and so sees the last one.
        if (SpanRefreshPending)
            return;
        SpanRefreshPending = true;
        Dispatch([this] {
            RunGuarded([this] {
                // Clears the flag on every way out, including an exception. If it stayed set,
                // later row changes would never queue a refresh again.
                struct Pending {
                    bool& Flag;
                    ~Pending() { Flag = false; }
                } pending{SpanRefreshPending};
                SelectRiskObjectsNearSpans();
                UpdateFocusOverlay();
            });
        });
    }));
}

std::string PostPlanningComponentImpl::SpanCellText(int column, int row) {
    // Rows are looked up when the list asks for them, so an index from before a refill must not
    // reach the vector.
    if (row < 0 || static_cast<std::size_t>(row) >= SpanRows.size())
        return {};
    ShapeObject& span = *SpanRows[static_cast<std::size_t>(row)];
    const auto id = static_cast<int>(IntegerAttribute(span, Tarsel::Keys::Id()));
    const auto found = SpanStateFindings.find(id);
    const Tarsel::Activity* finding = found == SpanStateFindings.end() ? nullptr : &found->second;
    switch (column) {
    case 0: return TextAttribute(span, Tarsel::Keys::Name());
    case 1:
        // Only the first link supplies the date; without a finding, a link or a finish date the
        // cell stays empty.
        if (finding == nullptr || finding->activityLinks.empty() ||
            finding->activityLinks[0].mxActualFinishDate.IsEmpty())
            return {};
        return DateText(finding->activityLinks[0].mxActualFinishDate);
    case 2: return LengthText(SpanLength(span));
    case 3: return TextAttribute(span, Tarsel::Keys::MxAssetNumber());
    case 4: return std::to_string(id);
    case 5: {
        std::string text;
        if (finding != nullptr)
            for (const Tarsel::ActivityLink& link : finding->activityLinks)
                // A link without a work-order number adds nothing.
                if (link.mxWoNum)
                    text += *link.mxWoNum + " ";
        return text;
    }
    default: return {};
    }
}

// Returns 0 for a row out of range and for a span without a finding.
int PostPlanningComponentImpl::SpanGroupOf(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= SpanRows.size())
        return 0;
    const auto id = static_cast<int>(IntegerAttribute(*SpanRows[static_cast<std::size_t>(row)], Tarsel::Keys::Id()));
    const auto found = SpanStateFindings.find(id);
    return found == SpanStateFindings.end() ? 0 : found->second.syncStatus;
}

// ---- power line and year

void PostPlanningComponentImpl::RestorePowerlineRow() {
    PowerlineList->ClearSelection();
    // Compares objects, not names, so a second power line of the same name is not mistaken for the
    // selected one. With no power line selected, the list just ends up without a selection.
    for (std::size_t i = 0; SelectedPowerline && i < PowerlineRows.size(); ++i)
        if (PowerlineRows[i].GetRaw() == SelectedPowerline.GetRaw()) {
            // The list hands on no row of the selected power line.
            PowerlineList->SelectItem(static_cast<int>(i), false);
            break;
        }
}

void PostPlanningComponentImpl::RestoreYear() {
    const std::u16string text = Core::Utf::ToUtf16(std::to_string(Year));
    // Searches the whole list for the exact text. If the year is not there, the result is CB_ERR,
    // which is -1 and clears the pick in the next call.
    const LRESULT index = SendMessageW(YearCombo->GetHandle(), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(YearCombo->GetHandle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void PostPlanningComponentImpl::OnPowerlineSelected(const std::string& name) {
    // Has to be asked before anything is unloaded, because the steps below take the layers out of
    // the drawing and replace the spans.
    if (!AskSaveSpanClearances()) {
        // What is loaded stays: the list shows its row again.
        RestorePowerlineRow();
        return;
    }
    const Core::Ptr<ShapeDrawing> drawing = GetShapeDrawing();
    drawing->RemoveAllShapeLayers();
    ShowPlanningStatus("📥 Nalagam podatke...");
    // Hides the message on every way out, including the exceptions thrown further down.
    struct Status {
        PostPlanningComponentImpl* Component;
        ~Status() { Component->HidePlanningStatus(); }
    } status{this};

    SelectedPowerline.Reset();
    if (PowerlineLayer) {
        const std::int32_t count = PowerlineLayer->GetShapeObjectCount();
        // Stops at the first power line with this name.
        for (std::int32_t i = 0; i < count && !SelectedPowerline; ++i) {
            ShapeObject* line = PowerlineLayer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
            if (line != nullptr && TextAttribute(*line, Tarsel::Keys::Name()) == name)
                SelectedPowerline = ObjectPtr(line);
        }
    }
    if (!SelectedPowerline)
        throw std::runtime_error("Power line " + name + " is not in the network");
    const std::int64_t powerlineId = IntegerAttribute(*SelectedPowerline, Tarsel::Keys::Id());

    RiskShapeView.Clear();
    SpanList->SetItemCount(0);

    // The spans of the line within the selected centre.
    if (!CenterLayer || !SpanLayer)
        throw std::runtime_error("The network is not loaded");
    // A layer in the centre layer's layout that holds just the selected centre, since the span
    // builder takes a layer and not a single object. It stays empty when no centre is selected.
    const LayerPtr centre = CenterLayer->CloneLayout();
    if (SelectedCenter)
        centre->AddShapeObject(SelectedCenter.GetRaw());
    const ZR::Spatial::Shape::ShapeLayer spans = Tarsel::Modules::Assessment::Risk::BuildPowerlineSpansLayer(
        Wrapped(SpanLayer.GetRaw()), Wrapped(SelectedPowerline.GetRaw()), Wrapped(centre.GetRaw()));
    // The spans are kept as a copy in the shape model's layer class, whose shapes the span list and
    // the shape view take.
    auto* built = ZR::Spatial::Shape::AsMemoryLayer(spans.operator->());
    if (built == nullptr)
        throw std::runtime_error("The spans of the power line are not a shape layer of the model!");
    SelectedPowerlineSpans = built->Clone(true);
    Core::Ptr<::Data::Interfaces::ISchema> schema;
    // The copy gets the attribute schema of the full span layer, if that has one.
    if (SpanLayer->GetAttributeSchema(schema.GetAddressOf(), nullptr) && schema)
        Core::CallChecked([&](Core::IErrorCode** error) {
            return SelectedPowerlineSpans->SetAttributeSchema(schema.GetRaw(), error);
        });
    // Set last, after the schema. RefreshActivities still changes the State attribute on these
    // spans, through SetAttributeValueUnmarked.
    SelectedPowerlineSpans->SetReadOnly(true);
    // Hidden already here because RefreshActivities shows a message of its own; the guard's second
    // call at the end changes nothing.
    HidePlanningStatus();

    // RemoveAllShapeLayers above took the clearance layer out as well, so it is put back for the
    // new power line.
    if (SpanClearanceLayer)
        drawing->AddShapeLayer(ShapeDrawing::LayerPtr(SpanClearanceLayer));
    // Must run before RefreshActivities, which matches the activities against the spans in
    // SpanRows.
    FillSpanList();
    RefreshActivities(powerlineId, true);
    // Also reached when the server cannot be read, as RefreshActivities handles that failure
    // itself; the spans are then listed all the same.
    StatusLabel->SetText(Core::Utf::ToUtf16("⚡ Izbran sistem: " + name));
    RequestLayoutUpdate();
    UpdateFocusOverlay();
}

void PostPlanningComponentImpl::OnYearChanged(const std::string& year) {
    if (!AskSaveSpanClearances()) {
        // The combo already shows the new year at this point, while Year still holds the old one.
        RestoreYear();
        return;
    }
    // stoi throws on text that is not a number; FillYearCombo enters only numbers.
    Year = std::stoi(year);
    // Without a power line the year is just stored, and the next pick uses it.
    if (SelectedPowerline)
        RefreshActivities(IntegerAttribute(*SelectedPowerline, Tarsel::Keys::Id()), true);
}

void PostPlanningComponentImpl::RefreshActivities(std::int64_t powerlineId, bool refreshSpanList) {
    ShowPlanningStatus("📥 Prenašam ugotovitve iz strežnika");
    try {
        const Core::Ptr<Tarsel::ITarselServices> services = GetModuleInstance()->GetServices();
        const auto task = services->GetPowerlineActivities(static_cast<std::int32_t>(powerlineId), Year);
        task.WaitAlertable();
        const std::vector<Tarsel::Activity> activities =
            Tarsel::Json::ToActivities(Data::JsonDocument(task.GetValue()));
        // Cleared only once the answer has been received and parsed, so a failed request leaves
        // the earlier findings in place.
        SpanStateFindings.clear();
        std::unordered_map<int, ShapeObject*> spans;
        // Every listed span starts from the unchecked state, so no state from another year or an
        // earlier load remains.
        const ::Data::Variant unchecked = ::Data::Variant::FromString(Tarsel::Keys::Unchecked());
        for (const ObjectPtr& row : SpanRows) {
            // Raw pointers suffice because SpanRows holds the objects for as long as this map
            // lives.
            spans.emplace(static_cast<int>(IntegerAttribute(*row, Tarsel::Keys::SpanId())), row.GetRaw());
            // Without marking the row modified.
            if (row->GetShapeLayer() != nullptr)
                Core::CallChecked([&](Core::IErrorCode** error) {
                    return row->SetAttributeValueUnmarked(Tarsel::Keys::State(), &unchecked, error);
                });
        }
        for (const Tarsel::Activity& activity : activities) {
            if (spans.count(activity.spanId) == 0) {
                // Another span's activity: the rest still loads.
                Platform::Logger::LogRecord(Platform::Logger::LevelWarn, Function, Source, __LINE__,
                                            "Activity of span %d which is not listed is skipped", activity.spanId);
                continue;
            }
            // With several findings for one span, the last in the server's order is kept.
            if (activity.type == Tarsel::ActivityType::Finding)
                SpanStateFindings.insert_or_assign(activity.spanId, activity);
        }
        if (refreshSpanList) {
            // Going through zero makes the list drop its old rows and ask for the texts anew;
            // setting the same count again might change nothing.
            SpanList->SetItemCount(0);
            SpanList->SetItemCount(static_cast<int>(SpanRows.size()));
            // The window layer keeps a row's group from when the row is set.
            for (int row = 0; row < static_cast<int>(SpanRows.size()); ++row) {
                LVITEMW item{};
                item.mask = LVIF_GROUPID;
                item.iItem = row;
                // One unreadable row goes to group 0 instead of ending the loop for the rest.
                try {
                    item.iGroupId = SpanGroupOf(row);
                } catch (const std::exception&) {
                    item.iGroupId = 0;
                }
                SendMessageW(SpanList->GetHandle(), LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            }
        }
    } catch (const std::exception& error) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, Function, Source, __LINE__,
                                    "Endpoint not available: %s", error.what());
        // The log gets the raw error text, while the user sees the wording from FailureForUser.
        ShowEditorMessageBox(GetParentControl().GetHandle(),
                             "Napaka pri dostopu do aktivnost na strežniku: " + Arb::FailureForUser(error.what()),
                             "Napaka", MB_OK | MB_ICONERROR);
    }
    // Reached after success and after a handled failure alike, so the message does not stay on the
    // status bar.
    HidePlanningStatus();
}

void PostPlanningComponentImpl::ShowActivities() {
    const std::string centre = SelectedCenterName();
    // The qualifier is needed: inside the class, the plain name finds this member, which hides the
    // free function. Without a network, an empty layer is passed.
    impl::ShowActivities(GetModuleInstance(), GetParentControl(), Year, centre,
                         PowerlineLayer ? Wrapped(PowerlineLayer.GetRaw()) : ZR::Spatial::Shape::ShapeLayer());
}

} // namespace Arb::Components::impl
