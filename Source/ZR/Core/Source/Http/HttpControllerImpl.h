#pragma once

#include "HttpEndpointImpl.h"

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IHttpController.h>

#include <string>
#include <vector>

namespace ZR::Api::Http::impl {

// Static paths, templates with parameters and templates ending in a catch-all, each kept
// in registration order, which is the order templates are tried in.
class HttpControllerImpl final : public Core::impl::ObjectImpl<Interfaces::IHttpController> {
public:
    HttpControllerImpl() = default;

    bool AddEndpoint(Interfaces::IHttpEndpoint* endpoint, Core::IErrorCode** error) override;
    bool Dispatch(const char* url, const char* method, const Data::Structures::_VARIANT* state,
                  Core::IObject* attachment, Interfaces::IHttpMessage* request, Interfaces::IHttpMessage* response,
                  Interfaces::IHttpResult** out, Core::IErrorCode** error) override;
    bool GetEndpoints(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;

private:
    struct Route {
        Core::Ptr<Interfaces::IHttpEndpoint> endpoint;
        std::string lowerPath;
        std::string shape;
        std::vector<TemplateSegment> segments;
    };

    ~HttpControllerImpl() override = default;
    Interfaces::IHttpEndpoint* FindEndpoint(const std::string& path) const;

    std::vector<Route> m_static;
    std::vector<Route> m_parameters;
    std::vector<Route> m_catchAll;
};

} // namespace ZR::Api::Http::impl
