// The shape view listing a batch of 501 shapes of a layer and repainting, against GTK 3's
// GtkTreeView filled with the same 501 rows under one parent row (offscreen both). GTK needs
// a display: run under Xvfb (xvfb-run) to get its numbers.
// The shape page of many selected shapes with 50 attributes (their common values), against
// a loop comparing the same values; at 1,000, 10,000 and 100,000 shapes (the smoke run
// leaves out the largest).
#include "BenchSmoke.h"

#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/UI/Components/Mfc/ShapeViewControl.h>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The initialiser runs before main, so the variable is set before a benchmark creates its first
// window. The argument 1 replaces a value already present in the environment.
const int g_offscreen = [] {
    setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
    return 0;
}();

constexpr int Width = 400;
constexpr int Height = 900;
// Both list benchmarks use this count, as they use Width and Height, so that they do equal work.
constexpr int Shapes = 501;

void OurShapeViewBatch(benchmark::State& state) {
    using ZR::Spatial::Shape::impl::ShapeLayerImpl;
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    // The GTK tree gives its parent row the same name.
    layer->SetName("Poles");
    for (int i = 0; i < Shapes; ++i) {
        const ShapeLayerImpl::Point point{static_cast<double>(i), 1.0, 0.0};
        // The span covers the single local point, so each shape is a point with one vertex.
        layer->AddShapeObject(std::span<const ShapeLayerImpl::Point>(&point, 1));
    }
    auto panel = Core::MakeObject<UI::impl::BasicControlImpl>();
    // The panel is the parent window that the view is placed in. It is created first because
    // SetParent below needs it.
    panel->CreateEx(0, u"Panel", WS_POPUP, 0, 0, Width, Height, nullptr);
    ZR::UI::Components::ShapeViewControl view("en");
    view.Create(L"ShapeView");
    // Clears all 32 style bits, so that the view ends up with exactly the bits added on the next
    // line, whatever Create gave it.
    view->RemoveStyle(0xFFFFFFFF);
    view->AddStyle(0x50000000);
    view->SetParent(panel.GetRaw());
    view->SetSize(Width, Height);
    panel->Show(SW_SHOW);
    for (auto _ : state) {
        // Starting from an empty view makes each pass list the whole batch again.
        view.Clear();
        view.AddLayer(layer.GetRaw(), true);
        // UpdateWindow paints at once instead of waiting for the message loop, which puts the
        // repaint inside the timed pass.
        UpdateWindow(panel->GetHandle());
        // Reading a pixel makes the pass depend on the painted result.
        benchmark::DoNotOptimize(ZRUser_ReadPixel(panel->GetHandle(), 10, 10));
    }
    // The view is emptied while the layer and the window still exist; only then is the parent
    // window destroyed.
    view.Clear();
    DestroyWindow(panel->GetHandle());
}
BENCHMARK(OurShapeViewBatch)->Unit(benchmark::kMillisecond);

void Gtk3TreeBatch(benchmark::State& state) {
    // gtk_init_check returns FALSE without a display, where gtk_init would end the program. The
    // static keeps the answer, so GTK is initialised once even if the function is entered again.
    static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
    if (!ready) {
        state.SkipWithError("GTK 3 needs a display: run under Xvfb");
        return;
    }
    GtkTreeStore* store = gtk_tree_store_new(1, G_TYPE_STRING);
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // The view takes its own reference to the store. The one held here is released at the end of
    // the function.
    GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tree), FALSE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree), gtk_tree_view_column_new_with_attributes(
                                                         "Item", gtk_cell_renderer_text_new(), "text", 0, nullptr));
    gtk_container_add(GTK_CONTAINER(scrolled), tree);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    gtk_widget_set_size_request(window, Width, Height);
    gtk_widget_show_all(window);
    GtkAllocation allocation{0, 0, Width, Height};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width, Height);
    for (auto _ : state) {
        // Clearing also drops the expanded state, as the parent row is removed with its children.
        gtk_tree_store_clear(store);
        GtkTreeIter parent;
        // A null parent makes a top-level row and position -1 appends it. The column and value
        // pairs end with the last -1.
        gtk_tree_store_insert_with_values(store, &parent, nullptr, -1, 0, "Poles", -1);
        for (int i = 0; i < Shapes; ++i) {
            const std::string text = "Point " + std::to_string(i + 1) + ": (1) [1]";
            gtk_tree_store_insert_with_values(store, nullptr, &parent, -1, 0, text.c_str(), -1);
        }
        // Only rows that exist are expanded, so this has to follow the insertions.
        gtk_tree_view_expand_all(GTK_TREE_VIEW(tree));
        // The tree view measures its rows in idle handlers, so the main loop is drained before
        // drawing; otherwise part of that work would escape the measurement.
        while (gtk_events_pending())
            gtk_main_iteration();
        gtk_widget_size_allocate(window, &allocation);
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(window, cr);
        cairo_destroy(cr);
        // Cairo asks for a flush before the pixels of a surface are read directly. The byte read
        // next is the first one of pixel row 10.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[10 * cairo_image_surface_get_stride(surface)]);
    }
    cairo_surface_destroy(surface);
    // Destroying the window destroys the scrolled window and the tree inside it as well.
    gtk_widget_destroy(window);
    g_object_unref(store);
}
BENCHMARK(Gtk3TreeBatch)->Unit(benchmark::kMillisecond);

constexpr int Attributes = 50;

// Apply calls this while the benchmark is being registered, so the choice of sizes is made before
// the first measurement.
void SelectionSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(1000)->Arg(10000);
    if (!ZrBench::IsSmokeRun())
        benchmark->Arg(100000);
}

// Points with 50 Double columns; the even columns hold one value, the odd ones differ per shape.
Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> SelectedLayer(std::int64_t count) {
    using ZR::Spatial::Shape::impl::ShapeLayerImpl;
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    layer->SetName("Poles");
    // The columns come before the shapes, because the loop below indexes each new shape's Values
    // by column number.
    for (int a = 0; a < Attributes; ++a)
        layer->AddHeaderObject("A" + std::to_string(a), ZR::Api::Spatial::AttributeTypes::Double);
    for (std::int64_t i = 0; i < count; ++i) {
        const ShapeLayerImpl::Point point{static_cast<double>(i), 1.0, 0.0};
        auto* shape = layer->AddShapeObject(std::span<const ShapeLayerImpl::Point>(&point, 1));
        // For shape 7, column 0 gets 1.0 and column 1 gets 7.0. The 25 even columns therefore have
        // a common value and the 25 odd ones do not.
        for (int a = 0; a < Attributes; ++a)
            shape->Values[static_cast<std::size_t>(a)].Value = Data::Variant(a % 2 == 0 ? 1.0 : static_cast<double>(i));
    }
    // Both benchmarks below work on the selection, so without this they would have nothing to
    // compare.
    layer->SelectAllShapeObjects();
    return layer;
}

void OurShapePageOfSelectedShapes(benchmark::State& state) {
    auto layer = SelectedLayer(state.range(0));
    auto panel = Core::MakeObject<UI::impl::BasicControlImpl>();
    panel->CreateEx(0, u"Panel", WS_POPUP, 0, 0, Width, Height, nullptr);
    ZR::UI::Components::ShapeViewControl view("en");
    view.Create(L"ShapeView");
    view->SetParent(panel.GetRaw());
    // The loaded shapes' item is chosen: its page holds the selection's common values.
    view.ShowLayers({layer.GetRaw()});
    for (auto _ : state)
        view.RefreshSelection();
    // An item is one attribute value: 1,000 shapes make 50,000 items per pass.
    state.SetItemsProcessed(state.iterations() * state.range(0) * Attributes);
    view.Clear();
    DestroyWindow(panel->GetHandle());
}
BENCHMARK(OurShapePageOfSelectedShapes)->Apply(SelectionSizes)->Unit(benchmark::kMillisecond);

void LoopComparingTheSameValues(benchmark::State& state) {
    auto layer = SelectedLayer(state.range(0));
    // Declared outside the loop so that the check after it can look at the last pass.
    std::vector<char> differs;
    for (auto _ : state) {
        // Fetching the selection is part of the timed work. It must not be empty, since the first
        // shape supplies the values to compare with.
        const auto selected = layer->GetSelectedShapeObjects();
        std::vector<Data::Variant> first;
        for (const auto& slot : selected.front()->Values)
            first.push_back(slot.Value);
        differs.assign(first.size(), 0);
        // A column already known to differ is still compared for the remaining shapes, so each
        // pass compares every value. The first shape is compared with itself and changes nothing.
        for (auto* shape : selected)
            for (std::size_t a = 0; a < first.size(); ++a)
                differs[a] |= !(shape->Values[a].Value == first[a]) ? 1 : 0;
        benchmark::DoNotOptimize(differs.data());
    }
    // The odd columns differ.
    if (std::count(differs.begin(), differs.end(), 1) != Attributes / 2)
        state.SkipWithError("the values were not compared");
    state.SetItemsProcessed(state.iterations() * state.range(0) * Attributes);
}
BENCHMARK(LoopComparingTheSameValues)->Apply(SelectionSizes)->Unit(benchmark::kMillisecond);

} // namespace
