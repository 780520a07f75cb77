/*
 * Parses a WMS capabilities document into a flat record of service data and leaf layers. The
 * constructor stores the document text and ParseCapabilities fills the other fields: first the
 * service part, then the top layer, then a walk over the layer tree. On the way down each group
 * merges its CRSs, styles and dimensions with those it inherited, and a leaf becomes a layer
 * object holding the merged lists. The small readers before it each turn one kind of element into
 * values.
 */
#include <Wms/WmsCapabilities.h>

#include <Common/ServiceUrl.h>
#include <Data/Xml/XmlNode.h>
#include <MapServices/Limits.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace MapServices::Wms {

namespace {

using Data::Xml::XmlNode;

// What a layer hands down to its children (WMS 1.3.0: CRS and Style are added to,
// a Dimension of the same name is replaced).
struct Inherited {
    // The order of the lists counts, above all for styles: the fetcher draws a layer in its first
    // one.
    std::vector<std::string> CrsList;
    std::vector<Style> Styles;
    std::vector<Dimension> Dimensions;
};

std::vector<std::string> Texts(const XmlNode& node, const char* path) {
    std::vector<std::string> texts;
    for (const XmlNode& child : node.Children(path))
        texts.push_back(child.Text());
    return texts;
}

// Gives only the layer's own CRS entries; inherited ones are added in Merge.
std::vector<std::string> ReadCrsList(const XmlNode& layer) {
    if (layer.IsEmpty())
        return {};
    return Texts(layer, "CRS");
}

// The attributes are taken as written, minx as x and miny as y, with no axis swap for any CRS.
std::vector<LayerBoundingBox> ReadBoundingBoxes(const XmlNode& layer) {
    std::vector<LayerBoundingBox> boxes;
    for (XmlNode box : layer.Children("BoundingBox")) {
        LayerBoundingBox read;
        read.Crs = box.AttributeText("CRS");
        const std::string minY = box.AttributeText("miny");
        const std::string minX = box.AttributeText("minx");
        const std::string maxY = box.AttributeText("maxy");
        const std::string maxX = box.AttributeText("maxx");
        read.Box.Extend({Data::Xml::ToDouble(minX), Data::Xml::ToDouble(minY)});
        read.Box.Extend({Data::Xml::ToDouble(maxX), Data::Xml::ToDouble(maxY)});
        boxes.push_back(std::move(read));
    }
    return boxes;
}

// The fallback stands in only when the whole element is absent; it does not fill in single missing
// bounds.
LonLatBox ReadGeographicBox(const XmlNode& layer, const LonLatBox& fallback) {
    const XmlNode geographic = layer.Child("EX_GeographicBoundingBox");
    if (geographic.IsEmpty())
        return fallback;
    LonLatBox box = LonLatBox::Empty();
    const double west = geographic.Child("westBoundLongitude").Number();
    const double south = geographic.Child("southBoundLatitude").Number();
    box.Extend({west, south});
    const double east = geographic.Child("eastBoundLongitude").Number();
    const double north = geographic.Child("northBoundLatitude").Number();
    box.Extend({east, north});
    return box;
}

// A legend may come without a size, which is then given as 0 instead of converting an absent
// attribute.
std::int32_t LegendSize(XmlNode& legend, const char* name) {
    if (legend.Attribute(name) == nullptr)
        return 0;
    return static_cast<std::int32_t>(Data::Xml::ToInt64(legend.AttributeText(name)));
}

std::vector<Style> ReadStyles(const XmlNode& layer) {
    std::vector<Style> styles;
    for (const XmlNode& element : layer.Children("Style")) {
        Style style;
        style.Name = element.Child("Name").Text();
        // Title and abstract may be absent and are then empty.
        style.Title = element.Child("Title").TextOr({});
        style.Abstract = element.Child("Abstract").TextOr({});
        XmlNode legend = element.Child("LegendURL");
        // A style without a legend keeps the default legend fields.
        if (!legend.IsEmpty()) {
            style.LegendWidth = LegendSize(legend, "width");
            style.LegendHeight = LegendSize(legend, "height");
            style.LegendFormat = legend.Child("Format").Text();
            XmlNode resource = legend.Child("OnlineResource");
            style.LegendLinkType = resource.AttributeText("xlink:type");
            style.LegendUrl = resource.AttributeText("xlink:href");
        }
        styles.push_back(std::move(style));
    }
    return styles;
}

std::vector<Dimension> ReadDimensions(const XmlNode& layer) {
    std::vector<Dimension> dimensions;
    for (XmlNode element : layer.Children("Dimension")) {
        Dimension dimension;
        const std::string text = element.Text();
        // A slash without a comma means one range: "2020-01-01/2020-12-31/P1D" gives Interval 1
        // and the three parts start, end and step. Any comma makes it a list, so "a/b/P1D,c" gives
        // Interval 0 and two values, the first of which is still a whole range text.
        const bool interval = text.find('/') != std::string::npos && text.find(',') == std::string::npos;
        dimension.Interval = interval ? 1 : 0;
        dimension.Values = Data::Xml::SplitText(text, interval ? "/" : ",");
        dimension.Units = element.AttributeText("units");
        // "default" is optional in WMS 1.3.0.
        if (element.Attribute("default") != nullptr)
            dimension.DefaultValue = element.AttributeText("default");
        dimension.Name = element.AttributeText("name");
        dimensions.push_back(std::move(dimension));
    }
    return dimensions;
}

// A layer's own entries first, then what it inherits and does not redefine.
Inherited Merge(const Inherited& parent, std::vector<std::string> crsList, std::vector<Style> styles,
                std::vector<Dimension> dimensions) {
    // Own entries stay in front, so a layer's own first style remains its first. Own styles "grey,
    // blue" with inherited "default, grey" give "grey, blue, default", where "grey" is the layer's
    // own definition. CRS names, style names and dimension names are compared exactly, including
    // case.
    Inherited merged{std::move(crsList), std::move(styles), std::move(dimensions)};
    for (const std::string& crs : parent.CrsList)
        if (std::find(merged.CrsList.begin(), merged.CrsList.end(), crs) == merged.CrsList.end())
            merged.CrsList.push_back(crs);
    for (const Style& style : parent.Styles)
        if (std::none_of(merged.Styles.begin(), merged.Styles.end(),
                         [&](const Style& own) { return own.Name == style.Name; }))
            merged.Styles.push_back(style);
    for (const Dimension& dimension : parent.Dimensions)
        if (std::none_of(merged.Dimensions.begin(), merged.Dimensions.end(),
                         [&](const Dimension& own) { return own.Name == dimension.Name; }))
            merged.Dimensions.push_back(dimension);
    return merged;
}

// A missing layer element adds nothing and passes the parent's lists on unchanged.
Inherited ReadInheritable(const XmlNode& layer, const Inherited& parent) {
    if (layer.IsEmpty())
        return parent;
    std::vector<Style> styles = ReadStyles(layer);
    std::vector<Dimension> dimensions = ReadDimensions(layer);
    std::vector<std::string> crsList = ReadCrsList(layer);
    return Merge(parent, std::move(crsList), std::move(styles), std::move(dimensions));
}

} // namespace

// The document has to be stored before the call, since ParseCapabilities reads it from the record.
// An exception thrown there leaves the constructor, so no half-filled record reaches a caller.
WmsCapabilities::WmsCapabilities(const std::string& document, const std::string& sourceUrl) : Document(document) {
    ParseCapabilities(*this, sourceUrl);
}

// The name is compared with case. Layers holds the leaves in reverse document order, so of two
// leaves with the same name the later one in the document is found.
Core::Ptr<impl::WmsLayerImpl> WmsCapabilities::FindLayer(const std::string& name) const {
    for (const Core::Ptr<impl::WmsLayerImpl>& layer : Layers)
        if (layer && layer->Name == name)
            return layer;
    return nullptr;
}

void ParseCapabilities(WmsCapabilities& capabilities, const std::string& sourceUrl) {
    const Data::Xml::XmlDocument document(capabilities.Document, MapServices::Limits::CapabilitiesXml);
    XmlNode root = document.Root();
    if (root.IsEmpty())
        throw std::runtime_error("Cannot access the node");
    // This is the root name of WMS 1.3.0; a 1.1.1 document has WMT_MS_Capabilities and is refused
    // here.
    if (root.Name() != "WMS_Capabilities")
        throw std::runtime_error("Error wrong file");
    capabilities.Version = root.AttributeText("version");

    const XmlNode service = root.Child("Service");
    capabilities.Name = service.Child("Name").Text();
    capabilities.Title = service.Child("Title").TextOr({});
    capabilities.Abstract = service.Child("Abstract").TextOr({});

    const XmlNode capability = root.Child("Capability");
    XmlNode resource = capability.Child("Request/GetCapabilities/DCPType/HTTP/Get/OnlineResource");
    capabilities.ServiceUrl = resource.AttributeText("xlink:href");
    // Runs before the address is used for anything else, as every layer made below gets a copy of
    // it.
    MapServices::impl::CheckServerChosenUrl(capabilities.ServiceUrl, sourceUrl, "MapServices::Wms::ParseCapabilities");
    // Joined without a separator, so the address has to end in "?" or "&", as WMS asks of a URL
    // prefix: "wms?" becomes "wms?request=GetCapabilities&version=1.3.0".
    capabilities.GetCapabilitiesUrl =
        capabilities.ServiceUrl + "request=GetCapabilities&version=" + capabilities.Version;
    capabilities.MapFormats = Texts(capability, "Request/GetMap/Format");
    capabilities.FeatureInfoFormats = Texts(capability, "Request/GetFeatureInfo/Format");
    capabilities.ExceptionFormats = Texts(capability, "Exception/Format");

    const XmlNode top = capability.Child("Layer");
    capabilities.LayerTitle = top.Child("Title").TextOr({});
    capabilities.LayerAbstract = top.Child("Abstract").TextOr({});
    capabilities.CrsList = ReadCrsList(top);
    capabilities.BoundingBoxes = ReadBoundingBoxes(top);
    // Has to be set before the walk, because a leaf without a geographic box of its own falls back
    // to this one.
    capabilities.GeographicBox = ReadGeographicBox(top, LonLatBox::Empty());

    // Depth first with a stack: within a parent the leaves come out in reverse order.
    std::vector<std::pair<XmlNode, Inherited>> stack;
    stack.emplace_back(top, Inherited{});
    while (!stack.empty()) {
        // The entry is moved out before pop_back destroys it; a reference to it would dangle once
        // children are pushed.
        auto [element, parent] = std::move(stack.back());
        stack.pop_back();
        const std::vector<XmlNode> children = element.IsEmpty() ? std::vector<XmlNode>() : element.Children("Layer");
        // A layer with children only hands down its lists. It gets no entry in Layers, even if it
        // has a name.
        if (!children.empty()) {
            // Merged once for the group and copied for each child, so siblings cannot affect one
            // another.
            const Inherited handed = ReadInheritable(element, parent);
            for (const XmlNode& child : children)
                stack.emplace_back(child, handed);
            continue;
        }
        Inherited own = ReadInheritable(element, parent);
        std::vector<LayerBoundingBox> boxes = ReadBoundingBoxes(element);
        const LonLatBox geographic = ReadGeographicBox(element, capabilities.GeographicBox);
        std::string abstract = element.Child("Abstract").TextOr({});
        std::string title = element.Child("Title").TextOr({});
        std::string name = element.Child("Name").Text();
        capabilities.Layers.push_back(Core::Ptr<impl::WmsLayerImpl>::Adopt(
            new impl::WmsLayerImpl(capabilities.ServiceUrl, capabilities.GetCapabilitiesUrl, std::move(name),
                                   std::move(title), std::move(abstract), geographic, std::move(boxes),
                                   std::move(own.CrsList), std::move(own.Styles), std::move(own.Dimensions))));
    }
}

} // namespace MapServices::Wms

namespace MapServices {

// The record is shared as const, so holders cannot change its fields; parse errors pass through to
// the caller as exceptions.
std::shared_ptr<const Wms::WmsCapabilities> ReadWmsCapabilities(const std::string& document,
                                                                const std::string& sourceUrl) {
    return std::make_shared<const Wms::WmsCapabilities>(document, sourceUrl);
}

} // namespace MapServices
