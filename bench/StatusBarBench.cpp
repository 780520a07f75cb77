// One Render of a 1920 x 40 status bar with ten items (fill, outlines, texts, present), on
// Mesa's software rasteriser. Needs a display: run under xvfb-run -s "-screen 0 1920x1080x24".
#include <ZR/UI/Components/ColorFromHex.h>
#include <ZR/UI/Components/StatusBarD2D.h>

#include <Graphics/GraphicsWrappers.h>
#include <Outside/User/User.h>

#include <UI/ControlBase.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// Set before main runs, hence before the parent window and the device exist; an inherited value of
// either variable is overwritten.
const int g_environment = [] {
    setenv("ZR_WINDOW_BACKEND", "x11", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return 0;
}();

// Window, device and items are made once before the loop, so the timed part is Render alone.
void BM_StatusBarRender(benchmark::State& state) {
    auto parent = Core::MakeObject<UI::impl::BasicControlImpl>();
    parent->CreateEx(0, u"status bar", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 1920, 40, nullptr);
    if (std::string(ZRUser_GetBackendName()) != "x11") {
        state.SkipWithError("needs an X display");
        return;
    }
    parent->Show(SW_SHOW);
    Graphics::GraphicsInfrastructure infrastructure;
    Core::Ptr<Graphics::IGraphicsDevice> device;
    if (!infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, device.GetAddressOf())) {
        state.SkipWithError("no graphics device");
        return;
    }
    // The bar gets the parent as a raw pointer. It is declared after parent and device and so is
    // destroyed before them, also on the way out of the function; keep that order.
    ZR::UI::Components::StatusBarD2D bar(parent->NextControlId(), parent.GetRaw(), infrastructure,
                                         Graphics::GraphicsDevice(device));
    bar.SetBackgroundColor(0x00101010);
    // One of the ten texts is empty, so the frame also covers an item without text.
    const char* texts[] = {"\u23F3 Nalaganje podatkov...",
                           "Uporabnik: ana",
                           "EPSG:3794",
                           "X: 462113.25",
                           "Y: 101448.75",
                           "Merilo 1:2500",
                           "\u2139 Filter aktiven",
                           "",
                           "Sloj: razpetine",
                           "OK"};
    const char* colors[] = {"#105892", "#05c128", "#910f12", "#efefef", "#333333"};
    // The five colours are used twice over: items 0 and 5 share the first, items 4 and 9 the last.
    // The index also makes each item's name distinct.
    for (int i = 0; i < 10; ++i)
        bar.AddItem("item" + std::to_string(i), texts[i], 70, Geometry::Color4<float>{1, 1, 1, 1},
                    ZR::UI::Components::ColorFromHex(colors[i % 5]));
    // One frame is drawn before timing starts, so work done just on the first Render stays out of
    // the measured mean.
    bar.Render();
    for (auto _ : state)
        bar.Render();
}

BENCHMARK(BM_StatusBarRender)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
