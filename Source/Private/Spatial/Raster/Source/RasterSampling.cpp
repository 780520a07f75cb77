/*
 * Resamples a set of source rasters onto the pixel grid of a target raster, keeping the largest or
 * smallest source value at each target pixel. CollectSources first turns the source objects into
 * plain records, and SampleOntoTarget then walks the target in blocks of rows. Pixel centres go
 * from the target's grid through its layer's coordinate systems into each source's system, where
 * the pixel containing the point is read. Blocks run through ParallelFor, so points, readers and
 * results belong to one block, and coordinate transformations are cached per thread. Finished rows
 * reach the caller through a callback; nothing here writes to the target image.
 */
#include "RasterSampling.h"

#include <Core/TypeName.h>
#include <Platform/Threading/ParallelFor.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Spatial/Raster/RowParallelism.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace ZR::Spatial::Raster::RasterUtils::detail {

namespace {

// Target pixels whose centres go to the projection library in one call.
constexpr std::uint64_t kBlockPixels = std::uint64_t{1} << 16;
// Columns of a block whose sources are chosen together.
constexpr std::int32_t kChunkColumns = 256;

// Exact equality with no tolerance, except that two NaNs agree. Without that exception, a
// transform and its affine form both giving NaN would count as different.
bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

} // namespace

// Copies a transform's parameters into an Affine that can replace the virtual calls in the pixel
// loops. The copy is marked usable only if it reproduces the transform exactly, in both
// directions, at every probe; otherwise callers keep calling the transform itself.
Affine AffineOf(Pixmill::ITransform* transform) {
    double scale[3] = {}, model[3] = {}, rotation[3] = {};
    transform->GetParameters(scale, model, rotation);
    Affine affine{scale[0], rotation[0], model[0], rotation[1], scale[1], model[1], false};
    // The probes mix pixel centres, positions outside the image, a large offset and the origin, so
    // that a wrong term or lost precision shows up in at least one of them.
    const double probes[][2] = {{0.5, 0.5}, {-3.25, 7.5}, {10000.5, 2000.5}, {123.5, -0.5}, {0, 0}};
    for (const auto& probe : probes) {
        double x = 0, y = 0, z = 0, fx = 0, fy = 0;
        transform->PixelToWorld(probe[0], probe[1], &x, &y, &z);
        affine.ToWorld(probe[0], probe[1], fx, fy);
        double c = 0, r = 0, fc = 0, fr = 0;
        // The inverse is compared at height zero only, which is why SampleOntoTarget uses the
        // affine for a source point only when its z is 0.
        transform->WorldToPixel(x, y, 0.0, &c, &r);
        affine.ToPixel(x, y, fc, fr);
        if (!SameValue(x, fx) || !SameValue(y, fy) || !SameValue(c, fc) || !SameValue(r, fr))
            return affine;
    }
    affine.usable = true;
    return affine;
}

// Both outputs are reset first, so an image that lacks the ITiffImage2 interface, or has no such
// value, leaves hasNoData false and noData 0.
void ReadNoData(Pixmill::ITiffImage* image, bool& hasNoData, double& noData) {
    hasNoData = false;
    noData = 0.0;
    if (auto* image2 = dynamic_cast<Pixmill::ITiffImage2*>(image); image2 != nullptr && image2->HasNoData()) {
        hasNoData = true;
        noData = image2->GetNoData();
    }
}

ZR::Interfaces::ICrs* LayerSystem(ZR::Interfaces::IRasterObject* object) {
    ZR::Interfaces::IRasterLayer* layer = object->GetRasterLayer();
    if (layer == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterLayer>());
    // The source system wins and the target system is the fallback. The result is null when the
    // layer has neither, which CachedTransformation accepts as "no change".
    return layer->GetSourceCrs() != nullptr ? layer->GetSourceCrs() : layer->GetTargetCrs();
}

// Returns the transformation between two systems, creating it on the first request for that
// ordered pair on the current thread. The reference stays valid as the cache grows, because
// std::map does not move its nodes and nothing is erased, but it belongs to the calling thread and
// should not be handed to another.
const ZR::Spatial::Shape::CrsTransformationChoice& CachedTransformation(ZR::Interfaces::ICrs* from,
                                                                        ZR::Interfaces::ICrs* to) {
    thread_local const ZR::Spatial::Shape::CrsTransformationChoice noOp(nullptr, true);
    if (from == nullptr || to == nullptr)
        return noOp;
    // Systems without an EPSG code (read from WKT) are told apart by their WKT.
    const auto name = [](ZR::Interfaces::ICrs* crs) {
        const char* wkt = crs->GetWkt();
        return crs->GetSrsId() > 0 ? std::to_string(crs->GetSrsId()) : std::string(wkt != nullptr ? wkt : "");
    };
    thread_local std::map<std::pair<std::string, std::string>, ZR::Spatial::Shape::CrsTransformationChoice> cache;
    const auto key = std::make_pair(name(from), name(to));
    auto found = cache.find(key);
    // Creation happens before insertion, so if it throws nothing is cached and the next call tries
    // again.
    if (found == cache.end())
        found = cache.emplace(key, ZR::Spatial::Shape::CreateCrsTransformation(from, to)).first;
    return found->second;
}

// Builds one record per source in the order given, the order in which SampleOntoTarget indexes its
// per-source arrays. A null object, image or transform, or an unavailable extent, ends the whole
// collection through ThrowNull.
std::vector<SampleSource> CollectSources(const std::vector<Core::Ptr<ZR::Interfaces::IRasterObject>>& sources) {
    std::vector<SampleSource> records;
    records.reserve(sources.size());
    for (const auto& object : sources) {
        if (!object)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterObject>());
        SampleSource record;
        record.object = object;
        record.image = Core::Ptr<Pixmill::ITiffImage>(object->GetImage());
        if (!record.image)
            Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
        record.image->GetTransform(record.transform.GetAddressOf());
        if (!record.transform)
            Core::detail::ThrowNull(Core::TypeName<Pixmill::ITransform>());
        record.crs = LayerSystem(object.GetRaw());
        record.width = record.image->GetWidth();
        record.height = record.image->GetHeight();
        // In the source's own coordinates, where the points are looked up: its layer's target
        // system need not be the target's.
        Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
        if (!object->GetExtent(box.GetAddressOf()) || !box)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox2d>());
        const auto* value = box->GetBox();
        // Order is min x, min y, max x, max y; the overlap and containment tests in
        // SampleOntoTarget index the array by these positions.
        record.extent = {value->min.x, value->min.y, value->max.x, value->max.y};
        ReadNoData(record.image.GetRaw(), record.hasNoData, record.noData);
        records.push_back(std::move(record));
    }
    return records;
}

Pixmill::ITiffImage* WritableImage(ZR::Interfaces::IRasterObject* target) {
    if (target == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterObject>());
    Pixmill::ITiffImage* image = target->GetWritableImage();
    if (image == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
    return image;
}

// Calls block once per range of rows with first row, end row (exclusive) and row-major values, W
// per row, NaN where no source supplied one. Ranges never overlap and together cover the target,
// but calls may arrive concurrently and in any order, so the callback must tolerate that.
void SampleOntoTarget(ZR::Interfaces::IRasterObject* target, const std::vector<SampleSource>& sources,
                      const SamplingOptions& options,
                      const std::function<void(std::int32_t, std::int32_t, const std::vector<float>&)>& block) {
    Pixmill::ITiffImage* image = target->GetImage();
    if (image == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
    Core::Ptr<Pixmill::ITransform> transform;
    image->GetTransform(transform.GetAddressOf());
    if (!transform)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITransform>());
    const std::int32_t W = image->GetWidth(), H = image->GetHeight();
    // An empty target produces no callback, and the division by W below relies on this check.
    if (W <= 0 || H <= 0)
        return;
    ZR::Interfaces::IRasterLayer* layer = target->GetRasterLayer();
    if (layer == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterLayer>());
    ZR::Interfaces::ICrs* systemA = LayerSystem(target);
    ZR::Interfaces::ICrs* systemT = layer->GetTargetCrs();
    // Built here first, so that a failure is reported before any block runs.
    CachedTransformation(systemA, systemT);
    for (const auto& source : sources)
        CachedTransformation(systemT, source.crs);

    const Affine targetAffine = AffineOf(transform.GetRaw());
    std::vector<Affine> sourceAffines;
    sourceAffines.reserve(sources.size());
    for (const auto& source : sources)
        sourceAffines.push_back(AffineOf(source.transform.GetRaw()));

    // For example, W = 1000 gives 65536 / 1000 = 65 rows per block, and H = 200 then needs (200 +
    // 64) / 65 = 4 blocks, the last holding rows 195 to 199. A row wider than 65536 pixels still
    // gets a block of its own.
    const std::int32_t blockRows =
        static_cast<std::int32_t>(std::max<std::uint64_t>(1, kBlockPixels / std::uint64_t(W)));
    const std::size_t blocks = static_cast<std::size_t>((H + blockRows - 1) / blockRows);
    // The start value loses to any finite float, and being outside float range it also marks
    // "nothing found" afterwards.
    const double initial =
        options.mode == 1 ? std::numeric_limits<double>::lowest() : std::numeric_limits<double>::max();
    auto run = [&](std::size_t index) {
        const std::int32_t row0 = static_cast<std::int32_t>(index) * blockRows;
        const std::int32_t row1 = std::min(row0 + blockRows, H);
        const std::size_t count = std::size_t(row1 - row0) * std::size_t(W);
        std::vector<Geometry::Point3<double>> centres(count);
        std::size_t k = 0;
        for (std::int32_t row = row0; row < row1; ++row)
            for (std::int32_t column = 0; column < W; ++column, ++k) {
                auto& p = centres[k];
                if (targetAffine.usable)
                    targetAffine.ToWorld(column + 0.5, row + 0.5, p.x, p.y);
                else
                    transform->PixelToWorld(column + 0.5, row + 0.5, &p.x, &p.y, &p.z);
                // PixelToWorld may have written a height; every point enters the transformations
                // at zero.
                p.z = 0.0;
            }
        // Looked up inside the block because the cache is per thread; the first block on a worker
        // thread builds its own entries.
        const auto& toTarget = CachedTransformation(systemA, systemT);
        if (!toTarget.IsNoOp())
            toTarget.Transform(centres.data(), centres.data() + count);

        // An entry left empty means the source shares the centres unchanged, which saves a copy.
        // This is unambiguous because count is at least 1.
        std::vector<std::vector<Geometry::Point3<double>>> points(sources.size());
        for (std::size_t s = 0; s < sources.size(); ++s) {
            const auto& toSource = CachedTransformation(systemT, sources[s].crs);
            if (!toSource.IsNoOp()) {
                points[s] = centres;
                toSource.Transform(points[s].data(), points[s].data() + count);
            }
        }
        std::vector<Pixmill::ImageBase> readers(sources.size());
        // The readers of images held in memory, whose pixel addresses are formed here as they form them.
        std::vector<Pixmill::MemoryPixelAccessor*> memory(sources.size(), nullptr);
        std::vector<float> values(count, std::numeric_limits<float>::quiet_NaN());
        const std::int32_t rows = row1 - row0;
        // The block is taken in column chunks; a chunk reads only the sources whose footprint
        // meets the box of its points (in their order): the others give none of its pixels a value.
        std::vector<std::size_t> candidates;
        candidates.reserve(sources.size());
        for (std::int32_t column0 = 0; column0 < W; column0 += kChunkColumns) {
            const std::int32_t column1 = std::min(column0 + kChunkColumns, W);
            // Not-a-number coordinates widen the box to everything.
            auto boxOf = [&](const std::vector<Geometry::Point3<double>>& set) {
                // The box starts inverted, so the first ordinary point sets all four sides.
                double minX = std::numeric_limits<double>::infinity(), minY = minX;
                double maxX = -std::numeric_limits<double>::infinity(), maxY = maxX;
                bool nan = false;
                for (std::int32_t row = 0; row < rows; ++row)
                    for (std::int32_t column = column0; column < column1; ++column) {
                        const auto& q = set[std::size_t(row) * std::size_t(W) + std::size_t(column)];
                        // std::min and std::max as called here keep the old bound when given NaN,
                        // so such a point would vanish from the box without this flag.
                        nan = nan || std::isnan(q.x) || std::isnan(q.y);
                        minX = std::min(minX, q.x);
                        maxX = std::max(maxX, q.x);
                        minY = std::min(minY, q.y);
                        maxY = std::max(maxY, q.y);
                    }
                if (nan)
                    return Extent{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
                return Extent{minX, minY, maxX, maxY};
            };
            const Extent centresBox = boxOf(centres);
            candidates.clear();
            for (std::size_t s = 0; s < sources.size(); ++s) {
                const Extent box = points[s].empty() ? centresBox : boxOf(points[s]);
                const SampleSource& source = sources[s];
                // Touching edges count as overlap, matching the inclusive point test further down.
                if (!(box[0] <= source.extent[2] && source.extent[0] <= box[2] && box[1] <= source.extent[3] &&
                      source.extent[1] <= box[3]))
                    continue;
                // A reader is attached only when a chunk first meets its source, and is then
                // reused for the rest of the block.
                if (readers[s].IsEmpty()) {
                    readers[s].SetImage(source.image);
                    memory[s] = dynamic_cast<Pixmill::MemoryPixelAccessor*>(readers[s].GetAccessor());
                }
                candidates.push_back(s);
            }
            if (candidates.empty())
                continue;
            for (std::int32_t row = 0; row < rows; ++row)
                for (std::int32_t column = column0; column < column1; ++column) {
                    k = std::size_t(row) * std::size_t(W) + std::size_t(column);
                    const auto& p = centres[k];
                    double best = initial;
                    for (const std::size_t s : candidates) {
                        const SampleSource& source = sources[s];
                        const auto& q = points[s].empty() ? p : points[s][k];
                        if (!(source.extent[0] <= q.x && q.x <= source.extent[2] && source.extent[1] <= q.y &&
                              q.y <= source.extent[3]))
                            continue;
                        double c = 0.0, r = 0.0;
                        if (sourceAffines[s].usable && q.z == 0.0)
                            sourceAffines[s].ToPixel(q.x, q.y, c, r);
                        else
                            source.transform->WorldToPixel(q.x, q.y, q.z, &c, &r);
                        // The upper bounds are exclusive, so a point on the far edge of the extent
                        // can pass the test above and still be dropped here: with width 100, c =
                        // 99.9 reads column 99 and c = 100 reads nothing. Checking before the cast
                        // matters too, as truncation would turn -0.4 into column 0.
                        if (!(c >= 0 && r >= 0 && c < source.width && r < source.height))
                            continue;
                        float v = 0.0f;
                        const auto x = static_cast<std::int32_t>(c), y = static_cast<std::int32_t>(r);
                        // Pixels are read as 32-bit floats, and memcpy puts no alignment demand on
                        // the address. Offsets are computed in 64 bits, since row 50000 times a
                        // stride of 200000 already exceeds 32.
                        std::memcpy(&v,
                                    memory[s] != nullptr
                                        ? memory[s]->data + (std::int64_t{x} * memory[s]->columnStride +
                                                             std::int64_t{y} * memory[s]->rowStride)
                                        : readers[s].GetPixelAddress(x, y),
                                    sizeof v);
                        if (std::isnan(v) || (source.hasNoData && v == source.noData) ||
                            (options.skip && v == options.skipValue))
                            continue;
                        // With candidate values 3, 7 and 5, mode 1 keeps 7 and mode 0 keeps 3. Any
                        // other mode keeps nothing, leaving the pixel NaN.
                        if (options.mode == 1 && v > best)
                            best = v;
                        else if (options.mode == 0 && v < best)
                            best = v;
                    }
                    // Narrowing loses nothing, because best was itself taken from a float.
                    if (best != std::numeric_limits<double>::lowest() && best != std::numeric_limits<double>::max())
                        values[k] = static_cast<float>(best);
                }
        }
        block(row0, row1, values);
    };
    // The lambda captures this function's locals by reference, so they must outlive every block.
    Platform::Threading::ParallelFor(blocks, GetRowParallelism(), run);
}

} // namespace ZR::Spatial::Raster::RasterUtils::detail
