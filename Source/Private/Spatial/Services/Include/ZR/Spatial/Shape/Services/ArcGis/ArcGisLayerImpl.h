#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IArcGisFeatureLayer.h>
#include <ZR/Spatial/Shape/Services/ArcGis/MapServer.h>

#include <cstdint>
#include <string>

namespace ZR::Spatial::Shape::impl {

// The counted face of one feature layer of a server; only its property set changes.
class ArcGisLayerImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IArcGisFeatureLayer> {
public:
    // The URL text is kept as given and used so for every request; the property set is
    // held, not copied.
    ArcGisLayerImpl(std::int64_t id, std::int64_t parentId, std::string url, std::string name, std::string type,
                    std::string geometryType, Core::Ptr<::Data::Interfaces::IProperties> properties);

    std::int64_t GetId() override { return m_id; }
    std::int64_t GetParentId() override { return m_parentId; }
    const char* GetName() override { return m_name.c_str(); }
    const char* GetType() override { return m_type.c_str(); }
    const char* GetGeometryType() override { return m_geometryType.c_str(); }
    Platform::Interfaces::IUrl* GetUrl() override { return m_url.GetRaw(); }
    ::Data::Interfaces::IProperties* GetProperties() override { return m_properties.GetRaw(); }

    const std::string& GetUrlText() const noexcept { return m_urlText; }
    // The layer as the service functions take it, without its information.
    Services::ArcGis::ArcGisLayer ToRecord() const;

private:
    std::int64_t m_id;
    std::int64_t m_parentId;
    std::string m_name;
    std::string m_type;
    std::string m_geometryType;
    std::string m_urlText;
    Core::Ptr<Platform::Interfaces::IUrl> m_url;
    Core::Ptr<::Data::Interfaces::IProperties> m_properties;
};

} // namespace ZR::Spatial::Shape::impl
