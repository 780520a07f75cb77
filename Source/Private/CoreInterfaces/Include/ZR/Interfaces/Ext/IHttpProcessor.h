#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IProperties.h>
#include <Platform/Interfaces/IUrl.h>
#include <ZR/Interfaces/IHttpMessage.h>
#include <ZR/Interfaces/IHttpResult.h>

namespace ZR::Interfaces::Ext {

// A processor that answers one HTTP request in-process. Implemented by extension libraries.
struct ZR_INTERFACE IHttpProcessor : Core::IObject {
    virtual bool GetInputState(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    // Kept so that Process stays in its place; the host never calls it.
    virtual bool ReservedSlot(Core::IErrorCode** error) = 0;
    // Serves the request at the path with the method; the answer is the message of the
    // result's context.
    virtual bool Process(const char* path, const char* method, Data::Interfaces::IProperties* inputState,
                         Platform::Interfaces::IUrl* baseUrl, IHttpMessage* request, IHttpMessage* response,
                         IHttpResult** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces::Ext
