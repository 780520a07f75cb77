#pragma once

#include <Geometry/Point.h>

#include <polyclipping/clipper.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZR::Spatial::Clipping {

// Heights for the vertices that Clipper creates where edges cross. Debian's Clipper
// carries no z, so each such vertex gets the mean of the z values interpolated along
// the input edges that pass within one integer unit of it (the nearest edge within
// two units when none is that close; 0 when there is none).
//
// The vertices are few, the edges many: the vertices go into a uniform grid and
// every input edge visits the grid cells along its length, once.
class NewVertexHeights {
public:
    // Registers a vertex at Clipper's integer coordinates; returns its number.
    std::size_t Add(std::int64_t x, std::int64_t y);

    // Once all vertices are added: builds the grid.
    void Prepare();
    // Then: offers the edges of one input ring, given by its integer copy (which may run
    // backwards) and its points, including the closing edge of a ring that does not
    // repeat its first point.
    void AddRing(const ClipperLib::Path& path, const Geometry::Point3<double>* points, bool reversed);

    double GetZ(std::size_t vertex) const noexcept;

private:
    struct Vertex {
        std::int64_t x;
        std::int64_t y;
        double sum = 0.0;
        std::size_t count = 0;
        double nearest;
        double nearestZ = 0.0;
        std::size_t lastEdge;
    };

    void AddEdge(std::int64_t ax, std::int64_t ay, double za, std::int64_t bx, std::int64_t by, double zb);
    void VisitCells(double x0, double y0, double x1, double y1, std::int64_t ax, std::int64_t ay, double za,
                    std::int64_t bx, std::int64_t by, double zb);

    std::vector<Vertex> m_vertices;
    // Grid over the vertices' extent: cell (i, j) holds m_order[m_cellStart[c] .. m_cellStart[c + 1]).
    double m_minX = 0.0;
    double m_minY = 0.0;
    double m_maxX = 0.0;
    double m_maxY = 0.0;
    double m_cellSize = 1.0;
    double m_inverseCellSize = 1.0;
    std::int64_t m_columns = 0;
    std::int64_t m_rows = 0;
    std::vector<std::size_t> m_cellStart;
    std::vector<std::size_t> m_order;
    std::vector<std::uint8_t> m_near;
    std::size_t m_edgeNumber = 0;
};

} // namespace ZR::Spatial::Clipping
