#pragma once

#include <Core/Ptr.h>
#include <Wms/WmsLayerImpl.h>
#include <Wms/WmsTypes.h>

#include <string>
#include <vector>

namespace MapServices::Wms {

// A WMS 1.3.0 GetCapabilities document read into one record; the drawable (leaf) layers
// in a flat list. Construction fails as a whole on any error.
struct WmsCapabilities {
    // sourceUrl: the address the document came from, when known; the service address the
    // document names is checked against it (no step down to http; a host change is logged).
    explicit WmsCapabilities(const std::string& document, const std::string& sourceUrl = {});

    // The first layer of that exact name, or null.
    Core::Ptr<impl::WmsLayerImpl> FindLayer(const std::string& name) const;

    std::string ServiceUrl;
    std::string GetCapabilitiesUrl;
    std::string Version;
    std::string Name;
    std::string Title;
    std::string Abstract;
    std::string LayerTitle;
    std::string LayerAbstract;
    std::string Document;
    std::vector<std::string> MapFormats;
    std::vector<std::string> FeatureInfoFormats;
    std::vector<std::string> ExceptionFormats;
    std::vector<std::string> CrsList;
    std::vector<Core::Ptr<impl::WmsLayerImpl>> Layers;
    LonLatBox GeographicBox = LonLatBox::Empty();
    std::vector<LayerBoundingBox> BoundingBoxes;
};

// Fills the record from its document (run by the constructor).
void ParseCapabilities(WmsCapabilities& capabilities, const std::string& sourceUrl);

} // namespace MapServices::Wms
