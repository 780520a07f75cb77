/*
 * Turns filter values into a geometry class with a list of parts, and answers eight spatial
 * relations between two such geometries. FilterGeometryFromValue picks a reader by value type and
 * drops binary values and shape objects whose box misses the layer's extent. Classes are 1 for
 * points, 2 for lines and 3 for polygons, so the dimension is the class less one. Input that can't
 * be read becomes class 0 or an empty part list, which the evaluation accepts and answers with no
 * relation. EvaluateSpatialOperation has Relate build one matrix, reads the standard relations
 * from it, then adjusts them by class before picking one.
 */
#include <ZR/Spatial/Relations/SpatialPredicates.h>

#include <Data/Array.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Spatial/Algorithm/GeometryCore.h>
#include <ZR/Spatial/Relations/PolylineRelations.h>
#include <ZR/Spatial/Relations/SpatialRelate.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/Spatial/Shape/Gpkg/GeopackageGeometryInstance.h>
#include <ZR/Spatial/Shape/Wkb.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>

namespace ZR::Spatial::Shape {

namespace {

using Parts = std::vector<ShapePart>;
using Point = ShapePart::Point;

// Class 0 means an unknown type. Parts that exist but hold no points pass here, as Relate deals
// with empty operands itself.
bool Decidable(std::uint8_t cV, const Parts& v, std::uint8_t cF, const Parts& f) noexcept {
    return !v.empty() && !f.empty() && cV >= 1 && cV <= 3 && cF >= 1 && cF <= 3;
}

// The defaults double as the answer for an undecidable pair: no relation holds.
struct Answers {
    bool Intersects = false;
    bool Equals = false;
    bool Touches = false;
    bool Crosses = false;
    bool Within = false;
    bool Contains = false;
    bool Overlaps = false;
};

// The relations as the matrix defines them for geometries of dimensions dV and dF.
Answers FromMatrix(const RelateMatrix& m, int dV, int dF) noexcept {
    constexpr RelatePlace I = RelatePlace::Interior, B = RelatePlace::Boundary, E = RelatePlace::Exterior;
    Answers a;
    const bool insides = m.Meets(I, I);
    // Exterior cells are left out, since a meeting needs a place that belongs to both geometries.
    a.Intersects = insides || m.Meets(I, B) || m.Meets(B, I) || m.Meets(B, B);
    // Nothing of the first may reach the second's exterior, and the interiors must meet: a line
    // lying wholly on a polygon's ring is not within it.
    a.Within = insides && !m.Meets(I, E) && !m.Meets(B, E);
    a.Contains = insides && !m.Meets(E, I) && !m.Meets(E, B);
    a.Equals = a.Within && a.Contains;
    a.Touches = !insides && a.Intersects;
    // Crosses depends on the dimensions: the lower-dimensional geometry must lie partly inside and
    // partly outside the other. Two lines cross when their interiors share points only:
    // (0,0)-(4,0) and (2,-1)-(2,1) give dimension 0 and cross, while (0,0)-(4,0) and (2,0)-(6,0)
    // give 1 and overlap instead.
    if (dV < dF)
        a.Crosses = insides && m.Meets(I, E);
    else if (dV > dF)
        a.Crosses = insides && m.Meets(E, I);
    else if (dV == 1)
        a.Crosses = m.At(I, I) == 0;
    if (dV == dF)
        a.Overlaps = insides && m.Meets(I, E) && m.Meets(E, I) && (dV != 1 || m.At(I, I) == 1);
    return a;
}

// The lines meet the rings, and only at ring vertices: no shared stretch, no meeting inside an edge.
bool MeetRingsOnlyAtVertices(const Parts& lines, const Parts& rings) noexcept {
    // Compares exactly and against the vertices of all rings, so a meeting point computed even
    // slightly off a corner counts as inside an edge.
    const auto isVertex = [&](const Algorithm::Point2& p) {
        return std::any_of(rings.begin(), rings.end(), [&](const ShapePart& ring) {
            return std::any_of(ring.Points.begin(), ring.Points.end(),
                               [&](const Point& q) { return q.x == p.x && q.y == p.y; });
        });
    };
    bool met = false;
    for (const ShapePart& line : lines)
        for (std::size_t i = 0; i + 1 < line.Points.size(); ++i)
            for (const ShapePart& ring : rings)
                for (std::size_t j = 0, n = ring.Points.size(); j < n; ++j) {
                    // The index wraps from the last vertex to the first, which closes a ring
                    // stored without a repeated end point.
                    const auto meeting = Algorithm::IntersectSegments(
                        Algorithm::Xy(line.Points[i]), Algorithm::Xy(line.Points[i + 1]), Algorithm::Xy(ring.Points[j]),
                        Algorithm::Xy(ring.Points[(j + 1) % n]));
                    if (meeting.Kind == Algorithm::SegmentMeeting::Overlap ||
                        (meeting.Kind == Algorithm::SegmentMeeting::Point && !isVertex(meeting.First)))
                        return false;
                    met = met || meeting.Kind == Algorithm::SegmentMeeting::Point;
                }
    // False when nothing met at all, so a line wholly inside a polygon doesn't qualify.
    return met;
}

// The relations with this library's own boundary readings (see SpatialPredicates.h).
Answers Relations(std::uint8_t cV, const Parts& v, std::uint8_t cF, const Parts& f) {
    if (!Decidable(cV, v, cF, f))
        return {};
    const RelateMatrix m = Relate(cV, v, cF, f);
    // Equals comes from here unchanged, and so does Touches except for the corner case below; the
    // other adjustments leave them alone. A point on a ring therefore both touches the polygon and
    // lies within it.
    Answers a = FromMatrix(m, cV - 1, cF - 1);
    constexpr RelatePlace I = RelatePlace::Interior, B = RelatePlace::Boundary, E = RelatePlace::Exterior;
    // Kept before Crosses is overwritten, because the Overlaps answers below are taken from the
    // matrix's own reading.
    const bool geosCrosses = a.Crosses;
    // Points on the other's boundary lie within it.
    if (cV == 1)
        a.Within = (m.Meets(I, I) || m.Meets(I, B)) && !m.Meets(I, E);
    // The mirror of the rule above: a first geometry contains points on its boundary, provided
    // none of them lies outside it.
    if (cF == 1)
        a.Contains = (m.Meets(I, I) || m.Meets(B, I)) && !m.Meets(E, I);
    // Points cross nothing; points partly in a line or polygon overlap it.
    if (cV == 1 || cF == 1)
        a.Crosses = false;
    // Two points of which one is inside a polygon give crosses in the matrix, and end up as
    // overlaps only.
    if (cV == 1 && cF != 1)
        a.Overlaps = geosCrosses;
    // A line passing a polygon's corner touches and overlaps it.
    if (cV == 2 && cF == 3 && geosCrosses && MeetRingsOnlyAtVertices(v, f)) {
        // Example: the line (-1,-1)-(5,5) through the square (0,0)-(4,4) meets its rings only at
        // two corners, so it touches and overlaps. Moved to pass through the inside of an edge, it
        // would still cross.
        a.Touches = true;
        a.Crosses = false;
        a.Overlaps = true;
    }
    // Overlapping polygons cross; a polygon crossed by a line overlaps it.
    if (cV == 3 && cF == 3)
        a.Crosses = a.Overlaps;
    if (cV == 3 && cF == 2)
        a.Overlaps = geosCrosses;
    return a;
}

} // namespace

bool BoxesMeet(double aMinX, double aMinY, double aMaxX, double aMaxY, double bMinX, double bMinY, double bMaxX,
               double bMaxY) noexcept {
    // Strict comparisons let boxes that share only an edge or corner meet. A NaN bound makes its
    // comparisons false, so it never rules a box out.
    return !(aMaxX < bMinX || aMinX > bMaxX || aMaxY < bMinY || aMinY > bMaxY);
}

std::uint8_t GeometryClassOfType(std::int32_t geometryType) noexcept {
    // The mask keeps the low 12 bits, so flags above them are ignored: 0x80000003 gives 3, a
    // polygon. Offsets in thousands are not removed: 1003 stays 1003 and gives 0.
    switch (geometryType & 0xFFF) {
    case 1:
    case 4: return 1;
    case 2:
    case 5: return 2;
    case 3:
    case 6: return 3;
    default: return 0;
    }
}

namespace {

// An extent that isn't known meets everything, so a missing layer or box never filters a geometry
// out.
struct Extent {
    bool Known = false;
    double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
    bool Meets(double minX, double minY, double maxX, double maxY) const noexcept {
        return !Known || BoxesMeet(MinX, MinY, MaxX, MaxY, minX, minY, maxX, maxY);
    }
};

Extent LayerExtent(ZR::Interfaces::IShapeLayer* layer) {
    Extent extent;
    if (layer == nullptr)
        return extent;
    ZR::Interfaces::IBoundingBox3d* box = nullptr;
    if (!layer->GetExtent(&box) || box == nullptr)
        return extent;
    auto held = Core::Ptr<ZR::Interfaces::IBoundingBox3d>::Adopt(box);
    if (const auto* b = box->GetBox()) {
        extent = {true, b->min.x, b->min.y, b->max.x, b->max.y};
    }
    return extent;
}

bool PartsMeetExtent(const Parts& parts, const Extent& extent) {
    // Starts inverted so that the first point sets all four bounds. lowest() is needed because
    // min() is the smallest positive double and would spoil negative maxima. Without points the
    // box stays inverted and misses any ordinary known extent.
    double minX = std::numeric_limits<double>::max(), minY = minX;
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    for (const ShapePart& part : parts)
        for (const Point& q : part.Points) {
            minX = std::min(minX, q.x);
            minY = std::min(minY, q.y);
            maxX = std::max(maxX, q.x);
            maxY = std::max(maxY, q.y);
        }
    return extent.Meets(minX, minY, maxX, maxY);
}

std::uint8_t ClassOfWktType(std::int32_t type) noexcept {
    if (type < 0)
        return 0;
    // Thousands carry the coordinate variant and the rest the type: 2005 gives 5, lines. The limit
    // of 3006 is the last accepted code, a multipolygon of the fourth variant.
    const std::int32_t base = type % 1000;
    if (type > 3006)
        return 0;
    switch (base) {
    case 1:
    case 4: return 1;
    case 2:
    case 5: return 2;
    case 3:
    case 6: return 3;
    default: return 0;
    }
}

} // namespace

FilterGeometry FilterGeometryFromText(ZR::Interfaces::IShapeLayer* layer, std::string_view text) {
    WktParseResult parsed = ParseWktGeometry(text);
    if (!parsed.Success)
        return {};
    FilterGeometry geometry;
    geometry.Class = ClassOfWktType(parsed.Type);
    Core::Ptr<ZR::Interfaces::ICrs> textCrs = CrsFromEwktPrefix(parsed);
    ZR::Interfaces::ICrs* layerCrs = nullptr;
    // The target CRS wins over the source CRS. Coordinates change only if the text names a CRS and
    // the layer has one; otherwise they are used as written.
    if (layer != nullptr)
        layerCrs = layer->GetTargetCrs() != nullptr ? layer->GetTargetCrs() : layer->GetSourceCrs();
    if (!textCrs.IsEmpty() && layerCrs != nullptr) {
        const CrsTransformationChoice transformation = CreateCrsTransformation(textCrs.Get(), layerCrs);
        for (ShapePart& part : parsed.Parts)
            transformation.Transform(part.Points.data(), part.Points.data() + part.Points.size());
    }
    for (ShapePart& part : parsed.Parts) {
        part.MarkHole(part.Hole);
        // Part order must be kept: Relate takes the holes that directly follow an outer ring as
        // belonging to it.
        geometry.Parts.push_back(std::move(part));
    }
    return geometry;
}

FilterGeometry FilterGeometryFromWkb(const std::uint8_t* bytes, std::size_t size) {
    // One byte-order byte and a four-byte type code are the least that can be classified.
    if (bytes == nullptr || size < 5)
        return {};
    std::uint32_t word = 0;
    std::memcpy(&word, bytes + 1, 4);
    // A leading 0 marks big-endian data, so the code is swapped for a little-endian host: bytes 00
    // 00 00 03 load as 0x03000000 and become 3.
    if (bytes[0] == 0)
        word = ((word & 0xFFu) << 24) | ((word & 0xFF00u) << 8) | ((word >> 8) & 0xFF00u) | (word >> 24);
    auto code = static_cast<std::int32_t>(word);
    // A set top bit makes the code negative, and the mask clears the top four bits: 0x80000003
    // becomes 3. Otherwise the thousands offset is taken off, as in 2003 to 3.
    if (code < 0)
        code &= 0x0FFFFFFF;
    else if (code >= 3000)
        code -= 3000;
    else if (code >= 2000)
        code -= 2000;
    else if (code >= 1000)
        code -= 1000;
    FilterGeometry geometry;
    if (code == 1 || code == 4)
        geometry.Class = 1;
    else if (code == 3 || code == 6 || code == 10 || code == 12 || code == 14)
        geometry.Class = 3;
    else if (code == 7 || code == 11 || code < 1 || code > 14)
        geometry.Class = 0;
    else
        geometry.Class = 2;
    try {
        geometry.Parts = ReadWkbParts(bytes, size);
    } catch (const std::exception&) {
        // Drops the class set above too, so malformed bytes give an entirely empty geometry.
        return {};
    }
    return geometry;
}

FilterGeometry FilterGeometryFromShapeObject(const Core::Ptr<ZR::Interfaces::IShapeObject>& shape) {
    FilterGeometry geometry;
    if (shape.IsEmpty())
        return geometry;
    ZR::Interfaces::IShapeLayer* layer = shape->GetShapeLayer();
    const std::int32_t base = layer != nullptr ? layer->GetBaseGeometryType() : 0;
    geometry.Class = base >= 1 && base <= 3 ? static_cast<std::uint8_t>(base) : 0;
    const auto count = static_cast<std::int32_t>(shape->CountParts());
    for (std::int32_t i = 0; i < count; ++i) {
        const auto* points = shape->GetPartPointsConst(i);
        const auto n = static_cast<std::size_t>(shape->CountPartPoints(i));
        // A part without points is still added, with length 0, rather than read through a null
        // pointer.
        ShapePart part(points, points == nullptr ? 0 : n);
        part.MarkHole(shape->IsOuterPart(i) ? 0 : 1);
        geometry.Parts.push_back(std::move(part));
    }
    return geometry;
}

FilterGeometry FilterGeometryFromValue(ZR::Interfaces::IShapeLayer* layer, const ::Data::Variant& value,
                                       bool skipExtentTest) {
    using ::Data::Structures::ValueType;
    try {
        const ValueType type = value.GetType();
        if (type == ValueType::String)
            return FilterGeometryFromText(layer, value.as_string_view());
        if (type == ValueType::Array) {
            const ::Data::Array array = value.ToArray();
            const auto size = static_cast<std::size_t>(array.GetSize());
            const auto* bytes = static_cast<const std::uint8_t*>(array.GetData());
            // Ensures that the two signature bytes below can be read.
            if (size <= 2 || bytes == nullptr)
                return {};
            const Extent extent = LayerExtent(layer);
            if (bytes[0] == 'G' && bytes[1] == 'P') {
                Gpkg::GeopackageGeometryInstance blob(bytes, size);
                blob.LocateWkb();
                const auto envelope = blob.GetEnvelope2d();
                // The envelope is tested first, so a blob off the layer is dropped before its WKB
                // is parsed.
                if (!extent.Meets(envelope.min.x, envelope.min.y, envelope.max.x, envelope.max.y))
                    return {};
                return FilterGeometryFromWkb(blob.GetWkbConst(), blob.GetWkbSize());
            }
            FilterGeometry geometry = FilterGeometryFromWkb(bytes, size);
            if (!skipExtentTest && !PartsMeetExtent(geometry.Parts, extent))
                return {};
            return geometry;
        }
        // Strings and arrays have been handled; other plain values hold no geometry.
        if (value.GetKind() == ::Data::Structures::ValueKind::Value)
            return {};
        if (Core::IObject* object = value.GetObject()) {
            Core::Ptr<ZR::Interfaces::IShapeObject> shape(dynamic_cast<ZR::Interfaces::IShapeObject*>(object));
            // An object of another type fails the cast and gives an empty geometry.
            if (shape.IsEmpty())
                return {};
            ZR::Interfaces::IBoundingBox3d* box = nullptr;
            if (shape->GetBoundingBox(&box) && box != nullptr) {
                auto held = Core::Ptr<ZR::Interfaces::IBoundingBox3d>::Adopt(box);
                const auto* b = box->GetBox();
                if (b != nullptr && !LayerExtent(layer).Meets(b->min.x, b->min.y, b->max.x, b->max.y))
                    return {};
            }
            return FilterGeometryFromShapeObject(shape);
        }
    } catch (const std::invalid_argument&) {
        return {};
    }
    return {};
}

bool EvaluateSpatialOperation(std::uint8_t cV, const std::vector<ShapePart>& v, std::uint8_t cF,
                              const std::vector<ShapePart>& f, std::int32_t operation) {
    // Checked before any geometry work, so an unknown operation throws even for undecidable input.
    // The test relies on Intersects and Overlaps being the lowest and highest codes.
    if (operation < SpatialOperation::Intersects || operation > SpatialOperation::Overlaps)
        throw std::runtime_error("Operation not implemented");
    const Answers a = Relations(cV, v, cF, f);
    switch (operation) {
    case SpatialOperation::Intersects: return a.Intersects;
    // As the negation of Intersects, this is true for an undecidable pair, the one operation that
    // is.
    case SpatialOperation::Disjoint: return !a.Intersects;
    case SpatialOperation::Equals: return a.Equals;
    case SpatialOperation::Touches: return a.Touches;
    case SpatialOperation::Crosses: return a.Crosses;
    case SpatialOperation::Within: return a.Within;
    case SpatialOperation::Contains: return a.Contains;
    case SpatialOperation::Overlaps: return a.Overlaps;
    default: throw std::runtime_error("Operation not implemented");
    }
}

} // namespace ZR::Spatial::Shape
