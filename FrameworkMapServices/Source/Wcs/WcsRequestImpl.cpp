/*
 * Holds the values of one coverage request and writes them out in three forms: a key-value query,
 * an XML body for POST, and a text that is hashed. A GET request takes everything from the query,
 * while a POST query has only the service, version and request keys and leaves the rest to the
 * body. The forms read the same members, so a new request parameter has to be added to the query,
 * to the body and to the hash text. The factory at the end returns the object by its interface.
 */
#include <Data/TextForms.h>
#include <Wcs/WcsRequestImpl.h>

#include <Common/ServiceUrl.h>
#include <Core/Fnv.h>
#include <Core/StringFunctions.h>

#include <charconv>
#include <cstdio>

namespace MapServices::Wcs::impl {

namespace {

// The search goes on behind the inserted value, so a value that contains its own placeholder is
// not replaced again without end. With "a${X}b" and the value "12", the match at 1 moves the
// position to 3, the "b". The placeholder must not be empty, since an empty one would match at
// every position.
void ReplaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
    std::size_t position = 0;
    while ((position = text.find(placeholder, position)) != std::string::npos) {
        text.replace(position, placeholder.size(), value);
        position += value.size();
    }
}

constexpr const char* BodyTemplate = R"(
		<?xml version="1.0" encoding="UTF-8"?><GetCoverage version="1.0.0" service="WCS"
			xmlns="http://www.opengis.net/wcs"
			xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
			xmlns:ows="http://www.opengis.net/ows/1.1"
			xmlns:gml="http://www.opengis.net/gml"
			xmlns:ogc="http://www.opengis.net/ogc"
			xsi:schemaLocation="http://www.opengis.net/wcs http://schemas.opengis.net/wcs/1.0.0/getCoverage.xsd">
		  <sourceCoverage>${NAME}</sourceCoverage>
		  <domainSubset>
			<spatialSubset>
			  <gml:Envelope srsName="${SRS_NAME}">
				<gml:pos>${BB_MIN_X} ${BB_MIN_Y}</gml:pos>
				<gml:pos>${BB_MAX_X} ${BB_MAX_Y}</gml:pos>
			  </gml:Envelope>
			  <gml:Grid dimension="2">
				<gml:limits>
				  <gml:GridEnvelope>
					<gml:low>0 0</gml:low>
					<gml:high>${WIDTH} ${HEIGHT}</gml:high>
				  </gml:GridEnvelope>
				</gml:limits>
				<gml:axisName>E</gml:axisName>
				<gml:axisName>N</gml:axisName>
			  </gml:Grid>
			</spatialSubset>${TEMPORALSUBSET}
		  </domainSubset>
		  <output>
			<crs>${SRS_NAME}</crs>
			<format>${FORMAT}</format>
		  </output>
		</GetCoverage>
		)";

} // namespace

WcsRequestImpl::WcsRequestImpl(std::string version, std::string coverage, std::string crs, const LonLatBox& box,
                               std::int32_t width, std::int32_t height, const std::optional<Data::DateTime>& time)
    : m_version(std::move(version)), m_crs(std::move(crs)), m_coverage(std::move(coverage)), m_box(box), m_width(width),
      m_height(height) {
    // A missing time and an empty one both leave m_time unset, so the writers below test only
    // m_time.
    if (time && !time->IsEmpty())
        m_time = time->Clone();
}

std::string WcsRequestImpl::TimeText() const { return m_time ? m_time->ToIso8601() : std::string(); }

std::string WcsRequestImpl::ToKeyValueQuery(bool post) const {
    // These three keys come first in both kinds of request; for POST they are the whole query.
    std::string text = "?SERVICE=" + m_service + "&VERSION=" + m_version + "&REQUEST=" + m_request;
    if (post)
        return text;
    using MapServices::impl::EncodeQueryValue;
    text += "&FORMAT=" + m_format + "&COVERAGE=" + EncodeQueryValue(m_coverage, false) +
            "&CRS=" + EncodeQueryValue(m_crs, false) + "&BBOX=" + ::Data::FixedText(m_box.min.x, 6) + "," +
            ::Data::FixedText(m_box.min.y, 6) + "," + ::Data::FixedText(m_box.max.x, 6) + "," +
            ::Data::FixedText(m_box.max.y, 6) + "&WIDTH=" + std::to_string(m_width) +
            "&HEIGHT=" + std::to_string(m_height);
    // Without a time the key is left out altogether rather than sent with an empty value.
    if (m_time)
        text += "&TIME=" + TimeText();
    return text;
}

std::string WcsRequestImpl::ToXmlBody() const {
    std::string body = BodyTemplate;
    // The braces belong to the placeholder, so replacing ${NAME} does not touch ${SRS_NAME}.
    ReplaceAll(body, "${NAME}", ::Data::EscapeXml(m_coverage));
    // Occurs twice in the template, as the CRS of the envelope and as the CRS of the output, so
    // the coverage is asked for in the CRS of its box.
    ReplaceAll(body, "${SRS_NAME}", ::Data::EscapeXml(m_crs));
    ReplaceAll(body, "${BB_MIN_X}", ::Data::FixedText(m_box.min.x, 6));
    ReplaceAll(body, "${BB_MIN_Y}", ::Data::FixedText(m_box.min.y, 6));
    ReplaceAll(body, "${BB_MAX_X}", ::Data::FixedText(m_box.max.x, 6));
    ReplaceAll(body, "${BB_MAX_Y}", ::Data::FixedText(m_box.max.y, 6));
    ReplaceAll(body, "${WIDTH}", std::to_string(m_width));
    ReplaceAll(body, "${HEIGHT}", std::to_string(m_height));
    ReplaceAll(body, "${FORMAT}", ::Data::EscapeXml(m_format));
    std::string temporal;
    if (m_time) {
        temporal = "\n\t\t\t<temporalSubset>\n\t\t\t  <gml:timePosition>\n\t\t\t\t${DATETIME}\n\t\t\t  "
                   "</gml:timePosition>\n\t\t\t</temporalSubset>\n\t\t\n\t\t";
        // The time goes into the fragment first, then the finished fragment goes into the body.
        // With no time the fragment is empty and the body has no temporalSubset element.
        ReplaceAll(temporal, "${DATETIME}", TimeText());
    }
    ReplaceAll(body, "${TEMPORALSUBSET}", temporal);
    // The template starts with a line break and tabs, but an XML declaration is allowed only at
    // the very start of a document.
    return Core::Trim(body);
}

std::string WcsRequestImpl::BuildHashText() const {
    std::string text = m_service + m_version + m_request + m_coverage + m_crs + m_format + std::to_string(m_width) +
                       std::to_string(m_height);
    // Separated and exact, so that different boxes never give one text.
    text += ::Data::ShortestText(m_box.min.x) + "," + ::Data::ShortestText(m_box.min.y) + "," +
            ::Data::ShortestText(m_box.max.x) + "," + ::Data::ShortestText(m_box.max.y);
    if (m_time) {
        // The time to the nanosecond, with the fraction's trailing zeros left out.
        const auto& t = *m_time;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "&TIME=%04d-%02d-%02dT%02d:%02d:%02d", t->GetYear(), t->GetMonth(),
                      t->GetDay(), t->GetHour(), t->GetMinute(), t->GetSecond());
        text += buffer;
        // 250000000 nanoseconds are written as ".250000000" and cut to ".25". Zero is left out
        // beforehand, because cutting its zeros would leave a lone dot.
        if (const int nanoseconds = t->GetNanosecond(); nanoseconds != 0) {
            std::snprintf(buffer, sizeof buffer, ".%09d", nanoseconds);
            std::string fraction = buffer;
            fraction.erase(fraction.find_last_not_of('0') + 1);
            text += fraction;
        }
        text += "Z";
    }
    return text;
}

std::uint64_t WcsRequestImpl::GetHash() const { return Core::Fnv1a64(BuildHashText()); }

} // namespace MapServices::Wcs::impl

namespace MapServices {

Core::Ptr<Interfaces::IWcsRequest> CreateWcsRequest(std::string version, std::string coverage, std::string crs,
                                                    const LonLatBox& box, std::int32_t width, std::int32_t height,
                                                    const std::optional<Data::DateTime>& time) {
    return Core::MakeObject<Wcs::impl::WcsRequestImpl>(std::move(version), std::move(coverage), std::move(crs), box,
                                                       width, height, time);
}

} // namespace MapServices
