#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpHeaders.h>
#include <Platform/Threading/AsyncTask.h>
#include <Tarsel/ServicesUrl.h>

#include <cstdint>

namespace Tarsel {

// The program's one client of the Tarsel server. Requests are asynchronous; their tasks
// end on the thread that made the request, in its alertable waits.
struct ZR_INTERFACE ITarselServices : Core::IObject {
    // Completes with true when the health check is answered 200, with false for any other
    // answer and when no answer arrives; never fails for the server's sake.
    virtual Platform::Threading::AsyncTaskWithResultValue<bool> IsServicesOnlineAsync() = 0;

    // A copy of the server address.
    virtual ServicesUrl GetServiceUrl() = 0;
    // The user's Authorization header of the held token ("Negotiate" while Windows
    // credentials are held, else "Bearer"); throws "Invalid access token. User not
    // authorized" without one.
    virtual Core::Ptr<Platform::Interfaces::IHttpHeaders> CreateAuthorizationHeaders() = 0;
    // The service account's Basic Authorization header.
    virtual Core::Ptr<Platform::Interfaces::IHttpHeaders> CreateServiceAuthorizationHeaders() = 0;
};

// Creates the client for the address, connected with the proxy kind; when the environment
// variable "TARSEL_SERVICE_FORCE_HTTP_CONNECT" is "true" in any letter case, returns only
// once the server's health check has answered 200. Throws "Session creation failed" and
// "Cannot connect to the specified server".
Core::Ptr<ITarselServices> CreateTarselServices(const ServicesUrl& address, std::int32_t proxyKind);

} // namespace Tarsel
