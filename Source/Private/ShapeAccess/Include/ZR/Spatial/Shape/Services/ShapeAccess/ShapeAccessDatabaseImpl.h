#pragma once

#include <ZR/Database/ConnectionContextImpl.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseSync.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessImplBase.h>

#include <Platform/Threading/Threading.h>

#include <memory>
#include <optional>

namespace ZR::Spatial::Shape::Services {

// The source over one table of a spatial database: each load selects, inside the current
// box, at most the shape limit of rows that start with the attribute filter's value, adds
// those the source layer lacks, and merges the source layer into the display layer. The
// select runs on the connection's worker, the merge is prepared on the shared worker
// "Database Parser Worker"; the layers change and the callbacks run on the thread that
// made the source.
class ShapeAccessDatabaseImpl final : public ShapeAccessImplBase {
public:
    ShapeAccessDatabaseImpl(ZR::Api::Database::DatabaseObject table, Box2 box);

    bool ConnectToDatabase(ZR::Api::Database::DatabaseObject table);

    void FilterGeometry(Box2 box) override;
    void SetLayerUpdatedCallback(std::function<void(ShapeLayer)> callback) override;
    void SetLayerErrorCallback(std::function<void(std::string)> callback) override;
    void CancelLoad() override;

    // The query filter of an attribute filter: the first pair's value as a prefix.
    static ZR::Api::Data::Filter BuildQueryFilter(const AttributeFilter& filter);

    // For tests: the selects started so far.
    std::uint64_t GetLoadCount() const noexcept { return m_loads; }

protected:
    void UpdateLayer(Box2 box) override;

private:
    ~ShapeAccessDatabaseImpl() override;

    struct PendingRequest {
        ZR::Api::Database::Connection Connection;
        Core::Ptr<ZR::Interfaces::IDatabase> Database;
        ZR::Api::Database::DatabaseObject Table;
        Box2 Box;
        ShapeLayer SourceLayer;
        Crs SourceCrs;
        std::int32_t ShapeLimit = 0;
        AttributeFilter Filter;
    };

    void StartLoad(const Box2& box, const AttributeFilter& filter, std::int32_t limit);
    void OnDownloaded(const ::Data::Variant& result);
    void OnParsed();
    // Releases the tasks and starts the pending request, if any.
    void FinishLoad();

    Core::Ptr<ZR::Database::impl::ShapeLayerSynchronizationObjectImpl> m_synchronizationObject;
    Core::Ptr<ZR::Database::impl::ShapeLayerSynchronizationManagerImpl> m_synchronizationManager;
    Core::Ptr<ZR::Interfaces::IDatabase> m_database;
    ZR::Api::Database::DatabaseObject m_table;
    ZR::Api::Database::Connection m_connection;
    Core::Ptr<ZR::Database::impl::ConnectionContextImpl> m_connectionContext;
    Core::Ptr<Platform::Interfaces::IAsyncTask> m_downloadTask;
    Core::Ptr<Platform::Threading::impl::AsyncTaskStatusCallbackImpl> m_downloadCallbacks;
    Core::Ptr<Platform::Threading::impl::AsyncTaskStatusCallbackImpl> m_parseCallbacks;
    Platform::Threading::ThreadWorker m_worker;
    Core::Ptr<Platform::Interfaces::IAsyncTask> m_parseTask;
    std::optional<PendingRequest> m_pendingRequest;

    std::shared_ptr<MergeBatch> m_runningBatch;
    std::function<void(std::string)> m_layerErrorCallback;
    Core::Ptr<IShapeAccess> m_keepAlive;
    // The running task was cancelled: its result is dropped when it reports.
    bool m_cancelled = false;
    std::uint64_t m_loads = 0;
};

// A source over the table, with one reference owned by the caller.
ShapeAccess CreateShapeAccessFromDatabase(ZR::Api::Database::DatabaseObject table, Box2 box);

} // namespace ZR::Spatial::Shape::Services
