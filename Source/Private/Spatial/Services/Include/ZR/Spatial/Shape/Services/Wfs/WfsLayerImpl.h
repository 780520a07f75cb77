/*
 * Wraps one parsed WfsLayer record behind the counted IWfsLayer interface. The record is moved in
 * at construction and no inline member changes it afterwards, so the text getters hand out
 * pointers straight into its strings. Getters that can fail return a bool and report through an
 * out pointer and an error pointer instead.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <ZR/Interfaces/IWfsLayer.h>
#include <ZR/Spatial/Shape/Services/Wfs/WfsCapabilities.h>

namespace ZR::Spatial::Shape::Services::Wfs::impl {

// The counted face of one feature type of a capabilities document.
class WfsLayerImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IWfsLayer> {
public:
    explicit WfsLayerImpl(WfsLayer layer) : m_layer(std::move(layer)) {}

    // The pointer belongs to m_layer and dies with this object; callers that outlive it must copy
    // the text.
    const char* GetName() override { return m_layer.Name.c_str(); }
    const char* GetNamespacePrefix() override { return m_layer.NamespacePrefix.c_str(); }
    const char* GetTitle() override { return m_layer.Title.c_str(); }
    const char* GetReserved() override { return m_layer.Reserved.c_str(); }
    bool GetServiceUrl(Platform::Interfaces::IUrl** out, Core::IErrorCode** error) override;
    bool GetCapabilitiesUrl(Platform::Interfaces::IUrl** out, Core::IErrorCode** error) override;
    bool GetKeywords(::Data::Interfaces::IArrayContainer** out, Core::IErrorCode** error) override;
    bool GetCrs(ZR::Interfaces::ICrs** out, Core::IErrorCode** error) override;
    bool GetBoundingBox(ZR::Interfaces::IBoundingBox2d** out, Core::IErrorCode** error) override;

    const WfsLayer& Layer() const noexcept { return m_layer; }

private:
    WfsLayer m_layer;
};

} // namespace ZR::Spatial::Shape::Services::Wfs::impl
