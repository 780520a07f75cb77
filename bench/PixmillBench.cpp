// Decoding a 10980 x 10980 16-bit JPEG 2000 and an 8000 x 8000 float tiled GeoTIFF, and
// saving the latter: the image library against gdal_translate on the same files, with
// the same GDAL thread setting (the environment's). Files are made on the first run in
// $TMPDIR/pixmill-bench and kept for later runs, named by their sides (a tenth and a
// quarter of them in the smoke run).
#include "BenchSmoke.h"

#include <Core/Ptr.h>
#include <Pixmill/Exports.h>

#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Holds the cached inputs as well as the two files the save benchmarks write, so deleting it
// forces the inputs to be made again.
fs::path Folder() { return ZrTesting::BenchFolder("pixmill-bench"); }

void Run(const std::vector<std::string>& arguments) { ZrTesting::RunOutput(arguments); }

// Builds a georeferenced square test image whose pixels are the same on each call, since the noise
// starts from a fixed seed. isFloat has to agree with type: it decides whether 4 or 2 bytes are
// written per pixel, and the callers pair type 3 with floats and type 2 with 16-bit integers.
Core::Ptr<Pixmill::ITiffImage> Pattern(int size, int type, bool isFloat) {
    Core::Ptr<Pixmill::ITiffImage> image;
    if (!CreateTiffImage(size, size, type, image.GetAddressOf()))
        throw std::runtime_error("Cannot create the image");
    std::uint32_t noise = 12345;
    for (int y = 0; y < size; ++y) {
        // The pointer is fetched anew for each row, so the code relies on samples being adjacent
        // within a row but not on one row following another in memory.
        std::uint8_t* row = image->GetData(0, y);
        for (int x = 0; x < size; ++x) {
            // The unsigned product wraps modulo 2^32, which is well defined. The generator
            // advances once per pixel in row order, so changing the loop order would change the
            // image.
            noise = noise * 1664525u + 1013904223u;
            if (isFloat) {
                // The top eight noise bits give 0 to 255, so the noise adds 0 to about 3.98 to a
                // smooth wave between -100 and 100.
                float value =
                    static_cast<float>(std::sin(x / 50.0) * std::cos(y / 70.0) * 100.0 + (noise >> 24) / 64.0);
                std::memcpy(row + x * 4, &value, 4);
            } else {
                // The ramp stays below 4096 and the top six noise bits add at most 63, so the
                // largest value is 4158 and the cast loses nothing. At x = 1000, y = 500 the ramp
                // is 5500 % 4096 = 1404.
                std::uint16_t value = static_cast<std::uint16_t>((x * 3 + y * 5) % 4096 + (noise >> 26));
                std::memcpy(row + x * 2, &value, 2);
            }
        }
    }
    Core::Ptr<Pixmill::ITransform> transform;
    CreateTransformFromParams(10, -10, 600000, 5800000, 0, 0, transform.GetAddressOf());
    image->SetTransform(transform.GetRaw());
    image->SetEpsg(32633);
    // A default that FloatTiff replaces before it saves; Jpeg2000 keeps it for its temporary TIFF.
    image->SetCompression(2);
    return image;
}

// The side is part of the cached file's name, so smoke and full runs keep separate files in the
// same folder.
const int BandSide = ZrBench::Sized(10980, 1098);
const int FloatSide = ZrBench::Sized(8000, 2000);

// The lossless 16-bit JPEG 2000 of a Sentinel-2 band.
std::string Jpeg2000() {
    const std::string name = "band_" + std::to_string(BandSide);
    fs::path path = Folder() / (name + ".jp2");
    // Existence is the whole test. After a change to Pattern or to the options below, the old file
    // must be deleted by hand or it will go on being measured.
    if (!fs::exists(path)) {
        fs::path source = Folder() / (name + ".tif");
        if (!Pattern(BandSide, 2, false)->SaveToFile(source.c_str()))
            throw std::runtime_error("Cannot save the band");
        // The output gets its final name only after gdal_translate has finished, so an interrupted
        // run leaves a .part file that the check above does not accept. REVERSIBLE=YES and
        // QUALITY=100 are both needed for lossless output, and switching PAM off prevents an
        // .aux.xml file beside the temporary name.
        Run({"gdal_translate", "-q", "--config", "GDAL_PAM_ENABLED", "NO", "-of", "JP2OpenJPEG", "-co",
             "REVERSIBLE=YES", "-co", "QUALITY=100", "-co", "RESOLUTIONS=6", source.string(), path.string() + ".part"});
        fs::rename(path.string() + ".part", path);
        fs::remove(source);
    }
    return path.string();
}

// 8000 x 8000 floats in 256 x 256 DEFLATE tiles, and the same uncompressed for saving from.
std::string FloatTiff(bool compressed) {
    const std::string name = "float_" + std::to_string(FloatSide);
    // Both variants hold identical pixels because Pattern is repeatable; they differ in name and
    // compression.
    fs::path path = Folder() / (compressed ? name + ".tif" : name + "_raw.tif");
    if (!fs::exists(path)) {
        auto image = Pattern(FloatSide, 3, true);
        image->SetCompression(compressed ? 2 : 1);
        if (!image->SaveToFile(path.c_str()))
            throw std::runtime_error("Cannot save the float image");
    }
    return path.string();
}

// The image is declared inside the loop, so opening, fetching the pixels and releasing the image
// are all part of each timed iteration.
void Decode(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        Core::Ptr<Pixmill::IImage> image;
        // GetData is reached only when opening succeeded, and a null pixel pointer counts as a
        // failed decode too.
        if (!OpenImageA(path.c_str(), image.GetAddressOf()) || image->GetData(0, 0) == nullptr)
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(image.GetRaw());
    }
}

// Each iteration is a whole gdal_translate process, so its start-up and the opening of the file
// are in the time.
void GdalTranslate(benchmark::State& state, std::vector<std::string> arguments) {
    for (auto _ : state)
        Run(arguments);
}

// Jpeg2000() is evaluated before Decode enters its loop, so making a missing file is not timed.
// The three functions below rely on the same order.
void Pixmill_DecodeJpeg2000(benchmark::State& state) { Decode(state, Jpeg2000()); }
void Gdal_DecodeJpeg2000(benchmark::State& state) {
    // The MEM driver decodes the raster without writing a file; "memory" is merely the output's
    // name.
    GdalTranslate(state, {"gdal_translate", "-q", "-of", "MEM", Jpeg2000(), "memory"});
}
void Pixmill_DecodeFloatTiff(benchmark::State& state) { Decode(state, FloatTiff(true)); }
void Gdal_DecodeFloatTiff(benchmark::State& state) {
    GdalTranslate(state, {"gdal_translate", "-q", "-of", "MEM", FloatTiff(true), "memory"});
}

void Pixmill_SaveFloatTiff(benchmark::State& state) {
    // This pointer keeps the image alive for the raw pointer taken from the cast below, so it must
    // stay in scope through the loop.
    Core::Ptr<Pixmill::IImage> opened;
    if (!OpenImageA(FloatTiff(true).c_str(), opened.GetAddressOf())) {
        state.SkipWithError("decoding failed");
        return;
    }
    auto* image = dynamic_cast<Pixmill::ITiffImage*>(opened.GetRaw());
    std::string target = (Folder() / "saved_pixmill.tif").string();
    // Each iteration saves to the same path, so later ones replace a file that is already there.
    for (auto _ : state)
        if (!image->SaveToFile(target.c_str()))
            state.SkipWithError("saving failed");
}
// gdal_translate also reads its (uncompressed, cached) source; the library saves from memory.
void Gdal_SaveFloatTiff(benchmark::State& state) {
    // The tile size and compression are those of the float file the library opens. Reading the raw
    // variant keeps DEFLATE decoding out of gdal_translate's time.
    GdalTranslate(state, {"gdal_translate", "-q", "-of", "GTiff", "-co", "TILED=YES", "-co", "BLOCKXSIZE=256", "-co",
                          "BLOCKYSIZE=256", "-co", "COMPRESS=DEFLATE", "-co", "INTERLEAVE=PIXEL", "-co",
                          "BIGTIFF=IF_SAFER", FloatTiff(false), (Folder() / "saved_gdal.tif").string()});
}

// Wall time is the measure throughout, because the gdal_translate work happens in a child process
// that this program's own CPU time does not include.
BENCHMARK(Pixmill_DecodeJpeg2000)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseRealTime();
BENCHMARK(Gdal_DecodeJpeg2000)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseRealTime();
BENCHMARK(Pixmill_DecodeFloatTiff)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5))->UseRealTime();
BENCHMARK(Gdal_DecodeFloatTiff)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5))->UseRealTime();
BENCHMARK(Pixmill_SaveFloatTiff)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseRealTime();
BENCHMARK(Gdal_SaveFloatTiff)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseRealTime();

} // namespace
