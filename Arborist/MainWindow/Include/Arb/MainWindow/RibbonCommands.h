#pragma once

// Ribbon commands of the main window's markup (Arborist/Resources/ribbon.xml) that the main
// window itself handles.

namespace Arb::RibbonCommands {

inline constexpr int BaseMaps = 86;                // IDC_CMD_HOME_TILES
inline constexpr int RefreshData = 88;             // IDC_CMD_HOME_REFRESH_DATA
inline constexpr int TakeScreenshot = 90;          // CMD_TAKE_SCREENSHOT
inline constexpr int SyncExtent = 92;              // IDC_SYNC_EXTENT
inline constexpr int CopyExtent = 93;              // IDC_COPY_EXTENT
inline constexpr int PowerlineProductsGroup = 125; // cmdGroupPowerlineProducts
inline constexpr int EnableLidar = 176;            // IDC_CMD_SNAPSHOT_ENABLE_LIDAR
inline constexpr int EnableVegetation = 177;       // IDC_CMD_SNAPSHOT_ENABLE_VEGETATION
inline constexpr int EnableAssessment = 178;       // IDC_CMD_SNAPSHOT_ENABLE_ASSESSMENT
inline constexpr int EnableOverwrite = 179;        // IDC_CMD_SNAPSHOT_ENABLE_OVERWRITE
inline constexpr int EnableSkipPrediction = 180;   // IDC_CMD_SNAPSHOT_ENABLE_SKIPPREDICTION
inline constexpr int PlanningTab = 26;             // cmdTabPlanning
inline constexpr int PostPlanningTab = 28;         // cmdTabPostPlanning

// The contextual tab groups, each bound to one work mode's component.
inline constexpr int RestrictionEditorGroup = 7; // cmdTabGroupRestrictionEditor
inline constexpr int LidarEditorGroup = 11;      // cmdTabGroupLidarEditor
inline constexpr int ClearanceEditorGroup = 14;  // cmdTabGroupClearanceEditor
inline constexpr int DtmEditorGroup = 17;        // cmdTabGroupDtmEditor
inline constexpr int ChmEditorGroup = 21;        // cmdTabGroupChmEditor
inline constexpr int PlanningGroup = 25;         // cmdTabGroupPlanning
inline constexpr int PostPlanningGroup = 27;     // cmdTabGroupPostPlanning
inline constexpr int SimulationGroup = 31;       // cmdTabGroupSimulation

} // namespace Arb::RibbonCommands
