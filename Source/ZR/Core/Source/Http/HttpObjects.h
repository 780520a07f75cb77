#pragma once

// The value objects of one request: message, context and result.

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/IHttpContext.h>
#include <ZR/Interfaces/IHttpMessage.h>
#include <ZR/Interfaces/IHttpResult.h>

#include <string>

namespace ZR::Api::Http::impl {

// The value of a state or user-data argument: a copy (counted objects get a reference),
// or the empty value of type 0 for none.
inline Data::Variant CopyState(const Data::Structures::_VARIANT* state) {
    const Data::Structures::_VARIANT empty{};
    return Data::Variant(state != nullptr ? state : &empty);
}

class HttpMessageImpl final : public Core::impl::ObjectImpl<Interfaces::IHttpMessage> {
public:
    HttpMessageImpl(Platform::Interfaces::IHttpHeaders* headers, Platform::Interfaces::IStream* body)
        : m_headers(headers), m_body(body) {}

    Platform::Interfaces::IHttpHeaders* GetHeaders() override { return m_headers.GetRaw(); }
    Platform::Interfaces::IStream* GetBody() override { return m_body.GetRaw(); }

private:
    ~HttpMessageImpl() override = default;
    Core::Ptr<Platform::Interfaces::IHttpHeaders> m_headers;
    Core::Ptr<Platform::Interfaces::IStream> m_body;
};

class HttpContextImpl final : public Core::impl::ObjectImpl<Interfaces::IHttpContext> {
public:
    HttpContextImpl(std::string path, std::string method, const Data::Structures::_VARIANT* state,
                    Core::IObject* attachment, Data::Interfaces::IProperties* pathParameters,
                    Data::Interfaces::IProperties* queryParameters, Interfaces::IHttpMessage* request,
                    Interfaces::IHttpMessage* response)
        : m_path(std::move(path)), m_method(std::move(method)), m_state(CopyState(state)), m_attachment(attachment),
          m_pathParameters(pathParameters), m_queryParameters(queryParameters), m_request(request),
          m_response(response) {}

    const char* GetPath() override { return m_path.c_str(); }
    const char* GetMethod() override { return m_method.c_str(); }
    const Data::Structures::_VARIANT* GetState() override { return &m_state; }
    Core::IObject* GetAttachment() override { return m_attachment.GetRaw(); }
    Data::Interfaces::IProperties* GetPathParameters() override { return m_pathParameters.GetRaw(); }
    Data::Interfaces::IProperties* GetQueryParameters() override { return m_queryParameters.GetRaw(); }
    Interfaces::IHttpMessage* GetRequest() override { return m_request.GetRaw(); }
    Interfaces::IHttpMessage* GetResponse() override { return m_response.GetRaw(); }

private:
    ~HttpContextImpl() override = default;
    std::string m_path;
    std::string m_method;
    Data::Variant m_state;
    Core::Ptr<Core::IObject> m_attachment;
    Core::Ptr<Data::Interfaces::IProperties> m_pathParameters;
    Core::Ptr<Data::Interfaces::IProperties> m_queryParameters;
    Core::Ptr<Interfaces::IHttpMessage> m_request;
    Core::Ptr<Interfaces::IHttpMessage> m_response;
};

class HttpResultImpl final : public Core::impl::ObjectImpl<Interfaces::IHttpResult> {
public:
    HttpResultImpl(Interfaces::IHttpContext* context, Core::IErrorCode* error, std::int32_t statusCode)
        : m_context(context), m_error(error), m_statusCode(statusCode) {}

    Interfaces::IHttpContext* GetContext() override { return m_context.GetRaw(); }
    std::int32_t GetStatusCode() override { return m_statusCode; }
    void SetStatusCode(std::int32_t code) override { m_statusCode = code; }
    void SetError(std::int32_t code, Core::IErrorCode* error) override {
        // The new reference is taken before the old one goes: setting the held error keeps it.
        Core::Ptr<Core::IErrorCode> incoming(error);
        m_statusCode = code;
        m_error = std::move(incoming);
    }
    Core::IErrorCode* GetError() override { return m_error.GetRaw(); }

private:
    ~HttpResultImpl() override = default;
    Core::Ptr<Interfaces::IHttpContext> m_context;
    Core::Ptr<Core::IErrorCode> m_error;
    std::int32_t m_statusCode;
};

} // namespace ZR::Api::Http::impl
