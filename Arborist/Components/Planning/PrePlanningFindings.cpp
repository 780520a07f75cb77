/*
 * Builds the findings of power line spans, stores them on the server and brings the server's
 * findings back into the span list. SetSpanState and SetSolveOwnership first write the new value
 * onto the checked spans, because BuildSpanFindings reads it from there, then post through
 * UpdateFindingStates and end with RefreshActivities. FindingsBySpan, refilled by each successful
 * refresh, decides whether a span's stored records are sent again or a full new set is estimated.
 */
#include <Arb/Components/PrePlanningComponent.h>
#include <Arb/FailureText.h>

#include <Arb/Components/PlanningActivities.h>
#include <Arb/ViewLink.h>
#include <Core/ErrorCode.h>
#include <Data/JsonDocument.h>
#include <Outside/User/User.h>
#include <Platform/Logger.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/Json/PlanningJson.h>
#include <Tarsel/Keys.h>
#include <Tarsel/Modules/Assessment/Risk/YearFeatures.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

namespace Arb::Components::impl {

namespace {

constexpr const char* SourceFile = "Components/PrePlanningComponent";
// This text is written into new ownership findings and also used to recognise stored ones. If it
// changed, records stored under the old text would no longer be recognised: a second one could be
// added beside them, and RemoveOwnershipRestrictions would pass them by.
constexpr const char* OwnershipName = "Reševanje lastniške problematike";

// The states by internal status.
constexpr const char* States[] = {"Unchecked", "Checked", "InMaximo", "Done", "Cancelled", "NotAtRisk"};

// Folds A to Z only, so the bytes of "š" in OwnershipName have to match exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The type alone does not settle it, since MakeRestrictionFinding uses Restriction too; the name
// makes the difference.
bool IsOwnershipFinding(const Tarsel::Activity& finding) {
    return finding.type == Tarsel::ActivityType::Restriction &&
           EqualsIgnoringAsciiCase(finding.shortName, OwnershipName);
}

// Steps every builder shares.
Tarsel::Activity StartFinding(const std::string& link, std::int32_t year, const ArchiveId& archive,
                              FindingShape& powerline, FindingShape& span, std::int32_t internalStatus) {
    // A new record: no dates until the server gives them.
    Tarsel::Activity finding;
    finding.inserted = {};
    finding.updated = {};
    finding.year = year;
    finding.spanId = static_cast<std::int32_t>(IntegerAttribute(span, Tarsel::Keys::SpanId()));
    finding.spanName = TextAttribute(span, Tarsel::Keys::SpanName());
    // Without an archive, snapshotId keeps the value a new Activity starts with.
    if (archive)
        finding.snapshotId = *archive;
    finding.powerlineId = static_cast<std::int32_t>(IntegerAttribute(powerline, Tarsel::Keys::Id()));
    finding.ledra = TextAttribute(span, Tarsel::Keys::ICName());
    finding.protocolUrl = link;
    // Neither this function nor the builders fill in key. RemoveOwnershipRestrictions depends on
    // that field to reach the records on the server, so it can work with stored findings but not
    // with freshly built ones.
    finding.internalStatus = static_cast<Tarsel::ActivityInternalStatus>(internalStatus);
    finding.mxSiteId = TextAttribute(powerline, Tarsel::Keys::MxSiteId());
    finding.mxLocation = TextAttribute(powerline, Tarsel::Keys::MxLocation());
    finding.mxAssetNum = TextAttribute(span, Tarsel::Keys::MxAssetNum());
    return finding;
}

// A column the shape's layer has; the write leaves the modified marks of shape and layer as they are.
void SetAttribute(ZR::Interfaces::IShapeObject2& shape, const char* name, const ::Data::Variant& value) {
    // A shape without a layer has no columns to write to, so the call does nothing and reports
    // nothing.
    if (shape.GetShapeLayer() == nullptr)
        return;
    Core::CallChecked([&](Core::IErrorCode** error) { return shape.SetAttributeValueUnmarked(name, &value, error); });
}

Data::DateTime UtcMidnight(std::int32_t year, int month) {
    // Gives the first day of the month. The text ends in a fixed Z, so the local time zone plays
    // no part: 2025 and 6 become "2025-06-01T00:00:00Z".
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-01T00:00:00Z", static_cast<int>(year), month);
    return Data::DateTime::FromIso8601(text);
}

} // namespace

// ---- builders

Tarsel::Activity MakeSpanStateFinding(const std::string& link, std::int32_t year, const ArchiveId& archive,
                                      FindingShape& powerline, FindingShape& span, std::int32_t internalStatus) {
    // The status of this record stands for the state of the whole span; RefreshActivities reads
    // state and solveOwnership back from this type alone. StartFinding has to run first because
    // the description uses its spanName.
    Tarsel::Activity finding = StartFinding(link, year, archive, powerline, span, internalStatus);
    finding.solveOwnership = BoolAttribute(span, Tarsel::Keys::SolveOwnership());
    finding.shortName = "Ugotovitev";
    finding.description =
        "V: Ogroženost trase " + TextAttribute(powerline, Tarsel::Keys::Name()) + " v razpetini " + finding.spanName;
    finding.type = Tarsel::ActivityType::Finding;
    return finding;
}

// Describes one intervention for one risk class. Intervention "Posek" and class "V" give the short
// name "Posek (V)" and, for line "L1" and span "12-13", the description "V: Posek (V) trase L1 v
// razpetini 12-13".
Tarsel::Activity MakeActivityFinding(const std::string& link, const std::string& riskClass,
                                     const std::string& intervention, std::optional<double> costEstimate,
                                     const Data::DateTime& detectionDate, std::int32_t year, const ArchiveId& archive,
                                     FindingShape& powerline, FindingShape& span, std::int32_t internalStatus) {
    Tarsel::Activity finding = StartFinding(link, year, archive, powerline, span, internalStatus);
    finding.shortName = intervention + " (" + riskClass + ")";
    finding.description = "V: " + finding.shortName + " trase " + TextAttribute(powerline, Tarsel::Keys::Name()) +
                          " v razpetini " + finding.spanName;
    finding.type = Tarsel::ActivityType::Clearance;
    finding.costEstimate = costEstimate;
    finding.detectionDate = detectionDate;
    return finding;
}

// The restriction's layer must still exist when this is called, because its name becomes part of
// the finding; a shape without one ends in an exception.
Tarsel::Activity MakeRestrictionFinding(const std::string& link, std::int32_t year, std::int32_t durationEstimate,
                                        const ArchiveId& archive, FindingShape& powerline, FindingShape& span,
                                        FindingShape& restriction, std::int32_t internalStatus) {
    Tarsel::Activity finding = StartFinding(link, year, archive, powerline, span, internalStatus);
    ZR::Interfaces::IShapeLayer* layer = restriction.GetShapeLayer();
    if (layer == nullptr)
        throw std::runtime_error(
            "Parent ShapeLayer does not exists anymore! ShapeLayer lifetime already ended before this ShapeObject");
    const char* layerName = layer->GetName();
    // Layer "Restriction" and source id "42" give "Restriction: 42". A layer without a name counts
    // as an empty text, which leaves ": 42".
    finding.shortName = std::string(layerName != nullptr ? layerName : "") + ": " +
                        TextAttribute(restriction, Tarsel::Keys::SourceId());
    finding.description = "V: Omejitev " + finding.shortName + " v razpetini " + finding.spanName;
    finding.type = Tarsel::ActivityType::Restriction;
    finding.durationEstimate = static_cast<double>(durationEstimate);
    return finding;
}

// The short name has to stay exactly OwnershipName, as IsOwnershipFinding looks for it. The
// description names no span; the tie to the span lies in the fields StartFinding sets.
Tarsel::Activity MakeOwnershipFinding(const std::string& link, std::int32_t year, std::int32_t durationEstimate,
                                      const ArchiveId& archive, FindingShape& powerline, FindingShape& span,
                                      std::int32_t internalStatus) {
    Tarsel::Activity finding = StartFinding(link, year, archive, powerline, span, internalStatus);
    finding.shortName = OwnershipName;
    finding.description = "V: " + finding.shortName;
    finding.type = Tarsel::ActivityType::Restriction;
    finding.durationEstimate = static_cast<double>(durationEstimate);
    return finding;
}

// The place of a text in States is its status, so "Done" gives 3 and an unknown text -1. The
// comparison is case-sensitive. The bound 6 must follow the length of States, here and in
// StateOfStatus.
std::int32_t StatusOfState(const std::string& state) {
    for (std::int32_t status = 0; status < 6; ++status)
        if (state == States[status])
            return status;
    return -1;
}

// The reverse of StatusOfState. A number outside 0 to 5 gives an empty text, which
// RefreshActivities takes as a sign to leave the span's state alone.
std::string StateOfStatus(std::int32_t status) { return status >= 0 && status < 6 ? States[status] : ""; }

// ---- reading the server's findings

ArchiveId PrePlanningComponentImpl::GetArchiveId() {
    if (const std::optional<Data::Uuid> archive = ActivityArchiveId(GetModuleInstance()))
        return archive->GetValue();
    return std::nullopt;
}

// The link's extent is the box around the corridor: points (0, 0), (10, 4) and (3, 9) give (0, 0)
// to (10, 9). Nothing but the corridor is read from the features, so they need not have been
// through the yearly estimation.
std::string
PrePlanningComponentImpl::SpanFeaturesLink(const Tarsel::Modules::Assessment::Risk::SpanFeatures& features) {
    Geometry::BoundingBox<Geometry::Point2<double>> extent = Geometry::BoundingBox<Geometry::Point2<double>>::Empty();
    for (const auto& point : features->Corridor)
        extent.Extend({point.x, point.y});
    return Arb::impl::WriteViewLink(GetModuleInstance()->GetDeploymentTier(), extent, std::nullopt);
}

// Loads the line's findings for Year into FindingsBySpan and copies state and ownership onto the
// span shapes. Standard exceptions are caught, logged and shown here, so a caller can run this
// inside its own catch block and still rethrow the original error. With refreshSpanList false the
// caller has to renew the list itself.
void PrePlanningComponentImpl::RefreshActivities(std::int64_t powerlineId, bool refreshSpanList) {
    constexpr const char* function = "Arb::Components::impl::PrePlanningComponentImpl::RefreshActivities";
    ShowPlanningStatus("📥 Prenašam ugotovitve iz strežnika");
    try {
        const Core::Ptr<Tarsel::ITarselServices> services = GetModuleInstance()->GetServices();
        if (services.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<Tarsel::ITarselServices>());
        const auto task = services->GetPowerlineActivities(static_cast<std::int32_t>(powerlineId), Year);
        task.WaitAlertable();
        // Turning a failed or cancelled request into an exception gives it the same error path as
        // an answer that cannot be parsed.
        if (task.IsFailed() || task.IsCancelled())
            throw std::runtime_error(task.GetErrorMessage());
        const std::vector<Tarsel::Activity> activities =
            Tarsel::Json::ToActivities(Data::JsonDocument(task.GetValue()));

        // The old findings are dropped only once the answer has arrived and been parsed, so a
        // failed request leaves them as they were.
        FindingsBySpan.clear();
        std::unordered_map<int, ShapeObject*> spans;
        // The server's states are no edit of the package's spans.
        const bool modified = SelectedPowerlineSpans && SelectedPowerlineSpans->IsModified();
        const ::Data::Variant unchecked = ::Data::Variant::FromString(Tarsel::Keys::Unchecked());
        // Each row starts at Unchecked, so a span without a Finding record on the server does not
        // keep an earlier state. If two rows share a span id, emplace keeps the first as the
        // target for the server's values.
        for (const ObjectPtr& row : SpanRows) {
            spans.emplace(static_cast<int>(IntegerAttribute(*row, Tarsel::Keys::SpanId())), row.GetRaw());
            SetAttribute(*row, Tarsel::Keys::State(), unchecked);
        }
        for (const Tarsel::Activity& activity : activities) {
            const auto span = spans.find(activity.spanId);
            if (span == spans.end()) {
                // Another span's finding: the rest still loads, and the next store adds nothing twice.
                Platform::Logger::LogRecord(Platform::Logger::LevelWarn, function, SourceFile, __LINE__,
                                            "Finding of span %d which is not loaded is skipped", activity.spanId);
                continue;
            }
            // Findings of each type are kept for BuildSpanFindings, but only the Finding type
            // carries the span's state; clearances and restrictions go no further. With two such
            // records for one span, the later one sets the state.
            FindingsBySpan[activity.spanId].push_back(activity);
            if (activity.type != Tarsel::ActivityType::Finding)
                continue;
            const std::string state = StateOfStatus(static_cast<std::int32_t>(activity.internalStatus));
            if (!state.empty())
                SetAttribute(*span->second, Tarsel::Keys::State(), ::Data::Variant::FromString(state));
            SetAttribute(*span->second, Tarsel::Keys::SolveOwnership(), ::Data::Variant(activity.solveOwnership));
        }
        // Puts back the mark saved before the attribute writes above.
        if (SelectedPowerlineSpans)
            SelectedPowerlineSpans->SetModified(modified);
        if (refreshSpanList) {
            // Going through zero changes the item count even when the number of rows is the same
            // as before. The groups are assigned after that, on the renewed rows.
            SpanList->SetItemCount(0);
            SpanList->SetItemCount(static_cast<int>(SpanRows.size()));
            SetSpanRowGroups();
        }
    } catch (const std::exception& error) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                    "Endpoint not available: %s", error.what());
        // This method has no scope guard, so both exits hide the status by hand; here that happens
        // before the error message appears.
        HidePlanningStatus();
        ShowMessage("Napaka pri dostopu do aktivnost na strežniku: " + Arb::FailureForUser(error.what()), "Napaka",
                    MB_OK | MB_ICONERROR, false);
        return;
    }
    HidePlanningStatus();
}

// ---- building and storing a span's findings

std::vector<Tarsel::Activity> PrePlanningComponentImpl::BuildSpanFindings(FindingShape& span) {
    // A span with stored findings gets copies of its Finding records with the new status, so they
    // keep their keys; any other span is estimated and gets a full set. If the result is not
    // empty, it starts with the state record, which RemoveOwnershipRestrictions relies on. State
    // and ownership are read from the shape and must be written there before the call.
    if (!SelectedPowerline)
        throw std::runtime_error("Powerline is not selected!");
    const std::string state = TextAttribute(span, Tarsel::Keys::State());
    const int spanId = static_cast<int>(IntegerAttribute(span, Tarsel::Keys::SpanId()));
    const bool solve = BoolAttribute(span, Tarsel::Keys::SolveOwnership());
    const ArchiveId archive = GetArchiveId();
    FindingShape& powerline = *SelectedPowerline;

    std::vector<Tarsel::Activity> result;
    const auto known = FindingsBySpan.find(spanId);
    if (known != FindingsBySpan.end() && !known->second.empty()) {
        // One ownership finding per span: a stored one stays, none is added beside it.
        bool ownership = std::any_of(known->second.begin(), known->second.end(), IsOwnershipFinding);
        for (const Tarsel::Activity& stored : known->second) {
            // Stored clearances and restrictions are not sent again. If a span has nothing but
            // those, the result is empty.
            if (stored.type != Tarsel::ActivityType::Finding)
                continue;
            // Working on a copy leaves FindingsBySpan as the server last reported it until the
            // next refresh.
            Tarsel::Activity finding = stored;
            std::int32_t status = 0;
            if (state == Tarsel::Keys::Checked())
                status = 1;
            else if (state == Tarsel::Keys::NotAtRisk())
                status = 5;
            else if (state == Tarsel::Keys::Cancelled())
                status = 4;
            else if (state == Tarsel::Keys::Done())
                status = 3;
            // The numbers are places in States: Checked is 1, Done 3, Cancelled 4 and NotAtRisk 5.
            finding.internalStatus = static_cast<Tarsel::ActivityInternalStatus>(status);
            finding.solveOwnership = solve;
            result.push_back(std::move(finding));
            // The flag is raised after the first addition, so several Finding records still lead
            // to one ownership record. CreateSpanFeatures is enough here, because the link needs
            // just the corridor; the costly yearly estimation is left out.
            if (solve && !ownership) {
                const auto features = CreateSpanFeatures(span);
                result.push_back(
                    MakeOwnershipFinding(SpanFeaturesLink(features), Year, 3, archive, powerline, span, 0));
                ownership = true;
            }
        }
        return result;
    }

    // The yearly lists are read below, so this path needs the estimating GetSpanFeatures. If that
    // throws, no partial set leaves the method.
    const auto features =
        GetSpanFeatures(ZR::Spatial::Shape::ShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(&span)));
    const std::string link = SpanFeaturesLink(features);
    const std::int32_t status = state == Tarsel::Keys::Checked() ? 1 : state == Tarsel::Keys::NotAtRisk() ? 5 : 0;
    result.push_back(MakeSpanStateFinding(link, Year, archive, powerline, span, status));
    const auto interventions = [&](const std::vector<Tarsel::Modules::Assessment::Risk::YearFeatures>& years,
                                   const char* riskClass, int month) {
        // Only the component's Year counts: with Year 2025 and estimates for 2025, 2026 and 2027,
        // the costs of 2025 alone become findings, one for each entry GetClearingCosts returns.
        for (const auto& year : years) {
            if (year.Year != Year)
                continue;
            for (const auto& estimate : Tarsel::Modules::Assessment::Risk::GetClearingCosts(year))
                result.push_back(MakeActivityFinding(link, riskClass, estimate.Name, estimate.Amount,
                                                     UtcMidnight(Year, month), Year, archive, powerline, span, 0));
        }
    };
    // The month sets the detection date: for Year 2025 the "V" findings get 2025-06-01 and the "S"
    // ones 2025-08-01.
    interventions(features->HighVegYears, "V", 6);
    interventions(features->MidVegYears, "S", 8);
    for (const ZR::Spatial::Shape::ShapeObject& shape : features->RestrictionShapes) {
        if (shape.IsEmpty())
            continue;
        // CreateSpanFeatures passes cadastre layers in the same list as the restrictions, so the
        // layer name is tested here and a shape from "LandCadastre" gets no finding.
        ZR::Interfaces::IShapeLayer* layer = shape->GetShapeLayer();
        const char* name = layer != nullptr ? layer->GetName() : nullptr;
        if (name == nullptr || std::string_view(name) != "Restriction")
            continue;
        result.push_back(
            MakeRestrictionFinding(link, Year, 3, archive, powerline, span, *shape.GetInterface().GetRaw(), 0));
    }
    // This path needs no test for an existing ownership record, as it is taken only when no
    // findings are known for the span.
    if (solve)
        result.push_back(MakeOwnershipFinding(link, Year, 3, archive, powerline, span, 0));
    return result;
}

// Sends the findings of all given spans in one request. An error while building leaves as an
// exception, whereas a bad answer from the server only shows a message; the callers then go on to
// their refresh, which asks the server for its states.
void PrePlanningComponentImpl::UpdateFindingStates(const Objects& spans) {
    struct HideStatus {
        PrePlanningComponentImpl* Component;
        ~HideStatus() { Component->HidePlanningStatus(); }
    } hide{this};
    ShowPlanningStatus("📤 Prenašam ugotovitve na strežnik");
    // Every span's findings are built before anything is sent: a failure sends nothing.
    std::vector<Tarsel::Activity> findings;
    for (const ObjectPtr& span : spans) {
        std::vector<Tarsel::Activity> built = BuildSpanFindings(*span);
        findings.insert(findings.end(), std::make_move_iterator(built.begin()), std::make_move_iterator(built.end()));
    }
    const Core::Ptr<Tarsel::ITarselServices> services = GetModuleInstance()->GetServices();
    if (services.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Tarsel::ITarselServices>());
    const auto task = services->PostActivities(findings);
    task.WaitAlertable();
    // The value is read only from a task that finished. One that failed or was cancelled counts as
    // status 0 and ends in the same message as any answer other than 200.
    const int status = task.IsFailed() || task.IsCancelled() ? 0 : task.GetValue();
    if (status != 200)
        ShowMessage("Napaka na strežniku pri spremembi statusa ugotovitev! Več informacij najdete v beležki (log).",
                    "Napaka", MB_OK | MB_ICONERROR, false);
}

// Deletes the ownership findings related to the given spans. The key of a span's first finding
// leads to its related records on the server, the ownership ones among them are collected, and one
// request at the end removes them all. If a lookup throws midway, nothing has been deleted yet.
void PrePlanningComponentImpl::RemoveOwnershipRestrictions(const Objects& spans) {
    constexpr const char* function = "Arb::Components::impl::PrePlanningComponentImpl::RemoveOwnershipRestrictions";
    if (spans.empty())
        return;
    struct HideStatus {
        PrePlanningComponentImpl* Component;
        ~HideStatus() { Component->HidePlanningStatus(); }
    } hide{this};
    ShowPlanningStatus("❌ Odstranjujem omejitve lastniške problematike");
    const Core::Ptr<Tarsel::ITarselServices> services = GetModuleInstance()->GetServices();
    if (services.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Tarsel::ITarselServices>());
    std::vector<Tarsel::Activity> removed;
    for (const ObjectPtr& span : spans) {
        // The call serves to get the span's stored Finding record with its key. SetSolveOwnership
        // has already written false onto the span, so no new ownership finding is built along the
        // way.
        const std::vector<Tarsel::Activity> findings = BuildSpanFindings(*span);
        const std::string name = TextAttribute(*span, Tarsel::Keys::SpanName());
        if (findings.empty()) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                        "Activities count is zero! Maybe database was updated? Span: %s", name.c_str());
            continue;
        }
        // Without a key there is nothing to look up. This is where a span with freshly built
        // findings ends: it is logged and skipped, and the remaining spans go on.
        if (!findings.front().key) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                        "Activity has no key value set. Span: %s", name.c_str());
            continue;
        }
        const auto task = services->GetRelatedActivities(*findings.front().key);
        task.WaitAlertable();
        if (task.IsFailed() || task.IsCancelled())
            throw std::runtime_error(task.GetErrorMessage());
        // The filter keeps related records of other kinds out of the deletion.
        for (Tarsel::Activity& related : Tarsel::Json::ToActivities(Data::JsonDocument(task.GetValue())))
            if (IsOwnershipFinding(related))
                removed.push_back(std::move(related));
    }
    const auto task = services->DeleteActivities(removed);
    task.WaitAlertable();
    const int status = task.IsFailed() || task.IsCancelled() ? 0 : task.GetValue();
    if (status != 200)
        ShowMessage("Napaka na strežniku pri odstranjevanju omejitve! Več informacij najdete v beležki (log).",
                    "Napaka", MB_OK | MB_ICONERROR, false);
}

// ---- the span buttons

void PrePlanningComponentImpl::SetSpanState(const std::vector<std::string>& allowed, const std::string& state) {
    // Moves the checked spans whose present state is listed in allowed to the new state and stores
    // the result. Without a selected line or its spans there is nothing to act on, and the call
    // returns silently.
    if (!SelectedPowerline || !SelectedPowerlineSpans)
        return;
    SelectedPowerlineSpans->DeselectAllShapeObjects();
    Objects changed;
    // Read-only spans are the network's own: nothing moves them.
    if (!SelectedPowerlineSpans->IsReadOnly())
        for (std::size_t i = 0; i < SpanRows.size(); ++i) {
            // Row i of the list stands for SpanRows[i], so the two must keep the same order and
            // length.
            if (!SpanList->GetItemChecked(static_cast<int>(i)))
                continue;
            const std::string current = TextAttribute(*SpanRows[i], Tarsel::Keys::State());
            // A span in another state is left alone without a message: with allowed {"Unchecked"},
            // a ticked row in state "Done" does not change.
            if (std::find(allowed.begin(), allowed.end(), current) == allowed.end())
                continue;
            // The state has to be on the shape before UpdateFindingStates runs, since
            // BuildSpanFindings derives the status from it.
            SetAttribute(*SpanRows[i], Tarsel::Keys::State(), ::Data::Variant::FromString(state));
            changed.push_back(SpanRows[i]);
        }
    UpdateSpanStateButtons();
    UpdateSolveOwnershipButtons();
    UpdateNewWorkOrdersButton();
    const std::int64_t id = IntegerAttribute(*SelectedPowerline, Tarsel::Keys::Id());
    try {
        UpdateFindingStates(changed);
    } catch (...) {
        // Nothing was stored: the server's states come back before the error is shown.
        RefreshActivities(id, true);
        throw;
    }
    // The list is renewed by the lines below and not by the refresh, so this happens even when the
    // refresh fails and returns early.
    RefreshActivities(id, false);
    SpanList->SetItemCount(0);
    SpanList->SetItemCount(static_cast<int>(SpanRows.size()));
    SetSpanRowGroups();
}

void PrePlanningComponentImpl::SetSolveOwnership(bool solve) {
    if (!SelectedPowerline || !SelectedPowerlineSpans)
        return;
    Objects changed, removal;
    std::vector<int> rows;
    for (std::size_t i = 0; i < SpanRows.size(); ++i) {
        if (!SpanList->GetItemChecked(static_cast<int>(i)))
            continue;
        ShapeObject& span = *SpanRows[i];
        const std::string state = TextAttribute(span, Tarsel::Keys::State());
        // Spans that already have the wanted value drop out, as do those in the four listed
        // states. Switching on with ticked rows at true, at false, and at false but "Done" changes
        // only the second.
        if (BoolAttribute(span, Tarsel::Keys::SolveOwnership()) == solve || state == Tarsel::Keys::Cancelled() ||
            state == Tarsel::Keys::Done() || state == Tarsel::Keys::InMaximo() || state == Tarsel::Keys::NotAtRisk())
            continue;
        SetAttribute(span, Tarsel::Keys::SolveOwnership(), ::Data::Variant(solve));
        changed.push_back(SpanRows[i]);
        rows.push_back(static_cast<int>(i));
        // Only switching off calls for a removal. When switching on, the list stays empty and
        // RemoveOwnershipRestrictions returns at once.
        if (!solve)
            removal.push_back(SpanRows[i]);
    }
    UpdateSolveOwnershipButtons();
    UpdateNewWorkOrdersButton();
    const std::int64_t id = IntegerAttribute(*SelectedPowerline, Tarsel::Keys::Id());
    try {
        // The new flag is posted first and the old ownership records are removed after it. If
        // either step throws, the refresh loads the server's view before the error goes on to the
        // caller.
        UpdateFindingStates(changed);
        RemoveOwnershipRestrictions(removal);
    } catch (...) {
        RefreshActivities(id, true);
        throw;
    }
    RefreshActivities(id, false);
    // The changed rows need not be adjacent, so each is redrawn on its own: rows 2 and 7 leave 3
    // to 6 untouched.
    for (const int row : rows)
        SpanList->RedrawItems(row, row);
}

} // namespace Arb::Components::impl
