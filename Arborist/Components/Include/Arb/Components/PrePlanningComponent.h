#pragma once

// Pre-planning: the work mode in which the planner walks through the spans of one power line,
// with the layers of its risk package listed and switched by check boxes, the spans grouped by
// their review state, thirteen span buttons, the restriction editing of selected objects and
// the 3-D view of the selected spans. A power line's package is fetched from the server once
// per run and kept in the planning folder.

#include <Arb/Components/PlanningComponentBase.h>
#include <Core/DownCast.h>
#include <Data/DateTime.h>
#include <Tarsel/Activity.h>
#include <Tarsel/Modules/Assessment/Risk/SpanFeatures.h>
#include <Tarsel/ResultItem.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace ZR::UI::Components::impl {
class StatisticsControlImpl;
} // namespace ZR::UI::Components::impl

namespace Arb::Components {

// A boolean attribute of a shape; a missing column or an empty value reads as false.
bool BoolAttribute(ZR::Interfaces::IShapeObject& object, const char* name);

} // namespace Arb::Components

namespace Arb::Components::impl {

// The ribbon commands of the planning tab that pre-planning binds.
namespace PrePlanningCommands {
inline constexpr int TabGroup = 25;          // "cmdTabGroupPlanning"
inline constexpr int TransferFindings = 137; // IDC_CMD_PLANNIG_MX_SYNC_FINDINGS "Prenos ugotovitev"
inline constexpr int Activities = 138;       // IDC_CMD_PLANNIG_MX_ACTIVITIES "Pregled aktivnosti"
inline constexpr int GrowthPrediction = 143; // IDC_CMD_PLANNIG_POWERLINE_SUBMIT_PREDICT "Izvedi napoved rasti"
inline constexpr int RiskAssessment = 144;   // IDC_CMD_PLANNIG_POWERLINE_SUBMIT_RISK_ESTIMATE "Oceni ogroženost"
inline constexpr int RefreshData = 145;      // IDC_CMD_PLANNIG_POWERLINE_REFRESH_DATA "Osveži podatke"
inline constexpr int Visualization = 141;    // IDC_CMD_PLANNIG_VISUALIZATION "3D Vizualizacija"
} // namespace PrePlanningCommands

// The findings a planner records on a span, as the server keeps them: each takes the view
// link of the span's surroundings, the plan year, the open archive (none on live data), the
// power line and the span. Attributes that cannot be read raise the shape model's error.
using ArchiveId = std::optional<Data::Structures::_UUID>;
using FindingShape = ZR::Interfaces::IShapeObject;
// Type 1, "Ugotovitev": the span's review state and its ownership request.
Tarsel::Activity MakeSpanStateFinding(const std::string& link, std::int32_t year, const ArchiveId& archive,
                                      FindingShape& powerline, FindingShape& span, std::int32_t internalStatus);
// Type 3, "<intervention> (<class>)": a proposed intervention with its cost estimate.
Tarsel::Activity MakeActivityFinding(const std::string& link, const std::string& riskClass,
                                     const std::string& intervention, std::optional<double> costEstimate,
                                     const Data::DateTime& detectionDate, std::int32_t year, const ArchiveId& archive,
                                     FindingShape& powerline, FindingShape& span, std::int32_t internalStatus);
// Type 2, "<layer>: <SourceId>": a restriction lying in the span.
Tarsel::Activity MakeRestrictionFinding(const std::string& link, std::int32_t year, std::int32_t durationEstimate,
                                        const ArchiveId& archive, FindingShape& powerline, FindingShape& span,
                                        FindingShape& restriction, std::int32_t internalStatus);
// Type 2, "Reševanje lastniške problematike": an ownership problem to solve first.
Tarsel::Activity MakeOwnershipFinding(const std::string& link, std::int32_t year, std::int32_t durationEstimate,
                                      const ArchiveId& archive, FindingShape& powerline, FindingShape& span,
                                      std::int32_t internalStatus);
// The internal status of a span state ("Unchecked" 0 ... "NotAtRisk" 5), and back; -1 and
// the empty text for what has none.
std::int32_t StatusOfState(const std::string& state);
std::string StateOfStatus(std::int32_t status);
// The target year of a growth prediction: the whole text as a decimal number from this year
// to 100 years ahead.
std::optional<std::int32_t> ReadTargetYear(const std::string& text, std::int32_t thisYear);

// The charts of a layer statistics window, in the order they are added.
struct LayerStatisticsCharts {
    struct Histogram {
        std::string Title;
        std::string Unit;
        std::vector<double> Values;
        double Minimum = 0.0;
        double Maximum = 0.0;
        int Bins = 0;
        int Decimals = 0;
    };
    // Each value text with the running indices of its objects, texts in first-seen order.
    struct Categories {
        std::string Title;
        std::vector<std::pair<std::string, std::vector<int>>> Values;
    };
    std::vector<Histogram> Histograms;
    std::vector<Categories> CategoryCharts;
};

// Bytes of a power line's risk package that the cache takes; a larger answer is refused.
inline constexpr std::uint64_t MaxRiskPackageBytes = std::uint64_t{1} << 30;

class PrePlanningComponentImpl : public PlanningComponentBaseImpl {
public:
    // The message boxes of the component (owner, text, caption, MB_ flags) -> the button.
    using MessageBoxFunction =
        std::function<int(HWND owner, const std::string& text, const std::string& caption, unsigned type)>;
    // The restriction attribute window over the shapes, with the schema of the first shape's
    // layer; runs modally and returns when it closed.
    using EditRestrictionsFunction =
        std::function<void(const Objects& shapes, const Core::Ptr<Data::Interfaces::ISchema>& schema)>;

    // The eight arguments of the map component base; the server's "manageActivitiesWithMx"
    // flag as the module instance keeps it.
    PrePlanningComponentImpl(const ComponentArguments& arguments, bool manageActivitiesWithMx = false);
    ~PrePlanningComponentImpl() override;

    using FindingsDialogResult = std::tuple<bool, std::vector<Tarsel::Activity>, std::string, bool>;
    using FindingsDialogFunction = std::function<FindingsDialogResult(
        const UI::Control& parent, std::int32_t year, const std::string& centre,
        const ZR::Spatial::Shape::ShapeLayer& powerlines, const std::vector<Tarsel::Activity>& candidates)>;
    using ResultItemsFunction =
        std::function<void(const UI::Control& parent, const std::vector<Tarsel::ResultItem>& results)>;
    using SpanStatsFunction = std::function<void(const Tarsel::Modules::Assessment::Risk::SpanFeatures& features)>;
    // The one-line input window (label, default text) -> the accepted text.
    using AskTextFunction =
        std::function<std::optional<std::string>(const std::string& label, const std::string& text)>;
    using StatisticsFunction =
        std::function<void(const std::string& title, const Objects& objects, const LayerStatisticsCharts& charts,
                           ZR::UI::Components::impl::StatisticsControlImpl& window)>;

    // Set by the component's creator; "Uredi omejitev" does nothing while it is empty.
    EditRestrictionsFunction EditRestrictions;
    // The windows of planning; each empty one opens the program's own, modally.
    FindingsDialogFunction FindingsDialog;
    ResultItemsFunction ResultItemsDialog;
    SpanStatsFunction SpanStatsDialog;
    AskTextFunction AskText;
    // Runs in place of showing the filled statistics window modally.
    StatisticsFunction ShowStatistics;
    // Message boxes go through it when set (tests answer them), else to the system's.
    MessageBoxFunction ShowMessageBox;

    // UIComponentBaseImpl
    void OnInitializeShortcuts(CommandShortcuts* shortcuts) override;
    void OnInitializeLayout(UI::StackLayout layout) override;
    void OnActivate() override;
    void OnDeactivate() override;
    // PlanningComponentBaseImpl
    void OnShapeSelectionChanged() override;
    void OnSetPlanningRibbonExecuteEvents(UI::RibbonFramework ribbon) override;
    void OnSetPlanningRibbonUpdateEvents(UI::RibbonFramework ribbon) override;
    void OnInitializePlanningControls() override;
    void InitializeSpanControls() override;
    void OnYearChanged(const std::string& year) override;
    void OnPowerlineSelected(const std::string& name) override;

    // Loading and map commands.
    void RefreshPowerlineData();
    void RefreshLayerList();
    // False when a layer of the drawing holds unsaved changes (read-only layers never do).
    bool HasNoUnsavedLayerEdits();
    // The program's close asks about those edits too.
    bool HasUnsavedChanges() const override;
    // Writes every modified layer into its own file; results are ignored.
    void SaveLayerEdits();
    void OnVisualizeSpans3D();
    void OnEditRestrictions();
    // The selected objects of the drawing's first layer.
    Objects GetSelectedShapes();
    // "<temporary folder>planning/".
    std::filesystem::path GetPlanningFolder();

    // Findings and span states. Every server answer is waited for on this thread.
    void RefreshActivities(std::int64_t powerlineId, bool refreshSpanList);
    std::vector<Tarsel::Activity> BuildSpanFindings(FindingShape& span);
    void UpdateFindingStates(const Objects& spans);
    void RemoveOwnershipRestrictions(const Objects& spans);
    void SetSpanState(const std::vector<std::string>& allowed, const std::string& state);
    void SetSolveOwnership(bool solve);

    // Transfers to the asset-management system.
    void OnTransferFindings();
    void OnNewTrackedFindings();
    void TransferFindings(const std::vector<Tarsel::Activity>& candidates);
    bool IsSpanSelected(const Tarsel::Activity& finding);

    // The span's risk features: without and with the estimation, which runs on the
    // "Planning background worker" thread while this one waits; a failed estimation throws.
    Tarsel::Modules::Assessment::Risk::SpanFeatures CreateSpanFeatures(FindingShape& span);
    Tarsel::Modules::Assessment::Risk::SpanFeatures GetSpanFeatures(const ZR::Spatial::Shape::ShapeObject& span);

    // Server requests and windows.
    void OnGrowthPrediction();
    void OnRiskAssessment();
    void ShowActivities();
    void OnOpenLayerStatistics(const std::string& title, const Objects& objects);
    // 0 span risk, 1 high and 2 medium vegetation, 3 restrictions; the span is that of a
    // double-clicked row (else the first selected one).
    void ShowSpanDetails(int kind, ObjectPtr span);

    // Button states over the selected span rows.
    void UpdateSpanStateButtons();
    void UpdateSolveOwnershipButtons();
    void UpdateNewWorkOrdersButton();

protected:
    void InitializeLayerControls();
    // The span list's columns, groups and handlers, and the span filter.
    void InitializeSpanListControls();
    int ShowMessage(const std::string& text, const std::string& caption, unsigned type, bool owned);
    // The package file of a power line: "<planning folder><id>.gpkg".
    std::filesystem::path PackagePath(std::int64_t powerlineId);
    // Fetches the package from the server into the planning folder; false when the server
    // gave no package.
    bool DownloadPackage(std::int64_t powerlineId);
    // The texts, groups and colours of the two lists.
    std::string SpanCellText(int column, int row);
    int SpanGroupOf(int row);
    std::optional<UI::ListViewItemStyle> SpanCellStyle(int column, int row);
    std::string LayerCellText(int column, int row);
    int LayerGroupOf(int row);
    std::optional<UI::ListViewItemStyle> LayerCellStyle(int column, int row);
    void OnSpanSelectionChanged(int row);
    void SetSpanRowGroups();
    // The selected span objects of the span list's rows.
    Objects SelectedSpanRows();
    ShapeLayer* LayerAt(int row);
    void ShowDetailButtons();

    // The view link of the span features' corridor box.
    std::string SpanFeaturesLink(const Tarsel::Modules::Assessment::Risk::SpanFeatures& features);
    ArchiveId GetArchiveId();

    Core::Ptr<UI::impl::HwndControlImpl> LayersLabel;
    Core::Ptr<UI::impl::HwndControlImpl> SpanRiskDetailsButton;
    Core::Ptr<UI::impl::HwndControlImpl> HighVegetationDetailsButton;
    Core::Ptr<UI::impl::HwndControlImpl> MidVegetationDetailsButton;
    Core::Ptr<UI::impl::HwndControlImpl> RestrictionDetailsButton;
    Core::Ptr<UI::impl::HwndControlImpl> RefreshSelectionButton;
    Core::Ptr<UI::impl::HwndControlImpl> MoveToUncheckedButton;
    Core::Ptr<UI::impl::HwndControlImpl> MoveToNotAtRiskButton;
    Core::Ptr<UI::impl::HwndControlImpl> MoveToCheckedButton;
    Core::Ptr<UI::impl::HwndControlImpl> MoveToCancelledButton;
    Core::Ptr<UI::impl::HwndControlImpl> MoveToDoneButton;
    Core::Ptr<UI::impl::HwndControlImpl> AddOwnershipProblemButton;
    Core::Ptr<UI::impl::HwndControlImpl> RemoveOwnershipProblemButton;
    Core::Ptr<UI::impl::HwndControlImpl> NewWorkOrdersButton;
    Core::Ptr<UI::impl::ListViewImpl> LayerList;
    std::unordered_map<int, std::vector<Tarsel::Activity>> FindingsBySpan;
    Core::Ptr<UI::impl::HwndControlImpl> EditRestrictionsButton;

    bool ManageActivitiesWithMx = false;

public:
    // Runs of the span list's posted refresh (one per burst of selection events).
    int SpanRefreshCount = 0;

private:
    std::vector<Core::Ptr<UI::impl::HwndControlImpl>> SpanButtons() const;
    UI::impl::ControlBaseImpl* ParentBase() const;

    std::vector<std::uint64_t> m_commandHandlers;
    // Set while RefreshLayerList puts the layers' visibility into the boxes.
    bool m_settingLayerChecks = false;
};

} // namespace Arb::Components::impl

namespace Arb::Components {

// The pre-planning component behind a component interface, or null for any other (and for null):
// the one named way from another library to its implementation. A const pointer gives a const one.
template <class From>
auto AsPrePlanningComponentImpl(From* from) noexcept {
    return Core::DownCast<impl::PrePlanningComponentImpl>(from);
}

} // namespace Arb::Components
