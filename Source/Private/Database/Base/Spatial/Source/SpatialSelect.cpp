/*
 * Runs spatial selects and counts against a database layer and builds the empty shape layer a
 * select fills. Each search box becomes a probe shape, brought into the table's CRS where that is
 * known, and the database layer is asked for the rows that intersect it. With several boxes and an
 * identifier, the rows are loaded into the shape layer, repeated ones are removed there, and the
 * rest is cut to the page or counted. The outcome is set on the task as its last step, so a call
 * that throws sets none here.
 */
#include <ZR/Database/Spatial/Internal/SpatialSelect.h>

#include <ZR/Database/Helpers.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Core/TypeName.h>
#include <Data/Interfaces/IString.h>
#include <Data/Variant.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace ZR::Database::Helpers {

namespace {

using ZR::Database::impl::DbLayerBaseImpl;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;

constexpr std::int32_t ObjectTypeSchema = 4;
constexpr std::int32_t ObjectTypeTable = 5;
constexpr std::int32_t ObjectTypeColumn = 7;

// A table counts only if its direct parent is a schema; an empty object, or a table below anything
// else, gives false.
bool IsTableInSchema(const ZR::Api::Database::DatabaseObject& object) {
    if (object.IsEmpty() || object.GetType() != ObjectTypeTable)
        return false;
    const ZR::Api::Database::DatabaseObject parent = object.GetParent();
    return !parent.IsEmpty() && parent.GetType() == ObjectTypeSchema;
}

// The probe of one box in the table's CRS, held by its own layer.
struct Probe {
    Core::Ptr<ShapeLayerImpl> Layer;
    // A plain pointer to a shape that Layer owns, so the Probe has to stay in scope for as long as
    // the shape is used.
    ZR::Interfaces::IShapeObject* Shape = nullptr;
};

// A box with a minimum above its maximum throws. The corners (0, 0) and (10, 5) give the closed
// ring (0, 0), (0, 5), (10, 5), (10, 0), (0, 0), while a box whose two corners are equal gives a
// single point.
Probe MakeProbe(const SpatialBox& box, ZR::Interfaces::ICrs* crs, std::int32_t tableSrid) {
    if (box.min.x > box.max.x || box.min.y > box.max.y)
        throw std::runtime_error("Envelope is invalid!");
    // One differing direction is enough for a polygon; a point is made only when both x and y
    // coincide.
    const bool polygon = box.min.x != box.max.x || box.min.y != box.max.y;
    Probe probe;
    probe.Layer = ZR::Spatial::Shape::impl::CreateShapeLayer(polygon ? 3 : 1);
    probe.Layer->SetSourceCrs(crs);
    std::vector<Geometry::Point3<double>> points;
    if (polygon)
        points = {{box.min.x, box.min.y, 0.0},
                  {box.min.x, box.max.y, 0.0},
                  {box.max.x, box.max.y, 0.0},
                  {box.max.x, box.min.y, 0.0},
                  {box.min.x, box.min.y, 0.0}};
    else
        points = {{box.min.x, box.min.y, 0.0}};
    probe.Shape = probe.Layer->AddShapeObject(std::span<const Geometry::Point3<double>>(points));
    if (probe.Shape == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Spatial::Shape::impl::ShapeObjectImpl>());
    // The box is given in crs, and the target makes the probe available in the table's CRS. With
    // an SRID of 0 or less no target is set and the coordinates stay as they came.
    if (tableSrid > 0)
        probe.Layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(tableSrid).GetRaw());
    return probe;
}

std::string WktOf(ZR::Interfaces::IShapeObject& shape) {
    Core::Ptr<::Data::Interfaces::IString> text;
    if (!shape.GetWktString(nullptr, 0, text.GetAddressOf()) || !text)
        throw std::runtime_error("Failed to write WKT of the probe!");
    // The text is copied into the returned string, because the object that holds it is released on
    // return. A null pointer becomes an empty string.
    const char* utf8 = text->GetUtf8();
    return utf8 != nullptr ? utf8 : "";
}

// The identifier of a shape as a key: its type and text.
std::string IdentifierKey(ZR::Interfaces::IShapeObject& shape) {
    ::Data::Variant value;
    shape.GetIdentifier(&value, nullptr);
    // The type in front keeps a number 7 and a text "7" apart, which would otherwise give the same
    // key.
    return std::to_string(static_cast<int>(value.GetType())) + ":" + value.ToString();
}

// Removes the shapes from index first on whose identifier an earlier one of them
// already has; returns how many distinct ones stay.
std::uint64_t RemoveRepeatedRows(ZR::Interfaces::IShapeLayer& layer, std::int32_t first) {
    // Only the shapes from first on are compared with each other. With first = 2 and the
    // identifiers 5, 7, 5 from there on, the last shape is removed and 2 is returned, whatever the
    // first two shapes hold.
    std::set<std::string> seen;
    std::vector<ZR::Interfaces::IShapeObject*> repeated;
    for (std::int32_t i = first; i < layer.GetShapeObjectCount(); ++i) {
        ZR::Interfaces::IShapeObject* shape = layer.GetShapeObjectAt(i);
        if (shape == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Spatial::Shape::impl::ShapeObjectImpl>());
        if (!seen.insert(IdentifierKey(*shape)).second)
            repeated.push_back(shape);
    }
    // Removal waits until the loop above is done, since taking a shape out there would shift the
    // indexes still to be visited.
    for (ZR::Interfaces::IShapeObject* shape : repeated)
        layer.RemoveShapeObject(shape);
    return seen.size();
}

// Orders the shapes from index first on by identifier and keeps those from offset on,
// at most count of them. A layer that held nothing before is sorted in place; the new
// rows of one that did are copied to its end in key order.
void KeepPage(ZR::Interfaces::IShapeLayer& layer, std::int32_t first, std::uint64_t offset, std::uint64_t count) {
    auto* sortable = dynamic_cast<ZR::Interfaces::IShapeLayer2*>(&layer);
    if (first == 0 && sortable != nullptr)
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return sortable->SortShapes(layer.GetIdentifierName(), false, error); });
    // A layer that cannot be sorted in place takes the copying way too, even if it was empty
    // before.
    const bool copied = first != 0 || sortable == nullptr;
    std::vector<std::pair<::Data::Variant, ZR::Interfaces::IShapeObject*>> keyed;
    for (std::int32_t i = first; i < layer.GetShapeObjectCount(); ++i) {
        ZR::Interfaces::IShapeObject* shape = layer.GetShapeObjectAt(i);
        if (shape == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Spatial::Shape::impl::ShapeObjectImpl>());
        ::Data::Variant value;
        shape->GetIdentifier(&value, nullptr);
        keyed.emplace_back(std::move(value), shape);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first.Compare(b.first) < 0; });
    // The subtraction stands in for i < offset + count, whose sum could overflow with a very large
    // count; testing i >= offset first keeps it from wrapping. Offset 2 and count 3 keep the
    // indexes 2, 3 and 4.
    const auto inPage = [&](std::size_t i) { return i >= offset && i - offset < count; };
    std::vector<ZR::Interfaces::IShapeObject*> dropped;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        // When copying, every original is dropped, inside the page or not, since its copy at the
        // end of the layer takes its place. In a layer sorted in place only the rows outside the
        // page go.
        if (copied) {
            if (inPage(i) && layer.AddShapeObjectCopy(keyed[i].second) == nullptr)
                Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Spatial::Shape::impl::ShapeObjectImpl>());
            dropped.push_back(keyed[i].second);
        } else if (!inPage(i)) {
            dropped.push_back(keyed[i].second);
        }
    }
    // The originals go last because they are the source of the copies, and keyed holds plain
    // pointers to them.
    for (ZR::Interfaces::IShapeObject* shape : dropped)
        layer.RemoveShapeObject(shape);
}

// Tells whether rows can be recognised by key. The name alone is not enough: the layer must also
// have an attribute of that name, or there would be no value to compare.
bool HasIdentifier(ZR::Interfaces::IShapeLayer& layer) {
    const char* name = layer.GetIdentifierName();
    return name != nullptr && *name != '\0' && layer.ContainsAttribute(name);
}

// The reference is not counted, so the database layer has to be kept alive while it is used.
ZR::Interfaces::IShapeLayer& ShapesOf(DbLayerBaseImpl* layer) {
    if (layer == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<DbLayerBaseImpl>());
    ZR::Interfaces::IShapeLayer* shapes = layer->GetShapeLayer().GetRaw();
    if (shapes == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ShapeLayerImpl>());
    return *shapes;
}

} // namespace

ZR::Interfaces::IEpsg* DefaultEpsg() {
    // Each thread makes its own object on its first call. If the initialisation throws, the
    // variable stays uninitialised and the thread's next call tries again. The returned pointer is
    // borrowed from the calling thread and must not be used after that thread has ended.
    thread_local Core::Ptr<ZR::Interfaces::IEpsg> epsg = [] {
        Core::Ptr<ZR::Interfaces::IEpsg> made;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return ZRSpatialProjection_CreateDefaultEpsg(made.GetAddressOf(), error);
        });
        return made;
    }();
    return epsg.GetRaw();
}

// A child that is not a column throws instead of being skipped, so the result has one entry for
// each child, in their order.
std::vector<ZR::Api::Database::DatabaseObject> GetColumns(const ZR::Api::Database::DatabaseObject& table) {
    if (table.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IDatabaseObject>());
    std::vector<ZR::Api::Database::DatabaseObject> columns;
    const std::uint64_t count = table.GetChildCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        ZR::Api::Database::DatabaseObject column = table.GetChild(static_cast<std::int32_t>(i));
        if (column.IsEmpty() || column.GetType() != ObjectTypeColumn)
            throw std::runtime_error("Object is not a column!");
        columns.push_back(std::move(column));
    }
    return columns;
}

// Turns the columns into attributes, leaving out those of the user type "geometry". The primary
// key column becomes an attribute as well as the identifier name, and HasIdentifier needs both. A
// table without a primary key gets no identifier name, so a select with several boxes later reads
// box by box.
Core::Ptr<ShapeLayerImpl> CreateLayerForTable(const ZR::Api::Database::DatabaseObject& table) {
    if (!IsTableInSchema(table))
        throw std::runtime_error("Invalid DatabaseObject!");
    if (!HasGeometry(table))
        throw std::runtime_error("Table does not contain any geometry!");
    Core::Ptr<ShapeLayerImpl> layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0);
    for (const ZR::Api::Database::DatabaseObject& column : GetColumns(table)) {
        if (column.GetProperty("user_type") == "geometry")
            continue;
        Core::Ptr<Core::IErrorCode> error;
        if (layer->AddAttributeHeader(column.GetProperty("column_name").c_str(), ResolveColumnType(column),
                                      error.GetAddressOf()) == nullptr) {
            const char* text = error ? error->GetMessage() : nullptr;
            throw std::runtime_error(text != nullptr ? text : "Attribute could not be added!");
        }
    }
    if (HasPrimaryKey(table))
        layer->SetIdentifierName(GetPrimaryKeyColumn(table).GetProperty("column_name").c_str());
    layer->SetName(table.GetName().c_str());
    return layer;
}

std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> GetShapeObjects(ZR::Interfaces::IShapeLayer* layer) {
    if (layer == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ShapeLayerImpl>());
    std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> shapes;
    const std::int32_t count = layer->GetShapeObjectCount();
    // A negative count is raised to 0 first, because converted to size_t it would ask for an
    // enormous reservation.
    shapes.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (std::int32_t i = 0; i < count; ++i)
        shapes.emplace_back(layer->GetShapeObjectAt(i));
    return shapes;
}

void SelectSpatial(DbLayerBaseImpl* layer, const std::string& database,
                   Platform::Threading::impl::TaskContextImpl* task, const std::vector<SpatialBox>& boxes,
                   Core::Ptr<ZR::Interfaces::ICrs> crs, ZR::Api::Data::Filter filter, std::uint64_t offset,
                   std::uint64_t count) {
    if (task == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<Platform::Threading::impl::TaskContextImpl>());
    ZR::Interfaces::IShapeLayer& shapes = ShapesOf(layer);
    const std::int32_t srid = layer->GetTableCrs();
    // The layer carries the table's CRS, so that its shapes are read in it.
    if (srid > 0 && shapes.GetSourceCrs() == nullptr)
        shapes.SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(srid).GetRaw());
    // Nothing is read, yet the task still gets its result below: the layer as it stands.
    if (count == 0) {
        // A page of no rows.
    } else if (boxes.empty()) {
        layer->LoadFiltered(offset, count, filter);
    } else if (boxes.size() == 1 || !HasIdentifier(shapes)) {
        // With one box the database does the paging. Without an identifier, rows of different
        // boxes cannot be matched or put in key order, so each box is read on its own.
        for (const SpatialBox& box : boxes) {
            const Probe probe = MakeProbe(box, crs.GetRaw(), srid);
            layer->LoadIntersects(DbLayerBaseImpl::ShapePtr(probe.Shape), srid, offset, count, filter);
        }
    } else {
        // Several boxes: the page is one of the union in key order. Each box reads its
        // first offset + count rows in key order, which hold the union's first ones.
        const std::int32_t first = shapes.GetShapeObjectCount();
        // Subtracting count from the limit tests for overflow without causing it. Offset 20 and
        // count 10 give a window of 30; a sum that would pass NoLimit, or a count of NoLimit,
        // reads without a limit.
        const std::uint64_t window = count == ZR::Data::Sql::NoLimit || offset > ZR::Data::Sql::NoLimit - count
                                         ? ZR::Data::Sql::NoLimit
                                         : offset + count;
        for (const SpatialBox& box : boxes) {
            const Probe probe = MakeProbe(box, crs.GetRaw(), srid);
            layer->LoadIntersects(DbLayerBaseImpl::ShapePtr(probe.Shape), srid, 0, window, filter);
        }
        // A row that meets several boxes is kept once.
        RemoveRepeatedRows(shapes, first);
        // Follows the removal of repeats, or a row found twice would take two places in the page.
        // With offset 1 and count 2 the window is 3: boxes that give the keys 1, 4, 6 and 2, 4, 9
        // leave 1, 2, 4, 6, 9, and the page is 2, 4.
        KeepPage(shapes, first, offset, count);
    }
    shapes.SetLayerKind(database.c_str());
    task->SetResult(::Data::Variant(Core::Ptr<ZR::Interfaces::IShapeLayer>(&shapes)));
}

void CountSpatial(DbLayerBaseImpl* layer, Platform::Threading::impl::TaskContextImpl* task,
                  const std::vector<SpatialBox>& boxes, Core::Ptr<ZR::Interfaces::ICrs> crs,
                  ZR::Api::Data::Filter filter) {
    if (task == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<Platform::Threading::impl::TaskContextImpl>());
    if (layer == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<DbLayerBaseImpl>());
    const std::int32_t srid = layer->GetTableCrs();
    std::uint64_t total = 0;
    if (boxes.empty()) {
        total = layer->Count(filter);
    } else if (boxes.size() == 1 || !HasIdentifier(ShapesOf(layer))) {
        // The database counts here and no row is loaded. Without an identifier the counts of the
        // boxes are added up, as nothing shows whether two boxes met the same row.
        for (const SpatialBox& box : boxes) {
            const Probe probe = MakeProbe(box, crs.GetRaw(), srid);
            total += layer->CountIntersects(WktOf(*probe.Shape), srid, filter);
        }
    } else {
        // Several boxes: the rows are read by identifier, so that a row that meets two
        // boxes counts once; the layer is left as it was.
        ZR::Interfaces::IShapeLayer& shapes = ShapesOf(layer);
        // Marks the end of the shapes the layer already held. Everything from this index on was
        // loaded for the count and is taken out again, whether the count succeeds or throws.
        const std::int32_t first = shapes.GetShapeObjectCount();
        try {
            for (const SpatialBox& box : boxes) {
                const Probe probe = MakeProbe(box, crs.GetRaw(), srid);
                layer->LoadIntersects(DbLayerBaseImpl::ShapePtr(probe.Shape), srid, 0, ZR::Data::Sql::NoLimit, filter);
            }
            total = RemoveRepeatedRows(shapes, first);
        } catch (...) {
            while (shapes.GetShapeObjectCount() > first)
                shapes.RemoveShapeObject(shapes.GetShapeObjectAt(shapes.GetShapeObjectCount() - 1));
            throw;
        }
        // RemoveRepeatedRows takes out only the repeats, so the distinct rows are still here. They
        // are removed from the end, which leaves the shapes before first untouched.
        while (shapes.GetShapeObjectCount() > first)
            shapes.RemoveShapeObject(shapes.GetShapeObjectAt(shapes.GetShapeObjectCount() - 1));
    }
    task->SetResult(::Data::Variant(static_cast<std::uint64_t>(total)));
}

} // namespace ZR::Database::Helpers
