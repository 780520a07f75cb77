#pragma once

#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseUtils.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IDatabase.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::Database::impl {

// Keeps one shape layer in step with one spatial table: fills it from the table for the
// part of the map in view and posts the layer's new, changed and deleted shapes back
// through a connection the caller owns. The layer changes on the thread that calls the
// object (the posted completions run there, in its alertable waits).
class ShapeLayerSynchronizationObjectImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using ShapeLayer = Helpers::ShapeLayer;
    using Box = Helpers::Box;
    using Filter = Helpers::Filter;
    using Connection = Helpers::Connection;
    using DatabaseObject = Helpers::DatabaseObject;
    using Crs = Helpers::Crs;

    static constexpr std::uint64_t PageSize = 2000;
    static constexpr std::uint64_t BatchSize = 100;

    explicit ShapeLayerSynchronizationObjectImpl(DatabaseObject table);

    ShapeLayer GetShapeLayer() const { return m_layer; }
    const DatabaseObject& GetTable() const noexcept { return m_table; }

    // Reads the first page of rows inside the box (in the CRS given to SetTransformation)
    // into the layer, after this object's posted writes, and waits for it.
    void Update(const Box& box, const Filter& filter);
    void PostSelect(const Connection& connection, const Box& box, const Filter& filter);
    void PostSelect(const Connection& connection, const Filter& filter);
    void PostInsert(const Connection& connection);
    // Updates the stored shapes (those with a key as read, 0 too) in batches of BatchSize.
    void UploadAll(const Connection& connection);
    // Updates only the stored shapes whose modified flag is set, in batches of BatchSize;
    // a shape whose row was written loses its modified flag, also when its batch refused
    // other rows (those stay modified, for the next save).
    void UploadModified(const Connection& connection);
    void PostDelete(const Connection& connection);
    void SetTransformation(const Crs& crs);
    void SetCallback(const std::function<void(ShapeLayer)>& callback) { m_callback = callback; }

    // The box in the table's CRS: the box around its edges, each transformed at several
    // points; an invalid box as it is.
    Box TransformBox(const Box& box) const;
    // Posted writes whose completion has not yet run on this thread.
    int GetPendingWrites() const noexcept { return m_writes->Pending; }
    // Once the caller has executed its connection: waits (alertably, at most the write
    // wait) until the completions of the posted operations have run here, and returns the
    // failures they reported since the last call, in order. A write still outstanding at
    // the deadline counts as failed. With abandon (a connection that never ran its queue)
    // the posted writes are forgotten at once, and a late completion of theirs counts nowhere.
    std::vector<std::string> CollectWriteFailures(bool abandon = false);

private:
    ~ShapeLayerSynchronizationObjectImpl() override = default;

    struct Writes {
        int Pending = 0;
        Connection Last;
        std::vector<std::string> Failures;
    };
    // `onOutcome` runs on every outcome, a failure too: a write that refused some rows has
    // written the others.
    Helpers::Finished TrackWrite(const Connection& connection, std::function<void()> onOutcome = {});
    void UploadShapes(const Connection& connection, bool modifiedOnly);
    // A table without a primary key has no row a write could name: the write is refused,
    // reported as its failure. True when it was.
    bool RefusedWithoutKey(const Connection& connection);
    void WaitForWrites();

public:
    // A row as it was read: its shape, and its geometry's points bit for bit. A save writes a
    // row's geometry only where it changed since (an unchanged one written back would pass
    // through the map's system and back).
    struct ReadRow {
        const void* Shape = nullptr;
        std::string Geometry;
    };
    // By the text of the key.
    using ReadRows = std::unordered_map<std::string, ReadRow>;

private:
    Core::Ptr<ZR::Interfaces::IDatabase> m_database;
    DatabaseObject m_table;
    ShapeLayer m_layer;
    ShapeLayer m_templateLayer;
    std::optional<ZR::Spatial::Shape::CrsTransformationChoice> m_transformation;
    std::function<void(ShapeLayer)> m_callback;
    std::uint64_t m_pageSize = PageSize;
    std::shared_ptr<Writes> m_writes = std::make_shared<Writes>();
    std::shared_ptr<ReadRows> m_read = std::make_shared<ReadRows>();
};

// The synchronisation objects of one editor, found by table.
class ShapeLayerSynchronizationManagerImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    ShapeLayerSynchronizationManagerImpl() = default;

    Core::Ptr<ShapeLayerSynchronizationObjectImpl> AddObject(const Helpers::DatabaseObject& table);
    Core::Ptr<ShapeLayerSynchronizationObjectImpl> GetObject(const Helpers::DatabaseObject& table) const;
    void Clear() { m_objects.clear(); }

private:
    ~ShapeLayerSynchronizationManagerImpl() override = default;

    std::vector<Core::Ptr<ShapeLayerSynchronizationObjectImpl>> m_objects;
};

} // namespace ZR::Database::impl
