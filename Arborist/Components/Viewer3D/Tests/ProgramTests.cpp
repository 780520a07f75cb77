// The viewer's programs on the Direct3D layer (llvmpipe, surfaceless): every stage is
// accepted, the constant block keeps its offsets, and the drawings match their formulas.

#include "RenderTargets.h"
#include <Arb/Components/Viewer3D/FrameConstants.h>
#include <Arb/Components/Viewer3D/SceneMesh.h>
#include <Arb/Components/Viewer3D/ViewerPrograms.h>

#include <Outside/Direct3D/D3D11.h>
#include <ZrTesting/TempFolder.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace Arb::Components::impl;
namespace P = Arb::Components::impl::Programs;

namespace {

// Holds one COM reference and hands it to SafeRelease when it goes out of scope. A copy would
// share the pointer without taking a reference of its own, so objects stay as named locals or
// fixture members and travel as raw pointers.
template <class T>
struct Com {
    T* p = nullptr;
    ~Com() { SafeRelease(p); }
    // Gives the address of the inner pointer, which is what the Create calls take as their out
    // parameter. Nothing held is released first, so use it on an empty object.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    // Lets a Com stand directly in raw pointer arrays such as targets and cbs, and in calls that
    // take an interface pointer.
    operator T*() const { return p; }
};

struct Rgba {
    int r, g, b, a;
};

// Red sits in the lowest byte of an R8G8B8A8 pixel read as a little-endian word. For example
// 0xFF590D00 gives r 0, g 13, b 89, a 255. The last shift needs no mask because the word is
// unsigned and 32 bits wide.
Rgba Unpack(std::uint32_t pixel) {
    return {static_cast<int>(pixel & 0xff), static_cast<int>((pixel >> 8) & 0xff),
            static_cast<int>((pixel >> 16) & 0xff), static_cast<int>(pixel >> 24)};
}

// Alpha is not compared, so the fourth number of expected has no effect. The tolerance is
// inclusive, and the checks are non-fatal so that one wrong channel still lets the others be
// reported.
void ExpectNear(Rgba actual, Rgba expected, int tolerance, const char* what) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
}

// GoogleTest builds a new fixture for each test, so shaders, bindings and textures set by one test
// do not reach the next.
class ViewerPrograms : public ::testing::Test {
protected:
    // The square target agrees with the aspect ratio of 1 in Constants and in the projections. One
    // clip unit at w = 1 covers 50 pixels, and the pixel just past the centre is 50 * Size + 50.
    static constexpr UINT Size = 100;

    // Runs once before the first test of the suite, so the variable is in place before a device is
    // created here. The last argument replaces a value already set in the environment.
    static void SetUpTestSuite() { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1); }

    void SetUp() override {
        // A fatal failure here leaves SetUp, and GoogleTest then skips the test body but still
        // calls TearDown.
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                    nullptr, 0, D3D11_SDK_VERSION, &device, &level, &context),
                  S_OK);
        // One mip, one layer and one sample. Default usage cannot be mapped for reading by the
        // processor, which is why ReadBack goes through a staging copy.
        D3D11_TEXTURE2D_DESC desc{Size,
                                  Size,
                                  1,
                                  1,
                                  DXGI_FORMAT_R8G8B8A8_UNORM,
                                  {1, 0},
                                  D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                  0,
                                  0};
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &target), S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, &targetView), S_OK);
        // Dynamic usage with write access is what allows Write to map the buffer with discard.
        // Direct3D wants the width of a constant buffer to be a multiple of 16, so FrameConstants
        // has to keep such a size.
        D3D11_BUFFER_DESC cbDesc{
            sizeof(FrameConstants), D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
        ASSERT_EQ(device->CreateBuffer(&cbDesc, nullptr, &constants), S_OK);
        // Without culling the winding does not matter, which the sky needs because its cube is
        // seen from inside. Depth clipping is on, so vertices must still land within clip depth 0
        // to w to be drawn.
        D3D11_RASTERIZER_DESC raster{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
        ASSERT_EQ(device->CreateRasterizerState(&raster, &rasterizer), S_OK);
        const float black[4] = {0, 0, 0, 1};
        context->ClearRenderTargetView(targetView, black);
        ID3D11RenderTargetView* targets[] = {targetView};
        // No depth view is bound, so nothing is hidden by depth and later triangles overwrite
        // earlier ones.
        context->OMSetRenderTargets(1, targets, nullptr);
        const D3D11_VIEWPORT viewport{0, 0, Size, Size, 0, 1};
        context->RSSetViewports(1, &viewport);
        context->RSSetState(rasterizer);
        // The same buffer goes to slot 0 of all five stages. Binding refers to the buffer and not
        // to its contents, so a test can call SetConstants afterwards, as long as it does so
        // before drawing.
        ID3D11Buffer* cbs[] = {constants};
        context->VSSetConstantBuffers(0, 1, cbs);
        context->HSSetConstantBuffers(0, 1, cbs);
        context->DSSetConstantBuffers(0, 1, cbs);
        context->GSSetConstantBuffers(0, 1, cbs);
        context->PSSetConstantBuffers(0, 1, cbs);
    }

    // Discard drops the old contents, so the data should cover everything the programs read. The
    // buffer must be dynamic and at least size bytes long. A failed Map ends this helper but not
    // the test that called it.
    void Write(ID3D11Buffer* buffer, const void* data, size_t size) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        ASSERT_EQ(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        std::memcpy(mapped.pData, data, size);
        context->Unmap(buffer, 0);
    }

    void SetConstants(const FrameConstants& c) { Write(constants, &c, sizeof c); }

    // The fixture owns the result and releases it in TearDown, so callers must not. Immutable
    // usage requires the data at creation and rules out a later Write; new contents need a new
    // buffer.
    ID3D11Buffer* VertexBuffer(const void* data, UINT size) {
        D3D11_BUFFER_DESC desc{size, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
        ID3D11Buffer* buffer = nullptr;
        EXPECT_EQ(device->CreateBuffer(&desc, &initial, &buffer), S_OK);
        buffers.push_back(buffer);
        return buffer;
    }

    // A one-channel float texture of w x h filled with value, and its view.
    ID3D11ShaderResourceView* FloatTexture(UINT w, UINT h, float value) {
        std::vector<float> texels(static_cast<size_t>(w) * h, value);
        D3D11_TEXTURE2D_DESC desc{
            w, h, 1, 1, DXGI_FORMAT_R32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
        // The row pitch is in bytes, four per float: a texture 64 wide has rows of 256.
        D3D11_SUBRESOURCE_DATA initial{texels.data(), w * 4, 0};
        // This local reference ends on return. The view keeps its own reference to the texture, so
        // the view is all that has to be stored.
        Com<ID3D11Texture2D> texture;
        EXPECT_EQ(device->CreateTexture2D(&desc, &initial, &texture), S_OK);
        ID3D11ShaderResourceView* view = nullptr;
        EXPECT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
        views.push_back(view);
        return view;
    }

    // Takes the size from the target itself. The result runs row by row from the top, so pixel (x,
    // y) is at y * Size + x.
    std::vector<std::uint32_t> ReadBack() {
        D3D11_TEXTURE2D_DESC desc;
        target->GetDesc(&desc);
        return ViewerTests::ReadColour(device, context, target, static_cast<int>(desc.Width),
                                       static_cast<int>(desc.Height));
    }

    // Runs before the fixture's members are destroyed, so these raw references go while the device
    // and context are still held.
    void TearDown() override {
        for (auto* b : buffers)
            SafeRelease(b);
        for (auto* v : views)
            SafeRelease(v);
    }

    // Members are destroyed in reverse order, so the device, declared first, is let go last, after
    // the views, buffers and state made from it.
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    D3D_FEATURE_LEVEL level{};
    Com<ID3D11Texture2D> target;
    Com<ID3D11RenderTargetView> targetView;
    Com<ID3D11Buffer> constants;
    Com<ID3D11RasterizerState> rasterizer;
    std::vector<ID3D11Buffer*> buffers;
    std::vector<ID3D11ShaderResourceView*> views;
};

// Value initialisation zeroes the whole block, so a test sets just the fields that differ, as the
// sky test does with cam_pos and light_direction.
FrameConstants Constants(const glm::mat4& mvp) {
    FrameConstants c{};
    // The floats are copied in glm's column order without a transpose: mvp[2][3] becomes element 2
    // * 4 + 3 = 11.
    std::memcpy(c.MVP, glm::value_ptr(mvp), sizeof c.MVP);
    c.aspect_ratio = 1;
    c.tess_amount = 32;
    c.tess_amount_spatial = 4;
    c.vegetation_animation = c.spatialfilter_animation = c.terrain_animation = 1;
    c.pointcloud_animation = c.conductors_animation = 1;
    return c;
}

} // namespace

TEST_F(ViewerPrograms, EveryStageIsAccepted) {
    struct Stage {
        const char* name;
        const char* text;
        int kind; // 0 vertex, 1 hull, 2 domain, 3 geometry, 4 pixel
    };
    // The list is written by hand, so a new program is covered only once it has a row here with
    // the right kind.
    const Stage stages[] = {
        {"MeshVS", P::MeshVS, 0},
        {"TerrainHS", P::TerrainHS, 1},
        {"TerrainDS", P::TerrainDS, 2},
        {"TerrainPS", P::TerrainPS, 4},
        {"FilterHS", P::FilterHS, 1},
        {"FilterDS", P::FilterDS, 2},
        {"FilterPS", P::FilterPS, 4},
        {"VegetationVS", P::VegetationVS, 0},
        {"VegetationGS", P::VegetationGS, 3},
        {"VegetationPS", P::VegetationPS, 4},
        {"PointCloudVS", P::PointCloudVS, 0},
        {"PointCloudGS", P::PointCloudGS, 3},
        {"PointCloudPS", P::PointCloudPS, 4},
        {"ConductorVS", P::ConductorVS, 0},
        {"ConductorGS", P::ConductorGS, 3},
        {"ConductorPS", P::ConductorPS, 4},
        {"SkyVS", P::SkyVS, 0},
        {"SkyPS", P::SkyPS, 4},
        {"SectionVS", P::SectionVS, 0},
        {"SectionPS", P::SectionPS, 4},
    };
    for (const Stage& s : stages) {
        // The program text goes in where Direct3D normally takes bytecode, with its length not
        // counting the terminator.
        const size_t n = std::strlen(s.text);
        // Starts as a failure, so the check below passes only if a Create call has returned S_OK.
        HRESULT hr = E_FAIL;
        switch (s.kind) {
        case 0: {
            Com<ID3D11VertexShader> x;
            hr = device->CreateVertexShader(s.text, n, nullptr, &x);
            break;
        }
        case 1: {
            Com<ID3D11HullShader> x;
            hr = device->CreateHullShader(s.text, n, nullptr, &x);
            break;
        }
        case 2: {
            Com<ID3D11DomainShader> x;
            hr = device->CreateDomainShader(s.text, n, nullptr, &x);
            break;
        }
        case 3: {
            Com<ID3D11GeometryShader> x;
            hr = device->CreateGeometryShader(s.text, n, nullptr, &x);
            break;
        }
        default: {
            Com<ID3D11PixelShader> x;
            hr = device->CreatePixelShader(s.text, n, nullptr, &x);
        }
        }
        // Non-fatal, so a rejected stage is reported by name and the remaining stages are still
        // tried.
        EXPECT_EQ(hr, S_OK) << s.name;
    }
}

// The block's offsets in every stage that declares it, from glslang's reflection.
TEST(ViewerProgramLayout, EveryStageKeepsTheBlockOffsets) {
    ZrTesting::TempFolder folder;
    // Writes the program to a file, has glslangValidator reflect it into a report, and returns
    // member names mapped to byte offsets. The extension in name matters, because glslang picks
    // the stage from it.
    auto reflect = [&](const char* text, const std::string& name) {
        const auto source = folder.Path() / name;
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before the tool opens it.
        std::ofstream(source) << text;
        const auto report = folder.Path() / (name + ".txt");
        const std::string command =
            "glslangValidator -G --reflect-all-block-variables --reflect-shared-std140-ubo -q -o '" + source.string() +
            ".spv' '" + source.string() + "' > '" + report.string() + "'";
        // Needs glslangValidator on the search path. The failure is non-fatal here; an empty map
        // is then caught by the member check in the loop below.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::map<std::string, int> offsets;
        std::ifstream in(report);
        std::string line;
        while (std::getline(in, line)) {
            // A line starting "cam_pos: offset 128" yields the key cam_pos and the value 128. The
            // 9 is the length of ": offset ", and stoi stops at the first character after the
            // number. Other lines are skipped.
            const auto colon = line.find(": offset ");
            if (colon != std::string::npos)
                offsets[line.substr(0, colon)] = std::stoi(line.substr(colon + 9));
        }
        return offsets;
    };
    // SetConstants copies FrameConstants byte for byte, so its fields must sit at these offsets
    // too. The packing is tight: cam_pos starts at 128 and tess_amount follows at 140, in the
    // space left in the same 16 bytes.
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
    const std::pair<const char*, const char*> stages[] = {
        {P::TerrainHS, "terrain.tesc"},       {P::TerrainDS, "terrain.tese"},   {P::FilterHS, "filter.tesc"},
        {P::FilterDS, "filter.tese"},         {P::FilterPS, "filter.frag"},     {P::VegetationVS, "vegetation.vert"},
        {P::VegetationGS, "vegetation.geom"}, {P::PointCloudVS, "points.vert"}, {P::PointCloudGS, "points.geom"},
        {P::ConductorGS, "conductor.geom"},   {P::SkyVS, "sky.vert"},           {P::SkyPS, "sky.frag"},
        {P::SectionVS, "section.vert"},
    };
    for (const auto& [text, name] : stages) {
        SCOPED_TRACE(name);
        const auto offsets = reflect(text, name);
        // The presence check is fatal because at() would throw for a missing name.
        for (const auto& [member, offset] : members) {
            ASSERT_EQ(offsets.count(member), 1u) << member;
            EXPECT_EQ(offsets.at(member), offset) << member;
        }
    }
    // The point colour comes from a separate buffer, not the frame block. The point test fills
    // that one with four floats and binds it to slot 1.
    EXPECT_EQ(reflect(P::PointCloudPS, "points.frag").at("color"), 0);
}

// Straight up the sky is its zenith colour; the target clamps the negative red.
TEST_F(ViewerPrograms, SkyStraightUpIsTheZenithColour) {
    const auto mesh = BuildSceneMesh(500, 500);
    ID3D11Buffer* vb = VertexBuffer(mesh.data(), static_cast<UINT>(mesh.size() * sizeof(MeshVertex)));
    // The offsets 0, 12 and 24 must match the fields of MeshVertex; the stride comes from its size
    // at draw time.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    Com<ID3D11InputLayout> layout;
    // No vertex program signature is given, just null and 0, and the call is expected to accept
    // that.
    ASSERT_EQ(device->CreateInputLayout(elements, 3, nullptr, 0, &layout), S_OK);
    Com<ID3D11VertexShader> vs;
    Com<ID3D11PixelShader> ps;
    ASSERT_EQ(device->CreateVertexShader(P::SkyVS, std::strlen(P::SkyVS), nullptr, &vs), S_OK);
    ASSERT_EQ(device->CreatePixelShader(P::SkyPS, std::strlen(P::SkyPS), nullptr, &ps), S_OK);
    const glm::vec3 eye(10, 20, 30);
    // The view direction is +y, so the up vector cannot be y as well: their cross product would be
    // zero and the matrix undefined. The z axis serves instead.
    const glm::mat4 view = glm::lookAtLH(eye, eye + glm::vec3(0, 1, 0), glm::vec3(0, 0, 1));
    FrameConstants c = Constants(glm::perspectiveLH_ZO(glm::radians(45.0f), 1.0f, 0.0625f, 2048.0f) * view);
    // The block carries the eye separately from the matrix, so both must describe the same
    // position.
    c.cam_pos[0] = eye.x;
    c.cam_pos[1] = eye.y;
    c.cam_pos[2] = eye.z;
    c.light_direction[0] = 1; // on the horizon: no sun term straight up
    SetConstants(c);
    const UINT stride = sizeof(MeshVertex), offset = 0;
    ID3D11Buffer* vbs[] = {vb};
    context->IASetInputLayout(layout);
    context->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    // Draws from vertex 0, so the sky's vertices have to stay at the front of the scene mesh.
    context->Draw(SkyVertexCount, 0);
    const auto pixels = ReadBack();
    // (-0.15, 0.05, 0.35) clamped: (0, 12.75, 89.25).
    ExpectNear(Unpack(pixels[50 * Size + 50]), {0, 13, 89, 255}, 2, "zenith");
    // Every pixel is drawn (the cube surrounds the eye) and the blue dominates.
    for (std::uint32_t p : pixels)
        ASSERT_GT(Unpack(p).b, Unpack(p).r);
}

// Points become discs of radius 0.75 (in clip units) / w in color_buffer's colour.
TEST_F(ViewerPrograms, PointDiscsCarryTheirColourAndShrinkWithDistance) {
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    Com<ID3D11InputLayout> layout;
    ASSERT_EQ(device->CreateInputLayout(elements, 1, nullptr, 0, &layout), S_OK);
    Com<ID3D11VertexShader> vs;
    Com<ID3D11GeometryShader> gs;
    Com<ID3D11PixelShader> ps;
    ASSERT_EQ(device->CreateVertexShader(P::PointCloudVS, std::strlen(P::PointCloudVS), nullptr, &vs), S_OK);
    ASSERT_EQ(device->CreateGeometryShader(P::PointCloudGS, std::strlen(P::PointCloudGS), nullptr, &gs), S_OK);
    ASSERT_EQ(device->CreatePixelShader(P::PointCloudPS, std::strlen(P::PointCloudPS), nullptr, &ps), S_OK);
    // clip = (x, y, z / 4, z + 1): a point at z = 1 lies twice as far as one at z = 0.
    glm::mat4 mvp(1.0f);
    // glm indexes the column first, so these two entries are what z adds to clip z and to w. At z
    // = 1 the clip z is 0.25 and w is 2, a depth of 0.125, which stays inside the clip range.
    mvp[2][2] = 0.25f;
    mvp[2][3] = 1.0f;
    SetConstants(Constants(mvp));
    // Sixteen bytes hold the one four-float colour and satisfy the size rule for constant buffers.
    D3D11_BUFFER_DESC colourDesc{16, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    Com<ID3D11Buffer> colour;
    ASSERT_EQ(device->CreateBuffer(&colourDesc, nullptr, &colour), S_OK);
    const float orange[4] = {1, 0.65f, 0, 1};
    Write(colour, orange, sizeof orange);
    // Slot 0 is bound again to the frame constants, because the call sets both slots, and the
    // colour takes slot 1.
    ID3D11Buffer* pcbs[] = {constants, colour};
    context->PSSetConstantBuffers(0, 2, pcbs);
    context->IASetInputLayout(layout);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    context->VSSetShader(vs, nullptr, 0);
    context->GSSetShader(gs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    const float black[4] = {0, 0, 0, 1};
    // The second number of each pair must equal the point's z + 1 under the matrix above, since
    // the expected radius and centre are worked out from it.
    for (const auto& [point, w] :
         {std::pair{PositionVertex{0, 0, 0}, 1.0}, std::pair{PositionVertex{0.2f, 0, 1}, 2.0}}) {
        SCOPED_TRACE(w);
        // Without this clear the first disc, twice as wide, would still show around the second one
        // and spoil the count.
        context->ClearRenderTargetView(targetView, black);
        ID3D11Buffer* vbs[] = {VertexBuffer(&point, sizeof point)};
        const UINT stride = sizeof(PositionVertex), offset = 0;
        context->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
        context->Draw(1, 0);
        const auto pixels = ReadBack();
        int count = 0;
        double sumX = 0, sumY = 0;
        for (UINT y = 0; y < Size; ++y)
            for (UINT x = 0; x < Size; ++x) {
                const Rgba p = Unpack(pixels[y * Size + x]);
                // Green is 0.65 * 255 = 165.75, stored as 166, with one step allowed for rounding.
                if (p.r == 255 && std::abs(p.g - 166) <= 1 && p.b == 0) {
                    ++count;
                    // Half is added to measure from pixel centres, so a disc centred on the target
                    // averages 50 and not 49.5.
                    sumX += x + 0.5;
                    sumY += y + 0.5;
                } else {
                    // A pixel is either the full colour or black. Softened disc edges would fail
                    // here.
                    ASSERT_EQ(p.r + p.g + p.b, 0) << x << "," << y;
                }
            }
        // Fatal, because the averages below divide by count.
        ASSERT_GT(count, 0);
        // Radius 0.75 * (100 / 2) / w pixels, centred on the point's pixel.
        EXPECT_NEAR(std::sqrt(count / M_PI), 37.5 / w, 1.0);
        // The first point lies at x = 50. The second lies at 50 + 50 * 0.2 / 2 = 55, since its
        // offset shrinks with w just as the radius does, from 37.5 to 18.75.
        EXPECT_NEAR(sumX / count, 50 + 50 * point.x / w, 1.0);
        EXPECT_NEAR(sumY / count, 50, 1.0);
    }
}

// Flat terrain at 100 m with uniform normals shows the surface colour C, through
// 3-point patches of the grid drawn from base vertex 42.
TEST_F(ViewerPrograms, FlatTerrainAtOneHundredMetresShowsItsSurfaceColour) {
    const auto mesh = BuildSceneMesh(500, 500);
    const auto indices = BuildGridIndices();
    ID3D11Buffer* vb = VertexBuffer(mesh.data(), static_cast<UINT>(mesh.size() * sizeof(MeshVertex)));
    // Four bytes per index, in line with the R32_UINT format given when the buffer is bound.
    D3D11_BUFFER_DESC ibDesc{
        static_cast<UINT>(indices.size() * 4), D3D11_USAGE_IMMUTABLE, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA ibData{indices.data(), 0, 0};
    Com<ID3D11Buffer> ib;
    ASSERT_EQ(device->CreateBuffer(&ibDesc, &ibData, &ib), S_OK);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    Com<ID3D11InputLayout> layout;
    ASSERT_EQ(device->CreateInputLayout(elements, 3, nullptr, 0, &layout), S_OK);
    Com<ID3D11VertexShader> vs;
    Com<ID3D11HullShader> hs;
    Com<ID3D11DomainShader> ds;
    Com<ID3D11PixelShader> ps;
    ASSERT_EQ(device->CreateVertexShader(P::MeshVS, std::strlen(P::MeshVS), nullptr, &vs), S_OK);
    ASSERT_EQ(device->CreateHullShader(P::TerrainHS, std::strlen(P::TerrainHS), nullptr, &hs), S_OK);
    ASSERT_EQ(device->CreateDomainShader(P::TerrainDS, std::strlen(P::TerrainDS), nullptr, &ds), S_OK);
    ASSERT_EQ(device->CreatePixelShader(P::TerrainPS, std::strlen(P::TerrainPS), nullptr, &ps), S_OK);
    // The height texture goes to the domain stage, where the patches are displaced. It is the same
    // everywhere, so the surface is level.
    ID3D11ShaderResourceView* heights[] = {FloatTexture(64, 64, 100)};
    // The pixel stage gets the normals in slot 1, and slot 0 is left empty.
    ID3D11ShaderResourceView* normals[] = {nullptr, FloatTexture(64, 64, 0.5f)};
    // With clamped addressing and uniform textures, filtering returns the same value at any
    // coordinate, so the result does not depend on texture mapping.
    D3D11_SAMPLER_DESC samplerDesc{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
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
    ID3D11SamplerState* samplers[] = {sampler, sampler};
    context->DSSetShaderResources(0, 1, heights);
    context->DSSetSamplers(0, 1, samplers);
    context->PSSetShaderResources(0, 2, normals);
    context->PSSetSamplers(0, 2, samplers);
    // Looking straight down, so z is the up vector. From 500 to a surface at 100 is 400, and a 45
    // degree view then spans about 2 * 400 * tan(22.5) = 331 units. The terrain must reach beyond
    // that for the corner pixels to be covered.
    const glm::mat4 view = glm::lookAtLH(glm::vec3(0, 500, 0), glm::vec3(0, 0, 0), glm::vec3(0, 0, 1));
    SetConstants(Constants(glm::perspectiveLH_ZO(glm::radians(45.0f), 1.0f, 0.0625f, 2048.0f) * view));
    const UINT stride = sizeof(MeshVertex), offset = 0;
    ID3D11Buffer* vbs[] = {vb};
    context->IASetInputLayout(layout);
    context->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    context->IASetIndexBuffer(ib, DXGI_FORMAT_R32_UINT, 0);
    // A bound hull stage requires patch topology, and each three indices form one patch.
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST);
    context->VSSetShader(vs, nullptr, 0);
    context->HSSetShader(hs, nullptr, 0);
    context->DSSetShader(ds, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    // The base vertex is added to each index, so the indices count from the grid's first vertex
    // and not from the start of the mesh.
    context->DrawIndexed(static_cast<UINT>(indices.size()), 0, GridFirstVertex);
    // The checked pixels are 0, 5050 and 9999: the top left corner, the centre and the bottom
    // right corner. The colour below times 255 is 172.1, 184.9, 184.9, which rounds to the
    // expected bytes.
    const auto pixels = ReadBack();
    // C = 0.25 (0.5 + 0.5) + 0.5 (0.85, 0.95, 0.95) = (0.675, 0.725, 0.725).
    for (UINT i : {0u, 50u * Size + 50, Size * Size - 1})
        ExpectNear(Unpack(pixels[i]), {172, 185, 185, 255}, 2, "terrain");
}
