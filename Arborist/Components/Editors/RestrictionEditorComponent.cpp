/*
 * Extends the database editor for the restriction layer with an attribute button, grey styling and
 * two ribbon imports. The file import and the data source import each wrap what they read as a
 * shape access and meet in InsertShapesFromSource, which lets the user choose shapes, copies them
 * into the edited layer and selects the copies. Each copy carries the source shape's attributes as
 * JSON text together with the name of its source layer and its identifier there. The chooser and
 * the picker hook are process-wide, so setting one affects every instance of the component.
 */
#include <Arb/Components/Editors/RestrictionEditorComponent.h>
#include <Arb/FailureText.h>

#include <Arb/Components/Restriction/AttributeDisplayWindow.h>

#include <UI/ControlBase.h>
#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>
#include <UI/Window.h>

#include <Core/LogRecord.h>
#include <Core/Utf.h>
#include <Data/Variant.h>
#include <Tarsel/Modules/DataSources/ShapeAccess.h>
#include <UI/Bitmap.h>
#include <UI/FolderPicker.h>
#include <UI/Theme.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonBackend.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageBackend.h>
#include <ZR/Spatial/Shape/Backends/Shapefile/ShapefileBackend.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessLayerImpl.h>
#include <ZR/UI/Components/ShapeAccessWindow.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

#ifndef BS_CENTER
// Fallback for Windows headers that leave the style out; the value is BS_LEFT (0x100) and BS_RIGHT
// (0x200) combined.
#define BS_CENTER 0x0300L
#endif

namespace Arb::Components::impl {

namespace {

// A resource id, looked up in the executable's own module by the constructor.
constexpr std::uint16_t ProgramIcon = 104;
// Int64 of the attribute value types.
constexpr std::int32_t Int64Type = 5;

// Held in a function-local static, so it exists from the first use on and is shared by all
// instances. It starts empty, and ChooseShapes then opens its own window.
RestrictionEditorComponentImpl::ShapeAccessChooser& Chooser() {
    static RestrictionEditorComponentImpl::ShapeAccessChooser chooser;
    return chooser;
}

// The file formats of the import and the attributes' JSON writer, registered once.
void EnsureFileFormats() {
    // The initialiser of a local static runs on the first call only, even with several threads. If
    // a registration throws, the static stays uninitialised and the next call tries again.
    static const bool registered = [] {
        ZR::Spatial::Shape::Backends::RegisterShapefileIO();
        ZR::Spatial::Shape::Backends::RegisterGeoJsonIO();
        ZR::Spatial::Shape::Backends::RegisterGeopackageIO();
        return true;
    }();
    // Marks the flag as used; it exists only for its initialiser.
    static_cast<void>(registered);
}

// Empty until SetPickerHook fills it; OpenShapeAccessPicker calls it with the handle of the picker
// window.
std::function<void(HWND)>& PickerHook() {
    static std::function<void(HWND)> hook;
    return hook;
}

ZR::Spatial::Shape::ShapeObject Wrapped(ZR::Interfaces::IShapeObject* shape) {
    return ZR::Spatial::Shape::ShapeObject(shape);
}

// Takes the next free child id from the parent, so the button's commands can be told apart from
// those of its siblings; 0 when the parent is not backed by that class.
int NextIdOf(const UI::Control& parent) {
    // Down to the window class: IControl has no control ids or child creation, which the parent's class
    // keeps.
    auto* control = UI::AsBasicControlImpl(parent.Get());
    return control != nullptr ? control->NextControlId() : 0;
}

HWND ParentWindow(const UI::Control& parent) { return parent ? parent.GetHandle() : nullptr; }

// Centres a top-level window over another window's client area.
void CenterOver(HWND window, HWND over) {
    // With either window absent the position stays as it is, so callers can pass a null parent
    // handle.
    if (window == nullptr || over == nullptr)
        return;
    RECT client{}, own{};
    GetClientRect(over, &client);
    // GetClientRect gives sizes relative to the client area, so its top left corner has to be
    // converted to screen coordinates before a top-level window can be placed by it.
    POINT origin{0, 0};
    ClientToScreen(over, &origin);
    GetWindowRect(window, &own);
    const int width = own.right - own.left, height = own.bottom - own.top;
    // A client area 1000 wide starting at screen x 200 and a window 300 wide give x = 200 + (1000
    // - 300) / 2 = 550. A window larger than the client area gets a negative offset and overlaps
    // it evenly on both sides.
    SetWindowPos(window, nullptr, origin.x + (client.right - client.left - width) / 2,
                 origin.y + (client.bottom - client.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// Null and empty values both become an empty text, so a missing source identifier is stored as ""
// and not as some textual form of null.
std::string ValueText(const ::Data::Variant& value) {
    return ::Data::Structures::IsNullOrEmpty(value) ? std::string() : value.ToString();
}

// The shape's attributes as one JSON object text, from the shape model's JSON writer.
std::string MetadataOf(ZR::Interfaces::IShapeObject* shape) {
    Core::Ptr<::Data::Interfaces::IJsonDocument> properties;
    if (!shape->GetGeoJsonProperties(properties.GetAddressOf()) || properties.IsEmpty())
        throw std::runtime_error("The attributes of a shape could not be written as JSON");
    const std::string text = ::Data::JsonDocument(properties).GetCompactText();
    // A shape without attributes can come out as an empty text or as the JSON literal null; both
    // are stored as an empty object, so readers of the metadata find an object in either case.
    return text.empty() || text == "null" ? std::string("{}") : text;
}

// The setter takes the value by address, so the variant is kept in a local that outlives the call.
void SetText(ZR::Interfaces::IShapeObject* shape, const char* name, const std::string& text) {
    const ::Data::Variant value = ::Data::Variant::FromString(text);
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias(name, &value, error); });
}

} // namespace

// The base receives the ribbon tab group and the getter of the restrictions table, which ties the
// general editor to this table. The button is created here as a child of the parent control and
// gets its place later, in OnInitializeLayout.
RestrictionEditorComponentImpl::RestrictionEditorComponentImpl(const ComponentArguments& arguments)
    : DatabaseEditorComponentImpl(arguments, TabGroup, &Tarsel::ITarselDatabase::GetRestrictionsTable),
      m_button(UI::Button, ParentWindow(arguments.parentControl), u"Uredi atribute", NextIdOf(arguments.parentControl),
               WS_TABSTOP | BS_CENTER) {
    // The program's icon at 16, 32 or 48 pixels by the parent's DPI.
    const int dpi = arguments.parentControl ? arguments.parentControl->GetDpi() : 96;
    // For example 96 DPI gives 16 pixels, 120 and 144 give 32, and 168 or more gives 48. Without a
    // parent control 96 is assumed.
    const int size = dpi >= 168 ? 48 : dpi >= 120 ? 32 : 16;
    // A missing icon is not an error: it is logged and the button keeps its text alone.
    HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ProgramIcon), IMAGE_ICON, size, size, 0);
    if (icon != nullptr)
        SendMessageW(m_button.GetHandle(), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    else
        Platform::Logger::Log(Platform::Logger::LevelWarn, "Arb::Components::impl::RestrictionEditorComponentImpl",
                              "Components/Editors", __LINE__, "The program's icon 104 is missing: a button without it");
}

void RestrictionEditorComponentImpl::DatabaseInitialize() {
    // The metadata of the internal layer "Restrictions"; its absence fails the preparation.
    static_cast<void>(InitializeSynchronization(Tarsel::Modules::DataSources::InternalLayerType::Restrictions));
}

// The handlers are removed while the object is still whole; one left on the layer could call into
// members that are already destroyed.
RestrictionEditorComponentImpl::~RestrictionEditorComponentImpl() { RemoveLayerHandlers(); }

// A layer without a style record keeps its look. The changes go straight into the layer's own
// record, so nothing has to be written back.
void RestrictionEditorComponentImpl::StyleEditedLayer(ShapeLayer& layer) {
    ZR::Structures::_STYLE* style = layer.GetStyleRecord();
    if (style == nullptr)
        return;
    // The first four symbols get the same half-transparent mid grey.
    for (int i = 0; i < 4; ++i)
        style->Symbols[i].Color = {0.5f, 0.5f, 0.5f, 0.5f};
    style->Symbols[ZR::Structures::_STYLE::Text].Show = true;
    // The shade is not a symbol of the layer's style but of the style nested under the text
    // symbol, hence the way through Owner.
    style->Symbols[ZR::Structures::_STYLE::Text].Owner->Symbols[ZR::Structures::_STYLE::TextShade].Show = true;
}

void RestrictionEditorComponentImpl::BindEditorCommands(UI::RibbonFramework ribbon) {
    ribbon->SetOnCommandExecute(RestrictionCommands::LocalSourceImport, Guard([this] { ImportFromFile(); }));
    ribbon->SetOnCommandExecute(RestrictionCommands::ExternalSourceImport, Guard([this] { ImportFromDataSource(); }));
}

// The left column stacks the shape view over the button, and the map canvas stands to its right.
// Windows sends a button's click to its parent window, so the click handler is registered on the
// parent under the button's id.
void RestrictionEditorComponentImpl::OnInitializeLayout(UI::StackLayout layout) {
    UI::StackLayout column(UI::Vertical);
    column->AddWindow(GetShapeView().GetHandle());
    column->AddWindowSized(m_button.GetHandle(), UI::Scaled, ButtonHeight);
    // Down to the window class: IControl has no message handlers; they live on the class.
    if (auto* parent = UI::AsControlBaseImpl(GetParentControl().Get()))
        parent->AddCommandHandler(m_button->GetId(), Guard([this] { EditSelectedAttributes(); }));
    // Only the column has a fixed width; the canvas is added without one.
    layout->AddLayoutSized(column, UI::Pixels, ShapeViewWidth);
    layout->AddWindow(GetCanvasControl()->GetHandle());
    ShowWindow(GetShapeView().GetHandle(), SW_SHOW);
    layout->Update();
}

// Works on the layer's selection at the time of the click and leaves the editing itself to
// OpenAttributeWindow.
void RestrictionEditorComponentImpl::EditSelectedAttributes() {
    const Core::Ptr<ShapeLayer>& layer = GetEditedLayer();
    if (layer.IsEmpty())
        return;
    // A snapshot of the selection. The dispatched call captures it by value, because this local is
    // gone by the time the window opens.
    std::vector<ZR::Spatial::Shape::ShapeObject> selected;
    for (ShapeObject* shape : layer->GetSelectedShapeObjects())
        selected.push_back(Wrapped(static_cast<ZR::Interfaces::IShapeObject*>(shape)));
    // An attribute window without shapes would have nothing to edit, so the user is told to select
    // some first.
    if (selected.empty()) {
        ShowEditorMessageBox(GetParentControl().GetHandle(), "Najprej izberite geoobjekte, katere želite urediti",
                             "Urejanje omejitev", MB_OK | MB_ICONERROR);
        return;
    }
    // After the click handler has returned.
    Dispatch([this, selected] { OpenAttributeWindow(selected); });
}

// Runs from the dispatcher and not from the click, so it catches failures itself and shows them in
// a box.
void RestrictionEditorComponentImpl::OpenAttributeWindow(const std::vector<ZR::Spatial::Shape::ShapeObject>& shapes) {
    try {
        const Core::Ptr<ShapeLayer>& layer = GetEditedLayer();
        // Stays empty when the edited layer is gone by now; the window is then opened with an
        // empty schema.
        Core::Ptr<::Data::Interfaces::ISchema> schema;
        if (!layer.IsEmpty())
            static_cast<void>(layer->GetAttributeSchema(schema.GetAddressOf(), nullptr));
        Restriction::AttributeDisplayWindow window(shapes, ::Data::Schema(schema));
        CenterOver(window.GetWindow(), ParentWindow(GetParentControl()));
        window.ShowModal();
        // The modal window may have changed values of the shape on display, so the view is
        // refreshed once it closes. The cast is needed because GetShapeView gives a const
        // reference.
        const_cast<ZR::UI::Components::ShapeViewControl&>(GetShapeView()).RefreshSelectedItem();
        GetShapeDrawing()->UpdateAllLayers();
    } catch (const std::exception& e) {
        ShowEditorMessageBox(GetParentControl().GetHandle(),
                             std::string("Napaka pri odpiranju urejevalnika omejitev!\nPreverite ali so podatki v "
                                         "pravilni obliki\n\nNapaka: ") +
                                 e.what(),
                             "Urejanje omejitev", MB_OK | MB_ICONERROR);
    }
}

// The common end of both imports' failures: the log keeps the message as it was thrown, while the
// box shows the text FailureForUser makes of it.
void RestrictionEditorComponentImpl::ShowImportError(const std::string& message) {
    Platform::Logger::Log(Platform::Logger::LevelError, "Arb::Components::impl::RestrictionEditorComponentImpl",
                          "Components/Editors", __LINE__, message.c_str());
    ShowEditorMessageBox(
        GetParentControl().GetHandle(),
        "Napaka pri odpiranju vnosa omejitev!\nPreverite ali so podatki v pravilni obliki\n\nNapaka: " +
            Arb::FailureForUser(message),
        "Vnos omejitev", MB_OK | MB_ICONERROR);
}

// Loads the file into a temporary layer and offers that layer's shapes for insertion; the edited
// layer is not touched before the user has chosen.
void RestrictionEditorComponentImpl::ImportFromFile() {
    // Without a database there is no layer to import into.
    if (GetEditedLayer().IsEmpty())
        return;
    UI::FileDialog dialog;
    dialog.AddFilter("Prostorske datoteke", "*.shp;*.json;*.gpkg");
    dialog.owner = GetParentControl().GetHandle();
    const std::optional<UI::FileDialogResult> chosen = dialog.ShowOpen("", "Vstavi iz datoteke");
    if (!chosen || chosen->path.empty())
        return;
    try {
        EnsureFileFormats();
        auto layer = Core::MakeObject<ShapeLayer>();
        // Loading reports failure in its result; it is rethrown as an exception so that it takes
        // the same way to the error box as the other failures.
        const Platform::Logger::AppResult loaded = layer->LoadFromFile(chosen->path);
        if (!loaded.Success)
            throw std::runtime_error(loaded.Message);
        // A file without shapes ends the import without a message.
        if (layer->GetShapeObjectCount() == 0)
            return;
        // Has to come before the shape access is created, so that the access is built from a layer
        // whose identifier is already set.
        EnsureIdentifierAttribute(*layer);
        ZR::Spatial::Shape::Services::ShapeAccess access = ZR::Spatial::Shape::Services::CreateShapeAccessFromLayer(
            ZR::Spatial::Shape::ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw())));
        access->SetShapeLimit(ImportShapeLimit);
        InsertShapesFromSource(access);
    } catch (const std::exception& e) {
        ShowImportError(e.what());
    }
}

// Leaves a layer alone that already names an identifier. Otherwise it adds a numbered column under
// the first free name: a layer of three shapes that already has "_id" gets "fid" with the values
// 0, 1 and 2. With both names taken the layer stays without an identifier.
void RestrictionEditorComponentImpl::EnsureIdentifierAttribute(ShapeLayer& layer) {
    const char* identifier = layer.GetIdentifierName();
    if (identifier != nullptr && *identifier != '\0')
        return;
    std::string name;
    if (layer.GetAttributeHeader("_id") == nullptr)
        name = "_id";
    else if (layer.GetAttributeHeader("fid") == nullptr)
        name = "fid";
    else
        return;
    ZR::Interfaces::IAttributeHeader* header = Core::CallChecked(
        [&](Core::IErrorCode** error) { return layer.AddAttributeHeader(name.c_str(), Int64Type, error); });
    const std::int32_t count = layer.GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        ZR::Interfaces::IShapeObject* shape = layer.GetShapeObjectAt(i);
        // 64-bit values, as the column's type asks.
        const ::Data::Variant value(static_cast<std::int64_t>(i));
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->SetAttributeValueByHeader(header, &value, error); });
    }
    // Named last, so the layer refers to the column only after every shape has its number; an
    // exception on the way leaves the identifier unset.
    layer.SetIdentifierName(name.c_str());
}

// Lists the sources, lets the user pick one and opens it for the current view extent. Listing and
// opening are guarded separately, since a cancelled picker between them must end the import
// quietly.
void RestrictionEditorComponentImpl::ImportFromDataSource() {
    if (GetEditedLayer().IsEmpty())
        return;
    // Declared outside the try block because the second half of the import still needs it.
    std::optional<Tarsel::Modules::DataSources::DataSource> source;
    try {
        const std::vector<Tarsel::Modules::DataSources::DataSource> sources =
            Tarsel::Modules::DataSources::GetDataSources(GetModuleInstance().GetPtr().GetRaw(),
                                                         Tarsel::Modules::DataSources::SourceType::LandCadastre,
                                                         Tarsel::Modules::DataSources::DataSourceConnection::Default);
        source = OpenShapeAccessPicker(sources);
    } catch (const std::exception& e) {
        ShowImportError(e.what());
        return;
    }
    if (!source)
        return;
    // Read after the picker has closed; the source is opened for this extent.
    const Box2 extent = GetViewExtent();
    try {
        ZR::Spatial::Shape::Services::ShapeAccess access(Tarsel::Modules::DataSources::CreateShapeAccessFromSource(
            GetModuleInstance().GetPtr().GetRaw(), *source, extent));
        // An empty access stands for a source that could not be opened; the exception is caught
        // below and ends in the usual error box.
        if (access.IsEmpty())
            throw std::runtime_error("Connection type not supported!");
        access->SetShapeLimit(ImportShapeLimit);
        InsertShapesFromSource(access);
    } catch (const std::exception& e) {
        ShowImportError(e.what());
    }
}

// A single source is returned at once without a window. Otherwise a modal window with a drop-down
// list is shown, and closing it by anything but "Naprej" yields nothing.
std::optional<Tarsel::Modules::DataSources::DataSource> RestrictionEditorComponentImpl::OpenShapeAccessPicker(
    const std::vector<Tarsel::Modules::DataSources::DataSource>& sources) {
    if (sources.size() == 1)
        return sources.front();
    // Nothing to choose from: no window, nothing chosen.
    if (sources.empty())
        return std::nullopt;
    UI::Window window(u"Izbira vira podatkov", 300, 120);
    // Down to the window class: IControl has no message handlers; they live on the class.
    if (auto* parent = UI::AsControlBaseImpl(GetParentControl().Get()))
        window->CenterOver(parent);
    UI::StackLayout layout(UI::Control(window.GetPtr()), UI::Vertical);
    layout->SetMargins(5, 5, 5, 5);
    Core::Ptr<UI::IFont> font;
    const int dpi = GetParentControl() ? GetParentControl()->GetDpi() : 96;
    // The list can do without this font: on failure a null font is passed to it.
    if (!UI::CreateDefaultFont(dpi, font.GetAddressOf()))
        font.Reset();
    // The names keep the order of the sources, so an index in the list is also an index into
    // sources.
    std::vector<std::string> names;
    for (const auto& source : sources)
        names.push_back(source.Name);
    UI::HwndControl list = UI::CreateComboBox(names, 2, window, window->NextControlId(), font.GetRaw());
    // The first entry is preselected, so confirming at once already gives a valid index.
    SendMessageW(list.GetHandle(), CB_SETCURSEL, 0, 0);
    layout->AddWindowSized(list.GetHandle(), UI::Scaled, 30);
    UI::StackLayout row(UI::Horizontal);
    UI::HwndControl cancel = UI::CreateButton("Prekliči", window, window->NextControlId());
    UI::HwndControl next = UI::CreateButton("Naprej", window, window->NextControlId());
    row->AddWindow(cancel.GetHandle());
    row->AddWindow(next.GetHandle());
    layout->AddLayoutSized(row, UI::Scaled, 40);
    // -1 means nothing chosen, and it is also what CB_GETCURSEL returns (CB_ERR) without a
    // selection.
    int selected = -1;
    // A plain pointer for the handlers: they are stored in the window itself, and a counting
    // pointer in them would keep it alive.
    UI::impl::WindowImpl* frame = window.GetPtr().operator->();
    window->AddCommandHandler(cancel->GetId(), [frame] { frame->Close(); });
    // Capturing locals by reference works here because the handler runs inside ShowModal, before
    // this function returns.
    window->AddCommandHandler(next->GetId(), [frame, &selected, &list] {
        frame->SetModalResult(UI::Ok);
        // Read before Close, as the list is a child of the window and goes away with it.
        selected = static_cast<int>(SendMessageW(list.GetHandle(), CB_GETCURSEL, 0, 0));
        frame->Close();
    });
    window->Show(SW_SHOW);
    layout->Update();
    // Called when the window is already visible but before the modal loop starts, so messages the
    // hook posts are handled within that loop.
    if (const auto& hook = PickerHook())
        hook(window->GetHandle());
    const int result = window->ShowModal(true, true);
    // The range is checked as well as the result, so a confirmation without a selected entry
    // counts as nothing chosen.
    if (result != UI::Ok || selected < 0 || static_cast<std::size_t>(selected) >= sources.size())
        return std::nullopt;
    return sources[static_cast<std::size_t>(selected)];
}

// Replaces the hook for all instances; an empty function switches it off.
void RestrictionEditorComponentImpl::SetPickerHook(std::function<void(HWND)> hook) { PickerHook() = std::move(hook); }

// Replaces the chooser for all instances; an empty function brings the selection window back.
void RestrictionEditorComponentImpl::SetShapeAccessChooser(ShapeAccessChooser chooser) {
    Chooser() = std::move(chooser);
}

RestrictionEditorComponentImpl::InsertChoice
RestrictionEditorComponentImpl::ChooseShapes(const ZR::Spatial::Shape::Services::ShapeAccess& source) {
    // A chooser that has been set takes the place of the whole window, and its answer is used as
    // it stands.
    if (Chooser())
        return Chooser()(source);
    const Box2 extent = GetViewExtent();
    auto window = Core::MakeObject<ZR::UI::Components::ShapeAccessWindow>(
        GetGraphicsInfrastructure(), GetEngineDevice().GetPtr(), GetGraphicsDevice(), source, extent, "sl");
    // Once the window's modal loop waits.
    Dispatch([window, extent] { static_cast<void>(window->ZoomTo(extent)); });
    CenterOver(window->GetWindow(), ParentWindow(GetParentControl()));
    InsertChoice choice;
    choice.Shapes = window->ShowDialog();
    // Layer name and identifying attribute matter only together with shapes; a cancelled dialog
    // returns an empty choice, which the caller takes as the end of the import.
    if (!choice.Shapes.empty()) {
        choice.LayerName = window->GetLayerName();
        choice.IdentifyAttribute = window->GetIdentifyAttribute();
    }
    return choice;
}

// Copies the chosen shapes in one insertion and makes them the new selection. Failures while
// copying are undone and reported here, while exceptions from choosing pass on to the calling
// import.
void RestrictionEditorComponentImpl::InsertShapesFromSource(const ZR::Spatial::Shape::Services::ShapeAccess& source) {
    if (source.IsEmpty())
        return;
    const Core::Ptr<ShapeLayer>& layer = GetEditedLayer();
    if (layer.IsEmpty())
        return;
    // Repeated here because an import from a data source has not registered the formats yet, and
    // MetadataOf needs the JSON writer.
    EnsureFileFormats();
    const InsertChoice choice = ChooseShapes(source);
    if (choice.Shapes.empty())
        return;
    // The whole import or nothing: what a failure half-way inserted is removed again.
    std::vector<ShapeObject*> inserted;
    Box2 box = Box2::Empty();
    // Every way out below must end the insertion again, the failure path as well as the normal
    // one.
    layer->BeginShapeInsertion();
    try {
        for (ShapeObject* shape : choice.Shapes) {
            auto* source = static_cast<ZR::Interfaces::IShapeObject*>(shape);
            // Taken from the source shape, so the text holds its original attributes under their
            // own names.
            const std::string metadata = MetadataOf(source);
            std::string sourceId;
            // Without an identifying attribute the SourceId is written as an empty text.
            if (!choice.IdentifyAttribute.empty())
                sourceId = ValueText(Wrapped(source).GetAttributeValue(choice.IdentifyAttribute, ::Data::Variant()));
            ShapeObject* copy = layer->InsertShapeObject(source);
            if (copy == nullptr)
                throw std::runtime_error("A shape could not be copied into the restriction layer");
            // Recorded before its attributes are set, so a failure in one of the SetText calls
            // removes this copy too.
            inserted.push_back(copy);
            auto* target = static_cast<ZR::Interfaces::IShapeObject*>(copy);
            SetText(target, "Metadata", metadata);
            SetText(target, "Source", choice.LayerName);
            SetText(target, "SourceId", sourceId);
            // Two opposite corners are enough to cover a shape: boxes (0,0)-(10,5) and
            // (20,-5)-(30,5) together give (0,-5)-(30,5).
            const auto& extent = shape->Box;
            box.Extend({extent.min.x, extent.min.y});
            box.Extend({extent.max.x, extent.max.y});
        }
    } catch (const std::exception& e) {
        // The insertion is closed first and the copies are then removed from the last to the
        // first; the drawing is updated before the error box appears.
        layer->EndShapeInsertion();
        for (auto it = inserted.rbegin(); it != inserted.rend(); ++it)
            static_cast<void>(layer->RemoveShapeObject(*it));
        GetShapeDrawing()->UpdateAllLayers();
        ShowImportError(e.what());
        return;
    }
    layer->EndShapeInsertion();
    // The imported shapes are the selection, and the panel shows them, not what was chosen before.
    GetShapeDrawing()->ClearSelection(true);
    // The old selection has to go first, since the loop below adds each copy to whatever is
    // selected.
    layer->DeselectAllShapeObjects();
    for (ShapeObject* copy : inserted)
        static_cast<void>(layer->SelectShapeObject(copy, false));
    ShowSelectionInShapeView();
    GetShapeDrawing()->UpdateAllLayers();
    // An empty box gives no area to zoom to, so the view then stays where it is.
    if (!(box == Box2::Empty()))
        ZoomToExtent(box, false);
}

} // namespace Arb::Components::impl
