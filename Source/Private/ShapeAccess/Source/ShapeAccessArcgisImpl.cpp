/*
 * Loads shapes from an ArcGIS feature service for a box, one request at a time, and merges them
 * into the base class's source and display layers. UpdateLayer ignores a repeated request, starts
 * a new one when idle and otherwise records it as pending. The status callback ends a request in
 * Completed, Failed or DropCancelled, which start the pending request or let the object go.
 * m_runningTask marks the object as busy, and m_keepAlive is its reference to itself while a
 * request is out.
 */
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessArcgisImpl.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectLock.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>

#include <algorithm>
#include <stdexcept>

namespace ZR::Spatial::Shape::Services {

namespace {

// Points per box edge when the box is carried into another CRS.
constexpr int EdgeSamples = 16;

impl::ShapeLayerImpl& ImplOf(const ShapeLayer& layer) {
    auto* impl = ZR::Spatial::Shape::AsMemoryLayer(layer.operator->());
    if (impl == nullptr)
        throw std::runtime_error("The layer is not an in-memory shape layer");
    return *impl;
}

} // namespace

ShapeAccessArcgisImpl::ShapeAccessArcgisImpl(ArcGis::LayerContainer container, Box2 box, Crs targetCrs)
    : m_container(std::move(container)), m_statusCallback(Platform::Threading::AsyncTaskStatusCallback::Create()) {
    m_currentBox = box;
    // Must come before ToServiceBox below, which reads m_targetCrs. Neither layer exists yet, so
    // this just stores the CRS.
    SetTargetCrs(std::move(targetCrs));
    // Even an empty callback installs the handler, so results are merged when nobody listens.
    SetLayerUpdatedCallback({});
    SetLayerErrorCallback({});
    // A request cancelled before it ran reports neither a result nor a failure.
    m_statusCallback->m_cancelled = [this](Platform::Threading::AsyncTask) {
        Core::Ptr<IShapeAccess> keep = m_keepAlive;
        DropCancelled();
    };
    // At most one record is asked for, to learn the columns, geometry type and identifier name.
    // The display layer is cloned from that layout because a merge is refused when the two layouts
    // differ.
    ShapeLayer first = m_container.GetLayer(ToServiceBox(box), {}, ArcGis::Page{0, 1});
    first->SetTargetCrs(m_targetCrs.GetRaw());
    m_sourceLayer = std::move(first);
    m_displayLayer = ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(SourceImpl()->CloneLayout()));
    const char* identifier = SourceImpl()->GetIdentifierName();
    m_identifierAttribute = identifier != nullptr ? identifier : "";
}

ShapeAccessArcgisImpl::~ShapeAccessArcgisImpl() {
    // The callback object may outlive the source inside a finished task.
    m_statusCallback->m_completed = {};
    m_statusCallback->m_failed = {};
    m_statusCallback->m_cancelled = {};
    m_runningTask = {};
    m_statusCallback = {};
}

void ShapeAccessArcgisImpl::FilterGeometry(Box2 box) { UpdateLayer(box); }

void ShapeAccessArcgisImpl::SetLayerUpdatedCallback(std::function<void(ShapeLayer)> callback) {
    m_layerUpdatedCallback = std::move(callback);
    m_statusCallback->m_completed = [this](Platform::Threading::AsyncTask, ::Data::Variant result) {
        Completed(result);
    };
}

void ShapeAccessArcgisImpl::SetLayerErrorCallback(std::function<void(std::string)> callback) {
    m_layerErrorCallback = std::move(callback);
    m_statusCallback->m_failed = [this](Platform::Threading::AsyncTask, Core::ErrorCode error) {
        Failed(error.IsEmpty() ? std::string() : std::string(error.GetMessage()));
    };
}

ArcGis::Page ShapeAccessArcgisImpl::CurrentPage() const noexcept {
    // A service maximum of zero or less counts as no maximum. With a shape limit of 5000, a
    // maximum of 1000 gives 1000 and a maximum of 0 gives 5000.
    const std::int32_t maximum = m_container.GetDescription().MaxRecordCount;
    const std::int32_t limit = std::max(GetShapeLimit(), 0);
    return ArcGis::Page{0, maximum > 0 ? std::min(maximum, limit) : limit};
}

// Carries the box from the target CRS into the service's CRS. It comes back unchanged when it is
// invalid, when either CRS is missing or when no transformation is needed.
ArcGis::FeatureBox ShapeAccessArcgisImpl::ToServiceBox(const Box2& box) const {
    if (m_targetCrs.IsEmpty() || !ArcGis::IsValidBox(box))
        return box;
    const Core::Ptr<ZR::Interfaces::ICrs> service = ArcGis::CrsOfCode(m_container.GetDescription().EpsgCode());
    if (service.IsEmpty())
        return box;
    const CrsTransformationChoice transformation = CreateCrsTransformation(m_targetCrs.GetRaw(), service.GetRaw());
    if (transformation.IsNoOp())
        return box;
    std::vector<Geometry::Point3<double>> points;
    points.reserve(4 * EdgeSamples);
    // A straight edge can bulge once transformed, so the corners alone could give too small a box.
    // Each pass adds one point per edge, 64 in all. At i = 0 these are the four corners; t stops
    // at 15/16 because the next edge starts at this one's end.
    for (int i = 0; i < EdgeSamples; ++i) {
        const double t = static_cast<double>(i) / EdgeSamples;
        const double x = box.min.x + (box.max.x - box.min.x) * t;
        const double y = box.min.y + (box.max.y - box.min.y) * t;
        points.push_back({x, box.min.y, 0});
        points.push_back({box.max.x, y, 0});
        points.push_back({box.max.x - (x - box.min.x), box.max.y, 0});
        points.push_back({box.min.x, box.max.y - (y - box.min.y), 0});
    }
    transformation.Transform(points.data(), points.data() + points.size());
    Box2 result = Box2::Empty();
    for (const Geometry::Point3<double>& point : points)
        result.Extend({point.x, point.y});
    return result;
}

void ShapeAccessArcgisImpl::UpdateLayer(Box2 box) {
    if (!ArcGis::IsValidBox(box))
        return;
    const ArcGis::Page page = CurrentPage();
    // The filter and record count belong to the key, so the same box is loaded again after either
    // changes.
    RequestKey key{box, m_attributeFilter, page.Count};
    if (m_lastKey == key)
        return;
    m_currentBox = box;
    m_lastRequestedBox = box;
    m_lastKey = std::move(key);
    // With A running, asking for B and then C leaves just C to run after A.
    if (m_runningTask.IsEmpty())
        Start(box, page);
    else
        m_pending = PendingRequest{box, page};
}

void ShapeAccessArcgisImpl::Start(const Box2& box, ArcGis::Page page) {
    const AttributeFilter filter = m_attributeFilter;
    ArcGis::FeatureBox serviceBox;
    try {
        serviceBox = ToServiceBox(box);
    } catch (...) {
        // Nothing was sent: the same request may be asked again.
        m_lastKey.reset();
        m_lastRequestedBox = Box2::Empty();
        throw;
    }
    Platform::Threading::AsyncTask task = m_container.GetLayerAsync(serviceBox, filter, page);
    // Task, flag and self-reference are in place before the callback is attached, so a handler
    // finds them however early it runs.
    m_loading = true;
    m_runningTask = task.GetInterface();
    m_keepAlive = Core::Ptr<IShapeAccess>(this);
    m_runningTask->SetStatusCallback(m_statusCallback.GetRaw());
}

// Returns true only when a new request was started; on false the callers may give up m_keepAlive.
// A failed start goes to the error callback instead of being thrown into the handler that called
// this.
bool ShapeAccessArcgisImpl::StartPending() {
    if (!m_pending)
        return false;
    const PendingRequest pending = *m_pending;
    m_pending.reset();
    try {
        Start(pending.Box, pending.Page);
    } catch (const std::exception& failure) {
        m_loading = false;
        m_runningTask = {};
        m_lastKey.reset();
        if (m_layerErrorCallback)
            m_layerErrorCallback(failure.what());
        return false;
    }
    return true;
}

void ShapeAccessArcgisImpl::CancelLoad() {
    m_pending.reset();
    // Set only while a task exists, since a flag set when idle would drop the next request's
    // result. m_runningTask stays set, so a box asked for before the cancelled task reports waits
    // in m_pending.
    m_cancelled = !m_runningTask.IsEmpty();
    // The request's own cancel ends its transfer; it still reports, and is dropped then.
    if (m_cancelled)
        m_runningTask->Cancel();
    // The same request may be asked again.
    m_lastKey.reset();
    m_lastRequestedBox = Box2::Empty();
    m_loading = false;
}

// A cancelled request's end: its result is dropped; one asked for since runs now.
bool ShapeAccessArcgisImpl::DropCancelled() {
    if (!m_cancelled)
        return false;
    m_cancelled = false;
    m_runningTask = {};
    m_loading = false;
    if (!StartPending())
        m_keepAlive = {};
    return true;
}

void ShapeAccessArcgisImpl::Completed(const ::Data::Variant& result) {
    // Clearing m_keepAlive below may drop the last other reference; this one keeps the object
    // alive until the method returns.
    Core::Ptr<IShapeAccess> keep = m_keepAlive;
    if (DropCancelled())
        return;
    m_loading = false;
    try {
        const Core::Ptr<ZR::Interfaces::IShapeLayer> fetchedLayer =
            Platform::Threading::AsyncTaskWithResultBase<ZR::Interfaces::IShapeLayer>::ReadResult(result);
        ShapeLayer fetched(fetchedLayer);
        fetched->SetTargetCrs(m_targetCrs.GetRaw());
        if (m_clearOnUpdate) {
            Core::ObjectLock sourceLock(SourceImpl());
            Core::ObjectLock displayLock(DisplayImpl());
            ClearLayers();
        }
        SourceImpl()->AddObjectsWithMissingId(&ImplOf(fetched));
        UpdateLayerShapes();
    } catch (const std::exception& failure) {
        m_runningTask = {};
        m_lastKey.reset();
        if (m_layerErrorCallback)
            m_layerErrorCallback(failure.what());
        if (!StartPending())
            m_keepAlive = {};
        return;
    }
    // A newer request takes over without a call to the updated callback. The shapes just merged
    // are already in the display layer and are announced with a later result.
    if (StartPending())
        return;
    m_runningTask = {};
    if (m_layerUpdatedCallback)
        m_layerUpdatedCallback(GetDisplayLayer());
    // The callback may have asked for another box, which starts at once because m_runningTask is
    // empty by then. Its self-reference must stay.
    if (m_runningTask.IsEmpty())
        m_keepAlive = {};
}

void ShapeAccessArcgisImpl::Failed(const std::string& error) {
    Core::Ptr<IShapeAccess> keep = m_keepAlive;
    if (DropCancelled())
        return;
    m_loading = false;
    m_runningTask = {};
    // The failed request may be asked again; a recorded one runs now.
    if (!m_pending) {
        // With a request pending, m_lastKey describes that one and is kept, so a repeat of it is
        // still recognised.
        m_lastKey.reset();
        m_lastRequestedBox = Box2::Empty();
    }
    std::string mergeError;
    try {
        // Shows what the source layer holds and no merge has taken yet. An error here is held back
        // and reported after the service's own.
        UpdateLayerShapes();
    } catch (const std::exception& failure) {
        mergeError = failure.what();
    }
    if (m_layerErrorCallback) {
        m_layerErrorCallback(error);
        if (!mergeError.empty())
            m_layerErrorCallback(mergeError);
    }
    if (!StartPending() && m_runningTask.IsEmpty())
        m_keepAlive = {};
}

ShapeAccess CreateShapeAccessFromArcGis(ArcGis::LayerContainer container, Box2 box, Crs targetCrs) {
    return ShapeAccess(Core::Ptr<IShapeAccess>::Adopt(
        new ShapeAccessArcgisImpl(std::move(container), std::move(box), std::move(targetCrs))));
}

} // namespace ZR::Spatial::Shape::Services
