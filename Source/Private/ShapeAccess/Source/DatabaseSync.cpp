/*
 * Keeps a shape layer in step with one database table: rows are read into the layer, and edits,
 * new shapes and deletions are posted back through a connection. Reading notes each row's key,
 * shape and geometry bytes, and the writing methods use these notes to tell stored rows from new
 * shapes and to find what changed. Posted operations, selects included, are counted in a shared
 * record, which Update waits on before it reads. A transformation must be set before Update or a
 * select with a valid box.
 */
#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseSync.h>

#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Platform/Threading/Threading.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZR::Database::impl {

namespace {

using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

constexpr const char* SourceFile = "Source/Private/Database/DatabaseSync.cpp";
constexpr const char* UpdateFunction = "ZR::Database::impl::ShapeLayerSynchronizationObjectImpl::Update";
constexpr std::int32_t ObjectTypeTable = 5;
// Points per box edge, as PROJ's proj_trans_bounds densifies.
constexpr int EdgePoints = 21;
// How long Update waits for the completions of posted writes before it reads anyway.
constexpr auto WriteWait = std::chrono::seconds(60);

ShapeLayerImpl* ImplOf(const Helpers::ShapeLayer& layer) {
    auto* impl = ZR::Spatial::Shape::AsMemoryLayer(layer.operator->());
    if (impl == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ShapeLayerImpl>());
    return impl;
}

// "database::catalog::schema::table".
std::string QualifiedName(const Helpers::DatabaseObject& table, const ZR::Interfaces::IDatabase& database) {
    // Anything but a table is refused, since the climb below takes the parent for a schema and its
    // parent for a catalog. An absent level leaves its part empty but keeps the separators: a
    // table roads in database gis without a schema becomes gis::::::roads.
    if (table.IsEmpty() || table.GetType() != ObjectTypeTable)
        throw std::runtime_error("Invalid DatabaseObject! Must be table");
    const Helpers::DatabaseObject schema = table.GetParent();
    const Helpers::DatabaseObject catalog = schema.IsEmpty() ? Helpers::DatabaseObject() : schema.GetParent();
    const char* name = database.GetName();
    return std::string(name != nullptr ? name : "") + "::" + (catalog.IsEmpty() ? "" : catalog.GetName()) +
           "::" + (schema.IsEmpty() ? "" : schema.GetName()) + "::" + table.GetName();
}

using ReadRows = ShapeLayerSynchronizationObjectImpl::ReadRows;

std::string KeyText(ShapeObjectImpl& shape, const std::string& identifier) {
    const ::Data::Variant key = shape.GetAttributeValue(identifier).Value;
    return ::Data::Structures::IsNullOrEmpty(key) ? std::string() : key.ToString();
}

// The geometry's points and part kinds, bit for bit.
std::string GeometryBytes(const ShapeObjectImpl& shape) {
    // The result is only good for comparing with another result of this function. There is no
    // tolerance, so 0.0 and -0.0 count as different, and a part whose Hole mark changes differs
    // although no point moved.
    std::string bytes;
    for (const ZR::Spatial::Shape::ShapePart& part : shape.Parts) {
        bytes += static_cast<char>(part.Hole);
        bytes.append(reinterpret_cast<const char*>(part.Points.data()), part.Points.size() * sizeof(part.Points[0]));
        bytes += '\x1e';
    }
    return bytes;
}

// Notes each shape added to the layer from its table, by its key, with its geometry as read.
Helpers::ShapeAdded Remember(const Helpers::ShapeLayer& layer, std::shared_ptr<ReadRows> read) {
    const char* name = layer->GetIdentifierName();
    return [identifier = std::string(name != nullptr ? name : ""), read](ZR::Interfaces::IShapeObject& added) {
        auto* shape = ZR::Spatial::Shape::AsMemoryShape(&added);
        if (shape == nullptr || identifier.empty())
            return;
        if (const std::string key = KeyText(*shape, identifier); !key.empty())
            (*read)[key] = {shape, GeometryBytes(*shape)};
    };
}

// Whether the shape holds a stored row: read here (every row of the layer comes through this
// object), its key as read, 0 like any other. A shape made in the layer has no row yet, whatever
// its key holds (unset, the type's 0 or the user's).
bool IsStoredRow(ShapeObjectImpl& shape, const std::string& identifier, const ReadRows& read) {
    // A key cell edited since the read also makes the shape new to this test, because IsNewRow
    // looks at the cell's change mark as well as its value.
    if (identifier.empty() || Helpers::IsNewRow(shape, identifier))
        return false;
    // The pointer is compared as well as the key: a shape the user drew and gave key 7 is not the
    // row with key 7 that was read into another shape.
    const auto found = read.find(KeyText(shape, identifier));
    return found != read.end() && found->second.Shape == &shape;
}

// Whether the stored row's geometry differs from the one read.
bool GeometryChanged(ShapeObjectImpl& shape, const std::string& identifier, const ReadRows& read) {
    const auto found = read.find(KeyText(shape, identifier));
    return found == read.end() || found->second.Geometry != GeometryBytes(shape);
}

// The rows' copies in a layer with the identifier and the changed columns only, and what
// runs when the write ends: a copy whose row was written leaves the batch, and its shape,
// still in the layer, holds what the row holds.
struct UpdateBatch {
    Core::Ptr<ShapeLayerImpl> Layer;
    std::function<void()> Written;
};

// Builds the batch for rows from first up to, not including, end. The indexes in changed are
// header positions in the source layer and must be ascending, as the binary search below relies on
// it; UploadShapes collects them in that order.
UpdateBatch BatchOf(ShapeLayerImpl& layer, const std::vector<std::size_t>& changed, const std::string& identifier,
                    const std::vector<ShapeObjectImpl*>& rows, std::size_t first, std::size_t end,
                    const std::shared_ptr<ReadRows>& read, bool geometry) {
    Core::Ptr<ShapeLayerImpl> batch = layer.CloneLayout();
    // The headers come from the source layer, not from the batch, so removing one from the batch
    // does not shift j. With headers id, name, date, length and changed {2}, the batch keeps id
    // and date.
    const std::vector<Core::Ptr<ZR::Spatial::Shape::impl::AttributeHeader>> headers =
        layer.Information().Attributes.GetHeaders();
    const std::string key = Core::ToLower(identifier);
    for (std::size_t j = 0; j < headers.size(); ++j) {
        const std::string name = headers[j]->GetName();
        if (Core::ToLower(name) != key && !std::binary_search(changed.begin(), changed.end(), j))
            batch->RemoveHeaderObject(name);
    }
    {
        ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*batch);
        for (std::size_t i = first; i < end; ++i)
            if (batch->AddShapeObjectCopy(rows[i]) == nullptr)
                Core::detail::ThrowNotAccessible(Core::TypeName<ShapeObjectImpl>());
        insertion.End();
    }
    batch->RecalculateExtent();
    // Pairs each shape with its copy by position, which works because the batch takes the copies
    // in row order: for first 200, rows[203] belongs to copy 3. References are held, as the user
    // may drop a shape before the write ends.
    std::vector<std::pair<Core::Ptr<ShapeObjectImpl>, Core::Ptr<ShapeObjectImpl>>> sent;
    sent.reserve(end - first);
    for (std::size_t i = first; i < end; ++i)
        sent.emplace_back(rows[i], batch->GetShapeObjectAt(static_cast<std::uint64_t>(i - first)));
    Core::Ptr<ShapeLayerImpl> owner(&layer);
    // Must run after PostUpdateGeometry has taken the written copies out of the batch;
    // Completion::Post keeps that order. A refused copy is still in the batch and a failed write
    // removes none, so those shapes keep their change marks and go out again with the next upload.
    // The geometry noted is the copy's, not the shape's, since the shape may have been edited
    // after the copy was made.
    return {batch, [owner, batch, sent, read, geometry, identifier] {
                for (const auto& [shape, copy] : sent)
                    if (batch->PositionOf(copy.GetRaw()) < 0 && owner->PositionOf(shape.GetRaw()) >= 0) {
                        shape->SetModified(false);
                        for (ZR::Spatial::Shape::AttributeValueSlot& value : shape->Values)
                            value.SetChanged(false);
                        // The row now holds the geometry sent.
                        if (geometry)
                            (*read)[KeyText(*shape, identifier)] = {shape.GetRaw(), GeometryBytes(*copy)};
                    }
            }};
}

} // namespace

// Reads the geometry type, the columns and the reference system from the database, so construction
// waits for queries and can throw.
ShapeLayerSynchronizationObjectImpl::ShapeLayerSynchronizationObjectImpl(DatabaseObject table)
    : m_table(std::move(table)) {
    if (m_table.IsEmpty())
        throw std::runtime_error("Invalid DatabaseObject!");
    m_database = m_table.GetDatabase();
    const int geometryType = Helpers::GetGeometryType(m_table);
    m_templateLayer = Helpers::CreateShapeLayerForTable(m_table, geometryType);
    const Crs crs = Helpers::GetTableCrs(m_table);
    m_templateLayer->SetSourceCrs(crs.GetRaw());
    Core::Ptr<ShapeLayerImpl> layer = ImplOf(m_templateLayer)->CloneLayout();
    layer->SetName(QualifiedName(m_table, *m_database).c_str());
    m_layer = ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()));
    // The starting values are carried over too, so that the untouched cells of a new shape begin
    // as NULL in the working layer as they do in the template.
    Helpers::CopyLayoutDefaults(m_templateLayer, m_layer);
}

void ShapeLayerSynchronizationObjectImpl::SetTransformation(const Crs& crs) {
    // The old transformation goes first: if creating the new one throws, none is set and Update
    // refuses to read, rather than reading with the previous system.
    m_transformation.reset();
    m_transformation.emplace(ZR::Spatial::Shape::CreateCrsTransformation(crs.GetRaw(), m_layer->GetSourceCrs()));
}

ShapeLayerSynchronizationObjectImpl::Box ShapeLayerSynchronizationObjectImpl::TransformBox(const Box& box) const {
    if (!Helpers::IsValidBox(box) || !m_transformation || m_transformation->IsNoOp() ||
        !m_transformation->HasTransformation())
        return box;
    // A box's edges bend under a projection: its transformed extent is that of many edge
    // points, not of two corners.
    std::vector<double> x, y;
    x.reserve(4 * EdgePoints);
    y.reserve(4 * EdgePoints);
    const double width = box.max.x - box.min.x, height = box.max.y - box.min.y;
    // Walks the four edges at once, t going from 0 to 1 in steps of 0.05. For a box from (0, 0) to
    // (100, 50), i = 5 gives t = 0.25 and the points (25, 0), (100, 12.5), (75, 50) and (0, 37.5).
    // Corners appear twice, which does not alter the extent.
    for (int i = 0; i < EdgePoints; ++i) {
        const double t = static_cast<double>(i) / (EdgePoints - 1);
        x.push_back(box.min.x + t * width);
        y.push_back(box.min.y);
        x.push_back(box.max.x);
        y.push_back(box.min.y + t * height);
        x.push_back(box.max.x - t * width);
        y.push_back(box.max.y);
        x.push_back(box.min.x);
        y.push_back(box.max.y - t * height);
    }
    m_transformation->GetTransformation()->TransformArrays(static_cast<std::int64_t>(x.size()), 1, x.data(), y.data(),
                                                           nullptr);
    constexpr double Largest = std::numeric_limits<double>::max();
    Box result{{Largest, Largest}, {-Largest, -Largest}};
    bool any = false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // A point that comes back without finite coordinates is left out, as a single infinite
        // value would stretch the extent without limit.
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]) || std::abs(x[i]) >= HUGE_VAL)
            continue;
        any = true;
        result.min.x = std::min(result.min.x, x[i]);
        result.min.y = std::min(result.min.y, y[i]);
        result.max.x = std::max(result.max.x, x[i]);
        result.max.y = std::max(result.max.y, y[i]);
    }
    // Returning the inside-out starting box would widen the read instead of failing: MakeBoxList
    // drops an invalid box, and the select would then have no area to restrict it.
    if (!any)
        throw std::runtime_error("The box could not be transformed into the table's reference system!");
    return result;
}

// Counts an operation at once and returns the function to call, exactly once, when it ends; a
// missed call would leave Pending above zero and make later waits run to their limit. The function
// holds the record it was counted in, not this object, so it still works after the record was
// replaced.
Helpers::Finished ShapeLayerSynchronizationObjectImpl::TrackWrite(const Connection& connection,
                                                                  std::function<void()> onOutcome) {
    std::shared_ptr<Writes> writes = m_writes;
    ++writes->Pending;
    writes->Last = connection;
    return [writes, onOutcome = std::move(onOutcome)](const std::optional<std::string>& failure) {
        --writes->Pending;
        if (failure)
            writes->Failures.push_back(*failure);
        if (onOutcome)
            onOutcome();
    };
}

std::vector<std::string> ShapeLayerSynchronizationObjectImpl::CollectWriteFailures(bool abandon) {
    // Abandoning gives up on operations whose completions may not come: what failed so far is
    // returned and a new record starts. A completion that still arrives lowers the old record's
    // count, not the new one's.
    if (abandon) {
        // The never-run items on the connection hold the old record: it must not hold the
        // connection in turn.
        std::vector<std::string> failures = std::move(m_writes->Failures);
        m_writes->Last = Connection();
        m_writes->Pending = 0;
        m_writes = std::make_shared<Writes>();
        return failures;
    }
    // Nothing signals this event. The short waits on it give the completions posted to this thread
    // their chance to run, and they are what lowers Pending.
    Platform::Threading::AlertableEvent never;
    const auto deadline = std::chrono::steady_clock::now() + WriteWait;
    while (m_writes->Pending > 0 && std::chrono::steady_clock::now() < deadline)
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 10, true, false);
    std::vector<std::string> failures = std::move(m_writes->Failures);
    m_writes->Failures.clear();
    if (m_writes->Pending > 0)
        failures.push_back(std::to_string(m_writes->Pending) + " posted writes have not completed");
    return failures;
}

void ShapeLayerSynchronizationObjectImpl::WaitForWrites() {
    if (m_writes->Pending <= 0)
        return;
    // The writes run with the connection's queue: run it, then let their completions,
    // posted to this thread, change the layer before anything is read.
    try {
        m_writes->Last.ExecuteAsync().WaitProcessingMessages();
    } catch (const std::exception& failure) {
        // Nothing runs them now (a connection that is not connected): read without them.
        Platform::Logger::LogRecord(Platform::Logger::LevelError, UpdateFunction, SourceFile, __LINE__,
                                    "Failed to run the posted writes: %s", failure.what());
        return;
    }
    Platform::Threading::AlertableEvent never;
    const auto deadline = std::chrono::steady_clock::now() + WriteWait;
    while (m_writes->Pending > 0 && std::chrono::steady_clock::now() < deadline)
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 10, true, false);
    if (m_writes->Pending > 0)
        Platform::Logger::LogRecord(Platform::Logger::LevelWarn, UpdateFunction, SourceFile, __LINE__,
                                    "%d posted writes have not completed; reading the table anyway", m_writes->Pending);
}

// Reads the matching rows into the layer before it returns. A failed count or select is logged,
// not thrown, and ends the call without the callback, so the callback means that a read succeeded.
void ShapeLayerSynchronizationObjectImpl::Update(const Box& box, const Filter& filter) {
    if (!m_transformation) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, UpdateFunction, SourceFile, __LINE__,
                                    "Failed to update due transformation is not yet set!");
        return;
    }
    // A pending insert removes its shapes from the layer when it completes. Reading before that
    // would miss the new rows, and the shapes would vanish until the next update; read afterwards,
    // they come back as stored rows.
    WaitForWrites();
    const Crs tableCrs(m_layer->GetSourceCrs());
    Box transformed;
    std::uint64_t count = 0;
    try {
        transformed = TransformBox(box);
        auto counted = Helpers::GetGeometryCountAsync(m_table, transformed, tableCrs, filter);
        counted.WaitProcessingMessages();
        count = counted.GetValue();
    } catch (const std::exception& failure) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, UpdateFunction, SourceFile, __LINE__,
                                    "Failed to count the rows of the table: %s", failure.what());
        return;
    }
    if (count > m_pageSize)
        Platform::Logger::LogRecord(Platform::Logger::LevelWarn, UpdateFunction, SourceFile, __LINE__,
                                    "%llu rows match, only the first %llu are read",
                                    static_cast<unsigned long long>(count),
                                    static_cast<unsigned long long>(m_pageSize));
    try {
        auto selected = Helpers::SelectGeometryAsync(m_table, transformed, tableCrs, filter, 0, m_pageSize);
        selected.WaitProcessingMessages();
        // The fetched layer is detached; the layer itself changes here, on its own thread.
        Helpers::ShapeLayer fetched(selected.GetValue());
        fetched->SetTargetCrs(m_layer->GetTargetCrs());
        // Rows whose key the layer already holds are skipped, so a shape with unsaved edits is not
        // overwritten, and shapes outside the box stay.
        Helpers::AddShapeObjectsFromShapeLayer(m_layer, fetched, Remember(m_layer, m_read));
    } catch (const std::exception& failure) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, UpdateFunction, SourceFile, __LINE__,
                                    "Failed to download the rows of the table: %s", failure.what());
        return;
    }
    if (m_callback)
        m_callback(m_layer);
}

void ShapeLayerSynchronizationObjectImpl::PostSelect(const Connection& connection, const Box& box,
                                                     const Filter& filter) {
    if (Helpers::IsValidBox(box) && !m_transformation)
        throw std::runtime_error("Failed to select due transformation is not yet set!");
    // The select is counted like a write, so Update and CollectWriteFailures wait for it too. Its
    // rows are noted by Remember when they are copied into the layer.
    Helpers::PostSelectGeometry(connection, m_table, m_layer, TransformBox(box), Crs(m_layer->GetSourceCrs()), filter,
                                0, m_pageSize, TrackWrite(connection), Remember(m_layer, m_read));
}

void ShapeLayerSynchronizationObjectImpl::PostSelect(const Connection& connection, const Filter& filter) {
    Helpers::PostSelectGeometry(connection, m_table, m_layer, Box::Empty(), Crs(), filter, 0, m_pageSize,
                                TrackWrite(connection), Remember(m_layer, m_read));
}

bool ShapeLayerSynchronizationObjectImpl::RefusedWithoutKey(const Connection& connection) {
    const char* name = m_layer->GetIdentifierName();
    if (name != nullptr && *name != '\0')
        return false;
    const std::string failure = "Table does not contain primary key!";
    Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZR::Database::impl::ShapeLayerSynchronizationObjectImpl",
                                SourceFile, __LINE__, "Nothing is written to %s: %s", m_layer->GetName(),
                                failure.c_str());
    // The tracker is called on the spot: Pending goes up and down again, and the failure is left
    // for CollectWriteFailures like that of a posted write.
    TrackWrite(connection)(failure);
    return true;
}

void ShapeLayerSynchronizationObjectImpl::PostInsert(const Connection& connection) {
    if (RefusedWithoutKey(connection))
        return;
    const char* name = m_layer->GetIdentifierName();
    // The test replaces the default one of PostInsertGeometry, which looks at the key cell alone;
    // this one also asks whether the shape is the very one that was read. It runs during this
    // call, before the copies for the worker are made.
    Helpers::PostInsertGeometry(
        connection, m_table, m_layer, TrackWrite(connection),
        [identifier = std::string(name != nullptr ? name : ""), read = m_read](ZR::Interfaces::IShapeObject& shape) {
            auto* impl = ZR::Spatial::Shape::AsMemoryShape(&shape);
            return impl == nullptr || !IsStoredRow(*impl, identifier, *read);
        });
}

// Only the changed rows: a row written back unchanged would still pass through the
// transformation into the table's system and back, and lose its last digits.
void ShapeLayerSynchronizationObjectImpl::UploadAll(const Connection& connection) { UploadShapes(connection, true); }

void ShapeLayerSynchronizationObjectImpl::UploadModified(const Connection& connection) {
    UploadShapes(connection, true);
}

// Works in three passes: pick the shapes that are stored rows, group them by what changed, then
// post each group in batches. Shapes with something to write are marked as saved only in the
// completion, through UpdateBatch::Written.
void ShapeLayerSynchronizationObjectImpl::UploadShapes(const Connection& connection, bool modifiedOnly) {
    if (RefusedWithoutKey(connection))
        return;
    ShapeLayerImpl& layer = *ImplOf(m_layer);
    const char* name = layer.GetIdentifierName();
    const std::string identifier = name != nullptr ? name : "";
    // Shapes not yet stored have no row to update: the insert writes them.
    std::vector<ShapeObjectImpl*> stored;
    const std::uint64_t count = static_cast<std::uint64_t>(layer.GetShapeObjectCount());
    for (std::uint64_t i = 0; i < count; ++i) {
        ShapeObjectImpl* shape = layer.GetShapeObjectAt(i);
        if (modifiedOnly && !shape->IsModified())
            continue;
        if (IsStoredRow(*shape, identifier, *m_read))
            stored.push_back(shape);
    }
    // A row's update writes the cells edited since it was read, and its geometry where that
    // changed, never the others: a cell read into a value that does not hold it in full (a
    // long numeric, a date outside the date-times) stays as the table holds it. Rows that
    // changed the same cells go in one batch of that layout.
    std::map<std::pair<std::vector<std::size_t>, bool>, std::vector<ShapeObjectImpl*>> byChanged;
    for (ShapeObjectImpl* shape : stored) {
        std::vector<std::size_t> changed;
        for (std::size_t j = 0; j < shape->Values.size(); ++j)
            if (shape->Values[j].IsChanged())
                changed.push_back(j);
        // Cells and geometry are judged apart. If A and B changed cell 1, and C changed cell 1 and
        // its geometry, the groups are {1}, false with A and B, and {1}, true with C, and each is
        // posted separately.
        const bool geometry = GeometryChanged(*shape, identifier, *m_read);
        // Nothing differs from the row as read: nothing to write.
        if (changed.empty() && !geometry) {
            shape->SetModified(false);
            continue;
        }
        byChanged[{changed, geometry}].push_back(shape);
    }
    for (const auto& [layout, rows] : byChanged)
        for (std::size_t first = 0; first < rows.size(); first += BatchSize) {
            const std::size_t end = std::min(rows.size(), first + static_cast<std::size_t>(BatchSize));
            UpdateBatch batch = BatchOf(layer, layout.first, identifier, rows, first, end, m_read, layout.second);
            Helpers::PostUpdateGeometry(connection, m_table,
                                        ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(batch.Layer.GetRaw())),
                                        TrackWrite(connection, std::move(batch.Written)), layout.second);
        }
}

void ShapeLayerSynchronizationObjectImpl::PostDelete(const Connection& connection) {
    if (RefusedWithoutKey(connection))
        return;
    ShapeLayerImpl& layer = *ImplOf(m_layer);
    std::vector<Helpers::ShapeObject> selected;
    for (ShapeObjectImpl* shape : layer.GetSelectedShapeObjects())
        selected.emplace_back(static_cast<ZR::Interfaces::IShapeObject*>(shape));
    // The shapes leave the layer only when the delete has succeeded; until then they stay in it.
    Helpers::PostDeleteGeometry(connection, m_table, m_layer, selected, TrackWrite(connection));
}

Core::Ptr<ShapeLayerSynchronizationObjectImpl>
ShapeLayerSynchronizationManagerImpl::AddObject(const Helpers::DatabaseObject& table) {
    auto object = Core::MakeObject<ShapeLayerSynchronizationObjectImpl>(table);
    // An empty reference system still sets a transformation, so Update does not refuse a fresh
    // object; the caller replaces it to give boxes in another system. The empty callback set next
    // is skipped by Update.
    object->SetTransformation(Helpers::Crs());
    object->SetCallback({});
    m_objects.push_back(object);
    return object;
}

Core::Ptr<ShapeLayerSynchronizationObjectImpl>
ShapeLayerSynchronizationManagerImpl::GetObject(const Helpers::DatabaseObject& table) const {
    for (const auto& object : m_objects)
        if (object->GetTable() == table)
            return object;
    return {};
}

} // namespace ZR::Database::impl
