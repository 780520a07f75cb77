#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/ISecureString.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <ZR/Spatial/Shape/Services/ArcGis/LayerInformation.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZR::Spatial::Shape::Services::ArcGis {

// A server's item information: "Culture" (default "en-US"), "Name", "Guid", ... as texts,
// and the "Tags" and "TypeKeywords" lists when the server sends them.
struct ServerInformation {
    std::map<std::string, std::string> Values;
    std::optional<std::vector<std::string>> Tags;
    std::optional<std::vector<std::string>> TypeKeywords;

    // The value, or the empty text.
    std::string Get(const std::string& key) const;
};

// What is known of a layer: its catalogue entry, then its information once loaded.
// Shared by the copies of a layer description, as the properties of one layer are.
struct LayerProperties {
    bool DefaultVisibility = false;
    std::optional<double> MinScale;
    std::optional<double> MaxScale;
    // The JSON number kinds of the scales: Int32, Int64 or Double.
    ::Data::Structures::ValueType MinScaleType = ::Data::Structures::ValueType::Double;
    ::Data::Structures::ValueType MaxScaleType = ::Data::Structures::ValueType::Double;
    std::optional<FeatureLayerInfo> Information;
};

// One feature layer of a server.
struct ArcGisLayer {
    std::int64_t Id = -1;
    std::int64_t ParentId = -1;
    std::string Name;
    std::string Type;
    std::string GeometryType = "esriGeometryNull";
    std::string Url; // the layer's resource, used as given
    std::shared_ptr<LayerProperties> Properties = std::make_shared<LayerProperties>();
};

// The item-information URL of a server URL: ".../info/iteminfo?f=json".
std::string ItemInfoUrl(const std::string& serverUrl);
// The catalogue URL of a server URL: ".../MapServer/?f=json".
std::string CatalogueUrl(const std::string& serverUrl);
// Reads an item-information answer.
ServerInformation ReadServerInformation(std::string_view json);

// One connection to an ArcGIS map or feature server: an HTTP client bound to the server's
// scheme and host, an optional bearer token (never logged) and the item information read
// when it is opened.
class ArcGisMapServer {
public:
    // Opens the connection and reads the item information; a token needs https, or plain
    // http to the loopback address.
    ArcGisMapServer(const std::string& url, Core::Ptr<::Data::Interfaces::ISecureString> token);

    const Core::Ptr<Platform::Interfaces::IHttpClient>& GetHttpClient() const noexcept { return m_client; }
    ::Data::Interfaces::ISecureString* GetToken() const noexcept { return m_token.GetRaw(); }
    // Takes the token for the next requests; the transport rule is applied when a request
    // is sent.
    void SetToken(Core::Ptr<::Data::Interfaces::ISecureString> token);
    const std::string& GetUrl() const noexcept { return m_url; }
    const ServerInformation& GetInformation() const noexcept { return m_information; }

    // The item information read again from the server (the kept one is not changed).
    ServerInformation ReadInformation() const;
    // The catalogue's feature layers ("Feature Layer" with a geometry), in the server's order.
    std::vector<ArcGisLayer> GetFeatureLayers() const;
    // Reads the layer's resource (its URL as given) into its properties.
    void LoadLayerInformation(ArcGisLayer& layer) const;

private:
    void CheckTokenTransport(::Data::Interfaces::ISecureString* token) const;

    std::string m_url;
    Core::Ptr<Platform::Interfaces::IHttpClient> m_client;
    Core::Ptr<::Data::Interfaces::ISecureString> m_token;
    ServerInformation m_information;
};

// Checks that a layer URL names the server's scheme and host; throws before any request.
void CheckSameServer(const ArcGisMapServer& server, const std::string& layerUrl);

} // namespace ZR::Spatial::Shape::Services::ArcGis
