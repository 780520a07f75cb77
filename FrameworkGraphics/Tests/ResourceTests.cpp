/*
 * Checks the D3D11 wrappers for textures, buffers, samplers, input layouts and shaders against a
 * real device. The base fixture opens a device through the wrappers and also keeps raw D3D11
 * pointers, so a test can write through a wrapper and then read the result natively. A derived
 * fixture adds a small draw-and-copy-back pipeline, whose pixels are compared with a Python
 * script's output or with a second shader. The tests share no device, since each one gets a new
 * fixture object, but the outside tools they start (python3, glslangValidator) must be present on
 * the machine.
 */
#include "D3D11/Resources.h"
#include "D3D11/Shaders.h"
#include "D3D11/ViewerShaders.h"

#include <Graphics/GraphicsWrappers.h>
#include <Graphics/States.h>

#include <Outside/Direct3D/D3DCompiler.h>
#include <Pixmill/Exports.h>
#include <ZrTesting/TempFolder.h>
#include <dx/Prismo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Graphics;
using namespace Graphics::D3D11::impl;

// Turns an exception into its message so a test can compare the exact text in one expression. Only
// std::runtime_error and its subclasses are caught; any other type leaves this function and makes
// gtest fail the test.
template <class F>
std::string Thrown(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The wrappers are held by Core::Ptr, while the two native pointers are raw and follow different
// rules: m_immediate carries a reference that TearDown gives back, m_native is not released here.
class Resources : public ::testing::Test {
protected:
    // Mesa reads this variable when it loads its GL driver, so it has to be set before the first
    // device exists. The last argument, 1, overwrites a value already in the environment, which
    // keeps results independent of the machine's graphics card.
    static void SetUpTestSuite() { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1); }
    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body, so tests may use m_device and m_context
        // without checking them.
        ASSERT_TRUE(m_infrastructure->CreateGraphicsDevice(AdapterType::Any, 0, false, m_device.GetAddressOf()));
        ASSERT_TRUE(m_device->GetImmediateDeviceContext(m_context.GetAddressOf()));
        m_native = dynamic_cast<ID3DGraphicsDevice*>(m_device.Get())->GetNativeDevice();
        // GetImmediateContext adds a reference for the caller, which is why TearDown must release
        // this pointer.
        m_native->GetImmediateContext(&m_immediate);
    }
    void TearDown() override {
        // gtest runs TearDown even after SetUp has failed, and then the context may never have
        // been fetched.
        if (m_immediate != nullptr)
            m_immediate->Release();
    }

    // Uses EXPECT because gtest's ASSERT macros work only in functions returning void. After a
    // failure the test therefore goes on with whatever CreateTexture2D left in the pointer. Fields
    // not set here keep the defaults of Texture2DDescription.
    Core::Ptr<ITexture2D> Texture(std::uint32_t width, std::uint32_t height, PixelFormat format, Usage usage,
                                  CpuAccessFlags access, std::uint32_t arraySize = 1, std::uint32_t mips = 1) {
        Texture2DDescription description;
        description.Width = width;
        description.Height = height;
        description.Format = format;
        description.Usage = usage;
        description.CpuAccess = access;
        description.ArraySize = arraySize;
        description.MipLevels = mips;
        Core::Ptr<ITexture2D> texture;
        EXPECT_TRUE(m_device->CreateTexture2D(description, texture.GetAddressOf()));
        return texture;
    }
    // The bytes of a mappable resource as the GPU holds them.
    std::vector<std::uint8_t> ReadBack(ID3D11Resource* resource, std::size_t size) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Mapping with D3D11_MAP_READ needs a resource with CPU read access, and with no flags it
        // waits until the GPU has finished with the resource. For a texture, size counts mapped
        // bytes including row padding, not just visible pixels.
        EXPECT_EQ(m_immediate->Map(resource, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        const auto* bytes = static_cast<const std::uint8_t*>(mapped.pData);
        // The bytes are copied out before Unmap, because the mapped pointer is invalid afterwards.
        std::vector<std::uint8_t> out(bytes, bytes + size);
        m_immediate->Unmap(resource, 0);
        return out;
    }

    // Members are destroyed in reverse order, so the context goes first, then the device, then the
    // infrastructure that created it.
    GraphicsInfrastructure m_infrastructure;
    Core::Ptr<IGraphicsDevice> m_device;
    Core::Ptr<IDeviceContext> m_context;
    ID3D11Device* m_native = nullptr;
    ID3D11DeviceContext* m_immediate = nullptr;
};

// SetData gets no row pitch; the expected results show it taken as size divided by height. With
// 256 rows, 262144 bytes give 1024 per row, 204800 give 800 and 281600 give 1100, while the mapped
// rows are 256 * 4 = 1024 bytes long.
TEST_F(Resources, TextureSetDataPitches) {
    const auto access = static_cast<CpuAccessFlags>(CpuAccessRead | CpuAccessWrite);
    Core::Ptr<ITexture2D> texture = Texture(256, 256, FormatB8G8R8A8, Usage::Staging, access);
    auto* impl = dynamic_cast<Texture2DImpl*>(texture.Get());
    EXPECT_EQ(texture->GetWidth(), 256u);
    EXPECT_EQ(texture->GetHeight(), 256u);

    // The whole mapped layout in one block.
    std::vector<std::uint8_t> whole(262144);
    for (std::size_t i = 0; i < whole.size(); ++i)
        whole[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(texture->SetData(m_context.Get(), whole.data(), whole.size(), 0));
    EXPECT_EQ(ReadBack(impl->GetNative(), whole.size()), whole);

    // Rows of 800 bytes land 1024 bytes apart; the rest of each row stays.
    std::vector<std::uint8_t> rows(204800);
    // The pattern repeats every 251 bytes, which does not divide the 800-byte row, so neighbouring
    // rows differ and a row copied to the wrong place shows up in the comparison.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<std::uint8_t>(255 - i % 251);
    ASSERT_TRUE(texture->SetData(m_context.Get(), rows.data(), rows.size(), 0));
    // Starts from the earlier upload, since bytes 800 to 1023 of each row must still hold it after
    // the narrower write.
    std::vector<std::uint8_t> expected = whole;
    for (std::size_t y = 0; y < 256; ++y)
        std::memcpy(expected.data() + y * 1024, rows.data() + y * 800, 800);
    EXPECT_EQ(ReadBack(impl->GetNative(), expected.size()), expected);

    // Rows longer than the mapped ones are refused before any copy.
    std::vector<std::uint8_t> wide(281600, 1);
    // 1100 bytes per row would run over the 1024-byte mapped row. The read-back that follows
    // proves that the refusal left the texture untouched.
    EXPECT_EQ(Thrown([&] { texture->SetData(m_context.Get(), wide.data(), wide.size(), 0); }),
              "Source image data row pitch is greater than VRAM row pitch");
    EXPECT_EQ(ReadBack(impl->GetNative(), expected.size()), expected);

    // A dynamic texture discards and takes the whole image.
    Core::Ptr<ITexture2D> dynamic = Texture(256, 256, FormatB8G8R8A8, Usage::Dynamic, CpuAccessWrite);
    EXPECT_TRUE(dynamic->SetData(m_context.Get(), whole.data(), whole.size(), 0));
    // A default texture cannot be mapped.
    Core::Ptr<ITexture2D> plain = Texture(256, 256, FormatB8G8R8A8, Usage::Default, CpuAccessNone);
    // Just the fact that it throws is checked here, as the message is not fixed by this test.
    EXPECT_NE(Thrown([&] { plain->SetData(m_context.Get(), whole.data(), whole.size(), 0); }), "");
}

TEST_F(Resources, TextureFromNativeDescription) {
    // The initializer follows the field order of D3D11_TEXTURE2D_DESC: width, height, mip levels,
    // array size, format, sample count and quality, usage, bind flags, CPU access, misc flags.
    // Bind flags are 0 because D3D11 forbids binding a staging resource to the pipeline.
    D3D11_TEXTURE2D_DESC native{8,
                                4,
                                1,
                                1,
                                DXGI_FORMAT_R8G8B8A8_UNORM,
                                {1, 0},
                                D3D11_USAGE_STAGING,
                                0,
                                D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE,
                                0};
    Texture2DImpl texture(m_native, native);
    EXPECT_EQ(texture.GetWidth(), 8u);
    EXPECT_EQ(texture.GetHeight(), 4u);
    // The constructor also translates the native values back into the wrapper's own enums, which
    // these lines compare.
    EXPECT_EQ(texture.GetDescription()->Usage, Usage::Staging);
    EXPECT_EQ(texture.GetDescription()->CpuAccess, CpuAccessRead | CpuAccessWrite);
    EXPECT_EQ(texture.GetDescription()->Format, FormatR8G8B8A8);
    // D3D11_USAGE has the values 0 to 3, so 4 is the first one with no wrapper counterpart and the
    // conversion must throw.
    native.Usage = static_cast<D3D11_USAGE>(4);
    EXPECT_EQ(Thrown([&] { Texture2DImpl refused(m_native, native); }), "Unsupported Usage value.");
    // A refused native texture reports the result code.
    native.Usage = D3D11_USAGE_DEFAULT;
    native.Width = 0;
    // rfind with start position 0 can match only at the beginning, so this is a prefix test that
    // leaves the rest of the message free. 80070057 is E_INVALIDARG.
    EXPECT_EQ(Thrown([&] { Texture2DImpl refused(m_native, native); }).rfind("D3D Error (HR: 80070057)", 0), 0u);
}

TEST_F(Resources, TextureReadBack) {
    ZrTesting::TempFolder folder;
    const auto access = static_cast<CpuAccessFlags>(CpuAccessRead | CpuAccessWrite);
    // Preconditions in their order, before anything is mapped.
    Core::Ptr<ITexture2D> floats = Texture(4, 4, 41, Usage::Staging, CpuAccessWrite);
    EXPECT_EQ(Thrown([&] { floats->SaveToFile((folder.Path() / "a.tif").c_str()); }),
              "Invalid texture format! Must be B8G8R8A8_UNORM or R8G8B8A8_UNORM");
    // Here the format is accepted, so the missing read flag is the one rule left to fail.
    Core::Ptr<ITexture2D> unreadable = Texture(4, 4, FormatR8G8B8A8, Usage::Dynamic, CpuAccessWrite);
    EXPECT_EQ(Thrown([&] { unreadable->SaveToFile((folder.Path() / "b.tif").c_str()); }),
              "Texture must be created with read cpu access flag");

    // A row holds 5 * 4 = 20 bytes, which the driver may pad when it maps the texture. Upload and
    // save must both step by the mapped pitch, or the later rows come out shifted.
    const std::uint32_t width = 5, height = 3;
    std::vector<std::uint8_t> pixels(width * height * 4);
    // 13 is odd, so the 60 bytes are all different and any exchanged channel, pixel or row is
    // noticed. The first pixel is 1, 14, 27, 40.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 13 + 1);
    for (PixelFormat format : {FormatR8G8B8A8, FormatB8G8R8A8}) {
        Core::Ptr<ITexture2D> texture = Texture(width, height, format, Usage::Staging, access);
        ASSERT_TRUE(texture->SetData(m_context.Get(), pixels.data(), pixels.size(), 0));
        // The format number is part of the name, so the second pass does not reopen the file of
        // the first.
        const auto path = folder.Path() / ("t" + std::to_string(format) + ".tif");
        ASSERT_TRUE(texture->SaveToFile(path.c_str()));
        Core::Ptr<Pixmill::ITiffImage> image;
        ASSERT_TRUE(OpenTiffImage(path.c_str(), image.GetAddressOf()));
        ASSERT_EQ(image->GetWidth(), 5);
        ASSERT_EQ(image->GetHeight(), 3);
        ASSERT_EQ(image->GetSamplesPerPixel(), 4);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t* stored = image->GetData(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                const std::uint8_t* source = pixels.data() + (y * width + x) * 4;
                // The TIFF holds samples in red, green, blue, alpha order, while a B8G8R8A8 texel
                // begins with blue. The first pixel 1, 14, 27, 40 is thus stored as 27, 14, 1, 40
                // for that format and unchanged for the other.
                const bool swapped = format == FormatB8G8R8A8;
                EXPECT_EQ(stored[0], source[swapped ? 2 : 0]);
                EXPECT_EQ(stored[1], source[1]);
                EXPECT_EQ(stored[2], source[swapped ? 0 : 2]);
                EXPECT_EQ(stored[3], source[3]);
            }
    }
}

TEST_F(Resources, ViewsAndSamplers) {
    // Three slices, so the view has to be built for a texture array and not for a single image.
    Core::Ptr<ITexture2D> array = Texture(8, 8, FormatR8G8B8A8, Usage::Default, CpuAccessNone, 3);
    Core::Ptr<IShaderResourceView> view;
    ASSERT_TRUE(m_device->CreateShaderResourceView(array.Get(), FormatR8G8B8A8, view.GetAddressOf()));
    EXPECT_NE(view->GetNative(), nullptr);

    // A texture made from data keeps the caller's description, here with no slices.
    Texture2DDescription none;
    none.Width = 2;
    none.Height = 2;
    none.ArraySize = 0;
    const std::uint8_t texels[16] = {};
    // The last argument is the row pitch: 2 texels of 4 bytes make 8, and two such rows fill the
    // 16 bytes of texels.
    Core::Ptr<ITexture2D> withData = Core::Ptr<ITexture2D>::Adopt(new Texture2DImpl(m_native, none, texels, 8));
    Core::Ptr<IShaderResourceView> refused;
    EXPECT_EQ(Thrown([&] { m_device->CreateShaderResourceView(withData.Get(), 87, refused.GetAddressOf()); }),
              "Invalid texture description!");
    Core::Ptr<ISamplerState> notAResource;
    ASSERT_TRUE(m_device->CreateSampler(SamplerDescription(), notAResource.GetAddressOf()));
    // A dynamic_cast between unrelated interfaces is decided at run time and gives null when the
    // object does not implement the target. View creation must answer that with an exception
    // instead of using the pointer.
    EXPECT_EQ(Thrown([&] {
                  m_device->CreateShaderResourceView(dynamic_cast<IResource*>(notAResource.Get()), 87,
                                                     refused.GetAddressOf());
              }),
              "Invalid IResouce!");

    // Mips of a default texture.
    Core::Ptr<ITexture2D> mipped = Texture(16, 16, FormatR8G8B8A8, Usage::Default, CpuAccessNone, 1, 0);
    Core::Ptr<IShaderResourceView> mips;
    ASSERT_TRUE(m_device->CreateShaderResourceView(mipped.Get(), FormatR8G8B8A8, mips.GetAddressOf()));
    mips->GenerateMips(m_context.Get());

    SamplerDescription description;
    description.Filter = 4; // min linear, mag and mip point
    description.AddressU = TextureAddressMode::Wrap;
    description.AddressV = TextureAddressMode::Mirror;
    description.Comparison = ComparisonFunc::Less;
    description.BorderColor[2] = 0.5f;
    description.MaxAnisotropy = 4;
    Core::Ptr<ISamplerState> sampler;
    ASSERT_TRUE(m_device->CreateSampler(description, sampler.GetAddressOf()));
    EXPECT_EQ(sampler->GetDescription()->AddressV, TextureAddressMode::Mirror);
    D3D11_SAMPLER_DESC native{};
    // Reads the description from the native sampler and not from the wrapper's copy, so the values
    // below are those the device was really given.
    dynamic_cast<SamplerStateImpl*>(sampler.Get())->GetNative()->GetDesc(&native);
    // The wrapper's filter numbers are not D3D11's. Its 4 must become 0x10,
    // MIN_LINEAR_MAG_MIP_POINT; a plain cast would give 0x4, which in D3D11 makes magnification
    // linear instead.
    EXPECT_EQ(native.Filter, 0x10u);
    EXPECT_EQ(native.AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(native.ComparisonFunc, D3D11_COMPARISON_LESS);
    EXPECT_EQ(native.BorderColor[2], 0.5f);
    EXPECT_EQ(native.MaxAnisotropy, 4u);
    EXPECT_EQ(native.MaxLOD, description.MaxLod);
}

TEST_F(Resources, Buffers) {
    Core::Ptr<IBuffer> immutable;
    // D3D11 lets an immutable buffer get its contents only at creation, so null data is refused
    // before a buffer is made.
    EXPECT_EQ(Thrown([&] {
                  m_device->CreateVertexBuffer(Usage::Immutable, CpuAccessNone, nullptr, 16, immutable.GetAddressOf());
              }),
              "Data must be valid for immutable objects!");

    Core::Ptr<IBuffer> buffer;
    // With size 0 no device buffer is made, but the description already carries the bind flags
    // that the first SetData needs to create one.
    ASSERT_TRUE(m_device->CreateConstantBuffer(Usage::Dynamic, CpuAccessWrite, nullptr, 0, buffer.GetAddressOf()));
    auto* impl = dynamic_cast<BufferImpl*>(buffer.Get());
    EXPECT_EQ(impl->GetNative(), nullptr);
    EXPECT_EQ(impl->GetNativeDescription().BindFlags, D3D11_BIND_CONSTANT_BUFFER);
    // Constant buffers in D3D11 must be a multiple of 16 bytes wide, which the sizes 16 and 32
    // used below respect.
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The first write makes the device buffer; the offset is not used on that path.
    EXPECT_TRUE(buffer->SetData(m_context.Get(), values, 12, 16));
    EXPECT_EQ(impl->GetNativeDescription().ByteWidth, 16u);
    ID3D11Buffer* first = impl->GetNative();
    ASSERT_NE(first, nullptr);
    // The exact width at offset 0 maps the same buffer.
    EXPECT_TRUE(buffer->SetData(m_context.Get(), values + 4, 0, 16));
    EXPECT_EQ(impl->GetNative(), first);
    // Once the buffer exists, a write with an offset must fit inside it: 4 + 16 = 20 is more than
    // 16. The overload without an offset, used next, replaces the buffer instead of refusing a
    // different size.
    EXPECT_EQ(Thrown([&] { buffer->SetData(m_context.Get(), values, 4, 16); }), "Offset 4 + Size 16 > BufferSize 16!");
    // Another size makes a new buffer of that width; size 0 drops it.
    EXPECT_TRUE(buffer->SetData(m_context.Get(), values, 32));
    EXPECT_EQ(impl->GetNativeDescription().ByteWidth, 32u);
    EXPECT_TRUE(buffer->SetData(m_context.Get(), values, 0));
    EXPECT_EQ(impl->GetNative(), nullptr);

    // What a vertex buffer holds after a write at an offset.
    Core::Ptr<IBuffer> vertices;
    // Staging usage with read access lets ReadBack map this buffer directly, without a copy.
    ASSERT_TRUE(m_device->CreateVertexBuffer(Usage::Staging,
                                             static_cast<CpuAccessFlags>(CpuAccessRead | CpuAccessWrite), values,
                                             sizeof values, vertices.GetAddressOf()));
    // Differs from the initial values at indices 2 and 3, so the read-back tells the later write
    // from the data given at creation.
    const float expected[8] = {1, 2, -1, -2, 5, 6, 7, 8};
    EXPECT_TRUE(vertices->SetData(m_context.Get(), expected, 0, sizeof expected));
    // 1 + 32 = 33 passes the end by a single byte. The read-back comes after this call, so it also
    // shows that the refused write changed nothing.
    EXPECT_EQ(Thrown([&] { vertices->SetData(m_context.Get(), expected, 1, sizeof expected); }),
              "Offset 1 + Size 32 > BufferSize 32!");
    const std::vector<std::uint8_t> bytes = ReadBack(dynamic_cast<BufferImpl*>(vertices.Get())->GetNative(), 32);
    float stored[8];
    std::memcpy(stored, bytes.data(), sizeof stored);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(stored[i], expected[i]) << i;
}

TEST_F(Resources, InputLayoutsAndStates) {
    Core::Ptr<IInputLayout> created;
    ASSERT_TRUE(m_device->CreateInputLayout(created.GetAddressOf()));
    auto* layout = dynamic_cast<InputLayout*>(created.Get());
    layout->AddElement(InputElementSemantic::Position, 0, 6);
    // The same semantic and index are added twice on purpose: the list keeps duplicates, so three
    // calls give three elements.
    layout->AddElement(InputElementSemantic::Position, 0, 6);
    // 12 lies beyond the named semantics, and the lookup must fall back to UNKNOWN instead of
    // reading past its names.
    layout->AddElement(static_cast<InputElementSemantic>(12), 1, 41);
    const std::vector<D3D11_INPUT_ELEMENT_DESC> elements = layout->GetElements();
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_STREQ(elements[0].SemanticName, "POSITION");
    EXPECT_STREQ(elements[1].SemanticName, "POSITION");
    EXPECT_STREQ(elements[2].SemanticName, "UNKNOWN");
    EXPECT_EQ(elements[2].SemanticIndex, 1u);
    // Append-aligned offsets let D3D11 place each element right after the one before it, so the
    // order of the AddElement calls defines the vertex layout in memory.
    EXPECT_EQ(elements[2].AlignedByteOffset, D3D11_APPEND_ALIGNED_ELEMENT);
    EXPECT_EQ(elements[2].InputSlotClass, D3D11_INPUT_PER_VERTEX_DATA);
    // The index in this table is the numeric value of the enumerator, so inserting or reordering
    // semantics breaks the match. Both 10 and the out-of-range 12 above give UNKNOWN.
    const char* names[] = {"POSITION",    "COLOR",     "NORMAL",  "TEXCOORD", "BINORMAL", "BLENDINDICES",
                           "BLENDWEIGHT", "POINTSIZE", "TANGENT", "INDEX",    "UNKNOWN"};
    for (std::uint32_t i = 0; i < 11; ++i)
        EXPECT_STREQ(GetSemanticName(static_cast<InputElementSemantic>(i)), names[i]);

    // The textured vertex of the 3-D view.
    Core::Ptr<IInputLayout> textured;
    ASSERT_TRUE(m_device->CreateInputLayout(textured.GetAddressOf()));
    auto* vertex = dynamic_cast<InputLayout*>(textured.Get());
    EXPECT_TRUE(vertex->AddElements(TexturedVertexElements));
    // No vertex shader code is passed, yet a native layout is expected, so the elements added
    // beforehand have to be enough.
    vertex->Create(nullptr, 0);
    EXPECT_NE(vertex->GetNative(), nullptr);
    ASSERT_EQ(vertex->GetElements().size(), 3u);
    EXPECT_STREQ(vertex->GetElements()[2].SemanticName, "TEXCOORD");
    EXPECT_EQ(vertex->GetElements()[2].Format, DXGI_FORMAT_R32G32_FLOAT);
    // This layout is never created on the device; its element list alone is examined.
    Core::Ptr<IInputLayout> points;
    ASSERT_TRUE(m_device->CreateInputLayout(points.GetAddressOf()));
    auto* point = dynamic_cast<InputLayout*>(points.Get());
    point->AddElements(IndexedPointVertexElements);
    EXPECT_STREQ(point->GetElements()[1].SemanticName, "INDEX");

    const auto depth = CreateDepthStencilState(DepthStencilDescription());
    // With Greater, a fragment passes when its depth is larger than the stored one, so code
    // relying on this default must clear depth to the low end of the range.
    EXPECT_EQ(depth->GetDescription()->DepthFunc, ComparisonFunc::Greater);
    EXPECT_EQ(depth->GetDescription()->FrontFace.StencilFunc, ComparisonFunc::Always);
    const auto raster = CreateRasterizerState(RasterizerDescription());
    EXPECT_EQ(raster->GetDescription()->CullMode, CullMode::Back);
    EXPECT_TRUE(raster->GetDescription()->DepthClipEnable);
    const auto blend = CreateBlendState(BlendDescription());
    // 15 sets four bits, one for each colour channel of the D3D11 write mask.
    EXPECT_EQ(blend->GetDescription()->RenderTargetWriteMask, 15);
    EXPECT_EQ(blend->GetDescription()->DestBlend, Blend::Zero);
}

TEST_F(Resources, ShaderTargetsAndCompiling) {
    // Pairs a device feature level with the compiler profile for it. Levels 0x9200 and 0x9100
    // share one profile, and 0xC000 is held at 5_1, the same as 0xB100.
    const std::pair<std::uint32_t, const char*> levels[] = {
        {0xB000, "ps_5_0"},           {0xA100, "ps_4_1"},           {0xA000, "ps_4_0"}, {0x9300, "ps_4_0_level_9_3"},
        {0x9200, "ps_4_0_level_9_1"}, {0x9100, "ps_4_0_level_9_1"}, {0xB100, "ps_5_1"}, {0xC000, "ps_5_1"}};
    for (const auto& [level, target] : levels)
        EXPECT_EQ(GetShaderTarget("ps", level), target);
    EXPECT_EQ(GetShaderTarget("vs", 0xB000), "vs_5_0");

    // Text without main: the compiler's result and its log, no crash.
    Core::Ptr<IShader> shader;
    try {
        m_device->CreatePixelShaderFromSource("float4 other() : SV_TARGET { return 1; }", shader.GetAddressOf());
        ADD_FAILURE() << "compiled";
    } catch (const Prismo::Exception& e) {
        // A failed HRESULT is negative. The log has to mention main, the entry point that the
        // source lacks.
        EXPECT_LT(e.GetResult(), 0);
        EXPECT_NE(std::string(e.what()).find("main"), std::string::npos) << e.what();
    }
    try {
        m_device->CreatePixelShaderFromSource("float4 main( : SV_TARGET {", shader.GetAddressOf());
        ADD_FAILURE() << "compiled";
    } catch (const Prismo::Exception& e) {
        // The bare text would mean that the compiler's log was lost on the way into the exception.
        EXPECT_NE(std::string(e.what()), "Direct3D call failed");
    }
    // Both failures must leave the output pointer unset, so a caller never receives a half-made
    // shader.
    EXPECT_EQ(shader.Get(), nullptr);

    // Compiled code goes back unchanged to the input-layout code.
    const std::string glsl = "#version 450\nlayout(location = 0) in vec3 position;\n"
                             "out gl_PerVertex { vec4 gl_Position; };\n"
                             "void main() { gl_Position = vec4(position, 1.0); }\n";
    // The device takes GLSL text as shader code here. The bytes are copied from the string without
    // its terminating zero.
    const std::vector<std::uint8_t> code(glsl.begin(), glsl.end());
    Core::Ptr<IShader> vertex;
    ASSERT_TRUE(m_device->CreateVertexShader(code, vertex.GetAddressOf()));
    EXPECT_EQ(dynamic_cast<VertexShaderImpl*>(vertex.Get())->GetCode(), code);
    EXPECT_NE(dynamic_cast<VertexShaderImpl*>(vertex.Get())->GetNative(), nullptr);
    // Bad code: vertex and pixel shaders throw, the other stages keep no shader.
    const std::vector<std::uint8_t> bad = {'x', 'y'};
    EXPECT_THROW(m_device->CreatePixelShader(bad, shader.GetAddressOf()), Prismo::Exception);
    Core::Ptr<IShader> compute;
    // Creation reports success although no native shader exists, so callers of this stage must
    // look at GetNative and not just at the return value.
    ASSERT_TRUE(m_device->CreateComputeShader(bad, compute.GetAddressOf()));
    EXPECT_EQ(dynamic_cast<ComputeShaderImpl*>(compute.Get())->GetNative(), nullptr);

    // HLSL at run time for the device's level.
    Core::Ptr<IShader> pixel;
    ASSERT_TRUE(m_device->CreatePixelShaderFromSource(
        "cbuffer color_buffer : register(b1) { float4 color; };\n"
        "float4 main(float4 position : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET { return color; }\n",
        pixel.GetAddressOf()));
    EXPECT_NE(dynamic_cast<PixelShaderImpl*>(pixel.Get())->GetNative(), nullptr);
}

// A target of 16 x 16 pixels, covered by one triangle, shaded by a pixel shader that samples
// t0 through s0.
class Sampling : public Resources {
protected:
    static constexpr std::uint32_t Size = 16;

    // Draws one triangle into a new target and returns 16 * 16 * 4 = 1024 bytes of RGBA. The
    // resources are made anew on each call, so results do not depend on earlier draws.
    std::vector<std::uint8_t> Draw(ID3D11PixelShader* pixel, ITexture2D* texture, ISamplerState* sampler) {
        Texture2DDescription description;
        description.Width = Size;
        description.Height = Size;
        description.Format = FormatR8G8B8A8;
        Texture2DImpl target(m_native, description);
        ID3D11RenderTargetView* view = nullptr;
        EXPECT_EQ(m_native->CreateRenderTargetView(target.GetNative(), nullptr, &view), S_OK);
        Core::Ptr<IShaderResourceView> resource;
        EXPECT_TRUE(m_device->CreateShaderResourceView(texture, FormatR8G8B8A8, resource.GetAddressOf()));

        // The corners come from the vertex number alone, so no vertex buffer or input layout is
        // bound. Numbers 0, 1 and 2 give p = (0,0), (2,0), (0,2) and positions (-1,-1), (3,-1),
        // (-1,3), a triangle that contains the whole -1 to 1 square.
        const std::string vertexText = "#version 450\nout gl_PerVertex { vec4 gl_Position; };\n"
                                       "void main() { vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);\n"
                                       "gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }\n";
        Core::Ptr<IShader> vertex;
        EXPECT_TRUE(m_device->CreateVertexShader(std::vector<std::uint8_t>(vertexText.begin(), vertexText.end()),
                                                 vertex.GetAddressOf()));
        // Culling is off, so the winding of the triangle does not matter, and scissoring is off
        // because no scissor rectangle is set.
        D3D11_RASTERIZER_DESC rasterizer{
            D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
        ID3D11RasterizerState* state = nullptr;
        EXPECT_EQ(m_native->CreateRasterizerState(&rasterizer, &state), S_OK);
        const D3D11_VIEWPORT viewport{0, 0, Size, Size, 0, 1};
        ID3D11ShaderResourceView* views[] = {resource->GetNative()};
        ID3D11SamplerState* samplers[] = {dynamic_cast<SamplerStateImpl*>(sampler)->GetNative()};
        m_immediate->OMSetRenderTargets(1, &view, nullptr);
        m_immediate->RSSetViewports(1, &viewport);
        m_immediate->RSSetState(state);
        m_immediate->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        m_immediate->VSSetShader(dynamic_cast<VertexShaderImpl*>(vertex.Get())->GetNative(), nullptr, 0);
        m_immediate->PSSetShader(pixel, nullptr, 0);
        m_immediate->PSSetShaderResources(0, 1, views);
        m_immediate->PSSetSamplers(0, 1, samplers);
        m_immediate->Draw(3, 0);

        // Reuses the target's description because CopyResource needs matching sizes and formats.
        // The target itself cannot be mapped for reading, hence the staging copy.
        description.Usage = Usage::Staging;
        description.CpuAccess = CpuAccessRead;
        Texture2DImpl staging(m_native, description);
        m_immediate->CopyResource(staging.GetNative(), target.GetNative());
        // Counts on mapped rows of exactly 16 * 4 = 64 bytes; padding would shift every row after
        // the first.
        std::vector<std::uint8_t> pixels = ReadBack(staging.GetNative(), Size * Size * 4);
        // Unbinds everything, so the context keeps no reference to the objects going away here and
        // the next call starts from default state.
        m_immediate->ClearState();
        state->Release();
        view->Release();
        return pixels;
    }

    // Builds a 4 x 4 texture whose 64 bytes are all different, beginning 11, 78, 145, 212. The
    // copy in m_texels is what the Python script later gets, so this must run before m_texels is
    // written to a file.
    Core::Ptr<ITexture2D> Texels() {
        std::vector<std::uint8_t> texels(4 * 4 * 4);
        for (std::size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<std::uint8_t>((i * 67 + 11) % 256);
        m_texels = texels;
        Texture2DDescription description;
        description.Width = 4;
        description.Height = 4;
        description.Format = FormatR8G8B8A8;
        return Core::Ptr<ITexture2D>::Adopt(new Texture2DImpl(m_native, description, texels.data(), 16));
    }

    Core::Ptr<ISamplerState> Sampler(TextureFilter filter, TextureAddressMode mode) {
        SamplerDescription description;
        description.Filter = filter;
        description.AddressU = mode;
        description.AddressV = mode;
        // Each channel has its own value, so swapped channels are visible. The same four numbers
        // are written into the script's command line in EachModeMatchesNumpy and have to change
        // together.
        const float border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        std::copy(std::begin(border), std::end(border), description.BorderColor);
        Core::Ptr<ISamplerState> sampler;
        EXPECT_TRUE(m_device->CreateSampler(description, sampler.GetAddressOf()));
        return sampler;
    }

    // Draw binds texture and sampler to pixel slot 0, which this text reads as binding 64.
    // Coordinates run from 0.5 / 16 * 2 - 0.5 = -0.4375 to 1.4375, so the address mode matters on
    // both sides. Pixels are half a texel apart and fall at 0.25 and 0.75 within a texel, never on
    // an edge, so point sampling has one clear answer.
    Core::Ptr<IShader> GlslTwin() {
        const std::string text = "#version 450\nlayout(binding = 64) uniform sampler2D tex;\n"
                                 "layout(location = 0) out vec4 color;\n"
                                 "void main() { color = texture(tex, gl_FragCoord.xy / 16.0 * 2.0 - 0.5); }\n";
        Core::Ptr<IShader> shader;
        EXPECT_TRUE(
            m_device->CreatePixelShader(std::vector<std::uint8_t>(text.begin(), text.end()), shader.GetAddressOf()));
        return shader;
    }

    std::vector<std::uint8_t> m_texels;
};

TEST_F(Sampling, EachModeMatchesNumpy) {
    ZrTesting::TempFolder folder;
    Core::Ptr<ITexture2D> texture = Texels();
    const auto texelFile = folder.Path() / "texels.bin";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // script opens it.
    std::ofstream(texelFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(m_texels.data()), static_cast<std::streamsize>(m_texels.size()));
    Core::Ptr<IShader> pixel = GlslTwin();
    auto* native = dynamic_cast<PixelShaderImpl*>(pixel.Get())->GetNative();

    const std::pair<TextureAddressMode, const char*> modes[] = {{TextureAddressMode::Wrap, "wrap"},
                                                                {TextureAddressMode::Mirror, "mirror"},
                                                                {TextureAddressMode::Clamp, "clamp"},
                                                                {TextureAddressMode::Border, "border"}};
    const std::pair<TextureFilter, const char*> filters[] = {{0, "point"}, {7, "linear"}};
    for (const auto& [filter, filterName] : filters)
        for (const auto& [mode, modeName] : modes) {
            SCOPED_TRACE(std::string(filterName) + " " + modeName);
            // The sampler is a temporary, but it lives until the end of the full expression, so
            // the raw pointer stays valid throughout Draw.
            const std::vector<std::uint8_t> drawn = Draw(native, texture.Get(), Sampler(filter, mode).Get());
            const auto out = folder.Path() / "expected.bin";
            // The mode is passed twice, just as Sampler sets one mode for both U and V. The single
            // quotes keep paths containing spaces in one piece.
            const std::string command = std::string("/usr/bin/python3 '") + ZR_GRAPHICS_TESTS_DIR + "/sampling.py' '" +
                                        texelFile.string() + "' " + filterName + " " + modeName + " " + modeName +
                                        " 0.25,0.5,0.75,1 '" + out.string() + "'";
            // Every pass writes the same output file. Stopping at a failed command prevents the
            // previous mode's pixels from being read as this one's.
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            std::ifstream in(out, std::ios::binary);
            const std::vector<std::uint8_t> expected{std::istreambuf_iterator<char>(in), {}};
            // Must be fatal, because the loop below indexes both arrays with one counter.
            ASSERT_EQ(expected.size(), drawn.size());
            // Point sampling is exact; filtering weights may round one step apart.
            const int tolerance = filter == 0 ? 0 : 1;
            int worst = 0;
            for (std::size_t i = 0; i < drawn.size(); ++i)
                worst = std::max(worst, std::abs(int(drawn[i]) - int(expected[i])));
            EXPECT_LE(worst, tolerance);
        }
}

// The HLSL goes through the run-time compiler and the GLSL is handed over as text. Both use the
// same coordinates, so the two pictures must agree byte for byte, even with linear filtering.
TEST_F(Sampling, HlslAtRunTimeMatchesItsGlslTwin) {
    Core::Ptr<ITexture2D> texture = Texels();
    Core::Ptr<IShader> hlsl;
    ASSERT_TRUE(
        m_device->CreatePixelShaderFromSource("Texture2D tex : register(t0);\nSamplerState smp : register(s0);\n"
                                              "float4 main(float4 position : SV_POSITION) : SV_TARGET {\n"
                                              "    return tex.Sample(smp, position.xy / 16.0 * 2.0 - 0.5);\n}\n",
                                              hlsl.GetAddressOf()));
    Core::Ptr<IShader> glsl = GlslTwin();
    for (TextureFilter filter : {0u, 7u}) {
        Core::Ptr<ISamplerState> sampler = Sampler(filter, TextureAddressMode::Mirror);
        const auto fromHlsl =
            Draw(dynamic_cast<PixelShaderImpl*>(hlsl.Get())->GetNative(), texture.Get(), sampler.Get());
        const auto fromGlsl =
            Draw(dynamic_cast<PixelShaderImpl*>(glsl.Get())->GetNative(), texture.Get(), sampler.Get());
        EXPECT_EQ(fromHlsl, fromGlsl) << filter;
        // Two blank pictures would also be equal, so at least one byte has to be non-zero.
        EXPECT_NE(std::count(fromGlsl.begin(), fromGlsl.end(), 0), static_cast<long>(fromGlsl.size()));
    }
}

// The block offsets of the hand-written viewer shaders, as glslang's reflection reports them.
TEST_F(Resources, ViewerShadersKeepTheirBlockLayouts) {
    ZrTesting::TempFolder folder;
    // Runs glslangValidator on a shader and collects the offsets from its report, keyed by
    // variable name. The tool picks the shader stage from the file extension, so the names passed
    // in must end in .vert, .geom or .frag.
    auto reflect = [&](const char* text, const char* name) {
        const auto source = folder.Path() / name;
        std::ofstream(source) << text;
        const auto report = folder.Path() / (std::string(name) + ".txt");
        const std::string command =
            "glslangValidator -G --reflect-all-block-variables --reflect-shared-std140-ubo -q '" + source.string() +
            "' > '" + report.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::map<std::string, int> offsets;
        std::ifstream in(report);
        std::string line;
        while (std::getline(in, line)) {
            const auto colon = line.find(": offset ");
            if (colon != std::string::npos)
                offsets[line.substr(0, colon)] = std::stoi(line.substr(colon + 9));
            const auto size = line.find(", size ");
            // The lines for the two blocks themselves also give a total size, kept under a ".size"
            // key so that it cannot collide with a member's offset.
            if (line.rfind("ubo:", 0) == 0 || line.rfind("color_buffer:", 0) == 0)
                offsets[line.substr(0, line.find(':')) + ".size"] = std::stoi(line.substr(size + 7));
        }
        return offsets;
    };
    // Offsets follow std140, where a three-component vector starts on a multiple of 16 but takes
    // just 12 bytes. That is why tess_amount sits at 128 + 12 = 140 and time at 144 + 12 = 156,
    // filling the gap.
    const std::pair<const char*, int> members[] = {
        {"MVP", 0},
        {"Normal", 64},
        {"cam_pos", 128},
        {"tess_amount", 140},
        {"light_direction", 144},
        {"time", 156},
        {"cross_section_pos1", 160},
        {"cross_section_pos2", 168},
        {"texture_size", 176},
        {"aspect_ratio", 184},
        {"tess_amount_spatial", 188},
        {"logarithmic_depth_C", 192},
        {"z_far", 196},
        {"z_near", 200},
        {"spatial_filter_transparency", 204},
        {"vegetation_animation", 208},
        {"spatialfilter_animation", 212},
        {"terrain_animation", 216},
        {"pointcloud_animation", 220},
        {"conductors_animation", 224},
        {"filter_color", 228},
    };
    for (const auto& [text, name] :
         {std::pair{ViewerVertexShader, "viewer.vert"}, std::pair{ViewerGeometryShader, "viewer.geom"}}) {
        SCOPED_TRACE(name);
        const auto offsets = reflect(text, name);
        for (const auto& [member, offset] : members) {
            // Fatal, since at() would otherwise throw for a missing name and hide which member it
            // was.
            ASSERT_EQ(offsets.count(member), 1u) << member;
            EXPECT_EQ(offsets.at(member), offset) << member;
        }
        // The last member starts at 228 and takes at least 4 bytes, giving 232. The upper bound
        // keeps the block within ViewerUniforms, so the shader cannot read beyond a buffer of that
        // struct's size.
        EXPECT_GE(offsets.at("ubo.size"), 232);
        EXPECT_LE(offsets.at("ubo.size"), static_cast<int>(sizeof(ViewerUniforms)));
    }
    const auto pixel = reflect(ViewerPixelShader, "viewer.frag");
    EXPECT_EQ(pixel.at("color"), 0);
    EXPECT_EQ(pixel.at("color_buffer.size"), 16);

    // The device takes all three.
    auto code = [](const char* text) { return std::vector<std::uint8_t>(text, text + std::strlen(text)); };
    Core::Ptr<IShader> vertex;
    ASSERT_TRUE(m_device->CreateVertexShader(code(ViewerVertexShader), vertex.GetAddressOf()));
    // Built directly instead of through the device. GetNative is checked because, unlike vertex
    // and pixel shaders, this stage does not throw on bad code.
    GeometryShaderImpl geometry(m_device.Get(), code(ViewerGeometryShader));
    EXPECT_NE(geometry.GetNative(), nullptr);
    Core::Ptr<IShader> pixelShader;
    ASSERT_TRUE(m_device->CreatePixelShader(code(ViewerPixelShader), pixelShader.GetAddressOf()));
}

} // namespace
