/*
 * Tests the D3D11 device contexts, render targets and swap chains through a Google Test fixture
 * that sets up a new infrastructure, device and immediate context for a test. Call sequences are
 * checked with a DeviceContextImpl built over a RecordingContext, which turns native calls into
 * strings that are compared in order. Results are checked on the real immediate context: a texture
 * target is copied into a GDI bitmap and read pixel by pixel, and a window is read back after a
 * Present. Errors show up either as the text of a thrown std::runtime_error or as lines that a log
 * hook gathers in one file-wide list. That list and the hook are reset around a test, so they
 * depend on SetUp and TearDown running as a pair.
 */
#include "D3D11/DeviceContextImpl.h"
#include "D3D11/GraphicsDeviceImpl.h"
#include "D3D11/RenderTargetImpl.h"
#include "D3D11/Resources.h"
#include "D3D11/Shaders.h"
#include "Details/RenderTargets.h"
#include "Dxgi/GraphicsInfrastructureImpl.h"
#include "RecordingContext.h"
#include "SwapChains.h"

#include <Graphics/D3D11/Helpers.h>
#include <Graphics/GraphicsHelpers.h>
#include <Graphics/States.h>

#include <Core/LogRecord.h>
#include <Core/TypeName.h>
#include <Outside/GdiPlus/GdiPlusFlat.h>
#include <Outside/User/User.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Graphics;
using namespace Graphics::D3D11::impl;
using GraphicsTests::RecordingContext;

// Before any window exists: the offscreen back end, unless a run asks for X11.
const int g_environment = [] {
    // The last argument decides who wins: 0 leaves a value already in the environment alone, while
    // the 1 on the next line replaces it, so LIBGL_ALWAYS_SOFTWARE is 1 whatever the shell
    // exported. Both run as part of initialising g_environment, ahead of the test bodies.
    setenv("ZR_WINDOW_BACKEND", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return 0;
}();

// One line taken from the logger. The text is copied into a std::string, so it can still be
// compared after the call that logged it has returned.
struct Logged {
    std::int32_t Level;
    std::string Message;
};
// File-wide because the hook is a plain function with no argument that could carry the fixture.
// SetUp empties it, and some tests empty it again before they look for a message that an earlier
// step might already have produced.
std::vector<Logged> g_logged;
// Installed as the log hook by SetUp. Only the level and the message survive; the two strings and
// the number between them are dropped, so a test cannot check where a line came from.
void Keep(std::int32_t level, const char*, const char*, std::int32_t, const char* message) {
    g_logged.push_back({level, message});
}

// Runs f and returns the text of the std::runtime_error it throws, or an empty string if it
// returns normally. Comparing the result with an expected message therefore fails when nothing was
// thrown. An exception of another type passes through and fails the test in gtest.
template <class F>
std::string Thrown(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Looks for a line with exactly this level and this whole text. Position and number of occurrences
// do not matter, so a stale line from earlier in the same test would also count.
bool WasLogged(std::int32_t level, const std::string& message) {
    for (const Logged& line : g_logged)
        if (line.Level == level && line.Message == message)
            return true;
    return false;
}

// Handles no message itself: the windows are only surfaces to present into and read back from.
LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// A pop-up window (its client area is the whole window) of the given size.
HWND MakeWindow(int width, int height, bool visible = false) {
    // The lambda runs on the first call only, so the class is registered once per process.
    // Registering the same class name a second time would fail and return 0.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Procedure;
        wc.lpszClassName = u"GraphicsTestWindow";
        return RegisterClassExW(&wc) != 0;
    }();
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so
    // cannot be used in a function that returns an HWND.
    EXPECT_TRUE(registered);
    // The caller owns the window and destroys it at the end of its test, after the swap chains and
    // targets made on it have been let go.
    return CreateWindowExW(0, u"GraphicsTestWindow", u"graphics", WS_POPUP | (visible ? WS_VISIBLE : 0), 0, 0, width,
                           height, nullptr, nullptr, nullptr, nullptr);
}

// Holds what the tests share in setup and helpers. gtest builds a new object of this class for
// each test, so the members start afresh; only the static GDI+ token lasts for the whole suite.
class DeviceContexts : public ::testing::Test {
protected:
    // GDI+ is started once for the suite and not per test. The token it writes to s_gdiPlus is
    // what TearDownTestSuite needs to shut it down again.
    static void SetUpTestSuite() {
        // Version 1, no debug callback, and neither the background thread nor the external codecs
        // suppressed. Because the background thread is kept, the output argument of GdiplusStartup
        // may be null.
        GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
        GdiplusStartup(&s_gdiPlus, &input, nullptr);
    }
    static void TearDownTestSuite() { GdiplusShutdown(s_gdiPlus); }
    void SetUp() override {
        g_logged.clear();
        // Installed before the device is created, so messages from the creation are caught as
        // well. It also comes before the first ASSERT: if one of those ends SetUp early, gtest
        // still runs TearDown, which then has a valid previous hook to restore.
        m_previousHook = Platform::Logger::SetLogHook(&Keep);
        ASSERT_TRUE(impl::CreateGraphicsInfrastructure(m_infrastructure.GetAddressOf()));
        ASSERT_TRUE(m_infrastructure->CreateGraphicsDevice(AdapterType::Any, 0, false, m_device.GetAddressOf()));
        ASSERT_TRUE(m_device->GetImmediateDeviceContext(m_context.GetAddressOf()));
        // A plain pointer that this class does not release. It is used by Recording while m_device
        // is alive.
        m_native = dynamic_cast<ID3DGraphicsDevice*>(m_device.Get())->GetNativeDevice();
    }
    void TearDown() override {
        // The software targets made over this DC are locals of the test bodies, so they are gone
        // by the time it is deleted.
        DeleteDC(m_screen);
        Platform::Logger::SetLogHook(m_previousHook);
    }

    // A device context that records instead of drawing, over the real device's states.
    Core::Ptr<DeviceContextImpl> Recording(bool deferred = false) {
        // Contexts made in one test all write to the same m_recording, so their calls end up in
        // one list. A test with several phases clears Calls between them to compare only the
        // latest ones.
        return Core::MakeObject<DeviceContextImpl>(m_native, &m_recording, deferred);
    }
    // Targets made this way are GDI compatible, so GetDC and TexturePixel work on them. Those from
    // TextureTargetEx with one sample refuse a DC.
    Core::Ptr<IRenderTarget> TextureTarget(std::uint32_t width, std::uint32_t height) {
        Core::Ptr<IRenderTarget> target;
        EXPECT_TRUE(m_device->CreateRenderTarget(target.GetAddressOf(), width, height));
        return target;
    }
    Core::Ptr<IRenderTarget> TextureTargetEx(std::uint32_t width, std::uint32_t height, std::uint32_t samples) {
        Core::Ptr<IRenderTarget> target;
        EXPECT_TRUE(m_device->CreateRenderTargetEx(target.GetAddressOf(), width, height, FormatB8G8R8A8, samples,
                                                   SampleQuality::None));
        return target;
    }
    // Makes a new view on each call. Use the result inside one statement or keep the pointer, as
    // the raw pointer is only good while somebody holds the view.
    Core::Ptr<IRenderTargetView> View(IRenderTarget* target) {
        Core::Ptr<IRenderTargetView> view;
        EXPECT_TRUE(m_device->CreateRenderTargetView(target, view.GetAddressOf()));
        return view;
    }
    void Clear(IDeviceContext* context, IRenderTarget* target, float r, float g, float b) {
        // The view is a temporary that lives until the end of this statement, which is long enough
        // for GetRaw to stay valid during the call.
        context->ClearRenderTargetView(View(target).GetRaw(), r, g, b, 1.0f);
    }
    // A software (GDI memory bitmap) target over a memory DC.
    Core::Ptr<IRenderTarget> SoftwareTarget(std::uint32_t width, std::uint32_t height) {
        return Core::MakeObject<Details::impl::SoftwareRenderTargetImpl>(m_screen, width, height);
    }
    // Reads one pixel through the target's own DC. A refused DC gives CLR_INVALID, which has its
    // top byte set and so equals no value that RGB() can build; a comparison with an expected
    // colour then fails.
    static COLORREF PixelOf(IRenderTarget* target, int x, int y) {
        HDC dc = nullptr;
        if (!target->GetDC(false, &dc))
            return CLR_INVALID;
        const COLORREF color = GetPixel(dc, x, y);
        // Paired with GetDC before returning, since a target that lends out a single DC would
        // refuse the next request.
        target->ReleaseDC(nullptr);
        return color;
    }
    // The colour a texture target holds at a point, through a GDI copy.
    COLORREF TexturePixel(IRenderTarget* target, int x, int y) {
        // The copy has the size of the source, so nothing is stretched and x and y mean the same
        // pixel in both. The copy runs on m_context and leaves m_recording untouched. The source
        // must be GDI compatible, otherwise CopyRenderTarget throws, as CopyRefusals shows.
        Core::Ptr<IRenderTarget> copy = SoftwareTarget(target->GetWidth(), target->GetHeight());
        EXPECT_TRUE(m_context->CopyRenderTarget(target, copy.GetRaw()));
        return PixelOf(copy.GetRaw(), x, y);
    }

    static inline ULONG_PTR s_gdiPlus = 0;
    // Declared in the order they are created, so they are destroyed backwards: context first, then
    // device, then infrastructure.
    Core::Ptr<IGraphicsInfrastructure> m_infrastructure;
    Core::Ptr<IGraphicsDevice> m_device;
    Core::Ptr<IDeviceContext> m_context;
    ID3D11Device* m_native = nullptr;
    // Recording hands its address to the contexts, so it has to outlive them. It does, because
    // those contexts are locals of the test bodies.
    RecordingContext m_recording;
    // A memory DC compatible with the screen, created with the fixture object and so before SetUp
    // runs. SoftwareTarget builds its bitmaps over it.
    HDC m_screen = CreateCompatibleDC(nullptr);

private:
    Platform::Logger::LogHook m_previousHook = nullptr;
};

// A count of zero is enough to drop a draw, whatever the other arguments are: Draw(0, 5) has a
// start vertex but no vertices, and DrawInstanced(3, 0, 0, 0) has vertices but no instances.
TEST_F(DeviceContexts, DrawsWithNothingToDrawIssueNoCall) {
    auto context = Recording();
    context->Draw(0, 5);
    context->DrawInstanced(3, 0, 0, 0);
    context->DrawIndexed(0, 0, 0);
    context->DrawIndexedInstanced(3, 0, 0, 0, 0);
    EXPECT_TRUE(m_recording.Calls.empty());
    // The same four methods with non-zero counts each issue one call. The recorder notes the
    // counts but not the offsets, so the base vertex of -1 leaves no trace in "DrawIndexed 6".
    context->Draw(3, 0);
    context->DrawInstanced(3, 2, 0, 0);
    context->DrawIndexed(6, 0, -1);
    context->DrawIndexedInstanced(6, 1, 0, 0, 0);
    EXPECT_EQ(m_recording.Calls,
              (std::vector<std::string>{"Draw 3", "DrawInstanced 3 2", "DrawIndexed 6", "DrawIndexedInstanced 6 1"}));
}

TEST_F(DeviceContexts, ClearingSlotsStopsAtSixteenSamplersAndHundredTwentyEightResources) {
    auto context = Recording();
    // A count of 100 is cut to 16 samplers, and the clear is sent to six stages in a fixed order,
    // compute last.
    context->ClearSamplers(0, 100);
    EXPECT_EQ(m_recording.Calls,
              (std::vector<std::string>{"VSSetSamplers 0 16", "HSSetSamplers 0 16", "DSSetSamplers 0 16",
                                        "GSSetSamplers 0 16", "PSSetSamplers 0 16", "CSSetSamplers 0 16"}));
    m_recording.Calls.clear();
    context->ClearShaderResources(2, 1000);
    EXPECT_EQ(m_recording.Calls,
              (std::vector<std::string>{"VSSetShaderResources 2 128", "HSSetShaderResources 2 128",
                                        "DSSetShaderResources 2 128", "GSSetShaderResources 2 128",
                                        "PSSetShaderResources 2 128", "CSSetShaderResources 2 128"}));
    m_recording.Calls.clear();
    // A count below the limit goes through unchanged: start 3 and count 2 arrive as "3 2". Only
    // the pixel stage's call is compared here.
    context->ClearSamplers(3, 2);
    EXPECT_EQ(m_recording.Starting("PSSetSamplers"), std::vector<std::string>{"PSSetSamplers 3 2"});
}

TEST_F(DeviceContexts, ShaderGroupBindsFiveStagesAndLeavesCompute) {
    Core::Ptr<IShader> vertex;
    Core::Ptr<IShader> pixel;
    ASSERT_TRUE(m_device->CreateVertexShaderFromSource(
        "float4 main(uint id : SV_VertexID) : SV_Position { return float4(0, 0, 0, 1); }", vertex.GetAddressOf()));
    ASSERT_TRUE(m_device->CreatePixelShaderFromSource("float4 main() : SV_Target { return float4(1, 0, 0, 1); }",
                                                      pixel.GetAddressOf()));
    // The three null stages sit between vertex and pixel. Binding the group still issues a call
    // for them with no shader, so a geometry, hull or domain shader left from earlier drawing
    // would be unbound. The compute stage gets no call at all.
    auto group = Core::MakeObject<ShaderGroupImpl>(vertex.GetRaw(), nullptr, nullptr, nullptr, pixel.GetRaw());
    auto context = Recording();
    context->SetShaderGroup(group.GetRaw());
    EXPECT_EQ(m_recording.Calls, (std::vector<std::string>{"VSSetShader shader", "GSSetShader none", "HSSetShader none",
                                                           "DSSetShader none", "PSSetShader shader"}));
    // A shader of another stage is refused with the cast message.
    EXPECT_NE(Thrown([&] { context->SetPixelShader(vertex.GetRaw()); }).find("Cannot cast to desired interface"),
              std::string::npos);
}

TEST_F(DeviceContexts, AShaderFromTextIsCompiledOncePerDevice) {
    const char* vertexText = "float4 main(uint id : SV_VertexID) : SV_Position { return float4(0, 0, 0, 1); }";
    const char* pixelText = "float4 main() : SV_Target { return float4(1, 0, 0, 1); }";
    // Equal text in a different buffer. If shaders were matched by address instead of by content,
    // the second creation would give a different object.
    const std::string copied = vertexText;
    Core::Ptr<IShader> first, again, pixel, otherPixel;
    ASSERT_TRUE(m_device->CreateVertexShaderFromSource(vertexText, first.GetAddressOf()));
    // The same text from another buffer is the same shader.
    ASSERT_TRUE(m_device->CreateVertexShaderFromSource(copied.c_str(), again.GetAddressOf()));
    // Compares the raw pointers, so this asks for the very same object and not just for an equal
    // one.
    EXPECT_EQ(first.GetRaw(), again.GetRaw());
    ASSERT_TRUE(m_device->CreatePixelShaderFromSource(pixelText, pixel.GetAddressOf()));
    ASSERT_TRUE(m_device->CreatePixelShaderFromSource("float4 main() : SV_Target { return float4(0, 1, 0, 1); }",
                                                      otherPixel.GetAddressOf()));
    // The texts differ in the colour alone, which is enough to make them separate shaders.
    EXPECT_NE(pixel.GetRaw(), otherPixel.GetRaw());
    // The shared shader still binds to its own stage only.
    auto context = Recording();
    context->SetVertexShader(again.GetRaw());
    EXPECT_NE(Thrown([&] { context->SetPixelShader(first.GetRaw()); }).find("Cannot cast to desired interface"),
              std::string::npos);

    // Another device compiles its own.
    Core::Ptr<IGraphicsDevice> device;
    ASSERT_TRUE(m_infrastructure->CreateGraphicsDevice(AdapterType::Any, 0, false, device.GetAddressOf()));
    Core::Ptr<IShader> elsewhere;
    ASSERT_TRUE(device->CreateVertexShaderFromSource(vertexText, elsewhere.GetAddressOf()));
    // The shader in first is still alive here, so different addresses do mean different objects.
    EXPECT_NE(elsewhere.GetRaw(), first.GetRaw());
    // A shader outlives the device that made it.
    device.Reset();
    context->SetVertexShader(elsewhere.GetRaw());

    // Text that does not compile fails every time, with the compiler's word.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Tried twice because a failure must not be remembered as a result: the second attempt has
        // to throw again, and the out pointer has to stay empty both times.
        Core::Ptr<IShader> broken;
        EXPECT_FALSE(
            Thrown([&] { m_device->CreatePixelShaderFromSource("float4 main(", broken.GetAddressOf()); }).empty())
            << attempt;
        EXPECT_TRUE(broken.IsEmpty());
    }
}

TEST_F(DeviceContexts, IndexBuffersDepthClearsAndViewsAsTheDeviceGetsThem) {
    auto context = Recording();
    // A null buffer is not ignored. It is passed on as an unbinding call, recorded as "none" and
    // with a different format number from the real buffer's call below.
    context->SetIndexBuffer(nullptr);
    const std::uint32_t indices[3] = {0, 1, 2};
    Core::Ptr<IBuffer> buffer;
    ASSERT_TRUE(
        m_device->CreateIndexBuffer(Usage::Default, CpuAccessNone, indices, sizeof indices, buffer.GetAddressOf()));
    context->SetIndexBuffer(buffer.GetRaw());
    Core::Ptr<IDepthStencilBuffer> depth;
    ASSERT_TRUE(m_device->CreateDepthStencilBuffer(depth.GetAddressOf(), 8, 8, 1, 0));
    Core::Ptr<IDepthStencilView> depthView;
    ASSERT_TRUE(m_device->CreateDepthStencilView(depth.GetRaw(), depthView.GetAddressOf()));
    // The value 7 has one bit more than depth (1) and stencil (2). Only those two reach the
    // device: 7 & 3 gives the 3 in "ClearDepthStencilView 3".
    context->ClearDepthStencilView(depthView.GetRaw(), static_cast<ClearFlags>(7), 1.0f, 0);
    // A view over a GDI target binds as no view.
    Core::Ptr<IRenderTarget> software = SoftwareTarget(4, 4);
    Core::Ptr<IRenderTarget> texture = TextureTarget(4, 4);
    // The view over the software target keeps its slot as a null entry instead of being left out.
    // Otherwise the texture's view would move from slot 1 to slot 0 and receive the output of
    // another shader target.
    context->SetRenderTargets({View(software.GetRaw()).GetRaw(), View(texture.GetRaw()).GetRaw()}, depthView.GetRaw());
    EXPECT_EQ(m_recording.Calls,
              (std::vector<std::string>{"IASetIndexBuffer none 57 0", "IASetIndexBuffer buffer 42 0",
                                        "ClearDepthStencilView 3", "OMSetRenderTargets 2 null view depth"}));
    // The context reports the binding as the caller gave it, so the view that was bound as null
    // still counts among the two.
    EXPECT_EQ(context->GetRenderTargets().RenderTargets.size(), 2u);
    EXPECT_EQ(context->GetRenderTargets().DepthStencil, depthView.GetRaw());
}

TEST_F(DeviceContexts, EmptyBindingAndClearStateForgetTheTargetsButNotTheRasterizer) {
    auto context = Recording();
    Core::Ptr<IRenderTarget> texture = TextureTarget(4, 4);
    context->SetRenderTargets({View(texture.GetRaw()).GetRaw()}, nullptr);
    // A real binding comes first, so that the empty one has something to remove. It must reach the
    // device as a call with 0 targets and not just clear the context's own list.
    context->SetRenderTargets({}, nullptr);
    EXPECT_EQ(m_recording.Calls.back(), "OMSetRenderTargets 0 nodepth");
    EXPECT_TRUE(context->GetRenderTargets().RenderTargets.empty());
    EXPECT_EQ(context->GetRenderTargets().DepthStencil, nullptr);

    // CullMode None differs from the Back that an untouched context reports at the end of this
    // test, so a state lost in ClearState would be noticed.
    RasterizerDescription description;
    description.CullMode = CullMode::None;
    description.DepthBias = 7;
    description.ScissorEnable = true;
    // The caller's reference to the state ends with this statement, yet its description is read
    // back after ClearState. Callers need not keep the object alive themselves.
    context->SetRasterizerState(CreateRasterizerState(description).GetRaw());
    context->SetRenderTargets({View(texture.GetRaw()).GetRaw()}, nullptr);
    // Forgets the render targets, while the rasterizer state the context reports stays the last
    // one set. Code that relies on GetRasterizerState after a clear gets that description and not
    // the default.
    context->ClearState();
    EXPECT_TRUE(context->GetRenderTargets().RenderTargets.empty());
    Core::Ptr<IRasterizerState> kept;
    context->GetRasterizerState(kept.GetAddressOf());
    EXPECT_EQ(kept->GetDescription()->CullMode, CullMode::None);
    EXPECT_EQ(kept->GetDescription()->DepthBias, 7);
    EXPECT_TRUE(kept->GetDescription()->ScissorEnable);
    // A context that never set one reports the device's default.
    Core::Ptr<IRasterizerState> fresh;
    Recording()->GetRasterizerState(fresh.GetAddressOf());
    EXPECT_EQ(fresh->GetDescription()->CullMode, CullMode::Back);
}

TEST_F(DeviceContexts, CommandRecordingBelongsToDeferredContextsAndExecutionToImmediateOnes) {
    Core::Ptr<ICommandList> list;
    // Misuse is reported twice, by the exception and by a fatal log line with the same text.
    EXPECT_EQ(Thrown([&] { m_context->StoreCommands(list.GetAddressOf()); }),
              "Command recording is not possible on immediate context!");
    EXPECT_TRUE(WasLogged(Platform::Logger::LevelFatal, "Command recording is not possible on immediate context!"));
    // These two are not wrapped in Thrown, because they are accepted: discarding on an immediate
    // context and executing a null list must not throw, and an exception here would fail the test.
    m_context->DiscardCommands();
    m_context->ExecuteCommands(nullptr);

    Core::Ptr<IDeviceContext> deferred;
    ASSERT_TRUE(m_device->CreateDeferedDeviceContext(deferred.GetAddressOf()));
    EXPECT_TRUE(deferred->IsDeferred());
    EXPECT_FALSE(m_context->IsDeferred());
    // The list is null here too, but on a deferred context the refusal comes first, so the quiet
    // acceptance of null holds for immediate contexts only.
    EXPECT_EQ(Thrown([&] { deferred->ExecuteCommands(nullptr); }),
              "Command execution is not possible on deferred context!");

    // Repeats the two accepted calls on a recording immediate context, to show that they issue
    // nothing on the device either.
    auto recording = Recording();
    recording->DiscardCommands();
    recording->ExecuteCommands(nullptr);
    EXPECT_TRUE(m_recording.Calls.empty());
    deferred->StoreCommands(list.GetAddressOf());
    // The list comes from a real deferred context, since it has to hold a native command list. The
    // 0 recorded for it is the argument that asks for the context's state to be restored, so after
    // running a list the immediate context is back in its default state.
    recording->ExecuteCommands(list.GetRaw());
    EXPECT_EQ(m_recording.Calls, std::vector<std::string>{"ExecuteCommandList 0"});
}

TEST_F(DeviceContexts, RecordedCommandsRunWhenExecutedAndDiscardedOnesNever) {
    Core::Ptr<IRenderTarget> target = TextureTarget(8, 8);
    Core::Ptr<IRenderTargetView> view = View(target.GetRaw());
    // Starts from blue, so the three possible outcomes can be told apart: blue means the list has
    // not run, red means it has, and green would mean that a discarded command got through.
    Clear(m_context.GetRaw(), target.GetRaw(), 0, 0, 1);
    Core::Ptr<IDeviceContext> deferred;
    ASSERT_TRUE(m_device->CreateDeferedDeviceContext(deferred.GetAddressOf()));
    deferred->ClearRenderTargetView(view.GetRaw(), 1, 0, 0, 1);
    Core::Ptr<ICommandList> list;
    deferred->StoreCommands(list.GetAddressOf());
    EXPECT_EQ(TexturePixel(target.GetRaw(), 3, 3), RGB(0, 0, 255)); // recorded, not run
    m_context->ExecuteCommands(list.GetRaw());
    EXPECT_EQ(TexturePixel(target.GetRaw(), 3, 3), RGB(255, 0, 0));

    deferred->ClearRenderTargetView(view.GetRaw(), 0, 1, 0, 1);
    // Drops the green clear. The StoreCommands that follows still yields a list that can be
    // executed, but running it leaves the target red.
    deferred->DiscardCommands();
    Core::Ptr<ICommandList> empty;
    deferred->StoreCommands(empty.GetAddressOf());
    m_context->ExecuteCommands(empty.GetRaw());
    EXPECT_EQ(TexturePixel(target.GetRaw(), 3, 3), RGB(255, 0, 0));
    // A cleared list replays nothing.
    list->Clear();
    m_context->ExecuteCommands(list.GetRaw());
    EXPECT_EQ(TexturePixel(target.GetRaw(), 3, 3), RGB(255, 0, 0));
}

TEST_F(DeviceContexts, MultisampledSourcesResolveAndOthersCopy) {
    Core::Ptr<IRenderTarget> multi = TextureTargetEx(8, 8, 4);
    Core::Ptr<IRenderTarget> single = TextureTarget(8, 8);
    EXPECT_TRUE(multi->IsMultisampled());
    EXPECT_FALSE(single->IsMultisampled());
    auto context = Recording();
    // Only the first pair goes from several samples to one and needs a resolve. Single to
    // multisampled and multisampled to multisampled are both sent as a plain CopyResource. The 87
    // recorded with the resolve is its format argument, B8G8R8A8_UNORM like both targets.
    EXPECT_TRUE(context->CopyRenderTarget(multi.GetRaw(), single.GetRaw()));
    EXPECT_TRUE(context->CopyRenderTarget(single.GetRaw(), multi.GetRaw()));
    EXPECT_TRUE(context->CopyRenderTarget(multi.GetRaw(), multi.GetRaw()));
    EXPECT_EQ(m_recording.Calls, (std::vector<std::string>{"ResolveSubresource 87", "CopyResource", "CopyResource"}));
    // On the device the resolve gives the colour the samples hold.
    Clear(m_context.GetRaw(), multi.GetRaw(), 0, 1, 0);
    // The multisampled target is resolved into the single one first, because TexturePixel reads
    // through GDI and needs a GDI compatible source.
    EXPECT_TRUE(m_context->CopyRenderTarget(multi.GetRaw(), single.GetRaw()));
    EXPECT_EQ(TexturePixel(single.GetRaw(), 5, 2), RGB(0, 255, 0));
}

TEST_F(DeviceContexts, GdiCopiesStretchWhenTheSizesDiffer) {
    Core::Ptr<IRenderTarget> texture = TextureTarget(4, 4);
    Clear(m_context.GetRaw(), texture.GetRaw(), 1, 0, 0);
    Core::Ptr<IRenderTarget> wide = SoftwareTarget(16, 2);
    EXPECT_TRUE(m_context->CopyRenderTarget(texture.GetRaw(), wide.GetRaw()));
    // The far corner of a 16 x 2 target filled from a 4 x 4 one. Without stretching only the first
    // four columns would be painted and this pixel would not be red.
    EXPECT_EQ(PixelOf(wide.GetRaw(), 15, 1), RGB(255, 0, 0));

    Core::Ptr<IRenderTarget> halves = SoftwareTarget(2, 2);
    HDC dc = nullptr;
    // The DC is not given back before the copy below. That works for a software target, which
    // lends its memory DC any number of times, but it would not for a GDI+ target.
    ASSERT_TRUE(halves->GetDC(false, &dc));
    // The right and bottom edges of a RECT are exclusive, so this one covers column 0 and the next
    // one column 1.
    const RECT left{0, 0, 1, 2};
    const RECT right{1, 0, 2, 2};
    FillRect(dc, &left, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    FillRect(dc, &right, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    Core::Ptr<IRenderTarget> big = SoftwareTarget(8, 8);
    EXPECT_TRUE(m_context->CopyRenderTarget(halves.GetRaw(), big.GetRaw()));
    // Going from 2 to 8 columns makes each source column four wide: 0 to 3 are white and 4 to 7
    // black. The two pixels sit on either side of that border, so they also show that the colours
    // are not blended there.
    EXPECT_EQ(PixelOf(big.GetRaw(), 3, 7), RGB(255, 255, 255));
    EXPECT_EQ(PixelOf(big.GetRaw(), 4, 0), RGB(0, 0, 0));
    // Into a texture target the GDI copy goes through its surface.
    EXPECT_TRUE(m_context->CopyRenderTarget(big.GetRaw(), texture.GetRaw()));
    // Here 8 columns shrink to 4, so columns 0 and 1 come from the white half and 2 and 3 from the
    // black half.
    EXPECT_EQ(TexturePixel(texture.GetRaw(), 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(TexturePixel(texture.GetRaw(), 3, 3), RGB(0, 0, 0));
}

TEST_F(DeviceContexts, CopyRefusals) {
    Core::Ptr<IRenderTarget> software = SoftwareTarget(4, 4);
    Texture2DDescription description;
    description.Width = 4;
    description.Height = 4;
    Core::Ptr<ITexture2D> texture;
    ASSERT_TRUE(m_device->CreateTexture2D(description, texture.GetAddressOf()));
    // A software target has no device resource behind it. It is refused both as first and as
    // second argument, and with the same message for copying, resolving and copying a region.
    EXPECT_EQ(Thrown([&] { m_context->CopyResource(texture.GetRaw(), software.GetRaw()); }),
              "Resource copy is not supported.");
    EXPECT_EQ(Thrown([&] { m_context->CopyResource(software.GetRaw(), texture.GetRaw()); }),
              "Resource copy is not supported.");
    EXPECT_EQ(Thrown([&] { m_context->ResolveResource(software.GetRaw(), texture.GetRaw()); }),
              "Resource copy is not supported.");
    EXPECT_EQ(Thrown([&] { m_context->CopySubresourceRegion(texture.GetRaw(), 0, software.GetRaw(), 0, 0, 0, 0); }),
              "Resource copy is not supported.");
    // The null check comes before anything is asked of the source. The expected text is built with
    // Core::TypeName, so it follows whatever that function returns for the interface.
    EXPECT_EQ(Thrown([&] { m_context->CopyRenderTarget(nullptr, software.GetRaw()); }),
              "Pointer of " + Core::TypeName<IRenderTarget>() + " must not be null!");
    // One sample and the usual format, but not GDI compatible. A software destination can only be
    // filled through the source's DC, so the copy is refused with a message of its own.
    Core::Ptr<IRenderTarget> plain = TextureTargetEx(4, 4, 1);
    EXPECT_EQ(Thrown([&] { m_context->CopyRenderTarget(plain.GetRaw(), software.GetRaw()); }),
              "Source render target must be GDI compatible since destination is GdiRenderTarget!");
}

TEST_F(DeviceContexts, TimestampQueriesAnswer) {
    Core::Ptr<IQuery> disjoint;
    Core::Ptr<IQuery> stamp;
    // The second argument picks the kind of query: 1 for the disjoint one, 0 for the timestamp.
    ASSERT_TRUE(m_device->CreateQuery(disjoint.GetAddressOf(), 1));
    ASSERT_TRUE(m_device->CreateQuery(stamp.GetAddressOf(), 0));
    // The disjoint query has to enclose the timestamp, as it tells whether the clock was reliable
    // in that span. A timestamp marks a single moment, so it has an end but no begin.
    m_context->BeginQuery(disjoint.GetRaw());
    m_context->EndQuery(stamp.GetRaw());
    m_context->EndQuery(disjoint.GetRaw());
    // There is no polling loop here: a single call to GetQueryData has to come back with the
    // finished value.
    const QueryData frequency = m_context->GetQueryData(disjoint.GetRaw());
    const QueryData time = m_context->GetQueryData(stamp.GetRaw());
    // A frequency of 1000000000 ticks per second makes one tick a nanosecond.
    EXPECT_EQ(frequency.Value, 1000000000u);
    EXPECT_FALSE(frequency.Disjoint);
    EXPECT_GT(time.Value, 0u);
    EXPECT_EQ(Thrown([&] { m_context->GetQueryData(nullptr); }),
              "Null pointer exception! Interface is not accessible: " + Core::TypeName<IQuery>());
}

// D3D11 numbers these enums from 1, so a value is mapped by adding one, and Blend::Zero becomes
// D3D11_BLEND_ZERO, which is 1. The last mapped entries are 10, 5 and 8 in D3D11 (INV_DEST_COLOR,
// MAX, DECR). The casts 10, 5 and 8 below would give 11, 6 and 9, and they are refused instead.
TEST_F(DeviceContexts, StateMappingAddsOneAndRefusesTheRest) {
    EXPECT_EQ(GetBlend(Blend::Zero), D3D11_BLEND_ZERO);
    EXPECT_EQ(GetBlend(Blend::InvDestColor), D3D11_BLEND_INV_DEST_COLOR);
    EXPECT_EQ(GetBlendOp(BlendOperation::Max), D3D11_BLEND_OP_MAX);
    EXPECT_EQ(GetStencilOp(StencilOperation::Decr), D3D11_STENCIL_OP_DECR);
    EXPECT_EQ(GetComparisonFunc(ComparisonFunc::Always), D3D11_COMPARISON_ALWAYS);
    EXPECT_EQ(Thrown([] { GetBlend(static_cast<Blend>(10)); }), "Unsupported blend.");
    EXPECT_EQ(Thrown([] { GetBlendOp(static_cast<BlendOperation>(5)); }), "Unsupported blend operator.");
    EXPECT_EQ(Thrown([] { GetStencilOp(static_cast<StencilOperation>(8)); }), "Unsupported stencil operator.");
    Core::Ptr<IBuffer> empty;
    // A constant buffer may be created without data, but it cannot be bound in that state. The
    // refusal comes when it is set, not when it is made.
    ASSERT_TRUE(m_device->CreateConstantBuffer(Usage::Default, CpuAccessNone, nullptr, 16, empty.GetAddressOf()));
    EXPECT_EQ(Thrown([&] { m_context->SetConstantsBuffers({empty.GetRaw()}); }),
              "ConstantsBuffers needs to be initialized!");
}

namespace {

// A triangle over the middle of the viewport at a depth, in one colour.
const char* TriangleAt(const char* z) {
    // The returned pointer refers to this static string, so it is good only until the next call
    // overwrites the text. The tests pass it straight to the compiler and do not keep it.
    static std::string text;
    // The corners are picked by SV_VertexID, so no vertex buffer or input layout has to be bound.
    // With w at 1, z is the depth after the divide; z arrives as text because it is pasted into
    // the source.
    text = std::string("float4 main(uint id : SV_VertexID) : SV_Position {\n"
                       "    float2 corners[3] = { float2(-1, -1), float2(0, 1), float2(1, -1) };\n"
                       "    return float4(corners[id], ") +
           z + ", 1);\n}\n";
    return text.c_str();
}

} // namespace

TEST_F(DeviceContexts, DepthTestingKeepsTheNearerTriangle) {
    Core::Ptr<IRenderTarget> target = TextureTarget(32, 32);
    Core::Ptr<IRenderTargetView> view = View(target.GetRaw());
    Core::Ptr<IDepthStencilBuffer> depth;
    // The same size and sample count as the colour target, which D3D11 requires of views that are
    // bound together.
    ASSERT_TRUE(m_device->CreateDepthStencilBuffer(depth.GetAddressOf(), 32, 32, 1, 0));
    Core::Ptr<IDepthStencilView> depthView;
    ASSERT_TRUE(m_device->CreateDepthStencilView(depth.GetRaw(), depthView.GetAddressOf()));
    Core::Ptr<IShader> middle, far, near;
    ASSERT_TRUE(m_device->CreateVertexShaderFromSource(TriangleAt("0.5"), middle.GetAddressOf()));
    ASSERT_TRUE(m_device->CreateVertexShaderFromSource(TriangleAt("0.8"), far.GetAddressOf()));
    ASSERT_TRUE(m_device->CreateVertexShaderFromSource(TriangleAt("0.2"), near.GetAddressOf()));
    Core::Ptr<IShader> red, green, blue;
    ASSERT_TRUE(m_device->CreatePixelShaderFromSource("float4 main() : SV_Target { return float4(1, 0, 0, 1); }",
                                                      red.GetAddressOf()));
    ASSERT_TRUE(m_device->CreatePixelShaderFromSource("float4 main() : SV_Target { return float4(0, 1, 0, 1); }",
                                                      green.GetAddressOf()));
    ASSERT_TRUE(m_device->CreatePixelShaderFromSource("float4 main() : SV_Target { return float4(0, 0, 1, 1); }",
                                                      blue.GetAddressOf()));
    RasterizerDescription both;
    // Both sides are drawn, so the winding of the corners plays no part in the outcome.
    both.CullMode = CullMode::None;
    DepthStencilDescription less;
    less.DepthFunc = ComparisonFunc::Less;
    m_context->SetRenderTargets({view.GetRaw()}, depthView.GetRaw());
    m_context->ClearRenderTargetView(view.GetRaw(), 0, 0, 0, 1);
    // Clears to 1.0, the farthest depth, so the first triangle at 0.5 passes the Less test.
    m_context->ClearDepthStencilView(depthView.GetRaw(), ClearFlags::Depth, 1.0f, 0);
    m_context->SetViewport(0, 0, 32, 32, 0, 1);
    m_context->SetRasterizerState(CreateRasterizerState(both).GetRaw());
    m_context->SetDepthStencilState(CreateDepthStencilState(less).GetRaw(), 0);
    m_context->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
    // The order matters. Red at 0.5 beats the cleared 1.0; green at 0.8 is behind it and must
    // change nothing; blue at 0.2 is nearer and replaces it. Drawn from far to near, the triangles
    // would give the same picture even without a depth test.
    const std::pair<IShader*, IShader*> passes[] = {
        {middle.GetRaw(), red.GetRaw()}, {far.GetRaw(), green.GetRaw()}, {near.GetRaw(), blue.GetRaw()}};
    std::vector<COLORREF> after;
    for (const auto& [vertex, pixel] : passes) {
        m_context->SetVertexShader(vertex);
        m_context->SetPixelShader(pixel);
        m_context->Draw(3, 0);
        // Point (16, 20) lies well inside the triangle. The readback copies through the same
        // context between two draws, so the targets and states set before the loop have to survive
        // it.
        after.push_back(TexturePixel(target.GetRaw(), 16, 20));
    }
    EXPECT_EQ(after, (std::vector<COLORREF>{RGB(255, 0, 0), RGB(255, 0, 0), RGB(0, 0, 255)}));
    // The top left corner is outside the triangle and keeps the clear colour, which shows that the
    // draws did not simply fill the target.
    EXPECT_EQ(TexturePixel(target.GetRaw(), 0, 0), RGB(0, 0, 0));
}

TEST_F(DeviceContexts, ALaterRecordingStartsFromTheStateTheEarlierOneLeft) {
    Core::Ptr<IRenderTarget> target = TextureTarget(32, 32);
    Core::Ptr<IRenderTargetView> view = View(target.GetRaw());
    Core::Ptr<IShader> vertex, pixel;
    ASSERT_TRUE(m_device->CreateVertexShaderFromSource(TriangleAt("0.5"), vertex.GetAddressOf()));
    ASSERT_TRUE(m_device->CreatePixelShaderFromSource("float4 main() : SV_Target { return float4(0, 1, 0, 1); }",
                                                      pixel.GetAddressOf()));
    RasterizerDescription both;
    both.CullMode = CullMode::None;
    Core::Ptr<IDeviceContext> deferred;
    ASSERT_TRUE(m_device->CreateDeferedDeviceContext(deferred.GetAddressOf()));
    // Everything a draw needs is set in this first recording: target, viewport, rasterizer,
    // topology and both shaders. None of it is set again for the second one.
    deferred->SetRenderTargets({view.GetRaw()}, nullptr);
    deferred->ClearRenderTargetView(view.GetRaw(), 1, 0, 0, 1);
    deferred->SetViewport(0, 0, 32, 32, 0, 1);
    deferred->SetRasterizerState(CreateRasterizerState(both).GetRaw());
    deferred->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
    deferred->SetVertexShader(vertex.GetRaw());
    deferred->SetPixelShader(pixel.GetRaw());
    Core::Ptr<ICommandList> setup;
    // Ends the first list without a draw. The deferred context must carry its state over this
    // point, because the next list records nothing but a Draw.
    deferred->StoreCommands(setup.GetAddressOf());
    deferred->Draw(3, 0);
    Core::Ptr<ICommandList> draw;
    deferred->StoreCommands(draw.GetAddressOf());
    m_context->ExecuteCommands(setup.GetRaw());
    // Red shows that the first list ran its clear and drew no triangle.
    EXPECT_EQ(TexturePixel(target.GetRaw(), 16, 20), RGB(255, 0, 0));
    // The immediate context is back in its default state, and the second list brings its own.
    m_context->ExecuteCommands(draw.GetRaw());
    EXPECT_EQ(TexturePixel(target.GetRaw(), 16, 20), RGB(0, 255, 0));
    // Still red in the corner: the second list takes over the state but does not repeat the clear.
    EXPECT_EQ(TexturePixel(target.GetRaw(), 0, 0), RGB(255, 0, 0));
}

TEST_F(DeviceContexts, SavedRenderTargetsOpenInGdal) {
    Core::Ptr<IRenderTarget> target = TextureTarget(6, 4);
    Clear(m_context.GetRaw(), target.GetRaw(), 1, 0.5f, 0);
    HDC dc = nullptr;
    ASSERT_TRUE(target->GetDC(false, &dc));
    // Covers x 0 and 1 in the top row. The Python script reads one pixel inside this corner and
    // one far outside it, so a swapped axis or a flipped picture would show.
    const RECT corner{0, 0, 2, 1};
    FillRect(dc, &corner, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The DC goes back before the device reads the texture, since a surface must not be used by
    // D3D while its DC is out.
    target->ReleaseDC(nullptr);
    ZrTesting::TempFolder folder;
    const std::string path = (folder.Path() / "target.tif").string();
    m_context->SaveRenderTargetToFile(m_device.GetRaw(), target.GetRaw(), path.c_str());
    // GDAL returns the array as band, row, column. So a[:, 0, 1] is x 1, y 0 in the white corner,
    // and a[:, 3, 5] is x 5, y 3, the last pixel of the 6 x 4 picture.
    const ZrTesting::CommandResult read = ZrTesting::RunPython("import sys\n"
                                                               "from osgeo import gdal\n"
                                                               "d = gdal.Open(sys.argv[1])\n"
                                                               "a = d.ReadAsArray()\n"
                                                               "print(d.RasterXSize, d.RasterYSize, d.RasterCount)\n"
                                                               "print(*a[:, 0, 1], *a[:, 3, 5])\n",
                                                               {path});
    ASSERT_EQ(read.status, 0) << read.output;
    // A COLORREF holds green in bits 8 to 15, and the shift binds tighter than the mask. The value
    // is read from the target because 0.5 of 255 is 127.5 and the test does not fix how it is
    // rounded.
    const std::string half = std::to_string(TexturePixel(target.GetRaw(), 5, 3) >> 8 & 0xFF);
    // Width, height and four bands, then the two pixels as red, green, blue and alpha. The GDI
    // fill must end up opaque as well, so the white corner has an alpha of 255.
    EXPECT_EQ(read.output, "6 4 4\n255 255 255 255 255 " + half + " 0 255\n");
    // Only targets with a device texture can be saved.
    Core::Ptr<IRenderTarget> software = SoftwareTarget(2, 2);
    EXPECT_EQ(Thrown([&] {
                  m_context->SaveRenderTargetToFile(m_device.GetRaw(), software.GetRaw(),
                                                    (folder.Path() / "no.tif").c_str());
              }),
              "Resource copy is not supported.");
}

TEST_F(DeviceContexts, RenderTargetsSavedUnderAPngNameArePng) {
    Core::Ptr<IRenderTarget> target = TextureTarget(6, 4);
    Clear(m_context.GetRaw(), target.GetRaw(), 1, 0.5f, 0);
    HDC dc = nullptr;
    ASSERT_TRUE(target->GetDC(false, &dc));
    const RECT corner{0, 0, 2, 1};
    FillRect(dc, &corner, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    target->ReleaseDC(nullptr);
    ZrTesting::TempFolder folder;
    // The extension is in capitals, so the choice of the format must not depend on its case.
    const std::string path = (folder.Path() / "capture.PNG").string();
    m_context->SaveRenderTargetToFile(m_device.GetRaw(), target.GetRaw(), path.c_str());
    const ZrTesting::CommandResult read =
        ZrTesting::RunPython("import sys\n"
                             "from osgeo import gdal\n"
                             "d = gdal.Open(sys.argv[1])\n"
                             "a = d.ReadAsArray()\n"
                             "print(d.GetDriver().ShortName, d.RasterXSize, d.RasterYSize)\n"
                             "print(*a[:, 0, 1], *a[:, 3, 5])\n",
                             {path});
    ASSERT_EQ(read.status, 0) << read.output;
    const std::string half = std::to_string(TexturePixel(target.GetRaw(), 5, 3) >> 8 & 0xFF);
    // An opaque picture is written without its alpha band.
    EXPECT_EQ(read.output, "PNG 6 4\n255 255 255 255 " + half + " 0\n");
    // No neighbour with ".part" added to the name may be left behind once the save has returned.
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

// --- render targets ----------------------------------------------------------------------------

TEST_F(DeviceContexts, TextureTargetsHandOutOneDcAndOnlyWhenGdiCompatible) {
    Core::Ptr<IRenderTarget> plain = TextureTargetEx(4, 4, 1);
    const std::string refusal = "Cannot obtain HDC from texture render target as texture! To obtain HDC texture must "
                                "be created with ResourceMiscFlag::GdiCompatible";
    HDC dc = nullptr;
    EXPECT_EQ(Thrown([&] { plain->GetDC(false, &dc); }), refusal);
    // Giving back a DC is refused in the same words as asking for one, so callers meet the same
    // exception on both paths.
    EXPECT_EQ(Thrown([&] { plain->ReleaseDC(nullptr); }), refusal);

    Core::Ptr<IRenderTarget> target = TextureTarget(4, 4);
    g_logged.clear();
    // Releasing without a DC is only logged as an error on a GDI compatible target; it does not
    // throw.
    target->ReleaseDC(nullptr);
    EXPECT_TRUE(
        WasLogged(Platform::Logger::LevelError, "ReleaseDC Error. DC is null. Probably due cross thread access!"));
    ASSERT_TRUE(target->GetDC(true, &dc));
    const RECT all{0, 0, 4, 4};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    target->ReleaseDC(nullptr);
    EXPECT_EQ(TexturePixel(target.GetRaw(), 2, 2), RGB(255, 255, 255));
    EXPECT_EQ(target->GetFormat(), FormatB8G8R8A8);
    // A texture target takes the new size directly and need not belong to a swap chain.
    target->ResizeBuffers(6, 3);
    EXPECT_EQ(target->GetWidth(), 6u);
    EXPECT_EQ(target->GetHeight(), 3u);
}

TEST_F(DeviceContexts, SoftwareTargetsKeepTheirPictureStretchedWhenResized) {
    Core::Ptr<IRenderTarget> target = SoftwareTarget(100, 100);
    HDC dc = nullptr;
    ASSERT_TRUE(target->GetDC(false, &dc));
    HDC again = nullptr;
    EXPECT_TRUE(target->GetDC(false, &again)); // the memory DC, any number of times
    EXPECT_EQ(again, dc);
    const RECT left{0, 0, 50, 100};
    const RECT right{50, 0, 100, 100};
    FillRect(dc, &left, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    FillRect(dc, &right, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    // The DC taken above is still out at this point, and the resize goes ahead all the same. A
    // DXGI target refuses in that situation.
    target->ResizeBuffers(200, 50);
    EXPECT_EQ(target->GetWidth(), 200u);
    EXPECT_EQ(target->GetHeight(), 50u);
    // Stretched from 100 to 200 columns, the white half now covers 0 to 99 and the grey half 100
    // to 199. Column 90 was grey before the resize, so white here proves that the picture was
    // stretched and not just kept in place.
    EXPECT_EQ(PixelOf(target.GetRaw(), 90, 49), RGB(255, 255, 255));
    EXPECT_EQ(PixelOf(target.GetRaw(), 110, 0), RGB(128, 128, 128));
    EXPECT_EQ(target->GetFormat(), 88u);
    EXPECT_TRUE(target->IsGdiCompatible());
}

TEST_F(DeviceContexts, GdiPlusTargetsRefuseASecondDcAndKeepTheirSize) {
    HWND window = MakeWindow(64, 32);
    // The window's DC belongs to the test. The target is built on it, so it is released only after
    // the target is gone.
    HDC windowDC = GetDC(window);
    auto target = Core::MakeObject<Details::impl::GdiPlusRenderTargetImpl>(windowDC, 64, 32);
    HDC dc = nullptr;
    ASSERT_TRUE(target->GetDC(false, &dc));
    HDC second = nullptr;
    // A second request answers false and logs an error instead of throwing, and the first DC stays
    // the one that is out.
    EXPECT_FALSE(target->GetDC(false, &second));
    EXPECT_TRUE(WasLogged(Platform::Logger::LevelError, "GetDC was already called on a different thread! Release "
                                                        "must be called before obtaining another DC!"));
    target->ReleaseDC(nullptr);
    // Emptied so that the error found below can only come from the second ReleaseDC.
    g_logged.clear();
    target->ReleaseDC(nullptr);
    EXPECT_TRUE(
        WasLogged(Platform::Logger::LevelError, "ReleaseDC Error. DC is null. Probably due cross thread access!"));
    // The resize is accepted without an exception but has no effect: the target keeps the 64 x 32
    // it was built with.
    target->ResizeBuffers(300, 200);
    EXPECT_EQ(target->GetWidth(), 64u);
    EXPECT_EQ(target->GetHeight(), 32u);
    EXPECT_EQ(target->GetType(), RenderTargetType::GdiPlus);
    target = nullptr;
    ReleaseDC(window, windowDC);
    DestroyWindow(window);
}

TEST_F(DeviceContexts, DepthStencilViewsFollowTheSampleCount) {
    // One sample needs a plain 2D view and four need the multisampled kind, because D3D11 does not
    // accept a view dimension that disagrees with the texture. The format is the same in both
    // cases.
    for (const auto& [samples, dimension] :
         {std::pair{1u, D3D11_DSV_DIMENSION_TEXTURE2D}, std::pair{4u, D3D11_DSV_DIMENSION_TEXTURE2DMS}}) {
        Core::Ptr<IDepthStencilBuffer> buffer;
        ASSERT_TRUE(m_device->CreateDepthStencilBuffer(buffer.GetAddressOf(), 16, 16, samples, 0));
        Core::Ptr<IDepthStencilView> view;
        ASSERT_TRUE(m_device->CreateDepthStencilView(buffer.GetRaw(), view.GetAddressOf()));
        const auto& desc = Core::PtrCast<DepthStencilViewImpl>(view.GetRaw())->GetNativeDescription();
        EXPECT_EQ(desc.ViewDimension, dimension) << samples;
        EXPECT_EQ(desc.Format, DXGI_FORMAT_D24_UNORM_S8_UINT);
        m_context->ClearDepthStencilView(view.GetRaw(), ClearFlags::Depth | ClearFlags::Stencil, 1.0f, 0);
    }
    // A texture target of four samples has a view without a description of its own.
    Core::Ptr<IRenderTarget> multi = TextureTargetEx(8, 8, 4);
    EXPECT_NE(Core::PtrCast<RenderTargetViewImpl>(View(multi.GetRaw()).GetRaw())->GetNative(), nullptr);
}

// --- swap chains -------------------------------------------------------------------------------

TEST_F(DeviceContexts, GdiCompatibleDxgiSwapChainsNeedBgraAndOneSample) {
    HWND window = MakeWindow(32, 32);
    Core::Ptr<ISwapChain> chain;
    EXPECT_EQ(Thrown([&] {
                  m_infrastructure->CreateDxgiSwapChain(m_device.GetRaw(), window, SwapChainDescription(32, 32, 28),
                                                        true, chain.GetAddressOf());
              }),
              "Gdi compatible swapchain requires format to be B8G8R8A8_UNORM!");
    EXPECT_TRUE(
        WasLogged(Platform::Logger::LevelFatal, "Gdi compatible swapchain requires format to be B8G8R8A8_UNORM!"));
    // The format is the accepted 87 this time, so the four samples are the only thing left to
    // refuse.
    EXPECT_EQ(Thrown([&] {
                  m_infrastructure->CreateDxgiSwapChain(m_device.GetRaw(), window, SwapChainDescription(32, 32, 87, 4),
                                                        true, chain.GetAddressOf());
              }),
              "Multisampling is not supported for Gdi compatible swapchain!");
    // Both refusals must leave the out pointer empty.
    EXPECT_FALSE(chain);
    // Without GDI compatibility the same format and four samples are accepted. The qualities map
    // to the special D3D11 values: Standard to 0xFFFFFFFF, Center to 0xFFFFFFFE, and None to plain
    // 0.
    for (const auto& [quality, native] :
         {std::pair{SampleQuality::Standard, 0xFFFFFFFFu}, std::pair{SampleQuality::Center, 0xFFFFFFFEu},
          std::pair{SampleQuality::None, 0u}}) {
        Core::Ptr<ISwapChain> multi;
        ASSERT_TRUE(m_infrastructure->CreateDxgiSwapChain(
            m_device.GetRaw(), window, SwapChainDescription(32, 32, 28, 4, quality), false, multi.GetAddressOf()));
        DXGI_SWAP_CHAIN_DESC1 desc{};
        Core::PtrCast<Dxgi::impl::DxgiSwapChainImpl>(multi.GetRaw())->GetNativeSwapChain()->GetDesc1(&desc);
        EXPECT_EQ(desc.SampleDesc.Count, 4u);
        EXPECT_EQ(desc.SampleDesc.Quality, native);
        EXPECT_EQ(desc.SwapEffect, DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL);
        // The flip model needs at least two buffers.
        EXPECT_EQ(desc.BufferCount, 2u);
    }
    DestroyWindow(window);
}

// A DXGI swap chain's buffers are as large as its description asks, whatever the window's size
// (a canvas asks 10 x 10 until its window's first size); 0 by 0 takes the window's client size.
TEST_F(DeviceContexts, DxgiSwapChainBuffersTakeTheDescriptionsSize) {
    HWND window = MakeWindow(64, 48);
    struct Case {
        std::uint32_t width, height, bufferWidth, bufferHeight;
    };
    // One size smaller than the 64 x 48 window, the 0 by 0 that stands for the window's size, and
    // one larger. They run with and without GDI compatibility.
    for (const Case& c : {Case{10, 10, 10, 10}, Case{0, 0, 64, 48}, Case{200, 100, 200, 100}}) {
        for (const bool gdiCompatible : {true, false}) {
            Core::Ptr<ISwapChain> chain;
            ASSERT_TRUE(m_infrastructure->CreateDxgiSwapChain(m_device.GetRaw(), window,
                                                              SwapChainDescription(c.width, c.height, 87),
                                                              gdiCompatible, chain.GetAddressOf()));
            Core::Ptr<IRenderTarget> target;
            ASSERT_TRUE(chain->GetRenderTarget(target.GetAddressOf()));
            EXPECT_EQ(target->GetWidth(), c.bufferWidth) << c.width << " x " << c.height;
            EXPECT_EQ(target->GetHeight(), c.bufferHeight) << c.width << " x " << c.height;
            DXGI_SWAP_CHAIN_DESC1 native{};
            Core::PtrCast<Dxgi::impl::DxgiSwapChainImpl>(chain.GetRaw())->GetNativeSwapChain()->GetDesc1(&native);
            // Both descriptions keep what was asked for. In the 0 by 0 case they still say 0 while
            // the target already reports 64 x 48, so the real size has to be taken from the
            // target.
            EXPECT_EQ(native.Width, c.width);
            EXPECT_EQ(native.Height, c.height);
            EXPECT_EQ(chain->GetDescription()->Width, c.width);
            EXPECT_EQ(chain->GetDescription()->Height, c.height);
            // The window's first size makes the buffers as large as the window.
            chain->Resize(64, 48);
            // The target was fetched before the resize and reports the new size, so callers need
            // not ask the chain for it again.
            EXPECT_EQ(target->GetWidth(), 64u);
            EXPECT_EQ(target->GetHeight(), 48u);
        }
    }
    DestroyWindow(window);
}

TEST_F(DeviceContexts, DxgiTargetsRefuseToResizeWhileADcIsOut) {
    HWND window = MakeWindow(40, 30);
    Core::Ptr<ISwapChain> chain;
    ASSERT_TRUE(m_infrastructure->CreateDxgiSwapChain(m_device.GetRaw(), window, SwapChainDescription(40, 30, 87), true,
                                                      chain.GetAddressOf()));
    Core::Ptr<IRenderTarget> target;
    ASSERT_TRUE(chain->GetRenderTarget(target.GetAddressOf()));
    EXPECT_EQ(target->GetType(), RenderTargetType::Dxgi);
    EXPECT_EQ(target->GetWidth(), 40u);
    EXPECT_EQ(target->GetHeight(), 30u);
    HDC dc = nullptr;
    ASSERT_TRUE(target->GetDC(false, &dc));
    // The buffers cannot change while the DC is out, so the target logs an error and stays at 40 x
    // 30. The chain's description takes the 80 x 60 all the same, and the two disagree until a
    // later resize succeeds.
    chain->Resize(80, 60);
    EXPECT_TRUE(WasLogged(Platform::Logger::LevelError, "Call ReleaseDC first!"));
    EXPECT_EQ(target->GetWidth(), 40u);
    EXPECT_EQ(chain->GetDescription()->Width, 80u);
    const RECT all{0, 0, 40, 30};
    // The DC from before the refused resize still draws into the current buffer, and the present
    // below shows it.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    target->ReleaseDC(nullptr);
    EXPECT_TRUE(chain->Present());
    EXPECT_EQ(ZRUser_ReadPixel(window, 20, 15), RGB(255, 255, 255));
    // The same size as before, which the description already holds. The call must not be skipped
    // as unchanged, because the buffers are still 40 x 30 and only follow now.
    chain->Resize(80, 60);
    EXPECT_EQ(target->GetWidth(), 80u);
    EXPECT_TRUE(WasLogged(Platform::Logger::LevelDebug, "Resizing Surface Buffers to 80 60"));
    // Target, chain, window: each is released before what it was made on.
    target = nullptr;
    chain = nullptr;
    DestroyWindow(window);
}

// A present shows every write since the last one, through the device or GDI, and the same frame
// again without one; after a resize the new buffer's.
TEST_F(DeviceContexts, DxgiPresentsShowEveryWriteIntoTheBuffer) {
    HWND window = MakeWindow(40, 30);
    Core::Ptr<ISwapChain> chain;
    ASSERT_TRUE(m_infrastructure->CreateDxgiSwapChain(m_device.GetRaw(), window, SwapChainDescription(40, 30, 87), true,
                                                      chain.GetAddressOf()));
    Core::Ptr<IRenderTarget> target;
    ASSERT_TRUE(chain->GetRenderTarget(target.GetAddressOf()));
    m_context->ClearRenderTargetView(View(target.GetRaw()).GetRaw(), 1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(chain->Present());
    EXPECT_EQ(ZRUser_ReadPixel(window, 20, 15), RGB(255, 0, 0));
    EXPECT_TRUE(chain->Present());
    EXPECT_EQ(ZRUser_ReadPixel(window, 20, 15), RGB(255, 0, 0)) << "the same frame again";
    HDC dc = nullptr;
    ASSERT_TRUE(target->GetDC(false, &dc));
    // Fills columns 0 to 9 only, so x 5 shows the GDI write and x 20 still shows the earlier red
    // from the device.
    const RECT part{0, 0, 10, 30};
    FillRect(dc, &part, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    target->ReleaseDC(nullptr);
    EXPECT_TRUE(chain->Present());
    EXPECT_EQ(ZRUser_ReadPixel(window, 5, 15), RGB(255, 255, 255)) << "a GDI write";
    EXPECT_EQ(ZRUser_ReadPixel(window, 20, 15), RGB(255, 0, 0));
    // Goes back to the device after a GDI write. If the present kept showing the earlier GDI copy,
    // x 5 would stay white.
    m_context->ClearRenderTargetView(View(target.GetRaw()).GetRaw(), 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_TRUE(chain->Present());
    EXPECT_EQ(ZRUser_ReadPixel(window, 5, 15), RGB(0, 0, 255)) << "a device write after the GDI copy";
    chain->Resize(80, 60);
    // The view is made again after the resize, since a view stays tied to the buffer it was
    // created from.
    m_context->ClearRenderTargetView(View(target.GetRaw()).GetRaw(), 0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_TRUE(chain->Present());
    EXPECT_EQ(ZRUser_ReadPixel(window, 20, 15), RGB(0, 255, 0)) << "the resized buffer";
    target = nullptr;
    chain = nullptr;
    DestroyWindow(window);
}

TEST_F(DeviceContexts, GdiSwapChainsTakeTheClientSizeAndGdiPlusPresentsAnswerFalse) {
    HWND window = MakeWindow(640, 480);
    Core::Ptr<ISwapChain> gdi;
    ASSERT_TRUE(m_infrastructure->CreateGdiSwapChain(window, SwapChainDescription(10, 10), gdi.GetAddressOf()));
    // The 10 x 10 of the description is replaced by the window's client size as soon as the chain
    // is created, unlike a DXGI chain, which keeps what it was asked for.
    EXPECT_EQ(gdi->GetDescription()->Width, 640u);
    EXPECT_EQ(gdi->GetDescription()->Height, 480u);
    Core::Ptr<IRenderTarget> target;
    ASSERT_TRUE(gdi->GetRenderTarget(target.GetAddressOf()));
    EXPECT_EQ(target->GetType(), RenderTargetType::Software);
    HDC dc = nullptr;
    ASSERT_TRUE(target->GetDC(false, &dc));
    const RECT all{0, 0, 640, 480};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    // Presents while the DC is still out, which a software target allows.
    EXPECT_TRUE(gdi->Present());
    EXPECT_EQ(ZRUser_ReadPixel(window, 639, 479), RGB(192, 192, 192));
    target = nullptr;
    gdi = nullptr;

    Core::Ptr<ISwapChain> plus;
    ASSERT_TRUE(m_infrastructure->CreateGdiPlusSwapChain(window, SwapChainDescription(320, 200), plus.GetAddressOf()));
    ASSERT_TRUE(plus->GetRenderTarget(target.GetAddressOf()));
    // The GDI+ chain follows the description instead: 320 x 200 in a 640 x 480 window.
    EXPECT_EQ(target->GetWidth(), 320u);
    EXPECT_EQ(target->GetHeight(), 200u);
    // False is this chain's regular answer, so a caller must not take it for a failed present.
    EXPECT_FALSE(plus->Present());
    target = nullptr;
    plus = nullptr;
    DestroyWindow(window);
}

TEST_F(DeviceContexts, ResizingWithoutATargetOnlyStoresTheSize) {
    // Built directly, without a swap chain around it, to reach the case where no target has been
    // set.
    Details::impl::RenderSurface surface(SwapChainDescription(10, 20), nullptr);
    surface.Resize(300, 400);
    EXPECT_EQ(surface.GetDescription()->Width, 300u);
    EXPECT_EQ(surface.GetDescription()->Height, 400u);
    IRenderTarget* none = nullptr;
    // Answers false and leaves the caller's pointer null, so the result must be checked before the
    // target is used.
    EXPECT_FALSE(surface.GetRenderTarget(&none));
    EXPECT_EQ(none, nullptr);
}

} // namespace
