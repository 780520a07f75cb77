#pragma once

// The vertex records of the 3-D viewer and its shared mesh: the sky cube (vertices 0-35),
// a flat quad (36-41) and the 17 x 17 terrain grid (from 42), with the grid's index list
// (relative to vertex 42) and the four section-plane vertices.

#include <array>
#include <cstdint>
#include <vector>

namespace Arb::Components::impl {

struct MeshVertex {
    float position[3];
    float normal[3];
    float texcoord[2];
};
static_assert(sizeof(MeshVertex) == 32);

struct VegetationVertex {
    float x, y, z;
    float index; // colour-ramp position, 0 to 1
};
static_assert(sizeof(VegetationVertex) == 16);

struct PositionVertex {
    float x, y, z;
};
static_assert(sizeof(PositionVertex) == 12);

constexpr int GridPoints = 17;
constexpr int GridFirstVertex = 42;
constexpr int SkyVertexCount = 36;
// The indices of four grid cells (two triangles each) of a strip, a part of a bounded draw.
constexpr int GridStripIndices = 4 * 6;

// 331 vertices for an area of half extents (halfWidth, halfDepth).
std::vector<MeshVertex> BuildSceneMesh(float halfWidth, float halfDepth);
// 1536 indices, six per grid cell.
std::vector<std::uint32_t> BuildGridIndices();
std::array<PositionVertex, 4> SectionPlaneVertices();

} // namespace Arb::Components::impl
