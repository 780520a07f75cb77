#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <MapServices/ITileFetcher.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace MapServices::Wms {

// One dimension of a WMS layer ("time", "elevation").
struct Dimension {
    std::string Name;
    std::string DefaultValue;
    std::string Units;
    std::vector<std::string> Values;
    // Set by the owner to the value the user chose; empty means the default.
    std::string SelectedValue;
    std::int32_t Interval = 0;

    // The value a request carries: the selected one, else the default.
    const std::string& CurrentValue() const noexcept { return SelectedValue.empty() ? DefaultValue : SelectedValue; }
};

// What a GetMap request asks for besides its layer.
struct MapArea {
    // "CRS:84", "EPSG:3794"
    std::string Crs;
    LonLatBox Box = LonLatBox::Empty();
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // The TIME value; empty: the layer's selected value, else its default.
    std::string Time;
};

// A WMS 1.3.0 GetCapabilities document read into one record.
struct WmsCapabilities;

} // namespace MapServices::Wms

namespace MapServices::Interfaces {

// The layer dimensions of a WMS fetcher, beside its ITileFetcher (a dynamic_cast reaches it).
// The fetchers of one capabilities record share its layers, and so a layer's selected values.
struct ZR_INTERFACE IWmsFetcher : Core::IObject {
    // The layer's "time" dimension; none when the layer has none.
    virtual std::optional<Wms::Dimension> FindTimeDimension() = 0;
    // Selects the value of the layer's "time" dimension (empty: its default); throws "Time
    // dimension not present" when the layer has none.
    virtual void SelectTime(const std::string& value) = 0;
    // A GetMap request of the fetcher's layer in its first style (none: the server's
    // default), with the layer's TIME and ELEVATION values.
    virtual Core::Ptr<IServiceRequest> CreateMapRequest(const Wms::MapArea& area) = 0;
};

} // namespace MapServices::Interfaces

namespace MapServices {

// Reads a GetCapabilities document; throws on any error. sourceUrl: the address the document
// came from, when known; the service address the document names is checked against it.
std::shared_ptr<const Wms::WmsCapabilities> ReadWmsCapabilities(const std::string& document,
                                                                const std::string& sourceUrl = {});

// The names of the record's drawable layers, in the document's order.
std::vector<std::string> GetLayerNames(const Wms::WmsCapabilities& capabilities);

// A fetcher of the record's first layer of that exact name as a tile pyramid (it implements
// IWmsFetcher and IServiceFetcher); empty when the record has no such layer.
Core::Ptr<Interfaces::ITileFetcher> CreateWmsFetcher(const Wms::WmsCapabilities& capabilities,
                                                     const std::string& layerName);

// A GetMap request of the record's first layer of that exact name, as the layer's fetcher
// makes it (IWmsFetcher::CreateMapRequest); throws "Interface is not accessible: ..." when the
// record has no such layer.
Core::Ptr<Interfaces::IServiceRequest> CreateWmsMapRequest(const Wms::WmsCapabilities& capabilities,
                                                           const std::string& layerName, const Wms::MapArea& area);

} // namespace MapServices
