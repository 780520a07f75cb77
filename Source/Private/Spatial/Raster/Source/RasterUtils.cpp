/*
 * Works out raster extents and outlines and moves reference systems between images. An extent is
 * four doubles in the order minimum x, minimum y, maximum x, maximum y, and corners become an
 * extent by growing an empty one point by point. An image's system is held as a positive EPSG code
 * or, without one, as WKT text; reading, setting and copying all follow that precedence. Objects
 * that cannot be created are reported as std::runtime_error.
 */
#include <ZR/Spatial/Raster/RasterUtils.h>

#include <Data/Exports.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Projection/Exports.h>

#include <Core/IErrorCode.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace ZR::Spatial::Raster {

namespace {
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kLowest = std::numeric_limits<double>::lowest();
} // namespace

// The bounds start inverted so that the first point sets all four: extending by (3, 4) gives {3,
// 4, 3, 4}.
Extent EmptyExtent() noexcept { return {kMax, kMax, kLowest, kLowest}; }

// Zero width or height counts as empty, so a single point or an axis-parallel line is empty too,
// as is the inverted start value.
bool IsEmptyExtent(const double* extent) noexcept { return extent[2] - extent[0] <= 0 || extent[3] - extent[1] <= 0; }

// The stored bound is the first argument of min and max, so a NaN coordinate leaves it unchanged.
void ExtendExtent(double* extent, double x, double y) noexcept {
    extent[0] = std::min(extent[0], x);
    extent[1] = std::min(extent[1], y);
    extent[2] = std::max(extent[2], x);
    extent[3] = std::max(extent[3], y);
}

// The corners run round the rectangle, so joining them in order gives an outline that does not
// cross itself; CreateOutlineWkb relies on this.
Corners ExtentCorners(const double* extent) noexcept {
    return {{{extent[0], extent[1], 0.0},
             {extent[0], extent[3], 0.0},
             {extent[2], extent[3], 0.0},
             {extent[2], extent[1], 0.0}}};
}

Extent CornersExtent(const Corners& corners) noexcept {
    Extent extent = EmptyExtent();
    for (const auto& corner : corners)
        ExtendExtent(extent.data(), corner.x, corner.y);
    return extent;
}

Core::Ptr<ZR::Interfaces::IBoundingBox2d> CreateBoundingBox(const Extent& extent) {
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    if (!ZRSpatial_CreateBoundingBox2d(box.GetAddressOf()) || !box)
        throw std::runtime_error("Cannot create a bounding box");
    ZR::Interfaces::IBoundingBox2d::Box value{{extent[0], extent[1]}, {extent[2], extent[3]}};
    box->SetBox(&value);
    return box;
}

Core::Ptr<::Data::Interfaces::IArray> CreateOutlineWkb(const Corners& corners) {
    // 9 bytes hold the byte order, type and ring count, 4 the point count, and five points take 24
    // each: 133 in all.
    constexpr std::size_t size = 9 + 4 + 5 * 24;
    std::uint8_t bytes[size];
    std::uint8_t* p = bytes;
    auto put32 = [&p](std::uint32_t value) {
        std::memcpy(p, &value, 4);
        p += 4;
    };
    auto putPoint = [&p](const Geometry::Point3<double>& point) {
        std::memcpy(p, &point.x, 8);
        std::memcpy(p + 8, &point.y, 8);
        std::memcpy(p + 16, &point.z, 8);
        p += 24;
    };
    // Numbers are copied in memory order while the leading 1 declares little-endian data, so a
    // big-endian build must not compile.
    static_assert(std::endian::native == std::endian::little);
    *p++ = 1;
    // 1003 is the WKB type of a polygon with z; one ring of five points follows, the fifth closing
    // it on the first corner.
    put32(1003);
    put32(1);
    put32(5);
    for (const auto& corner : corners)
        putPoint(corner);
    putPoint(corners[0]);
    Core::Ptr<::Data::Interfaces::IArray> array;
    if (!Data_CreateArray(array.GetAddressOf()) || !array)
        throw std::runtime_error("Cannot create an array");
    array->Assign(bytes, 1, size);
    return array;
}

Core::Ptr<ZR::Interfaces::ICrs> ImageCrs(Pixmill::ITiffImage* image) {
    if (image == nullptr)
        return nullptr;
    if (const std::int32_t code = image->GetEpsg(); code > 0)
        return ZR::Spatial::Projection::RequireCrsFromEpsg(code);
    auto* image2 = dynamic_cast<Pixmill::ITiffImage2*>(image);
    const char* wkt = image2 != nullptr ? image2->GetCrsWkt() : nullptr;
    if (wkt == nullptr || *wkt == '\0')
        return nullptr;
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    Core::Ptr<Core::IErrorCode> error;
    if (!ZRSpatialProjection_CreateCrsFromWkt(wkt, "", crs.GetAddressOf(), error.GetAddressOf()) || !crs)
        throw std::runtime_error("No reference system can be built from the image's WKT: " +
                                 (error ? std::string(error->GetMessage(), error->GetLength())
                                        : std::string("the projection library gave no reason")));
    return crs;
}

void SetImageCrs(Pixmill::ITiffImage* image, ZR::Interfaces::ICrs* crs) {
    if (image == nullptr)
        return;
    auto* image2 = dynamic_cast<Pixmill::ITiffImage2*>(image);
    // A null system gives code 0, which also empties the WKT below.
    const std::int32_t code = crs != nullptr ? crs->GetSrsId() : 0;
    image->SetEpsg(code);
    if (image2 != nullptr && code <= 0)
        image2->SetCrsWkt(crs != nullptr && crs->GetWkt() != nullptr ? crs->GetWkt() : "");
}

void CopyImageCrs(Pixmill::ITiffImage* from, Pixmill::ITiffImage* to) {
    if (to == nullptr)
        return;
    to->SetEpsg(from != nullptr ? from->GetEpsg() : 0);
    auto* from2 = dynamic_cast<Pixmill::ITiffImage2*>(from);
    if (auto* to2 = dynamic_cast<Pixmill::ITiffImage2*>(to);
        to2 != nullptr && (from == nullptr || from->GetEpsg() <= 0))
        to2->SetCrsWkt(from2 != nullptr ? from2->GetCrsWkt() : "");
}

ZR::Interfaces::IEpsg* GetDefaultEpsg() {
    // The thread's own pointer keeps the registry alive, so callers get a borrowed pointer. After
    // a failed creation the next call tries again.
    thread_local Core::Ptr<ZR::Interfaces::IEpsg> epsg;
    if (!epsg) {
        Core::Ptr<Core::IErrorCode> error;
        if (!ZRSpatialProjection_CreateDefaultEpsg(epsg.GetAddressOf(), error.GetAddressOf()) || !epsg)
            throw std::runtime_error(error ? error->GetMessage() : "Cannot create the EPSG registry");
    }
    return epsg.GetRaw();
}

Extent TransformBoundingBox(const ZR::Spatial::Shape::CrsTransformationChoice& transformation, double minX, double minY,
                            double maxX, double maxY) {
    const double extent[4] = {minX, minY, maxX, maxY};
    Corners corners = ExtentCorners(extent);
    // A transformation may turn or swap axes, so minima and maxima are taken afresh from the moved
    // corners.
    transformation.Transform(corners.data(), corners.data() + corners.size());
    return CornersExtent(corners);
}

} // namespace ZR::Spatial::Raster
