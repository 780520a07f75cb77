/*
 * Puts the counted interface over an ArcGisMapServer and keeps URL, header set and item
 * information as ready-made objects.
 */
#include <ZR/Spatial/Shape/Services/ArcGis/ArcGisMapServerImpl.h>

#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/Url.h>
#include <ZR/Spatial/Shape/Services/ArcGis/LayerPropertySet.h>

namespace ZR::Spatial::Shape::impl {

namespace {

Core::Ptr<Platform::Interfaces::IHttpHeaders> EmptyHeaders() {
    // The wrapper makes its set on the first write.
    Platform::Network::Http::HttpHeaders headers;
    headers.Set("Accept", "*/*");
    headers.Remove("Accept");
    return headers.GetInterface();
}

} // namespace

// m_information reads from m_server, so m_server must stay declared first. Opening throws on
// failure, and then no object exists.
ArcGisMapServerImpl::ArcGisMapServerImpl(const std::string& url, Core::Ptr<::Data::Interfaces::ISecureString> token)
    : m_server(url, std::move(token)), m_url(Platform::Network::Url(url).GetInterface()), m_headers(EmptyHeaders()),
      m_information(Services::ArcGis::MakeInformationProperties(m_server.GetInformation())) {}

// Only the connection's token changes; m_information stays as read at opening.
void ArcGisMapServerImpl::SetToken(::Data::Interfaces::ISecureString* token) {
    m_server.SetToken(Core::Ptr<::Data::Interfaces::ISecureString>(token));
}

} // namespace ZR::Spatial::Shape::impl
