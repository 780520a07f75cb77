#pragma once

#include "GridTypes.h"

#include <Las/CLasFile.h>

#include <array>
#include <cstdint>
#include <vector>

class CMaxTree;

// The LAS file a terrain model is made from, loaded whole (CLasFile::Load), and the
// state of the last generation: cell size, cells (row i along X, entry j along Y),
// heights, mask and the world coordinates of every point.
class CDtmGenerator : public CLasFile {
public:
    CDtmGenerator() = default;

    double GetResolution() const { return m_resolution; }
    CellGrid& GetCells() { return m_cells; }
    const CellGrid& GetCells() const { return m_cells; }
    DoubleGrid& GetHeights() { return m_heights; }
    const DoubleGrid& GetHeights() const { return m_heights; }
    IntGrid& GetMask() { return m_mask; }
    const IntGrid& GetMask() const { return m_mask; }
    const std::vector<std::array<float, 3>>& GetGeneratedPoints() const { return m_points; }

    // Rasterises the lowest (highest) point of every cell, fills the voids and clips
    // spikes; replaces resolution, cells, heights, mask and points. Throws
    // std::runtime_error when the grid size is undefined or over the cell limit.
    void GenerateLowest(double resolution, double interpolationResolution);
    void GenerateHighest(double resolution, double interpolationResolution);

    // Gives the deep interior of large empty regions with an even border the lowest
    // border height. emptyMask is 1 at empty cells.
    void FillLargeVoids(IntGrid emptyMask, double interpolationResolution, float minX, float minY);

    // Replaces confirmed low outliers by the area closing and flags them in the mask.
    void CheckLowOutliers(double lowOutliersSize);
    void MarkLowOutlierCandidates(double lowOutliersSize, DoubleGrid& s, IntGrid& f) const;

    // Flags cells by progressive openings and re-interpolates every flagged cell.
    void Smooth(double size, double threshold, double factor);
    void MarkByProgressiveOpening(const DoubleGrid& heights, IntGrid& mask, double resolution, double factor,
                                  double size, double threshold) const;

    // The attribute-zone object filter: A receives the filtered heights, B the zone
    // class of every cell.
    void RunAttributeFilter(const DoubleGrid& heights, double contrastValue, DoubleGrid& A, DoubleGrid& B,
                            double zoneCells, std::int64_t zoneCount, double responseThreshold, double maxReflections,
                            const CLasFile& generator, double resolution) const;
    // Adds the extra returns (number of returns - 1) of the points in every cell to
    // the cell's node, then sums them over the subtrees.
    void CountExtraReturns(CMaxTree& tree, const DoubleGrid& heights, const CLasFile& generator,
                           double resolution) const;

private:
    template <bool highest>
    void Generate(double resolution, double interpolationResolution, const char* operation);

    double m_resolution = 0;
    CellGrid m_cells;
    DoubleGrid m_heights;
    IntGrid m_mask;
    std::vector<std::array<float, 3>> m_points;
};

// Fills every cell with mask 0 that can be reached from cells with mask 1, in order
// of distance from the data, positions at the cell centres; those cells end with mask 1.
void FillVoidsByInverseDistance(CellGrid& cells, IntGrid& mask, float minX, float minY, double resolution,
                                double exponent);
// Recomputes z of every cell with keep 0 from the kept and already recomputed cells;
// every entry of keep ends 0.
void ReinterpolateMarked(CellGrid& cells, IntGrid& keep, double exponent);
// Sets z of cell (row, entry) from the cells with mask 1 within radius cells.
void InverseDistanceHeight(std::int32_t row, std::int32_t entry, std::int32_t radius, CellGrid& cells,
                           const IntGrid& mask, double exponent);
