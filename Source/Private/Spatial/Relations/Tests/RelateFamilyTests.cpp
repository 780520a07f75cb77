// The DE-9IM matrix on pairs drawn from the layer families of the overlay tests (parts
// touching at vertices, copies with moved starts and repeated vertices, slivers, coinciding
// and turned lattices), in metres and in degrees: each shape against its neighbours, lines
// along their outlines and through their vertices and edge midpoints, and points. The matrix
// is GEOS's (through shapely); where it is not, it is the one computed in exact rational
// arithmetic, and GEOS's is recorded as wrong there.
#include <ZR/Spatial/Relations/SpatialPredicates.h>
#include <ZR/Spatial/Relations/SpatialRelate.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace ZR::Spatial::Shape;

namespace {

struct RelateCase {
    const char* family;
    int seed;
    bool degrees;
    // Shapes of the layers paired with their neighbours, 0 for all.
    int shapes = 0;
};

std::string CaseName(const testing::TestParamInfo<RelateCase>& info) {
    return std::string(info.param.family) + std::to_string(info.param.seed) +
           (info.param.degrees ? "Degrees" : "Metres");
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string RunScript(const std::string& script, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/python3", (ZrTesting::CaseFolder("Predicates") / script).string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto run = ZrTesting::RunCommand(command);
    EXPECT_EQ(run.status, 0) << script << " failed";
    return run.output;
}

void PrintTo(const RelateCase& c, std::ostream* out) {
    *out << c.family << ' ' << c.seed << (c.degrees ? " degrees" : " metres");
}

class RelateFamilies : public testing::TestWithParam<RelateCase> {};

} // namespace

TEST_P(RelateFamilies, MatricesAreGeosOrExact) {
    const RelateCase& c = GetParam();
    ZrTesting::TempFolder folder;
    const auto pairsFile = (folder.Path() / "pairs.txt").string();
    std::vector<std::string> arguments{"pairs", c.family, std::to_string(c.seed), c.degrees ? "1" : "0", pairsFile};
    if (c.shapes > 0)
        arguments.push_back(std::to_string(c.shapes));
    RunScript("relate_families.py", arguments);
    std::vector<std::pair<std::string, std::string>> pairs;
    {
        std::ifstream in(pairsFile);
        for (std::string line; std::getline(in, line);) {
            const auto tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos) << line;
            pairs.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        }
    }
    ASSERT_GT(pairs.size(), 200u);
    const std::vector<std::string> geos = Lines(RunScript("relate_shapely.py", {pairsFile}));
    ASSERT_EQ(geos.size(), pairs.size());
    // RELATE_EXACT=1: every pair is checked against the exact matrix, not only those where
    // GEOS's differs from ours.
    const char* exactSetting = std::getenv("RELATE_EXACT");
    const bool everyPair = exactSetting != nullptr && std::string(exactSetting) == "1";
    std::vector<std::size_t> differing;
    std::vector<std::string> ours(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const FilterGeometry v = FilterGeometryFromText(nullptr, pairs[i].first);
        const FilterGeometry f = FilterGeometryFromText(nullptr, pairs[i].second);
        ASSERT_NE(v.Class, 0) << pairs[i].first;
        ASSERT_NE(f.Class, 0) << pairs[i].second;
        ours[i] = Relate(v.Class, v.Parts, f.Class, f.Parts).ToString();
        const std::string matrix = geos[i].substr(geos[i].find(' ') + 1);
        if (matrix != "-" && (matrix != ours[i] || everyPair))
            differing.push_back(i);
    }
    std::printf("%zu pairs, %zu matrices of GEOS differ from ours\n", pairs.size(), differing.size());
    if (differing.empty())
        return;
    const auto differingFile = (folder.Path() / "differing.txt").string();
    {
        std::ofstream out(differingFile);
        for (const std::size_t i : differing)
            out << pairs[i].first << '\t' << pairs[i].second << '\n';
    }
    const std::vector<std::string> exact = Lines(RunScript("relate_families.py", {"exact", differingFile}));
    ASSERT_EQ(exact.size(), differing.size());
    for (std::size_t k = 0; k < differing.size(); ++k) {
        const std::size_t i = differing[k];
        const std::string matrix = geos[i].substr(geos[i].find(' ') + 1);
        if (ours[i] != exact[k])
            ADD_FAILURE() << "ours " << ours[i] << ", exact " << exact[k] << ", GEOS " << matrix << ": "
                          << pairs[i].first << " / " << pairs[i].second;
        else if (ours[i] != matrix)
            std::printf("GEOS's matrix is wrong in exact arithmetic: %s / %s: GEOS %s, exact %s\n",
                        pairs[i].first.c_str(), pairs[i].second.c_str(), matrix.c_str(), exact[k].c_str());
    }
}

// One pair for each way rounding once took a piece to the wrong side; the matrices are the
// exact ones (relate_families.py exact), GEOS's but where said.
TEST(RelateExactly, PiecesNearARoundingTakeTheirExactSide) {
    const std::vector<std::array<std::string, 3>> cases{
        // A sliver 2.4e-6 m wide far from the origin beside a box: its turn, not its rounded
        // area (0 here), says which side of the edge they share its inside is on.
        {"POLYGON ((500023.06611995015 5100053.997674513, 500023.06611995015 5100078.013929798, 500023.06611755566 "
         "5100078.013929798, 500023.06611755566 5100053.997674513, 500023.06611995015 5100053.997674513))",
         "POLYGON ((500023.06611995015 5100053.997674513, 500033.06611995015 5100053.997674513, 500033.06611995015 "
         "5100078.013929798, 500023.06611995015 5100078.013929798, 500023.06611995015 5100053.997674513))",
         "FF2F11212"},
        // A box's edge cuts a triangle's corner within a rounding of it: the piece inside is shorter than a rounding.
        {"POLYGON ((499915.367024474 5100209.850564578, 499910.07746350364 5100222.966224864, 499906.1644138458 "
         "5100213.763614235, 499915.367024474 5100209.850564578))",
         "POLYGON ((499911.45397481613 5100200.64795395, 499919.2800741319 5100219.053175206, 499891.67224224715 "
         "5100230.79232418, 499883.84614293143 5100212.387102923, 499911.45397481613 5100200.64795395))",
         "212101212"},
        // A line starting a rounding inside a triangle: the crossing beside its start rounds onto it (GEOS says
        // FF2001102).
        {"POLYGON ((500101.2540663966 5100191.168212801, 500104.9405998544 5100184.777606359, 500107.8846569131 "
         "5100187.933147263, 500101.2540663966 5100191.168212801))",
         "LINESTRING (500106.4126283837 5100186.355376811, 500124.65786100266 5100155.0, 500085.0 5100194.657861003)",
         "1020F1102"},
        // A half point a rounding off the edge two shapes share: the midpoint of the edge rounds onto it.
        {"POLYGON ((500015.6521986315 5100036.810442513, 500017.6087234604 5100041.411747827, 500019.5652482893 "
         "5100046.0130531415, 500014.9639429752 5100047.96957797, 500010.3626376611 5100049.926102799, "
         "500008.4061128322 5100045.324797485, 500006.4495880032 5100040.723492171, 500011.0508933174 "
         "5100038.766967342, 500015.6521986315 5100036.810442513))",
         "POLYGON ((500019.5652482893 5100046.0130531415, 500014.275687319 5100059.128713427, 500010.3626376611 "
         "5100049.926102799, 500019.5652482893 5100046.0130531415))",
         "FF2F01212"},
        // A line through a cell's corner in exact decimals, a rounding off it in doubles: two crossings beside the
        // corner.
        {"MULTIPOLYGON (((500080.123 5100070.123, 500090.123 5100070.123, 500090.123 5100080.123, 500080.123 "
         "5100080.123, 500080.123 5100070.123)), ((500090.123 5100060.123, 500100.123 5100060.123, 500100.123 "
         "5100070.123, 500090.123 5100070.123, 500090.123 5100060.123)), ((500100.123 5100070.123, 500110.123 "
         "5100070.123, 500110.123 5100080.123, 500100.123 5100080.123, 500100.123 5100070.123)))",
         "LINESTRING (500090.123 5100075.123, 500095.0 5100055.0, 500105.0 5100065.0)", "1F2001102"},
    };
    for (const auto& [first, second, matrix] : cases) {
        const FilterGeometry v = FilterGeometryFromText(nullptr, first), f = FilterGeometryFromText(nullptr, second);
        EXPECT_EQ(Relate(v.Class, v.Parts, f.Class, f.Parts).ToString(), matrix) << first << " / " << second;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RelateFamilies,
                         testing::Values(RelateCase{"touch", 1, false, 40}, RelateCase{"touch", 1, true, 40},
                                         RelateCase{"tilted", 1, false, 40}, RelateCase{"tilted", 1, true, 40},
                                         RelateCase{"slivers", 3, false, 60}, RelateCase{"copies", 1, true, 40}),
                         CaseName);

// Every family on seeds 1 to 5 in metres and in degrees: a sweep run by hand
// (--gtest_also_run_disabled_tests), too long for every build. RELATE_SEEDS="S1-S2" sweeps
// other seeds.
std::vector<RelateCase> ManySeeds() {
    int first = 1, last = 5;
    if (const char* setting = std::getenv("RELATE_SEEDS")) {
        if (std::sscanf(setting, "%d-%d", &first, &last) != 2 || first < 1) {
            std::fprintf(stderr, "RELATE_SEEDS is not \"S1-S2\": %s\n", setting);
            std::exit(2);
        }
    }
    std::vector<RelateCase> cases;
    for (const char* family : {"touch", "copies", "slivers", "lattices", "tilted"})
        for (const bool degrees : {false, true})
            for (int seed = first; seed <= last; ++seed)
                cases.push_back({family, seed, degrees});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(DISABLED_ManySeeds, RelateFamilies, testing::ValuesIn(ManySeeds()), CaseName);
