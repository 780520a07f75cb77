// The tree view filled with 10,000 items (100 open layers of 99 shapes) and repainted,
// against GTK 3's GtkTreeView over a tree store of the same rows (offscreen both); and
// an item of 501 children opened the shape view's way, its children made when it opens.
// GTK needs a display: run under Xvfb (xvfb-run) to get its numbers.
#include <Outside/User/User.h>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Fills tree views with the same rows in this program's own tree control and in GTK's, paints them
// and reads a pixel back so the painting has to happen. The initialiser here selects the offscreen
// backend before main, and so before a Host creates the first window. Host owns a top window with
// the tree as its child, and the tree's notifications go to HostProcedure, which makes an item's
// children once it has expanded. The fill benchmark sets the expanded state directly, and the
// expand benchmark goes through the notification.
const int g_offscreen = [] {
    setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
    return 0;
}();

constexpr int Width = 600;
constexpr int Height = 900;
// 100 layer rows plus 100 x 99 shape rows make 10,000.
constexpr int Layers = 100;
constexpr int ShapesPerLayer = 99;
constexpr int Batch = 501;

// Layer 0, shape 0 gives "Shape 1: (1) [4]". Copying char by char into UTF-16 is enough because
// the text is plain ASCII.
std::u16string ShapeText(int layer, int shape) {
    const std::string text = "Shape " + std::to_string(shape + 1) + ": (1) [" + std::to_string(layer + 4) + "]";
    return std::u16string(text.begin(), text.end());
}

HTREEITEM Insert(HWND tree, HTREEITEM parent, const std::u16string& text) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    // pszText is not const because the same structure also serves for reading text back. The
    // string must live until the insert returns, which a temporary argument does.
    insert.item.pszText = const_cast<LPWSTR>(text.c_str());
    return TreeView_InsertItem(tree, &insert);
}

// Children of an opened item are made when it opens, as the shape view does.
LRESULT HostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == TVN_ITEMEXPANDEDW) {
        const auto* note = reinterpret_cast<NMTREEVIEWW*>(lParam);
        HWND tree = note->hdr.hwndFrom;
        if (note->action == TVE_EXPAND) {
            // Redraw stays off while the children are replaced, so 501 inserts do not each cause a
            // repaint. It has to be switched on again below, or the opened item would not be
            // painted.
            SendMessageW(tree, WM_SETREDRAW, FALSE, 0);
            // Takes the first child until none is left, which also removes the placeholder that
            // let the item open.
            while (HTREEITEM child = TreeView_GetChild(tree, note->itemNew.hItem))
                TreeView_DeleteItem(tree, child);
            for (int i = 0; i < Batch; ++i)
                Insert(tree, note->itemNew.hItem, ShapeText(0, i));
            SendMessageW(tree, WM_SETREDRAW, TRUE, 0);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

const char16_t* HostClass() {
    // A static local, so the class is registered once however many Hosts are made; a second
    // registration under the same name would fail.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &HostProcedure;
        wc.lpszClassName = u"Bench.TreeHost";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    return u"Bench.TreeHost";
}

struct Host {
    // Must stay before Tree: members are initialised in declaration order, and Tree takes Top as
    // its parent.
    HWND Top =
        CreateWindowExW(0, HostClass(), u"Bench", WS_POPUP, 0, 0, Width, Height, nullptr, nullptr, nullptr, nullptr);
    HWND Tree = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, 0, 0,
                                Width, Height, Top, nullptr, nullptr, nullptr);
    Host() {
        ShowWindow(Top, SW_SHOW);
        UpdateWindow(Top);
    }
    // Destroying the parent window destroys the tree with it.
    ~Host() { DestroyWindow(Top); }
};

void OurTreeFillAndPaint(benchmark::State& state) {
    Host host;
    std::vector<std::u16string> layers;
    for (int l = 0; l < Layers; ++l) {
        const std::string name = "Layer " + std::to_string(l + 1);
        layers.emplace_back(name.begin(), name.end());
    }
    for (auto _ : state) {
        TreeView_DeleteAllItems(host.Tree);
        for (int l = 0; l < Layers; ++l) {
            HTREEITEM layer = Insert(host.Tree, TVI_ROOT, layers[static_cast<std::size_t>(l)]);
            for (int s = 0; s < ShapesPerLayer; ++s)
                Insert(host.Tree, layer, ShapeText(l, s));
            TVITEMW open{};
            open.mask = TVIF_STATE;
            open.hItem = layer;
            // The state is set directly and not through TreeView_Expand, whose notification would
            // make HostProcedure replace the 99 shapes with 501. stateMask names the bit to change
            // and state gives its new value.
            open.state = open.stateMask = TVIS_EXPANDED;
            TreeView_SetItem(host.Tree, &open);
        }
        UpdateWindow(host.Top);
        benchmark::DoNotOptimize(ZRUser_ReadPixel(host.Top, 10, 10));
    }
    state.counters["items"] = static_cast<double>(TreeView_GetCount(host.Tree));
}
BENCHMARK(OurTreeFillAndPaint)->Unit(benchmark::kMillisecond);

// One layer with a placeholder, opened: its 501 shapes are made and the tree repainted.
void OurTreeExpand501(benchmark::State& state) {
    Host host;
    HTREEITEM layer = Insert(host.Tree, TVI_ROOT, u"Layer");
    for (auto _ : state) {
        state.PauseTiming();
        // TVE_COLLAPSERESET removes the children and clears the mark of an earlier expansion, so
        // that the next TVE_EXPAND sends its notification again.
        TreeView_Expand(host.Tree, layer, TVE_COLLAPSE | TVE_COLLAPSERESET);
        // An item without children does not expand, so a placeholder goes in first, outside the
        // timed part.
        Insert(host.Tree, layer, u"");
        UpdateWindow(host.Top);
        state.ResumeTiming();
        TreeView_Expand(host.Tree, layer, TVE_EXPAND);
        UpdateWindow(host.Top);
        benchmark::DoNotOptimize(ZRUser_ReadPixel(host.Top, 10, 30));
    }
    // The layer itself is taken off: 502 items in the tree, 501 of them children.
    state.counters["children"] = static_cast<double>(TreeView_GetCount(host.Tree) - 1);
}
BENCHMARK(OurTreeExpand501)->Unit(benchmark::kMillisecond);

void Gtk3TreeFillAndPaint(benchmark::State& state) {
    // gtk_init_check reports a missing display, where gtk_init would end the whole process.
    static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
    if (!ready) {
        state.SkipWithError("GTK 3 needs a display: run under Xvfb");
        return;
    }
    GtkTreeStore* store = gtk_tree_store_new(1, G_TYPE_STRING);
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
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
        gtk_tree_store_clear(store);
        for (int l = 0; l < Layers; ++l) {
            GtkTreeIter layer;
            // A null parent makes a top-level row and position -1 appends it; then come column 0,
            // its text and the closing -1.
            gtk_tree_store_insert_with_values(store, &layer, nullptr, -1, 0, ("Layer " + std::to_string(l + 1)).c_str(),
                                              -1);
            for (int s = 0; s < ShapesPerLayer; ++s) {
                const std::u16string text = ShapeText(l, s);
                const std::string narrow(text.begin(), text.end());
                gtk_tree_store_insert_with_values(store, nullptr, &layer, -1, 0, narrow.c_str(), -1);
            }
        }
        // Needed in each iteration, since clearing the store drops the expanded rows along with
        // their state.
        gtk_tree_view_expand_all(GTK_TREE_VIEW(tree));
        // GtkTreeView measures its rows in idle callbacks; they are run here so that this work
        // falls within the iteration and the drawing sees the finished layout.
        while (gtk_events_pending())
            gtk_main_iteration();
        gtk_widget_size_allocate(window, &allocation);
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(window, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[10 * cairo_image_surface_get_stride(surface)]);
    }
    cairo_surface_destroy(surface);
    gtk_widget_destroy(window);
    // Gives up the reference from creation; the view held one of its own.
    g_object_unref(store);
}
BENCHMARK(Gtk3TreeFillAndPaint)->Unit(benchmark::kMillisecond);

} // namespace
