#pragma once

#include <Core/Ptr.h>
#include <Wmts/TileMatrixSetImpl.h>
#include <Wmts/WmtsLayerImpl.h>

#include <string>
#include <vector>

namespace MapServices::Wmts {

// A WMTS 1.0.0 capabilities document read into one record.
struct WmtsCapabilities {
    std::string Title;
    std::string Abstract;
    std::string Document;
    std::string CapabilitiesUrl;
    std::vector<Core::Ptr<impl::WmtsLayerImpl>> Layers;
    std::vector<Core::Ptr<impl::TileMatrixSetImpl>> TileMatrixSets;

    // The first layer of that identifier, or null.
    Core::Ptr<impl::WmtsLayerImpl> FindLayer(const std::string& identifier) const;
};

// Fills the empty record from the document. sourceUrl: the address the document came from,
// when known; the addresses the document names are checked against it. Throws on failure,
// leaving the record partly filled.
void ParseCapabilities(WmtsCapabilities& capabilities, const std::string& document, const std::string& sourceUrl = {});

} // namespace MapServices::Wmts
