/*
 * Holds what the rest of the library needs around GDAL: one-time driver registration, a scope that
 * collects errors and shuts off network fetches and sidecar files, the checked opening of
 * datasets, and conversions and limits for sample layouts. GdalScope installs its settings per
 * thread, so scopes must end on the thread that made them, in reverse order. OpenDataset checks
 * the path, the chunks of a PNG and then the block count before a dataset reaches the caller. The
 * last error text is kept per thread, while the two read thresholds are shared by the process.
 */
#include "Gdal.h"

#include "Limits.h"

#include <Core/StringFormat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Pixmill::impl {

namespace {

// One text per thread, so a failure on one thread cannot replace the message another is about to
// read.
thread_local std::string lastError;
// Atomic because the setters may run while other threads are reading images.
std::atomic<std::uint64_t> wholeImageThreshold{Limits::WholeImageThresholdBytes};
std::atomic<std::uint64_t> parallelReadThreshold{Limits::ParallelReadBytes};

// Runs its body once per process, however many threads arrive together; the others wait until the
// drivers are registered. The cache size is set first because GDAL looks it up when the cache is
// first used.
void EnsureDrivers() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A stated block cache, whatever the machine's memory.
        gdal::CPLSetConfigOption("GDAL_CACHEMAX", std::to_string(Limits::BlockCacheMegabytes).c_str());
        // Only the formats this library reads and writes: registering GDAL's two hundred
        // others costs time at the first image, and every file GDAL creates or opens is
        // first put to each registered driver.
        gdal::GDALRegister_GTiff();
        gdal::GDALRegister_PNG();
        gdal::GDALRegister_JPEG();
        gdal::GDALRegister_JP2OpenJPEG();
        gdal::GDALRegister_BMP();
        gdal::GDALRegister_WEBP();
        // Serves datasets over memory. It is left out of the driver lists below, so a file is
        // never opened through it.
        gdal::GDALRegister_MEM();
    });
}

// GDAL calls this instead of its default handler, so nothing is printed. The user data is the
// GdalScope that installed it. Warnings and debug messages are dropped, and only the first failure
// is kept.
void CPL_STDCALL CollectError(CPLErr level, CPLErrorNum, const char* message) {
    auto* scope = static_cast<GdalScope*>(gdal::CPLGetErrorHandlerUserData());
    if (scope == nullptr || (level != CE_Failure && level != CE_Fatal))
        return;
    if (scope->first.empty() && message != nullptr)
        scope->first = message;
}

// Image files never make this library reach the network (a URL in embedded metadata).
CPLHTTPResult* RefuseFetch(const char*, CSLConstList, GDALProgressFunc, void*, CPLHTTPFetchWriteFunc, void*, void*) {
    // Allocated with GDAL's own functions because GDAL frees the result and its text itself. A
    // non-zero status with an error text is how a failed fetch looks to it.
    auto* result = static_cast<CPLHTTPResult*>(gdal::CPLCalloc(1, sizeof(CPLHTTPResult)));
    result->nStatus = 1;
    result->pszErrBuf = gdal::CPLStrdup("Network access is disabled");
    return result;
}

// GDALOpenEx tries only the drivers named here, and the lists must end with a null pointer. A
// format needs both an entry here and a registration in EnsureDrivers.
const char* const allDrivers[] = {"GTiff", "PNG", "JPEG", "JP2OpenJPEG", "BMP", "WEBP", nullptr};
const char* const tiffDrivers[] = {"GTiff", nullptr};

} // namespace

GdalScope::GdalScope() {
    EnsureDrivers();
    // GDAL keeps the address of this object until the destructor removes the handler, so a scope
    // must stay where it was built. In nested scopes the innermost one gets the messages.
    gdal::CPLPushErrorHandlerEx(CollectError, this);
    gdal::CPLHTTPPushFetchCallback(RefuseFetch, nullptr);
    const char* previous = gdal::CPLGetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
    m_hadPam = previous != nullptr;
    if (m_hadPam)
        m_previousPam = previous;
    // Keeps GDAL from reading or writing .aux.xml files beside the images.
    gdal::CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "NO");
}

GdalScope::~GdalScope() {
    // A null value removes the option again, which differs from setting it to an empty text. An
    // inner scope finds the NO of the outer one and puts it back.
    gdal::CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", m_hadPam ? m_previousPam.c_str() : nullptr);
    gdal::CPLHTTPPopFetchCallback();
    gdal::CPLPopErrorHandler();
}

// Prefers GDAL's own explanation; the fallback serves when GDAL failed without reporting anything.
std::string GdalScope::Message(const std::string& fallback) const { return first.empty() ? fallback : first; }

void GdalScope::Throw(const std::string& fallback) const { throw std::runtime_error(Message(fallback)); }

void SetLastError(const std::string& message) { lastError = message; }
void ClearLastError() { lastError.clear(); }
const std::string& GetLastErrorText() { return lastError; }

void DatasetCloser::operator()(GDALDatasetH dataset) const {
    if (dataset != nullptr) {
        // A dataset can be released where no scope is open, and closing may still make GDAL report
        // errors or touch sidecar files, so the closer brings its own.
        GdalScope scope;
        gdal::GDALClose(dataset);
    }
}

namespace {

// Refuses a dataset split into far more blocks than its size justifies, as the bookkeeping per
// block could outgrow the pixels themselves.
void CheckBlockCount(GDALDatasetH dataset) {
    const int bands = gdal::GDALGetRasterCount(dataset);
    // A negative size is raised to zero first, since it would turn into a huge number when made
    // unsigned.
    const auto width = static_cast<std::uint64_t>(std::max(gdal::GDALGetRasterXSize(dataset), 0));
    const auto height = static_cast<std::uint64_t>(std::max(gdal::GDALGetRasterYSize(dataset), 0));
    std::uint64_t blocks = 0;
    for (int i = 1; i <= bands; ++i) {
        int blockWidth = 0, blockHeight = 0;
        gdal::GDALGetBlockSize(gdal::GDALGetRasterBand(dataset, i), &blockWidth, &blockHeight);
        if (blockWidth <= 0 || blockHeight <= 0)
            throw std::runtime_error("The image has blocks without pixels");
        // Rounds up, so partly filled edge blocks count: 1000 x 1000 pixels in blocks of 256 x 256
        // are 4 x 4 = 16 blocks per band, 48 for three bands.
        blocks += ((width + blockWidth - 1) / blockWidth) * ((height + blockHeight - 1) / blockHeight);
    }
    const std::uint64_t samples = width * height * static_cast<std::uint64_t>(std::max(bands, 0));
    // MaxBlocks is granted to an image of any size; above it the allowance grows with the number
    // of samples.
    const std::uint64_t allowed = std::max(Limits::MaxBlocks, samples / Limits::MinSamplesPerBlock);
    if (blocks > allowed)
        throw std::runtime_error(Core::StringFormat("The image has %llu blocks, above the %llu its size allows",
                                                    static_cast<unsigned long long>(blocks),
                                                    static_cast<unsigned long long>(allowed)));
}

// A PNG file's chunks each fit in the file: a length read from the file never makes the
// decoder allocate more than the file holds. Other files are left to their drivers.
void CheckPngChunks(const std::string& path) {
    VSIStatBufL stat{};
    // A file that cannot be examined is passed over without an error, so that the opening that
    // follows reports the reason.
    if (gdal::VSIStatL(path.c_str(), &stat) != 0)
        return;
    VSILFILE* file = gdal::VSIFOpenL(path.c_str(), "rb");
    if (file == nullptr)
        return;
    // Closes the file on the early returns and on the exceptions below.
    struct Closer {
        VSILFILE* file;
        ~Closer() { gdal::VSIFCloseL(file); }
    } closer{file};
    static constexpr std::array<unsigned char, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::array<unsigned char, 8> head{};
    // A file too short for the signature, or with another one, is not a PNG.
    if (gdal::VSIFReadL(head.data(), 1, head.size(), file) != head.size() || head != signature)
        return;
    const auto size = static_cast<std::uint64_t>(stat.st_size);
    // The first chunk follows the signature, at byte 8.
    std::uint64_t offset = signature.size();
    while (offset < size) {
        // Length (4 bytes, big-endian) and type, then the data and its CRC.
        std::array<unsigned char, 8> chunk{};
        if (gdal::VSIFSeekL(file, offset, SEEK_SET) != 0 ||
            gdal::VSIFReadL(chunk.data(), 1, chunk.size(), file) != chunk.size())
            throw std::runtime_error(
                Core::StringFormat("The PNG image is truncated at byte %llu", static_cast<unsigned long long>(offset)));
        // Widened to 64 bits before shifting, so neither the top byte nor the later sum with 12
        // can overflow.
        const std::uint64_t length = (std::uint64_t{chunk[0]} << 24) | (std::uint64_t{chunk[1]} << 16) |
                                     (std::uint64_t{chunk[2]} << 8) | std::uint64_t{chunk[3]};
        // The 12 bytes are length, type and CRC. The subtraction cannot wrap, because the loop
        // runs only while the offset is below the size.
        if (12 + length > size - offset)
            throw std::runtime_error(Core::StringFormat(
                "The PNG chunk at byte %llu claims %llu bytes, past the end of the file (%llu bytes)",
                static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length),
                static_cast<unsigned long long>(size)));
        // A first chunk with 13 bytes of data moves the offset from 8 to 33. Each step advances by
        // at least 12, so the loop ends.
        offset += 12 + length;
        // IEND closes the image; bytes after it are not examined.
        if (std::equal(chunk.begin() + 4, chunk.end(), "IEND"))
            return;
    }
}

} // namespace

DatasetPtr OpenDataset(const std::string& path, bool tiffOnly, bool isMemoryFile) {
    if (path.empty())
        throw std::runtime_error("Invalid file!");
    // In-memory names begin with /vsimem and are not files on disk, so both path checks would
    // refuse them.
    if (!isMemoryFile) {
        // GDAL gives special meaning to /vsi prefixes (network, archives) and to
        // driver open strings; only plain files on disk are opened.
        if (path.rfind("/vsi", 0) == 0)
            throw std::runtime_error("Invalid file path: " + path);
        std::error_code error;
        // The overload with an error code gives false instead of throwing, so an unreadable path
        // gets the same message as a missing file.
        if (!std::filesystem::is_regular_file(std::filesystem::path(path), error))
            throw std::runtime_error("File not found: " + path);
    }
    // With tiffOnly the PNG driver is not among those tried, so its check is not needed.
    if (!tiffOnly)
        CheckPngChunks(path);
    GdalScope scope;
    // GDAL_OF_VERBOSE_ERROR makes GDAL report why an open failed; without it the scope could have
    // no message and the fallback text would be used.
    GDALDatasetH dataset = gdal::GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                                            tiffOnly ? tiffDrivers : allDrivers, nullptr, nullptr);
    if (dataset == nullptr)
        scope.Throw(tiffOnly ? "Not a TIFF image: " + path : "Unsupported image format: " + path);
    // Ownership is taken before the block check, so the dataset is closed if that check throws.
    DatasetPtr owned(dataset);
    CheckBlockCount(dataset);
    return owned;
}

// Format 2 is signed and 3 is floating point; any other number counts as unsigned. Floating point
// exists here only with 32 and 64 bits, so 8 or 16 bits with format 3 ends in the exception.
GDALDataType ToGdalType(std::int32_t bitsPerSample, std::uint16_t sampleFormat) {
    bool isFloat = sampleFormat == 3;
    bool isSigned = sampleFormat == 2;
    switch (bitsPerSample) {
    case 8:
        if (!isFloat)
            return GDT_Byte; // signed bytes are marked by PIXELTYPE=SIGNEDBYTE
        break;
    case 16:
        if (!isFloat)
            return isSigned ? GDT_Int16 : GDT_UInt16;
        break;
    case 32: return isFloat ? GDT_Float32 : isSigned ? GDT_Int32 : GDT_UInt32;
    case 64: return isFloat ? GDT_Float64 : isSigned ? GDT_Int64 : GDT_UInt64;
    default: break;
    }
    throw std::runtime_error(
        Core::StringFormat("Unsupported sample layout: %d bits, sample format %d", bitsPerSample, int(sampleFormat)));
}

// Returns false for types the library has no layout for, such as complex ones, and leaves the
// outputs unchanged. GDT_Byte always comes back as unsigned, so signed 8-bit samples do not
// survive a round trip through ToGdalType without their separate mark.
bool FromGdalType(GDALDataType type, std::int32_t& bitsPerSample, std::uint16_t& sampleFormat) {
    switch (type) {
    case GDT_Byte:
        bitsPerSample = 8;
        sampleFormat = 1;
        return true;
    case GDT_UInt16:
        bitsPerSample = 16;
        sampleFormat = 1;
        return true;
    case GDT_Int16:
        bitsPerSample = 16;
        sampleFormat = 2;
        return true;
    case GDT_UInt32:
        bitsPerSample = 32;
        sampleFormat = 1;
        return true;
    case GDT_Int32:
        bitsPerSample = 32;
        sampleFormat = 2;
        return true;
    case GDT_Float32:
        bitsPerSample = 32;
        sampleFormat = 3;
        return true;
    case GDT_UInt64:
        bitsPerSample = 64;
        sampleFormat = 1;
        return true;
    case GDT_Int64:
        bitsPerSample = 64;
        sampleFormat = 2;
        return true;
    case GDT_Float64:
        bitsPerSample = 64;
        sampleFormat = 3;
        return true;
    default: return false;
    }
}

// The reverse of LayoutOfType in Exports.cpp: 4 samples of 16 bits select column 1 and give code
// 5. Layouts without a code, such as 2 samples, give 0. The sample format plays no part, so signed
// and unsigned images of one layout share a code.
std::int32_t PixelDataTypeOf(std::int32_t samplesPerPixel, std::int32_t bitsPerSample) {
    int column = bitsPerSample == 8    ? 0
                 : bitsPerSample == 16 ? 1
                 : bitsPerSample == 32 ? 2
                 : bitsPerSample == 64 ? 3
                                       : -1;
    if (column < 0)
        return 0;
    switch (samplesPerPixel) {
    case 1: {
        static constexpr std::int32_t codes[] = {1, 2, 3, 10};
        return codes[column];
    }
    case 3: {
        static constexpr std::int32_t codes[] = {7, 8, 9, 11};
        return codes[column];
    }
    case 4: {
        static constexpr std::int32_t codes[] = {4, 5, 6, 12};
        return codes[column];
    }
    default: return 0;
    }
}

// Checks a layout before its pixels are allocated and returns their size in bytes: 4000 x 3000
// pixels with 3 samples of 16 bits are 72000000. The arguments are 64 bits wide so that oversized
// values arrive here unchanged.
std::uint64_t CheckWholeImage(std::int64_t width, std::int64_t height, std::int64_t samplesPerPixel,
                              std::int64_t bitsPerSample) {
    if (width <= 0 || height <= 0)
        throw std::runtime_error(Core::StringFormat("Invalid image size %lld x %lld", static_cast<long long>(width),
                                                    static_cast<long long>(height)));
    if (samplesPerPixel <= 0 || samplesPerPixel > Limits::MaxSamplesPerPixel)
        throw std::runtime_error(Core::StringFormat("Image has %lld samples per pixel, above MaxSamplesPerPixel (%d)",
                                                    static_cast<long long>(samplesPerPixel),
                                                    Limits::MaxSamplesPerPixel));
    // Whole bytes are required because the size below divides by 8. This is wider than what
    // ToGdalType accepts: 24 bits pass here and are refused there.
    if (bitsPerSample <= 0 || bitsPerSample % 8 != 0 || bitsPerSample > 64)
        throw std::runtime_error(
            Core::StringFormat("Unsupported bits per sample: %lld", static_cast<long long>(bitsPerSample)));
    std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // The sides are tested before the product is relied on: two values up to INT32_MAX cannot
    // overflow 64 bits when multiplied, larger ones could.
    if (width > INT32_MAX || height > INT32_MAX || pixels > Limits::MaxImagePixels)
        throw std::runtime_error(Core::StringFormat("Image of %lld x %lld pixels is above MaxImagePixels (%llu)",
                                                    static_cast<long long>(width), static_cast<long long>(height),
                                                    static_cast<unsigned long long>(Limits::MaxImagePixels)));
    std::uint64_t bytes =
        pixels * static_cast<std::uint64_t>(samplesPerPixel) * static_cast<std::uint64_t>(bitsPerSample / 8);
    if (bytes > Limits::MaxImageBytes)
        throw std::runtime_error(Core::StringFormat("Image of %llu bytes is above MaxImageBytes (%llu)",
                                                    static_cast<unsigned long long>(bytes),
                                                    static_cast<unsigned long long>(Limits::MaxImageBytes)));
    return bytes;
}

// The new value holds for the whole process and is seen by reads of the threshold made after it.
void SetWholeImageThreshold(std::uint64_t bytes) { wholeImageThreshold = bytes; }
std::uint64_t GetWholeImageThreshold() { return wholeImageThreshold; }
void SetParallelReadThreshold(std::uint64_t bytes) { parallelReadThreshold = bytes; }
std::uint64_t GetParallelReadThreshold() { return parallelReadThreshold; }

} // namespace Pixmill::impl
