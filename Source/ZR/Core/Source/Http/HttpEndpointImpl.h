#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/IHttpEndpoint.h>

#include <string>
#include <vector>

namespace ZR::Api::Http::impl {

// One segment of a path template, split once at construction.
struct TemplateSegment {
    std::string text;  // as written
    std::string lower; // literal, lower-cased
    std::string name;  // parameter name
    bool parameter = false;
    bool catchAll = false;
};

class HttpEndpointImpl final : public Core::impl::ObjectImpl<Interfaces::IHttpEndpoint> {
public:
    HttpEndpointImpl(const char* path, Data::Interfaces::IProperties* pathProperties);

    const char* GetPath() override { return m_path.c_str(); }
    const char* GetRouteKey() override { return m_routeKey.c_str(); }
    bool GetQueryProperties(const char* method, Data::Interfaces::IProperties** out, Core::IErrorCode** error) override;
    std::int32_t GetPathParameterCount() override;
    bool GetPathProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override;
    bool GetQueryParameters(const char* method, const char* query, Data::Interfaces::IProperties** out,
                            Core::IErrorCode** error) override;
    bool GetPathParameters(const char* requestPath, Data::Interfaces::IProperties** out,
                           Core::IErrorCode** error) override;
    bool GetMethods(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool HasMethod(const char* method) override;
    bool Process(const char* method, const Data::Structures::_VARIANT* state, Core::IObject* attachment,
                 Data::Interfaces::IProperties* pathParameters, Data::Interfaces::IProperties* queryParameters,
                 Interfaces::IHttpMessage* request, Interfaces::IHttpMessage* response, Interfaces::IHttpResult** out,
                 Core::IErrorCode** error) override;
    bool AddMethod(const char* method, const Data::Structures::_VARIANT* userData,
                   Interfaces::HttpMethodHandler handler, Data::Interfaces::IProperties* queryProperties,
                   Interfaces::IHttpContractDescriptor* descriptor, Core::IErrorCode** error) override;
    bool RemoveMethod(const char* method, Core::IErrorCode** error) override;
    bool GetContractDescriptor(const char* method, Interfaces::IHttpContractDescriptor** out,
                               Core::IErrorCode** error) override;

    const std::vector<TemplateSegment>& GetSegments() const noexcept { return m_segments; }
    // The template with parameter names left out: two templates of one shape match the same paths.
    const std::string& GetShape() const noexcept { return m_shape; }

private:
    struct MethodEntry {
        std::string method;
        Interfaces::HttpMethodHandler handler = nullptr;
        Data::Variant userData;
        Core::Ptr<Data::Interfaces::IProperties> queryProperties;
        Core::Ptr<Interfaces::IHttpContractDescriptor> descriptor;
    };

    ~HttpEndpointImpl() override = default;
    MethodEntry* FindMethod(const char* method);

    std::string m_path;
    std::string m_routeKey;
    std::string m_shape;
    Core::Ptr<Data::Interfaces::IProperties> m_pathProperties;
    std::vector<TemplateSegment> m_segments;
    std::vector<MethodEntry> m_methods;
};

// Stores a parameter's text under its name, converted to the declared value type.
void SetPropertyFromText(Data::Interfaces::IProperties* properties, const std::string& name, const std::string& text);

} // namespace ZR::Api::Http::impl
