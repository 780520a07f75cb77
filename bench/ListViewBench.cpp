// A full screen of a 1,000,000-row owner-data list view repainted after each page
// scroll, against GTK 3's GtkTreeView over a custom model of the same rows (fixed
// height mode, offscreen both). The rss counter shows that our memory does not grow
// with the row count. GTK needs a display: run under Xvfb (xvfb-run) to get its numbers.
#include <Outside/User/User.h>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtk/gtk.h>

#include <sys/resource.h>

#include <charconv>
#include <cstdlib>
#include <string>

namespace {

// Scrolls two list views through generated rows and measures one page step with its repaint. Both
// take their text from CellText and use the same size and columns, so they draw comparable
// screens. Our list asks its parent window for each cell through HostProcedure; GTK asks the
// RowModel interface. Neither stores any rows, and each case paints once before timing starts.
// This initialiser runs before main, so the backend is chosen before any window is created.
const int g_offscreen = [] {
    setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
    return 0;
}();

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Columns = 4;
constexpr int ColumnWidth = 240;

// The cell text both lists show: "<row>:<column> m".
int CellText(char* out, int row, int column) {
    // Row 41, column 2 gives "41:2 m" and returns 6, the length without the final zero. An int
    // takes at most 11 characters, so the callers' 32 are enough for columns 0 to 3.
    char* end = std::to_chars(out, out + 24, row).ptr;
    *end++ = ':';
    end = std::to_chars(end, end + 4, column).ptr;
    *end++ = ' ';
    *end++ = 'm';
    *end = 0;
    return static_cast<int>(end - out);
}

// Linux reports ru_maxrss in KiB. It is a peak for the whole process and never falls, so a later
// case shows at least the value of the earlier ones.
double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// An owner-data list holds no text and sends LVN_GETDISPINFOW to its parent for what it is about
// to draw. Everything else goes to the default procedure.
LRESULT HostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->code == LVN_GETDISPINFOW) {
            auto* info = reinterpret_cast<NMLVDISPINFOW*>(lParam);
            char text[32];
            const int length = CellText(text, info->item.iItem, info->item.iSubItem);
            // Running up to and including length copies the final zero too. The text is ASCII, so
            // each char widens directly to one UTF-16 unit; cchTextMax bounds the list's buffer.
            for (int i = 0; i <= length && i < info->item.cchTextMax; ++i)
                info->item.pszText[i] = static_cast<char16_t>(text[i]);
            return 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

const char16_t* HostClass() {
    // The static makes the registration happen once, although the case runs for several row counts
    // and may be repeated by the library.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &HostProcedure;
        wc.hbrBackground = CreateSolidBrush(RGB(255, 255, 255));
        wc.lpszClassName = u"Bench.ListHost";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    return u"Bench.ListHost";
}

void OurListView(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    // Has to be of the host class, since it is the parent that answers the list's requests for
    // text.
    HWND top =
        CreateWindowExW(0, HostClass(), u"Bench", WS_POPUP, 0, 0, Width, Height, nullptr, nullptr, nullptr, nullptr);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA, 0, 0, Width,
                                Height, top, nullptr, nullptr, nullptr);
    for (int c = 0; c < Columns; ++c) {
        std::u16string name = u"Column " + std::u16string(1, static_cast<char16_t>(u'A' + c));
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = ColumnWidth;
        // The structure takes a writable pointer. SendMessageW returns after the list has handled
        // the message, so the local string lives long enough.
        column.pszText = name.data();
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }
    // Passes only a number; with LVS_OWNERDATA no row storage follows from it.
    SendMessageW(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows), 0);
    ShowWindow(top, SW_SHOW);
    UpdateWindow(top);
    const int page = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
    for (auto _ : state) {
        // Jumps back to the top before the last pages, so that every step paints a full screen.
        // With 40 rows per page and 1,000,000 rows, this happens from top row 999,920 on.
        if (SendMessageW(list, LVM_GETTOPINDEX, 0, 0) + 2 * page >= rows)
            SendMessageW(list, WM_VSCROLL, SB_TOP, 0);
        else
            SendMessageW(list, WM_VSCROLL, SB_PAGEDOWN, 0);
        // Paints at once; otherwise the invalidated area would wait for a message loop that this
        // case doesn't run.
        UpdateWindow(list);
        benchmark::DoNotOptimize(ZRUser_ReadPixel(top, 10, 40));
    }
    state.counters["rows_per_screen"] = page;
    state.counters["rss_MiB"] = PeakMiB();
    // Destroys the list too, as it is a child window.
    DestroyWindow(top);
}
// A hundredfold step in rows: time and memory should be read side by side for the two sizes.
BENCHMARK(OurListView)->Arg(1000000)->Arg(100000000)->Unit(benchmark::kMillisecond);

// A list model of generated rows: an iterator holds its row in user_data.
struct RowModel {
    // Has to be the first member, because GObject treats a pointer to the instance as a pointer to
    // its parent. The same holds for the class struct below.
    GObject parent;
    int rows;
};
struct RowModelClass {
    GObjectClass parent;
};

GType row_model_get_type();
void row_model_tree_model_init(GtkTreeModelIface* iface);
// Generates row_model_get_type and refers to the init functions by name, so the interface
// initialiser must be declared above it.
G_DEFINE_TYPE_WITH_CODE(RowModel, row_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, row_model_tree_model_init))

void row_model_class_init(RowModelClass*) {}
// An object starts empty; the case sets the count before a view sees the model.
void row_model_init(RowModel* model) { model->rows = 0; }

RowModel* Model(GtkTreeModel* model) { return reinterpret_cast<RowModel*>(model); }
int RowOf(GtkTreeIter* iter) { return GPOINTER_TO_INT(iter->user_data); }
// All the iterator functions below end here, so this bounds check is what ends the list: with
// 1,000,000 rows, the step from 999,999 returns FALSE. Row 0 is stored as a null user_data, which
// is valid, so test the result and not the pointer.
gboolean SetRow(GtkTreeModel* model, GtkTreeIter* iter, int row) {
    if (row < 0 || row >= Model(model)->rows)
        return FALSE;
    iter->stamp = 1;
    iter->user_data = GINT_TO_POINTER(row);
    return TRUE;
}

void row_model_tree_model_init(GtkTreeModelIface* iface) {
    // Iterators can claim to persist because they hold just a row number and the rows stay
    // unchanged while the view shows them.
    iface->get_flags = [](GtkTreeModel*) {
        return static_cast<GtkTreeModelFlags>(GTK_TREE_MODEL_LIST_ONLY | GTK_TREE_MODEL_ITERS_PERSIST);
    };
    iface->get_n_columns = [](GtkTreeModel*) { return Columns; };
    iface->get_column_type = [](GtkTreeModel*, gint) { return G_TYPE_STRING; };
    // A deeper path would name a child row, and a flat list has none.
    iface->get_iter = [](GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path) {
        return gtk_tree_path_get_depth(path) == 1 ? SetRow(model, iter, gtk_tree_path_get_indices(path)[0]) : FALSE;
    };
    iface->get_path = [](GtkTreeModel*, GtkTreeIter* iter) { return gtk_tree_path_new_from_indices(RowOf(iter), -1); };
    // GTK hands over an uninitialised value, so its type is set first. g_value_set_string copies
    // the text, so the local buffer may go.
    iface->get_value = [](GtkTreeModel*, GtkTreeIter* iter, gint column, GValue* value) {
        char text[32];
        CellText(text, RowOf(iter), column);
        g_value_init(value, G_TYPE_STRING);
        g_value_set_string(value, text);
    };
    iface->iter_next = [](GtkTreeModel* model, GtkTreeIter* iter) { return SetRow(model, iter, RowOf(iter) + 1); };
    iface->iter_children = [](GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent) {
        return parent == nullptr ? SetRow(model, iter, 0) : FALSE;
    };
    iface->iter_has_child = [](GtkTreeModel*, GtkTreeIter*) { return FALSE; };
    // A null iterator stands for the invisible root, whose children are all the rows.
    iface->iter_n_children = [](GtkTreeModel* model, GtkTreeIter* iter) {
        return iter == nullptr ? Model(model)->rows : 0;
    };
    iface->iter_nth_child = [](GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent, gint n) {
        return parent == nullptr ? SetRow(model, iter, n) : FALSE;
    };
    iface->iter_parent = [](GtkTreeModel*, GtkTreeIter*, GtkTreeIter*) { return FALSE; };
}

void Gtk3TreeView(benchmark::State& state) {
    // Tried once per process; without a display every run is skipped with a message instead of
    // aborting.
    static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
    if (!ready) {
        state.SkipWithError("GTK 3 needs a display: run under Xvfb");
        return;
    }
    auto* model = static_cast<RowModel*>(g_object_new(row_model_get_type(), nullptr));
    model->rows = static_cast<int>(state.range(0));
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget* tree = gtk_tree_view_new();
    for (int c = 0; c < Columns; ++c) {
        const std::string name = std::string("Column ") + static_cast<char>('A' + c);
        GtkTreeViewColumn* column =
            gtk_tree_view_column_new_with_attributes(name.c_str(), gtk_cell_renderer_text_new(), "text", c, nullptr);
        // Fixed height mode, switched on below, requires every column to have fixed sizing. That
        // mode spares the view from measuring each row.
        gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
        gtk_tree_view_column_set_fixed_width(column, ColumnWidth);
        gtk_tree_view_append_column(GTK_TREE_VIEW(tree), column);
    }
    gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(tree), TRUE);
    gtk_tree_view_set_model(GTK_TREE_VIEW(tree), GTK_TREE_MODEL(model));
    gtk_container_add(GTK_CONTAINER(scrolled), tree);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    gtk_widget_set_size_request(window, Width, Height);
    gtk_widget_show_all(window);
    GtkAllocation allocation{0, 0, Width, Height};
    gtk_widget_size_allocate(window, &allocation);
    // Drains the layout work that showing the window queued, so it isn't charged to the first
    // iteration.
    while (gtk_events_pending())
        gtk_main_iteration();
    // Fetched after the tree was put into the scrolled window, which gives it the adjustment that
    // is really scrolled.
    GtkAdjustment* vertical = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(tree));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width, Height);
    for (auto _ : state) {
        const double pageSize = gtk_adjustment_get_page_size(vertical);
        double next = gtk_adjustment_get_value(vertical) + pageSize;
        // The same wrap as in the other case, in pixels here: it returns to the top while at least
        // a full page is still left.
        if (next + 2 * pageSize >= gtk_adjustment_get_upper(vertical))
            next = 0;
        gtk_adjustment_set_value(vertical, next);
        while (gtk_events_pending())
            gtk_main_iteration();
        gtk_widget_size_allocate(window, &allocation);
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(window, cr);
        cairo_destroy(cr);
        // Cairo requires a flush before the pixels are read directly; the byte read is the first
        // of pixel row 40.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[40 * cairo_image_surface_get_stride(surface)]);
    }
    state.counters["rss_MiB"] = PeakMiB();
    cairo_surface_destroy(surface);
    gtk_widget_destroy(window);
    // Gives up the reference from g_object_new; the view held its own until the window was
    // destroyed.
    g_object_unref(model);
}
BENCHMARK(Gtk3TreeView)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
