/*
 * Runs the cycle of an editor over one database table: download rows into a layer, let the user
 * change them, then save, delete or discard. The first download prepares the layer through
 * DatabaseInitialize; until the synchronization exists, the writing commands return at once. Each
 * of them opens a connection, posts its work, executes it with m_cycle.Run and reports the
 * failures that come back. Afterwards the selection, the shape view and the drawing are brought
 * back in step with the layer. Derived editors join in through hooks such as StyleEditedLayer,
 * BindEditorCommands and OnDeletingShape.
 */
#include <Arb/Components/Editors/DatabaseEditorComponent.h>

#include <Data/Exports.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Outside/User/User.h>
#include <Tarsel/Modules/ShapeUuids.h>
#include <Tarsel/Modules/Vegetation/Vegetation.h>
#include <ZR/Api/Data/Filter.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>

#include <stdexcept>
#include <utility>

namespace Arb::Components::impl {

namespace {

// A polygon with a height at every vertex.
constexpr std::int32_t PolygonZ = 4099;

ZR::Spatial::Shape::ShapeObject Wrapped(MapUIComponentBaseImpl::ShapeObject* shape) {
    return ZR::Spatial::Shape::ShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(shape));
}

// The shape's attribute value as text; empty for a missing attribute or no value.
std::string AttributeText(MapUIComponentBaseImpl::ShapeObject& shape, const std::string& name) {
    const ZR::Spatial::Shape::ShapeObject wrapped = Wrapped(&shape);
    const ZR::Api::Spatial::Shape::ShapeHeader header = wrapped.GetHeader();
    if (header.IsEmpty() || !header->ContainsAttribute(name.c_str()))
        return {};
    const ::Data::Variant value = wrapped.GetAttribute(name).ToVariant();
    return ::Data::Structures::IsNullOrEmpty(value) ? std::string() : value.ToString();
}

// The processing cells the shapes' boxes touch; none for no shapes (the grid's own function
// gives every cell of the country for no boxes).
Tarsel::Modules::CellSet CellsOf(const std::vector<MapUIComponentBaseImpl::ShapeObject*>& shapes) {
    std::vector<MapUIComponentBaseImpl::Box2> boxes;
    for (const MapUIComponentBaseImpl::ShapeObject* shape : shapes) {
        const auto& box = shape->Box;
        // Just x and y are taken over; heights play no part in choosing the cells.
        boxes.push_back({{box.min.x, box.min.y}, {box.max.x, box.max.y}});
    }
    return boxes.empty() ? Tarsel::Modules::CellSet() : Tarsel::Modules::Vegetation::GetGridCellsForBoxes(boxes);
}

// A new row's key: the shapes not yet stored (identifier 0) that have none get a new UUID, so
// that the save selects them again once stored and "Zavrzi spremembe" finds their row.
void GiveNewShapesTheirUuid(MapUIComponentBaseImpl::ShapeLayer& layer) {
    // Without an identifier name the id below stays empty, so a shape lacking a UUID counts as
    // new.
    const std::string identifier = layer.GetIdentifierName() != nullptr ? layer.GetIdentifierName() : "";
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        MapUIComponentBaseImpl::ShapeObject* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        if (shape == nullptr)
            continue;
        const std::string id = identifier.empty() ? std::string() : AttributeText(*shape, identifier);
        const ZR::Spatial::Shape::ShapeObject wrapped = Wrapped(shape);
        const ZR::Api::Spatial::Shape::ShapeHeader header = wrapped.GetHeader();
        // A shape with identifier "17" is stored and skipped; "0" or an empty one is new. A UUID
        // already present is kept, so saving again after a failed attempt uses the same key.
        if ((!id.empty() && id != "0") || header.IsEmpty() || !header->ContainsAttribute("Uuid") ||
            !AttributeText(*shape, "Uuid").empty())
            continue;
        ::Data::Structures::_UUID drawn{};
        // Throwing here ends the save before any write is posted.
        if (!Data_NewUuid(&drawn))
            throw std::runtime_error("No new identifier could be drawn");
        const ::Data::Variant value = ::Data::Variant::FromString(::Data::Uuid(drawn).ToString());
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return wrapped->SetAttributeValueByNameOrAlias("Uuid", &value, error); });
    }
}

} // namespace

DatabaseEditorComponentImpl::DatabaseEditorComponentImpl(const ComponentArguments& arguments, int tabGroup,
                                                         TableGetter table)
    : MapUIComponentBaseImpl(arguments), m_shapeView("sl"), m_cycle(arguments.moduleInstance, table),
      m_tabGroup(tabGroup) {
    m_shapeView.Create(L"ShapeView");
    // Clears every style bit, WS_VISIBLE included, so the window can become a plain child before
    // it gets its parent. It stays hidden until OnInitializeLayout shows it.
    m_shapeView->RemoveStyle(0xFFFFFFFF);
    m_shapeView->AddStyle(WS_CHILD);
    if (const UI::Control parent = GetParentControl())
        m_shapeView->SetParent(parent.Get());
}

DatabaseEditorComponentImpl::~DatabaseEditorComponentImpl() {
    RemoveLayerHandlers();
    // The view was given a raw pointer to the handler, so it is detached before the reference that
    // keeps the handler alive is released.
    m_shapeView.SetHandler(nullptr);
    m_handler.Reset();
}

// Clearing the list makes a repeated call harmless: a derived destructor calls this first, then
// the base destructor does, and PrepareDatabase uses it before each attempt.
void DatabaseEditorComponentImpl::RemoveLayerHandlers() {
    if (const Core::Ptr<ShapeLayer>& layer = m_cycle.GetLayer())
        for (const std::uint64_t id : m_layerHandlers)
            layer->RemoveHandler(id);
    m_layerHandlers.clear();
}

// Returns the metadata once the layer is ready, or an empty pointer without a database. Callers
// test for empty before they touch the layer.
Core::Ptr<ZR::Interfaces::IDataSourceMetadata>
DatabaseEditorComponentImpl::InitializeSynchronization(Tarsel::Modules::DataSources::InternalLayerType kind) {
    if (!m_cycle.HasDatabase())
        return {};
    Core::Ptr<ZR::Interfaces::IDataSourceMetadata> metadata =
        Tarsel::Modules::DataSources::Internal::GetInternalDataSourceMetadata(GetModuleInstance().GetPtr().GetRaw(),
                                                                              kind);
    // Checked before the cycle is initialised, so a missing description leaves no half-built layer
    // behind.
    if (metadata.IsEmpty())
        throw std::runtime_error("Metadata does not exists for layer " +
                                 std::string(Tarsel::Modules::DataSources::ToString(kind)));
    m_cycle.Initialize();
    const Core::Ptr<ShapeLayer>& layer = m_cycle.GetLayer();
    static_cast<void>(layer->ChangeShapeTypeTo(PolygonZ));
    if (::Data::Interfaces::ISchema* schema = metadata->GetSchema())
        Core::CallChecked([&](Core::IErrorCode** error) { return layer->SetAttributeSchema(schema, error); });
    if (::Data::Interfaces::IJsonDocument* style = metadata->GetGeometryStyle())
        Core::CallChecked([&](Core::IErrorCode** error) { return layer->ApplyStyleDocument(style, error); });
    // The derived editor styles the layer after the metadata's style document, so its choice has
    // the last word.
    StyleEditedLayer(*layer);
    const Core::Ptr<ShapeDrawing> drawing = GetShapeDrawing();
    // The renderers build the layer's drawing objects when it joins: in the program's system,
    // which the main window gives the drawings only after the components are made.
    if (drawing->GetTargetCrs().IsEmpty())
        drawing->SetTargetCrs(GetModuleInstance()->GetCrs());
    // Emptying the drawing first means that a repeated initialisation does not show the edited
    // layer twice.
    drawing->RemoveAllShapeLayers();
    drawing->AddShapeLayer(ShapeDrawing::LayerPtr(layer));
    // ShowSelectionInShapeView works on the drawing's selected layer, so the edited layer has to
    // be that one.
    drawing->SelectLayer(ShapeDrawing::LayerPtr(layer));
    m_shapeView.AddLayer(layer.GetRaw(), true);
    m_shapeView.RefreshLayer(layer.GetRaw());
    return metadata;
}

// The four shared commands are bound first, then BindEditorCommands adds those of the derived
// editor.
void DatabaseEditorComponentImpl::OnSetRibbonExecuteEvents(UI::RibbonFramework ribbon) {
    ribbon->SetOnCommandExecute(EditorCommands::Delete, Guard([this] { ConfirmAndDeleteSelected(); }));
    ribbon->SetOnCommandExecute(EditorCommands::DatabaseInsert, Guard([this] { SaveToDatabase(); }));
    ribbon->SetOnCommandExecute(EditorCommands::DatabaseDownload, Guard([this] { DownloadFromDatabase(); }));
    ribbon->SetOnCommandExecute(EditorCommands::DatabaseDiscard, Guard([this] { DiscardChanges(); }));
    BindEditorCommands(ribbon);
}

void DatabaseEditorComponentImpl::OnInitializeShortcuts(CommandShortcuts* shortcuts) {
    shortcuts->AddShortcut(DeleteKey, {}, "Odstrani objekte", "", Guard([this] { ConfirmAndDeleteSelected(); }));
}

void DatabaseEditorComponentImpl::OnInitializeControls() {
    m_handler = Core::MakeObject<ShapeViewHandler>(this);
    m_shapeView.SetHandler(m_handler.GetRaw());
}

void DatabaseEditorComponentImpl::OnInitializeLayout(UI::StackLayout layout) {
    layout->AddWindowSized(m_shapeView.GetHandle(), 1, ShapeViewWidth);
    layout->AddWindow(GetCanvasControl()->GetHandle());
    // The constructor stripped the visible style, so the window has to be shown explicitly once it
    // has its place beside the canvas.
    ShowWindow(m_shapeView.GetHandle(), SW_SHOW);
    layout->Update();
}

void DatabaseEditorComponentImpl::OnActivate() { GetRibbonFramework()->InvalidateProperties(m_tabGroup); }

void DatabaseEditorComponentImpl::OnDeactivate() { GetRibbonFramework()->InvalidateProperties(m_tabGroup); }

MapUIComponentBaseImpl::Box2 DatabaseEditorComponentImpl::GetViewExtent() const {
    Box2 box = Box2::Empty();
    // Without a georeferencer the box stays empty. After a failed call it is emptied again, so
    // that nothing half-written is used as an extent.
    if (const Core::Ptr<Georeferencer> georeferencer = GetGeoreferencer())
        if (!georeferencer->GetViewExtent(box))
            box = Box2::Empty();
    return box;
}

void DatabaseEditorComponentImpl::ReloadView() { m_cycle.Reload(GetViewExtent()); }

// The pointers are borrowed from the layer. Code that removes shapes or reloads must finish with
// them first, or hold references as DiscardChanges does.
std::vector<MapUIComponentBaseImpl::ShapeObject*> DatabaseEditorComponentImpl::SelectedShapes() const {
    const Core::Ptr<ShapeLayer>& layer = m_cycle.GetLayer();
    return layer.IsEmpty() ? std::vector<ShapeObject*>{} : layer->GetSelectedShapeObjects();
}

std::vector<Tarsel::CommandItem>
DatabaseEditorComponentImpl::BuildProcessingCommands(const Tarsel::Modules::CellSet& cells) const {
    return Tarsel::Modules::BuildProcessingCommands(cells, std::nullopt, false);
}

void DatabaseEditorComponentImpl::SubmitProcessing(const Tarsel::Modules::CellSet& cells) {
    // Nothing written, nothing to process: a run without cells would process the whole country.
    if (cells.empty())
        return;
    // An editor without server processing builds no commands.
    const std::vector<Tarsel::CommandItem> commands = BuildProcessingCommands(cells);
    if (!commands.empty())
        RunRemoteCommands(commands);
}

// Returns true when there was something to report, so that a caller can stop. The log and the
// message box get separately built texts from the same failures.
bool DatabaseEditorComponentImpl::ReportFailures(const std::vector<std::string>& failures) {
    if (failures.empty())
        return false;
    const std::string text = DatabaseWriteErrorText(failures);
    Platform::Logger::Log(Platform::Logger::LevelError, "Arb::Components::impl::DatabaseEditorComponentImpl",
                          "Components/Editors", __LINE__, DatabaseWriteFailureLog(failures).c_str());
    ShowEditorMessageBox(GetParentControl().GetHandle(), text, "Napaka", MB_OK | MB_ICONERROR);
    return true;
}

// The flag is set after DatabaseInitialize has returned. If that throws, the flag stays false and
// the next download tries again from the beginning.
void DatabaseEditorComponentImpl::PrepareDatabase() {
    if (m_databasePrepared)
        return;
    // An earlier attempt that failed part way may have left handlers on the layer.
    RemoveLayerHandlers();
    DatabaseInitialize();
    m_databasePrepared = true;
}

void DatabaseEditorComponentImpl::DownloadFromDatabase() {
    if (!m_cycle.HasDatabase())
        return;
    PrepareDatabase();
    ReloadView();
    // The renderers show what the layer now holds.
    GetShapeDrawing()->UpdateAllLayers();
    // With shapes selected, the shape view is left as it is; it is refreshed just when the
    // selection is empty.
    const Core::Ptr<ShapeLayer>& layer = m_cycle.GetLayer();
    if (layer.IsEmpty() || layer->GetSelectedShapeObjectCount() > 0)
        return;
    m_shapeView.RefreshLayer(layer.GetRaw());
}

// Everything needed after the write is collected before it: UUIDs for selecting again, cells for
// processing and references to the shapes. A successful write takes its shapes out of the layer,
// so none of this could be gathered reliably later.
void DatabaseEditorComponentImpl::SaveToDatabase() {
    if (!m_cycle.HasDatabase() || m_cycle.GetSynchronization().IsEmpty() || !ReadyToSave())
        return;
    const Core::Ptr<ShapeLayer>& layer = m_cycle.GetLayer();
    const EditorDatabaseCycle::Connection connection = m_cycle.OpenConnection();
    // Must precede CollectShapeUuids; otherwise a new shape in the selection would have no key to
    // be found by after the reload.
    GiveNewShapesTheirUuid(*layer);
    std::vector<ZR::Spatial::Shape::ShapeObject> selected;
    for (ShapeObject* shape : SelectedShapes())
        selected.push_back(Wrapped(shape));
    std::vector<ShapeObject*> modified;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
        if (ShapeObject* shape = layer->GetShapeObjectAt(static_cast<std::uint64_t>(i)); shape && shape->IsModified())
            modified.push_back(shape);
    // The modified pointers are raw, so their boxes are read now, while the layer still holds the
    // shapes.
    const Tarsel::Modules::CellSet cells = CellsOf(modified);
    const std::vector<std::string> uuids = Tarsel::Modules::CollectShapeUuids(selected);
    // The references keep the shapes alive through the run, so AnyTaken can compare what the layer
    // held before with what it holds now.
    const std::vector<Core::Ptr<ShapeObject>> held = m_cycle.HoldShapes();
    m_cycle.GetSynchronization()->PostInsert(connection);
    // Only what changed: rows loaded and left alone keep what others wrote since.
    m_cycle.GetSynchronization()->UploadModified(connection);
    const std::vector<std::string> failures = m_cycle.Run(connection);
    if (!failures.empty()) {
        // A write that succeeded before the failure took its shapes out of the layer: they
        // come back as stored, while the refused ones stay in the layer as they were.
        if (m_cycle.AnyTaken(held)) {
            ReloadView();
            GetShapeDrawing()->UpdateAllLayers();
        }
        ReportFailures(failures);
        return;
    }
    // Processing is requested after a run without failures, so the server works on rows that have
    // been written.
    SubmitProcessing(cells);
    GetShapeDrawing()->ClearSelection(true);
    layer->DeselectAllShapeObjects();
    ReloadView();
    // The view shows the stored rows selected again, not the shapes the save took out.
    ReselectByUuid(uuids);
    ShowSelectionInShapeView();
    GetShapeDrawing()->UpdateAllLayers();
}

bool DatabaseEditorComponentImpl::HasUnsavedChanges() const {
    const Core::Ptr<ShapeLayer>& layer = m_cycle.GetLayer();
    if (layer.IsEmpty())
        return false;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
        if (ShapeObject* shape = layer->GetShapeObjectAt(static_cast<std::uint64_t>(i)); shape && shape->IsModified())
            return true;
    return false;
}

void DatabaseEditorComponentImpl::ReselectByUuid(const std::vector<std::string>& uuids) {
    const Core::Ptr<ShapeLayer>& layer = m_cycle.GetLayer();
    if (layer.IsEmpty())
        return;
    const ZR::Spatial::Shape::ShapeLayer wrapped(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()));
    for (const std::string& uuid : uuids) {
        // A UUID with no shape in the reloaded layer is passed over: if three were saved and two
        // are found, those two are selected.
        const ZR::Spatial::Shape::ShapeObject found = Tarsel::Modules::FindShapeByUuid(wrapped, uuid);
        if (found.IsEmpty())
            continue;
        static_cast<void>(layer->SelectShapeObject(found.operator->(), false, nullptr));
    }
}

void DatabaseEditorComponentImpl::ConfirmAndDeleteSelected() {
    if (!m_cycle.HasDatabase())
        return;
    // The ribbon command and the delete key both come through here. Any answer other than OK,
    // closing the box included, changes nothing.
    if (ShowEditorMessageBox(GetParentControl().GetHandle(), "Želite izbrisati izbrane elemente?", "Pozor!",
                             MB_OKCANCEL) == IDOK)
        DeleteSelected();
}

void DatabaseEditorComponentImpl::DeleteSelected() {
    if (!m_cycle.HasDatabase() || m_cycle.GetSynchronization().IsEmpty())
        return;
    const std::vector<ShapeObject*> selected = SelectedShapes();
    // The cells come from the boxes of the shapes about to go, so they are worked out before the
    // deletion runs.
    const Tarsel::Modules::CellSet cells = CellsOf(selected);
    // The hook runs before the connection is opened, while the shape is still in the layer and the
    // outcome of the deletion is not yet known.
    for (ShapeObject* shape : selected)
        OnDeletingShape(shape);
    const EditorDatabaseCycle::Connection connection = m_cycle.OpenConnection();
    m_cycle.GetSynchronization()->PostDelete(connection);
    m_cycle.GetSynchronization()->UploadModified(connection);
    // A failure ends here: no processing is requested, nothing is reloaded and the selection is
    // not cleared.
    if (ReportFailures(m_cycle.Run(connection)))
        return;
    SubmitProcessing(cells);
    ReloadView();
    ShowSelectionInShapeView();
    GetShapeDrawing()->ClearSelection(true);
    GetShapeDrawing()->UpdateAllLayers();
}

// Undoes edits by replacing shapes, not by restoring values: each modified shape leaves the layer,
// and its stored row is requested again by UUID. A new shape without a UUID simply disappears.
void DatabaseEditorComponentImpl::DiscardChanges() {
    if (!m_cycle.HasDatabase() || m_cycle.GetSynchronization().IsEmpty())
        return;
    const Core::Ptr<ShapeLayer>& layer = m_cycle.GetLayer();
    const EditorDatabaseCycle::Connection connection = m_cycle.OpenConnection();
    // The shapes are gathered before any is removed, because removal shifts the positions: with
    // index 0 gone, the old index 1 would be skipped. The references keep them valid after the
    // layer lets go.
    std::vector<Core::Ptr<ShapeObject>> modified;
    const std::uint64_t count = static_cast<std::uint64_t>(layer->GetShapeObjectCount());
    for (std::uint64_t i = 0; i < count; ++i)
        if (ShapeObject* shape = layer->GetShapeObjectAt(i); shape != nullptr && shape->IsModified())
            modified.emplace_back(shape);
    layer->DeselectAllShapeObjects();
    const std::int32_t equals = ZR::Data::impl::FilterImpl::ParseOperator("=");
    for (const Core::Ptr<ShapeObject>& shape : modified) {
        // The stored row by its exact key, bound as a value; a shape never stored has none.
        const std::string uuid = AttributeText(*shape, "Uuid");
        if (!uuid.empty())
            m_cycle.GetSynchronization()->PostSelect(
                connection,
                ZR::Api::Data::Filter(Core::Ptr<ZR::Interfaces::IFilter>(
                    Core::MakeObject<ZR::Data::impl::FilterImpl>("Uuid", equals, ::Data::Variant::FromString(uuid))
                        .GetRaw())));
        // The edited shape goes before the run fetches its row, so the two do not stand side by
        // side in the layer.
        static_cast<void>(layer->RemoveShapeObject(shape.GetRaw()));
    }
    // The result is not used to stop: the shapes have already left the layer, so the views must be
    // updated even after a failure.
    ReportFailures(m_cycle.Run(connection));
    ShowSelectionInShapeView();
    GetShapeDrawing()->ClearSelection(true);
    GetShapeDrawing()->UpdateAllLayers();
}

void DatabaseEditorComponentImpl::ShowSelectionInShapeView() {
    const ShapeDrawing::LayerPtr edited = GetShapeDrawing()->GetSelectedLayer();
    // The shape view lists the shape model's layers only.
    auto* layer = ZR::Spatial::Shape::AsMemoryLayer(edited.GetRaw());
    // A null result covers both no selected layer and a layer of another kind; the shape view then
    // stays as it is.
    if (layer == nullptr)
        return;
    // The view picks a tree item of its own while it rebuilds, and that choice changes the
    // map's selection through the handler: what was selected before is selected again, alone.
    const std::vector<ShapeObject*> selected = layer->GetSelectedShapeObjects();
    m_shapeView.ShowSelection({layer});
    layer->DeselectAllShapeObjects();
    for (ShapeObject* shape : selected)
        static_cast<void>(layer->SelectShapeObject(shape, false));
}

} // namespace Arb::Components::impl
