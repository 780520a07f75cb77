/*
 * Loads shapes from a database table for a box in two stages and shows them in the display layer.
 * StartLoad queues a spatial select; OnDownloaded adds its shapes to the source layer and has a
 * worker prepare the merge; OnParsed applies the prepared batch and tells the listener. Failed and
 * cancelled loads end in FinishLoad as well, which resets the state and starts the request
 * recorded meanwhile. One load runs at a time, and m_keepAlive holds the object until it ends.
 */
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessDatabaseImpl.h>

#include <ZR/Api/Database/DatabaseTable.h>
#include <ZR/Database/Helpers.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Platform/AppResult.h>

#include <stdexcept>

namespace ZR::Spatial::Shape::Services {

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/Services/ShapeAccess/ShapeAccessDatabaseImpl.cpp";

} // namespace

ShapeAccessDatabaseImpl::ShapeAccessDatabaseImpl(ZR::Api::Database::DatabaseObject table, Box2 box)
    : m_synchronizationManager(Core::MakeObject<ZR::Database::impl::ShapeLayerSynchronizationManagerImpl>()),
      m_downloadCallbacks(Platform::Threading::AsyncTaskStatusCallback::Create()),
      m_parseCallbacks(Platform::Threading::AsyncTaskStatusCallback::Create()) {
    SetLayerUpdatedCallback({});
    SetLayerErrorCallback({});
    // The key first: a table without one has no shape key, whatever else it has.
    const ZR::Api::Database::DatabaseTable tableView(table);
    const std::string key = ZR::Database::Helpers::GetPrimaryKeyColumn(table).GetProperty("column_name");
    // Sets m_table and m_database, which the steps below read.
    ConnectToDatabase(table);
    m_identifierAttribute = key;
    const int geometryType = ZR::Database::Helpers::GetGeometryType(m_table);
    const Crs crs = ZR::Database::Helpers::GetTableCrs(m_table);
    Core::Ptr<ZR::Interfaces::IConnection> connection;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return m_database->_abi_CreateConnection(connection.GetAddressOf(), error); });
    m_connection = ZR::Api::Database::Connection(connection);
    m_connectionContext = Core::MakeObject<ZR::Database::impl::ConnectionContextImpl>(connection);
    m_sourceLayer = ZR::Database::Helpers::CreateShapeLayerForTable(m_table, geometryType);
    m_sourceLayer->SetSourceCrs(crs.GetRaw());
    // Cloned from the source because ApplyMerge refuses to merge layers whose layouts differ.
    m_displayLayer = ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(SourceImpl()->CloneLayout().GetRaw()));
    // Nothing is loaded here. The box is remembered so that SetAttributeFilter has one to load
    // even before the first FilterGeometry.
    m_currentBox = box;
    m_worker = Platform::Threading::GetThreadWorker("Database Parser Worker");
}

ShapeAccessDatabaseImpl::~ShapeAccessDatabaseImpl() {
    m_connection = {};
    m_pendingRequest.reset();
    // The callback objects may outlive the source inside finished tasks.
    m_downloadCallbacks->m_completed = {};
    m_downloadCallbacks->m_failed = {};
    m_downloadCallbacks->m_cancelled = {};
    m_parseCallbacks->m_completed = {};
    m_parseCallbacks->m_failed = {};
    m_parseCallbacks->m_cancelled = {};
}

// Returns true or throws, never false. The exception carries a fixed message, not the text of the
// failure that caused it.
bool ShapeAccessDatabaseImpl::ConnectToDatabase(ZR::Api::Database::DatabaseObject table) {
    try {
        m_table = std::move(table);
        if (m_table.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IDatabaseObject>());
        m_database = m_table.GetDatabase();
        // Emptied first, so the manager holds no earlier table when this one is added and looked
        // up.
        m_synchronizationManager->Clear();
        m_synchronizationManager->AddObject(m_table);
        m_synchronizationObject = m_synchronizationManager->GetObject(m_table);
        return true;
    } catch (const std::exception& failure) {
        const Platform::Logger::AppResult fatal(
            Platform::Logger::LevelFatal, "ZR::Spatial::Shape::Services::ShapeAccessDatabaseImpl::ConnectToDatabase",
            SourceFile, __LINE__, "Failed to connect to the database");
        (void)failure;
        throw std::runtime_error(fatal.Message);
    }
}

// Reads the first pair only; SetAttributeFilter stores at most one. No pair gives an empty filter,
// so the select is limited by box and count alone.
ZR::Api::Data::Filter ShapeAccessDatabaseImpl::BuildQueryFilter(const AttributeFilter& filter) {
    if (filter.empty())
        return {};
    return ZR::Database::Helpers::MakePrefixFilter(std::get<0>(filter.front()), std::get<1>(filter.front()));
}

void ShapeAccessDatabaseImpl::FilterGeometry(Box2 box) {
    // Remembered before the load is tried, so a later SetAttributeFilter uses this box even if the
    // load fails.
    m_currentBox = box;
    try {
        UpdateLayer(box);
    } catch (const std::exception& failure) {
        // The failure text is passed as an argument to "%s", so a percent sign in it is not taken
        // for a format.
        const Platform::Logger::AppResult fatal(Platform::Logger::LevelFatal,
                                                "ZR::Spatial::Shape::Services::ShapeAccessDatabaseImpl::FilterGeometry",
                                                SourceFile, __LINE__, "%s", failure.what());
        throw std::runtime_error(fatal.Message);
    }
}

void ShapeAccessDatabaseImpl::SetLayerUpdatedCallback(std::function<void(ShapeLayer)> callback) {
    m_layerUpdatedCallback = std::move(callback);
    // The handlers reach the source through the callback objects it owns; while a load
    // runs the source keeps itself alive.
    m_downloadCallbacks->m_completed = [this](Platform::Threading::AsyncTask, ::Data::Variant result) {
        OnDownloaded(result);
    };
    m_parseCallbacks->m_completed = [this](Platform::Threading::AsyncTask, ::Data::Variant) { OnParsed(); };
}

void ShapeAccessDatabaseImpl::SetLayerErrorCallback(std::function<void(std::string)> callback) {
    m_layerErrorCallback = callback;
    // Serves both stages. m_cancelled has to be read before FinishLoad clears it; that is what
    // keeps a cancelled load from reporting an error.
    const auto failed = [this](Platform::Threading::AsyncTask, Core::ErrorCode error) {
        m_runningBatch.reset();
        if (m_layerErrorCallback && !m_cancelled)
            m_layerErrorCallback(error.IsEmpty() ? std::string() : std::string(error.GetMessage()));
        FinishLoad();
    };
    m_downloadCallbacks->m_failed = failed;
    m_parseCallbacks->m_failed = failed;
    // A task cancelled before it ran reports neither a result nor a failure.
    const auto cancelled = [this](Platform::Threading::AsyncTask) {
        m_runningBatch.reset();
        FinishLoad();
    };
    m_downloadCallbacks->m_cancelled = cancelled;
    m_parseCallbacks->m_cancelled = cancelled;
}

void ShapeAccessDatabaseImpl::UpdateLayer(Box2 box) {
    // Busy covers both stages: m_downloadTask stays set until FinishLoad, even while the batch is
    // being prepared. A later request replaces the recorded one, which keeps the filter and limit
    // that were current when it was asked for.
    if (!m_downloadTask.IsEmpty() || !m_parseTask.IsEmpty()) {
        m_pendingRequest = PendingRequest{m_connection, m_database,       m_table,
                                          box,          m_sourceLayer,    Crs(m_sourceLayer->GetSourceCrs()),
                                          m_shapeLimit, m_attributeFilter};
        return;
    }
    StartLoad(box, m_attributeFilter, m_shapeLimit);
}

void ShapeAccessDatabaseImpl::StartLoad(const Box2& box, const AttributeFilter& filter, std::int32_t limit) {
    const ZR::Api::Data::Filter query = BuildQueryFilter(filter);
    // One box in the table's CRS, none for an invalid box; the select's task form runs
    // the connection's queue itself.
    const ::Data::ObjectList boxes = ZR::Database::Helpers::MakeBoxList(box);
    const Crs crs(m_sourceLayer->GetSourceCrs());
    // The cast to an unsigned count needs a limit that is not negative: -1 would become
    // 18446744073709551615. SetShapeLimit refuses zero and below.
    Platform::Threading::AsyncTask task =
        m_connection.QueueSelectSpatialAsync(m_table, boxes.GetInterface().GetRaw(), crs.GetRaw(),
                                             query.GetInterface().GetRaw(), 0, static_cast<std::uint64_t>(limit));
    // Members change only once the select is queued. If a step above throws, the object is still
    // idle and can take another request.
    ++m_loads;
    m_loading = true;
    m_keepAlive = Core::Ptr<IShapeAccess>(this);
    m_downloadTask = task.GetInterface();
    m_downloadTask->SetStatusCallback(m_downloadCallbacks.GetRaw());
}

void ShapeAccessDatabaseImpl::CancelLoad() {
    m_pendingRequest.reset();
    // Set only while a load is running, because FinishLoad is what clears it; set when idle, it
    // would drop the next load. A batch already being prepared runs to its end and is dropped in
    // OnParsed.
    m_cancelled = !m_downloadTask.IsEmpty() || !m_parseTask.IsEmpty();
    m_loading = false;
    // The select's own cancel stops it on the server; it still reports, and is dropped then.
    if (!m_downloadTask.IsEmpty())
        m_downloadTask->Cancel();
}

void ShapeAccessDatabaseImpl::OnDownloaded(const ::Data::Variant& result) {
    if (m_cancelled) {
        FinishLoad();
        return;
    }
    try {
        // The fetched layer is the select's own; the source layer changes here.
        // A select that failed on the worker completes with its error as the result.
        if (result.GetType() == ::Data::Structures::ValueType::ErrorCode) {
            const Core::ErrorCode error = result.ToErrorCode();
            throw std::runtime_error(error.IsEmpty() ? "Spatial select failed!" : std::string(error.GetMessage()));
        }
        auto* fetched = dynamic_cast<ZR::Interfaces::IShapeLayer*>(result.GetObject());
        if (result.GetKind() != ::Data::Structures::ValueKind::Reference || fetched == nullptr)
            throw std::runtime_error("Must be reference type! Must implement Core::IObject interface!");
        ShapeLayer layer(fetched);
        layer->SetTargetCrs(m_sourceLayer->GetTargetCrs());
        ZR::Database::Helpers::AddShapeObjectsFromShapeLayer(m_sourceLayer, layer);
    } catch (const std::exception& failure) {
        if (m_layerErrorCallback)
            m_layerErrorCallback(failure.what());
        FinishLoad();
        return;
    }
    // Shared by the worker's closure, which fills it, and m_runningBatch, through which OnParsed
    // finds it. Resetting the member therefore never takes the batch away from a running worker.
    auto batch = std::make_shared<MergeBatch>();
    m_runningBatch = batch;
    // The capture calls TakeMergeInput here, before the task is posted, so the worker starts from
    // a finished list of shapes and does not touch this object.
    Platform::Threading::AsyncTask parse =
        m_worker->PostVoid([batch, input = TakeMergeInput()] { *batch = PrepareMerge(input); });
    m_parseTask = parse.GetInterface();
    m_parseTask->SetStatusCallback(m_parseCallbacks.GetRaw());
}

void ShapeAccessDatabaseImpl::OnParsed() {
    std::shared_ptr<MergeBatch> batch = std::move(m_runningBatch);
    // The downloaded shapes stay in the source layer and the next merge picks them up. If 100
    // shapes were merged and 40 more added before the cancel, an unfiltered merge starts again at
    // index 100.
    if (m_cancelled) {
        FinishLoad();
        return;
    }
    try {
        // The worker goes along as the helper on which ApplyMerge can free removed shapes while it
        // packs the display layer's index.
        if (batch)
            ApplyMerge(std::move(*batch), m_worker);
    } catch (const std::exception& failure) {
        if (m_layerErrorCallback)
            m_layerErrorCallback(failure.what());
        FinishLoad();
        return;
    }
    // Called while the task members are still set, so a box asked for inside the callback is
    // recorded as pending and started by FinishLoad below.
    if (m_layerUpdatedCallback)
        m_layerUpdatedCallback(GetDisplayLayer());
    FinishLoad();
}

void ShapeAccessDatabaseImpl::FinishLoad() {
    // Takes over the self-reference and drops it on return, which may destroy the object unless
    // StartLoad has set a new one. Callers must not touch a member after this method.
    Core::Ptr<IShapeAccess> keep = std::move(m_keepAlive);
    m_downloadTask = {};
    m_parseTask = {};
    m_loading = false;
    m_cancelled = false;
    if (m_pendingRequest) {
        // Moved out and cleared before the start, so the error callback below finds no stale
        // request and may ask for a new one.
        const PendingRequest request = std::move(*m_pendingRequest);
        m_pendingRequest.reset();
        try {
            StartLoad(request.Box, request.Filter, request.ShapeLimit);
        } catch (const std::exception& failure) {
            if (m_layerErrorCallback)
                m_layerErrorCallback(failure.what());
        }
    }
}

ShapeAccess CreateShapeAccessFromDatabase(ZR::Api::Database::DatabaseObject table, Box2 box) {
    return ShapeAccess(Core::Ptr<IShapeAccess>::Adopt(new ShapeAccessDatabaseImpl(std::move(table), box)));
}

} // namespace ZR::Spatial::Shape::Services
