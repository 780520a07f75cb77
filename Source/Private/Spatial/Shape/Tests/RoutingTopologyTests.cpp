// Routing topology: vertices and edges of line layers against the worked cases and
// against pgRouting's pgr_createTopology on the same segments.
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/RoutingTopology.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace ZR::Spatial::Shape::Routing::impl;
using ZR::Spatial::Shape::impl::CreateShapeLayer;
using Point = Geometry::Point3<double>;

namespace {

using Line = std::vector<Point>;

// Adds the lines in one bulk insertion, in the order of the vector; the identifiers of vertices
// and edges checked below follow from that order.
Core::Ptr<ShapeLayerImpl> LineLayer(const std::vector<Line>& lines) {
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(2);
    layer->BeginShapeInsertion();
    for (const Line& line : lines)
        layer->InsertShapeObject(std::span<const Point>(line));
    layer->EndShapeInsertion();
    return layer;
}

std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>> List(std::initializer_list<Core::Ptr<ShapeLayerImpl>> layers) {
    std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>> list;
    for (const auto& layer : layers)
        list.emplace_back(layer);
    return list;
}

std::int64_t Value(ShapeObjectImpl* shape, const char* name) { return shape->GetAttributeValue(name).Value.ToInt64(); }

// id, source, target, sub_id and points of every edge.
struct Edge {
    // Source and Target are vertex identifiers. SubId counts the edges within one input line from
    // 1, while Id runs on from line to line: A cut into two edges has sub ids 1 and 2, and the
    // edge of B then starts at 1 again.
    std::int64_t Id, Source, Target, SubId;
    Line Points;
    bool operator==(const Edge& other) const {
        // Points are compared through tuples, coordinate by coordinate and without tolerance. A
        // NaN is unequal to itself, so an edge holding one would not even equal its own copy.
        auto key = [](const Edge& e) {
            std::vector<std::tuple<double, double, double>> points;
            for (const Point& p : e.Points)
                points.emplace_back(p.x, p.y, p.z);
            return std::tuple(e.Id, e.Source, e.Target, e.SubId, points);
        };
        return key(*this) == key(other);
    }
};

std::vector<Edge> Edges(ShapeLayerImpl& layer) {
    std::vector<Edge> edges;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        edges.push_back({Value(shape, "id"), Value(shape, "source"), Value(shape, "target"), Value(shape, "sub_id"),
                         shape->Parts.at(0).Points});
    }
    return edges;
}

// Vertex identifier and point, in layer order.
std::vector<std::pair<std::int64_t, Point>> Vertices(ShapeLayerImpl& layer) {
    std::vector<std::pair<std::int64_t, Point>> vertices;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        vertices.emplace_back(Value(shape, "id"), shape->Parts.at(0).Points.at(0));
    }
    return vertices;
}

// B starts at the middle point of A, so (1, 0) is referenced twice and the other three points
// once.
const Line A{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
const Line B{{1, 0, 0}, {1, 1, 0}};

} // namespace

TEST(RoutingTopology, LayersCarrySchemasAndSettings) {
    // Both layers exist with their names, attributes and styles as soon as the analysis is made,
    // before a topology is built.
    auto analysis = Core::Ptr<TopologyAnalysisImpl>::Adopt(new TopologyAnalysisImpl());
    ShapeLayerImpl& vertices = *analysis->GetVertices();
    ShapeLayerImpl& edges = *analysis->GetEdges();
    EXPECT_STREQ(vertices.GetName(), "vertices");
    EXPECT_STREQ(edges.GetName(), "edges");
    EXPECT_EQ(vertices.GetGeometryType(), 1);
    EXPECT_EQ(edges.GetGeometryType(), 2);
    EXPECT_TRUE(vertices.IsReadOnly());
    EXPECT_TRUE(edges.IsReadOnly());
    EXPECT_STREQ(vertices.GetIdentifierName(), "id");
    EXPECT_STREQ(edges.GetIdentifierName(), "id");
    std::vector<std::string> names;
    for (const auto& header : edges.Information().Attributes.GetHeaders())
        names.emplace_back(header->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"id", "sub_id", "source", "target", "pt_dir", "cost_mul", "r_cost_mul",
                                               "properties"}));
    EXPECT_EQ(vertices.GetAttributeCount(), 5);
    Core::Ptr<Data::Interfaces::ISchema> schema;
    ASSERT_TRUE(edges.GetAttributeSchema(schema.GetAddressOf(), nullptr));
    EXPECT_STREQ(schema->GetTitle(), "Edges topology schema");
    EXPECT_STREQ(schema->GetDescription(), "Compatible with pgRouting");
    EXPECT_FALSE(schema->GetAllowAnyValue("pt_dir", nullptr));
    const auto& style = *edges.GetStyleRecord();
    EXPECT_EQ(style.Symbols[ZR::Structures::_STYLE::Outline].Size, 2.0f);
    EXPECT_EQ(style.Symbols[ZR::Structures::_STYLE::Point].Size, 0.5f);
    EXPECT_FALSE(style.Symbols[ZR::Structures::_STYLE::Point].Show);
    EXPECT_TRUE(style.Symbols[ZR::Structures::_STYLE::LineDirection].Show);
    EXPECT_EQ(style.Symbols[ZR::Structures::_STYLE::Fill].Color.b, 0.0f);
    EXPECT_EQ(vertices.GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Point].Size, 5.0f);
    EXPECT_EQ(vertices.GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Point].Color.r, 192.0f / 255.0f);
}

// Vertices are numbered in the order in which points first appear: (0, 0), (1, 0), (2, 0), (1, 1)
// get 1 to 4. With a minimum of 2 an edge may start at the first point of a line, though it has
// one reference, but ends only at a point with enough of them; so A gives one edge, and neither
// its tail to (2, 0) nor B gives another.
TEST(RoutingTopology, MinimumReferenceCounts) {
    const auto layer = LineLayer({A, B});
    RoutingTopology two = CreateRoutingTopology(List({layer}), 2, false);
    EXPECT_EQ(Edges(*two.Edges), (std::vector<Edge>{{1, 1, 2, 1, {{0, 0, 0}, {1, 0, 0}}}}));
    const std::vector<std::pair<std::int64_t, Point>> vertices = Vertices(*two.Vertices);
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(vertices[3].first, 4);
    EXPECT_EQ(vertices[3].second.y, 1.0);

    // With a minimum of 1 each point of these lines is a node, so a line of n points is cut into n
    // - 1 edges.
    RoutingTopology one = CreateRoutingTopology(List({layer}), 1, false);
    EXPECT_EQ(Edges(*one.Edges), (std::vector<Edge>{{1, 1, 2, 1, {{0, 0, 0}, {1, 0, 0}}},
                                                    {2, 2, 3, 2, {{1, 0, 0}, {2, 0, 0}}},
                                                    {3, 2, 4, 1, {{1, 0, 0}, {1, 1, 0}}}}));
    // "pt_dir" and the multipliers keep the schema's defaults.
    ShapeObjectImpl* edge = one.Edges->GetShapeObjectAt(std::uint64_t{0});
    EXPECT_EQ(edge->GetAttributeValue("cost_mul").Value.ToDouble(), 1.0);
}

TEST(RoutingTopology, RepeatedAndReversedLines) {
    const Line reversed{{2, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    // A second copy of A repeats the same two edges and adds none. Run backwards, A gives edges of
    // the opposite direction, which count as new, hence 4.
    EXPECT_EQ(CreateRoutingTopology(List({LineLayer({A, A})}), 1, false).Edges->GetShapeObjectCount(), 2);
    EXPECT_EQ(CreateRoutingTopology(List({LineLayer({A, reversed})}), 1, false).Edges->GetShapeObjectCount(), 4);
    // Points that differ only in z are different vertices.
    const Line raised{{0, 0, 1}, {1, 0, 1}};
    EXPECT_EQ(CreateRoutingTopology(List({LineLayer({A, raised})}), 1, false).Vertices->GetShapeObjectCount(), 5);
}

TEST(RoutingTopology, NanPointsAreNeverNodes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The identifiers follow the points: (0, 0) is 1, (1, 0) is 2, the first NaN point takes 3 and
    // (2, 0) gets 4. The NaN point at the end leads to no further node, so no edge comes from it.
    const Line broken{{0, 0, 0}, {1, 0, 0}, {nan, 0, 0}, {2, 0, 0}, {nan, 1, 0}};
    RoutingTopology topology = CreateRoutingTopology(List({LineLayer({broken, broken})}), 1, true);
    // NaN points get vertex identifiers of their own but are never nodes: the second
    // edge runs from (1, 0) through one to (2, 0); the repeated line adds no edge.
    const std::vector<Edge> edges = Edges(*topology.Edges);
    ASSERT_EQ(edges.size(), 2u);
    // Points are counted, not compared, because the NaN in the second edge would make Edge's
    // comparison fail.
    EXPECT_EQ(std::tuple(edges[0].Id, edges[0].Source, edges[0].Target, edges[0].Points.size()),
              std::tuple(1, 1, 2, 2u));
    EXPECT_EQ(std::tuple(edges[1].Id, edges[1].Source, edges[1].Target, edges[1].Points.size()),
              std::tuple(2, 2, 4, 3u));
    EXPECT_EQ(topology.Vertices->GetShapeObjectCount(), 3);
}

TEST(RoutingTopology, PruneKeepsEdgeEnds) {
    const auto layer = LineLayer({A, B});
    // Pruning takes out vertices that are not the end of an edge: here 3 and 4 go, and the
    // remaining ones keep the numbers they had, so edges still refer to the right vertices.
    RoutingTopology pruned = CreateRoutingTopology(List({layer}), 2, true);
    const auto vertices = Vertices(*pruned.Vertices);
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_EQ(vertices[0].first, 1);
    EXPECT_EQ(vertices[1].first, 2);
    EXPECT_EQ(vertices[1].second.x, 1.0);
}

TEST(RoutingTopology, OwnLayersAndPointLayers) {
    auto analysis = Core::Ptr<TopologyAnalysisImpl>::Adopt(new TopologyAnalysisImpl());
    // A point layer's points count as references but make no edges.
    Core::Ptr<ShapeLayerImpl> points = CreateShapeLayer(1);
    points->BeginShapeInsertion();
    const Point shared{2, 0, 0};
    points->InsertShapeObject(std::span<const Point>(&shared, 1));
    points->EndShapeInsertion();
    // The analysis's own layers are in the list as well; the result must be that of the line and
    // the point layer. The point at (2, 0) gives that place its second reference, so with a
    // minimum of 2 the edge ends there and (1, 0) stays an inner point.
    auto list = List({LineLayer({A}), points, analysis->GetEdges(), analysis->GetVertices()});
    analysis->BuildTopology(list, 2);
    EXPECT_EQ(Edges(*analysis->GetEdges()), (std::vector<Edge>{{1, 1, 3, 1, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}}));
    EXPECT_EQ(analysis->GetVertices()->GetShapeObjectCount(), 3);
}

TEST(RoutingTopology, TargetCrsOfTheFirstLayer) {
    const auto layer = LineLayer({A});
    const auto crs = ZR::Spatial::Projection::CrsFromEpsg(3794);
    layer->SetSourceCrs(crs.GetRaw());
    // The source system of the first layer becomes the target system of both results.
    RoutingTopology topology = CreateRoutingTopology(List({layer}), 1, false);
    EXPECT_EQ(topology.Vertices->GetTargetCrs(), crs.GetRaw());
    EXPECT_EQ(topology.Edges->GetTargetCrs(), crs.GetRaw());
    // An empty pointer in the list is refused with an exception.
    EXPECT_THROW(CreateRoutingTopology({Core::Ptr<ZR::Interfaces::IShapeLayer>()}, 1, false), std::runtime_error);
}

TEST(RoutingTopology, SameAsPgRouting) {
    // Random walks on a small lattice share many points; no segment repeats in the same
    // direction and none has zero length, so every segment is one edge on both sides.
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> step(-1, 1);
    std::set<std::tuple<int, int, int, int>> used;
    std::vector<Line> lines;
    for (int l = 0; l < 25; ++l) {
        int x = static_cast<int>(random() % 8);
        int y = static_cast<int>(random() % 8);
        Line line{{double(x), double(y), 0}};
        for (int s = 0; s < 6; ++s) {
            // Steps are not held inside the 8 by 8 area of the starting points, so coordinates may
            // turn negative.
            const int nx = x + step(random);
            const int ny = y + step(random);
            // A refused step leaves x and y as they are, so the next one starts from the line's
            // last point and the line stays connected. The set holds directed segments: going back
            // along one is allowed.
            if ((nx == x && ny == y) || !used.emplace(x, y, nx, ny).second)
                continue;
            line.push_back({double(nx), double(ny), 0});
            x = nx;
            y = ny;
        }
        if (line.size() >= 2)
            lines.push_back(line);
    }
    ZrTesting::TempFolder folder;
    const std::string segments = folder / "segments.txt";
    {
        std::ofstream out(segments);
        // Segments are written in the order in which the topology meets them, since the comparison
        // includes the identifiers given by that order.
        for (const Line& line : lines)
            for (std::size_t i = 1; i < line.size(); ++i)
                out << line[i - 1].x << ' ' << line[i - 1].y << ' ' << line[i].x << ' ' << line[i].y << '\n';
    }
    const ZrTesting::CommandResult result = ZrTesting::RunCommand(
        {"/usr/bin/python3", ZrTesting::CaseFolder("Tables").string() + "/pgr_topology.py", segments});
    // Status 77 is the script's sign that the database is not there, which skips the test; another
    // status than 0 fails it.
    if (result.status == 77)
        GTEST_SKIP() << "PostgreSQL with pgRouting is not installed";
    ASSERT_EQ(result.status, 0);

    RoutingTopology topology = CreateRoutingTopology(List({LineLayer(lines)}), 1, false);
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> expectedEdges;
    std::vector<std::tuple<std::int64_t, double, double>> expectedVertices;
    std::istringstream lines_(result.output);
    std::string kind;
    // An E is followed by id, source and target; another word by a vertex id and its x and y.
    while (lines_ >> kind) {
        if (kind == "E") {
            std::int64_t id, source, target;
            lines_ >> id >> source >> target;
            expectedEdges.emplace_back(id, source, target);
        } else {
            std::int64_t id;
            double x, y;
            lines_ >> id >> x >> y;
            expectedVertices.emplace_back(id, x, y);
        }
    }
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> edges;
    for (const Edge& edge : Edges(*topology.Edges))
        edges.emplace_back(edge.Id, edge.Source, edge.Target);
    std::vector<std::tuple<std::int64_t, double, double>> vertices;
    for (const auto& [id, point] : Vertices(*topology.Vertices))
        vertices.emplace_back(id, point.x, point.y);
    // Two empty lists would be equal, so the walks must have produced a fair number of edges; 25
    // lines of at most 6 segments give up to 150.
    EXPECT_GT(edges.size(), 50u);
    EXPECT_EQ(edges, expectedEdges);
    EXPECT_EQ(vertices, expectedVertices);
}
