#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IArcGisMapServer.h>
#include <ZR/Spatial/Shape/Services/ArcGis/MapServer.h>

#include <string>

namespace ZR::Spatial::Shape::impl {

// The counted face of a server connection: its URL, client, an empty header set and the
// item information read at opening as a property set.
class ArcGisMapServerImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IArcGisMapServer> {
public:
    // Opens the connection; reads the item information (one request).
    ArcGisMapServerImpl(const std::string& url, Core::Ptr<::Data::Interfaces::ISecureString> token);

    Platform::Interfaces::IHttpClient* GetHttpClient() override { return m_server.GetHttpClient().GetRaw(); }
    Platform::Interfaces::IHttpHeaders* GetHeaders() override { return m_headers.GetRaw(); }
    void SetToken(::Data::Interfaces::ISecureString* token) override;
    ::Data::Interfaces::ISecureString* GetToken() override { return m_server.GetToken(); }
    Platform::Interfaces::IUrl* GetUrl() override { return m_url.GetRaw(); }
    ::Data::Interfaces::IProperties* GetInformation() override { return m_information.GetRaw(); }

    const Services::ArcGis::ArcGisMapServer& Server() const noexcept { return m_server; }

private:
    Services::ArcGis::ArcGisMapServer m_server;
    Core::Ptr<Platform::Interfaces::IUrl> m_url;
    Core::Ptr<Platform::Interfaces::IHttpHeaders> m_headers;
    Core::Ptr<::Data::Interfaces::IProperties> m_information;
};

} // namespace ZR::Spatial::Shape::impl
