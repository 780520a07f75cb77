#pragma once

#include "GridTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CDtmGrid;

// One element of a boundary trace: the cell and the direction (0 to 7) from it back
// to the cell before it; -1 for the first element.
struct BoundaryPoint {
    std::int32_t row = 0;
    std::int32_t column = 0;
    double back = -1;
};

// Finds roads and rivers among the flat regions of a terrain grid and paints every
// region it accepts in a colour of its own in the grid's vertex colours. The grid is
// not owned; once it is destroyed the object forgets it and the operations do nothing,
// as they do on a grid without cells or drawing data. Traces go to the debugger output.
class CRoadExtraction {
public:
    explicit CRoadExtraction(CDtmGrid* grid);

    // Forgets the grid and frees the working copy.
    void Release();

    // Roads: elongated regions after a 5 x 5 closing.
    void ExtractRoads();
    // River: regions whose boundary lies lower than the neighbours their compass
    // directions pick.
    void ExtractRivers();
    // "+++": every region after a closing whose window grows with every use.
    void MarkClosedRegions();
    // "---": every flat region of at least 10 cells.
    void MarkFlatRegions();

    // 1 where the label is v, else 0.
    IntGrid RegionMask(const IntGrid& labels, std::int32_t v) const;
    // Moore-neighbour trace of the first region of the mask in scan order; it ends
    // after leaving the first cell again or entering the second cell as at first.
    std::vector<BoundaryPoint> TraceBoundary(const IntGrid& mask) const;
    std::int64_t CountPositive(const IntGrid& grid) const;
    // Writes the standard deviation of the grid's 3 x 3 local means to the debugger output.
    void LocalMeanDeviation(const DoubleGrid& grid) const;
    // Repaints the cells with a label above 0 from a palette of n colours (entry 0
    // white, the others random); a label beyond the palette takes its last entry.
    void ColourRegions(const IntGrid& labels, std::int32_t n);
    // Red, green, blue of a hue, saturation and lightness, each 0 to 1.
    static std::array<double, 3> RegionColour(double hue, double saturation, double lightness);

    // The closing radius of the next "+++", shared by all objects.
    static std::int32_t s_closingRadius;

    CDtmGrid* m_pGrid = nullptr;
    CellGrid m_cells;

private:
    // The grid when it still exists and has cells and colours; else none.
    CDtmGrid* Grid();
    // The flat regions of cells: labels 1 .. (result - 1) after removing regions of
    // fewer than minimum cells; directions receives the compass directions.
    std::int32_t FlatRegions(const CellGrid& cells, std::int64_t minimum, bool deviation, IntGrid& labels,
                             IntGrid& directions) const;

    std::weak_ptr<const void> m_gridLifetime;
};

// Every target cell += w * mask cell (saturating at the int range).
void AddWeightedMask(IntGrid& target, const IntGrid& mask, std::int32_t w);
// Writes value to the debugger output with six significant digits.
void DebugPrintNumber(double value);
