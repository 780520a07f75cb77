/*
 * Exercises the steps that locate a Sentinel-2 product's metadata file and read the georeferencing
 * embedded in its JPEG 2000 images. The path under test runs from the head of an image file,
 * through cutting out the XML up to a NUL byte, to a grid with scale, origin and coordinate system
 * name. The GML documents are assembled from parts, so a case can drop or distort one part and
 * leave the others intact. Absent text gives an empty or invalid result, whereas a document that
 * is present but incomplete raises an exception.
 */
#include "SentinelTestSupport.h"

#include <ZR/Spatial/Raster/Sentinel/SentinelRepository.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/HostileXml.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Sentinel = ZR::Spatial::Raster::Sentinel;
using SentinelTesting::WriteText;

namespace {

// The axes and offsets go in verbatim, so a caller can omit or damage them. The prefix applies to
// the wrapping elements and is bound to the same namespace address whatever it is.
std::string Gml(const std::string& axes, const std::string& position, const std::string& offsets,
                const std::string& prefix = "gml") {
    std::string p = prefix + ":";
    return "<?xml version=\"1.0\"?><" + p + "FeatureCollection xmlns:" + prefix + "=\"http://www.opengis.net/gml\"><" +
           p + "featureMember><" + p + "FeatureCollection><" + p + "featureMember><" + p + "RectifiedGridCoverage><" +
           p + "rectifiedGridDomain><" + p + "RectifiedGrid>" + axes + "<" + p + "origin><" + p + "Point><" + p +
           "pos>" + position + "</" + p + "pos></" + p + "Point></" + p + "origin>" + offsets + "</" + p +
           "RectifiedGrid></" + p + "rectifiedGridDomain></" + p + "RectifiedGridCoverage></" + p + "featureMember></" +
           p + "FeatureCollection></" + p + "featureMember></" + p + "FeatureCollection>";
}

const std::string XY = "<gml:axisName>x</gml:axisName><gml:axisName>y</gml:axisName>";
// The first vector is the step per column, 10 m east, and the second the step per row, 10 m south.
const std::string NorthUp = "<gml:offsetVector srsName=\"urn:ogc:def:crs:EPSG::32633\">10 0</gml:offsetVector>"
                            "<gml:offsetVector srsName=\"urn:ogc:def:crs:EPSG::32633\">0 -10</gml:offsetVector>";

// Order of the result: x scale, y scale, x origin, y origin. The rotation is fetched because the
// call fills all three arrays, but it is left out.
std::array<double, 4> Parameters(const Sentinel::GeoInfo& info) {
    double scale[3] = {}, origin[3] = {}, rotation[3] = {};
    info.transform->GetParameters(scale, origin, rotation);
    return {scale[0], scale[1], origin[0], origin[1]};
}

} // namespace

TEST(SentinelDiscovery, MetadataFileIsTheFirstMatchOfTheWalk) {
    ZrTesting::TempFolder folder;
    std::filesystem::create_directories(folder.Path() / "sub");
    WriteText(folder / "MTD_MSIL2A.XML", "x"); // upper-case extension: not a match
    WriteText(folder / "MTD_TL.xml", "x");     // no product prefix
    WriteText(folder / "sub/MTD_MSIL1C.xml", "x");
    std::filesystem::create_directories(folder.Path() / "MTD_MSIL2A_folder.xml"); // not a regular file
    // Of the five entries just the one in the subfolder qualifies, which also shows that the
    // search descends into folders.
    EXPECT_EQ(Sentinel::FindMetadataFile(folder.Path().string()), folder / "sub/MTD_MSIL1C.xml");

    ZrTesting::TempFolder empty;
    EXPECT_EQ(Sentinel::FindMetadataFile(empty.Path().string()), "");
    // Characters between the product level and the extension are allowed.
    WriteText(empty / "MTD_MSIL2Ap.xml", "x");
    EXPECT_EQ(Sentinel::FindMetadataFile(empty.Path().string()), empty / "MTD_MSIL2Ap.xml");
    // A folder without metadata gives an empty string, but a folder that does not exist is an
    // error.
    EXPECT_THROW(Sentinel::FindMetadataFile(empty / "missing"), std::filesystem::filesystem_error);
}

TEST(SentinelDiscovery, XmlTextRunsThroughTheNextNulByte) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL bytes in the strings. Bytes before the declaration are
    // skipped, and the closing NUL belongs to the result.
    EXPECT_EQ(Sentinel::ExtractXmlText("\x01\x02<?xml version=\"1.0\"?><a/>\0rest"s), "<?xml version=\"1.0\"?><a/>\0"s);
    // Without a NUL the end of the text is unknown, so nothing is returned even though the XML is
    // complete.
    EXPECT_EQ(Sentinel::ExtractXmlText("<?xml version=\"1.0\"?><a/>"s), "");
    EXPECT_EQ(Sentinel::ExtractXmlText("<?xml ver\0"s), "");
}

TEST(SentinelDiscovery, EmbeddedGmlIsReadFromTheHeadOfTheFile) {
    ZrTesting::TempFolder folder;
    std::string gml = Gml(XY, "500000 5100000", NorthUp);
    // The explicit length of 8 is needed because the header starts with NUL bytes, which would
    // otherwise end the string at once. Those early NULs must not be taken for the end of the XML.
    WriteText(folder / "short.jp2", std::string("\0\0\0\x0cjP  ", 8) + gml + std::string(1, '\0') + "tail");
    EXPECT_EQ(Sentinel::ReadEmbeddedGml((folder / "short.jp2").c_str()), gml + std::string(1, '\0'));
    // A GML that does not end within the first 9182 bytes is not there.
    std::string padded = gml;
    // The 9200 spaces alone push the closing NUL beyond the 9182 bytes that are read.
    padded.insert(padded.find("<gml:featureMember>"), std::string(9200, ' '));
    WriteText(folder / "long.jp2", padded + std::string(1, '\0'));
    std::string text = Sentinel::ReadEmbeddedGml((folder / "long.jp2").c_str());
    EXPECT_EQ(text, "");
    // The empty text can be passed straight on: it yields an invalid grid and no exception.
    EXPECT_FALSE(Sentinel::ExtractGeoInfoFromGML(text).valid);
    EXPECT_EQ(Sentinel::ReadEmbeddedGml((folder / "missing.jp2").c_str()), "");
}

TEST(SentinelDiscovery, GridOfTheGml) {
    // The doubled space in the position is deliberate; it still counts as two numbers.
    Sentinel::GeoInfo info = Sentinel::ExtractGeoInfoFromGML(Gml(XY, "500000  5100000", NorthUp));
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.srsName, "urn:ogc:def:crs:EPSG::32633");
    EXPECT_EQ(Parameters(info), (std::array<double, 4>{10, -10, 500000, 5100000}));

    // Any other pair of axis names reads both numbers swapped.
    std::string swapped = "<gml:offsetVector>0 10</gml:offsetVector><gml:offsetVector>-10 0</gml:offsetVector>";
    for (const char* axes : {"<gml:axisName>y</gml:axisName><gml:axisName>x</gml:axisName>",
                             "<gml:axisName>Lat</gml:axisName><gml:axisName>Long</gml:axisName>"}) {
        // With the numbers swapped, position "5100000 500000" becomes 500000, 5100000, and the
        // vectors "0 10" and "-10 0" become "10 0" and "0 -10". The result is the same grid as
        // above.
        info = Sentinel::ExtractGeoInfoFromGML(Gml(axes, "5100000 500000", swapped));
        ASSERT_TRUE(info.valid);
        // These vectors carry no srsName, which leaves the name empty but the grid valid.
        EXPECT_EQ(info.srsName, "");
        EXPECT_EQ(Parameters(info), (std::array<double, 4>{10, -10, 500000, 5100000})) << axes;
    }
    EXPECT_FALSE(Sentinel::ExtractGeoInfoFromGML("").valid);
}

TEST(SentinelDiscovery, IncompleteGridsAreRefused) {
    struct Case {
        std::string gml;
        std::string message;
    };
    const std::string oneOffset = "<gml:offsetVector>10 0</gml:offsetVector>";
    // Each row spoils one thing. The prefix g shows that elements are found by the literal gml
    // prefix, and "east 2" has the right number of words, so it gets past the count and fails in
    // the number conversion.
    const Case cases[] = {
        {Gml(XY, "1 2", NorthUp, "g"), "Rectified grid information not present in GML!"},
        {Gml("", "1 2", NorthUp), "AxisName (1) information not present in GML!"},
        {Gml("<gml:axisName>x</gml:axisName>", "1 2", NorthUp), "AxisName (2) information not present in GML!"},
        {Gml(XY, "1 2", oneOffset), "OffsetVector information not present in GML!"},
        // Not two numbers: refused rather than read as 0.
        {Gml(XY, "1 2 3", NorthUp), "Position information not present in GML!"},
        {Gml(XY, "", NorthUp), "Position information not present in GML!"},
        {Gml(XY, "1 2", "<gml:offsetVector>10</gml:offsetVector><gml:offsetVector>0 -10</gml:offsetVector>"),
         "OffsetVector information not present in GML!"},
        {Gml(XY, "1 2", "<gml:offsetVector>10 0</gml:offsetVector><gml:offsetVector>0 -10 0</gml:offsetVector>"),
         "OffsetVector information not present in GML!"},
        {Gml(XY, "east 2", NorthUp), "invalid stod argument"},
    };
    for (const Case& c : cases)
        ZR_EXPECT_THROW_MESSAGE(Sentinel::ExtractGeoInfoFromGML(c.gml), c.message);

    std::string noPoint = Gml(XY, "1 2", NorthUp);
    // The lengths 12 and 13 are those of the opening and closing tag. Both are renamed to keep the
    // document well formed, so the point is still there but no longer under an origin.
    noPoint.replace(noPoint.find("<gml:origin>"), 12, "<gml:place>");
    noPoint.replace(noPoint.find("</gml:origin>"), 13, "</gml:place>");
    ZR_EXPECT_THROW_MESSAGE(Sentinel::ExtractGeoInfoFromGML(noPoint), "Point information not present in GML!");
    EXPECT_ANY_THROW(Sentinel::ExtractGeoInfoFromGML("<?xml version=\"1.0\"?><a><b></a>"));
    // Depth after a declaration that ends at its first '>' is depth.
    for (const std::string& deep : ZrTesting::HiddenDepthDocuments("gml:FeatureCollection", 10000)) {
        SCOPED_TRACE(deep.substr(0, 24));
        // Any exception would not do: the message has to name the depth limit, which proves that
        // nesting was what stopped the reader.
        try {
            Sentinel::ExtractGeoInfoFromGML(deep);
            ADD_FAILURE() << "read";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("MaximumDocumentDepth"), std::string::npos) << e.what();
        }
    }
}

TEST(SentinelDiscovery, BandIdentifiers) {
    auto table = Sentinel::GetBandIdNames();
    // Keys are zero-based numbers written as text. B8A takes key 8, so key 7 is B08 while key 9 is
    // B09: the distance between key and band number disappears after it.
    EXPECT_EQ(table.size(), 13u);
    EXPECT_EQ(table.at("0"), "B01");
    EXPECT_EQ(table.at("7"), "B08");
    EXPECT_EQ(table.at("8"), "B8A");
    EXPECT_EQ(table.at("9"), "B09");
    EXPECT_EQ(table.at("10"), "B10");
    EXPECT_EQ(table.at("12"), "B12");
}
