// The layer operations on real layers other tools made (the example files of Debian's
// r-cran-sf and r-cran-spdata), in degrees and reprojected to metres, judged by GEOS through
// shapely: every piece valid, the pieces of a result taken together, GEOS's areas.
#include "LayerTextFiles.h"
#include "OverlayTestSupport.h"

#include <ZrTesting/RealData.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

using namespace OverlayTest;
using namespace ZR::Spatial::Shape::Intersection;

namespace {

const std::string Data = std::string(ZR_OVERLAY_TEST_DATA) + "/";

std::string RunScript(const std::string& script, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/python3", Data + script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto result = ZrTesting::RunCommand(command);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

struct RealLayer {
    const char* file;
    const char* epsg; // empty: as stored
    bool degrees;
};

// The real layer as a layer file in the folder; returns its path.
std::string WriteRealLayer(const RealLayer& real, const std::filesystem::path& folder) {
    const std::string out = (folder / "layer.txt").string();
    std::vector<std::string> arguments{"write", ZrTesting::RealData(real.file).string(), out};
    if (*real.epsg != '\0')
        arguments.push_back(real.epsg);
    RunScript("real_layers.py", arguments);
    return out;
}

std::size_t CountVertices(ShapeLayerImpl& layer) {
    std::size_t vertices = 0;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        for (const Ring& ring : Rings(layer.GetShapeObject(i)))
            vertices += ring.size();
    return vertices;
}

double OutlineLength(ShapeLayerImpl& layer) {
    double length = 0.0;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        for (const Ring& ring : Rings(layer.GetShapeObject(i)))
            for (std::size_t k = 1; k < ring.size(); ++k)
                length += std::hypot(ring[k].x - ring[k - 1].x, ring[k].y - ring[k - 1].y);
    return length;
}

std::string Text(double value) {
    std::ostringstream text;
    text.precision(17);
    text << value;
    return text.str();
}

class RealLayerBuffers : public testing::TestWithParam<RealLayer> {};

std::string RealLayerName(const testing::TestParamInfo<RealLayer>& info) {
    std::string name = std::filesystem::path(info.param.file).stem().string() +
                       (info.param.degrees ? "Degrees" : "Metres") + info.param.epsg;
    std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
    return name;
}

} // namespace

// Round buffers from 1 m to 10 km, of the whole layer and shape by shape: their arcs have
// GEOS's default quality at every distance, so that the vertices stay near GEOS's count and
// the areas near GEOS's; the whole-layer result is valid as one multipolygon.
TEST_P(RealLayerBuffers, RoundBuffersHaveGeosQualityAtEveryDistance) {
    const RealLayer real = GetParam();
    ZrTesting::TempFolder folder;
    const std::string path = WriteRealLayer(real, folder.Path());
    auto layer = ReadLayer(path, "A", real.degrees);
    ASSERT_GT(layer->GetShapeObjectCount(), 20);
    const double metre = real.degrees ? 1.0 / 111000.0 : 1.0;
    for (const double metres : {1.0, 100.0, 1000.0, 10000.0}) {
        const double distance = metres * metre;
        const std::string text = Text(distance);
        SCOPED_TRACE(text);
        std::istringstream geos(RunScript("real_layers.py", {"buffer", path, text}));
        double unionArea = 0.0, shapesArea = 0.0;
        std::size_t unionVertices = 0, shapesVertices = 0;
        geos >> unionArea >> unionVertices >> shapesArea >> shapesVertices;
        ASSERT_GT(unionVertices, 0u);

        auto whole = BufferLayer(layer.GetRaw(), distance, 1, -1);
        Judge("buffer", *whole, folder.Path(), path, path, text);
        EXPECT_LT(CountVertices(*whole), 2 * unionVertices);

        // Shape by shape, the outlines of both lie within an arc's sagitta of the true one
        // (GEOS also drops concave vertices nearer than a hundredth of the distance).
        auto each = BufferShapes(layer.GetRaw(), distance, 1, -1);
        const double sagitta = distance * (1.0 - std::cos(std::numbers::pi / 32.0));
        EXPECT_NEAR(Area(*each), shapesArea, OutlineLength(*each) * (sagitta + distance / 100.0));
        EXPECT_LT(CountVertices(*each), 2 * shapesVertices);
        std::istringstream check(
            RunScript("random_layers.py", {"check", WriteResult(*each, folder.Path() / "each.txt")}));
        std::string word;
        int invalid = -1;
        check >> word >> invalid;
        EXPECT_EQ(invalid, 0) << check.rdbuf();
    }
}

// Shrinking buffers of neighbouring shapes shrink their union: the edges the shapes share
// lose nothing. (Not on NY8, whose rings cross themselves: GEOS's repair of them and the
// non-zero rule give different areas.)
class RealLayerShrinking : public RealLayerBuffers {};

TEST_P(RealLayerShrinking, ShrinkingBuffersShrinkTheUnion) {
    const RealLayer real = GetParam();
    ZrTesting::TempFolder folder;
    const std::string path = WriteRealLayer(real, folder.Path());
    auto layer = ReadLayer(path, "A", real.degrees);
    const double metre = real.degrees ? 1.0 / 111000.0 : 1.0;
    for (const double metres : {1.0, 200.0, 1000.0}) {
        const double distance = -metres * metre;
        const std::string text = Text(distance);
        SCOPED_TRACE(text);
        Judge("buffer", *BufferLayer(layer.GetRaw(), distance, 1, -1), folder.Path(), path, path, text);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RealLayerBuffers,
                         testing::Values(RealLayer{"sf/shape/nc.shp", "", true},
                                         RealLayer{"sf/shape/nc.shp", "5070", false},
                                         RealLayer{"spData/shapes/world.gpkg", "", true},
                                         RealLayer{"spData/shapes/NY8_utm18.shp", "", false},
                                         RealLayer{"spData/shapes/boston_tracts.shp", "5070", false}),
                         RealLayerName);
// Layers of neighbouring shapes: counties in degrees and in metres, countries, tracts.
const RealLayer NeighbourLayers[] = {{"sf/shape/nc.shp", "", true},
                                     {"sf/shape/nc.shp", "5070", false},
                                     {"spData/shapes/world.gpkg", "", true},
                                     {"sf/shape/olinda1.shp", "31985", false},
                                     {"spData/shapes/boston_tracts.shp", "5070", false}};
INSTANTIATE_TEST_SUITE_P(Files, RealLayerShrinking, testing::ValuesIn(NeighbourLayers), RealLayerName);

// A layer less each of its shapes shrunk by GEOS by 200 m: one polygon with a hole per shape
// (the holes go to their outer rings through an index). Judged as the families' are.
TEST_P(RealLayerShrinking, DifferenceWithAHolePerShape) {
    const RealLayer real = GetParam();
    ZrTesting::TempFolder folder;
    const std::string path = WriteRealLayer(real, folder.Path());
    const std::string shrunk = (folder.Path() / "shrunk.txt").string();
    RunScript("real_layers.py", {"buffered", path, shrunk, Text(real.degrees ? -200.0 / 111000.0 : -200.0)});
    auto layer = ReadLayer(path, "A", real.degrees);
    auto inner = ReadLayer(shrunk, "B", real.degrees);
    ASSERT_GT(inner->GetShapeObjectCount(), 10);
    auto difference = DifferenceLayers(layer.GetRaw(), inner.GetRaw());
    std::size_t holes = 0;
    for (std::int32_t i = 0; i < difference->GetShapeObjectCount(); ++i)
        for (const auto& polygon : ZR::Spatial::Shape::SplitPolygonParts(difference->GetShapeObject(i)))
            holes += polygon.holes.size();
    EXPECT_GE(holes, static_cast<std::size_t>(inner->GetShapeObjectCount()) / 2);
    Judge("difference", *difference, folder.Path(), path, shrunk);
}

// The layer's union, the union of it and a copy moved by a third of its shapes' size (whose
// outlines cross every shape's), the layer less that copy or a coarser copy (outlines
// simplified by GEOS, near the layer's everywhere) and their intersections: every
// piece valid and the pieces of each result valid taken together (no two sharing an edge
// or crossing), with GEOS's areas piece by piece.
class RealLayerOverlays : public RealLayerBuffers {};

TEST_P(RealLayerOverlays, PiecesTakenTogetherAgreeWithGeos) {
    const RealLayer real = GetParam();
    ZrTesting::TempFolder folder;
    const std::string path = WriteRealLayer(real, folder.Path());
    const std::string moved = (folder.Path() / "moved.txt").string();
    const std::string both = (folder.Path() / "both.txt").string();
    RunScript("real_layers.py", {"shifted", path, moved, both});
    auto layer = ReadLayer(path, "A", real.degrees);
    auto all = ReadLayer(both, "A", real.degrees);
    Judge("union", *UnionShapes(AllShapes(*layer)), folder.Path(), path, path);
    Judge("union", *UnionShapes(AllShapes(*all)), folder.Path(), both, both);
    // Against the moved copy, and against a coarser copy whose outlines lie near the layer's.
    const std::string coarser = (folder.Path() / "coarser.txt").string();
    RunScript("real_layers.py", {"coarser", path, coarser});
    for (const std::string& other : {moved, coarser}) {
        SCOPED_TRACE(other);
        auto otherLayer = ReadLayer(other, "B", real.degrees);
        Judge("difference", *DifferenceLayers(layer.GetRaw(), otherLayer.GetRaw()), folder.Path(), path, other);
        auto intersection = IntersectLayers(AllShapes(*layer), {otherLayer.GetRaw()});
        Judge("intersection", *intersection, folder.Path(), path, other, "0", [&](std::int32_t i) {
            auto* shape = dynamic_cast<ShapeObjectImpl*>(intersection->GetShapeObject(i));
            return Value(shape, "A_id") + " " + Value(shape, "B_id");
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RealLayerOverlays, testing::ValuesIn(NeighbourLayers), RealLayerName);
