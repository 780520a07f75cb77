#pragma once

// What every request of the service client needs: its accept list and the wait for its answer.

#include <Core/Ptr.h>
#include <Platform/Http/HttpRequest.h>
#include <Platform/Http/HttpResponse.h>
#include <Platform/Interfaces/IAcceptTypes.h>

#include <cstdint>

namespace Tarsel::impl {

// An accept list of one media kind.
Core::Ptr<Platform::Interfaces::IAcceptTypes> AcceptOf(std::uint32_t kind);

// Sends the request and waits alertably for its response, without a limit; an exchange
// without a response throws the HTTP layer's text ("The request ended without a response"
// when it gives none).
// Every answer of the server is held in memory: a request may take at most
// MaxServerDocumentBytes, and a body over it fails at once naming the limit.
Platform::Network::Http::HttpRequest Bounded(Platform::Network::Http::HttpRequest request);

Platform::Network::Http::HttpResponse SendAndWait(const Platform::Network::Http::HttpRequest& request);

} // namespace Tarsel::impl
