#pragma once

// The LiDAR point batches of the 3-D viewer: one vertex buffer and one colour per batch,
// drawn as discs by the point-cloud program.

#include <Arb/Components/Viewer3D/ComPtr.h>
#include <Arb/Components/Viewer3D/DrawQueue.h>
#include <Arb/Components/Viewer3D/SceneData.h>

#include <Outside/Direct3D/D3D11.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace Arb::Components::impl {

struct PointCloudBatch {
    ComPtr<ID3D11Buffer> buffer; // none for an empty batch
    std::uint32_t count = 0;
    std::array<float, 4> colour{};
};

class PointCloudRenderer {
public:
    // Creates the point-cloud program's stages and the colour buffer; throws
    // std::runtime_error naming what the device refused.
    PointCloudRenderer(ID3D11Device* device, ID3D11DeviceContext* context);

    // The map points (x, y, height) inside the scene's half extents around its origin, as scene
    // vertices in one dynamic buffer; points on the border are kept.
    static PointCloudBatch CreateBatch(ID3D11Device* device, ID3D11DeviceContext* context,
                                       std::span<const MapPoint> points, const std::array<float, 4>& colour);

    // Vertices already in scene coordinates, as one batch.
    static PointCloudBatch CreateBatch(ID3D11Device* device, ID3D11DeviceContext* context,
                                       const std::vector<PositionVertex>& vertices, const std::array<float, 4>& colour);

    void AddBatch(PointCloudBatch batch) { m_batches.push_back(std::move(batch)); }
    const std::vector<PointCloudBatch>& Batches() const { return m_batches; }

    // Binds the program and draws every batch with its colour; the targets, states and the
    // frame's constant buffer come from the caller. Through a queue, batches go in its parts.
    void Draw(ID3D11Buffer* frameConstants, ID3D11InputLayout* positionLayout, DrawQueue* queue = nullptr) const;
    // Points per part of a bounded queue.
    static constexpr UINT PointsPerPart = 16384;

private:
    ID3D11Device* m_device;
    ID3D11DeviceContext* m_context;
    ComPtr<ID3D11VertexShader> m_vertexShader;
    ComPtr<ID3D11GeometryShader> m_geometryShader;
    ComPtr<ID3D11PixelShader> m_pixelShader;
    ComPtr<ID3D11Buffer> m_colourBuffer;
    std::vector<PointCloudBatch> m_batches;
};

} // namespace Arb::Components::impl
