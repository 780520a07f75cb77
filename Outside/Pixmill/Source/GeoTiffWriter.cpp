#include "Gdal.h"
#include "MemoryImage.h"

#include <Core/ReplaceFile.h>
#include <Core/StringFormat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Pixmill::impl {

namespace {

// Compression codes of the library to GDAL's names; every code other than none is lossless.
const char* CompressionName(std::int32_t code) {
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
    ~Options() { CSLDestroy(m_list); }
    void Set(const char* name, const std::string& value) { m_list = CSLSetNameValue(m_list, name, value.c_str()); }
    char** Get() const { return m_list; }

private:
    char** m_list = nullptr;
};

void ApplyProperties(GDALDatasetH dataset, const ImageProperties& p) {
    if (p.transform) {
        double gt[6];
        p.transform->ToGeoTransform(gt);
        GDALSetGeoTransform(dataset, gt);
    }
    if (p.epsg > 0) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OGRErr imported = OSRImportFromEPSG(srs, p.epsg);
        if (imported == OGRERR_NONE)
            GDALSetSpatialRef(dataset, srs);
        OSRDestroySpatialReference(srs);
        if (imported != OGRERR_NONE)
            throw std::runtime_error(Core::StringFormat("Unknown EPSG code %d", p.epsg));
    }
    int bands = GDALGetRasterCount(dataset);
    for (int i = 1; i <= bands; ++i) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, i);
        if (p.noData) {
            GDALDataType type = GDALGetRasterDataType(band);
            if (type == GDT_Int64)
                GDALSetRasterNoDataValueAsInt64(band, static_cast<std::int64_t>(*p.noData));
            else if (type == GDT_UInt64)
                GDALSetRasterNoDataValueAsUInt64(band, static_cast<std::uint64_t>(*p.noData));
            else
                GDALSetRasterNoDataValue(band, *p.noData);
        }
        int extra = i - 1 - p.ColourSamples();
        if (extra >= 0 && p.extraSamples[static_cast<std::size_t>(extra)] != 0)
            GDALSetRasterColorInterpretation(band, GCI_AlphaBand);
        else if (p.ColourSamples() == 3 && i <= 3)
            GDALSetRasterColorInterpretation(band, static_cast<GDALColorInterp>(GCI_RedBand + i - 1));
    }
    for (const auto& item : p.metadata) {
        if (item.sample >= bands)
            continue;
        if (item.sample < 0) {
            GDALSetMetadataItem(dataset, item.name.c_str(), item.value.c_str(), nullptr);
            continue;
        }
        GDALRasterBandH band = GDALGetRasterBand(dataset, item.sample + 1);
        if (item.role.empty())
            GDALSetMetadataItem(band, item.name.c_str(), item.value.c_str(), nullptr);
        else if (item.role == "description")
            GDALSetDescription(band, item.value.c_str());
        else if (item.role == "offset")
            GDALSetRasterOffset(band, CPLAtof(item.value.c_str()));
        else if (item.role == "scale")
            GDALSetRasterScale(band, CPLAtof(item.value.c_str()));
        else if (item.role == "unittype")
            GDALSetRasterUnitType(band, item.value.c_str());
    }
    if (p.creationDate) {
        const auto& d = p.creationDate;
        std::string text = Core::StringFormat("%04d:%02d:%02d %02d:%02d:%02d", d->GetYear(), d->GetMonth(), d->GetDay(),
                                              d->GetHour(), d->GetMinute(), d->GetSecond());
        GDALSetMetadataItem(dataset, "TIFFTAG_DATETIME", text.c_str(), nullptr);
    }
}

} // namespace

DatasetPtr WrapPixels(const ImageProperties& p, const std::uint8_t* pixels) {
    GdalScope scope;
    GDALDataType type = ToGdalType(p.bitsPerSample, p.sampleFormat == 3 ? 3 : p.sampleFormat);
    GDALDriverH mem = GDALGetDriverByName("MEM");
    if (mem == nullptr)
        scope.Throw("GDAL's MEM driver is missing");
    DatasetPtr dataset(GDALCreate(mem, "", p.width, p.height, 0, type, nullptr));
    if (!dataset)
        scope.Throw("Cannot create an in-memory dataset");
    std::int64_t sampleBytes = p.bitsPerSample / 8;
    for (std::int32_t i = 0; i < p.samplesPerPixel; ++i) {
        char pointer[64] = {};
        CPLPrintPointer(pointer, const_cast<std::uint8_t*>(pixels) + i * sampleBytes, sizeof pointer - 1);
        Options options;
        options.Set("DATAPOINTER", pointer);
        options.Set("PIXELOFFSET", std::to_string(p.PixelBytes()));
        options.Set("LINEOFFSET", std::to_string(p.RowBytes()));
        if (GDALAddBand(dataset.get(), type, options.Get()) != CE_None)
            scope.Throw("Cannot create an in-memory band");
    }
    if (p.bitsPerSample == 8 && p.sampleFormat == 2)
        for (std::int32_t i = 1; i <= p.samplesPerPixel; ++i)
            GDALSetMetadataItem(GDALGetRasterBand(dataset.get(), i), "PIXELTYPE", "SIGNEDBYTE", "IMAGE_STRUCTURE");
    return dataset;
}

void WriteGeoTiff(const ImageProperties& p, const std::uint8_t* pixels, const std::string& path) {
    if (p.bitsPerSample == 16 && p.sampleFormat == 3)
        throw std::runtime_error("16-bit floating point samples cannot be saved");
    DatasetPtr source = WrapPixels(p, pixels);
    GdalScope scope;
    ApplyProperties(source.get(), p);

    Options options;
    options.Set("INTERLEAVE", "PIXEL");
    options.Set("BIGTIFF", "IF_SAFER");
    options.Set("COMPRESS", CompressionName(p.compression));
    if (p.saveTiled || (p.width > 512 && p.height > 512)) {
        options.Set("TILED", "YES");
        options.Set("BLOCKXSIZE", "256");
        options.Set("BLOCKYSIZE", "256");
    }
    options.Set("PHOTOMETRIC", p.ColourSamples() == 3 ? "RGB" : "MINISBLACK");
    if (!p.extraSamples.empty() && p.extraSamples.front() != 0)
        options.Set("ALPHA", p.extraSamples.front() == 1 ? "PREMULTIPLIED" : "YES");
    if (p.bitsPerSample == 8 && p.sampleFormat == 2)
        options.Set("PIXELTYPE", "SIGNEDBYTE");

    GDALDriverH gtiff = GDALGetDriverByName("GTiff");
    if (gtiff == nullptr)
        scope.Throw("GDAL's GTiff driver is missing");
    Core::ReplaceFile(std::filesystem::path(path), [&](const std::filesystem::path& temporary) {
        GDALDatasetH written =
            GDALCreateCopy(gtiff, temporary.c_str(), source.get(), FALSE, options.Get(), nullptr, nullptr);
        if (written == nullptr)
            scope.Throw("Cannot write " + path);
        GDALFlushCache(written);
        GDALClose(written);
        if (!scope.first.empty())
            scope.Throw("Cannot write " + path);
        return true;
    });
}

} // namespace Pixmill::impl
