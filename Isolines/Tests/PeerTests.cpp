// Contours against gdal's contour generator and skimage's find_contours; co-occurrence
// matrices and features against skimage's graycomatrix and graycoprops.
#include <Algorithms/Exports.h>
#include <Core/Ptr.h>
#include <Pixmill/Exports.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

using Vertex = std::pair<long long, long long>;
using Ring = std::vector<Vertex>;

// Runs the peer script with the given arguments and parses what it prints as JSON. A failed run or
// unparsable output is recorded with EXPECT only, because the function returns a value, so the
// caller still gets a document and may fail again on a missing member.
rapidjson::Document Peer(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/python3", ISOLINES_PEER_SCRIPT};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto result = ZrTesting::RunCommand(command);
    EXPECT_EQ(result.status, 0);
    rapidjson::Document document;
    document.Parse(result.output.c_str());
    EXPECT_FALSE(document.HasParseError());
    return document;
}

// Vertices on the half-pixel grid, without the closing point and without collinear vertices.
Ring Simplify(std::vector<std::array<double, 2>> points) {
    // Doubling turns coordinates in steps of a half into integers, and rounding absorbs small
    // floating-point differences between the programs. After that, vertices can be compared
    // exactly.
    Ring ring;
    for (const auto& p : points)
        ring.emplace_back(std::llround(p[0] * 2), std::llround(p[1] * 2));
    // A ring that repeats its first point and one that does not must end up the same.
    if (ring.size() > 1 && ring.front() == ring.back())
        ring.pop_back();
    // Each erase shifts the elements and gives a vertex new neighbours, so the scan restarts from
    // the beginning. It stops at two vertices, where the previous and the next neighbour would be
    // the same one.
    bool changed = true;
    while (changed && ring.size() > 2) {
        changed = false;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const auto& a = ring[(i + ring.size() - 1) % ring.size()];
            const auto& b = ring[i];
            const auto& c = ring[(i + 1) % ring.size()];
            // Twice the signed area of the triangle a, b, c; zero means that b lies on the line
            // through its neighbours. For (0, 0), (1, 0), (2, 0) it is 1 * 0 - 0 * 2 = 0 and b
            // goes; for (0, 0), (1, 0), (2, 1) it is 1 * 1 - 0 * 2 = 1 and b stays.
            long long cross = (b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first);
            if (cross == 0) {
                ring.erase(ring.begin() + static_cast<long>(i));
                changed = true;
                break;
            }
        }
    }
    // Programs may start a ring at a different vertex or run round it the other way. Sorting
    // removes both differences, so rings are compared by their set of corners, not by the order
    // along the path.
    std::sort(ring.begin(), ring.end());
    return ring;
}

// Takes an array of rings, each an array of [x, y] points. The multiset makes the order of the
// rings irrelevant but still counts two equal rings as two.
std::multiset<Ring> RingsOf(const rapidjson::Value& rings) {
    std::multiset<Ring> result;
    for (const auto& ring : rings.GetArray()) {
        std::vector<std::array<double, 2>> points;
        for (const auto& point : ring.GetArray())
            points.push_back({point[0].GetDouble(), point[1].GetDouble()});
        result.insert(Simplify(points));
    }
    return result;
}

// A random 0/1 mask with a zero border; unless corners are kept, no pixels touch only at a corner.
std::vector<std::uint8_t> RandomMask(int width, int height, unsigned seed, bool keepCorners = false) {
    // The output of mt19937 is fixed by the C++ standard, so a seed gives the same mask on every
    // platform.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(width * height), 0);
    auto at = [&](int x, int y) -> std::uint8_t& { return mask[static_cast<std::size_t>(y * width + x)]; };
    // Leaving out the outermost rows and columns keeps the border zero, so no contour runs into
    // the edge of the image. Two of the five remainders set a pixel, which fills about 40 percent.
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x)
            at(x, y) = random() % 5 < 2 ? 1 : 0;
    // Filling a pixel can create a new corner contact beside it, so the sweeps repeat until one
    // changes nothing. Pixels are only set here, not cleared, so the loop has to end.
    for (bool changed = !keepCorners; changed;) {
        changed = false;
        for (int y = 0; y + 1 < height; ++y)
            for (int x = 0; x + 1 < width; ++x) {
                // True for the 2 x 2 blocks 1 0 / 0 1 and 0 1 / 1 0. The first becomes 1 1 / 0 1
                // by setting the upper right pixel, the second 1 1 / 1 0 by setting the upper left
                // one.
                bool diagonal =
                    at(x, y) == at(x + 1, y + 1) && at(x + 1, y) == at(x, y + 1) && at(x, y) != at(x + 1, y);
                if (diagonal) {
                    // Join the two band pixels through an inner pixel of the pair.
                    if (at(x, y) == 0 && x > 0 && y > 0)
                        at(x, y) = 1;
                    else if (x + 1 < width - 1 && y > 0 && at(x + 1, y) == 0)
                        at(x + 1, y) = 1;
                    else
                        at(x, y + 1) = 1;
                    changed = true;
                }
            }
    }
    return mask;
}

// Our rings of the band [1, 1] of a mask image saved as GeoTIFF, and the image's path.
std::multiset<Ring> OurRings(const std::vector<std::uint8_t>& mask, int width, int height, const std::string& path) {
    Core::Ptr<Pixmill::ITiffImage> image;
    EXPECT_TRUE(CreateTiffImage(width, height, 1, image.GetAddressOf()));
    // The mask is copied as one block, which needs one byte per pixel and rows that follow each
    // other without padding.
    std::copy(mask.begin(), mask.end(), image->GetData(0, 0));
    Core::Ptr<Pixmill::ITransform> transform;
    // Pixels are 2 units wide with y falling from 300, so edge midpoints lie on whole world units.
    // The midpoint (1.5, 1) becomes (103, 298), and (206, 596) once doubled in Simplify.
    EXPECT_TRUE(CreateTransformFromParams(2, -2, 100, 300, 0, 0, transform.GetAddressOf()));
    image->SetTransform(transform.GetRaw());
    EXPECT_TRUE(image->SaveToFile(path.c_str()));

    // The contours are computed from the file just written, not from the image in memory, so both
    // sides start from the same pixels and georeference.
    Core::Ptr<Pixmill::ITiffImage> saved;
    EXPECT_TRUE(OpenTiffImage(path.c_str(), saved.GetAddressOf()));
    Core::Ptr<Algorithms::IIsolines> isolines;
    EXPECT_TRUE(CreateObjectIsolines(isolines.GetAddressOf()));
    EXPECT_TRUE(isolines->Compute(saved.GetRaw(), 1, 1, nullptr));
    auto* result = isolines->GetResult();
    std::multiset<Ring> ours;
    for (std::uint64_t i = 0; i < result->GetPathCount(); ++i) {
        std::vector<double> xyz(3 * result->GetPathPointCount(i));
        EXPECT_TRUE(result->CopyPoints(i, 1, xyz.data()));
        std::vector<std::array<double, 2>> points;
        // The values come as x, y, z triples; z is left out because the peers' rings have two
        // coordinates.
        for (std::size_t k = 0; k < xyz.size(); k += 3)
            points.push_back({xyz[k], xyz[k + 1]});
        ours.insert(Simplify(points));
    }
    return ours;
}

TEST(ContourPeers, RingsOfGdalAndSkimage) {
    ZrTesting::TempFolder folder;
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const int width = 40, height = 30;
        // Without corner contacts the mask has no saddle cells, so the rings do not depend on how
        // a program decides to connect a saddle.
        auto mask = RandomMask(width, height, seed);
        std::string path = folder / ("mask" + std::to_string(seed) + ".tif");
        // OurRings also writes the file, so it has to run before the peer script opens it.
        auto ours = OurRings(mask, width, height, path);
        auto peers = Peer({"contours", path});
        auto gdal = RingsOf(peers["gdal"]);
        auto skimage = RingsOf(peers["skimage"]);
        // Guards against a comparison of empty sets, which would pass without testing anything.
        // The counts are compared before the rings because a failed count prints both numbers,
        // while the set comparison only reports false.
        EXPECT_GT(ours.size(), 3u);
        EXPECT_EQ(ours.size(), gdal.size());
        EXPECT_EQ(ours.size(), skimage.size());
        EXPECT_TRUE(ours == gdal);
        EXPECT_TRUE(ours == skimage);
    }
}

// Band pixels touching only at a corner are separate regions, as skimage's find_contours
// with fully_connected="low" has them; every saddle-only ring (a pixel whose four diagonal
// neighbours are in the band) is traced too.
TEST(ContourPeers, SaddlesAsSkimageWithLowValuesConnected) {
    ZrTesting::TempFolder folder;
    for (unsigned seed : {4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        const int width = 60, height = 50;
        // Corner contacts are kept this time, so the mask is full of saddles.
        auto mask = RandomMask(width, height, seed, true);
        std::string path = folder / ("saddles" + std::to_string(seed) + ".tif");
        auto ours = OurRings(mask, width, height, path);
        // Only the skimage rings are compared here. The temporary document lives until the end of
        // the statement, long enough for RingsOf to read from it.
        auto skimage = RingsOf(Peer({"contours", path})["skimage"]);
        EXPECT_GT(ours.size(), 20u);
        EXPECT_EQ(ours.size(), skimage.size());
        EXPECT_TRUE(ours == skimage);
    }
}

TEST(CooccurrencePeers, MatricesAndFeaturesOfSkimage) {
    // The test image comes from the peer along with its results, so both sides work on identical
    // pixels.
    auto peer = Peer({"glcm", "7"});
    Core::Ptr<Algorithms::IMatrix> image;
    ASSERT_TRUE(CreateMatrix(image.GetAddressOf()));
    image->Resize(32, 32);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c)
            image->GetData()[r * 32 + c] = peer["image"][r][c].GetDouble();
    Core::Ptr<Algorithms::IQuantizer> quantizer;
    ASSERT_TRUE(CreateQuantizer(quantizer.GetAddressOf()));
    // Eight levels, to match the 8 x 8 count matrices of the peer.
    quantizer->SetUniformLimits(0, 8, 8);
    Core::Ptr<Algorithms::ICooccurrenceAnalysis> analysis;
    ASSERT_TRUE(CreateCooccurrenceAnalysis(analysis.GetAddressOf()));
    analysis->SetQuantizer(quantizer.GetRaw());
    analysis->SetImage(image.GetRaw());
    const int angles[4] = {0, 45, 90, 135};
    // The number of pairs by which the analyser divides its counts, per angle. Along rows and
    // columns it is 32 * 31 = 992. For the diagonals it is about 1000.67, not the 31 * 31 = 961
    // diagonal neighbours, so the test has to use the same expression to get whole counts back.
    const double pairs[4] = {32.0 * 31, 32 * (32 - 1 / std::sqrt(2.0)) - 1 / std::sqrt(2.0), 32.0 * 31,
                             32 * (32 - 1 / std::sqrt(2.0)) - 1 / std::sqrt(2.0)};
    for (int a = 0; a < 4; ++a) {
        SCOPED_TRACE(angles[a]);
        // The last row and column belong to the window, so 0 to 31 is the whole image.
        ASSERT_TRUE(analysis->ComputeForWindow(angles[a], 0, 0, 31, 31));
        // Fetched again for each angle, and last read before the matrix is replaced below.
        double* p = analysis->GetCooccurrenceMatrix()->GetData();
        const auto& counts = peer["counts"][a];
        double total = 0;
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) {
                // Multiplying by the divisor turns the analyser's shares back into counts; the
                // tolerance covers only rounding.
                EXPECT_NEAR(p[i * 8 + j] * pairs[a], counts[i][j].GetDouble(), 1e-9);
                total += counts[i][j].GetDouble();
            }
        // The features of skimage's normalised matrix.
        Core::Ptr<Algorithms::IMatrix> normed;
        ASSERT_TRUE(CreateMatrix(normed.GetAddressOf()));
        normed->Resize(8, 8);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
                normed->GetData()[i * 8 + j] = counts[i][j].GetDouble() / total;
        // The analyser's own matrix is replaced by one that sums to 1. The features are then
        // computed from the same numbers as the peer's, whatever divisor the analyser uses for its
        // own matrix.
        ASSERT_TRUE(analysis->SetCooccurrenceMatrix(normed.GetRaw()));
        const auto& props = peer["props"];
        EXPECT_NEAR(analysis->GetContrast(), props["contrast"][a].GetDouble(), 1e-12);
        EXPECT_NEAR(analysis->GetDissimilarity(), props["dissimilarity"][a].GetDouble(), 1e-12);
        EXPECT_NEAR(analysis->GetHomogeneity(), props["homogeneity"][a].GetDouble(), 1e-12);
        EXPECT_NEAR(analysis->GetAngularSecondMoment(), props["ASM"][a].GetDouble(), 1e-12);
        EXPECT_NEAR(analysis->GetCorrelation(), props["correlation"][a].GetDouble(), 1e-12);
        // The remaining features are compared with the values the peer lists under numpy instead
        // of props.
        const auto& numpy = peer["numpy"][a];
        EXPECT_NEAR(analysis->GetEntropy(), numpy["entropy"].GetDouble(), 1e-12);
        EXPECT_NEAR(analysis->GetSumAverage(), numpy["sumAverage"].GetDouble(), 1e-12);
        EXPECT_NEAR(analysis->GetDifferenceAverage(), numpy["differenceAverage"].GetDouble(), 1e-12);
        EXPECT_NEAR(analysis->GetSumEntropy(), numpy["sumEntropy"].GetDouble(), 1e-12);
        EXPECT_NEAR(analysis->GetDifferenceEntropy(), numpy["differenceEntropy"].GetDouble(), 1e-12);
    }
}

} // namespace
