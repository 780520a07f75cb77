#pragma once

// The work mode "LiDAR - Upravljanje snemanj": one list of the acquisitions of the server and
// the LAS files opened here, a name filter and a cross-section view beside the map, with the
// footprints of the local files, their hill-shaded previews and the cross-section lines drawn.

#include <Arb/Components/MapComponentBase.h>
#include <Core/DownCast.h>
#include <Core/Ptr.h>
#include <Data/Uuid.h>
#include <UI/HwndControl.h>
#include <UI/ListView.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Spatial/Lidar/LasObjectImpl.h>
#include <ZR/Spatial/LidarManager/LasContainerImpl.h>
#include <ZR/UI/Components/CrsPickerWindow.h>

// After the controls, the view first: the controller's renderer opens the view's namespace,
// which hides ::Graphics from the headers after it.
#include <ZR/UI/Components/Graphics/CrossSectionUIImpl.h>

#include <ZR/UI/Components/Graphics/CrossSectionControllerImpl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Arb::Components::impl {

// Ribbon commands of the LiDAR management tab group.
namespace LidarCommands {
inline constexpr int TabGroup = 11;
inline constexpr int OpenLas = 44;
inline constexpr int PreviewLas = 45;
inline constexpr int Clear = 46;
inline constexpr int Upload = 50;
inline constexpr int ChangeProjection = 51;
inline constexpr int ServerDownload = 52;
inline constexpr int ServerUpload = 53;
inline constexpr int ServerRemove = 54;
inline constexpr int ServerForceProcessing = 55; // IDC_CMD_LIDAR_SERVER_FORCE_PROCESSING
inline constexpr int ClientReclassify = 56;
inline constexpr int LocalDiscard = 57;
inline constexpr int Delete = 62;
inline constexpr int RasterProductsLidar = 95;
} // namespace LidarCommands

// One file written by a download, in download order.
struct DownloadedLas {
    std::string Source;
    Data::Uuid Uuid;
    std::string Path;
};

struct UuidHash {
    std::size_t operator()(const Data::Uuid& id) const noexcept;
};

// The picker of the projection of local files: the offered systems only, modal.
class ProjectionPicker {
public:
    ProjectionPicker(const std::vector<Core::Ptr<ZR::Interfaces::ICrs>>& offered, const std::string& language);
    // The EPSG code chosen, nothing when cancelled.
    std::optional<std::int32_t> ShowModal() const;

private:
    ZR::UI::Components::CrsPickerWindow m_window;
};

class LidarComponentImpl : public MapUIComponentBaseImpl {
public:
    using ShapePtr = Core::Ptr<ShapeObject>;
    using LayerPtr = Core::Ptr<ShapeLayer>;
    using Container = ZR::Spatial::Lidar::impl::LasContainerImpl;
    using CrossSectionUI = ZR::UI::Components::Graphics::impl::CrossSectionUIImpl;
    using CrossSectionRenderer = ZR::UI::Components::Graphics::impl::CrossSectionRendererImpl;
    using CrossSectionController = ZR::UI::Components::Graphics::impl::CrossSectionControllerImpl;
    using LasObjectPtr = Core::Ptr<ZR::Spatial::Lidar::impl::LasObjectImpl>;

    // What the component asks of the desktop: the LAS files to open (nothing when cancelled), a
    // message box (text, caption, MB_* flags; the button pressed), the projection picked among
    // the offered ones, and opening a LAS file in the LiDAR viewer. Tests give their own.
    struct Desktop {
        std::function<std::optional<std::vector<std::string>>()> chooseLasFiles;
        std::function<int(const std::string& text, const std::string& caption, unsigned type)> messageBox;
        std::function<std::optional<std::int32_t>(const std::vector<Core::Ptr<ZR::Interfaces::ICrs>>&)> pickProjection;
        std::function<void(const std::string& path)> openInViewer;
    };
    // Where the structure of the operator's LiDAR table comes from (the data-source module
    // unless a test sets its own); read once per component at construction.
    using LidarTableSource = std::function<Core::Ptr<ZR::Interfaces::IShapeLayer>(Tarsel::IModuleInstance*)>;
    static void SetLidarTableSource(LidarTableSource source);

    // Group ids of the list.
    static constexpr int LocalGroup = 0;
    static constexpr int ServerGroup = 1;
    static constexpr int OtherGroup = 2;
    // Files given at once below this count get their previews right away.
    static constexpr std::size_t AutomaticPreviewLimit = 5;

    explicit LidarComponentImpl(const ComponentArguments& arguments);

    // UIComponentBaseImpl and the map base
    void OnSetRibbonExecuteEvents(UI::RibbonFramework ribbon) override;
    void OnSetRibbonUpdateEvents(UI::RibbonFramework) override {}
    void OnInitializeShortcuts(CommandShortcuts* shortcuts) override;
    void OnInitializeControls() override {}
    void OnInitializeLayout(UI::StackLayout layout) override;
    void OnFirstTimeActivate() override;
    void OnActivate() override;
    void OnDeactivate() override;
    void OnCanvasContextMenu(UI::ContextMenu, Geometry::Point2<int>) override {}
    void OnSelectionChanged() override;
    void OnViewExtentChanged() override {}
    Geometry::Point3<double> PostProcessInputPoint(Geometry::Point3<double> point) override;

    // ---- the main window
    void SetServerLidarLayer(const LayerPtr& layer);
    void SetLidarUpdatedCallback(std::function<void()> callback) { m_lidarUpdatedCallback = std::move(callback); }
    void SetDesktop(Desktop desktop);
    void OnLidarUpdated();

    // ---- identity and selection
    bool IsOnServer(const Data::Uuid& id) const;
    bool IsLocal(const Data::Uuid& id) const;
    std::vector<Data::Uuid> GetLocalLasIds() const;
    std::vector<Data::Uuid> GetSelectedServerLasIds() const;
    std::vector<Data::Uuid> GetSelectedLocalLasIds() const;
    LayerPtr GetSelectedServerLasLayer() const;
    std::vector<ShapePtr> GetSelectedLocalLasShapes() const;
    void ShowCrossSectionOfSelection();
    // The opened files the section reads: those of the selected rows, else every one.
    std::vector<ShapeObject*> SectionFootprints() const;
    // Selects those footprints in the container (what the section reads) and refreshes the section.
    void UpdateSectionFootprints();

    // ---- local files
    void OpenLocalLasFiles();
    ShapePtr GetLasShape(const Data::Uuid& id) const;
    ShapePtr GetLocalLasObject(const Data::Uuid& id) const;
    void SetLocalLasSourceCrs(const Data::Uuid& id, const Core::Ptr<ZR::Interfaces::ICrs>& crs);

    // ---- previews and local commands
    void OnPreviewLas(const std::vector<ShapePtr>& shapes);
    void RemoveLocalLas(const ShapePtr& shape);
    void PreviewSelectedLas();
    void ClearLocalLas();
    void ChangeProjectionOfSelection();
    void OpenSelectionInViewer();
    void DiscardSelectedLocalLas();
    void DeleteSelectedDrawnObjects();
    void OnReclassifiedFiles(const std::vector<LasObjectPtr>& objects);
    // The name of an entry's preview raster (and what its row is matched by): the file name
    // lowered, without ".las".
    static std::string PreviewName(ShapeObject& shape);

    // ---- the list
    void UpdateLasList(const std::string& filter);
    void UpdateRemoteLasIds();
    std::int32_t GetLasSrsId(ZR::Spatial::Lidar::impl::LasObjectImpl& object) const;
    void UpdateRibbonStates();
    // The cell text of a row (column title as in the list's header).
    std::string GetCellText(const std::string& columnTitle, int row) const;
    int GetRowGroup(int row) const;
    // The header's click: sorts by the column's key, ascending, descending, then by "Id".
    bool OnColumnClicked(int column);
    void OnRowSelected(int row, UI::ItemSelectionState state);

    // ---- the server: upload, download, removal and forced reprocessing
    void OnUploadLasFiles(const std::vector<Data::Uuid>& ids);
    // One file through the information-system client; false (logged) when it throws.
    bool UploadLasFile(const std::string& path, const std::string& source, const Data::Uuid& id,
                       const Core::Ptr<ZR::Interfaces::ICrs>& crs) const;
    bool DownloadLasFile(const std::string& path, const Data::Uuid& id) const;
    void OnDownloadSelectedLasFiles();
    void OnDeleteSelectedLasFilesFromServer();
    void ForceProcessingOfSelection();
    // A server's "Name" a downloaded file may take: one path component, not "." or "..".
    static bool IsDownloadName(std::string_view name);

    // ---- what the component holds
    const LayerPtr& GetCrossSectionLayer() const noexcept { return m_crossSectionLayer; }
    const LayerPtr& GetServerLidarLayer() const noexcept { return m_serverLidarLayer; }
    const LayerPtr& GetListLayer() const noexcept { return m_listLayer; }
    const class UI::ListView& GetLasList() const noexcept { return m_lasList; }
    const Core::Ptr<Container>& GetLasContainer() const noexcept { return m_lasContainer; }
    const UI::HwndControl& GetFilterEdit() const noexcept { return m_filterEdit; }
    const Core::Ptr<CrossSectionUI>& GetCrossSectionView() const noexcept { return m_crossSectionView; }
    const Core::Ptr<CrossSectionController>& GetCrossSectionController() const noexcept {
        return m_crossSectionController;
    }
    bool IsSelectionBusy() const noexcept { return m_selectionBusy; }
    // The sort state of the header: the last clicked column and 0 none, 2 ascending, 1 descending.
    static int LastSortColumn();
    static int SortState();
    static void ResetSortState();
    // LAS opens made for list rows since the start (recording times and EPSG codes are kept).
    std::uint64_t GetListFileReads() const noexcept { return m_listFileReads; }

protected:
    ~LidarComponentImpl() override;

private:
    // What the list needs of a local file, kept while the file and its ".prj" stay the same.
    struct LocalFileFacts {
        std::uint64_t size = 0;
        std::int64_t modified = 0;
        std::int64_t prjModified = -1;
        std::int64_t recordingTime = 0;
        std::int32_t srsId = 0;
    };
    const LocalFileFacts& FactsOf(const std::string& path);
    // The row count set anew and each row given its group.
    void RefreshRows();
    // The footprints drawn anew after the container changed (the renderer carries their layer
    // without a drawing, so no drawing's update reaches it).
    void RefreshFootprints();
    void OnUploadCompleted(bool cancelled, int uploaded, const std::vector<Data::Uuid>& ids, const LayerPtr& batch);
    void OnDownloadCompleted(bool cancelled, int downloaded, const LayerPtr& batch,
                             const std::vector<DownloadedLas>& records);
    void ShowMessage(const std::string& text, const std::string& caption, unsigned type) const;
    bool OnParentCommand(WPARAM wParam, LPARAM lParam);
    Data::Uuid RowId(int row) const;
    ShapeObject* RowShape(int row) const;
    std::vector<int> SelectedRows() const;

    LayerPtr m_crossSectionLayer;
    LayerPtr m_serverLidarLayer;
    LayerPtr m_listLayer;
    // "class": the enumerator UI::ListView hides the class of that name.
    class UI::ListView m_lasList;
    Core::Ptr<Container> m_lasContainer;
    UI::HwndControl m_crossSectionLabel;
    UI::HwndControl m_serverLabel;
    UI::HwndControl m_filterEdit;
    bool m_selectionBusy = false;
    Core::Ptr<CrossSectionUI> m_crossSectionView;
    Core::Ptr<CrossSectionRenderer> m_crossSectionRenderer;
    Core::Ptr<CrossSectionController> m_crossSectionController;
    std::function<void()> m_lidarUpdatedCallback;
    std::unordered_set<Data::Uuid, UuidHash> m_serverIds;

    std::map<std::string, std::string> m_columnKeys;
    Desktop m_desktop;
    std::unordered_map<std::string, LocalFileFacts> m_facts;
    std::uint64_t m_listFileReads = 0;
};

} // namespace Arb::Components::impl

namespace Arb::Components {

// The LiDAR component behind a component interface, or null for any other (and for null): the one
// named way from another library to its implementation. A const pointer gives a const one.
template <class From>
auto AsLidarComponentImpl(From* from) noexcept {
    return Core::DownCast<impl::LidarComponentImpl>(from);
}

} // namespace Arb::Components
