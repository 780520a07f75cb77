#pragma once

// The program's module instance keeps the processing run after a terrain edit under its own
// name; the rest of the instance joins this class with the application shell.

#include <Tarsel/Modules/ProcessingCommands.h>

#include <vector>

namespace Arb::impl {

class VegetationModuleInstanceImpl {
public:
    // The run of Tarsel::Modules::BuildProcessingCommands with the terrain and filter steps
    // added: 16 commands, 12 without the prediction.
    static std::vector<Tarsel::CommandItem> BuildProcessingCommands(const Tarsel::Modules::CellSet& cells,
                                                                    const Tarsel::Modules::ProcessingId& id,
                                                                    bool skipPrediction);
};

} // namespace Arb::impl
