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

// The reprojected image; with a path, it is saved there while it is computed, `saved`
// taking SaveToFile's answer.
Core::Ptr<Pixmill::ITiffImage> Reproject(const Pixmill::ImageBase& image,
                                         const ZR::Spatial::Shape::CrsTransformationChoice& transformation,
                                         const char* path, bool& saved) {
    const Core::Ptr<Pixmill::ITiffImage>& source = image.GetImage();
    if (!source)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
    Core::Ptr<Pixmill::ITransform> sourceTransform;
    source->GetTransform(sourceTransform.GetAddressOf());
    const std::int32_t width = source->GetWidth(), height = source->GetHeight();

    // A georeference that places no pixel (a zero or not finite pixel size) is broken, not
    // missing: refused rather than copied.
    if (sourceTransform) {
        const Geometry::Point3<double> origin = ToWorld(sourceTransform.GetRaw(), 0, 0);
        const Geometry::Point3<double> right = ToWorld(sourceTransform.GetRaw(), 1, 0);
        const Geometry::Point3<double> down = ToWorld(sourceTransform.GetRaw(), 0, 1);
        const double area = (right.x - origin.x) * (down.y - origin.y) - (right.y - origin.y) * (down.x - origin.x);
        if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(area) || area == 0.0)
            throw std::runtime_error("The image's georeference is not usable: its pixel size is zero or not finite");
    }
    ZR::Interfaces::ICrsTransformation* forward = transformation.GetTransformation();
    ZR::Interfaces::ICrs* sourceCrs = forward->GetSourceCrs();
    ZR::Interfaces::ICrs* targetCrs = forward->GetTargetCrs();
    if (sourceCrs == nullptr || targetCrs == nullptr || ZR::Spatial::Shape::SameCrs(sourceCrs, targetCrs)) {
        Platform::Logger::LogRecord(
            kFunction, __FILE__, __LINE__,
            "Skipping reprojection due no transformation (source and target are either same or one is null)");
        Core::Ptr<Pixmill::ITiffImage> copy;
        if (!source->CopyRegion(0, 0, width, height, copy.GetAddressOf()) || !copy)
            Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
        if (path != nullptr)
            saved = copy->SaveToFile(path);
        return copy;
    }
    Platform::Logger::LogRecord(kFunction, __FILE__, __LINE__, "Reprojecting image (%dx%d) from [%s] to [%s]", width,
                                height, sourceCrs->GetDescription(), targetCrs->GetDescription());
    if (!sourceTransform)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITransform>());

    Geometry::Point3<double> corners[4] = {
        ToWorld(sourceTransform.GetRaw(), 0, 0), ToWorld(sourceTransform.GetRaw(), width, height),
        ToWorld(sourceTransform.GetRaw(), 0, height), ToWorld(sourceTransform.GetRaw(), width, 0)};
    transformation.Transform(corners, corners + 4);
    Extent extent = EmptyExtent();
    for (const auto& corner : corners)
        ExtendExtent(extent.data(), corner.x, corner.y);
    const double minX = extent[0], minY = extent[1], maxX = extent[2], maxY = extent[3];

    Geometry::Point3<double> resolution[2] = {ToWorld(sourceTransform.GetRaw(), 0, 0),
                                              ToWorld(sourceTransform.GetRaw(), 1, 1)};
    Platform::Logger::LogRecord(kFunction, __FILE__, __LINE__, "pt0, {%f %f}", resolution[0].x, resolution[0].y);
    Platform::Logger::LogRecord(kFunction, __FILE__, __LINE__, "pt1, {%f %f}", resolution[1].x, resolution[1].y);
    transformation.Transform(resolution, resolution + 2);
    // The output grid runs east and south from its upper-left corner (minX, maxY), also for a
    // source whose rows run north or whose columns run west.
    const double rx = std::fabs(resolution[1].x - resolution[0].x);
    const double ry = -std::fabs(resolution[1].y - resolution[0].y);
    Platform::Logger::LogRecord(kFunction, __FILE__, __LINE__, "New Res: {%f %f}", rx, ry);

    // The grid's size is checked before anything of its size is made.
    const double columns = GridSide(maxX - minX, rx);
    const double rows = GridSide(maxY - minY, ry);
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY) ||
        !std::isfinite(columns) || !std::isfinite(rows))
        throw std::runtime_error("The reprojected extent or pixel size is not finite");
    if (columns > double(std::numeric_limits<std::int32_t>::max()) ||
        rows > double(std::numeric_limits<std::int32_t>::max()) ||
        columns * rows > double(RasterLimits::MaximumReprojectedPixels))
        throw std::runtime_error(
            Core::StringFormat("Reprojected image of %.0f x %.0f pixels is above MaximumReprojectedPixels (%llu)",
                               columns, rows, static_cast<unsigned long long>(RasterLimits::MaximumReprojectedPixels)));
    const auto W = static_cast<std::int32_t>(columns);
    const auto H = static_cast<std::int32_t>(rows);
    Platform::Logger::LogRecord(kFunction, __FILE__, __LINE__, "Resampled image res: {%dx%d}", W, H);

    const std::uint64_t pixels = std::uint64_t(W) * std::uint64_t(H);
    const std::uint64_t hardware = std::max(1u, GetRowParallelism());
    const std::uint64_t threads = std::max<std::uint64_t>(1, std::min(hardware, pixels / PixelsPerThread()));
    const std::int32_t rowsPerThread = std::max<std::int32_t>(1, static_cast<std::int32_t>(H / threads));
    // Rows whose pixel centres go to the projection library in one array call.
    const std::int32_t blockRows =
        static_cast<std::int32_t>(std::max<std::uint64_t>(1, kBlockPixels / std::uint64_t(W)));
    // Bands of one block each, so that the loop balances them over threads that a loaded
    // machine runs at different speeds.
    const std::int32_t rowsPerBand = std::min(rowsPerThread, blockRows);
    const std::size_t bands = static_cast<std::size_t>((H + rowsPerBand - 1) / rowsPerBand);

    Core::Ptr<Pixmill::ITransform> outputTransform;
    if (!CreateTransformFromParams(rx, ry, minX, maxY, 0, 0, outputTransform.GetAddressOf()) || !outputTransform)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITransform>());

    const std::uint16_t sampleFormat = source->GetSampleFormat();
    const std::int32_t samples = source->GetSamplesPerPixel();
    const std::int32_t bits = source->GetBitsPerSample();
    Core::Ptr<Pixmill::ITiffImage> output;
    {
        Core::Ptr<Core::IErrorCode> error;
        if (!Pixmill_CreateMultiChannelTiffImage(W, H, sampleFormat, samples, bits, output.GetAddressOf(),
                                                 error.GetAddressOf())) {
            if (error)
                throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
        }
        if (!output)
            Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
    }
    output->SetTransform(outputTransform.GetRaw());
    output->SetSampleFormat(sampleFormat);
    output->SetCompression(source->GetCompression());
    auto* source2 = dynamic_cast<Pixmill::ITiffImage2*>(source.GetRaw());
    auto* output2 = dynamic_cast<Pixmill::ITiffImage2*>(output.GetRaw());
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
    std::vector<std::uint8_t> noDataPixel;
    const bool noData = source2 != nullptr && output2 != nullptr && source2->HasNoData() &&
                        SamplePattern(output->GetSampleFormat(), bits, samples, source2->GetNoData(), noDataPixel);
    if (noData)
        output2->SetNoData(source2->GetNoData());

    std::uint8_t* target = output->GetData(0, 0);
    if (target == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
    const std::uint64_t pixelBytes = std::uint64_t(bits) * std::uint64_t(samples) / 8;
    // Pixels that no source pixel covers: the no-data value where one is declared, else NaN
    // in single-band float images and 0 as made in others.
    const bool floatValues = output->GetSampleFormat() == 3 && samples == 1;
    const bool markAll = noData && noDataPixel.size() == pixelBytes;
    auto markUncovered = [&](std::uint8_t* pixel) {
        if (markAll) {
            std::memcpy(pixel, noDataPixel.data(), noDataPixel.size());
        } else if (bits == 64) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            std::memcpy(pixel, &nan, sizeof nan);
        } else {
            const std::uint32_t nan = 0x7FC00000u;
            std::memcpy(pixel, &nan, std::min<std::uint64_t>(sizeof nan, pixelBytes));
        }
    };

    // Inverse transformations, each used by one band at a time: as many are made as bands run
    // at once.
    std::mutex inversesMutex;
    std::vector<std::unique_ptr<ZR::Spatial::Shape::CrsTransformationChoice>> inverses;
    auto takeInverse = [&] {
        {
            std::lock_guard lock(inversesMutex);
            if (!inverses.empty()) {
                auto inverse = std::move(inverses.back());
                inverses.pop_back();
                return inverse;
            }
        }
        return std::make_unique<ZR::Spatial::Shape::CrsTransformationChoice>(
            ZR::Spatial::Shape::CreateCrsTransformation(targetCrs, sourceCrs));
    };

    // Each band of rows transforms its pixel centres back into the source system and copies
    // the source pixels they fall on. Along a row, the centres of every NodeSpacing()-th
    // column are transformed exactly and the source positions between them interpolated; a
    // pixel whose interpolated position lies within the interpolation's error bound of a
    // source pixel edge is transformed exactly, so that every pixel takes the source pixel
    // its exact position falls on.
    const std::int32_t spacing = NodeSpacing();
    const std::function<void(std::size_t)> band = [&](std::size_t index) {
        const std::int32_t firstRow = static_cast<std::int32_t>(index) * rowsPerBand;
        const std::int32_t endRow = std::min(firstRow + rowsPerBand, H);
        std::unique_ptr<ZR::Spatial::Shape::CrsTransformationChoice> taken = takeInverse();
        const ZR::Spatial::Shape::CrsTransformationChoice& inverse = *taken;
        Pixmill::ImageBase reader;
        reader.SetImage(source);
        Pixmill::PixelAccessor* accessor = reader.GetAccessor();
        auto copy = [&](std::uint8_t* out, double px, double py) {
            if (px >= 0 && py >= 0 && px < width && py < height)
                std::memcpy(out,
                            accessor->GetPixelAddress(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)),
                            pixelBytes);
            else if (floatValues || markAll)
                markUncovered(out);
        };
        // Exact source positions of the listed pixels (row * W + column), in place.
        std::vector<double> xs, ys;
        auto transformExactly = [&](const std::vector<std::uint64_t>& pixels) {
            const std::size_t count = pixels.size();
            xs.resize(count);
            ys.resize(count);
            for (std::size_t k = 0; k < count; ++k) {
                double z = 0.0;
                outputTransform->PixelToWorld(double(pixels[k] % std::uint64_t(W)) + 0.5,
                                              double(pixels[k] / std::uint64_t(W)) + 0.5, &xs[k], &ys[k], &z);
            }
            if (!inverse.IsNoOp())
                inverse.GetTransformation()->TransformArrays(static_cast<std::int64_t>(count), 0, xs.data(), ys.data(),
                                                             nullptr);
            for (std::size_t k = 0; k < count; ++k) {
                double px = 0.0, py = 0.0;
                sourceTransform->WorldToPixel(xs[k], ys[k], 0.0, &px, &py);
                xs[k] = px;
                ys[k] = py;
            }
        };
        // Node columns of a row: 0, spacing, 2 spacing, ... and the last.
        const std::int32_t nodeCount = spacing > 1 && W > 2 * spacing ? (W - 1 + spacing - 1) / spacing + 1 : 0;
        auto nodeColumn = [&](std::int32_t j) { return std::min(j * spacing, W - 1); };
        std::vector<std::uint64_t> list;
        std::vector<double> nodeX, nodeY;
        for (std::int32_t row0 = firstRow; row0 < endRow; row0 += blockRows) {
            const std::int32_t row1 = std::min(row0 + blockRows, endRow);
            list.clear();
            if (nodeCount == 0) {
                for (std::int32_t row = row0; row < row1; ++row)
                    for (std::int32_t column = 0; column < W; ++column)
                        list.push_back(std::uint64_t(row) * std::uint64_t(W) + std::uint64_t(column));
            } else {
                for (std::int32_t row = row0; row < row1; ++row)
                    for (std::int32_t j = 0; j < nodeCount; ++j)
                        list.push_back(std::uint64_t(row) * std::uint64_t(W) + std::uint64_t(nodeColumn(j)));
                transformExactly(list);
                nodeX.swap(xs);
                nodeY.swap(ys);
                list.clear();
                for (std::int32_t row = row0; row < row1; ++row) {
                    const double* nx = nodeX.data() + std::size_t(row - row0) * std::size_t(nodeCount);
                    const double* ny = nodeY.data() + std::size_t(row - row0) * std::size_t(nodeCount);
                    std::uint8_t* out = target + std::uint64_t(row) * std::uint64_t(W) * pixelBytes;
                    const std::uint64_t rowStart = std::uint64_t(row) * std::uint64_t(W);
                    // The error of linear interpolation over an interval of h columns is at
                    // most |f''| h^2 / 8; the margin is |f''| spacing^2, eight times that,
                    // with f'' the largest second divided difference of neighbouring nodes.
                    // A jump between nodes shows as a large one.
                    double curvature = 0.0;
                    bool finite = true;
                    for (std::int32_t j = 0; j < nodeCount; ++j)
                        finite = finite && std::isfinite(nx[j]) && std::isfinite(ny[j]);
                    for (std::int32_t j = 1; finite && j + 1 < nodeCount; ++j) {
                        const double h1 = double(nodeColumn(j) - nodeColumn(j - 1));
                        const double h2 = double(nodeColumn(j + 1) - nodeColumn(j));
                        const double scale = 2.0 * double(spacing) * double(spacing) / (h1 + h2);
                        curvature =
                            std::max({curvature, std::fabs((nx[j + 1] - nx[j]) / h2 - (nx[j] - nx[j - 1]) / h1) * scale,
                                      std::fabs((ny[j + 1] - ny[j]) / h2 - (ny[j] - ny[j - 1]) / h1) * scale});
                    }
                    const double margin = curvature + kMarginFloor;
                    if (!finite || !(margin < kMarginCeiling)) {
                        for (std::int32_t column = 0; column < W; ++column)
                            list.push_back(rowStart + std::uint64_t(column));
                        continue;
                    }
                    for (std::int32_t j = 0; j + 1 < nodeCount; ++j) {
                        const std::int32_t c0 = nodeColumn(j), c1 = nodeColumn(j + 1);
                        const double sx = (nx[j + 1] - nx[j]) / double(c1 - c0);
                        const double sy = (ny[j + 1] - ny[j]) / double(c1 - c0);
                        const std::int32_t last = j + 2 == nodeCount ? c1 : c1 - 1;
                        for (std::int32_t column = c0; column <= last; ++column) {
                            const double px = column == c0   ? nx[j]
                                              : column == c1 ? nx[j + 1]
                                                             : nx[j] + sx * double(column - c0);
                            const double py = column == c0   ? ny[j]
                                              : column == c1 ? ny[j + 1]
                                                             : ny[j] + sy * double(column - c0);
                            const bool node = column == c0 || column == c1;
                            if (!node && (NearEdge(px, margin) || NearEdge(py, margin))) {
                                list.push_back(rowStart + std::uint64_t(column));
                                continue;
                            }
                            copy(out + std::uint64_t(column) * pixelBytes, px, py);
                        }
                    }
                }
            }
            if (list.empty())
                continue;
            transformExactly(list);
            for (std::size_t k = 0; k < list.size(); ++k)
                copy(target + list[k] * pixelBytes, xs[k], ys[k]);
        }
        std::lock_guard lock(inversesMutex);
        inverses.push_back(std::move(taken));
    };
    SetImageCrs(output.GetRaw(), targetCrs);
    if (path == nullptr) {
        Platform::Threading::ParallelFor(bands, static_cast<unsigned>(threads), band);
    } else {
        SavedBands context{bands, static_cast<unsigned>(threads), rowsPerBand, H, &band, nullptr};
        saved = Pixmill_SaveTiffImageWhileFilled(output.GetRaw(), path, &FillSavedBands, &context);
        if (context.failure)
            std::rethrow_exception(context.failure);
    }
    Platform::Logger::LogRecord(kFunction, __FILE__, __LINE__, "New BBox: [%f %f] [%f %f]", minX, minY, maxX, maxY);
    return output;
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
