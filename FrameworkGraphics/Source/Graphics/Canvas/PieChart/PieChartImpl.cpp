/*
 * Draws an animated ring chart in two passes: a pixel shader paints the slices over a full quad,
 * then the canvas puts percentages, legend and title on top. Draw turns the series values into
 * cumulative shares, eases Cumulative towards them and sends them to the shader, and the labels
 * use the same eased values, so text and ring move together. The ring is measured in pixels and
 * the text in canvas units, with RingArea dividing the space for both. The constructor makes the
 * canvas resources and GPU objects up front, and the destructor takes the canvas resources off the
 * renderer again.
 */
#include <Graphics/Canvas/PieChart/PieChartImpl.h>

#include "../../D3D11/Resources.h"
#include "../../D3D11/Shaders.h"

#include <Graphics/States.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace Graphics::Canvas::PieChart::impl {

namespace {

// Matches color[64] in the pixel shader. The label, brush and Cumulative vectors have this same
// length, so one slice index fits them all.
constexpr std::size_t TableSize = 64;

// Two triangles over the viewport; the texture coordinate runs 0..1 from the top left.
const char* const RingVertexShader = "struct Output {\n"
                                     "    float2 uv : TEXCOORD;\n"
                                     "    float4 position : SV_POSITION;\n"
                                     "};\n"
                                     "Output main(float3 position : POSITION) {\n"
                                     "    Output output;\n"
                                     "    output.position = float4(position, 1);\n"
                                     "    output.uv = float2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);\n"
                                     "    return output;\n"
                                     "}\n";

// Slice i covers the clockwise turn from the top between color[i - 1].w and color[i].w.
const char* const RingPixelShader = "cbuffer ConstantBuffer : register(b0) {\n"
                                    "    float4 borderColor;\n"
                                    "    float4 backgroundColor;\n"
                                    "    float2 resolution;\n"
                                    "    int elements;\n"
                                    "    int padding;\n"
                                    "    float radius_i;\n"
                                    "    float radius_o;\n"
                                    "    float padding2;\n"
                                    "    float padding3;\n"
                                    "    float4 color[64];\n"
                                    "};\n"
                                    "float4 main(float2 uv : TEXCOORD) : SV_TARGET {\n"
                                    "    float2 d = uv * resolution - resolution * 0.5;\n"
                                    "    float r = length(d);\n"
                                    "    if (r < radius_i || r > radius_o)\n"
                                    "        return backgroundColor;\n"
                                    "    float turn = atan2(d.x, -d.y) / 6.2831853;\n"
                                    "    if (turn < 0)\n"
                                    "        turn += 1;\n"
                                    "    float start = 0;\n"
                                    "    for (int i = 0; i < elements; ++i) {\n"
                                    "        if (turn >= start && turn < color[i].w)\n"
                                    "            return float4(color[i].rgb, 1);\n"
                                    "        start = max(start, color[i].w);\n"
                                    "    }\n"
                                    "    return backgroundColor;\n"
                                    "}\n";

// Six vertices of x, y, z in clip space: the first three cover the upper left half of the
// viewport, the other three the lower right.
constexpr float Quad[18] = {-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0, -1, -1, 0};

// The fourth component has two uses: alpha for the background colour, and the end of the slice as
// a share of the turn for entries of the colour table.
void Put(float* target, const Geometry::Color4<float>& colour, float fourth) {
    target[0] = colour.r;
    target[1] = colour.g;
    target[2] = colour.b;
    target[3] = fourth;
}

// Turns a failed creation into an exception, so construction stops instead of leaving a null GPU
// object for Draw.
void Require(bool made, const char* what) {
    if (!made)
        throw std::runtime_error(std::string("Failed to create the pie chart's ") + what + "!");
}

} // namespace

// The order matters: fonts come before the layouts made with them, and the vertex shader before
// the input layout, which is built against its compiled code.
PieChartImpl::PieChartImpl(IGraphicsDevice* device, IDeviceContext* context, const CanvasRenderer& canvas)
    : Device(device), Context(context), Canvas(canvas), Constants(std::make_unique<PieChartConstants>()),
      LastLabelUpdate(std::chrono::steady_clock::now()) {
    // The ends start at a full turn, so the first frames show slice 0 filling the ring while the
    // ends slide down to their shares.
    Cumulative.assign(TableSize, 1.0f);
    LegendLabels.resize(TableSize);
    PercentLabels.resize(TableSize);
    SliceBrushes.resize(TableSize);
    // Clears the padding and the unused colour entries, which are uploaded along with the rest.
    std::memset(Constants.get(), 0, sizeof(PieChartConstants));
    LegendFont = Canvas.CreateFont("consolas", 12.0f);
    TitleFont = Canvas.CreateFont("Segoe UI", 24.0f);
    Title = Canvas.CreateTextLayout("", TitleFont.GetRaw());
    Title->SetTextAlignment(2);
    Title->SetParagraphAlignment(2);
    for (auto& brush : SliceBrushes) {
        // Dividing by 32767 maps the Windows range of rand() to 0..1. These colours are
        // placeholders: Draw sets the series' own colour once its Changed flag is seen.
        const float b = static_cast<float>(std::rand()) / 32767.0f;
        const float g = static_cast<float>(std::rand()) / 32767.0f;
        const float r = static_cast<float>(std::rand()) / 32767.0f;
        brush = Canvas.CreateSolidBrush(r, g, b, 1);
    }
    for (auto* labels : {&LegendLabels, &PercentLabels})
        for (auto& label : *labels) {
            label = Canvas.CreateTextLayout("", LegendFont.GetRaw());
            label->SetParagraphAlignment(2);
            label->SetTextAlignment(2);
            label->SetMaxSize(250, 100);
        }
    TextBrush = Canvas.CreateSolidBrush(0, 0, 0, 1);
    BackgroundBrush = Canvas.CreateSolidBrush(0.95f, 0.95f, 0.95f, 1);

    Require(Device->CreateVertexShaderFromSource(RingVertexShader, VertexShader.GetAddressOf()), "vertex shader");
    Require(Device->CreatePixelShaderFromSource(RingPixelShader, PixelShader.GetAddressOf()), "pixel shader");
    Require(Device->CreateInputLayout(InputLayout.GetAddressOf()), "input layout");
    // The elements must be added before Create, which needs the shader's bytecode to match them to
    // its inputs.
    auto* layout = Core::PtrCast<D3D11::impl::InputLayout>(InputLayout.GetRaw());
    layout->AddElement(InputElementSemantic::Position, 0, 6);
    const auto& code = Core::PtrCast<D3D11::impl::VertexShaderImpl>(VertexShader.GetRaw())->GetCode();
    layout->Create(code.data(), code.size());
    // Usual alpha blending: source times alpha plus target times one minus alpha. Slices are
    // written with alpha 1 and cover the target; a translucent background colour lets it show
    // through.
    BlendDescription blend;
    blend.BlendEnable = true;
    blend.SrcBlend = blend.SrcBlendAlpha = Blend::SrcAlpha;
    blend.DestBlend = blend.DestBlendAlpha = Blend::InvSrcAlpha;
    BlendState = CreateBlendState(blend);
    DepthStencilDescription depth;
    depth.DepthEnable = false;
    depth.DepthFunc = ComparisonFunc::LessEqual;
    DepthStencilState = CreateDepthStencilState(depth);
    RasterizerDescription raster;
    raster.FillMode = FillMode::Solid;
    raster.CullMode = CullMode::None;
    raster.MultisampleEnable = true;
    raster.AntialiasedLineEnable = true;
    RasterizerState = CreateRasterizerState(raster);
    Require(
        Device->CreateVertexBuffer(Usage::Dynamic, CpuAccessWrite, nullptr, sizeof Quad, VertexBuffer.GetAddressOf()),
        "vertex buffer");
    // The buffer was created empty. The quad does not change afterwards, so this one upload of 72
    // bytes serves every Draw.
    VertexBuffer->SetData(Context.Get(), Quad, sizeof Quad);
    Require(Device->CreateConstantBuffer(Usage::Dynamic, CpuAccessWrite, nullptr, sizeof(PieChartConstants),
                                         ConstantBuffer.GetAddressOf()),
            "constant buffer");
}

// Takes each canvas resource off the renderer before dropping the pointer, since the renderer
// needs the object to find its entry. Layouts go before the fonts they were made with. Without a
// canvas the pointers are simply released.
PieChartImpl::~PieChartImpl() {
    ICanvasRenderer* canvas = Canvas.GetPtr().GetRaw();
    const auto forget = [canvas](auto& resource) {
        if (canvas != nullptr && resource.GetRaw() != nullptr)
            canvas->RemoveResource(resource.GetRaw());
        resource = nullptr;
    };
    forget(Title);
    forget(TextBrush);
    forget(BackgroundBrush);
    for (auto& brush : SliceBrushes)
        forget(brush);
    for (auto* labels : {&LegendLabels, &PercentLabels})
        for (auto& label : *labels)
            forget(label);
    forget(LegendFont);
    forget(TitleFont);
}

// Size of the part that holds the ring, in the unit of the arguments. With a legend, 800 by 600
// gives 400 by 600, or 800 by 300 when Layout is 1 and the legend sits below. Negative sizes
// become 0.
std::array<float, 2> PieChartImpl::RingArea(float width, float height) const {
    const float share = ShowLegend ? 0.5f : 1.0f;
    if (Layout == 1)
        return {std::max(0.0f, width), std::max(0.0f, height * share)};
    return {std::max(0.0f, width * share), std::max(0.0f, height)};
}

// Updates the constants, paints the ring through the device context, then draws the text on the
// canvas. The result is that of EndDraw.
bool PieChartImpl::Draw() {
    const float dpi = Canvas->GetDpi().x;
    const std::size_t count = std::min(Series.size(), MaxSlices);
    const auto ring = RingArea(WidthPx, HeightPx);
    PieChartConstants& c = *Constants;
    c.resolution[0] = ring[0];
    c.resolution[1] = ring[1];
    // The radii are given in canvas units, but the shader measures in pixels: 100 at 144 dpi
    // becomes 150.
    c.radius_i = InnerRadius * dpi / 96.0f;
    c.radius_o = OuterRadius * dpi / 96.0f;
    Put(c.backgroundColor, BackgroundColour, BackgroundColour.a);
    c.elements = static_cast<std::int32_t>(count);
    // The sum runs over the whole series list, also past MaxSlices, so with more series than
    // slices the drawn shares add up to less than 1 and the rest of the ring shows the background.
    Total = 0;
    for (const auto& series : Series)
        Total += series->Value;
    // A zero total draws an empty ring: every slice ends at 0.
    const bool weighed = Total > 0.0f && std::isfinite(Total);
    // Running end of the slices: values 1 and 3 give 0.25 and 1. When the total cannot be used, it
    // stays 0 and the slices shrink away.
    float sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (weighed)
            sum += Series[i]->Value / Total;
        // Moves the end a fifth of the remaining way on each call, so the speed follows the frame
        // rate. From 1 towards 0.25 it goes 0.85, 0.73 and so on.
        Cumulative[i] += (sum - Cumulative[i]) * 0.2f;
        Put(c.color[i], Series[i]->Color, Cumulative[i]);
    }
    // One entry past the last slice is written as well, so MaxSlices must leave a free entry in
    // the colour table.
    Put(c.color[count], BackgroundColour, BackgroundColour.a);
    ConstantBuffer->SetData(Context.Get(), Constants.get(), static_cast<std::uint32_t>(sizeof(PieChartConstants)));
    Context->SetConstantsBuffers({ConstantBuffer.GetRaw()});

    // The viewport must have the same size as c.resolution, because the shader turns the 0..1
    // coordinate back into pixels with it to find the centre and radius.
    Context->SetViewport(0, 0, ring[0], ring[1], 0, 1);
    Context->SetBlendState(BlendState.GetRaw());
    Context->SetRasterizerState(RasterizerState.GetRaw());
    Context->SetDepthStencilState(DepthStencilState.GetRaw(), 0);
    // Stride of 12 bytes: three floats per vertex, as in Quad.
    Context->SetVertexBuffers({{VertexBuffer.GetRaw(), 12, 0}});
    Context->SetIndexBuffer(nullptr);
    Context->SetVertexShader(VertexShader.GetRaw());
    // Stages an earlier draw on the context may have left bound take no part in the ring.
    Context->SetHullShader(nullptr);
    Context->SetDomainShader(nullptr);
    Context->SetGeometryShader(nullptr);
    Context->SetPixelShader(PixelShader.GetRaw());
    Context->SetInputLayout(InputLayout.GetRaw());
    Context->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
    Context->Draw(6, 0);

    // The canvas starts only after the ring is drawn, so the text lies over it. From here on sizes
    // are in canvas units.
    Canvas->BeginDraw();
    const float w = static_cast<float>(WidthDip), h = static_cast<float>(HeightDip);
    if (ShowLegend) {
        const auto n = static_cast<float>(count);
        const float legendX = Layout == 0 ? w * 0.5f * 1.2f : w * 0.5f - OuterRadius;
        // A legend of n rows is (2n - 1) * 12 high: 12 for each square and 12 for each gap. Three
        // rows take 60, so with a height of 600 the top is at 270 beside the ring, or at 405 below
        // it.
        const float legendTop = (h - (2 * n - 1) * 12) * (Layout == 0 ? 0.5f : 0.75f);
        const auto now = std::chrono::steady_clock::now();
        // Label text is rebuilt at most about ten times a second, while the ring eases on each
        // call. Changed is cleared only in here, so a change between two rebuilds waits for the
        // next one.
        if (now - LastLabelUpdate > std::chrono::milliseconds(100)) {
            LastLabelUpdate = now;
            for (std::size_t i = 0; i < count; ++i) {
                // Taken from the true share, not the eased one, and rounded to a whole number: a
                // third shows as 33%, so the labels need not add up to 100.
                const long percent = weighed ? std::lround(Series[i]->Value / Total * 100.0f) : 0;
                char text[32];
                std::snprintf(text, sizeof text, "%ld%%", percent);
                PercentLabels[i]->SetText(std::string(text));
                PercentLabels[i]->SetMaxSize(250, 100);
                if (Series[i]->Changed) {
                    char legend[512];
                    std::snprintf(legend, sizeof legend, "%-16s   %s", Series[i]->Name.c_str(), text);
                    LegendLabels[i]->SetText(std::string(legend));
                    LegendLabels[i]->SetMaxSize(250, 100);
                    SliceBrushes[i]->SetColor(Series[i]->Color);
                    Series[i]->Changed = false;
                }
            }
        }
        // Centre of the ring in canvas units: the middle of the half that RingArea leaves it, so
        // 200 and 300 for 800 by 600 with the legend at the side.
        const float ax = w * (Layout == 0 ? 0.25f : 0.5f), ay = h * (Layout == 0 ? 0.5f : 0.25f);
        for (std::size_t i = 0; i < count; ++i) {
            const float start = i == 0 ? 0.0f : Cumulative[i - 1];
            const float m = Cumulative[i] - start;
            // Slices of 2 percent or less get no label. Written as a negation so that NaN is
            // skipped too.
            if (!(m > 0.02f))
                continue;
            // The middle of the slice, turned back a quarter: shares count clockwise from the top,
            // while angle 0 points right. A slice from 0 to 0.5 has its middle at 0.25, which
            // gives angle 0 and a label on the right.
            const float angle = (start + m / 2 - 0.25f) * 2 * 3.1415927f;
            const CanvasBox bounds = PercentLabels[i]->GetBounds();
            const float bw = bounds.max.x - bounds.min.x, bh = bounds.max.y - bounds.min.y;
            const float cx = ax + std::cos(angle) * (OuterRadius + 20), cy = ay + std::sin(angle) * (OuterRadius + 20);
            Canvas->DrawTextLayout(PercentLabels[i].GetRaw(),
                                   {{cx - bw / 2, cy - bh / 2}, {cx + bw / 2 + 4, cy + bh / 2 + 4}},
                                   TextBrush.GetRaw());
        }
        for (std::size_t i = 0; i < count; ++i) {
            // Rows are 24 apart, a 12 unit square and a 12 unit gap, which is what legendTop
            // reckons with.
            const float y = static_cast<float>(i) * 24 + legendTop;
            Canvas->FillRectangle(SliceBrushes[i].GetRaw(), {{legendX, y}, {legendX + 12, y + 12}});
            const CanvasBox bounds = LegendLabels[i]->GetBounds();
            Canvas->DrawTextLayout(LegendLabels[i].GetRaw(),
                                   {{bounds.min.x + legendX + 24, bounds.min.y + y - 2},
                                    {bounds.max.x + legendX + 24 + 1, bounds.max.y + y - 2}},
                                   TextBrush.GetRaw());
        }
    }
    const CanvasBox title = Title->GetBounds();
    // An empty title has no extent and is left out.
    if (title.max.x > title.min.x && title.max.y > title.min.y) {
        // The same split as for the ring, now in canvas units; centred in this area, the title
        // lands in the middle of the ring.
        const auto area = RingArea(w, h);
        Canvas->DrawTextLayout(Title.GetRaw(), {{0, 0}, {area[0], area[1]}}, TextBrush.GetRaw());
    }
    return Canvas->EndDraw();
}

} // namespace Graphics::Canvas::PieChart::impl
