#pragma once

#include "VertexArrays.h"

#include <Corvane/LasFile.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// One cell of the road grid: its highest point, (0, 0, 0) while empty.
struct CRoadGridCell {
    std::array<float, 3> highest{0, 0, 0};
    bool empty = true;
};

// The LAS file of the Roads Extraction command, sorted into square cells of about
// one point each (never smaller than a minimum size); every cell keeps its highest
// point, and every cell with a point becomes one flat white quad at that height.
// Coordinates are the file's real-world ones.
class CRoadGrid : public Corvane::LasFile {
public:
    // Reads the header (opened with flags 1); its errors propagate.
    explicit CRoadGrid(const std::string& path);

    // Sizes the grid from the point density and fills the cells. Throws
    // std::runtime_error for a file without points, a grid size that is undefined or
    // over the cell limit, and when the points cannot be loaded.
    void Create(float minimumCellSize);
    // Throws "Grid is not created!" without cells.
    void BuildOverlay();

    // Column c, row r.
    const CRoadGridCell& Cell(std::int32_t c, std::int32_t r) const {
        return m_pCells[static_cast<std::size_t>(c) * static_cast<std::size_t>(m_rows) + static_cast<std::size_t>(r)];
    }

    std::array<float, 3> m_max{0, 0, 0};
    std::array<float, 3> m_min{0, 0, 0};
    std::int32_t m_columns = 0;
    std::int32_t m_rows = 0;
    float m_cellSize = 0;
    std::unique_ptr<CRoadGridCell[]> m_pCells;
    std::unique_ptr<VertexArrays> m_pBuffer;
    // The drawing data on the GPU, made on the first draw (needs the view's context).
    VertexMirror m_gpuBuffer;

    // Draws the quads (lit grey without colours); nothing without drawing data.
    // Defined with the view (DalvoView).
    void Draw();
};
