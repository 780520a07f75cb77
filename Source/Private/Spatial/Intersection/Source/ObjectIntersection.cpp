/*
 * Intersects polygon layers shape by shape and measures how much of a shape's area a cover layer
 * covers. Shapes become flat lists of ring views, subject and clip, which are clipped on one grid
 * and regrouped into polygons with holes. The views borrow points, so the geometry holds
 * references to its shapes, and clipped rings stay put while polygons refer to them. Clipping and
 * measuring may run in parallel, each index writing its own slot, while inserting shapes and
 * setting attributes stay on the calling thread. The three-layer evaluation builds on Intersect
 * and its source links.
 */
#include <ZR/Spatial/Shape/Intersection/ObjectIntersection.h>

#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Clipping/RingClipping.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Shape/Intersection/LayerGrid.h>
#include <ZR/Spatial/Shape/Intersection/ParallelForEach.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerHelpers.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/PerformanceStopwatch.h>
#include <Core/TypeName.h>
#include <Data/ObjectList.h>
#include <Data/Structures/ValueType.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace ZR::Spatial::Shape::Intersection {

namespace {

constexpr const char* SourceFile = "Private/Spatial/Shape/Intersection/ObjectIntersection.cpp";
constexpr const char* IntersectFunction = "ZR::Spatial::Shape::Intersection::Intersect";

using ZR::Interfaces::IShapeLayer;
using ZR::Interfaces::IShapeObject;
using ShapeRef = Core::Ptr<IShapeObject>;

// An empty layer value fails here with the null pointer error of its operator->, so the callers go
// on with a usable pointer.
IShapeLayer* LayerOf(const Api::Spatial::Shape::ShapeLayer& layer) { return layer.operator->(); }

// The pointers are borrowed: they hold only as long as the references in the passed vector, or
// others to the same shapes, are alive.
std::vector<IShapeObject*> Raw(const std::vector<ShapeRef>& shapes) {
    std::vector<IShapeObject*> raw;
    raw.reserve(shapes.size());
    for (const ShapeRef& shape : shapes)
        raw.push_back(shape.GetRaw());
    return raw;
}

// All shapes of the layer in layer order, each with a reference.
std::vector<ShapeRef> AllShapes(IShapeLayer* layer) {
    std::vector<ShapeRef> shapes;
    const std::int32_t count = layer->GetShapeObjectCount();
    // A negative count would turn into a huge size here, so it reserves nothing; the loop below
    // then does not run either.
    shapes.reserve(static_cast<std::size_t>(std::max(count, 0)));
    // Null entries are skipped, so a position in the result can be lower than the shape's index in
    // the layer.
    for (std::int32_t i = 0; i < count; ++i)
        if (IShapeObject* shape = layer->GetShapeObject(i))
            shapes.emplace_back(shape);
    return shapes;
}

// The 2-D part of the shape's 3-D box.
Box2d ShapeBox(IShapeObject* shape) {
    const std::array<double, 6> box = Api::Spatial::Shape::ShapeObject(shape).GetBoundingBox();
    // Entries 2 and 5 are the heights and are dropped: {0, 0, 7, 10, 5, 9} gives the box from (0,
    // 0) to (10, 5).
    return Box2d{{box[0], box[1]}, {box[3], box[4]}};
}

// The comparison is negated so that a box with a NaN coordinate counts as empty too. A box of a
// single point, with min equal to max, is not empty.
bool IsEmpty(const Box2d& box) { return !(box.min.x <= box.max.x && box.min.y <= box.max.y); }

// Grows the box in place: (0, 0)-(2, 2) united with (1, -1)-(5, 1) becomes (0, -1)-(5, 2). The
// order of the arguments matters for NaN: std::min and std::max return their first argument then,
// so a NaN in the other box leaves this one as it was.
void Unite(Box2d& box, const Box2d& other) {
    box.min.x = std::min(box.min.x, other.min.x);
    box.min.y = std::min(box.min.y, other.min.y);
    box.max.x = std::max(box.max.x, other.max.x);
    box.max.y = std::max(box.max.y, other.max.y);
}

// Only the in-memory layer answers queries from several threads at once; other layers
// (the cached layer moves its window on every read) are read on the calling thread.
bool AllowsConcurrentReads(IShapeLayer* layer) { return ZR::Spatial::Shape::AsMemoryLayer(layer) != nullptr; }

// Building a std::string from a null pointer is undefined, so a missing name or kind is read as
// empty text.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

ResultLayer AsResult(const Core::Ptr<IShapeLayer>& layer) {
    auto* memory = ZR::Spatial::Shape::AsMemoryLayer(layer.GetRaw());
    // The callers insert shapes through the in-memory implementation, so a layer of another kind
    // cannot serve as a result and is refused.
    if (memory == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<impl::ShapeLayerImpl>());
    return ResultLayer(memory);
}

ZR::Interfaces::IAttributeHeader* AddAttribute(IShapeLayer* layer, const std::string& name,
                                               ::Data::Structures::ValueType type) {
    if (layer == nullptr)
        Core::detail::ThrowNull(Core::TypeName<IShapeLayer>());
    return Core::CallChecked([&](Core::IErrorCode** error) {
        return layer->AddAttributeHeader(name.c_str(), static_cast<std::int32_t>(type), error);
    });
}

// Where each shape of A intersects B: the result rings and their polygons (views into
// the rings).
struct SourceIntersection {
    // Must not be changed once polygons is filled, because the polygons point into the buffers of
    // these rings.
    std::vector<Ring> rings;
    std::vector<Geometry::ComposedPolygon<Point>> polygons;
};

} // namespace

// Relies on the order of the rings: one with orientation 2 opens a polygon, and any other is taken
// as a hole of the polygon opened last. Orientations 2, 1, 1, 2 give two polygons, the first with
// two holes. The returned views borrow the points of the argument, which has to outlive them.
std::vector<Geometry::ComposedPolygon<Point>> ComposeClippedRings(const std::vector<Ring>& rings) {
    std::vector<Geometry::ComposedPolygon<Point>> polygons;
    for (const Ring& ring : rings) {
        const RingView view{ring.data(), ring.size()};
        // The first ring opens a polygon whatever its orientation, so that back() below is never
        // called on an empty list.
        if (polygons.empty() || Clipping::RingOrientation(ring.data(), ring.size()) == 2) {
            polygons.emplace_back(view);
            continue;
        }
        polygons.back().holes.push_back(view);
        // holeBounds runs parallel to holes: the box at an index belongs to the hole at the same
        // index, so both grow together.
        polygons.back().holeBounds.push_back(Geometry::ComputeBoundingBox2d(view));
    }
    return polygons;
}

namespace {

// Takes the extent found so far and hands back the widened one, so that calls can be chained over
// several lists; an empty list leaves it unchanged.
double ExtentOf(const std::vector<RingView>& rings, double extent) {
    for (const RingView& ring : rings)
        extent = WidenExtent(extent, ring.points, ring.count);
    return extent;
}

// The grid of one clipping run over the four ring lists.
Clipping::Grid GridOf(bool geographic, const std::vector<RingView>& subjectOuter,
                      const std::vector<RingView>& subjectHoles, const std::vector<RingView>& clipOuter,
                      const std::vector<RingView>& clipHoles) {
    if (!geographic)
        return Clipping::Grid();
    // Subject and clip rings share one grid, so the extent has to cover all four lists before the
    // grid is chosen.
    double extent = 0.0;
    for (const auto* list : {&subjectOuter, &subjectHoles, &clipOuter, &clipHoles})
        extent = ExtentOf(*list, extent);
    // The qualified name is needed: an unqualified call would find only the helper of the same
    // name in this unnamed namespace, which takes other arguments.
    return Intersection::GridOf(true, extent);
}

// Only pointers and counts are copied; the points stay where the views found them and must outlive
// the clipping.
std::vector<Clipping::RingSpan> Spans(const std::vector<RingView>& rings) {
    std::vector<Clipping::RingSpan> spans;
    spans.reserve(rings.size());
    for (const RingView& ring : rings)
        spans.push_back({ring.points, ring.count});
    return spans;
}

// The subject area inside the clip area, as ZRSpatial_Intersect gives it, on the grid.
std::vector<Ring> IntersectOnGrid(const SpatialOperationGeometry& geometry, bool geographic) {
    // The grid is derived from the very rings that are clipped, so in the geographic case it can
    // differ from one shape to the next.
    const Clipping::Grid grid =
        GridOf(geographic, geometry.subjectOuter, geometry.subjectHoles, geometry.clipOuter, geometry.clipHoles);
    const Clipping::RingSets sets{Spans(geometry.subjectOuter), Spans(geometry.subjectHoles), Spans(geometry.clipOuter),
                                  Spans(geometry.clipHoles)};
    return Clipping::ClipRingSets(Clipping::Operation::Intersection, sets, grid);
}

// ---- area overlap

using RingIndex = Geometry::RTree<int, double, 2, double, 8, 4>;

// The cover layer's rings with one box index for outer rings and one for holes.
struct Cover {
    // The indices store positions in clipOuter and clipHoles, so these two lists must keep their
    // order and size once they are indexed.
    SpatialOperationGeometry geometry;
    // Tells only about the cover layer; MeasureShape combines it with the layer of the measured
    // shape.
    bool geographic = false;
    RingIndex outerIndex;
    RingIndex holeIndex;
};

// Stores each ring's position under its 2-D box, so that a search result leads back to the same
// list.
void IndexRings(RingIndex& index, const std::vector<RingView>& rings) {
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const Box2d box = Geometry::ComputeBoundingBox2d(rings[i]);
        const double low[2] = {box.min.x, box.min.y};
        const double high[2] = {box.max.x, box.max.y};
        // A ring without points or with a coordinate that is not a number has no box to find it by.
        if (!(low[0] <= high[0] && low[1] <= high[1]))
            continue;
        index.Insert(low, high, static_cast<int>(i));
    }
}

// Has to run before the first MeasureShape. Passing no shapes makes PrepareGeometry take the whole
// layer as clip side, which leaves the subject lists empty. Afterwards the cover is only read, so
// several threads can search it at once.
void PrepareCover(Cover& cover, IShapeLayer* layer) {
    cover.geometry = PrepareGeometry({}, {layer});
    cover.geographic = IsGeographic(layer);
    IndexRings(cover.outerIndex, cover.geometry.clipOuter);
    IndexRings(cover.holeIndex, cover.geometry.clipHoles);
}

// Gives the rings whose box meets the given box, a superset of those that really overlap it; the
// clipping settles the rest. The order is that of the index, not that of the layer.
std::vector<RingView> Candidates(const RingIndex& index, const std::vector<RingView>& rings, const Box2d& box) {
    std::vector<RingView> found;
    const double low[2] = {box.min.x, box.min.y};
    const double high[2] = {box.max.x, box.max.y};
    index.Search(low, high, [&](const int& i) {
        found.push_back(rings[static_cast<std::size_t>(i)]);
        // Returning true continues the search; false would end it after the first hit.
        return true;
    });
    return found;
}

using LinkMap = std::unordered_map<const IShapeObject*, std::vector<ShapeRef>>;

// Covered area / reference area of one shape; none when there is no reference area
// (0/0 and x/0 are no share).
std::optional<double> MeasureShape(IShapeObject* shape, const Cover& cover, const LinkMap& links) {
    // The box of the whole shape also serves when only its linked parts are measured, as the parts
    // lie inside the shape.
    const Box2d box = ShapeBox(shape);
    const std::vector<RingView> outer = Candidates(cover.outerIndex, cover.geometry.clipOuter, box);
    const std::vector<RingView> holes = Candidates(cover.holeIndex, cover.geometry.clipHoles, box);

    SpatialOperationGeometry reference;
    double referenceArea = 0.0;
    // An empty map means that nothing restricts the shape, so all of it is the reference. This
    // also holds when B was given but no shape met it.
    if (links.empty()) {
        AddPolygonRings(reference, {shape}, false);
        referenceArea = shape->GetArea();
    } else if (const auto found = links.find(shape); found != links.end()) {
        AddPolygonRings(reference, Raw(found->second), false);
        for (const ShapeRef& linked : found->second)
            referenceArea += linked->GetArea();
    }

    const bool geographic = cover.geographic || IsGeographic(shape->GetShapeLayer());
    // Clipping comes before the test of the reference area, so an invalid cover ring near the
    // shape throws even if the shape has no reference area.
    const std::vector<Ring> rings =
        ClipPolygonViews(reference.subjectOuter, reference.subjectHoles, outer, holes,
                         GridOf(geographic, reference.subjectOuter, reference.subjectHoles, outer, holes));
    double covered = 0.0;
    for (const auto& polygon : ComposeClippedRings(rings)) {
        // An outer ring of area 100 with a hole of 25 adds 75. The views refer to rings above,
        // which therefore has to be a named variable.
        double area = polygon.outer.Area();
        for (const RingView& hole : polygon.holes)
            area -= hole.Area();
        covered += area;
    }
    // The negated form also catches a NaN area, which a plain comparison with <= 0 would let
    // through.
    if (!(referenceArea > 0.0))
        return std::nullopt;
    const double share = covered / referenceArea;
    // A NaN covered area or a quotient too large for a double is no share either.
    if (!std::isfinite(share))
        return std::nullopt;
    return share;
}

// A missing share is written as an empty value rather than skipped, so that a share from an
// earlier run does not remain on the shape. The attribute must already exist on the shape's layer.
void StoreShare(IShapeObject* shape, const std::string& name, const std::optional<double>& share) {
    const ::Data::Variant value = share ? ::Data::Variant(*share) : ::Data::Variant();
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias(name.c_str(), &value, error); });
}

// The caller passes its own function name, while the logged line number is that of this helper.
void LogInfo(const char* function, const std::string& message) {
    Platform::Logger::Log(Platform::Logger::LevelInfo, function, SourceFile, __LINE__, message.c_str());
}

} // namespace

// ---- ring preparation

std::vector<ShapeRef> GetShapesInBoundingBox(IShapeLayer* layer, double minX, double minY, double maxX, double maxY) {
    // Uses the list query of IShapeLayer2 where the layer offers it and otherwise reads the raw
    // hit array. Either way the result holds references, so the shapes stay alive after the
    // query's container is released.
    if (layer == nullptr)
        Core::detail::ThrowNull(Core::TypeName<IShapeLayer>());
    if (auto* layer2 = dynamic_cast<ZR::Interfaces::IShapeLayer2*>(layer)) {
        Core::Ptr<::Data::Interfaces::IObjectList> list;
        Core::Ptr<Core::IErrorCode> error;
        layer2->GetShapeObjectsInBox(minX, minY, maxX, maxY, list.GetAddressOf(), error.GetAddressOf());
        // The message is built from pointer and length, so it does not depend on a terminating
        // zero.
        if (error)
            throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
        if (!list)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IObjectList>());
        return ::Data::ObjectList(list).ToVector<IShapeObject>();
    }
    Core::Ptr<::Data::Interfaces::IArray> hits;
    layer->HitTestBox(minX, minY, maxX, maxY, hits.GetAddressOf());
    if (!hits)
        Core::detail::ThrowNotAccessible(Core::TypeName<::Data::Interfaces::IArray>());
    std::vector<ShapeRef> shapes;
    // The hit array may name a shape more than once. Only the first hit is kept; a second copy
    // would put the same rings into the clipping twice.
    std::unordered_set<const IShapeObject*> seen;
    const auto* bytes = static_cast<const std::uint8_t*>(hits->GetData());
    const std::uint64_t size = hits->GetElementSize();
    // Elements are read at their own stride: with a size of 8, element 2 starts at byte 16.
    // Elements smaller than a pointer, or an array without data, give no shapes instead of a read
    // past the end.
    for (std::uint64_t i = 0; bytes != nullptr && size >= sizeof(IShapeObject*) && i < hits->GetCount(); ++i) {
        IShapeObject* shape = nullptr;
        // Copying the bytes avoids assuming that the untyped buffer is aligned for pointers.
        std::memcpy(&shape, bytes + i * size, sizeof shape);
        if (shape != nullptr && seen.insert(shape).second)
            shapes.emplace_back(shape);
    }
    return shapes;
}

// Appends to one side of the geometry and leaves the other alone, so repeated calls collect
// several layers. Which hole belongs to which outer ring is not recorded; the lists are flat.
void AddPolygonRings(SpatialOperationGeometry& geometry, const std::vector<IShapeObject*>& shapes, bool clip) {
    std::vector<RingView>& outer = clip ? geometry.clipOuter : geometry.subjectOuter;
    std::vector<RingView>& holes = clip ? geometry.clipHoles : geometry.subjectHoles;
    for (IShapeObject* shape : shapes) {
        for (const PolygonWithHoles& polygon : SplitPolygonParts(shape)) {
            outer.push_back(RingView{polygon.outer.data(), polygon.outer.size()});
            for (const RingSpan& hole : polygon.holes)
                holes.push_back(RingView{hole.data(), hole.size()});
        }
        // The views added above point at the shape's own points. This reference keeps them valid
        // for as long as the geometry exists, even if the caller drops its own.
        geometry.held.emplace_back(shape);
    }
}

// Puts the shapes on the subject side and the matching shapes of the layers on the clip side.
// Without shapes, the layers are taken whole. A null shape or layer throws.
SpatialOperationGeometry PrepareGeometry(const std::vector<IShapeObject*>& shapes,
                                         const std::vector<IShapeLayer*>& layers) {
    SpatialOperationGeometry geometry;
    Box2d joint = Box2d::Empty();
    for (IShapeObject* shape : shapes) {
        if (shape == nullptr)
            Core::detail::ThrowNull(Core::TypeName<IShapeObject>());
        // One box spans all shapes: (0, 0)-(1, 1) and (9, 9)-(10, 10) query (0, 0)-(10, 10), so
        // clip shapes lying in the gap between them are fetched as well.
        Unite(joint, ShapeBox(shape));
    }
    for (IShapeLayer* layer : layers) {
        if (layer == nullptr)
            Core::detail::ThrowNull(Core::TypeName<IShapeLayer>());
        std::vector<ShapeRef> clip;
        // An empty list of shapes and an empty joint box are different cases: the first asks for
        // every shape of the layer, the second for none.
        if (shapes.empty())
            clip = AllShapes(layer);
        else if (!IsEmpty(joint)) // shapes without points meet nothing
            clip = GetShapesInBoundingBox(layer, joint.min.x, joint.min.y, joint.max.x, joint.max.y);
        // clip ends with this pass of the loop, which is fine because AddPolygonRings takes
        // references of its own.
        AddPolygonRings(geometry, Raw(clip), true);
    }
    AddPolygonRings(geometry, shapes, false);
    return geometry;
}

// Hands the four lists to the exported function, which reports failure through an error object;
// that is turned into an exception here. The points of the result belong to the container, so it
// has to outlive the views ToPolygonViews makes of it.
Core::Ptr<ZR::Interfaces::IPoint3dArrayContainer> IntersectPolygonViews(const SpatialOperationGeometry& geometry) {
    auto toSized = [](const std::vector<RingView>& rings) {
        std::vector<Core::SizedPointer> sized;
        sized.reserve(rings.size());
        for (const RingView& ring : rings)
            sized.push_back({ring.points, ring.count * sizeof(Point)});
        return sized;
    };
    // The four arrays are named variables because the call receives bare pointers into them.
    const auto subjectOuter = toSized(geometry.subjectOuter);
    const auto subjectHoles = toSized(geometry.subjectHoles);
    const auto clipOuter = toSized(geometry.clipOuter);
    const auto clipHoles = toSized(geometry.clipHoles);
    Core::Ptr<ZR::Interfaces::IPoint3dArrayContainer> container;
    Core::Ptr<Core::IErrorCode> error;
    ZRSpatial_Intersect(subjectOuter.data(), subjectOuter.size(), subjectHoles.data(), subjectHoles.size(),
                        clipOuter.data(), clipOuter.size(), clipHoles.data(), clipHoles.size(),
                        container.GetAddressOf(), error.GetAddressOf());
    if (error)
        throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
    return container;
}

std::vector<RingView> ToPolygonViews(ZR::Interfaces::IPoint3dArrayContainer* container) {
    if (container == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IPoint3dArrayContainer>());
    std::vector<RingView> views;
    const std::uint64_t count = container->GetCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        Core::SizedPointer ring{nullptr, 0};
        Core::CallChecked([&](Core::IErrorCode** error) { return container->GetArray(i, &ring, error); });
        // Empty arrays are left out, so the position of a view can differ from the index of its
        // array in the container.
        if (ring.Size == 0)
            continue;
        views.push_back(RingView{static_cast<const Point*>(ring.Data), ring.Size / sizeof(Point)});
    }
    return views;
}

// ---- object-wise intersection

ResultLayer Intersect(const Api::Spatial::Shape::ShapeLayer& layerA, const Api::Spatial::Shape::ShapeLayer& layerB,
                      bool newLayer, bool link) {
    IShapeLayer* a = LayerOf(layerA);
    IShapeLayer* b = LayerOf(layerB);

    // The copy of A comes without shapes, as the result receives its own in phase 2.
    ResultLayer result =
        newLayer ? impl::CreateShapeLayer(6) : AsResult(CopyShapeLayer(Core::Ptr<IShapeLayer>(a), false, true, true));
    // The link attribute is added before any shape is inserted. A null header later tells that no
    // links are wanted.
    ZR::Interfaces::IAttributeHeader* linkHeader =
        link ? AddAttribute(result.GetRaw(), SourceShapeAttribute, ::Data::Structures::ValueType::IObject) : nullptr;
    if (newLayer) {
        // The target CRS of A comes first and its source CRS stands in when there is none; the
        // result uses the same one for both roles.
        ZR::Interfaces::ICrs* crs = a->GetTargetCrs() != nullptr ? a->GetTargetCrs() : a->GetSourceCrs();
        result->SetSourceCrs(crs);
        result->SetTargetCrs(crs);
    }

    const std::vector<ShapeRef> sources = AllShapes(a);
    // Sized in advance, so that the threads never grow the vector and each writes only the entry
    // of its own index.
    std::vector<SourceIntersection> entries(sources.size());
    // One geographic layer is enough to have the grid fitted to the coordinates of both.
    const bool geographic = IsGeographic(a) || IsGeographic(b);

    // B's candidates of every shape, gathered here when B may not be read by several threads.
    const bool concurrent = AllowsConcurrentReads(b);
    // Stays empty when B can be read concurrently; phase 1 then queries B itself.
    std::vector<std::vector<ShapeRef>> candidates;
    if (!concurrent) {
        candidates.resize(sources.size());
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const Box2d box = ShapeBox(sources[i].GetRaw());
            // A shape without points keeps an empty candidate list, which makes phase 1 leave it
            // early.
            if (!IsEmpty(box))
                candidates[i] = GetShapesInBoundingBox(b, box.min.x, box.min.y, box.max.x, box.max.y);
        }
    }

    // Phase 1: each shape's part inside B, into its own entry.
    ParallelForEach(sources.size(), [&](std::size_t i) {
        IShapeObject* shape = sources[i].GetRaw();
        SpatialOperationGeometry geometry;
        if (concurrent) {
            geometry = PrepareGeometry({shape}, {b});
        } else {
            // Gives the same split as PrepareGeometry, clip side from B and subject side from the
            // shape, but without touching layer B.
            AddPolygonRings(geometry, Raw(candidates[i]), true);
            AddPolygonRings(geometry, {shape}, false);
        }
        if (geometry.clipOuter.empty() || geometry.subjectOuter.empty())
            return; // nothing to intersect: the result holds no ring
        SourceIntersection& entry = entries[i];
        // The rings go into the entry before they are composed, because the polygons refer to them
        // until phase 3, long after the local geometry is gone.
        entry.rings = IntersectOnGrid(geometry, geographic);
        entry.polygons = ComposeClippedRings(entry.rings);
    });

    impl::ShapeInsertionScope insertion(*result);

    // Phase 2: one new shape per source with polygons, in A's order.
    const std::int32_t total = a->GetShapeObjectCount();
    std::vector<impl::ShapeObjectImpl*> created;
    // Links a created shape to its source, as sources without polygons are left out: if source 1
    // of 0, 1, 2 is empty, this holds {0, 2} and the second new shape belongs to source 2.
    std::vector<std::size_t> sourceOf;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t n = i + 1;
        // Counts all sources, including those without a result: 25000 sources are reported at
        // 10000 and 20000.
        if (n % 10000 == 0)
            LogInfo(IntersectFunction, "Intersected: " + std::to_string(n) + "/" + std::to_string(total));
        if (entries[i].polygons.empty())
            continue;
        created.push_back(result->InsertShapeObject());
        sourceOf.push_back(i);
    }

    // Phase 3: the parts of each new shape; only the shape itself is written.
    const std::string count = std::to_string(created.size());
    // Insertion changes the layer and is finished by now, so each thread can fill one shape
    // without touching what the others use.
    ParallelForEach(created.size(), [&](std::size_t k) {
        impl::ShapeObjectImpl* shape = created[k];
        const std::string position = std::to_string(k + 1);
        for (const auto& polygon : entries[sourceOf[k]].polygons) {
            if (polygon.outer.count == 0)
                Platform::Logger::LogRecord(Platform::Logger::LevelError, IntersectFunction, SourceFile, __LINE__,
                                            "No exterior points: %s/%s", position, count);
            // The outer part goes in first and its holes directly after it, so the order of the
            // parts shows which holes belong to it. A ring without points is logged but still
            // added.
            shape->Parts.emplace_back(polygon.outer.points, polygon.outer.count);
            for (const RingView& hole : polygon.holes) {
                if (hole.count == 0)
                    Platform::Logger::LogRecord(Platform::Logger::LevelError, IntersectFunction, SourceFile, __LINE__,
                                                "Empty part: %s/%s", position, count);
                shape->Parts.emplace_back(hole.points, hole.count).MarkHole(1);
            }
        }
    });
    // Values go through the layer's attribute machinery, so they are set here.
    for (std::size_t k = 0; k < created.size(); ++k) {
        IShapeObject* source = sources[sourceOf[k]].GetRaw();
        created[k]->CopyAttributesFrom(source);
        // Set after the attributes are copied, so that a copied value of the same name cannot
        // replace it. The three-layer evaluation reads this link to group the parts by source.
        if (linkHeader != nullptr)
            created[k]->SetAttributeValueAt(linkHeader, ::Data::Variant(ShapeRef(source)));
    }
    result->MarkModified();
    insertion.End();
    return result;
}

// ---- area overlap

std::vector<Ring> ClipPolygonViews(const std::vector<RingView>& subjectOuter, const std::vector<RingView>& subjectHoles,
                                   const std::vector<RingView>& clipOuter, const std::vector<RingView>& clipHoles,
                                   const Clipping::Grid& grid) {
    // Checks the outer clip rings that were passed, not the whole cover layer, so an invalid ring
    // fails only the shapes for which it is a candidate.
    for (const RingView& ring : clipOuter) {
        // Comes first because the access to the first and last point below needs a ring that is
        // not empty.
        if (ring.count < 3)
            throw std::runtime_error("Expected at least 3 points");
        const Point& first = ring.points[0];
        const Point& last = ring.points[ring.count - 1];
        // Only x and y have to agree, and exactly; heights may differ. A square therefore needs
        // five points. NaN in either point fails as well, since it equals nothing.
        if (!(first.x == last.x && first.y == last.y))
            throw std::runtime_error("First and last point need to have same coordinates!");
    }
    // The layer operations' clipping, whose repair keeps apart the pieces GEOS keeps apart;
    // new vertices take no heights, as the share needs none.
    std::vector<Clipping::InputRing> inputs;
    // The two flags tell the clipping which side a ring is on and whether it is a hole, as all
    // rings go into a single list.
    auto add = [&](const std::vector<RingView>& rings, bool hole, bool clip) {
        for (const RingView& ring : rings)
            inputs.push_back({ring.points, ring.count, hole, clip, false});
    };
    add(subjectOuter, false, false);
    add(subjectHoles, true, false);
    add(clipOuter, false, true);
    add(clipHoles, true, true);
    return Clipping::ClipRings(Clipping::Operation::Intersection, inputs, grid);
}

// Measures each listed shape as a whole against the cover and stores the share on the shape
// itself. The shapes may come from different layers.
void EvaluateAreaIntersect(const std::vector<Api::Spatial::Shape::ShapeObject>& shapes,
                           const Api::Spatial::Shape::ShapeLayer& cover) {
    constexpr const char* function = "ZR::Spatial::Shape::Intersection::EvaluateAreaIntersect";
    Core::PerformanceStopwatch stopwatch("IntersectArea", "");

    // The layers of the listed shapes, each once, first seen first.
    std::vector<IShapeLayer*> layers;
    for (const auto& shape : shapes) {
        IShapeLayer* layer = shape->GetShapeLayer();
        if (std::find(layers.begin(), layers.end(), layer) == layers.end())
            layers.push_back(layer);
    }
    IShapeLayer* coverLayer = LayerOf(cover);
    const std::string title = Text(coverLayer->GetLayerKind());
    const std::string coverName = Text(coverLayer->GetName());
    // A cover of kind "Forest" and name "forest" gives "Forest.AreaOverlapRatio"; without a kind
    // it is "forest.AreaOverlapRatio".
    const std::string name = (title.empty() ? coverName : title) + ".AreaOverlapRatio";
    // StoreShare finds the attribute by name, so every layer involved needs it before the first
    // share is stored.
    for (IShapeLayer* layer : layers)
        AddAttribute(layer, name, ::Data::Structures::ValueType::Double);

    LogInfo(function, "Preparing geometry for spatial operations for layer " + coverName);
    Cover prepared;
    PrepareCover(prepared, coverLayer);
    LogInfo(function, "Evaluating area for layer " + coverName + " and " + std::to_string(shapes.size()) + " objects");
    const LinkMap noLinks;
    // Each share is stored as soon as it is measured. If a shape throws, those before it already
    // have their new share and those after it are untouched.
    for (const auto& shape : shapes)
        StoreShare(shape.GetInterface().GetRaw(), name, MeasureShape(shape.GetInterface().GetRaw(), prepared, noLinks));
    LogInfo(function, std::to_string(shapes.size()) + " objects processed");
}

// Measures the part of each shape of A that lies inside B against C, stores the share on A and
// returns a layer with copies of A's shapes. Without B, whole shapes are measured.
ResultLayer EvaluateAreaIntersect(const Api::Spatial::Shape::ShapeLayer& layerA,
                                  const Api::Spatial::Shape::ShapeLayer& layerB,
                                  const Api::Spatial::Shape::ShapeLayer& layerC) {
    constexpr const char* function = "ZR::Spatial::Shape::Intersection::EvaluateAreaIntersect";
    Core::PerformanceStopwatch stopwatch("IntersectArea", "");

    IShapeLayer* a = LayerOf(layerA);
    // Stays empty without B, which leaves the link map empty below.
    ResultLayer parts;
    if (!layerB.IsEmpty()) {
        LogInfo(function, "Intersecting " + Text(a->GetName()) + " with " + Text(layerB->GetName()));
        // The links are requested because the parts have to be traced back to A's shapes.
        parts = Intersect(layerA, layerB, false, true);
    }

    IShapeLayer* c = LayerOf(layerC);
    const std::string name = Text(c->GetName());
    // Added before A is copied, so that the result layer has the attribute as well.
    AddAttribute(a, name, ::Data::Structures::ValueType::Double);
    ResultLayer result = AsResult(CopyShapeLayer(Core::Ptr<IShapeLayer>(a), false, true, true));
    // Unlike the copy of A, this one includes the shapes, as they supply the cover rings.
    const Core::Ptr<IShapeLayer> coverCopy = CopyShapeLayer(Core::Ptr<IShapeLayer>(c), true, true, true);

    LogInfo(function, "Preparing geometry for spatial operations for layer " + name);
    Cover cover;
    PrepareCover(cover, coverCopy.GetRaw());
    LogInfo(function,
            "Evaluating area for layer " + name + " and " + std::to_string(a->GetShapeObjectCount()) + " objects");

    const std::vector<ShapeRef> shapes = AllShapes(a);
    LinkMap links;
    if (parts) {
        for (const ShapeRef& piece : AllShapes(parts.GetRaw())) {
            ::Data::Variant value;
            Core::CallChecked([&](Core::IErrorCode** error) {
                return piece->GetAttributeVariantByNameOrAlias(SourceShapeAttribute, &value, error);
            });
            // A part without a source could not be assigned to any shape, so a missing link is an
            // error and not skipped.
            const Core::Ptr<Core::IObject> object = value.ToObject();
            if (!object)
                Core::detail::ThrowNull(Core::TypeName<IShapeObject>());
            const ShapeRef source(object.GetRaw());
            // The key is the address of A's shape, the same pointer MeasureShape looks up; the
            // references in shapes keep it valid.
            links[source.GetRaw()].push_back(piece);
        }
    }

    // The shares are measured in parallel and stored here, in A's order: setting a value
    // runs the layer's attribute machinery, which is not made for several threads.
    std::vector<std::optional<double>> shares(shapes.size());
    // Nothing has been stored on A at this point, so a failure while measuring leaves all its
    // shares as they were.
    ParallelForEach(shapes.size(), [&](std::size_t i) { shares[i] = MeasureShape(shapes[i].GetRaw(), cover, links); });
    for (std::size_t i = 0; i < shapes.size(); ++i)
        StoreShare(shapes[i].GetRaw(), name, shares[i]);
    LogInfo(function, std::to_string(shapes.size()) + " objects processed");

    // Follows the storing of the shares, because the inserted copies take over the values the
    // shapes have at that moment.
    impl::ShapeInsertionScope insertion(*result);
    std::string failure;
    for (const ShapeRef& shape : shapes) {
        try {
            result->InsertShapeObject(shape.GetRaw());
        } catch (const std::exception& error) {
            // Only the message is kept here, so that the insertion is ended before the failure is
            // passed on as a runtime_error. Shapes after the failing one are not tried.
            failure = error.what();
            break;
        }
    }
    insertion.End();
    if (!failure.empty())
        throw std::runtime_error(failure);
    return result;
}

} // namespace ZR::Spatial::Shape::Intersection
