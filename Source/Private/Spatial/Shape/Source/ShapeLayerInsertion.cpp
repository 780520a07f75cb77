// Inserting shapes into the layer: one by one, in bulk, from WKB, WKT, parts and other shapes.
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <Core/StringFunctions.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IString.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZR/Spatial/Shape/Wkb.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace ZR::Spatial::Shape::impl {

using Platform::Logger::AppResult;

namespace {

// Passed with the line number to the AppResult records of MapAttributeHeaders and
// AddObjectsWithMissingId.
constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeLayerImpl";
// Shapes read from a file lie in blocks of this many.
constexpr std::size_t ReadBlockShapes = 256;

} // namespace

// ---------------------------------------------------------------- insertion

ShapeObjectImpl* ShapeLayerImpl::CreateShapeObjectImpl() {
    // The new shape is bound to this layer but does not stand in m_shapes yet: the caller adopts
    // the raw pointer, fills the shape and puts it into the list. ShapeCounter goes up at
    // creation, so code that builds shapes without this method, such as InsertReadShape, has to
    // raise it itself.
    MutableShapeLayerInformationImpl& information = Information();
    auto* shape = new ShapeObjectImpl(this, m_information, information.Style);
    ++information.ShapeCounter;
    return shape;
}

// Opens a bulk insertion. The links, the spatial index and the extent are dropped up front, so
// that EndShapeInsertion can work out extent and index once for the whole list instead of once for
// each shape. Insertions do not nest: a second call before the end goes to Fatal.
void ShapeLayerImpl::BeginShapeInsertion() {
    if (m_inserting)
        Fatal("BeginShapeInsertion", "BeginShapeInsertion was already called!");
    ClearLayerLinks();
    ClearSpatialIndex();
    m_modified = 1;
    Information().LayerExtent = Box2::Empty();
    m_inserting = true;
}

// Closes the insertion. Listeners are told last, when the extent and the index already cover the
// new shapes. The loop runs over the whole list, not just over the shapes added since
// BeginShapeInsertion.
void ShapeLayerImpl::EndShapeInsertion() {
    if (!m_inserting)
        Fatal("EndShapeInsertion", "BeginShapeInsertion was not called before");
    m_inserting = false;
    // Drops the block filler that InsertReadShape made on its first call; the next insertion that
    // reads shapes makes one of its own.
    m_readRoom.reset();
    RecalculateExtent();
    RebuildSpatialIndex();
    if (!ShapeChangedHandlers.Empty()) {
        for (ShapeObjectImpl* shape : m_shapes)
            shape->NotifyShapeInserted();
    }
}

// The count is compared with the room left up to max_size and not added to the size first, so a
// count near the 64-bit limit cannot wrap around to a small sum.
void ShapeLayerImpl::ReserveShapeObjects(std::uint64_t count) {
    std::lock_guard guard(m_lock);
    // Only a hint: room the list cannot take leaves it as it is.
    if (count > m_shapes.max_size() - m_shapes.size())
        return;
    // The reserve may throw for lack of memory or for too great a length. It leaves the vector
    // unchanged in both cases, so the exception can be dropped and the list simply grows later as
    // shapes arrive.
    try {
        m_shapes.reserve(m_shapes.size() + static_cast<std::size_t>(count));
    } catch (const std::exception&) {
    }
}

// Position always mirrors the index in m_shapes: the size before the push is the index the shape
// gets, so the fourth shape gets 3. The list holds plain pointers but owns one reference to each
// shape, which the caller hands over by detaching its smart pointer.
void ShapeLayerImpl::AppendShape(ShapeObjectImpl* shape) {
    shape->Position = static_cast<std::uint32_t>(m_shapes.size());
    m_shapes.push_back(shape);
}

// An index past the end is cut to the size and so appends. Shapes from the index on move up by one
// and need new positions: inserting at 2 into a list of five renumbers 2 to 5 and leaves 0 and 1
// alone.
void ShapeLayerImpl::InsertShapeAt(ShapeObjectImpl* shape, std::size_t index) {
    index = std::min(index, m_shapes.size());
    m_shapes.insert(m_shapes.begin() + static_cast<std::ptrdiff_t>(index), shape);
    Renumber(index);
}

void ShapeLayerImpl::Renumber(std::size_t from) {
    for (std::size_t i = from; i < m_shapes.size(); ++i)
        m_shapes[i]->Position = static_cast<std::uint32_t>(i);
}

// The update expressions come second and so run on the values that the insert expressions left.
void ShapeLayerImpl::RunSchemaPasses(ShapeObjectImpl* shape) {
    shape->ApplyInsertExpressions();
    shape->ApplyUpdateExpressions();
}

void ShapeLayerImpl::RunHeightCheck(ShapeObjectImpl* shape) {
    shape->MarkHeightProfileViolations(GetBreakpointDirectionIsDescending());
}

// Lets each layer link make its counterpart of a new shape. Links without a creator or a target
// layer are skipped, and a creator may return null when it has nothing to add. Both ends record
// the pair, the created shape through LinkSource and the original through LinkedShapes. Callers
// run this once the shape is in the list.
void ShapeLayerImpl::CreateLinkedObjects(ShapeObjectImpl* shape) {
    for (const LayerLink& link : m_links) {
        if (!link.Create || !link.Layer)
            continue;
        if (ShapeObjectImpl* created = link.Create(shape, link.Layer.GetRaw())) {
            created->GetExtras().LinkSource = shape;
            shape->GetExtras().LinkedShapes.push_back(created);
        }
    }
}

// Common path for the insertions from points and WKB and for the empty shape. It gives the shape
// its attribute slots and defaults, moves the parts in, grows the boxes, runs the height check and
// schema passes if asked, and puts the shape into the list. A null index means append. Nothing is
// indexed or announced here, because EndShapeInsertion does both for the whole list.
ShapeObjectImpl* ShapeLayerImpl::InsertParts(std::vector<ShapePart> parts, bool checks, const std::size_t* index) {
    if (!m_inserting)
        Fatal("InsertShapeObject", "InsertShapeObject must be surrounded by Begin/EndShapeInsertion");
    // Owned here until the layer's list holds it.
    Core::Ptr<ShapeObjectImpl> shape = Core::Ptr<ShapeObjectImpl>::Adopt(CreateShapeObjectImpl());
    std::lock_guard guard(m_lock);
    MapAttributeHeaders(shape.GetRaw(), true);
    for (ShapePart& part : parts) {
        shape->Parts.push_back(std::move(part));
        m_modified = 1;
    }
    GrowBoxAndExtent(shape.GetRaw());
    if (checks) {
        RunHeightCheck(shape.GetRaw());
        RunSchemaPasses(shape.GetRaw());
    }
    if (index != nullptr)
        InsertShapeAt(shape.GetRaw(), *index);
    else
        AppendShape(shape.GetRaw());
    m_modified = 1;
    // The creating reference now belongs to m_shapes, so it is given up without a release. The
    // caller gets a borrowed pointer and must not release it.
    return shape.Detach();
}

// There is nothing to check yet, so the checks are off; the polygon form puts its rings into the
// shape returned here.
ShapeObjectImpl* ShapeLayerImpl::InsertShapeObject() { return InsertParts({}, false, nullptr); }

// Takes values that already stand in column order, one for each column, and stores them directly.
// MapAttributeHeaders is not called, so no defaults are filled in, and no expressions run. A wrong
// count or a slot of another column throws before the shape is made, which leaves the layer's list
// and counter untouched. The shape is returned without parts.
ShapeObjectImpl* ShapeLayerImpl::InsertReadShape(std::vector<AttributeValueSlot> values) {
    if (!m_inserting)
        Fatal("InsertReadShape", "InsertReadShape must be surrounded by Begin/EndShapeInsertion");
    const auto& headers = Information().Attributes.GetHeaders();
    if (values.size() != headers.size())
        throw std::invalid_argument("InsertReadShape: " + std::to_string(values.size()) + " values for " +
                                    std::to_string(headers.size()) + " columns");
    for (std::size_t j = 0; j < values.size(); ++j) {
        AttributeValueSlot& slot = values[j];
        if (slot.Header.GetRaw() != headers[j].GetRaw())
            throw std::invalid_argument("InsertReadShape: a value is not of its column");
        // Only a value whose type differs from the column's is converted. The changed mark is set
        // in either case, so values read from a file count as given and not as empty.
        const std::int32_t type = headers[j]->GetDataType();
        if (static_cast<std::int32_t>(slot.Value.GetType()) != type)
            slot.Value = ConvertToValueType(slot.Value, type);
        slot.SetChanged(true);
    }
    // Made on first use and kept between calls until EndShapeInsertion. Shapes arrive one call at
    // a time and their total is not known, so the largest possible number stands in for it, while
    // the block size stays at ReadBlockShapes.
    if (!m_readRoom)
        m_readRoom = std::make_unique<ObjectBlockFiller<ShapeObjectImpl>>(std::numeric_limits<std::size_t>::max(),
                                                                          ReadBlockShapes);
    MutableShapeLayerInformationImpl& information = Information();
    Core::Ptr<ShapeObjectImpl> shape = Core::Ptr<ShapeObjectImpl>::Adopt(
        ShapeObjectImpl::MakeIn(m_readRoom->Next(), this, m_information, information.Style));
    // MakeIn builds the shape in the filler's room and goes past CreateShapeObjectImpl, so the
    // counter is raised by hand.
    ++information.ShapeCounter;
    std::lock_guard guard(m_lock);
    shape->Values = std::move(values);
    AppendShape(shape.GetRaw());
    m_modified = 1;
    return shape.Detach();
}

ShapeObjectImpl* ShapeLayerImpl::InsertShapeObject(std::span<const Point> points) {
    std::vector<ShapePart> parts;
    parts.emplace_back(points.data(), points.size());
    return InsertParts(std::move(parts), true, nullptr);
}

ShapeObjectImpl* ShapeLayerImpl::InsertShapeObject(std::size_t index, std::span<const Point> points) {
    std::vector<ShapePart> parts;
    parts.emplace_back(points.data(), points.size());
    // A non-null address tells InsertParts to insert at that place and renumber the shapes behind
    // it; the forms without an index pass null and append.
    return InsertParts(std::move(parts), true, &index);
}

ShapeObjectImpl* ShapeLayerImpl::InsertShapeObject(const std::uint8_t* wkb, std::size_t size) {
    // AddShapeObjectFromWkb comes through here as well and meets this test by raising m_inserting
    // for the length of its one insertion.
    if (!m_inserting)
        Fatal("InsertShapeObject", "InsertShapeObject must be surrounded by Begin/EndShapeInsertion");
    if (!IsSupportedWkbType(wkb, size))
        Fatal("InsertShapeObject", "Wkb geometry type is not supported!");
    // Converted before the shape exists, so a failure leaves the layer as it was.
    return InsertParts(ReadWkbParts(wkb, size), true, nullptr);
}

// The outer ring becomes part 0 and the holes follow in their given order, each marked as a hole.
// A polygon with three holes gives four parts, which is the room reserved before the first ring is
// added.
ShapeObjectImpl* ShapeLayerImpl::InsertShapeObject(const PolygonDescription& polygon) {
    ShapeObjectImpl* shape = InsertShapeObject();
    shape->Parts.reserve(1 + polygon.Holes.size());
    shape->Parts.emplace_back(polygon.OuterRing.data(), polygon.OuterRing.size());
    m_modified = 1;
    for (const auto& hole : polygon.Holes) {
        shape->Parts.emplace_back(hole.data(), hole.size()).MarkHole(1);
        m_modified = 1;
    }
    return shape;
}

// Returns one borrowed pointer for each polygon, in the order of the input. Each polygon goes
// through InsertShapeObject, so an insertion must be open unless the list is empty.
std::vector<ShapeObjectImpl*> ShapeLayerImpl::InsertShapeObjects(const std::vector<PolygonDescription>& polygons) {
    std::vector<ShapeObjectImpl*> shapes;
    shapes.reserve(polygons.size());
    for (const PolygonDescription& polygon : polygons)
        shapes.push_back(InsertShapeObject(polygon));
    return shapes;
}

// Adds only the demand for an open insertion. The copying is done by AddShapeObject, which sees
// m_inserting and leaves the index to EndShapeInsertion. A shape that already belongs to this
// layer comes back as it is.
ShapeObjectImpl* ShapeLayerImpl::InsertShapeObject(ZR::Interfaces::IShapeObject* shape) {
    if (!m_inserting)
        Fatal("InsertShapeObject", "InsertShapeObject must be surrounded by Begin/EndShapeInsertion");
    return AddShapeObject(shape);
}

ShapeObjectImpl* ShapeLayerImpl::InsertShapeObject(std::string_view wkt) { return AddShapeObjectFromWkt(wkt); }

// Inside a bulk insertion this is a plain insert. Outside one it raises m_inserting for a single
// shape and does not use BeginShapeInsertion and EndShapeInsertion, since those would clear the
// layer's links and rebuild the index over all shapes. RegisterShapeObject then takes in just the
// new one.
ShapeObjectImpl* ShapeLayerImpl::AddShapeObjectFromWkb(const std::uint8_t* wkb, std::size_t size) {
    if (m_inserting)
        return InsertShapeObject(wkb, size);
    // The mutex is recursive, so InsertParts can lock it again on the same thread.
    std::lock_guard guard(m_lock);
    // The one-shape insertion ends on every path, also when the WKB is refused.
    struct Scope {
        bool& flag;
        ~Scope() { flag = false; }
    } scope{m_inserting};
    m_inserting = true;
    ShapeObjectImpl* shape = InsertShapeObject(wkb, size);
    // Lowered by hand so that RegisterShapeObject already runs with the flag down. The destructor
    // of Scope clears it a second time, which changes nothing.
    m_inserting = false;
    RegisterShapeObject(shape);
    return shape;
}

// Adds one shape from WKT text. Text that cannot be parsed throws with the parser's message, and
// the parts are ready before the layer is touched.
ShapeObjectImpl* ShapeLayerImpl::AddShapeObjectFromWkt(std::string_view wkt) {
    WktParseResult parsed = ParseWktGeometry(wkt);
    if (!parsed.Success)
        throw std::runtime_error(parsed.Message);
    // Parsed and transformed before the shape exists, so a failure changes nothing.
    const auto equals = parsed.SridPrefix.find('=');
    // A prefix such as SRID=4326 names the coordinate system of the text: the digits behind the
    // equals sign give 4326, and the points are transformed in place from EPSG 4326 to the layer's
    // TargetCrs. Without an equals sign the coordinates are taken as they stand. The same holds
    // for an unreadable number, because from_chars then leaves the code at 0.
    if (equals != std::string::npos) {
        std::int32_t code = 0;
        const char* begin = parsed.SridPrefix.data() + equals + 1;
        std::from_chars(begin, parsed.SridPrefix.data() + parsed.SridPrefix.size(), code);
        if (code > 0) {
            const Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::CrsFromEpsg(code);
            const CrsTransformationChoice transformation =
                CreateCrsTransformation(crs.GetRaw(), Information().TargetCrs.GetRaw());
            for (ShapePart& part : parsed.Parts)
                transformation.Transform(part.Points.data(), part.Points.data() + part.Points.size());
        }
    }
    Core::Ptr<ShapeObjectImpl> shape = Core::Ptr<ShapeObjectImpl>::Adopt(CreateShapeObjectImpl());
    for (ShapePart& part : parsed.Parts) {
        shape->Parts.push_back(std::move(part));
        m_modified = 1;
    }
    GrowBoxAndExtent(shape.GetRaw());
    AppendShape(shape.GetRaw());
    ShapeObjectImpl* added = shape.Detach();
    MapAttributeHeaders(added, true);
    RegisterShapeObject(added);
    // The shape is registered by now, so the schema passes, the height check and the linked
    // objects work on it with its notifications held back. The old flag is put back and not just
    // cleared, so a shape that was silent before stays silent.
    const bool suppressed = added->SuppressNotifications;
    added->SuppressNotifications = true;
    RunSchemaPasses(added);
    added->ClassifyPolygonParts();
    RunHeightCheck(added);
    CreateLinkedObjects(added);
    added->SuppressNotifications = suppressed;
    return added;
}

// Adds a shape at a given place from copies of parts and values. The order of the steps settles
// which value wins: defaults come first, then the schema expressions, then the given values. If a
// column has default 1 and the caller gives 5, the shape ends up with 5. An index past the end
// appends.
ShapeObjectImpl* ShapeLayerImpl::AddShapeObjectAt(std::size_t index, const std::vector<ShapePart>& parts,
                                                  const std::vector<AttributeValueSlot>& values, bool mapDefaults,
                                                  bool applySchema, bool lock, bool heightCheck, bool) {
    Core::Ptr<ShapeObjectImpl> shape = Core::Ptr<ShapeObjectImpl>::Adopt(CreateShapeObjectImpl());
    // The guard starts unlocked, and its destructor releases the mutex only if it was taken. With
    // lock set to false m_lock is not touched here, and the caller has to keep other threads out.
    std::unique_lock<std::recursive_mutex> guard(m_lock, std::defer_lock);
    if (lock)
        guard.lock();
    MapAttributeHeaders(shape.GetRaw(), mapDefaults);
    for (const ShapePart& part : parts) {
        shape->Parts.push_back(part);
        m_modified = 1;
    }
    GrowBoxAndExtent(shape.GetRaw());
    const bool suppressed = shape->SuppressNotifications;
    shape->SuppressNotifications = true;
    if (applySchema)
        RunSchemaPasses(shape.GetRaw());
    AttributeObject& table = Information().Attributes;
    // Each value is stored under this layer's own header. A value whose header resolves to no
    // column here is left out.
    for (const AttributeValueSlot& entry : values) {
        if (AttributeHeader* header = table.ResolveHeaderObject(entry.Header.GetRaw()))
            shape->SetAttributeValue(header, entry.Value, false);
    }
    if (heightCheck)
        RunHeightCheck(shape.GetRaw());
    // Until this line the shape is held by the smart pointer alone, so an exception in the steps
    // above leaves m_shapes and the positions as they were.
    InsertShapeAt(shape.GetRaw(), index);
    ShapeObjectImpl* added = shape.Detach();
    RegisterShapeObject(added);
    m_modified = 1;
    CreateLinkedObjects(added);
    added->SuppressNotifications = suppressed;
    return added;
}

ShapeObjectImpl* ShapeLayerImpl::AddShapeObjectAt(std::size_t index, const std::vector<ShapePart>& parts,
                                                  const std::vector<AttributeValueSlot>& values) {
    return AddShapeObjectAt(index, parts, values, true, true, true, true, true);
}

ShapeObjectImpl* ShapeLayerImpl::AddShapeObject(const std::vector<ShapePart>& parts,
                                                const std::vector<AttributeValueSlot>& values, bool mapDefaults,
                                                bool applySchema, bool lock, bool heightCheck, bool unused) {
    return AddShapeObjectAt(m_shapes.size(), parts, values, mapDefaults, applySchema, lock, heightCheck, unused);
}

ShapeObjectImpl* ShapeLayerImpl::AddShapeObject(const std::vector<ShapePart>& parts,
                                                const std::vector<AttributeValueSlot>& values) {
    return AddShapeObjectAt(m_shapes.size(), parts, values);
}

// Adds many shapes in one of two ways. If anything must react to single shapes, each goes through
// AddShapeObject. Otherwise the work shared by all is done once: defaults are read, headers
// resolved, room made and the index extended for the whole batch. That second way moves parts and
// values out of the entries, so the caller must not rely on their contents afterwards. The result
// keeps the order of the input.
std::vector<Core::Ptr<ShapeObjectImpl>> ShapeLayerImpl::AddShapeObjects(std::vector<NewShape>& shapes,
                                                                        bool applySchema) {
    std::lock_guard guard(m_lock);
    std::vector<Core::Ptr<ShapeObjectImpl>> added;
    added.reserve(shapes.size());
    // A link counts only with both a creator and a target layer, the same test that
    // CreateLinkedObjects makes.
    const bool linked =
        std::any_of(m_links.begin(), m_links.end(), [](const LayerLink& link) { return link.Create && link.Layer; });
    // The new styles lie side by side, each an object of its own.
    StyleObjectBatch styles(shapes.size());
    // What must see each shape as it comes gets them one by one.
    if (applySchema || linked || !m_groups.GroupBy().empty() || !ShapeChangedHandlers.Empty() ||
        !AttributeChangingHandlers.Empty() || !AttributeChangedHandlers.Empty()) {
        for (NewShape& entry : shapes) {
            ShapeObjectImpl* shape = AddShapeObject(entry.Parts, entry.Values, true, applySchema, true, true, true);
            if (entry.Style != nullptr)
                shape->SetStyle(styles.Create(*entry.Style));
            added.emplace_back(shape);
        }
        return added;
    }

    AttributeObject& table = Information().Attributes;
    const auto& headers = table.GetHeaders();
    // The values a new shape starts with: each column's empty value, then the schema's default.
    std::vector<AttributeValueSlot> initial;
    initial.reserve(headers.size());
    for (const auto& header : headers)
        initial.emplace_back(header.GetRaw());
    const Core::Ptr<::Data::Interfaces::ISchema> schema = table.GetSchema();
    if (schema && schema->GetColumnCount() != 0) {
        // Defaults are looked up once for the batch. With columns A and B and a default of 7 on B
        // alone, initial holds an empty A and a B of 7, and each shape copies from it the slots it
        // was given no value for.
        for (const auto& header : headers) {
            const char* name = header->GetName();
            if (!schema->HasDefaultValue(name))
                continue;
            ::Data::Variant value;
            Core::CallChecked([&](Core::IErrorCode** error) { return schema->GetDefaultValue(name, &value, error); });
            initial.at(static_cast<std::size_t>(table.IndexOf(header.GetRaw()))).Set(value);
        }
    }
    // The slot of each column handle the values name, found once; -1 for none of the layer's.
    std::vector<std::pair<const AttributeHeader*, std::int64_t>> slots;
    // Holds one pair for each distinct handle, misses included, so ResolveHeaderObject runs once
    // for each handle and not once for each value. The linear search stays short, because the list
    // grows with the handles and not with the shapes.
    auto slotOf = [&](AttributeHeader* header) {
        for (const auto& [known, slot] : slots)
            if (known == header)
                return slot;
        AttributeHeader* own = table.ResolveHeaderObject(header);
        const std::int64_t slot = own != nullptr ? table.IndexOf(own) : -1;
        slots.emplace_back(header, slot);
        return slot;
    };

    // Marks where the new shapes begin in the list, which IndexAppendedShapes needs later. It also
    // drives the growth: with size and capacity both at 1000 and ten new shapes, the list gets
    // room for 2000 and not for 1010.
    const std::size_t before = m_shapes.size();
    // Grown geometrically: many small batches do not copy a large list each time.
    if (m_shapes.capacity() < before + shapes.size())
        m_shapes.reserve(std::max(before + shapes.size(), 2 * m_shapes.capacity()));
    std::vector<SpatialIndex::Entry> entries;
    entries.reserve(shapes.size());
    // For each column the value given last, which is the one a shape keeps.
    std::vector<AttributeValueSlot*> given(headers.size(), nullptr);
    const bool listened = !StyleChangedHandlers.Empty();
    bool styled = false;
    // The shapes too lie side by side, freed as their own heap blocks would be.
    ObjectBlockFiller<ShapeObjectImpl> room(shapes.size(), 256);
    MutableShapeLayerInformationImpl& information = Information();
    for (NewShape& entry : shapes) {
        // Without listeners the shape starts with its own style; they hear of it once all are in.
        const bool ownStyle = entry.Style != nullptr && !listened;
        Core::Ptr<ShapeObjectImpl> shape = Core::Ptr<ShapeObjectImpl>::Adopt(ShapeObjectImpl::MakeIn(
            room.Next(), this, m_information, ownStyle ? styles.Create(*entry.Style) : information.Style));
        ++information.ShapeCounter;
        // A style given at construction does not pass through SetStyle, so the layer's mark for
        // changed styles is set here.
        m_styleChanged = m_styleChanged || ownStyle;
        // The array is shared by all shapes and must be emptied first, or it would still point
        // into the values of the previous entry. If an entry gives 3 and then 5 for the same
        // column, the pointer to the 5 remains. Values of columns this layer does not have get
        // slot -1 and are dropped.
        std::fill(given.begin(), given.end(), nullptr);
        for (AttributeValueSlot& value : entry.Values) {
            const std::int64_t slot = slotOf(value.Header.GetRaw());
            if (slot >= 0)
                given[static_cast<std::size_t>(slot)] = &value;
        }
        std::vector<AttributeValueSlot>& values = shape->Values;
        values.reserve(headers.size());
        // Walks the columns and not the given values, so the shape ends with exactly one slot for
        // each column in header order, whatever order the values came in.
        for (std::size_t j = 0; j < headers.size(); ++j) {
            if (given[j] == nullptr) {
                values.push_back(initial[j]);
                continue;
            }
            // As AttributeValueSlot::Set stores it: converted to the column's type, marked. A
            // value of the column itself moves over whole.
            AttributeValueSlot& slot = *given[j];
            const std::int32_t type = headers[j]->GetDataType();
            if (static_cast<std::int32_t>(slot.Value.GetType()) != type)
                values.emplace_back(headers[j].GetRaw(), ConvertToValueType(slot.Value, type), true);
            else if (slot.Header.GetRaw() != headers[j].GetRaw())
                values.emplace_back(headers[j].GetRaw(), std::move(slot.Value), true);
            else
                values.emplace_back(std::move(slot)).SetChanged(true);
        }
        shape->Parts = std::move(entry.Parts);
        GrowBoxAndExtent(shape.GetRaw());
        RunHeightCheck(shape.GetRaw());
        // A shape without points or without a valid box joins the layer but gets no index entry
        // here.
        if (shape->HasPoints() && shape->HasValidBox())
            entries.push_back(
                {{shape->Box.min.x, shape->Box.min.y}, {shape->Box.max.x, shape->Box.max.y}, shape.GetRaw()});
        styled = styled || entry.Style != nullptr;
        // Room was made above: the list takes the shape without failing.
        added.push_back(shape);
        // Must follow the push into the result: detaching empties the smart pointer, and the
        // result would otherwise receive null. The list takes over the creating reference, while
        // the result holds one of its own.
        AppendShape(shape.Detach());
    }
    // An empty batch leaves before m_modified is set, so it does not mark the layer as changed.
    if (added.empty())
        return added;
    m_modified = 1;
    // Within Begin/EndShapeInsertion one by one, as AddShapeObject does: a repack would index
    // the other shapes of that insertion early.
    if (m_inserting) {
        // A stale index is left alone, since EndShapeInsertion rebuilds it anyway.
        for (const SpatialIndex::Entry& indexed : entries)
            if (!m_indexStale.load(std::memory_order_acquire))
                m_spatialIndex->Insert(indexed.m_low, indexed.m_high, indexed.m_item);
    } else {
        IndexAppendedShapes(before, std::move(entries));
    }
    // The loop above added exactly one shape for each entry, so the same number i names both. The
    // entries' styles can still be read here, because only parts and values were moved out of
    // them.
    if (styled && listened)
        for (std::size_t i = 0; i < added.size(); ++i)
            if (shapes[i].Style != nullptr)
                added[i]->SetStyle(styles.Create(*shapes[i].Style));
    return added;
}

ShapeObjectImpl* ShapeLayerImpl::AddShapeObject(std::span<const Point> points) {
    std::lock_guard guard(m_lock);
    Core::Ptr<ShapeObjectImpl> shape = Core::Ptr<ShapeObjectImpl>::Adopt(CreateShapeObjectImpl());
    MapAttributeHeaders(shape.GetRaw(), true);
    shape->Parts.emplace_back(points.data(), points.size());
    m_modified = 1;
    const bool suppressed = shape->SuppressNotifications;
    shape->SuppressNotifications = true;
    GrowBoxAndExtent(shape.GetRaw());
    RunHeightCheck(shape.GetRaw());
    AppendShape(shape.GetRaw());
    ShapeObjectImpl* added = shape.Detach();
    // Runs before the shape is registered, so registration already meets the computed attribute
    // values.
    RunSchemaPasses(added);
    RegisterShapeObject(added);
    m_modified = 1;
    CreateLinkedObjects(added);
    added->SuppressNotifications = suppressed;
    return added;
}

// Copies a shape of another layer into this one and leaves the source as it is. A shape that is
// already here is returned itself, so it does not appear twice. A source that belongs to no layer
// is read without a second lock.
ShapeObjectImpl* ShapeLayerImpl::AddShapeObject(ShapeObjectImpl* source) {
    Core::CheckNotNull(source);
    if (source->Layer == this)
        return source;
    std::lock_guard guard(m_lock);
    Core::Ptr<ShapeObjectImpl> shape = Core::Ptr<ShapeObjectImpl>::Adopt(CreateShapeObjectImpl());
    MapAttributeHeaders(shape.GetRaw(), true);
    {
        ShapeLayerImpl* sourceLayer = source->Layer;
        std::unique_lock<std::recursive_mutex> sourceGuard;
        if (sourceLayer != nullptr)
            sourceGuard = std::unique_lock<std::recursive_mutex>(sourceLayer->m_lock);
        for (const ShapePart& part : source->Parts) {
            ShapePart copy = part;
            // These bytes of the point flags carry selection, hover and mark state, as
            // MoveShapeObjectsFrom also treats them. They are cleared in the copy while the other
            // flags stay, so copying a selected shape gives an unselected one.
            for (const std::size_t byte : {1u, 2u, 4u})
                copy.Flags.SetByte(byte, 0);
            shape->Parts.push_back(std::move(copy));
            m_modified = 1;
        }
    }
    GrowBoxAndExtent(shape.GetRaw());
    const std::vector<AttributeValueSlot> values = source->Values;
    const bool suppressed = shape->SuppressNotifications;
    shape->SuppressNotifications = true;
    // Runs before the source's values are written. A column known to both layers therefore ends
    // with the source's value, and one known only to this layer keeps its default or computed
    // value.
    RunSchemaPasses(shape.GetRaw());
    AttributeObject& table = Information().Attributes;
    for (const AttributeValueSlot& entry : values) {
        if (AttributeHeader* header = table.ResolveHeaderObject(entry.Header.GetRaw()))
            shape->SetAttributeValue(header, entry.Value, false);
    }
    shape->SetProperties(source->GetProperties());
    shape->SuppressNotifications = suppressed;
    RunHeightCheck(shape.GetRaw());
    AppendShape(shape.GetRaw());
    ShapeObjectImpl* added = shape.Detach();
    RegisterShapeObject(added);
    m_modified = 1;
    CreateLinkedObjects(added);
    return added;
}

// Copies a shape through its interface alone, so the source need not be a ShapeObjectImpl. The
// cast serves only to recognise a shape of this very layer, which is returned unchanged.
ShapeObjectImpl* ShapeLayerImpl::AddShapeObject(ZR::Interfaces::IShapeObject* source) {
    Core::CheckNotNull(source);
    if (auto* own = dynamic_cast<ShapeObjectImpl*>(source); own != nullptr && own->Layer == this)
        return own;
    Core::Ptr<ShapeObjectImpl> shape = Core::Ptr<ShapeObjectImpl>::Adopt(CreateShapeObjectImpl());
    std::lock_guard guard(m_lock);
    MapAttributeHeaders(shape.GetRaw(), true);
    shape->SetProperties(source->GetProperties());
    {
        // Each part is built from a pointer and a count that are fetched by separate calls. The
        // source's layer stays locked over the whole loop so that the two keep matching.
        const Core::ObjectLock<ZR::Interfaces::IShapeLayer> sourceLock(source->GetShapeLayer());
        const auto count = static_cast<std::int32_t>(source->CountParts());
        for (std::int32_t i = 0; i < count; ++i) {
            ShapePart part(source->GetPartPointsConst(i), static_cast<std::size_t>(source->CountPartPoints(i)));
            for (const std::size_t byte : {1u, 2u, 4u})
                part.Flags.SetByte(byte, 0);
            // The interface tells outer parts from the rest, so a part that is not outer is taken
            // as a hole.
            part.Hole = source->IsOuterPart(i) ? 0 : 1;
            shape->Parts.push_back(std::move(part));
            m_modified = 1;
        }
    }
    GrowBoxAndExtent(shape.GetRaw());
    const bool suppressed = shape->SuppressNotifications;
    shape->SuppressNotifications = true;
    RunSchemaPasses(shape.GetRaw());
    if (ZR::Interfaces::IShapeHeader* sourceHeader = source->GetShapeHeader()) {
        AttributeObject& table = Information().Attributes;
        Core::Ptr<::Data::Interfaces::IObjectList> headers;
        if (sourceHeader->GetAttributeHeaders(headers.GetAddressOf()) && headers) {
            // Goes through the source's columns and not this layer's. A column that does not
            // resolve here, or whose value cannot be read, is passed over, and the shape keeps
            // what the defaults and schema passes gave it.
            for (std::size_t i = 0; i < headers->GetCount(); ++i) {
                auto* header = dynamic_cast<ZR::Interfaces::IAttributeHeader*>(headers->GetAt(i));
                AttributeHeader* own = table.ResolveHeaderObject(header);
                if (own == nullptr)
                    continue;
                ::Data::Variant value;
                if (source->GetAttributeVariantByHeader(header, &value, nullptr))
                    shape->SetAttributeValue(own, value, false);
            }
        }
    }
    RunHeightCheck(shape.GetRaw());
    AppendShape(shape.GetRaw());
    ShapeObjectImpl* added = shape.Detach();
    m_modified = 1;
    CreateLinkedObjects(added);
    // Outside a bulk insertion the copy is indexed at once, so box queries find it.
    if (!m_inserting)
        InsertIntoSpatialIndex(added);
    added->NotifyShapeInserted();
    added->SuppressNotifications = suppressed;
    return added;
}

// Null positions stand for all shapes of the other layer, in their present order.
void ShapeLayerImpl::MoveShapeObjectsFrom(ShapeLayerImpl& other) {
    MoveShapeObjectsFrom(other, nullptr, CopyKind::Shape);
}

// Moves the shape objects themselves where possible and resets them to what a copy would look
// like; kind chooses which of the copying methods the result has to match. The other layer ends up
// empty in either case: shapes that positions does not name are released, not kept. Moving a layer
// into itself does nothing.
void ShapeLayerImpl::MoveShapeObjectsFrom(ShapeLayerImpl& other, const std::vector<std::size_t>* positions,
                                          CopyKind kind) {
    if (&other == this)
        return;
    // Takes both mutexes without risk of deadlock, even if another thread moves shapes the
    // opposite way at the same time.
    std::scoped_lock guard(m_lock, other.m_lock);
    // The whole position list is checked before either layer changes. For positions 2, 0, 2 the
    // second 2 finds its mark already set and throws. The order of the positions is the order in
    // which the shapes arrive.
    std::vector<bool> moved(positions != nullptr ? other.m_shapes.size() : 0, false);
    if (positions != nullptr)
        for (const std::size_t position : *positions) {
            if (position >= other.m_shapes.size())
                throw std::out_of_range("invalid vector subscript");
            if (moved[position])
                throw std::invalid_argument("A shape cannot be moved twice");
            moved[position] = true;
        }
    std::vector<ShapeObjectImpl*> shapes;
    if (positions == nullptr) {
        shapes = other.m_shapes;
    } else {
        shapes.reserve(positions->size());
        for (const std::size_t position : *positions)
            shapes.push_back(other.m_shapes[position]);
    }
    MutableShapeLayerInformationImpl& information = Information();
    AttributeObject& table = information.Attributes;
    const Core::Ptr<::Data::Interfaces::ISchema>& schema = table.GetSchema();
    const bool linked =
        std::any_of(m_links.begin(), m_links.end(), [](const LayerLink& link) { return link.Create && link.Layer; });
    // Listeners of the whole insertion see it happen as the copy makes it.
    const bool listened =
        kind != CopyKind::Shape && (!ShapeChangedHandlers.Empty() || !PointChangedHandlers.Empty() ||
                                    !StyleChangedHandlers.Empty() || (kind == CopyKind::Copy && m_inserting));
    if (!AttributeChangingHandlers.Empty() || !AttributeChangedHandlers.Empty() ||
        (schema && schema->GetColumnCount() != 0) || linked || listened) {
        // Handlers, a schema or links have to act on each new shape, so real copies are made by
        // the ordinary methods. The originals are removed only after the last copy, so if one of
        // them throws, the other layer still has its shapes.
        for (ShapeObjectImpl* shape : shapes) {
            if (kind == CopyKind::Shape)
                AddShapeObject(shape);
            else if (kind == CopyKind::Interface)
                AddShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(shape));
            else
                AddShapeObjectCopy(static_cast<ZR::Interfaces::IShapeObject*>(shape));
        }
        other.RemoveAllShapeObjects();
        return;
    }

    // For each of this layer's columns, the slot of the other layer's shapes that the
    // copy would store in it, or none: the last column resolving to it for the shape
    // forms, the column of its name for AddShapeObjectCopy.
    const auto& headers = table.GetHeaders();
    AttributeObject& otherTable = other.Information().Attributes;
    const auto& otherHeaders = otherTable.GetHeaders();
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    // If this layer has columns A and B and the other has B, C and A, matching by name gives 2 for
    // A and 0 for B. A column without a counterpart stays at none and starts empty in the moved
    // shapes.
    std::vector<std::size_t> sourceSlot(headers.size(), none);
    if (kind == CopyKind::Copy) {
        for (std::size_t j = 0; j < headers.size(); ++j)
            if (otherTable.Contains(headers[j]->GetName()))
                sourceSlot[j] =
                    static_cast<std::size_t>(otherTable.IndexOf(otherTable.FindAttribute(headers[j]->GetName())));
    } else {
        for (std::size_t k = 0; k < otherHeaders.size(); ++k)
            if (AttributeHeader* target = table.ResolveHeaderObject(otherHeaders[k].GetRaw()))
                sourceSlot[static_cast<std::size_t>(table.IndexOf(target))] = k;
    }

    // The other layer lets go of its shapes: the moved ones keep their reference, the
    // others are released.
    std::vector<ShapeObjectImpl*> owned;
    // Swapping takes the pointers over without touching the reference counts. The reference that
    // the other list held for a moved shape becomes this list's own when AppendShape takes the
    // shape.
    owned.swap(other.m_shapes);
    other.MarkStructureChanged();
    other.ClearLayerLinks();
    other.m_selection.Clear();
    other.m_copyList.clear();
    other.m_cutList.clear();
    other.m_groups.ClearMembers();
    other.ClearSpatialIndex();
    other.Information().LayerExtent = Box2::Empty();
    other.m_modified = 1;
    if (positions != nullptr) {
        for (std::size_t i = 0; i < owned.size(); ++i) {
            if (moved[i])
                continue;
            // Someone else may still hold a reference, so the shape can outlive the release. Its
            // position, layer and group are cleared first so that it does not point back into a
            // layer it has left.
            owned[i]->Position = ShapeObjectImpl::NoPosition;
            owned[i]->Layer = nullptr;
            owned[i]->SetGroup(nullptr);
            owned[i]->Release();
        }
    }

    const bool notify = !ShapeChangedHandlers.Empty();
    const std::size_t before = m_shapes.size();
    // Grown geometrically: small moves into a large layer do not copy its list each time.
    if (m_shapes.capacity() < before + shapes.size())
        m_shapes.reserve(std::max(before + shapes.size(), 2 * m_shapes.capacity()));
    std::vector<AttributeValueSlot> values;
    for (ShapeObjectImpl* shape : shapes) {
        // The state a new copy starts with.
        const Core::Ptr<ZR::Interfaces::IShapeStyle> sourceStyle = shape->Style;
        shape->Layer = this;
        shape->LayerInformation = m_information;
        shape->Style = information.Style;
        ++information.ShapeCounter;
        shape->Modified = false;
        shape->Visible = true;
        shape->AutoUpdate = true;
        shape->Computing = false;
        shape->Validating = false;
        shape->SuppressNotifications = false;
        shape->GeometryDirty = true;
        // Properties survive a move in the shape forms, just as AddShapeObject carries them over
        // with SetProperties, whereas the copy form drops all extras.
        if (kind == CopyKind::Copy)
            shape->ClearExtras();
        else
            shape->KeepOnlyProperties();
        values.clear();
        values.reserve(headers.size());
        for (std::size_t j = 0; j < headers.size(); ++j) {
            // A shape may hold fewer slots than its layer has columns. A slot past its end is
            // treated like a missing source column and starts empty.
            const std::size_t k = sourceSlot[j];
            if (k == none || k >= shape->Values.size()) {
                values.emplace_back(headers[j].GetRaw());
                continue;
            }
            ::Data::Variant& value = shape->Values[k].Value;
            const std::int32_t type = headers[j]->GetDataType();
            if (static_cast<std::int32_t>(value.GetType()) == type)
                values.emplace_back(headers[j].GetRaw(), std::move(value), true);
            else
                values.emplace_back(headers[j].GetRaw(), ConvertToValueType(value, type), true);
        }
        // The old slots land in the scratch vector, where the next round clears them.
        shape->Values.swap(values);
        // The parts as the copy makes them: the shape form keeps the flags but the
        // selection, hover and mark bytes; the interface forms start from the points.
        for (ShapePart& part : shape->Parts) {
            if (kind == CopyKind::Shape) {
                for (const std::size_t byte : {1u, 2u, 4u})
                    part.Flags.SetByte(byte, 0);
                continue;
            }
            // Read before the reset below sets it to 0. A part with five points gets five default
            // flags, one for each point, and then its hole state back. The copy form restores that
            // through MarkHole and the interface form by setting the field, as the interface form
            // of AddShapeObject does.
            const bool hole = part.Hole == 1;
            part.Flags.assign(part.Points.size(), DefaultPointFlags);
            part.Indexes.clear();
            part.Counter = 0;
            part.Hole = 0;
            if (hole && kind == CopyKind::Copy)
                part.MarkHole(1);
            else if (hole)
                part.Hole = 1;
        }
        // Emptied first, so that the box is worked out from the points alone and keeps nothing
        // from the old layer. In the copy form a shape without parts keeps the empty box.
        shape->Box = ShapeObjectImpl::Box3::Empty();
        if (kind == CopyKind::Copy) {
            if (!shape->Parts.empty())
                shape->UpdateBoundingBox();
        } else {
            GrowBoxAndExtent(shape);
            RunHeightCheck(shape);
        }
        AppendShape(shape);
        GroupObject(shape);
        if (kind == CopyKind::Copy) {
            // The copy takes the style of the shape it copies.
            if (sourceStyle)
                shape->Style = sourceStyle;
            m_styleChanged = true;
        }
        // With listeners each shape is indexed before it is announced, so a handler that searches
        // the layer can already find it.
        if (notify) {
            InsertIntoSpatialIndex(shape);
            shape->NotifyShapeInserted();
        }
    }
    m_modified = 1;
    // No indexing is left to do if each shape was indexed above, if none came, or if an open bulk
    // insertion will build the index at its end. The Shape kind is indexed at once even inside
    // such an insertion.
    if (notify || shapes.empty() || (kind != CopyKind::Shape && m_inserting))
        return;
    // Packed anew when the new shapes are as many as those indexed before.
    if (shapes.size() >= before) {
        // Moving 500 shapes into a layer of 300 rebuilds the index, while moving 200 into it adds
        // 200 single entries.
        RebuildSpatialIndex();
        return;
    }
    for (std::size_t i = before; i < m_shapes.size(); ++i)
        InsertIntoSpatialIndex(m_shapes[i]);
}

// Adds a shape without parts that already has its defaults and computed values. With no points
// there is no box to grow and no height to check, so those steps of the other forms are absent.
ShapeObjectImpl* ShapeLayerImpl::AddNewShapeObject() {
    Core::Ptr<ShapeObjectImpl> shape = Core::Ptr<ShapeObjectImpl>::Adopt(CreateShapeObjectImpl());
    std::lock_guard guard(m_lock);
    MapAttributeHeaders(shape.GetRaw(), true);
    const bool suppressed = shape->SuppressNotifications;
    shape->SuppressNotifications = true;
    RunSchemaPasses(shape.GetRaw());
    AppendShape(shape.GetRaw());
    ShapeObjectImpl* added = shape.Detach();
    m_modified = 1;
    CreateLinkedObjects(added);
    added->NotifyShapeInserted();
    added->SuppressNotifications = suppressed;
    return added;
}

// Gives a shape one empty slot for each column in header order and then, if asked, the default
// values. Earlier values are cleared, so it has to run before any value is written. A shape
// without a layer gets an error result and keeps its values.
AppResult ShapeLayerImpl::MapAttributeHeaders(ShapeObjectImpl* shape, bool applyDefaults) {
    if (shape->Layer == nullptr)
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::ShapeLayerImpl::MapAttributeHeaders",
                         SourceFile, __LINE__, "Object does not belong to any layer!");
    const auto& headers = shape->Information().Attributes.GetHeaders();
    shape->Values.clear();
    shape->Values.reserve(headers.size());
    for (const auto& header : headers)
        shape->Values.emplace_back(header.GetRaw());
    if (applyDefaults) {
        // Defaults belong to the shape's starting state, so they are filled in with notifications
        // held back.
        const bool suppressed = shape->SuppressNotifications;
        shape->SuppressNotifications = true;
        shape->ApplyDefaultValues();
        shape->SuppressNotifications = suppressed;
    }
    return AppResult(true);
}

// Adds the shapes of another layer whose identifier does not occur here and returns how many were
// added. Layers that differ in identifier name, base kind or attribute names are refused with a
// logged error and 0.
std::uint64_t ShapeLayerImpl::AddObjectsWithMissingId(ShapeLayerImpl* source) {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::ShapeLayerImpl::AddObjectsWithMissingId";
    if (source == nullptr) {
        AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Source layer must is null");
        return 0;
    }
    MutableShapeLayerInformationImpl& own = Information();
    MutableShapeLayerInformationImpl& other = source->Information();
    // Equal counts and every own name found in the other table are required; the order of the
    // columns may differ.
    bool same = own.Attributes.GetCount() == other.Attributes.GetCount() && own.BaseKind == other.BaseKind &&
                own.IdentifierName == other.IdentifierName;
    for (const auto& header : own.Attributes.GetHeaders())
        same = same && other.Attributes.FindAttribute(header->GetName()) != nullptr;
    if (!same) {
        AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                  "Layers are not same. Geometry and attributes must match. Also Id attribute must be the same");
        return 0;
    }
    std::uint64_t count = 0;
    // Works on its own copy of the pointer list, so the loops do not depend on the source's list
    // staying unchanged while AddShapeObject runs.
    const std::vector<ShapeObjectImpl*> sources = source->m_shapes;
    if (!own.IdentifierName.empty()) {
        // Filled once from the shapes present at the start and not extended in the loop. With
        // identifiers 1 and 2 here and 2, 3 and 4 in the source, 2 is skipped and the result is 2.
        std::unordered_set<::Data::Variant> present;
        for (ShapeObjectImpl* shape : m_shapes)
            present.insert(shape->GetIdentifierValue());
        for (ShapeObjectImpl* shape : sources) {
            if (present.count(shape->GetIdentifierValue()) != 0)
                continue;
            AddShapeObject(shape);
            ++count;
        }
    } else {
        // Without an identifier name there is nothing to compare by, so each source shape is
        // handed to AddShapeObject and counted.
        for (ShapeObjectImpl* shape : sources) {
            AddShapeObject(shape);
            ++count;
        }
    }
    return count;
}

} // namespace ZR::Spatial::Shape::impl
