#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IHttpHeaders.h>
#include <Platform/Interfaces/IStream.h>

namespace Platform::Interfaces {

// An HTTP request whose body is read from a stream while it is uploaded.
struct ZR_INTERFACE IHttpRequestStream : Core::IObject {
    virtual bool AddHeaders(IHttpHeaders* headers, Core::IErrorCode** error) = 0;
    virtual bool SetBodyStream(IStream* stream, Core::IErrorCode** error) = 0;
    // The task's result is the response stream.
    virtual bool GetResponseStreamAsync(IAsyncTask** task, Core::IErrorCode** error) = 0;
    virtual bool Cancel() = 0;
};

struct ZR_INTERFACE IHttpRequestStream2 : IHttpRequestStream {
    // The task's result is the complete buffered response (IHttpResponse).
    virtual bool GetResponseAsync(IAsyncTask** task, Core::IErrorCode** error) = 0;
};

} // namespace Platform::Interfaces
