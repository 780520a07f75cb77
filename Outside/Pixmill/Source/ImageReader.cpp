/*
 * Opens an image through GDAL, gathers its properties and returns its pixels in one of three
 * forms. A single-band palette image is expanded to RGBA unless the caller keeps the indices, a
 * large tiled TIFF becomes a tiled image that takes over the open dataset, and everything else is
 * decoded into memory. The properties are completed first, because they choose the form and size
 * the pixel buffer. TIFF files on disk get two extra steps: their raw georeference tags are
 * checked, and their pixels are read through separately opened datasets, on several threads when
 * large. Failures in these steps are thrown as exceptions.
 */
#include "Gdal.h"
#include "Limits.h"
#include "MemoryImage.h"
#include "TiledImage.h"
#include "Workers.h"

#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Exports.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Pixmill::impl {

namespace {

// Yields the compression as a TIFF code: 1 for uncompressed data and for any driver other than
// GTiff, whatever that driver reports, and 0 for a GTiff compression the table does not list.
// Names are compared without regard to case.
std::int32_t CompressionCode(GDALDatasetH dataset) {
    const char* name = gdal::GDALGetMetadataItem(dataset, "COMPRESSION", "IMAGE_STRUCTURE");
    if (name == nullptr || EQUAL(name, "NONE") ||
        !EQUAL(gdal::GDALGetDriverShortName(gdal::GDALGetDatasetDriver(dataset)), "GTiff"))
        return 1;
    struct Entry {
        const char* name;
        std::int32_t code;
    };
    static constexpr Entry codes[] = {{"DEFLATE", 2},  {"LZW", 5},       {"JPEG", 7},      {"PACKBITS", 32773},
                                      {"LZMA", 34925}, {"ZSTD", 50000},  {"WEBP", 50001},  {"LERC", 34887},
                                      {"CCITTRLE", 2}, {"CCITTFAX3", 3}, {"CCITTFAX4", 4}, {"JXL", 50002}};
    for (const auto& entry : codes)
        if (EQUAL(name, entry.name))
            return entry.code;
    return 0;
}

// Prefers the code the reference system states itself and otherwise lets GDAL identify one. Zero
// means that no code was found, on which ReadImage falls back to WKT.
std::int32_t EpsgOf(GDALDatasetH dataset) {
    OGRSpatialReferenceH srs = gdal::GDALGetSpatialRef(dataset);
    if (srs == nullptr)
        return 0;
    const char* authority = gdal::OSRGetAuthorityName(srs, nullptr);
    const char* code = gdal::OSRGetAuthorityCode(srs, nullptr);
    if (authority != nullptr && code != nullptr && EQUAL(authority, "EPSG"))
        return std::atoi(code);
    // Identification writes the authority into the object it is given, and srs belongs to the
    // dataset, so the work is done on a clone that is destroyed afterwards.
    OGRSpatialReferenceH clone = gdal::OSRClone(srs);
    std::int32_t result = 0;
    if (gdal::OSRAutoIdentifyEPSG(clone) == OGRERR_NONE) {
        const char* identified = gdal::OSRGetAuthorityCode(clone, nullptr);
        if (identified != nullptr)
            result = std::atoi(identified);
    }
    gdal::OSRDestroySpatialReference(clone);
    return result;
}

// The georeference tags of a TIFF file's first directory, as stored.
struct GeoTiffTags {
    std::vector<double> pixelScale;
    std::vector<std::uint16_t> geoKeys;
    bool modelTransformation = false;
};

// Walks the first directory by hand to get the values as stored in the file. A file that cannot be
// opened, is no TIFF or is cut short raises no error here: the result holds the tags gathered up
// to that point.
GeoTiffTags ReadGeoTiffTags(const std::string& path) {
    GeoTiffTags tags;
    VSILFILE* file = gdal::VSIFOpenL(path.c_str(), "rb");
    if (file == nullptr)
        return tags;
    // Closes the file on every return below and also when a vector allocation throws.
    struct Closer {
        VSILFILE* file;
        ~Closer() { gdal::VSIFCloseL(file); }
    } closer{file};
    // A short read counts as failure, so callers never decode a partly filled buffer.
    const auto read = [&](std::uint64_t offset, void* data, std::size_t size) {
        return gdal::VSIFSeekL(file, offset, SEEK_SET) == 0 && gdal::VSIFReadL(data, 1, size, file) == size;
    };
    unsigned char head[16];
    if (!read(0, head, 8))
        return tags;
    const bool little = head[0] == 'I' && head[1] == 'I';
    if (!little && !(head[0] == 'M' && head[1] == 'M'))
        return tags;
    // Assembles an unsigned integer in the file's byte order, independent of the host's. The bytes
    // 2A 00 in a little-endian file and 00 2A in a big-endian one both give 42.
    const auto number = [little](const unsigned char* bytes, int size) {
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= std::uint64_t{bytes[little ? i : size - 1 - i]} << (8 * i);
        return value;
    };
    const std::uint64_t version = number(head + 2, 2);
    // Version 42 is classic TIFF with 4-byte offsets; 43 is BigTIFF with 8-byte offsets and
    // counts, which changes the header, the entry size and the inline space below.
    const bool big = version == 43;
    if (version != 42 && !big)
        return tags;
    std::uint64_t directory = number(head + 4, 4);
    // BigTIFF keeps its directory offset in bytes 8 to 15, so the header is read again at its full
    // 16 bytes and the 4-byte number taken above is replaced.
    if (big && (!read(0, head, 16) || (directory = number(head + 8, 8)) == 0))
        return tags;
    unsigned char countBytes[8];
    if (!read(directory, countBytes, big ? 8 : 2))
        return tags;
    // The cap bounds the loop when a damaged file states a huge entry count.
    const std::uint64_t count = std::min<std::uint64_t>(number(countBytes, big ? 8 : 2), 4096);
    const int entrySize = big ? 20 : 12;
    const int inlineSize = big ? 8 : 4;
    for (std::uint64_t i = 0; i < count; ++i) {
        unsigned char entry[20];
        if (!read(directory + (big ? 8 : 2) + i * static_cast<std::uint64_t>(entrySize), entry,
                  static_cast<std::size_t>(entrySize)))
            break;
        const std::uint64_t tag = number(entry, 2);
        const std::uint64_t type = number(entry + 2, 2);
        const std::uint64_t values = number(entry + 4, big ? 8 : 4);
        // An entry is tag (2 bytes), type (2), count (4, or 8 in BigTIFF) and then the value
        // field, which therefore starts at byte 8 or 12.
        const unsigned char* field = entry + (big ? 12 : 8);
        // Type 12 is an 8-byte double and type 3 a 2-byte unsigned short. Other types get width 0,
        // but the check below skips them before the width is used.
        const int width = type == 12 ? 8 : type == 3 ? 2 : 0;
        // Only the presence of this tag matters; its matrix is not read.
        if (tag == 34264)
            tags.modelTransformation = true;
        if ((tag != 33550 || type != 12) && (tag != 34735 || type != 3))
            continue;
        if (values > 4096)
            continue;
        std::vector<unsigned char> bytes(static_cast<std::size_t>(values) * static_cast<std::size_t>(width));
        // Values that fit in the entry are stored there; otherwise the field holds their file
        // offset. Four geokey shorts take 8 bytes, so they are inline in BigTIFF but behind an
        // offset in classic TIFF.
        if (bytes.size() <= static_cast<std::size_t>(inlineSize))
            std::copy(field, field + bytes.size(), bytes.begin());
        else if (!read(number(field, inlineSize), bytes.data(), bytes.size()))
            continue;
        for (std::size_t k = 0; k < values; ++k) {
            const std::uint64_t value = number(bytes.data() + k * static_cast<std::size_t>(width), width);
            if (tag == 33550) {
                double scale = 0;
                // The number already has its bytes in host order, so copying its bits gives the
                // stored double; a cast would convert the integer's value instead.
                std::memcpy(&scale, &value, sizeof scale);
                tags.pixelScale.push_back(scale);
            } else {
                tags.geoKeys.push_back(static_cast<std::uint16_t>(value));
            }
        }
    }
    return tags;
}

// A GeoTIFF whose pixel size is zero or not finite, or that names a reference system the
// EPSG registry does not hold, is refused: read without it, it would be placed wrongly.
void CheckGeoTiffTags(const std::string& path) {
    const GeoTiffTags tags = ReadGeoTiffTags(path);
    // The scale is checked only when the file has no transformation matrix. The third value, the
    // vertical scale, is not examined, so a zero there is accepted.
    if (!tags.modelTransformation && tags.pixelScale.size() >= 2) {
        const double x = tags.pixelScale[0], y = tags.pixelScale[1];
        if (!std::isfinite(x) || !std::isfinite(y) || x == 0.0 || y == 0.0)
            throw std::runtime_error(Core::StringFormat("%s: the pixel size of ModelPixelScale (%g, %g) is zero or "
                                                        "not finite",
                                                        path.c_str(), x, y));
    }
    const std::vector<std::uint16_t>& keys = tags.geoKeys;
    // The first four shorts are the key directory's header. Each key after it takes four more: id,
    // location, count and value. The bound also drops an incomplete group at the end.
    for (std::size_t i = 4; i + 3 < keys.size(); i += 4) {
        const char* name = keys[i] == 2048   ? "GeographicTypeGeoKey"
                           : keys[i] == 3072 ? "ProjectedCSTypeGeoKey"
                                             : nullptr;
        const std::uint16_t code = keys[i + 3];
        // Location 0: the value is the code itself; 32767 is a system defined by further keys.
        if (name == nullptr || keys[i + 1] != 0 || code == 0 || code == 32767)
            continue;
        OGRSpatialReferenceH srs = gdal::OSRNewSpatialReference(nullptr);
        // An unknown code is an expected outcome of this probe, so GDAL's message is silenced and
        // its error state reset; the exception below reports the problem with the path and the key
        // name. The handler is popped before anything can throw.
        gdal::CPLPushErrorHandler(gdal::CPLQuietErrorHandler.Get());
        const OGRErr imported = gdal::OSRImportFromEPSG(srs, code);
        gdal::CPLPopErrorHandler();
        gdal::CPLErrorReset();
        gdal::OSRDestroySpatialReference(srs);
        if (imported != OGRERR_NONE)
            throw std::runtime_error(Core::StringFormat("%s: %s names EPSG code %d, which is no known reference system",
                                                        path.c_str(), name, static_cast<int>(code)));
    }
}

// The dataset's reference system as WKT, for one that has no EPSG code; empty when it has none.
std::string WktOf(GDALDatasetH dataset) {
    OGRSpatialReferenceH srs = gdal::GDALGetSpatialRef(dataset);
    if (srs == nullptr)
        return {};
    char* text = nullptr;
    const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
    std::string wkt;
    if (gdal::OSRExportToWktEx(srs, &text, options) == OGRERR_NONE && text != nullptr)
        wkt = text;
    // GDAL allocates the text and leaves it to the caller, so it is released after the copy, and
    // also when the export failed.
    gdal::VSIFree(text);
    return wkt;
}

bool HasWorldFile(GDALDatasetH dataset) {
    // PNG, JPEG, BMP and WEBP carry no georeference of their own.
    const char* driver = gdal::GDALGetDriverShortName(gdal::GDALGetDatasetDriver(dataset));
    if (!EQUAL(driver, "GTiff") && !EQUAL(driver, "JP2OpenJPEG"))
        return true;
    // For GTiff and JP2 the georeference may be internal, so the dataset's file list is searched
    // for a world file beside it.
    char** files = gdal::GDALGetFileList(dataset);
    bool found = false;
    // Entry 0 is normally the image itself, so the search starts at the next one.
    for (int i = 1; files != nullptr && files[i] != nullptr && !found; ++i) {
        const std::string extension = Core::ToLower(gdal::CPLGetExtension(files[i]));
        // Accepts wld and short extensions ending in w, such as tfw, jgw or tifw. The extension is
        // lowered first, so TFW matches too.
        found = extension == "wld" || (extension.size() >= 3 && extension.size() <= 5 && extension.back() == 'w');
    }
    gdal::CSLDestroy(files);
    return found;
}

// Collects the dataset's items first and then each band's. GDAL counts bands from 1 while items
// count samples from 0, hence i - 1 throughout.
void ReadMetadata(GDALDatasetH dataset, ImageProperties& p) {
    auto addList = [&p](char** list, std::int32_t sample) {
        for (int i = 0; list != nullptr && list[i] != nullptr; ++i) {
            char* key = nullptr;
            const char* value = gdal::CPLParseNameValue(list[i], &key);
            // An entry without a name and value separator yields no key and is skipped; otherwise
            // the key is a GDAL allocation, freed once copied.
            if (key == nullptr)
                continue;
            std::string name(key);
            gdal::VSIFree(key);
            // TIFF tag values and the pixel anchor are dropped from the image-wide items only; a
            // band's item of the same name is kept. The date among these tags is fetched
            // separately by ReadCreationDate.
            if (sample < 0 && (name.rfind("TIFFTAG_", 0) == 0 || name == "AREA_OR_POINT"))
                continue;
            p.metadata.push_back({name, sample, std::string(), value != nullptr ? value : ""});
        }
    };
    addList(gdal::GDALGetMetadata(dataset, nullptr), -1);
    int bands = gdal::GDALGetRasterCount(dataset);
    for (int i = 1; i <= bands; ++i) {
        GDALRasterBandH band = gdal::GDALGetRasterBand(dataset, i);
        addList(gdal::GDALGetMetadata(band, nullptr), i - 1);
        const char* description = gdal::GDALGetDescription(band);
        if (description != nullptr && *description != '\0')
            p.metadata.push_back({"DESCRIPTION", i - 1, "description", description});
        int has = FALSE;
        double offset = gdal::GDALGetRasterOffset(band, &has);
        // An offset of 0 and a scale of 1 change nothing, so they are not recorded. Seventeen
        // significant digits let a double survive the trip through text unchanged.
        if (has && offset != 0.0)
            p.metadata.push_back({"OFFSET", i - 1, "offset", gdal::CPLSPrintf("%.17g", offset)});
        double scale = gdal::GDALGetRasterScale(band, &has);
        if (has && scale != 1.0)
            p.metadata.push_back({"SCALE", i - 1, "scale", gdal::CPLSPrintf("%.17g", scale)});
        const char* unit = gdal::GDALGetRasterUnitType(band);
        if (unit != nullptr && *unit != '\0')
            p.metadata.push_back({"UNITTYPE", i - 1, "unittype", unit});
    }
}

void ReadCreationDate(GDALDatasetH dataset, ImageProperties& p) {
    const char* text = gdal::GDALGetMetadataItem(dataset, "TIFFTAG_DATETIME", nullptr);
    // The exact length of 19 guarantees that positions 4, 7 and 10, overwritten below, exist.
    if (text == nullptr || std::strlen(text) != 19)
        return;
    // "YYYY:MM:DD HH:MM:SS" to ISO 8601.
    std::string iso(text);
    iso[4] = '-';
    iso[7] = '-';
    iso[10] = 'T';
    // The tag carries no time zone; the suffix makes it UTC. "2021:03:04 05:06:07" becomes
    // "2021-03-04T05:06:07Z".
    iso += 'Z';
    Core::Ptr<Core::IErrorCode> error;
    Core::Ptr<Data::Interfaces::IDateTime> date;
    // A date that does not parse is not an error for the image: creationDate just stays unset.
    if (Data_CreateDateTimeFromIso8601(iso.c_str(), date.GetAddressOf(), error.GetAddressOf()) && date)
        p.creationDate = date;
}

std::optional<double> NoDataOf(GDALRasterBandH band, GDALDataType type) {
    int has = FALSE;
    double value = 0;
    // GDAL has separate getters for 64-bit integer bands. The result is a double all the same, so
    // integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    if (type == GDT_Int64)
        value = static_cast<double>(gdal::GDALGetRasterNoDataValueAsInt64(band, &has));
    else if (type == GDT_UInt64)
        value = static_cast<double>(gdal::GDALGetRasterNoDataValueAsUInt64(band, &has));
    else
        value = gdal::GDALGetRasterNoDataValue(band, &has);
    if (!has)
        return std::nullopt;
    return value;
}

void ReadExtraSamples(GDALDatasetH dataset, ImageProperties& p) {
    int bands = gdal::GDALGetRasterCount(dataset);
    if (bands < 2)
        return;
    // Three colours are assumed only when the first band is red; otherwise one grey band is. Four
    // bands starting with red give one extra sample, while three bands that do not give two.
    int colour =
        bands >= 3 && gdal::GDALGetRasterColorInterpretation(gdal::GDALGetRasterBand(dataset, 1)) == GCI_RedBand ? 3
                                                                                                                 : 1;
    for (int i = colour + 1; i <= bands; ++i) {
        GDALRasterBandH band = gdal::GDALGetRasterBand(dataset, i);
        // TIFF's kinds of extra sample: 0 is unspecified, 1 alpha already multiplied into the
        // colours, 2 independent alpha.
        std::uint16_t kind = 0;
        if (gdal::GDALGetRasterColorInterpretation(band) == GCI_AlphaBand) {
            const char* alpha = gdal::GDALGetMetadataItem(band, "ALPHA", "IMAGE_STRUCTURE");
            kind = alpha != nullptr && EQUAL(alpha, "PREMULTIPLIED") ? 1 : 2;
        }
        p.extraSamples.push_back(kind);
    }
}

// The entries of a colour table, four bytes each.
std::vector<std::uint8_t> PaletteBytes(GDALColorTableH table) {
    const int count = gdal::GDALGetColorEntryCount(table);
    // A negative count is treated as an empty table, and the loop below then does not run.
    std::vector<std::uint8_t> colours(static_cast<std::size_t>(std::max(count, 0)) * 4);
    for (int i = 0; i < count; ++i) {
        const GDALColorEntry* entry = gdal::GDALGetColorEntry(table, i);
        colours[static_cast<std::size_t>(i) * 4 + 0] = static_cast<std::uint8_t>(entry->c1);
        colours[static_cast<std::size_t>(i) * 4 + 1] = static_cast<std::uint8_t>(entry->c2);
        colours[static_cast<std::size_t>(i) * 4 + 2] = static_cast<std::uint8_t>(entry->c3);
        colours[static_cast<std::size_t>(i) * 4 + 3] = static_cast<std::uint8_t>(entry->c4);
    }
    return colours;
}

// Palette images become RGBA.
Core::Ptr<ITiffImage2> ExpandPalette(GDALDatasetH dataset, GDALColorTableH table, ImageProperties p) {
    // The layout is changed before the image is created, since the buffer is allocated from these
    // properties. The extra samples are replaced, not appended to.
    p.samplesPerPixel = 4;
    p.bitsPerSample = 8;
    p.sampleFormat = 1;
    p.extraSamples = {2};
    auto image = MemoryImageImpl::CreateUninitialised(std::move(p));
    const auto& props = image->Properties();
    // Indices are read as 16 bits for both 8-bit and 16-bit bands, so one loop serves both; the
    // line stride is thus two bytes per pixel.
    std::vector<std::uint16_t> indexes(static_cast<std::size_t>(props.width) * static_cast<std::size_t>(props.height));
    ReadDatasetWindow(dataset, GDT_UInt16, 1, 0, 0, props.width, props.height,
                      reinterpret_cast<std::uint8_t*>(indexes.data()), props.width, props.height,
                      std::int64_t{props.width} * 2, GRIORA_NearestNeighbour);
    const std::vector<std::uint8_t> colours = PaletteBytes(table);
    const int count = static_cast<int>(colours.size() / 4);
    std::uint8_t* out = image->Pixels();
    for (std::size_t i = 0; i < indexes.size(); ++i, out += 4) {
        // An index past the end of the table becomes transparent black. With 16 entries, index 15
        // is the last one looked up.
        if (indexes[i] < count)
            std::memcpy(out, &colours[static_cast<std::size_t>(indexes[i]) * 4], 4);
        else
            std::memset(out, 0, 4);
    }
    return image;
}

bool IsTiledLayout(GDALRasterBandH band, std::int32_t width, std::int32_t height) {
    int blockWidth = 0, blockHeight = 0;
    gdal::GDALGetBlockSize(band, &blockWidth, &blockHeight);
    // A strip spans the full width, so a narrower block must be a tile. When the widths are equal,
    // a block covering the whole image counts as a tile only if both sides are multiples of 16, as
    // TIFF requires of tiles: 256 x 256 passes, 300 x 300 does not.
    if (blockWidth < width)
        return true;
    return blockWidth == width && blockHeight == height && height > 1 && blockWidth % 16 == 0 && blockHeight % 16 == 0;
}

// A TIFF file on disk is read through a dataset of its own opened for direct reads; a large
// one in bands of whole block rows on several threads, each band through a dataset of its
// own (one GDAL dataset is never shared between threads).
void ReadTiffInBands(GDALDatasetH dataset, const std::string& path, GDALDataType type, std::int32_t bands,
                     const ImageProperties& p, std::uint8_t* pixels) {
    const auto rowBytes = static_cast<std::int64_t>(p.RowBytes());
    int blockWidth = 0, blockHeight = 0;
    gdal::GDALGetBlockSize(gdal::GDALGetRasterBand(dataset, 1), &blockWidth, &blockHeight);
    // Rounds up, so a shorter last block row is counted: 1000 rows in blocks of 256 make 4.
    const std::int32_t blockRows = (p.height + blockHeight - 1) / std::max(blockHeight, 1);
    const std::uint64_t bytes = static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(p.height);
    // Small images are read on one thread. The hardware count may be 0 when it is unknown, hence
    // the lower bound of 1.
    unsigned threads = bytes < GetParallelReadThreshold() ? 1u : std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<unsigned>({threads, Limits::MaxReadThreads, static_cast<unsigned>(std::max(blockRows, 1))});
    // Bands end on block boundaries, so no block is decoded by two threads. With 4 block rows of
    // 256 and 3 threads, each band gets 2 block rows, or 512 rows.
    const std::int32_t rowsPerBand = ((blockRows + std::int32_t(threads) - 1) / std::int32_t(threads)) * blockHeight;
    auto readBand = [&](GDALDatasetH from, unsigned index) {
        const std::int32_t y = std::int32_t(index) * rowsPerBand;
        // The last band is cut at the image's end, and a band past the end is empty. For 1000 rows
        // in bands of 512, band 1 has 488 rows and band 2, starting at 1024, has none.
        const std::int32_t rows = std::min(rowsPerBand, p.height - y);
        if (rows > 0)
            ReadDatasetWindow(from, type, bands, 0, y, p.width, rows, pixels + std::int64_t(y) * rowBytes, p.width,
                              rows, rowBytes, GRIORA_NearestNeighbour);
    };
    // Each band through a dataset of its own, opened with GDAL's direct reads of uncompressed
    // data (no block cache between the file and the pixels; compressed files ignore it).
    auto readOwnBand = [&](unsigned index) {
        const char* previous = gdal::CPLGetThreadLocalConfigOption("GTIFF_DIRECT_IO", nullptr);
        // Copied because setting the option may release the string that previous points to;
        // afterwards the pointer only tells whether there was a value to restore.
        const std::string kept = previous != nullptr ? previous : "";
        gdal::CPLSetThreadLocalConfigOption("GTIFF_DIRECT_IO", "YES");
        DatasetPtr own;
        try {
            own = OpenDataset(path, true, false);
        } catch (...) {
            // The option is restored on failure as well, so the calling thread's later opens are
            // not affected by it.
            gdal::CPLSetThreadLocalConfigOption("GTIFF_DIRECT_IO", previous != nullptr ? kept.c_str() : nullptr);
            throw;
        }
        gdal::CPLSetThreadLocalConfigOption("GTIFF_DIRECT_IO", previous != nullptr ? kept.c_str() : nullptr);
        // The path is opened anew and may by now hold a different file. The pixel buffer was sized
        // from the first dataset, so size, band count and type must still match before anything is
        // written to it.
        if (gdal::GDALGetRasterXSize(own.get()) != p.width || gdal::GDALGetRasterYSize(own.get()) != p.height ||
            gdal::GDALGetRasterCount(own.get()) != bands ||
            gdal::GDALGetRasterDataType(gdal::GDALGetRasterBand(own.get(), 1)) != type)
            throw std::runtime_error("The image changed while it was read: " + path);
        readBand(own.get(), index);
    };
    if (threads < 2) {
        readOwnBand(0);
        return;
    }
    // One slot per band, so threads record failures without a lock. An exception leaving a
    // thread's function would end the process, which is why each worker catches everything.
    std::vector<std::exception_ptr> failures(threads);
    std::vector<std::thread> workers;
    // One fewer than the bands, because the calling thread reads band 0 itself.
    workers.reserve(threads - 1);
    unsigned started = 1;
    // The index is captured by value, since started moves on while the workers run. If a thread
    // cannot start, started marks the first band left without one.
    for (; started < threads; ++started)
        if (!StartWorker(workers, [&, t = started] {
                try {
                    readOwnBand(t);
                } catch (...) {
                    failures[t] = std::current_exception();
                }
            }))
            break;
    // The bands of threads that could not start are read here.
    try {
        readOwnBand(0);
        for (unsigned t = started; t < threads; ++t)
            readOwnBand(t);
    } catch (...) {
        failures[0] = std::current_exception();
    }
    for (auto& worker : workers)
        worker.join();
    // Runs after all workers have ended. When several bands failed, the one with the lowest index
    // is reported.
    for (const auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace

Core::Ptr<ITiffImage2> ReadImage(const std::string& path, bool tiffOnly, bool allowTiled, bool memoryFile,
                                 bool keepPalette) {
    DatasetPtr dataset = OpenDataset(path, tiffOnly, memoryFile);
    GDALDatasetH ds = dataset.get();
    GdalScope scope;
    ImageProperties p;
    p.width = gdal::GDALGetRasterXSize(ds);
    p.height = gdal::GDALGetRasterYSize(ds);
    int bands = gdal::GDALGetRasterCount(ds);
    if (bands <= 0)
        throw std::runtime_error("The image has no pixels");
    if (bands > Limits::MaxSamplesPerPixel)
        throw std::runtime_error(Core::StringFormat("Image has %d samples per pixel, above MaxSamplesPerPixel (%d)",
                                                    bands, Limits::MaxSamplesPerPixel));
    GDALRasterBandH first = gdal::GDALGetRasterBand(ds, 1);
    GDALDataType type = gdal::GDALGetRasterDataType(first);
    // One sample size and format describes the whole image, and all bands are read in one type, so
    // mixed types are refused.
    for (int i = 2; i <= bands; ++i)
        if (gdal::GDALGetRasterDataType(gdal::GDALGetRasterBand(ds, i)) != type)
            throw std::runtime_error("The image's samples differ in type");
    if (!FromGdalType(type, p.bitsPerSample, p.sampleFormat))
        throw std::runtime_error(std::string("Unsupported sample type: ") + gdal::GDALGetDataTypeName(type));
    const char* pixelType = gdal::GDALGetMetadataItem(first, "PIXELTYPE", "IMAGE_STRUCTURE");
    // Signed bytes can be reported as plain bytes with this metadata item beside them; sample
    // format 2 is TIFF's signed integer.
    if (type == GDT_Byte && pixelType != nullptr && EQUAL(pixelType, "SIGNEDBYTE"))
        p.sampleFormat = 2;
    p.samplesPerPixel = bands;
    p.compression = CompressionCode(ds);
    double gt[6];
    // Without a geotransform the image keeps a null transform, and no world file is looked for.
    if (gdal::GDALGetGeoTransform(ds, gt) == CE_None) {
        p.transform = TransformImpl::FromGeoTransform(gt);
        p.externalWorldFile = !memoryFile && HasWorldFile(ds);
    }
    p.epsg = EpsgOf(ds);
    if (p.epsg == 0)
        p.crsWkt = WktOf(ds);
    p.noData = NoDataOf(first, type);
    ReadMetadata(ds, p);
    ReadCreationDate(ds, p);
    ReadExtraSamples(ds, p);
    bool isTiff = EQUAL(gdal::GDALGetDriverShortName(gdal::GDALGetDatasetDriver(ds)), "GTiff");
    if (isTiff && !memoryFile)
        CheckGeoTiffTags(path);
    p.saveTiled = isTiff && IsTiledLayout(first, p.width, p.height);

    GDALColorTableH table = gdal::GDALGetRasterColorTable(first);
    if (bands == 1 && table != nullptr && gdal::GDALGetRasterColorInterpretation(first) == GCI_PaletteIndex &&
        (type == GDT_Byte || type == GDT_UInt16)) {
        if (!keepPalette) {
            // Expansion turns one sample per pixel into four 8-bit ones, so the size check uses
            // the expanded layout: 1000 x 1000 indices need 4,000,000 bytes.
            CheckWholeImage(p.width, p.height, 4, 8);
            return ExpandPalette(ds, table, std::move(p));
        }
        p.palette = PaletteBytes(table);
    }

    // The decoded size decides, not the file's size: 20000 x 10000 pixels of three 8-bit samples
    // count as 600,000,000 bytes however well they are compressed. It is computed before p is
    // moved from.
    std::uint64_t decodedBytes =
        static_cast<std::uint64_t>(p.width) * static_cast<std::uint64_t>(p.height) * p.PixelBytes();
    if (allowTiled && p.saveTiled && decodedBytes > GetWholeImageThreshold()) {
        int blockWidth = 0, blockHeight = 0;
        gdal::GDALGetBlockSize(first, &blockWidth, &blockHeight);
        // The tiled image takes ownership of the dataset, so ds and first must not be used here
        // after this call.
        return TiledImageImpl::Create(std::move(dataset), std::move(p), blockWidth, blockHeight, type);
    }
    auto image = MemoryImageImpl::CreateUninitialised(std::move(p));
    // p has been moved into the image, so its properties are read from there from now on.
    const auto& props = image->Properties();
    // Only a TIFF on disk is opened again by its path; a memory file or another format is read
    // through the dataset that is already open.
    if (isTiff && !memoryFile)
        ReadTiffInBands(ds, path, type, bands, props, image->Pixels());
    else
        ReadDatasetWindow(ds, type, bands, 0, 0, props.width, props.height, image->Pixels(), props.width, props.height,
                          static_cast<std::int64_t>(props.RowBytes()), GRIORA_NearestNeighbour);
    return image;
}

} // namespace Pixmill::impl
