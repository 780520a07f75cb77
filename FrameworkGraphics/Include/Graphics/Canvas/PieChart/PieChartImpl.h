#pragma once

// A ring chart: the ring drawn by one full-viewport pixel shader from a constant block of
// radii and cumulative slice ends, the percentages, legend and title on the canvas above it.

#include <Graphics/Canvas.h>
#include <Graphics/Interfaces.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/Color4.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Graphics::Canvas::PieChart::impl {

class PieChartSeriesImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    PieChartSeriesImpl(const std::string& name, float value, const Geometry::Color4<float>& color,
                       const std::string& key)
        : Value(value), Color(color), Key(key), Name(name) {}

    float Value;
    Geometry::Color4<float> Color;
    std::string Key;
    std::string Name;
    bool Changed = true;
};

// The pixel shader's constant block, as its cbuffer lays it out.
struct PieChartConstants {
    float borderColor[4];
    float backgroundColor[4];
    float resolution[2];
    std::int32_t elements;
    std::int32_t padding;
    float radius_i;
    float radius_o;
    float padding2;
    float padding3;
    float color[64][4];
};
static_assert(sizeof(PieChartConstants) == 1088);

class PieChartImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // Slices beyond this share the 64-entry tables with the background entry after them.
    static constexpr std::size_t MaxSlices = 63;

    PieChartImpl(IGraphicsDevice* device, IDeviceContext* context, const CanvasRenderer& canvas);
    ~PieChartImpl() override;

    void AddSeries(PieChartSeriesImpl* series) { Series.emplace_back(series); }
    void ClearSeries() { Series.clear(); }
    void SetLayout(std::int32_t layout) { Layout = layout; }
    bool Draw();

    // The ring area in pixels (ring) or device-independent pixels.
    std::array<float, 2> RingArea(float width, float height) const;

    Core::Ptr<IGraphicsDevice> Device;
    Core::Ptr<IDeviceContext> Context;
    CanvasRenderer Canvas;
    std::int32_t WidthDip = 0;
    std::int32_t HeightDip = 0;
    float WidthPx = 0;
    float HeightPx = 0;
    Core::Ptr<IShader> VertexShader;
    Core::Ptr<IShader> PixelShader;
    Core::Ptr<IBuffer> ConstantBuffer;
    Core::Ptr<IBuffer> VertexBuffer;
    Core::Ptr<IBlendState> BlendState;
    Core::Ptr<IDepthStencilState> DepthStencilState;
    Core::Ptr<IRasterizerState> RasterizerState;
    Core::Ptr<IInputLayout> InputLayout;
    float InnerRadius = 70.0f;
    float OuterRadius = 120.0f;
    std::vector<Core::Ptr<PieChartSeriesImpl>> Series;
    float Total = 0;
    std::unique_ptr<PieChartConstants> Constants;
    bool ShowLegend = true;
    Core::Ptr<IFont> LegendFont;
    Core::Ptr<IFont> TitleFont;
    std::vector<float> Cumulative;
    std::vector<Core::Ptr<ITextLayout>> LegendLabels;
    std::vector<Core::Ptr<ITextLayout>> PercentLabels;
    std::vector<Core::Ptr<ISolidBrush>> SliceBrushes;
    Core::Ptr<ISolidBrush> TextBrush;
    Core::Ptr<ISolidBrush> BackgroundBrush;
    std::chrono::steady_clock::time_point LastLabelUpdate;
    Geometry::Color4<float> BackgroundColour{0.95f, 0.95f, 0.95f, 1};
    std::int32_t Layout = 0;
    Core::Ptr<ITextLayout> Title;
};

} // namespace Graphics::Canvas::PieChart::impl
