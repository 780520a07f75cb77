/*
 * Declares the immutable record of one GetMap request, which callers see through IServiceRequest
 * as a bounding box and a hash. Its members divide into values given at construction and fixed
 * defaults for format, background, transparency and error form. Since no method changes a member,
 * the request text and the hash stay the same as long as the layers' names do.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <MapServices/ITileFetcher.h>
#include <Wms/WmsLayerImpl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace MapServices::Wms::impl {

// One GetMap request, complete at construction and never changed.
class WmsRequestImpl final : public Core::impl::ObjectImpl<Interfaces::IServiceRequest> {
public:
    // Only the name of the style is kept, and only the current values of the two dimensions.
    WmsRequestImpl(std::string url, std::vector<Core::Ptr<WmsLayerImpl>> layers, const Style& style, std::string crs,
                   const LonLatBox& box, std::int32_t width, std::int32_t height, std::optional<Dimension> time,
                   std::optional<Dimension> elevation);

    const LonLatBox& GetBoundingBox() const override { return m_box; }
    // FNV-1a of every parameter, TIME and ELEVATION included.
    std::uint64_t GetHash() const override;

    // The KVP GetMap text; server-given values are percent-encoded.
    std::string BuildRequestText() const;
    // The text GetHash is computed from.
    std::string BuildHashText() const;

    const std::string& GetUrl() const noexcept { return m_url; }
    const std::string& GetCrs() const noexcept { return m_crs; }
    const std::string& GetTime() const noexcept { return m_time; }
    const std::string& GetElevation() const noexcept { return m_elevation; }
    std::int32_t GetWidth() const noexcept { return m_width; }
    std::int32_t GetHeight() const noexcept { return m_height; }

private:
    // Private, so the request cannot be a local variable or be deleted by its holders.
    ~WmsRequestImpl() override = default;

    std::string m_url;
    std::string m_request = "Getmap";
    // Sent in this order; WMS draws the first layer at the bottom.
    std::vector<Core::Ptr<WmsLayerImpl>> m_layers;
    std::string m_styles;
    std::string m_crs;
    LonLatBox m_box = LonLatBox::Empty();
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::string m_format = "image/png";
    std::string m_bgcolor = "0xffffff";
    bool m_transparent = true;
    std::string m_exceptions = "XML";
    // Empty means that the parameter is not sent; the same holds for m_elevation.
    std::string m_time;
    std::string m_elevation;
};

} // namespace MapServices::Wms::impl
