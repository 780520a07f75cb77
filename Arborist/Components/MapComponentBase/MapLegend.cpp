#include <Arb/Components/MapLegend.h>

#include <set>
#include <utility>

namespace Arb::Components {

namespace {

// DirectWrite's alignments: text leading 0, trailing 1, centre 2; paragraph near (top) 0.
constexpr int Leading = 0;
constexpr int Trailing = 1;
constexpr int Centre = 2;
constexpr int Top = 0;

Graphics::CanvasBox Box(float x, float y, float width, float height) { return {{x, y}, {x + width, y + height}}; }

} // namespace

Core::Ptr<Pixmill::ITiffImage> RenderColorScale(const ProductVisualization& visualization, int width, int height) {
    return visualization.kind == 1 ? visualization.colorMap.CreateHorizontalLegend(width, height, false)
                                   : visualization.colorMap.CreateHorizontalColorBar(width, height, false);
}

namespace impl {

MapLegend::MapLegend(Core::Ptr<Graphics::ICanvasRenderer> canvas) : m_canvas(std::move(canvas)) {
    m_canvas->CreateSolidBrush(1.0f, 1.0f, 1.0f, 0.7f, m_background.GetAddressOf());
    m_canvas->CreateSolidBrush(0.0f, 0.0f, 0.0f, 1.0f, m_text.GetAddressOf());
    m_canvas->CreateFont("Segoe UI", 9.0f, m_labelFont.GetAddressOf());
    m_canvas->CreateFont("Segoe UI", 12.0f, m_titleFont.GetAddressOf());
}

void MapLegend::Rebuild(const std::vector<RasterProductLayer>& entries) {
    Graphics::ICanvasRenderer* canvas = m_canvas.operator->();
    for (auto& [name, bitmap] : m_bitmaps)
        canvas->RemoveResource(bitmap.GetRaw());
    for (auto& [name, layouts] : m_labels)
        for (auto& layout : layouts)
            canvas->RemoveResource(layout.GetRaw());
    for (auto& [name, layout] : m_titles)
        canvas->RemoveResource(layout.GetRaw());
    m_bitmaps.clear();
    m_labels.clear();
    m_titles.clear();

    for (const RasterProductLayer& entry : entries) {
        if (m_titles.count(entry.name) != 0)
            continue;
        Core::Ptr<Graphics::IImage> bitmap;
        if (canvas->CreateImage(bitmap.GetAddressOf()) && bitmap) {
            const Core::Ptr<Pixmill::ITiffImage> scale = RenderColorScale(entry.visualization, 256, 20);
            if (scale)
                bitmap->SetImage(scale.GetRaw());
        }
        m_bitmaps[entry.name] = bitmap;

        std::vector<Core::Ptr<Graphics::ITextLayout>> labels;
        for (const std::string& text : entry.labels) {
            Core::Ptr<Graphics::ITextLayout> layout;
            canvas->CreateTextLayout(text, m_labelFont.GetRaw(), layout.GetAddressOf());
            if (layout) {
                layout->SetTextAlignment(Centre);
                layout->SetParagraphAlignment(Top);
                layout->SetMaxSize(100.0f, 20.0f);
            }
            labels.push_back(layout);
        }
        if (labels.size() > 1) {
            if (labels.front())
                labels.front()->SetTextAlignment(Leading);
            if (labels.back())
                labels.back()->SetTextAlignment(Trailing);
        }
        m_labels[entry.name] = std::move(labels);

        Core::Ptr<Graphics::ITextLayout> title;
        canvas->CreateTextLayout(entry.name, m_titleFont.GetRaw(), title.GetAddressOf());
        if (title) {
            title->SetTextAlignment(Centre);
            title->SetParagraphAlignment(Top);
        }
        m_titles[entry.name] = title;
    }
    m_rows = m_titles.size();
    m_entries = entries;
    ++m_builds;
}

void MapLegend::Draw(float width, float height) {
    if (m_entries.empty())
        return;
    Graphics::ICanvasRenderer* canvas = m_canvas.operator->();
    if (!canvas->BeginDraw())
        return;
    const auto rows = static_cast<float>(m_rows);
    canvas->FillRectangle(m_background.GetRaw(),
                          Box(width - 310.0f, height - 45.0f * rows - 5.0f, 305.0f, 45.0f * rows));
    std::set<std::string> drawn;
    float r = 40.0f;
    const float left = width - 305.0f;
    for (const RasterProductLayer& entry : m_entries) {
        if (!drawn.insert(entry.name).second)
            continue;
        if (const auto& bitmap = m_bitmaps[entry.name])
            canvas->DrawImage(bitmap.GetRaw(), Box(left, height - r + 30.0f, 295.0f, 5.0f));
        if (const auto& title = m_titles[entry.name])
            canvas->DrawTextLayout(title.GetRaw(), Box(left, height - r, 295.0f, 15.0f), m_text.GetRaw());
        const auto& labels = m_labels[entry.name];
        if (labels.size() > 1) {
            const Graphics::CanvasBox ends = Box(left, height - r + 15.0f, 295.0f, 15.0f);
            if (labels.front())
                canvas->DrawTextLayout(labels.front().GetRaw(), ends, m_text.GetRaw());
            if (labels.back())
                canvas->DrawTextLayout(labels.back().GetRaw(), ends, m_text.GetRaw());
            const auto steps = static_cast<float>(labels.size() - 1);
            for (std::size_t k = 1; k + 1 < labels.size(); ++k) {
                if (!labels[k])
                    continue;
                const Graphics::CanvasBox bounds = labels[k]->GetBounds();
                const float boxWidth = bounds.max.x - bounds.min.x + 5.0f;
                const float centre = left + static_cast<float>(k) * 295.0f / steps;
                canvas->DrawTextLayout(labels[k].GetRaw(),
                                       Box(centre - boxWidth / 2.0f, height - r + 15.0f, boxWidth, 15.0f),
                                       m_text.GetRaw());
            }
        }
        r += 40.0f;
    }
    canvas->EndDraw();
}

} // namespace impl

} // namespace Arb::Components
