#pragma once

#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <Tarsel/ITarselServices.h>

namespace Tarsel {

// The HTTP client that carries the information-system connection of a server client made by
// this library (its server address, user agent and proxy); empty for any other implementation
// and for none.
Core::Ptr<Platform::Interfaces::IHttpClient> GetServicesHttpClient(const Core::Ptr<ITarselServices>& services);

} // namespace Tarsel
