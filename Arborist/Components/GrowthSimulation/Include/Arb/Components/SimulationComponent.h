#pragma once

// The work mode "SIMULACIJA RASTI": the areas where a newer LiDAR acquisition overlaps an
// older one, on the map and in a shape view; previews of either acquisition's products
// clipped to the selected areas, and the growth of the vegetation to a target year with the
// height under the cursor in the status bar.

#include <Arb/Components/MapComponentBase.h>
#include <Arb/Components/ShapeViewHandler.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/UI/Components/Mfc/ShapeViewControl.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Arb::Components::impl {

// Ribbon commands of the work mode's tab group.
namespace SimulationCommands {
inline constexpr int TabGroup = 31;
inline constexpr int Tab = 32;
inline constexpr int LoadLidarNew = 147;
inline constexpr int LoadMidVegNew = 148;
inline constexpr int LoadHighVegNew = 149;
inline constexpr int LoadNormalsNew = 150;
inline constexpr int LoadLidarOld = 151;
inline constexpr int LoadMidVegOld = 152;
inline constexpr int LoadHighVegOld = 153;
inline constexpr int LoadNormalsOld = 154;
inline constexpr int ClearPreviews = 155;
inline constexpr int TargetYear = 157;
inline constexpr int Run = 159;
} // namespace SimulationCommands

class SimulationComponentImpl : public MapUIComponentBaseImpl {
public:
    using RasterLayer = ZR::Spatial::Raster::impl::RasterLayer;

    // The shape view's width, in device-independent pixels.
    static constexpr double ShapeViewWidth = 300.0;
    // The target year the spinner allows.
    static constexpr int MinTargetYear = 2000;
    static constexpr int MaxTargetYear = 3000;

    // Reads the overlap layer once, from what the LiDAR module holds now.
    explicit SimulationComponentImpl(const ComponentArguments& arguments);

    void OnSetRibbonExecuteEvents(UI::RibbonFramework ribbon) override;
    void OnSetRibbonUpdateEvents(UI::RibbonFramework ribbon) override;
    void OnInitializeShortcuts(CommandShortcuts*) override {}
    void OnInitializeControls() override;
    void OnInitializeLayout(UI::StackLayout layout) override;
    void OnFirstTimeActivate() override {}
    void OnActivate() override;
    void OnDeactivate() override;
    void OnCanvasContextMenu(UI::ContextMenu, Geometry::Point2<int>) override {}
    void OnSelectionChanged() override {}
    void OnViewExtentChanged() override {}
    void SaveChanges() override {}
    // The height of the simulation under the cursor into the status bar.
    void OnCursorMoved(Geometry::Point3<double> world) override;

    // Removes every raster layer from the raster drawing.
    virtual void ClearPreviews();
    // One product (3 to 9) of the acquisition of the prefix ("New_", "Old_") for every
    // selected area; the drawing shows only these afterwards.
    virtual void LoadPreview(const std::string& prefix, int productType);
    // The predicted heights of every selected area in the target year.
    virtual void RunSimulation();
    // The product raster of the acquisition of the prefix, clipped to the area: NaN outside
    // its polygon, a height raster named "Values" unless the product is a colour image.
    virtual Core::Ptr<RasterLayer> GetClippedRaster(ZR::Interfaces::IShapeObject* area, const std::string& prefix,
                                                    int productType);

    int GetTargetYear() const noexcept { return m_targetYear; }
    // The spinner's committed value: truncated toward zero, kept within the spinner's range.
    void SetTargetYear(double value);
    const Core::Ptr<ShapeLayer>& GetOverlapLayer() const noexcept { return m_overlapLayer; }
    const ZR::UI::Components::ShapeViewControl& GetShapeView() const noexcept { return m_shapeView; }
    const Core::Ptr<ShapeViewHandler>& GetShapeViewHandler() const noexcept { return m_shapeViewHandler; }
    // The handler the shape view calls.
    ZR::UI::Components::IShapeViewControlHandler* GetShapeViewEvents() const noexcept { return m_viewEvents.GetRaw(); }
    // An area picked in the shape view becomes the one selected area on the map.
    void SelectArea(ShapeObject* area);
    // What the component last wrote into the status item "height" (empty when never).
    const std::string& GetHeightText() const noexcept { return m_heightText; }
    bool IsHeightItemShown() const noexcept { return m_heightShown; }

    // What a preview or the simulation says without a selected area.
    static constexpr const char* NoAreaText =
        "Ni izbranega območja: na karti ali v seznamu izberite območje prekrivanja snemanj.";

protected:
    ~SimulationComponentImpl() override;
    // The failure of a command: the box "Brambor" with its text over the parent control.
    virtual void ShowFailure(const std::string& text);

private:
    void InitializeOverlapLayer();
    // Runs a command; a failure ends it with the box "Brambor" and its text.
    template <class F>
    void RunCommand(F command);
    // The selected areas that are at least 1 by 1 map unit, in selection order.
    std::vector<ShapeObject*> SelectedAreas() const;
    // As SelectedAreas; with none, the command cannot run and says so (NoAreaText).
    std::vector<ShapeObject*> RequireSelectedAreas() const;
    // The product layer of the acquisition of the prefix, as the server or the disk has it.
    Core::Ptr<RasterLayer> LoadProduct(ZR::Interfaces::IShapeObject* area, const std::string& prefix, int productType);
    Core::Ptr<RasterLayer> ClipToArea(ZR::Interfaces::IShapeObject* area, RasterLayer& product);
    // A copy of a clipped height raster with its extent, grid and values.
    Core::Ptr<RasterLayer> CopyClipped(RasterLayer& clipped);
    void WriteHeight(const std::string& text);

    ZR::UI::Components::ShapeViewControl m_shapeView;
    Core::Ptr<ShapeViewHandler> m_shapeViewHandler;
    // What the view calls: the area picks, then the common handler.
    Core::Ptr<ZR::UI::Components::IShapeViewControlHandler> m_viewEvents;
    Core::Ptr<ShapeLayer> m_overlapLayer;
    int m_targetYear = 2021;
    std::string m_heightText;
    bool m_heightShown = false;
};

} // namespace Arb::Components::impl
