// One overlay frame of a map component: 500 prepared label layouts and the three-row legend
// of the raster products, drawn with the 2-D canvas into the map's 1280 x 800 overlay target,
// against Cairo and Pango drawing the same texts and colour bars directly into an image.
// Aim: within 1.5 times the direct drawing.
#include <Arb/Components/MapLegend.h>
#include <Graphics/Canvas.h>
#include <Graphics/GraphicsWrappers.h>
#include <Graphics/Interfaces.h>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Width = 1280;
constexpr int Height = 800;
constexpr int Labels = 500;

// One text and the point in target pixels where it is drawn; OverlayFrame and CairoAndPango both
// take text and point from here.
struct Label {
    std::string text;
    float x, y;
};

// The fixed seed gives each call the same sequence, so both benchmarks draw the same texts at the
// same points.
std::vector<Label> MakeLabels() {
    std::mt19937 random(168);
    // The ranges leave room for the text: x stays below 1160 and y below 780, so a label starts at
    // least 120 pixels from the right edge and 20 from the bottom.
    std::uniform_real_distribution<float> x(0.0f, Width - 120.0f), y(0.0f, Height - 20.0f);
    std::vector<Label> labels;
    // The texts run from "Stolp 1000" to "Stolp 1499". Braces evaluate from left to right, so x is
    // drawn before y whatever the compiler.
    for (int i = 0; i < Labels; ++i)
        labels.push_back({"Stolp " + std::to_string(1000 + i), x(random), y(random)});
    return labels;
}

// Rows of five, seven and three labels. An empty string prints nothing but keeps its place, so the
// labels after it do not move: in the second row "2 m" has index 2 and stands two sixths along the
// bar.
std::vector<Arb::Components::RasterProductLayer> MakeLegend() {
    std::vector<Arb::Components::RasterProductLayer> entries(3);
    entries[0].name = "Visoka vegetacija";
    entries[0].labels = {"0 m", "10 m", "20 m", "30 m", "40 m"};
    entries[0].visualization.colorMap = ZR::Data::ColorMap(ZR::Data::ColorMapType::Viridis);
    entries[1].name = "Srednja vegetacije";
    entries[1].labels = {"1 m", "", "2 m", "3 m", "4 m", "", "5 m"};
    entries[1].visualization.colorMap = ZR::Data::ColorMap(ZR::Data::ColorMapType::RedYellowGreen);
    entries[2].name = "Ažurnost";
    entries[2].labels = {"2016", "2021", "2026"};
    entries[2].visualization.colorMap = ZR::Data::ColorMap(ZR::Data::ColorMapType::Turbo);
    return entries;
}

// range(0): 1 labels and legend, 2 labels only, 3 the legend only, 4 labels and legend over a
// scene copied into the target first and the target copied out after, as the map surface's
// frame has them.
void OverlayFrame(benchmark::State& state) {
    Core::Ptr<Graphics::IGraphicsInfrastructure> infrastructure;
    Core::Ptr<Graphics::IGraphicsDevice> device;
    if (!Graphics::CreateGraphicsInfrastructure(infrastructure.GetAddressOf()) ||
        !infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, device.GetAddressOf())) {
        state.SkipWithError("no graphics device");
        return;
    }
    Core::Ptr<Graphics::IRenderTarget> target;
    device->CreateRenderTarget(target.GetAddressOf(), Width, Height);
    Graphics::CanvasRenderer canvas(Graphics::CanvasRendererDirect2D, false);
    canvas->SetRenderTarget(target.GetRaw());
    const auto font = canvas.CreateFont("Segoe UI", 10.0f);
    const auto brush = canvas.CreateSolidBrush(0.0f, 0.0f, 0.0f, 1.0f);
    // The layouts are made before the timed loop, so a frame pays for drawing them and not for
    // shaping text. Index i in layouts and in labels is the same label.
    std::vector<Core::Ptr<Graphics::ITextLayout>> layouts;
    const std::vector<Label> labels = MakeLabels();
    for (const Label& label : labels)
        layouts.push_back(canvas.CreateTextLayout(label.text, font.GetRaw()));
    Arb::Components::impl::MapLegend legend(canvas.GetPtr());
    legend.Rebuild(MakeLegend());
    // Mode 4 is neither 2 nor 3, so it draws both parts and adds the copies; mode 1 draws the same
    // without them.
    const bool drawLabels = state.range(0) != 3, drawLegend = state.range(0) != 2, inFrame = state.range(0) == 4;
    Core::Ptr<Graphics::IRenderTarget> scene, shown;
    Core::Ptr<Graphics::IDeviceContext> context;
    if (inFrame) {
        device->CreateRenderTarget(scene.GetAddressOf(), Width, Height);
        device->CreateRenderTarget(shown.GetAddressOf(), Width, Height);
        device->GetImmediateDeviceContext(context.GetAddressOf());
    }
    // The loop itself clears nothing: in modes 1 to 3 a frame goes over the last one, while in
    // mode 4 the scene is copied over it first. CopyResource takes the source first here.
    for (auto _ : state) {
        if (inFrame)
            context->CopyResource(scene.GetRaw(), target.GetRaw());
        if (drawLabels) {
            canvas->BeginDraw();
            for (std::size_t i = 0; i < layouts.size(); ++i)
                canvas->DrawTextLayout(layouts[i].GetRaw(), labels[i].x, labels[i].y, brush.GetRaw());
            canvas->EndDraw();
        }
        if (drawLegend)
            legend.Draw(Width, Height);
        if (inFrame)
            context->CopyResource(target.GetRaw(), shown.GetRaw());
    }
}

void CairoAndPango(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    cairo_t* cr = cairo_create(surface);
    PangoFontDescription* labelFont = pango_font_description_from_string("Segoe UI 10");
    PangoFontDescription* legendFont = pango_font_description_from_string("Segoe UI 9");
    PangoFontDescription* titleFont = pango_font_description_from_string("Segoe UI 12");
    // The caller owns the layout returned and gives it back with g_object_unref after the loop.
    // The -1 tells Pango to read up to the terminating zero.
    const auto layoutOf = [&](const std::string& text, PangoFontDescription* font) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, text.c_str(), -1);
        return layout;
    };
    const std::vector<Label> labels = MakeLabels();
    std::vector<PangoLayout*> layouts;
    for (const Label& label : labels)
        layouts.push_back(layoutOf(label.text, labelFont));
    // Row holds plain pointers, so copying it into rows shares them; they are released once, from
    // rows, at the end.
    struct Row {
        PangoLayout* title;
        std::vector<PangoLayout*> labels;
        cairo_surface_t* bar;
    };
    std::vector<Row> rows;
    for (const auto& entry : MakeLegend()) {
        Row row{layoutOf(entry.name, titleFont), {}, cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 20)};
        for (const std::string& text : entry.labels)
            row.labels.push_back(layoutOf(text, legendFont));
        rows.push_back(row);
    }
    for (auto _ : state) {
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        for (std::size_t i = 0; i < layouts.size(); ++i) {
            cairo_move_to(cr, labels[i].x, labels[i].y);
            pango_cairo_show_layout(cr, layouts[i]);
        }
        // The panel behind the legend: 305 x 135 pixels with its corner at (970, 660), ending 5
        // pixels above the bottom edge.
        cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
        cairo_rectangle(cr, Width - 310, Height - 45.0 * 3 - 5, 305, 45.0 * 3);
        cairo_fill(cr);
        // The distance of a row's title from the bottom edge. It goes 40, 80, 120, so the titles
        // stand at y 760, 720 and 680 and the first entry is the lowest row.
        double r = 40;
        for (const Row& row : rows) {
            // The shift and the scale, which turn 256 x 20 into 295 x 5 pixels, must hold for the
            // bar alone; without the restore the texts and the next rows would be moved and
            // squeezed too.
            cairo_save(cr);
            cairo_translate(cr, Width - 305, Height - r + 30);
            cairo_scale(cr, 295.0 / 256.0, 5.0 / 20.0);
            cairo_set_source_surface(cr, row.bar, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            cairo_move_to(cr, Width - 305, Height - r);
            pango_cairo_show_layout(cr, row.title);
            for (std::size_t k = 0; k < row.labels.size(); ++k) {
                // Spreads the labels over the bar's 295 pixels, first at its left end and last
                // starting at its right end: five labels stand 73.75 apart, from x 975 to 1270.
                // The division needs two labels or more in a row.
                cairo_move_to(cr, Width - 305 + k * 295.0 / static_cast<double>(row.labels.size() - 1),
                              Height - r + 15);
                pango_cairo_show_layout(cr, row.labels[k]);
            }
            r += 40;
        }
        // Finishes any drawing still pending on the surface, so that its cost falls inside the
        // iteration.
        cairo_surface_flush(surface);
    }
    for (PangoLayout* layout : layouts)
        g_object_unref(layout);
    for (Row& row : rows) {
        g_object_unref(row.title);
        for (PangoLayout* layout : row.labels)
            g_object_unref(layout);
        cairo_surface_destroy(row.bar);
    }
    pango_font_description_free(labelFont);
    pango_font_description_free(legendFont);
    pango_font_description_free(titleFont);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace

BENCHMARK(OverlayFrame)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(CairoAndPango)->Unit(benchmark::kMillisecond);
