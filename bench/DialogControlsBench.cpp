// A dialog of 200 standard controls created, laid out and repainted by the window
// system layer, against GTK 3 doing the same with its own widgets (offscreen both).
// GTK needs a display: run under Xvfb (xvfb-run) to get its numbers.
#include <Outside/User/User.h>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The variable exists for the side effect of its initialiser, which runs before main and so before
// the benchmarks create a window. The last argument of setenv replaces a value already in the
// environment.
const int g_offscreen = [] {
    setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
    return 0;
}();

constexpr int Controls = 200;
constexpr int Columns = 4;
constexpr int CellWidth = 150;
constexpr int CellHeight = 28;

LRESULT HostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// The static local registers the class on the first call alone, since registering the same name a
// second time would fail. Later calls just return the name.
const char16_t* HostClass() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &HostProcedure;
        wc.hbrBackground = CreateSolidBrush(RGB(240, 240, 240));
        wc.lpszClassName = u"Bench.Dialog";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    return u"Bench.Dialog";
}

void OurDialog(benchmark::State& state) {
    const int rows = Controls / Columns;
    for (auto _ : state) {
        // The window is created without WS_VISIBLE, so the controls can be added and placed before
        // it is first shown. With 200 controls in 4 columns it has 50 rows and measures 600 x
        // 1400.
        HWND top = CreateWindowExW(0, HostClass(), u"Bench", WS_POPUP, 0, 0, Columns * CellWidth, rows * CellHeight,
                                   nullptr, nullptr, nullptr, nullptr);
        std::vector<HWND> controls;
        controls.reserve(Controls);
        for (int i = 0; i < Controls; ++i) {
            const std::u16string text = u"Item " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
            // The column decides the kind of control: i = 6 is in column 2 of row 1 and becomes a
            // check box. The controls start with zero size and get their places in the batch
            // below.
            switch (i % Columns) {
            case 0:
                controls.push_back(CreateWindowExW(0, u"Static", text.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, top,
                                                   nullptr, nullptr, nullptr));
                break;
            case 1:
                controls.push_back(CreateWindowExW(0, u"Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 0,
                                                   0, top, nullptr, nullptr, nullptr));
                break;
            case 2:
                controls.push_back(CreateWindowExW(0, u"Button", text.c_str(), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                                                   0, 0, 0, 0, top, nullptr, nullptr, nullptr));
                break;
            default: {
                HWND combo = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 0, 0, 0,
                                             top, nullptr, nullptr, nullptr);
                // A drop-down list shows its selected item, so the text has to be added and then
                // selected to be painted.
                SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
                SendMessageW(combo, CB_SETCURSEL, 0, 0);
                controls.push_back(combo);
            }
            }
        }
        // The count is a starting capacity. DeferWindowPos may return a different handle, so batch
        // is reassigned on each call. Control 6 goes to x = 2 * 150 + 4 = 304, y = 28 + 2 = 30,
        // with a size of 142 x 24.
        HDWP batch = BeginDeferWindowPos(Controls);
        for (int i = 0; i < Controls; ++i)
            batch = DeferWindowPos(batch, controls[static_cast<std::size_t>(i)], nullptr, (i % Columns) * CellWidth + 4,
                                   (i / Columns) * CellHeight + 2, CellWidth - 8, CellHeight - 4, SWP_NOZORDER);
        EndDeferWindowPos(batch);
        ShowWindow(top, SW_SHOW);
        InvalidateRect(top, nullptr, TRUE);
        // UpdateWindow has the window painted at once. No message loop runs here that would
        // deliver the paint later, inside the timed iteration.
        UpdateWindow(top);
        benchmark::DoNotOptimize(ZRUser_ReadPixel(top, 10, 10));
        // Destroying the parent destroys its children too, so the handles in controls need no
        // cleanup of their own.
        DestroyWindow(top);
    }
}
BENCHMARK(OurDialog)->Unit(benchmark::kMillisecond);

void Gtk3Dialog(benchmark::State& state) {
    // gtk_init_check reports a missing display where gtk_init would end the process, so the other
    // benchmarks can still run. The static keeps the answer for later calls.
    static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
    if (!ready) {
        state.SkipWithError("GTK 3 needs a display: run under Xvfb");
        return;
    }
    const int rows = Controls / Columns;
    // One surface serves all iterations, so allocating it is not timed.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Columns * CellWidth, rows * CellHeight);
    for (auto _ : state) {
        GtkWidget* window = gtk_offscreen_window_new();
        GtkWidget* grid = gtk_grid_new();
        gtk_container_add(GTK_CONTAINER(window), grid);
        for (int i = 0; i < Controls; ++i) {
            const std::string text = std::string("Item ") + static_cast<char>('A' + i % 26);
            GtkWidget* widget = nullptr;
            switch (i % Columns) {
            case 0: widget = gtk_label_new(text.c_str()); break;
            case 1:
                widget = gtk_entry_new();
                gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
                break;
            case 2: widget = gtk_check_button_new_with_label(text.c_str()); break;
            default:
                widget = gtk_combo_box_text_new();
                gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(widget), text.c_str());
                gtk_combo_box_set_active(GTK_COMBO_BOX(widget), 0);
            }
            // A size request is a minimum: GTK gives a widget more if it needs more, whereas the
            // other side sets exact rectangles.
            gtk_widget_set_size_request(widget, CellWidth - 8, CellHeight - 4);
            gtk_grid_attach(GTK_GRID(grid), widget, i % Columns, i / Columns, 1, 1);
        }
        gtk_widget_show_all(window);
        GtkAllocation allocation{0, 0, Columns * CellWidth, rows * CellHeight};
        // The layout is forced to the full size here, and drawn directly below, instead of waiting
        // for the main loop to do either.
        gtk_widget_size_allocate(window, &allocation);
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(window, cr);
        cairo_destroy(cr);
        // Handling the events queued so far keeps their cost in this iteration and stops them from
        // piling up for the next.
        while (gtk_events_pending())
            gtk_main_iteration();
        gtk_widget_destroy(window);
    }
    cairo_surface_destroy(surface);
}
BENCHMARK(Gtk3Dialog)->Unit(benchmark::kMillisecond);

} // namespace
