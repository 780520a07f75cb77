/*
 * Handles four user actions of the pre-planning component: two ways of sending findings to the
 * asset-management system, and two ways of starting work on the server. Both transfer handlers
 * gather candidate activities and pass them to TransferFindings, which lets the user choose, sends
 * the choice and shows the outcome. The two server handlers need a selected powerline, ask for
 * confirmation, hand commands to RunRemoteCommands and then delete the powerline's local package.
 * FindingsDialog, ResultItemsDialog and AskText replace the built-in windows when they are set.
 * Service tasks are waited for in place, so a handler goes on after the answer has arrived.
 */
#include <Arb/Components/PrePlanningComponent.h>
#include <Arb/FailureText.h>

#include <Arb/Components/PlanningActivities.h>
#include <Arb/Controls/PlanningControls.h>
#include <Core/Utf.h>
#include <Data/JsonDocument.h>
#include <Outside/User/User.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/Json/PlanningJson.h>
#include <Tarsel/Keys.h>
#include <Tarsel/Modules/ProcessingCommands.h>
#include <Tarsel/Modules/Vegetation/Vegetation.h>
#include <UI/InputWindow.h>

#include <charconv>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Arb::Components::impl {

namespace {

constexpr const char* SourceFile = "Components/PrePlanningComponent";
// How far ahead a growth prediction may look.
constexpr std::int32_t MaxPredictionYears = 100;

// Gives the dialogs a layer object even when there is no powerline layer: a null pointer becomes a
// default-constructed ShapeLayer instead of a wrapper around null.
ZR::Spatial::Shape::ShapeLayer Wrapped(MapUIComponentBaseImpl::ShapeLayer* layer) {
    return layer == nullptr ? ZR::Spatial::Shape::ShapeLayer()
                            : ZR::Spatial::Shape::ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer));
}

// Blocks until the task ends and parses its JSON. The state is tested before GetValue is read, and
// both failure and cancellation become an exception carrying the task's message, so a caller never
// mistakes a failed request for an empty list.
std::vector<Tarsel::Activity> ReadActivities(const Tarsel::ITarselServices::JsonTask& task) {
    task.WaitAlertable();
    if (task.IsFailed() || task.IsCancelled())
        throw std::runtime_error(task.GetErrorMessage());
    return Tarsel::Json::ToActivities(Data::JsonDocument(task.GetValue()));
}

} // namespace

// Accepts a plain decimal year from thisYear up to and including thisYear + MaxPredictionYears.
// With thisYear 2025, "2036" and "2125" are accepted, while "2024" and "2126" give nullopt.
std::optional<std::int32_t> ReadTargetYear(const std::string& text, std::int32_t thisYear) {
    std::int32_t year = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), year, 10);
    // from_chars skips no leading blanks and accepts no plus sign, so " 2040" and "+2040" are
    // refused, and a number too large for 32 bits comes back as an error code. Comparing read.ptr
    // with the end of the text catches trailing characters.
    if (text.empty() || read.ec != std::errc() || read.ptr != text.data() + text.size())
        return std::nullopt;
    if (year < thisYear || year > thisYear + MaxPredictionYears)
        return std::nullopt;
    return year;
}

// ---- transfers to the asset-management system

void PrePlanningComponentImpl::OnTransferFindings() {
    const Core::Ptr<Tarsel::ITarselServices> services = GetModuleInstance()->GetServices();
    if (services.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Tarsel::ITarselServices>());
    const std::string centre = SelectedCenterName();
    const std::optional<Data::Uuid> archive = ActivityArchiveId(GetModuleInstance());
    TransferFindings(ReadActivities(services->GetActivitiesByTypeAndStatus(Year, archive, centre, 1, 1)));
}

// Offers findings of the selected spans that are in any of three states, whereas
// OnTransferFindings leaves the filtering to the service and looks at no spans.
void PrePlanningComponentImpl::OnNewTrackedFindings() {
    if (!SelectedPowerline) {
        Platform::Logger::Fatal("Arb::Components::impl::PrePlanningComponentImpl::OnNewTrackedFindings", SourceFile,
                                __LINE__, "Powerline is not selected!", Platform::Logger::StackTrace::Omitted);
    }
    const Core::Ptr<Tarsel::ITarselServices> services = GetModuleInstance()->GetServices();
    if (services.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Tarsel::ITarselServices>());
    const std::string centre = SelectedCenterName();
    const std::optional<Data::Uuid> archive = ActivityArchiveId(GetModuleInstance());
    std::vector<Tarsel::Activity> candidates;
    // The loop variable is a non-const reference so that a matching finding can be moved out of
    // the temporary list, which lives until the loop ends.
    for (Tarsel::Activity& finding : ReadActivities(services->GetActivities(Year, archive, centre))) {
        const auto status = static_cast<std::int32_t>(finding.internalStatus);
        // The state range includes both 1 and 3. IsSpanSelected stands last because it walks the
        // whole span selection, and the cheaper tests before it spare that walk for other
        // activities.
        if (finding.type == Tarsel::ActivityType::Finding && status >= 1 && status <= 3 && IsSpanSelected(finding))
            candidates.push_back(std::move(finding));
    }
    TransferFindings(candidates);
}

// Matches by span id against the current selection on the map. Without a span layer nothing counts
// as selected, and null entries in the selection are skipped.
bool PrePlanningComponentImpl::IsSpanSelected(const Tarsel::Activity& finding) {
    if (!SelectedPowerlineSpans)
        return false;
    for (ShapeObject* span : SelectedPowerlineSpans->GetSelectedShapeObjects())
        if (span != nullptr && IntegerAttribute(*span, Tarsel::Keys::SpanId()) == finding.spanId)
            return true;
    return false;
}

// Common end of both transfer handlers. An empty candidate list is not stopped here: the dialog
// still opens and decides what is confirmed.
void PrePlanningComponentImpl::TransferFindings(const std::vector<Tarsel::Activity>& candidates) {
    const std::string centre = SelectedCenterName();
    const ZR::Spatial::Shape::ShapeLayer powerlines = Wrapped(PowerlineLayer.GetRaw());
    const auto [confirmed, chosen, parent, internal] =
        FindingsDialog ? FindingsDialog(GetParentControl(), Year, centre, powerlines, candidates)
                       : Arb::Controls::GetFindingsForSynchronizationDialog(GetParentControl(), Year, centre,
                                                                            powerlines, candidates);
    // Leaving the dialog unconfirmed ends the transfer before the status text appears and before
    // anything is sent.
    if (!confirmed)
        return;
    // The status is raised just before the try block, and both the normal path and the catch block
    // take it down again. A new early return in between would leave it on the screen.
    ShowPlanningStatus("📤 Prenašam ugotovitve v MX VEGETACIJA");
    try {
        const Core::Ptr<Tarsel::ITarselServices> services = GetModuleInstance()->GetServices();
        if (services.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<Tarsel::ITarselServices>());
        const auto task = services->SynchronizeActivities(chosen, parent, internal);
        task.WaitAlertable();
        if (task.IsFailed() || task.IsCancelled())
            throw std::runtime_error(task.GetErrorMessage());
        const std::vector<Tarsel::ResultItem> results =
            Tarsel::Json::ToResultItems(Data::JsonDocument(task.GetValue()));
        // Hidden before a result window opens, so the "transferring" text does not stay up while
        // the user reads the outcome.
        HidePlanningStatus();
        if (results.empty()) {
            // An empty list would say nothing: the user hears that the server sent no result.
            ShowMessage("Prenos v MX je končan, a strežnik ni vrnil nobenega rezultata.", "Rezultat prenosa v MX",
                        MB_OK | MB_ICONINFORMATION, true);
        } else if (ResultItemsDialog)
            ResultItemsDialog(GetParentControl(), results);
        else
            Arb::Controls::ShowResultItemDialog(GetParentControl(), results);
        // The count goes to zero and back to the same size, and the groups are set afterwards,
        // once the rows exist again. SpanRows itself is not reloaded here.
        SpanList->SetItemCount(0);
        SpanList->SetItemCount(static_cast<int>(SpanRows.size()));
        SetSpanRowGroups();
    } catch (const std::exception& error) {
        // The log receives the raw error text, while the message box shows what FailureForUser
        // makes of it.
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "Arb::Components::impl::PrePlanningComponentImpl::TransferFindings", SourceFile,
                                    __LINE__, "%s", error.what());
        HidePlanningStatus();
        ShowMessage("Napaka pri prenosu ugotovitev v MX: " + Arb::FailureForUser(error.what()) +
                        ". Več informacij najdete v .log",
                    "Napaka", MB_OK | MB_ICONERROR, false);
    }
}

// ---- the server's processing

void PrePlanningComponentImpl::OnGrowthPrediction() {
    constexpr const char* caption = "Napoved rasti";
    if (!SelectedPowerline) {
        ShowMessage("Najprej izberite traso in nato razpetine, na katerih želite izvesti napoved rasti", caption,
                    MB_OK | MB_ICONERROR, true);
        return;
    }
    const LayerPtr corridors = CreateSelectedSpanCorridors();
    // A missing layer and a layer without shapes both mean that no span is selected, and both end
    // here, before the grid cells are computed.
    if (!corridors || corridors->GetShapeObjectCount() == 0) {
        ShowMessage("Izberite razpetine na katerih želite izvesti napoved rasti!", caption, MB_OK | MB_ICONERROR, true);
        return;
    }
    const Tarsel::Modules::CellSet cells = Tarsel::Modules::Vegetation::GetGridCellsForShapes(corridors.GetRaw());
    const std::string name = TextAttribute(*SelectedPowerline, Tarsel::Keys::Name());
    const std::int64_t id = IntegerAttribute(*SelectedPowerline, Tarsel::Keys::Id());
    if (ShowMessage("Na strežniku boste sprožili napoved rasti za traso " + name +
                        " v izbranih razpetinah\nŽelite nadaljevati?",
                    caption, MB_YESNO | MB_ICONQUESTION, true) != IDYES)
        return;
    const std::int32_t thisYear = CurrentPlanningYear();
    const std::string label = "Leto napovedi";
    // The suggestion lies within ReadTargetYear's range, so it can be confirmed unchanged: in 2025
    // it reads "2036".
    const std::string suggested = std::to_string(thisYear + 11);
    const std::optional<std::string> text =
        AskText
            ? AskText(label, suggested)
            : ::UI::InputWindow(Core::Utf::ToUtf16(label), Core::Utf::ToUtf16(suggested)).GetUserInputAtCursor(250, 40);
    // The whole text must be a year: "2040x" is none, nor is a year outside the next hundred.
    const std::optional<std::int32_t> target = text ? ReadTargetYear(*text, thisYear) : std::nullopt;
    if (!target) {
        ShowMessage("Napačno leto! Vnesite število.", caption, MB_OK | MB_ICONERROR, true);
        return;
    }
    try {
        // The archive id is fetched inside the try block, so a failure there is reported to the
        // user like a failed request.
        const Tarsel::Modules::ProcessingId archive = GetArchiveId();
        namespace M = Tarsel::Modules;
        const auto item = [](std::string command) { return Tarsel::CommandItem{std::move(command), false}; };
        // The order matters: the status map is set to "Processing" first and to "None" near the
        // end, and the prediction precedes the rendering and risk commands. The target year goes
        // to the prediction alone, and the risk extraction takes the powerline's id instead of the
        // cells.
        const std::vector<Tarsel::CommandItem> commands = {
            item(M::BuildCreateStatusmapCommand("Processing", cells, archive)),
            item(M::BuildPredictChmCommand(*target, false, cells, archive)),
            item(M::BuildRenderChmCommand(false, cells, archive)),
            item(M::BuildCreateRiskCommand(false, cells, archive)),
            item(M::BuildRenderAllCommand(false, cells, archive)),
            item(M::BuildExtractRiskCommand(archive, static_cast<std::int32_t>(id))),
            item(M::BuildCreateStatusmapCommand("None", cells, archive)),
            item(M::BuildCreateTimemapCommand(archive)),
        };
        RunRemoteCommands(commands);
        std::error_code ignored;
        // Runs after RunRemoteCommands has returned, so an exception there leaves the package in
        // place. The error_code overload does not throw on a failed deletion, which therefore is
        // not reported as a failed prediction.
        std::filesystem::remove(PackagePath(id), ignored);
    } catch (const std::exception& error) {
        // The year was read above: what fails here is the request to the server or the package.
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "Arb::Components::impl::PrePlanningComponentImpl::OnGrowthPrediction", SourceFile,
                                    __LINE__, "%s", error.what());
        ShowMessage("Napoved rasti ni bila sprožena: " + Arb::FailureForUser(error.what()), caption,
                    MB_OK | MB_ICONERROR, true);
    }
}

// Works on the whole powerline, so no spans need to be selected. It sends a single command, the
// same risk extraction that OnGrowthPrediction has in its list.
void PrePlanningComponentImpl::OnRiskAssessment() {
    constexpr const char* caption = "Ocena ogroženosti";
    if (!SelectedPowerline) {
        ShowMessage("Najprej izberite traso, na kateri želite izvesti oceno ogroženosti", caption, MB_OK | MB_ICONERROR,
                    true);
        return;
    }
    const std::string name = TextAttribute(*SelectedPowerline, Tarsel::Keys::Name());
    const std::int64_t id = IntegerAttribute(*SelectedPowerline, Tarsel::Keys::Id());
    if (ShowMessage("Na strežniku boste sprožili oceno ogroženosti za traso " + name + "\nŽelite nadaljevati?", caption,
                    MB_YESNO | MB_ICONQUESTION, true) != IDYES)
        return;
    RunRemoteCommands({Tarsel::CommandItem{
        Tarsel::Modules::BuildExtractRiskCommand(GetArchiveId(), static_cast<std::int32_t>(id)), false}});
    std::error_code ignored;
    std::filesystem::remove(PackagePath(id), ignored);
}

void PrePlanningComponentImpl::ShowActivities() {
    const std::string centre = SelectedCenterName();
    // The impl:: prefix is required: inside the class the unqualified name finds this member
    // function, which takes no arguments, and hides the free function of the same name.
    impl::ShowActivities(GetModuleInstance(), GetParentControl(), Year, centre, Wrapped(PowerlineLayer.GetRaw()));
}

} // namespace Arb::Components::impl
