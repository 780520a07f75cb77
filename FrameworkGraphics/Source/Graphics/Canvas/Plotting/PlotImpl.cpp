#include "PlotImpl.h"

#include "../../D3D11/Resources.h"
#include "../../D3D11/Shaders.h"

#include <Graphics/States.h>

#include <Core/LogRecord.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>

namespace Graphics::Canvas::Plotting::impl {

namespace {

constexpr int Leading = 0, Trailing = 1, Centred = 2;
constexpr int Near = 0, Far = 1, Middle = 2;
constexpr std::int32_t LabelPoolCount = 20;
constexpr std::size_t MaxTimeTicks = 101;
// Candidates a time axis may walk through before it gives up.
constexpr int MaxTimeIterations = 100000;

constexpr std::int64_t TicksPerMicrosecond = 10;
constexpr std::int64_t TicksPerMillisecond = 10000;
constexpr std::int64_t TicksPerSecond = 10000000;
constexpr std::int64_t TicksPerMinute = 60 * TicksPerSecond;
constexpr std::int64_t TicksPerHour = 60 * TicksPerMinute;
constexpr std::int64_t TicksPerDay = 24 * TicksPerHour;
constexpr std::int64_t UnixEpochDays = 719162;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
    std::int64_t subTicks; // 100-ns ticks within the second
};

Civil ToCivil(UtcTicks t) {
    const std::int64_t days = t.Ticks / TicksPerDay;
    std::int64_t rest = t.Ticks % TicksPerDay;
    std::int64_t z = days - UnixEpochDays + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    Civil c{};
    c.year = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    c.month = m;
    c.day = d;
    c.hour = static_cast<unsigned>(rest / TicksPerHour);
    rest %= TicksPerHour;
    c.minute = static_cast<unsigned>(rest / TicksPerMinute);
    rest %= TicksPerMinute;
    c.second = static_cast<unsigned>(rest / TicksPerSecond);
    c.subTicks = rest % TicksPerSecond;
    return c;
}

UtcTicks FromCivil(std::int64_t year, unsigned month, unsigned day, std::int64_t timeTicks = 0) {
    return {(DaysFromCivil(year, month, day) + UnixEpochDays) * TicksPerDay + timeTicks};
}

UtcTicks AddMonths(UtcTicks t, std::int64_t months) {
    const Civil c = ToCivil(t);
    const std::int64_t total = c.year * 12 + (c.month - 1) + months;
    return FromCivil(total / 12, static_cast<unsigned>(total % 12) + 1, 1);
}

// POSIX seconds (millisecond precision) to a date-time clamped to 0001-01-01 … 3000-01-01.
UtcTicks FromPosixSeconds(double seconds) {
    const double lowest = -static_cast<double>(UnixEpochDays) * 86400.0;
    const double highest = static_cast<double>(DaysFromCivil(3000, 1, 1)) * 86400.0;
    if (std::isnan(seconds))
        seconds = lowest;
    seconds = std::clamp(seconds, lowest, highest);
    const auto milliseconds = static_cast<std::int64_t>(seconds * 1000.0);
    return {UnixEpochDays * TicksPerDay + milliseconds * TicksPerMillisecond};
}

// Whole seconds plus the fraction in 100-ns ticks, so that finer ticks keep their places.
double ToPosixSeconds(UtcTicks t) {
    const std::int64_t ticks = t.Ticks - UnixEpochDays * TicksPerDay;
    const std::int64_t seconds =
        ticks >= 0 ? ticks / TicksPerSecond : -((-ticks + TicksPerSecond - 1) / TicksPerSecond);
    return static_cast<double>(seconds) + static_cast<double>(ticks - seconds * TicksPerSecond) / TicksPerSecond;
}

bool Meets(const CanvasBox& a, const CanvasBox& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

template <class T>
void Forget(ICanvasRenderer* renderer, Core::Ptr<T>& resource) {
    if (renderer != nullptr && resource.GetRaw() != nullptr)
        renderer->RemoveResource(resource.GetRaw());
    resource = nullptr;
}

#define ZR_PLOT_CONSTANTS                                                                                              \
    "cbuffer ConstantBuffer : register(b0) {\n"                                                                        \
    "    float4x4 ProjViewModel;\n"                                                                                    \
    "    float4 FillColor;\n"                                                                                          \
    "    float4 BorderColor;\n"                                                                                        \
    "    float2 ViewSize;\n"                                                                                           \
    "    float PointSize;\n"                                                                                           \
    "    float Padding;\n"                                                                                             \
    "};\n"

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

void Require(bool made, const char* what) {
    if (!made)
        throw std::runtime_error(std::string("Failed to create the plot's ") + what + "!");
}

Core::Ptr<ISolidBrush> Brush(ICanvasRenderer* renderer, float r, float g, float b, float a) {
    Core::Ptr<ISolidBrush> brush;
    renderer->CreateSolidBrush(r, g, b, a, brush.GetAddressOf());
    return brush;
}

} // namespace

DataBox PlotPanRequest::Shift(const DataBox& box) const {
    const Geometry::Point2<double> moved = Plot->ScreenToData(static_cast<float>(DeltaX), static_cast<float>(DeltaY));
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

PlotImpl::PlotImpl(IGraphicsDevice* device, IDeviceContext* context, ICanvasRenderer* renderer)
    : GraphicsDevice(device), DeviceContext(context), Renderer(renderer) {
    ICanvasRenderer* canvas = Renderer.Get();
    canvas->CreateFont("Segoe UI", 11.0f, LabelFont.GetAddressOf());
    canvas->CreateFont("Segoe UI", 16.0f, TitleFont.GetAddressOf());
    canvas->CreateFont("Segoe UI", 13.0f, CaptionFont.GetAddressOf());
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
    canvas->CreateGeometryGroup(SelectionGroup.GetAddressOf());
    canvas->CreateRectangleGeometry(AreaGeometry.GetAddressOf());
    canvas->CreateRectangleGeometry(SelectionGeometry.GetAddressOf());
    canvas->CreatePathGeometry(SelectionShadePath.GetAddressOf());
    canvas->CreatePathGeometry(SelectionOutlinePath.GetAddressOf());
    canvas->CreateMatrix(TextMatrix.GetAddressOf());
    TextMatrix->SetIdentity();
    DefaultMarkerStyle = Core::MakeObject<PlotMarkerStyleImpl>(canvas, Geometry::Color4<float>{0, 1, 1, 0.5f}, 0, 3.0f);
    if (GraphicsDevice.GetRaw() == nullptr)
        return;
    IGraphicsDevice* d3d = GraphicsDevice.Get();
    Require(d3d->CreateVertexShaderFromSource(PointVertexSource, PointVertexShader.GetAddressOf()), "vertex shader");
    Require(d3d->CreateGeometryShaderFromSource(PointGeometrySource, PointGeometryShader.GetAddressOf()),
            "geometry shader");
    Require(d3d->CreatePixelShaderFromSource(PointPixelSource, PointPixelShader.GetAddressOf()), "pixel shader");
    Require(d3d->CreateInputLayout(PointInputLayout.GetAddressOf()), "input layout");
    auto* input = Core::PtrCast<D3D11::impl::InputLayout>(PointInputLayout.GetRaw());
    input->AddElement(InputElementSemantic::Position, 0, 6);
    const auto& code = Core::PtrCast<D3D11::impl::VertexShaderImpl>(PointVertexShader.GetRaw())->GetCode();
    input->Create(code.data(), code.size());
    PointVertexCapacity = 1024;
    Require(d3d->CreateVertexBuffer(Usage::Dynamic, CpuAccessWrite, nullptr, PointVertexCapacity * 12,
                                    PointVertexBuffer.GetAddressOf()),
            "vertex buffer");
    Require(d3d->CreateConstantBuffer(Usage::Dynamic, CpuAccessWrite, nullptr, sizeof(Constants),
                                      ConstantBuffer.GetAddressOf()),
            "constant buffer");
    BlendDescription blend;
    blend.BlendEnable = true;
    blend.SrcBlend = blend.SrcBlendAlpha = Blend::SrcAlpha;
    blend.DestBlend = blend.DestBlendAlpha = Blend::InvSrcAlpha;
    PointBlendState = CreateBlendState(blend);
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

PlotImpl::~PlotImpl() {
    ICanvasRenderer* canvas = Renderer.GetRaw();
    DrawRanges.clear();
    MarkerStyles.clear();
    Markers.clear();
    DefaultMarkerStyle = nullptr;
    for (auto& caption : LaneCaptions)
        Forget(canvas, caption);
    for (auto* title : {&XTitle, &YTitle, &InformationLayout, &BoundsLayout})
        Forget(canvas, *title);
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

void PlotImpl::ResetLabelPool(std::vector<Core::Ptr<ITextLayout>>& pool, std::int32_t count, int textAlignment,
                              int paragraphAlignment) {
    for (auto& label : pool)
        Forget(Renderer.GetRaw(), label);
    pool.clear();
    for (std::int32_t i = 0; i <= count; ++i) {
        Core::Ptr<ITextLayout> label;
        Renderer->CreateTextLayout("000.00", LabelFont.GetRaw(), label.GetAddressOf());
        label->SetTextAlignment(textAlignment);
        label->SetParagraphAlignment(paragraphAlignment);
        pool.push_back(label);
    }
}

void PlotImpl::UseLightColours() {
    BackgroundBrush->SetColor(0.9f, 0.9f, 0.9f, 1);
    TitleBrush->SetColor(0, 0, 0, 1);
    LabelBrush->SetColor(0.5f, 0.5f, 0.5f, 1);
}

void PlotImpl::Resize(std::int32_t width, std::int32_t height) {
    const Geometry::Point2<float> dpi = Renderer->GetDpi();
    CanvasWidth = static_cast<std::int32_t>(static_cast<float>(width) * 96.0f / dpi.x);
    CanvasHeight = static_cast<std::int32_t>(static_cast<float>(height) * 96.0f / dpi.y);
}

std::vector<PlotSeriesImpl*> PlotImpl::LaneSeries() const {
    std::vector<PlotSeriesImpl*> result;
    for (const auto& series : Series)
        if (series->Visible && series->Interactive)
            result.push_back(series.Get());
    return result;
}

std::int32_t PlotImpl::LaneCount() const { return LaneMode ? static_cast<std::int32_t>(LaneSeries().size()) : 0; }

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

CanvasBox PlotImpl::GetLaneStrip() const {
    const float h = static_cast<float>(CanvasHeight);
    CanvasBox strip;
    strip.min.x = !LaneMode && (ShowYLabels || ShowYTitle) ? LabelMargin : OuterMargin;
    strip.min.y = OuterMargin;
    strip.max.x = strip.min.x + LaneWidth * static_cast<float>(LaneCount());
    strip.max.y = strip.min.y + h - OuterMargin - (ShowXLabels || ShowXTitle ? LabelMargin : OuterMargin);
    return strip;
}

Geometry::Point2<float> PlotImpl::Map(const Geometry::Point2<double>& p, const DataBox& b) const {
    const CanvasBox a = GetPlotArea();
    const auto rx = static_cast<float>((p.x - b.min.x) / (b.max.x - b.min.x));
    const auto ry = static_cast<float>((b.max.y - p.y) / (b.max.y - b.min.y));
    return {a.min.x + (a.max.x - a.min.x) * rx, a.min.y + (a.max.y - a.min.y) * ry};
}

Geometry::Point2<float> PlotImpl::DataToScreen(const Geometry::Point2<double>& point) const {
    return Map(point, Bounds);
}

DataBox PlotImpl::SeriesBox(const PlotSeriesImpl& series) const {
    DataBox box = Bounds;
    if (LaneMode) {
        box.min.y = series.LaneRange.first;
        box.max.y = series.LaneRange.second;
    }
    return box;
}

Geometry::Point2<double> PlotImpl::ScreenToData(float x, float y) const {
    const CanvasBox a = GetPlotArea();
    const DataBox& b = Bounds;
    return {b.min.x + (b.max.x - b.min.x) * (x - a.min.x) / (a.max.x - a.min.x),
            b.min.y + (b.max.y - b.min.y) * (a.max.y - y) / (a.max.y - a.min.y)};
}

bool PlotImpl::IsInPlotArea(float x, float y) const {
    const CanvasBox a = GetPlotArea();
    return x >= a.min.x && x <= a.max.x && y >= a.min.y && y <= a.max.y;
}

void PlotImpl::SetBounds(const DataBox& box) {
    Bounds = box;
    if (!LaneMode)
        for (auto& series : Series)
            series->LaneRange = {box.min.y, box.max.y};
    char text[512];
    std::snprintf(text, sizeof text, "Bounds:\nX: %.2f %s\nY: %.2f %s\n", box.max.x - box.min.x, XUnit.c_str(),
                  box.max.y - box.min.y, YUnit.c_str());
    BoundsLayout->SetText(std::string(text));
}

void PlotImpl::AddSeries(PlotSeriesImpl* series) {
    Core::Ptr<PlotSeriesImpl> added(series);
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

void PlotImpl::ClearSeries() {
    for (auto& caption : LaneCaptions)
        Forget(Renderer.GetRaw(), caption);
    LaneCaptions.clear();
    Series.clear();
    DrawRanges.clear();
}

void PlotImpl::SetAxisTitles(const std::string& xTitle, const std::string& yTitle) {
    XTitle->SetText(xTitle);
    YTitle->SetText(yTitle);
    ShowXTitle = !xTitle.empty();
    ShowYTitle = !yTitle.empty();
}

void PlotImpl::SetUnits(const std::string& xUnit, const std::string& yUnit) {
    XUnit = xUnit;
    YUnit = yUnit;
}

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

// Ticks.

double PlotImpl::GetTickStep(double min, double max) const {
    const double base = static_cast<double>(TickBase);
    const double c = std::log(max - min) / std::log(base);
    const double f = std::round(c) != std::floor(c) ? 1.0 : 0.5;
    return std::pow(base, std::ceil(c)) * f;
}

std::string PlotImpl::FormatNumber(double value, int precision, const std::string& unit) {
    char text[128];
    if (unit.empty())
        std::snprintf(text, sizeof text, "%.*f", precision, value);
    else
        std::snprintf(text, sizeof text, "%.*f %s", precision, value, unit.c_str());
    return text;
}

std::vector<float> PlotImpl::ComputeNumericTicks(int axis, double min, double max, const CanvasBox& area,
                                                 std::vector<Core::Ptr<ITextLayout>>& pool, const std::string& unit) {
    std::vector<float> ticks;
    const double step = GetTickStep(min, max);
    if (!(step > 0.0) || !std::isfinite(step) || TickSubdivisions <= 0)
        return ticks;
    const double start = std::floor(min / step) * step;
    const double increment = step / TickSubdivisions;
    const int precision = step > 5.0 ? 0 : static_cast<int>(std::ceil(std::log10(1.0 / step))) + 1;
    const double low = axis == 0 ? area.min.x : area.min.y, high = axis == 0 ? area.max.x : area.max.y;
    for (int i = 0; i <= 2 * TickSubdivisions; ++i) {
        const double value = start + increment * i;
        if (!(value < start + 2.0 * step))
            break;
        float coordinate;
        if (axis == 0)
            coordinate = area.min.x + (area.max.x - area.min.x) * static_cast<float>((value - min) / (max - min));
        else
            coordinate = area.min.y + (area.max.y - area.min.y) * static_cast<float>((max - value) / (max - min));
        if (coordinate < low || coordinate > high)
            continue;
        if (ticks.size() < pool.size())
            pool[ticks.size()]->SetText(FormatNumber(value, std::max(precision, 0), unit));
        ticks.push_back(coordinate);
    }
    return ticks;
}

TimeTickUnit PlotImpl::GetTimeTickUnit(std::int64_t span) {
    if (span <= 5000 / 100)
        return TimeTickUnit::Nanoseconds;
    if (span <= 5000 * TicksPerMicrosecond)
        return TimeTickUnit::Microseconds;
    if (span <= 5000 * TicksPerMillisecond)
        return TimeTickUnit::Milliseconds;
    if (span <= 240 * TicksPerSecond)
        return TimeTickUnit::Seconds;
    if (span <= 240 * TicksPerMinute)
        return TimeTickUnit::Minutes;
    if (span <= 96 * TicksPerHour)
        return TimeTickUnit::Hours;
    if (span <= 90 * TicksPerDay)
        return TimeTickUnit::Days;
    if (span < 732 * TicksPerDay)
        return TimeTickUnit::Months;
    return TimeTickUnit::Years;
}

std::int64_t PlotImpl::GetTimeStep(TimeTickUnit unit, std::int64_t span) {
    const auto fine = [](double value) -> std::int64_t {
        if (value <= 10)
            return 1;
        if (value <= 100)
            return 10;
        if (value <= 500)
            return 50;
        if (value <= 1000)
            return 100;
        if (value <= 5000)
            return 500;
        return 0;
    };
    const auto sixty = [](double value) -> std::int64_t {
        if (value <= 15)
            return 1;
        if (value <= 60)
            return 5;
        if (value <= 120)
            return 10;
        if (value <= 240)
            return 20;
        return 0;
    };
    const double s = static_cast<double>(span);
    const int from = static_cast<int>(unit);
    // The rows from the unit's own onwards, finest first.
    if (from >= 9)
        if (auto n = fine(s * 100.0))
            return n;
    if (from >= 8)
        if (auto n = fine(s / TicksPerMicrosecond))
            return n;
    if (from >= 7)
        if (auto n = fine(s / TicksPerMillisecond))
            return n;
    if (from >= 6)
        if (auto n = sixty(s / TicksPerSecond))
            return n;
    if (from >= 5)
        if (auto n = sixty(s / TicksPerMinute))
            return n;
    const double hours = s / TicksPerHour;
    if (from >= 4) {
        if (hours <= 12)
            return 1;
        if (hours <= 24)
            return 2;
        if (hours <= 72)
            return 4;
        if (hours <= 96)
            return 12;
    }
    const double days = s / TicksPerDay;
    if (from >= 3) {
        if (days <= 14)
            return 1;
        if (days <= 30)
            return 5;
        if (days <= 60)
            return 10;
        if (days <= 90)
            return 20;
    }
    if (days < 366)
        return 1;
    if (days < 732)
        return 2;
    if (days / 365.0 <= 14)
        return 1;
    return static_cast<std::int64_t>(std::pow(2.0, std::trunc(days) / 3650.0));
}

std::string PlotImpl::FormatDateTime(UtcTicks dateTime, TimeTickUnit unit) {
    const Civil c = ToCivil(dateTime);
    const int y = static_cast<int>(c.year);
    const long long nanoseconds = c.subTicks * 100;
    char text[128];
    switch (unit) {
    case TimeTickUnit::Years:
    case TimeTickUnit::Months: std::snprintf(text, sizeof text, "%04d-%02d", y, c.month); break;
    case TimeTickUnit::Days: std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, c.month, c.day); break;
    case TimeTickUnit::Hours:
    case TimeTickUnit::Minutes:
        std::snprintf(text, sizeof text, "%02d:%02d\n%04d-%02d-%02d", c.hour, c.minute, y, c.month, c.day);
        break;
    case TimeTickUnit::Seconds:
        std::snprintf(text, sizeof text, "%dh %dm %ds\n%04d-%02d-%02d", c.hour, c.minute, c.second, y, c.month, c.day);
        break;
    case TimeTickUnit::Milliseconds:
        std::snprintf(text, sizeof text, "%02d:%02d:%02d %03dms\n%04d-%02d-%02d", c.hour, c.minute, c.second,
                      static_cast<int>(nanoseconds / 1000000), y, c.month, c.day);
        break;
    case TimeTickUnit::Microseconds:
        std::snprintf(text, sizeof text, "%02d:%02d:%02d %06dus\n%04d-%02d-%02d", c.hour, c.minute, c.second,
                      static_cast<int>(nanoseconds / 1000), y, c.month, c.day);
        break;
    case TimeTickUnit::Nanoseconds:
        std::snprintf(text, sizeof text, "%02d:%02d:%02d %09dns\n%04d-%02d-%02d", c.hour, c.minute, c.second,
                      static_cast<int>(nanoseconds), y, c.month, c.day);
        break;
    }
    return text;
}

std::vector<float> PlotImpl::ComputeTimeTicks(int axis, double min, double max, const CanvasBox& area,
                                              std::vector<Core::Ptr<ITextLayout>>& pool) {
    std::vector<float> ticks;
    const UtcTicks start = FromPosixSeconds(min), end = FromPosixSeconds(max);
    const std::int64_t span = end.Ticks - start.Ticks;
    const TimeTickUnit unit = GetTimeTickUnit(span);
    const std::int64_t n = std::max<std::int64_t>(1, GetTimeStep(unit, span));
    const double low = axis == 0 ? area.min.x : area.min.y, high = axis == 0 ? area.max.x : area.max.y;
    const auto record = [&](UtcTicks t) {
        const double value = ToPosixSeconds(t);
        float coordinate;
        if (axis == 0)
            coordinate = area.min.x + (area.max.x - area.min.x) * static_cast<float>((value - min) / (max - min));
        else
            coordinate = area.min.y + (area.max.y - area.min.y) * static_cast<float>((max - value) / (max - min));
        if (coordinate < low || coordinate > high || ticks.size() >= MaxTimeTicks)
            return;
        if (ticks.size() < pool.size())
            pool[ticks.size()]->SetText(FormatDateTime(t, unit));
        ticks.push_back(coordinate);
    };
    const Civil first = ToCivil(start);
    if (unit == TimeTickUnit::Years) {
        const double startYear = static_cast<double>(first.year);
        const double endYear = static_cast<double>(ToCivil(end).year);
        const double step = GetTickStep(startYear, endYear);
        if (!(step > 0.0) || !std::isfinite(step) || TickSubdivisions <= 0)
            return ticks;
        const double from = std::floor(startYear / step) * step;
        const double increment = std::max(1.0, step / TickSubdivisions);
        int iterations = 0;
        for (double year = from; year < from + 2.0 * step && iterations < MaxTimeIterations;
             year += increment, ++iterations) {
            const auto whole = static_cast<std::int64_t>(year);
            if (whole < 1 || whole > 3000)
                continue;
            record(FromCivil(whole, 1, 1));
        }
        return ticks;
    }
    // Every other unit steps forward from a whole start while before the end.
    UtcTicks t{};
    std::int64_t stepTicks = 0;
    switch (unit) {
    case TimeTickUnit::Months:
        if (first.year <= 1599)
            return ticks;
        t = FromCivil(first.year, 1, 1);
        break;
    case TimeTickUnit::Days:
        t = FromCivil(first.year, first.month, 1);
        stepTicks = n * TicksPerDay;
        break;
    case TimeTickUnit::Hours:
        t = FromCivil(first.year, first.month, first.day);
        stepTicks = n * TicksPerHour;
        break;
    case TimeTickUnit::Minutes:
        t = FromCivil(first.year, first.month, first.day, first.hour * TicksPerHour);
        stepTicks = n * TicksPerMinute;
        break;
    case TimeTickUnit::Seconds:
        t = FromCivil(first.year, first.month, first.day, first.hour * TicksPerHour + first.minute * TicksPerMinute);
        stepTicks = n * TicksPerSecond;
        break;
    default: {
        const std::int64_t wholeSecond = start.Ticks - first.subTicks;
        if (unit == TimeTickUnit::Milliseconds) {
            t = {wholeSecond};
            stepTicks = n * TicksPerMillisecond;
        } else if (unit == TimeTickUnit::Microseconds) {
            t = {wholeSecond + first.subTicks / TicksPerMillisecond * TicksPerMillisecond};
            stepTicks = n * TicksPerMicrosecond;
        } else {
            // Date-times resolve 100 ns: nanosecond steps go in whole ticks, at least one.
            t = {wholeSecond + first.subTicks / TicksPerMicrosecond * TicksPerMicrosecond};
            stepTicks = std::max<std::int64_t>(1, n / 100);
        }
        break;
    }
    }
    for (int iterations = 0; t.Ticks < end.Ticks && iterations < MaxTimeIterations; ++iterations) {
        record(t);
        if (unit == TimeTickUnit::Months) {
            t = AddMonths(t, n);
        } else if (unit == TimeTickUnit::Days) {
            const Civil before = ToCivil(t);
            UtcTicks next{t.Ticks + stepTicks};
            const Civil after = ToCivil(next);
            if (after.month != before.month || after.year != before.year)
                next = FromCivil(after.year, after.month, 1);
            t = next;
        } else {
            t.Ticks += stepTicks;
        }
    }
    return ticks;
}

// Drawing.

void PlotImpl::DrawRotatedText(ITextLayout* layout, const CanvasBox& box, float degrees, ISolidBrush* brush) {
    const float w = box.max.x - box.min.x, h = box.max.y - box.min.y;
    const float cx = (box.min.x + box.max.x) / 2.0f, cy = (box.min.y + box.max.y) / 2.0f;
    TextMatrix->SetIdentity();
    TextMatrix->Translate(cx, cy);
    TextMatrix->Rotate(degrees);
    TextMatrix->Translate(-cx, -cy);
    Renderer->SetTransform(TextMatrix.GetRaw());
    Renderer->DrawTextLayout(layout, {{cx - h / 2.0f, cy - w / 2.0f}, {cx + h / 2.0f, cy + w / 2.0f}}, brush);
    TextMatrix->SetIdentity();
    Renderer->SetTransform(TextMatrix.GetRaw());
}

void PlotImpl::Draw() {
    PrepareDirect3D();
    RefreshGeometry();
    DrawAxes();
    for (const auto& range : DrawRanges)
        if (Direct3DPoints && std::get<2>(range)->PlotSeriesKind == PlotSeriesPoints)
            DrawPointsDirect3D(range);
    DrawSeries();
    if (Selection)
        DrawSelection();
    DrawMarkers();
}

void PlotImpl::DrawAxes() {
    if (CanvasWidth == 0 || CanvasHeight == 0)
        return;
    ICanvasRenderer* canvas = Renderer.Get();
    const CanvasBox a = GetPlotArea();
    const float W = static_cast<float>(CanvasWidth), H = static_cast<float>(CanvasHeight);
    const std::vector<float> xs = TimeAxisX ? ComputeTimeTicks(0, Bounds.min.x, Bounds.max.x, a, XLabels)
                                            : ComputeNumericTicks(0, Bounds.min.x, Bounds.max.x, a, XLabels, XUnit);
    std::vector<float> ys;
    std::vector<std::vector<float>> laneTicks(Series.size());
    if (LaneMode) {
        for (std::size_t k = 0; k < Series.size(); ++k)
            laneTicks[k] = ComputeNumericTicks(1, Series[k]->LaneRange.first, Series[k]->LaneRange.second, a,
                                               LaneLabels[k], Series[k]->Unit);
    } else {
        ys = TimeAxisY ? ComputeTimeTicks(1, Bounds.min.y, Bounds.max.y, a, YLabels)
                       : ComputeNumericTicks(1, Bounds.min.y, Bounds.max.y, a, YLabels, YUnit);
    }
    canvas->BeginDraw();
    canvas->FillRectangle(BackgroundBrush.GetRaw(), a);
    canvas->DrawRectangle(FramePen.GetRaw(), a);
    canvas->PushClip(a);
    if (ShowHorizontalGrid) {
        if (!LaneMode) {
            for (float y : ys)
                canvas->DrawLine(GridPen.GetRaw(), {a.min.x + 10, y}, {a.max.x - 10, y});
        } else {
            for (std::size_t k = 0; k < Series.size(); ++k) {
                if (!Series[k]->Visible || !Series[k]->Interactive)
                    continue;
                LaneTickBrush->SetColor(Series[k]->FillColor);
                for (float y : laneTicks[k]) {
                    canvas->DrawLine(LaneTickPen.GetRaw(), {a.min.x, y}, {a.min.x + 10, y});
                    canvas->DrawLine(LaneTickPen.GetRaw(), {a.max.x - 10, y}, {a.max.x, y});
                    canvas->DrawLine(GridPen.GetRaw(), {a.min.x + 10, y}, {a.max.x - 10, y});
                }
            }
        }
    }
    if (ShowVerticalGrid)
        for (float x : xs)
            canvas->DrawLine(GridPen.GetRaw(), {x, a.max.y}, {x, a.min.y});
    canvas->PopClip();
    if (ShowXLabels) {
        float cell = 0.0f;
        for (std::size_t i = 0; i < XLabels.size() && i < xs.size(); ++i) {
            if (xs[i] < a.min.x || xs[i] > a.max.x)
                continue;
            cell = std::max(cell, std::abs(xs[std::min(i + 1, xs.size() - 1)] - xs[i]));
            canvas->DrawTextLayout(XLabels[i].GetRaw(), {{xs[i] - cell / 2, a.max.y + 5}, {xs[i] + cell / 2, H + 5}},
                                   LabelBrush.GetRaw());
        }
    }
    if (ShowYLabels) {
        if (!LaneMode) {
            float gap = 0.0f;
            for (std::size_t i = 0; i < YLabels.size() && i < ys.size(); ++i) {
                if (ys[i] < a.min.y || ys[i] > a.max.y)
                    continue;
                gap = std::max(gap, std::abs(ys[std::min(i + 1, ys.size() - 1)] - ys[i]));
                canvas->DrawTextLayout(YLabels[i].GetRaw(), {{0, ys[i] - gap / 2}, {a.min.x - 5, ys[i] + gap / 2}},
                                       LabelBrush.GetRaw());
            }
        } else {
            std::vector<std::size_t> lanes;
            for (std::size_t k = 0; k < Series.size(); ++k)
                if (Series[k]->Visible && Series[k]->Interactive)
                    lanes.push_back(k);
            for (std::size_t k = 1; k < lanes.size(); ++k) {
                const float x = OuterMargin + LaneWidth * static_cast<float>(k);
                canvas->DrawLine(GridPen.GetRaw(), {x, a.min.y}, {x, a.max.y});
            }
            std::reverse(lanes.begin(), lanes.end());
            for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
                const std::size_t k = lanes[lane];
                const float left = OuterMargin + LaneWidth * static_cast<float>(lane);
                LaneCaptionBrush->SetColor(Series[k]->FillColor);
                DrawRotatedText(LaneCaptions[k].GetRaw(), {{left, 0}, {left + LaneWidth, a.max.y - a.min.y}}, -90.0f,
                                LaneCaptionBrush.GetRaw());
                const auto& ticks = laneTicks[k];
                float gap = 0.0f;
                for (std::size_t i = 0; i < LaneLabels[k].size() && i < ticks.size(); ++i) {
                    if (ticks[i] < a.min.y || ticks[i] > a.max.y)
                        continue;
                    gap = std::max(gap, std::abs(ticks[std::min(i + 1, ticks.size() - 1)] - ticks[i]));
                    DrawRotatedText(LaneLabels[k][i].GetRaw(),
                                    {{left, ticks[i] - gap / 2}, {left + LaneWidth, ticks[i] + gap / 2}}, -90.0f,
                                    LabelBrush.GetRaw());
                }
            }
        }
    }
    const CanvasBox titleBox{{15.0f, -30.0f}, {15.0f + (a.max.x - a.min.x) + 2 * (a.min.x - 15.0f), H - 30.0f}};
    canvas->DrawTextLayout(XTitle.GetRaw(), titleBox, TitleBrush.GetRaw());
    if (!LaneMode)
        DrawRotatedText(YTitle.GetRaw(), titleBox, -90.0f, TitleBrush.GetRaw());
    canvas->SetTransform(nullptr);
    if (ShowBoundsCaption)
        canvas->DrawTextLayout(BoundsLayout.GetRaw(), {{15, 0}, {W + 15, H}}, LabelBrush.GetRaw());
    canvas->EndDraw();
}

void PlotImpl::DrawSeries() {
    std::set<std::int32_t> keys;
    for (const auto& series : Series)
        keys.insert(series->Group);
    const std::vector<std::int32_t> groups(keys.begin(), keys.end());
    ICanvasRenderer* canvas = Renderer.Get();
    canvas->BeginDraw();
    bool first = true;
    for (const auto& pointer : Series) {
        PlotSeriesImpl& series = *pointer.Get();
        switch (series.PlotSeriesKind) {
        case PlotSeriesPoints:
            if (!Direct3DPoints)
                DrawPoints(series);
            break;
        case PlotSeriesPolyline: DrawPolyline(series); break;
        case PlotSeriesPolygon:
        case PlotSeriesBezierShape: DrawShape(series); break;
        case PlotSeriesBars:
        case PlotSeriesLevelLines:
        case PlotSeriesRangeLines:
        case PlotSeriesRangeBars: {
            const auto index = static_cast<std::int32_t>(std::lower_bound(groups.begin(), groups.end(), series.Group) -
                                                         groups.begin());
            DrawBars(series, index, static_cast<std::int32_t>(groups.size()), first);
            first = false;
            break;
        }
        default: break;
        }
    }
    canvas->EndDraw();
}

void PlotImpl::DrawPoints(PlotSeriesImpl& series) {
    ICanvasRenderer* canvas = Renderer.Get();
    const CanvasBox a = GetPlotArea();
    const DataBox b = SeriesBox(series);
    canvas->PushClip(a);
    const DataBox& box = series.BoundingBox;
    if (box.min.x <= b.max.x && b.min.x <= box.max.x && box.min.y <= b.max.y && b.min.y <= box.max.y) {
        const float half = series.PointSize / 2.0f;
        for (const auto& point : series.Points) {
            if (point.x < b.min.x || point.x > b.max.x || point.y < b.min.y || point.y > b.max.y)
                continue;
            const auto p = Map(point, b);
            const CanvasBox square{{p.x - half, p.y - half}, {p.x + half, p.y + half}};
            if (series.PlotMarkerShape == PlotMarkerRing) {
                canvas->DrawEllipse(series.Pen.GetRaw(), square);
            } else if (series.PlotMarkerShape == PlotMarkerDisc) {
                canvas->FillEllipse(series.FillBrush.GetRaw(), square);
            } else if (series.PlotMarkerShape == PlotMarkerOutlinedDisc) {
                canvas->FillEllipse(series.FillBrush.GetRaw(), square);
                canvas->DrawEllipse(series.Pen.GetRaw(), square);
            }
        }
    }
    canvas->PopClip();
}

void PlotImpl::DrawPolyline(PlotSeriesImpl& series) {
    ICanvasRenderer* canvas = Renderer.Get();
    const DataBox b = SeriesBox(series);
    canvas->PushClip(GetPlotArea());
    for (std::size_t i = 1; i < series.Points.size(); ++i)
        canvas->DrawLine(series.Pen.GetRaw(), Map(series.Points[i - 1], b), Map(series.Points[i], b));
    canvas->PopClip();
}

void PlotImpl::BuildSeriesGeometry(PlotSeriesImpl& series) {
    series.PathGeometry->Reset();
    const DataBox b = SeriesBox(series);
    const auto& points = series.Points;
    if (series.PlotSeriesKind == PlotSeriesPolygon && !points.empty()) {
        auto sink = series.PathGeometry->Open();
        sink->BeginFigure(Map(points[0], b), 0);
        for (std::size_t i = 1; i < points.size(); ++i)
            sink->AddLine(Map(points[i], b));
        sink->EndFigure(1);
        sink->Close();
    } else if (series.PlotSeriesKind == PlotSeriesBezierShape && points.size() >= 4) {
        auto sink = series.PathGeometry->Open();
        sink->BeginFigure(Map(points[0], b), 0);
        for (std::size_t i = 1; i + 2 < points.size(); i += 3)
            sink->AddBezier(Map(points[i], b), Map(points[i + 1], b), Map(points[i + 2], b));
        sink->EndFigure(1);
        sink->Close();
    }
}

void PlotImpl::DrawShape(PlotSeriesImpl& series) {
    if (series.Points.empty())
        return;
    ICanvasRenderer* canvas = Renderer.Get();
    canvas->PushClip(GetPlotArea());
    canvas->FillGeometry(series.PathGeometry.GetRaw(), series.FillBrush.GetRaw());
    canvas->DrawGeometry(series.PathGeometry.GetRaw(), series.Pen.GetRaw());
    canvas->PopClip();
}

void PlotImpl::DrawBars(PlotSeriesImpl& series, std::int32_t group, std::int32_t groups, bool first) {
    std::size_t n = 0;
    for (const auto& point : series.Points)
        n += point.x >= Bounds.min.x && point.x <= Bounds.max.x;
    if (n == 0 || groups <= 0)
        return;
    ICanvasRenderer* canvas = Renderer.Get();
    const CanvasBox a = GetPlotArea();
    const DataBox b = SeriesBox(series);
    const float f = std::max(1.0f, (a.max.x - a.min.x) / static_cast<float>(n));
    const float g = f / 2.0f, h = g / static_cast<float>(groups);
    canvas->PushClip(a);
    for (const auto& point : series.Points) {
        const auto s = Map(point, b);
        const float left = s.x - g / 2.0f + static_cast<float>(group) * h, right = left + h;
        float top = s.y, bottom = s.y;
        const double extra = series.ExtraValues.count(point) != 0 ? series.ExtraValues.at(point) : 0.0;
        switch (series.PlotSeriesKind) {
        case PlotSeriesBars: {
            const float zero = Map({point.x, 0.0}, b).y;
            top = std::min(zero, s.y);
            bottom = std::max(zero, s.y);
            break;
        }
        case PlotSeriesRangeLines: {
            const float other = Map({point.x, point.y + extra}, b).y;
            top = std::min(other, s.y);
            bottom = std::max(other, s.y);
            break;
        }
        case PlotSeriesRangeBars:
            top = Map({point.x, point.y + extra}, b).y;
            bottom = Map({point.x, point.y - extra}, b).y;
            break;
        default: break;
        }
        CanvasBox shape{{left, top}, {right, bottom}};
        if (series.PlotSeriesKind == PlotSeriesRangeLines)
            shape.min.x = shape.max.x = (left + right) / 2.0f;
        if (!Meets(shape, a))
            continue;
        if (series.PlotSeriesKind == PlotSeriesBars || series.PlotSeriesKind == PlotSeriesRangeBars) {
            canvas->FillRectangle(series.FillBrush.GetRaw(), shape);
            canvas->DrawRectangle(series.Pen.GetRaw(), shape);
        } else {
            canvas->DrawLine(series.Pen.GetRaw(), shape.min, shape.max);
        }
    }
    canvas->PopClip();
    if (first)
        DrawPointLabels(series, a, f);
}

void PlotImpl::DrawPointLabels(PlotSeriesImpl& series, const CanvasBox& area, float width) {
    if (ShowXLabels)
        return;
    ICanvasRenderer* canvas = Renderer.Get();
    const CanvasBox strip{{area.min.x, area.max.y}, {area.max.x, area.max.y + 35.0f}};
    const DataBox b = SeriesBox(series);
    canvas->PushClip(strip);
    for (const auto& point : series.Points) {
        auto found = series.PointLabels.find(point);
        if (found == series.PointLabels.end())
            continue;
        const float x = Map(point, b).x;
        const CanvasBox box{{x - width / 2.0f, area.max.y}, {x + width / 2.0f, area.max.y + 35.0f}};
        if (!Meets(box, strip))
            continue;
        found->second.Layout->SetMaxSize(width, 35.0f);
        canvas->DrawTextLayout(found->second.Layout.GetRaw(), box, TitleBrush.GetRaw());
    }
    canvas->PopClip();
}

void PlotImpl::DrawSelection() {
    ICanvasRenderer* canvas = Renderer.Get();
    const CanvasBox a = GetPlotArea();
    const auto p = DataToScreen(Selection->min), q = DataToScreen(Selection->max);
    const CanvasBox selection{{std::min(p.x, q.x), std::min(p.y, q.y)}, {std::max(p.x, q.x), std::max(p.y, q.y)}};
    AreaGeometry->SetRect(a);
    SelectionGeometry->SetRect(selection);
    SelectionGroup->SetGeometries(
        0, {Core::Ptr<IGeometry>(AreaGeometry.GetRaw()), Core::Ptr<IGeometry>(SelectionGeometry.GetRaw())});
    // The renderer fills and strokes path geometries only: the same two rectangles go into
    // paths, the shade as two figures filled alternately.
    const auto rectangle = [](IGeometrySink* sink, const CanvasBox& box) {
        sink->BeginFigure(box.min, 0);
        sink->AddLines({{box.max.x, box.min.y}, box.max, {box.min.x, box.max.y}});
        sink->EndFigure(1);
    };
    SelectionShadePath->Reset();
    auto shade = SelectionShadePath->Open();
    rectangle(shade.GetRaw(), a);
    rectangle(shade.GetRaw(), selection);
    shade->Close();
    SelectionOutlinePath->Reset();
    auto outline = SelectionOutlinePath->Open();
    rectangle(outline.GetRaw(), selection);
    outline->Close();
    canvas->BeginDraw();
    canvas->PushClip(a);
    canvas->FillGeometry(SelectionShadePath.GetRaw(), ShadeBrush.GetRaw());
    canvas->DrawGeometry(SelectionOutlinePath.GetRaw(), SelectionBrush.GetRaw(), 2.0f);
    canvas->PopClip();
    canvas->EndDraw();
}

void PlotImpl::DrawMarkers() {
    const CanvasBox a = GetPlotArea();
    if (!(a.max.x > a.min.x) || !(a.max.y > a.min.y))
        return;
    ICanvasRenderer* canvas = Renderer.Get();
    canvas->BeginDraw();
    canvas->PushClip(a);
    for (std::size_t i = 0; i < Markers.size(); ++i) {
        auto style = MarkerStyles.find(static_cast<std::int32_t>(i));
        PlotMarkerStyleImpl* used = style != MarkerStyles.end() && style->second.GetRaw() != nullptr
                                        ? style->second.Get()
                                        : DefaultMarkerStyle.Get();
        canvas->DrawLine(used->Pen.GetRaw(), DataToScreen(Markers[i].first), DataToScreen(Markers[i].second));
    }
    if (ShowInformation) {
        canvas->FillRectangle(BackgroundBrush.GetRaw(), InformationBox);
        canvas->DrawRectangle(DefaultMarkerStyle->Pen.GetRaw(), InformationBox);
        canvas->DrawTextLayout(InformationLayout.GetRaw(), a, TitleBrush.GetRaw());
    }
    canvas->PopClip();
    canvas->EndDraw();
}

void PlotImpl::RefreshGeometry() {
    try {
        for (const auto& series : Series)
            BuildSeriesGeometry(*series.Get());
    } catch (const std::exception& error) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "Graphics::Canvas::Plotting::impl::PlotImpl::RefreshGeometry", __FILE__, __LINE__,
                                    "%s", error.what());
    } catch (...) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "Graphics::Canvas::Plotting::impl::PlotImpl::RefreshGeometry", __FILE__, __LINE__,
                                    "Unknown exception!");
    }
}

void PlotImpl::UpdatePointBuffer() {
    DrawRanges.clear();
    std::int32_t first = 0;
    for (const auto& series : Series) {
        const auto count = static_cast<std::int32_t>(series->Points.size());
        if (count > 0)
            DrawRanges.emplace_back(first, count, series);
        first += count;
    }
    if (DeviceContext.GetRaw() != nullptr && PointVertexBuffer.GetRaw() != nullptr) {
        std::vector<float> vertices;
        vertices.reserve(static_cast<std::size_t>(first) * 3);
        for (const auto& series : Series)
            for (const auto& point : series->Points)
                vertices.insert(vertices.end(), {static_cast<float>(point.x), static_cast<float>(point.y), 0.0f});
        const std::size_t count = vertices.size() / 3;
        if (count > PointVertexCapacity) {
            // Dynamic buffers keep their size: a larger point set gets a new one.
            PointVertexCapacity = std::max(count, PointVertexCapacity * 2);
            PointVertexBuffer = nullptr;
            Require(GraphicsDevice->CreateVertexBuffer(Usage::Dynamic, CpuAccessWrite, nullptr,
                                                       PointVertexCapacity * 12, PointVertexBuffer.GetAddressOf()),
                    "vertex buffer");
        }
        if (count > 0)
            PointVertexBuffer->SetData(DeviceContext.Get(), vertices.data(),
                                       static_cast<std::uint32_t>(vertices.size() * sizeof(float)));
    }
    RefreshProjection();
}

void PlotImpl::PrepareDirect3D() {
    if (DeviceContext.GetRaw() == nullptr || PointVertexShader.GetRaw() == nullptr)
        return;
    IDeviceContext* context = DeviceContext.Get();
    const CanvasBox a = GetPlotArea();
    const Geometry::Point2<float> dpi = Renderer->GetDpi();
    context->SetViewport(a.min.x * dpi.x / 96.0f, a.min.y * dpi.y / 96.0f, (a.max.x - a.min.x) * dpi.x / 96.0f,
                         (a.max.y - a.min.y) * dpi.y / 96.0f, 0.0f, 1.0f);
    context->SetBlendState(PointBlendState.GetRaw());
    context->SetRasterizerState(PointRasterizerState.GetRaw());
    context->SetDepthStencilState(PointDepthStencilState.GetRaw(), 0);
    context->SetVertexBuffers({{PointVertexBuffer.GetRaw(), 12, 0}});
    context->SetIndexBuffer(nullptr);
    context->SetVertexShader(PointVertexShader.GetRaw());
    context->SetGeometryShader(PointGeometryShader.GetRaw());
    context->SetPixelShader(PointPixelShader.GetRaw());
    context->SetInputLayout(PointInputLayout.GetRaw());
    context->SetPrimitiveTopology(PrimitiveTopology::PointList);
}

Constants PlotImpl::BuildConstants(const PlotSeriesImpl& series) const {
    Constants constants{};
    // Projection x view x model, column-major; the model is the identity.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += Projection[k * 4 + row] * View[column * 4 + k];
            constants.ProjViewModel[column * 4 + row] = sum;
        }
    const auto put = [](float* target, const Geometry::Color4<float>& colour) {
        target[0] = colour.r;
        target[1] = colour.g;
        target[2] = colour.b;
        target[3] = colour.a;
    };
    put(constants.FillColor, series.FillColor);
    put(constants.BorderColor, series.BorderColor);
    const CanvasBox a = GetPlotArea();
    const Geometry::Point2<float> dpi = Renderer->GetDpi();
    constants.ViewSize[0] = (a.max.x - a.min.x) * dpi.x / 96.0f;
    constants.ViewSize[1] = (a.max.y - a.min.y) * dpi.y / 96.0f;
    constants.PointSize = series.PointSize * dpi.x / 96.0f;
    return constants;
}

void PlotImpl::DrawPointsDirect3D(const std::tuple<std::int32_t, std::int32_t, Core::Ptr<PlotSeriesImpl>>& range) {
    const auto& [firstVertex, count, series] = range;
    if (!series->Visible || DeviceContext.GetRaw() == nullptr || ConstantBuffer.GetRaw() == nullptr)
        return;
    const Constants constants = BuildConstants(*series.Get());
    ConstantBuffer->SetData(DeviceContext.Get(), &constants, static_cast<std::uint32_t>(sizeof constants));
    DeviceContext->SetConstantsBuffers({ConstantBuffer.GetRaw()});
    DeviceContext->Draw(static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(firstVertex));
}

void PlotImpl::RefreshProjection() {
    const auto l = static_cast<float>(Bounds.min.x), r = static_cast<float>(Bounds.max.x);
    const auto b = static_cast<float>(Bounds.min.y), t = static_cast<float>(Bounds.max.y);
    Projection = {};
    Projection[0] = 2.0f / (r - l);
    Projection[5] = 2.0f / (t - b);
    Projection[10] = -1.0f;
    Projection[12] = -(r + l) / (r - l);
    Projection[13] = -(t + b) / (t - b);
    Projection[15] = 1.0f;
    // Looking from (0, 0, 1) at the origin with up (0, 1, 0): a translation by -1 in z.
    View = {};
    View[0] = View[5] = View[10] = View[15] = 1.0f;
    View[14] = -1.0f;
}

// Navigation and picking.

std::optional<std::pair<Core::Ptr<PlotSeriesImpl>, Geometry::Point2<double>>>
PlotImpl::FindNearestPoint(double x, double y, double dx, double dy) const {
    std::optional<std::pair<Core::Ptr<PlotSeriesImpl>, Geometry::Point2<double>>> best;
    double bestDistance = DBL_MAX;
    for (const auto& series : Series) {
        if (!series->Visible || !series->Interactive)
            continue;
        const auto candidate = series->FindNearestPoint(x, y, dx, dy);
        if (!candidate)
            continue;
        const double distance = std::hypot(candidate->x - x, candidate->y - y);
        if (distance < bestDistance) {
            bestDistance = distance;
            best.emplace(series, *candidate);
        }
    }
    return best;
}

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

void PlotImpl::Zoom(const Geometry::Point2<float>& point, float px, float py) {
    if (LaneMode) {
        if (auto series = SeriesAtLane(point); series.GetRaw() != nullptr) {
            float d = std::max(std::abs(px), std::abs(py));
            if (px < 0 || py < 0)
                d = -d;
            ShrinkLaneRange(series.GetRaw(), 0.0f, d);
            return;
        }
    }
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
    for (auto& series : Series)
        ShrinkLaneRange(series.GetRaw(), px, py);
    DataBox box = Bounds;
    const float w = static_cast<float>(box.max.x - box.min.x), h = static_cast<float>(box.max.y - box.min.y);
    box.max.x -= w * px / 100.0f;
    box.max.y -= h * py / 100.0f;
    SetBounds(box);
}

void PlotImpl::ShrinkLaneRange(PlotSeriesImpl* series, float, float py) {
    auto& [m, M] = series->LaneRange;
    M -= static_cast<float>(M - m) * py / 100.0f;
}

Core::Ptr<PlotSeriesImpl> PlotImpl::SeriesAtLane(const Geometry::Point2<float>& point) const {
    if (!LaneMode)
        return {};
    const CanvasBox strip = GetLaneStrip();
    if (point.x < strip.min.x || point.x > strip.max.x || point.y < strip.min.y || point.y > strip.max.y)
        return {};
    const float width = strip.max.x - strip.min.x;
    const auto k = static_cast<std::int64_t>(std::trunc((width - (point.x - 5.0f)) / LaneWidth));
    const auto lanes = LaneSeries();
    if (k < 0 || k >= static_cast<std::int64_t>(lanes.size()))
        return {};
    return Core::Ptr<PlotSeriesImpl>(lanes[static_cast<std::size_t>(k)]);
}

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
    double low = DBL_MAX, high = -DBL_MAX;
    for (const auto& series : Series) {
        low = std::min(low, series->BoundingBox.min.y);
        high = std::max(high, series->BoundingBox.max.y);
    }
    for (auto& series : Series)
        series->LaneRange = {low, high};
}

} // namespace Graphics::Canvas::Plotting::impl
