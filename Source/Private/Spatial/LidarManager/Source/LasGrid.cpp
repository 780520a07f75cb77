/*
 * Sorts the points of a set of LAS files into a grid of square cells, where a cell holds points
 * and one integer per point. The grid constructor checks the cell size and the box and allocates
 * the cells. CreateGrid then takes the files one by one, converts the grid box into the file's
 * integer coordinates, filters the file by it and places the points by their pixel position.
 * SetFiles decides which paths are visited and drops the open objects of paths that are gone.
 * Transformations are kept per path in two maps, so that a later grid can use them again.
 */
#include <ZR/Spatial/LidarManager/LasGrid.h>

#include <Pixmill/Exports.h>
#include <ZR/Spatial/Lidar/LasHelper.h>
#include <ZR/Spatial/Lidar/LasObjectImpl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace ZR::Spatial::Lidar {

namespace impl {

namespace {

// Rounds up so that a partly covered last cell counts: 0 to 10.5 with cells of 2 gives 5.25 and so
// 6 cells. An empty or inverted range still gets one cell.
std::int32_t CellCount(double low, double high, double cellSize, const char* axis) {
    const double cells = std::max(1.0, std::ceil((high - low) / cellSize));
    // Tested before the cast, because converting a double that does not fit into an integer is
    // undefined. The negated form also stops infinity, which a very wide range or a tiny cell size
    // can produce.
    if (!(cells <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        throw std::invalid_argument(std::string("Grid has too many cells in ") + axis);
    return static_cast<std::int32_t>(cells);
}

} // namespace

template <class T>
LasGridImpl<T>::LasGridImpl(const Box& gridBox, double size) : box(gridBox), cellSize(size) {
    // Has to come before CellCount, which divides by the size.
    if (!(std::isfinite(size) && size > 0))
        throw std::invalid_argument("Grid cell size must be a positive number, not " + std::to_string(size));
    // Tests x and y alone, so the z limits of a query may be infinite.
    if (!std::isfinite(box.min.x) || !std::isfinite(box.min.y) || !std::isfinite(box.max.x) ||
        !std::isfinite(box.max.y))
        throw std::invalid_argument("Grid box must be finite");
    width = CellCount(box.min.x, box.max.x, size, "x");
    height = CellCount(box.min.y, box.max.y, size, "y");
    // Multiplied in 64 bits, since two counts that each fit 32 bits can overflow together: 50000 x
    // 50000 is 2500000000, above the limit of 2147483647.
    const std::int64_t count = static_cast<std::int64_t>(width) * height;
    if (count > std::numeric_limits<std::int32_t>::max())
        throw std::invalid_argument("Grid of " + std::to_string(width) + " x " + std::to_string(height) +
                                    " cells is too large");
    if (!CreateTransformFromParams(size, size, box.min.x, box.min.y, 0, 0, transform.GetAddressOf()) || !transform)
        throw std::runtime_error("Grid transform cannot be created");
    cells.resize(static_cast<std::size_t>(count));
}

// The member definitions live in this source file, so another value type needs its own
// instantiation here or it will not link.
template class LasGridImpl<int>;

} // namespace impl

namespace {

using ZR::Spatial::Shape::CrsTransformationChoice;

// The stored transformation when it already joins the two systems, else a new one.
void Choose(std::unordered_map<std::string, CrsTransformationChoice>& map, const std::string& path,
            ZR::Interfaces::ICrs* source, ZR::Interfaces::ICrs* target) {
    // Systems are compared by SRS id and not by pointer, because CreateGrid fetches the file's CRS
    // again for each grid. A changed target or file CRS replaces the stored entry.
    const auto found = map.find(path);
    if (found != map.end() && found->second.HasTransformation()) {
        auto* stored = found->second.GetTransformation();
        if (stored->GetSourceCrs() != nullptr && stored->GetTargetCrs() != nullptr &&
            stored->GetSourceCrs()->GetSrsId() == source->GetSrsId() &&
            stored->GetTargetCrs()->GetSrsId() == target->GetSrsId())
            return;
    }
    map.insert_or_assign(path, ZR::Spatial::Shape::CreateCrsTransformation(source, target));
}

} // namespace

void LasGridBuilder::SetFiles(const std::vector<std::string>& paths) {
    // Duplicate paths collapse in the set. The old list is still needed to find the objects to
    // drop, so it is replaced last.
    std::unordered_set<std::string> next(paths.begin(), paths.end());
    for (const auto& path : files)
        if (!next.contains(path))
            openObjects.erase(path);
    files = std::move(next);
}

// A point for which value returns nothing is left out. Files are visited in the unspecified order
// of the set, so the order of points from different files within a cell is not fixed.
LasGrid<int> LasGridBuilder::CreateGrid(double cellSize, IntValue value) {
    if (!value)
        value = [](const LAS::const_Point&) { return std::optional<std::int32_t>(0); };
    auto grid = Core::MakeObject<impl::LasGridImpl<int>>(queryBox, cellSize);
    for (const auto& path : files) {
        Core::Ptr<ZR::Interfaces::ILasObject> object;
        if (keepObjectsOpen) {
            const auto found = openObjects.find(path);
            if (found != openObjects.end()) {
                object = found->second;
            } else {
                object = Core::MakeObject<impl::LasObjectImpl>(path);
                object->SetKeepFileOpen(1);
                openObjects.emplace(path, object);
            }
        } else {
            object = Core::MakeObject<impl::LasObjectImpl>(path);
        }
        auto* las = static_cast<impl::LasObjectImpl*>(object.GetRaw());

        // Starts in target coordinates. When a CRS is missing or both ids are equal, neither the
        // box nor the points are transformed.
        Box box = grid->box;
        const CrsTransformationChoice* toTarget = nullptr;
        const auto fileCrs = LasHelper::GetProjectionOrNull(path);
        if (fileCrs && targetCrs && fileCrs->GetSrsId() != targetCrs->GetSrsId()) {
            // Both directions are needed: the box goes from target to file for the filter, the
            // points go from file to target for placing.
            Choose(targetToFile, path, targetCrs.GetRaw(), fileCrs.GetRaw());
            Choose(fileToTarget, path, fileCrs.GetRaw(), targetCrs.GetRaw());
            // All four corners: under rotation two corners miss part of the box.
            std::array<Geometry::Point3<double>, 4> corners = {{{box.min.x, box.min.y, box.min.z},
                                                                {box.max.x, box.min.y, box.min.z},
                                                                {box.max.x, box.max.y, box.max.z},
                                                                {box.min.x, box.max.y, box.max.z}}};
            // The low z sits on two corners and the high z on the other two, so the rebuilt box
            // still spans the height range.
            targetToFile.at(path).Transform(corners.data(), corners.data() + corners.size());
            box = Box::Empty();
            for (const auto& corner : corners)
                box.Extend(corner);
            // The pointer stays valid when other entries are added, as unordered_map does not move
            // its elements.
            toTarget = &fileToTarget.at(path);
        }

        const auto& scale = las->GetScale();
        const auto& offset = las->GetOffset();
        const double low[3] = {box.min.x, box.min.y, box.min.z};
        const double high[3] = {box.max.x, box.max.y, box.max.z};
        std::int64_t fileLow[3], fileHigh[3];
        for (int axis = 0; axis < 3; ++axis) {
            auto toFile = [&](double v) {
                // With scale 0.01 and offset 500000, the value 500010.237 gives about 1023.7 and
                // becomes 1023. A zero scale can give 0 / 0, which the NaN test below catches.
                const double units = std::trunc((v - offset[axis]) / scale[axis]);
                if (std::isnan(units))
                    throw std::runtime_error("Grid box cannot be converted into file coordinates of " + path);
                // The limit lies just inside the 64-bit range, so the cast stays defined; an
                // infinite z limit ends up as the largest or smallest integer.
                return units >= 9.2e18    ? std::numeric_limits<std::int64_t>::max()
                       : units <= -9.2e18 ? std::numeric_limits<std::int64_t>::min()
                                          : static_cast<std::int64_t>(units);
            };
            const std::int64_t a = toFile(high[axis]);
            const std::int64_t b = toFile(low[axis]);
            // A negative scale swaps low and high, so they are put in order again.
            fileLow[axis] = std::min(a, b);
            fileHigh[axis] = std::max(a, b);
        }
        const impl::LasObjectImpl::Box fileBox{{fileLow[0], fileLow[1], fileLow[2]},
                                               {fileHigh[0], fileHigh[1], fileHigh[2]}};
        auto& target = *grid;
        las->Filter(fileBox, false, [&](const LAS::const_Point& point, std::uint64_t) {
            Geometry::Point3<double> world{point.GetX() * scale[0] + offset[0], point.GetY() * scale[1] + offset[1],
                                           point.GetZ() * scale[2] + offset[2]};
            // Asked before the transformation, so a skipped point costs none; the function sees
            // the point in raw file units.
            const auto v = value(point);
            if (!v)
                return;
            if (toTarget != nullptr)
                toTarget->Transform(&world, &world + 1);
            double px = 0, py = 0;
            target.transform->WorldToPixel(world.x, world.y, world.z, &px, &py);
            px = std::trunc(px);
            py = std::trunc(py);
            if (!(px >= 0 && py >= 0 && px < target.width && py < target.height))
                return;
            // Cells are stored row by row: px 2 and py 1 in a grid 10 wide is index 12.
            auto& cell = target.cells[static_cast<std::size_t>(py) * target.width + static_cast<std::size_t>(px)];
            // Points and values run in parallel, so both must be appended together.
            cell.points.push_back(world);
            cell.values.push_back(*v);
        });
    }
    for (auto& cell : grid->cells) {
        cell.points.shrink_to_fit();
        cell.values.shrink_to_fit();
    }
    return LasGrid<int>(std::move(grid));
}

LasGrid<int> LasGridBuilder::CreateClassificationGrid(double cellSize) {
    return CreateGrid(cellSize, [](const LAS::const_Point& point) {
        // The mask keeps the code between 0 and 255, and no point is skipped.
        return std::optional<std::int32_t>(point.GetClassification() & 0xFF);
    });
}

} // namespace ZR::Spatial::Lidar
