// A layer read from GeoJSON saves as a shapefile: every column type the GeoJSON reader
// gives has a dBASE field, chosen as GDAL's shapefile driver chooses it.
#include <Data/Variant.h>
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>
#include <ZR/Spatial/Shape/Backends/Shapefile/ShapeFileIOImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>
#include <shapefil.h>

#include <memory>
#include <string>

namespace {

using ZR::Spatial::Shape::Backends::impl::GeoJsonIOImpl;
using ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl;
using ZR::Spatial::Shape::impl::CreateShapeLayer;

// Columns typed while reading: text, logical, integers (one beyond 32 bits), doubles,
// dates, nested values and a column that never holds a value.
const char* const Mixed = R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"Šentjur","ok":true,"n":3,"big":9007199254740993,"h":3.25,
 "day":"2024-02-29","nested":{"a":[1,2]},"nothing":null},"geometry":{"type":"Point","coordinates":[1,2]}},
{"type":"Feature","properties":{"name":"b","ok":false,"n":-4,"big":5,"h":-0.5,"day":"2023-12-31",
 "nested":[3],"nothing":null},"geometry":{"type":"Point","coordinates":[3,4]}}]})";

// What one dBASE field of the saved table should look like; Native is the type letter in the table
// header, such as 'C' for text or 'D' for a date.
struct Field {
    const char* Name;
    char Native;
    bool Numeric;
};

TEST(ShapefileFromGeoJson, EveryColumnBecomesAField) {
    auto layer = CreateShapeLayer(0);
    ASSERT_TRUE(GeoJsonIOImpl().LoadFromContent(Mixed, *layer));
    ZrTesting::TempFolder folder;
    const std::string path = (folder.Path() / "mixed.shp").string();
    ASSERT_TRUE(ShapeFileIOImpl().Save(path, *layer));

    // The deleter closes the table even when an ASSERT below leaves the test early.
    std::unique_ptr<DBFInfo, decltype(&DBFClose)> dbf(DBFOpen((folder.Path() / "mixed.dbf").c_str(), "rb"), &DBFClose);
    ASSERT_TRUE(dbf);
    const Field expected[] = {{"name", 'C', false},   {"ok", 'L', false},     {"n", 'N', true},
                              {"big", 'N', true},     {"h", 'N', true},       {"day", 'D', false},
                              {"nested", 'C', false}, {"nothing", 'C', false}};
    // An assertion that stops the test, because the loop indexes expected by field number and a
    // ninth field would read past its end.
    ASSERT_EQ(DBFGetFieldCount(dbf.get()), static_cast<int>(std::size(expected)));
    for (int i = 0; i < DBFGetFieldCount(dbf.get()); ++i) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0;
        int decimals = 0;
        DBFGetFieldInfo(dbf.get(), i, name, &width, &decimals);
        EXPECT_STREQ(name, expected[i].Name);
        EXPECT_EQ(DBFGetNativeFieldType(dbf.get(), i), expected[i].Native) << name;
        // Holds for "nothing" too: a column without a single value still needs a field at least
        // one character wide.
        EXPECT_GE(width, 1) << name;
    }
    EXPECT_STREQ(DBFReadStringAttribute(dbf.get(), 0, 0), "Šentjur");
    EXPECT_STREQ(DBFReadLogicalAttribute(dbf.get(), 0, 1), "T");
    EXPECT_STREQ(DBFReadLogicalAttribute(dbf.get(), 1, 1), "F");
    // Compared as text because 9007199254740993 is 2^53 + 1, which a double would round to
    // 9007199254740992.
    EXPECT_STREQ(DBFReadStringAttribute(dbf.get(), 0, 3), "9007199254740993");
    EXPECT_DOUBLE_EQ(DBFReadDoubleAttribute(dbf.get(), 0, 4), 3.25);
    EXPECT_STREQ(DBFReadStringAttribute(dbf.get(), 0, 5), "20240229");
    // The second feature's nested value is the array [3], so its JSON text has the bracket at
    // index 0 and the digit at index 1. Any space or quote written before the digit would move it.
    EXPECT_EQ(std::string(DBFReadStringAttribute(dbf.get(), 1, 6)).find('3'), 1u);
    EXPECT_TRUE(DBFIsAttributeNULL(dbf.get(), 0, 7));
}

} // namespace
