#pragma once

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Structures/Variant.h>
#include <Data/Variant.h>
#include <Platform/Interfaces/IAcceptTypes.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpResponse.h>
#include <Platform/Interfaces/IHttpResponseStream.h>
#include <Platform/Threading/AsyncTask.h>

#include <cstdint>
#include <string>

// Accept types, response readers and response streams shared by the service clients.
namespace ZR::Network::Http {

// Appends the media types of a kind (1 "*/*" ... 15 "application/json"); other kinds
// add nothing. A null list throws the null-pointer message.
void AddAcceptType(Platform::Interfaces::IAcceptTypes* acceptTypes, std::uint32_t kind);
inline constexpr std::uint32_t AcceptAny = 1;
inline constexpr std::uint32_t AcceptApplicationJson = 15;

// The content codings the HTTP layer decodes, for "Accept-Encoding": "br" only when
// its libcurl was built with brotli.
std::string AcceptedEncodings();

// Readers of a successful response.
// The body parsed into a JSON document (JsonDocument), valid or not.
Data::Variant ReadJsonBody(Platform::Interfaces::IHttpResponse& response);
// A copy of the body bytes (Array).
Data::Variant ReadByteArray(Platform::Interfaces::IHttpResponse& response);
// The body parsed as CSV into a table (IObject), named after a "Content-Disposition"
// file name when the response gives one.
Data::Variant ReadCsvTable(Platform::Interfaces::IHttpResponse& response);

// The same readers with the shape Platform_ReceiveSuccessfulHttpResponse calls.
void JsonBodyReader(Platform::Interfaces::IHttpRequest* request, Platform::Interfaces::IHttpResponse* response,
                    Data::Structures::_VARIANT* result, Core::IErrorCode** error);
void ByteArrayReader(Platform::Interfaces::IHttpRequest* request, Platform::Interfaces::IHttpResponse* response,
                     Data::Structures::_VARIANT* result, Core::IErrorCode** error);
void CsvTableReader(Platform::Interfaces::IHttpRequest* request, Platform::Interfaces::IHttpResponse* response,
                    Data::Structures::_VARIANT* result, Core::IErrorCode** error);

// Starts the request; the task's result is the read body.
Platform::Threading::AsyncTask ReadJsonAsync(Platform::Interfaces::IHttpRequest* request);
Platform::Threading::AsyncTask ReadArrayAsync(Platform::Interfaces::IHttpRequest* request);

// Starts the request; the task's result is its response stream. The request must be
// able to stream its response.
Platform::Threading::AsyncTask GetResponseStreamAsync(Platform::Interfaces::IHttpRequest* request);
// The body stream of a response stream, with its own reference.
Core::Ptr<Platform::Interfaces::IAsyncStream> GetAsyncStream(Platform::Interfaces::IHttpResponseStream* stream);

} // namespace ZR::Network::Http
