/*
 * Checks the text and the hash that a WMS map request derives from its URL, layers, style, box and
 * dimensions. Small helpers fill just the fields a case needs, and Request hands them to
 * CreateWmsRequest and casts the result to the implementation, where BuildRequestText,
 * BuildHashText and GetHash can be called. Cases compare whole texts or exact pieces of them, so
 * parameter order and number format are held fixed as well.
 */
#include <Core/Fnv.h>
#include <MapServices/TileCoordinates.h>
#include <Wms/CreateWmsRequest.h>
#include <Wms/WmsRequestImpl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using MapServices::LonLatBox;
using MapServices::Wms::Dimension;
using MapServices::Wms::Style;
using MapServices::Wms::impl::WmsLayerImpl;
using MapServices::Wms::impl::WmsRequestImpl;

Core::Ptr<WmsLayerImpl> Layer(const std::string& name) {
    return Core::MakeObject<WmsLayerImpl>("http://h/wms?", "", name, "", "", LonLatBox::Empty(),
                                          std::vector<MapServices::Wms::LayerBoundingBox>{}, std::vector<std::string>{},
                                          std::vector<Style>{}, std::vector<Dimension>{});
}

Style Named(const std::string& name) {
    Style style;
    style.Name = name;
    return style;
}

// An empty selected value stands for no choice, and the request then sends the default.
Dimension Dim(const std::string& name, const std::string& defaultValue, const std::string& selected = {}) {
    Dimension dimension;
    dimension.Name = name;
    dimension.DefaultValue = defaultValue;
    dimension.SelectedValue = selected;
    return dimension;
}

// CRS:84 puts longitude first, so the box's x and y go into BBOX unswapped.
Core::Ptr<WmsRequestImpl> Request(const std::string& url, std::vector<Core::Ptr<WmsLayerImpl>> layers,
                                  const LonLatBox& box, std::optional<Dimension> time = std::nullopt,
                                  std::optional<Dimension> elevation = std::nullopt,
                                  const std::string& style = "default") {
    Core::Ptr<MapServices::Interfaces::IServiceRequest> request;
    ZR::Spatial::Maps::impl::CreateWmsRequest(request, url, layers, Named(style), "CRS:84", box, 256, 256,
                                              std::move(time), std::move(elevation));
    return request.Cast<WmsRequestImpl>();
}

const LonLatBox SomeBox{{14.5, 45.25}, {15, 46}};

TEST(WmsRequest, GetMapTextOfALevelOneTile) {
    // At zoom 1 the world is two by two tiles and tile 0,0 is the north-west one: longitude -180
    // to 0, latitude 0 to 85.051129, the edge of Web Mercator.
    const auto request = Request("http://h/wms?", {Layer("roads")}, MapServices::TileToLonLatBox(1, 0, 0));
    EXPECT_EQ(request->BuildRequestText(),
              "http://h/wms?SERVICE=WMS&VERSION=1.3.0&REQUEST=Getmap&LAYERS=roads&STYLES=default&CRS=CRS:84"
              "&BBOX=-180.000000,0.000000,0.000000,85.051129&WIDTH=256&HEIGHT=256&FORMAT=image/png"
              "&BGCOLOR=0xffffff&TRANSPARENT=true&EXCEPTIONS=XML");
    EXPECT_EQ(request->GetBoundingBox(), MapServices::TileToLonLatBox(1, 0, 0));
}

TEST(WmsRequest, JoinsWithTheUrlsQuery) {
    struct Case {
        const char* url;
        const char* start;
    };
    // A URL without a question mark gets one, a trailing question mark is used as it is, and an
    // existing query gets an ampersand even if it already ends in one, hence the && of the last
    // case.
    const Case cases[] = {
        {"http://h/wms", "http://h/wms?SERVICE=WMS&"},
        {"http://h/wms?", "http://h/wms?SERVICE=WMS&"},
        {"http://h/wms?map=x", "http://h/wms?map=x&SERVICE=WMS&"},
        {"http://h/wms?map=x&", "http://h/wms?map=x&&SERVICE=WMS&"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Request(c.url, {Layer("a")}, SomeBox)->BuildRequestText().rfind(c.start, 0), 0u) << c.url;
}

TEST(WmsRequest, LayersBoxAndDimensions) {
    const std::string text = Request("u", {Layer("a"), Layer("b")}, SomeBox)->BuildRequestText();
    EXPECT_NE(text.find("&LAYERS=a,b&STYLES=default&"), std::string::npos);
    EXPECT_NE(text.find("&BBOX=14.500000,45.250000,15.000000,46.000000&"), std::string::npos);
    EXPECT_NE(Request("u", {}, SomeBox)->BuildRequestText().find("&LAYERS=&STYLES="), std::string::npos);
    // BBOX has six fixed decimals: -1e-7 rounds to zero but keeps its sign, and 1e7 is written out
    // without an exponent.
    const LonLatBox negative{{-0.5, -1e-7}, {1e7, 2}};
    EXPECT_NE(Request("u", {Layer("a")}, negative)
                  ->BuildRequestText()
                  .find("&BBOX=-0.500000,-0.000000,10000000.000000,2.000000&"),
              std::string::npos);

    struct Case {
        std::optional<Dimension> time;
        std::optional<Dimension> elevation;
        const char* tail;
    };
    // A selected value wins over the default. When both are empty the parameter is dropped, not
    // sent without a value.
    const Case cases[] = {
        {Dim("time", "2020-01-01"), std::nullopt, "&EXCEPTIONS=XML&TIME=2020-01-01"},
        {Dim("time", "2020-01-01", "2021-05-01"), std::nullopt, "&EXCEPTIONS=XML&TIME=2021-05-01"},
        {Dim("time", ""), std::nullopt, "&EXCEPTIONS=XML"},
        {std::nullopt, std::nullopt, "&EXCEPTIONS=XML"},
        {Dim("time", "t"), Dim("elevation", "100"), "&EXCEPTIONS=XML&TIME=t&ELEVATION=100"},
        {std::nullopt, Dim("elevation", "", "-5"), "&EXCEPTIONS=XML&ELEVATION=-5"},
    };
    for (const Case& c : cases) {
        const std::string built = Request("u", {Layer("a")}, SomeBox, c.time, c.elevation)->BuildRequestText();
        EXPECT_TRUE(built.ends_with(c.tail)) << built;
    }
}

TEST(WmsRequest, ServerGivenValuesArePercentEncoded) {
    // Names and values come from the server's document: they cannot add parameters.
    const auto request =
        Request("u", {Layer("ns:roads & rails"), Layer("a,b=c")}, SomeBox,
                Dim("time", "2020-01-01T00:00:00Z,2020-02-01&X=1"), Dim("elevation", "1 0#"), "grey/100%");
    const std::string text = request->BuildRequestText();
    // The comma that joins two layers stays plain while one inside a name becomes %2C, so the list
    // can still be split. In a dimension value the comma stays, but & and = are encoded.
    EXPECT_NE(text.find("&LAYERS=ns:roads%20%26%20rails,a%2Cb%3Dc&STYLES=grey/100%25&"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("&TIME=2020-01-01T00:00:00Z,2020-02-01%26X%3D1&ELEVATION=1%200%23")) << text;
}

TEST(WmsRequest, HashCoversEveryParameter) {
    const auto request = Request("http://h/wms?", {Layer("a"), Layer("b")}, SomeBox);
    // Values run together without names or separators: 25625614.5 is width 256, height 256 and the
    // box's 14.5. Unlike in BBOX, the numbers are not padded to six decimals.
    EXPECT_EQ(request->BuildHashText(),
              "http://h/wms?GetmapabdefaultCRS:84image/png0xffffff1XML25625614.5,45.25,15,46");
    EXPECT_EQ(request->GetHash(), Core::Fnv1a64(request->BuildHashText()));

    // Different maps never share a cache file: time, elevation and fine box differences count.
    const std::uint64_t hashes[] = {
        request->GetHash(),
        Request("http://h/wms?", {Layer("a"), Layer("b")}, SomeBox, Dim("time", "2020"))->GetHash(),
        Request("http://h/wms?", {Layer("a"), Layer("b")}, SomeBox, Dim("time", "2021"))->GetHash(),
        Request("http://h/wms?", {Layer("a"), Layer("b")}, SomeBox, std::nullopt, Dim("elevation", "2020"))->GetHash(),
        Request("http://h/wms?", {Layer("a"), Layer("b")}, LonLatBox{{14.5000001, 45.25}, {15, 46}})->GetHash(),
        Request("http://h/wms?", {Layer("a"), Layer("b")}, LonLatBox{{1, 45.25}, {15, 46}})->GetHash(),
    };
    for (std::size_t i = 0; i < std::size(hashes); ++i)
        for (std::size_t j = i + 1; j < std::size(hashes); ++j)
            EXPECT_NE(hashes[i], hashes[j]) << i << " " << j;
    // A selected 2020 hashes like a default 2020: the value sent counts, not where it came from.
    EXPECT_EQ(Request("http://h/wms?", {Layer("a"), Layer("b")}, SomeBox, Dim("time", "", "2020"))->GetHash(),
              hashes[1]);
}

TEST(WmsRequest, NullLayerIsReported) {
    const auto request = Request("u", {Core::Ptr<WmsLayerImpl>()}, SomeBox);
    // Creating the request accepts the null layer; the error comes when the text or the hash is
    // built. The std::function wrappers give both lambdas one type for the list.
    for (const auto& action : {std::function<void()>([&] { (void)request->BuildRequestText(); }),
                               std::function<void()>([&] { (void)request->GetHash(); })}) {
        try {
            action();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Interface is not accessible: struct MapServices::Wms::impl::WmsLayerImpl");
        }
    }
}

} // namespace
