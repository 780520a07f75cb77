// A canopy-height product cut to an overlap area of 2 km² at 0.5 m (an L over a 1600 m
// square, 3200 x 3200 pixels): ClipProductToArea, as the growth-simulation work mode calls it
// for every preview and simulation, against gdalwarp -cutline area.geojson -crop_to_cutline
// -dstnodata nan on the same file (aim: within 1.5 times its time).
#include "BenchSmoke.h"

#include <Arb/Components/SimulationClipping.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/RunCommand.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using ZR::Spatial::Raster::impl::RasterLayer;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;

// Times the cut of one raster to an L-shaped polygon, in process and through the gdalwarp program.
// Product writes the raster and the matching area.geojson on first use, and both benchmarks call
// it before their timed loops. The polygon is held twice, here as WKT and there as GeoJSON, and
// the two must stay equal for the times to be comparable. The inner edges at 600.3 m fall inside a
// pixel (600.3 / 0.5 = 1200.6), so the cut does not follow the grid there.
constexpr const char* AreaWkt = "POLYGON((500000 100000,501600 100000,501600 100600.3,500600.3 100600.3,"
                                "500600.3 101600,500000 101600,500000 100000))";

std::filesystem::path Folder() { return ZrTesting::BenchFolder("zr-growth-clipping-bench"); }

// The product (GDAL writes it once) over a box 50 m wider than the area on every side.
std::string Product() {
    const std::filesystem::path path = Folder() / "chm.tif";
    // One check guards both files: while chm.tif exists, area.geojson is not written again either,
    // so a changed raster or polygon takes effect only once the old file is gone. The raster's
    // 3400 pixels a side are 1600 / 0.5 = 3200 for the area plus 100 for each 50 m margin.
    if (!std::filesystem::exists(path)) {
        ZrTesting::RunOutput(
            {"/usr/bin/python3", "-c",
             "import sys, numpy as np\nfrom osgeo import gdal, osr\n"
             "n = 3400\nd = gdal.GetDriverByName('GTiff').Create(sys.argv[1], n, n, 1, gdal.GDT_Float32)\n"
             "d.SetGeoTransform((499950, 0.5, 0, 101650, 0, -0.5))\n"
             "s = osr.SpatialReference(); s.ImportFromEPSG(3794); d.SetProjection(s.ExportToWkt())\n"
             "r, c = np.mgrid[0:n, 0:n]\n"
             "d.GetRasterBand(1).WriteArray((9 + 4 * np.sin(c / 4.6) * np.cos(r / 6.2)).astype(np.float32))\n"
             "d = None\n",
             path.string()});
        std::ofstream(Folder() / "area.geojson")
            << R"({"type": "FeatureCollection", "crs": {"type": "name", "properties": {"name": "EPSG:3794"}},)"
            << R"( "features": [{"type": "Feature", "properties": {}, "geometry": {"type": "Polygon", "coordinates": )"
            << R"([[[500000, 100000], [501600, 100000], [501600, 100600.3], [500600.3, 100600.3], )"
            << R"([500600.3, 101600], [500000, 101600], [500000, 100000]]]}}]})";
    }
    return path.string();
}

void BM_ClipProductToArea(benchmark::State& state) {
    auto product = Core::MakeObject<RasterLayer>();
    if (!product->LoadFromFile(Product()).Success) {
        state.SkipWithError("the product does not load");
        return;
    }
    auto structure = Core::MakeObject<ShapeLayerImpl>(3);
    structure->SetSourceCrs(product->GetSourceCrs());
    structure->SetTargetCrs(product->GetSourceCrs());
    ZR::Spatial::Shape::impl::ShapeObjectImpl* area = nullptr;
    {
        // The scope ends before the loop, so the insertion is closed when the area is first used
        // for clipping.
        const ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*structure);
        area = structure->InsertShapeObject(std::string_view(AreaWkt));
    }
    for (auto _ : state) {
        const auto clipped = Arb::Components::ClipProductToArea(*product, *structure, area);
        benchmark::DoNotOptimize(clipped.GetRaw());
    }
    state.counters["pixels"] = 3200.0 * 3200.0;
}

void BM_GdalWarpCutline(benchmark::State& state) {
    const std::string product = Product();
    const std::string output = (Folder() / "warped.tif").string();
    for (auto _ : state) {
        // gdalwarp writes into an output file that already exists instead of creating a new one,
        // so the last result has to go first. The removal is part of the measured time.
        std::filesystem::remove(output);
        ZrTesting::RunOutput({"/usr/bin/gdalwarp", "-q", "-cutline", (Folder() / "area.geojson").string(),
                              "-crop_to_cutline", "-dstnodata", "nan", product, output});
    }
}

} // namespace

BENCHMARK(BM_ClipProductToArea)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_GdalWarpCutline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ZrBench::Runs(3));
