/*
 * Sets up a plot with its text, pens and GPU objects for points, and handles coordinates, zooming
 * and picking. Bounds is the visible data rectangle and GetPlotArea the screen rectangle it fills;
 * DataToScreen and ScreenToData convert between them. In lane mode the visible, interactive series
 * get a strip left of the plot area and y ranges of their own in LaneRange, while x stays shared.
 * Outside lane mode SetBounds copies the common y range into every series. Changes to the view
 * therefore go through SetBounds, except where a single lane is adjusted.
 */
#include <Graphics/Canvas/Plotting/PlotImpl.h>

#include "../../D3D11/Resources.h"
#include "../../D3D11/Shaders.h"

#include <Graphics/States.h>

#include <Core/LogRecord.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace Graphics::Canvas::Plotting::impl {

namespace {

// Values for text alignment along the line; the next three are for paragraph alignment across it.
constexpr int Leading = 0, Trailing = 1, Centred = 2;
constexpr int Near = 0, Far = 1, Middle = 2;
// Highest label index of a pool, so a pool holds 21 labels.
constexpr std::int32_t LabelPoolCount = 20;

// Takes the resource off the renderer while the pointer is still held, then drops it. Null
// resources are passed over, so creations that yielded nothing and repeated calls do no harm.
template <class T>
void Forget(ICanvasRenderer* renderer, Core::Ptr<T>& resource) {
    if (renderer != nullptr && resource.GetRaw() != nullptr)
        renderer->RemoveResource(resource.GetRaw());
    resource = nullptr;
}

// Shared by the three shaders so that they read the same layout. Its order and sizes have to agree
// with the Constants structure, whose size is used for the buffer.
#define ZR_PLOT_CONSTANTS                                                                                              \
    "cbuffer ConstantBuffer : register(b0) {\n"                                                                        \
    "    float4x4 ProjViewModel;\n"                                                                                    \
    "    float4 FillColor;\n"                                                                                          \
    "    float4 BorderColor;\n"                                                                                        \
    "    float2 ViewSize;\n"                                                                                           \
    "    float PointSize;\n"                                                                                           \
    "    float Padding;\n"                                                                                             \
    "};\n"

// Hands on the clip-space point without SV_POSITION, because the geometry shader makes the real
// corners. There the offset is PointSize / ViewSize: clip space is 2 wide, so a point of 6 in a
// view of 600 pixels gets 0.01, or 3 pixels, to each side. Multiplying by w cancels the later
// perspective division and keeps the size constant.
const char* const PointVertexSource = ZR_PLOT_CONSTANTS
    "float4 main(float3 position : POSITION) : POSITION { return mul(ProjViewModel, float4(position, 1)); }\n";

// A square of PointSize pixels around the transformed point, its corners at (-1..1, -1..1).
const char* const PointGeometrySource =
    ZR_PLOT_CONSTANTS "struct Corner { float4 position : SV_POSITION; float2 uv : TEXCOORD0; };\n"
                      "[maxvertexcount(4)]\n"
                      "void main(point float4 input[1] : POSITION, inout TriangleStream<Corner> stream) {\n"
                      "    float2 half_size = PointSize / ViewSize;\n"
                      "    float2 corners[4] = { float2(-1, -1), float2(1, -1), float2(-1, 1), float2(1, 1) };\n"
                      "    for (int i = 0; i < 4; ++i) {\n"
                      "        Corner corner;\n"
                      "        corner.position = input[0] + float4(corners[i] * half_size * input[0].w, 0, 0);\n"
                      "        corner.uv = corners[i];\n"
                      "        stream.Append(corner);\n"
                      "    }\n"
                      "}\n";

// A disc in the fill colour with a rim in the border colour.
const char* const PointPixelSource =
    ZR_PLOT_CONSTANTS "float4 main(float4 position : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {\n"
                      "    float r = length(uv);\n"
                      "    if (r > 1)\n"
                      "        discard;\n"
                      "    return r > 0.6 ? BorderColor : FillColor;\n"
                      "}\n";

#undef ZR_PLOT_CONSTANTS

Core::Ptr<ISolidBrush> Brush(ICanvasRenderer* renderer, float r, float g, float b, float a) {
    Core::Ptr<ISolidBrush> brush;
    renderer->CreateSolidBrush(r, g, b, a, brush.GetAddressOf());
    return brush;
}

} // namespace

// Stands outside the unnamed namespace, so other sources of this namespace can link to it as well.
// Turns a failed creation into an exception.
void Require(bool made, const char* what) {
    if (!made)
        throw std::runtime_error(std::string("Failed to create the plot's ") + what + "!");
}

// Converts a drag in screen units into a shift in data units. Both edges move by the same amount,
// so the visible span keeps its size; y is left alone unless one of the vertical flags is set.
DataBox PlotPanRequest::Shift(const DataBox& box) const {
    const Geometry::Point2<double> moved = Plot->ScreenToData(static_cast<float>(DeltaX), static_cast<float>(DeltaY));
    // Subtracting the converted origin leaves the pure distance. If 400 units of screen show 100
    // units of data, a DeltaX of 40 gives 10. Screen y grows downwards, so a positive DeltaY gives
    // a negative shift.
    const Geometry::Point2<double> origin = Plot->ScreenToData(0.0f, 0.0f);
    const double ox = moved.x - origin.x, oy = moved.y - origin.y;
    DataBox result = box;
    result.min.x += ox;
    result.max.x += ox;
    if (PanVertically || PanLanesVertically) {
        result.min.y += oy;
        result.max.y += oy;
    }
    return result;
}

// Fonts come first, as layouts and label pools are made with them, then brushes before the pens
// that use them. The GPU part at the end is for drawing points and needs a device.
PlotImpl::PlotImpl(IGraphicsDevice* device, IDeviceContext* context, ICanvasRenderer* renderer)
    : GraphicsDevice(device), DeviceContext(context), Renderer(renderer) {
    ICanvasRenderer* canvas = Renderer.Get();
    canvas->CreateFont("Segoe UI", 11.0f, LabelFont.GetAddressOf());
    canvas->CreateFont("Segoe UI", 16.0f, TitleFont.GetAddressOf());
    canvas->CreateFont("Segoe UI", 13.0f, CaptionFont.GetAddressOf());
    // Makes a layout with its alignments set. It is used at once, so the renderer must be able to
    // create text layouts.
    const auto layout = [canvas](const std::string& text, IFont* font, int alignment, int paragraph) {
        Core::Ptr<ITextLayout> result;
        canvas->CreateTextLayout(text, font, result.GetAddressOf());
        result->SetTextAlignment(alignment);
        result->SetParagraphAlignment(paragraph);
        return result;
    };
    XTitle = layout("X axis", TitleFont.GetRaw(), Centred, Far);
    YTitle = layout("Y axis", TitleFont.GetRaw(), Centred, Near);
    InformationLayout = layout("Coordinates: ", LabelFont.GetRaw(), Centred, Near);
    BoundsLayout = layout("Bounds: ", LabelFont.GetRaw(), Leading, Far);
    ResetLabelPool(XLabels, LabelPoolCount, Centred, Near);
    ResetLabelPool(YLabels, LabelPoolCount, Trailing, Middle);
    // The first pool of lane labels; AddSeries appends a further one for each series.
    LaneLabels.emplace_back();
    ResetLabelPool(LaneLabels.back(), LabelPoolCount, Centred, Far);
    BackgroundBrush = Brush(canvas, 0.2f, 0.2f, 0.2f, 1);
    TitleBrush = Brush(canvas, 0.7f, 0.7f, 0.7f, 1);
    LabelBrush = Brush(canvas, 0.5f, 0.5f, 0.5f, 1);
    LaneTickBrush = Brush(canvas, 0.5f, 0.5f, 0.5f, 1);
    LaneCaptionBrush = Brush(canvas, 0.5f, 0.5f, 0.5f, 1);
    SelectionBrush = Brush(canvas, 0.93f, 0.89f, 0.51f, 1);
    ShadeBrush = Brush(canvas, 0, 0, 0, 0.75f);
    canvas->CreatePen(FramePen.GetAddressOf());
    // The pens use the brushes of the titles and labels, so recolouring those brushes is meant for
    // frame and grid too.
    FramePen->SetBrush(TitleBrush.GetRaw());
    FramePen->SetWidth(2.0f);
    canvas->CreatePen(GridPen.GetAddressOf());
    GridPen->SetBrush(LabelBrush.GetRaw());
    StrokeStyle dashed;
    dashed.dashStyle = 1;
    dashed.miterLimit = 10.0f;
    GridPen->SetStrokeStyle(dashed);
    canvas->CreatePen(LaneTickPen.GetAddressOf());
    LaneTickPen->SetBrush(LaneTickBrush.GetRaw());
    StrokeStyle solid;
    solid.miterLimit = 10.0f;
    LaneTickPen->SetStrokeStyle(solid);
    LaneTickPen->SetWidth(2.0f);
    // The results are not checked: a renderer without geometry, such as the GDI+ one, returns
    // false here and leaves these pointers unset, so they need a test before use.
    canvas->CreateGeometryGroup(SelectionGroup.GetAddressOf());
    canvas->CreateRectangleGeometry(AreaGeometry.GetAddressOf());
    canvas->CreateRectangleGeometry(SelectionGeometry.GetAddressOf());
    canvas->CreatePathGeometry(SelectionShadePath.GetAddressOf());
    canvas->CreatePathGeometry(SelectionOutlinePath.GetAddressOf());
    canvas->CreateMatrix(TextMatrix.GetAddressOf());
    TextMatrix->SetIdentity();
    DefaultMarkerStyle = Core::MakeObject<PlotMarkerStyleImpl>(canvas, Geometry::Color4<float>{0, 1, 1, 0.5f}, 0, 3.0f);
    // Without a device the plot still has its canvas resources, but none of the objects for
    // drawing points on the GPU.
    if (GraphicsDevice.GetRaw() == nullptr)
        return;
    IGraphicsDevice* d3d = GraphicsDevice.Get();
    Require(d3d->CreateVertexShaderFromSource(PointVertexSource, PointVertexShader.GetAddressOf()), "vertex shader");
    Require(d3d->CreateGeometryShaderFromSource(PointGeometrySource, PointGeometryShader.GetAddressOf()),
            "geometry shader");
    Require(d3d->CreatePixelShaderFromSource(PointPixelSource, PointPixelShader.GetAddressOf()), "pixel shader");
    Require(d3d->CreateInputLayout(PointInputLayout.GetAddressOf()), "input layout");
    // The elements are added before Create, and Create needs the compiled vertex shader to match
    // them with its inputs; hence the shader was made first.
    auto* input = Core::PtrCast<D3D11::impl::InputLayout>(PointInputLayout.GetRaw());
    input->AddElement(InputElementSemantic::Position, 0, 6);
    const auto& code = Core::PtrCast<D3D11::impl::VertexShaderImpl>(PointVertexShader.GetRaw())->GetCode();
    input->Create(code.data(), code.size());
    // Room for 1024 points of three floats, 12 bytes each, so 12288 bytes. Drawing more points
    // needs a larger buffer and a new capacity value.
    PointVertexCapacity = 1024;
    Require(d3d->CreateVertexBuffer(Usage::Dynamic, CpuAccessWrite, nullptr, PointVertexCapacity * 12,
                                    PointVertexBuffer.GetAddressOf()),
            "vertex buffer");
    Require(d3d->CreateConstantBuffer(Usage::Dynamic, CpuAccessWrite, nullptr, sizeof(Constants),
                                      ConstantBuffer.GetAddressOf()),
            "constant buffer");
    // Usual alpha blending, so translucent marker colours mix with what lies beneath.
    BlendDescription blend;
    blend.BlendEnable = true;
    blend.SrcBlend = blend.SrcBlendAlpha = Blend::SrcAlpha;
    blend.DestBlend = blend.DestBlendAlpha = Blend::InvSrcAlpha;
    PointBlendState = CreateBlendState(blend);
    // Points test and write depth. LessEqual lets a later point at the same depth cover an earlier
    // one, and pixels discarded outside the disc write no depth.
    DepthStencilDescription depth;
    depth.DepthEnable = true;
    depth.DepthWriteMask = DepthWriteMask::All;
    depth.DepthFunc = ComparisonFunc::LessEqual;
    PointDepthStencilState = CreateDepthStencilState(depth);
    RasterizerDescription raster;
    raster.CullMode = CullMode::None;
    raster.DepthClipEnable = true;
    raster.MultisampleEnable = true;
    raster.AntialiasedLineEnable = true;
    PointRasterizerState = CreateRasterizerState(raster);
}

// Series, markers and styles go while the renderer is still held, and each canvas resource is
// taken off the renderer before its pointer is dropped. Pens go before brushes, and layouts before
// fonts, so users are released ahead of what they use.
PlotImpl::~PlotImpl() {
    ICanvasRenderer* canvas = Renderer.GetRaw();
    DrawRanges.clear();
    MarkerStyles.clear();
    Markers.clear();
    DefaultMarkerStyle = nullptr;
    for (auto& caption : LaneCaptions)
        Forget(canvas, caption);
    for (auto& label : LegendLabels)
        Forget(canvas, label);
    for (auto* title : {&XTitle, &YTitle, &InformationLayout, &BoundsLayout})
        Forget(canvas, *title);
    // A matrix is not registered as a canvas resource in the GDI+ back end, so dropping the
    // pointer is enough.
    TextMatrix = nullptr;
    for (auto* pool : {&XLabels, &YLabels})
        for (auto& label : *pool)
            Forget(canvas, label);
    for (auto& pool : LaneLabels)
        for (auto& label : pool)
            Forget(canvas, label);
    Series.clear();
    Forget(canvas, SelectionGroup);
    Forget(canvas, AreaGeometry);
    Forget(canvas, SelectionGeometry);
    Forget(canvas, SelectionShadePath);
    Forget(canvas, SelectionOutlinePath);
    for (auto* pen : {&FramePen, &GridPen, &LaneTickPen})
        Forget(canvas, *pen);
    for (auto* brush :
         {&BackgroundBrush, &TitleBrush, &LabelBrush, &LaneTickBrush, &LaneCaptionBrush, &SelectionBrush, &ShadeBrush})
        Forget(canvas, *brush);
    for (auto* font : {&LabelFont, &TitleFont, &CaptionFont})
        Forget(canvas, *font);
}

// Replaces the labels of a pool with new ones that have the given alignments. LabelFont must exist
// by then. The text is a placeholder until a label gets its value.
void PlotImpl::ResetLabelPool(std::vector<Core::Ptr<ITextLayout>>& pool, std::int32_t count, int textAlignment,
                              int paragraphAlignment) {
    for (auto& label : pool)
        Forget(Renderer.GetRaw(), label);
    pool.clear();
    // The bound is inclusive: a count of 20 makes 21 labels, enough for both ends of 20 intervals.
    for (std::int32_t i = 0; i <= count; ++i) {
        Core::Ptr<ITextLayout> label;
        Renderer->CreateTextLayout("000.00", LabelFont.GetRaw(), label.GetAddressOf());
        label->SetTextAlignment(textAlignment);
        label->SetParagraphAlignment(paragraphAlignment);
        pool.push_back(label);
    }
}

// Changes the brushes in place, so whatever shares them follows: the frame pen was given
// TitleBrush and the grid pen LabelBrush.
void PlotImpl::UseLightColours() {
    BackgroundBrush->SetColor(0.9f, 0.9f, 0.9f, 1);
    TitleBrush->SetColor(0, 0, 0, 1);
    LabelBrush->SetColor(0.5f, 0.5f, 0.5f, 1);
}

// Converts pixels to canvas units of 1/96 inch, dropping fractions: 1500 pixels at 144 dpi become
// 1000. The plot area and all mappings are worked out from this size.
void PlotImpl::Resize(std::int32_t width, std::int32_t height) {
    const Geometry::Point2<float> dpi = Renderer->GetDpi();
    CanvasWidth = static_cast<std::int32_t>(static_cast<float>(width) * 96.0f / dpi.x);
    CanvasHeight = static_cast<std::int32_t>(static_cast<float>(height) * 96.0f / dpi.y);
}

// The order follows Series, and it fixes the lane numbers that SeriesAtLane counts with. Hidden or
// non-interactive series take no lane.
std::vector<PlotSeriesImpl*> PlotImpl::LaneSeries() const {
    std::vector<PlotSeriesImpl*> result;
    for (const auto& series : Series)
        if (series->Visible && series->Interactive)
            result.push_back(series.Get());
    return result;
}

// 0 outside lane mode, which makes the strip collapse and gives its width to the plot area.
std::int32_t PlotImpl::LaneCount() const { return LaneMode ? static_cast<std::int32_t>(LaneSeries().size()) : 0; }

// Worked out afresh on each call from the canvas size, the title and label flags and the lanes, so
// it follows changes to them without an update step. In lane mode the left margin stays narrow,
// and the lanes are added to it.
CanvasBox PlotImpl::GetPlotArea() const {
    const float w = static_cast<float>(CanvasWidth), h = static_cast<float>(CanvasHeight);
    CanvasBox area;
    area.min.x = !LaneMode && (ShowYLabels || ShowYTitle) ? LabelMargin : OuterMargin;
    area.min.y = OuterMargin;
    area.max.x = w - OuterMargin;
    area.max.y = ShowXLabels || ShowXTitle ? h - LabelMargin : h - OuterMargin;
    area.min.x += LaneWidth * static_cast<float>(LaneCount());
    return area;
}

// Its right edge meets the left edge of the plot area, and top and bottom are the same as there.
// The margin choices must stay in step with GetPlotArea.
CanvasBox PlotImpl::GetLaneStrip() const {
    const float h = static_cast<float>(CanvasHeight);
    CanvasBox strip;
    strip.min.x = !LaneMode && (ShowYLabels || ShowYTitle) ? LabelMargin : OuterMargin;
    strip.min.y = OuterMargin;
    strip.max.x = strip.min.x + LaneWidth * static_cast<float>(LaneCount());
    strip.max.y = strip.min.y + h - OuterMargin - (ShowXLabels || ShowXTitle ? LabelMargin : OuterMargin);
    return strip;
}

// Scales linearly into the plot area, with y turned over because screen y grows downwards. With an
// area from y = 10 to 410 and data from 0 to 100, the value 25 gives a ratio of 0.75 and lands at
// 310. Both spans of the box are divisors and must not be 0.
Geometry::Point2<float> PlotImpl::Map(const Geometry::Point2<double>& p, const DataBox& b) const {
    const CanvasBox a = GetPlotArea();
    const auto rx = static_cast<float>((p.x - b.min.x) / (b.max.x - b.min.x));
    const auto ry = static_cast<float>((b.max.y - p.y) / (b.max.y - b.min.y));
    return {a.min.x + (a.max.x - a.min.x) * rx, a.min.y + (a.max.y - a.min.y) * ry};
}

Geometry::Point2<float> PlotImpl::DataToScreen(const Geometry::Point2<double>& point) const {
    return Map(point, Bounds);
}

// The box to map a series with: x from Bounds, and y from its own lane range in lane mode.
DataBox PlotImpl::SeriesBox(const PlotSeriesImpl& series) const {
    DataBox box = Bounds;
    if (LaneMode) {
        box.min.y = series.LaneRange.first;
        box.max.y = series.LaneRange.second;
    }
    return box;
}

// The inverse of DataToScreen: with the numbers given at Map, y = 310 leads back to 25. It uses
// the common Bounds even in lane mode, so its y does not follow a series' lane range. The plot
// area must have a width and a height.
Geometry::Point2<double> PlotImpl::ScreenToData(float x, float y) const {
    const CanvasBox a = GetPlotArea();
    const DataBox& b = Bounds;
    return {b.min.x + (b.max.x - b.min.x) * (x - a.min.x) / (a.max.x - a.min.x),
            b.min.y + (b.max.y - b.min.y) * (a.max.y - y) / (a.max.y - a.min.y)};
}

// Points on the edge count as inside.
bool PlotImpl::IsInPlotArea(float x, float y) const {
    const CanvasBox a = GetPlotArea();
    return x >= a.min.x && x <= a.max.x && y >= a.min.y && y <= a.max.y;
}

// The one place that stores a new view: it also brings the lane ranges into line outside lane mode
// and renews the caption.
void PlotImpl::SetBounds(const DataBox& box) {
    Bounds = box;
    if (!LaneMode)
        for (auto& series : Series)
            series->LaneRange = {box.min.y, box.max.y};
    char text[512];
    // The caption gives the spans, not the edges: x from 2 to 7 reads 5.00. Units are read now, so
    // SetUnits must come before this call to show up. Text beyond the buffer is cut off.
    std::snprintf(text, sizeof text, "Bounds:\nX: %.2f %s\nY: %.2f %s\n", box.max.x - box.min.x, XUnit.c_str(),
                  box.max.y - box.min.y, YUnit.c_str());
    BoundsLayout->SetText(std::string(text));
}

// Adds the series together with its caption and a pool of lane labels. Captions are appended in
// step with Series, so both share an index.
void PlotImpl::AddSeries(PlotSeriesImpl* series) {
    Core::Ptr<PlotSeriesImpl> added(series);
    // In lane mode the first series decides the view; later ones start with the y range of the
    // first. Outside lane mode the range is left for SetBounds to fill.
    if (LaneMode) {
        if (Series.empty())
            Bounds = added->BoundingBox;
        else
            added->LaneRange = Series.front()->LaneRange;
    }
    Series.push_back(added);
    Core::Ptr<ITextLayout> caption;
    Renderer->CreateTextLayout(added->Name, CaptionFont.GetRaw(), caption.GetAddressOf());
    caption->SetTextAlignment(Centred);
    caption->SetParagraphAlignment(Near);
    caption->SetFontWeight(700);
    LaneCaptions.push_back(caption);
    LaneLabels.emplace_back();
    ResetLabelPool(LaneLabels.back(), LabelPoolCount, Centred, Far);
}

// Captions go along with the series to keep the two lists parallel, and DrawRanges is emptied
// because it must not outlive the series. Bounds stays, so the view is kept.
void PlotImpl::ClearSeries() {
    for (auto& caption : LaneCaptions)
        Forget(Renderer.GetRaw(), caption);
    LaneCaptions.clear();
    Series.clear();
    DrawRanges.clear();
}

// An empty title also switches its display off, which can narrow the margin that GetPlotArea
// reserves and so change the mapping.
void PlotImpl::SetAxisTitles(const std::string& xTitle, const std::string& yTitle) {
    XTitle->SetText(xTitle);
    YTitle->SetText(yTitle);
    ShowXTitle = !xTitle.empty();
    ShowYTitle = !yTitle.empty();
}

// Only stores the texts; the bounds caption shows them after the next SetBounds.
void PlotImpl::SetUnits(const std::string& xUnit, const std::string& yUnit) {
    XUnit = xUnit;
    YUnit = yUnit;
}

// Axis 0 is x and 1 is y; other numbers throw. The reference stays tied to the plot and shows
// later changes.
const std::string& PlotImpl::GetUnit(std::int32_t axis) const {
    if (axis == 0)
        return XUnit;
    if (axis == 1)
        return YUnit;
    throw std::runtime_error("Invalid enum");
}

void PlotImpl::SetGridLines(bool vertical, bool horizontal) {
    ShowVerticalGrid = vertical;
    ShowHorizontalGrid = horizontal;
}

// Measures the text after setting it and places a box centred at the top of the plot area, 3 units
// larger on each side. The position rests on the canvas size at this moment. Empty text hides the
// box.
void PlotImpl::SetInformationText(const std::string& text) {
    InformationLayout->SetText(text);
    const CanvasBox bounds = InformationLayout->GetBounds();
    const CanvasBox area = GetPlotArea();
    const float width = bounds.max.x - bounds.min.x, height = bounds.max.y - bounds.min.y;
    const float left = (area.min.x + area.max.x) / 2.0f - width / 2.0f;
    InformationBox = {{left - 3.0f, area.min.y - 3.0f}, {left + width + 3.0f, area.min.y + height + 3.0f}};
    ShowInformation = !text.empty();
}

void PlotImpl::ClearInformationText() {
    ShowInformation = false;
    InformationBox = CanvasBox::Empty();
}

// Navigation and picking.

std::optional<std::pair<Core::Ptr<PlotSeriesImpl>, Geometry::Point2<double>>>
PlotImpl::FindNearestPoint(double x, double y, double dx, double dy) const {
    // Distance is measured in data units without scaling, so the axis with the larger numbers
    // weighs more.
    std::optional<std::pair<Core::Ptr<PlotSeriesImpl>, Geometry::Point2<double>>> best;
    double bestDistance = DBL_MAX;
    for (const auto& series : Series) {
        if (!series->Visible || !series->Interactive)
            continue;
        const auto candidate = series->FindNearestPoint(x, y, dx, dy);
        if (!candidate)
            continue;
        const double distance = std::hypot(candidate->x - x, candidate->y - y);
        // Strictly less, so of two equally near points the one from the earlier series is kept.
        if (distance < bestDistance) {
            bestDistance = distance;
            best.emplace(series, *candidate);
        }
    }
    return best;
}

// Highest point within width / 2 on either side of x, edges included, among points whose y lies
// inside Bounds. With x = 10 and width = 4 it looks at 8 to 12. Returns 0 when no point qualifies,
// which a caller cannot tell from a real 0.
double PlotImpl::GetMaxYInWindow(double x, double width) const {
    bool any = false;
    double result = -DBL_MAX;
    for (const auto& series : Series)
        for (const auto& p : series->Points)
            if (p.x >= x - width / 2 && p.x <= x + width / 2 && p.y >= Bounds.min.y && p.y <= Bounds.max.y) {
                result = any ? std::max(result, p.y) : p.y;
                any = true;
            }
    return any ? result : 0.0;
}

// The counterpart of GetMaxYInWindow with the same window, y filter and 0 for no match.
double PlotImpl::GetMinYInWindow(double x, double width) const {
    bool any = false;
    double result = DBL_MAX;
    for (const auto& series : Series)
        for (const auto& p : series->Points)
            if (p.x >= x - width / 2 && p.x <= x + width / 2 && p.y >= Bounds.min.y && p.y <= Bounds.max.y) {
                result = any ? std::min(result, p.y) : p.y;
                any = true;
            }
    return any ? result : 0.0;
}

// Raises the lower edge by the given percentage of the span and lowers the upper edge by twice
// that: 0..100 with 10 becomes 10..80, and with -10 it grows to -10..120. Over a lane, only that
// series' range changes.
void PlotImpl::Zoom(const Geometry::Point2<float>& point, float px, float py) {
    if (LaneMode) {
        if (auto series = SeriesAtLane(point); series.GetRaw() != nullptr) {
            // The larger of the two percentages drives the lane, and a minus sign on either makes
            // it negative: 5 and -8 give -8, which widens the range.
            float d = std::max(std::abs(px), std::abs(py));
            if (px < 0 || py < 0)
                d = -d;
            ShrinkLaneRange(series.GetRaw(), 0.0f, d);
            return;
        }
    }
    // The share is taken from the old span before either end moves. This loop counts in lane mode
    // only, since otherwise SetBounds below overwrites the ranges.
    for (auto& series : Series) {
        auto& [m, M] = series->LaneRange;
        const double s = M - m;
        const float share = static_cast<float>(s) * py / 100.0f;
        m += share;
        M -= 2.0f * share;
    }
    DataBox box = Bounds;
    const float w = static_cast<float>(box.max.x - box.min.x), h = static_cast<float>(box.max.y - box.min.y);
    box.min.x += w * px / 100.0f;
    box.max.x -= 2.0f * w * px / 100.0f;
    box.min.y += h * py / 100.0f;
    box.max.y -= 2.0f * h * py / 100.0f;
    SetBounds(box);
}

// Like Zoom, but the lower edges stay put and only the upper ones move: 0..100 with 10 becomes
// 0..90.
void PlotImpl::Stretch(const Geometry::Point2<float>& point, float px, float py) {
    if (LaneMode) {
        if (auto series = SeriesAtLane(point); series.GetRaw() != nullptr) {
            float d = std::max(std::abs(px), std::abs(py));
            if (px < 0 || py < 0)
                d = -d;
            ShrinkLaneRange(series.GetRaw(), 0.0f, d);
            return;
        }
    }
    // Must run before SetBounds, which outside lane mode replaces these ranges with the new y
    // edges.
    for (auto& series : Series)
        ShrinkLaneRange(series.GetRaw(), px, py);
    DataBox box = Bounds;
    const float w = static_cast<float>(box.max.x - box.min.x), h = static_cast<float>(box.max.y - box.min.y);
    box.max.x -= w * px / 100.0f;
    box.max.y -= h * py / 100.0f;
    SetBounds(box);
}

// Moves the upper end only; the unnamed argument has no effect. A value of 100 would bring the
// upper end down to the lower one and leave Map a zero span to divide by.
void PlotImpl::ShrinkLaneRange(PlotSeriesImpl* series, float, float py) {
    auto& [m, M] = series->LaneRange;
    M -= static_cast<float>(M - m) * py / 100.0f;
}

// Finds the series whose lane lies under the point; empty outside lane mode, off the strip or when
// no lane matches. Callers take an empty result to mean the whole plot.
Core::Ptr<PlotSeriesImpl> PlotImpl::SeriesAtLane(const Geometry::Point2<float>& point) const {
    if (!LaneMode)
        return {};
    const CanvasBox strip = GetLaneStrip();
    if (point.x < strip.min.x || point.x > strip.max.x || point.y < strip.min.y || point.y > strip.max.y)
        return {};
    const float width = strip.max.x - strip.min.x;
    // Lanes are numbered from the right. With three lanes of 50, x = 35 gives (150 - 30) / 50 =
    // 2.4 and so lane 2, the leftmost. The cast needs the range check that follows, as values near
    // the edges can fall outside the list.
    const auto k = static_cast<std::int64_t>(std::trunc((width - (point.x - 5.0f)) / LaneWidth));
    const auto lanes = LaneSeries();
    if (k < 0 || k >= static_cast<std::int64_t>(lanes.size()))
        return {};
    return Core::Ptr<PlotSeriesImpl>(lanes[static_cast<std::size_t>(k)]);
}

// Over a lane, returns that series to the y extent of its own data; anywhere else, all series.
// Bounds is not touched.
void PlotImpl::ResetLaneRange(const Geometry::Point2<float>& point) {
    if (LaneMode) {
        if (auto series = SeriesAtLane(point); series.GetRaw() != nullptr) {
            series->LaneRange = {series->BoundingBox.min.y, series->BoundingBox.max.y};
            return;
        }
    }
    for (auto& series : Series)
        series->LaneRange = {series->BoundingBox.min.y, series->BoundingBox.max.y};
}

void PlotImpl::UnifyLaneRanges() {
    // Starting values turned inside out, so the first bounding box replaces both. Boxes of 0..5
    // and -2..3 give every series -2..5, which makes heights comparable across lanes.
    double low = DBL_MAX, high = -DBL_MAX;
    for (const auto& series : Series) {
        low = std::min(low, series->BoundingBox.min.y);
        high = std::max(high, series->BoundingBox.max.y);
    }
    for (auto& series : Series)
        series->LaneRange = {low, high};
}

} // namespace Graphics::Canvas::Plotting::impl
