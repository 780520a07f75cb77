/*
 * Declares one path template, its handlers by HTTP method, and the calls that take a request to
 * them. Path and query text are first turned into property sets, which Process then takes together
 * with the state, the attachment and both messages. The handler itself receives just its user data
 * and the result, and reaches the rest through the result's context.
 */
#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Structures/Variant.h>
#include <ZR/Interfaces/IHttpContractDescriptor.h>
#include <ZR/Interfaces/IHttpMessage.h>
#include <ZR/Interfaces/IHttpResult.h>

#include <cstdint>

namespace ZR::Interfaces {

// A request handler: the user data of its registration, the request's result (its
// context gives the request) and an error slot it may fill.
using HttpMethodHandler = void (*)(const Data::Structures::_VARIANT* userData, IHttpResult* result,
                                   Core::IErrorCode** error);

// One path template with a handler per HTTP method.
struct ZR_INTERFACE IHttpEndpoint : Core::IObject {
    virtual const char* GetPath() = 0;
    virtual const char* GetRouteKey() = 0;
    // Asked per method, because AddMethod takes a query property set for each method; the path set
    // below needs no method, since all methods share one template.
    virtual bool GetQueryProperties(const char* method, Data::Interfaces::IProperties** out,
                                    Core::IErrorCode** error) = 0;
    virtual std::int32_t GetPathParameterCount() = 0;
    virtual bool GetPathProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    // Takes the query text of one request, where GetQueryProperties needs the method alone.
    virtual bool GetQueryParameters(const char* method, const char* query, Data::Interfaces::IProperties** out,
                                    Core::IErrorCode** error) = 0;
    virtual bool GetPathParameters(const char* requestPath, Data::Interfaces::IProperties** out,
                                   Core::IErrorCode** error) = 0;
    virtual bool GetMethods(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool HasMethod(const char* method) = 0;
    // The state belongs to this request and is read from the context, whereas the user data
    // belongs to the registration.
    virtual bool Process(const char* method, const Data::Structures::_VARIANT* state, Core::IObject* attachment,
                         Data::Interfaces::IProperties* pathParameters, Data::Interfaces::IProperties* queryParameters,
                         IHttpMessage* request, IHttpMessage* response, IHttpResult** out,
                         Core::IErrorCode** error) = 0;
    // The descriptor only documents the method; its content is stored and returned, not
    // interpreted.
    virtual bool AddMethod(const char* method, const Data::Structures::_VARIANT* userData, HttpMethodHandler handler,
                           Data::Interfaces::IProperties* queryProperties, IHttpContractDescriptor* descriptor,
                           Core::IErrorCode** error) = 0;
    virtual bool RemoveMethod(const char* method, Core::IErrorCode** error) = 0;
    virtual bool GetContractDescriptor(const char* method, IHttpContractDescriptor** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
