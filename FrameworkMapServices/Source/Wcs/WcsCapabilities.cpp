/*
 * Reads WCS XML into records: a capabilities document gives the service's addresses and one layer
 * per coverage, and a coverage description fills in the CRS list of one such layer. Both readers
 * first strip the "wcs:" prefix, so the node paths are written without it. A missing required node
 * ends the reading with an exception. Parse writes its fields as it goes, so after a throw a
 * record passed through Parse directly may be partly filled.
 */
#include <Wcs/WcsCapabilities.h>

#include <Common/ServiceUrl.h>
#include <Core/StringFunctions.h>
#include <Data/Xml/XmlNode.h>
#include <MapServices/Limits.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace MapServices::Wcs::impl {

namespace {

using Data::Xml::XmlNode;

constexpr const char* Function = "MapServices::Wcs::impl::WcsCapabilities::Parse";

[[noreturn]] void ThrowNoNode() { throw std::runtime_error("Cannot access the node"); }

// Takes the first two pieces of the text, so "7.5 51.2 0" gives {7.5, 51.2} and the third number
// is ignored; fewer than two pieces throw.
std::pair<double, double> Position(const XmlNode& node) {
    const std::vector<std::string> pieces = Data::Xml::SplitText(node.Text(), " ");
    if (pieces.size() < 2)
        ThrowNoNode();
    return {Data::Xml::ToDouble(pieces[0]), Data::Xml::ToDouble(pieces[1])};
}

// Prefixed and unprefixed documents read alike.
std::string WithoutWcsPrefix(const std::string& document) {
    // Copies the stretches between the matches, so "<wcs:name>" becomes "<name>". This works on
    // the raw text before any XML parsing, hence on attribute values and element text too. A
    // declaration such as "xmlns:wcs=" stays, as no colon follows its "wcs".
    std::string text;
    text.reserve(document.size());
    for (std::size_t at = 0;;) {
        const std::size_t found = document.find("wcs:", at);
        text.append(document, at, found == std::string::npos ? std::string::npos : found - at);
        if (found == std::string::npos)
            break;
        at = found + 4;
    }
    return text;
}

} // namespace

void ReadCoverageDescription(WcsLayerImpl& coverage, const std::string& document) {
    const Data::Xml::XmlDocument parsed(WithoutWcsPrefix(document), MapServices::Limits::CapabilitiesXml);
    const XmlNode root = parsed.Top().Child("CoverageDescription");
    if (root.IsEmpty())
        throw std::runtime_error("Xml is not a WCS coverage description");
    // Only the first offering whose name equals the coverage's is read. When none matches,
    // SupportedCrs keeps its former content.
    for (const XmlNode& offering : root.Children("CoverageOffering")) {
        if (!offering.Child("name").TextEquals(coverage.Name))
            continue;
        std::vector<std::string> crsList;
        // The three lists are merged, each CRS staying at its first place. "EPSG:4326 EPSG:3857"
        // in the first list and "EPSG:3857" in the second give two entries.
        for (const char* path :
             {"supportedCRSs/requestResponseCRSs", "supportedCRSs/requestCRSs", "supportedCRSs/responseCRSs"})
            for (const XmlNode& element : offering.Children(path))
                for (const std::string& crs : Data::Xml::SplitText(element.Text(), " "))
                    if (!crs.empty() && std::find(crsList.begin(), crsList.end(), crs) == crsList.end())
                        crsList.push_back(crs);
        // Replaces the list instead of adding to it, so a second reading leaves no duplicates and
        // an offering without CRSs empties it.
        coverage.SupportedCrs = std::move(crsList);
        return;
    }
}

} // namespace MapServices::Wcs::impl

namespace MapServices::Wcs {

using Data::Xml::XmlNode;
using impl::Envelope;
using impl::Function;
using impl::Position;
using impl::ThrowNoNode;
using impl::WcsLayerImpl;
using impl::WithoutWcsPrefix;

WcsCapabilities::WcsCapabilities(const std::string& document, const std::string& sourceUrl) {
    Parse(document, sourceUrl);
}

void WcsCapabilities::Parse(const std::string& document, const std::string& sourceUrl) {
    const Data::Xml::XmlDocument parsed(WithoutWcsPrefix(document), MapServices::Limits::CapabilitiesXml);
    XmlNode root = parsed.Top().Child("WCS_Capabilities");
    if (root.IsEmpty())
        throw std::runtime_error("Xml is not valid WCS");
    Version = root.AttributeText("version");
    // An exact text comparison: "1.0" is refused just as "1.1.0" is.
    if (Version != "1.0.0")
        throw std::runtime_error("WCS Version is not supported. Currently only v1.0.0 is supported");

    // The name is required, while a missing label leaves ServiceLabel as it was.
    const XmlNode name = root.Child("Service/name");
    if (name.IsEmpty())
        ThrowNoNode();
    ServiceName = name.Text();
    if (const XmlNode label = root.Child("Service/label"); !label.IsEmpty())
        ServiceLabel = label.Text();

    XmlNode capabilities = root.Child("Capability/Request/GetCapabilities/DCPType/HTTP/Get/OnlineResource", false);
    CapabilitiesAddress = capabilities.AttributeText("xlink:href");
    // Trailing separators go first, so that one character can join the query: "/wcs?" becomes
    // "/wcs" and gets "?SERVICE=wcs...", while "/wcs?map=a&" becomes "/wcs?map=a" and gets
    // "&SERVICE=wcs...".
    CapabilitiesAddress = Core::TrimEnd(CapabilitiesAddress, " ?/&");
    MapServices::impl::CheckServerChosenUrl(CapabilitiesAddress, sourceUrl, Function);
    CapabilitiesUrl = CapabilitiesAddress + (CapabilitiesAddress.find('?') != std::string::npos ? "&" : "?") +
                      "SERVICE=wcs&REQUEST=GetCapabilities&VERSION=1.0.0";

    // 0 stands for GET and 1 for POST, the value WcsFetcher tests for. GET is preferred; POST
    // resources are looked at only when the GET loop left no address. Within a loop the last
    // matching DCPType wins.
    std::int32_t method = 1;
    std::string address;
    const std::vector<XmlNode> types = root.Children("Capability/Request/GetCoverage/DCPType");
    for (const XmlNode& type : types)
        if (XmlNode resource = type.Child("HTTP/Get/OnlineResource"); !resource.IsEmpty()) {
            address = resource.AttributeText("xlink:href");
            method = 0;
        }
    if (address.empty())
        for (const XmlNode& type : types)
            if (XmlNode resource = type.Child("HTTP/Post/OnlineResource"); !resource.IsEmpty()) {
                address = resource.AttributeText("xlink:href");
                method = 1;
            }
    // Unlike above, a trailing "&" is kept: WcsFetcher::GetRequestPath recognises it and puts its
    // parameters right behind it.
    address = Core::TrimEnd(address, " ?/");
    // Without an address the document is still read, and its layers carry an empty one.
    if (!address.empty())
        MapServices::impl::CheckServerChosenUrl(address, sourceUrl, Function);

    for (const XmlNode& brief : root.Children("ContentMetadata/CoverageOfferingBrief")) {
        XmlNode envelopeNode = brief.Child("lonLatEnvelope");
        Envelope envelope;
        envelope.Crs = envelopeNode.AttributeText("srsName");
        const std::vector<XmlNode> positions = brief.Children("lonLatEnvelope/gml:pos");
        const std::vector<XmlNode> times = brief.Children("lonLatEnvelope/gml:timePosition");
        if (positions.size() < 2)
            ThrowNoNode();
        // The first position is taken as the minimum corner and the second as the maximum, x
        // before y; they are not sorted, and further positions are ignored.
        std::tie(envelope.MinX, envelope.MinY) = Position(positions[0]);
        std::tie(envelope.MaxX, envelope.MaxY) = Position(positions[1]);
        // Time positions are optional; without them the layer gets an empty list.
        std::vector<Data::DateTime> timePositions;
        for (const XmlNode& time : times)
            timePositions.push_back(Data::DateTime::FromIso8601(time.Text()));
        std::string description = brief.Child("description").TextOr({});
        std::string label = brief.Child("label").Text();
        std::string coverage = brief.Child("name").Text();
        // The address, capabilities URL and method are the same for each layer of the document.
        // They are resolved before this loop for that reason.
        Coverages.push_back(Core::MakeObject<WcsLayerImpl>(address, CapabilitiesUrl, std::move(coverage),
                                                           std::move(label), std::move(description),
                                                           std::move(envelope), std::move(timePositions), method));
    }
}

} // namespace MapServices::Wcs

namespace MapServices {

// A document that Parse refuses throws here, so the caller does not get a null pointer for it.
std::shared_ptr<const Wcs::WcsCapabilities> ReadWcsCapabilities(const std::string& document,
                                                                const std::string& sourceUrl) {
    return std::make_shared<const Wcs::WcsCapabilities>(document, sourceUrl);
}

// Keeps document order and repeated names, so an index into the result is also an index into
// Coverages.
std::vector<std::string> GetCoverageNames(const Wcs::WcsCapabilities& capabilities) {
    std::vector<std::string> names;
    names.reserve(capabilities.Coverages.size());
    for (const auto& coverage : capabilities.Coverages)
        names.push_back(coverage->Name);
    return names;
}

} // namespace MapServices
