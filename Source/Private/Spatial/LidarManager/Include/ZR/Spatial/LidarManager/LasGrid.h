#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Outside/Las/LasFile.h>
#include <Pixmill/Interfaces.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/ILasObject.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZR::Spatial::Lidar {

// The points of one grid cell in arrival order, with one value per point.
template <class T>
struct LasGridCell {
    std::vector<Geometry::Point3<double>> points;
    std::vector<T> values;
};

namespace impl {

// A grid of square cells over a box: cell (column c, row r) is cells[r * width + c]; column 0 lies at the box's
// minimum x, row 0 at its minimum y.
template <class T>
class LasGridImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using Box = Geometry::BoundingBox<Geometry::Point3<double>>;

    // Refuses (std::invalid_argument) a cell size that is not a positive finite number, a box that is not
    // finite, and grids of more cells than a 32-bit signed integer counts.
    LasGridImpl(const Box& box, double cellSize);

    Core::Ptr<Pixmill::ITransform> transform;
    Box box;
    std::vector<LasGridCell<T>> cells;
    std::int32_t width = 1;
    std::int32_t height = 1;
    double cellSize = 0;
};

extern template class LasGridImpl<int>;

} // namespace impl

// A counted reference to a finished grid.
template <class T>
class LasGrid {
public:
    LasGrid() = default;
    explicit LasGrid(Core::Ptr<impl::LasGridImpl<T>> grid) : m_grid(std::move(grid)) {}

    bool IsEmpty() const { return m_grid.IsEmpty(); }
    impl::LasGridImpl<T>* operator->() const { return m_grid.GetRaw(); }
    impl::LasGridImpl<T>& operator*() const { return *m_grid.GetRaw(); }

private:
    Core::Ptr<impl::LasGridImpl<T>> m_grid;
};

// Gathers the points of a set of LAS files inside queryBox into a grid, in the target system.
class LasGridBuilder {
public:
    using Box = Geometry::BoundingBox<Geometry::Point3<double>>;
    using IntValue = std::function<std::optional<std::int32_t>(const LAS::const_Point&)>;

    // Replaces the file set; cached objects of paths that leave it are released.
    void SetFiles(const std::vector<std::string>& paths);
    // A point whose value function yields nothing is not stored; an empty function yields 0.
    LasGrid<int> CreateGrid(double cellSize, IntValue value);
    // Each point's value is its classification code.
    LasGrid<int> CreateClassificationGrid(double cellSize);

    bool keepObjectsOpen = false;
    std::unordered_set<std::string> files;
    std::unordered_map<std::string, Core::Ptr<ZR::Interfaces::ILasObject>> openObjects;
    std::unordered_map<std::string, ZR::Spatial::Shape::CrsTransformationChoice> targetToFile;
    std::unordered_map<std::string, ZR::Spatial::Shape::CrsTransformationChoice> fileToTarget;
    Box queryBox = Box::Empty();
    Core::Ptr<ZR::Interfaces::ICrs> targetCrs;
};

} // namespace ZR::Spatial::Lidar
