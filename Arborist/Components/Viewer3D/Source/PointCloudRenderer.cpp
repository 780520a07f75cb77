/*
 * Uploads point clouds to the GPU as batches of one colour each and draws them as point lists
 * through a vertex, geometry and pixel shader. Map points are first converted to scene vertices,
 * then copied into a vertex buffer that the batch owns. Drawing rewrites one shared colour buffer
 * per batch and, given a queue, splits large batches into parts. The creation helpers at the top
 * throw on failure, whereas drawing does not check for errors that way.
 */
#include <Arb/Components/Viewer3D/PointCloudRenderer.h>

#include <Arb/Components/Viewer3D/ViewerMath.h>
#include <Arb/Components/Viewer3D/ViewerPrograms.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace Arb::Components::impl {

// Only failure codes throw; success codes other than S_OK pass. The code is printed in decimal, so
// E_OUTOFMEMORY (0x8007000E) reads 2147942414.
void CheckResult(HRESULT hr, const char* what) {
    if (FAILED(hr))
        throw std::runtime_error(std::string("Cannot create the ") + what + " of the 3-D viewer (" +
                                 std::to_string(static_cast<unsigned>(hr)) + ")");
}

// Returns a null buffer for size 0, as Direct3D refuses empty buffers; users have to test for it,
// as Draw does. With data given, it must hold at least size bytes; without data the contents are
// undefined until the first write.
ComPtr<ID3D11Buffer> MakeDynamicBuffer(ID3D11Device* device, ID3D11DeviceContext* context, UINT bind, UINT size,
                                       const void* data, const char* what) {
    ComPtr<ID3D11Buffer> buffer;
    if (size == 0)
        return buffer;
    D3D11_BUFFER_DESC desc{size, D3D11_USAGE_DYNAMIC, bind, D3D11_CPU_ACCESS_WRITE, 0, 0};
    CheckResult(device->CreateBuffer(&desc, nullptr, &buffer), what);
    if (data != nullptr) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        CheckResult(context->Map(buffer.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), what);
        std::memcpy(mapped.pData, data, size);
        context->Unmap(buffer.Get(), 0);
    }
    return buffer;
}

PointCloudRenderer::PointCloudRenderer(ID3D11Device* device, ID3D11DeviceContext* context)
    : m_device(device), m_context(context) {
    if (device == nullptr || context == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: ID3D11Device");
    namespace P = Programs;
    // The shaders are handed over as program text, with strlen giving the length without the
    // terminating zero.
    CheckResult(device->CreateVertexShader(P::PointCloudVS, std::strlen(P::PointCloudVS), nullptr, &m_vertexShader),
                "point-cloud vertex shader");
    CheckResult(device->CreateGeometryShader(P::PointCloudGS, std::strlen(P::PointCloudGS), nullptr, &m_geometryShader),
                "point-cloud geometry shader");
    CheckResult(device->CreatePixelShader(P::PointCloudPS, std::strlen(P::PointCloudPS), nullptr, &m_pixelShader),
                "point-cloud pixel shader");
    // Holds the four floats of one colour; constant buffer sizes must be multiples of 16 bytes.
    D3D11_BUFFER_DESC desc{16, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    CheckResult(device->CreateBuffer(&desc, nullptr, &m_colourBuffer), "point-cloud colour buffer");
}

// Reads the process-wide scene origin and half extents, so these must be set before the call.
// Points outside the area are dropped, which can make the batch smaller than the input or leave it
// empty.
PointCloudBatch PointCloudRenderer::CreateBatch(ID3D11Device* device, ID3D11DeviceContext* context,
                                                std::span<const MapPoint> points, const std::array<float, 4>& colour) {
    return CreateBatch(device, context,
                       ScenePoints(points, g_sceneOriginX, g_sceneOriginY, g_sceneHalfWidth, g_sceneHalfDepth), colour);
}

PointCloudBatch PointCloudRenderer::CreateBatch(ID3D11Device* device, ID3D11DeviceContext* context,
                                                const std::vector<PositionVertex>& vertices,
                                                const std::array<float, 4>& colour) {
    PointCloudBatch batch;
    batch.buffer = MakeDynamicBuffer(device, context, D3D11_BIND_VERTEX_BUFFER,
                                     static_cast<UINT>(vertices.size() * sizeof(PositionVertex)), vertices.data(),
                                     "point-cloud vertex buffer");
    batch.count = static_cast<std::uint32_t>(vertices.size());
    batch.colour = colour;
    return batch;
}

// Leaves its shaders and buffers bound, the geometry shader included, so whatever draws next has
// to set its own. Hull and domain stages are not touched and must be unbound beforehand, because a
// point list cannot feed them.
void PointCloudRenderer::Draw(ID3D11Buffer* frameConstants, ID3D11InputLayout* positionLayout, DrawQueue* queue) const {
    m_context->IASetIndexBuffer(nullptr, DXGI_FORMAT_R32_UINT, 0);
    m_context->VSSetShader(m_vertexShader.Get(), nullptr, 0);
    m_context->GSSetShader(m_geometryShader.Get(), nullptr, 0);
    m_context->PSSetShader(m_pixelShader.Get(), nullptr, 0);
    for (const PointCloudBatch& batch : m_batches) {
        if (!batch.buffer || batch.count == 0)
            continue;
        ID3D11Buffer* vertices = batch.buffer.Get();
        const UINT stride = sizeof(PositionVertex), offset = 0;
        m_context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
        m_context->IASetInputLayout(positionLayout);
        m_context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Discarding gives the buffer fresh memory, so draws already queued for earlier batches
        // keep their colour. If the map fails, the batch is still drawn, with the colour written
        // last.
        if (SUCCEEDED(m_context->Map(m_colourBuffer.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
            std::memcpy(mapped.pData, batch.colour.data(), 16);
            m_context->Unmap(m_colourBuffer.Get(), 0);
        }
        // Slot 0 holds the frame constants and slot 1 the colour, the same in all three stages.
        ID3D11Buffer* buffers[] = {frameConstants, m_colourBuffer.Get()};
        m_context->VSSetConstantBuffers(0, 2, buffers);
        m_context->GSSetConstantBuffers(0, 2, buffers);
        m_context->PSSetConstantBuffers(0, 2, buffers);
        // Points are independent of each other, so a batch can be cut anywhere. The callback
        // receives first and count, while the context's Draw takes the count first.
        if (queue == nullptr)
            m_context->Draw(batch.count, 0);
        else
            queue->InParts(0, batch.count, PointsPerPart,
                           [this](UINT first, UINT count) { m_context->Draw(count, first); });
    }
}

} // namespace Arb::Components::impl
