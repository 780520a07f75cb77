#pragma once

// The database cycle of the map editors: one shape layer kept in step with one table of the
// operator database. Rows of the view are read into the layer; writes are queued on a
// connection of their own, connected and run while the user-interface thread waits, and
// their outcome (the connection's and every queued item's) is examined before anything
// that depends on it runs.

#include <Arb/Components/VegetationModuleInstance.h>
#include <Arb/ShapeClasses.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Outside/User/User.h>
#include <Tarsel/ITarselDatabase.h>
#include <ZR/Api/Database/Connection.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseSync.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Arb::Components::impl {

// The editors' message boxes (text, caption, MB_ flags -> the button, IDOK...), owned by the
// top-level window of `owner` (a window of the component), which stays disabled beneath the box.
// Tests put their own answer in front of the system's; an empty function restores it.
using EditorMessageBox = std::function<int(const std::u16string& text, const std::u16string& caption, unsigned type)>;
void SetEditorMessageBox(EditorMessageBox function);
int ShowEditorMessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned type);

// "Napaka pri shranjevanju v podatkovno bazo!\n\nNapaka: " and the failures, one a line.
std::string DatabaseWriteErrorText(const std::vector<std::string>& failures);
// The technical texts of the failures, for the log.
std::string DatabaseWriteFailureLog(const std::vector<std::string>& failures);

class EditorDatabaseCycle {
public:
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;
    // The shape model's classes: the editors join the layer's handler tables (ShapeClasses.h).
    using ShapeLayer = ShapeLayerClass;
    using ShapeObject = ShapeObjectClass;
    using Synchronization = ZR::Database::impl::ShapeLayerSynchronizationObjectImpl;
    using SynchronizationManager = ZR::Database::impl::ShapeLayerSynchronizationManagerImpl;
    using Connection = ZR::Api::Database::Connection;
    using TableGetter = const ZR::Interfaces::IDatabaseObject* (Tarsel::ITarselDatabase::*)();

    EditorDatabaseCycle(VegetationModuleInstance moduleInstance, TableGetter table);

    // The operator database; empty when there is none.
    Core::Ptr<Tarsel::ITarselDatabase> GetDatabase() const;
    bool HasDatabase() const { return !GetDatabase().IsEmpty(); }

    // Makes the synchronisation of the table anew (manager cleared) and keeps its layer;
    // false without a database. Fails with "Object is not a table!" when the database has
    // no such table.
    bool Initialize();
    const Core::Ptr<Synchronization>& GetSynchronization() const noexcept { return m_synchronization; }
    const Core::Ptr<ShapeLayer>& GetLayer() const noexcept { return m_layer; }
    const Core::Ptr<SynchronizationManager>& GetManager() const noexcept { return m_manager; }

    // Reads the table's rows inside the box into the layer (no filter); nothing without a
    // synchronisation.
    void Reload(const Box2& box);

    // A new, not yet connected connection of the table's database.
    Connection OpenConnection() const;
    // Connects, runs what is queued and waits for every queued item's completion; the
    // failures in order (the connection's alone when it could not connect), none on success.
    std::vector<std::string> Run(const Connection& connection) const;

    // The layer's shapes, held across a save: a write that succeeds takes its shapes out of
    // the layer, to come back as their stored rows when the layer is read again.
    std::vector<Core::Ptr<ShapeObject>> HoldShapes() const;
    // Whether a write took one of the held shapes out of the layer.
    bool AnyTaken(const std::vector<Core::Ptr<ShapeObject>>& held) const;

private:
    VegetationModuleInstance m_moduleInstance;
    TableGetter m_table;
    Core::Ptr<SynchronizationManager> m_manager;
    Core::Ptr<Synchronization> m_synchronization;
    Core::Ptr<ShapeLayer> m_layer;
};

} // namespace Arb::Components::impl
