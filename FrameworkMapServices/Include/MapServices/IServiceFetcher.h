#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <Data/Array.h>
#include <MapServices/ITileFetcher.h>

#include <functional>

namespace Pixmill {
struct IImage;
}

namespace MapServices {

// A whole-map request and the callback that receives its image (null on failure).
struct ServiceImageRequestHandler {
    Core::Ptr<Interfaces::IServiceRequest> Request;
    std::function<void(Pixmill::IImage*)> Callback;
};

// A whole-map request and the callback that receives its bytes (an array holding nothing on failure).
struct ServiceDataRequestHandler {
    Core::Ptr<Interfaces::IServiceRequest> Request;
    std::function<void(Data::Array const&)> Callback;
};

namespace Interfaces {

// The whole maps of an OGC fetcher (WMS, WCS), beside its ITileFetcher (a dynamic_cast
// reaches it). Each call starts the request (from the whole-map cache when the fetcher's
// cache is on and holds the map, else over HTTP) and returns at once; the callback runs
// exactly once, on the fetcher's thread, or at once when starting fails.
struct ZR_INTERFACE IServiceFetcher : Core::IObject {
    // The decoded image of an answer with status 200 and an image type, else null.
    virtual void GetMapAsync(const ServiceImageRequestHandler& handler) = 0;
    // The answer's bytes, or an array holding nothing on failure.
    virtual void GetDataAsync(const ServiceDataRequestHandler& handler) = 0;
};

} // namespace Interfaces

} // namespace MapServices
