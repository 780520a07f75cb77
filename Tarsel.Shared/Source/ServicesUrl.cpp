#include <Tarsel/ServicesUrl.h>

#include <Platform/Http/HttpRequest.h>

namespace Tarsel {

ServicesUrl SplitServicesUrl(std::string_view url) {
    const Platform::Network::Http::HttpRequest split(url);
    const auto& data = split.GetData();
    ServicesUrl address;
    address.valid = data.Made ? 1 : 0;
    address.url = std::string(url);
    address.server = data.BaseUrl;
    address.basePath = data.Path;
    return address;
}

} // namespace Tarsel
