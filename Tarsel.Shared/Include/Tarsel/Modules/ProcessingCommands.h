#pragma once

// The command lines of the server's processing modules: the module names, one builder per
// command and the fixed sequences the editors and the main window submit as one task.
// Builders hold no state; an argument not asked for is the empty text and the blanks around
// it stay.

#include <Data/Structures/Uuid.h>
#include <Tarsel/Tasks.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Tarsel::Modules {

// A 1000-metre cell of the national grid by the x and y of its lower-left corner in metres.
using Cell = std::pair<std::int32_t, std::int32_t>;

struct CellHash {
    std::size_t operator()(const Cell& cell) const noexcept {
        return std::hash<std::uint64_t>()((std::uint64_t(std::uint32_t(cell.first)) << 32) |
                                          std::uint32_t(cell.second));
    }
};

// An empty set means the whole area.
using CellSet = std::unordered_set<Cell, CellHash>;
using ProcessingId = std::optional<Data::Structures::_UUID>;

std::string VegetationModuleName();
std::string AssessmentModuleName();
std::string PlanningModuleName();
std::string LidarModuleName();

// The year the prediction commands predict for ("next year" is this plus one). Tests put a
// fixed year in; null puts the clock back. Returns the source it replaces.
using CurrentYearSource = std::int32_t (*)();
CurrentYearSource SetCurrentYearSource(CurrentYearSource source) noexcept;
std::int32_t NextYear();

// "--cells x_y ..." in ascending (x, y) order; empty for an empty set.
std::string BuildCellsArgument(const CellSet& cells);
// "--powerline-ids a b ..." in list order; empty for an empty list.
std::string BuildPowerlineIdsArgument(const std::vector<std::int32_t>& ids);
// The ids separated by single blanks; empty for an empty list.
std::string BuildLasIdsArgument(const std::vector<Data::Structures::_UUID>& ids);
// "--id \"…\"" for a present id, else empty.
std::string BuildIdArgument(const ProcessingId& id);
// A planning-archive name as one quoted argument's content: quotes and the backslashes
// before them escaped as the Windows command line reads them. A name with a control
// character or longer than 255 bytes fails with "Invalid archive name".
std::string QuoteArchiveName(const std::string& name);

std::string BuildCreateChmCommand(bool overwrite, const CellSet& cells, const ProcessingId& id);
std::string BuildUpdateChmCommand(const CellSet& cells, const ProcessingId& id);
std::string BuildPredictChmCommand(std::int32_t targetYear, bool overwrite, const CellSet& cells,
                                   const ProcessingId& id);
std::string BuildRenderAllVegetationCommand(bool overwrite, const CellSet& cells, const ProcessingId& id);
std::string BuildRenderChmCommand(bool overwrite, const CellSet& cells, const ProcessingId& id);
std::string BuildCreateDtmCommand(bool overwrite, const CellSet& cells, const ProcessingId& id);
std::string BuildUpdateDtmCommand(const CellSet& cells, const ProcessingId& id);
std::string BuildCreateNormalsCommand(bool overwrite, const CellSet& cells, const ProcessingId& id);
std::string BuildCreateMaskCommand(bool overwrite, const CellSet& cells, const ProcessingId& id);
std::string BuildDeleteVegetationCellsCommand(const CellSet& cells, const ProcessingId& id);
std::string BuildRenderDtmCommand(const CellSet& cells, const ProcessingId& id);
std::string BuildRenderDatemapCommand(bool overwrite, const CellSet& cells, const ProcessingId& id);
std::string BuildCreateFilterCommand(bool overwrite, const CellSet& cells, const ProcessingId& id);
std::string BuildCreateRiskCommand(bool overwrite, const CellSet& cells, const ProcessingId& id);
std::string BuildRenderAllCommand(bool overwrite, const CellSet& cells, const ProcessingId& id);
std::string BuildCreateTimemapCommand(const ProcessingId& id);
std::string BuildCreateStatusmapCommand(const std::string& status, const CellSet& cells, const ProcessingId& id);
std::string BuildDeleteAssessmentCellsCommand(const CellSet& cells, const ProcessingId& id);
std::string BuildExtractRiskCommand(const ProcessingId& id, std::int32_t powerlineId);
std::string BuildExtractAllRiskCommand(const ProcessingId& id);
std::string BuildClearancesSynchronizeCommand();
std::string BuildCreateSnapshotCommand(const Data::Structures::_UUID& snapshotId, const std::string& name,
                                       const std::vector<std::int32_t>& powerlineIds);
std::string BuildScanCommand();
std::string BuildDatabaseRefreshCommand(bool skipExisting, const ProcessingId& id);
std::string BuildDatabaseFixCommand(const ProcessingId& id);
std::string BuildRenderClearCommand(const std::vector<Data::Structures::_UUID>& lasIds);
std::string BuildCreateRastersCommand(bool overwrite, const std::vector<Data::Structures::_UUID>& lasIds,
                                      const ProcessingId& id);
std::string BuildRenderAllLidarCommand(bool overwrite, const std::vector<Data::Structures::_UUID>& lasIds,
                                       const ProcessingId& id);
std::string BuildRenderLidarCommand();
// The LiDAR commands only the parameter catalogue composes.
std::string BuildRenderLidarVegetationCommand();
std::string BuildRenderAllLidarOverwriteCommand();
std::string BuildLidarIndexCommand(const std::vector<Data::Structures::_UUID>& lasIds);

// The sequences; every entry has detach false.
std::vector<CommandItem> BuildProcessingCommands(const CellSet& cells, const ProcessingId& id, bool skipPrediction);
std::vector<CommandItem> BuildDeleteCellsCommands(const CellSet& cells, const ProcessingId& id, bool skipPrediction);
std::vector<CommandItem> BuildProcessingCommandsFor(const std::vector<Data::Structures::_UUID>& lasIds,
                                                    const CellSet& cells, const ProcessingId& id, bool skipPrediction);
std::vector<CommandItem> BuildSnapshotProcessingCommands(const Data::Structures::_UUID& snapshotId,
                                                         const std::string& name, std::int32_t targetYear,
                                                         const std::vector<std::int32_t>& powerlineIds,
                                                         bool skipPrediction);
std::vector<CommandItem> BuildSpatialFilterCommands(bool overwrite, const ProcessingId& id, const CellSet& cells);
std::vector<CommandItem> BuildVegetationModelCommands(bool overwrite, const ProcessingId& id, const CellSet& cells,
                                                      bool skipPrediction);
std::vector<CommandItem> BuildLidarRefreshCommands(bool scanFirst, bool overwrite,
                                                   const std::vector<Data::Structures::_UUID>& lasIds,
                                                   const ProcessingId& id);

} // namespace Tarsel::Modules
