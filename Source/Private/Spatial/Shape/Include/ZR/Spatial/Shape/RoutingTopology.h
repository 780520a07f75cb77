#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

// Routing topology: line layers cut at their nodes into edges that know the
// identifiers of their end vertices, in the form pgRouting's edge and vertex tables use.

namespace ZR::Spatial::Shape::Routing::impl {

using Shape::impl::ShapeLayerImpl;
using Shape::impl::ShapeObjectImpl;

// A point as a vertex key: equal only when x, y and z are exactly equal.
struct VertexPointHash {
    std::size_t operator()(const Geometry::Point3<double>& point) const noexcept;
};
struct VertexPointEqual {
    bool operator()(const Geometry::Point3<double>& a, const Geometry::Point3<double>& b) const noexcept {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
};
template <class T>
using PointMap = std::unordered_map<Geometry::Point3<double>, T, VertexPointHash, VertexPointEqual>;

class TopologyAnalysisImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    struct PointCount {
        std::int64_t VertexId = 0;
        std::int64_t References = 0;
    };
    struct EdgeRecord {
        bool Created = false;
        std::int64_t EdgeId = 0;
        ShapeObjectImpl* Edge = nullptr;
    };

    // Both layers with their schemas and settings.
    TopologyAnalysisImpl();

    // Counts the points of every layer and fills the vertices and edges layers; a
    // point is a node when it is referenced at least minimumReferences times.
    void BuildTopology(const std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>>& layers,
                       std::int32_t minimumReferences);
    // Keeps only the vertices that start or end an edge.
    void RemoveUnreferencedVertices();

    const Core::Ptr<ShapeLayerImpl>& GetVertices() const noexcept { return m_vertices; }
    const Core::Ptr<ShapeLayerImpl>& GetEdges() const noexcept { return m_edges; }

private:
    ~TopologyAnalysisImpl() override = default;
    bool IsOwnLayer(ZR::Interfaces::IShapeLayer* layer) const;

    Core::Ptr<ShapeLayerImpl> m_vertices;
    Core::Ptr<ShapeLayerImpl> m_edges;
    std::int64_t m_nextVertexId = 1;
    std::int64_t m_nextEdgeId = 1;
    PointMap<ShapeObjectImpl*> m_vertexShapes;
    PointMap<PointCount> m_pointCounts;
    // Points with their vertex identifiers, in the order they got them (a point with a
    // NaN coordinate matches nothing, so it has no entry in the maps).
    std::vector<std::pair<Geometry::Point3<double>, std::int64_t>> m_vertexOrder;
    PointMap<PointMap<EdgeRecord>> m_edgesByStart;
};

// The vertices layer (points) and the edges layer (line strings) of a topology.
Core::Ptr<ShapeLayerImpl> CreateVerticesLayer();
Core::Ptr<ShapeLayerImpl> CreateEdgesLayer();

struct RoutingTopology {
    Core::Ptr<ShapeLayerImpl> Vertices;
    Core::Ptr<ShapeLayerImpl> Edges;
};

// Builds (and optionally prunes) the topology of the layers; both layers take the
// effective CRS of the first layer as their target CRS.
RoutingTopology CreateRoutingTopology(const std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>>& layers,
                                      std::int32_t minimumReferences, bool prune);

} // namespace ZR::Spatial::Shape::Routing::impl
