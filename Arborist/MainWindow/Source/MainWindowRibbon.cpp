#include <Arb/MainInstance.h>
#include <Arb/MainWindow/RibbonCommands.h>
#include <Core/Utf.h>
#include <Outside/Ribbon/UIRibbon.h>
#include <UI/Theme.h>

#include <utility>

namespace Arb {

namespace {

// The contextual tab groups and their work modes.
constexpr std::pair<int, Components::WorkMode> ContextGroups[] = {
    {RibbonCommands::RestrictionEditorGroup, Components::RestrictionEditorMode},
    {RibbonCommands::LidarEditorGroup, Components::LidarMode},
    {RibbonCommands::ClearanceEditorGroup, Components::ClearanceEditorMode},
    {RibbonCommands::DtmEditorGroup, Components::DtmEditorMode},
    {RibbonCommands::ChmEditorGroup, Components::ChmEditorMode},
    {RibbonCommands::PlanningGroup, Components::PrePlanningMode},
    {RibbonCommands::PostPlanningGroup, Components::PostPlanningMode},
    {RibbonCommands::SimulationGroup, Components::SimulationMode},
};

// "<label> <name>", or the label alone without a name.
std::u16string WithOperator(const char* label, const std::string& name) {
    return Core::Utf::ToUtf16(name.empty() ? std::string(label) : std::string(label) + " " + name);
}

} // namespace

void MainInstance::InitRibbon() {
    using namespace RibbonCommands;
    if (UI::IsDarkMode())
        ribbon->ApplyDarkTheme();

    // The base maps; then the raster and vector product toggles.
    InitBaseMapCommands();
    ribbon->SetOnGalleryCategories(BaseMaps, [](std::vector<UI::RibbonCategory>&) {});
    ribbon->SetOnGalleryItems(BaseMaps, [this](std::vector<UI::RibbonItem>& items) {
        for (const auto& entry : baseMaps) {
            UI::RibbonItem item;
            // The map without a base keeps its name "None" as the item's id; it is shown in Slovenian.
            item.value = Core::Utf::ToUtf16(entry.first);
            item.label = entry.first == "None" ? u"Brez podlage" : item.value;
            item.categoryId = 0;
            items.push_back(std::move(item));
        }
    });
    ribbon->SetOnGallerySelection(BaseMaps, [this] { return Core::Utf::ToUtf16(currentBaseMap); });
    InitProductCommands();

    // The processing-order options.
    ribbon->SetOnCommandExecute(EnableLidar, [this] { updateLidar = !updateLidar; });
    ribbon->SetOnCommandExecute(EnableVegetation, [this] { updateVegetation = !updateVegetation; });
    ribbon->SetOnCommandExecute(EnableAssessment, [this] { updateAssessment = !updateAssessment; });
    ribbon->SetOnCommandExecute(EnableOverwrite, [this] { overwriteAll = !overwriteAll; });
    ribbon->SetOnCommandExecute(EnableSkipPrediction, [this] { skipPrediction = !skipPrediction; });
    ribbon->SetOnBooleanValue(EnableLidar, [this] { return updateLidar; });
    ribbon->SetOnBooleanValue(EnableVegetation, [this] { return updateVegetation; });
    ribbon->SetOnBooleanValue(EnableAssessment, [this] { return updateAssessment; });
    ribbon->SetOnBooleanValue(EnableOverwrite, [this] { return overwriteAll; });
    // 180 has no state handler: the ribbon keeps the toggle's state, off at the start like the flag.

    ribbon->SetOnCommandExecute(SyncExtent, [this] { synchronizeViews = !synchronizeViews; });
    ribbon->SetOnBooleanValue(SyncExtent, [this] { return synchronizeViews; });

    for (const auto& [group, mode] : ContextGroups) {
        ribbon->SetOnContextAvailable(group, [this, mode = mode]() -> unsigned char {
            const bool active = activeComponent && activeComponent.GetRaw() == m_components[mode].GetRaw();
            return active ? UI_CONTEXTAVAILABILITY_AVAILABLE : UI_CONTEXTAVAILABILITY_NOTAVAILABLE;
        });
    }

    // The planning tabs and the network group name the operator.
    ribbon->SetOnLabel(PlanningTab, [this] { return WithOperator("Omrežje", m_context.operatorShortName); });
    ribbon->SetOnLabel(PostPlanningTab, [this] { return WithOperator("Omrežje", m_context.operatorShortName); });
    ribbon->SetOnLabel(PowerlineProductsGroup,
                       [this] { return WithOperator("Prenosno omrežje", m_context.operatorShortName); });

    for (int command : {EnableLidar, EnableVegetation, EnableAssessment, EnableOverwrite, SyncExtent})
        ribbon->InvalidateValue(command);
    for (int command : {PlanningTab, PostPlanningTab, PowerlineProductsGroup})
        ribbon->InvalidateProperties(command);
    // The link, tool and server commands.
    InitProgramCommands();
    // The year and archive galleries, the refresh, the processing order and a new archive.
    InitDataCommands();
    RefreshContextTabs();
}

void MainInstance::RefreshContextTabs() {
    for (const auto& [group, mode] : ContextGroups)
        ribbon->InvalidateProperties(group);
    ribbon->FlushPendingInvalidations();
}

} // namespace Arb
