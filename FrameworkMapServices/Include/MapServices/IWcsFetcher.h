#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <MapServices/ITileFetcher.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace MapServices::Wcs {

// A WCS 1.0.0 capabilities document read into one record.
struct WcsCapabilities;

} // namespace MapServices::Wcs

namespace MapServices::Interfaces {

// The coverage of a WCS fetcher, beside its ITileFetcher (a dynamic_cast reaches it).
struct ZR_INTERFACE IWcsFetcher : Core::IObject {
    virtual std::string GetCoverageName() = 0;
    // The time the owner chose for the coverage's requests; none when none is chosen.
    virtual std::optional<Data::DateTime> GetSelectedTime() = 0;
    virtual void SelectTime(std::optional<Data::DateTime> time) = 0;
};

// One GetCoverage request (GeoTIFF), fixed at construction.
struct ZR_INTERFACE IWcsRequest : IServiceRequest {
    virtual const std::string& GetCoverage() const = 0;
    // "CRS:84", "EPSG:3794"
    virtual const std::string& GetCrs() const = 0;
    // The same request in another reference system text.
    virtual Core::Ptr<IWcsRequest> WithCrs(std::string crs) const = 0;
};

} // namespace MapServices::Interfaces

namespace MapServices {

// Reads a capabilities document; throws on any error. sourceUrl: the address the document
// came from, when known; the addresses the document names are checked against it.
std::shared_ptr<const Wcs::WcsCapabilities> ReadWcsCapabilities(const std::string& document,
                                                                const std::string& sourceUrl = {});

// The names of the record's coverages, in the document's order.
std::vector<std::string> GetCoverageNames(const Wcs::WcsCapabilities& capabilities);

// A fetcher of the record's first coverage of that exact name (it implements IWcsFetcher and
// IServiceFetcher); empty when the record has no such coverage.
Core::Ptr<Interfaces::ITileFetcher> CreateWcsFetcher(const Wcs::WcsCapabilities& capabilities,
                                                     const std::string& coverageName);

// A GetCoverage request of the coverage in the CRS text for the box, at that size.
Core::Ptr<Interfaces::IWcsRequest> CreateWcsRequest(std::string version, std::string coverage, std::string crs,
                                                    const LonLatBox& box, std::int32_t width, std::int32_t height,
                                                    const std::optional<Data::DateTime>& time);

} // namespace MapServices
