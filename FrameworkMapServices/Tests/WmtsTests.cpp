/*
 * Checks how a WMTS capabilities document becomes layers and tile matrix sets, and how a fetcher
 * turns one of those layers into tile URLs, bounds, ranges, cache keys and bytes. Parsing cases
 * feed a sample file or XML pieced together by small helpers through Parse, while LayerOver builds
 * a layer directly for the URL and key cases. The current style, format and matrix set live in the
 * layer, which its fetchers share, so changing the layer changes what they answer. The WmtsFetch
 * cases run against local servers and compare the results with the served files, curl and GDAL.
 */
#include <Core/Fnv.h>
#include <MapServices/IWmtsFetcher.h>
#include <Pixmill/Interfaces.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Wmts/WmtsCapabilities.h>
#include <Wmts/WmtsFetcherImpl.h>

#include "FetchTestSupport.h"
#include <ZrTesting/MapTileServer.h>
#include <ZrTesting/WmsTestServer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using MapServices::LonLatBox;
using MapServices::TileRange;
using MapServices::Wmts::TileMatrix;
using MapServices::Wmts::WmtsCapabilities;
using MapServices::Wmts::impl::TileMatrixSetImpl;
using MapServices::Wmts::impl::WmtsFetcherImpl;
using MapServices::Wmts::impl::WmtsLayerImpl;
namespace detail = MapServicesTests::detail;

// Gives the sample document with its two placeholders replaced by server addresses, so the same
// file serves the parsing cases and the live servers.
std::string Sample(const std::string& base = "http://n:1", const std::string& kvp = "http://k:2") {
    std::string text = detail::ReadWholeFile(ZrTesting::CaseFolder("MapServices") / "wmts-capabilities.xml");
    // The search goes on behind the inserted text, so a replacement that itself contains the
    // placeholder cannot make the loop endless.
    for (auto [from, to] : {std::pair<std::string, std::string>{"@BASE@", base}, {"@KVP@", kvp}})
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

// The source is the address the document came from. It matters for the check of the templates: an
// https source rules out http templates. Left empty, no such comparison is asked for.
WmtsCapabilities Parse(const std::string& document, const std::string& source = {}) {
    WmtsCapabilities capabilities;
    MapServices::Wmts::ParseCapabilities(capabilities, document, source);
    return capabilities;
}

// The service type is inserted exactly as given, so a case can test a trailing space or lower
// case. The ows prefix is never declared, so these documents need a parser that accepts it
// undeclared.
std::string Minimal(const std::string& type, const std::string& contents) {
    return "<Capabilities><ows:ServiceIdentification><ows:Title>t</ows:Title><ows:ServiceType>" + type +
           "</ows:ServiceType></ows:ServiceIdentification>" + contents + "</Capabilities>";
}

std::string SetXml(const std::string& identifier, const std::string& crs, const std::string& matrices) {
    return "<TileMatrixSet><ows:Identifier>" + identifier + "</ows:Identifier><ows:SupportedCRS>" + crs +
           "</ows:SupportedCRS>" + matrices + "</TileMatrixSet>";
}

// The tile size is the part that matters to the choice of a default set: 256 is preferred, and
// callers pass 512 to keep a set from being picked for its size. std::to_string writes 1000 as
// 1000.000000, which must parse as well.
std::string MatrixXml(const std::string& identifier, double scale, int tile = 256) {
    return "<TileMatrix><ows:Identifier>" + identifier + "</ows:Identifier><ScaleDenominator>" + std::to_string(scale) +
           "</ScaleDenominator><TopLeftCorner>0 0</TopLeftCorner><TileWidth>" + std::to_string(tile) +
           "</TileWidth><TileHeight>" + std::to_string(tile) +
           "</TileHeight><MatrixWidth>1</MatrixWidth><MatrixHeight>1</MatrixHeight></TileMatrix>";
}

// Each layer made here has the identifier L, so a document with several of them must be checked by
// index, not through FindLayer.
std::string LayerXml(const std::string& body) {
    return "<Layer><ows:Identifier>L</ows:Identifier><Format>image/png</Format>" + body + "</Layer>";
}

TEST(WmtsCapabilities, ServiceSetsAndLayers) {
    const WmtsCapabilities capabilities = Parse(Sample());
    EXPECT_EQ(capabilities.Title, "Test tiles");
    EXPECT_EQ(capabilities.Abstract, "Tiles for the fetcher tests");
    EXPECT_EQ(capabilities.CapabilitiesUrl,
              "http://n:1/wmts/WMTSCapabilities.xml?request=GetCapabilities&version=1.0.0");

    // The CRS84 URN is no EPSG URN: that set is left out, the rest of the document stays.
    ASSERT_EQ(capabilities.TileMatrixSets.size(), 2u);
    // The sets keep the order of the document, which the checks by index rely on.
    const auto& google = capabilities.TileMatrixSets[0];
    EXPECT_EQ(google->Identifier, "GoogleMapsCompatible");
    EXPECT_EQ(google->EpsgCode, 3857);
    const std::vector<TileMatrix> matrices = google->GetTileMatrices();
    ASSERT_EQ(matrices.size(), 5u);
    EXPECT_EQ(matrices[0].Identifier, "0");
    EXPECT_EQ(matrices[4].Identifier, "4");
    // Each zoom doubles the tiles per side, so zoom 4 has 2^4 = 16 columns.
    EXPECT_EQ(matrices[4].MatrixWidth, 16);
    // Half the length of the equator in Web Mercator metres: the origin is the top left corner of
    // the square world, hence negative x and positive y.
    EXPECT_DOUBLE_EQ(matrices[0].TopLeftX, -20037508.3427892);
    EXPECT_DOUBLE_EQ(matrices[0].TopLeftY, 20037508.3427892);
    // EPSG:4326 lists latitude first: the corner "90  -180" is x -180, y 90.
    const auto& geographic = capabilities.TileMatrixSets[1];
    EXPECT_EQ(geographic->EpsgCode, 4326);
    EXPECT_EQ(geographic->Title, "Geographic");
    EXPECT_DOUBLE_EQ(geographic->GetTileMatrices()[0].TopLeftX, -180);
    EXPECT_DOUBLE_EQ(geographic->GetTileMatrices()[0].TopLeftY, 90);

    ASSERT_EQ(capabilities.Layers.size(), 3u);
    const auto rest = capabilities.FindLayer("rest");
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->Title, "Rest tiles");
    EXPECT_EQ(rest->CapabilitiesUrl, capabilities.CapabilitiesUrl);
    // West, south, east, north: WGS84BoundingBox lists longitude first, so nothing is swapped
    // here, unlike the EPSG:4326 box below.
    EXPECT_EQ(rest->Wgs84Box, (std::array<double, 4>{45, 41, 90, 66.5}));
    EXPECT_EQ(rest->BoundingBox.Crs, "urn:ogc:def:crs:EPSG::4326");
    EXPECT_EQ(rest->BoundingBox.Box, (LonLatBox{{45, 41}, {90, 66.5}})); // swapped to easting first
    EXPECT_EQ(rest->CurrentStyle, "default");
    EXPECT_EQ(rest->GetCurrentStyle().LegendUrl, "http://n:1/legend.png");
    EXPECT_EQ(rest->GetStyles().size(), 2u);
    EXPECT_EQ(rest->CurrentTileMatrixSet, "GoogleMapsCompatible");
    EXPECT_EQ(rest->GetTileMatrixSets().size(), 1u);
    EXPECT_EQ(rest->CurrentTileFormat, "image/png");
    EXPECT_EQ(rest->GetCurrentTileResource().Template, "http://n:1/{TileMatrix}/{TileCol}/{TileRow}.png");

    const auto kvp = capabilities.FindLayer("kvp");
    ASSERT_TRUE(kvp);
    EXPECT_EQ(kvp->CurrentStyle, "first"); // isDefault="1" is no default: the first style
    EXPECT_EQ(kvp->CurrentTileFormat, "image/png");
    ASSERT_EQ(kvp->TileResources.size(), 2u);
    // Layer and format are already filled in when the document is read; set, matrix, row and
    // column stay placeholders until a tile is asked for. The resources are keyed by format, so
    // each format has its own template.
    EXPECT_EQ(kvp->TileResources.at("image/jpeg").Template,
              "http://k:2/wmts?REQUEST=GetTile&LAYER=kvp&FORMAT=image/jpeg&TILEMATRIXSET={TileMatrixSet}"
              "&TILEMATRIX={TileMatrix}&TILEROW={TileRow}&TILECOL={TileCol}");
    EXPECT_EQ(kvp->CurrentTileMatrixSet, "WorldCRS84"); // the first with 256-pixel tiles

    const auto onlyGeographic = capabilities.FindLayer("geographic");
    ASSERT_TRUE(onlyGeographic);
    EXPECT_EQ(onlyGeographic->Wgs84Box[0], std::numeric_limits<double>::max()); // no WGS84BoundingBox
    // A layer without a box gets the empty box, not a box of zeros, which would be a real point on
    // the map.
    EXPECT_EQ(onlyGeographic->BoundingBox.Box, LonLatBox::Empty());
    EXPECT_EQ(onlyGeographic->CurrentTileFormat, "image/jpeg");
    EXPECT_EQ(onlyGeographic->GetResourceUrls().size(), 1u);
    // Feature info resources are kept apart from the tile resources and have a current format of
    // their own.
    EXPECT_EQ(onlyGeographic->FeatureInfoResources.size(), 1u);
    EXPECT_EQ(onlyGeographic->CurrentFeatureInfoFormat, "text/html");
}

TEST(WmtsCapabilities, DocumentsAndTheirErrors) {
    struct Case {
        std::string document;
        std::string error; // empty: parses
    };
    const std::string google = SetXml("G", "urn:ogc:def:crs:EPSG::3857", MatrixXml("0", 1000));
    // The checks run in order. An element without children is rejected as no WMTS document at all;
    // one with only Contents gets further and fails on the service type. That type must be exactly
    // WMTS or OGC WMTS. A set whose CRS has no usable code is skipped, but a broken matrix, a
    // short corner or a link to an unknown set fails the whole document.
    const std::vector<Case> cases = {
        {"<Capabilities/>", "Not WMTS caps!"},
        {Minimal("WMTS", "<Contents/>"), ""},
        {Minimal("OGC WMTS", ""), ""},
        {Minimal("WMTS ", "<Contents/>"), "Missing <ows:ServiceType>OGC WMTS</ows:ServiceType>!"},
        {Minimal("ogc wmts", "<Contents/>"), "Missing <ows:ServiceType>OGC WMTS</ows:ServiceType>!"},
        {"<Capabilities><Contents/></Capabilities>", "Missing <ows:ServiceType>OGC WMTS</ows:ServiceType>!"},
        {Minimal("WMTS", "<Contents>" + SetXml("S", "urn:ogc:def:crs:EPSG::", "") + "</Contents>"),
         ""}, // a set that cannot be used is left out
        {Minimal("WMTS", "<Contents>" +
                             SetXml("S", "urn:ogc:def:crs:EPSG::3857",
                                    "<TileMatrix><ows:Identifier>0</ows:Identifier><ScaleDenominator>1"
                                    "</ScaleDenominator><TopLeftCorner>0 0</TopLeftCorner></TileMatrix>") +
                             "</Contents>"),
         "Attribute does not exist"},
        {Minimal("WMTS", "<Contents>" +
                             SetXml("S", "urn:ogc:def:crs:EPSG::3857",
                                    "<TileMatrix><ows:Identifier>0</ows:Identifier><ScaleDenominator>x"
                                    "</ScaleDenominator></TileMatrix>") +
                             "</Contents>"),
         "invalid stod argument"},
        {Minimal("WMTS", "<Contents>" +
                             LayerXml("<TileMatrixSetLink><TileMatrixSet>nowhere</TileMatrixSet>"
                                      "</TileMatrixSetLink>") +
                             google + "</Contents>"),
         "invalid unordered_map<K, T> key"},
        {Minimal("WMTS", "<Contents>" +
                             LayerXml("<TileMatrixSetLink><TileMatrixSet>G</TileMatrixSet>"
                                      "</TileMatrixSetLink>") +
                             google + "</Contents>"),
         ""}, // a layer before the sets it links
        {Minimal("WMTS", "<Contents>" +
                             LayerXml("<ows:WGS84BoundingBox><ows:LowerCorner>1</ows:LowerCorner>"
                                      "<ows:UpperCorner>2 3</ows:UpperCorner></ows:WGS84BoundingBox>") +
                             "</Contents>"),
         "Attribute does not exist"},
        {"<Capabilities", "expected >"},
    };
    for (const Case& c : cases) {
        // One try block covers both outcomes: a document that parses although an error is expected
        // fails on the non-empty text, and one that throws although none is expected fails on the
        // empty text. Messages are compared whole, so their wording counts.
        try {
            const WmtsCapabilities capabilities = Parse(c.document);
            EXPECT_EQ(c.error, "") << c.document;
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.error) << c.document;
        }
    }
    try {
        // Asked for directly, an unusable CRS throws, while a document that contains such a set is
        // still parsed without it. ADD_FAILURE marks the case as failed if Create returns.
        TileMatrixSetImpl::Create("", "", "S", "EPSG:4326");
        ADD_FAILURE() << "created";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported format! Following format is supported: urn:ogc:def:crs:EPSG::4326");
    }
    try {
        TileMatrixSetImpl::Create("", "", "S", "urn:ogc:def:crs:EPSG::");
        ADD_FAILURE() << "created";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid stoi argument");
    }
    // The URN may name a version between the authority and the code: of EPSG:6.3:3857 only the
    // last part, 3857, is the code.
    EXPECT_EQ(TileMatrixSetImpl::Create("", "", "S", "urn:ogc:def:crs:EPSG:6.3:3857")->EpsgCode, 3857);
}

TEST(WmtsCapabilities, SelectionsAndCapabilitiesUrl) {
    // Four sets with the same CRS and scale, differing only in name and tile size, so that a
    // choice between them can rest on nothing else but these and their order.
    const std::string sets = SetXml("first", "urn:ogc:def:crs:EPSG::3857", MatrixXml("0", 1000, 512)) +
                             SetXml("web3857", "urn:ogc:def:crs:EPSG::3857", MatrixXml("0", 1000, 512)) +
                             SetXml("small", "urn:ogc:def:crs:EPSG::3857", MatrixXml("0", 1000)) +
                             SetXml("other", "urn:ogc:def:crs:EPSG::3857", MatrixXml("0", 1000, 512));
    const auto link = [](const char* name) {
        return std::string("<TileMatrixSetLink><TileMatrixSet>") + name + "</TileMatrixSet></TileMatrixSetLink>";
    };
    // The sets follow the layers that link them, and the operation's address follows the contents,
    // so neither can be resolved in a single pass from top to bottom that needs them beforehand.
    const WmtsCapabilities capabilities =
        Parse("<Capabilities><ows:ServiceIdentification><ows:ServiceType>WMTS</ows:ServiceType>"
              "</ows:ServiceIdentification><ServiceMetadataURL xlink:href='http://m/caps.xml'/><Contents>" +
              LayerXml(link("first") + link("web3857") +
                       "<Style><ows:Identifier>a</ows:Identifier></Style><Style isDefault='true'><ows:Identifier>b"
                       "</ows:Identifier></Style>") +
              LayerXml(link("first") + link("small")) + LayerXml(link("first") + link("other")) + sets +
              "</Contents><ows:OperationsMetadata><ows:Operation name='GetCapabilities'><ows:DCP><ows:HTTP>"
              "<ows:Get xlink:href='http://o/wmts?'/></ows:HTTP></ows:DCP></ows:Operation></ows:OperationsMetadata>"
              "</Capabilities>");
    EXPECT_EQ(capabilities.CapabilitiesUrl, "http://m/caps.xml"); // ServiceMetadataURL wins
    ASSERT_EQ(capabilities.Layers.size(), 3u);
    // Both linked sets have 512-pixel tiles, so the name web3857 decides, although the set comes
    // second.
    EXPECT_EQ(capabilities.Layers[0]->CurrentTileMatrixSet, "web3857");
    // With isDefault='true' the second style wins over the first; without such a mark the first
    // would be taken.
    EXPECT_EQ(capabilities.Layers[0]->CurrentStyle, "b");
    // Only the second link has 256-pixel tiles, and that beats being first.
    EXPECT_EQ(capabilities.Layers[1]->CurrentTileMatrixSet, "small");
    // Neither name nor size singles out a set here, so the first link is taken.
    EXPECT_EQ(capabilities.Layers[2]->CurrentTileMatrixSet, "first");
    EXPECT_EQ(capabilities.Layers[2]->CurrentStyle, "");
    // A layer without styles has an empty current style, and asking for that style throws instead
    // of giving an empty one. Callers that want just the identifier must read CurrentStyle.
    EXPECT_THROW(capabilities.Layers[2]->GetCurrentStyle(), std::out_of_range);
}

TEST(WmtsCapabilities, ServerChosenTemplatesAreChecked) {
    // Addresses in the document are chosen by the server, so parsing rejects a scheme other than
    // http or https, a user name with password, and plain http in a document that came over https.
    // The last line shows that both addresses over https pass.
    EXPECT_THROW(Parse(Sample("ftp://n:1")), std::runtime_error);
    EXPECT_THROW(Parse(Sample("http://u:p@n:1")), std::runtime_error);
    EXPECT_THROW(Parse(Sample("http://n:1"), "https://n:1/wmts/WMTSCapabilities.xml"), std::runtime_error);
    EXPECT_NO_THROW(Parse(Sample("https://n:1", "https://k:2"), "https://n:1/wmts/WMTSCapabilities.xml"));
}

// A layer over one set of matrices named by `name(z)`, template given.
Core::Ptr<WmtsLayerImpl> LayerOver(const std::function<std::string(int)>& name, int count,
                                   const std::string& url = "http://h/{TileMatrixSet}/{TileMatrix}/{TileRow}/"
                                                            "{TileCol}.png",
                                   const std::string& format = "image/png",
                                   const std::string& crs = "urn:ogc:def:crs:EPSG::3857") {
    auto set = TileMatrixSetImpl::Create("", "", "S", crs);
    for (int z = 0; z < count; ++z) {
        TileMatrix matrix;
        matrix.Identifier = name(z);
        // The scale denominator halves with each zoom: 559082264.03 at zoom 0, an eighth of it,
        // 69885283.0, at zoom 3.
        matrix.ScaleDenominator = 559082264.0287178 / std::ldexp(1.0, z);
        matrix.TopLeftX = -20037508.3427892;
        matrix.TopLeftY = 20037508.3427892;
        // Matrices are added from zoom 0 upwards, and the fetcher's zoom is the index into them,
        // whatever their identifiers are.
        set->SetTileMatrix(matrix);
    }
    MapServices::Wmts::Style style;
    // The space is there on purpose: it makes percent-encoding visible in the URL, while the cache
    // key keeps the plain text.
    style.Identifier = "st yle";
    // The layer is given one style, one tile resource and one set, so its current choices can only
    // be these.
    return Core::MakeObject<WmtsLayerImpl>("", "T", "L", std::array<double, 4>{}, MapServices::Wmts::LayerBoundingBox{},
                                           std::vector<MapServices::Wmts::ResourceUrl>{{format, "tile", url}},
                                           std::vector<MapServices::Wmts::Style>{style},
                                           std::vector<Core::Ptr<TileMatrixSetImpl>>{set});
}

TEST(WmtsFetcher, TileUrlsOfTheTemplate) {
    const auto plain = [](int z) { return std::to_string(z); };
    const auto prefixed = [](int z) { return "S:" + std::to_string(z); };
    auto numbers = Core::MakeObject<WmtsFetcherImpl>(LayerOver(plain, 19));
    // Arguments are zoom, column, row, but the template puts the row before the column, so 3, 4, 2
    // gives 3/2/4.
    EXPECT_EQ(numbers->GetTileUrl(3, 4, 2), "http://h/S/3/2/4.png");
    // Nineteen matrices cover zoom 0 to 18. Zoom 19 gives an empty URL and no request, not an
    // exception.
    EXPECT_EQ(numbers->GetTileUrl(19, 4, 2), "");
    EXPECT_FALSE(numbers->CreateTileRequest(19, 4, 2));
    auto named = Core::MakeObject<WmtsFetcherImpl>(LayerOver(prefixed, 19));
    // The matrix is named by its identifier, S:3, and not by the zoom number; the colon is not
    // encoded.
    EXPECT_EQ(named->GetTileUrl(3, 4, 2), "http://h/S/S:3/2/4.png");
    EXPECT_EQ(named->GetTileUrl(19, 4, 2), "");
    // Every occurrence of a placeholder is replaced, not just the first. Case counts, so {tilecol}
    // stays as it is, yet the style is known under both {Style} and {style}.
    auto twice = Core::MakeObject<WmtsFetcherImpl>(
        LayerOver(plain, 5, "http://h/{TileCol}/{TileCol}/{tilecol}/{Style}/{style}?x={TileRow}"));
    EXPECT_EQ(twice->GetTileUrl(1, 7, 9), "http://h/7/7/{tilecol}/st%20yle/st%20yle?x=9");
    auto kvp = Core::MakeObject<WmtsFetcherImpl>(
        LayerOver(plain, 5,
                  "http://h/wmts?REQUEST=GetTile&LAYER=L&FORMAT=image/png&TILEMATRIXSET={TileMatrixSet}"
                  "&TILEMATRIX={TileMatrix}&TILEROW={TileRow}&TILECOL={TileCol}"));
    EXPECT_EQ(kvp->GetTileUrl(2, 1, 3), "http://h/wmts?REQUEST=GetTile&LAYER=L&FORMAT=image/png&TILEMATRIXSET=S"
                                        "&TILEMATRIX=2&TILEROW=3&TILECOL=1");
}

TEST(WmtsFetcher, TheTileMatrixSetIsReachedThroughItsInterface) {
    const auto plain = [](int z) { return std::to_string(z); };
    for (const char* crs : {"urn:ogc:def:crs:EPSG::3857", "urn:ogc:def:crs:EPSG::4326"}) {
        const auto layer = LayerOver(plain, 4, "http://h/{TileMatrix}", "image/png", crs);
        const Core::Ptr<MapServices::Interfaces::ITileFetcher> fetcher(
            Core::MakeObject<WmtsFetcherImpl>(layer).GetRaw());
        // The fetcher is held as ITileFetcher, so the matrix set can be reached only by asking for
        // the second interface, as a user of the factory has to do.
        auto* wmts = dynamic_cast<MapServices::Interfaces::IWmtsFetcher*>(fetcher.GetRaw());
        ASSERT_NE(wmts, nullptr) << crs;
        const auto& set = layer->GetCurrentTileMatrixSet();
        EXPECT_EQ(wmts->GetTileMatrixSetEpsgCode(), set->EpsgCode) << crs;
        const std::vector<TileMatrix> matrices = wmts->GetTileMatrices();
        ASSERT_EQ(matrices.size(), 4u) << crs;
        for (std::size_t z = 0; z < matrices.size(); ++z) {
            EXPECT_EQ(matrices[z].Identifier, std::to_string(z));
            EXPECT_EQ(matrices[z].ScaleDenominator, set->GetTileMatrices()[z].ScaleDenominator);
        }
    }
    // The raw pointer is valid here because the temporary that owns the fetcher lives until the
    // end of the full expression; keeping the pointer beyond it would leave it dangling.
    EXPECT_EQ(dynamic_cast<MapServices::Interfaces::IWmtsFetcher*>(
                  Core::MakeObject<WmtsFetcherImpl>(LayerOver(plain, 1)).GetRaw())
                  ->GetTileMatrixSetEpsgCode(),
              3857);
}

// A layer of a record with its style, format and tile matrix set chosen through the factory.
TEST(WmtsFetcher, LayersAreChosenThroughTheFactory) {
    const std::shared_ptr<const WmtsCapabilities> record = MapServices::ReadWmtsCapabilities(Sample());
    ASSERT_TRUE(record);
    // Nothing chosen: the record's choices.
    const Core::Ptr<MapServices::Interfaces::ITileFetcher> plain =
        MapServices::CreateWmtsFetcher(*record, {"kvp", {}, {}, {}});
    ASSERT_TRUE(plain);
    auto* wmts = dynamic_cast<MapServices::Interfaces::IWmtsFetcher*>(plain.GetRaw());
    ASSERT_NE(wmts, nullptr);
    // The record's own choice for this layer is WorldCRS84, the first set with 256-pixel tiles,
    // hence 4326 and identifiers such as WGS84:0.
    EXPECT_EQ(wmts->GetTileMatrixSetEpsgCode(), 4326);
    ASSERT_EQ(wmts->GetTileMatrices().size(), 2u);
    EXPECT_EQ(wmts->GetTileMatrices()[0].Identifier, "WGS84:0");
    EXPECT_EQ(record->FindLayer("kvp")->CurrentTileFormat, "image/png");

    // The selection lists layer, style, format and matrix set in this order. Empty fields, as in
    // the first call, leave the layer's current choice alone.
    const Core::Ptr<MapServices::Interfaces::ITileFetcher> chosen =
        MapServices::CreateWmtsFetcher(*record, {"kvp", "second", "image/jpeg", "GoogleMapsCompatible"});
    ASSERT_TRUE(chosen);
    auto* chosenWmts = dynamic_cast<MapServices::Interfaces::IWmtsFetcher*>(chosen.GetRaw());
    EXPECT_EQ(chosenWmts->GetTileMatrixSetEpsgCode(), 3857);
    EXPECT_EQ(chosenWmts->GetTileMatrices().size(), 5u);
    // Zoom 1, column 0, row 1. The jpeg template is used because the chosen format is the key
    // under which the layer looks it up.
    EXPECT_EQ(Core::PtrCast<WmtsFetcherImpl>(chosen)->GetTileUrl(1, 0, 1),
              "http://k:2/wmts?REQUEST=GetTile&LAYER=kvp&FORMAT=image/jpeg&TILEMATRIXSET=GoogleMapsCompatible"
              "&TILEMATRIX=1&TILEROW=1&TILECOL=0");
    // The fetchers of one record share the layer, and so its choices.
    EXPECT_EQ(record->FindLayer("kvp")->CurrentStyle, "second");
    // The first fetcher answered 4326 before. It now answers 3857 without having been touched,
    // since the second call changed the layer they share.
    EXPECT_EQ(wmts->GetTileMatrixSetEpsgCode(), 3857);

    struct Case {
        MapServices::Wmts::LayerSelection selection;
        const char* message;
    };
    // Each case has one unknown name, so the message shows which of the four fields was refused.
    // CRS84Quad is in the sample document but was left out of the record for its CRS, so it counts
    // as unsupported.
    const Case cases[] = {
        {{"nope", {}, {}, {}}, "Layer nope does not exists"},
        {{"kvp", "bold", {}, {}}, "Style bold does not exists"},
        {{"kvp", {}, "image/gif", {}}, "Format image/gif is not supported"},
        {{"kvp", {}, {}, "CRS84Quad"}, "TileMatrixSet CRS84Quad is not supported"},
    };
    for (const Case& c : cases) {
        try {
            MapServices::CreateWmtsFetcher(*record, c.selection);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // An unusable document throws; the caller does not get a null record for it.
    EXPECT_THROW(MapServices::ReadWmtsCapabilities("<nothing/>"), std::exception);
}

TEST(WmtsFetcher, ExtensionTypeAndCacheKeyAreKnownAtConstruction) {
    const auto plain = [](int z) { return std::to_string(z); };
    struct Case {
        const char* format;
        const char* extension;
        int type;
    };
    // The extension follows the format, and a format without an entry of its own, such as
    // image/webp, falls back to .png. Vector tiles are the only case here with type 1.
    const Case cases[] = {{"image/png", ".png", 0},
                          {"image/jpeg", ".jpg", 0},
                          {"application/vnd.mapbox-vector-tile", ".pbf", 1},
                          {"image/webp", ".png", 0}};
    for (const Case& c : cases) {
        auto fetcher = Core::MakeObject<WmtsFetcherImpl>(LayerOver(plain, 3, "http://h/{TileMatrix}", c.format));
        EXPECT_EQ(fetcher->GetTileExtension(), c.extension) << c.format;
        EXPECT_EQ(fetcher->GetTileType(), c.type) << c.format;
        EXPECT_EQ(fetcher->GetCacheFolderName(), "TmsCache");
        EXPECT_EQ(fetcher->GetDisplayName(), "T");
    }
    // Style and tile matrix set count in the cache key, not only the template.
    const auto layer = LayerOver(plain, 3);
    auto fetcher = Core::MakeObject<WmtsFetcherImpl>(layer);
    const std::uint64_t before = fetcher->GetCacheHash();
    EXPECT_EQ(before, Core::Fnv1a64(fetcher->GetCacheHashText()));
    // The key is the unfilled template, the layer, the style and the set, joined by bars. Tile
    // numbers are not part of it, so all tiles of one choice share it.
    EXPECT_EQ(fetcher->GetCacheHashText(), "http://h/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.png|L|st yle|S");
    MapServices::Wmts::Style other;
    other.Identifier = "other";
    // The style is added before it is made current, so that CurrentStyle names an entry of Styles.
    // The key is then read again from the same fetcher and must differ, so it cannot be a value
    // stored once at construction.
    layer->Styles["other"] = other;
    layer->CurrentStyle = "other";
    EXPECT_NE(fetcher->GetCacheHash(), before);

    // Both a missing layer and a template with an unsupported scheme end in an exception while the
    // fetcher is being set up, before any tile is asked for.
    EXPECT_THROW(Core::MakeObject<WmtsFetcherImpl>(nullptr), std::runtime_error);
    EXPECT_THROW(Core::MakeObject<WmtsFetcherImpl>(LayerOver(plain, 1, "ftp://h/{TileMatrix}")), std::runtime_error);
}

TEST(WmtsFetcher, TileGeometry) {
    auto set = TileMatrixSetImpl::Create("", "", "S", "urn:ogc:def:crs:EPSG::3857");
    TileMatrix matrix;
    matrix.Identifier = "0";
    // WMTS counts 0.28 mm per pixel, so a scale of 1000 is 0.28 m per pixel and a tile of 256
    // pixels is 71.68 m wide. The numbers below follow from this.
    matrix.ScaleDenominator = 1000;
    matrix.TopLeftX = 100;
    matrix.TopLeftY = 500;
    matrix.MatrixWidth = 4;
    matrix.MatrixHeight = 4;
    set->SetTileMatrix(matrix);
    auto layer = Core::MakeObject<WmtsLayerImpl>(
        "", "T", "L", std::array<double, 4>{}, MapServices::Wmts::LayerBoundingBox{},
        std::vector<MapServices::Wmts::ResourceUrl>{{"image/png", "tile", "http://h/{TileMatrix}"}},
        std::vector<MapServices::Wmts::Style>{MapServices::Wmts::Style{}},
        std::vector<Core::Ptr<TileMatrixSetImpl>>{set});
    auto fetcher = Core::MakeObject<WmtsFetcherImpl>(layer);
    // The order here is column, row, zoom, unlike GetTileUrl, which takes the zoom first. Column 1
    // starts at 100 + 71.68 = 171.68. Row 2 hangs below the top edge: 500 - 2 * 71.68 = 356.64 is
    // its upper side and 284.96 its lower one.
    const LonLatBox bounds = fetcher->GetTileBounds(1, 2, 0);
    EXPECT_NEAR(bounds.min.x, 171.68, 1e-9);
    EXPECT_NEAR(bounds.max.x, 243.36, 1e-9);
    EXPECT_NEAR(bounds.min.y, 284.96, 1e-9);
    EXPECT_NEAR(bounds.max.y, 356.64, 1e-9);
    // Columns: 80 / 71.68 and 100 / 71.68 both give 1. Rows count down from 500: 150 / 71.68 and
    // 200 / 71.68 both give 2. The fetcher adds one row above, so its range is rows 1 to 2.
    EXPECT_EQ(fetcher->GetTileRange(LonLatBox{{180, 300}, {200, 350}}, 0), (TileRange{{1, 1}, {1, 2}}));
    // The added row above and the rows below stay inside the matrix's four rows.
    EXPECT_EQ(fetcher->GetTileRange(LonLatBox{{180, 450}, {200, 490}}, 0), (TileRange{{1, 0}, {1, 0}}));
    // The lower edge lies 1000 m below the top, which would be row 13, and is cut to 3, the last
    // of four rows.
    EXPECT_EQ(fetcher->GetTileRange(LonLatBox{{180, -500}, {200, 350}}, 0), (TileRange{{1, 1}, {1, 3}}));
    // The plain function gives the range without the added row, which is what separates it from
    // the fetcher's own answer.
    EXPECT_EQ(MapServices::Wmts::TileRangeOfBox(matrix, LonLatBox{{180, 300}, {200, 350}}),
              (TileRange{{1, 2}, {1, 2}}));
    EXPECT_EQ(fetcher->GetMaxZoom(), 0);
    EXPECT_TRUE(fetcher->IsTileValid(0, 1000000, 0));
    try {
        // There is one matrix, so zoom 1 is past the end. Bounds throw in that case, where the
        // tile URL would just be empty.
        fetcher->GetTileBounds(0, 0, 1);
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }

    // GoogleMapsCompatible zoom 3, tile (5, 2).
    const WmtsCapabilities capabilities = Parse(Sample());
    auto google = Core::MakeObject<WmtsFetcherImpl>(capabilities.FindLayer("rest"));
    EXPECT_EQ(google->GetMaxZoom(), 4);
    // At zoom 3 a tile is 40075016.686 / 8 = 5009377.086 m wide. Column 5 starts at -20037508.343
    // + 5 * 5009377.086 = 5009377.086, and row 2 has its upper side at 20037508.343 - 2 *
    // 5009377.086 = 10018754.171.
    const LonLatBox tile = google->GetTileBounds(5, 2, 3);
    EXPECT_NEAR(tile.min.x, 5009377.086, 1e-3);
    EXPECT_NEAR(tile.max.x, 10018754.171, 1e-3);
    EXPECT_NEAR(tile.min.y, 5009377.086, 1e-3);
    EXPECT_NEAR(tile.max.y, 10018754.171, 1e-3);

    // A set in degrees: the scale's metres become degrees (two 180-degree tiles at zoom 0).
    const auto geographic = capabilities.FindLayer("geographic");
    auto degrees = Core::MakeObject<WmtsFetcherImpl>(geographic);
    const LonLatBox west = degrees->GetTileBounds(0, 0, 0);
    EXPECT_NEAR(west.min.x, -180, 1e-5);
    EXPECT_NEAR(west.max.x, 0, 1e-5);
    EXPECT_NEAR(west.min.y, -90, 1e-5);
    EXPECT_NEAR(west.max.y, 90, 1e-5);
    // Tiles are 90 degrees wide at zoom 1: longitudes 10 and 20 lie 190 and 200 degrees from the
    // west edge, both column 2. Latitudes 10 and 20 fall in row 0, and the added row above is cut
    // off at the matrix edge.
    EXPECT_EQ(degrees->GetTileRange(LonLatBox{{10, 10}, {20, 20}}, 1), (TileRange{{2, 0}, {2, 0}}));
}

using MapServicesTests::PumpUntil;

// Fetches real tiles from two local servers, one with tiles as files and one answering key-value
// requests. The servers start once and are shared by the suite, while the cache folder and the
// parsed document are made anew for each test, so neither cached tiles nor a changed layer choice
// carries over.
class WmtsFetch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without the tools both pointers stay null, and SetUp turns that into a failure of each
        // test.
        if (!MapServicesTests::ToolsAvailable() || !MapServicesTests::WmsTestServer::Available())
            return;
        s_nginx = new MapServicesTests::MapTileServer();
        s_kvp = new MapServicesTests::WmsTestServer();
        std::filesystem::create_directories(s_nginx->Root() / "wmts");
        // The document can be written only now, because it contains the addresses of both servers,
        // which must exist first.
        detail::WriteWholeFile(s_nginx->Root() / "wmts" / "WMTSCapabilities.xml",
                               Sample(s_nginx->Url(""), s_kvp->Base()));
    }
    static void TearDownTestSuite() {
        delete s_nginx;
        delete s_kvp;
        s_nginx = nullptr;
        s_kvp = nullptr;
    }
    void SetUp() override {
        // The null check has to come first: the two servers are created together, so a non-null
        // s_nginx means that s_kvp may be used. A fatal failure here keeps the test body from
        // running.
        if (s_nginx == nullptr || !s_kvp->IsRunning())
            FAIL() << "nginx, gdal-bin or python3-gdal is missing";
        m_cacheRoot = detail::MakeTemporaryFolder("zr-wmtscache-");
        // The text is read from disk, but its web address is passed as the source, so the
        // templates are checked as if it had been downloaded.
        m_capabilities =
            Parse(detail::ReadWholeFile(s_nginx->Root() / "wmts" / "WMTSCapabilities.xml"), CapabilitiesUrl());
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_cacheRoot, ignored);
    }
    static std::string CapabilitiesUrl() { return s_nginx->Url("/wmts/WMTSCapabilities.xml"); }

    // Turns the asynchronous fetch into a blocking one. The cache root is set before the fetch, so
    // tiles land in this test's folder. An empty result means that the callback came without data,
    // so callers check for it before comparing.
    std::string Fetch(const Core::Ptr<WmtsFetcherImpl>& fetcher, int z, int x, int y) {
        fetcher->SetCacheRoot(m_cacheRoot.string());
        int calls = 0;
        std::string bytes;
        // The callback writes to locals of this function by reference, so the function must not go
        // on to return before the callback has come; PumpUntil waits for it, and the request is
        // held until then.
        MapServices::TileRequest request = fetcher->FetchTileDataAsync(z, x, y, [&](const Data::Array& data) {
            ++calls;
            if (data.GetInterface() && data.GetSize() > 0)
                bytes.assign(static_cast<const char*>(data.GetData()), data.GetSize());
        });
        EXPECT_TRUE(request);
        EXPECT_TRUE(PumpUntil([&] { return calls > 0; }));
        // Exactly one call is expected, whether the tile comes from the server or from the cache.
        EXPECT_EQ(calls, 1);
        return bytes;
    }

    // With -f curl reports an HTTP error as a failure and does not save the error page, which
    // could otherwise be mistaken for a tile.
    std::string Curl(const std::string& url) {
        const std::filesystem::path file = m_cacheRoot / "curl.out";
        MapServicesTests::RunTool({"/usr/bin/curl", "-s", "-f", "-o", file.string(), url}, m_cacheRoot);
        return detail::ReadWholeFile(file);
    }

    static MapServicesTests::MapTileServer* s_nginx;
    static MapServicesTests::WmsTestServer* s_kvp;
    std::filesystem::path m_cacheRoot;
    WmtsCapabilities m_capabilities;
};

MapServicesTests::MapTileServer* WmtsFetch::s_nginx = nullptr;
MapServicesTests::WmsTestServer* WmtsFetch::s_kvp = nullptr;

TEST_F(WmtsFetch, GdalsWmtsDriverListsTheSameLayersAndSets) {
    const std::string output =
        MapServicesTests::RunTool({"/usr/bin/gdalinfo", "WMTS:" + CapabilitiesUrl()}, m_cacheRoot);
    // gdalinfo lists one entry for each pairing of layer and set, so names repeat; the sets keep
    // one of each and make the order irrelevant.
    std::set<std::string> gdalLayers;
    std::set<std::string> gdalSets;
    // The value starts 7 characters on, the length of ",layer=", and ends at the next comma or
    // line end. The loop below does the same with the 15 characters of ",tilematrixset=".
    for (std::size_t at = output.find(",layer="); at != std::string::npos; at = output.find(",layer=", at + 1)) {
        const std::size_t end = output.find_first_of(",\n", at + 7);
        gdalLayers.insert(output.substr(at + 7, end - at - 7));
    }
    for (std::size_t at = output.find(",tilematrixset="); at != std::string::npos;
         at = output.find(",tilematrixset=", at + 1)) {
        const std::size_t end = output.find_first_of(",\n", at + 15);
        gdalSets.insert(output.substr(at + 15, end - at - 15));
    }
    std::set<std::string> ourLayers;
    for (const auto& layer : m_capabilities.Layers)
        ourLayers.insert(layer->Identifier);
    std::set<std::string> ourSets;
    for (const auto& set : m_capabilities.TileMatrixSets)
        ourSets.insert(set->Identifier);
    EXPECT_EQ(gdalLayers, ourLayers) << output;
    // GDAL also offers the CRS84 set, which is no EPSG URN and left out here.
    ourSets.insert("CRS84Quad");
    EXPECT_EQ(gdalSets, ourSets) << output;
}

TEST_F(WmtsFetch, RestTilesEqualTheServedFiles) {
    auto fetcher = Core::MakeObject<WmtsFetcherImpl>(m_capabilities.FindLayer("rest"));
    const std::string bytes = Fetch(fetcher, 3, 5, 2);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, detail::ReadWholeFile(s_nginx->Root() / "3" / "5" / "2.png"));
    // curl asks for the URL the fetcher reports, which ties GetTileUrl to the bytes that were
    // really fetched.
    EXPECT_EQ(bytes, Curl(fetcher->GetTileUrl(3, 5, 2)));
    EXPECT_TRUE(s_nginx->WaitForRequest("GET /3/5/2.png 200 \"DEZuvIzudur/2.0\""));
    EXPECT_TRUE(fetcher->IsTileCached(3, 5, 2));
    // A new fetcher over the same layer has the same cache key, so with the same root it finds the
    // tile that the first one stored.
    auto second = Core::MakeObject<WmtsFetcherImpl>(m_capabilities.FindLayer("rest"));
    second->SetCacheRoot(m_cacheRoot.string());
    EXPECT_TRUE(second->IsTileCached(3, 5, 2));
    EXPECT_EQ(Fetch(second, 3, 5, 2), bytes);
    // Still one request after two fetches: the second was answered from disk. curl asked for the
    // same path, so its log entry must differ in the quoted text for the count to stay at 1.
    EXPECT_EQ(s_nginx->CountRequests("GET /3/5/2.png 200 \"DEZuvIzudur/2.0\""), 1u);
}

TEST_F(WmtsFetch, KeyValueTilesEqualCurl) {
    const auto layer = m_capabilities.FindLayer("kvp");
    // The document's default for this layer is WorldCRS84, so the set is changed before the fetch
    // to get Web Mercator tile 3/5/2.
    layer->CurrentTileMatrixSet = "GoogleMapsCompatible";
    auto fetcher = Core::MakeObject<WmtsFetcherImpl>(layer);
    const std::string bytes = Fetch(fetcher, 3, 5, 2);
    ASSERT_FALSE(bytes.empty());
    // Read before curl runs, since curl's own request to the same server would then be the last
    // one.
    const std::string path = s_kvp->Requests().back();
    EXPECT_EQ(path, "/wmts?REQUEST=GetTile&LAYER=kvp&FORMAT=image/png&TILEMATRIXSET=GoogleMapsCompatible"
                    "&TILEMATRIX=3&TILEROW=2&TILECOL=5");
    EXPECT_EQ(bytes, Curl(s_kvp->Base() + path));
    // Equal bytes alone would also hold for two equal non-images, so GDAL opens the tile and
    // confirms an image of 256 by 256 pixels. It needs a file, hence the detour through the cache
    // folder.
    const std::filesystem::path file = m_cacheRoot / "tile.png";
    detail::WriteWholeFile(file, bytes);
    const std::string info = MapServicesTests::RunTool({"/usr/bin/gdalinfo", file.string()}, m_cacheRoot);
    EXPECT_NE(info.find("Size is 256, 256"), std::string::npos) << info;
}

} // namespace
