// Text layouts and geometries of the Direct2D canvas renderer.

#include "D2DCanvasRendererImpl.h"
#include "GdiPlusCanvasRendererImpl.h"

#include <Graphics/GraphicsHelpers.h>

#include <Core/Utf.h>

#include <Platform/Logger.h>

#include <cstdio>
#include <limits>

namespace Graphics::impl {

namespace {

using GraphicsHelpers::Fail;
using GraphicsHelpers::ThrowIfFailed;

void LogError(const char* function, const std::string& message,
              std::source_location location = std::source_location::current()) {
    Platform::Logger::Log(Platform::Logger::LevelError, function, location.file_name(),
                          static_cast<std::int32_t>(location.line()), message.c_str());
}

std::string Code(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "%#010X", static_cast<unsigned>(result));
    return text;
}

} // namespace

// Text layouts.

D2DTextLayout::D2DTextLayout(D2DCanvasRendererImpl& renderer, IFont* font)
    : D2DResource(renderer), m_font(font), m_factory(renderer.WriteFactory()) {
    m_factory->AddRef();
}

void D2DTextLayout::Describe(const TextLayoutDescription& description) {
    m_text = description.text;
    m_textAlignment = description.textAlignment;
    m_paragraphAlignment = description.paragraphAlignment;
    m_trimming = description.trimming;
    m_fontWeight = description.fontWeight;
    m_vertical = description.vertical;
}

void D2DTextLayout::ReleaseNativeResource() {
    SafeRelease(m_sign);
    SafeRelease(m_layout);
    SafeRelease(m_format);
}

void D2DTextLayout::Create() {
    SafeRelease(m_sign);
    SafeRelease(m_layout);
    SafeRelease(m_format);
    D2DFont* font = Font();
    m_builtSize = font->GetSize();
    ThrowIfFailed(m_factory->CreateTextFormat(font->Family().c_str(), nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                              DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, m_builtSize,
                                              u"en-US", &m_format));
    Rebuild();
}

void D2DTextLayout::Rebuild() {
    SafeRelease(m_layout);
    if (m_format == nullptr)
        return;
    m_format->SetTextAlignment(static_cast<DWRITE_TEXT_ALIGNMENT>(m_textAlignment));
    m_format->SetParagraphAlignment(static_cast<DWRITE_PARAGRAPH_ALIGNMENT>(m_paragraphAlignment));
    if (m_vertical) {
        m_format->SetReadingDirection(DWRITE_READING_DIRECTION_BOTTOM_TO_TOP);
        m_format->SetFlowDirection(DWRITE_FLOW_DIRECTION_LEFT_TO_RIGHT);
    } else {
        m_format->SetReadingDirection(DWRITE_READING_DIRECTION_LEFT_TO_RIGHT);
        m_format->SetFlowDirection(DWRITE_FLOW_DIRECTION_TOP_TO_BOTTOM);
    }
    ThrowIfFailed(m_factory->CreateTextLayout(m_text.data(), static_cast<UINT32>(m_text.size()), m_format, m_maxWidth,
                                              m_maxHeight, &m_layout));
    ApplyTrimming();
    m_layout->SetFontWeight(static_cast<DWRITE_FONT_WEIGHT>(m_fontWeight), {0, static_cast<UINT32>(m_text.size())});
}

void D2DTextLayout::ApplyTrimming() {
    if (m_layout == nullptr)
        return;
    SafeRelease(m_sign);
    DWRITE_TRIMMING trimming{static_cast<DWRITE_TRIMMING_GRANULARITY>(m_trimming), 0, 0};
    if (m_trimming > 2) {
        trimming.granularity = static_cast<DWRITE_TRIMMING_GRANULARITY>(m_trimming - 2);
        if (FAILED(m_factory->CreateEllipsisTrimmingSign(m_format, &m_sign)))
            m_sign = nullptr;
    }
    m_layout->SetTrimming(&trimming, m_sign);
}

CanvasBox D2DTextLayout::GetBounds() {
    if (m_layout == nullptr)
        return CanvasBox::Empty();
    DWRITE_TEXT_METRICS metrics{};
    m_layout->GetMetrics(&metrics);
    return {{0, 0}, {metrics.width, metrics.height}};
}

void D2DTextLayout::SetMaxSize(float width, float height) {
    m_maxWidth = width;
    m_maxHeight = height;
    if (m_layout != nullptr) {
        m_layout->SetMaxWidth(width);
        m_layout->SetMaxHeight(height);
    }
}

void D2DTextLayout::SetText(const char16_t* text, std::size_t length) {
    std::u16string value(text != nullptr ? text : u"", text != nullptr ? length : 0);
    if (value == m_text && m_layout != nullptr)
        return;
    m_text = std::move(value);
    Rebuild();
    if (m_layout == nullptr)
        LogError("Graphics::impl::D2DTextLayout::SetText", "ERROR");
}

void D2DTextLayout::SetText(const std::string& text) {
    const std::u16string wide = Core::Utf::ToUtf16(text);
    SetText(wide.data(), wide.size());
}

void D2DTextLayout::SetVertical(bool vertical) {
    m_vertical = vertical;
    Rebuild();
}

void D2DTextLayout::Remake() {
    if (m_layout == nullptr)
        return;
    // The format is kept while the font's size is the one it was made with; Rebuild sets its alignments.
    if (Font()->GetSize() == m_builtSize)
        Rebuild();
    else
        Create();
}

void D2DTextLayout::SetTextAlignment(int alignment) {
    if (alignment == m_textAlignment && (m_layout == nullptr || Font()->GetSize() == m_builtSize))
        return;
    m_textAlignment = alignment;
    Remake();
}

void D2DTextLayout::SetParagraphAlignment(int alignment) {
    if (alignment == m_paragraphAlignment && (m_layout == nullptr || Font()->GetSize() == m_builtSize))
        return;
    m_paragraphAlignment = alignment;
    Remake();
}

void D2DTextLayout::SetTrimming(int trimming) {
    m_trimming = trimming;
    ApplyTrimming();
}

void D2DTextLayout::SetFontWeight(int weight) {
    m_fontWeight = weight;
    Rebuild();
}

// Geometries.

void D2DRectangleGeometry::SetRect(const CanvasBox& box) {
    m_left = box.min.x;
    m_top = box.max.y;
    m_right = box.max.x;
    m_bottom = box.min.y;
    Create();
}

void D2DRectangleGeometry::Create() {
    SafeRelease(m_native);
    const D2D1_RECT_F rect{m_left, m_top, m_right, m_bottom};
    ID2D1RectangleGeometry* made = nullptr;
    if (FAILED(m_renderer->Factory()->CreateRectangleGeometry(&rect, &made)))
        Fail("Graphics::impl::D2DRectangleGeometry::Create", "D2D CreateRectangleGeometry error");
    m_native = made;
}

void D2DRoundedRectangleGeometry::SetRoundedRect(const CanvasBox& box, const Geometry::Point2<float>& radii) {
    m_left = box.min.x;
    m_top = box.max.y;
    m_right = box.max.x;
    m_bottom = box.min.y;
    m_radiusX = radii.x;
    m_radiusY = radii.y;
    Create();
}

void D2DRoundedRectangleGeometry::Create() {
    SafeRelease(m_native);
    const D2D1_ROUNDED_RECT rect{{m_left, m_top, m_right, m_bottom}, m_radiusX, m_radiusY};
    ID2D1RoundedRectangleGeometry* made = nullptr;
    if (FAILED(m_renderer->Factory()->CreateRoundedRectangleGeometry(&rect, &made)))
        Fail("Graphics::impl::D2DRoundedRectangleGeometry::Create", "D2D CreateRoundedRectangleGeometry error");
    m_native = made;
}

void D2DEllipseGeometry::SetEllipse(const Geometry::Point2<float>& center, const Geometry::Point2<float>& radii) {
    m_x = center.x;
    m_y = center.y;
    m_radiusX = radii.x;
    m_radiusY = radii.y;
    Create();
}

void D2DEllipseGeometry::Create() {
    SafeRelease(m_native);
    const D2D1_ELLIPSE ellipse{{m_x, m_y}, m_radiusX, m_radiusY};
    ID2D1EllipseGeometry* made = nullptr;
    if (FAILED(m_renderer->Factory()->CreateEllipseGeometry(&ellipse, &made)))
        Fail("Graphics::impl::D2DEllipseGeometry::Create", "D2D CreateEllipseGeometry error");
    m_native = made;
}

// Paths keep their figures: every new native path (after a change of target) gets them again.
void D2DPathGeometry::Create() {
    SafeRelease(m_native);
    ID2D1PathGeometry* made = nullptr;
    if (FAILED(m_renderer->Factory()->CreatePathGeometry(&made)))
        Fail("Graphics::impl::D2DPathGeometry::Create", "D2D CreatePathGeometry error");
    m_native = made;
    if (m_steps.empty())
        return;
    ID2D1GeometrySink* sink = nullptr;
    if (FAILED(made->Open(&sink)))
        return;
    for (const PathStep& step : m_steps)
        D2DGeometrySink::Replay(sink, step);
    sink->Close();
    sink->Release();
}

void D2DPathGeometry::Reset() {
    m_steps.clear();
    Create();
}

void D2DPathGeometry::Record(std::vector<PathStep> steps) { m_steps.insert(m_steps.end(), steps.begin(), steps.end()); }

Core::Ptr<IGeometrySink> D2DPathGeometry::Open() {
    ID2D1GeometrySink* sink = nullptr;
    HRESULT result = E_POINTER;
    if (m_native != nullptr)
        result = static_cast<ID2D1PathGeometry*>(m_native)->Open(&sink);
    if (FAILED(result)) {
        LogError("Graphics::impl::D2DPathGeometry::Open", "D2D Open Sink Error! Code: " + Code(result));
        sink = nullptr;
    }
    return Core::MakeObject<D2DGeometrySink>(sink, this);
}

void D2DGeometryGroup::SetGeometries(int fillMode, const std::vector<Core::Ptr<IGeometry>>& geometries) {
    m_members = geometries;
    m_fillMode = fillMode;
    Create();
}

void D2DGeometryGroup::Create() {
    SafeRelease(m_native);
    std::vector<ID2D1Geometry*> natives;
    for (const Core::Ptr<IGeometry>& member : m_members) {
        IGeometry* raw = member.GetRaw();
        ID2D1Geometry* native = nullptr;
        if (auto* r = dynamic_cast<D2DRectangleGeometry*>(raw))
            native = r->NativeGeometry();
        else if (auto* rr = dynamic_cast<D2DRoundedRectangleGeometry*>(raw))
            native = rr->NativeGeometry();
        else if (auto* e = dynamic_cast<D2DEllipseGeometry*>(raw))
            native = e->NativeGeometry();
        else if (auto* p = dynamic_cast<D2DPathGeometry*>(raw))
            native = p->NativeGeometry();
        if (native != nullptr)
            natives.push_back(native);
    }
    if (natives.empty())
        return;
    if (FAILED(m_renderer->Factory()->CreateGeometryGroup(static_cast<D2D1_FILL_MODE>(m_fillMode), natives.data(),
                                                          static_cast<UINT32>(natives.size()), &m_native)))
        Fail("Graphics::impl::D2DGeometryGroup::Create", "D2D CreateGeometryGroup error");
}

// Sinks.

D2DGeometrySink::D2DGeometrySink(ID2D1GeometrySink* native, D2DPathGeometry* path) : m_native(native), m_path(path) {}

D2DGeometrySink::~D2DGeometrySink() { Close(); }

void D2DGeometrySink::Replay(ID2D1GeometrySink* sink, const PathStep& s) {
    switch (s.kind) {
    case PathStep::Begin: sink->BeginFigure({s.a.x, s.a.y}, static_cast<D2D1_FIGURE_BEGIN>(s.flag1)); break;
    case PathStep::End: sink->EndFigure(static_cast<D2D1_FIGURE_END>(s.flag1)); break;
    case PathStep::Line: sink->AddLine({s.a.x, s.a.y}); break;
    case PathStep::Arc: {
        const D2D1_ARC_SEGMENT arc{{s.a.x, s.a.y},
                                   {s.b.x, s.b.y},
                                   s.angle,
                                   static_cast<D2D1_SWEEP_DIRECTION>(s.flag1),
                                   static_cast<D2D1_ARC_SIZE>(s.flag2)};
        sink->AddArc(&arc);
        break;
    }
    case PathStep::Bezier: {
        const D2D1_BEZIER_SEGMENT bezier{{s.a.x, s.a.y}, {s.b.x, s.b.y}, {s.c.x, s.c.y}};
        sink->AddBezier(&bezier);
        break;
    }
    case PathStep::Quadratic: {
        const D2D1_QUADRATIC_BEZIER_SEGMENT bezier{{s.a.x, s.a.y}, {s.b.x, s.b.y}};
        sink->AddQuadraticBezier(&bezier);
        break;
    }
    }
}

void D2DGeometrySink::Step(const PathStep& step) {
    // Without a native sink (Open failed) figures go nowhere.
    if (m_native == nullptr)
        return;
    Replay(m_native, step);
    m_steps.push_back(step);
}

void D2DGeometrySink::BeginFigure(const Geometry::Point2<float>& start, int figureBegin) {
    Step({PathStep::Begin, start, {}, {}, 0, figureBegin, 0});
}
void D2DGeometrySink::EndFigure(int figureEnd) { Step({PathStep::End, {}, {}, {}, 0, figureEnd, 0}); }
void D2DGeometrySink::AddLine(const Geometry::Point2<float>& point) { Step({PathStep::Line, point, {}, {}, 0, 0, 0}); }
void D2DGeometrySink::AddLines(const std::vector<Geometry::Point2<float>>& points) {
    for (const auto& point : points)
        AddLine(point);
}
void D2DGeometrySink::AddArc(const Geometry::Point2<float>& end, const Geometry::Point2<float>& size, float rotation,
                             int sweepDirection, int arcSize) {
    Step({PathStep::Arc, end, size, {}, rotation, sweepDirection, arcSize});
}
void D2DGeometrySink::AddBezier(const Geometry::Point2<float>& point1, const Geometry::Point2<float>& point2,
                                const Geometry::Point2<float>& point3) {
    Step({PathStep::Bezier, point1, point2, point3, 0, 0, 0});
}
void D2DGeometrySink::AddBeziers(const std::vector<BezierSegment>& beziers) {
    for (const auto& bezier : beziers)
        AddBezier(bezier.point1, bezier.point2, bezier.point3);
}
void D2DGeometrySink::AddQuadraticBezier(const Geometry::Point2<float>& control, const Geometry::Point2<float>& end) {
    Step({PathStep::Quadratic, control, end, {}, 0, 0, 0});
}

bool D2DGeometrySink::Close() {
    if (m_native == nullptr)
        return true;
    const HRESULT result = m_native->Close();
    SafeRelease(m_native);
    if (FAILED(result)) {
        LogError("Graphics::impl::D2DGeometrySink::Close", "D2D Close Sink Error! Code: " + Code(result));
        return false;
    }
    if (auto* path = dynamic_cast<D2DPathGeometry*>(m_path.GetRaw()))
        path->Record(std::move(m_steps));
    m_steps.clear();
    return true;
}

} // namespace Graphics::impl

// The tensor and the factory.

namespace Graphics {

Tensor::Tensor(const std::vector<std::int64_t>& dimensions) : shape(dimensions) {
    if (shape.empty())
        GraphicsHelpers::Fail("Graphics::Tensor::Tensor", "Tensor must have non-zero size!");
    std::int64_t product = 1;
    for (std::int64_t d : shape) {
        if (d <= 0 || product > std::numeric_limits<std::int64_t>::max() / d) {
            product = 0;
            break;
        }
        product *= d;
    }
    if (product <= 0 || product > (std::int64_t{1} << 40))
        GraphicsHelpers::Fail("Graphics::Tensor::Tensor", "Tensor size must be positive!");
    count = product;
    strides.assign(shape.size(), 1);
    for (std::size_t i = shape.size() - 1; i > 0; --i)
        strides[i - 1] = strides[i] * shape[i];
    data = std::make_unique<float[]>(static_cast<std::size_t>(count));
}

Tensor::Tensor(const std::vector<std::int64_t>& dimensions, const std::vector<float>& values) : Tensor(dimensions) {
    if (static_cast<std::int64_t>(values.size()) != count)
        GraphicsHelpers::Fail("Graphics::Tensor::Tensor", "Size of data array (" + std::to_string(values.size()) +
                                                              ") doesn't match size of Tensor (" +
                                                              std::to_string(count) + ")!");
    std::copy(values.begin(), values.end(), data.get());
}

ICanvasRenderer* CreateCanvasRenderer(int kind, bool debug) {
    if (kind == CanvasRendererDirect2D)
        return Core::MakeObject<impl::D2DCanvasRendererImpl>(debug).Detach();
    if (kind == CanvasRendererGdiPlus)
        return Core::MakeObject<impl::GdiPlusCanvasRendererImpl>().Detach();
    return nullptr;
}

} // namespace Graphics
