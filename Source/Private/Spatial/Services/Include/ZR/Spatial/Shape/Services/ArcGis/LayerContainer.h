#pragma once

#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Interfaces/IFilter.h>
#include <ZR/Spatial/Shape/Services/ArcGis/MapServer.h>
#include <ZR/Spatial/Shape/Services/ArcGis/ServiceRequests.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Spatial::Shape::Services::ArcGis {

// Page and batch size when a layer names no positive "maxRecordCount".
inline constexpr std::int64_t DefaultMaxRecordCount = 1000;

// What a download needs of a server and one of its layers (information loaded).
struct DownloadSource {
    Core::Ptr<Platform::Interfaces::IHttpClient> Client;
    ::Data::Interfaces::ISecureString* Token = nullptr;
    std::string LayerUrl;
    std::string Name;
    std::string GeometryType;
    std::vector<FieldInfo> Fields;
    std::int32_t Wkid = 0;
    std::int64_t MaxRecordCount = DefaultMaxRecordCount;
    std::string IdAttribute;
    std::string Culture;
};

// The source of a layer of the server; fails when the layer's information was never loaded
// or its URL names another server.
DownloadSource MakeDownloadSource(const ArcGisMapServer& server, const ArcGisLayer& layer);

// The number of features inside the envelope ("count" of a count query).
std::int64_t GetFeatureCount(const DownloadSource& source, const Envelope& envelope);

// Pages with "resultOffset"/"resultRecordCount"; offset and count as normalised by the
// download (count 0: all from the offset).
Core::Ptr<impl::ShapeLayerImpl> GetLayerPagination(bool paging, const DownloadSource& source, const Envelope& envelope,
                                                   std::int64_t offset, std::int64_t count);
// All object ids first, then form POSTs of batches of them.
Core::Ptr<impl::ShapeLayerImpl> GetLayerNoPagination(const DownloadSource& source, const Envelope& envelope,
                                                     std::int64_t offset, std::int64_t count);

struct ArcGisLayerMetadata {
    std::string Name;
    std::int32_t GeometryType = 0;
    std::int32_t BaseGeometryType = 0;
    Geometry::BoundingBox<Geometry::Point3<double>> Extent;
    Core::Ptr<ZR::Interfaces::ICrs> Crs;
    std::int64_t FeatureCount = 0;
};

// Name, geometry type, extent, CRS (from the given EPSG database) and feature count.
ArcGisLayerMetadata LoadShapeLayerMetadataFromArcGisLayer(ZR::Interfaces::IEpsg* epsg, const ArcGisMapServer& server,
                                                          const ArcGisLayer& layer);

// Downloads a window of the layer's features (offset 0 and count 0 or -1: all; count -1
// with an offset: all from it), only those inside the union of the boxes when there are
// any, and only those passing the filter when one is given.
Core::Ptr<impl::ShapeLayerImpl> LoadShapeLayerFromArcGisLayer(ZR::Interfaces::IEpsg* epsg,
                                                              const ArcGisMapServer& server, const ArcGisLayer& layer,
                                                              std::int64_t offset, std::int64_t count,
                                                              const std::vector<Envelope>* boxes,
                                                              ZR::Interfaces::IFilter* filter);

} // namespace ZR::Spatial::Shape::Services::ArcGis
