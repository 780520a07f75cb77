/*
 * Runs the Direct3D, DXGI and compiler entry points end to end and checks result codes, reference
 * counts and pixels. The main fixture makes a device and its immediate context for each test,
 * which then clears, draws or copies, brings the result to the CPU through a staging texture and
 * compares it with values worked out beforehand. Derived fixtures add a GDI surface over a target,
 * constant buffer layouts as parameters, and scenes rendered a second time by plain OpenGL. HLSL
 * passes through D3DCompile, whose output goes to the shader creation calls.
 */
#include <Outside/Direct3D/D3D12.h>
#include <Outside/Direct3D/D3DCompiler.h>
#include <Outside/Gdi/Gdi.h>

#include <gtest/gtest.h>

#include "PlainGl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Releases a COM pointer at the end of a test.
template <class T>
struct Com {
    // Null until a creation call fills it. The destructor also runs when an ASSERT leaves the test
    // early, so a failing test still gives its objects back.
    T* p = nullptr;
    ~Com() { SafeRelease(p); }
    // Hands out the address of the inner pointer, as out parameters need it. Nothing held before
    // is released here, so a holder is passed to a creating call while it is still empty.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    operator T*() const { return p; }
};

class Direct3D : public ::testing::Test {
protected:
    // Mesa reads this variable when it picks a driver, so it has to be set before the suite's
    // first device. The last argument replaces a value already present. Software rendering keeps
    // the exact pixel comparisons independent of the graphics card.
    static void SetUpTestSuite() { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1); }

    void SetUp() override {
        // No list of levels is passed, so the device gets the default level, which a test below
        // checks. A failed ASSERT in SetUp makes the framework skip the test body, so the tests
        // use device and context without checking them.
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                    nullptr, 0, D3D11_SDK_VERSION, &device, &level, &context),
                  S_OK);
    }

    // A render target texture of w x h, format 28, and its view.
    void MakeTarget(UINT w, UINT h, ID3D11Texture2D** texture, ID3D11RenderTargetView** view) {
        // Given by position: size, levels, slices, format, samples, usage, bind flags, CPU access,
        // misc flags. The single sample matters, because ReadBack copies the texture straight into
        // a staging texture of the same description.
        D3D11_TEXTURE2D_DESC desc{w,
                                  h,
                                  1,
                                  1,
                                  DXGI_FORMAT_R8G8B8A8_UNORM,
                                  {1, 0},
                                  D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                  0,
                                  0};
        // An ASSERT in a helper returns from the helper and not from the test that called it; the
        // test is still marked as failed.
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, texture), S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(*texture, nullptr, view), S_OK);
    }

    // The pixels of a texture, read back through a staging copy, row 0 first.
    std::vector<uint32_t> ReadBack(ID3D11Texture2D* texture) {
        // Starts from the texture's own description, because CopyResource needs equal sizes and
        // level counts and matching formats. Staging textures take no bind flags, and misc flags
        // such as GDI compatibility are dropped with them.
        D3D11_TEXTURE2D_DESC desc;
        texture->GetDesc(&desc);
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        Com<ID3D11Texture2D> staging;
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile
        // in a function that returns a vector.
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
        context->CopyResource(staging, texture);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        std::vector<uint32_t> pixels(desc.Width * desc.Height);
        // The rows in mapped memory may be padded, so the source advances by RowPitch and the
        // result by the width. In an 8 pixel wide texture, pixel (x, y) ends up at index y * 8 +
        // x, the form the tests use. The copy takes four bytes a pixel, so it suits 32-bit
        // formats.
        for (UINT row = 0; row < desc.Height; ++row)
            std::memcpy(&pixels[row * desc.Width], static_cast<const uint8_t*>(mapped.pData) + row * mapped.RowPitch,
                        desc.Width * 4);
        context->Unmap(staging, 0);
        return pixels;
    }

    // Members are destroyed in reverse order of declaration, so the fixture releases the context
    // before the device.
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    D3D_FEATURE_LEVEL level{};
};

// GLSL, handed to the creation calls as it stands. Locations 0 and 1 take the first and second
// element of the input layouts below, POSITION and COLOR, so the order of those elements has to
// match these numbers.
const char VertexShader[] = R"(#version 450
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 vColor;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(position, 0.0, 1.0); vColor = color; })";

// The tests bind the tint buffer to constant buffer slot 0 of the pixel stage, and the block reads
// it at binding 56. Slot and binding belong together: a change to one without the other leaves the
// shader without its tint.
const char PixelShader[] = R"(#version 450
layout(location = 0) in vec4 vColor;
layout(location = 0) out vec4 target;
layout(std140, binding = 56) uniform Tint { vec4 tint; };
void main() { target = vColor * tint; })";

// With software rendering the list holds exactly one adapter: index 0 is the basic render driver
// and index 1 already ends the enumeration. The WARP adapter is fetched by its own call.
TEST(Dxgi, ListsTheBasicRenderDriverAndWarpLast) {
    // The test does not use the Direct3D fixture, so it sets the variable itself, before the
    // factory is made.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    Com<IDXGIFactory4> factory;
    ASSERT_EQ(CreateDXGIFactory(ZR_UUIDOF(IDXGIFactory4), reinterpret_cast<void**>(&factory)), S_OK);
    Com<IDXGIAdapter> first;
    ASSERT_EQ(factory->EnumAdapters(0, &first), S_OK);
    DXGI_ADAPTER_DESC desc{};
    ASSERT_EQ(first->GetDesc(&desc), S_OK);
    EXPECT_EQ(std::u16string(desc.Description), u"Microsoft Basic Render Driver");
    EXPECT_EQ(desc.VendorId, 0x1414u);
    Com<IDXGIAdapter> second;
    EXPECT_EQ(factory->EnumAdapters(1, &second), DXGI_ERROR_NOT_FOUND);
    // The out pointer has to be null after the refusal, as callers often test the pointer and not
    // the result.
    EXPECT_EQ(second.p, nullptr);
    Com<IDXGIAdapter> warp;
    ASSERT_EQ(factory->EnumWarpAdapter(ZR_UUIDOF(IDXGIAdapter), reinterpret_cast<void**>(&warp)), S_OK);
    Com<IDXGIOutput> output;
    // The WARP adapter has no monitor, so its first output is already one too many.
    EXPECT_EQ(warp->EnumOutputs(0, &output), DXGI_ERROR_NOT_FOUND);
    Com<IUnknown> wrong;
    // QueryInterface answers for the factory's own interfaces; that of an unrelated object is
    // refused with E_NOINTERFACE.
    EXPECT_EQ(factory->QueryInterface(ZR_UUIDOF(ID3D11Device), reinterpret_cast<void**>(&wrong)), E_NOINTERFACE);
}

// Comparing through std::string makes the text count and not its address. The last check uses a
// code without an entry: the function may not give null there, since std::string cannot be built
// from a null pointer.
TEST(Dxgi, ResultTexts) {
    EXPECT_EQ(std::string(ZRDirect3D_GetResultText(DXGI_ERROR_DEVICE_REMOVED)),
              "The GPU device instance has been suspended. Use GetDeviceRemovedReason to determine the appropriate "
              "action.");
    EXPECT_EQ(std::string(ZRDirect3D_GetResultText(E_INVALIDARG)), "The parameter is incorrect.");
    EXPECT_EQ(std::string(ZRDirect3D_GetResultText(0x12345678)), "");
}

TEST_F(Direct3D, CreatesAtTheDefaultLevelOrTheListed) {
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
    // 0x20 is the value of D3D11_CREATE_DEVICE_BGRA_SUPPORT, the flag the fixture passes; the
    // device reports its creation flags unchanged.
    EXPECT_EQ(device->GetCreationFlags(), 0x20u);
    EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
    // The levels are tried in the order listed. 12_1 cannot be given, so it is passed over and
    // 10_1 is chosen. With 12_0 as the single entry nothing remains, and the creation is refused.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_12_1, D3D_FEATURE_LEVEL_10_1};
    D3D_FEATURE_LEVEL chosen{};
    Com<ID3D11Device> other;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &other,
                                &chosen, nullptr),
              S_OK);
    EXPECT_EQ(chosen, D3D_FEATURE_LEVEL_10_1);
    const D3D_FEATURE_LEVEL only12[] = {D3D_FEATURE_LEVEL_12_0};
    Com<ID3D11Device> refused;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, only12, 1, D3D11_SDK_VERSION, &refused,
                                nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(refused.p, nullptr);
    // The version 6 is not D3D11_SDK_VERSION. The driver type, the flags and the empty level list
    // are accepted elsewhere in these tests, so the version is the reason for the refusal.
    EXPECT_EQ(
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 6, &refused, nullptr, nullptr),
        E_INVALIDARG);
}

TEST_F(Direct3D, ElevenOnTwelve) {
    Com<ID3D12Device> device12;
    ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, ZR_UUIDOF(ID3D12Device),
                                reinterpret_cast<void**>(&device12)),
              S_OK);
    // A level above what the layer offers is refused. The null out pointer is the form programs
    // use to ask whether a level is supported without making a device.
    EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_1, ZR_UUIDOF(ID3D12Device), nullptr), E_INVALIDARG);
    Com<ID3D11Device> hosted;
    // Neither a command queue nor the addresses for the context and the chosen level are given:
    // the Direct3D 12 device is enough to get a Direct3D 11 device on top of it.
    ASSERT_EQ(D3D11On12CreateDevice(device12, 0x20, nullptr, 0, nullptr, 0, 1, &hosted, nullptr, nullptr), S_OK);
    EXPECT_NE(hosted.p, nullptr);
    Com<ID3D11Device> refused;
    // The fixture's device is a Direct3D 11 one, so it cannot serve as the device underneath.
    EXPECT_EQ(D3D11On12CreateDevice(device, 0x20, nullptr, 0, nullptr, 0, 1, &refused, nullptr, nullptr), E_INVALIDARG);
}

// One draw exercises the clear, the input layout, the constant buffer, the viewport, the
// orientation of the image and the default culling. First a red clockwise triangle goes over blue,
// then the same triangle in green with the opposite winding, which must leave the blue as it is.
TEST_F(Direct3D, ClearsAndDrawsATriangleExactly) {
    Com<ID3D11Texture2D> texture;
    Com<ID3D11RenderTargetView> view;
    MakeTarget(8, 8, &texture, &view);
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    context->ClearRenderTargetView(view, blue);
    for (uint32_t pixel : ReadBack(texture))
        ASSERT_EQ(pixel, 0xFFFF0000u); // bytes R, G, B, A = 0, 0, 255, 255

    Com<ID3D11VertexShader> vs;
    Com<ID3D11PixelShader> ps;
    // sizeof counts the closing zero of the literal, so one is taken off to pass the length of the
    // text alone.
    ASSERT_EQ(device->CreateVertexShader(VertexShader, sizeof VertexShader - 1, nullptr, &vs), S_OK);
    ASSERT_EQ(device->CreatePixelShader(PixelShader, sizeof PixelShader - 1, nullptr, &ps), S_OK);
    // ps already holds the shader made above. The refused call has to leave that pointer alone,
    // because the draw below uses it.
    EXPECT_EQ(device->CreatePixelShader("not a shader", 12, nullptr, &ps.p), E_INVALIDARG);
    // D3D11_APPEND_ALIGNED_ELEMENT puts COLOR directly behind the two floats of POSITION, at byte
    // 8. With four floats of colour a vertex takes 8 + 16 = 24 bytes, the stride passed below.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    Com<ID3D11InputLayout> layout;
    ASSERT_EQ(device->CreateInputLayout(elements, 2, nullptr, 0, &layout), S_OK);
    // Clockwise on screen, covering the upper-left half of the target (x + y < 8 in pixels).
    const float vertices[] = {-1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, -1, -1, 1, 0, 0, 1};
    // An immutable buffer cannot be written later, so its contents have to come with its creation:
    // three vertices of six floats, 72 bytes.
    D3D11_BUFFER_DESC vbDesc{sizeof vertices, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA data{vertices, 0, 0};
    Com<ID3D11Buffer> vb;
    ASSERT_EQ(device->CreateBuffer(&vbDesc, &data, &vb), S_OK);
    // Room for one float4. The sizes of constant buffers go in steps of 16 bytes, and dynamic
    // usage with CPU write access is what allows the Map below.
    D3D11_BUFFER_DESC cbDesc{16, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    Com<ID3D11Buffer> cb;
    ASSERT_EQ(device->CreateBuffer(&cbDesc, nullptr, &cb), S_OK);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // WRITE_DISCARD gives memory with undefined contents, so all 16 bytes are written. A tint of
    // ones leaves the vertex colours as they are, while one of zeros would turn the triangle
    // black.
    ASSERT_EQ(context->Map(cb, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    const float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::memcpy(mapped.pData, tint, sizeof tint);
    context->Unmap(cb, 0);

    const UINT stride = 24;
    const UINT offset = 0;
    ID3D11RenderTargetView* targets[] = {view};
    ID3D11Buffer* cbs[] = {cb};
    ID3D11Buffer* vbs[] = {vb};
    context->OMSetRenderTargets(1, targets, nullptr);
    // The viewport has the size of the target, so clip coordinates from -1 to 1 map onto the pixel
    // edges 0 to 8.
    const D3D11_VIEWPORT viewport{0, 0, 8, 8, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->IASetInputLayout(layout);
    context->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->PSSetConstantBuffers(0, 1, cbs);
    context->Draw(3, 0);

    const std::vector<uint32_t> pixels = ReadBack(texture);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // A pixel is covered when its centre lies inside: (x + 0.5) + (y + 0.5) < 8 means x +
            // y < 7. So (3, 3) is red and (4, 4) is blue. Where x + y is 7 the centre lies on the
            // edge itself and the fill rule decides; such a pixel is compared with itself and
            // passes either way.
            const uint32_t expected = x + y < 7 ? 0xFF0000FFu : (x + y > 7 ? 0xFFFF0000u : pixels[y * 8 + x]);
            ASSERT_EQ(pixels[y * 8 + x], expected) << x << "," << y;
        }
    EXPECT_EQ(pixels[0], 0xFF0000FFu);  // top-left red: row 0 is the top
    EXPECT_EQ(pixels[63], 0xFFFF0000u); // bottom-right still blue

    // The same triangle counter-clockwise is culled by the default state.
    const float reversed[] = {-1, 1, 0, 1, 0, 1, -1, -1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1};
    context->ClearRenderTargetView(view, blue);
    D3D11_SUBRESOURCE_DATA reversedData{reversed, 0, 0};
    Com<ID3D11Buffer> vb2;
    // The description of the first buffer serves again, since both arrays hold 18 floats.
    ASSERT_EQ(device->CreateBuffer(&vbDesc, &reversedData, &vb2), S_OK);
    ID3D11Buffer* vbs2[] = {vb2};
    context->IASetVertexBuffers(0, 1, vbs2, &stride, &offset);
    // Shaders, target and layout are still bound, so the winding and the colour are the whole
    // difference. Without culling the upper-left half would now be green.
    context->Draw(3, 0);
    for (uint32_t pixel : ReadBack(texture))
        ASSERT_EQ(pixel, 0xFFFF0000u);
}

// The context holds what is bound to it: the caller may release its own references and draw.
TEST_F(Direct3D, BoundObjectsStayAliveAfterTheCallerReleasesThem) {
    Com<ID3D11Texture2D> texture;
    {
        // Raw pointers here and below, because the test gives up each reference by hand while the
        // object is still bound.
        ID3D11RenderTargetView* view = nullptr;
        MakeTarget(8, 8, &texture.p, &view);
        ID3D11RenderTargetView* targets[] = {view};
        context->OMSetRenderTargets(1, targets, nullptr);
        const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        context->ClearRenderTargetView(view, blue);
        // This was the caller's reference; from here on the binding made above keeps the view
        // alive for the draw.
        view->Release();
    }
    {
        ID3D11VertexShader* vs = nullptr;
        ID3D11PixelShader* ps = nullptr;
        ASSERT_EQ(device->CreateVertexShader(VertexShader, sizeof VertexShader - 1, nullptr, &vs), S_OK);
        ASSERT_EQ(device->CreatePixelShader(PixelShader, sizeof PixelShader - 1, nullptr, &ps), S_OK);
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA,
             0}};
        ID3D11InputLayout* layout = nullptr;
        ASSERT_EQ(device->CreateInputLayout(elements, 2, nullptr, 0, &layout), S_OK);
        // The whole target, green.
        const float vertices[] = {-1, 1, 0, 1, 0, 1, 3, 1, 0, 1, 0, 1, -1, -3, 0, 1, 0, 1};
        D3D11_BUFFER_DESC vbDesc{sizeof vertices, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        D3D11_SUBRESOURCE_DATA data{vertices, 0, 0};
        ID3D11Buffer* vb = nullptr;
        ASSERT_EQ(device->CreateBuffer(&vbDesc, &data, &vb), S_OK);
        const float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // Immutable this time, with the tint given at creation, so no Map is needed before the
        // buffer is handed over to the binding.
        D3D11_BUFFER_DESC cbDesc{16, D3D11_USAGE_IMMUTABLE, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        D3D11_SUBRESOURCE_DATA tintData{tint, 0, 0};
        ID3D11Buffer* cb = nullptr;
        ASSERT_EQ(device->CreateBuffer(&cbDesc, &tintData, &cb), S_OK);
        const UINT stride = 24;
        const UINT offset = 0;
        context->IASetInputLayout(layout);
        context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        context->VSSetShader(vs, nullptr, 0);
        context->PSSetShader(ps, nullptr, 0);
        context->PSSetConstantBuffers(0, 1, &cb);
        // Only the bindings keep them now; their device count is the caller's one reference.
        for (IUnknown* object : std::initializer_list<IUnknown*>{vs, ps, layout, vb, cb})
            EXPECT_EQ(object->Release(), 1u);
    }
    const D3D11_VIEWPORT viewport{0, 0, 8, 8, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // The shaders, the layout, both buffers and the target view are used here after the test has
    // released them. The corners (-1, 1), (3, 1) and (-1, -3) reach beyond the viewport, so the
    // triangle covers all 64 pixels.
    context->Draw(3, 0);
    for (uint32_t pixel : ReadBack(texture))
        ASSERT_EQ(pixel, 0xFF00FF00u);

    // Unbinding lets them go; the device and its context are released by the fixture
    // (under the address sanitizer a cycle would show as a leak).
    context->ClearState();
    // Draws with nothing bound. No pixel is checked afterwards: the call just has to return.
    context->Draw(3, 0);
}

// A device released while objects are bound to its context ends with them.
TEST(Direct3DLifetime, DeviceEndsWithItsBoundObjects) {
    // No fixture here, because its members would hold references of their own and the test follows
    // the device's count down to zero.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                nullptr, &context),
              S_OK);
    D3D11_BUFFER_DESC desc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
    const UINT stride = 16;
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    // The buffer holds the device while the caller holds the buffer.
    EXPECT_EQ(device->AddRef(), 4u);
    // A pair of AddRef and Release reads the count without changing it. The three references are
    // the caller's device pointer, the caller's context and the buffer that the caller holds.
    EXPECT_EQ(device->Release(), 3u);
    buffer->Release();
    // Without the caller's reference to the buffer the count stands at 2 between the pairs. The
    // buffer is still bound, yet the binding adds nothing to the device's count; if it did, the
    // device and its bound objects would keep each other alive.
    EXPECT_EQ(device->AddRef(), 3u);
    EXPECT_EQ(device->Release(), 2u);
    context->Release();
    // Zero is the point of the test: the device ends here although the buffer was not unbound.
    EXPECT_EQ(device->Release(), 0u);
}

// A host narrower than its margins gives a viewport of negative width, a scissor whose right
// lies left of its left: they cover nothing, and what the device makes next still succeeds.
TEST_F(Direct3D, EmptyViewportsAndScissorsLeaveLaterCallsTheirOwnResult) {
    Com<ID3D11Texture2D> texture;
    Com<ID3D11RenderTargetView> view;
    MakeTarget(8, 8, &texture, &view);
    // A negative width, a negative height, a scissor whose right 2 lies left of its left 6, and
    // one whose bottom 1 lies above its top 5. Each stands beside an ordinary partner, so a
    // failure points to one of them.
    const struct {
        D3D11_VIEWPORT viewport;
        D3D11_RECT scissor;
    } cases[] = {{{0, 0, -12, 385, 0, 1}, {0, 0, 8, 8}},
                 {{0, 0, 8, -3, 0, 1}, {0, 0, 8, 8}},
                 {{0, 0, 8, 8, 0, 1}, {6, 0, 2, 8}},
                 {{0, 0, 8, 8, 0, 1}, {0, 5, 8, 1}}};
    for (const auto& c : cases) {
        context->RSSetViewports(1, &c.viewport);
        context->RSSetScissorRects(1, &c.scissor);
        // The creation follows at once, so that an error left over from the two calls above would
        // come out as this call's result. The texture itself has nothing to do with the viewport
        // or the target.
        D3D11_TEXTURE2D_DESC desc{
            640, 770, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
        Com<ID3D11Texture2D> made;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &made), S_OK) << c.viewport.Width << "x" << c.viewport.Height;
        D3D11_BUFFER_DESC bufferDesc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        Com<ID3D11Buffer> buffer;
        EXPECT_EQ(device->CreateBuffer(&bufferDesc, nullptr, &buffer), S_OK) << c.scissor.left << "," << c.scissor.top;
    }
    // The scissor of the last case, {0, 5, 8, 1}, is still set. ClearRenderTargetView takes no
    // notice of viewport and scissor, so all 64 pixels have to become green.
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    context->ClearRenderTargetView(view, green);
    for (uint32_t pixel : ReadBack(texture))
        ASSERT_EQ(pixel, 0xFF00FF00u);
}

TEST_F(Direct3D, MapRefusesWhatCannotBeMapped) {
    D3D11_BUFFER_DESC desc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    Com<ID3D11Buffer> buffer;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // A buffer of default usage is not open to the CPU, so Map refuses it.
    EXPECT_EQ(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);
    // A buffer consists of a single subresource, so index 1 does not exist.
    EXPECT_EQ(context->Map(buffer, 1, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);
    // Constant buffers come in steps of 16 bytes; 20 is not a multiple, so the creation is
    // refused.
    D3D11_BUFFER_DESC odd{20, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    EXPECT_EQ(device->CreateBuffer(&odd, nullptr, &buffer.p), E_INVALIDARG);
    // A width of 0 leaves no texels, which is refused for any format and usage.
    D3D11_TEXTURE2D_DESC bad{0, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, 0, 0, 0};
    Com<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&bad, nullptr, &texture), E_INVALIDARG);
}

TEST_F(Direct3D, StagingReadBackWithDoNotWaitAndQueries) {
    D3D11_TEXTURE2D_DESC desc{
        4, 4, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // Each texel holds its own index in the low byte, so swapped rows or shifted columns would
    // show in the comparison.
    std::vector<uint32_t> source(16);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = 0xFF000000u | static_cast<uint32_t>(i);
    // The row pitch: four texels of four bytes are 16 bytes.
    D3D11_SUBRESOURCE_DATA data{source.data(), 16, 0};
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, &data, &texture), S_OK);
    EXPECT_EQ(ReadBack(texture), source);

    // An event query has no Begin. End marks a place in the stream of commands, and GetData
    // changes from S_FALSE to S_OK once everything before that place is finished.
    D3D11_QUERY_DESC queryDesc{D3D11_QUERY_EVENT, 0};
    Com<ID3D11Query> query;
    ASSERT_EQ(device->CreateQuery(&queryDesc, &query), S_OK);
    context->End(query);
    BOOL done = FALSE;
    // Starting with S_FALSE lets the loop run at least once. An error ends the loop as well, and
    // the check below tells it from success. The flags are 0, so GetData may flush the commands it
    // waits for.
    HRESULT result = S_FALSE;
    while (result == S_FALSE)
        result = context->GetData(query, &done, sizeof done, 0);
    EXPECT_EQ(result, S_OK);
    EXPECT_TRUE(done);
}

// GetDC needs a GDI-compatible surface; the drawing context of Direct2D takes any, and what is
// drawn into it reaches the texture at ReleaseDC.
TEST_F(Direct3D, SurfacesWithoutTheGdiFlagGiveADrawingContext) {
    Com<ID3D11Texture2D> texture;
    Com<ID3D11RenderTargetView> view;
    MakeTarget(4, 2, &texture, &view);
    Com<IDXGISurface1> surface;
    ASSERT_EQ(texture->QueryInterface(ZR_UUIDOF(IDXGISurface1), reinterpret_cast<void**>(&surface)), S_OK);
    HDC dc = nullptr;
    // MakeTarget sets no GDI flag, and without it the interface's own GetDC is refused.
    EXPECT_EQ(surface->GetDC(FALSE, &dc), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(ZRDirect3D_GetSurfaceDrawingDC(nullptr, FALSE, &dc), E_INVALIDARG);
    // The discard argument leaves the image undefined at the start, which is why the test looks at
    // no pixel but the one it paints.
    ASSERT_EQ(ZRDirect3D_GetSurfaceDrawingDC(surface, TRUE, &dc), S_OK);
    ASSERT_NE(dc, nullptr);
    HDC second = nullptr;
    // A texture has one drawing context at a time: until ReleaseDC a second request is refused,
    // and its out pointer is set to null.
    EXPECT_EQ(ZRDirect3D_GetSurfaceDrawingDC(surface, TRUE, &second), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(second, nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
    // Right and bottom are exclusive, so this is the single pixel (1, 1), index 1 * 4 + 1 = 5 in
    // the 4 pixel wide texture.
    const RECT pixel{1, 1, 2, 2};
    EXPECT_NE(FillRect(dc, &pixel, brush), 0);
    DeleteObject(brush);
    // A null rectangle means the whole surface was drawn. The colour RGB(10, 20, 30) is 0A, 14, 1E
    // in hex and so reads 0x1E140A with red in the low byte.
    ASSERT_EQ(surface->ReleaseDC(nullptr), S_OK);
    // Format 28 holds red in the low byte.
    EXPECT_EQ(ReadBack(texture)[5] & 0xFFFFFFu, 0x1E140Au);
}

// Direct2D draws into a multisampled target through the same drawing context: what it draws
// reaches every sample, and the resolve shows it beside the cleared pixels.
TEST_F(Direct3D, DrawingContextsReachMultisampledSurfaces) {
    // The sample description {4, 0} asks for four samples a pixel. The GDI flag is absent, as the
    // drawing context does not need it.
    D3D11_TEXTURE2D_DESC desc{
        4, 2, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {4, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    Com<ID3D11RenderTargetView> view;
    ASSERT_EQ(device->CreateRenderTargetView(texture, nullptr, &view), S_OK);
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    context->ClearRenderTargetView(view, blue);
    Com<IDXGISurface1> surface;
    ASSERT_EQ(texture->QueryInterface(ZR_UUIDOF(IDXGISurface1), reinterpret_cast<void**>(&surface)), S_OK);
    HDC dc = nullptr;
    // Without discard the image starts with the texture's pixels. That matters, because the null
    // rectangle at ReleaseDC writes the whole surface back, and the blue around the drawing has to
    // survive.
    ASSERT_EQ(ZRDirect3D_GetSurfaceDrawingDC(surface, FALSE, &dc), S_OK);
    HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
    // Columns 1 and 2 of row 1, which are the indices 5 and 6 checked below.
    const RECT pixel{1, 1, 3, 2};
    EXPECT_NE(FillRect(dc, &pixel, brush), 0);
    DeleteObject(brush);
    ASSERT_EQ(surface->ReleaseDC(nullptr), S_OK);

    // A multisampled texture cannot be copied into a staging one, so its samples are first
    // averaged into a texture with one sample. Had the drawing missed some samples, the average
    // would be a mixture with blue.
    desc.SampleDesc = {1, 0};
    Com<ID3D11Texture2D> resolved;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &resolved), S_OK);
    context->ResolveSubresource(resolved, 0, texture, 0, DXGI_FORMAT_B8G8R8A8_UNORM);
    const std::vector<uint32_t> pixels = ReadBack(resolved);
    ASSERT_EQ(pixels.size(), 8u);
    // The mask leaves the alpha byte out. In this format blue is the low byte, so RGB(10, 20, 30)
    // reads 0x0A141E and the cleared blue 0x0000FF.
    for (int k = 0; k < 8; ++k) {
        const bool drawn = k == 5 || k == 6;
        EXPECT_EQ(pixels[static_cast<size_t>(k)] & 0xFFFFFFu, drawn ? 0x0A141Eu : 0x0000FFu) << k;
    }
    // The context draws on as before: a clear through the view still reaches the target.
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // Pixel 5 was painted through GDI before, so red there shows that the view still leads to the
    // same samples.
    context->ClearRenderTargetView(view, red);
    context->ResolveSubresource(resolved, 0, texture, 0, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(ReadBack(resolved)[5] & 0xFFFFFFu, 0xFF0000u);
}

// Only the dirty rectangle goes up, and the pixels around it keep every sample: no edge of
// half-written samples beside its left or top side.
TEST_F(Direct3D, ADirtyRectangleOfAMultisampledSurfaceLeavesItsNeighboursAsTheyWere) {
    D3D11_TEXTURE2D_DESC desc{
        8, 6, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {4, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    Com<ID3D11RenderTargetView> view;
    ASSERT_EQ(device->CreateRenderTargetView(texture, nullptr, &view), S_OK);
    const float grey[4] = {0.95f, 0.95f, 0.95f, 1.0f};
    context->ClearRenderTargetView(view, grey);
    Com<IDXGISurface1> surface;
    ASSERT_EQ(texture->QueryInterface(ZR_UUIDOF(IDXGISurface1), reinterpret_cast<void**>(&surface)), S_OK);
    HDC dc = nullptr;
    ASSERT_EQ(ZRDirect3D_GetSurfaceDrawingDC(surface, FALSE, &dc), S_OK);
    HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
    // Three by three pixels, columns 3 to 5 and rows 2 to 4. The rectangle touches no border of
    // the 8 x 6 surface, so it has neighbours on all four sides.
    RECT area{3, 2, 6, 5};
    EXPECT_NE(FillRect(dc, &area, brush), 0);
    DeleteObject(brush);
    // The same rectangle is named as dirty, so these nine pixels are what goes into the texture.
    ASSERT_EQ(surface->ReleaseDC(&area), S_OK);

    desc.SampleDesc = {1, 0};
    Com<ID3D11Texture2D> resolved;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &resolved), S_OK);
    // The resolve averages four samples, so a neighbour's colour would shift if even one of its
    // samples had been overwritten.
    context->ResolveSubresource(resolved, 0, texture, 0, DXGI_FORMAT_B8G8R8A8_UNORM);
    const std::vector<uint32_t> pixels = ReadBack(resolved);
    ASSERT_EQ(pixels.size(), 48u);
    // 0.95 * 255 is 242.25, so the stored grey depends on rounding. The corner pixel lies outside
    // the rectangle and gives the value as it was really stored.
    const uint32_t background = pixels[0] & 0xFFFFFFu;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool drawn = x >= 3 && x < 6 && y >= 2 && y < 5;
            EXPECT_EQ(pixels[static_cast<size_t>(y * 8 + x)] & 0xFFFFFFu, drawn ? 0x0A141Eu : background)
                << x << ", " << y;
        }
}

// A texture update and a buffer write are recorded, the texture is checked to be unchanged, then
// the list is executed and both results are read.
TEST_F(Direct3D, DeferredContextsRecordWhatImmediateContextsReplay) {
    Com<ID3D11DeviceContext> deferred;
    ASSERT_EQ(device->CreateDeferredContext(0, &deferred), S_OK);
    EXPECT_EQ(deferred->GetType(), D3D11_DEVICE_CONTEXT_DEFERRED);
    EXPECT_EQ(context->GetType(), D3D11_DEVICE_CONTEXT_IMMEDIATE);
    D3D11_TEXTURE2D_DESC desc{
        4, 2, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    D3D11_BUFFER_DESC bufferDesc{16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    Com<ID3D11Buffer> buffer;
    ASSERT_EQ(device->CreateBuffer(&bufferDesc, nullptr, &buffer), S_OK);
    {
        // The recorded bytes are the caller's at the time of the call.
        std::vector<uint32_t> pixels(8, 0xFF112233u);
        deferred->UpdateSubresource(texture, 0, nullptr, pixels.data(), 16, 0);
        // Overwrites the source after the call. The recording has to hold its own copy, or the
        // replay would bring zeros into the texture.
        std::fill(pixels.begin(), pixels.end(), 0u);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // While recording, the buffer's later contents are unknown, so a deferred context maps it
        // for writing with discard. For the same reason the request to read, a few calls on, is
        // refused.
        ASSERT_EQ(deferred->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        std::memset(mapped.pData, 0x5A, 16);
        deferred->Unmap(buffer, 0);
        EXPECT_EQ(deferred->Map(buffer, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
    }
    BOOL done = FALSE;
    // A recording context cannot report the progress of the GPU, so asking it for query results is
    // an invalid call.
    EXPECT_EQ(deferred->GetData(nullptr, &done, sizeof done, 0), DXGI_ERROR_INVALID_CALL);
    Com<ID3D11CommandList> list;
    // Moves the recorded commands into the list. FALSE means the deferred context does not get its
    // state back and starts again from the default.
    ASSERT_EQ(deferred->FinishCommandList(FALSE, &list), S_OK);
    Com<ID3D11CommandList> none;
    // The immediate context records nothing, so it has no list to finish.
    EXPECT_EQ(context->FinishCommandList(FALSE, &none), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(ReadBack(texture), std::vector<uint32_t>(8, 0u)) << "nothing runs before the list is executed";
    context->ExecuteCommandList(list, FALSE);
    EXPECT_EQ(ReadBack(texture), std::vector<uint32_t>(8, 0xFF112233u));
    // The CPU may write the dynamic buffer but not read it, so its bytes are copied to a staging
    // buffer. The last one, index 15, is checked to show that the write reached the end of the
    // buffer.
    D3D11_BUFFER_DESC stagingDesc{16, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    Com<ID3D11Buffer> staging;
    ASSERT_EQ(device->CreateBuffer(&stagingDesc, nullptr, &staging), S_OK);
    context->CopyResource(staging, buffer);
    D3D11_MAPPED_SUBRESOURCE read{};
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &read), S_OK);
    EXPECT_EQ(static_cast<const uint8_t*>(read.pData)[15], 0x5A);
    context->Unmap(staging, 0);
}

TEST_F(Direct3D, ArraysMultisamplingAndViews) {
    D3D11_TEXTURE2D_DESC desc{
        8, 8, 1, 3, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    Com<ID3D11Texture2D> array;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &array), S_OK);
    // By position: format, dimension, first level 0, -1 for all levels, first slice 0 and three
    // slices, which is the whole array.
    D3D11_SHADER_RESOURCE_VIEW_DESC view{
        DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURE2DARRAY, 0, static_cast<UINT>(-1), 0, 3};
    Com<ID3D11ShaderResourceView> arrayView;
    EXPECT_EQ(device->CreateShaderResourceView(array, &view, &arrayView), S_OK);
    // A view of some slices only, or of another dimension, is refused.
    view.ArraySize = 2;
    Com<ID3D11ShaderResourceView> refused;
    EXPECT_EQ(device->CreateShaderResourceView(array, &view, &refused), E_INVALIDARG);
    view.ArraySize = 3;
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    EXPECT_EQ(device->CreateShaderResourceView(array, &view, &refused), E_INVALIDARG);

    // Arrays and multisampled textures start empty on the GPU.
    const std::uint8_t texels[8 * 8 * 4] = {};
    // The pitch is 8 texels of 4 bytes. The description that was accepted above without data is
    // refused with it.
    const D3D11_SUBRESOURCE_DATA initial{texels, 32, 0};
    Com<ID3D11Texture2D> withData;
    EXPECT_EQ(device->CreateTexture2D(&desc, &initial, &withData), E_INVALIDARG);
    desc.ArraySize = 1;
    desc.SampleDesc.Count = 4;
    Com<ID3D11Texture2D> multisampled;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &multisampled), S_OK);
    // Four samples were accepted a moment ago with the same description, so the refusal comes from
    // the count of 3.
    desc.SampleDesc.Count = 3;
    Com<ID3D11Texture2D> odd;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &odd), E_INVALIDARG);
    desc.SampleDesc.Count = 4;
    // A staging texture exists for the CPU to read texels, and a multisampled one is refused. This
    // is why the tests resolve such textures before they read them.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &odd), E_INVALIDARG);

    // Mips of a texture made for them.
    D3D11_TEXTURE2D_DESC mipped{16,
                                16,
                                0,
                                1,
                                DXGI_FORMAT_R8G8B8A8_UNORM,
                                {1, 0},
                                D3D11_USAGE_DEFAULT,
                                D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                                0,
                                D3D11_RESOURCE_MISC_GENERATE_MIPS};
    Com<ID3D11Texture2D> texture;
    // A level count of 0 asks for the full chain, here 16, 8, 4, 2 and 1, which is five levels.
    // GenerateMips needs both bind flags beside its own misc flag, since it reads one level and
    // renders the next.
    ASSERT_EQ(device->CreateTexture2D(&mipped, nullptr, &texture), S_OK);
    Com<ID3D11ShaderResourceView> mips;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &mips), S_OK);
    context->GenerateMips(mips);
    // A null view has to be tolerated. No pixels are read after either call.
    context->GenerateMips(nullptr);
}

// HLSL of the compute stage, compiled by the layer; a failure shows the compiler's log.
bool CompileCompute(ID3D11Device* device, const char* hlsl, Com<ID3D11ComputeShader>& shader) {
    // Both blobs are released on return. The shader is passed by reference, because a copied
    // holder would release the same pointer a second time.
    Com<ID3DBlob> code;
    Com<ID3DBlob> log;
    // The entry point and the target are fixed, so each text passed in has to call its function
    // main and be written for shader model 5.
    const HRESULT result =
        D3DCompile(hlsl, std::strlen(hlsl), nullptr, nullptr, nullptr, "main", "cs_5_0", 0, 0, &code, &log);
    EXPECT_EQ(result, S_OK) << (log.p != nullptr ? std::string(static_cast<const char*>(log->GetBufferPointer()),
                                                               log->GetBufferSize())
                                                 : std::string());
    if (result != S_OK)
        return false;
    const HRESULT created =
        device->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader);
    // Here the compiled text is printed and not the log: HLSL that compiled but was then refused
    // is a matter of the code produced.
    EXPECT_EQ(created, S_OK) << std::string(static_cast<const char*>(code->GetBufferPointer()), code->GetBufferSize());
    // Handed back as a bool so that the test can stop itself with ASSERT_TRUE, which a helper
    // cannot do for it.
    return created == S_OK;
}

// The 32-bit texels of a staging copy of a texture of one sample, row 0 first.
std::vector<uint32_t> StagedTexels(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                                   DXGI_FORMAT format) {
    // Unlike ReadBack, this takes the staging format from the caller. A typeless depth texture can
    // so be copied into a typed format of the same family, while size and levels come from the
    // texture.
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    desc.Format = format;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    Com<ID3D11Texture2D> staging;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
    context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    std::vector<uint32_t> texels(desc.Width * desc.Height);
    // After a failed Map the pointer is still null. The texels then stay zero, and the test fails
    // in its comparisons without reading from a null address.
    if (mapped.pData != nullptr) {
        for (UINT row = 0; row < desc.Height; ++row)
            std::memcpy(&texels[row * desc.Width], static_cast<const uint8_t*>(mapped.pData) + row * mapped.RowPitch,
                        desc.Width * 4);
        context->Unmap(staging, 0);
    }
    return texels;
}

float AsFloat(uint32_t bits) {
    float value;
    // Takes over the bits, where a cast would convert the number: 0x3F800000 becomes 1.0 and not
    // 1065353216.
    std::memcpy(&value, &bits, 4);
    return value;
}

TEST_F(Direct3D, UnorderedAccessViewsOfTexturesAndArrays) {
    D3D11_TEXTURE2D_DESC desc{
        4, 2, 1, 1, DXGI_FORMAT_R32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0, 0};
    Com<ID3D11Texture2D> plain;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &plain), S_OK);
    // Zeroed first, since the description ends in a union of which each dimension uses its own
    // part.
    D3D11_UNORDERED_ACCESS_VIEW_DESC view{};
    view.Format = DXGI_FORMAT_R32_FLOAT;
    view.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
    view.Texture2D.MipSlice = 0;
    Com<ID3D11UnorderedAccessView> plainView;
    ASSERT_EQ(device->CreateUnorderedAccessView(plain, &view, &plainView), S_OK);
    D3D11_UNORDERED_ACCESS_VIEW_DESC echoed{};
    plainView->GetDesc(&echoed);
    EXPECT_EQ(echoed.Format, DXGI_FORMAT_R32_FLOAT);
    EXPECT_EQ(echoed.ViewDimension, D3D11_UAV_DIMENSION_TEXTURE2D);

    // Refused: another dimension, another layout, a missing mip, a texture without the bind
    // flag, a multisampled texture, an sRGB one (no image format).
    Com<ID3D11UnorderedAccessView> refused;
    // Each refused view differs from the accepted one in a single field, which is put back before
    // the next attempt, so the cause of each refusal is known.
    view.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
    EXPECT_EQ(device->CreateUnorderedAccessView(plain, &view, &refused), E_INVALIDARG);
    view.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
    view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    EXPECT_EQ(device->CreateUnorderedAccessView(plain, &view, &refused), E_INVALIDARG);
    view.Format = DXGI_FORMAT_R32_FLOAT;
    // The texture has one level, so 0 is the one level that exists.
    view.Texture2D.MipSlice = 1;
    EXPECT_EQ(device->CreateUnorderedAccessView(plain, &view, &refused), E_INVALIDARG);
    // The unary plus turns each lambda into a plain function pointer. Lambdas have a type of their
    // own, and the braced list needs one common type.
    for (auto change : {+[](D3D11_TEXTURE2D_DESC& d) { d.BindFlags = D3D11_BIND_SHADER_RESOURCE; },
                        +[](D3D11_TEXTURE2D_DESC& d) { d.SampleDesc.Count = 4; },
                        +[](D3D11_TEXTURE2D_DESC& d) { d.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB; }}) {
        D3D11_TEXTURE2D_DESC other = desc;
        change(other);
        Com<ID3D11Texture2D> texture;
        ASSERT_EQ(device->CreateTexture2D(&other, nullptr, &texture), S_OK);
        // Without a description the view takes the texture's own format and dimension, so the
        // refusal comes from the property changed above. The texture itself was created without
        // complaint.
        EXPECT_EQ(device->CreateUnorderedAccessView(texture, nullptr, &refused), E_INVALIDARG);
    }
    EXPECT_EQ(refused.p, nullptr);

    // The whole array, then slices 1 and 2 of it; a reading pass copies each slice's first texel out.
    D3D11_TEXTURE2D_DESC arrayDesc = desc;
    // Three slices, with both bind flags: the filling shaders write the array through unordered
    // access views and the last one reads it as a shader resource.
    arrayDesc.ArraySize = 3;
    arrayDesc.BindFlags = D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE;
    Com<ID3D11Texture2D> array;
    ASSERT_EQ(device->CreateTexture2D(&arrayDesc, nullptr, &array), S_OK);
    Com<ID3D11UnorderedAccessView> whole;
    ASSERT_EQ(device->CreateUnorderedAccessView(array, nullptr, &whole), S_OK);
    // For an array the missing description is filled in as an array view over all three slices.
    whole->GetDesc(&echoed);
    EXPECT_EQ(echoed.ViewDimension, D3D11_UAV_DIMENSION_TEXTURE2DARRAY);
    EXPECT_EQ(echoed.Texture2DArray.ArraySize, 3u);
    D3D11_UNORDERED_ACCESS_VIEW_DESC part{};
    part.Format = DXGI_FORMAT_R32_FLOAT;
    part.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
    // The fields are level, first slice and number of slices. Three slices from slice 1 would end
    // at 4, beyond the array's 3; two end exactly at 3 and are accepted below.
    part.Texture2DArray = {0, 1, 3};
    EXPECT_EQ(device->CreateUnorderedAccessView(array, &part, &refused), E_INVALIDARG);
    part.Texture2DArray = {0, 1, 2};
    Com<ID3D11UnorderedAccessView> slices;
    ASSERT_EQ(device->CreateUnorderedAccessView(array, &part, &slices), S_OK);

    Com<ID3D11ComputeShader> fill;
    Com<ID3D11ComputeShader> numbered;
    Com<ID3D11ComputeShader> gather;
    // A group of 4 x 2 x 1 threads covers one slice of the 4 x 2 texture, so the third number of a
    // Dispatch says how many slices are written. The three in the recorded pass fill the array
    // with 9.0.
    ASSERT_TRUE(CompileCompute(device, R"(
RWTexture2DArray<float> output : register(u0);
[numthreads(4, 2, 1)]
void main(uint3 id : SV_DispatchThreadID) { output[id] = 9.0; }
)",
                               fill));
    // The z counts from the first slice of the view. Through the view of slices 1 and 2, z = 0
    // writes 1.0 into slice 1 and z = 1 writes 2.0 into slice 2, while slice 0 keeps its 9.0.
    ASSERT_TRUE(CompileCompute(device, R"(
RWTexture2DArray<float> output : register(u0);
[numthreads(4, 2, 1)]
void main(uint3 id : SV_DispatchThreadID) { output[id] = id.z + 1.0; }
)",
                               numbered));
    // Thread x reads texel (0, 0) of slice x and writes it to texel (x, 0) of the plain texture.
    // The output register is u1, so its view is bound to slot 1 below and not to slot 0.
    ASSERT_TRUE(CompileCompute(device, R"(
Texture2DArray<float> input : register(t0);
RWTexture2D<float> output : register(u1);
[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) { output[id.xy] = input.Load(int4(0, 0, id.x, 0)); }
)",
                               gather));
    // The filling pass is recorded by a deferred context and replayed.
    ID3D11UnorderedAccessView* views[] = {whole};
    Com<ID3D11DeviceContext> deferred;
    ASSERT_EQ(device->CreateDeferredContext(0, &deferred), S_OK);
    deferred->CSSetShader(fill, nullptr, 0);
    deferred->CSSetUnorderedAccessViews(0, 1, views, nullptr);
    deferred->Dispatch(1, 1, 3);
    Com<ID3D11CommandList> list;
    ASSERT_EQ(deferred->FinishCommandList(FALSE, &list), S_OK);
    context->ExecuteCommandList(list, FALSE);
    // The array of pointers can be used again, as the recorded calls read it when they were made
    // and the list has already run.
    views[0] = slices;
    context->CSSetShader(numbered, nullptr, 0);
    context->CSSetUnorderedAccessViews(0, 1, views, nullptr);
    context->Dispatch(1, 1, 2);

    Com<ID3D11ShaderResourceView> arrayResource;
    ASSERT_EQ(device->CreateShaderResourceView(array, nullptr, &arrayResource), S_OK);
    ID3D11ShaderResourceView* resources[] = {arrayResource};
    // Takes the array out of slot 0 before it is bound for reading: Direct3D does not let one
    // resource be bound for shader writes and as a shader input at the same time.
    views[0] = nullptr;
    context->CSSetUnorderedAccessViews(0, 1, views, nullptr);
    views[0] = plainView;
    context->CSSetUnorderedAccessViews(1, 1, views, nullptr);
    context->CSSetShaderResources(0, 1, resources);
    context->CSSetShader(gather, nullptr, 0);
    // Three groups of one thread each, so x runs over 0, 1 and 2, one for each slice. The first
    // row of the plain texture then reads 9, 1, 2.
    context->Dispatch(3, 1, 1);
    const std::vector<uint32_t> texels = StagedTexels(device, context, plain, DXGI_FORMAT_R32_FLOAT);
    EXPECT_EQ(AsFloat(texels[0]), 9.0f);
    EXPECT_EQ(AsFloat(texels[1]), 1.0f);
    EXPECT_EQ(AsFloat(texels[2]), 2.0f);
    // Unbinds everything, so that the context keeps no reference to the views and shaders of this
    // test.
    context->ClearState();
}

TEST_F(Direct3D, DepthReadBackThroughStagingAndComputeShaders) {
    // One sample: the depth-stencil texels copied as they are, depth in the low 24 bits.
    D3D11_TEXTURE2D_DESC desc{8,
                              4,
                              1,
                              1,
                              DXGI_FORMAT_R24G8_TYPELESS,
                              {1, 0},
                              D3D11_USAGE_DEFAULT,
                              D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE,
                              0,
                              0};
    Com<ID3D11Texture2D> depth;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &depth), S_OK);
    Com<ID3D11DepthStencilView> depthView;
    ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, &depthView), S_OK);
    // Depth and stencil get values that cannot be taken for each other, so exchanged parts of the
    // texel would show.
    context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.25f, 7);
    // The stencil sits in the high byte and has to be exactly 7. A quarter of 0xFFFFFF is
    // 4194303.75, which is no whole number, so the depth may be off by 1 in either direction.
    for (const uint32_t texel : StagedTexels(device, context, depth, DXGI_FORMAT_R24_UNORM_X8_TYPELESS)) {
        EXPECT_EQ(texel >> 24, 7u);
        EXPECT_NEAR(static_cast<double>(texel & 0xFFFFFF), 0.25 * 0xFFFFFF, 1.0);
    }

    // Four samples: a compute shader reads them through a view of the depth and writes floats.
    desc.SampleDesc.Count = 4;
    Com<ID3D11Texture2D> multisampled;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &multisampled), S_OK);
    Com<ID3D11DepthStencilView> multisampledView;
    ASSERT_EQ(device->CreateDepthStencilView(multisampled, nullptr, &multisampledView), S_OK);
    context->ClearDepthStencilView(multisampledView, D3D11_CLEAR_DEPTH, 0.75f, 0);
    // The texture has a typeless format, so the view has to name a typed one; this format reads
    // the depth and leaves the stencil out.
    D3D11_SHADER_RESOURCE_VIEW_DESC read{
        DXGI_FORMAT_R24_UNORM_X8_TYPELESS, D3D11_SRV_DIMENSION_TEXTURE2DMS, 0, 1, 0, 1};
    Com<ID3D11ShaderResourceView> depthResource;
    ASSERT_EQ(device->CreateShaderResourceView(multisampled, &read, &depthResource), S_OK);
    D3D11_TEXTURE2D_DESC floats{
        8, 4, 1, 1, DXGI_FORMAT_R32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0, 0};
    Com<ID3D11Texture2D> resolved;
    ASSERT_EQ(device->CreateTexture2D(&floats, nullptr, &resolved), S_OK);
    Com<ID3D11UnorderedAccessView> resolvedView;
    ASSERT_EQ(device->CreateUnorderedAccessView(resolved, nullptr, &resolvedView), S_OK);
    Com<ID3D11ComputeShader> shader;
    // Reads sample 3, the last of the four, and adds the column number. Each column so has a value
    // of its own, 0.75 in column 0 and 7.75 in column 7, and one constant for the whole image
    // would not pass.
    ASSERT_TRUE(CompileCompute(device, R"(
Texture2DMS<float> input : register(t0);
RWTexture2D<float> output : register(u0);
[numthreads(8, 4, 1)]
void main(uint3 id : SV_DispatchThreadID) { output[id.xy] = input.Load(int2(id.xy), 3) + id.x; }
)",
                               shader));
    ID3D11ShaderResourceView* resources[] = {depthResource};
    ID3D11UnorderedAccessView* views[] = {resolvedView};
    context->CSSetShader(shader, nullptr, 0);
    context->CSSetShaderResources(0, 1, resources);
    context->CSSetUnorderedAccessViews(0, 1, views, nullptr);
    context->Dispatch(1, 1, 1);
    const std::vector<uint32_t> texels = StagedTexels(device, context, resolved, DXGI_FORMAT_R32_FLOAT);
    // The remainder gives back the column: texel 9 is column 1 of the second row and has to hold
    // 1.75.
    for (UINT i = 0; i < texels.size(); ++i)
        EXPECT_NEAR(AsFloat(texels[i]), 0.75f + static_cast<float>(i % 8), 1e-6f) << i;
    context->ClearState();
}

TEST_F(Direct3D, RemovedDevicesGiveTheirReason) {
    EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
    // S_OK is no reason for a removal, and null is no device. Both calls give FALSE and remove
    // nothing.
    EXPECT_FALSE(ZRDirect3D_RemoveDevice(device, S_OK));
    EXPECT_FALSE(ZRDirect3D_RemoveDevice(nullptr, DXGI_ERROR_DEVICE_REMOVED));
    EXPECT_TRUE(ZRDirect3D_RemoveDevice(device, DXGI_ERROR_DEVICE_HUNG));
    // The device reports the very code it was removed with, and not a general one.
    EXPECT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_HUNG);
}

TEST_F(Direct3D, CompilerGivesCodeOrItsLog) {
    const char good[] = "float4 main(float4 p : SV_POSITION) : SV_TARGET { return p; }";
    Com<ID3DBlob> code;
    Com<ID3DBlob> errors;
    ASSERT_EQ(D3DCompile(good, sizeof good - 1, nullptr, nullptr, nullptr, "main", "ps_5_0", 0, 0, &code, &errors),
              S_OK);
    // The blob holds text: D3DCompile turns HLSL into GLSL, and that GLSL is what the creation
    // calls of this layer accept.
    const std::string glsl(static_cast<const char*>(code->GetBufferPointer()), code->GetBufferSize());
    EXPECT_NE(glsl.find("#version 450"), std::string::npos) << glsl;
    Com<ID3D11PixelShader> shader;
    EXPECT_EQ(device->CreatePixelShader(glsl.data(), glsl.size(), nullptr, &shader), S_OK);

    // The parameter list breaks off and the returned name is not declared, so there can be no
    // code. The compiler has to leave the code pointer null and explain itself in the log.
    const char bad[] = "float4 main( : SV_TARGET { return undefined_name; }";
    Com<ID3DBlob> none;
    Com<ID3DBlob> log;
    EXPECT_EQ(D3DCompile(bad, sizeof bad - 1, nullptr, nullptr, nullptr, "main", "ps_5_0", 0, 0, &none, &log), E_FAIL);
    EXPECT_EQ(none.p, nullptr);
    ASSERT_NE(log.p, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(log->GetBufferPointer()), log->GetBufferSize()).find("ERROR"),
              std::string::npos);
    // No result pointer, another entry point or an unknown stage: refused with a reason.
    EXPECT_EQ(D3DCompile(good, sizeof good - 1, nullptr, nullptr, nullptr, "main", "ps_5_0", 0, 0, nullptr, nullptr),
              E_INVALIDARG);
    Com<ID3DBlob> other;
    Com<ID3DBlob> reason;
    // The source has no function of this name. E_INVALIDARG marks a bad argument, where a fault in
    // the source gives E_FAIL, and the reason still arrives in the log.
    EXPECT_EQ(D3DCompile(good, sizeof good - 1, nullptr, nullptr, nullptr, "entry", "ps_5_0", 0, 0, &other, &reason),
              E_INVALIDARG);
    EXPECT_NE(reason.p, nullptr);
    Com<ID3DBlob> stage;
    // No address for a log is passed, so the refusal also has to work without one.
    EXPECT_EQ(D3DCompile(good, sizeof good - 1, nullptr, nullptr, nullptr, "main", "xs_5_0", 0, 0, &stage, nullptr),
              E_INVALIDARG);
}

// Level l of the textures below is filled with one colour, red 0x10 * (l + 1).
uint32_t LevelColor(UINT level) { return 0xFF000000u | (0x10u * (level + 1)); }

// Parentheses and not braces: braces would be read as a list of two elements.
std::vector<uint32_t> Filled(size_t count, uint32_t value) { return std::vector<uint32_t>(count, value); }

// The pixels of one level of a staging texture.
std::vector<uint32_t> MappedLevel(ID3D11DeviceContext* context, ID3D11Texture2D* staging, UINT level) {
    D3D11_TEXTURE2D_DESC desc;
    staging->GetDesc(&desc);
    // Each level halves the one before, rounded down, but a side stays at 1 once it is there:
    // level 3 of 8 x 2 is 1 x 1 and not 1 x 0.
    const UINT width = std::max(1u, desc.Width >> level);
    const UINT height = std::max(1u, desc.Height >> level);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(staging, level, D3D11_MAP_READ, 0, &mapped), S_OK);
    // An empty vector equals no level, so a failed Map also fails the comparison in the test.
    if (mapped.pData == nullptr)
        return {};
    // The rows of a staging level are expected without padding, measured by the width of this
    // level and not by that of the whole texture.
    EXPECT_EQ(mapped.RowPitch, width * 4);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (UINT row = 0; row < height; ++row)
        std::memcpy(&pixels[row * width], static_cast<const uint8_t*>(mapped.pData) + row * mapped.RowPitch, width * 4);
    context->Unmap(staging, level);
    return pixels;
}

TEST_F(Direct3D, MipLevelsKeepTheirPixelsThroughDataCopiesAndSampling) {
    // An 8 x 8 texture of four levels, each given its own pixels at creation.
    D3D11_TEXTURE2D_DESC desc{
        8, 8, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    std::vector<std::vector<uint32_t>> levels;
    std::vector<D3D11_SUBRESOURCE_DATA> initial;
    for (UINT level = 0; level < 4; ++level)
        levels.push_back(Filled(static_cast<size_t>(8 >> level) * (8 >> level), LevelColor(level)));
    // The row pitches are 32, 16, 8 and 4 bytes. The entries point into levels, so those vectors
    // have to stay unchanged until the texture is made.
    for (UINT level = 0; level < 4; ++level)
        initial.push_back({levels[level].data(), (8u >> level) * 4, 0});
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, initial.data(), &texture), S_OK);
    D3D11_TEXTURE2D_DESC tooMany = desc;
    // Halving 8 gives 8, 4, 2 and 1, four levels. There is no size for a fifth, so it is refused.
    tooMany.MipLevels = 5;
    Com<ID3D11Texture2D> refused;
    EXPECT_EQ(device->CreateTexture2D(&tooMany, nullptr, &refused), E_INVALIDARG);

    // Every level comes back through a staging copy of the whole texture.
    D3D11_TEXTURE2D_DESC stagingDesc = desc;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.BindFlags = 0;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Com<ID3D11Texture2D> staging;
    ASSERT_EQ(device->CreateTexture2D(&stagingDesc, nullptr, &staging), S_OK);
    context->CopyResource(staging, texture);
    for (UINT level = 0; level < 4; ++level)
        EXPECT_EQ(MappedLevel(context, staging, level), levels[level]) << "level " << level;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // The subresources are the levels 0 to 3, so 4 is past the end.
    EXPECT_EQ(context->Map(staging, 4, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);

    // A level written with a box, then one level copied alone into a staging texture of one level.
    const std::vector<uint32_t> patch = Filled(4, 0xFF00FF00u);
    // Left, top, front, right, bottom, back, the last three exclusive. The box covers columns 1
    // and 2 of rows 1 and 2, four texels, which the patch supplies in rows of 8 bytes.
    const D3D11_BOX box{1, 1, 0, 3, 3, 1};
    context->UpdateSubresource(texture, 1, &box, patch.data(), 8, 0);
    D3D11_TEXTURE2D_DESC single = stagingDesc;
    // Level 1 of the 8 x 8 texture is 4 x 4, so a copy without a box fits this texture exactly.
    single.Width = single.Height = 4;
    single.MipLevels = 1;
    Com<ID3D11Texture2D> one;
    ASSERT_EQ(device->CreateTexture2D(&single, nullptr, &one), S_OK);
    context->CopySubresourceRegion(one, 0, 0, 0, 0, texture, 1, nullptr);
    std::vector<uint32_t> expected = levels[1];
    for (UINT y = 1; y < 3; ++y)
        for (UINT x = 1; x < 3; ++x)
            expected[y * 4 + x] = 0xFF00FF00u;
    EXPECT_EQ(MappedLevel(context, one, 0), expected);
    // Part of the smallest level, to an offset in the staging level; the rest stays as it was.
    const D3D11_BOX corner{0, 0, 0, 1, 1, 1};
    context->CopySubresourceRegion(one, 0, 3, 2, 0, texture, 3, &corner);
    // The one texel of level 3, with the value 0xFF000040, lands at column 3 of row 2, which is
    // index 11.
    expected[2 * 4 + 3] = LevelColor(3);
    EXPECT_EQ(MappedLevel(context, one, 0), expected);
    // And back from staging into a level of a texture.
    context->CopySubresourceRegion(texture, 2, 0, 0, 0, one, 0, &box);
    context->CopyResource(staging, texture);
    // The box picked columns 1 and 2 of rows 1 and 2 out of the staging texture, exactly the green
    // patch. The texel written at (3, 2) lies outside it, so all four texels of the 2 x 2 level
    // are green.
    std::vector<uint32_t> level2 = levels[2];
    level2[0] = level2[1] = level2[2] = 0xFF00FF00u;
    level2[3] = 0xFF00FF00u;
    EXPECT_EQ(MappedLevel(context, staging, 2), level2);
}

// The GLSL code of an HLSL shader; the compiler's log on failure.
std::string CompileHlsl(const std::string& text, const char* target) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    // Each shader text passed in names its function main. The log is null when there is nothing to
    // report, hence the check before it is printed.
    EXPECT_EQ(D3DCompile(text.data(), text.size(), nullptr, nullptr, nullptr, "main", target, 0, 0, &code, &errors),
              S_OK)
        << (errors != nullptr
                ? std::string(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize())
                : std::string());
    SafeRelease(errors);
    // The text is copied before the blob is released. Without a blob the string stays empty; the
    // failure has already been recorded above.
    std::string glsl = code != nullptr
                           ? std::string(static_cast<const char*>(code->GetBufferPointer()), code->GetBufferSize())
                           : std::string();
    SafeRelease(code);
    return glsl;
}

// One triangle over the whole viewport, from the vertex ids alone.
const char FullScreenTriangle[] = "float4 main(uint id : SV_VertexID) : SV_Position {\n"
                                  "    float2 uv = float2((id << 1) & 2, id & 2);\n"
                                  "    return float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);\n"
                                  "}\n";

// The same picture is drawn through two samplers that differ in their highest level. Since each
// level has one colour, the colour of the target tells which sampler the shader really used.
TEST_F(Direct3D, CompiledShadersSampleThroughTheirSamplerRegisters) {
    // Levels of distinct colours; s0 stops at level 0, s1 reaches level 3.
    D3D11_TEXTURE2D_DESC desc{
        8, 8, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    std::vector<std::vector<uint32_t>> levels;
    std::vector<D3D11_SUBRESOURCE_DATA> initial;
    for (UINT level = 0; level < 4; ++level)
        levels.push_back(Filled(static_cast<size_t>(8 >> level) * (8 >> level), LevelColor(level)));
    for (UINT level = 0; level < 4; ++level)
        initial.push_back({levels[level].data(), (8u >> level) * 4, 0});
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, initial.data(), &texture), S_OK);
    Com<ID3D11ShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    // The last two fields are the lowest and the highest level allowed. With 0 in both, this
    // sampler stays at level 0 whatever the shader asks for.
    D3D11_SAMPLER_DESC samplerDesc{D3D11_FILTER_MIN_MAG_MIP_POINT,
                                   D3D11_TEXTURE_ADDRESS_CLAMP,
                                   D3D11_TEXTURE_ADDRESS_CLAMP,
                                   D3D11_TEXTURE_ADDRESS_CLAMP,
                                   0.0f,
                                   1,
                                   D3D11_COMPARISON_NEVER,
                                   {0, 0, 0, 0},
                                   0.0f,
                                   0.0f};
    Com<ID3D11SamplerState> levelZero;
    ASSERT_EQ(device->CreateSamplerState(&samplerDesc, &levelZero), S_OK);
    // Far above the last level, 3, and so no limit at all.
    samplerDesc.MaxLOD = 1000.0f;
    Com<ID3D11SamplerState> allLevels;
    ASSERT_EQ(device->CreateSamplerState(&samplerDesc, &allLevels), S_OK);

    // Each shader declares both samplers, uses the one named and asks for level 3. The first is
    // held to level 0 and gives 0xFF000010, the second reaches level 3 and gives 0xFF000040.
    const auto pixel = [](const char* sampler) {
        return std::string("Texture2D picture : register(t0);\n"
                           "SamplerState first : register(s0);\n"
                           "SamplerState second : register(s1);\n"
                           "float4 main(float4 p : SV_Position) : SV_Target {\n"
                           "    return picture.SampleLevel(") +
               sampler + ", float2(0.5, 0.5), 3.0);\n}\n";
    };
    // The vertex ids 0, 1 and 2 give uv (0, 0), (2, 0) and (0, 2), and with them the positions
    // (-1, 1), (3, 1) and (-1, -3). The triangle covers the whole viewport, so no vertex buffer or
    // input layout is bound.
    const std::string vertexCode = CompileHlsl(FullScreenTriangle, "vs_5_0");
    Com<ID3D11VertexShader> vs;
    ASSERT_EQ(device->CreateVertexShader(vertexCode.data(), vertexCode.size(), nullptr, &vs), S_OK);
    Com<ID3D11Texture2D> target;
    Com<ID3D11RenderTargetView> targetView;
    MakeTarget(4, 4, &target, &targetView);
    ID3D11RenderTargetView* targets[] = {targetView};
    context->OMSetRenderTargets(1, targets, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 4, 4, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vs, nullptr, 0);
    ID3D11ShaderResourceView* views[] = {view};
    context->PSSetShaderResources(0, 1, views);
    ID3D11SamplerState* samplers[] = {levelZero, allLevels};
    context->PSSetSamplers(0, 2, samplers);
    // The shader that uses s1 comes first. Were samplers handed out in order of use and not by
    // register, it would get the sampler of s0 and show the colour of level 0.
    for (const auto& [name, color] : {std::pair{"second", LevelColor(3)}, std::pair{"first", LevelColor(0)}}) {
        const std::string code = CompileHlsl(pixel(name), "ps_5_0");
        Com<ID3D11PixelShader> ps;
        ASSERT_EQ(device->CreatePixelShader(code.data(), code.size(), nullptr, &ps), S_OK);
        context->PSSetShader(ps, nullptr, 0);
        context->Draw(3, 0);
        // All 16 pixels of the 4 x 4 target have to be equal, as the sampled position is the same
        // for each of them.
        EXPECT_EQ(ReadBack(target), Filled(16, color)) << name;
    }
    // A texture sampled through two samplers cannot share one unit: refused with the reason.
    const char both[] = "Texture2D picture : register(t0);\n"
                        "SamplerState first : register(s0);\n"
                        "SamplerState second : register(s1);\n"
                        "float4 main(float4 p : SV_Position) : SV_Target {\n"
                        "    return picture.Sample(first, p.xy) + picture.Sample(second, p.xy);\n}\n";
    Com<ID3DBlob> none;
    Com<ID3DBlob> log;
    // The refusal already comes from the compiler, with a log that names the texture register, and
    // not as a wrong picture at the draw.
    EXPECT_EQ(D3DCompile(both, sizeof both - 1, nullptr, nullptr, nullptr, "main", "ps_5_0", 0, 0, &none, &log),
              E_FAIL);
    ASSERT_NE(log.p, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(log->GetBufferPointer()), log->GetBufferSize())
                  .find("texture t0 is sampled through two samplers"),
              std::string::npos);
}

// A GDI-compatible 4 x 2 target; its GDI contexts keep one copy of the pixels between them.
class GdiCopy : public Direct3D {
protected:
    // The base class goes first, because the target is made with its device.
    void SetUp() override {
        Direct3D::SetUp();
        MakeGdiTarget(1, &texture, &view);
        ASSERT_EQ(texture->QueryInterface(ZR_UUIDOF(IDXGISurface1), reinterpret_cast<void**>(&surface)), S_OK);
    }
    void MakeGdiTarget(UINT samples, ID3D11Texture2D** made, ID3D11RenderTargetView** madeView) {
        // The GDI flag is set for a single sample alone. The targets with four samples serve as
        // sources of a resolve and need no GDI context.
        const D3D11_TEXTURE2D_DESC desc{4,
                                        2,
                                        1,
                                        1,
                                        DXGI_FORMAT_B8G8R8A8_UNORM,
                                        {samples, 0},
                                        D3D11_USAGE_DEFAULT,
                                        D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                        0,
                                        samples == 1 ? UINT{D3D11_RESOURCE_MISC_GDI_COMPATIBLE} : 0u};
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, made), S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(*made, nullptr, madeView), S_OK);
    }
    // The pixel of a new GDI context of the surface.
    COLORREF PixelOfANewContext(int x, int y, BOOL discard = FALSE) {
        // This is more than a look: releasing with a null rectangle counts the whole surface as
        // drawn. The image stays as the current copy, and its pixels are later written into the
        // texture even though nothing was painted.
        HDC dc = nullptr;
        EXPECT_EQ(surface->GetDC(discard, &dc), S_OK);
        const COLORREF pixel = GetPixel(dc, x, y);
        EXPECT_EQ(surface->ReleaseDC(nullptr), S_OK);
        return pixel;
    }
    // Fills one pixel through a GDI context released with the dirty rectangle given.
    void PaintThroughGdi(int x, int y, COLORREF color, const RECT* dirty, bool drawing = false) {
        HDC dc = nullptr;
        // Two ways to a context. The drawing context names all it painted in its dirty rectangle,
        // so its image may be kept; a plain one makes no such promise, and its image is kept only
        // when the rectangle covers the whole surface.
        ASSERT_EQ(drawing ? ZRDirect3D_GetSurfaceDrawingDC(surface, FALSE, &dc) : surface->GetDC(FALSE, &dc), S_OK);
        HBRUSH brush = CreateSolidBrush(color);
        const RECT pixel{x, y, x + 1, y + 1};
        EXPECT_NE(FillRect(dc, &pixel, brush), 0);
        DeleteObject(brush);
        // ReleaseDC takes a pointer to a changeable rectangle but only reads it, so the cast lets
        // callers pass constants.
        ASSERT_EQ(surface->ReleaseDC(const_cast<RECT*>(dirty)), S_OK);
    }
    static constexpr float Red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    Com<ID3D11Texture2D> texture;
    Com<ID3D11RenderTargetView> view;
    Com<IDXGISurface1> surface;
};

// Each way of writing the texture between two GDI contexts: the second context shows the
// write at (0, 0) and keeps what GDI painted at (3, 1) where the write does not reach.
TEST_F(GdiCopy, EveryWriteIntoTheTextureReachesTheNextContext) {
    struct Case {
        const char* Name;
        std::function<void()> Write;
        bool Whole; // the write covers (3, 1) too
    };
    // The holder releases its reference when the lambda ends, so one more is added for the pointer
    // returned. Each caller gives it back with Release.
    const auto redSource = [&](UINT samples) {
        Com<ID3D11Texture2D> source;
        Com<ID3D11RenderTargetView> sourceView;
        MakeGdiTarget(samples, &source, &sourceView);
        context->ClearRenderTargetView(sourceView, Red);
        source->AddRef();
        return source.p;
    };
    // The cases run in this order on one and the same texture. Each brings red to (0, 0) by
    // another route, and the last field says whether the rest of the surface becomes red too.
    const Case cases[] = {
        {"clear", [&] { context->ClearRenderTargetView(view, Red); }, true},
        {"deferred clear",
         [&] {
             // Nothing is written while the clear is recorded. The copy has to be found out of
             // date when the list is executed.
             Com<ID3D11DeviceContext> deferred;
             ASSERT_EQ(device->CreateDeferredContext(0, &deferred), S_OK);
             deferred->ClearRenderTargetView(view, Red);
             Com<ID3D11CommandList> list;
             ASSERT_EQ(deferred->FinishCommandList(FALSE, &list), S_OK);
             context->ExecuteCommandList(list, FALSE);
         },
         true},
        {"draw",
         [&] {
             const std::string vertexCode = CompileHlsl(FullScreenTriangle, "vs_5_0");
             const std::string pixelCode = CompileHlsl(
                 "float4 main(float4 p : SV_Position) : SV_Target { return float4(1, 0, 0, 1); }\n", "ps_5_0");
             Com<ID3D11VertexShader> vs;
             Com<ID3D11PixelShader> ps;
             ASSERT_EQ(device->CreateVertexShader(vertexCode.data(), vertexCode.size(), nullptr, &vs), S_OK);
             ASSERT_EQ(device->CreatePixelShader(pixelCode.data(), pixelCode.size(), nullptr, &ps), S_OK);
             ID3D11RenderTargetView* targets[] = {view};
             // The view is bound just for this case; the ClearState at its end keeps the target
             // and the small viewport away from the later ones.
             context->OMSetRenderTargets(1, targets, nullptr);
             const D3D11_VIEWPORT viewport{0, 0, 1, 1, 0, 1}; // the top-left pixel only
             context->RSSetViewports(1, &viewport);
             context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
             context->VSSetShader(vs, nullptr, 0);
             context->PSSetShader(ps, nullptr, 0);
             context->Draw(3, 0);
             context->ClearState();
         },
         false},
        {"copy",
         [&] {
             ID3D11Texture2D* source = redSource(1);
             context->CopyResource(texture, source);
             source->Release();
         },
         true},
        {"region copy",
         [&] {
             ID3D11Texture2D* source = redSource(1);
             // One texel, (2, 1) of the source, goes to (0, 0). The source is red all over, so
             // what is checked is that the single destination texel changes and its neighbours do
             // not.
             const D3D11_BOX box{2, 1, 0, 3, 2, 1};
             context->CopySubresourceRegion(texture, 0, 0, 0, 0, source, 0, &box);
             source->Release();
         },
         false},
        {"resolve",
         [&] {
             // The source has four samples, as a resolve requires. It writes the whole texture, so
             // what GDI painted disappears with the rest.
             ID3D11Texture2D* source = redSource(4);
             context->ResolveSubresource(texture, 0, source, 0, DXGI_FORMAT_B8G8R8A8_UNORM);
             source->Release();
         },
         true},
        {"update",
         [&] {
             // One texel of four bytes; the box keeps the update from reaching any other pixel.
             const uint32_t red = 0xFFFF0000u; // bytes B, G, R, A
             const D3D11_BOX box{0, 0, 0, 1, 1, 1};
             context->UpdateSubresource(texture, 0, &box, &red, 4, 4);
         },
         false},
        {"Direct2D's drawing context",
         [&] {
             // This write comes through GDI itself. The dirty rectangle names the pixel painted,
             // so the image can stand as the next context's copy, without a read of the texture.
             const RECT dirty{0, 0, 1, 1};
             PaintThroughGdi(0, 0, RGB(255, 0, 0), &dirty, true);
         },
         false},
    };
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each round starts from blue. The first probe fetches the image and the painting leaves a
        // copy that counts as current, which is exactly the state in which a write that went
        // unnoticed would show old pixels.
        context->ClearRenderTargetView(view, blue);
        EXPECT_EQ(PixelOfANewContext(0, 0), RGB(0, 0, 255));
        PaintThroughGdi(3, 1, RGB(10, 20, 30), nullptr);
        EXPECT_EQ(PixelOfANewContext(3, 1), RGB(10, 20, 30));
        c.Write();
        EXPECT_EQ(PixelOfANewContext(0, 0), RGB(255, 0, 0));
        // A write of the whole surface replaces the painting at (3, 1), a small one leaves it.
        // Pixel (1, 0), touched by neither the painting nor the small writes, tells the two kinds
        // apart.
        EXPECT_EQ(PixelOfANewContext(3, 1), c.Whole ? RGB(255, 0, 0) : RGB(10, 20, 30));
        EXPECT_EQ(PixelOfANewContext(1, 0), c.Whole ? RGB(255, 0, 0) : RGB(0, 0, 255));
    }
}

// What Direct2D's context drew reaches the texture before the device reads it: as the source
// of a copy, and as a texture a draw samples.
TEST_F(GdiCopy, DrawingsReachTheTextureBeforeTheDeviceReadsIt) {
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    context->ClearRenderTargetView(view, blue);
    const RECT first{1, 0, 2, 1};
    // The dirty rectangle holds exactly the pixel painted, so the drawing stays pending in the
    // image. The copy inside ReadBack is the device's first use of the texture and has to bring it
    // up.
    PaintThroughGdi(1, 0, RGB(255, 0, 0), &first, true);
    const std::vector<uint32_t> copied = ReadBack(texture);
    // Index 1 is the pixel (1, 0) just painted; index 0 beside it keeps the blue of the clear.
    EXPECT_EQ(copied[1], 0xFFFF0000u) << "bytes B, G, R, A";
    EXPECT_EQ(copied[0], 0xFF0000FFu);

    const RECT second{2, 1, 3, 2};
    // The texture is not read back between this painting and the draw below, so the draw that
    // samples it has to cause the upload by itself.
    PaintThroughGdi(2, 1, RGB(0, 255, 0), &second, true);
    Com<ID3D11ShaderResourceView> sampled;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &sampled), S_OK);
    Com<ID3D11Texture2D> copy;
    Com<ID3D11RenderTargetView> copyView;
    MakeGdiTarget(1, &copy, &copyView);
    const std::string vertexCode = CompileHlsl(FullScreenTriangle, "vs_5_0");
    // Load fetches the texel at the pixel's own position, without a sampler or filter, so the
    // target becomes a copy of the texture texel for texel.
    const std::string pixelCode = CompileHlsl("Texture2D picture : register(t0);\n"
                                              "float4 main(float4 p : SV_Position) : SV_Target {\n"
                                              "    return picture.Load(int3(p.xy, 0));\n}\n",
                                              "ps_5_0");
    Com<ID3D11VertexShader> vs;
    Com<ID3D11PixelShader> ps;
    ASSERT_EQ(device->CreateVertexShader(vertexCode.data(), vertexCode.size(), nullptr, &vs), S_OK);
    ASSERT_EQ(device->CreatePixelShader(pixelCode.data(), pixelCode.size(), nullptr, &ps), S_OK);
    ID3D11RenderTargetView* targets[] = {copyView};
    context->OMSetRenderTargets(1, targets, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 4, 2, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    ID3D11ShaderResourceView* views[] = {sampled};
    context->PSSetShaderResources(0, 1, views);
    context->Draw(3, 0);
    context->ClearState();
    const std::vector<uint32_t> drawn = ReadBack(copy);
    // Index 6 is 1 * 4 + 2, the pixel (2, 1) of the second painting.
    EXPECT_EQ(drawn[6], 0xFF00FF00u) << "the second drawing, sampled";
    EXPECT_EQ(drawn[1], 0xFFFF0000u) << "the first";
    EXPECT_EQ(drawn[0], 0xFF0000FFu);

    // A copy refused for its size overwrites nothing: the drawing stays.
    const RECT third{0, 1, 1, 2};
    PaintThroughGdi(0, 1, RGB(1, 2, 3), &third, true);
    Com<ID3D11Texture2D> small;
    Com<ID3D11RenderTargetView> smallView;
    // 2 x 2 against 4 x 2, so CopyResource has to refuse. A copy that replaces the whole texture
    // makes a pending drawing needless, and the danger is to drop the drawing before the sizes are
    // compared.
    MakeTarget(2, 2, &small, &smallView);
    context->CopyResource(texture, small);
    // Index 4 is the pixel (0, 1). RGB(1, 2, 3) with blue in the low byte reads 0x010203.
    EXPECT_EQ(ReadBack(texture)[4], 0xFF010203u);
}

// Larger textures go up and come back in bands of rows: every band arrives, the last one short.
TEST_F(Direct3D, GdiPixelsCrossEveryBandOfALargeTexture) {
    const D3D11_TEXTURE2D_DESC desc{300,
                                    500,
                                    1,
                                    1,
                                    DXGI_FORMAT_B8G8R8A8_UNORM,
                                    {1, 0},
                                    D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_RENDER_TARGET,
                                    0,
                                    D3D11_RESOURCE_MISC_GDI_COMPATIBLE};
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    Com<ID3D11RenderTargetView> view;
    ASSERT_EQ(device->CreateRenderTargetView(texture, nullptr, &view), S_OK);
    Com<IDXGISurface1> surface;
    ASSERT_EQ(texture->QueryInterface(ZR_UUIDOF(IDXGISurface1), reinterpret_cast<void**>(&surface)), S_OK);
    // Rows on both sides of 218 and 436, together with the first and the last. Steps of 218 rows
    // leave 64 for the end, 436 to 499, and row 499 shows that this short rest arrives too.
    const int rows[] = {0, 217, 218, 219, 435, 436, 499};
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    context->ClearRenderTargetView(view, blue);
    HDC dc = nullptr;
    ASSERT_EQ(surface->GetDC(FALSE, &dc), S_OK);
    for (int y : rows) {
        // Read before the row is painted, so it checks the way down: the blue has to have come
        // back from the texture in each of these rows.
        EXPECT_EQ(GetPixel(dc, 299, y), RGB(0, 0, 255)) << y;
        // The remainder gives each row tested its own red: 0, 217, 218, 219, 179, 180 and 243. A
        // row that landed in another's place would be noticed.
        HBRUSH brush = CreateSolidBrush(RGB(y % 256, 7, 9));
        const RECT row{0, y, 300, y + 1};
        FillRect(dc, &row, brush);
        DeleteObject(brush);
    }
    ASSERT_EQ(surface->ReleaseDC(nullptr), S_OK);
    const std::vector<uint32_t> pixels = ReadBack(texture);
    for (int y : rows) {
        // For row 218 this is 0xFFDA0709: red 218 in bits 16 to 23, green 7, blue 9.
        const uint32_t expected = 0xFF000709u | (static_cast<uint32_t>(y % 256) << 16); // bytes B, G, R, A
        EXPECT_EQ(pixels[static_cast<size_t>(y) * 300], expected) << y;
        // The first and the last column together show that the full width of 300 pixels went up.
        EXPECT_EQ(pixels[static_cast<size_t>(y) * 300 + 299], expected) << y;
    }
    // Row 1 was not painted, and its blue has travelled down into the image and back up.
    EXPECT_EQ(pixels[1 * 300], 0xFF0000FFu) << "a row not drawn";
}

// Which copy the next context starts from, with nothing written in between: Direct2D's context
// names all it drew, so its copy stands; a plain context may have drawn outside its dirty
// rectangle, so the texture is read again; a discarded context starts from whatever the copy
// held (nothing is cleared) and writes that back.
TEST_F(GdiCopy, TheCopyStandsOnlyWhereItEqualsTheTexture) {
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // The dirty rectangle names (0, 0), while the painting goes to (2, 1). The texture then lacks
    // the painting and the image has it, so a single pixel tells which of the two was used.
    const RECT elsewhere{0, 0, 1, 1};
    context->ClearRenderTargetView(view, blue);
    PaintThroughGdi(2, 1, RGB(10, 20, 30), &elsewhere, true);
    EXPECT_EQ(ReadBack(texture)[6], 0xFF0000FFu) << "the texture still blue there"; // bytes B, G, R, A
    // Index 6 above is this same pixel, still blue in the texture. ReadBack does not write the
    // texture, so the image still counts as current and shows the painting.
    EXPECT_EQ(PixelOfANewContext(2, 1), RGB(10, 20, 30)) << "Direct2D's copy, not read back";

    context->ClearRenderTargetView(view, blue);
    // The same painting through a plain context. Its rectangle does not cover the surface, so the
    // image is dropped at ReleaseDC and the next context reads the blue from the texture.
    PaintThroughGdi(2, 1, RGB(10, 20, 30), &elsewhere);
    EXPECT_EQ(PixelOfANewContext(2, 1), RGB(0, 0, 255)) << "a plain context's copy is read again";

    // A null rectangle covers everything, so even a plain context's image equals the texture and
    // is kept.
    PaintThroughGdi(2, 1, RGB(10, 20, 30), nullptr);
    ReadBack(texture); // the drawing goes up, the copy stays
    EXPECT_EQ(PixelOfANewContext(2, 1, TRUE), RGB(10, 20, 30)) << "a discarded context, not cleared";
    context->ClearRenderTargetView(view, blue);
    // The clear has made the image out of date, but a discarding context does not read the
    // texture. What it shows is undefined, so the test keeps the value and asks no more than that
    // it is not blue.
    const COLORREF discarded = PixelOfANewContext(2, 1, TRUE);
    EXPECT_NE(discarded, RGB(0, 0, 255)) << "nor read back";
    // The discarding context was released with a null rectangle and so wrote its whole image. The
    // next, ordinary context has to show the very same value.
    EXPECT_EQ(PixelOfANewContext(2, 1), discarded) << "what the discarded context wrote back";
}

// A discarding context over a drawing not yet in the texture: the drawing goes up unless the
// context's dirty rectangle covers it, also when the device reads the texture meanwhile. A
// context released without a rectangle paints all of it, as its pixels start undefined.
TEST_F(GdiCopy, ADiscardingContextKeepsWhatItDoesNotCover) {
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // The drawing still pending lies at (0, 0), and the discarding context paints at (3, 1). The
    // two do not overlap, so neither rectangle can stand in for the other.
    const RECT corner{0, 0, 1, 1};
    const RECT other{3, 1, 4, 2};
    // Opens a discarding context over the pending drawing, paints it and releases it with the
    // given rectangle. With null the whole surface is painted, since each pixel then goes up and
    // must have a defined value.
    const auto discarding = [&](const RECT* dirty, bool readMeanwhile) {
        HDC dc = nullptr;
        ASSERT_EQ(surface->GetDC(TRUE, &dc), S_OK);
        if (readMeanwhile) {
            // The context is still open here. The first drawing waits in an image set aside for
            // it, and the copy made by ReadBack has to bring that one up and not the image being
            // painted.
            EXPECT_EQ(ReadBack(texture)[0], 0xFFFF0000u) << "the drawing reached the texture";
        }
        HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
        const RECT all{0, 0, 4, 2};
        const RECT pixel{3, 1, 4, 2};
        FillRect(dc, dirty == nullptr ? &all : &pixel, brush);
        DeleteObject(brush);
        ASSERT_EQ(surface->ReleaseDC(const_cast<RECT*>(dirty)), S_OK);
    };
    // Both rounds have to end with the same pixels: whether the drawing went up early or waited
    // for ReleaseDC makes no difference to the result.
    for (const bool readMeanwhile : {false, true}) {
        SCOPED_TRACE(readMeanwhile);
        context->ClearRenderTargetView(view, blue);
        // Painted through the drawing context with its exact rectangle, which leaves the red pixel
        // pending when the discarding context opens.
        PaintThroughGdi(0, 0, RGB(255, 0, 0), &corner, true);
        discarding(&other, readMeanwhile);
        std::vector<uint32_t> pixels = ReadBack(texture);
        EXPECT_EQ(pixels[0], 0xFFFF0000u) << "not covered: it went up";
        // Index 7 is 1 * 4 + 3, the pixel (3, 1) the discarding context painted green. Index 1 was
        // painted by nobody and shows that nothing undefined of that context's image went up.
        EXPECT_EQ(pixels[7], 0xFF00FF00u);
        EXPECT_EQ(pixels[1], 0xFF0000FFu);

        context->ClearRenderTargetView(view, blue);
        PaintThroughGdi(0, 0, RGB(255, 0, 0), &corner, true);
        // Without a rectangle the second context covers the first drawing, so the red must not
        // come out on top of the green, not even at its own pixel.
        discarding(nullptr, readMeanwhile);
        pixels = ReadBack(texture);
        EXPECT_EQ(pixels[0], 0xFF00FF00u) << "covered: the discarded context's pixels";
        EXPECT_EQ(pixels[7], 0xFF00FF00u);
    }
}

// Constant buffers as HLSL packs them. Word k of the buffer holds the value k, so the
// colour a shader returns names the words it read (S is struct { float x; float2 y; }).
struct PackingCase {
    // Declarations put into the constant buffer as they stand.
    const char* Members;
    // An expression of type float4 over these members, which becomes the colour of the one pixel
    // drawn.
    const char* Returned;
    // The numbers of the words that the expression should have read, in the order of its
    // components.
    float Expected[4];
};

// Both bases are needed: the fixture brings the device and its context, the interface brings
// GetParam.
class ConstantPacking : public Direct3D, public ::testing::WithParamInterface<PackingCase> {};

// The test framework finds this function by the type of its argument and prints the declarations
// in place of the raw bytes of the parameter.
void PrintTo(const PackingCase& c, std::ostream* out) { *out << c.Members; }

TEST_P(ConstantPacking, ShadersReadTheWordsHlslPlacesMembersAt) {
    const std::string vertexCode = CompileHlsl(FullScreenTriangle, "vs_5_0");
    // The buffer is declared at register b1 and not b0, so the draw also checks that slot 1 of the
    // pixel stage reaches it.
    const std::string pixelCode = CompileHlsl(
        std::string("struct S { float x; float2 y; };\ncbuffer Values : register(b1) {\n") + GetParam().Members +
            "\n};\nfloat4 main(float4 p : SV_Position) : SV_Target {\n"
            "    return " +
            GetParam().Returned + ";\n}\n",
        "ps_5_0");
    Com<ID3D11VertexShader> vs;
    Com<ID3D11PixelShader> ps;
    ASSERT_EQ(device->CreateVertexShader(vertexCode.data(), vertexCode.size(), nullptr, &vs), S_OK);
    ASSERT_EQ(device->CreatePixelShader(pixelCode.data(), pixelCode.size(), nullptr, &ps), S_OK) << pixelCode;
    // 64 floats are 256 bytes, more than any of the layouts takes up. Small whole numbers are
    // exact as floats, which allows the comparison with EXPECT_EQ.
    std::vector<float> words(64);
    for (size_t k = 0; k < words.size(); ++k)
        words[k] = static_cast<float>(k);
    D3D11_BUFFER_DESC cbDesc{256, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA data{words.data(), 0, 0};
    Com<ID3D11Buffer> cb;
    ASSERT_EQ(device->CreateBuffer(&cbDesc, &data, &cb), S_OK);
    // A float target, because word numbers such as 16 would be cut to 1 in a format that holds 0
    // to 1. One pixel is enough, as it carries four results.
    D3D11_TEXTURE2D_DESC desc{
        1, 1, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    Com<ID3D11Texture2D> target;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &target), S_OK);
    Com<ID3D11RenderTargetView> view;
    ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, &view), S_OK);
    ID3D11RenderTargetView* targets[] = {view};
    context->OMSetRenderTargets(1, targets, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 1, 1, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    ID3D11Buffer* buffers[] = {cb};
    context->PSSetConstantBuffers(1, 1, buffers);
    context->Draw(3, 0);

    // ReadBack takes four bytes a pixel, and this one has sixteen, so the test makes its own
    // staging copy.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Com<ID3D11Texture2D> staging;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
    context->CopyResource(staging, target);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    float pixel[4];
    std::memcpy(pixel, mapped.pData, sizeof pixel);
    context->Unmap(staging, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pixel[i], GetParam().Expected[i])
            << GetParam().Members << " -> " << GetParam().Returned << " [" << i << "]";
}

// A vector may not cross a boundary of four words: after float2 a, the float3 b starts at word 4.
// Array elements each start a new group, yet the last one leaves its rest free: a[3] lies at 0, 4
// and 8, and b follows at 9. Matrices are stored by columns, so m[1][0] is word 1 and m[0][1] word
// 4. The names Case0, Case1 and so on are built from the index, as test names may not hold the
// punctuation of the declarations.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ConstantPacking,
    ::testing::Values(PackingCase{"float4 a; float4 b;", "b", {4, 5, 6, 7}},
                      PackingCase{"float a; float2 b;", "float4(b, a, 0)", {1, 2, 0, 0}},
                      PackingCase{"float a; float3 b;", "float4(b, a)", {1, 2, 3, 0}},
                      PackingCase{"float a[3]; float b;", "float4(a[0], a[1], a[2], b)", {0, 4, 8, 9}},
                      PackingCase{"float2 a; float3 b;", "float4(b, a.y)", {4, 5, 6, 1}},
                      PackingCase{"float3 a; float b;", "float4(a, b)", {0, 1, 2, 3}},
                      PackingCase{"float2 a[2]; float b; float c;", "float4(a[1], b, c)", {4, 5, 6, 7}},
                      PackingCase{"float4x4 m; float b;", "float4(m[1][0], m[0][1], b, 0)", {1, 4, 16, 0}},
                      PackingCase{"float3x3 m; float b;", "float4(m[2][2], m[1][0], b, 0)", {10, 1, 11, 0}},
                      PackingCase{"S s; float b;", "float4(s.y, s.x, b)", {1, 2, 0, 4}}),
    [](const ::testing::TestParamInfo<PackingCase>& info) { return "Case" + std::to_string(info.index); });

// Scenes drawn by the layer and by a plain OpenGL 4.5 program, compared pixel for pixel.
class AgainstPlainGl : public Direct3D {
protected:
    // A w x h target filled by one full-screen triangle with the pixel shader; resources bound before.
    std::vector<uint32_t> DrawFullScreen(UINT w, UINT h, const std::string& pixelCode) {
        // The caller binds textures and samplers before the call, and this function sets the
        // shaders, the target and the viewport and leaves them bound. It returns a vector, so its
        // own checks are EXPECTs.
        const std::string vertexCode = CompileHlsl(FullScreenTriangle, "vs_5_0");
        const std::string code = CompileHlsl(pixelCode, "ps_5_0");
        Com<ID3D11VertexShader> vs;
        Com<ID3D11PixelShader> ps;
        EXPECT_EQ(device->CreateVertexShader(vertexCode.data(), vertexCode.size(), nullptr, &vs), S_OK);
        EXPECT_EQ(device->CreatePixelShader(code.data(), code.size(), nullptr, &ps), S_OK);
        Com<ID3D11Texture2D> target;
        Com<ID3D11RenderTargetView> targetView;
        MakeTarget(w, h, &target, &targetView);
        ID3D11RenderTargetView* targets[] = {targetView};
        context->OMSetRenderTargets(1, targets, nullptr);
        const D3D11_VIEWPORT viewport{0, 0, static_cast<float>(w), static_cast<float>(h), 0, 1};
        context->RSSetViewports(1, &viewport);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vs, nullptr, 0);
        context->PSSetShader(ps, nullptr, 0);
        context->Draw(3, 0);
        return ReadBack(target);
    }

    // Pixels whose value names their position and level.
    static std::vector<uint32_t> Pattern(UINT w, UINT h, UINT level) {
        // Red steps with the column, green with the row and blue with their product, all shifted
        // by the level. Texel (1, 2) of level 0 has red 37, green 106 and blue 22, which is
        // 0xFF166A25.
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                pixels[y * w + x] = 0xFF000000u | ((x * 37 + level * 50) & 0xFF) |
                                    (((y * 53 + level * 20) & 0xFF) << 8) | (((x * y * 11 + level * 90) & 0xFF) << 16);
        return pixels;
    }

    static int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        // The -1 for different sizes is neither 0 nor above 0, so it fails the tests for equality
        // as well as the one for a difference.
        if (a.size() != b.size())
            return -1;
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            n += a[i] != b[i];
        return n;
    }
};

// The layer's texture is changed by an update and a copy, while the test makes the same changes by
// hand in the levels of the scene. Then each level is drawn by both and compared.
TEST_F(AgainstPlainGl, MipLevelsWrittenAndCopiedSampleAsInGl) {
    // 16 x 16, five levels from initial data; level 1 partly rewritten, level 2 partly copied over.
    D3D11_TEXTURE2D_DESC desc{
        16, 16, 5, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    PlainGl::Scene scene;
    std::vector<D3D11_SUBRESOURCE_DATA> initial;
    for (UINT level = 0; level < 5; ++level) {
        // The sides are 16, 8, 4, 2 and 1. The scene's levels serve twice, as the layer's initial
        // data and as the texture of the GL program.
        const int side = 16 >> level;
        scene.Levels.push_back({side, side, Pattern(side, side, level)});
    }
    for (UINT level = 0; level < 5; ++level)
        initial.push_back({scene.Levels[level].Pixels.data(), (16u >> level) * 4, 0});
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, initial.data(), &texture), S_OK);
    // Six texels for a box of 3 x 2, columns 2 to 4 and rows 4 and 5 of the 8 x 8 level, in rows
    // of 12 bytes.
    const std::vector<uint32_t> patch = Filled(6, 0xFF3070B0u);
    const D3D11_BOX box{2, 4, 0, 5, 6, 1};
    context->UpdateSubresource(texture, 1, &box, patch.data(), 12, 0);
    // The same box in the scene: texel (2, 4) of level 1 is index 4 * 8 + 2 = 34.
    for (UINT y = 4; y < 6; ++y)
        for (UINT x = 2; x < 5; ++x)
            scene.Levels[1].Pixels[y * 8 + x] = 0xFF3070B0u;
    D3D11_TEXTURE2D_DESC otherDesc = desc;
    otherDesc.Width = otherDesc.Height = 4;
    otherDesc.MipLevels = 1;
    // The pattern of a level 7 that the texture does not have, so the copied texels differ from
    // the ones they replace.
    const std::vector<uint32_t> otherPixels = Pattern(4, 4, 7);
    const D3D11_SUBRESOURCE_DATA otherData{otherPixels.data(), 16, 0};
    Com<ID3D11Texture2D> other;
    ASSERT_EQ(device->CreateTexture2D(&otherDesc, &otherData, &other), S_OK);
    // Columns 1 and 2 of rows 0 to 2. Placed at (2, 1) they fill columns 2 and 3 of rows 1 to 3
    // and end exactly at the border of the 4 x 4 level.
    const D3D11_BOX part{1, 0, 0, 3, 3, 1};
    context->CopySubresourceRegion(texture, 2, 2, 1, 0, other, 0, &part);
    // Source texel (1, 0) goes to (2, 1), so both coordinates grow by one: index 1 * 4 + 1 + 1 =
    // 6.
    for (UINT y = 0; y < 3; ++y)
        for (UINT x = 1; x < 3; ++x)
            scene.Levels[2].Pixels[(y + 1) * 4 + x + 1] = otherPixels[y * 4 + x];

    Com<ID3D11ShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    // Point filtering without blending, so each pixel is exactly one texel. The upper limit of
    // 1000 leaves all five levels within reach, and the state of the GL scene below has to say the
    // same.
    D3D11_SAMPLER_DESC samplerDesc{D3D11_FILTER_MIN_MAG_MIP_POINT,
                                   D3D11_TEXTURE_ADDRESS_CLAMP,
                                   D3D11_TEXTURE_ADDRESS_CLAMP,
                                   D3D11_TEXTURE_ADDRESS_CLAMP,
                                   0.0f,
                                   1,
                                   D3D11_COMPARISON_NEVER,
                                   {0, 0, 0, 0},
                                   0.0f,
                                   1000.0f};
    Com<ID3D11SamplerState> sampler;
    ASSERT_EQ(device->CreateSamplerState(&samplerDesc, &sampler), S_OK);
    ID3D11ShaderResourceView* views[] = {view};
    context->PSSetShaderResources(0, 1, views);
    ID3D11SamplerState* samplers[] = {sampler};
    context->PSSetSamplers(0, 1, samplers);
    scene.Width = scene.Height = 16;
    scene.State = {PlainGl::NearestMipmapNearest, PlainGl::Nearest, PlainGl::ClampToEdge, 0.0f, 1000.0f};
    for (int level = 0; level < 5; ++level) {
        // The level is written into both shader texts as a constant, so each round compiles new
        // shaders on both sides.
        const std::string lod = std::to_string(level);
        const std::vector<uint32_t> ours =
            DrawFullScreen(16, 16,
                           "Texture2D picture : register(t0);\nSamplerState nearest : register(s0);\n"
                           "float4 main(float4 p : SV_Position) : SV_Target {\n"
                           "    return picture.SampleLevel(nearest, p.xy / 16.0, " +
                               lod + ".0);\n}\n");
        // gl_FragCoord.y counts from the bottom and SV_Position.y from the top. 16 - y gives the
        // GL shader the same distance from the top, so both look up the same row.
        scene.Passes = {{"", "#version 450\nlayout(binding = 0) uniform sampler2D picture;\n"
                             "layout(location = 0) out vec4 target;\n"
                             "void main() { target = textureLod(picture, vec2(gl_FragCoord.x, 16.0 - gl_FragCoord.y) "
                             "/ 16.0, " +
                                 lod + ".0); }\n"}};
        std::string error;
        const std::vector<uint32_t> reference = PlainGl::Render(scene, error);
        ASSERT_TRUE(error.empty()) << error;
        EXPECT_EQ(Differing(ours, reference), 0) << "level " << level;
        // 16 pixels over 16 texels: the centre of pixel x is (x + 0.5) / 16, the centre of texel
        // x. The result can here be compared with the level directly, which catches a mistake that
        // both renderers would share.
        if (level == 0) {
            EXPECT_EQ(ours, scene.Levels[0].Pixels) << "texel centres: the level itself";
        }
    }
}

TEST_F(AgainstPlainGl, ASamplerRegisterFiltersAndWrapsAsItsGlSamplerObject) {
    // t0 read through s1 (trilinear, wrapping) while s0 (point, clamped) sits beside it.
    D3D11_TEXTURE2D_DESC desc{
        8, 8, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // The scene holds the levels that the layer gets as initial data, so both sides sample
    // identical pixels: sides of 8, 4, 2 and 1.
    PlainGl::Scene scene;
    std::vector<D3D11_SUBRESOURCE_DATA> initial;
    for (UINT level = 0; level < 4; ++level) {
        const int side = 8 >> level;
        scene.Levels.push_back({side, side, Pattern(side, side, level)});
    }
    for (UINT level = 0; level < 4; ++level)
        initial.push_back({scene.Levels[level].Pixels.data(), (8u >> level) * 4, 0});
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, initial.data(), &texture), S_OK);
    Com<ID3D11ShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    // The sampler that must not be used: point filtering, clamped edges and no level but 0. Each
    // of the three would change the picture.
    D3D11_SAMPLER_DESC pointDesc{D3D11_FILTER_MIN_MAG_MIP_POINT,
                                 D3D11_TEXTURE_ADDRESS_CLAMP,
                                 D3D11_TEXTURE_ADDRESS_CLAMP,
                                 D3D11_TEXTURE_ADDRESS_CLAMP,
                                 0.0f,
                                 1,
                                 D3D11_COMPARISON_NEVER,
                                 {0, 0, 0, 0},
                                 0.0f,
                                 0.0f};
    // Copied from the point sampler and then changed in filter, wrapping and highest level.
    D3D11_SAMPLER_DESC linearDesc = pointDesc;
    linearDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    linearDesc.AddressU = linearDesc.AddressV = linearDesc.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    linearDesc.MaxLOD = 1000.0f;
    Com<ID3D11SamplerState> point, linear;
    ASSERT_EQ(device->CreateSamplerState(&pointDesc, &point), S_OK);
    ASSERT_EQ(device->CreateSamplerState(&linearDesc, &linear), S_OK);
    ID3D11ShaderResourceView* views[] = {view};
    context->PSSetShaderResources(0, 1, views);
    ID3D11SamplerState* samplers[] = {point, linear};
    // One call fills both registers, s0 with the point sampler and s1 with the linear one; the
    // shader names s1.
    context->PSSetSamplers(0, 2, samplers);
    // Three texels per target pixel and an offset: wrapped, between levels, between texels.
    const std::vector<uint32_t> ours =
        DrawFullScreen(16, 16,
                       "Texture2D picture : register(t0);\nSamplerState first : register(s0);\n"
                       "SamplerState second : register(s1);\n"
                       "float4 main(float4 p : SV_Position) : SV_Target {\n"
                       "    return picture.Sample(second, p.xy * (3.0 / 16.0) - 0.3);\n}\n");
    // One pixel moves the position by 3/16 of the texture, 1.5 of the 8 texels at level 0. The
    // level is then log2(1.5), about 0.58, so levels 0 and 1 are blended. The position runs from
    // about -0.21 to 2.61, so wrapping is used on both sides.
    scene.Width = scene.Height = 16;
    scene.State = {PlainGl::LinearMipmapLinear, PlainGl::Linear, PlainGl::Repeat, 0.0f, 1000.0f};
    scene.Passes = {{"", "#version 450\nlayout(binding = 0) uniform sampler2D picture;\n"
                         "layout(location = 0) out vec4 target;\n"
                         "void main() { target = texture(picture, vec2(gl_FragCoord.x, 16.0 - gl_FragCoord.y) "
                         "* (3.0 / 16.0) - 0.3); }\n"}};
    std::string error;
    const std::vector<uint32_t> reference = PlainGl::Render(scene, error);
    ASSERT_TRUE(error.empty()) << error;
    // No tolerance is given: filtering, choice of level and wrapping have to agree to the last bit
    // of each channel.
    EXPECT_EQ(Differing(ours, reference), 0);
    // The same scene through s0 differs: the registers are not shared.
    scene.State = {PlainGl::NearestMipmapNearest, PlainGl::Nearest, PlainGl::ClampToEdge, 0.0f, 0.0f};
    // The reference is drawn once more with the state of s0. If it were equal too, the comparison
    // above could not tell the two samplers apart.
    const std::vector<uint32_t> clamped = PlainGl::Render(scene, error);
    EXPECT_GT(Differing(ours, clamped), 0);
}

TEST_F(AgainstPlainGl, ADrawAfterTheGeometryStageIsClearedRunsWithoutIt) {
    // First a geometry stage that shrinks the triangle, then the stage cleared for a draw that
    // paints the right half: the first draw stays in the left half.
    const std::string vertexCode = CompileHlsl(FullScreenTriangle, "vs_5_0");
    // Shrinking by 0.45 moves the corners to (-0.45, 0.45), (1.35, 0.45) and (-0.45, -1.35). On
    // the 16 x 16 target that is a triangle with its right angle near (4.4, 4.4) and legs that end
    // near 18.8.
    const std::string geometryCode = CompileHlsl("struct V { float4 p : SV_Position; };\n"
                                                 "[maxvertexcount(3)]\n"
                                                 "void main(triangle V input[3], inout TriangleStream<V> output) {\n"
                                                 "    for (int i = 0; i < 3; ++i) {\n"
                                                 "        V v = input[i];\n"
                                                 "        v.p.xy *= 0.45;\n"
                                                 "        output.Append(v);\n"
                                                 "    }\n"
                                                 "}\n",
                                                 "gs_5_0");
    const std::string firstCode =
        CompileHlsl("float4 main(float4 p : SV_Position) : SV_Target { return float4(1, 0.5, 0, 1); }\n", "ps_5_0");
    // Leaves the pixels left of column 8 as they are, so that the result of the first draw stays
    // visible there.
    const std::string secondCode = CompileHlsl("float4 main(float4 p : SV_Position) : SV_Target {\n"
                                               "    if (p.x < 8.0) discard;\n"
                                               "    return float4(0, 0.25, 1, 1);\n}\n",
                                               "ps_5_0");
    Com<ID3D11VertexShader> vs;
    Com<ID3D11GeometryShader> gs;
    Com<ID3D11PixelShader> first, second;
    ASSERT_EQ(device->CreateVertexShader(vertexCode.data(), vertexCode.size(), nullptr, &vs), S_OK);
    ASSERT_EQ(device->CreateGeometryShader(geometryCode.data(), geometryCode.size(), nullptr, &gs), S_OK);
    ASSERT_EQ(device->CreatePixelShader(firstCode.data(), firstCode.size(), nullptr, &first), S_OK);
    ASSERT_EQ(device->CreatePixelShader(secondCode.data(), secondCode.size(), nullptr, &second), S_OK);
    Com<ID3D11Texture2D> target;
    Com<ID3D11RenderTargetView> targetView;
    MakeTarget(16, 16, &target, &targetView);
    // All zero, alpha included, so pixels that neither draw reaches differ from both colours.
    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(targetView, clear);
    ID3D11RenderTargetView* targets[] = {targetView};
    context->OMSetRenderTargets(1, targets, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 16, 16, 0, 1};
    context->RSSetViewports(1, &viewport);
    // Both windings drawn, as GL draws them.
    D3D11_RASTERIZER_DESC rasterizer{};
    // The description starts zeroed, so fill mode, culling and depth clipping have to be set; zero
    // is not a valid value for the first two.
    rasterizer.FillMode = D3D11_FILL_SOLID;
    rasterizer.CullMode = D3D11_CULL_NONE;
    rasterizer.DepthClipEnable = TRUE;
    Com<ID3D11RasterizerState> noCulling;
    ASSERT_EQ(device->CreateRasterizerState(&rasterizer, &noCulling), S_OK);
    context->RSSetState(noCulling);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vs, nullptr, 0);
    context->GSSetShader(gs, nullptr, 0);
    context->PSSetShader(first, nullptr, 0);
    context->Draw(3, 0);
    // A null shader takes the stage out of the pipeline. The vertex shader, the target and the
    // viewport stay as they were, so the second draw differs in the missing stage and the pixel
    // shader.
    context->GSSetShader(nullptr, nullptr, 0);
    context->PSSetShader(second, nullptr, 0);
    context->Draw(3, 0);
    const std::vector<uint32_t> ours = ReadBack(target);

    PlainGl::Scene scene;
    scene.Width = scene.Height = 16;
    // The two passes repeat the two draws in GL: one with a geometry stage that scales by the same
    // 0.45, then one that discards the left half.
    scene.Passes = {{"#version 450\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
                     "in gl_PerVertex { vec4 gl_Position; } gl_in[];\nout gl_PerVertex { vec4 gl_Position; };\n"
                     "void main() {\n    for (int i = 0; i < 3; ++i) {\n"
                     "        gl_Position = vec4(gl_in[i].gl_Position.xy * 0.45, gl_in[i].gl_Position.zw);\n"
                     "        EmitVertex();\n    }\n    EndPrimitive();\n}\n",
                     "#version 450\nlayout(location = 0) out vec4 target;\n"
                     "void main() { target = vec4(1.0, 0.5, 0.0, 1.0); }\n"},
                    {"", "#version 450\nlayout(location = 0) out vec4 target;\n"
                         "void main() {\n    if (gl_FragCoord.x < 8.0) discard;\n"
                         "    target = vec4(0.0, 0.25, 1.0, 1.0);\n}\n"}};
    std::string error;
    const std::vector<uint32_t> reference = PlainGl::Render(scene, error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(Differing(ours, reference), 0);
    EXPECT_EQ(ours[15 * 16 + 15], reference[15 * 16 + 15]);
    // The pixel (15, 15) lies outside the shrunken triangle, whose long side runs along x + y =
    // 23.2. It is painted only if the second draw runs without the geometry stage: blue 255, green
    // 0.25 as 0x40, red 0.
    EXPECT_EQ(ours[15 * 16 + 15] & 0x00FFFFFFu, 0xFF4000u)
        << std::hex << ours[15 * 16 + 15] << ": the second draw covers the whole right half";
    // The pixel (5, 6) lies inside the shrunken triangle and in the left half, so it keeps the
    // first draw's colour: red 255 in the low byte, green 0.5 as 0x80, blue 0.
    EXPECT_EQ(ours[6 * 16 + 5] & 0x00FFFFFFu, 0x0080FFu) << std::hex << ours[6 * 16 + 5];
}

} // namespace
