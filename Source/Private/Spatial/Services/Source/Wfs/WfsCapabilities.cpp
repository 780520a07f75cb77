#include <ZR/Spatial/Shape/Services/Wfs/WfsCapabilities.h>

#include <Platform/Logger.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <rapidxml/rapidxml.hpp>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>

namespace ZR::Spatial::Shape::Services::Wfs {

namespace {

using Element = rapidxml::xml_node<char>;

constexpr const char* ParseFunction = "ZR::Spatial::Shape::Services::Wfs::WfsCapabilities::ParseWfsCapabilitiesXml";
constexpr const char* SourceFile = "Private/Spatial/Shape/Services/Wfs/WfsCapabilities";

char Lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string text) {
    for (char& c : text)
        c = Lower(c);
    return text;
}

// The element's name for matching: a "wfs:" prefix of the name itself is dropped, so
// WFS elements match with or without it; other prefixes stay.
std::string_view MatchName(const Element* element) {
    std::string_view name(element->name(), element->name_size());
    if (name.starts_with("wfs:"))
        name.remove_prefix(4);
    return name;
}

bool NameEquals(std::string_view actual, std::string_view wanted, bool exact) {
    if (actual.size() != wanted.size())
        return false;
    if (exact)
        return actual == wanted;
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (Lower(actual[i]) != Lower(wanted[i]))
            return false;
    return true;
}

std::vector<std::string_view> Steps(std::string_view path) {
    std::vector<std::string_view> steps;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        steps.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return steps;
}

Element* FirstChild(const Element* element, std::string_view name, bool exact) {
    for (Element* child = element->first_node(); child != nullptr; child = child->next_sibling())
        if (child->type() == rapidxml::node_element && (name == "*" || NameEquals(MatchName(child), name, exact)))
            return child;
    return nullptr;
}

Element* Child(Element* element, std::string_view path, bool exact = false) {
    for (std::string_view step : Steps(path)) {
        if (element == nullptr)
            return nullptr;
        element = FirstChild(element, step, exact);
    }
    return element;
}

std::vector<Element*> Children(Element* element, std::string_view path, bool exact = false) {
    std::vector<Element*> current;
    if (element != nullptr)
        current.push_back(element);
    for (std::string_view step : Steps(path)) {
        std::vector<Element*> next;
        for (Element* parent : current)
            for (Element* child = parent->first_node(); child != nullptr; child = child->next_sibling())
                if (child->type() == rapidxml::node_element &&
                    (step == "*" || NameEquals(MatchName(child), step, exact)))
                    next.push_back(child);
        current = std::move(next);
    }
    return current;
}

const char* AttributeOrNull(Element* element, const char* name) {
    if (element == nullptr)
        return nullptr;
    rapidxml::xml_attribute<char>* attribute = element->first_attribute(name, 0, true);
    return attribute != nullptr ? attribute->value() : nullptr;
}

std::string RequiredAttribute(Element* element, const char* name) {
    const char* value = AttributeOrNull(element, name);
    if (value == nullptr)
        throw std::runtime_error("Attribute does not exist");
    return value;
}

std::string Text(Element* element) {
    return element != nullptr ? std::string(element->value(), element->value_size()) : "";
}

std::string RequiredText(Element* element) {
    if (element == nullptr)
        throw std::runtime_error("Attribute does not exist");
    return Text(element);
}

std::size_t SkipPast(std::string_view text, std::size_t from, std::string_view end) {
    const std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

// The parser recurses per element level, so size and nesting are checked before it runs.
void CheckLimits(std::string_view text) {
    if (text.size() > WfsCapabilities::MaximumBytes)
        throw std::length_error("The capabilities document exceeds " + std::to_string(WfsCapabilities::MaximumBytes) +
                                " bytes");
    std::size_t depth = 0;
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            i = SkipPast(text, i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = SkipPast(text, i + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            i = SkipPast(text, i + 2, "?>");
        } else if (rest.starts_with("<!")) {
            std::size_t j = i + 2;
            int brackets = 0;
            for (; j < text.size() && !(text[j] == '>' && brackets == 0); ++j) {
                if (text[j] == '[')
                    ++brackets;
                else if (text[j] == ']' && brackets > 0)
                    --brackets;
            }
            i = j + 1;
        } else if (rest.starts_with("</")) {
            if (depth > 0)
                --depth;
            i = SkipPast(text, i + 2, ">");
        } else {
            std::size_t j = i + 1;
            char quote = 0;
            for (; j < text.size(); ++j) {
                const char c = text[j];
                if (quote != 0) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            const bool selfClosing = j < text.size() && j > i + 1 && text[j - 1] == '/';
            if (!selfClosing && ++depth > WfsCapabilities::MaximumDepth)
                throw std::length_error("The capabilities document nests deeper than " +
                                        std::to_string(WfsCapabilities::MaximumDepth) + " levels");
            i = j + 1;
        }
    }
}

// std::stoi with the messages callers know.
std::int32_t ReadCode(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin)
        throw std::invalid_argument("invalid stoi argument");
    if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        throw std::out_of_range("stoi argument out of range");
    return static_cast<std::int32_t>(value);
}

std::pair<double, double> ReadCorner(const std::string& text) {
    const std::size_t space = text.find(' ');
    if (space == std::string::npos)
        throw std::runtime_error("Can't read bounding box coordinates!");
    return {std::strtod(text.c_str(), nullptr), std::strtod(text.c_str() + space + 1, nullptr)};
}

WfsLayer ReadFeatureType(Element* type, const WfsCapabilities& capabilities) {
    WfsLayer layer;
    const std::string name = RequiredText(Child(type, "Name"));
    if (const std::size_t colon = name.find(':'); colon != std::string::npos) {
        layer.NamespacePrefix = name.substr(0, colon);
        layer.Name = name.substr(colon + 1);
    } else {
        layer.Name = name;
    }
    for (Element* keyword : Children(type, "ows:Keywords/ows:Keyword"))
        if (std::string text = Text(keyword); !text.empty())
            layer.Keywords.push_back(std::move(text));
    layer.Title = RequiredText(Child(type, "Title"));
    // WFS 2.0 names it DefaultCRS, WFS 1.1 DefaultSRS.
    Element* defaultCrs = Child(type, "DefaultCRS");
    if (defaultCrs == nullptr)
        defaultCrs = Child(type, "DefaultSRS");
    layer.Crs = CrsFromWfsName(defaultCrs != nullptr ? Text(defaultCrs) : "urn:ogc:def:crs:OGC::CRS84");
    if (Child(type, "NoCRS") != nullptr || Child(type, "NoSRS") != nullptr)
        layer.Crs = nullptr;
    // The WGS 84 box is optional; without it the box stays all zero.
    if (Element* box = Child(type, "ows:WGS84BoundingBox"); box != nullptr) {
        const auto upper = ReadCorner(RequiredText(Child(box, "ows:UpperCorner")));
        const auto lower = ReadCorner(RequiredText(Child(box, "ows:LowerCorner")));
        layer.BoundingBox = {lower.first, lower.second, upper.first, upper.second};
    }
    layer.CapabilitiesUrl = capabilities.CapabilitiesUrl;
    layer.ServiceUrl = capabilities.ServiceUrl;
    return layer;
}

} // namespace

std::string WfsLayer::Key() const {
    std::string key = NamespacePrefix + ":" + Name;
    const std::size_t first = key.find_first_not_of(':');
    return first == std::string::npos ? std::string() : key.substr(first);
}

std::int32_t EpsgCodeFromWfsName(const std::string& text) {
    if (text == "urn:ogc:def:crs:OGC::CRS84")
        return 4326;
    if (text.starts_with("urn:ogc:def:crs")) {
        // urn:ogc:def:crs:<authority>:<version, often empty>:<code>
        std::vector<std::string> fields;
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t end = text.find(':', start);
            if (end == std::string::npos)
                end = text.size();
            fields.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        if (fields.size() != 7 || fields[3] != "crs")
            throw std::runtime_error("Unsupported urn! Following format is requested: urn:ogc:def:crs:EPSG::3912");
        if (fields[4] == "OGC" && fields[6] == "CRS84")
            return 4326;
        if (fields[4] != "EPSG")
            throw std::runtime_error("Only EPSG is supported");
        return ReadCode(fields[6]);
    }
    if (text.find("/EPSG") != std::string::npos)
        return ReadCode(text.substr(text.rfind('/') + 1));
    throw std::runtime_error("Crs format not recognized!");
}

Core::Ptr<ZR::Interfaces::ICrs> CrsFromWfsName(const std::string& text) {
    return CrsFromEpsgCode(EpsgCodeFromWfsName(text));
}

WfsCapabilities::WfsCapabilities(std::string_view text) {
    CheckLimits(text);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    auto document = std::make_unique<rapidxml::xml_document<char>>();
    try {
        document->parse<rapidxml::parse_default>(buffer.data());
    } catch (const rapidxml::parse_error&) {
        throw std::runtime_error("Couldn't parse XML data");
    }
    Element* root = document->first_node();
    while (root != nullptr && root->type() != rapidxml::node_element)
        root = root->next_sibling();
    if (root == nullptr)
        throw std::runtime_error("Cannot access the node");
    if (MatchName(root) != "WFS_Capabilities")
        throw std::runtime_error("XML data not correct!");

    Version = RequiredAttribute(root, "version");

    Element* metadata = Child(root, "ows:OperationsMetadata", true);
    Element* getCapabilities = nullptr;
    if (metadata != nullptr)
        for (Element* child = metadata->first_node(); child != nullptr && getCapabilities == nullptr;
             child = child->next_sibling())
            if (child->type() == rapidxml::node_element) {
                const char* name = AttributeOrNull(child, "name");
                if (name != nullptr && std::string_view(name) == "GetCapabilities")
                    getCapabilities = child;
            }
    if (getCapabilities == nullptr)
        throw std::runtime_error("No element was found that matches given predicate.");
    ServiceUrl = RequiredAttribute(Child(getCapabilities, "ows:DCP/ows:HTTP/ows:Get", true), "xlink:href");
    // The request keys follow the service address after "?" or "&" as it needs.
    std::string joiner;
    if (ServiceUrl.find('?') == std::string::npos)
        joiner = "?";
    else if (!ServiceUrl.ends_with("?") && !ServiceUrl.ends_with("&"))
        joiner = "&";
    CapabilitiesUrl = ServiceUrl + joiner + "request=GetCapabilities&version=" + Version;

    Title = RequiredText(Child(root, "ows:ServiceIdentification/ows:Title"));
    Abstract = Text(Child(root, "ows:ServiceIdentification/ows:Abstract"));
    Fees = Text(Child(root, "ows:ServiceIdentification/ows:Fees"));
    AccessConstraints = Text(Child(root, "ows:ServiceIdentification/ows:AccessConstraints"));
    ServiceTypeVersion = RequiredText(Child(root, "ows:ServiceIdentification/ows:ServiceTypeVersion"));

    for (Element* operation : Children(root, "ows:OperationsMetadata/ows:Operation")) {
        const std::string name = RequiredAttribute(operation, "name");
        if (const char* href = AttributeOrNull(Child(operation, "ows:DCP/ows:HTTP/ows:Get"), "xlink:href");
            href != nullptr && *href != '\0')
            OperationUrls[name] = href;
        const std::string operationKey = LowerText(name);
        for (Element* parameter : Children(operation, "ows:Parameter")) {
            const char* parameterName = AttributeOrNull(parameter, "name");
            if (parameterName == nullptr) {
                Platform::Logger::LogRecord(Platform::Logger::LevelError, ParseFunction, SourceFile, 101,
                                            "WFS Error! Operation '%s' does not contain attribute 'name' which is "
                                            "required by the OGC WFS standard!",
                                            name.c_str());
                continue;
            }
            const std::string parameterKey = LowerText(parameterName);
            OperationParameters[operationKey].push_back(parameterKey);
            std::vector<std::string>& values = ParameterValues[operationKey][parameterKey];
            for (Element* value : Children(parameter, "ows:AllowedValues/ows:Value"))
                values.push_back(Text(value));
        }
    }

    std::unordered_map<std::string, std::size_t> seen;
    for (Element* type : Children(root, "FeatureTypeList/FeatureType")) {
        WfsLayer layer = ReadFeatureType(type, *this);
        if (seen.emplace(layer.Key(), Layers.size()).second)
            Layers.push_back(std::move(layer));
    }
}

std::vector<WfsLayer> GetLayersFromWfsCapabilities(const char* document, std::uint64_t xmlSize) {
    if (document == nullptr)
        throw std::runtime_error("Pointer of char must not be null!");
    if (xmlSize == 0)
        throw std::runtime_error("xmlSize cannot be 0");
    if (xmlSize > WfsCapabilities::MaximumBytes)
        throw std::length_error("The capabilities document exceeds " + std::to_string(WfsCapabilities::MaximumBytes) +
                                " bytes");
    WfsCapabilities capabilities(std::string_view(document, static_cast<std::size_t>(xmlSize)));
    return std::move(capabilities.Layers);
}

} // namespace ZR::Spatial::Shape::Services::Wfs
