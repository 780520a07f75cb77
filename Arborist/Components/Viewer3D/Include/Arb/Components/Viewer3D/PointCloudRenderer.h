#pragma once

// The LiDAR point batches of the 3-D viewer: one vertex buffer and one colour per batch,
// drawn as discs by the point-cloud program.

#include <Arb/Components/Viewer3D/ComPtr.h>
#include <Arb/Components/Viewer3D/SceneData.h>

#include <Outside/Direct3D/D3D11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Arb::Components::impl {

// Heavy draws in parts. Bounded (on a software rasteriser), every part is marked by an event and
// at most PartsAhead parts wait for the rasteriser: Mesa's llvmpipe bins each flushed part into a
// scene of its own, makes a new scene whenever its threads are still busy with the others, and
// keeps every scene it made (with its bins) for the device's life, which is the program's.
class DrawQueue {
public:
    static constexpr UINT PartsAhead = 2;

    DrawQueue(ID3D11Device* device, ID3D11DeviceContext* context) : m_device(device), m_context(context) {}
    void SetBounded(bool bounded) { m_bounded = bounded; }
    // draw(first, count) once for the whole range, or bounded once per part of at most `part`.
    template <class Draw>
    void InParts(UINT first, UINT count, UINT part, Draw draw) {
        if (!m_bounded || part == 0) {
            draw(first, count);
            return;
        }
        for (UINT done = 0; done < count; done += part) {
            draw(first + done, count - done < part ? count - done : part);
            Mark();
        }
    }

private:
    // The event after the part just drawn; waits for the one PartsAhead parts before it.
    void Mark();

    ID3D11Device* m_device;
    ID3D11DeviceContext* m_context;
    bool m_bounded = false;
    std::vector<ComPtr<ID3D11Query>> m_marks;
    std::size_t m_next = 0;
};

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
