/*
 * Declares a request whose values are set once by the constructor and afterwards only read,
 * through getters, the two text writers and the hash. A change of CRS therefore yields a new
 * object and leaves this one as it was.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <Data/DateTime.h>
#include <MapServices/IWcsFetcher.h>

#include <cstdint>
#include <optional>
#include <string>

namespace MapServices::Wcs::impl {

// One GetCoverage request (GeoTIFF), fixed at construction.
class WcsRequestImpl final : public Core::impl::ObjectImpl<Interfaces::IWcsRequest> {
public:
    WcsRequestImpl(std::string version, std::string coverage, std::string crs, const LonLatBox& box, std::int32_t width,
                   std::int32_t height, const std::optional<Data::DateTime>& time);

    const LonLatBox& GetBoundingBox() const override { return m_box; }
    std::uint64_t GetHash() const override;

    // "?SERVICE=WCS&VERSION=...&REQUEST=GetCoverage", then for GET the coverage's parameters
    // (server-given values percent-encoded).
    std::string ToKeyValueQuery(bool post) const;
    // The POST body; values are XML-escaped.
    std::string ToXmlBody() const;
    std::string BuildHashText() const;

    const std::string& GetCoverage() const noexcept override { return m_coverage; }
    const std::string& GetCrs() const noexcept override { return m_crs; }
    // The box is carried over number for number and is not reprojected, so the new CRS name has to
    // fit the same coordinates and axis order.
    Core::Ptr<Interfaces::IWcsRequest> WithCrs(std::string crs) const override {
        return Core::MakeObject<WcsRequestImpl>(m_version, m_coverage, std::move(crs), m_box, m_width, m_height,
                                                m_time);
    }

private:
    ~WcsRequestImpl() override = default;

    std::string TimeText() const;

    // Service, request and format have no constructor parameter and are the same in all instances.
    std::string m_service = "WCS";
    std::string m_version;
    std::string m_request = "GetCoverage";
    std::string m_crs;
    std::string m_coverage;
    LonLatBox m_box = LonLatBox::Empty();
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::string m_format = "image/tiff";
    // Unset when the request was made with no time or an empty one.
    std::optional<Data::DateTime> m_time;
};

} // namespace MapServices::Wcs::impl
