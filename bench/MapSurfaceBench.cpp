// One Draw of a 1920 x 1080 map surface with an empty render handler: clear, resolve into the
// shared copy surface, copy into the overlay swap chain (through the shared texture, or by
// BitBlt after a failed copy), both presents. Mesa's software rasteriser; needs a display:
// run under xvfb-run -s "-screen 0 1920x1080x24".
#include <CanvasControlImpl.h>

#include <Graphics/GraphicsWrappers.h>
#include <Outside/Direct3D/D3D11.h>
#include <Outside/User/User.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

const int g_environment = [] {
    setenv("ZR_WINDOW_BACKEND", "x11", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return 0;
}();

void DrawMap(benchmark::State& state, bool legacy) {
    ZRUser_SetSystemDpi(96);
    auto parent = Core::MakeObject<UI::impl::BasicControlImpl>();
    parent->CreateEx(0, u"map", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 1920, 1080, nullptr);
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
    auto engine = Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice>::Adopt(
        new ZR::Renderers::GraphicsEngine::impl::GraphicsDevice());
    auto canvas =
        ZR::UI::Components::CreateCanvasControl(engine, Graphics::GraphicsDevice(device), parent->GetHandle());
    if (canvas->IsInitialized() != 1) {
        state.SkipWithError("the map engine's device could not be made");
        return;
    }
    SetWindowPos(canvas->GetHandle(), nullptr, 0, 0, 1920, 1080, SWP_NOZORDER);
    canvas->SetRenderHandler([](ZR::UI::Components::impl::CanvasControlImpl::Camera&) {});
    ID3D11DeviceContext* context = nullptr;
    dynamic_cast<Graphics::ID3DGraphicsDevice&>(*device.GetRaw()).GetNativeDevice()->GetImmediateContext(&context);
    if (legacy)
        ZRDirect3D_FailCopies(context, TRUE);
    canvas->Draw();
    ZRDirect3D_FailCopies(context, FALSE);
    context->Release();
    if (canvas->IsLegacyCopyMode() != legacy) {
        state.SkipWithError("the copy took the other path");
        return;
    }
    for (auto _ : state)
        canvas->Draw();
}

void BM_DrawThroughTheSharedTexture(benchmark::State& state) { DrawMap(state, false); }
void BM_DrawByBitBlt(benchmark::State& state) { DrawMap(state, true); }

BENCHMARK(BM_DrawThroughTheSharedTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawByBitBlt)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
