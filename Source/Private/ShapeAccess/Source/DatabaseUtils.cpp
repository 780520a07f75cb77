/*
 * Moves spatial rows between database tables and shape layers: it builds a layer from a table's
 * columns, fetches rows by box and filter, and inserts, updates or deletes them. Functions that
 * return tasks open their own connection and keep it until the task ends; the Post functions queue
 * work on the caller's connection. A posted write works on detached copies, and its outcome goes
 * back through a Completion to the posting thread, where the layer is changed and the caller then
 * told. Copies, refused marks and keys are matched to the shapes by position, so their order must
 * be kept.
 */
#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseUtils.h>

#include <ZR/Data/FilterImpl.h>
#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/ConnectionContextImpl.h>
#include <ZR/Database/DatabaseType.h>
#include <ZR/Database/DbLayerBaseImpl.h>
#include <ZR/Database/Helpers.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/IConnection.h>
#include <ZR/Interfaces/IDatabase.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/LogRecord.h>
#include <Core/ObjectImpl.h>
#include <Core/StringFunctions.h>
#include <Core/TRefImpl.h>
#include <Core/TypeName.h>
#include <Data/ObjectList.h>
#include <Platform/Threading/Threading.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace ZR::Database::Helpers {

namespace {

using ZR::Database::impl::ConnectionBaseImpl;
using ZR::Database::impl::ConnectionContextImpl;
using ZR::Database::impl::DbLayerBaseImpl;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

constexpr const char* SourceFile = "Source/Private/Database/DatabaseUtils.cpp";
constexpr std::int32_t ObjectTypeSchema = 4;
constexpr std::int32_t ObjectTypeTable = 5;
constexpr std::int32_t ObjectTypeColumn = 7;
constexpr std::int32_t OperatorLike = 6;

// Gives a plain Box the interface the connection's queries take in their list. It holds its own
// copy, so the pointer from GetBox is good only as long as this object lives.
class BoxObjectImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IBoundingBox2d> {
public:
    explicit BoxObjectImpl(const Box& box) : m_box(box) {}
    const Box* GetBox() const override { return &m_box; }
    void SetBox(const Box* box) override {
        if (box != nullptr)
            m_box = *box;
    }

private:
    ~BoxObjectImpl() override = default;
    Box m_box;
};

::Data::ObjectList BoxList(const Box& box) { return MakeBoxList(box); }

bool IsTableInSchema(const DatabaseObject& object) {
    if (object.IsEmpty() || object.GetType() != ObjectTypeTable)
        return false;
    const DatabaseObject parent = object.GetParent();
    return !parent.IsEmpty() && parent.GetType() == ObjectTypeSchema;
}

// A connection of the table's own database, connected, held by its context.
Core::Ptr<ConnectionContextImpl> OpenPrivateConnection(const DatabaseObject& table) {
    if (table.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IDatabaseObject>());
    Core::Ptr<ZR::Interfaces::IDatabase> database = table.GetDatabase();
    Core::Ptr<ZR::Interfaces::IConnection> connection;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return database->_abi_CreateConnection(connection.GetAddressOf(), error); });
    if (connection.IsEmpty())
        throw std::runtime_error("Failed to connect to the database!");
    // The connection is held by the context, so whoever uses the connection later must keep the
    // context: the task functions capture it in their continuation for that reason.
    return Core::MakeObject<ConnectionContextImpl>(std::move(connection));
}

Connection ConnectionOf(const Core::Ptr<ConnectionContextImpl>& context) {
    return Connection(Core::Ptr<ZR::Interfaces::IConnection>(context->GetConnection()));
}

ShapeLayerImpl* ImplOf(const ShapeLayer& layer) {
    auto* impl = ZR::Spatial::Shape::AsMemoryLayer(layer.operator->());
    if (impl == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ShapeLayerImpl>());
    return impl;
}

// The fetched layer a select left in its result.
ShapeLayer FetchedLayer(const ::Data::Variant& result) {
    // Sorts out what a select can leave: an error code is thrown with its message, or with a
    // general text when it is empty; a value that is no object, or not a shape layer, is thrown as
    // well. Callers therefore get a layer or an exception.
    if (result.GetType() == ::Data::Structures::ValueType::ErrorCode) {
        const Core::ErrorCode error = result.ToErrorCode();
        throw std::runtime_error(error.IsEmpty() ? "Spatial select failed!" : std::string(error.GetMessage()));
    }
    if (result.GetKind() != ::Data::Structures::ValueKind::Reference || result.GetObject() == nullptr)
        throw std::runtime_error("Must be reference type! Must implement Core::IObject interface!");
    auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer*>(result.GetObject());
    if (layer == nullptr)
        throw std::runtime_error("Cannot cast to desired result type: IObject -> " +
                                 Core::TypeName<ZR::Interfaces::IShapeLayer>());
    return ShapeLayer(layer);
}

std::string IdentifierOf(ZR::Interfaces::IShapeLayer& layer) {
    const char* name = layer.GetIdentifierName();
    return name != nullptr ? name : "";
}

bool HasIdentifierAttribute(ZR::Interfaces::IShapeLayer& layer) {
    // An identifier name alone is not enough: the layer must really have that attribute, or rows
    // could not be compared by it. AddShapeObjectsFromShapeLayer falls back to ContentKey then.
    const std::string name = IdentifierOf(layer);
    return !name.empty() && layer.ContainsAttribute(name.c_str());
}

::Data::Variant IdentifierValue(ZR::Interfaces::IShapeObject& shape, const std::string& name) {
    if (name.empty())
        return ::Data::Variant();
    // A shape of the in-memory kind is read directly; another implementation goes through the
    // interface, with an empty value as the fallback.
    auto* impl = ZR::Spatial::Shape::AsMemoryShape(&shape);
    if (impl != nullptr)
        return impl->GetAttributeValue(name).Value;
    return ShapeObject(&shape).GetAttributeValue(name, ::Data::Variant());
}

// Whether the shape has no row yet: its key is unset, or set since it was read (a row read
// from its table has a key, every cell as read). A key of 0 or a text identifies a row like any other.
bool NewRow(ZR::Interfaces::IShapeObject& shape, const std::string& name) {
    if (name.empty())
        return true;
    if (::Data::Structures::IsNullOrEmpty(IdentifierValue(shape, name)))
        return true;
    // Change marks are read from in-memory shapes only. A shape of another implementation that has
    // a key is taken for stored.
    auto* impl = ZR::Spatial::Shape::AsMemoryShape(&shape);
    return impl != nullptr && impl->GetAttributeValue(name).IsChanged();
}

// Unlike NewRow this looks at the value alone, so a key the user set a moment ago counts.
// PostUpdateGeometry picks its rows by it, and the insert uses it to find the rows still to be
// numbered.
bool HasKey(ZR::Interfaces::IShapeObject& shape, const std::string& name) {
    return !::Data::Structures::IsNullOrEmpty(IdentifierValue(shape, name));
}

std::string IdentifierKey(ZR::Interfaces::IShapeObject& shape, const std::string& name) {
    const ::Data::Variant value = IdentifierValue(shape, name);
    return ::Data::Structures::IsNullOrEmpty(value) ? std::string() : value.ToString();
}

// Without an identifier a row is told apart by what it holds: its points, bit for bit, and
// its values. Empty for a shape of another implementation.
std::string ContentKey(ZR::Interfaces::IShapeObject& shape) {
    auto* impl = ZR::Spatial::Shape::AsMemoryShape(&shape);
    if (impl == nullptr)
        return std::string();
    std::string key;
    for (const ZR::Spatial::Shape::ShapePart& part : impl->Parts) {
        key.append(reinterpret_cast<const char*>(part.Points.data()), part.Points.size() * sizeof(part.Points[0]));
        // Ends the part, so that the same points split into parts differently give another key:
        // parts of 2 and 3 points are not parts of 3 and 2.
        key += '\x1e';
    }
    for (const auto& slot : impl->Values) {
        // The type goes in front, so the number 1 and the text 1 stay apart.
        key += std::to_string(static_cast<int>(slot.Value.GetType())) + ':';
        if (!::Data::Structures::IsNullOrEmpty(slot.Value)) {
            try {
                key += slot.Value.ToString();
            } catch (const std::exception&) {
                // A value that has no text form still takes its place in the key instead of ending
                // the whole comparison; two such values of one type look the same.
                key += '?';
            }
        }
        key += '\x1f';
    }
    return key;
}

void SetIdentifier(ZR::Interfaces::IShapeObject& shape, const std::string& name, const ::Data::Variant& value) {
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape.SetAttributeValueByNameOrAlias(name.c_str(), &value, error); });
}

// Copies of the shapes in a detached layer of the same layout, so that the worker reads
// nothing the caller's thread may change meanwhile.
Core::Ptr<ShapeLayerImpl> DetachedCopies(ShapeLayerImpl& layer, const std::vector<ShapeObjectImpl*>& shapes) {
    // The copies keep the order of shapes, and what follows relies on it: the refused marks, the
    // keys taken and the originals are matched by the same index.
    Core::Ptr<ShapeLayerImpl> copies = layer.CloneLayout();
    ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*copies);
    for (ShapeObjectImpl* shape : shapes) {
        auto* copy = ZR::Spatial::Shape::AsMemoryShape(copies->AddShapeObjectCopy(shape));
        if (copy == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<ShapeObjectImpl>());
        // A copy's cell is set where the shape's is: one never set stays so, for an insert
        // to leave it to the column's default.
        if (copy->Values.size() == shape->Values.size())
            for (std::size_t i = 0; i < copy->Values.size(); ++i)
                copy->Values[i].SetChanged(shape->Values[i].IsChanged());
    }
    insertion.End();
    return copies;
}

::Data::ObjectList ShapeList(ShapeLayerImpl& layer) {
    ::Data::ObjectList list;
    const std::uint64_t count = static_cast<std::uint64_t>(layer.GetShapeObjectCount());
    for (std::uint64_t i = 0; i < count; ++i)
        list.GetInterface()->Add(static_cast<ZR::Interfaces::IShapeObject*>(layer.GetShapeObjectAt(i)));
    return list;
}

std::vector<ShapeObjectImpl*> AllShapes(ShapeLayerImpl& layer) {
    std::vector<ShapeObjectImpl*> shapes;
    const std::uint64_t count = static_cast<std::uint64_t>(layer.GetShapeObjectCount());
    shapes.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        shapes.push_back(layer.GetShapeObjectAt(i));
    return shapes;
}

// Removes those of the shapes that are still in the layer.
void RemoveStillPresent(ShapeLayerImpl& layer, const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>& shapes) {
    // While the write was queued the user may have taken a shape out of the layer; PositionOf is
    // then negative and the shape is passed over. The rest go in one call.
    std::vector<ShapeObjectImpl*> present;
    for (const auto& shape : shapes) {
        auto* impl = ZR::Spatial::Shape::AsMemoryShape(shape.GetRaw());
        if (impl != nullptr && layer.PositionOf(impl) >= 0)
            present.push_back(impl);
    }
    if (!present.empty())
        layer.RemoveShapeObjects(present);
}

std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> Held(const std::vector<ShapeObjectImpl*>& shapes) {
    std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> held;
    held.reserve(shapes.size());
    for (ShapeObjectImpl* shape : shapes)
        held.emplace_back(static_cast<ZR::Interfaces::IShapeObject*>(shape));
    return held;
}

// What travels through a connection as the context of a queued item: the function the
// item's end calls on the worker.
using OutcomeHolder = Core::details::TRefImpl<std::function<void(Core::ErrorCode)>>;
// A select delivers its fetched layer, or an empty one and the failure.
using LayerHolder = Core::details::TRefImpl<std::function<void(ShapeLayer, std::string)>>;

// Wraps the function as an object in a variant, the form in which the queue functions take their
// context. Adopt takes over the reference the new object starts with, so no extra one is left
// behind to keep the holder alive.
template <class Holder, class Function>
::Data::Variant HolderVariant(Function function) {
    return ::Data::Variant(
        Core::Ptr<Core::IObject>(Core::Ptr<Holder>::Adopt(new Holder(std::move(function))).GetRaw()));
}

template <class Holder>
Holder* HolderOf(const ::Data::Structures::_VARIANT* userValue) {
    // This local variant ends with the function, so the returned pointer stays good only while the
    // caller's userValue keeps the holder; both callbacks use it within their own call.
    const ::Data::Variant context(userValue);
    if (context.GetKind() != ::Data::Structures::ValueKind::Reference)
        throw std::runtime_error("Must be reference type! Must implement Core::IObject interface!");
    auto* holder = dynamic_cast<Holder*>(context.GetObject());
    if (holder == nullptr)
        throw std::runtime_error("Cannot cast to desired result type: IObject -> " + Core::TypeName<Holder>());
    return holder;
}

// An error already there is kept, and a caller that passed no place for one gets none.
void ReportFailure(Core::IErrorCode** error, const char* text) {
    if (error != nullptr && *error == nullptr)
        *error = Core::MakeError(Core::ErrorCodeMessage, text).Detach();
}

// The row operations' callback: the outcome is the error the result holds, if any.
void OutcomeDelivered(const ::Data::Structures::_VARIANT* userValue, const ::Data::Structures::_VARIANT* result,
                      Core::IErrorCode** error) {
    // Standard exceptions stop here and become an error code, as the caller reaches this function
    // through a plain function pointer. An outcome left empty means success; the holder's function
    // is called for success and failure alike.
    try {
        OutcomeHolder* holder = HolderOf<OutcomeHolder>(userValue);
        Core::ErrorCode outcome;
        const ::Data::Variant value(result);
        if (value.GetType() == ::Data::Structures::ValueType::ErrorCode)
            outcome = value.ToErrorCode();
        if (holder->GetValue())
            holder->GetValue()(std::move(outcome));
    } catch (const std::exception& failure) {
        ReportFailure(error, failure.what());
    }
}

// The select's callback: the fetched layer, or the select's failure as the adapter's.
void SelectDelivered(const ::Data::Structures::_VARIANT* userValue, const ::Data::Structures::_VARIANT* result,
                     Core::IErrorCode** error) {
    // Declared outside the try so that the catch can still reach the waiting function: a failed
    // select arrives there as an empty layer with a text. If the context itself is unusable this
    // stays null, and only the error code tells of it.
    LayerHolder* holder = nullptr;
    try {
        holder = HolderOf<LayerHolder>(userValue);
        ShapeLayer fetched = FetchedLayer(::Data::Variant(result));
        if (holder->GetValue())
            holder->GetValue()(std::move(fetched), std::string());
    } catch (const std::exception& failure) {
        ReportFailure(error, failure.what());
        if (holder != nullptr && holder->GetValue())
            holder->GetValue()(ShapeLayer(), failure.what());
    }
}

// The calling thread's dispatcher and the end of a posted operation there: the work, then
// the caller's notice, whatever the work did.
struct Completion {
    // Created with the Completion, which therefore has to be made on the thread that posts; the
    // copies that travel to the worker keep it. It decides where Post and Fail deliver.
    Core::Ptr<Platform::Threading::impl::ThreadDispatcher> Dispatcher = Platform::Threading::CreateThreadDispatcher();
    Finished Done;

    // The work, then the outcome: `failure` unless the work itself fails.
    void Post(std::function<void()> work, std::optional<std::string> failure = std::nullopt) const {
        Finished done = Done;
        Dispatcher->PostVoid([work = std::move(work), done = std::move(done), failure = std::move(failure)] {
            std::optional<std::string> outcome = failure;
            try {
                // The layer is changed before done is called, so the caller's notice finds it up
                // to date; the update batches of the synchronization object depend on that. If the
                // work throws, its message replaces the failure passed in, and done is called all
                // the same.
                if (work)
                    work();
            } catch (const std::exception& failure) {
                Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZR::Database::Helpers", SourceFile, __LINE__,
                                            "%s", failure.what());
                outcome = failure.what();
            }
            if (done)
                done(outcome);
        });
    }
    // The operation failed on the worker: the caller hears it on its own thread.
    void Fail(std::string failure) const {
        Finished done = Done;
        Dispatcher->PostVoid([failure = std::move(failure), done = std::move(done)] {
            if (done)
                done(failure);
        });
    }
    // Nothing was queued, so the notice is given at once, on the calling thread and before the
    // Post function returns. A caller must be ready for that, as TrackWrite is by counting first.
    void Skip() const {
        if (Done)
            Done(std::nullopt);
    }
};

void LogOutcome(const char* text, const Core::ErrorCode& error) {
    const std::string message = error.IsEmpty() ? std::string() : std::string(error.GetMessage());
    Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZR::Database::Helpers", SourceFile, __LINE__, "%s: %s",
                                text, message.c_str());
}

// The rows the table refused while it took the others, and the failure naming them.
using RefusedRows = std::pair<std::vector<bool>, std::string>;

// Inserts or updates the copies' rows through the opened layer, in the coordinates the copies
// hold (those of their target system, else of their source), and marks the rows it refused.
void WriteRows(DbLayerBaseImpl& opened, ShapeLayerImpl& copies, const std::vector<ShapeObjectImpl*>& rows, bool insert,
               RefusedRows& refused, bool writeGeometry = true) {
    // Resets the marks to one per row, so refused.first[i] belongs to rows[i], and leaves them all
    // false should the write throw before refusals are read.
    refused.first.assign(rows.size(), false);
    refused.second.clear();
    std::vector<DbLayerBaseImpl::ShapePtr> list;
    list.reserve(rows.size());
    for (ShapeObjectImpl* row : rows)
        list.emplace_back(static_cast<ZR::Interfaces::IShapeObject*>(row));
    // A table without a reference system (SRID 0) takes the coordinates as they are, with its
    // own SRID, never the map's.
    const Core::Ptr<ZR::Interfaces::IShapeLayer> table = opened.GetShapeLayer();
    // A missing reference system alone is not enough: with an SRID other than 0 the copies keep
    // theirs. Both systems are cleared because the choice below falls back from the target to the
    // source.
    if (table && table->GetSourceCrs() == nullptr && opened.GetTableCrs() == 0) {
        copies.SetTargetCrs(nullptr);
        copies.SetSourceCrs(nullptr);
    }
    ZR::Interfaces::ICrs* shapesCrs = copies.GetTargetCrs() != nullptr ? copies.GetTargetCrs() : copies.GetSourceCrs();
    opened.SetInsertShapesCrs(Core::Ptr<ZR::Interfaces::ICrs>(shapesCrs));
    // An insert writes the geometry whatever writeGeometry says; only an update may leave it out.
    opened.SetUpdatesGeometry(insert || writeGeometry);
    if (insert)
        opened.InsertMany(list);
    else
        opened.UpdateMany(list);
    // Refusals are reported by shape, not by position, so each is looked up by its pointer to set
    // the mark at the row's index.
    for (const DbLayerBaseImpl::RefusedRow& row : opened.GetRefusedRows())
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].GetRaw() == row.Shape)
                refused.first[i] = true;
    // StoredTheTakenRows compares this text with the error of the transaction to tell a partial
    // success from a failure of the whole.
    refused.second = opened.RefusedRowsText();
}

// Whether a write's outcome stored the rows the table took, its failure (logged) set when
// some were refused. Anything but the refusal of some rows wrote nothing: the completion
// fails with it.
bool StoredTheTakenRows(const Core::ErrorCode& error, const RefusedRows& refused, const Completion& completion,
                        std::optional<std::string>& failure) {
    // Three ends are possible. No error: all rows are stored. An error whose text is that of the
    // refused rows: the others are stored, true is returned and failure carries the text. Another
    // error, such as a lost connection: nothing was stored, Fail has already told the caller, and
    // the calling code must return without posting again.
    if (error.IsEmpty())
        return true;
    LogOutcome("Failed to update geometry", error);
    failure = std::string(error.GetMessage());
    if (refused.second.empty() || *failure != refused.second) {
        completion.Fail(*failure);
        return false;
    }
    return true;
}

ConnectionBaseImpl& ConnectionBaseOf(const Connection& connection) {
    auto* base = ZR::Database::AsConnectionBaseImpl(connection.GetInterface().GetRaw());
    if (base == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ConnectionBaseImpl>());
    return *base;
}

} // namespace

bool IsNewRow(ZR::Interfaces::IShapeObject& shape, const std::string& identifier) { return NewRow(shape, identifier); }

// A box of a single point or line is valid, as equal limits pass. One with min.x 5 and max.x 3 is
// not, nor is one with a NaN limit, since comparisons with NaN are false.
bool IsValidBox(const Box& box) noexcept { return box.min.x <= box.max.x && box.min.y <= box.max.y; }

::Data::ObjectList MakeBoxList(const Box& box) {
    ::Data::ObjectList list;
    // An invalid box gives an empty list: the query then has no box to restrict it, which is how a
    // select without an area is asked for.
    if (IsValidBox(box))
        list.GetInterface()->Add(Core::MakeObject<BoxObjectImpl>(box).GetRaw());
    return list;
}

namespace {

// A value the user never set is none: the shape model starts a value at its type's default
// (the epoch, 0, false, an empty text or array), so a table's layer starts its shapes'
// cells NULL, which every kind stores as NULL.
void NullByDefault(ShapeLayerImpl& layer, const std::vector<std::string>& columns) {
    if (columns.empty())
        return;
    auto& attributes = layer.Information().Attributes;
    // The schema is made from the attributes, given its defaults and put back, so the columns must
    // be in the layer already; CreateShapeLayerForTable calls this after its loop.
    const Core::Ptr<::Data::Interfaces::ISchema> schema = attributes.CreateSchema();
    const ::Data::Variant none;
    for (const std::string& name : columns)
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return schema->SetDefaultValue(name.c_str(), &none, error); });
    attributes.SetSchema(schema);
}

} // namespace

// Builds an empty layer whose attributes are the table's columns other than the geometry, with
// their resolved types. Without a primary key no identifier name is set, and rows are then
// compared by content; the synchronization object refuses to write such a layer.
ShapeLayer CreateShapeLayerForTable(const DatabaseObject& table, int geometryType) {
    if (!IsTableInSchema(table))
        throw std::runtime_error("Invalid DatabaseObject!");
    if (!HasGeometry(table))
        throw std::runtime_error("Table does not contain any geometry!");
    Core::Ptr<ShapeLayerImpl> layer = ZR::Spatial::Shape::impl::CreateShapeLayer(geometryType);
    const std::uint64_t count = table.GetChildCount();
    std::vector<std::string> columns;
    for (std::uint64_t i = 0; i < count; ++i) {
        const DatabaseObject column = table.GetChild(static_cast<std::int32_t>(i));
        if (column.IsEmpty() || column.GetType() != ObjectTypeColumn)
            throw std::runtime_error("Object is not a column!");
        if (column.GetProperty("user_type") == "geometry")
            continue;
        const std::string name = column.GetProperty("column_name");
        const std::int32_t type = ResolveColumnType(column);
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return layer->AddAttributeHeader(name.c_str(), type, error); });
        columns.push_back(name);
    }
    // A new row's key starts unset too: the table or the user gives it.
    if (HasPrimaryKey(table))
        layer->SetIdentifierName(GetPrimaryKeyColumn(table).GetProperty("column_name").c_str());
    layer->SetName(table.GetName().c_str());
    NullByDefault(*layer, columns);
    return ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()));
}

void CopyLayoutDefaults(const ShapeLayer& from, const ShapeLayer& to) {
    const Core::Ptr<::Data::Interfaces::ISchema>& schema = ImplOf(from)->Information().Attributes.GetSchema();
    // A layer without starting values of its own leaves the copy's as they are.
    if (schema && schema->GetColumnCount() > 0)
        ImplOf(to)->Information().Attributes.SetSchema(schema);
}

int GetGeometryType(const DatabaseObject& table) {
    // One row is enough to show the kind; an empty table answers through its metadata.
    auto page = DownloadGeometryAsync(table, 0, 1);
    page.WaitProcessingMessages();
    // 0 is taken as no answer, as when the table has no rows; then the metadata is asked over
    // another private connection.
    const std::int32_t type = page.GetValue()->GetGeometryType();
    if (type != 0)
        return type;
    Core::Ptr<ConnectionContextImpl> context = OpenPrivateConnection(table);
    Platform::Threading::AsyncTask task = ConnectionOf(context).GetSpatialTableMetadataAsync(table);
    task.WaitProcessingMessages();
    auto metadata = Platform::Threading::AsyncTaskWithResultBase<ZR::Interfaces::IShapeLayerMetadata>(task).GetValue();
    return metadata->GetGeometryType();
}

Crs GetTableCrs(const DatabaseObject& table) {
    Core::Ptr<ConnectionContextImpl> context = OpenPrivateConnection(table);
    Platform::Threading::AsyncTask task = ConnectionOf(context).GetSpatialTableMetadataAsync(table);
    task.WaitProcessingMessages();
    // The failure is looked at first so that the message of the task itself reaches the caller.
    if (task.IsFailed())
        throw std::runtime_error(task.GetErrorMessage());
    auto metadata = Platform::Threading::AsyncTaskWithResultBase<ZR::Interfaces::IShapeLayerMetadata>(task).GetValue();
    return Crs(metadata->GetCrs());
}

// Copies the source's shapes into the target, leaving out those already there, and returns how
// many were added. Shapes present in the target are not refreshed, so local edits survive a
// repeated read by key.
int AddShapeObjectsFromShapeLayer(const ShapeLayer& target, const ShapeLayer& source, const ShapeAdded& added) {
    ZR::Interfaces::IShapeLayer& into = *target.operator->();
    ZR::Interfaces::IShapeLayer& from = *source.operator->();
    const std::int32_t count = from.GetShapeObjectCount();
    if (count <= 0)
        return 0;
    // The layouts are compared only when both layers are in-memory ones; copying between different
    // layouts or identifiers is then refused before the target is touched.
    auto* intoImpl = ZR::Spatial::Shape::AsMemoryLayer(&into);
    auto* fromImpl = ZR::Spatial::Shape::AsMemoryLayer(&from);
    if (intoImpl != nullptr && fromImpl != nullptr &&
        (!intoImpl->HasSameLayout(fromImpl) || IdentifierOf(into) != IdentifierOf(from)))
        throw std::runtime_error(
            "Layers are not same. Geometry and attributes must match. Also Id attribute must be the same");
    const bool keyed = HasIdentifierAttribute(into);
    const std::string identifier = IdentifierOf(into);
    std::unordered_set<std::string> present;
    // Without a key, rows equal in everything are told apart by their number: a row is
    // added once for each time the table holds it beyond the layer.
    std::unordered_map<std::string, int> held;
    // Notes what the target holds before any copy is added: keys in a set or, without a key,
    // contents with their number.
    const std::int32_t before = into.GetShapeObjectCount();
    for (std::int32_t i = 0; i < before; ++i)
        if (ZR::Interfaces::IShapeObject* shape = into.GetShapeObjectAt(i)) {
            if (keyed)
                present.insert(IdentifierKey(*shape, identifier));
            else
                ++held[ContentKey(*shape)];
        }
    int copied = 0;
    Core::CallChecked([&](Core::IErrorCode** error) { return into.BeginShapeInsertion(error); });
    try {
        for (std::int32_t i = 0; i < count; ++i) {
            ZR::Interfaces::IShapeObject* shape = from.GetShapeObjectAt(i);
            if (shape == nullptr)
                continue;
            // The insert both tests and records the key, so a key that occurs twice in the source
            // is added only once.
            if (keyed && !present.insert(IdentifierKey(*shape, identifier)).second)
                continue;
            if (!keyed) {
                // Each match uses up one held row. If the target holds a row twice and the source
                // three times, the first two lower the count from 2 to 0 and are skipped, and the
                // third is added.
                const auto found = held.find(ContentKey(*shape));
                if (found != held.end() && found->second > 0) {
                    --found->second;
                    continue;
                }
            }
            ZR::Interfaces::IShapeObject* copy = into.AddShapeObjectCopy(shape);
            if (copy == nullptr)
                throw std::runtime_error("Shape copy could not be inserted into the layer");
            // A row as the table holds it: no cell of it is changed, so a save of the row
            // writes only the cells edited after.
            if (auto* read = ZR::Spatial::Shape::AsMemoryShape(copy))
                for (ZR::Spatial::Shape::AttributeValueSlot& value : read->Values)
                    value.SetChanged(false);
            // A copy takes its shape's style object; one the shape only shared with its
            // fetched layer (a random colour) gives way to the target layer's style.
            if (intoImpl != nullptr && shape->GetStyle() == from.GetStyle())
                Core::CallChecked([&](Core::IErrorCode** error) { return copy->SetStyle(nullptr, error); });
            // Called once the copy is finished, with the shape that lives in the target and not
            // the fetched one: the synchronization object keeps this pointer to recognise the row
            // later.
            if (added)
                added(*copy);
            ++copied;
        }
    } catch (...) {
        // The insertion must be closed on the way out too. Its own error is not asked for, so the
        // first exception reaches the caller; copies added before it are not taken back here.
        into.EndShapeInsertion(nullptr);
        throw;
    }
    Core::CallChecked([&](Core::IErrorCode** error) { return into.EndShapeInsertion(error); });
    return copied;
}

Platform::Threading::AsyncTaskWithResultBase<ZR::Interfaces::IShapeLayer>
SelectGeometryAsync(const DatabaseObject& table, const Box& box, const Crs& boxCrs, const Filter& filter,
                    std::uint64_t offset, std::uint64_t count) {
    Core::Ptr<ConnectionContextImpl> context = OpenPrivateConnection(table);
    const ::Data::ObjectList boxes = BoxList(box);
    Platform::Threading::AsyncTask selected = ConnectionOf(context).QueueSelectSpatialAsync(
        table, boxes.GetInterface().GetRaw(), boxCrs.GetRaw(), filter.GetInterface().GetRaw(), offset, count);
    // The continuation captures the context so that the connection lives until the select has
    // finished, which may be after this function has returned.
    return selected.Then(
        [context](::Data::Variant result) { return ::Data::Variant(FetchedLayer(result).GetInterface()); });
}

Platform::Threading::AsyncTaskWithResultValue<int> DownloadGeometryAsync(const DatabaseObject& table,
                                                                         const ShapeLayer& target, const Box& box,
                                                                         const Crs& boxCrs, const Filter& filter,
                                                                         std::uint64_t offset, std::uint64_t count) {
    Core::Ptr<ConnectionContextImpl> context = OpenPrivateConnection(table);
    const ::Data::ObjectList boxes = BoxList(box);
    Platform::Threading::AsyncTask selected = ConnectionOf(context).QueueSelectSpatialAsync(
        table, boxes.GetInterface().GetRaw(), boxCrs.GetRaw(), filter.GetInterface().GetRaw(), offset, count);
    // The result is the number of rows added, not of those fetched: rows the target already holds
    // are not counted.
    return selected.Then([context, target](::Data::Variant result) {
        ShapeLayer fetched = FetchedLayer(result);
        fetched->SetTargetCrs(target->GetTargetCrs());
        return ::Data::Variant(static_cast<std::int32_t>(AddShapeObjectsFromShapeLayer(target, fetched)));
    });
}

Platform::Threading::AsyncTaskWithResultBase<ZR::Interfaces::IShapeLayer>
DownloadGeometryAsync(const DatabaseObject& table, std::uint64_t offset, std::uint64_t count) {
    Core::Ptr<ConnectionContextImpl> context = OpenPrivateConnection(table);
    // Null for the boxes, their system and the filter: the page is taken from the whole table.
    // GetGeometryType uses this with offset 0 and count 1.
    Platform::Threading::AsyncTask selected =
        ConnectionOf(context).QueueSelectSpatialAsync(table, nullptr, nullptr, nullptr, offset, count);
    return selected.Then([context](::Data::Variant result) {
        ShapeLayer fetched = FetchedLayer(result);
        auto* impl = ZR::Spatial::Shape::AsMemoryLayer(fetched.operator->());
        if (impl == nullptr)
            return ::Data::Variant(fetched.GetInterface());
        Core::Ptr<ShapeLayerImpl> copy = impl->Clone(true);
        return ::Data::Variant(Core::Ptr<ZR::Interfaces::IShapeLayer>(copy.GetRaw()));
    });
}

Platform::Threading::AsyncTaskWithResultValue<std::uint64_t>
GetGeometryCountAsync(const DatabaseObject& table, const Box& box, const Crs& boxCrs, const Filter& filter) {
    Core::Ptr<ConnectionContextImpl> context = OpenPrivateConnection(table);
    const ::Data::ObjectList boxes = BoxList(box);
    Platform::Threading::AsyncTask counted = ConnectionOf(context).QueueCountSpatialAsync(
        table, boxes.GetInterface().GetRaw(), boxCrs.GetRaw(), filter.GetInterface().GetRaw());
    // The count passes through unchanged; the step holds the context, and with it the connection,
    // until the query ends.
    return counted.Then([context](::Data::Variant result) { return result; });
}

void PostSelectGeometry(const Connection& connection, const DatabaseObject& table, const ShapeLayer& target,
                        const Box& box, const Crs& boxCrs, const Filter& filter, std::uint64_t offset,
                        std::uint64_t count, Finished finished, ShapeAdded added) {
    const ::Data::ObjectList boxes = BoxList(box);
    Completion completion{Platform::Threading::CreateThreadDispatcher(), std::move(finished)};
    // Read now, on the caller's thread, so that the worker need not ask the target layer for it.
    Core::Ptr<ZR::Interfaces::ICrs> targetCrs(target->GetTargetCrs());
    std::function<void(ShapeLayer, std::string)> function = [completion, target, targetCrs,
                                                             added](ShapeLayer fetched, std::string failure) {
        // An empty layer is how SelectDelivered hands on a failure; the target then stays as it
        // is.
        if (fetched.IsEmpty()) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZR::Database::Helpers::PostSelectGeometry",
                                        SourceFile, __LINE__, "Failed to select geometry: %s", failure.c_str());
            completion.Fail(failure);
            return;
        }
        // The fetched layer is the worker's own; the target changes on its owner's thread.
        fetched->SetTargetCrs(targetCrs.GetRaw());
        completion.Post([target, fetched, added] { AddShapeObjectsFromShapeLayer(target, fetched, added); });
    };
    connection.QueueSelectSpatialAsync(table, boxes.GetInterface().GetRaw(), boxCrs.GetRaw(),
                                       filter.GetInterface().GetRaw(), offset, count,
                                       HolderVariant<LayerHolder>(std::move(function)), &SelectDelivered);
}

// Chooses the new shapes, writes copies of them on the worker in one queued action, and takes the
// written originals out of the layer on the caller's thread. A later read brings them back as
// stored rows, with what the table filled in.
void PostInsertGeometry(const Connection& connection, const DatabaseObject& table, const ShapeLayer& layer,
                        Finished finished, std::function<bool(ZR::Interfaces::IShapeObject&)> isNew) {
    ShapeLayerImpl& shapes = *ImplOf(layer);
    const std::string identifier = IdentifierOf(shapes);
    std::vector<ShapeObjectImpl*> fresh;
    for (ShapeObjectImpl* shape : AllShapes(shapes))
        if (isNew ? isNew(*shape) : NewRow(*shape, identifier))
            fresh.push_back(shape);
    Completion completion{Platform::Threading::CreateThreadDispatcher(), std::move(finished)};
    if (fresh.empty()) {
        completion.Skip();
        return;
    }
    // The worker numbers and writes copies; the shapes themselves change only here.
    Core::Ptr<ShapeLayerImpl> copies = DetachedCopies(shapes, fresh);
    // Both are filled by the action on the worker and read afterwards by the outcome and its
    // posted work; they are shared because each of these functions has its own copy of its
    // captures.
    auto taken = std::make_shared<std::vector<::Data::Variant>>();
    auto refused = std::make_shared<RefusedRows>();
    ConnectionBaseImpl::LayerAction action = [copies, identifier, taken, refused](DbLayerBaseImpl* opened) {
        const std::vector<ShapeObjectImpl*> rows = AllShapes(*copies);
        const ZR::Spatial::Shape::impl::AttributeHeader* key =
            identifier.empty() ? nullptr : copies->GetHeaderObject(identifier);
        const bool integer = key != nullptr && ::Data::Structures::IsIntegerType(
                                                   static_cast<::Data::Structures::ValueType>(key->GetDataType()));
        // A new row's key never set is none, whatever value its type starts with; an integer
        // key of 0 asks for a new one too.
        if (key != nullptr)
            for (ShapeObjectImpl* row : rows) {
                // An integer key the user set to 0 is dropped as well as one never set; a text key
                // the user set to 0 is a value and stays.
                ZR::Spatial::Shape::AttributeValueSlot& slot = row->GetAttributeValue(identifier);
                if (!slot.IsChanged() ||
                    (integer && !::Data::Structures::IsNullOrEmpty(slot.Value) && slot.Value.ToInt64() == 0)) {
                    slot.Value = ::Data::Variant();
                    slot.SetChanged(false);
                }
            }
        // An integer key is numbered after the table's largest; any other a row leaves unset
        // takes the column's own value (a default such as gen_random_uuid()), never MAX+1.
        const bool unset =
            std::any_of(rows.begin(), rows.end(), [&](ShapeObjectImpl* row) { return !HasKey(*row, identifier); });
        // Only rows without a key are numbered, and the largest key is asked for only when there
        // is such a row. With a largest key of 41 and rows whose keys are unset, 100 and unset,
        // the unset ones get 42 and 43, and 100 stays.
        if (integer && unset) {
            auto next = static_cast<std::int64_t>(opened->LockedMaxId());
            for (ShapeObjectImpl* row : rows)
                if (!HasKey(*row, identifier))
                    SetIdentifier(*row, identifier, ::Data::Variant(++next));
        }
        WriteRows(*opened, *copies, rows, true, *refused);
        // The keys the rows took, where known (a kind that numbers appended rows sets them).
        taken->clear();
        // One entry per row, empty when the key is not known, so the index still matches held.
        for (ShapeObjectImpl* row : rows)
            taken->push_back(IdentifierValue(*row, identifier));
    };
    std::function<void(Core::ErrorCode)> outcome = [completion, layer, held = Held(fresh), identifier, taken,
                                                    refused](Core::ErrorCode error) {
        std::optional<std::string> failure;
        if (!StoredTheTakenRows(error, *refused, completion, failure))
            return;
        // The refused shapes stay in the layer as they were, for a later save.
        completion.Post(
            [layer, held, identifier, taken, refused] {
                // Walks originals, marks and keys side by side. For shapes A, B, C with keys 42,
                // 43, 44 and B refused, A and C get their keys and leave the layer, while B stays
                // in it unchanged.
                std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> written;
                for (std::size_t i = 0; i < held.size() && i < taken->size(); ++i) {
                    if (i < refused->first.size() && refused->first[i])
                        continue;
                    if (!::Data::Structures::IsNullOrEmpty((*taken)[i]))
                        SetIdentifier(*held[i], identifier, (*taken)[i]);
                    written.push_back(held[i]);
                }
                RemoveStillPresent(*ImplOf(layer), written);
            },
            failure);
    };
    ConnectionBaseOf(connection)
        .QueueSpatialTransactionAsync(nullptr, table.GetInterface().GetRaw(), nullptr,
                                      HolderVariant<OutcomeHolder>(std::move(outcome)), &OutcomeDelivered,
                                      std::move(action));
}

// Sends copies of all the layer's shapes and removes from it those with a key that the table took.
// The synchronization object passes a layer of copies and learns from what is left in it which
// rows were not written.
void PostUpdateGeometry(const Connection& connection, const DatabaseObject& table, const ShapeLayer& layer,
                        Finished finished, bool writeGeometry) {
    ShapeLayerImpl& shapes = *ImplOf(layer);
    const std::vector<ShapeObjectImpl*> all = AllShapes(shapes);
    Completion completion{Platform::Threading::CreateThreadDispatcher(), std::move(finished)};
    if (all.empty()) {
        completion.Skip();
        return;
    }
    const std::string identifier = IdentifierOf(shapes);
    // The stored shapes, with their positions among all.
    std::vector<ShapeObjectImpl*> stored;
    // Marks are set per copy of all shapes, but only shapes with a key are candidates for removal,
    // so their places are kept. With keys on the first and third of three shapes, stored has two
    // entries and storedAt is 0, 2; stored[1] is judged by mark 2.
    std::vector<std::size_t> storedAt;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (HasKey(*all[i], identifier)) {
            stored.push_back(all[i]);
            storedAt.push_back(i);
        }
    Core::Ptr<ShapeLayerImpl> copies = DetachedCopies(shapes, all);
    auto refused = std::make_shared<RefusedRows>();
    ConnectionBaseImpl::LayerAction action = [copies, refused, writeGeometry](DbLayerBaseImpl* opened) {
        WriteRows(*opened, *copies, AllShapes(*copies), false, *refused, writeGeometry);
    };
    std::function<void(Core::ErrorCode)> outcome = [completion, layer, held = Held(stored), storedAt,
                                                    refused](Core::ErrorCode error) {
        std::optional<std::string> failure;
        if (!StoredTheTakenRows(error, *refused, completion, failure))
            return;
        // The refused shapes stay in the layer, for a later save.
        completion.Post(
            [layer, held, storedAt, refused] {
                std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> written;
                for (std::size_t k = 0; k < held.size(); ++k)
                    if (storedAt[k] >= refused->first.size() || !refused->first[storedAt[k]])
                        written.push_back(held[k]);
                RemoveStillPresent(*ImplOf(layer), written);
            },
            failure);
    };
    ConnectionBaseOf(connection)
        .QueueSpatialTransactionAsync(nullptr, table.GetInterface().GetRaw(), nullptr,
                                      HolderVariant<OutcomeHolder>(std::move(outcome)), &OutcomeDelivered,
                                      std::move(action));
}

void PostDeleteGeometry(const Connection& connection, const DatabaseObject& table, const ShapeLayer& layer,
                        const std::vector<ShapeObject>& shapes, Finished finished) {
    ShapeLayerImpl& owner = *ImplOf(layer);
    std::vector<ShapeObjectImpl*> doomed;
    for (const ShapeObject& shape : shapes) {
        // Checked for each shape before anything is queued, so one foreign shape makes the whole
        // call fail with no row deleted.
        if (shape.GetShapeLayer() != static_cast<ZR::Interfaces::IShapeLayer*>(&owner))
            throw std::runtime_error(
                "All objects must belong to the layer in order to be propertly deleted from database!");
        auto* impl = ZR::Spatial::Shape::AsMemoryShape(shape.operator->());
        if (impl == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<ShapeObjectImpl>());
        doomed.push_back(impl);
    }
    Completion completion{Platform::Threading::CreateThreadDispatcher(), std::move(finished)};
    if (doomed.empty()) {
        completion.Skip();
        return;
    }
    // The rows are sent as copies, and the outcome holds their layer by its capture until the
    // delete is over.
    Core::Ptr<ShapeLayerImpl> copies = DetachedCopies(owner, doomed);
    const ::Data::ObjectList rows = ShapeList(*copies);
    std::function<void(Core::ErrorCode)> outcome = [completion, layer, held = Held(doomed),
                                                    copies](Core::ErrorCode error) {
        // No refused rows are told apart here: an error leaves the shapes in the layer, and only a
        // delete without one removes them.
        if (!error.IsEmpty()) {
            LogOutcome("Failed to delete geometry from the database", error);
            completion.Fail(error.IsEmpty() ? std::string() : std::string(error.GetMessage()));
            return;
        }
        completion.Post([layer, held] { RemoveStillPresent(*ImplOf(layer), held); });
    };
    connection.QueueDeleteSpatialRowsAsyncAbi(table, rows.GetInterface().GetRaw(),
                                              HolderVariant<OutcomeHolder>(std::move(outcome)), &OutcomeDelivered);
}

std::string EscapeLikePattern(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size() + 4);
    for (char c : text) {
        // The backslash is escaped too, or one already in the text would take effect on the next
        // character. The text 50%_a becomes 50\%\_a.
        if (c == '\\' || c == '%' || c == '_')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

Filter MakePrefixFilter(const std::string& field, const std::string& prefix) {
    if (field.empty())
        return Filter();
    // The wildcard is added after escaping, so it is the only one that works as such: the prefix
    // a_1 gives a\_1%, which matches a_12 but not ab12. An empty prefix gives %, which matches any
    // text.
    return Filter(Core::Ptr<ZR::Interfaces::IFilter>(
        Core::MakeObject<ZR::Data::impl::FilterImpl>(field, OperatorLike,
                                                     ::Data::Variant::FromString(EscapeLikePattern(prefix) + "%"))
            .GetRaw()));
}

} // namespace ZR::Database::Helpers
