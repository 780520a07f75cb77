/*
 * Ties an editor to one database table through a synchronised shape layer, and holds the message
 * box and the failure texts used around saving. Initialize looks up the table and takes its layer,
 * and Reload updates that layer for a given box. To write, the caller gets a connection from
 * OpenConnection and hands it to Run, which connects, executes the queue and returns the failures
 * as texts, an empty list meaning none. HoldShapes and AnyTaken work as a pair around a step that
 * may remove shapes. Before Initialize has succeeded, Reload does nothing and HoldShapes returns
 * an empty list.
 */
#include <Arb/Components/Editors/EditorDatabase.h>

#include <Arb/FailureText.h>
#include <Core/LogRecord.h>
#include <Core/Ptr.h>
#include <Core/Utf.h>
#include <Outside/User/User.h>
#include <Platform/Threading/AsyncTask.h>
#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Interfaces/IConnection.h>
#include <ZR/Interfaces/IDatabase.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Arb::Components::impl {

namespace {

// A local static is built on first use, so the function can be set during static initialisation as
// well. It is empty until then.
EditorMessageBox& MessageBoxFunction() {
    static EditorMessageBox function;
    return function;
}

// The task of a connection step; a failed one raises its message.
void WaitFor(Platform::Threading::AsyncTask task) {
    task.WaitProcessingMessages();
    if (task.IsFailed())
        throw std::runtime_error(task.GetErrorMessage());
}

} // namespace

// Once a function is set, it is called instead of the Windows box; setting an empty one brings the
// Windows box back.
void SetEditorMessageBox(EditorMessageBox function) { MessageBoxFunction() = std::move(function); }

int ShowEditorMessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned type) {
    // What the user was told, beside the technical lines the callers log.
    Platform::Logger::Log(Platform::Logger::LevelInfo, "Arb::Components::impl::ShowEditorMessageBox",
                          "Components/Editors", __LINE__, (caption + ": " + text).c_str());
    const std::u16string wideText = Core::Utf::ToUtf16(text);
    const std::u16string wideCaption = Core::Utf::ToUtf16(caption);
    // The replacement is not given the owner window, and its return value goes to the caller as if
    // it were the button pressed.
    if (const EditorMessageBox& function = MessageBoxFunction())
        return function(wideText, wideCaption, type);
    // The owner may have been destroyed by now. A null owner still shows the box, whereas
    // MessageBoxW fails on an invalid handle.
    return MessageBoxW(IsWindow(owner) ? owner : nullptr, wideText.c_str(), wideCaption.c_str(), type);
}

// Each failure is first put through DatabaseFailureForUser. The line break goes before every entry
// but the first, so two failures give two lines with no empty one at the end.
std::string DatabaseWriteErrorText(const std::vector<std::string>& failures) {
    std::string text = "Napaka pri shranjevanju v podatkovno bazo!\n\nNapaka: ";
    for (std::size_t i = 0; i < failures.size(); ++i)
        text += (i == 0 ? "" : "\n") + Arb::DatabaseFailureForUser(failures[i]);
    return text;
}

// Keeps the failures in their raw wording, one a line, in contrast to the text for the user.
std::string DatabaseWriteFailureLog(const std::vector<std::string>& failures) {
    std::string text = "Writing to the database failed:";
    for (const std::string& failure : failures)
        text += "\n" + failure;
    return text;
}

EditorDatabaseCycle::EditorDatabaseCycle(VegetationModuleInstance moduleInstance, TableGetter table)
    : m_moduleInstance(std::move(moduleInstance)), m_table(table),
      m_manager(Core::MakeObject<SynchronizationManager>()) {}

// Empty when there is no module instance, so callers test the result before using it.
Core::Ptr<Tarsel::ITarselDatabase> EditorDatabaseCycle::GetDatabase() const {
    if (m_moduleInstance.GetPtr().IsEmpty())
        return {};
    return m_moduleInstance->GetDatabase();
}

// False means only that there is no database yet; a missing table or a layer of the wrong class is
// thrown as an error.
bool EditorDatabaseCycle::Initialize() {
    const Core::Ptr<Tarsel::ITarselDatabase> database = GetDatabase();
    if (database.IsEmpty())
        return false;
    // The table getter is a pointer to a member function, called on the current database each time
    // the table is needed.
    const ZR::Interfaces::IDatabaseObject* table = ((*database).*m_table)();
    if (table == nullptr)
        throw std::runtime_error("Object is not a table!");
    const ZR::Api::Database::DatabaseObject object(table);
    // Cleared first, so that a repeated call starts afresh instead of adding to the earlier set.
    m_manager->Clear();
    static_cast<void>(m_manager->AddObject(object));
    m_synchronization = m_manager->GetObject(object);
    // The view's boxes come in the program's system.
    const Core::Ptr<ZR::Interfaces::ICrs> crs = m_moduleInstance->GetCrs();
    m_synchronization->SetTransformation(crs);
    auto layer = m_synchronization->GetShapeLayer();
    // The editors work on the shape model's layer class: its handler tables, edits and shape view.
    m_layer = Core::Ptr<ShapeLayer>(ZR::Spatial::Shape::AsMemoryLayer(layer.operator->()));
    if (m_layer.IsEmpty())
        throw std::runtime_error("The synchronised layer is not a shape layer of the model!");
    m_layer->SetTargetCrs(crs.GetRaw());
    return true;
}

void EditorDatabaseCycle::Reload(const Box2& box) {
    if (m_synchronization.IsEmpty())
        return;
    m_synchronization->Update(box, {});
}

// Makes a new connection from the database that owns the table. It is not opened here: Run does
// that, after the caller has queued its commands.
EditorDatabaseCycle::Connection EditorDatabaseCycle::OpenConnection() const {
    const Core::Ptr<Tarsel::ITarselDatabase> database = GetDatabase();
    if (database.IsEmpty())
        throw std::runtime_error("No database!");
    const ZR::Interfaces::IDatabaseObject* table = ((*database).*m_table)();
    if (table == nullptr)
        throw std::runtime_error("Object is not a table!");
    const Core::Ptr<ZR::Interfaces::IDatabase> owner = ZR::Api::Database::DatabaseObject(table).GetDatabase();
    Core::Ptr<ZR::Interfaces::IConnection> connection;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return owner->_abi_CreateConnection(connection.GetAddressOf(), error); });
    return Connection(std::move(connection));
}

// Standard exceptions do not leave this method: a failure to connect or execute comes back as a
// list with that one message.
std::vector<std::string> EditorDatabaseCycle::Run(const Connection& connection) const {
    try {
        Core::Ptr<Platform::Interfaces::IAsyncTask> connecting;
        connection->_abi_ConnectAsync(connecting.GetAddressOf());
        if (connecting.IsEmpty())
            throw std::runtime_error("Failed to connect to the database!");
        WaitFor(Platform::Threading::AsyncTask(std::move(connecting)));
        // A connection that could not be opened completes its task all the same; its driver's
        // words are in the log.
        if (!connection->_abi_IsConnected())
            throw std::runtime_error("Failed to connect to the database!");
        WaitFor(connection.ExecuteAsync());
    } catch (const std::exception& failure) {
        // Nothing of the queue has run: its items are dropped and never complete.
        if (auto* queued = dynamic_cast<ZR::Interfaces::IConnection2*>(connection.GetInterface().GetRaw()))
            static_cast<void>(queued->_abi_ClearQueue());
        // The collected failures are thrown away here, so the caller gets the one error that
        // stopped the run.
        if (m_synchronization)
            static_cast<void>(m_synchronization->CollectWriteFailures(true));
        return {failure.what()};
    }
    if (m_synchronization.IsEmpty())
        return {};
    return m_synchronization->CollectWriteFailures(false);
}

// Takes a reference to each shape in the layer, so the pointers stay valid even if the layer lets
// go of them. Null slots are skipped, so the list can be shorter than the count.
std::vector<Core::Ptr<EditorDatabaseCycle::ShapeObject>> EditorDatabaseCycle::HoldShapes() const {
    std::vector<Core::Ptr<ShapeObject>> held;
    if (m_layer.IsEmpty())
        return held;
    const std::uint64_t count = static_cast<std::uint64_t>(m_layer->GetShapeObjectCount());
    held.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        if (ShapeObject* shape = m_layer->GetShapeObjectAt(i))
            held.emplace_back(shape);
    return held;
}

// True as soon as one held shape is missing from the layer. Shapes added since do not matter, and
// an empty list gives false.
bool EditorDatabaseCycle::AnyTaken(const std::vector<Core::Ptr<ShapeObject>>& held) const {
    if (m_layer.IsEmpty())
        return false;
    return std::any_of(held.begin(), held.end(),
                       [this](const Core::Ptr<ShapeObject>& shape) { return m_layer->PositionOf(shape.GetRaw()) < 0; });
}

} // namespace Arb::Components::impl
