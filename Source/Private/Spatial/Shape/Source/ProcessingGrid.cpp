/*
 * Cuts a rectangle into square cells and returns them as a polygon layer with one shape per cell,
 * keeping just the cells that meet a set of triangles when there is one. The entry functions
 * reduce their input to a box and an optional filter layer; the five-argument overload turns that
 * filter into triangles and a coordinate system for the six-argument one, which does the work.
 * That one checks the numbers, then settles the grid edges, then inserts cells row by row from the
 * top. Bad input is reported by exceptions, and nothing is kept between calls.
 */
#include <ZR/Spatial/Shape/ProcessingGrid.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/Interfaces/IArray.h>
#include <ZR/Spatial/Algorithm/GeometryCore.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace ZR::Spatial::Shape::impl {

namespace {

using Point = Geometry::Point3<double>;

// A point exactly on a side does not count as inside, so a cell that shares only such a point has
// to be found by the other tests of TriangleOverlapsCell.
bool InsideTriangle(const GridTriangle& triangle, double x, double y) {
    return Algorithm::RingContainsPoint(triangle, {x, y}, Algorithm::BoundaryRule::Outside);
}

// The triangles of every shape of the layer, in shape order.
std::vector<GridTriangle> LayerTriangles(ShapeLayerImpl& layer) {
    std::vector<GridTriangle> triangles;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        Core::Ptr<::Data::Interfaces::IArray> array;
        const std::int32_t count = Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->GetTriangles(array.GetAddressOf(), error); });
        if (count <= 0 || !array)
            continue;
        // The division drops an incomplete triangle at the end of the buffer. The loop takes the
        // smaller of this and the reported count, so a count too large for the buffer cannot lead
        // to a read past its end.
        const auto available = static_cast<std::size_t>(array->GetSize()) / sizeof(GridTriangle);
        const auto* data = static_cast<const std::uint8_t*>(array->GetData());
        for (std::size_t t = 0; t < std::min(available, static_cast<std::size_t>(count)); ++t) {
            GridTriangle triangle;
            // The array hands out raw bytes with no promise of alignment for doubles, hence the
            // copy. It relies on GridTriangle having exactly the layout of the array's entries.
            std::memcpy(triangle.data(), data + t * sizeof(GridTriangle), sizeof(GridTriangle));
            triangles.push_back(triangle);
        }
    }
    return triangles;
}

// The source system serves only when the layer has no target system.
ZR::Interfaces::ICrs* EffectiveCrs(ShapeLayerImpl& layer) {
    ZR::Interfaces::ICrs* target = layer.GetTargetCrs();
    return target != nullptr ? target : layer.GetSourceCrs();
}

// Cell number of an edge: the edge over the cell length, rounded down; tiny float
// drift below a whole number is taken as that number.
std::int64_t CellNumber(double edge, double step) {
    // In doubles 0.3 / 0.1 is 2.9999999999999996, which floor alone would number 2; the nearest
    // whole number is within 1e-9, so the result is 3. Negative edges round down too: -150 / 100
    // gives -2.
    const double ratio = edge / step;
    const double nearest = std::round(ratio);
    return static_cast<std::int64_t>(std::abs(ratio - nearest) < 1e-9 ? nearest : std::floor(ratio));
}

} // namespace

// Runs three tests, cheapest reasoning first: a cell corner inside the triangle, a triangle vertex
// inside the cell, and a crossing of their sides. Only x and y take part; heights are ignored.
bool TriangleOverlapsCell(const GridTriangle& triangle, const GridBox& cell) {
    // The first corner is repeated at the end so that side k can be read as corners k to k + 1 for
    // all four sides.
    const Geometry::Point2<double> corners[5] = {{cell.min.x, cell.min.y},
                                                 {cell.max.x, cell.min.y},
                                                 {cell.max.x, cell.max.y},
                                                 {cell.min.x, cell.max.y},
                                                 {cell.min.x, cell.min.y}};
    for (int i = 0; i < 4; ++i) {
        if (InsideTriangle(triangle, corners[i].x, corners[i].y))
            return true;
    }
    for (const Point& point : triangle) {
        // The cell borders are included, so a vertex on the border between two cells makes the
        // triangle overlap both.
        if (cell.min.x <= point.x && point.x <= cell.max.x && cell.min.y <= point.y && point.y <= cell.max.y)
            return true;
    }
    // Needed for a long thin triangle that runs across the cell with its vertices beyond it and no
    // cell corner inside.
    for (std::size_t i = 0; i < 3; ++i) {
        const Geometry::Point2<double> a{triangle[i].x, triangle[i].y};
        const Geometry::Point2<double> b{triangle[(i + 1) % 3].x, triangle[(i + 1) % 3].y};
        for (int k = 0; k < 4; ++k) {
            if (Geometry::SegmentsMeet(a, b, corners[k], corners[k + 1]))
                return true;
        }
    }
    return false;
}

Core::Ptr<ShapeLayerImpl> CreateVectorGrid(const GridBox& box, const std::vector<GridTriangle>& triangles,
                                           ZR::Interfaces::ICrs* crs, double size, double resolution, bool snap) {
    // Size 1000 with resolution 0.5 gives cells 2000 long. A resolution of zero gives infinity or
    // NaN, and the next check stops both.
    const double step = size / resolution;
    if (!std::isfinite(step) || step <= 0.0)
        throw std::runtime_error(Core::StringFormat(
            "Grid cell size must be a positive finite number! Size: %g, resolution: %g", size, resolution));
    // Equal edges pass this check. Without snapping, such a box gives a layer with no cells,
    // because the clipped cell has no width or height.
    if (!std::isfinite(box.min.x) || !std::isfinite(box.min.y) || !std::isfinite(box.max.x) ||
        !std::isfinite(box.max.y) || box.min.x > box.max.x || box.min.y > box.max.y)
        throw std::runtime_error("Grid rectangle must be finite and not empty!");

    double minX = box.min.x;
    double minY = box.min.y;
    double maxX = box.max.x;
    double maxY = box.max.y;
    if (snap) {
        // The range test must come before the conversion of the step to a 32-bit integer, which is
        // undefined for a double that does not fit.
        const double limit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
        if (std::max({std::abs(minX), std::abs(minY), std::abs(maxX), std::abs(maxY), step}) > limit)
            throw std::runtime_error("Grid rectangle is beyond the range of snapped grids!");
        const auto whole = static_cast<double>(static_cast<std::int32_t>(step));
        if (whole < 1.0)
            throw std::runtime_error(Core::StringFormat("Snapped grid cell size must be at least 1! Size: %g", step));
        // Left and top edges on whole multiples of the cell length, below or at the value.
        auto align = [whole](double value) {
            return std::floor(static_cast<double>(static_cast<std::int64_t>(value)) / whole) * whole;
        };
        // For y, both values become top edges of rows, hence the added step. With step 100, a
        // range of 250 to 430 gives left edges 200 to 400 and top edges 300 to 500, so either way
        // the cells cover 200 to 500.
        minX = align(minX);
        maxX = align(maxX);
        minY = align(minY) + step;
        maxY = align(maxY) + step;
    }

    // Cells by index, so that the edges do not drift with repeated sums.
    const double columnSpan = std::floor((maxX - minX) / step);
    const double rowSpan = std::floor((maxY - minY) / step);
    const double cells = (columnSpan + 1.0) * (rowSpan + 1.0);
    if (!(cells <= static_cast<double>(MaxGridCells)))
        throw std::runtime_error(Core::StringFormat("Grid would have %.0f cells, more than %llu!", cells,
                                                    static_cast<unsigned long long>(MaxGridCells)));
    // One more than the whole steps, for the part left over: a width of 250 with step 100 has span
    // 2 and so 3 columns, the last one 50 wide when not snapped.
    const auto columns = static_cast<std::int64_t>(columnSpan) + 1;
    const auto rows = static_cast<std::int64_t>(rowSpan) + 1;

    Core::Ptr<ShapeLayerImpl> layer =
        CreateShapeLayer(Api::Spatial::GeometryTypes::Polygon | Api::Spatial::GeometryTypes::ZFlag);
    using Api::Spatial::AttributeTypes::DataType;
    AttributeHeader* cellSize = layer->AddHeaderObject("cellsize", AttributeTypeToValueType(DataType::Double));
    AttributeHeader* resolutionHeader =
        layer->AddHeaderObject("resolution", AttributeTypeToValueType(DataType::Double));
    AttributeHeader* column = layer->AddHeaderObject("X", AttributeTypeToValueType(DataType::Integer));
    AttributeHeader* row = layer->AddHeaderObject("Y", AttributeTypeToValueType(DataType::Integer));

    // Holds the bounding box of each triangle under its position in the list, so a cell runs the
    // exact test only on triangles near it.
    Geometry::RTree<int, double, 2, double, 8, 4> index;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const GridTriangle& t = triangles[i];
        const double low[2] = {std::min({t[0].x, t[1].x, t[2].x}), std::min({t[0].y, t[1].y, t[2].y})};
        const double high[2] = {std::max({t[0].x, t[1].x, t[2].x}), std::max({t[0].y, t[1].y, t[2].y})};
        // Written as a negation so that bounds that are NaN are left out as well.
        if (!(low[0] <= high[0] && low[1] <= high[1]))
            continue;
        index.Insert(low, high, static_cast<int>(i));
    }

    layer->BeginShapeInsertion();
    try {
        for (std::int64_t r = 0; r < rows; ++r) {
            const double y = maxY - static_cast<double>(r) * step;
            if (y < minY)
                break;
            for (std::int64_t c = 0; c < columns; ++c) {
                const double x = minX + static_cast<double>(c) * step;
                if (x > maxX)
                    break;
                double x2 = x + step;
                double y2 = y - step;
                if (!snap) {
                    // Cells of an unsnapped grid are cut at the rectangle, while snapped cells
                    // keep their full size and may reach beyond it.
                    x2 = std::min(x2, maxX);
                    y2 = std::max(y2, minY);
                    // A rectangle of whole cells ends on an edge: no zero-width cell there.
                    if (x2 <= x || y2 >= y)
                        continue;
                }
                const GridBox cell{{x, y2}, {x2, y}};
                // An empty list means no filtering, so a filter layer that has no triangles keeps
                // every cell.
                if (!triangles.empty()) {
                    bool overlaps = false;
                    const double low[2] = {x, y2};
                    const double high[2] = {x2, y};
                    // Returning false ends the search at the first hit. Without that, a later
                    // triangle that misses the cell would overwrite the result.
                    index.Search(low, high, [&](const int& item) {
                        overlaps = TriangleOverlapsCell(triangles[static_cast<std::size_t>(item)], cell);
                        return !overlaps;
                    });
                    if (!overlaps)
                        continue;
                }
                const Point ring[5] = {{x, y, 0.0}, {x2, y, 0.0}, {x2, y2, 0.0}, {x, y2, 0.0}, {x, y, 0.0}};
                ShapeObjectImpl* shape = layer->InsertShapeObject(std::span<const Point>(ring, 5));
                // The column is numbered by the left edge and the row by the top edge: with step
                // 100 the cell from (200, 400) to (300, 500) gets X 2, Y 5 and the name 2_5.
                const std::int64_t cellX = CellNumber(x, step);
                const std::int64_t cellY = CellNumber(y, step);
                shape->SetAttributeValueAt(cellSize, ::Data::Variant(step));
                shape->SetAttributeValueAt(resolutionHeader, ::Data::Variant(resolution));
                shape->SetAttributeValueAt(column, ::Data::Variant(cellX));
                shape->SetAttributeValueAt(row, ::Data::Variant(cellY));
                shape->GetExtras().Name = std::to_string(cellX) + "_" + std::to_string(cellY);
            }
        }
    } catch (...) {
        // Insertion is closed on failure too, so that each begin has its end before the exception
        // goes on.
        layer->EndShapeInsertion();
        throw;
    }
    layer->EndShapeInsertion();

    // Size 1000 with resolution 0.5 reads "(Res(2.00 pts m2)) 2.0km".
    layer->SetName(Core::StringFormat("(Res(%.2f pts m2)) %.1fkm", 1.0 / resolution, step / 1000.0).c_str());
    Structures::_STYLE* style = layer->GetStyleRecord();
    style->Symbols[Structures::_STYLE::Fill].Show = false;
    style->Symbols[Structures::_STYLE::Point].Show = false;
    layer->SetReadOnly(true);
    layer->SetModificationLock(true);
    // The coordinate system belongs to the filter's triangles, so a grid made without them gets
    // none here.
    if (!triangles.empty())
        layer->SetSourceCrs(crs);
    return layer;
}

Core::Ptr<ShapeLayerImpl> CreateVectorGrid(const GridBox& box, ShapeLayerImpl* filter, double size, double resolution,
                                           bool snap) {
    if (filter == nullptr)
        return CreateVectorGrid(box, {}, nullptr, size, resolution, snap);
    return CreateVectorGrid(box, LayerTriangles(*filter), EffectiveCrs(*filter), size, resolution, snap);
}

Core::Ptr<ShapeLayerImpl> CreateProcessingGrid(double x1, double y1, double x2, double y2, double size,
                                               double resolution, bool snap) {
    // The two corners may come in either order and from either diagonal.
    const GridBox box{{std::min(x1, x2), std::min(y1, y2)}, {std::max(x1, x2), std::max(y1, y2)}};
    return CreateVectorGrid(box, nullptr, size, resolution, snap);
}

Core::Ptr<ShapeLayerImpl> CreateProcessingGridFromPolygonLayer(ShapeLayerImpl* layer, double size, double resolution,
                                                               bool snap) {
    Core::CheckNotNull(layer);
    // The layer serves twice: its extent is the rectangle to divide, and its triangles choose the
    // cells to keep.
    return CreateVectorGrid(layer->GetExtent(), layer, size, resolution, snap);
}

} // namespace ZR::Spatial::Shape::impl
