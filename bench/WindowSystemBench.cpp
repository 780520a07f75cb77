// Window messages between threads against a bare eventfd ping-pong, and text labels
// drawn through the window system layer against Pango drawing them directly.
#include <Outside/System/ThreadContext.h>
#include <Outside/User/User.h>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// This initialiser runs before main, so the backend is chosen before a benchmark here makes a
// window. The last argument of setenv replaces a value already in the environment.
const int g_offscreen = [] {
    setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
    return 0;
}();

// The messages count up from WM_USER, the start of the range left to window classes, so they do
// not clash with the system's own messages.
constexpr UINT Ping = WM_USER + 1;
constexpr UINT Pong = WM_USER + 2;
constexpr UINT Echo = WM_USER + 3;
constexpr UINT Stop = WM_USER + 9;

// Ping brings the window to answer in wParam and gets its lParam posted back unchanged as Pong.
// Echo answers through the return value instead: a sent 5 comes back as 6. Stop posts the quit
// message that ends the message loop of the thread running this procedure.
LRESULT EchoProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case Ping: PostMessageW(reinterpret_cast<HWND>(wParam), Pong, 0, lParam); return 0;
    case Echo: return lParam + 1;
    case Stop: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The static initialiser registers the class once, even though the echo thread and the benchmark
// thread both come through here.
const char16_t* BenchClass() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &EchoProcedure;
        wc.lpszClassName = u"Bench.Echo";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    return u"Bench.Echo";
}

// A window belongs to the thread that creates it, and its posted messages go to that thread's
// queue, so call this on the thread that will read them.
HWND MakeWindow() {
    return CreateWindowExW(0, BenchClass(), u"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// A thread with a window and the usual message loop.
class EchoThread {
public:
    // The window is made on the new thread because that thread runs the loop. The constructor
    // yields until the handle is published, so Window() can be used as soon as construction ends.
    EchoThread()
        : m_thread([this] {
              m_window = MakeWindow();
              MSG msg;
              // GetMessageW returns 0 for the quit message that Stop causes, which ends the loop.
              while (GetMessageW(&msg, nullptr, 0, 0))
                  DispatchMessageW(&msg);
              // Only the thread that created a window can destroy it, so this happens here and not
              // in the destructor.
              DestroyWindow(m_window.load());
          }) {
        while (m_window.load() == nullptr)
            std::this_thread::yield();
    }
    // Stop goes through the queue like other posted messages. The join then waits until the loop
    // has ended and the window is gone, so the members outlive the thread that uses them.
    ~EchoThread() {
        PostMessageW(m_window, Stop, 0, 0);
        m_thread.join();
    }
    HWND Window() const { return m_window; }

private:
    // Must stay declared before m_thread: members are initialised in this order, and the thread
    // writes the handle as soon as it starts.
    std::atomic<HWND> m_window{nullptr};
    std::thread m_thread;
};

// One iteration is two posts and two queue reads, one on each thread. The benchmark's own window
// exists only to receive the Pong.
void BM_PostedMessageRoundTrip(benchmark::State& state) {
    EchoThread echo;
    HWND mine = MakeWindow();
    std::intptr_t sequence = 0;
    for (auto _ : state) {
        PostMessageW(echo.Window(), Ping, reinterpret_cast<WPARAM>(mine), ++sequence);
        MSG msg;
        // Takes messages for this window only and drops those that are not Pong without
        // dispatching them. One Ping is under way at a time, so the first Pong belongs to this
        // iteration.
        while (GetMessageW(&msg, mine, 0, 0) && msg.message != Pong) {
        }
        benchmark::DoNotOptimize(msg.lParam);
    }
    DestroyWindow(mine);
}
// Real time is used because much of the work happens on the other thread, which this thread's CPU
// time would not show.
BENCHMARK(BM_PostedMessageRoundTrip)->UseRealTime();

// SendMessageW returns only when the echo thread's procedure has answered, so no window or message
// loop is needed on this side. The first iteration sends 1 and expects 2.
void BM_SentMessageRoundTrip(benchmark::State& state) {
    EchoThread echo;
    std::intptr_t sequence = 0;
    for (auto _ : state) {
        const LRESULT answer = SendMessageW(echo.Window(), Echo, 0, ++sequence);
        if (answer != sequence + 1)
            state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_SentMessageRoundTrip)->UseRealTime();

// The baseline for the message round trips: each side blocks in read until the other has written.
// Reading an eventfd returns its counter and sets it back to zero, so a token is consumed once.
void BM_EventfdPingPong(benchmark::State& state) {
    const int ping = eventfd(0, EFD_CLOEXEC), pong = eventfd(0, EFD_CLOEXEC);
    std::thread other([&] {
        for (;;) {
            std::uint64_t value = 0;
            // Ordinary pings add 1 and wait for the pong, so the counter does not build up to
            // 1000000, and that value can serve as the signal to stop.
            if (read(ping, &value, sizeof value) != sizeof value || value == 1000000)
                return;
            std::uint64_t one = 1;
            if (write(pong, &one, sizeof one) != sizeof one)
                return;
        }
    });
    for (auto _ : state) {
        std::uint64_t value = 1;
        if (write(ping, &value, sizeof value) != sizeof value || read(pong, &value, sizeof value) != sizeof value)
            state.SkipWithError("eventfd failed");
    }
    std::uint64_t end = 1000000;
    if (write(ping, &end, sizeof end) != sizeof end)
        state.SkipWithError("eventfd failed");
    // The join comes before the closes, so the other thread is no longer reading or writing the
    // descriptors.
    other.join();
    close(ping);
    close(pong);
}
BENCHMARK(BM_EventfdPingPong)->UseRealTime();

constexpr int Labels = 1000;
constexpr int Width = 1024;
constexpr int Height = 768;

// Gives "Pole 1000" to "Pole 1999", the same labels as the Pango benchmark builds in UTF-8. The
// digits are ASCII, so widening each char is enough.
std::vector<std::u16string> LabelTexts() {
    std::vector<std::u16string> texts;
    for (int i = 0; i < Labels; ++i) {
        std::u16string text = u"Pole ";
        for (char c : std::to_string(1000 + i))
            text += static_cast<char16_t>(c);
        texts.push_back(text);
    }
    return texts;
}

void BM_TextLabelsThroughTheLayer(benchmark::State& state) {
    const auto texts = LabelTexts();
    HWND window = MakeWindow();
    // MakeWindow gives a 10 x 10 window, far too small for label positions that reach x 943 and y
    // 747.
    SetWindowPos(window, nullptr, 0, 0, Width, Height, SWP_NOMOVE);
    HDC dc = GetDC(window);
    // A negative height asks for a character height of 12 pixels rather than a cell height, to
    // match the absolute size set in the Pango benchmark.
    HFONT font =
        CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, u"Segoe UI");
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(20, 20, 20));
    for (auto _ : state)
        for (int i = 0; i < Labels; ++i)
            TextOutW(dc, (i * 37) % (Width - 80), (i * 13) % (Height - 20), texts[i].c_str(),
                     static_cast<int>(texts[i].size()));
    // The font has to be selected out of the device context before it is deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    state.SetItemsProcessed(state.iterations() * Labels);
}
BENCHMARK(BM_TextLabelsThroughTheLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextLabelsWithPango(benchmark::State& state) {
    std::vector<std::string> texts;
    for (int i = 0; i < Labels; ++i)
        texts.push_back("Pole " + std::to_string(1000 + i));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width, Height);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string("DejaVu Sans");
    // An absolute size is in device units times PANGO_SCALE, so this is 12 pixels and not 12
    // points.
    pango_font_description_set_absolute_size(description, 12 * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    cairo_set_source_rgb(cr, 20 / 255.0, 20 / 255.0, 20 / 255.0);
    for (auto _ : state)
        for (int i = 0; i < Labels; ++i) {
            // One layout serves all labels, but each new text makes Pango lay it out again, so
            // shaping is part of the measured time.
            pango_layout_set_text(layout, texts[i].data(), static_cast<int>(texts[i].size()));
            // The same position formula as in the layer benchmark: label 30 lands at 1110 % 944 =
            // 166 and 390 % 748 = 390.
            cairo_move_to(cr, (i * 37) % (Width - 80), (i * 13) % (Height - 20));
            pango_cairo_show_layout(cr, layout);
        }
    // The layout holds its own copy of the description, so freeing this one does not affect it.
    pango_font_description_free(description);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations() * Labels);
}
BENCHMARK(BM_TextLabelsWithPango)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
