#include "HttpContractDescriptorImpl.h"
#include "HttpControllerImpl.h"
#include "HttpEndpointImpl.h"
#include "HttpObjects.h"

#include <Core/ErrorCode.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Streams/Stream.h>
#include <ZR/Core/Exports.h>

using namespace ZR::Api::Http::impl;

namespace {

Core::Ptr<Platform::Interfaces::IHttpHeaders> NewHeaders() {
    Core::Ptr<Platform::Interfaces::IHttpHeaders> headers;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Platform::Network::Http::CreateHttpHeaders(headers.GetAddressOf(), error);
    });
    return headers;
}

} // namespace

bool ZRCore_CreateHttpControllerInstance(ZR::Interfaces::IHttpController** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IHttpController>(Core::MakeObject<HttpControllerImpl>()).MoveTo(out);
        return true;
    });
}

bool ZRCore_CreateHttpEndpointInstance(const char* path, Data::Interfaces::IProperties* pathProperties,
                                       ZR::Interfaces::IHttpEndpoint** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IHttpEndpoint>(Core::MakeObject<HttpEndpointImpl>(path, pathProperties)).MoveTo(out);
        return true;
    });
}

bool ZRCore_CreateHttpContractDescriptorInstance(ZR::Interfaces::IHttpContractDescriptor** out,
                                                 Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IHttpContractDescriptor>(Core::MakeObject<HttpContractDescriptorImpl>()).MoveTo(out);
        return true;
    });
}

bool ZRCore_CreateHttpMessageInstance(ZR::Interfaces::IHttpMessage** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        const Platform::IO::Stream body = Platform::IO::CreateEmptyArrayStream();
        Core::Ptr<ZR::Interfaces::IHttpMessage>(
            Core::MakeObject<HttpMessageImpl>(NewHeaders().GetRaw(), body.GetInterface().GetRaw()))
            .MoveTo(out);
        return true;
    });
}

bool ZRCore_CreateHttpMessageInstanceFromStream(Platform::Interfaces::IStream* body, ZR::Interfaces::IHttpMessage** out,
                                                Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(body);
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IHttpMessage>(Core::MakeObject<HttpMessageImpl>(NewHeaders().GetRaw(), body))
            .MoveTo(out);
        return true;
    });
}

bool ZRCore_CreateHttpMessageInstanceFromHeadersAndStream(Platform::Interfaces::IHttpHeaders* headers,
                                                          Platform::Interfaces::IStream* body,
                                                          ZR::Interfaces::IHttpMessage** out,
                                                          Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(headers);
        Core::CheckNotNull(body);
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IHttpMessage>(Core::MakeObject<HttpMessageImpl>(headers, body)).MoveTo(out);
        return true;
    });
}

bool ZRCore_CreateHttpResultInstanceFromHttpContext(ZR::Interfaces::IHttpContext* context,
                                                    ZR::Interfaces::IHttpResult** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IHttpResult>(Core::MakeObject<HttpResultImpl>(context, nullptr, 200)).MoveTo(out);
        return true;
    });
}

bool ZRCore_CreateHttpResultInstanceFromErrorCode(std::int32_t statusCode, Core::IErrorCode* errorCode,
                                                  ZR::Interfaces::IHttpResult** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IHttpResult>(Core::MakeObject<HttpResultImpl>(nullptr, errorCode, statusCode))
            .MoveTo(out);
        return true;
    });
}
