/*
 * Reads a WMTS capabilities document into a record of layers and tile matrix sets. The order
 * matters: the sets are read first, because layers link to them by identifier, then the
 * capabilities address, which is handed to each layer, and the layers last. Corner texts pass
 * through one pair of helpers that put easting first, so the boxes and matrix origins share one
 * axis order. A set with an unusable CRS is skipped with a warning, whereas a link to a set that
 * the document does not define ends the reading with an exception.
 */
#include <Wmts/WmtsCapabilities.h>

#include <Common/CrsAxes.h>
#include <Common/ServiceUrl.h>
#include <Core/LogRecord.h>
#include <Data/Xml/XmlNode.h>
#include <MapServices/Limits.h>

#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace MapServices::Wmts {

namespace {

using Data::Xml::XmlNode;

constexpr const char* Function = "MapServices::Wmts::ParseCapabilities";

// The first two numbers of a corner text; fewer than two is an error.
std::pair<double, double> Corner(const std::string& text) {
    const std::vector<std::string> pieces = Data::Xml::SplitText(text, " ");
    // Numbers after the second are ignored.
    if (pieces.size() < 2)
        throw std::runtime_error("Attribute does not exist");
    return {Data::Xml::ToDouble(pieces[0]), Data::Xml::ToDouble(pieces[1])};
}

// Easting first: corners of a CRS whose first axis is northing are swapped.
std::pair<double, double> EastingFirst(std::pair<double, double> corner, int epsg) {
    // For a code with northing first, "90 -180" becomes (-180, 90). Code 0 means an unknown CRS
    // and keeps the order as written.
    if (epsg > 0 && MapServices::impl::GetEpsgAxes(epsg).NorthFirst)
        return {corner.second, corner.first};
    return corner;
}

// The EPSG code of an EPSG URN or "EPSG:n" text, else 0.
int EpsgOf(const std::string& crs) {
    // "urn:ogc:def:crs:EPSG::3857" and "EPSG:3857" both give 3857, while "CRS:84" gives 0. A code
    // that is no number or lies outside 1 to 999999 also gives 0 instead of failing, since the
    // code only decides the axis order here.
    if (crs.find("EPSG") == std::string::npos)
        return 0;
    try {
        const long long code = Data::Xml::ToInt64(Data::Xml::SplitText(crs, ":").back());
        return code > 0 && code < 1000000 ? static_cast<int>(code) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

std::string GetHref(const std::vector<XmlNode>& operations, const char* name) {
    // The first operation of that name decides; without one the result is empty, which the caller
    // takes as no address to check.
    for (XmlNode operation : operations)
        if (Data::Xml::AttributeEquals(operation.Attribute("name"), name)) {
            XmlNode get = operation.Child("ows:DCP/ows:HTTP/ows:Get", false);
            return get.AttributeText("xlink:href");
        }
    return {};
}

} // namespace

Core::Ptr<impl::WmtsLayerImpl> WmtsCapabilities::FindLayer(const std::string& identifier) const {
    // Exact comparison; CreateWmtsFetcher turns the null result into an error that names the
    // layer.
    for (const auto& layer : Layers)
        if (layer->Identifier == identifier)
            return layer;
    return nullptr;
}

void ParseCapabilities(WmtsCapabilities& capabilities, const std::string& document, const std::string& sourceUrl) {
    capabilities.Document = document;
    // Parsed from the record's own copy, with the size limit for capabilities documents passed
    // along.
    const Data::Xml::XmlDocument parsed(capabilities.Document, MapServices::Limits::CapabilitiesXml);
    const XmlNode root = parsed.Root();
    const XmlNode service = root.Child("ows:ServiceIdentification");
    const XmlNode contents = root.Child("Contents");
    const std::vector<XmlNode> metadata = root.Children("ServiceMetadataURL", false);
    // Refused here only when both parts are absent; a document with just one of them goes on to
    // the service type test.
    if (service.IsEmpty() && contents.IsEmpty())
        throw std::runtime_error("Not WMTS caps!");
    const XmlNode type = service.Child("ows:ServiceType");
    if (!type.TextEquals("OGC WMTS") && !type.TextEquals("WMTS"))
        throw std::runtime_error("Missing <ows:ServiceType>OGC WMTS</ows:ServiceType>!");
    capabilities.Title = service.Child("ows:Title").TextOr({});
    capabilities.Abstract = service.Child("ows:Abstract").TextOr({});

    // Usable sets by identifier, for resolving the layers' links below.
    std::unordered_map<std::string, Core::Ptr<impl::TileMatrixSetImpl>> sets;
    for (const XmlNode& element : contents.Children("TileMatrixSet")) {
        const std::string crs = element.Child("ows:SupportedCRS").Text();
        std::string identifier = element.Child("ows:Identifier").Text();
        std::string abstract = element.Child("ows:Abstract").TextOr({});
        std::string title = element.Child("ows:Title").TextOr({});
        Core::Ptr<impl::TileMatrixSetImpl> set;
        try {
            // The identifier is passed as a copy because the warning in the handler still needs
            // it; title and abstract are not used again and are moved.
            set = impl::TileMatrixSetImpl::Create(std::move(title), std::move(abstract), identifier, crs);
        } catch (const std::exception& e) {
            // A set we cannot use (a CRS that is no EPSG URN) is left out, not the whole document.
            Platform::Logger::Log(Platform::Logger::LevelWarn, Function, "WmtsCapabilities.cpp", __LINE__,
                                  ("Tile matrix set " + identifier + " skipped: " + e.what()).c_str());
            continue;
        }
        for (const XmlNode& matrixElement : element.Children("TileMatrix")) {
            TileMatrix matrix;
            matrix.Identifier = matrixElement.Child("ows:Identifier").Text();
            matrix.ScaleDenominator = matrixElement.Child("ScaleDenominator").Number();
            matrix.TileWidth = matrixElement.Child("TileWidth").Integer();
            matrix.TileHeight = matrixElement.Child("TileHeight").Integer();
            matrix.MatrixWidth = matrixElement.Child("MatrixWidth").Integer();
            matrix.MatrixHeight = matrixElement.Child("MatrixHeight").Integer();
            // The set's own CRS decides the axis order, so the set must exist before its matrices
            // are read.
            const auto [x, y] = EastingFirst(Corner(matrixElement.Child("TopLeftCorner").Text()), set->EpsgCode);
            matrix.TopLeftX = x;
            matrix.TopLeftY = y;
            set->SetTileMatrix(matrix);
        }
        // If two sets share an identifier, links resolve to the later one, while TileMatrixSets
        // lists both.
        sets[set->Identifier] = set;
        capabilities.TileMatrixSets.push_back(set);
    }

    const std::vector<XmlNode> operations = root.Children("ows:OperationsMetadata/ows:Operation");
    // A ServiceMetadataURL takes precedence; only without one is the address built from the
    // GetCapabilities operation. With neither it stays empty. This has to be settled before the
    // layer loop, which passes the address to the layers.
    if (!metadata.empty()) {
        XmlNode first = metadata.front();
        capabilities.CapabilitiesUrl = first.AttributeText("xlink:href");
    } else {
        for (XmlNode operation : operations)
            if (Data::Xml::AttributeEquals(operation.Attribute("name"), "GetCapabilities")) {
                XmlNode get = operation.Child("ows:DCP/ows:HTTP/ows:Get", false);
                capabilities.CapabilitiesUrl =
                    get.AttributeText("xlink:href") + "request=GetCapabilities&version=1.0.0";
                break;
            }
    }

    for (const XmlNode& element : contents.Children("Layer")) {
        std::string identifier = element.Child("ows:Identifier").Text();

        // Optional in WMTS 1.0.0; without it the box stays empty.
        std::array<double, 4> wgs84{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                                    std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
        if (const XmlNode wgs = element.Child("ows:WGS84BoundingBox"); !wgs.IsEmpty()) {
            // The WGS84 box is written longitude first by definition, so its corners are not
            // swapped. The array holds west, south, east, north.
            const auto upper = Corner(wgs.Child("ows:UpperCorner").Text());
            const auto lower = Corner(wgs.Child("ows:LowerCorner").Text());
            wgs84 = {lower.first, lower.second, upper.first, upper.second};
        }

        LayerBoundingBox boundingBox;
        if (XmlNode box = element.Child("ows:BoundingBox"); !box.IsEmpty()) {
            const std::string lowerText = box.Child("ows:LowerCorner").Text();
            const std::string upperText = box.Child("ows:UpperCorner").Text();
            boundingBox.Crs = box.AttributeText("crs");
            // The box names its own CRS, which may differ from that of the linked sets, so the
            // axis order is looked up separately. An unrecognised CRS gives 0 and leaves the
            // corners as written.
            const int epsg = EpsgOf(boundingBox.Crs);
            const auto lower = EastingFirst(Corner(lowerText), epsg);
            const auto upper = EastingFirst(Corner(upperText), epsg);
            boundingBox.Box.Extend({lower.first, lower.second});
            boundingBox.Box.Extend({upper.first, upper.second});
        }

        std::vector<ResourceUrl> resources;
        for (XmlNode resource : element.Children("ResourceURL")) {
            ResourceUrl read{resource.AttributeText("format"), resource.AttributeText("resourceType"),
                             resource.AttributeText("template")};
            // Checked before it is stored, as the tile requests are later built from this
            // template.
            MapServices::impl::CheckServerChosenUrl(read.Template, sourceUrl, Function);
            resources.push_back(std::move(read));
        }
        // Without resource templates the layer is served through key-value requests, so one
        // template is made for each format from the GetTile address. The names in braces are left
        // unencoded, because WmtsFetcherImpl::GetTileUrl searches for exactly these texts.
        if (element.Child("ResourceURL").IsEmpty()) {
            const std::string href = GetHref(operations, "GetTile");
            if (!href.empty())
                MapServices::impl::CheckServerChosenUrl(href, sourceUrl, Function);
            for (const XmlNode& format : element.Children("Format")) {
                const std::string text = format.Text();
                // The identifier and format come from the server: encoded, so they stay one value each.
                resources.push_back(ResourceUrl{
                    text, "tile",
                    href + "REQUEST=GetTile&LAYER=" + MapServices::impl::EncodeQueryValue(identifier, false) +
                        "&FORMAT=" + MapServices::impl::EncodeQueryValue(text, false) +
                        "&TILEMATRIXSET={TileMatrixSet}&TILEMATRIX={TileMatrix}&TILEROW={TileRow}&TILECOL={TileCol}"});
            }
        }

        std::vector<Style> styles;
        for (const XmlNode& styleElement : element.Children("Style")) {
            Style style;
            style.Title = styleElement.Child("ows:Title").TextOr({});
            style.Identifier = styleElement.Child("ows:Identifier").Text();
            XmlNode legend = styleElement.Child("LegendURL");
            // A style without a legend address keeps an empty LegendUrl.
            if (legend.Attribute("xlink:href") != nullptr)
                style.LegendUrl = legend.AttributeText("xlink:href");
            XmlNode copy = styleElement;
            const Data::Xml::XmlAttribute* isDefault = copy.Attribute("isDefault");
            // A missing isDefault counts as false.
            style.IsDefault = isDefault != nullptr && Data::Xml::AttributeToBool(isDefault);
            styles.push_back(std::move(style));
        }

        std::vector<Core::Ptr<impl::TileMatrixSetImpl>> linked;
        for (const XmlNode& link : element.Children("TileMatrixSetLink/TileMatrixSet")) {
            const auto found = sets.find(link.Text());
            if (found != sets.end()) {
                linked.push_back(found->second);
                continue;
            }
            // The link matched no usable set, for one of two reasons. If the document does define
            // the set, it was skipped above for its CRS, and the layer simply goes without it; if
            // not, the document contradicts itself and reading stops.
            const bool defined = [&] {
                for (const XmlNode& set : contents.Children("TileMatrixSet"))
                    if (set.Child("ows:Identifier").TextEquals(link.Text()))
                        return true;
                return false;
            }();
            if (!defined)
                throw std::out_of_range("invalid unordered_map<K, T> key");
            // Defined but skipped above: not linked.
        }

        std::string title = element.Child("ows:Title").TextOr({});
        // The linked sets are shared by pointer, so layers that link to the same set use one
        // object.
        capabilities.Layers.push_back(
            Core::MakeObject<impl::WmtsLayerImpl>(capabilities.CapabilitiesUrl, std::move(title), std::move(identifier),
                                                  wgs84, std::move(boundingBox), resources, styles, linked));
    }
}

} // namespace MapServices::Wmts

namespace MapServices {

std::shared_ptr<const Wmts::WmtsCapabilities> ReadWmtsCapabilities(const std::string& document,
                                                                   const std::string& sourceUrl) {
    // If parsing throws, the partly filled record is dropped here and the caller never sees it.
    auto capabilities = std::make_shared<Wmts::WmtsCapabilities>();
    Wmts::ParseCapabilities(*capabilities, document, sourceUrl);
    return capabilities;
}

} // namespace MapServices
