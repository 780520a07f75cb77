// Uncompressed images in strips are written without GDAL: their files carry the tags, the
// reference-system keys and the pixels of the file GDAL writes, and images that carry more
// still go through GDAL.
#include "PeerSupport.h"

#include "Gdal.h"
#include "MemoryImage.h"
#include "PlainTiff.h"

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Pixmill/Exports.h>
#include <Pixmill/ImageBase.h>

#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <proj.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <variant>
#include <vector>

using namespace PixmillTesting;

namespace {

// ---------------------------------------------------------------- reading a TIFF's tags

struct Tag {
    std::uint16_t type = 0;
    std::vector<double> numbers; // SHORT, LONG and DOUBLE values
    std::string text;            // ASCII values
    bool operator==(const Tag& other) const { return numbers == other.numbers && text == other.text; }
};

struct TiffFile {
    std::map<std::uint16_t, Tag> tags;
    std::vector<std::uint8_t> pixels; // the strips' bytes in order
};

template <typename T>
T At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    T value{};
    if (offset + sizeof(T) > bytes.size())
        throw std::runtime_error("The TIFF is cut short");
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// A classic little-endian TIFF of one directory, its strips read whole.
TiffFile ParseTiff(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 8 || bytes[0] != 'I' || bytes[1] != 'I' || At<std::uint16_t>(bytes, 2) != 42)
        throw std::runtime_error("Not a classic little-endian TIFF");
    TiffFile file;
    const std::uint32_t directory = At<std::uint32_t>(bytes, 4);
    const std::uint16_t count = At<std::uint16_t>(bytes, directory);
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t slot = directory + 2 + 12 * std::size_t(i);
        Tag tag;
        tag.type = At<std::uint16_t>(bytes, slot + 2);
        const std::uint32_t values = At<std::uint32_t>(bytes, slot + 4);
        const std::size_t size = tag.type == 3 ? 2 : tag.type == 4 ? 4 : tag.type == 12 ? 8 : 1;
        const std::size_t at = size * values <= 4 ? slot + 8 : At<std::uint32_t>(bytes, slot + 8);
        for (std::uint32_t v = 0; v < values; ++v) {
            if (tag.type == 2)
                tag.text += static_cast<char>(At<std::uint8_t>(bytes, at + v));
            else if (tag.type == 3)
                tag.numbers.push_back(At<std::uint16_t>(bytes, at + 2 * v));
            else if (tag.type == 4)
                tag.numbers.push_back(At<std::uint32_t>(bytes, at + 4 * v));
            else if (tag.type == 12)
                tag.numbers.push_back(At<double>(bytes, at + 8 * v));
            else
                throw std::runtime_error("Unexpected TIFF field type " + std::to_string(tag.type));
        }
        file.tags[At<std::uint16_t>(bytes, slot)] = tag;
    }
    const bool tiled = file.tags.count(324) != 0;
    const auto& offsets = file.tags.at(tiled ? 324 : 273).numbers;
    const auto& counts = file.tags.at(tiled ? 325 : 279).numbers;
    for (std::size_t s = 0; s < offsets.size(); ++s) {
        const auto from = static_cast<std::size_t>(offsets[s]), size = static_cast<std::size_t>(counts[s]);
        if (from + size > bytes.size())
            throw std::runtime_error("A strip lies outside the file");
        file.pixels.insert(file.pixels.end(), bytes.begin() + std::ptrdiff_t(from),
                           bytes.begin() + std::ptrdiff_t(from + size));
    }
    return file;
}

using KeyValue = std::variant<double, std::string>;

// The GeoTIFF keys with the values they point at.
std::map<int, KeyValue> GeoKeysOf(const TiffFile& file) {
    std::map<int, KeyValue> keys;
    const auto found = file.tags.find(34735);
    if (found == file.tags.end())
        return keys;
    const auto& d = found->second.numbers;
    const auto doubles = file.tags.count(34736) ? file.tags.at(34736).numbers : std::vector<double>();
    const auto ascii = file.tags.count(34737) ? file.tags.at(34737).text : std::string();
    for (std::size_t i = 4; i + 3 < d.size(); i += 4) {
        const int key = int(d[i]), location = int(d[i + 1]), count = int(d[i + 2]), value = int(d[i + 3]);
        if (location == 0)
            keys[key] = double(value);
        else if (location == 34736)
            keys[key] = doubles.at(std::size_t(value));
        else
            keys[key] = ascii.substr(std::size_t(value), std::size_t(count));
    }
    return keys;
}

// Everything but where the values and strips lie.
void ExpectSameFile(const TiffFile& ours, const TiffFile& gdal) {
    for (const auto& [tag, value] : gdal.tags) {
        if (tag == 273 || tag == 324 || tag == 34736 || tag == 34737)
            continue;
        const auto found = ours.tags.find(tag);
        if (found == ours.tags.end()) {
            ADD_FAILURE() << "tag " << tag << " is missing";
            continue;
        }
        if (tag == 34735)
            continue;
        EXPECT_TRUE(found->second == value) << "tag " << tag << " differs";
    }
    for (const auto& [tag, value] : ours.tags)
        EXPECT_TRUE(gdal.tags.count(tag)) << "tag " << tag << " is not in GDAL's file";
    EXPECT_EQ(GeoKeysOf(ours), GeoKeysOf(gdal));
    EXPECT_TRUE(ours.pixels == gdal.pixels);
}

// ---------------------------------------------------------------- images

Core::Ptr<Data::Interfaces::IDateTime> Date(const char* iso) {
    Core::Ptr<Data::Interfaces::IDateTime> date;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(Data_CreateDateTimeFromIso8601(iso, date.GetAddressOf(), error.GetAddressOf()));
    return date;
}

Core::Ptr<Pixmill::ITiffImage2> NewImage(int pixelDataType, int sampleFormat, int width, int height) {
    Core::Ptr<Pixmill::ITiffImage> image;
    EXPECT_TRUE(CreateTiffImage(width, height, pixelDataType, image.GetAddressOf()));
    auto image2 = image.Cast<Pixmill::ITiffImage2>();
    image2->SetSampleFormat(static_cast<std::uint16_t>(sampleFormat));
    image2->SetCompression(1);
    const std::size_t bytes = std::size_t(width) * std::size_t(height) *
                              std::size_t(image->GetSamplesPerPixel() * image->GetBitsPerSample() / 8);
    std::uint8_t* pixels = image->GetData(0, 0);
    for (std::size_t i = 0; i < bytes; ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 13 + i / 7) & 0x3f);
    return image2;
}

void SetTransform(Pixmill::ITiffImage2* image, double pixelWidth, double pixelHeight, double rotationX,
                  double rotationY) {
    Core::Ptr<Pixmill::ITransform> transform;
    ASSERT_TRUE(CreateTransformFromParams(pixelWidth, pixelHeight, 433000.5, 5650000.25, rotationX, rotationY,
                                          transform.GetAddressOf()));
    image->SetTransform(transform.GetRaw());
}

class PlainTiffs : public ::testing::Test {
protected:
    void TearDown() override { Pixmill::impl::SetPlainTiffWrites(true); }
    // The image saved without GDAL and through GDAL, read back.
    std::pair<TiffFile, TiffFile> SavedBothWays(Pixmill::ITiffImage* image) {
        const std::string ours = folder / "plain.tif", gdal = folder / "gdal.tif";
        Pixmill::impl::SetPlainTiffWrites(true);
        EXPECT_TRUE(image->SaveToFile(ours.c_str())) << LastError();
        Pixmill::impl::SetPlainTiffWrites(false);
        EXPECT_TRUE(image->SaveToFile(gdal.c_str())) << LastError();
        Pixmill::impl::SetPlainTiffWrites(true);
        return {ParseTiff(ReadBytes(ours)), ParseTiff(ReadBytes(gdal))};
    }
    ZrTesting::TempFolder folder;
};

const Pixmill::impl::ImageProperties& PropertiesOf(Pixmill::ITiffImage* image) {
    return dynamic_cast<Pixmill::impl::MemoryImageImpl*>(image)->Properties();
}

} // namespace

// Every sample type and count, one strip and many, strips of one row, a last strip cut
// short, tiles written on one thread and on several; no-data of every kind GDAL spells apart, north-up, rotated and
// south-up grids, a date, geographic and projected codes.
TEST_F(PlainTiffs, EveryLayoutAndPropertyGivesTheFileGdalWrites) {
    struct Type {
        int pixelDataType, sampleFormat;
    };
    const Type types[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1},  {3, 2},  {3, 3},  {4, 1},  {5, 1},
                          {6, 3}, {7, 1}, {8, 2}, {9, 3}, {10, 1}, {10, 2}, {10, 3}, {11, 3}, {12, 1}};
    struct Size {
        int width, height;
    };
    // Strips up to 512 pixels across or down, tiles from 513 x 513: partial tiles at the right
    // and bottom edges, exact multiples of the tile.
    const Size sizes[] = {{1, 1}, {300, 200}, {50, 1000}, {700, 300}, {4000, 3}, {33, 17}, {600, 520}, {768, 1024}};
    const int codes[] = {0, 32633, 4326, 3794, 2263};
    int plain = 0;
    for (const Type& t : types)
        for (int variant = 0; variant < 8; ++variant) {
            const Size size = sizes[(variant + t.pixelDataType) % std::size(sizes)];
            auto image = NewImage(t.pixelDataType, t.sampleFormat, size.width, size.height);
            const bool floating = t.sampleFormat == 3;
            const bool signedSamples = t.sampleFormat == 2;
            switch (variant % 4) {
            case 0: break;
            case 1: SetTransform(image.GetRaw(), 0.5, -0.25, 0, 0); break;
            case 2: SetTransform(image.GetRaw(), 0.5, -0.25, 0.125, -0.0625); break;
            default: SetTransform(image.GetRaw(), 2, 3, 0, 0); break; // south up
            }
            image->SetEpsg(codes[(variant + t.sampleFormat) % std::size(codes)]);
            switch (variant) {
            case 1: image->SetNoData(floating ? -99.0 : 7.0); break;
            case 2: image->SetNoData(floating ? std::nan("") : 0.0); break;
            case 3: image->SetNoData(floating ? double(std::numeric_limits<float>::lowest()) : 255.0); break;
            case 4: image->SetNoData(floating ? 0.1 : (signedSamples ? -1.0 : 1.0)); break;
            case 5: image->SetNoData(floating ? -std::numeric_limits<double>::infinity() : 3.0); break;
            case 6: image->SetNoData(floating ? 1e-300 : (signedSamples ? -32768.0 : 65535.0)); break;
            default: break;
            }
            if (variant % 3 == 0)
                image->SetCreationDate(Date("2024-05-01T12:30:45Z").GetRaw());
            SCOPED_TRACE("type " + std::to_string(t.pixelDataType) + "/" + std::to_string(t.sampleFormat) + " " +
                         std::to_string(size.width) + "x" + std::to_string(size.height) + " variant " +
                         std::to_string(variant) + " EPSG " + std::to_string(image->GetEpsg()));
            plain += Pixmill::impl::PlainTiffOf(PropertiesOf(image.GetRaw())).has_value();
            const auto [ours, gdal] = SavedBothWays(image.GetRaw());
            ExpectSameFile(ours, gdal);
            // GDAL reads the file as it reads its own.
            const std::string plainPath = folder / "plain.tif";
            GDALDatasetH dataset = GDALOpen(plainPath.c_str(), GA_ReadOnly);
            ASSERT_NE(dataset, nullptr);
            EXPECT_EQ(GDALGetRasterCount(dataset), image->GetSamplesPerPixel());
            GDALClose(dataset);
        }
    // Only the out-of-range no-data values (255 in signed bytes and the like) go through GDAL.
    EXPECT_GT(plain, 18 * 8 * 3 / 4);
}

// GDAL's keys for every geographic 2-D and projected system PROJ knows, written plainly
// where the library writes them and by GDAL itself otherwise.
TEST_F(PlainTiffs, EveryCodeGetsTheKeysGdalWrites) {
    PJ_CONTEXT* context = proj_context_create();
    std::vector<int> codes;
    for (PJ_TYPE type : {PJ_TYPE_GEOGRAPHIC_2D_CRS, PJ_TYPE_PROJECTED_CRS}) {
        PROJ_STRING_LIST list = proj_get_codes_from_database(context, "EPSG", type, 1);
        for (PROJ_STRING_LIST item = list; item != nullptr && *item != nullptr; ++item)
            codes.push_back(std::atoi(*item));
        proj_string_list_destroy(list);
    }
    proj_context_destroy(context);
    ASSERT_GT(codes.size(), 5000u);

    Pixmill::impl::GdalScope scope; // GDAL with the library's drivers
    auto image = NewImage(1, 1, 1, 1);
    SetTransform(image.GetRaw(), 10, -10, 0, 0);
    Pixmill::impl::ImageProperties p = PropertiesOf(image.GetRaw());
    const std::uint8_t pixel = image->GetData(0, 0)[0];
    int plain = 0, differing = 0;
    std::string firstDiffering;
    for (int code : codes) {
        p.epsg = code;
        const auto written = Pixmill::impl::PlainTiffOf(p);
        if (!written)
            continue;
        ++plain;
        std::vector<std::uint8_t> ours = written->head;
        ours.push_back(pixel);
        // GDAL's file of the same image, as the writer asks GDAL for it.
        const std::string name = "/vsimem/plain-" + std::to_string(code) + ".tif";
        const char* options[] = {"INTERLEAVE=PIXEL", "BIGTIFF=IF_SAFER", "COMPRESS=NONE", "PHOTOMETRIC=MINISBLACK",
                                 nullptr};
        GDALDatasetH dataset =
            GDALCreate(GDALGetDriverByName("GTiff"), name.c_str(), 1, 1, 1, GDT_Byte, const_cast<char**>(options));
        ASSERT_NE(dataset, nullptr);
        double gt[6];
        p.transform->ToGeoTransform(gt);
        GDALSetGeoTransform(dataset, gt);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        ASSERT_EQ(OSRImportFromEPSG(srs, code), OGRERR_NONE) << code;
        GDALSetSpatialRef(dataset, srs);
        OSRDestroySpatialReference(srs);
        std::uint8_t value = pixel;
        ASSERT_EQ(GDALDatasetRasterIO(dataset, GF_Write, 0, 0, 1, 1, &value, 1, 1, GDT_Byte, 1, nullptr, 0, 0, 0),
                  CE_None);
        GDALClose(dataset);
        vsi_l_offset length = 0;
        GByte* bytes = VSIGetMemFileBuffer(name.c_str(), &length, TRUE);
        const std::vector<std::uint8_t> theirs(bytes, bytes + length);
        CPLFree(bytes);
        const TiffFile a = ParseTiff(ours), b = ParseTiff(theirs);
        if (GeoKeysOf(a) != GeoKeysOf(b) || a.pixels != b.pixels) {
            if (differing++ == 0)
                firstDiffering = std::to_string(code);
        }
    }
    EXPECT_EQ(differing, 0) << "first: EPSG " << firstDiffering;
    // Most systems are written plainly: those in degrees on Greenwich, in metres or feet.
    EXPECT_GT(plain, int(codes.size()) * 3 / 4);
}

// Systems GDAL writes otherwise, codes it does not know, and what only GDAL's tags carry.
TEST_F(PlainTiffs, ImagesThatCarryMoreGoThroughGdal) {
    // Plain: the codes users meet most, geographic and projected, in metres and US feet.
    for (int code : {4326, 4258, 4230, 4267, 3794, 3912, 32633, 3857, 2263, 27700, 5514, 28992, 2056}) {
        auto image = NewImage(1, 1, 2, 2);
        image->SetEpsg(code);
        EXPECT_TRUE(Pixmill::impl::PlainTiffOf(PropertiesOf(image.GetRaw()))) << code;
    }
    // Through GDAL: a deprecated code (GDAL writes its replacement), a 3-D, a geocentric and
    // a compound system, a meridian other than Greenwich in grads, an unknown code.
    for (int code : {3908, 4979, 4978, 5972, 27572, 999999}) {
        auto image = NewImage(1, 1, 2, 2);
        image->SetEpsg(code);
        EXPECT_FALSE(Pixmill::impl::PlainTiffOf(PropertiesOf(image.GetRaw()))) << code;
    }
    {
        auto image = NewImage(1, 1, 2, 2);
        image->SetEpsg(3908);
        const auto [ours, gdal] = SavedBothWays(image.GetRaw());
        EXPECT_EQ(std::get<double>(GeoKeysOf(ours).at(3072)), 8678.0);
        image->SetEpsg(999999);
        EXPECT_FALSE(image->SaveToFile((folder / "unknown.tif").c_str()));
        EXPECT_NE(LastError().find("Unknown EPSG code 999999"), std::string::npos) << LastError();
    }
    // Metadata, a palette, a system as WKT, compression.
    auto image = NewImage(1, 1, 20, 20);
    ASSERT_TRUE(image->SetGdalMetadata("<GDALMetadata><Item name=\"KIND\">x</Item></GDALMetadata>"));
    EXPECT_FALSE(Pixmill::impl::PlainTiffOf(PropertiesOf(image.GetRaw())));
    image = NewImage(1, 1, 20, 20);
    const std::uint8_t palette[] = {0, 0, 0, 255, 255, 0, 0, 255};
    image->SetPalette(palette, 2);
    EXPECT_FALSE(Pixmill::impl::PlainTiffOf(PropertiesOf(image.GetRaw())));
    image = NewImage(1, 1, 20, 20);
    image->SetCrsWkt("LOCAL_CS[\"plant\",UNIT[\"metre\",1]]");
    EXPECT_FALSE(Pixmill::impl::PlainTiffOf(PropertiesOf(image.GetRaw())));
    image = NewImage(1, 1, 20, 20);
    image->SetCompression(5);
    EXPECT_FALSE(Pixmill::impl::PlainTiffOf(PropertiesOf(image.GetRaw())));
}
