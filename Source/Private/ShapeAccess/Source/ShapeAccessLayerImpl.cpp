/*
 * Refreshes a shape layer in the background and hands the result back through callbacks.
 * UpdateLayer posts one task that prepares a MergeBatch on the worker; the completed handler
 * applies that batch and reports the display layer, while the failed handler reports the error.
 * Both handlers end in FinishMerge, which starts the next load if one was requested meanwhile.
 * m_runningTask marks a load in progress, so no second task starts beside it.
 */
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessLayerImpl.h>

#include <Core/ErrorCode.h>

#include <stdexcept>

namespace ZR::Spatial::Shape::Services {

ShapeAccessLayerImpl::ShapeAccessLayerImpl(ShapeLayer layer)
    : m_statusCallback(Platform::Threading::AsyncTaskStatusCallback::Create()) {
    // The handlers go in with empty user callbacks because the completed handler is what applies a
    // batch, whether or not anybody has registered.
    SetLayerUpdatedCallback({});
    SetLayerErrorCallback({});
    m_sourceLayer = std::move(layer);
    impl::ShapeLayerImpl* source = SourceImpl();
    m_displayLayer = ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(source->CloneLayout()));
    m_currentBox = source->GetExtent();
    const char* identifier = source->GetIdentifierName();
    m_identifierAttribute = identifier != nullptr ? identifier : "";
    if (m_identifierAttribute.empty())
        throw std::runtime_error("Napaka pri branju primarnega parametra.");
    m_worker = Platform::Threading::GetThreadWorker("ShapeLayer Parser Worker");
    UpdateLayerShapes();
}

ShapeAccessLayerImpl::~ShapeAccessLayerImpl() {
    m_pendingFilter.reset();
    // The callback object may outlive the source inside a finished task.
    m_statusCallback->m_completed = {};
    m_statusCallback->m_failed = {};
    m_statusCallback = {};
    m_runningTask = {};
    m_worker = {};
}

void ShapeAccessLayerImpl::FilterGeometry(Box2 box) {
    m_currentBox = box;
    UpdateLayer(box);
}

void ShapeAccessLayerImpl::SetLayerUpdatedCallback(std::function<void(ShapeLayer)> callback) {
    m_layerUpdatedCallback = std::move(callback);
    // The handlers reach the source through the callback object it owns; the running
    // task holds a reference to the source itself.
    m_statusCallback->m_completed = [this](Platform::Threading::AsyncTask, ::Data::Variant) {
        // Taken out first, since FinishMerge may start a new load that stores its own batch in
        // m_runningBatch.
        std::shared_ptr<MergeBatch> batch = std::move(m_runningBatch);
        if (m_cancelled) {
            FinishMerge();
            return;
        }
        try {
            if (batch)
                ApplyMerge(std::move(*batch), m_worker);
        } catch (const std::exception& failure) {
            if (m_layerErrorCallback)
                m_layerErrorCallback(failure.what());
            FinishMerge();
            return;
        }
        // Called while m_runningTask is still set, so a FilterGeometry call from inside the
        // callback is deferred to FinishMerge below.
        if (m_layerUpdatedCallback)
            m_layerUpdatedCallback(GetDisplayLayer());
        FinishMerge();
    };
}

void ShapeAccessLayerImpl::SetLayerErrorCallback(std::function<void(std::string)> callback) {
    m_layerErrorCallback = callback;
    m_statusCallback->m_failed = [this, callback](Platform::Threading::AsyncTask, Core::ErrorCode error) {
        m_runningBatch.reset();
        if (callback && !m_cancelled)
            callback(error.IsEmpty() ? std::string() : std::string(error.GetMessage()));
        FinishMerge();
    };
}

void ShapeAccessLayerImpl::FinishMerge() {
    // The local holds the reference until this function returns. It may be the last one, so
    // callers must not touch a member after FinishMerge.
    Core::Ptr<IShapeAccess> keep = std::move(m_keepAlive);
    m_runningTask = {};
    m_cancelled = false;
    if (m_pendingFilter) {
        m_pendingFilter.reset();
        UpdateLayer(m_currentBox);
    }
}

void ShapeAccessLayerImpl::CancelLoad() {
    m_pendingFilter.reset();
    // The task is not interrupted; the handlers drop its result. With no task running the flag
    // must stay false, or the next load would be discarded.
    m_cancelled = !m_runningTask.IsEmpty();
    m_loading = false;
}

void ShapeAccessLayerImpl::UpdateLayer(Box2) {
    if (!m_runningTask.IsEmpty()) {
        // FinishMerge only asks whether a value is present and reruns with m_currentBox: if boxes
        // B and C arrive while A loads, just C follows.
        m_pendingFilter = m_attributeFilter;
        return;
    }
    auto batch = std::make_shared<MergeBatch>();
    m_runningBatch = batch;
    // The worker reads only this snapshot; the source stays alive until the merge has
    // been applied on this thread.
    m_keepAlive = Core::Ptr<IShapeAccess>(this);
    Platform::Threading::AsyncTask task =
        m_worker->PostVoid([batch, input = TakeMergeInput()] { *batch = PrepareMerge(input); });
    m_runningTask = task.GetInterface();
    m_runningTask->SetStatusCallback(m_statusCallback.GetRaw());
}

ShapeAccess CreateShapeAccessFromLayer(ShapeLayer layer) {
    return ShapeAccess(Core::Ptr<IShapeAccess>::Adopt(new ShapeAccessLayerImpl(std::move(layer))));
}

} // namespace ZR::Spatial::Shape::Services
