/*
 * Runs a modal window where the user picks shapes from a source, in a list or on a map canvas, and
 * returns the picked ones. Typing, attribute changes and zooming lead to InitiateFilter, a timer
 * and ApplyFilter; panning reloads the visible extent. Each load ends in OnLayerUpdated, directly
 * or through OnLayerError, which refreshes the list and starts a waiting filter. The selection
 * lives in the source's layers, and list and canvas are brought in line with it. The source's
 * callbacks point into the window state, so Disconnect must run before that state goes.
 */
#include "StatusBarD2DImpl.h"
#include <Outside/User/WindowText.h>
#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>
#include <UI/ListView.h>
#include <UI/Window.h>
#include <ZR/UI/Components/CanvasControlImpl.h>

#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
#include <Core/Utf.h>
#include <MapServices/TmsFetcher.h>
#include <Outside/Direct3D9/D3D9.h>
#include <Outside/User/CommCtrl.h>
#include <Platform/Http/Url.h>
#include <Platform/Threading/ThreadDispatcher.h>
#include <Platform/Threading/Threading.h>
#include <Platform/Threading/Timer.h>
#include <Platform/UrlRedaction.h>
#include <UI/Theme.h>
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/Maps/MapLayerRenderer.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>
#include <ZR/Spatial/Drawing/ShapeDrawingImpl.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/UI/Components/ColorFromHex.h>
#include <ZR/UI/Components/ShapeAccessWindow.h>
#include <ZR/UI/Components/StatusBarD2D.h>
#include <ZR/UI/Components/TextTable.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <unordered_map>

namespace ZR::UI::Components {

namespace {

using Spatial::Shape::impl::ShapeLayerImpl;
using Spatial::Shape::impl::ShapeObjectImpl;

// Stores each text under both language codes; Build looks them up by key, so a key renamed here
// must be renamed there as well.
void FillTexts(TextTable& texts) {
    struct Row {
        const char* key;
        const char* slovenian;
        const char* english;
    };
    static const Row rows[] = {
        {"InsertWindow", "Vnosno okno", "Insert objects"},
        {"Cancel", "Prekliči", "Cancel"},
        {"Insert", "Vstavi izbor", "Insert selected"},
        {"FilterActive", "ℹ Filter aktiven", "ℹ Filter activated"},
        {"LoadingData", "⏳ Nalaganje podatkov...", "⏳ Loading data..."},
        {"ErrorOccured", "✖ Napaka pri nalaganju podatkov!", "✖ Error loading data!"},
        {"InputParamValue", "Vnesi vrednost parametra:", "Input parameter value:"},
        {"SelectFilterParam", "Izberi parameter filtriranja:", "Select filter attribute:"},
        {"SelectIdentifyParam", "Izberi parameter za identifikacijo:", "Select identify attribute:"},
    };
    for (const Row& row : rows) {
        texts.Set(row.key, "sl", row.slovenian);
        texts.Set(row.key, "en", row.english);
    }
}

// A message private to this window, used to arrange the layout again after it has become visible.
constexpr UINT ArrangeMessage = WM_APP + 1;

std::u16string Wide(const std::string& text) { return Core::Utf::ToUtf16(text); }

std::string ControlText(HWND window) { return Core::Utf::ToUtf8(Outside::WindowText(window)); }

// Returns an empty string for an index the combo box does not have, since the length query then
// answers with a negative value.
std::string ComboItemText(HWND combo, int index) {
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0)
        return {};
    // The reported length leaves out the terminating null that CB_GETLBTEXT writes. "Area" reports
    // 4, needs a buffer of 5 and is cut back to 4 afterwards.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return Core::Utf::ToUtf8(text);
}

ShapeLayerImpl* LayerImpl(const Spatial::Shape::ShapeLayer& layer) {
    return ZR::Spatial::Shape::AsMemoryLayer(layer.GetInterface().GetRaw());
}

UINT RowState(HWND list, int row, UINT mask) {
    return static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), mask));
}

// Touches only the bits in the mask; a row of -1 addresses every row at once.
void SetRowState(HWND list, int row, UINT state, UINT mask) {
    LVITEMW item{};
    item.stateMask = mask;
    item.state = state;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Searches strictly after the given row, so -1 starts at the top. The result is -1 once no further
// row is selected.
int NextSelected(HWND list, int after) {
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(after), LVNI_SELECTED));
}

} // namespace

// Returns an empty string for an accepted template, otherwise the reason for the refusal. The
// checks run in order and the first failure decides the message.
std::string CheckTileUrlTemplate(const std::string& url) {
    // The lowered copy serves the scheme and host tests only. Placeholders are compared in the
    // original text, so "{Z}" is refused.
    const std::string lower = Core::ToLower(url);
    std::size_t hostStart = 0;
    bool secure = false;
    // A match of rfind at position 0 is a prefix test. The offsets 8 and 7 below are the lengths
    // of the two prefixes, where the host begins.
    if (lower.rfind("https://", 0) == 0) {
        secure = true;
        hostStart = 8;
    } else if (lower.rfind("http://", 0) == 0) {
        hostStart = 7;
    } else {
        return "A tile URL template must start with https:// (http:// only to this machine)";
    }
    // Without a slash after the host, find returns npos; the minimum turns that into the end of
    // the text, so the substring below stays in range.
    const std::size_t pathStart = std::min(url.find('/', hostStart), url.size());
    std::string authority = lower.substr(hostStart, pathStart - hostStart);
    // In a URL, whatever precedes an @ in the authority is user information, which must not end up
    // in the settings or in requests.
    if (authority.find('@') != std::string::npos)
        return "A tile URL template must not carry credentials";
    std::string host = authority;
    // An IPv6 address contains colons itself, so it is cut at its bracket: "[::1]:8080" gives
    // "[::1]". With the closing bracket absent, npos + 1 wraps to 0, the host becomes empty and is
    // refused below.
    if (!host.empty() && host.front() == '[') {
        host = host.substr(0, host.find(']') + 1);
    } else if (const std::size_t colon = host.find(':'); colon != std::string::npos) {
        // Drops the port: "localhost:8080" gives "localhost".
        host = host.substr(0, colon);
    }
    if (host.empty())
        return "A tile URL template must name a host";
    if (!secure && !Platform::Network::IsLoopbackHost(host))
        return "A tile URL template over http must name this machine; use https";
    // Read as unsigned so that UTF-8 bytes from 0x80 up do not count as negative and fall under
    // the blank.
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7f)
            return "A tile URL template must not contain blanks or control characters";
    // The only placeholders are the tile's level, column and row, each once at least.
    bool z = false, x = false, y = false;
    // Takes the text from each opening brace to the next closing one. For "{{z}" the first name is
    // "{{z}", which matches no placeholder and is refused. Repeated placeholders are accepted.
    for (std::size_t at = url.find('{'); at != std::string::npos; at = url.find('{', at + 1)) {
        const std::size_t end = url.find('}', at);
        if (end == std::string::npos)
            return "A tile URL template has an unclosed placeholder";
        const std::string name = url.substr(at, end - at + 1);
        if (name == "{z}")
            z = true;
        else if (name == "{x}")
            x = true;
        else if (name == "{y}")
            y = true;
        else
            return "A tile URL template may hold only the placeholders {z}, {y} and {x}, not " + name;
    }
    if (url.find('}') != std::string::npos && url.find('{') == std::string::npos)
        return "A tile URL template has an unopened placeholder";
    if (!z || !x || !y)
        return "A tile URL template needs the placeholders {z}, {y} and {x}";
    // The first opening brace must come after the host, so a template cannot choose its server by
    // tile number.
    if (pathStart == url.size() || url.find('{') < pathStart)
        return "A tile URL template holds its placeholders in the path";
    return {};
}

namespace {

// Holds a renderer's lock: its loader thread reads the layers while it rebuilds them.
class RendererLock {
public:
    // A null renderer is accepted and locks nothing, because the canvas handlers also run when no
    // preview could be set up.
    explicit RendererLock(Renderers::Shape::LayerRenderer* renderer) : m_renderer(renderer) {
        if (m_renderer != nullptr)
            m_renderer->Lock();
    }
    ~RendererLock() {
        if (m_renderer != nullptr)
            m_renderer->Unlock();
    }
    // A copy would unlock the same renderer a second time.
    RendererLock(const RendererLock&) = delete;
    RendererLock& operator=(const RendererLock&) = delete;

private:
    Renderers::Shape::LayerRenderer* m_renderer;
};

// Keeps x and y of the shape's bounds and drops z.
ShapeAccessWindow::Box2 RectangleBox(const ShapeObjectImpl& shape) {
    return {{shape.Box.min.x, shape.Box.min.y}, {shape.Box.max.x, shape.Box.max.y}};
}

} // namespace

// Everything the window owns, shared by its handlers through this. Members are destroyed in
// reverse order of declaration, so the order below is part of the design.
struct ShapeAccessWindow::State {
    TextTable Texts{"en"};
    // Compared with the camera's distance: the attribute filter is switched on only below it.
    double FilterZoomThreshold = 25000.0;
    Spatial::Shape::Services::ShapeAccess Source;
    // Set by a press without Control and consumed at the release, so a pan reloads once when it
    // ends.
    bool ReloadPending = false;
    Core::Ptr<::UI::impl::WindowImpl> Window;
    std::optional<::UI::HwndControl> ValueEdit;
    std::optional<::UI::HwndControl> ValueLabel;
    // Copy of the edit field's text, updated on each change; ApplyFilter reads this instead of the
    // control.
    std::string ValueText;
    std::optional<::UI::HwndControl> FilterList;
    std::optional<::UI::HwndControl> FilterLabel;
    std::int32_t FilterIndex = -1;
    std::string FilterAttribute;
    std::optional<::UI::HwndControl> IdentifyLabel;
    std::optional<::UI::HwndControl> IdentifyList;
    // Stays -1 until the combo box exists, a value no control id in a message can match.
    std::int64_t IdentifyListId = -1;
    std::int32_t IdentifyIndex = -1;
    std::string IdentifyAttribute;
    Core::Ptr<::UI::IFont> Font;
    Graphics::GraphicsInfrastructure Infrastructure;
    Core::Ptr<Renderers::GraphicsEngine::IGraphicsDevice> EngineDevice;
    Graphics::GraphicsDevice Device;
    CanvasControl Canvas;
    // A box requested before the canvas had a size; the resize handler applies it.
    std::optional<Box2> PendingZoom;
    std::optional<::UI::StackLayout> MainLayout;
    StatusBarD2D StatusBar;
    Core::Ptr<::UI::impl::ListViewImpl> List;
    std::optional<::UI::HwndControl> CancelButton;
    std::optional<::UI::HwndControl> InsertButton;
    bool FilterActive = false;
    // Set from the moment a filter is scheduled until its load has reported back, not just while
    // the timer waits.
    Core::Ptr<Platform::Interfaces::ITimer> CurrentTimer;
    // At most one further request, not started yet. It is promoted once the current one is
    // finished.
    Core::Ptr<Platform::Interfaces::ITimer> QueuedTimer;
    Core::Ptr<Renderers::GraphicsEngine::impl::Camera> Camera;
    Core::Ptr<Renderers::Georeference::WorldGeoreferencer> Georeferencer;
    // The renderers borrow the georeferencer: they come after it and go first.
    Core::Ptr<Renderers::Shape::impl::LayerLoader> Loader;
    Core::Ptr<Spatial::Drawing::impl::ShapeDrawingImpl> Drawing;
    Core::Ptr<Renderers::Shape::MonoLayerRenderer> ShapeRenderer;
    Core::Ptr<Renderers::Maps::impl::MapLayerRendererImpl> BaseMap;
    // Holds just the rubber-band rectangle of a Control drag; it is empty between drags.
    Core::Ptr<ShapeLayerImpl> RectangleLayer;
    double RectangleId = 1.0;
    // Where the left button went down, in pixels. It is converted to world coordinates on use.
    Renderers::GraphicsEngine::ScreenPoint Pointer{0, 0};
    // False while code selects rows, so that the selection handler does not zoom for each of them.
    bool ListFollowsSelection = true;
    // Remembers what was last sent to the status bar, so that IsItemVisible can answer from it.
    std::unordered_map<std::string, bool> ItemVisible;

    ShapeLayerImpl* Display() const { return LayerImpl(Source->GetDisplayLayer()); }
    // Zero for a missing layer as well as for a negative count, so a row that passes a test
    // against it also proves that Display is not null.
    std::uint64_t FeatureCount() const {
        ShapeLayerImpl* display = Display();
        if (display == nullptr)
            return 0;
        const std::int32_t count = display->GetShapeObjectCount();
        return count > 0 ? static_cast<std::uint64_t>(count) : 0;
    }
    void SetItemVisible(const std::string& name, bool visible) {
        ItemVisible[name] = visible;
        StatusBar.SetItemVisible(name, visible);
    }

    void Build(const Box2& box);
    void CreateListView();
    void CreateIDPickerControlls();
    void CreateFilterControlls();
    void SetCanvasEvents();
    void MainWindowCommandSetup();
    void MainWindowEventHandlerSetup();
    void BuildLayout();
    void ImportLayer(const Box2& box);
    void InitiateFilter();
    void ApplyFilter();
    void OnLayerUpdated();
    void OnLayerError(const std::string& message);
    void SyncListSelection(const std::vector<ShapeObjectImpl*>& shapes);
    void ZoomToSelection(int row);
    void ZoomTo(const Box2& box);
    void ReloadVisibleExtent();
    void Disconnect();
    void SetUpPreview();
    ShapeObjectImpl* FindSelectionRectangle() const;
    Spatial::Drawing::DrawingPoint ToWorld(const Renderers::GraphicsEngine::ScreenPoint& pixel) const;
};

void ShapeAccessWindow::State::Build(const Box2& box) {
    // Fails with the source's own error when it has no display layer.
    Source->GetDisplayLayer();
    Window = Core::MakeObject<::UI::impl::WindowImpl>();
    Window->Create(Wide(Texts.Translate("InsertWindow")), 1300, 700);
    // Keeps the window's own painting out of the area of its children, such as the canvas.
    Window->AddStyle(WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
    HWND window = Window->GetHandle();
    Canvas = CreateCanvasControl(EngineDevice, Device, window);
    MainLayout.emplace(::UI::Control(Window), ::UI::Vertical);
    StatusBar = StatusBarD2D(Window->NextControlId(), Window.GetRaw(), Infrastructure, Device);
    List = Core::MakeObject<::UI::impl::ListViewImpl>();
    // With LVS_OWNERDATA the list stores no rows: it knows a count and asks the text provider for
    // what it shows, so a large layer costs little to list.
    List->Create(Window->NextControlId(), Window.GetRaw(),
                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_OWNERDATA | LVS_SHOWSELALWAYS | LVS_REPORT, 0, 0, 0, 0);
    CancelButton.emplace(::UI::CreateButton(Texts.Translate("Cancel"), ::UI::Control(Window), Window->NextControlId()));
    InsertButton.emplace(::UI::CreateButton(Texts.Translate("Insert"), ::UI::Control(Window), Window->NextControlId()));
    // Created ahead of SetUpPreview, which hands the loader to the base map.
    Loader = Core::MakeObject<Renderers::Shape::impl::LayerLoader>();
    Drawing = Core::MakeObject<Spatial::Drawing::impl::ShapeDrawingImpl>();
    ::UI::IFont* font = nullptr;
    if (::UI::CreateDefaultFont(Window->GetDpi(), &font) && font != nullptr)
        Font = Core::Ptr<::UI::IFont>::Adopt(font);
    // Cuts the source off as soon as closing begins. Returning false lets the normal close go on.
    Window->AddMessageHandler(WM_CLOSE, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        Disconnect();
        return false;
    });
    // The handlers read the members when they run, so they may be set before camera and renderers
    // exist.
    SetCanvasEvents();
    if (Canvas) {
        Camera = Canvas->GetCamera();
        if (Camera) {
            Renderers::GraphicsEngine::impl::Camera::Point position = Camera->GetPosition();
            // The camera looks from negative z, which is why distances are taken with std::abs
            // elsewhere. This start lies far beyond the filter threshold.
            position.z = -300000.0;
            Camera->SetPosition(position);
            Camera->UpdateView();
            Georeferencer = Core::MakeObject<Renderers::Georeference::WorldGeoreferencer>(Camera);
        }
    }
    SetUpPreview();
    CreateListView();
    // Must precede CreateFilterControlls, which also sends the font to the identify label made
    // here.
    CreateIDPickerControlls();
    CreateFilterControlls();
    struct Item {
        const char* name;
        const char* key;
        int width;
        const char* background;
    };
    // The status items start hidden and are switched by name later, so these names must match the
    // ones in the other methods.
    for (const Item& item :
         {Item{"filterStatus", "FilterActive", 70, "#05c128"}, Item{"loading", "LoadingData", 150, "#105892"},
          Item{"error", "ErrorOccured", 150, "#910f12"}}) {
        StatusBar.AddItem(item.name, Texts.Translate(item.key), item.width,
                          ::ZR::UI::Components::ColorFromHex("#FFFFFF"),
                          ::ZR::UI::Components::ColorFromHex(item.background));
        SetItemVisible(item.name, false);
    }
    MainWindowCommandSetup();
    MainWindowEventHandlerSetup();
    Drawing->SetDrawingMode(2);
    // Needs the handles of all the controls, hence after the methods that create them.
    BuildLayout();
    ImportLayer(box);
    // The loader thread starts last, when the layers it will read have been added.
    if (ShapeRenderer) {
        Loader->AddLayer(Core::Ptr<Renderers::Shape::LayerRenderer>(ShapeRenderer));
        Loader->Start();
    }
}

void ShapeAccessWindow::State::SetUpPreview() {
    // Without a camera the drawing works with no renderer. ShapeRenderer, BaseMap and
    // RectangleLayer then stay null, which is why later code tests them.
    if (!Camera || !Georeferencer) {
        Drawing->Initialize({});
        return;
    }
    ShapeRenderer = Core::MakeObject<Renderers::Shape::MonoLayerRenderer>(EngineDevice, Camera, Georeferencer.GetRaw());
    // Falls back to 96, the standard Windows DPI, when the window reports none.
    ShapeRenderer->SetDpi(Window->GetDpi() > 0 ? Window->GetDpi() : 96);
    BaseMap = Core::MakeObject<Renderers::Maps::impl::MapLayerRendererImpl>(EngineDevice, Camera,
                                                                            Georeferencer.GetRaw(), Loader);
    BaseMap->SetAnisotropicFiltering(true);
    auto* engine = dynamic_cast<Renderers::GraphicsEngine::impl::GraphicsDevice*>(EngineDevice.GetRaw());
    // Swapped only when the engine is known and does not run on the 9On12 layer.
    BaseMap->SetSwapRedBlue(engine != nullptr && !engine->Is9On12());
    RectangleLayer = Spatial::Shape::impl::CreateShapeLayer(4099);
    if (auto* style = RectangleLayer->GetStyleRecord()) {
        using Style = Structures::_STYLE;
        // The rectangle shows as a faint fill with a solid outline; its corners get no point
        // symbols.
        style->Symbols[Style::Point].Enable = false;
        auto& fill = style->Symbols[Style::Fill];
        fill.Enable = fill.Show = true;
        fill.Color = {0.2f, 0.45f, 0.9f, 0.2f};
        auto& outline = style->Symbols[Style::Outline];
        outline.Enable = outline.Show = true;
        outline.Color = {0.1f, 0.3f, 0.8f, 1.0f};
        outline.Size = 1.0f;
    }
    ShapeRenderer->CreateLayerObject(RectangleLayer.GetRaw());
    ShapeRenderer->ChangeToSupportLayer(RectangleLayer.GetRaw());
    Drawing->Initialize({Core::Ptr<Core::IObject>(ShapeRenderer)});
    // Drawing and base map get the same target system so that shapes and tiles lie over each
    // other. If it cannot be made, both keep their defaults.
    if (Core::Ptr<ZR::Interfaces::ICrs> crs = Spatial::Projection::CrsFromEpsg(3794)) {
        Drawing->SetTargetCrs(crs);
        BaseMap->SetTargetCrs(crs);
    }
    // The base map: tiles of the configured service, none without one.
    const std::string url = TileUrlTemplate;
    if (url.empty())
        return;
    // A refused template costs the user only the background map; the reason goes to the log and
    // the window opens anyway.
    if (const std::string refusal = CheckTileUrlTemplate(url); !refusal.empty()) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZR::UI::Components::ShapeAccessWindow", __FILE__,
                                    __LINE__, "Base map not shown: %s", refusal.c_str());
        return;
    }
    // A fetcher that cannot be created is handled like a refused template, so the exception does
    // not end the construction of the window.
    try {
        BaseMap->AddLayerObject(MapServices::CreateTmsFetcher(url, 0));
    } catch (const std::exception& error) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZR::UI::Components::ShapeAccessWindow", __FILE__,
                                    __LINE__, "Base map not shown: %s", error.what());
    }
}

// Looks the rectangle up by its id on each call instead of keeping a pointer across mouse events.
// The result is null before the first Control press and after each release.
ShapeObjectImpl* ShapeAccessWindow::State::FindSelectionRectangle() const {
    if (!RectangleLayer || RectangleLayer->GetHeaderObject("id") == nullptr)
        return nullptr;
    const std::int32_t count = RectangleLayer->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        ShapeObjectImpl* shape = RectangleLayer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        // Exact comparison of doubles works here because the id is stored and compared unchanged,
        // without arithmetic.
        if (shape != nullptr && shape->GetAttributeValue("id").Value.ToDouble() == RectangleId)
            return shape;
    }
    return nullptr;
}

// Converts a canvas pixel to a world point on the ground plane. Without a georeferencer the answer
// is the origin.
Spatial::Drawing::DrawingPoint
ShapeAccessWindow::State::ToWorld(const Renderers::GraphicsEngine::ScreenPoint& pixel) const {
    if (!Georeferencer)
        return {0.0, 0.0, 0.0};
    Spatial::Drawing::DrawingPoint world = Georeferencer->ScreenToWorld(pixel.x, pixel.y);
    world.z = 0.0;
    return world;
}

void ShapeAccessWindow::State::BuildLayout() {
    ::UI::StackLayout upper(::UI::Horizontal);
    ::UI::StackLayout left(::UI::Vertical);
    left->SetMargins(5, 5, 5, 5);
    // Labels and single-line fields get a fixed scaled height; the fractions divide the rest, so
    // the lists and the canvas grow with the window.
    left->AddWindowSized(FilterLabel->GetHandle(), ::UI::Scaled, 25);
    left->AddWindow(FilterList->GetHandle());
    ::UI::StackLayout lower(::UI::Vertical);
    for (HWND child :
         {IdentifyLabel->GetHandle(), IdentifyList->GetHandle(), ValueLabel->GetHandle(), ValueEdit->GetHandle()})
        lower->AddWindowSized(child, ::UI::Scaled, 25);
    left->AddLayoutSized(lower, ::UI::Fraction, 0.38);
    ::UI::StackLayout canvasColumn(::UI::Vertical);
    canvasColumn->SetMargins(5, 5, 5, 5);
    if (Canvas)
        canvasColumn->AddWindow(Canvas->GetHandle());
    upper->AddLayoutSized(left, ::UI::Fraction, 0.35);
    upper->AddLayout(canvasColumn);
    ::UI::StackLayout buttons(::UI::Horizontal);
    buttons->SetMargins(5, 5, 5, 5);
    buttons->AddWindow(CancelButton->GetHandle());
    buttons->AddWindow(InsertButton->GetHandle());
    (*MainLayout)->AddLayout(upper);
    (*MainLayout)->AddWindowSized(List->GetHandle(), ::UI::Fraction, 0.3);
    (*MainLayout)->AddLayoutSized(buttons, ::UI::Scaled, 35);
    (*MainLayout)->AddWindowSized(StatusBar.GetControl()->GetHandle(), ::UI::Scaled, 35);
    (*MainLayout)->Update();
    // Hidden children take no room: arrange again once the window shows.
    Window->AddMessageHandler(WM_SHOWWINDOW, [this](HWND window, WPARAM wParam, LPARAM, LRESULT&) {
        // A nonzero wParam means the window is being shown. The message arrives before it is
        // visible, so the arranging is posted to run afterwards.
        if (wParam != 0)
            PostMessageW(window, ArrangeMessage, 0, 0);
        return false;
    });
    Window->AddMessageHandler(ArrangeMessage, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        (*MainLayout)->Update();
        return true;
    });
}

void ShapeAccessWindow::State::CreateListView() {
    ::UI::impl::ListViewImpl& list = *List;
    // Column 0 is the row number; the attribute columns follow in the order of the layer's
    // headers.
    list.AddColumn("#", 50);
    for (const auto& header : Source->GetDisplayLayer().GetAttributeHeaders())
        list.AddColumn(header->GetName(), 100);
    list.SetItemTextProvider([this](int column, const std::string& name, int row) -> std::optional<std::string> {
        // Rows count from 0 but are shown from 1. For the other columns the name, not the number,
        // selects the attribute.
        if (column == 0)
            return std::to_string(row + 1);
        // The layer can shrink while the list still asks for old rows; those get an empty text.
        if (row < 0 || static_cast<std::uint64_t>(row) >= FeatureCount())
            return std::string();
        return Source->GetAttributeText(row, name);
    });
    // Carries a row's selection into the display layer, which holds the selection that ShowDialog
    // returns. Rows beyond the feature count are ignored.
    list.AddItemSelectionEvent([this](int, const std::string&, int row, ::UI::ItemSelectionState state) {
        if (row < 0 || static_cast<std::uint64_t>(row) >= FeatureCount())
            return;
        ShapeLayerImpl* display = Display();
        ShapeObjectImpl* shape = display->GetShapeObjectAt(static_cast<std::uint64_t>(row));
        if (state == ::UI::Selected) {
            display->SelectShapeObject(shape, false);
            // Zooms for the user's own selections only. During SyncListSelection the flag is down.
            if (ListFollowsSelection)
                ZoomToSelection(row);
        } else {
            display->DeselectShapeObject(shape);
        }
    });
    list.AddItemClickedEvent([this](int, const std::string&, int row) {
        if (row >= 0 && RowState(List->GetHandle(), row, LVIS_SELECTED) != 0)
            ZoomToSelection(row);
    });
    list.AddItemRightClickedEvent([this](int, const std::string&, int row) {
        // Schedules the filter again before looking at the row.
        InitiateFilter();
        if (row >= 0 && static_cast<std::uint64_t>(row) < FeatureCount() &&
            RowState(List->GetHandle(), row, LVIS_SELECTED) != 0) {
            ShapeObjectImpl* shape = Display()->GetShapeObjectAt(static_cast<std::uint64_t>(row));
            const auto& bounds = shape->Box;
            // Leaves 80 units around the shape: a box from (100, 200) to (140, 260) becomes (20,
            // 120) to (220, 340). Even a single point thus yields an area to zoom to.
            ZoomTo(Box2{{bounds.min.x - 80.0, bounds.min.y - 80.0}, {bounds.max.x + 80.0, bounds.max.y + 80.0}});
            SendMessageW(List->GetHandle(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
        }
    });
    // Set after the text provider, since a list without stored rows has nothing to show before it.
    list.SetItemCount(static_cast<int>(FeatureCount()));
    list.SetExtendedStyle(LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
}

void ShapeAccessWindow::State::CreateIDPickerControlls() {
    IdentifyLabel.emplace(::UI::Static, Window->GetHandle(), Wide(Texts.Translate("SelectIdentifyParam")), 0,
                          WS_TABSTOP);
    const int id = Window->NextControlId();
    IdentifyListId = id;
    IdentifyList.emplace(
        ::UI::CreateComboBox(Source->GetAttributeNames(), 2, ::UI::Control(Window), id, Font.GetRaw()));
    HWND combo = IdentifyList->GetHandle();
    // Preselects the first attribute. An empty combo box answers CB_GETCURSEL with -1, and the
    // attribute name then stays empty.
    if (SendMessageW(combo, CB_GETCOUNT, 0, 0) > 0)
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
    IdentifyIndex = static_cast<std::int32_t>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    IdentifyAttribute = IdentifyIndex >= 0 ? ComboItemText(combo, IdentifyIndex) : std::string();
    Window->AddMessageHandler(WM_COMMAND, [this](HWND, WPARAM wParam, LPARAM, LRESULT&) {
        if (HIWORD(wParam) == CBN_SELCHANGE && LOWORD(wParam) == IdentifyListId) {
            HWND list = IdentifyList->GetHandle();
            IdentifyIndex = static_cast<std::int32_t>(SendMessageW(list, CB_GETCURSEL, 0, 0));
            IdentifyAttribute = IdentifyIndex >= 0 ? ComboItemText(list, IdentifyIndex) : std::string();
        }
        // Reported as not handled because other WM_COMMAND handlers of this window look at the
        // same message.
        return false;
    });
}

void ShapeAccessWindow::State::CreateFilterControlls() {
    ValueEdit.emplace(::UI::Edit, Window->GetHandle(), u"", Window->NextControlId(), WS_TABSTOP | ES_AUTOHSCROLL);
    ValueLabel.emplace(::UI::Static, Window->GetHandle(), Wide(Texts.Translate("InputParamValue")), 0, WS_TABSTOP);
    FilterLabel.emplace(::UI::Static, Window->GetHandle(), Wide(Texts.Translate("SelectFilterParam")), 0, WS_TABSTOP);
    const int id = Window->NextControlId();
    FilterList.emplace(::UI::CreateComboBox(Source->GetAttributeNames(), 0, ::UI::Control(Window), id, Font.GetRaw()));
    HWND combo = FilterList->GetHandle();
    if (SendMessageW(combo, CB_GETCOUNT, 0, 0) > 0) {
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        FilterIndex = 0;
        FilterAttribute = ComboItemText(combo, 0);
    }
    // The combo boxes received the font when they were created; the labels and the edit field get
    // it by message.
    if (Font) {
        for (HWND child :
             {ValueEdit->GetHandle(), ValueLabel->GetHandle(), FilterLabel->GetHandle(), IdentifyLabel->GetHandle()})
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(Font->GetHandle()), TRUE);
    }
    Window->AddMessageHandler(WM_COMMAND, [this, id](HWND, WPARAM wParam, LPARAM, LRESULT&) {
        if (HIWORD(wParam) == CBN_SELCHANGE && LOWORD(wParam) == id) {
            HWND list = FilterList->GetHandle();
            FilterIndex = static_cast<std::int32_t>(SendMessageW(list, CB_GETCURSEL, 0, 0));
            FilterAttribute = FilterIndex >= 0 ? ComboItemText(list, FilterIndex) : std::string();
            // A new attribute changes the meaning of the typed value, so the filter is scheduled
            // again.
            InitiateFilter();
        }
        return false;
    });
}

void ShapeAccessWindow::State::MainWindowCommandSetup() {
    // Goes through WM_CLOSE like the window's close button, so the source is disconnected on this
    // path too.
    Window->AddCommandHandler((*CancelButton)->GetId(), [this] { SendMessageW(Window->GetHandle(), WM_CLOSE, 0, 0); });
    Window->AddCommandHandler((*InsertButton)->GetId(), [this] {
        // Set before the close is sent, because SendMessageW returns only after the window has
        // handled it.
        Window->SetModalResult(::UI::Ok);
        SendMessageW(Window->GetHandle(), WM_CLOSE, 0, 0);
    });
}

void ShapeAccessWindow::State::MainWindowEventHandlerSetup() {
    Window->AddMessageHandler(WM_COMMAND, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
        // Both the id and the sending window must match, so that no other control's change is
        // taken for this one.
        if (HIWORD(wParam) != EN_CHANGE || LOWORD(wParam) != (*ValueEdit)->GetId() ||
            reinterpret_cast<HWND>(lParam) != ValueEdit->GetHandle())
            return false;
        ValueText = ControlText(ValueEdit->GetHandle());
        // Empty text switches the filter off at any distance. Typed text switches it on only when
        // the camera is close: at z = -20000 it does, at the opening z of -300000 the state stays
        // as it was.
        if (ValueText.empty())
            FilterActive = false;
        else if (Camera && std::abs(Camera->GetPosition().z) < FilterZoomThreshold)
            FilterActive = true;
        InitiateFilter();
        return false;
    });
}

void ShapeAccessWindow::State::SetCanvasEvents() {
    if (!Canvas)
        return;
    using Canvas_ = impl::CanvasControlImpl;
    using Mouse = Canvas_::Mouse;
    // Draws one frame: base map, then shapes over it, then the status bar. Rectangle and shape
    // changes are committed in between so that this frame shows them.
    Canvas->SetRenderHandler([this](Renderers::GraphicsEngine::Camera&) {
        if (ShapeRenderer) {
            // Inside the surface's frame, which holds the engine device's lock.
            if (auto* engine = dynamic_cast<Renderers::GraphicsEngine::impl::GraphicsDevice*>(EngineDevice.GetRaw()))
                if (IDirect3DDevice9* native = engine->GetNativeDevice()) {
                    // Without the depth test the later drawing covers the earlier one, so the
                    // order of the calls below decides what lies on top.
                    native->SetRenderState(D3DRS_ZENABLE, FALSE);
                    // The shape layers' points leave sprites on; the tiles' triangles must not get them.
                    native->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
                }
            BaseMap->Draw();
            ShapeRenderer->CommitLayerObjects(false);
            ShapeRenderer->Draw();
        }
        if (StatusBar.GetImpl())
            StatusBar.Render();
    });
    Canvas->SetMouseHandler(Canvas_::LeftButtonDown, [this](const Mouse& mouse) {
        Pointer = mouse.GetPoint();
        // With Control a press starts a selection rectangle; without it the press may begin a pan
        // and marks the extent for reloading.
        if (mouse.HasFlags(Mouse::Control)) {
            if (RectangleLayer) {
                RendererLock lock(ShapeRenderer.GetRaw());
                // The id column is added once, at the first rectangle; FindSelectionRectangle
                // relies on it.
                if (RectangleLayer->GetHeaderObject("id") == nullptr)
                    RectangleLayer->AddHeaderObject("id", 3);
                const ShapeLayerImpl::Point corner = ToWorld(Pointer);
                // All five points start at the pressed corner, a closed ring without area that the
                // mouse moves then stretch.
                const ShapeLayerImpl::Point ring[5] = {corner, corner, corner, corner, corner};
                // Made with its points, so that the spatial index holds it at its box.
                ShapeObjectImpl* rectangle = RectangleLayer->AddShapeObject(std::span(ring));
                rectangle->SetAttributeValue(RectangleLayer->GetHeaderObject("id"), ::Data::Variant(RectangleId),
                                             false);
            }
            Drawing->OnLeftButtonDown(mouse.KeyState, ToWorld(Pointer));
        } else {
            ReloadPending = true;
        }
    });
    Canvas->SetMouseHandler(Canvas_::MouseMove, [this](const Mouse& mouse) {
        const Spatial::Drawing::DrawingPoint world = ToWorld(mouse.GetPoint());
        const std::int32_t mode = Drawing->GetDrawingMode();
        if (mouse.HasFlags(Mouse::Control | Mouse::LeftButton) && (mode == 2 || mode == 3)) {
            RendererLock lock(ShapeRenderer.GetRaw());
            if (ShapeObjectImpl* rectangle = FindSelectionRectangle()) {
                // Converted again on each move from the stored pixel.
                const Spatial::Drawing::DrawingPoint press = ToWorld(Pointer);
                // Orders the corners whatever the direction of the drag. A press at (10, 20) moved
                // to (4, 30) gives x from 4 to 10 and y from 20 to 30.
                const double minX = std::min(press.x, world.x), maxX = std::max(press.x, world.x);
                const double minY = std::min(press.y, world.y), maxY = std::max(press.y, world.y);
                // The first corner is repeated at the end to close the ring.
                const ShapeLayerImpl::Point ring[5] = {
                    {minX, minY, 0.0}, {maxX, minY, 0.0}, {maxX, maxY, 0.0}, {minX, maxY, 0.0}, {minX, minY, 0.0}};
                // Takes the shape out of the layer's index and puts it back at its new box.
                rectangle->SetPartPoints(0, ring, 5, nullptr);
            }
        }
        // Hovering belongs to Control as well; without the key an earlier highlight is cleared.
        if (mouse.HasFlags(Mouse::Control))
            Drawing->OnMouseMove(mouse.KeyState, world);
        else
            Drawing->ClearHover();
        if (ShapeRenderer)
            ShapeRenderer->CommitLayerObjects(true);
    });
    Canvas->SetMouseHandler(Canvas_::LeftButtonUp, [this](const Mouse& mouse) {
        const Spatial::Drawing::DrawingPoint world = ToWorld(mouse.GetPoint());
        // Starts without area at the release point, so that a release with no rectangle selects
        // nothing further down.
        Box2 box{{world.x, world.y}, {world.x, world.y}};
        {
            RendererLock lock(ShapeRenderer.GetRaw());
            if (ShapeObjectImpl* rectangle = FindSelectionRectangle()) {
                box = RectangleBox(*rectangle);
                // Removed whether or not Control is still held, so the next drag starts with an
                // empty layer.
                RectangleLayer->RemoveShapeObject(rectangle);
            }
        }
        if (Drawing->GetDrawingMode() == 2 && mouse.HasFlags(Mouse::Control)) {
            // Shift extends the selection; without it the list is cleared first through row -1.
            const bool add = mouse.HasFlags(Mouse::Shift);
            if (!add)
                SetRowState(List->GetHandle(), -1, 0, LVIS_SELECTED | LVIS_FOCUSED | LVIS_CUT | LVIS_DROPHILITED);
            // A plain click or a perfectly straight drag has a product of 0 and selects no shapes.
            if ((box.max.x - box.min.x) * (box.max.y - box.min.y) > 0.0) {
                if (add) {
                    // Adding keeps what was selected: only the shapes not yet selected are toggled on.
                    std::vector<ShapeObjectImpl*> before = Source->GetSelectedShapes();
                    Drawing->SelectObjectsInRectangle(box, false);
                    // Puts back what the rectangle may have switched off. With A selected and a
                    // rectangle around A and B, both are selected at the end. A shape that no
                    // longer has a layer is passed over.
                    for (ShapeObjectImpl* shape : before)
                        if (shape->GetLayer() != nullptr)
                            shape->GetLayer()->SelectShapeObject(shape, false);
                } else {
                    Drawing->SelectObjectsInRectangle(box, true);
                }
            }
            SyncListSelection(Source->GetSelectedShapes());
        }
        if (RectangleLayer)
            Drawing->UpdateLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(RectangleLayer));
        if (ReloadPending) {
            // Runs once per press without Control, at the end of the drag.
            ReloadVisibleExtent();
            ReloadPending = false;
        }
    });
    Canvas->SetResizeHandler([this] {
        // Works on a copy because ZoomTo clears PendingZoom while it still reads the box it was
        // given.
        if (const std::optional<Box2> box = PendingZoom)
            ZoomTo(*box);
    });
    Canvas->SetMouseWheelHandler([this](const Mouse&, int) {
        const double z = Camera ? std::abs(Camera->GetPosition().z) : 0.0;
        // Turns the filter off when zooming out past the threshold and on again when coming back,
        // as long as a value is typed. At exactly 25000 the state is kept.
        if (z > FilterZoomThreshold && FilterActive && !ValueText.empty())
            FilterActive = false;
        else if (z < FilterZoomThreshold && !FilterActive && !ValueText.empty())
            FilterActive = true;
        // Called on each wheel step, even if the state did not change; requests made during a
        // running load collapse into one.
        InitiateFilter();
    });
}

void ShapeAccessWindow::State::ImportLayer(const Box2& box) {
    // The preview opens over the box it loads, at its set distance.
    if (Camera && Georeferencer && std::isfinite(box.min.x) && std::isfinite(box.max.y) && box.min.x <= box.max.x &&
        box.min.y <= box.max.y) {
        // Centres the camera on the box but keeps its distance. An empty or reversed box leaves
        // the camera where it is.
        const auto centre =
            Georeferencer->FromWorld({(box.min.x + box.max.x) / 2.0, (box.min.y + box.max.y) / 2.0, 0.0});
        const auto position = Camera->GetPosition();
        Camera->SetPosition(centre.x, centre.y, position.z);
        Camera->UpdateView();
    }
    const Core::Ptr<ZR::Interfaces::IShapeLayer> display = Source->GetDisplayLayer().GetInterface();
    Drawing->AddShapeLayer(display);
    Drawing->SelectLayer(display);
    // Both callbacks are set before FilterGeometry requests the first load, so its result cannot
    // arrive unheard.
    Source->SetLayerUpdatedCallback([this](Spatial::Shape::ShapeLayer) { OnLayerUpdated(); });
    Source->SetLayerErrorCallback([this](std::string message) { OnLayerError(message); });
    Source->SetColor(Geometry::Color4<float>{0.5f, 0.5f, 0.5f, 0.5f});
    Source->FilterGeometry(box);
}

// Makes sure that one filter run is under way and at most one waits. Typing three letters quickly
// starts a timer for the first, while the second and third each replace the waiting one. When the
// load reports back, OnLayerUpdated calls this again and the waiting timer becomes the current
// one. The timer's function reads the filter fields when it runs, so it uses the latest text.
void ShapeAccessWindow::State::InitiateFilter() {
    if (!CurrentTimer) {
        if (!QueuedTimer) {
            CurrentTimer = Platform::Threading::CreateTimer(0, [this] { ApplyFilter(); });
        } else {
            CurrentTimer = std::move(QueuedTimer);
            QueuedTimer.Reset();
        }
        CurrentTimer->ExecuteIn(1e9);
    } else {
        // Created but not started; assigning it drops a request that was already waiting.
        QueuedTimer = Platform::Threading::CreateTimer(0, [this] { ApplyFilter(); });
    }
    // The status item follows at once, without waiting for the timer.
    SetItemVisible("filterStatus", FilterActive);
}

// Runs from the timer and requests the load. The current timer is not cleared here but when the
// load reports its result.
void ShapeAccessWindow::State::ApplyFilter() {
    SetItemVisible("loading", true);
    SetItemVisible("error", false);
    SetItemVisible("filterStatus", FilterActive);
    // Only one of the source's own attribute names reaches it; the value goes as a value.
    const std::vector<std::string> names = Source->GetAttributeNames();
    // The attribute name comes from a combo box filled earlier, so it is checked against the names
    // the source has now.
    const bool known = std::find(names.begin(), names.end(), FilterAttribute) != names.end();
    if (FilterActive && known)
        Source->SetAttributeFilter(FilterAttribute, ValueText);
    else
        Source->SetAttributeFilter("", "");
}

void ShapeAccessWindow::State::OnLayerUpdated() {
    // The count comes first: rows must exist in the list before their selection can be set.
    List->SetItemCount(static_cast<int>(FeatureCount()));
    SyncListSelection(Source->GetSelectedShapes());
    SetItemVisible("loading", false);
    StatusBar.Render();
    // Cleared before the waiting timer is looked at. Otherwise InitiateFilter would find a run in
    // progress and queue the request once more.
    CurrentTimer.Reset();
    Drawing->UpdateAllLayers();
    if (QueuedTimer)
        InitiateFilter();
}

void ShapeAccessWindow::State::OnLayerError(const std::string& message) {
    // The text may quote a request with its credentials, so it is redacted before it reaches the
    // log.
    Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZR::UI::Components::ShapeAccessWindow::OnLayerError",
                                __FILE__, __LINE__, "Error from async task: %s",
                                Platform::Logger::RedactCredentials(message).c_str());
    // A failed load ends like a successful one, so the list is refreshed and a waiting filter
    // still gets its turn. The status items are set afterwards, since this call changes "loading"
    // itself.
    OnLayerUpdated();
    SetItemVisible("error", true);
    SetItemVisible("loading", false);
}

// Marks the rows of the given shapes as selected and scrolls to the last selected row. Rows
// selected before stay so; a caller that wants a fresh selection clears the list first.
void ShapeAccessWindow::State::SyncListSelection(const std::vector<ShapeObjectImpl*>& shapes) {
    ListFollowsSelection = false;
    HWND list = List->GetHandle();
    for (ShapeObjectImpl* shape : shapes) {
        const int index = shape->GetLayer() == nullptr ? -1 : shape->GetIndex();
        SetRowState(list, index, 3, 15);
    }
    ListFollowsSelection = true;
    // The list can only be asked for the next selected row, so the loop walks to the end: with
    // rows 3 and 8 selected, last becomes 8.
    int last = -1;
    for (int row = NextSelected(list, -1); row >= 0; row = NextSelected(list, row))
        last = row;
    if (last >= 0)
        SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(last), FALSE);
}

void ShapeAccessWindow::State::ZoomToSelection(int row) {
    // Starts as an empty box with its minimum above its maximum; shapes without valid bounds do
    // not extend it.
    Box2 box = Box2::Empty();
    for (ShapeObjectImpl* shape : Source->GetSelectedShapes()) {
        if (!shape->HasValidBox())
            continue;
        box.Extend({shape->Box.min.x, shape->Box.min.y});
        box.Extend({shape->Box.max.x, shape->Box.max.y});
    }
    // Still reversed when nothing usable is selected, and then the view stays. Otherwise 150 units
    // are added on each side: (1000, 2000) to (1100, 2050) becomes (850, 1850) to (1250, 2200).
    if (box.min.x <= box.max.x)
        ZoomTo(Box2{{box.min.x - 150.0, box.min.y - 150.0}, {box.max.x + 150.0, box.max.y + 150.0}});
    if (row >= 0)
        SendMessageW(List->GetHandle(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

void ShapeAccessWindow::State::ZoomTo(const Box2& box) {
    if (!Camera || !Georeferencer)
        return;
    // A preview the layout has not sized yet takes the box when it gets its size.
    RECT client{};
    if (!Canvas || !GetClientRect(Canvas->GetHandle(), &client) || client.right <= 0 || client.bottom <= 0) {
        PendingZoom = box;
        return;
    }
    // Forgets an older request, which would otherwise pull the view back at the next resize.
    PendingZoom.reset();
    // The viewport is set first so that the fit uses the canvas's present proportions.
    Camera->SetViewport(client.right, client.bottom);
    const auto first = Georeferencer->FromWorld({box.min.x, box.max.y, 0.0});
    const auto second = Georeferencer->FromWorld({box.max.x, box.min.y, 0.0});
    // Extending an empty box by two opposite corners orders them, whichever way the scene's axes
    // run against the world's.
    Box2 scene = Box2::Empty();
    scene.Extend({first.x, first.y});
    scene.Extend({second.x, second.y});
    Camera->ZoomToExtent(scene);
}

void ShapeAccessWindow::State::ReloadVisibleExtent() {
    SetItemVisible("loading", true);
    SetItemVisible("error", false);
    // Without a georeferencer the box stays empty and is passed on like that.
    Box2 box = Box2::Empty();
    if (Georeferencer)
        Georeferencer->GetViewExtent(box);
    Source->FilterGeometry(box);
}

// Replaces the callbacks, which capture this, before cancelling, so the cancellation cannot call
// into the window. It runs on WM_CLOSE, after the modal loop and in the destructor, so it must
// bear being repeated.
void ShapeAccessWindow::State::Disconnect() {
    Source->SetLayerUpdatedCallback([](Spatial::Shape::ShapeLayer) {});
    Source->SetLayerErrorCallback([](std::string) {});
    Source->CancelLoad();
}

ShapeAccessWindow::ShapeAccessWindow(const Graphics::GraphicsInfrastructure& infrastructure,
                                     const Core::Ptr<Renderers::GraphicsEngine::IGraphicsDevice>& engineDevice,
                                     const Graphics::GraphicsDevice& graphicsDevice,
                                     Spatial::Shape::Services::ShapeAccess source, const Box2& box,
                                     const std::string& language)
    : m_state(std::make_unique<State>()) {
    State& state = *m_state;
    // Texts, source and devices must be in place before Build, which uses them to create the
    // controls and to request the first load.
    state.Texts = TextTable(language);
    FillTexts(state.Texts);
    state.Source = std::move(source);
    state.Infrastructure = infrastructure;
    state.EngineDevice = engineDevice;
    state.Device = graphicsDevice;
    state.Build(box);
}

ShapeAccessWindow::~ShapeAccessWindow() {
    // Covers a window that is destroyed without ever having been shown.
    if (m_state && m_state->Source)
        m_state->Disconnect();
}

HWND ShapeAccessWindow::GetWindow() const { return m_state->Window->GetHandle(); }

// The camera is null when no canvas could be created; the zoom is then skipped too.
Core::Ptr<Renderers::GraphicsEngine::impl::Camera> ShapeAccessWindow::ZoomTo(const Box2& box) {
    m_state->ZoomTo(box);
    return m_state->Camera;
}

// Blocks until the window closes and returns the selected shapes, or an empty vector unless it was
// closed with Insert. The pointers are borrowed from the source's layers, so the caller must not
// use them after those are gone.
std::vector<Spatial::Shape::impl::ShapeObjectImpl*> ShapeAccessWindow::ShowDialog() {
    State& state = *m_state;
    Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher = Platform::Threading::CreateThreadDispatcher();
    // The task may run after the window is gone: it holds the window and checks its handle.
    Core::Ptr<ShapeAccessWindow> self(this);
    // Brings renderer and drawing up to date and repaints the filter list. It is posted before the
    // modal loop so that it can run once messages are being handled.
    dispatcher->PostVoid([self] {
        if (self->m_state->ShapeRenderer)
            self->m_state->ShapeRenderer->CommitLayerObjects(true);
        self->m_state->Drawing->UpdateAllLayers();
        HWND list = self->m_state->FilterList->GetHandle();
        if (IsWindow(list))
            InvalidateRect(list, nullptr, TRUE);
    });
    state.Window->ShowModal(true, true);
    // No load result may reach the window after it closed: the running load and its
    // pending request are cancelled, and the display layer stays as it is.
    state.Disconnect();
    // Dropping both timers keeps a filter that was still waiting from starting a load after the
    // close.
    state.CurrentTimer.Reset();
    state.QueuedTimer.Reset();
    state.Loader->Stop();
    // Read after the loop has ended, when the Insert command had its chance to set it.
    const int result = state.Window->GetModalResult();
    std::vector<ShapeObjectImpl*> selected = state.Source->GetSelectedShapes();
    if (result != ::UI::Ok)
        return {};
    return selected;
}

std::string ShapeAccessWindow::GetLayerName() const {
    ShapeLayerImpl* display = m_state->Display();
    // Both a missing layer and a layer without a name give an empty string.
    const char* name = display == nullptr ? nullptr : display->GetName();
    return name == nullptr ? std::string() : std::string(name);
}

std::string ShapeAccessWindow::GetIdentifyAttribute() const { return m_state->IdentifyAttribute; }

// The handles belong to the window and are valid only as long as it exists. The canvas handle is
// null when there is no canvas.
ShapeAccessWindow::Controls ShapeAccessWindow::GetControls() const {
    const State& state = *m_state;
    return {state.List->GetHandle(),
            state.FilterList->GetHandle(),
            state.IdentifyList->GetHandle(),
            state.ValueEdit->GetHandle(),
            state.CancelButton->GetHandle(),
            state.InsertButton->GetHandle(),
            state.Canvas ? state.Canvas->GetHandle() : nullptr};
}

bool ShapeAccessWindow::IsFilterActive() const { return m_state->FilterActive; }

// Is 1 during a Control drag and 0 otherwise, also without a preview.
std::int32_t ShapeAccessWindow::GetRectangleShapeCount() const {
    return m_state->RectangleLayer ? m_state->RectangleLayer->GetShapeObjectCount() : 0;
}

// A name that was never set counts as hidden.
bool ShapeAccessWindow::IsItemVisible(const std::string& name) const {
    auto found = m_state->ItemVisible.find(name);
    return found != m_state->ItemVisible.end() && found->second;
}

} // namespace ZR::UI::Components
