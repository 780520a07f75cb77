/*
 * Saves pixels as a GeoTIFF through a temporary file that Core::ReplaceFile hands out.
 * WriteGeoTiff chooses among four routes: plain tags written without GDAL, tiles laid out by GDAL
 * and filled in by WriteTiles, a file GDAL creates and writes in one call, and, for compressed
 * output, a GDAL copy of an in-memory dataset. On the GDAL routes ApplyProperties carries over
 * georeference, palette, no-data and metadata. An optional filler produces the pixels: for large
 * uncompressed tiled files it runs while the file is open, and its reports let WriteTiles write
 * finished rows of tiles early; otherwise it runs before the file is made.
 */
#include "FileWrites.h"
#include "Gdal.h"
#include "Limits.h"
#include "MemoryImage.h"
#include "PlainTiff.h"
#include "Workers.h"

#include <Core/ReplaceFile.h>
#include <Core/StringFormat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Pixmill::impl {

namespace {

// Compression codes of the library to GDAL's names; every code other than none is lossless.
const char* CompressionName(std::int32_t code) {
    // A code not listed is no error: it is saved as DEFLATE. WriteGeoTiff compares the result with
    // "NONE" to choose the uncompressed routes, so 0 and 1 act alike.
    switch (code) {
    case 0:
    case 1: return "NONE";
    case 5: return "LZW";
    case 50000: return "ZSTD";
    default: return "DEFLATE";
    }
}

// Option lists of GDAL, freed with the object.
class Options {
public:
    ~Options() { gdal::CSLDestroy(m_list); }
    void Set(const char* name, const std::string& value) {
        // CSLSetNameValue may move the list and returns its new head, so the result has to be
        // stored. A pointer taken from Get() earlier must not be used after another Set.
        m_list = gdal::CSLSetNameValue(m_list, name, value.c_str());
    }
    char** Get() const { return m_list; }

private:
    char** m_list = nullptr;
};

// Needs a GdalScope alive in the caller: results of the setters are not tested here, and what GDAL
// reports is found in scope.first afterwards. Only a reference system that cannot be imported
// throws directly.
void ApplyProperties(GDALDatasetH dataset, const ImageProperties& p) {
    if (p.transform) {
        double gt[6];
        p.transform->ToGeoTransform(gt);
        gdal::GDALSetGeoTransform(dataset, gt);
    }
    // A positive EPSG code wins; the WKT is used only without one.
    if (p.epsg > 0) {
        OGRSpatialReferenceH srs = gdal::OSRNewSpatialReference(nullptr);
        OGRErr imported = gdal::OSRImportFromEPSG(srs, p.epsg);
        if (imported == OGRERR_NONE)
            gdal::GDALSetSpatialRef(dataset, srs);
        // The dataset holds its own copy, so the handle is freed on success and before the throw
        // alike.
        gdal::OSRDestroySpatialReference(srs);
        if (imported != OGRERR_NONE)
            throw std::runtime_error(Core::StringFormat("Unknown EPSG code %d", p.epsg));
    } else if (!p.crsWkt.empty()) {
        OGRSpatialReferenceH srs = gdal::OSRNewSpatialReference(nullptr);
        // Read as WKT only: a text is never taken as a file name or an address.
        std::string text = p.crsWkt;
        // OSRImportFromWkt moves the pointer it is given past the text it has read, hence a
        // separate cursor.
        char* cursor = text.data();
        OGRErr imported = gdal::OSRImportFromWkt(srs, &cursor);
        if (imported == OGRERR_NONE)
            gdal::GDALSetSpatialRef(dataset, srs);
        gdal::OSRDestroySpatialReference(srs);
        if (imported != OGRERR_NONE)
            throw std::runtime_error("The image's reference system cannot be written: GDAL does not read its WKT");
    }
    int bands = gdal::GDALGetRasterCount(dataset);
    // A palette goes with a single band of 8- or 16-bit indices, as GeoTIFF holds one.
    if (!p.palette.empty() && bands == 1 && p.sampleFormat == 1 && (p.bitsPerSample == 8 || p.bitsPerSample == 16)) {
        GDALColorTableH table = gdal::GDALCreateColorTable(GPI_RGB);
        // Four values an entry: red, green, blue, alpha. An incomplete group at the end is
        // ignored: with 10 values k = 0 and k = 1 pass (3 and 7 are below 10), k = 2 stops at 11.
        for (std::size_t k = 0; k * 4 + 3 < p.palette.size(); ++k) {
            const GDALColorEntry entry{p.palette[k * 4], p.palette[k * 4 + 1], p.palette[k * 4 + 2],
                                       p.palette[k * 4 + 3]};
            gdal::GDALSetColorEntry(table, static_cast<int>(k), &entry);
        }
        GDALRasterBandH band = gdal::GDALGetRasterBand(dataset, 1);
        gdal::GDALSetRasterColorTable(band, table);
        gdal::GDALDestroyColorTable(table);
        gdal::GDALSetRasterColorInterpretation(band, GCI_PaletteIndex);
    }
    for (int i = 1; i <= bands; ++i) {
        GDALRasterBandH band = gdal::GDALGetRasterBand(dataset, i);
        if (p.noData) {
            // GDAL keeps the no-data value of 64-bit integer bands through calls of their own; the
            // general one takes a double.
            GDALDataType type = gdal::GDALGetRasterDataType(band);
            if (type == GDT_Int64)
                gdal::GDALSetRasterNoDataValueAsInt64(band, static_cast<std::int64_t>(*p.noData));
            else if (type == GDT_UInt64)
                gdal::GDALSetRasterNoDataValueAsUInt64(band, static_cast<std::uint64_t>(*p.noData));
            else
                gdal::GDALSetRasterNoDataValue(band, *p.noData);
        }
        // Index among the samples after the colours. With three colour samples band 4 gives 4 - 1
        // - 3 = 0, the first extra sample, while bands 1 to 3 give negative values and go on to
        // the RGB case. extraSamples must hold an entry for each band after the colours.
        int extra = i - 1 - p.ColourSamples();
        if (extra >= 0 && p.extraSamples[static_cast<std::size_t>(extra)] != 0)
            gdal::GDALSetRasterColorInterpretation(band, GCI_AlphaBand);
        else if (p.ColourSamples() == 3 && i <= 3)
            gdal::GDALSetRasterColorInterpretation(band, static_cast<GDALColorInterp>(GCI_RedBand + i - 1));
    }
    for (const auto& item : p.metadata) {
        // Samples count from 0 and GDAL's bands from 1; a negative sample means the whole dataset.
        // With three bands, sample 2 goes to band 3 and sample 3 is skipped.
        if (item.sample >= bands)
            continue;
        if (item.sample < 0) {
            gdal::GDALSetMetadataItem(dataset, item.name.c_str(), item.value.c_str(), nullptr);
            continue;
        }
        GDALRasterBandH band = gdal::GDALGetRasterBand(dataset, item.sample + 1);
        // The role decides where a band's value is stored; an unknown role is dropped without an
        // error. CPLAtof reads a decimal point whatever the locale.
        if (item.role.empty())
            gdal::GDALSetMetadataItem(band, item.name.c_str(), item.value.c_str(), nullptr);
        else if (item.role == "description")
            gdal::GDALSetDescription(band, item.value.c_str());
        else if (item.role == "offset")
            gdal::GDALSetRasterOffset(band, gdal::CPLAtof(item.value.c_str()));
        else if (item.role == "scale")
            gdal::GDALSetRasterScale(band, gdal::CPLAtof(item.value.c_str()));
        else if (item.role == "unittype")
            gdal::GDALSetRasterUnitType(band, item.value.c_str());
    }
    if (p.creationDate) {
        const auto& d = p.creationDate;
        // TIFF's date form has colons in the date too, such as 2024:03:07 09:05:00.
        std::string text = Core::StringFormat("%04d:%02d:%02d %02d:%02d:%02d", d->GetYear(), d->GetMonth(), d->GetDay(),
                                              d->GetHour(), d->GetMinute(), d->GetSecond());
        gdal::GDALSetMetadataItem(dataset, "TIFFTAG_DATETIME", text.c_str(), nullptr);
    }
}

// Must equal the 256 passed to GDAL as BLOCKXSIZE and BLOCKYSIZE; LayTilesWithGdal throws when the
// tiles differ.
constexpr std::int32_t kTileSide = PlainTiffTileSide;
std::atomic<std::uint64_t> parallelWriteThreshold{Limits::ParallelWriteBytes};

// An uncompressed tiled file without no-data laid out by GDAL: GDAL writes the tags and
// places every tile without writing it (its empty tiles are zeros it does not write). The
// tiles' offsets, in row-major order.
std::vector<std::uint64_t> LayTilesWithGdal(GDALDriverH gtiff, const ImageProperties& p,
                                            const std::filesystem::path& temporary, char** options,
                                            const std::string& path) {
    GdalScope scope;
    const GDALDataType type = ToGdalType(p.bitsPerSample, p.sampleFormat == 3 ? 3 : p.sampleFormat);
    DatasetPtr created(gdal::GDALCreate(gtiff, temporary.c_str(), p.width, p.height, p.samplesPerPixel, type, options));
    if (!created)
        scope.Throw("Cannot write " + path);
    ApplyProperties(created.get(), p);
    // Closing completes the file on GDAL's side, so it comes before the error test, which then
    // also sees failures of the close, and before the file is reopened.
    created.reset();
    if (!scope.first.empty())
        scope.Throw("Cannot write " + path);

    const std::uint64_t tileBytes = p.PixelBytes() * kTileSide * kTileSide;
    // Rounded up: 600 x 300 pixels with tiles of 256 give 855 / 256 = 3 across and 555 / 256 = 2
    // down, so six offsets.
    const std::int32_t across = (p.width + kTileSide - 1) / kTileSide;
    const std::int32_t down = (p.height + kTileSide - 1) / kTileSide;
    std::vector<std::uint64_t> offsets(std::size_t(across) * std::size_t(down));
    DatasetPtr written(gdal::GDALOpen(temporary.c_str(), GA_ReadOnly));
    if (!written)
        scope.Throw("Cannot read back " + path);
    // Band 1 speaks for all bands: with INTERLEAVE=PIXEL one tile holds the samples of every band.
    GDALRasterBandH band = gdal::GDALGetRasterBand(written.get(), 1);
    int blockWidth = 0, blockHeight = 0;
    gdal::GDALGetBlockSize(band, &blockWidth, &blockHeight);
    if (blockWidth != kTileSide || blockHeight != kTileSide)
        throw std::runtime_error("Cannot write " + path + ": GDAL laid out other tiles");
    for (std::int32_t y = 0; y < down; ++y)
        for (std::int32_t x = 0; x < across; ++x) {
            char offsetName[64], sizeName[64];
            std::snprintf(offsetName, sizeof offsetName, "BLOCK_OFFSET_%d_%d", x, y);
            std::snprintf(sizeName, sizeof sizeName, "BLOCK_SIZE_%d_%d", x, y);
            const char* offset = gdal::GDALGetMetadataItem(band, offsetName, "TIFF");
            const char* size = gdal::GDALGetMetadataItem(band, sizeName, "TIFF");
            // WriteTiles writes exactly tileBytes at each offset, so a tile that is absent or of
            // another size ends the save before any pixel is written.
            if (offset == nullptr || size == nullptr || std::strtoull(size, nullptr, 10) != tileBytes)
                throw std::runtime_error("Cannot write " + path + ": GDAL placed no tile at " + offsetName);
            offsets[std::size_t(y) * std::size_t(across) + std::size_t(x)] = std::strtoull(offset, nullptr, 10);
        }
    return offsets;
}

// The tiles of an uncompressed file whose tags are written, at their offsets: rows of tiles
// on several threads when `parallel`, their edges padded with zeros as GDAL pads them. With
// a filler, the pixels are filled while the file is open: each row of tiles is written, and
// its writeback started, by the thread that finishes its last row, and the rows of tiles no
// report finished are written once the filler returns. False when the filler gave up.
bool WriteTiles(const ImageProperties& p, const std::uint8_t* pixels, const std::filesystem::path& temporary,
                const std::vector<std::uint64_t>& offsets, const std::string& path, const PixelFiller* fill,
                bool parallel) {
    const std::uint64_t pixelBytes = p.PixelBytes();
    const std::uint64_t tileRowBytes = pixelBytes * kTileSide;
    const std::uint64_t tileBytes = tileRowBytes * kTileSide;
    const std::int32_t across = (p.width + kTileSide - 1) / kTileSide;
    const std::int32_t down = (p.height + kTileSide - 1) / kTileSide;
    if (offsets.size() != std::size_t(across) * std::size_t(down))
        throw std::runtime_error("Cannot write " + path + ": the tiles were not all placed");
    // Neither created nor truncated: the tags and the size already in the file must stay.
    // O_NOFOLLOW refuses a symbolic link at this path.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot write " + path);
    // Closes the file on early returns and exceptions; the normal end closes it by hand to see the
    // error.
    struct FdCloser {
        int fd;
        ~FdCloser() {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot write " + path);
    const auto fileBytes = static_cast<std::uint64_t>(status.st_size);
    // The first test keeps the unsigned subtraction from wrapping. Every tile has to end within
    // the size the file already has.
    for (const std::uint64_t offset : offsets)
        if (offset > fileBytes || fileBytes - offset < tileBytes)
            throw std::runtime_error("Cannot write " + path + ": a tile lies outside the file");
    const std::uint64_t rowBytes = p.RowBytes();
    // One tile, its rows beyond the image's edge and its columns beyond the image's right edge zero.
    auto copyTile = [&](std::int32_t x, std::int32_t y, std::uint8_t* tile) {
        // At 600 pixels wide, tile x = 2 has min(256, 600 - 512) = 88 columns of image and 168 of
        // padding. The padding must be cleared each time, as the buffer still holds the previous
        // tile.
        const std::int32_t rows = std::min(kTileSide, p.height - y * kTileSide);
        const std::int32_t columns = std::min(kTileSide, p.width - x * kTileSide);
        const std::uint64_t used = pixelBytes * std::uint64_t(columns);
        // Widened to 64 bits before multiplying, so offsets into images beyond 4 GB do not
        // overflow.
        const std::uint8_t* from =
            pixels + std::uint64_t(y) * kTileSide * rowBytes + std::uint64_t(x) * kTileSide * pixelBytes;
        for (std::int32_t r = 0; r < rows; ++r) {
            std::memcpy(tile + std::uint64_t(r) * tileRowBytes, from + std::uint64_t(r) * rowBytes, used);
            if (used < tileRowBytes)
                std::memset(tile + std::uint64_t(r) * tileRowBytes + used, 0, tileRowBytes - used);
        }
        if (rows < kTileSide)
            std::memset(tile + std::uint64_t(rows) * tileRowBytes, 0, std::uint64_t(kTileSide - rows) * tileRowBytes);
    };
    // One flag for each row of tiles. Whoever turns it from false to true writes the row, so a row
    // written during filling is not written again by the workers.
    std::vector<std::atomic<bool>> claimed(static_cast<std::size_t>(down));
    // Each row of tiles has its writeback started once written, so that the file is mostly
    // on disk by the time it is synced.
    auto writeTileRow = [&](std::int32_t y, std::uint8_t* buffer) {
        for (std::int32_t x = 0; x < across; ++x) {
            copyTile(x, y, buffer);
            WriteAll(fd, buffer, tileBytes, offsets[std::size_t(y) * std::size_t(across) + std::size_t(x)], path);
        }
        const auto first = offsets.begin() + std::ptrdiff_t(y) * across;
        // Offsets within a row need not rise, so the range runs from the lowest to the end of the
        // highest tile. The call merely starts writeback and makes nothing durable, so its result
        // is not tested.
        const auto [low, high] = std::minmax_element(first, first + across);
        ::sync_file_range(fd, static_cast<off_t>(*low), static_cast<off_t>(*high + tileBytes - *low),
                          SYNC_FILE_RANGE_WRITE);
    };
    std::atomic<bool> failed{false};
    std::mutex failureMutex;
    std::exception_ptr failure;
    // Call it only inside a catch block. An exception leaving a worker or the noexcept rowsDone
    // would end the program, so the first one is kept for rethrowing after the join, and the flag
    // stops the others from taking more rows.
    auto fail = [&] {
        std::lock_guard lock(failureMutex);
        if (!failure)
            failure = std::current_exception();
        failed = true;
    };
    if (fill != nullptr) {
        std::vector<std::atomic<std::int32_t>> pending(static_cast<std::size_t>(down));
        // Image rows still to be filled in each row of tiles; a height of 300 gives 256 and 44.
        for (std::int32_t y = 0; y < down; ++y)
            pending[std::size_t(y)] = std::min(kTileSide, p.height - y * kTileSide);
        // endRow is exclusive. An image row may be reported only once: a second report would bring
        // the count to zero while other pixels are still missing.
        const RowsDone rowsDone = [&](std::int32_t firstRow, std::int32_t endRow) noexcept {
            firstRow = std::max(firstRow, 0);
            endRow = std::min(endRow, p.height);
            for (std::int32_t y = firstRow / kTileSide; firstRow < endRow && y * kTileSide < endRow; ++y) {
                // Rows of the report that fall in this row of tiles: a report of 200 to 300 counts
                // 256 - 200 = 56 for the first and 300 - 256 = 44 for the second.
                const std::int32_t rows = std::min(endRow, (y + 1) * kTileSide) - std::max(firstRow, y * kTileSide);
                // fetch_sub returns the count before the subtraction, so it equals rows only for
                // the report that completes the row of tiles. The acquire-release order makes
                // pixels filled by other reporting threads visible to the one that writes them.
                // The claim comes last, so a row is marked only when it is about to be written.
                if (pending[std::size_t(y)].fetch_sub(rows, std::memory_order_acq_rel) != rows || failed ||
                    claimed[std::size_t(y)].exchange(true))
                    continue;
                try {
                    // A buffer for each write, since reports may come from several threads at
                    // once.
                    std::vector<std::uint8_t> buffer(tileBytes);
                    writeTileRow(y, buffer.data());
                } catch (...) {
                    fail();
                }
            }
        };
        if (!(*fill)(rowsDone))
            return false;
    }
    std::atomic<std::int32_t> next{0};
    // At least one thread even when hardware_concurrency reports 0, and no more threads than rows
    // of tiles.
    const unsigned threads = parallel ? std::min<unsigned>({std::max(1u, std::thread::hardware_concurrency()),
                                                            Limits::MaxWriteThreads, static_cast<unsigned>(down)})
                                      : 1u;
    auto work = [&] {
        try {
            std::vector<std::uint8_t> buffer(tileBytes);
            // Each thread takes the next row from the shared counter; rows claimed during filling
            // are passed over.
            for (std::int32_t y = next++; y < down && !failed; y = next++)
                if (!claimed[std::size_t(y)].exchange(true))
                    writeTileRow(y, buffer.data());
        } catch (...) {
            fail();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    // A thread that cannot start leaves its tiles to the others.
    for (unsigned t = 1; t < threads; ++t)
        if (!StartWorker(workers, work))
            break;
    work();
    // Joined before anything is thrown, because the workers use this function's local variables.
    for (auto& worker : workers)
        worker.join();
    // The closer lets go first, so the descriptor is not closed twice. A failed write is reported
    // ahead of a failed close.
    closer.fd = -1;
    const int closed = ::close(fd) != 0 ? errno : 0;
    if (failure)
        std::rethrow_exception(failure);
    if (closed != 0)
        throw std::system_error(closed, std::generic_category(), "Cannot write " + path);
    return true;
}

// An uncompressed file is made by GDAL at its size and its pixels written in one call, as
// GDAL's own tools write: a copy from an in-memory dataset would also clone its reference
// system, which GDAL does through the reference-system database.
bool WriteCreated(GDALDriverH gtiff, const ImageProperties& p, const std::uint8_t* pixels,
                  const std::filesystem::path& temporary, char** options, const std::string& path) {
    GdalScope scope;
    const GDALDataType type = ToGdalType(p.bitsPerSample, p.sampleFormat == 3 ? 3 : p.sampleFormat);
    GDALDatasetH created =
        gdal::GDALCreate(gtiff, temporary.c_str(), p.width, p.height, p.samplesPerPixel, type, options);
    if (created == nullptr)
        scope.Throw("Cannot write " + path);
    ApplyProperties(created, p);
    // The spacings describe interleaved pixels: from pixel to pixel, row to row and band to band,
    // the last being 2 bytes for 16-bit samples. GF_Write only reads the buffer, which allows the
    // const_cast.
    const CPLErr written = gdal::GDALDatasetRasterIOEx(
        created, GF_Write, 0, 0, p.width, p.height, const_cast<std::uint8_t*>(pixels), p.width, p.height, type,
        p.samplesPerPixel, nullptr, static_cast<GSpacing>(p.PixelBytes()), static_cast<GSpacing>(p.RowBytes()),
        p.bitsPerSample / 8, nullptr);
    // Flushed and closed before the test, as an error such as a full disk may surface only then.
    gdal::GDALFlushCache(created);
    gdal::GDALClose(created);
    if (written != CE_None || !scope.first.empty())
        scope.Throw("Cannot write " + path);
    return true;
}

} // namespace

void SetParallelWriteThreshold(std::uint64_t bytes) { parallelWriteThreshold = bytes; }
std::uint64_t GetParallelWriteThreshold() { return parallelWriteThreshold; }

// Copies no pixels: the bands point into the caller's memory, which must outlive the dataset and
// must not be written through it.
DatasetPtr WrapPixels(const ImageProperties& p, const std::uint8_t* pixels) {
    GdalScope scope;
    GDALDataType type = ToGdalType(p.bitsPerSample, p.sampleFormat == 3 ? 3 : p.sampleFormat);
    GDALDriverH mem = gdal::GDALGetDriverByName("MEM");
    if (mem == nullptr)
        scope.Throw("GDAL's MEM driver is missing");
    // Starts with no bands, as each is added below with its own address.
    DatasetPtr dataset(gdal::GDALCreate(mem, "", p.width, p.height, 0, type, nullptr));
    if (!dataset)
        scope.Throw("Cannot create an in-memory dataset");
    std::int64_t sampleBytes = p.bitsPerSample / 8;
    for (std::int32_t i = 0; i < p.samplesPerPixel; ++i) {
        char pointer[64] = {};
        // Band i starts i samples into the first pixel: byte 4 for the third 16-bit sample. The
        // zeroed last byte is held back so that the text ends in a null.
        gdal::CPLPrintPointer(pointer, const_cast<std::uint8_t*>(pixels) + i * sampleBytes, sizeof pointer - 1);
        Options options;
        options.Set("DATAPOINTER", pointer);
        options.Set("PIXELOFFSET", std::to_string(p.PixelBytes()));
        options.Set("LINEOFFSET", std::to_string(p.RowBytes()));
        if (gdal::GDALAddBand(dataset.get(), type, options.Get()) != CE_None)
            scope.Throw("Cannot create an in-memory band");
    }
    if (p.bitsPerSample == 8 && p.sampleFormat == 2)
        for (std::int32_t i = 1; i <= p.samplesPerPixel; ++i)
            gdal::GDALSetMetadataItem(gdal::GDALGetRasterBand(dataset.get(), i), "PIXELTYPE", "SIGNEDBYTE",
                                      "IMAGE_STRUCTURE");
    return dataset;
}

namespace {

// With a null fill the pixels are complete on entry. Otherwise they are valid only after the
// filler has run, so it has to run once on each route: up front here or inside WriteTiles.
bool WriteGeoTiff(const ImageProperties& p, const std::uint8_t* pixels, const std::string& path,
                  const PixelFiller* fill) {
    if (p.bitsPerSample == 16 && p.sampleFormat == 3)
        throw std::runtime_error("16-bit floating point samples cannot be saved");
    const bool tiled = p.SavedTiled();
    const bool uncompressed = std::string(CompressionName(p.compression)) == "NONE";
    // Uncompressed files of what plain tags carry are written without GDAL.
    const std::optional<PlainTiff> plain =
        uncompressed && GetPlainTiffWrites() ? PlainTiffOf(p) : std::optional<PlainTiff>();
    const bool large = std::uint64_t(p.RowBytes()) * std::uint64_t(p.height) >= GetParallelWriteThreshold();
    // A no-data value rules out GDAL's layout, which relies on empty tiles being zeros, but not
    // the plain one.
    const bool inPlace = tiled && uncompressed && (plain || !p.noData) && large;
    // Other files are written from the finished pixels.
    if (fill != nullptr && !inPlace && !(*fill)([](std::int32_t, std::int32_t) noexcept {}))
        return false;
    if (plain)
        return Core::ReplaceFile(std::filesystem::path(path), [&](const std::filesystem::path& temporary) {
            WritePlainTiff(*plain, p, pixels, temporary, path);
            // Without tiles the file is finished at this point. A small tiled one is written by a
            // single thread and without the filler, which has already run.
            return !plain->tiled ||
                   WriteTiles(p, pixels, temporary, plain->tileOffsets, path, inPlace ? fill : nullptr, inPlace);
        });
    // Only compressed files are copied from memory; the other GDAL routes set the properties on
    // the file itself.
    DatasetPtr source = inPlace || uncompressed ? DatasetPtr() : WrapPixels(p, pixels);
    GdalScope scope;
    if (source)
        ApplyProperties(source.get(), p);

    Options options;
    options.Set("INTERLEAVE", "PIXEL");
    // Lets GDAL choose BigTIFF when the file might outgrow the 4 GB of classic TIFF.
    options.Set("BIGTIFF", "IF_SAFER");
    options.Set("COMPRESS", CompressionName(p.compression));
    if (tiled) {
        options.Set("TILED", "YES");
        options.Set("BLOCKXSIZE", "256");
        options.Set("BLOCKYSIZE", "256");
    }
    options.Set("PHOTOMETRIC", p.ColourSamples() == 3 ? "RGB" : "MINISBLACK");
    // Describes the first extra sample only; ApplyProperties marks the alpha bands one by one.
    if (!p.extraSamples.empty() && p.extraSamples.front() != 0)
        options.Set("ALPHA", p.extraSamples.front() == 1 ? "PREMULTIPLIED" : "YES");
    if (p.bitsPerSample == 8 && p.sampleFormat == 2)
        options.Set("PIXELTYPE", "SIGNEDBYTE");

    GDALDriverH gtiff = gdal::GDALGetDriverByName("GTiff");
    if (gtiff == nullptr)
        scope.Throw("GDAL's GTiff driver is missing");
    return Core::ReplaceFile(std::filesystem::path(path), [&](const std::filesystem::path& temporary) {
        if (inPlace)
            return WriteTiles(p, pixels, temporary, LayTilesWithGdal(gtiff, p, temporary, options.Get(), path), path,
                              fill, true);
        if (uncompressed)
            return WriteCreated(gtiff, p, pixels, temporary, options.Get(), path);
        // The temporary file is new and ours: nothing of another format to delete first.
        options.Set("QUIET_DELETE_ON_CREATE_COPY", "NO");
        // FALSE asks for a copy that is not strict: the driver may approximate what the format
        // cannot hold instead of refusing.
        GDALDatasetH written =
            gdal::GDALCreateCopy(gtiff, temporary.c_str(), source.get(), FALSE, options.Get(), nullptr, nullptr);
        if (written == nullptr)
            scope.Throw("Cannot write " + path);
        gdal::GDALFlushCache(written);
        gdal::GDALClose(written);
        if (!scope.first.empty())
            scope.Throw("Cannot write " + path);
        return true;
    });
}

} // namespace

// Without a filler the routes return true or throw, so the result is not needed.
void WriteGeoTiff(const ImageProperties& p, const std::uint8_t* pixels, const std::string& path) {
    WriteGeoTiff(p, pixels, path, nullptr);
}

// The filler must write into the same memory that pixels points to. False means that it gave up;
// failed writes are thrown.
bool WriteGeoTiffWhileFilled(const ImageProperties& p, const std::uint8_t* pixels, const std::string& path,
                             const PixelFiller& fill) {
    return WriteGeoTiff(p, pixels, path, &fill);
}

} // namespace Pixmill::impl
