/*
 * Keeps the clearance polygons of one span in a memory layer that is shown on the map and matched
 * with a database table. DatabaseInitialize joins the layer to the drawing, the shape view and the
 * change handlers; after that ReloadSpanClearances runs the cycle of asking about edits, emptying
 * the layer and downloading rows. Saving, deleting and discarding queue work on the
 * synchronization object, and RunQueued then runs it on the same connection and reports failures.
 * The selected powerline, first selected span, year and centre name are both the download filter
 * and the keys written to new shapes, so the two uses must stay in step.
 */
#include <Arb/Components/PostPlanningComponent.h>

#include <Core/ObjectLock.h>
#include <Core/StringFunctions.h>
#include <Data/Variant.h>
#include <Outside/User/User.h>
#include <Tarsel/Keys.h>
#include <Tarsel/Modules/DataSources/DataSource.h>
#include <Tarsel/Modules/ProcessingCommands.h>
#include <Tarsel/Modules/ShapeUuids.h>
#include <Tarsel/Modules/Vegetation/Vegetation.h>
#include <ZR/Api/Data/Filter.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <optional>
#include <utility>

namespace Arb::Components::impl {

namespace {

constexpr const char* Function = "Arb::Components::impl::PostPlanningComponentImpl";
constexpr const char* Source = "Components/PostPlanningComponent";

// A polygon with a height at every vertex.
constexpr std::int32_t PolygonZ = 4099;

// The columns of a span's clearance rows.
constexpr const char* PowerlineIdColumn = "PowerlineId";
// Span id and year are narrowed to 32 bits both when written to a shape and when used in the
// filter; the powerline id is passed as IntegerAttribute returns it.
constexpr const char* SpanIdColumn = "SpanId";
constexpr const char* YearColumn = "Year";
constexpr const char* LedraColumn = "Ledra";
// Read as a boolean: while it is empty or false, a change of the name attribute leaves the shape's
// style alone.
constexpr const char* UseColumn = "Use";
// The key by which a discarded shape's stored row is read again; an empty value counts as never
// stored.
constexpr const char* UuidColumn = "Uuid";

// Pairs a text of the layer's name attribute with its colour. The "Unused" entry is also fetched
// by that literal when the use attribute turns false.
struct ActivityColour {
    const char* Name;
    ZR::Structures::_COLOR Colour;
};

// The names become the keys of ActivityStyles and are looked up with the attribute's text, so they
// must be spelled exactly as the data has them. A new row here is enough to give another activity
// its colour.
const ActivityColour ActivityColours[] = {
    {"Odstranjevanje", {0.77f, 0.12f, 0.01f, 1.0f}},
    {"Prirezovanje", {0.9f, 0.8f, 0.0f, 1.0f}},
    {"Unused", {0.0f, 0.0f, 0.0f, 1.0f}},
};

// Point, breakpoint, outline and fill take the colour's red, green and blue; each keeps its alpha.
void SetColour(ZR::Structures::_STYLE& style, const ZR::Structures::_COLOR& colour) {
    // Relies on these four symbols having the indices 0 to 3. Alpha is not copied: a call with
    // {0.5, 0.5, 0.5, 0.5} sets mid-grey, and the last 0.5 has no effect.
    for (int i = 0; i < 4; ++i) {
        style.Symbols[i].Color.r = colour.r;
        style.Symbols[i].Color.g = colour.g;
        style.Symbols[i].Color.b = colour.b;
    }
}

ZR::Spatial::Shape::ShapeObject Wrapped(MapUIComponentBaseImpl::ShapeObject* shape) {
    return ZR::Spatial::Shape::ShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(shape));
}

std::string TextOf(const ::Data::Variant& value) {
    return ::Data::Structures::IsNullOrEmpty(value) ? std::string() : value.ToString();
}

// The value of the shape's attribute; empty for a missing attribute.
::Data::Variant ValueOf(MapUIComponentBaseImpl::ShapeObject& shape, const char* name) {
    return Wrapped(&shape).GetAttributeValue(name, ::Data::Variant());
}

// No value yet: null, the empty text or a number's default 0.
bool IsUnset(const ::Data::Variant& value) {
    // The order matters: null is settled first, then text, so the number conversion below sees
    // neither. A numeric 0 is unset, while the text "0" is set because it is not empty.
    if (::Data::Structures::IsNullOrEmpty(value))
        return true;
    if (value.GetType() == ::Data::Structures::ValueType::String)
        return value.ToString().empty();
    try {
        return value.ToDouble() == 0.0;
    } catch (const std::exception&) {
        // A value that cannot be read as a number is still a value, so it must not be overwritten.
        return false;
    }
}

// A shape without a row yet.
bool IsNew(MapUIComponentBaseImpl::ShapeObject& shape) {
    // A null identifier or 0 means new. An identifier that does not convert to an integer counts
    // as stored, which keeps FillSpanKeys away from that shape.
    const ::Data::Variant id = shape.GetIdentifierValue();
    if (::Data::Structures::IsNullOrEmpty(id))
        return true;
    try {
        return id.ToInt64() == 0;
    } catch (const std::exception&) {
        return false;
    }
}

ZR::Api::Data::Filter EqualsFilter(const char* field, const ::Data::Variant& value) {
    // Parsed on the first call and reused by later ones.
    static const std::int32_t equals = ZR::Data::impl::FilterImpl::ParseOperator("=");
    return ZR::Api::Data::Filter(Core::Ptr<ZR::Interfaces::IFilter>(
        Core::MakeObject<ZR::Data::impl::FilterImpl>(field, equals, value).GetRaw()));
}

} // namespace

// ---- set-up

void PostPlanningComponentImpl::DatabaseInitialize() {
    // The layer pointer is assigned further down, so without a database it is not set here.
    // AskSaveSpanClearances and ReloadSpanClearances therefore test it before use.
    if (!SpanClearanceDatabase.HasDatabase())
        return;
    Core::Ptr<ZR::Interfaces::IDataSourceMetadata> metadata =
        Tarsel::Modules::DataSources::Internal::GetInternalDataSourceMetadata(
            GetModuleInstance().GetPtr().GetRaw(), Tarsel::Modules::DataSources::InternalLayerType::Clearances);
    // Checked before the database is initialised, so missing metadata stops the set-up before the
    // layer, drawing or handlers are touched.
    if (metadata.IsEmpty())
        throw std::runtime_error("Metadata does not exists for layer Clearances");
    SpanClearanceDatabase.Initialize();
    SpanClearanceLayer = SpanClearanceDatabase.GetLayer();
    // Shape type, schema and base style are set before the layer joins the drawing and the shape
    // view.
    static_cast<void>(SpanClearanceLayer->ChangeShapeTypeTo(PolygonZ));
    if (::Data::Interfaces::ISchema* schema = metadata->GetSchema())
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return SpanClearanceLayer->SetAttributeSchema(schema, error); });
    if (ZR::Structures::_STYLE* style = SpanClearanceLayer->GetStyleRecord())
        SetColour(*style, {0.5f, 0.5f, 0.5f, 0.5f});

    const Core::Ptr<ShapeDrawing> drawing = GetShapeDrawing();
    // The renderers build the layer's drawing objects when it joins, in the program's system.
    if (drawing->GetTargetCrs().IsEmpty())
        drawing->SetTargetCrs(GetModuleInstance()->GetCrs());
    // Layers from before are taken out first, so the clearance layer is the one that gets drawn
    // and selected for editing.
    drawing->RemoveAllShapeLayers();
    drawing->AddShapeLayer(ShapeDrawing::LayerPtr(SpanClearanceLayer));
    drawing->SelectLayer(ShapeDrawing::LayerPtr(SpanClearanceLayer));
    RiskShapeView.AddLayer(SpanClearanceLayer.GetRaw(), true);
    RiskShapeView.RefreshLayer(SpanClearanceLayer.GetRaw());
    // Must follow the base colour, because the activity styles are copies of the layer's style,
    // and precede the handlers, which look these styles up.
    InitializeActivityStyles();

    SpanClearanceDatabase.GetSynchronization()->SetCallback(
        [this](ZR::Database::impl::ShapeLayerSynchronizationObjectImpl::ShapeLayer layer) {
            OnSpanClearancesLoaded(layer);
        });
    // The handlers capture this component, so they must not outlive it. Their ids are kept in
    // m_layerHandlers to identify them later.
    const std::uint64_t changed = SpanClearanceLayer->NextHandlerId();
    SpanClearanceLayer->AttributeChangedHandlers.Add(changed, [this](ZR::Interfaces::IShapeObject* shape,
                                                                     const std::string& name,
                                                                     const ::Data::Variant& value,
                                                                     const ::Data::Variant&) {
        // A failure, such as a layer without the "Use" attribute, is logged here and does not
        // travel into the code that changed the attribute.
        try {
            // The handlers hand the interface; a shape's own style is on the shape model's class.
            ApplyActivityStyle(dynamic_cast<ShapeObject*>(shape), name, value);
        } catch (const std::exception& error) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, Function, Source, __LINE__, "%s", error.what());
        }
    });
    m_layerHandlers.push_back(changed);
    const std::uint64_t added = SpanClearanceLayer->NextHandlerId();
    SpanClearanceLayer->ShapeChangedHandlers.Add(added, [this](ZR::Interfaces::IShapeObject* object) {
        // The handlers hand the interface; the keys are written and the style refreshed on the shape model's
        // class.
        auto* shape = dynamic_cast<ShapeObject*>(object);
        // Null for an object of another class too, since the dynamic cast then fails.
        if (shape == nullptr)
            return;
        try {
            FillSpanKeys(shape);
            // A row read from the table arrives with the style of the layer it was read into.
            shape->RefreshStyle();
            // Replays the current name as if it had just changed, so that a row loaded from the
            // table also gets its activity colour. It comes after RefreshStyle, which would
            // otherwise act on the style set here.
            ApplyActivityStyle(shape, "Name", ValueOf(*shape, "Name"));
        } catch (const std::exception& error) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, Function, Source, __LINE__, "%s", error.what());
        }
    });
    m_layerHandlers.push_back(added);
}

void PostPlanningComponentImpl::InitializeActivityStyles() {
    // The map's layer loader reads the layer's style under its lock.
    const Core::ObjectLock<ShapeLayer> hold(SpanClearanceLayer.GetRaw());
    ZR::Structures::_STYLE* style = SpanClearanceLayer->GetStyleRecord();
    if (style == nullptr)
        throw std::runtime_error("Style not accessible!");
    // Switched on in the layer's own style before the loop, so the copies start with visible text.
    style->Symbols[ZR::Structures::_STYLE::Text].Show = true;
    ZR::Structures::_STYLE* owner = style->Symbols[ZR::Structures::_STYLE::Text].Owner;
    if (owner == nullptr)
        throw std::runtime_error("Style not accessible!");
    // The text shade is reached through the text symbol's owner, hence the separate null check
    // above.
    owner->Symbols[ZR::Structures::_STYLE::TextShade].Show = true;
    for (const ActivityColour& activity : ActivityColours) {
        ZR::Structures::_STYLE copy(*style);
        SetColour(copy, activity.Colour);
        // Shapes out of use keep their outline and fill colours but lose the label.
        if (std::string_view(activity.Name) == "Unused")
            copy.Symbols[ZR::Structures::_STYLE::Text].Show = false;
        ActivityStyles[activity.Name] = ZR::Spatial::Shape::CreateStyleObject(copy);
    }
}

Core::Ptr<ZR::Interfaces::IShapeStyle> PostPlanningComponentImpl::GetActivityStyle(const std::string& name) const {
    // An unknown name gives an empty pointer, which ApplyActivityStyle takes as "no colour of its
    // own".
    const auto found = ActivityStyles.find(name);
    return found == ActivityStyles.end() ? Core::Ptr<ZR::Interfaces::IShapeStyle>() : found->second;
}

void PostPlanningComponentImpl::ApplyActivityStyle(ShapeObject* shape, const std::string& name,
                                                   const ::Data::Variant& value) {
    if (shape == nullptr)
        return;
    // The layer names the attribute in lower case.
    const std::string attribute = Core::ToLower(name);
    // With "Use" true, the name "Prirezovanje" sets the style coloured {0.9, 0.8, 0.0}, and a name
    // outside the table refreshes the shape's style instead. With "Use" empty or false nothing
    // changes.
    if (attribute == "name") {
        // "Use" by name: a layer without it fails here and the shape keeps its style.
        const ::Data::Variant use = Wrapped(shape).GetAttribute(UseColumn).ToVariant();
        if (::Data::Structures::IsNullOrEmpty(use) || !use.ToBool())
            return;
        if (const Core::Ptr<ZR::Interfaces::IShapeStyle> style = GetActivityStyle(TextOf(value)))
            shape->SetStyle(style);
        else
            shape->RefreshStyle();
        return;
    }
    // The null test must come first, so that an empty value is not converted to a boolean and does
    // not count as false.
    if (attribute == "use" && !::Data::Structures::IsNullOrEmpty(value) && !value.ToBool())
        shape->SetStyle(GetActivityStyle("Unused"));
}

MapUIComponentBaseImpl::ShapeObject* PostPlanningComponentImpl::FirstSelectedSpan() const {
    // With several spans selected the first one stands for the selection. Null means no span layer
    // or no selection, and callers must test for it.
    if (!SelectedPowerlineSpans)
        return nullptr;
    const std::vector<ShapeObject*> selected = SelectedPowerlineSpans->GetSelectedShapeObjects();
    return selected.empty() ? nullptr : selected.front();
}

void PostPlanningComponentImpl::FillSpanKeys(ShapeObject* shape) {
    // Does nothing unless a span and a powerline are chosen and the shape is new. Stored rows keep
    // their keys even if another span is selected by now.
    ShapeObject* span = FirstSelectedSpan();
    if (shape == nullptr || span == nullptr || !SelectedPowerline || !IsNew(*shape))
        return;
    ShapeLayer* layer = shape->GetLayer();
    if (layer == nullptr)
        return;
    // Must hold the same columns, values and integer widths as the filter in
    // DownloadSpanClearances; otherwise a saved polygon would not match the filter when its span
    // is loaded again.
    const std::pair<const char*, ::Data::Variant> keys[] = {
        {PowerlineIdColumn, ::Data::Variant(IntegerAttribute(*SelectedPowerline, Tarsel::Keys::Id()))},
        {SpanIdColumn, ::Data::Variant(static_cast<std::int32_t>(IntegerAttribute(*span, Tarsel::Keys::Id())))},
        {YearColumn, ::Data::Variant(static_cast<std::int32_t>(Year))},
        {LedraColumn, ::Data::Variant::FromString(SelectedCenterName())},
    };
    for (const auto& [column, value] : keys) {
        // Columns the layer lacks are skipped, and so are values already present: a year of 0 is
        // replaced by the current one, a year of 2020 stays.
        auto* header = layer->GetHeaderObject(column);
        if (header == nullptr || !IsUnset(ValueOf(*shape, column)))
            continue;
        static_cast<void>(shape->SetAttributeValue(header, value, false));
        // SaveSpanClearances picks its shapes by this flag.
        shape->SetModified(true);
    }
}

// ---- the shape view

void PostPlanningComponentImpl::OnSpanClearancesLoaded(
    const ZR::Database::impl::ShapeLayerSynchronizationObjectImpl::ShapeLayer&) {
    // Emptied and filled again so that the view lists the rows just loaded.
    RiskShapeView.Clear();
    RiskShapeView.ShowSelection({SpanClearanceLayer.GetRaw()});
    GetShapeDrawing()->UpdateAllLayers();
}

void PostPlanningComponentImpl::ShowEditedLayer() {
    const ShapeDrawing::LayerPtr edited = GetShapeDrawing()->GetSelectedLayer();
    // The shape view lists the shape model's layers only.
    if (auto* layer = ZR::Spatial::Shape::AsMemoryLayer(edited.GetRaw()))
        RiskShapeView.ShowSelection({layer});
}

// ---- the database cycle

bool PostPlanningComponentImpl::AskSaveSpanClearances() {
    // Without the database there is no layer, and nothing to save.
    if (!SpanClearanceLayer || SpanClearanceLayer->GetShapeObjectCount() == 0)
        return true;
    const std::int32_t count = SpanClearanceLayer->GetShapeObjectCount();
    // The first modified shape triggers one question for the whole layer. All answers return, so
    // the user is not asked again for further shapes.
    for (std::int32_t i = 0; i < count; ++i) {
        ShapeObject* shape = SpanClearanceLayer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        if (shape == nullptr || !shape->IsModified())
            continue;
        // The result tells the caller whether it may go on: false after Cancel or a failed save,
        // true once the edits are saved or dropped.
        switch (ShowEditorMessageBox(GetParentControl().GetHandle(),
                                     "Ali želite shranit spremembe?\nDA - Shrani\nNE - Zavrzi\nPrekliči - Prekliči "
                                     "spremembo",
                                     "Shranjevanje", MB_ICONQUESTION | MB_YESNOCANCEL)) {
        case IDCANCEL: return false;
        case IDYES:
            // A failed write keeps the edits, and what is loaded stays.
            if (!SaveSpanClearances())
                return false;
            DropSpanClearances();
            return true;
        // "No", and any result other than Yes or Cancel, throws the edits away.
        default: DropSpanClearances(); return true;
        }
    }
    return true;
}

// Needs a layer that is set; both callers test that first.
void PostPlanningComponentImpl::DropSpanClearances() {
    // Nothing may keep a removed shape: the drawing's selection and the shape view go first.
    GetShapeDrawing()->ClearSelection(true);
    RiskShapeView.Clear();
    SpanClearanceLayer->RemoveAllShapeObjects();
    RiskShapeView.ShowSelection({SpanClearanceLayer.GetRaw()});
    GetShapeDrawing()->UpdateAllLayers();
}

bool PostPlanningComponentImpl::RunQueued(const EditorDatabaseCycle::Connection& connection) {
    // Runs what was queued on this connection; an empty list means success. On failure the user
    // sees one text and the log receives another built from the same list, so callers need not
    // report again.
    const std::vector<std::string> failures = SpanClearanceDatabase.Run(connection);
    if (failures.empty())
        return true;
    const std::string text = DatabaseWriteErrorText(failures);
    Platform::Logger::Log(Platform::Logger::LevelError, Function, Source, __LINE__,
                          DatabaseWriteFailureLog(failures).c_str());
    ShowEditorMessageBox(GetParentControl().GetHandle(), text, "Napaka", MB_OK | MB_ICONERROR);
    return false;
}

std::vector<MapUIComponentBaseImpl::Box2> PostPlanningComponentImpl::BoxesOf(const std::vector<ShapeObject*>& shapes) {
    // Plain copies of the x and y extents, heights left out. They stay valid after the shapes are
    // removed, which is why callers collect them before writing.
    std::vector<Box2> boxes;
    for (const ShapeObject* shape : shapes)
        boxes.push_back({{shape->Box.min.x, shape->Box.min.y}, {shape->Box.max.x, shape->Box.max.y}});
    return boxes;
}

void PostPlanningComponentImpl::SubmitProcessing(const std::vector<Box2>& boxes) {
    // Nothing written, nothing to process: a run without cells would process the whole country.
    if (boxes.empty())
        return;
    RunRemoteCommands(Tarsel::Modules::BuildProcessingCommands(Tarsel::Modules::Vegetation::GetGridCellsForBoxes(boxes),
                                                               std::nullopt, false));
}

bool PostPlanningComponentImpl::SaveSpanClearances() {
    // Nothing to write counts as success, so a caller waiting for the save can go on.
    if (!HasDatabase() || SpanClearanceDatabase.GetSynchronization().IsEmpty())
        return true;
    const auto& sync = SpanClearanceDatabase.GetSynchronization();
    const EditorDatabaseCycle::Connection connection = SpanClearanceDatabase.OpenConnection();
    std::vector<ZR::Spatial::Shape::ShapeObject> selected;
    for (ShapeObject* shape : SpanClearanceLayer->GetSelectedShapeObjects())
        selected.push_back(Wrapped(shape));
    // The selection is remembered by uuid, not by pointer, because the download brings the rows
    // back as other shape objects.
    const std::vector<std::string> uuids = Tarsel::Modules::CollectShapeUuids(selected);
    std::vector<ShapeObject*> modified;
    for (std::int32_t i = 0; i < SpanClearanceLayer->GetShapeObjectCount(); ++i)
        if (ShapeObject* shape = SpanClearanceLayer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
            shape != nullptr && shape->IsModified()) {
            // A polygon drawn before its span was chosen still belongs to the span in view.
            FillSpanKeys(shape);
            modified.push_back(shape);
        }
    // The written shapes are replaced when their rows come back: their extents are taken first.
    const std::vector<Box2> boxes = BoxesOf(modified);
    // These references keep the shapes alive during the run, so that AnyTaken can compare them
    // with the layer afterwards.
    const std::vector<Core::Ptr<ShapeObject>> held = SpanClearanceDatabase.HoldShapes();
    sync->PostInsert(connection);
    // Only what changed: rows loaded and left alone keep what others wrote since.
    sync->UploadModified(connection);
    // The inserts and updates above are only queued; they are carried out here.
    if (!RunQueued(connection)) {
        // A write that succeeded before the failure took its shapes out of the layer: they
        // come back as stored, while the refused ones stay in the layer as they were.
        if (SpanClearanceDatabase.AnyTaken(held)) {
            DownloadSpanClearances();
            GetShapeDrawing()->UpdateAllLayers();
        }
        // Leaves before processing is submitted and before the selection is cleared;
        // AskSaveSpanClearances then keeps what is loaded.
        return false;
    }
    // Submitted after the write has succeeded, so the processing works on stored data.
    SubmitProcessing(boxes);
    // The drawing and the layer each hold a selection, and both are cleared before the shapes
    // behind them are replaced.
    GetShapeDrawing()->ClearSelection(true);
    SpanClearanceLayer->DeselectAllShapeObjects();
    DownloadSpanClearances();
    ReselectByUuid(uuids);
    GetShapeDrawing()->UpdateAllLayers();
    const ShapeDrawing::LayerPtr edited = GetShapeDrawing()->GetSelectedLayer();
    // The shape view lists the shape model's layers only.
    if (auto* layer = ZR::Spatial::Shape::AsMemoryLayer(edited.GetRaw()))
        RiskShapeView.RefreshLayer(layer);
    return true;
}

void PostPlanningComponentImpl::ReselectByUuid(const std::vector<std::string>& uuids) {
    if (!SpanClearanceLayer)
        return;
    const ZR::Spatial::Shape::ShapeLayer wrapped(Core::Ptr<ZR::Interfaces::IShapeLayer>(SpanClearanceLayer.GetRaw()));
    for (const std::string& uuid : uuids) {
        const ZR::Spatial::Shape::ShapeObject found = Tarsel::Modules::FindShapeByUuid(wrapped, uuid);
        // A uuid that is not in the layer is passed over, and the remaining ones are still
        // selected.
        if (found.IsEmpty())
            continue;
        if (!SpanClearanceLayer->IsShapeObjectSelected(found.operator->()))
            static_cast<void>(SpanClearanceLayer->SelectShapeObject(found.operator->(), false, nullptr));
    }
}

void PostPlanningComponentImpl::ConfirmDeleteSelected() {
    if (!HasDatabase())
        return;
    if (ShowEditorMessageBox(GetParentControl().GetHandle(), "Želite izbrisati izbrane elemente?", "Pozor!",
                             MB_OKCANCEL) == IDOK)
        DeleteSelectedSpanClearances();
}

void PostPlanningComponentImpl::DeleteSelectedSpanClearances() {
    if (!HasDatabase() || SpanClearanceDatabase.GetSynchronization().IsEmpty())
        return;
    const auto& sync = SpanClearanceDatabase.GetSynchronization();
    // Taken before the delete, while the selected shapes and their extents are still there.
    const std::vector<Box2> boxes = BoxesOf(SpanClearanceLayer->GetSelectedShapeObjects());
    const EditorDatabaseCycle::Connection connection = SpanClearanceDatabase.OpenConnection();
    sync->PostDelete(connection);
    // Pending edits are queued along with the delete and go through the same run.
    sync->UploadModified(connection);
    // After a failure no processing is submitted and no rows are downloaded; the user has already
    // seen the message.
    if (!RunQueued(connection))
        return;
    SubmitProcessing(boxes);
    DownloadSpanClearances();
}

void PostPlanningComponentImpl::DiscardSpanClearanceChanges() {
    if (!HasDatabase() || SpanClearanceDatabase.GetSynchronization().IsEmpty())
        return;
    const auto& sync = SpanClearanceDatabase.GetSynchronization();
    const EditorDatabaseCycle::Connection connection = SpanClearanceDatabase.OpenConnection();
    // Collected first and removed in a second loop, because removing while counting through the
    // indices would skip shapes. The counted pointers keep each shape alive while its uuid is read
    // and it leaves the layer.
    std::vector<Core::Ptr<ShapeObject>> modified;
    const auto count = static_cast<std::uint64_t>(SpanClearanceLayer->GetShapeObjectCount());
    for (std::uint64_t i = 0; i < count; ++i)
        if (ShapeObject* shape = SpanClearanceLayer->GetShapeObjectAt(i); shape != nullptr && shape->IsModified())
            modified.emplace_back(shape);
    SpanClearanceLayer->DeselectAllShapeObjects();
    for (const Core::Ptr<ShapeObject>& shape : modified) {
        // The stored row by its exact key, bound as a value; a shape never stored has none.
        const std::string uuid = TextOf(ValueOf(*shape, UuidColumn));
        // A stored shape is removed and its row queued to be read again, which brings back the
        // saved state. A shape drawn but never saved has no uuid and is simply removed.
        if (!uuid.empty())
            sync->PostSelect(connection, EqualsFilter(UuidColumn, ::Data::Variant::FromString(uuid)));
        static_cast<void>(SpanClearanceLayer->RemoveShapeObject(shape.GetRaw()));
    }
    // The result is dropped on purpose: RunQueued has told the user of a failure, and the
    // selection and drawing must be brought up to date either way.
    static_cast<void>(RunQueued(connection));
    GetShapeDrawing()->ClearSelection(true);
    GetShapeDrawing()->UpdateAllLayers();
    ShowEditedLayer();
}

void PostPlanningComponentImpl::DownloadSpanClearances() {
    ShapeObject* span = FirstSelectedSpan();
    // Without a span, a powerline or a database the filter cannot be built, and the layer is left
    // as it is.
    if (span == nullptr || !SelectedPowerline || !HasDatabase())
        return;
    // Every condition an exact comparison with a bound value: "%" and "_" in a centre's name
    // match themselves.
    ZR::Api::Data::Filter filter =
        EqualsFilter(PowerlineIdColumn, ::Data::Variant(IntegerAttribute(*SelectedPowerline, Tarsel::Keys::Id())));
    // Joined to the first condition with AND. For powerline 12, span 34, year 2024 and centre
    // "A_B" a row must have PowerlineId = 12, SpanId = 34, Year = 2024 and Ledra = "A_B".
    const ZR::Api::Data::Filter conditions[] = {
        EqualsFilter(SpanIdColumn,
                     ::Data::Variant(static_cast<std::int32_t>(IntegerAttribute(*span, Tarsel::Keys::Id())))),
        EqualsFilter(YearColumn, ::Data::Variant(static_cast<std::int32_t>(Year))),
        EqualsFilter(LedraColumn, ::Data::Variant::FromString(SelectedCenterName())),
    };
    for (const ZR::Api::Data::Filter& condition : conditions)
        Core::CallChecked([&](Core::IErrorCode** error) {
            return filter.GetInterface()->AddAndFilter(condition.GetInterface().GetRaw(), error);
        });
    SpanClearanceDatabase.GetSynchronization()->Update(Box2::Empty(), filter);
}

void PostPlanningComponentImpl::ReloadSpanClearances() {
    // After Cancel or a failed save the loaded rows and their edits stay.
    if (!AskSaveSpanClearances())
        return;
    if (!SpanClearanceLayer)
        return;
    GetShapeDrawing()->SelectLayer(ShapeDrawing::LayerPtr(SpanClearanceLayer));
    DiscardSpanClearanceChanges();
    // The layer holds one span's rows: those of the span before go (nothing of them is unsaved).
    DropSpanClearances();
    // With no span selected the layer stays empty after the drop.
    if (FirstSelectedSpan() != nullptr)
        DownloadSpanClearances();
}

} // namespace Arb::Components::impl
