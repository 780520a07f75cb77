/*
 * Holds one picture in memory as a bottom-up bitmap, fills it from a TIFF or BMP file or from a
 * blank allocation, and writes it back as BMP. Load picks a reader from the file's leading bytes,
 * falling back on the extension, and both readers obtain their storage from MakeBitmap, which
 * applies the size and depth limits. Georeferencing works beside the pixels: the world file's name
 * is derived from the image path and its numbers are combined with the width and height of the
 * loaded bitmap. GetGeoreference therefore needs a successful Load first, since without a bitmap
 * both dimensions count as 0.
 */
#include "CRasterImage.h"

#include "Limits.h"

#include <Common/PosixFile.h>
#include <Common/ProgramLog.h>
#include <Core/ReplaceFile.h>
#include <Core/StringFunctions.h>

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

using Dalvo::AppendToLog;
using Dalvo::PosixFile;

// MakeBitmap sets all five members together, so bits holds exactly pitch * height bytes and row y
// starts at y * pitch. Code that changes one member has to change the others with it.
struct CRasterImage::Bitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0;
    std::int32_t pitch = 0;
    std::vector<std::uint8_t> bits;
};

namespace {

enum class ImageFormat { Unknown, Tiff, Bmp, Jpeg, Png, Gif };

// The extension after the last '.' of the file name, without the dot; empty when none.
std::string Extension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot inside a directory name does not count: "maps.v2/photo" has its last dot before the
    // last slash and yields no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}

// Looks at the first eight bytes. A file that can't be opened or read that far comes back as
// Unknown, which sends FormatOf on to the name.
ImageFormat FormatOfContent(const std::string& path) {
    PosixFile file(path, O_RDONLY);
    std::uint8_t magic[8] = {};
    if (!file.IsOpen() || !file.ReadAt(magic, sizeof magic, 0))
        return ImageFormat::Unknown;
    // "II" marks little-endian and "MM" big-endian TIFF, so the version number sits in byte 2 or
    // byte 3 accordingly. 42 is classic TIFF and 43 is BigTIFF; both go to libtiff for loading,
    // while DumpGeoTiffTags walks just the classic form.
    if ((magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) && magic[3] == 0) ||
        (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && (magic[3] == 42 || magic[3] == 43)))
        return ImageFormat::Tiff;
    if (magic[0] == 'B' && magic[1] == 'M')
        return ImageFormat::Bmp;
    if (magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        return ImageFormat::Jpeg;
    if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
        return ImageFormat::Png;
    // The four common bytes cover both GIF versions, 87a and 89a.
    if (std::memcmp(magic, "GIF8", 4) == 0)
        return ImageFormat::Gif;
    return ImageFormat::Unknown;
}

// The extension is lowered first, so "PHOTO.TIF" and "photo.tif" give the same format.
ImageFormat FormatOfName(const std::string& path) {
    const std::string extension = Core::ToLower(Extension(path));
    if (extension == "tif" || extension == "tiff")
        return ImageFormat::Tiff;
    if (extension == "bmp")
        return ImageFormat::Bmp;
    if (extension == "jpg" || extension == "jpeg" || extension == "jpe" || extension == "jif")
        return ImageFormat::Jpeg;
    if (extension == "png")
        return ImageFormat::Png;
    if (extension == "gif")
        return ImageFormat::Gif;
    return ImageFormat::Unknown;
}

// Content wins over the name, so a BMP saved as "photo.tif" is still read as BMP. The name decides
// when the bytes match no known signature or can't be read.
ImageFormat FormatOf(const std::string& path) {
    const ImageFormat format = FormatOfContent(path);
    return format != ImageFormat::Unknown ? format : FormatOfName(path);
}

// Rounds the row up to whole 32-bit words, as BMP rows require. Five pixels of 24 bits are 120
// bits; (120 + 31) / 32 gives 4 words, so 16 bytes, the last one padding. The 64-bit width keeps
// the product from overflowing before the division.
std::int32_t PitchOf(std::int64_t width, std::int32_t bitsPerPixel) {
    return static_cast<std::int32_t>((width * bitsPerPixel + 31) / 32 * 4);
}

bool ValidDepth(std::int32_t bitsPerPixel) {
    return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 24 ||
           bitsPerPixel == 32;
}

// An empty bitmap of that size; none when the size is negative or over the pixel limit.
std::unique_ptr<CRasterImage::Bitmap> MakeBitmap(std::int64_t width, std::int64_t height, std::int32_t bitsPerPixel);

// Copies through memcpy because header fields lie at offsets such as 10 and 14 that need not be
// aligned for T. The bytes are taken in host order, so the result is the little-endian value of
// the file on a little-endian host.
template <class T>
T Little(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The counterpart of Little: appends the value's bytes in host order. Callers name T explicitly,
// because its size decides how many bytes the header field takes.
template <class T>
void PutLittle(std::vector<std::uint8_t>& out, T value) {
    std::uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

void SilenceLibtiff() {
    // The handler is process-wide in libtiff, so it is set once, on the first TIFF load, through a
    // static whose initialisation runs a single time even with several threads. Errors are still
    // reported by libtiff's own error handler.
    static const bool once = [] {
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)once;
}

} // namespace

namespace {

std::unique_ptr<CRasterImage::Bitmap> MakeBitmap(std::int64_t width, std::int64_t height, std::int32_t bitsPerPixel) {
    // The sides are tested on their own as well as multiplied, because a zero side makes the
    // product 0 and would let the other side be any size. The callers pass sides that fit in 32
    // bits, so the unsigned 64-bit product can't wrap. A zero side within the limits is accepted
    // here and left for the callers to judge.
    if (width < 0 || height < 0 || !ValidDepth(bitsPerPixel) ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > TerrainLimits::MaxImagePixels ||
        static_cast<std::uint64_t>(width) > TerrainLimits::MaxImagePixels ||
        static_cast<std::uint64_t>(height) > TerrainLimits::MaxImagePixels)
        return nullptr;
    auto bitmap = std::make_unique<CRasterImage::Bitmap>();
    bitmap->width = static_cast<std::int32_t>(width);
    bitmap->height = static_cast<std::int32_t>(height);
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->pitch = PitchOf(width, bitsPerPixel);
    // Zero filling makes a fresh bitmap black and also clears the padding bytes at the row ends.
    bitmap->bits.assign(static_cast<std::size_t>(bitmap->pitch) * static_cast<std::size_t>(height), 0);
    return bitmap;
}

// Lets libtiff decode whatever layout the file has into 32-bit RGBA, then packs that into the
// bitmap's own depth. Returns null when the file can't be opened or decoded, has a zero side or
// exceeds the pixel limit.
std::unique_ptr<CRasterImage::Bitmap> LoadTiff(const std::string& path) {
    SilenceLibtiff();
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return nullptr;
    // The starting values matter: width and height have no default in TIFF, so a missing tag
    // leaves 0 and the image is refused further down. The other tags go through the defaulted
    // getter, which supplies the standard's values.
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1, bits = 1, photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    const bool grey =
        samples == 1 && bits <= 8 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    // One grey sample of up to 8 bits is kept as 8-bit grey. Two samples, or four and more, get 32
    // bits so that the alpha byte is kept. The rest becomes 24 bits: three samples, but also
    // palette images and 16-bit grey, which have one sample and fail the grey test.
    const std::int32_t depth = grey ? 8 : (samples == 2 || samples >= 4) ? 32 : 24;
    std::unique_ptr<CRasterImage::Bitmap> bitmap = MakeBitmap(width, height, depth);
    if (!bitmap || width == 0 || height == 0) {
        TIFFClose(tiff);
        return nullptr;
    }
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
    // Bottom-left orientation makes raster row 0 the lowest image row, matching the bitmap, so the
    // copy below needs no flip. The final 0 tells libtiff not to stop at the first read error.
    const int read = TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_BOTLEFT, 0);
    TIFFClose(tiff);
    if (read == 0)
        return nullptr;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap->bits.data() + static_cast<std::size_t>(y) * bitmap->pitch;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t p = raster[static_cast<std::size_t>(y) * width + x];
            if (depth == 8) {
                // Red, green and blue are equal in a grey image, so one channel is enough. libtiff
                // has already turned white-is-zero images round, so 0 is black here in both cases.
                row[x] = static_cast<std::uint8_t>(TIFFGetR(p));
                continue;
            }
            std::uint8_t* at = row + static_cast<std::size_t>(x) * (depth / 8);
            at[0] = static_cast<std::uint8_t>(TIFFGetB(p));
            at[1] = static_cast<std::uint8_t>(TIFFGetG(p));
            at[2] = static_cast<std::uint8_t>(TIFFGetR(p));
            if (depth == 32)
                at[3] = static_cast<std::uint8_t>(TIFFGetA(p));
        }
    }
    return bitmap;
}

// Uncompressed BMP of 8, 24 or 32 bits per pixel; null when the file is no such BMP.
std::unique_ptr<CRasterImage::Bitmap> LoadBmp(const std::string& path) {
    PosixFile file(path, O_RDONLY);
    const std::int64_t size = file.Size();
    std::uint8_t header[54];
    // 54 bytes are the 14-byte file header and the 40-byte info header; the fields below are read
    // at fixed offsets within them.
    if (!file.IsOpen() || size < 54 || !file.ReadAt(header, sizeof header, 0))
        return nullptr;
    const std::uint32_t dataOffset = Little<std::uint32_t>(header + 10);
    const std::uint32_t infoSize = Little<std::uint32_t>(header + 14);
    const std::int32_t width = Little<std::int32_t>(header + 18);
    const std::int32_t height = Little<std::int32_t>(header + 22);
    const std::uint16_t depth = Little<std::uint16_t>(header + 28);
    const std::uint32_t compression = Little<std::uint32_t>(header + 30);
    // Longer info headers pass, as their first 40 bytes have the same layout. The smallest 32-bit
    // height is refused because its magnitude has no 32-bit form.
    if (infoSize < 40 || compression != 0 || (depth != 8 && depth != 24 && depth != 32) || width < 0 ||
        height == std::numeric_limits<std::int32_t>::min())
        return nullptr;
    // A negative BMP height means that the top row is stored first. The sign is removed in 64
    // bits, and the rows are turned round after reading.
    const bool topDown = height < 0;
    const std::int64_t rows = topDown ? -static_cast<std::int64_t>(height) : height;
    std::unique_ptr<CRasterImage::Bitmap> bitmap = MakeBitmap(width, rows, depth);
    if (!bitmap)
        return nullptr;
    const std::uint64_t bytes = bitmap->bits.size();
    // The sum is made in 64 bits, so a large offset can't wrap and pass the test. The pixel data
    // must lie wholly inside the file, which is checked before anything is read into the bitmap.
    if (static_cast<std::uint64_t>(dataOffset) + bytes > static_cast<std::uint64_t>(size))
        return nullptr;
    // File rows have the same 4-byte padding as the bitmap, so all rows come in with one read.
    if (bytes > 0 && !file.ReadAt(bitmap->bits.data(), bytes, dataOffset))
        return nullptr;
    if (topDown)
        for (std::int64_t y = 0; y < rows / 2; ++y)
            std::swap_ranges(bitmap->bits.begin() + y * bitmap->pitch, bitmap->bits.begin() + (y + 1) * bitmap->pitch,
                             bitmap->bits.begin() + (rows - 1 - y) * bitmap->pitch);
    return bitmap;
}

// A number at the start of a line as the C conversion reads it: leading blanks
// skipped, 0 when no number starts there.
float LeadingNumber(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    // std::from_chars takes no leading plus sign, so it is skipped by hand; a minus sign is
    // handled by the call itself.
    if (*text == '+')
        ++text;
    double value = 0;
    const char* end = text + std::strlen(text);
    // Parsing does not depend on the locale, so the decimal separator is always a point. It stops
    // at the first character that is not part of the number, which drops a trailing line break. A
    // value out of double's range also gives 0.
    if (std::from_chars(text, end, value).ec != std::errc())
        return 0;
    return static_cast<float>(value);
}

// The names of the baseline and GeoTIFF tags.
const char* TagName(std::uint16_t tag) {
    switch (tag) {
    case 254: return "NewSubfileType";
    case 256: return "ImageWidth";
    case 257: return "ImageLength";
    case 258: return "BitsPerSample";
    case 259: return "Compression";
    case 262: return "PhotometricInterpretation";
    case 266: return "FillOrder";
    case 269: return "DocumentName";
    case 270: return "ImageDescription";
    case 271: return "Make";
    case 272: return "Model";
    case 273: return "StripOffsets";
    case 274: return "Orientation";
    case 277: return "SamplesPerPixel";
    case 278: return "RowsPerStrip";
    case 279: return "StripByteCounts";
    case 282: return "XResolution";
    case 283: return "YResolution";
    case 284: return "PlanarConfiguration";
    case 296: return "ResolutionUnit";
    case 305: return "Software";
    case 306: return "DateTime";
    case 315: return "Artist";
    case 317: return "Predictor";
    case 320: return "ColorMap";
    case 322: return "TileWidth";
    case 323: return "TileLength";
    case 324: return "TileOffsets";
    case 325: return "TileByteCounts";
    case 338: return "ExtraSamples";
    case 339: return "SampleFormat";
    case 33550: return "ModelPixelScaleTag";
    case 33922: return "ModelTiepointTag";
    case 34264: return "ModelTransformationTag";
    case 34735: return "GeoKeyDirectoryTag";
    case 34736: return "GeoDoubleParamsTag";
    case 34737: return "GeoAsciiParamsTag";
    case 42112: return "GDAL_METADATA";
    case 42113: return "GDAL_NODATA";
    default: return nullptr;
    }
}

// Gives the shortest text that reads back as the same double, at most 24 characters, so the buffer
// suffices. A float is widened first and shows its double digits: 0.1f prints as
// 0.10000000149011612.
std::string NumberText(double value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

CRasterImage::CRasterImage(const char* path) : m_path(path) {}

CRasterImage::~CRasterImage() = default;

bool CRasterImage::Load() {
    // The old bitmap goes first, so a load that finds no reader or fails to read leaves the object
    // empty rather than with the previous picture.
    m_bitmap.reset();
    const std::string path = m_path ? m_path : "";
    const ImageFormat format = FormatOf(path);
    if (format == ImageFormat::Unknown) {
        AppendToLog("Unknown format\n");
        return false;
    }
    // JPEG, PNG and GIF match neither branch, so they end in the "Can't open file" message and not
    // in "Unknown format".
    if (format == ImageFormat::Tiff)
        m_bitmap = LoadTiff(path);
    else if (format == ImageFormat::Bmp)
        m_bitmap = LoadBmp(path);
    if (!m_bitmap) {
        AppendToLog("Can't open file\n");
        return false;
    }
    // A BMP with a zero side can reach this point, since LoadBmp accepts it; LoadTiff has already
    // returned null for such a file.
    if (m_bitmap->width == 0 || m_bitmap->height == 0) {
        AppendToLog("Picture size is zero\n");
        return false;
    }
    return true;
}

bool CRasterImage::Unload() {
    if (!m_bitmap)
        return false;
    m_bitmap.reset();
    return true;
}

// Gives a zeroed bitmap of the requested size. The new one is built before the old one is
// replaced, so a refused size or depth leaves the current picture in place. Pointers from an
// earlier GetBits are invalid after a success.
bool CRasterImage::Allocate(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
    if (width <= 0 || height <= 0)
        return false;
    std::unique_ptr<Bitmap> bitmap = MakeBitmap(width, height, bitsPerPixel);
    if (!bitmap)
        return false;
    m_bitmap = std::move(bitmap);
    return true;
}

// An empty pixel vector, as a zero-sized BMP leaves, also yields null, so callers need to test
// just the pointer.
std::uint8_t* CRasterImage::GetBits() { return m_bitmap && !m_bitmap->bits.empty() ? m_bitmap->bits.data() : nullptr; }

std::int32_t CRasterImage::GetWidth() const { return m_bitmap ? m_bitmap->width : 0; }
std::int32_t CRasterImage::GetHeight() const { return m_bitmap ? m_bitmap->height : 0; }
std::int32_t CRasterImage::GetBitsPerPixel() const { return m_bitmap ? m_bitmap->bitsPerPixel : 0; }
std::int32_t CRasterImage::GetPitch() const { return m_bitmap ? m_bitmap->pitch : 0; }

bool CRasterImage::Save() {
    if (!m_bitmap || m_path == nullptr)
        return false;
    const Bitmap& bitmap = *m_bitmap;
    // Indexed depths need a full colour table of 2, 16 or 256 entries at 4 bytes each; deeper
    // bitmaps have none. Pixel data thus starts at 14 + 40 + 4 * 256 = 1078 for 8 bits and at 54
    // for 24 bits.
    const std::uint32_t paletteEntries = bitmap.bitsPerPixel <= 8 ? 1u << bitmap.bitsPerPixel : 0;
    const std::uint32_t dataOffset = 14 + 40 + 4 * paletteEntries;
    std::vector<std::uint8_t> out;
    out.reserve(dataOffset + bitmap.bits.size());
    // The fields follow in the fixed order of the BMP file header and info header, with no padding
    // between them, so the order and width of these calls are the file format. LoadBmp reads the
    // same fields back by offset.
    out.push_back('B');
    out.push_back('M');
    PutLittle<std::uint32_t>(out, static_cast<std::uint32_t>(dataOffset + bitmap.bits.size()));
    PutLittle<std::uint32_t>(out, 0);
    PutLittle<std::uint32_t>(out, dataOffset);
    PutLittle<std::uint32_t>(out, 40);
    PutLittle<std::int32_t>(out, bitmap.width);
    // The positive height declares bottom-up rows, which is how the bitmap is stored, so the
    // pixels are written without reordering.
    PutLittle<std::int32_t>(out, bitmap.height);
    PutLittle<std::uint16_t>(out, 1);
    PutLittle<std::uint16_t>(out, static_cast<std::uint16_t>(bitmap.bitsPerPixel));
    PutLittle<std::uint32_t>(out, 0);
    PutLittle<std::uint32_t>(out, static_cast<std::uint32_t>(bitmap.bits.size()));
    PutLittle<std::int32_t>(out, 2835);
    PutLittle<std::int32_t>(out, 2835);
    PutLittle<std::uint32_t>(out, paletteEntries);
    PutLittle<std::uint32_t>(out, 0);
    // A grey palette for the indexed depths.
    for (std::uint32_t k = 0; k < paletteEntries; ++k) {
        // Spreads the indices evenly from black to white: at 4 bits entry 5 is 5 * 255 / 15 = 85
        // and entry 15 is 255, while at 8 bits the grey equals the index. The divisor is at least
        // 1, as the smallest table has two entries.
        const auto grey = static_cast<std::uint8_t>(k * 255 / (paletteEntries - 1));
        out.insert(out.end(), {grey, grey, grey, 0});
    }
    out.insert(out.end(), bitmap.bits.begin(), bitmap.bits.end());

    // Written beside the target and renamed over it, so a failed save keeps the old file.
    try {
        Core::ReplaceFile(std::filesystem::path(m_path),
                          std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Fills the three arrays from the world file and returns false, leaving them untouched, when the
// path has no extension or the world file can't be opened. Values for which the file has no line
// also stay as the caller set them, so callers should initialise the arrays.
bool CRasterImage::ReadWorldFile(float origin[2], float pixelSize[2], float rotation[2]) {
    const std::string path = m_path ? m_path : "";
    const std::string extension = Extension(path);
    if (extension.empty())
        return false;
    // tif gives tfw, jpg jgw, tiff tfw; shorter extensions take a 'w'.
    std::string world = extension;
    if (extension.size() >= 3)
        world = std::string{extension.front(), extension.back()};
    // The added letter follows the case of the extension's last character, which matters on
    // case-sensitive file systems: "a.TIF" looks for "a.TFW" and "a.tif" for "a.tfw".
    world += std::isupper(static_cast<unsigned char>(extension.back())) ? 'W' : 'w';
    const std::string worldPath = path.substr(0, path.size() - extension.size()) + world;
    std::FILE* file = std::fopen(worldPath.c_str(), "r");
    if (file == nullptr)
        return false;
    char line[255];
    // World files list x pixel size, the two rotation terms, y pixel size, then x and y of the
    // origin. The second line goes to rotation[1] and the third to rotation[0], so the table's
    // order must be kept.
    float* const targets[6] = {&pixelSize[0], &rotation[1], &rotation[0], &pixelSize[1], &origin[0], &origin[1]};
    // Lines after the sixth are read and ignored. A line without a number still uses up its
    // position and stores 0.
    for (int index = 0; std::fgets(line, sizeof line, file) != nullptr; ++index)
        if (index < 6)
            *targets[index] = LeadingNumber(line);
    std::fclose(file);
    return true;
}

// Reads the first image directory straight from the file, independently of libtiff, and logs one
// block per entry. It requires a loaded bitmap although it uses none of its pixels. Callers can't
// tell success from failure by the result; the log is the whole effect.
bool CRasterImage::DumpGeoTiffTags() {
    if (!m_bitmap || m_path == nullptr || FormatOf(m_path) != ImageFormat::Tiff)
        return false;
    PosixFile file(m_path, O_RDONLY);
    std::uint8_t header[8];
    if (!file.IsOpen() || !file.ReadAt(header, sizeof header, 0))
        return false;
    const bool little = header[0] == 'I';
    // These readers assemble values by shifting in the byte order the file declares, so they work
    // for both "II" and "MM" files whatever the host's order.
    auto u16 = [little](const std::uint8_t* at) {
        return static_cast<std::uint16_t>(little ? at[0] | at[1] << 8 : at[0] << 8 | at[1]);
    };
    auto u32 = [little](const std::uint8_t* at) {
        return little ? std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
                            std::uint32_t{at[3]} << 24
                      : std::uint32_t{at[3]} | std::uint32_t{at[2]} << 8 | std::uint32_t{at[1]} << 16 |
                            std::uint32_t{at[0]} << 24;
    };
    // Classic TIFF only; BigTIFF directories are not walked.
    if (u16(header + 2) != 42)
        return false;
    const std::uint32_t directory = u32(header + 4);
    std::uint8_t countBytes[2];
    if (!file.ReadAt(countBytes, 2, directory))
        return false;
    const std::uint16_t count = u16(countBytes);
    std::vector<std::uint8_t> entries(static_cast<std::size_t>(count) * 12);
    // A directory is a 16-bit entry count followed by 12-byte entries, hence the 2 bytes skipped.
    // The offset is added in 64 bits, so a directory near the 4 GB end can't wrap round to the
    // file's start.
    if (!file.ReadAt(entries.data(), entries.size(), directory + 2ull))
        return false;
    // Bytes per value, indexed by the TIFF field type: type 3 (short) takes 2 and type 5
    // (rational) takes 8. Type 0 and types from 13 up count as size 0, and such entries are logged
    // with an empty value.
    static constexpr std::uint32_t TypeSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    constexpr std::uint32_t ShownValues = 32;
    for (std::uint16_t k = 0; k < count; ++k) {
        const std::uint8_t* entry = entries.data() + static_cast<std::size_t>(k) * 12;
        const std::uint16_t tag = u16(entry);
        const std::uint16_t type = u16(entry + 2);
        const std::uint32_t values = u32(entry + 4);
        const char* name = TagName(tag);
        char key[32];
        std::snprintf(key, sizeof key, "Tag 0x%04X", tag);
        std::string value;
        const std::uint32_t size = type < 13 ? TypeSize[type] : 0;
        if (size > 0) {
            // Caps what is read and logged, whatever count the entry claims: 1024 characters of
            // text or 32 numbers. A tag of 100 shorts shows 32 of them followed by " ...".
            const std::uint32_t shown =
                type == 2 ? std::min<std::uint32_t>(values, 1024) : std::min(values, ShownValues);
            std::vector<std::uint8_t> data(static_cast<std::size_t>(shown) * size);
            // Values of at most 4 bytes in total sit in the entry itself, otherwise the field
            // holds a file offset. Two shorts are inline, three are not. The test uses the full
            // count, not the capped one, because that is what decided the layout in the file.
            const bool inline_ = static_cast<std::uint64_t>(values) * size <= 4;
            if (!data.empty() && inline_)
                std::memcpy(data.data(), entry + 8, data.size());
            else if (!data.empty() && !file.ReadAt(data.data(), data.size(), u32(entry + 8)))
                data.clear();
            if (type == 2) {
                value.assign(reinterpret_cast<const char*>(data.data()), data.size());
                // Text ends at the first zero byte; when there is none, find gives npos and the
                // whole text is kept.
                value = value.substr(0, value.find('\0'));
            } else {
                for (std::uint32_t v = 0; v * size < data.size(); ++v) {
                    const std::uint8_t* at = data.data() + static_cast<std::size_t>(v) * size;
                    if (!value.empty())
                        value += ' ';
                    switch (type) {
                    case 1:
                    case 7: value += std::to_string(at[0]); break;
                    case 6: value += std::to_string(static_cast<std::int8_t>(at[0])); break;
                    case 3: value += std::to_string(u16(at)); break;
                    case 8: value += std::to_string(static_cast<std::int16_t>(u16(at))); break;
                    case 4: value += std::to_string(u32(at)); break;
                    case 9: value += std::to_string(static_cast<std::int32_t>(u32(at))); break;
                    case 5: value += std::to_string(u32(at)) + "/" + std::to_string(u32(at + 4)); break;
                    case 10:
                        value += std::to_string(static_cast<std::int32_t>(u32(at))) + "/" +
                                 std::to_string(static_cast<std::int32_t>(u32(at + 4)));
                        break;
                    case 11: {
                        const std::uint32_t bits = u32(at);
                        float f;
                        std::memcpy(&f, &bits, 4);
                        value += NumberText(f);
                        break;
                    }
                    // What remains here is type 12, a double: type 2 was handled above, and types
                    // of size 0 never enter the loop. The two halves are joined low word first,
                    // and in a big-endian file the low word is the second one.
                    default: {
                        const std::uint64_t bits =
                            std::uint64_t{u32(little ? at : at + 4)} | std::uint64_t{u32(little ? at + 4 : at)} << 32;
                        double d;
                        std::memcpy(&d, &bits, 8);
                        value += NumberText(d);
                        break;
                    }
                    }
                }
                if (values > shown)
                    value += " ...";
            }
        }
        char text[64];
        std::snprintf(text, sizeof text, "GeoTIFF %i:\nKey: ", static_cast<int>(k));
        AppendToLog(std::string(text) + (name ? name : key) + " \nValue: " + value +
                    " \nDescription: " + (name ? name : "") + "\n");
    }
    return false;
}

bool CRasterImage::GetGeoreference(CBoundingBox& box) {
    // Called for its log output; the result says nothing and is ignored.
    DumpGeoTiffTags();
    float origin[2] = {0, 0}, pixelSize[2] = {0, 0}, rotation[2] = {0, 0};
    if (!ReadWorldFile(origin, pixelSize, rotation)) {
        AppendToLog("World Coordinates don't exsist");
        return false;
    }
    const auto W = static_cast<float>(GetWidth());
    const auto H = static_cast<float>(GetHeight());
    const float C = origin[0], F = origin[1], A = pixelSize[0], E = pixelSize[1];
    // The constructor gets the real extent, from the origin to the origin plus size times pixel
    // size: with C = 1000, W = 2000 and A = 0.5 the far x is 2000.
    box = CBoundingBox(C, F, 0, C + W * A, F + H * E, 0);
    // From here the box no longer describes an extent. Four fields are reused as carriers: minZ
    // for the width and maxZ for the height in pixels, maxX and maxY for the pixel sizes. Readers
    // of this box must not treat them as bounds, and the constructor call has to come first or it
    // would overwrite them.
    box.minZ = W;
    box.maxX = A;
    box.maxY = E;
    box.maxZ = H;
    return true;
}
