/*
 * Runs the polygon operations on whole layers: intersection, difference, union, cleaning,
 * buffering and overlap removal. Each one gathers shapes as InputRing entries, picks a grid for
 * them, lets Clipper work on integer paths, and turns the outcome back into polygons that go into
 * a new layer; the input layers stay as they are. An InputRing only points at its points, so the
 * shape or polygon behind it must live until the clipping is done. Inserts run within a
 * ShapeInsertionScope that is ended before the result is returned. Shapes are grown and neighbours
 * merged in parallel, with each task writing to its own slot.
 */
#include <ZR/Spatial/Shape/Intersection/Intersection.h>

#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Clipping/ClipperPaths.h>
#include <ZR/Spatial/Clipping/ClipperScale.h>
#include <ZR/Spatial/Shape/AttributeObject.h>
#include <ZR/Spatial/Shape/ShapeLayerHelpers.h>
#include <ZR/Spatial/Shape/ShapeLayerInformationImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Core/LogRecord.h>
#include <Core/TypeName.h>
#include <ZR/Spatial/Shape/Intersection/LayerGrid.h>
#include <ZR/Spatial/Shape/Intersection/ParallelForEach.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <unordered_set>

namespace ZR::Spatial::Shape::Intersection {

namespace {

constexpr const char* SourceFile = "Private/Spatial/Shape/Intersection";

using Clipping::InputRing;
using Clipping::Operation;
using ZR::Interfaces::IShapeLayer;
using ZR::Interfaces::IShapeObject;

[[noreturn]] void ThrowNull(const std::string& type) {
    throw std::runtime_error("Null pointer exception! Interface is not accessible: " + type);
}

IShapeLayer* CheckLayer(IShapeLayer* layer) {
    if (layer == nullptr)
        ThrowNull(Core::TypeName<IShapeLayer>());
    return layer;
}

IShapeObject* CheckShape(IShapeObject* shape) {
    if (shape == nullptr)
        ThrowNull(Core::TypeName<IShapeObject>());
    return shape;
}

// A shape can outlive its layer, so a missing parent is an error here. The shape itself is checked
// for null first.
IShapeLayer* ParentLayer(IShapeObject* shape) {
    IShapeLayer* layer = CheckShape(shape)->GetShapeLayer();
    if (layer == nullptr)
        throw std::runtime_error("Parent ShapeLayer does not exists anymore! ShapeLayer lifetime already ended "
                                 "before this ShapeObject");
    return layer;
}

ResultLayer AsResult(const Core::Ptr<IShapeLayer>& layer) {
    auto* memory = ZR::Spatial::Shape::AsMemoryLayer(layer.GetRaw());
    if (memory == nullptr)
        throw std::runtime_error("Copied layer is not an in-memory shape layer");
    return ResultLayer(memory);
}

// A copy of the layer's definition without shapes.
ResultLayer EmptyCopy(IShapeLayer* layer) {
    return AsResult(CopyShapeLayer(Core::Ptr<IShapeLayer>(CheckLayer(layer)), false, false, false));
}

// The outer ring goes in first, then its holes. The clip flag names the operand: false for the
// subject, true for the area that cuts. The entries keep the bare pointers of the spans, not
// copies of the points.
void AddRings(std::vector<InputRing>& inputs, std::span<const Point> outer,
              const std::vector<std::span<const Point>>& holes, bool clip) {
    inputs.push_back({outer.data(), outer.size(), false, clip});
    for (const auto& hole : holes)
        inputs.push_back({hole.data(), hole.size(), true, clip});
}

void AddPolygon(std::vector<InputRing>& inputs, const PolygonWithHoles& polygon, bool clip) {
    AddRings(inputs, polygon.outer, polygon.holes, clip);
}

// The entries point into the polygon's own vectors, so it must not be moved or changed while they
// are in use.
void AddPolygon(std::vector<InputRing>& inputs, const Polygon& polygon, bool clip) {
    inputs.push_back({polygon.outer.data(), polygon.outer.size(), false, clip});
    for (const Ring& hole : polygon.holes)
        inputs.push_back({hole.data(), hole.size(), true, clip});
}

// Every polygon of every polygon shape; the parts of other shapes as outer rings.
void AddShape(std::vector<InputRing>& inputs, IShapeObject* shape, bool clip) {
    CheckShape(shape);
    ZR::Interfaces::IShapeHeader* header = shape->GetShapeHeader();
    // Holes are told apart only for polygon shapes. A shape without a header takes the path for
    // other types, where each part is an outer ring.
    if (header != nullptr && header->GetBaseGeometryType() == 3) {
        for (const PolygonWithHoles& polygon : SplitPolygonParts(shape))
            AddPolygon(inputs, polygon, clip);
        return;
    }
    const auto parts = static_cast<std::int32_t>(shape->CountParts());
    for (std::int32_t p = 0; p < parts; ++p)
        if (const Point* points = shape->GetPartPointsConst(p))
            inputs.push_back({points, shape->CountPartPoints(p), false, clip});
}

void AddLayer(std::vector<InputRing>& inputs, IShapeLayer* layer, bool clip) {
    const std::int32_t count = layer->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i)
        if (IShapeObject* shape = layer->GetShapeObject(i))
            AddShape(inputs, shape, clip);
}

impl::ShapeObjectImpl* InsertPolygon(impl::ShapeLayerImpl& layer, const Polygon& polygon) {
    impl::PolygonDescription description{polygon.outer, {}};
    for (const Ring& hole : polygon.holes)
        description.Holes.emplace_back(hole);
    return layer.InsertShapeObject(description);
}

// All polygons as the parts of one new shape.
impl::ShapeObjectImpl* InsertPolygons(impl::ShapeLayerImpl& layer, const std::vector<Polygon>& polygons) {
    // The parts are written as each outer ring followed directly by its holes, the holes marked as
    // such.
    impl::ShapeObjectImpl* shape = layer.InsertShapeObject();
    for (const Polygon& polygon : polygons) {
        shape->Parts.emplace_back(polygon.outer);
        for (const Ring& hole : polygon.holes)
            shape->Parts.emplace_back(hole).MarkHole(1);
    }
    // The parts were added to the shape directly, after it was inserted, so the layer is told of
    // the change here.
    layer.MarkModified();
    return shape;
}

// The extent is measured over all rings of one run, because they must share a grid to be clipped
// against each other. It is skipped for layers that are not geographic, as GridOf ignores it
// there.
Clipping::Grid GridOfRings(bool geographic, const std::vector<InputRing>& inputs) {
    double extent = 0.0;
    if (geographic)
        for (const InputRing& ring : inputs)
            extent = WidenExtent(extent, ring.points, ring.count);
    return GridOf(geographic, extent);
}

// Largest outer ring first, as ComposePolygons orders them.
std::vector<Polygon> ToPolygons(std::vector<Clipping::PolygonRings> rings) {
    // Sorts pairs of area and index, then moves the rings in that order, each index being used
    // once. The stable sort keeps equal areas in Clipper's order: areas 2, 9, 9 come out as
    // indices 1, 2, 0.
    std::vector<std::pair<double, std::size_t>> order(rings.size());
    for (std::size_t k = 0; k < rings.size(); ++k)
        order[k] = {RingView{rings[k].outer.data(), rings[k].outer.size()}.Area(), k};
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Polygon> polygons(rings.size());
    for (std::size_t k = 0; k < rings.size(); ++k) {
        polygons[k].outer = std::move(rings[order[k].second].outer);
        polygons[k].holes = std::move(rings[order[k].second].holes);
    }
    return polygons;
}

// Polygons as Clipper nests its result: restored rings are never classified again, as a
// vertex restored to its input coordinates may lie a grid step beside another ring.
std::vector<Polygon> Clip(Operation operation, const std::vector<InputRing>& inputs, bool geographic) {
    return ToPolygons(Clipping::ClipPolygons(operation, inputs, GridOfRings(geographic, inputs)));
}

void CopyValues(impl::ShapeObjectImpl* target, IShapeObject* source) { target->CopyAttributesFrom(source); }

// Every value of the source shape on the target under the source layer's prefix.
void SetPrefixedValues(impl::ShapeLayerImpl& result, impl::ShapeObjectImpl* target, IShapeObject* source,
                       IShapeLayer* sourceLayer) {
    // Values are read from the slots of an in-memory shape; for another kind of shape nothing is
    // set.
    auto* shape = ZR::Spatial::Shape::AsMemoryShape(source);
    if (shape == nullptr)
        return;
    const std::string prefix = LayerPrefix(sourceLayer);
    impl::AttributeObject& attributes = result.Information().Attributes;
    for (const AttributeValueSlot& slot : shape->Values) {
        if (!slot.Header)
            continue;
        // The column must have been created by AddPrefixedAttributes under the same prefix; a
        // value without a matching column is passed over.
        impl::AttributeHeader* header = attributes.FindAttribute(prefix + "_" + slot.Header->GetName());
        if (header != nullptr)
            target->SetAttributeValue(header, slot.Value, false);
    }
}

bool IsPolygonLayer(IShapeLayer* layer) { return layer->GetBaseGeometryType() == 3; }

} // namespace

// ---- layer intersection

std::string LayerPrefix(IShapeLayer* layer) {
    // The layer's kind is preferred, and its name is used when the layer has no shapes or no kind.
    // With kind "road" and name "L1" the prefix is "L1" while the layer is empty and "road" once
    // it has a shape. Columns and values must therefore be named while the source layer stays
    // unchanged, or they no longer match.
    CheckLayer(layer);
    const char* title = layer->GetLayerKind();
    const char* name = layer->GetName();
    if (layer->GetShapeObjectCount() == 0 || title == nullptr || *title == '\0')
        return name == nullptr ? std::string() : std::string(name);
    return title;
}

std::string PrefixedAttributeName(IShapeLayer* layer, std::string_view name) {
    return LayerPrefix(layer) + "_" + std::string(name);
}

void AddPrefixedAttributes(IShapeLayer* source, impl::ShapeLayerImpl& target) {
    CheckLayer(source);
    const std::string prefix = LayerPrefix(source);
    auto* memory = ZR::Spatial::Shape::AsMemoryLayer(source);
    if (memory == nullptr)
        throw std::runtime_error("Layer is not an in-memory shape layer");
    for (const auto& header : memory->Information().Attributes.GetHeaders()) {
        const std::string name = prefix + "_" + header->GetName();
        // Layers with the same prefix share their columns: two of kind "road" that both have
        // "width" give one "road_width".
        impl::AttributeHeader* existing = target.Information().Attributes.FindAttribute(name);
        if (existing == nullptr) {
            target.AddHeaderObject(name, header->GetDataType());
        } else if (existing->GetDataType() == 2 && header->GetDataType() != 2) {
            // A column of type 2 gives way to the first differing type that comes along; a column
            // of another type keeps its type whatever later layers have.
            auto result = target.ModifyHeaderObjectDataType(name, header->GetDataType());
            if (!result.Success)
                throw std::runtime_error(result.Message);
        }
    }
}

ResultLayer IntersectWithLayer(const std::vector<Point>& ring, IShapeLayer* layer) {
    // The size is checked first, since the next test reads the first and last point.
    if (ring.size() < 3)
        throw std::runtime_error("Expected at least 3 points");
    // The ring must be closed exactly in x and y; a difference in height is accepted.
    if (!(ring.front().x == ring.back().x && ring.front().y == ring.back().y))
        throw std::runtime_error("First and last point need to have same coordinates!");
    if (!IsPolygonLayer(CheckLayer(layer)))
        throw std::runtime_error("Layer base geometry type must be polygon!");
    ResultLayer result = EmptyCopy(layer);
    // Opened before the first insert and ended after the last one, just before the layer is handed
    // out.
    impl::ShapeInsertionScope insertion(*result);
    for (const auto& candidate : GetShapesInRing(layer, ring.data(), ring.size())) {
        // Each polygon of a candidate is clipped by itself. A ring that covers two parts of a
        // shape gives two result shapes, both with that shape's attribute values. Candidates found
        // only by their box give no pieces.
        for (const PolygonWithHoles& polygon : SplitPolygonParts(candidate.GetRaw())) {
            std::vector<InputRing> inputs{{ring.data(), ring.size(), false, false}};
            AddPolygon(inputs, polygon, true);
            for (const Polygon& piece : Clip(Operation::Intersection, inputs, IsGeographic(layer)))
                CopyValues(InsertPolygon(*result, piece), candidate.GetRaw());
        }
    }
    insertion.End();
    return result;
}

ResultLayer IntersectLayers(const std::vector<IShapeObject*>& shapes, const std::vector<IShapeLayer*>& layers) {
    ResultLayer result = impl::CreateShapeLayer(0x1003);

    // The distinct parent layers, in the order in which their shapes first appear.
    std::vector<IShapeLayer*> parents;
    for (IShapeObject* shape : shapes) {
        IShapeLayer* parent = ParentLayer(shape);
        if (std::find(parents.begin(), parents.end(), parent) == parents.end())
            parents.push_back(parent);
    }
    auto isParent = [&](IShapeLayer* layer) {
        return std::find(parents.begin(), parents.end(), layer) != parents.end();
    };
    // All columns are created before any shape is inserted, as SetPrefixedValues only fills
    // existing ones. Parent layers come first; a clip layer that is also a parent isn't added a
    // second time.
    for (IShapeLayer* parent : parents)
        if (IsPolygonLayer(parent))
            AddPrefixedAttributes(parent, *result);
    for (IShapeLayer* layer : layers)
        if (IsPolygonLayer(CheckLayer(layer)) && !isParent(layer))
            AddPrefixedAttributes(layer, *result);

    bool crsTaken = false;
    impl::ShapeInsertionScope insertion(*result);
    struct Piece {
        Polygon polygon;
        std::vector<Core::Ptr<IShapeObject>> covers; // one shape per clip layer
    };
    for (IShapeObject* source : shapes) {
        IShapeLayer* parent = ParentLayer(source);
        // The first parent that has a source or target system supplies both. This comes before the
        // type check, so a shape that is skipped for not being a polygon can still supply them.
        if (!crsTaken && (parent->GetSourceCrs() != nullptr || parent->GetTargetCrs() != nullptr)) {
            result->SetSourceCrs(parent->GetSourceCrs());
            result->SetTargetCrs(parent->GetTargetCrs());
            crsTaken = true;
        }
        if (!IsPolygonLayer(parent))
            continue;
        for (const PolygonWithHoles& polygon : SplitPolygonParts(source)) {
            // Every polygon starts as one piece and is cut by one layer after another, the pieces
            // of one round being the subjects of the next. A polygon that meets two shapes in the
            // first layer becomes two pieces; if the second layer splits each in three, six
            // remain. With no clip layers the polygon goes into the result uncut.
            std::vector<Piece> pieces(1);
            pieces[0].polygon.outer.assign(polygon.outer.begin(), polygon.outer.end());
            for (const auto& hole : polygon.holes)
                pieces[0].polygon.holes.emplace_back(hole.begin(), hole.end());
            for (IShapeLayer* layer : layers) {
                // A clip layer of another type is refused when a piece first reaches it; while the
                // columns were created it was merely left out.
                if (!IsPolygonLayer(layer))
                    throw std::runtime_error("Layer base geometry type must be polygon!");
                std::vector<Piece> next;
                for (const Piece& piece : pieces) {
                    const Ring& outer = piece.polygon.outer;
                    for (const auto& candidate : GetShapesInRing(layer, outer.data(), outer.size())) {
                        for (const PolygonWithHoles& clip : SplitPolygonParts(candidate.GetRaw())) {
                            // Compares with the box of the original polygon, which encloses all
                            // its pieces, and saves a Clipper run for polygons clearly apart.
                            // Boxes that merely touch go on to be clipped.
                            if (clip.outerBox.min.x > polygon.outerBox.max.x ||
                                clip.outerBox.max.x < polygon.outerBox.min.x ||
                                clip.outerBox.min.y > polygon.outerBox.max.y ||
                                clip.outerBox.max.y < polygon.outerBox.min.y)
                                continue;
                            std::vector<InputRing> inputs;
                            AddPolygon(inputs, piece.polygon, false);
                            AddPolygon(inputs, clip, true);
                            for (Polygon& cut :
                                 Clip(Operation::Intersection, inputs, IsGeographic(parent) || IsGeographic(layer))) {
                                Piece& added = next.emplace_back();
                                added.polygon = std::move(cut);
                                // The list grows by one shape with each layer, so that covers[l]
                                // is the shape of layers[l] that cut this piece. The subscript
                                // further down depends on this.
                                added.covers = piece.covers;
                                added.covers.push_back(candidate);
                            }
                        }
                    }
                }
                pieces = std::move(next);
                // Nothing is left that lies in all layers so far, so the polygon adds nothing to
                // the result.
                if (pieces.empty())
                    break;
            }
            for (const Piece& piece : pieces) {
                impl::ShapeObjectImpl* shape = InsertPolygon(*result, piece.polygon);
                // A layer that is also a parent is passed over here: its columns are meant for the
                // source shape, whose values are written last under its parent's prefix.
                for (std::size_t l = 0; l < layers.size(); ++l)
                    if (!isParent(layers[l]))
                        SetPrefixedValues(*result, shape, piece.covers[l].GetRaw(), layers[l]);
                SetPrefixedValues(*result, shape, source, parent);
            }
        }
    }
    insertion.End();
    return result;
}

// ---- difference, union, cleaning and buffering

ResultLayer DifferenceLayers(IShapeLayer* subject, IShapeLayer* clip) {
    static constexpr const char* function = "ZR::Spatial::Shape::Intersection::DifferenceLayers";
    // A null layer throws in CheckLayer, while a layer of the wrong type is logged and answered
    // with a null result that callers have to expect.
    if (!IsPolygonLayer(CheckLayer(subject)) || !IsPolygonLayer(CheckLayer(clip))) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                    "Difference is not supported on non polygon layers!");
        return nullptr;
    }
    std::vector<InputRing> inputs;
    Platform::Logger::LogRecord(function, SourceFile, __LINE__, "Preparing subject geometry: %d",
                                subject->GetShapeObjectCount());
    // All shapes of both layers go into a single run. Overlapping subjects merge on the way, so a
    // result polygon may stem from several shapes; the result takes over the subject's name and
    // coordinate systems but no attributes.
    AddLayer(inputs, subject, false);
    Platform::Logger::LogRecord(function, SourceFile, __LINE__, "Preparing clip geometry: %d",
                                clip->GetShapeObjectCount());
    AddLayer(inputs, clip, true);
    Platform::Logger::LogRecord(function, SourceFile, __LINE__, "Executing difference");
    // One geographic layer is enough for the fitted grid, since both operands must lie on the same
    // one.
    const std::vector<Polygon> polygons =
        Clip(Operation::Difference, inputs, IsGeographic(subject) || IsGeographic(clip));

    ResultLayer result = impl::CreateShapeLayer(3);
    result->SetSourceCrs(subject->GetSourceCrs());
    result->SetTargetCrs(subject->GetTargetCrs());
    result->SetName(subject->GetName());
    // Counted for the log line only: one outer ring for each polygon plus its holes.
    std::size_t ringCount = 0;
    for (const Polygon& polygon : polygons)
        ringCount += 1 + polygon.holes.size();
    Platform::Logger::LogRecord(function, SourceFile, __LINE__, "Saving result: %d", static_cast<int>(ringCount));
    impl::ShapeInsertionScope insertion(*result);
    WritePolygonsToLayer(*result, polygons);
    insertion.End();
    return result;
}

ResultLayer CleanLayer(IShapeLayer* layer, double distance) {
    static constexpr const char* function = "ZR::Spatial::Shape::Intersection::CleanLayer";
    if (!IsPolygonLayer(CheckLayer(layer))) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                    "Simplify not supported on line layers.. YET...!");
        return nullptr;
    }
    Platform::Logger::LogRecord(function, SourceFile, __LINE__, "Preparing subject geometry: %d",
                                layer->GetShapeObjectCount());
    ResultLayer result = EmptyCopy(layer);
    Platform::Logger::LogRecord(function, SourceFile, __LINE__, "Cleaning geometry");
    impl::ShapeInsertionScope insertion(*result);
    const std::int32_t count = layer->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        IShapeObject* shape = layer->GetShapeObject(i);
        if (shape == nullptr)
            continue;
        // Cleaning only drops vertices: every kept one comes back exactly.
        std::vector<InputRing> rings;
        // Gathered only to measure the shape's extent; each shape gets a grid of its own, as no
        // shape is clipped against another here.
        AddShape(rings, shape, false);
        const Clipping::Grid grid = GridOfRings(IsGeographic(layer), rings);
        Clipping::VertexRestorer restorer(grid);
        ClipperLib::Paths paths;
        for (const PolygonWithHoles& polygon : SplitPolygonParts(shape)) {
            // Rings of fewer than three points can't enclose an area and are left out.
            if (polygon.outer.size() >= 3)
                paths.push_back(restorer.PathAt(restorer.AddRing(polygon.outer.data(), polygon.outer.size(), false)));
            for (const auto& hole : polygon.holes)
                if (hole.size() >= 3)
                    paths.push_back(restorer.PathAt(restorer.AddRing(hole.data(), hole.size(), true)));
        }
        // The distance is given in the layer's units and Clipper wants grid steps: on a grid of
        // 0.0001 a distance of 0.05 becomes 500. Clipper drops vertices that lie too near a
        // neighbour or almost on a line between neighbours, and empties a path that has fewer than
        // three left.
        ClipperLib::CleanPolygons(paths, distance * grid.Scale());
        // The cleaned paths are a flat list, so holes are assigned to their outer rings anew. The
        // result stays one shape for each source shape, with all its polygons as parts.
        std::vector<Polygon> polygons = ComposePolygons(restorer.Restore(paths, false));
        // A shape whose rings were all cleaned away is missing from the result.
        if (polygons.empty())
            continue;
        CopyValues(InsertPolygons(*result, polygons), shape);
    }
    Platform::Logger::LogRecord(function, SourceFile, __LINE__, "Saving result: %d", result->GetShapeObjectCount());
    insertion.End();
    return result;
}

namespace {

// The numbers are cast to Clipper's enumerations, so anything beyond their values must be stopped
// before. The -1 with which buffering asks for a default has to be replaced by then.
void CheckOffsetTypes(int joinType, int endType) {
    if (joinType < 0 || joinType > 2)
        throw std::runtime_error("Unknown join type " + std::to_string(joinType));
    if (endType < 0 || endType > 4)
        throw std::runtime_error("Unknown end type " + std::to_string(endType));
}

// The closed paths of polygon outlines for a growing offset: an outer ring the grid made a
// line or a point of, or left narrower than a step (a needle), is grown as that line, with
// ends like the joins, so that a sliver narrower than the grid keeps its buffer; such a hole
// closes. (Clipper's closed offset of a needle may lose the rounding at one of its tips,
// depending on where the ring starts.)
void AddGrownPolygonPaths(ClipperLib::ClipperOffset& offset, const ClipperLib::Path& path, bool hole,
                          ClipperLib::JoinType join) {
    if (Clipping::EnclosesArea(path) && !Clipping::WithoutWidth(path)) {
        offset.AddPath(path, join, ClipperLib::etClosedPolygon);
        return;
    }
    // A hole that has no width is already closed by a growing offset, and an empty path has
    // nothing to grow.
    if (hole || path.empty())
        return;
    ClipperLib::Path line(path);
    // Returns to the start, so that the last edge gets its buffer as well.
    line.push_back(path.front());
    offset.AddPath(line, join, join == ClipperLib::jtRound ? ClipperLib::etOpenRound : ClipperLib::etOpenSquare);
}

ClipperLib::Paths Offset(const std::vector<InputRing>& inputs, double distance, int joinType, int endType,
                         const Clipping::Grid& grid) {
    CheckOffsetTypes(joinType, endType);
    ClipperLib::ClipperOffset offset;
    const auto join = static_cast<ClipperLib::JoinType>(joinType);
    // Only a growing offset of closed polygons needs the treatment of needles; shrinking makes
    // them vanish anyway, and lines keep their own end type.
    const bool grown = endType == ClipperLib::etClosedPolygon && distance > 0.0;
    ClipperLib::Path path;
    for (const InputRing& ring : inputs) {
        if (ring.count == 0)
            continue;
        Clipping::ToClipperPath(ring.points, ring.count, ring.hole, path, grid);
        if (grown)
            AddGrownPolygonPaths(offset, path, ring.hole, join);
        else
            offset.AddPath(path, join, static_cast<ClipperLib::EndType>(endType));
    }
    // The distance is scaled to grid steps, so the paths added above must be on this same grid.
    return Clipping::ExecuteOffset(offset, distance * grid.Scale());
}

ClipperLib::Paths UnionPaths(const ClipperLib::Paths& a, const ClipperLib::Paths& b) {
    ClipperLib::Clipper clipper;
    // Both sets are subjects; under the non-zero rule a place is filled when the windings of both
    // together don't cancel out.
    clipper.AddPaths(a, ClipperLib::ptSubject, true);
    clipper.AddPaths(b, ClipperLib::ptSubject, true);
    ClipperLib::Paths solution;
    clipper.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return solution;
}

// Gives the result as a tree rather than a flat list, so each hole is known to belong to its outer
// ring without testing again.
void UnionTree(const ClipperLib::Paths& a, const ClipperLib::Paths& b, ClipperLib::PolyTree& tree) {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(a, ClipperLib::ptSubject, true);
    clipper.AddPaths(b, ClipperLib::ptSubject, true);
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
}

// Many sets of paths merged, neighbours first, down to at most `most`: the sets are ordered
// along a Z-order curve of their boxes' centres and merged pairwise, level by level, so
// each Clipper run sees few overlapping rings (as GEOS's cascaded union does). Every set's
// outer rings run as Clipper's results run (counter-clockwise), so that a set left over at
// one level and a merged one add up where they overlap.
std::vector<ClipperLib::Paths> MergeNeighbours(std::vector<ClipperLib::Paths> sets, std::size_t most = 2) {
    // An empty set has no box and so no centre to be sorted by.
    std::erase_if(sets, [](const ClipperLib::Paths& set) { return set.empty(); });
    if (sets.size() <= most)
        return sets;
    struct Centre {
        double x, y;
    };
    std::vector<Centre> centres(sets.size());
    double minX = std::numeric_limits<double>::max(), minY = minX;
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        double low[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
        double high[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
        for (const ClipperLib::Path& path : sets[i])
            for (const ClipperLib::IntPoint& p : path) {
                low[0] = std::min(low[0], static_cast<double>(p.X));
                high[0] = std::max(high[0], static_cast<double>(p.X));
                low[1] = std::min(low[1], static_cast<double>(p.Y));
                high[1] = std::max(high[1], static_cast<double>(p.Y));
            }
        centres[i] = {(low[0] + high[0]) / 2.0, (low[1] + high[1]) / 2.0};
        minX = std::min(minX, centres[i].x);
        maxX = std::max(maxX, centres[i].x);
        minY = std::min(minY, centres[i].y);
        maxY = std::max(maxY, centres[i].y);
    }
    // Maps a centre to one of 65536 columns or rows, so it fits the 16 bits interleaved below. For
    // v=25 between 0 and 100 that is 16383. If all centres share the coordinate, the division by
    // zero is avoided and the cell is 0.
    auto cell = [](double v, double low, double high) {
        return high > low ? static_cast<std::uint32_t>((v - low) / (high - low) * 65535.0) : 0u;
    };
    auto interleave = [](std::uint32_t x, std::uint32_t y) {
        std::uint64_t code = 0;
        // The bits of x go to the even places and those of y to the odd ones: x=3, y=1 gives
        // binary 111, that is 7. Cells with nearby codes lie mostly near each other.
        for (int bit = 0; bit < 16; ++bit)
            code |= (static_cast<std::uint64_t>((x >> bit) & 1u) << (2 * bit)) |
                    (static_cast<std::uint64_t>((y >> bit) & 1u) << (2 * bit + 1));
        return code;
    };
    std::vector<std::pair<std::uint64_t, std::size_t>> order(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i)
        order[i] = {interleave(cell(centres[i].x, minX, maxX), cell(centres[i].y, minY, maxY)), i};
    // The index is the second part of the pair, so sets in the same cell keep a fixed order and
    // the result doesn't vary between runs.
    std::sort(order.begin(), order.end());
    std::vector<ClipperLib::Paths> level(sets.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        level[i] = std::move(sets[order[i].second]);
    // Each round halves the number of sets, rounding up: 5 sets become 3 and then 2. With a limit
    // of 16, 100 sets become 50, 25 and 13.
    while (level.size() > most) {
        std::vector<ClipperLib::Paths> next((level.size() + 1) / 2);
        ParallelForEach(next.size(), [&](std::size_t k) {
            // Task k reads the sets 2k and 2k+1 and writes slot k, so no two tasks touch the same
            // set. An odd last set has no partner and moves up unmerged.
            next[k] = 2 * k + 1 < level.size() ? UnionPaths(level[2 * k], level[2 * k + 1]) : std::move(level[2 * k]);
        });
        level = std::move(next);
    }
    return level;
}

// The union of many sets of paths, merged as MergeNeighbours does, as Clipper's tree of
// outer rings and holes. A lone set goes through Clipper once too, so overlapping rings of
// one shape merge.
void CascadedUnion(std::vector<ClipperLib::Paths> sets, ClipperLib::PolyTree& tree) {
    std::vector<ClipperLib::Paths> last = MergeNeighbours(std::move(sets));
    // Without any sets the tree is emptied, so nothing of an earlier use remains in it.
    if (last.empty()) {
        tree.Clear();
        return;
    }
    // At most two sets are left, and their union is run straight into the tree.
    UnionTree(last[0], last.size() > 1 ? last[1] : ClipperLib::Paths(), tree);
}

// Offset points carry no height.
std::vector<Polygon> OffsetPolygons(const ClipperLib::Paths& solution, const Clipping::Grid& grid) {
    return ToPolygons(Clipping::PolygonsOfPaths(solution, grid));
}

std::vector<Polygon> OffsetPolygons(const ClipperLib::PolyTree& tree, const Clipping::Grid& grid) {
    return ToPolygons(Clipping::RestorePolygons(tree, Clipping::VertexRestorer(grid), false));
}

ResultLayer BufferCopy(IShapeLayer* layer) {
    ResultLayer result = EmptyCopy(layer);
    // The copy takes the source's type, but a buffer is an area even around lines or points.
    result->ChangeShapeType(3);
    return result;
}

// The union of the shapes' rings (shape k's rings from firstRing[k] on), merged shape by
// shape as CascadedUnion does; the result's vertices restored to the input points as
// ClipPolygons restores them.
std::vector<Polygon> UnionOfShapeRings(const std::vector<InputRing>& inputs, const std::vector<std::size_t>& firstRing,
                                       const Clipping::Grid& grid) {
    // Converted on the pool, registered in input order.
    std::vector<ClipperLib::Path> paths(inputs.size());
    // Kept as char because vector<bool> packs several flags into one byte, and the parallel writes
    // below would then interfere with each other.
    std::vector<char> reversed(inputs.size(), 0);
    ParallelForEach(inputs.size(), [&](std::size_t r) {
        // Rings of fewer than three points keep an empty path; the loops below use the same test,
        // so that they are neither registered nor merged.
        if (inputs[r].count >= 3)
            reversed[r] = Clipping::ToClipperPath(inputs[r].points, inputs[r].count, inputs[r].hole, paths[r], grid);
    });
    Clipping::VertexRestorer restorer(grid);
    for (std::size_t r = 0; r < inputs.size(); ++r)
        if (inputs[r].count >= 3)
            restorer.AddInput(paths[r], inputs[r].points, reversed[r] != 0);
    // The list has one entry more than there are shapes, the last being the number of rings. With
    // {0, 2, 3} shape 0 has the rings 0 and 1 and shape 1 has ring 2. An empty list isn't allowed,
    // as the subtraction would wrap around.
    std::vector<ClipperLib::Paths> sets(firstRing.size() - 1);
    for (std::size_t k = 0; k + 1 < firstRing.size(); ++k) {
        for (std::size_t r = firstRing[k]; r < firstRing[k + 1]; ++r)
            if (inputs[r].count >= 3)
                sets[k].push_back(paths[r]);
        // Turns the outer rings the way MergeNeighbours expects. If they ran against already
        // merged sets, the windings +1 and -1 would add up to 0 where the two overlap, and the
        // overlap would become a hole.
        ClipperLib::ReversePaths(sets[k]);
    }
    ClipperLib::PolyTree tree;
    CascadedUnion(std::move(sets), tree);
    return ToPolygons(Clipping::RestorePolygons(tree, restorer));
}

} // namespace

ResultLayer UnionShapes(const std::vector<IShapeObject*>& shapes) {
    // Outer rings one way round and holes the other: with the non-zero rule a hole stays
    // open only where no other polygon covers it.
    std::vector<InputRing> inputs;
    std::vector<std::size_t> firstRing;
    firstRing.reserve(shapes.size() + 1);
    bool geographic = false;
    for (IShapeObject* shape : shapes) {
        firstRing.push_back(inputs.size());
        AddShape(inputs, shape, false);
        // Read after AddShape, which throws on a null shape. A shape whose layer is gone is
        // accepted here and leaves the choice of grid to the others; a single geographic parent is
        // enough for the fitted grid.
        IShapeLayer* parent = shape->GetShapeLayer();
        geographic = geographic || (parent != nullptr && IsGeographic(parent));
    }
    // The closing entry that ends the last shape's range. With no shapes the list is just {0}, and
    // the result is an empty layer.
    firstRing.push_back(inputs.size());
    const std::vector<Polygon> polygons = UnionOfShapeRings(inputs, firstRing, GridOfRings(geographic, inputs));
    ResultLayer result = impl::CreateShapeLayer(3);
    impl::ShapeInsertionScope insertion(*result);
    WritePolygonsToLayer(*result, polygons);
    insertion.End();
    return result;
}

// Groups of neighbouring shapes merged before a round buffer grows them.
constexpr std::size_t MergedGroups = 16;

ResultLayer BufferLayer(IShapeLayer* layer, double distance, int joinType, int endType) {
    static constexpr const char* function = "ZR::Spatial::Shape::Intersection::BufferLayer";
    Platform::Logger::LogRecord(function, SourceFile, __LINE__, "Preparing subject geometry: %d",
                                CheckLayer(layer)->GetShapeObjectCount());
    // Stands for a default: 0 treats polygons as closed areas, 4 gives lines and points round
    // ends.
    if (endType == -1)
        endType = IsPolygonLayer(layer) ? 0 : 4;
    CheckOffsetTypes(joinType, endType);
    // Three lists built side by side: shapes[k] owns the rings of all from firstRing[k] up to
    // firstRing[k + 1]. Null shapes are left out of all three, so k can differ from the index in
    // the layer.
    std::vector<IShapeObject*> shapes;
    std::vector<InputRing> all;
    std::vector<std::size_t> firstRing;
    const std::int32_t count = layer->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i)
        if (IShapeObject* shape = layer->GetShapeObject(i)) {
            shapes.push_back(shape);
            firstRing.push_back(all.size());
            AddShape(all, shape, false);
        }
    firstRing.push_back(all.size());
    // One grid for the whole layer, because the shapes' results are merged in the end.
    const Clipping::Grid grid = GridOfRings(IsGeographic(layer), all);
    Platform::Logger::LogRecord(function, SourceFile, __LINE__, "Buffering geometry");
    // Growing distributes over the union: every shape is grown alone, then the results
    // are merged. Shrinking does not: the layer is merged first, so that a shape lying
    // on another cuts nothing out of it, and the merged area is shrunk once. A round join
    // grows a merged area as it grows its shapes (a disc swept along the outline), and the
    // merged outline has far fewer corners to round: polygons are merged in groups of
    // neighbours first, each group grown alone, then the groups merged. Rings narrower
    // than a grid step, which a union drops or cuts, are grown alone.
    ClipperLib::Paths solution;
    std::vector<ClipperLib::Paths> sets(shapes.size());
    const bool shrink = endType == 0 && distance < 0.0;
    const bool mergeFirst = endType == 0 && joinType == 1 && distance > 0.0 && IsPolygonLayer(layer);
    std::vector<ClipperLib::Paths> flat(mergeFirst ? shapes.size() : 0);
    if (shrink) {
        // The union as UnionShapes makes it (repaired where the grid made neighbours' shared
        // edges touch, cross or part), shrunk once.
        ClipperLib::ClipperOffset offset;
        ClipperLib::Path path;
        for (const Polygon& polygon : UnionOfShapeRings(all, firstRing, grid)) {
            // The outline and its holes are turned opposite ways, so a negative distance pulls the
            // outline in and widens the holes.
            Clipping::ToClipperPath(polygon.outer.data(), polygon.outer.size(), false, path, grid);
            offset.AddPath(path, static_cast<ClipperLib::JoinType>(joinType), ClipperLib::etClosedPolygon);
            for (const Ring& hole : polygon.holes) {
                Clipping::ToClipperPath(hole.data(), hole.size(), true, path, grid);
                offset.AddPath(path, static_cast<ClipperLib::JoinType>(joinType), ClipperLib::etClosedPolygon);
            }
        }
        solution = Clipping::ExecuteOffset(offset, distance * grid.Scale());
        ResultLayer result = BufferCopy(layer);
        Platform::Logger::LogRecord(function, SourceFile, __LINE__, "Saving result: %d",
                                    static_cast<int>(solution.size()));
        impl::ShapeInsertionScope insertion(*result);
        WritePolygonsToLayer(*result, OffsetPolygons(solution, grid));
        insertion.End();
        return result;
    }
    ParallelForEach(shapes.size(), [&](std::size_t k) {
        std::vector<InputRing> inputs;
        AddShape(inputs, shapes[k], false);
        if (mergeFirst) {
            for (const InputRing& ring : inputs) {
                if (ring.count < 3)
                    continue;
                // The reference stays valid until the path is removed again below; a needle is
                // moved out first and its empty slot then dropped.
                ClipperLib::Path& path = sets[k].emplace_back();
                Clipping::ToClipperPath(ring.points, ring.count, ring.hole, path, grid);
                if (mergeFirst && Clipping::WithoutWidth(path)) {
                    // A union would drop or cut it: grown alone (as a line where the grid
                    // left no area); a hole without width closes.
                    if (!ring.hole)
                        flat[k].push_back(std::move(path));
                    sets[k].pop_back();
                }
            }
            // The rings are turned as in UnionOfShapeRings, so that merged and unmerged sets add
            // up.
            ClipperLib::ReversePaths(sets[k]);
        } else {
            sets[k] = Offset(inputs, distance, joinType, endType, grid);
        }
    });
    ResultLayer result = BufferCopy(layer);
    if (mergeFirst) {
        sets = MergeNeighbours(std::move(sets), MergedGroups);
        // Marks where the merged groups end and the needles appended behind them begin. With 13
        // groups and 3 sets of needles, the tasks 0 to 12 grow areas and 13 to 15 grow lines.
        const std::size_t merged = sets.size();
        for (ClipperLib::Paths& paths : flat)
            if (!paths.empty())
                sets.push_back(std::move(paths));
        ParallelForEach(sets.size(), [&](std::size_t k) {
            ClipperLib::ClipperOffset offset;
            if (k < merged)
                offset.AddPaths(sets[k], ClipperLib::jtRound, ClipperLib::etClosedPolygon);
            else
                for (const ClipperLib::Path& path : sets[k])
                    AddGrownPolygonPaths(offset, path, false, ClipperLib::jtRound);
            sets[k] = Clipping::ExecuteOffset(offset, distance * grid.Scale());
        });
    }
    // The last union's tree is the result: its rings need no union again.
    ClipperLib::PolyTree tree;
    // The grown groups may overlap again, so they are merged once more. The result is made of
    // merged areas that belong to no single shape, which is why no attributes are copied, unlike
    // in BufferShapes.
    CascadedUnion(std::move(sets), tree);
    Platform::Logger::LogRecord(function, SourceFile, __LINE__, "Saving result: %d", tree.Total());
    impl::ShapeInsertionScope insertion(*result);
    WritePolygonsToLayer(*result, OffsetPolygons(tree, grid));
    insertion.End();
    return result;
}

// Buffers each shape separately and gives its attribute values to every polygon that results. The
// results of different shapes are not merged and may overlap. A shape that a negative distance
// uses up gives no result shape.
ResultLayer BufferShapes(IShapeLayer* layer, double distance, int joinType, int endType) {
    ResultLayer result = BufferCopy(CheckLayer(layer));
    if (endType == -1)
        endType = IsPolygonLayer(layer) ? 0 : 4;
    const bool geographic = IsGeographic(layer);
    impl::ShapeInsertionScope insertion(*result);
    const std::int32_t count = layer->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        IShapeObject* shape = layer->GetShapeObject(i);
        if (shape == nullptr)
            continue;
        std::vector<InputRing> inputs;
        AddShape(inputs, shape, false);
        // Chosen for each shape, since no shape meets another one in Clipper here.
        const Clipping::Grid grid = GridOfRings(geographic, inputs);
        for (impl::ShapeObjectImpl* added :
             WritePolygonsToLayer(*result, OffsetPolygons(Offset(inputs, distance, joinType, endType, grid), grid)))
            CopyValues(added, shape);
    }
    insertion.End();
    return result;
}

// ---- overlap removal

ResultLayer FixOverlaps(IShapeLayer* layer) {
    if (!IsPolygonLayer(CheckLayer(layer))) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZR::Spatial::Shape::Intersection::FixOverlaps",
                                    SourceFile, __LINE__, "Overlap removal is not supported on non polygon layers!");
        return nullptr;
    }
    ResultLayer result = EmptyCopy(layer);
    // One entry for each polygon, in ascending order of the shape index; the main loop below
    // depends on this order.
    struct Entry {
        std::int32_t shape;
        PolygonWithHoles polygon;
        double area;
    };
    std::vector<Entry> entries;
    const std::int32_t count = layer->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i)
        if (IShapeObject* shape = layer->GetShapeObject(i))
            for (PolygonWithHoles& polygon : SplitPolygonParts(shape)) {
                // Taken before the polygon is moved into the entry.
                const double area = RingView{polygon.outer.data(), polygon.outer.size()}.Area();
                entries.push_back({i, std::move(polygon), area});
            }

    // A polygon of another shape lies in this one when its outer ring does; of two equal
    // rings the later shape's stays whole.
    auto liesIn = [](const Entry& inner, const Entry& outer) {
        // Parts of the same shape don't cut each other.
        if (inner.shape == outer.shape)
            return false;
        // With equal areas only the later shape can be the inner one, so two identical polygons
        // can't remove each other.
        if (inner.area > outer.area || (inner.area == outer.area && inner.shape < outer.shape))
            return false;
        const Box2d& a = inner.polygon.outerBox;
        const Box2d& b = outer.polygon.outerBox;
        // The box test is cheap and settles most pairs before the vertices are tested one by one.
        if (a.min.x < b.min.x || a.max.x > b.max.x || a.min.y < b.min.y || a.max.y > b.max.y)
            return false;
        // Every vertex of the inner outline must lie inside, so polygons that overlap only in part
        // are left as they are. Holes of the outer polygon aren't considered: cutting away a place
        // that is already open changes nothing.
        return std::all_of(inner.polygon.outer.begin(), inner.polygon.outer.end(),
                           [&](const Point& p) { return PolygonContainsPoint(outer.polygon.outer, p, false); });
    };

    impl::ShapeInsertionScope insertion(*result);
    std::size_t e = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        IShapeObject* shape = layer->GetShapeObject(i);
        if (shape == nullptr)
            continue;
        std::vector<Polygon> polygons;
        // The cursor e runs on through the entries without starting over. This works because both
        // loops visit the shapes in the same order and skip the same null ones.
        for (; e < entries.size() && entries[e].shape == i; ++e) {
            const Entry& entry = entries[e];
            std::vector<InputRing> inputs;
            AddPolygon(inputs, entry.polygon, false);
            bool cut = false;
            for (const Entry& other : entries)
                if (liesIn(other, entry)) {
                    // Only the outline of the inner polygon is cut out, so the area of its holes
                    // is taken away as well. A 10 by 10 square with a 4 by 4 square of another
                    // shape inside keeps an area of 100 - 16 = 84, and the small one stays whole.
                    inputs.push_back({other.polygon.outer.data(), other.polygon.outer.size(), false, true});
                    cut = true;
                }
            // A polygon that nothing lies in is copied without a Clipper run, so its coordinates
            // don't go through the grid.
            if (!cut) {
                Polygon& kept = polygons.emplace_back();
                kept.outer.assign(entry.polygon.outer.begin(), entry.polygon.outer.end());
                for (const auto& hole : entry.polygon.holes)
                    kept.holes.emplace_back(hole.begin(), hole.end());
                continue;
            }
            for (Polygon& piece : Clip(Operation::Difference, inputs, IsGeographic(layer)))
                polygons.push_back(std::move(piece));
        }
        // A shape that is covered entirely, such as the earlier of two identical ones, has no
        // polygons left and is missing from the result.
        if (!polygons.empty())
            CopyValues(InsertPolygons(*result, polygons), shape);
    }
    insertion.End();
    return result;
}

} // namespace ZR::Spatial::Shape::Intersection
