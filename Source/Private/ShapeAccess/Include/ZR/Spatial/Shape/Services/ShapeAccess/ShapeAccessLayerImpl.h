#pragma once

#include <Platform/Threading/Threading.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessImplBase.h>

#include <memory>
#include <optional>

namespace ZR::Spatial::Shape::Services {

// The source over a shape layer already in memory: every shape of the layer reaches the
// display layer; the box of FilterGeometry is only remembered. Merges are prepared on
// the shared worker "ShapeLayer Parser Worker" and applied on the thread that made the
// source.
class ShapeAccessLayerImpl final : public ShapeAccessImplBase {
public:
    explicit ShapeAccessLayerImpl(ShapeLayer layer);

    void FilterGeometry(Box2 box) override;
    void SetLayerUpdatedCallback(std::function<void(ShapeLayer)> callback) override;
    void SetLayerErrorCallback(std::function<void(std::string)> callback) override;
    void CancelLoad() override;

protected:
    void UpdateLayer(Box2 box) override;

private:
    ~ShapeAccessLayerImpl() override;

    // The end of a merge on the source's thread, completed or failed: releases the task
    // and starts the pending request.
    void FinishMerge();

    Platform::Threading::ThreadWorker m_worker;
    Core::Ptr<Platform::Interfaces::IAsyncTask> m_runningTask;
    Core::Ptr<Platform::Threading::impl::AsyncTaskStatusCallbackImpl> m_statusCallback;
    std::optional<AttributeFilter> m_pendingFilter;
    std::shared_ptr<MergeBatch> m_runningBatch;
    std::function<void(std::string)> m_layerErrorCallback;
    Core::Ptr<IShapeAccess> m_keepAlive;
    // The running task was cancelled: its result is dropped when it reports.
    bool m_cancelled = false;
};

// A source over the layer, with one reference owned by the caller.
ShapeAccess CreateShapeAccessFromLayer(ShapeLayer layer);

} // namespace ZR::Spatial::Shape::Services
