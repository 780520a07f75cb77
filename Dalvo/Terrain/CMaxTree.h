#pragma once

#include "GridTypes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// One node of the component tree: a connected set of pixels at one level with all
// higher pixels connected to it. The fields from zoneArea on belong to the
// attribute-zone filter.
struct CMaxTreeNode {
    std::int32_t nextSibling = -1;
    std::int32_t firstChild = -1;
    std::int32_t parent = -1;
    double level = -1.0;
    double area = 0;
    double ownArea = 0;
    double height = 0;
    double heightAbove = 0;
    double zoneArea = 0;
    double contrast = 0;
    double zoneClass = 0;
    double extraReturns = 0;
    double areaClass = 0;
};

// A pixel waiting in the flood: entry index x, row index y and its level.
struct CMaxTreePixel {
    std::int32_t x = 0;
    std::int32_t y = 0;
    double level = 0;
};

// True when a's level is lower than b's.
bool LevelLess(const CMaxTreePixel& a, const CMaxTreePixel& b);

// The max-tree of an integer level image under 8-connectivity, with the real
// heights of a second grid attached to its nodes. Node 0 is the root; a node's
// children run from firstChild along nextSibling, the latest attached first.
class CMaxTree {
public:
    // levels and heights have one shape; levels hold whole numbers whose range is
    // below 10 L (std::invalid_argument otherwise).
    CMaxTree(const DoubleGrid& levels, const DoubleGrid& heights, std::int32_t L);

    std::size_t NodeCount() const { return m_nodes.size(); }
    CMaxTreeNode& Node(std::int32_t index) { return m_nodes.at(static_cast<std::size_t>(index)); }
    const CMaxTreeNode& Node(std::int32_t index) const { return m_nodes.at(static_cast<std::size_t>(index)); }
    // The node of pixel (row i, entry j).
    std::int32_t NodeOfPixel(std::size_t i, std::size_t j) const {
        return static_cast<std::int32_t>(m_pixelNode.at(i).at(j));
    }
    // The children of a node in child-list order.
    std::vector<std::int32_t> Children(std::int32_t node) const;

    // Top-down from node: a non-root node of at most threshold pixels takes its
    // parent's (filtered) height.
    void AreaFilter(double threshold, std::int32_t node);
    // out(i, j) = height of the node of pixel (i, j).
    void Reconstruct(DoubleGrid& out) const;
    // height = h, heightAbove = 0 and areaClass = 1 for the node and its descendants.
    void Flatten(std::int32_t node, double h);

    // The attribute-zone filter.
    void CopyAreaToZoneArea();
    void SumSubtreeReturns();
    void FilterByAttributeZones(double contrastValue, double responseThreshold, double maxReflections,
                                const std::vector<double>& thresholds);
    void AssignZones(const std::vector<double>& thresholds);
    void ZoneContrast(std::int32_t a, double base, double rootClass);
    void PropagateFromParent(std::int32_t a);
    void PropagateWithinClass(std::int32_t a);
    void RemoveObjects(std::int32_t a, double contrastValue, double responseThreshold, double maxReflections);
    double HeightRatio(std::int32_t a) const;
    // out(i, j) = zoneClass of the node of pixel (i, j).
    void ReconstructZoneClass(DoubleGrid& out) const;

private:
    struct Frame {
        std::int32_t counter = 0;
        std::int32_t x = 0, y = 0;
        std::int32_t neighbourX = 0, neighbourY = 0;
        double level = 0;
    };

    void Flood();
    void FindMinimumPixel(std::int32_t& x, std::int32_t& y) const;
    double ProcessNeighbour(std::int32_t px, std::int32_t py, std::int32_t qx, std::int32_t qy);
    std::int32_t AddChildNode(std::int32_t parent, double level);
    std::int32_t InsertNodeBelow(double level);
    void ComputeAttributes(const DoubleGrid& heights);
    void AccumulateSubtree();
    void SubtractOwnHeight();
    // Nodes reachable from the root, parents before children, children in list order.
    std::vector<std::int32_t> PreOrder(std::int32_t from) const;

    void Push(const CMaxTreePixel& pixel);
    CMaxTreePixel Pop();

    DoubleGrid m_levels;
    DoubleGrid m_pixelNode;
    std::deque<CMaxTreeNode> m_nodes;
    std::vector<CMaxTreePixel> m_pending;
    std::vector<Frame> m_stack;
    std::vector<std::int32_t> m_current;
    std::int32_t m_next = 0;
    std::int32_t m_levelCount = 0;
};
