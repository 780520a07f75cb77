/*
 * Implements time selection and request building for the WMS and WCS services. Both fetch their
 * protocol's fetcher from the shared core at each call and keep the selected time there, not in
 * the service object. The _abi_ methods run inside CallBoundary, which takes their error out
 * pointer, while CreateRequest lets its exceptions pass to its caller. The requests it returns are
 * not sent here.
 */
#include "MapServiceImpl.h"

#include <Core/StringFormat.h>
#include <Data/DateTime.h>
#include <MapServices/IWcsFetcher.h>
#include <MapServices/IWmsFetcher.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace ZR::Spatial::Maps::impl {

namespace {

// The result is a reference, so both callers copy it at once and do not depend on how long the box
// object lives.
const Extent& RequestExtent(ZR::Interfaces::IBoundingBox2d* extent) {
    return ReadExtent(Core::Ptr<ZR::Interfaces::IBoundingBox2d>(extent).operator->());
}

} // namespace

WmsServiceImpl::WmsServiceImpl(std::shared_ptr<const MapServices::Wms::WmsCapabilities> capabilities,
                               Core::Ptr<MapServices::Interfaces::ITileFetcher> fetcher,
                               Core::Ptr<ZR::Interfaces::ICrs> crs)
    : GenericOgcMapServiceT(std::move(fetcher), std::move(crs)), m_capabilities(std::move(capabilities)) {}

WmsServiceImpl::~WmsServiceImpl() { m_capabilities.reset(); }

bool WmsServiceImpl::_abi_SetTime(Data::Interfaces::IDateTime* time, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        auto* fetcher = Core::PtrCast<MapServices::Interfaces::IWmsFetcher>(m_core.GetFetcher());
        // WMS selects by whole day, so hours and smaller parts are dropped. An empty string stands
        // for no selection.
        fetcher->SelectTime(
            time != nullptr ? Core::StringFormat("%04d-%02d-%02d", time->GetYear(), time->GetMonth(), time->GetDay())
                            : std::string());
        return true;
    });
}

bool WmsServiceImpl::_abi_GetTime(Data::Interfaces::IDateTime** time, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(time);
        auto* fetcher = Core::PtrCast<MapServices::Interfaces::IWmsFetcher>(m_core.GetFetcher());
        const std::optional<MapServices::Wms::Dimension> dimension = fetcher->FindTimeDimension();
        // Having no time dimension is not an error: the call succeeds without handing out a date,
        // just as it does for an empty value below.
        if (!dimension)
            return true;
        const std::string& text = dimension->CurrentValue();
        if (!text.empty()) {
            Core::Ptr<Data::Interfaces::IDateTime> parsed = Data::DateTime::FromIso8601(text).GetInterface();
            // Moves the reference out to the caller, so the parsed date outlives this scope.
            parsed.MoveTo(time);
        }
        return true;
    });
}

Core::Ptr<MapServices::Interfaces::IServiceRequest>
WmsServiceImpl::CreateRequest(const char* layer, std::int32_t width, std::int32_t height,
                              ZR::Interfaces::IBoundingBox2d* extent, Data::Interfaces::IDateTime* time) {
    // Throws for a service without a CRS before anything else is read.
    const std::string crs = RequestCrsText(m_core.GetServiceEpsg());
    const Extent box = RequestExtent(extent);
    auto* fetcher = Core::PtrCast<MapServices::Interfaces::IWmsFetcher>(m_core.GetFetcher());
    // The time starts empty and is filled only from the argument; a day chosen through SetTime is
    // not looked up here.
    MapServices::Wms::MapArea area{crs, box, width, height, {}};
    if (time != nullptr)
        area.Time =
            Core::StringFormat("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", time->GetYear(), time->GetMonth(), time->GetDay(),
                               time->GetHour(), time->GetMinute(), time->GetSecond(), time->GetNanosecond() / 1000000);
    // Comes before the capabilities test, so a service without them can still ask for the
    // fetcher's own layers.
    if (layer == nullptr)
        return fetcher->CreateMapRequest(area);
    if (!m_capabilities)
        throw std::runtime_error("No capabilities to find the layer " + std::string(layer) + " in");
    return MapServices::CreateWmsMapRequest(*m_capabilities, layer, area);
}

bool WcsServiceImpl::_abi_SetTime(Data::Interfaces::IDateTime* time, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        auto* fetcher = Core::PtrCast<MapServices::Interfaces::IWcsFetcher>(m_core.GetFetcher());
        // A clone is stored, so later changes to the caller's object do not alter the selection.
        if (time != nullptr)
            fetcher->SelectTime(Data::DateTime(Core::Ptr<Data::Interfaces::IDateTime>(time)).Clone());
        else
            fetcher->SelectTime(std::nullopt);
        return true;
    });
}

bool WcsServiceImpl::_abi_GetTime(Data::Interfaces::IDateTime** time, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(time);
        auto* fetcher = Core::PtrCast<MapServices::Interfaces::IWcsFetcher>(m_core.GetFetcher());
        const std::optional<Data::DateTime> selected = fetcher->GetSelectedTime();
        // Both no selection and an empty date succeed without handing anything out.
        if (selected && !selected->IsEmpty()) {
            // The caller receives a copy and cannot change the fetcher's selection through it.
            Core::Ptr<Data::Interfaces::IDateTime> copy = selected->Clone().GetInterface();
            copy.MoveTo(time);
        }
        return true;
    });
}

Core::Ptr<MapServices::Interfaces::IServiceRequest>
WcsServiceImpl::CreateRequest(const char* layer, std::int32_t width, std::int32_t height,
                              ZR::Interfaces::IBoundingBox2d* extent, Data::Interfaces::IDateTime* time) {
    const std::string crs = RequestCrsText(m_core.GetServiceEpsg());
    const Extent box = RequestExtent(extent);
    auto* fetcher = Core::PtrCast<MapServices::Interfaces::IWcsFetcher>(m_core.GetFetcher());
    const std::string coverage = layer != nullptr ? std::string(layer) : fetcher->GetCoverageName();
    std::optional<Data::DateTime> selectedTime;
    // The argument wins over the fetcher's selection; with neither, the request carries no time.
    if (time != nullptr) {
        selectedTime = Data::DateTime(Core::Ptr<Data::Interfaces::IDateTime>(time)).Clone();
    } else if (const std::optional<Data::DateTime> selected = fetcher->GetSelectedTime();
               selected && !selected->IsEmpty()) {
        selectedTime = selected->Clone();
    }
    return MapServices::CreateWcsRequest("1.0.0", coverage, crs, box, width, height, selectedTime);
}

} // namespace ZR::Spatial::Maps::impl
