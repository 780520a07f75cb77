#pragma once

#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Geometry/BoundingBox.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Spatial/Shape/AttributeObject.h>
#include <ZR/Spatial/Shape/ShapePart.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
}

namespace ZR::Spatial::Shape::Backends::impl {

// The record filter of a partial load: a test of a record's values by field name and
// a test of its geometry (layer kind, parts). An empty test passes every record.
struct ShapefileFilter {
    std::function<bool(const std::map<std::string, ::Data::Variant>&)> MatchesAttributes;
    std::function<bool(std::int32_t kind, const std::vector<ShapePart>&)> MatchesGeometry;

    bool HasCondition() const noexcept { return MatchesAttributes || MatchesGeometry; }
};

// What a shapefile's headers say without its records.
struct ShapefileMetadata {
    std::string Name;
    std::int64_t FeatureCount = 0;
    Geometry::BoundingBox<Geometry::Point3<double>> Extent = Geometry::BoundingBox<Geometry::Point3<double>>::Empty();
    std::int32_t ShapeKind = 0;
    std::int32_t GeometryType = 0;
    Spatial::Shape::impl::AttributeObject Attributes;
    Core::Ptr<ZR::Interfaces::ICrs> Crs;
};

// Reads and writes ESRI shapefile sets (".shp", ".shx", ".dbf", ".cpg", ".prj")
// through shapelib. Holds no state: every call opens and closes what it needs.
// Texts are recoded from the table's encoding (".cpg", else its language driver,
// else ISO-8859-1) on reading; tables are always written in UTF-8 with a ".cpg".
class ShapeFileIOImpl {
public:
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;
    static constexpr std::uint64_t All = std::numeric_limits<std::uint64_t>::max();

    // Loads every record; the layer is emptied first.
    bool Load(const std::string& path, Spatial::Shape::impl::ShapeLayerImpl& layer);
    // Loads up to `count` shapes from record `offset` on, only records whose extent
    // meets one of the boxes (when given) and that pass the filter.
    bool Load(const std::string& path, Spatial::Shape::impl::ShapeLayerImpl& layer, std::uint64_t offset,
              std::uint64_t count, const std::vector<Box2>& boxes, const ShapefileFilter& filter);
    // Writes the layer beside the target under temporary names and renames them over
    // the target set only when everything was written; false leaves the target whole.
    bool Save(const std::string& path, Spatial::Shape::impl::ShapeLayerImpl& layer);
    [[noreturn]] bool Append(const std::string& path, Spatial::Shape::impl::ShapeLayerImpl& layer);
    // The extension is ".shp" without regard to ASCII case.
    bool IsFileValid(const std::string& path) const;
    std::unique_ptr<ShapefileMetadata> GetMetadata(const std::string& path);

    static std::int32_t GeometryTypeToShpType(std::int32_t geometryType);
    static std::int32_t ValueTypeToDbfDataType(std::int32_t valueType);
    // Why the last save failed, as logged; empty after a successful one.
    const std::string& SaveFailure() const { return m_saveFailure; }

private:
    std::string m_saveFailure;
};

} // namespace ZR::Spatial::Shape::Backends::impl
