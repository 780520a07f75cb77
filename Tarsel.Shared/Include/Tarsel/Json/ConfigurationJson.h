#pragma once

// The server's configuration documents and the user document; every key is required.

#include <Data/JsonDocument.h>
#include <Tarsel/Configuration.h>
#include <Tarsel/PipelineConfiguration.h>

namespace Tarsel::Json {

AuthenticationConfiguration ToAuthenticationConfiguration(Data::JsonDocument document);
// A tier that is not "LOCL", "DEV", "TEST" or "PROD" (with case) fails with
// std::bad_optional_access.
SystemConfiguration ToSystemConfiguration(Data::JsonDocument document);
// The built-in catalogue with the server's values in place. A root that is no array is
// FATAL and thrown; an unknown name, or a value the parameter cannot take, is an ERROR line
// and leaves the parameter as it is.
PipelineConfiguration ToPipelineConfiguration(Data::JsonDocument document);
User ToUser(Data::JsonDocument document);

} // namespace Tarsel::Json
