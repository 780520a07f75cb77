#pragma once

#include "Camera.h"
#include "VertexBuffer.h"

#include <Las/CBoundingBox.h>

#include <array>
#include <cstdint>
#include <vector>

// Point size of the draw pass and its level-of-detail factor, shared with the view.
extern float g_pointSize;
extern float g_lodFactor;

using FrustumPlaneSet = std::array<Plane, 6>;

// 0 outside, 1 partly inside, 2 inside.
int FrustumTestBox(const FrustumPlaneSet& planes, const CBoundingBox& box);

// Score of a point seen along a ray (smaller is nearer the ray); false when the point
// lies more than a quarter degree off it.
bool PickScore(const CRay& ray, const float* point, float& score);

class CQuadtreeNode {
public:
    static constexpr std::uint32_t Capacity = 10000;

    CQuadtreeNode() = default;
    CQuadtreeNode(const CQuadtreeNode&) = delete;
    CQuadtreeNode& operator=(const CQuadtreeNode&) = delete;
    ~CQuadtreeNode();

    CQuadtreeNode* parent = nullptr;
    // North-east, north-west, south-west, south-east.
    std::array<CQuadtreeNode*, 4> children{};
    CBoundingBox box;
    std::int32_t state = 2;
    std::uint32_t pointCount = 0;
    // Sample indices of a leaf; empty for internal nodes and leaves without points.
    std::vector<std::int32_t> indices;
    CVertexBuffer* buffer = nullptr;

    bool IsLeaf() const { return children[0] == nullptr; }
    // Sample index of the point best seen along the ray, or -1.
    std::int32_t PickPoint(const CRay& ray, float& score, float* point) const;
};

class CPointQuadtree {
public:
    // Splitting stops at this depth or below this side; such a leaf grows past Capacity.
    static constexpr int MaxDepth = 20;
    static constexpr float MinSide = 0.001f;
    static constexpr std::uint32_t MaxCells = 65536;

    explicit CPointQuadtree(const CBoundingBox& box);
    CPointQuadtree(const CPointQuadtree&) = delete;
    CPointQuadtree& operator=(const CPointQuadtree&) = delete;
    ~CPointQuadtree();

    CQuadtreeNode* cells = nullptr;
    CBoundingBox box;
    std::uint32_t cellCount = 0;

    // samples: four floats per sample (x, y, z, class).
    void Insert(const float* samples, std::int32_t k);
    // Centres, shuffled leaves and their buffers (needs a context); the shuffle is seeded
    // with the time or with the given seed.
    void BuildBuffers();
    void BuildBuffers(std::uint32_t seed);
    void SetPositions(const float* samples);
    void SetColours(const std::uint8_t* colours);
    void MapImageColours(const std::uint8_t* pixels, float x0, float y0, float W, float psx, float psy, float H);

    void UpdateVisibility(const FrustumPlaneSet* planes, const float* eye, std::uint32_t& points, std::uint32_t& leaves,
                          double& distanceSum);
    void Draw(std::uint32_t& drawn, bool showBoxes, const float* eye);
    // The share of a leaf's points drawn at this distance from the eye.
    static float LeafFraction(float distance);

    void NextLeafAlongRay(const CRay& ray, CQuadtreeNode*& best, float d0);
    // Sample indices of the points within wA of plane A and wB of plane B (caller
    // deletes[] out); 0 leaves out unset.
    std::uint32_t SelectSlab(const Plane& A, float wA, const Plane& B, float wB, std::int32_t*& out);
    void SetPointClass(float x, float y, float z, std::int32_t k, float c);

    // Every leaf, depth first in cell and quadrant order.
    template <class F>
    void ForEachLeaf(F&& f) {
        for (std::uint32_t i = 0; i < cellCount; ++i)
            VisitLeaves(&cells[i], f);
    }

private:
    template <class F>
    static void VisitLeaves(CQuadtreeNode* node, F& f) {
        if (node->IsLeaf()) {
            f(*node);
            return;
        }
        for (CQuadtreeNode* child : node->children)
            VisitLeaves(child, f);
    }
    void InsertFrom(CQuadtreeNode* node, const float* samples, std::int32_t k);

    bool m_alongY = false;
    float m_cellSize = 0;
};
