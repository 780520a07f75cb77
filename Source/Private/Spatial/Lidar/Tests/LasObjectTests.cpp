/*
 * Tests the LAS object end to end on real files: building, saving and reloading its spatial index,
 * box queries, coordinate conversion and the projection file. Most query tests compare the
 * object's answer with a plain loop over the file, so an indexed query and a full scan are held to
 * the same result. BuildIndex saves the index to disk, and an object opened later on the same
 * paths loads it, so the order of building and opening decides which objects have an index. Boxes
 * and extents are in raw integer file units, not metres.
 */
#include "LidarTestSupport.h"

#include <ZR/Spatial/Lidar/LasObjectImpl.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <sys/stat.h>

namespace {

using namespace ZR::Spatial::Lidar::impl;
using ZrTesting::LogCapture;
using LidarTesting::ReadText;
using LidarTesting::WriteLasFromPython;
using LidarTesting::WriteText;
using Platform::Logger::LevelDebug;
using Platform::Logger::LevelFatal;
using Platform::Logger::LevelInfo;
using Platform::Logger::LevelWarn;
using ZrTesting::TempFolder;
using Box = LasObjectImpl::Box;

// The ends of the 64-bit range serve as open bounds in searches and as the values that conversions
// saturate to.
constexpr std::int64_t Lowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t Highest = std::numeric_limits<std::int64_t>::max();

// Leaves the side files at their default places: cloud.las gets cloud.rtree and cloud.prj in the
// same folder.
Core::Ptr<LasObjectImpl> Open(const std::string& las) {
    return Core::Ptr<LasObjectImpl>::Adopt(new LasObjectImpl(las));
}

// Names the side files explicitly, so a test can point to an absent index, to another file's index
// or to the LAS file itself.
Core::Ptr<LasObjectImpl> Open(const std::string& las, const std::string& index, const std::string& projection) {
    return Core::Ptr<LasObjectImpl>::Adopt(new LasObjectImpl(las, index, projection));
}

// Collects the file positions of the points found. Sorting makes the result comparable with
// BruteForce without relying on callback order; duplicates are kept, so a point reported twice
// fails the comparison.
std::vector<std::uint64_t> Query(LasObjectImpl& object, const Box& box) {
    std::vector<std::uint64_t> found;
    object.Filter(box, false, [&](const LAS::const_Point&, std::uint64_t index) { found.push_back(index); });
    std::sort(found.begin(), found.end());
    return found;
}

// What a query must find: every point of the file within the box in x and y.
std::vector<std::uint64_t> BruteForce(const std::string& las, const Box& box) {
    // Reads the file without the object under test. Both edges of the box are inclusive, and the
    // result is ascending because points are visited in file order.
    LAS::File file(las);
    std::vector<std::uint64_t> found;
    std::uint64_t index = 0;
    for (const LAS::const_Point& point : file) {
        if (box.min.x <= point.GetX() && point.GetX() <= box.max.x && box.min.y <= point.GetY() &&
            point.GetY() <= box.max.y)
            found.push_back(index);
        // Counts points outside the box too, so the number stays the position in the file.
        ++index;
    }
    return found;
}

class LasObject : public ::testing::Test {
protected:
    // The first and the last point are pinned to opposite corners, which fixes the extent: with
    // offset 500000 and scale 0.01, x from 500000 to 501000 becomes raw 0 to 100000. The class is
    // the position modulo 10, so tests can work out a point's class from its index.
    void SetUp() override {
        LogCapture::Clear();
        // 1,000 points in a 1000 x 1000 m square (raw units of 1 cm) with points on two corners, classes 0 to 9
        // in turn.
        WriteLasFromPython(m_las,
                           "[dict(p, classification=i % 10, **({'x': 500000.0, 'y': 4000000.0} if i == 0 else "
                           "{'x': 501000.0, 'y': 4001000.0} if i == 999 else {})) for i, p in "
                           "enumerate(w.random_points(1000, 6, seed=3, origin=(500000.0, 4000000.0, 100.0)))]",
                           "version=(1, 4), point_format=6, scale=0.01, offset=(500000, 4000000, 0)");
    }

    // Declared before the paths, whose initialisers use it.
    TempFolder m_folder;
    std::string m_las = m_folder / "cloud.las";
    std::string m_index = m_folder / "cloud.rtree";
    std::string m_prj = m_folder / "cloud.prj";
};

TEST_F(LasObject, MissingFileIsRefused) {
    const std::string missing = m_folder / "missing.las";
    try {
        // The constructor itself throws, so no object exists for a missing file; the same text
        // must reach the log as fatal.
        LasObjectImpl object(missing);
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Lasfile: " + missing + " does not exists!");
    }
    EXPECT_TRUE(LogCapture::Has(LevelFatal, "Lasfile: " + missing + " does not exists!"));
}

TEST_F(LasObject, BuildsFourPatchesOf1000PointsInA292ByteIndex) {
    auto object = Open(m_las);
    Core::Ptr<Data::Interfaces::IString> path;
    ASSERT_TRUE(object->GetIndexPath(path.GetAddressOf()));
    // Before an index exists the call still succeeds and gives an empty string.
    EXPECT_STREQ(path->GetUtf8(), "");
    object->BuildIndex(256);
    // 1000 points in patches of 256 make 3 full ones and a rest of 232, so 4. In the file that is
    // 28 + 8 + 4 * 64 = 292 bytes, the layout that BadIndexFilesAreIgnored relies on to alter
    // single entries.
    EXPECT_EQ(object->GetIndex().Count(), 4);
    EXPECT_EQ(std::filesystem::file_size(m_index), 292u);
    EXPECT_TRUE(LogCapture::Has(LevelDebug, "Generating index for [" + m_las + "]"));
    EXPECT_TRUE(LogCapture::Has(LevelInfo, "Index generation completed and saved to filesystem. [" + m_index +
                                               "] Nodes(4), PatchSize(256)"));
    Core::Ptr<Data::Interfaces::IString> built;
    ASSERT_TRUE(object->GetIndexPath(built.GetAddressOf()));
    EXPECT_EQ(std::string(built->GetUtf8()), m_index);
    // An out pointer that already holds an object is refused and left as it was, so a reference
    // the caller still owns is not overwritten.
    Data::Interfaces::IString* occupied = built.Get();
    EXPECT_FALSE(object->GetIndexPath(&occupied)) << "*out must be null";
    EXPECT_EQ(occupied, built.Get());
    EXPECT_FALSE(object->GetIndexPath(nullptr));

    // The patches cover every point once: 256, 256, 256 and the last 232.
    std::vector<LasObjectImpl::Patch> patches;
    const std::int64_t low[3] = {Lowest, Lowest, Lowest};
    const std::int64_t high[3] = {Highest, Highest, Highest};
    // The bounds span the whole range, so every patch matches; returning true lets the search go
    // on to the next one.
    object->GetIndex().Search(low, high, [&](const LasObjectImpl::Patch& patch) {
        patches.push_back(patch);
        return true;
    });
    // Search order is not relied on: after sorting, the last patch starts at 3 * 256 = 768.
    std::sort(patches.begin(), patches.end(), [](auto& a, auto& b) { return a.first < b.first; });
    ASSERT_EQ(patches.size(), 4u);
    EXPECT_EQ(patches[3].first, 768);
    EXPECT_EQ(patches[3].count, 232);

    // A new object loads the saved index.
    LogCapture::Clear();
    // No BuildIndex call here: the 4 patches can only come from the file saved above.
    auto reopened = Open(m_las);
    EXPECT_EQ(reopened->GetIndex().Count(), 4);
    EXPECT_TRUE(LogCapture::Has(LevelDebug, "Loaded index file from " + m_index));
}

// Indexed and scanned queries find the same points, those the file holds within the box in x and y.
TEST_F(LasObject, IndexedAndScannedQueriesAgree) {
    auto indexed = Open(m_las);
    // Patches of 16 give 63 instead of 4, so queries must pick among many small ones.
    indexed->BuildIndex(16);
    // The index path must differ from the default: BuildIndex has just saved cloud.rtree, and an
    // object opened on that path would load it. The absent file leaves this one with 0 patches, so
    // it scans.
    auto scanned = Open(m_las, m_folder / "none.rtree", m_prj);
    ASSERT_EQ(scanned->GetIndex().Count(), 0);
    // Loads the index saved two steps above and keeps its reader open, so its 200 queries share
    // one reader.
    auto kept = Open(m_las);
    kept->SetKeepFileOpen(1);
    const Box extent = indexed->GetExtent();
    // A fixed seed repeats the same boxes in each run.
    std::mt19937_64 random(11);
    auto coordinate = [&](std::int64_t low, std::int64_t high) {
        // Corners may fall up to 1000 units (10 m) outside the extent, so boxes that stick out or
        // miss the points are covered too.
        return std::uniform_int_distribution<std::int64_t>(low - 1000, high + 1000)(random);
    };
    int nonEmpty = 0;
    for (int round = 0; round < 200; ++round) {
        std::int64_t x1 = coordinate(extent.min.x, extent.max.x), x2 = coordinate(extent.min.x, extent.max.x);
        std::int64_t y1 = coordinate(extent.min.y, extent.max.y), y2 = coordinate(extent.min.y, extent.max.y);
        // z is not tested: a thin slab far from the points still finds them.
        const Box box{{std::min(x1, x2), std::min(y1, y2), -5}, {std::max(x1, x2), std::max(y1, y2), -4}};
        const auto expected = BruteForce(m_las, box);
        nonEmpty += expected.empty() ? 0 : 1;
        ASSERT_EQ(Query(*indexed, box), expected) << round;
        ASSERT_EQ(Query(*scanned, box), expected) << round;
        ASSERT_EQ(Query(*kept, box), expected) << round;
    }
    // Guards against a hollow pass: if nearly all boxes were empty, the comparisons would prove
    // little.
    EXPECT_GT(nonEmpty, 100);
    // A box that touches the extent only at its corner selects the point on it.
    const Box corner{{extent.max.x, extent.max.y, 0}, {extent.max.x + 50, extent.max.y + 50, 0}};
    // The point at position 999 sits exactly on this corner, so an exclusive comparison in either
    // the index or the point test would lose it.
    EXPECT_EQ(Query(*indexed, corner), BruteForce(m_las, corner));
    EXPECT_FALSE(Query(*indexed, corner).empty());
    // Outside the file: no callbacks.
    EXPECT_TRUE(Query(*indexed, Box{{extent.max.x + 1, 0, 0}, {Highest, Highest, 0}}).empty());
}

// With the index of another, smaller file (its patches lie within this file's points, so it is used as it is)
// an indexed query finds only the first 500 points, while a scan finds all: this shows which path ran.
TEST_F(LasObject, ScansFromAnAreaRatioOf09) {
    const std::string small = m_folder / "small.las";
    WriteLasFromPython(small, "w.random_points(500, 6, seed=3, origin=(500000.0, 4000000.0, 100.0))",
                       "version=(1, 4), point_format=6, scale=0.01, offset=(500000, 4000000, 0)");
    // Saves small.rtree with 2 patches, 256 and 244 points. They refer to positions 0 to 499,
    // which also exist in cloud.las, so the range check on loading lets them through.
    Open(small)->BuildIndex(256);
    auto object = Open(m_las, m_folder / "small.rtree", m_prj);
    ASSERT_EQ(object->GetIndex().Count(), 2);
    const Box extent = object->GetExtent();
    const std::int64_t width = extent.max.x - extent.min.x;
    const std::int64_t height = extent.max.y - extent.min.y;
    // 1000 m at 0.01 m per unit; the ratios below count on these round numbers.
    ASSERT_EQ(width, 100000);
    ASSERT_EQ(height, 100000);
    // Exactly 0.9 of the file's area: a scan.
    const Box ninety{{extent.min.x, extent.min.y, 0}, {extent.max.x, extent.min.y + height * 9 / 10, 0}};
    // 100000 * 90000 / (100000 * 100000) = 0.9. The threshold itself already leads to a scan, as
    // the full result and the log line show.
    EXPECT_DOUBLE_EQ(BoxAreaRatio(ninety, extent), 0.9);
    EXPECT_EQ(Query(*object, ninety), BruteForce(m_las, ninety));
    EXPECT_TRUE(LogCapture::Has(LevelDebug, "Index will not be used since bbox overlap is 0.900000 > 0.9"));
    // Just below: the index.
    const Box less{{extent.min.x, extent.min.y, 0}, {extent.max.x, extent.min.y + height * 9 / 10 - 1, 0}};
    // One unit less in height gives 89999 / 100000 = 0.89999, and the index is used: points from
    // position 500 on are missing, which a scan would have found.
    const auto viaIndex = Query(*object, less);
    EXPECT_LT(viaIndex.size(), BruteForce(m_las, less).size());
    EXPECT_TRUE(std::all_of(viaIndex.begin(), viaIndex.end(), [](std::uint64_t index) { return index < 500; }));
    // Larger than the file, up to the whole 64-bit range: the area is computed in double, and it scans.
    const Box everything{{Lowest, Lowest, 0}, {Highest, Highest, 0}};
    // Each side is about 1.8e19, more than a signed 64-bit difference can hold. In double the
    // ratio is about 3.4e38 / 1e10 = 3.4e28.
    EXPECT_GT(BoxAreaRatio(everything, extent), 1e20);
    // 1000 points prove the scan, since the foreign index could yield 500 at most.
    EXPECT_EQ(Query(*object, everything).size(), 1000u);
}

TEST_F(LasObject, FlatExtentScans) {
    const std::string flat = m_folder / "flat.las";
    // Each point has X = 5, so the extent has no width and its area is 0.
    WriteLasFromPython(flat, "[{'X': 5, 'Y': i, 'Z': 0} for i in range(600)]", "version=(1, 2), point_format=0");
    auto object = Open(flat);
    object->BuildIndex(256);
    const Box box{{5, 10, 0}, {5, 19, 0}};
    // Box and extent both have area 0. The ratio is defined as infinity here, not the NaN of 0 /
    // 0, which would fail a comparison with 0.9; infinity exceeds it, so the query scans. Y from
    // 10 to 19 inclusive gives the 10 points below.
    EXPECT_EQ(BoxAreaRatio(box, object->GetExtent()), std::numeric_limits<double>::infinity());
    EXPECT_EQ(Query(*object, box), BruteForce(flat, box));
    EXPECT_EQ(Query(*object, box).size(), 10u);
}

// A kept reader that earlier answered an indexed query still scans every point.
TEST_F(LasObject, KeptReaderScansTheWholeFile) {
    auto object = Open(m_las);
    object->BuildIndex(256);
    object->SetKeepFileOpen(1);
    const Box extent = object->GetExtent();
    // 10000 * 10000 units are 0.01 of the area, so this query goes through the index and leaves
    // the reader somewhere inside the file. The full extent has ratio 1 and scans; it must start
    // again at the first point to find all 1000. The last query checks the way back to the index.
    const Box small{{extent.min.x, extent.min.y, 0}, {extent.min.x + 10000, extent.min.y + 10000, 0}};
    EXPECT_EQ(Query(*object, small), BruteForce(m_las, small));
    EXPECT_EQ(Query(*object, extent).size(), 1000u);
    EXPECT_EQ(Query(*object, small), BruteForce(m_las, small));
}

// A bad index file is ignored with a warning; queries scan and still find every point.
TEST_F(LasObject, BadIndexFilesAreIgnored) {
    Open(m_las)->BuildIndex(256);
    const std::string good = ReadText(m_index);
    ASSERT_EQ(good.size(), 292u);
    // Overwrites first and count of one entry in a copy of the index; bytes is taken by value, so
    // good stays intact. After 28 + 8 leading bytes each entry takes 64, with this pair in its
    // last 16: entry 3 has it at 36 + 192 + 48 = 276, ending at 292, the file size.
    auto patchAt = [&](std::string bytes, std::size_t entry, std::int64_t first, std::int64_t count) {
        const std::size_t at = 28 + 8 + entry * 64 + 48;
        std::memcpy(bytes.data() + at, &first, 8);
        std::memcpy(bytes.data() + at + 8, &count, 8);
        return bytes;
    };
    std::string levelTooHigh = good;
    levelTooHigh[28] = 70;
    // The first five cases break the file's form, the others keep it but hold patches that do not
    // fit 1000 points, hence two warnings. 768 + 233 = 1001 is one too many. 512 + Highest does
    // not fit in 64 bits, so a range check that simply added the two would overflow. The foreign
    // header keeps the length at 292, so size alone cannot give it away.
    const struct {
        const char* label;
        std::string bytes;
        const char* warning;
    } cases[] = {
        {"empty", "", "cannot be read"},
        {"cut", good.substr(0, 200), "cannot be read"},
        {"trailing bytes", good + "x", "cannot be read"},
        {"foreign header", "RTRE" + good.substr(4, 4) + std::string(4, '\x02') + good.substr(12), "cannot be read"},
        {"level", levelTooHigh, "cannot be read"},
        {"patch past the points", patchAt(good, 3, 768, 233), "has patches outside"},
        {"negative first", patchAt(good, 0, -1, 256), "has patches outside"},
        {"empty patch", patchAt(good, 1, 256, 0), "has patches outside"},
        {"huge count", patchAt(good, 2, 512, Highest), "has patches outside"},
    };
    const Box extent = Open(m_las)->GetExtent();
    // 30000 * 30000 units are 0.09 of the area, well below 0.9, so an index accepted by mistake
    // would be used for this query.
    const Box small{{extent.min.x, extent.min.y, 0}, {extent.min.x + 30000, extent.min.y + 30000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture::Clear();
        WriteText(m_index, c.bytes);
        // The index is read on construction, so the damaged file must be in place before this.
        auto object = Open(m_las);
        EXPECT_EQ(object->GetIndex().Count(), 0);
        bool warned = false;
        for (const auto& line : LogCapture::Lines())
            warned |= line.Level == LevelWarn && line.Message.find(c.warning) != std::string::npos;
        EXPECT_TRUE(warned);
        EXPECT_EQ(Query(*object, small), BruteForce(m_las, small));
    }
}

TEST_F(LasObject, FilterXyzSelectsClassesInWorldCoordinates) {
    auto object = Open(m_las);
    object->BuildIndex(256);
    Core::Ptr<ZR::Interfaces::IBoundingBox3i64> box;
    ASSERT_TRUE(object->GetBoundingBox(box.GetAddressOf()));
    EXPECT_EQ(*box->GetBox(), object->GetExtent());
    Box half = object->GetExtent();
    // Halves the box in x, which gives an area ratio of 0.5, so the index answers.
    half.max.x = (half.min.x + half.max.x) / 2;
    box->SetBox(&half);
    const auto expected = BruteForce(m_las, half);

    // Calls the binary interface and copies the points out, because the array is released when the
    // lambda returns. An element is 24 bytes, three doubles of 8.
    auto run = [&](const int* classes, std::size_t count) {
        Core::Ptr<Data::Interfaces::IArray> array;
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_TRUE(
            object->_abi_FilterXyz(box.Get(), false, classes, count, array.GetAddressOf(), error.GetAddressOf()));
        EXPECT_EQ(array->GetElementSize(), 24u);
        const auto* points = static_cast<const Geometry::Point3<double>*>(array->GetData());
        return std::vector<Geometry::Point3<double>>(points, points + array->GetCount());
    };
    const auto all = run(nullptr, 0);
    ASSERT_EQ(all.size(), expected.size());
    LAS::File file(m_las);
    for (std::size_t at = 0; at < all.size(); ++at) {
        const auto point = file[expected[at]];
        // Compared place by place with ascending positions, so the points must come back in file
        // order, as world coordinates with the file's scale and offset applied.
        EXPECT_EQ(all[at], file.TransformCoord(point.GetX(), point.GetY(), point.GetZ()));
    }
    const int none[] = {0};
    // A null class list means no class filter, but a list of length 0 selects nothing; the pointer
    // makes the difference, not the count.
    EXPECT_TRUE(run(none, 0).empty());
    // 300 and -1 are no class of any point here: they must match nothing and not wrap into a valid
    // class. That leaves 2 and 5, which the loop below counts by position modulo 10.
    const int some[] = {2, 5, 300, -1};
    const auto selected = run(some, 4);
    std::size_t wanted = 0;
    for (std::uint64_t index : expected)
        wanted += (index % 10 == 2 || index % 10 == 5) ? 1 : 0;
    EXPECT_EQ(selected.size(), wanted);

    Core::Ptr<Data::Interfaces::IArray> array;
    Core::ErrorCode error;
    EXPECT_FALSE(object->_abi_FilterXyz(nullptr, false, nullptr, 0, array.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(error.GetMessage(), "Pointer of struct ZR::Interfaces::IBoundingBox3i64 must not be null!");

    // The file deleted after construction: the query fails with the reader's error.
    std::filesystem::remove(m_las);
    Core::ErrorCode gone;
    // The reader is not kept open here, so the query has to open the file again. The failure comes
    // back as false with code 2 and the reader's text, not as an exception.
    EXPECT_FALSE(object->_abi_FilterXyz(box.Get(), false, nullptr, 0, array.GetAddressOf(), gone.GetAddressOf()));
    EXPECT_EQ(gone.GetCode(), 2);
    EXPECT_NE(std::string(gone.GetMessage()).find("cannot open the file"), std::string::npos);
}

TEST_F(LasObject, CoordinateConversions) {
    const std::string las = m_folder / "centimetres.las";
    WriteLasFromPython(las, "[{'X': 0, 'Y': 0, 'Z': 0}]", "version=(1, 2), point_format=1, scale=0.01");
    auto object = Open(las);
    const Geometry::Point3<double> world[] = {{-0.019, 0.019, 12.345}, {1e300, -1e300, 0}};
    Geometry::Point3<std::int64_t> file[2];
    ASSERT_TRUE(object->ToFileCoordinates(2, world, file));
    // Fractions are cut towards zero, not rounded or floored: -0.019 / 0.01 = -1.9 gives -1, and
    // 12.345 gives 1234.
    EXPECT_EQ(file[0], (Geometry::Point3<std::int64_t>{-1, 1, 1234}));
    // Values beyond the 64-bit range are clamped to its ends, since converting them directly would
    // be undefined in C++.
    EXPECT_EQ(file[1], (Geometry::Point3<std::int64_t>{Highest, Lowest, 0}));
    const Geometry::Point3<double> notANumber[] = {{std::nan(""), 0, 0}};
    // NaN has no integer counterpart, so the call fails. It must also leave file[0] alone, because
    // the conversion back below still expects -1, 1 and 1234 there.
    EXPECT_FALSE(object->ToFileCoordinates(1, notANumber, file));
    Geometry::Point3<double> back[1];
    ASSERT_TRUE(object->ToWorldCoordinates(1, file, back));
    // What was cut off stays lost: 12.345 returns as 12.34.
    EXPECT_EQ(back[0], (Geometry::Point3<double>{-0.01, 0.01, 12.34}));
    EXPECT_FALSE(object->ToWorldCoordinates(1, nullptr, back));
    EXPECT_FALSE(object->ToFileCoordinates(1, world, nullptr));
    Core::Ptr<ZR::Interfaces::IBoundingBox3i64> box;
    EXPECT_FALSE(object->GetBoundingBox(nullptr));
}

TEST_F(LasObject, ProjectionFileIsWrittenReplacedAndDeleted) {
    auto object = Open(m_las);
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    // No .prj file yet: the call fails and crs stays null, ready for the next call to fill.
    EXPECT_FALSE(object->GetProjection(crs.GetAddressOf()));
    ASSERT_TRUE(ZRSpatialProjection_CreateCrsFromEpsg(3794, crs.GetAddressOf()));
    object->SetProjection(crs.Get());
    EXPECT_EQ(ReadText(m_prj), crs->GetWkt());
    Core::Ptr<ZR::Interfaces::ICrs> read;
    ASSERT_TRUE(object->GetProjection(read.GetAddressOf()));
    EXPECT_EQ(read->GetSrsId(), 3794);
    // The same rule as for GetIndexPath: the out pointer must be null on entry.
    ZR::Interfaces::ICrs* occupied = read.Get();
    EXPECT_FALSE(object->GetProjection(&occupied)) << "*out must be null";
    EXPECT_FALSE(object->GetProjection(nullptr));
    struct stat info {};
    ASSERT_EQ(::stat(m_prj.c_str(), &info), 0);
    // The mask drops the file type bits. The owner may write and everyone may read, so other
    // users' programs can load the projection.
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // A failed write keeps the old file: here the LAS file is no longer a LAS file.
    const std::string lasBytes = ReadText(m_las);
    WriteText(m_las, "not a LAS file");
    Core::Ptr<ZR::Interfaces::ICrs> other;
    ASSERT_TRUE(ZRSpatialProjection_CreateCrsFromEpsg(4326, other.GetAddressOf()));
    // SetProjection reports no failure to the caller: it must not throw, and the file must still
    // hold the WKT of 3794.
    object->SetProjection(other.Get());
    EXPECT_EQ(ReadText(m_prj), crs->GetWkt());
    WriteText(m_las, lasBytes);

    // Null means removal of the projection file, not an empty one.
    object->SetProjection(nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_prj));
    // No index was built in this test, so cloud.las must be the one entry left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()), {}), 1) << "no temporary left";
}

// Side files named like the LAS file itself are never written over it.
TEST_F(LasObject, SideFilesNeverReplaceTheLasFile) {
    const std::string lasBytes = ReadText(m_las);
    // The LAS path is passed three times, so both the index and the projection would be written to
    // the data file.
    auto object = Open(m_las, m_las, m_las);
    object->BuildIndex(256);
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    ASSERT_TRUE(ZRSpatialProjection_CreateCrsFromEpsg(3794, crs.GetAddressOf()));
    object->SetProjection(crs.Get());
    EXPECT_EQ(ReadText(m_las), lasBytes);
    // Saving and using the index are separate: a refused write leaves the 4 patches usable in this
    // object.
    EXPECT_EQ(object->GetIndex().Count(), 4) << "the index stays in memory";
}

} // namespace
