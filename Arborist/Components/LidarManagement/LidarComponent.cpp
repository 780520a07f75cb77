/*
 * Sets up the LiDAR management component and ties its list, filter box, ribbon commands and
 * cross-section view together. The constructor creates the controls and derives the server and
 * list layers from the LiDAR table's description. Rows, identifiers and footprints are then
 * matched through the "Uuid" attribute, with file names as a second way for the cross-section.
 * Selecting a row queues work that zooms, updates the ribbon and selects the footprints the
 * section reads. Typing in the filter rebuilds the list, and clicking a header sorts m_listLayer
 * itself, so row numbers stay valid as shape indexes.
 */
#include <Arb/Components/LidarComponent.h>

#include "LidarNames.h"

#include <Core/LogRecord.h>
#include <Core/Utf.h>
#include <Outside/User/User.h>
#include <Tarsel/Modules/DataSources/DataSource.h>
#include <Tarsel/Modules/DataSources/Layers.h>
#include <UI/FolderPicker.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/UI/Components/CrsPickerWindow.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

namespace Arb::Components::impl {

namespace {

constexpr const char* SourceName = "Components/LidarEditor";
using Platform::Logger::LevelError;
using Platform::Logger::LevelWarn;

// The title is what the user sees and also the lookup key in m_columnKeys, and GetCellText
// compares some titles literally. Changing a title here therefore means changing it there too.
struct Column {
    const char* title;
    const char* key;
};
constexpr Column Columns[] = {{"Ime", "Name"},           {"Projekcija", "SrsId"},    {"Datum snemanja", "Acquired"},
                              {"Vstavljen", "Inserted"}, {"Posodobljen", "Updated"}, {"Strežnik", "IsOnServer"},
                              {"Naložen", "IsLocal"},    {"Vir", "Source"},          {"Id", "Uuid"}};

// One source for the whole process, created at first use, so it can be set before any component
// exists.
LidarComponentImpl::LidarTableSource& TableSource() {
    static LidarComponentImpl::LidarTableSource source;
    return source;
}

// A source that was set replaces the lookup of the internal LiDAR layer. The constructor needs the
// result for its description of the table.
Core::Ptr<ZR::Interfaces::IShapeLayer> DescribeLidarTable(Tarsel::IModuleInstance* instance) {
    if (const LidarComponentImpl::LidarTableSource& source = TableSource())
        return source(instance);
    return Tarsel::Modules::DataSources::GetLayer(instance, Tarsel::Modules::DataSources::InternalLayerType::Lidar, 0);
}

UI::impl::BasicControlImpl* ParentOf(const UI::Control& parent) {
    // Down to the window class: IControl has no control ids or child creation, which the parent's class
    // keeps.
    auto* control = UI::AsBasicControlImpl(parent.Get());
    if (control == nullptr)
        throw std::runtime_error("The LiDAR management component needs a parent control");
    return control;
}

// The header's state lives for the process, as the list's sort does.
int g_lastSortColumn = -1;
int g_sortState = 0;

// The system's dialogs and boxes, over the component's top-level window.
LidarComponentImpl::Desktop DefaultDesktop(HWND owner) {
    LidarComponentImpl::Desktop desktop;
    desktop.chooseLasFiles = [owner]() -> std::optional<std::vector<std::string>> {
        UI::FileDialog dialog;
        dialog.owner = owner;
        dialog.AddFilter("Datoteke lidar", "*.las");
        auto chosen = dialog.ShowOpenMultiple("Odpri lidar");
        // A cancelled dialog gives no value, which callers can tell apart from a list of paths.
        if (!chosen)
            return std::nullopt;
        return chosen->paths;
    };
    desktop.messageBox = [owner](const std::string& text, const std::string& caption, unsigned type) {
        // The window may be gone by the time a message is shown, and MessageBoxW fails on an
        // invalid owner; with a null owner the box still appears.
        return MessageBoxW(IsWindow(owner) ? owner : nullptr, Core::Utf::ToUtf16(text).c_str(),
                           Core::Utf::ToUtf16(caption).c_str(), type);
    };
    desktop.pickProjection = [](const std::vector<Core::Ptr<ZR::Interfaces::ICrs>>& offered) {
        return ProjectionPicker(offered, "sl").ShowModal();
    };
    // The main window gives the module instance's launcher; until then only the warning.
    desktop.openInViewer = [](const std::string&) { InvokeCallback(std::function<void()>()); };
    return desktop;
}

} // namespace

std::size_t UuidHash::operator()(const Data::Uuid& id) const noexcept {
    std::uint64_t halves[2];
    // The two halves must cover the identifier exactly, or the copy below would read past it or
    // leave part of it out of the hash.
    static_assert(sizeof halves == sizeof(Data::Structures::_UUID));
    std::memcpy(halves, &id.GetValue(), sizeof halves);
    // The multiplication makes the order of the halves matter. With a plain XOR, the halves 1 and
    // 2 would give 3 in either order, and two equal halves would always give 0.
    return std::hash<std::uint64_t>()(halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull));
}

ProjectionPicker::ProjectionPicker(const std::vector<Core::Ptr<ZR::Interfaces::ICrs>>& offered,
                                   const std::string& language) {
    m_window.SetLanguage(language);
    for (const Core::Ptr<ZR::Interfaces::ICrs>& crs : offered)
        m_window.AddCrs(crs.GetRaw(), 0);
    m_window.Create(u"Pick projection", 600, 600);
}

std::optional<std::int32_t> ProjectionPicker::ShowModal() const { return m_window.ShowModal(); }

// Takes effect for components constructed afterwards; an existing one has already cloned its
// layers from the earlier description.
void LidarComponentImpl::SetLidarTableSource(LidarTableSource source) { TableSource() = std::move(source); }

int LidarComponentImpl::LastSortColumn() { return g_lastSortColumn; }
int LidarComponentImpl::SortState() { return g_sortState; }
// Forgets the column and the step, but leaves the order of any list already sorted as it is.
void LidarComponentImpl::ResetSortState() {
    g_lastSortColumn = -1;
    g_sortState = 0;
}

// The initializers already go through ParentOf, so a missing or unsuitable parent throws before
// any control is created. The view and the renderer come before the controller, which is built
// from both, and the layers come before the first UpdateRemoteLasIds.
LidarComponentImpl::LidarComponentImpl(const ComponentArguments& arguments)
    : MapUIComponentBaseImpl(arguments), m_crossSectionLayer(Core::MakeObject<ShapeLayer>(0x1002)),
      m_lasList(ParentOf(GetParentControl())->NextControlId(), ParentOf(GetParentControl()), 0, 0, 0, 0,
                LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP),
      m_lasContainer(Core::MakeObject<Container>()),
      m_crossSectionLabel(UI::CreateStatic("Prečni prerezi po razpetinah", GetParentControl(), SS_CENTER, false)),
      m_serverLabel(UI::CreateStatic("Posnetki na strežniku", GetParentControl(), SS_CENTER, false)),
      m_filterEdit(UI::CreateEdit("", false, GetParentControl(), ParentOf(GetParentControl())->NextControlId())) {
    const UI::Control parent = GetParentControl();
    m_crossSectionView = Core::MakeObject<CrossSectionUI>("sl");
    m_crossSectionView->CreateAndInitialize(GetGraphicsInfrastructure(), GetGraphicsDevice(),
                                            GetGraphicsDevice().GetImmediateDeviceContext());
    m_crossSectionRenderer = Core::MakeObject<CrossSectionRenderer>(GetGraphicsDevice());
    m_crossSectionController = Core::MakeObject<CrossSectionController>(
        m_crossSectionView, m_crossSectionRenderer, m_crossSectionLayer, m_lasContainer->layer, GetShapeDrawing());

    ShapeLayer& footprints = *m_lasContainer->layer;
    // Footprints are recognised by "Uuid" throughout, in IsLocal, GetLocalLasIds and the selection
    // methods, so the attribute has to exist before any file is opened.
    footprints.AddHeaderObject("Uuid", ZR::Api::Spatial::AttributeTypes::DataType::String);
    footprints.AddHeaderObject("Source", ZR::Api::Spatial::AttributeTypes::DataType::String);

    // SetParent does not change the window style, so the top-level style has to be replaced with
    // WS_CHILD before the window gets its parent. It stays hidden at first.
    m_crossSectionView->RemoveStyle(WS_VISIBLE | WS_OVERLAPPEDWINDOW);
    m_crossSectionView->AddStyle(WS_CHILD);
    m_crossSectionView->SetParent(parent.Get());
    ShowWindow(m_crossSectionView->GetHandle(), SW_HIDE);

    if (ZR::Structures::_STYLE* style = m_crossSectionLayer->GetStyleRecord()) {
        // The components of a colour run from 0 to 1, so 160 of 255 becomes about 0.63. All
        // symbols share the colour; just the outline and the point get their own size.
        for (ZR::Structures::_SYMBOL& symbol : style->Symbols)
            symbol.Color = {160.0f / 255.0f, 40.0f / 255.0f, 60.0f / 255.0f, 1.0f};
        style->Symbols[ZR::Structures::_STYLE::Outline].Size = 5.0f;
        style->Symbols[ZR::Structures::_STYLE::Point].Size = 8.0f;
    }
    m_crossSectionLayer->SetName("Prečni prerezi");

    for (const Column& column : Columns) {
        m_lasList->AddColumn(column.title, 200);
        m_columnKeys[column.title] = column.key;
    }
    m_lasList->AddGroup("💻 Lokalni posnetki", LocalGroup);
    m_lasList->AddGroup("🖧 Snemanja v strežniškem sistemu Brambor (obdelana)", ServerGroup);
    m_lasList->AddGroup("🆕 Ostala snemanja v skupnem prostoru (neobdelana)", OtherGroup);
    // The list asks by row number and keeps no texts of its own, so a redraw is enough to show
    // changed attributes.
    m_lasList->SetItemGroupProvider([this](int row) { return GetRowGroup(row); });
    m_lasList->SetItemTextProvider([this](int, const std::string& title, int row) -> std::optional<std::string> {
        return GetCellText(title, row);
    });
    // An edit control reports its changes to its parent window, so the filter box has to be
    // listened to there.
    ParentOf(parent)->AddMessageHandler(
        WM_COMMAND, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) { return OnParentCommand(wParam, lParam); });

    const Core::Ptr<ZR::Interfaces::IShapeLayer> table = DescribeLidarTable(GetModuleInstance().GetPtr().GetRaw());
    // The list's layers are copies in the shape model's layer class (its type change, and the list
    // and shape view that read it), which IShapeLayer::Clone does not give.
    auto* described = ZR::Spatial::Shape::AsMemoryLayer(table.GetRaw());
    // Fails early, since both layers below are cloned from this description.
    if (described == nullptr)
        throw std::runtime_error("The LiDAR table has no layer description");
    m_serverLidarLayer = described->Clone(false);
    const Core::Ptr<ZR::Interfaces::ICrs> crs = GetModuleInstance()->GetCrs();
    m_serverLidarLayer->SetSourceCrs(crs.GetRaw());
    m_serverLidarLayer->SetTargetCrs(crs.GetRaw());
    m_serverLidarLayer->ChangeShapeTypeTo(3);
    // Cloned after the coordinate systems and the shape type are set, so that the list's layer
    // starts out with the same ones as the server layer.
    m_listLayer = m_serverLidarLayer->Clone(false);
    UpdateRemoteLasIds();

    m_lasList->AddItemSelectionEvent(
        [this](int, const std::string&, int row, UI::ItemSelectionState state) { OnRowSelected(row, state); });
    m_lasList->SetExtendedStyle(LVS_EX_AUTOSIZECOLUMNS | LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
    if (const Core::Ptr<UI::impl::HeaderControlImpl> header = m_lasList->GetHeader())
        header->ItemClicked.Add([this](int column) { return OnColumnClicked(column); });
    m_crossSectionController->SetReclassifiedCallback(
        [this](const std::vector<LasObjectPtr>& objects) { RunGuarded([&] { OnReclassifiedFiles(objects); }); });
    // Needs the parent's window handle as the owner of the dialogs; SetDesktop can replace the
    // functions later.
    m_desktop = DefaultDesktop(GetParentControl().GetHandle());
}

// Takes things down in the reverse of their creation: controller, renderer, view. The callbacks go
// first, so that nothing calls into a component that is half destroyed while the controller
// releases its resources.
LidarComponentImpl::~LidarComponentImpl() {
    m_serverIds.clear();
    m_lidarUpdatedCallback = nullptr;
    if (m_crossSectionController) {
        m_crossSectionController->SetReclassifiedCallback(nullptr);
        m_crossSectionController->ReleaseResources();
    }
    m_crossSectionController.Reset();
    m_crossSectionRenderer.Reset();
    // The window may already have been destroyed along with its parent, in which case no handle is
    // left to destroy.
    if (m_crossSectionView && m_crossSectionView->GetHandle() != nullptr)
        DestroyWindow(m_crossSectionView->GetHandle());
    m_crossSectionView.Reset();
}

// Functions left empty are filled with the defaults, so each member of m_desktop can be called
// without a check. A caller can replace the message box alone and keep the system's file dialog.
void LidarComponentImpl::SetDesktop(Desktop desktop) {
    Desktop defaults = DefaultDesktop(GetParentControl().GetHandle());
    if (!desktop.chooseLasFiles)
        desktop.chooseLasFiles = std::move(defaults.chooseLasFiles);
    if (!desktop.messageBox)
        desktop.messageBox = std::move(defaults.messageBox);
    if (!desktop.pickProjection)
        desktop.pickProjection = std::move(defaults.pickProjection);
    if (!desktop.openInViewer)
        desktop.openInViewer = std::move(defaults.openInViewer);
    m_desktop = std::move(desktop);
}

void LidarComponentImpl::ShowMessage(const std::string& text, const std::string& caption, unsigned type) const {
    // The answer is dropped, so this suits plain notices; a question has to call
    // m_desktop.messageBox itself.
    static_cast<void>(m_desktop.messageBox(text, caption, type));
}

// ---- layout, ribbon, shortcuts, activation

void LidarComponentImpl::OnInitializeLayout(UI::StackLayout layout) {
    UI::StackLayout column(UI::Vertical);
    column->AddControlSized(m_serverLabel.GetPtr(), 3, 20.0);
    column->AddControlSized(m_filterEdit.GetPtr(), 3, 25.0);
    column->AddControlSized(m_lasList.GetPtr(), 3, 200.0);
    column->AddControlSized(m_crossSectionLabel.GetPtr(), 3, 20.0);
    column->AddWindow(m_crossSectionView->GetHandle());
    layout->AddLayoutSized(column, 2, 0.5);
    layout->AddControl(GetCanvasControl());
}

// Each action is wrapped in Guard. The two uploads share a method and differ in what they pass:
// Upload takes every opened file, ServerUpload just the selected ones.
void LidarComponentImpl::OnSetRibbonExecuteEvents(UI::RibbonFramework ribbon) {
    using namespace LidarCommands;
    ribbon->SetOnCommandExecute(OpenLas, Guard([this] { OpenLocalLasFiles(); }));
    ribbon->SetOnCommandExecute(PreviewLas, Guard([this] { PreviewSelectedLas(); }));
    ribbon->SetOnCommandExecute(Clear, Guard([this] { ClearLocalLas(); }));
    ribbon->SetOnCommandExecute(LocalDiscard, Guard([this] { DiscardSelectedLocalLas(); }));
    ribbon->SetOnCommandExecute(ChangeProjection, Guard([this] { ChangeProjectionOfSelection(); }));
    ribbon->SetOnCommandExecute(ClientReclassify, Guard([this] { OpenSelectionInViewer(); }));
    ribbon->SetOnCommandExecute(Delete, Guard([this] { DeleteSelectedDrawnObjects(); }));
    ribbon->SetOnCommandExecute(Upload, Guard([this] { OnUploadLasFiles(GetLocalLasIds()); }));
    ribbon->SetOnCommandExecute(ServerUpload, Guard([this] { OnUploadLasFiles(GetSelectedLocalLasIds()); }));
    ribbon->SetOnCommandExecute(ServerDownload, Guard([this] { OnDownloadSelectedLasFiles(); }));
    ribbon->SetOnCommandExecute(ServerRemove, Guard([this] { OnDeleteSelectedLasFilesFromServer(); }));
    ribbon->SetOnCommandExecute(ServerForceProcessing, Guard([this] { ForceProcessingOfSelection(); }));
}

void LidarComponentImpl::OnInitializeShortcuts(CommandShortcuts* shortcuts) {
    // Runs the same action as the ribbon's Delete command: it concerns drawn objects, not the rows
    // of the list.
    shortcuts->AddShortcut(46, {}, "Odstrani objekte", "", Guard([this] { DeleteSelectedDrawnObjects(); }));
}

void LidarComponentImpl::OnFirstTimeActivate() {
    ShapeLayer* footprints = m_lasContainer->layer.GetRaw();
    // There may be no renderer; the drawing layer and the container's coordinate system are set up
    // all the same.
    if (const Core::Ptr<ShapeRenderer> renderer = GetShapeRenderer()) {
        renderer->CreateLayerObject(footprints);
        renderer->ChangeToSupportLayer(footprints);
    }
    const Core::Ptr<ShapeDrawing> drawing = GetShapeDrawing();
    drawing->AddShapeLayer(m_crossSectionLayer);
    // The layer for cross-section lines becomes the selected one, and ShowCrossSectionOfSelection
    // takes its source from the selected layer.
    drawing->SelectLayer(m_crossSectionLayer);
    m_lasContainer->SetCrs(drawing->GetTargetCrs().GetRaw());
    const UI::RibbonFramework ribbon = GetRibbonFramework();
    // Nothing is selected yet. UpdateRibbonStates enables these again once a suitable row is
    // chosen.
    for (const int command : {LidarCommands::ServerDownload, LidarCommands::ServerUpload, LidarCommands::ServerRemove})
        ribbon->SetCommandEnabled(command, false);
}

void LidarComponentImpl::OnActivate() { GetRibbonFramework()->InvalidateProperties(LidarCommands::TabGroup); }

void LidarComponentImpl::OnDeactivate() { GetRibbonFramework()->InvalidateProperties(LidarCommands::TabGroup); }

void LidarComponentImpl::OnLidarUpdated() { InvokeCallback(m_lidarUpdatedCallback); }

// ---- identity and selection

LidarComponentImpl::ShapeObject* LidarComponentImpl::RowShape(int row) const {
    if (row < 0 || static_cast<std::uint64_t>(row) >= static_cast<std::uint64_t>(m_listLayer->GetShapeObjectCount()))
        return nullptr;
    return m_listLayer->GetShapeObjectAt(static_cast<std::uint64_t>(row));
}

// A row out of range gives an empty identifier, which IsLocal answers with false.
Data::Uuid LidarComponentImpl::RowId(int row) const {
    ShapeObject* shape = RowShape(row);
    return shape == nullptr ? Data::Uuid() : Data::Uuid::FromString(LidarNames::Text(*shape, "Uuid"));
}

std::vector<int> LidarComponentImpl::SelectedRows() const { return m_lasList->GetSelectedItems(); }

bool LidarComponentImpl::IsOnServer(const Data::Uuid& id) const { return m_serverIds.contains(id); }

// Walks the footprints on each call, so opened and closed files count at once without a separate
// set to maintain. Parsed identifiers are compared, not their texts.
bool LidarComponentImpl::IsLocal(const Data::Uuid& id) const {
    if (id.IsEmpty())
        return false;
    ShapeLayer& footprints = *m_lasContainer->layer;
    const auto count = static_cast<std::uint64_t>(footprints.GetShapeObjectCount());
    for (std::uint64_t i = 0; i < count; ++i)
        if (Data::Uuid::FromString(LidarNames::Text(*footprints.GetShapeObjectAt(i), "Uuid")) == id)
            return true;
    return false;
}

// One entry per footprint in layer order, without filtering, so a footprint that has no identifier
// still adds an entry.
std::vector<Data::Uuid> LidarComponentImpl::GetLocalLasIds() const {
    std::vector<Data::Uuid> ids;
    ShapeLayer& footprints = *m_lasContainer->layer;
    const auto count = static_cast<std::uint64_t>(footprints.GetShapeObjectCount());
    for (std::uint64_t i = 0; i < count; ++i)
        ids.push_back(Data::Uuid::FromString(LidarNames::Text(*footprints.GetShapeObjectAt(i), "Uuid")));
    return ids;
}

// Keeps the order of the selection and leaves out rows that are not on the server. A row that is
// also opened locally appears here and in GetSelectedLocalLasIds.
std::vector<Data::Uuid> LidarComponentImpl::GetSelectedServerLasIds() const {
    std::vector<Data::Uuid> ids;
    for (const int row : SelectedRows())
        if (const Data::Uuid id = RowId(row); IsOnServer(id))
            ids.push_back(id);
    return ids;
}

std::vector<Data::Uuid> LidarComponentImpl::GetSelectedLocalLasIds() const {
    std::vector<Data::Uuid> ids;
    for (const int row : SelectedRows())
        if (const Data::Uuid id = RowId(row); IsLocal(id))
            ids.push_back(id);
    return ids;
}

// Starts from a clone of the server layer, so the result has its attributes, and adds the selected
// rows that are on the server. With no such row, none is added.
LidarComponentImpl::LayerPtr LidarComponentImpl::GetSelectedServerLasLayer() const {
    LayerPtr layer = m_serverLidarLayer->Clone(false);
    for (const int row : SelectedRows())
        if (ShapeObject* shape = RowShape(row); shape != nullptr && IsOnServer(RowId(row)))
            layer->AddShapeObject(shape);
    return layer;
}

// Returns the container's own footprints, not the rows of the list, so changes to them reach the
// opened files' layer. Rows without an identifier are skipped, and the first footprint with a
// matching one is taken.
std::vector<LidarComponentImpl::ShapePtr> LidarComponentImpl::GetSelectedLocalLasShapes() const {
    std::vector<ShapePtr> shapes;
    for (const int row : SelectedRows()) {
        const Data::Uuid id = RowId(row);
        if (id.IsEmpty())
            continue;
        ShapeLayer& footprints = *m_lasContainer->layer;
        const auto count = static_cast<std::uint64_t>(footprints.GetShapeObjectCount());
        for (std::uint64_t i = 0; i < count; ++i) {
            ShapeObject* footprint = footprints.GetShapeObjectAt(i);
            if (Data::Uuid::FromString(LidarNames::Text(*footprint, "Uuid")) == id) {
                shapes.emplace_back(footprint);
                break;
            }
        }
    }
    return shapes;
}

std::vector<LidarComponentImpl::ShapeObject*> LidarComponentImpl::SectionFootprints() const {
    // A row's file: the footprint of its identifier, or an opened file of the acquisition's name.
    ShapeLayer& footprints = *m_lasContainer->layer;
    const auto count = static_cast<std::uint64_t>(footprints.GetShapeObjectCount());
    std::vector<ShapeObject*> found;
    for (const int row : SelectedRows()) {
        ShapeObject* shape = RowShape(row);
        if (shape == nullptr)
            continue;
        const Data::Uuid id = RowId(row);
        const std::string name = LidarNames::MatchName(LidarNames::Text(*shape, "Name"));
        for (std::uint64_t i = 0; i < count; ++i) {
            ShapeObject* footprint = footprints.GetShapeObjectAt(i);
            // Two rows can lead to the same footprint, one by identifier and one by name; it is
            // listed once.
            if (std::find(found.begin(), found.end(), footprint) != found.end())
                continue;
            // The name helps when a server recording and the opened file carry different
            // identifiers. An empty identifier is ruled out first, or it would match every
            // footprint that lacks one.
            if ((!id.IsEmpty() && Data::Uuid::FromString(LidarNames::Text(*footprint, "Uuid")) == id) ||
                LidarNames::MatchName(LidarNames::FileNameOf(LidarNames::Text(*footprint, "Name"))) == name)
                found.push_back(footprint);
        }
    }
    // No row of an opened file chosen: every opened file, as the previews take them.
    if (found.empty())
        for (std::uint64_t i = 0; i < count; ++i)
            found.push_back(footprints.GetShapeObjectAt(i));
    return found;
}

// Brings the container's selection in line with SectionFootprints and touches only the
// differences. With A and B wanted and B and C selected, C is deselected, A is selected and B
// stays.
void LidarComponentImpl::UpdateSectionFootprints() {
    // The section reads the files of the container's selected footprints.
    ShapeLayer& footprints = *m_lasContainer->layer;
    const std::vector<ShapeObject*> wanted = SectionFootprints();
    std::vector<ShapeObject*> selected = footprints.GetSelectedShapeObjects();
    // Sorted copies are compared because the order of selection does not matter. Equal sets return
    // early and spare the section an update of its data.
    std::vector<ShapeObject*> sorted = wanted;
    std::sort(sorted.begin(), sorted.end());
    std::sort(selected.begin(), selected.end());
    if (sorted == selected)
        return;
    for (ShapeObject* footprint : selected)
        if (std::find(wanted.begin(), wanted.end(), footprint) == wanted.end())
            static_cast<void>(footprints.DeselectShapeObject(footprint));
    for (ShapeObject* footprint : wanted)
        if (!footprints.IsSelected(footprint))
            static_cast<void>(footprints.SelectShapeObject(footprint, false));
    m_crossSectionController->UpdateData(true);
}

void LidarComponentImpl::OnSelectionChanged() { ShowCrossSectionOfSelection(); }

// The first selected shape of the selected layer becomes the section's source. An empty selection
// clears the source, while a layer of another class leaves the previous one in place.
void LidarComponentImpl::ShowCrossSectionOfSelection() {
    const auto layer = GetShapeDrawing()->GetSelectedLayer();
    // The cross-section view takes the shape model's layer and shape classes.
    auto* edited = ZR::Spatial::Shape::AsMemoryLayer(layer.GetRaw());
    if (edited == nullptr)
        return;
    const std::vector<ShapeObject*> selected = edited->GetSelectedShapeObjects();
    if (!selected.empty())
        m_crossSectionController->SetSource(LayerPtr(edited), ShapePtr(selected.front()), 0, 0);
    else
        m_crossSectionController->SetSource(LayerPtr(), ShapePtr(), 0, 0);
}

// The work is queued instead of done inside the list's notification, and the captured pointer
// keeps the component alive until it runs. Selections reported while work is waiting start no
// second run: the ribbon and the footprints are taken from the selection as it is then, but the
// zoom goes to the row that was reported first.
void LidarComponentImpl::OnRowSelected(int row, UI::ItemSelectionState state) {
    if (state == UI::Deselected) {
        // A deselection does not wait for m_selectionBusy, because the section has to drop
        // footprints that are no longer chosen.
        Core::Ptr<LidarComponentImpl> self(this);
        Dispatch([self] { self->RunGuarded([&] { self->UpdateSectionFootprints(); }); });
    }
    if (m_selectionBusy || state == UI::Deselected)
        return;
    m_selectionBusy = true;
    Core::Ptr<LidarComponentImpl> self(this);
    Dispatch([self, row] {
        // Whatever the work meets, the list hears its next selection.
        struct Reset {
            bool& busy;
            ~Reset() { busy = false; }
        } reset{self->m_selectionBusy};
        self->RunGuarded([&] {
            // The list may have been refilled since the row was reported, so the row is looked up
            // again and may be gone.
            if (ShapeObject* shape = self->RowShape(row)) {
                self->ZoomToShapeObject(ShapePtr(shape), false);
                const std::optional<Data::Variant> acquired =
                    ZR::Api::Spatial::Shape::FindAttributeValue(*shape, "Acquired");
                if (acquired && acquired->IsDateTime() && acquired->GetDateTime() != nullptr)
                    self->ApplyProductYear(acquired->GetDateTime()->GetYear());
            }
            self->UpdateRibbonStates();
            self->UpdateSectionFootprints();
            self->GetRibbonFramework()->InvalidateSelectedItem(LidarCommands::RasterProductsLidar);
        });
    });
}

bool LidarComponentImpl::OnParentCommand(WPARAM wParam, LPARAM lParam) {
    // WM_COMMAND carries the notification in the high word, the control's id in the low word and
    // its window in lParam. All three are checked, as other controls of the parent send the same
    // message.
    if (HIWORD(wParam) != EN_CHANGE || LOWORD(wParam) != static_cast<unsigned>(m_filterEdit->GetId()) ||
        reinterpret_cast<HWND>(lParam) != m_filterEdit.GetHandle())
        return false;
    RunGuarded([this] { UpdateLasList(Core::Utf::ToUtf8(m_filterEdit->GetText())); });
    return false;
}

// Repeated clicks on one column go through three steps: ascending (state 0), descending (state 2),
// then by "Id" (state 1), after which it starts over. A click on another column begins at state 0.
bool LidarComponentImpl::OnColumnClicked(int column) {
    const std::string& title = m_lasList->GetColumnName(column, false);
    const auto found = m_columnKeys.find(title);
    if (found == m_columnKeys.end())
        return true;
    const std::string& key = found->second;
    // Computed columns are no attributes: nothing to sort by.
    if (key == "IsOnServer" || key == "IsLocal")
        return true;
    const int state = column == g_lastSortColumn ? g_sortState : 0;
    const std::string sortKey = state == 1 ? "Id" : key;
    const bool descending = state == 2;
    // Holds the step for the next click: 0 leads to 2, 2 to 1 and 1 to 0.
    const int next = state == 0 ? 2 : state == 2 ? 1 : 0;
    try {
        m_listLayer->SortShapes(sortKey, descending);
    } catch (const std::exception& error) {
        Platform::Logger::LogRecord(LevelError, "Arb::Components::impl::LidarComponentImpl::OnColumnClicked",
                                    SourceName, __LINE__, "%s", std::string(error.what()));
        return true;
    }
    // Stored only after the sort succeeded, so after a failure the next click repeats the same
    // step and the arrow stays as it was.
    g_lastSortColumn = column;
    g_sortState = next;
    if (const Core::Ptr<UI::impl::HeaderControlImpl> header = m_lasList->GetHeader()) {
        header->ClearSortArrows();
        header->SetSortArrow(column, next);
    }
    Core::Ptr<LidarComponentImpl> self(this);
    // The layer is already in its new order; the redraw makes the list ask for the cell texts
    // again.
    Dispatch([self] { self->m_lasList->RedrawAllItems(); });
    return true;
}

} // namespace Arb::Components::impl
