#include <ZR/Spatial/Raster/RasterFill.h>

#include "RasterSampling.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Variant.h>
#include <Pixmill/ImageBase.h>
#include <Platform/AppResult.h>
#include <Platform/Logger.h>
#include <Platform/Threading/ParallelFor.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Raster/RowParallelism.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace ZR::Spatial::Raster::RasterUtils {

namespace {

using Point = Geometry::Point3<double>;
using TriangleList = std::vector<Geometry::Triangle<Point>>;
static_assert(sizeof(Geometry::Triangle<Point>) == 72);

constexpr const char* kAttributesFunction = "ZR::Spatial::Raster::RasterUtils::FillRasterObjectWithAttributes";

std::string MessageOf(Core::IErrorCode* error, const char* fallback) {
    if (error == nullptr || error->GetMessage() == nullptr)
        return fallback;
    return std::string(error->GetMessage(), error->GetLength());
}

[[noreturn]] void Fail(std::int32_t line, const std::string& message) {
    Platform::Logger::AppResult result(7, kAttributesFunction, __FILE__, line, "%s", message.c_str());
    Platform::Logger::LogStackTrace();
    throw std::runtime_error(result.Message);
}

ZR::Interfaces::IRasterObject* Required(const Core::Ptr<ZR::Interfaces::IRasterObject>& target) {
    if (!target)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterObject>());
    return target.GetRaw();
}

// The shapes of the layer inside the target's transformed extent, in the layer's order.
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> ShapesInTarget(ZR::Interfaces::IRasterObject* target,
                                                                    ZR::Interfaces::IShapeLayer* layer) {
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    if (!target->GetTransformedExtent(box.GetAddressOf()) || !box)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox2d>());
    const ZR::Interfaces::IBoundingBox2d::Box extent = *box->GetBox();
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    if (auto* layer2 = dynamic_cast<ZR::Interfaces::IShapeLayer2*>(layer)) {
        Core::Ptr<Core::IErrorCode> error;
        if (!layer2->GetShapeObjectsInBox(extent.min.x, extent.min.y, extent.max.x, extent.max.y, list.GetAddressOf(),
                                          error.GetAddressOf()) &&
            error)
            throw std::runtime_error(MessageOf(error.GetRaw(), "Shape query failed"));
    } else {
        layer->GetShapeObjectsInBoundingBox(extent.min.x, extent.min.y, extent.max.x, extent.max.y,
                                            list.GetAddressOf());
    }
    std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> shapes;
    if (!list)
        return shapes;
    shapes.reserve(list->GetCount());
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        auto* shape = dynamic_cast<ZR::Interfaces::IShapeObject*>(list->GetAt(i));
        if (shape == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
        shapes.emplace_back(shape);
    }
    return shapes;
}

// The shape's own triangles, appended; returns where they start.
std::size_t AppendShapeTriangles(ZR::Interfaces::IShapeObject* shape, TriangleList& triangles) {
    const std::size_t start = triangles.size();
    Core::Ptr<::Data::Interfaces::IArray> array;
    Core::Ptr<Core::IErrorCode> error;
    const std::int32_t count = shape->GetTriangles(array.GetAddressOf(), error.GetAddressOf());
    if (count == 0 && error)
        throw std::runtime_error(MessageOf(error.GetRaw(), "Shape triangulation failed"));
    if (count <= 0 || !array)
        return start;
    const std::uint64_t available = array->GetSize() / sizeof(Geometry::Triangle<Point>);
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), available);
    const auto* data = static_cast<const Geometry::Triangle<Point>*>(array->GetData());
    if (data != nullptr)
        triangles.insert(triangles.end(), data, data + n);
    return start;
}

void BuildIndexAndRasterize(const Core::Ptr<ZR::Interfaces::IRasterObject>& target, const TriangleList& triangles,
                            int type) {
    Geometry::Utility::TriangleIndex index;
    for (std::size_t k = 0; k < triangles.size(); ++k) {
        const auto& t = triangles[k];
        const double low[2] = {std::min({t.first.x, t.second.x, t.third.x}),
                               std::min({t.first.y, t.second.y, t.third.y})};
        const double high[2] = {std::max({t.first.x, t.second.x, t.third.x}),
                                std::max({t.first.y, t.second.y, t.third.y})};
        index.Insert(low, high, static_cast<int>(k));
    }
    RasterizeTriangles(target, triangles, index, type);
}

bool IsNumericalType(std::int32_t type) { return (type >= 3 && type <= 15) || type == 23; }

} // namespace

void FillRasterObjectWithGeometry(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                                  const std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>>& layers, int type) {
    ZR::Interfaces::IRasterObject* object = Required(target);
    TriangleList triangles;
    for (const auto& layer : layers) {
        if (!layer)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
        const auto shapes = ShapesInTarget(object, layer.GetRaw());
        if (layer->GetZFlag() == 4096 && layer->GetBaseGeometryType() == 1) {
            std::vector<Point> points;
            for (const auto& shape : shapes)
                for (std::uint64_t part = 0; part < shape->CountParts(); ++part) {
                    const Point* p = shape->GetPartPointsConst(static_cast<std::int32_t>(part));
                    const std::uint64_t n = shape->CountPartPoints(static_cast<std::int32_t>(part));
                    if (p != nullptr)
                        points.insert(points.end(), p, p + n);
                }
            if (points.size() < 3)
                continue;
            auto surface =
                Geometry::Utility::Triangulate(points, [](const Geometry::Triangle<Point>&) { return false; });
            triangles.insert(triangles.end(), surface.begin(), surface.end());
        } else {
            for (const auto& shape : shapes)
                AppendShapeTriangles(shape.GetRaw(), triangles);
        }
    }
    BuildIndexAndRasterize(target, triangles, type);
}

void FillRasterObjectWithAttributes(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                                    const std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>>& layers,
                                    std::string attributeName, int type) {
    if (type == Count)
        Fail(1246, "Rasterizaion type Count is not supported for attrobute extraction. Use Min or Max instead!");
    if (type == Mask)
        Fail(1248, "Rasterizaion type Mask is not supported for attrobute extraction. Use Min or Max instead!");
    ZR::Interfaces::IRasterObject* object = Required(target);
    TriangleList triangles;
    for (const auto& layer : layers) {
        if (!layer)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
        const char* layerName = layer->GetName() != nullptr ? layer->GetName() : "";
        ZR::Interfaces::IAttributeHeader* header = nullptr;
        if (layer->ContainsAttribute(attributeName.c_str()) || layer->ContainsAlias(attributeName.c_str()))
            header = layer->GetAttributeHeader(attributeName.c_str());
        if (header == nullptr)
            Fail(1252, Core::StringFormat("Layer %s does not contain attribute or alias %s", layerName,
                                          attributeName.c_str()));
        if (!IsNumericalType(header->GetDataType()))
            Fail(1254,
                 Core::StringFormat("Layer %s does not contain attribute or alias %s that contains numerical values!",
                                    layerName, attributeName.c_str()));
        for (const auto& shape : ShapesInTarget(object, layer.GetRaw())) {
            ::Data::Structures::_VARIANT record{};
            Core::Ptr<Core::IErrorCode> error;
            if (!shape->GetAttributeVariantByNameOrAlias(attributeName.c_str(), &record, error.GetAddressOf()))
                throw std::runtime_error(MessageOf(error.GetRaw(), "Attribute value cannot be read"));
            const ::Data::Variant value(&record);
            const double height = value.ToDouble();
            const std::size_t start = AppendShapeTriangles(shape.GetRaw(), triangles);
            for (std::size_t k = start; k < triangles.size(); ++k)
                triangles[k].first.z = triangles[k].second.z = triangles[k].third.z = height;
        }
    }
    BuildIndexAndRasterize(target, triangles, type);
}

void RasterizeTriangles(const Core::Ptr<ZR::Interfaces::IRasterObject>& target, const TriangleList& triangles,
                        const Geometry::Utility::TriangleIndex& index, int type) {
    ZR::Interfaces::IRasterObject* object = Required(target);
    Pixmill::ITiffImage* image = object->GetImage();
    if (image == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
    Pixmill::TiffImage<float> view{Core::Ptr<Pixmill::IImage>(image)};
    const std::int32_t width = image->GetWidth(), height = image->GetHeight();
    if (image->IsTiled())
        throw std::runtime_error("Pixels of a tiled image cannot be written!");
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(std::max(1, image->GetSamplesPerPixel())) *
                                     static_cast<std::uint64_t>(std::max(8, image->GetBitsPerSample()) / 8);
    Core::Ptr<Pixmill::ITransform> transform;
    image->GetTransform(transform.GetAddressOf());
    if (!transform)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITransform>());

    ZR::Interfaces::IRasterLayer* layer = object->GetRasterLayer();
    if (layer == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterLayer>());
    ZR::Interfaces::ICrs* source = layer->GetSourceCrs() != nullptr ? layer->GetSourceCrs() : layer->GetTargetCrs();
    ZR::Interfaces::ICrs* system = layer->GetTargetCrs();
    // Built here first, so that a failure is reported before the image is cleared.
    detail::CachedTransformation(source, system);

    if (width > 0 && height > 0)
        std::memset(image->GetData(0, 0), 0, std::uint64_t(width) * std::uint64_t(height) * pixelBytes);

    // Rows are independent: each pool thread converts with its own transformation.
    auto rasterizeRow = [&](std::size_t row) {
        const auto& transformation = detail::CachedTransformation(source, system);
        auto toWorld = [&](double column, double line) {
            Point p{0.0, 0.0, 0.0};
            transform->PixelToWorld(column, line, &p.x, &p.y, &p.z);
            if (!transformation.IsNoOp())
                transformation.Transform(&p, &p + 1);
            return p;
        };
        const auto i = static_cast<std::int32_t>(row);
        std::array<Point, 5> ring;
        const Geometry::PolygonView<Point> square{ring.data(), ring.size()};
        for (std::int32_t j = 0; j < width; ++j) {
            const Point centre = toWorld(j + 0.5, i + 0.5);
            ring[0] = toWorld(j, i);
            ring[1] = toWorld(j + 1, i);
            ring[2] = toWorld(j + 1, i + 1);
            ring[3] = toWorld(j, i + 1);
            ring[4] = toWorld(j, i);
            float value = 0.0f;
            if (type == Mask) {
                value = Geometry::Utility::IntersectsWithPolygon(square, triangles, index) ? 1.0f : 0.0f;
            } else if (type == Count) {
                value = static_cast<float>(Geometry::Utility::CountTriangles(square, triangles, index));
            } else {
                std::vector<double> heights = Geometry::Utility::GetInterpolatedHeight(centre, triangles, index);
                if (heights.empty())
                    heights.push_back(0.0);
                double result = 0.0;
                // Heights of not-a-number (an attribute's fill value) count for nothing; a
                // centre that only such triangles cover stays not-a-number.
                bool any = false;
                if (type == Max) {
                    result = std::numeric_limits<double>::lowest();
                    for (double h : heights)
                        if (!std::isnan(h)) {
                            result = std::max(result, h);
                            any = true;
                        }
                } else if (type == Min) {
                    result = std::numeric_limits<double>::max();
                    for (double h : heights)
                        if (!std::isnan(h)) {
                            result = std::min(result, h);
                            any = true;
                        }
                }
                if ((type == Max || type == Min) && !any)
                    result = std::numeric_limits<double>::quiet_NaN();
                value = static_cast<float>(result);
            }
            if (value != 0.0f)
                view.SetPixel(j, i, value);
        }
    };
    Platform::Threading::ParallelFor(static_cast<std::size_t>(std::max(0, height)), GetRowParallelism(), rasterizeRow);
}

} // namespace ZR::Spatial::Raster::RasterUtils
