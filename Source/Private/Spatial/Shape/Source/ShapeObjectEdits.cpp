#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Core/LogRecord.h>

namespace ZR::Spatial::Shape::impl {

using Platform::Logger::AppResult;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeObjectEdits";

} // namespace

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
