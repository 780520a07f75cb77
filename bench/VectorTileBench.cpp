// The vector tile reader: AddData over the tiles of a corridor view at z14 against GDAL's MVT
// driver reading the same files (every feature and its geometry, OGR C API), and inflate alone.
#include <ZR/Renderers/VectorTiles/VectorTiles.h>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_api.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

// Times the decoding of one shared set of tiles. Tiles() has Python and ogr2ogr make the corridor
// once and keeps each tile both as a path and as bytes in memory. BM_AddData and BM_LargeTile hand
// the bytes to a VectorTileLayerImpl, while BM_GdalMvt opens the paths, so its time includes file
// access and the files must stay on disk. BM_Inflate uses no tile and packs a buffer of its own.
// Whichever benchmark calls Tiles() first pays for making the set, ahead of its timed loop.
struct TileFile {
    std::string path;
    int x = 0, y = 0;
    std::vector<std::byte> bytes;
};

// A corridor of 1,000 lines and 1,000 polygons over 20 x 20 tiles of z14, written by ogr2ogr.
const std::vector<TileFile>& Tiles() {
    // The function-local static runs the lambda on the first call only. If the lambda throws, the
    // static stays unset and the next call starts over.
    static const std::vector<TileFile> tiles = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zr-bench-vector-tiles";
        // The folder is emptied first because the scan below takes every .pbf it finds, including
        // tiles left by an earlier run.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string script = R"(
import json, math, random, sys
random.seed(7)
def lonlat(x, y, z=14):
    n = 2.0 ** z
    return x / n * 360 - 180, math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * y / n))))
x0, y0 = 8800, 5820
f = []
for i in range(1000):
    t = i / 1000.0
    a = lonlat(x0 + 20 * t, y0 + 20 * t + random.random())
    b = lonlat(x0 + 20 * t + 0.3, y0 + 20 * t + random.random() + 0.3)
    f.append({'type': 'Feature', 'properties': {'kind': 'line', 'id': i}, 'geometry': {'type': 'LineString', 'coordinates': [a, b]}})
    c = lonlat(x0 + 20 * random.random(), y0 + 20 * random.random())
    d = 0.001
    f.append({'type': 'Feature', 'properties': {'kind': 'area', 'id': i}, 'geometry': {'type': 'Polygon', 'coordinates': [[c, [c[0] + d, c[1]], [c[0] + d, c[1] + d], [c[0], c[1] + d], c]]}})
json.dump({'type': 'FeatureCollection', 'features': f}, open(sys.argv[1], 'w'))
)";
        const std::string geojson = (folder / "corridor.geojson").string();
        // The script goes to a file: its quotes would end a shell's quoted argument.
        const std::string scriptPath = (folder / "corridor.py").string();
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before Python opens it.
        std::ofstream(scriptPath) << script;
        // With && ogr2ogr runs only after the script has succeeded, so the one exit status covers
        // both steps.
        const std::string make = "/usr/bin/python3 " + scriptPath + " " + geojson +
                                 " && ogr2ogr -f MVT -dsco MINZOOM=14 "
                                 "-dsco MAXZOOM=14 -dsco COMPRESS=YES -dsco FORMAT=DIRECTORY -nln corridor " +
                                 (folder / "mvt").string() + " " + geojson;
        if (std::system(make.c_str()) != 0)
            throw std::runtime_error("ogr2ogr failed");
        std::vector<TileFile> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "mvt")) {
            if (entry.path().extension() != ".pbf")
                continue;
            TileFile tile;
            tile.path = entry.path().string();
            // The path carries the tile's coordinates: 14/8803/5824.pbf gives x = 8803 from the
            // parent folder and y = 5824 from the file name without its extension.
            tile.x = std::stoi(entry.path().parent_path().filename().string());
            tile.y = std::stoi(entry.path().stem().string());
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses around the first iterator keep this from being parsed as a
            // function declaration.
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A std::byte cannot be built from a char implicitly, so the text is copied over with
            // memcpy.
            tile.bytes.resize(text.size());
            std::memcpy(tile.bytes.data(), text.data(), text.size());
            found.push_back(std::move(tile));
        }
        return found;
    }();
    return tiles;
}

void BM_AddData(benchmark::State& state) {
    using ZR::Spatial::Vector::impl::VectorTileLayerImpl;
    const auto& tiles = Tiles();
    auto reader = Core::Ptr<VectorTileLayerImpl>::Adopt(new VectorTileLayerImpl());
    reader->level = 14;
    // The rule carries the layer name that ogr2ogr was given with -nln.
    reader->Style().AddRule("corridor", nullptr, ZR::Structures::_STYLE({1, 0, 0, 1}, 1, 1));
    for (auto _ : state) {
        for (const TileFile& tile : tiles) {
            auto objects = reader->AddData(std::span<const std::byte>(tile.bytes), tile.x, tile.y, 14);
            // Each tile's objects are taken out again before the next tile, so the reader does not
            // fill up over the iterations, and the removal stays out of the time.
            state.PauseTiming();
            reader->RemoveObjects(objects);
            state.ResumeTiming();
        }
    }
    // One iteration covers the whole set, so dividing its time by this counter gives the time per
    // tile.
    state.counters["tiles"] = static_cast<double>(tiles.size());
}
BENCHMARK(BM_AddData)->Unit(benchmark::kMillisecond);

void BM_GdalMvt(benchmark::State& state) {
    // GDALOpenEx finds no driver until the drivers are registered.
    GDALAllRegister();
    const auto& tiles = Tiles();
    for (auto _ : state) {
        for (const TileFile& tile : tiles) {
            GDALDatasetH ds =
                GDALOpenEx(tile.path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
            // The null check sits in the loop condition, so a file that does not open contributes
            // no layers.
            for (int l = 0; ds != nullptr && l < GDALDatasetGetLayerCount(ds); ++l) {
                OGRLayerH layer = GDALDatasetGetLayer(ds, l);
                OGR_L_ResetReading(layer);
                while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
                    // The geometry is borrowed from the feature and must be used before
                    // OGR_F_Destroy; the feature itself belongs to the caller.
                    OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
                    benchmark::DoNotOptimize(geometry != nullptr ? OGR_G_GetPointCount(geometry) : 0);
                    OGR_F_Destroy(feature);
                }
            }
            GDALClose(ds);
        }
    }
}
BENCHMARK(BM_GdalMvt)->Unit(benchmark::kMillisecond);

// One tile of at least 500 KB: the inflated corridor tiles' layers in one message (a tile
// is a sequence of layers, so their bytes concatenate).
void BM_LargeTile(benchmark::State& state) {
    using ZR::Spatial::Vector::impl::VectorTileLayerImpl;
    // The size is checked only between passes over the whole set, so large holds whole copies of
    // it: a set of 200,000 inflated bytes is appended three times, to 600,000, because 400,000 is
    // still below 512,000.
    std::vector<std::byte> large, inflated;
    // The corridor's tiles over again until the size is reached.
    while (large.size() < (500u << 10))
        for (const TileFile& tile : Tiles()) {
            inflated.clear();
            if (!ZR::Spatial::Vector::impl::details::zlib_decompress(tile.bytes.data(), tile.bytes.size(), inflated))
                throw std::runtime_error("a corridor tile does not inflate");
            large.insert(large.end(), inflated.begin(), inflated.end());
        }
    auto reader = Core::Ptr<VectorTileLayerImpl>::Adopt(new VectorTileLayerImpl());
    reader->level = 14;
    reader->Style().AddRule("corridor", nullptr, ZR::Structures::_STYLE({1, 0, 0, 1}, 1, 1));
    std::size_t count = 0;
    for (auto _ : state) {
        // These bytes are already inflated, whereas BM_AddData passes them as ogr2ogr compressed
        // them. All the layers are read as the one tile at the corridor's corner.
        auto objects = reader->AddData(std::span<const std::byte>(large), 8800, 5820, 14);
        // The count is taken before the swap below empties the vector.
        count = objects.size();
        state.PauseTiming();
        reader->RemoveObjects(objects);
        // The objects' references go while paused too: only AddData is timed.
        std::vector<VectorTileLayerImpl::ShapeObject>().swap(objects);
        state.ResumeTiming();
    }
    state.counters["KB"] = static_cast<double>(large.size()) / 1024.0;
    state.counters["objects"] = static_cast<double>(count);
}
BENCHMARK(BM_LargeTile)->Unit(benchmark::kMillisecond);

void BM_Inflate(benchmark::State& state) {
    std::string text(8 << 20, '\0');
    // The bytes take only the values 0 to 16, which leaves deflate something to compress. For i =
    // 1, 2654435761 >> 13 is 324027, and 324027 % 17 is 7.
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>((i * 2654435761u >> 13) % 17);
    // size goes in as the capacity, zlib's worst case for this input, and comes back from compress
    // as the length written; the resize then cuts off the unused tail.
    uLongf size = compressBound(text.size());
    std::vector<std::byte> packed(size);
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    packed.resize(size);
    std::vector<std::byte> out;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ZR::Spatial::Vector::impl::details::zlib_decompress(packed.data(), packed.size(), out));
    // The rate counts inflated bytes, not packed ones.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);

} // namespace
