/*
 * Checks the Direct3D 11 side of the graphics layer: enum conversions, result checks, adapter
 * listing, the adapter chooser window, device creation and the value wrappers. The fixture swaps
 * the logger's hook for one that copies lines into a global list, so a test can compare both the
 * text a call throws and the line it logs. Most tests start at a GraphicsInfrastructure, take an
 * adapter or device from it and compare it with the native objects beneath. The chooser test needs
 * a second thread, because the modal call blocks the thread that opened the window.
 */
#include "D3D11/GraphicsDeviceImpl.h"
#include "Dxgi/GraphicsInfrastructureImpl.h"

#include <Graphics/D3D11/Helpers.h>
#include <Graphics/GraphicsHelpers.h>
#include <Graphics/GraphicsWrappers.h>

#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <dx/Prismo.h>

#include <Outside/User/User.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Graphics;

// No display: the window layer draws offscreen.
const int g_offscreen = [] {
    // The last argument 0 keeps a value already in the environment, so a run can choose another
    // backend. As a namespace-scope initialiser this runs before main, and so before a test can
    // open a window.
    setenv("ZR_WINDOW_BACKEND", "offscreen", 0);
    return 0;
}();

// Holds copies of the strings, because the hook receives plain pointers and the tests read the
// lines after the logging call has returned.
struct Line {
    std::int32_t Level;
    std::string Function;
    std::string Message;
};
// Filled by Capture and emptied in SetUp. It has no lock, so tests compare it after calls made on
// their own thread.
std::vector<Line> g_lines;
// The hook is a plain function without a context argument, which is why the list is global. The
// third and fourth arguments are dropped.
void Capture(std::int32_t level, const char* function, const char*, std::int32_t, const char* message) {
    g_lines.push_back({level, function, message});
}

class Graphics : public ::testing::Test {
protected:
    // Unlike the backend variable above, this one overwrites what the environment says. It is set
    // once, before the first test of the suite.
    static void SetUpTestSuite() { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1); }
    void SetUp() override {
        // Emptied before the hook goes in, so that counts such as ASSERT_EQ(g_lines.size(), 3u)
        // start from zero in each test.
        g_lines.clear();
        m_previous = Platform::Logger::SetLogHook(&Capture);
    }
    // Puts back whatever hook was there before, so later fixtures don't log into this list.
    void TearDown() override { Platform::Logger::SetLogHook(m_previous); }

    // The message of the runtime error a call throws.
    template <class F>
    static std::string Thrown(F&& f) {
        // Catches std::runtime_error and its subclasses; another exception type passes through and
        // fails the test. An empty result means that nothing was thrown, so comparing with a
        // message also proves that the call threw.
        try {
            f();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

private:
    Platform::Logger::LogHook m_previous = nullptr;
};

TEST_F(Graphics, DescriptionConversions) {
    using namespace D3D11::impl;
    // The filters come in four groups of nine, whose codes start at 0x00, 0x80, 0x100 and 0x180.
    // The table checks the first and last of each group: 9 gives 0x80, and 17, the ninth of that
    // group, gives 0x80 + 0x55 = 0xD5. In the first group, 1 sets the mip bit 0x01 and 7 sets all
    // three linear bits, 0x15.
    const std::pair<TextureFilter, std::uint32_t> filters[] = {{0, 0x00},   {1, 0x01},  {7, 0x15},   {8, 0x55},
                                                               {9, 0x80},   {17, 0xD5}, {18, 0x100}, {26, 0x155},
                                                               {27, 0x180}, {35, 0x1D5}};
    for (const auto& [filter, code] : filters)
        EXPECT_EQ(static_cast<std::uint32_t>(GetTextureFilter(filter)), code) << filter;
    EXPECT_EQ(GetComparisonFunc(ComparisonFunc::Never), D3D11_COMPARISON_NEVER);
    EXPECT_EQ(GetComparisonFunc(ComparisonFunc::Always), D3D11_COMPARISON_ALWAYS);
    EXPECT_EQ(GetUsage(Usage::Staging), D3D11_USAGE_STAGING);
    // Both access bits together: D3D11_CPU_ACCESS_WRITE 0x10000 and D3D11_CPU_ACCESS_READ 0x20000
    // make 0x30000. The 4 on the next line has neither bit and gives 0 without throwing.
    EXPECT_EQ(GetCpuAccessFlags(static_cast<CpuAccessFlags>(3)), 0x30000u);
    EXPECT_EQ(GetCpuAccessFlags(static_cast<CpuAccessFlags>(4)), 0u);
    EXPECT_EQ(GetSampleQuality(SampleQuality::None), 0u);
    // Direct3D 11 keeps the two highest quality values for its standard and centre sample
    // patterns. An unknown quality falls back to 0, as None does.
    EXPECT_EQ(GetSampleQuality(SampleQuality::Standard), 0xFFFFFFFFu);
    EXPECT_EQ(GetSampleQuality(SampleQuality::Center), 0xFFFFFFFEu);
    EXPECT_EQ(GetSampleQuality(static_cast<SampleQuality>(3)), 0u);

    // Callers that pass a default description rely on these values. Format 28 is
    // DXGI_FORMAT_R8G8B8A8_UNORM.
    const SwapChainDescription defaults;
    EXPECT_EQ(defaults.Width, 10u);
    EXPECT_EQ(defaults.Height, 10u);
    EXPECT_EQ(defaults.Format, 28u);
    EXPECT_EQ(defaults.SampleCount, 1u);
    EXPECT_EQ(defaults.Quality, SampleQuality::None);
    // The fallbacks to 0 above are silent too: no conversion in this test logs a line.
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(Graphics, OutOfRangeValuesFailAtFatal) {
    using namespace D3D11::impl;
    // The calls run while the array is being initialised. Braced initialisers are evaluated left
    // to right, so line i of the log belongs to case i.
    const struct {
        std::string Message;
        std::string Function;
        std::string Got;
    } cases[] = {
        {"Unsupported texture filter.", "Graphics::D3D11::impl::GetTextureFilter",
         Thrown([] { GetTextureFilter(36); })},
        {"Unsupported comparison function.", "Graphics::D3D11::impl::GetComparisonFunc",
         Thrown([] { GetComparisonFunc(static_cast<ComparisonFunc>(8)); })},
        {"Unsupported Usage value.", "Graphics::D3D11::impl::GetUsage",
         Thrown([] { GetUsage(static_cast<Usage>(4)); })},
    };
    // One line per failed conversion. The assertion also guards the indexing of g_lines in the
    // loop.
    ASSERT_EQ(g_lines.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cases[i].Got, cases[i].Message);
        EXPECT_EQ(g_lines[i].Level, Platform::Logger::LevelFatal);
        EXPECT_EQ(g_lines[i].Function, cases[i].Function);
        EXPECT_EQ(g_lines[i].Message, cases[i].Message);
    }
}

TEST_F(Graphics, ResultChecks) {
    using namespace GraphicsHelpers;
    // The return value tells whether the result was a failure. An HRESULT fails when its top bit
    // is set, so 1 passes and 0x887A0005, negative as a signed 32-bit value, throws.
    EXPECT_FALSE(ThrowIfFailed(0));
    EXPECT_FALSE(ThrowIfFailed(1)); // S_FALSE is a success
    EXPECT_TRUE(g_lines.empty());
    const std::string expected = "D3D Error (HR: 887a0005): The GPU device instance has been suspended. Use "
                                 "GetDeviceRemovedReason to determine the appropriate action.";
    EXPECT_EQ(Thrown([] { ThrowIfFailed(static_cast<std::int32_t>(0x887A0005u)); }), expected);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].Level, Platform::Logger::LevelFatal);
    EXPECT_EQ(g_lines[0].Function, "Graphics::GraphicsHelpers::ThrowIfFailed");
    EXPECT_EQ(g_lines[0].Message, expected);

    EXPECT_FALSE(MessageIfFailed(1));
    // The variant that doesn't throw returns true for a failure and logs the same text at Error
    // instead of Fatal.
    EXPECT_TRUE(MessageIfFailed(static_cast<std::int32_t>(0x887A0005u)));
    // Still two lines in all: the success code passed just before added none.
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[1].Level, Platform::Logger::LevelError);
    EXPECT_EQ(g_lines[1].Message, expected);

    // The thin wrapper refuses S_FALSE as well.
    EXPECT_THROW(Prismo::Check(1), Prismo::Exception);
    EXPECT_NO_THROW(Prismo::Check(0));
}

TEST_F(Graphics, AdaptersEndWithWarp) {
    GraphicsInfrastructure infrastructure;
    IGraphicsInfrastructure* graphics = infrastructure.Get();
    const auto count = static_cast<std::int32_t>(graphics->GetAdapterCount());
    // With at least one adapter, count - 1 below is a valid index.
    ASSERT_GE(count, 1);
    IGraphicsAdapter* warp = graphics->GetAdapter(count - 1);
    EXPECT_EQ(warp->GetAdapterType(), AdapterType::Software);
    EXPECT_NE(std::wstring(warp->GetDescription()), L"");
    // Enumeration without a factory lists nothing and says why.
    EXPECT_TRUE(impl::GetAdaptersFromDxgi(nullptr).empty());
    ASSERT_FALSE(g_lines.empty());
    EXPECT_EQ(g_lines.back().Message, "DXGI is required for graphics device enumeration!");
    EXPECT_EQ(g_lines.back().Level, Platform::Logger::LevelError);

    // The two indices just outside the valid range 0 to count - 1. The message shows the index and
    // the count, for example "Index out of bounds -1/2" with two adapters.
    for (std::int32_t index : {-1, count}) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "Index out of bounds %i/%i", index, count);
        EXPECT_EQ(Thrown([&] { graphics->GetAdapter(index); }), expected);
    }
    // The chooser: "Use default" and "Select" without a row answer null, a selected or
    // double-clicked row its adapter.
    // The chooser's loop takes only its window's messages: the user acts from another
    // thread, reading through sent messages and acting through posted ones, which run on
    // this thread.
    const auto choose = [&](std::function<void(HWND window, HWND list)> user) {
        // The thread must be running before GetAdapterUI is called, since that call returns only
        // when the window has been answered.
        std::thread person([user] {
            HWND window = nullptr;
            // Ends the search if no window with the expected title comes to the front, so this
            // thread can't spin forever.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                char16_t title[32] = {};
                window = GetForegroundWindow();
                if (window != nullptr && GetWindowTextW(window, title, 32) > 0 &&
                    std::u16string(title) == u"Select GPU")
                    break;
                // Forgets a foreground window with another title. Without this, running into the
                // deadline would leave the wrong window in the variable and the null check below
                // would pass.
                window = nullptr;
                std::this_thread::yield();
            }
            if (window == nullptr)
                return;
            HWND list = nullptr;
            EnumChildWindows(
                window,
                [](HWND child, LPARAM found) -> BOOL {
                    // The list's id comes from the window's control counter (from 12); the buttons are 1 and 2.
                    if (GetDlgCtrlID(child) >= 12)
                        *reinterpret_cast<HWND*>(found) = child;
                    // TRUE continues the enumeration, so if several children had ids from 12 up,
                    // the last one would be kept.
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&list));
            user(window, list);
            // Whatever the user did, the window goes.
            if (IsWindow(window))
                PostMessageW(window, WM_COMMAND, 2, 0);
        });
        // Blocks here and runs the window's message loop, which also serves the messages sent by
        // the other thread.
        IGraphicsAdapter* chosen = graphics->GetAdapterUI();
        // Joined before returning, because the callbacks capture locals of the test by reference.
        person.join();
        return chosen;
    };
    const auto cell = [](HWND list, int row, int column) {
        // SendMessageW returns after the window's thread has handled the message, so the text
        // buffer and the item may live on this stack.
        char16_t text[256] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 256;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return std::u16string(text);
    };
    EXPECT_EQ(choose([&](HWND window, HWND list) {
                  // A fatal assertion in this lambda leaves the lambda alone. The command posted
                  // after the callback then still closes the window, and the test goes on.
                  ASSERT_NE(list, nullptr);
                  RECT area{};
                  GetClientRect(list, &area);
                  EXPECT_GT(area.bottom, 100) << "the list takes the window's height but the button row";
                  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), count);
                  std::u16string name;
                  // wchar_t and char16_t are different types here, so the name is copied unit by
                  // unit for the comparison with the cell's text.
                  for (const wchar_t* c = warp->GetDescription(); *c != 0; ++c)
                      name += static_cast<char16_t>(*c);
                  EXPECT_EQ(cell(list, count - 1, 0), name);
                  // The column shows dedicated plus shared memory, with bytes divided by 1024
                  // three times: 1610612736 bytes would read "1.5 GB".
                  const double gigabytes =
                      static_cast<double>(warp->GetDedicatedVideoMemory() + warp->GetSharedSystemMemory()) / 1024.0 /
                      1024.0 / 1024.0;
                  char memory[32];
                  std::snprintf(memory, sizeof memory, "%.1f GB", gigabytes);
                  EXPECT_EQ(cell(list, count - 1, 1), std::u16string(memory, memory + std::strlen(memory)));
                  EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), 100);
                  // Command 2 is "Use default", which yields null. Command 1 in the next call is
                  // "Select", also null as long as no row is selected.
                  PostMessageW(window, WM_COMMAND, 2, 0);
              }),
              nullptr);
    EXPECT_EQ(choose([](HWND window, HWND) { PostMessageW(window, WM_COMMAND, 1, 0); }), nullptr);
    EXPECT_EQ(choose([&](HWND window, HWND list) {
                  LVITEMW item{};
                  // stateMask names the bits to change and state their new values, so both must
                  // hold LVIS_SELECTED for the row to become selected.
                  item.stateMask = item.state = LVIS_SELECTED;
                  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(count - 1), reinterpret_cast<LPARAM>(&item));
                  PostMessageW(window, WM_COMMAND, 1, 0);
              }),
              warp);
    EXPECT_EQ(choose([&](HWND, HWND list) {
                  RECT r{};
                  // LVM_GETITEMRECT reads from the left field which part of the item is wanted,
                  // then overwrites the rectangle. The double click goes to x = 10 at half the
                  // row's height.
                  r.left = LVIR_BOUNDS;
                  SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
                  PostMessageW(list, WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, (r.top + r.bottom) / 2));
              }),
              graphics->GetAdapter(0));
    // Each wrapper made makes its own infrastructure.
    GraphicsInfrastructure other;
    EXPECT_NE(other.Get(), graphics);
    GraphicsInfrastructure copy = infrastructure;
    // Copying a wrapper shares the object, while the default constructor above makes a new one.
    EXPECT_EQ(copy.Get(), graphics);
}

TEST_F(Graphics, DevicesDirectAndOnTwelve) {
    GraphicsInfrastructure infrastructure;
    IGraphicsInfrastructure* graphics = infrastructure.Get();
    // Without an address for the device the call reports false instead of throwing.
    EXPECT_FALSE(graphics->CreateGraphicsDevice(AdapterType::Any, 0, false, nullptr));

    // Flags are the native creation flags: 0x20 is D3D11_CREATE_DEVICE_BGRA_SUPPORT, present in
    // each row, and 0x02 is D3D11_CREATE_DEVICE_DEBUG. Debug mode 1 adds the latter; mode 2 does
    // not.
    struct Case {
        std::uint32_t DebugMode;
        bool OnD3D12;
        std::uint32_t Flags;
    };
    for (const Case& c : {Case{0, false, 0x20}, Case{1, false, 0x22}, Case{2, true, 0x20}, Case{1, true, 0x22}}) {
        Core::Ptr<IGraphicsDevice> device;
        ASSERT_TRUE(graphics->CreateGraphicsDeviceOnAdapter(nullptr, c.DebugMode, c.OnD3D12, device.GetAddressOf()));
        auto* d3d = dynamic_cast<ID3DGraphicsDevice*>(device.Get());
        ASSERT_NE(d3d, nullptr);
        ASSERT_NE(d3d->GetNativeDevice(), nullptr);
        EXPECT_EQ(d3d->GetNativeDevice()->GetCreationFlags(), c.Flags);
        EXPECT_EQ(d3d->GetNativeDevice12() != nullptr, c.OnD3D12);
        EXPECT_NE(d3d->GetNativeFactory(), nullptr);
        EXPECT_EQ(d3d->GetNativeAuxiliary(), nullptr);
        // 0xB000 is feature level 11_0 and 0x9300 is 9_3, the level reported when the device is
        // created on Direct3D 12.
        EXPECT_EQ(device->GetFeatureLevel(), c.OnD3D12 ? 0x9300u : 0xB000u);
        EXPECT_EQ(device->IsDebugDevice(), c.DebugMode == 1);
        EXPECT_EQ(device->GetDeviceKind(), 2u);
        EXPECT_TRUE(device->IsDeviceIntact());
        EXPECT_FALSE(device->IsDeviceRemoved());
        // With preference 0 the device reports the first enumerated adapter.
        const auto adapters = impl::GetAdaptersFromDxgi(d3d->GetNativeFactory());
        ASSERT_FALSE(adapters.empty());
        EXPECT_EQ(std::wstring(device->GetAdapter()->GetDescription()), adapters.front()->GetDescription());
    }
}

TEST_F(Graphics, DeviceOnAnAdapterAndByPreference) {
    GraphicsInfrastructure infrastructure;
    IGraphicsInfrastructure* graphics = infrastructure.Get();
    IGraphicsAdapter* warp = graphics->GetAdapter(static_cast<std::int32_t>(graphics->GetAdapterCount()) - 1);
    Core::Ptr<IGraphicsDevice> onWarp;
    ASSERT_TRUE(graphics->CreateGraphicsDeviceOnAdapter(warp, 0, false, onWarp.GetAddressOf()));
    // The very same adapter object comes back, not an equal one, and the preference is taken from
    // that adapter's type.
    EXPECT_EQ(onWarp->GetAdapter(), warp);
    EXPECT_EQ(dynamic_cast<impl::GraphicsDeviceImpl*>(onWarp.Get())->GetAdapterPreference(), AdapterType::Software);

    Core::Ptr<IGraphicsDevice> software;
    ASSERT_TRUE(graphics->CreateGraphicsDevice(AdapterType::Software, 0, false, software.GetAddressOf()));
    EXPECT_EQ(software->GetAdapter()->GetAdapterType(), AdapterType::Software);

    // The device's lock is the infrastructure's.
    Core::ObjectLock lock(*onWarp.Get());
    // The attempt fails even on the thread that already holds the lock, so the lock is not
    // recursive through TryLock.
    EXPECT_FALSE(graphics->TryLock());
}

TEST_F(Graphics, DeviceQueriesAndFeatures) {
    GraphicsInfrastructure infrastructure;
    Core::Ptr<IGraphicsDevice> device;
    ASSERT_TRUE(infrastructure->CreateGraphicsDevice(AdapterType::Any, 0, false, device.GetAddressOf()));
    // Kinds 0, 1 and 7 map to the timestamp, disjoint timestamp and event queries. The mapping is
    // read back from the native query's description.
    for (QueryKind kind : {0u, 1u, 7u}) {
        Core::Ptr<IQuery> query;
        ASSERT_TRUE(device->CreateQuery(query.GetAddressOf(), kind));
        EXPECT_EQ(query->GetKind(), kind);
        ID3D11Query* native = nullptr;
        query->GetNative(&native);
        D3D11_QUERY_DESC desc{};
        native->GetDesc(&desc);
        // Gives back the reference obtained through GetNative. The description was copied before,
        // so it stays valid.
        native->Release();
        EXPECT_EQ(desc.Query, kind == 0   ? D3D11_QUERY_TIMESTAMP
                              : kind == 1 ? D3D11_QUERY_TIMESTAMP_DISJOINT
                                          : D3D11_QUERY_EVENT);
    }
    EXPECT_EQ(Thrown([&] { device->CreateQuery(nullptr, 0); }),
              "Pointer to a pointer of " + Core::TypeName<IQuery>() +
                  " must not be null! Address of return must be specified!");
    // 4 is a cast to a feature number that is answered with false instead of an exception.
    EXPECT_FALSE(device->IsFeatureSupported(static_cast<DeviceFeature>(4)));
    EXPECT_FALSE(device->IsFeatureSupported(DeviceFeature::CommandLists));
    // Sample counts 0 and 1 mean no multisampling, so they offer no quality levels.
    EXPECT_EQ(device->GetSupportedMultisampleQuality(0, 28), 0u);
    EXPECT_EQ(device->GetSupportedMultisampleQuality(1, 28), 0u);
}

TEST_F(Graphics, ValueWrappers) {
    // An empty wrapper throws on use and names the interface it lacks; it doesn't go through the
    // null pointer.
    GraphicsDevice empty;
    EXPECT_EQ(Thrown([&] { empty.GetImmediateDeviceContext(); }),
              "Null pointer exception! Interface is not accessible: " + Core::TypeName<IGraphicsDevice>());
    SwapChain noChain;
    EXPECT_EQ(Thrown([&] { noChain.GetRenderTarget(); }),
              "Null pointer exception! Interface is not accessible: " + Core::TypeName<ISwapChain>());

    GraphicsInfrastructure infrastructure;
    Core::Ptr<IGraphicsDevice> created;
    ASSERT_TRUE(infrastructure->CreateGraphicsDevice(AdapterType::Any, 0, true, created.GetAddressOf()));
    GraphicsDevice device(created);
    GraphicsDevice copy = device;
    // The copy refers to the same device.
    EXPECT_EQ(copy.Get(), device.Get());
    // A swap chain needs a window: DXGI refuses none.
    EXPECT_EQ(Thrown([&] { infrastructure.CreateDxgiSwapChain(device, nullptr, SwapChainDescription(), false); }),
              GraphicsHelpers::FormatResult(static_cast<std::int32_t>(0x887A0001)));
}

} // namespace
