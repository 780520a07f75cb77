/*
 * Checks the shapefile reader and writer against two independent judges: GDAL, run through a
 * Python script or ogrinfo, and shapelib, which builds odd files directly. Data goes three ways:
 * files written by GDAL or shapelib are loaded into a layer, layers are saved and dumped by GDAL
 * as JSON, and layers are saved and loaded again. SampleLayer supplies the layer for many of the
 * saving tests, and Value reads a loaded cell back by column name. Tests that touch the disk work
 * in a temporary folder of their own, so they share no files. Handles and streams must be closed
 * before a file is loaded or patched, since shapelib completes its headers on closing.
 */
#include "ShapefileEncoding.h"
#include <Core/LogRecord.h>
#include <Data/Exports.h>
#include <Data/Variant.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Backends/Shapefile/ShapeFileIOImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RealData.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>
#include <iconv.h>
#include <rapidjson/document.h>
#include <shapefil.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ZR::Spatial::Shape::ShapePart;
using ZR::Spatial::Shape::WriteWkt;
using ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl;
using ZR::Spatial::Shape::Backends::impl::ShapefileFilter;
using ZR::Spatial::Shape::impl::CreateShapeLayer;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ::Data::Structures::ValueType;
using Point = Geometry::Point3<double>;

using ZrTesting::LogCapture;

std::string PeerScript() { return (ZrTesting::CaseFolder("Shapefile") / "gdal_peer.py").string(); }

// Runs the script's "dump" command and parses what it prints. The checks are EXPECTs because an
// ASSERT cannot be used in a function that returns a value; after a failure the caller still gets
// a document, which may lack the members it asks for.
rapidjson::Document GdalDump(const std::string& path) {
    const ZrTesting::CommandResult result = ZrTesting::RunCommand({"/usr/bin/python3", PeerScript(), "dump", path});
    EXPECT_EQ(result.status, 0) << result.output;
    rapidjson::Document document;
    // Full precision makes RapidJSON round decimal numbers correctly, which the exact comparisons
    // of doubles such as 1e300 rely on; its faster default may be off in the last bits.
    document.Parse<rapidjson::kParseFullPrecisionFlag>(result.output.c_str());
    EXPECT_FALSE(document.HasParseError()) << result.output;
    return document;
}

// Reads in binary so that two files can be compared byte for byte. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadBytes(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

ZR::Spatial::Shape::impl::AttributeHeader* Header(ShapeLayerImpl& layer, const char* name) {
    return layer.Information().Attributes.FindAttribute(name);
}

::Data::Variant Value(ShapeObjectImpl* shape, ShapeLayerImpl& layer, const char* name) {
    // The position of the header in the attribute list is also the position of the value in the
    // shape. A name without a column gives a default Variant instead of failing, so a check for
    // null does not show that the column exists.
    auto* header = Header(layer, name);
    if (header == nullptr)
        return {};
    return shape->Values.at(static_cast<std::size_t>(layer.Information().Attributes.IndexOf(header))).Value;
}

::Data::Variant MakeDate(std::int32_t year, std::int32_t month, std::int32_t day) {
    // Starts from the minimum date and sets just year, month and day, the parts a dBASE date can
    // hold.
    Core::Ptr<::Data::Interfaces::IDateTime> date;
    Data_CreateMinimumDateTime(date.GetAddressOf());
    date->SetYear(year);
    date->SetMonth(month);
    date->SetDay(day);
    return ::Data::Variant(date);
}

// Gives every point a height of 0 and does not close the ring; a caller that wants a closed one
// repeats the first point at the end.
std::vector<Point> Ring(std::initializer_list<std::pair<double, double>> points) {
    std::vector<Point> ring;
    for (const auto& [x, y] : points)
        ring.push_back({x, y, 0.0});
    return ring;
}

// A polygon layer with one column of every kind the format stores, long and
// non-ASCII column names, and a second shape whose values are all null.
Core::Ptr<ShapeLayerImpl> SampleLayer() {
    // The order of the columns matters: the test against GDAL compares field names and formats as
    // lists in this order.
    auto layer = CreateShapeLayer(3);
    layer->SetName("sample");
    layer->AddHeaderObject("txt", static_cast<std::int32_t>(ValueType::String));
    layer->AddHeaderObject("small", static_cast<std::int32_t>(ValueType::Int32));
    layer->AddHeaderObject("big", static_cast<std::int32_t>(ValueType::Int64));
    layer->AddHeaderObject("value", static_cast<std::int32_t>(ValueType::Double));
    layer->AddHeaderObject("flag", static_cast<std::int32_t>(ValueType::Bool));
    layer->AddHeaderObject("day", static_cast<std::int32_t>(ValueType::DateTime));
    // This name and the next share their first ten bytes, "descriptio", so cutting them to the
    // length of a dBASE name makes them collide and forces a new name for the second.
    layer->AddHeaderObject("description_long", static_cast<std::int32_t>(ValueType::String));
    layer->AddHeaderObject("description_other", static_cast<std::int32_t>(ValueType::String));
    // Nine two-byte letters and an x make 19 bytes. The ten-byte limit falls after the fifth
    // letter, which leaves "čšžčš"; counting characters instead of bytes would keep too much.
    layer->AddHeaderObject("čšžčšžčšžx", static_cast<std::int32_t>(ValueType::String));
    {
        // The inner block ends the insertion scope before the layer is handed to the caller.
        ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*layer);
        ShapeObjectImpl* shape = layer->InsertShapeObject();
        // Outer ring counter-clockwise and hole clockwise: the writer turns both.
        shape->Parts.emplace_back(Ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
        ShapePart hole(Ring({{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}}));
        // Marks the ring as a hole explicitly; the tests expect the same mark, 1, on the hole
        // after loading, and 0 on the outer ring.
        hole.MarkHole(1);
        shape->Parts.push_back(hole);
        shape->UpdateBoundingBox();
        shape->SetAttributeValue(Header(*layer, "txt"), ::Data::Variant::FromString("Čeřšňa žluť"), false);
        // Eleven characters with the sign, which is where the expected width of 11 for this field
        // comes from.
        shape->SetAttributeValue(Header(*layer, "small"), ::Data::Variant(std::int32_t{-2147483647}), false);
        // This is -(2^53 + 1), the first size of integer that a double cannot hold, so a detour
        // through double on either side would show. Its 17 characters give the expected field
        // width.
        shape->SetAttributeValue(Header(*layer, "big"), ::Data::Variant(std::int64_t{-9007199254740993}), false);
        // The smallest normal double, negative and with all 17 significant digits, takes 24
        // characters: sign, digit, point, 16 decimals and "e-308". A narrower field would lose
        // digits or the exponent.
        shape->SetAttributeValue(Header(*layer, "value"), ::Data::Variant(-2.2250738585072014e-308), false);
        shape->SetAttributeValue(Header(*layer, "flag"), ::Data::Variant(true), false);
        // A year of three digits has to be padded to "0987" in the eight-character date; without
        // the zero the month and day would shift.
        shape->SetAttributeValue(Header(*layer, "day"), MakeDate(987, 3, 5), false);
        shape->SetAttributeValue(Header(*layer, "description_long"), ::Data::Variant::FromString("a"), false);
        shape->SetAttributeValue(Header(*layer, "description_other"), ::Data::Variant::FromString("b"), false);
        shape->SetAttributeValue(Header(*layer, "čšžčšžčšžx"), ::Data::Variant::FromString("c"), false);

        ShapeObjectImpl* nulls = layer->InsertShapeObject();
        nulls->Parts.emplace_back(Ring({{20, 0}, {21, 0}, {20, 1}, {20, 0}}));
        nulls->UpdateBoundingBox();
        // Sets a null in every column, so that the tests can tell a stored null from 0, false or
        // an empty text in each kind of field.
        for (const auto& header : layer->Information().Attributes.GetHeaders())
            nulls->SetAttributeValue(header.GetRaw(), ::Data::Variant(), false);
    }
    return layer;
}

// ---------------------------------------------------------------- GDAL writes, we read

struct GdalEncodingCase {
    // One way of marking the encoding of a table. Encoding and Text go to the script that writes
    // the file, and Text is also what the loaded layer must give back as UTF-8.
    const char* Name;
    const char* Encoding;
    const char* Text;
    // When false the ".cpg" file is deleted before loading, so the reader has to find the encoding
    // without it.
    bool KeepCpg;
    std::uint8_t LanguageDriver; // written into the table header when not 0
};

class ShapefileFromGdal : public ::testing::TestWithParam<GdalEncodingCase> {};

// The script writes two records, one with values and one with nulls. The file is then altered as
// the case asks, and must still load with the same texts, numbers, dates, rings and projection.
TEST_P(ShapefileFromGdal, ReadsTextsNumbersNullsDatesAndProjection) {
    const GdalEncodingCase& encoding = GetParam();
    ZrTesting::TempFolder folder;
    const std::string path = folder / "gdal.shp";
    const auto written =
        ZrTesting::RunCommand({"/usr/bin/python3", PeerScript(), "write", path, encoding.Encoding, encoding.Text});
    ASSERT_EQ(written.status, 0);
    if (!encoding.KeepCpg)
        fs::remove(folder / "gdal.cpg");
    if (encoding.LanguageDriver != 0) {
        // Opened for reading and writing together, since opening for output alone would empty the
        // table.
        std::fstream dbf(folder / "gdal.dbf", std::ios::binary | std::ios::in | std::ios::out);
        // Byte 29 of a dBASE header holds the language driver. The value 0xC8 is 200, which the
        // reader's encoding names map to CP1250.
        dbf.seekp(29);
        dbf.put(static_cast<char>(encoding.LanguageDriver));
    }

    auto layer = CreateShapeLayer(0);
    ASSERT_TRUE(ShapeFileIOImpl().Load(path, *layer));
    // Stops the test on a wrong count, because the lines below fetch shapes 0 and 1 and use the
    // pointers at once.
    ASSERT_EQ(layer->GetShapeObjectCount(), 2);
    // The layer takes its name from the file name without the extension.
    EXPECT_STREQ(layer->GetName(), "gdal");
    EXPECT_EQ(layer->GetBaseGeometryType(), 3);
    ShapeObjectImpl* first = layer->GetShapeObjectAt(std::uint64_t{0});
    EXPECT_EQ(Value(first, *layer, "txt").ToString(), encoding.Text);
    EXPECT_EQ(Value(first, *layer, "count").ToInt64(), -123456789);
    // One above 2^53, so the value survives only if the digits are read as an integer and not by
    // way of a double.
    EXPECT_EQ(Value(first, *layer, "big").ToInt64(), 9007199254740993);
    EXPECT_EQ(Value(first, *layer, "value").ToDouble(), 0.125);
    ::Data::Interfaces::IDateTime* day = Value(first, *layer, "day").GetDateTime();
    // GetDateTime gives a null pointer for a value that is no date; the test stops here instead of
    // dereferencing it.
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->GetYear(), 987);
    EXPECT_EQ(day->GetMonth(), 3);
    EXPECT_EQ(day->GetDay(), 5);
    ASSERT_EQ(first->Parts.size(), 2u);
    EXPECT_EQ(first->Parts[1].Points.size(), 5u);
    EXPECT_EQ(first->Parts[1].Hole, 1);
    // The record number plus one as the shape's identifier.
    ::Data::Variant id;
    ASSERT_TRUE(first->GetProperties()->GetValue("id", &id, nullptr));
    EXPECT_EQ(id.ToInt32(), 1);

    ShapeObjectImpl* second = layer->GetShapeObjectAt(std::uint64_t{1});
    for (const char* name : {"txt", "count", "big", "value", "day"})
        EXPECT_EQ(Value(second, *layer, name).GetType(), ValueType::Null) << name;
    ASSERT_NE(layer->GetSourceCrs(), nullptr);
    EXPECT_EQ(layer->GetSourceCrs()->GetSrsId(), 3794);
    // A shape kept past its layer still gives its identifier.
    Core::Ptr<ShapeObjectImpl> kept(second);
    // Drops the test's reference to the layer. After this the raw pointers first and second are
    // left alone and the shape is reached through kept, which holds a reference of its own.
    layer = nullptr;
    ASSERT_NE(kept->GetProperties(), nullptr);
    ASSERT_TRUE(kept->GetProperties()->GetValue("id", &id, nullptr));
    // The second record has index 1, so its identifier is 2.
    EXPECT_EQ(id.ToInt32(), 2);
}

// The Name of a case becomes the end of the test's name. GoogleTest accepts just letters, digits
// and underscores there and wants the names to be unique, so a new case needs a Name such as
// "Cp1252" without dashes or spaces.
INSTANTIATE_TEST_SUITE_P(
    Encodings, ShapefileFromGdal,
    ::testing::Values(GdalEncodingCase{"Utf8", "UTF-8", "Čeřšňa žluť ✓", true, 0},
                      GdalEncodingCase{"Cp1250", "CP1250", "Čeřšňa žluť", true, 0},
                      // The language driver says what the missing ".cpg" would.
                      GdalEncodingCase{"Cp1250ByLanguageDriver", "CP1250", "Čeřšňa žluť", false, 0xC8},
                      // GDAL's default: ISO-8859-1 through language driver 87, no ".cpg".
                      GdalEncodingCase{"GdalDefault", "default", "Grüße, café", true, 0},
                      // Neither ".cpg" nor language driver: ISO-8859-1, as GDAL reads it.
                      GdalEncodingCase{"NoCodePage", "default", "Grüße, café", false, 0x00}),
    [](const ::testing::TestParamInfo<GdalEncodingCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------- we write, GDAL reads

TEST(ShapefileToGdal, KeepsTextsNumbersNullsDatesNamesRingsAndProjection) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "ours.shp";
    auto layer = SampleLayer();
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    // Created before the save so that the warnings of the save are there for Contains to find.
    LogCapture log;
    ASSERT_TRUE(ShapeFileIOImpl().Save(path, *layer));
    EXPECT_TRUE(LogCapture::Contains("Column name description_long is too long"));
    // Compares the whole content: the name of the encoding with no line break after it.
    EXPECT_EQ(ReadBytes(folder / "ours.cpg"), "UTF-8");

    const rapidjson::Document dump = GdalDump(path);
    EXPECT_EQ(dump["epsg"].GetInt(), 3794);
    EXPECT_STREQ(dump["type"].GetString(), "Polygon");
    std::vector<std::string> names;
    std::vector<std::string> formats;
    for (const auto& field : dump["fields"].GetArray()) {
        names.push_back(field["name"].GetString());
        // Puts type, width and decimals into one text, such as "Integer64 17.0", so that one
        // comparison of lists covers every field and a failure prints them together.
        formats.push_back(std::string(field["type"].GetString()) + " " + std::to_string(field["width"].GetInt()) + "." +
                          std::to_string(field["precision"].GetInt()));
    }
    // Integer fields as wide as their widest value, doubles wide enough for any double.
    EXPECT_EQ(formats,
              (std::vector<std::string>{"String 254.0", "Integer64 11.0", "Integer64 17.0", "Real 24.10", "String 1.0",
                                        "Date 10.0", "String 254.0", "String 254.0", "String 254.0"}));
    // Cut to ten bytes on a character boundary, unique without regard to case.
    EXPECT_EQ(names, (std::vector<std::string>{"txt", "small", "big", "value", "flag", "day", "descriptio",
                                               "descript_1", "čšžčš"}));
    // From here on the values are looked up by the shortened field names, which are the keys in
    // the dump.
    const auto& feature = dump["features"][0];
    EXPECT_STREQ(feature["txt"].GetString(), "Čeřšňa žluť");
    EXPECT_EQ(feature["small"].GetInt64(), -2147483647);
    EXPECT_EQ(feature["big"].GetInt64(), -9007199254740993);
    // Exact equality is intended: the 17 significant digits in the file identify one double, and
    // the dump is parsed with full precision.
    EXPECT_EQ(feature["value"].GetDouble(), -2.2250738585072014e-308);
    EXPECT_STREQ(feature["flag"].GetString(), "T");
    // The dump gives dates in ISO form, so the table's 09870305 appears with its padded year.
    EXPECT_STREQ(feature["day"].GetString(), "0987-03-05");
    EXPECT_STREQ(feature["descriptio"].GetString(), "a");
    EXPECT_STREQ(feature["descript_1"].GetString(), "b");
    // Outer ring clockwise, hole counter-clockwise.
    EXPECT_STREQ(feature["@wkt"].GetString(), "POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2))");
    const auto& nulls = dump["features"][1];
    // GDAL reads a logical field as text: its null is "?".
    for (const std::string& name : names)
        EXPECT_TRUE(name == "flag" ? nulls[name.c_str()] == "?" : nulls[name.c_str()].IsNull()) << name;
}

// Saves the sample, loads it into a new layer and compares values, nulls and rings. It then saves
// the loaded layer once more, which shows that what the reader produces is acceptable input for
// the writer.
TEST(ShapefileRoundTrip, KeepsEveryValueAndKind) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "round.shp";
    auto layer = SampleLayer();
    ASSERT_TRUE(ShapeFileIOImpl().Save(path, *layer));
    auto loaded = CreateShapeLayer(0);
    ASSERT_TRUE(ShapeFileIOImpl().Load(path, *loaded));
    ASSERT_EQ(loaded->GetShapeObjectCount(), 2);
    ShapeObjectImpl* first = loaded->GetShapeObjectAt(std::uint64_t{0});
    EXPECT_EQ(Value(first, *loaded, "txt").ToString(), "Čeřšňa žluť");
    EXPECT_EQ(Value(first, *loaded, "small").ToInt64(), -2147483647);
    EXPECT_EQ(Value(first, *loaded, "big").ToInt64(), -9007199254740993);
    EXPECT_EQ(Value(first, *loaded, "value").ToDouble(), -2.2250738585072014e-308);
    // A logical field comes back as a number-like value: true reads as 1, and the test on dBASE
    // fields below expects 0 for false.
    EXPECT_EQ(Value(first, *loaded, "flag").ToInt32(), 1);
    EXPECT_EQ(Value(first, *loaded, "day").GetDateTime()->GetYear(), 987);
    // The original column name is gone after saving; the loaded layer knows the column by its
    // ten-byte form.
    EXPECT_EQ(Value(first, *loaded, "čšžčš").ToString(), "c");
    ShapeObjectImpl* second = loaded->GetShapeObjectAt(std::uint64_t{1});
    for (const auto& header : loaded->Information().Attributes.GetHeaders())
        EXPECT_EQ(Value(second, *loaded, header->GetName()).GetType(), ValueType::Null) << header->GetName();
    // The ring without a closing point was closed on writing.
    EXPECT_EQ(second->Parts.at(0).Points.size(), 4u);
    // The sample has no coordinate system, so no projection is written and the loaded layer must
    // not make one up.
    EXPECT_EQ(loaded->GetSourceCrs(), nullptr);
    // The hole stays a hole through a second save.
    ASSERT_EQ(first->Parts.size(), 2u);
    EXPECT_EQ(first->Parts[0].Hole, 0);
    EXPECT_EQ(first->Parts[1].Hole, 1);
    // Saved under a second name so that the result cannot be confused with the files of the first
    // save.
    const std::string again = folder / "again.shp";
    ASSERT_TRUE(ShapeFileIOImpl().Save(again, *loaded));
    EXPECT_STREQ(GdalDump(again)["features"][0]["@wkt"].GetString(),
                 "POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2))");
}

// Uses letters outside ASCII in both the folder and the file name, including a space. GDAL must
// find the files under the same path, which shows that the name on disk is the UTF-8 text that was
// asked for.
TEST(ShapefileRoundTrip, FileNamesInUtf8) {
    ZrTesting::TempFolder folder;
    fs::create_directory(folder.Path() / "čšž");
    const std::string path = (folder.Path() / "čšž" / "Žluťoučký kůň.shp").string();
    auto layer = SampleLayer();
    ASSERT_TRUE(ShapeFileIOImpl().Save(path, *layer));
    EXPECT_EQ(GdalDump(path)["features"].Size(), 2u);
    auto loaded = CreateShapeLayer(0);
    ASSERT_TRUE(ShapeFileIOImpl().Load(path, *loaded));
    // The layer name must come out of the path as intact UTF-8, without bytes lost when the
    // extension is removed.
    EXPECT_STREQ(loaded->GetName(), "Žluťoučký kůň");
    EXPECT_EQ(loaded->GetShapeObjectCount(), 2);
}

// Pairs the limits of 64-bit integers with doubles that are hard to print: a huge one, one without
// an exact binary form, one with many digits on both sides of the point, and 5e-324, the smallest
// double above zero.
TEST(ShapefileRoundTrip, KeepsExtremeNumbers) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "numbers.shp";
    auto layer = CreateShapeLayer(1);
    layer->AddHeaderObject("i64", static_cast<std::int32_t>(ValueType::Int64));
    layer->AddHeaderObject("d", static_cast<std::int32_t>(ValueType::Double));
    // The lowest 64-bit integer, -9223372036854775808, needs 20 characters with its sign, one more
    // than the highest, so the width of the field has to count the minus.
    const std::vector<std::pair<std::int64_t, double>> values = {{std::numeric_limits<std::int64_t>::min(), 1e300},
                                                                 {std::numeric_limits<std::int64_t>::max(), -0.1},
                                                                 {0, 123456789.123456789},
                                                                 {-1, 5e-324}};
    {
        ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*layer);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const Point point{static_cast<double>(i), 1.0, 0.0};
            // The span refers to the local point, which therefore has to live until the call
            // returns.
            ShapeObjectImpl* shape = layer->InsertShapeObject(std::span<const Point>(&point, 1));
            shape->SetAttributeValue(Header(*layer, "i64"), ::Data::Variant(values[i].first), false);
            shape->SetAttributeValue(Header(*layer, "d"), ::Data::Variant(values[i].second), false);
        }
    }
    ASSERT_TRUE(ShapeFileIOImpl().Save(path, *layer));
    auto loaded = CreateShapeLayer(0);
    ASSERT_TRUE(ShapeFileIOImpl().Load(path, *loaded));
    ASSERT_EQ(loaded->GetShapeObjectCount(), 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        ShapeObjectImpl* shape = loaded->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        // The integers are compared as integers, since near 2^63 neighbouring doubles lie 1024 or
        // more apart and would hide an error in the last digits.
        EXPECT_EQ(Value(shape, *loaded, "i64").ToInt64(), values[i].first) << i;
        EXPECT_EQ(Value(shape, *loaded, "d").ToDouble(), values[i].second) << i;
    }
    // GDAL reads integer fields of 19 digits and more as doubles; the doubles it reads exactly.
    const rapidjson::Document dump = GdalDump(path);
    EXPECT_EQ(dump["features"][0]["d"].GetDouble(), 1e300);
    EXPECT_EQ(dump["features"][2]["d"].GetDouble(), 123456789.123456789);
}

// ---------------------------------------------------------------- dBASE edge cases written by shapelib

// A point file of `count` records at x = record number, with the table that `fill` makes.
template <class Fill>
std::string MakePointFile(const ZrTesting::TempFolder& folder, int count, Fill fill) {
    // The callback gets the open table before any point is written and adds both fields and rows.
    // Row i belongs to point i because the points are appended in order, so the callback should
    // write as many rows as count says.
    const std::string path = folder / "points.shp";
    SHPHandle shp = SHPCreate(path.c_str(), SHPT_POINT);
    DBFHandle dbf = DBFCreate((folder / "points.dbf").c_str());
    fill(dbf);
    for (int i = 0; i < count; ++i) {
        const double x = i;
        const double y = 0;
        SHPObject* object = SHPCreateSimpleObject(SHPT_POINT, 1, &x, &y, nullptr);
        // Record number -1 tells shapelib to append. The object stays the caller's and is
        // destroyed after each write.
        SHPWriteObject(shp, -1, object);
        SHPDestroyObject(object);
    }
    // Closing both handles brings the headers up to date on disk, which has to happen before the
    // path goes to a reader.
    SHPClose(shp);
    DBFClose(dbf);
    return path;
}

// Nine rows run through the accepted spellings of true and false and, in the first five, through
// good and bad dates. The two name fields differ in case alone.
TEST(ShapefileDbase, ReadsLogicalsDatesAndRepeatedNames) {
    ZrTesting::TempFolder folder;
    const char logicals[] = {'T', 't', 'Y', 'y', 'F', 'f', 'N', 'n', '?'};
    const std::string path = MakePointFile(folder, 9, [&](DBFHandle dbf) {
        DBFAddField(dbf, "flag", FTLogical, 1, 0);
        DBFAddNativeFieldType(dbf, "day", 'D', 8, 0);
        DBFAddField(dbf, "Name", FTString, 10, 0);
        DBFAddField(dbf, "NAME", FTString, 10, 0);
        const char* days[] = {"20240229", "0987030", "09870305", "20241301", nullptr,
                              nullptr,    nullptr,   nullptr,    nullptr};
        for (int i = 0; i < 9; ++i) {
            char logical[2] = {logicals[i], 0};
            // Writes the raw characters into the field without shapelib's checks or formatting.
            // That is how values such as a seven-character date or the month 13 get into the
            // table.
            DBFWriteAttributeDirectly(dbf, i, 0, logical);
            if (days[i] != nullptr)
                DBFWriteAttributeDirectly(dbf, i, 1, const_cast<char*>(days[i]));
            else
                DBFWriteNULLAttribute(dbf, i, 1);
            DBFWriteStringAttribute(dbf, i, 2, "first");
            DBFWriteStringAttribute(dbf, i, 3, "second");
        }
    });
    auto layer = CreateShapeLayer(0);
    ASSERT_TRUE(ShapeFileIOImpl().Load(path, *layer));
    ASSERT_EQ(layer->GetShapeObjectCount(), 9);
    // The entries follow the order of logicals; -1 stands for the null that '?' must become.
    const int expected[] = {1, 1, 1, 1, 0, 0, 0, 0, -1};
    for (int i = 0; i < 9; ++i) {
        const ::Data::Variant flag = Value(layer->GetShapeObjectAt(static_cast<std::uint64_t>(i)), *layer, "flag");
        if (expected[i] < 0)
            EXPECT_EQ(flag.GetType(), ValueType::Null) << logicals[i];
        else
            EXPECT_EQ(flag.ToInt32(), expected[i]) << logicals[i];
    }
    auto dayOf = [&](int i) { return Value(layer->GetShapeObjectAt(static_cast<std::uint64_t>(i)), *layer, "day"); };
    // The first date is 29 February of a leap year, so it also shows that valid days at the end of
    // a month are not refused.
    ASSERT_NE(dayOf(0).GetDateTime(), nullptr);
    EXPECT_EQ(dayOf(0).GetDateTime()->GetDay(), 29);
    // A dBASE date has no time of day, so the reader must give midnight in UTC and not a local
    // time.
    EXPECT_EQ(dayOf(0).GetDateTime()->GetHour(), 0);
    EXPECT_STREQ(dayOf(0).GetDateTime()->GetTimeZone(), "Etc/UTC");
    EXPECT_EQ(dayOf(1).GetType(), ValueType::Null);            // seven characters
    EXPECT_EQ(dayOf(2).GetDateTime()->GetYear(), 987);         // padded year
    EXPECT_EQ(dayOf(3).GetType(), ValueType::Null);            // no such month
    EXPECT_EQ(dayOf(4).GetType(), ValueType::Null);            // null date
    EXPECT_EQ(layer->Information().Attributes.GetCount(), 3u); // two fields of one name
    // Asking for "name" reaches the column made from "Name" and "NAME", and the text shows that
    // the first of the two fields supplies the value.
    EXPECT_EQ(Value(layer->GetShapeObjectAt(std::uint64_t{0}), *layer, "name").ToString(), "first");
}

// The text has the right eight characters, so its length does not turn it into a null as it does
// for "0987030". The year "abcd" then fails to convert, and the load ends with an exception.
TEST(ShapefileDbase, DateThatIsNoNumberThrows) {
    ZrTesting::TempFolder folder;
    const std::string path = MakePointFile(folder, 1, [](DBFHandle dbf) {
        DBFAddNativeFieldType(dbf, "day", 'D', 8, 0);
        DBFWriteAttributeDirectly(dbf, 0, 0, const_cast<char*>("abcd0101"));
    });
    auto layer = CreateShapeLayer(0);
    // The type of the conversion's exception must survive even though the text around it is
    // extended with the file and the record.
    EXPECT_THROW(ShapeFileIOImpl().Load(path, *layer), std::invalid_argument);
    // The conversion's text ends the one that names the file and the record.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { ShapeFileIOImpl().Load(path, *layer); }),
              "The shapefile " + path +
                  " cannot be read: record 1 of its table (.dbf) cannot be read: invalid stoi "
                  "argument");
}

// Shows in which order the window, the boxes and the attribute filter apply. Points lie at x = 0
// to 9 with n equal to x, and identifiers are one higher, so the point at x = 5 has identifier 6.
TEST(ShapefileLoad, OffsetCountBoxesAndFilter) {
    ZrTesting::TempFolder folder;
    const std::string path = MakePointFile(folder, 10, [](DBFHandle dbf) {
        DBFAddField(dbf, "n", FTInteger, 5, 0);
        for (int i = 0; i < 10; ++i)
            DBFWriteIntegerAttribute(dbf, i, 0, i);
    });
    auto ids = [](ShapeLayerImpl& layer) {
        std::vector<int> result;
        for (int i = 0; i < layer.GetShapeObjectCount(); ++i) {
            ::Data::Variant id;
            layer.GetShapeObjectAt(static_cast<std::uint64_t>(i))->GetProperties()->GetValue("id", &id, nullptr);
            result.push_back(id.ToInt32());
        }
        return result;
    };
    auto layer = CreateShapeLayer(0);
    ShapeFileIOImpl io;
    ShapefileFilter notSix;
    notSix.MatchesAttributes = [](const std::map<std::string, ::Data::Variant>& values) {
        // The filter sees the values by column name; at throws if the column is missing, so a
        // wrong name would not pass unnoticed.
        return values.at("n").ToInt64() != 6;
    };
    // Skips five records and takes three: x = 5, 6 and 7, with identifiers 6, 7 and 8.
    ASSERT_TRUE(io.Load(path, *layer, 5, 3, {}, {}));
    EXPECT_EQ(ids(*layer), (std::vector<int>{6, 7, 8}));
    ASSERT_TRUE(io.Load(path, *layer, 5, 3, {}, notSix));
    // The window is taken before the attribute filter. Of x = 5, 6 and 7 the filter drops 6, and
    // no later record fills the gap, so two shapes remain.
    EXPECT_EQ(ids(*layer), (std::vector<int>{6, 8}));
    const ShapeFileIOImpl::Box2 all{{-1, -1}, {100, 1}};
    // Ends at 5.5 while the next box starts at 6.5, so the point at x = 6 falls between the two.
    const ShapeFileIOImpl::Box2 notSixBox{{-1, -1}, {5.5, 1}};
    const ShapeFileIOImpl::Box2 alsoSeven{{6.5, -1}, {100, 1}};
    ASSERT_TRUE(io.Load(path, *layer, 5, 3, {all}, {}));
    EXPECT_EQ(ids(*layer), (std::vector<int>{6, 7, 8}));
    ASSERT_TRUE(io.Load(path, *layer, 5, 3, {notSixBox, alsoSeven}, {}));
    // With boxes the window counts just the records the boxes hit. These are x = 0 to 5 and 7 to
    // 9; skipping five leaves 5, 7, 8 and 9, and the first three have identifiers 6, 8 and 9.
    EXPECT_EQ(ids(*layer), (std::vector<int>{6, 8, 9}));
    // A window past the last record is empty, as in GeoPackage and GeoJSON.
    EXPECT_TRUE(io.Load(path, *layer, 10, 3, {}, {}));
    // The layer still held three shapes from the load before, so an empty result also shows that a
    // load replaces the old content.
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    EXPECT_TRUE(io.Load(path, *layer, 10, 3, {all}, {}));
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
}

// One record with three flawed parts checks what the reader repairs and what it drops. A repeated
// point is removed, an open ring is closed, and a part too short for a ring is left out with a
// message.
TEST(ShapefileLoad, CleansPartsOfLinesAndPolygons) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "rings.shp";
    SHPHandle shp = SHPCreate(path.c_str(), SHPT_POLYGON);
    // A B B C A, then an open ring A B C D, then a part of two points.
    const double xs[] = {0, 1, 1, 1, 0, 0, 1, 1, 0, 5, 6};
    const double ys[] = {0, 0, 0, 1, 0, 0, 0, 1, 1, 5, 6};
    // Where the parts begin in the point arrays: points 0 to 4, 5 to 8, and 9 to 10.
    const int starts[] = {0, 5, 9};
    SHPObject* object = SHPCreateObject(SHPT_POLYGON, -1, 3, starts, nullptr, 11, xs, ys, nullptr, nullptr);
    SHPWriteObject(shp, -1, object);
    SHPDestroyObject(object);
    SHPClose(shp);
    LogCapture log;
    auto layer = CreateShapeLayer(0);
    ASSERT_TRUE(ShapeFileIOImpl().Load(path, *layer));
    ShapeObjectImpl* shape = layer->GetShapeObjectAt(std::uint64_t{0});
    ASSERT_EQ(shape->Parts.size(), 2u);
    // The closed triangle and the closed square, in the order the ring classification gives.
    std::vector<std::size_t> sizes{shape->Parts[0].Points.size(), shape->Parts[1].Points.size()};
    // Sorted so that the check does not depend on the order of the rings. The first part loses its
    // doubled B and has 4 points; the second gains a closing point and has 5.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4u, 5u}));
    EXPECT_TRUE(LogCapture::Contains("Part has been fixed!"));
    EXPECT_TRUE(LogCapture::Contains("Invalid polygon shape part found [nPoints: 2]! Part IGNORED!"));
    // The test creates no table next to the geometry, and the load must not log a message about
    // that.
    EXPECT_TRUE(LogCapture::Contains("Database file") == false);
}

// A record without geometry must still give a shape, so that the count of shapes matches the
// records. The shape gets a single part, and the log says which part and shape had no points, both
// counted from one.
TEST(ShapefileLoad, NullRecordOfALineFileIsAnEmptyPart) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "lines.shp";
    SHPHandle shp = SHPCreate(path.c_str(), SHPT_ARC);
    SHPObject* object = SHPCreateObject(SHPT_NULL, -1, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    SHPWriteObject(shp, -1, object);
    SHPDestroyObject(object);
    SHPClose(shp);
    LogCapture log;
    auto layer = CreateShapeLayer(0);
    ASSERT_TRUE(ShapeFileIOImpl().Load(path, *layer));
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{0})->Parts.size(), 1u);
    EXPECT_TRUE(LogCapture::Contains("Zero point count!"));
    EXPECT_TRUE(LogCapture::Contains("PartNumber: 1 [Shape: 1/1]"));
}

// Three squares with a name each, written by shapelib.
void WriteThreeSquares(const std::string& path) {
    // The squares stand at x = 0, 10 and 20 with their corners clockwise, the direction a
    // shapefile uses for outer rings.
    SHPHandle shp = SHPCreate(path.c_str(), SHPT_POLYGON);
    // shapelib replaces the extension of the path, so passing the ".shp" name creates the ".dbf"
    // beside it.
    DBFHandle dbf = DBFCreate(path.c_str());
    DBFAddField(dbf, "name", FTString, 10, 0);
    for (int i = 0; i < 3; ++i) {
        const double x0 = 10.0 * i;
        double xs[] = {x0, x0, x0 + 1, x0 + 1, x0};
        double ys[] = {0, 1, 1, 0, 0};
        SHPObject* object = SHPCreateSimpleObject(SHPT_POLYGON, 5, xs, ys, nullptr);
        // The number shapelib returns for the new record is used for the table row, which keeps
        // each name with its square.
        const int record = SHPWriteObject(shp, -1, object);
        SHPDestroyObject(object);
        DBFWriteStringAttribute(dbf, record, 0, ("s" + std::to_string(i + 1)).c_str());
    }
    DBFClose(dbf);
    SHPClose(shp);
}

// Overwrites bytes in place and leaves the rest of the file as it is. The file must already exist:
// this mode does not create one, and the write would then have no effect and raise no error.
// Handles that wrote the file have to be closed first.
void PatchBytes(const std::string& path, std::streamoff at, const std::string& bytes) {
    std::fstream stream(path, std::ios::binary | std::ios::in | std::ios::out);
    stream.seekp(at);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// nc.shp of Debian's r-cran-sf, copied into the folder as nc.*, with one file changed.
struct DamagedShapefileCase {
    // One kind of damage and what should come of it. Damage receives the folder with the fresh
    // copy and may change, cut or remove files there; Reason is searched for within the message,
    // so a part of the text is enough.
    const char* Name;
    std::function<void(const fs::path& folder)> Damage;
    const char* Reason; // what the refusal says after the file's name
    bool GdalOpens;     // ogrinfo opens the file (and then reports an error of a record)
};

// Gives the four bytes of a number with the highest first, as the index file stores offsets and
// lengths: 0x3ffffff0 becomes 3F FF FF F0.
std::string BigEndian(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int b = 0; b < 4; ++b)
        bytes[static_cast<std::size_t>(b)] = static_cast<char>(value >> (8 * (3 - b)));
    return bytes;
}

// A shapefile whose geometry or table cannot be read is refused with the file and shapelib's
// reason, never loaded with its shapes missing or without geometry; GDAL refuses or reports
// the same files.
TEST(ShapefileLoad, DamagedRealFilesAreRefusedNamingTheFileAndTheReason) {
    const fs::path source = ZrTesting::RealData("sf/shape/nc.shp");
    // The index has a header of 100 bytes and then 8 bytes per record, offset first and length
    // second. Entry k, counted from zero, starts at 100 + 8 * k, so the length of entry 71 is at
    // 672 and the offset of record 41 at 420. With 100 records the file has 900 bytes, so cutting
    // it to 450 leaves 43 whole entries.
    const DamagedShapefileCase cases[] = {
        {"length of entity 72 0x7FFFFFFF",
         [](const fs::path& folder) { PatchBytes(folder / "nc.shx", 100 + 8 * 71 + 4, BigEndian(0x7FFFFFFF)); },
         "Invalid length for entity 71", false},
        {"index cut at half", [](const fs::path& folder) { fs::resize_file(folder / "nc.shx", 450); },
         "Failed to read all values for 100 records in .shx file", false},
        {"no index", [](const fs::path& folder) { fs::remove(folder / "nc.shx"); }, "Unable to open", false},
        {"empty geometry file",
         [](const fs::path& folder) { std::ofstream(folder / "nc.shp", std::ios::binary | std::ios::trunc).flush(); },
         ".shp file is unreadable, or corrupt", false},
        {"offset of record 41 past the end",
         [](const fs::path& folder) { PatchBytes(folder / "nc.shx", 100 + 8 * 40, BigEndian(0x3ffffff0)); },
         "the geometry of 1 of its 100 records cannot be read (record 41; Error in fread() reading object", true},
        {"offsets of records 7 and 90 past the end",
         [](const fs::path& folder) {
             // Records 7 and 90 are entries 6 and 89, at bytes 148 and 812. Two damaged records
             // show that the message counts them and lists their numbers instead of stopping at
             // the first.
             PatchBytes(folder / "nc.shx", 100 + 8 * 6, BigEndian(0x3ffffff0));
             PatchBytes(folder / "nc.shx", 100 + 8 * 89, BigEndian(0x3ffffff8));
         },
         "the geometry of 2 of its 100 records cannot be read (records 7, 90; ", true},
        {"table header length 0",
         [](const fs::path& folder) { PatchBytes(folder / "nc.dbf", 8, std::string(2, '\0')); },
         "its table (.dbf) cannot be opened", true},
    };
    for (const DamagedShapefileCase& c : cases) {
        // Adds the name of the case to failures below, which would otherwise not say which turn of
        // the loop they belong to.
        SCOPED_TRACE(c.Name);
        ZrTesting::TempFolder folder;
        // A new copy for each case, so that damage does not add up and the source files stay
        // untouched.
        for (const char* extension : {".shp", ".shx", ".dbf", ".prj"})
            fs::copy_file(fs::path(source).replace_extension(extension), folder / (std::string("nc") + extension));
        c.Damage(folder.Path());
        const std::string path = folder / "nc.shp";
        auto layer = CreateShapeLayer(0);
        const std::string error = ZrTesting::ErrorOf([&] { ShapeFileIOImpl().Load(path, *layer); });
        // Searching backwards from position 0 can match just at the start, so this checks that the
        // message begins with the file's path.
        EXPECT_EQ(error.rfind("The shapefile " + path + " cannot be read: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
        // A refused file must leave no shapes behind, not even those of the records that could be
        // read.
        EXPECT_EQ(layer->GetShapeObjectCount(), 0);
        // What GDAL makes of the same file: refused, or a record reported as not read.
        const ZrTesting::CommandResult ogr = ZrTesting::RunCommand({"ogrinfo", "-ro", "-al", "-q", path});
        EXPECT_EQ(ogr.status == 0, c.GdalOpens) << ogr.errors;
        // Recognised by the word "table" in the case's name: for such a case ogrinfo need not
        // print an ERROR. A new case with that word in its name is excused in the same way.
        const bool tableCase = std::string(c.Name).find("table") != std::string::npos;
        EXPECT_TRUE(!c.GdalOpens || tableCase || ogr.errors.find("ERROR") != std::string::npos) << ogr.errors;
        // The header alone does not need the records.
        if (!c.GdalOpens) {
            // For files that GDAL refuses to open, reading the metadata must fail with the same
            // message as a full load. The other cases are not compared here because their damage
            // lies in records or in the table.
            EXPECT_EQ(ZrTesting::ErrorOf([&] { ShapeFileIOImpl().GetMetadata(path); }), error);
        }
    }
}

// The count in the table's header is changed after the file is complete. The number of shapes must
// follow the geometry file, or the reader would try to produce about two billion rows.
TEST(ShapefileLoad, TableClaimingMoreRecordsThanItHoldsInventsNone) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "claims.shp";
    WriteThreeSquares(path);
    // 2^31 - 1 records claimed by a table that holds three.
    PatchBytes(folder / "claims.dbf", 4, std::string("\xff\xff\xff\x7f", 4));
    LogCapture log;
    auto layer = CreateShapeLayer(0);
    // The geometry file counts the records; every one of them is in the table.
    ASSERT_TRUE(ShapeFileIOImpl().Load(path, *layer));
    // Three records in the geometry file give three shapes, whatever number the table claims.
    EXPECT_EQ(layer->GetShapeObjectCount(), 3);
}

// An index that repeats its last entry adds no shapes, and records flagged deleted
// in the table are left out: GDAL reads both files so.
TEST(ShapefileLoad, RepeatedIndexEntriesAndDeletedRecordsAsGdalReadsThem) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "repeated.shp";
    WriteThreeSquares(path);
    {
        std::ifstream in(folder / "repeated.shx", std::ios::binary);
        std::string shx((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The last 8 bytes of the index are the offset and length of the third record. Appending
        // them again and again makes 100 more entries that point to the same square.
        const std::string last = shx.substr(shx.size() - 8);
        for (int i = 0; i < 100; ++i)
            shx += last;
        // The header gives the file length in 16-bit words: 100 + 3 * 8 + 100 * 8 = 924 bytes are
        // 462 words. Without the new length the added entries would lie outside the file as its
        // header describes it.
        const auto words = static_cast<std::uint32_t>(shx.size() / 2);
        for (int b = 0; b < 4; ++b)
            shx[24 + b] = static_cast<char>(words >> (8 * (3 - b)));
        // The temporary stream is destroyed at the end of the statement, so the index is complete
        // on disk before anything loads it.
        std::ofstream(folder / "repeated.shx", std::ios::binary | std::ios::trunc) << shx;
    }
    const auto names = [](ShapeLayerImpl& layer) {
        std::vector<std::string> result;
        for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
            result.push_back(Value(layer.GetShapeObjectAt(static_cast<std::uint64_t>(i)), layer, "name").ToString());
        return result;
    };
    const auto gdalNames = [](const std::string& file) {
        std::vector<std::string> result;
        const rapidjson::Document dump = GdalDump(file);
        for (const auto& feature : dump["features"].GetArray())
            result.emplace_back(feature["name"].GetString());
        return result;
    };
    auto layer = CreateShapeLayer(0);
    ASSERT_TRUE(ShapeFileIOImpl().Load(path, *layer));
    EXPECT_EQ(names(*layer), (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_EQ(names(*layer), gdalNames(path));
    // The count in the metadata must agree with the loaded shapes and not with the 103 entries in
    // the index.
    EXPECT_EQ(ShapeFileIOImpl().GetMetadata(path)->FeatureCount, 3);

    // The second record flagged deleted: its deletion byte follows the header.
    {
        std::ifstream in(folder / "repeated.dbf", std::ios::binary);
        std::string header(12, '\0');
        in.read(header.data(), 12);
        // Both lengths are stored with the low byte first. The casts to unsigned char matter where
        // char is signed, because a byte of 0x80 or more would otherwise become negative and spoil
        // the sum.
        const auto headerLength = static_cast<unsigned char>(header[8]) | static_cast<unsigned char>(header[9]) << 8;
        const auto recordLength = static_cast<unsigned char>(header[10]) | static_cast<unsigned char>(header[11]) << 8;
        in.close();
        // The record length includes the deletion byte, 1 + 10 = 11 here, so one record past the
        // header is the first byte of the second record. An asterisk there marks it as deleted.
        PatchBytes(folder / "repeated.dbf", headerLength + recordLength, "*");
    }
    ASSERT_TRUE(ShapeFileIOImpl().Load(path, *layer));
    EXPECT_EQ(names(*layer), (std::vector<std::string>{"s1", "s3"}));
    EXPECT_EQ(names(*layer), gdalNames(path));
    // The shape now at index 1 is the third record, and it must still have its geometry after the
    // one before it was left out.
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{1})->Parts.size(), 1u);
}

// The script writes polygons with rings inside rings. The reader has to decide which rings are
// holes of which outer ring, and the WKT of each shape is compared with the one GDAL gives.
TEST(ShapefileLoad, NestedRingsGroupAsGdalGroupsThem) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "nested.shp";
    ASSERT_EQ(ZrTesting::RunCommand({"/usr/bin/python3", PeerScript(), "nested", path}).status, 0);
    auto layer = CreateShapeLayer(0);
    ASSERT_TRUE(ShapeFileIOImpl().Load(path, *layer));
    const rapidjson::Document dump = GdalDump(path);
    ASSERT_EQ(static_cast<std::uint64_t>(dump["features"].Size()), layer->GetShapeObjectCount());
    for (rapidjson::SizeType i = 0; i < dump["features"].Size(); ++i) {
        const auto& parts = layer->GetShapeObjectAt(std::uint64_t{i})->Parts;
        // A part with Hole 0 is an outer ring. More than one of them in a shape makes it a
        // multipolygon.
        const auto outers = std::count_if(parts.begin(), parts.end(), [](const auto& p) { return p.Hole == 0; });
        std::string expected = dump["features"][i]["@wkt"].GetString();
        // Takes out the first space before a bracket, so that "POLYGON ((" becomes "POLYGON((",
        // the form WriteWkt gives.
        expected.erase(expected.find(" ("), 1);
        EXPECT_EQ(WriteWkt(outers > 1 ? 6 : 3, parts), expected) << i;
    }
}

TEST(ShapefileLoad, MissingPathAndWrongExtension) {
    ZrTesting::TempFolder folder;
    // Starts with a filled layer so that the zero counts below show that loading a missing file
    // clears both shapes and columns.
    auto layer = SampleLayer();
    LogCapture log;
    const std::string missing = folder / "missing.shp";
    EXPECT_FALSE(ShapeFileIOImpl().Load(missing, *layer));
    EXPECT_TRUE(LogCapture::Contains("File [" + missing + "] does not exist"));
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    EXPECT_EQ(layer->Information().Attributes.GetCount(), 0u);
    const std::string text = folder / "plain.txt";
    std::ofstream(text) << "text";
    // A wrong extension is answered with false and a message, as a missing file is; neither throws
    // from Load.
    EXPECT_FALSE(ShapeFileIOImpl().Load(text, *layer));
    EXPECT_TRUE(LogCapture::Contains("Invalid file extension [" + text + "]"));
    // GetMetadata has no success flag to return, so a missing file is an exception here.
    EXPECT_THROW(ShapeFileIOImpl().GetMetadata(missing), std::runtime_error);
}

TEST(ShapefileIo, ExtensionTestAndAppend) {
    ShapeFileIOImpl io;
    // Case does not matter and just the last extension counts, so "a.shp.bak" fails. A name that
    // is nothing but ".shp" has no extension in the sense of std::filesystem and fails too.
    EXPECT_TRUE(io.IsFileValid("/data/a.SHP"));
    EXPECT_TRUE(io.IsFileValid("a.shp"));
    EXPECT_FALSE(io.IsFileValid("a.shp.bak"));
    EXPECT_FALSE(io.IsFileValid("shp"));
    EXPECT_FALSE(io.IsFileValid("/data/.shp"));
    auto layer = CreateShapeLayer(1);
    // Appending is refused with an exception even for a plain point layer; callers have to save
    // the whole layer.
    EXPECT_THROW(io.Append("a.shp", *layer), std::runtime_error);
    EXPECT_EQ(ShapeFileIOImpl::GeometryTypeToShpType(0x1006), SHPT_POLYGONZ);
    EXPECT_EQ(ShapeFileIOImpl::GeometryTypeToShpType(0x3001), SHPT_NULL);
    EXPECT_EQ(ShapeFileIOImpl::ValueTypeToDbfDataType(static_cast<std::int32_t>(ValueType::UInt64)), 2);
}

// Reads name, count, type, extent, columns and projection without loading the records into a
// layer. The file comes from the same script as in the test of GDAL's files, so the five columns
// are txt, count, big, value and day.
TEST(ShapefileMetadata, HeadersWithoutRecords) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "meta.shp";
    ASSERT_EQ(ZrTesting::RunCommand({"/usr/bin/python3", PeerScript(), "write", path, "UTF-8", "x"}).status, 0);
    const auto metadata = ShapeFileIOImpl().GetMetadata(path);
    EXPECT_EQ(metadata->Name, "meta");
    EXPECT_EQ(metadata->FeatureCount, 2);
    EXPECT_EQ(metadata->GeometryType, 3);
    EXPECT_EQ(metadata->Extent.max.x, 21.0);
    EXPECT_EQ(metadata->Attributes.GetCount(), 5u);
    // Stops the test if there is no coordinate system, because the next line dereferences it.
    ASSERT_TRUE(metadata->Crs);
    EXPECT_EQ(metadata->Crs->GetSrsId(), 3794);
}

// ---------------------------------------------------------------- commit through temporary files

std::vector<std::string> FolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory lists its entries in no fixed order; sorting makes the result comparable with a
    // written list.
    std::sort(names.begin(), names.end());
    return names;
}

// Saves a good set of files, then saves a bad layer over it. The failed save must leave the same
// names with the same bytes, so no file may be replaced until the whole set has been written.
TEST(ShapefileSave, FailedSaveLeavesTheOldFilesWhole) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "set.shp";
    auto layer = SampleLayer();
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    ASSERT_TRUE(ShapeFileIOImpl().Save(path, *layer));
    const std::vector<std::string> names = FolderNames(folder.Path());
    EXPECT_EQ(names, (std::vector<std::string>{"set.cpg", "set.dbf", "set.prj", "set.shp", "set.shx"}));
    // Filled in the order of names, so index i means the same file in both lists when they are
    // compared at the end.
    std::vector<std::string> before;
    for (const std::string& name : names)
        before.push_back(ReadBytes(folder / name));

    // A date that no dBASE date can hold fails the save.
    auto bad = SampleLayer();
    // The year 12000 has five digits and a dBASE date has room for four, so the value cannot be
    // written without cutting it.
    bad->GetShapeObjectAt(std::uint64_t{0})->SetAttributeValue(Header(*bad, "day"), MakeDate(12000, 1, 1), false);
    LogCapture log;
    EXPECT_FALSE(ShapeFileIOImpl().Save(path, *bad));
    EXPECT_TRUE(LogCapture::Contains("Write failed!"));
    // Equal lists show two things: no old file is gone, and no temporary file is left behind.
    EXPECT_EQ(FolderNames(folder.Path()), names);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(ReadBytes(folder / names[i]), before[i]) << names[i];
}

TEST(ShapefileSave, ADateColumnsTextFailsTheSaveNamingIt) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "set.shp";
    auto layer = SampleLayer();
    // The text goes into the second shape, so the save fails after the first one was acceptable.
    // That is the harder case for leaving nothing behind.
    layer->GetShapeObjectAt(std::uint64_t{1})
        ->SetAttributeValue(Header(*layer, "day"), ::Data::Variant::FromString("infinity"), false);
    LogCapture log;
    EXPECT_FALSE(ShapeFileIOImpl().Save(path, *layer));
    EXPECT_TRUE(LogCapture::Contains("The value infinity in the field day is not a date"));
    // There was no earlier set of files here, so a failed save must leave the folder as empty as
    // it was.
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

TEST(ShapefileSave, UnsupportedColumnFailsTheSave) {
    ZrTesting::TempFolder folder;
    auto layer = SampleLayer();
    // Byte arrays have no dBASE field (GDAL refuses binary fields in shapefiles too).
    layer->AddHeaderObject("doc", static_cast<std::int32_t>(ValueType::Array));
    // Unlike a bad value, for which Save returns false, a column type without a field ends in an
    // exception that names the column.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { ShapeFileIOImpl().Save(folder / "json.shp", *layer); }),
              "The column doc holds binary values, which a shapefile cannot store");
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

TEST(ShapefileSave, NoStaleProjectionFile) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "set.shp";
    auto layer = SampleLayer();
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    ASSERT_TRUE(ShapeFileIOImpl().Save(path, *layer));
    // Stands for a spatial index left over from the earlier file; it would describe the positions
    // of shapes that are no longer there.
    std::ofstream(folder / "set.qix") << "old index";
    EXPECT_TRUE(fs::exists(folder / "set.prj"));
    auto plain = SampleLayer();
    ASSERT_TRUE(ShapeFileIOImpl().Save(path, *plain));
    // The second layer has no coordinate system. Both the old ".prj" and the old ".qix" must be
    // gone, or the new shapes would be read with a projection and an index that belong to other
    // data.
    EXPECT_EQ(FolderNames(folder.Path()), (std::vector<std::string>{"set.cpg", "set.dbf", "set.shp", "set.shx"}));
    EXPECT_TRUE(GdalDump(path)["epsg"].IsNull());
}

// A layer shown in another coordinate system must still be saved in the one it came from, so that
// the coordinates match the projection written beside them.
TEST(ShapefileSave, WritesSourceCoordinatesOfAReprojectedLayer) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "moved.shp";
    auto layer = CreateShapeLayer(1);
    layer->SetName("moved");
    {
        ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*layer);
        const Point point{500000.0, 100000.0, 0.0};
        layer->InsertShapeObject(std::span<const Point>(&point, 1));
    }
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    // Set after the source, so that the layer has a system to convert from. The file must
    // nevertheless receive metres in 3794 and not degrees in 4326.
    layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(4326).GetRaw());
    LogCapture log;
    ASSERT_TRUE(ShapeFileIOImpl().Save(path, *layer));
    EXPECT_TRUE(LogCapture::Contains("Reprojecting temporary geometry [moved] Source: 3794 <- Target: 4326"));
    const rapidjson::Document dump = GdalDump(path);
    EXPECT_EQ(dump["epsg"].GetInt(), 3794);
    EXPECT_STREQ(dump["features"][0]["@wkt"].GetString(), "POINT (500000 100000)");
}

// Without points there are no heights to decide by, and the writer picks the type with Z. The
// sample layer has the same geometry type 3 but points at height 0, and GDAL reports it as a flat
// "Polygon".
TEST(ShapefileSave, EmptyPolygonLayerIsPolygonZ) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "empty.shp";
    auto layer = CreateShapeLayer(3);
    ASSERT_TRUE(ShapeFileIOImpl().Save(path, *layer));
    // Opened with shapelib directly, because the type and the record count are to be checked as
    // the file header states them.
    SHPHandle shp = SHPOpen(path.c_str(), "rb");
    ASSERT_NE(shp, nullptr);
    EXPECT_EQ(shp->nShapeType, SHPT_POLYGONZ);
    EXPECT_EQ(shp->nRecords, 0);
    SHPClose(shp);
}

// ---------------------------------------------------------------- encodings

TEST(ShapefileEncoding, NamesOfCodePages) {
    using ZR::Spatial::Shape::Backends::impl::ShapefileEncodingName;
    // The texts are those found in a ".cpg" file or given by shapelib as "LDID/" and the language
    // driver's number. Several spellings lead to one iconv name, and no text at all means
    // ISO-8859-1.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {nullptr, "ISO-8859-1"},       {"UTF-8", "UTF-8"},      {"utf8", "UTF-8"},        {"1250", "CP1250"},
        {"CP1250", "CP1250"},          {"ANSI 1251", "CP1251"}, {"8859_2", "ISO-8859-2"}, {"88592", "ISO-8859-2"},
        {"LDID/87", "ISO-8859-1"},     {"LDID/200", "CP1250"},  {"LDID/3", "CP1252"},     {"LDID/250", ""},
        {"ISO-8859-15", "ISO-8859-15"}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ShapefileEncodingName(text), expected) << (text != nullptr ? text : "null");
    ZR::Spatial::Shape::Backends::impl::ShapefileTextDecoder decoder("CP1250");
    // CP1250 gives no character to the byte 0x81. It becomes the replacement character U+FFFD,
    // bytes EF BF BD, and decoding goes on with the x after it.
    EXPECT_EQ(decoder.Decode("\xC8\x81x"), "Č\xEF\xBF\xBDx");
    // The letter č takes the bytes C4 8D. A limit of 3 would fall between them, so the cut moves
    // back to 2 and leaves no half character.
    EXPECT_EQ(ZR::Spatial::Shape::Backends::impl::CutUtf8("ab\xC4\x8D", 3), "ab");
}

// ISO-8859-1 is recoded without iconv: every byte as iconv recodes it.
TEST(ShapefileEncoding, Latin1AsIconvRecodesIt) {
    // Holds the bytes 1 to 255. Zero is left out, since it would end the text wherever it is
    // handled as a C string.
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes += static_cast<char>(b);
    iconv_t reference = ::iconv_open("UTF-8", "ISO-8859-1");
    ASSERT_NE(reference, reinterpret_cast<iconv_t>(-1));
    // Room for two bytes per character, the most that an ISO-8859-1 character needs in UTF-8.
    std::string expected(bytes.size() * 2, '\0');
    // iconv moves these pointers and lowers the two counts as it works, so it gets copies and the
    // strings keep their own start.
    char* in = bytes.data();
    char* out = expected.data();
    std::size_t inLeft = bytes.size(), outLeft = expected.size();
    const std::size_t converted = ::iconv(reference, &in, &inLeft, &out, &outLeft);
    ::iconv_close(reference);
    // Checked after the converter is closed, so that a failure does not leave it open.
    ASSERT_NE(converted, static_cast<std::size_t>(-1));
    // Bytes 1 to 127 stay single and the 128 above them become two each: 127 + 256 = 383 of the
    // 510 bytes are used, and the unused rest is cut off.
    expected.resize(expected.size() - outLeft);
    ZR::Spatial::Shape::Backends::impl::ShapefileTextDecoder decoder("ISO-8859-1");
    EXPECT_TRUE(decoder.Recodes());
    EXPECT_EQ(decoder.Decode(bytes), expected);
    // The literal is split after \xDF because a hexadecimal escape takes in every hex digit that
    // follows, and the "e" would be read as part of it.
    EXPECT_EQ(decoder.Decode("Gr\xFC\xDF"
                             "e, caf\xE9"),
              "Grüße, café");
}

} // namespace
