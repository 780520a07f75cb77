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
};

} // namespace MapServices::Interfaces

namespace MapServices {

// Reads a GetCapabilities document; throws on any error. sourceUrl: the address the document
// came from, when known; the service address the document names is checked against it.
std::shared_ptr<const Wms::WmsCapabilities> ReadWmsCapabilities(const std::string& document,
                                                                const std::string& sourceUrl = {});

// A fetcher of the record's first layer of that exact name as a tile pyramid (it implements
// IWmsFetcher); empty when the record has no such layer.
Core::Ptr<Interfaces::ITileFetcher> CreateWmsFetcher(const Wms::WmsCapabilities& capabilities,
                                                     const std::string& layerName);

} // namespace MapServices
