/*
 * Reads a WFS 1.1 or 2.0 capabilities document into service texts, operation addresses, parameter
 * values and a list of layers. The WfsCapabilities constructor does the whole parse in a fixed
 * order: root and version, the service address, the descriptive texts, the operations, and last
 * the feature types, which copy the addresses found before. CRS names are turned into EPSG codes
 * on the way. A document that breaks a required rule ends the parse with an exception, so no
 * partly filled object is left. GetLayersFromWfsCapabilities wraps this for callers that hold a
 * raw buffer and need only the layers.
 */
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Services/Wfs/WfsCapabilities.h>

#include <Core/StringFunctions.h>
#include <Platform/Logger.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <Data/Xml/XmlNode.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

namespace ZR::Spatial::Shape::Services::Wfs {

namespace {

using ::Data::Xml::NameRule;
using ::Data::Xml::XmlNode;

constexpr const char* ParseFunction = "ZR::Spatial::Shape::Services::Wfs::WfsCapabilities::ParseWfsCapabilitiesXml";
constexpr const char* SourceFile = "Private/Spatial/Shape/Services/Wfs/WfsCapabilities";

// WFS elements match with or without a "wfs:" prefix of their own name (other prefixes
// stay); names compare without regard to letter case unless the lookup is exact.
constexpr NameRule Loose{false, "wfs:"};
// Here letter case matters, but the "wfs:" prefix is still optional.
constexpr NameRule Exact{true, "wfs:"};

// The first attribute of that name ("Attribute does not exist" when it or the element is missing).
std::string RequiredAttribute(const XmlNode& element, std::string_view name) {
    // An attribute that is present but empty passes; only a missing one throws.
    std::optional<std::string> value = element.FirstAttributeText(name);
    if (!value)
        throw std::runtime_error("Attribute does not exist");
    return std::move(*value);
}

// std::stoi with the messages callers know.
std::int32_t ReadCode(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would look like a new
    // one.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // Nothing was read, as with "" or "abc". Text after the digits is ignored, so "3912x" gives
    // 3912.
    if (end == begin)
        throw std::invalid_argument("invalid stoi argument");
    // long has 64 bits on some platforms, where a value beyond 32 bits raises no ERANGE; the
    // explicit limits catch it there.
    if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        throw std::out_of_range("stoi argument out of range");
    return static_cast<std::int32_t>(value);
}

std::pair<double, double> ReadCorner(const std::string& text) {
    const std::size_t space = text.find(' ');
    if (space == std::string::npos)
        throw std::runtime_error("Can't read bounding box coordinates!");
    // "-180 -90" gives the pair -180 and -90. strtod skips further spaces, returns 0 for text that
    // is not a number, and a third coordinate is ignored.
    return {std::strtod(text.c_str(), nullptr), std::strtod(text.c_str() + space + 1, nullptr)};
}

WfsLayer ReadFeatureType(const XmlNode& type, const WfsCapabilities& capabilities) {
    WfsLayer layer;
    const std::string name = type.Child("Name", Loose).Text();
    // Splits at the first colon: "topp:states" gives the prefix "topp" and the name "states", and
    // "a:b:c" gives "a" and "b:c". Without a colon the prefix stays empty.
    if (const std::size_t colon = name.find(':'); colon != std::string::npos) {
        layer.NamespacePrefix = name.substr(0, colon);
        layer.Name = name.substr(colon + 1);
    } else {
        layer.Name = name;
    }
    for (const XmlNode& keyword : type.Children("ows:Keywords/ows:Keyword", Loose))
        if (std::string text = keyword.TextOr({}); !text.empty())
            layer.Keywords.push_back(std::move(text));
    layer.Title = type.Child("Title", Loose).Text();
    // WFS 2.0 names it DefaultCRS, WFS 1.1 DefaultSRS.
    XmlNode defaultCrs = type.Child("DefaultCRS", Loose);
    if (defaultCrs.IsEmpty())
        defaultCrs = type.Child("DefaultSRS", Loose);
    // A layer that names no CRS falls back to CRS84, which maps to 4326. An unsupported name
    // throws and ends the parse of the whole document, not just of this layer.
    layer.Crs = CrsFromWfsName(defaultCrs.TextOr("urn:ogc:def:crs:OGC::CRS84"));
    // An explicit statement that the layer has no CRS overrides the value just set, including the
    // fallback, so this must come after it.
    if (!type.Child("NoCRS", Loose).IsEmpty() || !type.Child("NoSRS", Loose).IsEmpty())
        layer.Crs = nullptr;
    // The WGS 84 box is optional; without it the box stays all zero.
    if (const XmlNode box = type.Child("ows:WGS84BoundingBox", Loose); !box.IsEmpty()) {
        const auto upper = ReadCorner(box.Child("ows:UpperCorner", Loose).Text());
        const auto lower = ReadCorner(box.Child("ows:LowerCorner", Loose).Text());
        // Stored as lower corner, then upper corner, although the upper one is read first.
        layer.BoundingBox = {lower.first, lower.second, upper.first, upper.second};
    }
    // Both addresses must already be set in capabilities, which is why the constructor reads
    // feature types last.
    layer.CapabilitiesUrl = capabilities.CapabilitiesUrl;
    layer.ServiceUrl = capabilities.ServiceUrl;
    return layer;
}

// The shared reader's document, refused with this reader's texts.
std::unique_ptr<::Data::Xml::XmlDocument> ReadDocument(std::string_view text) {
    try {
        return std::make_unique<::Data::Xml::XmlDocument>(text, MapServices::Limits::CapabilitiesXml);
    } catch (const ::Data::Xml::XmlParseError&) {
        throw std::runtime_error("Couldn't parse XML data");
    } catch (const ::Data::Xml::XmlLimitError& e) {
        // The limit cases throw std::length_error, which is not a std::runtime_error, so callers
        // can tell an oversized document from a malformed one. Any kind other than bytes and
        // memory is reported as nesting depth.
        if (e.Which == ::Data::Xml::XmlLimitError::Kind::Bytes)
            throw std::length_error("The capabilities document exceeds " + std::to_string(e.Limit) + " bytes");
        if (e.Which == ::Data::Xml::XmlLimitError::Kind::Memory)
            throw std::length_error("The capabilities document would take more than " + std::to_string(e.Limit) +
                                    " bytes of memory");
        throw std::length_error("The capabilities document nests deeper than " + std::to_string(e.Limit) + " levels");
    }
}

} // namespace

std::string WfsLayer::Key() const {
    // Leading colons are stripped, so a layer without a prefix gives "states" rather than
    // ":states", and one with neither prefix nor name gives an empty key.
    std::string key = NamespacePrefix + ":" + Name;
    const std::size_t first = key.find_first_not_of(':');
    return first == std::string::npos ? std::string() : key.substr(first);
}

std::int32_t EpsgCodeFromWfsName(const std::string& text) {
    // The common short answer, and the text ReadFeatureType passes when no CRS is named.
    if (text == "urn:ogc:def:crs:OGC::CRS84")
        return 4326;
    if (text.starts_with("urn:ogc:def:crs")) {
        // urn:ogc:def:crs:<authority>:<version, often empty>:<code>
        std::vector<std::string> fields;
        // The bound is inclusive so that a trailing colon still yields a last, empty field.
        // "urn:ogc:def:crs:EPSG::3912" splits into seven fields: the authority is field 4, the
        // empty version field 5 and the code field 6.
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t end = text.find(':', start);
            if (end == std::string::npos)
                end = text.size();
            fields.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        // The prefix test above also lets through a longer fourth field, such as "crsx", so that
        // field is compared whole here.
        if (fields.size() != 7 || fields[3] != "crs")
            throw std::runtime_error("Unsupported urn! Following format is requested: urn:ogc:def:crs:EPSG::3912");
        // The version is not looked at, so "urn:ogc:def:crs:OGC:1.3:CRS84" gives 4326 too.
        if (fields[4] == "OGC" && fields[6] == "CRS84")
            return 4326;
        if (fields[4] != "EPSG")
            throw std::runtime_error("Only EPSG is supported");
        return ReadCode(fields[6]);
    }
    // Takes the number after the last slash, so a path ending in "/EPSG/0/4326" gives 4326. The
    // short form "EPSG:4326" has no slash and is refused below.
    if (text.find("/EPSG") != std::string::npos)
        return ReadCode(text.substr(text.rfind('/') + 1));
    throw std::runtime_error("Crs format not recognized!");
}

Core::Ptr<ZR::Interfaces::ICrs> CrsFromWfsName(const std::string& text) {
    return ZR::Spatial::Projection::CrsFromEpsg(EpsgCodeFromWfsName(text));
}

WfsCapabilities::WfsCapabilities(std::string_view text) {
    const std::unique_ptr<::Data::Xml::XmlDocument> document = ReadDocument(text);
    const XmlNode root = document->Top().Child("*");
    if (root.IsEmpty())
        throw std::runtime_error("Cannot access the node");
    // The first element must be the capabilities root, with or without the "wfs:" prefix.
    if (document->Top().Child("WFS_Capabilities", Exact).GetElement() != root.GetElement())
        throw std::runtime_error("XML data not correct!");

    // Read before the operations, because the error for a missing GetCapabilities and
    // CapabilitiesUrl both use it.
    Version = RequiredAttribute(root, "version");

    XmlNode getCapabilities;
    for (const XmlNode& child : root.Child("ows:OperationsMetadata", Exact).Children("*"))
        if (child.FirstAttributeText("name") == "GetCapabilities") {
            getCapabilities = child;
            break;
        }
    if (getCapabilities.IsEmpty()) {
        // WFS 1.0.0 describes its operations without OWS elements.
        if (!Version.starts_with("1.1") && !Version.starts_with("2."))
            throw std::runtime_error("WFS capabilities of an unsupported version: " + Version +
                                     " (WFS 1.1 and 2.0 are read)");
        throw std::runtime_error("No element was found that matches given predicate.");
    }
    ServiceUrl = RequiredAttribute(getCapabilities.Child("ows:DCP/ows:HTTP/ows:Get", Exact), "xlink:href");
    // The request keys follow the service address after "?" or "&" as it needs.
    std::string joiner;
    // ".../wfs" gets "?", ".../wfs?map=a" gets "&", and an address that already ends in either
    // gets nothing.
    if (ServiceUrl.find('?') == std::string::npos)
        joiner = "?";
    else if (!ServiceUrl.ends_with("?") && !ServiceUrl.ends_with("&"))
        joiner = "&";
    CapabilitiesUrl = ServiceUrl + joiner + "request=GetCapabilities&version=" + Version;

    Title = root.Child("ows:ServiceIdentification/ows:Title", Loose).Text();
    Abstract = root.Child("ows:ServiceIdentification/ows:Abstract", Loose).TextOr({});
    Fees = root.Child("ows:ServiceIdentification/ows:Fees", Loose).TextOr({});
    AccessConstraints = root.Child("ows:ServiceIdentification/ows:AccessConstraints", Loose).TextOr({});
    ServiceTypeVersion = root.Child("ows:ServiceIdentification/ows:ServiceTypeVersion", Loose).Text();

    for (const XmlNode& operation : root.Children("ows:OperationsMetadata/ows:Operation", Loose)) {
        // An operation without a name ends the parse, while a parameter without one is only logged
        // and skipped further down.
        const std::string name = RequiredAttribute(operation, "name");
        if (std::optional<std::string> href =
                operation.Child("ows:DCP/ows:HTTP/ows:Get", Loose).FirstAttributeText("xlink:href");
            href && !href->empty())
            OperationUrls[name] = std::move(*href);
        const std::string operationKey = Core::ToLower(name);
        for (const XmlNode& parameter : operation.Children("ows:Parameter", Loose)) {
            const std::optional<std::string> parameterName = parameter.FirstAttributeText("name");
            if (!parameterName) {
                Platform::Logger::LogRecord(Platform::Logger::LevelError, ParseFunction, SourceFile, 101,
                                            "WFS Error! Operation '%s' does not contain attribute 'name' which is "
                                            "required by the OGC WFS standard!",
                                            name.c_str());
                continue;
            }
            const std::string parameterKey = Core::ToLower(*parameterName);
            OperationParameters[operationKey].push_back(parameterKey);
            // Creates the entry even when no allowed values follow, so a known parameter has an
            // empty list. A parameter that is repeated adds its values to the same list.
            std::vector<std::string>& values = ParameterValues[operationKey][parameterKey];
            for (const XmlNode& value : parameter.Children("ows:AllowedValues/ows:Value", Loose))
                values.push_back(value.TextOr({}));
        }
    }

    std::unordered_map<std::string, std::size_t> seen;
    for (const XmlNode& type : root.Children("FeatureTypeList/FeatureType", Loose)) {
        WfsLayer layer = ReadFeatureType(type, *this);
        // emplace fails for a key already seen, so the first of several feature types with the
        // same prefix and name is kept, in document order.
        if (seen.emplace(layer.Key(), Layers.size()).second)
            Layers.push_back(std::move(layer));
    }
}

std::vector<WfsLayer> GetLayersFromWfsCapabilities(const char* document, std::uint64_t xmlSize) {
    if (document == nullptr)
        throw std::runtime_error("Pointer of char must not be null!");
    if (xmlSize == 0)
        throw std::runtime_error("xmlSize cannot be 0");
    // Tested before the cast, so a size too large for size_t cannot be cut down to a small one.
    // The buffer needs no terminating zero, because its length is passed along.
    if (xmlSize > WfsCapabilities::MaximumBytes)
        throw std::length_error("The capabilities document exceeds " + std::to_string(WfsCapabilities::MaximumBytes) +
                                " bytes");
    WfsCapabilities capabilities(std::string_view(document, static_cast<std::size_t>(xmlSize)));
    // The object is local and about to be destroyed, so its layers are moved out instead of
    // copied.
    return std::move(capabilities.Layers);
}

} // namespace ZR::Spatial::Shape::Services::Wfs
