/*
 * Builds uncompressed classic TIFF files directly, without GDAL, for images simple enough to be
 * described by a small set of tags. PlainTiffOf decides whether an image qualifies, collects its
 * directory entries, and has Serialise turn them into the finished head with the block offsets
 * filled in. WritePlainTiff then writes that head and, for images in strips, the pixels; for tiled
 * images it only sizes the file, and the tiles belong at the planned tileOffsets. Coordinate
 * system keys come from PROJ through a cache shared by the whole process. An empty result at any
 * stage means that the image has to be saved another way.
 */
#include "PlainTiff.h"

#include "FileWrites.h"

#include <Core/StringFormat.h>

#include <proj.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace Pixmill::impl {

namespace {

// Atomic, so it can be switched while other threads read it. PlainTiffOf does not consult it:
// honouring the switch is up to the caller.
std::atomic<bool> plainWrites{true};

// TIFF field types.
constexpr std::uint16_t Ascii = 2;
constexpr std::uint16_t Short = 3;
constexpr std::uint16_t Long = 4;
constexpr std::uint16_t Double = 12;

// Entries with either of these tags are created holding zeros; Serialise recognises them by tag
// and puts in the real offsets once the size of the head is known.
constexpr std::uint16_t StripOffsetsTag = 273;
constexpr std::uint16_t TileOffsetsTag = 324;
// libtiff's default strip: as many rows as fill 8 KiB, at least one.
constexpr std::uint64_t StripBytes = 8192;

// One directory entry before it is laid out. `count` counts values, not bytes: three shorts have
// count 3 and six bytes.
struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> bytes; // the values in the machine's byte order
};

template <typename T>
std::vector<std::uint8_t> BytesOf(const std::vector<T>& values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!values.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

Entry Shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) {
    return {tag, Short, static_cast<std::uint32_t>(values.size()), BytesOf(values)};
}
Entry Longs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
    return {tag, Long, static_cast<std::uint32_t>(values.size()), BytesOf(values)};
}
// A short where the value fits one, as libtiff writes sizes.
Entry Size(std::uint16_t tag, std::uint32_t value) {
    // 65535 is still a short, 65536 becomes a long.
    return value <= 0xFFFF ? Shorts(tag, {static_cast<std::uint16_t>(value)}) : Longs(tag, {value});
}
Entry Doubles(std::uint16_t tag, const std::vector<double>& values) {
    return {tag, Double, static_cast<std::uint32_t>(values.size()), BytesOf(values)};
}
Entry Text(std::uint16_t tag, const std::string& text) {
    // The count takes in the closing zero, as TIFF requires of text: "nan" has count 4.
    Entry entry{tag, Ascii, static_cast<std::uint32_t>(text.size() + 1), {}};
    entry.bytes.assign(text.begin(), text.end());
    entry.bytes.push_back(0);
    return entry;
}

// ---------------------------------------------------------------- GeoTIFF keys

struct ContextDeleter {
    void operator()(PJ_CONTEXT* context) const { proj_context_destroy(context); }
};
struct PjDeleter {
    void operator()(PJ* pj) const { proj_destroy(pj); }
};
using ContextPtr = std::unique_ptr<PJ_CONTEXT, ContextDeleter>;
using PjPtr = std::unique_ptr<PJ, PjDeleter>;

// Collects the three GeoTIFF arrays. `directory` starts with a header of four shorts, the last
// being the number of keys, followed by four shorts a key: its id, where the value is kept, the
// count, and the value or its index. Keys must be added in ascending order, because nothing here
// sorts them.
struct GeoKeys {
    std::vector<std::uint16_t> directory{1, 1, 0, 0};
    std::vector<double> doubles;
    std::string ascii;

    // Location 0 means that the value itself stands in the fourth short.
    void Add(std::uint16_t key, std::uint16_t value) { directory.insert(directory.end(), {key, 0, 1, value}); }
    void AddText(std::uint16_t key, const std::string& text) {
        // Taken before appending, so it is the text's start in the shared string. The closing bar
        // counts as part of the text: "WGS 84" as the first text has start 0 and count 7, and the
        // next one starts at 7.
        const auto at = static_cast<std::uint16_t>(ascii.size());
        ascii += text + "|";
        directory.insert(directory.end(), {key, 34737, static_cast<std::uint16_t>(text.size() + 1), at});
    }
    // `index` points into `doubles`, which the caller fills itself.
    void AddDouble(std::uint16_t key, std::uint16_t index) {
        directory.insert(directory.end(), {key, 34736, 1, index});
    }
    // Call after the last key. Seven keys make 4 + 7 * 4 = 32 shorts, and (32 - 4) / 4 gives 7
    // again.
    void Finish() { directory[3] = static_cast<std::uint16_t>((directory.size() - 4) / 4); }
};

// The axes' unit of a system's coordinate system: its conversion factor and EPSG code.
bool AxisUnit(PJ_CONTEXT* context, PJ* crs, double& factor, int& code) {
    // Only the first axis is asked, so its unit stands for the others.
    PjPtr cs(proj_crs_get_coordinate_system(context, crs));
    const char* authority = nullptr;
    const char* unitCode = nullptr;
    if (!cs || !proj_cs_get_axis_info(context, cs.get(), 0, nullptr, nullptr, nullptr, &factor, nullptr, &authority,
                                      &unitCode))
        return false;
    // Code 0 tells the caller that the unit has no EPSG code; the factor is still valid then.
    code = authority != nullptr && unitCode != nullptr && std::strcmp(authority, "EPSG") == 0 ? std::atoi(unitCode) : 0;
    return true;
}

// Degrees on the Greenwich meridian, as GDAL writes them with the angular-units key alone.
bool DegreesFromGreenwich(PJ_CONTEXT* context, PJ* geodetic) {
    double factor = 0;
    int code = 0;
    // The factor is radians per unit, compared with a tolerance because it is a rounded double.
    // The code is ignored here.
    if (!AxisUnit(context, geodetic, factor, code) || std::fabs(factor - M_PI / 180) > 1e-15)
        return false;
    PjPtr meridian(proj_get_prime_meridian(context, geodetic));
    double longitude = 1;
    return meridian && proj_prime_meridian_get_parameters(context, meridian.get(), &longitude, nullptr, nullptr) &&
           longitude == 0;
}

// The projection methods GDAL writes as GeoTIFF keys of their own code; it writes no keys for
// the others (Equal Earth, Colombia Urban, Michigan's conic, Guam's, 3-D Transverse Mercator).
bool MethodGdalWritesByCode(PJ_CONTEXT* context, PJ* projected) {
    static constexpr int methods[] = {1024, 1027, 1028, 1041, 1042, 1043, 9801, 9802, 9803, 9804, 9805, 9806,
                                      9807, 9808, 9809, 9810, 9811, 9812, 9813, 9815, 9816, 9817, 9818, 9819,
                                      9820, 9822, 9824, 9826, 9828, 9829, 9830, 9832, 9833, 9835};
    PjPtr conversion(proj_crs_get_coordoperation(context, projected));
    const char* authority = nullptr;
    const char* code = nullptr;
    // The number is only meaningful together with its authority: the same digits from an authority
    // other than EPSG would name a different method.
    if (!conversion || !proj_coordoperation_get_method_info(context, conversion.get(), nullptr, &authority, &code) ||
        authority == nullptr || code == nullptr || std::strcmp(authority, "EPSG") != 0)
        return false;
    return std::find(std::begin(methods), std::end(methods), std::atoi(code)) != std::end(methods);
}

// A missing name becomes an empty one, which ReadKeysOfCode refuses.
std::string NameOf(PJ* pj) {
    const char* name = proj_get_name(pj);
    return name != nullptr ? name : "";
}

// The keys GDAL writes for a geographic 2-D or projected system given by its EPSG code.
std::optional<GeoKeys> ReadKeysOfCode(std::int32_t code) {
    // The code is stored as the value of a key, which is a 16-bit short.
    if (code <= 0 || code > 0xFFFF)
        return std::nullopt;
    // Declared before the PROJ objects made from it, so that it is destroyed after them.
    ContextPtr context(proj_context_create());
    if (!context)
        return std::nullopt;
    // PROJ neither goes to the network nor logs: a code it does not know is an ordinary outcome
    // that ends in an empty result.
    proj_context_set_enable_network(context.get(), 0);
    proj_log_level(context.get(), PJ_LOG_NONE);
    PjPtr crs(
        proj_create_from_database(context.get(), "EPSG", std::to_string(code).c_str(), PJ_CATEGORY_CRS, 0, nullptr));
    // GDAL writes a deprecated code's replacement.
    if (!crs || proj_is_deprecated(crs.get()))
        return std::nullopt;
    // Compound, vertical, geocentric and 3-D systems stop here, as the keys below describe only
    // the two remaining kinds.
    const PJ_TYPE type = proj_get_type(crs.get());
    if (type != PJ_TYPE_GEOGRAPHIC_2D_CRS && type != PJ_TYPE_PROJECTED_CRS)
        return std::nullopt;
    // For a projected system this is its base system, so the degree and Greenwich conditions hold
    // for both kinds and key 2054 can be a constant below.
    PjPtr geodetic(proj_crs_get_geodetic_crs(context.get(), crs.get()));
    if (!geodetic || !DegreesFromGreenwich(context.get(), geodetic.get()))
        return std::nullopt;
    const std::string name = NameOf(crs.get());
    const std::string geodeticName = NameOf(geodetic.get());
    // The bar ends each text in the ASCII array, so a name containing one would be cut short by a
    // reader.
    if (name.empty() || geodeticName.empty() || name.find('|') != std::string::npos ||
        geodeticName.find('|') != std::string::npos)
        return std::nullopt;

    GeoKeys keys;
    if (type == PJ_TYPE_GEOGRAPHIC_2D_CRS) {
        PjPtr ellipsoid(proj_get_ellipsoid(context.get(), crs.get()));
        double semiMajor = 0, inverseFlattening = 0;
        // An inverse flattening of 0 is how PROJ describes a sphere; such systems are left out.
        if (!ellipsoid ||
            !proj_ellipsoid_get_parameters(context.get(), ellipsoid.get(), &semiMajor, nullptr, nullptr,
                                           &inverseFlattening) ||
            inverseFlattening == 0)
            return std::nullopt;
        keys.Add(1024, 2); // GTModelTypeGeoKey: geographic
        keys.Add(1025, 1); // GTRasterTypeGeoKey: pixel is area
        keys.Add(2048, static_cast<std::uint16_t>(code));
        keys.AddText(2049, geodeticName);
        keys.Add(2054, 9102); // GeogAngularUnitsGeoKey: degree
        // The keys index this order: 2057 takes the semi-major axis at 1 and 2059 the inverse
        // flattening at 0. For WGS 84 the array is {298.257223563, 6378137}.
        keys.doubles = {inverseFlattening, semiMajor};
        keys.AddDouble(2057, 1);
        keys.AddDouble(2059, 0);
    } else {
        double factor = 0;
        int unit = 0;
        PjPtr cs(proj_crs_get_coordinate_system(context.get(), crs.get()));
        // The unit check also turns away the 0 that AxisUnit gives for a unit without an EPSG
        // code. Whatever fails here yields no keys at all, never a partial set.
        if (!cs || proj_cs_get_axis_count(context.get(), cs.get()) != 2 ||
            !MethodGdalWritesByCode(context.get(), crs.get()) || !AxisUnit(context.get(), crs.get(), factor, unit) ||
            (unit != 9001 && unit != 9002 && unit != 9003))
            return std::nullopt;
        keys.Add(1024, 1); // projected
        keys.Add(1025, 1);
        keys.AddText(1026, name);
        keys.AddText(2049, geodeticName);
        keys.Add(2054, 9102);
        keys.Add(3072, static_cast<std::uint16_t>(code));
        keys.Add(3076, static_cast<std::uint16_t>(unit)); // ProjLinearUnitsGeoKey
    }
    // AddText narrows its offsets and counts to 16 bits without checking. Testing the total
    // afterwards is enough, since the keys are dropped before anyone reads them.
    if (keys.ascii.size() > 0xFFFF)
        return std::nullopt;
    keys.Finish();
    return keys;
}

// The keys of a code, looked up once for the process: files of one system are often written
// by the hundred (tiles).
std::optional<GeoKeys> KeysOfCode(std::int32_t code) {
    static std::mutex mutex;
    // Failures are kept as well, as empty optionals, so an unsupported code costs one lookup too.
    // Entries are never removed.
    static std::map<std::int32_t, std::optional<GeoKeys>> known;
    {
        std::lock_guard lock(mutex);
        if (const auto found = known.find(code); found != known.end())
            return found->second;
    }
    // Done without the lock, so a slow database lookup does not hold up threads asking for other
    // codes. Two threads may look up the same code at once; emplace then keeps the first result
    // and both return it.
    std::optional<GeoKeys> keys = ReadKeysOfCode(code);
    std::lock_guard lock(mutex);
    return known.emplace(code, std::move(keys)).first->second;
}

// ---------------------------------------------------------------- no-data

// The no-data value as GDAL writes it into its tag, or nothing when GDAL would write a value
// other than the one held (out of the samples' range, or not a whole number for integers).
std::optional<std::string> NoDataText(const ImageProperties& p) {
    // The caller must have checked that noData is set.
    const double value = *p.noData;
    if (p.sampleFormat == 3) {
        if (std::isnan(value))
            return std::string("nan");
        if (value == std::numeric_limits<float>::lowest())
            return std::string("-3.4028234663852886e+38");
        if (value == std::numeric_limits<float>::max())
            return std::string("3.4028234663852886e+38");
        // 18 significant digits are enough for any double to read back as the same value.
        return Core::StringFormat("%.18g", value);
    }
    // Also keeps NaN and infinities away from the integer casts below, where they would be
    // undefined.
    if (!std::isfinite(value) || value != std::trunc(value))
        return std::nullopt;
    const int bits = p.bitsPerSample;
    const bool isSigned = p.sampleFormat == 2;
    // The range each integer type holds, within what a double tells apart.
    const double low = isSigned ? -std::ldexp(1.0, bits - 1) : 0.0;
    // The upper bound is exclusive, because 2^64 - 1 has no exact double while 2^64 has. For 8
    // bits, unsigned samples accept 0 to 255 and signed ones -128 to 127; 256 is refused. The
    // casts below therefore stay in range.
    const double high = isSigned ? std::ldexp(1.0, bits - 1) : std::ldexp(1.0, bits);
    if (value < low || value >= high)
        return std::nullopt;
    if (isSigned)
        return Core::StringFormat("%lld", static_cast<long long>(value));
    return Core::StringFormat("%llu", static_cast<unsigned long long>(value));
}

// ---------------------------------------------------------------- the head

// The head of the entries, the blocks (strips or tiles) of `blockBytes` each following it.
std::vector<std::uint8_t> Serialise(std::vector<Entry> entries, std::uint64_t blockBytes) {
    // TIFF wants the directory in ascending tag order. Sorting comes first because `at` below is
    // indexed by the sorted position.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    constexpr std::uint32_t HeaderBytes = 8;
    // A 2-byte entry count, 12 bytes an entry, and the 4-byte offset of the next directory, which
    // stays zero as there is none. Ten entries take 2 + 120 + 4 = 126 bytes, so the first outlying
    // value goes to 8 + 126 = 134.
    const std::uint32_t directoryBytes = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    // Values of more than four bytes follow the directory, each at an even offset.
    std::uint64_t end = HeaderBytes + directoryBytes;
    std::vector<std::uint64_t> at(entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].bytes.size() > 4) {
            end += end & 1;
            at[i] = end;
            end += entries[i].bytes.size();
        }
    // Final although the offsets are still zeros: their entries already have full size, so filling
    // them in moves nothing.
    const std::uint64_t pixelsAt = end;
    for (auto& entry : entries)
        if (entry.tag == StripOffsetsTag || entry.tag == TileOffsetsTag) {
            std::vector<std::uint32_t> offsets(entry.count);
            // With a head of 300 bytes and strips of 8100, the offsets are 300, 8400 and 16500.
            // PlainTiffOf has limited the sizes so that the cast loses nothing.
            for (std::size_t s = 0; s < offsets.size(); ++s)
                offsets[s] = static_cast<std::uint32_t>(pixelsAt + s * blockBytes);
            entry.bytes = BytesOf(offsets);
        }

    std::vector<std::uint8_t> head(pixelsAt, 0);
    // Copied with memcpy because the fields are not aligned: the first entry starts at byte 10 and
    // its count at 14.
    auto put16 = [&](std::uint64_t offset, std::uint16_t value) { std::memcpy(&head[offset], &value, 2); };
    auto put32 = [&](std::uint64_t offset, std::uint32_t value) { std::memcpy(&head[offset], &value, 4); };
    const bool little = std::endian::native == std::endian::little;
    // Everything is written in the machine's own byte order, and this mark tells the reader which
    // one that is. The pixels can thus go out unconverted.
    head[0] = head[1] = little ? 'I' : 'M';
    put16(2, 42);
    put32(4, HeaderBytes);
    put16(HeaderBytes, static_cast<std::uint16_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint64_t slot = HeaderBytes + 2 + 12 * i;
        put16(slot, entries[i].tag);
        put16(slot + 2, entries[i].type);
        put32(slot + 4, entries[i].count);
        // Values of up to four bytes sit in the slot itself, from its first byte, with the rest
        // left zero; longer ones leave their offset there. This must use the same limit as the
        // layout loop above.
        if (entries[i].bytes.size() > 4) {
            put32(slot + 8, static_cast<std::uint32_t>(at[i]));
            std::memcpy(&head[at[i]], entries[i].bytes.data(), entries[i].bytes.size());
        } else if (!entries[i].bytes.empty()) {
            std::memcpy(&head[slot + 8], entries[i].bytes.data(), entries[i].bytes.size());
        }
    }
    return head;
}

} // namespace

void SetPlainTiffWrites(bool enabled) { plainWrites = enabled; }
bool GetPlainTiffWrites() { return plainWrites; }

// Returns the complete plan for the file, or nothing if some property cannot be expressed here. It
// touches no file, so a caller can still choose another way of saving.
std::optional<PlainTiff> PlainTiffOf(const ImageProperties& p) {
    const int bits = p.bitsPerSample;
    const bool knownSamples =
        (bits == 8 || bits == 16 || bits == 32 || bits == 64) &&
        (p.sampleFormat == 1 || p.sampleFormat == 2 || (p.sampleFormat == 3 && (bits == 32 || bits == 64)));
    if (!knownSamples || p.width <= 0 || p.height <= 0 || p.samplesPerPixel <= 0 || p.samplesPerPixel > 0xFFFF ||
        (p.compression != 0 && p.compression != 1) || !p.palette.empty() || !p.metadata.empty() || !p.crsWkt.empty())
        return std::nullopt;
    // One colour sample is written as photometric 1 and three as 2; other counts have no mapping
    // here.
    const std::int32_t colours = p.ColourSamples();
    if (colours != 1 && colours != 3)
        return std::nullopt;
    // GDAL's alpha option marks the first extra sample; the others stay unspecified.
    for (std::size_t i = 1; i < p.extraSamples.size(); ++i)
        if (p.extraSamples[i] != 0)
            return std::nullopt;
    if (!p.extraSamples.empty() && p.extraSamples.front() > 2)
        return std::nullopt;

    PlainTiff plain;
    plain.tiled = p.SavedTiled();
    const std::uint64_t rowBytes = p.RowBytes();
    const auto width = static_cast<std::uint64_t>(p.width);
    const auto height = static_cast<std::uint64_t>(p.height);
    constexpr auto side = static_cast<std::uint64_t>(PlainTiffTileSide);
    // At least one row, even if it exceeds 8 KiB, and at most the whole image. 100 RGB pixels of 8
    // bits make rows of 300 bytes, so 8192 / 300 = 27 rows a strip; a height of 60 then gives (60
    // + 26) / 27 = 3 strips.
    const std::uint64_t rowsPerStrip = std::min(height, std::max<std::uint64_t>(1, StripBytes / rowBytes));
    const std::uint64_t blocks = plain.tiled ? ((width + side - 1) / side) * ((height + side - 1) / side)
                                             : (height + rowsPerStrip - 1) / rowsPerStrip;
    // Tiles always have full size, also where they reach past the right or bottom edge, so the
    // tiled total counts that padding. The last strip simply ends with the image, and the strips
    // add up to ByteSize.
    const std::uint64_t blockBytes = plain.tiled ? p.PixelBytes() * side * side : rowsPerStrip * rowBytes;
    // The 16 MiB kept free below cover the largest head: at the limit of 2^20 blocks, offsets and
    // byte counts take 4 MiB each.
    const std::uint64_t pixelBytes = plain.tiled ? blocks * blockBytes : p.ByteSize();
    // A classic TIFF: every offset within 32 bits, with room for the head.
    if (pixelBytes > std::numeric_limits<std::uint32_t>::max() - (std::uint64_t{1} << 24) || blocks > (1u << 20))
        return std::nullopt;

    std::vector<Entry> entries;
    const auto spp = static_cast<std::uint16_t>(p.samplesPerPixel);
    entries.push_back(Size(256, static_cast<std::uint32_t>(p.width)));
    entries.push_back(Size(257, static_cast<std::uint32_t>(p.height)));
    entries.push_back(Shorts(258, std::vector<std::uint16_t>(spp, static_cast<std::uint16_t>(bits))));
    entries.push_back(Shorts(259, {1}));
    entries.push_back(Shorts(262, {static_cast<std::uint16_t>(colours == 3 ? 2 : 1)}));
    entries.push_back(Shorts(277, {spp}));
    entries.push_back(Shorts(284, {1}));
    if (plain.tiled) {
        entries.push_back(Shorts(322, {static_cast<std::uint16_t>(side)}));
        entries.push_back(Shorts(323, {static_cast<std::uint16_t>(side)}));
        // The zeros only reserve the space; the number of values has to be final already, as the
        // layout depends on it.
        entries.push_back(Longs(TileOffsetsTag, std::vector<std::uint32_t>(blocks, 0)));
        entries.push_back(Longs(325, std::vector<std::uint32_t>(blocks, static_cast<std::uint32_t>(blockBytes))));
    } else {
        entries.push_back(Longs(StripOffsetsTag, std::vector<std::uint32_t>(blocks, 0)));
        entries.push_back(Size(278, static_cast<std::uint32_t>(rowsPerStrip)));
        std::vector<std::uint32_t> counts(blocks, static_cast<std::uint32_t>(blockBytes));
        // The last strip holds what is left: with 60 rows in strips of 27 that is 60 - 2 * 27 = 6
        // rows, or 1800 bytes at 300 a row.
        counts.back() = static_cast<std::uint32_t>((height - (blocks - 1) * rowsPerStrip) * rowBytes);
        // One strip's count as a long; several as shorts where they fit, as libtiff writes them.
        if (blocks > 1 && blockBytes <= 0xFFFF)
            entries.push_back(Shorts(279, std::vector<std::uint16_t>(counts.begin(), counts.end())));
        else
            entries.push_back(Longs(279, counts));
    }
    if (p.creationDate) {
        const auto& d = p.creationDate;
        entries.push_back(Text(306, Core::StringFormat("%04d:%02d:%02d %02d:%02d:%02d", d->GetYear(), d->GetMonth(),
                                                       d->GetDay(), d->GetHour(), d->GetMinute(), d->GetSecond())));
    }
    if (!p.extraSamples.empty()) {
        // Only the first value can differ from zero; the loop near the top has refused images
        // where another one does.
        std::vector<std::uint16_t> extra(p.extraSamples.size(), 0);
        extra.front() = p.extraSamples.front();
        entries.push_back(Shorts(338, extra));
    }
    entries.push_back(Shorts(339, std::vector<std::uint16_t>(spp, p.sampleFormat)));
    if (p.transform) {
        // Order of the six: x = gt[0] + column * gt[1] + row * gt[2], y = gt[3] + column * gt[4] +
        // row * gt[5].
        double gt[6];
        p.transform->ToGeoTransform(gt);
        // North up: a pixel size and a tie point; otherwise the whole matrix.
        if (gt[2] == 0 && gt[4] == 0 && gt[5] < 0) {
            // The row size is stored positive, hence the minus. {500000, 10, 0, 4600000, 0, -10}
            // becomes a pixel size of 10 by 10 and a tie of pixel (0, 0) to (500000, 4600000).
            entries.push_back(Doubles(33550, {gt[1], -gt[5], 0}));
            entries.push_back(Doubles(33922, {0, 0, 0, gt[0], gt[3], 0}));
        } else {
            entries.push_back(Doubles(34264, {gt[1], gt[2], 0, gt[0], gt[4], gt[5], 0, gt[3], 0, 0, 0, 0, 0, 0, 0, 1}));
        }
    }
    if (p.epsg > 0) {
        const std::optional<GeoKeys> keys = KeysOfCode(p.epsg);
        // Gives up the whole plan, so that no file is saved without the coordinate system its
        // image has.
        if (!keys)
            return std::nullopt;
        entries.push_back(Shorts(34735, keys->directory));
        // Projected systems have no doubles; the tag is then left out instead of being written
        // with no values.
        if (!keys->doubles.empty())
            entries.push_back(Doubles(34736, keys->doubles));
        if (!keys->ascii.empty())
            entries.push_back(Text(34737, keys->ascii));
    }
    if (p.noData) {
        const std::optional<std::string> text = NoDataText(p);
        if (!text)
            return std::nullopt;
        entries.push_back(Text(42113, *text));
    }
    // `blockBytes` is the distance between block starts, which also holds for strips because only
    // the last one can be shorter.
    plain.head = Serialise(std::move(entries), blockBytes);
    plain.fileBytes = plain.head.size() + pixelBytes;
    // The same positions as in the offsets tag, kept in its order for whoever writes the tiles.
    if (plain.tiled)
        for (std::uint64_t b = 0; b < blocks; ++b)
            plain.tileOffsets.push_back(plain.head.size() + b * blockBytes);
    return plain;
}

// `plain` must come from PlainTiffOf for the same properties, since the head fixes where the
// pixels go. For a tiled plan `pixels` is not read and the tiles remain to be written. Errors name
// `path`, the file the user asked for, not the temporary one; renaming and removing the temporary
// are left to the caller.
void WritePlainTiff(const PlainTiff& plain, const ImageProperties& p, const std::uint8_t* pixels,
                    const std::filesystem::path& temporary, const std::string& path) {
    // Without O_CREAT the temporary file must exist already, and O_NOFOLLOW makes the open fail if
    // its last component is a symbolic link.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot write " + path);
    try {
        // Gives the file its full length at once; tiles not yet written read as zeros.
        if (::ftruncate(fd, static_cast<off_t>(plain.fileBytes)) != 0)
            throw std::system_error(errno, std::generic_category(), "Cannot write " + path);
        WriteAll(fd, plain.head.data(), plain.head.size(), 0, path);
        if (!plain.tiled)
            WriteAll(fd, pixels, static_cast<std::size_t>(p.ByteSize()), plain.head.size(), path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Some file systems report a failed write only on close. This stands outside the try block so
    // that the descriptor is not closed a second time.
    if (::close(fd) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot write " + path);
}

} // namespace Pixmill::impl
