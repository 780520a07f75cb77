// The control headers first: the view's namespace ZR::UI::Components::Graphics would hide
// ::Graphics from them.
#include "CanvasControls.h"
#include "StatisticsControlImpl.h"

#include "Graphics/CrossSectionControllerImpl.h"

#include <ZR/Extensions/CVGrid.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Lidar/LasHelper.h>
#include <ZR/Structures/Style.h>
#include <ZR/UI/Limits.h>

#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <Core/StringFormat.h>
#include <Platform/Logger.h>
#include <UI/Theme.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <span>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include <sys/stat.h>

namespace ZR::UI::Components::Graphics {

namespace {

struct ControllerText {
    CrossSectionText id;
    const char* key;
    const char* english;
    const char* slovenian;
};

// SelectAllSeries and DeselectAllSeries have no entry.
constexpr ControllerText Texts[] = {
    {CrossSectionText::Refresh, "Refresh", "Refresh", "Osveži"},
    {CrossSectionText::ResetView, "ResetView", "Reset view", "Ponastavi pogled"},
    {CrossSectionText::InsertNewPointAtStart, "InsertNewPointAtStart", "Insert new point at start",
     "Vsavi novo točko na začetek"},
    {CrossSectionText::InsertNewPointAtEnd, "InsertNewPointAtEnd", "Insert new point at end",
     "Vstavi novo točko na konec"},
    {CrossSectionText::ApplyHeightHighPoint, "ApplyHeightHighPoint", "Apply height (high point)",
     "Nastavi višino (najvišja točka)"},
    {CrossSectionText::ApplyHeightLowPoint, "ApplyHeightLowPoint", "Apply height (low point)",
     "Nastavi višino (najnižja točka)"},
    {CrossSectionText::ApplyHeightHighPointsNotFound, "ApplyHeightHighPointsNotFound",
     "Apply height (high point) - Points not found!", "Nastavi višino (najvišja točka) - Ne najdem točk!"},
    {CrossSectionText::ApplyHeightLowPointsNotFound, "ApplyHeightLowPointsNotFound",
     "Apply height (low point) - Points not found!", "Nastavi višino (najnižja točka) - Ne najdem točk!"},
    {CrossSectionText::SetHeightForLeftPoint, "SetHeightForLeftPoint", "Set height for left point",
     "Nastavi višino na levo točko"},
    {CrossSectionText::SetHeightForRightPoint, "SetHeightForRightPoint", "Set height for right point",
     "Nastavi višino na desno točko"},
    {CrossSectionText::InsertPointHere, "InsertPointHere", "Insert new point here", "Vstavi novo točko na tem mestu"},
    {CrossSectionText::XZXAxisName, "XZXAxisName", "X coordinate (perpendicular to line view)",
     "Koordinata X (pravokotno na pogled premice)"},
    {CrossSectionText::XZYAxisName, "XZYAxisName", "Z coordinate (height)", "Koordinata Z (višina)"},
    {CrossSectionText::YZXAxisName, "YZXAxisName", "Y coordinate (parallel with line view)",
     "Koordinata Y (vzporedno na pogled premice)"},
    {CrossSectionText::YZYAxisName, "YZYAxisName", "Z coordinate (height)", "Koordinata Z (višina)"},
    {CrossSectionText::XYXAxisName, "XYXAxisName", "X coordinate", "Koordinata X"},
    {CrossSectionText::XYYAxisName, "XYYAxisName", "Y coordinate", "Koordinata Y"},
    {CrossSectionText::Reclassify, "Reclassify", "Reclassify...", "Spremeni razred..."},
};

constexpr const char* TextKeys[] = {"Refresh",
                                    "ResetView",
                                    "InsertNewPointAtStart",
                                    "InsertNewPointAtEnd",
                                    "ApplyHeightHighPoint",
                                    "ApplyHeightLowPoint",
                                    "ApplyHeightHighPointsNotFound",
                                    "ApplyHeightLowPointsNotFound",
                                    "SetHeightForLeftPoint",
                                    "SetHeightForRightPoint",
                                    "InsertPointHere",
                                    "SelectAllSeries",
                                    "DeselectAllSeries",
                                    "XZXAxisName",
                                    "XZYAxisName",
                                    "YZXAxisName",
                                    "YZYAxisName",
                                    "XYXAxisName",
                                    "XYYAxisName",
                                    "Reclassify"};

constexpr const char* ControllerClass = "ZR::UI::Components::Graphics::impl::CrossSectionControllerImpl";

// WM_MOUSELEAVE; the window layer does not send it yet.
constexpr int MouseLeave = 0x02A3;

using ZR::Structures::_STYLE;
using Point3 = Geometry::Point3<double>;

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    const std::string other(b);
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A LAS path taken from layer data: a regular file (links resolved) named ".las" in any case.
std::filesystem::path CheckedLasPath(const std::string& text) {
    namespace fs = std::filesystem;
    const fs::path path(text);
    if (!EqualsIgnoringCase(path.extension().string(), ".las"))
        throw std::runtime_error("Not a LAS file: " + text);
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    if (error || !fs::is_regular_file(resolved, error))
        throw std::runtime_error("Not a regular file: " + text);
    return resolved;
}

// The file's system from its ".prj", which is outside text of bounded size; empty without one.
Core::Ptr<ZR::Interfaces::ICrs> ProjectionOf(const std::filesystem::path& lasPath) {
    namespace fs = std::filesystem;
    const fs::path prj = ZR::Spatial::Lidar::LasHelper::ProjectionPath(lasPath);
    std::error_code error;
    if (!fs::exists(prj, error))
        return {};
    if (!fs::is_regular_file(prj, error))
        throw std::runtime_error("Projection file is not a regular file: " + prj.string());
    if (fs::file_size(prj, error) > ZR::UI::Limits::MaxSectionProjectionFileBytes)
        throw std::runtime_error("Projection file " + prj.string() + " is larger than MaxSectionProjectionFileBytes (" +
                                 std::to_string(ZR::UI::Limits::MaxSectionProjectionFileBytes) + " bytes)");
    return ZR::Spatial::Lidar::LasHelper::GetProjection(lasPath);
}

// A whole file coordinate, refused outside the 64-bit range.
std::int64_t ToFileCoordinate(double value) {
    if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18)
        throw std::runtime_error("The section box lies outside the file's coordinate range");
    return static_cast<std::int64_t>(value);
}

} // namespace

const char* CrossSectionTextKey(CrossSectionText id) {
    const auto index = static_cast<std::size_t>(id);
    return index < std::size(TextKeys) ? TextKeys[index] : "";
}

namespace impl {

CrossSectionControllerImpl::CrossSectionControllerImpl(const Core::Ptr<CrossSectionUIImpl>& window_,
                                                       const Core::Ptr<CrossSectionRendererImpl>& renderer_,
                                                       const LayerPtr& pathLayer_, const LayerPtr& lasFootprints_,
                                                       const Core::Ptr<Drawing>& drawing_)
    : texts(window_ ? window_->texts.GetLanguage() : std::string("en")), window(window_), renderer(renderer_),
      pathLayer(pathLayer_), lasFootprints(lasFootprints_), drawing(drawing_) {
    if (!window || !renderer)
        throw std::runtime_error("The cross-section controller needs its window and renderer");
    InitializeTexts();
    Initialize();
    InitializeCrossSectionLayer();
    InitializeClassSeries();
}

CrossSectionControllerImpl::~CrossSectionControllerImpl() {
    *m_alive = false;
    ReleaseResources();
}

void CrossSectionControllerImpl::InitializeTexts() {
    for (const ControllerText& text : Texts) {
        texts.Set(text.key, "en", text.english);
        texts.Set(text.key, "sl", text.slovenian);
    }
}

std::string CrossSectionControllerImpl::Text(CrossSectionText id) const {
    return texts.Translate(CrossSectionTextKey(id));
}

void CrossSectionControllerImpl::Initialize() {
    const std::weak_ptr<bool> alive = m_alive;
    auto guarded = [this, alive](auto body) {
        return [this, alive, body](auto&&... args) {
            const auto flag = alive.lock();
            if (!flag || !*flag)
                return false;
            return body(args...);
        };
    };
    // 1: the drawing surface follows every non-zero size, as the renderer does.
    auto& host = *window->drawingHost;
    host.AddMessageHandler(WM_SIZE, guarded([this](HWND, WPARAM, LPARAM lParam, LRESULT&) {
                               const int width = LOWORD(lParam), height = HIWORD(lParam);
                               if (width != 0 && height != 0) {
                                   if (window->swapChain)
                                       window->swapChain->Resize(static_cast<std::uint32_t>(width),
                                                                 static_cast<std::uint32_t>(height));
                                   renderer->Resize(width, height);
                                   UpdateProjection();
                               }
                               Render();
                               return false;
                           }));
    auto x = [](LPARAM lParam) { return static_cast<std::int32_t>(static_cast<short>(LOWORD(lParam))); };
    auto y = [](LPARAM lParam) { return static_cast<std::int32_t>(static_cast<short>(HIWORD(lParam))); };
    // 2 to 11: the pointer.
    host.AddMessageHandler(WM_MOUSEMOVE, guarded([this, x, y](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
                               OnMouseMove(x(lParam), y(lParam), static_cast<std::uint32_t>(wParam));
                               return false;
                           }));
    host.AddMessageHandler(MouseLeave, guarded([this](HWND, WPARAM, LPARAM, LRESULT&) {
                               SetCursorKind(IDC_ARROW, 0);
                               return false;
                           }));
    host.AddMessageHandler(WM_SETCURSOR, guarded([](HWND, WPARAM, LPARAM, LRESULT& result) {
                               result = TRUE;
                               return true;
                           }));
    const std::pair<int, std::int32_t> downs[] = {{WM_LBUTTONDOWN, 1}, {WM_RBUTTONDOWN, 2}, {WM_MBUTTONDOWN, 16}};
    for (const auto& [message, button] : downs)
        host.AddMessageHandler(message, guarded([this, x, y, button = button](HWND, WPARAM, LPARAM lParam, LRESULT&) {
                                   OnMouseDown(x(lParam), y(lParam), button);
                                   return false;
                               }));
    const std::pair<int, std::int32_t> ups[] = {{WM_LBUTTONUP, 1}, {WM_RBUTTONUP, 2}, {WM_MBUTTONUP, 16}};
    for (const auto& [message, button] : ups)
        host.AddMessageHandler(message, guarded([this, x, y, button = button](HWND, WPARAM, LPARAM lParam, LRESULT&) {
                                   OnMouseUp(x(lParam), y(lParam), button);
                                   return false;
                               }));
    host.AddMessageHandler(WM_MOUSEWHEEL, guarded([this](HWND, WPARAM wParam, LPARAM, LRESULT& result) {
                               OnMouseWheel(static_cast<std::int16_t>(HIWORD(wParam)),
                                            static_cast<std::uint16_t>(LOWORD(wParam)));
                               result = 0;
                               return true;
                           }));
    // 12
    window->AddMessageHandler(WM_CLOSE, guarded([this](HWND, WPARAM, LPARAM, LRESULT&) {
                                  ReleaseResources();
                                  return false;
                              }));

    const auto [width, height] = window->drawingHost->GetClientSize();
    renderer->Resize(width, height);

    if (!::UI::IsDarkMode()) {
        renderer->clearColour = {0.95f, 0.95f, 0.95f, 1.0f};
        renderer->plot->UseLightColours();
    }

    if (pathLayer) {
        shapeViewHandler = Core::MakeObject<ShapeViewHandler>(this, m_alive);
        window->GetShapeView().ShowLayers({pathLayer.GetRaw()});
        window->GetShapeView().SetHandler(shapeViewHandler.GetRaw());
    } else {
        auto shapeView = window->GetShapeView();
        if (shapeView->IsVisible() || shapeView->HasStyle(WS_VISIBLE))
            shapeView->Show(SW_HIDE);
    }

    // 13, 14, 15: the views.
    auto showView = [this, alive](std::int32_t newView) {
        return [this, alive, newView] {
            const auto flag = alive.lock();
            if (!flag || !*flag || !renderer)
                return;
            view = newView;
            UpdateData(true);
            const auto box = selectionBoxes.find(view);
            renderer->plot->Selection = box == selectionBoxes.end() ? std::nullopt : std::optional<Box2>(box->second);
        };
    };
    window->AddButtonEvents(showView(XZPerpendicularView), showView(YZParallelView), showView(XYTopDownView));
    // 16, 17: the point series through the canvas or through Direct3D 11.
    for (const auto& [command, direct3D] : {std::pair{CrossSectionUIImpl::Direct2DCommand, false},
                                            std::pair{CrossSectionUIImpl::Direct3D11Command, true}})
        window->buttonBar->AddCommandHandler(command, [this, alive, direct3D = direct3D] {
            const auto flag = alive.lock();
            if (!flag || !*flag || !renderer)
                return;
            renderer->plot->SetDirect3DPoints(direct3D);
            Render();
        });

    // 18 to 22: the class list.
    const auto& classes = ZR::Spatial::Lidar::LasHelper::GetClassifications().entries;
    auto& list = *window->classList;
    list.SetItemTextProvider([this, alive](int column, const std::string&, int row) -> std::optional<std::string> {
        const auto flag = alive.lock();
        const auto& entries = ZR::Spatial::Lidar::LasHelper::GetClassifications().entries;
        if (!flag || !*flag || row < 0 || static_cast<std::size_t>(row) >= entries.size())
            return std::string();
        const auto& entry = entries[static_cast<std::size_t>(row)];
        switch (column) {
        case 0: return std::string("⚫");
        case 1: return std::to_string(entry.code) + " - " + entry.name;
        case 2: {
            const auto series = seriesByClass.find(entry.code);
            return series == seriesByClass.end() ? std::string() : std::to_string(series->second->Points.size());
        }
        default: return std::string();
        }
    });
    list.SetItemGroupProvider([](int row) {
        const auto& entries = ZR::Spatial::Lidar::LasHelper::GetClassifications().entries;
        if (row < 0 || static_cast<std::size_t>(row) >= entries.size())
            return 3;
        const std::int32_t kind = entries[static_cast<std::size_t>(row)].kind;
        return kind >= 0 && kind <= 2 ? kind : 3;
    });
    for (int i = 0; i < 2; ++i)
        list.SetItemStyleProvider(
            [](int column, const std::string&, int row) -> std::optional<::UI::ListViewItemStyle> {
                const auto& entries = ZR::Spatial::Lidar::LasHelper::GetClassifications().entries;
                if (column != 0 || row < 0 || static_cast<std::size_t>(row) >= entries.size())
                    return std::nullopt;
                ::UI::ListViewItemStyle style;
                style.textColor = entries[static_cast<std::size_t>(row)].colour;
                style.backgroundColor = {0, 0, 0, 0};
                return style;
            });
    list.AddItemChangedEvent([this, alive](int, const std::string&, int row) {
        const auto flag = alive.lock();
        if (!flag || !*flag || row == -1)
            return;
        QueueClassVisibility();
    });
    list.SetItemCount(static_cast<int>(classes.size()));
    // A list that keeps its rows shows each in the group it is put in.
    for (std::size_t row = 0; row < classes.size(); ++row) {
        LVITEMW item{};
        item.mask = LVIF_GROUPID;
        item.iItem = static_cast<int>(row);
        item.iGroupId = classes[row].kind >= 0 && classes[row].kind <= 2 ? classes[row].kind : 3;
        SendMessageW(list.GetHandle(), LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }

    // Guide lines 2 and 3 dashed, 4 solid.
    const Geometry::Color4<float> guideColour{0.8f, 0.0f, 0.0f, 0.5f};
    auto dashed = Core::MakeObject<::Graphics::Canvas::Plotting::impl::PlotMarkerStyleImpl>(
        renderer->canvasRenderer.GetRaw(), guideColour, 1, 3.0f);
    auto solid = Core::MakeObject<::Graphics::Canvas::Plotting::impl::PlotMarkerStyleImpl>(
        renderer->canvasRenderer.GetRaw(), guideColour, 0, 3.0f);
    renderer->plot->MarkerStyles[2] = dashed;
    renderer->plot->MarkerStyles[3] = dashed;
    renderer->plot->MarkerStyles[4] = solid;

    const auto dpi = static_cast<float>(window->GetDpi() > 0 ? window->GetDpi() : 96);
    renderer->canvasRenderer->SetDpi({dpi, dpi});
}

void CrossSectionControllerImpl::QueueClassVisibility() {
    if (classUpdatePending || !window)
        return;
    classUpdatePending = true;
    const std::weak_ptr<bool> alive = m_alive;
    window->GetDispatchQueue().Push([this, alive] {
        const auto flag = alive.lock();
        if (flag && *flag)
            ApplyClassVisibility();
    });
    PostMessageW(window->GetHandle(), ::UI::WM_USER_DISPATCH, 0, 0);
}

void CrossSectionControllerImpl::InitializeCrossSectionLayer() {
    if (!pathLayer)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    auto makeLayer = [this](std::int32_t code, const char* name, std::uint32_t argb) {
        LayerPtr layer = ZR::Spatial::Shape::impl::CreateShapeLayer(code);
        layer->SetName(name);
        _STYLE style = *layer->GetStyleRecord();
        style.SetColor(static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                       static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f);
        style.Symbols[_STYLE::Point].Show = false;
        style.Symbols[_STYLE::Breakpoint].Show = false;
        style.Symbols[_STYLE::Outline].Show = true;
        layer->SetStyleRecord(style);
        layer->SetVisible(pathLayer->IsVisible());
        // The drawing tool's edits never touch it.
        layer->SetEditFlags({true, false, false});
        return layer;
    };

    areaLayer = makeLayer(0x1003, "Crosssection area", 0xFFBF0F00);
    {
        _STYLE style = *areaLayer->GetStyleRecord();
        style.Symbols[_STYLE::Outline].Size = 1.0f;
        style.Symbols[_STYLE::Fill].Show = true;
        style.Symbols[_STYLE::Fill].Color.a = 0.25f;
        areaLayer->SetStyleRecord(style);
    }
    pathLayer->AddNewShapeLink(areaLayer.GetRaw(), [this, alive](Shape* source, Layer* target) -> Shape* {
        const auto flag = alive.lock();
        return flag && *flag ? LinkAreaShape(source, target) : nullptr;
    });
    if (drawing)
        drawing->AddSupportLayer(Drawing::LayerPtr(static_cast<ZR::Interfaces::IShapeLayer*>(areaLayer.GetRaw())));
    Platform::Logger::LogRecord(Platform::Logger::LevelInfo,
                                "ZR::UI::Components::Graphics::impl::CrossSectionControllerImpl::"
                                "InitializeCrossSectionLayer",
                                __FILE__, 804, "%s", "Crosssection layer visualization created!");

    viewportLayer = makeLayer(0x1002, "Crosssection viewport", 0xFF0F0F0F);
    {
        _STYLE style = *viewportLayer->GetStyleRecord();
        style.Symbols[_STYLE::Outline].Size = 6.0f;
        style.Symbols[_STYLE::LineDirection].Show = true;
        style.Symbols[_STYLE::LineDirection].Flag = true;
        style.Symbols[_STYLE::LineDirection].Size = 4.0f;
        style.Symbols[_STYLE::Fill].Show = false;
        viewportLayer->SetStyleRecord(style);
    }
    pathLayer->AddNewShapeLink(viewportLayer.GetRaw(), [this, alive](Shape* source, Layer* target) -> Shape* {
        const auto flag = alive.lock();
        return flag && *flag ? LinkViewportShape(source, target) : nullptr;
    });
    if (drawing)
        drawing->AddSupportLayer(Drawing::LayerPtr(static_cast<ZR::Interfaces::IShapeLayer*>(viewportLayer.GetRaw())));
    Platform::Logger::LogRecord(Platform::Logger::LevelInfo,
                                "ZR::UI::Components::Graphics::impl::CrossSectionControllerImpl::"
                                "InitializeCrossSectionLayer",
                                __FILE__, 859, "%s", "Crosssection Viewport layer visualization created!");
}

void CrossSectionControllerImpl::InitializeClassSeries() {
    const auto& classes = ZR::Spatial::Lidar::LasHelper::GetClassifications().entries;
    // The list's rows are the table's entries: a standard class selects its own row (the
    // table need not list the standard classes first).
    int row = 0;
    for (const auto& entry : classes) {
        auto series = Core::MakeObject<Series>(renderer->canvasRenderer.GetRaw(),
                                               std::to_string(entry.code) + " - " + entry.name, entry.colour, "");
        series->Visible = entry.kind == 0;
        seriesByClass[entry.code] = series;
        renderer->plot->AddSeries(series.GetRaw());
        classSeries.push_back(series);
        if (entry.kind == 0) {
            if (window && window->classList) {
                LVITEMW item{};
                item.mask = LVIF_STATE;
                item.state = LVIS_SELECTED | LVIS_FOCUSED;
                item.stateMask = LVIS_SELECTED | LVIS_FOCUSED | LVIS_CUT | LVIS_DROPHILITED;
                SendMessageW(window->classList->GetHandle(), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                             reinterpret_cast<LPARAM>(&item));
            }
        }
        ++row;
    }
}

// ---------------------------------------------------------------- geometry

Geometry::Point2<double> CrossSectionControllerImpl::RotateIntoSegmentFrame(const SectionSegment& segment, double x,
                                                                            double y) {
    const double dx = segment.b.x - segment.a.x, dy = segment.b.y - segment.a.y, dz = segment.b.z - segment.a.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double ux = length > 0.0 ? dx / length : 0.0, uy = length > 0.0 ? dy / length : 0.0;
    const double angle = std::numbers::pi / 2.0 - std::atan2(uy, ux);
    const double c = std::cos(angle), s = std::sin(angle);
    const double px = x - segment.a.x, py = y - segment.a.y;
    return {segment.a.x + px * c - py * s, segment.a.y + px * s + py * c};
}

std::vector<SectionVertex> CrossSectionControllerImpl::BuildSectionArea(const SectionSegment& segment,
                                                                        bool wholeSegment) const {
    const double dx = segment.b.x - segment.a.x, dy = segment.b.y - segment.a.y, dz = segment.b.z - segment.a.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double plan = std::hypot(dx, dy);
    // A segment without plan length has no band.
    if (!(length > 0.0) || !(plan > 0.0) || !std::isfinite(length))
        return {};
    const double s = wholeSegment ? 0.0 : depthStart, e = wholeSegment ? 1.0 : depthEnd;
    const SectionVertex start{segment.a.x + dx * s, segment.a.y + dy * s, segment.a.z + dz * s};
    const SectionVertex end{segment.a.x + dx * e, segment.a.y + dy * e, segment.a.z + dz * e};
    // The left normal in plan, of unit length, so the band is sectionWidth wide whatever the slope.
    const double half = sectionWidth / 2.0;
    const double nx = -dy / plan * half, ny = dx / plan * half;
    const SectionVertex leftStart{start.x + nx, start.y + ny, start.z};
    return {leftStart,
            {end.x + nx, end.y + ny, end.z},
            {end.x - nx, end.y - ny, end.z},
            {start.x - nx, start.y - ny, start.z},
            leftStart};
}

bool CrossSectionControllerImpl::IsCurrentShapeValid() const { return pathShape && pathShape->GetLayer() != nullptr; }

namespace {

// The segment of a part, when it has one at that index.
std::optional<SectionSegment> SegmentOf(const ZR::Spatial::Shape::impl::ShapeObjectImpl& shape, std::int32_t part,
                                        std::int32_t segment) {
    if (part < 0 || static_cast<std::size_t>(part) >= shape.Parts.size() || segment < 0)
        return std::nullopt;
    const auto& points = shape.Parts[static_cast<std::size_t>(part)].Points;
    if (points.size() < 2 || static_cast<std::size_t>(segment) >= points.size() - 1)
        return std::nullopt;
    return SectionSegment{points[static_cast<std::size_t>(segment)], points[static_cast<std::size_t>(segment) + 1]};
}

bool Inside(std::span<const SectionVertex> ring, double x, double y) {
    return ZR::Spatial::Shape::PolygonContainsPoint(ring, Point3{x, y, 0.0}, false);
}

} // namespace

std::optional<std::vector<SectionVertex>> CrossSectionControllerImpl::LinkedBand(Shape* source) const {
    if (source == nullptr || source != pathShape.GetRaw())
        return std::nullopt;
    const auto segment = SegmentOf(*source, partIndex, segmentIndex);
    if (!segment)
        return std::nullopt;
    return BuildSectionArea(*segment, false);
}

CrossSectionControllerImpl::Shape* CrossSectionControllerImpl::LinkAreaShape(Shape* source, Layer* target) {
    if (source == nullptr || target == nullptr)
        return nullptr;
    Core::ObjectLock<Layer> sourceGuard(source->GetLayer());
    Core::ObjectLock<Layer> targetGuard(target);
    const auto band = LinkedBand(source);
    if (!band || band->empty())
        return nullptr;
    return target->AddShapeObject(std::span<const Layer::Point>(*band));
}

CrossSectionControllerImpl::Shape* CrossSectionControllerImpl::LinkViewportShape(Shape* source, Layer* target) {
    if (source == nullptr || target == nullptr || view == XYTopDownView)
        return nullptr;
    Core::ObjectLock<Layer> sourceGuard(source->GetLayer());
    Core::ObjectLock<Layer> targetGuard(target);
    const auto band = LinkedBand(source);
    if (!band || band->size() <= 3)
        return nullptr;
    const Layer::Point edge[2] = {view == YZParallelView ? (*band)[0] : (*band)[3],
                                  view == YZParallelView ? (*band)[1] : (*band)[4]};
    return target->AddShapeObject(std::span<const Layer::Point>(edge));
}

// ---------------------------------------------------------------- source and updates

void CrossSectionControllerImpl::RemoveLayersFromDrawingAndLinks() {
    if (drawing) {
        for (const LayerPtr& layer : {areaLayer, viewportLayer})
            if (layer)
                drawing->UnregisterLayer(Drawing::LayerPtr(static_cast<ZR::Interfaces::IShapeLayer*>(layer.GetRaw())));
    }
    if (pathLayer) {
        for (const LayerPtr& layer : {areaLayer, viewportLayer})
            if (layer)
                pathLayer->RemoveLayerLink(layer.GetRaw());
    }
}

void CrossSectionControllerImpl::SetSource(const LayerPtr& layer, const ShapePtr& shape, std::int32_t part,
                                           std::int32_t segment) {
    if (layer.GetRaw() != pathLayer.GetRaw()) {
        RemoveLayersFromDrawingAndLinks();
        pathLayer = layer;
        InitializeCrossSectionLayer();
    }
    if (pathLayer && shape && shape->GetLayer() == pathLayer.GetRaw())
        SelectShape(shape, part, segment);
}

void CrossSectionControllerImpl::SelectShape(const ShapePtr& shape, std::int32_t part, std::int32_t segment) {
    if (shape.GetRaw() != pathShape.GetRaw()) {
        cachedBox = Box3::Empty();
        cachedPaths.clear();
        pointsByClass.clear();
    }
    pathShape = shape;
    partIndex = part;
    segmentIndex = segment;
    UpdateDataOnShape(shape, part, segment);
}

void CrossSectionControllerImpl::UpdateData(bool immediate) {
    if (immediate) {
        if (IsCurrentShapeValid())
            UpdateDataOnShape(pathShape, partIndex, segmentIndex);
        return;
    }
    if (updateTimerId != 0 || !window)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    // The timer's id is known once it runs: AddTimer gives the window's counter + 1.
    auto id = std::make_shared<int>(0);
    *id = window->AddTimer(static_cast<std::uint32_t>(updateDelayMs), [this, alive, id] {
        const auto flag = alive.lock();
        if (!flag || !*flag)
            return;
        Core::Ptr<CrossSectionUIImpl> owner = window;
        if (IsCurrentShapeValid())
            UpdateDataOnShape(pathShape, partIndex, segmentIndex);
        updateTimerId = 0;
        if (owner)
            owner->RemoveTimer(static_cast<std::uint64_t>(*id));
    });
    updateTimerId = *id;
}

void CrossSectionControllerImpl::UpdateProjection() {
    if (!renderer)
        return;
    const auto area = renderer->plot->GetPlotArea();
    const double width = area.max.x - area.min.x;
    if (width > 0.0 && zoom > 0.0 && baseScale > 0.0)
        sectionWidth = width / (zoom * baseScale);
    RefreshLinkedShapes();
    UpdateData(false);
}

void CrossSectionControllerImpl::RefreshLinkedShapes() {
    if (!pathLayer)
        return;
    {
        Core::ObjectLock<Layer> guard(pathLayer.GetRaw());
        for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(pathLayer->GetShapeObjectCount()); ++i)
            if (Shape* shape = pathLayer->GetShapeObjectAt(i))
                shape->UpdateLinkedShapes();
    }
    if (drawing)
        for (const LayerPtr& layer : {pathLayer, areaLayer, viewportLayer})
            if (layer)
                drawing->UpdateLayer(Drawing::LayerPtr(static_cast<ZR::Interfaces::IShapeLayer*>(layer.GetRaw())));
}

void CrossSectionControllerImpl::UpdateDataOnShape(const ShapePtr& shape, std::int32_t part, std::int32_t segment) {
    if (!shape || !renderer)
        return;
    const auto current = SegmentOf(*shape, part, segment);
    if (!current)
        return;
    const std::vector<SectionVertex> full = BuildSectionArea(*current, true);
    if (full.size() > 3) {
        for (const auto& series : classSeries) {
            series->Points.clear();
            series->BoundingBox = Box2::Empty();
        }
        renderer->plot->ClearMarkers();
        Layer* shapeLayer = shape->GetLayer();
        bool hit = cachedBox.min.x <= cachedBox.max.x;
        for (const SectionVertex& vertex : full)
            hit = hit && vertex.x >= cachedBox.min.x && vertex.x <= cachedBox.max.x && vertex.y >= cachedBox.min.y &&
                  vertex.y <= cachedBox.max.y;
        if (hit) {
            // The cache also names the footprints it was read from.
            std::vector<std::string> paths;
            const Box2 box{{cachedBox.min.x, cachedBox.min.y}, {cachedBox.max.x, cachedBox.max.y}};
            if (lasFootprints) {
                Core::ObjectLock<Layer> guard(lasFootprints.GetRaw());
                auto* header = lasFootprints->Information().Attributes.FindAttribute("Path");
                for (std::uint64_t i = 0;
                     header != nullptr && i < static_cast<std::uint64_t>(lasFootprints->GetShapeObjectCount()); ++i) {
                    Shape* footprint = lasFootprints->GetShapeObjectAt(i);
                    if (footprint != nullptr && lasFootprints->IsSelected(footprint) &&
                        footprint->IntersectsBoundingBox(box))
                        paths.push_back(footprint->GetAttributeValue("Path").Value.ToString());
                }
            }
            hit = paths == cachedPaths;
        }
        if (hit)
            updateDelayMs = 50;
        else
            ReloadPoints(full, shapeLayer);
        ProjectSectionPoints(*current);
    }
    FitViewAndGuides(*current);
    SetViewAxisTitles();
    renderer->plot->UpdatePointBuffer();
    Render();
    RefreshLinkedShapes();
    if (window && window->classList)
        window->classList->RedrawAllItems();
    AnalyzeSection();
}

void CrossSectionControllerImpl::ReloadPoints(const std::vector<SectionVertex>& band, Layer* shapeLayer) {
    cachedBox = Box3::Empty();
    cachedPaths.clear();
    pointsByClass.clear();
    updateDelayMs = 1000;
    Box3 bounds = Box3::Empty();
    for (const SectionVertex& vertex : band)
        bounds.Extend(vertex);
    if (!lasFootprints)
        return;
    const Box2 plan{{bounds.min.x, bounds.min.y}, {bounds.max.x, bounds.max.y}};
    std::vector<std::string> read;
    bool failed = false;
    Core::ObjectLock<Layer> guard(lasFootprints.GetRaw());
    auto* header = lasFootprints->Information().Attributes.FindAttribute("Path");
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(lasFootprints->GetShapeObjectCount()); ++i) {
        Shape* footprint = lasFootprints->GetShapeObjectAt(i);
        if (footprint == nullptr || !lasFootprints->IsSelected(footprint) || !footprint->IntersectsBoundingBox(plan))
            continue;
        const std::string path = header != nullptr ? footprint->GetAttributeValue("Path").Value.ToString() : "";
        std::error_code error;
        if (path.empty() || !std::filesystem::exists(path, error))
            continue;
        read.push_back(path);
        // A file that fails is logged and skipped; the others are still read.
        try {
            ReadFootprint(path, band, shapeLayer);
        } catch (const std::exception& e) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                        "ZR::UI::Components::Graphics::impl::CrossSectionControllerImpl::"
                                        "UpdateDataOnShape",
                                        __FILE__, 1356, "LasFile exception: %s", std::string(e.what()));
            failed = true;
        }
    }
    // A partial read is shown but not kept as complete: the next refresh reads again.
    if (!failed) {
        cachedBox = bounds;
        cachedPaths = std::move(read);
    }
}

void CrossSectionControllerImpl::ReadFootprint(const std::string& text, const std::vector<SectionVertex>& band,
                                               Layer* shapeLayer) {
    const std::filesystem::path path = CheckedLasPath(text);
    // The object is opened by the path the layer names; the checked one is the same file.
    LasObjectPtr las = Core::MakeObject<ZR::Spatial::Lidar::impl::LasObjectImpl>(path);
    {
        struct stat info {};
        if (::stat(las->GetFilePath().c_str(), &info) == 0)
            readFiles[las->GetFilePath()] = {static_cast<std::uint64_t>(info.st_size),
                                             static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                                                 info.st_mtim.tv_nsec};
    }
    Core::Ptr<ZR::Interfaces::ICrs> fileCrs = ProjectionOf(path);
    ZR::Interfaces::ICrs* layerCrs = shapeLayer != nullptr ? shapeLayer->GetSourceCrs() : nullptr;
    std::optional<ZR::Spatial::Shape::CrsTransformationChoice> toLayer, toFile;
    if (fileCrs && layerCrs != nullptr && fileCrs->GetSrsId() != layerCrs->GetSrsId()) {
        toLayer = ZR::Spatial::Shape::CreateCrsTransformation(fileCrs.GetRaw(), layerCrs);
        toFile = ZR::Spatial::Shape::CreateCrsTransformation(layerCrs, fileCrs.GetRaw());
    }
    std::vector<SectionVertex> corridor = band;
    if (toFile)
        toFile->Transform(corridor.data(), corridor.data() + corridor.size());
    Box3 bounds = Box3::Empty();
    for (const SectionVertex& vertex : corridor)
        bounds.Extend(vertex);
    const auto& scale = las->GetScale();
    const auto& offset = las->GetOffset();
    for (int axis = 0; axis < 3; ++axis)
        if (!(std::fabs(scale[axis]) > 0.0) || !std::isfinite(scale[axis]) || !std::isfinite(offset[axis]))
            throw std::runtime_error("LAS file " + text + " has an unusable scale or offset");
    // The lower bound rounded down and the upper up: no edge point is lost, also below zero.
    std::int64_t low[3], high[3];
    const double minima[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
    const double maxima[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        const double a = (minima[axis] - offset[axis]) / scale[axis], b = (maxima[axis] - offset[axis]) / scale[axis];
        low[axis] = ToFileCoordinate(std::floor(std::min(a, b)));
        high[axis] = ToFileCoordinate(std::ceil(std::max(a, b)));
    }
    const ZR::Spatial::Lidar::impl::LasObjectImpl::Box box{{low[0], low[1], low[2]}, {high[0], high[1], high[2]}};

    const std::size_t classCount = classSeries.size();
    // Accepted points first, then carried into the layer's system in one run.
    std::vector<Point3> positions;
    std::vector<std::pair<std::uint64_t, std::int32_t>> records;
    las->Filter(box, false, [&](const LAS::const_Point& point, std::uint64_t index) {
        const double x = point.GetX() * scale[0] + offset[0];
        const double y = point.GetY() * scale[1] + offset[1];
        if (!Inside(corridor, x, y))
            return;
        const std::int32_t code = point.GetClassification();
        if (static_cast<std::size_t>(code) >= classCount)
            return;
        positions.push_back({x, y, point.GetZ() * scale[2] + offset[2]});
        records.emplace_back(index, code);
    });
    if (toLayer)
        toLayer->Transform(positions.data(), positions.data() + positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        pointsByClass[records[i].second].push_back(
            SectionPoint{records[i].first, positions[i].x, positions[i].y, positions[i].z, las});
}

void CrossSectionControllerImpl::ProjectSectionPoints(const SectionSegment& segment) {
    const std::vector<SectionVertex> area = BuildSectionArea(segment, false);
    if (area.size() <= 3)
        return;
    for (const auto& [code, points] : pointsByClass) {
        const auto series = seriesByClass.find(code);
        if (series == seriesByClass.end())
            continue;
        std::vector<Geometry::Point2<double>> plotted;
        plotted.reserve(points.size());
        for (const SectionPoint& point : points) {
            if (!Inside(area, point.x, point.y))
                continue;
            switch (view) {
            case XZPerpendicularView:
                plotted.push_back({RotateIntoSegmentFrame(segment, point.x, point.y).x - segment.a.x, point.z});
                break;
            case YZParallelView:
                plotted.push_back({RotateIntoSegmentFrame(segment, point.x, point.y).y - segment.a.y, point.z});
                break;
            default: plotted.push_back({point.x - segment.a.x, point.y - segment.a.y}); break;
            }
        }
        if (!plotted.empty())
            series->second->AddPoints(plotted);
    }
}

void CrossSectionControllerImpl::FitViewAndGuides(const SectionSegment& segment) {
    auto& plot = *renderer->plot;
    Box2 box = Box2::Empty();
    for (const auto& series : classSeries)
        if (series->Visible && !series->Points.empty()) {
            box.Extend(series->BoundingBox.min);
            box.Extend(series->BoundingBox.max);
        }
    const auto area = plot.GetPlotArea();
    const double W = area.max.x - area.min.x, H = area.max.y - area.min.y;
    if (box.min.x <= box.max.x && box.min.y <= box.max.y) {
        const double w = box.max.x - box.min.x, h = box.max.y - box.min.y;
        const double k = W > 0.0 && H > 0.0 ? std::min(W, H) / std::max(W, H) : 1.0;
        if (w > 0.0 && h > 0.0) {
            if (w > h) {
                box.min.y -= (w - h) * 0.5 * k;
                box.max.y += (w - h) * 0.5 * k;
            } else if (w < h) {
                box.min.x -= (h - w) * 0.5 * k;
                box.max.x += (h - w) * 0.5 * k;
            }
        }
        plot.SetBounds(box);
    }
    plot.ClearMarkers();
    const Box2 bounds = plot.GetBounds();
    if (!(bounds.min.x <= bounds.max.x && bounds.min.y <= bounds.max.y))
        return;
    const double dx = segment.b.x - segment.a.x, dy = segment.b.y - segment.a.y, dz = segment.b.z - segment.a.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    switch (view) {
    case XZPerpendicularView: plot.AddMarker({{0.0, bounds.min.y}, {0.0, bounds.max.y}}); break;
    case YZParallelView: {
        plot.AddMarker({{0.0, bounds.min.y}, {0.0, bounds.max.y}});
        plot.AddMarker({{length, bounds.min.y}, {length, bounds.max.y}});
        if (depthStart == 0.0 && depthEnd == 1.0) {
            const double s = (bounds.max.x - bounds.min.x) / heightSearchDivisor;
            plot.AddMarker({{0.0, plot.GetMaxYInWindow(0.0, s)}, {length, plot.GetMaxYInWindow(length, s)}});
            plot.AddMarker({{0.0, plot.GetMinYInWindow(0.0, s)}, {length, plot.GetMinYInWindow(length, s)}});
        }
        plot.AddMarker({{0.0, segment.a.z}, {length, segment.b.z}});
        break;
    }
    default: plot.AddMarker({{0.0, 0.0}, {dx, dy}}); break;
    }
}

void CrossSectionControllerImpl::SetViewAxisTitles() {
    switch (view) {
    case XZPerpendicularView:
        renderer->plot->SetAxisTitles(Text(CrossSectionText::XZXAxisName), Text(CrossSectionText::XZYAxisName));
        break;
    case YZParallelView:
        renderer->plot->SetAxisTitles(Text(CrossSectionText::YZXAxisName), Text(CrossSectionText::YZYAxisName));
        break;
    default:
        renderer->plot->SetAxisTitles(Text(CrossSectionText::XYXAxisName), Text(CrossSectionText::XYYAxisName));
        break;
    }
}

std::vector<ProjectedSectionPoint>
CrossSectionControllerImpl::CollectSectionPoints(const SectionSegment& segment) const {
    std::vector<ProjectedSectionPoint> result;
    const std::vector<SectionVertex> area = BuildSectionArea(segment, false);
    if (area.size() <= 3)
        return result;
    for (const auto& [code, points] : pointsByClass)
        for (const SectionPoint& point : points) {
            if (!Inside(area, point.x, point.y))
                continue;
            const auto r = RotateIntoSegmentFrame(segment, point.x, point.y);
            result.push_back({point.las, point.index, r.x, r.y, point.z, code});
        }
    return result;
}

void CrossSectionControllerImpl::ApplyClassVisibility() {
    classUpdatePending = false;
    if (!window || !window->classList)
        return;
    for (auto& [code, series] : seriesByClass)
        series->Visible = false;
    const auto& entries = ZR::Spatial::Lidar::LasHelper::GetClassifications().entries;
    for (int row : window->classList->GetSelectedItems()) {
        if (row < 0 || static_cast<std::size_t>(row) >= entries.size())
            continue;
        const auto series = seriesByClass.find(entries[static_cast<std::size_t>(row)].code);
        if (series != seriesByClass.end())
            series->second->Visible = true;
    }
    if (IsCurrentShapeValid())
        UpdateDataOnShape(pathShape, partIndex, segmentIndex);
}

void CrossSectionControllerImpl::Render() {
    if (!window || !renderer || !window->drawingHost)
        return;
    renderer->Render(window->drawingHost.GetRaw(), window->swapChain.GetRaw());
}

void CrossSectionControllerImpl::ReleaseResources() {
    RemoveLayersFromDrawingAndLinks();
    if (window && window->shapeView && shapeViewHandler)
        window->GetShapeView().SetHandler(nullptr);
    if (renderer && renderer->plot)
        renderer->plot->ClearSeries();
    classSeries.clear();
    seriesByClass.clear();
    if (window && updateTimerId != 0)
        window->RemoveTimer(static_cast<std::uint64_t>(updateTimerId));
    updateTimerId = 0;
    window.Reset();
    renderer.Reset();
    pathLayer.Reset();
    areaLayer.Reset();
    viewportLayer.Reset();
    lasFootprints.Reset();
    pathShape.Reset();
    drawing.Reset();
}

// ---------------------------------------------------------------- the user's commands

Geometry::Point2<float> CrossSectionControllerImpl::ToDip(std::int32_t x, std::int32_t y) const {
    const int dpi =
        window && window->drawingHost && window->drawingHost->GetDpi() > 0 ? window->drawingHost->GetDpi() : 96;
    return {static_cast<float>(x * 96 / dpi), static_cast<float>(y * 96 / dpi)};
}

void CrossSectionControllerImpl::SetCursorKind(LPCWSTR cursor, int kind) {
    SetCursor(LoadCursorW(nullptr, cursor));
    if (window && window->drawingHost)
        window->drawingHost->SetCursorType(kind);
}

std::int32_t CrossSectionControllerImpl::HitTestSelectionBox(const Geometry::Point2<float>& p) const {
    if (downPosition || !renderer || !renderer->plot->Selection)
        return 0;
    const Box2& box = *renderer->plot->Selection;
    const auto a = renderer->plot->DataToScreen(box.min), b = renderer->plot->DataToScreen(box.max);
    const float left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    const float top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    auto distance = [&](float x, float y) { return std::hypot(p.x - x, p.y - y); };
    const std::pair<std::int32_t, Geometry::Point2<float>> corners[] = {
        {7, {left, bottom}}, {8, {right, bottom}}, {6, {right, top}}, {5, {left, top}}};
    for (const auto& [code, corner] : corners)
        if (distance(corner.x, corner.y) < 5.0f)
            return code;
    // The closest point of an edge segment.
    auto edge = [&](float x0, float y0, float x1, float y1) {
        const float dx = x1 - x0, dy = y1 - y0, length = dx * dx + dy * dy;
        float t = length > 0.0f ? ((p.x - x0) * dx + (p.y - y0) * dy) / length : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        return distance(x0 + t * dx, y0 + t * dy);
    };
    const std::pair<std::int32_t, std::array<float, 4>> edges[] = {{4, {left, bottom, right, bottom}},
                                                                   {3, {right, top, right, bottom}},
                                                                   {2, {left, top, right, top}},
                                                                   {1, {left, top, left, bottom}}};
    for (const auto& [code, e] : edges)
        if (edge(e[0], e[1], e[2], e[3]) < 5.0f)
            return code;
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom ? 9 : 0;
}

void CrossSectionControllerImpl::OnMouseDown(std::int32_t x, std::int32_t y, std::int32_t button) {
    if (button != 1 || !renderer)
        return;
    const auto p = ToDip(x, y);
    const std::int32_t handle = HitTestSelectionBox(p);
    if (!draggingLine) {
        if (handle == 0)
            downPosition = p;
        dragHandle = {handle, true};
    }
}

void CrossSectionControllerImpl::OnMouseMove(std::int32_t x, std::int32_t y, std::uint32_t flags) {
    if (!renderer)
        return;
    auto& plot = *renderer->plot;
    const auto p = ToDip(x, y);
    const bool inside = plot.IsInPlotArea(p.x, p.y);
    const bool left = (flags & MK_LBUTTON) != 0;
    if (inside) {
        std::int32_t handle = HitTestSelectionBox(p);
        if (dragHandle.active)
            handle = dragHandle.handle;
        static const LPCWSTR Cursors[10] = {IDC_CROSS,    IDC_SIZEWE,   IDC_SIZENS,   IDC_SIZEWE,   IDC_SIZENS,
                                            IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZENESW, IDC_SIZENWSE, IDC_SIZEALL};
        static constexpr int Kinds[10] = {1, 9, 6, 9, 6, 7, 8, 8, 7, 5};
        const auto h = static_cast<std::size_t>(std::clamp(handle, 0, 9));
        SetCursorKind(Cursors[h], Kinds[h]);
        if (handle == 0) {
            if (downPosition && left) {
                const auto a = plot.ScreenToData(downPosition->x, downPosition->y), b = plot.ScreenToData(p.x, p.y);
                selectionBoxes[view] =
                    Box2{{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
                ShowSelectionBox();
            }
        } else {
            // The sides each handle moves: left, top, right, bottom.
            static constexpr std::array<float, 4> Masks[10] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                                                               {0, 0, 0, 1}, {1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 0, 1},
                                                               {0, 0, 1, 1}, {1, 1, 1, 1}};
            DragSelectionBox(flags, {p.x - static_cast<float>(lastMouse.x), p.y - static_cast<float>(lastMouse.y)},
                             Masks[h]);
        }
    } else {
        SetCursorKind(IDC_ARROW, 0);
    }
    // The path line dragged sideways in the XZ view.
    const auto& markers = plot.GetMarkers();
    if (view == XZPerpendicularView && markers.size() == 1 && (flags & MK_CONTROL) != 0) {
        const auto here = plot.ScreenToData(p.x, p.y);
        const double extent = plot.GetBounds().max.x - plot.GetBounds().min.x;
        if (draggingLine || std::fabs(here.x - markers[0].first.x) <= extent / 100.0) {
            draggingLine = true;
            SetCursorKind(IDC_SIZEWE, 9);
            if (left) {
                const auto area = plot.GetPlotArea();
                const float cx = (area.min.x + area.max.x) / 2, cy = (area.min.y + area.max.y) / 2;
                const double d =
                    plot.ScreenToData(cx + (p.x - static_cast<float>(lastMouse.x)), cy).x - plot.ScreenToData(cx, cy).x;
                MoveSegmentSideways(d);
            }
        }
    } else {
        draggingLine = false;
    }
    if (inside) {
        const auto here = plot.ScreenToData(p.x, p.y);
        plot.SetInformationText(Core::StringFormat("Coords: ( %.2f, %.2f )", here.x, here.y));
    }
    Render();
    lastMouse = {static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
}

void CrossSectionControllerImpl::OnMouseUp(std::int32_t x, std::int32_t y, std::int32_t button) {
    if (button == 2) {
        OnContextMenu(x, y);
        return;
    }
    if (button != 1)
        return;
    draggingLine = false;
    dragHandle.active = false;
    if (downPosition) {
        const auto p = ToDip(x, y);
        if (p.x == downPosition->x && p.y == downPosition->y) {
            selectionBoxes.erase(view);
            ShowSelectionBox();
        }
        downPosition.reset();
    }
}

void CrossSectionControllerImpl::OnMouseWheel(std::int16_t delta, std::uint16_t keys) {
    const double n = static_cast<double>(delta / 120);
    switch (keys) {
    case 0:
        // A notch forward magnifies by 1.2, one back by 0.8, within a finite range.
        if (n > 0)
            zoom *= std::pow(1.2, n);
        else if (n < 0)
            zoom *= std::pow(0.8, -n);
        if (!std::isfinite(zoom))
            zoom = 1.0;
        zoom = std::clamp(zoom, MinZoom, MaxZoom);
        break;
    case MK_SHIFT: depthEnd = std::clamp(depthEnd + n / 100.0, 0.0001, 1.0); break;
    case MK_CONTROL: {
        const double s = n / 200.0;
        if (depthEnd + s <= 1.0 && depthStart + s >= 0.0) {
            depthEnd = std::max(depthEnd + s, 0.0);
            depthStart = std::clamp(depthStart + s, 0.0, 1.0);
        } else if (depthStart + s < 0.0) {
            depthStart = 0.0;
        }
        break;
    }
    default: break;
    }
    UpdateProjection();
}

void CrossSectionControllerImpl::DragSelectionBox(std::uint32_t flags, const Geometry::Point2<float>& delta,
                                                  const std::array<float, 4>& mask) {
    if ((flags & MK_LBUTTON) == 0 || (mask[0] == 0 && mask[1] == 0 && mask[2] == 0 && mask[3] == 0) || downPosition ||
        !renderer || !renderer->plot->Selection)
        return;
    auto& plot = *renderer->plot;
    const auto a = plot.DataToScreen(plot.Selection->min), b = plot.DataToScreen(plot.Selection->max);
    float left = std::min(a.x, b.x), right = std::max(a.x, b.x), top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    if (mask[0] != 0 && mask[1] != 0 && mask[2] != 0 && mask[3] != 0) {
        left += delta.x;
        right += delta.x;
        top += delta.y;
        bottom += delta.y;
    } else {
        left += delta.x * mask[0];
        right += delta.x * mask[2];
        top += delta.y * mask[1];
        bottom += delta.y * mask[3];
    }
    const auto c = plot.ScreenToData(std::min(left, right), std::min(top, bottom));
    const auto d = plot.ScreenToData(std::max(left, right), std::max(top, bottom));
    selectionBoxes[view] = Box2{{std::min(c.x, d.x), std::min(c.y, d.y)}, {std::max(c.x, d.x), std::max(c.y, d.y)}};
    ShowSelectionBox();
}

void CrossSectionControllerImpl::ShowSelectionBox() {
    if (!renderer)
        return;
    const auto box = selectionBoxes.find(view);
    renderer->plot->Selection = box == selectionBoxes.end() ? std::nullopt : std::optional<Box2>(box->second);
}

std::optional<std::pair<CrossSectionControllerImpl::Layer::Point*, CrossSectionControllerImpl::Layer::Point*>>
CrossSectionControllerImpl::CurrentVertices() {
    if (!pathShape || partIndex < 0 || static_cast<std::size_t>(partIndex) >= pathShape->Parts.size() ||
        segmentIndex < 0)
        return std::nullopt;
    auto& points = pathShape->Parts[static_cast<std::size_t>(partIndex)].Points;
    if (points.size() < 2 || static_cast<std::size_t>(segmentIndex) >= points.size() - 1)
        return std::nullopt;
    return std::pair{&points[static_cast<std::size_t>(segmentIndex)],
                     &points[static_cast<std::size_t>(segmentIndex) + 1]};
}

void CrossSectionControllerImpl::GeometryChanged() {
    if (!pathShape)
        return;
    {
        Core::ObjectLock<Layer> guard(pathShape->GetLayer());
        pathShape->AfterPointsMoved(-1, -1);
        pathShape->SetModified(true);
        pathShape->UpdateLinkedShapes();
    }
    if (drawing)
        for (const LayerPtr& layer : {pathLayer, areaLayer, viewportLayer})
            if (layer)
                drawing->UpdateLayer(Drawing::LayerPtr(static_cast<ZR::Interfaces::IShapeLayer*>(layer.GetRaw())));
}

void CrossSectionControllerImpl::MoveSegmentSideways(double distance) {
    const auto vertices = view == XZPerpendicularView ? CurrentVertices() : std::nullopt;
    if (!vertices)
        return;
    auto& [a, b] = *vertices;
    const double dx = b->x - a->x, dy = b->y - a->y, plan = std::hypot(dx, dy);
    if (!(plan > 0.0))
        return;
    // v is the direction turned left; the vertices move by -d v, to the right for d > 0.
    const double vx = -dy / plan, vy = dx / plan;
    for (auto* vertex : {a, b}) {
        vertex->x -= distance * vx;
        vertex->y -= distance * vy;
    }
    GeometryChanged();
    auto& markers = renderer->plot->GetMarkers();
    if (markers.size() == 1) {
        auto moved = markers[0];
        moved.first.x += distance;
        moved.second.x += distance;
        markers[0] = moved;
    }
}

std::pair<std::optional<double>, std::optional<double>> CrossSectionControllerImpl::SearchEndHeights(bool high) const {
    if (!renderer || view != YZParallelView || !pathShape)
        return {};
    auto& plot = *renderer->plot;
    const Box2 bounds = plot.GetBounds();
    if (bounds.min.x > bounds.max.x || bounds.min.y > bounds.max.y)
        return {};
    const double w = (bounds.max.x - bounds.min.x) / heightSearchDivisor;
    // The highest or lowest point of every series within [x - w/2, x + w/2] and the visible heights.
    auto search = [&](double x) -> std::optional<double> {
        std::optional<double> found;
        for (const auto& series : plot.GetSeries())
            for (const auto& p : series->Points)
                if (p.x >= x - w / 2 && p.x <= x + w / 2 && p.y >= bounds.min.y && p.y <= bounds.max.y)
                    found = !found ? p.y : high ? std::max(*found, p.y) : std::min(*found, p.y);
        return found;
    };
    return {search(bounds.min.x), search(bounds.max.x)};
}

std::pair<double, double> CrossSectionControllerImpl::FindEndHeights(bool high) const {
    const auto [left, right] = SearchEndHeights(high);
    return {left.value_or(0.0), right.value_or(0.0)};
}

void CrossSectionControllerImpl::ApplyHeights(const std::pair<double, double>& heights) {
    const auto vertices = view == YZParallelView ? CurrentVertices() : std::nullopt;
    if (!vertices)
        return;
    vertices->first->z = heights.first;
    vertices->second->z = heights.second;
    GeometryChanged();
}

void CrossSectionControllerImpl::SetVertexHeight(float x, float y, bool right) {
    const auto vertices = view == YZParallelView && renderer ? CurrentVertices() : std::nullopt;
    if (!vertices)
        return;
    const auto p = ToDip(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    const auto here = renderer->plot->ScreenToData(p.x, p.y);
    (right ? vertices->second : vertices->first)->z = here.y;
    GeometryChanged();
}

namespace {

// The unit 3-D direction of a segment; zero for a zero-length one.
Point3 UnitDirection(const Point3& a, const Point3& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z, length = std::sqrt(dx * dx + dy * dy + dz * dz);
    return length > 0.0 ? Point3{dx / length, dy / length, dz / length} : Point3{0, 0, 0};
}

} // namespace

void CrossSectionControllerImpl::InsertPointAt(float x, float y) {
    const auto vertices = view == YZParallelView && renderer ? CurrentVertices() : std::nullopt;
    if (!vertices)
        return;
    const auto p = ToDip(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    const auto here = renderer->plot->ScreenToData(p.x, p.y);
    const Point3 u = UnitDirection(*vertices->first, *vertices->second);
    const Point3 point{vertices->first->x + u.x * here.x, vertices->first->y + u.y * here.x, here.y};
    pathShape->InsertPoint(static_cast<std::size_t>(partIndex), static_cast<std::size_t>(segmentIndex) + 1, point);
    GeometryChanged();
}

void CrossSectionControllerImpl::InsertPointAlongSegment(double distance) {
    const auto vertices = view == XZPerpendicularView ? CurrentVertices() : std::nullopt;
    if (!vertices || !std::isfinite(distance))
        return;
    const Point3 u = UnitDirection(*vertices->first, *vertices->second);
    const Point3 point{vertices->first->x + u.x * distance, vertices->first->y + u.y * distance,
                       vertices->first->z + u.z * distance};
    pathShape->InsertPoint(static_cast<std::size_t>(partIndex), static_cast<std::size_t>(segmentIndex) + 1, point);
    GeometryChanged();
}

Core::Ptr<::UI::impl::ContextMenuImpl> CrossSectionControllerImpl::BuildContextMenu(std::int32_t x, std::int32_t y) {
    if (!renderer || !window)
        return {};
    const auto p = ToDip(x, y);
    if (!renderer->plot->IsInPlotArea(p.x, p.y))
        return {};
    const std::weak_ptr<bool> alive = m_alive;
    auto command = [this, alive](std::function<void()> body) {
        return [this, alive, body = std::move(body)] {
            const auto flag = alive.lock();
            if (flag && *flag)
                body();
        };
    };
    auto refresh = [this] { UpdateData(true); };
    auto menu = Core::MakeObject<::UI::impl::ContextMenuImpl>();
    menu->AddItem(Text(CrossSectionText::Refresh), command(refresh));
    menu->AddItem(Text(CrossSectionText::ResetView), command([this, refresh] {
                      sectionWidth = 30.0;
                      baseScale = 20.0;
                      zoom = 1.0;
                      depthEnd = 1.0;
                      depthStart = 0.0;
                      heightSearchDivisor = 50.0;
                      cachedBox = Box3::Empty();
                      cachedPaths.clear();
                      pointsByClass.clear();
                      refresh();
                  }));
    const auto vertices = CurrentVertices();
    double length = 0.0;
    if (vertices) {
        const Point3 &a = *vertices->first, &b = *vertices->second;
        length = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
    }
    if (view == XZPerpendicularView) {
        menu->AddSeparator();
        // Offered while the fraction lies strictly inside the segment; the vertex goes to
        // fraction x length along it.
        for (const auto& [id, fraction] : {std::pair{CrossSectionText::InsertNewPointAtStart, depthStart},
                                           std::pair{CrossSectionText::InsertNewPointAtEnd, depthEnd}}) {
            if (vertices && fraction > 0.0 && fraction < 1.0)
                menu->AddItem(Text(id), command([this, refresh, fraction = fraction, length] {
                                  InsertPointAlongSegment(fraction * length);
                                  refresh();
                              }));
            else
                menu->AddDisabledItem(Text(id));
        }
    } else if (view == YZParallelView) {
        menu->AddSeparator();
        for (const bool high : {true, false}) {
            // Found apart from the value: ground at or below 0 m is found too.
            const auto [left, right] = SearchEndHeights(high);
            const std::pair<double, double> heights{left.value_or(0.0), right.value_or(0.0)};
            if (left && right)
                menu->AddItem(
                    Text(high ? CrossSectionText::ApplyHeightHighPoint : CrossSectionText::ApplyHeightLowPoint),
                    command([this, refresh, heights] {
                        ApplyHeights(heights);
                        refresh();
                    }));
            else
                menu->AddDisabledItem(Text(high ? CrossSectionText::ApplyHeightHighPointsNotFound
                                                : CrossSectionText::ApplyHeightLowPointsNotFound));
        }
        menu->AddSeparator();
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        for (const bool right : {false, true})
            menu->AddItem(
                Text(right ? CrossSectionText::SetHeightForRightPoint : CrossSectionText::SetHeightForLeftPoint),
                command([this, refresh, fx, fy, right] {
                    SetVertexHeight(fx, fy, right);
                    refresh();
                }));
        menu->AddSeparator();
        menu->AddItem(Text(CrossSectionText::InsertPointHere), command([this, refresh, fx, fy] {
                          InsertPointAt(fx, fy);
                          refresh();
                      }));
    }
    menu->AddSeparator();
    auto classes = Core::MakeObject<::UI::impl::ContextMenuImpl>();
    for (const auto& entry : ZR::Spatial::Lidar::LasHelper::GetClassifications().entries)
        if (entry.kind == 0)
            classes->AddItem(std::to_string(entry.code) + " - " + entry.name,
                             command([this, code = entry.code] { ReclassifyLidar(code); }));
    menu->AddSubMenu(Text(CrossSectionText::Reclassify), classes);
    return menu;
}

void CrossSectionControllerImpl::OnContextMenu(std::int32_t x, std::int32_t y) {
    const auto menu = BuildContextMenu(x, y);
    if (!menu || !window || !window->drawingHost)
        return;
    POINT screen{x, y};
    ClientToScreen(window->drawingHost->GetHandle(), &screen);
    menu->Show(window->drawingHost.GetRaw(), screen.x, screen.y);
}

void CrossSectionControllerImpl::ReclassifyLidar(std::int32_t code) {
    const auto vertices = CurrentVertices();
    if (!vertices)
        return;
    const SectionSegment segment{*vertices->first, *vertices->second};
    constexpr double Unbounded = std::numeric_limits<double>::infinity();
    double across[2] = {-Unbounded, Unbounded}, along[2] = {-Unbounded, Unbounded}, height[2] = {-Unbounded, Unbounded};
    auto narrow = [](double range[2], double low, double high) {
        range[0] = std::max(range[0], low);
        range[1] = std::min(range[1], high);
    };
    if (const auto box = selectionBoxes.find(XZPerpendicularView); box != selectionBoxes.end()) {
        narrow(across, box->second.min.x, box->second.max.x);
        narrow(height, box->second.min.y, box->second.max.y);
    }
    if (const auto box = selectionBoxes.find(YZParallelView); box != selectionBoxes.end()) {
        narrow(along, box->second.min.x, box->second.max.x);
        narrow(height, box->second.min.y, box->second.max.y);
    }
    auto within = [](const double range[2], double value) { return value >= range[0] && value <= range[1]; };
    std::unordered_map<ZR::Spatial::Lidar::impl::LasObjectImpl*, std::pair<LasObjectPtr, std::vector<std::uint64_t>>>
        selected;
    selected.max_load_factor(1.0f);
    for (const ProjectedSectionPoint& point : CollectSectionPoints(segment))
        if (within(across, point.x - segment.a.x) && within(along, point.y - segment.a.y) && within(height, point.z)) {
            auto& entry = selected[point.las.GetRaw()];
            entry.first = point.las;
            entry.second.push_back(point.index);
        }
    constexpr const char* function = "ZR::UI::Components::Graphics::impl::CrossSectionControllerImpl::ReclassifyLidar";
    constexpr const char* source = "ZR.UI.CrossSection/Graphics/CrossSectionControl";
    std::vector<LasObjectPtr> changed;
    for (auto& [raw, entry] : selected) {
        const std::string& path = entry.first->GetFilePath();
        Platform::Logger::LogRecord(Platform::Logger::LevelInfo, function, source, 1865,
                                    "Reclassifying: Points: %d, NewClass: %d, File: %s",
                                    static_cast<int>(entry.second.size()), code, path);
        // A file that fails is reported and the others go on; each is saved whole or not at all.
        try {
            const auto stamp = readFiles.find(path);
            struct stat info {};
            if (stamp == readFiles.end() || ::stat(path.c_str(), &info) != 0 ||
                static_cast<std::uint64_t>(info.st_size) != stamp->second.first ||
                static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec !=
                    stamp->second.second)
                throw std::runtime_error("the file changed since its points were read");
            CheckedLasPath(path);
            LAS::File file(path, LAS::OpenUpdate);
            int count = 0;
            for (std::uint64_t index : entry.second) {
                const std::int32_t current = file[index].GetClassification();
                const auto series = seriesByClass.find(current);
                if (series == seriesByClass.end() || !series->second->Visible)
                    continue;
                file.SetClassification(index, static_cast<std::uint8_t>(code));
                ++count;
            }
            if (count != 0 && file.IsModified()) {
                file.Save(LAS::SaveKeepHeader);
                changed.push_back(entry.first);
                Platform::Logger::LogRecord(Platform::Logger::LevelInfo, function, source, 1880,
                                            "Reclassified %d points out of %d, File: %s", count,
                                            static_cast<int>(entry.second.size()), path);
            }
        } catch (const std::exception& e) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, function, source, __LINE__,
                                        "Reclassification of %s failed: %s", path, std::string(e.what()));
        }
    }
    if (changed.empty())
        return;
    for (const auto& las : changed)
        readFiles.erase(las->GetFilePath());
    cachedBox = Box3::Empty();
    cachedPaths.clear();
    pointsByClass.clear();
    UpdateData(true);
    if (onReclassified)
        onReclassified(changed);
}

void CrossSectionControllerImpl::AnalyzeSection() {
    const auto vertices = CurrentVertices();
    if (!vertices || !window || !window->featuresWindow || !window->imageView)
        return;
    const SectionSegment segment{*vertices->first, *vertices->second};
    const std::vector<ProjectedSectionPoint> slab = CollectSectionPoints(segment);
    if (slab.empty())
        return;
    std::vector<const ProjectedSectionPoint*> visible;
    Box2 bounds = Box2::Empty();
    for (const ProjectedSectionPoint& point : slab) {
        const auto series = seriesByClass.find(point.classCode);
        if (series == seriesByClass.end() || !series->second->Visible)
            continue;
        visible.push_back(&point);
        bounds.Extend({point.x, point.y});
    }
    if (visible.empty())
        return;
    constexpr double Cell = 0.5;
    constexpr double Threshold = 0.1;
    const auto columns = static_cast<std::int64_t>(std::fabs((bounds.max.x - bounds.min.x + 1.0) / Cell));
    const auto rows = static_cast<std::int64_t>(std::fabs((bounds.max.y - bounds.min.y + 1.0) / Cell));
    if (columns <= 0 || rows <= 0)
        return;
    if (columns * rows > MaxAnalysisCells) {
        Platform::Logger::LogRecord(Platform::Logger::LevelInfo,
                                    "ZR::UI::Components::Graphics::impl::CrossSectionControllerImpl::AnalyzeSection",
                                    __FILE__, __LINE__,
                                    "The path analysis skips a grid of %lld cells, more than MaxAnalysisCells (%lld)",
                                    static_cast<long long>(columns * rows), static_cast<long long>(MaxAnalysisCells));
        return;
    }
    using ZR::Extensions::CVGrid;
    const auto width = static_cast<std::int32_t>(columns), height = static_cast<std::int32_t>(rows);
    CVGrid heights(width, height, {bounds.min, {bounds.min.x + width * Cell, bounds.min.y + height * Cell}},
                   {Cell, Cell, 1.0});
    for (const ProjectedSectionPoint* point : visible) {
        const auto column = static_cast<std::int64_t>((point->x - bounds.min.x) / Cell);
        const auto row = static_cast<std::int64_t>((point->y - bounds.min.y) / Cell);
        if (column >= 0 && column < width && row >= 0 && row < height)
            heights.At(static_cast<std::int32_t>(column), static_cast<std::int32_t>(row)) = point->z;
    }
    heights.ClosingByReconstruction();
    auto [normals, constants, errors] =
        heights.LofsNormals(static_cast<std::int32_t>(1.5 / Cell), static_cast<std::int32_t>(1.0 / Cell));
    const ZR::Extensions::GridStatistics errorStatistics = errors.GetStatistics2();

    const std::int32_t centre = width / 2;
    CVGrid widthMask = heights.ZeroLike(), centreMask = heights.ZeroLike();
    std::vector<double> widths, slopes, steps;
    std::vector<std::pair<std::int32_t, std::int32_t>> runs(static_cast<std::size_t>(height), {-1, -2});
    for (std::int32_t r = 0; r < height; ++r) {
        centreMask.At(centre, r) = 1.0;
        if (errors.At(centre, r) > Threshold)
            continue;
        std::int32_t left = centre, right = centre;
        while (left > 0 && errors.At(left - 1, r) <= Threshold)
            --left;
        while (right + 1 < width && errors.At(right + 1, r) <= Threshold)
            ++right;
        runs[static_cast<std::size_t>(r)] = {left, right};
        widths.push_back((right - left) * Cell);
        for (std::int32_t c = left; c <= right; ++c)
            widthMask.At(c, r) = 1.0;
        // The slope of the centre cell: the angle of its normal from the vertical.
        const cv::Vec3d n = normals.matrix.at<cv::Vec3d>(r, centre);
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length > 0.0)
            slopes.push_back(std::acos(std::clamp(n[2] / length, -1.0, 1.0)) * 180.0 / 3.14159265358979);
    }
    for (std::int32_t r = 0; r + 1 < height; ++r) {
        const auto [left, right] = runs[static_cast<std::size_t>(r)];
        double sum = 0.0;
        int count = 0;
        for (std::int32_t c = left; c <= right; ++c)
            if (widthMask.At(c, r) == 1.0 && errors.At(c, r) <= Threshold) {
                sum += std::fabs(heights.At(c, r + 1) - heights.At(c, r));
                ++count;
            }
        if (count > 0)
            steps.push_back(sum / count);
    }
    std::vector<double> errorValues;
    errorValues.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t r = 0; r < height; ++r)
        for (std::int32_t c = 0; c < width; ++c)
            errorValues.push_back(errors.At(c, r));

    auto& features = *window->featuresWindow;
    const std::vector<std::string> selected = features.GetSelectedAttributeNames();
    features.Clear();
    features.AddNumericAttribute("Width", "m", widths, 0.0, 20.0, 21, 2);
    features.AddNumericAttribute("Slope", "°", slopes, 0.0, 45.0, 46, 2);
    features.AddNumericAttribute("Height Difference", "m", steps, 0.0, 3.0, 61, 2);
    features.AddNumericAttribute("Lofs Errors", "", errorValues, 0.0, 1.0, 21, 2);
    features.GetListView()->ClearSelection();
    for (const std::string& name : selected)
        if (const int row = features.GetRowOf(name); row >= 0)
            features.GetListView()->SelectItem(row, true);

    auto& images = *window->imageView;
    const std::int32_t shown = images.GetCurrentIndex();
    images.images.clear();
    images.names.clear();
    CVGrid shownNormals = normals.Clone();
    shownNormals.matrix = shownNormals.matrix * 0.5 + cv::Scalar(0.5, 0.5, 0.5);
    // Three channels per cell from the error: below the reference, and otherwise.
    auto mask = [&](double reference) {
        CVGrid out = heights.ZeroLike(CVGrid::Vec3d);
        for (std::int32_t r = 0; r < height; ++r)
            for (std::int32_t c = 0; c < width; ++c) {
                const double e = errors.At(c, r);
                out.matrix.at<cv::Vec3d>(r, c) = e < reference ? cv::Vec3d(0.2, 1.0 - e, e) : cv::Vec3d(e, 0.1, 0.2);
            }
        return out;
    };
    CVGrid distances;
    widthMask.TransformDistances(distances, centreMask);
    images.AddImage("Heights", heights, true);
    images.AddImage("LoFS Constants", constants, true);
    images.AddImage("LoFS Normals", shownNormals, false);
    images.AddImage("LoFS Errors (RMSD)", errors, true);
    // Against the errors' mean (as written the error was compared with itself).
    images.AddImage("Error mean mask", mask(errorStatistics.mean), false);
    images.AddImage("Error median mask", mask(errorStatistics.median), false);
    images.AddImage("Width mask", widthMask, false);
    images.AddImage("Width distance transform", distances, true);
    images.SetCurrentIndex(shown);
    images.ShowImage(shown);
}

} // namespace impl

} // namespace ZR::UI::Components::Graphics
