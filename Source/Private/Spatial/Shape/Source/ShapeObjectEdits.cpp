#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Core/LogRecord.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ZR::Spatial::Shape::impl {

using Platform::Logger::AppResult;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeObjectEdits";

double RingArea(const std::vector<Geometry::Point3<double>>& ring) {
    double sum = 0.0;
    for (std::size_t i = 1; i < ring.size(); ++i)
        sum += ring[i - 1].x * ring[i].y - ring[i - 1].y * ring[i].x;
    return std::fabs(sum) / 2.0;
}

// Whether every point of the inner ring lies in the outer ring (its edges included).
bool RingInside(const std::vector<Geometry::Point3<double>>& inner,
                const std::vector<Geometry::Point3<double>>& outer) {
    if (inner.empty() || outer.size() < 3)
        return false;
    for (const auto& point : inner) {
        if (!PolygonContainsPoint(outer, point, false))
            return false;
    }
    return true;
}

// Rings into polygons: a ring inside an odd number of other rings is a hole of the
// smallest ring that holds it; every other ring is an outer ring. Outer rings keep
// their order, each followed by its holes.
std::vector<ShapePart> BuildPolygons(const std::vector<ShapePart>& parts) {
    const std::size_t n = parts.size();
    std::vector<double> areas(n);
    for (std::size_t i = 0; i < n; ++i)
        areas[i] = RingArea(parts[i].Points);
    std::vector<std::size_t> depth(n, 0);
    std::vector<std::size_t> parent(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        double smallest = std::numeric_limits<double>::max();
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j || areas[j] <= areas[i] || !RingInside(parts[i].Points, parts[j].Points))
                continue;
            ++depth[i];
            if (areas[j] < smallest) {
                smallest = areas[j];
                parent[i] = j;
            }
        }
    }
    auto fresh = [](const ShapePart& source, std::int32_t role) {
        ShapePart part(source.Points.data(), source.Points.size());
        part.Hole = role;
        return part;
    };
    std::vector<ShapePart> result;
    for (std::size_t i = 0; i < n; ++i) {
        if (depth[i] % 2 != 0)
            continue;
        result.push_back(fresh(parts[i], 0));
        for (std::size_t j = 0; j < n; ++j) {
            if (depth[j] % 2 != 0 && parent[j] == i)
                result.push_back(fresh(parts[j], 1));
        }
    }
    return result;
}

} // namespace

void ShapeObjectImpl::ClassifyPolygonParts() {
    if (LayerBaseKind() != 3)
        return;
    std::vector<ShapePart> rebuilt = BuildPolygons(Parts);
    Lock();
    struct Unlock {
        ShapeObjectImpl* shape;
        ~Unlock() { shape->Unlock(); }
    } unlock{this};
    const bool indexed = !Layer->IsInsertionInProgress();
    if (indexed)
        Layer->RemoveFromSpatialIndex(this);
    Parts = std::move(rebuilt);
    UpdateBoundingBox();
    if (indexed)
        Layer->InsertIntoSpatialIndex(this);
    GeometryDirty = 1;
}

std::size_t ShapeObjectImpl::CountPoints(std::size_t part) const {
    if (part >= Parts.size()) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "ZR::Spatial::Shape::impl::ShapeObjectImpl::CountPoints", SourceFile, __LINE__,
                                    "iPart out of bounds!");
        return 0;
    }
    return Parts[part].Points.size();
}

AppResult ShapeObjectImpl::GetPointInfo(std::size_t point, std::size_t part, PointInfo& out) const {
    if (part >= Parts.size() || point >= Parts[part].Points.size())
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::ShapeObjectImpl::GetPointInfo",
                         SourceFile, __LINE__, "Index out of bounds!");
    const Point& p = Parts[part].Points[point];
    out.x = p.x;
    out.y = p.y;
    out.z = p.z;
    out.Flags = Parts[part].Flags[point];
    return AppResult(true);
}

AppResult ShapeObjectImpl::RemovePoint(std::size_t point, std::size_t part) {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::ShapeObjectImpl::RemovePoint";
    if (part >= Parts.size())
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Part index out of bounds!");
    ShapePart& target = Parts[part];
    if (point >= target.Points.size())
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Point index out of bounds!");
    // The box and the index follow the points, so that box queries and the layer's
    // extent stay true to the geometry.
    const bool indexed = Layer != nullptr && !Layer->IsInsertionInProgress();
    if (indexed)
        Layer->RemoveFromSpatialIndex(this);
    target.Points.erase(target.Points.begin() + static_cast<std::ptrdiff_t>(point));
    if (point < target.Flags.size())
        target.Flags.erase(target.Flags.begin() + static_cast<std::ptrdiff_t>(point));
    UpdateBoundingBox();
    if (indexed)
        Layer->InsertIntoSpatialIndex(this);
    NotifyGeometryChanged(static_cast<std::int32_t>(part));
    MarkModifiedAndUpdate();
    return AppResult(true);
}

AppResult ShapeObjectImpl::SetPointHeightsFromTheAttribute(std::string_view name) {
    static constexpr const char* function =
        "ZR::Spatial::Shape::impl::ShapeObjectImpl::SetPointHeightsFromTheAttribute";
    AttributeObject& table = Information().Attributes;
    AttributeHeader* header = table.FindAttribute(name);
    if (header == nullptr)
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Attribute %s doesn't exist!",
                         std::string(name));
    if (ValueTypeToAttributeType(header->GetDataType()) != 3)
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                         "Attribute type doesn't match type 'Double' [Name: %s]", std::string(name));
    const auto index = static_cast<std::size_t>(table.IndexOf(header));
    const double z = index < Values.size() ? Values[index].Value.ToDouble() : 0.0;
    for (ShapePart& part : Parts) {
        for (Point& point : part.Points)
            point.z = z;
    }
    NotifyGeometryChanged(-1);
    MarkModifiedAndUpdate();
    return AppResult(true);
}

} // namespace ZR::Spatial::Shape::impl
