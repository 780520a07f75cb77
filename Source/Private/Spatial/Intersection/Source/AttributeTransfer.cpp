#include <ZR/Spatial/Shape/Intersection/AttributeOperations.h>

#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Clipping/ClipperPaths.h>
#include <ZR/Spatial/Shape/Intersection/LayerGrid.h>
#include <ZR/Spatial/Shape/Intersection/ParallelForEach.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/TypeName.h>
#include <Data/ObjectList.h>
#include <Data/Variant.h>

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace ZR::Spatial::Shape::Intersection {

namespace {

constexpr const char* SourceFile = "Private/Spatial/Shape/Intersection/AttributeTransfer";

using ZR::Interfaces::IAttributeHeader;
using ZR::Interfaces::IShapeLayer;
using ZR::Interfaces::IShapeObject;
using ShapeRef = Core::Ptr<IShapeObject>;
using Point = Geometry::Point3<double>;

// The rings of a shape's polygons, owned, so that the geometry of a layer that only
// one thread may read can be taken on the calling thread and measured elsewhere.
struct PolygonSet {
    std::vector<std::vector<Point>> rings;
    std::vector<bool> holes;
};

PolygonSet PolygonsOf(IShapeObject* shape) {
    PolygonSet set;
    for (const PolygonWithHoles& polygon : SplitPolygonParts(shape)) {
        set.rings.emplace_back(polygon.outer.begin(), polygon.outer.end());
        set.holes.push_back(false);
        for (const RingSpan& hole : polygon.holes) {
            set.rings.emplace_back(hole.begin(), hole.end());
            set.holes.push_back(true);
        }
    }
    return set;
}

double ExtentOf(const PolygonSet& set, double extent) {
    for (const std::vector<Point>& ring : set.rings)
        extent = WidenExtent(extent, ring.data(), ring.size());
    return extent;
}

void AddPaths(const PolygonSet& set, ClipperLib::Paths& paths, const Clipping::Grid& grid) {
    for (std::size_t i = 0; i < set.rings.size(); ++i) {
        const std::vector<Point>& ring = set.rings[i];
        if (ring.size() < 3)
            throw std::runtime_error("Expected at least 3 points");
        if (ring.front().x != ring.back().x || ring.front().y != ring.back().y)
            throw std::runtime_error("First and last point need to have same coordinates!");
        ClipperLib::Path path;
        Clipping::ToClipperPath(ring.data(), ring.size(), set.holes[i], path, grid);
        paths.push_back(std::move(path));
    }
}

// Outer rings turn one way and holes the other, so with the non-zero rule each
// shape's holes are cut out of its own area; the signed areas of the result add up
// to the covered area with the result's holes subtracted.
double OverlapArea(const PolygonSet& a, const PolygonSet& b, bool geographic) {
    const Clipping::Grid grid = GridOf(geographic, geographic ? ExtentOf(b, ExtentOf(a, 0.0)) : 0.0);
    ClipperLib::Paths subject;
    ClipperLib::Paths clip;
    AddPaths(a, subject, grid);
    AddPaths(b, clip, grid);
    if (subject.empty() || clip.empty())
        return 0.0;
    ClipperLib::Clipper clipper;
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    clipper.AddPaths(clip, ClipperLib::ptClip, true);
    ClipperLib::Paths solution;
    clipper.Execute(ClipperLib::ctIntersection, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    double area = 0.0;
    for (const ClipperLib::Path& path : solution)
        area += ClipperLib::Area(path);
    area /= grid.Scale() * grid.Scale();
    return area > 0.0 ? area : 0.0;
}

bool IsPolygonShape(IShapeObject* shape) {
    ZR::Interfaces::IShapeHeader* header = shape->GetShapeHeader();
    return header != nullptr && header->GetBaseGeometryType() == 3;
}

std::string TextOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// The source shapes that the query reports for the target shape, each once, in the
// order of their first hit.
std::vector<ShapeRef> QueryCandidates(IShapeLayer* source, impl::ShapeLayerImpl* memorySource, IShapeObject* shape) {
    std::vector<ShapeRef> candidates;
    std::unordered_set<const IShapeObject*> seen;
    auto add = [&](IShapeObject* hit) {
        if (hit != nullptr && seen.insert(hit).second)
            candidates.emplace_back(hit);
    };
    if (memorySource != nullptr) {
        for (const impl::ShapeHit& hit : memorySource->GetIntersectedObjects(std::vector<IShapeObject*>{shape}))
            add(hit.Shape);
        return candidates;
    }
    ::Data::ObjectList query;
    query.GetInterface()->Add(static_cast<Core::IObject*>(shape));
    Core::Ptr<::Data::Interfaces::IArray> hits;
    ::Data::Interfaces::IArray** out = hits.GetAddressOf();
    Core::CallChecked([&](Core::IErrorCode** error) {
        return source->GetIntersectedObjects(query.GetInterface().GetRaw(), out, error);
    });
    if (!hits)
        return candidates;
    const std::uint64_t size = hits->GetElementSize();
    const auto* bytes = static_cast<const std::uint8_t*>(hits->GetData());
    if (bytes == nullptr || size < sizeof(IShapeObject*))
        return candidates;
    for (std::uint64_t i = 0; i < hits->GetCount(); ++i) {
        IShapeObject* hit = nullptr;
        std::memcpy(&hit, bytes + i * size, sizeof hit);
        add(hit);
    }
    return candidates;
}

// One target shape: its candidates, the geometry taken on the calling thread when a
// layer may not be read concurrently, and the chosen candidate.
struct Step {
    ShapeRef target;
    std::vector<ShapeRef> candidates;
    bool measured = false;
    bool prepared = false;
    PolygonSet targetGeometry;
    std::vector<PolygonSet> candidateGeometry;
    std::ptrdiff_t best = -1;
};

// Areas are needed with two or more candidates, and for a single polygon candidate
// of a polygon target (one that only touches passes nothing).
bool NeedsAreas(const Step& step) {
    if (step.candidates.size() >= 2)
        return true;
    return step.candidates.size() == 1 && IsPolygonShape(step.target.GetRaw()) &&
           IsPolygonShape(step.candidates.front().GetRaw());
}

void TakeGeometry(Step& step) {
    step.measured = NeedsAreas(step);
    if (!step.measured)
        return;
    step.targetGeometry = PolygonsOf(step.target.GetRaw());
    step.candidateGeometry.reserve(step.candidates.size());
    for (const ShapeRef& candidate : step.candidates)
        step.candidateGeometry.push_back(PolygonsOf(candidate.GetRaw()));
    step.prepared = true;
}

// The last candidate of the largest overlap wins (an ascending stable sort by overlap
// puts it at the end); an overlap of 0 never wins.
void Choose(Step& step, bool geographic) {
    if (step.candidates.empty())
        return;
    if (!step.measured) {
        step.best = 0;
        return;
    }
    if (!step.prepared)
        TakeGeometry(step);
    double largest = 0.0;
    for (std::size_t i = 0; i < step.candidates.size(); ++i) {
        const double area = OverlapArea(step.targetGeometry, step.candidateGeometry[i], geographic);
        if (area > 0.0 && area >= largest) {
            largest = area;
            step.best = static_cast<std::ptrdiff_t>(i);
        }
    }
    // The copies are not needed any more.
    step.targetGeometry = {};
    step.candidateGeometry.clear();
}

} // namespace

double OverlapArea(IShapeObject* a, IShapeObject* b) {
    if (a == nullptr || b == nullptr)
        Core::detail::ThrowNull(Core::TypeName<IShapeObject>());
    return OverlapArea(PolygonsOf(a), PolygonsOf(b),
                       IsGeographic(a->GetShapeLayer()) || IsGeographic(b->GetShapeLayer()));
}

void TransferAttributes(IShapeLayer* source, IShapeLayer* target, const std::string& attributeName) {
    static constexpr const char* function = "ZR::Spatial::Shape::Intersection::TransferAttributes";
    if (source == nullptr || target == nullptr)
        Core::detail::ThrowNull(Core::TypeName<IShapeLayer>());
    const Core::Ptr<IShapeLayer> heldSource(source);
    const Core::Ptr<IShapeLayer> heldTarget(target);

    IAttributeHeader* sourceHeader = source->GetAttributeHeader(attributeName.c_str());
    if (sourceHeader == nullptr) {
        const std::string message =
            "Attribute " + attributeName + " does not exists within " + TextOf(source->GetName());
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal, function, SourceFile, __LINE__, "%s", message);
        throw std::runtime_error(message);
    }
    const Core::Ptr<IAttributeHeader> heldSourceHeader(sourceHeader);
    Core::Ptr<IAttributeHeader> targetHeader(target->GetAttributeHeader(attributeName.c_str()));
    if (!targetHeader) {
        const std::int32_t type = sourceHeader->GetDataType();
        targetHeader = Core::CallChecked(
            [&](Core::IErrorCode** error) { return target->AddAttributeHeader(attributeName.c_str(), type, error); });
        if (!targetHeader)
            Core::detail::ThrowNotAccessible(Core::TypeName<IAttributeHeader>());
    }

    std::vector<Step> steps(static_cast<std::size_t>(std::max(target->GetShapeObjectCount(), 0)));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i].target = ShapeRef(target->GetShapeObject(static_cast<std::int32_t>(i)));
        if (!steps[i].target)
            Core::detail::ThrowNull(Core::TypeName<IShapeObject>());
    }

    const bool geographic = IsGeographic(source) || IsGeographic(target);
    auto* memorySource = ZR::Spatial::Shape::AsMemoryLayer(source);
    const bool concurrentReads = memorySource != nullptr && ZR::Spatial::Shape::AsMemoryLayer(target) != nullptr;
    if (concurrentReads) {
        // In-memory layers are only read here, so the queries run in the workers too.
        ParallelForEach(steps.size(), [&](std::size_t i) {
            Step& step = steps[i];
            step.candidates = QueryCandidates(source, memorySource, step.target.GetRaw());
            step.measured = NeedsAreas(step);
            Choose(step, geographic);
        });
    } else {
        // Other layers (a paging layer reads one thread at a time): queries and
        // geometry copies on this thread, the areas in the workers.
        for (Step& step : steps) {
            step.candidates = QueryCandidates(source, memorySource, step.target.GetRaw());
            TakeGeometry(step);
        }
        ParallelForEach(steps.size(), [&](std::size_t i) { Choose(steps[i], geographic); });
    }

    // Values are read and written on this thread, in layer order: setting a value
    // regroups the shape and runs the layer's change handlers.
    for (const Step& step : steps) {
        if (step.best < 0)
            continue;
        IShapeObject* winner = step.candidates[static_cast<std::size_t>(step.best)].GetRaw();
        ::Data::Variant value;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return winner->GetAttributeVariantByHeader(sourceHeader, &value, error); });
        const bool set = Core::CallChecked([&](Core::IErrorCode** error) {
            return step.target->SetAttributeValueByHeader(targetHeader.GetRaw(), &value, error);
        });
        if (!set)
            throw std::runtime_error("Value of attribute " + attributeName + " was refused by the target layer");
    }
}

} // namespace ZR::Spatial::Shape::Intersection
