#include "MapServiceImpl.h"

#include <Core/StringFormat.h>
#include <Data/DateTime.h>
#include <Wcs/WcsFetcher.h>
#include <Wcs/WcsRequestImpl.h>
#include <Wms/CreateWmsRequest.h>
#include <Wms/WmsFetcher.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace ZR::Spatial::Maps::impl {

namespace {

const Extent& RequestExtent(ZR::Interfaces::IBoundingBox2d* extent) {
    return ReadExtent(Core::Ptr<ZR::Interfaces::IBoundingBox2d>(extent).operator->());
}

} // namespace

WmsServiceImpl::WmsServiceImpl(std::unique_ptr<MapServices::Wms::WmsCapabilities> capabilities,
                               Core::Ptr<MapServices::Interfaces::ITileFetcher> fetcher,
                               Core::Ptr<ZR::Interfaces::ICrs> crs)
    : GenericOgcMapServiceT(std::move(fetcher), std::move(crs)), m_capabilities(std::move(capabilities)) {}

WmsServiceImpl::~WmsServiceImpl() { m_capabilities.reset(); }

bool WmsServiceImpl::_abi_SetTime(Data::Interfaces::IDateTime* time, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        auto* fetcher = Core::PtrCast<MapServices::Wms::impl::WmsFetcher>(m_core.GetFetcher());
        MapServices::Wms::Dimension& dimension = fetcher->GetLayer()->GetTimeDimension();
        dimension.SelectedValue =
            time != nullptr ? Core::StringFormat("%04d-%02d-%02d", time->GetYear(), time->GetMonth(), time->GetDay())
                            : std::string();
        return true;
    });
}

bool WmsServiceImpl::_abi_GetTime(Data::Interfaces::IDateTime** time, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(time);
        auto* fetcher = Core::PtrCast<MapServices::Wms::impl::WmsFetcher>(m_core.GetFetcher());
        const std::optional<MapServices::Wms::Dimension> dimension = fetcher->GetLayer()->FindTimeDimension();
        if (!dimension)
            return true;
        const std::string& text = dimension->CurrentValue();
        if (!text.empty()) {
            Core::Ptr<Data::Interfaces::IDateTime> parsed = Data::DateTime::FromIso8601(text).GetInterface();
            parsed.MoveTo(time);
        }
        return true;
    });
}

Core::Ptr<MapServices::Interfaces::IServiceRequest>
WmsServiceImpl::CreateRequest(const char* layer, std::int32_t width, std::int32_t height,
                              ZR::Interfaces::IBoundingBox2d* extent, Data::Interfaces::IDateTime* time) {
    const std::string crs = RequestCrsText(m_core.GetServiceEpsg());
    const Extent box = RequestExtent(extent);
    auto* fetcher = Core::PtrCast<MapServices::Wms::impl::WmsFetcher>(m_core.GetFetcher());
    Core::Ptr<MapServices::Wms::impl::WmsLayerImpl> selected;
    if (layer != nullptr) {
        if (m_capabilities)
            selected = m_capabilities->FindLayer(layer);
    } else {
        selected = fetcher->GetLayer();
    }
    if (!selected)
        throw std::runtime_error("Interface is not accessible: " +
                                 Core::TypeName<MapServices::Wms::impl::WmsLayerImpl>());
    std::optional<MapServices::Wms::Dimension> timeDimension = selected->FindTimeDimension();
    const std::optional<MapServices::Wms::Dimension> elevation = selected->FindElevationDimension();
    if (timeDimension && time != nullptr)
        timeDimension->SelectedValue =
            Core::StringFormat("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", time->GetYear(), time->GetMonth(), time->GetDay(),
                               time->GetHour(), time->GetMinute(), time->GetSecond(), time->GetNanosecond() / 1000000);
    // A layer without styles is asked for with an empty STYLES, the server's default, as
    // the fetcher does.
    const MapServices::Wms::Style style =
        selected->Styles.empty() ? MapServices::Wms::Style{} : selected->Styles.front();
    Core::Ptr<MapServices::Interfaces::IServiceRequest> request;
    CreateWmsRequest(request, selected->ServiceUrl, {selected}, style, crs, box, width, height, timeDimension,
                     elevation);
    return request;
}

bool WcsServiceImpl::_abi_SetTime(Data::Interfaces::IDateTime* time, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        auto* fetcher = Core::PtrCast<MapServices::Wcs::impl::WcsFetcher>(m_core.GetFetcher());
        if (time != nullptr)
            fetcher->SelectedTime = Data::DateTime(Core::Ptr<Data::Interfaces::IDateTime>(time)).Clone();
        else
            fetcher->SelectedTime.reset();
        return true;
    });
}

bool WcsServiceImpl::_abi_GetTime(Data::Interfaces::IDateTime** time, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(time);
        auto* fetcher = Core::PtrCast<MapServices::Wcs::impl::WcsFetcher>(m_core.GetFetcher());
        if (fetcher->SelectedTime && !fetcher->SelectedTime->IsEmpty()) {
            Core::Ptr<Data::Interfaces::IDateTime> copy = fetcher->SelectedTime->Clone().GetInterface();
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
    auto* fetcher = Core::PtrCast<MapServices::Wcs::impl::WcsFetcher>(m_core.GetFetcher());
    const std::string coverage = layer != nullptr ? std::string(layer) : fetcher->GetCoverage()->Name;
    std::optional<Data::DateTime> selectedTime;
    if (time != nullptr)
        selectedTime = Data::DateTime(Core::Ptr<Data::Interfaces::IDateTime>(time)).Clone();
    else if (fetcher->SelectedTime && !fetcher->SelectedTime->IsEmpty())
        selectedTime = fetcher->SelectedTime->Clone();
    return Core::MakeObject<MapServices::Wcs::impl::WcsRequestImpl>("1.0.0", coverage, crs, box, width, height,
                                                                    selectedTime);
}

} // namespace ZR::Spatial::Maps::impl
