#pragma once

#include <Core/IObject.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/AppResult.h>
#include <UI/BackgroundWorker.h>
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/GraphicsEngine/Camera.h>
#include <ZR/Renderers/GraphicsEngine/DynamicBuffers.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>
#include <ZR/Renderers/GraphicsEngine/Texture.h>
#include <ZR/Renderers/Shape/LayerObject.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZR::Renderers::Shape {

// Keeps one layer object per shape layer: regular objects drawn in list order, at most one
// foreground object above them and support objects above everything.
class LayerRenderer : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using ShapeLayer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
    using AppResult = Platform::Logger::AppResult;

    LayerRenderer(const Core::Ptr<GraphicsEngine::IGraphicsDevice>& device,
                  const Core::Ptr<GraphicsEngine::impl::Camera>& camera,
                  Georeference::WorldGeoreferencer* georeferencer);
    LayerRenderer(const LayerRenderer&) = delete;
    LayerRenderer& operator=(const LayerRenderer&) = delete;

    // The renderer's lock is recursive: list changes take it inside a loader pass's hold. It is
    // never taken under a shape layer's lock: the pass holds it while it tries the layers'.
    void Lock() override { m_listLock.lock(); }
    bool TryLock() noexcept override { return m_listLock.try_lock(); }
    void Unlock() noexcept override { m_listLock.unlock(); }

    virtual std::size_t GetLayerCount();
    virtual void Draw() = 0;
    virtual void DrawObjectBounds();
    virtual bool CommitLayerObjectsWithMode(std::uint32_t mode) = 0;
    virtual int CommitLayerObjectsFinal() = 0;
    virtual void InvalidateLayerObjects();
    virtual LayerObject* FindLayerObject(ShapeLayer* layer);
    virtual LayerObject* CreateLayerObject(ShapeLayer* layer);
    virtual void ChangeToSupportLayer(ShapeLayer* layer);
    virtual AppResult RemoveLayerObject(ShapeLayer* layer);
    virtual AppResult MoveLayerUp(ShapeLayer* layer);
    virtual AppResult MoveLayerDown(ShapeLayer* layer);
    virtual void RemoveAllLayerObjects();
    virtual bool ContainsLayerObject(LayerObject* object);
    virtual AppResult SetForegroundLayer(ShapeLayer* layer);
    virtual void SetPointTexture(const Core::Ptr<GraphicsEngine::Texture>& texture);
    virtual void SetDpi(int dpi);

    // The bounds overlay switch (off at creation).
    void SetDrawObjectBounds(bool on) noexcept { m_drawBounds = on; }
    // The loader pass over this renderer's objects, under the renderer's lock.
    void RebuildPendingObjects();

    const std::vector<LayerObject*>& GetRegularObjects() const noexcept { return m_regular; }
    const std::vector<LayerObject*>& GetSupportObjects() const noexcept { return m_support; }
    LayerObject* GetForegroundObject() const noexcept { return m_foreground; }
    int GetDpi() const noexcept { return m_dpi; }

protected:
    ~LayerRenderer() override;
    // The first object of the layer, regular before support; no lock.
    LayerObject* Find(ShapeLayer* layer) const;
    void DeleteAll();

    std::vector<LayerObject*> m_regular;
    std::vector<LayerObject*> m_support;
    Core::Ptr<GraphicsEngine::IGraphicsDevice> m_device;
    Core::Ptr<GraphicsEngine::impl::Camera> m_camera;
    IDirect3DDevice9* m_native = nullptr;
    LayerObject* m_foreground = nullptr;
    Georeference::WorldGeoreferencer* m_georeferencer = nullptr;
    Core::Ptr<GraphicsEngine::Texture> m_pointTexture;
    bool m_drawBounds = false;
    std::unique_ptr<GraphicsEngine::DynamicVertexBuffer<GraphicsEngine::ColouredVertex>> m_boundsVertices;
    std::unique_ptr<GraphicsEngine::DynamicIndexBuffer> m_boundsIndices;
    int m_dpi = 96;

private:
    std::recursive_mutex m_listLock;
};

// The renderer that is instantiated: adds the information box.
class MonoLayerRenderer final : public LayerRenderer {
public:
    MonoLayerRenderer(const Core::Ptr<GraphicsEngine::IGraphicsDevice>& device,
                      const Core::Ptr<GraphicsEngine::impl::Camera>& camera,
                      Georeference::WorldGeoreferencer* georeferencer);

    void Draw() override;
    bool CommitLayerObjectsWithMode(std::uint32_t mode) override;
    int CommitLayerObjectsFinal() override;
    // Mode 255 for true, 0 for false.
    void CommitLayerObjects(bool final) { CommitLayerObjectsWithMode(final ? 255 : 0); }

    void SetInformationText(std::string text) { m_informationText = std::move(text); }
    const std::string& GetInformationText() const noexcept { return m_informationText; }
    // Left, top, right, bottom of the box last drawn; all 0 when none was.
    const std::array<int, 4>& GetInformationRectangle() const noexcept { return m_informationRectangle; }

private:
    ~MonoLayerRenderer() override;
    void DrawInformationBox();

    std::unique_ptr<GraphicsEngine::DynamicVertexBuffer<GraphicsEngine::ScreenVertex>> m_informationBox;
    std::string m_informationText;
    std::uint32_t m_informationColour = 0x7FF0F0F0u;
    std::array<int, 4> m_informationRectangle{0, 0, 0, 0};
};

namespace impl {

// The thread "LayerLoader": every 25 ms rebuilds the geometry of the objects of its
// renderers that have none waiting.
class LayerLoader final : public Tasks::BackgroundWorker {
public:
    LayerLoader();
    // Appends a renderer; renderers stay as long as the loader.
    void AddLayer(const Core::Ptr<LayerRenderer>& renderer);

private:
    ~LayerLoader() override;
    void Pass();

    std::mutex m_lock;
    std::vector<Core::Ptr<LayerRenderer>> m_renderers;
};

} // namespace impl

} // namespace ZR::Renderers::Shape
