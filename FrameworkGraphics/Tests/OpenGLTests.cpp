/*
 * Tests the OpenGL device in two stages. The first needs no context: format, filter and topology
 * tables, the debug callback, the state cache and a device that was never initialised. The second
 * runs on an X server with software OpenGL and makes real contexts, buffers, textures and draws,
 * whose pixels are read back and compared. Both stages record log lines through a locked global
 * list. A device made by the fixture has its context current on the calling thread, and a test
 * calls End before dropping it, since releasing it earlier logs an error.
 */
#include "OpenGL/OpenGLImpl.h"

#include <UI/ControlBase.h>

#include <Graphics/D3D11/Helpers.h>
#include <Graphics/GraphicsWrappers.h>
#include <Graphics/OpenGL/Helpers.h>
#include <Graphics/States.h>

#include <Core/LogRecord.h>
#include <Outside/User/User.h>
#include <Outside/Wgl/WglExt.h>

#include <gtest/gtest.h>

#include <ZrTesting/XServerTest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Graphics;
using namespace Graphics::OpenGL;
using namespace Graphics::OpenGL::impl;

// Keeps the level and the text; the hook's other arguments are not compared here.
struct Line {
    std::int32_t Level;
    std::string Message;
};
// Guards g_lines, so that a message logged on one thread can't disturb a test that reads the list
// on another. It is not recursive: code holding it must not log through Capture.
std::mutex g_linesLock;
std::vector<Line> g_lines;
void Capture(std::int32_t level, const char*, const char*, std::int32_t, const char* message) {
    std::lock_guard lock(g_linesLock);
    g_lines.push_back({level, message});
}
// Returns a copy, so callers can walk the lines without holding the lock.
std::vector<Line> Lines() {
    std::lock_guard lock(g_linesLock);
    return g_lines;
}
// Both the level and the whole text must match. Texts with variable parts are searched by prefix
// in the tests themselves.
bool Logged(std::int32_t level, const std::string& text) {
    for (const Line& line : Lines())
        if (line.Level == level && line.Message == text)
            return true;
    return false;
}
// Gives the position of the first line with this text, or the number of lines if there is none.
// Comparing the result with Lines().size() therefore tells whether a message was logged, and
// comparing two results tells their order.
std::size_t IndexOf(const std::string& text) {
    const std::vector<Line> lines = Lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].Message == text)
            return i;
    return lines.size();
}

template <class F>
std::string Thrown(F&& f) {
    // Returns the message of a std::runtime_error and an empty string if the call returns
    // normally. Other exception types go on to the test framework and fail the test.
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Base of both kinds of test here: used directly for the tables, and placed under the X server
// fixture for the tests with a context.
class Logging : public ::testing::Test {
protected:
    void SetUp() override {
        // The list is emptied and the hook installed under one lock, so a line captured from now
        // on belongs to this test.
        std::lock_guard lock(g_linesLock);
        g_lines.clear();
        m_previous = Platform::Logger::SetLogHook(&Capture);
    }
    void TearDown() override { Platform::Logger::SetLogHook(m_previous); }

private:
    Platform::Logger::LogHook m_previous = nullptr;
};

// --- tables, without a context ---------------------------------------------------------

using OpenGLTables = Logging;

TEST_F(OpenGLTables, PixelFormats) {
    using namespace Helpers;
    // One row checks a chain: the format gives the sized internal format, and that in turn gives
    // the base format and the component type. For 28 this is GL_RGBA8, then GL_RGBA and
    // GL_UNSIGNED_BYTE.
    struct Row {
        PixelFormat Format;
        GLenum Sized, Base, Type;
    };
    const Row rows[] = {{2, GL_RGBA32F, GL_RGBA, GL_FLOAT},
                        {6, GL_RGB32F, GL_RGB, GL_FLOAT},
                        {10, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},
                        {14, GL_RGBA16I, GL_RGBA, GL_SHORT},
                        {28, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
                        {31, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE},
                        {37, GL_RG16_SNORM, GL_RG, GL_SHORT},
                        {41, GL_R32F, GL_RED, GL_FLOAT},
                        {42, GL_R32UI, GL_RED, GL_UNSIGNED_INT},
                        {61, GL_R8, GL_RED, GL_UNSIGNED_BYTE},
                        {64, GL_R8I, GL_RED, GL_BYTE}};
    for (const Row& row : rows) {
        EXPECT_EQ(GetSizedInternalFormat(row.Format), row.Sized) << row.Format;
        EXPECT_EQ(GetBaseInternalFormat(row.Sized), row.Base) << row.Format;
        EXPECT_EQ(GetBaseInternalFormatType(row.Sized), row.Type) << row.Format;
    }
    // Successful lookups log nothing.
    EXPECT_TRUE(Lines().empty());

    // Two refusals with different texts: 87 and 1 are "Unsupported format", while 0 and 116 are
    // "Unsupported format specified!". Callers that match the text have to tell them apart.
    EXPECT_EQ(Thrown([] { GetSizedInternalFormat(87); }), "Unsupported format");
    EXPECT_EQ(Thrown([] { GetSizedInternalFormat(1); }), "Unsupported format");
    EXPECT_EQ(Thrown([] { GetSizedInternalFormat(0); }), "Unsupported format specified!");
    EXPECT_EQ(Thrown([] { GetSizedInternalFormat(116); }), "Unsupported format specified!");
    EXPECT_TRUE(Logged(Platform::Logger::LevelFatal, "Unsupported format"));
    // Formats that can be created as arrays but not filled.
    for (PixelFormat format : {13u, 20u}) {
        // The sized format is found, so storage could be made. Both lookups needed to describe the
        // pixels of an upload fail.
        const std::uint32_t sized = GetSizedInternalFormat(format);
        EXPECT_EQ(Thrown([&] { GetBaseInternalFormat(sized); }), "Cannot determine base format from enum!");
        EXPECT_EQ(Thrown([&] { GetBaseInternalFormatType(sized); }), "Cannot determine type from enum!");
    }
    // These two stop half way: the base format is known but the component type isn't.
    // TexturesAndSamplers uses format 24 to reach the same error through SetData.
    for (PixelFormat format : {24u, 25u}) {
        const std::uint32_t sized = GetSizedInternalFormat(format);
        EXPECT_EQ(GetBaseInternalFormat(sized), static_cast<std::uint32_t>(GL_RGBA));
        EXPECT_EQ(Thrown([&] { GetBaseInternalFormatType(sized); }), "Cannot determine type from enum!");
    }
}

TEST_F(OpenGLTables, UsageHintsFiltersAndAddressModes) {
    // Access is a bit set in which 1 is write and 2 is read. OpenGL names hints after the
    // direction of the data, so write gives DRAW, read gives READ and both give COPY.
    struct Hint {
        std::uint32_t Usage, Access;
        GLenum Expected;
    };
    // Missing or unknown values fall back to GL_STATIC_DRAW: {2, 0} loses its dynamic usage
    // because no access is given, and usage 4 is not in the table. The Buffers test meets the
    // first of these again in a real buffer.
    const Hint hints[] = {{0, 1, GL_STATIC_DRAW},  {1, 2, GL_STATIC_READ},  {0, 3, GL_STATIC_COPY},
                          {0, 0, GL_STATIC_DRAW},  {2, 1, GL_DYNAMIC_DRAW}, {2, 2, GL_DYNAMIC_READ},
                          {2, 3, GL_DYNAMIC_COPY}, {2, 0, GL_STATIC_DRAW},  {3, 1, GL_STREAM_DRAW},
                          {3, 2, GL_STREAM_READ},  {3, 3, GL_STREAM_COPY},  {4, 1, GL_STATIC_DRAW}};
    for (const Hint& hint : hints)
        EXPECT_EQ(GetUsageHint(static_cast<Usage>(hint.Usage), static_cast<CpuAccessFlags>(hint.Access)), hint.Expected)
            << hint.Usage << " " << hint.Access;

    // Mips is the level count given along with the filter. OpenGL has no separate mip filter, so
    // the count decides whether the minification filter mentions mipmaps at all.
    struct Filter {
        TextureFilter Value;
        std::uint32_t Mips;
        GLenum Min, Mag;
    };
    // For 0 to 7 the bits are independent: 4 makes minification linear, 2 magnification, 1 the mip
    // step. So 5 with four levels gives GL_LINEAR_MIPMAP_LINEAR and GL_NEAREST, while 5 with no
    // levels gives plain GL_LINEAR. Value 8 doesn't follow the bits: its minification is linear
    // although bit 4 is clear.
    const Filter filters[] = {{0, 1, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
                              {1, 1, GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
                              {2, 1, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR},
                              {5, 4, GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST},
                              {5, 0, GL_LINEAR, GL_NEAREST},
                              {7, 0, GL_LINEAR, GL_LINEAR},
                              {8, 2, GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST},
                              {20, 0, GL_LINEAR, GL_NEAREST}};
    for (const Filter& filter : filters) {
        const auto [min, mag] = GetFilters(filter.Value, filter.Mips);
        EXPECT_EQ(min, filter.Min) << filter.Value << " " << filter.Mips;
        EXPECT_EQ(mag, filter.Mag) << filter.Value << " " << filter.Mips;
    }
    EXPECT_EQ(GetAddressMode(TextureAddressMode::Wrap), static_cast<GLenum>(GL_REPEAT));
    EXPECT_EQ(GetAddressMode(TextureAddressMode::Mirror), static_cast<GLenum>(GL_MIRRORED_REPEAT));
    EXPECT_EQ(GetAddressMode(TextureAddressMode::Clamp), static_cast<GLenum>(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(GetAddressMode(TextureAddressMode::Border), static_cast<GLenum>(GL_CLAMP_TO_BORDER));
    EXPECT_EQ(GetAddressMode(TextureAddressMode::MirrorOnce), static_cast<GLenum>(GL_MIRROR_CLAMP_TO_EDGE));
    // An address mode outside the enumeration is treated as Clamp, not refused.
    EXPECT_EQ(GetAddressMode(static_cast<TextureAddressMode>(0)), static_cast<GLenum>(GL_CLAMP_TO_EDGE));
}

TEST_F(OpenGLTables, PrimitivesAndPixelFormatAttributes) {
    // Topologies use Direct3D's numbers. Of the patch lists, 35 (three control points) is
    // accepted; the next loop shows its neighbours 33, 34 and 36 refused along with 0 and 6.
    const std::pair<std::uint32_t, GLenum> modes[] = {{1, GL_POINTS},
                                                      {2, GL_LINES},
                                                      {3, GL_LINE_STRIP},
                                                      {4, GL_TRIANGLES},
                                                      {5, GL_TRIANGLE_STRIP},
                                                      {10, GL_LINES_ADJACENCY},
                                                      {11, GL_LINE_STRIP_ADJACENCY},
                                                      {12, GL_TRIANGLES_ADJACENCY},
                                                      {13, GL_TRIANGLE_STRIP_ADJACENCY},
                                                      {35, GL_PATCHES}};
    for (const auto& [topology, mode] : modes)
        EXPECT_EQ(OpenGLImpl::ToOpenGLPrimitive(static_cast<PrimitiveTopology>(topology)), mode) << topology;
    for (std::uint32_t topology : {0u, 33u, 34u, 36u, 6u})
        EXPECT_EQ(Thrown([&] { OpenGLImpl::ToOpenGLPrimitive(static_cast<PrimitiveTopology>(topology)); }),
                  "Primitive type not supported by OpenGL")
            << topology;

    // The attribute list is a flat run of key and value pairs. The bound i + 1 < size keeps the
    // walk off the single closing zero, and stepping by two avoids taking a value for a key.
    const auto samples = [](const std::vector<int>& list) {
        std::vector<std::pair<int, int>> found;
        for (std::size_t i = 0; i + 1 < list.size(); i += 2)
            if (list[i] == WGL_SAMPLE_BUFFERS_ARB || list[i] == WGL_SAMPLES_ARB)
                found.emplace_back(list[i], list[i + 1]);
        return found;
    };
    const std::vector<int> plain = OpenGLImpl::PixelFormatAttributes("WGL_ARB_pixel_format", true, 4);
    EXPECT_EQ(plain.back(), 0);
    // An odd length means whole pairs plus the closing zero. A pair cut short would make the
    // driver read a value as a key.
    EXPECT_EQ(plain.size() % 2, 1u);
    EXPECT_TRUE(samples(plain).empty());
    // Three outcomes: without WGL_ARB_multisample in the extension string the two keys are left
    // out, since a driver may reject keys it doesn't know; with it they say 1 and the sample count
    // when multisampling is on, and 0 and 0 when it is off, whatever count was asked for.
    const std::vector<std::pair<int, int>> on = {{WGL_SAMPLE_BUFFERS_ARB, 1}, {WGL_SAMPLES_ARB, 4}};
    const std::vector<std::pair<int, int>> off = {{WGL_SAMPLE_BUFFERS_ARB, 0}, {WGL_SAMPLES_ARB, 0}};
    EXPECT_EQ(samples(OpenGLImpl::PixelFormatAttributes("WGL_ARB_pixel_format WGL_ARB_multisample", true, 4)), on);
    EXPECT_EQ(samples(OpenGLImpl::PixelFormatAttributes("WGL_ARB_multisample", false, 4)), off);
}

TEST_F(OpenGLTables, DebugMessages) {
    // A low-severity message of type OTHER leaves no line at all. The callback is called directly
    // here, so no context is needed.
    OpenGLMessageCallback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, 1, GL_DEBUG_SEVERITY_LOW, 4, "none", nullptr);
    EXPECT_TRUE(Lines().empty());
    // Type ERROR decides the Error level. The source and severity are printed as raw hexadecimal:
    // GL_DEBUG_SOURCE_API is 0x8246 and GL_DEBUG_SEVERITY_HIGH is 0x9146.
    OpenGLMessageCallback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 1, GL_DEBUG_SEVERITY_HIGH, 3, "bad", nullptr);
    EXPECT_TRUE(Logged(Platform::Logger::LevelError,
                       "OpenGL Error: [\n\tSource = 0x8246,\n\tSeverity = 0x9146,\n\tMessage = bad\n]"));
    // A performance warning is logged too, but as Info and with a different heading.
    OpenGLMessageCallback(GL_DEBUG_SOURCE_SHADER_COMPILER, GL_DEBUG_TYPE_PERFORMANCE, 1, GL_DEBUG_SEVERITY_MEDIUM, 4,
                          "slow", nullptr);
    EXPECT_TRUE(Logged(Platform::Logger::LevelInfo,
                       "OpenGL Info: [\n\tSource = 0x8248,\n\tSeverity = 0x9147,\n\tMessage = slow\n]"));
}

// A device that was never initialised: its slots answer without OpenGL.
TEST_F(OpenGLTables, DeviceBeforeInitialisation) {
    GraphicsInfrastructure infrastructure;
    Core::Ptr<IGraphicsDevice> device;
    Core::Ptr<IDeviceContext> context;
    Core::Ptr<ISwapChain> swapChain;
    // No window is given, yet creation succeeds: the window is needed by Initialize, not before.
    const SwapChainDescription description(320, 200);
    ASSERT_TRUE(infrastructure->CreateOpenGLDevice(nullptr, description, 0, device.GetAddressOf(),
                                                   context.GetAddressOf(), swapChain.GetAddressOf()));
    // One object behind the three faces.
    EXPECT_EQ(dynamic_cast<OpenGLImpl*>(device.Get()), dynamic_cast<OpenGLImpl*>(context.Get()));
    // The three pointers have different interface types and may differ in address. Casting each to
    // the concrete class makes the comparison meaningful.
    EXPECT_EQ(dynamic_cast<OpenGLImpl*>(device.Get()), dynamic_cast<OpenGLImpl*>(swapChain.Get()));
    EXPECT_TRUE(Logged(Platform::Logger::LevelDebug, "CREATED"));
    EXPECT_EQ(swapChain->GetDescription()->Width, 320u);
    EXPECT_EQ(swapChain->GetDescription()->Format, 28u);

    // The options and Initialize belong to a further interface, reached from the swap chain by a
    // cast.
    auto* gl = dynamic_cast<IOpenGLSwapChain*>(swapChain.Get());
    ASSERT_NE(gl, nullptr);
    EXPECT_FALSE(gl->GetOption(OpenGLOption::Multisample));
    // Options are plain stored flags at this point. Set before Initialize, they can take part in
    // the choice of the pixel format.
    gl->SetOption(OpenGLOption::Multisample, true);
    EXPECT_TRUE(gl->GetOption(OpenGLOption::Multisample));
    EXPECT_EQ(Thrown([&] { gl->Initialize(); }), "OpenGL window is not created!");
    // Without a device context there is nothing to present: reported, not thrown.
    EXPECT_FALSE(swapChain->Present());
    EXPECT_TRUE(Logged(Platform::Logger::LevelError, "SwapBuffers failed! 6"));

    // Kind 0 is the answer while the device has no current context;
    // InitialisationMakesACoreContext sees it become 1 and fall back to 0 after End.
    EXPECT_EQ(device->GetDeviceKind(), 0u);
    EXPECT_FALSE(device->IsDeviceIntact());
    EXPECT_FALSE(device->IsDeviceRemoved());
    EXPECT_TRUE(device->IsFeatureSupported(DeviceFeature::Doubles));
    EXPECT_EQ(device->GetAdapter(), nullptr);
    EXPECT_EQ(device->GetFeatureLevel(), 0xB000u);
    EXPECT_EQ(device->GetSupportedMultisampleQuality(4, 28), 0u);
    // Render targets are refused with false, while depth buffers and their views are accepted even
    // without a context.
    Core::Ptr<IRenderTarget> target;
    EXPECT_FALSE(device->CreateRenderTarget(target.GetAddressOf(), 4, 4));
    EXPECT_FALSE(swapChain->GetRenderTarget(target.GetAddressOf()));
    Core::Ptr<IDepthStencilBuffer> depth;
    EXPECT_TRUE(device->CreateDepthStencilBuffer(depth.GetAddressOf(), 1, 2, 3, 4));
    Core::Ptr<IDepthStencilView> depthView;
    EXPECT_TRUE(device->CreateDepthStencilView(depth.Get(), depthView.GetAddressOf()));
    Core::Ptr<IDeviceContext> immediate;
    ASSERT_TRUE(device->GetImmediateDeviceContext(immediate.GetAddressOf()));
    // The immediate context is the device object itself, so state set through either one lands in
    // the same cache.
    EXPECT_EQ(immediate.Get(), context.Get());

    // Fatal tells the two ways of refusing apart: some calls log the text at Fatal before throwing
    // it, others only throw.
    struct Case {
        std::function<void()> Call;
        std::string Text;
        bool Fatal;
    };
    // Targets for the output addresses. They are declared outside the table because its lambdas
    // capture them by reference and run later.
    Core::Ptr<IDeviceContext> deferred;
    Core::Ptr<ITexture2D> texture;
    Core::Ptr<IShader> shader;
    Core::Ptr<IQuery> query;
    const std::vector<Case> cases = {
        {[&] { device->CreateDeferedDeviceContext(deferred.GetAddressOf()); }, "Method not supported!", true},
        {[&] { device->CreateTexture2D({}, texture.GetAddressOf()); }, "Not Implemented!", true},
        {[&] { device->CreateComputeShaderFromSource("", shader.GetAddressOf()); }, "Not Implemented!", true},
        {[&] { device->CreateVertexShader({}, shader.GetAddressOf()); }, "Not implemented!", false},
        {[&] { device->CreateShaderResourceView(nullptr, 28, nullptr); }, "Not implemented.", false},
        {[&] { device->OpenSharedResource(nullptr, nullptr); },
         "Failed to open shared resource. Reason: Not yet implemented!", true},
        {[&] { device->CreateQuery(query.GetAddressOf(), 0); }, "Not Implemented!", false},
        {[&] { context->SetPixelShader(nullptr); }, "Not Supported By OpenGL", true},
        {[&] { context->SetHullShaderSamplers(0, {}); }, "Not Supported By OpenGL", true},
        {[&] { context->GetQueryData(nullptr); }, "Not Implemented!", false},
        // A fresh cache has no topology, and no OpenGL call is made before the refusal.
        {[&] { context->Draw(3, 0); }, "Primitive type not supported by OpenGL", true},
    };
    for (const Case& c : cases) {
        {
            // The list is emptied before each case because texts repeat: "Not Implemented!" is
            // fatal for CreateTexture2D but not for CreateQuery, and a line left from the first
            // would spoil the second. The inner block ends the lock before the call, as Capture
            // takes the same mutex and would otherwise deadlock.
            std::lock_guard lock(g_linesLock);
            g_lines.clear();
        }
        EXPECT_EQ(Thrown(c.Call), c.Text);
        // Compared in both directions, so a refusal that should stay out of the log fails the case
        // as well.
        EXPECT_EQ(Logged(Platform::Logger::LevelFatal, c.Text), c.Fatal) << c.Text;
    }
}

TEST_F(OpenGLTables, StateCache) {
    // Built directly, without window or infrastructure. The setters below only touch the cache, so
    // no OpenGL function has to be available.
    OpenGLImpl device(nullptr, SwapChainDescription(), false);
    // A reference, not a snapshot: the checks below see each setter's effect through it.
    const StateCache& cache = device.GetStateCache();
    EXPECT_EQ(cache.Topology, PrimitiveTopology::Undefined);
    // A new cache counts everything as changed, so nothing is taken as already applied to a
    // context.
    EXPECT_TRUE(cache.BlendDirty && cache.DepthStencilDirty && cache.StencilReferenceDirty && cache.RasterizerDirty);

    BlendDescription blend;
    blend.BlendEnable = true;
    Core::Ptr<IBlendState> state = CreateBlendState(blend);
    device.SetBlendState(state.Get());
    // A flag tells whether the latest setter call changed the state; it isn't gathered up over
    // several calls. Setting the blend state once differs from the default and leaves the flag
    // true, and setting it again turns it false.
    EXPECT_TRUE(cache.BlendDirty);
    device.SetBlendState(state.Get());
    EXPECT_FALSE(cache.BlendDirty);
    // An equal description in another object is no change either; a null state is the default.
    device.SetBlendState(CreateBlendState(blend).Get());
    // States are compared by their descriptions, so building a new but equal object doesn't cause
    // a change.
    EXPECT_FALSE(cache.BlendDirty);
    device.SetBlendState(nullptr);
    EXPECT_TRUE(cache.BlendDirty);
    EXPECT_FALSE(cache.Blend->GetDescription()->BlendEnable);

    // The stencil reference travels with the state but has a flag of its own, so a new reference
    // value alone can be told from a new state.
    device.SetDepthStencilState(nullptr, 7);
    EXPECT_TRUE(cache.StencilReferenceDirty);
    EXPECT_EQ(cache.StencilReference, 7u);

    RasterizerDescription wire;
    wire.FillMode = FillMode::Wireframe;
    device.SetRasterizerState(CreateRasterizerState(wire).Get());
    Core::Ptr<IRasterizerState> read;
    device.GetRasterizerState(read.GetAddressOf());
    EXPECT_EQ(read->GetDescription()->FillMode, FillMode::Wireframe);

    device.SetPrimitiveTopology(PrimitiveTopology::TriangleList);
    device.ClearState();
    // ClearState leaves PointList, not the Undefined of a fresh cache, so a draw after it is not
    // refused for its topology.
    EXPECT_EQ(cache.Topology, PrimitiveTopology::PointList);
    EXPECT_EQ(cache.StencilReference, 0u);
    read.Reset();
    device.GetRasterizerState(read.GetAddressOf());
    EXPECT_EQ(read->GetDescription()->FillMode, FillMode::Solid);

    // Objects of another kind are refused with the cast message.
    Core::Ptr<IBuffer> constants;
    // A constant buffer can be created with raw bytes, but both forms of SetData refuse them. Its
    // values are set one at a time by uniform name, as DrawThroughDevice shows.
    ASSERT_TRUE(device.CreateConstantBuffer(Usage::Default, CpuAccessWrite, "x", 1, constants.GetAddressOf()));
    EXPECT_FALSE(constants->SetData(nullptr, "x", 1));
    EXPECT_FALSE(constants->SetData(nullptr, "x", 0, 1));
    // Compared by its beginning, since the name of the desired interface follows.
    const std::string cast = Thrown([&] { device.SetIndexBuffer(constants.Get()); });
    EXPECT_EQ(
        cast.rfind("Cannot cast to desired interface: Interface: struct Graphics::IBuffer Desired Interface: ", 0), 0u)
        << cast;
    EXPECT_NE(Thrown([&] {
                  device.SetVertexBuffers({{constants.Get(), 0, 0}});
              }).find("Cannot cast"),
              std::string::npos);
    // An empty list clears the bindings again, for constants as for vertices. The buffer refused
    // above must not have been stored.
    device.SetConstantsBuffers({constants.Get()});
    EXPECT_EQ(cache.ConstantBuffers.size(), 1u);
    device.SetVertexBuffers({});
    EXPECT_TRUE(cache.VertexBuffer.IsEmpty());
    device.SetConstantsBuffers({});
    EXPECT_TRUE(cache.ConstantBuffers.empty());
}

// --- under Xvfb with a real context --------------------------------------------------------

constexpr int Size = 64;

// Triangle corners in pixels of a 64 x 64 target (y down), off the pixel centres, with colours.
struct Corner {
    // X and Y are window pixels, which NdcX and NdcY turn into clip coordinates; R, G and B run
    // from 0 to 1.
    float X, Y, R, G, B;
};
// Keeping the corners off pixel centres avoids ties at the vertices, where a small rounding
// difference between the two drawing paths could change coverage.
constexpr Corner Corners[3] = {{8.3f, 55.7f, 1, 0, 0}, {31.1f, 6.4f, 0, 1, 0}, {57.6f, 50.2f, 0, 0, 1}};
// Maps 0 to -1, 32 to 0 and 64 to 1.
float NdcX(float x) { return x / (Size / 2.0f) - 1.0f; }
// The same with the sign turned, because clip space has y upwards: pixel row 0 becomes 1 and row
// 64 becomes -1.
float NdcY(float y) { return 1.0f - y / (Size / 2.0f); }

// The current window's pixels, top row first, as RGBA bytes.
std::vector<std::uint8_t> ReadPixels() {
    // glReadPixels delivers the bottom row first. The loop copies row 63 - y to row y, so row 0 of
    // the result comes from byte 63 * 64 * 4 = 16128.
    std::vector<std::uint8_t> bottomUp(Size * Size * 4);
    // Rows are to follow each other without padding, which the row arithmetic below relies on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, Size, Size, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<std::uint8_t> topDown(bottomUp.size());
    for (int y = 0; y < Size; ++y)
        std::copy_n(bottomUp.begin() + (Size - 1 - y) * Size * 4, Size * 4, topDown.begin() + y * Size * 4);
    return topDown;
}

// Gives each test a top window with a 64 x 64 child to draw in, and helpers for a device and a
// program on it.
class OpenGL : public ZrTesting::XServerTest<Logging> {
protected:
    static void SetUpTestSuite() { StartXServer({.softwareGl = true}); }
    void SetUp() override {
        // If the base set-up fails fatally, this returns before a window is made.
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        m_top = Core::MakeObject<UI::impl::BasicControlImpl>();
        m_top->Create(u"OpenGL test", 120, 100);
        m_child = Core::MakeObject<UI::impl::BasicControlImpl>();
        m_child->Create(m_top->GetHandle(), Size, Size);
        m_child->SetPosition(10, 12);
        m_top->Show(SW_SHOW);
    }
    // The child goes before its parent, and both before the base fixture is torn down.
    void TearDown() override {
        m_child.Reset();
        m_top.Reset();
        XServerTest::TearDown();
    }

    // A device on the child window, initialised and current on this thread.
    Core::Ptr<OpenGLImpl> Device(bool debug = false, bool multisample = false, std::uint32_t samples = 1) {
        // The three pointers end with this function. They name one object, so the single reference
        // in gl keeps the device alive.
        Core::Ptr<IGraphicsDevice> device;
        Core::Ptr<IDeviceContext> context;
        Core::Ptr<ISwapChain> swapChain;
        EXPECT_TRUE(m_infrastructure->CreateOpenGLDevice(
            m_child->GetHandle(), SwapChainDescription(10, 10, 28, samples), debug ? 1 : 0, device.GetAddressOf(),
            context.GetAddressOf(), swapChain.GetAddressOf()));
        auto gl = Core::Ptr<OpenGLImpl>(dynamic_cast<OpenGLImpl*>(device.Get()));
        // Must come before Initialize, which chooses the pixel format: a window's format can't be
        // changed afterwards.
        gl->SetOption(OpenGLOption::Multisample, multisample);
        // Leaves the context current on this thread, so callers may use OpenGL functions straight
        // away and should call End before releasing the device.
        EXPECT_TRUE(gl->Initialize());
        return gl;
    }

    Core::Ptr<ProgramImpl> Program(OpenGLImpl& device, const char* vertex, const char* fragment) {
        // The shader objects are released when this returns; the finished program is what the
        // caller keeps.
        Core::Ptr<IShader> vs, fs;
        EXPECT_TRUE(device.CreateVertexShaderFromSource(vertex, vs.GetAddressOf()));
        EXPECT_TRUE(device.CreatePixelShaderFromSource(fragment, fs.GetAddressOf()));
        // The device class has several interface bases, so the cast picks the one the program
        // expects.
        return Core::MakeObject<ProgramImpl>(static_cast<IGraphicsDevice*>(&device),
                                             std::vector<IShader*>{vs.Get(), fs.Get()});
    }

    GraphicsInfrastructure m_infrastructure;
    Core::Ptr<UI::impl::BasicControlImpl> m_top;
    Core::Ptr<UI::impl::BasicControlImpl> m_child;
};

// Locations 0 and 1 must agree with the attributes set in DrawThroughDevice. The uniform offset is
// added to each corner, so it has to be zero for the comparison with Direct3D.
constexpr const char* VertexSource =
    "#version 400 core\n"
    "layout(location = 0) in vec2 position;\n"
    "layout(location = 1) in vec3 color;\n"
    "uniform vec2 offset;\n"
    "out vec3 vColor;\n"
    "void main() { vColor = color; gl_Position = vec4(position + offset, 0.0, 1.0); }\n";
// scale must be 1 to leave the interpolated colour as it is.
constexpr const char* FragmentSource = "#version 400 core\n"
                                       "in vec3 vColor;\n"
                                       "uniform float scale;\n"
                                       "out vec4 fragColor;\n"
                                       "void main() { fragColor = vec4(vColor * scale, 1.0); }\n";

TEST_F(OpenGL, InitialisationMakesACoreContext) {
    Core::Ptr<OpenGLImpl> device = Device();
    EXPECT_TRUE(device->IsDeviceIntact());
    EXPECT_EQ(device->GetDeviceKind(), 1u);
    // Asks the context itself instead of trusting the device: the version must be at least 4 and
    // the core profile bit set.
    GLint major = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major, 4);
    EXPECT_NE(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);
    ASSERT_NE(device->GetAdapter(), nullptr);
    const std::wstring name = device->GetAdapter()->GetDescription();
    // llvmpipe is Mesa's software rasteriser. The adapter is still reported as Hardware, with
    // vendor id 0, because OpenGL names its renderer but gives no such details.
    EXPECT_NE(name.find(L"llvmpipe"), std::wstring::npos);
    EXPECT_EQ(device->GetAdapter()->GetAdapterType(), AdapterType::Hardware);
    EXPECT_EQ(device->GetAdapter()->GetVendorId(), 0u);
    // The surface takes the window's client size.
    EXPECT_EQ(device->GetDescription()->Width, static_cast<std::uint32_t>(Size));

    // The order matters: the functions for choosing a format by attributes and creating a core
    // context can be fetched only while some context is current, so a legacy one is made first and
    // destroyed again.
    const char* steps[] = {"Initializing OpenGL...",
                           "Preparing SwapChain surfaces...",
                           "Initializing Legacy OpenGL Context...",
                           "Choosing PixelFormat",
                           "Creating Legacy OpenGL Context",
                           "Obtaining OpenGL procedures based on current context...",
                           "Destroying Legacy OpenGL Context...",
                           "Initializing OpenGL Context...",
                           "Setting PixelFormat...",
                           "Creating OpenGL Context...",
                           "Obtaining additional procedures...",
                           "Determining OpenGL Device...",
                           "OpenGL Context Initialized"};
    // Positions may not decrease from step to step. The check against Lines().size() comes first,
    // because a missing message also yields a large index.
    std::size_t previous = 0;
    for (const char* step : steps) {
        const std::size_t at = IndexOf(step);
        EXPECT_LT(at, Lines().size()) << step;
        EXPECT_GE(at, previous) << step;
        previous = at;
    }
    // The device's name is narrowed character by character to build the expected line, which works
    // as long as the renderer's name is plain ASCII.
    EXPECT_NE(IndexOf("Using OpenGL Device: " + std::string(name.begin(), name.end())), Lines().size());

    // End lets the context go; Begin takes it again.
    device->End();
    // End takes the context off this thread, so an OpenGL call between End and Begin would have
    // nothing to act on. Present is called after Begin for that reason.
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(device->GetDeviceKind(), 0u);
    device->Begin();
    EXPECT_EQ(device->GetDeviceKind(), 1u);
    EXPECT_TRUE(device->Present());
    device->End();
}

// The WGL layer itself: one pixel format per window, contexts only on windows of their format.
TEST_F(OpenGL, WglPixelFormatsAndContexts) {
    HDC dc = GetDC(m_child->GetHandle());
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(WindowFromDC(dc), m_child->GetHandle());
    // Called with no descriptor, the function returns the highest format index. Indices run from
    // 1, so more than one is needed to test a change of format below.
    const int count = DescribePixelFormat(dc, 0, 0, nullptr);
    ASSERT_GT(count, 1);
    // Until a format is set, the index is 0, and neither a context nor a buffer swap is possible.
    EXPECT_EQ(GetPixelFormat(dc), 0);
    EXPECT_EQ(wglCreateContext(dc), nullptr);
    EXPECT_FALSE(SwapBuffers(dc));

    PIXELFORMATDESCRIPTOR wanted{};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    // Flags and bit depths are wishes for ChoosePixelFormat. The format it picked is described
    // afterwards to check that double buffering and at least 24 depth bits were really granted.
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.cColorBits = 24;
    wanted.cDepthBits = 24;
    const int format = ChoosePixelFormat(dc, &wanted);
    ASSERT_GT(format, 0);
    PIXELFORMATDESCRIPTOR described{};
    EXPECT_EQ(DescribePixelFormat(dc, format, sizeof described, &described), count);
    EXPECT_NE(described.dwFlags & PFD_DOUBLEBUFFER, 0u);
    EXPECT_GE(described.cDepthBits, 24);
    // One past the last index describes as 0 and can't be set, and the failure leaves the window
    // still without a format.
    EXPECT_EQ(DescribePixelFormat(dc, count + 1, sizeof described, &described), 0);
    EXPECT_FALSE(SetPixelFormat(dc, count + 1, &described));
    ASSERT_TRUE(SetPixelFormat(dc, format, &described));
    EXPECT_EQ(GetPixelFormat(dc), format);
    // The format stays: the same again is accepted, another one refused.
    EXPECT_TRUE(SetPixelFormat(dc, format, &described));
    // Takes index 1, or 2 if 1 is already in use: a valid format that surely differs.
    EXPECT_FALSE(SetPixelFormat(dc, format == 1 ? 2 : 1, &described));

    HGLRC context = wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_EQ(wglGetCurrentContext(), context);
    EXPECT_EQ(wglGetCurrentDC(), dc);
    // A version string proves that the context really serves calls, since glGetString needs a
    // current one.
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    EXPECT_TRUE(SwapBuffers(dc));
    // The lookup answers null for this name but finds ordinary OpenGL functions.
    EXPECT_EQ(wglGetProcAddress("wglAcquireDCFramebuffer"), nullptr);
    EXPECT_NE(wglGetProcAddress("glGenBuffers"), nullptr);

    // A window of another format does not take the context.
    auto other = Core::MakeObject<UI::impl::BasicControlImpl>();
    // A second child gets the other format, so the refusal of wglMakeCurrent comes from the
    // mismatch and not from a window without a format.
    other->Create(m_top->GetHandle(), 8, 8);
    HDC otherDC = GetDC(other->GetHandle());
    const int otherFormat = format == 1 ? 2 : 1;
    ASSERT_TRUE(SetPixelFormat(otherDC, otherFormat, &described));
    EXPECT_FALSE(wglMakeCurrent(otherDC, context));
    // The failed call leaves the earlier context in place.
    EXPECT_EQ(wglGetCurrentContext(), context);
    ReleaseDC(other->GetHandle(), otherDC);

    // Deleting the current context also takes it off the thread. A second delete of the same
    // handle fails.
    EXPECT_TRUE(wglDeleteContext(context));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_FALSE(wglDeleteContext(context));
    ReleaseDC(m_child->GetHandle(), dc);
    // Once released, the device context no longer leads to its window.
    EXPECT_EQ(WindowFromDC(dc), nullptr);
}

TEST_F(OpenGL, SurfaceFormatOtherThanRgba8IsRefused) {
    Core::Ptr<IGraphicsDevice> device;
    Core::Ptr<IDeviceContext> context;
    Core::Ptr<ISwapChain> swapChain;
    // Creation accepts format 87 without complaint; the refusal comes from Initialize.
    ASSERT_TRUE(m_infrastructure->CreateOpenGLDevice(m_child->GetHandle(), SwapChainDescription(10, 10, 87), 0,
                                                     device.GetAddressOf(), context.GetAddressOf(),
                                                     swapChain.GetAddressOf()));
    EXPECT_EQ(Thrown([&] { dynamic_cast<IOpenGLSwapChain*>(swapChain.Get())->Initialize(); }),
              "OpenGL supports only R8G8B8A8_UNORM as a surface format!");
    // The index equals the number of lines, so the message is absent: the format is checked before
    // a legacy context is made.
    EXPECT_EQ(IndexOf("Initializing Legacy OpenGL Context..."), Lines().size());
    EXPECT_FALSE(device->IsDeviceIntact());
}

TEST_F(OpenGL, MissingCreateContextAttribs) {
    // Makes the lookup of this function fail, as on a driver that doesn't offer it.
    ZRWgl_HideNames("wglCreateContextAttribsARB");
    Core::Ptr<IGraphicsDevice> device;
    Core::Ptr<IDeviceContext> context;
    Core::Ptr<ISwapChain> swapChain;
    ASSERT_TRUE(m_infrastructure->CreateOpenGLDevice(m_child->GetHandle(), SwapChainDescription(), 0,
                                                     device.GetAddressOf(), context.GetAddressOf(),
                                                     swapChain.GetAddressOf()));
    const std::string thrown = Thrown([&] { dynamic_cast<IOpenGLSwapChain*>(swapChain.Get())->Initialize(); });
    // Restored before the first check, so that the hidden name can't carry over into later tests
    // whatever the checks say.
    ZRWgl_HideNames(nullptr);
    EXPECT_EQ(thrown, "Opengl is not supported on your device: wglCreateContextAttribsARB() failed.");
    // The legacy context is cleaned up before the error is reported, and the thread is left
    // without a current context.
    EXPECT_LT(IndexOf("Destroying Legacy OpenGL Context..."), IndexOf(thrown));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

TEST_F(OpenGL, PixelFormatsPerAttributeSet) {
    Core::Ptr<OpenGLImpl> first = Device();
    // Remembered for the comparisons below; an index is enough, as the windows share one display.
    const int plain = GetPixelFormat(first->GetNativeDC());
    GLint samples = -1;
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, 0);
    // End before Reset, because a device released while in use logs an error.
    first->End();
    first.Reset();

    // Same options, same format; another sample count, a format of its own.
    m_child.Reset();
    // A new window is needed for each device: a window keeps its first pixel format, and a
    // leftover one would decide the result of the test.
    m_child = Core::MakeObject<UI::impl::BasicControlImpl>();
    m_child->Create(m_top->GetHandle(), Size, Size);
    Core::Ptr<OpenGLImpl> second = Device();
    EXPECT_EQ(GetPixelFormat(second->GetNativeDC()), plain);
    second->End();
    second.Reset();

    // The extension string is queried at run time because multisampled formats depend on the
    // server. Without them the remaining checks are skipped, while the ones above have already
    // counted.
    const PFNWGLGETEXTENSIONSSTRINGARBPROC extensions =
        reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(wglGetProcAddress("wglGetExtensionsStringARB"));
    ASSERT_NE(extensions, nullptr);
    if (std::string(extensions(nullptr)).find("WGL_ARB_multisample") == std::string::npos)
        GTEST_SKIP() << "GLX offers no multisampled formats here";
    m_child.Reset();
    m_child = Core::MakeObject<UI::impl::BasicControlImpl>();
    m_child->Create(m_top->GetHandle(), Size, Size);
    // The sample count takes effect together with the multisample option. The context then reports
    // four samples, where the first one reported 0.
    Core::Ptr<OpenGLImpl> third = Device(false, true, 4);
    EXPECT_NE(GetPixelFormat(third->GetNativeDC()), plain);
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);
    third->End();
}

TEST_F(OpenGL, ShadersCompileByStatus) {
    Core::Ptr<OpenGLImpl> device = Device();
    Core::Ptr<IShader> shader;
    // A warning alone does not fail the shader.
    EXPECT_TRUE(device->CreateVertexShaderFromSource(
        "#version 400 core\n#extension GL_ZR_not_an_extension : warn\nvoid main() { gl_Position = vec4(0.0); }\n",
        shader.GetAddressOf()));
    // Success is read from the compile status, so text in the compiler's log alone is no failure.
    ASSERT_FALSE(shader.IsEmpty());
    EXPECT_NE(dynamic_cast<ShaderImpl*>(shader.Get())->GetName(), 0u);
    shader.Reset();

    const char* broken = "#version 400 core\nvoid main() { gl_Position = vec4(undeclared); }\n";
    const std::string thrown = Thrown([&] { device->CreatePixelShaderFromSource(broken, shader.GetAddressOf()); });
    // The message is "Shader ", then a part that may vary, then the whole source in brackets, "
    // compile error " and the compiler's log. The fixed pieces are checked one by one, because the
    // log's wording belongs to the driver.
    EXPECT_EQ(thrown.rfind("Shader ", 0), 0u) << thrown;
    EXPECT_NE(thrown.find(std::string(" (") + broken + ") compile error "), std::string::npos) << thrown;
    EXPECT_NE(thrown.find("undeclared"), std::string::npos) << thrown;
    // The output pointer stays empty when compilation throws.
    EXPECT_TRUE(shader.IsEmpty());
    EXPECT_TRUE(Logged(Platform::Logger::LevelFatal, thrown));

    // Types run from 1 to 5. The lookup and the constructor refuse 6 with the same text.
    EXPECT_EQ(Thrown([] { ShaderImpl::GetType(6); }), "Invalid Shader Type!");
    EXPECT_EQ(Thrown([&] { ShaderImpl(device.Get(), 6, "void main() {}"); }), "Invalid Shader Type!");
    const std::pair<std::uint32_t, GLenum> stages[] = {{1, GL_VERTEX_SHADER},
                                                       {2, GL_TESS_CONTROL_SHADER},
                                                       {3, GL_TESS_EVALUATION_SHADER},
                                                       {4, GL_GEOMETRY_SHADER},
                                                       {5, GL_FRAGMENT_SHADER}};
    for (const auto& [type, stage] : stages)
        EXPECT_EQ(ShaderImpl::GetType(type), stage);
    device->End();
}

TEST_F(OpenGL, Buffers) {
    Core::Ptr<OpenGLImpl> device = Device();
    // Reads the hint OpenGL stored for the buffer, not the one the device meant to pass, and
    // unbinds afterwards so the device's own state isn't disturbed.
    const auto usageOf = [](GLuint buffer) {
        GLint usage = 0;
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return static_cast<GLenum>(usage);
    };
    // Reads the bytes back from OpenGL. The size must not exceed the buffer's storage, or the read
    // fails and the zeros remain.
    const auto contentOf = [](GLuint buffer, std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(size), bytes.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return bytes;
    };
    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    Core::Ptr<IBuffer> dynamic;
    ASSERT_TRUE(
        device->CreateVertexBuffer(Usage::Dynamic, CpuAccessWrite, data.data(), data.size(), dynamic.GetAddressOf()));
    auto* vertices = dynamic_cast<VertexBufferImpl*>(dynamic.Get());
    // Dynamic with write access gives GL_DYNAMIC_DRAW, as in the table test.
    EXPECT_EQ(usageOf(vertices->GetBuffer()), static_cast<GLenum>(GL_DYNAMIC_DRAW));
    EXPECT_EQ(contentOf(vertices->GetBuffer(), 8), data);
    // Bytes at an offset are stored; bytes past the storage are refused.
    const std::uint8_t patch[] = {90, 91};
    // Two bytes at offset 3 replace the 4 and the 5; the bytes around them stay.
    EXPECT_TRUE(dynamic->SetData(device.Get(), patch, 3, 2));
    EXPECT_EQ(contentOf(vertices->GetBuffer(), 8), (std::vector<std::uint8_t>{1, 2, 3, 90, 91, 6, 7, 8}));
    // 7 + 2 = 9 passes the end of the 8 bytes, so nothing is written and the numbers are logged.
    EXPECT_FALSE(dynamic->SetData(device.Get(), patch, 7, 2));
    EXPECT_TRUE(Logged(Platform::Logger::LevelError, "Offset 7 + Size 2 > BufferSize 8!"));

    Core::Ptr<IBuffer> empty;
    ASSERT_TRUE(device->CreateVertexBuffer(Usage::Dynamic, CpuAccessNone, nullptr, 0, empty.GetAddressOf()));
    auto* none = dynamic_cast<VertexBufferImpl*>(empty.Get());
    // Created without data, the buffer has no OpenGL object yet. Writing at an offset is refused
    // because there is no storage to write into, and the form without an offset creates it.
    EXPECT_FALSE(glIsBuffer(none->GetBuffer()));
    EXPECT_FALSE(empty->SetData(device.Get(), patch, 0, 2));
    ASSERT_TRUE(empty->SetData(device.Get(), data.data(), 8));
    // Dynamic usage without any access falls back to GL_STATIC_DRAW, as the table test shows for
    // {2, 0}.
    EXPECT_EQ(usageOf(none->GetBuffer()), static_cast<GLenum>(GL_STATIC_DRAW));
    EXPECT_EQ(contentOf(none->GetBuffer(), 8), data);

    Core::Ptr<IBuffer> indices;
    // A null output address is answered with false.
    EXPECT_FALSE(device->CreateIndexBuffer(Usage::Dynamic, CpuAccessRead, nullptr, 0, nullptr));
    ASSERT_TRUE(
        device->CreateIndexBuffer(Usage::Dynamic, CpuAccessRead, data.data(), data.size(), indices.GetAddressOf()));
    // An index buffer gets GL_STATIC_DRAW even for dynamic usage with read access, where the hint
    // table would say GL_DYNAMIC_READ. Writing at an offset is refused as well.
    EXPECT_EQ(usageOf(dynamic_cast<IndexBufferImpl*>(indices.Get())->GetBuffer()), static_cast<GLenum>(GL_STATIC_DRAW));
    EXPECT_FALSE(indices->SetData(device.Get(), patch, 0, 2));
    device->End();
}

TEST_F(OpenGL, NamesAreDeletedOnTheContextsThread) {
    Core::Ptr<OpenGLImpl> device = Device();
    Core::Ptr<IBuffer> buffer;
    const std::uint8_t data[4] = {};
    ASSERT_TRUE(device->CreateVertexBuffer(Usage::Default, CpuAccessWrite, data, 4, buffer.GetAddressOf()));
    // The name is kept as a number, because the object that owns it is gone when it is looked up
    // again.
    const GLuint name = dynamic_cast<VertexBufferImpl*>(buffer.Get())->GetBuffer();
    ASSERT_TRUE(glIsBuffer(name));
    // The last reference goes on a thread without the context: the name waits.
    std::thread([released = std::move(buffer)]() mutable { released.Reset(); }).join();
    // OpenGL calls need a current context, so the other thread could not delete the name itself.
    EXPECT_TRUE(glIsBuffer(name));
    // The next draw or Begin here deletes it.
    device->Begin();
    // Begin, on the context's own thread, has worked off the waiting name.
    EXPECT_FALSE(glIsBuffer(name));
    device->End();
}

TEST_F(OpenGL, TexturesAndSamplers) {
    Core::Ptr<OpenGLImpl> device = Device();
    auto* face = static_cast<IGraphicsDevice*>(device.Get());
    SamplerDescription sampler;
    // Filter 5 with the four levels below must give nearest magnification and a fully linear
    // mipmapped minification, matching the filter table.
    sampler.Filter = 5;
    sampler.AddressU = TextureAddressMode::Wrap;
    sampler.AddressV = TextureAddressMode::Clamp;
    sampler.AddressW = TextureAddressMode::MirrorOnce;
    Texture2DDescription description;
    // Width and height differ, so mixing them up would show.
    description.Width = 3;
    description.Height = 2;
    description.MipLevels = 4;
    description.ArraySize = 1;
    description.Format = 2;
    auto texture = Core::MakeObject<Texture2DSamplerImpl>(face, sampler, description, 2);
    // Reads one parameter of the texture from OpenGL and unbinds it again.
    const auto parameter = [&](GLenum target, GLenum name) {
        GLint value = 0;
        glBindTexture(target, texture->GetName());
        glGetTexParameteriv(target, name, &value);
        glBindTexture(target, 0);
        return static_cast<GLenum>(value);
    };
    EXPECT_EQ(parameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), static_cast<GLenum>(GL_NEAREST));
    EXPECT_EQ(parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), static_cast<GLenum>(GL_LINEAR_MIPMAP_LINEAR));
    EXPECT_EQ(parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), static_cast<GLenum>(GL_REPEAT));
    EXPECT_EQ(parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), static_cast<GLenum>(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R), static_cast<GLenum>(GL_MIRROR_CLAMP_TO_EDGE));

    // Float data keeps its sized format; the length must cover every pixel.
    std::vector<float> pixels(3 * 2 * 4, 0.25f);
    // 3 x 2 pixels of four 4-byte floats make 96 bytes. One byte less is refused with both numbers
    // in the message, before OpenGL could read past the end of the data.
    EXPECT_EQ(Thrown([&] { texture->SetData(nullptr, pixels.data(), pixels.size() * 4 - 1, 0); }),
              "Texture data of 95 bytes is shorter than the 96 bytes of 3x2 pixels in 1 layers!");
    ASSERT_TRUE(texture->SetData(nullptr, pixels.data(), pixels.size() * 4, 0));
    GLint internal = 0;
    glBindTexture(GL_TEXTURE_2D, texture->GetName());
    // Asks for the format OpenGL really stored: a plain GL_RGBA would let the driver reduce the
    // floats to bytes.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(internal, GL_RGBA32F);
    EXPECT_EQ(texture->GetWidth(), 3u);
    // The object is a texture and a sampler at once, and both interfaces have a GetDescription.
    // The cast says which one is meant.
    EXPECT_EQ(static_cast<ITexture2D*>(texture.Get())->GetDescription()->MipLevels, 4u);
    EXPECT_EQ(static_cast<ISamplerState*>(texture.Get())->GetDescription()->Filter, 5u);
    // The native handle is the OpenGL name carried in a pointer; it must not be dereferenced.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(texture->GetNative()), texture->GetName());
    EXPECT_EQ(Thrown([&] { texture->SaveToFile("x.tif"); }), "SaveToFile not implemented");
    texture->GenerateMips(nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A texture array has its storage from the start; format 24 cannot be filled.
    description.ArraySize = 2;
    // With two layers the texture becomes an array, and the size, format and level count are fixed
    // when it is made.
    description.Format = 24;
    description.MipLevels = 1;
    auto array = Core::MakeObject<Texture2DSamplerImpl>(face, sampler, description, 24);
    EXPECT_EQ(array->GetTarget(), static_cast<GLenum>(GL_TEXTURE_2D_ARRAY));
    glBindTexture(GL_TEXTURE_2D_ARRAY, array->GetName());
    GLint immutable = 0;
    glGetTexParameteriv(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    // Immutable means the storage was allocated in one piece. A later upload may fill it but can't
    // give it another size or format.
    EXPECT_EQ(immutable, GL_TRUE);
    // The type lookup fails before the data is touched, so the length of 1000, larger than the
    // vector, is never read.
    EXPECT_EQ(Thrown([&] { array->SetData(nullptr, pixels.data(), 1000, 0); }), "Cannot determine type from enum!");
    array->GenerateMips(nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Samplers bind from the start slot up to slot 31; clearing takes count slots from the start.
    std::vector<Core::Ptr<Texture2DSamplerImpl>> textures;
    // Four small samplers, enough to run over the last slot from 30 and to fill two runs side by
    // side.
    for (int i = 0; i < 4; ++i) {
        description.ArraySize = 1;
        description.Format = 28;
        textures.push_back(Core::MakeObject<Texture2DSamplerImpl>(face, sampler, description, 28));
    }
    // Raw pointers for the call; the vector of smart pointers above keeps the objects alive.
    std::vector<ISamplerState*> list;
    for (const auto& t : textures)
        list.push_back(static_cast<ISamplerState*>(t.GetRaw()));
    // Lists the occupied slots of the cache in rising order.
    const auto bound = [&] {
        std::vector<int> slots;
        for (int slot = 0; slot < 32; ++slot)
            if (device->GetStateCache().Textures[static_cast<std::size_t>(slot)])
                slots.push_back(slot);
        return slots;
    };
    // From slot 30 four samplers would reach 33. The two that fit are bound and the rest are
    // dropped without an error.
    device->SetSamplers(30, list);
    EXPECT_EQ(bound(), (std::vector<int>{30, 31}));
    device->SetSamplers(1, list);
    device->SetSamplers(5, list);
    EXPECT_EQ(bound(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 30, 31}));
    // Count 5 from slot 2 clears 2 to 6, leaving 7 and 8 of the run from 5.
    device->ClearSamplers(2, 5);
    EXPECT_EQ(bound(), (std::vector<int>{1, 7, 8, 30, 31}));
    // The largest count clears from 8 to the end. Added to the start in 32 bits it would wrap, 8 +
    // 0xFFFFFFFF = 7, so the range has to be limited without relying on that sum.
    device->ClearSamplers(8, 0xFFFFFFFFu);
    EXPECT_EQ(bound(), (std::vector<int>{1, 7}));
    // Clearing the state keeps the textures.
    device->ClearState();
    EXPECT_EQ(bound(), (std::vector<int>{1, 7}));
    device->End();
}

// The triangle through the device, with a vertex buffer, a layout, a program and uniforms.
std::vector<std::uint8_t> DrawThroughDevice(OpenGLImpl& device, Core::Ptr<ProgramImpl> program) {
    // Five floats per corner, two for the position and three for the colour, make 20 bytes. That
    // is the stride used below, with the colour at byte 8.
    std::vector<float> vertices;
    for (const Corner& c : Corners)
        vertices.insert(vertices.end(), {NdcX(c.X), NdcY(c.Y), c.R, c.G, c.B});
    Core::Ptr<IBuffer> buffer;
    EXPECT_TRUE(device.CreateVertexBuffer(Usage::Default, CpuAccessWrite, vertices.data(), vertices.size() * 4,
                                          buffer.GetAddressOf()));
    Core::Ptr<IInputLayout> layout;
    EXPECT_TRUE(device.CreateInputLayout(layout.GetAddressOf()));
    auto* attributes = dynamic_cast<InputLayoutImpl*>(layout.Get());
    // The values are location, number of components, type, stride and offset. Location 0 is the
    // position and 1 the colour, as the vertex shader declares them.
    attributes->SetAttribute({0, 2, GL_FLOAT, 20, 0});
    attributes->SetAttribute({1, 3, GL_FLOAT, 20, 8});
    Core::Ptr<IBuffer> constants;
    // Starts empty: the values are added by name and looked up in the program when drawing.
    EXPECT_TRUE(device.CreateConstantBuffer(Usage::Default, CpuAccessWrite, nullptr, 0, constants.GetAddressOf()));
    auto* uniforms = dynamic_cast<ConstantBufferImpl*>(constants.Get());
    uniforms->SetValue("offset", std::array<float, 2>{0.0f, 0.0f});
    uniforms->SetValue("scale", 1.0f);
    // The program has no such uniform. The value must be passed over, or the error check after the
    // draw would fail.
    uniforms->SetValue("unknown", 3);

    RasterizerDescription rasterizer;
    // Culling is off so that the corners' winding, which flipping y reverses, can't hide the
    // triangle.
    rasterizer.CullMode = CullMode::None;
    DepthStencilDescription depth;
    depth.DepthEnable = false;
    device.SetRasterizerState(CreateRasterizerState(rasterizer).Get());
    device.SetDepthStencilState(CreateDepthStencilState(depth).Get(), 0);
    device.SetViewport(0, 0, Size, Size, 0, 1);
    // A null view means the window's own buffer. It is cleared to opaque black, the background the
    // Direct3D path uses too.
    device.ClearRenderTargetView(nullptr, 0, 0, 0, 1);
    // The setters fill the cache; the draw applies it. Their order among themselves therefore
    // doesn't matter, as long as all come before Draw.
    device.SetShaderGroup(program.Get());
    device.SetInputLayout(layout.Get());
    device.SetVertexBuffers({{buffer.Get(), 20, 0}});
    device.SetConstantsBuffers({constants.Get()});
    device.SetPrimitiveTopology(PrimitiveTopology::TriangleList);
    device.Draw(3, 0);
    // OpenGL keeps an error until it is read, so this check covers the state set-up as well as the
    // draw.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The draw leaves nothing bound behind it.
    GLint current = -1;
    // Starting from -1, a query that wrote nothing would not pass for 0.
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &current);
    EXPECT_EQ(current, 0);
    // Read before the caller presents, because the back buffer's content is undefined after a
    // swap.
    return ReadPixels();
}

// A float as a GLSL literal that reads back to the same float.
std::string Literal(float value) {
    char text[32];
    // Nine significant digits are enough to bring any 32-bit float back exactly, so both paths
    // work on the same coordinates.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string literal = text;
    // A number without a point or exponent would be an integer in GLSL: 1 becomes "1.0", while
    // "1e-05" is left alone.
    if (literal.find_first_of(".e") == std::string::npos)
        literal += ".0";
    return literal;
}

// The same triangle through the Direct3D 11 layer, read back from its render target.
std::vector<std::uint8_t> DrawThroughDirect3D(GraphicsInfrastructure& infrastructure) {
    Core::Ptr<IGraphicsDevice> device;
    EXPECT_TRUE(infrastructure->CreateGraphicsDevice(AdapterType::Any, 0, false, device.GetAddressOf()));
    // Borrowed from the device and not released here, unlike the immediate context, for which
    // GetImmediateContext adds a reference.
    ID3D11Device* native = dynamic_cast<ID3DGraphicsDevice*>(device.Get())->GetNativeDevice();
    ID3D11DeviceContext* immediate = nullptr;
    native->GetImmediateContext(&immediate);

    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = Size;
    desc.Height = Size;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D* target = nullptr;
    EXPECT_EQ(native->CreateTexture2D(&desc, nullptr, &target), S_OK);
    // The same description serves for a second texture. The render target has default usage, which
    // the processor can't map, so a staging copy with read access is needed.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    EXPECT_EQ(native->CreateTexture2D(&desc, nullptr, &staging), S_OK);
    ID3D11RenderTargetView* view = nullptr;
    EXPECT_EQ(native->CreateRenderTargetView(target, nullptr, &view), S_OK);

    // The shaders are handed over as GLSL text. The corners are written into the source as
    // constants, so this path needs no vertex buffer or input layout.
    std::string vertexText = "#version 450\nout gl_PerVertex { vec4 gl_Position; };\n"
                             "layout(location = 0) out vec3 vColor;\nconst vec2 positions[3] = vec2[3](";
    std::string colors = "const vec3 colors[3] = vec3[3](";
    for (int i = 0; i < 3; ++i) {
        const Corner& c = Corners[i];
        // A comma follows the first two corners, and the closing bracket the last.
        vertexText += "vec2(" + Literal(NdcX(c.X)) + ", " + Literal(NdcY(c.Y)) + ")" + (i < 2 ? ", " : ");\n");
        colors += "vec3(" + Literal(c.R) + ", " + Literal(c.G) + ", " + Literal(c.B) + ")" + (i < 2 ? ", " : ");\n");
    }
    // gl_VertexID picks corner 0, 1 or 2, so the draw below works with nothing bound but the
    // shaders.
    vertexText += colors + "void main() { vColor = colors[gl_VertexID];\n"
                           "gl_Position = vec4(positions[gl_VertexID], 0.0, 1.0); }\n";
    const std::string pixelText = "#version 450\nlayout(location = 0) in vec3 vColor;\n"
                                  "layout(location = 0) out vec4 color;\n"
                                  "void main() { color = vec4(vColor, 1.0); }\n";
    ID3D11VertexShader* vertex = nullptr;
    ID3D11PixelShader* pixel = nullptr;
    EXPECT_EQ(native->CreateVertexShader(vertexText.data(), vertexText.size(), nullptr, &vertex), S_OK);
    EXPECT_EQ(native->CreatePixelShader(pixelText.data(), pixelText.size(), nullptr, &pixel), S_OK);
    // Filled in member order: solid, no culling and depth clipping on, with scissor, multisampling
    // and antialiased lines off. Coverage rules must match the OpenGL side for the exact
    // comparison.
    D3D11_RASTERIZER_DESC rasterizer{
        D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
    ID3D11RasterizerState* state = nullptr;
    EXPECT_EQ(native->CreateRasterizerState(&rasterizer, &state), S_OK);

    const float black[4] = {0, 0, 0, 1};
    const D3D11_VIEWPORT viewport{0, 0, Size, Size, 0, 1};
    immediate->OMSetRenderTargets(1, &view, nullptr);
    immediate->ClearRenderTargetView(view, black);
    immediate->RSSetViewports(1, &viewport);
    immediate->RSSetState(state);
    immediate->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    immediate->VSSetShader(vertex, nullptr, 0);
    immediate->PSSetShader(pixel, nullptr, 0);
    immediate->Draw(3, 0);
    // Copied after the draw; mapping the copy for reading waits until the pixels are there.
    immediate->CopyResource(staging, target);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(immediate->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    std::vector<std::uint8_t> pixels(Size * Size * 4);
    // A mapped row may be longer than 256 bytes, so rows are copied singly by RowPitch. Direct3D's
    // first row is the top one, which is why ReadPixels turns its rows over.
    for (int y = 0; y < Size; ++y)
        std::copy_n(static_cast<const std::uint8_t*>(mapped.pData) + y * mapped.RowPitch, Size * 4,
                    pixels.begin() + y * Size * 4);
    immediate->Unmap(staging, 0);
    // Unbinds the state, target and shaders before their references are given back.
    immediate->ClearState();
    for (IUnknown* object : std::initializer_list<IUnknown*>{state, vertex, pixel, view, staging, target, immediate})
        object->Release();
    return pixels;
}

TEST_F(OpenGL, TriangleEqualsTheDirect3DPath) {
    Core::Ptr<OpenGLImpl> device = Device();
    const std::vector<std::uint8_t> drawn = DrawThroughDevice(*device, Program(*device, VertexSource, FragmentSource));
    ASSERT_TRUE(device->Present());
    // The OpenGL context is let go before the other path draws.
    device->End();
    const std::vector<std::uint8_t> reference = DrawThroughDirect3D(m_infrastructure);

    std::size_t covered = 0, differ = 0;
    for (std::size_t i = 0; i < drawn.size(); i += 4) {
        // Counts the pixels where the reference isn't black. The triangle covers about 1150 of the
        // 4096 pixels, so a floor of 800 rules out two empty images passing as equal.
        covered += reference[i] + reference[i + 1] + reference[i + 2] > 0 ? 1 : 0;
        // All four bytes must agree; there is no tolerance for rounding.
        differ += std::equal(drawn.begin() + i, drawn.begin() + i + 4, reference.begin() + i) ? 0 : 1;
    }
    EXPECT_GT(covered, 800u);
    EXPECT_EQ(differ, 0u);
}

TEST_F(OpenGL, UniformsBaseVertexAndInstances) {
    Core::Ptr<OpenGLImpl> device = Device();
    // Each instance draws a point at its own column; the colour comes from a 16-bit uniform.
    const char* vertex = "#version 400 core\n"
                         "layout(location = 0) in vec2 position;\n"
                         "layout(location = 1) in float shade;\n"
                         "layout(location = 2) in float instanceShade;\n"
                         "out float vShade;\n"
                         "out float vInstance;\n"
                         "void main() { vShade = shade; vInstance = instanceShade;\n"
                         "gl_Position = vec4(position.x + float(gl_InstanceID) * 0.125, position.y, 0.0, 1.0); }\n";
    const char* fragment = "#version 400 core\n"
                           "uniform int level;\n"
                           "in float vShade;\n"
                           "in float vInstance;\n"
                           "out vec4 fragColor;\n"
                           "void main() { fragColor = vec4(float(-level) / 4.0, vShade, vInstance, 1.0); }\n";
    Core::Ptr<ProgramImpl> program = Program(*device, vertex, fragment);
    // Points at pixel centres of row 8: vertex i at column 4 + 8 i, its shade i / 4.
    std::vector<float> vertices;
    // Three floats per vertex, so the stride is 12 and the shade lies at byte 8. The .5 puts each
    // point on a pixel centre, where it fills exactly that pixel.
    for (int i = 0; i < 4; ++i)
        vertices.insert(vertices.end(), {NdcX(4.5f + 8 * i), NdcY(8.5f), i / 4.0f});
    Core::Ptr<IBuffer> buffer;
    ASSERT_TRUE(device->CreateVertexBuffer(Usage::Default, CpuAccessWrite, vertices.data(), vertices.size() * 4,
                                           buffer.GetAddressOf()));
    // Small indices on purpose: together with the base vertex they must reach the last two
    // vertices.
    const std::uint32_t indices[] = {0, 1};
    Core::Ptr<IBuffer> indexBuffer;
    ASSERT_TRUE(
        device->CreateIndexBuffer(Usage::Default, CpuAccessWrite, indices, sizeof indices, indexBuffer.GetAddressOf()));
    Core::Ptr<IInputLayout> layout;
    ASSERT_TRUE(device->CreateInputLayout(layout.GetAddressOf()));
    dynamic_cast<InputLayoutImpl*>(layout.Get())->SetAttribute({0, 2, GL_FLOAT, 12, 0});
    // Attributes 1 and 2 read the same float. They differ in how they advance: 1 per vertex, and 2
    // per instance once its divisor is set below.
    dynamic_cast<InputLayoutImpl*>(layout.Get())->SetAttribute({1, 1, GL_FLOAT, 12, 8});
    dynamic_cast<InputLayoutImpl*>(layout.Get())->SetAttribute({2, 1, GL_FLOAT, 12, 8});
    // The shade again, one element per instance.
    glBindVertexArray(dynamic_cast<VertexBufferImpl*>(buffer.Get())->GetVertexArray());
    // The divisor is kept in the buffer's own vertex array, so it has to be set while that one is
    // bound, and it then holds for every draw with this buffer.
    glVertexAttribDivisor(2, 1);
    glBindVertexArray(0);
    Core::Ptr<IBuffer> constants;
    ASSERT_TRUE(device->CreateConstantBuffer(Usage::Default, CpuAccessWrite, nullptr, 0, constants.GetAddressOf()));
    // A 16-bit value given to an int uniform must be widened with its sign. The shader turns -2
    // into 2 / 4 = 0.5, which is stored as 128; reading it as 65534 would give black.
    dynamic_cast<ConstantBufferImpl*>(constants.Get())->SetValue("level", std::int16_t{-2});

    DepthStencilDescription depth;
    depth.DepthEnable = false;
    device->SetDepthStencilState(CreateDepthStencilState(depth).Get(), 0);
    device->SetViewport(0, 0, Size, Size, 0, 1);
    device->ClearRenderTargetView(nullptr, 0, 0, 0, 1);
    device->SetShaderGroup(program.Get());
    device->SetInputLayout(layout.Get());
    // Only the first binding counts.
    device->SetVertexBuffers({{buffer.Get(), 12, 0}, {nullptr, 0, 0}});
    // Constants, indices and topology stay in the cache, so the later draws of this test reuse
    // them without setting them again.
    device->SetConstantsBuffers({constants.Get()});
    device->SetIndexBuffer(indexBuffer.Get());
    device->SetPrimitiveTopology(PrimitiveTopology::PointList);
    // Indices 0 and 1 with base vertex 2 draw vertices 2 and 3.
    device->DrawIndexed(2, 0, 2);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Reads the uniform from the program itself, which tells a wrong upload apart from a wrong
    // shader result.
    GLint level = 0;
    glGetUniformiv(program->GetName(), program->GetUniforms().at("level").Location, &level);
    EXPECT_EQ(level, -2);
    std::vector<std::uint8_t> pixels = ReadPixels();
    // Captures pixels by reference, so after a new ReadPixels the same helper looks at the new
    // picture.
    const auto at = [&](int x, int y) {
        return std::vector<std::uint8_t>(pixels.begin() + (y * Size + x) * 4, pixels.begin() + (y * Size + x) * 4 + 4);
    };
    EXPECT_EQ(at(4, 8)[1], 0);
    EXPECT_EQ(at(12, 8)[1], 0);
    // Vertex 2 stands at column 4 + 16 = 20 with shade 2 / 4, which is 128. Vertex 3 stands at 28
    // with 3 / 4, which is 191. Blue is 0 because the single instance reads element 0.
    EXPECT_EQ(at(20, 8), (std::vector<std::uint8_t>{128, 128, 0, 255}));
    EXPECT_EQ(at(28, 8), (std::vector<std::uint8_t>{128, 191, 0, 255}));

    // Three instances of vertex 0, four columns apart.
    device->ClearRenderTargetView(nullptr, 0, 0, 0, 1);
    // The arguments are vertices, instances, start vertex and start instance. The shader's step of
    // 0.125 in clip space is 0.125 * 32 = 4 pixels, so the points fall on columns 4, 8 and 12.
    device->DrawInstanced(1, 3, 0, 0);
    pixels = ReadPixels();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(at(4 + 4 * i, 8)[0], 128) << i;
    // Instance 1 reads the second shade, 0.25, stored as 64. Column 16, where a fourth instance
    // would be, stays black.
    EXPECT_EQ(at(8, 8)[2], 64);
    EXPECT_EQ(at(16, 8)[0], 0);

    // A start instance shifts the per-instance elements: instances 0 and 1 read elements 2 and 3.
    device->ClearRenderTargetView(nullptr, 0, 0, 0, 1);
    // The last argument is the start instance. The points stay at columns 4 and 8, because
    // gl_InstanceID counts from 0 whatever the start is, and only the per-instance data moves.
    device->DrawIndexedInstanced(1, 2, 0, 0, 2);
    // One instance of vertex 1, at column 12, reading element 3: blue is 0.75, or 191. It follows
    // the other draw without a clear, so one picture holds the results of both.
    device->DrawInstanced(1, 1, 1, 3);
    pixels = ReadPixels();
    EXPECT_EQ(at(4, 8)[2], 128);
    EXPECT_EQ(at(8, 8)[2], 191);
    EXPECT_EQ(at(12, 8)[2], 191);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    device->End();
}

TEST_F(OpenGL, TextureBoundThroughSamplersIsSampled) {
    Core::Ptr<OpenGLImpl> device = Device();
    // Builds one large triangle from the vertex number: p is (0, 0), (2, 0) and (0, 2), so
    // positions run from -1 to 3 and cover the whole window, and uv runs from 0 to 1 across it.
    const char* vertex = "#version 400 core\n"
                         "out vec2 uv;\n"
                         "void main() { vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);\n"
                         "uv = p; gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }\n";
    const char* fragment = "#version 400 core\n"
                           "uniform sampler2D tex;\n"
                           "in vec2 uv;\n"
                           "out vec4 fragColor;\n"
                           "void main() { fragColor = texture(tex, uv); }\n";
    Core::Ptr<ProgramImpl> program = Program(*device, vertex, fragment);
    // Two by two texels, sampled at the nearest one: each fills a quadrant of the window.
    const std::uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // Filter 0 with no mip levels gives plain GL_NEAREST. A mipmapped filter would leave the
    // texture incomplete, as only one level is filled, and it would sample as black.
    SamplerDescription sampler;
    sampler.Filter = 0;
    Texture2DDescription description;
    description.Width = 2;
    description.Height = 2;
    description.MipLevels = 0;
    description.Format = 28;
    auto texture =
        Core::MakeObject<Texture2DSamplerImpl>(static_cast<IGraphicsDevice*>(device.Get()), sampler, description, 28);
    ASSERT_TRUE(texture->SetData(nullptr, texels, sizeof texels, 0));
    Core::Ptr<IBuffer> buffer;
    // The shader reads no attributes, but a core context needs a vertex array to draw, and the
    // device keeps one with each vertex buffer.
    const float unused[4] = {};
    ASSERT_TRUE(
        device->CreateVertexBuffer(Usage::Default, CpuAccessWrite, unused, sizeof unused, buffer.GetAddressOf()));
    Core::Ptr<IBuffer> constants;
    ASSERT_TRUE(device->CreateConstantBuffer(Usage::Default, CpuAccessWrite, nullptr, 0, constants.GetAddressOf()));
    // A sampler uniform holds the number of its texture unit, so this 3 and the start slot given
    // to SetSamplers must be the same.
    dynamic_cast<ConstantBufferImpl*>(constants.Get())->SetValue("tex", 3);

    DepthStencilDescription depth;
    depth.DepthEnable = false;
    device->SetDepthStencilState(CreateDepthStencilState(depth).Get(), 0);
    RasterizerDescription rasterizer;
    rasterizer.CullMode = CullMode::None;
    device->SetRasterizerState(CreateRasterizerState(rasterizer).Get());
    device->SetViewport(0, 0, Size, Size, 0, 1);
    device->ClearRenderTargetView(nullptr, 0, 0, 0, 1);
    device->SetShaderGroup(program.Get());
    device->SetVertexBuffers({{buffer.Get(), 16, 0}});
    device->SetConstantsBuffers({constants.Get()});
    device->SetSamplers(3, {static_cast<ISamplerState*>(texture.Get())});
    device->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
    device->Draw(3, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The unit is given back after the draw.
    GLint bound = -1;
    // The binding query answers for the active unit, so unit 3 is selected first and unit 0 put
    // back afterwards.
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(bound, 0);

    // Texel row 0 is the bottom of the window (OpenGL's texture origin).
    const std::vector<std::uint8_t> pixels = ReadPixels();
    const auto at = [&](int x, int y) {
        return std::vector<std::uint8_t>(pixels.begin() + (y * Size + x) * 4, pixels.begin() + (y * Size + x) * 4 + 4);
    };
    // Row 50 counts from the top, so it lies in the lower half: texel row 0, red at the left and
    // green at the right. The second texel row, blue and white, fills the upper half.
    EXPECT_EQ(at(10, 50), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(at(50, 50), (std::vector<std::uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(at(10, 10), (std::vector<std::uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(at(50, 10), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    device->End();
}

TEST_F(OpenGL, DebugDeviceReportsErrorsAndEndsInUse) {
    Core::Ptr<OpenGLImpl> device = Device(true);
    EXPECT_TRUE(device->IsDebugDevice());
    EXPECT_TRUE(Logged(Platform::Logger::LevelInfo, "Enabling Debug mode..."));
    // Not a valid capability, so OpenGL raises an error that the debug callback has to turn into a
    // log line.
    glEnable(0x7FFF);
    // Searched by level and beginning, because the rest of the message is the driver's own text.
    bool reported = false;
    for (const Line& line : Lines())
        reported = reported || (line.Level == Platform::Logger::LevelError &&
                                line.Message.rfind("OpenGL Error: [\n\tSource = 0x8246,", 0) == 0);
    EXPECT_TRUE(reported);
    // Released between Begin and End: the error is logged and the context still goes.
    device->Begin();
    // Drops the last reference with no End before it. The destructor must then take the context
    // off the thread by itself, as the final check confirms.
    device.Reset();
    EXPECT_TRUE(
        Logged(Platform::Logger::LevelError, "Context is still in use! Call End() before destroying the context!"));
    EXPECT_TRUE(Logged(Platform::Logger::LevelDebug, "DESTROYED"));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

} // namespace
