#pragma once

#include <Platform/Interfaces/IAcceptTypes.h>

namespace Platform::Network::Http {

// A new empty accept-type list; false when no out-parameter is given.
bool CreateAcceptTypes(Interfaces::IAcceptTypes** acceptTypes);

} // namespace Platform::Network::Http
