/*
 * Declares the layer objects that hold line and polygon geometry twice: as plain vectors filled on
 * the CPU side and as vertex and index buffers for drawing. The geometry falls into three groups,
 * the line bands, the arrows and the end points, and each has its own vectors, buffers, counts and
 * capacities. The polygon class adds no data; it overrides how points and line indices are set and
 * how drawing goes, and inherits the rest from the line class.
 */
#pragma once

#include <ZR/Renderers/Shape/LayerObject.h>

namespace ZR::Renderers::Shape {

// A line layer: bands of quads, an arrow at every vertex, vertex sprites and end-point sprites.
class LayerObjectLine : public LayerObject {
public:
    LayerObjectLine(ZR::Spatial::Shape::impl::ShapeLayerImpl* layer,
                    const Core::Ptr<GraphicsEngine::IGraphicsDevice>& graphicsDevice,
                    const Core::Ptr<GraphicsEngine::impl::Camera>& camera);
    ~LayerObjectLine() override;

    void SetPoints(const Parts& parts, const PartStyles& partStyles) override;
    void SetPointsToVertexBuffers(std::uint32_t start, std::uint32_t reserved, std::uint32_t count) override;
    void SetIndicesToIndexBuffer(std::uint32_t start, std::uint32_t reserved, std::uint32_t count) override;
    void Draw() override;
    void CommitBuffers(std::uint32_t mode) override;
    void UploadBuffers() override;
    void Rebuild() override;
    // First declared virtual here, together with SetLineIndices, so a call made through the line
    // class reaches a subclass's override.
    virtual void SetEndPoints(const Parts& parts, const PartStyles& partStyles);
    virtual void SetLineIndices(const Parts& parts, const PartStyles& partStyles);

    // The vector getters return references to the live members, so a later change to the geometry
    // shows through them and may invalidate iterators and element pointers.
    const std::vector<Vertex>& GetLineVertices() const noexcept { return m_lineVertices; }
    const std::vector<std::uint32_t>& GetLineIndices() const noexcept { return m_lineIndices; }
    const std::vector<Vertex>& GetArrowVertices() const noexcept { return m_arrowVertices; }
    const std::vector<std::uint32_t>& GetArrowIndices() const noexcept { return m_arrowIndices; }
    const std::vector<Vertex>& GetEndPointVertices() const noexcept { return m_endVertices; }
    std::uint32_t GetLineVertexCount() const noexcept { return m_lineVertexCount; }
    std::uint32_t GetLineIndexCount() const noexcept { return m_lineIndexCount; }
    std::uint32_t GetArrowVertexCount() const noexcept { return m_arrowVertexCount; }
    std::uint32_t GetArrowIndexCount() const noexcept { return m_arrowIndexCount; }
    std::uint32_t GetEndPointVertexCount() const noexcept { return m_endCount; }

protected:
    void DrawLines();

    std::int32_t m_showVertices = 1;
    // These buffer pointers are raw and start null, so nothing releases a buffer when its pointer
    // is overwritten.
    VertexBuffer* m_lineBuffer = nullptr;
    IndexBuffer* m_lineIndexBuffer = nullptr;
    VertexBuffer* m_arrowBuffer = nullptr;
    IndexBuffer* m_arrowIndexBuffer = nullptr;
    // The end points have a vertex buffer but no index buffer, unlike the bands and arrows.
    VertexBuffer* m_endBuffer = nullptr;
    std::vector<Vertex> m_lineVertices;
    std::vector<std::uint32_t> m_lineIndices;
    std::vector<Vertex> m_arrowVertices;
    std::vector<std::uint32_t> m_arrowIndices;
    std::vector<Vertex> m_endVertices;
    std::uint32_t m_lineIndexCount = 0;
    std::uint32_t m_lineVertexCount = 0;
    std::uint32_t m_lineVertexCapacity = 0;
    std::uint32_t m_lineIndexCapacity = 0;
    std::uint32_t m_arrowVertexCount = 0;
    std::uint32_t m_arrowIndexCount = 0;
    std::uint32_t m_arrowVertexCapacity = 0;
    std::uint32_t m_arrowIndexCapacity = 0;
    std::uint32_t m_endCount = 0;
    std::uint32_t m_endCapacity = 0;
    // The parts SetPoints took: SetLineIndices indexes no further.
    std::size_t m_bandParts = 0;
};

// A polygon layer: the fill, then everything a line object draws for its rings.
class LayerObjectPolygon : public virtual LayerObjectLine {
public:
    // LayerObjectLine is a virtual base, so the most derived class constructs it: a class derived
    // from this one must name the LayerObjectLine constructor in its own initialiser list.
    LayerObjectPolygon(ZR::Spatial::Shape::impl::ShapeLayerImpl* layer,
                       const Core::Ptr<GraphicsEngine::IGraphicsDevice>& graphicsDevice,
                       const Core::Ptr<GraphicsEngine::impl::Camera>& camera);
    ~LayerObjectPolygon() override;

    void SetPoints(const Parts& parts, const PartStyles& partStyles) override;
    void SetLineIndices(const Parts& parts, const PartStyles& partStyles) override;
    void Draw() override;
};

} // namespace ZR::Renderers::Shape
