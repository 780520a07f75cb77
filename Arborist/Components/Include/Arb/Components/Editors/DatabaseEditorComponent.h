#pragma once

// What the database-backed map editors share: the shape view beside the map, the layer
// under edit kept in step with one table of the operator database, and the commands of the
// database cycle (download, save, delete after a question, discard), after which the
// server is asked to reprocess the grid cells the written shapes touch. The table's
// synchronisation (which asks the database for the table's system and geometry type) is
// made when the work mode is first entered or a command of the cycle first runs, not with
// the component, so that the program's start does not wait for it.

// First: the map base's renderer headers must not see ZR::Data (it would hide ::Data).
#include <Arb/Components/MapComponentBase.h>
// Then the rest.
#include <Arb/Components/Editors/EditorDatabase.h>
#include <Arb/Components/ShapeViewHandler.h>
#include <Tarsel/Modules/DataSources/DataSource.h>
#include <Tarsel/Modules/ProcessingCommands.h>
#include <ZR/UI/Components/Mfc/ShapeViewControl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Arb::Components::impl {

namespace EditorCommands {
inline constexpr int Delete = 62;
inline constexpr int DatabaseInsert = 81;
inline constexpr int DatabaseDownload = 82;
inline constexpr int DatabaseDiscard = 83;
inline constexpr int CreatePreviews = 161;
inline constexpr int ClearPreviews = 162;
} // namespace EditorCommands

class DatabaseEditorComponentImpl : public MapUIComponentBaseImpl {
public:
    using TableGetter = EditorDatabaseCycle::TableGetter;
    // The shape view's width, in device pixels.
    static constexpr double ShapeViewWidth = 400.0;
    // The Delete key.
    static constexpr int DeleteKey = 46;

    // UIComponentBaseImpl and the map base
    void OnSetRibbonExecuteEvents(UI::RibbonFramework ribbon) override;
    void OnSetRibbonUpdateEvents(UI::RibbonFramework) override {}
    void OnInitializeShortcuts(CommandShortcuts* shortcuts) override;
    void OnInitializeControls() override;
    void OnInitializeLayout(UI::StackLayout layout) override;
    void OnFirstTimeActivate() override { DownloadFromDatabase(); }
    void OnActivate() override;
    void OnDeactivate() override;
    void OnCanvasContextMenu(UI::ContextMenu, Geometry::Point2<int>) override {}
    void OnSelectionChanged() override { ShowSelectionInShapeView(); }
    // Before the first entry there is nothing loaded to follow the view: the entry downloads.
    void OnViewExtentChanged() override {
        if (m_databasePrepared)
            DownloadFromDatabase();
    }
    void SaveChanges() override { SaveToDatabase(); }
    // A shape of the edited layer drawn, moved or changed and not stored (a refused save keeps them).
    bool HasUnsavedChanges() const override;

    // Makes the synchronisation and the layer under edit once (the editor's
    // DatabaseInitialize); a failure leaves it to be tried again by the next command.
    void PrepareDatabase();
    bool IsDatabasePrepared() const noexcept { return m_databasePrepared; }

    // The database cycle; each prepares the database first.
    void DownloadFromDatabase();
    void SaveToDatabase();
    void ConfirmAndDeleteSelected();
    void DeleteSelected();
    void DiscardChanges();
    void ShowSelectionInShapeView();
    void ReselectByUuid(const std::vector<std::string>& uuids);

    const ZR::UI::Components::ShapeViewControl& GetShapeView() const noexcept { return m_shapeView; }
    const Core::Ptr<ShapeViewHandler>& GetShapeViewHandler() const noexcept { return m_handler; }
    // The layer under edit; empty without a database and before PrepareDatabase.
    const Core::Ptr<ShapeLayer>& GetEditedLayer() const noexcept { return m_cycle.GetLayer(); }
    const EditorDatabaseCycle& GetDatabaseCycle() const noexcept { return m_cycle; }
    // The ribbon command of the contextual tab group.
    int GetTabGroupCommand() const noexcept { return m_tabGroup; }

protected:
    DatabaseEditorComponentImpl(const ComponentArguments& arguments, int tabGroup, TableGetter table);
    ~DatabaseEditorComponentImpl() override;

    // The editor's own set-up of the synchronisation and the layer, run by PrepareDatabase.
    virtual void DatabaseInitialize() = 0;
    // The common steps of the set-up: the metadata of the kind, the synchronisation of the
    // table and its layer with geometry type 4099 and the metadata's schema and style, the
    // drawing and the shape view given the layer. Null without a database.
    Core::Ptr<ZR::Interfaces::IDataSourceMetadata>
    InitializeSynchronization(Tarsel::Modules::DataSources::InternalLayerType kind);
    // The command list after a write (the canopy-height run unless an editor says otherwise).
    virtual std::vector<Tarsel::CommandItem> BuildProcessingCommands(const Tarsel::Modules::CellSet& cells) const;
    // The editor's own commands, bound after those of the cycle.
    virtual void BindEditorCommands(UI::RibbonFramework) {}
    // The layer's own style, set before the layer joins the drawing (its renderers take the
    // layer's colours when it joins).
    virtual void StyleEditedLayer(ShapeLayer&) {}
    // Each selected shape, before its deletion is queued.
    virtual void OnDeletingShape(ShapeObject*) {}
    // Whether the layer's changes may be written; an editor that refuses tells the user why.
    virtual bool ReadyToSave() { return true; }

    // Handlers this component registered on its layer, removed when it goes (the layer may
    // outlive it in the drawings' keeping): derived destructors call RemoveLayerHandlers.
    void KeepLayerHandler(std::uint64_t id) { m_layerHandlers.push_back(id); }
    void RemoveLayerHandlers();

    // The world extent of the current view; empty when the view has none yet.
    Box2 GetViewExtent() const;
    // The current view's rows, re-read.
    void ReloadView();

private:
    std::vector<ShapeObject*> SelectedShapes() const;
    void SubmitProcessing(const Tarsel::Modules::CellSet& cells);
    // A failed write: the box, and nothing after it.
    bool ReportFailures(const std::vector<std::string>& failures);

    ZR::UI::Components::ShapeViewControl m_shapeView;
    Core::Ptr<ShapeViewHandler> m_handler;
    EditorDatabaseCycle m_cycle;
    int m_tabGroup;
    bool m_databasePrepared = false;
    std::vector<std::uint64_t> m_layerHandlers;
};

} // namespace Arb::Components::impl
