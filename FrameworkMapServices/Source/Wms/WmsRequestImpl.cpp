/*
 * Turns the parameters of one map request into two texts: the GetMap query that is sent and the
 * text that is hashed. The constructor takes the selected time and elevation as plain values; both
 * texts are then built from the members on each call, and nothing is cached. The query is encoded
 * and rounded for the server, while the hash text keeps raw names and exact box numbers.
 */
#include <Data/TextForms.h>
#include <Wms/WmsRequestImpl.h>

#include <Common/ServiceUrl.h>
#include <Core/Fnv.h>
#include <Core/TypeName.h>

#include <charconv>
#include <stdexcept>

namespace MapServices::Wms::impl {

namespace {

const WmsLayerImpl& Checked(const Core::Ptr<WmsLayerImpl>& layer) {
    // A null layer passes the constructor and is reported here, when a text or the hash is built.
    if (!layer)
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<WmsLayerImpl>());
    return *layer;
}

} // namespace

WmsRequestImpl::WmsRequestImpl(std::string url, std::vector<Core::Ptr<WmsLayerImpl>> layers, const Style& style,
                               std::string crs, const LonLatBox& box, std::int32_t width, std::int32_t height,
                               std::optional<Dimension> time, std::optional<Dimension> elevation)
    : m_url(std::move(url)), m_layers(std::move(layers)), m_styles(style.Name), m_crs(std::move(crs)), m_box(box),
      m_width(width), m_height(height) {
    // The value is fixed now, so selecting another time later does not alter this request. No
    // dimension leaves the text empty, which leaves TIME out.
    if (time)
        m_time = time->CurrentValue();
    if (elevation)
        m_elevation = elevation->CurrentValue();
}

std::string WmsRequestImpl::BuildRequestText() const {
    std::string text = m_url;
    // The service address may carry its own query: "/wms" gets "?", "/wms?" gets nothing,
    // "/wms?map=a" gets "&".
    const std::size_t question = m_url.rfind('?');
    if (question == std::string::npos)
        text += '?';
    else if (question + 1 != m_url.size())
        text += '&';
    text += "SERVICE=WMS&VERSION=1.3.0&REQUEST=" + m_request;
    text += "&LAYERS=";
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        if (i > 0)
            text += ',';
        text += MapServices::impl::EncodeQueryValue(Checked(m_layers[i]).Name, false);
    }
    text += "&STYLES=" + MapServices::impl::EncodeQueryValue(m_styles, true);
    text += "&CRS=" + m_crs;
    // x comes before y, which is the axis order of CRS:84 and EPSG:3857. WMS 1.3.0 follows the
    // axis order of the CRS, so one that puts northing first would need the pairs swapped.
    text += "&BBOX=" + ::Data::FixedText(m_box.min.x, 6) + "," + ::Data::FixedText(m_box.min.y, 6) + "," +
            ::Data::FixedText(m_box.max.x, 6) + "," + ::Data::FixedText(m_box.max.y, 6);
    text += "&WIDTH=" + std::to_string(m_width) + "&HEIGHT=" + std::to_string(m_height);
    text += "&FORMAT=" + m_format;
    if (m_bgcolor != "0xFFFFFF")
        text += "&BGCOLOR=" + m_bgcolor;
    if (m_transparent)
        text += "&TRANSPARENT=true";
    text += "&EXCEPTIONS=" + m_exceptions;
    if (!m_time.empty())
        text += "&TIME=" + MapServices::impl::EncodeQueryValue(m_time, true);
    if (!m_elevation.empty())
        text += "&ELEVATION=" + MapServices::impl::EncodeQueryValue(m_elevation, true);
    return text;
}

std::string WmsRequestImpl::BuildHashText() const {
    std::string text = m_url + m_request;
    for (const Core::Ptr<WmsLayerImpl>& layer : m_layers)
        text += Checked(layer).Name;
    text += m_styles + m_crs + m_format + m_bgcolor + (m_transparent ? "1" : "0") + m_exceptions;
    text += std::to_string(m_width) + std::to_string(m_height);
    // Separated, so that different boxes never give one text.
    text += ::Data::ShortestText(m_box.min.x) + "," + ::Data::ShortestText(m_box.min.y) + "," +
            ::Data::ShortestText(m_box.max.x) + "," + ::Data::ShortestText(m_box.max.y);
    // The tag keeps a time and an elevation with the same value from giving the same text.
    if (!m_time.empty())
        text += "&TIME=" + m_time;
    if (!m_elevation.empty())
        text += "&ELEVATION=" + m_elevation;
    return text;
}

std::uint64_t WmsRequestImpl::GetHash() const { return Core::Fnv1a64(BuildHashText()); }

} // namespace MapServices::Wms::impl
