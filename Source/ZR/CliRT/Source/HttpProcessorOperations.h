#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Platform/Interfaces/IHttpHeaders.h>
#include <Platform/Interfaces/IStream.h>
#include <ZR/Interfaces/IHttpMessage.h>
#include <ZR/Interfaces/IHttpResult.h>

#include <cstdint>
#include <string>

namespace ZR::Api::Extensions::Internal {

// The answer of a processor's run: the message of the result's context.
Core::Ptr<ZR::Interfaces::IHttpMessage> GetResultMessage(ZR::Interfaces::IHttpResult* result);
// The value of a header; "Value for header key '%s' does not exists!" when it has none.
std::string GetHeaderValue(Platform::Interfaces::IHttpHeaders* headers, const std::string& name);
// Up to count bytes, read until the count or the end of the stream.
Core::Ptr<Data::Interfaces::IArray> ReadBytes(Platform::Interfaces::IStream* stream, std::uint64_t count);
// The rest of the stream.
Core::Ptr<Data::Interfaces::IArray> ReadAll(Platform::Interfaces::IStream* stream);

} // namespace ZR::Api::Extensions::Internal
