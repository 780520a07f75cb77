#pragma once

#include <Core/Ptr.h>
#include <MapServices/IWcsFetcher.h>
#include <Wcs/WcsLayerImpl.h>

#include <string>
#include <vector>

namespace MapServices::Wcs {

// A WCS 1.0.0 capabilities document read into one record.
struct WcsCapabilities {
    WcsCapabilities() = default;
    // sourceUrl: the address the document came from, when known; the addresses the
    // document names are checked against it.
    explicit WcsCapabilities(const std::string& document, const std::string& sourceUrl = {});

    void Parse(const std::string& document, const std::string& sourceUrl = {});

    std::string CapabilitiesAddress;
    std::string CapabilitiesUrl;
    std::string Version = "1.0.0";
    std::string ServiceName;
    std::string ServiceLabel;
    std::vector<Core::Ptr<impl::WcsLayerImpl>> Coverages;
};

} // namespace MapServices::Wcs

namespace MapServices::Wcs::impl {

using Wcs::WcsCapabilities;

// Takes the CRSs that a DescribeCoverage answer offers for the coverage into its
// SupportedCrs (request-response, request and response CRSs, in that order).
void ReadCoverageDescription(WcsLayerImpl& coverage, const std::string& document);

} // namespace MapServices::Wcs::impl
