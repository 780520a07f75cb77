/*
 * Tests the lookup table of LAS point classes and the reading of the .prj file that belongs to a
 * LAS path. The table tests compare entries with literal values and check that each thread gets
 * its own copy. The projection tests write different texts to cloud.prj and compare how the
 * lenient, the yes/no and the throwing call react to the same file. They share the captured log,
 * which is cleared before each test so that an older message cannot satisfy a check.
 */
#include "LidarTestSupport.h"

#include <ZR/Spatial/Lidar/LasHelper.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

using namespace ZR::Spatial::Lidar;
using ZrTesting::LogCapture;
using LidarTesting::WriteText;
using Platform::Logger::LevelError;
using Platform::Logger::LevelFatal;
using ZrTesting::TempFolder;

TEST(PointClasses, TableHasEveryCodeWithItsKeyNameKindAndColour) {
    const PointClassTable& table = LasHelper::GetClassifications();
    ASSERT_EQ(table.entries.size(), 256u);
    EXPECT_EQ(table.byCode.size(), 256u);
    // 256 distinct keys means that no two codes share one, which is why reserved and user-defined
    // keys end in their code, such as reserved_8.
    EXPECT_EQ(table.byKey.size(), 256u);
    for (std::int32_t code = 0; code < 256; ++code) {
        EXPECT_EQ(table.entries[static_cast<std::size_t>(code)].code, code);
        EXPECT_EQ(table.entries[static_cast<std::size_t>(code)].flag, 1);
        // Compares addresses: the lookup must hand out the table's own entry, not a copy.
        EXPECT_EQ(&LasHelper::GetClassification(table, code), &table.entries[static_cast<std::size_t>(code)]);
    }
    struct Expected {
        std::int32_t code;
        const char* key;
        const char* name;
        std::int32_t kind;
        Geometry::Color4<float> colour;
    };
    // Samples each kind (0, 1 and 2) and both ends of the code range. Colours are compared
    // exactly, so the table must hold the same float values as these literals.
    const Expected expected[] = {
        {0, "created", "Created, never classified", 0, {0.41f, 0.41f, 0.41f, 0.5f}},
        {2, "ground", "Ground", 0, {0.72f, 0.47f, 0.34f, 1}},
        {3, "low_vegetation", "Low Vegetation", 0, {0, 1, 0, 0.7f}},
        {7, "low_point", "Low Point (noise)", 0, {1, 1, 1, 1}},
        {8, "reserved_8", "Reserved", 1, {0, 0, 0, 1}},
        {11, "road_surface", "Road Surface", 0, {0.3f, 0.33f, 0.4f, 1}},
        {12, "reserved_12", "Reserved", 1, {0, 0, 0, 1}},
        {15, "transmission_tower", "Transmission Tower", 0, {1, 0.6f, 0, 1}},
        {16, "wire_connector", "Wire - Structure", 0, {1, 1, 0, 1}},
        {18, "high_noise", "High Noise", 0, {0, 0, 0, 1}},
        {19, "reserved_19", "Reserved", 1, {0, 0, 0, 1}},
        {63, "reserved_63", "Reserved", 1, {0, 0, 0, 1}},
        {64, "user_defined_64", "User definable", 2, {0, 0, 0, 1}},
        {255, "user_defined_255", "User definable", 2, {0, 0, 0, 1}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.code);
        const PointClass& entry = LasHelper::GetClassification(table, e.code);
        EXPECT_EQ(entry.key, e.key);
        EXPECT_EQ(entry.name, e.name);
        EXPECT_EQ(entry.kind, e.kind);
        EXPECT_EQ(entry.colour.r, e.colour.r);
        EXPECT_EQ(entry.colour.g, e.colour.g);
        EXPECT_EQ(entry.colour.b, e.colour.b);
        EXPECT_EQ(entry.colour.a, e.colour.a);
        EXPECT_EQ(table.byKey.at(e.key), static_cast<std::size_t>(e.code));
    }
    // One past the end, one below the start and one far outside: an invalid code must throw rather
    // than index the array of 256. ADD_FAILURE marks a call that returned normally.
    for (std::int32_t code : {256, -1, 1000}) {
        try {
            LasHelper::GetClassification(table, code);
            ADD_FAILURE() << code;
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "invalid unordered_map<K, T> key");
        }
    }
}

TEST(PointClasses, EachThreadHasItsOwnEqualTable) {
    const PointClassTable* mine = &LasHelper::GetClassifications();
    // A repeated call on the same thread returns the same object, so references to it stay usable
    // between calls.
    EXPECT_EQ(&LasHelper::GetClassifications(), mine);
    const PointClassTable* theirs = nullptr;
    std::string theirKey;
    std::thread([&] {
        theirs = &LasHelper::GetClassifications();
        // The key is copied while the thread still runs, because its table may end with it. After
        // the join the pointer is compared but not followed.
        theirKey = LasHelper::GetClassification(*theirs, 16).key;
    }).join();
    // This thread's table is still alive, so equal addresses could only mean that both threads
    // share one table.
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(theirKey, "wire_connector");
}

// Creates the system for an EPSG code. EXPECT is used because gtest's ASSERT macros need a
// function returning void; after a failure the pointer may be null, and callers use it at once.
Core::Ptr<ZR::Interfaces::ICrs> Epsg(std::int32_t code) {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    EXPECT_TRUE(ZRSpatialProjection_CreateCrsFromEpsg(code, crs.GetAddressOf()));
    return crs;
}

// Supplies the two paths in a fresh folder. No test here creates cloud.las: the helper works from
// its path alone. m_folder must stay declared first, since the path initialisers use it.
class ProjectionFiles : public ::testing::Test {
protected:
    void SetUp() override { LogCapture::Clear(); }
    TempFolder m_folder;
    std::string m_las = m_folder / "cloud.las";
    std::string m_prj = m_folder / "cloud.prj";
};

TEST_F(ProjectionFiles, MissingFile) {
    // Without a .prj file the first two calls just answer null and false, while GetProjection
    // throws and logs the same text as fatal.
    EXPECT_FALSE(LasHelper::GetProjectionOrNull(m_las));
    EXPECT_FALSE(LasHelper::HasProjection(m_las));
    try {
        LasHelper::GetProjection(m_las);
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Projection file not found for " + m_las);
    }
    EXPECT_TRUE(LogCapture::Has(LevelFatal, "Projection file not found for " + m_las));
}

TEST_F(ProjectionFiles, EpsgSystem) {
    // WKT produced by the library must lead back to the same code, 3794, when read from the file.
    WriteText(m_prj, Epsg(3794)->GetWkt());
    EXPECT_TRUE(LasHelper::HasProjection(m_las));
    EXPECT_EQ(LasHelper::GetProjection(m_las)->GetSrsId(), 3794);
    EXPECT_EQ(LasHelper::GetProjectionOrNull(m_las)->GetSrsId(), 3794);
    // ESRI's form, as .prj files beside LAS files often hold.
    WriteText(m_prj, R"(GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],)"
                     R"(PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])");
    EXPECT_TRUE(LasHelper::GetProjectionOrNull(m_las));
}

TEST_F(ProjectionFiles, CustomWktHasNoEpsgCodeButIsASystem) {
    WriteText(m_prj, R"(PROJCS["Corridor grid",GEOGCS["Custom",DATUM["Custom datum",SPHEROID["Ellipse",6378000,300]],)"
                     R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],)"
                     R"(PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",15.1],)"
                     R"(PARAMETER["scale_factor",0.9999],PARAMETER["false_easting",500000],)"
                     R"(PARAMETER["false_northing",-5000000],UNIT["metre",1]])");
    // HasProjection asks for an EPSG code, not just a readable system: this file gives false here
    // and yet a usable object below, with 0 standing for no code. Do not use it as a null check
    // for GetProjectionOrNull.
    EXPECT_FALSE(LasHelper::HasProjection(m_las));
    const auto crs = LasHelper::GetProjectionOrNull(m_las);
    ASSERT_TRUE(crs);
    EXPECT_EQ(crs->GetSrsId(), 0);
    EXPECT_TRUE(crs->IsProjected());
}

// Only WKT is read from a .prj file: PROJ strings, authority codes, URNs and JSON are refused like bad WKT.
TEST_F(ProjectionFiles, InvalidTextAndAnythingButWkt) {
    for (const char* text : {"nonsense", "", "+proj=longlat +datum=WGS84 +type=crs", "EPSG:4326",
                             "urn:ogc:def:crs:EPSG::3794", R"({"type":"GeographicCRS"})"}) {
        SCOPED_TRACE(text);
        // Cleared for each text, so a message logged for the previous one cannot pass for this
        // one's.
        LogCapture::Clear();
        WriteText(m_prj, text);
        EXPECT_FALSE(LasHelper::GetProjectionOrNull(m_las));
        // Each call logs its own message: GetProjectionOrNull names the LAS path, HasProjection
        // the .prj path.
        EXPECT_TRUE(LogCapture::HasStart(LevelError, "Invalid .prj file for lasfile: " + m_las + ": Exception: "));
        EXPECT_FALSE(LasHelper::HasProjection(m_las));
        EXPECT_TRUE(LogCapture::Has(LevelError, "Invalid .prj file! " + m_prj));
        EXPECT_THROW(LasHelper::GetProjection(m_las), std::runtime_error);
    }
    // Longer than the limit.
    WriteText(m_prj, std::string((1u << 20) + 1, ' '));
    EXPECT_FALSE(LasHelper::GetProjectionOrNull(m_las));
    EXPECT_TRUE(LogCapture::HasStart(LevelError, "Invalid .prj file for lasfile: " + m_las));
}

TEST_F(ProjectionFiles, PathWithoutExtensionGetsPrjAppended) {
    const std::string bare = m_folder / "cloud";
    EXPECT_EQ(LasHelper::ProjectionPath(bare).string(), m_prj);
    // An existing extension is replaced whatever its case, so cloud.LAS gives cloud.prj and not
    // cloud.LAS.prj.
    EXPECT_EQ(LasHelper::ProjectionPath(m_folder / "cloud.LAS").string(), m_prj);
    WriteText(m_prj, Epsg(4326)->GetWkt());
    EXPECT_TRUE(LasHelper::HasProjection(bare));
}

} // namespace
