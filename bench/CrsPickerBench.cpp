// The CRS picker's filtering over the whole EPSG catalogue, and the catalogue's first load
// against projinfo listing the same systems.

#include "CrsPickerWindowImpl.h"

#include <ZR/Spatial/Projection/Exports.h>
#include <ZrTesting/RunCommand.h>

#include <benchmark/benchmark.h>

namespace {

// "" then "Slovene", as a user starting to type; the catalogue is loaded before.
void BM_FilterEntries(benchmark::State& state) {
    auto picker = Core::MakeObject<ZR::UI::Components::impl::CrsPickerWindowImpl>();
    picker->FilterEntries("");
    for (auto _ : state) {
        picker->FilterEntries("");
        picker->FilterEntries("Slovene");
        benchmark::DoNotOptimize(picker->GetCodes().data());
    }
    state.counters["codes"] = static_cast<double>(picker->GetCodes().size());
}
BENCHMARK(BM_FilterEntries)->Unit(benchmark::kMillisecond);

// A fresh registry's first load of the catalogue.
void BM_FirstLoad(benchmark::State& state) {
    for (auto _ : state) {
        Core::Ptr<ZR::Interfaces::IEpsg> epsg;
        ZRSpatialProjection_CreateDefaultEpsg(epsg.GetAddressOf());
        benchmark::DoNotOptimize(epsg->LoadCatalogue());
    }
}
BENCHMARK(BM_FirstLoad)->Unit(benchmark::kMillisecond);

// The reference: projinfo listing the EPSG systems.
void BM_ProjinfoListCrs(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ZrTesting::RunCommand({"projinfo", "--list-crs", "--authority", "EPSG"}).status);
}
BENCHMARK(BM_ProjinfoListCrs)->Unit(benchmark::kMillisecond);

} // namespace
