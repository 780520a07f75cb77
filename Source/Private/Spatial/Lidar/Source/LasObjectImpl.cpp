/*
 * Opens a LAS file with its two side files and answers box queries on its points. The constructor
 * reads only the header, keeps extent, scale and offset, and loads the patch index when its file
 * exists. Queries work in the file's integer coordinates; results are converted to world
 * coordinates at the outer edge. Filter chooses between a walk through the index and a scan of the
 * whole file, so an empty index costs time but no results. BuildIndex replaces the index in memory
 * and then saves it.
 */
#include <ZR/Spatial/Lidar/LasObjectImpl.h>

#include <ZR/Spatial/Lidar/LasHelper.h>

#include "SideFiles.h"

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/Ptr.h>
#include <Core/ReplaceFile.h>
#include <Data/Exports.h>
#include <Geometry/RTreeIndexFile.h>
#include <ZR/Spatial/Exports.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace ZR::Spatial::Lidar::impl {

namespace {

using Platform::Logger::LevelDebug;
using Platform::Logger::LevelError;
using Platform::Logger::LevelFatal;
using Platform::Logger::LevelInfo;
using Platform::Logger::LevelWarn;
using Platform::Logger::LogRecord;

// These serve as open bounds where an axis is not restricted, and swapped as the start of an empty
// box that grows in BuildIndex.
constexpr std::int64_t Lowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t Highest = std::numeric_limits<std::int64_t>::max();

// Bounds are included on all three axes. Filter passes a box with an open z range, so the z test
// lets everything through there.
bool Within(const LAS::const_Point& point, const LasObjectImpl::Box& box) {
    const std::int64_t x = point.GetX();
    const std::int64_t y = point.GetY();
    const std::int64_t z = point.GetZ();
    return box.min.x <= x && x <= box.max.x && box.min.y <= y && y <= box.max.y && box.min.z <= z && z <= box.max.z;
}

// Toward zero, held within the 64-bit range; false for a value that is not a number.
bool TruncateToFile(double value, double offset, double scale, std::int64_t& out) {
    // With offset 10 and scale 0.5, the value 11.3 gives 2.6 and becomes 2, while 8.7 gives -2.6
    // and becomes -2. A scale of 0 gives infinity, which is clamped below, or NaN when the value
    // equals the offset.
    const double units = std::trunc((value - offset) / scale);
    if (std::isnan(units))
        return false;
    // Casting a double outside the 64-bit range is undefined, so the limits are tested first. The
    // upper limit is 2^63, which a double holds exactly, unlike the largest integer 2^63 - 1; the
    // lower limit -2^63 is itself valid, hence the strict comparison.
    if (units >= 9223372036854775808.0)
        out = Highest;
    else if (units < -9223372036854775808.0)
        out = Lowest;
    else
        out = static_cast<std::int64_t>(units);
    return true;
}

} // namespace

double BoxAreaRatio(const LasObjectImpl::Box& box, const LasObjectImpl::Box& extent) {
    // In double: the 64-bit products overflow on wide boxes.
    const double boxArea = (static_cast<double>(box.max.y) - static_cast<double>(box.min.y)) *
                           (static_cast<double>(box.max.x) - static_cast<double>(box.min.x));
    const double extentArea = (static_cast<double>(extent.max.y) - static_cast<double>(extent.min.y)) *
                              (static_cast<double>(extent.max.x) - static_cast<double>(extent.min.x));
    // A file whose points share one x or one y has no area to divide by. Infinity makes Filter
    // scan. Otherwise a 500 by 400 box on a 1000 by 1000 extent gives 0.2.
    if (!(extentArea > 0))
        return std::numeric_limits<double>::infinity();
    return boxArea / extentArea;
}

LasObjectImpl::LasObjectImpl(const std::filesystem::path& lasPath)
    : LasObjectImpl(lasPath, std::filesystem::path(lasPath).replace_extension(".rtree"),
                    std::filesystem::path(lasPath).replace_extension(".prj")) {}

LasObjectImpl::LasObjectImpl(const std::filesystem::path& lasPath, const std::filesystem::path& indexPath,
                             const std::filesystem::path& projectionPath)
    : m_projectionPath(projectionPath), m_indexPath(indexPath), m_lasPath(lasPath.string()) {
    // With an error code, exists does not throw; a path that cannot be examined counts as missing.
    std::error_code error;
    if (!std::filesystem::exists(lasPath, error)) {
        LogRecord record(LevelFatal, __func__, __FILE__, __LINE__, "Lasfile: %s does not exists!", m_lasPath);
        throw std::runtime_error(record.Message);
    }
    LAS::File reader(lasPath, LAS::OpenHeaderOnly);
    const auto box = reader.BoundingBox();
    // The reader's box is in world units. It is turned back into integer coordinates because
    // queries are compared with it in that form.
    const auto low = reader.ReverseTransform(box.min.x, box.min.y, box.min.z);
    const auto high = reader.ReverseTransform(box.max.x, box.max.y, box.max.z);
    m_extent = Box{{low.x, low.y, low.z}, {high.x, high.y, high.z}};
    m_scale = reader.Header().Scale;
    m_offset = reader.Header().Offset;
    m_pointDataFormat = reader.Header().PointDataFormat;
    // Comes last because LoadIndex checks the patches against the point count from the header.
    if (std::filesystem::exists(m_indexPath, error))
        LoadIndex(reader.PointCount());
}

LasObjectImpl::~LasObjectImpl() = default;

// The index file is outside input: the R-tree loader checks its structure, and here every patch must lie
// within the file's points. A file that fails is ignored (the file is then scanned), never trusted.
void LasObjectImpl::LoadIndex(std::uint64_t pointCount) {
    m_index.RemoveAll();
    bool usable = m_index.Load(m_indexPath);
    if (usable) {
        // A search over the whole range visits every patch, whatever box it is stored under.
        const std::int64_t low[3] = {Lowest, Lowest, Lowest};
        const std::int64_t high[3] = {Highest, Highest, Highest};
        m_index.Search(low, high, [&](const Patch& patch) {
            // The order of the tests matters: once first is known to be at most pointCount, the
            // subtraction cannot wrap, whereas first + count could overflow. With 100 points,
            // first 90 and count 10 pass, and count 11 fails because only 10 points remain.
            if (patch.first < 0 || patch.count <= 0 || static_cast<std::uint64_t>(patch.first) > pointCount ||
                static_cast<std::uint64_t>(patch.count) > pointCount - static_cast<std::uint64_t>(patch.first))
                usable = false;
            // False ends the search, so the first bad patch settles the matter.
            return usable;
        });
        if (!usable)
            LogRecord(LevelWarn, __func__, __FILE__, __LINE__,
                      "Index file %s has patches outside the %llu points of %s and is not used", m_indexPath.string(),
                      static_cast<unsigned long long>(pointCount), m_lasPath);
    } else {
        LogRecord(LevelWarn, __func__, __FILE__, __LINE__, "Index file %s cannot be read and is not used",
                  m_indexPath.string());
    }
    // Patches loaded before the failure must go too: Filter uses the index as soon as its count is
    // above 0.
    if (!usable)
        m_index.RemoveAll();
    LogRecord(LevelDebug, __func__, __FILE__, __LINE__, "Loaded index file from %s", m_indexPath.string());
}

void LasObjectImpl::SetProjection(ZR::Interfaces::ICrs* crs) {
    if (crs == nullptr) {
        // The error is dropped on purpose of the call: removing a file that is not there is no
        // failure.
        std::error_code ignored;
        std::filesystem::remove(m_projectionPath, ignored);
        return;
    }
    // A failed write keeps the old file.
    try {
        // Inside the try and before the write, so an exception here is logged as well and the
        // existing file stays untouched.
        CheckSideFileTarget(m_lasPath, m_projectionPath);
        const char* wkt = crs->GetWkt();
        const std::string text = wkt != nullptr ? wkt : "";
        Core::ReplaceFile(m_projectionPath, text);
    } catch (const std::exception& error) {
        LogRecord(LevelError, __func__, __FILE__, __LINE__, "Projection file %s is not written: %s",
                  m_projectionPath.string(), std::string(error.what()));
    }
}

void LasObjectImpl::BuildIndex(int patchSize) {
    // A size of 0 would divide by zero in the reserve below.
    if (patchSize <= 0)
        throw std::invalid_argument("The patch size of an index must be above 0");
    LogRecord(LevelDebug, __func__, __FILE__, __LINE__, "Generating index for [%s]", m_lasPath);
    // Dropped before the file is read: if opening or reading throws, the index is empty and Filter
    // scans.
    m_index.RemoveAll();
    LAS::File reader(m_lasPath, LAS::OpenRead);
    reader.ReadAllPoints();

    std::vector<Index::Entry> entries;
    // The extra entry is for a last, shorter patch: 250 points in patches of 100 need 250 / 100 +
    // 1 = 3 entries.
    entries.reserve(static_cast<std::size_t>(reader.PointCount() / static_cast<std::uint64_t>(patchSize) + 1));
    // The box starts inside out, low at the maximum and high at the minimum, so the first point
    // sets both bounds on every axis.
    Index::Entry patch{{Highest, Highest, Highest}, {Lowest, Lowest, Lowest}, Patch{0, 0}};
    std::int64_t index = 0;
    for (const LAS::const_Point& point : reader) {
        const std::int64_t coordinates[3] = {point.GetX(), point.GetY(), point.GetZ()};
        for (int axis = 0; axis < 3; ++axis) {
            patch.m_low[axis] = std::min(patch.m_low[axis], coordinates[axis]);
            patch.m_high[axis] = std::max(patch.m_high[axis], coordinates[axis]);
        }
        ++patch.m_item.count;
        ++index;
        // index already points past the record just added, so it is the first record of the next
        // patch. 250 points in patches of 100 give first and count (0,100), (100,100) and
        // (200,50).
        if (patch.m_item.count == patchSize) {
            entries.push_back(patch);
            patch = Index::Entry{{Highest, Highest, Highest}, {Lowest, Lowest, Lowest}, Patch{index, 0}};
        }
    }
    // Stores the shorter rest. After an exact multiple, or for a file without points, the open
    // patch is empty and must be left out; LoadIndex would refuse a count of 0.
    if (patch.m_item.count > 0)
        entries.push_back(patch);
    m_index.BulkLoad(std::move(entries));

    // Saved through a temporary file beside the LAS file; a failed save keeps the index in memory.
    try {
        CheckSideFileTarget(m_lasPath, m_indexPath);
        // A false return is turned into an exception so that it ends in the same log line as the
        // other write failures.
        if (!Core::ReplaceFile(m_indexPath,
                               [&](const std::filesystem::path& temporary) { return m_index.Save(temporary); }))
            throw std::runtime_error("Cannot write " + m_indexPath.string());
    } catch (const std::exception& error) {
        LogRecord(LevelError, __func__, __FILE__, __LINE__, "Index file %s is not written: %s", m_indexPath.string(),
                  std::string(error.what()));
    }
    LogRecord(LevelInfo, __func__, __FILE__, __LINE__,
              "Index generation completed and saved to filesystem. [%s] Nodes(%d), PatchSize(%d)", m_indexPath.string(),
              m_index.Count(), patchSize);
}

bool LasObjectImpl::GetProjection(ZR::Interfaces::ICrs** out) {
    // The target must hold null: overwriting a pointer that is still set would lose the reference
    // it owns. The other getters keep the same rule.
    if (out == nullptr || *out != nullptr)
        return false;
    // Read from the file at each call and not cached, so a system written by SetProjection is seen
    // at once.
    Core::Ptr<ZR::Interfaces::ICrs> crs = LasHelper::ReadProjectionFileOrNull(m_projectionPath, m_lasPath);
    if (!crs)
        return false;
    *out = crs.Detach();
    return true;
}

bool LasObjectImpl::GetIndexPath(Data::Interfaces::IString** out) {
    if (out == nullptr || *out != nullptr)
        return false;
    Core::Ptr<Data::Interfaces::IString> text;
    Data_CreateString(text.GetAddressOf());
    if (!text)
        return false;
    std::error_code error;
    // Checked at each call, and by existence alone; whether the index is loaded plays no part.
    const std::string path = std::filesystem::exists(m_indexPath, error) ? m_indexPath.string() : std::string();
    text->SetUtf8(path.c_str(), path.size());
    *out = text.Detach();
    return true;
}

bool LasObjectImpl::GetBoundingBox(ZR::Interfaces::IBoundingBox3i64** out) {
    if (out == nullptr || *out != nullptr)
        return false;
    Core::Ptr<ZR::Interfaces::IBoundingBox3i64> box;
    if (!ZRSpatial_CreateBoundingBox3i64(box.GetAddressOf()) || !box)
        return false;
    box->SetBox(&m_extent);
    *out = box.Detach();
    return true;
}

bool LasObjectImpl::ToWorldCoordinates(std::size_t count, const Geometry::Point3<std::int64_t>* in,
                                       Geometry::Point3<double>* out) {
    if (in == nullptr || out == nullptr)
        return false;
    // The integer 250 with scale 0.5 and offset 10 becomes 135. _abi_FilterXyz repeats this
    // formula for its points, so the two must change together.
    for (std::size_t index = 0; index < count; ++index)
        out[index] = {static_cast<double>(in[index].x) * m_scale[0] + m_offset[0],
                      static_cast<double>(in[index].y) * m_scale[1] + m_offset[1],
                      static_cast<double>(in[index].z) * m_scale[2] + m_offset[2]};
    return true;
}

bool LasObjectImpl::ToFileCoordinates(std::size_t count, const Geometry::Point3<double>* in,
                                      Geometry::Point3<std::int64_t>* out) {
    if (in == nullptr || out == nullptr)
        return false;
    for (std::size_t index = 0; index < count; ++index) {
        // Converted into a local first, so a point with a NaN coordinate is not written in part.
        // Points before it have already been written when false is returned.
        Geometry::Point3<std::int64_t> converted;
        if (!TruncateToFile(in[index].x, m_offset[0], m_scale[0], converted.x) ||
            !TruncateToFile(in[index].y, m_offset[1], m_scale[1], converted.y) ||
            !TruncateToFile(in[index].z, m_offset[2], m_scale[2], converted.z))
            return false;
        out[index] = converted;
    }
    return true;
}

// Takes effect with the next Filter, which reads the flag when it takes the reader and again when
// it is done.
void LasObjectImpl::SetKeepFileOpen(int flag) { m_keepOpen = flag; }

// Hands over ownership, so m_reader is empty while a query runs. If a callback throws, the reader
// is closed with the query and the next one opens the file anew; a Filter called from within a
// callback gets a reader of its own.
std::unique_ptr<LAS::File> LasObjectImpl::TakeReader() {
    if (m_keepOpen != 0 && m_reader)
        return std::move(m_reader);
    return std::make_unique<LAS::File>(m_lasPath, LAS::OpenRead);
}

// Every point of the file, whatever a kept reader read before.
void LasObjectImpl::Scan(LAS::File& reader, const Box& box, const PointCallback& callback) {
    std::uint64_t index = 0;
    for (const LAS::const_Point& point : reader) {
        if (Within(point, box))
            callback(point, index);
        // Counts the records that do not match too, so the callback gets the position in the file,
        // as it does on the index path.
        ++index;
    }
}

void LasObjectImpl::Filter(const Box& query, bool /*flag*/, const PointCallback& callback) {
    // Returns before a reader is opened. Bounds are inclusive, so a box that only touches the
    // extent goes on.
    if (query.max.x < m_extent.min.x || query.min.x > m_extent.max.x || query.max.y < m_extent.min.y ||
        query.min.y > m_extent.max.y)
        return;
    std::unique_ptr<LAS::File> reader = TakeReader();
    // Two-dimensional: z is not tested.
    const Box box{{query.min.x, query.min.y, Lowest}, {query.max.x, query.max.y, Highest}};
    // Uses the query's full area, not its overlap with the file: a 200 by 200 box on a 100 by 100
    // extent gives 4 and leads to a scan wherever it lies. The choice affects speed, not the
    // result.
    const double ratio = BoxAreaRatio(query, m_extent);
    if (ratio >= 0.9) {
        LogRecord(LevelDebug, __func__, __FILE__, __LINE__, "Index will not be used since bbox overlap is %f > 0.9",
                  ratio);
        Scan(*reader, box, callback);
    } else if (m_index.Count() > 0) {
        std::vector<Patch> patches;
        const std::int64_t low[3] = {box.min.x, box.min.y, box.min.z};
        const std::int64_t high[3] = {box.max.x, box.max.y, box.max.z};
        // Only collects the patches that meet the box; the points are read after sorting.
        m_index.Search(low, high, [&](const Patch& patch) {
            patches.push_back(patch);
            return true;
        });
        // The tree returns patches in its own order. Sorted by first record, the points are read
        // forwards and reported in file order, as a scan reports them.
        std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) { return a.first < b.first; });
        for (const Patch& patch : patches) {
            for (std::int64_t index = patch.first; index < patch.first + patch.count; ++index) {
                const LAS::const_Point point = (*reader)[static_cast<std::uint64_t>(index)];
                // A patch is found when its box meets the query, but single points in it may still
                // lie outside, so each is tested.
                if (Within(point, box))
                    callback(point, static_cast<std::uint64_t>(index));
            }
        }
    } else {
        Scan(*reader, box, callback);
    }
    // Given back only after the last callback, for the next query to take.
    if (m_keepOpen != 0)
        m_reader = std::move(reader);
}

bool LasObjectImpl::_abi_FilterXyz(const ZR::Interfaces::IBoundingBox3i64* box, bool flag, const int* classes,
                                   std::size_t classCount, Data::Interfaces::IArray** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(box);
        Core::CheckOutPointer(out);
        // One flag per possible class code, so each point needs a single lookup. A null list
        // accepts all classes, while a list of length 0 accepts none. Listed codes outside 0 to
        // 255 are skipped: {2, 6, 300} accepts 2 and 6.
        std::array<bool, 256> accepted{};
        const bool all = classes == nullptr;
        if (!all)
            for (std::size_t index = 0; index < classCount; ++index)
                if (classes[index] >= 0 && classes[index] <= 255)
                    accepted[static_cast<std::size_t>(classes[index])] = true;
        const Box* query = box->GetBox();
        if (query == nullptr)
            throw std::runtime_error("The box holds no extent");
        std::vector<Geometry::Point3<double>> points;
        Filter(*query, flag, [&](const LAS::const_Point& point, std::uint64_t) {
            // Tested before the conversion, so rejected points cost no arithmetic or memory.
            if (!all && !accepted[point.GetClassification()])
                return;
            points.push_back({static_cast<double>(point.GetX()) * m_scale[0] + m_offset[0],
                              static_cast<double>(point.GetY()) * m_scale[1] + m_offset[1],
                              static_cast<double>(point.GetZ()) * m_scale[2] + m_offset[2]});
        });
        Core::Ptr<Data::Interfaces::IArray> array;
        if (!Data_CreateArray(array.GetAddressOf()) || !array)
            throw std::runtime_error("Cannot create an array");
        // The array is filled before it is handed over, so a caller does not receive a
        // half-finished one. No match gives an array of zero points, not a failure.
        array->Assign(points.data(), sizeof(Geometry::Point3<double>), points.size());
        *out = array.Detach();
        return true;
    });
}

} // namespace ZR::Spatial::Lidar::impl
