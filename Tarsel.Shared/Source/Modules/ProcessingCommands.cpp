#include <Tarsel/Modules/ProcessingCommands.h>
#include <Tarsel/Modules/VegetationModuleInstanceImpl.h>

#include <Core/StringFormat.h>
#include <Data/DateTime.h>
#include <Data/Uuid.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace Tarsel::Modules {

namespace {

constexpr const char* Overwrite = "--overwrite";
constexpr const char* StatusProcessing = "Processing";
constexpr const char* StatusNone = "None";
// The longest archive name a command carries, in bytes.
constexpr std::size_t MaxArchiveNameBytes = 255;

std::int32_t ClockYear() { return Data::DateTime::Now()->GetYear(); }

std::atomic<CurrentYearSource> g_yearSource{nullptr};

std::string OverwriteText(bool overwrite) { return overwrite ? Overwrite : ""; }

// The common shape: module, two arguments, cells.
std::string Format3(const char* format, const std::string& module, const std::string& first, const std::string& second,
                    const CellSet& cells) {
    return Core::StringFormat(format, module, first, second, BuildCellsArgument(cells));
}

CommandItem Item(std::string command) { return CommandItem{std::move(command), false}; }

// Steps every sequence shares: render all (vegetation), create risk, render all (assessment).
void AddRenderRiskRender(std::vector<CommandItem>& list, const CellSet& cells, const ProcessingId& id) {
    list.push_back(Item(BuildRenderAllVegetationCommand(false, cells, id)));
    list.push_back(Item(BuildCreateRiskCommand(false, cells, id)));
    list.push_back(Item(BuildRenderAllCommand(false, cells, id)));
}

// The prediction block for the year: predict, then re-render and reassess.
void AddPrediction(std::vector<CommandItem>& list, std::int32_t year, const CellSet& cells, const ProcessingId& id) {
    list.push_back(Item(BuildPredictChmCommand(year, false, cells, id)));
    AddRenderRiskRender(list, cells, id);
}

// Terrain and canopy steps after the status map: create dtm, update dtm, create normals,
// create chm, update chm, render all, create filter, create risk, render all.
void AddTerrainRun(std::vector<CommandItem>& list, bool overwrite, const CellSet& cells, const ProcessingId& id) {
    list.push_back(Item(BuildCreateDtmCommand(overwrite, cells, id)));
    list.push_back(Item(BuildUpdateDtmCommand(cells, id)));
    list.push_back(Item(BuildCreateNormalsCommand(false, cells, id)));
    list.push_back(Item(BuildCreateChmCommand(overwrite, cells, id)));
    list.push_back(Item(BuildUpdateChmCommand(cells, id)));
    list.push_back(Item(BuildRenderAllVegetationCommand(false, cells, id)));
    list.push_back(Item(BuildCreateFilterCommand(false, cells, id)));
    list.push_back(Item(BuildCreateRiskCommand(false, cells, id)));
    list.push_back(Item(BuildRenderAllCommand(false, cells, id)));
}

void AddClosing(std::vector<CommandItem>& list, const CellSet& cells, const ProcessingId& id) {
    list.push_back(Item(BuildCreateTimemapCommand(id)));
    list.push_back(Item(BuildCreateStatusmapCommand(StatusNone, cells, id)));
}

} // namespace

std::string VegetationModuleName() { return "Tarsel.Module.Vegetation"; }
std::string AssessmentModuleName() { return "Tarsel.Module.Assessment"; }
std::string PlanningModuleName() { return "Tarsel.Module.Planning"; }
std::string LidarModuleName() { return "Tarsel.Module.Lidar"; }

CurrentYearSource SetCurrentYearSource(CurrentYearSource source) noexcept { return g_yearSource.exchange(source); }

std::int32_t NextYear() {
    const CurrentYearSource source = g_yearSource.load();
    return (source != nullptr ? source() : ClockYear()) + 1;
}

std::string BuildCellsArgument(const CellSet& cells) {
    if (cells.empty())
        return std::string();
    std::vector<Cell> sorted(cells.begin(), cells.end());
    std::sort(sorted.begin(), sorted.end());
    std::string text = "--cells";
    for (const Cell& cell : sorted)
        text += Core::StringFormat(" %d_%d", cell.first, cell.second);
    return text;
}

std::string BuildPowerlineIdsArgument(const std::vector<std::int32_t>& ids) {
    if (ids.empty())
        return std::string();
    std::string text = "--powerline-ids";
    for (const std::int32_t id : ids)
        text += Core::StringFormat(" %d", id);
    return text;
}

std::string BuildLasIdsArgument(const std::vector<Data::Structures::_UUID>& ids) {
    std::string text;
    for (const Data::Structures::_UUID& id : ids) {
        if (!text.empty())
            text += ' ';
        text += Data::Uuid(id).ToString();
    }
    return text;
}

std::string BuildIdArgument(const ProcessingId& id) {
    if (!id)
        return std::string();
    return Core::StringFormat("--id \"%s\"", Data::Uuid(*id).ToString());
}

// Inside quotes a run of backslashes is literal unless a quote follows: then each one is
// doubled and the quote escaped; a run before the closing quote is doubled.
std::string QuoteArchiveName(const std::string& name) {
    if (name.size() > MaxArchiveNameBytes)
        throw std::runtime_error("Invalid archive name");
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw std::runtime_error("Invalid archive name");
    std::string text;
    text.reserve(name.size() + 8);
    std::size_t backslashes = 0;
    for (const char c : name) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            text.append(backslashes * 2 + 1, '\\');
            text += '"';
        } else {
            text.append(backslashes, '\\');
            text += c;
        }
        backslashes = 0;
    }
    text.append(backslashes * 2, '\\');
    return text;
}

std::string BuildCreateChmCommand(bool overwrite, const CellSet& cells, const ProcessingId& id) {
    return Format3("%s create chm %s %s %s", VegetationModuleName(), OverwriteText(overwrite), BuildIdArgument(id),
                   cells);
}

std::string BuildUpdateChmCommand(const CellSet& cells, const ProcessingId& id) {
    return Core::StringFormat("%s update chm %s %s", VegetationModuleName(), BuildIdArgument(id),
                              BuildCellsArgument(cells));
}

std::string BuildPredictChmCommand(std::int32_t targetYear, bool overwrite, const CellSet& cells,
                                   const ProcessingId& id) {
    return Core::StringFormat("%s predict chm --target-year %d %s %s %s", VegetationModuleName(), targetYear,
                              BuildIdArgument(id), OverwriteText(overwrite), BuildCellsArgument(cells));
}

std::string BuildRenderAllVegetationCommand(bool overwrite, const CellSet& cells, const ProcessingId& id) {
    return Format3("%s render all %s %s %s", VegetationModuleName(), OverwriteText(overwrite), BuildIdArgument(id),
                   cells);
}

std::string BuildRenderChmCommand(bool overwrite, const CellSet& cells, const ProcessingId& id) {
    return Format3("%s render chm %s %s %s", VegetationModuleName(), OverwriteText(overwrite), BuildIdArgument(id),
                   cells);
}

std::string BuildCreateDtmCommand(bool overwrite, const CellSet& cells, const ProcessingId& id) {
    return Format3("%s create dtm %s %s %s", VegetationModuleName(), OverwriteText(overwrite), BuildIdArgument(id),
                   cells);
}

std::string BuildUpdateDtmCommand(const CellSet& cells, const ProcessingId& id) {
    return Core::StringFormat("%s update dtm %s %s", VegetationModuleName(), BuildIdArgument(id),
                              BuildCellsArgument(cells));
}

std::string BuildCreateNormalsCommand(bool overwrite, const CellSet& cells, const ProcessingId& id) {
    return Format3("%s create normals %s %s %s", VegetationModuleName(), OverwriteText(overwrite), BuildIdArgument(id),
                   cells);
}

std::string BuildCreateMaskCommand(bool overwrite, const CellSet& cells, const ProcessingId& id) {
    return Format3("%s create mask %s %s %s", VegetationModuleName(), OverwriteText(overwrite), BuildIdArgument(id),
                   cells);
}

std::string BuildDeleteVegetationCellsCommand(const CellSet& cells, const ProcessingId& id) {
    return Core::StringFormat("%s delete-cells %s %s", VegetationModuleName(), BuildIdArgument(id),
                              BuildCellsArgument(cells));
}

std::string BuildRenderDtmCommand(const CellSet& cells, const ProcessingId& id) {
    return Format3("%s render dtm %s %s %s", VegetationModuleName(), Overwrite, BuildIdArgument(id), cells);
}

std::string BuildRenderDatemapCommand(bool overwrite, const CellSet& cells, const ProcessingId& id) {
    return Format3("%s render datemap %s %s %s", VegetationModuleName(), OverwriteText(overwrite), BuildIdArgument(id),
                   cells);
}

std::string BuildCreateFilterCommand(bool overwrite, const CellSet& cells, const ProcessingId& id) {
    return Format3("%s create filter %s %s %s", AssessmentModuleName(), OverwriteText(overwrite), BuildIdArgument(id),
                   cells);
}

std::string BuildCreateRiskCommand(bool overwrite, const CellSet& cells, const ProcessingId& id) {
    return Format3("%s create risk %s %s %s", AssessmentModuleName(), OverwriteText(overwrite), BuildIdArgument(id),
                   cells);
}

std::string BuildRenderAllCommand(bool overwrite, const CellSet& cells, const ProcessingId& id) {
    return Format3("%s render all %s %s %s", AssessmentModuleName(), OverwriteText(overwrite), BuildIdArgument(id),
                   cells);
}

std::string BuildCreateTimemapCommand(const ProcessingId& id) {
    return Core::StringFormat("%s create timemap %s", AssessmentModuleName(), BuildIdArgument(id));
}

std::string BuildCreateStatusmapCommand(const std::string& status, const CellSet& cells, const ProcessingId& id) {
    return Format3("%s create statusmap --status %s %s %s", AssessmentModuleName(), status, BuildIdArgument(id), cells);
}

std::string BuildDeleteAssessmentCellsCommand(const CellSet& cells, const ProcessingId& id) {
    return Core::StringFormat("%s delete-cells %s %s", AssessmentModuleName(), BuildIdArgument(id),
                              BuildCellsArgument(cells));
}

std::string BuildExtractRiskCommand(const ProcessingId& id, std::int32_t powerlineId) {
    return Core::StringFormat("%s extract risk %s --powerline-id %d", AssessmentModuleName(), BuildIdArgument(id),
                              powerlineId);
}

std::string BuildExtractAllRiskCommand(const ProcessingId& id) {
    return Core::StringFormat("%s extract risk %s", AssessmentModuleName(), BuildIdArgument(id));
}

std::string BuildClearancesSynchronizeCommand() {
    return Core::StringFormat("%s clearances synchronize", AssessmentModuleName());
}

std::string BuildCreateSnapshotCommand(const Data::Structures::_UUID& snapshotId, const std::string& name,
                                       const std::vector<std::int32_t>& powerlineIds) {
    // The name is checked and quoted before anything is built.
    const std::string quoted = QuoteArchiveName(name);
    return Core::StringFormat("%s create snapshot --id \"%s\" --name \"%s\" %s", PlanningModuleName(),
                              Data::Uuid(snapshotId).ToString(), quoted, BuildPowerlineIdsArgument(powerlineIds));
}

std::string BuildScanCommand() { return Core::StringFormat("%s scan", LidarModuleName()); }

std::string BuildDatabaseRefreshCommand(bool skipExisting, const ProcessingId& id) {
    return Core::StringFormat("%s database refresh %s %s", LidarModuleName(), skipExisting ? "--skip-existing" : "",
                              BuildIdArgument(id));
}

std::string BuildDatabaseFixCommand(const ProcessingId& id) {
    return Core::StringFormat("%s database fix %s", LidarModuleName(), BuildIdArgument(id));
}

std::string BuildRenderClearCommand(const std::vector<Data::Structures::_UUID>& lasIds) {
    return Core::StringFormat("%s render clear --las-ids %s", LidarModuleName(), BuildLasIdsArgument(lasIds));
}

std::string BuildCreateRastersCommand(bool overwrite, const std::vector<Data::Structures::_UUID>& lasIds,
                                      const ProcessingId& id) {
    return Core::StringFormat("%s create rasters %s %s --las-ids %s", LidarModuleName(), BuildIdArgument(id),
                              OverwriteText(overwrite), BuildLasIdsArgument(lasIds));
}

std::string BuildRenderAllLidarCommand(bool overwrite, const std::vector<Data::Structures::_UUID>& lasIds,
                                       const ProcessingId& id) {
    return Core::StringFormat("%s render all %s %s --las-ids %s", LidarModuleName(), BuildIdArgument(id),
                              OverwriteText(overwrite), BuildLasIdsArgument(lasIds));
}

std::string BuildRenderLidarCommand() { return Core::StringFormat("%s render lidar %s", LidarModuleName(), Overwrite); }

std::string BuildRenderLidarVegetationCommand() {
    return Core::StringFormat("%s render vegetation %s", LidarModuleName(), Overwrite);
}

std::string BuildRenderAllLidarOverwriteCommand() {
    return Core::StringFormat("%s render all %s", LidarModuleName(), Overwrite);
}

std::string BuildLidarIndexCommand(const std::vector<Data::Structures::_UUID>& lasIds) {
    return Core::StringFormat("%s index --las-ids %s", LidarModuleName(), BuildLasIdsArgument(lasIds));
}

std::vector<CommandItem> BuildProcessingCommands(const CellSet& cells, const ProcessingId& id, bool skipPrediction) {
    std::vector<CommandItem> list;
    list.push_back(Item(BuildCreateStatusmapCommand(StatusProcessing, cells, id)));
    list.push_back(Item(BuildCreateChmCommand(true, cells, id)));
    list.push_back(Item(BuildUpdateChmCommand(cells, id)));
    AddRenderRiskRender(list, cells, id);
    if (!skipPrediction)
        AddPrediction(list, NextYear(), cells, id);
    AddClosing(list, cells, id);
    return list;
}

std::vector<CommandItem> BuildDeleteCellsCommands(const CellSet& cells, const ProcessingId& id, bool skipPrediction) {
    std::vector<CommandItem> list;
    list.push_back(Item(BuildCreateStatusmapCommand(StatusProcessing, cells, id)));
    list.push_back(Item(BuildDeleteVegetationCellsCommand(cells, id)));
    list.push_back(Item(BuildDeleteAssessmentCellsCommand(cells, id)));
    AddTerrainRun(list, false, cells, id);
    if (!skipPrediction) {
        // This block renders the assessment once more, before the risk.
        list.push_back(Item(BuildPredictChmCommand(NextYear(), false, cells, id)));
        list.push_back(Item(BuildRenderAllVegetationCommand(false, cells, id)));
        list.push_back(Item(BuildRenderAllCommand(false, cells, id)));
        list.push_back(Item(BuildCreateRiskCommand(false, cells, id)));
        list.push_back(Item(BuildRenderAllCommand(false, cells, id)));
    }
    AddClosing(list, cells, id);
    return list;
}

std::vector<CommandItem> BuildProcessingCommandsFor(const std::vector<Data::Structures::_UUID>& lasIds,
                                                    const CellSet& cells, const ProcessingId& id, bool skipPrediction) {
    std::vector<CommandItem> list;
    list.push_back(Item(BuildCreateStatusmapCommand(StatusProcessing, cells, id)));
    list.push_back(Item(BuildRenderClearCommand(lasIds)));
    list.push_back(Item(BuildCreateRastersCommand(true, lasIds, id)));
    list.push_back(Item(BuildRenderAllLidarCommand(true, lasIds, id)));
    AddTerrainRun(list, true, cells, id);
    if (!skipPrediction)
        AddPrediction(list, NextYear(), cells, id);
    AddClosing(list, cells, id);
    return list;
}

std::vector<CommandItem> BuildSnapshotProcessingCommands(const Data::Structures::_UUID& snapshotId,
                                                         const std::string& name, std::int32_t targetYear,
                                                         const std::vector<std::int32_t>& powerlineIds,
                                                         bool skipPrediction) {
    const CellSet none;
    const ProcessingId id = snapshotId;
    std::vector<CommandItem> list;
    list.push_back(Item(BuildCreateSnapshotCommand(snapshotId, name, powerlineIds)));
    list.push_back(Item(BuildCreateStatusmapCommand(StatusProcessing, none, id)));
    AddTerrainRun(list, false, none, id);
    if (!skipPrediction)
        AddPrediction(list, targetYear, none, id);
    list.push_back(Item(BuildCreateTimemapCommand(id)));
    list.push_back(Item(BuildExtractAllRiskCommand(id)));
    list.push_back(Item(BuildCreateStatusmapCommand(StatusNone, none, id)));
    return list;
}

std::vector<CommandItem> BuildSpatialFilterCommands(bool overwrite, const ProcessingId& id, const CellSet& cells) {
    return {Item(BuildCreateFilterCommand(overwrite, cells, id)), Item(BuildCreateRiskCommand(overwrite, cells, id)),
            Item(BuildRenderAllCommand(overwrite, cells, id))};
}

std::vector<CommandItem> BuildVegetationModelCommands(bool overwrite, const ProcessingId& id, const CellSet& cells,
                                                      bool skipPrediction) {
    std::vector<CommandItem> list;
    list.push_back(Item(BuildCreateMaskCommand(overwrite && cells.empty(), cells, id)));
    list.push_back(Item(BuildCreateDtmCommand(overwrite, cells, id)));
    list.push_back(Item(BuildUpdateDtmCommand(cells, id)));
    list.push_back(Item(BuildCreateNormalsCommand(overwrite, cells, id)));
    list.push_back(Item(BuildCreateChmCommand(overwrite, cells, id)));
    list.push_back(Item(BuildUpdateChmCommand(cells, id)));
    list.push_back(Item(BuildRenderAllVegetationCommand(overwrite, cells, id)));
    if (!skipPrediction) {
        list.push_back(Item(BuildPredictChmCommand(NextYear(), overwrite, cells, id)));
        list.push_back(Item(BuildRenderAllVegetationCommand(false, cells, id)));
    }
    return list;
}

std::vector<CommandItem> BuildLidarRefreshCommands(bool scanFirst, bool overwrite,
                                                   const std::vector<Data::Structures::_UUID>& lasIds,
                                                   const ProcessingId& id) {
    std::vector<CommandItem> list;
    if (scanFirst) {
        list.push_back(Item(BuildScanCommand()));
        list.push_back(Item(BuildDatabaseRefreshCommand(!overwrite, id)));
    }
    list.push_back(Item(BuildDatabaseFixCommand(id)));
    list.push_back(Item(BuildCreateRastersCommand(overwrite, lasIds, id)));
    list.push_back(Item(BuildRenderAllLidarCommand(overwrite, lasIds, id)));
    return list;
}

} // namespace Tarsel::Modules

namespace Arb::impl {

using namespace Tarsel::Modules;

std::vector<Tarsel::CommandItem> VegetationModuleInstanceCommands::BuildProcessingCommands(const CellSet& cells,
                                                                                           const ProcessingId& id,
                                                                                           bool skipPrediction) {
    std::vector<Tarsel::CommandItem> list;
    list.push_back(Item(BuildCreateStatusmapCommand(StatusProcessing, cells, id)));
    AddTerrainRun(list, true, cells, id);
    if (!skipPrediction)
        AddPrediction(list, NextYear(), cells, id);
    AddClosing(list, cells, id);
    return list;
}

} // namespace Arb::impl
