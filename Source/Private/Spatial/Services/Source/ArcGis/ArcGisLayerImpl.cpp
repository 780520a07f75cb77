/*
 * Builds a layer object from its catalogue values and turns it back into the plain ArcGisLayer
 * record that the service functions take.
 */
#include <ZR/Spatial/Shape/Services/ArcGis/ArcGisLayerImpl.h>

#include <Platform/Http/Url.h>

namespace ZR::Spatial::Shape::impl {

// m_url is parsed from m_urlText because url has been moved from, so m_urlText must stay declared
// before m_url.
ArcGisLayerImpl::ArcGisLayerImpl(std::int64_t id, std::int64_t parentId, std::string url, std::string name,
                                 std::string type, std::string geometryType,
                                 Core::Ptr<::Data::Interfaces::IProperties> properties)
    : m_id(id), m_parentId(parentId), m_name(std::move(name)), m_type(std::move(type)),
      m_geometryType(std::move(geometryType)), m_urlText(std::move(url)),
      m_url(Platform::Network::Url(m_urlText).GetInterface()), m_properties(std::move(properties)) {
    Core::CheckNotNull(m_properties.GetRaw());
}

// Properties is not filled from m_properties: the record starts with its own empty
// LayerProperties.
Services::ArcGis::ArcGisLayer ArcGisLayerImpl::ToRecord() const {
    Services::ArcGis::ArcGisLayer layer;
    layer.Id = m_id;
    layer.ParentId = m_parentId;
    layer.Name = m_name;
    layer.Type = m_type;
    layer.GeometryType = m_geometryType;
    layer.Url = m_urlText;
    return layer;
}

} // namespace ZR::Spatial::Shape::impl
