#pragma once

#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Platform/AppResult.h>
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/GraphicsEngine/Camera.h>
#include <ZR/Renderers/GraphicsEngine/DynamicBuffers.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>
#include <ZR/Renderers/Shape/LayerGeometry.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapePart.h>
#include <ZR/Structures/Style.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace ZR::Renderers::Shape {

using Vertex = GraphicsEngine::ColouredVertex;
using VertexBuffer = GraphicsEngine::DynamicVertexBuffer<Vertex>;
using IndexBuffer = GraphicsEngine::DynamicIndexBuffer;

// At most this many vertices per array of one object.
inline constexpr std::uint32_t MaxLayerVertices = 512000;

// A style colour (0 to 1 per component) as a Direct3D colour: alpha, red, green, blue from the top byte.
std::uint32_t ToVertexColour(const ZR::Structures::_COLOR& colour) noexcept;
// True when a symbol is both set and shown.
inline bool IsDrawn(const ZR::Structures::_SYMBOL& symbol) noexcept { return symbol.Enable && symbol.Show; }

// The GPU mirror of one shape layer: vertex and index arrays rebuilt from the layer on the
// loader thread, uploaded into dynamic buffers and drawn on the drawing thread.
class LayerObject {
public:
    using Point = Geometry::Point3<double>;
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;
    using Parts = std::vector<ZR::Spatial::Shape::ShapePart>;
    using PartStyles = std::vector<ZR::Structures::_STYLE*>;

    LayerObject(ZR::Spatial::Shape::impl::ShapeLayerImpl* layer,
                const Core::Ptr<GraphicsEngine::IGraphicsDevice>& graphicsDevice,
                const Core::Ptr<GraphicsEngine::impl::Camera>& camera);
    LayerObject(const LayerObject&) = delete;
    LayerObject& operator=(const LayerObject&) = delete;

    virtual void SetPoints(const Parts& parts, const PartStyles& partStyles);
    virtual void SetPointsToVertexBuffers(std::uint32_t start, std::uint32_t reserved, std::uint32_t count);
    virtual void SetIndicesToIndexBuffer(std::uint32_t start, std::uint32_t reserved, std::uint32_t count);
    virtual std::uint32_t ReserveVertexArray(std::uint32_t needed, std::vector<Vertex>& array, std::uint32_t capacity);
    virtual std::uint32_t ReserveIndexArray(std::uint32_t needed, std::vector<std::uint32_t>& array,
                                            std::uint32_t capacity);
    virtual Point GetBuildPosition();
    virtual void SetBuildPosition(const Point& position);
    virtual Point GetViewPosition();
    virtual void UpdateViewPosition();
    virtual void DrawPoints(VertexBuffer* vertexBuffer, float tx, float ty, float tz, float size, float shrink);
    virtual ~LayerObject();
    virtual void NoOperation() {}
    virtual void Draw() = 0;
    virtual void CommitBuffers(std::uint32_t mode) = 0;
    virtual void UploadBuffers() = 0;
    virtual void Rebuild() = 0;
    virtual void SetPointColor(std::uint32_t index, std::uint32_t colour);
    virtual ZR::Spatial::Shape::impl::ShapeLayerImpl* GetShapeLayer();
    virtual ZR::Spatial::Shape::impl::ShapeLayerImpl::SpatialIndex* GetSpatialIndex();
    virtual Platform::Logger::AppResult GetBoundingBox(Box2& box);
    virtual std::uint64_t GetPointCount();
    virtual Platform::Logger::AppResult IsPending();
    virtual void ClearPending();
    virtual void SetDrawExcluded(std::int32_t value) { m_drawExcluded = value; }
    virtual std::int32_t IsDrawExcluded() { return m_drawExcluded; }
    virtual void SetPointTexture(Core::IObject* texture);
    virtual std::uint32_t GetReservedCounter() { return m_reservedCounter; }
    virtual void SetDpi(std::int32_t dpi);

    // Set by the renderer right after construction; not owned.
    void SetGeoreferencer(Georeference::WorldGeoreferencer* georeferencer) noexcept { m_georeferencer = georeferencer; }
    Georeference::WorldGeoreferencer* GetGeoreferencer() const noexcept { return m_georeferencer; }

    // Counts and flags, for the renderer and tests.
    std::uint32_t GetMainVertexCount() const noexcept { return m_mainCount; }
    std::uint32_t GetMarkedVertexCount() const noexcept { return m_markedCount; }
    std::uint32_t GetIndexCount() const noexcept { return m_indexCount; }
    std::int32_t GetPendingFlag() const noexcept { return m_pending.load(); }
    std::int32_t GetUploadedFlag() const noexcept { return m_uploaded.load(); }
    const std::vector<Vertex>& GetMainVertices() const noexcept { return m_mainArray; }
    const std::vector<Vertex>& GetMarkedVertices() const noexcept { return m_markedArray; }
    const std::vector<std::uint32_t>& GetIndices() const noexcept { return m_indexArray; }
    std::uint32_t GetSelectedLineColour() const noexcept { return m_selectedLineColour; }
    std::uint32_t GetSelectedColour() const noexcept { return m_selectedColour; }
    std::uint32_t GetHoverColour() const noexcept { return m_hoverColour; }
    // The number of uploads made so far.
    std::uint32_t GetUploadCount() const noexcept { return m_uploads; }

protected:
    // The shared upload step of the commit: under the mutex, uploads when the geometry is
    // pending and not yet uploaded.
    void CommitWith(std::uint32_t mode, bool indices);
    void UploadWith(bool indices);
    // The world, view and projection transforms with the world translated by t.
    void SetTransforms(float tx, float ty, float tz);
    // Sprite point scale: A for a size and shrink.
    float PointScale(float size, float shrink, bool scaleByDpi) const;
    void SetSpriteStates(float pointScale);
    void BindPointTexture();
    // The zoom value of the current camera: log2(max(1, |z| / (|z scale| x 256))).
    double ZoomLevel() const;
    // Builds the geometry with BuildLayerGeometry for a snapshot of the view (view); false when
    // nothing was built.
    bool BuildInputs(Parts& parts, PartStyles& partStyles, std::vector<ZR::Structures::_STYLE>& records,
                     Point& reference, LayerSnapshot& snapshot, Core::Ptr<Georeference::WorldGeoreferencer>& view);
    // The loader's rebuild: the inputs, then write (the arrays) under the mutex. A rebuild asked
    // for while the inputs were read (ClearPending) leaves the object waiting for the next pass.
    void RebuildWith(const std::function<void(const Parts&, const PartStyles&)>& write);
    // The camera the arrays are written for: the rebuild's snapshot, else the view's own.
    const GraphicsEngine::impl::Camera* BuildCamera() const;

    std::atomic<std::uint32_t> m_buildLock{0};
    Point m_buildPosition{0.0, 0.0, 0.0};
    std::atomic<std::uint32_t> m_viewLock{0};
    Point m_viewPosition{0.0, 0.0, 0.0};
    IDirect3DDevice9* m_device = nullptr;
    Core::Ptr<GraphicsEngine::IGraphicsDevice> m_graphicsDevice;
    VertexBuffer* m_mainBuffer = nullptr;
    VertexBuffer* m_markedBuffer = nullptr;
    IndexBuffer* m_indexBuffer = nullptr;
    std::vector<Vertex> m_mainArray;
    std::vector<Vertex> m_markedArray;
    Core::Ptr<GraphicsEngine::impl::Camera> m_camera;
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> m_layer;
    // The layer's style and shape count as the last build read them under the layer's lock
    // (as the object was made before the first); the array writers read these, not the layer.
    LayerSnapshot m_layerSnapshot;
    Core::IObject* m_pointTexture = nullptr;
    // Set under the mutex while a rebuild writes the arrays.
    Core::Ptr<Georeference::WorldGeoreferencer> m_buildView;
    // The rebuilds asked for so far.
    std::atomic<std::uint32_t> m_requests{0};
    std::recursive_mutex m_mutex;
    std::vector<std::uint32_t> m_indexArray;
    std::uint32_t m_indexCount = 0;
    std::uint32_t m_mainCount = 0;
    std::uint32_t m_markedCount = 0;
    std::uint32_t m_markedCapacity = 0;
    std::uint32_t m_mainCapacity = 0;
    std::uint32_t m_indexCapacity = 0;
    std::uint32_t m_reservedCounter = 0;
    float m_growthFactor = 0.1f;
    // Written by the loader and the drawing thread.
    std::atomic<std::int32_t> m_pending{0};
    std::atomic<std::int32_t> m_uploaded{0};
    std::int32_t m_drawExcluded = 0;
    std::int32_t m_dpi = 96;
    Georeference::WorldGeoreferencer* m_georeferencer = nullptr;
    std::uint32_t m_selectedLineColour = 0;
    std::uint32_t m_selectedColour = 0;
    std::uint32_t m_hoverColour = 0xA0A0A0;
    std::uint32_t m_uploads = 0;
};

// A point layer: one sprite per point.
class LayerObjectPoint : public virtual LayerObject {
public:
    LayerObjectPoint(ZR::Spatial::Shape::impl::ShapeLayerImpl* layer,
                     const Core::Ptr<GraphicsEngine::IGraphicsDevice>& graphicsDevice,
                     const Core::Ptr<GraphicsEngine::impl::Camera>& camera);
    ~LayerObjectPoint() override;
    void Draw() override;
    void CommitBuffers(std::uint32_t mode) override;
    void UploadBuffers() override;
    void Rebuild() override;
};

} // namespace ZR::Renderers::Shape
