/*
 * Checks the URLs that the ArcGIS client builds, as plain text, and two refusals that happen
 * before anything is sent. The small helpers for path, format, envelope, ids and keys are tested
 * alone first, then through the page, count and id queries that combine them. The expected strings
 * fix the order of the parameters too, so a reordering fails even if a server would accept it.
 */
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/IString.h>
#include <Platform/Http/HttpClient.h>
#include <ZR/Spatial/Shape/Services/ArcGis/MapServer.h>
#include <ZR/Spatial/Shape/Services/ArcGis/ServiceRequests.h>
#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

namespace {

using namespace ZR::Spatial::Shape::Services::ArcGis;

// The URL has a slash before its query part, so the builders have to insert "query" ahead of the
// question mark without doubling the slash.
const std::string Layer = "http://h/arcgis/rest/services/S/MapServer/3/?f=json";

TEST(ArcGisRequests, TextRules) {
    struct Case {
        std::string actual;
        std::string expected;
    };
    const Envelope box{1.5, 2, 3, 4};
    // All URLs are built while this table is initialized, so a builder that throws ends the test
    // before the first comparison. A default Envelope adds no geometry, and an offset or count of
    // 0 adds no parameter. A key that the URL already has is kept: outFields=A is not replaced by
    // the star. Keys are matched whole, so myoutFields does not count as outFields. The culture
    // "en-US" leaves no trace in the page query.
    const Case cases[] = {
        {AddQueryPath(Layer), "http://h/arcgis/rest/services/S/MapServer/3/query?f=json"},
        {AddQueryPath("http://h/FeatureServer/0?a=1"), "http://h/FeatureServer/0/query?a=1"},
        {AddQueryPath("http://h/FeatureServer/0"), "http://h/FeatureServer/0/query?"},
        {AddQueryPath("http://h/FeatureServer/0/"), "http://h/FeatureServer/0/query?"},
        {ForceJsonFormat("http://h/x?f=pjson&a=1"), "http://h/x?f=json&a=1"},
        {ForceJsonFormat("http://h/x?f=json"), "http://h/x?f=json"},
        {ForceJsonFormat("http://h/x/info/iteminfo?"), "http://h/x/info/iteminfo?f=json"},
        {ForceJsonFormat("http://h/x?a=1"), "http://h/x?a=1&f=json"},
        {ForceJsonFormat(""), "f=json"},
        {AddItemInfoPath("http://h/MapServer"), "http://h/MapServer/info/iteminfo?"},
        {ItemInfoUrl("http://h/rest/services/Roads/MapServer"),
         "http://h/rest/services/Roads/MapServer/info/iteminfo?f=json"},
        {CatalogueUrl("http://h/MapServer"), "http://h/MapServer/?f=json"},
        {CatalogueUrl("http://h/MapServer/"), "http://h/MapServer/?f=json"},
        {CatalogueUrl("http://h/MapServer/?"), "http://h/MapServer/?f=json"},
        {CatalogueUrl("http://h/MapServer?f=pjson"), "http://h/MapServer/?f=json"},
        // Vertical line: still sent; inverted: not.
        {AddEnvelope("u?", Envelope{1, 2, 1, 4}),
         "u?&geometryType=EsriGeometryEnvelope&geometry=1.000000%2C2.000000%2C1.000000%2C4.000000"},
        {AddEnvelope("u?", Envelope{2, 2, 1, 4}), "u?"},
        {AddObjectIds("f=json", {3, 4, 17}), "f=json&objectIds=3%2C4%2C17"},
        {AddObjectIds("", {}), "objectIds="},
        {AddObjectIds("f=json", {5000000000}), "f=json&objectIds=5000000000"},
        {AddKey("u?outFields=A", "outFields", "*"), "u?outFields=A"},
        {AddKey("u?myoutFields=A", "outFields", "*"), "u?myoutFields=A&outFields=*"},
        {MakePageQuery(Envelope{}, Layer, "OBJECTID", "en-US", 0, 1000),
         "http://h/arcgis/rest/services/S/MapServer/3/"
         "query?where=OBJECTID%3E%3D0&f=json&outFields=*&resultRecordCount=1000"},
        {MakePageQuery(box, Layer, "OBJECTID", "", 200, 50),
         "http://h/arcgis/rest/services/S/MapServer/3/"
         "query?where=OBJECTID%3E%3D0&f=json&geometryType=EsriGeometryEnvelope"
         "&geometry=1.500000%2C2.000000%2C3.000000%2C4.000000&outFields=*&resultOffset=200&resultRecordCount=50"},
        {MakePageQuery(Envelope{}, Layer, "OBJECTID", "", 0, 0),
         "http://h/arcgis/rest/services/S/MapServer/3/query?where=OBJECTID%3E%3D0&f=json&outFields=*"},
        {MakePageQuery(Envelope{}, "http://h/F/0?outFields=A", "FID", "", 0, 0),
         "http://h/F/0/query?where=FID%3E%3D0&outFields=A&f=json"},
        {MakeCountQuery(Envelope{}, Layer, "OBJECTID", ""),
         "http://h/arcgis/rest/services/S/MapServer/3/query?where=OBJECTID%3E%3D0&f=json&returnCountOnly=true"},
        {MakeCountQuery(Envelope{}, "http://h/F/0", "OBJECTID", ""),
         "http://h/F/0/query?where=OBJECTID%3E%3D0&returnCountOnly=true&f=json"},
        {MakeIdsQuery(Envelope{}, Layer, "OBJECTID", ""),
         "http://h/arcgis/rest/services/S/MapServer/3/query?where=OBJECTID%3E%3D0&f=json&returnIdsOnly=true"},
        {PercentEncode("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(ArcGisRequests, IdAttributeMustBeIdentifier) {
    for (const char* bad : {"", "1D", "ID OR 1=1", "ID&f=html", "a.b", "ID>=0--"})
        EXPECT_NE(ZrTesting::ErrorOf([&] { MakePageQuery(Envelope{}, Layer, bad, "", 0, 0); }), "") << bad;
    // The name becomes part of the where clause, so anything but a plain identifier is refused.
    // The message shows it percent-encoded: a space appears as %20 and the equals sign as %3D.
    ZR_EXPECT_THROW_MESSAGE(MakeCountQuery(Envelope{}, Layer, "ID OR 1=1", ""),
                            "The id attribute name 'ID%20OR%201%3D1' is not an identifier");
    // Underscores, also in front, and digits after the first character are allowed.
    EXPECT_NO_THROW(MakeIdsQuery(Envelope{}, Layer, "_Object_ID2", ""));
}

// A token set after opening is checked when a request is sent: over plain http only to the
// loopback address.
TEST(ArcGisRequests, TokenOverPlainHttpIsRefusedBeforeSending) {
    Core::Ptr<Data::Interfaces::IString> clear;
    Data_CreateString(clear.GetAddressOf());
    // The length is passed explicitly: one byte.
    clear->SetUtf8("t", 1);
    Core::Ptr<Data::Interfaces::ISecureString> token;
    // A fatal check, because the requests below need a real token; without one the rule under test
    // would not apply.
    ASSERT_TRUE(Data_CreateSecureString(clear.GetRaw(), token.GetAddressOf(), nullptr));
    // The client is created without a token, so it can be opened over plain http. The refusal has
    // to come from the send functions, which get the token with each call.
    const auto client = Platform::Network::Http::HttpClient::Create("http://192.0.2.1", "HttpClient/1.0");
    ZR_EXPECT_THROW_MESSAGE(SendGetRequest(client.GetInterface(), "http://192.0.2.1/x", token.GetRaw()),
                            "A bearer token is sent only over https");
    // The form request takes the same check as the GET request, so neither way of sending can
    // carry the token over plain http.
    ZR_EXPECT_THROW_MESSAGE(SendFormRequest(client.GetInterface(), "http://192.0.2.1/x", {1}, token.GetRaw()),
                            "A bearer token is sent only over https");
}

} // namespace
