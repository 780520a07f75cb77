/*
 * Sorts the points of a LAS file into square cells, keeps the highest point of each and turns the
 * filled cells into flat quads. Create must succeed before BuildOverlay, which reads the cells,
 * sizes and origin that it stored.
 */
#include "CRoadGrid.h"

#include "Limits.h"

#include <cmath>
#include <stdexcept>

CRoadGrid::CRoadGrid(const std::string& path) : Corvane::LasFile(path, 1) {}

void CRoadGrid::Create(float minimumCellSize) {
    const std::array<float, 6> box = GetBoundingBox();
    m_max = {box[0], box[1], box[2]};
    m_min = {box[3], box[4], box[5]};
    const double dx = static_cast<double>(m_max[0]) - m_min[0];
    const double dy = static_cast<double>(m_max[1]) - m_min[1];
    const std::uint64_t count = GetPointCount();
    if (count == 0)
        throw std::runtime_error("Create - the file holds no points");
    // For 10000 points over 200 x 200 units the density is 0.25 and the spacing 2. With a smaller
    // minimum size this gives 101 columns; the added one holds points on the maximum edge.
    const auto density = static_cast<float>(static_cast<double>(count) / (dy * dx));
    const float spacing = 1.0f / std::sqrt(density);
    m_cellSize = minimumCellSize > spacing ? minimumCellSize : spacing;
    const float columns = std::trunc((m_max[0] - m_min[0]) / m_cellSize + 1);
    const float rows = std::trunc((m_max[1] - m_min[1]) / m_cellSize + 1);
    // Dropped before the check can throw, so old cells never remain beside new bounds and cell
    // size.
    m_pCells.reset();
    TerrainLimits::CheckGridSize(columns, rows, "Create");
    m_columns = static_cast<std::int32_t>(columns);
    m_rows = static_cast<std::int32_t>(rows);

    LoadEntireFile();
    auto cells = std::make_unique<CRoadGridCell[]>(static_cast<std::size_t>(m_columns) * m_rows);
    for (std::uint64_t k = 0; k < count; ++k) {
        const auto point = GetPoint(k);
        const std::array<float, 3> p = GetPointCoordinates(*point, 7);
        const float c = std::trunc((p[0] - m_min[0]) / m_cellSize);
        const float r = std::trunc((p[1] - m_min[1]) / m_cellSize);
        // Written as a negation so that NaN coordinates are skipped too.
        if (!(c >= 0 && r >= 0 && c < columns && r < rows))
            continue;
        // Column by column, the same order as Cell uses.
        CRoadGridCell& cell = cells[static_cast<std::size_t>(c) * m_rows + static_cast<std::size_t>(r)];
        // The flag decides, not the stored height, so a first point below 0 is kept. On equal
        // heights the earlier point stays.
        if (cell.empty) {
            cell.empty = false;
            cell.highest = p;
        } else if (p[2] > cell.highest[2]) {
            cell.highest = p;
        }
    }
    m_pCells = std::move(cells);
}

void CRoadGrid::BuildOverlay() {
    if (!m_pCells)
        throw std::runtime_error("Grid is not created!");
    m_pBuffer.reset();
    m_gpuBuffer = {};
    auto buffer = std::make_unique<VertexArrays>();
    const float s = m_cellSize;
    for (std::int32_t c = 0; c < m_columns; ++c)
        for (std::int32_t r = 0; r < m_rows; ++r) {
            const CRoadGridCell& cell = Cell(c, r);
            if (cell.empty)
                continue;
            const float z = cell.highest[2];
            const float x0 = m_min[0] + static_cast<float>(c) * s, x1 = m_min[0] + static_cast<float>(c + 1) * s;
            const float y0 = m_min[1] + static_cast<float>(r) * s, y1 = m_min[1] + static_cast<float>(r + 1) * s;
            buffer->positions.insert(buffer->positions.end(), {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z});
        }
    const std::size_t vertices = buffer->VertexCount();
    buffer->colours.assign(vertices * 3, 1.0f);
    // Quads share no vertices, so the indices simply count up, four per cell.
    buffer->indices.resize(vertices);
    for (std::size_t k = 0; k < vertices; ++k)
        buffer->indices[k] = static_cast<std::uint32_t>(k);
    m_pBuffer = std::move(buffer);
}
