#pragma once

#include "GridTypes.h"
#include "VertexArrays.h"

#include <Las/CBoundingBox.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IProgressBar;

// The terrain model the view shows: a grid of cell points (row i along X, entry j
// along Y) in view coordinates, file coordinates minus m_origin, and the drawing
// data made from it (positions, hill-shade colours, normals, quad indices).
class CDtmGrid {
public:
    // Shows a message box: text, caption.
    using MessageCallback = std::function<void(const std::string& text, const std::string& caption)>;

    // A grid to be loaded from path; the readers subtract origin (the view target,
    // its z 0) from every coordinate. Loads nothing.
    explicit CDtmGrid(const std::string& path, const std::array<float, 3>& origin = {0, 0, 0});
    // A grid of a copy of the cells, their x and y reduced by origin, with its
    // drawing data. Throws std::runtime_error for fewer than two rows, no columns or
    // rows of different lengths.
    explicit CDtmGrid(const CellGrid& cells, const std::array<float, 3>& origin = {0, 0, 0});
    CDtmGrid(const CDtmGrid&) = delete;
    CDtmGrid& operator=(const CDtmGrid&) = delete;

    // Reads the file by the ending of the path (".shp", ".dtm", ".asc", each also in
    // capitals); any other ending loads nothing. Errors of the readers propagate.
    void LoadFile(IProgressBar* progress, const MessageCallback& message = {});
    // The readers: false when the file cannot be opened (the ".asc" reader throws
    // then); std::runtime_error for a file that gives no usable grid, which leaves
    // the cells empty.
    bool LoadAsc(IProgressBar* progress);
    bool LoadShp(IProgressBar* progress);
    // A point line without z stops reading and shows "Napaka" through message.
    bool LoadDtm(IProgressBar* progress, const MessageCallback& message = {});

    // Replaces the drawing data by one made from the cells.
    void BuildBuffers();
    // Entries of the first row (0 without rows); rows times that.
    std::size_t GetColumnCount() const;
    std::size_t GetVertexCount() const;

    // Three floats per vertex, row after row.
    std::vector<float> ComputeNormals() const;
    std::vector<float> GetPositions() const;
    std::vector<float> ComputeShading() const;

    // Expires when the grid is destroyed; objects that refer to the grid watch it.
    std::weak_ptr<const void> Lifetime() const { return m_lifetime; }

    CBoundingBox m_box;
    std::array<float, 3> m_origin{0, 0, 0};
    std::optional<std::string> m_path;
    CellGrid m_cells;
    std::unique_ptr<VertexArrays> m_pBuffer;
    // The drawing data on the GPU, made on the first draw (needs the view's context).
    VertexMirror m_gpuBuffer;

    // Draws the quads (lit grey without colours); nothing without drawing data.
    // Defined with the view (DalvoView).
    void Draw();

private:
    // Installs the cells after checking their shape, then builds the drawing data.
    void Install(CellGrid cells, const char* operation);

    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
};

// Hill shade of a height grid at one cell size.
class CHillShade {
public:
    explicit CHillShade(double cellSize = 1.0) : m_cellSize(cellSize) {}

    // Shades between 0 and 0.784313 in the heights' shape; zenith and azimuth in degrees.
    DoubleGrid Compute(const DoubleGrid& heights, double cellSize, double zenith, double azimuth);
    // Replaces heights by the slope and writes the aspect, both in radians.
    void SlopeAspect(DoubleGrid& heights, DoubleGrid& aspect) const;

private:
    double m_cellSize;
};

// Maps every value linearly from [minimum, maximum] onto [low, high]; a grid of one
// value gets high everywhere.
void NormalizeGrid(DoubleGrid& grid, double low, double high);
