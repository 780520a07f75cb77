#pragma once

#include <Core/Ptr.h>
#include <MapServices/Limits.h>
#include <ZR/Interfaces/ICrs.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ZR::Spatial::Shape::Services::Wfs {

// One feature type of a WFS capabilities document; never changes after parsing.
struct WfsLayer {
    std::string Name;            // without the namespace prefix
    std::string NamespacePrefix; // before the first ":" of the name, or empty
    std::string Title;
    std::string Reserved; // always empty
    std::vector<std::string> Keywords;
    Core::Ptr<ZR::Interfaces::ICrs> Crs; // null for a feature type with NoCRS
    std::array<double, 4> BoundingBox{}; // lower x, lower y, upper x, upper y (WGS 84); zero when not given
    std::string CapabilitiesUrl;
    std::string ServiceUrl;

    // Prefix, ":" and name, or the name alone without a prefix.
    std::string Key() const;
};

// A WFS 2.0 or 1.1 capabilities document read into its service description and feature types.
class WfsCapabilities {
public:
    // Documents beyond these (the map services' capabilities limits) are refused before the
    // parser sees them.
    static constexpr std::size_t MaximumBytes = MapServices::Limits::MaxCapabilitiesBytes;
    static constexpr std::size_t MaximumDepth = MapServices::Limits::MaxXmlDepth;

    // Parses the text; every failure throws with its message and leaves nothing.
    explicit WfsCapabilities(std::string_view text);

    std::string Version;
    std::string ServiceUrl;
    std::string CapabilitiesUrl;
    std::string Title;
    std::string Abstract;
    std::string Fees;
    std::string AccessConstraints;
    std::string ServiceTypeVersion;
    std::unordered_map<std::string, std::string> OperationUrls;
    std::unordered_map<std::string, std::vector<std::string>> OperationParameters;
    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>> ParameterValues;
    // Feature types by key, the first of each key; in document order.
    std::vector<WfsLayer> Layers;
};

// The CRS of a capabilities CRS name: the OGC CRS84 URN, an EPSG URN (with or without a
// version before the code), or an OGC registry URI with "/EPSG" in it. Null when the registry does not
// know the code.
Core::Ptr<ZR::Interfaces::ICrs> CrsFromWfsName(const std::string& text);
// The EPSG code of such a name (4326 for CRS84); throws for other forms.
std::int32_t EpsgCodeFromWfsName(const std::string& text);

// The feature types of a capabilities document of xmlSize bytes (the WFS-layers export
// of the shape library wraps this): null document and size 0 are refused.
std::vector<WfsLayer> GetLayersFromWfsCapabilities(const char* document, std::uint64_t xmlSize);

} // namespace ZR::Spatial::Shape::Services::Wfs
