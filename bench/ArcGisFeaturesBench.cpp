// Arborist's ArcGIS client: parsing one query page of 1,000 polygons (about 4 MB of ESRI
// JSON) into a shape layer, against "ogrinfo -ro -al -so" reading the same page.
#include "BenchSmoke.h"

#include <ZR/Spatial/Shape/Services/ShapeAccess/ArcGisFeatureService.h>

#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace ZR::Spatial::Shape::Services::ArcGis;
using ZR::Spatial::Shape::ShapeLayer;

// The page and the layer description are both built from this one list, so the fields given to the
// parser match those the page declares.
const char* FieldsJson = R"([{"name": "OBJECTID", "type": "esriFieldTypeOID", "alias": "OBJECTID"},
    {"name": "NAME", "type": "esriFieldTypeString", "alias": "NAME", "length": 50},
    {"name": "HEIGHT", "type": "esriFieldTypeDouble", "alias": "HEIGHT"},
    {"name": "WHEN", "type": "esriFieldTypeDate", "alias": "WHEN", "length": 8}])";

// 1,000 polygons of one ring of 120 points each, with three attributes.
const std::string& Page() {
    // Built on the first call and kept, so both benchmarks read the same bytes.
    static const std::string page = [] {
        std::string text = std::string(R"({"objectIdFieldName": "OBJECTID", "geometryType": "esriGeometryPolygon",)") +
                           R"("spatialReference": {"wkid": 3794}, "fields": )" + FieldsJson + R"(, "features": [)";
        // The longest text is a comma, two brackets and two 13-character numbers with a comma
        // between, 30 characters in all.
        char buffer[64];
        for (int f = 0; f < 1000; ++f) {
            text += f > 0 ? "," : "";
            // The .5 is literal text after a whole number: feature 31 gets OBJECTID 32 and HEIGHT
            // 6.5. WHEN moves on by one day in milliseconds and needs 64 bits.
            text += R"({"attributes": {"OBJECTID": )" + std::to_string(f + 1) + R"(, "NAME": "Tree )" +
                    std::to_string(f) + R"(", "HEIGHT": )" + std::to_string(5 + f % 30) + R"(.5, "WHEN": )" +
                    std::to_string(1600000000000LL + f * 86400000LL) + R"(}, "geometry": {"rings": [[)";
            // Rows of 40 polygons, 50 units apart: feature 41 starts at (500050, 100050). A side
            // is about 30.4 units, so neighbours stay apart.
            const double x0 = 500000.0 + (f % 40) * 50.0, y0 = 100000.0 + (f / 40) * 50.0;
            // The step at i = 120 wraps to k = 0 and repeats the first point, which closes the
            // ring.
            for (int i = 0; i <= 120; ++i) {
                const int k = i % 120;
                // k walks a square, 30 steps a side: right, up, left, down. In steps, k = 45 is
                // (30, 15) and k = 75 is (15, 30). The odd factor gives the coordinates long
                // decimals to parse.
                const double x = x0 + (k < 30 ? k : k < 60 ? 30 : k < 90 ? 90 - k : 0) * 1.0123456;
                const double y = y0 + (k < 30 ? 0 : k < 60 ? k - 30 : k < 90 ? 30 : 120 - k) * 1.0123456;
                std::snprintf(buffer, sizeof buffer, "%s[%.6f,%.6f]", i > 0 ? "," : "", x, y);
                text += buffer;
            }
            text += "]]}}";
        }
        return text + "]}";
    }();
    return page;
}

void BM_ParseFeaturesPage(benchmark::State& state) {
    const LayerDescription description = ParseLayerDescription(std::string(R"({"fields": )") + FieldsJson + "}");
    for (auto _ : state) {
        // A new layer for each iteration, so every parse starts from an empty one; creating it is
        // part of the measured time.
        ShapeLayer layer = CreateEmptyLayer("Trees", "esriGeometryPolygon", description.Fields, 3794, "OBJECTID");
        ParseFeatures("Trees", description.Fields, Page(),
                      dynamic_cast<ZR::Spatial::Shape::impl::ShapeLayerImpl&>(*layer.operator->()));
        benchmark::DoNotOptimize(layer);
    }
    state.counters["bytes"] = static_cast<double>(Page().size());
}
BENCHMARK(BM_ParseFeaturesPage)->Unit(benchmark::kMillisecond);

void BM_OgrinfoSummaryOfPage(benchmark::State& state) {
    const std::filesystem::path file = ZrTesting::BenchFolder("zr-arcgis-features") / "page.json";
    // The temporary stream is closed at the end of this statement, so the page is written out
    // before ogrinfo opens it.
    std::ofstream(file, std::ios::binary) << Page();
    // Each iteration is a whole ogrinfo process, its start included.
    for (auto _ : state)
        benchmark::DoNotOptimize(ZrTesting::RunOutput({"ogrinfo", "-ro", "-al", "-so", file.string()}));
}
BENCHMARK(BM_OgrinfoSummaryOfPage)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5));

} // namespace
