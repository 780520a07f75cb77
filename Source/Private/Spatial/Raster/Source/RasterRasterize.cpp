#include <ZR/Spatial/Raster/RasterFill.h>

#include "RasterSampling.h"
#include "RingRepair.h"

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
#include <ZR/Spatial/Algorithm/Earcut.h>
#include <ZR/Spatial/Algorithm/GeometryCore.h>
#include <ZR/Spatial/Raster/RowParallelism.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>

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

// Points and lines are burnt as they are, not as triangles: a point marks the pixel it falls
// in, a line every pixel its segments pass through, each with its height.
struct LineMark {
    std::vector<Point> points;
    // Heights from the attribute instead of the points' own z.
    bool attribute = false;
    double height = 0.0;
};
using MarkList = std::vector<LineMark>;

// What the marks leave at one pixel.
struct MarkCell {
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    bool valid = false;
    std::int32_t count = 0;
};

// Polygons of one height each, burnt by scan lines over their own rings: a pixel centre is
// covered where the outer rings around it outnumber the holes (each ring by the even-odd
// rule of its crossings), as the polygon's triangles cover it. The rings are the shapes' own
// points, which the caller keeps while the polygons are burnt.
struct LevelPolygons {
    struct Ring {
        const Point* points = nullptr;
        std::size_t count = 0;
        int weight = 1;
    };
    struct Polygon {
        std::size_t firstRing = 0, endRing = 0;
        double height = 0.0, low = 0.0, high = 0.0;
    };
    std::vector<Ring> rings;
    std::vector<Polygon> polygons;
};

// Pixels whose centre no shape covers get uncovered (Min and Max). index: the triangles'
// index by their x-y boxes, built here when needed if null; wholeIndex: the index holds every
// triangle, so the triangles may be burnt without it. Level polygons are burnt only by scan
// lines (see ScanLineAxes).
void Rasterize(const Core::Ptr<ZR::Interfaces::IRasterObject>& target, const TriangleList& triangles,
               const Geometry::Utility::TriangleIndex* index, const MarkList& marks, int type, float uncovered,
               bool wholeIndex, const LevelPolygons& polygons = {});

struct CentreAxes;
bool ScanLineAxes(ZR::Interfaces::IRasterObject* object, int type, CentreAxes* axes);

// The polygon's rings as a level polygon of the height; false (and nothing added) when a
// coordinate is not finite.
bool AppendLevelPolygon(ZR::Interfaces::IShapeObject* shape, double height, LevelPolygons& into) {
    const std::size_t firstRing = into.rings.size();
    LevelPolygons::Polygon polygon{firstRing, firstRing, height, std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::lowest()};
    for (std::uint64_t part = 0; part < shape->CountParts(); ++part) {
        const Point* p = shape->GetPartPointsConst(static_cast<std::int32_t>(part));
        const std::uint64_t n = shape->CountPartPoints(static_cast<std::int32_t>(part));
        if (p == nullptr || n < 3)
            continue;
        for (std::uint64_t k = 0; k < n; ++k) {
            if (!std::isfinite(p[k].x) || !std::isfinite(p[k].y)) {
                into.rings.resize(firstRing);
                return false;
            }
            polygon.low = std::min(polygon.low, p[k].y);
            polygon.high = std::max(polygon.high, p[k].y);
        }
        into.rings.push_back(
            {p, static_cast<std::size_t>(n), shape->IsOuterPart(static_cast<std::int32_t>(part)) ? 1 : -1});
    }
    polygon.endRing = into.rings.size();
    if (polygon.endRing > polygon.firstRing)
        into.polygons.push_back(polygon);
    return true;
}

// The shapes of the layer inside the target's transformed extent, in the layer's order.
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> ShapesInTarget(ZR::Interfaces::IRasterObject* target,
                                                                    ZR::Interfaces::IShapeLayer* layer) {
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    if (!target->GetTransformedExtent(box.GetAddressOf()) || !box)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox2d>());
    const ZR::Interfaces::IBoundingBox2d::Box extent = *box->GetBox();
    std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> shapes;
    // A layer wholly inside the target: every shape with geometry, without the box query.
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> layerBox;
    if (layer->GetExtent(layerBox.GetAddressOf()) && layerBox) {
        const ZR::Interfaces::IBoundingBox3d::Box& own = *layerBox->GetBox();
        if (own.min.x >= extent.min.x && own.min.y >= extent.min.y && own.max.x <= extent.max.x &&
            own.max.y <= extent.max.y) {
            const std::int32_t count = layer->GetShapeObjectCount();
            shapes.reserve(static_cast<std::size_t>(std::max(count, 0)));
            for (std::int32_t i = 0; i < count; ++i) {
                ZR::Interfaces::IShapeObject* shape = layer->GetShapeObject(i);
                if (shape != nullptr && shape->CountParts() > 0)
                    shapes.emplace_back(shape);
            }
            return shapes;
        }
    }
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

// The shape's own triangles, appended; returns where they start. A shape that cannot be
// triangulated is left out and named in the log; the others are still burnt.
std::size_t AppendShapeTriangles(ZR::Interfaces::IShapeLayer* layer, ZR::Interfaces::IShapeObject* shape,
                                 TriangleList& triangles) {
    const std::size_t start = triangles.size();
    Core::Ptr<::Data::Interfaces::IArray> array;
    Core::Ptr<Core::IErrorCode> error;
    const std::int32_t count = shape->GetTriangles(array.GetAddressOf(), error.GetAddressOf());
    if (count == 0 && error) {
        // A polygon that crosses itself is burnt as the loops it makes.
        if (layer->GetBaseGeometryType() == 3) {
            detail::AppendRepairedTriangles(shape, triangles);
            if (triangles.size() > start)
                return start;
        }
        const char* layerName = layer->GetName() != nullptr ? layer->GetName() : "";
        Platform::Logger::Log(6, "ZR::Spatial::Raster::RasterUtils::RasterizeShapes", __FILE__, __LINE__,
                              Core::StringFormat("Shape %d of layer %s is not burnt: %s", shape->GetIndex(), layerName,
                                                 MessageOf(error.GetRaw(), "Shape triangulation failed").c_str())
                                  .c_str());
        return start;
    }
    if (count <= 0 || !array)
        return start;
    const std::uint64_t available = array->GetSize() / sizeof(Geometry::Triangle<Point>);
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), available);
    const auto* data = static_cast<const Geometry::Triangle<Point>*>(array->GetData());
    if (data != nullptr)
        triangles.insert(triangles.end(), data, data + n);
    return start;
}

// Base geometry types of shape layers burnt as marks.
constexpr std::int32_t kPointLayer = 1;
constexpr std::int32_t kLineLayer = 2;

bool IsMarkLayer(ZR::Interfaces::IShapeLayer* layer) {
    const std::int32_t kind = layer->GetBaseGeometryType();
    return kind == kPointLayer || kind == kLineLayer;
}

// The shape's points (each point of a point layer alone) or lines (each part of a line layer) as marks.
void AppendShapeMarks(ZR::Interfaces::IShapeLayer* layer, ZR::Interfaces::IShapeObject* shape, MarkList& marks,
                      bool attribute, double height) {
    const bool points = layer->GetBaseGeometryType() == kPointLayer;
    for (std::uint64_t part = 0; part < shape->CountParts(); ++part) {
        const Point* p = shape->GetPartPointsConst(static_cast<std::int32_t>(part));
        const std::uint64_t n = shape->CountPartPoints(static_cast<std::int32_t>(part));
        if (p == nullptr || n == 0)
            continue;
        if (points) {
            for (std::uint64_t k = 0; k < n; ++k)
                marks.push_back({{p[k]}, attribute, height});
        } else {
            marks.push_back({std::vector<Point>(p, p + n), attribute, height});
        }
    }
}

void IndexTriangles(const TriangleList& triangles, Geometry::Utility::TriangleIndex& index) {
    for (std::size_t k = 0; k < triangles.size(); ++k) {
        const auto& t = triangles[k];
        const double low[2] = {std::min({t.first.x, t.second.x, t.third.x}),
                               std::min({t.first.y, t.second.y, t.third.y})};
        const double high[2] = {std::max({t.first.x, t.second.x, t.third.x}),
                                std::max({t.first.y, t.second.y, t.third.y})};
        index.Insert(low, high, static_cast<int>(k));
    }
}

void BuildIndexAndRasterize(const Core::Ptr<ZR::Interfaces::IRasterObject>& target, const TriangleList& triangles,
                            const MarkList& marks, int type, float uncovered = 0.0f,
                            const LevelPolygons& polygons = {}) {
    Rasterize(target, triangles, nullptr, marks, type, uncovered, true, polygons);
}

bool IsNumericalType(std::int32_t type) { return (type >= 3 && type <= 15) || type == 23; }

} // namespace

void FillRasterObjectWithGeometry(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                                  const std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>>& layers, int type) {
    ZR::Interfaces::IRasterObject* object = Required(target);
    TriangleList triangles;
    MarkList marks;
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
        } else if (IsMarkLayer(layer.GetRaw())) {
            for (const auto& shape : shapes)
                AppendShapeMarks(layer.GetRaw(), shape.GetRaw(), marks, false, 0.0);
        } else {
            for (const auto& shape : shapes)
                AppendShapeTriangles(layer.GetRaw(), shape.GetRaw(), triangles);
        }
    }
    BuildIndexAndRasterize(target, triangles, marks, type);
}

void FillRasterObjectWithAttributes(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                                    const std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>>& layers,
                                    std::string attributeName, int type) {
    detail::FillWithAttributes(target, layers, attributeName, type, 0.0f);
}

void FillRasterObjectWithAttributes(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                                    const std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>>& layers,
                                    std::string attributeName, int type, float uncovered) {
    detail::FillWithAttributes(target, layers, attributeName, type, uncovered);
}

void detail::FillWithAttributes(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                                const std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>>& layers,
                                const std::string& attributeName, int type, float uncovered) {
    if (type == Count)
        Fail(1246, "Rasterizaion type Count is not supported for attrobute extraction. Use Min or Max instead!");
    if (type == Mask)
        Fail(1248, "Rasterizaion type Mask is not supported for attrobute extraction. Use Min or Max instead!");
    ZR::Interfaces::IRasterObject* object = Required(target);
    TriangleList triangles;
    MarkList marks;
    // Polygons are burnt by scan lines over their rings where the burn goes by scan lines,
    // else (and where a ring has a point that is not finite) by their triangles.
    LevelPolygons polygons;
    std::vector<std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>> held;
    const bool scanLines = ScanLineAxes(object, type, nullptr);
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
        // Held to the end of the burn, which reads their points.
        held.push_back(ShapesInTarget(object, layer.GetRaw()));
        for (const auto& shape : held.back()) {
            ::Data::Structures::_VARIANT record{};
            Core::Ptr<Core::IErrorCode> error;
            if (!shape->GetAttributeVariantByNameOrAlias(attributeName.c_str(), &record, error.GetAddressOf()))
                throw std::runtime_error(MessageOf(error.GetRaw(), "Attribute value cannot be read"));
            const ::Data::Variant value(&record);
            // A shape without a value burns 0, as gdal_rasterize burns it.
            const ::Data::Structures::ValueType kind = value.GetType();
            const bool none = kind == ::Data::Structures::ValueType::Null ||
                              kind == ::Data::Structures::ValueType::Unknown ||
                              kind == ::Data::Structures::ValueType::Invalid;
            const double height = none ? 0.0 : value.ToDouble();
            if (IsMarkLayer(layer.GetRaw())) {
                AppendShapeMarks(layer.GetRaw(), shape.GetRaw(), marks, true, height);
                continue;
            }
            if (scanLines && layer->GetBaseGeometryType() == 3 && AppendLevelPolygon(shape.GetRaw(), height, polygons))
                continue;
            const std::size_t start = AppendShapeTriangles(layer.GetRaw(), shape.GetRaw(), triangles);
            for (std::size_t k = start; k < triangles.size(); ++k)
                triangles[k].first.z = triangles[k].second.z = triangles[k].third.z = height;
        }
    }
    BuildIndexAndRasterize(target, triangles, marks, type, uncovered, polygons);
}

void RasterizeTriangles(const Core::Ptr<ZR::Interfaces::IRasterObject>& target, const TriangleList& triangles,
                        const Geometry::Utility::TriangleIndex& index, int type) {
    Rasterize(target, triangles, &index, {}, type, 0.0f, false);
}

namespace {

// The pixels of the grid (width x height) that a segment from a to b (pixel coordinates)
// passes through, its ends included, each once per call of visit with the segment's
// parameter (0 at a, 1 at b) at the middle of its piece inside the pixel.
template <class Visit>
void WalkSegment(double ax, double ay, double bx, double by, std::int32_t width, std::int32_t height, Visit visit) {
    // Clipped to the grid first (Liang-Barsky), so that the walk never leaves it.
    double t0 = 0.0, t1 = 1.0;
    const double dx = bx - ax, dy = by - ay;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax, double(width) - ax, ay, double(height) - ay};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0.0) {
            if (q[k] < 0.0)
                return;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (!(t0 <= t1))
        return;
    auto cell = [](double v, std::int32_t side) {
        return static_cast<std::int32_t>(std::clamp(std::floor(v), 0.0, double(side - 1)));
    };
    std::int32_t column = cell(ax + t0 * dx, width), row = cell(ay + t0 * dy, height);
    const std::int32_t lastColumn = cell(ax + t1 * dx, width), lastRow = cell(ay + t1 * dy, height);
    const std::int32_t stepX = dx > 0 ? 1 : -1, stepY = dy > 0 ? 1 : -1;
    // The parameter at which the segment crosses the next column and row border.
    auto next = [](double origin, double delta, std::int32_t index, std::int32_t step) {
        if (delta == 0.0)
            return std::numeric_limits<double>::infinity();
        const double border = step > 0 ? double(index + 1) : double(index);
        return (border - origin) / delta;
    };
    double tx = next(ax, dx, column, stepX), ty = next(ay, dy, row, stepY);
    const double deltaX = dx != 0.0 ? std::fabs(1.0 / dx) : std::numeric_limits<double>::infinity();
    const double deltaY = dy != 0.0 ? std::fabs(1.0 / dy) : std::numeric_limits<double>::infinity();
    double enter = t0;
    const std::int64_t limit = std::int64_t(width) + std::int64_t(height) + 4;
    for (std::int64_t steps = 0; steps < limit; ++steps) {
        const double leave = std::min({tx, ty, t1});
        visit(column, row, 0.5 * (enter + leave));
        if (column == lastColumn && row == lastRow)
            return;
        enter = leave;
        if (tx < ty) {
            column += stepX;
            tx += deltaX;
        } else if (ty < tx) {
            row += stepY;
            ty += deltaY;
        } else {
            // Through a corner: the two pixels beside it are only touched at a point.
            column += stepX;
            row += stepY;
            tx += deltaX;
            ty += deltaY;
        }
        if (column < 0 || row < 0 || column >= width || row >= height)
            return;
    }
}

// The cells the marks leave, keyed by row-major pixel index. Mark points are in the target
// layer's target system; back is the transformation into the grid's system.
std::unordered_map<std::uint64_t, MarkCell> BurnMarks(const MarkList& marks, Pixmill::ITransform* transform,
                                                      const ZR::Spatial::Shape::CrsTransformationChoice& back,
                                                      std::int32_t width, std::int32_t height) {
    std::unordered_map<std::uint64_t, MarkCell> cells;
    if (width <= 0 || height <= 0)
        return cells;
    std::unordered_map<std::uint64_t, MarkCell> own;
    for (const LineMark& mark : marks) {
        own.clear();
        std::vector<Point> pixels = mark.points;
        if (!back.IsNoOp())
            back.Transform(pixels.data(), pixels.data() + pixels.size());
        for (Point& p : pixels) {
            double c = 0.0, r = 0.0;
            transform->WorldToPixel(p.x, p.y, 0.0, &c, &r);
            p.x = c;
            p.y = r;
        }
        auto add = [&](std::int32_t column, std::int32_t row, double value) {
            MarkCell& cell = own[std::uint64_t(row) * std::uint64_t(width) + std::uint64_t(column)];
            cell.count = 1;
            if (mark.attribute)
                value = mark.height;
            if (!std::isnan(value)) {
                cell.valid = true;
                cell.low = std::min(cell.low, value);
                cell.high = std::max(cell.high, value);
            }
        };
        for (std::size_t k = 0; k < pixels.size(); ++k) {
            const Point& a = pixels[k];
            if (!std::isfinite(a.x) || !std::isfinite(a.y))
                continue;
            if (pixels.size() == 1) {
                if (a.x >= 0 && a.y >= 0 && a.x < width && a.y < height)
                    add(static_cast<std::int32_t>(a.x), static_cast<std::int32_t>(a.y), a.z);
                continue;
            }
            if (k + 1 == pixels.size())
                break;
            const Point& b = pixels[k + 1];
            if (!std::isfinite(b.x) || !std::isfinite(b.y))
                continue;
            WalkSegment(a.x, a.y, b.x, b.y, width, height, [&](std::int32_t column, std::int32_t row, double t) {
                add(column, row, a.z + t * (b.z - a.z));
            });
        }
        // One shape counts once at a pixel however many of its segments pass it.
        for (const auto& [key, cell] : own) {
            MarkCell& total = cells[key];
            total.count += cell.count;
            if (cell.valid) {
                total.valid = true;
                total.low = std::min(total.low, cell.low);
                total.high = std::max(total.high, cell.high);
            }
        }
    }
    return cells;
}

// Pixel centres of a grid without rotation, in the triangles' own system: x by column and y
// by row, each as PixelToWorld gives them, with the columns and rows in ascending order of
// their coordinate for the searches.
struct CentreAxes {
    std::vector<double> x, y;
    std::vector<std::int32_t> columnOf, rowOf;
    // World to pixel as gdal_rasterize inverts the grid's geotransform: column = [0] + x [1],
    // row = [2] + y [3].
    std::array<double, 4> toPixel{};
};

bool AxisAlignedCentres(Pixmill::ITransform* transform, std::int32_t width, std::int32_t height, CentreAxes& axes) {
    double scale[3] = {}, model[3] = {}, rotation[3] = {};
    transform->GetParameters(scale, model, rotation);
    if (rotation[0] != 0.0 || rotation[1] != 0.0 || scale[0] == 0.0 || scale[1] == 0.0)
        return false;
    axes.toPixel = {-model[0] / scale[0], 1.0 / scale[0], -model[1] / scale[1], 1.0 / scale[1]};
    auto ascending = [](std::vector<double>& values, std::vector<std::int32_t>& indexOf) {
        const auto n = static_cast<std::int32_t>(values.size());
        indexOf.resize(values.size());
        for (std::int32_t k = 0; k < n; ++k)
            indexOf[static_cast<std::size_t>(k)] = k;
        if (n > 1 && values.front() > values.back()) {
            std::reverse(values.begin(), values.end());
            std::reverse(indexOf.begin(), indexOf.end());
        }
        for (std::size_t k = 0; k < values.size(); ++k)
            if (!std::isfinite(values[k]) || (k > 0 && values[k] < values[k - 1]))
                return false;
        return true;
    };
    axes.x.resize(static_cast<std::size_t>(width));
    axes.y.resize(static_cast<std::size_t>(height));
    for (std::int32_t j = 0; j < width; ++j)
        transform->PixelToWorld(j + 0.5, 0.5, &axes.x[static_cast<std::size_t>(j)], nullptr, nullptr);
    for (std::int32_t i = 0; i < height; ++i)
        transform->PixelToWorld(0.5, i + 0.5, nullptr, &axes.y[static_cast<std::size_t>(i)], nullptr);
    return ascending(axes.x, axes.columnOf) && ascending(axes.y, axes.rowOf);
}

// Min and Max by scan lines: every triangle visits the pixel centres it contains, row by row,
// in bands of rows on the pool. The same containment, heights, order-free reduction and
// marks as the pixel-by-pixel loop, so the pixels are the same.
void RasterizeHeights(Pixmill::TiffImage<float>& view, const CentreAxes& axes, const TriangleList& triangles,
                      const LevelPolygons& polygons, const std::unordered_map<std::uint64_t, MarkCell>& cells, int type,
                      float uncovered) {
    using Utility = Geometry::Utility;
    const auto width = static_cast<std::int32_t>(axes.x.size());
    const auto height = static_cast<std::int32_t>(axes.y.size());
    constexpr std::int32_t kBandRows = 16;
    const std::size_t bands = static_cast<std::size_t>((height + kBandRows - 1) / kBandRows);
    // Triangles by the bands of the (sorted) rows their y range reaches; areas once.
    std::vector<std::vector<std::uint32_t>> inBand(bands);
    std::vector<std::uint32_t> unbounded;
    std::vector<double> areas(triangles.size(), 0.0);
    for (std::size_t k = 0; k < triangles.size(); ++k) {
        const auto& t = triangles[k];
        areas[k] = Utility::TriangleArea(t);
        if (areas[k] == 0.0)
            continue;
        const double ys[3] = {t.first.y, t.second.y, t.third.y};
        const double xs[3] = {t.first.x, t.second.x, t.third.x};
        if (!std::all_of(std::begin(ys), std::end(ys), [](double v) { return std::isfinite(v); }) ||
            !std::all_of(std::begin(xs), std::end(xs), [](double v) { return std::isfinite(v); })) {
            unbounded.push_back(static_cast<std::uint32_t>(k));
            continue;
        }
        const double low = std::min({ys[0], ys[1], ys[2]}), high = std::max({ys[0], ys[1], ys[2]});
        const auto first = std::lower_bound(axes.y.begin(), axes.y.end(), low) - axes.y.begin();
        const auto last = std::upper_bound(axes.y.begin(), axes.y.end(), high) - axes.y.begin();
        if (first >= last)
            continue;
        for (auto band = first / kBandRows; band <= (last - 1) / kBandRows; ++band)
            inBand[static_cast<std::size_t>(band)].push_back(static_cast<std::uint32_t>(k));
    }
    // Level polygons by the bands of the rows whose centres lie from their lowest point to
    // their highest, and a row more on either side (the rows their edges cross in pixel space).
    std::vector<std::vector<std::uint32_t>> polygonsInBand(bands);
    for (std::size_t k = 0; k < polygons.polygons.size(); ++k) {
        const auto& polygon = polygons.polygons[k];
        const auto first = std::max<std::ptrdiff_t>(
            std::lower_bound(axes.y.begin(), axes.y.end(), polygon.low) - axes.y.begin() - 1, 0);
        const auto last = std::min<std::ptrdiff_t>(
            std::upper_bound(axes.y.begin(), axes.y.end(), polygon.high) - axes.y.begin() + 1, height);
        if (first >= last)
            continue;
        for (auto band = first / kBandRows; band <= (last - 1) / kBandRows; ++band)
            polygonsInBand[static_cast<std::size_t>(band)].push_back(static_cast<std::uint32_t>(k));
    }
    // Triangles without finite corners are asked through an index of their own, as the
    // pixel-by-pixel loop asks them.
    TriangleList unboundedTriangles;
    Utility::TriangleIndex unboundedIndex;
    for (const std::uint32_t k : unbounded) {
        const auto& t = triangles[k];
        const double low[2] = {std::min({t.first.x, t.second.x, t.third.x}),
                               std::min({t.first.y, t.second.y, t.third.y})};
        const double high[2] = {std::max({t.first.x, t.second.x, t.third.x}),
                                std::max({t.first.y, t.second.y, t.third.y})};
        unboundedIndex.Insert(low, high, static_cast<int>(unboundedTriangles.size()));
        unboundedTriangles.push_back(t);
    }
    const double start = type == Max ? std::numeric_limits<double>::lowest() : std::numeric_limits<double>::max();
    auto fold = [type](double& best, double value) {
        best = type == Max ? std::max(best, value) : std::min(best, value);
    };
    Pixmill::PixelAccessor* const accessor = view.GetAccessor();
    const bool direct = dynamic_cast<Pixmill::MemoryPixelAccessor*>(accessor) != nullptr && !accessor->readOnly &&
                        accessor->pixelBytes == sizeof(float) && accessor->columnStride == sizeof(float);
    auto burnBand = [&](std::size_t band) {
        const std::int32_t firstRow = static_cast<std::int32_t>(band) * kBandRows;
        const std::int32_t rows = std::min(kBandRows, height - firstRow);
        const std::size_t cellsInBand = static_cast<std::size_t>(rows) * static_cast<std::size_t>(width);
        // Per pixel (sorted row, sorted column): the fold, whether any height came, whether any was a number.
        std::vector<double> best(cellsInBand, start);
        std::vector<std::uint8_t> seen(cellsInBand, 0);
        auto add = [&](std::size_t at, double value) {
            seen[at] |= 1;
            if (!std::isnan(value)) {
                seen[at] |= 2;
                fold(best[at], value);
            }
        };
        for (const std::uint32_t k : inBand[band]) {
            const auto& t = triangles[k];
            // The index's box of the triangle bounds the centres it is asked for.
            const double low = std::min({t.first.y, t.second.y, t.third.y});
            const double high = std::max({t.first.y, t.second.y, t.third.y});
            const auto boxFirst =
                std::lower_bound(axes.x.begin(), axes.x.end(), std::min({t.first.x, t.second.x, t.third.x}));
            const auto boxEnd =
                std::upper_bound(axes.x.begin(), axes.x.end(), std::max({t.first.x, t.second.x, t.third.x}));
            for (std::int32_t r = 0; r < rows; ++r) {
                const double y = axes.y[static_cast<std::size_t>(firstRow + r)];
                if (y < low || y > high)
                    continue;
                double left = 0.0, right = 0.0;
                if (!Utility::TriangleRowSpan(t, y, left, right))
                    continue;
                auto c = std::max(std::upper_bound(axes.x.begin(), axes.x.end(), left), boxFirst) - axes.x.begin();
                const auto end =
                    std::min(std::upper_bound(axes.x.begin(), axes.x.end(), right), boxEnd) - axes.x.begin();
                for (; c < end; ++c) {
                    const Point centre{axes.x[static_cast<std::size_t>(c)], y, 0.0};
                    add(static_cast<std::size_t>(r) * static_cast<std::size_t>(width) + static_cast<std::size_t>(c),
                        Utility::HeightInTriangle(t, centre, areas[k]));
                }
            }
        }
        // Each level polygon's rings in pixel space, as gdal_rasterize maps them (the inverse
        // of the grid's pixel-to-world transform, term by term), so that a centre on an edge
        // falls on the same side as there: a row's centre (i + 0.5) takes an edge whose ends
        // lie at or above it and below it, the ring's crossings in pairs burn the columns c
        // with floor(left + 0.5) <= c < floor(right + 0.5), and a level edge on a row's centre
        // that the ring's own inside lies above (in rows) burns its columns the same way.
        struct Edge {
            double ax, ay, bx, by;
            std::int32_t firstRow, endRow; // band rows, in the axes' order
            std::uint32_t ring;
        };
        struct Crossing {
            std::uint32_t ring;
            double x;
        };
        const bool rowsReversed = height > 1 && axes.rowOf.front() != 0;
        const bool columnsReversed = width > 1 && axes.columnOf.front() != 0;
        // Band rows [from, to) of the image rows [first, end).
        auto bandRows = [&](std::int64_t first, std::int64_t end, std::int32_t& from, std::int32_t& to) {
            first = std::clamp<std::int64_t>(first, 0, height);
            end = std::clamp<std::int64_t>(end, 0, height);
            const std::int64_t lo = rowsReversed ? height - end : first, hi = rowsReversed ? height - first : end;
            from = static_cast<std::int32_t>(std::max<std::int64_t>(lo, firstRow) - firstRow);
            to = static_cast<std::int32_t>(std::min<std::int64_t>(hi, firstRow + rows) - firstRow);
        };
        // The first image row whose centre lies at or below v (in rows).
        auto rowFrom = [](double v) {
            auto i = static_cast<std::int64_t>(std::floor(v - 0.5));
            while (double(i) + 0.5 < v)
                ++i;
            while (double(i - 1) + 0.5 >= v)
                --i;
            return i;
        };
        // Columns [first, end) of the image as the axes' columns [from, to).
        auto axisColumns = [&](std::int64_t first, std::int64_t end, std::ptrdiff_t& from, std::ptrdiff_t& to) {
            first = std::clamp<std::int64_t>(first, 0, width);
            end = std::clamp<std::int64_t>(end, 0, width);
            from = static_cast<std::ptrdiff_t>(columnsReversed ? width - end : first);
            to = static_cast<std::ptrdiff_t>(columnsReversed ? width - first : end);
        };
        auto pixelColumn = [](double x) {
            const double c = std::floor(x + 0.5);
            return c < -1.0 ? std::int64_t(-1) : c > 2147483647.0 ? std::int64_t(2147483647) : std::int64_t(c);
        };
        std::vector<Edge> edges;
        std::vector<Crossing> crossings;
        std::vector<std::pair<std::ptrdiff_t, int>> steps;
        std::vector<std::array<double, 2>> ringPixels;
        for (const std::uint32_t k : polygonsInBand[band]) {
            const auto& polygon = polygons.polygons[k];
            // A polygon whose rows (in pixel space, as its points map there) are none of the
            // band's burns nothing here: its rings are not mapped.
            {
                const double v1 = axes.toPixel[2] + polygon.low * axes.toPixel[3];
                const double v2 = axes.toPixel[2] + polygon.high * axes.toPixel[3];
                std::int32_t from = 0, to = 0;
                bandRows(rowFrom(std::min(v1, v2)), rowFrom(std::max(v1, v2)) + 1, from, to);
                if (from >= to)
                    continue;
            }
            edges.clear();
            std::int32_t polygonFirst = rows, polygonEnd = 0;
            for (std::size_t ring = polygon.firstRing; ring < polygon.endRing; ++ring) {
                const auto& span = polygons.rings[ring];
                ringPixels.clear();
                for (std::size_t i = 0; i < span.count; ++i)
                    ringPixels.push_back({axes.toPixel[0] + span.points[i].x * axes.toPixel[1],
                                          axes.toPixel[2] + span.points[i].y * axes.toPixel[3]});
                // Twice the ring's signed area: its turning sense tells on which side of an
                // edge the ring's own inside lies.
                double area = 0.0;
                for (std::size_t i = 0; i < ringPixels.size(); ++i) {
                    const auto& a = ringPixels[i];
                    const auto& b = ringPixels[i + 1 < ringPixels.size() ? i + 1 : 0];
                    area += a[0] * b[1] - b[0] * a[1];
                }
                for (std::size_t i = 0; i < ringPixels.size(); ++i) {
                    auto a = ringPixels[i];
                    auto b = ringPixels[i + 1 < ringPixels.size() ? i + 1 : 0];
                    if (a[1] == b[1]) {
                        if (area == 0.0 || a[0] == b[0] || (b[0] > a[0]) == (area > 0.0))
                            continue;
                        const std::int64_t row = rowFrom(a[1]);
                        if (double(row) + 0.5 != a[1])
                            continue;
                        std::int32_t from = 0, to = 0;
                        bandRows(row, row + 1, from, to);
                        if (from >= to)
                            continue;
                        std::ptrdiff_t left = 0, right = 0;
                        axisColumns(pixelColumn(std::min(a[0], b[0])), pixelColumn(std::max(a[0], b[0])), left, right);
                        for (auto c = left; c < right; ++c)
                            add(static_cast<std::size_t>(from) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(c),
                                polygon.height);
                        continue;
                    }
                    if (a[1] > b[1])
                        std::swap(a, b);
                    std::int32_t from = 0, to = 0;
                    bandRows(rowFrom(a[1]), rowFrom(b[1]), from, to);
                    if (from >= to)
                        continue;
                    edges.push_back({a[0], a[1], b[0], b[1], from, to, static_cast<std::uint32_t>(ring)});
                    polygonFirst = std::min(polygonFirst, from);
                    polygonEnd = std::max(polygonEnd, to);
                }
            }
            const bool single =
                polygon.endRing - polygon.firstRing == 1 && polygons.rings[polygon.firstRing].weight > 0;
            for (std::int32_t r = polygonFirst; r < polygonEnd; ++r) {
                const double dy = double(axes.rowOf[static_cast<std::size_t>(firstRow + r)]) + 0.5;
                crossings.clear();
                for (const Edge& e : edges)
                    if (r >= e.firstRow && r < e.endRow)
                        crossings.push_back({e.ring, (dy - e.ay) * (e.bx - e.ax) / (e.by - e.ay) + e.ax});
                std::sort(crossings.begin(), crossings.end(), [](const Crossing& p, const Crossing& q) {
                    return p.ring != q.ring ? p.ring < q.ring : p.x < q.x;
                });
                const std::size_t rowAt = static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
                steps.clear();
                for (std::size_t c = 0; c + 1 < crossings.size(); c += 2) {
                    if (crossings[c].ring != crossings[c + 1].ring)
                        break; // a ring always crosses a row an even number of times
                    std::ptrdiff_t left = 0, right = 0;
                    axisColumns(pixelColumn(crossings[c].x), pixelColumn(crossings[c + 1].x), left, right);
                    if (left >= right)
                        continue;
                    if (single) {
                        for (auto at = left; at < right; ++at)
                            add(rowAt + static_cast<std::size_t>(at), polygon.height);
                        continue;
                    }
                    const int weight = polygons.rings[crossings[c].ring].weight;
                    steps.emplace_back(left, weight);
                    steps.emplace_back(right, -weight);
                }
                if (steps.empty())
                    continue;
                std::sort(steps.begin(), steps.end());
                int cover = 0;
                for (std::size_t s = 0; s + 1 < steps.size(); ++s) {
                    cover += steps[s].second;
                    if (cover > 0)
                        for (auto at = steps[s].first; at < steps[s + 1].first; ++at)
                            add(rowAt + static_cast<std::size_t>(at), polygon.height);
                }
            }
        }
        if (!unbounded.empty())
            for (std::int32_t r = 0; r < rows; ++r)
                for (std::int32_t c = 0; c < width; ++c) {
                    const Point centre{axes.x[static_cast<std::size_t>(c)],
                                       axes.y[static_cast<std::size_t>(firstRow + r)], 0.0};
                    for (const double value :
                         Utility::GetInterpolatedHeight(centre, unboundedTriangles, unboundedIndex))
                        add(static_cast<std::size_t>(r) * static_cast<std::size_t>(width) + static_cast<std::size_t>(c),
                            value);
                }
        for (std::int32_t r = 0; r < rows; ++r) {
            const std::int32_t i = axes.rowOf[static_cast<std::size_t>(firstRow + r)];
            // A row of single floats in memory is written in place, not pixel by pixel
            // through the view.
            std::uint8_t* const rowAddress = direct ? view.GetPixelAddress(0, i) : nullptr;
            for (std::int32_t c = 0; c < width; ++c) {
                const std::int32_t j = axes.columnOf[static_cast<std::size_t>(c)];
                const std::size_t at =
                    static_cast<std::size_t>(r) * static_cast<std::size_t>(width) + static_cast<std::size_t>(c);
                if (!cells.empty()) {
                    auto found = cells.find(std::uint64_t(i) * std::uint64_t(width) + std::uint64_t(j));
                    if (found != cells.end())
                        add(at, !found->second.valid ? std::numeric_limits<double>::quiet_NaN()
                                                     : (type == Min ? found->second.low : found->second.high));
                }
                if (seen[at] == 0)
                    add(at, uncovered);
                float value =
                    (seen[at] & 2) != 0 ? static_cast<float>(best[at]) : std::numeric_limits<float>::quiet_NaN();
                if (value == 0.0f)
                    value = 0.0f;
                if (rowAddress != nullptr)
                    std::memcpy(rowAddress + std::size_t(j) * sizeof(float), &value, sizeof(float));
                else
                    view.SetPixel(j, i, value);
            }
        }
    };
    Platform::Threading::ParallelFor(bands, GetRowParallelism(), burnBand);
}

// Whether Min and Max go by scan lines over the target (a grid without rotation in the
// shapes' own system), and its centres if so; false also where the target is not whole,
// which the burn itself then reports.
bool ScanLineAxes(ZR::Interfaces::IRasterObject* object, int type, CentreAxes* axes) {
    if (type != Min && type != Max)
        return false;
    try {
        Pixmill::ITiffImage* image = object->GetWritableImage();
        ZR::Interfaces::IRasterLayer* layer = object->GetRasterLayer();
        if (image == nullptr || layer == nullptr)
            return false;
        Core::Ptr<Pixmill::ITransform> transform;
        image->GetTransform(transform.GetAddressOf());
        if (!transform)
            return false;
        ZR::Interfaces::ICrs* source = layer->GetSourceCrs() != nullptr ? layer->GetSourceCrs() : layer->GetTargetCrs();
        if (!detail::CachedTransformation(source, layer->GetTargetCrs()).IsNoOp())
            return false;
        CentreAxes own;
        return AxisAlignedCentres(transform.GetRaw(), image->GetWidth(), image->GetHeight(),
                                  axes != nullptr ? *axes : own);
    } catch (const std::exception&) {
        return false;
    }
}

void Rasterize(const Core::Ptr<ZR::Interfaces::IRasterObject>& target, const TriangleList& triangles,
               const Geometry::Utility::TriangleIndex* index, const MarkList& marks, int type, float uncovered,
               bool wholeIndex, const LevelPolygons& polygons) {
    ZR::Interfaces::IRasterObject* object = Required(target);
    Pixmill::ITiffImage* image = object->GetWritableImage();
    if (image == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
    Pixmill::TiffImage<float> view{Core::Ptr<Pixmill::IImage>(image)};
    const std::int32_t width = image->GetWidth(), height = image->GetHeight();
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

    const auto cells =
        BurnMarks(marks, transform.GetRaw(), detail::CachedTransformation(system, source), width, height);

    // The burn by scan lines writes every pixel of a single-sample image from its bands'
    // threads: a new image's pages are first touched there, not cleared on this thread.
    const bool everyPixel = pixelBytes == sizeof(float) && image->GetSamplesPerPixel() == 1;
    CentreAxes axes;
    const bool byScanLines = wholeIndex && ScanLineAxes(object, type, &axes);
    if (width > 0 && height > 0 && !(byScanLines && everyPixel))
        std::memset(image->GetData(0, 0), 0, std::uint64_t(width) * std::uint64_t(height) * pixelBytes);

    if (byScanLines) {
        RasterizeHeights(view, axes, triangles, polygons, cells, type, uncovered);
        return;
    }
    if (!polygons.polygons.empty())
        throw std::logic_error("Level polygons are burnt by scan lines only");
    Geometry::Utility::TriangleIndex built;
    if (index == nullptr) {
        IndexTriangles(triangles, built);
        index = &built;
    }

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
            const MarkCell* cell = nullptr;
            if (!cells.empty()) {
                auto found = cells.find(std::uint64_t(i) * std::uint64_t(width) + std::uint64_t(j));
                if (found != cells.end())
                    cell = &found->second;
            }
            if (type == Mask) {
                value = cell != nullptr || Geometry::Utility::IntersectsWithPolygon(square, triangles, *index) ? 1.0f
                                                                                                               : 0.0f;
            } else if (type == Count) {
                value = static_cast<float>(Geometry::Utility::CountTriangles(square, triangles, *index) +
                                           (cell != nullptr ? cell->count : 0));
            } else {
                std::vector<double> heights = Geometry::Utility::GetInterpolatedHeight(centre, triangles, *index);
                if (cell != nullptr)
                    heights.push_back(!cell->valid ? std::numeric_limits<double>::quiet_NaN()
                                                   : (type == Min ? cell->low : cell->high));
                if (heights.empty())
                    heights.push_back(uncovered);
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

} // namespace

} // namespace ZR::Spatial::Raster::RasterUtils
