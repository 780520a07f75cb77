// The cached layer's queries against its source: the region or filter is read from the
// file into a temporary layer, and its answer is merged with the added shapes' answer.

#include "CachedShapeLayerImpl.h"

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Data/Exports.h>
#include <Data/Variant.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Rules/RuleSolver.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>

namespace ZR::Spatial::Shape::impl {

namespace {

// Handed to the logger as the source name for each entry written by the functions here, next to a
// line number that the caller supplies.
constexpr const char* SourceFile = "Source/ZR/Spatial/Shape/CachedShapeLayerImpl";
// Passed to Fetch with a start of 0 wherever the complete answer is wanted, so a query is limited
// by its regions or its filter and not by a number of shapes.
constexpr std::uint64_t FetchAll = std::numeric_limits<std::uint64_t>::max();
constexpr std::int32_t OperatorEqual = 1;

using ListPtr = Core::Ptr<::Data::Interfaces::IObjectList>;
using ArrayPtr = Core::Ptr<::Data::Interfaces::IArray>;

// For the interface calls without an error out-parameter: what the call swallows goes to
// the log.
void LogSwallowed(const char* function, std::exception_ptr failure, int line) {
    // Rethrowing is the way to reach the object inside an exception_ptr. The pointer must not be
    // null, which holds because callers pass std::current_exception() from inside a catch block.
    // The line is a parameter since __LINE__ in here would name this helper and not the failing
    // method.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& exception) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, line, "%s", exception.what());
    } catch (...) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, line, "Unknown exception");
    }
}

// Adapts a body without a result to CallBoundary, which expects a bool. A body that returns early
// therefore still reports success; only an exception leads to the failure path.
template <class F>
bool Boundary(Core::IErrorCode** error, F&& body) {
    return Core::CallBoundary(error, [&]() -> bool {
        body();
        return true;
    });
}

// Checks the returned flag as well as the pointer, so callers can dereference the list without a
// test of their own. NewArray keeps the same promise for arrays.
ListPtr NewList() {
    ListPtr list;
    if (!Data_CreateObjectList(list.GetAddressOf()) || !list)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IObjectList>());
    return list;
}

ArrayPtr NewArray() {
    ArrayPtr array;
    if (!Data_CreateArray(array.GetAddressOf()) || !array)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IArray>());
    return array;
}

// Used on a temporary layer that already holds just the answer of a query, which is why each shape
// is taken without a further test.
void AddAllShapes(::Data::Interfaces::IObjectList& list, ZR::Interfaces::IShapeLayer& layer) {
    const std::int32_t count = layer.GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i)
        list.Add(layer.GetShapeObject(i));
}

// The entries of another list appended one by one, in order.
void AppendEntries(::Data::Interfaces::IObjectList& list, ::Data::Interfaces::IObjectList* extra) {
    // A null list counts as an empty answer, because a query may leave its out-parameter unset
    // when it finds nothing.
    if (extra == nullptr)
        return;
    // Duplicates are not looked for: an object that is in both lists ends up in the result twice.
    for (std::size_t i = 0; i < extra->GetCount(); ++i) {
        Core::IObject* entry = extra->GetAt(i);
        if (entry == nullptr)
            throw std::out_of_range("ObjectList index out of bounds");
        list.Add(entry);
    }
}

// The records of another hit array appended to the end of the first.
void AppendHits(ArrayPtr& target, ::Data::Interfaces::IArray* extra) {
    // Leaving here on an empty second array also keeps its record size out of the comparison
    // below.
    if (extra == nullptr || extra->GetCount() == 0)
        return;
    // Without a first array the second one is shared and not copied. If both are missing, target
    // stays null, and the callers turn that into an empty array.
    if (!target) {
        target = ArrayPtr(extra);
        return;
    }
    // An empty target has no records whose size could matter, so the size of the second array is
    // used. Otherwise the two sizes must agree, because the bytes are copied without conversion.
    const std::uint64_t elementSize = target->GetCount() != 0 ? target->GetElementSize() : extra->GetElementSize();
    if (elementSize != extra->GetElementSize())
        throw std::runtime_error("Hit arrays of different record sizes cannot be merged");
    // The old byte size has to be read before Resize, as it is the offset of the first new record.
    // With 3 records of 40 bytes and 2 to append, oldSize is 120, the array grows to 5 records and
    // 80 bytes are copied to offset 120. GetBuffer is called after Resize because growing may move
    // the storage.
    const std::uint64_t oldSize = target->GetSize();
    target->Resize(elementSize, target->GetCount() + extra->GetCount());
    std::memcpy(static_cast<std::uint8_t*>(target->GetBuffer()) + oldSize, extra->GetData(),
                static_cast<std::size_t>(extra->GetSize()));
}

// Replaces what the out-parameter holds, as the layer's hit tests do.
void ReplaceArray(ArrayPtr array, ::Data::Interfaces::IArray** out) {
    // The caller gets an array even when there are no hits. The old one is released only after the
    // new one exists, so a failing NewArray leaves the out-parameter as it was. Detach hands the
    // reference over to the caller.
    if (!array)
        array = NewArray();
    if (*out != nullptr) {
        (*out)->Release();
        *out = nullptr;
    }
    *out = array.Detach();
}

// A failed hit test hands out nothing, not the array of an earlier call.
void DropArray(::Data::Interfaces::IArray** out) noexcept {
    // The pointer is cleared after the release, so the caller can't release the same array a
    // second time.
    if (*out != nullptr) {
        (*out)->Release();
        *out = nullptr;
    }
}

// Accepts any two opposite corners. From (5, 1) and (2, 4) it builds the box with minimum (2, 1)
// and maximum (5, 4).
PageBox BoxOfCorners(double x1, double y1, double x2, double y2) {
    return PageBox{{std::min(x1, x2), std::min(y1, y2)}, {std::max(x1, x2), std::max(y1, y2)}};
}

// The x/y extent of count x, y, z triples, widened on each side.
PageBox ExtentOfPoints(const double* points, std::int32_t count, double widening) {
    // Starting from the empty box lets the first point set all four sides. The z value of each
    // triple is skipped. Points (0, 0, 7) and (10, 5, 7) with a widening of 1 give (-1, -1) to
    // (11, 6).
    PageBox box = PageBox::Empty();
    if (count > 0)
        Core::CheckNotNull(points);
    for (std::int32_t i = 0; i < count; ++i)
        box.Extend(Geometry::Point2<double>{points[3 * i], points[3 * i + 1]});
    // The empty box is not widened, since moving its sides would turn the marker for "no points"
    // into arbitrary numbers.
    if (count > 0) {
        box.min.x -= widening;
        box.min.y -= widening;
        box.max.x += widening;
        box.max.y += widening;
    }
    return box;
}

PageBoxes RegionsOfPoints(const double* points, std::int32_t count, double widening) {
    // No points select nothing: nothing is read from the source.
    if (count <= 0)
        return {};
    // All points share one box, so shapes lying between distant points are read too. That costs
    // time but does not change the answer, because the layer's own test decides afterwards.
    return {ExtentOfPoints(points, count, widening)};
}

} // namespace

// ---------------------------------------------------------------- the query of the source

PageBox CachedShapeLayerImpl::ToSourceBox(const PageBox& box) const {
    // Without a transformation the box is passed on unchanged, which avoids rounding.
    if (m_transformation.IsNoOp())
        return box;
    // Starts inverted, with the minimum at the largest double and the maximum at the lowest, so
    // that the first corner replaces all four values.
    PageBox result{{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()},
                   {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()}};
    // All four corners are needed because a rotation can make any of them the outermost. Turning
    // (0, 0) to (2, 1) by 90 degrees gives the corners (0, 0), (0, 2), (-1, 2) and (-1, 0), hence
    // the box (-1, 0) to (0, 2). Two opposite corners would not be enough for every angle.
    const Geometry::Point2<double> corners[] = {
        {box.min.x, box.min.y}, {box.max.x, box.min.y}, {box.max.x, box.max.y}, {box.min.x, box.max.y}};
    for (const auto& corner : corners) {
        Geometry::Point3<double> point{corner.x, corner.y, 0.0};
        m_transformation.TransformPlanar(point);
        result.min.x = std::min(result.min.x, point.x);
        result.min.y = std::min(result.min.y, point.y);
        result.max.x = std::max(result.max.x, point.x);
        result.max.y = std::max(result.max.y, point.y);
    }
    return result;
}

// Stands in for a fetched layer when there is nothing to read. It is cloned from m_window without
// shapes and gets the target CRS of the added layer, so a caller can treat it like the result of
// Fetch.
CachedShapeLayerImpl::LayerPtr CachedShapeLayerImpl::EmptyTemporary() const {
    LayerPtr layer;
    m_window->Clone(false, layer.GetAddressOf());
    if (!layer)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    layer->SetTargetCrs(m_added->GetTargetCrs());
    return layer;
}

CachedShapeLayerImpl::LayerPtr CachedShapeLayerImpl::QueryRegions(const PageBoxes& regions) const {
    // An empty list must not reach Fetch: QueryFilter and CopyOfLayer pass one to read without any
    // restriction by region, so "nowhere" would become "everywhere".
    if (regions.empty())
        return EmptyTemporary();
    PageBoxes source;
    source.reserve(regions.size());
    // Just the regions are converted for the source. The hit test that follows still receives the
    // caller's coordinates, so the temporary layer needs the same target CRS as the added one.
    for (const PageBox& region : regions)
        source.push_back(ToSourceBox(region));
    LayerPtr layer = Fetch(0, FetchAll, source, nullptr);
    layer->SetTargetCrs(m_added->GetTargetCrs());
    return layer;
}

CachedShapeLayerImpl::LayerPtr CachedShapeLayerImpl::QueryRegion(const PageBox& region) const {
    return QueryRegions({region});
}

// No region is given, so the filter alone decides what is read. The filter is also the only
// selection made, and callers take over the resulting layer as a whole.
CachedShapeLayerImpl::LayerPtr CachedShapeLayerImpl::QueryFilter(ZR::Interfaces::IFilter* filter) const {
    LayerPtr layer = Fetch(0, FetchAll, {}, filter);
    layer->SetTargetCrs(m_added->GetTargetCrs());
    return layer;
}

// ---------------------------------------------------------------- IShapeLayer queries

std::uint32_t CachedShapeLayerImpl::GetShapeObjectsByAttributeValue(ZR::Interfaces::IAttributeHeader* header,
                                                                    const ::Data::Structures::_VARIANT* value,
                                                                    ::Data::Interfaces::IObjectList** out) {
    const Guard guard(m_lock);
    try {
        // With an empty source the added layer answers alone, and the arguments go to it
        // unchecked. The queries below take the same short way.
        if (m_sourceCount == 0)
            return m_added->GetShapeObjectsByAttributeValue(header, value, out);
        Core::CheckNotNull(header);
        Core::CheckOutPointer(out);
        Core::CheckNotNull(value);
        const char* name = header->GetName();
        Core::CheckNotNull(name);
        // The attribute and its value are expressed as a filter, so the source can do the
        // comparison while it is read. The added shapes are asked directly with the header and the
        // value.
        auto filter =
            Core::MakeObject<ZR::Data::impl::FilterImpl>(std::string(name), OperatorEqual, ::Data::Variant(value));
        const LayerPtr temporary = QueryFilter(filter.GetRaw());
        ListPtr list = NewList();
        AddAllShapes(*list, *temporary);
        ListPtr added;
        m_added->GetShapeObjectsByAttributeValue(header, value, added.GetAddressOf());
        AppendEntries(*list, added.GetRaw());
        // The count is taken before Detach empties the pointer. The out-parameter is written as
        // the last step, so a failure on the merging path returns 0 and leaves it untouched.
        const auto count = static_cast<std::uint32_t>(list->GetCount());
        *out = list.Detach();
        return count;
    } catch (...) {
        LogSwallowed("ZR::Spatial::Shape::impl::CachedShapeLayerImpl::GetShapeObjectsByAttributeValue",
                     std::current_exception(), __LINE__);
        return 0;
    }
}

std::uint32_t CachedShapeLayerImpl::GetShapeObjectsInBoundingBox(double x1, double y1, double x2, double y2,
                                                                 ::Data::Interfaces::IObjectList** out) {
    const Guard guard(m_lock);
    // The out-parameter must point to a null pointer. Anything else is answered with 0, without a
    // log entry, and a list already stored there is neither released nor overwritten.
    if (out == nullptr || *out != nullptr)
        return 0;
    try {
        if (m_sourceCount == 0)
            return m_added->GetShapeObjectsInBoundingBox(x1, y1, x2, y2, out);
        // The region is the whole test for the source: every shape that Fetch delivers for it is
        // listed. The added layer applies its own box query.
        const LayerPtr temporary = QueryRegion(BoxOfCorners(x1, y1, x2, y2));
        ListPtr list = NewList();
        AddAllShapes(*list, *temporary);
        ListPtr added;
        m_added->GetShapeObjectsInBoundingBox(x1, y1, x2, y2, added.GetAddressOf());
        AppendEntries(*list, added.GetRaw());
        const auto count = static_cast<std::uint32_t>(list->GetCount());
        *out = list.Detach();
        return count;
    } catch (...) {
        LogSwallowed("ZR::Spatial::Shape::impl::CachedShapeLayerImpl::GetShapeObjectsInBoundingBox",
                     std::current_exception(), __LINE__);
        return 0;
    }
}

namespace {

// The regions of a polygon's or polyline's vertices; none without vertices.
std::optional<PageBoxes> RegionsOfVertices(const double* points, std::int32_t count) {
    // No value differs from an empty list here: it lets HitQuery return an empty array at once,
    // without running the hit test on either layer.
    if (count <= 0)
        return std::nullopt;
    return RegionsOfPoints(points, count, 0.0);
}

// A hit test of the temporary layer extended by the added shapes' hits.
template <class Run>
ArrayPtr MergedHits(ZR::Interfaces::IShapeLayer& temporary, ZR::Interfaces::IShapeLayer& added, Run&& run) {
    ArrayPtr hits;
    run(temporary, hits.GetAddressOf());
    ArrayPtr extra;
    run(added, extra.GetAddressOf());
    AppendHits(hits, extra.GetRaw());
    return hits;
}

// A list query of the temporary layer followed by the added shapes' entries.
template <class Run>
ListPtr MergedList(ZR::Interfaces::IShapeLayer& temporary, ZR::Interfaces::IShapeLayer& added, Run&& run) {
    ListPtr list;
    run(temporary, list.GetAddressOf());
    // The first query may leave the list unset, but the added entries still need a list to go to.
    // Unlike MergedHits, this never returns null.
    if (!list)
        list = NewList();
    ListPtr extra;
    run(added, extra.GetAddressOf());
    AppendEntries(*list, extra.GetRaw());
    return list;
}

} // namespace

// Common frame of the hit tests that have no error parameter. The regions come from a callable so
// that they are computed under the lock and inside the try block: a null points pointer is then
// logged instead of thrown at the caller. On failure the caller's array is dropped.
template <class Regions, class Call>
void CachedShapeLayerImpl::HitQuery(const char* function, Regions&& regions, ::Data::Interfaces::IArray** out,
                                    Call&& call) {
    const Guard guard(m_lock);
    if (out == nullptr)
        return;
    try {
        if (m_sourceCount == 0)
            return call(*m_added, out);
        const std::optional<PageBoxes> boxes = regions();
        if (!boxes)
            return ReplaceArray(NewArray(), out);
        const LayerPtr temporary = QueryRegions(*boxes);
        // The hits are handed out after the local pointer is gone, so the layer with the shapes
        // they refer to is stored before the hit test runs.
        KeepAsQueryLayer(temporary);
        ReplaceArray(MergedHits(*temporary, *m_added, call), out);
    } catch (...) {
        LogSwallowed(function, std::current_exception(), __LINE__);
        DropArray(out);
    }
}

void CachedShapeLayerImpl::HitTestPoint(double x, double y, ::Data::Interfaces::IArray** out) {
    HitQuery(
        "ZR::Spatial::Shape::impl::CachedShapeLayerImpl::HitTestPoint",
        [&]() -> std::optional<PageBoxes> {
            // A point has no area, so a box reaching one unit to each side is read. For (10, 20)
            // that is (9, 19) to (11, 21). The exact test is still made with the point itself.
            return PageBoxes{PageBox{{x - 1.0, y - 1.0}, {x + 1.0, y + 1.0}}};
        },
        out,
        [&](ZR::Interfaces::IShapeLayer& layer, ::Data::Interfaces::IArray** result) {
            layer.HitTestPoint(x, y, result);
        });
}

void CachedShapeLayerImpl::HitTestBox(double x1, double y1, double x2, double y2, ::Data::Interfaces::IArray** out) {
    HitQuery(
        "ZR::Spatial::Shape::impl::CachedShapeLayerImpl::HitTestBox",
        [&]() -> std::optional<PageBoxes> { return PageBoxes{BoxOfCorners(x1, y1, x2, y2)}; }, out,
        [&](ZR::Interfaces::IShapeLayer& layer, ::Data::Interfaces::IArray** result) {
            layer.HitTestBox(x1, y1, x2, y2, result);
        });
}

void CachedShapeLayerImpl::HitTestPolygon(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out) {
    HitQuery(
        "ZR::Spatial::Shape::impl::CachedShapeLayerImpl::HitTestPolygon",
        [&] { return RegionsOfVertices(points, count); }, out,
        [&](ZR::Interfaces::IShapeLayer& layer, ::Data::Interfaces::IArray** result) {
            layer.HitTestPolygon(points, count, result);
        });
}

void CachedShapeLayerImpl::HitTestPolyline(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out) {
    HitQuery(
        "ZR::Spatial::Shape::impl::CachedShapeLayerImpl::HitTestPolyline",
        [&] { return RegionsOfVertices(points, count); }, out,
        [&](ZR::Interfaces::IShapeLayer& layer, ::Data::Interfaces::IArray** result) {
            layer.HitTestPolyline(points, count, result);
        });
}

bool CachedShapeLayerImpl::GetIntersectedObjects(::Data::Interfaces::IObjectList* shapes,
                                                 ::Data::Interfaces::IArray** out, Core::IErrorCode** error) {
    const Guard guard(m_lock);
    if (m_sourceCount == 0)
        return m_added->GetIntersectedObjects(shapes, out, error);
    return Boundary(error, [&] {
        Core::CheckNotNull(shapes);
        Core::CheckOutPointer(out);
        // An empty selection can't intersect anything, so the caller gets an empty array and the
        // source is not read.
        if (shapes->GetCount() == 0) {
            *out = NewArray().Detach();
            return;
        }
        // Each shape contributes its own region. Two small shapes far apart thus don't cause
        // everything between them to be read, as one common box would.
        PageBoxes regions;
        for (std::size_t i = 0; i < shapes->GetCount(); ++i) {
            auto* shape = Core::PtrCast<ZR::Interfaces::IShapeObject>(shapes->GetAt(i));
            Core::Ptr<ZR::Interfaces::IBoundingBox3d> box;
            // A shape without a box stops the whole query. Skipping it would silently leave out
            // the source shapes that intersect it.
            if (!shape->GetBoundingBox(box.GetAddressOf()) || !box || box->GetBox() == nullptr)
                Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox3d>());
            const auto& extent = *box->GetBox();
            regions.push_back(PageBox{{extent.min.x, extent.min.y}, {extent.max.x, extent.max.y}});
        }
        const LayerPtr temporary = QueryRegions(regions);
        KeepAsQueryLayer(temporary);
        *out = MergedHits(*temporary, *m_added,
                          [&](ZR::Interfaces::IShapeLayer& layer, ::Data::Interfaces::IArray** result) {
                              // CallChecked turns a failure of either layer into an exception,
                              // which passes through MergedHits and reaches the caller's error
                              // through Boundary.
                              Core::CallChecked([&](Core::IErrorCode** failure) {
                                  return layer.GetIntersectedObjects(shapes, result, failure);
                              });
                          })
                   .Detach();
        if (*out == nullptr)
            *out = NewArray().Detach();
    });
}

bool CachedShapeLayerImpl::GetShapeObjectsByExpression(const char* expression, ::Data::Interfaces::IObjectList** out,
                                                       Core::IErrorCode** error) {
    const Guard guard(m_lock);
    if (m_sourceCount == 0)
        return m_added->GetShapeObjectsByExpression(expression, out, error);
    return Boundary(error, [&] {
        Core::CheckNotNull(expression);
        std::string text(expression);
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
        if (text.empty()) {
            Platform::Logger::Log(Platform::Logger::LevelError,
                                  "ZR::Spatial::Shape::impl::CachedShapeLayerImpl::_abi_GetShapeObjectsByExpression",
                                  SourceFile, __LINE__, "Empty expression!");
            return;
        }
        // The expression is converted into a filter, so the source and the added shapes are both
        // searched by GetShapeObjectsByFilter and the merging exists once.
        const Core::Ptr<ZR::Interfaces::IFilter> filter = RuleSolver(text).ToFilter();
        // This call takes m_lock again while it is already held here, so the lock has to allow
        // re-entry by the same thread.
        Core::CallChecked(
            [&](Core::IErrorCode** failure) { return GetShapeObjectsByFilter(filter.GetRaw(), out, failure); });
    });
}

bool CachedShapeLayerImpl::GetClosestShapeHits(double x, double y, double z, double dx, double dy, double dz,
                                               ::Data::Interfaces::IArray** out, Core::IErrorCode** error) {
    const Guard guard(m_lock);
    if (m_sourceCount == 0)
        return m_added->GetClosestShapeHits(x, y, z, dx, dy, dz, out, error);
    return Boundary(error, [&] {
        Core::CheckOutPointer(out);
        // The search distances become a box around the point: x = 100 and dx = 5 give 95 to 105. z
        // and dz do not limit the reading and are only used by the layers' own search.
        const LayerPtr temporary = QueryRegion(BoxOfCorners(x - dx, y - dy, x + dx, y + dy));
        // Hit records point at the shapes without holding them: the layer keeps them.
        KeepAsQueryLayer(temporary);
        ArrayPtr hits = MergedHits(*temporary, *m_added,
                                   [&](ZR::Interfaces::IShapeLayer& layer, ::Data::Interfaces::IArray** result) {
                                       Core::CallChecked([&](Core::IErrorCode** failure) {
                                           return layer.GetClosestShapeHits(x, y, z, dx, dy, dz, result, failure);
                                       });
                                   });
        *out = (hits ? std::move(hits) : NewArray()).Detach();
    });
}

bool CachedShapeLayerImpl::GetShapeObjectsByFilter(ZR::Interfaces::IFilter* filter,
                                                   ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    const Guard guard(m_lock);
    if (m_sourceCount == 0)
        return m_added->GetShapeObjectsByFilter(filter, out, error);
    return Boundary(error, [&] {
        Core::CheckNotNull(filter);
        Core::CheckOutPointer(out);
        // The source filters during the read, so everything in the temporary layer belongs to the
        // answer. The added shapes go through the same filter in their own layer.
        const LayerPtr temporary = QueryFilter(filter);
        ListPtr list = NewList();
        AddAllShapes(*list, *temporary);
        ListPtr added;
        Core::CallChecked([&](Core::IErrorCode** failure) {
            return m_added->GetShapeObjectsByFilter(filter, added.GetAddressOf(), failure);
        });
        AppendEntries(*list, added.GetRaw());
        *out = list.Detach();
    });
}

// ---------------------------------------------------------------- IShapeLayer2 queries

namespace {

template <class Call>
auto Checked(Call&& call) {
    // The callable is captured by value because the returned function outlives this parameter. The
    // out-parameter is generic, so the wrapper suits arrays and lists alike.
    return [call](ZR::Interfaces::IShapeLayer& layer, auto** result) {
        Core::CallChecked([&](Core::IErrorCode** failure) { return call(layer, result, failure); });
    };
}

ZR::Interfaces::IShapeLayer2& Upper(ZR::Interfaces::IShapeLayer& layer) {
    return *Core::PtrCast<ZR::Interfaces::IShapeLayer2>(&layer);
}

} // namespace

bool CachedShapeLayerImpl::HitTestPoints(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out,
                                         Core::IErrorCode** error) {
    const Guard guard(m_lock);
    if (m_sourceCount == 0)
        return Upper(*m_added).HitTestPoints(points, count, out, error);
    return Boundary(error, [&] {
        Core::CheckOutPointer(out);
        // Without points the temporary layer is empty, but both layers are still asked, so they
        // decide how such input is answered.
        const LayerPtr temporary = QueryRegions(RegionsOfPoints(points, count, 1.0));
        KeepAsQueryLayer(temporary);
        ArrayPtr hits =
            MergedHits(*temporary, *m_added,
                       Checked([points, count](ZR::Interfaces::IShapeLayer& layer, ::Data::Interfaces::IArray** result,
                                               Core::IErrorCode** failure) {
                           return Upper(layer).HitTestPoints(points, count, result, failure);
                       }));
        *out = (hits ? std::move(hits) : NewArray()).Detach();
    });
}

// Common frame of the list queries with an error parameter. The callable for the regions runs
// inside Boundary, so its exceptions become the caller's error. Pass keep as true if the temporary
// layer has to outlive the call.
template <class Regions, class Call>
bool CachedShapeLayerImpl::ListQuery(Regions&& regions, bool keep, ::Data::Interfaces::IObjectList** out,
                                     Core::IErrorCode** error, Call&& call) {
    const Guard guard(m_lock);
    if (m_sourceCount == 0)
        return call(Upper(*m_added), out, error);
    return Boundary(error, [&] {
        Core::CheckOutPointer(out);
        const LayerPtr temporary = QueryRegions(regions());
        if (keep)
            KeepAsQueryLayer(temporary);
        *out = MergedList(*temporary, *m_added,
                          [&](ZR::Interfaces::IShapeLayer& layer, ::Data::Interfaces::IObjectList** result) {
                              Core::CallChecked(
                                  [&](Core::IErrorCode** failure) { return call(Upper(layer), result, failure); });
                          })
                   .Detach();
    });
}

bool CachedShapeLayerImpl::GetShapeObjectsTouchingPoints(const double* points, std::int32_t count,
                                                         ::Data::Interfaces::IObjectList** out,
                                                         Core::IErrorCode** error) {
    return ListQuery([&] { return RegionsOfPoints(points, count, 1.0); }, true, out, error,
                     [&](ZR::Interfaces::IShapeLayer2& layer, auto** result, Core::IErrorCode** failure) {
                         return layer.GetShapeObjectsTouchingPoints(points, count, result, failure);
                     });
}

bool CachedShapeLayerImpl::GetShapeObjectsInBox(double x1, double y1, double x2, double y2,
                                                ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return ListQuery([&] { return PageBoxes{BoxOfCorners(x1, y1, x2, y2)}; }, true, out, error,
                     [&](ZR::Interfaces::IShapeLayer2& layer, auto** result, Core::IErrorCode** failure) {
                         return layer.GetShapeObjectsInBox(x1, y1, x2, y2, result, failure);
                     });
}

bool CachedShapeLayerImpl::GetShapeObjectsTouchingPolygon(const double* points, std::int32_t count,
                                                          ::Data::Interfaces::IObjectList** out,
                                                          Core::IErrorCode** error) {
    return ListQuery([&] { return RegionsOfPoints(points, count, 0.0); }, true, out, error,
                     [&](ZR::Interfaces::IShapeLayer2& layer, auto** result, Core::IErrorCode** failure) {
                         return layer.GetShapeObjectsTouchingPolygon(points, count, result, failure);
                     });
}

bool CachedShapeLayerImpl::GetShapeObjectsTouchingPolyline(const double* points, std::int32_t count,
                                                           ::Data::Interfaces::IObjectList** out,
                                                           Core::IErrorCode** error) {
    return ListQuery([&] { return RegionsOfPoints(points, count, 0.0); }, true, out, error,
                     [&](ZR::Interfaces::IShapeLayer2& layer, auto** result, Core::IErrorCode** failure) {
                         return layer.GetShapeObjectsTouchingPolyline(points, count, result, failure);
                     });
}

bool CachedShapeLayerImpl::GetClosestShapes(double x, double y, double z, double dx, double dy, double dz,
                                            ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    // The list holds its shapes: the temporary layer need not stay.
    return ListQuery([&] { return PageBoxes{BoxOfCorners(x - dx, y - dy, x + dx, y + dy)}; }, false, out, error,
                     [&](ZR::Interfaces::IShapeLayer2& layer, auto** result, Core::IErrorCode** failure) {
                         return layer.GetClosestShapes(x, y, z, dx, dy, dz, result, failure);
                     });
}

// ---------------------------------------------------------------- copies

namespace {

void AddShapesOf(ZR::Interfaces::IShapeLayer& target, ZR::Interfaces::IShapeLayer* source) {
    // The shapes are added between Begin and End. A reported failure is only remembered at first
    // and thrown after EndShapeInsertion, so that the target is not left in the middle of an
    // insertion.
    Core::CallChecked([&](Core::IErrorCode** error) { return target.BeginShapeInsertion(error); });
    ListPtr added;
    Core::Ptr<Core::IErrorCode> failure;
    target.AddShapeObjectsFromShapeLayer(source, added.GetAddressOf(), failure.GetAddressOf());
    Core::CallChecked([&](Core::IErrorCode** error) { return target.EndShapeInsertion(error); });
    if (failure)
        throw std::runtime_error(std::string(failure->GetMessage(), failure->GetLength()));
}

} // namespace

// The copy starts as an empty clone of the added layer and receives the source's shapes first,
// then the added ones, the same order as in the query results. The lock must already be held, as
// Clone and Copy do.
CachedShapeLayerImpl::LayerPtr CachedShapeLayerImpl::CopyOfLayer(bool withShapes) const {
    LayerPtr copy;
    m_added->Clone(false, copy.GetAddressOf());
    if (!copy)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    if (withShapes) {
        // An empty source is not read at all. Otherwise the complete source is loaded into a
        // temporary layer, with the target CRS set before its shapes are passed on.
        if (m_sourceCount != 0) {
            LayerPtr source = Fetch(0, FetchAll, {}, nullptr);
            source->SetTargetCrs(m_added->GetTargetCrs());
            AddShapesOf(*copy, source.GetRaw());
        }
        AddShapesOf(*copy, m_added.GetRaw());
    }
    return copy;
}

// There is no way to report an error, so a failure appears only in the log and the caller has to
// check the pointer.
void CachedShapeLayerImpl::Clone(bool withShapes, ZR::Interfaces::IShapeLayer** out) {
    const Guard guard(m_lock);
    try {
        Core::CheckOutPointer(out);
        *out = CopyOfLayer(withShapes).Detach();
    } catch (...) {
        LogSwallowed("ZR::Spatial::Shape::impl::CachedShapeLayerImpl::Clone", std::current_exception(), __LINE__);
    }
}

// Both unnamed flags are ignored; only copyShapes has an effect. Unlike Clone, a failure reaches
// the caller through error.
bool CachedShapeLayerImpl::Copy(bool copyShapes, bool, bool, ZR::Interfaces::IShapeLayer** out,
                                Core::IErrorCode** error) {
    const Guard guard(m_lock);
    return Boundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = CopyOfLayer(copyShapes).Detach();
    });
}

} // namespace ZR::Spatial::Shape::impl
