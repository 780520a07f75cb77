#include <ZR/Spatial/Raster/RasterMosaic.h>

#include "RasterSampling.h"

#include <Platform/Threading/ParallelFor.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Spatial/Raster/RowParallelism.h>

#include <Pixmill/ImageBase.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace ZR::Spatial::Raster {

namespace {

using RasterUtils::detail::Affine;
using RasterUtils::detail::SampleSource;

std::optional<Affine> UsableAffine(Pixmill::ITransform* transform) {
    Affine affine = RasterUtils::detail::AffineOf(transform);
    if (!affine.usable)
        return std::nullopt;
    return affine;
}

// Target columns [begin, end) that read the source columns first, first + 1, ...
struct Run {
    std::int32_t begin = 0, end = 0, first = 0;
};

// A source on the target's grid: without rotation on either side, the source column of a
// pixel depends on its column only and the source row on its row only.
struct GridSource {
    const std::uint8_t* data = nullptr;
    std::int64_t columnStride = 0, rowStride = 0;
    std::vector<Run> runs;
    // The source row of each target row in [rowBegin, rowBegin + rows.size()), -1 for none.
    std::int32_t rowBegin = 0;
    std::vector<std::int32_t> rows;
    bool hasNoData = false;
    double noData = 0.0;
};

// The target's pixel centres, along one axis, as the sampling forms them (the other
// axis's term of an unrotated map is a zero of the same sign on every pixel), and the
// source pixel each falls in: cut along the axis from the same arithmetic, since the
// other axis's term of the source's inverse is again a signed zero wherever it is finite.
void PlaceOnGrid(const Affine& target, const Affine& source, const SampleSource& record, std::int32_t W, std::int32_t H,
                 GridSource& grid) {
    const double det = source.m0 * source.m5 - source.m1 * source.m4;
    if (!(det != 0 && std::isfinite(det)))
        return;
    std::int32_t previous = -2;
    for (std::int32_t column = 0; column < W; ++column) {
        double x = 0, y = 0;
        target.ToWorld(column + 0.5, 0.5, x, y);
        const double dx = x - source.m3;
        if (!(record.extent[0] <= x && x <= record.extent[2]) || !std::isfinite(dx)) {
            previous = -2;
            continue;
        }
        const double c = (source.m5 * dx - source.m1 * 0.0) / det;
        if (!(c >= 0 && c < record.width)) {
            previous = -2;
            continue;
        }
        const auto sourceColumn = static_cast<std::int32_t>(c);
        if (!grid.runs.empty() && grid.runs.back().end == column && sourceColumn == previous + 1)
            ++grid.runs.back().end;
        else
            grid.runs.push_back({column, column + 1, sourceColumn});
        previous = sourceColumn;
    }
    if (grid.runs.empty())
        return;
    for (std::int32_t row = 0; row < H; ++row) {
        double x = 0, y = 0;
        target.ToWorld(0.5, row + 0.5, x, y);
        const double dy = y - source.m7;
        std::int32_t sourceRow = -1;
        if (record.extent[1] <= y && y <= record.extent[3] && std::isfinite(dy)) {
            const double r = (source.m0 * dy - source.m4 * 0.0) / det;
            if (r >= 0 && r < record.height)
                sourceRow = static_cast<std::int32_t>(r);
        }
        if (sourceRow < 0)
            continue;
        if (grid.rows.empty())
            grid.rowBegin = row;
        grid.rows.resize(std::size_t(row - grid.rowBegin), -1);
        grid.rows.push_back(sourceRow);
    }
    if (grid.rows.empty())
        grid.runs.clear();
}

bool Unrotated(const Affine& affine) { return affine.m1 == 0 && affine.m4 == 0; }

// The mosaic of sources on the target's grid, in one system, held in memory as 32-bit
// pixels and apart from the target's pixels, written into the target's rows in place:
// the same values as the sampling gives, read without it. False, with nothing written,
// where that does not hold.
bool MosaicOnTheGrid(ZR::Interfaces::IRasterObject* target, Pixmill::ITiffImage* image,
                     Pixmill::MemoryPixelAccessor* memory, const std::vector<SampleSource>& sources) {
    const std::int32_t W = image->GetWidth(), H = image->GetHeight();
    Core::Ptr<Pixmill::ITransform> transform;
    image->GetTransform(transform.GetAddressOf());
    ZR::Interfaces::IRasterLayer* layer = target->GetRasterLayer();
    if (W <= 0 || H <= 0 || memory == nullptr || memory->pixelBytes != sizeof(float) || !transform || layer == nullptr)
        return false;
    ZR::Interfaces::ICrs* systemA = RasterUtils::detail::LayerSystem(target);
    ZR::Interfaces::ICrs* systemT = layer->GetTargetCrs();
    bool sameSystem = RasterUtils::detail::CachedTransformation(systemA, systemT).IsNoOp();
    for (const auto& source : sources)
        sameSystem = RasterUtils::detail::CachedTransformation(systemT, source.crs).IsNoOp() && sameSystem;
    const auto targetAffine = UsableAffine(transform.GetRaw());
    if (!sameSystem || !targetAffine || !Unrotated(*targetAffine))
        return false;
    std::vector<std::optional<Affine>> affines;
    affines.reserve(sources.size());
    for (const auto& source : sources) {
        affines.push_back(UsableAffine(source.transform.GetRaw()));
        if (!affines.back() || !Unrotated(*affines.back()))
            return false;
    }

    std::vector<GridSource> grids(sources.size());
    Platform::Threading::ParallelFor(sources.size(), GetRowParallelism(), [&](std::size_t s) {
        PlaceOnGrid(*targetAffine, *affines[s], sources[s], W, H, grids[s]);
    });
    const std::uint8_t* targetBegin = memory->data;
    const std::uint8_t* targetEnd = targetBegin + std::uint64_t(W) * std::uint64_t(H) * sizeof(float);
    std::vector<Pixmill::ImageBase> readers(sources.size());
    for (std::size_t s = 0; s < sources.size(); ++s) {
        GridSource& grid = grids[s];
        if (grid.runs.empty())
            continue;
        readers[s].SetImage(sources[s].image);
        auto* pixels = dynamic_cast<Pixmill::MemoryPixelAccessor*>(readers[s].GetAccessor());
        if (pixels == nullptr || pixels->pixelBytes < sizeof(float))
            return false;
        grid.data = pixels->data;
        grid.columnStride = pixels->columnStride;
        grid.rowStride = pixels->rowStride;
        grid.hasNoData = sources[s].hasNoData;
        grid.noData = sources[s].noData;
        // A source sharing the target's pixels is read as it was before the mosaic.
        const std::uint8_t* end = grid.data + std::uint64_t(pixels->rowStride) * std::uint64_t(pixels->height);
        if (grid.data < targetEnd && targetBegin < end)
            return false;
    }

    // Rows in bands, each with its own marks of the pixels written in its current row,
    // all allocated before the first pixel is written.
    const std::size_t bands = std::min<std::size_t>(std::size_t(H), 256);
    const std::size_t bandRows = (std::size_t(H) + bands - 1) / bands;
    std::vector<std::uint8_t> written(bands * std::size_t(W));
    Platform::Threading::ParallelFor(bands, GetRowParallelism(), [&](std::size_t band) {
        std::uint8_t* marks = written.data() + band * std::size_t(W);
        const std::size_t row1 = std::min(std::size_t(H), (band + 1) * bandRows);
        for (std::size_t row = band * bandRows; row < row1; ++row) {
            std::uint8_t* out = memory->data + row * std::size_t(W) * sizeof(float);
            bool marked = false;
            for (const GridSource& grid : grids) {
                const std::int64_t index = std::int64_t(row) - grid.rowBegin;
                if (grid.runs.empty() || index < 0 || index >= std::int64_t(grid.rows.size()) ||
                    grid.rows[std::size_t(index)] < 0)
                    continue;
                if (!marked)
                    std::memset(marks, 0, std::size_t(W));
                marked = true;
                const std::uint8_t* line = grid.data + std::int64_t{grid.rows[std::size_t(index)]} * grid.rowStride;
                for (const Run& run : grid.runs) {
                    const std::uint8_t* from = line + std::int64_t{run.first} * grid.columnStride;
                    for (std::int32_t column = run.begin; column < run.end; ++column, from += grid.columnStride) {
                        float v = 0.0f;
                        std::memcpy(&v, from, sizeof v);
                        // Not-a-number and minus infinity are no larger than "none", as in the sampling.
                        if (!(double(v) > std::numeric_limits<double>::lowest()) ||
                            (grid.hasNoData && v == grid.noData))
                            continue;
                        std::uint8_t* to = out + std::size_t(column) * sizeof(float);
                        if (marks[column] != 0) {
                            float held = 0.0f;
                            std::memcpy(&held, to, sizeof held);
                            if (!(v > held))
                                continue;
                        }
                        std::memcpy(to, &v, sizeof v);
                        marks[column] = 1;
                    }
                }
            }
        }
    });
    return true;
}

} // namespace

void MosaicIntoRasterObject(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                            const std::vector<Core::Ptr<ZR::Interfaces::IRasterObject>>& sources) {
    Pixmill::ITiffImage* image = RasterUtils::detail::WritableImage(target.GetRaw());
    Pixmill::TiffImage<float> view{Core::Ptr<Pixmill::IImage>(image)};
    const std::int32_t W = image->GetWidth(), H = image->GetHeight();
    const std::uint64_t pixels = W > 0 && H > 0 ? std::uint64_t(W) * std::uint64_t(H) : 0;
    const auto records = RasterUtils::detail::CollectSources(sources);
    auto* memory = dynamic_cast<Pixmill::MemoryPixelAccessor*>(view.GetAccessor());
    if (MosaicOnTheGrid(target.GetRaw(), image, memory, records))
        return;

    // Every pixel is written by the block that holds it.
    const auto result = std::make_unique_for_overwrite<float[]>(pixels);
    RasterUtils::detail::SamplingOptions options;
    options.mode = 1;
    RasterUtils::detail::SampleOntoTarget(target.GetRaw(), records, options,
                                          [&](std::int32_t row0, std::int32_t row1, const std::vector<float>& values) {
                                              const std::uint64_t first = std::uint64_t(row0) * std::uint64_t(W);
                                              const std::uint64_t count = std::uint64_t(row1 - row0) * std::uint64_t(W);
                                              for (std::uint64_t k = 0; k < count; ++k)
                                                  result[first + k] = values[k];
                                          });
    // Not-a-number marks the pixels no source gave a value. Written in rows on the pool; in
    // an image held in memory each value is stored as SetPixel stores it.
    ForEachRow(pixels == 0 ? 0 : static_cast<std::size_t>(H), [&](std::size_t row) {
        const std::uint64_t end = (std::uint64_t(row) + 1) * std::uint64_t(W);
        for (std::uint64_t k = std::uint64_t(row) * std::uint64_t(W); k < end; ++k) {
            const float value = result[k];
            if (std::isnan(value))
                continue;
            if (memory == nullptr) {
                view.SetPixel(k, value);
                continue;
            }
            std::uint8_t* address = memory->data + k * memory->pixelBytes;
            std::memset(address, 0, memory->pixelBytes);
            std::memcpy(address, &value, std::min<std::uint64_t>(memory->pixelBytes, sizeof value));
        }
    });
}

} // namespace ZR::Spatial::Raster
