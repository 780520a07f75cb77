/*
 * Builds the vertices and indices of the fixed scene geometry in CPU memory. One vertex list holds
 * a cube, then a flat quad, then a square grid, so a caller picks a shape by its first vertex. The
 * grid indices count from the grid's own first point, not from the start of the list.
 */
#include <Arb/Components/Viewer3D/SceneMesh.h>

namespace Arb::Components::impl {

namespace {

struct Face {
    float normal[3];
    float positions[6][3];
};

constexpr Face CubeFaces[6] = {
    {{0, 0, -1}, {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}}},
    {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}}},
    {{-1, 0, 0}, {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}}},
    {{1, 0, 0}, {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}}},
    {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}}},
    {{0, 1, 0}, {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
};

} // namespace

std::vector<MeshVertex> BuildSceneMesh(float halfWidth, float halfDepth) {
    std::vector<MeshVertex> vertices;
    vertices.reserve(GridFirstVertex + GridPoints * GridPoints);
    for (const Face& face : CubeFaces)
        for (const auto& p : face.positions)
            vertices.push_back({{p[0], p[1], p[2]}, {face.normal[0], face.normal[1], face.normal[2]}, {0, 1}});
    const MeshVertex quad[6] = {{{-1, 0, 1}, {0, 1, 0}, {0, 1}},  {{1, 0, 1}, {0, 1, 0}, {1, 1}},
                                {{-1, 0, -1}, {0, 1, 0}, {0, 0}}, {{-1, 0, -1}, {0, 1, 0}, {0, 0}},
                                {{1, 0, 1}, {0, 1, 0}, {1, 1}},   {{1, 0, -1}, {0, 1, 0}, {1, 0}}};
    vertices.insert(vertices.end(), quad, quad + 6);
    const float stepX = 2.0f * halfWidth / 16.0f;
    const float stepZ = 2.0f * halfDepth / 16.0f;
    // x grows with i and z with j, while v runs the other way: j = 16 is z = +halfDepth and v = 0,
    // where the first raster row lies. With halfWidth 100, i = 3 gives x = -62.5 and u = 0.1875.
    for (int i = 0; i < GridPoints; ++i)
        for (int j = 0; j < GridPoints; ++j)
            vertices.push_back(
                {{static_cast<float>(i) * stepX - halfWidth, 0, static_cast<float>(j) * stepZ - halfDepth},
                 {0, 1, 0},
                 {static_cast<float>(i) * 0.0625f, static_cast<float>(16 - j) * 0.0625f}});
    return vertices;
}

std::vector<std::uint32_t> BuildGridIndices() {
    std::vector<std::uint32_t> indices;
    indices.reserve(16 * 16 * 6);
    for (std::uint32_t i = 0; i < 16; ++i)
        for (std::uint32_t j = 0; j < 16; ++j) {
            // Neighbours along j are 1 apart, along i 17 apart. For i = 1, j = 2 the cell gives
            // the triangles (19, 20, 36) and (20, 37, 36).
            const std::uint32_t a = 17 * i + j;
            indices.insert(indices.end(), {a, a + 1, a + 17, a + 1, a + 18, a + 17});
        }
    return indices;
}

std::array<PositionVertex, 4> SectionPlaneVertices() {
    return {{{200, -500, 0}, {200, 500, 0}, {0, -500, 200}, {0, 500, 200}}};
}

} // namespace Arb::Components::impl
