#pragma once

// The device side of the 3-D viewer: the pipeline objects (input layouts, the stages of the
// seven programs, the constant buffer, the shared mesh and the section plane), the textures
// and vertex buffers of the scene data, the pipeline states and the frame's render passes.

#include <Arb/Components/Viewer3D/ComPtr.h>
#include <Arb/Components/Viewer3D/DrawQueue.h>
#include <Arb/Components/Viewer3D/FrameConstants.h>
#include <Arb/Components/Viewer3D/PointCloudRenderer.h>
#include <Arb/Components/Viewer3D/SceneData.h>
#include <Arb/Components/Viewer3D/SceneMesh.h>
#include <Arb/Components/Viewer3D/ViewerCamera.h>

#include <Outside/Direct3D/D3D11.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Arb::Components::impl {

// What the frame shows: the layer flags and the animation values of the toggled layers.
struct FrameLayers {
    bool terrainVisible = true;
    bool showHighVegetation = true;
    bool showMediumVegetation = true;
    bool showHighPrediction = false;
    bool showMediumPrediction = false;
    bool pointCloudsVisible = false;
    bool filterVisible = false;
    bool conductorsVisible = false;
    bool showSectionPlane = true;
    bool sectionPlaced = false;
    bool crossSectionMode = false;
    // The section view itself (the mode with a far plane below 250): the overlay is drawn.
    bool sectionView = false;
    float terrainAnimation = 1;
    float filterAnimation = 1;
    float pointCloudAnimation = 1;
    float conductorAnimation = 1;
    double filterTransparency = 70; // percent
    float crossSectionPos1[2] = {0, 0};
    float crossSectionPos2[2] = {0, 0};
    float time = 0;
};

// Where a frame is drawn: its targets cleared once and bound again by every pass.
class FrameTargets {
public:
    virtual ~FrameTargets() = default;
    // Colour (0.95, 0.95, 0.95, 1), depth 1.
    virtual void Clear() = 0;
    virtual void Bind() = 0;
    // The 2-D overlay of the section view, drawn between the filter and the section plane.
    virtual void DrawOverlay() {}
};

// Native views of the device's own targets.
class NativeFrameTargets final : public FrameTargets {
public:
    NativeFrameTargets(ID3D11DeviceContext* context, ID3D11RenderTargetView* target, ID3D11DepthStencilView* depth)
        : m_context(context), m_target(target), m_depth(depth) {}
    void Clear() override;
    void Bind() override;

private:
    ID3D11DeviceContext* m_context;
    ID3D11RenderTargetView* m_target;
    ID3D11DepthStencilView* m_depth;
};

class SceneRenderer {
public:
    // Builds the pipeline objects for an area of the given half extents; throws
    // std::runtime_error naming the stage or object the device refused.
    SceneRenderer(ID3D11Device* device, ID3D11DeviceContext* context, float halfWidth, float halfDepth);

    // The blend, depth-stencil and rasterizer states (again after every rebuild of the targets).
    void CreateStates();
    // On a software rasteriser: the terrain, the surface, the sprites and the points are drawn in
    // parts (grid strips, runs of points) with few of them queued ahead of the rasteriser
    // (DrawQueue); the frame is the same.
    void SetSoftwareRasterizer(bool software) { m_queue.SetBounded(software); }
    // Vegetation points per part of a bounded draw.
    static constexpr UINT VegetationPerPart = 5000;

    // Textures of the terrain heights, terrain normals and allowed heights; an empty image
    // leaves the layer without its texture.
    void SetHeightTexture(const FloatImage& image);
    void SetNormalTexture(const FloatImage& image);
    void SetAllowedHeightsTexture(const FloatImage& image);
    void SetVegetation(const VegetationPoints& points);
    void SetPrediction(const VegetationPoints& points);
    void SetConductors(std::span<const PositionVertex> segments);

    FrameConstants MakeConstants(const ViewerCamera& camera, const FrameLayers& layers, int width, int height) const;
    void WriteConstants(const FrameConstants& constants);
    // Clears the targets and runs the passes in their order; the point batches are drawn
    // when given and shown.
    void Render(FrameTargets& targets, int width, int height, const FrameLayers& layers,
                const PointCloudRenderer* pointClouds = nullptr);
    // On native views; nothing without both.
    void Render(ID3D11RenderTargetView* target, ID3D11DepthStencilView* depth, int width, int height,
                const FrameLayers& layers, const PointCloudRenderer* pointClouds = nullptr);

    int GridIndexCount() const { return m_gridIndexCount; }
    ID3D11InputLayout* PositionLayout() const { return m_positionLayout.Get(); }
    bool HeightTextureReady() const { return static_cast<bool>(m_heightView); }
    bool AllowedHeightsTextureReady() const { return static_cast<bool>(m_allowedView); }

private:
    void MakeTexture(const FloatImage& image, ComPtr<ID3D11ShaderResourceView>& view, int& width, int& height);
    ComPtr<ID3D11Buffer> MakeBuffer(UINT bind, UINT size, const void* data);
    void BeginPass(FrameTargets& targets, int width, int height);
    void BindVertices(ID3D11Buffer* buffer, UINT stride, ID3D11InputLayout* layout, D3D11_PRIMITIVE_TOPOLOGY topology);
    void BindConstants(ID3D11Buffer* second = nullptr);
    // The grid's patches from vertex GridFirstVertex, strip by strip when bounded.
    void DrawGrid();

    ID3D11Device* m_device;
    ID3D11DeviceContext* m_context;
    float m_halfWidth;
    float m_halfDepth;

    ComPtr<ID3D11InputLayout> m_meshLayout, m_vegetationLayout, m_positionLayout;
    ComPtr<ID3D11VertexShader> m_terrainVS, m_filterVS, m_vegetationVS, m_conductorVS, m_skyVS, m_sectionVS;
    ComPtr<ID3D11HullShader> m_terrainHS, m_filterHS;
    ComPtr<ID3D11DomainShader> m_terrainDS, m_filterDS;
    ComPtr<ID3D11GeometryShader> m_vegetationGS, m_conductorGS;
    ComPtr<ID3D11PixelShader> m_terrainPS, m_filterPS, m_vegetationPS, m_conductorPS, m_skyPS, m_sectionPS;
    ComPtr<ID3D11Buffer> m_constantBuffer;
    ComPtr<ID3D11Buffer> m_meshVertexBuffer, m_gridIndexBuffer, m_sectionBuffer;
    ComPtr<ID3D11Buffer> m_vegetationVertexBuffer, m_predictionVertexBuffer, m_conductorVertexBuffer;
    int m_gridIndexCount = 0;
    int m_highVegetationCount = 0, m_mediumVegetationCount = 0;
    int m_highPredictionCount = 0, m_mediumPredictionCount = 0;
    int m_conductorVertexCount = 0;
    bool m_predictionsReady = false;
    ComPtr<ID3D11SamplerState> m_sampler;
    ComPtr<ID3D11ShaderResourceView> m_heightView, m_normalView, m_allowedView;
    int m_heightWidth = 0, m_heightHeight = 0, m_normalWidth = 0, m_normalHeight = 0;
    int m_allowedWidth = 0, m_allowedHeight = 0;
    ComPtr<ID3D11BlendState> m_blendState;
    ComPtr<ID3D11DepthStencilState> m_depthStencilState;
    ComPtr<ID3D11RasterizerState> m_solidRasterizerState, m_wireframeRasterizerState;
    DrawQueue m_queue;
};

} // namespace Arb::Components::impl
