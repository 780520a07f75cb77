#pragma once

#include <Core/Ptr.h>
#include <Data/Xml/XmlLimits.h>
#include <Pixmill/ImageBase.h>
#include <Pixmill/Interfaces.h>
#include <ZR/Spatial/Raster/Sentinel/BandFeatures.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ZR::Spatial::Raster::Sentinel {

// Limits on what a product folder may make us read or allocate.
struct SentinelLimits {
    // Largest metadata document or manifest read; checked before the file is read.
    static constexpr std::uint64_t MaximumDocumentSize = std::uint64_t{16} << 20;
    // Deepest element nesting of a document (the XML parser recurses per level).
    static constexpr std::size_t MaximumDocumentDepth = 256;
    // What a document, or a band file's embedded GML, is read as XML under.
    static constexpr ::Data::Xml::XmlLimits DocumentXml{MaximumDocumentSize, MaximumDocumentDepth,
                                                        "MaximumDocumentSize", "MaximumDocumentDepth"};
    // Head of a band file searched for its embedded GML (9182, as the products need).
    static constexpr std::uint64_t EmbeddedGmlBytes = 9182;
    // Pixels of one resampled, harmonised or index image.
    static constexpr std::uint64_t MaximumOutputPixels = std::uint64_t{1} << 28;
};

// The georeference of a band file's embedded GML.
struct GeoInfo {
    std::string srsName;
    Core::Ptr<Pixmill::ITransform> transform;
    bool valid = false;
};

// The product's metadata document (MTD_MSIL2A, MTD_MSIL2Ap, MTD_MSIL1C, MTD_MSIL1B,
// MTD_MSIL1A; ".xml") met first while walking the folder, or an empty text.
std::string FindMetadataFile(const std::string& folder);
// The XML text embedded in the first 9182 bytes of the file, or an empty text.
std::string ReadEmbeddedGml(const char* path);
// From "<?xml version=" through the next NUL byte (included), or an empty text.
std::string ExtractXmlText(std::string_view buffer);
// The rectified grid of the GML; valid is false for a text without any element.
GeoInfo ExtractGeoInfoFromGML(std::string text);
// Band identifiers of the product metadata ("0" ... "12") to band names.
std::unordered_map<std::string, std::string> GetBandIdNames();

// Native resolution of an index in metres; throws "Index <name> does not exists!".
float GetIndexResolution(const std::string& name);

// One index of 32-bit float band images in the order the index takes them: a new
// one-channel float image of the first band's size, georeference and EPSG code.
Pixmill::ImageBase CalculateIndex(ZR::Api::Spatial::Raster::Sentinel::BandFeatures::Band band,
                                  std::vector<Pixmill::ImageBase> bands,
                                  const ZR::Api::Spatial::Raster::Sentinel::Sentinel2::IndexParams& params);

} // namespace ZR::Spatial::Raster::Sentinel
