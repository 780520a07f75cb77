#include <ZR/Renderers/GraphicsEngine/DynamicBuffers.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>
#include <ZR/Renderers/Shared/HResult.h>

#include <Core/LogRecord.h>
#include <Outside/User/User.h>
#include <ZrTesting/Exceptions.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ZR::Renderers::GraphicsEngine;

// Keeps its own copies of the text, because the pointers given to the hook need not stay valid
// after it returns.
struct Line {
    std::int32_t level;
    std::string function;
    std::string message;
};
// Global because the hook is a plain function and has nowhere else to keep state.
std::vector<Line> g_lines;
void Capture(std::int32_t level, const char* function, const char*, std::int32_t, const char* message) {
    g_lines.push_back({level, function, message});
}

const char FallbackLine[] =
    "Failed to create D3D9 Graphics Device. CreateDeviceEx interface is not supported by the driver. Note that "
    "certain GPU vendors started to drop the support for D3D9. App will fallback to stock D3D9 and hope for "
    "translation layers to kick in. You can enable D3D12 translation layer by providing the D3D12 capable device to "
    "this implementation.";

// A Direct3D 9Ex object that reports a given adapter count and refuses CreateDeviceEx when asked.
class FakeDirect3D final : public IDirect3D9Ex {
public:
    // The switches are static because the device creates the object itself through an entry point,
    // so a test never holds an instance to configure. They keep their values until SetUp resets
    // them.
    static UINT Adapters;
    static bool RefuseEx;
    static bool RefusePlain;

    // COM requires the output pointer to be null when an interface is refused.
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override {
        // The new count is copied to a local first, since the member no longer exists once the
        // object has deleted itself.
        const ULONG left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }
    UINT GetAdapterCount() override { return Adapters; }
    HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9*) override { return E_NOTIMPL; }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice9** device) override {
        // This is the code 8876086c that the fallback test expects to find in the log.
        if (RefusePlain)
            return D3DERR_INVALIDCALL;
        // When not refusing, the call goes to a real Direct3D object, so the test gets a working
        // device. That object is needed just for the call, and its reference is given back at
        // once.
        IDirect3D9* real = Direct3DCreate9(D3D_SDK_VERSION);
        const HRESULT hr = real->CreateDevice(adapter, type, focus, behaviour, parameters, device);
        real->Release();
        return hr;
    }
    HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                           D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* mode,
                           IDirect3DDevice9Ex** device) override {
        if (RefuseEx)
            return D3DERR_NOTAVAILABLE;
        IDirect3D9Ex* real = nullptr;
        Direct3DCreate9Ex(D3D_SDK_VERSION, &real);
        const HRESULT hr = real->CreateDeviceEx(adapter, type, focus, behaviour, parameters, mode, device);
        real->Release();
        return hr;
    }

private:
    // Private, so the object cannot live on the stack or be deleted from outside; Release is the
    // one way to destroy it.
    ~FakeDirect3D() = default;
    // Starts at 1 for whoever receives the new object, so the entry points hand it out without
    // calling AddRef.
    ULONG m_count = 1;
};
UINT FakeDirect3D::Adapters = 1;
bool FakeDirect3D::RefuseEx = false;
bool FakeDirect3D::RefusePlain = false;

// Ignores its arguments and always succeeds, so any failure in a test comes from the adapter count
// or from a refused device creation.
HRESULT CreateFake(UINT, D3D9ON12_ARGS*, UINT, IDirect3D9Ex** out) {
    *out = new FakeDirect3D();
    return S_OK;
}
// The same class serves here because the extended interface derives from the plain one.
// CreateDevice then decides whether the fallback works.
IDirect3D9* CreateFakePlain(UINT) { return new FakeDirect3D(); }

// A Direct3D 12 device stand-in: only counted.
class Unknown final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++count; }
    // Nothing is deleted at zero, so the object can live on the test's stack and its count can
    // still be read after the device is gone.
    ULONG Release() override { return --count; }
    ULONG count = 1;
};

class GraphicsDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The environment has to be set before the first window or device is created. The last
        // argument replaces a value that is already there.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ZR.Renderers.Host";
        // Done once for the suite, because registering the same class name a second time fails.
        RegisterClassExW(&wc);
    }
    void SetUp() override {
        g_lines.clear();
        // The former hook is kept and put back in TearDown, so tests outside this fixture do not
        // log into the list.
        m_previous = Platform::Logger::SetLogHook(&Capture);
        FakeDirect3D::Adapters = 1;
        FakeDirect3D::RefuseEx = false;
        FakeDirect3D::RefusePlain = false;
        top = CreateWindowExW(0, u"ZR.Renderers.Host", u"map", WS_OVERLAPPEDWINDOW, 10, 10, 320, 240, nullptr, nullptr,
                              nullptr, nullptr);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // window.
        ASSERT_NE(top, nullptr);
        // The child's 160 by 120 differs from the owner's size, so a back buffer's size tells
        // which window it was taken from.
        view = CreateWindowExW(0, u"ZR.Renderers.Host", u"", WS_CHILD, 0, 0, 160, 120, top, nullptr, nullptr, nullptr);
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override {
        // Destroying the top-level window also destroys its child, so the view needs no call of
        // its own.
        DestroyWindow(top);
        Platform::Logger::SetLogHook(m_previous);
    }
    static std::size_t Count(std::int32_t level) {
        std::size_t n = 0;
        for (const Line& line : g_lines)
            n += line.level == level;
        return n;
    }

    HWND top = nullptr;
    HWND view = nullptr;

private:
    Platform::Logger::LogHook m_previous = nullptr;
};

TEST_F(GraphicsDeviceTest, InitialiseMakesChainZeroOnTheImplicitSwapChain) {
    auto device = Core::MakeObject<impl::GraphicsDevice>();
    // Without a Direct3D 12 device the plain path is chosen, and no native device exists until
    // initialising has run.
    EXPECT_FALSE(device->Is9On12());
    EXPECT_EQ(device->GetNativeDevice(), nullptr);
    ASSERT_EQ(device->InitializeGraphicsDevice(top, view), S_OK);
    IDirect3DDevice9* native = device->GetNativeDevice();
    ASSERT_NE(native, nullptr);
    ASSERT_EQ(device->GetChains().size(), 1u);
    const auto& chain = device->GetChains()[0];
    EXPECT_EQ(chain->OwnerWindow, top);
    EXPECT_EQ(chain->DeviceWindow, view);
    EXPECT_EQ(chain->NativeDevice, native);
    EXPECT_NE(chain->Camera.GetRaw(), nullptr);
    IDirect3DSwapChain9* implicit = nullptr;
    // GetSwapChain adds a reference, which the Release further down gives back.
    ASSERT_EQ(native->GetSwapChain(0, &implicit), S_OK);
    // Equal pointers show that chain zero wraps the swap chain the device was born with and does
    // not add a second one.
    EXPECT_EQ(chain->SwapChain, implicit);
    // The back buffer takes the device window's client size.
    D3DPRESENT_PARAMETERS parameters{};
    implicit->GetPresentParameters(&parameters);
    EXPECT_EQ(parameters.BackBufferWidth, 160u);
    EXPECT_EQ(parameters.BackBufferHeight, 120u);
    EXPECT_EQ(parameters.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE));
    implicit->Release();
    DWORD value = 0;
    // The states are read back from the native device, so this checks what really reached
    // Direct3D.
    native->GetRenderState(D3DRS_ZFUNC, &value);
    EXPECT_EQ(value, 2u);
    native->GetRenderState(D3DRS_AMBIENT, &value);
    EXPECT_EQ(value, 0xFF000000u);
    native->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, 2u);
    native->GetSamplerState(0, D3DSAMP_ADDRESSW, &value);
    EXPECT_EQ(value, 3u);
    // A successful start leaves no log lines; the failure tests rely on this when they count lines
    // exactly.
    EXPECT_TRUE(g_lines.empty());

    // The lock is recursive.
    device->Lock();
    // A lock that is not recursive would refuse the same thread here. Each successful lock then
    // needs its own unlock, hence two.
    EXPECT_TRUE(device->TryLock());
    device->Unlock();
    device->Unlock();
}

TEST_F(GraphicsDeviceTest, CreateChainPlacesTheOwnerAndFailuresAddNothing) {
    auto device = Core::MakeObject<impl::GraphicsDevice>();
    ASSERT_EQ(device->InitializeGraphicsDevice(top, view), S_OK);
    HWND other = CreateWindowExW(0, u"ZR.Renderers.Host", u"second", WS_OVERLAPPEDWINDOW, 50, 60, 300, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    HWND otherView =
        CreateWindowExW(0, u"ZR.Renderers.Host", u"", WS_CHILD, 0, 0, 90, 70, other, nullptr, nullptr, nullptr);
    // Starts as a junk non-null value so that a call which forgot to write the output would not go
    // unnoticed.
    impl::Chain* chain = reinterpret_cast<impl::Chain*>(1);
    ASSERT_EQ(device->CreateChain(other, otherView, &chain), S_OK);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->GetReferenceCount(), 2); // ours and the device's list
    RECT rect{};
    // The owner was created at (50, 60) with size 300 by 200; making the chain moves it to the
    // corner and resizes it to 100 by 100.
    GetWindowRect(other, &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right - rect.left, 100);
    EXPECT_EQ(rect.bottom - rect.top, 100);
    ASSERT_EQ(device->GetChains().size(), 2u);
    EXPECT_EQ(device->GetChains()[1].GetRaw(), chain);
    D3DPRESENT_PARAMETERS parameters{};
    chain->SwapChain->GetPresentParameters(&parameters);
    // The back buffer follows the child's 90 by 70, not the owner's new size.
    EXPECT_EQ(parameters.BackBufferWidth, 90u);
    EXPECT_EQ(parameters.AutoDepthStencilFormat, D3DFMT_D16);
    // Gives back the caller's reference; the device's list still holds its own.
    chain->Release();

    // No device window: the swap chain cannot be made; nothing is added or logged.
    impl::Chain* failed = nullptr;
    EXPECT_EQ(device->CreateChain(other, nullptr, &failed), D3DERR_INVALIDCALL);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(device->GetChains().size(), 2u);
    EXPECT_TRUE(g_lines.empty());
    DestroyWindow(other);
}

TEST_F(GraphicsDeviceTest, NoAdapterIsFatalAndThrows) {
    FakeDirect3D::Adapters = 0;
    auto device =
        Core::MakeObject<impl::GraphicsDevice>(nullptr, impl::Direct3DEntryPoints{&CreateFake, &CreateFakePlain});
    const char message[] = "Compatible GPU Adapter was not found on the current machine. Ensure that at least one "
                           "display is connected or connect to this machine via RDP and try again.";
    // A missing adapter throws instead of returning an HRESULT, and the same text is logged as
    // fatal.
    ZR_EXPECT_THROW_MESSAGE(device->InitializeGraphicsDevice(top, view), message);
    ASSERT_GE(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].level, Platform::Logger::LevelFatal);
    EXPECT_EQ(g_lines[0].message, message);
    // After the throw the object still exists and is empty: no native device and no chain.
    EXPECT_EQ(device->GetNativeDevice(), nullptr);
    EXPECT_TRUE(device->GetChains().empty());
}

TEST_F(GraphicsDeviceTest, RefusedNineExFallsBackToPlainNine) {
    // The adapter count stays at 1, so initialising passes that check and fails only at
    // CreateDeviceEx.
    FakeDirect3D::RefuseEx = true;
    auto device =
        Core::MakeObject<impl::GraphicsDevice>(nullptr, impl::Direct3DEntryPoints{&CreateFake, &CreateFakePlain});
    ASSERT_EQ(device->InitializeGraphicsDevice(top, view), S_OK);
    EXPECT_NE(device->GetNativeDevice(), nullptr);
    EXPECT_EQ(device->GetChains().size(), 1u);
    // Falling back is logged as a single error even though the call as a whole succeeds.
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].level, Platform::Logger::LevelError);
    EXPECT_EQ(g_lines[0].message, FallbackLine);

    // The fallback failing too: the HRESULT in its rich form, the Direct3D object gone.
    g_lines.clear();
    // RefuseEx is still set, so now both ways fail. The first device already exists and is not
    // affected by the switch.
    FakeDirect3D::RefusePlain = true;
    auto second =
        Core::MakeObject<impl::GraphicsDevice>(nullptr, impl::Direct3DEntryPoints{&CreateFake, &CreateFakePlain});
    // The caller gets a general E_FAIL; the precise code appears only in the log.
    EXPECT_EQ(second->InitializeGraphicsDevice(top, view), E_FAIL);
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].message, FallbackLine);
    EXPECT_EQ(g_lines[1].function, "DebugOutputHRESULTCodeDirectX");
    // Both numbers are the same 32 bits: 0x8876086c is 2289436780 unsigned, and subtracting
    // 4294967296 gives -2005530516.
    EXPECT_EQ(g_lines[1].message, "HRESULT ERROR : [8876086c]::[[HResult(-2005530516)] Invalid call]");
    EXPECT_EQ(second->GetDirect3D(), nullptr);
    EXPECT_EQ(second->GetNativeDevice(), nullptr);
}

TEST_F(GraphicsDeviceTest, NineOnTwelveIsRefusedHere) {
    Unknown d3d12;
    {
        // The inner block destroys the device before the last check, which shows that it returned
        // its reference to the Direct3D 12 object.
        auto device = Core::MakeObject<impl::GraphicsDevice>(&d3d12);
        EXPECT_TRUE(device->Is9On12());
        // One reference belongs to the test and one to the device, taken as soon as it is
        // constructed.
        EXPECT_EQ(d3d12.count, 2u);
        EXPECT_EQ(device->InitializeGraphicsDevice(top, view), E_FAIL);
        ASSERT_EQ(g_lines.size(), 2u);
        EXPECT_EQ(g_lines[0].function, "DebugOutputHRESULTCode");
        // This path logs the short form of the HRESULT, without the signed number that the
        // Direct3D form in the fallback test carries.
        EXPECT_EQ(g_lines[0].message, "HRESULT ERROR : [8876086a]::[Not available]");
        EXPECT_EQ(g_lines[1].level, Platform::Logger::LevelError);
        EXPECT_EQ(g_lines[1].message,
                  "Failed to create D3D9 device infrastructure! OS does not implement this feature.");
        EXPECT_TRUE(device->GetChains().empty());
    }
    EXPECT_EQ(d3d12.count, 1u);
}

TEST_F(GraphicsDeviceTest, DynamicBuffersGrowAndKeepTheirCapacity) {
    auto device = Core::MakeObject<impl::GraphicsDevice>();
    ASSERT_EQ(device->InitializeGraphicsDevice(top, view), S_OK);
    IDirect3DDevice9* native = device->GetNativeDevice();

    DynamicVertexBuffer<ColouredVertex> lines(native, 0);
    EXPECT_TRUE(lines.IsValid());
    // Asking for zero vertices still makes a usable buffer with room for two, since capacity and
    // count are separate.
    EXPECT_EQ(lines.GetCapacity(), 2u);
    EXPECT_EQ(lines.GetCount(), 0u);
    D3DVERTEXBUFFER_DESC desc{};
    lines.GetBuffer()->GetDesc(&desc);
    EXPECT_EQ(desc.Size, 2u * 16u);
    EXPECT_EQ(desc.FVF, 0x42u);
    EXPECT_EQ(desc.Usage, 0x248u);

    std::vector<ColouredVertex> ten(10);
    for (int i = 0; i < 10; ++i)
        ten[i] = {static_cast<float>(i), 0.0f, 0.0f, 0xFF000000u + static_cast<std::uint32_t>(i)};
    lines.Upload(ten.data(), 0, 10);
    EXPECT_EQ(lines.GetCapacity(), 10u);
    EXPECT_EQ(lines.GetCount(), 10u);
    void* data = nullptr;
    // Offset 0 with size 0 locks the whole buffer.
    ASSERT_EQ(lines.GetBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY), S_OK);
    EXPECT_EQ(std::memcmp(data, ten.data(), 10 * sizeof(ColouredVertex)), 0);
    lines.GetBuffer()->Unlock();
    lines.Upload(ten.data(), 0, 0);
    // Uploading nothing empties the count but keeps the storage, so a later upload of up to ten
    // needs no new buffer.
    EXPECT_EQ(lines.GetCount(), 0u);
    EXPECT_EQ(lines.GetCapacity(), 10u);
    // A range past the end is not written.
    lines.Upload(ten.data(), 5, 8);
    // 5 + 8 = 13 goes past the ten vertices, and the buffer must not grow to make room for it.
    EXPECT_EQ(lines.GetCapacity(), 10u);

    DynamicVertexBuffer<TexturedVertex> quad(native, 6);
    TexturedVertex six[6] = {};
    quad.Upload(six);
    EXPECT_EQ(quad.GetCount(), 6u);

    DynamicIndexBuffer indices(native, 4);
    const std::uint32_t values[6] = {0, 1, 2, 2, 3, 0};
    indices.Upload(values, 6);
    // Six indices do not fit in the requested four, so the buffer grows to exactly six. An empty
    // upload afterwards resets the count alone.
    EXPECT_EQ(indices.GetCapacity(), 6u);
    EXPECT_EQ(indices.GetCount(), 6u);
    indices.Upload(values, 0);
    EXPECT_EQ(indices.GetCount(), 0u);
    EXPECT_EQ(indices.GetCapacity(), 6u);
    EXPECT_NE(indices.GetBuffer(), nullptr);
}

// A frame as the host draws it: clear, a quad from a dynamic buffer under the device's
// defaults, present; the chain's front buffer holds the picture.
TEST_F(GraphicsDeviceTest, FrameThroughChainZero) {
    auto device = Core::MakeObject<impl::GraphicsDevice>();
    ASSERT_EQ(device->InitializeGraphicsDevice(top, view), S_OK);
    IDirect3DDevice9* native = device->GetNativeDevice();
    const auto& chain = device->GetChains()[0];
    // Held over the whole frame, from the first state change to Present, so another thread using
    // the device's lock cannot mix its calls in.
    device->Lock();
    // Only the colour target is cleared below, so depth testing is switched off to keep old depth
    // values from hiding the quad.
    native->SetRenderState(D3DRS_ZENABLE, 0);
    ASSERT_EQ(native->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
    ASSERT_EQ(native->BeginScene(), S_OK);
    DynamicVertexBuffer<ScreenVertex> box(native, 6);
    const std::uint32_t half = 0x80FF0000u; // red at half alpha, blended over black
    // Positions are already in pixels. Two triangles cover the rectangle from (10, 10) to (50,
    // 30), with the diagonal corners repeated.
    const ScreenVertex quad[6] = {{10, 10, 0, 1, half}, {50, 10, 0, 1, half}, {50, 30, 0, 1, half},
                                  {10, 10, 0, 1, half}, {50, 30, 0, 1, half}, {10, 30, 0, 1, half}};
    box.Upload(quad);
    native->SetFVF(ScreenVertex::Format);
    native->SetStreamSource(0, box.GetBuffer(), 0, sizeof(ScreenVertex));
    ASSERT_EQ(native->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), S_OK);
    ASSERT_EQ(native->EndScene(), S_OK);
    ASSERT_EQ(chain->SwapChain->Present(nullptr, nullptr, nullptr, nullptr, 0), S_OK);
    device->Unlock();

    IDirect3DSurface9* front = nullptr;
    // GetFrontBufferData copies into a system memory surface in this format, so the picture cannot
    // be read from the chain directly.
    ASSERT_EQ(native->CreateOffscreenPlainSurface(160, 120, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr), S_OK);
    ASSERT_EQ(chain->SwapChain->GetFrontBufferData(front), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(front->LockRect(&locked, nullptr, 0), S_OK);
    auto pixel = [&](int x, int y) { return static_cast<const std::uint32_t*>(locked.pBits)[y * 160 + x]; };
    const std::uint32_t inside = pixel(20, 20);
    // Alpha 0x80 is 128 of 255, so full red over black gives 255 * 128 / 255 = 128. The tolerance
    // of 2 allows for rounding in the blend.
    EXPECT_NEAR(static_cast<int>((inside >> 16) & 0xFF), 128, 2);
    EXPECT_EQ(inside & 0xFFFF, 0u);
    EXPECT_EQ(pixel(5, 5) & 0xFFFFFF, 0u);
    // The right edge is exclusive: a quad from x 10 to 50 fills pixels 10 to 49, so pixel 50 stays
    // black.
    EXPECT_EQ(pixel(50, 20) & 0xFFFFFF, 0u);
    front->UnlockRect();
    front->Release();

    // The picture reached the device window's drawing (the view sits at (0, 0) of the top-level window).
    const COLORREF shown = ZRUser_ReadPixel(top, 20, 20);
    EXPECT_NEAR(static_cast<int>(shown & 0xFF), 128, 2); // red, in a COLORREF's low byte
    EXPECT_EQ(shown & 0xFFFF00, 0u);
    EXPECT_EQ(ZRUser_ReadPixel(top, 5, 5) & 0xFFFFFF, 0u);
}

TEST(MouseTest, PointTruncatesAndFlagsNeedEveryBit) {
    Mouse mouse{Mouse::LeftButton | Mouse::Control, -1.7f, 2.9f};
    // Truncation goes towards zero, so -1.7 becomes -1, where rounding down would give -2.
    EXPECT_EQ(mouse.GetPoint(), (ScreenPoint{-1, 2}));
    EXPECT_TRUE(mouse.HasFlags(Mouse::LeftButton));
    EXPECT_TRUE(mouse.HasFlags(Mouse::LeftButton | Mouse::Control));
    // The left button is set but Shift is not; a test for any shared bit would wrongly say true.
    EXPECT_FALSE(mouse.HasFlags(Mouse::LeftButton | Mouse::Shift));
}

TEST(HResultTest, ThrowingFunctionsCarryTheRichText) {
    // The number is the HRESULT read as signed: 0x80004005 becomes -2147467259.
    ZR_EXPECT_THROW_MESSAGE(ZR::Renderers::Shared::ThrowHResultError(E_FAIL),
                            "[HResult(-2147467259)] Unspecified error");
    // With a second argument, that text and two colons come before the same message form.
    ZR_EXPECT_THROW_MESSAGE(ZR::Renderers::Shared::ThrowHResultError(E_OUTOFMEMORY, "CreateRenderTarget"),
                            "CreateRenderTarget::[HResult(-2147024882)] Not enough memory resources are available to "
                            "complete this operation.");
}

} // namespace
