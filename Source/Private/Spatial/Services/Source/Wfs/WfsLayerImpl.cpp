/*
 * Answers a WFS layer's getters by turning the plain values in m_layer into interface objects for
 * the caller. Each getter works inside Core::CallBoundary with the caller's error slot, checks the
 * out pointer before doing anything else, and moves its result out as the last step, so a throw on
 * the way leaves nothing handed over.
 */
#include <ZR/Spatial/Shape/Services/Wfs/WfsLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/ArrayContainer.h>
#include <Platform/Http/Url.h>
#include <ZR/Spatial/Exports.h>

namespace ZR::Spatial::Shape::Services::Wfs::impl {

namespace {

bool HandOutUrl(const std::string& text, Platform::Interfaces::IUrl** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Platform::Interfaces::IUrl> url = Platform::Network::Url(text).GetInterface();
        url.MoveTo(out);
        return true;
    });
}

} // namespace

bool WfsLayerImpl::GetServiceUrl(Platform::Interfaces::IUrl** out, Core::IErrorCode** error) {
    return HandOutUrl(m_layer.ServiceUrl, out, error);
}

bool WfsLayerImpl::GetCapabilitiesUrl(Platform::Interfaces::IUrl** out, Core::IErrorCode** error) {
    return HandOutUrl(m_layer.CapabilitiesUrl, out, error);
}

bool WfsLayerImpl::GetKeywords(::Data::Interfaces::IArrayContainer** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        const ::Data::ArrayContainer keywords;
        // With no keywords the loop does not run and the container is handed out empty.
        for (const std::string& keyword : m_layer.Keywords)
            keywords.Append(keyword.data(), keyword.size());
        Core::Ptr<::Data::Interfaces::IArrayContainer> held = keywords.GetInterface();
        held.MoveTo(out);
        return true;
    });
}

bool WfsLayerImpl::GetCrs(ZR::Interfaces::ICrs** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        // MoveTo gives away the pointer it is called on, so it works on a local copy and
        // m_layer.Crs stays set for the next call.
        Core::Ptr<ZR::Interfaces::ICrs> crs = m_layer.Crs;
        crs.MoveTo(out);
        return true;
    });
}

bool WfsLayerImpl::GetBoundingBox(ZR::Interfaces::IBoundingBox2d** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
        if (!ZRSpatial_CreateBoundingBox2d(box.GetAddressOf()) || !box)
            throw std::runtime_error("The bounding box cannot be created");
        // Elements 0 and 1 form the first corner, 2 and 3 the second: {1, 2, 3, 4} becomes {1, 2}
        // and {3, 4}.
        const ZR::Interfaces::IBoundingBox2d::Box corners{{m_layer.BoundingBox[0], m_layer.BoundingBox[1]},
                                                          {m_layer.BoundingBox[2], m_layer.BoundingBox[3]}};
        box->SetBox(&corners);
        box.MoveTo(out);
        return true;
    });
}

} // namespace ZR::Spatial::Shape::Services::Wfs::impl
