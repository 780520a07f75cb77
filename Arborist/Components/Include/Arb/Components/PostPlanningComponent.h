#pragma once

// The post-planning work mode: the interventions carried out on the spans of a power line in
// a year. The span list shows each span's span-state finding of the server with its work
// orders; the span-clearance layer holds the cleared areas of one span and year, drawn on the
// map and kept in step with the operator database's table "SpanClearances"; the overview
// lists the activities of the centre and year.

// First: the map base's renderer headers must not see ZR::Data (it would hide ::Data).
#include <Arb/Components/PlanningComponentBase.h>
// Then the rest.
#include <Arb/Components/Editors/EditorDatabase.h>
#include <Arb/Components/PlanningActivities.h>
#include <Arb/Components/ShapeViewHandler.h>
#include <Data/Variant.h>
#include <Tarsel/Activity.h>
#include <ZR/Interfaces/IShapeStyle.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Arb::Components::impl {

// Ribbon commands of the post-planning work mode.
namespace PostPlanningCommands {
inline constexpr int TabGroup = 27;         // cmdTabGroupPostPlanning "IZVEDENI POSEGI"
inline constexpr int Delete = 62;           // IDC_CMD_DELETE
inline constexpr int DatabaseInsert = 81;   // IDC_CMD_DATABASE_INSERT
inline constexpr int DatabaseDownload = 82; // IDC_CMD_DATABASE_DOWNLOAD
inline constexpr int DatabaseDiscard = 83;  // IDC_CMD_DATABASE_DISCARD
inline constexpr int Activities = 138;      // IDC_CMD_PLANNIG_MX_ACTIVITIES
} // namespace PostPlanningCommands

class PostPlanningComponentImpl : public PlanningComponentBaseImpl {
public:
    // The Delete key.
    static constexpr int DeleteKey = 46;
    // The list group of spans whose span-state finding has the sync status 1.
    static constexpr int CarriedOutGroup = 1;

    explicit PostPlanningComponentImpl(const ComponentArguments& arguments);

    // UIComponentBaseImpl, the map base and the planning base
    void OnInitializeShortcuts(CommandShortcuts* shortcuts) override;
    void OnInitializeLayout(UI::StackLayout panel) override;
    void OnActivate() override;
    void OnDeactivate() override;
    // The span-clearance layer first, then the planning base's entry.
    void OnFirstTimeActivate() override;
    void OnSelectionChanged() override { ShowEditedLayer(); }
    void OnShapeSelectionChanged() override { ReloadSpanClearances(); }
    void OnSetPlanningRibbonExecuteEvents(UI::RibbonFramework ribbon) override;
    void OnSetPlanningRibbonUpdateEvents(UI::RibbonFramework) override {}
    void OnInitializePlanningControls() override {}
    void InitializeSpanControls() override;
    void OnYearChanged(const std::string& year) override;
    void OnPowerlineSelected(const std::string& name) override;
    // Ctrl+S.
    void SaveChanges() override { static_cast<void>(SaveSpanClearances()); }

    // The power line's activities of Year from the server: SpanStateFindings anew, the span
    // list counted again when asked. Failures end in the ERROR line and the error box.
    void RefreshActivities(std::int64_t powerlineId, bool refreshSpanList);
    // Ribbon command 138: the overview of the selected centre's activities of Year.
    void ShowActivities();

    // The span-clearance layer, made once when the work mode is first entered (not with the
    // component, so that the program's start does not wait for the table's description); a
    // failure leaves the work mode without it, as without the database.
    void PrepareSpanClearances();
    bool AreSpanClearancesPrepared() const noexcept { return m_spanClearancesPrepared; }
    void DatabaseInitialize();
    void InitializeActivityStyles();
    void ApplyActivityStyle(ShapeObject* shape, const std::string& name, const ::Data::Variant& value);
    // The synchronisation's load notification (the layer it read into).
    void OnSpanClearancesLoaded(const ZR::Database::impl::ShapeLayerSynchronizationObjectImpl::ShapeLayer& layer);
    void ShowEditedLayer();
    // False when the user cancelled, or chose to save and the save failed.
    bool AskSaveSpanClearances();
    // False when the write failed (reported in the error box; the layer keeps its shapes).
    bool SaveSpanClearances();
    void ConfirmDeleteSelected();
    void DeleteSelectedSpanClearances();
    void DiscardSpanClearanceChanges();
    void DownloadSpanClearances();
    void ReloadSpanClearances();
    void ReselectByUuid(const std::vector<std::string>& uuids);
    // Empties the layer (the drawing's selection and the shape view first).
    void DropSpanClearances();

    // The span list's providers.
    std::string SpanCellText(int column, int row);
    int SpanGroupOf(int row);

    const std::unordered_map<int, Tarsel::Activity>& GetSpanStateFindings() const noexcept { return SpanStateFindings; }
    // The edited layer; empty without the operator database.
    const Core::Ptr<ShapeLayer>& GetSpanClearanceLayer() const noexcept { return SpanClearanceLayer; }
    // The style of an activity name; empty for names without one.
    Core::Ptr<ZR::Interfaces::IShapeStyle> GetActivityStyle(const std::string& name) const;
    const EditorDatabaseCycle& GetSpanClearanceDatabase() const noexcept { return SpanClearanceDatabase; }
    const ZR::UI::Components::ShapeViewControl& GetRiskShapeView() const noexcept { return RiskShapeView; }

protected:
    ~PostPlanningComponentImpl() override;

private:
    bool HasDatabase() const { return SpanClearanceDatabase.HasDatabase() && !SpanClearanceLayer.IsEmpty(); }
    // The rows of the selection: the power line, the first selected span, Year and the centre,
    // written into those of the shape's "PowerlineId", "SpanId", "Year" and "Ledra" that are empty.
    void FillSpanKeys(ShapeObject* shape);
    // Puts the power-line row and the year drop-down back on what is loaded.
    void RestorePowerlineRow();
    void RestoreYear();
    // Runs the queued work; false (after the error box) when any of it failed.
    bool RunQueued(const EditorDatabaseCycle::Connection& connection);
    static std::vector<Box2> BoxesOf(const std::vector<ShapeObject*>& shapes);
    // The processing run of the cells the boxes touch; none for no boxes.
    void SubmitProcessing(const std::vector<Box2>& boxes);
    ShapeObject* FirstSelectedSpan() const;

    std::unordered_map<int, Tarsel::Activity> SpanStateFindings;
    // The span-clearance table, its synchronisation and the manager that owns it.
    EditorDatabaseCycle SpanClearanceDatabase;
    Core::Ptr<ShapeLayer> SpanClearanceLayer;
    std::unordered_map<std::string, Core::Ptr<ZR::Interfaces::IShapeStyle>> ActivityStyles;
    std::vector<std::uint64_t> m_layerHandlers;
    bool m_spanClearancesPrepared = false;
};

} // namespace Arb::Components::impl
