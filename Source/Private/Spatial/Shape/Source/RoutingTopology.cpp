/*
 * Turns the points of shape layers into a routing graph, held as a layer of vertices and a layer
 * of edges with pgRouting's column names. CreateRoutingTopology drives one TopologyAnalysisImpl:
 * BuildTopology counts how often each point is used, numbers the distinct points and cuts lines
 * into edges at points used often enough, and pruning then drops vertices at which no edge ends.
 * Points are matched by exact coordinates through hash maps kept as members, so a repeated build
 * extends the same graph and keeps its identifiers. Edges name their vertices by identifier, so
 * points are numbered before any edge is cut.
 */
#include <ZR/Spatial/Shape/RoutingTopology.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/ExportsSchema.h>
#include <Data/Interfaces/IAllowedValue.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/ISchema.h>
#include <ZR/Spatial/Shape/TableLoaders.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace ZR::Spatial::Shape::Routing::impl {

namespace {

using Point = Geometry::Point3<double>;
using ::Data::Structures::ValueType;

// The schema interface takes column types as plain 32-bit integers, so the enumeration values are
// converted once here.
constexpr auto Int64 = static_cast<std::int32_t>(ValueType::Int64);
constexpr auto Double = static_cast<std::int32_t>(ValueType::Double);
constexpr auto Json = static_cast<std::int32_t>(ValueType::JsonDocument);

// One row of the column tables below. It only points to its texts, which must outlive the call to
// CreateSchema; the string literals used here do.
struct ColumnDefinition {
    const char* Name;
    std::int32_t Type;
    std::int32_t Width;
    const char* Title;
    const char* Description;
};

// Adds the columns in the order of the table. An identifier text that cannot be parsed throws
// before any schema is made.
Core::Ptr<::Data::Interfaces::ISchema> CreateSchema(const char* uuidText, const char* title,
                                                    const std::vector<ColumnDefinition>& columns) {
    ::Data::Structures::_UUID uuid{};
    if (!Data_UuidFromString(uuidText, &uuid))
        throw std::runtime_error("Invalid schema identifier!");
    Core::Ptr<::Data::Interfaces::ISchema> schema;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSchema(&uuid, title, "Compatible with pgRouting", schema.GetAddressOf(), error);
    });
    for (const ColumnDefinition& column : columns) {
        Core::CallChecked([&](Core::IErrorCode** error) {
            return schema->AddColumn(column.Name, "", column.Title, column.Type, column.Width, 0, column.Description,
                                     "", error);
        });
    }
    return schema;
}

void SetDefault(::Data::Interfaces::ISchema& schema, const char* name, const ::Data::Variant& value) {
    Core::CallChecked([&](Core::IErrorCode** error) { return schema.SetDefaultValue(name, &value, error); });
}

// BuildTopology writes only the id column of this schema.
Core::Ptr<::Data::Interfaces::ISchema> CreateVerticesSchema() {
    Core::Ptr<::Data::Interfaces::ISchema> schema = CreateSchema(
        "420d9e5f-350a-4cc7-b804-0b521c2e1e0c", "Vertices topology schema",
        {{"id", Int64, 9, "Identifier", "Identifier of the vertex"},
         {"cnt", Int64, 9, "Reference Count",
          "Number of vertices in the edge_table that reference this vertex. See pgr_analyzeGraph."},
         {"chk", Int64, 9, "Check", "Indicator that the vertex might have a problem. See pgr_analyzeGraph."},
         {"ein", Int64, 9, "Edge In Reference",
          "Number of vertices in the edge_table that reference this vertex AS incoming. See pgr_analyzeOneWay."},
         {"eout", Int64, 9, "Edge Out Reference",
          "Number of vertices in the edge_table that reference this vertex AS outgoing. See pgr_analyzeOneWay."}});
    return schema;
}

// The allowed value is held as text, even for a column of integers such as pt_dir.
Core::Ptr<::Data::Interfaces::IAllowedValue> AllowedText(const char* value, const char* text) {
    const ::Data::Variant variant = ::Data::Variant::FromString(value);
    Core::Ptr<::Data::Interfaces::IAllowedValue> allowed;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateAllowedValue(&variant, 1, text, "", "", "", allowed.GetAddressOf(), error);
    });
    return allowed;
}

Core::Ptr<::Data::Interfaces::ISchema> CreateEdgesSchema() {
    Core::Ptr<::Data::Interfaces::ISchema> schema = CreateSchema(
        "bb0c1ed8-5b25-49f1-81e1-addddea0074d", "Edges topology schema",
        {{"id", Int64, 9, "Edge Identifier", "Identifier of the edge"},
         {"sub_id", Int64, 9, "Sub Identifier",
          "Position of the edge among the edges cut from one part of a line, from 1."},
         {"source", Int64, 9, "Source Vertex", "Identifier of the first end point vertex of the edge."},
         {"target", Int64, 9, "Target Vertex", "Identifier of the second end point vertex of the edge."},
         {"pt_dir", Int64, 1, "Point Direction", "Line point direction. 0 = Source -> Target, 1 = Target -> Source"},
         {"cost_mul", Double, 9, "Source -> Target Multiplier", "Source -> Target cost multiplier. Default is 1."},
         {"r_cost_mul", Double, 9, "Target -> Source Multiplier", "Target -> Source cost multiplier. Default is 1."},
         {"properties", Json, 0, "Properties", "Json object where properties are stored"}});
    // BuildTopology numbers sub_id from 1, so 0 stands only on edges that it did not number.
    SetDefault(*schema, "sub_id", ::Data::Variant(std::int64_t{0}));
    SetDefault(*schema, "pt_dir", ::Data::Variant(std::int64_t{0}));
    SetDefault(*schema, "cost_mul", ::Data::Variant(1.0));
    SetDefault(*schema, "r_cost_mul", ::Data::Variant(1.0));
    Core::Ptr<::Data::Interfaces::IJsonDocument> properties;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateJsonDocument1("{}", 2, true, properties.GetAddressOf(), error);
    });
    SetDefault(*schema, "properties", ::Data::Variant(properties));
    // Turns pt_dir into a closed choice of the two values added below. Its default of 0 is one of
    // them.
    Core::CallChecked([&](Core::IErrorCode** error) { return schema->SetAllowAnyValue("pt_dir", false, error); });
    for (const auto& [value, text] : {std::pair{"0", "Source -> Target"}, std::pair{"1", "Target -> Source"}}) {
        const Core::Ptr<::Data::Interfaces::IAllowedValue> allowed = AllowedText(value, text);
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return schema->AddAllowedValue("pt_dir", allowed.GetRaw(), error); });
    }
    return schema;
}

// Colour parts run from 0 to 1. The identifier name has to match the id column of the schemas, and
// the style record is changed in place.
void ConfigureLayer(ShapeLayerImpl& layer, const char* name, float red, float green, float blue, float pointSize) {
    layer.SetName(name);
    layer.SetReadOnly(true);
    layer.SetIdentifierName("id");
    Structures::_STYLE* style = layer.GetStyleRecord();
    style->SetColor(red, green, blue);
    style->Symbols[Structures::_STYLE::Point].Size = pointSize;
}

// Writes a value when the layer has the attribute.
void SetValue(ShapeLayerImpl& layer, ShapeObjectImpl* shape, const char* name, std::int64_t value) {
    // A layer whose schema lacks the attribute is passed over silently, so the edge is still
    // created without that value.
    Shape::impl::AttributeObject& attributes = layer.Information().Attributes;
    if (!attributes.Contains(name))
        return;
    shape->SetAttributeValue(attributes.At(name).GetRaw(), ::Data::Variant(value), true);
}

// Turns a null pointer into an exception that names the type, so callers can go on with a
// reference.
template <class T>
T& Checked(T* pointer) {
    if (pointer == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<T>());
    return *pointer;
}

} // namespace

// Works on the exact bits of the coordinates, so there is no tolerance: two line ends that differ
// in the last digit become two vertices. The height counts as well, so lines that cross at
// different heights are not joined.
std::size_t VertexPointHash::operator()(const Point& point) const noexcept {
    std::size_t hash = 1469598103934665603ull;
    for (double value : {point.x, point.y, point.z}) {
        // +0 and -0 are the same coordinate.
        const double normal = value == 0.0 ? 0.0 : value;
        // The bits are copied out because reading a double through an integer pointer is
        // undefined.
        std::uint64_t bits = 0;
        std::memcpy(&bits, &normal, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
        // Multiplication carries only upwards. Whole numbers such as 1.0 and 2.0 have zeros in all
        // their low bits, so without folding the high bits down the low bits of their hashes would
        // be alike and their buckets would collide.
        hash ^= hash >> 29;
    }
    return hash;
}

// The schema comes first, so the id column exists when ConfigureLayer names it as the identifier.
Core::Ptr<ShapeLayerImpl> CreateVerticesLayer() {
    Core::Ptr<ShapeLayerImpl> layer = Shape::impl::CreateShapeLayer(Api::Spatial::GeometryTypes::Point);
    ApplySchemaToLayer(*layer, CreateVerticesSchema().GetRaw());
    ConfigureLayer(*layer, "vertices", 192.0f / 255.0f, 80.0f / 255.0f, 77.0f / 255.0f, 5.0f);
    return layer;
}

Core::Ptr<ShapeLayerImpl> CreateEdgesLayer() {
    Core::Ptr<ShapeLayerImpl> layer = Shape::impl::CreateShapeLayer(Api::Spatial::GeometryTypes::LineString);
    ApplySchemaToLayer(*layer, CreateEdgesSchema().GetRaw());
    ConfigureLayer(*layer, "edges", 1.0f, 1.0f, 0.0f, 0.5f);
    Structures::_STYLE* style = layer->GetStyleRecord();
    // Lines are drawn with their direction and without their points, as the direction tells source
    // from target.
    style->Symbols[Structures::_STYLE::Outline].Size = 2.0f;
    style->Symbols[Structures::_STYLE::Point].Show = false;
    style->Symbols[Structures::_STYLE::LineDirection].Show = true;
    return layer;
}

TopologyAnalysisImpl::TopologyAnalysisImpl() : m_vertices(CreateVerticesLayer()), m_edges(CreateEdgesLayer()) {}

// Both sides are compared as interface pointers, since the address of an implementation object can
// differ from that of its interface part.
bool TopologyAnalysisImpl::IsOwnLayer(ZR::Interfaces::IShapeLayer* layer) const {
    return layer == static_cast<ZR::Interfaces::IShapeLayer*>(m_vertices.GetRaw()) ||
           layer == static_cast<ZR::Interfaces::IShapeLayer*>(m_edges.GetRaw());
}

// Works in passes over all inputs: reset old counts, count references, add vertices, cut edges.
// Counts must be complete before the first cut, because a point in the last layer can make a node
// in the first. May be called again: known points keep their identifiers, and edges already
// present are not added twice.
void TopologyAnalysisImpl::BuildTopology(const std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>>& layers,
                                         std::int32_t minimumReferences) {
    if (!m_vertices)
        m_vertices = CreateVerticesLayer();
    std::vector<ZR::Interfaces::IShapeLayer*> inputs;
    for (const auto& layer : layers) {
        ZR::Interfaces::IShapeLayer& checked = Checked(layer.GetRaw());
        // The results of this object are left out, since reading the layers while adding to them
        // would feed the graph into itself.
        if (!IsOwnLayer(&checked))
            inputs.push_back(&checked);
    }
    // Calls the visitor with the points of every part of every shape of the layer.
    auto forEachPart = [](ZR::Interfaces::IShapeLayer& layer, auto&& visit) {
        for (std::int32_t s = 0; s < layer.GetShapeObjectCount(); ++s) {
            ZR::Interfaces::IShapeObject& shape = Checked(layer.GetShapeObjectAt(s));
            const auto parts = static_cast<std::int32_t>(shape.CountParts());
            for (std::int32_t p = 0; p < parts; ++p) {
                const auto count = static_cast<std::size_t>(shape.CountPartPoints(p));
                const Point* points = shape.GetPartPointsConst(p);
                if (points != nullptr)
                    visit(points, count);
            }
        }
    };

    // Clears the counts an earlier call left on these points. This is a pass of its own because a
    // point shared by two layers would otherwise lose the references counted in the first when the
    // second is reached.
    for (ZR::Interfaces::IShapeLayer* layer : inputs) {
        forEachPart(*layer, [&](const Point* points, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                if (auto found = m_pointCounts.find(points[i]); found != m_pointCounts.end())
                    found->second.References = 0;
            }
        });
    }
    for (ZR::Interfaces::IShapeLayer* layer : inputs) {
        forEachPart(*layer, [&](const Point* points, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                // Each occurrence counts, including points in the middle of a line and both ends
                // of a closed one. A new point takes the next identifier and a place in
                // m_vertexOrder, which keeps the order of discovery that a hash map would lose.
                auto [entry, added] = m_pointCounts.try_emplace(points[i]);
                if (added) {
                    entry->second.VertexId = m_nextVertexId++;
                    m_vertexOrder.emplace_back(points[i], entry->second.VertexId);
                }
                ++entry->second.References;
            }
        });
    }

    Shape::impl::AttributeObject& vertexAttributes = m_vertices->Information().Attributes;
    m_vertices->BeginShapeInsertion();
    try {
        for (const auto& [point, vertexId] : m_vertexOrder) {
            // The point already has its shape from an earlier call.
            if (m_vertexShapes.find(point) != m_vertexShapes.end())
                continue;
            ShapeObjectImpl* shape = m_vertices->InsertShapeObject(std::span<const Point>(&point, 1));
            if (vertexAttributes.Contains("id"))
                shape->SetAttributeValue(vertexAttributes.At("id").GetRaw(), ::Data::Variant(vertexId), true);
            m_vertexShapes.emplace(point, shape);
        }
    } catch (...) {
        // Insertion is closed before the exception goes on, as it is for the edges below.
        m_vertices->EndShapeInsertion();
        throw;
    }
    m_vertices->EndShapeInsertion();

    if (!m_edges)
        m_edges = CreateEdgesLayer();
    m_edges->BeginShapeInsertion();
    try {
        for (ZR::Interfaces::IShapeLayer* layer : inputs) {
            // Layers of another base kind give no edges, but their points have been counted above
            // and can still turn a point of a line into a node.
            if (Api::Spatial::GeometryTypes::BaseKindOf(layer->GetGeometryType()) != 2)
                continue;
            forEachPart(*layer, [&](const Point* points, std::size_t count) {
                if (count < 2)
                    return;
                std::int64_t subId = 1;
                std::size_t start = 0;
                const auto endless = m_pointCounts.end();
                // Walks from node to node. With a minimum of 2 and points a, b, c, d referenced 1,
                // 1, 2 and 3 times, b is passed over, giving edge a-b-c with sub_id 1 and edge c-d
                // with sub_id 2.
                for (std::size_t p = 1; p < count; ++p) {
                    // A point that matches no vertex (a NaN coordinate) is never a node.
                    const auto node = m_pointCounts.find(points[p]);
                    if (node == endless || node->second.References < minimumReferences)
                        continue;
                    // The first point of a part starts an edge whatever its count; later starts
                    // are nodes by construction.
                    const auto origin = m_pointCounts.find(points[start]);
                    const Point& from = points[start];
                    const Point& to = points[p];
                    // This may leave an empty inner map when no edge follows, which
                    // RemoveUnreferencedVertices passes over without effect.
                    PointMap<EdgeRecord>& fromEdges = m_edgesByStart[from];
                    // At most one edge exists for each ordered pair of ends, and the first one
                    // found stays, even if the points between differ. The opposite direction is a
                    // pair of its own. A stretch that returns to its own start gives no edge.
                    if (origin != endless && !VertexPointEqual{}(from, to) && fromEdges.find(to) == fromEdges.end()) {
                        ShapeObjectImpl* edge =
                            m_edges->InsertShapeObject(std::span<const Point>(points + start, p - start + 1));
                        const std::int64_t edgeId = m_nextEdgeId++;
                        SetValue(*m_edges, edge, "id", edgeId);
                        SetValue(*m_edges, edge, "source", origin->second.VertexId);
                        SetValue(*m_edges, edge, "target", node->second.VertexId);
                        // Counted up only when an edge is made, so skipped stretches leave no gaps
                        // in the numbers.
                        SetValue(*m_edges, edge, "sub_id", subId++);
                        fromEdges.emplace(to, EdgeRecord{true, edgeId, edge});
                    }
                    // Moves on even when no edge was made, so the next edge never spans the
                    // skipped stretch.
                    start = p;
                }
            });
        }
    } catch (...) {
        m_edges->EndShapeInsertion();
        throw;
    }
    m_edges->EndShapeInsertion();
}

// Rebuilds the vertex layer from the ends of the created edges. Identifiers come from
// m_vertexOrder, so source and target of the edges stay valid. The dropped points remain in that
// list, and a later BuildTopology would insert them again, so pruning belongs after the last
// build.
void TopologyAnalysisImpl::RemoveUnreferencedVertices() {
    PointMap<std::int64_t> endPoints;
    for (const auto& [start, ends] : m_edgesByStart) {
        for (const auto& [end, record] : ends) {
            if (!record.Created)
                continue;
            ++endPoints[start];
            ++endPoints[end];
        }
    }
    Shape::impl::AttributeObject& attributes = m_vertices->Information().Attributes;
    m_vertices->RemoveAllShapeObjects();
    // These entries point to the shapes just removed and must not outlive them.
    m_vertexShapes.clear();
    m_vertices->BeginShapeInsertion();
    try {
        for (const auto& [point, vertexId] : m_vertexOrder) {
            if (endPoints.find(point) == endPoints.end())
                continue;
            // The vertex again, with its identifier.
            ShapeObjectImpl* shape = m_vertices->InsertShapeObject(std::span<const Point>(&point, 1));
            if (attributes.Contains("id"))
                shape->SetAttributeValue(attributes.At("id").GetRaw(), ::Data::Variant(vertexId), true);
            m_vertexShapes.emplace(point, shape);
        }
    } catch (...) {
        m_vertices->EndShapeInsertion();
        throw;
    }
    m_vertices->EndShapeInsertion();
}

// Without input layers both result layers come back empty and with no coordinate system set here.
RoutingTopology CreateRoutingTopology(const std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>>& layers,
                                      std::int32_t minimumReferences, bool prune) {
    auto analysis = Core::Ptr<TopologyAnalysisImpl>::Adopt(new TopologyAnalysisImpl());
    analysis->BuildTopology(layers, minimumReferences);
    if (prune)
        analysis->RemoveUnreferencedVertices();
    RoutingTopology result{analysis->GetVertices(), analysis->GetEdges()};
    if (!layers.empty()) {
        // The first layer alone decides the coordinate system, its target before its source.
        // Coordinates are compared as stored and never converted, so the input layers need to
        // share one system.
        ZR::Interfaces::IShapeLayer& first = Checked(layers.front().GetRaw());
        ZR::Interfaces::ICrs* crs = first.GetTargetCrs() != nullptr ? first.GetTargetCrs() : first.GetSourceCrs();
        result.Vertices->SetTargetCrs(crs);
        result.Edges->SetTargetCrs(crs);
    }
    return result;
}

} // namespace ZR::Spatial::Shape::Routing::impl
