#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/ISchema.h>
#include <Platform/Threading/AsyncTask.h>
#include <Platform/Threading/Threading.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ArcGisFeatureRequests.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Arborist's ArcGIS feature-service client: the service object, the layer descriptions
// and the download of a layer's features into a new shape layer.
namespace ZR::Spatial::Shape::Services::ArcGis {

// The geometry type names of the ArcGIS REST format; the index is the position.
inline constexpr std::array<std::string_view, 20> EsriGeometryType = {
    "esriGeometryNull",        "esriGeometryPoint",       "esriGeometryMultipoint",   "esriGeometryLine",
    "esriGeometryCircularArc", "esriGeometryEllipticArc", "esriGeometryBezier3Curve", "esriGeometryPath",
    "esriGeometryPolyline",    "esriGeometryRing",        "esriGeometryPolygon",      "esriGeometryEnvelope",
    "esriGeometryAny",         "esriGeometryBag",         "esriGeometryMultiPatch",   "esriGeometryTriangleStrip",
    "esriGeometryTriangleFan", "esriGeometryRay",         "esriGeometrySphere",       "esriGeometryTriangles"};

// One entry of the service's "layers".
struct LayerInfo {
    std::string Id;
    std::string Name;
    std::int32_t ParentLayerId = -1;
    bool DefaultVisibility = false;
    double MinScale = std::numeric_limits<double>::max();
    std::int32_t MaxScale = std::numeric_limits<std::int32_t>::lowest();
    std::string Type;
    std::int32_t GeometryTypeIndex = 0;
    std::string GeometryType = "esriGeometryNull";
    std::string ServiceUrl;
};

// The service's item information; only the culture is used.
struct ItemInfo {
    std::string Culture = "en-US";
    std::string Name, Guid, CatalogPath, Snippet, Description, Summary, Title;
    std::vector<std::string> Tags;
    std::string Type;
    std::vector<std::string> TypeKeywords;
    std::string Thumbnail, Url;
    std::vector<std::array<std::int32_t, 2>> Extent;
    std::string SpatialReference, AccessInformation, LicenseInfo;
};

struct FieldDescription {
    std::string Name;
    std::string Alias;
    std::string DomainName;
    std::string DomainDescription;
    std::string Type;
    std::int32_t Length = 0;
    std::vector<std::string> CodedValueNames;
    std::vector<std::string> CodedValueCodes;
};

// A layer's description document, with what its container adds.
struct LayerDescription {
    std::string RendererType;
    std::string DefaultSymbolType;
    std::int32_t Wkid = 0;
    std::int32_t LatestWkid = 0;
    std::string Description;
    std::string Name;
    std::string Id;
    bool DefaultVisibility = false;
    std::string GeometryType;
    std::string IdAttribute;
    std::int32_t FeatureCount = -1;
    std::vector<FieldDescription> Fields;
    bool SupportsPagination = false;
    FeatureBox Extent{{0, 0}, {0, 0}};
    std::int32_t MaxRecordCount = 0;
    std::string Culture;
    std::string LayerUrl;

    // The EPSG code of the layer's CRS: latestWkid before wkid, 102100 read as 3857.
    std::int32_t EpsgCode() const noexcept;
};

// The features wanted: the index of the first one and their number; (0, 0) is all.
struct Page {
    std::int32_t Offset = 0;
    std::int32_t Count = 0;
};

// The CRS of an EPSG code from this thread's registry (102100 is 3857); empty when unknown.
Core::Ptr<ZR::Interfaces::ICrs> CrsOfCode(std::int32_t code);

LayerDescription ParseLayerDescription(std::string_view text);
// Columns of the fields whose type the layer can hold ("shape" and "SHAPE" left out).
Core::Ptr<::Data::Interfaces::ISchema> CreateAttributeSchema(const std::vector<FieldDescription>& fields);
// A layer of the geometry type with the fields' columns, the CRS of the code and the
// identifier attribute, without shapes.
ShapeLayer CreateEmptyLayer(const std::string& name, const std::string& geometryType,
                            const std::vector<FieldDescription>& fields, std::int32_t wkid,
                            const std::string& idAttribute);
// Adds one shape per feature of a query answer to the layer, with one value per field
// that has a column; a feature without a usable geometry is left out with a warning.
void ParseFeatures(const std::string& layerName, const std::vector<FieldDescription>& fields, std::string_view body,
                   Shape::impl::ShapeLayerImpl& layer);

// Pages by resultOffset and resultRecordCount.
ShapeLayer GetLayerPagination(const LayerDescription& description, const HttpClientPtr& client,
                              const BearerToken& token, const FeatureBox& box, const AttributeFilters& filters,
                              Page page);
// Object ids first, then form posts of batches of them.
ShapeLayer GetLayerNoPagination(const LayerDescription& description, const HttpClientPtr& client,
                                const BearerToken& token, const FeatureBox& box, const AttributeFilters& filters,
                                Page page);

// One layer of a service, ready for downloads. Copies share the client and the token.
class LayerContainer {
public:
    // Reads the layer's description and its total feature count.
    LayerContainer(HttpClientPtr client, const LayerInfo& info, const std::string& culture, BearerToken token);

    // The features inside the box matching the filters, on the calling thread.
    ShapeLayer GetLayer(const FeatureBox& box, const AttributeFilters& filters, Page page) const;
    // The same on the worker "Arcgis Parser Worker"; downloads run one at a time.
    Platform::Threading::AsyncTaskWithResultBase<ZR::Interfaces::IShapeLayer>
    GetLayerAsync(const FeatureBox& box, const AttributeFilters& filters, Page page) const;

    const LayerDescription& GetDescription() const noexcept { return m_description; }

private:
    void Initialize(const std::string& layerUrl, const std::string& culture);

    Platform::Threading::ThreadWorker m_worker;
    HttpClientPtr m_client;
    BearerToken m_token;
    LayerDescription m_description;
};

namespace impl {

// One feature service: its layers by name and the containers asked for so far.
class ArcGISFeaturesImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // A loaded service (its layer list and item information); failures throw.
    static Core::Ptr<ArcGISFeaturesImpl> Create(const std::string& serviceUrl, BearerToken token);

    // A copy of the named layer's container, made on the first call for its id.
    LayerContainer GetLayer(const std::string& name);
    const ItemInfo& GetItemInfo() const noexcept { return m_itemInfo; }

private:
    ArcGISFeaturesImpl(const std::string& serviceUrl, BearerToken token);
    ~ArcGISFeaturesImpl() override = default;

    void Load(const std::string& serviceUrl);
    void AddLayerInfo(const LayerInfo& info);
    void ReadItemInfo(const std::string& serviceUrl);

    HttpClientPtr m_client;
    BearerToken m_token;
    std::unordered_map<std::string, LayerInfo> m_layersById;
    std::unordered_map<std::string, std::string> m_idsByName;
    std::unordered_map<std::string, LayerContainer> m_containersById;
    ItemInfo m_itemInfo;
};

} // namespace impl

} // namespace ZR::Spatial::Shape::Services::ArcGis
