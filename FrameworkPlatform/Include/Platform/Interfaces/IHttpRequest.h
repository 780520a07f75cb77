#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IHttpHeaders.h>
#include <Platform/Interfaces/IHttpResponse.h>

#include <cstdint>

namespace Platform::Interfaces {

enum class RequestMethod : std::int32_t {
    Get = 0,
    Post = 1,
    Head = 2,
    Put = 3,
    Delete = 4,
    Connect = 5,
    Options = 6,
    Trace = 7,
    Patch = 8,
};

struct IHttpRequest;

// Told when the whole response is in, or with no response when the request is cancelled.
using HttpCompletionCallback = void (*)(IHttpRequest* request, IHttpResponse* response);

// One buffered HTTP exchange: optional headers and body, sent once; the whole
// response is collected in memory.
struct ZR_INTERFACE IHttpRequest : Core::IObject {
    virtual bool AddHeaders(IHttpHeaders* headers) = 0;
    virtual void SetBody(const void* data, std::uint64_t length) = 0;
    virtual std::uint64_t GetBodySize() = 0;
    virtual const unsigned char* GetBody() = 0;
    virtual bool Send() = 0;
    virtual bool Cancel() = 0;
    virtual bool IsCompleted() = 0;
    virtual bool IsClosed() = 0;
    // The request's own response (no reference added), or null.
    virtual IHttpResponse* GetResponse(bool wait) = 0;
    virtual bool GetResponseAsync(IAsyncTask** task) = 0;
    virtual void SetCompletionCallback(HttpCompletionCallback callback) = 0;
    virtual void SetCallbackContext(std::uint64_t context) = 0;
    virtual void WaitForResponse() = 0;
    virtual void SetTask(IAsyncTask* task) = 0;
    // The request's task, no reference added.
    virtual IAsyncTask* GetTask() = 0;
};

// A request that can also hand its response out as a stream once the headers are in.
struct ZR_INTERFACE IHttpRequest2 : IHttpRequest {
    // Sends the request; the task's result is the response stream (IHttpResponseStream).
    virtual bool GetResponseStreamAsync(IAsyncTask** task, Core::IErrorCode** error) = 0;
};

} // namespace Platform::Interfaces
