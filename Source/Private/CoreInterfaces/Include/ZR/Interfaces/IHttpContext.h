#pragma once

#include <Core/IObject.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Structures/Variant.h>
#include <ZR/Interfaces/IHttpMessage.h>

namespace ZR::Interfaces {

// One request as its handler sees it; immutable. Getters borrow.
struct ZR_INTERFACE IHttpContext : Core::IObject {
    // The path template of the endpoint that serves the request.
    virtual const char* GetPath() = 0;
    virtual const char* GetMethod() = 0;
    virtual const Data::Structures::_VARIANT* GetState() = 0;
    virtual Core::IObject* GetAttachment() = 0;
    virtual Data::Interfaces::IProperties* GetPathParameters() = 0;
    virtual Data::Interfaces::IProperties* GetQueryParameters() = 0;
    virtual IHttpMessage* GetRequest() = 0;
    virtual IHttpMessage* GetResponse() = 0;
};

} // namespace ZR::Interfaces
