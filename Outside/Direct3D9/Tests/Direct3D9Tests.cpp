/*
 * Drives the Direct3D 9 layer through its COM interfaces and judges it mostly by pixels. The
 * fixture gives each test its own 64 x 48 device with a depth buffer; a test sets state, clears or
 * draws, then copies the target into system memory through ReadBack or ReadSurface and probes
 * pixels on both sides of an edge. State left by one step carries into the next within a test, and
 * several tests depend on that order. Others follow pixels through device contexts, presents and a
 * Direct3D 11 device. The red and blue exchange is tested alone, without a device.
 */
#include <Outside/Direct3D/D3D11.h>
#include <Outside/Direct3D9/D3D9.h>
#include <Outside/Gdi/Gdi.h>

#include "../Source/RedBlue.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// Holds one reference and releases it at the end of its scope. The address operator hands out the
// bare slot and releases nothing, so a holder is passed to a creating call while its pointer is
// still null.
template <class T>
struct Com {
    T* p = nullptr;
    ~Com() { SafeRelease(p); }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    operator T*() const { return p; }
};

// Laid out as D3DFVF_XYZ | D3DFVF_DIFFUSE expects: a position that goes through the transforms,
// then the colour.
struct ColouredVertex {
    float x, y, z;
    D3DCOLOR colour;
};
// Laid out as D3DFVF_XYZRHW | D3DFVF_DIFFUSE expects: x and y are already pixels and skip the
// transforms.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
// The order is fixed by the vertex format, not by the order of its flags: position, diffuse, then
// the first texture coordinates.
struct TexturedVertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
// These sizes are passed as stream strides, so padding would shift every vertex after the first:
// 12 + 4, 16 + 4 and 12 + 4 + 8 bytes.
static_assert(sizeof(ColouredVertex) == 16 && sizeof(ScreenVertex) == 20 && sizeof(TexturedVertex) == 24);

// Probes address a pixel as y * Width + x. The height also enters the sprite sizes below, where 48
// divides evenly.
constexpr UINT Width = 64;
constexpr UINT Height = 48;

class Direct3D9 : public ::testing::Test {
protected:
    // Mesa reads this when a display is opened, so it is set before the first test makes a device.
    // Software rendering keeps the pixels independent of the machine's graphics hardware.
    static void SetUpTestSuite() { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1); }

    void SetUp() override {
        // Null arguments with count 0 ask for a plain 9Ex object, without the 9On12 path.
        ASSERT_EQ(Direct3DCreate9On12Ex(D3D_SDK_VERSION, nullptr, 0, &direct3d), S_OK);
        ASSERT_GT(direct3d->GetAdapterCount(), 0u);
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = Width;
        parameters.BackBufferHeight = Height;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.BackBufferCount = 1;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.Windowed = TRUE;
        // The device makes and binds a depth buffer of the back buffer's size, which the depth
        // cases rely on without creating one.
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(direct3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                           nullptr, &device),
                  S_OK);
        // Fixed-function lighting starts switched on and would replace the vertex colours. Culling
        // is off because the quads here do not keep to one winding.
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }

    // The back buffer's pixels, read back as A8R8G8B8 values, rows from the top.
    std::vector<DWORD> ReadBack() {
        Com<IDirect3DSurface9> back, copy;
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
        EXPECT_EQ(
            device->CreateOffscreenPlainSurface(Width, Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
            S_OK);
        // The render target cannot be locked here, so its pixels are first copied into a
        // system-memory surface of the same size and format.
        EXPECT_EQ(device->GetRenderTargetData(back, copy), S_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
        std::vector<DWORD> pixels(Width * Height);
        // Rows are copied one at a time because the pitch may be larger than Width * 4 bytes.
        for (UINT y = 0; y < Height; ++y)
            std::memcpy(&pixels[y * Width], static_cast<const char*>(locked.pBits) + y * locked.Pitch, Width * 4);
        copy->UnlockRect();
        return pixels;
    }

    // Returns a buffer of exactly the vertices given, filled through one discarding lock. The
    // caller keeps the holder alive for as long as it draws from it.
    template <class Vertex>
    Com<IDirect3DVertexBuffer9> Upload(const std::vector<Vertex>& vertices, DWORD fvf) {
        Com<IDirect3DVertexBuffer9> buffer;
        // Six ColouredVertex entries make 6 * 16 = 96 bytes; the same number sizes the buffer, the
        // lock and the copy.
        const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(Vertex));
        EXPECT_EQ(device->CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT,
                                             &buffer, nullptr),
                  S_OK);
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, bytes, &data, D3DLOCK_DISCARD), S_OK);
        std::memcpy(data, vertices.data(), bytes);
        EXPECT_EQ(buffer->Unlock(), S_OK);
        return buffer;
    }

    // Members are destroyed in reverse order, so the device is released before the object that
    // created it.
    Com<IDirect3D9Ex> direct3d;
    Com<IDirect3DDevice9Ex> device;
};

// Every form of the red and blue exchange, in place and into another buffer, at every
// alignment and at lengths around the vector steps, touches no byte beyond its pixels.
TEST(RedBlue, EveryFormExchangesRedAndBlueAlone) {
    // The chosen form may be the plain or the vector one depending on the processor, so both are
    // also listed by name.
    std::vector<std::pair<const char*, ZrD3D9::SwapRedBlueFunction>> forms{{"plain", ZrD3D9::SwapRedBluePlain},
                                                                           {"chosen", ZrD3D9::ChooseSwapRedBlue()}};
#if defined(__x86_64__) || defined(__i386__)
    // The vector form is called directly, and its instructions would fault on a processor without
    // them.
    if (__builtin_cpu_supports("avx2"))
        forms.emplace_back("avx2", ZrD3D9::SwapRedBlueAvx2);
#endif
    // The longest run ends at 3 + 79 * 4 = 319 of these 328 bytes, so there is a tail behind the
    // pixels in which a stray write shows.
    std::vector<unsigned char> source(4 * 80 + 8);
    // 37 is odd, so any 256 neighbouring bytes all differ and a byte taken from the wrong place
    // cannot match by chance.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<unsigned char>(i * 37 + 11);
    for (const auto& [name, swap] : forms)
        for (size_t offset = 0; offset < 4; ++offset)
            for (size_t count : {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 33, 64, 79})
                for (bool inPlace : {true, false}) {
                    const unsigned char* in = source.data() + offset;
                    // The 0xEE fill shows writes outside the run in the two-buffer case; in place,
                    // the surrounding source bytes do the same.
                    std::vector<unsigned char> out(source.size(), 0xEE);
                    if (inPlace)
                        out = source;
                    // Starting from the output as it was makes the comparison cover the bytes
                    // before and behind the pixels as well.
                    std::vector<unsigned char> expected = out;
                    for (size_t i = 0; i < count; ++i) {
                        // Bytes 0 and 2 change places while 1 and 3 stay. The values come from
                        // source, which is untouched even in place because out is a copy of it.
                        expected[offset + i * 4] = in[i * 4 + 2];
                        expected[offset + i * 4 + 1] = in[i * 4 + 1];
                        expected[offset + i * 4 + 2] = in[i * 4];
                        expected[offset + i * 4 + 3] = in[i * 4 + 3];
                    }
                    // A count of 7 runs no vector step, 9 runs one and leaves one pixel, and 79
                    // runs nine and leaves seven for the plain loop.
                    swap(inPlace ? out.data() + offset : in, out.data() + offset, count);
                    EXPECT_EQ(out, expected)
                        << name << " offset " << offset << " count " << count << (inPlace ? " in place" : "");
                }
}

TEST_F(Direct3D9, NineOnTwelveIsNotAvailable) {
    // Asking for 9On12 must fail with its own code and leave the output pointer null, so that a
    // caller can fall back.
    D3D9ON12_ARGS args{};
    args.Enable9On12 = TRUE;
    Com<IDirect3D9Ex> other;
    EXPECT_EQ(Direct3DCreate9On12Ex(D3D_SDK_VERSION, &args, 1, &other), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(other.p, nullptr);
    EXPECT_STREQ(ZRDirect3D9_GetResultText(D3DERR_NOTAVAILABLE), "Not available");
    // An object from the plain entry point must not answer for the 9Ex interface. It is a bare
    // pointer, released by hand at the end.
    IDirect3D9* plain = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(plain, nullptr);
    IDirect3D9Ex* ex = nullptr;
    EXPECT_EQ(plain->QueryInterface(ZR_UUIDOF(IDirect3D9Ex), reinterpret_cast<void**>(&ex)), E_NOINTERFACE);
    plain->Release();
}

TEST_F(Direct3D9, ClearAndTriangleListReadBack) {
    // Depth 1 lies behind the triangles at 0.5, so the depth test lets them through.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 0, 0, 255), 1.0f, 0),
              S_OK);
    ASSERT_EQ(device->BeginScene(), S_OK);
    // Identity transforms: the triangle covers the left half of clip space, in red.
    const D3DCOLOR red = D3DCOLOR_ARGB(255, 255, 0, 0);
    // Two triangles from x = -1 to 0 in clip space cover columns 0 to 31 of 64, over the full
    // height.
    auto buffer = Upload<ColouredVertex>({{-1, -1, 0.5f, red},
                                          {-1, 1, 0.5f, red},
                                          {0, 1, 0.5f, red},
                                          {-1, -1, 0.5f, red},
                                          {0, 1, 0.5f, red},
                                          {0, -1, 0.5f, red}},
                                         D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), S_OK);
    ASSERT_EQ(device->SetStreamSource(0, buffer, 0, sizeof(ColouredVertex)), S_OK);
    // Stage 0 takes its first argument alone, so the result is the vertex colour and no texture is
    // needed.
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), S_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), S_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), S_OK);
    ASSERT_EQ(device->EndScene(), S_OK);
    // No window is given anywhere; the present still has to bring the chain's front buffer up to
    // date, which is read further down.
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    const auto pixels = ReadBack();
    // Columns 5 and 30 lie in the left half and must be red; columns 40 and 63 keep the clear. The
    // last probe is the bottom right pixel of the picture.
    EXPECT_EQ(pixels[10 * Width + 5], red);
    EXPECT_EQ(pixels[40 * Width + 30], red);
    EXPECT_EQ(pixels[10 * Width + 40], D3DCOLOR_ARGB(255, 0, 0, 255));
    EXPECT_EQ(pixels[47 * Width + 63], D3DCOLOR_ARGB(255, 0, 0, 255));

    // The front buffer holds what was presented.
    Com<IDirect3DSwapChain9> chain;
    ASSERT_EQ(device->GetSwapChain(0, &chain), S_OK);
    Com<IDirect3DSurface9> front;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(Width, Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr),
              S_OK);
    // The destination must be a system-memory surface of the back buffer's size with four bytes a
    // pixel, otherwise the call is refused.
    ASSERT_EQ(chain->GetFrontBufferData(front), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(front->LockRect(&locked, nullptr, 0), S_OK);
    EXPECT_EQ(static_cast<const DWORD*>(locked.pBits)[10 * Width + 5], red);
    front->UnlockRect();
}

TEST_F(Direct3D9, ScreenVerticesIndicesAndTopRow) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
    const D3DCOLOR green = D3DCOLOR_ARGB(255, 0, 255, 0);
    // A transformed quad over the top-left 16 x 8 pixels.
    auto buffer =
        Upload<ScreenVertex>({{0, 0, 0, 1, green}, {16, 0, 0, 1, green}, {16, 8, 0, 1, green}, {0, 8, 0, 1, green}},
                             D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // Six 32-bit indices take 24 bytes, and the draw below reads them from index 0 with vertex
    // offset 0.
    Com<IDirect3DIndexBuffer9> indices;
    ASSERT_EQ(device->CreateIndexBuffer(6 * 4, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &indices, nullptr),
              S_OK);
    void* data = nullptr;
    // Offset 0 with size 0 locks the whole buffer.
    ASSERT_EQ(indices->Lock(0, 0, &data, 0), S_OK);
    // The two triangles share the diagonal from corner 0 to corner 2, so four vertices are enough
    // for the quad.
    const std::uint32_t values[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(data, values, sizeof values);
    ASSERT_EQ(indices->Unlock(), S_OK);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex));
    device->SetIndices(indices);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
    const auto pixels = ReadBack();
    // The quad spans 0 to 16 and 0 to 8 with its far edges left out: (15, 7) is the last green
    // pixel, while (15, 8) and (16, 7) stay black. A picture stored bottom up would fail at pixel
    // 0 already.
    EXPECT_EQ(pixels[0], green);
    EXPECT_EQ(pixels[7 * Width + 15], green);
    EXPECT_EQ(pixels[8 * Width + 15], D3DCOLOR_ARGB(255, 0, 0, 0));
    EXPECT_EQ(pixels[7 * Width + 16], D3DCOLOR_ARGB(255, 0, 0, 0));
}

TEST_F(Direct3D9, TexturedQuadWithBlendingAndAlphaTest) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
    // A 2 x 1 texture: left texel red and opaque, right texel white and transparent.
    Com<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(2, 1, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
              S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), S_OK);
    // Two texels in one row are written without regard to the pitch. The second is white with
    // alpha 0, so any trace of it in the picture would be easy to see.
    static_cast<DWORD*>(locked.pBits)[0] = D3DCOLOR_ARGB(255, 255, 0, 0);
    static_cast<DWORD*>(locked.pBits)[1] = D3DCOLOR_ARGB(0, 255, 255, 255);
    ASSERT_EQ(texture->UnlockRect(0), S_OK);
    const D3DCOLOR white = D3DCOLOR_ARGB(255, 255, 255, 255);
    auto buffer = Upload<TexturedVertex>({{-1, 1, 0, white, 0, 0},
                                          {1, 1, 0, white, 1, 0},
                                          {1, -1, 0, white, 1, 1},
                                          {-1, 1, 0, white, 0, 0},
                                          {1, -1, 0, white, 1, 1},
                                          {-1, -1, 0, white, 0, 1}},
                                         D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetTexture(0, texture);
    // Texture times diffuse; the diffuse is opaque white, so the texel passes unchanged. The alpha
    // operation stays at its default, which takes the texture's alpha.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // With a reference of 1 and greater-or-equal, alpha 0 is thrown away and 255 is kept.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetRenderState(D3DRS_ALPHAREF, 1);
    // Clamping keeps the outer columns from picking up the texel at the opposite edge, as wrapping
    // could with filtering.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetStreamSource(0, buffer, 0, sizeof(TexturedVertex));
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), S_OK);
    const auto pixels = ReadBack();
    // Column 5 samples at u = 5.5 / 64, about 0.09, in the red texel; column 60 samples at about
    // 0.95, in the transparent one, and shows the clear colour.
    EXPECT_EQ(pixels[20 * Width + 5], D3DCOLOR_ARGB(255, 255, 0, 0));
    EXPECT_EQ(pixels[20 * Width + 60], D3DCOLOR_ARGB(255, 0, 0, 0)); // discarded by the alpha test
}

TEST_F(Direct3D9, PointSpritesLeaveTrianglesTheirTextureCoordinates) {
    // A 2 x 1 texture, red then green, on a quad drawn while sprites are switched on.
    Com<IDirect3DTexture9> texture;
    // Both texels are opaque here, so a wrong coordinate shows as the wrong colour and not as a
    // missing pixel.
    ASSERT_EQ(device->CreateTexture(2, 1, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
              S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), S_OK);
    static_cast<DWORD*>(locked.pBits)[0] = D3DCOLOR_ARGB(255, 255, 0, 0);
    static_cast<DWORD*>(locked.pBits)[1] = D3DCOLOR_ARGB(255, 0, 255, 0);
    ASSERT_EQ(texture->UnlockRect(0), S_OK);
    const D3DCOLOR white = D3DCOLOR_ARGB(255, 255, 255, 255);
    auto buffer = Upload<TexturedVertex>({{-1, 1, 0, white, 0, 0},
                                          {1, 1, 0, white, 1, 0},
                                          {1, -1, 0, white, 1, 1},
                                          {-1, 1, 0, white, 0, 0},
                                          {1, -1, 0, white, 1, 1},
                                          {-1, -1, 0, white, 0, 1}},
                                         D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Point filters keep the border between the two texels hard; every column is plainly red or
    // plainly green.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    // A sprite takes its coordinates from the place inside the point. Triangles have no such place
    // and must go on using the u and v of their vertices.
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, 1);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetStreamSource(0, buffer, 0, sizeof(TexturedVertex));
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), S_OK);
    const auto pixels = ReadBack();
    // Columns 5 and 59 fall into different texels. If the quad lost its own coordinates, at least
    // one of the two would be wrong.
    EXPECT_EQ(pixels[20 * Width + 5], D3DCOLOR_ARGB(255, 255, 0, 0));
    EXPECT_EQ(pixels[20 * Width + Width - 5], D3DCOLOR_ARGB(255, 0, 255, 0));
}

TEST_F(Direct3D9, PointsTakeThePointSize) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
    const D3DCOLOR white = D3DCOLOR_ARGB(255, 255, 255, 255);
    // A single transformed vertex, so the centre of the point is given directly in pixels.
    auto buffer = Upload<ScreenVertex>({{20, 20, 0, 1, white}}, D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    const float size = 8.0f;
    DWORD bits = 0;
    // Render states are DWORDs, and a float travels as its bit pattern: 8.0f is passed as
    // 0x41000000, not as the integer 8.
    std::memcpy(&bits, &size, sizeof bits);
    device->SetRenderState(D3DRS_POINTSIZE, bits);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, 1);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex));
    ASSERT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), S_OK);
    const auto pixels = ReadBack();
    // A size of 8 around (20, 20) reaches about 4 pixels each way: 17 and 22 lie inside, row 26
    // lies outside.
    EXPECT_EQ(pixels[17 * Width + 17], white);
    EXPECT_EQ(pixels[22 * Width + 22], white);
    EXPECT_EQ(pixels[26 * Width + 20], D3DCOLOR_ARGB(255, 0, 0, 0));
}

// Packs a float for SetRenderState without changing its bits; 1.0f gives 0x3F800000.
DWORD Bits(float value) {
    DWORD bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The lit columns of a row.
int LitWidth(const std::vector<DWORD>& pixels, UINT row) {
    int lit = 0;
    // The mask leaves alpha out, so opaque black from the clear counts as unlit.
    for (UINT x = 0; x < Width; ++x)
        lit += (pixels[row * Width + x] & 0xFFFFFF) != 0;
    return lit;
}

// Scaled sprites: viewport height x size x sqrt(1 / A) with B and C 0, clamped to the
// maximum size; the stage constant colours them.
TEST_F(Direct3D9, ScaledSpritesAndTheStageConstant) {
    const D3DCOLOR black = D3DCOLOR_ARGB(255, 0, 0, 0);
    auto buffer =
        Upload<ColouredVertex>({{0.0f, 0.0f, 0.5f, D3DCOLOR_ARGB(255, 255, 255, 255)}}, D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // The sprites are judged by size and colour alone, so the depth test is taken out of play.
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, 1);
    device->SetRenderState(D3DRS_POINTSCALEENABLE, 1);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Colour and alpha both come from the stage constant. The white vertex colour would show if
    // the constant were ignored.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CONSTANT);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_CONSTANT);
    DWORD constant = 0;
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_CONSTANT, D3DCOLOR_ARGB(255, 0, 200, 0)), S_OK);
    // The constant must also read back as it was set, apart from its effect on drawing.
    ASSERT_EQ(device->GetTextureStageState(0, D3DTSS_CONSTANT, &constant), S_OK);
    EXPECT_EQ(constant, D3DCOLOR_ARGB(255, 0, 200, 0));
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, buffer, 0, sizeof(ColouredVertex));
    // a is the scale factor A, max the size limit and width the lit pixels expected across the
    // middle row.
    struct Case {
        float a, max;
        int width;
    };
    // 48 / sqrt(36) = 8; 48 / sqrt(9) = 16; 48 / sqrt(1) = 48, clamped to 20.
    for (const Case& c : {Case{36.0f, 64.0f, 8}, Case{9.0f, 64.0f, 16}, Case{1.0f, 20.0f, 20}}) {
        // Each case starts from black again, because a smaller sprite after a larger one would
        // otherwise leave the old pixels lit.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, black, 1.0f, 0);
        device->SetRenderState(D3DRS_POINTSCALE_A, Bits(c.a));
        device->SetRenderState(D3DRS_POINTSIZE_MAX, Bits(c.max));
        ASSERT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), S_OK);
        const auto pixels = ReadBack();
        // One pixel of tolerance covers rounding at the sprite's edges. The middle pixel lies
        // inside all three sizes and gives the colour.
        EXPECT_NEAR(LitWidth(pixels, Height / 2), c.width, 1) << c.a;
        EXPECT_EQ(pixels[(Height / 2) * Width + Width / 2], D3DCOLOR_ARGB(255, 0, 200, 0)) << c.a;
    }
}

TEST_F(Direct3D9, AdditionalChainsAndBadCalls) {
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 32;
    parameters.BackBufferHeight = 16;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.Windowed = TRUE;
    Com<IDirect3DSwapChain9> chain;
    // No window is set, so the size has to come from the parameters.
    ASSERT_EQ(device->CreateAdditionalSwapChain(&parameters, &chain), S_OK);
    D3DPRESENT_PARAMETERS read{};
    ASSERT_EQ(chain->GetPresentParameters(&read), S_OK);
    EXPECT_EQ(read.BackBufferWidth, 32u);
    // The count covers the chains the device made itself; an additional chain does not raise it.
    EXPECT_EQ(device->GetNumberOfSwapChains(), 1u);
    // Size 0 without a window, a full-screen chain, unknown formats: refused.
    parameters.BackBufferWidth = 0;
    Com<IDirect3DSwapChain9> none;
    // Width 0 means the size of the window, and without a window there is nothing to take it from.
    // The output must stay null.
    EXPECT_EQ(device->CreateAdditionalSwapChain(&parameters, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none.p, nullptr);
    Com<IDirect3DTexture9> texture;
    // A depth format has no byte layout for textures in this layer.
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_D24S8, D3DPOOL_DEFAULT, &texture, nullptr), D3DERR_INVALIDCALL);
    Com<IDirect3DVertexBuffer9> buffer;
    // An empty buffer is refused, while 16 bytes are accepted just below with the same other
    // arguments.
    EXPECT_EQ(device->CreateVertexBuffer(0, 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateVertexBuffer(16, 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr), S_OK);
    void* data = nullptr;
    // Bytes 8 to 24 were asked for, but the buffer ends at 16.
    EXPECT_EQ(buffer->Lock(8, 16, &data, 0), D3DERR_INVALIDCALL);
    // No scene has been begun on this device.
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    // Drawing without a stream source draws nothing and says so.
    device->SetStreamSource(0, nullptr, 0, 0);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), S_OK);
    // Applications size their textures by this value, so it must be a useful number and not zero.
    EXPECT_GE(caps.MaxTextureWidth, 4096u);
}

} // namespace

namespace {

// A surface's pixels, read through a system-memory copy, as A8R8G8B8 values.
std::vector<DWORD> ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface, UINT width, UINT height) {
    // Works like ReadBack for any single-sample render target of a given size; the size must be
    // the surface's own, since the copy has to match it.
    Com<IDirect3DSurface9> copy;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              S_OK);
    EXPECT_EQ(device->GetRenderTargetData(surface, copy), S_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    std::vector<DWORD> pixels(width * height);
    // Copied by rows, as the locked pitch is not promised to equal width * 4.
    for (UINT y = 0; y < height; ++y)
        std::memcpy(&pixels[y * width], static_cast<const char*>(locked.pBits) + y * locked.Pitch, width * 4);
    copy->UnlockRect();
    return pixels;
}

} // namespace

TEST_F(Direct3D9, MultisampleTypesAreThoseTheRendererOffers) {
    // Starts at a value the call would not return, so an output left unwritten is noticed.
    DWORD levels = 7;
    EXPECT_EQ(
        direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &levels),
        S_OK);
    EXPECT_EQ(levels, 1u);
    // llvmpipe offers four samples; a type beyond what GL offers is not available.
    std::vector<UINT> offered;
    // Goes through every sample count above one. A type is either offered with exactly one quality
    // level or refused with zero levels; the list of offered ones is used below.
    for (UINT type = 2; type <= 16; ++type) {
        levels = 7;
        const HRESULT hr = direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE,
                                                                static_cast<D3DMULTISAMPLE_TYPE>(type), &levels);
        if (hr == S_OK) {
            EXPECT_EQ(levels, 1u);
            offered.push_back(type);
        } else {
            EXPECT_EQ(hr, D3DERR_NOTAVAILABLE) << type;
            EXPECT_EQ(levels, 0u);
        }
    }
    ASSERT_FALSE(offered.empty());
    EXPECT_LE(offered.back(), 16u);
    // The pointer for the quality levels may be null. The expected answer for 16 samples depends
    // on what the renderer offered in the loop.
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_16_SAMPLES,
                                                   nullptr),
              std::find(offered.begin(), offered.end(), 16u) != offered.end() ? S_OK : D3DERR_NOTAVAILABLE);
    // Adapter 5 is meant to lie beyond the list, so this expects fewer than six adapters. A bad
    // index is an invalid call, not an unavailable type.
    EXPECT_EQ(
        direct3d->CheckDeviceMultiSampleType(5, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &levels),
        D3DERR_INVALIDCALL);
    // The format matters even without multisampling: L8 is no render target.
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_L8, TRUE, D3DMULTISAMPLE_NONE, &levels),
              D3DERR_NOTAVAILABLE);

    // A type that is not offered makes no surface.
    Com<IDirect3DSurface9> refused;
    // The check answers "not available" for such a type, but creating a surface with it is an
    // invalid call.
    EXPECT_EQ(device->CreateRenderTarget(Width, Height, D3DFMT_A8R8G8B8, static_cast<D3DMULTISAMPLE_TYPE>(3), 0, FALSE,
                                         &refused, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(
        device->CreateRenderTarget(Width, Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 1, FALSE, &refused, nullptr),
        D3DERR_INVALIDCALL)
        << "one sample has quality 0 only";
}

TEST_F(Direct3D9, AMultisampledTargetIsDrawnAndResolvedByStretchRect) {
    DWORD levels = 0;
    // Four samples are required here, not optional; a renderer without them fails the test at this
    // point.
    ASSERT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_4_SAMPLES,
                                                   &levels),
              S_OK);
    Com<IDirect3DSurface9> target, depth, resolved, halfSize;
    // Qualities count from 0, so the highest one is the number of levels less one, which is 0 for
    // a single level.
    ASSERT_EQ(device->CreateRenderTarget(Width, Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, levels - 1, FALSE,
                                         &target, nullptr),
              S_OK);
    // The depth surface has the same size and sample count as the target, as both are attached to
    // one framebuffer.
    ASSERT_EQ(device->CreateDepthStencilSurface(Width, Height, D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES, levels - 1,
                                                FALSE, &depth, nullptr),
              S_OK);
    ASSERT_EQ(
        device->CreateRenderTarget(Width, Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &resolved, nullptr),
        S_OK);
    ASSERT_EQ(device->CreateRenderTarget(Width / 2, Height / 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                         &halfSize, nullptr),
              S_OK);
    // The multisampled depth surface follows at once, because the automatic one has one sample and
    // does not fit this target.
    ASSERT_EQ(device->SetRenderTarget(0, target), S_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), S_OK);
    const D3DCOLOR blue = D3DCOLOR_ARGB(255, 0, 0, 255), green = D3DCOLOR_ARGB(255, 0, 255, 0);
    // The clear must reach all samples of the target; the blue probe after the resolve shows that
    // it did.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, blue, 1.0f, 0), S_OK);
    ASSERT_EQ(device->BeginScene(), S_OK);
    // A screen-space triangle over the top-left corner: its long edge crosses pixels, whose
    // samples resolve to blends.
    auto buffer = Upload<ScreenVertex>({{0, 0, 0.5f, 1, green}, {40, 0, 0.5f, 1, green}, {0, 40, 0.5f, 1, green}},
                                       D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
    ASSERT_EQ(device->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex)), S_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), S_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), S_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), S_OK);
    ASSERT_EQ(device->EndScene(), S_OK);

    // A multisampled surface is read only through a resolve.
    Com<IDirect3DSurface9> copy;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(Width, Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              S_OK);
    // The copy has the right size and format, so the sample count is the one reason left for the
    // refusal.
    EXPECT_EQ(device->GetRenderTargetData(target, copy), D3DERR_INVALIDCALL);
    HDC dc = nullptr;
    EXPECT_EQ(target->GetDC(&dc), D3DERR_INVALIDCALL);
    // Resolving and scaling in one step is refused; the picture is resolved at full size first and
    // scaled afterwards.
    EXPECT_EQ(device->StretchRect(target, nullptr, halfSize, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL)
        << "a resolve keeps the size";
    ASSERT_EQ(device->StretchRect(target, nullptr, resolved, nullptr, D3DTEXF_NONE), S_OK);
    const auto pixels = ReadSurface(device, resolved, Width, Height);
    // (5, 5) lies well inside the triangle and (40, 40) well outside, so their samples all agree
    // and resolve to pure colours.
    EXPECT_EQ(pixels[5 * Width + 5], green);
    EXPECT_EQ(pixels[40 * Width + 40], blue);
    int blended = 0;
    for (UINT x = 0; x < 40; ++x) {
        // Walks the diagonal from (0, 39) to (39, 0), next to the long edge. Green is 255 inside
        // and 0 outside, so a value between them can come only from mixed samples.
        const DWORD p = pixels[(39 - x) * Width + x];
        const DWORD g = (p >> 8) & 0xFF;
        blended += g > 0 && g < 255 ? 1 : 0;
    }
    EXPECT_GT(blended, 0) << "the edge holds blends of its samples";

    // Nearest stretching of a one-sample surface into another size: each pixel one of the source's.
    ASSERT_EQ(device->StretchRect(resolved, nullptr, halfSize, nullptr, D3DTEXF_NONE), S_OK);
    const auto half = ReadSurface(device, halfSize, Width / 2, Height / 2);
    // Halving maps (2, 2) to about (4, 4) in the source, inside the triangle, and (25, 20) to
    // about (50, 40), outside it.
    EXPECT_EQ(half[2 * (Width / 2) + 2], green);
    EXPECT_EQ(half[20 * (Width / 2) + 25], blue);
    // The right edge is 65 on a surface 64 wide; a rectangle beyond the source is refused and not
    // cut to fit.
    const RECT outside{0, 0, static_cast<LONG>(Width) + 1, 4};
    EXPECT_EQ(device->StretchRect(resolved, &outside, halfSize, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    // Copying a surface onto itself is refused.
    EXPECT_EQ(device->StretchRect(resolved, nullptr, resolved, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->StretchRect(resolved, nullptr, target, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL)
        << "no multisampled destination";
}

TEST_F(Direct3D9, ASurfaceDeviceContextReadsAndWritesItsPixels) {
    Com<IDirect3DSurface9> target;
    ASSERT_EQ(
        device->CreateRenderTarget(Width, Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
        S_OK);
    ASSERT_EQ(device->SetRenderTarget(0, target), S_OK);
    // The context is asked for straight after this clear, so a clear that is still waiting has to
    // be carried out before the pixels are read.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 200, 10, 20), 1.0f, 0), S_OK);
    HDC dc = nullptr;
    ASSERT_EQ(target->GetDC(&dc), S_OK);
    ASSERT_NE(dc, nullptr);
    HDC second = nullptr;
    EXPECT_EQ(target->GetDC(&second), D3DERR_INVALIDCALL) << "one context at a time";
    // COLORREF keeps red in the low byte and D3DCOLOR in bits 16 to 23; equal channels in both
    // show that red and blue were not exchanged.
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(200, 10, 20)) << "the context starts from the pixels";
    HBRUSH brush = CreateSolidBrush(RGB(0, 128, 255));
    // The right and bottom edges are left out, so columns 10 to 19 and rows 5 to 14 are filled.
    const RECT box{10, 5, 20, 15};
    FillRect(dc, &box, brush);
    DeleteObject(brush);
    // A wrong handle changes nothing: the real context can still be released after it, and just
    // once.
    EXPECT_EQ(target->ReleaseDC(nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(target->ReleaseDC(dc), S_OK);
    EXPECT_EQ(target->ReleaseDC(dc), D3DERR_INVALIDCALL);
    const auto pixels = ReadSurface(device, target, Width, Height);
    // GDI fills do not set alpha, so it is masked off for the drawn pixel. The pixel outside the
    // box is compared with its alpha as well.
    EXPECT_EQ(pixels[8 * Width + 12] & 0xFFFFFFu, 0x0080FFu) << "what GDI drew";
    EXPECT_EQ(pixels[2 * Width + 2], D3DCOLOR_ARGB(255, 200, 10, 20)) << "and what it left";

    // A depth surface has no colours to draw on, so it gives out no context.
    Com<IDirect3DSurface9> depth;
    ASSERT_EQ(
        device->CreateDepthStencilSurface(Width, Height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
        S_OK);
    EXPECT_EQ(depth->GetDC(&dc), D3DERR_INVALIDCALL);
}

// Pixels go to and from GL in bands of rows with red and blue exchanged on the way: a picture
// of many bands, every pixel distinct, comes back exactly.
TEST_F(Direct3D9, LargePicturesPassThroughDeviceContextsExactly) {
    // A row has 2800 bytes, so GetDC reads 46 rows at a time: ten full bands and a last one of 40
    // rows.
    constexpr UINT W = 700, H = 500;
    Com<IDirect3DSurface9> target;
    ASSERT_EQ(device->CreateRenderTarget(W, H, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr), S_OK);
    HDC dc = nullptr;
    ASSERT_EQ(target->GetDC(&dc), S_OK);
    int x0 = 0, y0 = 0;
    // Gives the image behind the context, so whole pixels can be written without GDI. The
    // reference obtained here is given back below, before the context is released.
    auto* image = static_cast<cairo_surface_t*>(ZRGdi_GetDCSurface(dc, &x0, &y0));
    ASSERT_NE(image, nullptr);
    // Flushing before touching the bytes and marking them dirty afterwards keeps Cairo's view of
    // the image in step with them.
    cairo_surface_flush(image);
    auto* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    std::vector<DWORD> expected(W * H);
    for (UINT y = 0; y < H; ++y)
        for (UINT x = 0; x < W; ++x) {
            // Red and green hold the low bytes of x and y, blue the rest: (699, 499) becomes 187,
            // 243 and 2 * 16 + 1 = 33. A shifted row or band cannot match.
            expected[y * W + x] = D3DCOLOR_ARGB(255, x & 0xFF, y & 0xFF, (x >> 8) * 16 + (y >> 8));
            // On a little-endian machine an A8R8G8B8 value lies in memory as B, G, R, A, which is
            // the image's own order.
            std::memcpy(data + y * stride + x * 4, &expected[y * W + x], 4);
        }
    cairo_surface_mark_dirty(image);
    cairo_surface_destroy(image);
    ASSERT_EQ(target->ReleaseDC(dc), S_OK);
    // Compares all 350,000 pixels, alpha included.
    EXPECT_EQ(ReadSurface(device, target, W, H), expected);
    // A second context starts from the same pixels.
    ASSERT_EQ(target->GetDC(&dc), S_OK);
    // The last pixel of the last, shorter band.
    EXPECT_EQ(GetPixel(dc, 699, 499), RGB(699 & 0xFF, 499 & 0xFF, 2 * 16 + 1));
    ASSERT_EQ(target->ReleaseDC(dc), S_OK);
}

// The memory copy of a released large texture serves the next one of its size, which still
// reads as zeros unless its lock discards.
TEST_F(Direct3D9, ANewTextureReadsAsZerosAlsoOnAReusedCopy) {
    // One level takes 1024 * 512 * 4 bytes, which is 2 MiB. The texture ends with each round, so
    // the second round can be given the memory of the first.
    constexpr UINT W = 1024, H = 512;
    for (int round = 0; round < 2; ++round) {
        Com<IDirect3DTexture9> texture;
        ASSERT_EQ(device->CreateTexture(W, H, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
                  S_OK);
        D3DLOCKED_RECT locked{};
        // Without the discard flag the lock promises the texture's content, and that of a new
        // texture is zeros. In the second round leftover 0xAB bytes would show here.
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
        const auto* bytes = static_cast<const unsigned char*>(locked.pBits);
        EXPECT_TRUE(std::all_of(bytes, bytes + W * H * 4, [](unsigned char b) { return b == 0; })) << round;
        // Marks the memory, both for the lock that follows and for the next round.
        std::memset(locked.pBits, 0xAB, W * H * 4);
        ASSERT_EQ(texture->UnlockRect(0), S_OK);
        // Locked again, it keeps what was written.
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
        // One byte from the middle of a row is enough, since every byte was set to the same value.
        EXPECT_EQ(static_cast<const unsigned char*>(locked.pBits)[12345], 0xAB);
        ASSERT_EQ(texture->UnlockRect(0), S_OK);
    }
}

// A texture written whole (a discarding lock) keeps its pixels in GL only; a later lock that
// keeps the pixels reads them back, in every format, and a part written then joins them.
TEST_F(Direct3D9, ATextureWrittenWholeReadsBackWhatItHolds) {
    // The pixel size sets the size of the level, the offset of the texel and the number of bytes
    // written to it.
    struct Case {
        D3DFORMAT format;
        UINT bytesPerPixel;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_A8B8G8R8, 4}, {D3DFMT_L8, 1}, {D3DFMT_A8, 1}};
    constexpr UINT W = 256, H = 256;
    for (const Case& c : cases) {
        Com<IDirect3DTexture9> texture;
        ASSERT_EQ(device->CreateTexture(W, H, 1, D3DUSAGE_DYNAMIC, c.format, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
        const size_t size = size_t{W} * H * c.bytesPerPixel;
        std::vector<unsigned char> written(size);
        // i * 7 alone repeats every 256 bytes, so all rows would be equal; the slowly growing i /
        // 251 makes a shifted row visible.
        for (size_t i = 0; i < size; ++i)
            written[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), S_OK);
        // One block copy is enough because the locked pitch is taken to be W * bytesPerPixel,
        // without padding.
        std::memcpy(locked.pBits, written.data(), size);
        ASSERT_EQ(texture->UnlockRect(0), S_OK);
        // One texel written through a lock of its own rectangle.
        const RECT texel{3, 5, 4, 6};
        // The discarding lock has given the memory copy up, so this lock must fetch the level from
        // GL first; the unlock then uploads the whole level, not the texel alone. The pointer it
        // returns is that of texel (3, 5).
        ASSERT_EQ(texture->LockRect(0, &locked, &texel, 0), S_OK);
        std::memset(locked.pBits, 0x5A, c.bytesPerPixel);
        ASSERT_EQ(texture->UnlockRect(0), S_OK);
        // The same change in the expected bytes: texel 5 * 256 + 3 = 1283, at byte 5132 with four
        // bytes a pixel.
        std::memset(written.data() + (size_t{5} * W + 3) * c.bytesPerPixel, 0x5A, c.bytesPerPixel);
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
        // Every byte counts, also the unused fourth one of X8R8G8B8: sampling shows it as full
        // alpha, but a lock returns what was written.
        EXPECT_TRUE(std::equal(written.begin(), written.end(), static_cast<const unsigned char*>(locked.pBits)))
            << "format " << c.format;
        ASSERT_EQ(texture->UnlockRect(0), S_OK);
    }
}

TEST_F(Direct3D9, TestSwitchesFailPresentsBuffersAndDevices) {
    // The switches are flags and can be combined. They belong to no device, so they stay on until
    // they are set again.
    ZRDirect3D9_SetTestFailures(ZRD3D9_FAIL_PRESENT | ZRD3D9_FAIL_CREATE_VERTEX_BUFFER);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    Com<IDirect3DVertexBuffer9> buffer;
    EXPECT_EQ(device->CreateVertexBuffer(80, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_DEFAULT, &buffer, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    // A failed creation must leave the pointer null; the holder is used again for the last call of
    // the test.
    EXPECT_EQ(buffer.p, nullptr);
    // Each call replaces the whole set, so presents and buffers work again while devices now fail.
    ZRDirect3D9_SetTestFailures(ZRD3D9_FAIL_CREATE_DEVICE);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 8;
    parameters.BackBufferHeight = 8;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.Windowed = TRUE;
    Com<IDirect3DDevice9Ex> refused;
    EXPECT_EQ(direct3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, 0, &parameters, nullptr, &refused),
              D3DERR_NOTAVAILABLE);
    // Must be back at 0 before the test ends, or the set-up of the next test could not create its
    // device. The same two calls then succeed on the same device.
    ZRDirect3D9_SetTestFailures(0);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(device->CreateVertexBuffer(80, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_DEFAULT, &buffer, nullptr), S_OK);
}

TEST_F(Direct3D9, OnlyANineExDeviceSharesARenderTargetWithDirect3D11) {
    // A plain Direct3D 9 device is not a 9Ex device and makes no shared handle.
    IDirect3D9* plain = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(plain, nullptr);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 8;
    parameters.BackBufferHeight = 8;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.Windowed = TRUE;
    Com<IDirect3DDevice9> plainDevice;
    ASSERT_EQ(plain->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &parameters, &plainDevice), S_OK);
    // The device has to work on after the caller's reference to its parent is gone.
    plain->Release();
    IDirect3DDevice9Ex* ex = nullptr;
    // The device must not claim the extended interface, which goes with the refused shared handle
    // below.
    EXPECT_EQ(plainDevice->QueryInterface(ZR_UUIDOF(IDirect3DDevice9Ex), reinterpret_cast<void**>(&ex)), E_NOINTERFACE);
    Com<IDirect3DSurface9> unshared;
    HANDLE handle = nullptr;
    EXPECT_EQ(plainDevice->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &unshared, &handle),
              D3DERR_INVALIDCALL);

    Com<IDirect3DSurface9> shared;
    // The same request on a 9Ex device, with a pointer for the handle, makes a target that another
    // device can open.
    ASSERT_EQ(
        device->CreateRenderTarget(Width, Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &shared, &handle),
        S_OK);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(device->SetRenderTarget(0, shared), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 10, 200, 30), 1.0f, 0), S_OK);
    // Another clear through StretchRect: the copy a reader on another context must see.
    Com<IDirect3DSurface9> source;
    ASSERT_EQ(
        device->CreateRenderTarget(Width, Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &source, nullptr),
        S_OK);
    ASSERT_EQ(device->SetRenderTarget(0, source), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 250, 20, 40), 1.0f, 0), S_OK);
    // Rows 0 to 9 take the source's colour and the rest keep the clear, so both kinds of write can
    // be told apart on the other side.
    const RECT top{0, 0, static_cast<LONG>(Width), 10};
    ASSERT_EQ(device->StretchRect(source, &top, shared, &top, D3DTEXF_NONE), S_OK);

    Com<ID3D11Device> d3d11;
    Com<ID3D11DeviceContext> context;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &d3d11,
                                nullptr, &context),
              S_OK);
    Com<ID3D11Texture2D> texture;
    // From here on Direct3D 11 holds the same texture as the Direct3D 9 surface, not a copy of it.
    ASSERT_EQ(d3d11->OpenSharedResource(handle, ZR_UUIDOF(ID3D11Texture2D), reinterpret_cast<void**>(&texture)), S_OK);
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // The description must tell the Direct3D 9 size and the matching B, G, R, A format with one
    // sample.
    EXPECT_EQ(desc.Width, Width);
    EXPECT_EQ(desc.Height, Height);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(desc.SampleDesc.Count, 1u);
    Com<ID3D11Texture2D> wrong;
    // A handle that was not given out must be refused as an invalid argument.
    EXPECT_EQ(d3d11->OpenSharedResource(reinterpret_cast<HANDLE>(0x7), ZR_UUIDOF(ID3D11Texture2D),
                                        reinterpret_cast<void**>(&wrong)),
              E_INVALIDARG);

    // The texture's pixels through a staging copy on the Direct3D 11 side.
    D3D11_TEXTURE2D_DESC stagingDesc = desc;
    // A staging texture may have no bind flags and needs read access to be mapped. The other flags
    // go too, as sharing does not apply to it.
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.BindFlags = 0;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    stagingDesc.MiscFlags = 0;
    Com<ID3D11Texture2D> staging;
    ASSERT_EQ(d3d11->CreateTexture2D(&stagingDesc, nullptr, &staging), S_OK);
    context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // Captures mapped by reference, so it follows the later Map call too. It may be used only
    // while the staging texture is mapped.
    auto at = [&](UINT x, UINT y) {
        return *reinterpret_cast<const DWORD*>(static_cast<const char*>(mapped.pData) + y * mapped.RowPitch + x * 4);
    };
    // Row 5 was stretched over and row 30 was not. The colours have three different channels, so
    // an exchange of red and blue would show.
    EXPECT_EQ(at(5, 5), D3DCOLOR_ARGB(255, 250, 20, 40)) << "the stretched rows";
    EXPECT_EQ(at(5, 30), D3DCOLOR_ARGB(255, 10, 200, 30)) << "the cleared ones";
    context->Unmap(staging, 0);

    // Direct3D 9 writes the texture behind the Direct3D 11 object's back: a drawing context of
    // it reads the pixels again every time.
    Com<IDXGISurface1> surface;
    ASSERT_EQ(texture->QueryInterface(ZR_UUIDOF(IDXGISurface1), reinterpret_cast<void**>(&surface)), S_OK);
    // Takes a context that keeps the content, reads one pixel and returns it with an empty
    // rectangle, which says that nothing was drawn.
    const auto drawnPixel = [&](int x, int y) {
        HDC dc = nullptr;
        EXPECT_EQ(ZRDirect3D_GetSurfaceDrawingDC(surface, FALSE, &dc), S_OK);
        const COLORREF pixel = GetPixel(dc, x, y);
        RECT nothing{0, 0, 0, 0};
        EXPECT_EQ(surface->ReleaseDC(&nothing), S_OK);
        return pixel;
    };
    EXPECT_EQ(drawnPixel(5, 30), RGB(10, 200, 30));
    ASSERT_EQ(device->SetRenderTarget(0, shared), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 1, 2, 3), 1.0f, 0), S_OK);
    // No Direct3D 11 call announced this clear, so pixels kept from the first context would give
    // the old colour.
    EXPECT_EQ(drawnPixel(5, 30), RGB(1, 2, 3));
    // Puts back the colour that the last check of the test looks for.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 10, 200, 30), 1.0f, 0), S_OK);

    // The copy switch of the tests makes CopyResource throw.
    EXPECT_TRUE(ZRDirect3D_FailCopies(context, TRUE));
    // The failure arrives as a C++ exception here, not as a result code, because CopyResource
    // returns nothing.
    EXPECT_THROW(context->CopyResource(staging, texture), std::runtime_error);
    EXPECT_TRUE(ZRDirect3D_FailCopies(context, FALSE));
    // Without a context there is nothing to switch, and the call says so.
    EXPECT_FALSE(ZRDirect3D_FailCopies(nullptr, TRUE));

    // The texture outlives the surface it came from.
    device->SetRenderTarget(0, source);
    // The target was unbound first, so the device no longer uses it when this reference goes.
    shared.p->Release();
    // The holder must not release the pointer a second time.
    shared.p = nullptr;
    context->CopyResource(staging, texture);
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // The storage belongs to its last holder, here the Direct3D 11 texture, so the pixels are
    // still there.
    EXPECT_EQ(at(5, 30), D3DCOLOR_ARGB(255, 10, 200, 30));
    context->Unmap(staging, 0);
}

// A present reads the back buffer again only when it may have changed: every way of writing
// it reaches the next present's front buffer, and a present after none keeps the last picture.
TEST_F(Direct3D9, EveryWriteIntoTheBackBufferReachesTheNextPresent) {
    Com<IDirect3DSwapChain9> chain;
    ASSERT_EQ(device->GetSwapChain(0, &chain), S_OK);
    Com<IDirect3DSurface9> back, other, front;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    ASSERT_EQ(
        device->CreateRenderTarget(Width, Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &other, nullptr),
        S_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(Width, Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr),
              S_OK);
    // Reads one pixel of the chain's front buffer, that is of the picture last presented, not of
    // the back buffer.
    auto frontPixel = [&](UINT x, UINT y) {
        EXPECT_EQ(chain->GetFrontBufferData(front), S_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(front->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
        const DWORD value = static_cast<const DWORD*>(locked.pBits)[y * Width + x];
        front->UnlockRect();
        return value;
    };
    // The assertion macros return from the function on failure, so these lambdas have no result.
    auto clear = [&](D3DCOLOR colour) { ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), S_OK); };
    auto fillThroughContext = [&](COLORREF colour) {
        HDC dc = nullptr;
        ASSERT_EQ(back->GetDC(&dc), S_OK);
        // CLR_INVALID stands for a context that is opened and closed without drawing; its release
        // must not disturb the surface.
        if (colour != CLR_INVALID) {
            HBRUSH brush = CreateSolidBrush(colour);
            const RECT all{0, 0, static_cast<LONG>(Width), static_cast<LONG>(Height)};
            FillRect(dc, &all, brush);
            DeleteObject(brush);
        }
        ASSERT_EQ(back->ReleaseDC(dc), S_OK);
    };
    const D3DCOLOR red = D3DCOLOR_ARGB(255, 255, 0, 0), green = D3DCOLOR_ARGB(255, 0, 255, 0),
                   blue = D3DCOLOR_ARGB(255, 0, 0, 255), grey = D3DCOLOR_ARGB(255, 90, 90, 90);
    // The steps build on each other: each begins with the pixels and the bound target the one
    // before it left. shown is the colour expected after the present that follows.
    struct Step {
        const char* what;
        std::function<void()> write;
        D3DCOLOR shown;
    } steps[] = {
        {"a clear of the bound back buffer", [&] { clear(red); }, red},
        {"another clear, still bound", [&] { clear(green); }, green},
        {"a clear of another target, the back buffer unbound",
         [&] {
             // From here to the last step the back buffer is not bound, so the chain has to learn
             // of writes from the surface's count. This clear must not reach the front buffer.
             ASSERT_EQ(device->SetRenderTarget(0, other), S_OK);
             clear(blue);
         },
         green},
        {"nothing", [] {}, green},
        {"a stretch into the back buffer",
         [&] { ASSERT_EQ(device->StretchRect(other, nullptr, back, nullptr, D3DTEXF_NONE), S_OK); }, blue},
        {"a context drawing into it", [&] { fillThroughContext(RGB(90, 90, 90)); }, grey},
        {"a context drawing nothing", [&] { fillThroughContext(CLR_INVALID); }, grey},
        {"bound, cleared and unbound again",
         [&] {
             // The clear happens while the buffer is bound, but the present comes after it is
             // unbound; the write must still be noticed.
             ASSERT_EQ(device->SetRenderTarget(0, back), S_OK);
             clear(red);
             ASSERT_EQ(device->SetRenderTarget(0, other), S_OK);
         },
         red},
    };
    // A step that shows the same colour as the one before checks that an unchanged picture is kept
    // and not lost.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.write();
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
        // GDI leaves the alpha byte as it finds it.
        EXPECT_EQ(frontPixel(5, 5) & 0xFFFFFFu, step.shown & 0xFFFFFFu);
        // The opposite corner shows that the whole picture was taken over.
        EXPECT_EQ(frontPixel(Width - 1, Height - 1) & 0xFFFFFFu, step.shown & 0xFFFFFFu);
    }
}

// A context's image serves the next context of the surface: that one still starts from the
// surface's pixels as they are then, and a context that draws nothing leaves them.
TEST_F(Direct3D9, ASecondContextStartsFromTheSurfaceAsItIsThen) {
    Com<IDirect3DSurface9> target;
    ASSERT_EQ(
        device->CreateRenderTarget(Width, Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
        S_OK);
    ASSERT_EQ(device->SetRenderTarget(0, target), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 10, 20, 30), 1.0f, 0), S_OK);
    HDC dc = nullptr;
    ASSERT_EQ(target->GetDC(&dc), S_OK);
    HBRUSH brush = CreateSolidBrush(RGB(250, 0, 0));
    const RECT box{0, 0, 8, 8};
    // Leaves a red corner in the image that the surface keeps for its next context.
    FillRect(dc, &box, brush);
    DeleteObject(brush);
    ASSERT_EQ(target->ReleaseDC(dc), S_OK);
    // Changes the surface through the device alone, so the kept image is now out of date.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 200, 0), 1.0f, 0), S_OK);
    ASSERT_EQ(target->GetDC(&dc), S_OK);
    // (3, 3) lies in the old red box and (30, 30) outside it; both must show the new clear.
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0, 200, 0)) << "the device's clear, not the last context's drawing";
    EXPECT_EQ(GetPixel(dc, 30, 30), RGB(0, 200, 0));
    ASSERT_EQ(target->ReleaseDC(dc), S_OK);
    const auto pixels = ReadSurface(device, target, Width, Height);
    // The second context drew nothing, so its release leaves the green in both places, alpha
    // included.
    EXPECT_EQ(pixels[3 * Width + 3], D3DCOLOR_ARGB(255, 0, 200, 0));
    EXPECT_EQ(pixels[40 * Width + 60], D3DCOLOR_ARGB(255, 0, 200, 0));
}

namespace {

// A full-view quad of one diffuse colour, in clip space.
std::vector<ColouredVertex> FullQuad(D3DCOLOR colour) {
    // Two triangles with depth 0 from corner to corner of clip space, so any pixel may be probed.
    return {{-1, -1, 0, colour}, {-1, 1, 0, colour}, {1, 1, 0, colour},
            {-1, -1, 0, colour}, {1, 1, 0, colour},  {1, -1, 0, colour}};
}

// Compares the four channels one by one with a tolerance of 1: 25 * 128 / 255 is 12.55, and both
// 12 and 13 are accepted for it.
bool Near(D3DCOLOR a, D3DCOLOR b) {
    for (int shift = 0; shift < 32; shift += 8) {
        // Signed, because the difference of two unsigned values would wrap when b is the larger
        // one.
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < -1 || d > 1)
            return false;
    }
    return true;
}

} // namespace

// One device draws case after case: a stage constant or texture factor that adds nothing or
// modulates by one, and alpha tests that pass every alpha, draw as the operations themselves.
// A clear of a whole surface may wait for the surface's first use: every way of reading,
// copying or drawing into it after the clear sees it, and later clears of a part or of other
// buffers land over it in their order.
TEST_F(Direct3D9, AClearShowsWhereverTheSurfaceIsUsedNext) {
    const D3DCOLOR grey = D3DCOLOR_ARGB(255, 200, 10, 20), blue = D3DCOLOR_ARGB(255, 0, 0, 255),
                   green = D3DCOLOR_ARGB(255, 0, 255, 0), red = D3DCOLOR_ARGB(255, 255, 0, 0);
    // target and other are private to the device, while shared was asked for with a handle. The
    // copies below go into both kinds.
    Com<IDirect3DSurface9> target, other, shared, back;
    ASSERT_EQ(
        device->CreateRenderTarget(Width, Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
        S_OK);
    ASSERT_EQ(
        device->CreateRenderTarget(Width, Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &other, nullptr),
        S_OK);
    HANDLE handle = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(Width, Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &shared, &handle),
        S_OK);
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    // A clear goes to the bound target, so this also leaves the given surface bound.
    auto clearInto = [&](IDirect3DSurface9* surface, D3DCOLOR colour) {
        ASSERT_EQ(device->SetRenderTarget(0, surface), S_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), S_OK);
    };
    auto at = [](const std::vector<DWORD>& pixels, UINT x, UINT y) { return pixels[y * Width + x]; };

    // Read back, through a context, copied whole or in part, presented.
    clearInto(target, grey);
    EXPECT_EQ(at(ReadSurface(device, target, Width, Height), 5, 5), grey) << "read back";
    // A new colour before each use, since a leftover of the previous clear would otherwise pass
    // the check.
    clearInto(target, blue);
    HDC dc = nullptr;
    ASSERT_EQ(target->GetDC(&dc), S_OK);
    EXPECT_EQ(GetPixel(dc, 63, 47), RGB(0, 0, 255)) << "through a context";
    ASSERT_EQ(target->ReleaseDC(dc), S_OK);
    for (IDirect3DSurface9* destination : {other.p, shared.p}) {
        // Both surfaces are cleared just before the copy: the source's clear must be carried out,
        // and the destination's must not come out on top afterwards.
        clearInto(destination, red);
        clearInto(target, green);
        ASSERT_EQ(device->StretchRect(target, nullptr, destination, nullptr, D3DTEXF_NONE), S_OK);
        EXPECT_EQ(at(ReadSurface(device, destination, Width, Height), 40, 30), green) << "copied whole";
        clearInto(destination, red);
        clearInto(target, blue);
        // A copy of columns 8 to 23 and rows 4 to 19: (10, 6) lies inside, while (30, 6) must
        // still show the destination's own clear.
        const RECT part{8, 4, 24, 20};
        ASSERT_EQ(device->StretchRect(target, &part, destination, &part, D3DTEXF_LINEAR), S_OK);
        const auto pixels = ReadSurface(device, destination, Width, Height);
        EXPECT_EQ(at(pixels, 10, 6), blue) << "copied in part";
        EXPECT_EQ(at(pixels, 30, 6), red) << "what the part left";
    }
    // A copy of a copy that waits for its clear.
    clearInto(target, grey);
    // other takes its grey from a clear that may not have been carried out yet, and passes it on
    // in the next copy.
    ASSERT_EQ(device->StretchRect(target, nullptr, other, nullptr, D3DTEXF_NONE), S_OK);
    ASSERT_EQ(device->StretchRect(other, nullptr, shared, nullptr, D3DTEXF_NONE), S_OK);
    EXPECT_EQ(at(ReadSurface(device, shared, Width, Height), 0, 0), grey) << "copied twice";
    // Binds the back buffer again, since the present shows that one whatever target was used
    // before.
    clearInto(back, green);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(at(ReadBack(), 63, 0), green) << "presented";

    // A context that drew covers a clear made while it was out.
    clearInto(target, grey);
    ASSERT_EQ(target->GetDC(&dc), S_OK);
    HBRUSH brush = CreateSolidBrush(RGB(0, 128, 255));
    const RECT box{10, 5, 20, 15};
    FillRect(dc, &box, brush);
    DeleteObject(brush);
    // The context is still out. Its release writes the whole image, so this red must not appear,
    // neither inside the box nor outside it.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, red, 1.0f, 0), S_OK);
    ASSERT_EQ(target->ReleaseDC(dc), S_OK);
    auto pixels = ReadSurface(device, target, Width, Height);
    EXPECT_EQ(at(pixels, 12, 8) & 0xFFFFFFu, 0x0080FFu) << "what the context drew";
    EXPECT_EQ(at(pixels, 2, 2), grey) << "what the context read";

    // Clears of a part, through the viewport or rectangles, land over a whole one.
    clearInto(target, grey);
    // A rectangle from 4 to 8 each way, cleared over a whole clear that may still be waiting.
    const D3DRECT rect{4, 4, 8, 8};
    ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, blue, 1.0f, 0), S_OK);
    // The right half. A clear without rectangles is limited to the viewport and must not be taken
    // for one of the whole surface.
    D3DVIEWPORT9 viewport{32, 0, 32, Height, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&viewport), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, green, 1.0f, 0), S_OK);
    pixels = ReadSurface(device, target, Width, Height);
    // One probe for each clear, newest to oldest in the places they own: the small box, the right
    // half, and the rest.
    EXPECT_EQ(at(pixels, 5, 5), blue);
    EXPECT_EQ(at(pixels, 40, 5), green);
    EXPECT_EQ(at(pixels, 20, 30), grey);

    // Depth: a triangle at depth 0.5 stays behind a clear to 0.25 and shows over one to 1,
    // also when a clear of the colour alone or of a part of the depth comes between.
    auto buffer = Upload<ScreenVertex>({{0, 0, 0.5f, 1, red}, {200, 0, 0.5f, 1, red}, {0, 200, 0.5f, 1, red}},
                                       D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
    ASSERT_EQ(device->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex)), S_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), S_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), S_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, TRUE), S_OK);
    // left and right are the colours expected at columns 4 and 40, one on each side of the middle.
    struct Case {
        const char* name;
        float wholeDepth;
        bool leftHalfAtZero; // a clear of the left half's depth to 0 after the whole one
        bool drawWithoutDepthFirst;
        D3DCOLOR left, right;
    };
    const Case cases[] = {{"in front", 1.0f, false, false, red, red},
                          {"behind", 0.25f, false, false, blue, blue},
                          {"a part cleared nearer", 1.0f, true, false, blue, red},
                          {"behind, after a draw without depth", 0.25f, false, true, blue, blue},
                          {"in front, after a draw without depth", 1.0f, false, true, red, red}};
    for (const Case& c : cases) {
        // Setting a target also resets the viewport to its full size, which undoes the right half
        // set above.
        ASSERT_EQ(device->SetRenderTarget(0, target), S_OK);
        // Colour is not among the flags, so the green has no effect. Depth and stencil are named
        // together, which makes it a clear of the whole depth surface.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, green, c.wholeDepth, 0), S_OK);
        if (c.drawWithoutDepthFirst) {
            // Depth 0.75 and writes asked for: without the test they change nothing.
            auto far =
                Upload<ScreenVertex>({{0, 0, 0.75f, 1, green}, {200, 0, 0.75f, 1, green}, {0, 200, 0.75f, 1, green}},
                                     D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
            // This draw must neither use up the waiting depth clear wrongly nor store 0.75; the
            // result has to be that of the same case without it.
            ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, FALSE), S_OK);
            ASSERT_EQ(device->SetStreamSource(0, far, 0, sizeof(ScreenVertex)), S_OK);
            ASSERT_EQ(device->BeginScene(), S_OK);
            ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), S_OK);
            ASSERT_EQ(device->EndScene(), S_OK);
            ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, TRUE), S_OK);
            ASSERT_EQ(device->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex)), S_OK);
            // Shows that the draw really happened, as the blue clear that follows hides it.
            EXPECT_EQ(at(ReadSurface(device, target, Width, Height), 4, 4), green) << c.name;
        }
        // The depth value 0 counts for nothing here, because the depth flag is missing. Were it
        // used, the triangle would vanish in all cases.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, blue, 0.0f, 0), S_OK);
        if (c.leftHalfAtZero) {
            // Narrows the viewport so that the depth clear covers columns 0 to 31. The triangle at
            // 0.5 then fails the test there and passes on the right.
            viewport = {0, 0, Width / 2, Height, 0.0f, 1.0f};
            ASSERT_EQ(device->SetViewport(&viewport), S_OK);
            ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0), S_OK);
            // The full viewport comes back before the draw, which would otherwise be cut to the
            // left half.
            viewport = {0, 0, Width, Height, 0.0f, 1.0f};
            ASSERT_EQ(device->SetViewport(&viewport), S_OK);
        }
        ASSERT_EQ(device->BeginScene(), S_OK);
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), S_OK);
        ASSERT_EQ(device->EndScene(), S_OK);
        pixels = ReadSurface(device, target, Width, Height);
        // The default test passes at less or equal: 0.5 shows over 1 and stays hidden behind 0.25
        // and 0.
        EXPECT_EQ(at(pixels, 4, 4), c.left) << c.name;
        EXPECT_EQ(at(pixels, 40, 4), c.right) << c.name;
    }
}

TEST_F(Direct3D9, StageOperationsWithNeutralArgumentsAndAlphaTestsDrawAsWritten) {
    // One stage set-up with its alpha test, the colour of the quad, and the pixel it must leave.
    // Alpha is compared too.
    struct Case {
        const char* name;
        DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
        D3DCOLOR constant, factor;
        BOOL alphaTest;
        DWORD alphaFunc, alphaRef;
        D3DCOLOR diffuse;
        D3DCOLOR expected; // the background is 0x00000000
    };
    // All channels differ and alpha is 0xC0, neither full nor zero, so an operation on the wrong
    // channel shows.
    const D3DCOLOR diffuse = D3DCOLOR_ARGB(0xC0, 100, 50, 25);
    // Worked from the diffuse colour: adding (10, 20, 30) gives (110, 70, 55), and 100 + 200 stops
    // at 255. Modulating by 0x80 gives 100 * 128 / 255, about 50, and alpha 192 becomes about 96,
    // or 0x60. An expected 0 means that the alpha test threw the quad away.
    const Case cases[] = {
        {"adding black", D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_CONSTANT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
         0xFF000000u, 0xFFFFFFFFu, FALSE, D3DCMP_ALWAYS, 0, diffuse, diffuse},
        {"adding a colour", D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_CONSTANT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
         D3DCOLOR_ARGB(0, 10, 20, 30), 0xFFFFFFFFu, FALSE, D3DCMP_ALWAYS, 0, diffuse, D3DCOLOR_ARGB(0xC0, 110, 70, 55)},
        {"adding another colour", D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_CONSTANT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
         D3DTA_DIFFUSE, D3DCOLOR_ARGB(0, 200, 1, 2), 0xFFFFFFFFu, FALSE, D3DCMP_ALWAYS, 0, diffuse,
         D3DCOLOR_ARGB(0xC0, 255, 51, 27)},
        {"black plus diffuse", D3DTOP_ADD, D3DTA_CONSTANT, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
         D3DTA_DIFFUSE, 0x12000000u, 0xFFFFFFFFu, FALSE, D3DCMP_ALWAYS, 0, diffuse, diffuse},
        {"modulating by white", D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_DIFFUSE,
         D3DTA_TFACTOR, 0, 0xFFFFFFFFu, FALSE, D3DCMP_ALWAYS, 0, diffuse, diffuse},
        {"modulating by grey", D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_DIFFUSE,
         D3DTA_TFACTOR, 0, 0x80808080u, FALSE, D3DCMP_ALWAYS, 0, diffuse, D3DCOLOR_ARGB(0x60, 50, 25, 13)},
        {"full constant alpha", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_DIFFUSE,
         D3DTA_CONSTANT, 0xFF000000u, 0xFFFFFFFFu, FALSE, D3DCMP_ALWAYS, 0, diffuse, diffuse},
        {"half constant alpha", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_DIFFUSE,
         D3DTA_CONSTANT, 0x80000000u, 0xFFFFFFFFu, FALSE, D3DCMP_ALWAYS, 0, diffuse, D3DCOLOR_ARGB(0x60, 100, 50, 25)},
        {"zero alpha at least 0", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
         D3DTA_DIFFUSE, 0, 0xFFFFFFFFu, TRUE, D3DCMP_GREATEREQUAL, 0, D3DCOLOR_ARGB(0, 1, 2, 3),
         D3DCOLOR_ARGB(0, 1, 2, 3)},
        {"zero alpha at least 1", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
         D3DTA_DIFFUSE, 0, 0xFFFFFFFFu, TRUE, D3DCMP_GREATEREQUAL, 1, D3DCOLOR_ARGB(0, 1, 2, 3), 0},
        {"zero alpha above 0", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
         D3DTA_DIFFUSE, 0, 0xFFFFFFFFu, TRUE, D3DCMP_GREATER, 0, D3DCOLOR_ARGB(0, 1, 2, 3), 0},
        {"full alpha at most 255", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
         D3DTA_DIFFUSE, 0, 0xFFFFFFFFu, TRUE, D3DCMP_LESSEQUAL, 0xFF, D3DCOLOR_ARGB(0xFF, 1, 2, 3),
         D3DCOLOR_ARGB(0xFF, 1, 2, 3)},
        {"full alpha at most 254", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
         D3DTA_DIFFUSE, 0, 0xFFFFFFFFu, TRUE, D3DCMP_LESSEQUAL, 0xFE, D3DCOLOR_ARGB(0xFF, 1, 2, 3), 0},
        {"never", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, 0,
         0xFFFFFFFFu, TRUE, D3DCMP_NEVER, 0, diffuse, 0},
        {"always", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, 0,
         0xFFFFFFFFu, TRUE, D3DCMP_ALWAYS, 0, D3DCOLOR_ARGB(0, 1, 2, 3), D3DCOLOR_ARGB(0, 1, 2, 3)},
    };
    device->SetRenderState(D3DRS_ZENABLE, 0);
    // Without blending the drawn alpha lands in the target as it is and can be compared.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // The second round also runs the first case after the last one, so state kept from an earlier
    // draw is noticed in that direction too.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto buffer = Upload<ColouredVertex>(FullQuad(c.diffuse), D3DFVF_XYZ | D3DFVF_DIFFUSE);
            // A clear to all zeros, alpha included, so a discarded quad reads back as exactly 0.
            ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), S_OK);
            device->SetStreamSource(0, buffer, 0, sizeof(ColouredVertex));
            // Every state a case names is set each time, even when it matches the one before, so
            // no case depends on its neighbours.
            device->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
            device->SetTextureStageState(0, D3DTSS_COLORARG1, c.colorArg1);
            device->SetTextureStageState(0, D3DTSS_COLORARG2, c.colorArg2);
            device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
            device->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg1);
            device->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.alphaArg2);
            device->SetTextureStageState(0, D3DTSS_CONSTANT, c.constant);
            device->SetRenderState(D3DRS_TEXTUREFACTOR, c.factor);
            device->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
            device->SetRenderState(D3DRS_ALPHAFUNC, c.alphaFunc);
            device->SetRenderState(D3DRS_ALPHAREF, c.alphaRef);
            ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), S_OK);
            // Any pixel would do, since the quad fills the target with one colour.
            const D3DCOLOR got = ReadBack()[20 * Width + 30];
            EXPECT_TRUE(Near(got, c.expected)) << std::hex << got << " for " << c.expected;
        }
}

// Transforms, constants and render targets changed between draws reach the next draw, also
// with a target released and another made in its place.
TEST_F(Direct3D9, DrawsFollowTargetsAndTransformsChangedBetweenThem) {
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // The quad is black, so adding the constant gives the constant itself, and each draw picks its
    // colour without a new vertex buffer.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CONSTANT);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // A quad over the left half of clip space, moved by the world transform.
    const D3DCOLOR black = D3DCOLOR_ARGB(255, 0, 0, 0);
    auto buffer = Upload<ColouredVertex>({{-1, -1, 0, black},
                                          {-1, 1, 0, black},
                                          {0, 1, 0, black},
                                          {-1, -1, 0, black},
                                          {0, 1, 0, black},
                                          {0, -1, 0, black}},
                                         D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, buffer, 0, sizeof(ColouredVertex));
    auto draw = [&](float dx, D3DCOLOR colour) {
        // Direct3D matrices take row vectors, so the translation is in the last row. A dx of 1
        // moves the quad from x = -1..0 to 0..1, the right half.
        D3DMATRIX world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {dx, 0, 0, 1}}};
        device->SetTransform(D3DTS_WORLD, &world);
        // Transform and constant both change between draws without any other state being set
        // again.
        device->SetTextureStageState(0, D3DTSS_CONSTANT, colour);
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), S_OK);
    };
    Com<IDirect3DSurface9> back, other;
    // This holds its own reference to the back buffer, so it can be bound again later.
    ASSERT_EQ(device->GetRenderTarget(0, &back), S_OK);
    ASSERT_EQ(
        device->CreateRenderTarget(Width, Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &other, nullptr),
        S_OK);
    const D3DCOLOR red = D3DCOLOR_ARGB(255, 255, 0, 0), green = D3DCOLOR_ARGB(255, 0, 255, 0),
                   blue = D3DCOLOR_ARGB(255, 0, 0, 255);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    draw(0.0f, red); // left half of the back buffer
    ASSERT_EQ(device->SetRenderTarget(0, other), S_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    draw(1.0f, green); // right half of the other target
    ASSERT_EQ(device->SetRenderTarget(0, back), S_OK);
    draw(1.0f, blue); // right half of the back buffer
    auto pixels = ReadSurface(device, back, Width, Height);
    // Red from before the change of target and blue from after it, side by side: the back buffer
    // kept its pixels, and the last draw went to the right place.
    EXPECT_EQ(pixels[20 * Width + 10], red);
    EXPECT_EQ(pixels[20 * Width + 50], blue);
    pixels = ReadSurface(device, other, Width, Height);
    // Nothing was drawn on the left of the other target, so the red draw did not reach it.
    EXPECT_EQ(pixels[20 * Width + 10], 0u);
    EXPECT_EQ(pixels[20 * Width + 50], green);

    // The other target goes while it is set; a new one takes its place.
    ASSERT_EQ(device->SetRenderTarget(0, other), S_OK);
    // Makes the target that is about to go the one last drawn into, so anything the device
    // remembers about it is fresh.
    draw(0.0f, green);
    ASSERT_EQ(device->SetRenderTarget(0, back), S_OK);
    // Unbound first, then released. GL may give the freed name to the next surface, which must not
    // be mistaken for the old one.
    SafeRelease(other.p);
    Com<IDirect3DSurface9> next;
    ASSERT_EQ(device->CreateRenderTarget(Width, Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &next, nullptr),
              S_OK);
    ASSERT_EQ(device->SetRenderTarget(0, next), S_OK);
    // The new target starts with its own clear; the right half stays 0 because the draw that
    // follows covers the left.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    draw(0.0f, blue);
    pixels = ReadSurface(device, next, Width, Height);
    EXPECT_EQ(pixels[20 * Width + 10], blue);
    EXPECT_EQ(pixels[20 * Width + 50], 0u);
    pixels = ReadSurface(device, back, Width, Height);
    // Still the red of the very first draw: the green and blue quads on the left went to the other
    // targets.
    EXPECT_EQ(pixels[20 * Width + 10], red);
}
