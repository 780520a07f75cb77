#pragma once

#include <Core/ObjectImpl.h>
#include <Data/DateTime.h>

#include <cstdint>
#include <string>
#include <vector>

namespace MapServices::Wcs::impl {

// The lonLatEnvelope of a coverage, corners as read (not reordered).
struct Envelope {
    std::string Crs;
    double MinX = 0;
    double MinY = 0;
    double MaxX = 0;
    double MaxY = 0;
};

// One coverage of a WCS 1.0.0 service.
class WcsLayerImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    WcsLayerImpl(std::string getCoverageAddress, std::string capabilitiesUrl, std::string name, std::string label,
                 std::string description, Envelope envelope, std::vector<Data::DateTime> timePositions,
                 std::int32_t requestMethod)
        : GetCoverageAddress(std::move(getCoverageAddress)), CapabilitiesUrl(std::move(capabilitiesUrl)),
          Name(std::move(name)), Label(std::move(label)), Description(std::move(description)),
          LonLatEnvelope(std::move(envelope)), TimePositions(std::move(timePositions)), RequestMethod(requestMethod) {}

    std::string GetCoverageAddress;
    std::string CapabilitiesUrl;
    std::string Name;
    std::string Label;
    std::string Description;
    Envelope LonLatEnvelope;
    std::vector<Data::DateTime> TimePositions;
    std::int32_t RequestMethod = 1; // 0 GET, 1 POST
    // The CRSs a coverage description offers (empty until one was read).
    std::vector<std::string> SupportedCrs;

private:
    ~WcsLayerImpl() override = default;
};

} // namespace MapServices::Wcs::impl
