#pragma once

#include <Core/Ptr.h>
#include <ZR/Interfaces/IRasterObject.h>

#include <vector>

namespace ZR::Spatial::Raster {

// Writes into every target pixel the largest value the sources hold at its centre (by
// nearest pixel, in each source's own system; a source's no-data and not-a-number pixels
// count as no value). A pixel that no source gives a value keeps its own. With one source
// on the target's grid this is a copy. Nothing is written before every check has passed and
// all memory is held, so a failure leaves the target as it was.
void MosaicIntoRasterObject(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                            const std::vector<Core::Ptr<ZR::Interfaces::IRasterObject>>& sources);

} // namespace ZR::Spatial::Raster
