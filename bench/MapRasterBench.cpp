// The raster map layer's tile work on the colour-processing thread: DecodeMapTile of a
// 256 x 256 PNG (decoding through the image library and the conversion to RGBA) against
// GDAL's own decoding of the same bytes into RGBA (the PNG driver over a memory file, one
// pixel-interleaved read of the four bands). Aim: within 1.2x.
#include <ZR/Renderers/Maps/MapLayer.h>

#include <benchmark/benchmark.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A PNG of 256 x 256 RGBA pixels whose colours ramp across the tile.
const std::string& TileBytes() {
    static const std::string bytes = [] {
        GDALAllRegister();
        GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", 256, 256, 4, GDT_Byte, nullptr);
        std::vector<std::uint8_t> band(256 * 256);
        for (int b = 1; b <= 4; ++b) {
            for (int i = 0; i < 256 * 256; ++i)
                band[i] = static_cast<std::uint8_t>(b == 4 ? 255 : (i % 256) * b + i / 256);
            if (GDALRasterIO(GDALGetRasterBand(memory, b), GF_Write, 0, 0, 256, 256, band.data(), 256, 256, GDT_Byte, 0,
                             0) != CE_None)
                throw std::runtime_error("band write failed");
        }
        GDALDatasetH png = GDALCreateCopy(GDALGetDriverByName("PNG"), "/vsimem/bench-tile.png", memory, FALSE, nullptr,
                                          nullptr, nullptr);
        GDALClose(png);
        GDALClose(memory);
        vsi_l_offset length = 0;
        GByte* data = VSIGetMemFileBuffer("/vsimem/bench-tile.png", &length, FALSE);
        std::string result(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        VSIUnlink("/vsimem/bench-tile.png");
        return result;
    }();
    return bytes;
}

void BM_DecodeMapTile(benchmark::State& state) {
    const std::string& bytes = TileBytes();
    for (auto _ : state) {
        auto image = ZR::Renderers::Maps::DecodeMapTile(bytes.data(), bytes.size(), true);
        benchmark::DoNotOptimize(image.GetRaw());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeMapTile);

void BM_GdalDecodePng(benchmark::State& state) {
    const std::string& bytes = TileBytes();
    std::vector<std::uint8_t> rgba(256 * 256 * 4);
    for (auto _ : state) {
        VSILFILE* file = VSIFileFromMemBuffer(
            "/vsimem/bench-read.png", reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())), bytes.size(), FALSE);
        VSIFCloseL(file);
        GDALDatasetH dataset = GDALOpen("/vsimem/bench-read.png", GA_ReadOnly);
        if (dataset == nullptr || GDALDatasetRasterIO(dataset, GF_Read, 0, 0, 256, 256, rgba.data(), 256, 256, GDT_Byte,
                                                      4, nullptr, 4, 256 * 4, 1) != CE_None) {
            state.SkipWithError("GDAL could not read the tile");
            break;
        }
        GDALClose(dataset);
        VSIUnlink("/vsimem/bench-read.png");
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GdalDecodePng);

} // namespace
