#pragma once

#include <Platform/Threading/Threading.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ArcGisFeatureService.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessImplBase.h>

#include <optional>

namespace ZR::Spatial::Shape::Services {

// The source over one layer of an ArcGIS feature service: each load asks the container
// for one page of the features inside the box (in the service's CRS) that match the
// filter; the download runs on the container's worker, the merge on the thread that made
// the source. A request is sent once per box, filter and shape limit.
class ShapeAccessArcgisImpl final : public ShapeAccessImplBase {
public:
    // Fetches one feature at once (on this thread) for the layer's layout; its failure
    // fails the construction.
    ShapeAccessArcgisImpl(ArcGis::LayerContainer container, Box2 box, Crs targetCrs = {});

    void FilterGeometry(Box2 box) override;
    void SetLayerUpdatedCallback(std::function<void(ShapeLayer)> callback) override;
    void SetLayerErrorCallback(std::function<void(std::string)> callback) override;
    void CancelLoad() override;

    const ArcGis::LayerContainer& GetContainer() const noexcept { return m_container; }
    // The page a request asks for now: offset 0, the smaller of the service's maximum
    // record count (when it names one) and the shape limit.
    ArcGis::Page CurrentPage() const noexcept;
    // The box in the service's CRS: every edge sampled, so a curved image is covered.
    ArcGis::FeatureBox ToServiceBox(const Box2& box) const;

protected:
    void UpdateLayer(Box2 box) override;

private:
    ~ShapeAccessArcgisImpl() override;

    struct RequestKey {
        Box2 Box;
        AttributeFilter Filter;
        std::int32_t Count = 0;
        friend bool operator==(const RequestKey&, const RequestKey&) = default;
    };
    struct PendingRequest {
        Box2 Box;
        ArcGis::Page Page;
    };

    void Start(const Box2& box, ArcGis::Page page);
    void Completed(const ::Data::Variant& result);
    void Failed(const std::string& error);
    // Starts the recorded request, if any; true when one was started.
    bool StartPending();
    // Ends a cancelled request when it reports; true when it was one.
    bool DropCancelled();

    ArcGis::LayerContainer m_container;
    Core::Ptr<Platform::Threading::impl::AsyncTaskStatusCallbackImpl> m_statusCallback;
    Core::Ptr<Platform::Interfaces::IAsyncTask> m_runningTask;
    std::optional<PendingRequest> m_pending;
    std::optional<RequestKey> m_lastKey;
    std::function<void(std::string)> m_layerErrorCallback;
    // Held while a request runs, so its handlers find the source.
    Core::Ptr<IShapeAccess> m_keepAlive;
    // The running task was cancelled: its result is dropped when it reports.
    bool m_cancelled = false;
};

// A source over the container's layer, with one reference owned by the caller.
ShapeAccess CreateShapeAccessFromArcGis(ArcGis::LayerContainer container, Box2 box, Crs targetCrs = {});

} // namespace ZR::Spatial::Shape::Services
