/*
 * Choosing a pane turns into a fixed set of map products here. PostPanePreset hands the work to a
 * dispatcher, and the posted call runs ApplyPanePreset, which clears the unpinned products, looks
 * up the preset and switches its products on or off. The map components get their new layer lists
 * once, at the end.
 */
#include <Arb/MainInstance.h>

#include <Core/LogRecord.h>
#include <Platform/Threading/Threading.h>

#include <exception>
#include <memory>

#include <string>
#include <vector>

namespace Arb {

namespace {

// What a work mode shows when its pane is chosen: raster products made visible, vector groups
// shown and hidden, each in this order.
struct PanePreset {
    std::vector<const char*> rasters;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
};

// Gives a reference to a function-local static that lives until the program ends, so the caller
// may hold it without a copy. The names have to match catalogue products and vector groups letter
// for letter, because the setters compare plain strings.
const PanePreset& PresetOf(MainInstance::Pane pane) {
    using P = MainInstance::Pane;
    static const PanePreset none{};
    static const PanePreset restrictions{{}, {"TransmissionTower", "PowerlineSystemAxis"}, {"LandCadastre"}};
    static const PanePreset lidar{{"lidar"}, {"Lidar", "TransmissionTower", "PowerlineSystemAxis"}, {"LandCadastre"}};
    static const PanePreset clearances{{"vegetation_chm_MidVeg", "vegetation_chm_HighVeg", "simulation_chm_HighVeg"},
                                       {"TransmissionTower", "PowerlineSystemAxis"},
                                       {"LandCadastre"}};
    static const PanePreset dtm{{"vegetation_dtm"}, {"PowerlineSystemAxis"}, {"LandCadastre"}};
    static const PanePreset chm{
        {"vegetation_dtm", "vegetation_chm_LowVeg", "vegetation_chm_MidVeg", "vegetation_chm_HighVeg"},
        {"PowerlineSystemAxis"},
        {"LandCadastre"}};
    static const PanePreset viewer{{}, {"PowerlineSystemAxis", "ElectricalSubstation"}, {"LandCadastre"}};
    static const PanePreset planning{
        {"assessment_risk_MidVeg", "assessment_risk_HighVeg"},
        {"TransmissionTower", "PowerlineSystemAxis", "InfrastructureCenter", "ExclusionZone"},
        {"LandCadastre"}};
    static const PanePreset executed{
        {"vegetation_chm_MidVeg", "vegetation_chm_HighVeg"},
        {"TransmissionTower", "PowerlineSystemAxis", "InfrastructureCenter", "ExclusionZone"},
        {"LandCadastre"}};
    switch (pane) {
    case P::RestrictionsPane: return restrictions;
    case P::AcquisitionsPane: return lidar;
    case P::InterventionsPane: return clearances;
    case P::TerrainPane: return dtm;
    case P::VegetationPane: return chm;
    case P::ViewerPane: return viewer;
    case P::PlannedPane: return planning;
    case P::ExecutedPane: return executed;
    // A pane without a case gets the empty preset: ApplyPanePreset still runs both resets, so
    // pinned products are the ones left on.
    default: return none;
    }
}

} // namespace

void MainInstance::PostPanePreset(Pane pane) {
    const Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher =
        Platform::Threading::CreateThreadDispatcher();
    // A window released before the work runs is skipped.
    std::weak_ptr<MainInstance*> self = m_self;
    // The weak pointer and the pane are captured by value, so nothing of the window is touched
    // before the lock succeeds.
    static_cast<void>(dispatcher->PostVoid([self, pane] {
        const std::shared_ptr<MainInstance*> window = self.lock();
        if (!window)
            return;
        // Posted work must not throw: a catalogue that cannot be built is logged.
        try {
            (*window)->ApplyPanePreset(pane);
        } catch (const std::exception& error) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, "Arb::MainInstance::ApplyPanePreset",
                                        "Arborist/MainWindow/MainWindowPanes", __LINE__, "%s", error.what());
        }
    }));
}

// The resets must come first; run after the loops, they would switch the preset's unpinned
// products off again.
void MainInstance::ApplyPanePreset(Pane pane) {
    ResetRasterProducts();
    ResetVectorProducts();
    const PanePreset& preset = PresetOf(pane);
    for (const char* name : preset.rasters)
        SetRasterProductVisible(name, true, false);
    for (const char* group : preset.shown)
        SetVectorProductVisible(group, true, false);
    // The resets skip pinned commands, so this loop is what hides LandCadastre even when it is
    // pinned. The pin itself stays set.
    for (const char* group : preset.hidden)
        SetVectorProductVisible(group, false, false);
    // The setters ran with refresh off, so these calls bring the result to the components. For the
    // planning preset that means one update of each kind instead of seven single ones.
    UpdateComponentVectorLayers();
    UpdateComponentRasters();
}

} // namespace Arb
