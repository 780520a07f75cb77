#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpResponseStream.h>
#include <Platform/Interfaces/IStream.h>
#include <Platform/Streams/Stream.h>

#include <utility>

namespace Platform::IO {

// A blocking stream over an asynchronous one: each Read queues one read on the
// source and waits for it. The new stream goes to out with one reference.
bool CreateAsyncStreamWrapper(Interfaces::IAsyncStream* source, Interfaces::IStream** out,
                              Core::IErrorCode** error);

// The body of a response stream as an ordinary stream.
inline Stream CreateAsyncStreamWrapper(Interfaces::IHttpResponseStream* response) {
    Core::CheckNotNull(response);
    Interfaces::IAsyncStream* source =
        Core::CallChecked([&](Core::IErrorCode** error) { return response->GetStream(error); });
    Core::Ptr<Interfaces::IStream> stream;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return CreateAsyncStreamWrapper(source, stream.GetAddressOf(), error); });
    return Stream(std::move(stream));
}

} // namespace Platform::IO
