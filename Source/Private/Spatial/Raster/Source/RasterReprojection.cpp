#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterReprojection.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Pixmill/Exports.h>
#include <Platform/Threading/ParallelFor.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Spatial/Raster/Limits.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/RowParallelism.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace ZR::Spatial::Raster::RasterUtils {

namespace {

constexpr const char* kFunction = "ZR::Spatial::Raster::RasterUtils::ReprojectImage";
constexpr std::uint64_t kDefaultPixelsPerThread = 1000000;
// Output pixels whose centres go to the projection library in one array call.
constexpr std::uint64_t kBlockPixels = std::uint64_t{1} << 16;

// Columns between the pixels of a row whose centres are transformed exactly.
constexpr std::int32_t kDefaultNodeSpacing = 32;
// Interpolated positions within the margin (the largest second difference of the row's
// nodes plus this floor) of a source pixel edge are transformed exactly; a row whose
// margin reaches the ceiling is transformed exactly throughout.
constexpr double kMarginFloor = 1e-6;
constexpr double kMarginCeiling = 1e-2;

std::atomic<std::uint64_t> g_pixelsPerThread{0};
std::atomic<std::int32_t> g_nodeSpacing{0};

std::int32_t NodeSpacing() {
    const std::int32_t value = g_nodeSpacing.load(std::memory_order_relaxed);
    return value > 0 ? value : kDefaultNodeSpacing;
}

// Whether a source pixel position lies within the margin of a pixel edge (or is too large
// to tell).
bool NearEdge(double position, double margin) {
    if (!(std::fabs(position) < 1e15))
        return true;
    const double fraction = std::fabs(position - double(static_cast<std::int64_t>(position)));
    return fraction < margin || fraction > 1.0 - margin;
}

std::uint64_t PixelsPerThread() {
    const std::uint64_t value = g_pixelsPerThread.load(std::memory_order_relaxed);
    return value != 0 ? value : kDefaultPixelsPerThread;
}

Geometry::Point3<double> ToWorld(Pixmill::ITransform* transform, double column, double row) {
    Geometry::Point3<double> point{0.0, 0.0, 0.0};
    transform->PixelToWorld(column, row, &point.x, &point.y, &point.z);
    point.z = 0.0;
    return point;
}

// Width or height of the output grid: |trunc(span / resolution)| + 1.
double GridSide(double span, double resolution) { return std::fabs(std::trunc(span / resolution)) + 1.0; }

// One sample of the value, in the sample format (1 unsigned, 2 signed, 3 float) and width,
// as GDAL stores a no-data value of that type: whole types take it rounded and clamped.
template <typename T>
void StoreSample(std::uint8_t* at, double value) {
    T sample{};
    if constexpr (std::is_floating_point_v<T>) {
        sample = static_cast<T>(value);
    } else {
        const double low = double(std::numeric_limits<T>::lowest()), high = double(std::numeric_limits<T>::max());
        sample = std::isnan(value) ? T{} : static_cast<T>(std::clamp(std::round(value), low, high));
    }
    std::memcpy(at, &sample, sizeof sample);
}

// The bytes of one pixel whose every sample holds the value; false for a layout that has
// no such form (then the pixel is left as made).
bool SamplePattern(std::uint16_t format, std::int32_t bits, std::int32_t samples, double value,
                   std::vector<std::uint8_t>& pixel) {
    const std::size_t bytes = static_cast<std::size_t>(bits / 8);
    pixel.assign(bytes * static_cast<std::size_t>(std::max(samples, 0)), 0);
    for (std::int32_t s = 0; s < samples; ++s) {
        std::uint8_t* at = pixel.data() + bytes * static_cast<std::size_t>(s);
        if (format == 3 && bits == 32)
            StoreSample<float>(at, value);
        else if (format == 3 && bits == 64)
            StoreSample<double>(at, value);
        else if (format == 2 && bits == 8)
            StoreSample<std::int8_t>(at, value);
        else if (format == 2 && bits == 16)
            StoreSample<std::int16_t>(at, value);
        else if (format == 2 && bits == 32)
            StoreSample<std::int32_t>(at, value);
        else if (format == 2 && bits == 64)
            StoreSample<std::int64_t>(at, value);
        else if (format != 3 && bits == 8)
            StoreSample<std::uint8_t>(at, value);
        else if (format != 3 && bits == 16)
            StoreSample<std::uint16_t>(at, value);
        else if (format != 3 && bits == 32)
            StoreSample<std::uint32_t>(at, value);
        else if (format != 3 && bits == 64)
            StoreSample<std::uint64_t>(at, value);
        else
            return false;
    }
    return true;
}

} // namespace

void SetReprojectionPixelsPerThread(std::uint64_t pixels) noexcept {
    g_pixelsPerThread.store(pixels, std::memory_order_relaxed);
}

void SetReprojectionNodeSpacing(std::int32_t columns) noexcept {
    g_nodeSpacing.store(columns, std::memory_order_relaxed);
}

namespace {

// The bands of a reprojection run while its output is saved.
struct SavedBands {
    std::size_t bands;
    unsigned threads;
    std::int32_t rowsPerBand, height;
    const std::function<void(std::size_t)>* band;
    std::exception_ptr failure;
};

bool FillSavedBands(void* context, void (*rowsDone)(void* writer, std::int32_t firstRow, std::int32_t endRow),
                    void* writer) {
    auto& saved = *static_cast<SavedBands*>(context);
    try {
        Platform::Threading::ParallelFor(saved.bands, saved.threads, [&](std::size_t index) {
            (*saved.band)(index);
            const std::int32_t firstRow = static_cast<std::int32_t>(index) * saved.rowsPerBand;
            rowsDone(writer, firstRow, std::min(firstRow + saved.rowsPerBand, saved.height));
        });
        return true;
    } catch (...) {
        saved.failure = std::current_exception();
        return false;
    }
}

using Transformation = ZR::Spatial::Shape::CrsTransformationChoice;

// One reprojection: the source, the output grid and image, how its rows are cut into bands,
// and the inverse transformations the bands share.
struct Reprojection {
    Core::Ptr<Pixmill::ITiffImage> source;
    Core::Ptr<Pixmill::ITransform> sourceTransform;
    std::int32_t width = 0, height = 0;
    ZR::Interfaces::ICrs* sourceCrs = nullptr;
    ZR::Interfaces::ICrs* targetCrs = nullptr;
    // The output grid: its extent, pixel size (ry negative) and size.
    double minX = 0, minY = 0, maxX = 0, maxY = 0, rx = 0, ry = 0;
    std::int32_t W = 0, H = 0;
    // The bands of rows.
    std::uint64_t threads = 1;
    std::int32_t blockRows = 1, rowsPerBand = 1;
    std::size_t bands = 0;
    // The output image and how its pixels are written.
    Core::Ptr<Pixmill::ITransform> outputTransform;
    Core::Ptr<Pixmill::ITiffImage> output;
    std::int32_t samples = 0, bits = 0;
    std::uint8_t* target = nullptr;
    std::uint64_t pixelBytes = 0;
    std::vector<std::uint8_t> noDataPixel;
    bool floatValues = false, markAll = false;
    std::int32_t spacing = 0;
    // Inverse transformations, each used by one band at a time: as many are made as bands run
    // at once.
    std::mutex inversesMutex;
    std::vector<std::unique_ptr<Transformation>> inverses;
};

// A georeference that places no pixel (a zero or not finite pixel size) is broken, not
// missing: refused rather than copied.
void CheckGeoreference(Pixmill::ITransform* transform) {
    if (transform == nullptr)
        return;
    const Geometry::Point3<double> origin = ToWorld(transform, 0, 0);
    const Geometry::Point3<double> right = ToWorld(transform, 1, 0);
    const Geometry::Point3<double> down = ToWorld(transform, 0, 1);
    const double area = (right.x - origin.x) * (down.y - origin.y) - (right.y - origin.y) * (down.x - origin.x);
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(area) || area == 0.0)
        throw std::runtime_error("The image's georeference is not usable: its pixel size is zero or not finite");
}

// The output grid: the extent of the transformed corners, the transformed size of one pixel,
// and the grid's size, checked before anything of its size is made.
void PlaceOutputGrid(Reprojection& r, const Transformation& transformation) {
    Pixmill::ITransform* transform = r.sourceTransform.GetRaw();
    Geometry::Point3<double> corners[4] = {ToWorld(transform, 0, 0), ToWorld(transform, r.width, r.height),
                                           ToWorld(transform, 0, r.height), ToWorld(transform, r.width, 0)};
    transformation.Transform(corners, corners + 4);
    Extent extent = EmptyExtent();
    for (const auto& corner : corners)
        ExtendExtent(extent.data(), corner.x, corner.y);
    r.minX = extent[0], r.minY = extent[1], r.maxX = extent[2], r.maxY = extent[3];

    Geometry::Point3<double> resolution[2] = {ToWorld(transform, 0, 0), ToWorld(transform, 1, 1)};
    Platform::Logger::LogRecord(kFunction, __FILE__, __LINE__, "pt0, {%f %f}", resolution[0].x, resolution[0].y);
    Platform::Logger::LogRecord(kFunction, __FILE__, __LINE__, "pt1, {%f %f}", resolution[1].x, resolution[1].y);
    transformation.Transform(resolution, resolution + 2);
    // The output grid runs east and south from its upper-left corner (minX, maxY), also for a
    // source whose rows run north or whose columns run west.
    r.rx = std::fabs(resolution[1].x - resolution[0].x);
    r.ry = -std::fabs(resolution[1].y - resolution[0].y);
    Platform::Logger::LogRecord(kFunction, __FILE__, __LINE__, "New Res: {%f %f}", r.rx, r.ry);

    const double columns = GridSide(r.maxX - r.minX, r.rx);
    const double rows = GridSide(r.maxY - r.minY, r.ry);
    if (!std::isfinite(r.minX) || !std::isfinite(r.minY) || !std::isfinite(r.maxX) || !std::isfinite(r.maxY) ||
        !std::isfinite(columns) || !std::isfinite(rows))
        throw std::runtime_error("The reprojected extent or pixel size is not finite");
    if (columns > double(std::numeric_limits<std::int32_t>::max()) ||
        rows > double(std::numeric_limits<std::int32_t>::max()) ||
        columns * rows > double(RasterLimits::MaximumReprojectedPixels))
        throw std::runtime_error(
            Core::StringFormat("Reprojected image of %.0f x %.0f pixels is above MaximumReprojectedPixels (%llu)",
                               columns, rows, static_cast<unsigned long long>(RasterLimits::MaximumReprojectedPixels)));
    r.W = static_cast<std::int32_t>(columns);
    r.H = static_cast<std::int32_t>(rows);
    Platform::Logger::LogRecord(kFunction, __FILE__, __LINE__, "Resampled image res: {%dx%d}", r.W, r.H);
}

// The bands of rows the threads share.
void CutBands(Reprojection& r) {
    const std::uint64_t pixels = std::uint64_t(r.W) * std::uint64_t(r.H);
    const std::uint64_t hardware = std::max(1u, GetRowParallelism());
    r.threads = std::max<std::uint64_t>(1, std::min(hardware, pixels / PixelsPerThread()));
    const std::int32_t rowsPerThread = std::max<std::int32_t>(1, static_cast<std::int32_t>(r.H / r.threads));
    // Rows whose pixel centres go to the projection library in one array call.
    r.blockRows = static_cast<std::int32_t>(std::max<std::uint64_t>(1, kBlockPixels / std::uint64_t(r.W)));
    // Bands of one block each, so that the loop balances them over threads that a loaded
    // machine runs at different speeds.
    r.rowsPerBand = std::min(rowsPerThread, r.blockRows);
    r.bands = static_cast<std::size_t>((r.H + r.rowsPerBand - 1) / r.rowsPerBand);
}

// The output image on the grid, with the source's layout, metadata, palette and no-data value.
void MakeOutput(Reprojection& r) {
    if (!CreateTransformFromParams(r.rx, r.ry, r.minX, r.maxY, 0, 0, r.outputTransform.GetAddressOf()) ||
        !r.outputTransform)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITransform>());

    Pixmill::ITiffImage* source = r.source.GetRaw();
    const std::uint16_t sampleFormat = source->GetSampleFormat();
    r.samples = source->GetSamplesPerPixel();
    r.bits = source->GetBitsPerSample();
    {
        Core::Ptr<Core::IErrorCode> error;
        if (!Pixmill_CreateMultiChannelTiffImage(r.W, r.H, sampleFormat, r.samples, r.bits, r.output.GetAddressOf(),
                                                 error.GetAddressOf())) {
            if (error)
                throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
        }
        if (!r.output)
            Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
    }
    Pixmill::ITiffImage* output = r.output.GetRaw();
    output->SetTransform(r.outputTransform.GetRaw());
    output->SetSampleFormat(sampleFormat);
    output->SetCompression(source->GetCompression());
    auto* source2 = dynamic_cast<Pixmill::ITiffImage2*>(source);
    auto* output2 = dynamic_cast<Pixmill::ITiffImage2*>(output);
    if (source2 != nullptr && output2 != nullptr) {
        const char* metadata = source2->GetGdalMetadata();
        if (metadata != nullptr && *metadata != '\0')
            output2->SetGdalMetadata(metadata);
        Core::Ptr<::Data::Interfaces::IDateTime> date;
        if (source2->HasCreationDate() && source2->GetCreationDate(date.GetAddressOf()) && date)
            output2->SetCreationDate(date.GetRaw());
        // Indices stay indices (nearest neighbour), so the palette goes with them.
        output2->SetPalette(source2->GetPalette(), source2->GetPaletteSize());
    }
    for (std::int32_t i = 0; i < source->GetExtraSampleCount(); ++i)
        output->SetExtraSample(i, source->GetExtraSample(i));
    // A declared no-data value goes with the image, and marks the pixels no source pixel
    // covers, as gdalwarp writes them.
    const bool noData =
        source2 != nullptr && output2 != nullptr && source2->HasNoData() &&
        SamplePattern(output->GetSampleFormat(), r.bits, r.samples, source2->GetNoData(), r.noDataPixel);
    if (noData)
        output2->SetNoData(source2->GetNoData());

    r.target = output->GetData(0, 0);
    if (r.target == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
    r.pixelBytes = std::uint64_t(r.bits) * std::uint64_t(r.samples) / 8;
    // Pixels that no source pixel covers: the no-data value where one is declared, else NaN
    // in single-band float images and 0 as made in others.
    r.floatValues = output->GetSampleFormat() == 3 && r.samples == 1;
    r.markAll = noData && r.noDataPixel.size() == r.pixelBytes;
}

void MarkUncovered(const Reprojection& r, std::uint8_t* pixel) {
    if (r.markAll) {
        std::memcpy(pixel, r.noDataPixel.data(), r.noDataPixel.size());
    } else if (r.bits == 64) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        std::memcpy(pixel, &nan, sizeof nan);
    } else {
        const std::uint32_t nan = 0x7FC00000u;
        std::memcpy(pixel, &nan, std::min<std::uint64_t>(sizeof nan, r.pixelBytes));
    }
}

std::unique_ptr<Transformation> TakeInverse(Reprojection& r) {
    {
        std::lock_guard lock(r.inversesMutex);
        if (!r.inverses.empty()) {
            auto inverse = std::move(r.inverses.back());
            r.inverses.pop_back();
            return inverse;
        }
    }
    return std::make_unique<Transformation>(ZR::Spatial::Shape::CreateCrsTransformation(r.targetCrs, r.sourceCrs));
}

// The work of one band: its inverse transformation, its reader of the source, and the
// positions it transforms.
struct Band {
    Band(const Reprojection& reprojection, const Transformation& inverseOfBand, Pixmill::PixelAccessor* reader)
        : r(reprojection), inverse(inverseOfBand), accessor(reader) {}

    const Reprojection& r;
    const Transformation& inverse;
    Pixmill::PixelAccessor* accessor;
    // Exact source positions of the listed pixels (row * W + column).
    std::vector<std::uint64_t> list;
    std::vector<double> xs, ys;
    // Source positions of a block's node columns, row after row.
    std::vector<double> nodeX, nodeY;
    std::int32_t nodeCount = 0;

    // Node columns of a row: 0, spacing, 2 spacing, ... and the last.
    std::int32_t NodeColumn(std::int32_t j) const { return std::min(j * r.spacing, r.W - 1); }

    // The source pixel a position falls on, or the uncovered mark.
    void Copy(std::uint8_t* out, double px, double py) const {
        if (px >= 0 && py >= 0 && px < r.width && py < r.height)
            std::memcpy(out, accessor->GetPixelAddress(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)),
                        r.pixelBytes);
        else if (r.floatValues || r.markAll)
            MarkUncovered(r, out);
    }

    // Exact source positions of the listed pixels, into xs and ys.
    void TransformExactly() {
        const std::size_t count = list.size();
        const auto W = std::uint64_t(r.W);
        xs.resize(count);
        ys.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            double z = 0.0;
            r.outputTransform->PixelToWorld(double(list[k] % W) + 0.5, double(list[k] / W) + 0.5, &xs[k], &ys[k], &z);
        }
        if (!inverse.IsNoOp())
            inverse.GetTransformation()->TransformArrays(static_cast<std::int64_t>(count), 0, xs.data(), ys.data(),
                                                         nullptr);
        for (std::size_t k = 0; k < count; ++k) {
            double px = 0.0, py = 0.0;
            r.sourceTransform->WorldToPixel(xs[k], ys[k], 0.0, &px, &py);
            xs[k] = px;
            ys[k] = py;
        }
    }

    // The nodes' source positions of the block's rows, into nodeX and nodeY.
    void TransformNodes(std::int32_t row0, std::int32_t row1) {
        list.clear();
        for (std::int32_t row = row0; row < row1; ++row)
            for (std::int32_t j = 0; j < nodeCount; ++j)
                list.push_back(std::uint64_t(row) * std::uint64_t(r.W) + std::uint64_t(NodeColumn(j)));
        TransformExactly();
        nodeX.swap(xs);
        nodeY.swap(ys);
        list.clear();
    }

    // The interpolation's margin for a row's nodes, or none where the nodes are not finite or
    // the margin reaches the ceiling (the row is then transformed exactly throughout).
    std::optional<double> RowMargin(const double* nx, const double* ny) const {
        // The error of linear interpolation over an interval of h columns is at most
        // |f''| h^2 / 8; the margin is |f''| spacing^2, eight times that, with f'' the
        // largest second divided difference of neighbouring nodes. A jump between nodes
        // shows as a large one.
        double curvature = 0.0;
        bool finite = true;
        for (std::int32_t j = 0; j < nodeCount; ++j)
            finite = finite && std::isfinite(nx[j]) && std::isfinite(ny[j]);
        for (std::int32_t j = 1; finite && j + 1 < nodeCount; ++j) {
            const double h1 = double(NodeColumn(j) - NodeColumn(j - 1));
            const double h2 = double(NodeColumn(j + 1) - NodeColumn(j));
            const double scale = 2.0 * double(r.spacing) * double(r.spacing) / (h1 + h2);
            curvature = std::max({curvature, std::fabs((nx[j + 1] - nx[j]) / h2 - (nx[j] - nx[j - 1]) / h1) * scale,
                                  std::fabs((ny[j + 1] - ny[j]) / h2 - (ny[j] - ny[j - 1]) / h1) * scale});
        }
        const double margin = curvature + kMarginFloor;
        if (!finite || !(margin < kMarginCeiling))
            return std::nullopt;
        return margin;
    }

    // One row of the block from its nodes: interpolated positions are copied, those near a
    // source pixel edge (or the whole row, where the margin says so) listed to transform
    // exactly.
    void InterpolateRow(std::int32_t row, std::int32_t row0) {
        const double* nx = nodeX.data() + std::size_t(row - row0) * std::size_t(nodeCount);
        const double* ny = nodeY.data() + std::size_t(row - row0) * std::size_t(nodeCount);
        std::uint8_t* out = r.target + std::uint64_t(row) * std::uint64_t(r.W) * r.pixelBytes;
        const std::uint64_t rowStart = std::uint64_t(row) * std::uint64_t(r.W);
        const std::optional<double> margin = RowMargin(nx, ny);
        if (!margin) {
            for (std::int32_t column = 0; column < r.W; ++column)
                list.push_back(rowStart + std::uint64_t(column));
            return;
        }
        for (std::int32_t j = 0; j + 1 < nodeCount; ++j) {
            const std::int32_t c0 = NodeColumn(j), c1 = NodeColumn(j + 1);
            const double sx = (nx[j + 1] - nx[j]) / double(c1 - c0);
            const double sy = (ny[j + 1] - ny[j]) / double(c1 - c0);
            const std::int32_t last = j + 2 == nodeCount ? c1 : c1 - 1;
            for (std::int32_t column = c0; column <= last; ++column) {
                const double px = column == c0 ? nx[j] : column == c1 ? nx[j + 1] : nx[j] + sx * double(column - c0);
                const double py = column == c0 ? ny[j] : column == c1 ? ny[j + 1] : ny[j] + sy * double(column - c0);
                const bool node = column == c0 || column == c1;
                if (!node && (NearEdge(px, *margin) || NearEdge(py, *margin))) {
                    list.push_back(rowStart + std::uint64_t(column));
                    continue;
                }
                Copy(out + std::uint64_t(column) * r.pixelBytes, px, py);
            }
        }
    }

    // One block of rows: every pixel listed where there are no nodes, else the rows
    // interpolated; then the listed pixels transformed exactly and copied.
    void ReprojectBlock(std::int32_t row0, std::int32_t row1) {
        list.clear();
        if (nodeCount == 0) {
            for (std::int32_t row = row0; row < row1; ++row)
                for (std::int32_t column = 0; column < r.W; ++column)
                    list.push_back(std::uint64_t(row) * std::uint64_t(r.W) + std::uint64_t(column));
        } else {
            TransformNodes(row0, row1);
            for (std::int32_t row = row0; row < row1; ++row)
                InterpolateRow(row, row0);
        }
        if (list.empty())
            return;
        TransformExactly();
        for (std::size_t k = 0; k < list.size(); ++k)
            Copy(r.target + list[k] * r.pixelBytes, xs[k], ys[k]);
    }
};

// Each band of rows transforms its pixel centres back into the source system and copies the
// source pixels they fall on. Along a row, the centres of every NodeSpacing()-th column are
// transformed exactly and the source positions between them interpolated; a pixel whose
// interpolated position lies within the interpolation's error bound of a source pixel edge is
// transformed exactly, so that every pixel takes the source pixel its exact position falls on.
void ReprojectBand(Reprojection& r, std::size_t index) {
    const std::int32_t firstRow = static_cast<std::int32_t>(index) * r.rowsPerBand;
    const std::int32_t endRow = std::min(firstRow + r.rowsPerBand, r.H);
    std::unique_ptr<Transformation> taken = TakeInverse(r);
    Pixmill::ImageBase reader;
    reader.SetImage(r.source);
    Band band(r, *taken, reader.GetAccessor());
    band.nodeCount = r.spacing > 1 && r.W > 2 * r.spacing ? (r.W - 1 + r.spacing - 1) / r.spacing + 1 : 0;
    for (std::int32_t row0 = firstRow; row0 < endRow; row0 += r.blockRows)
        band.ReprojectBlock(row0, std::min(row0 + r.blockRows, endRow));
    std::lock_guard lock(r.inversesMutex);
    r.inverses.push_back(std::move(taken));
}

// The reprojected image; with a path, it is saved there while it is computed, `saved`
// taking SaveToFile's answer.
Core::Ptr<Pixmill::ITiffImage> Reproject(const Pixmill::ImageBase& image, const Transformation& transformation,
                                         const char* path, bool& saved) {
    Reprojection r;
    r.source = image.GetImage();
    if (!r.source)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
    r.source->GetTransform(r.sourceTransform.GetAddressOf());
    r.width = r.source->GetWidth(), r.height = r.source->GetHeight();
    CheckGeoreference(r.sourceTransform.GetRaw());

    ZR::Interfaces::ICrsTransformation* forward = transformation.GetTransformation();
    r.sourceCrs = forward->GetSourceCrs();
    r.targetCrs = forward->GetTargetCrs();
    if (r.sourceCrs == nullptr || r.targetCrs == nullptr || ZR::Spatial::Shape::SameCrs(r.sourceCrs, r.targetCrs)) {
        Platform::Logger::LogRecord(
            kFunction, __FILE__, __LINE__,
            "Skipping reprojection due no transformation (source and target are either same or one is null)");
        Core::Ptr<Pixmill::ITiffImage> copy;
        if (!r.source->CopyRegion(0, 0, r.width, r.height, copy.GetAddressOf()) || !copy)
            Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
        if (path != nullptr)
            saved = copy->SaveToFile(path);
        return copy;
    }
    Platform::Logger::LogRecord(kFunction, __FILE__, __LINE__, "Reprojecting image (%dx%d) from [%s] to [%s]", r.width,
                                r.height, r.sourceCrs->GetDescription(), r.targetCrs->GetDescription());
    if (!r.sourceTransform)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITransform>());

    PlaceOutputGrid(r, transformation);
    CutBands(r);
    MakeOutput(r);
    r.spacing = NodeSpacing();
    const std::function<void(std::size_t)> band = [&r](std::size_t index) { ReprojectBand(r, index); };
    SetImageCrs(r.output.GetRaw(), r.targetCrs);
    if (path == nullptr) {
        Platform::Threading::ParallelFor(r.bands, static_cast<unsigned>(r.threads), band);
    } else {
        SavedBands context{r.bands, static_cast<unsigned>(r.threads), r.rowsPerBand, r.H, &band, nullptr};
        saved = Pixmill_SaveTiffImageWhileFilled(r.output.GetRaw(), path, &FillSavedBands, &context);
        if (context.failure)
            std::rethrow_exception(context.failure);
    }
    Platform::Logger::LogRecord(kFunction, __FILE__, __LINE__, "New BBox: [%f %f] [%f %f]", r.minX, r.minY, r.maxX,
                                r.maxY);
    return r.output;
}

Core::Ptr<Pixmill::ITiffImage> ReprojectObject(ZR::Interfaces::IRasterObject* object, std::int32_t epsg,
                                               const char* path, bool& saved) {
    Core::CheckNotNull(object);
    ZR::Interfaces::IRasterLayer* layer = object->GetRasterLayer();
    if (layer == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterLayer>());
    ZR::Interfaces::ICrs* sourceCrs = layer->GetSourceCrs() != nullptr ? layer->GetSourceCrs() : layer->GetTargetCrs();
    // Without a system of its own the image cannot be placed in another one: copying it as
    // it is would label its coordinates as the target's.
    if (sourceCrs == nullptr)
        throw std::runtime_error("The image has no reference system to reproject from");
    const Core::Ptr<ZR::Interfaces::ICrs> targetCrs = ZR::Spatial::Projection::CrsFromEpsg(epsg);
    if (!targetCrs)
        throw std::runtime_error(
            Core::StringFormat("Unknown EPSG code %d: no reference system to reproject into", epsg));
    const ZR::Spatial::Shape::CrsTransformationChoice transformation =
        ZR::Spatial::Shape::CreateCrsTransformation(sourceCrs, targetCrs.GetRaw());
    return Reproject(Pixmill::ImageBase(object->GetImage()), transformation, path, saved);
}

} // namespace

Core::Ptr<Pixmill::ITiffImage> ReprojectImage(const Pixmill::ImageBase& image,
                                              const ZR::Spatial::Shape::CrsTransformationChoice& transformation) {
    bool saved = false;
    return Reproject(image, transformation, nullptr, saved);
}

bool ReprojectImageToFile(const Pixmill::ImageBase& image,
                          const ZR::Spatial::Shape::CrsTransformationChoice& transformation, const char* path) {
    if (path == nullptr)
        throw std::invalid_argument("No file to save the reprojected image in");
    bool saved = false;
    Reproject(image, transformation, path, saved);
    return saved;
}

Core::Ptr<Pixmill::ITiffImage> ReprojectRasterObject(ZR::Interfaces::IRasterObject* object, std::int32_t epsg) {
    bool saved = false;
    return ReprojectObject(object, epsg, nullptr, saved);
}

bool ReprojectRasterObjectToFile(ZR::Interfaces::IRasterObject* object, std::int32_t epsg, const char* path) {
    if (path == nullptr)
        throw std::invalid_argument("No file to save the reprojected image in");
    bool saved = false;
    ReprojectObject(object, epsg, path, saved);
    return saved;
}

} // namespace ZR::Spatial::Raster::RasterUtils
