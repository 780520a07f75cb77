#pragma once

// The processing run after a terrain edit, which the program's module instance
// (Arb::impl::VegetationModuleInstanceImpl) hands out under its own name.

#include <Tarsel/Modules/ProcessingCommands.h>

#include <vector>

namespace Arb::impl {

class VegetationModuleInstanceCommands {
public:
    // The run of Tarsel::Modules::BuildProcessingCommands with the terrain and filter steps
    // added: 16 commands, 12 without the prediction.
    static std::vector<Tarsel::CommandItem> BuildProcessingCommands(const Tarsel::Modules::CellSet& cells,
                                                                    const Tarsel::Modules::ProcessingId& id,
                                                                    bool skipPrediction);
};

} // namespace Arb::impl
