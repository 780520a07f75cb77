#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Structures/Variant.h>
#include <ZR/Interfaces/IHttpEndpoint.h>
#include <ZR/Interfaces/IHttpMessage.h>
#include <ZR/Interfaces/IHttpResult.h>

namespace ZR::Interfaces {

// Routes requests to endpoints: static paths first, then templates with parameters,
// then templates ending in a catch-all, each group in registration order.
struct ZR_INTERFACE IHttpController : Core::IObject {
    virtual bool AddEndpoint(IHttpEndpoint* endpoint, Core::IErrorCode** error) = 0;
    virtual bool Dispatch(const char* url, const char* method, const Data::Structures::_VARIANT* state,
                          Core::IObject* attachment, IHttpMessage* request, IHttpMessage* response, IHttpResult** out,
                          Core::IErrorCode** error) = 0;
    virtual bool GetEndpoints(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
