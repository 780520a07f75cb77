// WMTS and WCS capabilities documents from outside text.
#include "FuzzSupport.h"

#include <Wcs/WcsCapabilities.h>
#include <Wmts/WmtsCapabilities.h>

#include <string>

// Gives the same text to the WMTS and the WCS reader in separate Fuzz::Try calls, so a text the
// first refuses still reaches the second.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Fuzz::Try([&] {
        MapServices::Wmts::WmtsCapabilities capabilities;
        MapServices::Wmts::ParseCapabilities(capabilities, text);
        // Tile matrices are read only where a layer has sets and a current one is named.
        for (const auto& layer : capabilities.Layers)
            if (!layer->TileMatrixSets.empty() && !layer->CurrentTileMatrixSet.empty())
                (void)layer->GetCurrentTileMatrixSet()->GetTileMatrices();
    });
    Fuzz::Try([&] { MapServices::Wcs::impl::WcsCapabilities capabilities(text); });
    return 0;
}
