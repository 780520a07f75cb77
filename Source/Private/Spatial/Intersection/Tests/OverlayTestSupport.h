/*
 * Turns plain lists of features into shape layers for the operations under test and reads their
 * results back as areas, rings and text. The same features can go two ways: MakeLayer builds a
 * layer in memory and Wkt writes a polygon as text for another program, so both work on the same
 * coordinates. Results are measured shape by shape through Area or taken apart into points by
 * Rings.
 */
#pragma once

#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Shape/Intersection/Intersection.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>

#include <cmath>
#include <cstdio>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace OverlayTest {

using Point = Geometry::Point3<double>;
using Ring = std::vector<Point>;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

inline Ring Rectangle(double x0, double y0, double x1, double y1, double z = 0.0) {
    return {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}};
}

inline Ring Reversed(Ring ring) { return Ring(ring.rbegin(), ring.rend()); }

// For polygon layers outer and holes are closed rings, the first point repeated at the end; for
// other types outer is a plain line and holes are ignored.
struct Feature {
    std::int64_t id;
    std::string name;
    Ring outer;
    std::vector<Ring> holes;
};

// A polygon layer with the attributes "id" (64-bit integer) and "name" (text).
inline Core::Ptr<ShapeLayerImpl> MakeLayer(const std::string& name, const std::string& title,
                                           const std::vector<Feature>& features, std::int32_t type = 3) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(type);
    layer->SetName(name.c_str());
    layer->SetLayerKind(title.c_str());
    // The two columns come before the shapes, since their pointers are the keys under which each
    // shape's values are set below.
    auto* id = layer->AddHeaderObject("id", static_cast<std::int32_t>(::Data::Structures::ValueType::Int64));
    auto* label = layer->AddHeaderObject("name", static_cast<std::int32_t>(::Data::Structures::ValueType::String));
    layer->BeginShapeInsertion();
    for (const Feature& feature : features) {
        ZR::Spatial::Shape::impl::PolygonDescription description{feature.outer, {}};
        for (const Ring& hole : feature.holes)
            description.Holes.emplace_back(hole);
        ShapeObjectImpl* shape = type == 3 ? layer->InsertShapeObject(description)
                                           : layer->InsertShapeObject(std::span<const Point>(feature.outer));
        shape->SetAttributeValue(id, ::Data::Variant(feature.id), false);
        shape->SetAttributeValue(label, ::Data::Variant::FromString(feature.name), false);
    }
    layer->EndShapeInsertion();
    return layer;
}

// The layer's shapes in order, as the operations take them.
inline std::vector<ZR::Interfaces::IShapeObject*> AllShapes(ShapeLayerImpl& layer) {
    std::vector<ZR::Interfaces::IShapeObject*> shapes;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        shapes.push_back(layer.GetShapeObject(i));
    return shapes;
}

// Numbers come back as text too, id 14 as "14", so callers parse them again.
inline std::string Value(ShapeObjectImpl* shape, const std::string& name) {
    return shape->GetAttributeValue(name).Value.ToString();
}

// Area of a shape: outer parts added, holes subtracted.
inline double Area(ZR::Interfaces::IShapeObject* shape) {
    double area = 0.0;
    for (const auto& polygon : ZR::Spatial::Shape::SplitPolygonParts(shape)) {
        // A square of 8 by 8 with a hole of 2.5 by 2.5 gives 64 - 6.25 = 57.75.
        area += Geometry::PolygonView<Point>{polygon.outer.data(), polygon.outer.size()}.Area();
        for (const auto& hole : polygon.holes)
            area -= Geometry::PolygonView<Point>{hole.data(), hole.size()}.Area();
    }
    return area;
}

// Overlapping shapes count once each, so the sum equals the area of the union only when no shapes
// overlap.
inline double Area(ShapeLayerImpl& layer) {
    double area = 0.0;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        area += Area(layer.GetShapeObject(i));
    return area;
}

inline std::vector<Ring> Rings(ZR::Interfaces::IShapeObject* shape) {
    std::vector<Ring> rings;
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(shape->CountParts()); ++p) {
        const Point* points = shape->GetPartPointsConst(p);
        // Copies the points, so the rings stay usable after the shape is gone; outer parts and
        // holes end up in one list without a mark.
        rings.emplace_back(points, points + shape->CountPartPoints(p));
    }
    return rings;
}

inline std::string Wkt(const Feature& feature) {
    std::ostringstream text;
    // 17 significant digits bring a double back exactly; the default 6 would turn 1234.567 into
    // 1234.57.
    text.precision(17);
    auto ring = [&](const Ring& r) {
        text << '(';
        for (std::size_t i = 0; i < r.size(); ++i)
            text << (i ? "," : "") << r[i].x << ' ' << r[i].y << ' ' << r[i].z;
        text << ')';
    };
    text << "POLYGON Z (";
    ring(feature.outer);
    for (const Ring& hole : feature.holes) {
        text << ',';
        ring(hole);
    }
    text << ')';
    return text.str();
}

} // namespace OverlayTest
