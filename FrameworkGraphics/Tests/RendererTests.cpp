/*
 * Checks the renderer base class through a minimal derived class: which engine type it finds for a
 * device and context, which targets and depth mirror textures it makes, and what it gives up on
 * release. The fixture sets up a new device and context for each test and routes the log into a
 * file-wide list that the tests search. The last two tests draw a scene of known depths, bring its
 * depth into the staging texture by a compute shader or by a plain copy, and compare the texels
 * with a function that computes the expected depth.
 */
#include "D3D11/RenderTargetImpl.h"
#include "D3D11/Resources.h"
#include "D3D11/Shaders.h"
#include "Dxgi/GraphicsInfrastructureImpl.h"
#include "OpenGL/OpenGLImpl.h"

#include <Graphics/RendererImpl.h>
#include <Graphics/States.h>

#include <Core/LogRecord.h>
#include <Core/TypeName.h>
#include <Platform/Logger.h>
#include <ZrTesting/Exceptions.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Graphics;

// A scene that only records which of its operations the base called.
class TestRenderer final : public impl::RendererImpl {
public:
    // The sample count is stored after the base constructor has run, so that constructor cannot
    // depend on it; it takes effect when CreateTargets is called.
    TestRenderer(Core::Ptr<IGraphicsInfrastructure> infrastructure, Core::Ptr<IGraphicsDevice> device,
                 Core::Ptr<IDeviceContext> context, std::uint32_t sampleCount = 1)
        : RendererImpl(std::move(infrastructure), std::move(device), std::move(context)) {
        m_sampleCount = sampleCount;
    }

    void InitializeGraphics() override { Calls.push_back("InitializeGraphics"); }
    void Reserved7(Core::IObject*) override {}
    void Reserved8() override {}
    void Resize(std::int32_t, std::int32_t) override {}
    // Returning false here and in OnCreateTargets does not stop the base from releasing or making
    // its own targets, as the tests below confirm.
    bool OnReleaseTargets() override {
        Calls.push_back("OnReleaseTargets");
        return false;
    }
    bool OnCreateTargets() override {
        Calls.push_back("OnCreateTargets");
        return false;
    }
    void Update(double) override {}
    std::int32_t Render() override { return 0; }
    void Reserved14(Core::IObject*) override {}
    bool OnMouseDown(std::uint32_t, std::uint32_t, std::int32_t, std::int32_t) override { return false; }
    bool OnMouseUp(std::uint32_t, std::uint32_t, std::int32_t, std::int32_t) override { return false; }
    bool OnMouseMove(std::uint32_t, std::uint32_t, std::int32_t, std::int32_t) override { return false; }
    bool OnFocusLost() override { return false; }
    bool Reserved19(std::uint32_t, std::uint32_t, std::int32_t) override { return false; }
    bool OnKeyDown(std::uint32_t, std::uint32_t) override { return false; }
    bool OnKeyUp(std::uint32_t, std::uint32_t) override { return false; }

    using RendererImpl::m_depthResolveTexture;
    using RendererImpl::m_depthResolveView;
    using RendererImpl::m_depthStagingTexture;
    using RendererImpl::m_depthStencilBuffer;
    using RendererImpl::m_externalRenderTarget;
    using RendererImpl::m_textureResolver;
    // Tests compare the whole list, so an extra, missing or reordered hook call fails as well.
    std::vector<std::string> Calls;
};

struct Line {
    std::int32_t Level;
    std::string Message;
};
// Kept at file scope because Capture receives no object through which it could reach the fixture.
std::vector<Line> g_lines;
// Storing the message as std::string copies the text, so the entry does not depend on the logger's
// buffer after the call returns.
void Capture(std::int32_t level, const char*, const char*, std::int32_t, const char* message) {
    g_lines.push_back({level, message});
}

// Needs the exact level and the full text, and is satisfied by one match however old. Clear
// g_lines before a step whose messages must be told apart from earlier ones.
bool Logged(std::int32_t level, const std::string& message) {
    for (const Line& line : g_lines)
        if (line.Level == level && line.Message == message)
            return true;
    return false;
}

class Renderers : public ::testing::Test {
protected:
    // The variable asks Mesa for its software renderer, so results do not hinge on the machine's
    // graphics hardware. It is set before the suite's first SetUp creates a device; the last
    // argument overwrites a value already present.
    static void SetUpTestSuite() { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1); }
    void SetUp() override {
        g_lines.clear();
        // The hook goes in before the device is made, so messages from that step are captured too.
        // The old hook is saved ahead of the assertions because TearDown runs even when one of
        // them fails.
        m_previous = Platform::Logger::SetLogHook(&Capture);
        ASSERT_TRUE(impl::CreateGraphicsInfrastructure(m_infrastructure.GetAddressOf()));
        ASSERT_TRUE(m_infrastructure->CreateGraphicsDevice(AdapterType::Any, 0, false, m_device.GetAddressOf()));
        ASSERT_TRUE(m_device->GetImmediateDeviceContext(m_context.GetAddressOf()));
    }
    // The fixture's device and context are destroyed after this, so whatever they log on the way
    // out goes to the previous hook.
    void TearDown() override { Platform::Logger::SetLogHook(m_previous); }

    // Passes the fixture's pointers on as copies, so a test can make several renderers over one
    // device and context.
    Core::Ptr<TestRenderer> Make(std::uint32_t sampleCount = 1) {
        return Core::MakeObject<TestRenderer>(m_infrastructure, m_device, m_context, sampleCount);
    }
    // One object for the OpenGL device and its context; it needs no window until it is initialised.
    static Core::Ptr<OpenGL::impl::OpenGLImpl> OpenGlPair() {
        return Core::MakeObject<OpenGL::impl::OpenGLImpl>(nullptr, SwapChainDescription(), false);
    }

    Core::Ptr<IGraphicsInfrastructure> m_infrastructure;
    Core::Ptr<IGraphicsDevice> m_device;
    Core::Ptr<IDeviceContext> m_context;

private:
    Platform::Logger::LogHook m_previous = nullptr;
};

TEST_F(Renderers, MirrorFollowsTheSampleCount) {
    // With one sample the staging texture takes format 46, whose texels the last test reads as
    // 24-bit depth with the stencil above. With four it takes 41, the same format as the resolve
    // texture, because the resolved result is copied from one into the other.
    const struct {
        std::uint32_t Samples;
        PixelFormat Staging;
    } cases[] = {{1, 46}, {4, 41}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Samples);
        // Without this the messages logged by the first case would satisfy the log checks of the
        // second.
        g_lines.clear();
        auto renderer = Make(c.Samples);
        EXPECT_EQ(renderer->GetEngineType(), 2u);
        ASSERT_TRUE(renderer->m_textureResolver);
        EXPECT_NE(dynamic_cast<D3D11::impl::ComputeShaderImpl*>(renderer->m_textureResolver.GetRaw())->GetNative(),
                  nullptr);
        // The shader already exists after construction, but the mirror has to wait for
        // CreateTargets, which brings the size.
        EXPECT_FALSE(renderer->m_depthStagingTexture);
        renderer->CreateTargets(24, 12);
        ASSERT_TRUE(renderer->m_depthStagingTexture);
        const Texture2DDescription* staging = renderer->m_depthStagingTexture->GetDescription();
        EXPECT_EQ(staging->Format, c.Staging);
        EXPECT_EQ(staging->Usage, Usage::Staging);
        EXPECT_EQ(staging->CpuAccess, CpuAccessRead);
        EXPECT_EQ(staging->Width, 24u);
        EXPECT_EQ(staging->Height, 12u);
        // The resolve texture and its view are expected for a single sample too, although the
        // read-back for that case at the end of the file does not use them.
        ASSERT_TRUE(renderer->m_depthResolveTexture);
        EXPECT_EQ(renderer->m_depthResolveTexture->GetDescription()->Format, 41u);
        EXPECT_EQ(renderer->m_depthResolveTexture->GetDescription()->Usage, Usage::Default);
        ASSERT_TRUE(renderer->m_depthResolveView);
        EXPECT_NE(
            dynamic_cast<D3D11::impl::UnorderedAccessViewImpl*>(renderer->m_depthResolveView.GetRaw())->GetNative(),
            nullptr);
        EXPECT_EQ(renderer->GetRenderTarget()->IsMultisampled(), c.Samples > 1);
        EXPECT_TRUE(renderer->GetRenderTargetView());
        EXPECT_TRUE(renderer->GetDepthStencilView());
        // One hook call and nothing else: neither construction nor CreateTargets may call
        // InitializeGraphics.
        EXPECT_EQ(renderer->Calls, std::vector<std::string>{"OnCreateTargets"});
        for (const char* message : {"Creating TextureResolver shader", "TextureResolver shader created",
                                    "Creating DepthStencil mirror targets", "DepthStencil mirror targets created"})
            EXPECT_TRUE(Logged(Platform::Logger::LevelDebug, message)) << message;
    }
}

TEST_F(Renderers, OpenGlPairsHaveNoShaderAndNoMirror) {
    auto pair = OpenGlPair();
    // Both arguments refer to the same object, seen once as a device and once as a context.
    auto renderer = Core::MakeObject<TestRenderer>(m_infrastructure, Core::Ptr<IGraphicsDevice>(pair),
                                                   Core::Ptr<IDeviceContext>(pair));
    EXPECT_EQ(renderer->GetEngineType(), 1u);
    EXPECT_FALSE(renderer->m_textureResolver);
    renderer->CreateTargets(16, 8);
    // Called directly as well, to show that the mirror is refused by the method itself and not
    // merely skipped by CreateTargets.
    renderer->CreateDepthStencilMirror();
    EXPECT_FALSE(renderer->m_depthStagingTexture);
    EXPECT_FALSE(renderer->m_depthResolveTexture);
    EXPECT_FALSE(renderer->m_depthResolveView);
    // The OpenGL device makes no render targets; the window's framebuffer stands behind the views.
    EXPECT_FALSE(renderer->GetRenderTarget());
    EXPECT_TRUE(renderer->GetDepthStencilView());
    // The missing message shows that no shader creation was begun, which an empty pointer alone
    // would not prove.
    EXPECT_FALSE(Logged(Platform::Logger::LevelDebug, "Creating TextureResolver shader"));
}

TEST_F(Renderers, PairsOfDifferentBackEndsAreRefused) {
    auto pair = OpenGlPair();
    // Both mixed orders are tried, so a check that looked at the device alone or the context alone
    // would let one of them through.
    const struct {
        Core::Ptr<IGraphicsDevice> Device;
        Core::Ptr<IDeviceContext> Context;
    } cases[] = {{m_device, Core::Ptr<IDeviceContext>(pair)}, {Core::Ptr<IGraphicsDevice>(pair), m_context}};
    // Read after the table has taken its own references, so the count can differ at the end only
    // if a failed construction kept one or gave back too many.
    const std::int32_t held = pair->GetReferenceCount();
    for (const auto& c : cases) {
        g_lines.clear();
        ZR_EXPECT_THROW_MESSAGE(Core::MakeObject<TestRenderer>(m_infrastructure, c.Device, c.Context),
                                "Invalid engine type. Parameters are invalid!");
        EXPECT_TRUE(Logged(Platform::Logger::LevelFatal, "Invalid engine type. Parameters are invalid!"));
    }
    // The half-built renderers gave back what they took.
    EXPECT_EQ(pair->GetReferenceCount(), held);
    // A null device is reported by the name of the interface, not as an invalid pair, so the null
    // check has to come before the comparison of back ends.
    ZR_EXPECT_THROW_MESSAGE(Core::MakeObject<TestRenderer>(m_infrastructure, nullptr, m_context),
                            "Null pointer exception! Interface is not accessible: struct Graphics::IGraphicsDevice");
}

// The device is marked as removed before the renderer is built, and the constructor must then
// throw. The absent shader message shows that this check precedes shader creation. SetUp makes
// another device for the next test, so the removal does not carry over.
TEST_F(Renderers, SuspendedDevicesAreRefused) {
    ASSERT_TRUE(ZRDirect3D_RemoveDevice(D3D11::impl::NativeDeviceOf(m_device.GetRaw()), DXGI_ERROR_DEVICE_REMOVED));
    ZR_EXPECT_THROW_MESSAGE(Make(), "Graphics device is suspended!");
    EXPECT_TRUE(Logged(Platform::Logger::LevelFatal, "Graphics device is suspended!"));
    EXPECT_FALSE(Logged(Platform::Logger::LevelDebug, "Creating TextureResolver shader"));
}

TEST_F(Renderers, ReleasedTargetsAreUnboundAndTheMirrorStays) {
    auto renderer = Make();
    renderer->CreateTargets(16, 16);
    // Binds the targets first, so that ReleaseTargets has something to unbind; otherwise the null
    // checks below would pass without proving anything.
    m_context->SetRenderTargets({renderer->GetRenderTargetView().GetRaw()}, renderer->GetDepthStencilView().GetRaw());
    renderer->ReleaseTargets();
    EXPECT_FALSE(renderer->GetRenderTarget());
    EXPECT_FALSE(renderer->GetRenderTargetView());
    EXPECT_FALSE(renderer->GetDepthStencilView());
    EXPECT_FALSE(renderer->m_depthStencilBuffer);
    // The context must not go on pointing at views the renderer has given up, so every slot it
    // reports has to be null.
    const RenderTargetBinding bound = m_context->GetRenderTargets();
    for (IRenderTargetView* view : bound.RenderTargets)
        EXPECT_EQ(view, nullptr);
    EXPECT_EQ(bound.DepthStencil, nullptr);
    // Release leaves the mirror in place; it is the next CreateTargets that replaces it, as the
    // following test shows.
    EXPECT_TRUE(renderer->m_depthStagingTexture);
    EXPECT_EQ(renderer->Calls, (std::vector<std::string>{"OnCreateTargets", "OnReleaseTargets"}));

    // An external target is taken as it is.
    Core::Ptr<IRenderTarget> external;
    ASSERT_TRUE(
        m_device->CreateRenderTargetEx(external.GetAddressOf(), 16, 16, FormatB8G8R8A8, 1, SampleQuality::None));
    renderer->m_externalRenderTarget = external;
    renderer->CreateTargets(16, 16);
    // Compares addresses: the renderer must use the very object it was given, not a new target of
    // the same size and format.
    EXPECT_EQ(renderer->GetRenderTarget().GetRaw(), external.GetRaw());
}

TEST_F(Renderers, TheSameSizeRecreatesEveryTargetAndTheMirror) {
    auto renderer = Make(4);
    renderer->CreateTargets(20, 10);
    // The first objects are held, so that the second ones cannot take their addresses.
    const std::vector<Core::Ptr<Core::IObject>> first = {Core::Ptr<Core::IObject>(renderer->GetRenderTarget()),
                                                         Core::Ptr<Core::IObject>(renderer->GetRenderTargetView()),
                                                         Core::Ptr<Core::IObject>(renderer->GetDepthStencilView()),
                                                         Core::Ptr<Core::IObject>(renderer->m_depthStencilBuffer),
                                                         Core::Ptr<Core::IObject>(renderer->m_depthStagingTexture),
                                                         Core::Ptr<Core::IObject>(renderer->m_depthResolveTexture),
                                                         Core::Ptr<Core::IObject>(renderer->m_depthResolveView)};
    // Asks for the same size again, so a shortcut that kept the existing objects when nothing had
    // changed would fail here.
    renderer->CreateTargets(20, 10);
    // Raw pointers are enough for this list, since the renderer itself keeps the second set alive
    // during the comparison. The order must match that of the first list, because the two are
    // compared by index.
    const std::vector<Core::IObject*> second = {
        renderer->GetRenderTarget().GetRaw(),     renderer->GetRenderTargetView().GetRaw(),
        renderer->GetDepthStencilView().GetRaw(), renderer->m_depthStencilBuffer.GetRaw(),
        renderer->m_depthStagingTexture.GetRaw(), renderer->m_depthResolveTexture.GetRaw(),
        renderer->m_depthResolveView.GetRaw()};
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_NE(second[i], nullptr) << i;
        EXPECT_NE(first[i].GetRaw(), second[i]) << i;
    }
}

TEST_F(Renderers, UnorderedAccessViewsTakeTheTexturesSlices) {
    ID3D11Device* native = D3D11::impl::NativeDeviceOf(m_device.GetRaw());
    // An 8 by 8 texture with one mip level and three slices; the loop overwrites the slice count
    // and the bind flags for each case.
    D3D11_TEXTURE2D_DESC desc{
        8, 8, 1, 3, DXGI_FORMAT_R32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0, 0};
    // The view's dimension has to follow the slice count: three slices give an array view and one
    // gives a plain 2D view.
    const struct {
        std::uint32_t Slices;
        std::uint32_t Bind;
        bool Made;
        D3D11_UAV_DIMENSION Dimension;
    } cases[] = {{3, D3D11_BIND_UNORDERED_ACCESS, true, D3D11_UAV_DIMENSION_TEXTURE2DARRAY},
                 {1, D3D11_BIND_UNORDERED_ACCESS, true, D3D11_UAV_DIMENSION_TEXTURE2D},
                 // Refused by the device: the view stays empty without an error.
                 {1, D3D11_BIND_SHADER_RESOURCE, false, D3D11_UAV_DIMENSION_UNKNOWN}};
    for (const auto& c : cases) {
        desc.ArraySize = c.Slices;
        desc.BindFlags = c.Bind;
        auto texture = Core::MakeObject<D3D11::impl::Texture2DImpl>(native, desc);
        // Format 41 is DXGI_FORMAT_R32_FLOAT, the format the texture was made with and the one the
        // finished view must report.
        auto view = Core::MakeObject<D3D11::impl::UnorderedAccessViewImpl>(m_device, texture.GetRaw(), 41);
        ASSERT_EQ(view->GetNative() != nullptr, c.Made) << c.Slices;
        // A refused view has no native object to ask for its description.
        if (!c.Made)
            continue;
        D3D11_UNORDERED_ACCESS_VIEW_DESC made{};
        view->GetNative()->GetDesc(&made);
        EXPECT_EQ(made.ViewDimension, c.Dimension);
        EXPECT_EQ(made.Format, DXGI_FORMAT_R32_FLOAT);
        // The description keeps its per-dimension fields in a union, so the array member has
        // meaning only for an array view.
        if (c.Slices > 1) {
            EXPECT_EQ(made.Texture2DArray.ArraySize, c.Slices);
        }
    }
    // A missing texture throws, unlike a refusal by the device, which leaves an empty view.
    ZR_EXPECT_THROW_MESSAGE(D3D11::impl::UnorderedAccessViewImpl(m_device, nullptr, 41),
                            "Null pointer exception! Interface is not accessible: struct Graphics::ITexture2D");
}

// Two rectangles at known depths: the left half at 0.25, the bottom right quarter at 0.75;
// the top right quarter keeps the cleared depth 1.
const char* const SceneVertexShader = "float4 main(uint id : SV_VertexID) : SV_POSITION {\n"
                                      "    uint quad = id / 6;\n"
                                      "    uint corner = id % 6;\n"
                                      "    float2 c = float2(corner == 1 || corner == 3 || corner == 4 ? 1 : 0,\n"
                                      "                      corner == 2 || corner == 4 || corner == 5 ? 1 : 0);\n"
                                      "    float2 lo = quad == 0 ? float2(-1, -1) : float2(0, -1);\n"
                                      "    float2 hi = quad == 0 ? float2(0, 1) : float2(1, 0);\n"
                                      "    return float4(lerp(lo, hi, c), quad == 0 ? 0.25 : 0.75, 1);\n"
                                      "}\n";
// The colour is arbitrary, since the tests read back depth and nothing else.
const char* const ScenePixelShader = "float4 main() : SV_TARGET { return float4(1, 0, 0, 1); }\n";

// Draws the scene into the renderer's targets, as a derived class's Render does.
void DrawScene(IGraphicsDevice* device, IDeviceContext* context, TestRenderer& renderer, std::uint32_t width,
               std::uint32_t height) {
    // A failed assertion leaves this helper but not the test that called it, so the caller goes on
    // to its read-back and may report further mismatches there.
    Core::Ptr<IShader> vertex;
    Core::Ptr<IShader> pixel;
    ASSERT_TRUE(device->CreateVertexShaderFromSource(SceneVertexShader, vertex.GetAddressOf()));
    ASSERT_TRUE(device->CreatePixelShaderFromSource(ScenePixelShader, pixel.GetAddressOf()));
    RasterizerDescription rasterizer;
    // With culling off, the rectangles appear whichever winding counts as the front.
    rasterizer.CullMode = CullMode::None;
    DepthStencilDescription depth;
    // Both rectangles, at 0.25 and 0.75, are nearer than the cleared 1.0 and pass. They do not
    // overlap, so their order does not matter.
    depth.DepthFunc = ComparisonFunc::Less;
    const Core::Ptr<IRasterizerState> rasterizerState = CreateRasterizerState(rasterizer);
    const Core::Ptr<IDepthStencilState> depthState = CreateDepthStencilState(depth);
    context->SetRenderTargets({renderer.GetRenderTargetView().GetRaw()}, renderer.GetDepthStencilView().GetRaw());
    context->ClearRenderTargetView(renderer.GetRenderTargetView().GetRaw(), 0, 0, 0, 1);
    // Depth 1 is what SceneDepth expects where nothing is drawn, and stencil 0 is what the
    // single-sample test looks for in the top byte.
    context->ClearDepthStencilView(renderer.GetDepthStencilView().GetRaw(), ClearFlags::Depth | ClearFlags::Stencil,
                                   1.0f, 0);
    context->SetViewport(0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1);
    context->SetRasterizerState(rasterizerState.GetRaw());
    context->SetDepthStencilState(depthState.GetRaw(), 0);
    context->SetVertexShader(vertex.GetRaw());
    context->SetPixelShader(pixel.GetRaw());
    context->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
    // No vertex buffer is needed, as the shader builds positions from the vertex number: 0 to 5
    // form the left rectangle and 6 to 11 the right one. Vertex 8 has quad 1 and corner 2, so c is
    // (0, 1) and the position is (0, 0) at depth 0.75.
    context->Draw(12, 0);
    // Direct3D 11 will not keep a texture bound for shader reading while it is bound as a writable
    // depth target, so the targets are taken off before the caller's read-back.
    context->SetRenderTargets({}, nullptr);
}

// The depth the scene leaves at a pixel.
double SceneDepth(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    // Pixel rows count downwards while clip space y points up, so the lower rectangle covers the
    // rows from height / 2 on. At 40 by 20, pixel (10, 5) gives 0.25, (30, 15) gives 0.75 and (30,
    // 5) gives 1.0. Even sizes put the edges between pixels, so all samples of one pixel share a
    // depth.
    if (x < width / 2)
        return 0.25;
    return y >= height / 2 ? 0.75 : 1.0;
}

// The staging texture mapped for reading, row by row.
template <class Texel, class Check>
void ForEachStagedTexel(ID3D11DeviceContext* native, ITexture2D* staging, Check check) {
    // The texture must be a staging texture with CPU read access, or Map fails and the assertion
    // ends the helper before anything is read. Texel must have the size of one stored texel.
    ID3D11Texture2D* texture = dynamic_cast<D3D11::impl::Texture2DImpl*>(staging)->GetNative();
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // A read map without flags waits until the copies issued earlier have finished, so no separate
    // flush or query is needed.
    ASSERT_EQ(native->Map(texture, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    for (std::uint32_t y = 0; y < staging->GetHeight(); ++y)
        for (std::uint32_t x = 0; x < staging->GetWidth(); ++x) {
            Texel texel;
            // Rows are stepped by RowPitch, which may exceed width times texel size because of
            // padding. For a four-byte texel, (3, 2) lies at 2 * RowPitch + 12. Copying the bytes
            // avoids reading them through a pointer of another type.
            std::memcpy(&texel,
                        static_cast<const std::uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * sizeof(Texel),
                        sizeof(Texel));
            check(x, y, texel);
        }
    native->Unmap(texture, 0);
}

TEST_F(Renderers, DepthOfAMultisampledSceneIsResolvedAndReadBack) {
    constexpr std::uint32_t width = 40;
    constexpr std::uint32_t height = 20;
    auto renderer = Make(4);
    renderer->CreateTargets(width, height);
    DrawScene(m_device.GetRaw(), m_context.GetRaw(), *renderer, width, height);

    // The derived class's read-back: the shader over the depth buffer, then the copy.
    ID3D11Device* device = D3D11::impl::NativeDeviceOf(m_device.GetRaw());
    ID3D11DeviceContext* native = D3D11::impl::NativeContextOf(m_context.GetRaw());
    ID3D11Texture2D* depth =
        dynamic_cast<D3D11::impl::DepthStencilBufferImpl*>(renderer->m_depthStencilBuffer.GetRaw())->GetTexture();
    // Reads the depth part of the 24-bit depth and 8-bit stencil texels as a normalised value. The
    // dimension has to be the multisampled one, because the renderer was made with four samples.
    const D3D11_SHADER_RESOURCE_VIEW_DESC read{
        DXGI_FORMAT_R24_UNORM_X8_TYPELESS, D3D11_SRV_DIMENSION_TEXTURE2DMS, 0, 1, 0, 1};
    ID3D11ShaderResourceView* depthView = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(depth, &read, &depthView), S_OK);
    ID3D11UnorderedAccessView* output =
        dynamic_cast<D3D11::impl::UnorderedAccessViewImpl*>(renderer->m_depthResolveView.GetRaw())->GetNative();
    // The shader takes the depth buffer from resource slot 0 and writes to unordered access slot
    // 0, so both must be bound before Dispatch.
    native->CSSetShader(
        dynamic_cast<D3D11::impl::ComputeShaderImpl*>(renderer->m_textureResolver.GetRaw())->GetNative(), nullptr, 0);
    native->CSSetShaderResources(0, 1, &depthView);
    native->CSSetUnorderedAccessViews(0, 1, &output, nullptr);
    // Rounds up to whole groups of 16 by 16 pixels: 40 by 20 needs 3 by 2 groups. Plain division
    // would give 2 by 1 and leave the right and bottom edges unwritten.
    native->Dispatch((width + 15) / 16, (height + 15) / 16, 1);
    // Takes the resolve texture off the output slot before it becomes the source of the copy.
    ID3D11UnorderedAccessView* none = nullptr;
    native->CSSetUnorderedAccessViews(0, 1, &none, nullptr);
    // Gives back the reference that CreateShaderResourceView handed out; this is a raw pointer
    // with no smart pointer to do it.
    depthView->Release();
    // The destination comes first. CopyResource needs equal sizes and compatible formats, which is
    // why the staging texture of a multisampled renderer has the resolve texture's format.
    native->CopyResource(
        dynamic_cast<D3D11::impl::Texture2DImpl*>(renderer->m_depthStagingTexture.GetRaw())->GetNative(),
        dynamic_cast<D3D11::impl::Texture2DImpl*>(renderer->m_depthResolveTexture.GetRaw())->GetNative());

    ForEachStagedTexel<float>(native, renderer->m_depthStagingTexture.GetRaw(),
                              [](std::uint32_t x, std::uint32_t y, float value) {
                                  // One step of 24-bit depth is about 6e-8, so the tolerance
                                  // absorbs the rounding of 0.25 and 0.75 yet still tells the
                                  // three depths apart.
                                  EXPECT_NEAR(value, SceneDepth(x, y, width, height), 1e-6) << x << ", " << y;
                              });
}

TEST_F(Renderers, DepthOfASingleSampleSceneIsCopiedAsItIs) {
    constexpr std::uint32_t width = 32;
    constexpr std::uint32_t height = 16;
    auto renderer = Make(1);
    renderer->CreateTargets(width, height);
    DrawScene(m_device.GetRaw(), m_context.GetRaw(), *renderer, width, height);
    // The derived class copies the depth buffer's texels natively.
    ID3D11DeviceContext* native = D3D11::impl::NativeContextOf(m_context.GetRaw());
    // With a single sample no shader is needed: the texels move over bit for bit, which is why
    // they are read as integers below and not as floats.
    native->CopyResource(
        dynamic_cast<D3D11::impl::Texture2DImpl*>(renderer->m_depthStagingTexture.GetRaw())->GetNative(),
        dynamic_cast<D3D11::impl::DepthStencilBufferImpl*>(renderer->m_depthStencilBuffer.GetRaw())->GetTexture());
    ForEachStagedTexel<std::uint32_t>(native, renderer->m_depthStagingTexture.GetRaw(),
                                      [](std::uint32_t x, std::uint32_t y, std::uint32_t texel) {
                                          // 24-bit depth in the low bits, the cleared stencil 0 above.
                                          EXPECT_EQ(texel >> 24, 0u) << x << ", " << y;
                                          // Compares in whole depth steps and allows a difference
                                          // of one for rounding. A depth of 0.25 is 4194303.75
                                          // steps and is expected as 4194304, 0.75 as 12582911,
                                          // and the cleared 1.0 as 0xFFFFFF.
                                          EXPECT_NEAR(static_cast<double>(texel & 0xFFFFFF),
                                                      std::round(SceneDepth(x, y, width, height) * 0xFFFFFF), 1.0)
                                              << x << ", " << y;
                                      });
}

} // namespace
