/*
 * Defines the session that requests come from: it is pointed at a server by host and port or by
 * URL, then makes requests by path. CreateRequest gives a buffered exchange, CreateRequestStream
 * one whose body is read from a stream during the upload.
 */
#pragma once

#include <Core/IObject.h>
#include <Platform/Interfaces/IAcceptTypes.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpRequestStream.h>

#include <cstdint>

namespace Platform::Interfaces {

// An HTTP session with one host and port that creates requests to it.
// Returned texts stay valid until the value changes.
struct ZR_INTERFACE IHttpClient : Core::IObject {
    virtual bool Open(const char* userAgent, std::int32_t proxyKind) = 0;
    virtual void Close() = 0;
    virtual bool Connect(const char* host, std::int32_t port) = 0;
    virtual bool ConnectUrl(const char* url) = 0;
    virtual void Disconnect() = 0;
    virtual void SetSecure(bool secure) = 0;
    virtual bool IsSecure() = 0;
    // A request is sent once, so a repeated exchange needs a new request from here.
    virtual bool CreateRequest(const char* path, IAcceptTypes* acceptTypes, RequestMethod method,
                               IHttpRequest** request) = 0;
    virtual void SetResolveTimeout(std::int32_t milliseconds) = 0;
    virtual void SetConnectTimeout(std::int32_t milliseconds) = 0;
    virtual void SetSendTimeout(std::int32_t milliseconds) = 0;
    virtual void SetReceiveTimeout(std::int32_t milliseconds) = 0;
    virtual std::int32_t GetResolveTimeout() = 0;
    virtual std::int32_t GetConnectTimeout() = 0;
    virtual std::int32_t GetSendTimeout() = 0;
    virtual std::int32_t GetReceiveTimeout() = 0;
    virtual const char* GetUserAgent() = 0;
    virtual const char* GetBaseUrl() = 0;
    virtual bool CreateRequestStream(const char* path, IAcceptTypes* acceptTypes, RequestMethod method,
                                     IHttpRequestStream** request, Core::IErrorCode** error) = 0;
};

} // namespace Platform::Interfaces
