/*
 * Implements the map service interface once for the different services, as templates over the
 * concrete interface. The methods check their arguments, unwrap the extent and forward to a shared
 * GenericMapServiceCore, then move the result into the caller's out pointer. The OGC template adds
 * map and data downloads, for which a concrete service supplies just the request through
 * CreateRequest. Methods with an error slot run inside Core::CallBoundary; the plain accessors
 * forward directly.
 */
#pragma once

#include "GenericMapServiceCore.h"

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <MapServices/ITileFetcher.h>
#include <ZR/Interfaces/IMapService.h>

namespace ZR::Spatial::Maps::impl {

// Returns a reference to the box that the extent object exposes, so it is valid only while that
// object lives. The pointer is dereferenced at once, which is why callers run CheckNotNull on it
// first.
inline const Extent& ReadExtent(ZR::Interfaces::IBoundingBox2d* extent) {
    const Extent* box = extent->GetBox();
    if (box == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IBoundingBox2d>());
    return *box;
}

// Every IMapService operation over the shared core.
template <class I>
class GenericMapServiceT : public Core::impl::ObjectImpl<I> {
public:
    bool _abi_GetTile(std::int32_t zoom, std::int64_t x, std::int64_t y, ZR::Interfaces::ITileRequest** request,
                      Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckOutPointer(request);
            // The core call finishes before MoveTo runs, so a throw leaves the out pointer
            // unwritten by this line. The other methods here keep the same order.
            m_core.GetTile(zoom, x, y).MoveTo(request);
            return true;
        });
    }
    bool _abi_GetTilesInExtent(std::int32_t zoom, ZR::Interfaces::IBoundingBox2d* extent,
                               Data::Interfaces::IObjectList** requests, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(extent);
            Core::CheckOutPointer(requests);
            Core::Ptr<Data::Interfaces::IObjectList> list =
                m_core.GetTilesInExtent(zoom, ReadExtent(extent)).GetInterface();
            list.MoveTo(requests);
            return true;
        });
    }
    // The four bounds go to the core as given; an inverted range is not filtered out here.
    bool _abi_GetTilesInRange(std::int32_t zoom, std::int64_t minX, std::int64_t minY, std::int64_t maxX,
                              std::int64_t maxY, Data::Interfaces::IObjectList** requests,
                              Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckOutPointer(requests);
            Core::Ptr<Data::Interfaces::IObjectList> list =
                m_core.GetTilesInRange(zoom, TileRange{{minX, minY}, {maxX, maxY}}).GetInterface();
            list.MoveTo(requests);
            return true;
        });
    }
    // Differs from _abi_GetImageTwoPass only in the flag passed to the shared helper.
    bool _abi_GetImage(std::int32_t zoom, ZR::Interfaces::IBoundingBox2d* extent, Pixmill::ITiffImage** image,
                       Core::IErrorCode** error) override {
        return GetImageOf(zoom, extent, image, error, false);
    }
    const char* GetUrl() override { return m_core.GetUrl(); }
    const char* GetName() override { return m_core.GetName(); }
    ZR::Interfaces::ICrs* GetCrs() override { return m_core.GetCrs(); }
    ZR::Interfaces::ICrs* GetTargetCrs() override { return m_core.GetTargetCrs(); }
    void SetTargetCrs(ZR::Interfaces::ICrs* crs) override { m_core.SetTargetCrs(crs); }
    Platform::Interfaces::IHttpClient* GetHttpClient() override { return m_core.GetHttpClient(); }
    bool _abi_GetImageTwoPass(std::int32_t zoom, ZR::Interfaces::IBoundingBox2d* extent, Pixmill::ITiffImage** image,
                              Core::IErrorCode** error) override {
        return GetImageOf(zoom, extent, image, error, true);
    }

    // Gives access to the core for setup that is not part of the interface, such as the cache
    // settings that the creation functions apply to the fetcher before they hand out the service.
    GenericMapServiceCore& GetCore() noexcept { return m_core; }

protected:
    // Protected, so that only derived services can be constructed. Both pointers are moved on into
    // the core.
    GenericMapServiceT(Core::Ptr<MapServices::Interfaces::ITileFetcher> fetcher, Core::Ptr<ZR::Interfaces::ICrs> crs)
        : m_core(std::move(fetcher), std::move(crs)) {}
    ~GenericMapServiceT() override = default;

    GenericMapServiceCore m_core;

private:
    // Holds the checks for both image methods, so that they cannot drift apart; twoPass reaches
    // the core unchanged.
    bool GetImageOf(std::int32_t zoom, ZR::Interfaces::IBoundingBox2d* extent, Pixmill::ITiffImage** image,
                    Core::IErrorCode** error, bool twoPass) {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(extent);
            Core::CheckOutPointer(image);
            m_core.GetImage(zoom, ReadExtent(extent), twoPass).MoveTo(image);
            return true;
        });
    }
};

// The OGC operations but the two each service has of its own (SetTime, GetTime), and the
// request builder that the map and data downloads use.
template <class I>
class GenericOgcMapServiceT : public GenericMapServiceT<I> {
public:
    // The base class offers only the getter, so the CRS can be replaced on OGC services alone. The
    // explicit this-> is needed because m_core lives in a base that depends on the template
    // parameter, where plain name lookup does not search.
    void SetCrs(ZR::Interfaces::ICrs* crs) override { this->m_core.SetCrs(crs); }
    // The blocking form of the download: it starts the same task as the asynchronous methods, with
    // null for layer and time, and waits for it.
    bool _abi_GetMapImage(std::int32_t width, std::int32_t height, ZR::Interfaces::IBoundingBox2d* extent,
                          Pixmill::ITiffImage** image, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(extent);
            Core::CheckOutPointer(image);
            auto task = GetMap(nullptr, width, height, extent, nullptr);
            task.WaitAlertable(false);
            // The message is read before the state is tested, so it is at hand for the exception
            // if the task ended without completing. The value is fetched only after completion.
            const std::string text = task.GetErrorMessage();
            if (!task.IsCompleted())
                throw std::runtime_error(text);
            Core::Ptr<Pixmill::IImage> result = task.GetValue();
            // The task delivers a general image, while the out parameter wants a TIFF image, hence
            // the cast before the pointer is moved out.
            result.template Cast<Pixmill::ITiffImage>().MoveTo(image);
            return true;
        });
    }
    // Only the extent and the out pointer are checked; layer and time go on to CreateRequest as
    // they are, null included.
    bool _abi_GetMapAsync(const char* layer, std::int32_t width, std::int32_t height,
                          ZR::Interfaces::IBoundingBox2d* extent, Data::Interfaces::IDateTime* time,
                          Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(extent);
            Core::CheckOutPointer(task);
            GetMap(layer, width, height, extent, time).MoveTo(task);
            return true;
        });
    }
    // Same as _abi_GetMapAsync with a null layer and a null time, so CreateRequest decides what
    // stands in for them.
    bool _abi_GetDefaultMapAsync(std::int32_t width, std::int32_t height, ZR::Interfaces::IBoundingBox2d* extent,
                                 Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(extent);
            Core::CheckOutPointer(task);
            GetMap(nullptr, width, height, extent, nullptr).MoveTo(task);
            return true;
        });
    }
    // Uses the same request as the map download, but the task yields an array instead of an image.
    bool _abi_GetDataAsync(const char* layer, std::int32_t width, std::int32_t height,
                           ZR::Interfaces::IBoundingBox2d* extent, Data::Interfaces::IDateTime* time,
                           Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(extent);
            Core::CheckOutPointer(task);
            GetData(layer, width, height, extent, time).MoveTo(task);
            return true;
        });
    }

    // The GetMap or GetCoverage request of the concrete service; for WCS the layer is the coverage.
    virtual Core::Ptr<MapServices::Interfaces::IServiceRequest> CreateRequest(const char* layer, std::int32_t width,
                                                                              std::int32_t height,
                                                                              ZR::Interfaces::IBoundingBox2d* extent,
                                                                              Data::Interfaces::IDateTime* time) = 0;

    // CreateRequest runs on the calling thread, before there is a task. An exception while the
    // request is built therefore surfaces in the call itself and not in the task's error message.
    Platform::Threading::AsyncTaskWithResultBase<Pixmill::IImage> GetMap(const char* layer, std::int32_t width,
                                                                         std::int32_t height,
                                                                         ZR::Interfaces::IBoundingBox2d* extent,
                                                                         Data::Interfaces::IDateTime* time) {
        return this->m_core.GetMap(CreateRequest(layer, width, height, extent, time));
    }
    // Counterpart of GetMap: a change to CreateRequest affects both, and only the core method that
    // consumes the request differs.
    Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>
    GetData(const char* layer, std::int32_t width, std::int32_t height, ZR::Interfaces::IBoundingBox2d* extent,
            Data::Interfaces::IDateTime* time) {
        return this->m_core.GetData(CreateRequest(layer, width, height, extent, time));
    }

protected:
    using GenericMapServiceT<I>::GenericMapServiceT;
    ~GenericOgcMapServiceT() override = default;
};

} // namespace ZR::Spatial::Maps::impl
