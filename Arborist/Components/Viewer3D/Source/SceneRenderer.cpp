/*
 * Creates the Direct3D 11 objects of the 3D scene once and draws a frame from them in a fixed
 * sequence of passes. The setters turn rasters, points and line segments into textures and vertex
 * buffers, which stay in use until they are replaced. A frame needs its constants first:
 * MakeConstants fills the struct, WriteConstants copies it to the constant buffer, and Render then
 * binds that buffer without writing it. Each pass starts with BeginPass, which resets the whole
 * context, so a pass binds all it needs itself and inherits nothing from the one before.
 */
#include <Arb/Components/Viewer3D/SceneRenderer.h>

#include <Arb/Components/Viewer3D/ViewerPrograms.h>

#include <glm/gtc/type_ptr.hpp>

#include <cstring>
#include <stdexcept>

namespace Arb::Components::impl {

namespace {

void Check(HRESULT hr, const char* what) { CheckResult(hr, what); }

// The length comes from strlen, so a program must be a null-terminated text, and the terminator is
// not counted. The name is what Check receives to describe the step.
template <class Make>
void Stage(Make make, const char* text, const char* name) {
    Check(make(text, std::strlen(text)), name);
}

// Offsets follow the packed layout of MeshVertex: three floats of position end at byte 12, three
// of normal at 24, and two of texture coordinate at 32. A change to the struct must be repeated
// here, and in the element count given to CreateInputLayout.
constexpr D3D11_INPUT_ELEMENT_DESC MeshElements[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0}};
// The fourth float follows the position at byte 12, so a vertex takes 16 bytes.
constexpr D3D11_INPUT_ELEMENT_DESC VegetationElements[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"INDEX", 0, DXGI_FORMAT_R32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};
constexpr D3D11_INPUT_ELEMENT_DESC PositionElements[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};

} // namespace

SceneRenderer::SceneRenderer(ID3D11Device* device, ID3D11DeviceContext* context, float halfWidth, float halfDepth)
    : m_device(device), m_context(context), m_halfWidth(halfWidth), m_halfDepth(halfDepth), m_queue(device, context) {
    if (device == nullptr || context == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: ID3D11Device");
    Check(device->CreateInputLayout(MeshElements, 3, nullptr, 0, &m_meshLayout), "mesh input layout");
    Check(device->CreateInputLayout(VegetationElements, 2, nullptr, 0, &m_vegetationLayout), "vegetation input layout");
    Check(device->CreateInputLayout(PositionElements, 1, nullptr, 0, &m_positionLayout), "position input layout");

    namespace P = Programs;
    // Each of these helpers takes the member that receives the shader and returns a callable of
    // text and length. Stage can then treat the five kinds of shader alike, although the device
    // has a different method for each.
    auto vs = [&](ComPtr<ID3D11VertexShader>& out) {
        return [&](const char* t, size_t n) { return device->CreateVertexShader(t, n, nullptr, &out); };
    };
    auto hs = [&](ComPtr<ID3D11HullShader>& out) {
        return [&](const char* t, size_t n) { return device->CreateHullShader(t, n, nullptr, &out); };
    };
    auto ds = [&](ComPtr<ID3D11DomainShader>& out) {
        return [&](const char* t, size_t n) { return device->CreateDomainShader(t, n, nullptr, &out); };
    };
    auto gs = [&](ComPtr<ID3D11GeometryShader>& out) {
        return [&](const char* t, size_t n) { return device->CreateGeometryShader(t, n, nullptr, &out); };
    };
    auto ps = [&](ComPtr<ID3D11PixelShader>& out) {
        return [&](const char* t, size_t n) { return device->CreatePixelShader(t, n, nullptr, &out); };
    };
    Stage(vs(m_vegetationVS), P::VegetationVS, "vegetation vertex shader");
    Stage(gs(m_vegetationGS), P::VegetationGS, "vegetation geometry shader");
    Stage(ps(m_vegetationPS), P::VegetationPS, "vegetation pixel shader");
    Stage(vs(m_terrainVS), P::MeshVS, "terrain vertex shader");
    Stage(hs(m_terrainHS), P::TerrainHS, "terrain hull shader");
    Stage(ds(m_terrainDS), P::TerrainDS, "terrain domain shader");
    Stage(ps(m_terrainPS), P::TerrainPS, "terrain pixel shader");
    Stage(vs(m_filterVS), P::MeshVS, "filter vertex shader");
    Stage(hs(m_filterHS), P::FilterHS, "filter hull shader");
    Stage(ds(m_filterDS), P::FilterDS, "filter domain shader");
    Stage(ps(m_filterPS), P::FilterPS, "filter pixel shader");
    Stage(vs(m_skyVS), P::SkyVS, "sky vertex shader");
    Stage(ps(m_skyPS), P::SkyPS, "sky pixel shader");
    Stage(vs(m_sectionVS), P::SectionVS, "section vertex shader");
    Stage(ps(m_sectionPS), P::SectionPS, "section pixel shader");
    Stage(vs(m_conductorVS), P::ConductorVS, "conductor vertex shader");
    Stage(gs(m_conductorGS), P::ConductorGS, "conductor geometry shader");
    Stage(ps(m_conductorPS), P::ConductorPS, "conductor pixel shader");

    // Created without data: the contents come from WriteConstants, which has to run before the
    // first frame is drawn.
    m_constantBuffer = MakeBuffer(D3D11_BIND_CONSTANT_BUFFER, sizeof(FrameConstants), nullptr);
    const auto mesh = BuildSceneMesh(halfWidth, halfDepth);
    const auto indices = BuildGridIndices();
    // 16 x 16 cells of 6 indices make 1536. DrawGrid relies on this count, so it must be taken
    // from the same list that fills the index buffer.
    m_gridIndexCount = static_cast<int>(indices.size());
    m_meshVertexBuffer =
        MakeBuffer(D3D11_BIND_VERTEX_BUFFER, static_cast<UINT>(mesh.size() * sizeof(MeshVertex)), mesh.data());
    // Four bytes per index, which is why Render binds this buffer as DXGI_FORMAT_R32_UINT.
    m_gridIndexBuffer = MakeBuffer(D3D11_BIND_INDEX_BUFFER, static_cast<UINT>(indices.size() * 4), indices.data());
    const auto section = SectionPlaneVertices();
    m_sectionBuffer = MakeBuffer(D3D11_BIND_VERTEX_BUFFER, sizeof section, section.data());

    // Clamping makes a lookup beyond 0 or 1 return the edge texel. With wrapping, linear filtering
    // at one border of the area would mix in heights from the opposite border.
    D3D11_SAMPLER_DESC sampler{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                               D3D11_TEXTURE_ADDRESS_CLAMP,
                               D3D11_TEXTURE_ADDRESS_CLAMP,
                               D3D11_TEXTURE_ADDRESS_CLAMP,
                               0.0f,
                               1,
                               D3D11_COMPARISON_NEVER,
                               {0, 0, 0, 0},
                               0.0f,
                               1000.0f};
    Check(device->CreateSamplerState(&sampler, &m_sampler), "texture sampler");
    CreateStates();
}

ComPtr<ID3D11Buffer> SceneRenderer::MakeBuffer(UINT bind, UINT size, const void* data) {
    return MakeDynamicBuffer(m_device, m_context, bind, size, data);
}

// The depth is cleared to 1, the far end of the range, so that the first fragment at a pixel
// passes the less-or-equal test. The stencil part is left alone because the stencil test is off.
void NativeFrameTargets::Clear() {
    const float clear[4] = {0.95f, 0.95f, 0.95f, 1.0f};
    m_context->ClearRenderTargetView(m_target, clear);
    m_context->ClearDepthStencilView(m_depth, D3D11_CLEAR_DEPTH, 1.0f, 0);
}

void NativeFrameTargets::Bind() {
    ID3D11RenderTargetView* targets[] = {m_target};
    m_context->OMSetRenderTargets(1, targets, m_depth);
}

// Runs at the end of the constructor and again when the viewer calls it for new targets, so it
// must be repeatable and must not depend on the size of the targets.
void SceneRenderer::CreateStates() {
    D3D11_BLEND_DESC blend{};
    // Ordinary alpha blending: a source with alpha 0.25 gives 0.25 of its colour plus 0.75 of what
    // is already there. The result therefore depends on the order of the passes. The mask 15 lets
    // all four channels be written.
    blend.RenderTarget[0] = {TRUE,
                             D3D11_BLEND_SRC_ALPHA,
                             D3D11_BLEND_INV_SRC_ALPHA,
                             D3D11_BLEND_OP_ADD,
                             D3D11_BLEND_SRC_ALPHA,
                             D3D11_BLEND_INV_SRC_ALPHA,
                             D3D11_BLEND_OP_ADD,
                             15};
    Check(m_device->CreateBlendState(&blend, &m_blendState), "blend state");
    const D3D11_DEPTH_STENCILOP_DESC keep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                          D3D11_COMPARISON_ALWAYS};
    // Depth is written by translucent surfaces too, since the passes share this one state.
    // Whatever is drawn later behind such a surface is rejected, so moving a pass in Render can
    // make a layer vanish. Equal depth passes, which lets a later draw cover an earlier one at the
    // same distance.
    const D3D11_DEPTH_STENCIL_DESC depth{
        TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS_EQUAL, FALSE, 255, 255, keep, keep};
    Check(m_device->CreateDepthStencilState(&depth, &m_depthStencilState), "depth-stencil state");
    // No culling: a triangle shows from both sides, so the winding of the meshes does not decide
    // what is visible.
    D3D11_RASTERIZER_DESC solid{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, TRUE, TRUE};
    Check(m_device->CreateRasterizerState(&solid, &m_solidRasterizerState), "rasterizer state");
    D3D11_RASTERIZER_DESC wire = solid;
    wire.FillMode = D3D11_FILL_WIREFRAME;
    Check(m_device->CreateRasterizerState(&wire, &m_wireframeRasterizerState), "rasterizer state");
}

// An empty image returns early and leaves the view and the size as they were, so an earlier
// texture stays in use. The pixels must be packed floats without padding between rows, because the
// row pitch is width times 4: 1000 columns are 4000 bytes.
void SceneRenderer::MakeTexture(const FloatImage& image, ComPtr<ID3D11ShaderResourceView>& view, int& width,
                                int& height) {
    if (image.Empty())
        return;
    D3D11_TEXTURE2D_DESC desc{static_cast<UINT>(image.width),
                              static_cast<UINT>(image.height),
                              1,
                              1,
                              DXGI_FORMAT_R32_FLOAT,
                              {1, 0},
                              D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE,
                              0,
                              0};
    // Row 0 (the northern edge) is uploaded first: v = 0 in the programs.
    D3D11_SUBRESOURCE_DATA initial{image.pixels.data(), static_cast<UINT>(image.width) * 4, 0};
    ComPtr<ID3D11Texture2D> texture;
    Check(m_device->CreateTexture2D(&desc, &initial, &texture), "raster texture");
    Check(m_device->CreateShaderResourceView(texture.Get(), nullptr, &view), "raster texture view");
    // The size is kept next to the view because MakeConstants passes the size of the
    // allowed-heights raster to the programs.
    width = image.width;
    height = image.height;
}

void SceneRenderer::SetHeightTexture(const FloatImage& image) {
    MakeTexture(image, m_heightView, m_heightWidth, m_heightHeight);
}
void SceneRenderer::SetNormalTexture(const FloatImage& image) {
    MakeTexture(image, m_normalView, m_normalWidth, m_normalHeight);
}
void SceneRenderer::SetAllowedHeightsTexture(const FloatImage& image) {
    MakeTexture(image, m_allowedView, m_allowedWidth, m_allowedHeight);
}

// The vertices must hold the first group, then the second, without a gap. With 500 high and 200
// medium points, Render finds the medium ones at 500 to 699, using the first count as their
// offset. Buffer and counts have to change together.
void SceneRenderer::SetVegetation(const VegetationPoints& points) {
    m_vegetationVertexBuffer =
        MakeBuffer(D3D11_BIND_VERTEX_BUFFER, static_cast<UINT>(points.vertices.size() * sizeof(VegetationVertex)),
                   points.vertices.data());
    m_highVegetationCount = points.firstCount;
    m_mediumVegetationCount = points.secondCount;
}

void SceneRenderer::SetPrediction(const VegetationPoints& points) {
    m_predictionVertexBuffer =
        MakeBuffer(D3D11_BIND_VERTEX_BUFFER, static_cast<UINT>(points.vertices.size() * sizeof(VegetationVertex)),
                   points.vertices.data());
    m_highPredictionCount = points.firstCount;
    m_mediumPredictionCount = points.secondCount;
    // Until this is set, Render skips the prediction layer whatever the visibility flags say.
    m_predictionsReady = true;
}

// Two consecutive positions form one line, so the span must have an even length. The stored count
// is of vertices, not of lines, as Draw expects.
void SceneRenderer::SetConductors(std::span<const PositionVertex> segments) {
    m_conductorVertexBuffer =
        MakeBuffer(D3D11_BIND_VERTEX_BUFFER, static_cast<UINT>(segments.size_bytes()), segments.data());
    m_conductorVertexCount = static_cast<int>(segments.size());
}

// Gathers the values of one frame and touches no device state, so it can be called at any point
// before WriteConstants. The camera's view and projection must be up to date by then, because they
// are read here as they are.
FrameConstants SceneRenderer::MakeConstants(const ViewerCamera& camera, const FrameLayers& layers, int width,
                                            int height) const {
    FrameConstants c{};
    // Sixteen floats, column by column as glm stores them, with no transposition on the way.
    std::memcpy(c.MVP, glm::value_ptr(camera.GetViewProjection()), sizeof c.MVP);
    const glm::vec3 eye = camera.GetEye();
    c.cam_pos[0] = eye.x;
    c.cam_pos[1] = eye.y;
    c.cam_pos[2] = eye.z;
    c.tess_amount = 32;
    // Normalised to unit length: the vector is about 0.877 long, which gives roughly (-0.570,
    // 0.456, 0.684).
    const glm::vec3 light = glm::normalize(glm::vec3(-0.5f, 0.4f, 0.6f));
    c.light_direction[0] = light.x;
    c.light_direction[1] = light.y;
    c.light_direction[2] = light.z;
    c.time = layers.time;
    c.cross_section_pos1[0] = layers.crossSectionPos1[0];
    c.cross_section_pos1[1] = layers.crossSectionPos1[1];
    c.cross_section_pos2[0] = layers.crossSectionPos2[0];
    c.cross_section_pos2[1] = layers.crossSectionPos2[1];
    // The allowed-heights raster's own size: 4 (hx, hz) holds only at 0.5 m cells.
    c.texture_size[0] = static_cast<float>(m_allowedWidth);
    c.texture_size[1] = static_cast<float>(m_allowedHeight);
    // Both sides are converted before the division: 1920 by 1080 gives 1.78, where integers would
    // give 1.
    c.aspect_ratio = static_cast<float>(width) / static_cast<float>(height);
    c.tess_amount_spatial = 32;
    c.logarithmic_depth_C = 1;
    c.z_far = camera.GetFar();
    c.z_near = camera.GetNear();
    // The layer holds a percentage and the programs get a fraction: 70 becomes 0.7.
    c.spatial_filter_transparency = static_cast<float>(layers.filterTransparency / 100.0);
    c.vegetation_animation = 1;
    c.spatialfilter_animation = layers.filterAnimation;
    c.terrain_animation = layers.terrainAnimation;
    c.pointcloud_animation = layers.pointCloudAnimation;
    c.conductors_animation = layers.conductorAnimation;
    // The condition is the whole expression before the question mark: 0 needs both cross-section
    // mode and a far distance under 250. The section view is set up with 210 and the free view
    // with 2048, so 250 separates them.
    c.filter_color = layers.crossSectionMode && camera.GetFar() < 250 ? 0 : 1;
    return c;
}

// Discarding hands out fresh memory with undefined contents, so the whole struct is copied even if
// one field changed. When the mapping fails, the buffer keeps its earlier values and the frame is
// drawn with those.
void SceneRenderer::WriteConstants(const FrameConstants& constants) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(m_context->Map(m_constantBuffer.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)))
        return;
    std::memcpy(mapped.pData, &constants, sizeof constants);
    m_context->Unmap(m_constantBuffer.Get(), 0);
}

// ClearState also removes shaders, textures, buffers and targets, so this must come before the
// other bindings of a pass. Without it the hull and domain shaders of the terrain would still be
// bound when the vegetation draws its points, and Direct3D accepts a hull shader only with patch
// topologies.
void SceneRenderer::BeginPass(FrameTargets& targets, int width, int height) {
    m_context->ClearState();
    targets.Bind();
    const D3D11_VIEWPORT viewport{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
    m_context->RSSetViewports(1, &viewport);
    const float factor[4] = {1, 1, 1, 1};
    m_context->OMSetBlendState(m_blendState.Get(), factor, 0xffffffff);
    m_context->RSSetState(m_solidRasterizerState.Get());
    m_context->OMSetDepthStencilState(m_depthStencilState.Get(), 0);
}

void SceneRenderer::BindVertices(ID3D11Buffer* buffer, UINT stride, ID3D11InputLayout* layout,
                                 D3D11_PRIMITIVE_TOPOLOGY topology) {
    const UINT offset = 0;
    m_context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    m_context->IASetInputLayout(layout);
    m_context->IASetPrimitiveTopology(topology);
}

// Slot 0 always carries the frame constants. A null second buffer lowers the count to 1, so slot 1
// stays empty as BeginPass left it. All five stages get the same buffers, and a program can read
// the constants wherever it runs.
void SceneRenderer::BindConstants(ID3D11Buffer* second) {
    ID3D11Buffer* buffers[] = {m_constantBuffer.Get(), second};
    const UINT count = second != nullptr ? 2 : 1;
    m_context->VSSetConstantBuffers(0, count, buffers);
    m_context->HSSetConstantBuffers(0, count, buffers);
    m_context->DSSetConstantBuffers(0, count, buffers);
    m_context->GSSetConstantBuffers(0, count, buffers);
    m_context->PSSetConstantBuffers(0, count, buffers);
}

// The base vertex is added to each index, so index 0 reaches the first grid point behind the cube
// and the quad. Three indices make one patch, so the part size has to be a multiple of 3. The
// callback receives first and count, while DrawIndexed wants the count first.
void SceneRenderer::DrawGrid() {
    m_queue.InParts(0, static_cast<UINT>(m_gridIndexCount), static_cast<UINT>(GridStripIndices),
                    [this](UINT first, UINT count) { m_context->DrawIndexed(count, first, GridFirstVertex); });
}

// For callers that hold native views. A null target or depth view draws nothing.
void SceneRenderer::Render(ID3D11RenderTargetView* target, ID3D11DepthStencilView* depth, int width, int height,
                           const FrameLayers& layers, const PointCloudRenderer* pointClouds) {
    if (target == nullptr || depth == nullptr)
        return;
    NativeFrameTargets targets(m_context, target, depth);
    Render(targets, width, height, layers, pointClouds);
}

// The passes run from the terrain to the section plane, and the order matters because of blending
// and the shared depth buffer. Layers whose data has not arrived are skipped, so a frame can be
// drawn while deliveries are still coming in.
void SceneRenderer::Render(FrameTargets& targets, int width, int height, const FrameLayers& layers,
                           const PointCloudRenderer* pointClouds) {
    m_context->ClearState();
    targets.Clear();
    // Slot 0 is the height raster in each use below. Slot 1 holds the normals for the terrain, the
    // allowed heights for the filter surface, and nothing for the conductors, where the count
    // drops to 1.
    auto bindTextures = [&](ID3D11ShaderResourceView* first, ID3D11ShaderResourceView* secondView) {
        ID3D11ShaderResourceView* views[] = {first, secondView};
        ID3D11SamplerState* samplers[] = {m_sampler.Get(), m_sampler.Get()};
        const UINT count = secondView != nullptr ? 2 : 1;
        m_context->DSSetShaderResources(0, count, views);
        m_context->DSSetSamplers(0, count, samplers);
        m_context->PSSetShaderResources(0, count, views);
        m_context->PSSetSamplers(0, count, samplers);
        m_context->GSSetShaderResources(0, count, views);
        m_context->GSSetSamplers(0, count, samplers);
    };

    // The terrain needs its heights and normals; without either the pass is skipped.
    if (layers.terrainVisible && m_heightView && m_normalView) {
        BeginPass(targets, width, height);
        BindVertices(m_meshVertexBuffer.Get(), sizeof(MeshVertex), m_meshLayout.Get(),
                     D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST);
        m_context->IASetIndexBuffer(m_gridIndexBuffer.Get(), DXGI_FORMAT_R32_UINT, 0);
        bindTextures(m_heightView.Get(), m_normalView.Get());
        m_context->VSSetShader(m_terrainVS.Get(), nullptr, 0);
        m_context->HSSetShader(m_terrainHS.Get(), nullptr, 0);
        m_context->DSSetShader(m_terrainDS.Get(), nullptr, 0);
        m_context->PSSetShader(m_terrainPS.Get(), nullptr, 0);
        BindConstants();
        DrawGrid();
    }
    // Shared by the real and the predicted vegetation, which differ in buffer, flags and counts.
    // The medium points start at highCount even when the high ones are hidden, because the offset
    // describes the buffer and not what is shown.
    auto drawVegetation = [&](ID3D11Buffer* buffer, bool high, bool medium, int highCount, int mediumCount) {
        if (buffer == nullptr || !(high || medium))
            return;
        BeginPass(targets, width, height);
        BindVertices(buffer, sizeof(VegetationVertex), m_vegetationLayout.Get(), D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
        m_context->VSSetShader(m_vegetationVS.Get(), nullptr, 0);
        m_context->GSSetShader(m_vegetationGS.Get(), nullptr, 0);
        m_context->PSSetShader(m_vegetationPS.Get(), nullptr, 0);
        BindConstants();
        const auto draw = [this](UINT first, UINT count) { m_context->Draw(count, first); };
        if (high && highCount > 0)
            m_queue.InParts(0, static_cast<UINT>(highCount), VegetationPerPart, draw);
        if (medium && mediumCount > 0)
            m_queue.InParts(static_cast<UINT>(highCount), static_cast<UINT>(mediumCount), VegetationPerPart, draw);
    };
    drawVegetation(m_vegetationVertexBuffer.Get(), layers.showHighVegetation, layers.showMediumVegetation,
                   m_highVegetationCount, m_mediumVegetationCount);
    if (m_predictionsReady)
        drawVegetation(m_predictionVertexBuffer.Get(), layers.showHighPrediction, layers.showMediumPrediction,
                       m_highPredictionCount, m_mediumPredictionCount);
    // The point clouds bind their own vertices and shaders; this pass prepares the targets and
    // states and lends them the constants, the layout and the queue.
    if (layers.pointCloudsVisible && pointClouds != nullptr) {
        BeginPass(targets, width, height);
        pointClouds->Draw(m_constantBuffer.Get(), m_positionLayout.Get(), &m_queue);
    }
    // The sky has no visibility flag. It comes before the filter surface, so that the translucent
    // parts of that surface blend with the sky and not with the clear colour.
    BeginPass(targets, width, height);
    BindVertices(m_meshVertexBuffer.Get(), sizeof(MeshVertex), m_meshLayout.Get(),
                 D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_context->IASetIndexBuffer(m_gridIndexBuffer.Get(), DXGI_FORMAT_R32_UINT, 0);
    m_context->VSSetShader(m_skyVS.Get(), nullptr, 0);
    m_context->PSSetShader(m_skyPS.Get(), nullptr, 0);
    BindConstants();
    // Drawn without indices from vertex 0, where the mesh list starts with the cube.
    m_context->Draw(SkyVertexCount, 0);

    // The surface needs both rasters; without either the pass is skipped.
    if (m_allowedView && m_heightView && layers.filterVisible) {
        BeginPass(targets, width, height);
        BindVertices(m_meshVertexBuffer.Get(), sizeof(MeshVertex), m_meshLayout.Get(),
                     D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST);
        m_context->IASetIndexBuffer(m_gridIndexBuffer.Get(), DXGI_FORMAT_R32_UINT, 0);
        // Same mesh as the terrain, but with the allowed heights in slot 1 in place of the
        // normals.
        bindTextures(m_heightView.Get(), m_allowedView.Get());
        m_context->VSSetShader(m_filterVS.Get(), nullptr, 0);
        m_context->HSSetShader(m_filterHS.Get(), nullptr, 0);
        m_context->DSSetShader(m_filterDS.Get(), nullptr, 0);
        m_context->PSSetShader(m_filterPS.Get(), nullptr, 0);
        BindConstants();
        DrawGrid();
    }
    // The overlay draws through the target object and may change the context freely, since the
    // passes after it begin with a full reset.
    if (layers.crossSectionMode && layers.sectionView)
        targets.DrawOverlay();
    if (!layers.crossSectionMode && m_conductorVertexCount > 0 && layers.conductorsVisible) {
        BeginPass(targets, width, height);
        BindVertices(m_conductorVertexBuffer.Get(), sizeof(PositionVertex), m_positionLayout.Get(),
                     D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
        // Heights are optional here, unlike for the terrain: the lines are drawn even when no
        // raster has been delivered.
        if (m_heightView)
            bindTextures(m_heightView.Get(), nullptr);
        m_context->VSSetShader(m_conductorVS.Get(), nullptr, 0);
        m_context->GSSetShader(m_conductorGS.Get(), nullptr, 0);
        m_context->PSSetShader(m_conductorPS.Get(), nullptr, 0);
        BindConstants();
        m_context->Draw(static_cast<UINT>(m_conductorVertexCount), 0);
    }
    // Outside cross-section mode the flag alone decides. Inside it the plane also waits for
    // sectionPlaced, so it stays hidden while no section has been chosen.
    if ((layers.sectionPlaced || !layers.crossSectionMode) && layers.showSectionPlane) {
        BeginPass(targets, width, height);
        BindVertices(m_sectionBuffer.Get(), sizeof(PositionVertex), m_positionLayout.Get(),
                     D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        m_context->VSSetShader(m_sectionVS.Get(), nullptr, 0);
        m_context->PSSetShader(m_sectionPS.Get(), nullptr, 0);
        BindConstants();
        m_context->Draw(4, 0);
    }
}

} // namespace Arb::Components::impl
