// The power lines of the generated network (12 centres of 5,000-vertex rings, 1,500 lines)
// grouped by infrastructure centre (the centres triangulated in parallel, and on one
// thread), against shapely's STRtree and prepared covers over the same vertices (the
// peer's time is its grouping only, without reading its input). The triangulation of the
// centres is timed apart; the grouping is checked against shapely's covering centres once.
#include "BenchSmoke.h"

#include <Arb/Components/PowerlineGrouping.h>

#include <Data/Variant.h>
#include <ZR/Spatial/Shape/Intersection/LayerTriangulation.h>
#include <ZR/Spatial/Shape/Intersection/ParallelForEach.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/RunCommand.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Layer = ZR::Spatial::Shape::impl::ShapeLayerImpl;

// Cuts the text at each separator. Empty parts in the middle are kept, but a separator at the very
// end adds none, and empty text gives no parts: "3,,7" gives three parts, "3," only "3".
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// Lines and Expected run in parallel: Expected[i] belongs to the i-th shape of Lines, so both must
// be filled in the same order. File is kept so that BM_Shapely works on the very file the layers
// were read from.
struct Network {
    std::string File;
    Core::Ptr<Layer> Centers = Core::MakeObject<Layer>(3);
    Core::Ptr<Layer> Lines = Core::MakeObject<Layer>(2);
    std::vector<std::string> CenterNames;
    std::vector<std::set<std::string>> Expected; // the names of the centres covering each line's vertex
    std::set<std::int64_t> Endangered;
};

// Runs the script and reads its file at the first call, then gives every benchmark the same
// object. The benchmarks call it before their loops, which keeps this work out of the measured
// time. If anything in it throws, the static stays unset and the next call starts again.
const Network& Generated() {
    static const Network network = [] {
        Network n;
        n.File = (ZrTesting::BenchFolder("zr-powerline-grouping") / "network.txt").string();
        ZrTesting::RunOutput(
            {"/usr/bin/python3", std::string(ZR_BENCH_TESTING_DATA) + "/Planning/network_shapely.py", n.File});
        auto* centreName = n.Centers->AddHeaderObject("Name", 19);
        auto* lineName = n.Lines->AddHeaderObject("Name", 19);
        auto* id = n.Lines->AddHeaderObject("Id", 5);
        std::ifstream in(n.File);
        std::string row;
        // Centre indices are held back until the whole file is read, since a name can be looked up
        // only once its C row has reached CenterNames.
        std::vector<std::vector<int>> indices;
        while (std::getline(in, row)) {
            // The first field tells the kind of row. Rows of another kind than the four below are
            // passed over, and a blank row gives no fields at all.
            const auto fields = Split(row, '\t');
            if (fields.empty())
                continue;
            if (fields[0] == "C") {
                // The at() call comes before the plain indexing, so a row with too few columns
                // throws instead of being read past its end.
                n.Centers->AddShapeObjectFromWkt(fields.at(2))
                    ->SetAttributeValue(centreName, Data::Variant::FromString(fields[1]), false);
                n.CenterNames.push_back(fields[1]);
            } else if (fields[0] == "L") {
                auto* shape = n.Lines->AddShapeObjectFromWkt(fields.at(4));
                shape->SetAttributeValue(lineName, Data::Variant::FromString(fields[1]), false);
                shape->SetAttributeValue(id, Data::Variant(static_cast<std::int64_t>(std::stoll(fields[2]))), false);
            } else if (fields[0] == "E") {
                // A "-" means that no centre covers the line. The line still gets an empty entry,
                // which keeps the lines after it at their own index.
                std::vector<int> centres;
                if (fields.at(2) != "-")
                    for (const std::string& index : Split(fields[2], ','))
                        centres.push_back(std::stoi(index));
                indices.push_back(centres);
            } else if (fields[0] == "D") {
                for (const std::string& value : Split(fields.at(1), ','))
                    n.Endangered.insert(std::stoll(value));
            }
        }
        // From positions to names: with the centres A, B and C, the entry "0,2" becomes {A, C}. An
        // index past the last centre throws.
        for (const auto& centres : indices) {
            std::set<std::string> names;
            for (int centre : centres)
                names.insert(n.CenterNames.at(static_cast<std::size_t>(centre)));
            n.Expected.push_back(names);
        }
        return n;
    }();
    return network;
}

// Whether every line is where shapely puts it (in one of its covering centres, or nowhere).
bool SameAsShapely(const Network& network, const Arb::Components::PowerlineGrouping& grouping) {
    // Lines are matched by address, so the grouping has to hold the objects of network.Lines
    // themselves. emplace refuses an address it already has, so a line that is grouped twice fails
    // the check.
    std::map<const void*, std::string> centreOf;
    for (const auto& [centre, group] : grouping.PowerlinesByCenter)
        for (const auto& line : group)
            if (!centreOf.emplace(line.GetRaw(), centre).second)
                return false;
    // The loop below uses one index for both sequences, which needs them to be equally long.
    if (network.Expected.size() != static_cast<std::size_t>(network.Lines->GetShapeObjectCount()))
        return false;
    for (std::size_t i = 0; i < network.Expected.size(); ++i) {
        const auto found = centreOf.find(network.Lines->GetShapeObjectAt(i));
        // Fails if just one side leaves the line without a centre.
        if (network.Expected[i].empty() != (found == centreOf.end()))
            return false;
        // Where centres overlap, any covering one will do: for {A, B} a line grouped under B
        // passes and one under C fails.
        if (found != centreOf.end() && network.Expected[i].count(found->second) == 0)
            return false;
    }
    return true;
}

void BM_GroupPowerlinesByCenter(benchmark::State& state) {
    const Network& network = Generated();
    // Declared outside the loop so that the last result can be checked and counted untimed. Each
    // assignment also releases the result before it, which is part of the measured time.
    Arb::Components::PowerlineGrouping grouping;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            grouping = Arb::Components::GroupPowerlinesByCenter(*network.Centers, *network.Lines, network.Endangered));
    if (!SameAsShapely(network, grouping))
        state.SkipWithError("the grouping differs from shapely's");
    std::size_t grouped = 0;
    for (const auto& [centre, group] : grouping.PowerlinesByCenter)
        grouped += group.size();
    state.counters["grouped"] = static_cast<double>(grouped);
}

// The same with the triangulation on the calling thread alone.
void BM_GroupPowerlinesByCenterOneThread(benchmark::State& state) {
    const Network& network = Generated();
    // The setting outlives this function, so it is changed again after the loop; otherwise
    // BM_TriangulateCenters, registered next, would run under the limit of one thread.
    ZR::Spatial::Shape::Intersection::SetParallelism(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Arb::Components::GroupPowerlinesByCenter(*network.Centers, *network.Lines, network.Endangered));
    ZR::Spatial::Shape::Intersection::SetParallelism(0);
}

void BM_TriangulateCenters(benchmark::State& state) {
    const Network& network = Generated();
    std::int64_t triangles = 0;
    for (auto _ : state) {
        const auto triangulated = ZR::Spatial::Shape::Intersection::TriangulateLayer(network.Centers.GetRaw());
        // Starts over on each pass, so that the counter gives the triangles of one triangulation
        // and does not grow with the iterations. A null result counts as zero.
        triangles = 0;
        for (std::int32_t i = 0; triangulated && i < triangulated->GetShapeObjectCount(); ++i)
            triangles +=
                static_cast<std::int64_t>(triangulated->GetShapeObjectAt(static_cast<std::uint64_t>(i))->CountParts());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_Shapely(benchmark::State& state) {
    const Network& network = Generated();
    for (auto _ : state) {
        const std::string output = ZrTesting::RunOutput(
            {"/usr/bin/python3", std::string(ZR_BENCH_TESTING_DATA) + "/Planning/grouping_shapely.py", network.File});
        std::istringstream words(output);
        std::string word;
        // A measured time cannot be negative, so -1 still standing after the parse means that the
        // output held no "seconds".
        double seconds = -1.0, grouped = 0.0;
        // Each label is followed by its value, and the pairs may come in either order between
        // other words.
        while (words >> word) {
            if (word == "seconds")
                words >> seconds;
            else if (word == "grouped")
                words >> grouped;
        }
        if (seconds < 0.0) {
            state.SkipWithError("shapely gave no time");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["grouped"] = grouped;
    }
}

} // namespace

BENCHMARK(BM_GroupPowerlinesByCenter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupPowerlinesByCenterOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangulateCenters)->Unit(benchmark::kMillisecond);
// UseManualTime makes the benchmark report the seconds passed to SetIterationTime; the wall clock
// would also count starting Python and reading the file.
BENCHMARK(BM_Shapely)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(ZrBench::Runs(3));
